// Alpha in files is straight, alpha in FFGL frames premultiplied: qorfx-host converts on the way
// in and out. Runs the real binary on pictures made here and on a clip with an alpha
// ramp through every container that keeps alpha, decoding the results back with ffmpeg.
// Usage: cli_straight_alpha_test QORFX_HOST PLUGIN WORK_DIR
#include "host/image.h"
#include "tests/cli/cli_gtest_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace clitest;

// Runs qorfx-host with the arguments; the exit code, stderr in *errors when asked.
int runHost(const std::string& arguments, std::string* errors = nullptr) {
    const std::string log = gWork + "/host_stderr.txt";
    const int status = std::system(
        (shellWord(gHost) + " " + arguments + " >/dev/null 2>" + shellWord(log)).c_str());
    if (errors != nullptr) {
        *errors = fileText(log);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

host::Image flatPicture(int width, int height, std::array<uint8_t, 4> rgba) {
    host::Image image(width, height);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        std::copy(rgba.begin(), rgba.end(), &image.rgba[i]);
    }
    return image;
}

std::string writePicture(const std::string& name, const host::Image& image) {
    const std::string path = gWork + "/" + name;
    std::string error;
    EXPECT_TRUE(host::savePng(path, image, error)) << error;
    return path;
}

int largestDifference(const uint8_t* a, const uint8_t* b, int channels) {
    int largest = 0;
    for (int c = 0; c < channels; ++c) {
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    }
    return largest;
}

// A flat colour at 128 of 255 alpha, in straight colour as PNG stores it.
constexpr std::array<uint8_t, 4> kHalfOrange{200, 120, 40, 128};

TEST(StraightAlpha, HalfTransparentPictureComesBackThroughThePassThrough) {
    const std::string in = writePicture("half.png", flatPicture(64, 36, kHalfOrange));
    const std::string out = gWork + "/half_mix0.png";
    ASSERT_EQ(runHost("render " + shellWord(gPlugin) + " --in " + shellWord(in) +
                      " --mix 0 --out " + shellWord(out)),
              0);
    const host::Image image = readPicture(out);
    int worst = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        worst = std::max(worst, largestDifference(&image.rgba[i], kHalfOrange.data(), 4));
    }
    EXPECT_LE(worst, 1) << "premultiplied in and back out, 8 bits each way";
}

// The posterize picks its ink from the colour, whatever the coverage: a half-transparent picture
// prints in the same ink as the opaque one and keeps its alpha.
TEST(StraightAlpha, HalfTransparentPicturePrintsInTheInkOfTheOpaqueOne) {
    std::array<uint8_t, 4> opaque = kHalfOrange;
    opaque[3] = 255;
    const std::string common = " --param Grain=0 --param Inks=Sunset";
    const std::string halfOut = gWork + "/half_print.png";
    const std::string opaqueOut = gWork + "/opaque_print.png";
    ASSERT_EQ(runHost("render " + shellWord(gPlugin) + " --in " +
                      shellWord(writePicture("half.png", flatPicture(64, 36, kHalfOrange))) +
                      common + " --out " + shellWord(halfOut)),
              0);
    ASSERT_EQ(runHost("render " + shellWord(gPlugin) + " --in " +
                      shellWord(writePicture("opaque.png", flatPicture(64, 36, opaque))) + common +
                      " --out " + shellWord(opaqueOut)),
              0);
    const host::Image half = readPicture(halfOut);
    const host::Image full = readPicture(opaqueOut);
    ASSERT_EQ(half.rgba.size(), full.rgba.size());
    int worstColour = 0;
    int worstAlpha = 0;
    for (size_t i = 0; i < half.rgba.size(); i += 4) {
        worstColour = std::max(worstColour, largestDifference(&half.rgba[i], &full.rgba[i], 3));
        worstAlpha = std::max(worstAlpha, std::abs(int(half.rgba[i + 3]) - 128));
    }
    // Unpremultiplying at alpha 128 doubles the rounding of the premultiplied colour.
    EXPECT_LE(worstColour, 2);
    EXPECT_EQ(worstAlpha, 0);
}

