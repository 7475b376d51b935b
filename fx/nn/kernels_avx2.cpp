// The wide kernels for AVX2 with FMA: eight floats per vector, sixteen registers.
#include "fx/nn/wide_kernels_impl.h"

#include <immintrin.h>

namespace fx::nn_wide {
namespace {

struct Avx2Lanes {
    using V = __m256;
    static constexpr int kWidth = 8;
    // Q vectors of channels at most per tile; P pixels for Q so that P * Q accumulators, Q weight
    // vectors and one broadcast fit the sixteen registers.
    static constexpr int kMaxVectors = 2;
    template <int Q> static constexpr int tilePixels() { return Q == 1 ? 12 : 6; }

    static V zero() { return _mm256_setzero_ps(); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static __m256i mask(int count) {
        static const int32_t kBits[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kBits + 8 - count));
    }
    static V loadFirst(const float* p, int count) { return _mm256_maskload_ps(p, mask(count)); }
    static void storeFirst(float* p, V v, int count) { _mm256_maskstore_ps(p, mask(count), v); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
};

constexpr KernelSet kAvx2 = kernelSet<Avx2Lanes>();

} // namespace

const KernelSet& avx2Kernels() {
    return kAvx2;
}

} // namespace fx::nn_wide
