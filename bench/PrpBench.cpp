// The Fermat test with the reduction of k·2^n ± 1 against GMP's mpz_powm on
// the same N, and whole tests of terms without small factors against PARI's
// ispseudoprime (through gp, when it is installed), measured in the same run.
// The whole tests count CPU seconds on both sides, as gp's getabstime does,
// and each side's best of Repeats runs, so that other work on the machine
// weighs on neither.
#include "engine/prp/PrimalityTest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Term {
    std::uint64_t K;
    std::uint32_t B;
    std::uint32_t N;
    int C;

    std::string Text() const
    {
        return std::to_string(K) + "*" + std::to_string(B) + "^" + std::to_string(N) + (C > 0 ? "+1" : "-1");
    }
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int Repeats = 3;

double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double FormSeconds[2];
double PowmSeconds[2];
const std::uint32_t FermatN[2] = {10000, 100000};

void FermatByForm(benchmark::State& state)
{
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        velmar::PrimalityTest test(3, 2, FermatN[index], -1, true);
        test.Run();
        benchmark::DoNotOptimize(test.Result().Res64);
        FormSeconds[index] = Seconds(start);
    }
}

void FermatByPowm(benchmark::State& state)
{
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        mpz_class n = 3;
        n <<= FermatN[index];
        n -= 1;
        const mpz_class three = 3;
        const mpz_class exponent = n - 1;
        mpz_class residue;
        mpz_powm(residue.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), n.get_mpz_t());
        benchmark::DoNotOptimize(residue.get_mpz_t());
        PowmSeconds[index] = Seconds(start);
    }
}

// For each kind of test, terms with no prime factor below 2^16, as a sieve
// leaves them (so that trial division settles none of them), and one prime.
std::vector<std::vector<Term>> SieveLikeTerms()
{
    mpz_class primorial = 1;
    for (unsigned long p = 3; p < 65536; p += 2) {
        if (mpz_probab_prime_p(mpz_class(p).get_mpz_t(), 5) != 0)
            primorial *= p;
    }
    std::vector<std::vector<Term>> groups;
    // Each prime with the first n of its composites, about 12000 bits.
    const std::pair<Term, std::uint32_t> rows[] = {
        {{3, 2, 7559, -1}, 12000}, {{5, 2, 5947, +1}, 12000}, {{2, 3, 1454, +1}, 7600}, {{3, 10, 1020, +1}, 3700}};
    for (const auto& [prime, first] : rows) {
        std::vector<Term> terms = {prime};
        const Term form{prime.K, prime.B, first, prime.C};
        for (std::uint32_t n = form.N; terms.size() < 7; ++n) {
            const Term term{form.K, form.B, n, form.C};
            velmar::PrimalityTest test(term.K, term.B, term.N, term.C);
            mpz_class g;
            mpz_gcd(g.get_mpz_t(), test.N().get_mpz_t(), primorial.get_mpz_t());
            if (g == 1)
                terms.push_back(term);
        }
        groups.push_back(terms);
    }
    return groups;
}

} // namespace

BENCHMARK(FermatByForm)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FermatByPowm)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nFermat test to base 3 of 3*2^n-1, seconds, one thread\n");
    for (std::size_t i = 0; i < 2; ++i) {
        std::printf("  n = %6u  mpz_powm %9.3f  form reduction %9.3f   (%.2f times faster)\n", FermatN[i], PowmSeconds[i],
                    FormSeconds[i], FormSeconds[i] > 0 ? PowmSeconds[i] / FormSeconds[i] : 0.0);
    }

    const std::vector<std::vector<Term>> groups = SieveLikeTerms();
    std::vector<double> ours;
    std::vector<std::string> verdicts;
    for (const std::vector<Term>& terms : groups) {
        std::string verdict;
        double best = 0;
        for (int repeat = 0; repeat < Repeats; ++repeat) {
            verdict.clear();
            const double start = CpuSeconds();
            for (const Term& term : terms) {
                velmar::PrimalityTest test(term.K, term.B, term.N, term.C);
                test.Run();
                verdict += test.Result().Verdict == velmar::PrpVerdict::Composite ? '0' : '1';
            }
            const double seconds = CpuSeconds() - start;
            best = repeat == 0 ? seconds : std::min(best, seconds);
        }
        ours.push_back(best);
        verdicts.push_back(verdict);
    }

    if (std::system("gp --version-short >/dev/null 2>&1") != 0) {
        std::printf("\nPARI/GP (gp) is not installed: the comparison with ispseudoprime is skipped\n");
        return 0;
    }
    const std::string script = "/tmp/velmar-prp-bench.gp";
    {
        std::ofstream out(script);
        for (const std::vector<Term>& terms : groups) {
            out << "v = [";
            for (std::size_t i = 0; i < terms.size(); ++i)
                out << (i ? ", " : "") << terms[i].Text();
            out << "];\nbest = 0; for(i = 1, " << Repeats
                << ", t = getabstime(); r = apply(ispseudoprime, v); t = getabstime() - t;"
                << " best = if(i == 1, t, min(best, t)));\n"
                << "print(best, \" \", concat(apply(x -> Str(x), r)));\n";
        }
        out << "quit\n";
    }
    FILE* gp = popen(("gp -q -f --default parisize=64000000 " + script).c_str(), "r");
    char line[4096];
    std::vector<std::string> lines;
    while (gp && std::fgets(line, sizeof line, gp))
        lines.emplace_back(line);
    if (gp)
        pclose(gp);
    std::remove(script.c_str());
    if (lines.size() < groups.size()) {
        std::printf("\ngp gave no answer: the comparison with ispseudoprime is skipped\n");
        return 0;
    }
    std::printf("\nWhole tests against PARI's ispseudoprime, CPU seconds, best of %d, one thread; 6 terms without factors\n"
                "below 2^16 and one prime per row\n", Repeats);
    bool same = true;
    double pariAll = 0;
    double oursAll = 0;
    double pariOdd = 0;  // the rows of bases other than 2
    double oursOdd = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const double pari = std::atof(lines[i].c_str()) / 1000.0;
        std::string pariVerdict = lines[i].substr(lines[i].find(' ') + 1);
        while (!pariVerdict.empty() && (pariVerdict.back() == '\n' || pariVerdict.back() == '\r'))
            pariVerdict.pop_back();
        same = same && pariVerdict == verdicts[i];
        pariAll += pari;
        oursAll += ours[i];
        if (groups[i].front().B != 2) {
            pariOdd += pari;
            oursOdd += ours[i];
        }
        std::printf("  %-14s and %-14s  PARI %8.3f  ours %8.3f   (%.2f times faster)  verdicts %s, PARI %s\n",
                    groups[i].front().Text().c_str(), groups[i].back().Text().c_str(), pari, ours[i],
                    ours[i] > 0 ? pari / ours[i] : 0.0, verdicts[i].c_str(), pariVerdict.c_str());
    }
    std::printf("  bases other than 2                  PARI %8.3f  ours %8.3f   (%.2f times faster)\n", pariOdd, oursOdd,
                oursOdd > 0 ? pariOdd / oursOdd : 0.0);
    std::printf("  all                                 PARI %8.3f  ours %8.3f   (%.2f times faster)\n", pariAll, oursAll,
                oursAll > 0 ? pariAll / oursAll : 0.0);
    if (!same)
        std::printf("  the verdicts DIFFER\n");
    return same ? 0 : 1;
}
