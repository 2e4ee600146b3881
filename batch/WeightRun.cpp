#include "batch/WeightRun.h"

#include "batch/BatchTextRun.h"
#include "reports/ChunkWindow.h"
#include "engine/classes/CoveringSet.h"
#include "engine/tables/LogTables.h"
#include "platform/TextFile.h"
#include "reports/OddKRange.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace velmar {

namespace {

// Chunks in flight per worker (taken and not yet written).
constexpr std::int64_t WindowChunksPerWorker = 4;

// The least memory an engine is given, however many workers share the budget,
// and the most: beyond it a longer block gains little.
constexpr std::int64_t SmallestEngineBytes = std::int64_t{4} << 20;
constexpr std::int64_t LargestEngineBytes = std::int64_t{128} << 20;

}  // namespace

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

int WeightWorkerCount(int threads, std::int64_t sharedBytes, std::int64_t workerBytes, std::int64_t budgetBytes)
{
    const std::int64_t fit = (budgetBytes - sharedBytes) / std::max<std::int64_t>(workerBytes, 1);
    return static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(threads, 1)));
}

std::uint64_t ChooseWeightChunkK(std::uint64_t count, int workers, std::size_t blockK)
{
    const auto chunks = static_cast<std::uint64_t>(std::max(workers, 1));
    const std::uint64_t share = count / chunks + (count % chunks != 0 ? 1 : 0);
    const std::uint64_t chunk = std::clamp<std::uint64_t>(share, 1, std::max<std::size_t>(blockK, 1));
    // At most 2^62 chunks, so that chunk numbers fit a signed 64-bit count.
    return std::max(chunk, (count >> 62) + 1);
}

namespace {

// k·2^n ± 1 over the primes below N and the window 1..N, N at most 99999,
// for odd k of 32 bits: the summary's own pipeline, with its residue tables
// shared by the workers, counts these.
bool IsTwoUpToN(const Form& shape, const KWalk& walk)
{
    constexpr std::uint64_t LargestK = 2147483647;
    return shape.Base == 2 && (shape.Side == -1 || shape.Side == 1) && shape.NFrom == 1 &&
           shape.NTo == shape.PrimeBound && shape.PrimeBound <= static_cast<std::uint64_t>(NMaxCeiling) &&
           walk.Step == 2 && walk.First % 2 == 1 && walk.First <= LargestK &&
           (LargestK - walk.First) / 2 >= walk.Count - 1;
}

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

RunOutcome RunTwoUpToNWeight(const WeightRunSettings& settings, const Extras& extras, TextFile& out,
                         const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    TextRunSettings blocks;
    blocks.Range = OddKRange::Of(static_cast<std::int32_t>(settings.Walk.First),
                               static_cast<std::int32_t>(settings.Walk.KAt(settings.Walk.Count - 1)));
    blocks.NMax = static_cast<std::int32_t>(settings.Shape.NTo);
    blocks.Threads = settings.Threads;
    blocks.MemoryBytes = settings.MemoryBytes;
    blocks.Side = settings.Shape.Side;
    blocks.Row = [&settings, &extras](std::int32_t k, std::int32_t remain) {
        return RowOf(settings, extras, static_cast<std::uint64_t>(k), static_cast<std::uint32_t>(remain));
    };
    return RunTextFile(blocks, out, stop, progress);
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

    // The summary's run counts k·2^n ± 1 over 1..N with the primes below N
    // by whichever of its ways is faster for the range; it needs no primes
    // here, unless for covering sets.
    const bool twoUpToN = IsTwoUpToN(settings.Shape, walk);
    std::shared_ptr<const FormPrimes> primes;
    if (!twoUpToN || settings.Covering)
        primes = std::make_shared<const FormPrimes>(settings.Shape);
    Extras extras;
    if (settings.Nash)
        extras.Nash = std::make_unique<const NashWeight>(settings.Shape.Base);
    if (settings.Covering)
        extras.Covering = primes;
    if (twoUpToN)
        return RunTwoUpToNWeight(settings, extras, out, stop, progress);

    const auto compute = [&](FormEngine& engine, ChunkWindow& chunks, const WalkPart& part) {
        return CountedLines(engine, chunks, walk, part,
                            [&](std::string& text, std::uint64_t k, std::uint32_t remaining) {
                                text += RowOf(settings, extras, k, remaining);
                            });
    };
    FormRunSettings run;
    run.Shape = settings.Shape;
    run.Walk = walk;
    run.Threads = settings.Threads;
    run.ChunkK = settings.ChunkK;
    run.Primes = primes;
    run.MemoryBytes = settings.MemoryBytes;
    return RunFormChunks(run, out, stop, progress, compute);
}

LinesChunk CountedLines(FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                        const std::function<void(std::string& text, std::uint64_t k, std::uint32_t remaining)>& row)
{
    LinesChunk chunk;
    std::vector<std::uint32_t> remaining(engine.BlockK());
    chunk.Complete = ScanBlocks(engine, chunks, walk, part, [&](std::uint64_t first, std::size_t count) {
        if (!engine.Remaining(first, walk.EngineStep(), count, remaining.data()))
            return false;
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint64_t k = first + j * walk.EngineStep();
            if (!walk.Leaves(k))
                row(chunk.Text, k, remaining[j]);
        }
        return true;
    });
    return chunk;
}

