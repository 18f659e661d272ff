#pragma once
// Texts told apart exactly as AnsiSameText tells them apart, found by hashing instead of a
// collator call per pair: the name lookups of a dataset and the matching of a dimension map
// against the fields of a table of thousands of columns.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/runtime/SortKeys.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

namespace detail {

// A multimap from byte strings to small values: the entries in one array, the keys and a text
// per entry in one block of bytes, and a small array of slots (open addressing) holding each
// entry's hash and place, so that a probe reads 8 bytes a slot. No allocation per entry, as a
// table of thousands of names is filled and emptied each time a dataset opens and closes.
template <class V> class TKeyTable {
    static_assert(std::is_trivially_copyable_v<V>);

public:
    struct TEntry {
        std::uint32_t Start; // of the key in the bytes; the text follows it
        std::uint32_t KeyLength;
        std::uint32_t TextLength;
        V Value;
    };

    // Keys are short (a name's weights and a tag): eight bytes at a time, each step a
    // multiplication, and the last mixed so that the low bits the slots are picked by depend on
    // every byte.
    static std::uint32_t HashOf(std::string_view key) {
        constexpr std::uint64_t M = 0x9E3779B97F4A7C15ull;
        std::uint64_t h = key.size() * M;
        const char* p = key.data();
        std::size_t n = key.size();
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * M;
            h ^= h >> 32;
        }
        if (n > 0) {
            // Byte by byte: a copy of a length not known here would be a library call.
            std::uint64_t w = 0;
            for (std::size_t i = 0; i < n; ++i)
                w |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
            h = (h ^ w) * M;
        }
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        const auto hash = static_cast<std::uint32_t>(h);
        return hash < 2 ? hash + 2 : hash;
    }

    std::size_t Count() const { return FCount; }

    void Reserve(std::size_t count) {
        if ((count + FRemoved) * 4 >= FSlots.size() * 3)
            Rehash(count);
        else
            FEntries.reserve(count + FRemoved);
    }

    void Clear() {
        FSlots = {};
        FEntries = {};
        FBytes = {};
        FCount = FRemoved = 0;
    }

    void Add(std::string_view key, std::uint32_t hash, std::string_view text, V value) {
        if ((FCount + FRemoved + 1) * 4 > FSlots.size() * 3) Rehash(FCount + 1);
        TSlot& slot = FSlots[FreeSlot(hash)];
        slot.Hash = hash;
        slot.Entry = static_cast<std::uint32_t>(FEntries.size());
        FEntries.push_back({static_cast<std::uint32_t>(FBytes.size()), static_cast<std::uint32_t>(key.size()),
                            static_cast<std::uint32_t>(text.size()), value});
        FBytes.append(key);
        FBytes.append(text);
        ++FCount;
    }

    // Calls f(entry) for every entry of that key, until f returns true; returns whether one did.
    template <class F> bool Find(std::string_view key, std::uint32_t hash, F&& f) const {
        if (FSlots.empty()) return false;
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Hash == 0) return false;
            if (slot.Hash != hash) continue;
            const TEntry& entry = FEntries[slot.Entry];
            if (KeyOf(entry) == key && f(entry)) return true;
        }
    }

    // Takes out the first entry of that key and value; returns whether there was one.
    bool Remove(std::string_view key, std::uint32_t hash, const V& value) {
        if (FSlots.empty()) return false;
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            TSlot& slot = FSlots[i];
            if (slot.Hash == 0) return false;
            if (slot.Hash != hash) continue;
            const TEntry& entry = FEntries[slot.Entry];
            if (entry.Value == value && KeyOf(entry) == key) {
                slot.Hash = 1;
                --FCount;
                ++FRemoved;
                return true;
            }
        }
    }

    template <class F> void ForEach(F&& f) const {
        for (const TSlot& slot : FSlots)
            if (slot.Hash > 1) f(FEntries[slot.Entry]);
    }

    std::string_view KeyOf(const TEntry& entry) const {
        return {FBytes.data() + entry.Start, entry.KeyLength};
    }
    std::string_view TextOf(const TEntry& entry) const {
        return {FBytes.data() + entry.Start + entry.KeyLength, entry.TextLength};
    }

