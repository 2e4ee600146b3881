#include "engine/form/FormEngine.h"

#include "engine/count/CountKernels.h"
#include "engine/tables/LogTables.h"
#include "engine/arith/Modulus.h"

#include <primesieve.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace velmar {

namespace {

// Primes below this are kept with their orders (about 1.07 million, 13 MB).
constexpr std::uint64_t CacheBound = std::uint64_t{1} << 24;
// Primes beyond the cache are found this many numbers at a time; a segment
// with its sieve takes a few MB.
constexpr std::uint64_t SegmentSpan = std::uint64_t{1} << 22;
constexpr std::size_t SegmentBytes = std::size_t{6} << 20;
// The longest block: a walk costs the same for any block, so a short window
// takes many k at once; beyond this the marking's caches suffer.
constexpr std::size_t LongestBlockK = 8192;
// A prime walks its period (or the window) instead of taking giant steps
// while the walk is at most this many times the balanced table's size.
constexpr double WalkPreference = 3.0;
// Candidate periods a covering set is looked for at, at most.
constexpr std::size_t LargestPeriodCount = 4096;
// A k whose target lies outside the subgroup of g: no class.
constexpr std::uint32_t NoClass = ~std::uint32_t{0};
// Bitsets up to this size are marked a k at a time by the block kernels;
// larger ones through lists of a group of k.
constexpr std::size_t DirectMarkBytes = 4096;
// The largest baby-step table: beyond it a prime takes more giant steps.
constexpr std::uint32_t LargestBabyTable = std::uint32_t{1} << 20;

// The order of b (0 < b < p) modulo p, from the prime factors of p - 1.
std::uint32_t OrderOf(std::uint32_t b, std::uint32_t p, const std::vector<std::uint32_t>& smallPrimes)
{
    const Modulus mod(p);
    std::uint32_t order = p - 1;
    std::uint32_t rest = p - 1;
    const auto reduce = [&](std::uint32_t q) {
        while (order % q == 0 && mod.Pow(b, order / q) == 1)
            order /= q;
    };
    for (const std::uint32_t q : smallPrimes) {
        if (static_cast<std::uint64_t>(q) * q > rest)
            break;
        if (rest % q != 0)
            continue;
        while (rest % q == 0)
            rest /= q;
        reduce(q);
    }
    if (rest > 1)
        reduce(rest);
    return order;
}

// A giant step (a look-up and a product that waits on the last) costs about
// twice a baby step (products in strands and a store): measured at N = 99999.
constexpr double GiantToBabyCost = 2.0;

// Baby steps of primes below this are kept in a table indexed by the
// residue itself: no hashing, no probing.
constexpr std::uint32_t IndexedKeys = std::uint32_t{1} << 17;

// From residues (never 0) to exponents. Keys below IndexedKeys index a
// table of stamped values directly; a stamp of an earlier Reset marks a free
// slot, so nothing is cleared between primes. Larger keys go by open
// addressing, key 0 marking a free slot; a giant step mostly misses, and a
// bit filter of 16 bits per entry, small enough for the first-level cache,
// turns most misses away before the table.
class BabyTable {
public:
    static std::uint32_t CapacityFor(std::uint32_t entries)
    {
        return std::bit_ceil(std::max<std::uint32_t>(2 * entries, 16));
    }
    static std::uint32_t FilterBitsFor(std::uint32_t entries)
    {
        return std::bit_ceil(std::max<std::uint32_t>(16 * entries, 64));
    }
    // What the table holds once it has been reset for this many entries.
    static std::size_t BytesFor(std::uint32_t entries)
    {
        return std::size_t{CapacityFor(entries)} * 8 + FilterBitsFor(entries) / 8;
    }

    // For this many entries of keys below keyBound.
    void Reset(std::uint32_t entries, std::uint32_t keyBound)
    {
        Indexed = keyBound <= IndexedKeys;
        if (Indexed) {
            if (Stamped.empty())
                Stamped.assign(IndexedKeys, 0);
            if (++Stamp == StampLimit) {
                std::fill(Stamped.begin(), Stamped.end(), 0u);
                Stamp = 1;
            }
            return;
        }
        const std::uint32_t capacity = CapacityFor(entries);
        Shift = 32 - std::countr_zero(capacity);
        Mask = capacity - 1;
        if (Keys.size() < capacity) {
            Keys.assign(capacity, 0);
            Values.resize(capacity);
        } else {
            std::fill_n(Keys.begin(), capacity, 0u);
        }
        const std::uint32_t filterBits = FilterBitsFor(entries);
        FilterShift = 32 - std::countr_zero(filterBits);
        const std::size_t filterWords = filterBits / 64;
        if (Filter.size() < filterWords)
            Filter.assign(filterWords, 0);
        else
            std::fill_n(Filter.begin(), filterWords, std::uint64_t{0});
    }

    // g^j -> j for j < m (m at most the order of g), in four strands whose
    // products do not wait on each other.
    void InsertPowers(const Modulus& mod, std::uint32_t g, std::uint32_t m)
    {
        constexpr std::uint32_t strands = 4;
        std::uint32_t power[strands] = {1};
        for (std::uint32_t q = 1; q < strands; ++q)
            power[q] = mod.Mul(power[q - 1], g);
        const std::uint32_t leap = mod.Mul(power[strands - 1], g);
        const auto insert = [&](auto&& put) {
            std::uint32_t j = 0;
            for (; j + strands <= m; j += strands) {
                for (std::uint32_t q = 0; q < strands; ++q) {
                    put(power[q], j + q);
                    power[q] = mod.Mul(power[q], leap);
                }
            }
            for (std::uint32_t q = 0; j + q < m; ++q)
                put(power[q], j + q);
        };
        if (Indexed) {
            std::uint32_t* const slots = Stamped.data();
            const std::uint32_t stamp = Stamp << ValueBits;
            insert([=](std::uint32_t key, std::uint32_t value) { slots[key] = stamp | value; });
        } else {
            insert([this](std::uint32_t key, std::uint32_t value) { Insert(key, value); });
        }
    }

