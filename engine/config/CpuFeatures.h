#pragma once

// Which instruction sets the kernels use, decided in one place at run time.
// Every kernel has a portable build; the marking and counting kernels have
// one for AVX2 (with BMI, BMI2, POPCNT and LZCNT), and the block walks in
// lanes and the rows' gathers one for AVX-512 (F, VL, BW, DQ),
// which sixteen 32-bit lanes at once make pay; on that path the deep sieve's
// 64-bit powers and the Fermat test's squarings of large N use the 52-bit
// products of IFMA where the processor has them.
// Each path gives the same bits.
// The processor's widest path runs unless a test or a benchmark forces
// another.

namespace velmar {

// Ordered: each path includes the kernels of the ones before it.
enum class KernelPath { Portable, Avx2, Avx512 };

// Whether this processor has what the path needs.
bool KernelPathRuns(KernelPath path);
// The widest path this processor runs.
KernelPath BestKernelPath();
// The path the kernels take now.
KernelPath ActiveKernelPath();
// Sets the path; a path the processor lacks is refused with false, and the
// active one stays.
bool UseKernelPath(KernelPath path);
const char* KernelPathName(KernelPath path);

// Whether the kernels of AVX2 (the marking and counting) run.
inline bool VectorMarksActive()
{
    return ActiveKernelPath() >= KernelPath::Avx2;
}

// Whether the kernels that work sixteen 32-bit lanes at once run. Their
// callers fall back to the portable code otherwise.
inline bool WideLanesActive()
{
    return ActiveKernelPath() == KernelPath::Avx512;
}

// Whether this processor has the 52-bit multiply-adds of AVX-512 IFMA, and
// whether the lanes that use them run: on the AVX-512 path only, so that a
// forced narrower path leaves them out too.
bool IfmaLanesRun();
inline bool IfmaLanesActive()
{
    return WideLanesActive() && IfmaLanesRun();
}

// Forces a path for a scope (tests, benchmarks), and the processor's widest
// again after it. Runs tells whether the path could be taken.
class KernelPathScope {
public:
    explicit KernelPathScope(KernelPath path) : Runs(UseKernelPath(path)) {}
    ~KernelPathScope() { UseKernelPath(BestKernelPath()); }
    KernelPathScope(const KernelPathScope&) = delete;
    KernelPathScope& operator=(const KernelPathScope&) = delete;
    const bool Runs;
};

}  // namespace velmar

// The function attributes of each path's kernels: code compiled for an
// instruction set runs only where KernelPathRuns says it may.
#if defined(__x86_64__)
#define VELMAR_TARGET_AVX2 [[gnu::target("avx2,bmi,bmi2,popcnt,lzcnt")]]
#define VELMAR_TARGET_AVX512 [[gnu::target("avx512f,avx512vl,avx512bw,avx512dq,bmi,bmi2,popcnt")]]
#define VELMAR_TARGET_AVX512_IFMA [[gnu::target("avx512f,avx512ifma")]]
#endif
