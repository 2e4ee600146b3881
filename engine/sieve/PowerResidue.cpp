// Each distinct odd part u of the job's k gets one table of (x | u), x < u,
// shared by every k with that part, while the tables fit the budget: (k | p)
// is then a read at p mod u and two sign tests, where the binary algorithm
// loops over shifts and subtractions for each prime and k.
#include "engine/sieve/PowerResidue.h"

#include <map>

namespace velmar::sieve {

KSymbols::KSymbols(const std::vector<std::uint64_t>& ks, std::uint64_t maxOdd, std::size_t byteBudget)
{
    std::map<std::uint64_t, std::size_t> offsets;
    entries.reserve(ks.size());
    for (const std::uint64_t k : ks) {
        const int twos = std::countr_zero(k);
        Entry entry{k >> twos, NoTable, (twos & 1) != 0};
        const auto known = offsets.find(entry.odd);
        if (known != offsets.end()) {
            entry.offset = known->second;
        } else if (entry.odd <= maxOdd && table.size() + entry.odd <= byteBudget) {
            entry.offset = table.size();
            offsets.emplace(entry.odd, entry.offset);
            for (std::uint64_t x = 0; x < entry.odd; ++x)
                table.push_back(static_cast<std::int8_t>(Jacobi(x, entry.odd)));
        }
        entries.push_back(entry);
    }
}

}  // namespace velmar::sieve
