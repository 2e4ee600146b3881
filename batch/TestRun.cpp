#include "batch/TestRun.h"

#include "batch/BatchOptions.h"
#include "batch/BatchProgress.h"
#include "batch/TermFile.h"
#include "batch/WeightRun.h"
#include "platform/OutputTarget.h"
#include "platform/RunError.h"
#include "platform/TextFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace velmar {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char CheckpointMagic[] = "velmar-batch test checkpoint 1";
constexpr std::size_t NoIndex = std::numeric_limits<std::size_t>::max();

// What the writer asks of a worker whose test is running; a worker meets the
// request when its test stops at the next step.
constexpr unsigned SnapshotRequest = 1u << 0;  // hand over the test's state and go on
constexpr unsigned CancelRequest = 1u << 1;    // drop the test: an earlier term of its k is prime
constexpr unsigned QuitRequest = 1u << 2;      // hand over the state and end

struct Job {
    std::uint32_t KIndex;
    std::uint32_t N;
};

struct Worker {
    std::atomic<bool> Halt{false};
    std::atomic<std::uint32_t> Permille{0};  // of the running test
    unsigned Requests = 0;
    std::size_t Index = NoIndex;  // the term under test
    std::thread Thread;
};

bool IsPrimeVerdict(const PrpResult& result)
{
    return result.Verdict != PrpVerdict::Composite;
}

std::string SideText(int c)
{
    return c > 0 ? "+1" : "-1";
}

std::string TermText(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c)
{
    std::string text;
    AppendDecimal(text, k);
    text += '*';
    AppendDecimal(text, b);
    text += '^';
    AppendDecimal(text, n);
    return text + SideText(c);
}

// A term's share of the work: a test makes one step per bit, each a product
// of numbers of that many bits.
double WorkOf(std::uint64_t k, std::uint32_t b, std::uint32_t n)
{
    const double bits = static_cast<double>(n) * std::log2(static_cast<double>(b)) +
                        std::log2(static_cast<double>(k)) + 1.0;
    return bits * bits * std::max(1.0, std::log2(bits));
}

std::uint64_t Identity(const TestRunSettings& settings)
{
    // FNV-1a over everything that decides the lines.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xff;
            hash *= 1099511628211ull;
        }
    };
    const TestTerms& terms = settings.Terms;
    mix(terms.Base);
    mix(static_cast<std::uint64_t>(terms.Side + 1));
    mix(settings.StopOnPrime ? 1 : 0);
    for (std::size_t i = 0; i < terms.Ks.size(); ++i) {
        mix(terms.Ks[i]);
        mix(terms.Ns[i].size());
        for (const std::uint32_t n : terms.Ns[i])
            mix(n);
    }
    return hash;
}

std::string Hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// The state a checkpoint keeps: the lines written, the results that wait for
// earlier ones and the tests under way.
struct Checkpoint {
    std::uint64_t Identity = 0;
    std::size_t WriteIndex = 0;
    std::string Written;
    std::vector<std::size_t> WrittenPrimes;  // indices of the primes among the lines written
    std::map<std::size_t, PrpResult> Ready;
    std::map<std::size_t, PrpCheckpoint> Running;
};

std::string CheckpointText(const Checkpoint& state)
{
    std::ostringstream text;
    text << CheckpointMagic << '\n' << "terms " << Hex(state.Identity) << '\n';
    text << "written " << state.WriteIndex << ' ' << state.Written.size() << '\n' << state.Written;
    for (const std::size_t index : state.WrittenPrimes)
        text << "prime " << index << '\n';
    for (const auto& [index, result] : state.Ready)
        text << "done " << index << ' ' << static_cast<int>(result.Verdict) << ' ' << static_cast<int>(result.Method)
             << ' ' << Hex(result.Res64) << '\n';
    for (const auto& [index, test] : state.Running)
        text << "state " << index << ' ' << static_cast<int>(test.Method) << ' ' << test.Iteration << ' '
             << test.Residue.get_str(16) << '\n';
    text << "end\n";
    return text.str();
}

