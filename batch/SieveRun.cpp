#include "batch/SieveRun.h"

#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"
#include "batch/SurvivorRun.h"
#include "batch/TermBatches.h"
#include "batch/TermFile.h"
#include "engine/plan/MemoryBudget.h"
#include "engine/sieve/DeepSieve.h"
#include "engine/sieve/TermSet.h"
#include "platform/FileIo.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace velmar {

namespace {

using Clock = std::chrono::steady_clock;

// Survivor lines are handed to the file in parts of about this size.
constexpr std::size_t PartBytes = std::size_t{64} << 10;
// "Lately" for the seconds per factor and --stop-rate: the last this many
// factors.
constexpr std::size_t RecentFactors = 10;

std::string NameOf(const QByteArray& path)
{
    return QFile::decodeName(path).toStdString();
}

// The terms to sieve in one set and the bound every smaller prime is done to.
struct Terms {
    std::optional<sieve::TermSet> Set;  // none when there is no term
    std::uint32_t Base = 2;
    int Side = -1;
    SurvivorFormat Format = SurvivorFormat::Abcd;
    std::uint64_t SievedTo = 2;
};

// The bits of every k of the source in one set, refused when they do not
// fit the memory given.
Terms AllTerms(const TermBatches& source, std::int64_t budget)
{
    const long double bytes = static_cast<long double>(source.KCount()) * static_cast<long double>(source.BytesPerK());
    if (bytes > static_cast<long double>(TermBitsBytes(budget)))
        throw RunError("the terms need " + std::to_string(static_cast<std::uint64_t>(bytes / (1 << 20)) + 1) +
                       " MB of bits, more than --memory " + std::to_string(budget >> 20) +
                       " allows: give more, or apply to fewer k at a time");
    Terms terms;
    terms.Set = source.Batch(0, source.KCount());
    terms.Base = source.Base();
    terms.Side = source.Side();
    terms.Format = source.Format();
    terms.SievedTo = source.SievedTo();
    return terms;
}

// The survivors of a set as lines, in parts.
void AppendSurvivors(const sieve::TermSet& set, SurvivorFormat format, const Form& shape, std::string& text,
                     const std::function<void(std::string_view)>& put)
{
    for (std::size_t i = 0; i < set.Ks().size(); ++i) {
        SurvivorLines lines(format, shape, set.Ks()[i], text);
        for (const std::uint32_t n : set.Survivors(i)) {
            lines.Add(n);
            if (text.size() >= PartBytes) {
                put(text);
                text.clear();
            }
        }
    }
}

// The lines after a survivors file's header, for the bound in the shape.
using SurvivorBody = std::function<void(const Form& shape, std::string& text, const std::function<void(std::string_view)>& put)>;

// The survivors in a format, in parts, the header naming `below`: every prime
// below it is done.
void ProduceSurvivors(std::uint32_t base, int side, SurvivorFormat format, std::uint64_t below, const SurvivorBody& body,
                      const std::function<void(std::string_view)>& put)
{
    Form shape;
    shape.Base = base;
    shape.Side = side;
    shape.PrimeBound = below;
    std::string text = SurvivorFileHeader(format, shape);
    body(shape, text, put);
    put(text);
}

// Opens path, again when a signal breaks the call off.
int OpenFile(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd = -1;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Hands produce a put that writes each part whole to fd, or calls fail with
// the error code (fail throws).
void ProduceInto(int fd, const std::function<void(const std::function<void(std::string_view)>&)>& produce,
                 const std::function<void(int)>& fail)
{
    produce([&](std::string_view text) {
        std::size_t written = 0;
        if (const int code = WriteAll(fd, text, written); code != 0)
            fail(code);
    });
}

// Writes the text straight into a device or FIFO (-o /dev/null, a pipe).
void WriteInto(const QByteArray& path, const std::function<void(const std::function<void(std::string_view)>&)>& produce)
{
    const int fd = OpenFile(path, O_WRONLY | O_NOCTTY);
    if (fd < 0)
        throw RunError(NameOf(path) + ": " + std::strerror(errno));
    ProduceInto(fd, produce, [&](int code) {
        ::close(fd);
        throw RunError(NameOf(path) + ": " + std::strerror(code));
    });
    ::close(fd);
}

// Rewrites path whole or not at all: a temporary beside it, synced, then
// renamed over it, and the folder synced. A link is followed, so that the
// file it names is rewritten and the link stays; a device or FIFO takes the
// text as it comes, as a temporary renamed over it would replace it.
void WriteAtomically(const QByteArray& given, const std::function<void(const std::function<void(std::string_view)>&)>& produce)
{
    QByteArray path = given;
    struct stat st {};
    if (::stat(given.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw RunError(NameOf(given) + ": " + std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode))
            return WriteInto(given, produce);
        if (char* real = ::realpath(given.constData(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    const QByteArray temporary = path + ".part";
    const std::string name = NameOf(temporary);
    const int fd = OpenFile(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw RunError(name + ": " + std::strerror(errno));
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw RunError(name + ": " + std::strerror(code));
    };
    ProduceInto(fd, produce, fail);
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw RunError(name + ": " + std::strerror(code));
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw RunError(NameOf(path) + ": " + std::strerror(code));
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The survivors to -o, rewritten atomically, or to standard output.
void WriteSurvivors(const std::optional<QByteArray>& path, std::uint32_t base, int side, SurvivorFormat format,
                    std::uint64_t below, const SurvivorBody& body)
{
    if (path) {
        WriteAtomically(*path, [&](const auto& put) { ProduceSurvivors(base, side, format, below, body, put); });
        return;
    }
    ProduceSurvivors(base, side, format, below, body, [](std::string_view text) {
        std::size_t written = 0;
        if (const int code = WriteAll(STDOUT_FILENO, text, written); code != 0)
            ThrowIoError(code);
    });
}

// A factors file continued: the lines of primes below the bound stay, and
// so do the further lines while the input no longer holds their terms (the
// factors of k sieved in earlier batches, past the bound the file names);
// from the first line of a term the input holds on, the rest goes (the
// sieve finds those factors again).
class FactorsBelow : public ContinueCheck {
public:
    FactorsBelow(std::uint64_t bound, const TermBatches& input, std::string name)
        : Bound(bound), Input(input), Name(std::move(name))
    {
    }

    std::size_t LongestLine() const override { return 4096; }

    void Line(std::string_view line) override
    {
        ++Number;
        Seen += line.size();
        if (Past)
            return;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (!line.empty()) {
            const std::optional<FactorLine> factor = ParseFactorLine(line);
            if (!factor)
                throw RunError(Name + ":" + std::to_string(Number) + ": not a factor line p | k*b^n+c");
            Past = factor->P >= Bound && Input.Holds(factor->K, factor->N);
        }
        if (!Past)
            Kept = Seen;
    }

    void Overlong(std::string_view) override
    {
        throw RunError(Name + ":" + std::to_string(Number + 1) + ": a line longer than 4096 bytes");
    }

    std::uint64_t End(std::string_view, std::uint64_t) override { return Kept; }

private:
    std::uint64_t Bound;
    const TermBatches& Input;
    std::string Name;
    std::uint64_t Number = 0;
    std::uint64_t Seen = 0;
    std::uint64_t Kept = 0;
    bool Past = false;
};

// Whether k*b^n+c is p itself.
bool TermIs(std::uint64_t p, std::uint64_t k, std::uint64_t b, std::uint32_t n, int c)
{
    __extension__ typedef unsigned __int128 Wide;
    Wide term = k;
    for (std::uint32_t i = 0; i < n && term <= Wide{p} + 1; ++i)
        term *= b;
    return c < 0 ? term == Wide{p} + 1 : term + 1 == p;
}

std::string TermText(const FactorLine& f)
{
    std::string line;
    AppendFactorLine(line, f);
    line.pop_back();
    return line;
}

RunOutcome ApplyFactors(const BatchOptions& options, Terms& terms, SurvivorFormat format)
{
    std::unordered_map<std::uint64_t, std::size_t> index;
    if (terms.Set) {
        for (std::size_t i = 0; i < terms.Set->Ks().size(); ++i)
            index.emplace(terms.Set->Ks()[i], i);
    }
    for (const QByteArray& path : options.Sieve.ApplyFiles) {
        ReadFactorFile(path, [&](const FactorLine& f) -> std::string {
            if (f.Base != terms.Base || f.Side != terms.Side)
                return "a factor of another form than the terms' k*" + std::to_string(terms.Base) + "^n" +
                       (terms.Side < 0 ? "-1" : "+1") + ": " + TermText(f);
            if (f.P < 2 || f.P >= sieve::MaxPrimeBound || !sieve::Divides(f.P, f.K, f.Base, f.N, f.Side))
                return "not a factor: " + TermText(f);
            const auto at = index.find(f.K);
            if (at != index.end() && f.N >= terms.Set->NMin() && f.N <= terms.Set->NMax() &&
                !TermIs(f.P, f.K, f.Base, f.N, f.Side))
                terms.Set->Remove(at->second, f.N);
            return {};
        });
    }
    const std::uint64_t below = std::max(terms.SievedTo, options.Sieve.PTo);
    WriteSurvivors(options.OutputPath, terms.Base, terms.Side, format, below, [&](const Form& shape, std::string& text, const auto& put) {
        if (terms.Set)
            AppendSurvivors(*terms.Set, format, shape, text, put);
    });
    return RunOutcome::Completed;
}

// The times of the latest factors, for the rate lately.
class FactorTimes {
public:
    explicit FactorTimes(Clock::time_point start) : Start(start) {}

    void Add(Clock::time_point at, std::size_t count)
    {
        for (std::size_t i = 0; i < std::min(count, RecentFactors); ++i)
            Times.push_back(at);
        Total += count;
        while (Times.size() > RecentFactors)
            Times.pop_front();
    }

    // The seconds the last RecentFactors factors took each, counted to now
    // and from the start while fewer were found.
    double SecondsEach(Clock::time_point now) const
    {
        const Clock::time_point from = Times.size() < RecentFactors ? Start : Times.front();
        return std::chrono::duration<double>(now - from).count() / static_cast<double>(RecentFactors);
    }

    std::optional<double> Lately(Clock::time_point now) const
    {
        if (Total == 0)
            return std::nullopt;
        const Clock::time_point from = Times.size() < RecentFactors ? Start : Times.front();
        return std::chrono::duration<double>(now - from).count() / static_cast<double>(std::min(Total, RecentFactors));
    }

    std::uint64_t Count() const { return Total; }

private:
    Clock::time_point Start;
    std::deque<Clock::time_point> Times;
    std::uint64_t Total = 0;
};

}  // namespace

std::string SieveProgressLine(const SieveStatus& status)
{
    char text[192];
    std::snprintf(text, sizeof text, "p %.4g   %.3g primes/s   %llu factors   ",
                  static_cast<double>(status.PrimeReached), status.PrimesPerSecond,
                  static_cast<unsigned long long>(status.Factors));
    std::string line = text;
    if (status.SecondsPerFactor)
        std::snprintf(text, sizeof text, "%.3g s/factor   ", *status.SecondsPerFactor);
    else
        std::snprintf(text, sizeof text, "- s/factor   ");
    line += text;
    std::snprintf(text, sizeof text, "%llu terms   ", static_cast<unsigned long long>(status.TermsLeft));
    line += text;
    line += status.SecondsLeft ? ProgressTime(*status.SecondsLeft) : std::string("-:--:--");
    line += " left";
    return line;
}

RunOutcome RunSieveCommand(const BatchOptions& options, const std::atomic<bool>& stop, bool showProgress)
{
    const SieveCommandOptions& given = options.Sieve;
    const std::int64_t budget = options.MemoryMB << 20;
    const TermBatches source = given.InputPath ? TermBatches::OfFile(*given.InputPath) : TermBatches::OfForm(options);
    const SurvivorFormat format = given.FormatGiven || !given.InputPath ? options.Weight.Listing : source.Format();
    if (given.Apply) {
        Terms terms = AllTerms(source, budget);
        return ApplyFactors(options, terms, format);
    }

    const std::uint64_t pFrom = given.PFrom != 0 ? given.PFrom : source.SievedTo();
    std::uint64_t pTo = given.PTo;
    // Without -o but with --factors, a run writes only factors: a range of
    // primes of its own, as a cluster's task does.
    const bool writesSurvivors = options.OutputPath || !given.FactorsPath;
    if (writesSurvivors && pFrom > source.SievedTo())
        throw ArgumentError("--p-from " + std::to_string(pFrom) + " lies above " + std::to_string(source.SievedTo()) +
                            ", the bound the terms are sieved to: the survivors would miss the primes between; "
                            "with --factors alone, the run writes only its factors");

    // The k in batches whose bits fit the memory beside the sieve's least.
    const std::uint64_t kCount = source.KCount();
    const std::int64_t bitsBudget = TermBitsBytes(budget);
    if (kCount > 0 && bitsBudget < static_cast<std::int64_t>(source.BytesPerK()))
        throw RunError("one k's terms need " + std::to_string((source.BytesPerK() >> 20) + 1) +
                       " MB of bits, more than --memory " + std::to_string(budget >> 20) + " allows");
    const std::uint64_t batchK =
        kCount == 0 ? 1 : std::min<std::uint64_t>(kCount, static_cast<std::uint64_t>(bitsBudget) / source.BytesPerK());
    const std::uint64_t batchCount = (kCount + batchK - 1) / batchK;

    TextFile factorsOut;
    if (given.FactorsPath) {
        if (given.InputPath) {
            // The factors of terms the input no longer holds stay; the
            // rest are found again.
            FactorsBelow check(std::max(pFrom, source.SievedTo()), source, NameOf(*given.FactorsPath));
            factorsOut.ContinueNative(*given.FactorsPath, check);
        } else {
            factorsOut.RewriteNative(*given.FactorsPath);
        }
    }

    const Clock::time_point start = Clock::now();
    Clock::time_point lastCheckpoint = start;
    FactorTimes times(start);
    std::unique_ptr<ProgressBar> bar;
    if (showProgress)
        bar = std::make_unique<ProgressBar>(STDERR_FILENO);
    bool rateStop = false;
    std::exception_ptr failure;
    std::vector<sieve::Factor> sorted;  // a batch of factors out of order
    std::string lines;
    std::uint64_t primesBefore = 0;  // of the batches done

    // The survivors of the batches done, held until the file is written.
    DoneBatches done;
    std::uint64_t batch = 0;            // the batch under way
    std::optional<sieve::TermSet> set;  // its terms, once taken from the source
    std::uint64_t nextK = 0;            // the first k neither done nor in set
    std::uint64_t reached = pFrom;      // the bound of set
    std::uint64_t doneBound = sieve::MaxPrimeBound;  // the least bound of the batches done
    // The file holds the batches done, the one under way and the k after it
    // as the source holds them; its bound is the least of theirs.
    const auto writeFile = [&] {
        std::uint64_t below = set ? std::min(doneBound, reached) : doneBound;
        if (nextK < kCount)
            below = source.SievedTo();
        below = std::max(std::min(below, std::max(pFrom, pTo)), source.SievedTo());
        WriteSurvivors(options.OutputPath, source.Base(), source.Side(), format, below,
                       [&](const Form& shape, std::string& text, const auto& put) {
                           done.Append(format, shape, text, PartBytes, put);
                           if (set)
                               AppendSurvivors(*set, format, shape, text, put);
                           source.AppendLines(nextK, kCount - nextK, format, shape, text, PartBytes, put);
                       });
    };
    const auto checkpoint = [&] {
        // The factors first: the survivors file never names a bound whose
        // factors are not all in the factors file.
        if (factorsOut.IsOpen())
            factorsOut.Flush();
        if (options.OutputPath)
            writeFile();
    };
    // A new run's -o names its own start at once: a file left by an earlier
    // run would otherwise sit beside this run's new factors file until the
    // first checkpoint, naming a bound whose factors that file lacks. (A
    // device or FIFO keeps nothing: it gets the survivors only.)
    struct stat existing {};
    if (!given.InputPath && options.OutputPath && ::stat(options.OutputPath->constData(), &existing) == 0 &&
        S_ISREG(existing.st_mode))
        writeFile();

    bool stopped = false;
    bool rateFixed = false;  // a stop by the rate fixed pTo for the later batches
    for (; batch < batchCount; ++batch) {
        const std::uint64_t first = batch * batchK;
        if (batch > 0 && stop.load()) {
            stopped = true;
            break;
        }
        set = source.Batch(first, std::min(batchK, kCount - first));
        nextK = first + std::min(batchK, kCount - first);
        reached = pFrom;
        if (set && pFrom < pTo) {
            const sieve::TermSet& terms = *set;
            sieve::SieveOptions run;
            run.pFrom = pFrom;
            run.pTo = pTo;
            run.threads = static_cast<unsigned>(options.Threads > 0 ? options.Threads : DefaultThreadCount());
            run.memoryBytes =
                static_cast<std::size_t>(SieveWorkingBytes(budget, static_cast<std::int64_t>(terms.MemoryBytes())));
            run.interrupt = &stop;
            run.onProgress = [&](const sieve::SieveProgress& progress) {
                // Nothing may leave the sieve's thread by an exception: the
                // failure is kept and the sieve stopped.
                try {
                    const Clock::time_point now = Clock::now();
                    // In (p, k, n) order; the sieve mostly hands them so, and
                    // only a batch that is not gets sorted in a copy.
                    const auto before = [](const sieve::Factor& a, const sieve::Factor& b) {
                        return std::tie(a.p, a.k, a.n) < std::tie(b.p, b.k, b.n);
                    };
                    std::span<const sieve::Factor> found = progress.factors;
                    // Without a factors file only their count is kept.
                    if (factorsOut.IsOpen() && !std::is_sorted(found.begin(), found.end(), before)) {
                        sorted.assign(found.begin(), found.end());
                        std::sort(sorted.begin(), sorted.end(), before);
                        found = sorted;
                    }
                    for (const sieve::Factor& f : factorsOut.IsOpen() ? found : std::span<const sieve::Factor>{}) {
                        if (!sieve::Divides(f.p, f.k, source.Base(), f.n, source.Side()))
                            throw RunError("the sieve reported " + std::to_string(f.p) + " as a factor of a term it does "
                                           "not divide");
                        AppendFactorLine(lines, {f.p, f.k, source.Base(), f.n, source.Side()});
                        if (lines.size() >= PartBytes) {
                            factorsOut.Write(lines);
                            lines.clear();
                        }
                    }
                    if (factorsOut.IsOpen())
                        factorsOut.Write(lines);
                    lines.clear();
                    std::vector<sieve::Factor>().swap(sorted);
                    times.Add(now, found.size());
                    reached = progress.doneBelow;
                    const double seconds = std::chrono::duration<double>(now - start).count();
                    if (bar) {
                        SieveStatus status;
                        status.PrimeReached = reached;
                        status.PrimesPerSecond =
                            seconds > 0 ? static_cast<double>(primesBefore + progress.primesDone) / seconds : 0;
                        status.Factors = times.Count();
                        status.SecondsPerFactor = times.Lately(now);
                        status.TermsLeft = progress.termsLeft;
                        // The share done: the batches before, and this one's primes.
                        const double span = static_cast<double>(pTo - pFrom);
                        const double share = (static_cast<double>(batch) + static_cast<double>(reached - pFrom) / span) /
                                             static_cast<double>(batchCount);
                        if (share > 0)
                            status.SecondsLeft = seconds * (1 - share) / share;
                        bar->Show(SieveProgressLine(status));
                    }
                    if (stop.load())
                        return false;
                    if (given.StopRate && !rateFixed && times.SecondsEach(now) > *given.StopRate) {
                        rateStop = true;
                        return false;
                    }
                    if (std::chrono::duration<double>(now - lastCheckpoint).count() >= given.CheckpointSeconds) {
                        checkpoint();
                        lastCheckpoint = Clock::now();
                    }
                    return true;
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
            };
            const sieve::SieveResult result = sieve::Sieve(*set, run);
            if (failure)
                std::rethrow_exception(failure);
            reached = result.doneBelow;
            primesBefore += result.primesDone;
            // A stop by the rate takes the later batches to the same bound;
            // a signal stops the run here.
            if (rateStop && !rateFixed) {
                pTo = reached;
                rateFixed = true;
            }
            stopped = reached < pTo;
        } else {
            reached = std::max(pFrom, pTo);
        }
        if (stopped)
            break;
        doneBound = std::min(doneBound, reached);
        if (writesSurvivors && set && batchCount > 1)
            done.Add(*set);
        if (batchCount > 1)
            set.reset();
    }
    bar.reset();
    if (rateStop && !options.Quiet)
        std::fprintf(stderr, "velmar-batch: stopped below %llu: fewer than one factor each %g s lately\n",
                     static_cast<unsigned long long>(reached), *given.StopRate);
    factorsOut.Close();
    if (writesSurvivors)
        writeFile();
    return stopped && !rateStop ? RunOutcome::Interrupted : RunOutcome::Completed;
}

}  // namespace velmar
