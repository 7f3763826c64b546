# qm_library(NAME SOURCES ... DEPS ...): one folder = one static library target.
function(qm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC qm_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# qm_test(NAME SOURCES ... DEPS ...): a GoogleTest executable registered with CTest.
# In the Windows build CTest runs it under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
function(qm_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE qm_options ${A_DEPS} qm::gtest_main)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
endfunction()
