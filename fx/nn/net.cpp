/*
 * Loads a network table and runs it on float buffers. build copies the shapes, gives every tensor
 * a zero-filled buffer indexed like shapes_, and decodes the half-precision weights and bias of
 * each convolution node, reordering Conv2D weights tap-major. load wraps build so that a failure
 * leaves the net reset before rethrowing. run executes the nodes in table order: each reads
 * buffers_[in0] (and in1) and writes buffers_[out]. When wide_ is set, each node is first offered
 * to the wide kernels; otherwise the reference ops here or the convolution runners handle it.
 */
#include "fx/nn/net.h"

#include "fx/nn/half.h"
#include "fx/nn/window.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <stdexcept>

namespace fx {
namespace {

using nn_detail::activate;
using nn_detail::TapRange;
using nn_detail::tapsInside;
using nn_detail::windowPad;

// The first factor is widened, so the whole product is computed in ptrdiff_t; a negative dimension
// can give a negative count, which build rejects.
ptrdiff_t elementCount(const TensorShape& s) {
    return static_cast<ptrdiff_t>(s.n) * s.h * s.w * s.c;
}

// These are the only ops whose nodes get decoded weights and bias; every other node keeps empty
// weight vectors.
bool isWeighted(int32_t op) {
    return op == static_cast<int32_t>(Op::Conv2D) ||
           op == static_cast<int32_t>(Op::DepthwiseConv2D) ||
           op == static_cast<int32_t>(Op::TransposeConv2D);
}

// offset is counted in halves, not bytes. out is resized to exactly count values, and a count of
// zero leaves it empty.
void decodeBlock(const uint16_t* blob, int32_t offset, ptrdiff_t count, std::vector<float>& out) {
    out.resize(static_cast<size_t>(count));
    for (ptrdiff_t i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)] = halfToFloat(blob[offset + i]);
    }
}

// t = x + 3 clamped to [0, 6] (NaN passes), then (t * x) times the float nearest to 1/6.
void hardSwish(const float* in, float* out, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
        const float x = in[i];
        float t = x + 3.0f;
        t = t < 0.0f ? 0.0f : (t > 6.0f ? 6.0f : t);
        // t is multiplied by x before the scale, which fixes the rounding order; e.g. x = 1: t =
        // 4, and 4 * 1 * 0.16666667 is about 0.6667.
        out[i] = (t * x) * 0.16666667f;
    }
}

void relu(const float* in, float* out, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
        // A NaN input compares false and so becomes 0.
        out[i] = in[i] > 0.0f ? in[i] : 0.0f;
    }
}

void relu6(const float* in, float* out, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
        const float x = in[i];
        // Both comparisons are false for NaN, so unlike relu a NaN passes through unchanged.
        out[i] = x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x);
    }
}

void sigmoid(const float* in, float* out, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) {
        // Computed in double and then rounded to float. A very negative input overflows e to
        // infinity and gives 0. A very positive one gives e = 0 and a result of 1.
        const float e = static_cast<float>(std::exp(-static_cast<double>(in[i])));
        out[i] = 1.0f / (e + 1.0f);
    }
}

// Only Relu and Relu6 go through activate; any other activation code, including none, stores
// combine(i) unchanged.
template <typename Combine> void applyAct(int32_t act, float* out, ptrdiff_t n, Combine combine) {
    if (act == static_cast<int32_t>(Act::Relu) || act == static_cast<int32_t>(Act::Relu6)) {
        for (ptrdiff_t i = 0; i < n; ++i) {
            out[i] = activate(act, combine(i));
        }
    } else {
        for (ptrdiff_t i = 0; i < n; ++i) {
            out[i] = combine(i);
        }
    }
}

// Add and Mul: an input of the output's size is read element by element; any other input is a
// per-channel vector of C values broadcast over all pixels.
template <typename BinaryOp>
void binary(const std::vector<float>& a, const std::vector<float>& b, float* out, ptrdiff_t n,
            int c, int32_t act, BinaryOp op) {
    // An empty output writes nothing and never reaches the division by c below.
    if (n <= 0) {
        return;
    }
    const float* pa = a.data();
    const float* pb = b.data();
    // An input is full only when its size equals n exactly; e.g. for an output of 2x2x8, n = 32,
    // so a 32-value input is read per element and an 8-value input is broadcast.
    const bool fullA = static_cast<ptrdiff_t>(a.size()) == n;
    const bool fullB = static_cast<ptrdiff_t>(b.size()) == n;
    if (fullA && fullB) {
        applyAct(act, out, n, [&](ptrdiff_t i) { return op(pa[i], pb[i]); });
        return;
    }
    // n is a whole number of pixels of c channels, so i mod c is the channel within the pixel.
    const ptrdiff_t pixels = n / c;
    for (ptrdiff_t p = 0; p < pixels; ++p) {
        // A full input advances by c per pixel, while a broadcast input restarts at 0 and must
        // hold at least c values; e.g. c = 8, p = 3: a full input reads 24..31, a broadcast one
        // reads 0..7.
        const float* ra = fullA ? pa + p * c : pa;
        const float* rb = fullB ? pb + p * c : pb;
        applyAct(act, out + p * c, c, [&](ptrdiff_t i) { return op(ra[i], rb[i]); });
    }
}

