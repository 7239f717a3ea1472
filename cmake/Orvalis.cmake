# Shared build settings and helpers for every folder of the tree.

find_package(Threads REQUIRED)

set(ORVALIS_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-unused-parameter)

# Linking: mold when it is there (./run.sh and ./test.sh install it), else lld, else the system's
# linker. Linking the test binaries with their debug information is a good part of a first build.
include(CheckLinkerFlag)
set(ORVALIS_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the default)")
if(NOT ORVALIS_LINKER)
    foreach(candidate mold lld)
        check_linker_flag(CXX "-fuse-ld=${candidate}" ORVALIS_HAVE_LD_${candidate})
        if(ORVALIS_HAVE_LD_${candidate})
            set(ORVALIS_LINKER ${candidate})
            break()
        endif()
    endforeach()
endif()
if(ORVALIS_LINKER)
    add_link_options(-fuse-ld=${ORVALIS_LINKER})
endif()

# Test code is compiled with -Og where the programs get -O2: optimised for debugging, which is what
# a failing test is for, and about half the compile time of -O2 for GoogleTest's expansions. The
# libraries under test are the programs' own objects, -O2 as shipped.
set(ORVALIS_TEST_OPTIMIZE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)

# Each test binary's own C++ files are compiled as one unit: its headers are parsed, and the
# templates and inline functions they share are generated, once instead of once per file, which
# takes about 40 % off compiling the tests. The unit includes each file by its path in the tree, so
# that it hashes the same from any clone and ccache serves a fresh clone. Files of a binary share
# one unit: names at file scope, even in unnamed namespaces, must differ between its files.
option(ORVALIS_TEST_UNITY "Compile each test binary's C++ files as one unit" ON)
function(orvalis_test_sources name out)
    set(sources "")
    set(units "")
    foreach(source IN LISTS ARGN)
        get_filename_component(path ${source} ABSOLUTE)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        if(ORVALIS_TEST_UNITY AND path MATCHES "\\.cpp$" AND NOT relative MATCHES "^\\.\\.")
            string(APPEND units "#include \"${relative}\"\n")
        else()
            list(APPEND sources ${source})
        endif()
    endforeach()
    if(units)
        set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "// Generated: the C++ files of ${name}.\n${units}" @ONLY)
        list(APPEND sources ${unit})
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

if(ORVALIS_SANITIZE STREQUAL "asan")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(ORVALIS_SANITIZE STREQUAL "tsan")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT ORVALIS_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORVALIS_SANITIZE must be empty, asan or tsan")
endif()

