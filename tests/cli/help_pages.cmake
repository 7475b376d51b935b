# Asking for help is no error: every spelling prints the right page to stdout and exits 0 (help
# for a command that does not exist is a usage error).
# Usage: cmake -DHOST=<qorfx-host> -DWORK=<dir> [-DEMULATOR=<runner>] -P help_pages.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run_host.cmake)

set(overview "usage:.*qorfx-host info .*qorfx-host video .*Exit codes:")
expect_run(help_long 0 stdout "${overview}" ARGS --help)
expect_run(help_short 0 stdout "${overview}" ARGS -h)
expect_run(help_word 0 stdout "${overview}" ARGS help)
expect_run(help_word_with_command 0 stdout "^usage: qorfx-host sheet .*--vary NAME" ARGS help sheet)
foreach(command info render video sheet bench)
  expect_run(help_of_${command} 0 stdout "^usage: qorfx-host ${command} PLUGIN" ARGS ${command} --help)
endforeach()
# Help wins over whatever else is on the line, even a plug-in that does not exist.
expect_run(help_after_arguments 0 stdout "^usage: qorfx-host render" ARGS render missing.so --card -h)
expect_run(version 0 stdout "^qorfx-host [0-9]+\\.[0-9]+\n$" ARGS --version)
expect_run(help_of_unknown_command 2 stderr "no help for 'paint'; the commands are info, render" ARGS help paint)

finish_cases()
