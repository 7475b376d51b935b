// Literal, unoptimised forms of the three weighted operations, written straight from their
// definitions: the bit-exact yardstick for the interpreter's tiled kernels.
#pragma once

#include "fx/nn/net_desc.h"

#include <vector>

namespace nn_test {

struct ConvCase {
    int inH, inW, cin;
    int outH, outW, cout;
    int kernelH, kernelW;
    int strideH, strideW;
    int padding; // fx::Padding
    int act;     // fx::Act
};

// Maps an activation code to its function: 1 clamps below at zero, 2 clamps into [0, 6], and any
// other code returns v unchanged.
inline float referenceAct(int act, float v) {
    if (act == 1) {
        return v > 0.0f ? v : 0.0f;
    }
    if (act == 2) {
        return v < 0.0f ? 0.0f : (v > 6.0f ? 6.0f : v);
    }
    return v;
}

// Returns the padding that goes before the first row (vertical) or column, and 0 when k.padding is
// non-zero. The total is what the output grid needs beyond the input. Half of it, rounded down,
// goes first. Taps that fall past the far edge are skipped by the callers, so the odd remainder
// lands at the bottom or right. Example: inH 4, outH 2, stride 2, kernel 3 gives total 1 and
// padTop 0.
inline int referencePad(const ConvCase& k, bool vertical) {
    if (k.padding != 0) {
        return 0;
    }
    const int total = vertical ? (k.outH - 1) * k.strideH + k.kernelH - k.inH
                               : (k.outW - 1) * k.strideW + k.kernelW - k.inW;
    // A negative total means the windows fit inside the input, so nothing is padded.
    return total > 0 ? total / 2 : 0;
}

// w in the blob order [Cout][kh][kw][Cin].
inline std::vector<float> referenceConv2D(const ConvCase& k, const std::vector<float>& in,
                                          const std::vector<float>& w,
                                          const std::vector<float>& bias) {
    // All tensors are channel-last: element (y, x, c) sits at (y * width + x) * channels + c.
    std::vector<float> out(static_cast<size_t>(k.outH * k.outW * k.cout));
    const int padTop = referencePad(k, true);
    const int padLeft = referencePad(k, false);
    // One accumulator per output channel for the current pixel, so each input value is read once
    // and spread over every output channel.
    std::vector<float> sum(static_cast<size_t>(k.cout));
    for (int oy = 0; oy < k.outH; ++oy) {
        for (int ox = 0; ox < k.outW; ++ox) {
            for (int co = 0; co < k.cout; ++co) {
                // Bias seeds the sum, and the activation is applied only after every tap has been
                // added.
                sum[co] = bias[co];
            }
            for (int ky = 0; ky < k.kernelH; ++ky) {
                for (int kx = 0; kx < k.kernelW; ++kx) {
                    const int iy = oy * k.strideH - padTop + ky;
                    const int ix = ox * k.strideW - padLeft + kx;
                    // A tap outside the input adds nothing, which is the same as padding with
                    // zeros.
                    if (iy < 0 || iy >= k.inH || ix < 0 || ix >= k.inW) {
                        continue;
                    }
                    for (int ci = 0; ci < k.cin; ++ci) {
                        const float x = in[(iy * k.inW + ix) * k.cin + ci];
                        for (int co = 0; co < k.cout; ++co) {
                            // Weight index for [co][ky][kx][ci]. Example: with kernel 3x3 and cin
                            // 8, co 1, ky 0, kx 2, ci 5 gives ((1*3+0)*3+2)*8+5 = 93.
                            sum[co] += x * w[((co * k.kernelH + ky) * k.kernelW + kx) * k.cin + ci];
                        }
                    }
                }
            }
            for (int co = 0; co < k.cout; ++co) {
                out[(oy * k.outW + ox) * k.cout + co] = referenceAct(k.act, sum[co]);
            }
        }
    }
    return out;
}

// w in the order [kh][kw][C]; cin = cout = C.
inline std::vector<float> referenceDepthwise(const ConvCase& k, const std::vector<float>& in,
                                             const std::vector<float>& w,
                                             const std::vector<float>& bias) {
    std::vector<float> out(static_cast<size_t>(k.outH * k.outW * k.cout));
    const int padTop = referencePad(k, true);
    const int padLeft = referencePad(k, false);
    for (int oy = 0; oy < k.outH; ++oy) {
        for (int ox = 0; ox < k.outW; ++ox) {
            for (int c = 0; c < k.cout; ++c) {
                float sum = bias[c];
                for (int ky = 0; ky < k.kernelH; ++ky) {
                    for (int kx = 0; kx < k.kernelW; ++kx) {
                        const int iy = oy * k.strideH - padTop + ky;
                        const int ix = ox * k.strideW - padLeft + kx;
                        if (iy < 0 || iy >= k.inH || ix < 0 || ix >= k.inW) {
                            continue;
                        }
                        // Each channel meets only its own filter. The input row is strided by cin,
                        // while weights and output are strided by cout, so the two must be equal.
                        sum += in[(iy * k.inW + ix) * k.cin + c] *
                               w[(ky * k.kernelW + kx) * k.cout + c];
                    }
                }
                out[(oy * k.outW + ox) * k.cout + c] = referenceAct(k.act, sum);
            }
        }
    }
    return out;
}

// w in the blob order [Cout][kh][kw][Cin]; no activation.
inline std::vector<float> referenceTransposeConv(const ConvCase& k, const std::vector<float>& in,
                                                 const std::vector<float>& w,
                                                 const std::vector<float>& bias) {
    // Scatter form: every input pixel adds a kernel-sized patch to the output, so the output
    // starts at the bias and is accumulated into, not assigned.
    std::vector<float> out(static_cast<size_t>(k.outH * k.outW * k.cout));
    for (int p = 0; p < k.outH * k.outW; ++p) {
        for (int co = 0; co < k.cout; ++co) {
            out[p * k.cout + co] = bias[co];
        }
    }
    // The full scatter would be kernel + stride * (in - 1) rows. Half the excess is cut from the
    // top. Example: inH 8, stride 2, kernel 4, outH 16 gives 18 - 16 = 2 and cropTop 1.
    int cropTop = k.kernelH + k.strideH * (k.inH - 1) - k.outH;
    int cropLeft = k.kernelW + k.strideW * (k.inW - 1) - k.outW;
    cropTop = cropTop > 0 ? cropTop / 2 : 0;
    cropLeft = cropLeft > 0 ? cropLeft / 2 : 0;
    for (int iy = 0; iy < k.inH; ++iy) {
        for (int ix = 0; ix < k.inW; ++ix) {
            for (int ky = 0; ky < k.kernelH; ++ky) {
                for (int kx = 0; kx < k.kernelW; ++kx) {
                    const int oy = iy * k.strideH - cropTop + ky;
                    const int ox = ix * k.strideW - cropLeft + kx;
                    // Patch positions cropped away on either side are dropped.
                    if (oy < 0 || oy >= k.outH || ox < 0 || ox >= k.outW) {
                        continue;
                    }
                    for (int co = 0; co < k.cout; ++co) {
                        float d = 0.0f;
                        for (int ci = 0; ci < k.cin; ++ci) {
                            d += in[(iy * k.inW + ix) * k.cin + ci] *
                                 w[((co * k.kernelH + ky) * k.kernelW + kx) * k.cin + ci];
                        }
                        out[(oy * k.outW + ox) * k.cout + co] += d;
                    }
                }
            }
        }
    }
    return out;
}

} // namespace nn_test
