# Every dependency comes from a Debian package (or, for Windows, GLEW built from Debian's source package).
option(QORFX_BUILD_TESTS "Build the test suite" ON)
option(QORFX_BUILD_BENCHMARKS "Build the benchmarks" ON)

if(WIN32)
  # The Windows toolchain file builds GLEW from source into the static target glew_static.
  include(cmake/GlewFromSource.cmake)
  add_library(qorfx_gl INTERFACE)
  target_link_libraries(qorfx_gl INTERFACE glew_static opengl32)
  target_compile_definitions(qorfx_gl INTERFACE GLEW_STATIC GLEW_NO_GLU)
  # Header-only stb lives outside the cross toolchain's root.
  find_path(STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH)
  if(QORFX_BUILD_TESTS)
    # GoogleTest built from Debian's googletest source package for the target.
    include(cmake/GTestFromSource.cmake)
  endif()
else()
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL GLX)
  find_package(GLEW REQUIRED)
  # Debian's static build of the same GLEW (libglew-dev), for the shipped plug-ins. It loads
  # entry points through GLX, so they link libGLX beside libOpenGL.
  find_library(QORFX_GLEW_STATIC NAMES libGLEW.a REQUIRED)
  # A target whose QORFX_SELF_CONTAINED property is on (qorfx_add_plugin's shipped plug-ins)
  # links GLEW in; everything else, the tests among them, shares the system's libGLEW, whose
  # process-wide entry points the tests' GL call counter wraps.
  set(self_contained "$<BOOL:$<TARGET_PROPERTY:QORFX_SELF_CONTAINED>>")
  add_library(qorfx_gl INTERFACE)
  target_link_libraries(qorfx_gl INTERFACE
    "$<$<NOT:${self_contained}>:GLEW::GLEW>" "$<${self_contained}:${QORFX_GLEW_STATIC}>"
    "$<${self_contained}:OpenGL::GLX>" OpenGL::OpenGL)
  target_compile_definitions(qorfx_gl INTERFACE GLEW_NO_GLU)
endif()

find_package(Threads REQUIRED)

if(QORFX_BUILD_TESTS)
  if(NOT WIN32)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
if(QORFX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

find_path(STB_INCLUDE_DIR stb_image_write.h PATH_SUFFIXES stb)
