# Warnings for our own targets; third-party code (GLEW source, stb) is compiled without them.
add_library(qorfx_warnings INTERFACE)
target_compile_options(qorfx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2)
option(QORFX_WERROR "Treat warnings in our code as errors" ON)
if(QORFX_WERROR)
  target_compile_options(qorfx_warnings INTERFACE -Werror)
endif()
