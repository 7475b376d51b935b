// Counts heap allocations made on the calling thread while counting is on, by who asked for
// them. The test executable replaces the global operator new family and malloc, calloc and
// realloc; on Linux a dlopen'ed plug-in binds to these definitions too.
//
// An allocation belongs to the first caller on its stack that is not the C or C++ runtime: the
// plug-in, this executable (the host), or another library, which during a frame is the GL
// implementation (llvmpipe allocates for every draw on the calling thread; that is not ours).
#pragma once

#include <cstdint>

namespace alloc_count {

struct Counts {
    int64_t plugin = 0; // made by the plug-in, directly or through the runtime
    int64_t host = 0;   // made by this executable
    int64_t other = 0;  // made by other libraries: the GL implementation
};

// Finds the modules by their addresses; call once before counting, with no lock held.
bool setup(const void* addressInPlugin);

void start(); // counts from now on, on this thread only
Counts stop();

} // namespace alloc_count
