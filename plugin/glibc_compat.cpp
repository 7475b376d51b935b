#include "plugin/glibc_compat.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace glibccompat {

namespace {

struct Search {
    uintptr_t address;
    dl_find_object* result;
};

int visitObject(dl_phdr_info* info, size_t, void* data) {
    Search& search = *static_cast<Search*>(data);
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    bool holds = false;
    uintptr_t ehFrame = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD) {
            start = std::min(start, begin);
            end = std::max(end, begin + header.p_memsz);
            holds = holds || (search.address >= begin && search.address < begin + header.p_memsz);
        } else if (header.p_type == PT_GNU_EH_FRAME) {
            ehFrame = begin;
        }
    }
    if (!holds) {
        return 0; // on to the next object
    }
    std::memset(search.result, 0, sizeof(*search.result));
    search.result->dlfo_map_start = reinterpret_cast<void*>(start);
    search.result->dlfo_map_end = reinterpret_cast<void*>(end);
    search.result->dlfo_eh_frame = reinterpret_cast<void*>(ehFrame);
    return 1;
}

template <typename F> F glibcFunction(const char* name) {
    // Our own definitions are hidden, so the global scope finds only glibc's.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

int findObjectByProgramHeaders(void* address, dl_find_object* result) {
    Search search{reinterpret_cast<uintptr_t>(address), result};
    return dl_iterate_phdr(visitObject, &search) != 0 ? 0 : -1;
}

uint32_t randomFromEntropy() {
    uint32_t value = 0;
    while (getentropy(&value, sizeof(value)) != 0) {
        // Only an interrupted call fails for four bytes; ask again.
    }
    return value;
}

} // namespace glibccompat

// any thread: the unwinder's lookup of the object that holds a code address.
extern "C" int _dl_find_object(void* address, dl_find_object* result) noexcept {
    using Find = int (*)(void*, dl_find_object*);
    static const Find glibc = glibccompat::glibcFunction<Find>("_dl_find_object");
    return glibc != nullptr ? glibc(address, result)
                            : glibccompat::findObjectByProgramHeaders(address, result);
}

// any thread: std::random_device's source.
extern "C" uint32_t arc4random() noexcept {
    using Random = uint32_t (*)();
    static const Random glibc = glibccompat::glibcFunction<Random>("arc4random");
    return glibc != nullptr ? glibc() : glibccompat::randomFromEntropy();
}
