# Helpers so that a test, a benchmark or a fuzz target is two lines in its folder's CMakeLists.txt.
#
#   add_qt_test(tst_value SOURCES tst_value.cpp LIBS CmCore [XVFB] [SKIP_RETURN_CODE] [RESOURCE_LOCK name...]
#               [LABELS ...] [ARGS ...] [ENVIRONMENT VAR=value...] [TIMEOUT seconds] [WRAPPER program])
#   add_gtest(kiv_support_tests SOURCES a.cpp b.cpp LIBS kivsupport [SKIP_RETURN_CODE] [RESOURCE_LOCK ...]
#             [LABELS ...])
#   add_bench(bench_value SOURCES bench_value.cpp LIBS CmCore [SMOKE_ARGS ...] [PLAIN])
#   add_fuzz_target(fuzz_package SOURCES fuzz_package.cpp LIBS VrexCore CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
#
# SKIP_RETURN_CODE: the program may end with PROJECT_SKIP_RETURN_CODE (77) when it cannot run here (a
# right or a tool is missing; see cm/core/testing/SkipTestProgram.h), and CTest then reports it as
# skipped, not passed.
#
# WRAPPER runs the test as `<program> <test binary> <args>` (inside the X server with XVFB).
# Tests run with PROJECT_TEST_ENV (offscreen Qt, sanitizer options). XVFB tests run on a private X server
# whose display number is chosen by the server itself, so any number of them can run at once.
# In the FUZZ tree only fuzz targets are made; elsewhere each fuzz target is also built with a
# replay main and its corpus is replayed as an ordinary test.

set(PROJECT_HELPERS_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(PROJECT_SKIP_RETURN_CODE 77)
# CTest's time-out of a test program, in seconds, unless its TIMEOUT says otherwise.
set(PROJECT_TEST_TIMEOUT 300)
# The fuzz tree still defines every test and benchmark target, so folders may refer to them, but
# builds none of them and registers no test.
if(FUZZ)
    set(_project_exclude EXCLUDE_FROM_ALL)
else()
    set(_project_exclude)
endif()
define_property(GLOBAL PROPERTY PROJECT_FUZZ_TARGETS BRIEF_DOCS "fuzz targets" FULL_DOCS "fuzz targets")
define_property(GLOBAL PROPERTY PROJECT_FUZZ_MANIFEST BRIEF_DOCS "fuzz manifest" FULL_DOCS "fuzz manifest")

# The program's side of SKIP_RETURN_CODE: the code and skipTestProgram() (SkipTestProgram.h).
function(_project_skip_code target)
    target_compile_definitions(${target} PRIVATE PROJECT_SKIP_RETURN_CODE=${PROJECT_SKIP_RETURN_CODE})
    target_include_directories(${target} PRIVATE ${PROJECT_HELPERS_DIR}/testing)
endfunction()

function(_project_test_properties test)
    cmake_parse_arguments(P "XVFB;SKIP_RETURN_CODE" "TIMEOUT" "RESOURCE_LOCK;LABELS;ENVIRONMENT" ${ARGN})
    set(env ${PROJECT_TEST_ENV} ${P_ENVIRONMENT})
    if(P_XVFB)
        list(FILTER env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    endif()
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
    if(P_RESOURCE_LOCK)
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "${P_RESOURCE_LOCK}")
    endif()
    if(P_SKIP_RETURN_CODE)
        set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${PROJECT_SKIP_RETURN_CODE})
    endif()
    if(P_LABELS)
        set_tests_properties(${test} PROPERTIES LABELS "${P_LABELS}")
    endif()
    if(P_TIMEOUT)
        set_tests_properties(${test} PROPERTIES TIMEOUT ${P_TIMEOUT})
    else()
        set_tests_properties(${test} PROPERTIES TIMEOUT ${PROJECT_TEST_TIMEOUT})
    endif()
endfunction()

