# The same cross toolchain with the posix thread model, for the contract
# suite's tree (GoogleTest needs std::mutex).
set(Q482_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
