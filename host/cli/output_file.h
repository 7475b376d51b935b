// An output file that appears whole or not at all: the command writes a temporary file in the
// target folder, and commit() renames it into place. Until then the destructor removes it, so an
// error, an exception or an interrupt leaves nothing behind. A frame sequence ("f_%05d.png") is
// written into a hidden folder beside its frames and moved out frame by frame on commit, and then
// replaces an older sequence of the same pattern: its frames that were not written again go.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host::cli {

class OutputFile {
public:
    // Throws a failure when the target folder does not exist; a frame sequence's folder is made,
    // with every missing level of its path, and removed again unless the output is committed.
    // Nothing else is created yet, but for a frame sequence its hidden folder.
    explicit OutputFile(const std::string& path, bool frameSequence = false);
    ~OutputFile(); // removes the temporary file (or folder) unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // Where to write: a hidden name beside the target, with the target's extension (ffmpeg
    // chooses its container by it).
    const std::string& temporaryPath() const { return temporary_; }
    // Renames the temporary file (every frame) to the target; throws a failure when it cannot,
    // having removed the frames it moved.
    void commit();

private:
    void commitFrames();
    void createFolders(const std::filesystem::path& folder); // throws with the system's reason
    void removeCreatedFolders();

    std::string path_;
    std::string temporary_;
    std::string sequenceFolder_; // the hidden folder of a frame sequence, else empty
    std::vector<std::filesystem::path> createdFolders_; // outermost first
    bool committed_ = false;
};

} // namespace host::cli
