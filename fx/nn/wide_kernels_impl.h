// The wide kernels, written once over a lanes type L (vector type, width, loads, stores, fused
// multiply-add) and instantiated by one file per instruction set. Everything here has internal
// linkage, so no copy compiled for a wider set can stand in for another file's.
//
// Layout: NHWC as everywhere, output channels of the weights padded to whole vectors. A tile is
// P output pixels times Q vectors of output channels held in registers; each input value is
// broadcast once per tile and each weight vector loaded once per tile and input value.
#pragma once

#include "fx/nn/wide_kernels.h"
#include "fx/nn/window.h"

#include <cmath>
#include <cstddef>

namespace fx::nn_wide {
namespace {

using nn_detail::TapRange;
using nn_detail::tapsInside;
using nn_detail::walkWindows;

// Output pixels handed to a tiled kernel at once; a multiple of every tile's pixel count.
constexpr int kGroupPixels = 12;
// Depthwise tiles are narrower: its weights are one vector per tap, so a tile gains little from
// more pixels, and rows then leave fewer pixels to the one-pixel path.
constexpr int kDepthwiseGroupPixels = 4;

template <class L> typename L::V activate(int32_t act, typename L::V v) {
    // max and min return their second operand when the comparison fails: NaN becomes 0 under
    // Relu and passes Relu6, as in the exact path.
    if (act == static_cast<int32_t>(Act::Relu)) {
        return L::max(v, L::zero());
    }
    if (act == static_cast<int32_t>(Act::Relu6)) {
        return L::max(L::zero(), L::min(L::set1(6.0f), v));
    }
    if (act == kActHardSwish) {
        // (clamp(v + 3, 0, 6) * v) * 0.16666667, NaN passing, as the HardSwish node computes it.
        const typename L::V t = L::max(L::zero(), L::min(L::set1(6.0f), L::add(v, L::set1(3.0f))));
        return L::mul(L::mul(t, v), L::set1(0.16666667f));
    }
    return v;
}

// Loads `count` floats (1..width), the rest zero.
template <class L> typename L::V loadSome(const float* p, int count) {
    return count >= L::kWidth ? L::load(p) : L::loadFirst(p, count);
}

// Stores `count` floats (1..width) of v.
template <class L> void storeSome(float* p, typename L::V v, int count) {
    if (count >= L::kWidth) {
        L::store(p, v);
    } else {
        L::storeFirst(p, v, count);
    }
}

struct Conv {
    const float* outBase;
    const float* residual; // null, or laid out as the output from its start
    const float* weights;
    const float* bias;
    int cin;
    int cout;
    int coutPadded;
    int kernelW;
    ptrdiff_t inRow;   // floats per input row
    ptrdiff_t inPixel; // floats between the windows of two neighbouring output pixels
    int32_t act;
};

inline Conv convOf(const ConvArgs& a) {
    Conv s{};
    s.outBase = a.out;
    s.residual = a.residual;
    s.weights = a.weights;
    s.bias = a.bias;
    s.cin = a.is.c;
    s.cout = a.os.c;
    s.coutPadded = a.coutPadded;
    s.kernelW = a.kernelW;
    s.inRow = static_cast<ptrdiff_t>(a.is.w) * a.is.c;
    s.inPixel = static_cast<ptrdiff_t>(a.strideW) * a.is.c;
    s.act = a.act;
    return s;
}

template <class L, int P, int Q>
void storeConvTile(const Conv& s, typename L::V (&acc)[P][Q], int co, float* out) {
    if (s.residual != nullptr) {
        const float* res = s.residual + (out - s.outBase);
        for (int p = 0; p < P; ++p) {
            for (int q = 0; q < Q; ++q) {
                const int c = co + q * L::kWidth;
                acc[p][q] = L::add(acc[p][q], loadSome<L>(res + p * s.cout + c, s.cout - c));
            }
        }
    }
    for (int p = 0; p < P; ++p) {
        for (int q = 0; q < Q; ++q) {
            const int c = co + q * L::kWidth;
            storeSome<L>(out + p * s.cout + c, activate<L>(s.act, acc[p][q]), s.cout - c);
        }
    }
}

// P pixels times Q vectors from output channel co; `in` is the input pixel of tap
// (ky.begin, kx.begin) of the first pixel's window. Within a kernel row (kx, ci) is one run.
template <class L, int P, int Q>
void convTile(const Conv& s, const float* in, TapRange ky, TapRange kx, int co, float* out) {
    using V = typename L::V;
    V acc[P][Q];
    for (int q = 0; q < Q; ++q) {
        const V b = L::load(s.bias + co + q * L::kWidth);
        for (int p = 0; p < P; ++p) {
            acc[p][q] = b;
        }
    }
    const int run = (kx.end - kx.begin) * s.cin;
    for (int y = ky.begin; y < ky.end; ++y) {
        const float* px = in + (y - ky.begin) * s.inRow;
        const float* w = s.weights +
                         (static_cast<ptrdiff_t>(y * s.kernelW + kx.begin) * s.cin) * s.coutPadded +
                         co;
        for (int j = 0; j < run; ++j, w += s.coutPadded) {
            V wv[Q];
            for (int q = 0; q < Q; ++q) {
                wv[q] = L::load(w + q * L::kWidth);
            }
            for (int p = 0; p < P; ++p) {
                const V xv = L::set1(px[p * s.inPixel + j]);
                for (int q = 0; q < Q; ++q) {
                    acc[p][q] = L::fma(xv, wv[q], acc[p][q]);
                }
            }
        }
    }
    storeConvTile<L, P, Q>(s, acc, co, out);
}

// G pixels (kGroupPixels or 1) at Q vectors of channels from co, in tiles that fit the registers.
template <class L, int G, int Q>
void convVectors(const Conv& s, const float* in, TapRange ky, TapRange kx, int co, float* out) {
    constexpr int P = G == 1 ? 1 : L::template tilePixels<Q>();
    static_assert(G % P == 0);
    for (int p = 0; p < G; p += P) {
        convTile<L, P, Q>(s, in + p * s.inPixel, ky, kx, co, out + p * s.cout);
    }
}

template <class L, int G>
void convPixels(const Conv& s, const float* in, TapRange ky, TapRange kx, float* out) {
    constexpr int kMaxQ = L::kMaxVectors;
    const int vectors = s.coutPadded / L::kWidth;
    int v = 0;
    for (; v + kMaxQ <= vectors; v += kMaxQ) {
        convVectors<L, G, kMaxQ>(s, in, ky, kx, v * L::kWidth, out);
    }
    switch (vectors - v) {
    case 1:
        convVectors<L, G, 1>(s, in, ky, kx, v * L::kWidth, out);
        break;
    case 2:
        if constexpr (kMaxQ > 2) {
            convVectors<L, G, 2>(s, in, ky, kx, v * L::kWidth, out);
        }
        break;
    case 3:
        if constexpr (kMaxQ > 3) {
            convVectors<L, G, 3>(s, in, ky, kx, v * L::kWidth, out);
        }
        break;
    default:
        break;
    }
}

template <class L> void conv(const ConvArgs& a) {
    const Conv s = convOf(a);
    const float* in = a.in;
    float* out = a.out;

    if (a.kernelH == 1 && a.kernelW == 1 && a.strideW == 1 && a.strideH == 1) {
        const TapRange one{0, 1};
        const int pixels = a.os.h * a.os.w;
        int p = 0;
        for (; p + kGroupPixels <= pixels; p += kGroupPixels) {
            convPixels<L, kGroupPixels>(s, in + static_cast<ptrdiff_t>(p) * s.cin, one, one,
                                        out + static_cast<ptrdiff_t>(p) * s.cout);
        }
        for (; p < pixels; ++p) {
            convPixels<L, 1>(s, in + static_cast<ptrdiff_t>(p) * s.cin, one, one,
                             out + static_cast<ptrdiff_t>(p) * s.cout);
        }
        return;
    }
    const TensorShape& is = a.is;
    auto pixelIn = [&](int iy, TapRange ky, int ix, TapRange kx) {
        return in + (static_cast<ptrdiff_t>(iy + ky.begin) * is.w + ix + kx.begin) * s.cin;
    };
    auto outAt = [&](int oy, int ox) {
        return out + (static_cast<ptrdiff_t>(oy) * a.os.w + ox) * s.cout;
    };
    walkWindows<kGroupPixels>(
        is, a.os, a.padding, a.strideW, a.strideH, a.kernelH, a.kernelW,
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx = tapsInside(ix, a.kernelW, is.w);
            if (ky.begin >= ky.end || kx.begin >= kx.end) {
                convPixels<L, 1>(s, in, TapRange{0, 0}, TapRange{0, 0}, outAt(oy, ox));
            } else {
                convPixels<L, 1>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
            }
        },
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx{0, a.kernelW};
            convPixels<L, kGroupPixels>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
        });
}

