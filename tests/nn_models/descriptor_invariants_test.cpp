// Structural checks of the three generated network tables: what the interpreter trusts without
// checking (indices, block offsets, shapes) and the architecture the subject analysis relies on.
#include "fx/nn/models.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

// Census arrays are indexed by operation code, so their size must be one past the highest code.
constexpr int kOpCount = 17; // codes 0..16

// Expected figures for one generated table; a test instance runs on each entry of kNets.
struct NetExpectation {
    const char* name;
    const fx::NetDesc* desc;
    int32_t tensors;
    int32_t nodes;
    int32_t weights;
    int64_t bufferFloats; // all tensor buffers together
    fx::TensorShape input;
    // Index of the tensor holding the main output. Since node i writes tensor i + 1, the last
    // node's output is index nodes.
    int32_t outputIndex;
    fx::TensorShape output;
    // -1 when the network has a single output; output2 is then never compared.
    int32_t output2Index;
    fx::TensorShape output2;
    std::array<int, kOpCount> census; // nodes per operation code
};

// Conv2D, Depthwise, HardSwish, Relu, Relu6, Sigmoid, Add, Mul, GlobalAvgPool, AvgPool, MaxPool,
// Resize, Pad, Copy, Concat, TransposeConv2D.
constexpr std::array<int, kOpCount> kSegCensus = {0,  43, 11, 11, 22, 0, 11, 14, 10,
                                                  10, 0,  0,  3,  0,  0, 0,  1};
// Entry 0 stays zero because node codes start at 1. Each array sums to its network's node count:
// 136 for segmentation, 90 for the face network.
constexpr std::array<int, kOpCount> kFaceCensus = {0, 21, 16, 0, 17, 0, 0, 16, 0,
                                                   0, 0,  3,  0, 11, 4, 2, 0};

// Every network has one more tensor than nodes, because tensor 0 is the input and each node writes
// one new tensor.
const NetExpectation kNets[] = {
    {"kSegNetSquare",
     &fx::kSegNetSquare,
     137,
     136,
     106401,
     7490024,
     {1, 256, 256, 3},
     136,
     {1, 256, 256, 1},
     -1,
     {},
     kSegCensus},
    {"kSegNetWide",
     &fx::kSegNetWide,
     137,
     136,
     106401,
     4214248,
     {1, 144, 256, 3},
     136,
     {1, 144, 256, 1},
     -1,
     {},
     kSegCensus},
    {"kFaceNet",
     &fx::kFaceNet,
     91,
     90,
     101390,
     2474624,
     {1, 128, 128, 3},
     90,
     {1, 1, 896, 16},
     89,
     {1, 1, 896, 1},
     kFaceCensus},
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const NetExpectation& e, std::ostream* os) {
    *os << e.name;
}

// The first factor is widened to 64 bits before multiplying, so large shapes cannot overflow
// int32.
int64_t elements(const fx::TensorShape& s) {
    return int64_t{s.n} * s.h * s.w * s.c;
}

