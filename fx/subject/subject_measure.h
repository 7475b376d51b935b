// Person and face measurements on one analysed frame: plain functions over the smoothed person
// mask (W x H floats, top row first), the network's input picture and working storage that the
// caller keeps from frame to frame. Worker thread; the next face region is computed while
// publishing, under the subject's lock.
#pragma once

#include "fx/frame.h"
#include "fx/subject/face_decode.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fx {

constexpr float kPersonThreshold = 0.5f; // mask values at or above it are person pixels

// Components and person histograms smaller than this (or equal) are noise: N / 400.
int32_t personMinFor(int32_t pixelCount);
// More transparent pixels than this mean the input carries transparency: N / 200.
int32_t alphaMinFor(int32_t pixelCount);

struct PersonComponent {
    int32_t label = 0; // 0: no person pixel at all
    int32_t count = 0;
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0; // rows counted from the top
    int32_t yMax = 0;
};

// Labels the 4-connected components of person pixels in raster order (labels 1, 2, ...) and
// returns the largest; among equally large ones the first found. labels and stack are resized
// to width * height; they only grow.
PersonComponent largestPersonComponent(std::span<const float> mask, int32_t width, int32_t height,
                                       std::vector<int32_t>& labels, std::vector<int32_t>& stack);

// Luma quantiles 10 %, 50 %, 90 % of the frame and of the person pixels (any component) of an
// H x W x 3 picture (RGB 0..1). personLum falls back to frameLum when personMin or fewer pixels
// are person pixels.
void lumaQuantiles(std::span<const float> rgb, std::span<const float> mask, int32_t personMin,
                   float frameLum[3], float personLum[3]);

// The component's pixel-exact box and a head circle near its top, in uv with y up; labels are
// those of largestPersonComponent.
void personBoxAndHead(const PersonComponent& person, std::span<const int32_t> labels, int32_t width,
                      int32_t height, float box[4], float head[3]);

// Everything but the face: transparency, the largest person component and whether it counts as a
// person, luma quantiles, box and head (defaults without a person). mask: W x H, rgb: H x W x 3,
// both top row first; labels and stack as for largestPersonComponent.
SubjectInfo measureFrame(std::span<const float> mask, std::span<const float> rgb, int32_t width,
                         int32_t height, int32_t transparentCount, std::vector<int32_t>& labels,
                         std::vector<int32_t>& stack);

// RGBA8 crop rows bottom to top -> the face network's 128 x 128 x 3 input, top row first, -1..1.
void fillFaceInput(std::span<const uint8_t> crop, std::span<float> tensor);

// A face box in crop units (y down) -> frame uv (y up) through the crop's region x0, y0, w, h.
void faceBoxInFrame(const FaceBox& face, const float roi[4], float box[4]);

// Where the next face crop is taken when a person was found: a region square in pixels around the
// face (or the head), s frame heights on a side. frameAspect is width / height.
void nextFaceRegion(const SubjectInfo& info, float frameAspect, float roi[4]);

} // namespace fx
