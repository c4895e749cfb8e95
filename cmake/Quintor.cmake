# Project-wide build conventions.
#
# Debug deliverables carry the suffix "_d"; Release ones none. Programs and
# libraries are written to <build>/bin; the application's base path is the
# folder above a program folder named "bin", so its plug-ins go to
# <build>/plugins, where a program in <build>/bin looks for them. Plug-ins
# built only for tests never go there.

set(CMAKE_DEBUG_POSTFIX "_d")
set(QCL_SUFFIX "")
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QCL_SUFFIX "_d")
endif()

set(QCL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(QCL_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
# The synchronised data folder that data/ assembles; components configured
# before data/ (the runner, the tests' pictures) read from it too.
set(QCL_DATAFOLDER_DIR ${CMAKE_BINARY_DIR}/datafolder)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QCL_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QCL_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH ${QCL_BIN_DIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN:$ORIGIN/..")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Release is optimised and keeps assertions (no NDEBUG): the test suite runs
# on it, so assertions stay armed where the tests drive the code. What
# differs between the configurations (plug-in suffix, trace lines, lowest
# logged severity, requirement checks that assert or throw) follows
# QCL_DEBUG_CONFIGURATION, defined in Debug only, never NDEBUG.
set(CMAKE_C_FLAGS_RELEASE "-O2")
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
add_compile_definitions($<$<CONFIG:Debug>:QCL_DEBUG_CONFIGURATION>)

include(QuintorJoin)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# An executable that follows the "_d" naming.
function(qcl_executable name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES DEBUG_POSTFIX "_d")
endfunction()

# The properties every plug-in shares: <name>.so / <name>_d.so, no "lib"
# prefix, hidden symbols (only the factory is exported), bound to its own
# copies of what it links.
function(qcl_plugin_library name folder)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    DEBUG_POSTFIX "_d"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Static libraries linked in keep their symbols to the plug-in.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--exclude-libs,ALL)
endfunction()

# A benchmark plug-in that the application loads: written to the plug-in
# folder and listed in the global property QCL_SHIPPED_PLUGINS.
function(qcl_plugin name)
  qcl_plugin_library(${name} ${QCL_PLUGIN_DIR} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QCL_SHIPPED_PLUGINS ${name})
endfunction()

# A plug-in built only for tests: written to the given folder below the
# build tree, never to the plug-in folder, so the application never loads it.
#   qcl_test_plugin(<name> <folder> <sources>...)
function(qcl_test_plugin name folder)
  qcl_plugin_library(${name} ${folder} ${ARGN})
endfunction()

# A plug-in's workload (or one part of it): a static library of its own, so
# that unit tests, benchmarks and fuzz targets drive it directly,
# position-independent with hidden symbols so that it stays inside the
# plug-in that links it.
#   qcl_plugin_workload(<name> SOURCES ... [INCLUDE_DIR <dir>] [PUBLIC ...] [PRIVATE ...])
# INCLUDE_DIR (public; default: the calling folder) and the PUBLIC and
# PRIVATE libraries go to the library as given.
function(qcl_plugin_workload name)
  cmake_parse_arguments(ARG "" "INCLUDE_DIR" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_INCLUDE_DIR)
    set(ARG_INCLUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

set(QCL_TEST_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/qcl_test_launch.sh)

# A suite below unittests/ is named after its folder: unittests/<path> tests
# <path>, its CTest label is <path>, and each of its programs is named
# <path> in lower case with '/' as '_', followed by "_test" or, where the
# folder needs several programs, by "_<what>_test".
#   qcl_suite_name(<prefix variable> <label variable>)
function(qcl_suite_name prefix_var label_var)
  file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/unittests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${path}")
  string(TOLOWER "${prefix}" prefix)
  set(${prefix_var} ${prefix} PARENT_SCOPE)
  set(${label_var} ${path} PARENT_SCOPE)
endfunction()

# A GoogleTest executable registered with CTest, one CTest test per case.
#   qcl_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...] [LABELS ...]
#             [XVFB <W>x<H>])
# Every case gets a time-out (default 120 s). XVFB runs every case on an X
# display of its own of that size (Qt's xcb platform), for tests that need a
# screen size or change display-wide settings; the others share the display
# of the test command. ENVIRONMENT and XVFB run the executable through
# cmake/qcl_test_launch.sh. The name must follow the suite's folder and the
# cases carry the folder as a label besides LABELS (see qcl_suite_name).
function(qcl_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT;XVFB" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  qcl_suite_name(prefix label)
  if(NOT name STREQUAL "${prefix}_test" AND NOT name MATCHES "^${prefix}_[a-z0-9_]+_test$")
    message(FATAL_ERROR "${name}: a program of unittests/${label} is named ${prefix}_test or ${prefix}_<what>_test")
  endif()
  list(APPEND T_LABELS ${label})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads
                        qcl_test_support)
  set(props TIMEOUT ${T_TIMEOUT})
  set(extra "")
  if(T_ENVIRONMENT OR T_XVFB)
    # Run the executable (for discovery too) through the launcher, so that
    # several variables, values with blanks and loader variables all reach it.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QCL_TEST_LAUNCHER};${T_ENVIRONMENT}")
  endif()
  if(T_XVFB)
    set(extra EXTRA_ARGS --qcl-xvfb=${T_XVFB})
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    ${extra}
    PROPERTIES ${props})
endfunction()

# Registers the cases of a qcl_gtest executable once more, with their names
# followed by SUFFIX and the folder's label, in another environment: more variables (applied after
# the executable's own ENVIRONMENT), an X display of their own (XVFB, as in
# qcl_gtest), and only the cases that FILTER (a GoogleTest filter) selects.
#   qcl_gtest_again(<name> SUFFIX <text> [FILTER <pattern>] [ENVIRONMENT VAR=value ...]
#                   [XVFB <W>x<H>] [TIMEOUT s] [LABELS ...])
# Example: the same widget cases at device pixel ratio 2 (offscreen):
#   qcl_gtest_again(app_qt_widgets_test SUFFIX /ratio2 ENVIRONMENT QT_SCALE_FACTOR=2)
function(qcl_gtest_again name)
  cmake_parse_arguments(T "" "SUFFIX;FILTER;TIMEOUT;XVFB" "ENVIRONMENT;LABELS" ${ARGN})
  qcl_suite_name(prefix label)
  list(APPEND T_LABELS ${label})
  if(NOT T_SUFFIX)
    message(FATAL_ERROR "qcl_gtest_again(${name}): SUFFIX is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  get_target_property(launcher ${name} CROSSCOMPILING_EMULATOR)
  if(NOT launcher)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QCL_TEST_LAUNCHER}")
  endif()
  set(extra "")
  foreach(assignment ${T_ENVIRONMENT})
    list(APPEND extra --qcl-env=${assignment})
  endforeach()
  if(T_XVFB)
    list(APPEND extra --qcl-xvfb=${T_XVFB})
  endif()
  set(options TEST_SUFFIX ${T_SUFFIX})
  if(extra)
    list(APPEND options EXTRA_ARGS ${extra})
  endif()
  if(T_FILTER)
    list(APPEND options TEST_FILTER ${T_FILTER})
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    ${options}
    PROPERTIES ${props})
endfunction()

# Media for the data folder that a Python script makes with the video maker
# (tools/videomaker, helpers in its videomedia.py). The script runs under
# Debian's interpreter (/usr/bin/python3, which holds python3-skimage) as
#   <SCRIPT> --videomaker <maker> --source <repository>/data --output <MEDIA>
#            --work <a scratch folder, removed afterwards> <ARGS...>
# and writes its tree into MEDIA (emptied first), laid out from the
# synchronised folder's root; MEDIA joins the data folder and <target> its
# dependencies. It runs again only when the script, the helpers or the video
# maker change. BYPRODUCTS names files the script writes outside MEDIA.
#   qcl_video_media(<target> SCRIPT <file> MEDIA <dir> [ARGS ...] [BYPRODUCTS ...] [COMMENT text])
function(qcl_video_media target)
  cmake_parse_arguments(M "" "SCRIPT;MEDIA;COMMENT" "ARGS;BYPRODUCTS" ${ARGN})
  find_program(QCL_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}-work)
  add_custom_command(
    OUTPUT ${stamp} ${M_BYPRODUCTS}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${M_MEDIA} ${work}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_SOURCE_DIR}/tools/videomaker
            ${QCL_DEBIAN_PYTHON3} ${M_SCRIPT}
            --videomaker $<TARGET_FILE:videomaker>
            --source ${CMAKE_SOURCE_DIR}/data
            --output ${M_MEDIA}
            --work ${work}
            ${M_ARGS}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${M_SCRIPT} ${CMAKE_SOURCE_DIR}/tools/videomaker/videomedia.py videomaker
    COMMENT "${M_COMMENT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
  set_property(GLOBAL APPEND PROPERTY QCL_DATAFOLDER_EXTRA_DIRS ${M_MEDIA})
  set_property(GLOBAL APPEND PROPERTY QCL_DATAFOLDER_DEPENDS ${target})
endfunction()
