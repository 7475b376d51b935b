// Window placement and fused activations shared by the convolution and pooling operations.
#pragma once

#include "fx/nn/net_desc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace fx::nn_detail {
// Internal linkage: the wide kernels include this too, compiled for newer instruction sets, and no
// copy of theirs may stand in for the baseline one.
namespace {

// Offset of the first window. With Same padding the odd padded row or column goes to the bottom
// or right, so the offset is half of the total, rounded down.
inline int windowPad(int32_t padding, int out, int stride, int kernel, int in) {
    if (padding != static_cast<int32_t>(Padding::Same)) {
        return 0;
    }
    const int total = (out - 1) * stride + kernel - in;
    return total > 0 ? total >> 1 : 0;
}

// Range [begin, end) of kernel taps of a window starting at input coordinate `start` that lie
// inside an input of `size`.
struct TapRange {
    int begin;
    int end;
};

inline TapRange tapsInside(int start, int kernel, int size) {
    return {std::max(0, -start), std::min(kernel, size - start)};
}

// Walks the output of a convolution row by row, top to bottom and left to right. Columns whose
// whole window lies inside the input's width go to `tiled` Tile at a time (with the full column
// tap range); every other output pixel goes to `single`. Both get the output row and column, the
// input row of the window's first tap and the rows of taps inside the input.
template <int Tile, class Single, class Tiled>
inline void walkWindows(const TensorShape& is, const TensorShape& os, int32_t padding, int strideW,
                        int strideH, int kernelH, int kernelW, Single single, Tiled tiled) {
    const int padTop = windowPad(padding, os.h, strideH, kernelH, is.h);
    const int padLeft = windowPad(padding, os.w, strideW, kernelW, is.w);
    int interiorBegin = strideW > 0 ? (padLeft + strideW - 1) / strideW : os.w;
    int interiorEnd =
        is.w - kernelW + padLeft >= 0 && strideW > 0 ? (is.w - kernelW + padLeft) / strideW + 1 : 0;
    interiorBegin = std::min(interiorBegin, os.w);
    interiorEnd = std::max(interiorBegin, std::min(interiorEnd, os.w));

    for (int oy = 0; oy < os.h; ++oy) {
        const int iy = oy * strideH - padTop;
        const TapRange ky = tapsInside(iy, kernelH, is.h);
        int ox = 0;
        for (; ox < interiorBegin; ++ox) {
            single(oy, ox, ox * strideW - padLeft, iy, ky);
        }
        if (ky.begin < ky.end) {
            for (; ox + Tile <= interiorEnd; ox += Tile) {
                tiled(oy, ox, ox * strideW - padLeft, iy, ky);
            }
        }
        for (; ox < os.w; ++ox) {
            single(oy, ox, ox * strideW - padLeft, iy, ky);
        }
    }
}

inline float activate(int32_t act, float v) {
    if (act == static_cast<int32_t>(Act::Relu)) {
        return v > 0.0f ? v : 0.0f; // NaN becomes 0
    }
    if (act == static_cast<int32_t>(Act::Relu6)) {
        return v < 0.0f ? 0.0f : (v > 6.0f ? 6.0f : v); // NaN passes
    }
    return v;
}

// The same as activate() for four lanes: maxps/minps return their second operand when the
// comparison is false, which gives exactly the NaN behaviour of the scalar form.
inline __m128 activate(int32_t act, __m128 v) {
    if (act == static_cast<int32_t>(Act::Relu)) {
        return _mm_max_ps(v, _mm_setzero_ps());
    }
    if (act == static_cast<int32_t>(Act::Relu6)) {
        return _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(_mm_set1_ps(6.0f), v));
    }
    return v;
}

// Stores a tile of P pixels times Q vectors of channels (pixels `stride` floats apart), applying
// the fused activation. The activation is decided once per tile, not per store: the stores may
// alias anything, so the compiler cannot hoist the check itself.
template <int P, int Q>
inline void storeTile(const __m128 (&acc)[P][Q], int32_t act, float* out, ptrdiff_t stride) {
    if (act == static_cast<int32_t>(Act::Relu) || act == static_cast<int32_t>(Act::Relu6)) {
        for (int p = 0; p < P; ++p) {
            for (int q = 0; q < Q; ++q) {
                _mm_storeu_ps(out + p * stride + 4 * q, activate(act, acc[p][q]));
            }
        }
    } else {
        for (int p = 0; p < P; ++p) {
            for (int q = 0; q < Q; ++q) {
                _mm_storeu_ps(out + p * stride + 4 * q, acc[p][q]);
            }
        }
    }
}

} // namespace
} // namespace fx::nn_detail
