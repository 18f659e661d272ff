// Pivot states: their bytes against hand-assembled fixtures and an independent decoder of the
// tag table, the round trip of a whole layout (in memory and through a stream), restoring onto a
// changed cube, the names of states, and the states a view refuses without changing.
#include "CubeTestDb.h"
#include "engine/kvCompress.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <variant>

using namespace cubetest;

namespace {

// Each byte becomes two uppercase hex digits, with single spaces between bytes; for example the
// bytes 0x00 0x13 give "00 13". The loop reads each byte as unsigned char, so bytes of 0x80 and
// above shift to their high nibble instead of sign-extending.
String Hex(const String& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    String out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes the object's whole record into a fresh string stream and returns those bytes. The tests
// use it for the expected hex strings and also to compare a collection's state before and after a
// refused load.
String Bytes(const TStreamedObject& object) {
    TStringStream stream;
    object.WriteStream(stream);
    return stream.DataString();
}

// Builds a default T and reads it from the given bytes. The position check requires the reader to
// consume exactly the record and nothing more. A failed check is recorded but does not stop the
// test, so the object is still returned for further checks.
template <typename T> std::unique_ptr<T> ReadBack(const String& bytes) {
    auto object = std::make_unique<T>();
    TStringStream stream(bytes);
    object->ReadStream(stream);
    EXPECT_EQ(stream.Position(), Int64(bytes.size())) << "the record is read to its end";
    return object;
}

// ---------------------------------------------------------------- an independent decoder
// Written from the tag table alone: a record is a begin tag, (tag, typed value) pairs and the
// end tag begin + 0xFF; an array record (0x100) has its items after tag 0x119 without a type,
// strings for string arrays and records otherwise.
struct TRec;
using TVal = std::variant<Int64, String, bool, std::vector<TRec>>;
// One decoded record. Begin is its begin tag. Fields keeps the (tag, value) pairs in stream order,
// so Tags can compare that order. Items is filled only for an array record (begin 0x100).
struct TRec {
    Word Begin = 0;
    std::vector<std::pair<Word, TVal>> Fields;
    std::vector<TVal> Items;
    // Returns the first field with the tag, or null when the record has no such field. Callers
    // dereference it directly only where the writer always emits the tag.
    const TVal* Find(Word tag) const {
        for (const auto& [t, v] : Fields)
            if (t == tag) return &v;
        return nullptr;
    }
};

// Walks a byte string with a single cursor. FBytes is a reference, so the string passed in must
// outlive the decoder.
class TDecoder {
public:
    explicit TDecoder(const String& bytes) : FBytes(bytes) {}
    bool AtEnd() const { return FPos >= FBytes.size(); }
    size_t Pos() const { return FPos; }

    // The records of a window: a record, or an array record with its trailing block.
    std::vector<TRec> Records(size_t end, bool stringItems) {
        std::vector<TRec> out;
        while (FPos < end)
            out.push_back(Record(stringItems));
        return out;
    }

private:
    // Reading past the last byte throws. Truncated input therefore ends the decode with an error
    // instead of reading beyond the string.
    Byte U8() {
        if (FPos >= FBytes.size()) throw std::runtime_error("past the end");
        return static_cast<Byte>(FBytes[FPos++]);
    }
    // Tags are two bytes, little-endian; for example "00 06" is 0x0600 and "FF 06" is 0x06FF. The
    // low byte goes into its own variable first. Inside a single expression the two reads could
    // run in either order.
    Word Tag() {
        const Word lo = U8();
        return static_cast<Word>(lo | (U8() << 8));
    }
    // Assembles n little-endian bytes and sign-extends from the top bit when n is below 8. For
    // example, n=2 with FF FF gives 0xFFFF; bit 15 is set, so the value becomes -1. n=1 with 7F
    // stays 127.
    Int64 Little(int n) {
        UInt64 v = 0;
        for (int i = 0; i < n; ++i)
            v |= UInt64(U8()) << (8 * i);
        if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~UInt64(0) << (8 * n);
        return static_cast<Int64>(v);
    }
    // The type byte selects the payload. 3 is an unsigned byte. 4, 5, 6 and 7 are signed 1, 2, 4
    // and 8 byte integers. 8 and 9 are false and true with no payload. 15 is a string with a
    // one-byte length. 19 is a nested object with a four-byte length. Any other type throws, so an
    // unexpected type shows up in the failure message.
    TVal Value(bool stringItems) {
        const Byte type = U8();
        switch (type) {
        case 3:
            return Int64(U8());
        case 4:
            return Little(1);
        case 5:
            return Little(2);
        case 6:
            return Little(4);
        case 7:
            return Little(8);
        case 8:
            return false;
        case 9:
            return true;
        case 15: {
            const size_t n = U8();
            // substr stops at the end of the bytes. A length running past the end gives a short
            // string and leaves the cursor past the end, so the next read throws.
            String s = FBytes.substr(FPos, n);
            FPos += n;
            return s;
        }
        case 19: {
            // The four-byte length marks the end of a window. The nested records are read up to
            // that point, whatever they contain.
            const size_t n = static_cast<size_t>(Little(4));
            const size_t end = FPos + n;
            return Records(end, stringItems);
        }
        default:
            throw std::runtime_error("type " + std::to_string(type));
        }
    }
    // A record runs from its begin tag to begin + 0xFF; for example 0x0600 ends at 0x06FF and the
    // array record 0x0100 ends at 0x01FF. Every tag in between is followed by a typed value. The
    // exceptions are the array items marker and the summary settings.
    TRec Record(bool stringItems) {
        TRec rec;
        rec.Begin = Tag();
        for (;;) {
            const Word tag = Tag();
            if (tag == rec.Begin + 0xFF) break;
            // The items marker follows the count field 0x114 in the written bytes; in "14 01 04 01
            // 19 01" a count of 1 comes before 0x0119. String items carry their own type byte.
            // Record items have none and are read as bare records, each wrapped in a one-element
            // vector so every item is a TVal.
            if (rec.Begin == 0x100 && tag == 0x119) {
                const Int64 count = std::get<Int64>(*rec.Find(0x114));
                for (Int64 i = 0; i < count; ++i)
                    rec.Items.push_back(stringItems ? Value(false) : TVal(std::vector<TRec>{Record(false)}));
                continue;
            }
            if (tag == 0x61E) {
                // The summary settings have a table of their own; only their length is read.
                if (U8() != 19) throw std::runtime_error("summary settings");
                // The length after type 19 is skipped whole. The field is kept as true only so
                // Tags still lists 0x61E in its place.
                FPos += static_cast<size_t>(Little(4));
                rec.Fields.emplace_back(tag, TVal(true));
                continue;
            }
            // Lists of names hold strings; every other nested object holds records.
            const bool names = tag == 0x605 || tag == 0x60A || tag == 0x628 || tag == 0x705;
            // The names flag travels into the nested window, so that window's array record reads
            // its items as typed strings rather than as records.
            rec.Fields.emplace_back(tag, Value(names));
        }
        return rec;
    }
    // A reference, not a copy: the decoder reads the caller's string in place.
    const String& FBytes;
    size_t FPos = 0;
};

// Field tags in the order they were written, for comparing with the order of the tag table.
std::vector<Word> Tags(const TRec& rec) {
    std::vector<Word> out;
    for (const auto& field : rec.Fields)
        out.push_back(field.first);
    return out;
}

// ---------------------------------------------------------------- a view over a small cube
String Tree(const TDimMembers* list) {
    String out;
    for (Integer i = 0; list != nullptr && i < list->Count(); ++i) {
        const TDimMember* node = list->GetItem(i);
        if (i > 0) out += ' ';
        out += node->Caption();
        if (!node->Visible()) out += '-';
        if (node->Children() != nullptr) out += "(" + Tree(node->Children()) + ")";
    }
    return out;
}

// Flat dimensions a (A0..A4), b (B1, B2), c (C1, C2), a page dimension p and the two-level
// H = X1 > (Y1, Y2), X2 > Y3, X3 > Y4; one summary v.
struct StatesFixture : ::testing::Test {
    // Each test starts from the same cube on the fixture's own host, with no extra fields. All
    // dimensions start in the page area until Layout moves them.
    void SetUp() override { Build(cube, host, {}); }
    // Handles whatever the test left posted, before the view, cube and database members are
    // destroyed.
    void TearDown() override { Application()->ProcessMessages(); }

    // tableMade lets a second cube built in the same test, as the one with field e, reuse the rows
    // already inserted instead of creating the table again. The composite H is defined after every
    // plain field, so on a cube with an extra field its dimension ID moves up by one.
    void Build(TQuarlex& target, TViewHost& onHost, const std::vector<String>& extra) {
        if (!tableMade) {
            db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, p TEXT, h1 TEXT, h2 TEXT, e TEXT, v REAL)");
            const std::vector<
                std::tuple<const char*, const char*, const char*, const char*, const char*, double>>
                rows = {{"A0", "B1", "C1", "X1", "Y1", 1},  {"A1", "B2", "C1", "X1", "Y2", 2},
                        {"A2", "B1", "C2", "X2", "Y3", 4},  {"A3", "B2", "C2", "X3", "Y4", 8},
                        {"A4", "B1", "C1", "X1", "Y1", 16}, {"A3", "B1", "C1", "X2", "Y3", 32}};
            // Six values per row; p and e get the same constant in every row, so each is a
            // dimension with a single member.
            for (auto [a, b, c, h1, h2, v] : rows)
                db.Exec("INSERT INTO t VALUES (:a, :b, :c, 'P1', :h1, :h2, 'E1', :v)", {a, b, c, h1, h2, v});
            tableMade = true;
        }
        target.Options()->SetShowProgressBar(false);
        std::vector<String> fields = {"a", "b", "c", "p", "h1", "h2"};
        fields.insert(fields.end(), extra.begin(), extra.end());
        for (const String& f : fields)
            AddDim(target, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(target, "v");
        TDimSum* composite = target.DefineCompositeDimension("H", TDimGroup::dgPage);
        for (const char* f : {"h1", "h2"})
            target.DefineCompositeMember(composite, f);
        // Ordering by rowid keeps the member order of each plain dimension the order of insertion,
        // so a lists A0 to A4.
        target.SetDataSet(db.Query("select * from t order by rowid"));
        onHost.View->SetCube(&target);
        target.AddLinkedControl(onHost.View);
        target.SetActive(true);
        Application()->ProcessMessages();
    }

    // The composite's field name joins its two fields, so the short name "H" is translated before
    // the lookup.
    Integer Dim(TGridInfo* v, const String& field) {
        const String name = field == "H" ? String("h1; h2") : field;
        return v->Cube()->Dimensions()->FindFieldName(name);
    }
    TDimensionState* State(const String& field, TGridInfo* v = nullptr) {
        v = v != nullptr ? v : view();
        return v->DimState(Dim(v, field));
    }
    // Only plain members are matched: a group with the same caption is passed over. -1 means no
    // such member.
    Integer Member(TDimensionState* state, const String& caption) {
        for (Integer i = 0; i < state->MemberCount(); ++i)
            if (!state->Member(i)->IsGroup() && state->Member(i)->Caption() == caption) return i;
        return -1;
    }
    // Rows and columns take the names in the order given; every other dimension goes to the pages
    // in ID order. The group of each state and the three ID lists are both set between BeginChange
    // and EndChange, so the view sees one pivot change with the two in agreement.
    void Layout(const std::vector<String>& rows, const std::vector<String>& cols, TGridInfo* v = nullptr) {
        v = v != nullptr ? v : view();
        std::vector<Integer> r, c, p;
        for (const String& n : rows)
            r.push_back(Dim(v, n));
        for (const String& n : cols)
            c.push_back(Dim(v, n));
        for (Integer id = 0; id < v->Cube()->Dimensions()->Count(); ++id)
            if (std::find(r.begin(), r.end(), id) == r.end() && std::find(c.begin(), c.end(), id) == c.end())
                p.push_back(id);
        v->BeginChange();
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                v->DimState(id)->SetDimGroup(group);
        SetList(v->RowDimIDs(), r);
        SetList(v->ColDimIDs(), c);
        SetList(v->PageDimIDs(), p);
        v->EndChange(TGridInfoEvent::gePivot);
    }

    // Everything a user sees of a layout, as text.
    String Snapshot(TGridInfo* v = nullptr) {
        v = v != nullptr ? v : view();
        String out;
        auto names = [&](const TIntegerArray* ids) {
            String s = "[";
            for (Integer id : Ints(ids))
                s += v->DimState(id)->GetFieldName() + "/" + IntToStr(Integer(v->DimState(id)->DimGroup())) +
                     " ";
            return s + "]";
        };
        out += "rows " + names(v->RowDimIDs()) + " cols " + names(v->ColDimIDs()) + " pages " +
               names(v->PageDimIDs()) + "\n";
        for (Integer i = 0; i < v->DimensionStates()->Count(); ++i) {
            const TDimensionState* s = v->DimensionStates()->Items(i);
            // The members by their paths: a restore may order the tree otherwise.
            std::vector<String> members;
            for (Integer m = 0; m < s->MemberCount(); ++m)
                members.push_back(s->Member(m)->MemberID() + (s->Member(m)->Visible() ? "" : "-"));
            // Members are compared by their IDs in sorted order, so a tree rebuilt in another
            // order still matches when the same members are shown.
            std::sort(members.begin(), members.end());
            out += s->GetFieldName() + ": " + s->DisplayName() + " sort" + IntToStr(Integer(s->SortType())) +
                   " ta" + IntToStr(Integer(s->TotalAppearance())) + " {";
            for (const String& m : members)
                out += m + " ";
            out += "}\n";
        }
        auto nodes = [&](const TPointerArray* list) {
            String s;
            for (Integer i = 0; list != nullptr && i < list->Count(); ++i) {
                const auto* node = static_cast<const TLabelNode*>(list->GetItem(i));
                // A label at offset 2 prints as "..Y1", so the snapshot shows the nesting of the
                // expanded labels as well as their text.
                s += String(static_cast<size_t>(node->Offset), '.') + node->LabelText() + " ";
            }
            return s;
        };
        out +=
            "row nodes " + nodes(v->VisibleRowNodes()) + "\ncol nodes " + nodes(v->VisibleColNodes()) + "\n";
        // GetSortedColumn returns the column and fills sortType, so both the column and its
        // direction enter the snapshot.
        TValueSortType sortType = TValueSortType::soNone;
        out += "sorted column " + IntToStr(v->GetSortedColumn(sortType)) + " " + IntToStr(Integer(sortType)) +
               "\n";
        for (Integer r = 0; r < v->GetVisibleDataRows(); ++r) {
            for (Integer c = 0; c < v->GetVisibleDataCols(); ++c) {
                Double value = 0;
                // A cell with no value prints as "_", so an empty cell and a zero cell are told
                // apart.
                out += v->GetDataAsDouble(r, c, value) ? FloatToStr(value) : String("_");
                out += ' ';
            }
            out += '\n';
        }
        return out;
    }

    TGridInfo* view() { return host.View; }

    TCubeDb db;
    // Set after the first Build, so a second cube in the same test reuses the table.
    bool tableMade = false;
    TQuarlex cube{nullptr};
    TViewHost host;
};

} // namespace

// ================================================================ bytes
TEST(PivotStateBytes, HandAssembledRecordsAndTheirSizes) {
    // Record 0x1300 with three one-byte enumerations: 2 bytes of begin tag, 3 × (2 tag + 1 type +
    // 1 value), and 2 of end tag, 16 in all.
    TValueSortData sort;
    sort.SetFunction(TFunction::stSum);
    sort.SetSubFunction(TSubFunction::sstValue);
    sort.SetSortType(TValueSortType::soAscending);
    // The three bytes are written even at their zero values.
    EXPECT_EQ(Hex(Bytes(sort)), "00 13 0F 13 03 00 14 13 03 00 19 13 03 00 FF 13");
    EXPECT_EQ(sort.StreamSize(), 16);

    // A collection with no states writes no bytes at all, not even a begin and end tag.
    TPivotStates empty(nullptr);
    EXPECT_EQ(Bytes(empty), "");
    EXPECT_EQ(empty.StreamSize(), 0);

    // Member 0 of dimension 0 writes neither, and reads back so (not as a total).
    TOpenDimNode node;
    // Only the begin tag 0x0800 and end tag 0x08FF are written. Reading them back leaves both
    // fields at 0, the same as the defaults.
    node.MemberIndex = 0;
    EXPECT_EQ(Hex(Bytes(node)), "00 08 FF 08");
    auto back = ReadBack<TOpenDimNode>(Bytes(node));
    EXPECT_EQ(back->MemberIndex, 0);
    EXPECT_EQ(back->DimID, 0);

    // Traced: 00 0A begins 0xA00. 0A 0A 0F 01 4B is the key "K". 19 0A 04 02 is the group index 2
    // as a signed byte. 23 0A 09 is the true in-group flag, with no payload. 28 0A 05 2C 01 is
    // 300, which needs two bytes. FF 0A ends the record. That makes 2+5+4+3+5+2 = 21 bytes; the
    // zero integer key and the false hidden flag are left out.
    TSaveMember member;
    member.StringKey = "K";
    member.InGroup = true;
    member.GroupIndex = 2;
    member.Reserved = 300;
    EXPECT_EQ(Hex(Bytes(member)), "00 0A 0A 0A 0F 01 4B 19 0A 04 02 23 0A 09 28 0A 05 2C 01 FF 0A");
    EXPECT_EQ(member.StreamSize(), 21);

    // One empty state: the array record of one item, then the name block.
    TPivotStates one(nullptr);
    one.Add("S");
    const String expected =
        "00 01 14 01 04 01 19 01 00 06 FF 06 FF 01 "
        "00 07 05 07 13 11 00 00 00 00 01 0A 01 03 01 14 01 04 01 19 01 0F 01 53 FF 01 FF 07";
    EXPECT_EQ(Hex(Bytes(one)), expected);
    // The announced size must equal the written count, because a writer puts this size in front of
    // a nested object as its four-byte length.
    EXPECT_EQ(one.StreamSize(), Integer(Bytes(one).size()));

    // The same bytes through the outside comparer.
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String ours = dir + "kvstates_ours.bin", fixture = dir + "kvstates_fixture.bin";
    std::ofstream(ours, std::ios::binary) << Bytes(one);
    {
        std::ofstream out(fixture, std::ios::binary);
        // The hex text is read in steps of three, two digits plus a space. The last pair has no
        // trailing space, but taking two characters still works for it.
        for (size_t i = 0; i < expected.size(); i += 3)
            out.put(static_cast<char>(std::stoi(expected.substr(i, 2), nullptr, 16)));
    }
    // cmp -s prints nothing and returns 0 only when the files are identical.
    EXPECT_EQ(std::system(("cmp -s '" + ours + "' '" + fixture + "'").c_str()), 0);
    std::remove(ours.c_str());
    std::remove(fixture.c_str());
}

TEST(PivotStateBytes, ReadersSkipUnknownTagsAndRefuseWhatIsNoState) {
    // An unknown tag of each type the stream knows, inside a state record.
    auto state = ReadBack<TPivotState>(String("\x00\x06\x99\x06\x0F\x02hi\x98\x06\x09\xFF\x06", 13));
    EXPECT_EQ(state->RowDims, nullptr);

    struct TCase {
        const char* Name;
        String Bytes;
    };
    // Each case is a truncated or mismatched record. "another begin tag" is a 0x700 names block
    // where the state array 0x100 is expected. The count case announces 0x7FFFFFFF (type 06, FF FF
    // FF 7F) with only a few bytes left.
    const TCase cases[] = {
        {"another begin tag", String("\x00\x07\xFF\x07", 4)},
        {"states without their name block",
         String("\x00\x01\x14\x01\x04\x01\x19\x01\x00\x06\xFF\x06\xFF\x01", 14)},
        {"fewer names than states",
         String("\x00\x01\x14\x01\x04\x01\x19\x01\x00\x06\xFF\x06\xFF\x01\x00\x07\xFF\x07", 18)},
        {"a count beyond the bytes left", String("\x00\x01\x14\x01\x06\xFF\xFF\xFF\x7F\x19\x01\xFF\x01", 13)},
    };
    for (const TCase& c : cases) {
        // A state named "kept" is added before each read, so the checks after the refusal can show
        // the collection kept its contents.
        TPivotStates states(nullptr);
        states.Add("kept");
        TStringStream stream(c.Bytes);
        // A record that ends early raises the platform's read error, a stream error too.
        EXPECT_THROW(states.ReadStream(stream), plat::EStreamError) << c.Name;
        EXPECT_EQ(states.Count(), 1) << c.Name;
        EXPECT_EQ(states.Names()->GetItem(0), "kept") << c.Name;
    }
    // Enumeration bytes beyond their type.
    const String dimState = String("\x00\x0C\x14\x0C\x03\x04\xFF\x0C", 8);
    TStreamedDimState read;
    TStringStream stream(dimState);
    // A try block instead of EXPECT_THROW, so the exception's message can be compared.
    try {
        read.ReadStream(stream);
        ADD_FAILURE() << "a placement of 4 was taken";
    } catch (const kv::EStreamError& e) {
        EXPECT_EQ(String(e.Message()), "Invalid property value");
    }
}

// ================================================================ a view's states
TEST_F(StatesFixture, TheDecoderReadsWhatAViewSavesByTheTagTable) {
    // H comes first in the rows so that its group, its hidden member and the hierarchy drill-down
    // of X2 are all written.
    Layout({"H", "a"}, {"b"});
    TDimensionState* h = State("H");
    const Integer g = h->AddGroup("G");
    h->MoveToGroup(Member(h, "Y1"), g);
    State("a")->SetVisible(Member(State("a"), "A2"), false);
    view()->DrillDown(Child(view()->RowLabelNodes(), "X2"), true);
    // The current layout is captured without saving it under a name. Its size must match its
    // bytes, or the decoder's windows would be out of step.
    std::unique_ptr<TPivotState> state = view()->CreateCurrentPivotState();
    const String bytes = Bytes(*state);
    ASSERT_EQ(state->StreamSize(), Integer(bytes.size()));

    TDecoder decoder(bytes);
    // The whole buffer is one window. At top level, items are records, not strings.
    std::vector<TRec> records = decoder.Records(bytes.size(), false);
    ASSERT_EQ(records.size(), 1u);
    const TRec& rec = records[0];
    EXPECT_EQ(rec.Begin, 0x600);
    // Tags in the order of the table; no column expansions, so no 0x614. After the value sort
    // the page dimensions in their order.
    EXPECT_EQ(Tags(rec), (std::vector<Word>{0x605, 0x60A, 0x60F, 0x619, 0x61E, 0x623, 0x628}));
    // The 0x628 value is the list of records in its window. Item [0] is the array record whose
    // items are the page dimensions' field names, one per page, first page first.
    const auto& pages = std::get<std::vector<TRec>>(*rec.Find(0x628))[0];
    ASSERT_EQ(pages.Items.size(), size_t(view()->PageDimIDs()->Count()));
    EXPECT_EQ(std::get<String>(pages.Items[0]),
              view()->DimState(view()->PageDimIDs()->GetItem(0))->GetFieldName());
    const auto& rows = std::get<std::vector<TRec>>(*rec.Find(0x605))[0];
    ASSERT_EQ(rows.Items.size(), 2u);
    EXPECT_EQ(std::get<String>(rows.Items[0]), "h1; h2");
    EXPECT_EQ(std::get<String>(rows.Items[1]), "a");

    // One dimension state per dimension; field name, display name and attribute always.
    const auto& dims = std::get<std::vector<TRec>>(*rec.Find(0x619))[0];
    ASSERT_EQ(dims.Items.size(), size_t(view()->DimensionStates()->Count()));
    std::map<String, const TRec*> byField;
    for (const TVal& item : dims.Items) {
        const TRec& d = std::get<std::vector<TRec>>(item)[0];
        EXPECT_EQ(d.Begin, 0xC00);
        for (Word always : {0xC05, 0xC0A, 0xC23})
            EXPECT_NE(d.Find(always), nullptr) << std::hex << always;
        byField[std::get<String>(*d.Find(0xC05))] = &d;
    }
    // H: its two groups, then Y1 in group 1 (string keys of the composite).
    const TRec& hRec = *byField.at("h1; h2");
    // The 0xC28 window holds two records: the member array first, then the 0xB00 block. Its array
    // has three items: the group Others, the group G and, last, the member Y1.
    const auto& members = std::get<std::vector<TRec>>(*hRec.Find(0xC28));
    ASSERT_EQ(members.size(), 2u) << "the array record and the 0xB00 block";
    EXPECT_EQ(members[1].Begin, 0xB00);
    EXPECT_NE(members[1].Find(0xB05), nullptr);
    ASSERT_EQ(members[0].Items.size(), 3u);
    const TRec& others = std::get<std::vector<TRec>>(members[0].Items[0])[0];
    EXPECT_EQ(std::get<String>(*others.Find(0xA14)), "Others");
    // Others has group index 0, which is left out, just as the zero fields of an open node are.
    EXPECT_EQ(others.Find(0xA19), nullptr) << "group index 0 is not written";
    const TRec& y1 = std::get<std::vector<TRec>>(members[0].Items[2])[0];
    EXPECT_EQ(Tags(y1), (std::vector<Word>{0xA0A, 0xA19, 0xA23}));
    EXPECT_EQ(std::get<Int64>(*y1.Find(0xA19)), 1);
    // a: the hidden leaf, by its key.
    const auto& aMembers = std::get<std::vector<TRec>>(*byField.at("a")->Find(0xC28));
    // A2 is the entry at the end of a's member array, and its 0xA1E flag is true because A2 was
    // hidden.
    const TRec& hidden = std::get<std::vector<TRec>>(aMembers[0].Items.back())[0];
    EXPECT_TRUE(std::get<bool>(*hidden.Find(0xA1E)));
    // A text dimension without lookup names its members by their integer IDs.
    const TDimensionState* a = State("a");
    // The member's index into the dimension's ID list gives the integer that the state stores
    // under 0xA05 as A2's key.
    const Integer a2 = a->Member(Member(State("a"), "A2"))->MemberIndex();
    ASSERT_NE(hidden.Find(0xA05), nullptr);
    EXPECT_EQ(std::get<Int64>(*hidden.Find(0xA05)), a->Dimension()->MemberIDs()->GetItem(a2));
    // The open node of X2, expanded by hierarchy, in dimension H.
    const auto& open = std::get<std::vector<TRec>>(*rec.Find(0x60F))[0];
    ASSERT_EQ(open.Items.size(), 1u);
    const TRec& x2 = std::get<std::vector<TRec>>(open.Items[0])[0];
    EXPECT_EQ(std::get<Int64>(*x2.Find(0x814)), Dim(view(), "H"));
    EXPECT_TRUE(std::get<bool>(*x2.Find(0x819)));
    // The value sort: all three bytes.
    const TRec& sort = std::get<std::vector<TRec>>(*rec.Find(0x623))[0];
    // No value sort was set in this layout, yet 0x623 still carries all three enumeration tags.
    EXPECT_EQ(Tags(sort), (std::vector<Word>{0x130F, 0x1314, 0x1319}));
}

TEST_F(StatesFixture, ARestoredStateGivesBackTheLayoutInMemoryAndThroughAStream) {
    // A layout with every kind of setting: groups on a hierarchy (one member taken out again,
    // so the tree is no longer in member order), hidden members, expansions and a value sort.
    Layout({"H", "a"}, {"b"});
    TDimensionState* h = State("H");
    const Integer g = h->AddGroup("G");
    h->MoveToGroup(Member(h, "Y1"), g);
    h->MoveToGroup(Member(h, "Y2"), g);
    h->MoveToGroup(Member(h, "Y3"), g);
    h->RemoveFromGroup(Member(h, "Y3"));
    h->SetVisible(Member(h, "Y4"), false);
    State("a")->SetVisible(Member(State("a"), "A1"), false);
    State("a")->SetDisplayName("Letters");
    State("b")->SetTotalAppearance(TTotalAppearance::taLast);
    view()->DrillDown(Child(view()->RowLabelNodes(), "X2"), true);
    view()->DrillDown(Child(view()->RowLabelNodes(), "G"), true);
    view()->SetSortedColumn(0, TValueSortType::soDescending);
    // The text of the full layout before saving; every restore below is judged against it.
    const String before = Snapshot();
    view()->SaveCurrentPivotState("S");
    ASSERT_EQ(view()->CurrentPivotStateName(), "S");
    TStringStream saved;
    // The collection, with state S, is written out now, before the changes, so it can be read back
    // into an emptied view and into a second cube.
    view()->PivotStates()->WriteStream(saved);

    // Change everything.
    view()->MoveDim(Dim(view(), "c"), TDimGroup::dgRow, 0);
    // The changes cover areas, order, groups, visibility, expansions and value sort, so the
    // restore has to undo each kind.
    view()->SwapDims(Dim(view(), "a"), Dim(view(), "b"));
    h->ClearGroup("G");
    State("b")->SetVisible(0, false);
    State("c")->AddGroup("Z");
    State("c")->MoveToGroup(Member(State("c"), "C2"), "Z");
    view()->ExpandAllNodes(State("c"));
    view()->SetSortedColumn(1, TValueSortType::soAscending);
    ASSERT_NE(Snapshot(), before);

    std::vector<TGridInfoEvent> posted;
    // After the name is emptied, assigning "s" restores the state stored as "S". Names match
    // regardless of letter case, and the stored spelling is the one reported.
    view()->SetFCurrentPivotStateName("");
    view()->SetFCurrentPivotStateName("s");
    EXPECT_EQ(view()->CurrentPivotStateName(), "S");
    EXPECT_EQ(Snapshot(), before);

    // Through the stream, into a view that lost its states.
    view()->MoveDim(Dim(view(), "c"), TDimGroup::dgRow, 0);
    view()->PivotStates()->Clear();
    saved.SetPosition(0);
    view()->PivotStates()->ReadStream(saved);
    ASSERT_EQ(view()->PivotStates()->Count(), 1);
    // The state read from the stream is restored as an object, not by its name.
    view()->RestorePivotState(view()->PivotStates()->Items(0));
    EXPECT_EQ(Snapshot(), before);

    // Onto a cube with one more dimension, which stays in no list.
    TQuarlex other{nullptr};
    TViewHost otherHost;
    // The second cube has field e as an extra plain dimension. The state names no e, so e ends up
    // in no area, with group dgNone.
    Build(other, otherHost, {"e"});
    TGridInfo* second = otherHost.View;
    saved.SetPosition(0);
    second->PivotStates()->ReadStream(saved);
    second->RestorePivotState(second->PivotStates()->Items(0));
    const Integer e = Dim(second, "e");
    EXPECT_EQ(second->DimState(e)->DimGroup(), TDimGroup::dgNone);
    for (const TIntegerArray* list : {second->RowDimIDs(), second->ColDimIDs(), second->PageDimIDs()})
        EXPECT_EQ(list->IndexOf(e), -1);
    // H's group tree is rebuilt on the other cube with the same shape and the same hidden members.
    EXPECT_EQ(Tree(State("H", second)->Members()), Tree(h->Members()));
    // Its dimension IDs differ (the composite comes after the extra field): the expansions
    // follow the dimensions by name.
    EXPECT_EQ(Snapshot(second).substr(Snapshot(second).find("row nodes")),
              before.substr(before.find("row nodes")));
    Application()->ProcessMessages();
}

// The two callbacks collect every save and delete in order, with the name each one reports.
TEST_F(StatesFixture, NamesOfStatesAndTheirEvents) {
    Layout({"a"}, {"b"});
    std::vector<String> events;
    view()->OnSavePivotState = [&](TObject*, const String& name) { events.push_back("save " + name); };
    view()->OnDeletePivotState = [&](TObject*, const String& name) { events.push_back("delete " + name); };
    view()->SaveCurrentPivotState("First");
    view()->SaveCurrentPivotState("Second");
    Layout({"b"}, {"a"});
    // Another letter case overwrites and keeps the stored spelling.
    view()->SaveCurrentPivotState("FIRST");
    EXPECT_EQ(view()->PivotStates()->Count(), 2);
    EXPECT_EQ(view()->CurrentPivotStateName(), "First");
    // The overwritten state now has b as its only row, the layout current at the second save of
    // First.
    EXPECT_EQ(Strings(view()->GetCurrentPivotState()->RowDims.get()), (std::vector<String>{"b"}));

    // Naming a state restores it: Second was saved with a in the rows.
    view()->SetFCurrentPivotStateName("second");
    EXPECT_EQ(view()->CurrentPivotStateName(), "Second");
    EXPECT_EQ(Ints(view()->RowDimIDs()), (std::vector<Integer>{Dim(view(), "a")}));
    // An unknown name leaves the current state and the layout as they were.
    view()->SetFCurrentPivotStateName("unknown");
    EXPECT_EQ(view()->CurrentPivotStateName(), "Second");

    // Deleting an unknown name does nothing and raises no event. Deleting the current state clears
    // the current name. That delete event carries the name as it was passed, "SECOND".
    view()->DeletePivotState("nothing");
    view()->DeletePivotState("SECOND");
    EXPECT_EQ(view()->CurrentPivotStateName(), "");
    EXPECT_EQ(view()->GetCurrentPivotState(), nullptr);
    EXPECT_EQ(events, (std::vector<String>{"save First", "save Second", "save First", "delete SECOND"}));
}

// One valid state is given unknown names, a name listed twice, a name listed in two areas, an
// unknown member key and a group index out of range. After the restore, only the valid parts may
// show.
TEST_F(StatesFixture, UnknownNamesKeysAndBadGroupIndexesArePassedOver) {
    Layout({"a"}, {"b"});
    TDimensionState* a = State("a");
    a->SetVisible(Member(a, "A4"), false);
    std::unique_ptr<TPivotState> state = view()->CreateCurrentPivotState();
    a->SetVisible(Member(a, "A4"), true);
    state->RowDims->Add("nowhere");
    state->RowDims->Add("a"); // twice: the first place counts
    state->ColDims->Add("a");
    TStreamedDimState* saved = nullptr;
    for (Integer i = 0; i < state->DimStates->Count(); ++i)
        if (state->DimStates->Items(i)->FieldName == "a") saved = state->DimStates->Items(i);
    ASSERT_NE(saved, nullptr);
    // The saved group says columns, but the name lists decide: a stays in the rows, where it is
    // listed first.
    saved->DimGroup = TDimGroup::dgCol; // the list decides, not this
    TSaveMembers* members = saved->SaveMembers.get();
    ASSERT_NE(members, nullptr);
    // A4 is the last saved member of a, and it was hidden when the state was taken.
    const TSaveMember* a4 = members->Items(members->Count() - 1);
    ASSERT_TRUE(a4->Hidden);
    // An unknown key, and A4 again into a group that does not exist.
    auto* unknown = new TSaveMember;
    unknown->Key = 99999;
    unknown->StringKey = "A9";
    unknown->Hidden = true;
    members->Add(unknown);
    // A second entry for A4 with group index 7. a has no group 7, so this entry must not create
    // one or move A4.
    auto* badGroup = new TSaveMember;
    badGroup->Key = a4->Key;
    badGroup->StringKey = a4->StringKey;
    badGroup->Hidden = true;
    badGroup->InGroup = true;
    badGroup->GroupIndex = 7;
    members->Add(badGroup);
    view()->RestorePivotState(state.get());
    EXPECT_EQ(Ints(view()->RowDimIDs()), (std::vector<Integer>{Dim(view(), "a")}));
    EXPECT_EQ(Ints(view()->ColDimIDs()), (std::vector<Integer>{Dim(view(), "b")}));
    EXPECT_EQ(a->DimGroup(), TDimGroup::dgRow);
    // A4 is hidden by the saved state, and no group beyond Others appears.
    EXPECT_EQ(Tree(a->Members()), "A0 A1 A2 A3 A4- Others");
}

// A cube of 33 dimensions of two members each: 33 of them cannot be active at once, and 32
// give more cells than a cell code holds (each radix is 4 with the group member).
TEST(PivotStateLimits, AStateTheViewCannotHoldLeavesTheViewAsItWas) {
    // Each of the 33 columns holds x in one row and y in the other, giving every dimension the two
    // members the limits depend on. With the group member the radix is 4, and 4^32 is 2^64.
    TCubeDb db;
    String columns, values;
    for (int i = 0; i < 33; ++i) {
        columns += "d" + IntToStr(i) + " TEXT, ";
        values += "'x', ";
    }
    db.Exec("CREATE TABLE t (" + columns + "v REAL)");
    db.Exec("INSERT INTO t VALUES (" + values + "1)");
    String values2;
    for (int i = 0; i < 33; ++i)
        values2 += "'y', ";
    db.Exec("INSERT INTO t VALUES (" + values2 + "2)");
    TQuarlex cube{nullptr};
    cube.Options()->SetShowProgressBar(false);
    for (int i = 0; i < 33; ++i)
        AddDim(cube, "d" + IntToStr(i), TFieldType::ftString)
            ->SetDimGroup(i == 0 ? TDimGroup::dgRow : TDimGroup::dgPage);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from t"));
    TViewHost host;
    TGridInfo* view = host.View;
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    // The counts of rows and pages, "1/32" with d0 alone in the rows, taken before any restore.
    const String before = IntToStr(view->RowDimIDs()->Count()) + "/" + IntToStr(view->PageDimIDs()->Count());
    const Integer rows = view->GetVisibleDataRows();

    // The restored states would hide every first member, which must not stick either.
    view->DimensionStates()->BeginUpdate();
    for (Integer d = 0; d < 33; ++d)
        view->DimState(d)->SetVisible(0, false);
    const String hidden = Bytes(*view->CreateCurrentPivotState());
    for (Integer d = 0; d < 33; ++d)
        view->DimState(d)->SetVisible(0, true);
    view->DimensionStates()->EndUpdate();
    // 33 dimensions in the rows fails on the number active at once; 32 fails on the size of the
    // cell code. Each failure must leave the same unchanged view.
    for (int dims : {33, 32}) {
        auto state = ReadBack<TPivotState>(hidden);
        state->RowDims->Clear();
        for (int i = 0; i < dims; ++i)
            state->RowDims->Add("d" + IntToStr(i));
        // Half of them with a new group too: their trees are replaced rather than kept.
        for (Integer i = 0; i < state->DimStates->Count(); i += 2) {
            auto* g = new TSaveMember;
            g->IsGroup = true;
            g->GroupIndex = 1;
            g->Caption = "G";
            state->DimStates->Items(i)->SaveMembers->Add(g);
        }
        EXPECT_THROW(view->RestorePivotState(state.get()), ECubeError) << dims;
        EXPECT_TRUE(cube.Active()) << dims;
        EXPECT_EQ(IntToStr(view->RowDimIDs()->Count()) + "/" + IntToStr(view->PageDimIDs()->Count()), before);
        // No change is left open after the exception.
        EXPECT_EQ(view->ChangeCount(), 0);
        for (Integer d : {0, 1}) {
            EXPECT_TRUE(view->DimState(d)->GetVisible(0)) << dims;
            EXPECT_EQ(view->DimState(d)->Groups()->Count(), 1) << dims;
            // Three members per dimension: x, y and the group member. No G group remains.
            EXPECT_EQ(view->DimState(d)->MemberCount(), 3) << dims;
        }
        EXPECT_EQ(view->GetVisibleDataRows(), rows) << dims;
    }

    // The same state in a container with the cube's data: its restore frees the new cube's
    // default trees instead of keeping them, and a failure builds that default layout again.
    auto state = ReadBack<TPivotState>(hidden);
    state->RowDims->Clear();
    for (int i = 0; i < 32; ++i)
        state->RowDims->Add("d" + IntToStr(i));
    for (Integer i = 0; i < state->DimStates->Count(); i += 2) {
        auto* g = new TSaveMember;
        g->IsGroup = true;
        g->GroupIndex = 1;
        g->Caption = "G";
        state->DimStates->Items(i)->SaveMembers->Add(g);
    }
    // The current-state entry is written by hand into a container that also carries the cube's
    // data, then compressed the way the view's own saves are.
    TMemoryStream plain;
    cube.WriteContainer(
        plain, true, [&](TStream& s) { WriteStreamedObject(s, state.get(), tagContainerCurrentState); },
        nullptr, 0);
    plain.SetPosition(0);
    TMemoryStream packed;
    CompressStream(plain, packed);
    packed.SetPosition(0);
    // Loading this container rebuilds the cube and then fails on the restore. The checks after it
    // show that the rebuilt cube gets its default layout, with every member visible.
    EXPECT_THROW(view->LoadFromStream(packed), ECubeError);
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(IntToStr(view->RowDimIDs()->Count()) + "/" + IntToStr(view->PageDimIDs()->Count()), before);
    EXPECT_EQ(view->ChangeCount(), 0);
    for (Integer d = 0; d < 33; ++d) {
        const TDimensionState* dimState = view->DimState(d);
        EXPECT_TRUE(dimState->GetVisible(0)) << d;
        EXPECT_TRUE(dimState->GetVisible(1)) << d;
        EXPECT_EQ(dimState->Groups()->Count(), 1) << d;
        EXPECT_EQ(dimState->MemberCount(), 3) << d;
        EXPECT_EQ(dimState->FlatMembers()->Count(), 3) << d;
    }
    EXPECT_EQ(view->GetVisibleDataRows(), rows);
    // The rebuilt layout is a working one: a state it can hold restores onto it.
    auto fits = ReadBack<TPivotState>(hidden);
    fits->RowDims->Clear();
    fits->RowDims->Add("d1");
    view->RestorePivotState(fits.get());
    EXPECT_FALSE(view->DimState(1)->GetVisible(0));
    Application()->ProcessMessages();
}

// ================================================================ the view's container
namespace {

// Grid data on a stream is compressed. The tests edit the plain container and compress it again
// before loading.
String Compressed(const String& container) {
    TStringStream in(container), out;
    CompressStream(in, out);
    return out.DataString();
}

String Uncompressed(const String& compressed) {
    TStringStream in(compressed), out;
    UnCompressStream(in, out);
    return out.DataString();
}

// The entries of a container, in order.
std::vector<Word> Entries(const String& container) {
    TStringStream stream(container);
    CheckTag(stream, tagContainerBegin);
    std::vector<Word> tags;
    for (Word tag = ReadTag(stream); tag != tagContainerEnd; tag = ReadTag(stream)) {
        tags.push_back(tag);
        SkipValue(stream);
    }
    return tags;
}

// Returns the platform exception's message, or "nothing raised" so an expected error that never
// came shows up in the comparison. Other exception types pass through.
String Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const plat::Exception& e) {
        return e.Message();
    }
    return "nothing raised";
}

} // namespace

