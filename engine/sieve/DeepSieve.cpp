// m balances m baby steps against passShare·L/m giant steps per k, passShare
// being the mean of 1/√gcd(Q, p - 1) squared over the units mod Q; a prime
// whose class walk costs less than its logs is walked. A chunk holds a fixed
// number of steps (primes are 1/ln p of the integers), fewer where its
// expected hits, ln(ln hi / ln lo) a term, would overflow its buffer. Small
// primes strike in the calling thread; workers solve chunks of the rest.
#include "engine/sieve/DeepSieve.h"

#include "engine/config/CpuFeatures.h"
#include "engine/plan/MemoryBudget.h"
#include "engine/sieve/ClassWalk.h"
#include "engine/sieve/Montgomery64.h"
#include "engine/sieve/PowerLanes.h"
#include "engine/config/Tuning.h"
#include "engine/sieve/WindowLog.h"

#include <primesieve.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <optional>
#include <numeric>
#include <mutex>
#include <thread>

namespace velmar::sieve {

namespace {

struct PrimeHit {
    std::uint64_t p;
    std::uint32_t kIndex;
    std::uint32_t n;
};

// k·b^n + c = p exactly: the one case where p divides the term and the term stays.
bool TermIsPrime(std::uint64_t p, std::uint64_t k, std::uint64_t b, std::uint32_t n, int c)
{
    if (n >= 64)
        return false;  // b^n >= 2^64 > p
    UInt128 value = k;
    for (std::uint32_t i = 0; i < n; ++i) {
        value *= b;
        if (value > MaxPrimeBound + 1)
            return false;
    }
    return static_cast<std::uint64_t>(value) + static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) == p;
}

// The k with a term alive.
std::vector<std::uint32_t> LiveKs(const TermSet& terms)
{
    std::vector<std::uint32_t> live;
    for (std::uint32_t k = 0; k < terms.Ks().size(); ++k) {
        for (std::size_t w = 0; w < terms.WordsPerK(); ++w) {
            if (terms.WordRelaxed(k, w) != 0) {
                live.push_back(k);
                break;
            }
        }
    }
    return live;
}

// emit(n) for the live terms of a walked class n, n + order, ... that are
// not p itself; the class is checked once, at its first live term, as its
// terms share k·b^n mod p.
template <class Check, class Emit>
void ClassTerms(const TermSet& terms, std::uint64_t p, std::uint32_t kIndex, std::uint32_t n, std::uint64_t order,
    const Check& check, Emit emit)
{
    const std::uint64_t k = terms.Ks()[kIndex];
    bool checked = false;
    bool divides = true;
    terms.ForEachAliveOf(kIndex, n, order, [&](std::uint32_t m) {
        if (!checked) {
            divides = check();
            checked = true;
        }
        if (divides && !TermIsPrime(p, k, terms.Base(), m, terms.Side()))
            emit(m);
    });
}

// Fetches the word of a term ahead of its test.
struct Touch {
    const TermSet& terms;
    void operator()(std::uint32_t kIndex, std::uint32_t n) const
    {
        __builtin_prefetch(terms.Words(kIndex) + (n - terms.NMin()) / 64);
    }
};

// What a worker sees of the job.
struct Job {
    const TermSet& terms;
    const SievePlan& plan;
    WindowShape shape;
    KSymbols symbols;
    std::optional<ClassWalk> walk;
    bool baseDivisors;

    // Whether p is left out: it divides b, and such primes are not tried.
    bool Skips(std::uint64_t p) const { return !baseDivisors && terms.Base() % p == 0; }

