// Typed fields: buffer encodings, conversions, cuts, ranges, texts and validation.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>

#include "TestDataSet.h"
#include "platform/runtime/DateTime.h"

using namespace plat;
using kvtest::TTestDataSet;

namespace {

// One field of each type. S holds 5 bytes, W holds 3 UTF-16 units, B keeps 2 decimal places with
// precision 10, BY is 3 bytes and VB at most 4. Append leaves the dataset in insert mode, so the
// tests write fields without calling Edit.
class FieldsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the shared format settings so the expected display texts for currency, numbers
        // and dates hold.
        ResetFormatSettings();
        ds = std::make_unique<TTestDataSet>(nullptr);
        auto& d = ds->FieldDefs();
        d.Add("S", TFieldType::ftString, 5);
        d.Add("W", TFieldType::ftWideString, 3);
        d.Add("I", TFieldType::ftInteger);
        d.Add("SI", TFieldType::ftSmallint);
        d.Add("WO", TFieldType::ftWord);
        d.Add("L", TFieldType::ftLargeint);
        d.Add("F", TFieldType::ftFloat);
        d.Add("C", TFieldType::ftCurrency);
        // Add returns the new definition, so its precision can be set at once.
        d.Add("B", TFieldType::ftBCD, 2)->SetPrecision(10);
        d.Add("BO", TFieldType::ftBoolean);
        d.Add("D", TFieldType::ftDate);
        d.Add("T", TFieldType::ftTime);
        d.Add("DT", TFieldType::ftDateTime);
        d.Add("BY", TFieldType::ftBytes, 3);
        d.Add("VB", TFieldType::ftVarBytes, 4);
        ds->Open();
        ds->Append();
    }
    TField* F(const char* name) { return ds->FieldByName(name); }
    std::unique_ptr<TTestDataSet> ds;
};

// Returns the message of any Exception that f throws, or "(no error)" if f completes. Exceptions
// of other types pass through.
String ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

TEST_F(FieldsFixture, TextIsCutToTheFieldSizeOnACharacterBoundary) {
    F("S")->SetAsString("h\xC3\xA9llo w"); // "héllo w": 'é' is two bytes
    // Cut at 5 bytes: h (1), é (2), l, l fill them exactly. For "abc€", the three bytes of the
    // euro sign would reach byte 6, so the whole character is dropped.
    EXPECT_EQ(F("S")->AsString(), "h\xC3\xA9ll");
    F("S")->SetAsString("ab\xE2\x82\xAC"); // "ab€": the euro sign would end past byte 5
    EXPECT_EQ(F("S")->AsString(), "ab\xE2\x82\xAC");
    F("S")->SetAsString("abc\xE2\x82\xAC");
    EXPECT_EQ(F("S")->AsString(), "abc");
    F("W")->SetAsString("x\xF0\x9F\x98\x80y"); // an emoji is a surrogate pair in UTF-16
    // Cut at 3 UTF-16 units: x plus the pair is 3 and fits; ab plus the pair would be 4, so the
    // pair goes.
    EXPECT_EQ(F("W")->AsString(), "x\xF0\x9F\x98\x80");
    F("W")->SetAsString("ab\xF0\x9F\x98\x80");
    EXPECT_EQ(F("W")->AsString(), "ab") << "half a surrogate pair is never kept";
    EXPECT_EQ(F("W")->AsVariant().Type(), varOleStr);
    // DataSize is one byte more than the size for S (5 + 1). For W it is one unit more, counted in
    // two-byte units: (3 + 1) × 2.
    EXPECT_EQ(F("S")->DataSize(), 6);
    EXPECT_EQ(F("W")->DataSize(), 8);
}