// Zero the C sums, add every pixel in order, divide by the pixel count.
void globalAvgPool(const TensorShape& is, const float* in, float* out) {
    const int c = is.c;
    // Zero channels writes nothing.
    if (c < 1) {
        return;
    }
    std::fill(out, out + c, 0.0f);
    // Pixels are contiguous runs of c floats, so pixel p starts at p * c; only h * w pixels are
    // visited.
    const ptrdiff_t pixels = static_cast<ptrdiff_t>(is.h) * is.w;
    for (ptrdiff_t p = 0; p < pixels; ++p) {
        const float* px = in + p * c;
        for (int ch = 0; ch < c; ++ch) {
            out[ch] += px[ch];
        }
    }
    const float count = static_cast<float>(is.h * is.w);
    for (int ch = 0; ch < c; ++ch) {
        out[ch] /= count;
    }
}

// AvgPool and MaxPool over the taps inside the input; the sums and maxima build up in the output
// pixel itself.
void pool(const Node& node, const TensorShape& is, const TensorShape& os, const float* in,
          float* out) {
    const bool average = node.op == static_cast<int32_t>(Op::AvgPool);
    const int strideW = node.params[kNodeStrideW];
    const int strideH = node.params[kNodeStrideH];
    const int kernelH = node.params[kNodeKernelH];
    const int kernelW = node.params[kNodeKernelW];
    const int32_t act = node.params[kNodeAct];
    // windowPad gives the padding before the first row or column for the padding mode, so iy and
    // ix below can be negative; tapsInside then keeps only the kernel taps that land inside the
    // input.
    const int padTop = windowPad(node.params[kNodePadding], os.h, strideH, kernelH, is.h);
    const int padLeft = windowPad(node.params[kNodePadding], os.w, strideW, kernelW, is.w);
    const int c = is.c;
    for (int oy = 0; oy < os.h; ++oy) {
        // iy is the input row of kernel row 0, and tap y reads row iy + y; e.g. stride 2, padTop
        // 1, oy 0 give iy = -1, so kernel row 0 falls outside.
        const int iy = oy * strideH - padTop;
        const TapRange ky = tapsInside(iy, kernelH, is.h);
        for (int ox = 0; ox < os.w; ++ox) {
            const int ix = ox * strideW - padLeft;
            const TapRange kx = tapsInside(ix, kernelW, is.w);
            // The pixel stride is os.c, but only the first is.c channels are written.
            float* o = out + (static_cast<ptrdiff_t>(oy) * os.w + ox) * os.c;
            // A window with no taps inside leaves -1e30 for max and 0 for average (the divisor
            // floors at 1), and both then go through activate.
            std::fill(o, o + c, average ? 0.0f : -1e30f);
            int count = 0;
            for (int y = ky.begin; y < ky.end; ++y) {
                for (int x = kx.begin; x < kx.end; ++x) {
                    const float* px = in + (static_cast<ptrdiff_t>(iy + y) * is.w + ix + x) * c;
                    if (average) {
                        for (int ch = 0; ch < c; ++ch) {
                            o[ch] += px[ch];
                        }
                    } else {
                        for (int ch = 0; ch < c; ++ch) {
                            o[ch] = px[ch] > o[ch] ? px[ch] : o[ch];
                        }
                    }
                    // Only taps inside the input are counted, so padding is excluded from the
                    // average; e.g. a 3x3 window at a corner with 4 taps inside divides by 4.
                    ++count;
                }
            }
            if (average) {
                const float divisor = static_cast<float>(std::max(count, 1));
                for (int ch = 0; ch < c; ++ch) {
                    o[ch] /= divisor;
                }
            }
            for (int ch = 0; ch < c; ++ch) {
                // Every value goes through activate here, whatever the activation code, unlike
                // binary.
                o[ch] = activate(act, o[ch]);
            }
        }
    }
}

