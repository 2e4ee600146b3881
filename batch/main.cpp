#include "batch/BatchCommand.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> StopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int)
{
    StopRequested.store(true);
}

}  // namespace

int main(int argc, char** argv)
{
    // The first Ctrl-C asks for a clean stop; the handler is then reset, so
    // a second one ends the process at once.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return velmar::RunBatch(args, StopRequested);
}