private:
    struct TSlot {
        std::uint32_t Hash; // 0: never used; 1: removed
        std::uint32_t Entry;
    };

    std::size_t FreeSlot(std::uint32_t hash) const {
        const std::size_t mask = FSlots.size() - 1;
        std::size_t i = hash & mask;
        while (FSlots[i].Hash > 1)
            i = (i + 1) & mask;
        return i;
    }

    // Room for count entries at most three quarters full; removed entries and their bytes go.
    void Rehash(std::size_t count) {
        if (count < FCount) count = FCount;
        std::size_t size = 16;
        while (size * 3 < count * 4 + 4)
            size *= 2;
        std::vector<TSlot> oldSlots(size, TSlot{});
        oldSlots.swap(FSlots);
        std::vector<TEntry> oldEntries;
        oldEntries.swap(FEntries);
        FEntries.reserve(count);
        String oldBytes;
        oldBytes.swap(FBytes);
        FBytes.reserve(oldBytes.size());
        FRemoved = 0;
        for (const TSlot& from : oldSlots) {
            if (from.Hash < 2) continue;
            TEntry entry = oldEntries[from.Entry];
            TSlot& slot = FSlots[FreeSlot(from.Hash)];
            slot.Hash = from.Hash;
            slot.Entry = static_cast<std::uint32_t>(FEntries.size());
            const auto start = static_cast<std::uint32_t>(FBytes.size());
            FBytes.append(oldBytes, entry.Start, std::size_t(entry.KeyLength) + entry.TextLength);
            entry.Start = start;
            FEntries.push_back(entry);
        }
    }

    std::vector<TSlot> FSlots;
    std::vector<TEntry> FEntries;
    String FBytes;
    std::size_t FCount = 0;
    std::size_t FRemoved = 0;
};

// A key being made: on the stack for the short texts nearly every name is, so that making one
// allocates nothing.
class TKeyBuffer {
public:
    TKeyBuffer() = default;
    TKeyBuffer(const TKeyBuffer&) = delete;
    TKeyBuffer& operator=(const TKeyBuffer&) = delete;
    // Room for size bytes; what was written before is not kept.
    char* Room(std::size_t size) {
        if (size <= sizeof(FInline)) return FData = FInline;
        FHeap.resize(size);
        return FData = FHeap.data();
    }
    void SetLength(std::size_t length) { FLength = length; }
    std::string_view View() const { return {FData, FLength}; }
    operator std::string_view() const { return View(); }

private:
    char FInline[120];
    String FHeap;
    char* FData = FInline;
    std::size_t FLength = 0;
};

} // namespace detail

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
    void Reserve(std::size_t count) { FByKey.Reserve(count); }

    void Add(std::string_view text, V value, std::uint32_t tag = 0) {
        TKey key;
        const bool ascii = KeyOf(text, tag, key);
        File(key, FByKey.HashOf(key), ascii, text, value, tag);
    }

    // Files value under text unless a value is filed under an equal text with that tag;
    // returns whether it was filed. The key is made once for both steps.
    bool AddIfAbsent(std::string_view text, V value, std::uint32_t tag = 0) {
        TKey key;
        const bool ascii = KeyOf(text, tag, key);
        const std::uint32_t hash = FByKey.HashOf(key);
        if (FByKey.Find(key, hash, [](const typename TTable::TEntry&) { return true; })) return false;
        if (ascii ? FByKey.Count() > FAsciiCount : FAsciiCount > 0) {
            // Texts of the other kind are in: the full lookup, which needs the scratch key.
            if (Contains(text, tag)) return false;
            Add(text, value, tag);
            return true;
        }
        File(key, hash, ascii, text, value, tag);
        return true;
    }

    // Takes out the value filed under that text and tag (one of them, if filed twice); returns
    // whether it was there.
    bool Remove(std::string_view text, const V& value, std::uint32_t tag = 0) {
        TKey key;
        const bool ascii = KeyOf(text, tag, key);
        if (!FByKey.Remove(key, FByKey.HashOf(key), value)) return false;
        if (ascii) {
            --FAsciiCount;
            if (FAsciiCollatedMade) {
                CollatedKeyOf(text, tag, key);
                FAsciiCollated.Remove(key, FAsciiCollated.HashOf(key), value);
            }
        }
        return true;
    }

    // Takes out one entry of that value, whatever text it was filed under (a search of every
    // entry, for an owner that lost track of the text); returns whether there was one.
    bool RemoveValue(const V& value) {
        bool found = false;
        String text;
        std::uint32_t tag = 0;
        FByKey.ForEach([&](const typename TTable::TEntry& entry) {
            if (found || !(entry.Value == value)) return;
            found = true;
            text = FByKey.TextOf(entry);
            tag = TagOf(FByKey.KeyOf(entry));
        });
        return found && Remove(text, value, tag);
    }

    // Forgets every value and gives the memory back.
    void Clear() {
        FByKey.Clear();
        FAsciiCollated.Clear();
        FAsciiCollatedMade = false;
        FAsciiCount = 0;
    }

    std::size_t Count() const { return FByKey.Count(); }

    // Calls f(value, text) for every value filed under a text equal to text, with that tag,
    // until f returns true; returns whether one did. Those filed under a text of the same kind
    // (ASCII or not) come first.
    template <class F> bool FindEqual(std::string_view text, std::uint32_t tag, F&& f) const {
        const auto call = [&f](const TTable* table) {
            return [&f, table](const typename TTable::TEntry& entry) { return f(entry.Value, table->TextOf(entry)); };
        };
        TKey key;
        if (KeyOf(text, tag, key)) {
            if (FByKey.Find(key, FByKey.HashOf(key), call(&FByKey))) return true;
            if (FByKey.Count() == FAsciiCount) return false;
            CollatedKeyOf(text, tag, key);
            return FByKey.Find(key, FByKey.HashOf(key), call(&FByKey));
        }
        const std::uint32_t hash = FByKey.HashOf(key);
        if (FByKey.Find(key, hash, call(&FByKey))) return true;
        return FAsciiCount > 0 && AsciiCollated().Find(key, hash, call(&FAsciiCollated));
    }

    bool Contains(std::string_view text, std::uint32_t tag = 0) const {
        return FindEqual(text, tag, [](const V&, std::string_view) { return true; });
    }

