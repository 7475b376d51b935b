/*
 * Adds the user and system CPU time of the whole process, from GetProcessTimes on Windows and
 * CLOCK_PROCESS_CPUTIME_ID elsewhere, in milliseconds.
 */
#include "host/cli/process_cpu_time.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace host::cli {

double processCpuMilliseconds() {
#ifdef _WIN32
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0.0;
    }
    // FILETIME counts 100 ns steps.
    const auto steps = [](const FILETIME& time) {
        const unsigned long long high = time.dwHighDateTime;
        return double(high << 32 | time.dwLowDateTime);
    };
    // 10,000 steps of 100 ns make one millisecond; a failed query gives 0.
    return (steps(kernel) + steps(user)) / 1e4;
#else
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
#endif
}

} // namespace host::cli
