#include "batch/ResumeLayouts.h"

#include "batch/WeightDescription.h"

#include "platform/TextFile.h"
#include "reports/ReportLines.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmar {

namespace {

constexpr char NotOfThisRun[] = "is not a line of this run's k";
constexpr char NoStart[] = "is not the start of a line of this run";
constexpr char OutsideWindow[] = "has an n outside the window";

// The checks run alone: a stop meanwhile must not read as text that differs.
const std::atomic<bool> Never = false;

// A decimal number at the start of text; the text after it, or nullopt
// when text does not start with one.
template <typename Number>
std::optional<std::string_view> ReadNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return text.substr(static_cast<std::size_t>(end - text.data()));
}

// Whether text is digits, perhaps none, after an optional minus sign.
bool DigitsOnly(std::string_view text, bool sign)
{
    if (sign && text.starts_with('-'))
        text.remove_prefix(1);
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ResumeLine Starting(std::optional<std::uint64_t> position)
{
    return position ? ResumeLine{position, {}} : ResumeLine{std::nullopt, NotOfThisRun};
}

ResumeLine Faulty(const char* why)
{
    return {std::nullopt, why};
}

// ---- summary and low-remain

constexpr std::string_view KLead = "K = ";

// The k of a line "K = <k> ...".
std::optional<std::int32_t> TextLineK(std::string_view line)
{
    if (!line.starts_with(KLead))
        return std::nullopt;
    std::int32_t k = 0;
    const std::optional<std::string_view> rest = ReadNumber(line.substr(KLead.size()), k);
    if (!rest || !rest->starts_with(' '))
        return std::nullopt;
    return k;
}

std::optional<std::uint64_t> RangePosition(const KWalk& range, std::int32_t k)
{
    return range.PositionOf(static_cast<std::uint64_t>(std::int64_t{k}));
}

ResumeLine ReadTextLine(const TextRunSettings& settings, std::string_view line)
{
    const std::optional<std::int32_t> k = TextLineK(line);
    const std::optional<std::uint64_t> position = k ? RangePosition(settings.Range, *k) : std::nullopt;
    constexpr std::string_view RemainLead = "Remain ";
    const std::size_t remainAt = line.find(RemainLead);
    if (!position || remainAt == std::string_view::npos)
        return Faulty(NotOfThisRun);
    std::string_view rest = line.substr(remainAt + RemainLead.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    std::int32_t remain = 0;
    if (!ReadNumber(rest, remain))
        return Faulty(NotOfThisRun);
    if (remain < 0 || remain > settings.NMax)
        return Faulty("has a Remain outside 0..NMax");
    // The line this run makes of its k and Remain: the percent, the mark
    // and NMax follow from them.
    const std::optional<std::string> made = TextFileStep(settings.Kind, *k, remain, settings.NMax, settings.Limit);
    if (!made)
        return Faulty("has a percentage not below the limit");
    if (line.size() != made->size() + 2 || !line.starts_with(*made) || !line.ends_with("\r\n"))
        return Faulty("is not what this run writes for its Remain");
    return {position, {}};
}

ResumeLine ReadTextStart(const KWalk& range, std::string_view start)
{
    if (const std::optional<std::int32_t> k = TextLineK(start))
        return Starting(RangePosition(range, *k));
    if (start.size() <= KLead.size())
        return KLead.starts_with(start) ? ResumeLine{} : Faulty(NoStart);
    return start.starts_with(KLead) && DigitsOnly(start.substr(KLead.size()), true) ? ResumeLine{} : Faulty(NoStart);
}

// ---- weight

// The parts of a weight row, read back in the order of its columns; nullopt
// when the row is not laid out as the format's.
struct WeightRowParts {
    std::uint64_t K = 0;
    std::uint64_t Remaining = 0;
    std::uint64_t Window = 0;
    NashCounts Nash;
    std::string Covering;
};

std::optional<WeightRowParts> SplitWeightRow(const WeightRunSettings& settings, std::string_view line)
{
    const bool json = settings.Format == WeightFormat::Json;
    const std::string_view close = json ? "}\n" : "\n";
    if (!line.ends_with(close))
        return std::nullopt;
    line.remove_suffix(close.size());
    const char separator = settings.Format == WeightFormat::Tsv ? '\t' : ',';
    std::vector<const char*> names{"k", "remaining", "window", "percent", "gallot"};
    if (settings.Nash)
        names.insert(names.end(), {"nash", "nash_modified"});
    if (settings.Covering)
        names.push_back("covering");
    std::vector<std::string_view> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string lead;
        if (json)
            lead = std::string(i == 0 ? "{\"" : ",\"") + names[i] + "\":";
        else if (i > 0)
            lead = separator;
        if (!line.starts_with(lead))
            return std::nullopt;
        line.remove_prefix(lead.size());
        // The covering set holds commas; it is the last column.
        const std::size_t end = std::strcmp(names[i], "covering") == 0 ? line.size() : line.find(separator);
        values.push_back(line.substr(0, end));
        line.remove_prefix(values.back().size());
    }
    if (!line.empty())
        return std::nullopt;
    WeightRowParts parts;
    const auto number = [](std::string_view text, auto& value) {
        const std::optional<std::string_view> rest = ReadNumber(text, value);
        return rest && rest->empty();
    };
    if (!number(values[0], parts.K) || !number(values[1], parts.Remaining) || !number(values[2], parts.Window))
        return std::nullopt;
    if (settings.Nash && (!number(values[5], parts.Nash.Standard) || !number(values[6], parts.Nash.Modified)))
        return std::nullopt;
    if (settings.Covering) {
        std::string_view covering = values.back();
        if (covering.size() >= 2 && covering.starts_with('"') && covering.ends_with('"'))
            covering = covering.substr(1, covering.size() - 2);
        parts.Covering = covering;
    }
    return parts;
}

// Whether text is a covering set as the runs write it: {p1,p2,...}/L.
bool CoveringShaped(std::string_view text)
{
    const std::size_t close = text.find("}/");
    if (!text.starts_with('{') || close == std::string_view::npos || close < 2)
        return false;
    const std::string_view primes = text.substr(1, close - 1);
    const std::string_view period = text.substr(close + 2);
    return !period.empty() && DigitsOnly(period, false) && primes.front() != ',' && primes.back() != ',' &&
           primes.find(",,") == std::string_view::npos &&
           std::all_of(primes.begin(), primes.end(), [](char c) { return c == ',' || (c >= '0' && c <= '9'); });
}

// The exponents of each of the Nash windows.
constexpr std::uint32_t NashWindowLength = 10000;

ResumeLine ReadWeightRow(const WeightRunSettings& settings, std::string_view line)
{
    const std::optional<WeightRowParts> parts = SplitWeightRow(settings, line);
    const std::optional<std::uint64_t> position = parts ? settings.Walk.PositionOf(parts->K) : std::nullopt;
    if (!position)
        return Faulty("is not a row of this run's k");
    const Form& shape = settings.Shape;
    if (parts->Window != shape.Window())
        return Faulty("does not hold this run's window");
    if (parts->Remaining > parts->Window)
        return Faulty("has more remaining than its window");
    if (settings.Nash && (parts->Nash.Standard > NashWindowLength || parts->Nash.Modified > NashWindowLength))
        return Faulty("has Nash counts beyond their windows");
    if (settings.Covering && !parts->Covering.empty() && (parts->Remaining != 0 || !CoveringShaped(parts->Covering)))
        return Faulty("has a covering column that is no covering set of it");
    const std::string made = WeightRow(settings.Format, parts->K, static_cast<std::uint32_t>(parts->Remaining), shape,
                                       settings.Nash ? &parts->Nash : nullptr,
                                       settings.Covering ? &parts->Covering : nullptr);
    if (made != line)
        return Faulty("is not what this run writes for its remaining");
    return {position, {}};
}

std::size_t DecimalLength(std::uint64_t value)
{
    std::string text;
    AppendDecimal(text, value);
    return text.size();
}

std::uint64_t LastK(const KWalk& walk)
{
    return walk.Count == 0 ? walk.First : walk.KAt(walk.Count - 1);
}

// A weight or survivors run of the positions first, first + stride, ...,
// count of them, on one thread and without the header.
template <typename Settings>
Settings Sampled(const Settings& settings, std::uint64_t first, std::uint64_t stride, std::uint64_t count)
{
    Settings one = settings;
    one.Walk = settings.Walk;
    one.Walk.First = settings.Walk.KAt(first);
    one.Walk.Step = settings.Walk.Step * stride;
    one.Walk.Count = count;
    one.Header = false;
    one.Threads = 1;
    return one;
}

// ---- survivors

constexpr std::string_view BlockLead = "ABCD ";

// Reads a survivors file's lines in order: the k of a block and the n of
// its lines so far.
class SurvivorReader {
public:
    explicit SurvivorReader(const SurvivorRunSettings& settings) : Settings(settings) {}

    ResumeLine Read(std::string_view line)
    {
        if (Settings.Format == SurvivorFormat::Abcd && !line.starts_with(BlockLead))
            return Step(line);
        std::uint64_t k = 0;
        std::uint32_t n = 0;
        std::optional<std::string_view> rest;
        if (Settings.Format == SurvivorFormat::Abcd) {
            rest = ReadNumber(line.substr(BlockLead.size()), k);
            const std::size_t open = rest ? rest->find(" [") : std::string_view::npos;
            rest = open == std::string_view::npos ? std::nullopt : ReadNumber(rest->substr(open + 2), n);
        } else {
            rest = ReadNumber(line, k);
            rest = rest && rest->starts_with(' ') ? ReadNumber(rest->substr(1), n) : std::nullopt;
        }
        const std::optional<std::uint64_t> position = rest ? Settings.Walk.PositionOf(k) : std::nullopt;
        if (!position)
            return Faulty(NotOfThisRun);
        if (n < Settings.Shape.NFrom || n > Settings.Shape.NTo)
            return Faulty(OutsideWindow);
        std::string made;
        SurvivorLines(Settings.Format, Settings.Shape, k, made).Add(n);
        if (made != line)
            return Faulty("is not what this run writes for its k and n");
        const bool goesOn = InBlock && k == K;
        if (goesOn && n <= Previous)
            return Faulty("has an n not above the one before it");
        InBlock = true;
        K = k;
        Previous = n;
        return goesOn ? ResumeLine{} : ResumeLine{position, {}};
    }

    ResumeLine ReadStart(std::string_view start) const
    {
        std::string_view digits = start;
        char after = ' ';
        if (Settings.Format == SurvivorFormat::Abcd) {
            if (start.size() <= BlockLead.size())
                return BlockLead.starts_with(start) ? ResumeLine{} : Faulty(NoStart);
            if (!start.starts_with(BlockLead))
                return Faulty(NoStart);
            digits.remove_prefix(BlockLead.size());
            after = '*';
        }
        const std::size_t end = std::min(digits.find(after), digits.size());
        std::uint64_t k = 0;
        if (!DigitsOnly(digits.substr(0, end), false) || (end > 0 && !ReadNumber(digits.substr(0, end), k)))
            return Faulty(NoStart);
        if (end == digits.size())
            return {};
        return Starting(end > 0 ? Settings.Walk.PositionOf(k) : std::nullopt);
    }

private:
    // An abcd line after a block's first: the step to the next n.
    ResumeLine Step(std::string_view line)
    {
        std::uint64_t step = 0;
        const std::optional<std::string_view> rest = ReadNumber(line, step);
        if (!InBlock || !rest || *rest != "\n" || line.starts_with('0'))
            return Faulty(NotOfThisRun);
        if (step == 0)
            return Faulty("has an n not above the one before it");
        if (step > Settings.Shape.NTo - Previous)
            return Faulty(OutsideWindow);
        Previous += static_cast<std::uint32_t>(step);
        return {};
    }

    SurvivorRunSettings Settings;
    bool InBlock = false;
    std::uint64_t K = 0;
    std::uint32_t Previous = 0;
};

}  // namespace

