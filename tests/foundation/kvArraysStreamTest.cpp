// The array records of the tagged stream: exact bytes, sizes that match what is written,
// round trips, and damaged records that must raise without harm.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "foundation/kvArrays.h"

using namespace kv;

namespace {

using Bytes = std::vector<Byte>;

// Serialises obj into a fresh memory stream and copies out exactly Size bytes, so tests can
// compare whole records byte for byte.
Bytes Written(const TStreamedObject& obj) {
    TMemoryStream stream;
    obj.WriteStream(stream);
    auto* p = static_cast<const Byte*>(stream.Memory());
    return Bytes(p, p + stream.Size());
}

// Writes the bytes, then rewinds to 0. Without the rewind a reader would start at the end and find
// nothing to read.
std::unique_ptr<TMemoryStream> Over(const Bytes& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// A minimal streamed item for the object-array tests. StreamSize must stay equal to what
// WriteStream emits: the 6 covers its three tags, and IntegerSize covers the value.
class TLeaf : public TStreamedObject {
public:
    explicit TLeaf(Integer v = 0) : Value(v) {}
    Integer Value;
    void WriteStream(TStream& s) const override {
        WriteTag(s, 0x0700);
        WriteTag(s, 0x0701);
        WriteInteger(s, Value);
        WriteTag(s, 0x07FF);
    }
    Integer StreamSize() const override { return 6 + IntegerSize(Value); }
    // Reads tag after tag until the end tag. Tag 0x0701 sets Value and any other tag goes to
    // SkipValue, so unknown fields inside a leaf are tolerated. CheckTag raises if the record does
    // not open with 0x0700.
    void ReadStream(TStream& s) override {
        CheckTag(s, 0x0700);
        for (Word tag; (tag = ReadTag(s)) != 0x07FF;)
            if (tag == 0x0701)
                Value = ReadInteger(s);
            else
                SkipValue(s);
    }
};

// An object array that knows its item class: ReadItems calls the factory to make each stored item
// before it is read.
class TLeaves : public TStreamedObjectArray {
public:
    void ReadStream(TStream& s) override {
        ReadItems(s, [] { return std::make_unique<TLeaf>(); });
    }
    // The static_cast relies on every item being a TLeaf, which holds for every array this file
    // builds.
    Integer ValueAt(Integer i) const { return static_cast<TLeaf*>(GetItem(i))->Value; }
};

} // namespace

// An empty array writes no bytes at all. With items, the Sorted flag and the dupAccept policy are
// part of the record, so the fresh reader b comes back with both.
TEST(ArrayRecord, IntegerArrayBytesAreExact) {
    TIntegerArray a;
    EXPECT_TRUE(Written(a).empty());
    EXPECT_EQ(a.StreamSize(), 0);
    a.Add(1);
    a.Add(300);
    a.SetDuplicates(TDuplicates::dupAccept);
    a.SetSorted(true);
    const Bytes expected = {0x00, 0x01, 0x0A, 0x01, 0x03, 0x01, 0x0F, 0x01, 0x09, 0x14, 0x01,
                            0x04, 0x02, 0x19, 0x01, 0x04, 0x01, 0x05, 0x2C, 0x01, 0xFF, 0x01};
    EXPECT_EQ(Written(a), expected);
    EXPECT_EQ(a.StreamSize(), 22);

    TIntegerArray b;
    b.ReadStream(*Over(expected));
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 300);
    EXPECT_TRUE(b.Sorted());
    EXPECT_EQ(b.Duplicates(), TDuplicates::dupAccept);
}