void resizeNearest(const TensorShape& is, const TensorShape& os, const float* in, float* out) {
    const int c = is.c;
    for (int oy = 0; oy < os.h; ++oy) {
        // The integer floor of is.h * oy / os.h, clamped to the last row; e.g. is.h 4, os.h 8, oy
        // 5: 20 / 8 = 2.
        const int sy = std::min(is.h - 1, (is.h * oy) / os.h);
        for (int ox = 0; ox < os.w; ++ox) {
            const int sx = std::min(is.w - 1, (is.w * ox) / os.w);
            const float* px = in + (static_cast<ptrdiff_t>(sy) * is.w + sx) * c;
            float* o = out + (static_cast<ptrdiff_t>(oy) * os.w + ox) * os.c;
            // Copies is.c channels; any output channels beyond them keep their contents.
            std::copy(px, px + c, o);
        }
    }
}

// Source coordinate of output coordinate `o` and its two neighbours; near the top or left edge
// the coordinate can be negative, both neighbours are then 0 and the weights still sum to 1.
struct Sample {
    // Lower source index, never below 0.
    int i0;
    // Upper source index, never above inSize - 1.
    int i1;
    // Weight of i1, measured from the clamped i0.
    float f;
};

// floor and ceil through integer truncation: exact for the coordinates of any tensor, and without
// library calls on the baseline instruction set.
int floorToInt(float v) {
    const int t = static_cast<int>(v);
    // Truncation rounds toward zero, so a negative non-integer comes out one too high; e.g. -0.25
    // truncates to 0, and since 0 > -0.25 the result is -1.
    return static_cast<float>(t) > v ? t - 1 : t;
}

int ceilToInt(float v) {
    const int t = static_cast<int>(v);
    // e.g. 1.5 truncates to 1, which is below 1.5, so the result is 2; 2.0 stays 2.
    return static_cast<float>(t) < v ? t + 1 : t;
}

Sample bilinearSample(int o, float scale, bool halfPixel, int inSize) {
    const float pos = static_cast<float>(o);
    const float s = halfPixel ? (pos + 0.5f) * scale - 0.5f : pos * scale;
    // e.g. half-pixel, o 0, scale 0.5: s = 0.5 * 0.5 - 0.5 = -0.25, floor -1 clamps to i0 = 0,
    // ceil 0 gives i1 = 0, and f = -0.25.
    const int i0 = std::max(0, floorToInt(s));
    const int i1 = std::min(inSize - 1, ceilToInt(s));
    // When i0 equals i1, both neighbours are the same pixel, so the result is that pixel whatever
    // f is; e.g. s = 3.5 with inSize 4 gives i0 = i1 = 3.
    return {i0, i1, s - static_cast<float>(i0)};
}

// One output pixel of a bilinear resize: the four neighbours weighted as
// p00 (1-fy)(1-fx) + p01 (1-fy) fx + p10 fy (1-fx) + p11 fy fx, evaluated left to right.
void bilinearPixel(const float* p00, const float* p01, const float* p10, const float* p11, float fy,
                   float fx, int c, float* o) {
    const float gy = 1.0f - fy;
    const float gx = 1.0f - fx;
    const __m128 vfy = _mm_set1_ps(fy);
    const __m128 vgy = _mm_set1_ps(gy);
    const __m128 vfx = _mm_set1_ps(fx);
    const __m128 vgx = _mm_set1_ps(gx);
    int ch = 0;
    // Four channels per step. Each lane multiplies in the same order as the scalar tail and sums a
    // + b + d + e left to right, so vector channels and tail channels round alike.
    for (; ch + 4 <= c; ch += 4) {
        const __m128 a = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p00 + ch), vgy), vgx);
        const __m128 b = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p01 + ch), vgy), vfx);
        const __m128 d = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p10 + ch), vfy), vgx);
        const __m128 e = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p11 + ch), vfy), vfx);
        _mm_storeu_ps(o + ch, _mm_add_ps(_mm_add_ps(_mm_add_ps(a, b), d), e));
    }
    // The remaining zero to three channels.
    for (; ch < c; ++ch) {
        o[ch] = p00[ch] * gy * gx + p01[ch] * gy * fx + p10[ch] * fy * gx + p11[ch] * fy * fx;
    }
}