[[noreturn]] void BadCheckpoint(const QByteArray& path, const std::string& why)
{
    throw RunError("Checkpoint " + path.toStdString() + ": " + why);
}

Checkpoint ReadCheckpoint(const QByteArray& path, std::size_t jobCount)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    if (!in)
        throw ArgumentError("--resume: no checkpoint '" + path.toStdString() + "' of a stopped run to continue");
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream text(all);
    Checkpoint state;
    std::string magic;
    std::getline(text, magic);
    std::string word;
    std::string identity;
    std::size_t bytes = 0;
    if (magic != CheckpointMagic || !(text >> word >> identity) || word != "terms" ||
        !(text >> word >> state.WriteIndex >> bytes) || word != "written" || text.get() != '\n' ||
        state.WriteIndex > jobCount || bytes > all.size())
        BadCheckpoint(path, "not a checkpoint of velmar-batch test");
    state.Identity = std::stoull(identity, nullptr, 16);
    state.Written.resize(bytes);
    text.read(state.Written.data(), static_cast<std::streamsize>(bytes));
    bool ended = false;
    while (!ended && text >> word) {
        std::size_t index = 0;
        int verdict = 0;
        int method = 0;
        std::string hex;
        if (word == "end") {
            ended = true;
        } else if (word == "prime" && text >> index) {
            state.WrittenPrimes.push_back(index);
        } else if (word == "done" && text >> index >> verdict >> method >> hex && index < jobCount) {
            PrpResult& result = state.Ready[index];
            result.Verdict = static_cast<PrpVerdict>(verdict);
            result.Method = static_cast<PrpMethod>(method);
            result.Res64 = std::stoull(hex, nullptr, 16);
        } else if (word == "state") {
            PrpCheckpoint test;
            if (!(text >> index >> method >> test.Iteration >> hex) || index >= jobCount ||
                test.Residue.set_str(hex, 16) != 0)
                BadCheckpoint(path, "a test's state is damaged");
            test.Method = static_cast<PrpMethod>(method);
            state.Running[index] = test;
        } else {
            break;
        }
    }
    if (!ended)
        BadCheckpoint(path, "the file is damaged");
    return state;
}

void WriteCheckpoint(const QByteArray& path, const Checkpoint& state)
{
    OutputTarget target(path, OutputFailureText::NamedReason);
    target.Open();
    target.Write(CheckpointText(state));
    target.Commit();
}

// The checkpoint --resume continues, once it is found to be of these terms
// and options.
Checkpoint ResumedCheckpoint(const TestRunSettings& settings)
{
    if (!settings.CheckpointPath)
        throw ArgumentError("--resume needs -o FILE, the file to continue");
    Checkpoint saved = ReadCheckpoint(*settings.CheckpointPath, settings.Terms.Count());
    if (saved.Identity != Identity(settings))
        throw ArgumentError("--resume: the checkpoint '" + settings.CheckpointPath->toStdString() +
                            "' is of other terms or options");
    return saved;
}

class TestRunner {
public:
    TestRunner(const TestRunSettings& settings, TextFile& out, TextFile* primes, const std::atomic<bool>& stop,
               const std::function<void(const TestProgress&)>& progress)
        : Settings(settings), Terms(settings.Terms), Out(out), Primes(primes), Stop(stop), Progress(progress),
          Workers(static_cast<std::size_t>(std::max(1, settings.Threads)))
    {
        for (std::size_t i = 0; i < Terms.Ks.size(); ++i) {
            for (const std::uint32_t n : Terms.Ns[i])
                Jobs.push_back({static_cast<std::uint32_t>(i), n});
        }
        WorkFrom.assign(Jobs.size() + 1, 0.0);
        for (std::size_t i = Jobs.size(); i-- > 0;)
            WorkFrom[i] = WorkFrom[i + 1] + WorkOf(Terms.Ks[Jobs[i].KIndex], Terms.Base, Jobs[i].N);
        FirstPrime.assign(Terms.Ks.size(), NoIndex);
        State.Identity = Identity(settings);
    }

