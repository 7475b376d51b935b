# qorfx_add_plugin: one FFGL plug-in library made from an effect record.
#
#   qorfx_add_plugin(NAME <library> EFFECT_RECORD <record> HEADER <header> LIBRARIES <effect libs>
#                    ABOUT <text> [VERSION <major.minor>] [SHIPS] [README_TABLE <marker>])
#
# Every library made here goes into the build's one registry of plug-in libraries, in the order
# of the calls: SHIPS puts it into the release, README_TABLE names the marker comments of its
# parameter table in README.md ("<!-- <marker> table: begin -->", dashes read as blanks). CMake
# code reads the registry with qorfx_plugin_libraries; qorfx_write_plugin_registry writes it into
# the build folder for the scripts (see there). Every check that applies to a library takes it
# from there: the GLSL check, the export and DLL checks, the host-interface suite, the README
# tables and the release.
#
# The MODULE <library> (no "lib" prefix, in the build folder's top) holds the one registration
# source, plugin/fx_registration.cpp, compiled with a generated header that names the record, the
# header declaring it, the FFGL plug-in version and the about text, "Qor FX <release>: <text>"
# (the release is project()'s version). It exports exactly plugMain and SetLogCallback: through
# plugin/exports.map on Linux, through a .def made from plugin/templates/plugin.def.in on Windows,
# where the toolchain file links the GCC runtime and winpthread statically and qorfx_gl brings
# GLEW as a static library.
#
# On Linux (without sanitizers) a library marked SHIPS gets a second MODULE, <library>_shipped:
# the same code in shipped/<library>.so with GLEW and the C++ runtime inside, as in the DLLs: it needs only glibc, libOpenGL and libGLX from the system. The tests
# load <library>, which shares the system's libGLEW and libstdc++ with them, so their GL call
# and allocation counters see its calls.
function(qorfx_add_plugin)
  cmake_parse_arguments(PLUGIN "SHIPS" "NAME;EFFECT_RECORD;HEADER;ABOUT;VERSION;README_TABLE"
                        "LIBRARIES" ${ARGN})
  foreach(required IN ITEMS NAME EFFECT_RECORD HEADER ABOUT)
    if(NOT PLUGIN_${required})
      message(FATAL_ERROR "qorfx_add_plugin: ${required} is missing")
    endif()
  endforeach()
  if(NOT PLUGIN_VERSION)
    set(PLUGIN_VERSION 1.0)
  endif()
  string(REPLACE "." ";" version_parts "${PLUGIN_VERSION}")
  list(GET version_parts 0 PLUGIN_VERSION_MAJOR)
  list(GET version_parts 1 PLUGIN_VERSION_MINOR)
  set(name ${PLUGIN_NAME})
  get_property(registered GLOBAL PROPERTY QORFX_PLUGIN_LIBRARIES)
  if(name IN_LIST registered)
    message(FATAL_ERROR "qorfx_add_plugin: ${name} is declared twice")
  endif()
  if(PLUGIN_README_TABLE MATCHES "[ \t]")
    message(FATAL_ERROR "qorfx_add_plugin: README_TABLE ${PLUGIN_README_TABLE} holds a blank")
  endif()
  set_property(GLOBAL APPEND PROPERTY QORFX_PLUGIN_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY QORFX_PLUGIN_SHIPS_${name} ${PLUGIN_SHIPS})
  set_property(GLOBAL PROPERTY QORFX_PLUGIN_README_TABLE_${name} "${PLUGIN_README_TABLE}")
  set(generated ${PROJECT_BINARY_DIR}/generated/${name})
  # The about text goes into a C string: quotes and backslashes are escaped.
  set(PLUGIN_ABOUT "Qor FX ${PROJECT_VERSION}: ${PLUGIN_ABOUT}")
  string(REPLACE "\\" "\\\\" PLUGIN_ABOUT_C "${PLUGIN_ABOUT}")
  string(REPLACE "\"" "\\\"" PLUGIN_ABOUT_C "${PLUGIN_ABOUT_C}")
  configure_file(${PROJECT_SOURCE_DIR}/plugin/templates/registration_record.h.in
                 ${generated}/registration_record.h @ONLY)

  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/plugin/fx_registration.cpp)
  target_include_directories(${name} PRIVATE ${generated})
  target_link_libraries(${name} PRIVATE
    ${PLUGIN_LIBRARIES} qorfx_shell qorfx_ffgl qorfx_log qorfx_subject qorfx_fx qorfx_gl
    qorfx_warnings)
  # Both exports live in archives and nothing inside the library calls them: ask the linker for
  # them, or it would leave their objects out.
  target_link_options(${name} PRIVATE "LINKER:--undefined=plugMain"
    "LINKER:--undefined=SetLogCallback" "LINKER:--no-undefined")
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(WIN32)
    # The .def names the DLL's only exports.
    configure_file(${PROJECT_SOURCE_DIR}/plugin/templates/plugin.def.in ${generated}/${name}.def
                   @ONLY)
    target_sources(${name} PRIVATE ${generated}/${name}.def)
  elseif(NOT APPLE)
    # Exactly plugMain and SetLogCallback leave the library; the version script also hides the
    # standard library's template instantiations, which carry default visibility. (Not
    # --exclude-libs: both exports come from our own archives and it would hide them too.)
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
      ${PROJECT_SOURCE_DIR}/plugin/exports.map)
    if(PLUGIN_SHIPS AND NOT QORFX_SANITIZE)
      qorfx_add_shipped_plugin(${name})
    endif()
  endif()
