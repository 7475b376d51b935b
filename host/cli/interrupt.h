// Ctrl-C and termination requests: instead of dying mid-write, the process notes the signal and
// the running command stops at its next frame, removes its partial output and says why.
#pragma once

namespace host::cli {

// Main thread, once, before a command starts: SIGINT and SIGTERM (SIGINT only on Windows).
void installInterruptHandlers();
// Any thread: reads the one atomic flag the signal handler sets.
bool interrupted();
// Any thread: "interrupted (Ctrl-C)" or "terminated"; valid once interrupted.
const char* interruptReason();

} // namespace host::cli
