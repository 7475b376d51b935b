#include "host/shared_library.h"

#include <dlfcn.h>

namespace host {

SharedLibrary::~SharedLibrary() {
    close();
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
    close();
    // Hosts keep each plug-in's symbols to itself, so several plug-ins built on one framework
    // cannot bind to each other's globals.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
        return false;
    }
    return true;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

} // namespace host
