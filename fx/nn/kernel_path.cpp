#include "fx/nn/kernel_path.h"

#include <cstdlib>
#include <cstring>

namespace fx {

KernelPath chooseKernelPath(ProcessorFeatures features, const char* request) {
    KernelPath best = KernelPath::Sse2;
    if (features.avx2Fma) {
        best = features.avx512 ? KernelPath::Avx512 : KernelPath::Avx2;
    }
    if (request == nullptr) {
        return best;
    }
    if (std::strcmp(request, "sse2") == 0) {
        return KernelPath::Sse2;
    }
    if (std::strcmp(request, "avx2") == 0 && features.avx2Fma) {
        return KernelPath::Avx2;
    }
    if (std::strcmp(request, "avx512") == 0 && features.avx2Fma && features.avx512) {
        return KernelPath::Avx512;
    }
    return best;
}

ProcessorFeatures processorFeatures() {
    // libgcc's cpuid reading also checks that the OS saves the wide registers (xgetbv).
    __builtin_cpu_init();
    ProcessorFeatures f;
    f.avx2Fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    f.avx512 = __builtin_cpu_supports("avx512f");
    return f;
}

KernelPath processorKernelPath() {
    // Decided on the first network load that asks, never at library load.
    static const KernelPath path =
        chooseKernelPath(processorFeatures(), std::getenv("QORFX_NN_PATH"));
    return path;
}

const char* kernelPathName(KernelPath path) {
    switch (path) {
    case KernelPath::Avx2:
        return "avx2";
    case KernelPath::Avx512:
        return "avx512";
    default:
        return "sse2";
    }
}

} // namespace fx