bool ScanBlocks(const FormEngine& engine, ChunkWindow& chunks, const KWalk& walk, const WalkPart& part,
                const std::function<bool(std::uint64_t first, std::size_t count)>& scan)
{
    // A block at a time, so that a stop is seen between blocks.
    for (std::uint64_t done = 0; done < part.Count;) {
        if (chunks.Halted())
            return false;
        const std::uint64_t blockK = engine.BlockK();
        std::uint64_t count = std::min<std::uint64_t>(part.Count - done, blockK);
        const std::uint64_t first = walk.KAt(part.From + done);
        std::uint64_t span = count;
        if (walk.Skip != 0 && walk.Step != 1) {
            // Far apart: one k at a time.
            count = 1;
            span = 1;
        } else if (walk.Skip != 0) {
            // The k in between that the walk leaves out are counted too, as
            // the engine takes k at equal steps: as many of the walk's k as
            // the block holds with them.
            count = std::min(count, std::max<std::uint64_t>(blockK - blockK / walk.Skip - 1, 1));
            span = walk.KAt(part.From + done + count - 1) - first + 1;
        }
        if (!scan(first, static_cast<std::size_t>(span)))
            return false;
        done += count;
        chunks.AddDone(static_cast<std::int64_t>(count));
    }
    return true;
}

namespace {

// What tables for every prime of the scan take, with the engines' share; -1
// when some prime would get none.
std::int64_t AllTableBytes(const FormRunSettings& settings, const FormPrimes& primes, const FormRunPlan& plan)
{
    if (primes.CachedBound() < settings.Shape.PrimeBound)
        return -1;
    const std::size_t perPrime = static_cast<std::size_t>(plan.Workers) * LogTables::EngineBytesPerPrime();
    std::size_t bytes = 0;
    const auto worth = [&plan](const ScanPrime& p) { return TableWorth(plan, p); };
    for (const ScanPrime& sp : primes.Cached()) {
        if (!LogTables::Tabulates(sp, settings.Walk.EngineStep(), worth))
            return -1;
        bytes += LogTables::TableBytes(sp) + perPrime;
    }
    return static_cast<std::int64_t>(bytes);
}

}  // namespace

FormRunPlan PlanFormRun(const FormRunSettings& settings, const FormPrimes& primes)
{
    FormRunPlan plan;
    const KWalk& walk = settings.Walk;
    // The engines' blocks take at most half the budget, and the tables that
    // spare them their discrete logs the rest: the tables serve every worker
    // at once. Where the tables cannot hold every prime, the primes left
    // over share their baby steps over an engine's block, so a longer block
    // is worth as much as more tables (measured at N = 99999, one thread).
    const std::int64_t budget = WorkersBudgetBytes(settings.MemoryBytes);
    const auto sharedBytes =
        static_cast<std::int64_t>(primes.Cached().capacity() * sizeof(ScanPrime)) + settings.ReservedBytes;
    const auto growth = static_cast<std::int64_t>(FormEngine::GrowthBytes(primes));
    const std::int64_t share = (budget - sharedBytes) / 2 / std::max(settings.Threads, 1) - growth;
    plan.EngineBytes =
        static_cast<std::size_t>(std::clamp<std::int64_t>(share, SmallestEngineBytes, LargestEngineBytes));
    const FormEngine::Layout layout = FormEngine::LayoutFor(primes, plan.EngineBytes);
    const std::size_t blockK = layout.BlockK;
    const std::int64_t workerBytes = static_cast<std::int64_t>(layout.Bytes) + growth;
    const int workerLimit = WeightWorkerCount(settings.Threads, sharedBytes, workerBytes, budget);
    plan.ChunkK = settings.ChunkK > 0 ? settings.ChunkK : ChooseWeightChunkK(walk.Count, workerLimit, blockK);
    plan.ChunkCount = static_cast<std::int64_t>(walk.Count / plan.ChunkK + (walk.Count % plan.ChunkK != 0 ? 1 : 0));
    plan.Workers = std::min<std::int64_t>(workerLimit, plan.ChunkCount);
    plan.TableBytes = std::max<std::int64_t>(budget - sharedBytes - plan.Workers * workerBytes, 0);
    plan.BlockK = blockK;
    plan.WindowLength = settings.Shape.Window();
    plan.RunK = walk.Count;
    // Where tables can hold every prime of the scan they come first: the
    // engines then need little besides a bitset of the window, and take what
    // the tables leave.
    const std::int64_t all = AllTableBytes(settings, primes, plan);
    const std::int64_t spare = budget - sharedBytes - all - plan.Workers * growth;
    if (all >= 0 && all > plan.TableBytes && spare >= plan.Workers * SmallestEngineBytes) {
        plan.EngineBytes = static_cast<std::size_t>(std::clamp<std::int64_t>(
            spare / std::max<std::int64_t>(plan.Workers, 1), SmallestEngineBytes, LargestEngineBytes));
        plan.TableBytes = budget - sharedBytes - plan.Workers * (static_cast<std::int64_t>(plan.EngineBytes) + growth);
    }
    // Tables for some primes only leave the others' marks to the block
    // kernels: there a table must also beat its look-ups.
    plan.Partial = all < 0 || all > plan.TableBytes;
    return plan;
}

