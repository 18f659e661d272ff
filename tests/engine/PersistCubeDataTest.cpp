// The cube data record: its exact size and layout, the versions a reader takes, tags it does not
// know, and the checks that refuse data whose objects disagree.
#include "PersistFixture.h"

#include <cstring>

#include "foundation/kvResStr.h"

using namespace persist_test;

namespace {

// Reads one record back and checks that the reader stopped exactly at the last byte. A reader that
// leaves trailing bytes unread, or runs past the end, then fails every test that goes through this
// helper.
TCubeData ReadBack(const String& bytes) {
    TStringStream stream(bytes);
    TCubeData data = ReadCubeData(stream);
    EXPECT_EQ(stream.Position(), Int64(bytes.size()));
    return data;
}

// The offset of the version value's payload: begin tag, version tag, type byte.
constexpr size_t VersionPayload = 5;

// Patches a copy of the bytes, since the parameter is taken by value, so the caller's record stays
// intact. It first checks that the byte just before the payload is the 16-bit integer type, so a
// layout change cannot silently overwrite some other value. It then copies the two bytes of
// version over the payload.
String WithVersion(String bytes, SmallInt version) {
    EXPECT_EQ(Byte(bytes[VersionPayload - 1]), Byte(TkvValueType::vtInt16));
    std::memcpy(bytes.data() + VersionPayload, &version, 2);
    return bytes;
}

} // namespace

// The length reported by CubeDataSize must equal the length actually written, so the size function
// and the writer cannot drift apart.
TEST(PersistCubeData, SizeLayoutAndRoundTrip) {
    const TCubeData data = SampleCubeData();
    const String bytes = CubeDataBytes(data);
    EXPECT_EQ(Integer(bytes.size()),
              CubeDataSize(data.Dimensions.get(), data.Summaries.get(), data.FactTable.get()));

    // Begin, version 420 as a 16-bit integer, then the dimensions as the first nested object.
    const String head("\x00\x05\x05\x05\x05\xA4\x01\x19\x05\x13", 10);
    // Pinning the first bytes and the last two bytes fixes the layout at both ends of the record.
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), String("\xFF\x05", 2));

    const TCubeData copy = ReadBack(bytes);
    // Writing the copy must give the same bytes again, so the reader drops nothing the writer
    // saves.
    EXPECT_EQ(CubeDataBytes(copy), bytes);
    ASSERT_EQ(copy.Dimensions->Count(), 6);
    ASSERT_EQ(copy.FactTable->Count(), 12);
    EXPECT_EQ(copy.FactTable->DimCount(), 6);
    EXPECT_EQ(copy.FactTable->SumCount(), 2);
    // The reader leaves the fact table on its first record rather than at its end.
    EXPECT_EQ(copy.FactTable->CurIndex(), 0);
    EXPECT_FALSE(copy.FactTable->Eof());
    for (Integer r = 0; r < 12; ++r)
        for (Integer s = 0; s < 2; ++s) {
            // The sums are compared with memcmp rather than ==. The fixture stores -0.0 in summary
            // 1 of record 3, and == treats -0.0 and 0.0 as equal, so only a bitwise compare
            // catches a lost sign.
            const Double a = data.FactTable->GetSum(r, s), b = copy.FactTable->GetSum(r, s);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << r << "," << s;
        }

    // What a reader rebuilds: the current captions and the parent flags.
    const TDimension* city = copy.Dimensions->Items(2);
    ASSERT_NE(city->CurrentCaptions(), nullptr);
    // The captions are rebuilt from the default attribute "Name", so member 1 shows "Berlin".
    EXPECT_EQ(city->CurrentCaptions()->GetItem(1), "Berlin");
    // The parent indexes {-1, 2, -1, 2} put members 1 and 3 under member 2. The rebuilt flags
    // therefore mark 2 as a parent and 1 as not one.
    EXPECT_TRUE(city->IsParent(2));
    EXPECT_FALSE(city->IsParent(1));
    EXPECT_EQ(copy.Summaries->Items(1)->DisplayName(), "Sum of Quantity");
    // The fixture sets "0.00" on every summary, so an empty format here shows that the field is
    // not stored.
    EXPECT_EQ(copy.Summaries->Items(1)->DefaultFormat(), ""); // not saved
    ASSERT_NE(copy.Dimensions->Items(4)->Components(), nullptr);
    EXPECT_EQ(copy.Dimensions->Items(4)->Components()->Items(1)->FormatString(), "00");
    // The fixture sets ID_Field to "not saved" on each component. The format string survives the
    // round trip while ID_Field comes back empty.
    EXPECT_EQ(copy.Dimensions->Items(4)->Components()->Items(1)->ID_Field(), "");
}

