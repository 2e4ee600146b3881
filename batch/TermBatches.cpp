#include "batch/TermBatches.h"

#include "batch/SurvivorRun.h"
#include "platform/RunError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace velmar {

TermBatches TermBatches::OfFile(const QByteArray& path)
{
    TermBatches batches;
    TermFileContents contents = ReadTermFile(path);
    batches.TheBase = contents.Base;
    batches.TheSide = contents.Side;
    batches.TheFormat = contents.Format;
    batches.Sieved = std::max<std::uint64_t>(contents.SievedTo, 2);
    batches.NMin = std::numeric_limits<std::uint32_t>::max();
    for (const std::vector<std::uint32_t>& ns : contents.Ns) {
        batches.NMin = std::min(batches.NMin, ns.front());
        batches.NMax = std::max(batches.NMax, ns.back());
    }
    batches.File = std::move(contents);
    return batches;
}

TermBatches TermBatches::OfForm(const BatchOptions& options)
{
    TermBatches batches;
    const Form& shape = options.Weight.Shape;
    batches.TheBase = shape.Base;
    batches.TheSide = shape.Side;
    batches.TheFormat = options.Weight.Listing;
    batches.NMin = shape.NFrom;
    batches.NMax = shape.NTo;
    if (options.Sieve.KFile)
        batches.Ks = ReadKFile(*options.Sieve.KFile);
    else
        batches.Walk = WalkOf(options.Weight);
    return batches;
}

std::uint64_t TermBatches::KCount() const
{
    return Walk ? Walk->Count : File ? File->Ks.size() : Ks.size();
}

std::uint64_t TermBatches::BytesPerK() const
{
    return KCount() == 0 ? 0 : ((std::uint64_t{NMax} - NMin) / 64 + 1) * 8;
}

std::uint64_t TermBatches::KAt(std::uint64_t index) const
{
    return Walk ? Walk->KAt(index) : File ? File->Ks[index] : Ks[index];
}

std::optional<sieve::TermSet> TermBatches::Batch(std::uint64_t first, std::uint64_t count) const
{
    if (count == 0)
        return std::nullopt;
    std::vector<std::uint64_t> ks(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ks[i] = KAt(first + i);
    if (!File)
        return sieve::TermSet(TheBase, TheSide, std::move(ks), NMin, NMax);
    // The window of the batch's n, and in it the terms the file holds.
    std::uint32_t nMin = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t nMax = 0;
    for (std::uint64_t i = first; i < first + count; ++i) {
        nMin = std::min(nMin, File->Ns[i].front());
        nMax = std::max(nMax, File->Ns[i].back());
    }
    sieve::TermSet set(TheBase, TheSide, std::move(ks), nMin, nMax);
    for (std::uint64_t i = 0; i < count; ++i)
        set.KeepOnly(i, File->Ns[first + i]);
    return set;
}

void TermBatches::AppendLines(std::uint64_t first, std::uint64_t count, SurvivorFormat format, const Form& shape,
                              std::string& text, std::size_t partBytes,
                              const std::function<void(std::string_view)>& put) const
{
    for (std::uint64_t i = first; i < first + count; ++i) {
        SurvivorLines lines(format, shape, KAt(i), text);
        const auto add = [&](std::uint32_t n) {
            lines.Add(n);
            if (text.size() >= partBytes) {
                put(text);
                text.clear();
            }
        };
        if (File) {
            for (const std::uint32_t n : File->Ns[i])
                add(n);
        } else {
            for (std::uint32_t n = NMin;; ++n) {
                add(n);
                if (n == NMax)
                    break;
            }
        }
    }
}

bool TermBatches::Holds(std::uint64_t k, std::uint32_t n) const
{
    if (!File)
        return n >= NMin && n <= NMax && (Walk ? Walk->PositionOf(k).has_value() : std::find(Ks.begin(), Ks.end(), k) != Ks.end());
    if (Index.empty())
        for (std::uint64_t i = 0; i < File->Ks.size(); ++i)
            Index.emplace(File->Ks[i], i);
    const auto at = Index.find(k);
    if (at == Index.end())
        return false;
    const std::vector<std::uint32_t>& ns = File->Ns[at->second];
    return std::binary_search(ns.begin(), ns.end(), n);
}

namespace {

[[noreturn]] void TemporaryFault(int code)
{
    throw RunError(std::string("the temporary file of the batches done: ") + std::strerror(code));
}

}  // namespace

DoneBatches::~DoneBatches()
{
    if (File != nullptr)
        std::fclose(File);
}

void DoneBatches::Add(const sieve::TermSet& set)
{
    if (File == nullptr && (File = std::tmpfile()) == nullptr)
        TemporaryFault(errno);
    if (std::fseek(File, 0, SEEK_END) != 0)
        TemporaryFault(errno);
    for (std::size_t i = 0; i < set.Ks().size(); ++i) {
        const std::vector<std::uint32_t> ns = set.Survivors(i);
        if (ns.empty())
            continue;
        const std::uint64_t k = set.Ks()[i];
        const auto count = static_cast<std::uint64_t>(ns.size());
        if (std::fwrite(&k, sizeof k, 1, File) != 1 || std::fwrite(&count, sizeof count, 1, File) != 1 ||
            std::fwrite(ns.data(), sizeof ns[0], ns.size(), File) != ns.size())
            TemporaryFault(errno);
    }
}

void DoneBatches::Append(SurvivorFormat format, const Form& shape, std::string& text, std::size_t partBytes,
                         const std::function<void(std::string_view)>& put) const
{
    if (File == nullptr)
        return;
    if (std::fflush(File) != 0 || std::fseek(File, 0, SEEK_SET) != 0)
        TemporaryFault(errno);
    std::uint64_t k = 0;
    std::uint64_t count = 0;
    std::vector<std::uint32_t> ns;
    while (std::fread(&k, sizeof k, 1, File) == 1) {
        if (std::fread(&count, sizeof count, 1, File) != 1)
            TemporaryFault(EIO);
        ns.resize(count);
        if (std::fread(ns.data(), sizeof ns[0], count, File) != count)
            TemporaryFault(EIO);
        SurvivorLines lines(format, shape, k, text);
        for (const std::uint32_t n : ns) {
            lines.Add(n);
            if (text.size() >= partBytes) {
                put(text);
                text.clear();
            }
        }
    }
    if (std::ferror(File) != 0)
        TemporaryFault(EIO);
}

}  // namespace velmar
