/*
 * Matches a person between two pictures on the CPU. makePersonTemplate resamples a region analysis
 * onto the whole frame's pixel grid, keeping the pixels mostly covered by the mask, each with its
 * mean luma. The luma helpers turn either picture into top-first float luma. findPersonShift tries
 * every integer shift within kRegionSearch, keeps the lowest mean absolute difference, refines it
 * per axis with a parabola and converts the result to uv.
 */
#include "fx/subject/region_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {

namespace {

// Mean luma difference over the person's pixels below which a place is the person: a picture
// that moved matches within a few hundredths, another shot or another thing does not.
constexpr float kMatched = 0.06f;

float lumaAt(std::span<const float> rgb, size_t pixel) {
    return 0.2126f * rgb[3 * pixel] + 0.7152f * rgb[3 * pixel + 1] + 0.0722f * rgb[3 * pixel + 2];
}

// The sub-pixel offset of a minimum from the costs beside it (a parabola through three).
float parabolaOffset(float before, float at, float after) {
    // curve is the second difference; only a positive one has a minimum between the neighbours.
    // Costs 0.05, 0.02 and 0.03 give curve 0.04 and offset 0.25, toward the lower neighbour. The
    // clamp keeps the offset within half a pixel.
    const float curve = before - 2.0f * at + after;
    return std::isfinite(curve) && curve > 1e-9f
               ? std::clamp(0.5f * (before - after) / curve, -0.5f, 0.5f)
               : 0.0f;
}

} // namespace

// worker thread
void makePersonTemplate(std::span<const float> luma, std::span<const float> mask, int32_t side,
                        const StageRect& rect, int32_t wholeWidth, int32_t wholeHeight,
                        PersonTemplate& out) {
    // Cleared first so each early return leaves a template with no pixels, which valid() rejects.
    out.pixels.clear();
    const auto count = static_cast<size_t>(side) * static_cast<size_t>(side);
    if (side <= 0 || wholeWidth <= 0 || wholeHeight <= 0 || rect.w <= 0.0f || rect.h <= 0.0f ||
        luma.size() < count || mask.size() < count) {
        return;
    }
    const auto W = static_cast<float>(wholeWidth);
    const auto H = static_cast<float>(wholeHeight);
    // The whole frame's pixels whose centres lie in rect; rows top first.
    const auto x0 = static_cast<int32_t>(std::ceil(rect.x * W - 0.5f));
    const auto x1 = static_cast<int32_t>(std::floor((rect.x + rect.w) * W - 0.5f));
    const auto y0 = static_cast<int32_t>(std::ceil((1.0f - rect.y - rect.h) * H - 0.5f));
    const auto y1 = static_cast<int32_t>(std::floor((1.0f - rect.y) * H - 0.5f));
    // One whole-frame pixel covers this many of the region's pixels each way.
    const float footX = static_cast<float>(side) / (rect.w * W);
    const float footY = static_cast<float>(side) / (rect.h * H);
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, wholeHeight - 1); ++y) {
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, wholeWidth - 1); ++x) {
            const float qx = ((static_cast<float>(x) + 0.5f) / W - rect.x) / rect.w;
            const float qy = ((static_cast<float>(y) + 0.5f) / H - (1.0f - rect.y - rect.h)) /
                             rect.h; // from the region's top
            const float cx = qx * static_cast<float>(side);
            const float cy = qy * static_cast<float>(side);
            // The region's pixels whose centres lie in the footprint (at least the nearest).
            const auto c0 =
                std::clamp(static_cast<int32_t>(std::ceil(cx - 0.5f * footX - 0.5f)), 0, side - 1);
            // c0 and c1 bound the region pixels whose centres c + 0.5 lie in the footprint, with
            // the upper edge exclusive. Continuing the example, pixel 10 gives qx = 0.025 and cx =
            // 1.6, so c0 = ceil(-0.5) = 0 and c1 = ceil(2.7) - 1 = 2. Clamping c1 to at least c0
            // keeps one pixel when the footprint is smaller than a region pixel.
            const auto c1 = std::clamp(
                static_cast<int32_t>(std::ceil(cx + 0.5f * footX - 0.5f)) - 1, c0, side - 1);
            const auto r0 =
                std::clamp(static_cast<int32_t>(std::ceil(cy - 0.5f * footY - 0.5f)), 0, side - 1);
            const auto r1 = std::clamp(
                static_cast<int32_t>(std::ceil(cy + 0.5f * footY - 0.5f)) - 1, r0, side - 1);
            float person = 0.0f, sum = 0.0f;
            for (int32_t r = r0; r <= r1; ++r) {
                for (int32_t c = c0; c <= c1; ++c) {
                    const size_t i =
                        static_cast<size_t>(r) * static_cast<size_t>(side) + static_cast<size_t>(c);
                    person += mask[i] >= 0.5f ? 1.0f : 0.0f;
                    sum += luma[i];
                }
            }
            const auto n = static_cast<float>((r1 - r0 + 1) * (c1 - c0 + 1));
            // At least three quarters of the covered pixels must be person; the kept luma averages
            // all of them, person or not.
            if (person >= 0.75f * n) {
                out.pixels.push_back({x, y, sum / n});
            }
        }
    }
}

