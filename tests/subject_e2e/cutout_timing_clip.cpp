/*
 * Builds the frames of the "Timing" clip and reads them back out of the cutout's outputs. load
 * must run first: it scales the astronaut to 320 x 320 and allocates frame_. Each frame call then
 * redraws frame_ in place, so the reference it returns changes on the next call. frameNumber and
 * maskCentre are static and work only on an output image.
 */
#include "tests/subject_e2e/cutout_timing_clip.h"

#include "tests/subject_e2e/subject_photos.h"

#include <algorithm>
#include <cstdlib>

namespace subjecttest {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kPerson = 320;
constexpr int kTravel = kWidth - kPerson;
constexpr int kBits = 8;
constexpr int kBlock = 16;
constexpr int kStampY = kHeight - kBlock - 4; // rows above the person's square
constexpr int kClean = 8;                     // a block's value within this of 0 or 255
constexpr int kMinAlpha = 64;                 // below it a block's colour is too coarse to read

} // namespace

bool TimingClip::load(std::string& error) {
    host::Image photo;
    if (!astronautSquare(photo, error)) {
        return false;
    }
    astronaut_ = host::resizedImage(photo, kPerson, kPerson);
    frame_ = host::Image(kWidth, kHeight);
    return true;
}

int TimingClip::place(int k) {
    // The left edge bounces between 0 and kTravel (320) with a 16-frame period: k = 0 gives 160, k
    // = 4 gives 320, and k = 5 gives 360 - 320 = 280 on the way back.
    const int p = (kTravel / 2 + kTimingClipStep * k) % (2 * kTravel);
    return p <= kTravel ? p : 2 * kTravel - p;
}

const host::Image& TimingClip::frame(int k) {
    std::fill(frame_.rgba.begin(), frame_.rgba.end(), uint8_t(128));
    for (size_t i = 3; i < frame_.rgba.size(); i += 4) {
        frame_.rgba[i] = 255;
    }
    const int x0 = place(k);
    for (int y = 0; y < kPerson; ++y) {
        std::copy_n(astronaut_.pixel(0, y), size_t(kPerson) * 4, frame_.pixel(x0, y));
    }
    for (int y = kStampY; y < kStampY + kBlock; ++y) {
        for (int x = kBlock; x < kBlock * (kBits + 1); ++x) {
            // Columns 16 to 31 carry bit 0 and columns 128 to 143 carry bit 7; the first 16
            // columns stay grey.
            const uint8_t v = ((k >> (x / kBlock - 1)) & 1) != 0 ? 255 : 0;
            uint8_t* p = frame_.pixel(x, y);
            p[0] = p[1] = p[2] = v;
        }
    }
    return frame_;
}

int TimingClip::frameNumber(const host::Image& output) {
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const uint8_t* p = output.pixel(kBlock * (bit + 1) + kBlock / 2, kStampY + kBlock / 2);
        // The output is premultiplied, and a mask may reach the blocks: their straight colour.
        if (p[3] < kMinAlpha) {
            return -1;
        }
        for (int c = 0; c < 3; ++c) {
            // Un-premultiplies with rounding. For example, a colour of 100 at alpha 200 gives 128,
            // which is grey, so the frame number is rejected.
            const int straight = (int(p[c]) * 255 + p[3] / 2) / p[3];
            if (straight > kClean && straight < 255 - kClean) {
                return -1;
            }
        }
        // The straight value is at least half of 255, so the block is white.
        number |= p[0] * 2 >= p[3] ? 1 << bit : 0;
    }
    return number;
}

double TimingClip::maskCentre(const host::Image& output, float mix) {
    // Mix 0.5 gives a threshold of 64, so only pixels at least a quarter removed count.
    const int threshold = int(128.0f * mix + 0.5f);
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < kPerson; ++y) {
        for (int x = 0; x < output.width; ++x) {
            if (255 - int(output.pixel(x, y)[3]) >= threshold) {
                sum += x;
                ++count;
            }
        }
    }
    return count > 0 ? sum / double(count) : -1.0;
}

} // namespace subjecttest