    RunOutcome Run()
    {
        if (Settings.Resume)
            Resume();
        if (Settings.CheckpointPath)
            WriteCheckpoint(*Settings.CheckpointPath, State);
        Start = Clock::now();
        const auto every = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(Settings.CheckpointMinutes * 60.0));

        for (Worker& worker : Workers)
            worker.Thread = std::thread([this, &worker] { Work(worker); });
        std::unique_lock lock(Mutex, std::defer_lock);
        try {
            lock.lock();
            return Write(lock, every);
        } catch (...) {
            // An output error: the workers end before it goes on.
            if (!lock.owns_lock())
                lock.lock();
            if (!Workers.front().Thread.joinable())
                throw;
            Quit(lock);
            throw;
        }
    }

private:
    // The writer's loop: the lines in order, checkpoints, progress and stops.
    RunOutcome Write(std::unique_lock<std::mutex>& lock, Clock::duration every)
    {
        Clock::time_point lastCheckpoint = Start;
        Clock::time_point lastProgress = Start;
        while (true) {
            Changed.wait_for(lock, std::chrono::milliseconds(100));
            std::string lines;
            std::string primeLines;
            TakeWritable(lines, primeLines);
            if (!lines.empty()) {
                lock.unlock();
                Out.Write(lines);
                Out.Flush();
                if (Primes != nullptr && !primeLines.empty()) {
                    Primes->Write(primeLines);
                    Primes->Flush();
                }
                lock.lock();
            }
            if (Error)
                break;
            if (State.WriteIndex == Jobs.size())
                break;
            const Clock::time_point now = Clock::now();
            if (Stop.load()) {
                Quit(lock);
                if (Error)
                    std::rethrow_exception(Error);
                if (Settings.CheckpointPath)
                    WriteCheckpoint(*Settings.CheckpointPath, SnapshotOf({}));
                return RunOutcome::Interrupted;
            }
            if (Settings.CheckpointPath && now - lastCheckpoint >= every) {
                const Checkpoint state = SnapshotOf(CollectRunning(lock));
                lock.unlock();
                WriteCheckpoint(*Settings.CheckpointPath, state);
                lock.lock();
                lastCheckpoint = Clock::now();
            }
            if (Progress && now - lastProgress >= std::chrono::milliseconds(500)) {
                Progress(ProgressNow());
                lastProgress = now;
            }
        }
        Quit(lock);
        if (Error)
            std::rethrow_exception(Error);
        if (Progress)
            Progress(ProgressNow());
        if (Settings.CheckpointPath && ::unlink(Settings.CheckpointPath->constData()) != 0 && errno != ENOENT)
            throw RunError("Cannot remove " + Settings.CheckpointPath->toStdString());
        return RunOutcome::Completed;
    }

    void Resume()
    {
        State = ResumedCheckpoint(Settings);
        Saved = State.Running;
        State.Running.clear();
        for (const std::size_t index : State.WrittenPrimes) {
            if (index < Jobs.size())
                FirstPrime[Jobs[index].KIndex] = std::min(FirstPrime[Jobs[index].KIndex], index);
        }
        for (const auto& [index, result] : State.Ready) {
            if (IsPrimeVerdict(result))
                FirstPrime[Jobs[index].KIndex] = std::min(FirstPrime[Jobs[index].KIndex], index);
        }
        Out.Write(State.Written);
        Out.Flush();
        if (Primes != nullptr) {
            std::string primeLines;
            for (const std::size_t index : State.WrittenPrimes)
                primeLines += TermLine(index);
            Primes->Write(primeLines);
            Primes->Flush();
        }
    }

    std::string TermLine(std::size_t index) const
    {
        const Job& job = Jobs[index];
        return TermText(Terms.Ks[job.KIndex], Terms.Base, job.N, Terms.Side) + '\n';
    }

    // An earlier term of its k is prime: the term is neither tested nor reported.
    bool Pruned(std::size_t index) const
    {
        return Settings.StopOnPrime && FirstPrime[Jobs[index].KIndex] < index;
    }

    // The lines that may go out now, in order; under the lock.
    void TakeWritable(std::string& lines, std::string& primeLines)
    {
        while (State.WriteIndex < Jobs.size()) {
            const std::size_t index = State.WriteIndex;
            if (!Pruned(index)) {
                const auto ready = State.Ready.find(index);
                if (ready == State.Ready.end())
                    break;
                const Job& job = Jobs[index];
                const std::string line =
                    TestResultLine(Terms.Ks[job.KIndex], Terms.Base, job.N, Terms.Side, ready->second);
                lines += line;
                State.Written += line;
                if (IsPrimeVerdict(ready->second)) {
                    primeLines += TermLine(index);
                    State.WrittenPrimes.push_back(index);
                }
                State.Ready.erase(ready);
            }
            ++State.WriteIndex;
        }
    }

    void Ask(Worker& worker, unsigned request)
    {
        worker.Requests |= request;
        worker.Halt.store(true);
    }

    // The states of the running tests, handed over by their workers.
    std::map<std::size_t, PrpCheckpoint> CollectRunning(std::unique_lock<std::mutex>& lock)
    {
        Snapshots.clear();
        for (Worker& worker : Workers) {
            if (worker.Index != NoIndex)
                Ask(worker, SnapshotRequest);
        }
        Changed.wait(lock, [this] {
            return std::none_of(Workers.begin(), Workers.end(),
                                [](const Worker& worker) { return (worker.Requests & SnapshotRequest) != 0; });
        });
        return std::move(Snapshots);
    }

    // The checkpoint of the moment: the running tests' states and those
    // restored but not yet taken up.
    Checkpoint SnapshotOf(std::map<std::size_t, PrpCheckpoint> running) const
    {
        Checkpoint state = State;
        state.Running = std::move(running);
        for (const auto& [index, test] : Saved) {
            if (index >= State.WriteIndex && !Pruned(index))
                state.Running.emplace(index, test);
        }
        return state;
    }

    // Ends the workers; a stopped test's state goes to Saved.
    void Quit(std::unique_lock<std::mutex>& lock)
    {
        Quitting = true;
        for (Worker& worker : Workers)
            Ask(worker, QuitRequest);
        lock.unlock();
        for (Worker& worker : Workers) {
            if (worker.Thread.joinable())
                worker.Thread.join();
        }
        lock.lock();
    }

    void Work(Worker& worker)
    {
        try {
            WorkOn(worker);
        } catch (...) {
            const std::lock_guard guard(Mutex);
            if (!Error)
                Error = std::current_exception();
            worker.Index = NoIndex;
            worker.Requests = 0;
            Changed.notify_all();
        }
    }

    void WorkOn(Worker& worker)
    {
        std::unique_lock lock(Mutex);
        while (!Quitting && !Error) {
            while (NextJob < Jobs.size() && (Pruned(NextJob) || State.Ready.count(NextJob) != 0))
                ++NextJob;
            if (NextJob == Jobs.size())
                break;
            const std::size_t index = NextJob++;
            worker.Index = index;
            std::optional<PrpCheckpoint> restored;
            if (const auto saved = Saved.find(index); saved != Saved.end()) {
                restored = saved->second;
                Saved.erase(saved);
            }
            lock.unlock();

            const Job& job = Jobs[index];
            const std::uint64_t k = Terms.Ks[job.KIndex];
            PrimalityTest test(k, Terms.Base, job.N, Terms.Side);
            if (restored && !test.Restore(*restored))
                BadCheckpoint(*Settings.CheckpointPath, "the state of " + TermText(k, Terms.Base, job.N, Terms.Side) +
                                                            " does not fit the term");
            PrpControl control;
            control.Stop = &worker.Halt;
            control.Progress = [&worker](std::uint64_t done, std::uint64_t total) {
                worker.Permille.store(static_cast<std::uint32_t>(total > 0 ? done * 1000 / total : 1000));
            };
            bool dropped = false;
            while (true) {
                const bool finished = test.Run(control);
                lock.lock();
                const unsigned requests = worker.Requests;
                worker.Requests = 0;
                worker.Halt.store(false);
                if (finished)
                    break;
                if ((requests & CancelRequest) != 0) {
                    dropped = true;
                    break;
                }
                if ((requests & (SnapshotRequest | QuitRequest)) != 0)
                    ((requests & QuitRequest) != 0 ? Saved : Snapshots)[index] = test.State();
                Changed.notify_all();
                if ((requests & QuitRequest) != 0) {
                    worker.Index = NoIndex;
                    return;
                }
                lock.unlock();
            }
            worker.Index = NoIndex;
            worker.Permille.store(0);
            if (!dropped) {
                const PrpResult& result = test.Result();
                State.Ready[index] = result;
                DoneWork += WorkOf(k, Terms.Base, job.N);
                if (IsPrimeVerdict(result) && index < FirstPrime[job.KIndex]) {
                    FirstPrime[job.KIndex] = index;
                    if (Settings.StopOnPrime) {
                        for (Worker& other : Workers) {
                            if (other.Index != NoIndex && other.Index > index && Jobs[other.Index].KIndex == job.KIndex)
                                Ask(other, CancelRequest);
                        }
                    }
                }
            }
            Changed.notify_all();
        }
        worker.Index = NoIndex;
    }

    // Under the lock. The terms left are those not started and those under way.
    TestProgress ProgressNow() const
    {
        TestProgress progress;
        double running = 0;
        double runningLeft = 0;
        for (const Worker& worker : Workers) {
            if (worker.Index != NoIndex) {
                const Job& job = Jobs[worker.Index];
                const double work = WorkOf(Terms.Ks[job.KIndex], Terms.Base, job.N);
                const double share = worker.Permille.load() / 1000.0;
                running += work * share;
                runningLeft += work * (1.0 - share);
                ++progress.TermsLeft;
            }
        }
        progress.TermsLeft += Jobs.size() - NextJob;
        const double seconds = std::chrono::duration<double>(Clock::now() - Start).count();
        const double done = DoneWork + running;
        if (done > 0 && seconds > 0)
            progress.SecondsLeft = (WorkFrom[NextJob] + runningLeft) * seconds / done;
        return progress;
    }

    const TestRunSettings& Settings;
    const TestTerms& Terms;
    TextFile& Out;
    TextFile* Primes;
    const std::atomic<bool>& Stop;
    const std::function<void(const TestProgress&)>& Progress;

    std::vector<Job> Jobs;
    std::vector<double> WorkFrom;  // the work of the terms from an index to the end
    std::vector<std::size_t> FirstPrime;  // per k: the index of its least prime known

    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<Worker> Workers;
    Checkpoint State;  // its Running stays empty; the tests' states are in Saved and Snapshots
    std::map<std::size_t, PrpCheckpoint> Saved;      // to take up: from the checkpoint, or of stopped tests
    std::map<std::size_t, PrpCheckpoint> Snapshots;  // handed over for the checkpoint being written
    std::size_t NextJob = 0;
    bool Quitting = false;
    std::exception_ptr Error;
    Clock::time_point Start;
    double DoneWork = 0;
};

}  // namespace

