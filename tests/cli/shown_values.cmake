# --shown takes values as the plug-in displays them: each row renders the card once with --shown
# and once with the value a host stores for it, and expects the same picture, and render's line
# saying what it sent and what the plug-in shows. No pre-roll: Posterize's grain follows its own
# clock, which a pre-roll would move on by however long each run happened to take.
# Usage: cmake -DHOST=<qorfx-host> -DPLUGIN=<library> -DWORK=<dir> [-DEMULATOR=<runner>]
#            -P shown_values.cmake
set(dir "${WORK}/shown_values")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
set(failures "")

# shown value | stored value | line render prints
set(rows
  "Levels=3|Levels=0.333|Levels = 0.333 \\(shows 3\\)"
  "Smooth=30%|Smooth=0.3|Smooth = 0.3 \\(shows 30 %\\)"
  "Misregister=4.8px|Misregister=0.4|Misregister = 0.4 \\(shows 4.8 px\\)"
  "Misregister=4.8 PX|Misregister=0.4|Misregister = 0.4 \\(shows 4.8 px\\)"
  "Balance=-12|Balance=0.38|Balance = 0.38 \\(shows -12\\)"
  "Inks=Neon|Inks=5|Inks = 5 \\(shows Neon\\)")
set(n 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 shown)
  list(GET fields 1 stored)
  list(GET fields 2 line)
  math(EXPR n "${n} + 1")
  execute_process(COMMAND ${EMULATOR} "${HOST}" render "${PLUGIN}" --card --size 96x54 --preroll 0
    --shown "${shown}" --out "${dir}/${n}_shown.png" RESULT_VARIABLE r1 OUTPUT_VARIABLE out1
    ERROR_VARIABLE err1)
  execute_process(COMMAND ${EMULATOR} "${HOST}" render "${PLUGIN}" --card --size 96x54 --preroll 0
    --param "${stored}" --out "${dir}/${n}_stored.png" RESULT_VARIABLE r2)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dir}/${n}_shown.png"
    "${dir}/${n}_stored.png" RESULT_VARIABLE same)
  if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0)
    string(APPEND failures "\n  --shown ${shown}: exit ${r1} / ${r2}: ${err1}")
  elseif(NOT same EQUAL 0)
    string(APPEND failures "\n  --shown ${shown} renders differently from --param ${stored}")
  elseif(NOT out1 MATCHES "(^|\n)${line}\n")
    string(APPEND failures "\n  --shown ${shown}: no line '${line}' in: ${out1}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "--shown cases failed:${failures}")
endif()
