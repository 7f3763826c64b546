# Drawing, theme, tray, menus, file dialogs and the built-in images.
include(${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake)

# Pure parts, built and tested on every platform.
qm_library(qm_win_draw_pure
  SOURCES metrics.cc button_look.cc text_copy.cc open_files_parse.cc png_render.cc brand.cc
  DEPS qm_base)
foreach(image default_logo:DefaultLogoPng brand_logo:BrandLogoPng brand_mark:BrandMarkPng)
  string(REPLACE ":" ";" parts ${image})
  list(GET parts 0 file)
  list(GET parts 1 function)
  qm_embed_file(qm_win_draw_pure ${CMAKE_CURRENT_SOURCE_DIR}/images/${file}.png
                quillmoor::win::images ${function})
endforeach()

qm_test(win_draw_pure_test
  SOURCES metrics_test.cc button_look_test.cc text_copy_test.cc open_files_parse_test.cc
          png_render_test.cc brand_test.cc
  DEPS qm_win_draw_pure)
