// velmar-batch sieve, the real binary: survivors and factors against trial
// division, known primes, continuing a file, stops by signal and by rate,
// factors applied from other runs, and bad arguments.

#include "BatchTestSupport.h"

#include "batch/SieveRun.h"
#include "batch/TermFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace velmar::test {
namespace {

// The product of two 64-bit residues needs up to 128 bits, so modular steps are done in this type.
// `__extension__` keeps pedantic warnings about the non-standard type quiet.
__extension__ typedef unsigned __int128 Wide;
using Args = std::vector<std::string>;
using Term = std::pair<std::uint64_t, std::uint32_t>;  // (k, n)

// Puts the subcommand in front of the arguments and returns the finished process's result. Tests
// that must signal a running process build a BatchProcess instead and add "sieve" themselves.
ProcessResult Sieve(const Args& args)
{
    Args all{"sieve"};
    all.insert(all.end(), args.begin(), args.end());
    return RunBatchProcess(all);
}

// Sieve of Eratosthenes with an exclusive bound. The primes come out ascending, which the trial
// division below relies on: its first hit is the smallest factor.
std::vector<std::uint64_t> PrimesBelow(std::uint64_t bound)
{
    std::vector<bool> composite(bound, false);
    std::vector<std::uint64_t> primes;
    for (std::uint64_t i = 2; i < bound; ++i) {
        if (composite[i])
            continue;
        primes.push_back(i);
        // Multiples below i*i have a smaller prime factor and are crossed out already.
        for (std::uint64_t j = i * i; j < bound; j += i)
            composite[j] = true;
    }
    return primes;
}

// k*b^n+c modulo p, one multiplication at a time.
std::uint64_t TermModulo(std::uint64_t k, std::uint64_t b, std::uint32_t n, int c, std::uint64_t p)
{
    // Only the sign of c matters here: it stands for -1 or +1. For k=3, b=2, n=2, c=-1, p=11 the
    // value goes 3, 6, 12 mod 11 = 1, and then (1+10) mod 11 = 0, since 3*4-1 is 11.
    Wide value = k % p;
    for (std::uint32_t i = 0; i < n; ++i)
        value = value * (b % p) % p;
    // Adding p-1 in place of subtracting 1 keeps the unsigned value from wrapping when it is 0.
    return static_cast<std::uint64_t>(c < 0 ? (value + p - 1) % p : (value + 1) % p);
}

// Tells whether the term is p itself, computed exactly and not modulo p. A prime term is divisible
// by itself and must still survive: 3*2^1-1 is 5, so p=5 does not count as its factor.
bool TermIs(std::uint64_t k, std::uint64_t b, std::uint32_t n, int c, std::uint64_t p)
{
    Wide term = k;
    // Growth stops once the product passes p+1. It therefore stays at or below the larger of k and
    // (p+1)*b, which fits 128 bits, and from there neither comparison below can hold.
    for (std::uint32_t i = 0; i < n && term <= Wide{p} + 1; ++i)
        term *= b;
    return c < 0 ? term == Wide{p} + 1 : term + 1 == p;
}

// Flattens the file's parallel arrays, where Ns[i] holds the exponents of Ks[i], into (k, n)
// pairs. Order and repeats are lost, so tests that care about them compare bytes.
std::set<Term> TermsOf(const TermFileContents& file)
{
    std::set<Term> terms;
    for (std::size_t i = 0; i < file.Ks.size(); ++i) {
        for (const std::uint32_t n : file.Ns[i])
            terms.insert({file.Ks[i], n});
    }
    return terms;
}

// The factor lines of a file by term.
std::map<Term, std::uint64_t> FactorsOf(const std::string& path)
{
    std::map<Term, std::uint64_t> factors;
    ReadFactorFile(QFile::encodeName(QString::fromStdString(path)), [&](const FactorLine& f) {
        // insert reports false for a term seen before, so a term listed twice fails the test,
        // while the map keeps the first factor and reading goes on.
        EXPECT_TRUE(factors.insert({{f.K, f.N}, f.P}).second) << "a second factor of " << f.K << " " << f.N;
        return std::string();
    });
    return factors;
}

// Reads the whole file anew on each call, so a loop polling it sees the newest checkpoint of a
// running process.
std::uint64_t BoundOf(const std::string& path)
{
    return ReadTermFile(QFile::encodeName(QString::fromStdString(path))).SievedTo;
}

// Each test gets a fresh temporary directory, removed along with the fixture. Runs within one test
// share it, so a reused name refers to what the run before left there.
class BatchSieveTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return Dir.filePath(QString::fromLatin1(name)).toStdString(); }
    QTemporaryDir Dir;
};

