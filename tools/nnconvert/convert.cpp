/*
 * Converts a parsed TFLite model into a ConvertedNet by walking its operators in file order. run
 * makes the model input descriptor tensor 0 and records each DEQUANTIZE output as an alias of its
 * FLOAT16 constant without making a node. It hands every other operator to addNode, which
 * dispatches on the operator code to a per-operator method that checks shapes and options and
 * fills the node's parameter slots. Weights go into the shared blob as operators are met, so node
 * weight offsets follow operator order. Any case the interpreter could not run throws
 * std::runtime_error naming the operator's index and code.
 */
#include "tools/nnconvert/convert.h"

#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace nnconvert {

namespace {

// Option field numbers of schema.fbs, per options table.
enum ConvField { kConvPadding = 0, kConvStrideW = 1, kConvStrideH = 2, kConvAct = 3 };
// Dilation is read only to reject values other than 1; an absent field counts as 1.
enum ConvDilation { kConvDilationW = 4, kConvDilationH = 5 };
enum DepthwiseField {
    kDwPadding = 0,
    kDwStrideW = 1,
    kDwStrideH = 2,
    kDwMultiplier = 3,
    kDwAct = 4,
    kDwDilationW = 5,
    kDwDilationH = 6,
};
enum PoolField {
    kPoolPadding = 0,
    kPoolStrideW = 1,
    kPoolStrideH = 2,
    kPoolFilterW = 3,
    kPoolFilterH = 4,
    kPoolAct = 5,
};
enum BinaryField { kBinaryAct = 0 };
enum ConcatField { kConcatAxis = 0, kConcatAct = 1 };
// The bilinear options' first two field numbers are never read here.
enum ResizeBilinearField { kBilinearAlignCorners = 2, kBilinearHalfPixel = 3 };
enum ResizeNearestField { kNearestAlignCorners = 0, kNearestHalfPixel = 1 };

// The node-parameter slots of the interpreter, in which the tables are written.
using enum fx::NodeSlot;
using enum fx::ResizeNodeSlot;
using enum fx::PadNodeSlot;
using fx::kConcatChannelAxis;
using fx::kNodeConcatAxis;
using fx::kResizeNearest;

// Any padding value other than these two makes checkWindow throw.
constexpr int32_t kPaddingSame = 0; // the same numbers in both formats
constexpr int32_t kPaddingValid = 1;

using Shape = std::array<int32_t, 4>; // n, h, w, c

// Multiplies in int64 rather than int32; a 1 x 1 x 896 x 16 shape gives 14336.
int64_t elementCount(const Shape& s) {
    return int64_t{s[0]} * s[1] * s[2] * s[3];
}

// Holds a reference to the model, so the model must outlive the converter; convertTfModel builds
// one as a temporary and calls run once.
class Converter {
public:
    explicit Converter(const TfModel& model) : model_(model) {}

    ConvertedNet run();

private:
    // opIndex_ and opName_ are set by run before each operator, so a message reads like "operator
    // 7 (3): filter shape is not OHWI"; after the loop the name is "outputs".
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("operator " + std::to_string(opIndex_) + " (" + opName_ +
                                 "): " + what);
    }
    void require(bool condition, const char* what) const {
        if (!condition)
            fail(what);
    }

    Shape nhwc(int32_t tensor) const;
    int32_t activation(int32_t tensor) const;
    std::span<const uint8_t> halfConstant(int32_t tensor) const;
    std::vector<int32_t> intConstant(int32_t tensor) const;
    int32_t fusedAct(int32_t tfAct) const;
    int32_t appendHalf(int32_t tensor, int64_t expectedCount);
    void checkWindow(const Shape& in, const Shape& out, int32_t padding, int32_t strideW,
                     int32_t strideH, int32_t kernelH, int32_t kernelW) const;

    void addNode(const TfOperator& op);
    void convolution(const TfOperator& op, ConvertedNode& node);
    void depthwise(const TfOperator& op, ConvertedNode& node);
    void transposeConvolution(const TfOperator& op, ConvertedNode& node);
    void averagePool(const TfOperator& op, ConvertedNode& node);
    void maxPool(const TfOperator& op, ConvertedNode& node);
    void mean(const TfOperator& op, ConvertedNode& node);
    void binary(const TfOperator& op, ConvertedNode& node, NetOp netOp);
    void resize(const TfOperator& op, ConvertedNode& node, bool nearest);
    void pad(const TfOperator& op, ConvertedNode& node);
    void reshape(const TfOperator& op, ConvertedNode& node);
    void concat(const TfOperator& op, ConvertedNode& node);
    void unary(const TfOperator& op, ConvertedNode& node, NetOp netOp);

