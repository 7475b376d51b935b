#include "host/cli/exif_orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace host::cli {

namespace {

constexpr size_t kMostHeaderBytes = 1 << 20; // the EXIF block sits in the first segments
constexpr uint16_t kOrientationTag = 0x0112;

// The orientation in the first directory of a TIFF block (the body of EXIF) at bytes[tiff, end);
// 1 when it holds none.
int orientationInTiff(const std::vector<uint8_t>& bytes, size_t tiff, size_t end) {
    if (tiff + 8 > end) {
        return 1;
    }
    const bool little = bytes[tiff] == 'I';
    auto read16 = [&](size_t p) -> unsigned {
        return p + 2 > end ? 0u
               : little    ? unsigned(bytes[p] | bytes[p + 1] << 8)
                           : unsigned(bytes[p] << 8 | bytes[p + 1]);
    };
    auto read32 = [&](size_t p) -> size_t {
        return p + 4 > end ? size_t(0)
                           : (little ? size_t(read16(p)) | size_t(read16(p + 2)) << 16
                                     : size_t(read16(p)) << 16 | size_t(read16(p + 2)));
    };
    const size_t ifd = tiff + read32(tiff + 4);
    const unsigned entries = read16(ifd);
    for (unsigned e = 0; e < entries; ++e) {
        const size_t entry = ifd + 2 + 12 * size_t(e);
        if (entry + 12 > end) {
            break;
        }
        if (read16(entry) == kOrientationTag) {
            const unsigned value = read16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// JPEG segments: FF, marker, 16-bit big-endian length (including itself); EXIF is in APP1.
int jpegOrientation(const std::vector<uint8_t>& bytes) {
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const uint8_t marker = bytes[at + 1];
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (marker == 0xDA || length < 2) { // the picture data starts: no EXIF before it
            return 1;
        }
        const size_t body = at + 4;
        const size_t end = std::min(at + 2 + length, bytes.size());
        if (marker == 0xE1 && end - body >= 14 && std::memcmp(&bytes[body], "Exif\0\0", 6) == 0) {
            return orientationInTiff(bytes, body + 6, end);
        }
        at += 2 + length;
    }
    return 1;
}

// PNG chunks after the 8-byte signature: 32-bit big-endian length, type, data, CRC; the eXIf
// chunk's data is the TIFF block itself.
int pngOrientation(const std::vector<uint8_t>& bytes) {
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 |
                              size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const size_t body = at + 8;
        if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0 || length > bytes.size() - body) {
            return 1;
        }
        if (std::memcmp(&bytes[at + 4], "eXIf", 4) == 0) {
            return orientationInTiff(bytes, body, body + length);
        }
        at = body + length + 4;
    }
    return 1;
}

} // namespace

int exifOrientation(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes(kMostHeaderBytes);
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(size_t(file.gcount()));
    constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        return pngOrientation(bytes);
    }
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return jpegOrientation(bytes);
    }
    return 1;
}

Image orientedUpright(const Image& stored, int orientation) {
    if (orientation <= 1 || orientation > 8) {
        return stored;
    }
    // In rows from the top: where each shown pixel (x, y) comes from in the stored picture.
    const int w = stored.width;
    const int h = stored.height;
    const bool turned = orientation >= 5; // a quarter turn or a transpose swaps the sides
    Image shown(turned ? h : w, turned ? w : h);
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            int sx = x;
            int sy = y;
            switch (orientation) {
            case 2:
                sx = w - 1 - x;
                break; // mirrored
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break; // half turn
            case 4:
                sy = h - 1 - y;
                break; // mirrored upside down
            case 5:
                sx = y;
                sy = x;
                break; // transposed
            case 6:
                sx = y;
                sy = h - 1 - x;
                break; // shown a quarter turn right
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break; // transverse
            case 8:
                sx = w - 1 - y;
                sy = x;
                break; // shown a quarter turn left
            default:
                break;
            }
            // Image rows run bottom first.
            std::memcpy(shown.pixel(x, shown.height - 1 - y), stored.pixel(sx, h - 1 - sy), 4);
        }
    }
    return shown;
}

} // namespace host::cli