void resizeBilinear(const Node& node, const TensorShape& is, const TensorShape& os, const float* in,
                    float* out) {
    const bool alignCorners = node.params[kNodeAlignCorners] != 0;
    const bool halfPixel = node.params[kNodeHalfPixel] != 0;
    // The default scale is in / out; e.g. 128 rows resized to 256 give 0.5.
    float scaleY = static_cast<float>(is.h) / static_cast<float>(os.h);
    float scaleX = static_cast<float>(is.w) / static_cast<float>(os.w);
    // Align-corners maps the first and last pixels onto each other with (in - 1) / (out - 1); a
    // single output row or column keeps in / out, which avoids dividing by zero.
    if (alignCorners && os.h > 1) {
        scaleY = static_cast<float>(is.h - 1) / static_cast<float>(os.h - 1);
    }
    if (alignCorners && os.w > 1) {
        scaleX = static_cast<float>(is.w - 1) / static_cast<float>(os.w - 1);
    }
    // The column samples are the same for every row; up to this width they are worked out once.
    constexpr int kMaxColumns = 512;
    // A stack array of 512 samples; for wider outputs each column's sample is recomputed on every
    // row instead.
    Sample columns[kMaxColumns];
    const bool precomputed = os.w <= kMaxColumns;
    for (int ox = 0; precomputed && ox < os.w; ++ox) {
        columns[ox] = bilinearSample(ox, scaleX, halfPixel, is.w);
    }
    const int c = is.c;
    for (int oy = 0; oy < os.h; ++oy) {
        const Sample sy = bilinearSample(oy, scaleY, halfPixel, is.h);
        // Both source rows stay fixed for the whole output row.
        const float* row0 = in + static_cast<ptrdiff_t>(sy.i0) * is.w * c;
        const float* row1 = in + static_cast<ptrdiff_t>(sy.i1) * is.w * c;
        float* o = out + static_cast<ptrdiff_t>(oy) * os.w * os.c;
        for (int ox = 0; ox < os.w; ++ox, o += os.c) {
            const Sample sx =
                precomputed ? columns[ox] : bilinearSample(ox, scaleX, halfPixel, is.w);
            bilinearPixel(row0 + static_cast<ptrdiff_t>(sx.i0) * c,
                          row0 + static_cast<ptrdiff_t>(sx.i1) * c,
                          row1 + static_cast<ptrdiff_t>(sx.i0) * c,
                          row1 + static_cast<ptrdiff_t>(sx.i1) * c, sy.f, sx.f, c, o);
        }
    }
}

// Zero the output, then place the input at (top, left), its channels from `front` on.
void pad(const Node& node, const TensorShape& is, const TensorShape& os, const float* in,
         std::vector<float>& outBuffer) {
    // The whole output is zeroed first, so every position the input does not cover reads 0,
    // including channels before front and from front + is.c on.
    std::fill(outBuffer.begin(), outBuffer.end(), 0.0f);
    const int top = node.params[kNodePadTop];
    const int left = node.params[kNodePadLeft];
    const int front = node.params[kNodePadFront];
    float* out = outBuffer.data();
    for (int y = 0; y < is.h; ++y) {
        for (int x = 0; x < is.w; ++x) {
            const float* px = in + (static_cast<ptrdiff_t>(y) * is.w + x) * is.c;
            // e.g. top 1, left 1, front 0, os.w 10: input pixel (0, 0) lands at output pixel 11.
            float* o = out + (static_cast<ptrdiff_t>(y + top) * os.w + x + left) * os.c + front;
            std::copy(px, px + is.c, o);
        }
    }
}

// Channel axis: row r of the output is row r of I followed by row r of J. Any other axis: all of
// I followed by all of J.
void concat(const Node& node, const TensorShape& shapeI, const TensorShape& shapeJ,
            const std::vector<float>& a, const std::vector<float>& b, float* out) {
    if (node.params[kNodeConcatAxis] != kConcatChannelAxis) {
        std::copy(a.begin(), a.end(), out);
        std::copy(b.begin(), b.end(), out + a.size());
        return;
    }
    const ptrdiff_t ca = shapeI.c;
    const ptrdiff_t cb = shapeJ.c;
    // A zero-channel I, or an a shorter than one row, writes nothing.
    if (ca < 1 || static_cast<ptrdiff_t>(a.size()) < ca) {
        return;
    }
    // Rows are counted from a; e.g. ca 3, cb 5: row 2 copies a[6..8] to out[16..18] and b[10..14]
    // to out[19..23].
    const ptrdiff_t rows = static_cast<ptrdiff_t>(a.size()) / ca;
    for (ptrdiff_t r = 0; r < rows; ++r) {
        float* o = out + r * (ca + cb);
        std::copy(a.data() + r * ca, a.data() + (r + 1) * ca, o);
        std::copy(b.data() + r * cb, b.data() + (r + 1) * cb, o + ca);
    }
}

} // namespace

