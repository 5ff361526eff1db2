# The Windows-side tools under tests/ (q482drive, q482hold, q482probe) also
# build on their own, without the rest of the tree:
#   cmake -S tests/... -B DIR -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# After the tool's project(), q482_standalone_tool() gives such a build the
# settings the whole tree would have given it; inside the tree it does
# nothing.
macro(q482_standalone_tool)
  if(CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
    set(CMAKE_CXX_STANDARD 17)
    set(CMAKE_CXX_STANDARD_REQUIRED ON)
    add_compile_definitions(UNICODE _UNICODE)
    add_compile_options(-Wall -Wextra -Werror)
    add_link_options(-static -static-libgcc -static-libstdc++ -municode)
  endif()
endmacro()