    bool Walks(std::uint64_t p, std::size_t liveK) const
    {
        return walk && walk->Takes(p) && plan.Walks(walk->LongestWalk(p), walk->InLanes(p), liveK);
    }
};

bool Interrupted(const SieveOptions& options)
{
    return options.interrupt && options.interrupt->load(std::memory_order_relaxed);
}

// Solves the primes of [lo, hi) and keeps the hits on terms still alive, not
// equal to their prime, and checked; stops early when stop is set.
void SolveChunk(const Job& job, std::uint64_t lo, std::uint64_t hi, WindowLog& log, std::vector<Hit>& hits,
    const std::atomic<bool>& stop, std::vector<PrimeHit>& out, std::uint64_t& primes)
{
    ClassWalk::Scratch walkScratch;
    const std::vector<std::uint32_t> live = LiveKs(job.terms);
    if (live.empty())
        return;
    const std::vector<std::uint64_t>& ks = job.terms.Ks();
    primesieve::iterator it(lo, hi);
    for (std::uint64_t p = it.next_prime(); p < hi; p = it.next_prime()) {
        // A prime costs far more than the look, so a stop is seen at once.
        if (stop.load(std::memory_order_relaxed))
            return;
        ++primes;
        if (job.Skips(p))
            continue;
        if (job.Walks(p, live.size())) {
            job.walk->Walk(p, walkScratch, Touch{job.terms}, [&](std::uint32_t kIndex, std::uint32_t n, std::uint64_t order, const auto& check) {
                ClassTerms(job.terms, p, kIndex, n, order, check, [&](std::uint32_t m) { out.push_back({p, kIndex, m}); });
            });
            continue;
        }
        hits.clear();
        log.Solve(p, job.shape, ks, job.symbols, live, job.plan.maxBabySteps, hits);
        for (const Hit& hit : hits) {
            const std::uint64_t k = ks[hit.kIndex];
            if (job.terms.AliveRelaxed(hit.kIndex, hit.n) && !TermIsPrime(p, k, job.shape.base, hit.n, job.shape.side)
                && Divides(p, k, job.shape.base, hit.n, job.shape.side))
                out.push_back({p, hit.kIndex, hit.n});
        }
    }
}

}  // namespace

namespace {

template <class Field>
bool DividesIn(const Field& field, std::uint64_t k, std::uint64_t b, std::uint32_t n, int c)
{
    const std::uint64_t p = field.Modulus();
    const std::uint64_t kb = field.FromForm(field.Mul(field.ToForm(k % p), BasePowerIn(field, field.ToForm(b % p), b % p == 2, n)));
    return c > 0 ? kb == p - 1 : kb == 1;
}

}  // namespace

bool Divides(std::uint64_t p, std::uint64_t k, std::uint64_t b, std::uint32_t n, int c)
{
    if (p == 2 || b % p == 0)
        return TermResidue(k, b, n, c, p) == 0;
    if (p < (std::uint64_t{1} << 32))
        return DividesIn(Montgomery32(p), k, b, n, c);
    return DividesIn(Montgomery64(p), k, b, n, c);
}

std::uint32_t SievePlan::BabySteps(std::size_t subsequences) const
{
    const double passing = std::max(1.0, static_cast<double>(subsequences) * passShare);
    const double m = std::ceil(std::sqrt(passing * longestCount * tuning::GiantOverBabyCost));
    return static_cast<std::uint32_t>(std::clamp<double>(m, 1.0, std::min<double>(maxBabySteps, std::max<std::uint32_t>(longestCount, 1))));
}

double SievePlan::StepsPerPrime(std::size_t subsequences) const
{
    const double passing = std::max(1.0, static_cast<double>(subsequences) * passShare);
    const double m = BabySteps(subsequences);
    return m + passing * std::ceil(longestCount / m);
}

bool SievePlan::Walks(std::uint64_t walkSteps, bool inLanes, std::size_t liveK) const
{
    const double stepCost = inLanes ? tuning::LaneWalkStepCost : tuning::WalkStepCost;
    return classWalk && static_cast<double>(walkSteps) * stepCost <=
        StepsPerPrime(liveK) + static_cast<double>(liveK) * tuning::LogCostPerK;
}