// Depthwise: P pixels times one vector of channels from c. Input channels past C are read only
// by the masked load of the last vector, so nothing beyond a tensor is touched.
template <class L, int P, bool Partial>
void depthwiseTile(const Conv& s, const float* in, TapRange ky, TapRange kx, int c, float* out) {
    using V = typename L::V;
    const int count = s.cout - c;
    V acc[P];
    const V b = L::load(s.bias + c);
    for (int p = 0; p < P; ++p) {
        acc[p] = b;
    }
    for (int y = ky.begin; y < ky.end; ++y) {
        const float* row = in + (y - ky.begin) * s.inRow + c;
        for (int x = kx.begin; x < kx.end; ++x) {
            const float* px = row + static_cast<ptrdiff_t>(x - kx.begin) * s.cout;
            const V w =
                L::load(s.weights + static_cast<ptrdiff_t>(y * s.kernelW + x) * s.coutPadded + c);
            for (int p = 0; p < P; ++p) {
                const float* src = px + p * s.inPixel;
                const V xv = Partial ? L::loadFirst(src, count) : L::load(src);
                acc[p] = L::fma(xv, w, acc[p]);
            }
        }
    }
    for (int p = 0; p < P; ++p) {
        storeSome<L>(out + p * s.cout + c, activate<L>(s.act, acc[p]), count);
    }
}

