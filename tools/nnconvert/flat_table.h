// A read-only view of one table inside a FlatBuffers file, with every offset checked against the
// file size: the converter reads files fetched from a package registry and must not trust them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nnconvert {

class FlatTable {
public:
    FlatTable() = default;
    FlatTable(std::span<const uint8_t> file, size_t position);

    // The root table of a file.
    static FlatTable root(std::span<const uint8_t> file);

    bool valid() const { return !file_.empty(); }
    bool has(int field) const { return fieldPosition(field) != 0; }

    uint8_t u8(int field, uint8_t fallback = 0) const;
    int32_t i32(int field, int32_t fallback = 0) const;
    uint32_t u32(int field, uint32_t fallback = 0) const;
    uint64_t u64(int field, uint64_t fallback = 0) const;

    // Referenced objects; an absent field gives an empty result (an invalid table).
    FlatTable table(int field) const;
    std::string string(int field) const;
    std::span<const uint8_t> bytes(int field) const;
    std::vector<int32_t> ints(int field) const;
    size_t tableCount(int field) const;
    FlatTable tableAt(int field, size_t index) const;

private:
    size_t fieldPosition(int field) const; // 0 when the field is absent
    size_t follow(size_t position) const;  // target of the 32-bit offset stored at position
    size_t vectorAt(int field, size_t elementSize, size_t* count) const;
    void need(size_t position, size_t size) const;
    uint32_t readU32(size_t position) const;

    std::span<const uint8_t> file_;
    size_t position_ = 0;
    size_t vtable_ = 0;
    size_t vtableSize_ = 0;
};

} // namespace nnconvert
