// A network in the framework's descriptor form, as the converter builds it before writing it out
// as C++ tables: tensor shapes (n, h, w, c), nodes (op, in0, in1, out, eight parameters) and the
// half-precision weight blob.
#pragma once

#include "fx/nn/net_desc.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nnconvert {

// The interpreter's own operation codes: the tables are written in them.
using NetOp = fx::Op;

const char* netOpName(NetOp op);

struct ConvertedNode {
    NetOp op = NetOp::Copy;
    int32_t in0 = -1;
    int32_t in1 = -1;
    int32_t out = -1;
    std::array<int32_t, 8> params{};
    std::string name; // the source model's name for the output tensor, for the reader
};

struct ConvertedNet {
    std::vector<std::array<int32_t, 4>> shapes; // n, h, w, c
    std::vector<ConvertedNode> nodes;
    std::vector<uint16_t> weights; // binary16 bit patterns
    int32_t inputIndex = 0;
    int32_t outputIndex = 0;
    int32_t output2Index = -1;
    int32_t outputCount = 1;
};

} // namespace nnconvert
