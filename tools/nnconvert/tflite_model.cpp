/*
 * Loads a whole .tflite file into the model, then walks its FlatBuffers root table in a fixed
 * order: operator codes, buffers, the single subgraph's inputs and outputs, its tensors, then its
 * operators. Each later table is checked against what the earlier ones produced, so buffers must
 * be read before tensors, and codes and tensors before operators. Buffers, custom options and
 * option tables are views into model.file rather than copies, so they stay usable only as long as
 * that vector's storage does. Any malformed or unsupported content ends the read with
 * std::runtime_error.
 */
#include "tools/nnconvert/tflite_model.h"

#include "tools/common/read_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nnconvert {

namespace {

// Field numbers of schema.fbs (a union takes two: its type, then its value).
enum ModelField { kModelOperatorCodes = 1, kModelSubgraphs = 2, kModelBuffers = 4 };
enum OperatorCodeField { kCodeDeprecatedBuiltin = 0, kCodeCustom = 1, kCodeBuiltin = 3 };
enum SubGraphField { kGraphTensors = 0, kGraphInputs = 1, kGraphOutputs = 2, kGraphOperators = 3 };
enum TensorField { kTensorShape = 0, kTensorType = 1, kTensorBuffer = 2, kTensorName = 3 };
enum OperatorField {
    kOpOpcodeIndex = 0,
    kOpInputs = 1,
    kOpOutputs = 2,
    kOpBuiltinOptions = 4,
    kOpCustomOptions = 5,
};
enum BufferField { kBufferData = 0, kBufferOffset = 1 };

} // namespace

// Both lookups use at(), so a bad tensor index or buffer number throws std::out_of_range instead
// of reading past the vectors.
std::span<const uint8_t> TfModel::data(int32_t tensor) const {
    const uint32_t buffer = tensors.at(static_cast<size_t>(tensor)).buffer;
    return buffers.at(buffer);
}

TfModel readTfModel(const std::string& path) {
    TfModel model;
    std::optional<std::vector<uint8_t>> bytes = tools::readFile(path);
    if (!bytes)
        throw std::runtime_error("cannot read " + path);
    model.file = std::move(*bytes);
    const std::span<const uint8_t> file(model.file);
    // The first four bytes are the root offset and the file identifier follows them, so a file
    // shorter than 8 bytes cannot hold one.
    if (file.size() < 8 || std::memcmp(file.data() + 4, "TFL3", 4) != 0)
        throw std::runtime_error(path + ": not a TFLite model (no TFL3 identifier)");
    const FlatTable root = FlatTable::root(file);

    // Older writers fill only the one-byte deprecated code, newer ones both fields (the deprecated
    // one saturates at 127), so the larger of the two is the operator.
    std::vector<int32_t> codes;
    std::vector<std::string> customCodes;
    for (size_t i = 0; i < root.tableCount(kModelOperatorCodes); ++i) {
        const FlatTable code = root.tableAt(kModelOperatorCodes, i);
        // The deprecated field is read as a signed byte, and an absent newer field falls back to
        // 0: an old file with deprecated code 4 gives max(4, 0) = 4, while a new file storing 127
        // and 150 gives 150.
        const auto deprecated = static_cast<int8_t>(code.u8(kCodeDeprecatedBuiltin));
        codes.push_back(std::max<int32_t>(deprecated, code.i32(kCodeBuiltin)));
        customCodes.push_back(code.string(kCodeCustom));
    }

    for (size_t i = 0; i < root.tableCount(kModelBuffers); ++i) {
        const FlatTable buffer = root.tableAt(kModelBuffers, i);
        if (buffer.u64(kBufferOffset) != 0)
            throw std::runtime_error(path + ": buffers stored outside the flatbuffer");
        model.buffers.push_back(buffer.bytes(kBufferData));
    }

    // Zero subgraphs and several subgraphs are both rejected; only subgraph 0 is read.
    if (root.tableCount(kModelSubgraphs) != 1)
        throw std::runtime_error(path + ": expected exactly one subgraph");
    const FlatTable graph = root.tableAt(kModelSubgraphs, 0);
    model.inputs = graph.ints(kGraphInputs);
    model.outputs = graph.ints(kGraphOutputs);

    for (size_t i = 0; i < graph.tableCount(kGraphTensors); ++i) {
        const FlatTable t = graph.tableAt(kGraphTensors, i);
        TfTensor tensor;
        tensor.shape = t.ints(kTensorShape);
        tensor.type = t.u8(kTensorType);
        tensor.buffer = t.u32(kTensorBuffer);
        tensor.name = t.string(kTensorName);
        if (tensor.buffer >= model.buffers.size())
            throw std::runtime_error(path + ": tensor " + tensor.name + " names a missing buffer");
        model.tensors.push_back(std::move(tensor));
    }

    for (size_t i = 0; i < graph.tableCount(kGraphOperators); ++i) {
        const FlatTable o = graph.tableAt(kGraphOperators, i);
        const uint32_t opcode = o.u32(kOpOpcodeIndex);
        if (opcode >= codes.size())
            throw std::runtime_error(path + ": operator with an unknown opcode index");
        TfOperator op;
        op.code = codes[opcode];
        op.customCode = customCodes[opcode];
        op.inputs = o.ints(kOpInputs);
        op.outputs = o.ints(kOpOutputs);
        op.options = o.table(kOpBuiltinOptions);
        op.customOptions = o.bytes(kOpCustomOptions);
        // Inputs are checked only from above, so a negative index passes, while outputs must lie
        // in 0 to tensors.size() - 1.
        for (int32_t t : op.inputs)
            if (t >= static_cast<int32_t>(model.tensors.size()))
                throw std::runtime_error(path + ": operator input out of range");
        for (int32_t t : op.outputs)
            if (t < 0 || t >= static_cast<int32_t>(model.tensors.size()))
                throw std::runtime_error(path + ": operator output out of range");
        model.operators.push_back(std::move(op));
    }
    return model;
}

} // namespace nnconvert
