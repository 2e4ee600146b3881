#pragma once

// The terms of a sieve run, a batch of k at a time. The bits of all the k
// may exceed the memory; the k are then sieved in batches that fit, each
// batch a pass over the primes, and a batch's survivors are the same as in
// one pass of all the k, since each k's terms are sieved on their own.
#include "batch/BatchOptions.h"
#include "batch/TermFile.h"
#include "batch/WeightRun.h"
#include "engine/sieve/TermSet.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmar {

class TermBatches {
public:
    // The terms of -i FILE as it holds them.
    static TermBatches OfFile(const QByteArray& path);
    // Every term of the window for the k of the walk or of --k-file.
    static TermBatches OfForm(const BatchOptions& options);

    std::uint32_t Base() const { return TheBase; }
    int Side() const { return TheSide; }
    SurvivorFormat Format() const { return TheFormat; }
    std::uint64_t SievedTo() const { return Sieved; }
    std::uint64_t KCount() const;
    // The bytes of one k's bits over the widest window of a batch.
    std::uint64_t BytesPerK() const;

    // The k from first, count of them, with their terms alive as the source
    // holds them; none when the batch holds no term.
    std::optional<sieve::TermSet> Batch(std::uint64_t first, std::uint64_t count) const;
    // Appends the lines of those terms as the source holds them, in the
    // file's format with the bound below in the shape, handing text to put
    // whenever it exceeds partBytes.
    void AppendLines(std::uint64_t first, std::uint64_t count, SurvivorFormat format, const Form& shape, std::string& text,
                     std::size_t partBytes, const std::function<void(std::string_view)>& put) const;
    // Whether the source holds the term k*b^n+c.
    bool Holds(std::uint64_t k, std::uint32_t n) const;

private:
    std::uint64_t KAt(std::uint64_t index) const;

    std::uint32_t TheBase = 2;
    int TheSide = -1;
    SurvivorFormat TheFormat = SurvivorFormat::Abcd;
    std::uint64_t Sieved = 2;
    std::uint32_t NMin = 0;
    std::uint32_t NMax = 0;
    std::optional<KWalk> Walk;           // the k of a walk
    std::vector<std::uint64_t> Ks;       // or of a list
    std::optional<TermFileContents> File;  // or of a file, with its n
    mutable std::unordered_map<std::uint64_t, std::uint64_t> Index;  // k -> its place, for Holds
};

// The survivors of the batches done, kept as (k, count, n...) in a
// temporary file until the survivors file is written, so that memory holds
// the bits of one batch at a time.
class DoneBatches {
public:
    DoneBatches() = default;
    ~DoneBatches();
    DoneBatches(const DoneBatches&) = delete;
    DoneBatches& operator=(const DoneBatches&) = delete;

    void Add(const sieve::TermSet& set);
    // Appends their lines, in the order added, as TermBatches::AppendLines does.
    void Append(SurvivorFormat format, const Form& shape, std::string& text, std::size_t partBytes,
                const std::function<void(std::string_view)>& put) const;

private:
    std::FILE* File = nullptr;
};

}  // namespace velmar
