// The tiled convolution kernels against the literal definitions on random data, over shapes chosen
// to reach every tile size, channel tail, border column and fallback: bit-identical on the exact
// path, within rounding on each wider path this processor has.
#include "fx/nn/half.h"
#include "fx/nn/net.h"
#include "kernel_paths.h"
#include "net_builder.h"
#include "reference_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

using nn_test::ConvCase;
using nn_test::NetBuilder;

// Random binary16 weights in about [-2, 2], both signs, and random float inputs.
std::vector<uint16_t> randomHalves(std::mt19937& rng, size_t count) {
    std::uniform_int_distribution<int> exponent(8, 15);
    std::uniform_int_distribution<int> mantissa(0, 1023);
    std::uniform_int_distribution<int> sign(0, 1);
    std::vector<uint16_t> bits(count);
    for (auto& b : bits) {
        b = static_cast<uint16_t>((sign(rng) << 15) | (exponent(rng) << 10) | mantissa(rng));
    }
    return bits;
}

std::vector<float> decode(const std::vector<uint16_t>& bits) {
    std::vector<float> values;
    for (uint16_t b : bits) {
        values.push_back(fx::halfToFloat(b));
    }
    return values;
}

void fillRandom(std::mt19937& rng, std::vector<float>& v) {
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    for (float& x : v) {
        x = dist(rng);
    }
}

int sameSize(int in, int stride) {
    return (in + stride - 1) / stride;
}
int validSize(int in, int kernel, int stride) {
    return (in - kernel) / stride + 1;
}

// Output size of a case from the usual rules of its padding.
ConvCase withOutput(ConvCase k) {
    if (k.padding == 0) {
        k.outH = sameSize(k.inH, k.strideH);
        k.outW = sameSize(k.inW, k.strideW);
    } else {
        k.outH = validSize(k.inH, k.kernelH, k.strideH);
        k.outW = validSize(k.inW, k.kernelW, k.strideW);
    }
    return k;
}

bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

enum class Kind { Conv, Depthwise, Transpose };

std::vector<float> absolute(std::vector<float> v) {
    for (float& x : v) {
        x = std::fabs(x);
    }
    return v;
}

std::vector<float> reference(Kind kind, const ConvCase& k, const std::vector<float>& in,
                             const std::vector<float>& w, const std::vector<float>& bias) {
    return kind == Kind::Conv        ? nn_test::referenceConv2D(k, in, w, bias)
           : kind == Kind::Depthwise ? nn_test::referenceDepthwise(k, in, w, bias)
                                     : nn_test::referenceTransposeConv(k, in, w, bias);
}

// The wider paths keep the order of every sum but round once per fused multiply-add instead of
// twice; the roundings of the two sums drift apart like a random walk, about sqrt(n) * epsilon of
// the sum of absolute terms for n terms (here up to 226; 1e-5 is 170 epsilon).
constexpr float kWideTolerance = 1e-5f;

void checkAgainstReference(Kind kind, const ConvCase& k, unsigned seed, fx::KernelPath path) {
    std::mt19937 rng(seed);
    NetBuilder b(k.inH, k.inW, k.cin);
    const int cinForWeights = kind == Kind::Depthwise ? 1 : k.cin;
    const auto wBits =
        randomHalves(rng, static_cast<size_t>(k.cout * k.kernelH * k.kernelW * cinForWeights));
    const auto bBits = randomHalves(rng, static_cast<size_t>(k.cout));
    const int32_t wOffset = b.weights(wBits);
    const int32_t bOffset = b.weights(bBits);
    const fx::Op op = kind == Kind::Conv        ? fx::Op::Conv2D
                      : kind == Kind::Depthwise ? fx::Op::DepthwiseConv2D
                                                : fx::Op::TransposeConv2D;
    const int out =
        b.add(op, 0, -1, k.outH, k.outW, k.cout,
              {k.strideW, k.strideH, k.padding, k.act, wOffset, bOffset, k.kernelH, k.kernelW});
    fx::Net net;
    net.load(b.desc(out), path);
    ASSERT_EQ(net.kernelPath(), path);
    fillRandom(rng, net.buffer(0));
    net.run();

    const std::vector<float> w = decode(wBits);
    const std::vector<float> bias = decode(bBits);
    const std::vector<float>& in = net.buffer(0);
    const std::vector<float> expected = reference(kind, k, in, w, bias);
    const std::vector<float>& got = net.buffer(out);
    const auto where = [&] {
        std::ostringstream os;
        os << fx::kernelPathName(path) << ": in " << k.inH << "x" << k.inW << "x" << k.cin
           << " out " << k.outH << "x" << k.outW << "x" << k.cout << " kernel " << k.kernelH << "x"
           << k.kernelW << " stride " << k.strideH << "," << k.strideW << " padding " << k.padding
           << " act " << k.act;
        return os.str();
    };
    if (path == fx::KernelPath::Sse2) {
        EXPECT_TRUE(bitIdentical(got, expected)) << where();
        return;
    }
    ConvCase plain = k;
    plain.act = 0;
    const std::vector<float> scale =
        reference(kind, plain, absolute(in), absolute(w), absolute(bias));
    ASSERT_EQ(got.size(), expected.size()) << where();
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_LE(std::fabs(got[i] - expected[i]), kWideTolerance * scale[i])
            << where() << " element " << i;
    }
}

