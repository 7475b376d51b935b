// The test process's one allocation counter. Linking this library replaces the global operator
// new family (and, outside sanitizer builds, malloc, calloc, realloc and free); on Linux a
// dlopen'ed plug-in binds to these definitions too, when the executable exports its symbols.
//
// While started on a thread it counts the heap allocations made on that thread, by who asked
// for them: the first caller on the stack that is not the C or C++ runtime (or a sanitizer's)
// is the plug-in, this executable (the host, or a statically linked plug-in) or another library,
// which during a frame is the GL implementation (llvmpipe allocates for every draw on the calling
// thread; that is not ours). It can also make one operator new of ours fail, as it would when
// memory runs out, and tells which blocks of ours are still live.
//
// Sanitizer builds keep their own malloc: there only operator new is counted and failed.
#pragma once

#include <cstdint>

namespace alloc_count {

struct Counts {
    int64_t plugin = 0; // made by the plug-in module, directly or through the runtime
    int64_t host = 0;   // made by this executable
    int64_t other = 0;  // made by other libraries: the GL implementation

    int64_t ours() const { return plugin + host; }
    int64_t total() const { return plugin + host + other; }
};

struct Result {
    Counts counts;
    int64_t live = 0;    // blocks of ours allocated since start() and not freed since
    bool failed = false; // the armed operator new was reached and threw std::bad_alloc
};

// Maps the process's modules, the plug-in's by an address inside it (null: none is told apart,
// and its allocations count as `other`). Call again after loading a library; with no lock held.
bool mapModules(const void* addressInPlugin = nullptr);
// mapModules for a plug-in the host has already loaded from path (found through its plugMain).
bool mapPluginModule(const char* path);

// Counts from now on, on this thread only (the modules are mapped first if they never were).
// failAt > 0: the failAt-th operator new of ours (1 = the first) throws std::bad_alloc.
void start(int64_t failAt = 0);
Result stop();

} // namespace alloc_count
