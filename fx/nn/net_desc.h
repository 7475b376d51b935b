// Constant descriptors of the embedded networks: a tensor table, a node table and a blob of
// half-precision weights, all compiled into the library.
#pragma once

#include <cstdint>

namespace fx {

// One dense float32 tensor in NHWC order; element (y, x, ch) lies at (y * w + x) * c + ch.
struct TensorShape {
    int32_t n;
    int32_t h;
    int32_t w;
    int32_t c;
};

// Operation codes of a node. Any code outside 1..16 (including 0 and negative codes) is skipped.
enum class Op : int32_t {
    None = 0,
    Conv2D = 1,
    DepthwiseConv2D = 2,
    HardSwish = 3,
    Relu = 4,
    Relu6 = 5,
    Sigmoid = 6,
    Add = 7,
    Mul = 8,
    GlobalAvgPool = 9,
    AvgPool = 10,
    MaxPool = 11,
    Resize = 12,
    Pad = 13,
    Copy = 14,
    Concat = 15,
    TransposeConv2D = 16,
};

// Where the first window of a convolution or pooling node starts; output sizes come from the
// tensor table, never from this.
enum class Padding : int32_t {
    Same = 0,
    Valid = 1,
};

// Fused activation of a node; any other value acts as None.
enum class Act : int32_t {
    None = 0,
    Relu = 1,
    Relu6 = 2,
};

// One node: twelve int32. The meaning of params depends on op (slots below):
//   Conv2D, DepthwiseConv2D: strideW, strideH, padding, act, weightOffset, biasOffset,
//                            kernelH, kernelW
//   TransposeConv2D:         strideW, strideH, -, -, weightOffset, biasOffset, kernelH, kernelW
//   AvgPool, MaxPool:        strideW, strideH, padding, act, -, -, kernelH, kernelW
//   Add, Mul:                -, -, -, act
//   Resize:                  alignCorners, halfPixel, mode (0 bilinear, 1 nearest)
//   Pad:                     top, bottom, left, right, front, back
//   Concat:                  axis (3 = channels, anything else appends)
// Weight and bias offsets count uint16 values from the start of the blob; a negative bias
// offset means a bias of zeros.
struct NodeDesc {
    int32_t op;
    int32_t in0;
    int32_t in1; // -1 for single-input operations
    int32_t out;
    int32_t params[8];
};

// Slots of NodeDesc::params for the weighted and windowed operations.
enum NodeSlot : int {
    kNodeStrideW = 0,
    kNodeStrideH = 1,
    kNodePadding = 2,
    kNodeAct = 3,
    kNodeWeightOffset = 4,
    kNodeBiasOffset = 5,
    kNodeKernelH = 6,
    kNodeKernelW = 7,
};

// Slots of NodeDesc::params for Resize.
enum ResizeNodeSlot : int {
    kNodeAlignCorners = 0,
    kNodeHalfPixel = 1,
    kNodeResizeMode = 2,
};

// Slots of NodeDesc::params for Pad.
enum PadNodeSlot : int {
    kNodePadTop = 0,
    kNodePadBottom = 1,
    kNodePadLeft = 2,
    kNodePadRight = 3,
    kNodePadFront = 4,
    kNodePadBack = 5,
};

inline constexpr int32_t kNodeConcatAxis = 0;
inline constexpr int32_t kConcatChannelAxis = 3;
inline constexpr int32_t kResizeNearest = 1;

// A whole network. Tensor 0 is the input and node i writes tensor i + 1.
struct NetDesc {
    const TensorShape* shapes;
    int32_t shapeCount;
    const NodeDesc* nodes;
    int32_t nodeCount;
    const uint16_t* weights; // IEEE 754 binary16 bit patterns
    int32_t weightCount;     // informational; the loader trusts the offsets in the nodes
    int32_t inputIndex;
    int32_t outputIndex;
    int32_t output2Index; // -1 when the network has one output
    int32_t outputCount;  // 1 or 2
};

} // namespace fx
