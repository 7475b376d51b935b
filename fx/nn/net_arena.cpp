// Shared storage for the wide paths' intermediate tensors. A tensor's life runs from the node
// that writes it to the last node that reads it; tensors whose lives do not overlap take turns in
// one slot, sized for the largest of them. The input, the outputs, tensors no node reads and
// anything not written by a node that always writes all of it keep their own buffers.
#include "fx/nn/net.h"

#include <algorithm>
#include <cstddef>

namespace fx {

int32_t Net::writtenBy(size_t node) const {
    const int32_t target = repacked_[node].target;
    return target >= 0 ? target : nodes_[node].out;
}

void Net::planArena() {
    const size_t tensors = shapes_.size();
    const auto valid = [&](int32_t t) { return t >= 0 && static_cast<size_t>(t) < tensors; };
    std::vector<int> firstWrite(tensors, -1);
    std::vector<int> lastRead(tensors, -1);
    std::vector<bool> shareable(tensors, false);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (repacked_[i].skipped) {
            continue;
        }
        const Node& n = nodes_[i];
        for (int32_t t : {n.in0, n.in1, repacked_[i].residual}) {
            if (valid(t)) {
                lastRead[static_cast<size_t>(t)] = static_cast<int>(i);
            }
        }
        const int32_t out = writtenBy(i);
        if (!valid(out)) {
            continue;
        }
        // Copy leaves what lies beyond its input and unknown codes write nothing, so their
        // tensors keep their contents between runs; Concat's output size is not its own.
        const Op op = static_cast<Op>(n.op);
        const bool writesAll = n.op >= static_cast<int32_t>(Op::Conv2D) &&
                               n.op <= static_cast<int32_t>(Op::TransposeConv2D) &&
                               op != Op::Copy && op != Op::Concat;
        if (firstWrite[static_cast<size_t>(out)] < 0) {
            firstWrite[static_cast<size_t>(out)] = static_cast<int>(i);
            shareable[static_cast<size_t>(out)] = writesAll;
        } else {
            shareable[static_cast<size_t>(out)] = false; // written twice: keep it simple
        }
    }
    for (int32_t t : {inputIndex_, outputIndex_, output2Index_}) {
        if (valid(t)) {
            shareable[static_cast<size_t>(t)] = false;
        }
    }
    for (size_t t = 0; t < tensors; ++t) {
        if (lastRead[t] < 0) {
            shareable[t] = false; // no node reads it: a result of its own, kept
        }
    }

    slotOf_.assign(tensors, -1);
    std::vector<size_t> capacity;
    std::vector<int> busyUntil; // per slot: the last read of its current tensor
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const int32_t t = repacked_[i].skipped ? -1 : writtenBy(i);
        if (!valid(t) || !shareable[static_cast<size_t>(t)] ||
            firstWrite[static_cast<size_t>(t)] != static_cast<int>(i)) {
            continue;
        }
        const size_t size = buffers_[static_cast<size_t>(t)].size();
        // A slot whose tensor was last read before this node; the closest fit, else the largest.
        int best = -1;
        for (size_t k = 0; k < capacity.size(); ++k) {
            if (busyUntil[k] >= static_cast<int>(i)) {
                continue;
            }
            const bool fits = capacity[k] >= size;
            const bool bestFits = best >= 0 && capacity[static_cast<size_t>(best)] >= size;
            if (best < 0 ||
                (fits && (!bestFits || capacity[k] < capacity[static_cast<size_t>(best)])) ||
                (!fits && !bestFits && capacity[k] > capacity[static_cast<size_t>(best)])) {
                best = static_cast<int>(k);
            }
        }
        if (best < 0) {
            best = static_cast<int>(capacity.size());
            capacity.push_back(0);
            busyUntil.push_back(-1);
        }
        const auto k = static_cast<size_t>(best);
        capacity[k] = std::max(capacity[k], size);
        busyUntil[k] = std::max(lastRead[static_cast<size_t>(t)], static_cast<int>(i));
        slotOf_[static_cast<size_t>(t)] = best;
    }

    spare_.assign(capacity.size(), std::vector<float>());
    holder_.assign(capacity.size(), -1);
    for (size_t k = 0; k < capacity.size(); ++k) {
        spare_[k].reserve(capacity[k]);
    }
    std::vector<bool> external(tensors, false);
    for (int32_t t : {inputIndex_, outputIndex_, output2Index_}) {
        if (valid(t)) {
            external[static_cast<size_t>(t)] = true;
        }
    }
    for (size_t t = 0; t < tensors; ++t) {
        // A slot's tensor uses the slot's storage from now on; a tensor that folding left
        // unwritten and unread needs none.
        const bool folded = firstWrite[t] < 0 && lastRead[t] < 0 && !external[t];
        if (slotOf_[t] >= 0 || folded) {
            std::vector<float>().swap(buffers_[t]);
        }
    }
}

size_t Net::tensorFloats() const {
    size_t n = 0;
    for (const std::vector<float>& b : buffers_) {
        n += b.capacity();
    }
    for (const std::vector<float>& b : spare_) {
        n += b.capacity();
    }
    return n;
}

void Net::acquire(int32_t tensor) {
    if (tensor < 0 || static_cast<size_t>(tensor) >= slotOf_.size() ||
        slotOf_[static_cast<size_t>(tensor)] < 0) {
        return;
    }
    const auto t = static_cast<size_t>(tensor);
    const auto k = static_cast<size_t>(slotOf_[t]);
    if (holder_[k] != tensor) {
        std::vector<float>& from =
            holder_[k] < 0 ? spare_[k] : buffers_[static_cast<size_t>(holder_[k])];
        buffers_[t].swap(from);
        holder_[k] = tensor;
    }
    const TensorShape& s = shapes_[t];
    buffers_[t].resize(static_cast<size_t>(s.n) * static_cast<size_t>(s.h) *
                       static_cast<size_t>(s.w) * static_cast<size_t>(s.c)); // within capacity
}

} // namespace fx
