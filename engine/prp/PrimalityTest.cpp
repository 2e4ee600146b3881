// Proth's a^k squared m - 1 times is a^((N-1)/2); the Lucas–Lehmer–Riesel
// V_k(P), by the Lucas chain on k's bits, squared less 2 m - 2 times; Fermat's
// 3^k squared m times (raised to b n times for other bases, b^chunk a call) is
// 3^(N - c), divided by 9 for c = -1. Squares mod k·2^m + c take the shift
// reduction; a large odd N of another base instead takes 3^(N-1) bit by bit in
// Montgomery form. P and a: the first with the Jacobi symbols asked for.
#include "engine/prp/PrimalityTest.h"

#include "engine/arith/WordPrime.h"
#include "engine/config/Tuning.h"

#include <algorithm>

namespace velmar {

namespace {

// The searches for the starting value's P and for Proth's a end here; a number
// with no P or a this small is composite or very unusual, and gets the Fermat
// test instead.
constexpr unsigned long StartSearchEnd = 1000;

std::uint64_t Low64(const mpz_class& x)
{
    return static_cast<std::uint64_t>(mpz_getlimbn(x.get_mpz_t(), 0));
}

// V_k(P) mod N of the Lucas sequence V_0 = 2, V_1 = P, V_{j+1} = P·V_j − V_{j−1}, by
// V_{2j} = V_j^2 − 2 and V_{2j+1} = V_j·V_{j+1} − P.
mpz_class LucasV(std::uint64_t k, unsigned long p, const mpz_class& n)
{
    mpz_class low = 2;
    mpz_class high = p;
    for (int bit = 63; bit >= 0; --bit) {
        if (((k >> bit) & 1) != 0) {
            low = (low * high - p) % n;
            high = (high * high - 2) % n;
        } else {
            high = (low * high - p) % n;
            low = (low * low - 2) % n;
        }
    }
    if (low < 0)
        low += n;
    return low;
}

} // namespace

PrimalityTest::PrimalityTest(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c, bool fermatOnly)
    : K(k), B(b), C(c > 0 ? 1 : -1), Power(n)
{
    mpz_ui_pow_ui(N_.get_mpz_t(), b, n);
    N_ *= static_cast<unsigned long>(k);
    N_ += C;

    if ((b & (b - 1)) == 0) {
        const int twos = __builtin_ctzll(k);
        K = k >> twos;
        Twos = static_cast<std::uint64_t>(__builtin_ctz(b)) * n + static_cast<std::uint64_t>(twos);
        Form = std::make_unique<FormModulus>(K, Twos, C);
    }
    if (mpz_sizeinbase(N_.get_mpz_t(), 2) <= 64) {
        StartSmall();
        return;
    }
    const bool proofForm = Form && !fermatOnly && (Twos >= 64 || K < (std::uint64_t{1} << Twos));
    if (proofForm && (C < 0 ? StartLlr() : StartProth()))
        return;
    StartFermat();
}

void PrimalityTest::StartSmall()
{
    const std::uint64_t n = mpz_get_ui(N_.get_mpz_t());
    State_.Method = PrpMethod::Small;
    Result_.Method = PrpMethod::Small;
    Result_.Verdict = IsPrime64(n) ? PrpVerdict::Prime : PrpVerdict::Composite;
    Result_.Res64 = n > 1 ? PowMod64(3, n - 1, n) : 0;
    Done = true;
}

void PrimalityTest::StartFermat()
{
    State_.Method = PrpMethod::Fermat;
    if (!Form && mpz_odd_p(N_.get_mpz_t()) != 0 && mpz_size(N_.get_mpz_t()) >= MontgomeryModulus::SmallestLimbs &&
        MontgomeryModulus::Usable()) {
        // 1 in Montgomery form, then the bits of N − 1 from the top.
        Montgomery = std::make_unique<MontgomeryModulus>(N_);
        Exponent = N_ - 1;
        Total = mpz_sizeinbase(Exponent.get_mpz_t(), 2);
        State_.Residue = Montgomery->ToForm(1);
        return;
    }
    // 3^K, then one step per factor 2 (or b) of the rest of N − 1.
    mpz_class three = 3;
    mpz_powm_ui(State_.Residue.get_mpz_t(), three.get_mpz_t(), static_cast<unsigned long>(K), N_.get_mpz_t());
    if (Form) {
        Total = Twos;
    } else {
        Total = Power;
        const std::uint64_t bitsPerStep = mpz_sizeinbase(mpz_class(B).get_mpz_t(), 2);
        ChunkLength = std::max<std::uint64_t>(1, tuning::PowmChunkBits / bitsPerStep);
        mpz_ui_pow_ui(ChunkPower.get_mpz_t(), B, static_cast<unsigned long>(ChunkLength));
    }
}

bool PrimalityTest::StartLlr()
{
    if (mpz_perfect_square_p(N_.get_mpz_t()))
        return false;
    unsigned long p = 0;
    const unsigned long first = K % 3 != 0 ? 4 : 3;
    const unsigned long last = K % 3 != 0 ? 4 : StartSearchEnd;
    for (unsigned long candidate = first; candidate <= last && p == 0; ++candidate) {
        const int minus = mpz_ui_kronecker(candidate - 2, N_.get_mpz_t());
        const int plus = mpz_ui_kronecker(candidate + 2, N_.get_mpz_t());
        if (minus == 0 || plus == 0)
            return false;
        if (minus == 1 && plus == -1)
            p = candidate;
    }
    if (p == 0)
        return false;
    State_.Method = PrpMethod::Llr;
    State_.Residue = LucasV(K, p, N_);
    Total = Twos - 2;
    return true;
}

bool PrimalityTest::StartProth()
{
    if (mpz_perfect_square_p(N_.get_mpz_t()))
        return false;
    unsigned long a = 0;
    for (unsigned long candidate = 3; candidate <= StartSearchEnd && a == 0; candidate += 2) {
        const int symbol = mpz_ui_kronecker(candidate, N_.get_mpz_t());
        if (symbol == 0)
            return false;
        if (symbol == -1)
            a = candidate;
    }
    if (a == 0)
        return false;
    State_.Method = PrpMethod::Proth;
    mpz_class base = a;
    mpz_powm_ui(State_.Residue.get_mpz_t(), base.get_mpz_t(), static_cast<unsigned long>(K), N_.get_mpz_t());
    Total = Twos - 1;
    return true;
}

bool PrimalityTest::Restore(const PrpCheckpoint& state)
{
    if (state.Method != State_.Method || state.Iteration > Total || state.Residue < 0 || state.Residue >= N_)
        return false;
    if (State_.Method == PrpMethod::Small)
        return true;
    State_ = state;
    Done = false;
    return true;
}

void PrimalityTest::Step(std::uint64_t count)
{
    if (Montgomery) {
        Montgomery->Power(3, Exponent, Total - 1 - State_.Iteration, count);
        return;
    }
    mpz_ptr x = State_.Residue.get_mpz_t();
    if (!Form) {
        if (count == ChunkLength) {
            mpz_powm(x, x, ChunkPower.get_mpz_t(), N_.get_mpz_t());
        } else {
            mpz_class power;
            mpz_ui_pow_ui(power.get_mpz_t(), B, static_cast<unsigned long>(count));
            mpz_powm(x, x, power.get_mpz_t(), N_.get_mpz_t());
        }
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        Form->Square(x);
        if (State_.Method == PrpMethod::Llr) {
            mpz_sub_ui(x, x, 2);
            if (mpz_sgn(x) < 0)
                mpz_add(x, x, N_.get_mpz_t());
        }
    }
}

bool PrimalityTest::Run(const PrpControl& control)
{
    const std::uint64_t every = std::max<std::uint64_t>(1, control.ProgressEvery);
    // The Montgomery loop keeps the residue in its own form between steps,
    // and State_ has it again when the loop ends or stops.
    const bool entered = Montgomery && !Done;
    if (entered)
        Montgomery->Enter(State_.Residue);
    bool stopped = false;
    while (!Done && State_.Iteration < Total) {
        if (control.Stop && control.Stop->load(std::memory_order_relaxed)) {
            stopped = true;
            break;
        }
        const std::uint64_t before = State_.Iteration;
        const std::uint64_t count = std::min(Total - before, Form ? 1 : Montgomery ? tuning::MontgomeryChunkBits : ChunkLength);
        Step(count);
        State_.Iteration = before + count;
        if (control.Progress && (State_.Iteration / every != before / every || State_.Iteration == Total))
            control.Progress(State_.Iteration, Total);
    }
    if (entered)
        Montgomery->Leave(State_.Residue);
    if (stopped)
        return false;
    if (!Done)
        Finish();
    return true;
}

void PrimalityTest::Finish()
{
    const mpz_class& x = State_.Residue;
    Result_.Method = State_.Method;
    switch (State_.Method) {
    case PrpMethod::Small:
        break;
    case PrpMethod::Llr:
        Result_.Verdict = x == 0 ? PrpVerdict::Prime : PrpVerdict::Composite;
        Result_.Res64 = Low64(x);
        break;
    case PrpMethod::Proth:
        Result_.Verdict = x == N_ - 1 ? PrpVerdict::Prime : PrpVerdict::Composite;
        Result_.Res64 = Low64(x);
        break;
    case PrpMethod::Fermat: {
        // The bit loop gives 3^(N − 1) in Montgomery form; the others 3^(N − c),
        // for c = −1 to be divided by 9 unless 3 | N.
        mpz_class residue = Montgomery ? Montgomery->FromForm(x) : x;
        if (C < 0 && !Montgomery) {
            mpz_class inverse;
            const mpz_class nine = 9;
            if (mpz_invert(inverse.get_mpz_t(), nine.get_mpz_t(), N_.get_mpz_t()) != 0) {
                residue = residue * inverse % N_;
            } else {
                const mpz_class three = 3;
                const mpz_class exponent = N_ - 1;
                mpz_powm(residue.get_mpz_t(), three.get_mpz_t(), exponent.get_mpz_t(), N_.get_mpz_t());
            }
        }
        Result_.Verdict = residue == 1 ? PrpVerdict::ProbablePrime : PrpVerdict::Composite;
        Result_.Res64 = Low64(residue);
        break;
    }
    }
    Done = true;
}

} // namespace velmar