// worker thread
void pictureLuma(std::span<const float> rgb, std::vector<float>& luma) {
    // The integer division drops a trailing incomplete triple.
    luma.resize(rgb.size() / 3);
    for (size_t i = 0; i < luma.size(); ++i) {
        luma[i] = lumaAt(rgb, i);
    }
}

// worker thread
void captureLuma(std::span<const uint8_t> capture, int32_t width, int32_t height,
                 std::vector<float>& luma) {
    const auto w = static_cast<size_t>(std::max(width, 0));
    const auto h = static_cast<size_t>(std::max(height, 0));
    // A capture too small for width x height RGBA leaves luma empty, so the row loop does nothing.
    luma.resize(capture.size() >= w * h * 4 ? w * h : 0);
    for (size_t row = 0; row < h && !luma.empty(); ++row) {
        const uint8_t* from = capture.data() + (h - 1 - row) * w * 4; // read back bottom up
        for (size_t x = 0; x < w; ++x) {
            luma[row * w + x] =
                (0.2126f * from[4 * x] + 0.7152f * from[4 * x + 1] + 0.0722f * from[4 * x + 2]) /
                255.0f;
        }
    }
}

// worker thread
bool findPersonShift(const PersonTemplate& person, std::span<const float> luma, int32_t width,
                     int32_t height, float shift[2]) {
    // Zeroed first so every false return leaves no shift.
    shift[0] = shift[1] = 0.0f;
    if (!person.valid() || width <= 0 || height <= 0 ||
        luma.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return false;
    }
    // This gives 33 x 33 candidate shifts, whose costs stay on the stack for the refinement.
    constexpr int32_t kSide = 2 * kRegionSearch + 1;
    float cost[kSide * kSide];
    float best = std::numeric_limits<float>::max();
    int32_t bestX = 0, bestY = 0;
    for (int32_t dy = -kRegionSearch; dy <= kRegionSearch; ++dy) {
        for (int32_t dx = -kRegionSearch; dx <= kRegionSearch; ++dx) {
            float sum = 0.0f;
            int32_t seen = 0;
            for (const PersonTemplate::Pixel& p : person.pixels) {
                const int32_t x = p.x + dx, y = p.y + dy;
                if (x < 0 || y < 0 || x >= width || y >= height) {
                    continue;
                }
                const size_t i =
                    static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                sum += std::fabs(luma[i] - p.luma);
                ++seen;
            }
            // A place where most of the person would lie outside the picture is no match.
            const float mean = 2 * seen >= static_cast<int32_t>(person.pixels.size())
                                   ? sum / static_cast<float>(seen)
                                   : std::numeric_limits<float>::max();
            // valid() guarantees at least 12 pixels, so any finite mean rests on at least 6 seen.
            cost[(dy + kRegionSearch) * kSide + dx + kRegionSearch] = mean;
            // Strict < keeps the first of equal costs in scan order, smallest dy and then smallest
            // dx.
            if (mean < best) {
                best = mean;
                bestX = dx;
                bestY = dy;
            }
        }
    }
    // This also fails when every place was rejected, leaving best at the float maximum.
    if (!(best < kMatched)) {
        return false;
    }
    const auto at = [&](int32_t dx, int32_t dy) {
        return cost[(dy + kRegionSearch) * kSide + dx + kRegionSearch];
    };
    float fx = static_cast<float>(bestX), fy = static_cast<float>(bestY);
    // A best shift on the window's edge lacks a neighbour on one side, so it stays whole.
    if (bestX > -kRegionSearch && bestX < kRegionSearch) {
        fx += parabolaOffset(at(bestX - 1, bestY), best, at(bestX + 1, bestY));
    }
    if (bestY > -kRegionSearch && bestY < kRegionSearch) {
        fy += parabolaOffset(at(bestX, bestY - 1), best, at(bestX, bestY + 1));
    }
    // Pixels become uv by the picture's size: 3.25 pixels of a 640-wide picture is about 0.0051.
    shift[0] = fx / static_cast<float>(width);
    shift[1] = -fy / static_cast<float>(height); // rows go down, v goes up
    return true;
}

} // namespace fx