// Checks every term of small windows against an independent computation, in both directions: a
// term survives exactly when no prime of the range divides it, and a removed one is listed with
// its smallest such prime.
TEST_F(BatchSieveTest, SurvivorsAndFactorsAreThoseOfTrialDivision)
{
    struct Case {
        std::uint32_t Base;
        int Side;
        std::uint64_t FromK;
        std::uint64_t ToK;
        std::uint32_t NFrom;
        std::uint32_t NTo;
        std::uint64_t PTo;
        const char* Format;
        const char* Threads;
    };
    // Both sides of each base, all three formats and one to three threads are mixed over the rows.
    // The last row takes k above 2^40, so a k cut to 32 bits would show up. The upper bounds are
    // composite, so it makes no difference whether the bound itself belongs to the range.
    const Case cases[] = {
        {2, -1, 1, 15, 1, 200, 60000, "abcd", "1"},
        {2, 1, 1, 15, 1, 200, 60000, "newpgen", "3"},
        {3, -1, 2, 12, 1, 150, 40000, "abc", "2"},
        {3, 1, 2, 12, 10, 150, 40000, "abcd", "3"},
        {10, -1, 1, 9, 1, 120, 30000, "newpgen", "2"},
        {10, 1, 1, 9, 1, 120, 30000, "abc", "1"},
        {2, -1, (std::uint64_t{1} << 40) + 1, (std::uint64_t{1} << 40) + 13, 5, 90, 70000, "abcd", "3"},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.Base) + " " + std::to_string(c.Side) + " " + c.Format;
        const ProcessResult run = Sieve({"--base", std::to_string(c.Base), "--side", c.Side < 0 ? "-1" : "+1",
                                         "--from", std::to_string(c.FromK), "--to", std::to_string(c.ToK),
                                         "--n-from", std::to_string(c.NFrom), "--n-to", std::to_string(c.NTo),
                                         "--p-to", std::to_string(c.PTo), "--format", c.Format, "--threads",
                                         c.Threads, "-o", Path("out"), "--factors", Path("factors"), "--quiet"});
        ASSERT_EQ(run.ExitCode, 0) << label << run.Err;
        const TermFileContents file = ReadTermFile(QFile::encodeName(QString::fromStdString(Path("out"))));
        EXPECT_EQ(file.SievedTo, c.PTo) << label;
        const std::set<Term> survivors = TermsOf(file);
        const std::map<Term, std::uint64_t> factors = FactorsOf(Path("factors"));
        const std::vector<std::uint64_t> primes = PrimesBelow(c.PTo);
        // The default walk: every k that is no multiple of the base.
        for (std::uint64_t k = c.FromK; k <= c.ToK; ++k) {
            if (k % c.Base == 0)
                continue;
            for (std::uint32_t n = c.NFrom; n <= c.NTo; ++n) {
                // The smallest prime of the range dividing the term, but the term itself.
                std::uint64_t smallest = 0;
                for (const std::uint64_t p : primes) {
                    // For k=1, b=2, c=-1 the term at n=4 is 15, and 3 is recorded as its factor.
                    // At n=2 the term is 3 itself, so the search passes over p=3, finds no other
                    // divisor, and smallest stays 0.
                    if (TermModulo(k, c.Base, n, c.Side, p) == 0 && !TermIs(k, c.Base, n, c.Side, p)) {
                        smallest = p;
                        break;
                    }
                }
                const auto factor = factors.find({k, n});
                EXPECT_EQ(survivors.count({k, n}), smallest == 0 ? 1u : 0u) << label << " k " << k << " n " << n;
                // A term without a factor line counts as 0, the same value as no divisor found, so
                // one comparison covers both survivors and removed terms.
                EXPECT_EQ(factor == factors.end() ? 0 : factor->second, smallest) << label << " k " << k << " n " << n;
            }
        }
        // The loop above skips multiples of the base, so survivors with such a k would go
        // unnoticed without this check from the other side.
        for (const Term& term : survivors)
            EXPECT_NE(term.first % c.Base, 0u) << label << " k " << term.first << " is not in the walk";
    }
}

