#include "reports/RunFrame.h"

#include "engine/plan/KWalk.h"
#include "platform/Conversions.h"
#include "platform/ReportPrinter.h"
#include "reports/ReportLines.h"
#include "reports/RunHost.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace velmar {

namespace {
constexpr int KPanel = 0;
constexpr int StatePanel = 1;
constexpr int PrimePanel = 2;

// Room the printed list asks for, in lines: a block takes CongCount + 3
// (K line, heading, congruences, empty line) and asks one more than that;
// a K line needs room for itself, the heading and a first congruence.
constexpr int BlockExtraLines = 4;
constexpr int KLineRoom = 3;
constexpr double PageLabelRight = 7.0;
constexpr double MergedListLeft = 5.0;
}  // namespace

RunFrame::RunFrame(RunHost& host) : Host(host)
{
    Engine.ReportPrimeProgress = [this](std::int32_t prime) {
        Host.SetPanelText(PrimePanel, QString::number(prime));
        Host.ProcessPendingEvents(RunMoment::InScan);
    };
}

void RunFrame::FormShow()
{
    Busy = false;
}

std::optional<RunFrame::StartedRun> RunFrame::StartRun(const QString& stateText, LimitField limitField)
{
    if (Busy)
        return std::nullopt;
    // Every field is converted while the frame is still idle, so a bad one
    // stops the command with nothing to undo.
    StartedRun started;
    StartK = StrToInt(Host.FieldText(Field::LowK));
    EndK = StrToInt(Host.FieldText(Field::HiK));
    Engine.NMax = StrToInt(Host.FieldText(Field::MaxN));
    if (limitField == LimitField::Read)
        started.Limit = StrToFloat(Host.FieldText(Field::Lowrem));
    if (Engine.NMax > NMaxLimit)
        Engine.NMax = NMaxLimit;
    Busy = true;
    try {
        Host.SetPanelText(StatePanel, stateText);
    } catch (...) {
        UndoStart();
        throw;
    }
    return started;
}

void RunFrame::EndRun(const QString& message)
{
    Host.SetPanelText(StatePanel, QString::fromLatin1(IdleState));
    Busy = false;
    Host.ShowInformation(message);
}

void RunFrame::UndoStart() noexcept
{
    CloseOpenFile();
    // The error being passed on is the one the user must see; a failure to
    // repaint must not replace it.
    try {
        Host.SetPanelText(StatePanel, QString::fromLatin1(IdleState));
    } catch (...) {
    }
    Busy = false;
}

int RunFrame::DefaultWorkerThreads() noexcept
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunFrame::CloseOpenFile() noexcept
{
    // The workers end first: the program may end right after, and they must
    // not outlive what they read.
    if (Counting != nullptr)
        Counting->Stop();
    try {
        File.Close();
    } catch (...) {
    }
}

void RunFrame::Walk(KPanelShows panel, const Step& step)
{
    const KWalk walk = KWalk::OddOf(StartK, EndK);
    if (walk.Count == 0)
        return;
    Engine.PlanRun(static_cast<std::int32_t>(walk.First), static_cast<std::int32_t>(walk.Last()));
    for (std::uint64_t i = 0; i < walk.Count; ++i) {
        const std::int32_t k = static_cast<std::int32_t>(walk.KAt(i));
        if (panel == KPanelShows::EachK)
            Host.SetPanelText(KPanel, QString::number(k));
        Engine.CollectCongruences(k);
        const std::int32_t remain = Engine.CountRemaining(Engine.NMax);
        step(k, remain);
        Host.ProcessPendingEvents(RunMoment::AfterK);
    }
}

void RunFrame::CountedWalk(const Step& step)
{
    const KWalk walk = KWalk::OddOf(StartK, EndK);
    if (walk.Count == 0)
        return;
    TextRunSettings settings;
    settings.Range = walk;
    settings.NMax = Engine.NMax;
    settings.Threads = WorkerThreads;
    CountStream counts(settings);
    Counting = &counts;
    struct Forget {
        CountStream*& Running;
        ~Forget() { Running = nullptr; }
    } forget{Counting};
    // The engine's scan reports the same primes for every k; they are shown,
    // with their events, as the scan of the k on this thread would show them.
    const std::vector<std::int32_t> reported = CongruenceEngine::ProgressPrimes(Engine.NMax);
    counts.ForEach(
        [&](std::int32_t k, std::int32_t remain) {
            Host.SetPanelText(KPanel, QString::number(k));
            if (Engine.ReportPrimeProgress)
                for (const std::int32_t prime : reported)
                    Engine.ReportPrimeProgress(prime);
            step(k, remain);
            Host.ProcessPendingEvents(RunMoment::AfterK);
        },
        [this] { Host.ProcessEventsWhileWaiting(); });
}

