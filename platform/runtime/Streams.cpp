// TStream and the memory streams.

#include "platform/runtime/Streams.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace plat {

namespace {

// The three messages are shared by the slow buffer paths, CopyFrom and the memory stream's seeks;
// a short transfer on the inline fast path reaches them through ReadBufferSlow or WriteBufferSlow.
constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";
constexpr const char* SSeekError = "Stream seek error";

// base + offset, refusing a result before the start or past what an Int64 holds.
Int64 SeekTarget(Int64 base, Int64 offset) {
    Int64 target;
    // A target past the end is allowed; only a negative sum or an Int64 overflow raises, e.g. base
    // 10 with offset -11 gives -1, and base INT64_MAX with offset 1 overflows.
    if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError(SSeekError);
    return target;
}

} // namespace

// ---------------------------------------------------------------- TStream

void TStream::ReadBufferSlow(void* buffer, Int64 count) {
    // Reached when the inline window cannot cover count. Loops because Read may return fewer bytes
    // than asked; a return of 0 means no more data and raises instead of looping forever.
    if (count < 0) throw EReadError(SReadError);
    auto* p = static_cast<Byte*>(buffer);
    while (count > 0) {
        Int64 n = Read(p, count);
        if (n <= 0) throw EReadError(SReadError);
        p += n;
        count -= n;
    }
}

// A Write returning 0 raises at once, e.g. a read-only memory stream or a descriptor opened
// read-only.
void TStream::WriteBufferSlow(const void* buffer, Int64 count) {
    if (count < 0) throw EWriteError(SWriteError);
    auto* p = static_cast<const Byte*>(buffer);
    while (count > 0) {
        Int64 n = Write(p, count);
        if (n <= 0) throw EWriteError(SWriteError);
        p += n;
        count -= n;
    }
}

// The position is put back after measuring, so callers keep theirs; descendants that know their
// size override this.
Int64 TStream::Size() {
    Int64 pos = Seek(0, TSeekOrigin::soCurrent);
    Int64 result = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return result;
}

void TStream::SetSize(Int64 newSize) {
    throw EStreamError("Stream size cannot be changed");
}

Int64 TStream::CopyFrom(TStream& source, Int64 count) {
    // Count 0 rewinds the source first: a source at position 100 of 500 bytes copies all 500, and
    // 500 is returned.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count < 0) throw EReadError(SReadError);
    // Kept apart because the loop consumes count.
    const Int64 result = count;
    std::unique_ptr<Byte[]> buffer;
    constexpr Int64 kChunk = 64 * 1024;
    while (count > 0) {
        // Straight out of the source's window when it has one; the window is re-read after each
        // write because writing may move it only when source and target are one stream.
        Int64 avail = &source != this ? source.FWinEnd - source.FWinPos : 0;
        if (avail > 0) {
            Int64 n = std::min(avail, count);
            WriteBuffer(source.FWin + source.FWinPos, n);
            // Advancing the source's cursor directly does what ReadBuffer would have done for the
            // same bytes.
            source.FWinPos += n;
            count -= n;
            continue;
        }
        // Allocated only when the window runs dry, so a copy served wholly from a memory source
        // allocates nothing.
        if (!buffer) buffer = std::make_unique<Byte[]>(kChunk);
        Int64 n = std::min(kChunk, count);
        // ReadBuffer raises when the source ends early, after earlier chunks have already been
        // written to this stream.
        source.ReadBuffer(buffer.get(), n);
        WriteBuffer(buffer.get(), n);
        count -= n;
    }
    return result;
}

// ---------------------------------------------------------------- TCustomMemoryStream

void TCustomMemoryStream::SetPointer(const void* data, Int64 size) {
    // FWinLimit 0 keeps WriteBuffer's inline path shut and this class's Write returns 0, so the
    // outside buffer is not written through this class.
    FWin = static_cast<Byte*>(const_cast<void*>(data));
    // A null pointer gives an empty stream whatever size says; a negative size becomes 0.
    FWinEnd = data ? std::max<Int64>(size, 0) : 0;
    FWinPos = 0;
    FWinLimit = 0;
}

Int64 TCustomMemoryStream::Read(void* buffer, Int64 count) {
    // A position past the end, which Seek allows, reads nothing; ReadBuffer turns that into
    // EReadError.
    if (count <= 0 || FWinPos >= FWinEnd) return 0;
    Int64 n = std::min(count, FWinEnd - FWinPos);
    std::memcpy(buffer, FWin + FWinPos, static_cast<size_t>(n));
    FWinPos += n;
    return n;
}

