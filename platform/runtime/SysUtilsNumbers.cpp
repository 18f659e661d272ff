// Numeric routines: rounding to integers, MulDiv, powers and logarithms with the platform's
// floating point exceptions, checked unsigned products, and the 10-byte extended format.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/runtime/SysUtils.h"

namespace plat {

namespace {

// Each helper raises the platform exception for one floating point fault; being noreturn, they
// need no return statement after the call.
[[noreturn]] void InvalidOp() {
    throw EInvalidOp("Invalid floating point operation");
}
[[noreturn]] void ZeroDivide() {
    throw EZeroDivide("Floating point division by zero");
}
[[noreturn]] void Overflow() {
    throw EOverflow("Floating point overflow");
}

// -2^63 <= v < 2^63, exactly representable bounds in extended precision.
constexpr Extended kInt64Lo = -9223372036854775808.0L;
constexpr Extended kInt64Hi = 9223372036854775808.0L;

// The range test is negated so that NaN, which fails every comparison, also raises EInvalidOp; the
// upper bound is exclusive because 2^63 itself does not fit in Int64.
Int64 CheckedInt64(Extended v) {
    if (!(v >= kInt64Lo && v < kInt64Hi)) InvalidOp();
    return static_cast<Int64>(v);
}

// EOverflow is raised only when finite inputs gave an infinite result, so an infinite argument
// still passes through as infinity.
Extended Finite(Extended r, Extended a, Extended b) {
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) Overflow();
    return r;
}

} // namespace

Int64 Round(Extended v) {
    if (std::isnan(v)) InvalidOp();
    Extended f = std::floor(v);
    Extended diff = v - f;
    // Halves round to even: 2.5 has floor 2, diff 0.5 and an even floor, so it stays 2; 3.5
    // becomes 4; -2.5 has floor -3, fmod gives -1, which is non-zero, so it becomes -2.
    if (diff > 0.5L || (diff == 0.5L && std::fmod(f, 2.0L) != 0)) f += 1;
    return CheckedInt64(f);
}

Int64 Trunc(Extended v) {
    if (std::isnan(v)) InvalidOp();
    return CheckedInt64(std::trunc(v));
}

Extended Int(Extended v) {
    return std::trunc(v);
}

Extended Frac(Extended v) {
    return v - std::trunc(v);
}

Integer MulDiv(Integer number, Integer numerator, Integer denominator) {
    if (denominator == 0) return -1;
    // The product of two 32-bit values always fits in 64 bits, so only the final quotient needs a
    // range check.
    Int64 product = static_cast<Int64>(number) * numerator;
    Int64 q = product / denominator;
    Int64 r = product % denominator;
    // Halves round away from zero.
    UInt64 twiceR = 2 * static_cast<UInt64>(r < 0 ? -r : r);
    UInt64 absDen = static_cast<UInt64>(denominator < 0 ? -static_cast<Int64>(denominator) : denominator);
    // Example: 5*1/2 gives q 2 and r 1, twiceR 2 >= 2, so q becomes 3; for -5*1/2, q is -2 and the
    // signs differ, so q becomes -3.
    if (twiceR >= absDen) q += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<Integer>(q);
}

Extended IntPower(Extended base, Integer exponent) {
    if (exponent == 0) return 1;
    if (base == 0 && exponent < 0) ZeroDivide();
    // Negating in unsigned arithmetic gives the magnitude even for the most negative Integer,
    // whose positive value does not fit in Integer.
    UInt64 e = exponent < 0 ? UInt64(0) - static_cast<UInt64>(static_cast<Int64>(exponent))
                            : static_cast<UInt64>(exponent);
    Extended result = 1, b = base;
    // This is square and multiply over the bits of e: for 3^5 (binary 101), result picks up 3 and
    // then 81, which gives 243 after three rounds.
    while (e) {
        if (e & 1) result *= b;
        b *= b;
        e >>= 1;
    }
    if (exponent < 0) result = 1 / result;
    return Finite(result, base, exponent);
}

Extended Power(Extended base, Extended exponent) {
    if (exponent == 0) return 1;
    if (base == 0) {
        if (exponent > 0) return 0;
        ZeroDivide();
    }
    if (std::isnan(base) || std::isnan(exponent)) return NAN;
    // Integral exponents within Integer range go to IntPower, which lets a negative base work:
    // Power(-2, 3) is -8, while Power(-2, 0.5) raises EInvalidOp.
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= INT32_MAX)
        return IntPower(base, static_cast<Integer>(exponent));
    if (base < 0) InvalidOp();
    return Finite(std::pow(base, exponent), base, exponent);
}

