/*
 * Replaces the global operator new and delete family and C's malloc, calloc, realloc and free so
 * that allocations made on a thread between start and stop are counted by the module that asked
 * for them. setup walks the loaded modules once with dl_iterate_phdr and fills a fixed table with
 * each loadable segment's address range, tagged plug-in, executable, runtime or unknown. Each
 * allocation entry point passes its return address to note, which turns it into a module through
 * ownerOf, walking the stack past runtime frames, and bumps this thread's Counts. The table is
 * only read after setup, so setup must finish before any counting starts.
 */
#include "allocation_counter.h"

#include <execinfo.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

extern "C" {
// glibc's own allocator entry points under the public names; the replacements below call these so
// they never call themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace alloc_count {
namespace {

// ownerOf never returns Runtime, so in note the default case counts only Executable as host.
enum class Module { Unknown, Plugin, Executable, Runtime };

// One loadable segment as a half-open range [begin, end) and the module it was tagged with.
struct Range {
    const char* begin = nullptr;
    const char* end = nullptr;
    Module module = Module::Unknown;
};

// A static array, so filling it during setup allocates nothing through the replaced allocator;
// once it is full, further segments are dropped and setup returns false.
constexpr int kMaxRanges = 1024; // loadable segments of all modules
Range gRanges[kMaxRanges];
int gRangeCount = 0;

// Plain thread-locals of the executable: reading them allocates nothing.
thread_local bool tCounting = false;
thread_local bool tInside = false; // the stack walk's own allocations are not counted
// This thread's tally, zeroed by start.
thread_local Counts tCounts;

// A linear scan where the first range containing the address wins; an address outside every
// recorded segment is Unknown, which note counts as other.
Module moduleOf(const void* address) {
    const char* a = static_cast<const char*>(address);
    for (int i = 0; i < gRangeCount; ++i) {
        if (a >= gRanges[i].begin && a < gRanges[i].end) {
            return gRanges[i].module;
        }
    }
    return Module::Unknown;
}

// The C and C++ runtime allocate on behalf of their caller.
bool isRuntime(const char* path) {
    // Compares only the file name, by prefix, so "/usr/lib/libstdc++.so.6" gives "libstdc++.so.6",
    // which matches "libstdc++.so" whatever its version suffix.
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* prefix : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux"}) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

// Passed through dl_iterate_phdr's data pointer; the flags accumulate over all modules.
struct SetupSearch {
    const char* plugin;
    bool foundPlugin = false;
    bool overflow = false;
};

// Called once per loaded module and always returns 0, so the iteration visits every module. The
// segments are tagged only after the loop because whether the module holds the plug-in address is
// known only once all its segments are seen; plug-in wins over executable and runtime.
int addModule(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<SetupSearch*>(data);
    const bool executable = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    const bool runtime = !executable && isRuntime(info->dlpi_name);
    const int first = gRangeCount;
    bool plugin = false;
    for (int i = 0; i < info->dlpi_phnum && gRangeCount < kMaxRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        Range& r = gRanges[gRangeCount++];
        // dlpi_addr is the module's load bias, so adding p_vaddr gives the segment's address in
        // this process; p_memsz also covers zero-filled memory beyond the file's bytes.
        r.begin = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        r.end = r.begin + segment.p_memsz;
        plugin = plugin || (search->plugin >= r.begin && search->plugin < r.end);
    }
    // The main program comes first in the list and has no name.
    const Module module = plugin       ? Module::Plugin
                          : executable ? Module::Executable
                          : runtime    ? Module::Runtime
                                       : Module::Unknown;
    // A table that is exactly full also counts as overflow, since a later segment may have found
    // no slot.
    search->overflow = search->overflow || gRangeCount == kMaxRanges;
    for (int i = first; i < gRangeCount; ++i) {
        gRanges[i].module = module;
    }
    search->foundPlugin = search->foundPlugin || plugin;
    return 0;
}

// The module that asked for an allocation: the caller of the allocation function, or, when that
// is the runtime (std::string, strdup, ...), the first caller further out that is not.
Module ownerOf(const void* caller) {
    // A caller outside the runtime is the owner at once, with no stack walk.
    const Module direct = moduleOf(caller);
    if (direct != Module::Runtime) {
        return direct;
    }
    // backtrace lists return addresses innermost first; frames before the caller belong to this
    // file's own wrappers, which would be blamed as the executable, so the walk starts at the
    // caller. If the caller is not found, i reaches depth and the fallback below applies.
    void* frames[48];
    const int depth = backtrace(frames, 48);
    int i = 0;
    while (i < depth && frames[i] != caller) {
        ++i;
    }
    for (; i < depth; ++i) {
        const Module m = moduleOf(frames[i]);
        if (m != Module::Runtime) {
            return m;
        }
    }
    return Module::Executable; // a walk that finds nobody blames ourselves
}

// Counts only between start and stop on this thread; tInside also stops the recursion when
// backtrace itself allocates through the replaced malloc.
void note(const void* caller) {
    if (!tCounting || tInside) {
        return;
    }
    tInside = true;
    switch (ownerOf(caller)) {
    case Module::Plugin:
        ++tCounts.plugin;
        break;
    case Module::Unknown:
        ++tCounts.other;
        break;
    default:
        ++tCounts.host;
        break;
    }
    tInside = false;
}

// A zero-byte request is passed on as one byte so operator new still returns a distinct non-null
// pointer, and a null result becomes bad_alloc as a throwing operator new must.
void* allocate(size_t size, const void* caller) {
    note(caller);
    void* p = __libc_malloc(size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* allocateAligned(size_t size, std::align_val_t alignment, const void* caller) {
    note(caller);
    // Same rules as allocate, with the requested alignment passed to memalign; every delete below
    // frees through __libc_free.
    void* p = __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

// Resets the table first, so calling it again rebuilds it. It returns true only when the plug-in
// address fell inside a recorded segment and no segment was dropped.
bool setup(const void* addressInPlugin) {
    gRangeCount = 0;
    SetupSearch search{static_cast<const char*>(addressInPlugin)};
    dl_iterate_phdr(addModule, &search);
    // The first stack walk loads the unwinder, which allocates: do it now, uncounted.
    void* frames[4];
    backtrace(frames, 4);
    return search.foundPlugin && !search.overflow;
}

// Zeroes before switching on, so nothing from an earlier window carries over.
void start() {
    tCounts = Counts{};
    tCounting = true;
}

// Switches counting off before returning a copy of the tally, so later allocations on this thread
// leave it alone.
Counts stop() {
    tCounting = false;
    return tCounts;
}

} // namespace alloc_count

using alloc_count::allocate;
using alloc_count::allocateAligned;

// The replaceable allocation functions; each passes on its caller, where the stack walk starts.
void* operator new(size_t size) {
    // The return address is the instruction after the call to operator new, inside the code that
    // asked.
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](size_t size) {
    return allocate(size, __builtin_return_address(0));
}
// allocate throws bad_alloc on failure; the nothrow forms turn that into nullptr.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, __builtin_return_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment, __builtin_return_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment, __builtin_return_address(0));
}
// Size and alignment are ignored: both allocate and allocateAligned get their memory from glibc,
// so __libc_free releases either.
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    __libc_free(p);
}

// The C allocator, for code that allocates without operator new (strdup, the driver, ...).
extern "C" {
// Unlike operator new, size is passed on unchanged and a null result is returned as is; the call
// is still counted through note.
void* malloc(size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
// Every realloc call counts as one allocation, whatever the pointer or size.
void* realloc(void* pointer, size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
// Frees are never counted; only requests for memory are.
void free(void* pointer) {
    __libc_free(pointer);
}
}
