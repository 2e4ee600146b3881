#pragma once

// The seconds of one run writing its text to /dev/null, the file opened
// before the clocks start and closed before they stop.

#include "platform/TextFile.h"

#include <QString>

#include <chrono>
#include <ctime>

namespace velmar::bench {

// Wall seconds and the process's processor seconds (every thread's, user
// and system): on a shared machine the second is the steadier measure of a
// one-thread run, as the waits for a core stay out of it.
struct RunTimes {
    double Wall = 0.0;
    double Processor = 0.0;
};

inline double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Run>
RunTimes TimesToNull(Run run)
{
    TextFile out;
    out.Rewrite(QStringLiteral("/dev/null"));
    const double processor = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    run(out);
    out.Close();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessorSeconds() - processor};
}

template <class Run>
double SecondsToNull(Run run)
{
    return TimesToNull(run).Wall;
}

}  // namespace velmar::bench
