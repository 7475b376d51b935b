# The pre-roll hands the effect extra frames before the first output frame. Posterize with no
# grain keeps no state between frames, so each command's output is byte-identical with the
# default pre-roll and without one (--preroll 0); its grain clock moves on meanwhile, which "Grain"
# 0 must not show. Clips run on Linux only (video drives ffmpeg).
# Usage: cmake -DHOST=<qorfx-host> -DPLUGIN=<Posterize> -DWORK=<dir> [-DEMULATOR=<runner>]
#              [-DWINDOWS=1] -P preroll_identity.cmake
set(dir "${WORK}/preroll_identity")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")

set(still --param Grain=0 --param Inks=Neon)
# One list per case: the command and its arguments, @OUT@ standing for the output folder.
set(cases render render_frames sheet)
set(render render ${PLUGIN} --card --size 320x180 ${still} --out @OUT@/print.png)
set(render_frames render ${PLUGIN} --card --size 320x180 ${still} --frames 3 --out @OUT@/print.png)
set(sheet sheet ${PLUGIN} --card --tile 160x90 ${still} --vary Levels --out @OUT@/sheet.png)
if(NOT WINDOWS)
  execute_process(COMMAND ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=10:duration=1
                          "${dir}/clip_%05d.png" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "ffmpeg could not make the test sequence")
  endif()
  list(APPEND cases video)
  set(video video ${PLUGIN} --in ${dir}/clip_%05d.png --fast --quiet ${still} --out @OUT@/f_%05d.png)
endif()

set(failures "")
foreach(name IN LISTS cases)
  set(args ${${name}})
  foreach(preroll IN ITEMS default 0)
    set(out "${dir}/${name}_${preroll}")
    file(MAKE_DIRECTORY "${out}")
    set(run_args ${args})
    list(TRANSFORM run_args REPLACE "@OUT@" "${out}")
    if(NOT preroll STREQUAL "default")
      list(APPEND run_args --preroll ${preroll})
    endif()
    execute_process(COMMAND ${EMULATOR} "${HOST}" ${run_args}
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE stderr)
    if(NOT result EQUAL 0)
      string(APPEND failures "\n  ${name} (pre-roll ${preroll}): exit ${result}: ${stderr}")
    endif()
  endforeach()
  file(GLOB written RELATIVE "${dir}/${name}_0" "${dir}/${name}_0/*")
  if(NOT written)
    string(APPEND failures "\n  ${name}: nothing written")
  endif()
  foreach(file IN LISTS written)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                            "${dir}/${name}_default/${file}" "${dir}/${name}_0/${file}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      string(APPEND failures "\n  ${name}: ${file} differs with the pre-roll")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "outputs with and without the pre-roll:${failures}")
endif()