TEST_F(StatesFixture, EveryCombinationOfFlagsWritesItsEntriesAndReadsBack) {
    // Each pass starts from the same layout and exactly one state named Saved. A2 ends up hidden
    // and A3 is expanded without the hierarchy.
    auto prepare = [&] {
        Layout({"a"}, {"b"});
        State("a")->SetVisible(Member(State("a"), "A2"), true);
        State("a")->SetVisible(Member(State("a"), "A2"), false);
        view()->DrillDown(Child(view()->RowLabelNodes(), "A3"), false);
        view()->PivotStates()->Clear();
        view()->SaveCurrentPivotState("Saved");
    };
    prepare();
    const String layout = Snapshot();
    const char user[] = "user block";
    // Bits 1, 2 and 4 select cube data, pivot states and the current state. Each of the eight
    // values is tried with and without a 10-byte user block.
    for (Integer flags = 0; flags < 8; ++flags) {
        for (bool withUser : {false, true}) {
            prepare();
            ASSERT_EQ(Snapshot(), layout);
            TStringStream saved;
            view()->SaveToStream(saved, flags, withUser ? user : nullptr, withUser ? 10 : 0);
            const String container = Uncompressed(saved.DataString());
            if (flags == 0) {
                // Nothing at all, which a reader refuses at the begin tag.
                EXPECT_EQ(container, "");
                saved.SetPosition(0);
                EXPECT_THROW(view()->LoadFromStream(saved), plat::EStreamError);
                EXPECT_EQ(Snapshot(), layout);
                continue;
            }
            std::vector<Word> expected;
            // Entries must appear in this fixed order, with the user block last.
            if (flags & 1) expected.push_back(tagContainerCubeData);
            if (flags & 2) expected.push_back(tagContainerPivotStates);
            if (flags & 4) expected.push_back(tagContainerCurrentState);
            if (withUser) expected.push_back(tagContainerUserData);
            EXPECT_EQ(Entries(container), expected) << flags;

            // Another layout and no states, then the container read back.
            Layout({"c"}, {"a"});
            view()->PivotStates()->Clear();
            std::vector<Byte> block;
            saved.SetPosition(0);
            view()->LoadFromStream(saved, block);
            Application()->ProcessMessages();
            EXPECT_EQ(String(block.begin(), block.end()), withUser ? "user block" : "") << flags;
            // The lookup ignores case, so "saved" finds Saved only when the states entry was
            // written.
            EXPECT_EQ(view()->PivotStates()->FindState("saved") >= 0, (flags & 2) != 0) << flags;
            // Only the current-state entry brings the layout back. Cube data alone reloads the
            // cube but keeps the changed layout.
            if (flags & 4) {
                EXPECT_EQ(Snapshot(), layout) << flags;
            } else {
                EXPECT_NE(Snapshot(), layout) << flags;
            }
        }
    }
}

