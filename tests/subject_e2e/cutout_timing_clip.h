// A clip for the cutout's "Timing" tests: the astronaut (320 x 320) on a grey 640 x 360 frame,
// moving kTimingClipStep pixels a frame back and forth, with the frame's number drawn as eight
// black or white blocks in the top-left corner, above the person, where "Invert" keeps the
// picture. An output then says which input picture it shows, and where its mask stands.
#pragma once

#include "host/image.h"

#include <string>

namespace subjecttest {

// Values of the cutout's "Timing" option.
enum Timing : int { kTimingLive = 0, kTimingDelayPicture = 1 };

constexpr int kTimingClipFrames = 40;
// Pixels a frame: a frame's error moves the mask this far, well beyond the few pixels by which
// the network's own mask moves about the person from one place to the next.
constexpr int kTimingClipStep = 40;

class TimingClip {
public:
    bool load(std::string& error); // the astronaut photo
    // Frame k of the clip (k = 0 is the middle place); valid until the next call.
    const host::Image& frame(int k);

    // The astronaut's left edge in frame k.
    static int place(int k);
    // The frame number drawn in an output, or -1 when a block is neither black nor white (or
    // too transparent to tell).
    static int frameNumber(const host::Image& output);
    // The mean column of the person in an output made with "Invert" at this "Mix" (where the
    // removed share 1 - alpha is at least half of mix), or -1 when there is none.
    static double maskCentre(const host::Image& output, float mix);

private:
    host::Image astronaut_;
    host::Image frame_;
};

} // namespace subjecttest
