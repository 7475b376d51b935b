// The wider kernel paths of fx::Net: load-time repacking and the per-node dispatch. Operations
// with no wide kernel (pooling, resizing, copies, Sigmoid) run as on the exact path.
#include "fx/nn/net.h"
#include "fx/nn/wide_kernels.h"

#include <algorithm>
#include <cstddef>

namespace fx {
namespace {

// Rounds n up to a whole multiple, e.g. roundUp(10, 8) = 17 / 8 * 8 = 16 and roundUp(16, 8) = 16.
// This is how output channels are padded to whole vectors of `lanes` floats.
int roundUp(int n, int multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

// Only Avx2 and Avx512 have a kernel set here. Sse2 and any other value give null, which load(d,
// path) takes to mean the exact path.
const nn_wide::KernelSet* kernelsOf(KernelPath path) {
    switch (path) {
    case KernelPath::Avx2:
        return &nn_wide::avx2Kernels();
    case KernelPath::Avx512:
        return &nn_wide::avx512Kernels();
    default:
        return nullptr;
    }
}

// Rows of `columns` floats, each padded with zeros to `padded`.
std::vector<float> padRows(const float* rows, ptrdiff_t count, int columns, int padded) {
    // The buffer starts zero-filled, so the padding columns of every row stay zero. For example,
    // count 3, columns 10, padded 16: value (r, c) lands at r * 16 + c, and columns 10..15 are
    // zero.
    std::vector<float> out(static_cast<size_t>(count * padded), 0.0f);
    for (ptrdiff_t r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            out[static_cast<size_t>(r * padded + c)] = rows[r * columns + c];
        }
    }
    return out;
}

// Fills only what comes from the node and the shapes. Weights, bias, coutPadded and residual stay
// zero for the caller to set.
nn_wide::ConvArgs convArgs(const Node& node, const TensorShape& is, const TensorShape& os,
                           const float* in, float* out) {
    nn_wide::ConvArgs a{};
    a.in = in;
    a.out = out;
    a.is = is;
    a.os = os;
    a.strideW = node.params[kNodeStrideW];
    a.strideH = node.params[kNodeStrideH];
    a.padding = node.params[kNodePadding];
    a.act = node.params[kNodeAct];
    a.kernelH = node.params[kNodeKernelH];
    a.kernelW = node.params[kNodeKernelW];
    return a;
}

// A transposed convolution whose taps tile the output exactly (kernel = stride, no crop): every
// output element receives one tap.
bool tilesExactly(const Node& node, const TensorShape& is, const TensorShape& os) {
    // Example: kernel 2x2, stride 2, a 4x4 input and an 8x8 output. Each output pixel then takes
    // exactly one tap of exactly one input pixel, so no sums and no crop are needed.
    return node.params[kNodeKernelH] == node.params[kNodeStrideH] &&
           node.params[kNodeKernelW] == node.params[kNodeStrideW] &&
           os.h == is.h * node.params[kNodeStrideH] && os.w == is.w * node.params[kNodeStrideW];
}

} // namespace

bool Net::load(const NetDesc& d, KernelPath path) {
    // The exact load runs first and reports failure by throwing, so the steps below always start
    // from decoded weights and zero-filled buffers.
    load(d);
    const nn_wide::KernelSet* kernels = kernelsOf(path);
    // Paths with no wide kernel set stop here, leaving the net as load(d) built it.
    if (kernels == nullptr) {
        return true;
    }
    // The order is needed. planFusion reads the repacked_ entries that repack sized, and planArena
    // reads the skipped, target and residual fields that planFusion set.
    try {
        repack(kernels->lanes);
        planFusion();
        planArena();
    } catch (...) {
        // A throw (for example exhausted memory) empties the net before it propagates, so no
        // half-planned wide net stays loaded.
        reset();
        throw;
    }
    // The path and kernels are recorded only once every plan has succeeded.
    path_ = path;
    wide_ = kernels;
    return true;
}

void Net::repack(int lanes) {
    // There is one entry per node. Nodes other than the weighted ones keep empty weights, bias and
    // products.
    repacked_.resize(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        Repacked& r = repacked_[i];
        const TensorShape& os = shapes_[node.out];
        const int taps = node.params[kNodeKernelH] * node.params[kNodeKernelW];
        switch (static_cast<Op>(node.op)) {
        case Op::Conv2D:
        case Op::DepthwiseConv2D: {
            // Conv2D weights hold kh*kw*Cin rows of Cout floats, and depthwise weights hold kh*kw
            // rows of C floats. The max keeps a zero channel count from dividing by zero. Example:
            // 3x3, Cin 16, Cout 24 gives 144 rows, padded to 24 with 8 lanes or to 32 with 16
            // lanes.
            const ptrdiff_t rows = static_cast<ptrdiff_t>(node.weights.size()) / std::max(os.c, 1);
            r.coutPadded = roundUp(os.c, lanes);
            r.weights = padRows(node.weights.data(), rows, os.c, r.coutPadded);
            r.bias = padRows(node.bias.data(), 1, os.c, r.coutPadded);
            break;
        }
        case Op::TransposeConv2D: {
            // A pointwise convolution to taps * Cout columns per input pixel, column
            // tap * Cout + co: weights [ci][tap][co] from the node's [co][tap][ci].
            const TensorShape& is = shapes_[node.in0];
            // Example: a 2x2 kernel (4 taps) with Cout 3 gives 12 columns, padded to 16 with 8
            // lanes. Weight (co, t, ci) moves to ci * 16 + t * 3 + co.
            const int columns = taps * os.c;
            r.coutPadded = roundUp(columns, lanes);
            r.weights.assign(static_cast<size_t>(is.c) * static_cast<size_t>(r.coutPadded), 0.0f);
            for (int co = 0; co < os.c; ++co) {
                for (int t = 0; t < taps; ++t) {
                    for (int ci = 0; ci < is.c; ++ci) {
                        r.weights[static_cast<size_t>(ci * r.coutPadded + t * os.c + co)] =
                            node.weights[static_cast<size_t>((co * taps + t) * is.c + ci)];
                    }
                }
            }
            // The bias stays zero unless the taps tile the output. Otherwise runWideTransposeConv
            // writes the bias into the output once, and overlapping taps would add it again if the
            // products held it.
            r.bias.assign(static_cast<size_t>(r.coutPadded), 0.0f);
            if (tilesExactly(node, is, os)) {
                // Each product is then the whole output element: it starts from the bias.
                for (int t = 0; t < taps; ++t) {
                    for (int co = 0; co < os.c; ++co) {
                        r.bias[static_cast<size_t>(t * os.c + co)] =
                            node.bias[static_cast<size_t>(co)];
                    }
                }
            }
            // Scratch space for one pointwise result per input pixel: `columns` floats each,
            // unpadded, matching the output shape the pointwise convolution is given.
            r.products.assign(static_cast<size_t>(is.h) * static_cast<size_t>(is.w) *
                                  static_cast<size_t>(columns),
                              0.0f);
            break;
        }
        default:
            break;
        }
    }
}

// Counts sizes rather than capacities.
size_t Net::repackedFloats() const {
    size_t n = 0;
    for (const Repacked& r : repacked_) {
        n += r.weights.size() + r.bias.size() + r.products.size();
    }
    return n;
}

void Net::planFusion() {
    // Readers of each tensor; the net's input and outputs count as read from outside.
    std::vector<int> readers(shapes_.size(), 0);
    // Together with readers[t] == 1, this is the one node that reads t.
    std::vector<int> reader(shapes_.size(), -1); // the last node that reads it
    std::vector<int> producer(shapes_.size(), -1);
    const auto valid = [&](int32_t t) { return t >= 0 && static_cast<size_t>(t) < shapes_.size(); };
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        for (int32_t t : {n.in0, n.in1}) {
            if (valid(t)) {
                ++readers[static_cast<size_t>(t)];
                reader[static_cast<size_t>(t)] = static_cast<int>(i);
            }
        }
        if (valid(n.out)) {
            producer[static_cast<size_t>(n.out)] = static_cast<int>(i);
        }
    }
    // Adding 2 means the input and outputs never have exactly one reader. No node is then fused
    // onto them, and they are always written under their own index.
    for (int32_t t : {inputIndex_, outputIndex_, output2Index_}) {
        if (valid(t)) {
            readers[static_cast<size_t>(t)] += 2;
        }
    }
    // The node that alone reads tensor t, after node i; -1 when there is none.
    const auto soleReader = [&](int32_t t, size_t i) {
        if (!valid(t) || readers[static_cast<size_t>(t)] != 1) {
            return -1;
        }
        const int r = reader[static_cast<size_t>(t)];
        // The sole reader must come later and must not be absorbed already, or it would be claimed
        // twice.
        return r > static_cast<int>(i) && !repacked_[static_cast<size_t>(r)].skipped ? r : -1;
    };
    const auto op = [&](int node) { return static_cast<Op>(nodes_[static_cast<size_t>(node)].op); };
    // Only the Relu and Relu6 codes survive, and any other code is stored as 0. This matches Act,
    // where unknown values act as None.
    const auto storedAct = [](int32_t act) {
        return act == static_cast<int32_t>(Act::Relu) || act == static_cast<int32_t>(Act::Relu6)
                   ? act
                   : 0;
    };
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        Repacked& r = repacked_[i];
        const Op kind = static_cast<Op>(n.op);
        // Only these four kinds absorb later nodes. A node already absorbed never absorbs others.
        if (r.skipped || !(kind == Op::Conv2D || kind == Op::DepthwiseConv2D || kind == Op::Add ||
                           kind == Op::Mul)) {
            continue;
        }
        r.target = n.out;
        r.act = storedAct(n.params[kNodeAct]);
        // A residual Add after a convolution: the other summand must be a whole tensor of the
        // same size that exists before this node runs.
        const int add = kind == Op::Conv2D && r.act == 0 ? soleReader(n.out, i) : -1;
        // A residual is taken only when the convolution has no activation of its own, because that
        // activation would have to come before the Add.
        if (add >= 0 && op(add) == Op::Add) {
            const Node& a = nodes_[static_cast<size_t>(add)];
            const int32_t other = a.in0 == n.out ? a.in1 : a.in0;
            const size_t size = buffers_[static_cast<size_t>(n.out)].size();
            // The other summand must match both the convolution's output and the Add's output in
            // length, so no broadcast is involved. Its producer must come before node i (or not
            // exist, as for the input), so its contents are ready when the convolution runs.
            if (valid(other) && other != n.out && valid(a.out) &&
                buffers_[static_cast<size_t>(other)].size() == size &&
                buffers_[static_cast<size_t>(a.out)].size() == size &&
                producer[static_cast<size_t>(other)] < static_cast<int>(i)) {
                r.residual = other;
                r.target = a.out;
                r.act = storedAct(a.params[kNodeAct]);
                // The Add's own activation becomes the one applied in the store, and the Add no
                // longer runs.
                repacked_[static_cast<size_t>(add)].skipped = true;
            }
        }
        // An activation node after it.
        const int next = r.act == 0 ? soleReader(r.target, i) : -1;
        // An activation is fused only when none is set yet, so at most one is ever applied.
        // Sigmoid is never fused.
        if (next >= 0 &&
            (op(next) == Op::Relu || op(next) == Op::Relu6 || op(next) == Op::HardSwish)) {
            const Node& u = nodes_[static_cast<size_t>(next)];
            if (valid(u.out) && buffers_[static_cast<size_t>(u.out)].size() ==
                                    buffers_[static_cast<size_t>(r.target)].size()) {
                r.act = op(next) == Op::Relu    ? static_cast<int32_t>(Act::Relu)
                        : op(next) == Op::Relu6 ? static_cast<int32_t>(Act::Relu6)
                                                : nn_wide::kActHardSwish;
                // From here on the result goes straight to the activation's tensor. The tensors in
                // between are never written.
                r.target = u.out;
                repacked_[static_cast<size_t>(next)].skipped = true;
            }
        }
    }
}

