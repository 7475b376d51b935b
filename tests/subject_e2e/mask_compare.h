// Comparing the refined mask a host reads back with a reference mask at the analysis size.
#pragma once

#include "host/image.h"
#include "tests/subject_e2e/subject_photos.h"

namespace subjecttest {

// One channel (red by default) of a full-size read-back (bottom row first), thresholded at 0.5
// and reduced to width x height by majority over each block: 1 where at least half the block is
// on. Top row first, like the references.
Mask thresholdedAndReduced(const host::Image& readBack, int width, int height, int channel = 0);
// 1 where the value is at least 0.5 (128 of 255).
Mask thresholded(const Mask& mask);

// Intersection over union of two 0/1 masks of one size; 1 when both are empty.
double intersectionOverUnion(const Mask& a, const Mask& b);

// The bounds of the pixels that are on, in the frame's uv space (origin bottom left, y up):
// x0, y0, x1, y1. All zero for an empty mask.
struct UvBox {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};
UvBox boundsOf(const Mask& mask);

} // namespace subjecttest
