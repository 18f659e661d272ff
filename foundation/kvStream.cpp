/*
 * Implements the tagged-stream writers, readers and error raisers, plus two internal helpers.
 * Every length read from the stream goes through ReadLength, which checks it against BytesLeft
 * before anything is allocated or skipped. ReadStreamedObject hands the object a TStreamWindow
 * whose Size is the object's end, so nested lengths are bounded by the enclosing object, and
 * TStreamNestingGuard counts how deep those reads go on each thread. Writers emit the type byte
 * and payload in the exact byte counts that the size routines in the header predict.
 */
#include "foundation/kvStream.h"

#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Objects nest only a few levels deep in real files (container, cube data, dimension, array);
// the cap keeps a crafted file from exhausting the stack.
constexpr int MaxNestingDepth = 64;
// Per thread, so reads running on different threads keep separate depths and do not add up to the
// cap.
thread_local int NestingDepth = 0;

// The writers raise this when a value cannot fit the format's 32-bit lengths, rather than the
// EStreamError of the readers.
[[noreturn]] void RaiseWriteError() {
    throw EWriteError("Stream write error");
}

// A read-only view of another stream that ends at a given position. Positions are those of the
// underlying stream, so error messages name the true offset. Over a memory stream (or a window
// over one) the bytes are read straight from the block through the inline window of TStream.
class TStreamWindow final : public TStream {
public:
    // A memory stream, or a window already over one, gives the fast path; nested windows inherit
    // the same base pointer and so all read from one block. The window begins at the parent's
    // current position.
    TStreamWindow(TStream& parent, Int64 end) : FParent(parent), FEnd(end) {
        if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&parent))
            FBase = static_cast<Byte*>(memory->Memory());
        else if (auto* window = dynamic_cast<TStreamWindow*>(&parent))
            FBase = window->FBase;
        if (FBase) {
            FWin = FBase;
            // From here on the window keeps its own position in FWinPos and leaves the parent's
            // position untouched until destruction.
            FWinPos = parent.Position();
            FWinEnd = FEnd;
            FWinLimit = 0; // never written through
        }
    }
    // Reads on the fast path never moved the parent, so its position is handed back here. The slow
    // path read through the parent and has nothing to restore.
    ~TStreamWindow() override {
        if (FBase) FParent.SetPosition(FWinPos);
    }
    TStreamWindow(const TStreamWindow&) = delete;
    TStreamWindow& operator=(const TStreamWindow&) = delete;

    Int64 Read(void* buffer, Int64 count) override {
        if (count <= 0) return 0;
        if (FBase) {
            // Clamps to the bytes before the end. For example, with FWinPos 100, FWinEnd 110 and
            // count 16, ten bytes are copied and the next Read returns 0.
            const Int64 n = std::min(count, FWinEnd - FWinPos);
            if (n <= 0) return 0;
            std::memcpy(buffer, FBase + FWinPos, static_cast<size_t>(n));
            FWinPos += n;
            return n;
        }
        const Int64 n = std::min(count, FEnd - FParent.Position());
        return n > 0 ? FParent.Read(buffer, n) : 0;
    }
    // A window is read-only: writes store nothing and report 0 bytes.
    Int64 Write(const void*, Int64) override { return 0; }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override {
        if (!FBase) {
            // soEnd is taken relative to the window's end. With FEnd 200, Seek(-4, soEnd) becomes
            // an absolute seek to 196 on the parent.
            if (origin == TSeekOrigin::soEnd) return FParent.Seek(FEnd + offset, TSeekOrigin::soBeginning);
            return FParent.Seek(offset, origin);
        }
        Int64 target = offset;
        if (origin == TSeekOrigin::soCurrent)
            target += FWinPos;
        else if (origin == TSeekOrigin::soEnd)
            target += FEnd;
        // A target beyond FEnd is accepted; a later Read then returns 0 because nothing is left
        // before the end.
        if (target < 0) throw plat::EStreamError("Invalid stream position");
        FWinPos = target;
        return target;
    }
    // The end in parent coordinates, so BytesLeft on a window counts bytes up to the window's end,
    // not the stream's. This is what bounds the lengths inside a nested object.
    Int64 Size() override { return FEnd; }

