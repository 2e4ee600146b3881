#include "batch/SurvivorRun.h"

#include "engine/plan/MemoryBudget.h"
#include "engine/sieve/DeepSieve.h"
#include "engine/sieve/TermSet.h"
#include "reports/ChunkWindow.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace velmar {

// The files follow the input formats primality testers read (LF line ends):
//
//   abcd     per k:  ABCD <k>*<b>^$a<c> [<n0>] // Sieved to <L>
//                    then one line per further n: n minus the n before it
//   newpgen  once:   <L>:<M|P>:1:<b>:<258|257>   (M, 258 = 0x100 | 0x2: variable k, k*b^n-1;
//                                                  P, 257 = 0x100 | 0x1: variable k, k*b^n+1)
//            then:   <k> <n>
//   abc      once:   ABC $a*<b>^$b<c> // Sieved to <L>
//            then:   <k> <n>
//
// <c> is -1 or +1 and L = P - 1: every prime up to L that does not divide b
// has been tried. Everything after // on a header line is a comment to the
// reader. An abcd file may hold any number of blocks, so shards concatenate.

namespace {

// Lines handed to the writer in parts of about this size, so that a chunk of
// many survivors is never held whole.
constexpr std::size_t PartBytes = std::size_t{64} << 10;
// Words of a window's coverage between two looks at the stop flag.
constexpr std::size_t StopCheckWords = 1024;
// The most k of one part of the sieve: enough to share each prime's baby
// steps and walks widely (a walk costs the same for any number of k, so on
// 8,191 k over a window of 3,000 to P = 10^6 two parts of 4,096 took twice
// the time of one), few enough that parts are written now and then.
constexpr std::int64_t LargestPartK = std::int64_t{1} << 16;
// Parts taken and not yet written, per worker.
constexpr std::int64_t WindowChunksPerWorker = 4;

const char* SideText(const Form& shape)
{
    return shape.Side < 0 ? "-1" : "+1";
}

void AppendSievedTo(std::string& text, const Form& shape)
{
    text += " // Sieved to ";
    AppendDecimal(text, shape.PrimeBound - 1);
    text += '\n';
}

// The survivors from the sieve, a part of the walk at a time.
RunOutcome RunSieveSurvivors(const SurvivorRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                            const ProgressCallback& progress)
{
    const KWalk& walk = settings.Walk;
    const Form& shape = settings.Shape;
    if (walk.Count == 0)
        return RunOutcome::Completed;
    // One part of the walk at a time, its k's bits and the sieve's tables
    // within the memory, sieved by every thread: the work is in the primes,
    // which the sieve shares out, and the walks over short windows are
    // shared by all the k of a part.
    const std::int64_t termBytes = static_cast<std::int64_t>((shape.Window() + 63) / 64 * 8);
    const std::int64_t perWorker = std::max<std::int64_t>(TermBitsBytes(settings.MemoryBytes), termBytes);
    const auto partLimit = static_cast<std::size_t>(std::clamp<std::int64_t>(perWorker / termBytes, 1, LargestPartK));
    const std::uint64_t chunkK = settings.ChunkK > 0 ? settings.ChunkK : ChooseWeightChunkK(walk.Count, 1, partLimit);
    const auto chunkCount = static_cast<std::int64_t>(walk.Count / chunkK + (walk.Count % chunkK != 0 ? 1 : 0));
    const std::int64_t workers = 1;
    const auto sieveThreads = static_cast<unsigned>(std::max(settings.Threads, 1));
    const std::int64_t window = WindowChunksPerWorker * workers;

    const auto compute = [&](ChunkWindow& chunks, std::int64_t index) {
        LinesChunk chunk;
        const std::uint64_t from = static_cast<std::uint64_t>(index) * chunkK;
        const std::uint64_t count = std::min(chunkK, walk.Count - from);
        std::vector<std::uint64_t> ks(count);
        for (std::uint64_t j = 0; j < count; ++j)
            ks[j] = walk.KAt(from + j);
        sieve::TermSet terms(shape.Base, shape.Side, std::move(ks), shape.NFrom, shape.NTo);
        sieve::SieveOptions options;
        options.pTo = shape.PrimeBound;
        options.threads = sieveThreads;
        options.baseDivisors = false;  // the scan's primes divide no b
        options.memoryBytes = static_cast<std::size_t>(
            SieveWorkingBytes(settings.MemoryBytes, static_cast<std::int64_t>(terms.MemoryBytes())));
        options.onProgress = [&chunks](const sieve::SieveProgress&) { return !chunks.Halted(); };
        if (sieve::Sieve(terms, options).stopped) {
            chunk.Complete = false;
            return chunk;
        }
        chunks.AddDone(static_cast<std::int64_t>(count));
        // The lines of each k, handed over in parts; a stop ends them at the
        // line before it, inside a k when it came there.
        const std::size_t words = terms.WordsPerK();
        for (std::size_t i = 0; i < count; ++i) {
            SurvivorLines lines(settings.Format, shape, terms.Ks()[i], chunk.Text);
            const std::uint64_t* bits = terms.Words(i);
            for (std::size_t w = 0; w < words; ++w) {
                if (w % StopCheckWords == 0 && chunks.Halted()) {
                    chunk.Complete = false;
                    return chunk;
                }
                for (std::uint64_t open = bits[w]; open != 0; open &= open - 1) {
                    const std::uint64_t n = shape.NFrom + 64 * std::uint64_t{w} + static_cast<unsigned>(std::countr_zero(open));
                    if (n > shape.NTo)
                        break;
                    lines.Add(static_cast<std::uint32_t>(n));
                    if (chunk.Text.size() >= PartBytes && !chunks.Append(index, std::exchange(chunk.Text, {}))) {
                        chunk.Complete = false;
                        return chunk;
                    }
                }
            }
        }
        return chunk;
    };

    // The text in flight is part of the process's base.
    ChunkWindow chunks(chunkCount, window, stop, static_cast<std::size_t>(ProcessBaseBytes / window));
    chunks.Start(workers, [&] {
        while (const std::optional<std::int64_t> index = chunks.Take(chunkCount)) {
            LinesChunk chunk;
            try {
                chunk = compute(chunks, *index);
            } catch (const std::exception& error) {
                chunk = LinesChunk{};
                chunk.Complete = false;
                chunk.Error = error.what();
            }
            chunks.Put(*index, std::move(chunk));
        }
    });
    const auto total = static_cast<std::int64_t>(
        std::min<std::uint64_t>(walk.Count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return chunks.Write(out, total, progress);
}

}  // namespace

std::string SurvivorFileHeader(SurvivorFormat format, const Form& shape)
{
    std::string header;
    switch (format) {
    case SurvivorFormat::Abcd:
        break;
    case SurvivorFormat::NewPgen:
        AppendDecimal(header, shape.PrimeBound - 1);
        header += shape.Side < 0 ? ":M:1:" : ":P:1:";
        AppendDecimal(header, shape.Base);
        header += shape.Side < 0 ? ":258\n" : ":257\n";
        break;
    case SurvivorFormat::Abc:
        header += "ABC $a*";
        AppendDecimal(header, shape.Base);
        header += "^$b";
        header += SideText(shape);
        AppendSievedTo(header, shape);
        break;
    }
    return header;
}

SurvivorLines::SurvivorLines(SurvivorFormat format, const Form& shape, std::uint64_t k, std::string& into)
    : Format(format), Shape(shape), K(k), Into(into)
{
}

void SurvivorLines::Add(std::uint32_t n)
{
    if (Format != SurvivorFormat::Abcd) {
        AppendDecimal(Into, K);
        Into += ' ';
        AppendDecimal(Into, n);
        Into += '\n';
    } else if (First) {
        Into += "ABCD ";
        AppendDecimal(Into, K);
        Into += '*';
        AppendDecimal(Into, Shape.Base);
        Into += "^$a";
        Into += SideText(Shape);
        Into += " [";
        AppendDecimal(Into, n);
        Into += ']';
        AppendSievedTo(Into, Shape);
    } else {
        AppendDecimal(Into, n - Previous);
        Into += '\n';
    }
    First = false;
    Previous = n;
}

RunOutcome RunSurvivors(const SurvivorRunSettings& settings, TextFile& out, const std::atomic<bool>& stop,
                        const ProgressCallback& progress)
{
    if (settings.Header)
        out.Write(SurvivorFileHeader(settings.Format, settings.Shape));
    return RunSieveSurvivors(settings, out, stop, progress);
}

}  // namespace velmar