TEST_F(StatesFixture, AnInactiveViewRefusesBeforeTheDiskIsTouched) {
    Layout({"a"}, {"b"});
    view()->SaveCurrentPivotState("S");
    const String dir = IncludeTrailingPathDelimiter(GetTempDir());
    const String file = dir + "kvstates_flags6.vx", old = dir + "kvstates_old.vx";
    // Flags 6 write states and the current state but no cube data, so loading this file needs a
    // cube that is already active.
    view()->SaveToFile(file, 6);
    std::ofstream(old, std::ios::binary) << "old contents";

    cube.SetActive(false);
    Application()->ProcessMessages();
    // The save is refused before the old file is opened, so its contents survive.
    EXPECT_EQ(Message([&] { view()->SaveToFile(old, 1); }), "Cannot save inactive grid to the stream");
    std::ifstream in(old, std::ios::binary);
    EXPECT_EQ(String(std::istreambuf_iterator<char>(in), {}), "old contents");

    // Pivot states without cube data need an active cube; the buffer stays as it was.
    char buffer[8] = "buffer";
    // The refusal comes before the user block is copied, so the eight-byte buffer keeps its text
    // and the cube stays closed.
    EXPECT_EQ(Message([&] { view()->LoadFromFile(file, buffer, sizeof buffer); }),
              "Cannot restore pivot state for inactive grid");
    EXPECT_STREQ(buffer, "buffer");
    EXPECT_FALSE(cube.Active());
    std::remove(file.c_str());
    std::remove(old.c_str());
}