// An outside buffer is read-only.
Int64 TCustomMemoryStream::Write(const void* buffer, Int64 count) {
    return 0;
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FWinPos = SeekTarget(0, offset);
        break;
    case TSeekOrigin::soCurrent:
        FWinPos = SeekTarget(FWinPos, offset);
        break;
    case TSeekOrigin::soEnd:
        FWinPos = SeekTarget(FWinEnd, offset);
        break;
    }
    return FWinPos;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    // Starts at byte 0 and leaves this stream's position alone.
    if (FWinEnd > 0) stream.WriteBuffer(FWin, FWinEnd);
}

void TCustomMemoryStream::SaveToFile(const String& fileName) {
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

// ---------------------------------------------------------------- TMemoryStream

TMemoryStream::~TMemoryStream() {
    std::free(FWin);
}

void TMemoryStream::SetCapacity(Int64 newCapacity) {
    // Capacity never drops below the data: asking for 0 on a stream holding 10 bytes gives 10.
    newCapacity = std::max(newCapacity, FWinEnd);
    if (newCapacity == FCapacity) return;
    if (newCapacity == 0) {
        std::free(FWin);
        FWin = nullptr;
    } else {
        // The cast is exact because newCapacity is at least FWinEnd, never negative.
        if (static_cast<UInt64>(newCapacity) > std::numeric_limits<size_t>::max() / 2)
            throw EOutOfMemory("Out of memory");
        // realloc leaves the old block in place on failure, so the stream is unchanged when
        // EOutOfMemory is raised.
        void* p = std::realloc(FWin, static_cast<size_t>(newCapacity));
        if (!p) throw EOutOfMemory("Out of memory");
        FWin = static_cast<Byte*>(p);
    }
    FCapacity = newCapacity;
    // Raising FWinLimit lets WriteBuffer fill the spare room inline without calling Write.
    FWinLimit = FCapacity;
}

// Growth by half again keeps a run of small writes linear in total.
void TMemoryStream::Grow(Int64 needed) {
    // E.g. capacity 10000 grows to 15000 unless needed is larger; the first growth is at least
    // 4096 bytes.
    Int64 next = FCapacity + FCapacity / 2;
    if (next < 4096) next = 4096;
    SetCapacity(std::max(needed, next));
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
    if (count <= 0) return 0;
    Int64 end;
    // An overflowing end returns 0, which WriteBufferSlow reports as EWriteError.
    if (__builtin_add_overflow(FWinPos, count, &end)) return 0;
    if (end > FCapacity) Grow(end);
    // Bytes between the old end and a position beyond it read as zeros.
    if (FWinPos > FWinEnd) std::memset(FWin + FWinEnd, 0, static_cast<size_t>(FWinPos - FWinEnd));
    std::memcpy(FWin + FWinPos, buffer, static_cast<size_t>(count));
    FWinPos = end;
    // A write before the end overwrites in place; the end moves only when the write passes it.
    if (end > FWinEnd) FWinEnd = end;
    return count;
}

void TMemoryStream::SetSize(Int64 newSize) {
    if (newSize < 0) throw EStreamError("Stream size cannot be negative");
    if (newSize > FCapacity) SetCapacity(newSize);
    if (newSize > FWinEnd) std::memset(FWin + FWinEnd, 0, static_cast<size_t>(newSize - FWinEnd));
    FWinEnd = newSize;
    // Keeps the position at or before the end after shrinking.
    if (FWinPos > newSize) FWinPos = newSize;
}

void TMemoryStream::Clear() {
    std::free(FWin);
    FWin = nullptr;
    // Zeroing FWinLimit shuts the inline write path until the next growth.
    FWinPos = FWinEnd = FWinLimit = FCapacity = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // Loading a stream into itself would read into its own block; the contents stay as they are.
    if (&stream == this) return;
    stream.SetPosition(0);
    Int64 count = stream.Size();
    SetSize(count);
    // The source is read straight into the block, so only this stream's position needs resetting.
    FWinPos = 0;
    if (count > 0) stream.ReadBuffer(FWin, count);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
    // The share mode does not lock here; the file closes when stream leaves scope.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

// ---------------------------------------------------------------- TStringStream

TStringStream::TStringStream(std::string_view data) {
    if (!data.empty()) {
        // On a fresh stream the inline path is shut, so WriteBuffer goes through Write, which
        // grows the block; rewinding afterwards makes reads start at the first byte.
        WriteString(data);
        FWinPos = 0;
    }
}

String TStringStream::ReadString(Int64 count) {
    // Unlike ReadBuffer this never raises: near the end it returns what is left, past the end an
    // empty string.
    if (count <= 0 || FWinPos >= FWinEnd) return String();
    Int64 n = std::min(count, FWinEnd - FWinPos);
    String result(reinterpret_cast<const char*>(FWin + FWinPos), static_cast<size_t>(n));
    FWinPos += n;
    return result;
}

} // namespace plat