TEST_F(BatchSieveTest, KnownPrimesSurvive)
{
    // K and Side are strings because they go to the command line unchanged, K as both ends of the
    // range of k.
    struct Case {
        const char* K;
        const char* Side;
        std::uint32_t NTo;
        std::vector<std::uint32_t> PrimeN;
    };
    const Case cases[] = {
        // 3*2^n-1 and 5*2^n+1 prime.
        {"3", "-1", 1300, {1, 2, 3, 4, 6, 7, 11, 18, 34, 38, 43, 55, 64, 76, 94, 103, 143, 206, 216, 306, 324, 391, 458,
                           470, 827, 1274}},
        {"5", "+1", 2000, {1, 3, 7, 13, 15, 25, 39, 55, 75, 85, 127, 1947}},
    };
    for (const Case& c : cases) {
        // The bound of 2e7 lies above the smallest of these primes, such as 3*2^18-1 = 786431, so
        // the sieve meets them as its own divisors and must keep them. The large ones would be
        // lost only to a false factor.
        const ProcessResult run = Sieve({"--from", c.K, "--to", c.K, "--side", c.Side, "--n-from", "1", "--n-to",
                                         std::to_string(c.NTo), "--p-to", "2e7", "-o", Path("out"), "--quiet"});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TermFileContents file = ReadTermFile(QFile::encodeName(QString::fromStdString(Path("out"))));
        // Must hold before Ns[0] is used below, hence an assertion that ends the test.
        ASSERT_EQ(file.Ks.size(), 1u);
        // binary_search needs the exponents ascending, so this also leans on the order in which
        // the file lists them.
        for (const std::uint32_t n : c.PrimeN)
            EXPECT_TRUE(std::binary_search(file.Ns[0].begin(), file.Ns[0].end(), n)) << c.K << " n " << n;
    }
}

// One k, long enough a run to be stopped in the middle.
const Args LongRun{"--from", "3", "--to", "3", "--n-from", "1000", "--n-to", "11000", "--threads", "2", "--quiet"};

