// run() must not touch the heap: every buffer exists from load() on. The test process's
// allocation counter counts the allocations made while a run is in progress.
#include "fx/nn/net.h"
#include "kernel_paths.h"
#include "net_builder.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

#ifdef QORFX_HAVE_NN_MODELS
#include "fx/nn/models.h"
#endif

namespace {

using fx::Op;

// Only the run sits between start and stop, so allocations made by load are outside the counted
// window.
int64_t allocationsDuringRun(fx::Net& net) {
    alloc_count::start();
    net.run();
    return alloc_count::stop().counts.total();
}

// This test guards the zero-count tests below: if the counter missed allocations, those tests
// would pass without proving anything.
TEST(NoAllocation, CountingSeesAnAllocation) {
    alloc_count::start();
    auto* p = new std::vector<float>(16);
    const int64_t counted = alloc_count::stop().counts.total();
    delete p;
    EXPECT_GE(counted, 1);
}

TEST(NoAllocation, RunOfEveryOperationAllocatesNothing) {
    // The chain uses every operation kind, so each operator's run code is inside the counted
    // window. The first stride-2 3x3 convolution takes 12x12 down to 6x6.
    nn_test::NetBuilder b(12, 12, 3);
    const int32_t w1 = b.weights(std::vector<uint16_t>(8 * 9 * 3, nn_test::toHalf(0.125f)));
    const int32_t b1 = b.weights(std::vector<uint16_t>(8, nn_test::toHalf(0.5f)));
    const int c = b.add(Op::Conv2D, 0, -1, 6, 6, 8, {2, 2, 0, 0, w1, b1, 3, 3});
    const int32_t w2 = b.weights(std::vector<uint16_t>(8 * 8, nn_test::toHalf(0.25f)));
    const int pw = b.add(Op::Conv2D, c, -1, 6, 6, 8, {1, 1, 0, 0, w2, b1, 1, 1});
    const int32_t w3 = b.weights(std::vector<uint16_t>(9 * 8, nn_test::toHalf(-0.25f)));
    const int dw = b.add(Op::DepthwiseConv2D, pw, -1, 6, 6, 8, {1, 1, 0, 0, w3, b1, 3, 3});
    const int hs = b.add(Op::HardSwish, dw, -1, 6, 6, 8);
    const int g = b.add(Op::GlobalAvgPool, hs, -1, 1, 1, 8);
    const int s = b.add(Op::Sigmoid, g, -1, 1, 1, 8);
    const int m = b.add(Op::Mul, hs, s, 6, 6, 8);
    const int a = b.add(Op::Add, m, c, 6, 6, 8);
    const int r = b.add(Op::Relu, a, -1, 6, 6, 8);
    const int r6 = b.add(Op::Relu6, r, -1, 6, 6, 8);
    // The Resize parameters are {alignCorners, halfPixel, nearest}: this node is bilinear with
    // half-pixel centres, and the next one is nearest neighbour.
    const int up = b.add(Op::Resize, r6, -1, 12, 12, 8, {0, 1, 0});
    const int nearest = b.add(Op::Resize, up, -1, 24, 24, 8, {0, 0, 1});
    const int avg = b.add(Op::AvgPool, nearest, -1, 12, 12, 8, {2, 2, 0, 0, 0, 0, 3, 3});
    const int mx = b.add(Op::MaxPool, avg, -1, 6, 6, 8, {2, 2, 0, 0, 0, 0, 2, 2});
    const int32_t w4 = b.weights(std::vector<uint16_t>(4 * 8, nn_test::toHalf(0.5f)));
    // This transposed convolution (2x2, stride 2) doubles 6x6x8 to 12x12x1. Its 4 * 8 weights are
    // four taps times eight input channels.
    const int t = b.add(Op::TransposeConv2D, mx, -1, 12, 12, 1, {2, 2, 1, 0, w4, b1, 2, 2});
    const int pad = b.add(Op::Pad, t, -1, 12, 12, 4, {0, 0, 0, 0, 0, 3});
    const int flat = b.add(Op::Copy, pad, -1, 1, 144, 4);
    // Concat on axis 1 doubles the rows from 144 to 288. The node after it, on axis 3, doubles the
    // channels from 4 to 8.
    const int cat = b.add(Op::Concat, flat, flat, 1, 288, 4, {1});
    const int last = b.add(Op::Concat, cat, cat, 1, 288, 8, {3});
    // Each path gets its own net, because the wider paths run their own kernels and each must be
    // allocation-free.
    for (fx::KernelPath path : nn_test::availablePaths()) {
        fx::Net net;
        net.load(b.desc(last), path);
        EXPECT_EQ(allocationsDuringRun(net), 0) << fx::kernelPathName(path);
    }
}

#ifdef QORFX_HAVE_NN_MODELS
TEST(NoAllocation, RunOfTheEmbeddedNetworksAllocatesNothing) {
    for (const fx::NetDesc* d : {&fx::kSegNetSquare, &fx::kSegNetWide, &fx::kFaceNet}) {
        for (fx::KernelPath path : nn_test::availablePaths()) {
            fx::Net net;
            net.load(*d, path);
            // A constant input is enough: the counter measures heap use, which must not depend on
            // the data.
            for (float& v : net.buffer(net.inputIndex())) {
                v = 0.5f;
            }
            EXPECT_EQ(allocationsDuringRun(net), 0) << fx::kernelPathName(path);
        }
    }
}
#endif

} // namespace

// This is a plain gtest entry point. It strips gtest's own flags from argv, then runs every
// registered test.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
