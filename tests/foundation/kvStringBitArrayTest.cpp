/*
 * Tests TStringArray, which keeps a parallel pointer array (Objects()) the same length as its
 * strings. Its sorted mode searches without regard to case and applies a duplicates policy on
 * every add. The tests also cover splitting and joining text, changing the count, and Assign.
 * TBitArray stores bits in whole 2-byte words filled with a default value, and it grows on an
 * out-of-range write when AutoGrow is on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/kvArrays.h"

using namespace kv;

namespace {

std::vector<String> Items(const TStringArray& a) {
    std::vector<String> out;
    for (Integer i = 0; i < a.Count(); ++i)
        out.push_back(a[i]);
    return out;
}

std::vector<void*> Pointers(const TStringArray& a) {
    std::vector<void*> out;
    for (Integer i = 0; i < a.Count(); ++i)
        out.push_back(a.GetObject(i));
    return out;
}

} // namespace

TEST(StringArray, SortedSearchIgnoresCase) {
    TStringArray a;
    a.SetSorted(true);
    a.Add("apple");
    a.Add("Banana");
    Integer index = -1;
    // In sorted mode Find reports both whether the string is present and its index, ignoring case.
    EXPECT_TRUE(a.Find("BANANA", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(a.IndexOf("APPLE"), 0);
    a.SetDuplicates(TDuplicates::dupIgnore);
    // With dupIgnore, a case-only duplicate adds nothing and returns the index of the existing
    // string.
    EXPECT_EQ(a.Add("banana"), 1);
    EXPECT_EQ(Items(a), (std::vector<String>{"apple", "Banana"}));
    a.SetDuplicates(TDuplicates::dupError);
    EXPECT_THROW(a.Add("APPLE"), EArrayError);
    a.SetDuplicates(TDuplicates::dupAccept);
    // dupAccept inserts the duplicate at index 0, ahead of "apple", and the pointer array grows
    // with it.
    EXPECT_EQ(a.Add("Apple"), 0);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Objects()->Count(), 3);
}

TEST(StringArray, PointersTravelWithTheirStrings) {
    int p1, p2, p3;
    TStringArray a;
    a.AddPointer("b", &p1);
    a.AddPointer("A", &p2);
    a.AddPointer("c", &p3);
    EXPECT_EQ(a.GetObject(2), &p3);
    // Turning sorting on reorders the existing strings without regard to case, and each pointer
    // moves with its string.
    a.SetSorted(true);
    EXPECT_EQ(Items(a), (std::vector<String>{"A", "b", "c"}));
    EXPECT_EQ(Pointers(a), (std::vector<void*>{&p2, &p1, &p3}));
    // dupIgnore hands the existing string the new pointer.
    a.SetDuplicates(TDuplicates::dupIgnore);
    // "B" matches "b", which is at index 1 after the sort.
    EXPECT_EQ(a.AddPointer("B", &p3), 1);
    EXPECT_EQ(a.GetObject(1), &p3);
    // Delete removes the pointer along with its string.
    a.Delete(0);
    EXPECT_EQ(Items(a), (std::vector<String>{"b", "c"}));
    EXPECT_EQ(Pointers(a), (std::vector<void*>{&p3, &p3}));
    a.Exchange(0, 1);
    EXPECT_EQ(Items(a), (std::vector<String>{"c", "b"}));
    // EmptyAll keeps the count but blanks every string and nulls every pointer.
    a.EmptyAll();
    EXPECT_EQ(Items(a), (std::vector<String>{"", ""}));
    EXPECT_EQ(Pointers(a), (std::vector<void*>{nullptr, nullptr}));
}

TEST(StringArray, TextLinesAndBreaks) {
    TStringArray a;
    // Lines break at CRLF, LF or a lone CR, and the empty line between two LFs is kept. GetText
    // joins the lines with CRLF and ends the last one with CRLF too.
    a.SetText("x\r\ny\n\nz");
    EXPECT_EQ(Items(a), (std::vector<String>{"x", "y", "", "z"}));
    EXPECT_EQ(a.GetText(), "x\r\ny\r\n\r\nz\r\n");
    // A trailing break does not add an empty line.
    a.SetText("one\rtwo\r\n");
    EXPECT_EQ(Items(a), (std::vector<String>{"one", "two"}));
    // Splitting stops at the NUL, so nothing after it becomes a line.
    a.SetText(std::string_view("a\nb\0c", 5));
    EXPECT_EQ(Items(a), (std::vector<String>{"a", "b"}));
    a.SetText("");
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.GetText(), "");
    // A sorted array sorts the lines and applies its duplicates policy.
    TStringArray sorted;
    sorted.SetSorted(true);
    sorted.SetDuplicates(TDuplicates::dupIgnore);
    // Sorting puts "a" first, and "B" is dropped as a case-only duplicate of "b".
    sorted.SetText("b\na\nB\n");
    EXPECT_EQ(Items(sorted), (std::vector<String>{"a", "b"}));
}

TEST(StringArray, CountsAssignAndStringLists) {
    int p;
    // The count constructor creates empty strings with null pointers.
    TStringArray a(3);
    EXPECT_EQ(Items(a), (std::vector<String>{"", "", ""}));
    EXPECT_EQ(a.Objects()->Count(), 3);
    a.PutItem(1, "mid");
    a.PutObject(1, &p);
    // Index 3 equals Count, so InsertAt appends.
    a.InsertAt(3, "end");
    EXPECT_EQ(Items(a), (std::vector<String>{"", "mid", "", "end"}));
    a.SetCount(2);
    a.SetCount(4);
    // Strings dropped by a smaller count do not come back, nor do their pointers.
    EXPECT_EQ(Items(a), (std::vector<String>{"", "mid", "", ""}));
    // Index 1 stayed inside the smaller count, so its pointer survives.
    EXPECT_EQ(a.GetObject(1), &p);
    EXPECT_EQ(a.GetObject(3), nullptr);
    a.IncCount();
    EXPECT_EQ(a.Objects()->Count(), 5);

    TStringArray b;
    b.SetSorted(true);
    b.Add("q");
    // Assign replaces "q" with copies of the strings, turns Sorted off and leaves the pointers
    // null even though a holds &p at index 1.
    b.Assign(&a);
    EXPECT_EQ(Items(b), Items(a));
    EXPECT_FALSE(b.Sorted());
    EXPECT_EQ(b.GetObject(1), nullptr);
    // Adding an array to itself appends exactly its 5 original strings, giving 10.
    b.AddStrings(b);
    EXPECT_EQ(b.Count(), 10);
    TIntegerArray ints;
    // Assigning from a TIntegerArray raises EConvertError.
    EXPECT_THROW(b.Assign(&ints), EConvertError);

    TStringArray c;
    c.SetDuplicates(TDuplicates::dupIgnore);
    for (const char* s : {"z", "y", "z"})
        c.Add(s);
    c.SetSorted(true);
    TStringList list;
    list.Add("old");
    // TStringList's Assign drops "old", takes only "y" and "z" because the second "z" was dropped,
    // and copies Sorted and Duplicates.
    list.Assign(&c);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "y");
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list.Duplicates(), TDuplicates::dupIgnore);
}

TEST(StringArray, SetItemsAreCopies) {
    TStringArray a;
    a.Add("first");
    a.Add("second");
    // The argument refers into the same array being changed, and the results must still be correct
    // values; InsertAt shifts the element that its argument refers to.
    a.PutItem(0, a[1]);
    a.PutItem(1, a[1]);
    a.InsertAt(0, a[1]);
    EXPECT_EQ(Items(a), (std::vector<String>{"second", "second", "second"}));
    // PutItem accepts only indexes below Count, while InsertAt also accepts Count itself; the
    // failed calls leave both counts unchanged.
    EXPECT_THROW(a.PutItem(3, "x"), EArrayError);
    EXPECT_THROW(a.InsertAt(4, "x"), EArrayError);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Objects()->Count(), 3);
}

TEST(BitArray, BlocksOfWholeWordsFilledWithTheDefault) {
    TBitArray bits(17, true);
    // 17 bits need two 2-byte words, so 4 bytes, and each byte is filled with the true default.
    EXPECT_EQ(bits.BlockSize(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bits.Data()[i], 0xFF);
    EXPECT_TRUE(bits.GetItemASM(16));
    EXPECT_THROW(bits.GetItemASM(17), EArrayError);
    EXPECT_THROW(bits.GetItemASM(-1), EArrayError);
    EXPECT_THROW(bits.SetItem(20, true), EArrayError);
    EXPECT_EQ(bits.Capacity(), 17);

    bits.SetItem(3, false);
    // Bit 3 of byte 0 is cleared: 0xFF becomes 0xF7, so bit 0 is the lowest bit of each byte.
    EXPECT_EQ(bits.Data()[0], 0xF7);
    bits.SetAutoGrow(true);
    bits.SetDefaultValue(false);
    // With AutoGrow on, writing bit 40 raises the capacity to 41 bits, which needs three words, so
    // 6 bytes.
    bits.SetItem(40, true);
    EXPECT_EQ(bits.Capacity(), 41);
    EXPECT_EQ(bits.BlockSize(), 6);
    EXPECT_EQ(bits.Data()[4], 0x00); // the added word took the new default...
    EXPECT_EQ(bits.Data()[5], 0x01); // ...then bit 40 was set
    EXPECT_TRUE(bits[20]);           // bits inside the old last word kept their value

    TBitArray copy(0, false);
    // A capacity of 0 leaves no valid index at all.
    EXPECT_THROW(copy.GetItemASM(0), EArrayError);
    // Assign copies the capacity, the AutoGrow flag and every bit.
    copy.Assign(&bits);
    EXPECT_EQ(copy.Capacity(), 41);
    EXPECT_TRUE(copy.AutoGrow());
    EXPECT_FALSE(copy[3]);
    EXPECT_TRUE(copy[40]);
    copy.ResetAllBits();
    EXPECT_FALSE(copy[0]);
    copy.SetAllBits();
    EXPECT_TRUE(copy[3]);
    // Clear frees the storage, so there is no data pointer, the block size is 0 and nothing would
    // be streamed.
    copy.Clear();
    EXPECT_EQ(copy.BlockSize(), 0);
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(copy.StreamSize(), 0);
}
