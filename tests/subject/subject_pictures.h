// Pictures for the worker tests: the network fixtures and plain grey frames, and how the GL
// thread would capture them (rows bottom to top).
#pragma once

#include "tools/common/read_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace subject_test {

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> topDown; // RGBA8, top row first

    std::vector<uint8_t> capture() const {
        std::vector<uint8_t> bytes;
        const auto row = static_cast<size_t>(width) * 4;
        for (int32_t r = height - 1; r >= 0; --r)
            bytes.insert(bytes.end(), topDown.begin() + static_cast<ptrdiff_t>(r * row),
                         topDown.begin() + static_cast<ptrdiff_t>((r + 1) * row));
        return bytes;
    }
};

// A file of tests/fixtures/nn (see its README).
inline Picture fixture(const char* name, int32_t width, int32_t height) {
    Picture p{width, height,
              tools::readFile(std::string(QORFX_NN_FIXTURE_DIR) + "/" + name)
                  .value_or(std::vector<uint8_t>())};
    EXPECT_EQ(p.topDown.size(), static_cast<size_t>(width * height * 4)) << name;
    p.topDown.resize(static_cast<size_t>(width * height * 4));
    return p;
}

inline Picture grey(int32_t width, int32_t height, uint8_t level) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4), level)};
    for (size_t i = 3; i < p.topDown.size(); i += 4)
        p.topDown[i] = 255;
    return p;
}

// A capture with a face crop: the analysis image, then the crop, both bottom row first.
inline std::vector<uint8_t> captureWithCrop(const Picture& picture, const Picture& crop) {
    std::vector<uint8_t> bytes = picture.capture();
    const std::vector<uint8_t> cropBytes = crop.capture();
    bytes.insert(bytes.end(), cropBytes.begin(), cropBytes.end());
    return bytes;
}

} // namespace subject_test
