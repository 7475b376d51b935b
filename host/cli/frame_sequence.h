// Numbered picture files that ffmpeg reads and writes as one clip: a path whose file name holds
// one number field, "%d" or "%05d" ("frames/f_%05d.png").
#pragma once

#include <string>

namespace host::cli {

// True when the file name holds exactly one number field (and otherwise only "%%").
bool isFrameSequence(const std::string& path);

// The file of frame number n.
std::string frameFile(const std::string& pattern, int n);

// The first frame ffmpeg reads: the lowest number from 0 to 4 whose file exists; -1 when none.
int firstFrameNumber(const std::string& pattern);

} // namespace host::cli
