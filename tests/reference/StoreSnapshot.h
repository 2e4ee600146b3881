#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace velmar::reference {

// One slot of a congruence store: (residue, order, prime, merged).
struct Slot {
    std::int32_t Residue = 0;
    std::int32_t Order = 0;
    std::int32_t Prime = 0;
    std::string Merged;

    friend bool operator==(const Slot&, const Slot&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Slot& s)
    {
        return out << "(" << s.Residue << ", " << s.Order << ", " << s.Prime << ", \"" << s.Merged << "\")";
    }
};

// Slots first..last of any store with the CongResidue/CongOrder/CongPrime/CongMerged columns.
template <typename Store>
std::vector<Slot> Slots(const Store& store, std::int32_t first, std::int32_t last)
{
    std::vector<Slot> slots;
    for (std::int32_t c = first; c <= last; ++c) {
        const auto i = static_cast<std::size_t>(c);
        slots.push_back({store.CongResidue[i], store.CongOrder[i], store.CongPrime[i], store.CongMerged[i]});
    }
    return slots;
}

template <typename Store>
std::vector<Slot> ValidSlots(const Store& store)
{
    return Slots(store, 1, store.CongCount);
}

}  // namespace velmar::reference
