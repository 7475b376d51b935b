// Numbered picture files that ffmpeg reads and writes as one clip: a path whose file name holds
// one number field, "%d" or "%05d" ("frames/f_%05d.png").
#pragma once

#include <string>
#include <vector>

namespace host::cli {

// True when the file name holds exactly one number field (and otherwise only "%%").
bool isFrameSequence(const std::string& path);

// The file of frame number n.
std::string frameFile(const std::string& pattern, int n);

// The frame number of a file name (no folder) of the pattern; -1 when the name is not one of
// its frames.
int frameNumberOf(const std::string& pattern, const std::string& fileName);

// The numbers of the pattern's frames that exist in its folder, lowest first.
std::vector<int> frameNumbers(const std::string& pattern);

} // namespace host::cli