// Returns the net to its unloaded state. Each vector is cleared and asked to drop its capacity,
// and the path goes back to Sse2 with no wide kernel set.
void Net::reset() {
    nodes_.clear();
    nodes_.shrink_to_fit();
    buffers_.clear();
    buffers_.shrink_to_fit();
    shapes_.clear();
    shapes_.shrink_to_fit();
    // All three tensor indices go back to 0.
    inputIndex_ = outputIndex_ = output2Index_ = 0;
    path_ = KernelPath::Sse2;
    wide_ = nullptr;
    repacked_.clear();
    repacked_.shrink_to_fit();
    spare_.clear();
    spare_.shrink_to_fit();
    slotOf_.clear();
    holder_.clear();
}

// Returns true on success. Any exception from build, such as std::length_error or std::bad_alloc,
// is rethrown after the net has been reset.
bool Net::load(const NetDesc& d) {
    // Resetting first makes a reload drop the previous net's nodes, buffers and wide state.
    reset();
    try {
        build(d);
    } catch (...) {
        // A half-built net must not look loaded: callers load lazily and would run it.
        reset();
        throw;
    }
    return true;
}

void Net::build(const NetDesc& d) {
    if (d.shapeCount < 0 || d.nodeCount < 0) {
        throw std::length_error("negative table size");
    }
    // shapes_ and buffers_ share indexing: tensor i has shape shapes_[i] and storage buffers_[i],
    // sized by its element count.
    shapes_.assign(d.shapes, d.shapes + d.shapeCount);
    buffers_.resize(static_cast<size_t>(d.shapeCount));
    for (size_t i = 0; i < buffers_.size(); ++i) {
        const ptrdiff_t count = elementCount(shapes_[i]);
        if (count < 0) {
            throw std::length_error("negative tensor size");
        }
        buffers_[i].assign(static_cast<size_t>(count), 0.0f);
    }
    inputIndex_ = d.inputIndex;
    outputIndex_ = d.outputIndex;
    // With fewer than two outputs, the second output index names the same tensor as the first.
    output2Index_ = d.outputCount >= 2 ? d.output2Index : d.outputIndex;

    nodes_.reserve(static_cast<size_t>(d.nodeCount));
    for (int32_t i = 0; i < d.nodeCount; ++i) {
        const NodeDesc& nd = d.nodes[i];
        Node node;
        node.op = nd.op;
        node.in0 = nd.in0;
        node.in1 = nd.in1;
        node.out = nd.out;
        // params is copied as a fixed block of eight values.
        std::copy(nd.params, nd.params + 8, node.params);
        if (isWeighted(nd.op)) {
            const bool depthwise = nd.op == static_cast<int32_t>(Op::DepthwiseConv2D);
            // Depthwise weights have one input channel per output channel, so count = cout * kh *
            // kw; e.g. a 3x3 kernel over 32 channels decodes 288 values.
            const ptrdiff_t cin = depthwise ? 1 : shapes_[nd.in0].c;
            const ptrdiff_t cout = shapes_[nd.out].c;
            const ptrdiff_t kh = nd.params[kNodeKernelH];
            const ptrdiff_t kw = nd.params[kNodeKernelW];
            const ptrdiff_t count = cout * kh * kw * cin;
            if (count < 0 || cout < 0) {
                throw std::length_error("negative weight count");
            }
            decodeBlock(d.weights, nd.params[kNodeWeightOffset], count, node.weights);
            if (nd.op == static_cast<int32_t>(Op::Conv2D)) {
                // [Cout][kh][kw][Cin] to [kh][kw][Cin][Cout]: one tap and input channel's
                // weights for all output channels become adjacent.
                std::vector<float> reordered(node.weights.size());
                const ptrdiff_t taps = kh * kw;
                for (ptrdiff_t co = 0; co < cout; ++co) {
                    for (ptrdiff_t t = 0; t < taps; ++t) {
                        for (ptrdiff_t ci = 0; ci < cin; ++ci) {
                            // e.g. cout 2, a 1x1 kernel, cin 3: the weight for co 1, ci 0 moves
                            // from source index 3 to target index (0 * 3 + 0) * 2 + 1 = 1.
                            reordered[static_cast<size_t>((t * cin + ci) * cout + co)] =
                                node.weights[static_cast<size_t>((co * taps + t) * cin + ci)];
                        }
                    }
                }
                node.weights.swap(reordered);
            }
            // A negative bias offset means no bias block; cout zeros are stored instead, so the
            // kernels can add bias without a check.
            if (nd.params[kNodeBiasOffset] < 0) {
                node.bias.assign(static_cast<size_t>(cout), 0.0f);
            } else {
                decodeBlock(d.weights, nd.params[kNodeBiasOffset], cout, node.bias);
            }
        }
        nodes_.push_back(std::move(node));
    }
}

