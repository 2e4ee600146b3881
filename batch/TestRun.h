#pragma once

#include "reports/TextRun.h"
#include "engine/prp/PrimalityTest.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmar {

class TextFile;
struct BatchOptions;

// The terms k*b^n+c to test: for each k in order, its n ascending.
struct TestTerms {
    std::uint32_t Base = 2;
    int Side = -1;
    std::vector<std::uint64_t> Ks;
    std::vector<std::vector<std::uint32_t>> Ns;  // Ns[i]: the n of Ks[i]

    std::uint64_t Count() const;
};

// The most terms one run takes.
inline constexpr std::uint64_t MostTestTerms = 10000000;

// Where a run stands, for the progress line.
struct TestProgress {
    std::uint64_t TermsLeft = 0;
    double SecondsLeft = -1.0;  // below 0 while nothing is measured
};

struct TestRunSettings {
    TestTerms Terms;
    int Threads = 1;
    bool StopOnPrime = false;  // the terms of a k after its first prime are neither tested nor reported
    // Where the state of the run is kept; none: no checkpoints.
    std::optional<QByteArray> CheckpointPath;
    double CheckpointMinutes = 10.0;
    bool Resume = false;  // continue from CheckpointPath
};

// The result line of one term, with its line end:
//   3*2^7559-1 is prime!   5*3^10+1 is 3-PRP!   3*2^5-1 is not prime.  RES64: 0123456789ABCDEF
std::string TestResultLine(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c, const PrpResult& result);

// The name of the checkpoint kept beside the output file.
QByteArray TestCheckpointPath(const QByteArray& outputPath);

// Tests every term on Threads workers, one term each, and writes the result
// lines to out in the order of the terms, a line waiting for the ones before
// it; each (probable) prime's term also goes to primes when given. A stop
// keeps the state of the running tests in the checkpoint and returns
// Interrupted; a finished run removes the checkpoint. With Resume, out and
// primes are rewritten from the checkpoint before the run goes on. Throws
// RunError, and ArgumentError for a checkpoint of other terms.
RunOutcome RunTests(const TestRunSettings& settings, TextFile& out, TextFile* primes, const std::atomic<bool>& stop,
                    const std::function<void(const TestProgress&)>& progress = {});

// velmar-batch test: the terms of -i or of the form and window, the lines on
// -o or standard output, the checkpoint beside -o, the progress line on a
// terminal's standard error.
RunOutcome RunTestCommand(const BatchOptions& options, const std::atomic<bool>& stop);

}  // namespace velmar
