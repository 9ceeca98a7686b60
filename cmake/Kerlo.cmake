# One function per kind of target, so that adding a program or a test is one line.

set(KERLO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(KERLO_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

# OpenCV's core needs LAPACK and BLAS, which Debian's alternatives may point
# at OpenBLAS. OpenBLAS's threaded build starts a thread per core when it is
# loaded; under an address-space limit (ulimit -v, as batch systems set) some
# cannot be made, and it then waits for them at exit: the program never ends.
# The programs do no parallel linear algebra, so they take the single-threaded
# reference libraries (packages liblapack3 and libblas3), by an old-style
# RPATH: unlike RUNPATH it also serves the libraries' own dependencies, and it
# comes before LD_LIBRARY_PATH and the alternatives' links.
set(KERLO_REFERENCE_BLAS_RPATH "")
foreach(dir lapack blas)
  set(path /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${dir})
  if(EXISTS ${path}/lib${dir}.so.3)
    list(APPEND KERLO_REFERENCE_BLAS_RPATH ${path})
  else()
    message(WARNING "${path}/lib${dir}.so.3 is missing (package lib${dir}3): programs take the "
                    "system's ${dir}, which may not end under an address-space limit")
  endif()
endforeach()
string(REPLACE ";" ":" KERLO_REFERENCE_BLAS_RPATH "${KERLO_REFERENCE_BLAS_RPATH}")

# kerlo_program(name SOURCES ... [LIBS ...] [BIN])
# Programs land in the build folder; BIN puts an outside-tool stand-in into bin/.
# Every program finds the reference BLAS and LAPACK (KERLO_REFERENCE_BLAS_RPATH).
function(kerlo_program name)
  cmake_parse_arguments(P "BIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(KERLO_REFERENCE_BLAS_RPATH)
    target_link_options(${name} PRIVATE -Wl,--disable-new-dtags
                        -Wl,-rpath,${KERLO_REFERENCE_BLAS_RPATH})
  endif()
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
  add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/asan_options.cpp)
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
