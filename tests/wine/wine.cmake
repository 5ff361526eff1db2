# Windows-side tests, run under Wine. Included from tests/CMakeLists.txt in
# both builds.
#
# Windows build: GoogleTest from the system's sources, built by the cross
# compiler, and q482_contract_tests.exe: the program's link code and the
# class library against the real Win32. GoogleTest needs the posix thread
# model, the product is built with win32: the suite is built in a tree of
# its own inside the Windows tree (posix-suite/), configured and built with
# it, and run from there (scripts/wine-test).
# Host build: q482_contract_peer, the Linux program that sits on the pty
# behind the prefix's COM1, and the ctest entries that run the Windows
# tree's programs ($Q482_WIN_BUILD) under Wine. Each entry makes its own
# private prefix (a copy of wine.prefix's), display and ports, so any of
# them run side by side. The end-to-end rows: e2e.cmake.

if(WIN32 AND NOT Q482_POSIX_SUITE)
  include(ExternalProject)
  # Built every time the tree is: its own ninja decides what is out of date.
  # $CMAKE_BUILD_PARALLEL_LEVEL (scripts/build) bounds its compilers.
  ExternalProject_Add(q482_posix_suite
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/posix-suite
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64-posix.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DQ482_POSIX_SUITE=ON
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target q482_contract_tests
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
elseif(WIN32)
  set(Q482_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${Q482_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own code is not ours to keep warning-free with this compiler.
  target_compile_options(gtest PRIVATE -Wno-error)

  file(GLOB Q482_CONTRACT_WINE_SOURCES CONFIGURE_DEPENDS ${Q482_CONTRACT_DIR}/wine/*.cpp)
  add_executable(q482_contract_tests ${Q482_CONTRACT_SHARED_SOURCES} ${Q482_CONTRACT_WINE_SOURCES}
    ${Q482_CONTRACT_MFC_SOURCES})
  target_include_directories(q482_contract_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_SOURCE_DIR}/res)
  # The program's own link code (q482program) is what the suite drives; the
  # string table and dialog template are in the test executable's own
  # resources, as they are in the program's.
  target_link_libraries(q482_contract_tests PRIVATE q482program mfc q482res gtest)
  target_link_libraries(q482_contract_tests PRIVATE user32 gdi32 comctl32 kernel32)
else()
  add_executable(q482_contract_peer ${Q482_CONTRACT_DIR}/peer/peer_main.cpp)
  target_link_libraries(q482_contract_peer PRIVATE q482sim_pty)
  # The bench's Linux peer (scripts/bench), beside the floor of the Windows
  # tree (tests/bench).
  add_executable(q482peer ${CMAKE_CURRENT_LIST_DIR}/../bench/q482peer.cpp)
  target_link_libraries(q482peer PRIVATE q482sim_pty)
endif()

if(Q482_RUNS_ALL)
  set(Q482_WIN_BUILD ${CMAKE_SOURCE_DIR}/build/win CACHE PATH
    "The Windows tree whose programs the Windows-side tests run (scripts/build win)")
  set(wine_dir ${CMAKE_CURRENT_LIST_DIR})
  set(host_tree ${CMAKE_BINARY_DIR})

  # One prefix, booted once per tree and Wine version, which every
  # Windows-side entry copies (its program files as hard links) in place of
  # booting its own: tests/CMakeLists.txt makes them all require it.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(Q482_WINE_TEMPLATE ${CMAKE_BINARY_DIR}/wine-template)
  add_test(NAME wine.prefix COMMAND ${Python3_EXECUTABLE} ${wine_dir}/e2e/wineenv.py template ${Q482_WINE_TEMPLATE})
  set_tests_properties(wine.prefix PROPERTIES LABELS wine FIXTURES_SETUP wine_prefix TIMEOUT 700)

  # The contract suite, a GoogleTest suite an entry: each pays for its own
  # prefix, and the suites run side by side. TIMEOUT is for a hang: making
  # the prefix and running the suite are each bounded at 300 s inside.
  foreach(suite ${Q482_CONTRACT_SUITES})
    q482_gtest_filter(filter ${suite})
    add_test(NAME wine.contract.${suite}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-test ${host_tree} ${Q482_WIN_BUILD} --gtest_filter=${filter})
    set_tests_properties(wine.contract.${suite} PROPERTIES LABELS "wine;contract" TIMEOUT 700)
  endforeach()

  # The program file's import table and headers, read without running it
  # (tests/wine/pe-check.py): a link that brings in a DLL or function beyond
  # its allow-list fails here in seconds.
  add_test(NAME win.imports COMMAND ${Python3_EXECUTABLE} ${wine_dir}/pe-check.py imports
    ${Q482_WIN_BUILD}/Q482Upgrade.exe)
  set_tests_properties(win.imports PROPERTIES LABELS lint TIMEOUT 60)
  add_test(NAME win.hardening COMMAND ${Python3_EXECUTABLE} ${wine_dir}/pe-check.py hardening
    ${Q482_WIN_BUILD}/Q482Upgrade.exe)
  set_tests_properties(win.hardening PROPERTIES LABELS lint TIMEOUT 60)

  # It writes dist/ of the checkout (scripts/package).
  add_test(NAME wine.package COMMAND ${wine_dir}/package-test ${host_tree} ${Q482_WIN_BUILD})
  set_tests_properties(wine.package PROPERTIES LABELS "wine;package" TIMEOUT 900)
endif()