// A fully transparent picture written where alpha cannot go, or with --flatten: the backdrop.
TEST(StraightAlpha, TransparentPartsGoOverTheBackdrop) {
    struct Case {
        const char* name;
        const char* arguments;
        std::array<uint8_t, 3> topLeft;  // the square at (0, 0)
        std::array<uint8_t, 3> nextOver; // the square at (16, 0)
        bool warns;                      // alpha went over black without --flatten
    };
    const Case cases[] = {
        {"jpeg over black", "--out @.jpg --quality 100", {0, 0, 0}, {0, 0, 0}, true},
        {"png keeps alpha", "--out @.png", {0, 0, 0}, {0, 0, 0}, false},
        {"png over white",
         "--out @.png --flatten '#FFFFFF'",
         {255, 255, 255},
         {255, 255, 255},
         false},
        {"jpeg over a colour",
         "--out @.jpg --quality 100 --flatten 20a0f0",
         {32, 160, 240},
         {32, 160, 240},
         false},
        {"png over the checkerboard",
         "--out @.png --flatten checker",
         {204, 204, 204},
         {153, 153, 153},
         false},
    };
    const std::string in = writePicture("clear.png", flatPicture(64, 32, {90, 90, 90, 0}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = c.arguments;
        const std::string out = gWork + "/backdrop_" + std::to_string(&c - cases);
        arguments.replace(arguments.find('@'), 1, shellWord(out));
        const std::string file =
            out + (arguments.find(".jpg") != std::string::npos ? ".jpg" : ".png");
        std::string errors;
        ASSERT_EQ(runHost("render " + shellWord(gPlugin) + " --in " + shellWord(in) + " --mix 0 " +
                              arguments,
                          &errors),
                  0)
            << errors;
        EXPECT_EQ(errors.find("keeps no alpha") != std::string::npos, c.warns) << errors;
        const host::Image image = readPicture(file);
        // Rows are bottom first: the picture's top-left square is at the top row.
        const uint8_t* topLeft = image.pixel(4, image.height - 5);
        const uint8_t* next = image.pixel(20, image.height - 5);
        EXPECT_LE(largestDifference(topLeft, c.topLeft.data(), 3), 1);
        EXPECT_LE(largestDifference(next, c.nextOver.data(), 3), 1);
    }
}

// Raw RGBA frames of a clip, top row first, decoded by ffmpeg.
std::vector<uint8_t> decodeClip(const std::string& path, const std::string& decoder) {
    const std::string command = "ffmpeg -nostdin -v error " + decoder + " -i " + shellWord(path) +
                                " -f rawvideo -pix_fmt rgba -";
    std::vector<uint8_t> bytes;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        uint8_t buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        pclose(pipe);
    }
    return bytes;
}

// A clip of 5 frames of 64 x 48 whose alpha ramps across: 4 x column, 0 to 252, over a colour
// the effect prints.
constexpr int kRampWidth = 64;
constexpr int kRampHeight = 48;
constexpr std::array<uint8_t, 3> kRampColour{200, 120, 40};

std::string alphaRampClip() {
    const std::string path = gWork + "/alpha_ramp.mkv";
    EXPECT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i "
                           "\"color=c=black:s=64x48:r=10:d=0.5,format=rgba,"
                           "geq=r=200:g=120:b=40:a='X*4'\" -c:v png " +
                           shellWord(path))
                              .c_str()),
              0);
    return path;
}

TEST(StraightAlpha, ClipAlphaSurvivesEveryContainerThatKeepsIt) {
    constexpr int kWidth = kRampWidth;
    constexpr int kHeight = kRampHeight;
    const std::string in = alphaRampClip();
    struct Case {
        const char* name;
        const char* out;
        const char* arguments;
        const char* decoder; // ffmpeg's own VP9 decoder drops the alpha
        int tolerance;       // 1/255 steps
    };
    // DXT5 keeps alpha as 8 interpolated levels per 4x4 block; the others are near lossless.
    const Case cases[] = {
        {"HAP Alpha (the .mov default)", "alpha.mov", "", "", 8},
        {"ProRes 4444", "alpha_prores.mov", "--codec prores4444", "", 2},
        {"VP9 in WebM", "alpha.webm", "", "-c:v libvpx-vp9", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = gWork + "/" + c.out;
        std::string errors;
        ASSERT_EQ(runHost("video " + shellWord(gPlugin) + " --in " + shellWord(in) + " --out " +
                              shellWord(out) + " --fast --quiet --param Grain=0 " + c.arguments,
                          &errors),
                  0)
            << errors;
        const std::vector<uint8_t> frames = decodeClip(out, c.decoder);
        const size_t frameBytes = size_t(kWidth) * kHeight * 4;
        ASSERT_EQ(frames.size(), 5 * frameBytes);
        int worst = 0;
        for (size_t i = 0; i < frames.size(); i += 4) {
            const int x = int(i % (size_t(kWidth) * 4)) / 4;
            worst = std::max(worst, std::abs(int(frames[i + 3]) - 4 * x));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// GIF keeps one level: at least half alpha is opaque in its own straight colour (not darkened
// over black), below half transparent; one line says so, and none says it keeps no alpha.
TEST(StraightAlpha, GifKeepsOneLevelOfTransparency) {
    const std::string in = alphaRampClip();
    const std::string out = gWork + "/alpha.gif";
    std::string errors;
    ASSERT_EQ(runHost("video " + shellWord(gPlugin) + " --in " + shellWord(in) + " --out " +
                          shellWord(out) + " --fast --quiet --preroll 0 --mix 0",
                      &errors),
              0)
        << errors;
    EXPECT_NE(errors.find("keeps one level of transparency"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("keeps no alpha"), std::string::npos) << errors;
    const std::vector<uint8_t> frames = decodeClip(out, "");
    const size_t frameBytes = size_t(kRampWidth) * kRampHeight * 4;
    ASSERT_EQ(frames.size(), 5 * frameBytes);
    int wrongAlpha = 0;
    int worstColour = 0;
    for (size_t i = 0; i < frames.size(); i += 4) {
        const int x = int(i % (size_t(kRampWidth) * 4)) / 4;
        const bool opaque = 4 * x >= 128;
        wrongAlpha += frames[i + 3] != (opaque ? 255 : 0);
        if (opaque) {
            worstColour =
                std::max(worstColour, largestDifference(&frames[i], kRampColour.data(), 3));
        }
    }
    EXPECT_EQ(wrongAlpha, 0);
    // The palette holds the one colour; the half-transparent columns went through 8-bit
    // premultiplied frames and back.
    EXPECT_LE(worstColour, 4);
}

} // namespace
