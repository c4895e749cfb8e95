# Project-wide build conventions.
#
# Debug deliverables carry the suffix "_d"; Release ones none. Everything is
# written below <build>/bin so that the application finds its plug-ins in
# <build>/bin/plugins.

set(CMAKE_DEBUG_POSTFIX "_d")
set(QCL_SUFFIX "")
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QCL_SUFFIX "_d")
endif()

set(QCL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(QCL_PLUGIN_DIR ${QCL_BIN_DIR}/plugins)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QCL_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QCL_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH ${QCL_BIN_DIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN:$ORIGIN/..")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# An executable that follows the "_d" naming.
function(qcl_executable name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES DEBUG_POSTFIX "_d")
endfunction()

# A test plug-in: <name>.so / <name>_d.so below bin/plugins, no "lib" prefix,
# hidden symbols (only the factory is exported), bound to its own copies.
function(qcl_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    DEBUG_POSTFIX "_d"
    LIBRARY_OUTPUT_DIRECTORY ${QCL_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Static libraries linked in keep their symbols to the plug-in.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--exclude-libs,ALL)
endfunction()

# A GoogleTest executable registered with CTest, one CTest test per case.
#   qcl_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...] [LABELS ...])
# Every case gets a time-out (default 120 s).
function(qcl_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(TARGET qcl_test_support)
    target_link_libraries(${name} PRIVATE qcl_test_support)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    # Run the executable (for discovery too) through env, so that several
    # variables, values with blanks and loader variables all reach it.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;${T_ENVIRONMENT}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
