#pragma once

// Arithmetic modulo N = k·2^m + c (c = ±1, k < 2^64) without a general
// division. For x < N^2 write x = h·2^m + l with l < 2^m, and h = q·k + r with
// r < k (one division by the one-limb k). Since k·2^m ≡ −c (mod N),
// x ≡ l + r·2^m − c·q, a number within a few N of [0, N); a few additions or
// subtractions of N finish the reduction. Shifts and one short division are
// linear in the size of N, so a squaring costs about one multiplication instead
// of the two or three of a general or Montgomery reduction.
#include <gmpxx.h>

#include <cstdint>

namespace velmar {

class FormModulus {
public:
    FormModulus(std::uint64_t k, std::uint64_t m, int c);

    const mpz_class& N() const { return N_; }

    // x mod N for 0 <= x < N^2, in place.
    void Reduce(mpz_t x);
    // x = x^2 mod N for 0 <= x < N.
    void Square(mpz_t x);

private:
    std::uint64_t K;
    mp_bitcnt_t M;
    int C;
    mpz_class N_;
    mpz_class High;
    mpz_class Shifted;
};

} // namespace velmar
