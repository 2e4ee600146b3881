// Once per classifier: b is factored, and each prime whose order of b is at
// most the longest period keeps a table k mod p -> r (filled from -c·g^r) when
// small, the powers b^r otherwise. Algebraic classes come from exponents:
// k·b^r is a q-th power when k's part prime to b is one and q divides the
// exponent of each prime of b in k·b^r. A period L is marked only when its
// classes can take L residues in all (the sum of L/d): most k fail that count.
#include "engine/conjecture/KClasses.h"

#include "engine/arith/Modulus.h"
#include "engine/arith/WordPrime.h"
#include "engine/config/Tuning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace velmar {

namespace {

// Exponents q of the algebraic classes tried: k·b^r a q-th power needs
// k·b^r >= 2^q, and such a k (at most 2^64) times b^r with r < q is rare
// beyond these.
constexpr std::uint32_t ExponentPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61};



// x^q == value, without overflow.
bool PowerIs(std::uint64_t x, std::uint32_t q, std::uint64_t value)
{
    UInt128 power = 1;
    for (std::uint32_t i = 0; i < q; ++i) {
        power *= x;
        if (power > value)
            return false;
    }
    return power == value;
}

bool IsPower(std::uint64_t value, std::uint32_t q)
{
    if (value <= 1)
        return true;
    const auto guess = static_cast<std::uint64_t>(std::llround(std::pow(static_cast<long double>(value), 1.0L / q)));
    for (std::uint64_t x = guess > 0 ? guess - 1 : 0; x <= guess + 1; ++x) {
        if (x >= 2 && PowerIs(x, q, value))
            return true;
    }
    return false;
}

std::uint32_t Valuation(std::uint64_t& value, std::uint64_t prime)
{
    std::uint32_t count = 0;
    while (value != 0 && value % prime == 0) {
        value /= prime;
        ++count;
    }
    return count;
}

std::uint64_t SmallestPrimeFactor(std::uint64_t value)
{
    for (std::uint64_t p = 2; p * p <= value; p += p == 2 ? 1 : 2) {
        if (value % p == 0)
            return p;
    }
    return value;
}

// The least n >= first with n == residue (mod modulus).
std::uint64_t FirstInClass(std::uint32_t first, std::uint32_t residue, std::uint32_t modulus)
{
    const std::uint32_t shift = (residue + modulus - first % modulus) % modulus;
    return std::uint64_t{first} + shift;
}

// Whether some of the classes may cover every n: a set that covers modulo
// its period covers modulo the lcm of every order too, so classes that leave
// a residue of that lcm have no covering set. Where the lcm is too long to
// walk, they may.
bool MayCover(const std::vector<FormClass>& classes)
{
    constexpr std::uint64_t LongestWalk = std::uint64_t{1} << 16;
    double density = 0;
    std::uint64_t period = 1;
    for (const FormClass& c : classes) {
        density += 1.0 / c.Order;
        period = std::min(std::lcm(period, std::uint64_t{c.Order}), LongestWalk + 1);
    }
    if (density < 1 - 1e-9)
        return false;
    return period > LongestWalk || CoversEveryResidue(classes, period);
}

// Algebraic classes stand among the prime classes with prime 0.
std::vector<FormClass> AsClasses(const std::vector<AlgebraicClass>& algebraic)
{
    std::vector<FormClass> classes;
    for (const AlgebraicClass& a : algebraic)
        classes.push_back({0, a.Residue, a.Modulus});
    return classes;
}

std::string AlgebraicText(std::int32_t side, const std::vector<FormClass>& chosen)
{
    std::string text;
    for (const FormClass& c : chosen) {
        if (c.Prime != 0)
            continue;
        const std::uint32_t q = c.Order;
        const bool quartic = side > 0 && q == 4;
        const std::size_t all = static_cast<std::size_t>(std::count_if(
            chosen.begin(), chosen.end(), [&](const FormClass& o) { return o.Prime == 0 && o.Order == q; }));
        if (all == q && c.Residue != 0)
            continue;  // named once, for every n
        if (!text.empty())
            text += ", ";
        text += quartic ? std::string("4y^4+1") : "x^" + std::to_string(q) + (side < 0 ? "-1" : "+1");
        if (all != q)
            text += " for n=" + std::to_string(c.Residue) + " mod " + std::to_string(q);
    }
    return text;
}

}  // namespace

