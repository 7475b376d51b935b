// Photos (JPEG and PNG) with an EXIF orientation and clips with a rotation come out of qorfx-host
// upright, as viewers show them, and the outputs carry no rotation of their own. Each input has a
// red square in its stored top-left corner; the test finds where it lands. Usage:
// cli_orientation_test QORFX_HOST PLUGIN WORK_DIR
#include "host/image.h"
#include "tests/cli/cli_gtest_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace clitest;

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

// Rows top first.
bool isRed(const uint8_t* p) {
    return p[0] > 180 && p[1] < 90 && p[2] < 90;
}

// The corner whose 4x4 pixels in from the edge are red; the picture holds rows top first.
std::vector<Corner> redCorners(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<Corner> corners;
    auto at = [&](int x, int y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; };
    if (isRed(at(4, 4))) {
        corners.push_back(Corner::TopLeft);
    }
    if (isRed(at(width - 5, 4))) {
        corners.push_back(Corner::TopRight);
    }
    if (isRed(at(4, height - 5))) {
        corners.push_back(Corner::BottomLeft);
    }
    if (isRed(at(width - 5, height - 5))) {
        corners.push_back(Corner::BottomRight);
    }
    return corners;
}

// A little-endian TIFF block, the body of EXIF, holding only the orientation.
std::vector<uint8_t> exifWithOrientation(int orientation) {
    return {'I',
            'I',
            0x2A,
            0x00,
            0x08,
            0x00,
            0x00,
            0x00, // TIFF, first directory at 8
            0x01,
            0x00, // one entry
            0x12,
            0x01,
            0x03,
            0x00,
            0x01,
            0x00,
            0x00,
            0x00, // orientation, SHORT, 1 value
            uint8_t(orientation),
            0x00,
            0x00,
            0x00, // the value
            0x00,
            0x00,
            0x00,
            0x00}; // no next directory
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the pieces one after another (the file's head, what goes in, the rest), so no byte
// vector is grown or spliced: GCC 12's optimiser takes those splices for overflows.
void writePieces(const std::string& path, std::initializer_list<std::span<const uint8_t>> pieces) {
    std::ofstream out(path, std::ios::binary);
    for (const std::span<const uint8_t> piece : pieces) {
        out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
    }
}

std::array<uint8_t, 4> bigEndian32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// PNG's chunk checksum (CRC-32 of the type and data).
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// The picture as a JPEG with the orientation in an APP1 segment right after the start marker.
void writeJpegWithOrientation(const std::string& path, const host::Image& picture,
                              int orientation) {
    std::string error;
    ASSERT_TRUE(host::saveImage(path, picture, host::ImageFileType::Jpeg, 100, error)) << error;
    const std::vector<uint8_t> jpeg = fileBytes(path);
    ASSERT_GT(jpeg.size(), 2u);
    const std::vector<uint8_t> exif = exifWithOrientation(orientation);
    const std::array<uint8_t, 10> header{
        0xFF, 0xE1, 0x00, uint8_t(2 + 6 + exif.size()), 'E', 'x', 'i', 'f', 0, 0};
    const std::span<const uint8_t> all(jpeg);
    writePieces(path, {all.first(2), header, exif, all.subspan(2)});
}

// The picture as a PNG with the orientation in an eXIf chunk right after the header chunk.
void writePngWithOrientation(const std::string& path, const host::Image& picture, int orientation) {
    std::string error;
    ASSERT_TRUE(host::savePng(path, picture, error)) << error;
    const std::vector<uint8_t> png = fileBytes(path);
    constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4; // signature, IHDR chunk
    ASSERT_GT(png.size(), kAfterHeader);
    const std::vector<uint8_t> exif = exifWithOrientation(orientation);
    // The checksum covers the chunk's type and data.
    std::vector<uint8_t> typed(4 + exif.size());
    std::memcpy(typed.data(), "eXIf", 4);
    std::copy(exif.begin(), exif.end(), typed.begin() + 4);
    const std::array<uint8_t, 4> length = bigEndian32(uint32_t(exif.size()));
    const std::array<uint8_t, 4> checksum = bigEndian32(crc32(typed.data(), typed.size()));
    const std::span<const uint8_t> all(png);
    writePieces(path,
                {all.first(kAfterHeader), length, typed, checksum, all.subspan(kAfterHeader)});
}

// 64x32, blue, with a red 16x16 square at the stored top left.
host::Image markedPicture() {
    host::Image picture(64, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool red = x < 16 && y >= 16; // rows bottom first: the top rows are 16..31
            const std::array<uint8_t, 4> colour = red ? std::array<uint8_t, 4>{230, 20, 20, 255}
                                                      : std::array<uint8_t, 4>{20, 40, 200, 255};
            std::copy(colour.begin(), colour.end(), picture.pixel(x, y));
        }
    }
    return picture;
}

TEST(Orientation, PhotoIsTurnedAsItsExifOrientationSays) {
    struct Case {
        int orientation;
        int width, height; // as shown
        Corner red;        // where the stored top left is shown
    };
    const Case cases[] = {
        {1, 64, 32, Corner::TopLeft},     // as stored
        {3, 64, 32, Corner::BottomRight}, // half turn
        {6, 32, 64, Corner::TopRight},    // a quarter turn right, as phones held upright store
        {8, 32, 64, Corner::BottomLeft},  // a quarter turn left
    };
    struct Format {
        const char* extension;
        void (*write)(const std::string&, const host::Image&, int);
    };
    const Format formats[] = {{".jpg", writeJpegWithOrientation},
                              {".png", writePngWithOrientation}};
    for (const Format& format : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << format.extension << ", orientation " << c.orientation);
            const std::string in =
                gWork + "/photo_" + std::to_string(c.orientation) + format.extension;
            const std::string out = in + "_out.png";
            format.write(in, markedPicture(), c.orientation);
            ASSERT_EQ(
                std::system((shellWord(gHost) + " render " + shellWord(gPlugin) + " --in " +
                             shellWord(in) + " --mix 0 --out " + shellWord(out) + " >/dev/null")
                                .c_str()),
                0);
            host::Image shown;
            std::string error;
            ASSERT_TRUE(host::loadImage(out, shown, error)) << error;
            ASSERT_EQ(shown.width, c.width);
            ASSERT_EQ(shown.height, c.height);
            host::flipRows(shown);
            EXPECT_EQ(redCorners(shown.rgba, shown.width, shown.height),
                      std::vector<Corner>{c.red});
        }
    }
}

