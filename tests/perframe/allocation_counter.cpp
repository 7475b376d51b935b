#include "allocation_counter.h"

#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace alloc_count {
namespace {

// Plain thread-locals of the executable: reading them allocates nothing.
thread_local bool tCounting = false;
thread_local Counts tCounts;
const char* gModuleBegin = nullptr;
const char* gModuleEnd = nullptr;

void note(const void* caller) {
    if (!tCounting) {
        return;
    }
    ++tCounts.total;
    const char* c = static_cast<const char*>(caller);
    if (c >= gModuleBegin && c < gModuleEnd) {
        ++tCounts.fromModule;
    }
}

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
    void* p = __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

void watchModule(const void* begin, const void* end) {
    gModuleBegin = static_cast<const char*>(begin);
    gModuleEnd = static_cast<const char*>(end);
}

void start() {
    tCounts = Counts{};
    tCounting = true;
}

Counts stop() {
    tCounting = false;
    return tCounts;
}

} // namespace alloc_count

using alloc_count::allocate;
using alloc_count::allocateAligned;

// The replaceable allocation functions. Each passes its caller on, so allocations made directly
// by the watched module can be told apart.
void* operator new(size_t size) {
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](size_t size) {
    return allocate(size, __builtin_return_address(0));
}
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
void* malloc(size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    alloc_count::note(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    __libc_free(pointer);
}
}