std::uint64_t TestTerms::Count() const
{
    std::uint64_t count = 0;
    for (const std::vector<std::uint32_t>& ns : Ns)
        count += ns.size();
    return count;
}

std::string TestResultLine(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c, const PrpResult& result)
{
    std::string line = TermText(k, b, n, c);
    switch (result.Verdict) {
    case PrpVerdict::Prime:
        return line + " is prime!\n";
    case PrpVerdict::ProbablePrime:
        return line + " is 3-PRP!\n";
    case PrpVerdict::Composite:
        break;
    }
    return line + " is not prime.  RES64: " + Hex(result.Res64) + '\n';
}

QByteArray TestCheckpointPath(const QByteArray& outputPath)
{
    return outputPath + ".checkpoint";
}

RunOutcome RunTests(const TestRunSettings& settings, TextFile& out, TextFile* primes, const std::atomic<bool>& stop,
                    const std::function<void(const TestProgress&)>& progress)
{
    TestRunner runner(settings, out, primes, stop, progress);
    return runner.Run();
}

namespace {

TestTerms WindowTerms(const WeightOptions& weight)
{
    TestTerms terms;
    terms.Base = weight.Shape.Base;
    terms.Side = weight.Shape.Side;
    const KWalk walk = WalkOf(weight);
    if (walk.Count > MostTestTerms / weight.Shape.Window())
        throw ArgumentError("--from " + std::to_string(weight.FromK) + " --to " + std::to_string(weight.ToK) +
                            " --n-from " + std::to_string(weight.Shape.NFrom) + " --n-to " +
                            std::to_string(weight.Shape.NTo) + ": more than " + std::to_string(MostTestTerms) +
                            " terms");
    std::vector<std::uint32_t> ns;
    for (std::uint32_t n = weight.Shape.NFrom; n <= weight.Shape.NTo; ++n)
        ns.push_back(n);
    for (std::uint64_t i = 0; i < walk.Count; ++i) {
        terms.Ks.push_back(walk.KAt(i));
        terms.Ns.push_back(ns);
    }
    return terms;
}


// The terms of a survivors file.
TestTerms FileTerms(const QByteArray& path)
{
    TermFileContents file = ReadTermFile(path);
    TestTerms terms;
    terms.Base = file.Base;
    terms.Side = file.Side;
    terms.Ks = std::move(file.Ks);
    terms.Ns = std::move(file.Ns);
    if (terms.Count() > MostTestTerms)
        throw ArgumentError("-i " + path.toStdString() + ": more than " + std::to_string(MostTestTerms) + " terms");
    for (std::size_t i = 0; i < terms.Ks.size(); ++i) {
        if (terms.Ks[i] == 0 || (!terms.Ns[i].empty() && terms.Ns[i].front() == 0))
            throw RunError(path.toStdString() + ": the term " + std::to_string(terms.Ks[i]) + "*" +
                           std::to_string(terms.Base) + "^" + std::to_string(terms.Ns[i].empty() ? 0 : terms.Ns[i].front()) +
                           " needs k >= 1 and n >= 1 to be tested");
    }
    return terms;
}

}  // namespace