TEST_F(FieldsFixture, IntegersCheckTheRangeOfTheirStorage) {
    F("SI")->SetAsInteger(-32768);
    EXPECT_EQ(F("SI")->AsInteger(), -32768);
    // The range check follows the storage type, and the message names the value, the field and the
    // range.
    EXPECT_EQ(ErrorOf([&] { F("SI")->SetAsInteger(40000); }),
              "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
    EXPECT_EQ(ErrorOf([&] { F("WO")->SetAsInteger(-1); }),
              "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535");
    auto* i = static_cast<TIntegerField*>(F("I"));
    i->SetMinValue(1);
    i->SetMaxValue(10);
    // MinValue and MaxValue narrow the range further, so 11 is refused above the maximum of 10.
    EXPECT_THROW(i->SetAsInteger(11), EDatabaseError);
    // Surrounding spaces are ignored when text is parsed, but any other stray character is
    // refused.
    i->SetAsString(" 7 ");
    EXPECT_EQ(i->AsInteger(), 7);
    EXPECT_EQ(ErrorOf([&] { i->SetAsString("7x"); }), "'7x' is not a valid integer value for field 'I'");
    // Empty text stores null, and reading a null as an integer gives 0.
    i->SetAsString("");
    EXPECT_TRUE(i->IsNull());
    EXPECT_EQ(i->AsInteger(), 0);
    F("L")->SetAsLargeInt(INT64_C(5000000000));
    EXPECT_EQ(F("L")->AsString(), "5000000000");
    // 5000000000 is beyond the 32-bit range, so AsInteger raises instead of truncating.
    EXPECT_THROW(F("L")->AsInteger(), EDatabaseError) << "no silent wrap to 32 bits";
    F("I")->SetAsFloat(2.5);
    EXPECT_EQ(F("I")->AsInteger(), 2) << "halves round to even";
}

TEST_F(FieldsFixture, VariantTypesMatchTheFieldTypeTable) {
    F("S")->SetAsString("a");
    F("I")->SetAsInteger(1);
    F("SI")->SetAsInteger(1);
    F("WO")->SetAsInteger(1);
    F("L")->SetAsInteger(1);
    F("F")->SetAsFloat(1);
    F("C")->SetAsFloat(1);
    F("B")->SetAsFloat(1);
    F("BO")->SetAsBoolean(true);
    F("D")->SetAsDateTime(1);
    F("T")->SetAsDateTime(0.5);
    F("DT")->SetAsDateTime(1.5);
    // For each field, the Variant type follows the field type table, and Clear turns the value
    // into a null Variant and empty text.
    for (const char* name : {"S", "I", "SI", "WO", "L", "F", "C", "B", "BO", "D", "T", "DT"}) {
        TField* f = F(name);
        EXPECT_EQ(f->AsVariant().Type(), FieldTypeToVariantType(f->DataType())) << name;
        f->Clear();
        EXPECT_TRUE(f->AsVariant().IsNull()) << name;
        EXPECT_EQ(f->AsString(), "") << name;
    }
}

TEST_F(FieldsFixture, BcdKeepsItsDecimalPlacesAndRoundsHalvesAway) {
    F("B")->SetAsString("12.345");
    // Currency raw values are scaled by 10000, so 12.345 rounded to two places is 12.35, raw
    // 123500.
    EXPECT_EQ(F("B")->AsCurrency(), Currency::FromRaw(123500));
    F("B")->SetAsFloat(-0.005);
    // -0.005 rounds away from zero to -0.01, raw -100.
    EXPECT_EQ(F("B")->AsCurrency(), Currency::FromRaw(-100));
    F("B")->SetAsCurrency(Currency::FromRaw(123456789000)); // 12345678.90: ten digits
    EXPECT_THROW(F("B")->SetAsCurrency(Currency::FromRaw(INT64_C(9223372036854775807))), EDatabaseError)
        << "more digits than the precision of 10";
    // Raw INT64 max has more than ten digits, so the write is refused and the field keeps the
    // ten-digit value stored before.
    EXPECT_EQ(F("B")->AsCurrency(), Currency::FromRaw(123456789000)) << "the failed write changed nothing";
    // CurrencyToBcd with precision 32 and 4 places round-trips the most negative Currency. Raw
    // 15000 is 1.5, which fits in one decimal place.
    TBcd bcd = CurrencyToBcd(Currency::FromRaw(INT64_MIN), 32, 4);
    EXPECT_EQ(BcdToCurrency(bcd), Currency::FromRaw(INT64_MIN));
    EXPECT_DOUBLE_EQ(BcdToDouble(CurrencyToBcd(Currency::FromRaw(15000), 32, 1)), 1.5);
}

TEST_F(FieldsFixture, DatesSurviveTheirBufferEncodings) {
    struct Case {
        TFieldType type;
        TDateTime value;
        TDateTime expected;
    };
    TDateTime day = EncodeDate(2024, 2, 29);
    TDateTime time = EncodeTime(13, 45, 30, 250);
    // A date keeps only the day part and a time only the fraction. A negative value and the
    // earliest date must survive the round trip too.
    for (const Case& c : std::vector<Case>{{TFieldType::ftDateTime, day + time, day + time},
                                           {TFieldType::ftDate, day + time, day},
                                           {TFieldType::ftTime, day + time, time},
                                           {TFieldType::ftDateTime, -1.25, -1.25},
                                           {TFieldType::ftDate, EncodeDate(1, 1, 1), EncodeDate(1, 1, 1)},
                                           {TFieldType::ftDateTime, 0, 0}}) {
        // Eight bytes hold the largest of the three native encodings.
        Byte buffer[8];
        DateTimeToNative(c.type, c.value, buffer);
        // The tolerance allows for floating-point error in the encoding.
        EXPECT_NEAR(NativeToDateTime(c.type, buffer), c.expected, 1e-9)
            << static_cast<int>(c.type) << " " << c.value;
    }
    Integer days;
    // The native date is an Integer day count.
    DateTimeToNative(TFieldType::ftDate, 0, &days);
    EXPECT_EQ(days, DateDelta + 0) << "1899-12-30 is day 693594 counted from 0001-01-01 as day 1";

    // Parsed and shown with the default short date and long time formats.
    F("DT")->SetAsString("3/4/2021 10:30:00 AM");
    EXPECT_EQ(F("DT")->DisplayText(), "3/4/2021 10:30:00 AM");
    F("D")->SetAsDateTime(day + time);
    EXPECT_EQ(F("D")->DisplayText(), "2/29/2024");
    F("D")->SetDisplayFormat("yyyy-mm-dd");
    EXPECT_EQ(F("D")->DisplayText(), "2024-02-29");
    // DisplayFormat changes only the display text, never the edit text.
    EXPECT_EQ(F("D")->Text(), "2/29/2024") << "the edit text keeps the short date format";
    // A month of 31 is not valid, so parsing fails.
    EXPECT_THROW(F("D")->SetAsString("31/31/2021"), EDatabaseError);
}

TEST_F(FieldsFixture, TextsFollowFormatsAndDisplayValues) {
    F("F")->SetAsFloat(1234.5);
    EXPECT_EQ(F("F")->DisplayText(), "1234.5");
    F("F")->SetDisplayFormat("#,##0.00");
    // With the format, the integer part is grouped and two decimals are always shown.
    EXPECT_EQ(F("F")->DisplayText(), "1,234.50");
    F("C")->SetAsFloat(2.5);
    // The currency display text has the currency sign; the edit text has only the number.
    EXPECT_EQ(F("C")->DisplayText(), "$2.50");
    EXPECT_EQ(F("C")->Text(), "2.50");
    EXPECT_EQ(F("F")->Alignment(), TAlignment::taRightJustify);

    auto* b = static_cast<TBooleanField*>(F("BO"));
    // DisplayValues gives the true text and the false text, separated by ";". As "n" and "YE"
    // show, a case-insensitive prefix of either one is accepted.
    b->SetDisplayValues("Yes;No");
    b->SetAsString("n");
    EXPECT_FALSE(b->AsBoolean());
    EXPECT_EQ(b->DisplayText(), "No");
    b->SetText("YE");
    EXPECT_TRUE(b->AsBoolean());
    EXPECT_EQ(ErrorOf([&] { b->SetAsString("maybe"); }),
              "'maybe' is not a valid boolean value for field 'BO'");

    // OnGetText replaces the field's own formatting. The display flag tells DisplayText (true)
    // from Text (false).
    F("I")->OnGetText = [](TField* f, String& text, bool display) {
        text = display ? "#" + IntToStr(f->AsInteger()) : IntToStr(f->AsInteger());
    };
    // OnSetText replaces parsing: SetText("21") stores 21 × 2 = 42, which OnGetText shows as
    // "#42".
    F("I")->OnSetText = [](TField* f, const String& text) { f->SetAsInteger(StrToInt(text) * 2); };
    F("I")->SetText("21");
    EXPECT_EQ(F("I")->DisplayText(), "#42");
    // Integer fields have no DateTime conversion, so reading one that way raises.
    EXPECT_THROW(F("I")->AsDateTime(), EDatabaseError);
    EXPECT_EQ(ErrorOf([&] { F("I")->AsDateTime(); }), "Cannot access field 'I' as type DateTime");
}

TEST_F(FieldsFixture, BytesKeepTheirLengthAndPadding) {
    F("BY")->SetAsString(String("a\0b", 3));
    // A fixed-size bytes field keeps embedded zero bytes and pads shorter values with zeros up to
    // 3 bytes.
    EXPECT_EQ(F("BY")->AsString(), String("a\0b", 3));
    F("BY")->SetAsString("z");
    EXPECT_EQ(F("BY")->AsString(), String("z\0\0", 3));
    F("VB")->SetAsString("hello");
    // A variable bytes field keeps at most 4 bytes. Its Variant is a byte array with a zero-based
    // high bound of 3.
    EXPECT_EQ(F("VB")->AsString(), "hell");
    Variant v = F("VB")->AsVariant();
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(VarArrayHighBound(v, 1), 3);
    // Writing a two-element byte array stores exactly two bytes.
    F("VB")->SetAsVariant(
        VarArrayOf({Variant(static_cast<unsigned char>(1)), Variant(static_cast<unsigned char>(2))}));
    EXPECT_EQ(F("VB")->AsString(), String("\x01\x02", 2));
}

TEST_F(FieldsFixture, OnValidateSeesTheNewValueAndCanRejectIt) {
    F("I")->SetAsInteger(1);
    Integer seen = 0;
    // OnValidate runs before the value is stored, yet AsInteger already returns the new value.
    // Throwing from it keeps the old value.
    F("I")->OnValidate = [&](TField* f) {
        seen = f->AsInteger();
        if (seen < 0) throw EDatabaseError("negative");
    };
    F("I")->SetAsInteger(5);
    EXPECT_EQ(seen, 5);
    EXPECT_THROW(F("I")->SetAsInteger(-3), EDatabaseError);
    EXPECT_EQ(seen, -3);
    EXPECT_EQ(F("I")->AsInteger(), 5) << "a rejected value is not stored";
}

TEST(FieldDefsTest, AddRejectsMissingAndDuplicateNamesAndUpdateBracketsChanges) {
    TTestDataSet ds(nullptr);
    TFieldDefs& defs = ds.FieldDefs();
    // Names are compared ignoring case, and the duplicate message quotes the new name.
    EXPECT_EQ(ErrorOf([&] { defs.Add("", TFieldType::ftInteger); }), "Field name missing");
    defs.Add("A", TFieldType::ftInteger);
    EXPECT_EQ(ErrorOf([&] { defs.Add("a", TFieldType::ftString); }), "Duplicate field name 'a'");
    // FieldNo counts from 1 and is renumbered after a delete, so B moves from 2 to 1.
    EXPECT_EQ(defs.Find("A")->FieldNo(), 1);
    defs.Add("B", TFieldType::ftString, 8);
    defs.Delete(0);
    EXPECT_EQ(defs.Find("B")->FieldNo(), 1);
    EXPECT_EQ(defs.IndexOf("zz"), -1);

    // Definitions from persistent fields: calculated ones are left out.
    TTestDataSet other(nullptr);
    auto* a = new TIntegerField(&other);
    a->SetFieldName("X");
    a->SetDataSet(&other);
    auto* c = new TStringField(&other);
    c->SetFieldName("Calc");
    c->SetFieldKind(TFieldKind::fkCalculated);
    c->SetDataSet(&other);
    // Builds definitions from the data fields only; the calculated field gets none.
    other.InitFieldDefsFromFields();
    ASSERT_EQ(other.FieldDefs().Count(), 1);
    EXPECT_EQ(other.FieldDefs()[0]->Name(), "X");
    auto* dup = new TIntegerField(&other);
    dup->SetFieldName("x");
    // The case-insensitive duplicate check also applies when a field joins a dataset.
    EXPECT_EQ(ErrorOf([&] { dup->SetDataSet(&other); }), "Duplicate field name 'x'");
}

namespace {

// Names that equal each other in every way the lookups tell apart: ASCII case, case outside
// ASCII, characters the collation weighs the same (full-width letters, controls, sharp s).
const std::vector<String> LookupNames{"Amount",
                                      "AMOUNT",
                                      "amount",
                                      "Am\x01ount",
                                      "\xC3\x84RGER",
                                      "\xC3\xA4rger",
                                      "\xC3\xA4RGER",
                                      "Arger",
                                      "\xEF\xBC\xA1",
                                      "a",
                                      "A",
                                      "Stra\xC3\x9F"
                                      "e",
                                      "STRASSE",
                                      "strasse",
                                      "x y",
                                      "x_y",
                                      ""};

// The lookup as a plain search of the list: the first name equal ignoring ASCII case, failing
// that the first equal by the collation.
template <class List, class NameOf> int SearchInOrder(const List& list, const String& name, NameOf nameOf) {
    // The ASCII pass runs over the whole list before the collation pass, so an ASCII-case match
    // anywhere wins over an earlier match by collation.
    int i = 0;
    for (const auto& item : list) {
        if (SameText(nameOf(item), name)) return i;
        ++i;
    }
    i = 0;
    for (const auto& item : list) {
        if (AnsiSameText(nameOf(item), name)) return i;
        ++i;
    }
    return -1;
}

// True when every byte is below 0x80.
bool IsAsciiName(const String& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

// Random adds, renames, removals, moves and clears; after each, every name is looked up against
// a search of the list. Names outside ASCII are sought only now and then, so ASCII names are
// also added while the lookups have not yet needed the collator for them.
TEST(FieldDefsTest, LookupsByNameAnswerAsASearchOfTheListInOrder) {
    TTestDataSet ds(nullptr);
    TFieldDefs& defs = ds.FieldDefs();
    const auto defName = [](const std::unique_ptr<TFieldDef>& d) { return d->Name(); };
    // A fixed seed makes the sequence of steps, and so any failing step, repeatable.
    std::mt19937 random(34);
    const auto pick = [&](std::size_t n) { return static_cast<Integer>(random() % n); };
    for (int step = 0; step < 600; ++step) {
        const String& name = LookupNames[pick(LookupNames.size())];
        // Seven outcomes, with Add given two of them.
        switch (pick(7)) {
        case 0:
        case 1: {
            // The expected result of Add comes from the reference search: an empty name is
            // missing, and any equal name is a duplicate.
            const bool taken = SearchInOrder(defs, name, defName) >= 0;
            const String expected = name.empty() ? "Field name missing"
                                    : taken      ? "Duplicate field name '" + name + "'"
                                                 : "(no error)";
            ASSERT_EQ(ErrorOf([&] { defs.Add(name, TFieldType::ftInteger); }), expected) << step;
            break;
        }
        case 2: // no check here, so one name can be there twice
            defs.AddFieldDef()->SetName(name);
            break;
        case 3:
            // Renaming is not checked, so it can also produce duplicates.
            if (defs.Count() > 0) defs[pick(defs.Count())]->SetName(name);
            break;
        case 4:
            if (defs.Count() > 0) defs.Delete(pick(defs.Count()));
            break;
        case 5:
            // Clears only one time in six on this branch, so the list can grow.
            if (pick(6) == 0) defs.Clear();
            break;
        default: {
            // Copies the list into another dataset, overwrites its first definition with its last
            // one (making a duplicate), and copies it back. The lookups then run over a list
            // replaced in bulk.
            TTestDataSet other(nullptr);
            other.FieldDefs().Assign(&defs);
            if (other.FieldDefs().Count() > 0)
                other.FieldDefs()[0]->Assign(other.FieldDefs()[other.FieldDefs().Count() - 1]);
            defs.Assign(&other.FieldDefs());
            break;
        }
        }
        for (const String& q : LookupNames) {
            // Names outside ASCII are checked only on every fifth step.
            if (step % 5 == 0 || IsAsciiName(q)) {
                ASSERT_EQ(defs.IndexOf(q), SearchInOrder(defs, q, defName)) << step << " " << q;
            }
        }
    }

    TTestDataSet fieldsOf(nullptr);
    const TFields& fields = fieldsOf.Fields();
    const auto fieldName = [](const TField* f) { return f->FieldName(); };
    for (int step = 0; step < 600; ++step) {
        const String& name = LookupNames[pick(LookupNames.size())];
        switch (pick(6)) {
        case 0:
        case 1: {
            // Taken is computed while the new field is not yet in the list.
            const bool taken = SearchInOrder(fields, name, fieldName) >= 0;
            auto* field = new TIntegerField(&fieldsOf);
            field->SetFieldName(name);
            const String expected = name.empty() ? "Field name missing"
                                    : taken      ? "Duplicate field name '" + name + "'"
                                                 : "(no error)";
            ASSERT_EQ(ErrorOf([&] { field->SetDataSet(&fieldsOf); }), expected) << step;
            // A refused field does not join the dataset, so the test frees it. Fields that did
            // join are owned by fieldsOf.
            if (!field->DataSet()) delete field;
            break;
        }
        case 2:
            if (fields.Count() > 0) {
                TField* field = fields[pick(fields.Count())];
                const int other = SearchInOrder(fields, name, fieldName);
                // A rename is refused only when the new name differs from the field's current one
                // by collation, and the new name is either empty or already used by a field.
                const bool refused = !AnsiSameText(name, field->FieldName()) && (name.empty() || other >= 0);
                EXPECT_EQ(ErrorOf([&] { field->SetFieldName(name); }) != "(no error)", refused) << step;
            }
            break;
        case 3:
            if (fields.Count() > 0) {
                TField* field = fields[pick(fields.Count())];
                // Either a detached field or an attached one is deleted. Both ways must leave the
                // field list right for the lookups that follow.
                if (pick(2)) {
                    field->SetDataSet(nullptr);
                    delete field;
                } else {
                    delete field;
                }
            }
            break;
        case 4:
            // Moves a random field to a random position.
            if (fields.Count() > 0) fields[pick(fields.Count())]->SetIndex(pick(fields.Count()));
            break;
        default:
            if (pick(6) == 0) fieldsOf.Fields().Clear();
            break;
        }
        for (const String& q : LookupNames)
            if (step % 5 == 0 || IsAsciiName(q)) {
                const int at = SearchInOrder(fields, q, fieldName);
                // FindField must return the same field object as the reference search, or null
                // when no name matches.
                ASSERT_EQ(fieldsOf.FindField(q), at < 0 ? nullptr : fields[at]) << step << " " << q;
            }
    }
}
