// DepthwiseConv2D: per channel, the bias plus one product per kernel tap inside the input (kernel
// rows, then columns). Each tile computes a few output pixels times a few vectors of channels in
// registers; per element the order of the sum is unchanged.
#include "fx/nn/net.h"
#include "fx/nn/window.h"

#include <cstddef>
#include <emmintrin.h>

namespace fx {
namespace {

using nn_detail::activate;
using nn_detail::storeTile;
using nn_detail::TapRange;
using nn_detail::tapsInside;
using nn_detail::walkWindows;

struct DepthwiseShape {
    const float* weights; // [kh][kw][C]
    const float* bias;
    int channels;
    int kernelW;
    ptrdiff_t inRow;   // floats per input row
    ptrdiff_t inPixel; // floats between the windows of two neighbouring output pixels
    int32_t act;
};

// P output pixels times Q vectors of channels starting at c; `in` is the input pixel of tap
// (ky.begin, kx.begin) of the first pixel's window, channel 0.
template <int P, int Q>
void depthwiseTile(const DepthwiseShape& s, const float* in, TapRange ky, TapRange kx, int c,
                   float* out) {
    __m128 acc[P][Q];
    for (int q = 0; q < Q; ++q) {
        const __m128 b = _mm_loadu_ps(s.bias + c + 4 * q);
        for (int p = 0; p < P; ++p) {
            acc[p][q] = b;
        }
    }
    for (int y = ky.begin; y < ky.end; ++y) {
        const float* row = in + (y - ky.begin) * s.inRow + c;
        for (int x = kx.begin; x < kx.end; ++x) {
            const float* px = row + static_cast<ptrdiff_t>(x - kx.begin) * s.channels;
            const float* w = s.weights + (y * s.kernelW + x) * s.channels + c;
            for (int q = 0; q < Q; ++q) {
                const __m128 wv = _mm_loadu_ps(w + 4 * q);
                for (int p = 0; p < P; ++p) {
                    const __m128 xv = _mm_loadu_ps(px + p * s.inPixel + 4 * q);
                    acc[p][q] = _mm_add_ps(acc[p][q], _mm_mul_ps(xv, wv));
                }
            }
        }
    }
    storeTile<P, Q>(acc, s.act, out + c, s.channels);
}

template <int P>
void depthwiseTileTail(const DepthwiseShape& s, const float* in, TapRange ky, TapRange kx, int c,
                       float* out) {
    for (; c < s.channels; ++c) {
        for (int p = 0; p < P; ++p) {
            float acc = s.bias[c];
            for (int y = ky.begin; y < ky.end; ++y) {
                const float* row = in + (y - ky.begin) * s.inRow + p * s.inPixel + c;
                for (int x = kx.begin; x < kx.end; ++x) {
                    acc += row[static_cast<ptrdiff_t>(x - kx.begin) * s.channels] *
                           s.weights[(y * s.kernelW + x) * s.channels + c];
                }
            }
            out[p * s.channels + c] = activate(s.act, acc);
        }
    }
}

// Pixels per tile for a tile Q vectors wide, so that the accumulators stay in registers.
template <int Q> constexpr int depthwiseTilePixels() {
    return Q >= 4 ? 3 : 6;
}

// A group of G pixels (a multiple of every tile's pixel count, or 1) for all channels.
template <int G, int Q>
void depthwiseChannels(const DepthwiseShape& s, const float* in, TapRange ky, TapRange kx, int c,
                       float* out) {
    constexpr int P = G == 1 ? 1 : depthwiseTilePixels<Q>();
    for (; c + 4 * Q <= s.channels; c += 4 * Q) {
        for (int p = 0; p < G; p += P) {
            depthwiseTile<P, Q>(s, in + p * s.inPixel, ky, kx, c, out + p * s.channels);
        }
    }
    if constexpr (Q > 1) {
        depthwiseChannels<G, Q / 2>(s, in, ky, kx, c, out);
    } else {
        depthwiseTileTail<G>(s, in, ky, kx, c, out);
    }
}

template <int G>
void depthwisePixels(const DepthwiseShape& s, const float* in, TapRange ky, TapRange kx,
                     float* out) {
    depthwiseChannels<G, 4>(s, in, ky, kx, 0, out);
}

constexpr int kTilePixels = 6;

} // namespace

void Net::runDepthwise(const Node& node) {
    const TensorShape& is = shapes_[node.in0];
    const TensorShape& os = shapes_[node.out];
    const float* in = buffers_[node.in0].data();
    float* out = buffers_[node.out].data();
    const int strideW = node.params[kNodeStrideW];
    const int strideH = node.params[kNodeStrideH];
    const int kernelH = node.params[kNodeKernelH];
    const int kernelW = node.params[kNodeKernelW];

    DepthwiseShape s{};
    s.weights = node.weights.data();
    s.bias = node.bias.data();
    s.channels = os.c;
    s.kernelW = kernelW;
    s.inRow = static_cast<ptrdiff_t>(is.w) * is.c;
    s.inPixel = static_cast<ptrdiff_t>(strideW) * is.c;
    s.act = node.params[kNodeAct];

    // The window's first column tap and row lie at (ix, iy); ky and kx hold the taps inside the
    // input, so a window that misses it entirely leaves only the bias.
    auto pixelIn = [&](int iy, TapRange ky, int ix, TapRange kx) {
        return in + (static_cast<ptrdiff_t>(iy + ky.begin) * is.w + ix + kx.begin) * is.c;
    };
    auto outAt = [&](int oy, int ox) {
        return out + (static_cast<ptrdiff_t>(oy) * os.w + ox) * s.channels;
    };
    walkWindows<kTilePixels>(
        is, os, node.params[kNodePadding], strideW, strideH, kernelH, kernelW,
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx = tapsInside(ix, kernelW, is.w);
            if (ky.begin >= ky.end || kx.begin >= kx.end) {
                depthwisePixels<1>(s, in, TapRange{0, 0}, TapRange{0, 0},
                                   outAt(oy, ox)); // bias only
            } else {
                depthwisePixels<1>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
            }
        },
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx{0, kernelW};
            depthwisePixels<kTilePixels>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
        });
}

} // namespace fx
