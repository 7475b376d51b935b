// Operator behaviour of fx::Net on small networks made in code, each against a readable
// reference computation next to it. The element-wise operators and load failures are checked on
// every kernel path this processor has: the wider paths compute them with the same roundings.
#include "fx/nn/net.h"
#include "kernel_paths.h"
#include "net_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

using fx::Op;
using nn_test::NetBuilder;

// These are the values of the padding parameter, the third parameter of convolutions and pools.
// Same pads so the windows cover the input; Valid never pads.
constexpr int32_t kSame = 0;
constexpr int32_t kValid = 1;

// Input value at (y, x, c) that tells every element apart and is exact in float.
float tag(int y, int x, int c) {
    // For example, tag(2, 3, 1) = 2031. Values are distinct while x < 100 and c < 10, and they
    // stay integers far below 2^24, so every one is exact in float.
    return static_cast<float>(y * 1000 + x * 10 + c);
}

// Tagged values are written in the HWC order (y * w + x) * c + ch that every net buffer uses.
// Batch does not appear in the index because builder shapes are batch 1.
void fillTagged(fx::Net& net, int index) {
    const fx::TensorShape& s = net.shapes()[index];
    auto& buf = net.buffer(index);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            for (int c = 0; c < s.c; ++c) {
                buf[(y * s.w + x) * s.c + c] = tag(y, x, c);
            }
        }
    }
}

// Reads one element with the same HWC indexing that fillTagged uses.
float at(const fx::Net& net, int index, int y, int x, int c) {
    const fx::TensorShape& s = net.shapes()[index];
    return net.buffer(index)[(y * s.w + x) * s.c + c];
}

// A one-channel convolution whose only non-zero weight is 1 at tap (ty, tx): output (oy, ox) then
// shows which input pixel that tap of its window reads.
TEST(WindowPlacement, SamePaddingPutsTheOddRowAtTheBottom) {
    struct Case {
        int in, kernel, stride, out;
        int expectedPad;
    };
    // Total padding is (out - 1) * stride + kernel - in. The top and left get total >> 1, and any
    // odd remainder goes to the bottom and right. For example, 16, 5, 2, 8 gives a total of 3: 1
    // on top and 2 at the bottom.
    const Case cases[] = {
        {256, 3, 2, 128, 0}, // (127 * 2 + 3 - 256) >> 1 = 0: extra padding bottom and right
        {32, 3, 1, 32, 1},   {16, 5, 2, 8, 1}, // total 3
        {15, 5, 2, 8, 2},                      // total 4
        {9, 3, 3, 3, 0},                       // total 0
    };
    for (const Case& c : cases) {
        for (int32_t padding : {kSame, kValid}) {
            NetBuilder b(c.in, c.in, 1);
            // Zero for every tap but the last, which is 1.
            std::vector<uint16_t> w(static_cast<size_t>(c.kernel * c.kernel - 1), 0);
            // The blob order is [Cout][kh][kw][Cin], so with one channel the final weight is tap
            // (kernel - 1, kernel - 1), the bottom-right corner of the window.
            w.push_back(nn_test::toHalf(1.0f));
            const int32_t wo = b.weights(w);
            // The bias is zero, so each output equals the single input pixel its tap reads.
            const int32_t bo = b.weights({0.0f});
            const int out = b.add(Op::Conv2D, 0, -1, c.out, c.out, 1,
                                  {c.stride, c.stride, padding, 0, wo, bo, c.kernel, c.kernel});
            fx::Net net;
            net.load(b.desc(out));
            fillTagged(net, 0);
            net.run();
            // Valid never pads, so output 0's window starts at input pixel 0.
            const int pad = padding == kSame ? c.expectedPad : 0;
            // Output (1, 1): its last tap reads input (stride - pad + kernel - 1) in both axes.
            const int i = c.stride - pad + c.kernel - 1;
            // A tap landing past the input reads the zero padding, so that case would expect 0.
            const float expected = i < c.in ? tag(i, i, 0) : 0.0f;
            EXPECT_EQ(at(net, out, 1, 1, 0), expected)
                << "in " << c.in << " kernel " << c.kernel << " stride " << c.stride << " padding "
                << padding;
        }
    }
}