if(ORVALIS_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORVALIS_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# orvalis_library(name [SHARED|STATIC] SOURCES ... [LIBS ...] [PUBLIC_INCLUDE dir])
function(orvalis_library name)
    cmake_parse_arguments(A "SHARED;STATIC;MODULE" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
    set(kind STATIC)
    if(A_SHARED)
        set(kind SHARED)
    elseif(A_MODULE)
        set(kind MODULE)
    endif()
    add_library(${name} ${kind} ${A_SOURCES})
    target_compile_options(${name} PRIVATE ${ORVALIS_WARNINGS})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# orvalis_test(name SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s] [PRIVATE_RESOLVER])
# One GoogleTest binary; every test in it becomes a CTest test. Label "threaded" marks
# the binaries that the ThreadSanitizer build runs. PRIVATE_RESOLVER: the binary looks names up,
# so it runs in a network of its own with a resolver of its own (platform/testing/own_network.h).
# Every test binary may use the helpers of platform/testing (orvalis_test_support).
# GoogleTest is looked for only when tests are built: ./run.sh builds the programs without it.
if(ORVALIS_TESTS AND NOT ORVALIS_FUZZ)
    find_package(GTest REQUIRED)
    include(GoogleTest)
    # GoogleTest's and GoogleMock's headers are most of the parsing of a test file: they are
    # precompiled once and every test binary reuses them. GCC takes a precompiled header only from
    # a compile with the same code generation options, and Qt's programs are built with -fPIC where
    # the others get -fPIE: one host program for each kind, with a test program's options, and
    # orvalis_test_pch_assign (run once the whole tree is read) gives each test binary its kind.
    # ccache caches these compiles with the sloppiness that orvalis_compile sets.
    option(ORVALIS_TEST_PCH "Precompile GoogleTest's headers once for all test binaries" ON)
    if(ORVALIS_TEST_PCH)
        foreach(host orvalis_test_pch_host orvalis_test_pch_qt)
            add_executable(${host} ${PROJECT_SOURCE_DIR}/platform/testing/test_pch_host.cpp)
            target_compile_options(${host} PRIVATE ${ORVALIS_WARNINGS} ${ORVALIS_TEST_OPTIMIZE} -fpch-preprocess)
            target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest_main Threads::Threads)
            target_precompile_headers(${host} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
        endforeach()
        find_package(Qt6 QUIET COMPONENTS Widgets)
        if(TARGET Qt6::Widgets)
            target_link_libraries(orvalis_test_pch_qt PRIVATE Qt6::Widgets)
        endif()
    endif()
endif()
function(orvalis_test name)
    cmake_parse_arguments(A "PRIVATE_RESOLVER" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
    if(ORVALIS_FUZZ OR NOT ORVALIS_TESTS)
        return()
    endif()
    orvalis_test_sources(${name} sources ${A_SOURCES})
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${ORVALIS_WARNINGS} ${ORVALIS_TEST_OPTIMIZE})
    if(ORVALIS_TEST_PCH)
        target_compile_options(${name} PRIVATE -fpch-preprocess)
        set_property(GLOBAL APPEND PROPERTY ORVALIS_TEST_TARGETS ${name})
    endif()
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_LIBS} orvalis_test_support GTest::gmock GTest::gtest_main
        Threads::Threads)
    if(ORVALIS_SANITIZE STREQUAL "asan")
        target_link_libraries(${name} PRIVATE orvalis_leak_check_at_end)
    endif()
    if(A_PRIVATE_RESOLVER)
        target_link_libraries(${name} PRIVATE orvalis_private_resolver)
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    # gtest_discover_tests writes each property into a generated script where a list value
    # splits into separate words, so every test gets one label and at most one lock: "threaded"
    # wins over the area label, since CI selects the ThreadSanitizer run by it.
    set(label "")
    if(A_LABELS)
        list(GET A_LABELS 0 label)
    endif()
    if("threaded" IN_LIST A_LABELS)
        set(label threaded)
    endif()
    set(props TIMEOUT ${A_TIMEOUT})
    if(label)
        list(APPEND props LABELS ${label})
    endif()
    if(A_RESOURCE_LOCK)
        list(LENGTH A_RESOURCE_LOCK n)
        if(n GREATER 1)
            message(FATAL_ERROR "orvalis_test(${name}): give one RESOURCE_LOCK")
        endif()
        list(APPEND props RESOURCE_LOCK ${A_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()

# For a test binary that runs the OPC server program in processes of its own against net-snmp's
# snmpd (server/tests/server_env.cpp, snmp/tests/snmpd_fixture.cpp): the fixtures' folders, the
# program and the components it loads built first, and their paths as LUMABRIDGE_PATH,
# STOCKROLL_LIBRARY_PATH, EQUATRON_LIBRARY_PATH and GRAINMILL_LIBRARY_PATH.
function(orvalis_test_runs_server target)
    if(NOT TARGET ${target})
        return()
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/snmp/tests ${PROJECT_SOURCE_DIR}/server/tests)
    add_dependencies(${target} lumabridge stockroll equatron grainmill)
    target_compile_definitions(${target} PRIVATE
        LUMABRIDGE_PATH="$<TARGET_FILE:lumabridge>"
        STOCKROLL_LIBRARY_PATH="$<TARGET_FILE:stockroll>"
        EQUATRON_LIBRARY_PATH="$<TARGET_FILE:equatron>"
        GRAINMILL_LIBRARY_PATH="$<TARGET_FILE:grainmill>")
endfunction()

# Whether `target` links Qt, directly or through the libraries it links.
function(orvalis_links_qt target out)
    set(seen "")
    set(queue ${target})
    set(found FALSE)
    while(queue AND NOT found)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
            continue()
        endif()
        set(libs "")
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(more ${current} ${property})
            if(more)
                list(APPEND libs ${more})
            endif()
        endforeach()
        foreach(lib IN LISTS libs)
            if(lib MATCHES "^Qt6::")
                set(found TRUE)
            elseif(lib MATCHES "^[A-Za-z0-9_:.-]+$")
                list(APPEND queue ${lib})
            endif()
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gives every test binary the precompiled header of its kind (see ORVALIS_TEST_PCH).
function(orvalis_test_pch_assign)
    get_property(tests GLOBAL PROPERTY ORVALIS_TEST_TARGETS)
    foreach(test IN LISTS tests)
        orvalis_links_qt(${test} qt)
        if(qt)
            target_precompile_headers(${test} REUSE_FROM orvalis_test_pch_qt)
        else()
            target_precompile_headers(${test} REUSE_FROM orvalis_test_pch_host)
        endif()
    endforeach()
endfunction()

# orvalis_fuzzer(name SOURCES ... [LIBS ...] [CORPUS dir])
# Built only with ORVALIS_FUZZ; CI runs each for a bounded time over its seed corpus.
function(orvalis_fuzzer name)
    cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ORVALIS_FUZZ)
        return()
    endif()
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY ORVALIS_FUZZERS "$<TARGET_FILE:${name}>|${A_CORPUS}")
endfunction()

# orvalis_bench(name SOURCES ... [LIBS ...])
function(orvalis_bench name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    # Optimised as shipped; line tables only for debug information (profilers still name functions
    # and lines), since nobody steps through a benchmark and full debug information is a quarter of
    # its compile time.
    target_compile_options(${name} PRIVATE ${ORVALIS_WARNINGS} $<$<CONFIG:RelWithDebInfo>:-g1>)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${A_LIBS} orvalis_test_support benchmark::benchmark Threads::Threads)
endfunction()
