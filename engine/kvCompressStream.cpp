/*
 * Adapts streams and files to the LZSS coder: each call builds its own TLZSSCoder, wraps the
 * source's Read and the destination's WriteBuffer as the coder's read and write procedures, and
 * runs one whole operation. The file forms write through SaveFileSafely.
 */
#include "engine/kvCompress.h"

namespace kv {

namespace {

TLZReadProc StreamReader(TStream& Source) {
    // Read's count passes straight through, so its 0 at the stream's end ends the coder's input.
    return [&Source](void* Buffer, Integer Count) { return Integer(Source.Read(Buffer, Count)); };
}

TLZWriteProc StreamWriter(TStream& Dest) {
    return [&Dest](const void* Buffer, Integer Count) { Dest.WriteBuffer(Buffer, Count); };
}

} // namespace

void CompressStream(TStream& Source, TStream& Dest) {
    TLZSSCoder coder;
    coder.LZInit();
    coder.LZSquash(StreamReader(Source), StreamWriter(Dest));
}

void UnCompressStream(TStream& Source, TStream& Dest, Int64 MaxSize) {
    TLZSSCoder coder;
    coder.LZInit();
    // Set before LZUnSquash so the cap holds from the first decoded byte.
    coder.SetMaxOutput(MaxSize);
    coder.LZUnSquash(StreamReader(Source), StreamWriter(Dest));
}

void CompressFile(const String& SourceName, const String& DestName) {
    // Opened before SaveFileSafely runs, so an unreadable source fails before any destination is
    // written.
    TFileStream source(SourceName, fmOpenRead | fmShareDenyWrite);
    SaveFileSafely(DestName, [&](TStream& dest) { CompressStream(source, dest); });
}

void UnCompressFile(const String& SourceName, const String& DestName, Int64 MaxSize) {
    TFileStream source(SourceName, fmOpenRead | fmShareDenyWrite);
    SaveFileSafely(DestName, [&](TStream& dest) { UnCompressStream(source, dest, MaxSize); });
}

} // namespace kv