    const TfModel& model_;
    ConvertedNet net_;
    // Descriptor tensor 0 is the model input and node i writes tensor i + 1, so every value here
    // is either 0 or a node index plus one.
    std::map<int32_t, int32_t> produced_;    // model tensor -> descriptor tensor
    // Only halfConstant reads this; a DEQUANTIZE output is never in produced_, so using one as an
    // activation fails.
    std::map<int32_t, int32_t> dequantized_; // DEQUANTIZE output -> its FLOAT16 constant
    size_t opIndex_ = 0;
    std::string opName_;
};

// Tensors of rank below four are right-aligned to NHWC: the face detector's 1 x 896 x 16 rows
// become n = 1, h = 1, w = 896, c = 16.
Shape Converter::nhwc(int32_t tensor) const {
    const std::vector<int32_t>& dims = model_.tensors.at(static_cast<size_t>(tensor)).shape;
    require(dims.size() <= 4, "tensor of rank above 4");
    Shape shape = {1, 1, 1, 1};
    // Rank 2 [896, 16] gives skip 2 and shape {1, 1, 896, 16}; a rank-0 tensor gives {1, 1, 1, 1}.
    const size_t skip = 4 - dims.size();
    for (size_t i = 0; i < dims.size(); ++i) {
        // Dynamic dimensions stored as -1 and zero-sized dimensions both fail here.
        require(dims[i] > 0, "tensor with an empty or dynamic dimension");
        shape[skip + i] = dims[i];
    }
    // Only a rank-4 tensor can reach this with a batch other than 1; lower ranks get a leading 1
    // from the alignment.
    require(shape[0] == 1, "batch size other than 1");
    return shape;
}

// Looks up which descriptor tensor holds a model tensor; only the model input and tensors written
// by earlier nodes are found, so constants and later outputs fail.
int32_t Converter::activation(int32_t tensor) const {
    const auto it = produced_.find(tensor);
    if (it == produced_.end())
        fail("input tensor " + std::to_string(tensor) + " is not written by an earlier operator");
    return it->second;
}

// Gives the raw bytes of the FLOAT16 tensor behind a DEQUANTIZE output, through the alias run
// recorded.
std::span<const uint8_t> Converter::halfConstant(int32_t tensor) const {
    const auto it = dequantized_.find(tensor);
    require(it != dequantized_.end(), "weight tensor is not a dequantized FLOAT16 constant");
    return model_.data(it->second);
}

