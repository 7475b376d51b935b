// A plug-in library opened the way hosts do: dlopen(RTLD_NOW | RTLD_LOCAL) or LoadLibrary.
#pragma once

#include <string>

namespace host {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const; // null when absent
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

} // namespace host
