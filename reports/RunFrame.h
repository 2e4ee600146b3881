#pragma once

#include "engine/CongruenceEngine.h"
#include "platform/TextFile.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace velmar {

class ReportPrinter;
class RunHost;

// The run parameters, Busy, the odd-k walk and the three runs.
// Errors after the start undo the start and pass on to the caller.
class RunFrame {
public:
    explicit RunFrame(RunHost& host);

    std::int32_t StartK = 0;
    std::int32_t EndK = 0;
    bool Busy = false;
    // NMax lives in the engine, which reads it at every step of its scan.
    CongruenceEngine Engine;

    void FormShow();
    void ConguListClick();
    void BnTextfilClick();
    void BnLowRemClick();
    void ReportPrinter1PrintHeader(ReportPrinter& sender);
    void ReportPrinter1Print(ReportPrinter& sender);

    // For the immediate end: flushes and closes a run's open file, never throws.
    void CloseOpenFile() noexcept;

    // The largest NMax a run uses; larger field values are cut down to it.
    static constexpr std::int32_t NMaxLimit = 99999;

private:
    // What a run does with one k and its remaining count.
    using Step = std::function<void(std::int32_t k, std::int32_t remain)>;

    // The start steps; false (and nothing done) while a run is in progress.
    bool StartRun(const QString& stateText, double* limit);
    // The end steps after a finished walk or a cancelled save dialog.
    void EndRun(const QString& message);
    // Undoes the start after an error, which the caller then passes on.
    void UndoStart() noexcept;
    // The two text-file runs: the save dialog, the file and the walk.
    void TextFileRun(const Step& step);
    // The odd k from StartK | 1 up to EndK, with events after each k.
    void Walk(bool showK, const Step& step);

    RunHost& Host;
    TextFile File;
};

}  // namespace velmar
