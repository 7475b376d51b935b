// The threads of this process as the kernel lists them (Linux, /proc/self/task): enough to find
// a thread the plug-in started, see whether it runs or sleeps, and see that it is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace subjecttest {

struct ThreadState {
    int id = 0;
    std::string name;
    char state = '?';      // R running or runnable, S sleeping, D waiting on the disk, Z/X exiting
    uint64_t cpuTicks = 0; // user and system time, in clock ticks
    bool alive() const { return state != 'Z' && state != 'X'; }
};

std::vector<ThreadState> processThreads();
// Null once the thread has gone.
std::optional<ThreadState> threadState(int id);
// The live threads in now that are not in before, leaving out the GL driver's own (llvmpipe
// starts and names its rasteriser threads itself).
std::vector<ThreadState> newThreads(const std::vector<ThreadState>& before,
                                    const std::vector<ThreadState>& now);

} // namespace subjecttest