// For this item type the record carries the item size and then the items as one raw block. The 16
// is two 8-byte Int64 items, and 2 more bytes follow the block.
TEST(ArrayRecord, BaseFormCarriesItemSizeAndTheRawBlock) {
    TInt64Array a;
    a.Add(-2);
    a.Add(INT64_MAX);
    a.SetDuplicates(TDuplicates::dupIgnore);
    const Bytes bytes = Written(a);
    const Bytes head = {0x00, 0x01, 0x05, 0x01, 0x04, 0x08, 0x14, 0x01, 0x04,
                        0x02, 0x19, 0x01, 0x12, 16,   0,    0,    0};
    ASSERT_EQ(bytes.size(), head.size() + 16 + 2);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
    EXPECT_EQ(a.StreamSize(), static_cast<Integer>(bytes.size()));
    // dupIgnore is 0 and not written, so the reader keeps its own policy.
    TInt64Array b;
    b.SetDuplicates(TDuplicates::dupError);
    b.ReadStream(*Over(bytes));
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b[1], INT64_MAX);
    EXPECT_EQ(b.Duplicates(), TDuplicates::dupError);
}

// Every class: StreamSize equals the bytes written, and reading gives the same bytes back.
TEST(ArrayRecord, SizesMatchWhatIsWrittenForEveryClass) {
    // The fixed seed makes failures reproducible. Two values in three are reduced modulo 200, so
    // short encodings are exercised alongside full 32-bit ones.
    std::mt19937 rng(7);
    std::uniform_int_distribution<Integer> any(INT32_MIN, INT32_MAX);
    for (int n : {0, 1, 2, 37, 300}) {
        SCOPED_TRACE(n);
        std::vector<
            std::pair<std::unique_ptr<TStreamedObject>, std::function<std::unique_ptr<TStreamedObject>()>>>
            arrays;
        auto ints = std::make_unique<TIntegerArray>();
        auto longs = std::make_unique<TLongwordArray>();
        auto i64 = std::make_unique<TInt64Array>();
        auto singles = std::make_unique<TSingleArray>();
        auto doubles = std::make_unique<TDoubleArray>();
        auto money = std::make_unique<TCurrencyArray>();
        auto strings = std::make_unique<TStringArray>();
        auto records = std::make_unique<TRecordArray>(12);
        auto leaves = std::make_unique<TLeaves>();
        for (int i = 0; i < n; ++i) {
            const Integer v = i % 3 == 0 ? any(rng) : any(rng) % 200;
            ints->Add(v);
            longs->Add(static_cast<LongWord>(v));
            i64->Add(Int64(v) * 65537);
            singles->Add(static_cast<Single>(v) / 7);
            doubles->Add(v / 3.0);
            money->Add(Currency::FromRaw(v));
            // Lengths of 300 on every fifth item and 0 to 6 otherwise mix long strings with short
            // and empty ones.
            strings->Add(
                String(static_cast<size_t>(i % 5 == 0 ? 300 : i % 7), static_cast<char>('a' + i % 26)));
            // Each 12-byte record is filled with its own index, so the records differ and a
            // misplaced block would change the bytes.
            records->IncCount();
            std::memset(records->GetItemPtr(i), i, 12);
            leaves->Add(new TLeaf(v));
        }
        // The flag is set only for odd sizes, so both of its states are written and read back.
        ints->SetSorted(n % 2 == 1);
        strings->SetDuplicates(TDuplicates::dupIgnore);
        arrays.emplace_back(std::move(ints), [] { return std::make_unique<TIntegerArray>(); });
        arrays.emplace_back(std::move(longs), [] { return std::make_unique<TLongwordArray>(); });
        arrays.emplace_back(std::move(i64), [] { return std::make_unique<TInt64Array>(); });
        arrays.emplace_back(std::move(singles), [] { return std::make_unique<TSingleArray>(); });
        arrays.emplace_back(std::move(doubles), [] { return std::make_unique<TDoubleArray>(); });
        arrays.emplace_back(std::move(money), [] { return std::make_unique<TCurrencyArray>(); });
        arrays.emplace_back(std::move(strings), [] {
            auto copy = std::make_unique<TStringArray>();
            copy->SetDuplicates(TDuplicates::dupIgnore); // not in the record: the reader keeps its own
            return copy;
        });
        arrays.emplace_back(std::move(records), [] { return std::make_unique<TRecordArray>(12); });
        arrays.emplace_back(std::move(leaves), [] { return std::make_unique<TLeaves>(); });
        // For each class, four checks: the predicted size matches the bytes, an empty array writes
        // nothing, reading consumes the whole record, and writing the copy reproduces the record
        // exactly.
        for (auto& [array, make] : arrays) {
            SCOPED_TRACE(array->ClassName());
            const Bytes bytes = Written(*array);
            EXPECT_EQ(array->StreamSize(), static_cast<Integer>(bytes.size()));
            EXPECT_EQ(bytes.empty(), n == 0);
            auto copy = make();
            auto stream = Over(bytes);
            // With n == 0 there are no bytes, so ReadStream is not called. The position check then
            // compares 0 with 0, and the copy writes nothing.
            if (n > 0) copy->ReadStream(*stream);
            EXPECT_EQ(stream->Position(), stream->Size());
            EXPECT_EQ(Written(*copy), bytes);
        }
    }
}

