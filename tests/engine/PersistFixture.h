/*
 * Builds, by hand, the cube data that the persistence tests write and read. Small helpers turn
 * initializer lists into owned integer, string and attribute arrays. SampleCubeData uses them to
 * fill six dimensions, two summaries and a fact table, leaving them the way activation would.
 * CubeDataBytes writes those three objects through WriteCubeData into a string. TPersistCube moves
 * them into a cube's own fields and marks it active. Adopt takes the record by value and moves out
 * its unique pointers, so the record passed in ends up owning nothing.
 */
#pragma once
// A small cube with one dimension of every kind, built by hand the way activation leaves its
// objects, for the tests of saved cube data and the saved container.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "engine/kvQuarlex.h"

namespace persist_test {

using namespace kv;

// Values are added in the order given, and an empty list gives an empty array.
inline std::unique_ptr<TIntegerArray> Ints(std::initializer_list<Integer> values) {
    auto array = std::make_unique<TIntegerArray>();
    for (Integer v : values)
        array->Add(v);
    return array;
}

inline std::unique_ptr<TStringArray> Strings(std::initializer_list<const char*> values) {
    auto array = std::make_unique<TStringArray>();
    for (const char* v : values)
        array->Add(v);
    return array;
}

// Adds one caption list per attribute, in the order given. Each list follows the member order of
// the dimension.
inline std::unique_ptr<TAttributeList>
Attributes(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> attributes) {
    auto list = std::make_unique<TAttributeList>();
    for (const auto& [name, captions] : attributes)
        list->AddCaptions(name, Strings(captions));
    return list;
}

// Dimensions: 0 integer keys without lookup; 1 text without lookup; 2 lookup with string keys,
// attributes and a parent-child tree; 3 lookup with integer keys; 4 composite; 5 range-based.
// Summaries: 2. Facts: count records cycling through the members.
inline TCubeData SampleCubeData(Integer factCount = 12) {
    TCubeData data;
    data.Dimensions = std::make_unique<TDimensions>();
    data.Summaries = std::make_unique<TSummaries>();

    {
        // Dimension 0 never sets an ID, unlike dimensions 1 to 5. Its member IDs are unsorted,
        // with ranks 0..2.
        auto d = std::make_unique<TDimension>();
        d->SetFieldName("Year");
        d->SetDisplayName("Year");
        auto ids = Ints({2003, 2001, 2002});
        d->SetMemberIDs(std::move(ids));
        d->SetDatabaseRanks(Ints({0, 1, 2}));
        data.Dimensions->Add(std::move(d));
    }
    {
        auto d = std::make_unique<TDimension>();
        d->SetID(1);
        d->SetFieldName("Product");
        d->SetDisplayName("Product name");
        d->SetHasStringKeys(true);
        d->SetDefaultAttribute("Default attribute");
        d->SetAttributeList(Attributes({{"Default attribute", {"Tea", "Coffee", " "}}}));
        // Called after SetAttributeList, because it picks the captions out of that list by
        // attribute name.
        d->UpdateCurrentCaptions("Default attribute");
        d->SetMemberIDs(Ints({0, 1, 2}));
        d->SetDatabaseRanks(Ints({0, 1, 2}));
        d->SetDimGroup(TDimGroup::dgCol);
        d->SetSortType(TDimSortType::dsNameAsc);
        data.Dimensions->Add(std::move(d));
    }
    {
        auto d = std::make_unique<TDimension>();
        d->SetID(2);
        d->SetFieldName("City");
        d->SetDisplayName("City");
        d->SetHasStringKeys(true);
        d->SetHasLookup(true);
        d->SetStringKeys(Strings({". ", "BER", "EU", "PAR"}));
        d->SetMemberIDs(Ints({0, 1, 2, 3}));
        d->SetAttributeList(Attributes(
            {{"Name", {" ", "Berlin", "Europe", "Paris"}}, {"Country", {" ", "Germany", "", "France"}}}));
        d->SetDefaultAttribute("Name");
        d->UpdateCurrentCaptions("Name");
        // -1 marks a root: "BER" and "PAR" sit under "EU". RebuildIsParentFlags is called only
        // after both the parent indexes and SetHasParentChild are set.
        d->SetParentIndexes(Ints({-1, 2, -1, 2}));
        d->SetHasParentChild(true);
        d->RebuildIsParentFlags();
        // Only Berlin and Paris appear in facts, through the used members loop below.
        d->SetUsedMembers(Ints({1, 3}));
        d->SetDatabaseRanks(Ints({0, 1, 3, 2}));
        d->SetTotalAppearance(TTotalAppearance::taLast);
        d->SetDimGroup(TDimGroup::dgPage);
        data.Dimensions->Add(std::move(d));
    }
    {
        auto d = std::make_unique<TDimension>();
        d->SetID(3);
        d->SetFieldName("ShopID");
        d->SetHasLookup(true);
        // The smallest 32-bit integer is written as -2147483647 - 1 because the literal 2147483648
        // does not fit in an int.
        d->SetMemberIDs(Ints({-2147483647 - 1, 7, 9}));
        d->SetAttributeList(Attributes({{"Shop", {" ", "North", "South"}}}));
        d->SetDefaultAttribute("Shop");
        d->UpdateCurrentCaptions("Shop");
        d->SetUsedMembers(Ints({1, 2}));
        d->SetDatabaseRanks(Ints({0, 1, 2}));
        d->SetDimGroup(TDimGroup::dgNone);
        data.Dimensions->Add(std::move(d));
    }
    {
        auto d = std::make_unique<TDimension>();
        d->SetID(4);
        d->SetFieldName("Year;Month");
        d->SetDisplayName("Period");
        d->SetComposite(true);
        d->SetComposedFields("Year;Month");
        d->SetHasStringKeys(true);
        d->SetStringKeys(Strings({"2001", "2001;1", "2001;2", "2002", "2002;1"}));
        d->SetMemberIDs(Ints({0, 1, 2, 3, 4}));
        // 2001 has the months at indexes 1 and 2, and 2002 has the month at index 4.
        d->SetParentIndexes(Ints({-1, 0, 0, -1, 3}));
        d->SetHasParentChild(true);
        d->RebuildIsParentFlags();
        d->SetDefaultAttribute("Default attribute");
        d->SetAttributeList(Attributes({{"Default attribute", {"2001", "Jan", "Feb", "2002", "Jan"}}}));
        d->UpdateCurrentCaptions("Default attribute");
        d->SetDatabaseRanks(Ints({0, 1, 2, 3, 4}));
        auto parts = std::make_unique<TDimComponents>();
        for (const char* field : {"Year", "Month"}) {
            auto part = std::make_unique<TDimComponent>();
            part->SetFieldName(field);
            part->SetFormatString(String(field) == "Month" ? "00" : "");
            // Set on every component so that the tests can check the field is not written.
            part->SetID_Field("not saved");
            parts->Add(std::move(part));
        }
        d->SetComponents(std::move(parts));
        data.Dimensions->Add(std::move(d));
    }
    {
        auto d = std::make_unique<TDimension>();
        d->SetID(5);
        d->SetFieldName("Amount");
        d->SetDisplayName("Amount range");
        d->SetRangeBased(true);
        d->SetRangeMemberCount(3);
        d->SetRangeTransformMethod(TTransformMethod::tmEqualRange);
        d->SetDefaultAttribute("Default attribute");
        d->SetAttributeList(
            Attributes({{"Default attribute", {"1 <= X <= 4", "4 < X <= 7", "7 <= X <= 10"}}}));
        d->UpdateCurrentCaptions("Default attribute");
        d->SetMemberIDs(Ints({0, 1, 2}));
        d->SetDatabaseRanks(Ints({0, 1, 2}));
        d->SetTotalAppearance(TTotalAppearance::taInvisible);
        data.Dimensions->Add(std::move(d));
    }
    for (const char* name : {"Amount", "Quantity"}) {
        auto s = std::make_unique<TSummary>();
        // Summary IDs continue after the dimension IDs, giving 6 and 7.
        s->SetID(6 + data.Summaries->Count());
        s->SetFieldName(name);
        s->SetDisplayName(String("Sum of ") + name);
        s->SetDefaultFormat("0.00");
        data.Summaries->Add(std::move(s));
    }

    const Integer dimCount = data.Dimensions->Count();
    // The table is sized from the current dimension and summary counts, cast to Word.
    data.FactTable = std::make_unique<TFactTable>(Word(dimCount), Word(data.Summaries->Count()));
    for (Integer r = 0; r < factCount; ++r) {
        data.FactTable->NewRecord();
        for (Integer d = 0; d < dimCount; ++d) {
            const TDimension* dim = data.Dimensions->Items(d);
            // The member cycles by record number. For example, at r = 5, Year takes 5 % 3 = 2.
            // City has used members {1, 3}, so it takes used[5 % 2] = used[1] = 3.
            Integer member = r % dim->MemberCount();
            // Facts of a lookup dimension use only its used members.
            if (const TIntegerArray* used = dim->UsedMembers()) member = used->GetItem(r % used->Count());
            data.FactTable->SetCurDim(d, member);
        }
        data.FactTable->SetCurSum(0, 10.5 * r);
        // Record 3 gets -0.0 so that the bitwise round trip check has a sign to lose. Every other
        // record gets 1/(r+1).
        data.FactTable->SetCurSum(1, r == 3 ? -0.0 : 1.0 / (r + 1));
    }
    // Rewinds to the first record, which the reader test expects at CurIndex 0.
    data.FactTable->First();
    return data;
}

// The cube with objects put in by hand, as activation would leave them.
class TPersistCube : public TQuarlex {
public:
    using TQuarlex::TQuarlex;
    // Moves the three objects into the cube and sets FActive, so the cube counts as active.
    void Adopt(TCubeData data) {
        FDimensions = std::move(data.Dimensions);
        FSummaries = std::move(data.Summaries);
        FFactTable = std::move(data.FactTable);
        FActive = true;
    }
};

// The cube data record of the objects, as bytes.
inline String CubeDataBytes(const TCubeData& data) {
    // Writes the three raw pointers; the record keeps ownership of them.
    TStringStream stream;
    WriteCubeData(stream, data.Dimensions.get(), data.Summaries.get(), data.FactTable.get());
    return stream.DataString();
}

} // namespace persist_test