private:
    using TTable = detail::TKeyTable<V>;
    using TKey = detail::TKeyBuffer;

    // Room for the tag: the zero byte, the kind and four bytes.
    static constexpr std::size_t TagRoom = 6;

    // The tag follows a zero byte, which no key holds, and a byte for the kind of key.
    static std::size_t PutTag(char* out, bool ascii, std::uint32_t tag) {
        char* at = out;
        *at++ = '\0';
        *at++ = ascii ? 'A' : 'U';
        for (; tag != 0; tag >>= 8)
            *at++ = static_cast<char>(tag & 0xFF);
        return static_cast<std::size_t>(at - out);
    }

    // The tag of a key: what follows the zero byte and the kind.
    static std::uint32_t TagOf(std::string_view key) {
        const std::size_t zero = key.find('\0');
        std::uint32_t tag = 0;
        for (std::size_t i = key.size(); i > zero + 2; --i)
            tag = (tag << 8) | static_cast<unsigned char>(key[i - 1]);
        return tag;
    }

    // The weights of an ASCII text (returns true) or the collator's key of any other; then the
    // tag.
    static bool KeyOf(std::string_view text, std::uint32_t tag, TKey& key) {
        char* out = key.Room(text.size() + TagRoom);
        const std::size_t length = AnsiSameTextAsciiKey(text, out);
        if (length == NotAscii) {
            CollatedKeyOf(text, tag, key);
            return false;
        }
        key.SetLength(length + PutTag(out + length, true, tag));
        return true;
    }

    // The key the collator gives any text, ASCII or not.
    static void CollatedKeyOf(std::string_view text, std::uint32_t tag, TKey& key) {
        const String collated = AnsiSortKeyText(text);
        char* out = key.Room(collated.size() + TagRoom);
        std::memcpy(out, collated.data(), collated.size());
        key.SetLength(collated.size() + PutTag(out + collated.size(), false, tag));
    }

    void File(std::string_view key, std::uint32_t hash, bool ascii, std::string_view text, V value,
              std::uint32_t tag) {
        FByKey.Add(key, hash, text, value);
        if (ascii) {
            ++FAsciiCount;
            if (FAsciiCollatedMade) AddCollated(text, tag, value);
        }
    }

    void AddCollated(std::string_view text, std::uint32_t tag, V value) const {
        TKey key;
        CollatedKeyOf(text, tag, key);
        FAsciiCollated.Add(key, FAsciiCollated.HashOf(key), text, value);
    }

    const TTable& AsciiCollated() const {
        if (!FAsciiCollatedMade) {
            FAsciiCollatedMade = true;
            FAsciiCollated.Reserve(FAsciiCount);
            FByKey.ForEach([&](const typename TTable::TEntry& entry) {
                const std::string_view key = FByKey.KeyOf(entry);
                if (key[key.find('\0') + 1] != 'A') return;
                AddCollated(FByKey.TextOf(entry), TagOf(key), entry.Value);
            });
        }
        return FAsciiCollated;
    }

    TTable FByKey;
    // The ASCII texts by their collator's keys (with their tags), once a text of another kind
    // was sought.
    mutable TTable FAsciiCollated;
    mutable bool FAsciiCollatedMade = false;
    std::size_t FAsciiCount = 0;
};

// A set of texts (each with a tag) told apart as AnsiSameText tells them apart.
class TAnsiTextSet {
public:
    void Reserve(std::size_t count) { FMap.Reserve(count); }
    // Adds the text unless an equal one with the same tag is in; true when it was added.
    bool Insert(std::string_view text, std::uint32_t tag = 0) { return FMap.AddIfAbsent(text, true, tag); }
    bool Contains(std::string_view text, std::uint32_t tag = 0) const { return FMap.Contains(text, tag); }
    std::size_t Count() const { return FMap.Count(); }
    void Clear() { FMap.Clear(); }

private:
    TAnsiTextMap<bool> FMap;
};

} // namespace plat
