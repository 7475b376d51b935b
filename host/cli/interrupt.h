// Ctrl-C and termination requests: instead of dying mid-write, the process notes the signal and
// the running command stops at its next frame, removes its partial output and says why.
#pragma once

namespace host::cli {

void installInterruptHandlers(); // SIGINT and SIGTERM (SIGINT only on Windows)
bool interrupted();
const char* interruptReason(); // "interrupted (Ctrl-C)" or "terminated"; valid once interrupted

} // namespace host::cli
