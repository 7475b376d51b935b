// The subject probe's log lines read back into numbers: what the effect received in SubjectInfo.
#pragma once

#include "host/host_log.h"

#include <optional>
#include <string>
#include <vector>

namespace subjecttest {

struct ProbeLine {
    bool person = false;
    float box[4] = {};
    float head[3] = {};
    bool face = false;
    float faceBox[4] = {};
    bool alpha = false;
    float personLum[3] = {};
    float frameLum[3] = {};
};

// Null for a line that is not the probe's "subject ..." line.
std::optional<ProbeLine> parseProbeLine(const std::string& text);

// The probe lines among the host's log lines, oldest first; other lines go to others.
std::vector<ProbeLine> probeLines(const std::vector<host::LogLine>& lines,
                                  std::vector<std::string>* others = nullptr);

// Whether the numbers are those of an analysed frame: the frame's luma quantiles are bin centres
// (k + 0.5) / 64 then, which the defaults (0.1, 0.45, 0.9) are not.
bool carriesAResult(const ProbeLine& line);

} // namespace subjecttest
