// TransposeConv2D: every output pixel starts at the bias; each input pixel, in row-major order,
// then adds for each kernel tap inside the output the dot product (input channels ascending,
// from 0) of its channels with the tap's weights. The fast path computes the dot products of four
// taps at once, one per lane, for four input pixels side by side; the additions into the output
// happen afterwards in the original order.
#include "fx/nn/net.h"

#include <algorithm>
#include <cstddef>
#include <emmintrin.h>

namespace fx {
namespace {

// Upper bound (floats) for the lane-ordered copy of the weights and the dot products kept on the
// stack; larger layers take the plain path.
constexpr int kMaxLocalFloats = 4096;
constexpr int kTilePixels = 4;

struct TransposeShape {
    int inW;
    int cin;
    int cout;
    int outH;
    int outW;
    int kernelH;
    int kernelW;
    int strideH;
    int strideW;
    int cropTop;
    int cropLeft;
};

// Adds the dot products d[co][tap] of input pixel (iy, ix) to the output pixels its taps reach.
void scatter(const TransposeShape& s, int iy, int ix, const float* d, int tapStride, float* out) {
    for (int ky = 0; ky < s.kernelH; ++ky) {
        const int oy = iy * s.strideH - s.cropTop + ky;
        if (oy < 0 || oy >= s.outH) {
            continue;
        }
        for (int kx = 0; kx < s.kernelW; ++kx) {
            const int ox = ix * s.strideW - s.cropLeft + kx;
            if (ox < 0 || ox >= s.outW) {
                continue;
            }
            float* o = out + (static_cast<ptrdiff_t>(oy) * s.outW + ox) * s.cout;
            const int tap = ky * s.kernelW + kx;
            for (int co = 0; co < s.cout; ++co) {
                o[co] += d[co * tapStride + tap];
            }
        }
    }
}

// When the taps tile the output exactly (kernel = stride, no crop, output = input * stride),
// every output element receives one tap: it is the bias plus that tap's dot product, written
// directly instead of initialised and then added to.
void place(const TransposeShape& s, const float* bias, int iy, int ix, const float* d,
           int tapStride, float* out) {
    for (int ky = 0; ky < s.kernelH; ++ky) {
        const int oy = iy * s.strideH + ky;
        float* o = out + (static_cast<ptrdiff_t>(oy) * s.outW + ix * s.strideW) * s.cout;
        for (int kx = 0; kx < s.kernelW; ++kx, o += s.cout) {
            const int tap = ky * s.kernelW + kx;
            for (int co = 0; co < s.cout; ++co) {
                o[co] = bias[co] + d[co * tapStride + tap];
            }
        }
    }
}

// The plain form, for layers too large for the local copies of the fast path.
void transposeConvPlain(const TransposeShape& s, const float* in, const float* weights, float* out,
                        int inH) {
    const int taps = s.kernelH * s.kernelW;
    for (int iy = 0; iy < inH; ++iy) {
        for (int ix = 0; ix < s.inW; ++ix) {
            const float* x = in + (static_cast<ptrdiff_t>(iy) * s.inW + ix) * s.cin;
            for (int ky = 0; ky < s.kernelH; ++ky) {
                const int oy = iy * s.strideH - s.cropTop + ky;
                if (oy < 0 || oy >= s.outH) {
                    continue;
                }
                for (int kx = 0; kx < s.kernelW; ++kx) {
                    const int ox = ix * s.strideW - s.cropLeft + kx;
                    if (ox < 0 || ox >= s.outW) {
                        continue;
                    }
                    float* o = out + (static_cast<ptrdiff_t>(oy) * s.outW + ox) * s.cout;
                    for (int co = 0; co < s.cout; ++co) {
                        const float* w =
                            weights +
                            (static_cast<ptrdiff_t>(co) * taps + ky * s.kernelW + kx) * s.cin;
                        float d = 0.0f;
                        for (int ci = 0; ci < s.cin; ++ci) {
                            d += x[ci] * w[ci];
                        }
                        o[co] += d;
                    }
                }
            }
        }
    }
}

// Dot products of P neighbouring input pixels with all taps and output channels:
// d[p][co * lanes + tap], from the lane-ordered weights wt[co][ci][tap group][4].
template <int P>
void dotProducts(const TransposeShape& s, const float* x, const float* wt, int groups, float* d) {
    const int lanes = groups * 4;
    for (int co = 0; co < s.cout; ++co) {
        for (int g = 0; g < groups; ++g) {
            __m128 acc[P];
            for (int p = 0; p < P; ++p) {
                acc[p] = _mm_setzero_ps();
            }
            const float* w = wt + (static_cast<ptrdiff_t>(co) * s.cin * groups + g) * 4;
            for (int ci = 0; ci < s.cin; ++ci, w += lanes) {
                const __m128 wv = _mm_loadu_ps(w);
                for (int p = 0; p < P; ++p) {
                    const __m128 xv = _mm_set1_ps(x[p * s.cin + ci]);
                    acc[p] = _mm_add_ps(acc[p], _mm_mul_ps(xv, wv));
                }
            }
            for (int p = 0; p < P; ++p) {
                _mm_storeu_ps(d + p * s.cout * lanes + co * lanes + g * 4, acc[p]);
            }
        }
    }
}

// The segmentation head's shape: 2 x 2 taps tiling the output exactly, one output channel. The
// four dot products of an input pixel form one vector (taps in lanes) whose low half is the pixel's
// two outputs on the upper row and whose high half those on the lower row.
void transposeConv2x2To1(const TransposeShape& s, const float* in, const float* wt, float bias,
                         int inH, float* out) {
    const __m128 b = _mm_set1_ps(bias);
    for (int iy = 0; iy < inH; ++iy) {
        const float* row = in + static_cast<ptrdiff_t>(iy) * s.inW * s.cin;
        float* upper = out + static_cast<ptrdiff_t>(2 * iy) * s.outW;
        float* lower = upper + s.outW;
        int ix = 0;
        for (; ix + kTilePixels <= s.inW; ix += kTilePixels) {
            __m128 acc[kTilePixels];
            for (int p = 0; p < kTilePixels; ++p) {
                acc[p] = _mm_setzero_ps();
            }
            const float* x = row + static_cast<ptrdiff_t>(ix) * s.cin;
            for (int ci = 0; ci < s.cin; ++ci) {
                const __m128 wv = _mm_load_ps(wt + 4 * ci);
                for (int p = 0; p < kTilePixels; ++p) {
                    acc[p] = _mm_add_ps(acc[p], _mm_mul_ps(_mm_set1_ps(x[p * s.cin + ci]), wv));
                }
            }
            for (int p = 0; p < kTilePixels; p += 2) {
                const __m128 d0 = _mm_add_ps(b, acc[p]);
                const __m128 d1 = _mm_add_ps(b, acc[p + 1]);
                _mm_storeu_ps(upper + 2 * (ix + p), _mm_movelh_ps(d0, d1));
                _mm_storeu_ps(lower + 2 * (ix + p), _mm_movehl_ps(d1, d0));
            }
        }
        for (; ix < s.inW; ++ix) {
            __m128 acc = _mm_setzero_ps();
            const float* x = row + static_cast<ptrdiff_t>(ix) * s.cin;
            for (int ci = 0; ci < s.cin; ++ci) {
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(x[ci]), _mm_load_ps(wt + 4 * ci)));
            }
            const __m128 d = _mm_add_ps(b, acc);
            _mm_storel_pi(reinterpret_cast<__m64*>(upper + 2 * ix), d);
            _mm_storeh_pi(reinterpret_cast<__m64*>(lower + 2 * ix), d);
        }
    }
}

} // namespace

