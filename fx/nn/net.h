// A loaded, runnable network: a plain interpreter over the node list of a NetDesc.
#pragma once

#include "fx/nn/kernel_path.h"
#include "fx/nn/net_desc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fx {
namespace nn_wide {
struct KernelSet;
}

// One node of a loaded net: the descriptor's twelve ints plus its decoded weights.
struct Node {
    int32_t op = 0;
    int32_t in0 = -1;
    int32_t in1 = -1;
    int32_t out = -1;
    int32_t params[8] = {};
    // Conv2D: [kh][kw][Cin][Cout], so the Cout weights of one tap and input channel are adjacent.
    // DepthwiseConv2D: [kh][kw][C]. TransposeConv2D: [Cout][kh][kw][Cin]. Empty otherwise.
    std::vector<float> weights;
    std::vector<float> bias; // Cout values (zeros when the descriptor has no bias)
};

// Every tensor has its own buffer, allocated by load(); run() only overwrites them, so it never
// allocates. Results depend only on the input buffer. Not thread-safe: every member runs on the
// owning thread (the subject worker, a tool or a test), one owner at a time.
class Net {
public:
    // Owning thread, like every member.
    Net() = default;
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;
    Net(Net&&) = default;
    Net& operator=(Net&&) = default;

    // Owning thread. Rebuilds the net from d: buffers zero-filled, weights decoded. Descriptors are
    // trusted; a negative shape or exhausted memory throws and leaves the net empty (not loaded).
    // Returns true otherwise.
    bool load(const NetDesc& d);

    // Owning thread. The same, run by the kernels of `path`: KernelPath::Sse2 is exactly load(d);
    // the wider paths repack the weights of the weighted operations (their output channels padded
    // to whole vectors) and keep one scratch buffer for each transposed convolution. Callers that
    // opt in pass processorKernelPath(); a path the processor lacks must never be passed.
    bool load(const NetDesc& d, KernelPath path);

    // Owning thread. Executes every node once, in order. Does nothing on a net that was never
    // loaded.
    void run();

    // Owning thread. The buffer of tensor `index`. Its address holds until the next load(), its
    // contents until the next run().
    std::vector<float>& buffer(int index) { return buffers_[index]; }
    const std::vector<float>& buffer(int index) const { return buffers_[index]; }

    // Owning thread: what load() made.
    bool isLoaded() const { return !nodes_.empty(); }
    KernelPath kernelPath() const { return path_; }
    // Floats held for the wider paths besides the buffers and the nodes' weights.
    size_t repackedFloats() const;
    // Floats of storage behind the tensors: one buffer each on the exact path, fewer where the
    // wider paths share it.
    size_t tensorFloats() const;

    int32_t inputIndex() const { return inputIndex_; }
    int32_t outputIndex() const { return outputIndex_; }
    int32_t output2Index() const { return output2Index_; } // equals outputIndex() for one output
    const std::vector<TensorShape>& shapes() const { return shapes_; }
    const std::vector<Node>& nodes() const { return nodes_; }

    // Owning thread: the weighted operations, one node each (run() calls them; so do tests).
    void runConv2D(const Node& node);
    void runDepthwise(const Node& node);
    void runTransposeConv(const Node& node);

private:
    // A node as the wider paths run it: weights repacked, and what it absorbs of the nodes after
    // it. A convolution can add the tensor a following Add adds to it (its only reader), and any
    // of these can apply the activation node that is its result's only reader; the absorbed nodes
    // are skipped and their tensors stay as load() left them.
    struct Repacked {
        std::vector<float> weights;
        std::vector<float> bias;
        std::vector<float> products; // transposed convolution: each input pixel's tap products
        int coutPadded = 0;
        bool skipped = false;  // absorbed by an earlier node
        int32_t target = -1;   // the tensor written: the node's own, or the last absorbed node's
        int32_t residual = -1; // added before the activation, or -1
        int32_t act = 0;       // applied in the store (Act or nn_wide::kActHardSwish)
    };

    void reset();
    void build(const NetDesc& d);
    void repack(int lanes);
    void planFusion();
    void planArena();
    // Before a node writes `tensor`: hands it its slot's storage when it shares one.
    void acquire(int32_t tensor);
    int32_t writtenBy(size_t node) const;
    // The wider path's form of a node; false when the node is not one it handles.
    bool runWide(const Node& node, Repacked& r);
    void runWideTransposeConv(const Node& node, Repacked& r);

    std::vector<TensorShape> shapes_;
    std::vector<std::vector<float>> buffers_;
    std::vector<Node> nodes_;
    int32_t inputIndex_ = 0;
    int32_t outputIndex_ = 0;
    int32_t output2Index_ = 0;
    KernelPath path_ = KernelPath::Sse2;
    const nn_wide::KernelSet* wide_ = nullptr; // the kernels of path_ unless it is Sse2
    std::vector<Repacked> repacked_;           // one per node, empty unless wide_
    // Wide paths: a tensor that lives only between two nodes shares storage with others whose
    // lives do not overlap, so the working set stays in cache. The storage moves between the
    // tensors' vectors by swapping; a slot's spare vector holds it while no tensor does.
    std::vector<std::vector<float>> spare_;
    std::vector<int32_t> slotOf_; // per tensor: its slot, or -1 for its own buffer
    std::vector<int32_t> holder_; // per slot: the tensor holding the storage, or -1
};

} // namespace fx