    // The value of key, or -1.
    std::int64_t Find(std::uint32_t key) const
    {
        if (Indexed) {
            const std::uint32_t entry = Stamped[key];
            return entry >> ValueBits == Stamp ? std::int64_t{entry & (IndexedKeys - 1)} : -1;
        }
        const std::uint32_t bit = FilterBit(key);
        if ((Filter[bit / 64] >> (bit % 64) & 1) == 0)
            return -1;
        for (std::uint32_t slot = Slot(key);; slot = (slot + 1) & Mask) {
            if (Keys[slot] == key)
                return Values[slot];
            if (Keys[slot] == 0)
                return -1;
        }
    }

    std::size_t Bytes() const { return Keys.capacity() * 8 + Filter.capacity() * 8 + Stamped.capacity() * 4; }
    static constexpr std::size_t IndexedBytes = std::size_t{IndexedKeys} * 4;

private:
    // One entry by open addressing.
    void Insert(std::uint32_t key, std::uint32_t value)
    {
        const std::uint32_t bit = FilterBit(key);
        Filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
        std::uint32_t slot = Slot(key);
        while (Keys[slot] != 0)
            slot = (slot + 1) & Mask;
        Keys[slot] = key;
        Values[slot] = value;
    }

    std::uint32_t Slot(std::uint32_t key) const { return (key * 0x9E3779B1u) >> Shift; }
    std::uint32_t FilterBit(std::uint32_t key) const { return (key * 0x85EBCA77u) >> FilterShift; }

    // Values below IndexedKeys, the stamp above them.
    static constexpr int ValueBits = 17;
    static constexpr std::uint32_t StampLimit = std::uint32_t{1} << (32 - ValueBits);

    bool Indexed = false;
    std::vector<std::uint32_t> Stamped;
    std::uint32_t Stamp = 0;
    std::vector<std::uint32_t> Keys;
    std::vector<std::uint32_t> Values;
    std::vector<std::uint64_t> Filter;
    int Shift = 28;
    int FilterShift = 26;
    std::uint32_t Mask = 15;
};

// The residue of each k of a block for one prime (NoClass where none), by
// baby steps and giant steps.
void GiantSteps(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                std::uint32_t* residues, BabyTable& baby)
{
    const Modulus mod(sp.Prime);
    // Baby steps near sqrt(GiantToBabyCost * order * k), where the table
    // costs what the block's giant steps do.
    const double balanced =
        std::ceil(std::sqrt(GiantToBabyCost * static_cast<double>(sp.Order) * static_cast<double>(count)));
    const std::uint32_t limit = std::min(sp.Order, LargestBabyTable);
    const std::uint32_t m =
        balanced >= limit ? limit : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(balanced));
    baby.Reset(m, sp.Prime);
    baby.InsertPowers(mod, sp.Inverse, m);
    // g^-m = b^m, and the giant steps that cover every exponent below the order.
    const std::uint32_t giant = mod.Pow(form.Base % sp.Prime, m);
    const std::uint32_t steps = (sp.Order + m - 1) / m;
    std::uint32_t x = static_cast<std::uint32_t>(first % sp.Prime);
    const auto stride = static_cast<std::uint32_t>(step % sp.Prime);
    for (std::size_t j = 0; j < count; ++j) {
        std::uint32_t r = NoClass;
        if (x != 0) {
            std::uint32_t target = form.Side < 0 ? x : sp.Prime - x;
            for (std::uint32_t s = 0; s < steps; ++s) {
                const std::int64_t v = baby.Find(target);
                if (v >= 0) {
                    r = s * m + static_cast<std::uint32_t>(v);
                    break;
                }
                target = mod.Mul(target, giant);
            }
        }
        residues[j] = r;
        x += stride;
        if (x >= sp.Prime)
            x -= sp.Prime;
    }
}

// The n of one period (or of the window, when it is shorter) in turn: k_j
// is hit at n exactly when k0 + j s == -c g^n (mod p), which gives j at
// once; hit(j, n, i) for each, n being the i-th of the walk. A k of the
// block that no n of the window hits needs no class. The step must not be
// a multiple of p.
template <class Hit>
void WalkHits(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
              Hit hit)
{
    const Modulus mod(sp.Prime);
    const std::uint32_t p = sp.Prime;
    const std::uint64_t window = form.Window();
    const bool wholePeriod = sp.Order <= window;
    const std::uint64_t length = wholePeriod ? sp.Order : window;
    const std::uint32_t minusC = form.Side < 0 ? 1 : p - 1;
    const std::uint32_t stepInverse = mod.Pow(static_cast<std::uint32_t>(step % p), p - 2);
    // j = (-c g^n - k0) / s = t_n - k0 / s with t_n = -c g^n / s: one
    // product a step, and the walk in four strands a leap apart, so that
    // the products do not wait on each other.
    const std::uint32_t offset = mod.Mul(static_cast<std::uint32_t>(first % p), stepInverse);
    constexpr std::size_t lanes = 4;
    std::uint32_t t[lanes];
    std::uint32_t n[lanes];
    n[0] = static_cast<std::uint32_t>(wholePeriod ? 0 : form.NFrom % sp.Order);
    t[0] = mod.Mul(mod.Mul(minusC, mod.Pow(sp.Inverse, n[0])), stepInverse);
    for (std::size_t q = 1; q < lanes; ++q) {
        t[q] = mod.Mul(t[q - 1], sp.Inverse);
        n[q] = n[q - 1] + 1 == sp.Order ? 0 : n[q - 1] + 1;
    }
    // A strand comes back only where the walk is at least four long, so the
    // order is at least four too.
    const std::uint32_t leap = mod.Pow(sp.Inverse, lanes);
    std::uint64_t i = 0;
    const auto visit = [&](std::size_t q) {
        const std::uint32_t difference = t[q] >= offset ? t[q] - offset : t[q] + (p - offset);
        for (std::uint64_t j = difference; j < count; j += p)
            hit(j, n[q], i + q);
        t[q] = mod.Mul(t[q], leap);
        n[q] += lanes;
        n[q] = n[q] >= sp.Order ? n[q] - sp.Order : n[q];
    };
    for (; i + lanes <= length; i += lanes) {
        for (std::size_t q = 0; q < lanes; ++q)
            visit(q);
    }
    for (std::size_t q = 0; i + q < length; ++q)
        visit(q);
}