// Compares all four dimensions field by field.
bool sameShape(const fx::TensorShape& a, const fx::TensorShape& b) {
    return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

// These operations own a weight block and a bias block in the blob.
bool isWeighted(int32_t op) {
    return op == static_cast<int32_t>(fx::Op::Conv2D) ||
           op == static_cast<int32_t>(fx::Op::DepthwiseConv2D) ||
           op == static_cast<int32_t>(fx::Op::TransposeConv2D);
}

// These operations read a second input through in1; all others must leave it at -1.
bool isBinary(int32_t op) {
    return op == static_cast<int32_t>(fx::Op::Add) || op == static_cast<int32_t>(fx::Op::Mul) ||
           op == static_cast<int32_t>(fx::Op::Concat);
}

class NetTable : public testing::TestWithParam<NetExpectation> {};

TEST_P(NetTable, CountsInputAndOutputsAreThoseOfTheNetwork) {
    const NetExpectation& e = GetParam();
    const fx::NetDesc& d = *e.desc;
    // ASSERT, not EXPECT: the later checks index shapes by these counts.
    ASSERT_EQ(d.shapeCount, e.tensors);
    ASSERT_EQ(d.nodeCount, e.nodes);
    EXPECT_EQ(d.weightCount, e.weights);
    EXPECT_EQ(d.inputIndex, 0);
    EXPECT_TRUE(sameShape(d.shapes[0], e.input));
    EXPECT_EQ(d.outputIndex, e.outputIndex);
    EXPECT_TRUE(sameShape(d.shapes[d.outputIndex], e.output));
    EXPECT_EQ(d.output2Index, e.output2Index);
    // The output count must agree with whether a second output index is set.
    EXPECT_EQ(d.outputCount, e.output2Index < 0 ? 1 : 2);
    if (e.output2Index >= 0) {
        EXPECT_TRUE(sameShape(d.shapes[d.output2Index], e.output2));
    }

    // Sums the elements of every tensor, each with its own buffer, to get the floats the
    // interpreter must allocate.
    int64_t floats = 0;
    for (int32_t t = 0; t < d.shapeCount; ++t)
        floats += elements(d.shapes[t]);
    EXPECT_EQ(floats, e.bufferFloats);
}

TEST_P(NetTable, NodesAreInTopologicalOrderAndWriteTheNextTensor) {
    const fx::NetDesc& d = *GetParam().desc;
    for (int32_t i = 0; i < d.nodeCount; ++i) {
        const fx::NodeDesc& n = d.nodes[i];
        SCOPED_TRACE("node " + std::to_string(i));
        // Each node writes exactly the tensor after its own index. Tensors are therefore written
        // once, in node order.
        EXPECT_EQ(n.out, i + 1);
        EXPECT_GE(n.op, 1);
        EXPECT_LE(n.op, 16);
        EXPECT_GE(n.in0, 0);
        // An input index no greater than i means the tensor already exists when the node runs.
        EXPECT_LE(n.in0, i); // written by an earlier node, or the input
        if (isBinary(n.op)) {
            EXPECT_GE(n.in1, 0);
            EXPECT_LE(n.in1, i);
        } else {
            EXPECT_EQ(n.in1, -1);
        }
    }
}

TEST_P(NetTable, OperationCensusMatchesTheArchitecture) {
    const NetExpectation& e = GetParam();
    std::array<int, kOpCount> census{};
    for (int32_t i = 0; i < e.desc->nodeCount; ++i)
        ++census.at(static_cast<size_t>(e.desc->nodes[i].op));
    EXPECT_EQ(census, e.census);
}

// The loader trusts the offsets: every block must lie where the shapes say, weights then bias,
// abutting in node order and covering the blob exactly.
TEST_P(NetTable, WeightBlocksAbutAndCoverTheBlob) {
    const fx::NetDesc& d = *GetParam().desc;
    int64_t next = 0;
    for (int32_t i = 0; i < d.nodeCount; ++i) {
        const fx::NodeDesc& n = d.nodes[i];
        if (!isWeighted(n.op))
            continue;
        SCOPED_TRACE("node " + std::to_string(i));
        const int64_t cin = d.shapes[n.in0].c, cout = d.shapes[n.out].c;
        const int64_t taps = int64_t{n.params[fx::kNodeKernelH]} * n.params[fx::kNodeKernelW];
        const bool depthwise = n.op == static_cast<int32_t>(fx::Op::DepthwiseConv2D);
        EXPECT_EQ(n.params[fx::kNodeWeightOffset], next);
        // A depthwise block holds one filter per channel, taps * C. The other weighted operations
        // hold [Cout][kh][kw][Cin]. Example: 3x3 depthwise on 32 channels gives 288 weights, then
        // 32 biases.
        next += depthwise ? taps * cout : cout * taps * cin;
        EXPECT_EQ(n.params[fx::kNodeBiasOffset], next);
        next += cout;
    }
    // The final offset must equal the blob length, so no weight lies outside a block.
    EXPECT_EQ(next, d.weightCount);
}

// Finite weights: a wrong byte order or a misread buffer shows up as infinities and NaNs.
TEST_P(NetTable, WeightsAreFiniteHalfs) {
    const fx::NetDesc& d = *GetParam().desc;
    int nonFinite = 0;
    for (int32_t i = 0; i < d.weightCount; ++i)
        nonFinite += (d.weights[i] & 0x7c00) == 0x7c00 ? 1 : 0;
    EXPECT_EQ(nonFinite, 0);
}

// Output sizes follow from each operation as the interpreter computes it.
TEST_P(NetTable, ShapesAgreeWithTheOperations) {
    const fx::NetDesc& d = *GetParam().desc;
    for (int32_t i = 0; i < d.nodeCount; ++i) {
        const fx::NodeDesc& n = d.nodes[i];
        const fx::TensorShape& in = d.shapes[n.in0];
        const fx::TensorShape& out = d.shapes[n.out];
        SCOPED_TRACE("node " + std::to_string(i));
        for (const fx::TensorShape* s : {&in, &out})
            EXPECT_EQ(s->n, 1);
        switch (static_cast<fx::Op>(n.op)) {
        case fx::Op::Conv2D:
        case fx::Op::DepthwiseConv2D:
        case fx::Op::MaxPool:
        case fx::Op::AvgPool: {
            const int32_t sw = n.params[fx::kNodeStrideW], sh = n.params[fx::kNodeStrideH];
            const int32_t kh = n.params[fx::kNodeKernelH], kw = n.params[fx::kNodeKernelW];
            if (n.params[fx::kNodePadding] == static_cast<int32_t>(fx::Padding::Same)) {
                // Same padding gives ceil(in / stride). Example: 128 with stride 2 gives 64.
                EXPECT_EQ(out.h, (in.h + sh - 1) / sh);
                EXPECT_EQ(out.w, (in.w + sw - 1) / sw);
            } else {
                // Valid padding keeps only whole windows. Example: 128, kernel 3, stride 2 gives
                // (125 / 2) + 1 = 63.
                EXPECT_EQ(out.h, (in.h - kh) / sh + 1);
                EXPECT_EQ(out.w, (in.w - kw) / sw + 1);
            }
            EXPECT_EQ(sw, sh);
            EXPECT_EQ(kh, kw);
            // Only Conv2D may change the channel count; the depthwise and pooling cases keep it.
            if (n.op != static_cast<int32_t>(fx::Op::Conv2D)) {
                EXPECT_EQ(in.c, out.c);
            }
            break;
        }
        case fx::Op::TransposeConv2D:
            // The output grid is exactly the input grid times the stride.
            EXPECT_EQ(out.h, in.h * n.params[fx::kNodeStrideH]);
            EXPECT_EQ(out.w, in.w * n.params[fx::kNodeStrideW]);
            break;
        case fx::Op::HardSwish:
        case fx::Op::Relu:
        case fx::Op::Relu6:
        case fx::Op::Sigmoid:
        case fx::Op::Copy:
            // Element-wise operations may reshape but must keep the element count.
            EXPECT_EQ(elements(in), elements(out));
            break;
        case fx::Op::Add:
        case fx::Op::Mul:
            // Each operand is either the full output size or a single value per channel, broadcast
            // over the pixels.
            for (int32_t t : {n.in0, n.in1})
                EXPECT_TRUE(elements(d.shapes[t]) == elements(out) ||
                            elements(d.shapes[t]) == out.c);
            break;
        case fx::Op::GlobalAvgPool:
            EXPECT_TRUE(sameShape(out, fx::TensorShape{1, 1, 1, in.c}));
            break;
        case fx::Op::Resize:
            EXPECT_EQ(in.c, out.c);
            EXPECT_EQ(out.h, 2 * in.h);
            EXPECT_EQ(out.w, 2 * in.w);
            EXPECT_EQ(n.params[fx::kNodeResizeMode], 0); // bilinear, half-pixel centres
            EXPECT_EQ(n.params[fx::kNodeAlignCorners], 0);
            EXPECT_EQ(n.params[fx::kNodeHalfPixel], 1);
            break;
        case fx::Op::Pad:
            EXPECT_EQ(out.h, in.h + n.params[fx::kNodePadTop] + n.params[fx::kNodePadBottom]);
            EXPECT_EQ(out.w, in.w + n.params[fx::kNodePadLeft] + n.params[fx::kNodePadRight]);
            EXPECT_EQ(out.c, in.c + n.params[fx::kNodePadFront] + n.params[fx::kNodePadBack]);
            break;
        case fx::Op::Concat:
            EXPECT_NE(n.params[fx::kNodeConcatAxis], fx::kConcatChannelAxis);
            // The inputs are joined along a non-channel axis, so the output holds exactly the
            // elements of both.
            EXPECT_EQ(elements(out), elements(in) + elements(d.shapes[n.in1]));
            break;
        default:
            ADD_FAILURE() << "unexpected operation " << n.op;
        }
    }
}

// Test names take the network's name, so a failure says which table broke.
INSTANTIATE_TEST_SUITE_P(EmbeddedNets, NetTable, testing::ValuesIn(kNets),
                         [](const testing::TestParamInfo<NetExpectation>& param) {
                             return std::string(param.param.name);
                         });

// The wide network is the square one for another input size: the same nodes, apart from the
// global pools' unread window (the square file pools with a full window, the wide one with MEAN).
TEST(SegNetTables, WideAndSquareShareTheNodeTable) {
    const fx::NetDesc& sq = fx::kSegNetSquare;
    const fx::NetDesc& wide = fx::kSegNetWide;
    ASSERT_EQ(sq.nodeCount, wide.nodeCount);
    for (int32_t i = 0; i < sq.nodeCount; ++i) {
        const fx::NodeDesc& a = sq.nodes[i];
        const fx::NodeDesc& b = wide.nodes[i];
        SCOPED_TRACE("node " + std::to_string(i));
        EXPECT_EQ(a.op, b.op);
        EXPECT_EQ(a.in0, b.in0);
        EXPECT_EQ(a.in1, b.in1);
        if (a.op == static_cast<int32_t>(fx::Op::GlobalAvgPool)) {
            // The square table's input is square, so its height also stands for its width.
            const int32_t size = sq.shapes[a.in0].h;
            // The square table keeps an explicit window the size of the input with Valid padding.
            // Every one of the wide table's first eight params is zero.
            const int32_t window[8] = {
                size, size, static_cast<int32_t>(fx::Padding::Valid), 0, 0, 0, size, size};
            for (int p = 0; p < 8; ++p) {
                EXPECT_EQ(a.params[p], window[p]);
                EXPECT_EQ(b.params[p], 0);
            }
        } else {
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ(a.params[p], b.params[p]);
        }
    }
}

// Each has its own trained weights; a table generated twice from one file would pass every other
// check.
TEST(SegNetTables, WideAndSquareHaveTheirOwnWeights) {
    ASSERT_EQ(fx::kSegNetSquare.weightCount, fx::kSegNetWide.weightCount);
    int32_t equal = 0;
    for (int32_t i = 0; i < fx::kSegNetSquare.weightCount; ++i)
        equal += fx::kSegNetSquare.weights[i] == fx::kSegNetWide.weights[i] ? 1 : 0;
    // Raw half bit patterns are compared; fewer than a tenth may coincide.
    EXPECT_LT(equal, fx::kSegNetSquare.weightCount / 10);
}

// The face detector's shortcuts widen by appending zero channels, and its heads feed two outputs
// whose rows follow the anchor table.
TEST(FaceNetTable, ChannelPadsAppendZerosAtTheBack) {
    const fx::NetDesc& d = fx::kFaceNet;
    int pads = 0;
    for (int32_t i = 0; i < d.nodeCount; ++i) {
        const fx::NodeDesc& n = d.nodes[i];
        if (n.op != static_cast<int32_t>(fx::Op::Pad))
            continue;
        ++pads;
        // The first five pad params are zero, so only the channel dimension grows, at the back.
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(n.params[p], 0) << "node " << i;
        EXPECT_EQ(n.params[fx::kNodePadBack], d.shapes[n.out].c - d.shapes[n.in0].c);
    }
    // Eleven pads are expected, the same figure as the Pad entry in kFaceCensus.
    EXPECT_EQ(pads, 11);
}

} // namespace
