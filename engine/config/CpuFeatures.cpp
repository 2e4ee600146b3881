// The processor's instruction sets, asked once through the compiler's
// cpuid built-ins, and the active kernel path that tests may force.
#include "engine/config/CpuFeatures.h"

#include <atomic>

namespace velmar {

namespace {

// The AVX-512 answer includes the whole AVX2 group, which keeps the enum's order true:
// VectorMarksActive compares with >= and so runs AVX2 kernels on the AVX-512 path too.
bool ProcessorHas(KernelPath path)
{
#if defined(__x86_64__)
    // The feature built-ins read data this call fills in; it may be repeated, and is needed if a
    // static initialiser gets here before the runtime's own set-up.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("lzcnt");
    switch (path) {
    case KernelPath::Portable:
        return true;
    case KernelPath::Avx2:
        return avx2;
    case KernelPath::Avx512:
        return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }
    return false;
#else
    return path == KernelPath::Portable;
#endif
}

// A function-local static, so the first caller sets the widest path, even during static
// initialisation, and concurrent first calls wait for it.
std::atomic<KernelPath>& Active()
{
    static std::atomic<KernelPath> path = BestKernelPath();
    return path;
}

}  // namespace

bool KernelPathRuns(KernelPath path)
{
    static const bool avx2 = ProcessorHas(KernelPath::Avx2);
    static const bool avx512 = ProcessorHas(KernelPath::Avx512);
    return path == KernelPath::Portable || (path == KernelPath::Avx2 && avx2) || (path == KernelPath::Avx512 && avx512);
}

bool IfmaLanesRun()
{
#if defined(__x86_64__)
    static const bool ifma = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512ifma") != 0;
    }();
    // Tests what the processor can run, not the active path; IfmaLanesActive adds that condition.
    return ifma && KernelPathRuns(KernelPath::Avx512);
#else
    return false;
#endif
}

KernelPath BestKernelPath()
{
    // Widest first: with avx512f but no avx512bw, this falls through to Avx2 if its group is
    // complete.
    if (KernelPathRuns(KernelPath::Avx512))
        return KernelPath::Avx512;
    return KernelPathRuns(KernelPath::Avx2) ? KernelPath::Avx2 : KernelPath::Portable;
}

KernelPath ActiveKernelPath()
{
    // Relaxed order suffices because no other data is published through the path.
    return Active().load(std::memory_order_relaxed);
}

bool UseKernelPath(KernelPath path)
{
    if (!KernelPathRuns(path))
        return false;
    Active().store(path, std::memory_order_relaxed);
    return true;
}

const char* KernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Portable:
        return "portable";
    case KernelPath::Avx2:
        return "AVX2";
    case KernelPath::Avx512:
        return "AVX-512";
    }
    return "?";
}

}  // namespace velmar