template <class L, int G>
void depthwisePixels(const Conv& s, const float* in, TapRange ky, TapRange kx, float* out) {
    int c = 0;
    for (; c + L::kWidth <= s.cout; c += L::kWidth) {
        depthwiseTile<L, G, false>(s, in, ky, kx, c, out);
    }
    if (c < s.cout) {
        depthwiseTile<L, G, true>(s, in, ky, kx, c, out);
    }
}

template <class L> void depthwise(const ConvArgs& a) {
    const Conv s = convOf(a);
    const TensorShape& is = a.is;
    auto pixelIn = [&](int iy, TapRange ky, int ix, TapRange kx) {
        return a.in + (static_cast<ptrdiff_t>(iy + ky.begin) * is.w + ix + kx.begin) * is.c;
    };
    auto outAt = [&](int oy, int ox) {
        return a.out + (static_cast<ptrdiff_t>(oy) * a.os.w + ox) * s.cout;
    };
    walkWindows<kDepthwiseGroupPixels>(
        is, a.os, a.padding, a.strideW, a.strideH, a.kernelH, a.kernelW,
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx = tapsInside(ix, a.kernelW, is.w);
            if (ky.begin >= ky.end || kx.begin >= kx.end) {
                depthwisePixels<L, 1>(s, a.in, TapRange{0, 0}, TapRange{0, 0}, outAt(oy, ox));
            } else {
                depthwisePixels<L, 1>(s, pixelIn(iy, ky, ix, kx), ky, kx, outAt(oy, ox));
            }
        },
        [&](int oy, int ox, int ix, int iy, TapRange ky) {
            const TapRange kx{0, a.kernelW};
            depthwisePixels<L, kDepthwiseGroupPixels>(s, pixelIn(iy, ky, ix, kx), ky, kx,
                                                      outAt(oy, ox));
        });
}

// Applies f to whole vectors, then to the last few floats through masked loads and stores.
template <class L, class F> void eachVector(const float* in, float* out, ptrdiff_t n, F f) {
    ptrdiff_t i = 0;
    for (; i + L::kWidth <= n; i += L::kWidth) {
        L::store(out + i, f(L::load(in + i)));
    }
    if (i < n) {
        const int rest = static_cast<int>(n - i);
        L::storeFirst(out + i, f(L::loadFirst(in + i, rest)), rest);
    }
}

