// Which kernels run a network: the exact baseline ones, or wider ones for the processor at hand.
#pragma once

#include <cstdint>

namespace fx {

// Sse2 is the interpreter's own exact path (baseline instruction set, multiply then add, the
// specified order of every sum). The others use fused multiply-adds and wider registers, so their
// results differ from it by float rounding.
enum class KernelPath : int32_t {
    Sse2 = 0,
    Avx2 = 1,   // AVX2 with FMA, eight floats at a time
    Avx512 = 2, // AVX-512F, sixteen floats at a time
};

// What the processor and its operating system can run.
struct ProcessorFeatures {
    bool avx2Fma = false;
    bool avx512 = false;
};

// The fastest path the features allow, or the one `request` names ("sse2", "avx2", "avx512") when
// the features allow it; an unknown or empty request counts as none. Pure: tests feed it.
KernelPath chooseKernelPath(ProcessorFeatures features, const char* request);

// Any thread. The path for networks that ask for the fast one: decided once, on the first call
// (cpuid and the QORFX_NN_PATH environment variable), the same answer afterwards.
KernelPath processorKernelPath();

// Any thread: asks cpuid (and the OS's register state) what this processor can run.
ProcessorFeatures processorFeatures();

// "sse2", "avx2" or "avx512".
const char* kernelPathName(KernelPath path);

} // namespace fx
