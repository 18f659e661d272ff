// Buffered handle and file streams, and saving through a temporary file.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/runtime/Streams.h"

namespace plat {

namespace {

// Size of both the read-ahead and write-behind buffer; a transfer of at least this many bytes
// bypasses it.
constexpr Int64 kBufferSize = 64 * 1024;

String SystemReason(int err) {
    char buf[256];
    // The GNU form returns the text, which may or may not be buf.
    return String(strerror_r(err, buf, sizeof buf));
}

// The message is the shared read text followed by the system's reason for err.
[[noreturn]] void RaiseRead(int err) {
    throw EReadError("Stream read error. " + SystemReason(err));
}
[[noreturn]] void RaiseWrite(int err) {
    throw EWriteError("Stream write error. " + SystemReason(err));
}

} // namespace

// ---------------------------------------------------------------- THandleStream
//
// Buffer states: bmNone has no window and the position is FBufOrigin; bmRead holds FWinEnd bytes
// read from FBufOrigin with the cursor at FWinPos; bmWrite holds FWinEnd bytes to be written at
// FBufOrigin with the cursor at FWinPos (== FWinEnd). The file is read and written with
// pread/pwrite at explicit offsets, so the descriptor's own offset only matters at the ends.

THandleStream::THandleStream(int handle) : FHandle(handle) {
    // lseek fails on pipes and sockets, which marks the stream unseekable; a negative handle is
    // treated the same, with origin 0.
    off_t pos = handle >= 0 ? ::lseek(handle, 0, SEEK_CUR) : -1;
    FSeekable = pos >= 0;
    FBufOrigin = FSeekable ? pos : 0;
    // If fcntl fails both flags stay true and the system reports refused transfers itself.
    int flags = handle >= 0 ? ::fcntl(handle, F_GETFL) : -1;
    if (flags >= 0) {
        FCanRead = (flags & O_ACCMODE) != O_WRONLY;
        FCanWrite = (flags & O_ACCMODE) != O_RDONLY;
    }
}

THandleStream::~THandleStream() {
    // A failed write of pending bytes must not escape a destructor, so it is dropped here.
    try {
        Drop();
    } catch (...) {
    }
    // Hands the descriptor back positioned where this stream was.
    if (FHandle >= 0 && FSeekable) ::lseek(FHandle, FBufOrigin, SEEK_SET);
}

// Retries only on EINTR; a short count is returned as is and 0 means end of file. An unseekable
// descriptor ignores offset.
Int64 THandleStream::SysRead(Byte* buffer, Int64 count, Int64 offset) {
    for (;;) {
        ssize_t n = FSeekable ? ::pread(FHandle, buffer, static_cast<size_t>(count), offset)
                              : ::read(FHandle, buffer, static_cast<size_t>(count));
        if (n >= 0) return n;
        if (errno != EINTR) RaiseRead(errno);
    }
}

// Loops over partial writes; a write of 0 bytes raises EIO rather than looping forever.
void THandleStream::SysWrite(const Byte* buffer, Int64 count, Int64 offset) {
    while (count > 0) {
        ssize_t n = FSeekable ? ::pwrite(FHandle, buffer, static_cast<size_t>(count), offset)
                              : ::write(FHandle, buffer, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseWrite(errno);
        }
        if (n == 0) RaiseWrite(EIO);
        buffer += n;
        offset += n;
        count -= n;
    }
}

// Fields are saved and the stream is set to bmNone before writing, so a failed write leaves no
// buffer behind. The position becomes origin plus cursor: a read buffer of 65536 bytes at origin 0
// with cursor 100 gives origin 100 and discards the unread rest.
void THandleStream::Drop() {
    TBufferMode mode = FMode;
    Int64 dirty = FWinEnd;
    Int64 origin = FBufOrigin;
    FBufOrigin += FWinPos;
    FMode = TBufferMode::bmNone;
    FWin = nullptr;
    FWinPos = FWinEnd = FWinLimit = 0;
    // The buffer counts as written even when writing fails, so the failure is reported once.
    if (mode == TBufferMode::bmWrite && dirty > 0) SysWrite(FBuffer.get(), dirty, origin);
}

void THandleStream::FlushBuffer() {
    // Only a write buffer holds pending bytes; a read buffer is kept.
    if (FMode == TBufferMode::bmWrite) Drop();
}

Int64 THandleStream::Read(void* buffer, Int64 count) {
    // Without read access 0 is returned, which ReadBuffer reports as EReadError.
    if (count <= 0 || !FCanRead) return 0;
    auto* out = static_cast<Byte*>(buffer);
    Int64 total = 0;
    if (FMode == TBufferMode::bmRead) {
        Int64 n = std::min(count, FWinEnd - FWinPos);
        if (n > 0) {
            std::memcpy(out, FWin + FWinPos, static_cast<size_t>(n));
            FWinPos += n;
            total = n;
            if (total == count) return total;
        }
    }
    // Flushes pending writes, so a read after a write sees those bytes, and moves the origin to
    // the logical position.
    Drop();
    Int64 rest = count - total;
    // E.g. count 100000 with 100 bytes left in the buffer: 100 are copied, then 99900 are read
    // directly.
    if (rest >= kBufferSize) {
        // Large reads go straight to the caller's memory.
        while (rest > 0) {
            Int64 n = SysRead(out + total, rest, FBufOrigin);
            // End of file ends the loop with the partial total.
            if (n == 0) break;
            FBufOrigin += n;
            total += n;
            rest -= n;
        }
        return total;
    }
    if (!FBuffer) FBuffer = std::make_unique<Byte[]>(kBufferSize);
    // A small read fills a whole buffer: rest 10 with 30000 bytes left in the file gives got
    // 30000, cursor 10 and 29990 bytes for later reads.
    Int64 got = SysRead(FBuffer.get(), kBufferSize, FBufOrigin);
    if (got == 0) return total;
    FMode = TBufferMode::bmRead;
    FWin = FBuffer.get();
    FWinEnd = got;
    // A file shorter than rest delivers only got bytes.
    FWinPos = std::min(rest, got);
    std::memcpy(out + total, FWin, static_cast<size_t>(FWinPos));
    return total + FWinPos;
}

Int64 THandleStream::Write(const void* buffer, Int64 count) {
    if (count <= 0 || !FCanWrite) return 0;
    const auto* in = static_cast<const Byte*>(buffer);
    // Appends while the bytes fit in what is left of the 64 KiB buffer.
    if (FMode == TBufferMode::bmWrite && count <= kBufferSize - FWinPos) {
        std::memcpy(FWin + FWinPos, in, static_cast<size_t>(count));
        FWinPos += count;
        FWinEnd = FWinPos;
        return count;
    }
    // A full write buffer is flushed and a read buffer discarded, so these bytes land at the
    // logical position.
    Drop();
    if (count >= kBufferSize) {
        SysWrite(in, count, FBufOrigin);
        FBufOrigin += count;
        return count;
    }
    if (!FBuffer) FBuffer = std::make_unique<Byte[]>(kBufferSize);
    FMode = TBufferMode::bmWrite;
    FWin = FBuffer.get();
    // Opens WriteBuffer's inline path over the rest of the buffer; FWinPos stays equal to FWinEnd
    // because any seek drops the buffer.
    FWinLimit = kBufferSize;
    std::memcpy(FWin, in, static_cast<size_t>(count));
    FWinPos = FWinEnd = count;
    return count;
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) {
    // The logical position, including the cursor inside a buffer.
    const Int64 current = FBufOrigin + FWinPos;
    Int64 base = current;
    if (origin == TSeekOrigin::soBeginning)
        base = 0;
    else if (origin == TSeekOrigin::soEnd)
        base = Size();
    Int64 target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) throw EStreamError("Stream seek error");
    // Seeking to where the stream already is needs no system call, so Position works on pipes too.
    if (target == current) return target;
    if (!FSeekable) throw EStreamError("Stream seek error");
    // A move inside what has been read keeps the buffer.
    if (FMode == TBufferMode::bmRead && target >= FBufOrigin && target <= FBufOrigin + FWinEnd) {
        // E.g. origin 0 with 65536 bytes read: seeking to 1000 keeps the buffer and sets the
        // cursor to 1000; the buffer's end itself also counts.
        FWinPos = target - FBufOrigin;
        return target;
    }
    Drop();
    // No system call happens until the next transfer, which uses this offset.
    FBufOrigin = target;
    return target;
}

