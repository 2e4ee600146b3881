#pragma once

// Whole residue tables of the small primes of a form, filled once per
// process and shared read-only by every engine of the form.
//
// For a tabled prime p and the walk of k by step s, cell u holds the class
// residue r of every k == s·u (mod p), or None when such k have no class:
// consecutive k of the walk read consecutive cells, so a group of k reads
// one short run of cells per prime instead of solving a discrete log each.
// A table is filled by walking the powers of g = b^-1 once (its order's
// steps, the whole subgroup): the k hit at n are those with s·u == -c·g^n.
// Cells are 16 bits; a prime whose order needs a 17th bit keeps those bits
// in a bitmap beside its cells. A budget bounds the tables, and the primes
// beyond it are left to the engine's block-shared kernels.

#include "engine/form/FormEngine.h"
#include "engine/tables/PageMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmar {

class LogTables {
public:
    // No class: all ones, in 16 bits or in 17 with the bitmap's bit.
    static constexpr std::uint32_t None = 0xFFFF;
    static constexpr std::uint32_t WideNone = 0x1FFFF;
    // Cells read at once past a cursor; each table repeats its first cells
    // after its last, so such a read never wraps.
    static constexpr std::uint32_t Run = 16;

    using Worth = std::function<bool(const ScanPrime& sp)>;

    // A tabled prime, in the order the engines mark them: by order of b.
    struct Entry {
        const std::uint16_t* Cells = nullptr;  // p + Run cells
        const std::uint8_t* High = nullptr;    // bit 16 of each cell, or nullptr when the order fits 16 bits
        std::uint32_t Prime = 0;
        std::uint32_t Order = 0;
        std::uint32_t StepInverse = 0;  // s^-1 mod p
        std::uint32_t WindowShift = 0;  // A mod order: class residue r lies r - shift past A, mod order
    };

    // Tables for the cached primes of `primes` below 2^17, ascending from
    // the smallest, while they fit in budgetBytes, for walks of k by `step`.
    // Primes that divide the step, or for which worth (when given) says a
    // table would not pay back its fill, get none. Each tabled prime is counted perPrimeBytes more, for what the
    // engines keep of it. The fill is shared by `threads` threads.
    LogTables(std::shared_ptr<const FormPrimes> primes, std::uint64_t step, std::size_t budgetBytes,
              unsigned threads = 1, std::size_t perPrimeBytes = 0, const Worth& worth = {});
    ~LogTables();
    LogTables(const LogTables&) = delete;
    LogTables& operator=(const LogTables&) = delete;

    const FormPrimes& Primes() const { return *Source; }
    std::uint64_t Step() const { return KStep; }
    // Of the cached primes Cached()[0 .. Covered()), those IsTabled tells
    // have tables; none beyond.
    std::size_t Covered() const { return CoveredCount; }
    bool IsTabled(std::size_t cachedIndex) const { return Tabled[cachedIndex]; }
    const std::vector<Entry>& Entries() const { return ByOrder; }
    std::size_t Bytes() const
    {
        return CellCount * sizeof(std::uint16_t) + BitmapBytes + ByOrder.capacity() * sizeof(Entry);
    }

    // What one engine keeps for each tabled prime (its cells of a group of
    // k, a class, and the prime's constants).
    static std::size_t EngineBytesPerPrime();
    // Whether a prime is tabled, room allowing, and what its table takes.
    static bool Tabulates(const ScanPrime& sp, std::uint64_t step, const Worth& worth);
    static std::size_t TableBytes(const ScanPrime& sp);

private:
    std::shared_ptr<const FormPrimes> Source;
    std::uint64_t KStep = 2;
    std::size_t CoveredCount = 0;
    std::size_t CellCount = 0;
    std::size_t BitmapBytes = 0;
    AlignedArray<std::uint16_t> Cells;
    std::vector<bool> Tabled;
    std::vector<Entry> ByOrder;
};

}  // namespace velmar
