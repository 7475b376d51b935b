// The embedded networks on every kernel path this processor has give the exact path's outputs
// within rounding. Needs no file, so it runs wherever the library does (under Wine too: the DLL's
// own cpuid decides which paths exist).
#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "kernel_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A smooth test picture with edges, in the input's value range.
void fillPicture(fx::Net& net, float lo, float hi) {
    const fx::TensorShape& s = net.shapes()[net.inputIndex()];
    std::vector<float>& in = net.buffer(net.inputIndex());
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            for (int c = 0; c < s.c; ++c) {
                const bool inside =
                    (x - s.w / 2) * (x - s.w / 2) + (y - s.h / 3) * (y - s.h / 3) < s.h * s.h / 10;
                const float t = inside
                                    ? 0.8f - 0.1f * static_cast<float>(c)
                                    : static_cast<float>((x * (c + 1) + y * (3 - c)) % 97) / 97.0f;
                in[static_cast<size_t>((y * s.w + x) * s.c + c)] = lo + (hi - lo) * t;
            }
        }
    }
}

struct NetCase {
    const char* name;
    const fx::NetDesc* desc;
    float lo, hi;
    // Largest difference allowed per output value: a mask byte step for the segmentation; for
    // the face detector's box offsets (input pixels) and score logits, rounding of a deep net
    // (about 1e-4 seen, from fused multiply-adds over 90 layers).
    float tolerance;
};

TEST(NetPathsAgree, EveryPathGivesTheExactOutputsWithinRounding) {
    const NetCase cases[] = {
        {"seg-square", &fx::kSegNetSquare, 0.0f, 1.0f, 1.0f / 255.0f},
        {"seg-wide", &fx::kSegNetWide, 0.0f, 1.0f, 1.0f / 255.0f},
        {"face", &fx::kFaceNet, -1.0f, 1.0f, 1e-3f},
    };
    // The log says which paths ran (under Wine: what the DLL's own cpuid found).
    for (fx::KernelPath path : nn_test::availablePaths()) {
        std::printf("kernel path %s\n", fx::kernelPathName(path));
    }
    for (const NetCase& c : cases) {
        fx::Net exact;
        exact.load(*c.desc);
        fillPicture(exact, c.lo, c.hi);
        exact.run();
        for (fx::KernelPath path : nn_test::availablePaths()) {
            fx::Net net;
            net.load(*c.desc, path);
            net.buffer(net.inputIndex()) = exact.buffer(exact.inputIndex());
            net.run();
            for (int out : {exact.outputIndex(), exact.output2Index()}) {
                const std::vector<float>& want = exact.buffer(out);
                const std::vector<float>& got = net.buffer(out);
                ASSERT_EQ(got.size(), want.size());
                float worst = 0.0f;
                for (size_t i = 0; i < got.size(); ++i) {
                    worst = std::fmax(worst, std::fabs(got[i] - want[i]));
                }
                EXPECT_LE(worst, c.tolerance) << c.name << " on " << fx::kernelPathName(path);
            }
        }
    }
}

} // namespace
