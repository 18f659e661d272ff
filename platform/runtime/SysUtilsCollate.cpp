// Locale-aware text: the system's one collation (ICU root locale), Unicode case mapping and
// case-insensitive replacement.
//
// AnsiCompareText compares at secondary strength (letters and accents, not case);
// AnsiCompareStr at tertiary strength (case decides only between otherwise equal texts) and then
// by bytes, so that distinct texts never compare equal. Tertiary order refines secondary order,
// so a list sorted with AnsiCompareStr is still sorted for AnsiCompareText and can be searched
// with it.

#include <algorithm>
#include <memory>
#include <vector>

#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "platform/runtime/SortKeys.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

namespace {

struct TCollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using TCollatorPtr = std::unique_ptr<UCollator, TCollatorCloser>;

TCollatorPtr OpenCollator(UColAttributeValue strength) {
    UErrorCode err = U_ZERO_ERROR;
    TCollatorPtr c(ucol_open("", &err));
    if (U_FAILURE(err) || !c) throw Exception("Text collation is not available");
    ucol_setStrength(c.get(), strength);
    return c;
}

// One collator per thread: ICU collators are cheap to keep and must not be shared while they
// compare on several threads.
UCollator* Collator(bool caseSensitive) {
    thread_local TCollatorPtr secondary, tertiary;
    TCollatorPtr& slot = caseSensitive ? tertiary : secondary;
    if (!slot) slot = OpenCollator(caseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
    return slot.get();
}

int Collate(bool caseSensitive, std::string_view a, std::string_view b) {
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(Collator(caseSensitive), a.data(), static_cast<int32_t>(a.size()),
                                          b.data(), static_cast<int32_t>(b.size()), &err);
    if (U_FAILURE(err)) return CompareStr(a, b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

struct TCaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

String MapCase(std::string_view s, bool upper) {
    if (s.empty()) return String();
    thread_local std::unique_ptr<UCaseMap, TCaseMapCloser> map;
    UErrorCode err = U_ZERO_ERROR;
    if (!map) {
        map.reset(ucasemap_open("", 0, &err));
        if (U_FAILURE(err)) return upper ? UpperCase(s) : LowerCase(s);
    }
    String out(s.size() + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        err = U_ZERO_ERROR;
        int32_t len = upper ? ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                   s.data(), static_cast<int32_t>(s.size()), &err)
                            : ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                   s.data(), static_cast<int32_t>(s.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(len) + 1, '\0');
            continue;
        }
        if (U_FAILURE(err)) break;
        out.resize(static_cast<std::size_t>(len));
        return out;
    }
    return upper ? UpperCase(s) : LowerCase(s);
}

// Decodes the character at s[i] (U+FFFD for an ill-formed byte) and advances i.
UChar32 Next(std::string_view s, std::size_t& i) {
    int32_t pos = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : c;
}

// Length in bytes of a case-insensitive match of `pattern` at s[at], 0 when there is none.
// Characters are compared by simple case folding, one character to one, so the match covers
// whole characters of the original text.
std::size_t FoldedMatch(std::string_view s, std::size_t at, const std::u32string& pattern) {
    std::size_t i = at;
    for (char32_t p : pattern) {
        if (i >= s.size()) return 0;
        UChar32 c = Next(s, i);
        if (u_foldCase(c, U_FOLD_CASE_DEFAULT) != static_cast<UChar32>(p)) return 0;
    }
    return i - at;
}

} // namespace

int AnsiCompareText(std::string_view a, std::string_view b) {
    return Collate(false, a, b);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
    int r = Collate(true, a, b);
    if (r != 0) return r;
    r = CompareStr(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool AnsiSameStr(std::string_view a, std::string_view b) {
    return a == b;
}

namespace {

// Appends the collation key of s at the collator's strength, with its terminating zero byte
// when withTerminator (so that a longer key never sorts before its own prefix).
void AppendSortKey(String& out, std::string_view s, bool caseSensitive, bool withTerminator) {
    UErrorCode err = U_ZERO_ERROR;
    thread_local std::u16string utf16;
    // Ill-formed sequences become U+FFFD, as the UTF-8 comparison reads them.
    int32_t length = 0;
    utf16.resize(s.size() + 1);
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    const std::size_t start = out.size();
    if (U_FAILURE(err)) {
        out.append(s);
        return;
    }
    UCollator* collator = Collator(caseSensitive);
    std::size_t room = s.size() * 3 + 16;
    for (;;) {
        out.resize(start + room);
        const int32_t needed =
            ucol_getSortKey(collator, reinterpret_cast<const UChar*>(utf16.data()), length,
                            reinterpret_cast<uint8_t*>(out.data() + start), static_cast<int32_t>(room));
        if (needed <= 0) {
            out.resize(start);
            out.append(s);
            return;
        }
        if (static_cast<std::size_t>(needed) <= room) {
            out.resize(start + static_cast<std::size_t>(needed) - (withTerminator ? 0 : 1));
            return;
        }
        room = static_cast<std::size_t>(needed);
    }
}

} // namespace

String AnsiSortKeyText(std::string_view s) {
    String key;
    AppendSortKey(key, s, false, false);
    return key;
}

namespace {

// The weights of the collation for ASCII characters, which have one collation element each and
// no contractions: the order of two ASCII texts is that of their sequences of primary weights,
// then of their tertiary weights (case), with the characters of no weight (most controls)
// left out. Ranked from the collator itself.
struct TAsciiWeights {
    // Primary rank + 2 (so 0 and 1 stay free for separators), 0 for a character of no weight.
    unsigned char Primary[128] = {};
    // Tertiary rank among the characters of the same primary weight, + 1.
    unsigned char Tertiary[128] = {};

    TAsciiWeights() {
        UCollator* tertiary = Collator(true);
        TCollatorPtr primary = OpenCollator(UCOL_PRIMARY);
        auto compare = [](UCollator* c, char a, char b) {
            UErrorCode err = U_ZERO_ERROR;
            return ucol_strcollUTF8(c, &a, 1, &b, 1, &err);
        };
        std::vector<char> chars;
        for (int c = 0; c < 128; ++c) {
            UErrorCode err = U_ZERO_ERROR;
            const char ch = static_cast<char>(c);
            if (ucol_strcollUTF8(tertiary, &ch, 1, "", 0, &err) != UCOL_EQUAL) chars.push_back(ch);
        }
        std::stable_sort(chars.begin(), chars.end(),
                         [&](char a, char b) { return compare(tertiary, a, b) == UCOL_LESS; });
        int p = 2, t = 1;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i > 0) {
                if (compare(primary.get(), chars[i - 1], chars[i]) != UCOL_EQUAL) {
                    ++p;
                    t = 1;
                } else if (compare(tertiary, chars[i - 1], chars[i]) != UCOL_EQUAL) {
                    ++t;
                }
            }
            Primary[static_cast<unsigned char>(chars[i])] = static_cast<unsigned char>(p);
            Tertiary[static_cast<unsigned char>(chars[i])] = static_cast<unsigned char>(t);
        }
    }
};

// One table for all threads: it is read-only once built and comes from the root collation, the
// same on every thread. A thread-local table cost a TLS lookup on every comparison.
const TAsciiWeights& AsciiWeights() {
    static const TAsciiWeights weights;
    return weights;
}

bool IsAsciiText(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The first 8 bytes of an ASCII text's key, big-endian. The key is: the primary weights of
// the characters that have weights, a separator below every weight, their tertiary weights, a
// terminator, then the text's bytes as the last tie-break; compared bytewise, two keys are in
// the collation's order.
std::uint64_t AsciiKeyPrefix(std::string_view text) {
    const TAsciiWeights& weights = AsciiWeights();
    std::uint64_t prefix = 0;
    int room = 8;
    auto put = [&](unsigned char byte) {
        prefix = (prefix << 8) | byte;
        return --room > 0;
    };
    for (char c : text)
        if (const unsigned char w = weights.Primary[static_cast<unsigned char>(c)]; w != 0 && !put(w))
            return prefix;
    if (!put(1)) return prefix;
    for (char c : text)
        if (weights.Primary[static_cast<unsigned char>(c)] != 0 &&
            !put(weights.Tertiary[static_cast<unsigned char>(c)]))
            return prefix;
    if (!put(0)) return prefix;
    for (char c : text)
        if (!put(static_cast<unsigned char>(c))) return prefix;
    return prefix << (8 * room);
}

// Two ASCII texts compared as their keys compare, reading the keys off the texts.
int CompareAscii(std::string_view a, std::string_view b) {
    const TAsciiWeights& weights = AsciiWeights();
    // One pass per part of the key: the primary weights, then the tertiary ones, of the
    // characters that have weights. A text whose part ends first sorts first, as its separator
    // lies below every weight.
    for (const unsigned char* table : {weights.Primary, weights.Tertiary}) {
        std::size_t i = 0, j = 0;
        for (;;) {
            while (i < a.size() && weights.Primary[static_cast<unsigned char>(a[i])] == 0)
                ++i;
            while (j < b.size() && weights.Primary[static_cast<unsigned char>(b[j])] == 0)
                ++j;
            if (i == a.size() || j == b.size()) {
                if (i != a.size()) return 1;
                if (j != b.size()) return -1;
                break;
            }
            const unsigned char x = table[static_cast<unsigned char>(a[i++])];
            const unsigned char y = table[static_cast<unsigned char>(b[j++])];
            if (x != y) return x < y ? -1 : 1;
        }
    }
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

} // namespace

int AnsiCompareStrFast(std::string_view a, std::string_view b) {
    return IsAsciiText(a) && IsAsciiText(b) ? CompareAscii(a, b) : AnsiCompareStr(a, b);
}

namespace {

// Equal at secondary strength: the same primary weights in the same order (case lies in the
// tertiary weights, and ASCII characters have no secondary differences).
bool SameAsciiText(std::string_view a, std::string_view b) {
    const unsigned char* primary = AsciiWeights().Primary;
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && primary[static_cast<unsigned char>(a[i])] == 0)
            ++i;
        while (j < b.size() && primary[static_cast<unsigned char>(b[j])] == 0)
            ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (primary[static_cast<unsigned char>(a[i++])] != primary[static_cast<unsigned char>(b[j++])])
            return false;
    }
}

} // namespace

bool AnsiSameText(std::string_view a, std::string_view b) {
    // Two ASCII texts are told apart from the collation's weights, without a collator call:
    // searches of a list of thousands of names compare with every one.
    if (IsAsciiText(a) && IsAsciiText(b)) return SameAsciiText(a, b);
    return AnsiCompareText(a, b) == 0;
}

std::size_t AnsiSameTextAsciiKey(std::string_view text, char* key) {
    // Case lies in the tertiary weights, which a case-insensitive comparison never reaches.
    const unsigned char* primary = AsciiWeights().Primary;
    char* out = key;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return NotAscii;
        if (const unsigned char w = primary[byte]; w != 0) *out++ = static_cast<char>(w);
    }
    return static_cast<std::size_t>(out - key);
}