TEST(TransposeConv, TwoByTwoStrideTwoGivesEachOutputPixelOneTap) {
    // 128 x 128 x 16 to 256 x 256 x 1: crop 0, so output (oy, ox) is the bias plus the dot
    // product of input (oy / 2, ox / 2) with the weights of tap (oy % 2, ox % 2).
    const int in = 128, cin = 16;
    NetBuilder b(in, in, cin);
    std::vector<float> w;
    for (int t = 0; t < 4; ++t) {
        for (int ci = 0; ci < cin; ++ci) {
            // Weights grow with the tap and alternate sign by input channel, so a swapped tap or
            // channel changes the sum. They are the multiples 0.25 to 1.0, which are exact in
            // half.
            w.push_back(static_cast<float>((t + 1) * (ci % 3 == 0 ? 1 : -1)) * 0.25f);
        }
    }
    std::vector<uint16_t> bits;
    for (float v : w) {
        bits.push_back(nn_test::toHalf(v));
    }
    const int32_t wo = b.weights(bits);
    const int32_t bo = b.weights({0.5f});
    const int out =
        b.add(Op::TransposeConv2D, 0, -1, 2 * in, 2 * in, 1, {2, 2, 1, 0, wo, bo, 2, 2});
    fx::Net net;
    net.load(b.desc(out));
    auto& input = net.buffer(0);
    for (size_t i = 0; i < input.size(); ++i) {
        // Inputs cycle through -3..3, so every product is a multiple of 0.25 below 4 in magnitude.
        // Sums of 16 such products plus 0.5 stay exact in float, which lets ASSERT_EQ compare
        // exactly.
        input[i] = static_cast<float>(static_cast<int>(i % 7) - 3);
    }
    net.run();
    // Every 37th row is checked, across all columns. Because 37 is odd, the checked rows alternate
    // between both tap rows while keeping the test fast.
    for (int oy = 0; oy < 2 * in; oy += 37) {
        for (int ox = 0; ox < 2 * in; ++ox) {
            const int tap = (oy % 2) * 2 + ox % 2;
            float d = 0.0f;
            for (int ci = 0; ci < cin; ++ci) {
                d += at(net, 0, oy / 2, ox / 2, ci) * w[static_cast<size_t>(tap * cin + ci)];
            }
            ASSERT_EQ(at(net, out, oy, ox, 0), 0.5f + d) << oy << "," << ox;
        }
    }
}

TEST(Elementwise, AddAndMulBroadcastAPerChannelVector) {
    for (fx::KernelPath path : nn_test::availablePaths()) {
        SCOPED_TRACE(fx::kernelPathName(path));
        const int h = 64, w = 64;
        // 13 channels leave a part vector on every wider path.
        for (const int c : {16, 13}) {
            for (Op op : {Op::Add, Op::Mul}) {
                for (bool vectorFirst : {false, true}) {
                    NetBuilder b(h, w, c);
                    // The vector comes from a global pool of the input, so it has exactly C
                    // elements.
                    const int vec = b.add(Op::GlobalAvgPool, 0, -1, 1, 1, c);
                    // Both operand orders are built, because either input may be the per-channel
                    // vector, which is broadcast over all h * w pixels.
                    const int out =
                        vectorFirst ? b.add(op, vec, 0, h, w, c) : b.add(op, 0, vec, h, w, c);
                    fx::Net net;
                    net.load(b.desc(out), path);
                    fillTagged(net, 0);
                    net.run();
                    const auto& x = net.buffer(0);
                    const auto& v = net.buffer(vec);
                    const auto& y = net.buffer(out);
                    for (size_t i = 0; i < y.size(); ++i) {
                        // Element i has channel i % c in HWC order, and that channel picks the
                        // vector entry. For example, with c = 13, i = 27 reads v[1].
                        const float a = vectorFirst ? v[i % c] : x[i];
                        const float bb = vectorFirst ? x[i] : v[i % c];
                        // The comparison is exact, so each wider path must round like a scalar a +
                        // b or a * b, with no fused or reordered operations.
                        ASSERT_EQ(y[i], op == Op::Add ? a + bb : a * bb) << i;
                    }
                }
            }
        }
    }
}

TEST(Elementwise, FusedActivationOfAddAndMul) {
    for (fx::KernelPath path : nn_test::availablePaths()) {
        SCOPED_TRACE(fx::kernelPathName(path));
        NetBuilder b(1, 1, 4);
        // The fourth parameter selects a fused activation. Code 1 applies Relu to x + x = {-2, 1,
        // 4, 8}, giving {0, 1, 4, 8}.
        const int relu = b.add(Op::Add, 0, 0, 1, 1, 4, {0, 0, 0, 1});
        // Code 2 applies Relu6 to x * x = {1, 0.25, 4, 16}, which caps 16 at 6.
        const int relu6 = b.add(Op::Mul, 0, 0, 1, 1, 4, {0, 0, 0, 2});
        fx::Net net;
        net.load(b.desc(relu, relu6), path);
        net.buffer(0) = {-1.0f, 0.5f, 2.0f, 4.0f};
        net.run();
        EXPECT_EQ(net.buffer(relu), (std::vector<float>{0.0f, 1.0f, 4.0f, 8.0f}));
        EXPECT_EQ(net.buffer(relu6), (std::vector<float>{1.0f, 0.25f, 4.0f, 6.0f}));
    }
}

