// The CPU time the whole process has used so far, every thread's: on a busy machine it grows by
// the work done, where the wall clock also counts the time other programs had the CPU.
#pragma once

namespace host::cli {

// Milliseconds of user and system time since the process started. Any thread.
double processCpuMilliseconds();

} // namespace host::cli
