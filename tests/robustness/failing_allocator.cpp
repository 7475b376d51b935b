/*
 * Replaces the global operator new and delete so that, on a thread armed with arm(), the Nth
 * allocation attributed to the executable throws std::bad_alloc, and blocks attributed to it are
 * tracked until freed. On first arm, the PT_LOAD segments of the loaded modules are recorded as
 * address ranges, up to 128. allocate() classifies each caller by these ranges, walking the stack
 * past C and C++ runtime frames when the direct caller lies in the runtime. release() drops a
 * tracked block, and disarm() stops counting and returns the tally.
 */
#include "tests/robustness/failing_allocator.h"

#include <execinfo.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace failing_alloc {

namespace {

enum class Module { Other, Executable, Runtime };

struct Range {
    const char* begin = nullptr;
    const char* end = nullptr;
    Module module = Module::Other;
};

constexpr int kMaxRanges = 128;
// Filled only on the first arm, so modules loaded afterwards fall outside every range and count as
// Other.
Range gRanges[kMaxRanges];
int gRangeCount = 0;

// Plain thread-locals: reading them allocates nothing.
thread_local bool tArmed = false;
thread_local bool tInside = false; // the stack walk must not look at itself
thread_local int64_t tFailAt = 0;
thread_local Result tResult;

// Blocks our code allocated while armed and has not freed yet.
constexpr int kMaxBlocks = 16384;
// Blocks past this capacity are still handed out but neither tracked nor added to live.
thread_local void* tBlocks[kMaxBlocks];
thread_local int tBlockCount = 0;

bool isRuntime(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    for (const char* prefix : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux",
                               "libasan.so", "libubsan.so", "libtsan.so"}) {
        // Prefix match on the file name alone, so "libc.so.6" matches "libc.so".
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
            return true;
        }
    }
    return false;
}

int addModule(dl_phdr_info* info, size_t, void*) {
    // The main executable is reported with a null or empty name.
    const bool executable = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    const Module module = executable
                              ? Module::Executable
                              : (isRuntime(info->dlpi_name) ? Module::Runtime : Module::Other);
    // Segments beyond kMaxRanges are dropped without notice.
    for (int i = 0; i < info->dlpi_phnum && gRangeCount < kMaxRanges; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            Range& r = gRanges[gRangeCount++];
            // dlpi_addr is the load bias, so adding p_vaddr gives the segment's address in this
            // process.
            r.begin = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
            r.end = r.begin + segment.p_memsz;
            r.module = module;
        }
    }
    return 0;
}

Module moduleOf(const void* address) {
    const char* a = static_cast<const char*>(address);
    for (int i = 0; i < gRangeCount; ++i) {
        // Ranges are half-open and the first match wins.
        if (a >= gRanges[i].begin && a < gRanges[i].end) {
            return gRanges[i].module;
        }
    }
    return Module::Other;
}

// Whether the allocation whose operator new returns to `caller` was asked for by our code: the
// first frame from the caller on that is not in the C or C++ runtime lies in the executable.
bool madeByUs(void* caller) {
    // When the direct caller lies outside the runtime, it decides without a stack walk.
    const Module direct = moduleOf(caller);
    if (direct != Module::Runtime) {
        return direct == Module::Executable;
    }
    void* frames[32];
    const int count = backtrace(frames, 32);
    int i = 0;
    // Frames of the allocator itself are skipped up to the caller's return address; if it never
    // appears, i reaches count and the allocation is treated as not ours.
    while (i < count && frames[i] != caller) {
        ++i;
    }
    for (; i < count; ++i) {
        const Module module = moduleOf(frames[i]);
        if (module != Module::Runtime) {
            return module == Module::Executable;
        }
    }
    return false;
}

void forget(void* block) {
    for (int i = 0; i < tBlockCount; ++i) {
        if (tBlocks[i] == block) {
            // Swap-remove with the last entry; unknown blocks are ignored.
            tBlocks[i] = tBlocks[--tBlockCount];
            --tResult.live;
            return;
        }
    }
}

} // namespace

void* allocate(std::size_t size, void* caller) {
    bool ours = false;
    // tInside stops a backtrace that allocates from re-entering the classification.
    if (tArmed && !tInside) {
        tInside = true;
        ours = madeByUs(caller);
        tInside = false;
    }
    if (ours) {
        ++tResult.allocations;
        // With failAt 3 the third counted allocation throws and sets failed; the count keeps
        // rising afterwards, so no later one fails, and failAt 0 is never reached because counting
        // starts at 1.
        if (tResult.allocations == tFailAt) {
            tResult.failed = true;
            throw std::bad_alloc();
        }
    }
    // Size 0 is raised to 1 so a non-null, distinct block comes back.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (ours && tBlockCount < kMaxBlocks) {
        tBlocks[tBlockCount++] = block;
        ++tResult.live;
    }
    return block;
}

void release(void* block) noexcept {
    // Any block freed while armed is looked up, ours or not; blocks freed after disarm are not
    // subtracted from live.
    if (block != nullptr && tArmed) {
        forget(block);
    }
    std::free(block);
}

void arm(int64_t failAt) {
    if (gRangeCount == 0) {
        dl_iterate_phdr(addModule, nullptr);
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder now, not inside an allocation
    }
    // tBlocks is not cleared, only its count, which makes the old entries unreachable.
    tResult = Result{};
    tBlockCount = 0;
    tFailAt = failAt;
    tArmed = true;
}

Result disarm() {
    tArmed = false;
    return tResult;
}

} // namespace failing_alloc

// noinline: the return address must be the caller of operator new itself.
#define QORFX_CALLER __builtin_return_address(0)

__attribute__((noinline)) void* operator new(std::size_t size) {
    return failing_alloc::allocate(size, QORFX_CALLER);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return failing_alloc::allocate(size, QORFX_CALLER);
}
// Both the injected failure and a real malloc failure become nullptr here.
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failing_alloc::allocate(size, QORFX_CALLER);
    } catch (...) {
        return nullptr;
    }
}
__attribute__((noinline)) void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return failing_alloc::allocate(size, QORFX_CALLER);
    } catch (...) {
        return nullptr;
    }
}
// Every delete form funnels into release, which pairs with the malloc in allocate.
void operator delete(void* block) noexcept {
    failing_alloc::release(block);
}
void operator delete[](void* block) noexcept {
    failing_alloc::release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    failing_alloc::release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    failing_alloc::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    failing_alloc::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    failing_alloc::release(block);
}