void RunFrame::TextFileRun(TextFileKind kind, const QString& stateText)
{
    const std::optional<StartedRun> started =
        StartRun(stateText, kind == TextFileKind::LowRemain ? LimitField::Read : LimitField::Unused);
    if (!started)
        return;
    const double limit = started->Limit;
    try {
        if (const std::optional<QString> name = Host.AskSaveFileName()) {
            File.Rewrite(*name);
            const Step writeLine = [this, kind, limit](std::int32_t k, std::int32_t remain) {
                if (const std::optional<std::string> line = TextFileStep(kind, k, remain, Engine.NMax, limit))
                    File.WriteLine(*line);
            };
            if (WorkerThreads > 0)
                CountedWalk(writeLine);
            else
                Walk(KPanelShows::EachK, writeLine);
            File.Close();
        }
    } catch (...) {
        UndoStart();
        throw;
    }
    EndRun(QStringLiteral("Done!"));
}

void RunFrame::BnTextfilClick()
{
    TextFileRun(TextFileKind::Summary, QString::fromLatin1(SummaryState));
}

void RunFrame::BnLowRemClick()
{
    TextFileRun(TextFileKind::LowRemain, QString::fromLatin1(LowRemainState));
}

void RunFrame::ConguListClick()
{
    if (!StartRun(QString::fromLatin1(ListState), LimitField::Unused))
        return;
    try {
        ReportPrinter& printer = Host.Printer();
        printer.OnPrintHeader = [this](ReportPrinter& sender) { ReportPrinter1PrintHeader(sender); };
        printer.OnPrint = [this](ReportPrinter& sender) { ReportPrinter1Print(sender); };
        // Events also run while finished pages are handed on.
        printer.ProcessEvents = [this] { Host.ProcessPendingEvents(RunMoment::PageHandedOn); };
        printer.RunJob();
    } catch (...) {
        UndoStart();
        throw;
    }
    EndRun(QStringLiteral("Klart!"));
}

void RunFrame::ReportPrinter1PrintHeader(ReportPrinter& sender)
{
    // The font is chosen once per job and carries over every page break.
    if (sender.PageNumber() == 1)
        sender.ChooseFont(QStringLiteral("Arial"), 10);
    sender.SwitchBold(true);
    // The field texts as typed now, so edits during a job reach later pages.
    sender.WriteText(QStringLiteral("Tarvo-congurenses from ") + Host.FieldText(Field::LowK) + QStringLiteral(" to ") +
                     Host.FieldText(Field::HiK) + QStringLiteral("   nMax = ") + QString::number(Engine.NMax));
    sender.WriteRightAt(QStringLiteral("Sid ") + QString::number(sender.PageNumber()), PageLabelRight);
    sender.EndLine();
    sender.EndLine();
    sender.SwitchBold(false);
}

void RunFrame::ReportPrinter1Print(ReportPrinter& sender)
{
    Walk(KPanelShows::Nothing, [this, &sender](std::int32_t k, std::int32_t remain) {
        // A block that fits on no page of its own still starts on a fresh one.
        if (sender.RemainingLines() < Engine.CongCount + BlockExtraLines && Host.ListCongruences())
            sender.BreakPage();
        if (sender.RemainingLines() < KLineRoom)
            sender.BreakPage();
        const QString kLine = KLine(k, remain, Engine.NMax);
        sender.SwitchBold(true);
        sender.WriteTextLine(kLine);
        sender.SwitchBold(false);
        if (Host.ListCongruences()) {
            sender.SwitchUnderline(true);
            sender.WriteTextLine(QStringLiteral("Congurences"));
            sender.SwitchUnderline(false);
            for (std::int32_t i = 1; i <= Engine.CongCount; ++i) {
                sender.WriteText(CongruenceLine(Engine.CongResidue[i], Engine.CongOrder[i], Engine.CongPrime[i]));
                const std::string& merged = Engine.CongMerged[i];
                if (!merged.empty())
                    sender.WriteLeftAt(QString::fromStdString(merged), MergedListLeft);
                sender.EndLine();
                if (sender.RemainingLines() <= 0)
                    sender.BreakPage();
            }
        }
        sender.EndLine();
    });
}

}  // namespace velmar
