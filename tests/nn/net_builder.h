// Builds small network descriptors in code for the operator tests.
#pragma once

#include "fx/nn/net_desc.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace nn_test {

// The binary16 bit pattern of a float that binary16 represents exactly (zero or normal numbers);
// test data is made only from such values, so decoding is lossless.
inline uint16_t toHalf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    if ((bits & 0x7fffffffu) == 0) {
        return sign;
    }
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = bits & 0x7fffffu;
    if (exponent < 1 || exponent > 30 || (mantissa & 0x1fffu) != 0) {
        throw std::invalid_argument("value not exactly representable as a normal half");
    }
    return static_cast<uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

struct NetBuilder {
    std::vector<fx::TensorShape> shapes;
    std::vector<fx::NodeDesc> nodes;
    std::vector<uint16_t> blob;

    explicit NetBuilder(int h, int w, int c) { shapes.push_back({1, h, w, c}); }

    // Appends a node writing a new tensor of shape h x w x c; returns the tensor index.
    int add(fx::Op op, int in0, int in1, int h, int w, int c,
            std::initializer_list<int32_t> params = {}) {
        return addCode(static_cast<int32_t>(op), in0, in1, h, w, c, params);
    }

    int addCode(int32_t op, int in0, int in1, int h, int w, int c,
                std::initializer_list<int32_t> params = {}) {
        fx::NodeDesc node{};
        node.op = op;
        node.in0 = in0;
        node.in1 = in1;
        node.out = static_cast<int32_t>(shapes.size());
        int i = 0;
        for (int32_t p : params) {
            node.params[i++] = p;
        }
        shapes.push_back({1, h, w, c});
        nodes.push_back(node);
        return node.out;
    }

    // Appends values to the blob; returns their offset.
    int32_t weights(const std::vector<uint16_t>& values) {
        const auto offset = static_cast<int32_t>(blob.size());
        blob.insert(blob.end(), values.begin(), values.end());
        return offset;
    }

    int32_t weights(std::initializer_list<float> values) {
        std::vector<uint16_t> bits;
        for (float v : values) {
            bits.push_back(toHalf(v));
        }
        return weights(bits);
    }

    // The descriptor points into this builder, which must outlive it.
    fx::NetDesc desc(int output, int output2 = -1) const {
        fx::NetDesc d{};
        d.shapes = shapes.data();
        d.shapeCount = static_cast<int32_t>(shapes.size());
        d.nodes = nodes.data();
        d.nodeCount = static_cast<int32_t>(nodes.size());
        d.weights = blob.data();
        d.weightCount = static_cast<int32_t>(blob.size());
        d.inputIndex = 0;
        d.outputIndex = output;
        d.output2Index = output2;
        d.outputCount = output2 < 0 ? 1 : 2;
        return d;
    }
};

} // namespace nn_test
