// Windows: the plug-in DLL opened with LoadLibrary, its exports found with GetProcAddress.
#include "host/shared_library.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace host {

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = "LoadLibrary failed with error " + std::to_string(code);
    if (length > 0 && text != nullptr) {
        std::string reason(text, length);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        message += ": " + reason;
    }
    LocalFree(text);
    return message;
}

} // namespace

SharedLibrary::~SharedLibrary() {
    close();
}

bool SharedLibrary::open(const std::string& path, std::string& error) {
    close();
    // Paths are UTF-8 like everywhere else in the host; the wide API takes any Windows path.
    const std::wstring widePath = widen(path);
    if (widePath.empty()) {
        error = "invalid library path";
        return false;
    }
    // A full path, so that the DLL is never looked for along the search path, and so that the
    // DLLs it depends on are looked for in its own folder first, as hosts do.
    const DWORD fullLength = GetFullPathNameW(widePath.c_str(), 0, nullptr, nullptr);
    if (fullLength == 0) {
        error = "invalid library path";
        return false;
    }
    std::wstring fullPath(fullLength, L'\0');
    const DWORD written = GetFullPathNameW(widePath.c_str(), fullLength, fullPath.data(), nullptr);
    fullPath.resize(written);
    HMODULE module = LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = systemMessage(GetLastError());
        return false;
    }
    handle_ = module;
    return true;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

} // namespace host
