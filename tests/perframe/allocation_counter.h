// Counts heap allocations made on the calling thread while counting is on. The test executable
// replaces the global operator new family and malloc, calloc and realloc; on Linux a dlopen'ed
// plug-in binds to these definitions too, so its allocations are counted as well.
#pragma once

#include <cstdint>

namespace alloc_count {

struct Counts {
    int64_t total = 0;      // every allocation on this thread
    int64_t fromModule = 0; // allocation functions called directly from the watched module
};

// Allocations whose caller lies in [begin, end) are also counted in fromModule.
void watchModule(const void* begin, const void* end);

void start(); // counts from now on, on this thread only
Counts stop();

} // namespace alloc_count
