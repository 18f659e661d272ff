#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <thread>

#include "engine/kvCompress.h"

using namespace kv;
using plat::Byte;
using Bytes = std::vector<Byte>;

namespace {

// ---------------------------------------------------------------- an independent decoder
// Written from the format alone: groups of a flag byte and up to eight items, bit 0 first; a set
// bit is a literal byte, a clear bit a reference b0 b1 to window position b0 | (b1 & 0xF0) << 4
// of length (b1 & 0x0F) + 3; the window holds 4096 zero bytes and writing starts at 4078.
Bytes ReferenceDecode(const Bytes& in) {
    std::array<Byte, 4096> window{};
    std::size_t r = 4078, pos = 0;
    Bytes out;
    auto put = [&](Byte b) {
        out.push_back(b);
        window[r] = b;
        r = (r + 1) % 4096;
    };
    while (pos < in.size()) {
        Byte flags = in[pos++];
        for (int bit = 0; bit < 8; bit++) {
            if (flags >> bit & 1) {
                if (pos >= in.size()) return out;
                put(in[pos++]);
            } else {
                if (pos + 2 > in.size()) return out;
                std::size_t from = in[pos] | (in[pos + 1] & 0xF0) << 4;
                std::size_t length = (in[pos + 1] & 0x0F) + 3;
                pos += 2;
                for (std::size_t k = 0; k < length; k++)
                    put(window[(from + k) % 4096]);
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- a plain encoder
// The coder spelled out with no shortcuts (byte-by-byte key comparison, no buffering), so the
// library's faster one can be checked against it byte for byte. It also counts how often the
// splay rule fired, so the tests can show their inputs reach it.
struct PlainEncoder {
    static constexpr int N = 4096, F = 18, NIL = N;
    Byte text[N + F - 1] = {};
    int lson[N + 1] = {}, rson[N + 257] = {}, dad[N + 1] = {};
    int matchPos = 0, matchLen = 0;
    int splays = 0;

    bool isRoot(int x) const { return dad[x] > N; }
    // Puts x where its parent was, the parent becoming x's child.
    void rotateUp(int x) {
        int p = dad[x], g = dad[p];
        if (lson[p] == x) {
            lson[p] = rson[x];
            dad[rson[x]] = p;
            rson[x] = p;
        } else {
            rson[p] = lson[x];
            dad[lson[x]] = p;
            lson[x] = p;
        }
        dad[p] = x;
        dad[x] = g;
        if (g > N || rson[g] == p)
            rson[g] = x;
        else
            lson[g] = x;
    }
    void splay(int x) {
        splays++;
        while (!isRoot(x)) {
            int p = dad[x];
            if (isRoot(p)) {
                rotateUp(x);
            } else {
                int g = dad[p];
                bool zigzig = (lson[g] == p) == (lson[p] == x);
                if (zigzig) {
                    rotateUp(p);
                    rotateUp(x);
                } else {
                    rotateUp(x);
                    rotateUp(x);
                }
            }
        }
    }
    void insert(int r) {
        int cmp = 1, p = N + 1 + text[r], steps = 0;
        rson[r] = lson[r] = NIL;
        matchLen = 0;
        for (;;) {
            steps++;
            int& child = cmp >= 0 ? rson[p] : lson[p];
            if (child == NIL) {
                child = r;
                dad[r] = p;
                break;
            }
            p = child;
            int i = 1;
            cmp = 0;
            for (; i < F; i++)
                if ((cmp = text[r + i] - text[p + i]) != 0) break;
            if (i > matchLen) {
                matchPos = p;
                matchLen = i;
                if (i >= F) {
                    dad[r] = dad[p];
                    lson[r] = lson[p];
                    rson[r] = rson[p];
                    dad[lson[p]] = r;
                    dad[rson[p]] = r;
                    if (rson[dad[p]] == p)
                        rson[dad[p]] = r;
                    else
                        lson[dad[p]] = r;
                    dad[p] = NIL;
                    break;
                }
            }
        }
        if (steps >= 30) splay(r);
    }
    void remove(int p) {
        if (dad[p] == NIL) return;
        int q;
        if (rson[p] == NIL)
            q = lson[p];
        else if (lson[p] == NIL)
            q = rson[p];
        else {
            q = lson[p];
            if (rson[q] != NIL) {
                while (rson[q] != NIL)
                    q = rson[q];
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = NIL;
    }
    Bytes encode(const Bytes& in) {
        Bytes out;
        std::size_t next = 0;
        auto get = [&]() { return next < in.size() ? int(in[next++]) : -1; };
        for (int i = N + 1; i <= N + 256; i++)
            rson[i] = NIL;
        for (int i = 0; i < N; i++)
            dad[i] = NIL;
        Bytes group{0};
        Byte mask = 1;
        int s = 0, r = N - F, len = 0, c;
        for (; len < F && (c = get()) >= 0; len++)
            text[r + len] = Byte(c);
        if (len == 0) return out;
        for (int i = 1; i <= F; i++)
            insert(r - i);
        insert(r);
        while (len > 0) {
            if (matchLen > len) matchLen = len;
            if (matchLen <= 2) {
                matchLen = 1;
                group[0] |= mask;
                group.push_back(text[r]);
            } else {
                group.push_back(Byte(matchPos));
                group.push_back(Byte((matchPos >> 4 & 0xF0) | (matchLen - 3)));
            }
            mask <<= 1;
            if (mask == 0) {
                out.insert(out.end(), group.begin(), group.end());
                group = {0};
                mask = 1;
            }
            int last = matchLen, i = 0;
            for (; i < last && (c = get()) >= 0; i++) {
                remove(s);
                text[s] = Byte(c);
                if (s < F - 1) text[s + N] = Byte(c);
                s = (s + 1) % N;
                r = (r + 1) % N;
                insert(r);
            }
            for (; i < last; i++) {
                remove(s);
                s = (s + 1) % N;
                r = (r + 1) % N;
                if (--len) insert(r);
            }
        }
        out.insert(out.end(), group.begin(), group.end());
        return out;
    }
};

Bytes Compress(const Bytes& in) {
    return CompressBuffer(in.data(), in.size());
}
Bytes Decompress(const Bytes& in, plat::Int64 max = LZNoLimit) {
    return UnCompressBuffer(in.data(), in.size(), max);
}

Bytes RandomBytes(std::size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = Byte(rng() % alphabet);
    return b;
}

// Runs of one byte whose lengths keep changing, separated by another byte: every string that
// starts inside a run shares a long prefix with many others, which drives searches deep into
// one tree.
Bytes VaryingRuns(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        b.insert(b.end(), 1 + rng() % 40, Byte('a'));
        b.push_back(Byte('b' + rng() % 2));
    }
    b.resize(n);
    return b;
}

// Packed fact records: four 32-bit member indexes and two doubles, as the cube stores them.
Bytes FactRecords(std::size_t records, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b;
    for (std::size_t k = 0; k < records; k++) {
        int32_t idx[4] = {int32_t(rng() % 12), int32_t(rng() % 300), int32_t(rng() % 5), int32_t(k / 1000)};
        double val[2] = {double(rng() % 10000) / 100.0, double(1 + rng() % 20)};
        const Byte* p = reinterpret_cast<const Byte*>(idx);
        b.insert(b.end(), p, p + sizeof idx);
        p = reinterpret_cast<const Byte*>(val);
        b.insert(b.end(), p, p + sizeof val);
    }
    return b;
}

} // namespace

TEST(Compress, GoldenVectors) {
    EXPECT_TRUE(Compress({}).empty());
    EXPECT_TRUE(Decompress({}).empty());

    // Eight bytes with no match: one full group, then the final group with only its flag byte.
    Bytes eight{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(Compress(eight), (Bytes{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00}));
    Bytes nine = eight;
    nine.push_back('i');
    EXPECT_EQ(Compress(nine), (Bytes{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}));

    // 100 zero bytes match the zero window at once: five references of 18 bytes and one of 10.
    // The first points at 4060 (0xFDC), the oldest of the primed strings left in the tree.
    Bytes zeros(100, 0);
    Bytes packed = Compress(zeros);
    ASSERT_GE(packed.size(), 3u);
    EXPECT_EQ(packed[0] & 1, 0);
    EXPECT_EQ(packed[1], 0xDC);
    EXPECT_EQ(packed[2], 0xFF);
    EXPECT_EQ(packed.size(), 1u + 6 * 2);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[12] & 0x0F, 10 - 3);
    EXPECT_EQ(ReferenceDecode(packed), zeros);
}

TEST(Compress, RoundTripsAndMatchesThePlainEncoder) {
    struct Case {
        const char* name;
        Bytes data;
        int splays; // how often at least the input must reach the splay rule
    };
    Bytes wrapping; // matches that reach back across the end of the window
    for (int k = 0; k < 40; k++) {
        Bytes chunk = RandomBytes(1000, 7 + k % 3, 16);
        wrapping.insert(wrapping.end(), chunk.begin(), chunk.end());
    }
    Bytes longRun(70000, 'x');
    longRun[35000] = 'y';
    // Counters keep inserting strings in order, which builds long one-sided paths.
    Bytes counters;
    for (uint32_t k = 0; k < 20000; k++) {
        for (int j = 0; j < 4; j++)
            counters.push_back(Byte(k >> 8 * j));
        for (int j = 3; j >= 0; j--)
            counters.push_back(Byte(k >> 8 * j));
    }
    counters.insert(counters.begin() + 60000, 30000, Byte(0));
    std::vector<Case> cases = {
        {"one byte", {42}, 0},
        {"two zeros", {0, 0}, 0},
        {"random", RandomBytes(20000, 1), 0},
        {"small alphabet", RandomBytes(9000, 2, 3), 0},
        {"repetitive", Bytes(5000, 0xAB), 0},
        {"window wrap", wrapping, 0},
        {"long equal run", longRun, 0},
        {"varying runs", VaryingRuns(200000, 3), 1},
        {"counters and a run", counters, 1000},
        {"fact records", FactRecords(30000, 4), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = Compress(c.data);
        PlainEncoder plain;
        EXPECT_EQ(packed, plain.encode(c.data));
        EXPECT_GE(plain.splays, c.splays);
        EXPECT_EQ(ReferenceDecode(packed), c.data);
        EXPECT_EQ(Decompress(packed), c.data);
    }
}

TEST(Compress, DecompressedSizeCanBeCapped) {
    Bytes data = VaryingRuns(100000, 5);
    Bytes packed = Compress(data);
    EXPECT_EQ(Decompress(packed, plat::Int64(data.size())), data);
    EXPECT_THROW(Decompress(packed, plat::Int64(data.size()) - 1), ECompressError);
    EXPECT_THROW(Decompress(packed, 0), ECompressError);
}

TEST(Compress, TruncatedAndMutatedInputNeverCrash) {
    Bytes data = FactRecords(3000, 9);
    Bytes packed = Compress(data);
    // A cut stream decodes to a prefix of the data: decoding stops at the end of input.
    for (std::size_t cut = 0; cut < packed.size(); cut += 1 + cut / 3) {
        Bytes part(packed.begin(), packed.begin() + cut);
        Bytes out = Decompress(part);
        ASSERT_LE(out.size(), data.size());
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "cut at " << cut;
    }
    // Damaged bytes give other bytes, never a fault, and the same bytes as the plain decoder.
    std::mt19937 rng(11);
    for (int round = 0; round < 300; round++) {
        Bytes bad = packed;
        int hits = 1 + int(rng() % 8);
        for (int h = 0; h < hits; h++)
            bad[rng() % bad.size()] = Byte(rng());
        if (round % 3 == 0) bad.resize(rng() % bad.size());
        Bytes out = Decompress(bad);
        ASSERT_EQ(out, ReferenceDecode(bad));
    }
    Bytes noise = RandomBytes(50000, 12);
    EXPECT_EQ(Decompress(noise), ReferenceDecode(noise));
}

TEST(Compress, CallbackErrorsPropagate) {
    Bytes data = RandomBytes(200000, 13);
    TLZSSCoder coder;
    std::size_t fed = 0;
    TLZReadProc failingReader = [&](void* buffer, plat::Integer count) -> plat::Integer {
        if (fed > 100000) throw plat::EReadError("Stream read error");
        std::size_t n = std::min<std::size_t>(count, data.size() - fed);
        std::memcpy(buffer, data.data() + fed, n);
        fed += n;
        return plat::Integer(n);
    };
    TLZWriteProc sink = [](const void*, plat::Integer) {};
    EXPECT_THROW(coder.LZSquash(failingReader, sink), plat::EReadError);

    TLZReadProc liar = [](void*, plat::Integer count) { return count + 1; };
    EXPECT_THROW(coder.LZUnSquash(liar, sink), plat::EReadError);

    fed = 0;
    TLZReadProc reader = [&](void* buffer, plat::Integer count) -> plat::Integer {
        std::size_t n = std::min<std::size_t>(count, data.size() - fed);
        std::memcpy(buffer, data.data() + fed, n);
        fed += n;
        return plat::Integer(n);
    };
    TLZWriteProc failingWriter = [](const void*, plat::Integer) {
        throw plat::EWriteError("Stream write error");
    };
    EXPECT_THROW(coder.LZSquash(reader, failingWriter), plat::EWriteError);

    // The same coder is usable again after a failure.
    fed = 0;
    Bytes out;
    coder.LZSquash(reader, [&](const void* b, plat::Integer n) {
        out.insert(out.end(), static_cast<const Byte*>(b), static_cast<const Byte*>(b) + n);
    });
    EXPECT_EQ(out, Compress(data));
}

TEST(Compress, RunsInSeveralThreadsAtOnce) {
    Bytes data = VaryingRuns(150000, 21);
    Bytes expected = Compress(data);
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&data, &r] { r = Decompress(Compress(data)); });
    for (auto& t : threads)
        t.join();
    for (auto& r : results)
        EXPECT_EQ(r, data);
    EXPECT_EQ(Decompress(expected), data);
}
