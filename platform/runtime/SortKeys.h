#pragma once
// Collation keys: many texts ordered by the system's case-sensitive collation (AnsiCompareStr)
// at the cost of one key per text instead of a collator call per comparison.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/runtime/SysUtils.h"

namespace plat {

// The collation keys of many texts, made once, for sorting them as AnsiCompareStr orders them
// without a collator call per comparison. Texts of ASCII characters alone get keys from a table
// of the collation's weights (made once from the collator), which costs a fraction of a
// collator's key; comparing such a text with another kind asks the collator.
class TAnsiSortKeys {
public:
    // Room for count texts of textBytes bytes together (ASCII keys take about three times the
    // text), so that the keys are made without moving the block.
    void Reserve(std::size_t count, std::size_t textBytes = 0);
    // Key i is the key of the i-th text added.
    void Add(std::string_view text);
    std::size_t Count() const { return FPrefixes.size(); }
    void Clear();
    // As AnsiCompareStr compares the two texts: -1, 0 or 1.
    int Compare(std::size_t a, std::size_t b) const {
        if (FAscii[a] == FAscii[b]) {
            if (FPrefixes[a] != FPrefixes[b]) return FPrefixes[a] < FPrefixes[b] ? -1 : 1;
            // Keys that end within the prefix are equal when their lengths are.
            const std::size_t length = FStarts[a + 1] - FKeyStarts[a];
            if (length <= 8 && length == FStarts[b + 1] - FKeyStarts[b]) return 0;
        }
        return CompareFull(a, b);
    }
    std::string_view Text(std::size_t i) const {
        return std::string_view(FBytes).substr(FStarts[i], FKeyStarts[i] - FStarts[i]);
    }

private:
    int CompareFull(std::size_t a, std::size_t b) const;
    // Per text: its bytes, then its key (ending with the text's bytes again as the last
    // tie-break); the first 8 key bytes big-endian, for most comparisons to stop at.
    String FBytes;
    std::vector<std::size_t> FStarts{0};
    std::vector<std::size_t> FKeyStarts;
    std::vector<std::uint64_t> FPrefixes;
    std::vector<unsigned char> FAscii;
};

} // namespace plat