double FilterShare(unsigned split)
{
    // Primes fall evenly on the units a mod Q (Dirichlet), d = gcd(Q, a - 1).
    double sum = 0;
    unsigned units = 0;
    for (unsigned a = 1; a <= split; ++a) {
        if (std::gcd(a, split) != 1)
            continue;
        ++units;
        sum += 1.0 / std::sqrt(static_cast<double>(std::gcd(split, a - 1)));
    }
    const double mean = units == 0 ? 1.0 : sum / units;
    return mean * mean;
}

std::uint64_t SievePlan::ChunkEnd(std::uint64_t lo, std::uint64_t pTo, std::uint64_t terms, std::size_t subsequences) const
{
    const double from = static_cast<double>(std::max<std::uint64_t>(lo, 3));
    // About ChunkSteps of work: primes near lo are 1/ln(lo) of the integers.
    double width = tuning::ChunkSteps / StepsPerPrime(subsequences) * std::log(from);
    // Expected hits: each term has a factor in [lo, hi) with chance about ln(ln hi / ln lo).
    if (terms > 0) {
        const double share = static_cast<double>(hitsPerChunk) / static_cast<double>(terms);
        const double hiByHits = std::exp(std::log(from) * std::exp(share));
        width = std::min(width, hiByHits - from);
    }
    width = std::max({width, static_cast<double>(tuning::MinChunkWidth), tuning::SievingPrimeWidth * std::sqrt(from)});
    const double end = from + width;
    return end >= static_cast<double>(pTo) ? pTo : std::max<std::uint64_t>(lo + 1, static_cast<std::uint64_t>(end));
}

SievePlan PlanSieve(const TermSet& terms, const SieveOptions& options)
{
    SievePlan plan;
    // The power-residue filter over the divisors of a smooth Q where the
    // exponentiations of χ(k) cost less than the steps they save: for few k,
    // and for many k where they run in vector lanes (below 2^32, and to 2^52
    // with IFMA). Otherwise the quadratic one, whose symbols are table look-ups.
    const bool fewK = terms.Ks().size() <= tuning::FewKBelow;
    plan.split = fewK || VectorMarksActive() ? tuning::PowerResidueSplit : 2;
    plan.wideSplit = fewK || WideLanesFor(std::max(options.pTo, std::uint64_t{1} << 32) - 1) ? tuning::PowerResidueSplit : 2;
    if (options.filterModulus != 0)
        plan.split = plan.wideSplit = options.filterModulus;
    plan.passShare = FilterShare(plan.split);
    plan.classWalk = options.classWalk && ClassWalk::Of(terms.Base(), terms.Side(), terms.Ks(), terms.NMin(), terms.NMax());
    plan.threads = std::max(1u, options.threads);
    plan.chunksAhead = tuning::ChunksAheadPerThread * plan.threads;
    plan.longestCount = WindowShape::Of(terms.Base(), terms.Side(), plan.split, terms.NMin(), terms.NMax()).LongestCount();
    const std::size_t memory = options.memoryBytes != 0 ? options.memoryBytes : tuning::DefaultMemoryBytes;
    // The threads' baby-step tables and the hits in flight share the memory
    // as MemoryBudget.h lays out.
    std::uint32_t steps = std::max<std::uint32_t>(plan.longestCount, 1);
    while (steps > 16 && WindowLog::TableBytes(steps) * plan.threads > SieveBabyTablesBytes(memory))
        steps /= 2;
    plan.maxBabySteps = steps;
    plan.symbolTableBytes = SieveSymbolTablesBytes(memory);
    plan.hitsPerChunk =
        std::max<std::size_t>(1024, SieveHitsBytes(memory) / tuning::BytesPerHit / (plan.chunksAhead + plan.threads));
    return plan;
}

