# Cross-compiling tidyline.exe for 64-bit Windows with Debian's MinGW-w64.
# The -posix compilers: GoogleTest needs std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
find_program(TIDYLINE_MINGW_CXX x86_64-w64-mingw32-g++-posix NO_CACHE)
if(NOT TIDYLINE_MINGW_CXX)
  message(FATAL_ERROR "Building for Windows needs MinGW-w64's C++ compiler "
                      "(x86_64-w64-mingw32-g++-posix), which is missing. Install the Debian "
                      "package g++-mingw-w64-x86-64 as root with:\n"
                      "  apt-get install --no-install-recommends g++-mingw-w64-x86-64")
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run under Wine; tools/test-windows prepares it.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