KClassifier::KClassifier(std::uint32_t base, std::int32_t side, const CoverSearch& cover, std::uint32_t firstN)
    : Base_(base), Side_(side), Cover(cover), FirstN(std::max<std::uint32_t>(firstN, 1))
{
    std::uint64_t rest = base;
    for (std::uint64_t p = 2; p * p <= rest; ++p) {
        if (rest % p == 0) {
            BasePrimes.push_back(static_cast<std::uint32_t>(p));
            BaseExponents.push_back(Valuation(rest, p));
        }
    }
    if (rest > 1) {
        BasePrimes.push_back(static_cast<std::uint32_t>(rest));
        BaseExponents.push_back(1);
    }
    Form form;
    form.Base = base;
    form.Side = side;
    form.PrimeBound = cover.PrimeBound;
    form.NFrom = 1;
    form.NTo = cover.LongestPeriod;
    const FormPrimes primes(form);
    std::vector<ScanPrime> segment;
    primes.Scan(segment, [&](const std::vector<ScanPrime>& scan) {
        for (const ScanPrime& sp : scan) {
            if (sp.Order > cover.LongestPeriod)
                continue;
            CoverPrime prime{sp.Prime, sp.Order, {}, {}};
            const std::uint64_t b = base % sp.Prime;
            if (sp.Prime <= tuning::LargestClassTablePrime) {
                // p | k·b^r + c exactly when k == -c·b^-r (mod p).
                prime.ClassOf.assign(sp.Prime, sp.Order);
                std::uint64_t k = side < 0 ? 1 : sp.Prime - 1;
                for (std::uint32_t r = 0; r < sp.Order; ++r, k = k * sp.Inverse % sp.Prime)
                    prime.ClassOf[k] = r;
            } else {
                std::uint64_t power = 1;
                for (std::uint32_t r = 0; r < sp.Order; ++r, power = power * b % sp.Prime)
                    prime.Powers.push_back(static_cast<std::uint32_t>(power));
            }
            CoverPrimes.push_back(std::move(prime));
        }
        return true;
    });
    PrimesOfPeriod.resize(std::size_t{cover.LongestPeriod} + 1);
    for (std::uint32_t period = 1; period <= cover.LongestPeriod; ++period) {
        for (std::uint32_t i = 0; i < CoverPrimes.size(); ++i) {
            if (period % CoverPrimes[i].Order == 0)
                PrimesOfPeriod[period].push_back(i);
        }
    }
}

KClassifier::~KClassifier() = default;

std::uint64_t KClassifier::TrivialPrime(std::uint64_t k) const
{
    const std::uint64_t m = std::uint64_t{Base_} - 1;
    if (m < 2)
        return 0;
    const std::uint64_t residue = (k % m + (Side_ > 0 ? 1 : m - 1)) % m;
    const std::uint64_t common = std::gcd(residue, m);
    return common == 1 ? 0 : SmallestPrimeFactor(common);
}