bool AnsiSameTextAsciiKey(std::string_view text, String& key) {
    key.resize(text.size());
    const std::size_t length = AnsiSameTextAsciiKey(text, key.data());
    if (length == NotAscii) return false;
    key.resize(length);
    return true;
}

void TAnsiSortKeys::Reserve(std::size_t count) {
    FTexts.reserve(count);
    FPrefixes.reserve(count);
    FKeys.reserve(count);
}

void TAnsiSortKeys::Clear() {
    FTexts.clear();
    FPrefixes.clear();
    FKeys.clear();
    FBytes.clear();
}

void TAnsiSortKeys::Add(std::string_view text) {
    FTexts.push_back(text);
    if (IsAsciiText(text)) {
        FPrefixes.push_back(AsciiKeyPrefix(text));
        FKeys.push_back(TKey());
        return;
    }
    // The collator's key with its terminator; then the bytes, AnsiCompareStr's tie-break.
    const std::size_t start = FBytes.size();
    AppendSortKey(FBytes, text, true, true);
    const std::size_t length = FBytes.size() - start;
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        unsigned char byte = 0;
        if (i < length)
            byte = static_cast<unsigned char>(FBytes[start + i]);
        else if (i - length < text.size())
            byte = static_cast<unsigned char>(text[i - length]);
        prefix = (prefix << 8) | byte;
    }
    FPrefixes.push_back(prefix);
    FKeys.push_back(TKey{start, length});
}