// With zero facts the writer leaves out the fact table entry. The reader still builds an empty
// table with the six dimension columns, and Eof is true because there is no current record.
TEST(PersistCubeData, EmptyFactTableAndMissingListsComeBackEmpty) {
    TCubeData data = SampleCubeData(0);
    const String bytes = CubeDataBytes(data);
    EXPECT_EQ(bytes.find(String("\x14\x05", 2)), String::npos); // no fact table entry
    const TCubeData copy = ReadBack(bytes);
    ASSERT_NE(copy.FactTable, nullptr);
    EXPECT_EQ(copy.FactTable->Count(), 0);
    EXPECT_EQ(copy.FactTable->DimCount(), 6);
    EXPECT_TRUE(copy.FactTable->Eof());

    // A record with no summaries at all still yields a list.
    data.Summaries->Clear();
    // The table gets zero summary columns so that it matches the now empty summary list. A
    // mismatch is refused, as the "fact table of another layout" case shows.
    data.FactTable = std::make_unique<TFactTable>(6, 0);
    const TCubeData noSums = ReadBack(CubeDataBytes(data));
    ASSERT_NE(noSums.Summaries, nullptr);
    EXPECT_EQ(noSums.Summaries->Count(), 0);
}

TEST(PersistCubeData, VersionsFrom400To420AreRead) {
    const String bytes = CubeDataBytes(SampleCubeData());
    // Both ends of the accepted range are included, along with one version in between.
    for (SmallInt version : {400, 410, 420})
        EXPECT_NO_THROW(ReadBack(WithVersion(bytes, version))) << version;
    // Versions on both sides are refused with the same message, including 421, which is newer than
    // the writer's 420, and a negative value.
    for (SmallInt version : {399, 421, -420}) {
        TStringStream stream(WithVersion(bytes, version));
        try {
            ReadCubeData(stream);
            ADD_FAILURE() << version;
        } catch (const ECubeError& e) {
            EXPECT_STREQ(e.what(), "Cannot read from the stream of an early version");
        }
    }
}

// Offset 7 lies just past the version value: 5 bytes up to its payload, then 2 payload bytes. The
// three inserted entries each use a different value type, so the reader must skip each one by its
// own type. A copy that writes back to the original bytes keeps nothing from them.
TEST(PersistCubeData, UnknownTagsAreSkipped) {
    const String bytes = CubeDataBytes(SampleCubeData());
    // After the version: an unknown string, an unknown nested object and an unknown Int64.
    TStringStream extra;
    WriteTag(extra, 0x50A);
    WriteString(extra, "from a newer writer");
    WriteTag(extra, 0x523);
    WriteValueType(extra, TkvValueType::vtStreamedObject);
    // The streamed object is written as a 4-byte length followed by that many raw bytes, here 3.
    const Cardinal length = 3;
    extra.WriteBuffer(&length, 4);
    extra.WriteBuffer("abc", 3);
    WriteTag(extra, 0x5FE);
    WriteInt64(extra, Int64(1) << 40);
    String patched = bytes;
    patched.insert(7, extra.DataString());
    const TCubeData copy = ReadBack(patched);
    EXPECT_EQ(CubeDataBytes(copy), bytes);
}

TEST(PersistCubeData, WrongBeginTagAndValueTypeAreStreamErrors) {
    String bytes = CubeDataBytes(SampleCubeData());
    String wrongBegin = bytes;
    // Changing one byte of the begin marker must fail before anything else is read.
    wrongBegin[1] = 0x06;
    TStringStream a(wrongBegin);
    EXPECT_THROW(ReadCubeData(a), kv::EStreamError);
    // The dimensions entry with another value type than a nested object.
    String wrongType = bytes;
    // Byte 9 is the value type of the dimensions entry.
    wrongType[9] = char(TkvValueType::vtBinary);
    TStringStream b(wrongType);
    EXPECT_THROW(ReadCubeData(b), kv::EStreamError);
}

