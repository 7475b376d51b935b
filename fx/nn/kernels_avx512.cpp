// The wide kernels for AVX-512F: sixteen floats per vector, thirty-two registers, masked loads
// and stores for channel tails.
#include "fx/nn/wide_kernels_impl.h"

#include <immintrin.h>

namespace fx::nn_wide {
namespace {

struct Avx512Lanes {
    using V = __m512;
    static constexpr int kWidth = 16;
    // P * Q accumulators, Q weight vectors and one broadcast fit the thirty-two registers.
    static constexpr int kMaxVectors = 4;
    template <int Q> static constexpr int tilePixels() { return Q <= 2 ? 12 : 6; }

    static constexpr __mmask16 kAll = 0xffff;

    static V zero() { return _mm512_setzero_ps(); }
    static V set1(float x) { return _mm512_set1_ps(x); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static __mmask16 mask(int count) { return static_cast<__mmask16>((1u << count) - 1u); }
    static V loadFirst(const float* p, int count) { return _mm512_maskz_loadu_ps(mask(count), p); }
    static void storeFirst(float* p, V v, int count) { _mm512_mask_storeu_ps(p, mask(count), v); }
    static V fma(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static V add(V a, V b) { return _mm512_add_ps(a, b); }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    // The masked forms with every lane set: GCC 12's plain _mm512_max_ps and _mm512_min_ps pass an
    // undefined vector that -Wmaybe-uninitialized reports. Same instruction, same NaN rule.
    static V max(V a, V b) { return _mm512_maskz_max_ps(kAll, a, b); }
    static V min(V a, V b) { return _mm512_maskz_min_ps(kAll, a, b); }
    static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
    static V div(V a, V b) { return _mm512_div_ps(a, b); }
    static V round(V a) { return _mm512_maskz_roundscale_ps(kAll, a, _MM_FROUND_TO_NEAREST_INT); }
    static V scaleByPow2(V p, V n) { return _mm512_maskz_scalef_ps(kAll, p, n); }
};

constexpr KernelSet kAvx512 = kernelSet<Avx512Lanes>();

} // namespace

const KernelSet& avx512Kernels() {
    return kAvx512;
}

} // namespace fx::nn_wide
