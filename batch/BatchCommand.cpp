#include "batch/BatchCommand.h"

#include "batch/BatchHelp.h"
#include "batch/BatchList.h"
#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"
#include "reports/TextRun.h"
#include "batch/ConjectureRun.h"
#include "batch/PlotRun.h"
#include "batch/ResumeLayouts.h"
#include "batch/RunResume.h"
#include "batch/ResultsPlot.h"
#include "batch/SurvivorPlot.h"
#include "batch/SieveRun.h"
#include "batch/SurvivorRun.h"
#include "batch/TestRun.h"
#include "batch/WeightDescription.h"
#include "batch/WeightRun.h"
#include "platform/Conversions.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"
#include "reports/ReportLines.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmar {

namespace {

void PrintError(const std::string& message)
{
    std::fprintf(stderr, "velmar-batch: %s\n", message.c_str());
    std::fflush(stderr);
}

int ThreadsOf(const BatchOptions& options)
{
    return options.Threads > 0 ? options.Threads : DefaultThreadCount();
}

}  // namespace

RunOutcome RunToOutput(const BatchOptions& options, ContinueCheck* check, const std::function<RunOutcome(TextFile&)>& run)
{
    TextFile out;
    try {
        if (options.OutputPath && check != nullptr)
            out.ContinueNative(*options.OutputPath, *check);
        else if (options.OutputPath)
            out.RewriteNative(*options.OutputPath);
        else
            out.AttachDescriptor(STDOUT_FILENO);
        const RunOutcome outcome = run(out);
        out.Close();
        return outcome;
    } catch (const RunError&) {
        // The lines written before the error stay: hand them on, and keep
        // the first error, not one the close might add.
        try {
            out.Close();
        } catch (const RunError&) {
        }
        throw;
    }
}

namespace {

// The -o file's name as a message shows it.
std::string FileName(const BatchOptions& options)
{
    return QString::fromLocal8Bit(options.OutputPath.value_or(QByteArray())).toStdString();
}

RunOutcome RunText(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    TextRunSettings settings;
    settings.Kind = options.Command == BatchCommand::Summary ? TextFileKind::Summary : TextFileKind::LowRemain;
    settings.Range =
        KWalk::OddOf(options.StartK, options.EndK)
            .Slice(static_cast<std::uint64_t>(options.ShardIndex), static_cast<std::uint64_t>(options.ShardCount));
    settings.NMax = options.NMax;
    settings.Limit = options.Limit.value_or(0.0);
    settings.Threads = ThreadsOf(options);
    settings.MemoryBytes = options.MemoryMB << 20;
    if (!options.Resume)
        return RunToOutput(options, nullptr, [&](TextFile& out) { return RunTextFile(settings, out, stop, progress); });

    const KWalk range = settings.Range;
    ResumeCheck check(TextResumeLayout(settings), FileName(options));
    return RunToOutput(options, &check, [&](TextFile& out) {
        const std::uint64_t next = check.NextPosition();
        settings.Range = range.Sub(next, range.Count - next);
        return RunTextFile(settings, out, stop, progress);
    });
}

KWalk ShardWalk(const BatchOptions& options)
{
    return WalkOf(options.Weight)
        .Slice(static_cast<std::uint64_t>(options.ShardIndex), static_cast<std::uint64_t>(options.ShardCount));
}

// A weight or survivors run on its output; with --resume from the position
// after the text the file keeps, and its header only when it has none.
template <typename Settings, typename Run>
RunOutcome RunForm(const BatchOptions& options, Settings settings, ResumeLayout (*layoutOf)(const Settings&),
                   const Run& run)
{
    if (!options.Resume)
        return RunToOutput(options, nullptr, [&](TextFile& out) { return run(settings, out); });
    const KWalk walk = settings.Walk;
    ResumeCheck check(layoutOf(settings), FileName(options));
    return RunToOutput(options, &check, [&](TextFile& out) {
        const std::uint64_t next = check.NextPosition();
        settings.Walk.First = walk.KAt(next);
        settings.Walk.Count = walk.Count - next;
        settings.Header = settings.Header && !check.HasHeader();
        return run(settings, out);
    });
}

RunOutcome RunWeightFile(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    WeightRunSettings settings;
    settings.Shape = options.Weight.Shape;
    settings.Walk = ShardWalk(options);
    settings.Format = options.Weight.Format;
    settings.Nash = options.Weight.Nash;
    settings.Covering = options.Weight.Covering;
    settings.Expected = options.Weight.Expected;
    // Only the first shard has the header, so that the shards concatenated
    // are the file of one run.
    settings.Header = options.ShardIndex == 1;
    // It names the whole run, whichever shard writes it.
    settings.Description =
        WeightDescription(settings.Format, FactsOf(options.Weight.Shape, WalkOf(options.Weight), settings.Expected));
    settings.Threads = ThreadsOf(options);
    settings.MemoryBytes = options.MemoryMB << 20;
    return RunForm(options, settings, WeightResumeLayout, [&](const WeightRunSettings& run, TextFile& out) {
        return RunWeight(run, out, stop, progress);
    });
}

RunOutcome RunSurvivorFile(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    SurvivorRunSettings settings;
    settings.Shape = options.Weight.Shape;
    settings.Walk = ShardWalk(options);
    settings.Format = options.Weight.Listing;
    // As for weight: the file's header comes with the first shard alone.
    settings.Header = options.ShardIndex == 1;
    settings.Threads = ThreadsOf(options);
    settings.MemoryBytes = options.MemoryMB << 20;
    return RunForm(options, settings, SurvivorResumeLayout, [&](const SurvivorRunSettings& run, TextFile& out) {
        return RunSurvivors(run, out, stop, progress);
    });
}

RunOutcome RunCommand(const BatchOptions& options, const std::atomic<bool>& stop, const ProgressCallback& progress)
{
    switch (options.Command) {
    case BatchCommand::List:
        return RunPdfList(options, stop, progress);
    case BatchCommand::Weight:
        return RunWeightFile(options, stop, progress);
    case BatchCommand::Plot:
        if (options.SurvivorPlot)
            RunSurvivorPlot(options);
        else if (options.ResultsPlot)
            RunResultsPlot(options);
        else
            RunPlot(options);
        return RunOutcome::Completed;
    case BatchCommand::Survivors:
        return RunSurvivorFile(options, stop, progress);
    case BatchCommand::Test:
        return RunTestCommand(options, stop);
    case BatchCommand::Sieve:
        return RunSieveCommand(options, stop, static_cast<bool>(progress));
    case BatchCommand::Conjecture:
        return RunConjecture(options, stop, progress);
    case BatchCommand::Summary:
    case BatchCommand::LowRemain:
        break;
    }
    return RunText(options, stop, progress);
}

// Writes the usage or the version; a standard output that is full or closed
// is an error like any other output's.
int PrintText(const std::string& text)
{
    TextFile out;
    try {
        out.AttachDescriptor(STDOUT_FILENO);
        out.Write(text);
        out.Close();
    } catch (const RunError& error) {
        PrintError(error.what());
        return ExitRunError;
    }
    return ExitDone;
}

}  // namespace

