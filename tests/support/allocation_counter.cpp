#include "tests/support/allocation_counter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

// A sanitizer brings its own malloc, which must stay in place.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QORFX_REPLACE_C_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QORFX_REPLACE_C_ALLOCATOR 0
#endif
#endif
#ifndef QORFX_REPLACE_C_ALLOCATOR
#define QORFX_REPLACE_C_ALLOCATOR 1
#endif

#if QORFX_REPLACE_C_ALLOCATOR
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}
#endif

namespace alloc_count {
namespace {

// The heap underneath: glibc's own when malloc is replaced here, else the sanitizer's malloc.
void* rawAllocate(size_t size) {
#if QORFX_REPLACE_C_ALLOCATOR
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}
void* rawAllocateAligned(size_t size, size_t alignment) {
#if QORFX_REPLACE_C_ALLOCATOR
    return __libc_memalign(alignment, size);
#else
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}
void rawFree(void* block) {
#if QORFX_REPLACE_C_ALLOCATOR
    __libc_free(block);
#else
    std::free(block);
#endif
}

enum class Module { Other, Plugin, Executable, Runtime };

struct Range {
    const char* begin = nullptr;
    const char* end = nullptr;
    Module module = Module::Other;
};

constexpr int kMaxRanges = 1024; // loadable segments of all modules
Range gRanges[kMaxRanges];
int gRangeCount = 0;

// Plain thread-locals of the executable: reading them allocates nothing.
thread_local bool tCounting = false;
thread_local bool tInside = false; // the stack walk's own allocations are not counted
thread_local int64_t tFailAt = 0;
thread_local int64_t tOurNews = 0;
thread_local Result tResult;

// Blocks of ours from operator new since start() and not freed yet.
constexpr int kMaxBlocks = 16384;
thread_local void* tBlocks[kMaxBlocks];
thread_local int tBlockCount = 0;

Module moduleOf(const void* address) {
    const char* a = static_cast<const char*>(address);
    for (int i = 0; i < gRangeCount; ++i) {
        if (a >= gRanges[i].begin && a < gRanges[i].end) {
            return gRanges[i].module;
        }
    }
    return Module::Other;
}

// The C and C++ runtime (and a sanitizer's interceptors) allocate on behalf of their caller.
bool isRuntime(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* prefix : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux",
                               "libasan.so", "libubsan.so", "libtsan.so"}) {
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

struct ModuleSearch {
    const char* plugin;
    bool foundPlugin = false;
    bool overflow = false;
};

int addModule(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    // The main program comes first in the list and has no name.
    const bool executable = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    const bool runtime = !executable && isRuntime(info->dlpi_name);
    const int first = gRangeCount;
    bool plugin = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        if (gRangeCount == kMaxRanges) {
            search->overflow = true;
            break;
        }
        Range& r = gRanges[gRangeCount++];
        r.begin = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        r.end = r.begin + segment.p_memsz;
        plugin = plugin || (search->plugin >= r.begin && search->plugin < r.end);
    }
    const Module module = plugin       ? Module::Plugin
                          : executable ? Module::Executable
                          : runtime    ? Module::Runtime
                                       : Module::Other;
    for (int i = first; i < gRangeCount; ++i) {
        gRanges[i].module = module;
    }
    search->foundPlugin = search->foundPlugin || plugin;
    return 0;
}

// The module that asked for an allocation: the caller of the allocation function, or, when that
// is the runtime (std::string, strdup, ...), the first caller further out that is not.
Module ownerOf(const void* caller) {
    const Module direct = moduleOf(caller);
    if (direct != Module::Runtime) {
        return direct;
    }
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

// Counts one allocation on this thread; true when it is ours (the plug-in's or the host's).
bool note(const void* caller) {
    if (!tCounting || tInside) {
        return false;
    }
    tInside = true;
    bool ours = true;
    switch (ownerOf(caller)) {
    case Module::Plugin:
        ++tResult.counts.plugin;
        break;
    case Module::Other:
        ++tResult.counts.other;
        ours = false;
        break;
    default:
        ++tResult.counts.host;
        break;
    }
    tInside = false;
    return ours;
}

void remember(void* block) {
    if (tBlockCount < kMaxBlocks) {
        tBlocks[tBlockCount++] = block;
        ++tResult.live;
    }
}

void forget(void* block) {
    for (int i = 0; i < tBlockCount; ++i) {
        if (tBlocks[i] == block) {
            tBlocks[i] = tBlocks[--tBlockCount];
            --tResult.live;
            return;
        }
    }
}

// Every operator new comes here with its caller, where the stack walk starts.
void* allocate(size_t size, size_t alignment, const void* caller) {
    const bool ours = note(caller);
    if (ours && ++tOurNews == tFailAt) {
        tResult.failed = true;
        throw std::bad_alloc();
    }
    size = size != 0 ? size : 1;
    void* block = alignment > alignof(std::max_align_t) ? rawAllocateAligned(size, alignment)
                                                        : rawAllocate(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (ours) {
        remember(block);
    }
    return block;
}

void* allocateNoThrow(size_t size, size_t alignment, const void* caller) noexcept {
    try {
        return allocate(size, alignment, caller);
    } catch (...) {
        return nullptr;
    }
}

void release(void* block) noexcept {
    if (block != nullptr && tCounting) {
        forget(block);
    }
    rawFree(block);
}

} // namespace

bool mapModules(const void* addressInPlugin) {
    gRangeCount = 0;
    ModuleSearch search{static_cast<const char*>(addressInPlugin)};
    dl_iterate_phdr(addModule, &search);
    // The first stack walk loads the unwinder, which allocates: do it now, uncounted.
    void* frames[4];
    backtrace(frames, 4);
    return (addressInPlugin == nullptr || search.foundPlugin) && !search.overflow;
}

bool mapPluginModule(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    const void* plugMain = dlsym(handle, "plugMain");
    dlclose(handle);
    return plugMain != nullptr && mapModules(plugMain);
}

void start(int64_t failAt) {
    if (gRangeCount == 0) {
        mapModules(nullptr);
    }
    tResult = Result{};
    tBlockCount = 0;
    tOurNews = 0;
    tFailAt = failAt;
    tCounting = true;
}

Result stop() {
    tCounting = false;
    return tResult;
}

} // namespace alloc_count

using alloc_count::allocate;
using alloc_count::allocateNoThrow;
using alloc_count::release;

// The replaceable allocation functions. noinline: the return address must be the caller of
// operator new itself.
#define QORFX_CALLER __builtin_return_address(0)
#define QORFX_ALIGN(a) static_cast<size_t>(a)

__attribute__((noinline)) void* operator new(size_t size) {
    return allocate(size, 0, QORFX_CALLER);
}
__attribute__((noinline)) void* operator new[](size_t size) {
    return allocate(size, 0, QORFX_CALLER);
}
__attribute__((noinline)) void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, 0, QORFX_CALLER);
}
__attribute__((noinline)) void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, 0, QORFX_CALLER);
}
__attribute__((noinline)) void* operator new(size_t size, std::align_val_t alignment) {
    return allocate(size, QORFX_ALIGN(alignment), QORFX_CALLER);
}
__attribute__((noinline)) void* operator new[](size_t size, std::align_val_t alignment) {
    return allocate(size, QORFX_ALIGN(alignment), QORFX_CALLER);
}
__attribute__((noinline)) void* operator new(size_t size, std::align_val_t alignment,
                                             const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, QORFX_ALIGN(alignment), QORFX_CALLER);
}
__attribute__((noinline)) void* operator new[](size_t size, std::align_val_t alignment,
                                               const std::nothrow_t&) noexcept {
    return allocateNoThrow(size, QORFX_ALIGN(alignment), QORFX_CALLER);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

#if QORFX_REPLACE_C_ALLOCATOR
// The C allocator, for code that allocates without operator new (strdup, the driver, ...):
// counted, never failed.
extern "C" {
__attribute__((noinline)) void* malloc(size_t size) {
    alloc_count::note(QORFX_CALLER);
    return __libc_malloc(size);
}
__attribute__((noinline)) void* calloc(size_t count, size_t size) {
    alloc_count::note(QORFX_CALLER);
    return __libc_calloc(count, size);
}
__attribute__((noinline)) void* realloc(void* pointer, size_t size) {
    alloc_count::note(QORFX_CALLER);
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    __libc_free(pointer);
}
}
#endif