RunOutcome RunTestCommand(const BatchOptions& options, const std::atomic<bool>& stop)
{
    TestRunSettings settings;
    settings.Terms = options.Test.InputPath ? FileTerms(*options.Test.InputPath) : WindowTerms(options.Weight);
    settings.Threads = options.Threads > 0 ? options.Threads : DefaultThreadCount();
    settings.StopOnPrime = options.Test.StopOnPrime;
    settings.CheckpointMinutes = options.Test.CheckpointMinutes;
    settings.Resume = options.Resume;
    if (options.OutputPath)
        settings.CheckpointPath = TestCheckpointPath(*options.OutputPath);

    // The line is redrawn in place, so only on a terminal that the lines
    // themselves do not go to.
    std::function<void(const TestProgress&)> progress;
    bool drawn = false;
    if (!options.Quiet && ::isatty(STDERR_FILENO) != 0 && (options.OutputPath || ::isatty(STDOUT_FILENO) == 0)) {
        progress = [&drawn](const TestProgress& now) {
            const std::string left = now.SecondsLeft < 0 ? std::string("-:--:--") : ProgressTime(now.SecondsLeft);
            std::fprintf(stderr, "\r%llu terms left   %s left\x1b[K", static_cast<unsigned long long>(now.TermsLeft),
                         left.c_str());
            std::fflush(stderr);
            drawn = true;
        };
    }
    // A checkpoint --resume refuses leaves the files as they are.
    if (settings.Resume)
        ResumedCheckpoint(settings);
    TextFile out;
    TextFile primes;
    if (options.OutputPath)
        out.RewriteNative(*options.OutputPath);
    else
        out.AttachDescriptor(STDOUT_FILENO);
    if (options.Test.PrimesPath)
        primes.RewriteNative(*options.Test.PrimesPath);
    const RunOutcome outcome =
        RunTests(settings, out, options.Test.PrimesPath ? &primes : nullptr, stop, progress);
    if (drawn)
        std::fputs("\r\x1b[K", stderr);
    out.Close();
    primes.Close();
    return outcome;
}

}  // namespace velmar