int TAnsiSortKeys::CompareFull(std::size_t a, std::size_t b) const {
    if (IsAscii(a) != IsAscii(b)) return AnsiCompareStr(FTexts[a], FTexts[b]);
    if (IsAscii(a)) return CompareAscii(FTexts[a], FTexts[b]);
    // A key ends with its terminator, which no other key byte equals, so the keys differ
    // before either ends or are equal.
    const std::string_view bytes(FBytes);
    int c =
        bytes.substr(FKeys[a].Start, FKeys[a].Length).compare(bytes.substr(FKeys[b].Start, FKeys[b].Length));
    if (c == 0) c = FTexts[a].compare(FTexts[b]);
    return (c > 0) - (c < 0);
}

String AnsiUpperCase(std::string_view s) {
    return MapCase(s, true);
}
String AnsiLowerCase(std::string_view s) {
    return MapCase(s, false);
}

String StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                     TReplaceFlags flags) {
    if (oldPattern.empty()) return String(s);
    const bool all = flags.Contains(TReplaceFlag::rfReplaceAll);
    String out;
    out.reserve(s.size());
    if (!flags.Contains(TReplaceFlag::rfIgnoreCase)) {
        std::size_t i = 0;
        while (true) {
            std::size_t p = s.find(oldPattern, i);
            if (p == std::string_view::npos) break;
            out.append(s.substr(i, p - i));
            out.append(newPattern);
            i = p + oldPattern.size();
            if (!all) break;
        }
        out.append(s.substr(i));
        return out;
    }
    std::u32string folded;
    for (std::size_t i = 0; i < oldPattern.size();)
        folded += static_cast<char32_t>(u_foldCase(Next(oldPattern, i), U_FOLD_CASE_DEFAULT));
    std::size_t i = 0;
    bool replaced = false;
    while (i < s.size()) {
        if (!(replaced && !all)) {
            std::size_t len = FoldedMatch(s, i, folded);
            if (len > 0) {
                out.append(newPattern);
                i += len;
                replaced = true;
                continue;
            }
        }
        std::size_t start = i;
        Next(s, i);
        out.append(s.substr(start, i - start));
    }
    return out;
}

} // namespace plat
