// A k's classes come from one baby-step giant-step search per short-order
// prime. The candidate periods are the lcms the distinct orders make (up to the
// longest period, 4096 at most), tried from the smallest: the classes whose
// orders divide L must take L residues in all (the sum of L/d) before their
// cover is marked residue by residue. The first period covered gives the set;
// primes are then dropped, longest orders first, while the rest still cover.
#include "engine/classes/CoveringSet.h"

#include "engine/dlog/BabyTable.h"
#include "engine/dlog/BlockLogs.h"

#include <algorithm>
#include <numeric>

namespace velmar {

namespace {

// Candidate periods a covering set is looked for at, at most: it bounds the
// search, and so which sets are found.
constexpr std::size_t LargestPeriodCount = 4096;

}  // namespace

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

// The sets are held as classes or as pointers to them.
const FormClass& ClassOf(const FormClass& c)
{
    return c;
}
const FormClass& ClassOf(const FormClass* c)
{
    return *c;
}

template <class Set>
bool Covers(const Set& set, std::uint64_t period)
{
    std::vector<bool> covered(period);
    for (const auto& entry : set) {
        const FormClass& c = ClassOf(entry);
        for (std::uint64_t n = c.Residue % c.Order; n < period; n += c.Order)
            covered[n] = true;
    }
    return std::find(covered.begin(), covered.end(), false) == covered.end();
}

template <class Set>
std::uint64_t PeriodOf(const Set& set)
{
    std::uint64_t period = 1;
    for (const auto& entry : set)
        period = std::lcm(period, std::uint64_t{ClassOf(entry).Order});
    return period;
}

}  // namespace

bool CoversEveryResidue(const std::vector<FormClass>& classes, std::uint64_t period)
{
    return Covers(classes, period);
}

std::vector<FormClass> CoveringClasses(const std::vector<FormClass>& classes, std::uint64_t longestPeriod)
{
    // The periods the orders can make, smallest first: the first whose
    // classes cover every residue gives a covering set.
    std::vector<std::uint64_t> periods{1};
    // The periods found so far, marked where they are short enough for it.
    constexpr std::uint64_t LongestMarked = std::uint64_t{1} << 20;
    std::vector<bool> found(std::min(longestPeriod, LongestMarked) + 1);
    found[1] = true;
    const auto isNew = [&](std::uint64_t period) {
        if (period < found.size())
            return !found[period];
        return std::find(periods.begin(), periods.end(), period) == periods.end();
    };
    // Each order once: a repeated one makes no period that its first did not.
    std::vector<std::uint32_t> orders;
    for (const FormClass& c : classes) {
        if (std::find(orders.begin(), orders.end(), c.Order) == orders.end())
            orders.push_back(c.Order);
    }
    for (const std::uint32_t order : orders) {
        const std::size_t known = periods.size();
        for (std::size_t i = 0; i < known && periods.size() < LargestPeriodCount; ++i) {
            const std::uint64_t period = std::lcm(periods[i], std::uint64_t{order});
            if (period <= longestPeriod && isNew(period)) {
                periods.push_back(period);
                if (period < found.size())
                    found[period] = true;
            }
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
        std::vector<FormClass> chosen;
        for (const FormClass* c : set)
            chosen.push_back(*c);
        return chosen;
    }
    return {};
}

std::uint64_t CoveringPeriod(const std::vector<FormClass>& set)
{
    return PeriodOf(set);
}

std::string CoveringSetText(const std::vector<FormClass>& set)
{
    std::string text = "{";
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i > 0)
            text += ",";
        text += std::to_string(set[i].Prime);
    }
    return text + "}/" + std::to_string(CoveringPeriod(set));
}

std::string CoveringSet(const std::vector<FormClass>& classes, std::uint64_t longestPeriod)
{
    const std::vector<FormClass> set = CoveringClasses(classes, longestPeriod);
    return set.empty() ? std::string() : CoveringSetText(set);
}

}  // namespace velmar
