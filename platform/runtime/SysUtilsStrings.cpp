// Byte-oriented string routines (trimming, ASCII case, search and cut with 1-based positions,
// quoting) and the UTF-8 / UTF-16 / Windows-1252 conversions.

#include <algorithm>

#include "platform/runtime/SysUtils.h"

namespace plat {

namespace {

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Every byte up to and including space counts as blank, so control characters are trimmed too,
// while UTF-8 bytes never are.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

String Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return String(s.substr(b, e - b));
}

String TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b]))
        ++b;
    return String(s.substr(b));
}

String TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1]))
        --e;
    return String(s.substr(0, e));
}

// Only ASCII letters change; multi-byte UTF-8 sequences pass through untouched.
String UpperCase(std::string_view s) {
    String r(s);
    for (char& c : r)
        c = AsciiUpper(c);
    return r;
}

String LowerCase(std::string_view s) {
    String r(s);
    for (char& c : r)
        c = AsciiLower(c);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareText(a, b) == 0;
}

// Compares ASCII-uppercased byte values and returns their difference, or the length difference
// when one string is a prefix of the other: ("abc", "ABCD") gives -1.
int CompareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(AsciiUpper(a[i]));
        int cb = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Uses the same ordering by raw byte value, with case kept.
int CompareStr(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int Pos(std::string_view sub, std::string_view s) {
    return PosEx(sub, s, 1);
}

int PosEx(std::string_view sub, std::string_view s, int offset) {
    // Positions are 1-based, and 0 means not found; an empty sub or an offset outside 1..size also
    // gives 0. PosEx("b", "abcb", 3) searches from index 2 and returns 4.
    if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
    std::size_t p = s.find(sub, static_cast<std::size_t>(offset - 1));
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

String Copy(std::string_view s, int index, int count) {
    // An index below 1 is raised to 1 without shortening count, so Copy("abc", 0, 2) is "ab";
    // substr cuts a count that runs past the end.
    if (index < 1) index = 1;
    if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return String();
    return String(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

void Delete(String& s, int index, int count) {
    // Out-of-range positions or a non-positive count change nothing; erase cuts a count that runs
    // past the end.
    if (index < 1 || static_cast<std::size_t>(index) > s.size() || count <= 0) return;
    s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Insert(std::string_view source, String& s, int index) {
    if (index < 1) index = 1;
    // The insert point is clamped to the string, so an index past the end appends.
    std::size_t at = std::min(static_cast<std::size_t>(index - 1), s.size());
    s.insert(at, source);
}

String StringOfChar(char c, int count) {
    return count > 0 ? String(static_cast<std::size_t>(count), c) : String();
}

String QuotedStr(std::string_view s) {
    return AnsiQuotedStr(s, '\'');
}

// Each embedded quote is doubled: it's becomes 'it''s'.
String AnsiQuotedStr(std::string_view s, char quote) {
    String r;
    r.reserve(s.size() + 2);
    r += quote;
    for (char c : s) {
        if (c == quote) r += quote;
        r += c;
    }
    r += quote;
    return r;
}

// Doubled quotes inside collapse to one, and text after the closing quote is dropped, so 'ab'cd
// gives ab.
String AnsiDequotedStr(std::string_view s, char quote) {
    if (s.empty() || s[0] != quote) return String(s);
    String r;
    std::size_t i = 1;
    while (i < s.size()) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        r += s[i++];
    }
    // Not a quoted string as a whole (no closing quote, or nothing was quoted): unchanged.
    bool atEnd = i >= s.size();
    // An unterminated string such as 'abc comes back unchanged, as does ''x, which has nothing
    // quoted.
    if ((r.empty() || atEnd) && s.back() != quote) return String(s);
    return r;
}

// ---------------------------------------------------------------- UTF-8 helpers
namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is not well formed.
std::size_t SequenceLength(std::string_view s, std::size_t i, char32_t* cp = nullptr) {
    // The caller must pass i < s.size().
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t v;
    if (c < 0x80) {
        if (cp) *cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of s counts as ill-formed.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        v = (v << 6) | (t & 0x3F);
    }
    // Rejects overlong 3- and 4-byte forms, UTF-16 surrogates and values above U+10FFFF.
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
        (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    if (cp) *cp = v;
    return len;
}

// Decodes one character; an ill-formed byte counts as one character U+FFFD.
char32_t NextChar(std::string_view s, std::size_t& i) {
    char32_t cp = 0;
    std::size_t len = SequenceLength(s, i, &cp);
    // Advancing one byte lets the next byte start a fresh attempt, so a truncated E2 82 at the end
    // gives two U+FFFD.
    if (len == 0) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves a hole.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

// Encodes by range without validation; every caller here passes a Unicode scalar value.
void AppendUtf8(String& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Counts code points, each ill-formed byte counting as one, in the same steps NextChar takes.
int Utf8Length(std::string_view s) {
    int count = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = SequenceLength(s, i);
        i += len ? len : 1;
        ++count;
    }
    return count;
}

// Walks code points the same way, 1-based, and returns the raw bytes between them, ill-formed ones
// included; an index past the end gives an empty string.
String Utf8Copy(std::string_view s, int index, int count) {
    if (index < 1) index = 1;
    if (count <= 0) return String();
    std::size_t i = 0;
    for (int c = 1; c < index && i < s.size(); ++c) {
        std::size_t len = SequenceLength(s, i);
        i += len ? len : 1;
    }
    std::size_t start = i;
    for (int c = 0; c < count && i < s.size(); ++c) {
        std::size_t len = SequenceLength(s, i);
        i += len ? len : 1;
    }
    return String(s.substr(start, i - start));
}

WideString Utf8ToWide(std::string_view s) {
    WideString w;
    // The byte count bounds the UTF-16 length, since no sequence yields more units than it has
    // bytes.
    w.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = NextChar(s, i);
        if (cp >= 0x10000) {
            // Supplementary code points split into a surrogate pair: U+1F600 minus 0x10000 is
            // 0xF600, which gives D83D and then DE00.
            cp -= 0x10000;
            w += static_cast<char16_t>(0xD800 + (cp >> 10));
            w += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
    }
    return w;
}

String WideToUtf8(std::u16string_view s) {
    String out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // A high surrogate followed by a low one combines into one code point and consumes
            // both units.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // unpaired surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

String Utf8ToCp1252(std::string_view s) {
    String out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = NextChar(s, i);
        // ASCII and 0xA0..0xFF have the same byte values in Windows-1252; other code points are
        // looked up in the table and become '?' when absent, which includes ill-formed input,
        // since it arrives as U+FFFD.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] != 0 && kCp1252High[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

String Cp1252ToUtf8(std::string_view s) {
    String out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Only bytes 0x80..0x9F that have a table entry are translated; every other byte is taken
        // as the Latin-1 code point of the same value.
        if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0)
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c); // the holes map to the C1 controls, as Windows does
    }
    return out;
}

} // namespace plat
