# qm_library(NAME SOURCES ... DEPS ...): one folder = one static library target.
function(qm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC qm_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# qm_test(NAME SOURCES ... DEPS ... [WINE_PENDING]): a GoogleTest executable registered
# with CTest.
# In the Windows build CTest runs it under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(qm_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "WINE_PENDING" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  # WINE_PENDING: not yet brought up under Wine; such a test runs natively only.
  if(WIN32 AND A_WINE_PENDING)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qm_options ${A_DEPS} qm::gtest_main)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()

# qm_server_test(NAME SOURCES ... DEPS ... [TIMEOUT s]): a GoogleTest executable that
# needs real rendezvous servers (through client/testing/real_server.h). The server is
# a Linux program: natively the test runs it in its own process; under Wine it asks a
# server_broker of the Linux build (QM_LINUX_TOOLS, the build folder of the linux
# preset), which src/client/with_server_broker.sh starts. Without QM_LINUX_TOOLS the
# Windows build leaves the test out.
function(qm_server_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 240)
  endif()
  if(NOT WIN32)
    qm_test(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS} qm_client_testing TIMEOUT ${A_TIMEOUT})
  elseif(QM_LINUX_TOOLS AND QM_WINE)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE qm_options ${A_DEPS} qm_client_testing qm::gtest_main)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/src/client/with_server_broker.sh
                     ${QM_LINUX_TOOLS}/src/server/server_broker ${QM_WINE} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
                         TIMEOUT ${A_TIMEOUT}
                         ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${QM_WINEPREFIX};WINEDLLOVERRIDES=mscoree,mshtml=")
  endif()
endfunction()

# qm_fuzz(NAME SOURCES ... DEPS ... [CORPUS dir]): a libFuzzer target, built only with
# QM_FUZZ=ON (clang). CTest runs it for QM_FUZZ_SECONDS with the label "fuzz"; new
# inputs go to a folder in the build tree, the seed corpus in the source tree is
# only read.
set(QM_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under CTest")
function(qm_fuzz name)
  if(NOT QM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE qm_options ${A_DEPS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(A_CORPUS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${QM_FUZZ_SECONDS} -rss_limit_mb=2048 ${dirs})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# qm_desktop_test(NAME ...): tests that show windows, move the pointer or type on
# the one X display of a run take turns (CTest runs two tests at a time).
function(qm_desktop_test)
  foreach(name ${ARGN})
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
    endif()
  endforeach()
endfunction()
