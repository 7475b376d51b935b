# Warnings for our own targets; third-party code (GLEW source, stb) is compiled without them.
add_library(qorfx_warnings INTERFACE)
target_compile_options(qorfx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2)
# Off for a plain configure, so a newer compiler's new warning cannot stop a user's build; the
# presets (and so CI) turn it on.
option(QORFX_WERROR "Treat warnings in our code as errors" OFF)
if(QORFX_WERROR)
  target_compile_options(qorfx_warnings INTERFACE -Werror)
endif()