TEST(ArrayRecord, PointerArraysAreNeverStreamed) {
    TPointerArray p;
    int x;
    p.Add(&x);
    // Neither pointer arrays nor object arrays write anything, and both report a size of 0.
    EXPECT_EQ(p.StreamSize(), 0);
    EXPECT_TRUE(Written(p).empty());
    TObjectArray o;
    o.Add(new TObject);
    EXPECT_EQ(o.StreamSize(), 0);
    // A pointer record found in a file is passed over, never loaded.
    TInt64Array source;
    source.Add(0x1234);
    const Bytes bytes = Written(source);
    auto stream = Over(bytes);
    // o reads over a whole Int64 record: the position lands at the record's end, and o keeps its
    // one object.
    o.ReadStream(*stream);
    EXPECT_EQ(stream->Position(), static_cast<Int64>(bytes.size()));
    EXPECT_EQ(o.Count(), 1);
}

TEST(ArrayRecord, UnknownTagsInsideTheRecordAreSkipped) {
    TIntegerArray a;
    a.Add(9);
    Bytes bytes = Written(a);
    const Bytes extra = {0x30, 0x01, 0x10, 2, 0, 0, 0, 'h', 'i', 0x31, 0x01, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8};
    // The extra tagged values go right after the first two bytes, ahead of the array's own fields.
    // The reader must skip them and still find the single item.
    bytes.insert(bytes.begin() + 2, extra.begin(), extra.end());
    TIntegerArray b;
    b.ReadStream(*Over(bytes));
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b[0], 9);
}

TEST(ArrayRecord, InconsistentRecordsRaiseAndChangeNothing) {
    TDoubleArray a;
    a.Add(1.5);
    a.Add(2.5);
    // good is the undamaged record; each case damages its own copy.
    const Bytes good = Written(a);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        // tag 0105 at offset 2, its value 04 08 at offsets 4..5
        {"item size 0", [](Bytes& b) { b[5] = 0; }},
        {"negative item size", [](Bytes& b) { b[5] = 0xF8; }},
        {"another item size", [](Bytes& b) { b[5] = 4; }},
        {"a payload shorter than the block", [](Bytes& b) { b[b.size() - 2 - 16 - 4] = 15; }},
        {"a count that disagrees with the payload",
         [](Bytes& b) {
             // count value after tag 0114
             for (size_t i = 0; i + 1 < b.size(); ++i)
                 if (b[i] == 0x14 && b[i + 1] == 0x01) {
                     // Only the first match of the pattern is changed, because the loop stops
                     // there.
                     b[i + 3] = 3;
                     break;
                 }
         }},
        {"a duplicates byte out of range",
         [](Bytes& b) {
             for (size_t i = 0; i + 1 < b.size(); ++i)
                 if (b[i] == 0x0A && b[i + 1] == 0x01) {
                     b[i + 3] = 7;
                     break;
                 }
         }},
        {"a wrong begin tag", [](Bytes& b) { b[1] = 0x02; }},
        {"a truncated record", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }},
    };
    // b holds 42 before each read and must still hold exactly that after the failure. A reader
    // therefore has to check the whole record before it replaces any items.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.damage(bad);
        TDoubleArray b;
        b.Add(42);
        EXPECT_THROW(b.ReadStream(*Over(bad)), plat::EStreamError);
        ASSERT_EQ(b.Count(), 1);
        EXPECT_EQ(b[0], 42);
    }
}