bool Net::runWide(const Node& node, Repacked& r) {
    // A skipped node counts as handled, so run() does not execute it again the exact way.
    if (r.skipped) {
        return true;
    }
    // The written tensor gets its slot's storage before anything writes it. For nodes with no
    // plan, target is -1 and this is node.out.
    acquire(r.target >= 0 ? r.target : node.out);
    const TensorShape& os = shapes_[node.out];
    float* out = buffers_[node.out].data();
    switch (static_cast<Op>(node.op)) {
    case Op::Conv2D:
    case Op::DepthwiseConv2D: {
        nn_wide::ConvArgs a = convArgs(node, shapes_[node.in0], os, buffers_[node.in0].data(),
                                       buffers_[r.target].data());
        a.residual = r.residual >= 0 ? buffers_[r.residual].data() : nullptr;
        a.act = r.act;
        a.weights = r.weights.data();
        a.bias = r.bias.data();
        // The kernel reads the padded weights and bias with coutPadded as the row stride.
        a.coutPadded = r.coutPadded;
        if (node.op == static_cast<int32_t>(Op::Conv2D)) {
            wide_->conv(a);
        } else {
            wide_->depthwise(a);
        }
        return true;
    }
    case Op::TransposeConv2D:
        runWideTransposeConv(node, r);
        return true;
    case Op::HardSwish:
    case Op::Relu:
    case Op::Relu6:
    case Op::Sigmoid:
        wide_->unary(static_cast<Op>(node.op), buffers_[node.in0].data(), out,
                     static_cast<ptrdiff_t>(buffers_[node.out].size()));
        return true;
    case Op::Add:
    case Op::Mul: {
        const std::vector<float>& a = buffers_[node.in0];
        const std::vector<float>& b = buffers_[node.in1];
        // Each operand's length and the channel count go to the kernel, and the result goes to the
        // target, which may be a fused activation's tensor.
        wide_->binary(static_cast<Op>(node.op), r.act, a.data(), static_cast<ptrdiff_t>(a.size()),
                      b.data(), static_cast<ptrdiff_t>(b.size()), buffers_[r.target].data(),
                      static_cast<ptrdiff_t>(buffers_[r.target].size()), os.c);
        return true;
    }
    default:
        // False sends the node back to the exact kernels.
        return false;
    }
}

