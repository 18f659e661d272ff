#pragma once
// Reading the digits of cell codes without dividing. A code is a mixed-radix number whose digit i
// is (code / weight i) less the higher digits, as DecodeCode takes it apart; each weight is a
// multiple of the next one down. Walks over many codes (deriving a line, scattering a line over
// the shown cells) want only one linear sum of the digits, sum(digit i * coefficient i): the
// line's code of a cell, its dense position, the row positions' share of it. Since
// digit i = code / weight i - (code / weight i-1) * (weight i-1 / weight i), that sum is a sum of
// the quotients code / weight i, each with one combined factor. For codes and weights below 2^32
// a quotient is one multiplication by a 64-bit reciprocal, exact for every 32-bit dividend and
// divisor (ceil(2^64 / d) has enough bits, the reciprocal trick of Lemire, Kaser and Kurz).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/runtime/System.h"

namespace kv {

class TCodeProjection {
public:
    static constexpr std::size_t MaxPositions = 32;

    // Whether codes of these weights can be projected: 1 to 32 positive weights.
    static bool Applies(const std::vector<Int64>& weights) {
        if (weights.empty() || weights.size() > MaxPositions) return false;
        for (Int64 w : weights)
            if (w <= 0) return false;
        return true;
    }

    // coefficients has one entry per weight. With keepFirst the first digit is reported too.
    TCodeProjection(const std::vector<Int64>& weights, const std::vector<Int64>& coefficients,
                    bool keepFirst) {
        const std::size_t n = weights.size();
        for (std::size_t i = 0; i < n; ++i) {
            // The factors, like the sums below, are taken modulo 2^64: a partial sum may pass
            // the signed range where the whole does not, and the whole comes out exact.
            const auto radixBelow = static_cast<UInt64>(i + 1 < n ? weights[i] / weights[i + 1] : 0);
            const UInt64 f = static_cast<UInt64>(coefficients[i]) -
                             (i + 1 < n ? static_cast<UInt64>(coefficients[i + 1]) * radixBelow : 0);
            const bool first = i == 0 && keepFirst;
            if (weights[i] == 1) {
                // The quotient is the code itself (and, at position 0, the first digit).
                FCodeFactor += f;
                continue;
            }
            if (f == 0 && !first) continue;
            if (first) FFirst = static_cast<int>(FCount);
            FSmall = FSmall && weights[i] <= Int64(0xFFFFFFFF);
            FReciprocal[FCount] = ~UInt64(0) / static_cast<UInt64>(weights[i]) + 1;
            FDivisor[FCount] = weights[i];
            FFactor[FCount] = f;
            ++FCount;
        }
    }

    // The number of quotients taken per code, and each one's reciprocal and factor.
    std::size_t Count() const { return FCount; }
    UInt64 Reciprocal(std::size_t j) const { return FReciprocal[j]; }
    UInt64 Factor(std::size_t j) const { return FFactor[j]; }
    UInt64 CodeFactor() const { return FCodeFactor; }
    // Which quotient is the first digit; -1 when the code itself is.
    int FirstQuotient() const { return FFirst; }
    // Whether a code fits the multiplying path; the dividing one takes every other.
    bool Multiplies(Int64 code) const { return FSmall && static_cast<UInt64>(code) <= 0xFFFFFFFFull; }

    // The projection of a code that Multiplies, with N quotients (N < 0: Count of them).
    template <int N> Int64 Multiplied(Int64 code, Int64& first) const {
        const std::size_t count = N >= 0 ? static_cast<std::size_t>(N) : FCount;
        const auto c = static_cast<UInt64>(code);
        UInt64 projection = c * FCodeFactor;
        first = code;
        for (std::size_t j = 0; j < count; ++j) {
            const auto q = static_cast<UInt64>((static_cast<unsigned __int128>(FReciprocal[j]) * c) >> 64);
            projection += q * FFactor[j];
            if (static_cast<int>(j) == FFirst) first = static_cast<Int64>(q);
        }
        return static_cast<Int64>(projection);
    }
    // The projection of any code, by division.
    Int64 Divided(Int64 code, Int64& first) const {
        UInt64 projection = static_cast<UInt64>(code) * FCodeFactor;
        first = code;
        for (std::size_t j = 0; j < FCount; ++j) {
            const Int64 q = code / FDivisor[j];
            projection += static_cast<UInt64>(q) * FFactor[j];
            if (static_cast<int>(j) == FFirst) first = q;
        }
        return static_cast<Int64>(projection);
    }
    Int64 operator()(Int64 code) const {
        Int64 first;
        return Multiplies(code) ? Multiplied<-1>(code, first) : Divided(code, first);
    }

private:
    std::size_t FCount = 0;
    UInt64 FReciprocal[MaxPositions] = {};
    Int64 FDivisor[MaxPositions] = {};
    UInt64 FFactor[MaxPositions] = {};
    UInt64 FCodeFactor = 0;
    int FFirst = -1;
    bool FSmall = true;
};

// The projection of codes that ascend, read as (block, offset). With span the weight of a
// position s, a code is q * span + r with r < span; the digits of the positions after s depend on
// r alone and the others on q alone, so the projection is the block's share, taken once per block,
// plus a table entry for r. Over sorted base cells a block is a run of hundreds of cells, and a
// cell costs a subtraction and a table read where reciprocals cost a multiplication per quotient.
class TCodeBlocks {
public:
    // A table of 32-bit entries that stays in the second-level cache.
    static constexpr Int64 MaxSpan = Int64(1) << 16;

    // The table of offsets for codes of these weights (the last one 1) projected with these
    // coefficients, when it pays for itself: a span of at most MaxSpan, small beside the count
    // codes it serves, whose blocks between the first and the last code are several cells each,
    // and every entry within 32 bits. Empty (span 0) otherwise.
    static std::vector<std::int32_t> Table(const std::vector<Int64>& weights,
                                           const std::vector<Int64>& coefficients, Int64 first, Int64 last,
                                           Int64 count, Int64& span) {
        span = 0;
        const std::size_t n = weights.size();
        if (n == 0 || coefficients.size() != n || weights[n - 1] != 1 || first < 0 || last < first) return {};
        std::size_t s = 0;
        while (s < n && weights[s] > MaxSpan)
            ++s;
        if (s >= n || weights[s] <= 1) return {};
        const Int64 width = weights[s];
        const Int64 blocks = last / width - first / width + 1;
        if (width > count / 4 || blocks > count / 4) return {};
        // r counts up like an odometer of the positions after s; the entry carries their sum.
        std::vector<std::int32_t> table(static_cast<std::size_t>(width));
        std::vector<Int64> digits(n, 0), radix(n, 0);
        for (std::size_t i = s + 1; i < n; ++i)
            radix[i] = weights[i - 1] / weights[i];
        Int64 sum = 0;
        for (Int64 r = 0; r < width; ++r) {
            if (sum < std::numeric_limits<std::int32_t>::min() ||
                sum > std::numeric_limits<std::int32_t>::max())
                return {};
            table[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(sum);
            for (std::size_t i = n; i-- > s + 1;) {
                sum += coefficients[i];
                if (++digits[i] < radix[i]) break;
                sum -= digits[i] * coefficients[i];
                digits[i] = 0;
            }
        }
        span = width;
        return table;
    }
};

} // namespace kv