void checkEveryPath(Kind kind, const ConvCase& k, unsigned seed) {
    for (fx::KernelPath path : nn_test::availablePaths()) {
        checkAgainstReference(kind, k, seed, path);
    }
}

TEST(ConvPaths, Conv2DMatchesLiteralOrderOnEveryPath) {
    // in h, w, c; out (from padding); cout; kernel; stride; padding; act
    const ConvCase cases[] = {
        {9, 7, 5, 0, 0, 13, 1, 1, 1, 1, 0, 0},   // pointwise, pixel and channel tails
        {5, 5, 16, 0, 0, 24, 1, 1, 1, 1, 1, 0},  // pointwise, 12-wide tiles
        {3, 11, 7, 0, 0, 27, 1, 1, 1, 1, 0, 1},  // pointwise, every tile width, Relu
        {4, 4, 3, 0, 0, 1, 1, 1, 1, 1, 0, 2},    // pointwise to one channel, Relu6
        {17, 19, 3, 0, 0, 16, 3, 3, 2, 2, 0, 0}, // first layer shape: 3x3 stride 2 Same
        {13, 15, 5, 0, 0, 6, 3, 3, 1, 1, 0, 1},  // 3x3 stride 1 Same
        {16, 16, 3, 0, 0, 24, 5, 5, 2, 2, 0, 0}, // 5x5 stride 2 Same, even size
        {11, 10, 6, 0, 0, 10, 3, 2, 1, 2, 1, 0}, // unequal kernel and strides, Valid
        {3, 3, 2, 0, 0, 9, 5, 5, 1, 1, 0, 0},    // kernel wider than the input: no interior
        {8, 9, 7, 0, 0, 5, 1, 1, 2, 2, 0, 0},    // 1x1 with stride 2 takes the window path
        {6, 30, 9, 0, 0, 42, 3, 3, 1, 1, 0, 2},  // 42 channels: tail of two
    };
    unsigned seed = 1;
    for (const ConvCase& k : cases) {
        checkEveryPath(Kind::Conv, withOutput(k), seed++);
    }
}

TEST(ConvPaths, DepthwiseMatchesLiteralOrderOnEveryPath) {
    const ConvCase cases[] = {
        {9, 13, 16, 0, 0, 16, 3, 3, 1, 1, 0, 0}, {10, 11, 72, 0, 0, 72, 3, 3, 2, 2, 0, 1},
        {7, 9, 13, 0, 0, 13, 5, 5, 1, 1, 0, 2},  {12, 12, 96, 0, 0, 96, 5, 5, 2, 2, 0, 0},
        {5, 6, 3, 0, 0, 3, 3, 3, 1, 1, 1, 0},    {3, 2, 6, 0, 0, 6, 5, 5, 1, 1, 0, 0},
        {8, 21, 42, 0, 0, 42, 3, 3, 2, 2, 0, 0}, {7, 7, 1, 0, 0, 1, 3, 3, 1, 1, 0, 0},
    };
    unsigned seed = 100;
    for (ConvCase k : cases) {
        k = withOutput(k);
        checkEveryPath(Kind::Depthwise, k, seed++);
    }
}

