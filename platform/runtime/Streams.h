#pragma once
// Byte streams: the abstract TStream and its memory, file and string descendants, and the
// safe-save helper every file save goes through.

#include <cstring>
#include <functional>
#include <memory>

#include "platform/runtime/SysUtils.h"

namespace plat {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// The abstract stream. Read and Write are virtual, but ReadBuffer and WriteBuffer first try an
// inline copy through a window of memory the concrete stream may expose (a memory stream's
// block, a file stream's buffer), so the many small values of the tagged stream cost a memcpy,
// not a virtual call or a system call each.
class TStream : public TObject {
public:
    // Read and Write move up to count bytes and return how many moved.
    virtual Int64 Read(void* buffer, Int64 count) = 0;
    virtual Int64 Write(const void* buffer, Int64 count) = 0;
    // Returns the new position. Positions before the start raise EStreamError.
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

    // Raise EReadError "Stream read error" / EWriteError "Stream write error" when short.
    void ReadBuffer(void* buffer, Int64 count) {
        if (count >= 0 && count <= FWinEnd - FWinPos) {
            if (count > 0) {
                std::memcpy(buffer, FWin + FWinPos, static_cast<size_t>(count));
                FWinPos += count;
            }
            return;
        }
        ReadBufferSlow(buffer, count);
    }
    void WriteBuffer(const void* buffer, Int64 count) {
        if (count >= 0 && count <= FWinLimit - FWinPos && FWinPos <= FWinEnd) {
            if (count > 0) {
                std::memcpy(FWin + FWinPos, buffer, static_cast<size_t>(count));
                FWinPos += count;
                if (FWinPos > FWinEnd) FWinEnd = FWinPos;
            }
            return;
        }
        WriteBufferSlow(buffer, count);
    }

    Int64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(Int64 pos) { Seek(pos, TSeekOrigin::soBeginning); }
    // The base measures by seeking to the end and back.
    virtual Int64 Size();
    // The base raises EStreamError: a stream that can change its size overrides this.
    virtual void SetSize(Int64 newSize);
    // Copies count bytes from source's position (count 0: the whole source from its start);
    // returns the count. Raises EReadError / EWriteError when either side comes up short.
    Int64 CopyFrom(TStream& source, Int64 count);

protected:
    // The inline window: bytes [FWinPos, FWinEnd) of FWin can be read, and bytes
    // [FWinPos, FWinLimit) written while FWinPos <= FWinEnd; a write past FWinEnd moves it.
    // A stream without a window leaves all four zero, and every transfer takes the virtual path.
    // A stream that exposes one keeps these fields as its own state or syncs them itself. While
    // the window allows, ReadBuffer and WriteBuffer do not call Read or Write, so a descendant of
    // a memory stream cannot watch transfers by overriding those two.
    Byte* FWin = nullptr;
    Int64 FWinPos = 0;
    Int64 FWinEnd = 0;
    Int64 FWinLimit = 0;

private:
    void ReadBufferSlow(void* buffer, Int64 count);
    void WriteBufferSlow(const void* buffer, Int64 count);
};

// A stream over one block of memory. On its own it reads an outside buffer it does not own
// (given to the constructor) and refuses writes; TMemoryStream owns and grows its block. The position may
// lie beyond the end: reads there return 0 and a write fills the gap with zeros.
class TCustomMemoryStream : public TStream {
public:
    TCustomMemoryStream() = default;
    // Reads size bytes at data; the buffer must outlive the stream.
    TCustomMemoryStream(const void* data, Int64 size) { SetPointer(data, size); }
    TCustomMemoryStream(const TCustomMemoryStream&) = delete;
    TCustomMemoryStream& operator=(const TCustomMemoryStream&) = delete;

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) final;
    Int64 Size() final { return FWinEnd; }

