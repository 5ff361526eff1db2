# Windows-side tests, run under Wine by scripts/wine-test. Included from
# tests/CMakeLists.txt in both builds.
#
# Windows build: GoogleTest from the system's sources, built by the cross
# compiler, and q482_contract_tests.exe: the program's link code and the
# class library against the real Win32.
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
  add_executable(q482_contract_tests ${Q482_CONTRACT_SOURCES} ${Q482_CONTRACT_MFC_SOURCES})
  target_include_directories(q482_contract_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/res)
  # The program's own link code (q482program) is what the suite drives; the
  # string table and dialog template are in the test executable's own
  # resources, as they are in the program's.
  target_link_libraries(q482_contract_tests PRIVATE q482program mfc q482res gtest)
  target_link_libraries(q482_contract_tests PRIVATE user32 gdi32 comctl32 kernel32)
else()
  add_executable(q482_contract_peer ${Q482_CONTRACT_DIR}/peer/peer_main.cpp)
  if(TARGET q482_host_tests)
    target_sources(q482_host_tests PRIVATE ${Q482_CONTRACT_MFC_SOURCES})
  endif()
endif()
