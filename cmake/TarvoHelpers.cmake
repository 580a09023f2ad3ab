# Adds every direct subfolder of the current source folder that has a CMakeLists.txt, in name
# order, so that a new component, test suite, benchmark or fuzz target needs no edit here.
function(tarvo_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tarvo_add_gtest(NAME [DISPLAY] SOURCES ... LIBS ...): one GoogleTest executable, registered with
# CTest. A cross-built Windows test program is one CTest test, so that wine starts once per program
# rather than once per case; it sees the source folder through wine's drive for the root. DISPLAY
# marks a Windows program that opens windows on the display: such programs run one at a time, so
# that none takes another's focus or pointer.
function(tarvo_add_gtest name)
  cmake_parse_arguments(ARG "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TARVO_SOURCE_DIR=Z:${CMAKE_SOURCE_DIR}")
    if(ARG_DISPLAY)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "TARVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# tarvo_add_fuzzer(NAME SOURCES ... LIBS ...): one libFuzzer executable. Its seed corpus is the
# folder corpus/ beside its CMakeLists.txt; make.sh reads the list of targets in fuzz-targets.txt.
function(tarvo_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${CMAKE_CURRENT_BINARY_DIR}/${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus\n")
endfunction()
