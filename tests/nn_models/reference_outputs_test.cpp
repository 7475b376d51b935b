// The embedded networks, run by the interpreter on real photographs, against the outputs of the
// networks' own runtime (tests/fixtures/nn/README.md says how those were made). They run on the
// kernel path networks that opt in get here (QORFX_NN_PATH picks one; ctest runs each).
#include "fx/nn/models.h"
#include "fx/nn/net.h"
#include "fx/subject/face_decode.h"
#include "tools/common/read_file.h"
#include "tools/nnrun/net_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFixture(const std::string& name) {
    return tools::readFile(std::string(QORFX_NN_FIXTURE_DIR) + "/" + name)
        .value_or(std::vector<uint8_t>());
}

// Runs a net once on an RGBA fixture and returns the net for reading its outputs.
void runOn(fx::Net& net, const char* netName, const std::string& picture) {
    const nnrun::NetChoice* choice = nnrun::findNet(netName);
    ASSERT_NE(choice, nullptr);
    const std::vector<uint8_t> rgba = readFixture(picture);
    const auto pixels = static_cast<size_t>(nnrun::inputWidth(*choice->desc)) *
                        static_cast<size_t>(nnrun::inputHeight(*choice->desc));
    ASSERT_EQ(rgba.size(), 4 * pixels) << picture;
    ASSERT_TRUE(net.load(*choice->desc, fx::processorKernelPath()));
    std::cout << "kernel path " << fx::kernelPathName(net.kernelPath()) << "\n";
    nnrun::fillInput(rgba, choice->range, net.buffer(net.inputIndex()));
    net.run();
}

// How the worker turns a probability into a mask byte: halves away from zero.
int maskByte(float m) {
    if (!(m > 0.0f))
        return 0;
    if (m >= 1.0f)
        return 255;
    return static_cast<int>(std::lround(m * 255.0f));
}

struct MaskCase {
    const char* net;
    const char* picture;
    const char* reference; // the reference runtime's mask, one byte per pixel
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.net << " on " << c.picture;
}

class SegmentationReference : public testing::TestWithParam<MaskCase> {};

TEST_P(SegmentationReference, MaskMatchesTheReferenceRuntime) {
    const MaskCase& c = GetParam();
    fx::Net net;
    ASSERT_NO_FATAL_FAILURE(runOn(net, c.net, c.picture));
    const std::vector<float>& mask = net.buffer(net.outputIndex());
    const std::vector<uint8_t> reference = readFixture(c.reference);
    ASSERT_EQ(mask.size(), reference.size());

    // The reference is the runtime's float rounded to bytes, and both sides sum the same
    // half-precision weights in float32 (in different orders): one byte step is the most
    // rounding can separate them; whole bytes must agree almost everywhere.
    size_t equalBytes = 0, outside = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        equalBytes += maskByte(mask[i]) == reference[i] ? 1 : 0;
        outside += std::abs(mask[i] * 255.0f - static_cast<float>(reference[i])) > 1.0f ? 1 : 0;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_GE(static_cast<double>(equalBytes), 0.999 * static_cast<double>(mask.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Astronaut, SegmentationReference,
    testing::Values(MaskCase{"seg-square", "astro_sq.rgba", "astro_sq_maskA.u8"},
                    MaskCase{"seg-wide", "astro_wide.rgba", "astro_wide_maskA.u8"}));

TEST(SegmentationReference, PhotoWithoutAPersonHasNoPersonPixel) {
    fx::Net net;
    ASSERT_NO_FATAL_FAILURE(runOn(net, "seg-square", "rocket_sq.rgba"));
    int person = 0;
    for (float m : net.buffer(net.outputIndex()))
        person += m >= 0.5f ? 1 : 0;
    EXPECT_EQ(person, 0);
}

// One number from the reference detection file ("key": value).
double jsonNumber(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos)
        return NAN;
    return std::stod(json.substr(json.find(':', at) + 1));
}

TEST(FaceReference, BestAnchorBoxMatchesTheReferenceDetection) {
    fx::Net net;
    ASSERT_NO_FATAL_FAILURE(runOn(net, "face", "astro_face.rgba"));
    fx::FaceAnchors anchors;
    fx::buildFaceAnchors(anchors);
    const std::optional<fx::FaceBox> face =
        fx::bestFace(anchors, net.buffer(net.outputIndex()), net.buffer(net.output2Index()));
    ASSERT_TRUE(face.has_value());
    EXPECT_GT(face->p, 0.5f);

    const std::vector<uint8_t> bytes = readFixture("astro_face.json");
    const std::string json(bytes.begin(), bytes.end());
    // The reference blends overlapping detections; the best single anchor lands within 0.01.
    constexpr double kBoxTolerance = 0.01;
    EXPECT_NEAR(face->cx, jsonNumber(json, "xCenter"), kBoxTolerance);
    EXPECT_NEAR(face->cy, jsonNumber(json, "yCenter"), kBoxTolerance);
    EXPECT_NEAR(face->w, jsonNumber(json, "width"), kBoxTolerance);
    EXPECT_NEAR(face->h, jsonNumber(json, "height"), kBoxTolerance);
}

} // namespace
