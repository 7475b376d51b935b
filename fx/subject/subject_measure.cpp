/*
 * Measures one analysed frame from its person mask and picture. largestPersonComponent flood-fills
 * 4-connected person pixels into labels the caller keeps. measureFrame compares that component
 * with the pixel-count thresholds, builds luma quantiles from 64-bin histograms and, only when a
 * person counts, derives box and head from the same labels. The face helpers turn an RGBA crop
 * into the face network's input, map a found face box back into frame uv, and place the next
 * square crop around the face or head.
 */
#include "fx/subject/subject_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace fx {

namespace {

// Quantiles resolve to 1/64 of the luma range; a result is always a bin centre (b + 0.5) / 64.
constexpr int kLumaBins = 64;
// Written to frameLum and personLum at indices 0, 1, 2 in this order.
constexpr double kQuantiles[3] = {0.1, 0.5, 0.9};
constexpr size_t kFaceInputSide = 128; // the face network's input and the crop

using Histogram = std::array<uint32_t, kLumaBins>;

bool isPerson(float m) {
    return m >= kPersonThreshold; // NaN is no person
}

// Rec. 709 luma weights. Luma 0.5 gives floor(32) = bin 32; luma 1.0 or more gives bin 63; zero,
// negative or NaN gives bin 0.
int lumaBin(const float* rgb) {
    const float l = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
    const float bin = std::floor(static_cast<float>(kLumaBins) * l);
    if (!(bin > 0.0f))
        return 0; // also a NaN colour
    return bin >= kLumaBins - 1 ? kLumaBins - 1 : static_cast<int>(bin);
}

// The centre of the first bin at which the running count reaches max(1, total * q); 1.0 when it
// never does.
float histogramQuantile(const Histogram& histogram, uint32_t total, double q) {
    // At least 1, so a low quantile of a tiny total still needs one pixel. Total 1000 at q 0.1
    // wants 100; total 5 at q 0.1 gives floor(0.5) = 0, raised to 1.
    const auto wanted =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(static_cast<double>(total) * q)));
    uint64_t sum = 0;
    for (int b = 0; b < kLumaBins; ++b) {
        sum += histogram[static_cast<size_t>(b)];
        if (sum >= wanted)
            return (static_cast<float>(b) + 0.5f) / static_cast<float>(kLumaBins);
    }
    // Reached only when the whole histogram sums below wanted, e.g. an empty histogram with total
    // 0.
    return 1.0f;
}

} // namespace

// 1920 x 1080 = 2073600 pixels gives 5184.
int32_t personMinFor(int32_t pixelCount) {
    return pixelCount / 400;
}

// 1920 x 1080 gives 10368, twice the person threshold's share.
int32_t alphaMinFor(int32_t pixelCount) {
    return pixelCount / 200;
}

// Flood fill with an explicit stack rather than recursion. A pixel is labelled when pushed, not
// when popped, so none is pushed twice. Label 0 stays on pixels that are not person pixels.
PersonComponent largestPersonComponent(std::span<const float> mask, int32_t width, int32_t height,
                                       std::vector<int32_t>& labels, std::vector<int32_t>& stack) {
    const int32_t n = width * height;
    labels.assign(static_cast<size_t>(n), 0);
    stack.clear();
    stack.reserve(static_cast<size_t>(n)); // every pixel is pushed at most once
    PersonComponent best;
    int32_t nextLabel = 0;
    for (int32_t start = 0; start < n; ++start) {
        if (labels[static_cast<size_t>(start)] != 0 || !isPerson(mask[static_cast<size_t>(start)]))
            continue;
        PersonComponent c;
        c.label = ++nextLabel;
        c.xMin = c.xMax = start % width;
        c.yMin = c.yMax = start / width;
        // Labels and pushes a neighbour only if it is unvisited and a person pixel; the bounds
        // checks at the call sites keep q inside the image.
        const auto claim = [&](int32_t q) {
            if (labels[static_cast<size_t>(q)] == 0 && isPerson(mask[static_cast<size_t>(q)])) {
                labels[static_cast<size_t>(q)] = c.label;
                stack.push_back(q);
            }
        };
        labels[static_cast<size_t>(start)] = c.label;
        stack.push_back(start);
        while (!stack.empty()) {
            const int32_t p = stack.back();
            stack.pop_back();
            const int32_t x = p % width, y = p / width;
            ++c.count;
            c.xMin = std::min(c.xMin, x);
            c.xMax = std::max(c.xMax, x);
            c.yMin = std::min(c.yMin, y);
            c.yMax = std::max(c.yMax, y);
            if (x > 0)
                claim(p - 1);
            if (x < width - 1)
                claim(p + 1);
            if (y > 0)
                claim(p - width);
            if (y < height - 1)
                claim(p + width);
        }
        // Strict comparison keeps the first found among equally large components; with no person
        // pixel, best keeps its defaults (label 0, count 0).
        if (c.count > best.count)
            best = c;
    }
    return best;
}