TEST(ConvPaths, TransposeConvMatchesLiteralOrderOnEveryPath) {
    // Output sizes are given: in * stride for the decoder's shape, others with overlap and crop.
    const ConvCase cases[] = {
        {9, 7, 16, 18, 14, 1, 2, 2, 2, 2, 1, 0}, // the segmentation head's shape
        {5, 6, 5, 10, 12, 3, 3, 3, 2, 2, 1, 0},  // overlapping taps, crop 0 (odd overhang)
        {4, 4, 3, 8, 8, 2, 4, 4, 2, 2, 1, 0},    // crop 1
        {6, 5, 7, 6, 5, 5, 3, 3, 1, 1, 1, 0},    // stride 1, crop 1
        {3, 3, 64, 6, 6, 20, 3, 3, 2, 2, 1, 0},  // too large for the local copies
        {7, 3, 2, 14, 6, 1, 2, 3, 2, 2, 1, 0},   // taps not a multiple of four
    };
    unsigned seed = 200;
    for (const ConvCase& k : cases) {
        checkEveryPath(Kind::Transpose, k, seed++);
    }
}

// The wider paths fold an activation node into the store of the node before it, and a residual Add
// into the convolution that feeds it, when that node alone reads the result. Chains that may and
// may not be folded give the exact path's outputs within rounding.
TEST(ConvPaths, FoldedChainsGiveTheExactPathsOutputs) {
    std::mt19937 rng(7);
    const int h = 10, w = 11, c = 20; // 20 channels: a part vector on every wider path
    NetBuilder b(h, w, c);
    const auto layer = [&](fx::Op op, int in, int cout, int kernel) {
        const int cin = op == fx::Op::DepthwiseConv2D ? 1 : b.shapes[in].c;
        const int32_t wo =
            b.weights(randomHalves(rng, static_cast<size_t>(cout * kernel * kernel * cin)));
        const int32_t bo = b.weights(randomHalves(rng, static_cast<size_t>(cout)));
        return b.add(op, in, -1, h, w, cout, {1, 1, 0, 0, wo, bo, kernel, kernel});
    };
    const int p1 = layer(fx::Op::Conv2D, 0, c, 1);
    const int res = b.add(fx::Op::Add, 0, p1, h, w, c, {0, 0, 0, 2}); // residual, Relu6 in the add
    const int r1 = b.add(fx::Op::Relu, res, -1, h, w, c);             // not folded: act already
    const int k3 = layer(fx::Op::Conv2D, r1, 24, 3);
    const int hs = b.add(fx::Op::HardSwish, k3, -1, h, w, 24);
    const int dw = layer(fx::Op::DepthwiseConv2D, hs, 24, 3);
    const int r6 = b.add(fx::Op::Relu6, dw, -1, h, w, 24);
    const int p2 = layer(fx::Op::Conv2D, r6, c, 1);    // read twice: not folded
    const int later = layer(fx::Op::Conv2D, r1, c, 1); // made after p2: not a residual
    const int sum = b.add(fx::Op::Add, p2, later, h, w, c);
    const int relu = b.add(fx::Op::Relu, sum, -1, h, w, c);
    const int scaled = b.add(fx::Op::Mul, relu, p2, h, w, c); // Mul then HardSwish
    const int last = b.add(fx::Op::HardSwish, scaled, -1, h, w, c);
    const fx::NetDesc d = b.desc(last, r1);

    fx::Net exact;
    exact.load(d);
    fillRandom(rng, exact.buffer(0));
    exact.run();
    for (fx::KernelPath path : nn_test::availablePaths()) {
        fx::Net net;
        net.load(d, path);
        net.buffer(0) = exact.buffer(0);
        net.run();
        for (int out : {last, r1}) {
            const std::vector<float>& want = exact.buffer(out);
            const std::vector<float>& got = net.buffer(out);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                // Four layers of sums of up to 216 products each; values reach a few thousand.
                ASSERT_NEAR(got[i], want[i], 1e-4f * (1.0f + std::fabs(want[i])))
                    << fx::kernelPathName(path) << " tensor " << out << " element " << i;
            }
        }
    }
}

} // namespace
