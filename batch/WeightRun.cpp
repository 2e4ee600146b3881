#include "batch/WeightRun.h"

#include "reports/CountedRun.h"
#include "reports/ChunkWindow.h"
#include "engine/classes/CoveringSet.h"
#include "platform/TextFile.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>

namespace velmar {

void AppendDecimal(std::string& text, std::uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

KWalk WalkOf(const WeightOptions& options)
{
    return KWalk::Over(options.Shape.Base, options.FromK, options.ToK, options.StepK);
}

std::string WeightHeader(WeightFormat format, bool nash, bool covering, bool expected)
{
    if (format == WeightFormat::Json)
        return {};
    const char* separator = format == WeightFormat::Csv ? "," : "\t";
    std::string header;
    for (const char* name :
         {"k", "remaining", "window", "percent", "gallot", "nash", "nash_modified", "covering", "expected"}) {
        const std::string_view column = name;
        if ((!nash && column.starts_with("nash")) || (!covering && column == "covering") ||
            (!expected && column == "expected"))
            continue;
        if (!header.empty())
            header += separator;
        header += column;
    }
    return header + "\n";
}

std::string WeightRow(WeightFormat format, std::uint64_t k, std::uint32_t remaining, const Form& shape,
                      const NashCounts* nash, const std::string* covering, const double* expected)
{
    const auto window = static_cast<std::uint32_t>(shape.Window());
    // e^gamma * ln P: the share of the window a random k keeps, times this,
    // compares k with the average k of the form.
    const double scale = std::exp(std::numbers::egamma) * std::log(static_cast<double>(shape.PrimeBound));
    char gallot[64];
    const auto gallotEnd =
        std::to_chars(gallot, gallot + sizeof gallot, scale * remaining / window, std::chars_format::fixed, 4).ptr;
    const std::string percent = TenthsNumber(ShareTenths(remaining, window));

    std::string row;
    row.reserve(80);
    const bool json = format == WeightFormat::Json;
    const char* separator = format == WeightFormat::Csv ? "," : "\t";
    const auto field = [&](const char* name, bool first) {
        if (json) {
            row += first ? "{\"" : ",\"";
            row += name;
            row += "\":";
        } else if (!first) {
            row += separator;
        }
    };
    field("k", true);
    AppendDecimal(row, k);
    field("remaining", false);
    AppendDecimal(row, remaining);
    field("window", false);
    AppendDecimal(row, window);
    field("percent", false);
    row += percent;
    field("gallot", false);
    row.append(gallot, gallotEnd);
    if (nash != nullptr) {
        field("nash", false);
        AppendDecimal(row, nash->Standard);
        field("nash_modified", false);
        AppendDecimal(row, nash->Modified);
    }
    if (covering != nullptr) {
        field("covering", false);
        // A set holds commas: quoted in csv and json, as it stands in tsv.
        const bool quoted = json || (format == WeightFormat::Csv && !covering->empty());
        if (quoted)
            row += '"';
        row += *covering;
        if (quoted)
            row += '"';
    }
    if (expected != nullptr) {
        field("expected", false);
        char digits[64];
        row.append(digits, std::to_chars(digits, digits + sizeof digits, *expected, std::chars_format::fixed, 4).ptr);
    }
    row += json ? "}\n" : "\n";
    return row;
}

double ExpectedPrimes(double share, double sieveBound, std::uint32_t base, const ExpectedWindow& window)
{
    const double span = std::log(static_cast<double>(window.Last) / static_cast<double>(window.First));
    return share * std::exp(std::numbers::egamma) * std::log(sieveBound) * span / std::log(static_cast<double>(base));
}

double ExpectedPrimesOfNash(std::uint32_t nash, std::uint32_t base, const ExpectedWindow& window)
{
    constexpr double NashExponents = 10000;
    constexpr double NashSieveBound = 2.0 * NashLongestCycle;
    return ExpectedPrimes(nash / NashExponents, NashSieveBound, base, window);
}

namespace {

// What the optional columns need, shared read-only by the workers.
struct Extras {
    std::unique_ptr<const NashWeight> Nash;      // the primitive parts of b^x - 1
    std::shared_ptr<const FormPrimes> Covering;  // the scan's primes, for the classes of a k
};

// The row of one k, with the optional columns asked for.
std::string RowOf(const WeightRunSettings& settings, const Extras& extras, std::uint64_t k, std::uint32_t remaining)
{
    NashCounts counts;
    if (extras.Nash)
        counts = extras.Nash->Weights(k, settings.Shape.Side);
    std::string covering;
    if (extras.Covering && remaining == 0) {
        // Only a covering set whose period the window holds whole.
        const std::uint64_t longest = std::min<std::uint64_t>(settings.Shape.Window(), LongestCoveringPeriod);
        covering = CoveringSet(FormClasses(*extras.Covering, k, static_cast<std::uint32_t>(longest)), longest);
    }
    double expected = 0;
    if (settings.Expected) {
        const Form& shape = settings.Shape;
        expected = extras.Nash ? ExpectedPrimesOfNash(counts.Standard, shape.Base, *settings.Expected)
                               : ExpectedPrimes(static_cast<double>(remaining) / static_cast<double>(shape.Window()),
                                                static_cast<double>(shape.PrimeBound), shape.Base, *settings.Expected);
    }
    return WeightRow(settings.Format, k, remaining, settings.Shape, extras.Nash ? &counts : nullptr,
                     extras.Covering ? &covering : nullptr, settings.Expected ? &expected : nullptr);
}

}  // namespace

RunOutcome RunWeight(const WeightRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                     const ProgressCallback& progress)
{
    if (settings.Header)
        out.Write(settings.Description +
                  WeightHeader(settings.Format, settings.Nash, settings.Covering, settings.Expected.has_value()));
    const KWalk& walk = settings.Walk;
    if (walk.Count == 0)
        return RunOutcome::Completed;

    FormRunSettings run;
    run.Shape = settings.Shape;
    run.Walk = walk;
    run.Threads = settings.Threads;
    run.ChunkK = settings.ChunkK;
    run.MemoryBytes = settings.MemoryBytes;
    run.Primes = std::make_shared<const FormPrimes>(settings.Shape);
    Extras extras;
    if (settings.Nash)
        extras.Nash = std::make_unique<const NashWeight>(settings.Shape.Base);
    if (settings.Covering)
        extras.Covering = run.Primes;
    return RunCounts(run, out, stop, progress, [&](std::string& text, std::uint64_t k, std::uint32_t remaining) {
        text += RowOf(settings, extras, k, remaining);
    });
}

}  // namespace velmar
