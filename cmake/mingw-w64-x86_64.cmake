# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads: the win32-thread
# compilers have no std::thread). scripts/windows-toolchain copies this file into its cache folder
# and installs Qt and libcurl beside it, in qt/ and curl/; Qt's qt.toolchain.cmake remembers this
# file's path there, so the copy stays where it is for as long as that Qt does.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${CMAKE_CURRENT_LIST_DIR}/qt ${CMAKE_CURRENT_LIST_DIR}/curl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here (configure checks, tests) run under Wine.
find_program(_pelorin_wine wine)
if(_pelorin_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${_pelorin_wine})
endif()