// The same residues as GiantSteps, by a walk.
void WalkResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                  std::uint32_t* residues)
{
    std::fill_n(residues, count, NoClass);
    WalkHits(sp, form, first, step, count, [=](std::uint64_t j, std::uint32_t n, std::uint64_t) { residues[j] = n; });
}

// The hits of walks over the window (bit i of k j's bitset), gathered by
// bands of k before they are marked: a band's bitsets then take their
// marks while they stay in the second-level cache, instead of the marks
// falling at random over the whole block's. Each band has a fixed slice of
// the room; when one is full, all are marked.
class HitBands {
public:
    static constexpr std::size_t Capacity = std::size_t{1} << 18;  // hits held at once
    static constexpr std::size_t MostBytes = Capacity * 8 + LongestBlockK * sizeof(std::size_t);
    // A block has at most LongestBlockK bands: each gets a slice.
    static_assert(Capacity >= LongestBlockK);

    void Start(std::uint64_t* bitsets, std::size_t count, std::size_t words)
    {
        constexpr std::size_t bandBytes = std::size_t{256} << 10;
        Bits = bitsets;
        Words = words;
        Span = std::max<std::size_t>(1, bandBytes / (words * 8));
        const std::size_t bands = std::max<std::size_t>(1, (count + Span - 1) / Span);
        Slice = Capacity / bands;
        if (Hits.empty())
            Hits.resize(Capacity);
        Fill.assign(bands, 0);
    }

    void Add(std::uint64_t j, std::uint64_t i)
    {
        const std::size_t band = j / Span;
        Hits[band * Slice + Fill[band]] = j << 32 | i;
        if (++Fill[band] == Slice)
            Flush();
    }

    void Flush()
    {
        for (std::size_t band = 0; band < Fill.size(); ++band) {
            const std::uint64_t* hits = Hits.data() + band * Slice;
            for (std::size_t h = 0; h < Fill[band]; ++h) {
                const std::uint64_t j = hits[h] >> 32;
                const auto i = static_cast<std::uint32_t>(hits[h]);
                Bits[j * Words + i / 64] |= std::uint64_t{1} << (i % 64);
            }
            Fill[band] = 0;
        }
    }

    std::size_t Bytes() const { return Hits.capacity() * 8 + Fill.capacity() * sizeof(std::size_t); }

private:
    std::uint64_t* Bits = nullptr;
    std::size_t Words = 1;
    std::size_t Span = 1;   // k per band
    std::size_t Slice = 1;  // hits per band
    std::vector<std::uint64_t> Hits;
    std::vector<std::size_t> Fill;
};

// A walk of the window (the order above it) marking each k's bitset of the
// block where it is hit: the i-th n of the window is bit i.
void WalkMarks(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
               HitBands& hits)
{
    WalkHits(sp, form, first, step, count,
             [&hits](std::uint64_t j, std::uint32_t, std::uint64_t i) { hits.Add(j, i); });
}

// The first position n - A of the window in the class n == r (mod order),
// shift being A mod order; at least the window's length when r is NoClass.
inline std::uint64_t FirstPosition(std::uint64_t r, std::uint64_t order, std::uint64_t shift)
{
    return r >= shift ? r - shift : r + order - shift;
}

// Words of a bitset of the window.
std::size_t WordsOf(const Form& form)
{
    return static_cast<std::size_t>((form.Window() + 63) / 64);
}

// One prime's residues of a group of k (one per lane) appended to the lanes'
// lists of classes in the window.
inline void AppendResidues(const std::uint32_t* residues, std::size_t lanes, std::uint64_t order, std::uint64_t shift,
                           std::uint32_t full, std::uint64_t window, Mark* lists, std::size_t listLength,
                           std::uint32_t* lengths)
{
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        const std::uint64_t r = residues[lane];
        const std::uint64_t position = FirstPosition(r, order, shift);
        lists[lane * listLength + lengths[lane]] = {static_cast<std::uint32_t>(position),
                                                    static_cast<std::uint32_t>(order), full};
        lengths[lane] += r != NoClass && position < window ? 1 : 0;
    }
}

// Residues of a block of k for several primes (width of them), the k in
// tiles of LogTables::Run: a tile holds each prime's residues of its k in
// turn, so that a group of k reads them line after line, prime by prime.
constexpr std::size_t Tile = LogTables::Run;

inline std::size_t TiledSize(std::size_t count, std::size_t width)
{
    return (count + Tile - 1) / Tile * Tile * width;
}

// Where prime i's residues of the tile of k j0 (a multiple of Tile) start.
inline std::size_t TiledAt(std::size_t j0, std::size_t i, std::size_t width)
{
    return j0 / Tile * Tile * width + i * Tile;
}

// One prime's row of residues of count k into its place of every tile.
inline void StoreTiled(const std::uint32_t* row, std::size_t count, std::uint32_t* tiles, std::size_t i,
                       std::size_t width)
{
    for (std::size_t j0 = 0; j0 < count; j0 += Tile)
        std::copy_n(row + j0, std::min(Tile, count - j0), tiles + TiledAt(j0, i, width));
}