TEST(ArrayRecord, CountsThatTheStreamCannotHoldAreRefusedBeforeAllocation) {
    // An integer array claiming 500 million items in a 20-byte stream.
    const Bytes bytes = {0x00, 0x01, 0x14, 0x01, 0x06, 0x00, 0x65, 0xCD,
                         0x1D, 0x19, 0x01, 0x04, 0x01, 0xFF, 0x01};
    // Each of the three reader kinds compares the claimed count with what the stream can still
    // supply, and raises. The zero total shows that none of them grew.
    TIntegerArray a;
    EXPECT_THROW(a.ReadStream(*Over(bytes)), kv::EStreamError);
    TStringArray s;
    EXPECT_THROW(s.ReadStream(*Over(bytes)), kv::EStreamError);
    TLeaves l;
    EXPECT_THROW(l.ReadStream(*Over(bytes)), kv::EStreamError);
    EXPECT_EQ(a.Count() + s.Count() + l.Count(), 0);
}

TEST(ArrayRecord, ObjectArrayRecordsReadTheirItemsInOrder) {
    TLeaves a;
    for (Integer v : {3, -700, 70000})
        a.Add(new TLeaf(v));
    // The start of an object-array record is fixed here. Reading into b, which already holds a
    // leaf, replaces that leaf and leaves the three values in written order.
    const Bytes bytes = Written(a);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8),
              (Bytes{0x00, 0x01, 0x14, 0x01, 0x04, 0x03, 0x19, 0x01}));
    TLeaves b;
    b.Add(new TLeaf(1));
    b.ReadStream(*Over(bytes));
    ASSERT_EQ(b.Count(), 3);
    EXPECT_EQ(b.ValueAt(0), 3);
    EXPECT_EQ(b.ValueAt(1), -700);
    EXPECT_EQ(b.ValueAt(2), 70000);
    // An array that does not know its item class refuses to read.
    TStreamedObjectArray plain;
    // With no factory the base class cannot create items, so it raises.
    EXPECT_THROW(plain.ReadStream(*Over(bytes)), kv::EStreamError);
}

// Random damage to valid records of every kind: the readers may raise, but must never crash,
// read outside their memory or leak (the sanitizers watch this test).
TEST(ArrayRecord, MutatedRecordsNeverCrash) {
    TIntegerArray ints;
    TStringArray strings;
    TDoubleArray doubles;
    TLeaves leaves;
    for (int i = 0; i < 40; ++i) {
        ints.Add(i * i * i - 500);
        strings.Add(String(static_cast<size_t>(i * 7 % 300), 'x'));
        doubles.Add(i / 7.0);
        leaves.Add(new TLeaf(i * 1000));
    }
    strings.SetDuplicates(TDuplicates::dupAccept);
    // One valid sample per reader kind, each with a factory that makes a fresh empty target.
    const std::vector<std::pair<Bytes, std::function<std::unique_ptr<TStreamedObject>()>>> samples = {
        {Written(ints), [] { return std::make_unique<TIntegerArray>(); }},
        {Written(strings), [] { return std::make_unique<TStringArray>(); }},
        {Written(doubles), [] { return std::make_unique<TDoubleArray>(); }},
        {Written(leaves), [] { return std::make_unique<TLeaves>(); }},
    };
    std::mt19937 rng(12345);
    int raised = 0, read = 0;
    // Rounds cycle through the samples, and each round makes one to four random edits.
    for (int round = 0; round < 4000; ++round) {
        const auto& [good, make] = samples[round % samples.size()];
        Bytes bad = good;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % bad.size();
            // The edits: overwrite a byte, flip one bit, truncate at the position, or insert a
            // random byte there.
            switch (rng() % 4) {
            case 0:
                bad[at] = static_cast<Byte>(rng());
                break;
            case 1:
                bad[at] ^= static_cast<Byte>(1u << (rng() % 8));
                break;
            case 2:
                bad.resize(at);
                break;
            default:
                bad.insert(bad.begin() + static_cast<long>(at), static_cast<Byte>(rng()));
                break;
            }
            // A truncation at 0 would empty the buffer, and the next rng() % bad.size() would
            // divide by zero. A single zero byte is put back to prevent this.
            if (bad.empty()) bad.push_back(0);
        }
        auto obj = make();
        try {
            obj->ReadStream(*Over(bad));
            // A read that succeeds must leave an object whose size prediction still matches its
            // own output.
            ++read;
            // Whatever was read can be written again consistently.
            EXPECT_EQ(static_cast<Integer>(Written(*obj).size()), obj->StreamSize());
        } catch (const plat::EStreamError&) {
            // Only stream errors count as an expected refusal. Any other exception escapes and
            // fails the test.
            ++raised;
        }
    }
    // Both outcomes must occur, so the edits reach both the accepting and the refusing paths.
    EXPECT_GT(raised, 0);
    EXPECT_GT(read, 0);
}