// Takes the first list by value, so shared lists such as LongRun stay unchanged. Calls nest to
// join several lists in order.
Args With(Args args, const Args& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(BatchSieveTest, ContinuingAFileEqualsOneRun)
{
    for (const char* format : {"abcd", "newpgen", "abc"}) {
        const ProcessResult whole =
            Sieve(With(LongRun, {"--p-to", "3e6", "--format", format, "-o", Path("one"), "--factors", Path("one.f")}));
        ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
        // The same job as the whole run, ended early at 1e5. The next two runs carry it to 1e6 and
        // 3e6, reading and replacing the same file.
        const ProcessResult first =
            Sieve(With(LongRun, {"--p-to", "1e5", "--format", format, "-o", Path("two"), "--factors", Path("two.f")}));
        ASSERT_EQ(first.ExitCode, 0) << first.Err;
        // The format and the bound from the file; --resume names it as -o.
        const ProcessResult second = Sieve({"-i", Path("two"), "--p-to", "1e6", "-o", Path("two"), "--factors",
                                            Path("two.f"), "--quiet"});
        ASSERT_EQ(second.ExitCode, 0) << second.Err;
        const ProcessResult third =
            Sieve({"--resume", "--p-to", "3e6", "-o", Path("two"), "--factors", Path("two.f"), "--quiet"});
        ASSERT_EQ(third.ExitCode, 0) << third.Err;
        // Comparing bytes covers the header as well, so the format and the bound must match along
        // with the terms.
        EXPECT_EQ(ReadBytes(Path("two")), ReadBytes(Path("one"))) << format;
        EXPECT_EQ(ReadBytes(Path("two.f")), ReadBytes(Path("one.f"))) << format;
    }
    // Primes again from below the file's bound: its factors file keeps the
    // factors of the terms gone, which are not found again.
    ASSERT_EQ(Sieve(With(LongRun, {"--p-to", "1e6", "-o", Path("three"), "--factors", Path("three.f")})).ExitCode, 0);
    // Primes from 1e4 to 1e6 are sieved a second time here. The format is abc because "one" was
    // last written by the loop's final pass, which used abc; reordering the formats above would
    // break the comparisons below.
    const ProcessResult again = Sieve({"-i", Path("three"), "--p-from", "1e4", "--p-to", "3e6", "--format", "abc", "-o",
                                       Path("three"), "--factors", Path("three.f"), "--quiet"});
    ASSERT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(ReadBytes(Path("three")), ReadBytes(Path("one")));
    EXPECT_EQ(ReadBytes(Path("three.f")), ReadBytes(Path("one.f")));
}

// Interrupts the same job with four signals, one of which cannot be caught, and requires that what
// is on disk is enough to finish with the bytes of an undisturbed run.
TEST_F(BatchSieveTest, StoppedRunsContinueToTheSameFiles)
{
    // 0.002 minutes is 0.12 seconds, so checkpoints come often enough to catch one in the middle
    // of the run.
    const Args files{"-o", Path("out"), "--factors", Path("out.f"), "--checkpoint-minutes", "0.002"};
    const ProcessResult reference =
        Sieve(With(LongRun, {"--p-to", "1e8", "-o", Path("ref"), "--factors", Path("ref.f")}));
    ASSERT_EQ(reference.ExitCode, 0) << reference.Err;
    const std::map<Term, std::uint64_t> referenceFactors = FactorsOf(Path("ref.f"));

    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        // A file of an earlier run is replaced at once; the signal comes
        // after the run's first checkpoint past its start.
        std::ofstream(Path("out")) << ReadBytes(Path("ref"));
        BatchProcess process(With(With({"sieve"}, LongRun), With({"--p-to", "1e8"}, files)));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The file copied from the reference names 1e8, so a bound at or above that means the new
        // run has not replaced it yet. A bound up to 1000 is not yet counted as progress. The file
        // is read while the run goes on, so it must be readable at each poll.
        while (BoundOf(Path("out")) <= 1000 || BoundOf(Path("out")) >= 100000000u) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << signal;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Longer than one checkpoint interval, so the signal is not tied to the moment just after
        // the checkpoint that was seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(process.Id(), signal);
        const auto sent = std::chrono::steady_clock::now();
        const ProcessResult stopped = process.Wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // A caught signal ends in the shell's convention of 128 plus its number, 143 for SIGTERM.
        // SIGKILL gives the process no chance to exit itself, which shows as -1.
        EXPECT_EQ(stopped.ExitCode, signal == SIGKILL ? -1 : 128 + signal) << stopped.Err;
        EXPECT_LT(seconds, 1.0) << signal;

        // The file names a bound below the end, and the factors file holds
        // whole lines, every factor below that bound among them.
        const std::uint64_t bound = BoundOf(Path("out"));
        EXPECT_GT(bound, 1000u) << signal;
        EXPECT_LT(bound, 100000000u) << signal;
        const std::string factorBytes = ReadBytes(Path("out.f"));
        EXPECT_TRUE(factorBytes.empty() || factorBytes.back() == '\n') << signal;
        const std::map<Term, std::uint64_t> factors = FactorsOf(Path("out.f"));
        for (const auto& [term, p] : referenceFactors) {
            // A resumed run starts at the bound, so a factor below it that is absent from the file
            // would not be found again. With a bound of 5e6, a factor of 4e6 must already be
            // there; those from the bound upwards may still be missing.
            if (p < bound) {
                EXPECT_EQ(factors.count(term), 1u) << signal << " p " << p;
            }
        }

        const ProcessResult resumed = Sieve(With({"--resume", "--p-to", "1e8", "--quiet"}, files));
        ASSERT_EQ(resumed.ExitCode, 0) << resumed.Err;
        EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("ref"))) << signal;
        EXPECT_EQ(ReadBytes(Path("out.f")), ReadBytes(Path("ref.f"))) << signal;
    }
}