// Primes whose residues a block holds at once: the last quarter of the
// memory (1 MB at least) holds them for each k of the block.
std::size_t ChunkFor(std::size_t memoryBytes, std::size_t blockK)
{
    const std::size_t residueBytes = std::max<std::size_t>(memoryBytes / 4, std::size_t{1} << 20);
    return std::clamp<std::size_t>(residueBytes / (4 * blockK), 64, 1024);
}

// Whether a block of count k finds its residues of the prime by a walk
// rather than by giant steps.
bool Walks(const ScanPrime& sp, const Form& form, std::uint64_t step, std::size_t count)
{
    const std::uint64_t walk = std::min<std::uint64_t>(sp.Order, form.Window());
    const double balanced = std::sqrt(static_cast<double>(sp.Order) * static_cast<double>(count));
    return step % sp.Prime != 0 && static_cast<double>(walk) <= WalkPreference * balanced;
}

// The residues of a block of k for one prime, by whichever kernel costs less.
void BlockResidues(const ScanPrime& sp, const Form& form, std::uint64_t first, std::uint64_t step, std::size_t count,
                   std::uint32_t* residues, BabyTable& baby)
{
    if (Walks(sp, form, step, count))
        WalkResidues(sp, form, first, step, count, residues);
    else
        GiantSteps(sp, form, first, step, count, residues, baby);
}

}  // namespace

std::string FormProblem(const Form& form)
{
    if (form.Base < 2)
        return "the base must be at least 2";
    if (form.Side != -1 && form.Side != 1)
        return "the side must be -1 or +1";
    if (form.PrimeBound < 3 || form.PrimeBound > LargestPrimeBound)
        return "the prime bound must lie in 3..2^32";
    if (form.NFrom > form.NTo)
        return "the window must not end before it starts";
    if (form.NTo > LargestExponent)
        return "the window must end at 2^31 - 1 at the most";
    if (form.Window() > LongestWindow)
        return "the window must be 10^8 exponents at the most";
    return {};
}

FormPrimes::FormPrimes(const Form& form) : Shape(form)
{
    primesieve::generate_primes(std::uint64_t{65535}, &SmallPrimes);
    KeptBound = std::min(form.PrimeBound, CacheBound);
    Find(3, KeptBound, Kept);
}

void FormPrimes::Find(std::uint64_t from, std::uint64_t to, std::vector<ScanPrime>& into) const
{
    into.clear();
    from = std::max<std::uint64_t>(from, 3);
    if (from >= to)
        return;
    std::vector<std::uint32_t> primes;
    primesieve::generate_primes(from, to - 1, &primes);
    into.reserve(primes.size());
    for (const std::uint32_t p : primes) {
        const std::uint32_t b = Shape.Base % p;
        if (b == 0)
            continue;
        const Modulus mod(p);
        into.push_back({p, OrderOf(b, p, SmallPrimes), mod.Pow(b, p - 2)});
    }
}

bool FormPrimes::Scan(std::vector<ScanPrime>& segment,
                      const std::function<bool(const std::vector<ScanPrime>&)>& visit) const
{
    if (!visit(Kept))
        return false;
    for (std::uint64_t from = KeptBound; from < Shape.PrimeBound; from += SegmentSpan) {
        Find(from, std::min(Shape.PrimeBound, from + SegmentSpan), segment);
        if (!visit(segment))
            return false;
    }
    return true;
}

struct FormEngine::Scratch {
    std::size_t Words = 0;                // per bitset
    std::vector<std::uint64_t> Bitsets;   // Block bitsets of Words words
    std::vector<std::uint32_t> Residues;  // a chunk's primes, tiled; NoClass for none
    std::vector<std::uint32_t> Row;       // one prime's residues of the block, before tiling
    std::vector<const ScanPrime*> Chunk;  // the primes whose residues are held at once
    HitBands Hits;                        // of the walks that mark directly
    std::vector<ScanPrime> Segment;       // primes beyond the cache
    BabyTable Baby;
    // With tables: the cached primes without one, each tabled prime's
    // cursor and advance per group, and each k of a group's classes.
    std::vector<ScanPrime> Untabled;
    std::vector<std::uint32_t> Cursors;
    std::vector<std::uint32_t> Advances;
    std::vector<std::uint32_t> Fulls;  // (window - 1) / order of each tabled prime
    std::vector<std::uint64_t> Own;    // the bitset of one k of a group
    // The residues of the untabled cached primes, tiled, and their A mod
    // order and (window - 1) / order.
    bool RowsMode = false;
    std::vector<std::uint32_t> Rows;
    std::vector<std::uint64_t> RowShifts;
    std::vector<std::uint32_t> RowFulls;
    std::vector<Mark> Marks;                // LogTables::Run lists, each as long as a chunk or the tabled primes
    std::vector<std::uint64_t> Shifts;      // A mod order of each prime of a chunk
    std::vector<std::uint32_t> ChunkFulls;  // (window - 1) / order of each prime of a chunk
    std::vector<std::uint64_t> AllCovered;  // every n of the window covered, for odd k of an odd b
};

FormEngine::FormEngine(std::shared_ptr<const FormPrimes> primes, std::size_t memoryBytes)
    : Primes(std::move(primes)), Work(new Scratch)
{
    const Layout layout = LayoutFor(*Primes, memoryBytes);
    Work->Words = WordsOf(Primes->TheForm());
    Block = layout.BlockK;
    Chunk = layout.Chunk;
    KeepBlockKernelRoom();
}

