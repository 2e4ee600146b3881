// Prints the remaining count of every odd k in firstK..lastK at the given
// NMax, one line per k, without any window.
#include "engine/classes/CongruenceEngine.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

bool ParseInt(const char* text, std::int32_t& value)
{
    const std::string_view view(text);
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size();
}

}  // namespace

int main(int argc, char** argv)
{
    std::int32_t firstK = 0;
    std::int32_t lastK = 0;
    std::int32_t nMax = 0;
    if (argc != 4 || !ParseInt(argv[1], firstK) || !ParseInt(argv[2], lastK) || !ParseInt(argv[3], nMax)) {
        std::fprintf(stderr, "usage: velmar-engine-demo firstK lastK nmax\n");
        return 2;
    }
    if (nMax > 99999)
        nMax = 99999;

    velmar::CongruenceEngine engine;
    engine.NMax = nMax;
    // The odd k from firstK with its lowest bit set, as a run walks them.
    const std::int64_t start = static_cast<std::int64_t>(firstK) | 1;
    if (start <= lastK)
        engine.PlanRun(static_cast<std::int32_t>(start), lastK);
    for (std::int64_t k = start; k <= lastK; k += 2) {
        engine.CollectCongruences(static_cast<std::int32_t>(k));
        const std::int32_t remain = engine.CountRemaining(nMax);
        std::printf("K = %-6lld Remain %5d  of %6d\n", static_cast<long long>(k), remain, nMax);
    }
    return 0;
}
