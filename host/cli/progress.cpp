/*
 * Draws progress for a known or unknown frame count: update throttles redraws, draw formats either
 * a plain line or a bar overwritten in place, and finish, also run by the destructor, ends the
 * bar's line once.
 */
#include "host/cli/progress.h"

#include "host/cli/terminal.h"

#include <algorithm>
#include <cstdio>

namespace host::cli {

namespace {

constexpr double kBarInterval = 0.2;  // seconds between redraws of the bar
constexpr double kLineInterval = 2.0; // seconds between plain lines
constexpr int kBarWidth = 30;

std::string clockText(double seconds) {
    // Rounds to whole seconds: 125.4 gives "2:05".
    const int whole = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

} // namespace

Progress::Style Progress::styleFor(bool quiet) {
    if (quiet) {
        return Style::Quiet;
    }
    return isTerminal(stderr) ? Style::Bar : Style::Lines;
}

Progress::Progress(Style style, int total)
    : style_(style), total_(total), start_(Clock::now()), lastDraw_(start_) {}

Progress::~Progress() {
    finish();
}

void Progress::finish() {
    if (style_ == Style::Bar && drawn_) {
        std::fputc('\n', stderr);
        drawn_ = false;
    }
}

void Progress::update(int done) {
    if (style_ == Style::Quiet) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const double sinceDraw = std::chrono::duration<double>(now - lastDraw_).count();
    // The final frame is drawn at once, whatever the interval; with total 0 no frame counts as the
    // last.
    const bool last = total_ > 0 && done >= total_;
    if (!last && sinceDraw < (style_ == Style::Bar ? kBarInterval : kLineInterval)) {
        return;
    }
    lastDraw_ = now;
    draw(done, std::chrono::duration<double>(now - start_).count());
}

void Progress::draw(int done, double seconds) {
    const double fps = seconds > 0.0 ? done / seconds : 0.0;
    // When done passes the total, the shown total grows with it, so the bar never fills past its
    // width.
    const int total = std::max(total_, done);
    const std::string left =
        total_ > 0 && fps > 0.0 ? clockText((total - done) / fps) + " left" : "";
    if (style_ == Style::Lines) {
        std::fprintf(stderr, "frame %d of %d, %.1f fps, %s\n", done, total, fps,
                     left.empty() ? "time left unknown" : left.c_str());
        return;
    }
    // At 15 of 60 frames, 30 * 15 / 60 fills 7 cells.
    const int filled = total > 0 ? kBarWidth * done / total : 0;
    std::string bar(size_t(filled), '#');
    bar.resize(kBarWidth, '.');
    // \r returns to the line start and \033[K clears whatever an older, longer line left behind.
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %s\033[K", bar.c_str(), done, total, fps,
                 left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace host::cli
