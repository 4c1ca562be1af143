// cpu.h - the vector kernels: whether this build has them (GCC or Clang on
// x86, compiled for AVX2 function by function whatever the target) and
// whether the processor runs them, asked at run time.
#ifndef PCDLIB_SRC_CPU_H
#define PCDLIB_SRC_CPU_H

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PCD_AVX2_KERNELS 1
#define PCD_AVX2 __attribute__((target("avx2")))
#define PCD_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif

namespace pcd {

inline bool Avx2Available() {
#ifdef PCD_AVX2_KERNELS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace pcd

#endif
