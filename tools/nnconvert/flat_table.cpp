/*
 * Reads FlatBuffers tables straight from a byte span, with no generated schema code. A FlatTable
 * is a position in the file plus the vtable it points to. root reads the root offset; table and
 * tableAt follow offsets to child tables; the getters find a field's slot in the vtable and return
 * the caller's fallback when the field is absent. Every read passes through need, which throws
 * std::runtime_error when a range leaves the file, and the span must outlive the tables and spans
 * taken from it.
 */
#include "tools/nnconvert/flat_table.h"

#include <cstring>
#include <stdexcept>

namespace nnconvert {

namespace {

// memcpy allows reads at unaligned positions.
template <class T> T load(std::span<const uint8_t> file, size_t position) {
    T value;
    std::memcpy(&value, file.data() + position, sizeof(T)); // FlatBuffers are little-endian
    return value;
}

} // namespace

FlatTable::FlatTable(std::span<const uint8_t> file, size_t position)
    : file_(file), position_(position) {
    need(position, 4);
    // The table's first int32 is a signed distance back to its vtable: a table at 100 holding 12
    // has its vtable at 88.
    const auto vtable = static_cast<int64_t>(position) - load<int32_t>(file, position);
    if (vtable < 0)
        throw std::runtime_error("flatbuffer: vtable before the start of the file");
    vtable_ = static_cast<size_t>(vtable);
    need(vtable_, 4);
    vtableSize_ = load<uint16_t>(file, vtable_);
    need(vtable_, vtableSize_);
}

// The first uint32 of the file is the root table's position.
FlatTable FlatTable::root(std::span<const uint8_t> file) {
    if (file.size() < 8)
        throw std::runtime_error("flatbuffer: file too short");
    return FlatTable(file, load<uint32_t>(file, 0));
}

void FlatTable::need(size_t position, size_t size) const {
    // Written as a subtraction so position + size cannot overflow.
    if (position > file_.size() || size > file_.size() - position)
        throw std::runtime_error("flatbuffer: offset outside the file");
}

uint32_t FlatTable::readU32(size_t position) const {
    need(position, 4);
    return load<uint32_t>(file_, position);
}

size_t FlatTable::fieldPosition(int field) const {
    if (!valid())
        return 0;
    // Field n's offset sits at byte 4 + 2n of the vtable, after its two uint16 sizes: field 3
    // needs a vtable of at least 12 bytes.
    const size_t slot = 4 + 2 * static_cast<size_t>(field);
    if (slot + 2 > vtableSize_)
        return 0;
    const uint16_t offset = load<uint16_t>(file_, vtable_ + slot);
    // 0 is a safe "absent" mark, since a present field has a nonzero offset and so a position of
    // at least 1.
    return offset == 0 ? 0 : position_ + offset;
}

size_t FlatTable::follow(size_t position) const {
    // The stored uint32 counts from its own position.
    return position + readU32(position);
}

uint8_t FlatTable::u8(int field, uint8_t fallback) const {
    const size_t at = fieldPosition(field);
    if (at == 0)
        return fallback;
    need(at, 1);
    return file_[at];
}

int32_t FlatTable::i32(int field, int32_t fallback) const {
    const size_t at = fieldPosition(field);
    if (at == 0)
        return fallback;
    need(at, 4);
    return load<int32_t>(file_, at);
}

uint32_t FlatTable::u32(int field, uint32_t fallback) const {
    const size_t at = fieldPosition(field);
    return at == 0 ? fallback : readU32(at);
}

uint64_t FlatTable::u64(int field, uint64_t fallback) const {
    const size_t at = fieldPosition(field);
    if (at == 0)
        return fallback;
    need(at, 8);
    return load<uint64_t>(file_, at);
}

FlatTable FlatTable::table(int field) const {
    const size_t at = fieldPosition(field);
    return at == 0 ? FlatTable() : FlatTable(file_, follow(at));
}

size_t FlatTable::vectorAt(int field, size_t elementSize, size_t* count) const {
    *count = 0;
    const size_t at = fieldPosition(field);
    if (at == 0)
        return 0;
    const size_t vector = follow(at);
    *count = readU32(vector);
    // Bounding the count by the file size first keeps count x elementSize from overflowing in
    // need.
    if (*count > file_.size() / elementSize)
        throw std::runtime_error("flatbuffer: vector longer than the file");
    need(vector + 4, *count * elementSize);
    return vector + 4;
}

std::string FlatTable::string(int field) const {
    size_t count = 0;
    const size_t data = vectorAt(field, 1, &count);
    // An absent field gives data 0 and count 0, so an empty string.
    return std::string(reinterpret_cast<const char*>(file_.data() + data), count);
}

std::span<const uint8_t> FlatTable::bytes(int field) const {
    size_t count = 0;
    const size_t data = vectorAt(field, 1, &count);
    return count == 0 ? std::span<const uint8_t>() : file_.subspan(data, count);
}

std::vector<int32_t> FlatTable::ints(int field) const {
    size_t count = 0;
    const size_t data = vectorAt(field, 4, &count);
    std::vector<int32_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = load<int32_t>(file_, data + 4 * i);
    return values;
}

size_t FlatTable::tableCount(int field) const {
    size_t count = 0;
    vectorAt(field, 4, &count);
    return count;
}

FlatTable FlatTable::tableAt(int field, size_t index) const {
    size_t count = 0;
    const size_t data = vectorAt(field, 4, &count);
    if (index >= count)
        throw std::runtime_error("flatbuffer: vector index out of range");
    // Each element is an offset counted from its own slot, 4 bytes apart.
    return FlatTable(file_, follow(data + 4 * index));
}

} // namespace nnconvert
