#include "host/cli/output_file.h"

#include "host/cli/cli_error.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define QORFX_GETPID _getpid
#else
#include <unistd.h>
#define QORFX_GETPID getpid
#endif

namespace host::cli {

namespace fs = std::filesystem;

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const fs::path target(path);
    if (target.filename().empty()) {
        throw failure("output " + path + " names a folder, not a file");
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code code;
    if (!fs::is_directory(folder, code)) {
        throw failure("output folder " + folder.string() + " does not exist");
    }
    if (fs::is_directory(target, code)) {
        throw failure("output " + path + " is a folder");
    }
    static std::atomic<int> serial{0};
    // Hidden, marked as partial, unique per process and output, with the target's extension.
    std::string name(1, '.');
    name += target.stem().string();
    name += ".partial-";
    name += std::to_string(QORFX_GETPID());
    name += '-';
    name += std::to_string(serial++);
    name += target.extension().string();
    temporary_ = (folder / name).string();
}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::commit() {
    std::error_code code;
    fs::rename(temporary_, path_, code);
    if (code) {
        // Windows does not replace an existing file by renaming onto it.
        std::error_code ignored;
        fs::remove(path_, ignored);
        code.clear();
        fs::rename(temporary_, path_, code);
    }
    if (code) {
        throw failure("cannot write " + path_ + ": " + code.message());
    }
    committed_ = true;
}

} // namespace host::cli