// One pass fills both histograms; rgb is read at 3 * i, so it must hold three floats for every
// mask entry.
void lumaQuantiles(std::span<const float> rgb, std::span<const float> mask, int32_t personMin,
                   float frameLum[3], float personLum[3]) {
    Histogram frame{}, person{};
    uint32_t personCount = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        const int bin = lumaBin(&rgb[3 * i]);
        ++frame[static_cast<size_t>(bin)];
        if (isPerson(mask[i])) {
            ++person[static_cast<size_t>(bin)];
            ++personCount;
        }
    }
    // Widened to int64 so the comparison with a signed personMin is not made in unsigned
    // arithmetic.
    const bool personCounts = static_cast<int64_t>(personCount) > personMin;
    for (int i = 0; i < 3; ++i) {
        frameLum[i] = histogramQuantile(frame, static_cast<uint32_t>(mask.size()), kQuantiles[i]);
        personLum[i] =
            personCounts ? histogramQuantile(person, personCount, kQuantiles[i]) : frameLum[i];
    }
}

// box is x0, y0, x1, y1 in uv with y up; the +1 on the max edges covers whole pixels. Width 100
// with xMin 10, xMax 19 gives 0.10 to 0.20; height 100 with rows 0..49 gives y 0.5 to 1.0.
void personBoxAndHead(const PersonComponent& person, std::span<const int32_t> labels, int32_t width,
                      int32_t height, float box[4], float head[3]) {
    const double w = width, h = height;
    box[0] = static_cast<float>(person.xMin / w);
    box[1] = static_cast<float>(1.0 - (person.yMax + 1) / h);
    box[2] = static_cast<float>((person.xMax + 1) / w);
    box[3] = static_cast<float>(1.0 - person.yMin / h);

    // The head is looked for in a band of the component's top rows; the wide analysis image shows
    // more of the body below the head, so its band is a larger share of the height.
    const int32_t componentHeight = person.yMax - person.yMin + 1;
    const double bandShare = height < width ? 0.1 : 0.08;
    // A component 200 rows tall in a wide image gets floor(20) + 2 = 22 rows.
    const int32_t band =
        std::max(2, static_cast<int32_t>(std::floor(bandShare * componentHeight)) + 2);
    // The band never extends below the component's bottom row.
    const int32_t bandEnd = std::min(person.yMax + 1, person.yMin + band);
    int64_t n = 0, sumX = 0;
    int32_t widest = 0;
    // Sums the x of the band's labelled pixels for a centroid; each row's span runs from its first
    // to its last labelled pixel.
    for (int32_t y = person.yMin; y < bandEnd; ++y) {
        int32_t left = -1, right = -1;
        for (int32_t x = person.xMin; x <= person.xMax; ++x) {
            if (labels[static_cast<size_t>(y * width + x)] != person.label)
                continue;
            ++n;
            sumX += x;
            if (left < 0)
                left = x;
            right = x;
        }
        if (left >= 0)
            widest = std::max(widest, right - left + 1);
    }
    // The +0.5 moves from a pixel index to its centre; without band pixels the box centre is used.
    const double centreX = n > 0 ? (static_cast<double>(sumX) / static_cast<double>(n) + 0.5) / w
                                 : static_cast<double>((box[0] + box[2]) / 2.0f);
    // The radius follows the person's height, but never exceeds half the widest row of the band.
    double radius = std::min(0.09 * componentHeight, 0.5 * widest);
    double drop = 1.1 * radius; // the head centre lies 1.1 radii below the top
    // Radii of 1.5 pixels or less are raised to 1.5, with the matching drop 1.1 x 1.5 = 1.65.
    if (!(radius > 1.5)) {
        radius = 1.5;
        drop = 1.65;
    }
    head[0] = static_cast<float>(centreX);
    // The drop is capped at the band height so the centre stays inside the band, then flipped to y
    // up.
    head[1] = static_cast<float>(
        1.0 - (std::min(drop, static_cast<double>(band)) + person.yMin + 0.5) / h);
    head[2] = static_cast<float>(radius / h);
}

