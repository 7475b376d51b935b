// One GL context and one loaded plug-in per test process, shared by every test in it. The
// plug-in path comes from the command line (the first argument that is not a GoogleTest flag),
// so the same tests run against the Linux .so and, under Wine, the Windows DLL.
#pragma once

#include "host/ffgl_host.h"

#include <string>

namespace hosttest {

const std::string& pluginPath();
host::PluginLibrary& plugin(); // loaded and initialised (code 34)

// Host index of a parameter by name; fails the calling test when absent.
FFUInt32 parameterIndex(const char* name);

} // namespace hosttest