TEST_F(StatesFixture, ACubeFileOpensTheCubeBehindAView) {
    Layout({"a"}, {"b"});
    const String layout = Snapshot();
    TStringStream saved;
    const char user[] = "from the cube";
    // A cube's own stream with a 13-byte user block, which the view is expected to recognise and
    // load.
    cube.SaveToStream(saved, user, 13);
    std::vector<String> heard;
    TRecordingControl control;
    control.OnMessage = [&](const TCMQuarlexMessage& m) {
        heard.push_back(m.Event == TQuarlexEvent::keSourceChange     ? "source"
                        : m.Event == TQuarlexEvent::keReadFromStream ? "read"
                                                                     : "other");
    };
    cube.AddLinkedControl(&control);
    // Cleared after linking, so only the messages caused by the load are counted.
    heard.clear();
    std::vector<String> opened;
    cube.BeforeOpen = [&](TObject*) { opened.push_back("before"); };
    cube.AfterOpen = [&](TObject*) { opened.push_back("after"); };
    saved.SetPosition(0);
    char buffer[16] = {};
    // The view returns the block's length. The buffer was zero-filled and is larger than 13, so
    // the copied text ends with a terminator.
    EXPECT_EQ(view()->LoadFromStream(saved, buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "from the cube");
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(heard, (std::vector<String>{"source", "read"}));
    EXPECT_EQ(opened, (std::vector<String>{"before", "after"}));
    Application()->ProcessMessages();
    Layout({"a"}, {"b"});
    // The cube file carries no layout, so the layout is set again before the comparison; equality
    // then means the data came back unchanged.
    EXPECT_EQ(Snapshot(), layout);
}

TEST_F(StatesFixture, AContainerThatFailsChangesNothing) {
    Layout({"a"}, {"b"});
    view()->SaveCurrentPivotState("S");
    TStringStream saved;
    view()->SaveToStream(saved, 7, "0123456789", 10);
    const String container = Uncompressed(saved.DataString());
    // A placement byte of 9 in the first dimension state of the current layout.
    const String marker("\x14\x0C\x03", 3);
    // The pattern is tag 0x0C14 followed by type 03. rfind takes the last one, which lies in the
    // current-state entry, since with flags 7 that entry comes after the states. The byte after
    // the pattern is the value; 9 is out of its range.
    const size_t at = container.rfind(marker);
    ASSERT_NE(at, String::npos);
    String damaged = container;
    damaged[at + 3] = 9;

    Layout({"c"}, {"a"});
    view()->SaveCurrentPivotState("Other");
    const String layout = Snapshot();
    // The first dimension's address is kept, to show below that the cube's dimensions were not
    // built again.
    const TDimension* dimension = cube.Dimensions()->Items(0);
    std::vector<String> heard;
    TRecordingControl control;
    control.OnMessage = [&](const TCMQuarlexMessage&) { heard.push_back("heard"); };
    cube.AddLinkedControl(&control);
    heard.clear();
    char buffer[16] = "untouched";
    TStringStream in(Compressed(damaged));
    EXPECT_EQ(Message([&] { view()->LoadFromStream(in, buffer, sizeof buffer); }), "Invalid property value");
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(heard.empty()) << "the cube was not touched";
    EXPECT_EQ(cube.Dimensions()->Items(0), dimension);
    EXPECT_EQ(Snapshot(), layout);
    EXPECT_EQ(view()->PivotStates()->Count(), 2);
    EXPECT_EQ(view()->CurrentPivotStateName(), "Other");

    // A user block longer than the buffer is refused the same way.
    char small[4] = "abc";
    // The intact grid data, but its 10-byte user block does not fit the four-byte buffer.
    TStringStream whole(saved.DataString());
    EXPECT_THROW(view()->LoadFromStream(whole, small, sizeof small), plat::EStreamError);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(cube.Dimensions()->Items(0), dimension);
    EXPECT_EQ(Snapshot(), layout);
    Application()->ProcessMessages();
}

// ================================================================ damaged input
namespace {

// An open-node record nested depth levels deep (root at depth 1), built by hand.
String DeepOpenNodes(int depth) {
    // Built from the innermost node outward. Each level wraps the previous text in a one-item
    // array record stored under 0x805 with type 19 and a four-byte length. Depth 1 is just 00 08
    // FF 08.
    String inner;
    for (int level = depth; level >= 1; --level) {
        TStringStream node;
        WriteTag(node, 0x800);
        if (!inner.empty()) {
            TStringStream list;
            WriteTag(list, tagArrayBegin);
            WriteTag(list, tagArrayCount);
            WriteInteger(list, 1);
            WriteTag(list, tagArrayItems);
            list.WriteBuffer(inner.data(), Integer(inner.size()));
            WriteTag(list, tagArrayEnd);
            const String bytes = list.DataString();
            WriteTag(node, 0x805);
            WriteValueType(node, TkvValueType::vtStreamedObject);
            // The length is copied from memory as four bytes; the readers take it as
            // little-endian.
            const Integer size = Integer(bytes.size());
            node.WriteBuffer(&size, 4);
            node.WriteBuffer(bytes.data(), size);
        }
        WriteTag(node, 0x8FF);
        inner = node.DataString();
    }
    return inner;
}

// The number of levels on the longest chain of children. Null or empty gives 0, and a single root
// without children gives 1.
Integer Depth(const TOpenDimNodes* nodes) {
    Integer depth = 0;
    for (Integer i = 0; nodes != nullptr && i < nodes->Count(); ++i)
        depth = std::max(depth, 1 + Depth(nodes->Items(i)->Children()));
    return depth;
}

} // namespace

TEST(PivotStateNesting, ExpansionsAreWrittenOnlyAsDeepAsAReaderTakesThem) {
    // In memory a tree may be deeper than the stream carries.
    TPivotState state;
    state.OpenRowNodes = std::make_unique<TOpenDimNodes>();
    TOpenDimNode* node = new TOpenDimNode;
    state.OpenRowNodes->Add(node);
    // A root plus 39 children, one level each, 40 levels in all.
    for (int i = 1; i < 40; ++i)
        node = node->AddChild();
    TPivotStates states(nullptr);
    TPivotState* saved = states.Add("deep");
    saved->OpenRowNodes = std::move(state.OpenRowNodes);
    TStringStream stream;
    WriteStreamedObject(stream, &states, tagContainerPivotStates);
    // A container entry adds 7 bytes: a 2-byte tag, a type byte and a 4-byte length.
    ASSERT_EQ(Integer(stream.DataString().size()), 7 + states.StreamSize());
    // Read back as a view's container nests it: the deepest level the stream takes.
    stream.SetPosition(2);
    TPivotStates back(nullptr);
    ReadStreamedObject(stream, back);
    // The tree comes back exactly MaxStreamedDepth deep, so the writer left out the levels below
    // that.
    EXPECT_EQ(Depth(back.Items(0)->OpenRowNodes.get()), TOpenDimNode::MaxStreamedDepth);

    // A record nested deeper than the cap is refused, whatever its size.
    TStringStream deep(DeepOpenNodes(80));
    TOpenDimNode read;
    // The refused read leaves the node without children.
    EXPECT_THROW(read.ReadStream(deep), kv::EStreamError);
    EXPECT_EQ(read.Children(), nullptr);
}

// About 2,000 truncated and mutated containers and states: each loads, or raises a stream error (or the
// cube's own error) with the cube, the layout, the pivot states and the buffer as they were.
TEST_F(StatesFixture, DamagedContainersAndStatesChangeNothing) {
    Layout({"H", "a"}, {"b"});
    TDimensionState* h = State("H");
    h->MoveToGroup(Member(h, "Y1"), h->AddGroup("G"));
    State("a")->SetVisible(Member(State("a"), "A2"), false);
    view()->DrillDown(Child(view()->RowLabelNodes(), "X2"), true);
    view()->SetSortedColumn(0, TValueSortType::soAscending);
    view()->SaveCurrentPivotState("One");
    Layout({"c"}, {"H"});
    view()->SaveCurrentPivotState("Two");
    TStringStream full, statesOnly;
    view()->SaveToStream(full, 7, "0123456789", 10);
    view()->SaveToStream(statesOnly, 6, "0123456789", 10);
    // Two plain containers: one with cube data (flags 7) and one with states only (flags 6), both
    // with the user block.
    const String bases[] = {Uncompressed(full.DataString()), Uncompressed(statesOnly.DataString())};

    // A fixed seed makes every run try the same mutations.
    std::mt19937 rng(20261214);
    int loaded = 0, refused = 0;
    auto attempt = [&](const String& container, bool compressed) {
        // Everything a failed load must leave unchanged is recorded first: the layout, the
        // dimensions' address, the states' bytes, the current name and the buffer.
        const String layout = Snapshot();
        const TDimensions* dims = cube.Dimensions();
        const String states = Hex(Bytes(*view()->PivotStates()));
        const String current = view()->CurrentPivotStateName();
        char buffer[12] = "untouched";
        bool failed = false;
        try {
            if (compressed) {
                TStringStream in(Compressed(container));
                view()->LoadFromStream(in, buffer, sizeof buffer);
            } else {
                TStringStream in(container);
                // The plain path reads the container directly, skipping decompression, with a
                // target that writes the user block into the buffer.
                TUserDataTarget target(buffer, sizeof buffer);
                view()->ReadCommonStream(in, target);
            }
        } catch (const plat::EStreamError&) {
            failed = true;
        } catch (const ECubeError&) {
            failed = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
            failed = true;
        }
        // Posted messages are handled before the comparison, so a delayed update would also show
        // up as a change.
        Application()->ProcessMessages();
        if (failed) {
            ++refused;
            ASSERT_TRUE(cube.Active());
            ASSERT_EQ(cube.Dimensions(), dims);
            ASSERT_EQ(Snapshot(), layout);
            ASSERT_EQ(Hex(Bytes(*view()->PivotStates())), states);
            ASSERT_EQ(view()->CurrentPivotStateName(), current);
            ASSERT_STREQ(buffer, "untouched");
        } else {
            ++loaded;
            // Whatever was taken is a view that lays out and computes.
            ASSERT_TRUE(cube.Active());
            // A load that succeeded must still leave consistent cube data and a layout that
            // computes.
            CheckCubeData(*cube.Dimensions(), *cube.Summaries(), *cube.FactTable(), 0);
            Snapshot();
        }
    };

    for (const String& base : bases) {
        // Every cut.
        for (size_t cut = 0; cut < base.size(); cut += 1 + cut / 24)
            attempt(base.substr(0, cut), false);
        // Flipped bytes, a few compressed.
        for (int round = 0; round < 720; ++round) {
            String bytes = base;
            // One to four changes. Each either replaces a byte with a random value (one time in
            // three) or flips a single bit.
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                const size_t at = rng() % bytes.size();
                bytes[at] = (rng() % 3 == 0) ? char(rng()) : char(bytes[at] ^ (1 << (rng() % 8)));
            }
            attempt(bytes, round % 10 == 0);
        }
        // Array counts of 2^31 - 1.
        const String count("\x14\x01\x04", 3);
        for (size_t at = base.find(count); at != String::npos; at = base.find(count, at + 1)) {
            String bytes = base;
            bytes.replace(at, 4, String("\x14\x01\x06\xFF\xFF\xFF\x7F", 7));
            attempt(bytes, false);
        }
    }
    // A current state whose row expansions nest beyond the cap.
    {
        TStringStream state;
        WriteTag(state, 0x600);
        const String deep = DeepOpenNodes(60);
        TStringStream list;
        WriteTag(list, tagArrayBegin);
        WriteTag(list, tagArrayCount);
        WriteInteger(list, 1);
        WriteTag(list, tagArrayItems);
        list.WriteBuffer(deep.data(), Integer(deep.size()));
        WriteTag(list, tagArrayEnd);
        const String nodes = list.DataString();
        WriteTag(state, 0x60F);
        WriteValueType(state, TkvValueType::vtStreamedObject);
        const Integer size = Integer(nodes.size());
        state.WriteBuffer(&size, 4);
        state.WriteBuffer(nodes.data(), size);
        WriteTag(state, 0x6FF);
        TStringStream container;
        WriteTag(container, tagContainerBegin);
        const String body = state.DataString();
        WriteTag(container, tagContainerCurrentState);
        WriteValueType(container, TkvValueType::vtStreamedObject);
        const Integer bodySize = Integer(body.size());
        container.WriteBuffer(&bodySize, 4);
        container.WriteBuffer(body.data(), bodySize);
        WriteTag(container, tagContainerEnd);
        const int before = refused;
        attempt(container.DataString(), true);
        // This one container must be refused, not loaded.
        EXPECT_EQ(refused, before + 1);
    }
    EXPECT_GT(loaded, 0);
    // Most mutations must be refused, and at least one must still load.
    EXPECT_GT(refused, 1000);
}

