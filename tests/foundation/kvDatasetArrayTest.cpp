/*
 * Tests TDatasetArray, a record store: fields are declared by adding type objects to Fields(), and
 * Open turns them into one kind character and one byte offset per field, then activates the array.
 * Append adds a zeroed record and makes it current. The typed Set and Get calls act on that
 * record, while First, Next, Eof and SetPosition move the cursor. Open with no fields leaves the
 * array inactive, and closing drops the records but keeps the field kinds.
 */
#include <gtest/gtest.h>

#include "foundation/kvArrays.h"

using namespace kv;

namespace {

// Fields must be added before Open, because Open is what turns them into kinds and offsets.
void AddField(TDatasetArray& d, const char* name, TFieldType type) {
    d.Fields()->AddObject(name, FieldTypeAsObject(type));
}

} // namespace

TEST(DatasetArray, FieldKindsAndOffsets) {
    TDatasetArray d;
    AddField(d, "OrderID", TFieldType::ftInteger);
    AddField(d, "Name", TFieldType::ftString);
    AddField(d, "Price", TFieldType::ftCurrency);
    AddField(d, "Big", TFieldType::ftLargeint);
    AddField(d, "Ok", TFieldType::ftBoolean);
    AddField(d, "When", TFieldType::ftDateTime);
    AddField(d, "Ratio", TFieldType::ftBCD);
    AddField(d, "Memo", TFieldType::ftMemo);
    d.Open();
    ASSERT_TRUE(d.GetActive());
    EXPECT_EQ(d.FieldKinds(), String({dkInteger, dkString, dkCurrency, dkLargeint, dkBoolean, dkDateTime,
                                      dkFloat, dkString}));
    // The string slot holds an address, so it has the machine's pointer size.
    const Integer p = sizeof(void*);
    // Worked layout: Integer takes 4 bytes at 0 and the string pointer p bytes at 4. Currency and
    // Largeint take 8 each, at 4+p and 12+p. Boolean at 20+p takes 4, DateTime takes 8 at 24+p,
    // BCD is stored as an 8-byte float at 32+p, and the memo pointer sits at 40+p.
    const std::vector<Integer> offsets = {0, 4, 4 + p, 12 + p, 20 + p, 24 + p, 32 + p, 40 + p};
    for (Integer i = 0; i < d.Offsets()->Count(); ++i)
        EXPECT_EQ(d.Offsets()->GetItem(i), offsets[static_cast<size_t>(i)]);
    // The last slot is a p-byte pointer at 40+p, so the record ends at 40+2p.
    EXPECT_EQ(d.RecordSize(), 40 + 2 * p);
    EXPECT_EQ(d.FieldCount(), 8);
    // A type value with the 0x80 bit set still maps to the kind of its base type.
    EXPECT_EQ(DatasetFieldKind(static_cast<TFieldType>(0x80 | static_cast<int>(TFieldType::ftWord))),
              dkInteger);
}

TEST(DatasetArray, ValuesRoundTripExactly) {
    TDatasetArray d;
    AddField(d, "Key", TFieldType::ftLargeint);
    AddField(d, "Name", TFieldType::ftWideString);
    AddField(d, "N", TFieldType::ftSmallint);
    AddField(d, "Money", TFieldType::ftCurrency);
    AddField(d, "Flag", TFieldType::ftBoolean);
    AddField(d, "X", TFieldType::ftFloat);
    AddField(d, "Day", TFieldType::ftDate);
    d.Open();
    // Each row adds its index, so values up to 2^53+99 must come back unchanged, which rules out a
    // path through floating point.
    const Int64 key = (Int64(1) << 53) + 1; // no double holds it
    for (int i = 0; i < 100; ++i) {
        d.Append();
        // A freshly appended record reads as an empty string and a zero before anything is set.
        EXPECT_EQ(d.GetString(1), "");
        EXPECT_EQ(d.GetLargeint(0), 0);
        d.SetLargeint(0, key + i);
        d.SetString(1, "row " + IntToStr(i));
        // The Smallint field is set and read through the Integer accessors, and the Date field
        // through the DateTime ones.
        d.SetInteger(2, -i);
        d.SetCurrency(3, Currency::FromRaw(i * 12345));
        d.SetBoolean(4, i % 2 == 1);
        d.SetFloat(5, i / 4.0);
        d.SetDateTime(6, 40000 + i);
    }
    int n = 0;
    for (d.First(); !d.Eof(); d.Next(), ++n) {
        EXPECT_EQ(d.GetLargeint(0), key + n);
        EXPECT_EQ(d.GetString(1), "row " + IntToStr(n));
        EXPECT_EQ(d.GetInteger(2), -n);
        EXPECT_EQ(d.GetCurrency(3).Raw, n * 12345);
        EXPECT_EQ(d.GetBoolean(4), n % 2 == 1);
        EXPECT_EQ(d.GetFloat(5), n / 4.0);
        EXPECT_EQ(d.GetDateTime(6), 40000 + n);
    }
    EXPECT_EQ(n, 100);
    d.SetPosition(42);
    // Clearing a string in a middle record and then setting it again checks that its slot can be
    // released and refilled.
    d.SetString(1, "");
    EXPECT_EQ(d.GetString(1), "");
    d.SetString(1, "again");
    EXPECT_EQ(d.GetString(1), "again");
}

TEST(DatasetArray, CursorAndLifecycle) {
    TDatasetArray d;
    // With no fields declared, Open does nothing and the array stays inactive and empty.
    d.Open();
    EXPECT_FALSE(d.GetActive());
    EXPECT_EQ(d.GetCount(), 0);
    AddField(d, "Name", TFieldType::ftString);
    d.Open();
    EXPECT_TRUE(d.Eof());
    for (int i = 0; i < 3; ++i) {
        d.Append();
        d.SetString(0, String(50, static_cast<char>('a' + i)));
    }
    d.First();
    d.Next();
    d.Next();
    EXPECT_FALSE(d.Eof());
    EXPECT_EQ(d.GetString(0)[0], 'c');
    d.Next();
    EXPECT_TRUE(d.Eof());
    d.SetPosition(1);
    EXPECT_EQ(d.Position(), 1);
    // Count is 3 here, so positions -1 and 3 are out of range and are ignored, leaving the cursor
    // at 1.
    d.SetPosition(-1);
    d.SetPosition(3);
    EXPECT_EQ(d.Position(), 1);
    EXPECT_EQ(d.GetString(0)[0], 'b');

    // EmptyStrings blanks the string values but keeps the records and the cursor.
    d.EmptyStrings();
    EXPECT_EQ(d.GetString(0), "");
    d.First();
    d.SetString(0, "kept");
    // Clear drops every record but leaves the array open, so Append works again without reopening.
    d.Clear();
    EXPECT_TRUE(d.GetActive());
    EXPECT_TRUE(d.Eof());
    EXPECT_EQ(d.GetCount(), 0);
    d.Append();
    EXPECT_EQ(d.GetString(0), "");
    d.SetString(0, "closed with a string alive");
    // Deactivating while a string is still set must release it; the field kinds survive, so
    // SetActive(true) can reopen the same layout.
    d.SetActive(false);
    EXPECT_FALSE(d.GetActive());
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_EQ(d.FieldKinds(), String(1, dkString));
    d.SetActive(true);
    d.Append();
    // This string is still set when the array is destroyed.
    d.SetString(0, "freed with the array");
}