FormEngine::Layout FormEngine::LayoutFor(const FormPrimes& primes, std::size_t memoryBytes)
{
    // Three quarters for the bitsets of a block of k, the rest for the
    // residues of a chunk of primes, found for the whole block before its k
    // are marked with them. A longer block shares each prime's baby steps
    // between more k: the cost per k falls like one over its square root.
    Layout layout;
    const std::size_t words = WordsOf(primes.TheForm());
    layout.BlockK = std::clamp<std::size_t>(memoryBytes / 4 * 3 / (words * 8), 1, LongestBlockK);
    layout.Chunk = ChunkFor(memoryBytes, layout.BlockK);
    // What KeepBlockKernelRoom makes room for.
    layout.Bytes = layout.BlockK * words * 8 + TiledSize(layout.BlockK, layout.Chunk) * 4 + layout.BlockK * 4 +
                   layout.Chunk * (8 + 4 + sizeof(const ScanPrime*) + LogTables::Run * sizeof(Mark));
    return layout;
}

FormEngine::FormEngine(std::shared_ptr<const LogTables> tables, std::size_t memoryBytes)
    : Primes(tables, &tables->Primes()), Tables(std::move(tables)), Work(new Scratch)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    const std::uint64_t window = form.Window();
    work.Words = WordsOf(form);
    const std::vector<ScanPrime>& cached = Primes->Cached();
    for (std::size_t i = 0; i < cached.size(); ++i) {
        if (i >= Tables->Covered() || !Tables->IsTabled(i))
            work.Untabled.push_back(cached[i]);
    }
    // Three quarters of the memory for the block. The untabled primes'
    // residues go to rows of the block's k, read with the tables' cells and
    // marked on the first-level bitset, where the rows take no more memory
    // than bitsets of the window do; otherwise (a short window, many primes
    // left, or a scan past the cached primes) they are marked on a bitset per
    // k of the block, which the tables' marks join.
    const bool segments = Primes->CachedBound() < form.PrimeBound;
    work.RowsMode = !segments && work.Untabled.size() * 4 <= work.Words * 8;
    // A block holds no more k than bitsets of the memory would: a chunk of
    // a run is a block, and its lines wait in memory until written.
    const std::size_t perK = std::max(work.RowsMode ? work.Untabled.size() * 4 : 0, work.Words * 8);
    Block =
        std::clamp<std::size_t>(memoryBytes / 4 * 3 / std::max<std::size_t>(perK, 1), LogTables::Run, LongestBlockK);
    Chunk = ChunkFor(memoryBytes, Block);
    const std::size_t entries = Tables->Entries().size();
    if (work.RowsMode) {
        work.Rows.resize(TiledSize(Block, work.Untabled.size()));
        work.Row.resize(Block);
        for (const ScanPrime& sp : work.Untabled) {
            work.RowShifts.push_back(form.NFrom % sp.Order);
            work.RowFulls.push_back(static_cast<std::uint32_t>((window - 1) / sp.Order));
        }
        work.Marks.resize(LogTables::Run * (entries + work.Untabled.size()));
    } else {
        KeepBlockKernelRoom();
        work.Marks.resize(LogTables::Run * std::max(entries, Chunk));
    }
    work.Cursors.resize(entries);
    work.Advances.resize(entries);
    for (const LogTables::Entry& e : Tables->Entries())
        work.Fulls.push_back(static_cast<std::uint32_t>((window - 1) / e.Order));
    work.Own.resize(work.Words);
}

FormEngine::~FormEngine() = default;

std::size_t FormEngine::Bytes() const
{
    const Scratch& work = *Work;
    return work.Bitsets.capacity() * 8 + work.Residues.capacity() * 4 + work.Segment.capacity() * sizeof(ScanPrime) +
           work.Baby.Bytes() + work.Untabled.capacity() * sizeof(ScanPrime) +
           (work.Cursors.capacity() + work.Advances.capacity() + work.Fulls.capacity()) * 4 + work.Own.capacity() * 8 +
           work.Marks.capacity() * sizeof(Mark) + work.Shifts.capacity() * 8 + work.ChunkFulls.capacity() * 4 +
           work.Chunk.capacity() * sizeof(const ScanPrime*) + work.Rows.capacity() * 4 + work.Row.capacity() * 4 +
           work.RowShifts.capacity() * 8 + work.RowFulls.capacity() * 4 + work.Hits.Bytes() +
           work.AllCovered.capacity() * 8;
}

std::size_t FormEngine::GrowthBytes(const FormPrimes& primes)
{
    // A prime's baby steps number at most its order, below the prime; the
    // hits of direct walks take their room when a scan first needs it.
    const std::uint64_t entries = std::min<std::uint64_t>(primes.TheForm().PrimeBound, LargestBabyTable);
    const std::size_t baby = BabyTable::BytesFor(static_cast<std::uint32_t>(entries)) + BabyTable::IndexedBytes;
    return baby + HitBands::MostBytes + (primes.TheForm().PrimeBound > primes.CachedBound() ? SegmentBytes : 0);
}

bool FormEngine::Remaining(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining)
{
    return Run(first, step, count, remaining, nullptr);
}

bool FormEngine::Coverage(std::uint64_t first, std::uint64_t step, std::size_t count, const CoverageVisitor& visit)
{
    std::vector<std::uint32_t> remaining(std::min(Block, count));
    return Run(first, step, count, remaining.data(), &visit);
}