    // The block itself; valid until the next write, SetSize or Clear.
    void* Memory() const { return FWin; }
    // Writes the whole block (from its start, whatever the position) to stream or file.
    void SaveToStream(TStream& stream);
    void SaveToFile(const String& fileName);

protected:
    // Points the stream at an outside buffer; the position goes back to 0.
    void SetPointer(const void* data, Int64 size);
};

// A growable memory stream that owns its block (malloc'd, so Memory() can be handed on).
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    Int64 Write(const void* buffer, Int64 count) override;
    // New bytes are zero; a position beyond the new end moves back to it.
    void SetSize(Int64 newSize) override;
    void Clear();
    Int64 Capacity() const { return FCapacity; }
    // Never below Size; raises EOutOfMemory when the block cannot be had.
    void SetCapacity(Int64 newCapacity);

    // Replaces the contents with the whole of stream (from its start) or file; position 0.
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const String& fileName);

private:
    void Grow(Int64 needed);
    Int64 FCapacity = 0;
};

// A memory stream over the bytes of a string.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(std::string_view data = {});
    // All the bytes written or given, whatever the position.
    String DataString() const {
        return String(reinterpret_cast<const char*>(FWin), static_cast<size_t>(FWinEnd));
    }
    // Reads count bytes (or as many as are left) from the position as a string.
    String ReadString(Int64 count);
    void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<Int64>(s.size())); }
};

// File open modes: one access mode ORed with at most one share mode. Share modes are
// accepted for compatibility; this system does not lock files.
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

// A stream over an open file descriptor, buffered both ways (64 KiB): reads fill the buffer,
// writes collect in it until it is full, the position moves elsewhere or FlushBuffer is called.
// Errors of the system raise EReadError / EWriteError with the system's reason.
class THandleStream : public TStream {
public:
    // Does not take ownership of the descriptor.
    explicit THandleStream(int handle);
    THandleStream(const THandleStream&) = delete;
    THandleStream& operator=(const THandleStream&) = delete;
    // Flushes what is buffered; a failure here is lost, so a writer that must know calls
    // FlushBuffer first.
    ~THandleStream() override;

    int Handle() const { return FHandle; }

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    Int64 Size() override;
    void SetSize(Int64 newSize) override;
    // Writes out what is buffered.
    void FlushBuffer();

protected:
    // Leaves buffered mode, writing out pending bytes, with the position kept.
    void Drop();
    int FHandle = -1;

private:
    enum class TBufferMode { bmNone, bmRead, bmWrite };
    Int64 SysRead(Byte* buffer, Int64 count, Int64 offset);
    void SysWrite(const Byte* buffer, Int64 count, Int64 offset);
    Int64 FBufOrigin = 0;  // file offset of FWin[0]; with no buffer, the position itself
    bool FSeekable = true; // false for pipes and the like: no seeking, plain read/write
    bool FCanRead = true;  // from the descriptor's access mode: a refused transfer moves nothing
    bool FCanWrite = true;
    TBufferMode FMode = TBufferMode::bmNone;
    std::unique_ptr<Byte[]> FBuffer;
};

// A file stream. fmCreate creates or truncates; the open modes need an existing file.
// EFCreateError "Cannot create file \"name\". reason" / EFOpenError "Cannot open file \"name\". reason".
class TFileStream : public THandleStream {
public:
    TFileStream(const String& fileName, Word mode);
    // Rights are the permission bits of a created file (before the umask).
    TFileStream(const String& fileName, Word mode, Cardinal rights);
    ~TFileStream() override;
    const String& FileName() const { return FFileName; }

private:
    String FFileName;
};

// Saves through a temporary file in the target's folder: writer fills it, it is flushed to disk
// and renamed over fileName only when all went well. On failure the temporary is removed, the
// old file is left as it was and the exception goes on to the caller. An existing target keeps
// its permission bits; a symbolic link is followed, so the file it names is replaced.
void SaveFileSafely(const String& fileName, const std::function<void(TStream&)>& writer);

} // namespace plat