function(add_qt_test name)
    cmake_parse_arguments(T "XVFB;SKIP_RETURN_CODE" "TIMEOUT;WRAPPER" "SOURCES;LIBS;RESOURCE_LOCK;LABELS;ARGS;ENVIRONMENT"
                          ${ARGN})
    add_executable(${name} ${_project_exclude} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    if(T_SKIP_RETURN_CODE)
        _project_skip_code(${name})
    endif()
    if(FUZZ)
        return()
    endif()
    if(T_XVFB)
        add_test(NAME ${name} COMMAND ${PROJECT_HELPERS_DIR}/xvfb-test ${T_WRAPPER} $<TARGET_FILE:${name}> ${T_ARGS})
        set(xvfb XVFB)
    elseif(T_WRAPPER)
        add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}> ${T_ARGS})
        set(xvfb)
    else()
        add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
        set(xvfb)
    endif()
    set(extra)
    set(limit ${PROJECT_TEST_TIMEOUT})
    if(T_TIMEOUT)
        list(APPEND extra TIMEOUT ${T_TIMEOUT})
        set(limit ${T_TIMEOUT})
    endif()
    if(T_SKIP_RETURN_CODE)
        list(APPEND extra SKIP_RETURN_CODE)
    endif()
    # Qt's watchdog ends a stuck test function, and its crash handler leaves every thread's stack
    # in the log, where CTest's kill leaves nothing. It counts per function, CTest per program: at
    # half the program's time a function stuck in the first half is caught; no program here runs
    # half its time in all.
    math(EXPR watchdog "${limit} * 500")
    _project_test_properties(${name} ${xvfb} ${extra} RESOURCE_LOCK ${T_RESOURCE_LOCK}
                             LABELS qt ${T_LABELS}
                             ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${watchdog}" ${T_ENVIRONMENT})
endfunction()

function(add_gtest name)
    cmake_parse_arguments(T "SKIP_RETURN_CODE" "TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK;LABELS;ENVIRONMENT" ${ARGN})
    find_package(GTest REQUIRED)
    include(GoogleTest)
    add_executable(${name} ${_project_exclude} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
    if(T_SKIP_RETURN_CODE)
        _project_skip_code(${name})
    endif()
    if(FUZZ)
        return()
    endif()
    set(props ENVIRONMENT "${PROJECT_TEST_ENV};${T_ENVIRONMENT}" TIMEOUT ${PROJECT_TEST_TIMEOUT})
    if(T_TIMEOUT)
        set(props ENVIRONMENT "${PROJECT_TEST_ENV};${T_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT})
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    if(T_SKIP_RETURN_CODE)
        list(APPEND props SKIP_RETURN_CODE ${PROJECT_SKIP_RETURN_CODE})
    endif()
    list(APPEND props LABELS "gtest;${T_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${props})
endfunction()

function(add_bench name)
    cmake_parse_arguments(B "PLAIN" "" "SOURCES;LIBS;SMOKE_ARGS;RESOURCE_LOCK" ${ARGN})
    add_executable(${name} ${_project_exclude} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS})
    if(B_PLAIN)
        set(args ${B_SMOKE_ARGS})
    else()
        find_package(benchmark REQUIRED)
        target_link_libraries(${name} PRIVATE benchmark::benchmark)
        # One iteration of each benchmark: a smoke run, never a measurement.
        set(args --benchmark_min_time=0 ${B_SMOKE_ARGS})
    endif()
    if(FUZZ)
        return()
    endif()
    add_test(NAME ${name}_smoke COMMAND ${name} ${args})
    _project_test_properties(${name}_smoke LABELS bench RESOURCE_LOCK ${B_RESOURCE_LOCK})
endfunction()

function(add_fuzz_target name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(FUZZ)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set_property(GLOBAL APPEND PROPERTY PROJECT_FUZZ_TARGETS ${name})
        set_property(GLOBAL APPEND PROPERTY PROJECT_FUZZ_MANIFEST "${name}\t$<TARGET_FILE:${name}>\t${F_CORPUS}\n")
    else()
        target_sources(${name} PRIVATE ${PROJECT_HELPERS_DIR}/fuzz_replay_main.cpp)
        if(F_CORPUS)
            add_test(NAME ${name}_replay COMMAND ${name} ${F_CORPUS})
            _project_test_properties(${name}_replay LABELS fuzz)
        endif()
    endif()
endfunction()

# Writes the list of fuzz targets that ./test runs; called once at the end of the top-level file.
function(write_fuzz_manifest)
    get_property(lines GLOBAL PROPERTY PROJECT_FUZZ_MANIFEST)
    string(REPLACE ";" "" lines "${lines}")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz_targets.tsv" CONTENT "${lines}")
endfunction()
