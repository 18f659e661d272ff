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

#include "foundation/kvCommon.h"
#include "platform/runtime/Streams.h"

namespace kv {

// Fills up to Count bytes at Buffer and returns how many it filled; 0 is the end of input.
using TLZReadProc = std::function<Integer(void* Buffer, Integer Count)>;
// Writes Count bytes; a failure raises.
using TLZWriteProc = std::function<void(const void* Buffer, Integer Count)>;

// Raised when decompressed data grows beyond the size its caller allows.
class ECompressError : public plat::EStreamError {
public:
    using plat::EStreamError::EStreamError;
};

// No limit on the size of decompressed data.
constexpr Int64 LZNoLimit = -1;

// The working state of one compression or decompression: the window with the search trees and
// the input and output buffers. LZInit allocates it (raising EOutOfMemory when it cannot), LZDone
// and the destructor free it.
class TLZSSCoder {
public:
    static constexpr Integer N = 4096;      // window size
    static constexpr Integer F = 18;        // longest match
    static constexpr Integer THRESHOLD = 2; // matches up to this length go out as literals
    static constexpr Integer NIL = N;       // end of a tree branch
    static constexpr Integer BufferSize = 65536;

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
    Int64 MaxOutput() const { return FMaxOutput; }
    void SetMaxOutput(Int64 Value) { FMaxOutput = Value; }

private:
    struct TWorkBlock;

    void LZEncode();
    void LZDecode();
    void InitTree();
    void InsertNode(Integer r);
    void DeleteNode(Integer p);
    void Splay(Integer x);

    void ResetBuffers(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc);
    Integer GetByte() {
        if (FInPos < FInCount) return FInBuf[FInPos++];
        return RefillInput();
    }
    Integer RefillInput();
    void PutByte(Byte c) {
        if (FOutCount == BufferSize) FlushOutput();
        FOutBuf[FOutCount++] = c;
    }
    void FlushOutput();

    std::unique_ptr<Byte[]> FInBuf;
    std::unique_ptr<Byte[]> FOutBuf;
    std::unique_ptr<TWorkBlock> FWork;
    Integer FInPos = 0;
    Integer FInCount = 0;
    bool FInEnd = false;
    Integer FOutCount = 0;
    Int64 FMaxOutput = LZNoLimit;
    Integer FMatchPosition = 0;
    Integer FMatchLength = 0;
    const TLZReadProc* FReadProc = nullptr;
    const TLZWriteProc* FWriteProc = nullptr;
};

// Compress or decompress Source from its position to its end, writing at Dest's position.
// MaxSize caps the decompressed size (ECompressError beyond it).
void CompressStream(TStream& Source, TStream& Dest);
void UnCompressStream(TStream& Source, TStream& Dest, Int64 MaxSize = LZNoLimit);

// The same from file to file. The destination is replaced only when the whole operation
// succeeded; on failure an existing destination is left as it was.
void CompressFile(const String& SourceName, const String& DestName);
void UnCompressFile(const String& SourceName, const String& DestName, Int64 MaxSize = LZNoLimit);

// The same from memory to memory.
std::vector<Byte> CompressBuffer(const void* Data, std::size_t Size);
std::vector<Byte> UnCompressBuffer(const void* Data, std::size_t Size, Int64 MaxSize = LZNoLimit);

} // namespace kv
