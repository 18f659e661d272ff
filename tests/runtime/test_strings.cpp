/*
 * Checks the string runtime: trimming, ASCII and locale-aware case mapping, byte and collator
 * comparisons, and precomputed sort keys and the ASCII fast key that must agree with the collator.
 * It also covers the case-insensitive text set and multimap, 1-based position helpers that clamp
 * bad indexes, replacement and quoting, UTF-8 aware length and copy, encoding conversions, number,
 * currency and boolean parsing, path and file helpers, and formatted exceptions. Fast paths are
 * checked against the collator over every pair of a fixed list plus words from a seeded mt19937,
 * so a failure reproduces on every run. The fixture resets FormatSettings around each test because
 * floatConversions switches the decimal separator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/runtime/AnsiTextMap.h"
#include "platform/runtime/SortKeys.h"
#include "platform/runtime/SysUtils.h"

using namespace plat;

namespace {

class StringsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetFormatSettings(); }
    void TearDown() override { ResetFormatSettings(); }
};

} // namespace

TEST_F(StringsTest, trimCaseAndCompare) {
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  x "), "x ");
    EXPECT_EQ(TrimRight("  x "), "  x");
    EXPECT_EQ(Trim("   "), "");
    // Only bytes up to space are trimmed, so a leading multibyte character is kept whole.
    EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x") << "only characters <= space";
    // UpperCase maps only ASCII letters; the Ansi variants map the non-ASCII letter too.
    EXPECT_EQ(UpperCase("abc\xC3\xA9"), "ABC\xC3\xA9");
    EXPECT_EQ(AnsiUpperCase("abc\xC3\xA9"), "ABC\xC3\x89");
    EXPECT_EQ(AnsiLowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    // Upper-casing can lengthen the text: the two-byte letter becomes two letters.
    EXPECT_EQ(AnsiUpperCase("stra\xC3\x9F"
                            "e"),
              "STRASSE");
    EXPECT_TRUE(SameText("Hello", "hELLO"));
    EXPECT_FALSE(SameText("Hello", "Hell"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    // CompareStr compares raw bytes: 'a' (0x61) sorts after 'B' (0x42), and a proper prefix sorts
    // first.
    EXPECT_GT(CompareStr("a", "B"), 0) << "bytes: 'a' after 'B'";
    EXPECT_LT(CompareStr("ab", "abc"), 0);
    EXPECT_EQ(CompareStr("", ""), 0);
}

TEST_F(StringsTest, collationIsOneOrderForBothComparisons) {
    // Text ignores case and Str does not, but both follow the same collation, so case only decides
    // between texts that are otherwise equal.
    EXPECT_EQ(AnsiCompareText("Paris", "PARIS"), 0);
    EXPECT_NE(AnsiCompareStr("Paris", "PARIS"), 0);
    EXPECT_TRUE(AnsiSameText("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));
    EXPECT_NE(AnsiCompareText("\xC3\xA9", "e"), 0) << "accents still count";
    EXPECT_LT(AnsiCompareText("apple", "Banana"), 0) << "not byte order";
    EXPECT_LT(AnsiCompareStr("\xC3\xA9"
                             "a",
                             "f"),
              0)
        << "accented letter sorts with its base";

    std::vector<String> words = {"pear",   "Pear",  "PEAR",        "apple", "\xC3\x81pple", "banana",
                                 "Banana", "zebra", "\xC3\xA9lan", "Elan",  "elan",         "10",
                                 "9",      "",      "a b",         "ab"};
    // Sorted case-sensitively, the list must also be non-decreasing case-insensitively and
    // strictly increasing case-sensitively; this fails if the two orders disagree or if two
    // distinct texts tie.
    std::sort(words.begin(), words.end(),
              [](const String& a, const String& b) { return AnsiCompareStr(a, b) < 0; });
    for (std::size_t i = 1; i < words.size(); ++i) {
        EXPECT_LE(AnsiCompareText(words[i - 1], words[i]), 0) << words[i - 1] << " / " << words[i];
        EXPECT_LT(AnsiCompareStr(words[i - 1], words[i]), 0) << "distinct texts never compare equal";
    }
    // Every word is found by binary search with the case-insensitive comparison.
    for (const String& w : words) {
        // lower_bound with the case-insensitive comparison is valid on this list only because the
        // case-sensitive sort already keeps case variants together.
        auto it = std::lower_bound(words.begin(), words.end(), w, [](const String& a, const String& b) {
            return AnsiCompareText(a, b) < 0;
        });
        ASSERT_NE(it, words.end());
        EXPECT_EQ(AnsiCompareText(*it, w), 0) << w;
    }
}

TEST_F(StringsTest, sortKeysCompareAsTheCaseSensitiveCollation) {
    // Prefixes, case, accents, digits, controls without weight, keys longer and shorter than the
    // compared prefix, and two ill-formed bytes that read alike but differ.
    std::vector<String> words = {"pear",
                                 "Pear",
                                 "PEAR",
                                 "pea",
                                 "pearl",
                                 "apple",
                                 "\xC3\x81pple",
                                 "",
                                 "a b",
                                 "ab",
                                 "A\x01",
                                 "A",
                                 "\x01",
                                 String(1, '\0'),
                                 "\xC3\xA9lan",
                                 "Elan",
                                 "elan",
                                 "10",
                                 "9",
                                 "\xFF",
                                 "\xFE",
                                 "[Others]",
                                 "[other]",
                                 "[Europe].[North].[Oslo]",
                                 "[Europe].[North].[oslo]",
                                 "[Europe].[North]",
                                 "abcdefghij",
                                 "abcdefghiJ",
                                 "abcdefgh\x01ij",
                                 "abcdefghi j"};
    // Fixed seed 5: 200 random words of length 0 to 5, drawn from letters, digits, punctuation,
    // tab and control bytes; sizeof - 1 leaves out the terminating NUL.
    std::mt19937 random(5);
    const char alphabet[] = "aAbB09 .-_[]zZ\x01\t\x7f!~Yy";
    for (int i = 0; i < 200; ++i) {
        String w;
        for (int n = int(random() % 6); n > 0; --n)
            w += alphabet[random() % (sizeof(alphabet) - 1)];
        words.push_back(w);
    }
    TAnsiSortKeys keys;
    // Keys are added in list order, so key index i matches words[i], as the next assertion checks.
    for (const String& w : words)
        keys.Add(w);
    for (std::size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(keys.Text(i), words[i]);
        for (std::size_t j = 0; j < words.size(); ++j) {
            const int byText = AnsiCompareStr(words[i], words[j]);
            // AnsiCompareStr may return any magnitude, so its sign is reduced to -1, 0 or 1 before
            // comparing it with the key comparison and with AnsiCompareStrFast.
            ASSERT_EQ(keys.Compare(i, j), (byText > 0) - (byText < 0)) << words[i] << " / " << words[j];
            ASSERT_EQ(AnsiCompareStrFast(words[i], words[j]), (byText > 0) - (byText < 0))
                << words[i] << " / " << words[j];
        }
    }
}

// The collator-free key of ASCII texts, and AnsiSameText's own comparison of two such texts,
// must split them exactly as the collator does: every character against every other and against
// the empty text (controls weigh nothing), then words.
TEST_F(StringsTest, asciiSameTextKeysAgreeWithTheCollator) {
    std::vector<String> words{"",
                              "Field1",
                              "FIELD1",
                              "field 1",
                              "Fi\x01"
                              "eld1",
                              "Field_1",
                              "Field-1",
                              "ab",
                              "a\tb"};
    // Besides the hand-picked texts, every single ASCII character from 1 to 127 is added, so each
    // is compared with every other and with the empty text.
    for (int c = 1; c < 128; ++c)
        words.push_back(String(1, static_cast<char>(c)));
    String k1, k2;
    // A text with a non-ASCII byte gets no ASCII key, and the call reports false.
    EXPECT_FALSE(AnsiSameTextAsciiKey("\xC3\xA4rger", k1));
    for (const String& a : words)
        for (const String& b : words) {
            ASSERT_TRUE(AnsiSameTextAsciiKey(a, k1));
            ASSERT_TRUE(AnsiSameTextAsciiKey(b, k2));
            const bool same = AnsiCompareText(a, b) == 0;
            // Equal keys must mean exactly the collator's case-insensitive equality, for each
            // ordered pair.
            ASSERT_EQ(k1 == k2, same) << int(a[0]) << " / " << int(b.empty() ? 0 : b[0]);
            ASSERT_EQ(AnsiSameText(a, b), same) << int(a[0]) << " / " << int(b.empty() ? 0 : b[0]);
        }
}

// The set must tell texts apart exactly as AnsiSameText does, whichever kind of text (ASCII or
// not) comes first: an ASCII text can equal a non-ASCII one (full-width letters, ignorable
// characters), which the two keys alone cannot see. Every text is inserted with two tags, in
// several orders, against a search of what was inserted; then every text is sought with three.
TEST_F(StringsTest, ansiTextSetTellsTextsApartAsAnsiSameText) {
    const std::vector<String> texts{"Amount", "AMOUNT", "Am\x01ount", "amount ", "\xC3\x84RGER", "\xC3\xA4rger",
                                    "ARGER", "Arger", "\xEF\xBC\xA1", "a", "A", "b", "Stra\xC3\x9F" "e", "STRASSE",
                                    "strasse", "Ab\xE2\x80\x8B", "AB", "", "\x01", "Field1", "field1"};
    // Tags separate texts: the same text under 0 and under 256 makes two entries, and tag 1, never
    // inserted, must never be found.
    const std::uint32_t tags[] = {0, 256};
    // order persists across passes, so each partition or shuffle acts on the previous pass's
    // order.
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::mt19937 random(7);
    for (int pass = 0; pass < 6; ++pass) {
        // ASCII texts first, then the others first, then shuffled.
        const auto ascii = [&](std::size_t i) {
            // A text counts as ASCII when none of its chars is negative.
            return std::all_of(texts[i].begin(), texts[i].end(), [](char c) { return c >= 0; });
        };
        if (pass == 0) std::stable_partition(order.begin(), order.end(), ascii);
        if (pass == 1) std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return !ascii(i); });
        if (pass > 1) std::shuffle(order.begin(), order.end(), random);
        TAnsiTextSet set;
        std::vector<std::pair<String, std::uint32_t>> in;
        // Reference answer: a linear scan of what was inserted, using AnsiSameText and an equal
        // tag.
        const auto search = [&](const String& text, std::uint32_t tag) {
            return std::any_of(in.begin(), in.end(),
                               [&](const auto& e) { return e.second == tag && AnsiSameText(e.first, text); });
        };
        for (std::size_t i : order)
            for (std::uint32_t tag : tags) {
                // Every third text is inserted under tag 0 only, so some texts exist under one tag
                // and not the other.
                if (tag != 0 && i % 3 == 0) continue;
                const String& text = texts[i];
                const bool expected = !search(text, tag);
                // Insert reports true only when no equal text is already filed under the same tag;
                // only then is the text recorded in the reference.
                ASSERT_EQ(set.Insert(text, tag), expected) << text << " / " << tag << " pass " << pass;
                if (expected) in.emplace_back(text, tag);
            }
        for (const String& text : texts)
            for (std::uint32_t tag : {0u, 1u, 256u})
                ASSERT_EQ(set.Contains(text, tag), search(text, tag)) << text << " / " << tag << " pass " << pass;
        // Count is the number of successful inserts in this pass, since each pass starts with a
        // new set.
        EXPECT_EQ(set.Count(), in.size());
    }
}

// Values filed and taken out at random, so that the table is refilled over removed entries and
// grows: every text finds exactly the values filed under texts AnsiSameText finds equal.
TEST_F(StringsTest, ansiTextMapFindsWhatIsFiledUnderEqualTexts) {
    std::vector<String> texts{"Amount", "AMOUNT", "Am\x01ount", "\xC3\x84RGER", "\xC3\xA4rger", "Arger",
                              "\xEF\xBC\xA1", "a", "A", "Stra\xC3\x9F" "e", "STRASSE", "Ab\xE2\x80\x8B", "AB", ""};
    for (int i = 0; i < 40; ++i)
        texts.push_back("Field" + std::to_string(i));
    // A multimap: the same text and value may be filed more than once, and the reference vector
    // keeps each copy.
    TAnsiTextMap<int> map;
    std::vector<std::pair<std::size_t, int>> in; // text, value
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        // Three steps in five add and the rest remove a random filed entry, so the map grows
        // overall while removals leave gaps to be refilled.
        if (in.empty() || random() % 5 < 3) {
            const std::size_t t = random() % texts.size();
            const int value = static_cast<int>(random() % 3);
            map.Add(texts[t], value);
            in.emplace_back(t, value);
        } else {
            const std::size_t at = random() % in.size();
            // Remove takes the text and value as filed; it must succeed for every entry still in
            // the reference.
            ASSERT_TRUE(map.Remove(texts[in[at].first], in[at].second));
            in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(map.Count(), in.size());
        // The full check runs every 50 steps because it compares every text against every filed
        // entry.
        if (step % 50 != 0) continue;
        for (const String& text : texts) {
            std::vector<int> expected, found;
            for (const auto& [t, value] : in)
                if (AnsiSameText(texts[t], text)) expected.push_back(value);
            // Asked under tag 0, the tag the two-argument Add is expected to use here. The
            // callback returns false after each value, must still see every value filed under an
            // equal text, and checks that each filed text is equal.
            map.FindEqual(text, 0, [&](int value, std::string_view filed) {
                EXPECT_TRUE(AnsiSameText(filed, text)) << filed << " / " << text;
                found.push_back(value);
                return false;
            });
            // Sorted because the map's visiting order is not part of the expectation.
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << text << " step " << step;
        }
    }
    // A text never filed removes nothing.
    EXPECT_FALSE(map.Remove("nothing", 0));
}

// A value taken out without its text (whatever text and tag it was filed under, keyed by the
// weights or by the collator) is found under no text afterwards, and the others stay.
TEST_F(StringsTest, ansiTextMapTakesOutAValueWithoutItsText) {
    const std::vector<String> texts{"Amount", "\xC3\xA4rger", "Arger", "a", "\xEF\xBC\xA1", "A"};
    // Indexes 1 and 5 are filed under tag 256 and the rest under 0, so removal is checked across
    // both tags.
    const auto tagOf = [](std::size_t i) { return i == 1 || i == 5 ? 256u : 0u; };
    TAnsiTextMap<int> map;
    for (std::size_t i = 0; i < texts.size(); ++i)
        map.Add(texts[i], static_cast<int>(i), tagOf(i));
    EXPECT_TRUE(map.Contains("\xC3\x84RGER", 256)); // the ASCII texts now have collator keys too
    for (std::size_t gone = 0; gone < texts.size(); ++gone) {
        // Values are removed in index order by value alone, so after removing gone only indexes
        // above it should still be found.
        ASSERT_TRUE(map.RemoveValue(static_cast<int>(gone)));
        EXPECT_EQ(map.Count(), texts.size() - gone - 1);
        for (std::size_t j = 0; j < texts.size(); ++j) {
            std::vector<int> expected, found;
            for (std::size_t k = gone + 1; k < texts.size(); ++k)
                if (tagOf(k) == tagOf(j) && AnsiSameText(texts[k], texts[j])) expected.push_back(static_cast<int>(k));
            map.FindEqual(texts[j], tagOf(j), [&](int value, std::string_view) {
                found.push_back(value);
                return false;
            });
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << gone << " " << texts[j];
        }
    }
    // Every value is gone by now, so removing 0 again fails.
    EXPECT_FALSE(map.RemoveValue(0));
}

TEST_F(StringsTest, positionsAreOneBasedAndClamped) {
    // Pos is 1-based: the first 'lo' in 'hello lo' starts at 4, and an empty or absent needle
    // gives 0.
    EXPECT_EQ(Pos("lo", "hello lo"), 4);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("x", "abc"), 0);
    // PosEx from offset 5 skips the match at 4 and finds 7; offset 0 or past the end gives 0.
    EXPECT_EQ(PosEx("lo", "hello lo", 5), 7);
    EXPECT_EQ(PosEx("lo", "hello", 0), 0);
    EXPECT_EQ(PosEx("lo", "hello", 6), 0);
    EXPECT_EQ(Copy("hello", 2, 3), "ell");
    // Copy clamps: index 0 acts as 1, and a count past the end stops there; an index beyond the
    // text or a negative count gives empty.
    EXPECT_EQ(Copy("hello", 0, 2), "he");
    EXPECT_EQ(Copy("hello", 4, 100), "lo");
    EXPECT_EQ(Copy("hello", 6, 1), "");
    EXPECT_EQ(Copy("hello", 2, -1), "");
    String s = "hello";
    // Traced: removing 2 characters from index 2 drops 'el'. Then index 0 and index 4 remove
    // nothing (unlike Copy, 0 is not taken as 1), and index 3 with count 100 drops the trailing
    // 'o', leaving 'hl'.
    Delete(s, 2, 2);
    EXPECT_EQ(s, "hlo");
    Delete(s, 0, 5);
    Delete(s, 4, 1);
    Delete(s, 3, 100);
    EXPECT_EQ(s, "hl");
    Insert("XY", s, 2);
    EXPECT_EQ(s, "hXYl");
    // An index past the end appends and a negative one prepends, giving '<hXYl!'.
    Insert("!", s, 99);
    Insert("<", s, -3);
    EXPECT_EQ(s, "<hXYl!");
    EXPECT_EQ(StringOfChar('-', 3), "---");
    EXPECT_EQ(StringOfChar('-', -1), "");
}

TEST_F(StringsTest, replaceAndQuote) {
    using F = TReplaceFlag;
    // Without rfReplaceAll only the first match is replaced; rfIgnoreCase also matches non-ASCII
    // letters in either case.
    EXPECT_EQ(StringReplace("a.b.c", ".", "::", {}), "a::b.c");
    EXPECT_EQ(StringReplace("a.b.c", ".", "::", {F::rfReplaceAll}), "a::b::c");
    EXPECT_EQ(StringReplace("Abc aBC", "bc", "x", {F::rfReplaceAll, F::rfIgnoreCase}), "Ax ax");
    EXPECT_EQ(StringReplace("Abc aBC", "bc", "x", {F::rfIgnoreCase}), "Ax aBC");
    EXPECT_EQ(StringReplace("\xC3\x89t\xC3\xA9", "\xC3\xA9", "e", {F::rfReplaceAll, F::rfIgnoreCase}), "ete");
    // An empty pattern leaves the text unchanged.
    EXPECT_EQ(StringReplace("aaa", "", "x", {F::rfReplaceAll}), "aaa");
    // Traced: the match at 0 becomes 'a', scanning resumes after the matched pair, and the third
    // 'a' is copied, giving 'aa'.
    EXPECT_EQ(StringReplace("aaa", "aa", "a", {F::rfReplaceAll}), "aa") << "no rescanning of the replacement";
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    // Each quote inside is doubled, and the whole is wrapped in the quote character.
    EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
    EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
    // Text not starting with the quote, or lacking a closing quote, comes back unchanged; text
    // after the closing quote is dropped.
    EXPECT_EQ(AnsiDequotedStr("'open", '\''), "'open");
    EXPECT_EQ(AnsiDequotedStr("'a'b", '\''), "a");
    EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
}

TEST_F(StringsTest, utf8NeverSplitsASequence) {
    const String s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a e-acute euro emoji z
    // Counts code points: a one-, two-, three- and four-byte sequence plus 'z' make 5; Utf8Copy's
    // index and count are in code points, 1-based.
    EXPECT_EQ(Utf8Length(s), 5);
    EXPECT_EQ(Utf8Copy(s, 2, 2), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Utf8Copy(s, 4, 10), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(Utf8Copy(s, 0, 1), "a");
    EXPECT_EQ(Utf8Copy(s, 6, 1), "");
    // A truncated sequence counts as single bytes and is never glued to its neighbour.
    const String broken = "\xE2\x82x";
    // The two bytes of the cut sequence count one each, with 'x' the third.
    EXPECT_EQ(Utf8Length(broken), 3);
    EXPECT_EQ(Utf8Copy(broken, 1, 1), "\xE2");
}

TEST_F(StringsTest, encodings) {
    const String s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    WideString w = Utf8ToWide(s);
    // The four-byte sequence becomes a surrogate pair, and each other sequence one unit.
    EXPECT_EQ(w, (WideString{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(WideToUtf8(w), s);
    EXPECT_EQ(WideToUtf8(WideString{0xD800, u'x'}), "\xEF\xBF\xBDx") << "unpaired surrogate";
    // Each ill-formed byte, including both bytes of an overlong form, becomes one 0xFFFD.
    EXPECT_EQ(Utf8ToWide("\xFFx"), (WideString{0xFFFD, u'x'}));
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), (WideString{0xFFFD, 0xFFFD})) << "overlong form";
    // Characters outside the code page become '?'.
    EXPECT_EQ(Utf8ToCp1252(s), "a\xE9\x80?");
    EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD\xC5\x93"), "?\x9C");
    EXPECT_EQ(Cp1252ToUtf8("a\xE9\x80\x81"), "a\xC3\xA9\xE2\x82\xAC\xC2\x81");
    String all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    String back = Utf8ToCp1252(Cp1252ToUtf8(all));
    // These five bytes come back changed from the round trip, so they are put back by hand; the
    // index is c - 1 because all starts at byte 1.
    for (int c : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        back[static_cast<std::size_t>(c - 1)] = static_cast<char>(c);
    EXPECT_EQ(back, all);
}

TEST_F(StringsTest, integerConversions) {
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The width is a minimum; a negative Integer prints all 8 hex digits, and a negative Int64 all
    // 16.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF") << "an int is 32 bits wide";
    EXPECT_EQ(IntToHex(Int64(-1), 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(static_cast<Integer>(0x8000000F), 8), "8000000F");
    EXPECT_EQ(IntToHex(Word(0xABC), 6), "000ABC");
    EXPECT_EQ(IntToStr(UInt64(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(IntToStr(Cardinal(4000000000u)), "4000000000");
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(IntToHex(0, 0), "0");
    // Leading spaces, a sign and '$' or '0x' hex are accepted; trailing spaces, fractions and
    // values outside Integer are not, though hex up to 32 bits wraps, so $FFFFFFFF reads as -1.
    struct Case {
        const char* text;
        bool ok;
        Integer value;
    } cases[] = {
        {"42", true, 42},
        {"  -42", true, -42},
        {"+7", true, 7},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"4x", false, 0},
        {"1.0", false, 0},
        {"$100000000", false, 0},
    };
    for (const auto& c : cases) {
        Integer v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(StrToIntDef("x", 9), 9);
    Int64 big = 0;
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the rejected text.
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST_F(StringsTest, floatConversions) {
    // Parsed with the current decimal separator, '.' after the reset. Surrounding spaces, a
    // missing integer or fraction part and an exponent are accepted; hex and grouping are not. An
    // exponent too large fails, and one too small reads as 0.
    struct Case {
        const char* text;
        bool ok;
        Extended value;
    } cases[] = {
        {"1.5", true, 1.5L},    {" -2.25 ", true, -2.25L}, {".5", true, 0.5L},
        {"5.", true, 5.0L},     {"1E3", true, 1000},       {"1e-2", true, 0.01L},
        {"+3", true, 3},        {"1,5", false, 0},         {"1.2.3", false, 0},
        {"", false, 0},         {"e5", false, 0},          {"1e", false, 0},
        {"1e999999", false, 0}, {"1e-99999", true, 0},     {"0x10", false, 0},
        {"1 000", false, 0},
    };
    for (const auto& c : cases) {
        Extended v = -99;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_TRUE(std::isinf(StrToFloat("-INF")));
    EXPECT_TRUE(std::isnan(StrToFloat("nan")));
    EXPECT_EQ(StrToFloat(FloatToStr(0.1)), 0.1L) << "15 digits of 0.1 read back as the extended 0.1";
    double d = 0;
    // The double overload fails where the value fits only an Extended.
    EXPECT_FALSE(TryStrToFloat("1e400", d)) << "too large for a double";
    EXPECT_TRUE(TryStrToFloat("0.1", d));
    EXPECT_EQ(d, 0.1);
    // With ',' as separator the comma form parses and the dot form throws.
    FormatSettings.DecimalSeparator = ',';
    EXPECT_EQ(StrToFloat("1,5"), 1.5L);
    EXPECT_THROW(StrToFloat("1.5"), EConvertError);
    try {
        StrToFloat("x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
    }
    EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5L);
}

TEST_F(StringsTest, currencyAndBooleanConversions) {
    // TryStrToCurr keeps four decimals and rounds the rest half to even: 0.00015 is exactly
    // halfway and goes to 2, and 0.000151 is above half and also gives 2. The limits are exactly
    // INT64_MIN and INT64_MAX raw, and a huge negative exponent underflows to 0.
    struct Case {
        const char* text;
        bool ok;
        Int64 raw;
    } cases[] = {
        {"0.1", true, 1000},
        {"-1234.5678", true, -12345678},
        {"0.00005", true, 0}, // half to even
        {"0.00015", true, 2},
        {"0.000151", true, 2},
        {"0.000049999", true, 0},
        {"1e2", true, 1000000},
        {"1.23456e2", true, 1234560},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"1e30", false, 0},
        {"abc", false, 0},
        {"0", true, 0},
        {"1e-9999999999999", true, 0},
    };
    for (const auto& c : cases) {
        Currency v;
        EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.Raw, c.raw) << c.text;
        }
    }
    // BoolToStr writes -1 by default and words when asked; StrToBool accepts either form and
    // throws on anything else.
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false, true), "False");
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_TRUE(StrToBool("-1"));
    EXPECT_FALSE(StrToBool("0"));
    EXPECT_THROW(StrToBool("maybe"), EConvertError);
}

TEST_F(StringsTest, paths) {
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
    EXPECT_EQ(ExtractFilePath("c.txt"), "");
    // Only the name after the last '/' is searched, so the dot in the directory 'b.d' is no
    // extension, and ChangeFileExt appends one.
    EXPECT_EQ(ExtractFileExt("/a/b.d/c.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
    EXPECT_EQ(ChangeFileExt("/a/b.d/c", ".x"), "/a/b.d/c.x");
    EXPECT_EQ(ChangeFileExt("/a/c.txt", ".cub"), "/a/c.cub");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(GetTempDir().back(), '/');

    // The random seed and address bits make two runs started together unlikely to share a file
    // name.
    String dir = GetTempDir() + "kv_rt_paths_" + IntToStr(::testing::UnitTest::GetInstance()->random_seed()) +
                 "_" + IntToStr(reinterpret_cast<std::uintptr_t>(&dir) & 0xFFFFFF);
    String a = dir + "_a", b = dir + "_b";
    // Leftovers from an earlier interrupted run are removed first.
    DeleteFile(a);
    DeleteFile(b);
    EXPECT_FALSE(FileExists(a));
    FILE* f = std::fopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(FileExists(a));
    EXPECT_FALSE(DirectoryExists(a));
    EXPECT_TRUE(DirectoryExists(GetTempDir()));
    // A directory is not reported as a file, nor a file as a directory.
    EXPECT_FALSE(FileExists(GetTempDir()));
    EXPECT_TRUE(RenameFile(a, b));
    EXPECT_FALSE(FileExists(a));
    f = std::fopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(RenameFile(a, b)) << "never replaces an existing file";
    EXPECT_TRUE(DeleteFile(a));
    EXPECT_TRUE(DeleteFile(b));
    // Deleting a missing file reports false.
    EXPECT_FALSE(DeleteFile(b));
}

TEST_F(StringsTest, exceptionsCarryFormattedMessages) {
    try {
        // The message is built from a printf-style format and an argument list; Message() and
        // what() give the same text, and ClassName the class name.
        throw EListError("List index out of bounds (%d)", {5});
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
        EXPECT_EQ(e.ClassName(), "EListError");
    }
    EXPECT_THROW(Abort(), EAbort);
}