ResumeLayout TextResumeLayout(const TextRunSettings& settings)
{
    const KWalk range = settings.Range;
    ResumeLayout layout;
    layout.LineEnd = "\r\n";
    layout.Count = range.Count;
    layout.EveryPosition = settings.Kind == TextFileKind::Summary;
    // The k of most digits at a full count, with the longest mark.
    const std::int32_t nmax = std::max(settings.NMax, 1);
    const auto firstK = static_cast<std::int32_t>(range.First);
    const auto last = static_cast<std::int32_t>(range.Count > 0 ? range.Last() : range.First);
    layout.LongestLine = std::max(TextFileLine(TextFileKind::LowRemain, firstK, nmax, nmax).size(),
                                  TextFileLine(TextFileKind::LowRemain, last, nmax, nmax).size()) +
                         std::strlen(RatingMark(0)) + layout.LineEnd.size();
    layout.Reader = [settings] {
        return [settings](std::string_view line) { return ReadTextLine(settings, line); };
    };
    layout.ReadStart = [range](std::string_view start) { return ReadTextStart(range, start); };
    layout.Fresh = [settings](std::uint64_t first, std::uint64_t stride, std::uint64_t count, TextFile& out) {
        // A range steps by one odd k: positions apart are run one by one.
        TextRunSettings one = settings;
        one.Threads = 1;
        const std::uint64_t runs = stride == 1 ? 1 : count;
        for (std::uint64_t i = 0; i < runs; ++i) {
            one.Range = settings.Range.Sub(first + i * stride, count / runs);
            RunTextFile(one, out, Never);
        }
    };
    return layout;
}