SieveResult Sieve(TermSet& terms, const SieveOptions& options)
{
    const SievePlan plan = PlanSieve(terms, options);
    std::optional<ClassWalk> walk;
    if (plan.classWalk)
        walk = ClassWalk::Of(terms.Base(), terms.Side(), terms.Ks(), terms.NMin(), terms.NMax());
    // Where the walk takes every prime the symbols' tables would go unread.
    const std::uint64_t lastPrime = std::max<std::uint64_t>(std::min(options.pTo, MaxPrimeBound), 3) - 1;
    const bool walksAll = walk && plan.Walks(walk->LongestWalk(lastPrime), walk->InLanes(lastPrime), terms.Ks().size()) && lastPrime < (std::uint64_t{1} << 32);
    const Job job{terms, plan, WindowShape::Of(terms.Base(), terms.Side(), plan.split, terms.NMin(), terms.NMax(), plan.wideSplit),
        KSymbols(terms.Ks(), tuning::SymbolTableOdd, walksAll ? 0 : plan.symbolTableBytes), std::move(walk), options.baseDivisors};
    const std::uint64_t pTo = std::min(options.pTo, MaxPrimeBound);
    const std::uint64_t pFrom = std::max<std::uint64_t>(options.pFrom, 2);
    SieveResult result;
    result.doneBelow = pFrom;
    if (pFrom >= pTo) {
        result.doneBelow = std::max(pFrom, pTo);
        return result;
    }
    std::uint64_t termsLeft = terms.Count();
    std::vector<Factor> fresh;
    const auto record = [&](std::uint64_t p, std::uint32_t kIndex, std::uint32_t n) {
        if (!terms.Remove(kIndex, n))
            return;
        --termsLeft;
        (options.onProgress ? fresh : result.factors).push_back({p, terms.Ks()[kIndex], n});
    };
    const auto report = [&](std::uint64_t doneBelow) {
        result.doneBelow = doneBelow;
        if (!options.onProgress)
            return true;
        const bool go = options.onProgress({doneBelow, result.primesDone, termsLeft, fresh});
        fresh.clear();
        return go;
    };

    // Small primes in this thread, applied at once. A prime p strikes about
    // window/p terms of each k, so the k are taken in groups whose hits fit the
    // budget of a chunk, and the factors are reported when as many are held.
    const std::uint64_t sequentialTo = std::min(pTo, std::max(pFrom, tuning::SequentialBelow));
    if (pFrom < sequentialTo) {
        WindowLog log;
        std::vector<Hit> hits;
        ClassWalk::Scratch walkScratch;
        std::vector<std::uint32_t> live = LiveKs(terms);
        const std::uint64_t window = terms.NMax() - terms.NMin() + 1;
        primesieve::iterator it(pFrom, sequentialTo);
        for (std::uint64_t p = it.next_prime(); p < sequentialTo; p = it.next_prime()) {
            if (Interrupted(options)) {
                report(p);
                result.stopped = true;
                return result;
            }
            ++result.primesDone;
            if (job.Skips(p))
                continue;
            if (job.Walks(p, live.size())) {
                // The factors are handed on while the prime is still under
                // way (the bound p is then done), so that they never pile up.
                bool go = true;
                job.walk->Walk(p, walkScratch, Touch{terms}, [&](std::uint32_t kIndex, std::uint32_t n, std::uint64_t order, const auto& check) {
                    ClassTerms(terms, p, kIndex, n, order, check, [&](std::uint32_t m) { record(p, kIndex, m); });
                    if (fresh.size() >= plan.hitsPerChunk)
                        go = report(p) && go;
                });
                if (result.primesDone % 64 == 0)
                    live = LiveKs(terms);
                // A stop asked for inside the prime takes effect after it, with its last factors.
                if (!go)
                    report(p + 1);
                if (!go || (fresh.size() >= plan.hitsPerChunk && p + 1 < sequentialTo && !report(p + 1))) {
                    result.stopped = true;
                    return result;
                }
                continue;
            }
            const std::size_t group = static_cast<std::size_t>(std::max<std::uint64_t>(1, plan.hitsPerChunk * p / window));
            bool struck = false;
            for (std::size_t first = 0; first < live.size(); first += group) {
                hits.clear();
                const std::span<const std::uint32_t> some(live.data() + first, std::min(group, live.size() - first));
                log.Solve(p, job.shape, terms.Ks(), job.symbols, some, plan.maxBabySteps, hits);
                struck |= !hits.empty();
                for (const Hit& hit : hits) {
                    const std::uint64_t k = terms.Ks()[hit.kIndex];
                    if (terms.Alive(hit.kIndex, hit.n) && !TermIsPrime(p, k, terms.Base(), hit.n, terms.Side())
                        && Divides(p, k, terms.Base(), hit.n, terms.Side()))
                        record(p, hit.kIndex, hit.n);
                }
            }
            if (struck && result.primesDone % 64 == 0)
                live = LiveKs(terms);
            if (fresh.size() >= plan.hitsPerChunk && p + 1 < sequentialTo && !report(p + 1)) {
                result.stopped = true;
                return result;
            }
        }
        if (!report(sequentialTo)) {
            result.stopped = sequentialTo < pTo;
            return result;
        }
    }
    if (sequentialTo >= pTo)
        return result;

    // Chunks for the workers, merged here in order.
    struct Chunk {
        std::uint64_t hi = 0;
        std::uint64_t primes = 0;
        std::vector<PrimeHit> hits;
    };
    std::mutex mutex;
    std::condition_variable roomForWork;
    std::condition_variable chunkDone;
    std::map<std::size_t, Chunk> done;
    std::uint64_t nextLo = sequentialTo;
    std::size_t nextIndex = 0;
    std::size_t merged = 0;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> aliveEstimate{termsLeft};
    std::exception_ptr failure;

    const auto work = [&] {
        WindowLog log;
        std::vector<Hit> hits;
        for (;;) {
            std::size_t index;
            std::uint64_t lo;
            std::uint64_t hi;
            {
                std::unique_lock lock(mutex);
                roomForWork.wait(lock, [&] { return stop || nextLo >= pTo || nextIndex < merged + plan.chunksAhead; });
                if (stop || nextLo >= pTo)
                    return;
                index = nextIndex++;
                lo = nextLo;
                // The live subsequences only shrink, so the count at the start bounds the work.
                hi = plan.ChunkEnd(lo, pTo, aliveEstimate.load(), terms.Ks().size());
                nextLo = hi;
            }
            Chunk chunk;
            chunk.hi = hi;
            try {
                SolveChunk(job, lo, hi, log, hits, stop, chunk.hits, chunk.primes);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                chunkDone.notify_all();
                roomForWork.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            done.emplace(index, std::move(chunk));
            chunkDone.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < plan.threads; ++t)
        workers.emplace_back(work);

    for (;;) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex);
            const auto ready = [&] { return failure || done.count(merged) != 0; };
            // Without a flag Interrupted is false, and the wait lasts until the chunk.
            while (!chunkDone.wait_for(lock, tuning::InterruptPoll, ready) && !Interrupted(options)) {
            }
            if (failure)
                break;
            if (!ready()) {
                result.stopped = true;
                break;
            }
            chunk = std::move(done.at(merged));
            done.erase(merged);
        }
        for (const PrimeHit& hit : chunk.hits)
            record(hit.p, hit.kIndex, hit.n);
        result.primesDone += chunk.primes;
        aliveEstimate = termsLeft;
        {
            std::lock_guard lock(mutex);
            ++merged;
            roomForWork.notify_all();
        }
        const bool go = report(chunk.hi);
        if (chunk.hi >= pTo)
            break;
        if (!go || Interrupted(options)) {
            result.stopped = true;
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
        roomForWork.notify_all();
    }
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

}  // namespace velmar::sieve
