// The test process's one plug-in fixture: a GL context current on the main thread and one loaded,
// initialised plug-in, shared by every test in the process, made before the first test and
// released after the last. The plug-in path comes from the command line (the first argument that
// is not a GoogleTest flag), so the same tests run against the Linux .so and, under Wine, the
// Windows DLL. Linking the library brings main() along, unless the test defines its own.
#pragma once

#include "host/ffgl_host.h"

#include <string>

namespace hosttest {

// What the environment makes on the main thread besides the plug-in. Tests whose threads make
// GL contexts of their own and load the plug-in there take None.
enum class MainThreadContext { Make, None };

// Reads the plug-in path from the command line, sets the environment up and runs every test.
// The library's main() calls it with Make; a test that needs None defines main() and calls it.
int runTests(int argc, char** argv, MainThreadContext mainThreadContext);

const std::string& pluginPath();
host::GLContext& context();    // current on the main thread (with MainThreadContext::Make)
host::PluginLibrary& plugin(); // loaded and initialised (code 34)

// The plug-in's name from its info record (up to 16 characters; empty without a record).
std::string pluginName();

// Takes the host log's lines and fails the calling test for any that reports a failure (the log
// channel's failure texts: "... failed", "fbo incomplete ...", "cannot ...", "... skipped") or
// that reached the host on a thread other than the calling one. Lines a plug-in logs by design,
// such as the subject probe's numbers, pass.
void expectNoFailureLogged();

// Host index of a parameter by name; fails the calling test when absent.
FFUInt32 parameterIndex(const char* name);

} // namespace hosttest
