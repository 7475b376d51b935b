// Which kernels a network that opts in gets: the fastest the processor has, a named one when the
// processor has it, and the exact baseline path whenever it has nothing newer.
#include "fx/nn/kernel_path.h"
#include "fx/nn/net.h"
#include "net_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fx::KernelPath;

TEST(KernelPathChoice, FastestTheProcessorHasOrTheOneAskedForIfItHasIt) {
    const fx::ProcessorFeatures none{false, false};
    const fx::ProcessorFeatures avx2{true, false};
    const fx::ProcessorFeatures avx512{true, true};
    const fx::ProcessorFeatures avx512WithoutFma{false, true}; // never seen; must not pick 512
    struct Case {
        fx::ProcessorFeatures cpu;
        const char* request;
        KernelPath expected;
    };
    // The cases cover each processor with no request, with a request it lacks (the fastest it has
    // is chosen instead) and with one it has. Avx512 needs both flags, so a processor reporting
    // avx512 without avx2Fma falls all the way to Sse2.
    const Case cases[] = {
        {none, nullptr, KernelPath::Sse2},
        {none, "avx2", KernelPath::Sse2},
        {none, "avx512", KernelPath::Sse2},
        {avx512WithoutFma, nullptr, KernelPath::Sse2},
        {avx512WithoutFma, "avx512", KernelPath::Sse2},
        {avx2, nullptr, KernelPath::Avx2},
        {avx2, "avx512", KernelPath::Avx2},
        {avx2, "sse2", KernelPath::Sse2},
        {avx512, nullptr, KernelPath::Avx512},
        {avx512, "", KernelPath::Avx512},
        {avx512, "AVX2", KernelPath::Avx512}, // names are lower case; unknown means no request
        {avx512, "avx2", KernelPath::Avx2},
        {avx512, "sse2", KernelPath::Sse2},
    };
    for (const Case& c : cases) {
        // The features are passed in as an argument, so every processor kind is tested on whatever
        // machine runs the test.
        EXPECT_EQ(fx::chooseKernelPath(c.cpu, c.request), c.expected)
            << (c.request ? c.request : "(none)") << " on avx2+fma " << c.cpu.avx2Fma << " avx512 "
            << c.cpu.avx512;
    }
}

TEST(KernelPathChoice, ProcessorPathIsOneItCanRunAndNamesItself) {
    const fx::ProcessorFeatures cpu = fx::processorFeatures();
    const KernelPath path = fx::processorKernelPath();
    EXPECT_EQ(path, fx::processorKernelPath()); // decided once
    // The detected path must be one that the reported features allow: Avx2 only with avx2Fma,
    // Avx512 only with both flags. Sse2 is accepted on any processor.
    EXPECT_TRUE(path == KernelPath::Sse2 || (path == KernelPath::Avx2 && cpu.avx2Fma) ||
                (path == KernelPath::Avx512 && cpu.avx2Fma && cpu.avx512));
    EXPECT_STREQ(fx::kernelPathName(path), path == KernelPath::Sse2   ? "sse2"
                                           : path == KernelPath::Avx2 ? "avx2"
                                                                      : "avx512");
}

TEST(KernelPathChoice, PlainLoadAndSse2RunTheExactPathWithNothingRepacked) {
    nn_test::NetBuilder b(4, 4, 3);
    // These are 3 * 5 half weights of 0.5 for a 1x1 convolution from 3 to 5 channels. The bias
    // offset is -1, so no bias values are read.
    const int32_t w = b.weights(std::vector<uint16_t>(3 * 5, nn_test::toHalf(0.5f)));
    const int conv = b.add(fx::Op::Conv2D, 0, -1, 4, 4, 5, {1, 1, 0, 0, w, -1, 1, 1});
    // The load without a path and the one naming Sse2 must both end on the exact Sse2 path, with
    // no weights repacked for a wider kernel.
    for (bool named : {false, true}) {
        fx::Net net;
        if (named) {
            net.load(b.desc(conv), KernelPath::Sse2);
        } else {
            net.load(b.desc(conv));
        }
        EXPECT_EQ(net.kernelPath(), KernelPath::Sse2);
        EXPECT_EQ(net.repackedFloats(), 0u);
    }
}

} // namespace