std::vector<AlgebraicClass> KClassifier::Algebraic(std::uint64_t k) const
{
    std::vector<AlgebraicClass> classes;
    std::uint64_t free = k;  // k without the primes of b
    std::vector<std::uint32_t> exponents;
    for (const std::uint32_t p : BasePrimes)
        exponents.push_back(Valuation(free, p));
    const long double logK = std::log(static_cast<long double>(k));
    const long double logB = std::log(static_cast<long double>(Base_));

    for (const std::uint32_t q : ExponentPrimes) {
        if (Side_ > 0 && q == 2)
            continue;  // x^2 + 1 has no algebraic factor
        if (!IsPower(free, q))
            continue;
        for (std::uint32_t r = 0; r < q; ++r) {
            bool power = true;
            for (std::size_t i = 0; i < BasePrimes.size() && power; ++i)
                power = (exponents[i] + std::uint64_t{r} * BaseExponents[i]) % q == 0;
            if (!power)
                continue;
            // x^q - 1 = (x - 1)(...) is a proper factorization from x = 3 on.
            const std::uint64_t n = FirstInClass(FirstN, r, q);
            if (Side_ < 0 && logK + static_cast<long double>(n) * logB < q * std::log(2.5L))
                continue;
            classes.push_back({r, q, false});
        }
    }
    if (Side_ > 0) {
        // k·b^n = 4·y^4: the exponent of 2 less 2, and every other, a multiple of 4.
        std::uint64_t oddFree = free;
        const bool twoInBase = !BasePrimes.empty() && BasePrimes.front() == 2;
        const std::uint32_t twos = twoInBase ? 0 : Valuation(oddFree, 2);
        if (IsPower(oddFree, 4) && (twoInBase || (twos >= 2 && (twos - 2) % 4 == 0))) {
            for (std::uint32_t r = 0; r < 4; ++r) {
                bool quartic = true;
                for (std::size_t i = 0; i < BasePrimes.size() && quartic; ++i) {
                    const std::int64_t e =
                        std::int64_t{exponents[i]} + std::int64_t{r} * BaseExponents[i] - (BasePrimes[i] == 2 ? 2 : 0);
                    quartic = ((e % 4) + 4) % 4 == 0;
                }
                // (2y^2 - 2y + 1) > 1 from y = 2 on, k·b^n = 64.
                const std::uint64_t n = FirstInClass(FirstN, r, 4);
                if (quartic && logK + static_cast<long double>(n) * logB > std::log(63.5L))
                    classes.push_back({r, 4, true});
            }
        }
    }
    return classes;
}

void KClassifier::ResiduesOf(std::uint64_t k, std::vector<std::uint32_t>& residues) const
{
    residues.resize(CoverPrimes.size());
    for (std::size_t i = 0; i < CoverPrimes.size(); ++i) {
        const CoverPrime& prime = CoverPrimes[i];
        const std::uint64_t p = prime.Prime;
        const std::uint64_t residue = k % p;
        std::uint32_t r = prime.Order;
        if (!prime.ClassOf.empty()) {
            r = prime.ClassOf[residue];
        } else {
            const std::uint64_t target = Side_ < 0 ? 1 : p - 1;
            for (std::uint32_t j = 0; j < prime.Order && r == prime.Order; ++j) {
                if (residue * prime.Powers[j] % p == target)
                    r = j;
            }
        }
        residues[i] = r;
    }
}

std::vector<FormClass> KClassifier::Numeric(std::uint64_t k) const
{
    std::vector<std::uint32_t> residues;
    ResiduesOf(k, residues);
    std::vector<FormClass> classes;
    for (std::size_t i = 0; i < CoverPrimes.size(); ++i) {
        if (residues[i] != CoverPrimes[i].Order)
            classes.push_back({CoverPrimes[i].Prime, residues[i], CoverPrimes[i].Order});
    }
    return classes;
}

std::string KClassifier::NumericCovering(std::uint64_t k) const
{
    // A covering set of period L' <= L covers modulo every multiple of L'
    // too, so there is one exactly when, for some L of the search, the
    // classes whose order divides L cover every residue mod L. Most k fail
    // already on the count of residues those classes can take.
    thread_local std::vector<std::uint32_t> residues;
    thread_local std::vector<bool> covered;
    ResiduesOf(k, residues);
    for (std::uint32_t period = 1; period < PrimesOfPeriod.size(); ++period) {
        std::uint64_t share = 0;
        for (const std::uint32_t i : PrimesOfPeriod[period]) {
            if (residues[i] != CoverPrimes[i].Order)
                share += period / CoverPrimes[i].Order;
        }
        if (share < period)
            continue;
        covered.assign(period, false);
        for (const std::uint32_t i : PrimesOfPeriod[period]) {
            const std::uint32_t order = CoverPrimes[i].Order;
            if (residues[i] == order)
                continue;
            for (std::uint32_t n = residues[i]; n < period; n += order)
                covered[n] = true;
        }
        if (std::find(covered.begin(), covered.end(), false) == covered.end())
            return CoveringSet(Numeric(k), Cover.LongestPeriod);
    }
    return {};
}