void Net::run() {
    // Nodes run in table order, so each one reads buffers written by earlier nodes or by the
    // caller; a second call repeats every node.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        // When wide_ is set, runWide gets the node and its repacked_ entry (indexed like nodes_)
        // first, and the reference path below runs only if it returns false.
        if (wide_ != nullptr && runWide(node, repacked_[i])) {
            continue;
        }
        switch (static_cast<Op>(node.op)) {
        case Op::Conv2D:
            runConv2D(node);
            break;
        case Op::DepthwiseConv2D:
            runDepthwise(node);
            break;
        case Op::TransposeConv2D:
            runTransposeConv(node);
            break;
        case Op::HardSwish:
        case Op::Relu:
        case Op::Relu6:
        case Op::Sigmoid: {
            const float* in = buffers_[node.in0].data();
            float* out = buffers_[node.out].data();
            // n comes from the output shape, and the input is read at the same indices.
            const ptrdiff_t n = elementCount(shapes_[node.out]);
            if (node.op == static_cast<int32_t>(Op::HardSwish)) {
                hardSwish(in, out, n);
            } else if (node.op == static_cast<int32_t>(Op::Relu)) {
                relu(in, out, n);
            } else if (node.op == static_cast<int32_t>(Op::Relu6)) {
                relu6(in, out, n);
            } else {
                sigmoid(in, out, n);
            }
            break;
        }
        case Op::Add:
        case Op::Mul: {
            const ptrdiff_t n = elementCount(shapes_[node.out]);
            // c is used only when an input is broadcast per channel.
            const int c = shapes_[node.out].c;
            float* out = buffers_[node.out].data();
            const int32_t act = node.params[kNodeAct];
            if (node.op == static_cast<int32_t>(Op::Add)) {
                binary(buffers_[node.in0], buffers_[node.in1], out, n, c, act,
                       [](float a, float b) { return a + b; });
            } else {
                binary(buffers_[node.in0], buffers_[node.in1], out, n, c, act,
                       [](float a, float b) { return a * b; });
            }
            break;
        }
        case Op::GlobalAvgPool:
            globalAvgPool(shapes_[node.in0], buffers_[node.in0].data(), buffers_[node.out].data());
            break;
        case Op::AvgPool:
        case Op::MaxPool:
            pool(node, shapes_[node.in0], shapes_[node.out], buffers_[node.in0].data(),
                 buffers_[node.out].data());
            break;
        case Op::Resize:
            // Any mode other than kResizeNearest takes the bilinear path.
            if (node.params[kNodeResizeMode] == kResizeNearest) {
                resizeNearest(shapes_[node.in0], shapes_[node.out], buffers_[node.in0].data(),
                              buffers_[node.out].data());
            } else {
                resizeBilinear(node, shapes_[node.in0], shapes_[node.out],
                               buffers_[node.in0].data(), buffers_[node.out].data());
            }
            break;
        case Op::Pad:
            pad(node, shapes_[node.in0], shapes_[node.out], buffers_[node.in0].data(),
                buffers_[node.out]);
            break;
        case Op::Copy: {
            const std::vector<float>& in = buffers_[node.in0];
            std::vector<float>& out = buffers_[node.out];
            // Only the overlap of the two buffers is copied: a shorter output drops the tail, and
            // a longer one keeps its remaining contents.
            const size_t n = std::min(in.size(), out.size());
            if (n > 0) {
                std::memcpy(out.data(), in.data(), n * sizeof(float));
            }
            break;
        }
        case Op::Concat:
            concat(node, shapes_[node.in0], shapes_[node.in1], buffers_[node.in0],
                   buffers_[node.in1], buffers_[node.out].data());
            break;
        default:
            break; // unknown codes are skipped; their outputs keep their contents
        }
    }
}

} // namespace fx