Extended Ln(Extended v) {
    if (v < 0) InvalidOp();
    if (v == 0) ZeroDivide();
    return std::log(v);
}

Extended Log10(Extended v) {
    if (v < 0) InvalidOp();
    if (v == 0) ZeroDivide();
    return std::log10(v);
}

Extended LogN(Extended base, Extended v) {
    Extended d = Ln(base);
    // Ln(base) already rejects a base of zero or below; a base of 1 gives a zero divisor here.
    if (d == 0) ZeroDivide();
    return Ln(v) / d;
}

bool IsNan(double v) {
    return std::isnan(v);
}
bool IsInfinite(double v) {
    return std::isinf(v);
}

bool CheckedMulU64(UInt64 a, UInt64 b, UInt64& product) {
    // Returns true when a*b fits in 64 bits; on overflow the builtin still stores the wrapped
    // product.
    return !__builtin_mul_overflow(a, b, &product);
}

// ---------------------------------------------------------------- 10-byte extended
// Layout: bytes 0-7 the mantissa with its explicit integer bit (little-endian), bytes 8-9 the
// sign bit and the 15-bit biased exponent.

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
void ExtendedToBytes(Extended v, Byte out[10]) {
    // On x87 targets the long double's first 10 bytes already have this layout, so they are copied
    // directly.
    std::memcpy(out, &v, 10);
}

Extended BytesToExtended(const Byte in[10]) {
    UInt64 mantissa;
    std::memcpy(&mantissa, in, 8);
    const unsigned exponent = (in[8] | (in[9] << 8)) & 0x7FFF;
    // Encodings the FPU refuses (unnormals, pseudo-infinities, pseudo-NaNs: integer bit clear
    // with a non-zero exponent) come only from damaged data; they read as NaN.
    if (exponent != 0 && !(mantissa >> 63)) return NAN;
    Extended v = 0;
    std::memcpy(&v, in, 10);
    return v;
}
#else
void ExtendedToBytes(Extended v, Byte out[10]) {
    UInt64 mantissa = 0;
    unsigned exponent = 0;
    bool negative = std::signbit(v);
    // Both special values use the all-ones exponent; BytesToExtended tells them apart by whether
    // any bit below the integer bit is set.
    if (std::isnan(v)) {
        exponent = 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        exponent = 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (v != 0) {
        int e;
        Extended m = std::frexp(std::fabs(v), &e); // 0.5 <= m < 1
        // The format wants 1.xxx * 2^(e-1), hence the e - 1 before the bias. For v = 1, e is 1,
        // biased is 16383 and the mantissa is 2^63, which is the integer bit alone.
        int biased = e - 1 + 16383;
        if (biased <= 0) { // denormal
            // Denormals keep exponent 0 and are scaled so that mantissa * 2^(1 - 16383 - 63) gives
            // v back, matching the decoder.
            mantissa = static_cast<UInt64>(std::ldexp(std::fabs(v), 16382 + 63));
            exponent = 0;
        } else {
            mantissa = static_cast<UInt64>(std::ldexp(m, 64));
            exponent = static_cast<unsigned>(biased);
        }
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<Byte>(mantissa >> (8 * i));
    unsigned top = exponent | (negative ? 0x8000u : 0u);
    out[8] = static_cast<Byte>(top);
    out[9] = static_cast<Byte>(top >> 8);
}

Extended BytesToExtended(const Byte in[10]) {
    UInt64 mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= static_cast<UInt64>(in[i]) << (8 * i);
    unsigned top = in[8] | (in[9] << 8);
    unsigned exponent = top & 0x7FFF;
    bool negative = top & 0x8000;
    Extended v;
    // An all-ones exponent reads as infinity only when the mantissa is exactly the integer bit;
    // any other mantissa reads as NaN.
    if (exponent == 0x7FFF)
        v = (mantissa << 1) == 0 && (mantissa >> 63) ? INFINITY : NAN;
    else if (exponent != 0 && !(mantissa >> 63))
        return NAN;
    else
        v = std::ldexp(static_cast<Extended>(mantissa),
                       (exponent == 0 ? 1 : static_cast<int>(exponent)) - 16383 - 63);
    return negative ? -v : v;
}
#endif

} // namespace plat