// Box and head keep SubjectInfo's defaults unless the component counts as a person.
SubjectInfo measureFrame(std::span<const float> mask, std::span<const float> rgb, int32_t width,
                         int32_t height, int32_t transparentCount, std::vector<int32_t>& labels,
                         std::vector<int32_t>& stack) {
    const int32_t pixelCount = width * height;
    const int32_t personMin = personMinFor(pixelCount);
    SubjectInfo info;
    info.inputHasAlpha = transparentCount > alphaMinFor(pixelCount);
    const PersonComponent person = largestPersonComponent(mask, width, height, labels, stack);
    info.hasPerson = person.count > personMin;
    lumaQuantiles(rgb, mask, personMin, info.frameLum, info.personLum);
    if (info.hasPerson)
        personBoxAndHead(person, labels, width, height, info.box, info.head);
    return info;
}

// Crop rows run bottom to top, so tensor row r reads crop row 127 - r; alpha is dropped. Bytes map
// 0 to -1 and 255 to 1. crop needs 128 x 128 x 4 bytes, tensor 128 x 128 x 3 floats.
void fillFaceInput(std::span<const uint8_t> crop, std::span<float> tensor) {
    constexpr size_t side = kFaceInputSide;
    for (size_t r = 0; r < side; ++r) {
        const uint8_t* row = crop.data() + (side - 1 - r) * side * 4;
        float* out = tensor.data() + r * side * 3;
        for (size_t x = 0; x < side; ++x)
            for (size_t ch = 0; ch < 3; ++ch)
                out[3 * x + ch] = static_cast<float>(row[4 * x + ch]) * 2.0f / 255.0f - 1.0f;
    }
}

// In y-down crop units the face's top edge is cy - h/2, which becomes the larger y. roi {0.2, 0.3,
// 0.4, 0.5} with a face at 0.5, 0.5 of size 0.2 gives x 0.36..0.44 and y 0.5..0.6.
void faceBoxInFrame(const FaceBox& face, const float roi[4], float box[4]) {
    box[0] = (face.cx - face.w / 2.0f) * roi[2] + roi[0];
    box[1] = (1.0f - (face.cy + face.h / 2.0f)) * roi[3] + roi[1];
    box[2] = (face.cx + face.w / 2.0f) * roi[2] + roi[0];
    box[3] = (1.0f - (face.cy - face.h / 2.0f)) * roi[3] + roi[1];
}

// side is in frame heights and the uv width is side / aspect, so the region is square in pixels.
// Aspect 16/9 with side 0.3 gives a width of 0.16875. Without a face the side is 4.2 head radii.
void nextFaceRegion(const SubjectInfo& info, float frameAspect, float roi[4]) {
    float centreX = info.head[0], centreY = info.head[1], side = 4.2f * info.head[2];
    if (info.hasFace) {
        centreX = (info.face[0] + info.face[2]) / 2.0f;
        centreY = (info.face[1] + info.face[3]) / 2.0f;
        const float halfHeight = (info.face[3] - info.face[1]) / 2.0f;
        side = halfHeight < 0.01f ? 0.06f : 4.2f * halfHeight; // 2.1 face heights
    }
    side = std::clamp(side, 0.06f, 1.0f);
    // Aspects below 0.1, including zero or negative ones, are replaced by 0.1 before dividing.
    const float aspect = frameAspect > 0.1f ? frameAspect : 0.1f;
    roi[0] = centreX - side / (2.0f * aspect);
    roi[1] = centreY - side / 2.0f;
    roi[2] = side / aspect;
    roi[3] = side;
}

} // namespace fx
