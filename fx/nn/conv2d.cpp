// Conv2D. Every output element is the bias plus, for each kernel row, each kernel column inside
// the input and each input channel ascending, one product (multiply, then add). The kernels below
// keep that order per element and only compute several elements side by side: a tile of a few
// output pixels times a few vectors of four output channels, held in registers.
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

struct ConvShape {
    const float* weights; // [kh][kw][Cin][Cout]
    const float* bias;
    int cin;
    int cout;
    int kernelW;
    ptrdiff_t inRow;   // floats per input row
    ptrdiff_t inPixel; // floats between the windows of two neighbouring output pixels
    int32_t act;
};

// P output pixels times Q vectors of output channels starting at co. `in` is the input pixel of
// tap (ky.begin, kx.begin) of the first pixel's window; all P windows have the same taps inside.
// Within one kernel row the taps' input channels and their weight rows are both contiguous, so
// (kx, ci) runs as one loop of (kx.end - kx.begin) * Cin steps, in the same order.
template <int P, int Q>
void convTile(const ConvShape& s, const float* in, TapRange ky, TapRange kx, int co, float* out) {
    __m128 acc[P][Q];
    for (int q = 0; q < Q; ++q) {
        const __m128 b = _mm_loadu_ps(s.bias + co + 4 * q);
        for (int p = 0; p < P; ++p) {
            acc[p][q] = b;
        }
    }
    const int run = (kx.end - kx.begin) * s.cin;
    for (int y = ky.begin; y < ky.end; ++y) {
        const float* px = in + (y - ky.begin) * s.inRow;
        const float* w =
            s.weights + (static_cast<ptrdiff_t>(y * s.kernelW + kx.begin) * s.cin) * s.cout + co;
        for (int j = 0; j < run; ++j, w += s.cout) {
            __m128 wv[Q];
            for (int q = 0; q < Q; ++q) {
                wv[q] = _mm_loadu_ps(w + 4 * q);
            }
            for (int p = 0; p < P; ++p) {
                const __m128 xv = _mm_set1_ps(px[p * s.inPixel + j]);
                for (int q = 0; q < Q; ++q) {
                    acc[p][q] = _mm_add_ps(acc[p][q], _mm_mul_ps(xv, wv[q]));
                }
            }
        }
    }
    storeTile<P, Q>(acc, s.act, out + co, s.cout);
}

// The last one to three output channels, one scalar sum per element.
template <int P>
void convTileTail(const ConvShape& s, const float* in, TapRange ky, TapRange kx, int co,
                  float* out) {
    const int run = (kx.end - kx.begin) * s.cin;
    for (; co < s.cout; ++co) {
        float acc[P];
        for (int p = 0; p < P; ++p) {
            acc[p] = s.bias[co];
        }
        for (int y = ky.begin; y < ky.end; ++y) {
            const float* px = in + (y - ky.begin) * s.inRow;
            const float* w = s.weights +
                             (static_cast<ptrdiff_t>(y * s.kernelW + kx.begin) * s.cin) * s.cout +
                             co;
            for (int j = 0; j < run; ++j) {
                const float wv = w[static_cast<ptrdiff_t>(j) * s.cout];
                for (int p = 0; p < P; ++p) {
                    acc[p] += px[p * s.inPixel + j] * wv;
                }
            }
        }
        for (int p = 0; p < P; ++p) {
            out[p * s.cout + co] = activate(s.act, acc[p]);
        }
    }
}

// Pixels per tile for a tile Q vectors wide: the accumulators, Q weight vectors, the broadcast
// input and one temporary fit the sixteen SSE registers without spilling.
template <int Q> constexpr int tilePixels() {
    return Q >= 4 ? 2 : (Q == 3 ? 3 : (Q == 2 ? 3 : 6));
}

// A group of G pixels (a multiple of every tile's pixel count, or 1) for all output channels:
// the widest tiles first, then narrower ones, then the scalar tail.
template <int G, int Q>
void convChannels(const ConvShape& s, const float* in, TapRange ky, TapRange kx, int co,
                  float* out) {
    constexpr int P = G == 1 ? 1 : tilePixels<Q>();
    for (; co + 4 * Q <= s.cout; co += 4 * Q) {
        for (int p = 0; p < G; p += P) {
            convTile<P, Q>(s, in + p * s.inPixel, ky, kx, co, out + p * s.cout);
        }
    }
    if constexpr (Q > 1) {
        convChannels<G, Q - 1>(s, in, ky, kx, co, out);
    } else {
        convTileTail<G>(s, in, ky, kx, co, out);
    }
}

template <int G>
void convPixels(const ConvShape& s, const float* in, TapRange ky, TapRange kx, float* out) {
    convChannels<G, 4>(s, in, ky, kx, 0, out);
}

constexpr int kTilePixels = 6;

// 1 x 1, stride 1: output pixel p reads input pixel p, no window logic.
void convPointwise(const ConvShape& s, const float* in, float* out, int pixels) {
    const TapRange one{0, 1};
    int p = 0;
    for (; p + kTilePixels <= pixels; p += kTilePixels) {
        convPixels<kTilePixels>(s, in + static_cast<ptrdiff_t>(p) * s.cin, one, one,
                                out + static_cast<ptrdiff_t>(p) * s.cout);
    }
    for (; p < pixels; ++p) {
        convPixels<1>(s, in + static_cast<ptrdiff_t>(p) * s.cin, one, one,
                      out + static_cast<ptrdiff_t>(p) * s.cout);
    }
}

} // namespace

void Net::runConv2D(const Node& node) {
    const TensorShape& is = shapes_[node.in0];
    const TensorShape& os = shapes_[node.out];
    const float* in = buffers_[node.in0].data();
    float* out = buffers_[node.out].data();
    const int strideW = node.params[kNodeStrideW];
    const int strideH = node.params[kNodeStrideH];
    const int kernelH = node.params[kNodeKernelH];
    const int kernelW = node.params[kNodeKernelW];

    ConvShape s{};
    s.weights = node.weights.data();
    s.bias = node.bias.data();
    s.cin = is.c;
    s.cout = os.c;
    s.kernelW = kernelW;
    s.inRow = static_cast<ptrdiff_t>(is.w) * is.c;
    s.inPixel = static_cast<ptrdiff_t>(strideW) * is.c;
    s.act = node.params[kNodeAct];

    if (kernelH == 1 && kernelW == 1 && strideW == 1 && strideH == 1) {
        convPointwise(s, in, out, os.h * os.w);
        return;
    }

    // The window's first column tap and row lie at (ix, iy); ky and kx hold the taps inside the
    // input, so a window that misses it entirely leaves only the bias.
    auto pixelIn = [&](int iy, TapRange ky, int ix, TapRange kx) {
        return in + (static_cast<ptrdiff_t>(iy + ky.begin) * is.w + ix + kx.begin) * s.cin;
    };
    auto outAt = [&](int oy, int ox) {
        return out + (static_cast<ptrdiff_t>(oy) * os.w + ox) * s.cout;
    };
    walkWindows<kTilePixels>(
        is, os, node.params[kNodePadding], strideW, strideH, kernelH, kernelW,
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx = tapsInside(ix, kernelW, is.w);
            if (ky.begin >= ky.end || kx.begin >= kx.end) {
                convPixels<1>(s, in, TapRange{0, 0}, TapRange{0, 0}, outAt(oy, ox)); // bias only
            } else {
                convPixels<1>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
            }
        },
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx{0, kernelW};
            convPixels<kTilePixels>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
        });
}

} // namespace fx
