#pragma once

#include <QStringList>
#include <atomic>

namespace velmar {

// Exit codes of velmar-batch.
inline constexpr int ExitDone = 0;
inline constexpr int ExitRunError = 1;      // I/O, NMax 0, the PDF
inline constexpr int ExitBadArguments = 2;
inline constexpr int ExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// One invocation of velmar-batch with the arguments after the program name.
// Lines go to standard output or -o, the usage to standard output, messages
// and the progress bar to standard error. stop is the flag Ctrl-C sets.
// Returns the exit code; never exits itself.
int RunBatch(const QStringList& args, const std::atomic<bool>& stop);

}  // namespace velmar