// Reads an INT32 constant such as MEAN axes, a resize size or PAD paddings; the bytes are copied
// as they are, so values take the host's byte order.
std::vector<int32_t> Converter::intConstant(int32_t tensor) const {
    const TfTensor& t = model_.tensors.at(static_cast<size_t>(tensor));
    require(t.type == static_cast<int32_t>(TfType::Int32), "parameter tensor is not INT32");
    const std::span<const uint8_t> bytes = model_.data(tensor);
    require(bytes.size() % 4 == 0 && !bytes.empty(), "parameter tensor without data");
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

// Maps the file's fused-activation codes 0, 1 and 3 to the interpreter's 0, 1 and 2; any other
// code, such as 2 or 4, throws.
int32_t Converter::fusedAct(int32_t tfAct) const {
    switch (tfAct) {
    case 0:
        return 0; // none
    case 1:
        return 1; // Relu
    case 3:
        return 2; // Relu6
    default:
        fail("fused activation " + std::to_string(tfAct) + " has no counterpart");
    }
}

// Appends a FLOAT16 constant to the blob unchanged and returns its offset.
int32_t Converter::appendHalf(int32_t tensor, int64_t expectedCount) {
    // Each FLOAT16 element is 2 bytes: a 16 x 3 x 3 x 8 filter is 1152 elements and must be
    // exactly 2304 bytes.
    const std::span<const uint8_t> bytes = halfConstant(tensor);
    require(static_cast<int64_t>(bytes.size()) == 2 * expectedCount,
            "weight tensor size does not match its operator's shapes");
    // The offset counts uint16 elements of the blob, not bytes.
    const auto offset = static_cast<int32_t>(net_.weights.size());
    for (size_t i = 0; i < bytes.size(); i += 2)
        net_.weights.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return offset;
}

// Checks only height and width. SAME gives ceil(input / stride): 128 with stride 2 is 64. VALID
// gives (input - kernel) / stride + 1: 128, kernel 3, stride 2 is 63.
void Converter::checkWindow(const Shape& in, const Shape& out, int32_t padding, int32_t strideW,
                            int32_t strideH, int32_t kernelH, int32_t kernelW) const {
    require(strideW > 0 && strideH > 0 && kernelH > 0 && kernelW > 0, "empty window or stride");
    require(padding == kPaddingSame || padding == kPaddingValid, "unknown padding");
    const auto size = [&](int32_t input, int32_t stride, int32_t kernel) {
        return padding == kPaddingSame ? (input + stride - 1) / stride
                                       : (input - kernel) / stride + 1;
    };
    require(out[1] == size(in[1], strideH, kernelH) && out[2] == size(in[2], strideW, kernelW),
            "output size does not follow from the window");
}

void Converter::convolution(const TfOperator& op, ConvertedNode& node) {
    require(op.inputs.size() == 3, "convolution without bias");
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    const std::vector<int32_t>& w = model_.tensors.at(op.inputs[1]).shape; // OHWI
    require(w.size() == 4 && w[0] == out[3] && w[3] == in[3], "filter shape is not OHWI");
    const FlatTable& o = op.options;
    // An absent dilation field falls back to 1, so only an explicit dilation other than 1 is
    // rejected.
    require(o.i32(kConvDilationW, 1) == 1 && o.i32(kConvDilationH, 1) == 1, "dilated filter");
    node.op = NetOp::Conv2D;
    node.params[kNodeStrideW] = o.i32(kConvStrideW);
    node.params[kNodeStrideH] = o.i32(kConvStrideH);
    node.params[kNodePadding] = o.u8(kConvPadding);
    node.params[kNodeAct] = fusedAct(o.u8(kConvAct));
    node.params[kNodeKernelH] = w[1];
    node.params[kNodeKernelW] = w[2];
    checkWindow(in, out, node.params[kNodePadding], node.params[kNodeStrideW],
                node.params[kNodeStrideH], w[1], w[2]);
    // Both constants are appended only after every check passes, the bias right after the filter,
    // so the bias offset is the weight offset plus O x H x W x I.
    node.params[kNodeWeightOffset] = appendHalf(op.inputs[1], int64_t{w[0]} * w[1] * w[2] * w[3]);
    node.params[kNodeBiasOffset] = appendHalf(op.inputs[2], out[3]);
}

// Depthwise filters are [1][kh][kw][C] with equal input and output channels, so the weight count
// is kh x kw x C.
void Converter::depthwise(const TfOperator& op, ConvertedNode& node) {
    require(op.inputs.size() == 3, "depthwise convolution without bias");
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    const std::vector<int32_t>& w = model_.tensors.at(op.inputs[1]).shape; // 1, kh, kw, C
    require(w.size() == 4 && w[0] == 1 && w[3] == out[3] && in[3] == out[3],
            "depthwise filter is not [1][kh][kw][C] with channel multiplier 1");
    const FlatTable& o = op.options;
    require(o.i32(kDwDilationW, 1) == 1 && o.i32(kDwDilationH, 1) == 1, "dilated filter");
    // An absent multiplier counts as 1; with channel counts already equal, a multiplier of 0 also
    // passes.
    require(o.i32(kDwMultiplier, 1) <= 1, "channel multiplier above 1");
    node.op = NetOp::DepthwiseConv2D;
    node.params[kNodeStrideW] = o.i32(kDwStrideW);
    node.params[kNodeStrideH] = o.i32(kDwStrideH);
    node.params[kNodePadding] = o.u8(kDwPadding);
    node.params[kNodeAct] = fusedAct(o.u8(kDwAct));
    node.params[kNodeKernelH] = w[1];
    node.params[kNodeKernelW] = w[2];
    checkWindow(in, out, node.params[kNodePadding], node.params[kNodeStrideW],
                node.params[kNodeStrideH], w[1], w[2]);
    node.params[kNodeWeightOffset] = appendHalf(op.inputs[1], int64_t{w[1]} * w[2] * w[3]);
    node.params[kNodeBiasOffset] = appendHalf(op.inputs[2], out[3]);
}

// MediaPipe's custom transposed convolution: inputs (x, OHWI filter, bias) and 12 bytes of
// options, three int32: padding, stride w, stride h. The padding slot is kept as written (the
// interpreter derives its crop from the shapes).
void Converter::transposeConvolution(const TfOperator& op, ConvertedNode& node) {
    // Every TFLite custom operator reaches here through addNode, so this check is what rejects
    // other custom codes.
    require(op.customCode == "Convolution2DTransposeBias", "unsupported custom operator");
    require(op.inputs.size() == 3 && op.customOptions.size() == 12, "unexpected operands");
    int32_t options[3];
    // The three option integers are copied as they are, in the host's byte order.
    std::memcpy(options, op.customOptions.data(), sizeof options);
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    const std::vector<int32_t>& w = model_.tensors.at(op.inputs[1]).shape;
    require(w.size() == 4 && w[0] == out[3] && w[3] == in[3], "filter shape is not OHWI");
    require(options[1] > 0 && options[2] > 0, "stride below 1");
    // Output may not exceed kernel + stride x (input - 1): input 32, stride 2, kernel 4 allows up
    // to 66, so an output of 64 passes.
    require(out[1] <= w[1] + options[2] * (in[1] - 1) && out[2] <= w[2] + options[1] * (in[2] - 1),
            "output larger than the transposed window covers");
    node.op = NetOp::TransposeConv2D;
    node.params[kNodeStrideW] = options[1];
    node.params[kNodeStrideH] = options[2];
    node.params[kNodePadding] = options[0];
    // This operator has no fused activation, and no window check is made, since padding is not
    // validated here.
    node.params[kNodeAct] = 0;
    node.params[kNodeKernelH] = w[1];
    node.params[kNodeKernelW] = w[2];
    node.params[kNodeWeightOffset] = appendHalf(op.inputs[1], int64_t{w[0]} * w[1] * w[2] * w[3]);
    node.params[kNodeBiasOffset] = appendHalf(op.inputs[2], out[3]);
}

// A pool whose one window covers the whole input is a global average; its window is recorded in
// the node as the file gives it.
void Converter::averagePool(const TfOperator& op, ConvertedNode& node) {
    // Same option fields as maxPool; only the choice between a windowed and a global op differs.
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    const FlatTable& o = op.options;
    node.params[kNodeStrideW] = o.i32(kPoolStrideW);
    node.params[kNodeStrideH] = o.i32(kPoolStrideH);
    node.params[kNodePadding] = o.u8(kPoolPadding);
    node.params[kNodeAct] = fusedAct(o.u8(kPoolAct));
    node.params[kNodeKernelH] = o.i32(kPoolFilterH);
    node.params[kNodeKernelW] = o.i32(kPoolFilterW);
    checkWindow(in, out, node.params[kNodePadding], node.params[kNodeStrideW],
                node.params[kNodeStrideH], node.params[kNodeKernelH], node.params[kNodeKernelW]);
    // Global only when one VALID window spans the whole input: a 7 x 7 input with a 7 x 7 filter
    // gives (7 - 7) / 1 + 1 = 1.
    const bool global = out[1] == 1 && out[2] == 1 && node.params[kNodeKernelH] == in[1] &&
                        node.params[kNodeKernelW] == in[2] &&
                        node.params[kNodePadding] == kPaddingValid;
    if (global)
        require(node.params[kNodeAct] == 0, "global pool with a fused activation");
    node.op = global ? NetOp::GlobalAvgPool : NetOp::AvgPool;
}

// Max pooling has no global form; the window goes to the node as the file gives it.
void Converter::maxPool(const TfOperator& op, ConvertedNode& node) {
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    const FlatTable& o = op.options;
    node.op = NetOp::MaxPool;
    node.params[kNodeStrideW] = o.i32(kPoolStrideW);
    node.params[kNodeStrideH] = o.i32(kPoolStrideH);
    node.params[kNodePadding] = o.u8(kPoolPadding);
    node.params[kNodeAct] = fusedAct(o.u8(kPoolAct));
    node.params[kNodeKernelH] = o.i32(kPoolFilterH);
    node.params[kNodeKernelW] = o.i32(kPoolFilterW);
    checkWindow(in, out, node.params[kNodePadding], node.params[kNodeStrideW],
                node.params[kNodeStrideH], node.params[kNodeKernelH], node.params[kNodeKernelW]);
}

// MEAN over height and width of an NHWC tensor is a global average; it carries no window.
void Converter::mean(const TfOperator& op, ConvertedNode& node) {
    require(op.inputs.size() == 2, "MEAN without an axis operand");
    // Rank is checked before nhwc because the axis numbers 1 and 2 mean height and width only in a
    // rank-4 tensor.
    require(model_.tensors.at(op.inputs[0]).shape.size() == 4, "MEAN of a tensor not of rank 4");
    const std::vector<int32_t> axes = intConstant(op.inputs[1]);
    require(axes == std::vector<int32_t>{1, 2} || axes == std::vector<int32_t>{2, 1},
            "MEAN over axes other than height and width");
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    // A rank-2 output [1, C] from a mean without kept dimensions aligns to {1, 1, 1, C} and passes
    // too.
    require(out[1] == 1 && out[2] == 1 && out[3] == in[3], "MEAN output is not 1 x 1 x C");
    node.op = NetOp::GlobalAvgPool;
}

// Both inputs must be activations written by earlier nodes, since in1 is resolved through
// activation like in0; constant operands fail.
void Converter::binary(const TfOperator& op, ConvertedNode& node, NetOp netOp) {
    require(op.inputs.size() == 2, "expected two inputs");
    node.op = netOp;
    node.in1 = activation(op.inputs[1]);
    node.params[kNodeAct] = fusedAct(op.options.u8(kBinaryAct));
    // The interpreter broadcasts an input only as a per-channel vector of the output's channels.
    const Shape out = nhwc(op.outputs[0]);
    for (int32_t input : op.inputs) {
        const Shape s = nhwc(input);
        // Equal element counts pass without the shapes being compared. For output 1 x 16 x 16 x
        // 32, an input of shape [32] aligns to {1, 1, 1, 32} and passes, while [1, 1, 16, 32] (512
        // elements) fails.
        require(elementCount(s) == elementCount(out) ||
                    (elementCount(s) == out[3] && s[3] == out[3]),
                "broadcast other than a per-channel vector");
    }
}

// Channels must stay the same; an optional size operand must equal the output's {height, width}.
// The two resize kinds keep their flags at different option field numbers.
void Converter::resize(const TfOperator& op, ConvertedNode& node, bool nearest) {
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    require(in[3] == out[3], "resize changes the channel count");
    if (op.inputs.size() > 1)
        require(intConstant(op.inputs[1]) == std::vector<int32_t>{out[1], out[2]},
                "size operand disagrees with the output shape");
    const FlatTable& o = op.options;
    node.op = NetOp::Resize;
    if (nearest) {
        node.params[kNodeAlignCorners] = o.u8(kNearestAlignCorners);
        node.params[kNodeHalfPixel] = o.u8(kNearestHalfPixel);
        node.params[kNodeResizeMode] = kResizeNearest;
    } else {
        node.params[kNodeAlignCorners] = o.u8(kBilinearAlignCorners);
        node.params[kNodeHalfPixel] = o.u8(kBilinearHalfPixel);
        node.params[kNodeResizeMode] = 0; // bilinear
    }
}

void Converter::pad(const TfOperator& op, ConvertedNode& node) {
    require(op.inputs.size() == 2, "PAD without a paddings operand");
    require(model_.tensors.at(op.inputs[0]).shape.size() == 4, "PAD of a tensor not of rank 4");
    // Flattened row-major, so p[0], p[1] pad the batch, p[2], p[3] height, p[4], p[5] width and
    // p[6], p[7] channels.
    const std::vector<int32_t> p = intConstant(op.inputs[1]); // [4][2]: before, after per axis
    require(p.size() == 8 && p[0] == 0 && p[1] == 0, "paddings are not 4 x 2 or pad the batch");
    for (int32_t v : p)
        require(v >= 0, "negative padding");
    const Shape in = nhwc(op.inputs[0]), out = nhwc(op.outputs[0]);
    // Paddings {0, 0, 1, 1, 2, 2, 0, 0} on 1 x 10 x 10 x 3 must give 1 x 12 x 14 x 3; channel
    // padding is allowed and kept as front and back.
    require(out[1] == in[1] + p[2] + p[3] && out[2] == in[2] + p[4] + p[5] &&
                out[3] == in[3] + p[6] + p[7],
            "output shape does not follow from the paddings");
    node.op = NetOp::Pad;
    node.params[kNodePadTop] = p[2];
    node.params[kNodePadBottom] = p[3];
    node.params[kNodePadLeft] = p[4];
    node.params[kNodePadRight] = p[5];
    node.params[kNodePadFront] = p[6];
    node.params[kNodePadBack] = p[7];
}

// Only the element count is checked; the node becomes a Copy into the new shape.
void Converter::reshape(const TfOperator& op, ConvertedNode& node) {
    require(elementCount(nhwc(op.inputs[0])) == elementCount(nhwc(op.outputs[0])),
            "reshape changes the element count");
    node.op = NetOp::Copy;
}

// Concatenation along the last axis is the interpreter's channel concatenation (axis 3); along
// an axis that only leading unit dimensions precede it is plain appending, which the node
// records with the model's own axis number.
void Converter::concat(const TfOperator& op, ConvertedNode& node) {
    require(op.inputs.size() == 2, "concatenation of other than two tensors");
    const FlatTable& o = op.options;
    // fusedAct runs first, so an unknown activation code throws its own message before this one.
    require(fusedAct(o.u8(kConcatAct)) == 0, "concatenation with a fused activation");
    const auto rank = static_cast<int32_t>(model_.tensors.at(op.outputs[0]).shape.size());
    int32_t axis = o.i32(kConcatAxis);
    // A negative axis counts from the end: -1 with rank 4 becomes 3.
    if (axis < 0)
        axis += rank;
    require(axis >= 0 && axis < rank, "axis out of range");
    const Shape a = nhwc(op.inputs[0]), b = nhwc(op.inputs[1]), out = nhwc(op.outputs[0]);
    node.op = NetOp::Concat;
    node.in1 = activation(op.inputs[1]);
    // The model's last axis is always the aligned c, whatever the rank, so this is the
    // interpreter's channel concatenation.
    if (axis == rank - 1) {
        require(a[1] == b[1] && a[2] == b[2] && out[3] == a[3] + b[3],
                "channel concatenation of unequal pixels");
        node.params[kNodeConcatAxis] = kConcatChannelAxis;
        return;
    }
    for (int32_t input : op.inputs) {
        const std::vector<int32_t>& dims = model_.tensors.at(input).shape;
        require(static_cast<int32_t>(dims.size()) == rank, "inputs of different rank");
        // Two [1, 896, 16] tensors along axis 1 pass, since only dims[0] = 1 precedes it; the node
        // then records axis 1, the model's number, not an NHWC one.
        for (int32_t d = 0; d < axis; ++d)
            require(dims[static_cast<size_t>(d)] == 1, "concatenation that is not an append");
    }
    require(elementCount(out) == elementCount(a) + elementCount(b), "output size mismatch");
    node.params[kNodeConcatAxis] = axis;
}

// Only the element count is compared, so input and output shapes may differ.
void Converter::unary(const TfOperator& op, ConvertedNode& node, NetOp netOp) {
    require(elementCount(nhwc(op.inputs[0])) == elementCount(nhwc(op.outputs[0])),
            "element-wise operation changes the size");
    node.op = netOp;
}

// Builds one node per operator. The shared fields are set here, then the per-operator method sets
// op and params or throws.
void Converter::addNode(const TfOperator& op) {
    require(op.outputs.size() == 1 && !op.inputs.empty(), "expected one output and an input");
    ConvertedNode node;
    node.in0 = activation(op.inputs[0]);
    // run already pushed the input's shape, and each node pushes its output shape at the end, so
    // shapes[node.out] is always this node's output shape.
    node.out = static_cast<int32_t>(net_.nodes.size()) + 1;
    node.name = model_.tensors.at(op.outputs[0]).name;

    switch (static_cast<TfOp>(op.code)) {
    case TfOp::Conv2D:
        convolution(op, node);
        break;
    case TfOp::DepthwiseConv2D:
        depthwise(op, node);
        break;
    // Every custom operator is sent to the transposed convolution, which rejects the custom codes
    // it does not know.
    case TfOp::Custom:
        transposeConvolution(op, node);
        break;
    case TfOp::HardSwish:
        unary(op, node, NetOp::HardSwish);
        break;
    case TfOp::Relu:
        unary(op, node, NetOp::Relu);
        break;
    case TfOp::Relu6:
        unary(op, node, NetOp::Relu6);
        break;
    case TfOp::Logistic:
        unary(op, node, NetOp::Sigmoid);
        break;
    case TfOp::Add:
        binary(op, node, NetOp::Add);
        break;
    case TfOp::Mul:
        binary(op, node, NetOp::Mul);
        break;
    case TfOp::AveragePool2D:
        averagePool(op, node);
        break;
    case TfOp::MaxPool2D:
        maxPool(op, node);
        break;
    case TfOp::Mean:
        mean(op, node);
        break;
    case TfOp::ResizeBilinear:
        resize(op, node, false);
        break;
    case TfOp::ResizeNearestNeighbor:
        resize(op, node, true);
        break;
    case TfOp::Pad:
        pad(op, node);
        break;
    case TfOp::Reshape:
        reshape(op, node);
        break;
    case TfOp::Concatenation:
        concat(op, node);
        break;
    default:
        fail("operator code " + std::to_string(op.code) + " is not supported");
    }
    // Checked after the dispatch; produced_ holds the model input too, so an operator writing the
    // input tensor also fails.
    require(!produced_.contains(op.outputs[0]), "tensor written twice");
    produced_[op.outputs[0]] = node.out;
    net_.shapes.push_back(nhwc(op.outputs[0]));
    net_.nodes.push_back(std::move(node));
}

// Accepts one input and one or two outputs; inputIndex keeps its default of 0, matching the
// descriptor tensor the input gets here.
ConvertedNet Converter::run() {
    require(model_.inputs.size() == 1, "expected exactly one input");
    require(model_.outputs.size() == 1 || model_.outputs.size() == 2,
            "expected one or two outputs");
    produced_[model_.inputs[0]] = 0;
    net_.shapes.push_back(nhwc(model_.inputs[0]));

    for (opIndex_ = 0; opIndex_ < model_.operators.size(); ++opIndex_) {
        const TfOperator& op = model_.operators[opIndex_];
        // Custom operators are named by their custom code, built-ins by their numeric code.
        opName_ = op.customCode.empty() ? std::to_string(op.code) : op.customCode;
        // DEQUANTIZE makes no node and takes no descriptor tensor, so node numbering skips it; its
        // output becomes usable only as a weight through halfConstant.
        if (op.code == static_cast<int32_t>(TfOp::Dequantize)) {
            require(op.inputs.size() == 1 && op.outputs.size() == 1, "unexpected operands");
            const TfTensor& source = model_.tensors.at(op.inputs[0]);
            require(source.type == static_cast<int32_t>(TfType::Float16) &&
                        !model_.data(op.inputs[0]).empty(),
                    "DEQUANTIZE of something other than a FLOAT16 constant");
            dequantized_[op.outputs[0]] = op.inputs[0];
            continue;
        }
        addNode(op);
    }

    opName_ = "outputs";
    // Each model output must be the model input or written by a node; otherwise activation throws
    // under the name "outputs".
    net_.outputIndex = activation(model_.outputs[0]);
    net_.outputCount = static_cast<int32_t>(model_.outputs.size());
    // Stays -1 when the model has a single output.
    net_.output2Index = net_.outputCount > 1 ? activation(model_.outputs[1]) : -1;
    return net_;
}

} // namespace

