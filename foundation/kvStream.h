#pragma once
// The tagged stream: the one binary format in which every saved structure of the library is
// written. A value is a 2-byte tag naming the field, a type byte (TkvValueType) and its
// little-endian payload; a reader takes the tags it knows and skips the others by their type, so
// an older reader passes over fields that a newer writer added.
//
// A record is a bare begin tag, (tag, value) pairs and a bare end tag (begin + 0xFF). The size
// routines count exactly what the writers write (type byte and payload, no tag), so a streamed
// object can announce its length before it writes itself.
//
// Streams are untrusted input: every length read here is unsigned and checked against the bytes
// left in the stream before anything is allocated or skipped, and a nested object is read inside
// a window that ends where its length says, so a damaged stream raises EStreamError (or the
// platform's EReadError when it ends early) and never reads or allocates beyond what it holds.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "foundation/kvCommon.h"
#include "platform/runtime/Components.h"
#include "platform/runtime/Streams.h"

namespace kv {

static_assert(std::endian::native == std::endian::little,
              "the tagged stream stores numbers as they lie in memory");

enum class TkvValueType : Byte {
    vtNil,
    vtList,
    vtSet,
    vtByte,
    vtInt8,
    vtInt16,
    vtInt32,
    vtInt64,
    vtFalse,
    vtTrue,
    vtSingle,
    vtDouble,
    vtCurrency,
    vtExtended,
    vtDateTime,
    vtString,
    vtLongString,
    vtWideString,
    vtBinary,
    vtStreamedObject,
};
inline constexpr int ValueTypeCount = 20;

// The error of every reading routine below. It derives from the platform's stream error, so a
// caller that catches that one also sees the platform's read error of a stream that ends early.
class EStreamError : public plat::EStreamError {
public:
    using plat::EStreamError::EStreamError;
};

// The base of everything that saves itself in the tagged stream. StreamSize returns exactly the
// number of bytes WriteStream writes, ReadStream consumes exactly those bytes, and an object of
// size 0 writes nothing at all.
class TStreamedObject : public TPersistent {
public:
    virtual void WriteStream(TStream& stream) const {}
    virtual void ReadStream(TStream& stream) {}
    virtual Integer StreamSize() const { return 0; }
};

// ---------------------------------------------------------------- errors
[[noreturn]] void ReadError(std::string_view message, FormatArgs args);
// "Invalid stream data. Position %d": a record whose contents disagree, or a length that runs
// past the end of the stream.
[[noreturn]] void WrongStreamDataError(Int64 position);
// "Invalid stream data at position %x. Tag %x expected"
[[noreturn]] void InvalidTagError(Word tag, Int64 position);
// "Invalid property value": a type byte that the reader cannot take.
[[noreturn]] void InvalidPropError();

// The bytes between the position and the end of the stream (0 when positioned beyond it).
Int64 BytesLeft(TStream& stream);

// ---------------------------------------------------------------- writers
inline void WriteTag(TStream& stream, Word tag) {
    stream.WriteBuffer(&tag, 2);
}
inline void WriteValueType(TStream& stream, TkvValueType type) {
    stream.WriteBuffer(&type, 1);
}

// Encodes v in its smallest form into out (at most 5 bytes) and returns the byte count.
inline int EncodeInteger(Integer v, Byte* out) {
    if (v >= -128 && v <= 127) {
        out[0] = static_cast<Byte>(TkvValueType::vtInt8);
        out[1] = static_cast<Byte>(v);
        return 2;
    }
    if (v >= -32768 && v <= 32767) {
        const SmallInt s = static_cast<SmallInt>(v);
        out[0] = static_cast<Byte>(TkvValueType::vtInt16);
        std::memcpy(out + 1, &s, 2);
        return 3;
    }
    out[0] = static_cast<Byte>(TkvValueType::vtInt32);
    std::memcpy(out + 1, &v, 4);
    return 5;
}

inline void WriteInteger(TStream& stream, Integer v) {
    Byte buffer[5];
    stream.WriteBuffer(buffer, EncodeInteger(v, buffer));
}
void WriteInt64(TStream& stream, Int64 v);
void WriteByte(TStream& stream, Byte b);
void WriteBoolean(TStream& stream, bool b);
void WriteString(TStream& stream, std::string_view s);
void WriteBinary(TStream& stream, const void* buffer, Integer count);
// Nothing at all (not even the tag) for nil or an object whose StreamSize is 0 or less;
// otherwise the tag, vtStreamedObject, the size and the object's own bytes.
void WriteStreamedObject(TStream& stream, const TStreamedObject* obj, Word tag);

// ---------------------------------------------------------------- readers
inline Word ReadTag(TStream& stream) {
    Word tag;
    stream.ReadBuffer(&tag, 2);
    return tag;
}
inline TkvValueType ReadValueType(TStream& stream) {
    TkvValueType type;
    stream.ReadBuffer(&type, 1);
    return type;
}
// Reads 2 bytes; another tag steps the stream back to it and raises the tag error.
void CheckTag(TStream& stream, Word tag);

// The payload of an integer whose type byte has been read: vtInt8, vtInt16 and vtInt32 only.
inline Integer ReadIntegerPayload(TStream& stream, TkvValueType type) {
    switch (type) {
    case TkvValueType::vtInt8: {
        ShortInt v;
        stream.ReadBuffer(&v, 1);
        return v;
    }
    case TkvValueType::vtInt16: {
        SmallInt v;
        stream.ReadBuffer(&v, 2);
        return v;
    }
    case TkvValueType::vtInt32: {
        Integer v;
        stream.ReadBuffer(&v, 4);
        return v;
    }
    default:
        InvalidPropError();
    }
}
inline Integer ReadInteger(TStream& stream) {
    return ReadIntegerPayload(stream, ReadValueType(stream));
}
// vtInt64, or any of the integer forms sign-extended.
Int64 ReadInt64(TStream& stream);
// vtByte, or any of the integer forms cut to 8 bits.
Byte ReadByte(TStream& stream);
// True for vtTrue; any other type byte is false (and only the type byte is consumed).
bool ReadBoolean(TStream& stream);
String ReadString(TStream& stream);
// Reads a vtBinary value into buffer, which holds bufferSize bytes; a payload longer than that
// raises the stream-data error. Returns the payload length.
Integer ReadBinary(TStream& stream, void* buffer, Integer bufferSize);
// Reads a vtBinary value of any length.
std::vector<Byte> ReadBinary(TStream& stream);
// Reads a vtStreamedObject value (the caller has read its tag) into obj. The object reads inside
// a window that ends at its announced length: it cannot read past it, and whatever it leaves
// unread is skipped, so the stream ends up exactly after the value. Nesting is capped.
void ReadStreamedObject(TStream& stream, TStreamedObject& obj);
// Passes over one value of any type (the top bit of the type byte is ignored).
void SkipValue(TStream& stream);

// ---------------------------------------------------------------- sizes
inline constexpr Integer IntegerSize(Integer v) {
    return (v >= -128 && v <= 127) ? 2 : (v >= -32768 && v <= 32767) ? 3 : 5;
}
inline constexpr Integer Int64Size(Int64 v) {
    return (v < INT32_MIN || v > INT32_MAX) ? 9 : IntegerSize(static_cast<Integer>(v));
}
// Strings and binary values longer than MaxStreamLength cannot be written (WriteString and
// WriteBinary raise), so their sizes always fit.
inline constexpr Integer MaxStreamLength = 0x7FFFFFFF - 5;
inline Integer StringSize(std::string_view s) {
    const auto length = static_cast<Integer>(std::min<size_t>(s.size(), MaxStreamLength));
    return length < 256 ? length + 2 : length + 5;
}
inline constexpr Integer BinarySize(Integer count) {
    return count + 5;
}
// With the tag: 0 for nil or an empty object, else its size + 7.
Integer StreamedObjectSize(const TStreamedObject* obj);

// Counts the records being read inside one another on this thread (nested objects, arrays of
// objects); beyond a fixed depth it raises the stream-data error, so a crafted file cannot
// exhaust the stack.
class TStreamNestingGuard {
public:
    explicit TStreamNestingGuard(TStream& stream);
    ~TStreamNestingGuard();
    TStreamNestingGuard(const TStreamNestingGuard&) = delete;
    TStreamNestingGuard& operator=(const TStreamNestingGuard&) = delete;
};

// A stream size computed in 64 bits, checked to fit the 32-bit lengths of the format.
Integer CheckedStreamSize(Int64 size);

} // namespace kv