// A state restored onto a view whose tree already has its groups keeps that tree and takes only
// the visibility; a renamed member means another tree, which is built anew.
TEST_F(StatesFixture, RestoringOntoTheSameGroupsTakesTheSavedVisibilityAndCaptions) {
    Layout({"a"}, {"b"});
    TDimensionState* a = State("a");
    a->MoveToGroup(Member(a, "A1"), a->AddGroup("G"));
    a->SetVisible(Member(a, "A3"), false);
    std::unique_ptr<TPivotState> state = view()->CreateCurrentPivotState();
    const String saved = Tree(a->Members());
    // G(A1) follows Others, and A3 is hidden.
    ASSERT_EQ(saved, "A0 A2 A3- A4 Others G(A1)");

    a->SetVisible(Member(a, "A3"), true);
    a->SetVisible(Member(a, "A4"), false);
    const TDimMember* node = a->Member(Member(a, "A0"));
    // The groups are unchanged, so the restore keeps the same tree. Only visibility comes back: A3
    // hidden again and A4 shown.
    view()->RestorePivotState(state.get());
    EXPECT_EQ(Tree(a->Members()), saved);
    EXPECT_EQ(a->Member(Member(a, "A0")), node) << "the tree was kept";

    // A renamed member makes the saved tree differ, so the restore builds a new one from the saved
    // captions.
    a->SetCaption(Member(a, "A2"), "renamed");
    view()->RestorePivotState(state.get());
    EXPECT_EQ(Tree(a->Members()), saved);
    EXPECT_NE(Child(view()->RowLabelNodes(), "A2"), nullptr);
    EXPECT_EQ(Child(view()->RowLabelNodes(), "A3"), nullptr) << "hidden again";
}

