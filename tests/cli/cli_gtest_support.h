// What the cli GoogleTest programs share: the qorfx-host binary, the plug-in and the work folder
// they were started with (their main is in cli_gtest_support.cpp), and running shell commands.
// Usage of such a program: NAME QORFX_HOST PLUGIN WORK_DIR
#pragma once

#include "host/image.h"

#include <string>

namespace clitest {

extern std::string gHost;
extern std::string gPlugin;
extern std::string gWork;

// The text as one single-quoted shell word (the test's own paths carry no quote).
std::string shellWord(const std::string& text);
// What the shell command wrote to its standard output.
std::string commandOutput(const std::string& command);
// The whole file, or an empty text when it cannot be read.
std::string fileText(const std::string& path);
// The picture file (bottom row first); a failed test and an empty picture when it cannot be read.
host::Image readPicture(const std::string& path);

} // namespace clitest
