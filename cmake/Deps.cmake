# Third-party libraries, as imported targets with one name on both platforms:
#   qm::crypto   OpenSSL libcrypto
#   qm::jpeg     libjpeg-turbo (TurboJPEG API)
#   qm::deflate  libdeflate
#   qm::json     nlohmann/json (header-only)
#   qm::gtest, qm::gtest_main, qm::gmock   GoogleTest
#   qm::sqlite   SQLite 3 (Linux only)
#   qm::asio     standalone Asio (Linux only)
# On Windows everything comes from the static prefix built by scripts/build-windows-deps
# (CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH, set by the toolchain file).

find_package(Threads REQUIRED)

set(OPENSSL_USE_STATIC_LIBS ${WIN32})
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
add_library(qm::crypto INTERFACE IMPORTED)
target_link_libraries(qm::crypto INTERFACE OpenSSL::Crypto)
if(WIN32)
  target_link_libraries(qm::crypto INTERFACE ws2_32 crypt32 advapi32 user32)
endif()

find_path(QM_TURBOJPEG_INCLUDE turbojpeg.h REQUIRED)
find_library(QM_TURBOJPEG_LIB NAMES turbojpeg REQUIRED)
add_library(qm::jpeg INTERFACE IMPORTED)
target_include_directories(qm::jpeg INTERFACE ${QM_TURBOJPEG_INCLUDE})
target_link_libraries(qm::jpeg INTERFACE ${QM_TURBOJPEG_LIB})

find_path(QM_DEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(QM_DEFLATE_LIB NAMES deflate REQUIRED)
add_library(qm::deflate INTERFACE IMPORTED)
target_include_directories(qm::deflate INTERFACE ${QM_DEFLATE_INCLUDE})
target_link_libraries(qm::deflate INTERFACE ${QM_DEFLATE_LIB})

find_path(QM_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(qm::json INTERFACE IMPORTED)
target_include_directories(qm::json INTERFACE ${QM_JSON_INCLUDE})

if(QM_BUILD_TESTS OR QM_BUILD_BENCH)
  find_package(GTest REQUIRED)
  add_library(qm::gtest INTERFACE IMPORTED)
  target_link_libraries(qm::gtest INTERFACE GTest::gtest Threads::Threads)
  add_library(qm::gtest_main INTERFACE IMPORTED)
  target_link_libraries(qm::gtest_main INTERFACE GTest::gtest_main GTest::gmock Threads::Threads)
endif()

if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  add_library(qm::sqlite INTERFACE IMPORTED)
  target_link_libraries(qm::sqlite INTERFACE SQLite::SQLite3)

  find_path(QM_ASIO_INCLUDE asio.hpp REQUIRED)
  add_library(qm::asio INTERFACE IMPORTED)
  target_include_directories(qm::asio INTERFACE ${QM_ASIO_INCLUDE})
  # One allocation scheme in every translation unit (sanitizers check new/delete pairs).
  target_compile_definitions(qm::asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                             ASIO_DISABLE_STD_ALIGNED_ALLOC)
  target_link_libraries(qm::asio INTERFACE Threads::Threads)
  # GCC inlines Asio's coroutine-frame allocator and then reports its class-specific
  # sized operator delete as mismatched with the operator new it pairs with; a
  # compiler false positive (GCC bug 109224).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(qm::asio INTERFACE -Wno-mismatched-new-delete)
  endif()
  # This Asio looks for Clang's coroutines only in libc++ (<experimental/coroutine>);
  # with libstdc++'s <coroutine> (the fuzz build) it has to be told.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_definitions(qm::asio INTERFACE ASIO_HAS_CO_AWAIT=1)
  endif()

  if(QM_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