// A clip tagged rotate=90 (as phones write them) comes out upright at the turned size and with
// no rotation left in the file.
TEST(Orientation, RotatedClipComesOutUprightWithoutARotation) {
    const std::string plain = gWork + "/plain.mp4";
    const std::string rotated = gWork + "/rotated.mp4";
    const std::string out = gWork + "/rotated_out.mp4";
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -v error -y -f lavfi -i "
                     "'color=c=0x1428c8:s=64x32:r=10:d=0.5,"
                     "drawbox=x=0:y=0:w=16:h=16:color=0xe61414:t=fill' -c:v libx264 "
                     "-pix_fmt yuv444p -qp 0 " +
                     shellWord(plain) + " && ffmpeg -nostdin -v error -y -i " + shellWord(plain) +
                     " -c copy -metadata:s:v:0 rotate=90 " + shellWord(rotated))
                        .c_str()),
        0);
    ASSERT_EQ(std::system((shellWord(gHost) + " video " + shellWord(gPlugin) + " --in " +
                           shellWord(rotated) + " --out " + shellWord(out) +
                           " --mix 0 --fast --quiet >/dev/null")
                              .c_str()),
              0);
    const std::string probe = commandOutput(
        "ffprobe -v error -show_entries stream=width,height:stream_side_data=rotation -of flat " +
        shellWord(out));
    EXPECT_NE(probe.find("width=32"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=64"), std::string::npos) << probe;
    EXPECT_EQ(probe.find("rotation"), std::string::npos) << probe;
    // The input as ffmpeg shows it, and the output as stored: the same corner.
    const std::string frame = " -frames:v 1 -f rawvideo -pix_fmt rgba -";
    const std::string inFrame =
        commandOutput("ffmpeg -nostdin -v error -i " + shellWord(rotated) + frame);
    const std::string outFrame =
        commandOutput("ffmpeg -nostdin -v error -noautorotate -i " + shellWord(out) + frame);
    ASSERT_EQ(inFrame.size(), size_t(32) * 64 * 4);
    ASSERT_EQ(outFrame.size(), inFrame.size());
    const std::vector<uint8_t> shownIn(inFrame.begin(), inFrame.end());
    const std::vector<uint8_t> storedOut(outFrame.begin(), outFrame.end());
    const std::vector<Corner> corners = redCorners(shownIn, 32, 64);
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_EQ(redCorners(storedOut, 32, 64), corners);
}

} // namespace