TEST(Elementwise, ActivationsAtTheirEdges) {
    for (fx::KernelPath path : nn_test::availablePaths()) {
        SCOPED_TRACE(fx::kernelPathName(path));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The indices are 0 NaN, 1 -3, 2 -4, 3 3, 4 10, 5 0, 6 -1.5 and 7 7. Each sits at an edge
        // of some activation's clamp.
        const std::vector<float> input = {nan, -3.0f, -4.0f, 3.0f, 10.0f, 0.0f, -1.5f, 7.0f};
        NetBuilder b(1, 1, static_cast<int>(input.size()));
        const int n = static_cast<int>(input.size());
        const int hs = b.add(Op::HardSwish, 0, -1, 1, 1, n);
        const int relu = b.add(Op::Relu, 0, -1, 1, 1, n);
        const int relu6 = b.add(Op::Relu6, 0, -1, 1, 1, n);
        const int sig = b.add(Op::Sigmoid, 0, -1, 1, 1, n);
        fx::Net net;
        // Only sig is named as the output, yet every activation buffer is read below, so every
        // node must have run.
        net.load(b.desc(sig), path);
        net.buffer(0) = input;
        net.run();
        const auto& h = net.buffer(hs);
        // HardSwish passes NaN through.
        EXPECT_TRUE(std::isnan(h[0]));
        EXPECT_EQ(std::bit_cast<uint32_t>(h[1]),
                  std::bit_cast<uint32_t>(-0.0f)); // zero times a negative number
        EXPECT_EQ(std::bit_cast<uint32_t>(h[2]), std::bit_cast<uint32_t>(-0.0f));
        EXPECT_EQ(h[3], 3.0f);
        EXPECT_EQ(h[4], 10.0f); // clamped at 6, then 6 * 10 * (1/6)
        // The rounding order is fixed: clamp(x + 3, 0, 6) times x first, then times the float
        // 0.16666667, rather than a division by 6.
        EXPECT_EQ(h[6], (1.5f * -1.5f) * 0.16666667f);

        EXPECT_EQ(net.buffer(relu)[0], 0.0f); // NaN becomes 0
        EXPECT_EQ(net.buffer(relu)[6], 0.0f);
        EXPECT_EQ(net.buffer(relu)[7], 7.0f);
        EXPECT_TRUE(std::isnan(net.buffer(relu6)[0])); // NaN passes
        EXPECT_EQ(net.buffer(relu6)[6], 0.0f);
        EXPECT_EQ(net.buffer(relu6)[7], 6.0f);
        // Sigmoid(0) must be exactly 0.5.
        EXPECT_EQ(net.buffer(sig)[5], 0.5f);
        EXPECT_EQ(net.buffer(sig)[4],
                  1.0f / (static_cast<float>(std::exp(-10.0)) + 1.0f)); // exp in double
    }
}

// Bilinear reference for an input that is linear in y and x: interpolation reproduces the
// linear function at the source coordinate clamped to the image.
TEST(Resize, BilinearHalfPixelReproducesTheEdgesAndMixesInside) {
    const int in = 16, out = 32, c = 3;
    NetBuilder b(in, in, c);
    const int r = b.add(Op::Resize, 0, -1, out, out, c, {0, 1, 0});
    fx::Net net;
    net.load(b.desc(r));
    fillTagged(net, 0);
    net.run();
    struct Row {
        int o;
        float source; // clamped source coordinate
    };
    // The half-pixel source is (o + 0.5) * 16 / 32 - 0.5 = o / 2 - 0.25, clamped to [0, 15]. So o
    // = 0 gives -0.25, clamped to 0; o = 16 gives 7.75; and o = 31 gives 15.25, clamped to 15.
    const Row rows[] = {{0, 0.0f}, {1, 0.25f}, {2, 0.75f}, {16, 7.75f}, {30, 14.75f}, {31, 15.0f}};
    for (const Row& ry : rows) {
        for (const Row& rx : rows) {
            for (int ch = 0; ch < c; ++ch) {
                // tag is linear, with 1000 per row, 10 per column and 1 per channel. Bilinear
                // interpolation therefore reproduces it exactly at the source coordinate.
                const float expected =
                    ry.source * 1000.0f + rx.source * 10.0f + static_cast<float>(ch);
                // Four products per element, each rounded: a few ulps of values up to 15000.
                EXPECT_NEAR(at(net, r, ry.o, rx.o, ch), expected, 4e-3f)
                    << ry.o << "," << rx.o << "," << ch;
            }
        }
    }
    // Row 1 mixes input rows 0 and 1 as 0.75 : 0.25.
    EXPECT_NEAR(at(net, r, 1, 0, 0), 0.75f * tag(0, 0, 0) + 0.25f * tag(1, 0, 0), 1e-3f);
}

