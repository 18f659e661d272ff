#pragma once
// Collation keys: many texts ordered by the system's case-sensitive collation (AnsiCompareStr)
// at the cost of one key per text instead of a collator call per comparison.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/SysUtils.h"

namespace plat {

// As AnsiCompareStr compares the two texts (-1, 0 or 1), without the collator when both are
// ASCII: their order follows from a table of the collation's weights (made once from the
// collator).
int AnsiCompareStrFast(std::string_view a, std::string_view b);

// For a text of ASCII characters alone, sets key to what another such text shares exactly when
// AnsiSameText finds the two equal (the primary weights of the characters that have weights) and
// returns true, without the collator. Returns false for any other text: only AnsiSortKeyText
// keys it, and an ASCII text can equal it too.
bool AnsiSameTextAsciiKey(std::string_view text, String& key);
// The same key written to key (room for text.size() bytes), returning its length; NotAscii
// for a text that is not ASCII alone (key is then left in any state).
constexpr std::size_t NotAscii = ~std::size_t(0);
std::size_t AnsiSameTextAsciiKey(std::string_view text, char* key);

// The collation keys of many texts, made once, for sorting them as AnsiCompareStr orders them
// without a collator call per comparison. An 8-byte prefix of each key decides most
// comparisons. Texts of ASCII characters alone keep only that prefix, as a tie of two such
// texts is decided from the texts themselves; others get the collator's key. Comparing an
// ASCII text with another kind asks the collator.
//
// The keys refer to the texts added: they must stay in place while the keys are used.
class TAnsiSortKeys {
public:
    void Reserve(std::size_t count);
    // Key i is the key of the i-th text added.
    void Add(std::string_view text);
    std::size_t Count() const { return FPrefixes.size(); }
    void Clear();
    // As AnsiCompareStr compares the two texts: -1, 0 or 1.
    int Compare(std::size_t a, std::size_t b) const {
        if (FPrefixes[a] != FPrefixes[b] && IsAscii(a) == IsAscii(b))
            return FPrefixes[a] < FPrefixes[b] ? -1 : 1;
        return CompareFull(a, b);
    }
    // The first 8 bytes of the key, big-endian: of two texts of one kind (ASCII or not), the
    // one of the smaller prefix sorts first.
    std::uint64_t Prefix(std::size_t i) const { return FPrefixes[i]; }
    bool IsAscii(std::size_t i) const { return FKeys[i].Start == NoKey; }
    std::string_view Text(std::size_t i) const { return FTexts[i]; }

private:
    static constexpr std::size_t NoKey = ~std::size_t(0);
    struct TKey {
        std::size_t Start = NoKey; // in FBytes; NoKey for an ASCII text
        std::size_t Length = 0;
    };
    int CompareFull(std::size_t a, std::size_t b) const;
    std::vector<std::string_view> FTexts;
    std::vector<std::uint64_t> FPrefixes;
    std::vector<TKey> FKeys;
    // The collator's keys of the texts that are not ASCII, each with its terminator.
    String FBytes;
};

} // namespace plat