// Each case damages the objects one way; the writer takes them as they are, the reader refuses.
TEST(PersistCubeData, ObjectsThatDisagreeAreRefused) {
    struct Case {
        const char* name;
        std::function<void(TCubeData&)> damage;
    };
    // Each lambda damages a freshly built sample in one way. The writer writes it without checks,
    // and the reader must throw EStreamError.
    const Case cases[] = {
        {"member index past the members", [](TCubeData& d) { d.FactTable->SetDim(5, 0, 3); }},
        {"negative member index", [](TCubeData& d) { d.FactTable->SetDim(0, 4, -1); }},
        {"member index of a lookup dimension", [](TCubeData& d) { d.FactTable->SetDim(11, 2, 4); }},
        {"parent index past the members",
         [](TCubeData& d) { d.Dimensions->Items(4)->ParentIndexes()->PutItem(4, 5); }},
        {"parent index below -1",
         [](TCubeData& d) { d.Dimensions->Items(2)->ParentIndexes()->PutItem(0, -2); }},
        {"parent list shorter than the members",
         [](TCubeData& d) { d.Dimensions->Items(4)->ParentIndexes()->SetCount(4); }},
        {"caption list shorter than the members",
         [](TCubeData& d) { d.Dimensions->Items(2)->AttributeList()->Captions(0)->SetCount(3); }},
        {"used member past the members",
         [](TCubeData& d) { d.Dimensions->Items(3)->UsedMembers()->PutItem(1, 3); }},
        {"used members out of order",
         [](TCubeData& d) {
             // The used members are given in descending order.
             d.Dimensions->Items(3)->SetUsedMembers(Ints({2, 1}));
         }},
        {"ranks shorter than the members",
         [](TCubeData& d) { d.Dimensions->Items(0)->DatabaseRanks()->SetCount(2); }},
        {"fact table of another layout",
         [](TCubeData& d) {
             // Removing summary 1 leaves the fact table with two summary columns while only one
             // summary remains. The unique_ptr frees the removed object when the lambda ends.
             std::unique_ptr<TSummary> dropped(d.Summaries->Items(1));
             d.Summaries->Delete(1);
         }},
        {"fact table before the dimensions", [](TCubeData& d) { d.Dimensions->Clear(); }},
    };
    // A new sample is built for every case so that the damage from one case never carries into the
    // next.
    for (const Case& c : cases) {
        TCubeData data = SampleCubeData();
        c.damage(data);
        TStringStream stream(CubeDataBytes(data));
        try {
            ReadCubeData(stream);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const kv::EStreamError& e) {
            // rfind with position 0 is a prefix test: the message must start with "Invalid stream
            // data", and its tail may vary.
            EXPECT_EQ(String(e.what()).rfind("Invalid stream data", 0), 0u) << c.name << ": " << e.what();
        }
    }
}

// The reader numbers string keys itself; a member list after them makes the two disagree.
TEST(PersistCubeData, MemberIDsThatDisagreeWithStringKeysAreRefused) {
    // A dimension whose record ends with an explicit member list.
    class TDimensionWithIDs : public TDimension {
    public:
        // Holds the extra member list that WriteStream appends.
        explicit TDimensionWithIDs(std::unique_ptr<TIntegerArray> ids) : FIDs(std::move(ids)) {}
        // Writes the base record into a buffer and copies all of it except its last two bytes. The
        // member list under tag 0x414 and tag 0x4FF follow, so the list ends up inside the
        // dimension's record.
        void WriteStream(TStream& stream) const override {
            TStringStream own;
            TDimension::WriteStream(own);
            const String bytes = own.DataString();
            stream.WriteBuffer(bytes.data(), Int64(bytes.size()) - 2);
            WriteStreamedObject(stream, FIDs.get(), 0x414);
            WriteTag(stream, 0x4FF);
        }
        // Adds the size of the appended list to the base size.
        Integer StreamSize() const override {
            return TDimension::StreamSize() + StreamedObjectSize(FIDs.get());
        }

    private:
        std::unique_ptr<TIntegerArray> FIDs;
    };
    // Replaces dimension 2 by a dimension with three string keys and member IDs 0..2, plus the
    // given explicit list. It remaps each fact to r % 3 so that every fact stays within the three
    // members.
    auto bytesWith = [](std::unique_ptr<TIntegerArray> ids) {
        TCubeData data = SampleCubeData();
        auto city = std::make_unique<TDimensionWithIDs>(std::move(ids));
        city->SetHasStringKeys(true);
        city->SetStringKeys(Strings({"BER", "PAR", "ROM"}));
        city->SetMemberIDs(Ints({0, 1, 2}));
        // The old dimension is freed by hand before the new raw pointer is stored in its slot.
        delete data.Dimensions->Items(2);
        data.Dimensions->PutItem(2, city.release());
        for (Integer r = 0; r < data.FactTable->Count(); ++r)
            data.FactTable->SetDim(r, 2, r % 3);
        return CubeDataBytes(data);
    };
    // A list that repeats the IDs the reader assigns from the keys is accepted.
    EXPECT_NO_THROW(ReadBack(bytesWith(Ints({0, 1, 2}))));
    // A two-item list against three keys disagrees, so the read must fail.
    TStringStream stream(bytesWith(Ints({0, 1})));
    EXPECT_THROW(ReadCubeData(stream), kv::EStreamError);
}
