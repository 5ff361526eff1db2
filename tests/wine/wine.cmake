# Windows-side tests, run under Wine by scripts/wine-test. Included from
# tests/CMakeLists.txt in both builds.
#
# Windows build: GoogleTest from the system's sources, built by the cross
# compiler, and q482_contract_tests.exe, the contract suite against the real
# Win32 and against the class library built on it.
# Host build: q482_contract_peer, the Linux program that sits on the pty
# behind the prefix's COM1, and the class-library part of the suite in the
# host test binary.

set(Q482_CONTRACT_DIR ${CMAKE_CURRENT_LIST_DIR}/../contract)
file(GLOB Q482_CONTRACT_MFC_SOURCES CONFIGURE_DEPENDS ${Q482_CONTRACT_DIR}/mfc/*.cpp)

if(WIN32)
  set(Q482_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${Q482_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its own code is not ours to keep warning-free with this compiler.
    target_compile_options(gtest PRIVATE -Wno-error)
  endif()

  file(GLOB Q482_CONTRACT_SOURCES CONFIGURE_DEPENDS
    ${Q482_CONTRACT_DIR}/*.cpp
    ${Q482_CONTRACT_DIR}/wine/*.cpp)
  if(TARGET mfc)
    list(APPEND Q482_CONTRACT_SOURCES ${Q482_CONTRACT_MFC_SOURCES})
  else()
    message(STATUS "contract tests: no mfc target yet, the class-library part is left out")
  endif()
  add_executable(q482_contract_tests ${Q482_CONTRACT_SOURCES})
  target_include_directories(q482_contract_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/res)
  # The string table and dialog template of the program are in the test
  # executable's own resources, as they are in the program's.
  target_link_libraries(q482_contract_tests PRIVATE q482res gtest)
  if(TARGET mfc)
    target_link_libraries(q482_contract_tests PRIVATE mfc)
  endif()
  target_link_libraries(q482_contract_tests PRIVATE user32 gdi32 comctl32 kernel32)
else()
  add_executable(q482_contract_peer ${Q482_CONTRACT_DIR}/peer/peer_main.cpp)
  if(TARGET q482_host_tests AND TARGET mfc AND Q482_CONTRACT_MFC_SOURCES)
    target_sources(q482_host_tests PRIVATE ${Q482_CONTRACT_MFC_SOURCES})
  endif()
endif()
