# Run before the program's link (CMakeLists.txt): every entry point of a
# DLL that the program loads from the system folder instead of importing it
# (comctl32, comdlg32: mfc/src/sysdll.cpp) that the program's code or the
# class-library layer calls must have its import slot in
# mfc/src/sysdll_procs.cpp. Without one the link would fail with
# "undefined reference to __imp_...", and linking the import library, the
# obvious way out, would bring the import back. This names the line to add.
#
#   cmake -DNM=<nm> -DCXX=<compiler> -DINPUTS=<archive or object;...>
#         -DOBJECT_DIRS=<folder;...> -P system-procs.cmake
cmake_minimum_required(VERSION 3.20)

set(dlls comctl32 comdlg32)
set(slots_file mfc/src/sysdll_procs.cpp)

set(files ${INPUTS})
foreach(dir ${OBJECT_DIRS})
  file(GLOB_RECURSE objects ${dir}/*.obj)
  list(APPEND files ${objects})
endforeach()

# What the link's inputs ask for and what they define of __imp_ symbols.
set(wanted)
set(defined)
foreach(f ${files})
  execute_process(COMMAND ${NM} -A ${f} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -A ${f} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  foreach(line ${lines})
    if(line MATCHES "^(.*): +U __imp_([A-Za-z0-9_]+)$")
      list(APPEND wanted ${CMAKE_MATCH_2})
      set(from_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    elseif(line MATCHES " [A-TV-Za-z] __imp_([A-Za-z0-9_]+)$")
      list(APPEND defined ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
if(wanted)
  list(REMOVE_DUPLICATES wanted)
endif()
if(defined)
  list(REMOVE_ITEM wanted ${defined})
endif()

set(problems "")
foreach(dll ${dlls})
  execute_process(COMMAND ${CXX} -print-file-name=lib${dll}.a OUTPUT_VARIABLE lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${lib}")
    message(FATAL_ERROR "the toolchain has no lib${dll}.a (${CXX} -print-file-name=lib${dll}.a)")
  endif()
  execute_process(COMMAND ${NM} ${lib} OUTPUT_VARIABLE out ERROR_QUIET)
  string(REGEX MATCHALL " I __imp_[A-Za-z0-9_]+" exports "${out}")
  list(TRANSFORM exports REPLACE " I __imp_" "")
  foreach(name ${wanted})
    if(name IN_LIST exports)
      string(APPEND problems "\n  ${name} of ${dll}.dll, called in ${from_${name}}: add the line\n"
                             "      Q482_SYSTEM_PROC(${dll}, ${name})\n"
                             "  to ${slots_file}\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "The program calls entry points of DLLs that it loads from the system folder instead of "
                      "importing them (mfc/src/sysdll.cpp), and these have no import slot yet:${problems}"
                      "Do not link the import library (-lcomctl32, -lcomdlg32): the program would import the DLL "
                      "again, and a file of its name beside the program would be loaded in place of the system's.")
endif()
