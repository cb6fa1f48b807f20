// The vector units the numerical kernels use, chosen at run time: the library is built for plain
// x86-64 (SSE2), and the kernels carry a second body compiled for AVX2 with FMA, taken when the
// processor has them.
#pragma once

namespace Numerics {

enum class VectorPath {
    Sse2,    // the x86-64 baseline (or the generic build on other processors)
    Avx2Fma  // 256-bit vectors and fused multiply-add
};

// The path the kernels take: the widest the processor offers, unless SelectVectorPath chose.
VectorPath ActiveVectorPath();

// "SSE2" or "AVX2+FMA".
const char* VectorPathName(VectorPath path);

// Whether the processor (and the operating system) can run the path.
bool VectorPathAvailable(VectorPath path);

// Makes the kernels take the path from now on, so that tests and benchmarks can run both; returns
// false, changing nothing, when the path is not available.
bool SelectVectorPath(VectorPath path);

}  // namespace Numerics
