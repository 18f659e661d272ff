#pragma once
// Texts told apart exactly as AnsiSameText tells them apart, found by hashing instead of a
// collator call per pair: the name lookups of a dataset and the matching of a dimension map
// against the fields of a table of thousands of columns.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/runtime/SortKeys.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

// Values filed under texts (each with a small tag, such as a field type); a lookup finds the
// values whose text AnsiSameText finds equal to the one sought and whose tag is the same.
//
// A text of ASCII characters alone is keyed by its collation weights, read from a table; any
// other text by the collator's own key. An ASCII text can equal a text of the other kind (a
// full-width letter is the same letter to the collation, an ignorable character is no
// character), so the two kinds meet through the collator: an ASCII text sought while other texts
// are in gets its collator's key too, and once another text is sought the ASCII texts get theirs
// (made lazily, then kept up to date). While all texts are ASCII the collator is never called.
template <class V> class TAnsiTextMap {
public:
    void Reserve(std::size_t count) { FByKey.reserve(count); }

    void Add(std::string_view text, V value, std::uint32_t tag = 0) {
        String key;
        const bool ascii = KeyOf(text, tag, key);
        TSlot slot{value, ascii ? String(text) : String()};
        if (ascii) {
            ++FAsciiCount;
            if (FAsciiCollated) FAsciiCollated->emplace(CollatedKey(text, tag), value);
        }
        FByKey.emplace(std::move(key), std::move(slot));
    }

    // Takes out the value filed under that text and tag (one of them, if filed twice).
    void Remove(std::string_view text, const V& value, std::uint32_t tag = 0) {
        String key;
        const bool ascii = KeyOf(text, tag, key);
        auto [from, to] = FByKey.equal_range(key);
        for (; from != to; ++from)
            if (from->second.Value == value) {
                FByKey.erase(from);
                if (ascii) {
                    --FAsciiCount;
                    if (FAsciiCollated) EraseOne(*FAsciiCollated, CollatedKey(text, tag), value);
                }
                return;
            }
    }

    // Forgets every value and gives the memory back.
    void Clear() {
        FByKey = {};
        FAsciiCollated.reset();
        FAsciiCount = 0;
    }

    std::size_t Count() const { return FByKey.size(); }

    // Calls f(value) for every value filed under a text equal to text, with that tag: first
    // those filed under a text of the same kind (ASCII or not), then those of the other kind.
    template <class F> void ForEachEqual(std::string_view text, std::uint32_t tag, F&& f) const {
        String key;
        if (KeyOf(text, tag, key)) {
            ForEachIn(FByKey, key, f);
            if (FByKey.size() > FAsciiCount) ForEachIn(FByKey, "U" + CollatedKey(text, tag), f);
        } else {
            ForEachIn(FByKey, key, f);
            if (FAsciiCount > 0) {
                key.erase(0, 1);
                for (auto [from, to] = AsciiCollated().equal_range(key); from != to; ++from)
                    f(from->second);
            }
        }
    }

    bool Contains(std::string_view text, std::uint32_t tag = 0) const {
        String key;
        if (KeyOf(text, tag, key)) {
            if (FByKey.count(key) > 0) return true;
            return FByKey.size() > FAsciiCount && FByKey.count("U" + CollatedKey(text, tag)) > 0;
        }
        if (FByKey.count(key) > 0) return true;
        if (FAsciiCount == 0) return false;
        key.erase(0, 1);
        return AsciiCollated().count(key) > 0;
    }

private:
    struct TSlot {
        V Value;
        // An ASCII text as added, for its collator's key when it is needed.
        String Text;
    };
    using TByKey = std::unordered_multimap<String, TSlot>;
    using TByCollated = std::unordered_multimap<String, V>;

    // The tag follows a zero byte, which no key holds, in as few bytes as it takes.
    static void AppendTag(String& key, std::uint32_t tag) {
        key.push_back('\0');
        for (; tag != 0; tag >>= 8)
            key.push_back(static_cast<char>(tag & 0xFF));
    }

    // "A" and the weights of an ASCII text (returns true), or "U" and the collator's key of any
    // other; then the tag.
    static bool KeyOf(std::string_view text, std::uint32_t tag, String& key) {
        String weights;
        const bool ascii = AnsiSameTextAsciiKey(text, weights);
        key.clear();
        key.reserve(weights.size() + 6);
        key.push_back(ascii ? 'A' : 'U');
        key += ascii ? weights : AnsiSortKeyText(text);
        AppendTag(key, tag);
        return ascii;
    }

    static String CollatedKey(std::string_view text, std::uint32_t tag) {
        String key = AnsiSortKeyText(text);
        AppendTag(key, tag);
        return key;
    }

    template <class Map, class F> static void ForEachIn(const Map& map, const String& key, F& f) {
        for (auto [from, to] = map.equal_range(key); from != to; ++from)
            f(from->second.Value);
    }

    static void EraseOne(TByCollated& map, const String& key, const V& value) {
        for (auto [from, to] = map.equal_range(key); from != to; ++from)
            if (from->second == value) {
                map.erase(from);
                return;
            }
    }

    const TByCollated& AsciiCollated() const {
        if (!FAsciiCollated) {
            FAsciiCollated = std::make_unique<TByCollated>();
            FAsciiCollated->reserve(FAsciiCount);
            for (const auto& [key, slot] : FByKey)
                if (key[0] == 'A') {
                    // The tag is what follows the key's first zero byte (weights are never 0).
                    String collated = AnsiSortKeyText(slot.Text);
                    collated.append(key, key.find('\0'));
                    FAsciiCollated->emplace(std::move(collated), slot.Value);
                }
        }
        return *FAsciiCollated;
    }

    TByKey FByKey;
    // The ASCII texts by their collator's keys (with their tags), once a text of another kind
    // was sought.
    mutable std::unique_ptr<TByCollated> FAsciiCollated;
    std::size_t FAsciiCount = 0;
};

// A set of texts (each with a tag) told apart as AnsiSameText tells them apart.
class TAnsiTextSet {
public:
    void Reserve(std::size_t count) { FMap.Reserve(count); }
    // Adds the text unless an equal one with the same tag is in; true when it was added.
    bool Insert(std::string_view text, std::uint32_t tag = 0) {
        if (FMap.Contains(text, tag)) return false;
        FMap.Add(text, true, tag);
        return true;
    }
    bool Contains(std::string_view text, std::uint32_t tag = 0) const { return FMap.Contains(text, tag); }
    std::size_t Count() const { return FMap.Count(); }
    void Clear() { FMap.Clear(); }

private:
    TAnsiTextMap<bool> FMap;
};

} // namespace plat