bool TableWorth(const FormRunPlan& plan, const ScanPrime& sp)
{
    const double order = sp.Order;
    const double block = static_cast<double>(std::max<std::size_t>(plan.BlockK, 1));
    const double walk = std::min(order, static_cast<double>(plan.WindowLength));
    const double giant = 2.0 * std::sqrt(order * block);
    // A look-up costs about two steps (its cells come from far away); twice
    // the fill, as a table also takes memory the engines could use.
    const double saved = std::min(walk, giant) / block - (plan.Partial ? 2.0 : 0.0);
    return static_cast<double>(plan.RunK) * saved > 2.0 * order;
}

RunOutcome RunFormChunks(const FormRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                         const ProgressCallback& progress, const FormChunkWork& work)
{
    const KWalk& walk = settings.Walk;
    if (walk.Count == 0)
        return RunOutcome::Completed;
    const std::shared_ptr<const FormPrimes> primes =
        settings.Primes ? settings.Primes : std::make_shared<const FormPrimes>(settings.Shape);
    const FormRunPlan plan = PlanFormRun(settings, *primes);
    const std::uint64_t chunkK = plan.ChunkK;
    const std::int64_t chunkCount = plan.ChunkCount;
    const std::int64_t workers = plan.Workers;
    std::shared_ptr<const LogTables> tables;
    if (plan.TableBytes > 0) {
        tables = std::make_shared<const LogTables>(primes, walk.EngineStep(), static_cast<std::size_t>(plan.TableBytes),
                                                   static_cast<unsigned>(workers),
                                                   static_cast<std::size_t>(workers) * LogTables::EngineBytesPerPrime(),
                                                   [&plan](const ScanPrime& sp) { return TableWorth(plan, sp); });
        if (tables->Entries().empty())
            tables.reset();
    }
    std::vector<std::unique_ptr<FormEngine>> engines;
    while (static_cast<std::int64_t>(engines.size()) < workers) {
        engines.push_back(tables ? std::make_unique<FormEngine>(tables, plan.EngineBytes)
                                 : std::make_unique<FormEngine>(primes, plan.EngineBytes));
    }
    // A long scan (a large prime bound) stops inside a block, not after it.
    for (const std::unique_ptr<FormEngine>& engine : engines)
        engine->SetStop(&stop);

    const std::int64_t window = WindowChunksPerWorker * workers;
    const auto compute = [&](FormEngine& engine, ChunkWindow& chunks, std::int64_t index) {
        WalkPart part;
        part.Index = index;
        part.From = static_cast<std::uint64_t>(index) * chunkK;
        part.Count = std::min(chunkK, walk.Count - part.From);
        try {
            return work(engine, chunks, part);
        } catch (const std::exception& error) {
            LinesChunk failed;
            failed.Complete = false;
            failed.Error = error.what();
            return failed;
        }
    };

    std::atomic<std::size_t> nextEngine = 0;
    // Declared after the engines: its end joins the workers that use them.
    const std::size_t pendingLimit = settings.ReservedBytes > 0
                                         ? static_cast<std::size_t>(settings.ReservedBytes / window)
                                         : ChunkWindow::DefaultPendingLimit;
    ChunkWindow chunks(chunkCount, window, stop, pendingLimit);
    chunks.Start(workers, [&] {
        FormEngine& engine = *engines[nextEngine.fetch_add(1)];
        while (const std::optional<std::int64_t> index = chunks.Take(chunkCount))
            chunks.Put(*index, compute(engine, chunks, *index));
    });
    const auto total = static_cast<std::int64_t>(
        std::min<std::uint64_t>(walk.Count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return chunks.Write(out, total, progress);
}

}  // namespace velmar
