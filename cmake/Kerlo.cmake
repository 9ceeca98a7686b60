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

# kerlo_fuzzer(name SOURCES ... [LIBS ...] [DEFINES ...])
# A libFuzzer harness in fuzz/ of the build folder. Its test runs it once over
# its seed corpus (made by fuzz_seeds into fuzz/corpus/<name>) and over the
# reproducers kept in the source tree (fuzz/reproducers/<name>).
function(kerlo_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set(inputs ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/reproducers/${name})
    list(APPEND inputs ${CMAKE_SOURCE_DIR}/fuzz/reproducers/${name})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${name} -runs=0 -rss_limit_mb=512 -timeout=1 ${inputs})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
