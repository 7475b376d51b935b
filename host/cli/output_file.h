// An output file that appears whole or not at all: the command writes a temporary file in the
// target folder, and commit() renames it into place. Until then the destructor removes it, so an
// error, an exception or an interrupt leaves nothing behind.
#pragma once

#include <string>

namespace host::cli {

class OutputFile {
public:
    // Throws a failure when the target folder does not exist. Nothing is created yet.
    explicit OutputFile(const std::string& path);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // Where to write: a hidden name beside the target, with the target's extension (ffmpeg
    // chooses its container by it).
    const std::string& temporaryPath() const { return temporary_; }
    // Renames the temporary file to the target; throws a failure when it cannot.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};

} // namespace host::cli
