# Drawing, theme, tray, menus, file dialogs and the built-in images.
include(${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake)

# Pure parts join the toolkit's pure library, built and tested on every platform.
target_sources(qm_win_pure PRIVATE
  metrics.cc button_look.cc text_copy.cc open_files_parse.cc png_render.cc brand.cc
  glyph_shape.cc)
foreach(image default_logo:DefaultLogoPng brand_logo:BrandLogoPng brand_mark:BrandMarkPng)
  string(REPLACE ":" ";" parts ${image})
  list(GET parts 0 file)
  list(GET parts 1 function)
  qm_embed_file(qm_win_pure ${CMAKE_CURRENT_SOURCE_DIR}/images/${file}.png
                quillmoor::win::images ${function})
endforeach()

qm_test(win_draw_pure_test
  SOURCES metrics_test.cc button_look_test.cc text_copy_test.cc open_files_parse_test.cc
          png_render_test.cc brand_test.cc glyph_shape_test.cc
  DEPS qm_win_pure)

if(WIN32)
  # Linked into every executable that shows windows: the program's icon as
  # resource 1.
  add_library(qm_win_icon OBJECT icon.rc)
  target_include_directories(qm_win_icon PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(SOURCE icon.rc APPEND PROPERTY OBJECT_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/images/quillmoor.ico)

  qm_library(qm_win_draw
    SOURCES draw_win.cc tray_win.cc menu_win.cc open_files_win.cc drop_win.cc theme_win.cc
            button_win.cc png_decode_win.cc brand_draw_win.cc
    DEPS qm_win gdi32 user32 shell32 comdlg32 windowscodecs ole32 uuid)

  # Drawing into memory bitmaps, WIC decoding, menus, the tray, dropped files.
  # Needs an X display (DISPLAY) under Wine.
  qm_test(win_draw_test
    SOURCES draw_win_test.cc png_win_test.cc shell_win_test.cc testing_canvas_win.cc
    DEPS qm_win_draw qm_win_icon qm_platform_pure qm_base_testing
    TIMEOUT 120)

  # The gallery: every button style and state, input boxes, shapes, the brand mark,
  # PNGs at two sizes and a tray icon in one window, captured to
  # build/test-logs/ui/gallery.png. Needs DISPLAY under Wine.
  qm_test(win_gallery_test
    SOURCES gallery_win_test.cc
    DEPS qm_win_draw qm_win_icon qm_win_testing qm_base_testing
    TIMEOUT 120)
  qm_desktop_test(win_draw_test win_gallery_test)
endif()
