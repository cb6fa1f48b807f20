// The vector units the numerical kernels use, chosen at run time.
#include "server/numerics/vector_path.h"

namespace Numerics {
namespace {

VectorPath WidestAvailable() {
    return VectorPathAvailable(VectorPath::Avx2Fma) ? VectorPath::Avx2Fma : VectorPath::Sse2;
}

VectorPath& CurrentPath() {
    static VectorPath path = WidestAvailable();
    return path;
}

}  // namespace

VectorPath ActiveVectorPath() {
    return CurrentPath();
}

const char* VectorPathName(VectorPath path) {
    return path == VectorPath::Avx2Fma ? "AVX2+FMA" : "SSE2";
}

bool VectorPathAvailable(VectorPath path) {
    if (path == VectorPath::Sse2) return true;
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's check includes the operating system's support of the wide registers.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

bool SelectVectorPath(VectorPath path) {
    if (!VectorPathAvailable(path)) return false;
    CurrentPath() = path;
    return true;
}

}  // namespace Numerics
