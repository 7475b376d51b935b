/*
 * Reads the probe's "subject ..." log lines back into ProbeLine values, splits a host's log into
 * probe lines and other lines, and tells analysed frames from default values by their luma
 * quantiles. probeLines calls parseProbeLine on each line in order, and carriesAResult works on
 * the values that parseProbeLine returns.
 */
#include "tests/subject_e2e/probe_log.h"

#include <cmath>
#include <cstdio>

namespace subjecttest {

std::optional<ProbeLine> parseProbeLine(const std::string& text) {
    ProbeLine l;
    int person = 0;
    int face = 0;
    int alpha = 0;
    int consumed = 0;
    // Twenty conversions; %n is not counted in the result, and it records how many characters were
    // matched.
    const int fields =
        std::sscanf(text.c_str(),
                    "subject person=%d box=%f,%f,%f,%f head=%f,%f,%f face=%d %f,%f,%f,%f alpha=%d "
                    "plum=%f,%f,%f flum=%f,%f,%f%n",
                    &person, &l.box[0], &l.box[1], &l.box[2], &l.box[3], &l.head[0], &l.head[1],
                    &l.head[2], &face, &l.faceBox[0], &l.faceBox[1], &l.faceBox[2], &l.faceBox[3],
                    &alpha, &l.personLum[0], &l.personLum[1], &l.personLum[2], &l.frameLum[0],
                    &l.frameLum[1], &l.frameLum[2], &consumed);
    // A missing field or any text after the last number refuses the line: %n must reach the end of
    // the text.
    if (fields != 20 || size_t(consumed) != text.size()) {
        return std::nullopt;
    }
    // The flags are printed as integers; any non-zero value reads as true.
    l.person = person != 0;
    l.face = face != 0;
    l.alpha = alpha != 0;
    return l;
}

std::vector<ProbeLine> probeLines(const std::vector<host::LogLine>& lines,
                                  std::vector<std::string>* others) {
    std::vector<ProbeLine> parsed;
    for (const host::LogLine& line : lines) {
        if (const std::optional<ProbeLine> probe = parseProbeLine(line.text)) {
            parsed.push_back(*probe);
        } else if (others != nullptr) {
            others->push_back(line.text);
        }
    }
    return parsed;
}

bool carriesAResult(const ProbeLine& line) {
    for (const float q : line.frameLum) {
        // A bin centre maps to an integer: 32.5 / 64 gives 32.5 - 0.5 = 32. The default 0.1 gives
        // 5.9, which is 0.1 from 6 and is refused.
        const double bin = double(q) * 64.0 - 0.5;
        if (std::fabs(bin - std::round(bin)) > 0.05) { // the line prints three decimals
            return false;
        }
    }
    return true;
}

} // namespace subjecttest
