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
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V round(V a) {
        return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
    // p * 2^n for integral n in [-127, 128]: 2^n built in the exponent bits, in two halves so
    // that neither leaves the normal range.
    static V scaleByPow2(V p, V n) {
        const __m256i k = _mm256_cvtps_epi32(n);
        const __m256i half = _mm256_srai_epi32(k, 1);
        const __m256i bias = _mm256_set1_epi32(127);
        const V a = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(half, bias), 23));
        const V b = _mm256_castsi256_ps(
            _mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(k, half), bias), 23));
        return _mm256_mul_ps(_mm256_mul_ps(p, a), b);
    }
};

constexpr KernelSet kAvx2 = kernelSet<Avx2Lanes>();

} // namespace

const KernelSet& avx2Kernels() {
    return kAvx2;
}

} // namespace fx::nn_wide
