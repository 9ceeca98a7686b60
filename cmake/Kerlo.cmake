# One function per kind of target, so that adding a program or a test is one line.

set(KERLO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(KERLO_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

# kerlo_program(name SOURCES ... [LIBS ...] [BIN])
# Programs land in the build folder; BIN puts an outside-tool stand-in into bin/.
function(kerlo_program name)
  cmake_parse_arguments(P "BIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(P_BIN)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KERLO_BIN_DIR})
  else()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endfunction()

# kerlo_library(name SOURCES ... [LIBS ...])
function(kerlo_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
endfunction()

# kerlo_test(name SOURCES ... [LIBS ...])
# GoogleTest cases registered one by one with CTest. Tests find the build folder
# (programs, bin/) through KERLO_BUILD_DIR.
function(kerlo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KERLO_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                             KERLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KERLO_TEST_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600)
endfunction()
