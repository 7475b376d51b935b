# Passes every shader the plug-in libraries assemble through glslangValidator, the Khronos
# reference front end (stricter than Mesa in ways desktop drivers are too).
# Usage: cmake -DDUMP=<qorfx_dump_shaders> -DVALIDATOR=<glslangValidator> -DOUT=<dir>
#              -DPLUGINS=<a;b;...> -P check_shaders.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND ${DUMP} ${OUT} ${PLUGINS} RESULT_VARIABLE result
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dumping the shaders failed: ${errors}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" files "${listing}")
set(failed "")
foreach(file IN LISTS files)
  execute_process(COMMAND ${VALIDATOR} ${file} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failed "${file}")
    message("${file}:\n${output}")
  endif()
endforeach()
list(LENGTH files count)
if(failed)
  message(FATAL_ERROR "glslangValidator rejects: ${failed}")
endif()
message(STATUS "glslangValidator accepts all ${count} shaders")
