// The kernel paths this processor can run, for tests that check each of them.
#pragma once

#include "fx/nn/kernel_path.h"

#include <vector>

namespace nn_test {

inline std::vector<fx::KernelPath> availablePaths() {
    const fx::ProcessorFeatures cpu = fx::processorFeatures();
    std::vector<fx::KernelPath> paths{fx::KernelPath::Sse2};
    if (cpu.avx2Fma) {
        paths.push_back(fx::KernelPath::Avx2);
    }
    if (cpu.avx2Fma && cpu.avx512) {
        paths.push_back(fx::KernelPath::Avx512);
    }
    return paths;
}

} // namespace nn_test