// Every input pixel's tap products at once (one pointwise convolution), then the output: the bias
// plus, for each input pixel in row-major order and each of its taps inside the output, that
// tap's product.
void Net::runWideTransposeConv(const Node& node, Repacked& r) {
    const TensorShape& is = shapes_[node.in0];
    const TensorShape& os = shapes_[node.out];
    const int kernelH = node.params[kNodeKernelH];
    const int kernelW = node.params[kNodeKernelW];
    const int strideH = node.params[kNodeStrideH];
    const int strideW = node.params[kNodeStrideW];
    const int taps = kernelH * kernelW;
    const int cout = os.c;
    float* out = buffers_[node.out].data();
    // With zero taps or zero input channels there are no products, so the bias-filled path is
    // used.
    const bool exact = tilesExactly(node, is, os) && taps > 0 && is.c > 0;
    // Taps are added onto the bias below. Output pixels that no tap reaches keep just the bias.
    if (!exact) {
        const ptrdiff_t outPixels = static_cast<ptrdiff_t>(os.h) * os.w;
        for (ptrdiff_t p = 0; p < outPixels; ++p) {
            for (int co = 0; co < cout; ++co) {
                out[p * cout + co] = node.bias[static_cast<size_t>(co)];
            }
        }
    }
    // Nothing is left to add, so the output stays at the bias.
    if (taps <= 0 || is.c <= 0 || r.products.empty()) {
        return;
    }
    nn_wide::ConvArgs a{};
    a.in = buffers_[node.in0].data();
    a.out = r.products.data();
    a.weights = r.weights.data();
    a.bias = r.bias.data();
    a.is = is;
    // A 1x1, stride-1 convolution keeps the input's height and width, with taps*Cout channels, the
    // same layout as products. The activation stays 0 from the value-initialised a.
    a.os = TensorShape{1, is.h, is.w, taps * cout};
    a.strideW = a.strideH = a.kernelH = a.kernelW = 1;
    a.coutPadded = r.coutPadded;
    wide_->conv(a);

    // Example: a 2x2 kernel, stride 2, Cout 3 gives run 6. Tap row 1 of input pixel (1, 2) is
    // copied to output row 3, starting at float (3 * os.w + 4) * 3.
    if (exact) {
        // Kernel row ky of input pixel (iy, ix) is output row iy * kernelH + ky, columns
        // ix * kernelW onwards: kernelW * Cout contiguous floats on both sides.
        const int run = kernelW * cout;
        for (int iy = 0; iy < is.h; ++iy) {
            for (int ky = 0; ky < kernelH; ++ky) {
                // This points at tap row ky of input pixel (iy, 0). Each input pixel spans
                // taps*Cout floats.
                const float* d = r.products.data() +
                                 (static_cast<ptrdiff_t>(iy) * is.w * taps + ky * kernelW) * cout;
                float* o = out + static_cast<ptrdiff_t>(iy * kernelH + ky) * os.w * cout;
                for (int ix = 0; ix < is.w; ++ix, d += taps * cout, o += run) {
                    for (int k = 0; k < run; ++k) {
                        o[k] = d[k];
                    }
                }
            }
        }
        return;
    }

    // The full transposed size is kernel + stride * (in - 1), and half of any excess is cropped
    // from the top or left. Example: in 4, kernel 3, stride 2 gives 9. An output of 8 means top 0,
    // and an output of 7 means top 1.
    const int cropTop = kernelH + strideH * (is.h - 1) - os.h;
    const int cropLeft = kernelW + strideW * (is.w - 1) - os.w;
    const int top = cropTop > 0 ? cropTop >> 1 : 0;
    const int left = cropLeft > 0 ? cropLeft >> 1 : 0;
    const float* d = r.products.data();
    for (int iy = 0; iy < is.h; ++iy) {
        // d steps through the input pixels in row-major order, the order the products were
        // written.
        for (int ix = 0; ix < is.w; ++ix, d += taps * cout) {
            for (int ky = 0; ky < kernelH; ++ky) {
                const int oy = iy * strideH - top + ky;
                if (oy < 0 || oy >= os.h) {
                    continue;
                }
                for (int kx = 0; kx < kernelW; ++kx) {
                    const int ox = ix * strideW - left + kx;
                    if (ox < 0 || ox >= os.w) {
                        continue;
                    }
                    float* o = out + (static_cast<ptrdiff_t>(oy) * os.w + ox) * cout;
                    const float* t = d + (ky * kernelW + kx) * cout;
                    for (int co = 0; co < cout; ++co) {
                        // Accumulating means overlapping taps (kernel larger than stride) sum into
                        // the same output element.
                        o[co] += t[co];
                    }
                }
            }
        }
    }
}

} // namespace fx