endfunction()

# <library>_shipped (see above): the sources, libraries and link options of <library>, with
# GLEW (through the QORFX_SELF_CONTAINED property that qorfx_gl reads) and the C++ runtime linked
# in, and the glibc functions newer than 2.34 that the runtime calls (plugin/glibc_compat.h). The
# version script keeps every symbol of all three inside.
function(qorfx_add_shipped_plugin name)
  add_library(${name}_shipped MODULE)
  foreach(property IN ITEMS SOURCES INCLUDE_DIRECTORIES LINK_LIBRARIES LINK_OPTIONS LINK_DEPENDS)
    get_target_property(value ${name} ${property})
    if(value)
      set_property(TARGET ${name}_shipped PROPERTY ${property} "${value}")
    endif()
  endforeach()
  target_link_libraries(${name}_shipped PRIVATE qorfx_glibc_compat)
  target_link_options(${name}_shipped PRIVATE -static-libstdc++ -static-libgcc)
  set_target_properties(${name}_shipped PROPERTIES
    OUTPUT_NAME ${name}
    PREFIX ""
    QORFX_SELF_CONTAINED ON
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/shipped)
endfunction()

# qorfx_plugin_libraries(<out> [SHIPPED]): the registered libraries (only the shipped ones with
# SHIPPED), in the order of their qorfx_add_plugin calls.
function(qorfx_plugin_libraries out)
  get_property(libraries GLOBAL PROPERTY QORFX_PLUGIN_LIBRARIES)
  if(ARGV1 STREQUAL "SHIPPED")
    set(shipped "")
    foreach(library IN LISTS libraries)
      get_property(ships GLOBAL PROPERTY QORFX_PLUGIN_SHIPS_${library})
      if(ships)
        list(APPEND shipped ${library})
      endif()
    endforeach()
    set(libraries ${shipped})
  endif()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# qorfx_write_plugin_registry(): writes <build>/plugin-libraries.txt, the registry the scripts
# read (tools/common/shipped_libraries.sh): after comment lines, one library a line,
#   <target and file name without extension> <ships|test> <README table marker, or ->
# Called once at the end of the top-level CMakeLists.txt, after every library is declared.
function(qorfx_write_plugin_registry)
  set(lines "# The plug-in libraries of this build, written by CMake from its qorfx_add_plugin calls.\n")
  string(APPEND lines "# <library> <ships|test> <README table marker, or ->\n")
  qorfx_plugin_libraries(libraries)
  foreach(library IN LISTS libraries)
    get_property(ships GLOBAL PROPERTY QORFX_PLUGIN_SHIPS_${library})
    get_property(marker GLOBAL PROPERTY QORFX_PLUGIN_README_TABLE_${library})
    if(ships)
      set(ships ships)
    else()
      set(ships test)
    endif()
    if(NOT marker)
      set(marker -)
    endif()
    string(APPEND lines "${library} ${ships} ${marker}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/plugin-libraries.txt CONTENT "${lines}" @ONLY)
endfunction()