TEST(Resize, BilinearModes) {
    // in 4 -> out 7: alignCorners maps the corners onto each other (scale 3/6); without half
    // pixel centres output o samples o * 4/7.
    const int in = 4, out = 7;
    struct Case {
        int32_t alignCorners, halfPixel;
        float (*source)(int o);
    };
    const Case cases[] = {
        {1, 0, [](int o) { return static_cast<float>(o) * 0.5f; }},
        {0, 0, [](int o) { return static_cast<float>(o) * (4.0f / 7.0f); }},
    };
    for (const Case& k : cases) {
        NetBuilder b(in, in, 1);
        const int r = b.add(Op::Resize, 0, -1, out, out, 1, {k.alignCorners, k.halfPixel, 0});
        fx::Net net;
        net.load(b.desc(r));
        fillTagged(net, 0);
        net.run();
        for (int o = 0; o < out; ++o) {
            // Sources past the last input row are clamped to 3. For example, in plain mode o = 6
            // gives 24 / 7 ≈ 3.43, which reads as 3.
            const float s = std::min(k.source(o), 3.0f);
            // On the diagonal (o, o), both axes use the same source s, so the expected tag is s *
            // 1000 + s * 10.
            EXPECT_NEAR(at(net, r, o, o, 0), s * 1000.0f + s * 10.0f, 2e-3f) << o;
        }
    }
}

// The literal bilinear formula, for a bit-exact comparison on random data.
std::vector<float> referenceBilinear(const std::vector<float>& in, int inH, int inW, int c,
                                     int outH, int outW, bool alignCorners, bool halfPixel) {
    // The default scale is in / out. alignCorners replaces it with (in - 1) / (out - 1), but only
    // when out > 1, because a single output row would otherwise divide by zero.
    float scaleY = static_cast<float>(inH) / static_cast<float>(outH);
    float scaleX = static_cast<float>(inW) / static_cast<float>(outW);
    if (alignCorners && outH > 1) {
        scaleY = static_cast<float>(inH - 1) / static_cast<float>(outH - 1);
    }
    if (alignCorners && outW > 1) {
        scaleX = static_cast<float>(inW - 1) / static_cast<float>(outW - 1);
    }
    std::vector<float> out(static_cast<size_t>(outH * outW * c));
    for (int oy = 0; oy < outH; ++oy) {
        for (int ox = 0; ox < outW; ++ox) {
            const float fo = static_cast<float>(oy), go = static_cast<float>(ox);
            // When sy < 0, y0 and y1 are both clamped to 0 and fy goes negative. For example, sy =
            // -0.25 gives fy = -0.25, and the weights 1.25 and -0.25 fall on the same row.
            const float sy = halfPixel ? (fo + 0.5f) * scaleY - 0.5f : fo * scaleY;
            const float sx = halfPixel ? (go + 0.5f) * scaleX - 0.5f : go * scaleX;
            const int y0 = std::max(0, static_cast<int>(std::floor(sy)));
            // ceil is used rather than floor + 1, so an integer source gives y1 == y0 with fy = 0.
            // The min also keeps a source between in - 1 and in on the last row.
            const int y1 = std::min(inH - 1, static_cast<int>(std::ceil(sy)));
            const int x0 = std::max(0, static_cast<int>(std::floor(sx)));
            const int x1 = std::min(inW - 1, static_cast<int>(std::ceil(sx)));
            const float fy = sy - static_cast<float>(y0), fx = sx - static_cast<float>(x0);
            for (int ch = 0; ch < c; ++ch) {
                auto I = [&](int y, int x) { return in[(y * inW + x) * c + ch]; };
                // The four products are summed in exactly this order and grouping, and the net's
                // result must match them bit for bit.
                out[(oy * outW + ox) * c + ch] = I(y0, x0) * (1 - fy) * (1 - fx) +
                                                 I(y0, x1) * (1 - fy) * fx +
                                                 I(y1, x0) * fy * (1 - fx) + I(y1, x1) * fy * fx;
            }
        }
    }
    return out;
}

TEST(Resize, BilinearIsBitIdenticalToTheLiteralFormula) {
    struct Case {
        int inH, inW, c, outH, outW;
        int32_t alignCorners, halfPixel;
    };
    const Case cases[] = {
        {5, 7, 6, 9, 12, 0, 1}, // channels: one vector and a tail of two
        {5, 7, 6, 9, 12, 1, 0},  {5, 7, 6, 9, 12, 0, 0},
        {8, 3, 16, 16, 6, 0, 1}, {9, 9, 3, 4, 5, 0, 1}, // downscaling
        {1, 4, 5, 1, 9, 1, 1}, // one row: alignCorners keeps the plain row scale
    };
    // The fixed seed makes the random input identical on every run, so a failure repeats.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-5.0f, 5.0f);
    for (const Case& k : cases) {
        NetBuilder b(k.inH, k.inW, k.c);
        const int r =
            b.add(Op::Resize, 0, -1, k.outH, k.outW, k.c, {k.alignCorners, k.halfPixel, 0});
        fx::Net net;
        net.load(b.desc(r));
        for (float& v : net.buffer(0)) {
            v = dist(rng);
        }
        net.run();
        const std::vector<float> expected = referenceBilinear(
            net.buffer(0), k.inH, k.inW, k.c, k.outH, k.outW, k.alignCorners, k.halfPixel);
        // memcmp compares raw bits, so any difference in rounding order shows up as a failure.
        EXPECT_EQ(std::memcmp(net.buffer(r).data(), expected.data(), expected.size() * 4), 0)
            << k.inH << "x" << k.inW << " to " << k.outH << "x" << k.outW;
    }
}

