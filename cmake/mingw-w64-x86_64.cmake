# Cross toolchain for the Windows build (64-bit). The product and the
# Windows-side helpers are built with the win32 thread model: no winpthreads
# in the program (with posix, libgcc's emutls pulls it in, and with it
# imports of OpenProcess, SuspendThread, GetThreadContext and
# SetThreadContext). Each compiler is named with its suffix, as installing
# the other thread model may switch the unsuffixed one. GoogleTest needs
# std::mutex, which GCC 12 has only with posix: the contract suite is built
# in a tree of its own with mingw-w64-x86_64-posix.cmake
# (tests/wine/wine.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT Q482_MINGW_THREADS)
  set(Q482_MINGW_THREADS win32)
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-${Q482_MINGW_THREADS})
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-${Q482_MINGW_THREADS})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
