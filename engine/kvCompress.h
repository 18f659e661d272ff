#pragma once
// LZSS compression of byte streams, after Okumura's 1989 coder: a 4096-byte sliding window that
// starts all zero, matches of 3 to 18 bytes found through one binary search tree per first byte,
// and items announced eight at a time by a flag byte. Every saved container of the library is
// compressed with it as a whole. The compressed data is the item stream alone: no header, length
// or checksum; it ends where its stream ends.
//
// Each operation runs on a working state of its own (TLZSSCoder), so any number of compressions
// and decompressions may run at once, in one thread or many.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Streams.h"

namespace kv {

// Fills up to Count bytes at Buffer and returns how many it filled; 0 is the end of input.
using TLZReadProc = std::function<plat::Integer(void* Buffer, plat::Integer Count)>;
// Writes Count bytes; a failure raises.
using TLZWriteProc = std::function<void(const void* Buffer, plat::Integer Count)>;

// Raised when decompressed data grows beyond the size its caller allows.
class ECompressError : public plat::EStreamError {
public:
    using EStreamError::EStreamError;
};

// No limit on the size of decompressed data.
constexpr plat::Int64 LZNoLimit = -1;

// The working state of one compression or decompression: the window with the search trees and
// the input and output buffers. LZInit allocates it (raising EOutOfMemory when it cannot), LZDone
// and the destructor free it.
class TLZSSCoder {
public:
    static constexpr plat::Integer N = 4096;      // window size
    static constexpr plat::Integer F = 18;        // longest match
    static constexpr plat::Integer THRESHOLD = 2; // matches up to this length go out as literals
    static constexpr plat::Integer NIL = N;       // end of a tree branch
    static constexpr plat::Integer BufferSize = 65536;

    TLZSSCoder();
    ~TLZSSCoder();
    TLZSSCoder(const TLZSSCoder&) = delete;
    TLZSSCoder& operator=(const TLZSSCoder&) = delete;

    // Allocates the buffers and the working block unless already done; returns true.
    bool LZInit();
    void LZDone();
    bool Ready() const { return FWork != nullptr; }

    // Compress or decompress everything ReadProc delivers into WriteProc. Both initialise the
    // state first when LZInit has not been called.
    void LZSquash(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc);
    void LZUnSquash(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc);

    // Largest number of bytes LZUnSquash may produce (LZNoLimit: no limit); beyond it the
    // decoder raises ECompressError. Compressed data expands at most about 8.5 times, so the
    // input size already bounds the output; this cap lets a caller bound it tighter.
    plat::Int64 MaxOutput() const { return FMaxOutput; }
    void SetMaxOutput(plat::Int64 Value) { FMaxOutput = Value; }

private:
    struct TWorkBlock;

    void LZEncode();
    void LZDecode();
    void InitTree();
    void InsertNode(plat::Integer r);
    void DeleteNode(plat::Integer p);
    void Splay(plat::Integer x);

    void ResetBuffers(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc);
    plat::Integer GetByte() {
        if (FInPos < FInCount) return FInBuf[FInPos++];
        return RefillInput();
    }
    plat::Integer RefillInput();
    void PutByte(plat::Byte c) {
        if (FOutCount == BufferSize) FlushOutput();
        FOutBuf[FOutCount++] = c;
    }
    void FlushOutput();

    std::unique_ptr<plat::Byte[]> FInBuf;
    std::unique_ptr<plat::Byte[]> FOutBuf;
    std::unique_ptr<TWorkBlock> FWork;
    plat::Integer FInPos = 0;
    plat::Integer FInCount = 0;
    bool FInEnd = false;
    plat::Integer FOutCount = 0;
    plat::Int64 FMaxOutput = LZNoLimit;
    plat::Integer FMatchPosition = 0;
    plat::Integer FMatchLength = 0;
    const TLZReadProc* FReadProc = nullptr;
    const TLZWriteProc* FWriteProc = nullptr;
};

// Compress or decompress Source from its position to its end, writing at Dest's position.
// MaxSize caps the decompressed size (ECompressError beyond it).
void CompressStream(plat::TStream& Source, plat::TStream& Dest);
void UnCompressStream(plat::TStream& Source, plat::TStream& Dest, plat::Int64 MaxSize = LZNoLimit);

// The same from file to file. The destination is replaced only when the whole operation
// succeeded; on failure an existing destination is left as it was.
void CompressFile(const plat::String& SourceName, const plat::String& DestName);
void UnCompressFile(const plat::String& SourceName, const plat::String& DestName,
                    plat::Int64 MaxSize = LZNoLimit);

// The same from memory to memory.
std::vector<plat::Byte> CompressBuffer(const void* Data, std::size_t Size);
std::vector<plat::Byte> UnCompressBuffer(const void* Data, std::size_t Size, plat::Int64 MaxSize = LZNoLimit);

} // namespace kv