private:
    TStream& FParent;
    Int64 FEnd;
    Byte* FBase = nullptr;
};

// Reads a 4-byte length and checks that the stream holds that many bytes (times unit).
Int64 ReadLength(TStream& stream, Int64 unit) {
    // Unsigned, so a length can never be negative. The 64-bit product cannot overflow: 0xFFFFFFFF
    // × 2 still fits. The error position points back at the length field itself.
    Cardinal length;
    stream.ReadBuffer(&length, 4);
    const Int64 bytes = static_cast<Int64>(length) * unit;
    if (bytes > BytesLeft(stream)) WrongStreamDataError(stream.Position() - 4);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- errors
void ReadError(std::string_view message, FormatArgs args) {
    throw EStreamError(message, args);
}

void WrongStreamDataError(Int64 position) {
    ReadError(LoadResString(_kvWrongStreamDataError), {position});
}

// The arguments go position first, then tag, in the order the message's placeholders expect.
void InvalidTagError(Word tag, Int64 position) {
    ReadError(LoadResString(_kvInvalidTagError), {position, static_cast<Integer>(tag)});
}

void InvalidPropError() {
    throw EStreamError(LoadResString(_kvInvalidPropertyError));
}

Int64 BytesLeft(TStream& stream) {
    const Int64 left = stream.Size() - stream.Position();
    // A position past the end gives 0, not a negative count.
    return left > 0 ? left : 0;
}

TStreamNestingGuard::TStreamNestingGuard(TStream& stream) {
    // The check runs before the increment. If it raises, the destructor does not run, so the
    // counter stays balanced.
    if (NestingDepth >= MaxNestingDepth) WrongStreamDataError(stream.Position());
    ++NestingDepth;
}

TStreamNestingGuard::~TStreamNestingGuard() {
    --NestingDepth;
}

Integer CheckedStreamSize(Int64 size) {
    // 0x7FFFFFFF is the largest Integer; anything above it cannot be stored as a length.
    if (size > 0x7FFFFFFF) RaiseWriteError();
    return static_cast<Integer>(size);
}

// ---------------------------------------------------------------- writers
void WriteInt64(TStream& stream, Int64 v) {
    // Values that fit 32 bits take the smallest integer form: 100 becomes vtInt8 in 2 bytes, while
    // 5,000,000,000 needs vtInt64 in 9 bytes, matching Int64Size.
    if (v >= INT32_MIN && v <= INT32_MAX) {
        WriteInteger(stream, static_cast<Integer>(v));
        return;
    }
    Byte buffer[9];
    buffer[0] = static_cast<Byte>(TkvValueType::vtInt64);
    std::memcpy(buffer + 1, &v, 8);
    stream.WriteBuffer(buffer, 9);
}

void WriteByte(TStream& stream, Byte b) {
    const Byte buffer[2] = {static_cast<Byte>(TkvValueType::vtByte), b};
    stream.WriteBuffer(buffer, 2);
}

void WriteBoolean(TStream& stream, bool b) {
    WriteValueType(stream, b ? TkvValueType::vtTrue : TkvValueType::vtFalse);
}

void WriteString(TStream& stream, std::string_view s) {
    // Up to 255 bytes use a one-byte length. A 300-byte string gets the 5-byte long header, 305
    // bytes in all, just as StringSize computes.
    if (s.size() < 256) {
        const Byte head[2] = {static_cast<Byte>(TkvValueType::vtString), static_cast<Byte>(s.size())};
        stream.WriteBuffer(head, 2);
    } else {
        if (s.size() > static_cast<size_t>(MaxStreamLength)) RaiseWriteError();
        Byte head[5];
        head[0] = static_cast<Byte>(TkvValueType::vtLongString);
        const Integer length = static_cast<Integer>(s.size());
        std::memcpy(head + 1, &length, 4);
        stream.WriteBuffer(head, 5);
    }
    stream.WriteBuffer(s.data(), static_cast<Int64>(s.size()));
}

void WriteBinary(TStream& stream, const void* buffer, Integer count) {
    // Negative counts are rejected as well as oversize ones, since the count is stored as 4 raw
    // bytes.
    if (count < 0 || count > MaxStreamLength) RaiseWriteError();
    Byte head[5];
    head[0] = static_cast<Byte>(TkvValueType::vtBinary);
    std::memcpy(head + 1, &count, 4);
    stream.WriteBuffer(head, 5);
    stream.WriteBuffer(buffer, count);
}

void WriteStreamedObject(TStream& stream, const TStreamedObject* obj, Word tag) {
    if (!obj) return;
    const Integer size = obj->StreamSize();
    // With nothing written at all, a reader simply finds the field absent.
    if (size <= 0) return;
    Byte head[7];
    // The 7-byte head is the 2-byte tag, the type byte and the 4-byte size; StreamedObjectSize
    // adds exactly these 7.
    std::memcpy(head, &tag, 2);
    head[2] = static_cast<Byte>(TkvValueType::vtStreamedObject);
    std::memcpy(head + 3, &size, 4);
    stream.WriteBuffer(head, 7);
    const Int64 start = stream.Position();
    obj->WriteStream(stream);
    // A size that disagrees with what was written would make the file unreadable from here on;
    // better to fail the save than to write it.
    if (stream.Position() - start != size) WrongStreamDataError(start);
}

// ---------------------------------------------------------------- readers
void CheckTag(TStream& stream, Word tag) {
    if (ReadTag(stream) != tag) {
        // Seek returns the new position, which is the start of the unexpected tag, and the error
        // reports that offset.
        const Int64 position = stream.Seek(-2, TSeekOrigin::soCurrent);
        InvalidTagError(tag, position);
    }
}

Int64 ReadInt64(TStream& stream) {
    const TkvValueType type = ReadValueType(stream);
    if (type == TkvValueType::vtInt64) {
        Int64 v;
        stream.ReadBuffer(&v, 8);
        return v;
    }
    // Integer forms come back as Integer and widen to Int64, keeping their sign.
    return ReadIntegerPayload(stream, type);
}

Byte ReadByte(TStream& stream) {
    const TkvValueType type = ReadValueType(stream);
    if (type == TkvValueType::vtByte) {
        Byte v;
        stream.ReadBuffer(&v, 1);
        return v;
    }
    // Cut to the low 8 bits: a vtInt16 value of 300 reads as 44.
    return static_cast<Byte>(ReadIntegerPayload(stream, type));
}

bool ReadBoolean(TStream& stream) {
    // Only the type byte is consumed, since booleans have no payload.
    return ReadValueType(stream) == TkvValueType::vtTrue;
}

String ReadString(TStream& stream) {
    const TkvValueType type = ReadValueType(stream);
    Int64 length;
    if (type == TkvValueType::vtString) {
        Byte n;
        stream.ReadBuffer(&n, 1);
        length = n;
    } else if (type == TkvValueType::vtLongString) {
        // Only the long form goes through ReadLength. The short form's length is at most 255 and
        // is left to ReadBuffer, which raises when the stream ends early.
        length = ReadLength(stream, 1);
    } else {
        // Does not return, so length is always set when it is used below.
        InvalidPropError();
    }
    String s(static_cast<size_t>(length), '\0');
    stream.ReadBuffer(s.data(), length);
    return s;
}

Integer ReadBinary(TStream& stream, void* buffer, Integer bufferSize) {
    if (ReadValueType(stream) != TkvValueType::vtBinary) InvalidPropError();
    const Int64 length = ReadLength(stream, 1);
    // Checked only after ReadLength has bounded it by the stream. For example, a 40-byte payload
    // with bufferSize 32 raises, pointing at the length field.
    if (length > bufferSize) WrongStreamDataError(stream.Position() - 4);
    stream.ReadBuffer(buffer, length);
    return static_cast<Integer>(length);
}

std::vector<Byte> ReadBinary(TStream& stream) {
    if (ReadValueType(stream) != TkvValueType::vtBinary) InvalidPropError();
    // The size was checked against the bytes left before this allocation.
    std::vector<Byte> data(static_cast<size_t>(ReadLength(stream, 1)));
    stream.ReadBuffer(data.data(), static_cast<Int64>(data.size()));
    return data;
}

void ReadStreamedObject(TStream& stream, TStreamedObject& obj) {
    if (ReadValueType(stream) != TkvValueType::vtStreamedObject) InvalidPropError();
    const Int64 length = ReadLength(stream, 1);
    const Int64 start = stream.Position();
    // The guard is created after the length check and lives until the end of this function,
    // covering the object's whole read.
    TStreamNestingGuard nesting(stream);
    {
        // The inner block makes the window's destructor run, restoring the parent position on the
        // fast path, before the jump below.
        TStreamWindow window(stream, start + length);
        obj.ReadStream(window);
    }
    // Jumps to the announced end, which passes over whatever the object left unread.
    stream.SetPosition(start + length);
}

void SkipValue(TStream& stream) {
    Byte raw;
    stream.ReadBuffer(&raw, 1);
    // For example, 0x8F is treated as 0x0F, vtString.
    const int type = raw & 0x7F;
    if (type >= ValueTypeCount) InvalidPropError();
    Int64 skip = 0;
    switch (static_cast<TkvValueType>(type)) {
    case TkvValueType::vtNil:
    case TkvValueType::vtList:
    case TkvValueType::vtFalse:
    case TkvValueType::vtTrue:
        return;
    case TkvValueType::vtSet:
    case TkvValueType::vtByte:
    case TkvValueType::vtInt8:
        skip = 1;
        break;
    case TkvValueType::vtInt16:
        skip = 2;
        break;
    case TkvValueType::vtInt32:
    case TkvValueType::vtSingle:
        skip = 4;
        break;
    case TkvValueType::vtInt64:
    case TkvValueType::vtDouble:
    case TkvValueType::vtCurrency:
    case TkvValueType::vtDateTime:
        skip = 8;
        break;
    case TkvValueType::vtExtended:
        skip = 10;
        break;
    case TkvValueType::vtString: {
        Byte n;
        stream.ReadBuffer(&n, 1);
        skip = n;
        break;
    }
    case TkvValueType::vtLongString:
    case TkvValueType::vtBinary:
    case TkvValueType::vtStreamedObject:
        skip = ReadLength(stream, 1);
        break;
    case TkvValueType::vtWideString:
        // Wide strings count 2-byte units: a length of 10 skips 20 bytes.
        skip = ReadLength(stream, 2);
        break;
    }
    // This covers the fixed widths too. A vtExtended value with only 6 bytes left raises rather
    // than seeking past the end.
    if (skip > BytesLeft(stream)) WrongStreamDataError(stream.Position());
    stream.Seek(skip, TSeekOrigin::soCurrent);
}

// ---------------------------------------------------------------- sizes
Integer StreamedObjectSize(const TStreamedObject* obj) {
    if (!obj) return 0;
    const Integer size = obj->StreamSize();
    // The sum is formed in 64 bits, so a size within 7 of 0x7FFFFFFF raises the write error
    // instead of wrapping.
    return size > 0 ? CheckedStreamSize(static_cast<Int64>(size) + 7) : 0;
}

} // namespace kv
