/*
 * Tests the tagged binary stream format, in which every value is a type byte followed by a
 * little-endian payload. Each Write function has a matching Read function, and the Size functions
 * must predict exactly how many bytes are written. Readers raise EStreamError on a type byte they
 * do not accept, and on a length that runs past the end of the stream. A streamed object is
 * written as a 2-byte tag, a 0x13 type byte, a 4-byte length and its body, and the reader keeps
 * the object's ReadStream inside that length. Helpers build memory streams from byte vectors and
 * capture what a writer produced.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvStream.h"

using namespace kv;

namespace {

using Bytes = std::vector<Byte>;

// Memory and Size are not const, hence the casts; the copy covers the whole content whatever the
// stream position.
Bytes BytesOf(const TMemoryStream& stream) {
    auto* p = static_cast<const Byte*>(const_cast<TMemoryStream&>(stream).Memory());
    return Bytes(p, p + const_cast<TMemoryStream&>(stream).Size());
}

// Runs the writer against a fresh memory stream and returns every byte it wrote.
Bytes Written(const std::function<void(TStream&)>& write) {
    TMemoryStream stream;
    write(stream);
    return BytesOf(stream);
}

// A stream over the given bytes, positioned at 0.
std::unique_ptr<TMemoryStream> Over(const Bytes& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    // Writing leaves the position at the end, so it is rewound for the reader.
    stream->SetPosition(0);
    return stream;
}

// Returns the message of an E thrown by f; any other std::exception, or no exception at all,
// records a test failure and yields an empty String.
template <typename E, typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
        return String();
    }
    ADD_FAILURE() << "no exception";
    return String();
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

// Type 0x04 carries a signed byte, 0x05 two bytes and 0x06 four bytes; for example 128 does not
// fit a signed byte, so it becomes 0x05 0x80 0x00.
TEST(TaggedStream, IntegersTakeTheSmallestEncoding) {
    struct Case {
        Int64 value;
        Bytes bytes;
    } cases[] = {
        {0, {0x04, 0x00}},
        {127, {0x04, 0x7F}},
        {-128, {0x04, 0x80}},
        {128, {0x05, 0x80, 0x00}},
        {-129, {0x05, 0x7F, 0xFF}},
        {32767, {0x05, 0xFF, 0x7F}},
        {-32768, {0x05, 0x00, 0x80}},
        {32768, {0x06, 0x00, 0x80, 0x00, 0x00}},
        {-32769, {0x06, 0xFF, 0x7F, 0xFF, 0xFF}},
        {INT32_MAX, {0x06, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT32_MIN, {0x06, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // WriteInteger and WriteInt64 must produce identical bytes for values in the 32-bit range,
        // and both readers accept each width.
        const Bytes bytes = Written([&](TStream& s) { WriteInteger(s, static_cast<Integer>(c.value)); });
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(IntegerSize(static_cast<Integer>(c.value)), static_cast<Integer>(bytes.size()));
        EXPECT_EQ(Written([&](TStream& s) { WriteInt64(s, c.value); }), c.bytes);
        EXPECT_EQ(ReadInteger(*Over(bytes)), c.value);
        EXPECT_EQ(ReadInt64(*Over(bytes)), c.value);
    }
}

TEST(TaggedStream, Int64OutsideThe32BitRangeTakesNineBytes) {
    // Each of these needs more than 32 bits, so it gets type 0x07 and 8 payload bytes.
    for (Int64 v : {Int64(2147483648LL), Int64(-2147483649LL), INT64_MAX, INT64_MIN}) {
        const Bytes bytes = Written([&](TStream& s) { WriteInt64(s, v); });
        ASSERT_EQ(bytes.size(), 9u);
        EXPECT_EQ(bytes[0], 0x07);
        EXPECT_EQ(Int64Size(v), 9);
        EXPECT_EQ(ReadInt64(*Over(bytes)), v);
    }
    // Small Int64 values still shrink to the one-byte form.
    EXPECT_EQ(Written([](TStream& s) { WriteInt64(s, -5); }), (Bytes{0x04, 0xFB}));
    EXPECT_EQ(Int64Size(-5), 2);
}

TEST(TaggedStream, StringsSwitchToALongLengthAt256Bytes) {
    const String s255(255, 'a'), s256(256, 'b');
    // Up to 255 bytes, type 0x0F carries a one-byte length, so 255 characters take 1+1+255 = 257
    // bytes.
    const Bytes b255 = Written([&](TStream& s) { WriteString(s, s255); });
    ASSERT_EQ(b255.size(), 257u);
    EXPECT_EQ(b255[0], 0x0F);
    EXPECT_EQ(b255[1], 0xFF);
    EXPECT_EQ(StringSize(s255), 257);
    // At 256 bytes the type becomes 0x10 with a 4-byte little-endian length (00 01 00 00), giving
    // 1+4+256 = 261 bytes.
    const Bytes b256 = Written([&](TStream& s) { WriteString(s, s256); });
    ASSERT_EQ(b256.size(), 261u);
    EXPECT_EQ(Bytes(b256.begin(), b256.begin() + 5), (Bytes{0x10, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(StringSize(s256), 261);
    EXPECT_EQ(ReadString(*Over(b255)), s255);
    EXPECT_EQ(ReadString(*Over(b256)), s256);
    // UTF-8 bytes go through unchanged, counted as bytes.
    const String text = "Stra\xC3\x9F"
                        "e";
    // Byte 1 is the length, and it counts the 7 bytes of the text, not its characters.
    EXPECT_EQ(Written([&](TStream& s) { WriteString(s, text); })[1], 7);
    EXPECT_EQ(ReadString(*Over(Written([&](TStream& s) { WriteString(s, text); }))), text);
}

TEST(TaggedStream, SmallValuesAndLenientReaders) {
    // A byte is type 0x03 plus one payload byte, and a boolean is only a type byte, 0x08 or 0x09.
    EXPECT_EQ(Written([](TStream& s) { WriteByte(s, 200); }), (Bytes{0x03, 200}));
    EXPECT_EQ(Written([](TStream& s) { WriteBoolean(s, true); }), (Bytes{0x09}));
    EXPECT_EQ(Written([](TStream& s) { WriteBoolean(s, false); }), (Bytes{0x08}));
    // A tag is 16 bits written low byte first, with no type byte.
    EXPECT_EQ(Written([](TStream& s) { WriteTag(s, 0x0119); }), (Bytes{0x19, 0x01}));
    EXPECT_EQ(Written([](TStream& s) {
                  const Byte data[] = {1, 2, 3};
                  // Binary data is type 0x12, a 4-byte length, then the bytes, so BinarySize(3) is
                  // 1+4+3 = 8.
                  WriteBinary(s, data, 3);
              }),
              (Bytes{0x12, 3, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(BinarySize(3), 8);

    // ReadBoolean takes any type byte and consumes only it.
    auto boolean = Over({0x04, 0x01});
    // 0x04 is not the true type, so the result is false, and the integer payload is left unread.
    EXPECT_FALSE(ReadBoolean(*boolean));
    EXPECT_EQ(boolean->Position(), 1);
    // ReadByte takes an integer and cuts it to 8 bits.
    EXPECT_EQ(ReadByte(*Over({0x05, 0x34, 0x12})), 0x34);
    EXPECT_EQ(ReadByte(*Over({0x03, 0xF0})), 0xF0);
}

TEST(TaggedStream, WrongTypeBytesRaiseInvalidPropertyValue) {
    const String invalid = "Invalid property value";
    // Each reader gets a type byte it does not accept; 0x14 is past the last type that SkipValue
    // knows.
    EXPECT_EQ(MessageOf<kv::EStreamError>([] { ReadInteger(*Over({0x03, 0x01})); }), invalid);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] { ReadInt64(*Over({0x0F, 0x00})); }), invalid);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] { ReadString(*Over({0x04, 0x00})); }), invalid);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] { ReadBinary(*Over({0x0F, 0x00})); }), invalid);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] {
                  TStreamedObject obj;
                  // An object must start with type 0x13, so 0x12 is rejected.
                  ReadStreamedObject(*Over({0x12, 0, 0, 0, 0}), obj);
              }),
              invalid);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] { SkipValue(*Over({0x14})); }), invalid);
}

TEST(TaggedStream, CheckTagStepsBackAndNamesPositionAndTag) {
    // At position 3 CheckTag reads 0x01 0x02, which is tag 0x0201 and not 0x0100. The message
    // gives the position where the tag began and the expected tag in hex.
    auto stream = Over({0xAA, 0xBB, 0xCC, 0x01, 0x02});
    stream->SetPosition(3);
    EXPECT_EQ(MessageOf<kv::EStreamError>([&] { CheckTag(*stream, 0x0100); }),
              "Invalid stream data at position 3. Tag 100 expected");
    // After the mismatch the position is back at the start of the tag, so the caller can read it
    // another way.
    EXPECT_EQ(stream->Position(), 3);
    auto good = Over({0x00, 0x01});
    // A matching tag is consumed, so the stream moves on by its 2 bytes.
    CheckTag(*good, 0x0100);
    EXPECT_EQ(good->Position(), 2);
}

TEST(TaggedStream, SkipValuePassesOverEveryValueType) {
    // One value of each of the twenty types, each followed by a marker byte the skip must land on.
    const std::vector<Bytes> values = {
        {0x00},
        {0x01},
        {0x02, 0x05},
        {0x03, 0xFF},
        {0x04, 0x80},
        {0x05, 1, 2},
        {0x06, 1, 2, 3, 4},
        {0x07, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x08},
        {0x09},
        {0x0A, 1, 2, 3, 4},
        {0x0B, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x0C, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {0x0E, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x0F, 2, 'a', 'b'},
        {0x10, 3, 0, 0, 0, 'a', 'b', 'c'},
        {0x11, 2, 0, 0, 0, 'a', 0, 'b', 0},
        {0x12, 1, 0, 0, 0, 9},
        {0x13, 2, 0, 0, 0, 0xFF, 0x01},
        {0x8F, 1, 'x'}, // the top bit of the type byte is ignored
    };
    for (const Bytes& value : values) {
        SCOPED_TRACE(int(value[0]));
        // The trailing 0xEE marker makes the position check prove that the skip stopped at the end
        // of the value, not at the end of the stream.
        auto stream = Over(Concat({value, {0xEE}}));
        SkipValue(*stream);
        EXPECT_EQ(stream->Position(), static_cast<Int64>(value.size()));
    }
}

TEST(TaggedStream, LengthsBeyondTheStreamRaiseBeforeAnythingIsAllocated) {
    // Position 1 is just after the type byte, where the oversized length begins; the check happens
    // before any buffer is sized from it.
    const String invalidData = "Invalid stream data. Position 1";
    // A 4 GB long string, binary, wide string and object in a stream of a few bytes.
    EXPECT_EQ(MessageOf<kv::EStreamError>([] {
                  ReadString(*Over({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}));
              }),
              invalidData);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] {
                  ReadBinary(*Over({0x12, 0xFF, 0xFF, 0xFF, 0x7F}));
              }),
              invalidData);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] {
                  // A length of 2 for a wide string needs 4 bytes, but only 2 follow.
                  SkipValue(*Over({0x11, 0x02, 0, 0, 0, 'a', 0}));
              }),
              invalidData);
    EXPECT_EQ(MessageOf<kv::EStreamError>([] {
                  TStreamedObject obj;
                  // The object announces 16 body bytes while none follow.
                  ReadStreamedObject(*Over({0x13, 0x10, 0, 0, 0}), obj);
              }),
              invalidData);
    // A binary payload longer than the caller's buffer.
    Byte buffer[2];
    EXPECT_EQ(MessageOf<kv::EStreamError>([&] {
                  // A payload of 3 does not fit the 2-byte buffer and raises the same error.
                  ReadBinary(*Over({0x12, 3, 0, 0, 0, 1, 2, 3}), buffer, 2);
              }),
              invalidData);
    // A short string that ends early is the platform's read error.
    EXPECT_THROW(ReadString(*Over({0x0F, 0x05, 'a'})), EReadError);
    EXPECT_THROW(ReadInteger(*Over({0x06, 1, 2})), EReadError);
}

namespace {

// A record of three fields, written as the library's records are.
class TPoint3 : public TStreamedObject {
public:
    Integer X = 0, Y = 0;
    String Name;
    // The body opens with tag 0x0500, writes each field as a tag followed by its value, and closes
    // with 0x05FF.
    void WriteStream(TStream& s) const override {
        WriteTag(s, 0x0500);
        WriteTag(s, 0x0501);
        WriteInteger(s, X);
        WriteTag(s, 0x0502);
        WriteInteger(s, Y);
        WriteTag(s, 0x0503);
        WriteString(s, Name);
        WriteTag(s, 0x05FF);
    }
    Integer StreamSize() const override {
        // This is 2 bytes for each of the five tags plus the value sizes, and it must match
        // WriteStream byte for byte; for X=1000, Y=-3 and Name="pt" it gives 2+2+3+2+2+2+4+2 = 19.
        return 2 + 2 + IntegerSize(X) + 2 + IntegerSize(Y) + 2 + StringSize(Name) + 2;
    }
    // After the opening tag the reader loops over tags until 0x05FF, in any order. A tag it does
    // not know has its value skipped, so extra fields from a newer writer do no harm.
    void ReadStream(TStream& s) override {
        CheckTag(s, 0x0500);
        for (;;) {
            switch (ReadTag(s)) {
            case 0x05FF:
                return;
            case 0x0501:
                X = ReadInteger(s);
                break;
            case 0x0502:
                Y = ReadInteger(s);
                break;
            case 0x0503:
                Name = ReadString(s);
                break;
            default:
                SkipValue(s);
            }
        }
    }
};

// An object whose reader tries to read everything to the end of the stream.
class TGreedy : public TStreamedObject {
public:
    Integer Read = 0;
    // Counts bytes one at a time until Read returns anything but 1, so the count shows how far the
    // stream lets it read.
    void ReadStream(TStream& s) override {
        Byte b;
        while (s.Read(&b, 1) == 1)
            ++Read;
    }
};

} // namespace

TEST(TaggedStream, StreamedObjectsWriteTheirSizeAndReadInsideIt) {
    TPoint3 p;
    p.X = 1000;
    p.Y = -3;
    p.Name = "pt";
    const Bytes bytes = Written([&](TStream& s) {
        WriteStreamedObject(s, &p, 0x0042);
        WriteInteger(s, 77);
    });
    // The object takes 2 tag bytes, 1 type byte, 4 length bytes and its 19-byte body, so 26 bytes;
    // the trailing 77 adds 0x04 0x4D.
    EXPECT_EQ(static_cast<Integer>(bytes.size()), StreamedObjectSize(&p) + 2);
    // The tag 0x0042 goes low byte first, then the object type 0x13.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x42, 0x00, 0x13}));

    auto stream = Over(bytes);
    EXPECT_EQ(ReadTag(*stream), 0x0042);
    TPoint3 q;
    ReadStreamedObject(*stream, q);
    EXPECT_EQ(q.X, 1000);
    EXPECT_EQ(q.Y, -3);
    EXPECT_EQ(q.Name, "pt");
    EXPECT_EQ(ReadInteger(*stream), 77);

    // A reader that reads too much is held to the announced length, and the stream ends up
    // right after the object.
    stream->SetPosition(2);
    TGreedy greedy;
    ReadStreamedObject(*stream, greedy);
    // The greedy reader gets exactly the announced 19 bytes, and the stream is left after the
    // object, so the 77 still reads.
    EXPECT_EQ(greedy.Read, p.StreamSize());
    EXPECT_EQ(ReadInteger(*stream), 77);

    // Nil and empty objects write nothing, not even their tag.
    TStreamedObject empty;
    // A plain TStreamedObject has a size of 0, and, like a null pointer, it writes no bytes.
    EXPECT_TRUE(Written([&](TStream& s) { WriteStreamedObject(s, &empty, 1); }).empty());
    EXPECT_TRUE(Written([&](TStream& s) { WriteStreamedObject(s, nullptr, 1); }).empty());
    EXPECT_EQ(StreamedObjectSize(&empty), 0);
    EXPECT_EQ(StreamedObjectSize(nullptr), 0);
}

TEST(TaggedStream, AReaderSkipsUnknownTagsOfEveryType) {
    TPoint3 p;
    p.X = 5;
    p.Y = 6;
    p.Name = "n";
    Bytes bytes = Written([&](TStream& s) { p.WriteStream(s); });
    // Fields of a newer writer between the known ones.
    const Bytes extra = Concat({{0x10, 0x05, 0x13, 0x04, 0, 0, 0, 0x00, 0x01, 0xFF, 0x01}, // nested object
                                {0x11, 0x05, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},         // extended
                                {0x12, 0x05, 0x11, 1, 0, 0, 0, 'w', 0}});                  // wide string
    // Offset 2 is just after the opening tag 0x0500, so the unknown fields come before X.
    bytes.insert(bytes.begin() + 2, extra.begin(), extra.end());
    TPoint3 q;
    q.ReadStream(*Over(bytes));
    EXPECT_EQ(q.X, 5);
    EXPECT_EQ(q.Y, 6);
    EXPECT_EQ(q.Name, "n");
}

TEST(TaggedStream, NestingIsCapped) {
    // An object that holds itself, 1000 levels deep.
    class TNested : public TStreamedObject {
    public:
        // A reader that finds tag 0x0001 reads one more nested object, so the depth follows the
        // data.
        void ReadStream(TStream& s) override {
            if (ReadTag(s) == 0x0001) {
                TNested inner;
                ReadStreamedObject(s, inner);
            }
        }
    };
    Bytes bytes;
    const int depth = 1000;
    for (int i = 0; i < depth; ++i) {
        // Each level is 7 bytes: tag 01 00, type 0x13 and a 4-byte length that covers all deeper
        // levels plus the final 2-byte tag. The innermost level (i = 999) gets length 2, and the
        // outermost gets 999*7+2 = 6995.
        const Cardinal length = static_cast<Cardinal>((depth - i - 1) * 7 + 2);
        const Bytes head = {0x01, 0x00, 0x13, Byte(length), Byte(length >> 8), Byte(length >> 16), 0};
        bytes.insert(bytes.end(), head.begin(), head.end());
    }
    // The closing tag 0x0002 is not 0x0001, so the innermost reader would stop there if the depth
    // were allowed.
    bytes.push_back(0x02);
    bytes.push_back(0x00);
    auto stream = Over(bytes);
    TNested outer;
    // The reader must raise EStreamError long before it reaches 1000 nested levels.
    EXPECT_THROW(outer.ReadStream(*stream), kv::EStreamError);
}
