// Progress of a long run on stderr: a bar redrawn in place on a terminal (frames, frames per
// second, time left), a plain line every few seconds otherwise, nothing when quiet.
#pragma once

#include <chrono>
#include <string>

namespace host::cli {

class Progress {
public:
    enum class Style { Bar, Lines, Quiet };
    static Style styleFor(bool quiet); // Bar on a terminal, Lines otherwise

    Progress(Style style, int total); // total 0: unknown
    ~Progress();                      // finish()
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int done); // frames finished so far; draws at most a few times a second
    void finish();         // ends the bar's line, so that what follows starts on a new one

private:
    void draw(int done, double seconds);

    using Clock = std::chrono::steady_clock;
    Style style_;
    int total_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
};

} // namespace host::cli