bool FormEngine::Run(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                     const CoverageVisitor* visit)
{
    // For an odd b every term of an odd k is even (odd times odd, plus or
    // minus 1), so 2 covers the whole window of such a k. The odd primes
    // count every k alike; an odd k's result is then replaced. A walk of odd
    // k by an even step needs no scan at all.
    const bool twoScanned = Primes->TheForm().Base % 2 != 0;
    const auto odd = [first, step](std::size_t j) { return ((first + j * step) & 1) != 0; };
    CoverageVisitor withTwo;
    if (twoScanned) {
        const std::uint64_t window = Primes->TheForm().Window();
        if (Work->AllCovered.empty()) {
            Work->AllCovered.assign(Work->Words, ~std::uint64_t{0});
            if (window % 64 != 0)
                Work->AllCovered[window / 64] = (std::uint64_t{1} << (window % 64)) - 1;
        }
        if (count > 0 && odd(0) && step % 2 == 0) {
            for (std::size_t j = 0; j < count; ++j) {
                if (visit != nullptr)
                    (*visit)(j, Work->AllCovered.data(), Work->Words);
                else
                    remaining[j] = 0;
            }
            return true;
        }
        if (visit != nullptr) {
            withTwo = [this, odd, visit](std::size_t j, const std::uint64_t* covered, std::size_t words) {
                (*visit)(j, odd(j) ? Work->AllCovered.data() : covered, words);
            };
            visit = &withTwo;
        }
    }
    for (std::size_t done = 0; done < count; done += Block) {
        const std::size_t part = std::min(Block, count - done);
        // With a visitor the counts of each block go to the same room.
        std::uint32_t* counts = visit != nullptr ? remaining : remaining + done;
        if (!RunBlock(first + done * step, step, part, counts, visit, done))
            return false;
        if (twoScanned && visit == nullptr) {
            for (std::size_t j = 0; j < part; ++j)
                counts[j] = odd(done + j) ? 0 : counts[j];
        }
    }
    return true;
}

bool FormEngine::Stopped() const
{
    return Stop != nullptr && Stop->load(std::memory_order_relaxed);
}

bool FormEngine::RunBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                          const CoverageVisitor* visit, std::size_t done)
{
    Scratch& work = *Work;
    if (Tables != nullptr && Tables->Step() == step)
        return RunTabledBlock(first, step, count, remaining, visit, done);
    // Without tables for this walk every prime takes the block-shared
    // kernels and marks every k's bitset of the block.
    KeepBlockKernelRoom();
    std::fill_n(work.Bitsets.begin(), count * work.Words, std::uint64_t{0});
    if (!Primes->Scan(work.Segment,
                      [&](const std::vector<ScanPrime>& primes) { return ScanPrimes(primes, first, step, count); }))
        return false;
    for (std::size_t j = 0; j < count; ++j) {
        std::uint64_t* bits = work.Bitsets.data() + j * work.Words;
        remaining[j] = CountWindow(bits, nullptr, work.Words, Primes->TheForm().Window());
        if (visit != nullptr)
            (*visit)(done + j, bits, work.Words);
    }
    return true;
}

void FormEngine::KeepBlockKernelRoom()
{
    Scratch& work = *Work;
    work.Bitsets.resize(std::max(work.Bitsets.size(), Block * work.Words));
    work.Residues.resize(std::max(work.Residues.size(), TiledSize(Block, Chunk)));
    work.Chunk.reserve(Chunk);
    work.Row.resize(std::max(work.Row.size(), Block));
    work.Shifts.resize(std::max(work.Shifts.size(), Chunk));
    work.ChunkFulls.resize(std::max(work.ChunkFulls.size(), Chunk));
    work.Marks.resize(std::max(work.Marks.size(), LogTables::Run * Chunk));
}

bool FormEngine::RunTabledBlock(std::uint64_t first, std::uint64_t step, std::size_t count, std::uint32_t* remaining,
                                const CoverageVisitor* visit, std::size_t done)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    if (work.RowsMode) {
        // The cached primes without a table: their residues, found for the
        // whole block by the block-shared kernels.
        const std::size_t width = work.Untabled.size();
        for (std::size_t u = 0; u < width; ++u) {
            if (u % 64 == 0 && Stopped())
                return false;
            BlockResidues(work.Untabled[u], form, first, step, count, work.Row.data(), work.Baby);
            StoreTiled(work.Row.data(), count, work.Rows.data(), u, width);
        }
    } else {
        // They and the primes past the cached ones mark every k's bitset of
        // the block.
        std::fill_n(work.Bitsets.begin(), count * work.Words, std::uint64_t{0});
        bool cached = true;
        const auto scan = [&](const std::vector<ScanPrime>& primes) {
            return ScanPrimes(std::exchange(cached, false) ? work.Untabled : primes, first, step, count);
        };
        if (!Primes->Scan(work.Segment, scan))
            return false;
    }
    if (Stopped())
        return false;
    MarkTabled(first, count, !work.RowsMode, remaining, visit, done);
    return true;
}