TEST(ArrayRecord, LargeIntegerArraysCrossTheReadBuffer) {
    // Over 64 KiB of values of every width, read from memory, from inside an object's window and
    // from a file; a bad type byte far inside is reported right after it.
    TIntegerArray a;
    // A third of the values keep all 32 bits, a third have magnitudes below 30000 and a third
    // below 100. Every encoding width therefore appears throughout the record.
    std::mt19937 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const Integer r = static_cast<Integer>(rng());
        a.Add(i % 3 == 0 ? r : i % 3 == 1 ? r % 30000 : r % 100);
    }
    const Bytes bytes = Written(a);
    ASSERT_EQ(static_cast<Integer>(bytes.size()), a.StreamSize());
    // Besides the counts, compares the raw blocks, at 4 bytes per Integer.
    const auto same = [&](const TIntegerArray& b) {
        ASSERT_EQ(b.Count(), a.Count());
        EXPECT_EQ(std::memcmp(b.Data(), a.Data(), static_cast<size_t>(a.Count()) * 4), 0);
    };
    TIntegerArray fromMemory;
    fromMemory.ReadStream(*Over(bytes));
    same(fromMemory);

    TMemoryStream nested;
    // The record is wrapped as a tagged object and followed by the integer 5. Reading 5 afterwards
    // proves the windowed read stopped exactly at the object's end.
    WriteStreamedObject(nested, &a, 0x0077);
    WriteInteger(nested, 5);
    nested.SetPosition(2);
    TIntegerArray fromWindow;
    ReadStreamedObject(nested, fromWindow);
    same(fromWindow);
    EXPECT_EQ(ReadInteger(nested), 5);

    const String path = GetTempDir() + "kv_int_array_test.bin";
    {
        // Separate scopes close the file after writing and before it is reopened for reading.
        TFileStream file(path, fmCreate);
        a.WriteStream(file);
    }
    {
        TFileStream file(path, fmOpenRead);
        TIntegerArray fromFile;
        fromFile.ReadStream(file);
        same(fromFile);
        EXPECT_EQ(file.Position(), file.Size());
    }
    DeleteFile(path);

    // The 70000th value's type byte, well past the first buffer.
    Bytes bad = bytes;
    size_t at = 2 + 4 + 2 + 5 + 2; // begin, duplicates, count, items tag
    // Adding the encoded size of each of the first 70000 values moves at onto the type byte of
    // item 70000.
    for (int i = 0; i < 70000; ++i)
        at += static_cast<size_t>(IntegerSize(a[i]));
    // The assertion confirms that at landed on a type byte before that byte is replaced with 0x03,
    // which the reader refuses.
    ASSERT_EQ(bad[at], IntegerSize(a[70000]) + 2);
    bad[at] = 0x03;
    auto stream = Over(bad);
    TIntegerArray b;
    EXPECT_THROW(b.ReadStream(*stream), kv::EStreamError);
    // The position just past the bad byte shows the error is raised as soon as the byte is read,
    // deep inside the record. b stays empty.
    EXPECT_EQ(stream->Position(), static_cast<Int64>(at) + 1);
    EXPECT_EQ(b.Count(), 0);
}