void Net::runTransposeConv(const Node& node) {
    const TensorShape& is = shapes_[node.in0];
    const TensorShape& os = shapes_[node.out];
    const float* in = buffers_[node.in0].data();
    float* out = buffers_[node.out].data();

    TransposeShape s{};
    s.inW = is.w;
    s.cin = is.c;
    s.cout = os.c;
    s.outH = os.h;
    s.outW = os.w;
    s.kernelH = node.params[kNodeKernelH];
    s.kernelW = node.params[kNodeKernelW];
    s.strideH = node.params[kNodeStrideH];
    s.strideW = node.params[kNodeStrideW];
    // The crop is independent of the padding slot: half the overhang, the odd one at the end.
    const int cropTop = s.kernelH + s.strideH * (is.h - 1) - os.h;
    const int cropLeft = s.kernelW + s.strideW * (is.w - 1) - os.w;
    s.cropTop = cropTop > 0 ? cropTop >> 1 : 0;
    s.cropLeft = cropLeft > 0 ? cropLeft >> 1 : 0;

    const bool exactTiling = s.kernelH == s.strideH && s.kernelW == s.strideW &&
                             os.h == is.h * s.strideH && os.w == is.w * s.strideW;
    const ptrdiff_t outPixels = static_cast<ptrdiff_t>(os.h) * os.w;
    for (ptrdiff_t p = 0; p < outPixels && !exactTiling; ++p) {
        float* o = out + p * s.cout;
        for (int co = 0; co < s.cout; ++co) {
            o[co] = node.bias[co];
        }
    }

    const int taps = s.kernelH * s.kernelW;
    const int groups = (taps + 3) / 4;
    const int lanes = groups * 4;
    const long long local = static_cast<long long>(s.cout) * lanes * std::max(s.cin, kTilePixels);
    if (taps <= 0 || s.cin <= 0 || local > kMaxLocalFloats) {
        if (exactTiling) {
            for (ptrdiff_t p = 0; p < outPixels; ++p) {
                std::copy(node.bias.begin(), node.bias.end(), out + p * s.cout);
            }
        }
        transposeConvPlain(s, in, node.weights.data(), out, is.h);
        return;
    }

    alignas(16) float wt[kMaxLocalFloats];
    alignas(16) float d[kMaxLocalFloats];
    for (int co = 0; co < s.cout; ++co) {
        for (int ci = 0; ci < s.cin; ++ci) {
            for (int t = 0; t < lanes; ++t) {
                wt[(co * s.cin + ci) * lanes + t] =
                    t < taps ? node.weights[(static_cast<ptrdiff_t>(co) * taps + t) * s.cin + ci]
                             : 0.0f;
            }
        }
    }
    if (exactTiling && s.cout == 1 && s.kernelH == 2 && s.kernelW == 2) {
        transposeConv2x2To1(s, in, wt, node.bias[0], is.h, out);
        return;
    }
    const int dStride = s.cout * lanes;
    for (int iy = 0; iy < is.h; ++iy) {
        const float* row = in + static_cast<ptrdiff_t>(iy) * is.w * s.cin;
        int ix = 0;
        for (; ix + kTilePixels <= is.w; ix += kTilePixels) {
            dotProducts<kTilePixels>(s, row + static_cast<ptrdiff_t>(ix) * s.cin, wt, groups, d);
            for (int p = 0; p < kTilePixels; ++p) {
                if (exactTiling) {
                    place(s, node.bias.data(), iy, ix + p, d + p * dStride, lanes, out);
                } else {
                    scatter(s, iy, ix + p, d + p * dStride, lanes, out);
                }
            }
        }
        for (; ix < is.w; ++ix) {
            dotProducts<1>(s, row + static_cast<ptrdiff_t>(ix) * s.cin, wt, groups, d);
            if (exactTiling) {
                place(s, node.bias.data(), iy, ix, d, lanes, out);
            } else {
                scatter(s, iy, ix, d, lanes, out);
            }
        }
    }
}

} // namespace fx
