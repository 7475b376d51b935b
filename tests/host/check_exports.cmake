# Checks that a plug-in library exports exactly plugMain and SetLogCallback (hosts resolve only
# these; anything else visible could bind to another plug-in's copy of the same framework).
# Usage: cmake -DLIBRARY=<path> -DNM=<nm> -P check_exports.cmake
if(NOT LIBRARY OR NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no library to check: '${LIBRARY}'")
endif()
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; version definitions (type A) are not symbols.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "expected exactly plugMain and SetLogCallback, found: ${exported}")
endif()
message(STATUS "exports: ${exported}")
