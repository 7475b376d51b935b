# qorfx-host info lines its parameter table up: in every parameter's line the columns "default",
# "shows" and "group" start at the same place, however long a display text is ("0.0 px to 12.0 px").
# Usage: cmake -DHOST=<qorfx-host> -DPLUGIN=<library> [-DEMULATOR=<runner>] -P info_columns.cmake
execute_process(COMMAND ${EMULATOR} "${HOST}" info "${PLUGIN}" RESULT_VARIABLE result
  OUTPUT_VARIABLE text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "info failed (${result})")
endif()
string(REGEX MATCHALL "\n  [ 0-9][0-9] [^\n]*" lines "${text}")
list(LENGTH lines count)
if(count LESS 2)
  message(FATAL_ERROR "no parameter lines in:\n${text}")
endif()
foreach(word IN ITEMS " default " " shows " " group ")
  set(first "")
  foreach(line IN LISTS lines)
    string(FIND "${line}" "${word}" at)
    if(first STREQUAL "")
      set(first ${at})
    elseif(NOT at EQUAL first)
      message(FATAL_ERROR "'${word}' at ${at}, not ${first}, in:${line}\n${text}")
    endif()
  endforeach()
endforeach()
