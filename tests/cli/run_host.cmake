# Runs qorfx-host for a table of cases and checks each one's exit code, its message and that it
# left its output folder empty. Included by the case tables; collects every mismatch and fails
# once at the end with all of them (call finish_cases()).
#
# expect_run(NAME EXIT STREAM REGEX [ENV VAR=value...] ARGS arg...)
#   STREAM is stdout or stderr, the stream REGEX must match. In ARGS, @OUT@ stands for the case's
#   own empty output folder. For a non-zero EXIT the message must be one line (the plug-in's own
#   "plugin:" lines aside) and the output folder must still be empty afterwards, not even a
#   temporary file left.
# Variables: HOST, EMULATOR (runner of a cross-built host, empty natively), WORK.
set(case_failures "")

function(expect_run name exit_code stream regex)
  cmake_parse_arguments(PARSE_ARGV 4 run "" "" "ENV;ARGS")
  set(out "${WORK}/${name}")
  file(REMOVE_RECURSE "${out}")
  file(MAKE_DIRECTORY "${out}")
  list(TRANSFORM run_ARGS REPLACE "@OUT@" "${out}")
  set(prefix "")
  if(run_ENV)
    set(prefix ${CMAKE_COMMAND} -E env ${run_ENV})
  endif()
  execute_process(COMMAND ${prefix} ${EMULATOR} "${HOST}" ${run_ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(problems "")
  if(NOT "${result}" STREQUAL "${exit_code}")
    string(APPEND problems " exit ${result}, expected ${exit_code};")
  endif()
  if(NOT "${${stream}}" MATCHES "${regex}")
    string(APPEND problems " ${stream} does not match '${regex}';")
  endif()
  if(NOT exit_code EQUAL 0)
    string(REGEX REPLACE "(^|\n)plugin: [^\n]*" "" own "${stderr}")
    string(STRIP "${own}" own)
    if(own MATCHES "\n")
      string(APPEND problems " the message is more than one line;")
    endif()
    file(GLOB left LIST_DIRECTORIES true "${out}/*" "${out}/.*")
    if(left)
      string(APPEND problems " left behind: ${left};")
    endif()
  endif()
  if(problems)
    string(REPLACE ";" "," problems "${problems}")
    set(case_failures "${case_failures}\n  ${name}:${problems}\n    stdout: ${stdout}\n    stderr: ${stderr}" PARENT_SCOPE)
  endif()
endfunction()

function(finish_cases)
  if(case_failures)
    message(FATAL_ERROR "qorfx-host cases failed:${case_failures}")
  endif()
endfunction()
