#pragma once

// Montgomery squarings modulo an odd N in 52-bit digits, on the 52-bit
// multiply-adds of AVX-512 IFMA (eight digit products a lane-parallel
// instruction). The residue has D digits, D a multiple of eight, with
// R = 2^(52·D) > 4N, so that a square of a residue below 2N reduces to below
// 2N again and no step compares with N.
//
// A squaring takes two passes over 64-bit columns that collect digit
// products without carrying: the square, each cross product once and the sum
// doubled, then the REDC, eight quotient digits at a time found on scalars
// and added to the rest of the columns in vectors. One carry pass brings the
// columns back to digits, which the products need (they read only the low 52
// bits of each lane).
//
// Call the kernels only where IfmaLanesActive() holds.
#include <gmpxx.h>

#include <cstdint>
#include <vector>

namespace velmar {

class IfmaModulus {
public:
    static constexpr unsigned DigitBits = 52;
    static constexpr std::uint64_t DigitMask = (std::uint64_t{1} << DigitBits) - 1;
    // The largest residue. A column of the square collects at most 4D + 1
    // halves of products (below 2^52 each) and a carry: below 2^64 up to here.
    static constexpr std::size_t MostDigits = 1016;

    // The digits for N: the fewest multiple of eight with 4N < 2^(52·D).
    static std::size_t DigitsFor(const mpz_class& n);

    // N odd, DigitsFor(n) <= MostDigits.
    explicit IfmaModulus(const mpz_class& n);

    std::size_t Digits() const { return Digits_; }

    // The residue = x, 0 <= x < 2N; and out = residue mod N.
    void Load(const mpz_class& x);
    void Store(mpz_class& out) const;

    // residue = residue^2 / R mod N, below 2N.
    void Square();
    // residue = a·residue mod N, below 2N; a < 2^60.
    void MultiplyWord(std::uint64_t a);

    // digits = the value of 8·blocks columns (each below 2^64 − 2^12, from
    // the lowest), carried into 52-bit digits; the carry out of the top digit
    // is dropped. 64-byte aligned columns.
    static void Carry(const std::uint64_t* columns, std::uint64_t* digits, std::size_t blocks);

private:
    // 64-byte aligned words.
    class Words {
    public:
        explicit Words(std::size_t count);
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;
        std::uint64_t* Data() { return Data_; }
        const std::uint64_t* Data() const { return Data_; }

    private:
        std::vector<std::uint64_t> Storage;
        std::uint64_t* Data_;
    };

    mpz_class N;
    std::size_t Digits_;
    std::size_t Blocks;      // Digits_ / 8
    std::uint64_t Inverse;   // −N^-1 mod 2^52
    std::size_t NBits;
    std::uint64_t NTop;      // the top 64 bits of N
    // Eight zero digits on either side of each, for loads that start before
    // or run past the digits.
    Words PaddedN;
    Words PaddedValue;
    Words Columns;           // 2·Digits_ columns of a square
    std::vector<std::uint64_t> Wide;  // a·residue, Digits_ + 2 digits
};

}  // namespace velmar
