// The plug-in DLL opened through the host's loader with the path spellings Windows hosts use:
// drive paths with either slash, a path relative to the working folder, a folder name outside
// ASCII, and the Unix-style absolute path that CMake hands the tests under Wine.
#include "ffgl/ffgl_types.h"
#include "host/shared_library.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string gPluginPath; // as given on the command line

// Converts UTF-8 to UTF-16 in two calls. The first call, with no buffer, returns the length
// needed; the second fills a string of exactly that length. Because the input size is passed
// explicitly, no terminator is written. A length of 0 gives an empty string.
std::wstring widen(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// The reverse of widen, sized with the same two calls.
std::string narrow(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// Resolves a relative path against the current working folder. The result is trimmed to the length
// the call returns.
std::wstring fullPath(const std::wstring& path) {
    std::wstring full(MAX_PATH * 4, L'\0');
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(length);
    return full;
}

// Replaces every from with to, spelling one path with only backslashes or only forward slashes.
std::string withSlashes(std::string path, char from, char to) {
    for (char& c : path) {
        if (c == from) {
            c = to;
        }
    }
    return path;
}

// The name a host shows in its list: 16 bytes, not terminated when the name fills them.
std::string pluginName(const host::SharedLibrary& library) {
    auto plugMain = reinterpret_cast<FFPlugMainFunc>(library.symbol("plugMain"));
    if (plugMain == nullptr) {
        return "(no plugMain)";
    }
    FFMixed input{};
    input.PointerValue = nullptr;
    const FFMixed answer = plugMain(FF_GET_INFO, input, nullptr);
    const auto* info = static_cast<const PluginInfoStruct*>(answer.PointerValue);
    if (info == nullptr) {
        return "(no info)";
    }
    // strnlen stops at the first NUL or at the field's size, whichever comes first, so a name that
    // fills the field is kept whole.
    return std::string(
        reinterpret_cast<const char*>(info->PluginName),
        strnlen(reinterpret_cast<const char*>(info->PluginName), sizeof(info->PluginName)));
}

// The library is a local, so every call opens a fresh handle, checks both exports and the listed
// name, and closes again.
void expectLoadsAsPlugin(const std::string& path) {
    host::SharedLibrary library;
    std::string error;
    ASSERT_TRUE(library.open(path, error)) << path << ": " << error;
    EXPECT_NE(library.symbol("plugMain"), nullptr) << path;
    EXPECT_NE(library.symbol("SetLogCallback"), nullptr) << path;
    EXPECT_EQ(pluginName(library), "Qor FX Posterize") << path;
    library.close();
    EXPECT_FALSE(library.isOpen());
}

TEST(LibraryPaths, LoadsFromEveryPathSpelling) {
    const std::string full = narrow(fullPath(widen(gPluginPath)));
    const std::string backslashed = withSlashes(full, '/', '\\');
    const std::string forwardSlashed = withSlashes(full, '\\', '/');
    ASSERT_GE(backslashed.size(), 3u);
    // Requires the resolved path to begin with a drive letter, as in "C:\...", so that the two
    // slash spellings are drive paths.
    ASSERT_EQ(backslashed[1], ':') << "full path has no drive: " << backslashed;

    const std::string cases[] = {gPluginPath, backslashed, forwardSlashed};
    for (const std::string& path : cases) {
        expectLoadsAsPlugin(path);
    }
}

TEST(LibraryPaths, LoadsRelativeToTheWorkingFolder) {
    const std::wstring full = fullPath(widen(gPluginPath));
    const size_t slash = full.find_last_of(L"\\/");
    ASSERT_NE(slash, std::wstring::npos);

    wchar_t previous[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(full.substr(0, slash).c_str()));
    expectLoadsAsPlugin(".\\" + narrow(full.substr(slash + 1)));
    // An assertion failure inside expectLoadsAsPlugin returns only from that helper, so this
    // restore still runs.
    SetCurrentDirectoryW(previous);
}

TEST(LibraryPaths, LoadsFromAFolderNamedOutsideAscii) {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"Q\u00f6r FX plug-ins \u4e2d";
    // The result is not checked, so a folder that already exists is reused. Passing FALSE to
    // CopyFileW overwrites an existing copy.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\QORFX_Posterize.dll";
    ASSERT_TRUE(CopyFileW(fullPath(widen(gPluginPath)).c_str(), copy.c_str(), FALSE));

    expectLoadsAsPlugin(narrow(copy));

    DeleteFileW(copy.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(LibraryPaths, MissingFileFailsWithTheSystemReason) {
    host::SharedLibrary library;
    std::string error;
    // The drive and folder are not expected to exist. open must fail, leave the library closed and
    // put the system's error code into the error text.
    EXPECT_FALSE(library.open("Z:\\no such folder\\QORFX_Posterize.dll", error));
    EXPECT_FALSE(library.isOpen());
    EXPECT_NE(error.find("error 126"), std::string::npos) << error;
    EXPECT_EQ(library.symbol("plugMain"), nullptr);
}

TEST(LibraryPaths, SecondOpenKeepsTheModuleAfterTheFirstCloses) {
    host::SharedLibrary first;
    host::SharedLibrary second;
    std::string error;
    ASSERT_TRUE(first.open(gPluginPath, error)) << error;
    ASSERT_TRUE(second.open(gPluginPath, error)) << error;
    // Equal addresses show that both handles resolve into one mapped module.
    EXPECT_EQ(first.symbol("plugMain"), second.symbol("plugMain"));
    first.close();
    // Windows counts the loads: the module stays mapped while one handle is open.
    EXPECT_EQ(pluginName(second), "Qor FX Posterize");
}

} // namespace

// Unlike runTests, this main registers no plug-in environment; each test opens the DLL itself from
// the path in argv[1].
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: windows_library_paths_test <path to QORFX_Posterize.dll>\n");
        return 2;
    }
    gPluginPath = argv[1];
    return RUN_ALL_TESTS();
}