// Gives a readable name for each interpreter operation; None, and any value outside the listed
// cases, gives "?".
const char* netOpName(NetOp op) {
    switch (op) {
    case NetOp::Conv2D:
        return "Conv2D";
    case NetOp::DepthwiseConv2D:
        return "DepthwiseConv2D";
    case NetOp::HardSwish:
        return "HardSwish";
    case NetOp::Relu:
        return "Relu";
    case NetOp::Relu6:
        return "Relu6";
    case NetOp::Sigmoid:
        return "Sigmoid";
    case NetOp::Add:
        return "Add";
    case NetOp::Mul:
        return "Mul";
    case NetOp::GlobalAvgPool:
        return "GlobalAvgPool";
    case NetOp::AvgPool:
        return "AvgPool";
    case NetOp::MaxPool:
        return "MaxPool";
    case NetOp::Resize:
        return "Resize";
    case NetOp::Pad:
        return "Pad";
    case NetOp::Copy:
        return "Copy";
    case NetOp::Concat:
        return "Concat";
    case NetOp::TransposeConv2D:
        return "TransposeConv2D";
    case NetOp::None:
        break;
    }
    return "?";
}

// The converter lives only for this call; the returned net is independent of it, though the model
// must stay valid while it runs.
ConvertedNet convertTfModel(const TfModel& model) {
    return Converter(model).run();
}

} // namespace nnconvert