TEST(Resize, NearestTakesTheIntegerQuotientRow) {
    NetBuilder b(7, 7, 2);
    const int r = b.add(Op::Resize, 0, -1, 14, 14, 2, {1, 1, 1}); // corners flags are ignored
    fx::Net net;
    net.load(b.desc(r));
    fillTagged(net, 0);
    net.run();
    for (int oy = 0; oy < 14; ++oy) {
        for (int ox = 0; ox < 14; ++ox) {
            for (int c = 0; c < 2; ++c) {
                // With out = 2 * in, the source row is oy / 2 in integer division, so each input
                // row appears twice.
                ASSERT_EQ(at(net, r, oy, ox, c), tag(oy / 2, ox / 2, c));
            }
        }
    }
    EXPECT_EQ(at(net, r, 13, 13, 1), tag(6, 6, 1));
}

TEST(Pooling, AvgPoolDividesByTheTapsInsideTheInput) {
    // 3 x 3 stride 1 Same on 4 x 4: a corner window has 4 taps, an edge window 6, inside 9.
    NetBuilder b(4, 4, 5);
    const int p = b.add(Op::AvgPool, 0, -1, 4, 4, 5, {1, 1, kSame, 0, 0, 0, 3, 3});
    fx::Net net;
    net.load(b.desc(p));
    fillTagged(net, 0);
    net.run();
    // The mean is taken over only the taps inside the input, divided by their count (4, 6 or 9)
    // rather than by the full window of 9.
    auto mean = [](int y0, int y1, int x0, int x1, int c) {
        float sum = 0.0f;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                sum += tag(y, x, c);
            }
        }
        return sum / static_cast<float>((y1 - y0 + 1) * (x1 - x0 + 1));
    };
    for (int c = 0; c < 5; ++c) {
        // Same padding on 4x4 with kernel 3 and stride 1 totals (4 - 1) + 3 - 4 = 2, so one row
        // goes on top. The window for row 0 spans rows -1..1, and only rows 0..1 exist.
        EXPECT_EQ(at(net, p, 0, 0, c), mean(0, 1, 0, 1, c));
        EXPECT_EQ(at(net, p, 3, 3, c), mean(2, 3, 2, 3, c));
        EXPECT_EQ(at(net, p, 0, 2, c), mean(0, 1, 1, 3, c));
        EXPECT_EQ(at(net, p, 1, 2, c), mean(0, 2, 1, 3, c));
    }
}

TEST(Pooling, MaxPoolOverTheTapsInsideTheInput) {
    // 2 x 2 stride 2 Same on 5 x 5 gives 3 x 3; the last row and column of windows hang over.
    NetBuilder b(5, 5, 3);
    // The Same total here is (3 - 1) * 2 + 2 - 5 = 1, so top padding is 0 and the extra row hangs
    // off the bottom. Window oy therefore starts at input row 2 * oy.
    const int p = b.add(Op::MaxPool, 0, -1, 3, 3, 3, {2, 2, kSame, 0, 0, 0, 2, 2});
    fx::Net net;
    net.load(b.desc(p));
    fillTagged(net, 0);
    for (float& v : net.buffer(0)) {
        v = -v - 1.0f; // all negative: the maximum must not stick at an initial 0
    }
    net.run();
    for (int oy = 0; oy < 3; ++oy) {
        for (int ox = 0; ox < 3; ++ox) {
            for (int c = 0; c < 3; ++c) {
                // Inputs fall as y and x grow, so each window's maximum is its top-left tap at (2
                // * oy, 2 * ox).
                ASSERT_EQ(at(net, p, oy, ox, c), -tag(2 * oy, 2 * ox, c) - 1.0f);
            }
        }
    }
}

TEST(Pooling, GlobalAvgPoolIsThePerChannelMean) {
    NetBuilder b(3, 5, 6);
    // Window parameters are given, yet the result is the mean over the whole 3x5 plane.
    const int p = b.add(Op::GlobalAvgPool, 0, -1, 1, 1, 6, {5, 3, 1, 0, 0, 0, 3, 5});
    fx::Net net;
    net.load(b.desc(p));
    fillTagged(net, 0);
    net.run();
    for (int c = 0; c < 6; ++c) {
        float sum = 0.0f;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                sum += tag(y, x, c);
            }
        }
        // Exact equality holds because each sum of 15 integer tags is exact in float, and the
        // division by 15 rounds only once.
        EXPECT_EQ(at(net, p, 0, 0, c), sum / 15.0f);
    }
}

