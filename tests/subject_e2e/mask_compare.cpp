/*
 * Turns a host's full-size read-back into a 0/1 mask at a reference's size, thresholds reference
 * masks the same way, and compares the two by intersection over union and by the uv bounds of
 * their on pixels. Read-backs are stored bottom row first while masks are top row first, so the
 * reduction flips rows as it samples and the bounds flip back to y-up uv.
 */
#include "tests/subject_e2e/mask_compare.h"

#include <algorithm>

namespace subjecttest {

Mask thresholdedAndReduced(const host::Image& readBack, int width, int height, int channel) {
    Mask reduced{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), 0)};
    for (int row = 0; row < height; ++row) {
        // Block rows, counted from the top of the picture.
        const int top = row * readBack.height / height;
        // Integer block edges: reducing 720 read-back rows to 256, row 0 covers rows 0..1 and row
        // 1 covers 2..4, so block sizes differ by one; each block's bottom is the next one's top,
        // so no row is skipped or shared.
        const int bottom = (row + 1) * readBack.height / height;
        for (int x = 0; x < width; ++x) {
            const int left = x * readBack.width / width;
            const int right = (x + 1) * readBack.width / width;
            int on = 0;
            for (int r = top; r < bottom; ++r) {
                for (int c = left; c < right; ++c) {
                    // r counts from the top, so the read-back's stored row is flipped: r = 0 reads
                    // its last stored row.
                    on += readBack.pixel(c, readBack.height - 1 - r)[channel] >= 128 ? 1 : 0;
                }
            }
            const int cells = (bottom - top) * (right - left);
            // Majority with ties on: 3 on of 6 cells gives 6 >= 6, so 1.
            reduced.values[size_t(row) * size_t(width) + size_t(x)] = 2 * on >= cells ? 1 : 0;
        }
    }
    return reduced;
}

Mask thresholded(const Mask& mask) {
    Mask on = mask;
    for (uint8_t& v : on.values) {
        v = v >= 128 ? 1 : 0;
    }
    return on;
}

double intersectionOverUnion(const Mask& a, const Mask& b) {
    size_t both = 0;
    size_t either = 0;
    // Only the length of the shorter mask is compared; the sizes are not checked against each
    // other.
    for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i) {
        both += a.values[i] != 0 && b.values[i] != 0 ? 1 : 0;
        either += a.values[i] != 0 || b.values[i] != 0 ? 1 : 0;
    }
    return either == 0 ? 1.0 : double(both) / double(either);
}

UvBox boundsOf(const Mask& mask) {
    int left = mask.width;
    int right = -1;
    int top = mask.height;
    int bottom = -1;
    for (int row = 0; row < mask.height; ++row) {
        for (int x = 0; x < mask.width; ++x) {
            if (mask.at(x, row) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    // right still -1 means no pixel was on, which gives the all-zero box.
    if (right < 0) {
        return {};
    }
    // Pixel extents become uv edges: columns 10..19 of 100 give x0 0.1 and x1 0.2; rows flip, so
    // rows 0..9 of 100 (the top) give y0 0.9 and y1 1.0.
    return {double(left) / mask.width, 1.0 - double(bottom + 1) / mask.height,
            double(right + 1) / mask.width, 1.0 - double(top) / mask.height};
}

} // namespace subjecttest
