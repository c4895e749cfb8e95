# Programs, kernels, command queues and the device waits that a cancel ends,
# opening a test's device, kernel source loading, work sizes, the vector math,
# PNG pictures, shaders and the screen presenter. Included from this folder's
# CMakeLists.txt once qx_framework is defined.

find_package(PNG REQUIRED)
find_package(GLEW REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Threads REQUIRED)

add_library(qx_framework_gfx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/math/vector4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math/matrix4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math/geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/math/raytracecamera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/worksize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/commandqueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/device_wait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/opendevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cl/sourceloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl/glshader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gl/screenrenderer.cpp)
target_include_directories(qx_framework_gfx PUBLIC ${CMAKE_CURRENT_LIST_DIR}/inc)
target_link_libraries(qx_framework_gfx
  PUBLIC qx_framework qx_known_sources zorun_core Threads::Threads
  PRIVATE png_decoder PNG::PNG GLEW::GLEW OpenGL::GL)
set_target_properties(qx_framework_gfx PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
