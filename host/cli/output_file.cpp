/*
 * Writes an output under a hidden temporary name beside the target and moves it to the real name
 * only on commit; when commit has not succeeded, the destructor deletes the temporary output and
 * any folders the object created. A single file needs an existing folder. A frame sequence may
 * create the missing folders and gets a hidden temporary folder for its frames, and committing it
 * moves each frame out, then removes older frames of the same pattern. The caller constructs the
 * object, writes to the temporary name, then calls commit.
 */
#include "host/cli/output_file.h"

#include "host/cli/cli_error.h"
#include "host/cli/frame_sequence.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define QORFX_GETPID _getpid
#else
#include <unistd.h>
#define QORFX_GETPID getpid
#endif

namespace host::cli {

namespace fs = std::filesystem;

OutputFile::OutputFile(const std::string& path, bool frameSequence) : path_(path) {
    const fs::path target(path);
    // An empty file name means a path such as "out/" that ends in a separator.
    if (target.filename().empty()) {
        throw failure("output " + path + " names a folder, not a file");
    }
    // A bare name such as "a.png" has no parent and goes to the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code code;
    if (frameSequence) {
        createFolders(folder);
    } else if (!fs::is_directory(folder, code)) {
        throw failure("output folder " + folder.string() + " does not exist");
    }
    if (fs::is_directory(target, code)) {
        throw failure("output " + path + " is a folder");
    }
    // The counter is shared by every OutputFile in the process, and the process id tells processes
    // apart. For example, "clips/show.mov" in process 4242 first becomes
    // "clips/.show.partial-4242-0.mov", which keeps the extension.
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
    if (frameSequence) {
        // The frames' own names, in a hidden folder marked as partial.
        sequenceFolder_ = (folder / (".qorfx-frames.partial-" + std::to_string(QORFX_GETPID()) +
                                     "-" + std::to_string(serial++)))
                              .string();
        // For a sequence, temporary_ becomes the target's file name inside the hidden folder,
        // replacing the name built above; the serial is used twice.
        temporary_ = (fs::path(sequenceFolder_) / target.filename()).string();
        std::error_code made;
        // A constructor that throws runs no destructor, so the folders made by createFolders are
        // removed here.
        if (!fs::create_directory(sequenceFolder_, made)) {
            removeCreatedFolders();
            throw failure("cannot write into " + folder.string() + ": " + made.message());
        }
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        std::error_code ignored;
        // The hidden folder is removed along with its frames, or else only the temporary file;
        // with error_code, a path that was never written is simply skipped.
        fs::remove_all(sequenceFolder_.empty() ? temporary_ : sequenceFolder_, ignored);
        removeCreatedFolders();
    }
}

void OutputFile::createFolders(const fs::path& folder) {
    // symlink_status makes even a dangling link count as existing, so the walk stops there and
    // nothing is created in its place; the root compares equal to its parent, which ends the walk.
    std::vector<fs::path> missing; // deepest first
    std::error_code code;
    for (fs::path level = folder; !level.empty() && !fs::exists(fs::symlink_status(level, code));
         level = level.parent_path()) {
        missing.push_back(level);
        if (level == level.parent_path()) {
            break;
        }
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        // create_directory also returns false when something, such as a file, already sits at that
        // path; the message tells this case from a system error.
        if (!fs::create_directory(*level, code) || code) {
            removeCreatedFolders();
            throw failure("cannot create the output folder " + level->string() + ": " +
                          (code ? code.message() : "it exists, but not as a folder"));
        }
        // Only the folders this object made are recorded, so cleanup never removes a folder that
        // was there before.
        createdFolders_.push_back(*level);
    }
    if (!fs::is_directory(folder, code)) {
        throw failure("cannot write into " + folder.string() + ": " +
                      (code ? code.message() : "it is not a folder"));
    }
}

void OutputFile::removeCreatedFolders() {
    std::error_code ignored;
    for (auto level = createdFolders_.rbegin(); level != createdFolders_.rend(); ++level) {
        // Deepest first, so each parent is empty by the time it is reached; fs::remove fails on a
        // folder that is not empty, and that error is ignored.
        fs::remove(*level, ignored); // empty unless someone else wrote into it meanwhile
    }
    createdFolders_.clear();
}

void OutputFile::commitFrames() {
    const fs::path folder =
        fs::path(path_).has_parent_path() ? fs::path(path_).parent_path() : fs::path(".");
    std::vector<fs::path> moved;
    std::error_code code;
    // The first failed rename stops the loop, and the frames already moved are then removed.
    for (const fs::directory_entry& frame : fs::directory_iterator(sequenceFolder_, code)) {
        const fs::path target = folder / frame.path().filename();
        fs::rename(frame.path(), target, code);
        if (code) {
            break;
        }
        moved.push_back(target);
    }
    if (code) {
        std::error_code ignored;
        for (const fs::path& frame : moved) {
            fs::remove(frame, ignored);
        }
        throw failure("cannot write the frames of " + path_ + ": " + code.message());
    }
    fs::remove_all(sequenceFolder_, code);
    committed_ = true;
    // The new sequence replaces an older one of the same pattern, as a file replaces a file: a
    // frame beyond the new last one would otherwise play on after it.
    std::sort(moved.begin(), moved.end());
    std::vector<fs::path> stale;
    for (const fs::directory_entry& frame : fs::directory_iterator(folder, code)) {
        // A frame counts as stale when frameNumberOf gives it a number for this output's pattern
        // and this commit did not write it.
        if (frameNumberOf(path_, frame.path().filename().string()) >= 0 &&
            !std::binary_search(moved.begin(), moved.end(), frame.path())) {
            stale.push_back(frame.path());
        }
    }
    for (const fs::path& frame : stale) {
        // Only a warning is printed, since the new frames are already in place and committed_ is
        // set.
        if (!fs::remove(frame, code)) {
            std::fprintf(stderr, "qorfx-host: cannot remove the older frame %s: %s\n",
                         frame.string().c_str(), code.message().c_str());
        }
    }
}

void OutputFile::commit() {
    if (!sequenceFolder_.empty()) {
        commitFrames();
        return;
    }
    std::error_code code;
    // The first attempt replaces an existing file where the platform allows it.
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
    // committed_ is set only after success, so after a failed commit the destructor still deletes
    // the temporary output.
    committed_ = true;
}

} // namespace host::cli
