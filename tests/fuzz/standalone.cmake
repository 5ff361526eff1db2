# For a top level that does not add tests/fuzz itself:
#   cmake ... -DQ482_FUZZ=ON -DCMAKE_PROJECT_Q482Upgrade_INCLUDE=<this file>
# reads the fuzz targets once the whole top level has been read (a deferred
# call may not add a subdirectory, so their list file is included). A top
# level that already added them is left as it is.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _q482_fuzz_add_late)
function(_q482_fuzz_add_late)
  if(NOT TARGET q482_fuzz_image)
    include(${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
  endif()
endfunction()