// Terms whose bits exceed what --memory leaves beside the sieve are sieved
// a batch of k at a time: the survivors are those of one pass, byte for
// byte, and the factors the same; a batched run stopped by a signal or
// killed after a checkpoint continues to the same survivors and factors.
TEST_F(BatchSieveTest, BatchesOfKWithinTheMemoryGiveOnePassesFiles)
{
    // 700 k with a dozen n each over n = 1000..199999: 25 KB of bits a k,
    // 17 MB in all, more than the 16 MB --memory 64 leaves for them.
    {
        // The enclosing block closes the stream, and so flushes it, before the runs read the file.
        std::ofstream out(Path("terms.abc"));
        out << "ABC $a*2^$b-1 // Sieved to 1\n";
        // The standard fixes the output of mt19937 for a given seed, so the input is the same on
        // each run.
        std::mt19937 random(7);
        for (std::uint64_t k = 3; k < 1403; k += 2) {
            // Both ends of the window are given to every k, so each one spans all 199000
            // exponents: 24875 bytes of bits, and 17.4 MB for the 700 odd k from 3 to 1401.
            std::set<std::uint32_t> ns{1000, 199999};
            // The set drops repeated draws, so the loop runs until there are twelve distinct
            // exponents and not for a fixed number of draws.
            while (ns.size() < 12)
                ns.insert(1000 + static_cast<std::uint32_t>(random() % 199000));
            for (const std::uint32_t n : ns)
                out << k << ' ' << n << '\n';
        }
    }
    const Args job{"-i", Path("terms.abc"), "--p-to", "2e4", "--threads", "2", "--quiet"};
    const ProcessResult one = Sieve(With(job, {"--memory", "1024", "-o", Path("one"), "--factors", Path("one.f")}));
    ASSERT_EQ(one.ExitCode, 0) << one.Err;
    const ProcessResult batched = Sieve(With(job, {"--memory", "64", "-o", Path("two"), "--factors", Path("two.f")}));
    ASSERT_EQ(batched.ExitCode, 0) << batched.Err;
    EXPECT_EQ(ReadBytes(Path("two")), ReadBytes(Path("one")));
    const std::map<Term, std::uint64_t> factors = FactorsOf(Path("one.f"));
    // Guards the comparison below against passing on nearly empty files; the input has 700 * 12 =
    // 8400 terms.
    EXPECT_GT(factors.size(), 3000u);
    // Compared as maps, because the batched run writes its factors batch by batch and so in
    // another order.
    EXPECT_EQ(FactorsOf(Path("two.f")), factors);

    for (const int signal : {SIGTERM, SIGKILL}) {
        // The wait below takes the mere existence of this file as the first checkpoint, so the one
        // from the signal before must be gone.
        std::remove(Path("out").c_str());
        const Args files{"--memory", "64", "-o", Path("out"), "--factors", Path("out.f"), "--checkpoint-minutes", "0.002"};
        // Polling gives up after 6000 waits of 10 ms, about a minute, so a run that writes no
        // checkpoint cannot hang the test.
        BatchProcess process(With(With({"sieve"}, job), files));
        // The first checkpoint, then the signal, well before the end.
        for (int wait = 0; wait < 6000 && !std::filesystem::exists(Path("out")); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(process.Id(), signal);
        const ProcessResult stopped = process.Wait();
        EXPECT_EQ(stopped.ExitCode, signal == SIGKILL ? -1 : 128 + signal) << stopped.Err;
        // Differing bytes show that the signal landed before the job was done; otherwise the
        // resume below would prove nothing.
        EXPECT_NE(ReadBytes(Path("out")), ReadBytes(Path("one"))) << signal;
        const ProcessResult resumed = Sieve({"--resume", "--p-to", "2e4", "--memory", "64", "-o", Path("out"), "--factors",
                                             Path("out.f"), "--quiet"});
        ASSERT_EQ(resumed.ExitCode, 0) << resumed.Err;
        EXPECT_EQ(ReadBytes(Path("out")), ReadBytes(Path("one"))) << signal;
        // The same factors, each once; their order follows the batches, and
        // the k left when the run went on may fall into other ones.
        EXPECT_EQ(FactorsOf(Path("out.f")), factors) << signal;
    }
}

TEST_F(BatchSieveTest, StopRateEndsWhereFactorsGrowRare)
{
    // Where the rate ends the run depends on the machine's speed, so no fixed bound is expected.
    // The test takes the bound from the file and repeats the sieve to exactly that value.
    const ProcessResult rated =
        RunBatchProcess(With(With({"sieve"}, LongRun), {"--p-to", "1e12", "--stop-rate", "0.02", "-o", Path("rated")}));
    ASSERT_EQ(rated.ExitCode, 0) << rated.Err;
    const std::uint64_t bound = BoundOf(Path("rated"));
    // Below 1e12 the run was ended by the rate and not by its upper bound; above 1e5 it did not
    // give up at the very start.
    EXPECT_LT(bound, 1000000000000u);
    EXPECT_GT(bound, 100000u);
    // What it wrote is the sieve to the bound it names.
    const ProcessResult direct = Sieve(With(LongRun, {"--p-to", std::to_string(bound), "-o", Path("direct")}));
    ASSERT_EQ(direct.ExitCode, 0) << direct.Err;
    EXPECT_EQ(ReadBytes(Path("rated")), ReadBytes(Path("direct")));
}

TEST_F(BatchSieveTest, AKFileIsTheWalkOfItsK)
{
    const Args window{"--base", "3", "--side", "+1", "--n-from", "5", "--n-to", "400", "--p-to", "1e5", "--quiet"};
    // The walk visits k = 2, 8, 14 and 20. The list below names the same four, with 14 written as
    // 2*7, 20 as 2e1, and 2 given twice.
    ASSERT_EQ(Sieve(With(window, {"--from", "2", "--to", "20", "--k-step", "6", "-o", Path("walk")})).ExitCode, 0);
    // Comments, blank lines, a repeat and the field's notation.
    std::ofstream(Path("ks")) << "// the k\n2\n\n8 // second\n2*7\n2\n2e1\n";
    const ProcessResult listed = Sieve(With(window, {"--k-file", Path("ks"), "-o", Path("listed")}));
    ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
    EXPECT_EQ(ReadBytes(Path("listed")), ReadBytes(Path("walk")));

    std::ofstream(Path("bad")) << "2\n8 9\n";
    const ProcessResult refused = Sieve(With(window, {"--k-file", Path("bad"), "-o", Path("x")}));
    EXPECT_EQ(refused.ExitCode, 1);
    // The whole message is compared: the line is counted from 1, and faulty input exits with 1,
    // where bad arguments exit with 2.
    EXPECT_EQ(refused.Err, "velmar-batch: " + Path("bad") + ":2: expected 1 number on the line\n");
}

TEST_F(BatchSieveTest, AFifoOrALinkGivenToOStaysWhatItIs)
{
    const Args job{"--base", "3", "--side", "-1", "--from", "2", "--to", "40", "--n-from", "1", "--n-to", "300",
                   "--p-to", "1e4", "--quiet"};
    ASSERT_EQ(Sieve(With(job, {"-o", Path("plain")})).ExitCode, 0);
    const std::string plain = ReadBytes(Path("plain"));
    ASSERT_LT(plain.size(), 60000u);  // fits a pipe's buffer: no reader needed while it runs

    // A FIFO is written into, not replaced by a regular file.
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first because opening a FIFO for writing blocks until a reader
    // exists, and Sieve returns only when the process has ended. O_NONBLOCK lets this open succeed
    // with no writer yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const ProcessResult piped = Sieve(With(job, {"-o", fifo}));
    EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
    std::string received;
    char buffer[4096];
    // The writer has exited by now, so read returns 0 once the buffered bytes are drained and the
    // loop ends.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(received, plain);

    // A link keeps linking; the file it names gets the survivors.
    std::ofstream(Path("target")) << "old\n";
    std::filesystem::create_symlink(Path("target"), Path("link"));
    // Replacing the path by a rename would turn the link into a regular file and leave "old" in
    // the target; the two checks below catch either.
    ASSERT_EQ(Sieve(With(job, {"-o", Path("link")})).ExitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
    EXPECT_EQ(ReadBytes(Path("target")), plain);
}

TEST_F(BatchSieveTest, ProgressOnATerminalOnly)
{
    // The two fields left unset here are printed as "-" and "-:--:--", the form used while there
    // is no estimate.
    SieveStatus status;
    status.PrimeReached = 1234567890;
    status.PrimesPerSecond = 2.5e6;
    status.Factors = 1523;
    status.TermsLeft = 8123;
    EXPECT_EQ(SieveProgressLine(status), "p 1.235e+09   2.5e+06 primes/s   1523 factors   - s/factor   8123 terms   -:--:-- left");
    status.SecondsPerFactor = 3.25;
    // 724 seconds are 12 minutes and 4 seconds, shown as 0:12:04.
    status.SecondsLeft = 724;
    EXPECT_EQ(SieveProgressLine(status), "p 1.235e+09   2.5e+06 primes/s   1523 factors   3.25 s/factor   8123 terms   0:12:04 left");

    int exitCode = -1;
    const Args run = With({"sieve"}, With(LongRun, {"--p-to", "3e7", "-o", Path("out")}));
    Args loud;
    // Drops "--quiet", which LongRun carries, so the loud and the quiet run differ in nothing
    // else.
    std::remove_copy(run.begin(), run.end(), std::back_inserter(loud), std::string("--quiet"));
    const std::string shown = StderrOnTerminal(loud, exitCode);
    EXPECT_EQ(exitCode, 0);
    for (const char* part : {" primes/s ", " factors ", " s/factor ", " terms ", " left"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << " in " << shown;
    // Erased at the end.
    EXPECT_EQ(shown.empty() ? '-' : shown.back(), '\r');
    // With "--quiet" nothing is shown even on a terminal.
    EXPECT_EQ(StderrOnTerminal(run, exitCode), "");
    EXPECT_EQ(exitCode, 0);
}

TEST_F(BatchSieveTest, FactorsOfRangeRunsApplied)
{
    // One sieve to 1e7 is the reference. The same terms are also sieved to 1e4, split into two
    // prime ranges and put together again from the factor files.
    const Args terms{"--from", "1", "--to", "301", "--n-from", "1000", "--n-to", "3000", "--quiet"};
    ASSERT_EQ(Sieve(With(terms, {"--p-to", "1e7", "-o", Path("direct")})).ExitCode, 0);
    ASSERT_EQ(Sieve(With(terms, {"--p-to", "1e4", "-o", Path("base")})).ExitCode, 0);
    // The ranges in any order, each writing only its factors.
    const Args ranges[] = {{"1e6", "1e7", "f2"}, {"1e4", "1e6", "f1"}};
    // Both tasks read the same base file and, having no -o, leave it as it is, so neither depends
    // on the other's result. Together they cover 1e4 to 1e7 without a gap.
    for (const Args& range : ranges) {
        const ProcessResult task = Sieve({"-i", Path("base"), "--p-from", range[0], "--p-to", range[1], "--factors",
                                          Path(range[2].c_str()), "--quiet"});
        ASSERT_EQ(task.ExitCode, 0) << task.Err;
    }
    const ProcessResult applied = Sieve({"-i", Path("base"), "--apply", Path("f1"), Path("f2"), "--p-to", "1e7", "-o",
                                         Path("deeper"), "--quiet"});
    ASSERT_EQ(applied.ExitCode, 0) << applied.Err;
    EXPECT_EQ(ReadBytes(Path("deeper")), ReadBytes(Path("direct")));

    // A term equal to its prime stays; 15 = 3 * 5 goes, though 3 is a term.
    std::ofstream(Path("small")) << "ABCD 1*2^$a-1 [2] // Sieved to 2\n2\n";
    std::ofstream(Path("small.f")) << "3 | 1*2^2-1\n3 | 1*2^4-1\n";
    // No --p-to is given: the factors alone decide. The ABCD line starts at n=2 and the 2 after it
    // is a step, giving n=4, so the terms are 3 and 15.
    ASSERT_EQ(Sieve({"-i", Path("small"), "--apply", Path("small.f"), "-o", Path("small.out")}).ExitCode, 0);
    EXPECT_EQ(TermsOf(ReadTermFile(QFile::encodeName(QString::fromStdString(Path("small.out"))))),
              (std::set<Term>{{1, 2}}));

    // A line that divides nothing is refused with its file and line.
    std::ofstream(Path("bad")) << "5 | 3*2^1001-1\n7 | 3*2^1005-1\n";
    const ProcessResult refused = Sieve({"-i", Path("base"), "--apply", Path("bad"), "-o", Path("x"), "--quiet"});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find(Path("bad") + ":2: not a factor"), std::string::npos) << refused.Err;
    // One bad line refuses the whole job, so no survivors are written, not even those the good
    // line would have given.
    EXPECT_EQ(SizeOf(Path("x")), 0u);
}

TEST_F(BatchSieveTest, BadArgumentsGiveOneLineAndExit2)
{
    // This input has base 2 and is sieved to 1000, which some of the cases below contradict.
    std::ofstream(Path("in")) << "ABCD 3*2^$a-1 [10] // Sieved to 1000\n2\n";
    // Starting at 1e5 on a file sieved to 1000 would leave primes in between untried, so writing
    // survivors is refused. The range runs above may start beyond their file's bound, as they
    // write only factors.
    const Args cases[] = {
        {},
        {"--p-to", "2^62+1"},
        {"--p-to", "1e6", "--p-from", "1e6"},
        {"--p-to", "1e6", "--checkpoint-minutes", "0"},
        {"--p-to", "1e6", "--stop-rate", "soon"},
        {"--p-to", "1e6", "--shard", "1/2"},
        {"--p-to", "1e6", "stray"},
        {"--p-to", "1e6", "--n-from", "10", "--n-to", "5"},
        {"--p-to", "1e6", "-i", Path("in"), "--base", "3"},
        {"--p-to", "1e6", "-i", Path("in"), "--p-from", "1e5", "-o", Path("out")},
        {"--apply", Path("in")},
        {"--p-to", "1e6", "--resume"},
    };
    for (const Args& args : cases) {
        const ProcessResult run = Sieve(args);
        std::string text;
        for (const std::string& arg : args)
            text += arg + " ";
        EXPECT_EQ(run.ExitCode, 2) << text << run.Err;
        // rfind with position 0 can match only at the start, which makes this a prefix check.
        EXPECT_EQ(run.Err.rfind("velmar-batch: ", 0), 0u) << text << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << text << run.Err;
    }
}

}  // namespace
}  // namespace velmar::test