ResumeLayout WeightResumeLayout(const WeightRunSettings& settings)
{
    ResumeLayout layout;
    layout.Header = settings.Header
                        ? settings.Description + WeightHeader(settings.Format, settings.Nash, settings.Covering)
                        : std::string();
    layout.HeaderDifference = [description = settings.Description](std::string_view line) {
        return DescriptionDifference(line, description);
    };
    layout.Count = settings.Walk.Count;
    const Form& shape = settings.Shape;
    // The largest k at a full count; a covering set holds at most one prime
    // for each residue of its period.
    const NashCounts fullNash{NashWindowLength, NashWindowLength};
    const std::string noSet;
    std::size_t longest = WeightRow(settings.Format, LastK(settings.Walk), static_cast<std::uint32_t>(shape.Window()),
                                    shape, settings.Nash ? &fullNash : nullptr, settings.Covering ? &noSet : nullptr)
                              .size();
    if (settings.Covering) {
        const std::uint64_t period = std::min(shape.Window(), LongestCoveringPeriod);
        longest += 2 + 3 + period * (DecimalLength(shape.PrimeBound) + 1) + DecimalLength(period);
    }
    layout.LongestLine = std::max(longest, layout.Header.size());
    layout.Reader = [settings] {
        return [settings](std::string_view line) { return ReadWeightRow(settings, line); };
    };
    layout.Fresh = [settings](std::uint64_t first, std::uint64_t stride, std::uint64_t count, TextFile& out) {
        RunWeight(Sampled(settings, first, stride, count), out, Never);
    };
    return layout;
}

ResumeLayout SurvivorResumeLayout(const SurvivorRunSettings& settings)
{
    ResumeLayout layout;
    layout.Header = settings.Header ? SurvivorFileHeader(settings.Format, settings.Shape) : std::string();
    layout.Count = settings.Walk.Count;
    layout.EveryPosition = false;
    layout.Blocks = true;
    std::string widest;
    SurvivorLines(settings.Format, settings.Shape, LastK(settings.Walk), widest).Add(settings.Shape.NTo);
    layout.LongestLine = std::max({layout.Header.size(), widest.size(), DecimalLength(settings.Shape.NTo) + 1});
    layout.Reader = [settings]() -> std::function<ResumeLine(std::string_view)> {
        const auto reader = std::make_shared<SurvivorReader>(settings);
        return [reader](std::string_view line) { return reader->Read(line); };
    };
    layout.ReadStart = [settings](std::string_view start) { return SurvivorReader(settings).ReadStart(start); };
    layout.Fresh = [settings](std::uint64_t first, std::uint64_t stride, std::uint64_t count, TextFile& out) {
        RunSurvivors(Sampled(settings, first, stride, count), out, Never);
    };
    return layout;
}

}  // namespace velmar