// Calculated summaries are part of a state: those of the view are dropped and the saved ones
// made again, the cube's summaries take their saved settings.
TEST_F(StatesFixture, ARestoreMakesTheSavedCalculatedSummariesAgain) {
    Layout({"a"}, {"b"});
    TSummarySettings* settings = view()->SummarySettings();
    // A calculated summary is added to the view's settings. It becomes part of the state written
    // below.
    settings->AddSummary("Twice", "\"v\" * 2");
    std::unique_ptr<TPivotState> state = view()->CreateCurrentPivotState();
    TStringStream bytes;
    state->WriteStream(bytes);
    const String before = Snapshot();

    // The calculated summary is removed, another is added and the plain summary's display name is
    // changed, so the restore has all three to undo.
    settings->RemoveSummary("Twice");
    settings->AddSummary("Other", "\"v\" + 1");
    settings->Items(0)->SetDisplayName("changed");
    auto read = ReadBack<TPivotState>(bytes.DataString());
    view()->RestorePivotState(read.get());
    ASSERT_EQ(settings->Count(), 2);
    EXPECT_EQ(settings->Items(0)->DisplayName(), "v");
    EXPECT_EQ(settings->Items(1)->DisplayName(), "Twice");
    EXPECT_EQ(settings->Items(1)->Formula(), "\"v\" * 2");
    EXPECT_TRUE(settings->Items(1)->GetCalculated());
    EXPECT_EQ(settings->Items(1)->SettingsIndex(), 1);
    EXPECT_EQ(Snapshot(), before);
    Double value = 0;
    // The last visible data row in the first column. The recreated summary must aggregate there.
    TIntegerArray* total = view()->RowCol2SumIndex(view()->GetVisibleDataRows() - 1, 0);
    EXPECT_TRUE(settings->Items(1)->GetAggregate(total, TFunction::stSum, value));
}