TEST(Layout, PadPlacesTheInputAndZeroesTheRest) {
    NetBuilder b(2, 3, 2);
    // top 1, bottom 0, left 2, right 1, one channel in front, two behind
    const int p = b.add(Op::Pad, 0, -1, 3, 6, 5, {1, 0, 2, 1, 1, 2});
    fx::Net net;
    net.load(b.desc(p));
    fillTagged(net, 0);
    net.run();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            for (int c = 0; c < 5; ++c) {
                // The input occupies rows 1..2, columns 2..4 and channels 1..2 of the 3x6x5
                // output. For example, output (1, 2, 1) holds input (0, 0, 0).
                const bool inside = y >= 1 && x >= 2 && x < 5 && c >= 1 && c < 3;
                ASSERT_EQ(at(net, p, y, x, c), inside ? tag(y - 1, x - 2, c - 1) : 0.0f);
            }
        }
    }
}

TEST(Layout, ConcatAppendsOrInterleavesRows) {
    // Axis 1 (append): the face detector's 512 + 384 anchor rows.
    NetBuilder b(1, 512, 16);
    // Copying into 384 rows takes the first 384 * 16 input values, as
    // CopyTakesTheCommonPrefixAndLeavesTheRest shows.
    const int second = b.add(Op::Copy, 0, -1, 1, 384, 16);
    const int rows = b.add(Op::Concat, 0, second, 1, 896, 16, {1});
    // Axis 3: per row, the channels of the first input then those of the second.
    const int narrow = b.add(Op::Copy, 0, -1, 1, 512, 3);
    const int channels = b.add(Op::Concat, 0, narrow, 1, 512, 19, {3});
    fx::Net net;
    net.load(b.desc(rows, channels));
    fillTagged(net, 0);
    net.run();
    const auto& in = net.buffer(0);
    const auto& appended = net.buffer(rows);
    for (size_t i = 0; i < appended.size(); ++i) {
        // The second half compares against in[i - in.size()] because the copy holds the input's
        // prefix.
        ASSERT_EQ(appended[i], i < in.size() ? in[i] : in[i - in.size()]) << i;
    }
    const auto& n = net.buffer(narrow);
    for (int r = 0; r < 512; ++r) {
        for (int c = 0; c < 19; ++c) {
            // Channels 16..18 of row r come from row r of the narrow copy, which itself holds the
            // input's first 512 * 3 values.
            ASSERT_EQ(at(net, channels, 0, r, c), c < 16 ? in[r * 16 + c] : n[r * 3 + c - 16]);
        }
    }
}

