# Joining components to the build.
#
#   qcl_add_components(<folder> ...)
#
# Adds each sub-folder of the current source folder, in the order given. Every
# folder must have a CMakeLists.txt: a component that is missing it fails the
# configuration, so nothing drops out of the build unnoticed. The only
# exceptions are the components that are not built yet, named (relative to the
# source root) in the one list QCL_NOT_BUILT, which the root CMakeLists.txt
# sets: they are skipped, and one of them that has gained a CMakeLists.txt
# fails the configuration until it is taken off that list.
function(qcl_add_components)
  foreach(sub ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
    file(RELATIVE_PATH component ${CMAKE_SOURCE_DIR} ${dir})
    if(component IN_LIST QCL_NOT_BUILT)
      if(EXISTS ${dir}/CMakeLists.txt)
        message(FATAL_ERROR "${component} has a CMakeLists.txt but is listed as not built yet: "
                            "take it off QCL_NOT_BUILT in the root CMakeLists.txt")
      endif()
      message(STATUS "Not built yet: ${component}")
    elseif(NOT EXISTS ${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${component} has no CMakeLists.txt: every listed component joins the build "
                          "(name one that is not built yet in QCL_NOT_BUILT in the root CMakeLists.txt)")
    else()
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()
