#include "engine/kvCompress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace kv {

namespace {
constexpr Integer N = TLZSSCoder::N;
constexpr Integer F = TLZSSCoder::F;
constexpr Integer THRESHOLD = TLZSSCoder::THRESHOLD;
constexpr Integer NIL = TLZSSCoder::NIL;
// A search that took this many steps moves the new node to the root of its tree, so long runs
// of equal bytes do not leave ever deeper paths behind.
constexpr Integer SplayDepth = 30;
} // namespace

// The window with a copy of its first F - 1 bytes behind its end (so a key of F bytes can be
// read at any position without wrapping), and the links of the 256 search trees. Son holds the
// left (2x) and right (2x + 1) child of positions 0..N and, on the right side, the roots of the
// trees in the slots N + 1 .. N + 256 (one per first byte); Dad the parent of positions 0..N.
// Writes to the NIL slot N happen and are harmless. Links fit in 16 bits, and the pair of
// children side by side lets a search pick its way by index instead of by a branch: both keep
// the block in the first-level cache.
struct TLZSSCoder::TWorkBlock {
    Byte TextBuf[N + F - 1];
    Word Son[2 * (N + 257)];
    Word Dad[N + 1];
};

namespace {
inline Word& LSon(Word* son, unsigned x) {
    return son[2 * x];
}
inline Word& RSon(Word* son, unsigned x) {
    return son[2 * x + 1];
}

// Eight bytes as one number whose order is the order of the bytes.
inline uint64_t LoadBigEndian(const Byte* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
} // namespace

TLZSSCoder::TLZSSCoder() = default;
TLZSSCoder::~TLZSSCoder() = default;

bool TLZSSCoder::LZInit() {
    if (Ready()) return true;
    try {
        FInBuf = std::make_unique<Byte[]>(BufferSize);
        FOutBuf = std::make_unique<Byte[]>(BufferSize);
        FWork = std::make_unique<TWorkBlock>();
    } catch (const std::bad_alloc&) {
        LZDone();
        throw EOutOfMemory("Out of memory");
    }
    return true;
}

void TLZSSCoder::LZDone() {
    FWork.reset();
    FOutBuf.reset();
    FInBuf.reset();
}

// ---------------------------------------------------------------- buffered input and output

void TLZSSCoder::ResetBuffers(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc) {
    FReadProc = &ReadProc;
    FWriteProc = &WriteProc;
    FInPos = 0;
    FInCount = 0;
    FInEnd = false;
    FOutCount = 0;
}

Integer TLZSSCoder::RefillInput() {
    // Once the reader has said the input ended, it is not asked again.
    if (FInEnd) return -1;
    Integer got = (*FReadProc)(FInBuf.get(), BufferSize);
    if (got < 0 || got > BufferSize) throw EReadError("Stream read error");
    if (got == 0) {
        FInEnd = true;
        return -1;
    }
    FInCount = got;
    FInPos = 1;
    return FInBuf[0];
}

void TLZSSCoder::FlushOutput() {
    if (FOutCount == 0) return;
    Integer count = FOutCount;
    // Cleared first, so a writer that raises never sees the same bytes twice.
    FOutCount = 0;
    (*FWriteProc)(FOutBuf.get(), count);
}

// ---------------------------------------------------------------- search trees

void TLZSSCoder::InitTree() {
    TWorkBlock& w = *FWork;
    for (unsigned i = N + 1; i <= N + 256; i++)
        RSon(w.Son, i) = NIL;
    for (unsigned i = 0; i < N; i++)
        w.Dad[i] = NIL;
}

// Inserts the string of F bytes at r into the tree of its first byte and leaves in
// FMatchPosition / FMatchLength the longest match met on the way (the first one met among
// equally long ones). A node holding the same F bytes is replaced by r, since r is the newer
// copy and stays in the window longer.
void TLZSSCoder::InsertNode(Integer r) {
    TWorkBlock& w = *FWork;
    const Byte* text = w.TextBuf;
    Word* son = w.Son;
    Word* dad = w.Dad;
    const Byte* key = text + r;
    // Bytes 1..16 of the key as two ordered numbers and byte 17 alone: the first differing
    // number gives both the direction and, by its leading equal bits, the match length.
    const uint64_t k1 = LoadBigEndian(key + 1);
    const uint64_t k2 = LoadBigEndian(key + 9);
    const unsigned k3 = key[17];
    unsigned p = N + 1 + key[0];
    unsigned right = 1; // the first step goes to the root, which hangs on the right
    Integer steps = 0;
    Integer matchLength = 0;
    Integer matchPosition = FMatchPosition;
    LSon(son, r) = RSon(son, r) = NIL;
    for (;;) {
        steps++;
        Word& link = son[2 * p + right];
        if (link == NIL) {
            link = Word(r);
            dad[r] = Word(p);
            break;
        }
        p = link;
        const Byte* node = text + p;
        const uint64_t n1 = LoadBigEndian(node + 1);
        const uint64_t n2 = LoadBigEndian(node + 9);
        const unsigned n3 = node[17];
        Integer i;
        if (k1 != n1) {
            i = 1 + (__builtin_clzll(k1 ^ n1) >> 3);
            right = k1 > n1;
        } else if (k2 != n2) {
            i = 9 + (__builtin_clzll(k2 ^ n2) >> 3);
            right = k2 > n2;
        } else if (k3 != n3) {
            i = 17;
            right = k3 > n3;
        } else {
            i = F;
        }
        if (i > matchLength) {
            matchPosition = Integer(p);
            matchLength = i;
            if (i >= F) {
                // r takes p's place.
                dad[r] = dad[p];
                LSon(son, r) = LSon(son, p);
                RSon(son, r) = RSon(son, p);
                dad[LSon(son, p)] = Word(r);
                dad[RSon(son, p)] = Word(r);
                unsigned q = dad[p];
                if (RSon(son, q) == p)
                    RSon(son, q) = Word(r);
                else
                    LSon(son, q) = Word(r);
                dad[p] = NIL;
                break;
            }
        }
    }
    FMatchPosition = matchPosition;
    FMatchLength = matchLength;
    if (steps >= SplayDepth) Splay(r);
}

// Bottom-up splay of x to the root of its tree. A tree hangs from the right link of its root
// slot (N + 1 .. N + 256), so a node whose parent lies above N is the root.
void TLZSSCoder::Splay(Integer x) {
    TWorkBlock& w = *FWork;
    Word* son = w.Son;
    Word* dad = w.Dad;
    const Word wx = Word(x);
    for (;;) {
        unsigned p = dad[x];
        if (p > N) return;
        unsigned g = dad[p];
        if (g > N) {
            // zig
            if (LSon(son, p) == x) {
                LSon(son, p) = RSon(son, x);
                dad[RSon(son, x)] = Word(p);
                RSon(son, x) = Word(p);
            } else {
                RSon(son, p) = LSon(son, x);
                dad[LSon(son, x)] = Word(p);
                LSon(son, x) = Word(p);
            }
            dad[p] = wx;
            dad[x] = Word(g);
            RSon(son, g) = wx;
            return;
        }
        unsigned gg = dad[g];
        if (LSon(son, g) == p) {
            if (LSon(son, p) == x) {
                // zig-zig: x, p, g down the left
                LSon(son, g) = RSon(son, p);
                dad[RSon(son, p)] = Word(g);
                LSon(son, p) = RSon(son, x);
                dad[RSon(son, x)] = Word(p);
                RSon(son, p) = Word(g);
                dad[g] = Word(p);
                RSon(son, x) = Word(p);
                dad[p] = wx;
            } else {
                // zig-zag: x is the right child of p, p the left child of g
                RSon(son, p) = LSon(son, x);
                dad[LSon(son, x)] = Word(p);
                LSon(son, g) = RSon(son, x);
                dad[RSon(son, x)] = Word(g);
                LSon(son, x) = Word(p);
                dad[p] = wx;
                RSon(son, x) = Word(g);
                dad[g] = wx;
            }
        } else {
            if (RSon(son, p) == x) {
                RSon(son, g) = LSon(son, p);
                dad[LSon(son, p)] = Word(g);
                RSon(son, p) = LSon(son, x);
                dad[LSon(son, x)] = Word(p);
                LSon(son, p) = Word(g);
                dad[g] = Word(p);
                LSon(son, x) = Word(p);
                dad[p] = wx;
            } else {
                LSon(son, p) = RSon(son, x);
                dad[RSon(son, x)] = Word(p);
                RSon(son, g) = LSon(son, x);
                dad[LSon(son, x)] = Word(g);
                RSon(son, x) = Word(p);
                dad[p] = wx;
                LSon(son, x) = Word(g);
                dad[g] = wx;
            }
        }
        dad[x] = Word(gg);
        if (gg > N)
            RSon(son, gg) = wx;
        else if (LSon(son, gg) == g)
            LSon(son, gg) = wx;
        else
            RSon(son, gg) = wx;
    }
}

// Removes position p from its tree, if it is in one; with two children, its in-order
// predecessor takes its place.
void TLZSSCoder::DeleteNode(Integer p) {
    TWorkBlock& w = *FWork;
    Word* son = w.Son;
    Word* dad = w.Dad;
    if (dad[p] == NIL) return;
    unsigned q;
    if (RSon(son, p) == NIL) {
        q = LSon(son, p);
    } else if (LSon(son, p) == NIL) {
        q = RSon(son, p);
    } else {
        q = LSon(son, p);
        if (RSon(son, q) != NIL) {
            do {
                q = RSon(son, q);
            } while (RSon(son, q) != NIL);
            RSon(son, dad[q]) = LSon(son, q);
            dad[LSon(son, q)] = dad[q];
            LSon(son, q) = LSon(son, p);
            dad[LSon(son, p)] = Word(q);
        }
        RSon(son, q) = RSon(son, p);
        dad[RSon(son, p)] = Word(q);
    }
    dad[q] = dad[p];
    unsigned d = dad[p];
    if (RSon(son, d) == p)
        RSon(son, d) = Word(q);
    else
        LSon(son, d) = Word(q);
    dad[p] = NIL;
}

// ---------------------------------------------------------------- coders

void TLZSSCoder::LZEncode() {
    TWorkBlock& w = *FWork;
    Byte* text = w.TextBuf;
    InitTree();
    // One group: the flag byte, then up to eight items of one or two bytes.
    Byte codeBuf[17];
    codeBuf[0] = 0;
    Integer codeBufPtr = 1;
    Byte mask = 1;
    Integer s = 0;
    Integer r = N - F;
    Integer len = 0;
    Integer c;
    for (; len < F && (c = GetByte()) >= 0; len++)
        text[r + len] = Byte(c);
    if (len == 0) return;
    for (Integer i = 1; i <= F; i++)
        InsertNode(r - i);
    InsertNode(r);
    do {
        if (FMatchLength > len) FMatchLength = len;
        if (FMatchLength <= THRESHOLD) {
            FMatchLength = 1;
            codeBuf[0] |= mask;
            codeBuf[codeBufPtr++] = text[r];
        } else {
            codeBuf[codeBufPtr++] = Byte(FMatchPosition);
            codeBuf[codeBufPtr++] = Byte(((FMatchPosition >> 4) & 0xF0) | (FMatchLength - (THRESHOLD + 1)));
        }
        mask = Byte(mask << 1);
        if (mask == 0) {
            for (Integer i = 0; i < codeBufPtr; i++)
                PutByte(codeBuf[i]);
            codeBuf[0] = 0;
            codeBufPtr = 1;
            mask = 1;
        }
        Integer lastMatchLength = FMatchLength;
        Integer i = 0;
        for (; i < lastMatchLength && (c = GetByte()) >= 0; i++) {
            DeleteNode(s);
            text[s] = Byte(c);
            if (s < F - 1) text[s + N] = Byte(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            InsertNode(r);
        }
        while (i++ < lastMatchLength) {
            DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) InsertNode(r);
        }
    } while (len > 0);
    // The last group goes out even when it holds only its flag byte.
    for (Integer i = 0; i < codeBufPtr; i++)
        PutByte(codeBuf[i]);
}

void TLZSSCoder::LZDecode() {
    Byte* text = FWork->TextBuf;
    Byte* out = FOutBuf.get();
    unsigned r = N - F;
    unsigned flags = 0;
    // Every byte the data can name lies inside the window (positions are taken modulo N), so
    // corrupted data gives wrong bytes but never reaches outside it. The only thing to guard is
    // the amount of output.
    Int64 room = FMaxOutput < 0 ? INT64_MAX : FMaxOutput;
    auto tooLarge = [this] {
        return ECompressError("Decompressed data is larger than the allowed " + std::to_string(FMaxOutput) +
                              " bytes");
    };
    Integer outCount = FOutCount;
    for (;;) {
        // Room for the longest item first, so the items below need no check of their own.
        if (outCount > BufferSize - F) {
            FOutCount = outCount;
            FlushOutput();
            outCount = 0;
        }
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            Integer c = GetByte();
            if (c < 0) break;
            flags = unsigned(c) | 0xFF00;
        }
        if (flags & 1) {
            Integer c = GetByte();
            if (c < 0) break;
            if (room < 1) throw tooLarge();
            room--;
            out[outCount++] = Byte(c);
            text[r] = Byte(c);
            r = (r + 1) & (N - 1);
        } else {
            Integer b0 = GetByte();
            if (b0 < 0) break;
            Integer b1 = GetByte();
            if (b1 < 0) break;
            unsigned pos = unsigned(b0) | (unsigned(b1) & 0xF0) << 4;
            Integer count = (b1 & 0x0F) + THRESHOLD + 1;
            if (room < count) throw tooLarge();
            room -= count;
            // A copy may read bytes it has just written: the window is updated byte by byte.
            for (Integer k = 0; k < count; k++) {
                Byte c = text[(pos + unsigned(k)) & (N - 1)];
                out[outCount++] = c;
                text[r] = c;
                r = (r + 1) & (N - 1);
            }
        }
    }
    FOutCount = outCount;
}

