// The subject analysis runs its networks on the exact path unless its effect opted in: its mask is
// then bit for bit what the exact interpreter gives; opted in, what the processor's path gives.
#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "fx/subject/subject_analysis.h"
#include "tools/common/read_file.h"
#include "tools/nnrun/net_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(SubjectKernelPath, MaskIsTheChosenPathsBitForBit) {
    const std::vector<uint8_t> topFirst =
        tools::readFile(std::string(QORFX_NN_FIXTURE_DIR) + "/astro_sq.rgba")
            .value_or(std::vector<uint8_t>());
    constexpr int32_t kSide = 256;
    constexpr size_t kRowBytes = kSide * 4;
    ASSERT_EQ(topFirst.size(), kRowBytes * kSide);
    std::vector<uint8_t> bottomFirst(topFirst.size()); // as the GL stage reads it back
    for (size_t r = 0; r < kSide; ++r) {
        std::memcpy(bottomFirst.data() + r * kRowBytes,
                    topFirst.data() + (kSide - 1 - r) * kRowBytes, kRowBytes);
    }

    for (const bool fast : {false, true}) {
        fx::Net net;
        net.load(fx::kSegNetSquare, fast ? fx::processorKernelPath() : fx::KernelPath::Sse2);
        nnrun::fillInput(topFirst, nnrun::InputRange::Unit, net.buffer(net.inputIndex()));
        net.run();
        const std::vector<float>& expected = net.buffer(net.outputIndex());

        fx::SubjectAnalysis analysis;
        analysis.setFastNetworks(fast);
        const std::span<const float> mask = analysis.segmentSquare(bottomFirst, kSide);
        ASSERT_EQ(mask.size(), expected.size());
        EXPECT_EQ(std::memcmp(mask.data(), expected.data(), expected.size() * sizeof(float)), 0)
            << (fast ? "opted in" : "not opted in");
    }
}

} // namespace