void FormEngine::MarkTabled(std::uint64_t first, std::size_t count, bool withBlock, std::uint32_t* remaining,
                            const CoverageVisitor* visit, std::size_t done)
{
    Scratch& work = *Work;
    const std::vector<LogTables::Entry>& entries = Tables->Entries();
    const std::size_t tabled = entries.size();
    const std::size_t rows = work.RowsMode ? work.Untabled.size() : 0;
    const std::size_t listLength = tabled + rows;
    const auto window = static_cast<std::uint32_t>(Primes->TheForm().Window());
    constexpr std::uint32_t run = LogTables::Run;
    for (std::size_t t = 0; t < tabled; ++t) {
        const LogTables::Entry& e = entries[t];
        const Modulus mod(e.Prime);
        work.Cursors[t] = mod.Mul(static_cast<std::uint32_t>(first % e.Prime), e.StepInverse);
        work.Advances[t] = run % e.Prime;
    }
    Mark* const lists = work.Marks.data();
    for (std::size_t j0 = 0; j0 < count; j0 += run) {
        // Each tabled prime's cells of the group's k, one run of cells, go
        // to the lists of the k they give a class in the window.
        std::uint32_t lengths[run] = {};
        const std::size_t width = std::min<std::size_t>(run, count - j0);
        // Each run of cells is in a table of its own, far from the last:
        // asked for well ahead of its use, so many reads are under way at once.
        constexpr std::size_t ahead = 64;
        const auto prefetch = [&](std::size_t u) {
            if (u < tabled) {
                __builtin_prefetch(entries[u].Cells + work.Cursors[u]);
                if (entries[u].High != nullptr)
                    __builtin_prefetch(entries[u].High + work.Cursors[u] / 8);
            }
        };
        for (std::size_t u = 0; u < ahead; ++u)
            prefetch(u);
        for (std::size_t t = 0; t < tabled; ++t) {
            prefetch(t + ahead);
            const LogTables::Entry& e = entries[t];
            const std::uint32_t full = work.Fulls[t];
            const std::uint32_t at = work.Cursors[t];
            const std::uint16_t* cells = e.Cells + at;
            // The 17th bits of the run's cells, where the table has them.
            std::uint32_t high = 0;
            if (e.High != nullptr) {
                std::memcpy(&high, e.High + at / 8, sizeof high);
                high >>= at % 8;
            }
            const std::uint32_t none = e.High != nullptr ? LogTables::WideNone : LogTables::None;
            for (std::uint32_t lane = 0; lane < run; ++lane) {
                const std::uint32_t r = cells[lane] | (high >> lane & 1) << 16;
                const auto position = static_cast<std::uint32_t>(FirstPosition(r, e.Order, e.WindowShift));
                lists[lane * listLength + lengths[lane]] = {position, e.Order, full};
                lengths[lane] += r != none && position < window ? 1 : 0;
            }
            const std::uint32_t cursor = at + work.Advances[t];
            work.Cursors[t] = cursor >= e.Prime ? cursor - e.Prime : cursor;
        }
        // The untabled primes' rows, read the same way.
        for (std::size_t u = 0; u < rows; ++u)
            AppendResidues(work.Rows.data() + TiledAt(j0, u, rows), width, work.Untabled[u].Order, work.RowShifts[u],
                           work.RowFulls[u], window, lists, listLength, lengths);
        std::uint64_t* own = work.Own.data();
        for (std::size_t lane = 0; lane < width; ++lane) {
            std::fill_n(own, work.Words, std::uint64_t{0});
            MarkClasses(lists + lane * listLength, lengths[lane], own, work.Words, window);
            const std::size_t j = j0 + lane;
            remaining[j] =
                CountWindow(own, withBlock ? work.Bitsets.data() + j * work.Words : nullptr, work.Words, window);
            if (visit != nullptr)
                (*visit)(done + j, own, work.Words);
        }
    }
}

bool FormEngine::ScanPrimes(const std::vector<ScanPrime>& primes, std::uint64_t first, std::uint64_t step,
                            std::size_t count)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    std::vector<const ScanPrime*>& chunk = work.Chunk;
    chunk.clear();
    bool hits = false;  // the hits' room is taken when a walk first needs it
    for (std::size_t i = 0; i < primes.size(); ++i) {
        if (i % 256 == 0 && Stopped())
            return false;
        const ScanPrime& sp = primes[i];
        if (sp.Order > form.Window() && Walks(sp, form, step, count)) {
            // At most one n of the window in each class: marked as the walk
            // finds it, with no residues kept.
            if (!std::exchange(hits, true))
                work.Hits.Start(work.Bitsets.data(), count, work.Words);
            WalkMarks(sp, form, first, step, count, work.Hits);
            continue;
        }
        chunk.push_back(&sp);
        if (chunk.size() == Chunk) {
            MarkChunk(first, step, count);
            chunk.clear();
        }
    }
    if (!chunk.empty())
        MarkChunk(first, step, count);
    if (hits)
        work.Hits.Flush();
    return true;
}

void FormEngine::MarkChunk(std::uint64_t first, std::uint64_t step, std::size_t count)
{
    Scratch& work = *Work;
    const Form& form = Primes->TheForm();
    const std::uint64_t window = form.Window();
    const std::vector<const ScanPrime*>& chunk = work.Chunk;
    const std::size_t width = chunk.size();
    // The residues of every k of the block, prime by prime, by whichever
    // kernel costs less for this prime.
    for (std::size_t i = 0; i < width; ++i) {
        BlockResidues(*chunk[i], form, first, step, count, work.Row.data(), work.Baby);
        StoreTiled(work.Row.data(), count, work.Residues.data(), i, Chunk);
        work.Shifts[i] = form.NFrom % chunk[i]->Order;
        work.ChunkFulls[i] = static_cast<std::uint32_t>((window - 1) / chunk[i]->Order);
    }
    if (work.Words * 8 <= DirectMarkBytes) {
        // A short window: each k marks the chunk's classes on its bitset
        // at once, which stays in the first-level cache meanwhile.
        for (std::size_t j = 0; j < count; ++j) {
            std::uint64_t* bits = work.Bitsets.data() + j * work.Words;
            for (std::size_t i = 0; i < width; ++i) {
                const std::uint64_t r = work.Residues[TiledAt(j, i, Chunk) + j % Tile];
                if (r == NoClass)
                    continue;
                const std::uint64_t order = chunk[i]->Order;
                std::uint64_t pos = FirstPosition(r, order, work.Shifts[i]);
                if (pos >= window)
                    continue;
                if (order < 64) {
                    const Mark mark{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(order),
                                    work.ChunkFulls[i]};
                    MarkClasses(&mark, 1, bits, work.Words, static_cast<std::uint32_t>(window));
                    continue;
                }
                for (; pos < window; pos += order)
                    bits[pos / 64] |= std::uint64_t{1} << (pos % 64);
            }
        }
        return;
    }
    // The classes of each group of k go to the group's lists, reading each
    // prime's residues of the group together, and each k marks its list on
    // its bitset.
    Mark* const lists = work.Marks.data();
    constexpr std::size_t run = LogTables::Run;
    for (std::size_t j0 = 0; j0 < count; j0 += run) {
        const std::size_t lanes = std::min(run, count - j0);
        std::uint32_t lengths[run] = {};
        for (std::size_t i = 0; i < width; ++i)
            AppendResidues(work.Residues.data() + TiledAt(j0, i, Chunk), lanes, chunk[i]->Order, work.Shifts[i],
                           work.ChunkFulls[i], window, lists, width, lengths);
        for (std::size_t lane = 0; lane < lanes; ++lane)
            MarkClasses(lists + lane * width, lengths[lane], work.Bitsets.data() + (j0 + lane) * work.Words, work.Words,
                        static_cast<std::uint32_t>(window));
    }
}

