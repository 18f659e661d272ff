// Format: the platform's specifiers, parsed here and never handed to printf, so a pattern from
// outside can at worst give an EConvertError.

#include <algorithm>
#include <climits>

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/SysUtilsDecimal.h"

namespace plat {

using namespace detail;

void Abort() {
    throw EAbort("Operation aborted");
}

// FWhat is the message, then the detail. Trailing whitespace of the message is trimmed first. A
// message ending in ':' gets only a space, so "Cannot open:\n" plus "denied" gives "Cannot open:
// denied". A message of only whitespace gives the detail alone.
void Exception::UpdateWhat() {
    if (FDetail.empty()) {
        FWhat = FMessage;
        return;
    }
    // Messages of the library can end in a colon or a line break meant to lead into a cause.
    std::size_t end = FMessage.find_last_not_of(" \t\r\n");
    if (end == String::npos) {
        FWhat = FDetail;
        return;
    }
    FWhat = FMessage.substr(0, end + 1);
    FWhat += FMessage[end] == ':' ? " " : ": ";
    FWhat += FDetail;
}

// Exceptions of this library give their message and detail on separate lines instead of the joined
// what().
String CauseText(const std::exception& cause) {
    const auto* own = dynamic_cast<const Exception*>(&cause);
    if (own == nullptr) return cause.what();
    String text = own->Message();
    if (!own->Detail().empty()) text += (text.empty() ? "" : "\n") + own->Detail();
    return text;
}

namespace {

// Widths and precisions beyond this are refused rather than allocated.
constexpr Int64 kMaxFieldWidth = 1 << 20;

[[noreturn]] void InvalidFormat(std::string_view fmt) {
    throw EConvertError("Format '" + String(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(std::string_view fmt) {
    throw EConvertError("No argument for format '" + String(fmt) + "'");
}

// Digits above 9 are uppercase. The table covers bases up to 16.
String UnsignedToString(UInt64 v, int base) {
    if (v == 0) return "0";
    static const char hex[] = "0123456789ABCDEF";
    String s;
    while (v) {
        s += hex[v % static_cast<unsigned>(base)];
        v /= static_cast<unsigned>(base);
    }
    std::reverse(s.begin(), s.end());
    return s;
}

// A precision no larger than the digit count, including -1 for none, leaves the digits unchanged.
String PadDigits(String digits, int precision) {
    if (precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    return digits;
}

} // namespace

// Specifiers take arguments in order from `next`. An "index:" prefix moves `next`, so later plain
// specifiers continue from it: "%1:s %s" uses arguments 1 and then 2.
String Format(std::string_view fmt, FormatArgs args) {
    const FormatArg* argv = args.begin();
    const std::size_t argc = args.size();
    std::size_t next = 0;
    String out;
    out.reserve(fmt.size() + 16);
    std::size_t i = 0;
    const std::size_t n = fmt.size();

    auto nextArg = [&]() -> const FormatArg& {
        if (next >= argc) MissingArgument(fmt);
        return argv[next++];
    };
    // A number, or '*' taking the next argument.
    struct TNumber {
        bool present = false;
        Int64 v = 0;
    };
    // '*' consumes the next argument, which must be Integer or Int64. Digits are accumulated and
    // refused as soon as they pass the limit.
    auto readNumber = [&]() -> TNumber {
        TNumber r;
        if (i < n && fmt[i] == '*') {
            ++i;
            const FormatArg& a = nextArg();
            if (a.kind != FormatArg::Kind::Integer && a.kind != FormatArg::Kind::Int64) InvalidFormat(fmt);
            r.present = true;
            r.v = a.i;
            return r;
        }
        while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
            r.present = true;
            r.v = r.v * 10 + (fmt[i++] - '0');
            if (r.v > kMaxFieldWidth) InvalidFormat(fmt);
        }
        return r;
    };

    while (i < n) {
        std::size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, pct - i));
        i = pct + 1;
        // A '%' at the end of the pattern has no type and is refused.
        if (i >= n) InvalidFormat(fmt);
        if (fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] type
        TNumber num = readNumber();
        // A number followed by ':' is an argument index, not a width. A negative index from '*' is
        // refused.
        if (num.present && i < n && fmt[i] == ':') {
            if (num.v < 0) InvalidFormat(fmt);
            next = static_cast<std::size_t>(num.v);
            ++i;
            num = TNumber();
        }
        bool left = false;
        if (!num.present) {
            if (i < n && fmt[i] == '-') {
                left = true;
                ++i;
            }
            num = readNumber();
        }
        Int64 width = 0;
        if (num.present) {
            width = num.v;
            if (width < 0) {
                left = true; // a negative '*' width left-justifies
                width = -width;
            }
            if (width > kMaxFieldWidth) InvalidFormat(fmt);
        }
        Int64 precision = -1;
        if (i < n && fmt[i] == '.') {
            ++i;
            TNumber p = readNumber();
            // A '.' with no number means precision 0. A negative '*' precision counts as none.
            precision = p.present ? (p.v < 0 ? -1 : p.v) : 0;
            if (precision > kMaxFieldWidth) InvalidFormat(fmt);
        }
        if (i >= n) InvalidFormat(fmt);
        char type = fmt[i++];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
        const FormatArg& a = nextArg();
        using K = FormatArg::Kind;
        const bool isInt = a.kind == K::Integer || a.kind == K::Int64 || a.kind == K::UInt64;
        const bool isFloat = a.kind == K::Float || a.kind == K::Currency;
        auto decimal = [&]() { return a.kind == K::Currency ? CurrToDecimal(a.c) : FloatToDecimal(a.f); };
        const int prec = static_cast<int>(precision);
        String text;
        switch (type) {
        case 'd': {
            if (!isInt) InvalidFormat(fmt);
            // Precision pads the digits before the minus is added, so "%.3d" of -5 gives "-005".
            bool neg = a.kind != K::UInt64 && a.i < 0;
            UInt64 mag = a.kind == K::UInt64 ? a.u
                         : neg               ? UInt64(0) - static_cast<UInt64>(a.i)
                                             : static_cast<UInt64>(a.i);
            text = PadDigits(UnsignedToString(mag, 10), prec);
            if (neg) text.insert(0, 1, '-');
            break;
        }
        case 'u': {
            if (!isInt) InvalidFormat(fmt);
            // An Integer argument is read as 32 bits, so -1 shows as 4294967295 with 'u' and
            // FFFFFFFF with 'x'. An Int64 argument is read as 64 bits.
            UInt64 v = a.kind == K::UInt64    ? a.u
                       : a.kind == K::Integer ? static_cast<UInt64>(static_cast<uint32_t>(a.i))
                                              : static_cast<UInt64>(a.i);
            text = PadDigits(UnsignedToString(v, 10), prec);
            break;
        }
        case 'x': {
            if (!isInt) InvalidFormat(fmt);
            UInt64 v = a.kind == K::UInt64    ? a.u
                       : a.kind == K::Integer ? static_cast<UInt64>(static_cast<uint32_t>(a.i))
                                              : static_cast<UInt64>(a.i);
            text = PadDigits(UnsignedToString(v, 16), prec);
            break;
        }
        case 'p': {
            if (a.kind != K::Pointer) InvalidFormat(fmt);
            // A pointer shows at least two hex digits per byte of a pointer.
            text = PadDigits(UnsignedToString(reinterpret_cast<std::uintptr_t>(a.p), 16),
                             std::max<int>(prec, static_cast<int>(2 * sizeof(void*))));
            break;
        }
        case 's': {
            if (a.kind == K::String || a.kind == K::Char)
                text = a.s;
            else if (a.kind == K::WideString)
                text = WideToUtf8(a.w);
            else
                InvalidFormat(fmt);
            // Precision cuts a string to that many units as counted by Utf8Length.
            if (precision >= 0 && Utf8Length(text) > prec) text = Utf8Copy(text, 1, prec);
            break;
        }
        case 'e':
            if (!isFloat) InvalidFormat(fmt);
            text = FormatDecimal(decimal(), TFloatFormatKind::Exponent,
                                 precision < 0 ? 15 : std::clamp(prec, 1, 18), 3);
            break;
        case 'g':
            if (!isFloat) InvalidFormat(fmt);
            text = FormatDecimal(decimal(), TFloatFormatKind::General,
                                 precision < 0 ? 15 : std::clamp(prec, 1, 18), 0);
            break;
        case 'f':
        case 'n':
            if (!isFloat) InvalidFormat(fmt);
            // 'f' and 'n' keep up to 18 significant digits, with 2 decimals by default.
            text = FormatDecimal(decimal(), type == 'f' ? TFloatFormatKind::Fixed : TFloatFormatKind::Number,
                                 18, precision < 0 ? 2 : prec);
            break;
        case 'm':
            if (!isFloat) InvalidFormat(fmt);
            text = FormatDecimal(decimal(), TFloatFormatKind::Currency, 18,
                                 precision < 0 ? FormatSettings.CurrencyDecimals : prec);
            break;
        default:
            InvalidFormat(fmt);
        }
        int len = Utf8Length(text);
        // Width pads with spaces by Utf8Length, and text longer than the width is never cut.
        if (width > len) {
            String pad(static_cast<std::size_t>(width - len), ' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

} // namespace plat
