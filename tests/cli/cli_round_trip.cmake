# qorfx-host end to end: renders the test card through the plug-in at "Mix" 0, renders that PNG
# again, and expects the same file: the PNG reader and writer, the row order and the plug-in's
# pass-through together lose nothing.
# Usage: cmake -DHOST=<qorfx-host> -DPLUGIN=<library> -DWORK=<dir> [-DEMULATOR=<runner>]
#            -P cli_round_trip.cmake
# EMULATOR runs a cross-built host (Wine for the Windows build); empty for a native build.
file(MAKE_DIRECTORY "${WORK}")
set(first "${WORK}/round_trip_card.png")
set(second "${WORK}/round_trip_again.png")
file(REMOVE "${first}" "${second}")

execute_process(
  COMMAND ${EMULATOR} "${HOST}" render "${PLUGIN}" --card --size 200x120 --mix 0 --out "${first}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rendering the card failed (${result})")
endif()
execute_process(
  COMMAND ${EMULATOR} "${HOST}" render "${PLUGIN}" --in "${first}" --param Mix=0 --out "${second}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rendering the PNG failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the pass-through changed the picture: ${first} vs ${second}")
endif()