namespace {

// Whether n < 2^32 is prime: Miller-Rabin to the bases 2, 7 and 61, which
// no odd composite below 4,759,123,141 passes.
bool IsPrime32(std::uint64_t n)
{
    if (n < 2)
        return false;
    for (const std::uint32_t q : {2u, 3u, 5u, 7u, 11u, 13u, 61u}) {
        if (n % q == 0)
            return n == q;
    }
    const Modulus mod(static_cast<std::uint32_t>(n));
    const auto m = static_cast<std::uint32_t>(n - 1);
    const int twos = std::countr_zero(m);
    for (const std::uint32_t a : {2u, 7u, 61u}) {
        std::uint32_t x = mod.Pow(a, m >> twos);
        if (x == 1 || x == m)
            continue;
        bool witness = true;
        for (int i = 1; i < twos && witness; ++i) {
            x = mod.Mul(x, x);
            witness = x != m;
        }
        if (witness)
            return false;
    }
    return true;
}

}  // namespace

std::uint64_t PrimeTerms(const Form& form, std::uint64_t k)
{
    std::uint64_t terms = 0;
    if (k >= form.PrimeBound)
        return terms;
    // k·b^A, growing until the term reaches P; P <= 2^32 keeps it below 2^65
    // only while the loop goes on, so each product is checked first.
    std::uint64_t power = k;
    for (std::uint32_t n = 0; n < form.NFrom; ++n) {
        if (power > form.PrimeBound)
            return terms;
        power *= form.Base;
    }
    for (std::uint32_t i = 0; i < 64 && form.NFrom + i <= form.NTo; ++i) {
        const std::uint64_t term = form.Side < 0 ? power - 1 : power + 1;
        if (power > form.PrimeBound || term >= form.PrimeBound)
            break;
        if (IsPrime32(term))
            terms |= std::uint64_t{1} << i;
        power *= form.Base;
    }
    return terms;
}

std::vector<FormClass> FormClasses(const FormPrimes& primes, std::uint64_t k, std::uint32_t longestOrder)
{
    std::vector<FormClass> classes;
    BabyTable baby;
    const Form& form = primes.TheForm();
    // 2 divides every term of an odd k when b is odd.
    if (form.Base % 2 != 0 && k % 2 != 0)
        classes.push_back({2, 0, 1});
    const auto collect = [&](const std::vector<ScanPrime>& scan) {
        for (const ScanPrime& sp : scan) {
            if (sp.Order > longestOrder)
                continue;
            std::uint32_t residue = NoClass;
            GiantSteps(sp, form, k, 1, 1, &residue, baby);
            if (residue != NoClass)
                classes.push_back({sp.Prime, residue, sp.Order});
        }
        return true;
    };
    std::vector<ScanPrime> segment;
    primes.Scan(segment, collect);
    return classes;
}

namespace {

// Whether the classes cover every residue modulo period (each order divides it).
bool Covers(const std::vector<const FormClass*>& set, std::uint64_t period)
{
    std::vector<bool> covered(period);
    for (const FormClass* c : set) {
        for (std::uint64_t n = c->Residue % c->Order; n < period; n += c->Order)
            covered[n] = true;
    }
    return std::find(covered.begin(), covered.end(), false) == covered.end();
}

std::uint64_t PeriodOf(const std::vector<const FormClass*>& set)
{
    std::uint64_t period = 1;
    for (const FormClass* c : set)
        period = std::lcm(period, std::uint64_t{c->Order});
    return period;
}

}  // namespace

std::string CoveringSet(const std::vector<FormClass>& classes, std::uint64_t longestPeriod)
{
    // The periods the orders can make, smallest first: the first whose
    // classes cover every residue gives a covering set.
    std::vector<std::uint64_t> periods{1};
    for (const FormClass& c : classes) {
        const std::size_t known = periods.size();
        for (std::size_t i = 0; i < known && periods.size() < LargestPeriodCount; ++i) {
            const std::uint64_t period = std::lcm(periods[i], std::uint64_t{c.Order});
            if (period <= longestPeriod && std::find(periods.begin(), periods.end(), period) == periods.end())
                periods.push_back(period);
        }
    }
    std::sort(periods.begin(), periods.end());
    for (const std::uint64_t period : periods) {
        std::vector<const FormClass*> set;
        std::uint64_t share = 0;  // residues the classes can cover at most
        for (const FormClass& c : classes) {
            if (period % c.Order == 0) {
                set.push_back(&c);
                share += period / c.Order;
            }
        }
        if (share < period || !Covers(set, period))
            continue;
        // No prime that can go: tried from the longest orders down.
        std::sort(set.begin(), set.end(), [](const FormClass* a, const FormClass* b) {
            return a->Order != b->Order ? a->Order > b->Order : a->Prime > b->Prime;
        });
        for (std::size_t i = 0; i < set.size();) {
            std::vector<const FormClass*> without = set;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
            if (!without.empty() && Covers(without, PeriodOf(without)))
                set = std::move(without);
            else
                ++i;
        }
        std::sort(set.begin(), set.end(), [](const FormClass* a, const FormClass* b) { return a->Prime < b->Prime; });
        std::string text = "{";
        for (std::size_t i = 0; i < set.size(); ++i) {
            if (i > 0)
                text += ",";
            text += std::to_string(set[i]->Prime);
        }
        return text + "}/" + std::to_string(PeriodOf(set));
    }
    return {};
}

}  // namespace velmar
