# The end-to-end rows under Wine (tests/wine/e2e/rows.py), each its own
# ctest entry named and labelled as the runner lists them:
#   ctest --test-dir build/host -R matrix.xoff-no-xon     one row
#   ctest --test-dir build/host -L matrix -j 12           the fault matrix
# The list is read here, at configure time: a row that names a missing hook,
# id, text, time-out or unit option stops the configure. Included from
# tests/CMakeLists.txt in the host build; the rows run the Windows tree's
# programs from Q482_WIN_BUILD.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(Q482_WIN_BUILD ${CMAKE_SOURCE_DIR}/build/win CACHE PATH
  "The Windows tree whose programs the Windows-side tests run")

set(Q482_E2E_DIR ${CMAKE_CURRENT_LIST_DIR}/e2e)
execute_process(COMMAND ${Python3_EXECUTABLE} ${Q482_E2E_DIR}/run.py --list
  OUTPUT_VARIABLE e2e_rows ERROR_VARIABLE e2e_error RESULT_VARIABLE e2e_rc)
if(NOT e2e_rc EQUAL 0)
  message(FATAL_ERROR "tests/wine/e2e/run.py --list failed: ${e2e_error}")
endif()
# What the list is made of: a changed row or source configures again.
file(GLOB e2e_sources CONFIGURE_DEPENDS ${Q482_E2E_DIR}/*.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${e2e_sources}
  ${CMAKE_SOURCE_DIR}/link/Timeouts.h ${CMAKE_SOURCE_DIR}/sim/include/q482sim/texts.h
  ${CMAKE_SOURCE_DIR}/res/resource.h ${CMAKE_SOURCE_DIR}/res/strings.rc ${CMAKE_SOURCE_DIR}/res/dialog.rc
  ${CMAKE_SOURCE_DIR}/res/Q482Upgrade.ini)

# One line a row: NAME LABEL,LABEL TIMEOUT_S (the runner's own budget for a
# hung row; ctest's time-out comes after it, so the runner still cleans up).
string(REGEX MATCHALL "[^\n]+" e2e_lines "${e2e_rows}")
foreach(line ${e2e_lines})
  if(NOT line MATCHES "^([a-z0-9.-]+) ([a-z,]+) ([0-9]+)$")
    message(FATAL_ERROR "tests/wine/e2e/run.py --list printed: ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  string(REPLACE "," ";" labels ${CMAKE_MATCH_2})
  math(EXPR limit "${CMAKE_MATCH_3} + 60")
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${Q482_E2E_DIR}/run.py ${CMAKE_BINARY_DIR} ${Q482_WIN_BUILD} ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${limit})
endforeach()

# The unit options the rows pass, against the built q482sim's --help (the
# list above is made before q482sim is built).
add_test(NAME host.row-options
  COMMAND ${Python3_EXECUTABLE} ${Q482_E2E_DIR}/run.py --check-options $<TARGET_FILE:q482sim>)
set_tests_properties(host.row-options PROPERTIES LABELS host TIMEOUT 60)