void TLZSSCoder::LZSquash(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc) {
    LZInit();
    std::memset(FWork.get(), 0, sizeof(TWorkBlock));
    ResetBuffers(ReadProc, WriteProc);
    LZEncode();
    FlushOutput();
}

void TLZSSCoder::LZUnSquash(const TLZReadProc& ReadProc, const TLZWriteProc& WriteProc) {
    LZInit();
    std::memset(FWork->TextBuf, 0, sizeof(FWork->TextBuf));
    ResetBuffers(ReadProc, WriteProc);
    LZDecode();
    FlushOutput();
}

// ---------------------------------------------------------------- memory to memory

namespace {

TLZReadProc MemoryReader(const void* Data, std::size_t Size) {
    return [p = static_cast<const Byte*>(Data), left = Size](void* Buffer, Integer Count) mutable {
        std::size_t n = std::min<std::size_t>(left, std::size_t(Count));
        if (n > 0) std::memcpy(Buffer, p, n);
        p += n;
        left -= n;
        return Integer(n);
    };
}

TLZWriteProc VectorWriter(std::vector<Byte>& Out) {
    return [&Out](const void* Buffer, Integer Count) {
        const Byte* b = static_cast<const Byte*>(Buffer);
        Out.insert(Out.end(), b, b + Count);
    };
}

} // namespace

std::vector<Byte> CompressBuffer(const void* Data, std::size_t Size) {
    std::vector<Byte> out;
    TLZSSCoder coder;
    coder.LZSquash(MemoryReader(Data, Size), VectorWriter(out));
    return out;
}

std::vector<Byte> UnCompressBuffer(const void* Data, std::size_t Size, Int64 MaxSize) {
    std::vector<Byte> out;
    // Saved data typically packs to a third or half of its size; room for that saves most of the
    // regrowing without committing much memory a hostile input could claim.
    std::size_t guess = Size * 3;
    if (MaxSize >= 0 && std::size_t(MaxSize) < guess) guess = std::size_t(MaxSize);
    out.reserve(guess);
    TLZSSCoder coder;
    coder.SetMaxOutput(MaxSize);
    coder.LZUnSquash(MemoryReader(Data, Size), VectorWriter(out));
    return out;
}

} // namespace kv
