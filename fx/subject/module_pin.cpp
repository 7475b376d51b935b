#include "fx/subject/module_pin.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <mutex>

namespace fx {

namespace {

// Any address inside the library names it.
const char kAddressInside = 0;

void pinThisModule() {
    const void* inside = &kAddressInside;
#if defined(_WIN32)
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(inside), &module);
#else
    Dl_info info{};
    if (dladdr(inside, &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    // Takes one more reference to the already loaded library and marks it never to be unmapped;
    // the handle is deliberately kept for the life of the process.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace

void pinModuleOnce() {
    static std::once_flag pinned;
    std::call_once(pinned, pinThisModule);
}

} // namespace fx
