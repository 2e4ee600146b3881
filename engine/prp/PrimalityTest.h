#pragma once

// Primality of N = k·b^n + c (k >= 1, 2 <= b < 2^32, n >= 1, c = ±1).
//
// A power-of-two base is rewritten as N = k·2^m + c with k odd. Then
// - N below 2^64: Miller–Rabin with fixed bases, exact; RES64 is that of the
//   Fermat test below.
// - c = −1, k < 2^m: the Lucas–Lehmer–Riesel test, a proof. The starting
//   value is u_0 = V_k(P) mod N, with P = 4 for 3 ∤ k and otherwise the least P >= 3
//   with (P−2 | N) = 1 and (P+2 | N) = −1 (Rödseth); u_{i+1} = u_i^2 − 2, and
//   N is prime iff u_{m−2} ≡ 0. RES64 of a composite: the low 64 bits of u_{m−2}.
//   P = 4 meets Rödseth's conditions for 3 ∤ k: N ≡ 7 (mod 8) gives (2 | N) = 1,
//   and N ≡ 1 (mod 3) (else 3 | N) gives (6 | N) = (3 | N) = −1.
// - c = +1, k < 2^m: Proth's theorem, a proof, with the least odd a >= 3 with
//   (a | N) = −1: N is prime iff a^((N−1)/2) ≡ −1. RES64 of a composite: the
//   low 64 bits of a^((N−1)/2) mod N.
// - any other term: the Fermat test to base 3, and its RES64 is the low 64
//   bits of 3^(N−1) mod N, the residue other testers print. For a base that is
//   not a power of two, N odd and large, the steps are the bits of N − 1.
// A square N or a search for P or a that meets a factor of N falls back to the
// Fermat test, which then reports N composite with the Fermat residue.
//
// Every test is a loop of Iterations() steps on one residue: squarings (one per
// bit of the exponent's power of two, or per power of b for other bases, whose
// steps run through mpz_powm in chunks). State() and Restore() take out and put
// back the loop's state, so a long test can be saved and resumed; Run() checks a
// stop flag between steps and reports progress.
#include "engine/prp/FormModulus.h"
#include "engine/prp/MontgomeryModulus.h"

#include <gmpxx.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace velmar {

enum class PrpMethod { Small, Llr, Proth, Fermat };
enum class PrpVerdict { Prime, ProbablePrime, Composite };

struct PrpResult {
    PrpVerdict Verdict = PrpVerdict::Composite;
    PrpMethod Method = PrpMethod::Small;
    std::uint64_t Res64 = 0;
};

struct PrpCheckpoint {
    PrpMethod Method = PrpMethod::Small;
    std::uint64_t Iteration = 0;
    mpz_class Residue;
};

struct PrpControl {
    // Checked between steps; Run() returns false when it is set.
    const std::atomic<bool>* Stop = nullptr;
    // Called with (steps done, steps in all) whenever the count passes a
    // multiple of ProgressEvery, and at the end.
    std::function<void(std::uint64_t, std::uint64_t)> Progress;
    std::uint64_t ProgressEvery = 4096;
};

class PrimalityTest {
public:
    // fermatOnly: the base-3 Fermat test whatever the form, for a residue to
    // compare with other programs.
    PrimalityTest(std::uint64_t k, std::uint32_t b, std::uint32_t n, int c, bool fermatOnly = false);

    const mpz_class& N() const { return N_; }
    PrpMethod Method() const { return State_.Method; }
    std::uint64_t Iterations() const { return Total; }

    const PrpCheckpoint& State() const { return State_; }
    // False (and nothing changed) when the state is not one of this test's.
    bool Restore(const PrpCheckpoint& state);

    // Runs to the end (true) or until the stop flag is set (false).
    bool Run(const PrpControl& control = {});
    bool Finished() const { return Done; }
    // The outcome; only meaningful once Finished().
    const PrpResult& Result() const { return Result_; }

private:
    void StartSmall();
    void StartFermat();
    bool StartLlr();
    bool StartProth();
    void Step(std::uint64_t count);
    void Finish();

    mpz_class N_;
    std::uint64_t K;
    std::uint32_t B;
    int C;
    std::uint64_t Power;
    // Set for a power-of-two base: N = K·2^Twos + C, K odd.
    std::uint64_t Twos = 0;
    std::unique_ptr<FormModulus> Form;
    // Other bases, N odd and large: 3^(N-1) in Montgomery form, a step per
    // bit of Exponent = N - 1 from the top.
    std::unique_ptr<MontgomeryModulus> Montgomery;
    mpz_class Exponent;
    // Other bases else: ChunkPower = B^ChunkLength, one mpz_powm per chunk.
    std::uint64_t ChunkLength = 1;
    mpz_class ChunkPower;
    std::uint64_t Total = 0;
    PrpCheckpoint State_;
    PrpResult Result_;
    bool Done = false;
};

} // namespace velmar
