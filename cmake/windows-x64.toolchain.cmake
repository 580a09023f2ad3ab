# Cross-builds the Windows x64 program on Debian with mingw-w64; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tarvo_triple x86_64-w64-mingw32)
# The posix thread model: GCC's win32 model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${tarvo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tarvo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tarvo_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tarvo_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# wine, with the output handed on once the program has ended (see the script).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
# pkg-config must not offer the build machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${tarvo_triple}/lib/pkgconfig)
