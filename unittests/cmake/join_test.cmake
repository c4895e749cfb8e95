# Configures fixture projects that join components with qcl_add_components
# and checks which configurations fail and what joins.
#   cmake -DQCL_JOIN_MODULE=<cmake/QuintorJoin.cmake> -DWORK_DIR=<scratch> -P join_test.cmake
#
# Each fixture project joins "a" (which joins "a/x") and "b"; every joined
# folder records its name, and the project prints the joined list.

set(failures "")

# One case: the folders that get a CMakeLists.txt, the QCL_NOT_BUILT list,
# and either the joined list expected or the text the failure must show.
function(join_case name build_files not_built expect_ok expected)
  set(src ${WORK_DIR}/${name}/src)
  set(bin ${WORK_DIR}/${name}/build)
  file(REMOVE_RECURSE ${WORK_DIR}/${name})
  file(MAKE_DIRECTORY ${src}/a/x ${src}/b)
  file(WRITE ${src}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.18)
project(join_fixture LANGUAGES NONE)
include(${QCL_JOIN_MODULE})
set(QCL_NOT_BUILT ${not_built})
qcl_add_components(a b)
get_property(joined GLOBAL PROPERTY JOINED)
message(STATUS \"joined=\${joined}\")
")
  foreach(folder ${build_files})
    set(body "set_property(GLOBAL APPEND PROPERTY JOINED ${folder})\n")
    if(folder STREQUAL "a")
      string(APPEND body "qcl_add_components(x)\n")
    endif()
    file(WRITE ${src}/${folder}/CMakeLists.txt "${body}")
  endforeach()

  execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  set(problem "")
  if(expect_ok)
    if(NOT rc EQUAL 0)
      set(problem "configuration failed: ${err}")
    elseif(NOT out MATCHES "joined=${expected}\n")
      set(problem "expected joined=${expected} in: ${out}")
    endif()
  else()
    if(rc EQUAL 0)
      set(problem "configuration succeeded")
    elseif(NOT err MATCHES "${expected}")
      set(problem "expected \"${expected}\" in: ${err}")
    endif()
  endif()
  if(problem)
    message(SEND_ERROR "${name}: ${problem}")
    set(failures "${failures};${name}" PARENT_SCOPE)
  else()
    message(STATUS "${name}: ok")
  endif()
endfunction()

#         name                   build files     not built  ok   joined / failure text
join_case(all_present            "a;a/x;b"       ""         TRUE "a;a/x;b")
join_case(not_built_skipped      "a;b"           "a/x"      TRUE "a;b")
join_case(top_not_built_skipped  "a;a/x"         "b"        TRUE "a;a/x")
join_case(missing_component      "a;a/x"         ""         FALSE "b has no CMakeLists.txt")
join_case(missing_nested         "a;b"           ""         FALSE "a/x has no CMakeLists.txt")
join_case(missing_nested_other   "a;b"           "b/x"      FALSE "a/x has no CMakeLists.txt")
join_case(listed_but_built       "a;a/x;b"       "a/x"      FALSE "a/x has a CMakeLists.txt but is listed as not built")

if(failures)
  message(FATAL_ERROR "failed cases:${failures}")
endif()
