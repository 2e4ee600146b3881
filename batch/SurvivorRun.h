#pragma once

#include "batch/BatchOptions.h"
#include "reports/TextRun.h"
#include "batch/WeightRun.h"
#include "engine/form/FormEngine.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace velmar {

class TextFile;

struct SurvivorRunSettings {
    Form Shape;
    KWalk Walk;
    SurvivorFormat Format = SurvivorFormat::Abcd;
    bool Header = true;  // newpgen and abc: the file's header line first
    int Threads = 1;
    std::uint64_t ChunkK = 0;                       // as WeightRunSettings::ChunkK
    std::int64_t MemoryBytes = DefaultMemoryBytes;  // as FormRunSettings::MemoryBytes
};

// The file's one header line with its line end; empty for abcd, whose
// header lines belong to each k.
std::string SurvivorFileHeader(SurvivorFormat format, const Form& shape);

// The lines of the survivors of one k, given in ascending order.
class SurvivorLines {
public:
    SurvivorLines(SurvivorFormat format, const Form& shape, std::uint64_t k, std::string& into);
    void Add(std::uint32_t n);

private:
    SurvivorFormat Format;
    const Form& Shape;
    std::uint64_t K;
    std::string& Into;
    bool First = true;
    std::uint32_t Previous = 0;
};

// For each k of the walk in order, the n of the window that no scan prime
// (to 2^62) divides, in ascending order, in the chosen format, found by the
// sieve of `sieve`. Stops and errors as RunWeight: every k written before a
// stop is whole.
RunOutcome RunSurvivors(const SurvivorRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                        const ProgressCallback& progress = {});

}  // namespace velmar
