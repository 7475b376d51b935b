/*
 * Feeds the already uploaded first input to the effect in real time before output starts, and
 * stretches the run while a visible input still yields a fully transparent output. Frame n is due
 * n / rate seconds after the start, so at rate 30 and 0.5 s the loop hands over 15 frames.
 */
#include "host/cli/preroll.h"

#include "host/cli/cli_error.h"
#include "host/cli/interrupt.h"
#include "host/cli/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace host::cli {

namespace {

bool anyAlpha(const Image& image) {
    // Reads only byte 3 of each RGBA pixel, returning at the first nonzero alpha.
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

double prerollSeconds(const Options& options) {
    return options.preroll.value_or(kDefaultPrerollSeconds);
}

int preroll(EffectRun& run, const Image& input, double seconds, double rate) {
    if (seconds <= 0.0) {
        return 0;
    }
    // Only an input with something to show can tell a keyer that waits from an empty result.
    const double longest = anyAlpha(input) ? std::max(seconds, kLongestPrerollSeconds) : seconds;
    const auto start = std::chrono::steady_clock::now();
    Image output;
    int frames = 0;
    while (!interrupted()) {
        const double due = frames / rate;
        // Reached only on a stretched run, since an unstretched one stops at the check after the
        // frame.
        if (due >= longest) {
            std::fprintf(stderr,
                         "qorfx-host: the output was still entirely transparent after a %.3g s "
                         "pre-roll: the effect has no result yet, or found nothing to keep\n",
                         longest);
            break;
        }
        std::this_thread::sleep_until(start + std::chrono::duration<double>(due));
        if (!run.process()) {
            throw failure("the plug-in failed pre-roll frame " + std::to_string(frames + 1));
        }
        printPluginLog();
        ++frames;
        // From the planned length on, the output is read back after each frame; at rate 30 a
        // stretched run goes on up to 90 frames.
        if (frames / rate >= seconds) {
            if (longest <= seconds) {
                break;
            }
            run.instance().readOutputInto(output);
            if (anyAlpha(output)) {
                break;
            }
        }
    }
    return frames;
}

} // namespace host::cli