// e^x for |x| up to about 88 (beyond, the ends of that range), NaN passing: x = n ln2 + r with
// |r| <= ln2 / 2, a degree-6 polynomial for e^r, then scaled by 2^n. Within 2 ulp of the exact
// value.
template <class L> typename L::V exp(typename L::V x) {
    using V = typename L::V;
    // max and min keep their second operand when one is NaN.
    x = L::min(L::set1(88.3762626647949f), L::max(L::set1(-87.3365478515625f), x));
    const V n = L::round(L::mul(x, L::set1(1.44269504088896341f)));
    V r = L::fma(n, L::set1(-0.693359375f), x);
    r = L::fma(n, L::set1(2.12194440e-4f), r);
    V p = L::set1(1.9875691500e-4f);
    p = L::fma(p, r, L::set1(1.3981999507e-3f));
    p = L::fma(p, r, L::set1(8.3334519073e-3f));
    p = L::fma(p, r, L::set1(4.1665795894e-2f));
    p = L::fma(p, r, L::set1(1.6666665459e-1f));
    p = L::fma(p, r, L::set1(5.0000001201e-1f));
    p = L::fma(p, L::mul(r, r), L::add(r, L::set1(1.0f)));
    return L::scaleByPow2(p, n);
}

template <class L> void unary(Op op, const float* in, float* out, ptrdiff_t n) {
    using V = typename L::V;
    if (op == Op::Relu) {
        eachVector<L>(in, out, n,
                      [](V x) { return activate<L>(static_cast<int32_t>(Act::Relu), x); });
    } else if (op == Op::Relu6) {
        eachVector<L>(in, out, n,
                      [](V x) { return activate<L>(static_cast<int32_t>(Act::Relu6), x); });
    } else if (op == Op::HardSwish) {
        eachVector<L>(in, out, n, [](V x) { return activate<L>(kActHardSwish, x); });
    } else if (op == Op::Sigmoid) {
        eachVector<L>(in, out, n, [](V x) {
            const V one = L::set1(1.0f);
            return L::div(one, L::add(exp<L>(L::sub(L::zero(), x)), one));
        });
    }
}

// out[i] = act(a[i] op b[i]) for count floats, both inputs contiguous.
template <class L, class F>
void combine(const float* a, const float* b, float* out, ptrdiff_t count, int32_t act, F f) {
    ptrdiff_t i = 0;
    for (; i + L::kWidth <= count; i += L::kWidth) {
        L::store(out + i, activate<L>(act, f(L::load(a + i), L::load(b + i))));
    }
    if (i < count) {
        const int rest = static_cast<int>(count - i);
        L::storeFirst(out + i,
                      activate<L>(act, f(L::loadFirst(a + i, rest), L::loadFirst(b + i, rest))),
                      rest);
    }
}

template <class L, class F>
void binaryWith(const float* a, ptrdiff_t na, const float* b, ptrdiff_t nb, float* out, ptrdiff_t n,
                int c, int32_t act, F f) {
    if (n <= 0) {
        return;
    }
    if (na == n && nb == n) {
        combine<L>(a, b, out, n, act, f);
        return;
    }
    const ptrdiff_t pixels = n / c;
    for (ptrdiff_t p = 0; p < pixels; ++p) {
        combine<L>(na == n ? a + p * c : a, nb == n ? b + p * c : b, out + p * c, c, act, f);
    }
}

template <class L>
void binary(Op op, int32_t act, const float* a, ptrdiff_t na, const float* b, ptrdiff_t nb,
            float* out, ptrdiff_t n, int c) {
    using V = typename L::V;
    if (op == Op::Add) {
        binaryWith<L>(a, na, b, nb, out, n, c, act, [](V x, V y) { return L::add(x, y); });
    } else {
        binaryWith<L>(a, na, b, nb, out, n, c, act, [](V x, V y) { return L::mul(x, y); });
    }
}

template <class L> constexpr KernelSet kernelSet() {
    return KernelSet{L::kWidth, &conv<L>, &depthwise<L>, &unary<L>, &binary<L>};
}

} // namespace
} // namespace fx::nn_wide
