// Double vectors and the functions the vectorised kernels share. A kernel body is an
// always-inlined template over the vector type, instantiated twice: with Vec2 in a plain function
// (SSE2, the x86-64 baseline) and with Vec4 in one compiled for AVX2 with FMA, picked at run time
// by ActiveVectorPath() (RunOnActivePath). The helpers are always inlined too and take vectors
// by reference, never by value: a 32-byte vector passed by value to a function compiled without
// AVX would need the other calling convention, which compilers rightly refuse (clang) or warn
// about (gcc). Lane selections are written as bit operations: a vector ?: or comparison of a
// type wider than the target's registers is split into scalars.
#pragma once

#include <cstring>

#include "server/numerics/vector_path.h"

#define QUARZEL_INLINE inline __attribute__((always_inline))
#if defined(__x86_64__) || defined(__i386__)
#define QUARZEL_HAS_AVX2_PATH 1
#define QUARZEL_AVX2_TARGET __attribute__((target("avx2,fma")))
#else
#define QUARZEL_HAS_AVX2_PATH 0
#endif

namespace Numerics::simd {

using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));

// The widest vector of any path: buffers laid out per vector are padded to it.
constexpr int kMaxLanes = 4;

template <class V>
constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));

// A comparison's lanes (-1 or 0) for each vector type.
template <class V>
struct MaskOf;
template <>
struct MaskOf<Vec2> {
    using type = long long __attribute__((vector_size(16)));
};
template <>
struct MaskOf<Vec4> {
    using type = long long __attribute__((vector_size(32)));
};
template <class V>
using Mask = typename MaskOf<V>::type;

template <class V>
QUARZEL_INLINE void Load(V& to, const double* from) {
    std::memcpy(&to, from, sizeof to);
}

template <class V>
QUARZEL_INLINE void Store(double* to, const V& from) {
    std::memcpy(to, &from, sizeof from);
}

template <class V>
QUARZEL_INLINE double Sum(const V& v) {
    if constexpr (kLanes<V> == 2)
        return v[0] + v[1];
    else
        return (v[0] + v[1]) + (v[2] + v[3]);
}

// x := e^x to about 4e-16 relative, for x up to 708; results below e^-708 (3.3e-308, the end of
// the normal doubles) are 0. Cody-Waite reduction x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its
// Taylor series to r^12 (the remainder is below 2.4e-16 of the result) evaluated in Estrin's
// scheme (pairs, then powers r^2, r^4, r^8: a short chain of dependent operations), and 2^k
// assembled in the exponent bits. k is rounded by adding 1.5 2^52, whose last mantissa bit is
// worth 1: the sum's low bits are then k in two's complement.
template <class V>
QUARZEL_INLINE void Exp(V& x) {
    using M = Mask<V>;
    const V kRound = V{} + 0x1.8p52;
    const M tooLarge = x > 708.0;
    const V clamped = __builtin_bit_cast(V, (tooLarge & __builtin_bit_cast(M, V{} + 708.0)) |
                                                (~tooLarge & __builtin_bit_cast(M, x)));
    const V shifted = clamped * 1.4426950408889634 + kRound;  // x / ln 2 + 1.5 2^52
    const V k = shifted - kRound;
    // ln 2 in two parts; the first has 32 trailing zero bits, so k times it is exact.
    const V r = clamped - k * 0x1.62e42fee00000p-1 - k * 0x1.a39ef35793c76p-33;
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V r8 = r4 * r4;
    const V p01 = 1.0 + r;
    const V p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
    const V p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
    const V p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
    const V p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
    const V p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
    const V p03 = p01 + r2 * p23;
    const V p47 = p45 + r2 * p67;
    const V p811 = p89 + r2 * p1011;
    const V p07 = p03 + r4 * p47;
    const V p812 = p811 + r4 * (1.0 / 479001600.0);
    const V p = p07 + r8 * p812;
    const M exponent = (__builtin_bit_cast(M, shifted) - __builtin_bit_cast(M, kRound) + 1023)
                       << 52;
    const V result = p * __builtin_bit_cast(V, exponent);
    x = __builtin_bit_cast(V, ~(x < -708.0) & __builtin_bit_cast(M, result));
}

// Runs Work on the active vector path: Sse2 is a body instantiated with Vec2, Avx2 the same body
// with Vec4. Work and the bodies belong in an anonymous namespace, so that the AVX2 instantiation
// can never be shared with, or stand in for, another unit's code.
template <class Work, void (*Body)(const Work&)>
void RunSse2(const Work& work) {
    Body(work);
}

#if QUARZEL_HAS_AVX2_PATH
template <class Work, void (*Body)(const Work&)>
QUARZEL_AVX2_TARGET void RunAvx2(const Work& work) {
    Body(work);
}
#endif

template <class Work, void (*Sse2)(const Work&), void (*Avx2)(const Work&)>
void RunOnActivePath(const Work& work) {
#if QUARZEL_HAS_AVX2_PATH
    if (ActiveVectorPath() == VectorPath::Avx2Fma) {
        RunAvx2<Work, Avx2>(work);
        return;
    }
#endif
    RunSse2<Work, Sse2>(work);
}

}  // namespace Numerics::simd