Int64 THandleStream::Size() {
    struct stat st;
    if (::fstat(FHandle, &st) != 0) RaiseRead(errno);
    Int64 size = st.st_size;
    // fstat sees only bytes that reached the file: an empty file with 100 bytes buffered at origin
    // 0 gives 100.
    if (FMode == TBufferMode::bmWrite) size = std::max(size, FBufOrigin + FWinEnd);
    return size;
}

void THandleStream::SetSize(Int64 newSize) {
    if (newSize < 0) throw EStreamError("Stream size cannot be negative");
    // Pending bytes are written before truncating, so they cannot extend the file again
    // afterwards.
    Drop();
    if (::ftruncate(FHandle, newSize) != 0) RaiseWrite(errno);
    // A position past the new end moves back to it.
    if (FBufOrigin > newSize) FBufOrigin = newSize;
}

// ---------------------------------------------------------------- TFileStream

namespace {

int OpenFile(const String& fileName, Word mode, Cardinal rights) {
    int fd;
    // fmCreate sets every bit of 0xFF00, so all must match; a created file is always opened
    // read-write.
    if ((mode & fmCreate) == fmCreate) {
        fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(rights));
        if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
        return fd;
    }
    int flags;
    // Only the low two bits select access; the value 3 is refused with the reason for EINVAL.
    switch (mode & 3) {
    case fmOpenRead:
        flags = O_RDONLY;
        break;
    case fmOpenWrite:
        flags = O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags = O_RDWR;
        break;
    default:
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(EINVAL));
    }
    fd = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(errno));
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so it is rejected here, after closing it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SystemReason(EISDIR));
    }
    return fd;
}

} // namespace

