// The kernels of the wide paths (AVX2+FMA, AVX-512): one table of entry points per instruction
// set, each compiled in its own file with its own flags. Nothing here runs unless the processor
// has that set (see kernel_path.h).
#pragma once

#include "fx/nn/net_desc.h"

#include <cstddef>
#include <cstdint>

namespace fx::nn_wide {

// A convolution or depthwise convolution over NHWC tensors. Weights are repacked at load with
// their output channels padded with zeros to a whole number of vectors (`coutPadded` floats):
// Conv2D [kh][kw][Cin][coutPadded], DepthwiseConv2D [kh][kw][coutPadded]; the bias likewise.
struct ConvArgs {
    const float* in;
    float* out;
    const float* residual; // null, or a tensor of the output's shape added before the activation
    const float* weights;
    const float* bias;
    TensorShape is;
    TensorShape os;
    int strideW;
    int strideH;
    int32_t padding;
    int32_t act; // an Act value or kActHardSwish
    int kernelH;
    int kernelW;
    int coutPadded;
};

// A hard swish folded into the store of the operation before it, beside Act's values.
inline constexpr int32_t kActHardSwish = 3;

struct KernelSet {
    int lanes; // floats per vector: output channels are padded to a multiple of this
    void (*conv)(const ConvArgs& a);
    void (*depthwise)(const ConvArgs& a);
    // HardSwish, Relu, Relu6 or Sigmoid over n floats.
    void (*unary)(Op op, const float* in, float* out, ptrdiff_t n);
    // Add or Mul with the fused activation; an input of fewer than n floats is a vector of c
    // values repeated for every pixel.
    void (*binary)(Op op, int32_t act, const float* a, ptrdiff_t na, const float* b, ptrdiff_t nb,
                   float* out, ptrdiff_t n, int c);
};

// Only to be called when the processor has the instruction set.
const KernelSet& avx2Kernels();
const KernelSet& avx512Kernels();

} // namespace fx::nn_wide
