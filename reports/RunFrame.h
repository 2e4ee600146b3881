#pragma once

#include "engine/CongruenceEngine.h"
#include "platform/TextFile.h"

#include <cstdint>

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

private:
    RunHost& Host;
    TextFile File;
};

}  // namespace velmar