KClass KClassifier::Classify(std::uint64_t k) const
{
    if (k % Base_ == 0) {
        // k + c: the first term of k/b, at n = 1.
        const bool firstPrime =
            Side_ < 0 ? IsPrime64(k - 1) : k != std::numeric_limits<std::uint64_t>::max() && IsPrime64(k + 1);
        if (!firstPrime)
            return {KStatus::Mob, std::to_string(k / Base_)};
    }
    if (const std::uint64_t p = TrivialPrime(k); p != 0)
        return {KStatus::Trivial, std::to_string(p)};

    const std::vector<AlgebraicClass> algebraic = Algebraic(k);
    const std::vector<FormClass> algebraicClasses = AsClasses(algebraic);
    if (!algebraic.empty()) {
        const std::vector<FormClass> set = CoveringClasses(algebraicClasses, Cover.LongestPeriod);
        if (!set.empty())
            return {KStatus::Algebraic, AlgebraicText(Side_, set)};
    }
    std::vector<FormClass> classes = Numeric(k);
    classes.insert(classes.end(), algebraicClasses.begin(), algebraicClasses.end());
    if (!MayCover(classes))
        return {};
    const std::vector<FormClass> set = CoveringClasses(classes, Cover.LongestPeriod);
    if (set.empty())
        return {};
    // A small term may be one of the set's primes itself: then it is a prime.
    const long double limit = std::log(1.8e19L);
    const long double logB = std::log(static_cast<long double>(Base_));
    for (std::uint64_t n = FirstN; std::log(static_cast<long double>(k)) + static_cast<long double>(n) * logB < limit;
         ++n) {
        UInt128 term = k;
        for (std::uint64_t i = 0; i < n; ++i)
            term *= Base_;
        term = Side_ < 0 ? term - 1 : term + 1;
        if (IsPrime64(static_cast<std::uint64_t>(term)))
            return {};
    }
    std::string text = AlgebraicText(Side_, set);
    std::string primes;
    for (const FormClass& c : set) {
        if (c.Prime == 0)
            continue;
        primes += primes.empty() ? "{" : ",";
        primes += std::to_string(c.Prime);
    }
    if (!primes.empty())
        text += (text.empty() ? "" : ", ") + primes + "}/" + std::to_string(CoveringPeriod(set));
    return {KStatus::Covered, text};
}

ConjecturedK FindConjecturedK(const KClassifier& classifier, std::uint64_t first, std::uint64_t last, unsigned threads,
                              const std::atomic<bool>* stop)
{
    first = std::max<std::uint64_t>(first, 2);
    threads = std::max(threads, 1u);
    while (first <= last && !(stop != nullptr && stop->load())) {
        // One round: a block per thread, the least hit of the round wins.
        std::vector<ConjecturedK> found(threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::uint64_t start = first + t * tuning::ConjectureSearchBlockK;
                if (start < first || start > last)
                    return;
                const std::uint64_t end = std::min(last, start + (tuning::ConjectureSearchBlockK - 1));
                for (std::uint64_t k = start; k <= end; ++k) {
                    if (classifier.TrivialPrime(k) != 0)
                        continue;
                    std::string set = classifier.NumericCovering(k);
                    if (!set.empty()) {
                        found[t] = {k, std::move(set)};
                        return;
                    }
                    if (k == end)
                        return;
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        for (const ConjecturedK& hit : found) {
            if (hit.K != 0)
                return hit;
        }
        const std::uint64_t span = std::uint64_t{threads} * tuning::ConjectureSearchBlockK;
        if (last - first < span)
            break;
        first += span;
    }
    return {};
}

}  // namespace velmar