// Grid data holds the cube in its own summary order, which need not be the order the view shows
// (settings made before activation come first, as the demo makes them); the current state that
// comes with it puts the shown order back. So does a state restored over another order.
TEST(PivotStateSummaryOrder, GridDataAndStatesBringBackTheOrderOfTheSummaries) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (a TEXT, v REAL, w REAL, x REAL)");
    db.Exec("INSERT INTO t VALUES ('A', 1, 10, 100), ('B', 2, 20, 200)");
    TQuarlex cube(nullptr);
    cube.Options()->SetShowProgressBar(false);
    AddDim(cube, "a", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
    for (const char* field : {"v", "w", "x"})
        AddSum(cube, field);
    cube.SetDataSet(db.Query("select * from t"));
    TViewHost host;
    TGridInfo* view = host.View;
    TSummarySettings* settings = view->SummarySettings();
    // Settings made before activation put x and v first, so the shown order x, v, w is not the
    // cube's order v, w, x.
    for (const char* field : {"x", "v"}) {
        TSummaryInfo* info = settings->Add();
        info->SetFieldName(field);
        info->SetDisplayName(field);
        info->InitAllChilds();
    }
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    // The summaries as the columns show them, each with its grand total.
    auto shown = [&] {
        String out;
        for (Integer c = 0; c < view->GetVisibleDataCols(); ++c) {
            Integer sum = -1;
            TFunction func;
            TSubFunction sub;
            view->Col2SumFun(c, sum, func, sub);
            Double value = 0;
            view->GetDataAsDouble(view->GetVisibleDataRows() - 1, c, value);
            out += settings->Items(sum)->FieldName() + "=" + FloatToStr(value) + " ";
        }
        return out;
    };
    // Each column's field with its grand total: 100+200, 1+2 and 10+20.
    const String order = "x=300 v=3 w=30 ";
    ASSERT_EQ(shown(), order);

    TStringStream data;
    view->SaveToStream(data, TGridInfo::sfCubeData | TGridInfo::sfPivotStates | TGridInfo::sfCurrentState);
    cube.SetActive(false);
    Application()->ProcessMessages();
    data.SetPosition(0);
    view->LoadFromStream(data);
    Application()->ProcessMessages();
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(shown(), order);
    // After the reload, every summary's settings index equals its position.
    for (Integer i = 0; i < settings->Count(); ++i)
        EXPECT_EQ(settings->Items(i)->SettingsIndex(), i);

    view->SaveCurrentPivotState("S");
    settings->BeginUpdate();
    // w is moved to the front, so the order is no longer the one saved in S.
    settings->Items(2)->SetIndex(0);
    settings->EndUpdate();
    Application()->ProcessMessages();
    ASSERT_EQ(shown(), "w=30 x=300 v=3 ");
    // After the name is emptied, naming S again restores it, and with it the saved summary order.
    view->SetFCurrentPivotStateName("");
    view->SetFCurrentPivotStateName("S");
    Application()->ProcessMessages();
    EXPECT_EQ(shown(), order);
}
