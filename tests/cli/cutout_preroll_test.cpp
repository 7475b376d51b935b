// A Cutout export is cut out from its first frame: qorfx-host's pre-roll hands the keyer the first
// input frame until its worker thread has a result. The astronaut photo goes through the real
// binary as a one-frame picture, a sheet of the backgrounds and a 30-frame clip; the alpha is
// compared with the reference person mask (tests/fixtures/nn). The rocket photo, with no person
// in it, shows the pre-roll's longest wait.
// Usage: cli_cutout_preroll_test QORFX_HOST QORFX_Cutout WORK_DIR
#include "host/image.h"
#include "tests/cli/cli_gtest_support.h"
#include "tests/subject_e2e/mask_compare.h"
#include "tests/subject_e2e/subject_photos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace clitest;

// The keyer's alpha against the reference mask, as the plug-in's own end-to-end tests keep it.
constexpr double kMinOverlap = 0.95;
// The sheet's tiles sit this far from its edges and from each other (command_sheet.cpp).
constexpr int kSheetGap = 6;
// Every frame of a clip keeps at least this share of the last frame's opaque pixels.
constexpr double kMinOpaqueShareOfLast = 0.9;

const subjecttest::AstronautFraming& wideFraming() {
    return subjecttest::kAstronautFramings[0];
}

// The wide astronaut as a PNG in the work folder, and its reference mask.
std::string astronautPicture(subjecttest::Mask& reference) {
    const std::string path = gWork + "/astronaut_wide.png";
    host::Image picture;
    std::string error;
    EXPECT_TRUE(subjecttest::loadFraming(wideFraming(), picture, reference, error)) << error;
    EXPECT_TRUE(host::savePng(path, picture, error)) << error;
    return path;
}

// The first tile of a sheet (bottom row first, as read back).
host::Image firstTile(const host::Image& sheet, int width, int height) {
    host::Image tile(width, height);
    const int bottom = sheet.height - kSheetGap - height; // rows are bottom first
    for (int y = 0; y < height; ++y) {
        std::memcpy(tile.pixel(0, y), sheet.pixel(kSheetGap, bottom + y), size_t(width) * 4);
    }
    return tile;
}

size_t opaquePixels(const host::Image& image) {
    size_t count = 0;
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        count += image.rgba[i] >= 128 ? 1 : 0;
    }
    return count;
}

// A picture command on the astronaut with the firmest edge (the mask is compared, not its
// softness); the output holds the cut-out picture at the reference mask's aspect.
struct PictureCase {
    const char* name;
    const char* arguments; // after the plug-in, --in and the output
    host::Image (*cutOut)(const host::Image& output);
};

const PictureCase kPictureCases[] = {
    {"OneFrameRender", "render --param 'Edge Soft=0'",
     [](const host::Image& output) { return output; }},
    // The first element of "Background" is "Transparent".
    {"SheetOfBackgrounds", "sheet --param 'Edge Soft=0' --vary Background --tile 512x288",
     [](const host::Image& output) { return firstTile(output, 512, 288); }},
};

class CutoutPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(CutoutPicture, IsCutOutAsTheReferenceMask) {
    const PictureCase& test = GetParam();
    subjecttest::Mask reference;
    const std::string input = astronautPicture(reference);
    const std::string out = gWork + "/" + test.name + ".png";
    std::filesystem::remove(out);
    const std::string word = test.arguments;
    const std::string command = word.substr(0, word.find(' '));
    const int status = std::system((shellWord(gHost) + " " + command + " " + shellWord(gPlugin) +
                                    " --in " + shellWord(input) + " --out " + shellWord(out) +
                                    word.substr(word.find(' ')) + " >/dev/null")
                                       .c_str());
    ASSERT_EQ(status, 0);
    const host::Image cut = test.cutOut(readPicture(out));
    const subjecttest::Mask ours = subjecttest::thresholdedAndReduced(
        cut, wideFraming().analysisWidth, wideFraming().analysisHeight, 3);
    EXPECT_GE(subjecttest::intersectionOverUnion(ours, subjecttest::thresholded(reference)),
              kMinOverlap);
}

INSTANTIATE_TEST_SUITE_P(Preroll, CutoutPicture, testing::ValuesIn(kPictureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// With no person in the picture the output stays entirely transparent: the pre-roll waits its
// longest and says so in one line, and the render still succeeds.
TEST(CutoutPicture, PrerollSaysWhenItsLongestWaitEndsWithoutAResult) {
    host::Image rocket;
    std::string error;
    ASSERT_TRUE(subjecttest::rocketSquare(rocket, error)) << error;
    const std::string input = gWork + "/rocket.png";
    ASSERT_TRUE(host::savePng(input, rocket, error)) << error;
    const std::string log = gWork + "/rocket_stderr.txt";
    ASSERT_EQ(std::system((shellWord(gHost) + " render " + shellWord(gPlugin) + " --in " +
                           shellWord(input) + " --out " + shellWord(gWork + "/rocket_out.png") +
                           " >/dev/null 2>" + shellWord(log))
                              .c_str()),
              0);
    EXPECT_NE(fileText(log).find("the output was still entirely transparent after a 3 s pre-roll"),
              std::string::npos)
        << fileText(log);
}

TEST(CutoutClip, ThirtyFrameExportHasNoEmptyFrame) {
    subjecttest::Mask reference;
    const std::string input = astronautPicture(reference);
    const std::string dir = gWork + "/clip";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string clip = dir + "/astronaut.mkv";
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -v error -loop 1 -framerate 30 -i " + shellWord(input) +
                     " -frames:v 30 -vf scale=640:360 -c:v ffv1 -pix_fmt bgra " + shellWord(clip))
                        .c_str()),
        0);
    ASSERT_EQ(std::system((shellWord(gHost) + " video " + shellWord(gPlugin) + " --in " +
                           shellWord(clip) + " --out " + shellWord(dir + "/f_%05d.png") +
                           " --quiet >/dev/null")
                              .c_str()),
              0);
    std::vector<size_t> opaque;
    for (int frame = 1; frame <= 30; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/f_%05d.png", frame);
        opaque.push_back(opaquePixels(readPicture(dir + name)));
    }
    ASSERT_GT(opaque.back(), size_t(640 * 360 / 10)) << "the last frame is not cut out";
    for (size_t frame = 0; frame < opaque.size(); ++frame) {
        EXPECT_GE(double(opaque[frame]), kMinOpaqueShareOfLast * double(opaque.back()))
            << "frame " << frame + 1;
    }
}

} // namespace
