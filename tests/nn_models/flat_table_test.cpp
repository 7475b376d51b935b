// The converter's FlatBuffers reader on a tiny hand-made buffer: it reads what is there and
// refuses, with an exception, anything that points outside the file.
#include "tools/nnconvert/flat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using nnconvert::FlatTable;

// Root table with field 0 = int32 42 and field 1 = vector of int32 {7, 8, 9}.
std::vector<uint8_t> tinyBuffer() {
    std::vector<uint8_t> b(40, 0);
    const auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    const auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    u32(0, 12); // root table
    u16(4, 8);  // vtable: its size, the table's size, the two field offsets
    u16(6, 12);
    u16(8, 4);
    u16(10, 8);
    u32(12, 8);  // table: back to the vtable at 4
    u32(16, 42); // field 0
    u32(20, 4);  // field 1: the vector at 24
    u32(24, 3);
    u32(28, 7);
    u32(32, 8);
    u32(36, 9);
    return b;
}

std::vector<int32_t> readAll(std::span<const uint8_t> file) {
    const FlatTable root = FlatTable::root(file);
    std::vector<int32_t> values = {root.i32(0)};
    for (int32_t v : root.ints(1))
        values.push_back(v);
    return values;
}

TEST(FlatTable, ReadsFieldsAndDefaultsForAbsentOnes) {
    const std::vector<uint8_t> b = tinyBuffer();
    EXPECT_EQ(readAll(b), (std::vector<int32_t>{42, 7, 8, 9}));
    const FlatTable root = FlatTable::root(b);
    EXPECT_FALSE(root.has(2));
    EXPECT_EQ(root.i32(2, -5), -5);
    EXPECT_TRUE(root.ints(3).empty());
    EXPECT_FALSE(root.table(2).valid());
}

TEST(FlatTable, EveryTruncationIsRefused) {
    const std::vector<uint8_t> b = tinyBuffer();
    for (size_t size = 0; size < b.size(); ++size)
        EXPECT_THROW(readAll(std::span<const uint8_t>(b.data(), size)), std::runtime_error)
            << size << " bytes";
}

TEST(FlatTable, OffsetsOutsideTheFileAreRefused) {
    const struct {
        const char* what;
        size_t at;
        size_t width;
        uint32_t value;
    } cases[] = {
        {"root beyond the end", 0, 4, 1000},
        {"vtable before the start", 12, 4, 100},
        {"vtable beyond the end", 12, 4, static_cast<uint32_t>(-1000)},
        {"vtable longer than the file", 4, 2, 0xff00},
        {"vector beyond the end", 20, 4, 1000},
        {"vector longer than the file", 24, 4, 0x40000000u},
        {"vector count that overflows", 24, 4, 0xffffffffu},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = tinyBuffer();
        std::memcpy(&b[c.at], &c.value, c.width); // little-endian: the low bytes come first
        EXPECT_THROW(readAll(b), std::runtime_error) << c.what;
    }
}

} // namespace
