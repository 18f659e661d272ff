#pragma once
// Shared by the implementation files of TkvMemoDataSet only.

#include <cstring>

#include "foundation/kvDataSet.h"

namespace kv::memods {

inline constexpr Cardinal kvNoRecordIDBits = 0x80000000u;
inline constexpr Cardinal kvFirstRecordID = 0x80000001u;
// A record buffer ends with the bookmark (the record's identity) and the bookmark flag.
inline constexpr Integer kvBookmarkSize = 4;
inline constexpr Integer kvBookmarkInfoSize = 8;

inline constexpr const char SInvalidHeader[] = "Invalid dataset header";

// Little-endian numbers at any address (slots and the header are packed).
inline Word GetLE16(const Byte* p) {
    return static_cast<Word>(p[0] | (p[1] << 8));
}
inline void PutLE16(Byte* p, Word v) {
    p[0] = static_cast<Byte>(v);
    p[1] = static_cast<Byte>(v >> 8);
}
inline Cardinal GetLE32(const Byte* p) {
    return Cardinal(p[0]) | Cardinal(p[1]) << 8 | Cardinal(p[2]) << 16 | Cardinal(p[3]) << 24;
}
inline void PutLE32(Byte* p, Cardinal v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<Byte>(v >> (8 * i));
}
inline uint64_t GetLE64(const Byte* p) {
    return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32;
}
inline void PutLE64(Byte* p, uint64_t v) {
    PutLE32(p, static_cast<Cardinal>(v));
    PutLE32(p + 4, static_cast<Cardinal>(v >> 32));
}
// A value of the type at any address.
template <typename T> T LoadAt(const Byte* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Variant values inside packed slots (see kvDataSet.cpp).
Variant LoadVariant(const Byte* p);
void ClearVariant(Byte* p);
void StoreVariant(Byte* p, const Variant& value);
void CopyVariant(Byte* dest, const Byte* source);

// Bytes of a field's data in a record of this dataset; -1 for a type that is not stored.
Integer SlotDataSize(TFieldType type, Integer size);

} // namespace kv::memods
