# Cross toolchain for 64-bit Windows: MinGW-w64 GCC (posix thread model), fully static
# executables, third-party libraries from the static prefix that scripts/bootstrap
# builds, tests run under Wine through CTest.
#
# The prefix lives in $QM_CACHE_DIR/win64 (default /var/cache/quillmoor/win64), the
# Wine prefix in $QM_CACHE_DIR/wine. Either can be set on the command line
# (-DQM_WIN64_PREFIX=..., -DQM_WINEPREFIX=...).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR ${QM_MINGW_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB ${QM_MINGW_TRIPLE}-ranlib REQUIRED)

if(DEFINED ENV{QM_CACHE_DIR} AND NOT "$ENV{QM_CACHE_DIR}" STREQUAL "")
  set(_qm_cache "$ENV{QM_CACHE_DIR}")
else()
  set(_qm_cache /var/cache/quillmoor)
endif()
if(NOT QM_WIN64_PREFIX)
  set(QM_WIN64_PREFIX ${_qm_cache}/win64)
endif()
if(NOT QM_WINEPREFIX)
  set(QM_WINEPREFIX ${_qm_cache}/wine)
endif()
# try_compile projects re-read this file; hand them the same locations.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WIN64_PREFIX QM_WINEPREFIX)

# Search the deps prefix and the MinGW sysroot only, never the build machine.
set(CMAKE_FIND_ROOT_PATH ${QM_WIN64_PREFIX} /usr/${QM_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS ON)
# pkg-config of the build machine would report Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${QM_WIN64_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the Windows executables under Wine 8. The wine64 loader itself is used:
# the /usr/bin/wine wrapper looks for a 32-bit Wine first.
find_program(QM_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT QM_WINE)
  find_program(QM_WINE NAMES wine NO_CMAKE_FIND_ROOT_PATH)
endif()
if(QM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${QM_WINEPREFIX}
      "WINEDLLOVERRIDES=mscoree,mshtml=" ${QM_WINE})
endif()