// 0666 is then reduced by the process's umask.
TFileStream::TFileStream(const String& fileName, Word mode) : TFileStream(fileName, mode, 0666) {}

TFileStream::TFileStream(const String& fileName, Word mode, Cardinal rights)
    : THandleStream(OpenFile(fileName, mode, rights)), FFileName(fileName) {}

TFileStream::~TFileStream() {
    try {
        // Pending bytes are written while the descriptor is still open; with FHandle then -1, the
        // base destructor skips its lseek.
        Drop();
    } catch (...) {
    }
    ::close(FHandle);
    FHandle = -1;
}

// ---------------------------------------------------------------- SaveFileSafely

namespace {

// The process's umask, read without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
    // Reads the Umask line of the Linux process status file; "e" opens it close-on-exec. An
    // unreadable file or missing line gives 022.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 022;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
        return static_cast<mode_t>(mask);
    }
    return 022;
}

} // namespace

void SaveFileSafely(const String& fileName, const std::function<void(TStream&)>& writer) {
    // target may become the link's resolved path, while messages keep naming fileName.
    String target = fileName;
    struct stat st;
    // Replace the file a link names, not the link.
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // When realpath fails, e.g. for a dangling link, target stays the link's own name and the
        // rename replaces the link.
        if (char* real = ::realpath(fileName.c_str(), nullptr)) {
            target = real;
            ::free(real);
        }
    }
    bool exists = ::stat(target.c_str(), &st) == 0;
    // An existing file keeps its bits, setuid and sticky included; a new one gets what open with
    // 0666 would give. mkostemp creates the temporary as 0600, hence the fchmod below.
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());

    size_t slash = target.rfind('/');
    String dir = slash == String::npos ? String() : target.substr(0, slash + 1);
    String base = slash == String::npos ? target : target.substr(slash + 1);
    // The temporary sits in the target's folder so the rename stays on one filesystem:
    // "/data/a.txt" gives "/data/.a.txt.XXXXXX", whose X's mkostemp replaces.
    String temp = dir + "." + base + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(errno));

    try {
        {
            // The stream does not own fd; its destructor at the end of this block only restores
            // the offset. FlushBuffer comes first so a write failure raises instead of being
            // swallowed there.
            THandleStream stream(fd);
            writer(stream);
            stream.FlushBuffer();
        }
        if (::fchmod(fd, mode) != 0) RaiseWrite(errno);
        // The contents reach the disk before the name points at them.
        if (::fsync(fd) != 0) RaiseWrite(errno);
        int closing = fd;
        // Cleared before close, so a failing close is not followed by a second close in the
        // handler.
        fd = -1;
        if (::close(closing) != 0) RaiseWrite(errno);
        // rename replaces the target in one step; readers see either the old file or the complete
        // new one.
        if (::rename(temp.c_str(), target.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
    } catch (...) {
        // The temporary is removed and the old file is left as it was before the exception goes
        // on.
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // Makes the rename itself durable; a folder that cannot be synced is no failure of the save.
    int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped, like one that cannot be synced.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace plat
