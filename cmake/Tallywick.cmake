# Build helpers shared by every folder: compiler settings, staging of the installation folder, tests and fuzzers.

# Warnings everywhere; sanitizers when asked for.
add_compile_options(-Wall -Wextra)
if(TALLYWICK_WERROR)
    add_compile_options(-Werror)
endif()
if(TALLYWICK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer, which cannot be combined with the address sanitizer: a build of its own (the core and its
# tests; Qt is not built with it).
if(TALLYWICK_TSAN)
    if(TALLYWICK_SANITIZE)
        message(FATAL_ERROR "TALLYWICK_TSAN and TALLYWICK_SANITIZE exclude each other")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(TALLYWICK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TALLYWICK_FUZZ needs clang (libFuzzer)")
endif()

# Quicker builds (./test.sh turns these on; the figures are in docs/README.md).
# TALLYWICK_LINE_TABLES: debug information reduced to line tables, which is all that backtraces and sanitizer
# reports need to name files and lines; compiles quicker and links far less.
# TALLYWICK_LINKER: the linker to use (lld, mold, gold), when installed; empty for the compiler's default.
# TALLYWICK_PCH: precompiled headers for the tests, see tallywick_precompile.
if(TALLYWICK_LINE_TABLES)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gline-tables-only>)
    else()
        add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    endif()
endif()
if(TALLYWICK_LINKER)
    find_program(TALLYWICK_LINKER_PROGRAM NAMES ld.${TALLYWICK_LINKER})
    if(NOT TALLYWICK_LINKER_PROGRAM)
        message(FATAL_ERROR "TALLYWICK_LINKER=${TALLYWICK_LINKER}: ld.${TALLYWICK_LINKER} is not installed")
    endif()
    add_link_options(-fuse-ld=${TALLYWICK_LINKER})
endif()

# tallywick_precompile(<target>): when TALLYWICK_PCH is on, precompiles for a test program the headers that nearly
# every source of it parses (GoogleTest and the standard library's). A program of one source gains nothing and
# is left alone. Only with clang: GCC 12 reports false -Warray-bounds errors inside std::string in sources
# compiled with a precompiled header.
function(tallywick_precompile target)
    if(NOT TALLYWICK_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 2)
        return()
    endif()
    target_precompile_headers(${target} PRIVATE <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem>
                              <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
                              <thread> <vector> <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# tallywick_add_subdirs(<folder>): adds every direct sub-folder of <folder> that has a CMakeLists.txt,
# or <folder> itself when it has one.
function(tallywick_add_subdirs folder)
    set(base ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    if(EXISTS ${base}/CMakeLists.txt)
        add_subdirectory(${folder})
        return()
    endif()
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
    list(SORT children)
    foreach(child ${children})
        if(EXISTS ${base}/${child}/CMakeLists.txt)
            add_subdirectory(${folder}/${child})
        endif()
    endforeach()
endfunction()

# tallywick_stage_files(DESTINATION <relative folder> FILES <file>...): copies data files into the installation
# folder whenever they change.
function(tallywick_stage_files)
    cmake_parse_arguments(ARG "" "DESTINATION" "FILES" ${ARGN})
    set(outputs)
    foreach(f ${ARG_FILES})
        get_filename_component(abs ${f} ABSOLUTE)
        get_filename_component(name ${f} NAME)
        set(out ${TALLYWICK_DIST_DIR}/${ARG_DESTINATION}/${name})
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${TALLYWICK_DIST_DIR}/${ARG_DESTINATION}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
            DEPENDS ${abs} VERBATIM)
        list(APPEND outputs ${out})
    endforeach()
    string(MAKE_C_IDENTIFIER "stage_${ARG_DESTINATION}_${CMAKE_CURRENT_SOURCE_DIR}" tgt)
    string(MD5 tgt "${tgt}")
    add_custom_target(stage_${tgt} DEPENDS ${outputs})
    add_dependencies(tallywick_stage stage_${tgt})
endfunction()

# tallywick_stage_target(<target> <relative folder>): builds <target> straight into the installation folder.
function(tallywick_stage_target target folder)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${TALLYWICK_DIST_DIR}/${folder}
        RUNTIME_OUTPUT_DIRECTORY ${TALLYWICK_DIST_DIR}/${folder})
endfunction()

# tallywick_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DEPENDS targets...]): one GoogleTest executable,
# each test run by CTest in its own process with HOME and the XDG folders pointed into the build tree, so that
# nothing a test forgets to isolate can reach the user's home.
function(tallywick_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tallywick_test_support GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
    tallywick_precompile(${name})
    add_dependencies(${name} tallywick_stage)
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${ARG_LABELS}"
            ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_CONFIG_DIRS=${home}/xdg;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;TALLYWICK_HKCU=${home}/hkcu.ini;TALLYWICK_HKLM=${home}/hklm.ini;TALLYWICK_PRINTERS=${home}/printers.ini;ODBCINI=${home}/odbc.ini;ODBCSYSINI=${home};QT_QPA_PLATFORM=offscreen;TALLYWICK_DIST_DIR=${TALLYWICK_DIST_DIR}")
    file(MAKE_DIRECTORY ${home}/run)
endfunction()

# tallywick_add_server_run(<name> TARGET <test executable> FILTER <gtest filter>): the tests of the filter run
# again in one process against the job store server (TALLYWICK_TEST_STORE=server), so that one private
# PostgreSQL server serves them all. Not in the sanitizer builds: the server's client libraries are not built
# for them.
function(tallywick_add_server_run name)
    cmake_parse_arguments(ARG "" "TARGET;FILTER" "" ${ARGN})
    if(TALLYWICK_SANITIZE OR TALLYWICK_TSAN)
        return()
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-home)
    add_test(NAME ${name} COMMAND ${ARG_TARGET} --gtest_filter=${ARG_FILTER})
    set_tests_properties(${name} PROPERTIES
        LABELS "server"
        ENVIRONMENT "TALLYWICK_TEST_STORE=server;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_CONFIG_DIRS=${home}/xdg;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;TALLYWICK_HKCU=${home}/hkcu.ini;TALLYWICK_HKLM=${home}/hklm.ini;TALLYWICK_PRINTERS=${home}/printers.ini;ODBCINI=${home}/odbc.ini;ODBCSYSINI=${home};QT_QPA_PLATFORM=offscreen;TALLYWICK_DIST_DIR=${TALLYWICK_DIST_DIR}")
endfunction()

# tallywick_add_fuzzer(<name> SOURCES ... [LIBS ...] [SEEDS dir] [SECONDS n]): a fuzz target with the usual
# LLVMFuzzerTestOneInput entry. With TALLYWICK_FUZZ it is a libFuzzer binary run for a few seconds as a test;
# without, it links a small driver that replays the seeds and a fixed set of pseudo-random inputs.
function(tallywick_add_fuzzer name)
    cmake_parse_arguments(ARG "" "SEEDS;SECONDS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 15)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_dependencies(${name} tallywick_stage)
    if(TALLYWICK_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
        file(MAKE_DIRECTORY ${corpus})
        add_test(NAME ${name} COMMAND ${name} -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=1024
                 ${corpus} ${ARG_SEEDS})
        # It keeps a core busy for all its seconds: given a resource file of the cores (test.sh writes one),
        # CTest runs no more of them at once than there are cores, beside tests that mostly wait.
        set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS cores:1)
    else()
        target_link_libraries(${name} PRIVATE tallywick_fuzz_driver)
        add_test(NAME ${name} COMMAND ${name} ${ARG_SEEDS})
    endif()
    # Its cost puts it among the first tests CTest starts, so that no run of several seconds is left for last.
    set_tests_properties(${name} PROPERTIES LABELS fuzz COST ${ARG_SECONDS}
        ENVIRONMENT "TALLYWICK_DIST_DIR=${TALLYWICK_DIST_DIR};HOME=${CMAKE_BINARY_DIR}/test-home")
endfunction()
