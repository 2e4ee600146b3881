// A sieve prime removes a term for far less than a test costs, so the window
// is sieved first and only the survivors are tested. Each k's survivors are
// handed out by index from an atomic counter, so any number of workers can
// share one k; the least index found prime is kept by compare-and-swap, and no
// index past it is started. A k's first prime is its first outcome that is not
// composite, and the k is done when every outcome before it is known.
#include "engine/conjecture/FirstPrime.h"

#include "engine/sieve/DeepSieve.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

namespace velmar {

namespace {

enum Outcome : std::uint8_t { Untested, Composite, Prime, ProbablePrime };

// The terms of one k: each index is handed to one worker, which alone
// writes its outcome; First is the least index found prime so far.
struct KTerms {
    std::vector<std::uint32_t> Survivors;
    std::vector<Outcome> Outcomes;
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> First{std::numeric_limits<std::size_t>::max()};

    bool HasWork() const { return Next.load() < std::min(Survivors.size(), First.load()); }
};

}  // namespace

std::vector<FirstPrime> FindFirstPrimes(const FirstPrimeJob& job, const std::atomic<bool>& stop)
{
    std::vector<FirstPrime> results(job.Ks.size());
    if (job.Ks.empty() || job.NFrom > job.NTo)
        return results;
    sieve::TermSet terms(job.Base, job.Side, job.Ks, std::max<std::uint32_t>(job.NFrom, 1), job.NTo);
    if (job.SieveTo > 2) {
        sieve::SieveOptions options;
        options.pTo = std::min(job.SieveTo, sieve::MaxPrimeBound);
        options.threads = std::max(job.Threads, 1u);
        options.onProgress = [&stop](const sieve::SieveProgress&) { return !stop.load(); };
        sieve::Sieve(terms, options);
        if (stop.load())
            return results;
    }
    std::vector<std::unique_ptr<KTerms>> ks;
    for (std::size_t i = 0; i < job.Ks.size(); ++i) {
        ks.push_back(std::make_unique<KTerms>());
        ks.back()->Survivors = terms.Survivors(i);
        ks.back()->Outcomes.assign(ks.back()->Survivors.size(), Untested);
    }

    const auto testTerms = [&](std::size_t i) {
        KTerms& k = *ks[i];
        PrpControl control;
        control.Stop = &stop;
        while (!stop.load()) {
            const std::size_t at = k.Next++;
            if (at >= k.Survivors.size() || at > k.First.load())
                return;
            PrimalityTest test(job.Ks[i], job.Base, k.Survivors[at], job.Side);
            if (!test.Run(control))
                return;
            const PrpVerdict verdict = test.Result().Verdict;
            k.Outcomes[at] = verdict == PrpVerdict::Composite ? Composite
                             : verdict == PrpVerdict::Prime   ? Prime
                                                              : ProbablePrime;
            if (verdict == PrpVerdict::Composite)
                continue;
            std::size_t first = k.First.load();
            while (at < first && !k.First.compare_exchange_weak(first, at)) {
            }
        }
    };
    std::atomic<std::size_t> nextK{0};
    const auto work = [&] {
        while (!stop.load()) {
            std::size_t i = nextK++;
            if (i >= ks.size()) {
                // No k of its own left: help the first one still testing.
                const auto busy = std::find_if(ks.begin(), ks.end(), [](const auto& k) { return k->HasWork(); });
                if (busy == ks.end())
                    return;
                i = static_cast<std::size_t>(busy - ks.begin());
            }
            testTerms(i);
        }
    };
    const unsigned workers = std::max(job.Threads, 1u);
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t i = 0; i < ks.size(); ++i) {
        const KTerms& k = *ks[i];
        FirstPrime& result = results[i];
        result.Tested = static_cast<std::uint64_t>(
            std::count_if(k.Outcomes.begin(), k.Outcomes.end(), [](Outcome o) { return o != Untested; }));
        result.Done = true;
        for (std::size_t at = 0; at < k.Outcomes.size(); ++at) {
            if (k.Outcomes[at] == Untested) {
                result.Done = false;
                break;
            }
            if (k.Outcomes[at] != Composite) {
                result.N = k.Survivors[at];
                result.Verdict = k.Outcomes[at] == Prime ? PrpVerdict::Prime : PrpVerdict::ProbablePrime;
                break;
            }
        }
    }
    return results;
}

}  // namespace velmar