int RunBatch(const QList<QByteArray>& args, const std::atomic<bool>& stop)
{
    // --limit is read with the locale's decimal separator, as the window's
    // field is.
    RefreshDecimalSeparator();

    BatchOptions options;
    try {
        options = ParseBatchOptions(args);
    } catch (const ArgumentError& error) {
        PrintError(error.what());
        return ExitBadArguments;
    }
    if (options.Help) {
        const CommandHelp* help = FindCommandHelp(options.HelpCommand);
        return PrintText(help != nullptr ? CommandUsage(*help) : BatchUsage());
    }
    if (options.Version)
        return PrintText(BatchVersionLine());
    if (options.NMaxClamped)
        PrintError("--nmax " + options.NMaxText.toStdString() + " counts as " + std::to_string(NMaxCeiling) +
                   ", the largest N of these runs");

    // The bar goes to standard error only when that is a terminal, and not
    // when the lines themselves go to the same terminal: the bar redrawn in
    // place would cut into them.
    const bool linesOnTerminal = options.Command != BatchCommand::List && options.Command != BatchCommand::Plot &&
                                 !options.OutputPath && ::isatty(STDOUT_FILENO) != 0;
    std::unique_ptr<ProgressBar> bar;
    if (!options.Quiet && ::isatty(STDERR_FILENO) != 0 && !linesOnTerminal)
        bar = std::make_unique<ProgressBar>(STDERR_FILENO);
    ProgressCallback progress;
    if (bar)
        progress = [&bar](std::int64_t done, std::int64_t total) { bar->Update(done, total); };

    try {
        const RunOutcome outcome = RunCommand(options, stop, progress);
        bar.reset();
        return outcome == RunOutcome::Interrupted || stop.load() ? ExitInterrupted : ExitDone;
    } catch (const ArgumentError& error) {
        // A file --resume refuses: nothing in it has changed.
        bar.reset();
        PrintError(error.what());
        return ExitBadArguments;
    } catch (const RunError& error) {
        bar.reset();
        PrintError(error.what());
        return ExitRunError;
    } catch (const std::exception& error) {
        bar.reset();
        PrintError(error.what());
        return ExitRunError;
    }
}

}  // namespace velmar