TEST(Layout, CopyTakesTheCommonPrefixAndLeavesTheRest) {
    NetBuilder b(1, 1, 6);
    // Six values go into four, so this tensor holds the first four.
    const int shorter = b.add(Op::Copy, 0, -1, 1, 2, 2);
    // Four values go into six, so the last two keep the zeros they got at load.
    const int longer = b.add(Op::Copy, shorter, -1, 2, 3, 1);
    fx::Net net;
    net.load(b.desc(longer));
    net.buffer(0) = {1, 2, 3, 4, 5, 6};
    net.run();
    EXPECT_EQ(net.buffer(shorter), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(net.buffer(longer), (std::vector<float>{1, 2, 3, 4, 0, 0}));
}

TEST(Nodes, SkippedCodesKeepTheirTensorSlotAtZero) {
    // These codes do not name an operation. The node runs nothing, and its tensor keeps the zeros
    // it got at load.
    for (int32_t code : {0, 17, 99, -1}) {
        NetBuilder b(2, 2, 3);
        const int skipped = b.addCode(code, 0, -1, 2, 2, 3);
        const int after = b.add(Op::Add, skipped, 0, 2, 2, 3);
        fx::Net net;
        net.load(b.desc(after));
        fillTagged(net, 0);
        net.run();
        EXPECT_EQ(net.buffer(skipped), std::vector<float>(12, 0.0f)) << code;
        // Adding the all-zero tensor must return the input unchanged.
        EXPECT_EQ(net.buffer(after), net.buffer(0)) << code;
    }
}

TEST(Nodes, NegativeBiasOffsetMeansZeroBias) {
    NetBuilder b(1, 2, 2);
    const int32_t wo = b.weights({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}); // [3][1][1][2]
    const int conv = b.add(Op::Conv2D, 0, -1, 1, 2, 3, {1, 1, kSame, 0, wo, -1, 1, 1});
    fx::Net net;
    net.load(b.desc(conv));
    // A bias offset of -1 yields zero bias values, one per output channel (here 3).
    ASSERT_EQ(net.nodes()[0].bias, std::vector<float>(3, 0.0f));
    net.buffer(0) = {1.0f, 10.0f, 2.0f, 20.0f};
    net.run();
    // Pixel 0 is (1, 10). Channel 0 is 1 * 1 + 2 * 10 = 21, channel 1 is 3 + 40 = 43 and channel 2
    // is 5 + 60 = 65.
    EXPECT_EQ(net.buffer(conv), (std::vector<float>{21, 43, 65, 42, 86, 130}));
}

TEST(Nodes, Conv2DWeightsAreReorderedForContiguousOutputChannels) {
    NetBuilder b(3, 3, 2);
    // blob [Cout 3][kh 1][kw 2][Cin 2], values 1..12
    const int32_t wo = b.weights({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const int32_t bo = b.weights({0.5f, 0.25f, -1.0f});
    // The last two parameters give the kernel as 1 row by 2 columns, so the blob holds 3 * 1 * 2 *
    // 2 = 12 weights.
    b.add(Op::Conv2D, 0, -1, 3, 3, 3, {1, 1, kSame, 0, wo, bo, 1, 2});
    fx::Net net;
    // Tensor 1 is the output of the only node.
    net.load(b.desc(1));
    // [kh][kw][Cin][Cout]
    EXPECT_EQ(net.nodes()[0].weights, (std::vector<float>{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
    EXPECT_EQ(net.nodes()[0].bias, (std::vector<float>{0.5f, 0.25f, -1.0f}));
}

TEST(Lifecycle, NeverLoadedNetIsEmptyAndRunsNothing) {
    fx::Net net;
    EXPECT_FALSE(net.isLoaded());
    // All indices read 0 before any load.
    EXPECT_EQ(net.inputIndex(), 0);
    EXPECT_EQ(net.outputIndex(), 0);
    EXPECT_EQ(net.output2Index(), 0);
    // run on a net that was never loaded must return without effect.
    net.run();
}

TEST(Lifecycle, OneOutputMakesTheSecondOutputTheFirst) {
    NetBuilder b(1, 1, 2);
    const int r = b.add(Op::Relu, 0, -1, 1, 1, 2);
    fx::NetDesc d = b.desc(r);
    d.output2Index = -1;
    d.outputCount = 1;
    fx::Net net;
    EXPECT_TRUE(net.load(d));
    EXPECT_TRUE(net.isLoaded());
    EXPECT_EQ(net.outputIndex(), r);
    // With outputCount 1, the second output index reports the first, so a caller reading both gets
    // the same tensor.
    EXPECT_EQ(net.output2Index(), r);
}

TEST(Lifecycle, FailedLoadLeavesTheNetUnloaded) {
    for (fx::KernelPath path : nn_test::availablePaths()) {
        SCOPED_TRACE(fx::kernelPathName(path));
        // A negative kernel size makes the second weighted node's weight count negative: the load
        // throws after the first node was built, and the net must not count as loaded.
        NetBuilder b(4, 4, 2);
        const int32_t wo = b.weights({1.0f, 2.0f, 3.0f, 4.0f});
        const int first = b.add(Op::Conv2D, 0, -1, 4, 4, 2, {1, 1, kSame, 0, wo, -1, 1, 1});
        const int bad = b.add(Op::Conv2D, first, -1, 4, 4, 2, {1, 1, kSame, 0, wo, -1, -1, 1});
        fx::Net net;
        EXPECT_THROW(net.load(b.desc(bad), path), std::exception);
        EXPECT_FALSE(net.isLoaded());
        // A failed load also clears the shapes, so no tensor from the partial build stays
        // reachable.
        EXPECT_TRUE(net.shapes().empty());
        EXPECT_EQ(net.outputIndex(), 0);
        net.run(); // does nothing

        // A net that was loaded before loses its old state too.
        NetBuilder good(2, 2, 1);
        const int r = good.add(Op::Relu, 0, -1, 2, 2, 1);
        EXPECT_TRUE(net.load(good.desc(r), path));
        NetBuilder negative(2, 2, 1);
        // The width of -2 is what makes this load throw.
        negative.add(Op::Relu, 0, -1, 2, -2, 1);
        // A failure after a successful load must discard that earlier net as well.
        EXPECT_THROW(net.load(negative.desc(1), path), std::exception);
        EXPECT_FALSE(net.isLoaded());
    }
}

// A small network with every operation, for the lifecycle tests.
NetBuilder everyOperation() {
    NetBuilder b(9, 9, 3);
    const int32_t w1 = b.weights(std::vector<uint16_t>(8 * 3 * 3 * 3, nn_test::toHalf(0.125f)));
    const int32_t b1 = b.weights({0.5f, -0.5f, 1, -1, 0.25f, 2, -2, 0});
    const int c = b.add(Op::Conv2D, 0, -1, 5, 5, 8, {2, 2, kSame, 0, w1, b1, 3, 3});
    const int hs = b.add(Op::HardSwish, c, -1, 5, 5, 8);
    const int32_t w2 = b.weights(std::vector<uint16_t>(9 * 8, nn_test::toHalf(-0.25f)));
    const int32_t b2 = b.weights(std::vector<uint16_t>(8, nn_test::toHalf(0.75f)));
    const int dw = b.add(Op::DepthwiseConv2D, hs, -1, 5, 5, 8, {1, 1, kSame, 2, w2, b2, 3, 3});
    const int g = b.add(Op::GlobalAvgPool, dw, -1, 1, 1, 8);
    const int s = b.add(Op::Sigmoid, g, -1, 1, 1, 8);
    const int m = b.add(Op::Mul, dw, s, 5, 5, 8);
    // The fourth parameter 1 fuses Relu into this Add, as in FusedActivationOfAddAndMul.
    const int a = b.add(Op::Add, m, c, 5, 5, 8, {0, 0, 0, 1});
    const int r = b.add(Op::Relu6, a, -1, 5, 5, 8);
    const int up = b.add(Op::Resize, r, -1, 10, 10, 8, {0, 1, 0});
    const int nearest = b.add(Op::Resize, up, -1, 20, 20, 8, {0, 0, 1});
    const int avg = b.add(Op::AvgPool, nearest, -1, 10, 10, 8, {2, 2, kSame, 0, 0, 0, 3, 3});
    const int mx = b.add(Op::MaxPool, avg, -1, 5, 5, 8, {2, 2, kSame, 0, 0, 0, 2, 2});
    const int32_t w3 = b.weights(std::vector<uint16_t>(2 * 4 * 8, nn_test::toHalf(0.5f)));
    const int32_t b3 = b.weights({0.125f, -0.125f});
    // The 2 * 4 * 8 weights are two output channels, four taps and eight input channels; the node
    // goes from 5x5x8 to 10x10x2.
    const int t = b.add(Op::TransposeConv2D, mx, -1, 10, 10, 2, {2, 2, 1, 0, w3, b3, 2, 2});
    const int relu = b.add(Op::Relu, t, -1, 10, 10, 2);
    const int pad = b.add(Op::Pad, relu, -1, 10, 10, 4, {0, 0, 0, 0, 0, 2});
    const int flat = b.add(Op::Copy, pad, -1, 1, 100, 4);
    const int cat = b.add(Op::Concat, flat, flat, 1, 200, 4, {1});
    b.add(Op::Concat, cat, cat, 1, 200, 8, {3});
    // The builder is returned by value, and callers keep it alive while their nets load from
    // descriptors that point into it.
    return b;
}

TEST(Lifecycle, SecondRunIsBitIdentical) {
    const NetBuilder b = everyOperation();
    // Each add appends one tensor, so the last shape index is the output of the last node.
    const int last = static_cast<int>(b.shapes.size()) - 1;
    fx::Net net;
    net.load(b.desc(last));
    fillTagged(net, 0);
    for (float& v : net.buffer(0)) {
        // sin gives non-integer inputs in [-1, 1], so rounding that differs between the two runs
        // would show.
        v = std::sin(v);
    }
    net.run();
    std::vector<std::vector<float>> first;
    // Every tensor is compared, not just the output, which catches a buffer that accumulates
    // across runs instead of being overwritten.
    for (int i = 0; i <= last; ++i) {
        first.push_back(net.buffer(i));
    }
    net.run();
    for (int i = 0; i <= last; ++i) {
        ASSERT_EQ(std::memcmp(first[i].data(), net.buffer(i).data(), first[i].size() * 4), 0)
            << "tensor " << i;
    }
}

TEST(Lifecycle, LoadingTwiceGivesTheSameStateAsOnce) {
    const NetBuilder b = everyOperation();
    const int last = static_cast<int>(b.shapes.size()) - 1;
    fx::Net once;
    once.load(b.desc(last));
    fx::Net twice;
    twice.load(b.desc(last));
    fillTagged(twice, 0);
    twice.run(); // dirty every buffer before reloading
    // Reloading the used net must zero every buffer and rebuild weights, bias and parameters
    // identically.
    twice.load(b.desc(last));

    ASSERT_EQ(once.nodes().size(), twice.nodes().size());
    for (size_t i = 0; i < once.nodes().size(); ++i) {
        EXPECT_EQ(once.nodes()[i].weights, twice.nodes()[i].weights);
        EXPECT_EQ(once.nodes()[i].bias, twice.nodes()[i].bias);
        // The parameters are compared as 32 raw bytes.
        EXPECT_EQ(std::memcmp(once.nodes()[i].params, twice.nodes()[i].params, 32), 0);
    }
    ASSERT_EQ(once.shapes().size(), twice.shapes().size());
    for (int i = 0; i <= last; ++i) {
        // Every buffer, the input included, must be all zeros right after the reload.
        EXPECT_EQ(twice.buffer(i), std::vector<float>(once.buffer(i).size(), 0.0f)) << i;
    }
    fillTagged(once, 0);
    fillTagged(twice, 0);
    once.run();
    twice.run();
    EXPECT_EQ(once.buffer(last), twice.buffer(last));
}

} // namespace
