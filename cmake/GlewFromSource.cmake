# GLEW for the Windows build: the generated glew.c of Debian's GLEW source package, compiled
# into the static target glew_static. The source is fetched into the build folder by
# tools/fetch-glew-source.sh (ordinary apt client) the first time the build is configured.
set(QORFX_GLEW_SOURCE_DIR "${CMAKE_BINARY_DIR}/glew-src/glew-2.2.0"
    CACHE PATH "Unpacked GLEW 2.2.0 source (holds src/glew.c and include/GL/glew.h)")

if(NOT EXISTS "${QORFX_GLEW_SOURCE_DIR}/src/glew.c")
  message(STATUS "Fetching the GLEW source package into ${CMAKE_BINARY_DIR}/glew-src")
  execute_process(
    COMMAND sh "${CMAKE_SOURCE_DIR}/tools/fetch-glew-source.sh" "${CMAKE_BINARY_DIR}/glew-src"
    RESULT_VARIABLE glew_fetch_result)
  if(NOT glew_fetch_result EQUAL 0 OR NOT EXISTS "${QORFX_GLEW_SOURCE_DIR}/src/glew.c")
    message(FATAL_ERROR "GLEW source not available at ${QORFX_GLEW_SOURCE_DIR}: "
                        "run tools/fetch-glew-source.sh <build>/glew-src or set QORFX_GLEW_SOURCE_DIR")
  endif()
endif()

add_library(glew_static STATIC "${QORFX_GLEW_SOURCE_DIR}/src/glew.c")
# Third-party code: built without our warnings, its header included as a system header.
target_include_directories(glew_static SYSTEM PUBLIC "${QORFX_GLEW_SOURCE_DIR}/include")
# Every file that includes glew.h needs GLEW_STATIC too, or the link looks for __imp___glew...
target_compile_definitions(glew_static PUBLIC GLEW_STATIC GLEW_NO_GLU)
set_target_properties(glew_static PROPERTIES C_VISIBILITY_PRESET hidden)
target_link_libraries(glew_static PUBLIC opengl32)
