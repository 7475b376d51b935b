// The parts of a TensorFlow Lite model file (schema version 3) that the converter needs: operator
// codes, the tensors and operators of the first subgraph, and the constant buffers.
#pragma once

#include "tools/nnconvert/flat_table.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nnconvert {

// TFLite's BuiltinOperator numbers of the operators these models use.
enum class TfOp : int32_t {
    Add = 0,
    AveragePool2D = 1,
    Concatenation = 2,
    Conv2D = 3,
    DepthwiseConv2D = 4,
    Dequantize = 6,
    Logistic = 14,
    MaxPool2D = 17,
    Mul = 18,
    Relu = 19,
    Relu6 = 21,
    Reshape = 22,
    ResizeBilinear = 23,
    Custom = 32,
    Pad = 34,
    Mean = 40,
    ResizeNearestNeighbor = 97,
    HardSwish = 117,
};

// TFLite's TensorType numbers.
enum class TfType : int32_t { Float32 = 0, Float16 = 1, Int32 = 2 };

struct TfTensor {
    std::vector<int32_t> shape;
    int32_t type = 0;
    uint32_t buffer = 0; // 0 = no constant data
    std::string name;
};

struct TfOperator {
    int32_t code = 0;       // builtin operator
    std::string customCode; // name of a custom operator
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
    FlatTable options; // builtin options table (invalid when absent)
    std::span<const uint8_t> customOptions;
};

struct TfModel {
    std::vector<uint8_t> file; // owns the bytes every span and table points into
    std::vector<TfTensor> tensors;
    std::vector<TfOperator> operators;
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
    std::vector<std::span<const uint8_t>> buffers;

    // Constant data of a tensor (empty when the tensor is computed).
    std::span<const uint8_t> data(int32_t tensor) const;
};

// Reads and indexes a model file; throws std::runtime_error on a malformed or unsupported file.
TfModel readTfModel(const std::string& path);

} // namespace nnconvert
