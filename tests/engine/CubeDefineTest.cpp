// The source fields and the definition API of the cube.
#include "CubeTestDb.h"

using namespace cubetest;

// Without a dataset, BuildDimensionMap raises a plain Exception rather than an ECubeError. With
// one, it reconciles the predefined items against the query's current fields, keeping the items
// that still match in their order and dropping the rest.
TEST(CubeDefine, BuildDimensionMapFollowsTheDataSet) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (a INTEGER, b TEXT, c REAL, \"\xC3\xA4rger\" TEXT)");
    TQuarlex cube(nullptr);
    try {
        cube.BuildDimensionMap();
        ADD_FAILURE() << "no error without a dataset";
    } catch (const ECubeError&) {
        ADD_FAILURE() << "a plain exception is expected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No Cube data defined.\r\nSet DataSet property");
    }
    AddDim(cube, "a", TFieldType::ftInteger);
    // The table's b is TEXT, so this integer dimension no longer matches its field. It is dropped,
    // and b comes back as a new unknown item.
    AddDim(cube, "b", TFieldType::ftInteger); // the field's type has changed since
    // No column of t carries this name, so this summary is dropped from the map.
    AddSum(cube, "gone");
    TDimSum* composite = cube.DefineCompositeDimension("Comp", TDimGroup::dgRow);
    cube.DefineCompositeMember(composite, "a");
    // "zz" has no source field, so this member is dropped and only "a" survives in the composite.
    cube.DefineCompositeMember(composite, "zz");
    // Matched as the names compare without case, also outside ASCII: kept, not added again.
    AddDim(cube, "\xC3\x84RGER", TFieldType::ftString);
    TSQLiteQuery* query = db.Query("select * from t");
    cube.SetDataSet(query);
    ASSERT_TRUE(cube.BuildDimensionMap());
    // The query is inactive again once the map has been built.
    EXPECT_FALSE(query->Active());
    const TDimSums& map = *cube.DimensionMap();
    std::vector<String> items;
    for (int i = 0; i < map.Count(); ++i)
        items.push_back(map.Items(i)->BaseFieldName() + ":" + IntToStr(Integer(map.Items(i)->DimSumType())) +
                        ":" + IntToStr(Integer(map.Items(i)->BaseFieldType())));
    // Each entry is name:type-of-item:field-type. "a" keeps its dimension (1) with integer type 3.
    // The composite shows its surviving member "a" with string type 1. The non-ASCII dimension
    // keeps its own spelling. b and c are appended in source order as unknown items (0), with
    // their current types 1 and 6.
    EXPECT_EQ(items, (std::vector<String>{"a:1:3", "a:1:1", "\xC3\x84RGER:1:1", "b:0:1", "c:0:6"}));
    EXPECT_EQ(composite->ComposedFields(), "a");
    // An item added from a source field takes the field name as its display name.
    EXPECT_EQ(map.Items(3)->DisplayName(), "b");
    // The source fields are the four query columns, however many items the map holds.
    ASSERT_EQ(cube.SourceFields()->Count(), 4);
    EXPECT_EQ(cube.SourceFields()->Items(2)->FieldName(), "c");
    // FindField compares names without case but also requires the type: "C" as ftFloat gives 2,
    // and "c" as ftString gives -1.
    EXPECT_EQ(cube.SourceFields()->FindField("C", TFieldType::ftFloat), 2);
    EXPECT_EQ(cube.SourceFields()->FindField("c", TFieldType::ftString), -1);
}

// A field that two items of the map stand for is not added again, and both items stay.
TEST(CubeDefine, BuildDimensionMapAddsNoFieldTheMapHoldsAlready) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT)");
    TQuarlex cube(nullptr);
    AddDim(cube, "B", TFieldType::ftString);
    AddItem(cube, "b", TFieldType::ftString, TDimSumType::dsUnknown);
    cube.SetDataSet(db.Query("select * from t"));
    ASSERT_TRUE(cube.BuildDimensionMap());
    const TDimSums& map = *cube.DimensionMap();
    std::vector<String> items;
    for (int i = 0; i < map.Count(); ++i)
        items.push_back(map.Items(i)->BaseFieldName() + ":" + IntToStr(Integer(map.Items(i)->DimSumType())));
    // "B" and "b" both stand for column b and both stay in front. Only a and c, which no item
    // stands for, are appended, in source order, as unknown items.
    EXPECT_EQ(items, (std::vector<String>{"B:1", "b:0", "a:0", "c:0"}));
}

// The source fields are read again in place: a table with fewer, more or other fields than the
// last one read leaves exactly its own.
TEST(CubeDefine, TheSourceFieldsAreThoseOfTheLastRead) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (a TEXT, b REAL, c INTEGER)");
    TQuarlex cube(nullptr);
    // Each call swaps the dataset, rebuilds the map and prints every source field as name/display
    // name:type. Successive calls therefore show whether the list was replaced rather than
    // extended.
    const auto fields = [&](const String& sql) {
        cube.SetDataSet(db.Query(sql));
        EXPECT_TRUE(cube.BuildDimensionMap());
        String out;
        for (Integer i = 0; i < cube.SourceFields()->Count(); ++i) {
            const TSourceField* f = cube.SourceFields()->Items(i);
            out += f->FieldName() + "/" + f->DisplayName() + ":" + IntToStr(Integer(f->FieldType())) + " ";
        }
        return out;
    };
    EXPECT_EQ(fields("select * from t"), "a/a:1 b/b:6 c/c:3 ");
    // A column read under an alias appears under the alias, and columns no longer selected leave
    // the list.
    EXPECT_EQ(fields("select c, a as x from t"), "c/c:3 x/x:1 ");
    // One column selected twice under two names gives two source fields.
    EXPECT_EQ(fields("select b, c, a, a as d from t"), "b/b:6 c/c:3 a/a:1 d/d:1 ");
}

TEST(CubeDefine, DefinitionApi) {
    TQuarlex cube(nullptr);
    AddItem(cube, "u1", TFieldType::ftString, TDimSumType::dsUnknown);
    AddItem(cube, "city", TFieldType::ftString, TDimSumType::dsUnknown);
    AddItem(cube, "amount", TFieldType::ftFloat, TDimSumType::dsUnknown);
    const TDimSums& map = *cube.DimensionMap();

    // "CITY" finds the item "city" without case. Index counts defined items, so city, defined
    // first, gets 0 and amount gets 1. The total appearance defaults to taLast.
    TDimSum* city = cube.DefineFieldAsDimension("CITY", "Town", TDimGroup::dgCol);
    ASSERT_NE(city, nullptr);
    EXPECT_EQ(city->Index(), 0);
    EXPECT_EQ(city->DisplayName(), "Town");
    EXPECT_EQ(city->TotalAppearance(), TTotalAppearance::taLast);
    TDimSum* amount = cube.DefineFieldAsSummary("amount");
    EXPECT_EQ(amount->Index(), 1);
    // A name with no item in the map yields nullptr instead of an error.
    EXPECT_EQ(cube.DefineFieldAsSummary("missing"), nullptr);
    // Undefining only resets the type to dsUnknown; the Index value 1 stays as it was.
    cube.UndefineField("amount");
    EXPECT_EQ(amount->DimSumType(), TDimSumType::dsUnknown);
    EXPECT_EQ(amount->Index(), 1);

    TCubeDb db;
    db.Exec("CREATE TABLE l (id TEXT)");
    TSQLiteQuery* lookup = db.Query("select * from l", "qrLookup");
    // With an empty ID field, the lookup is not attached.
    cube.SetDimensionLookup(city, lookup, "", "name", "");
    EXPECT_EQ(city->LookupDataSet(), nullptr);
    // The attributes list starts with the default attribute, followed by the extra ones, all
    // joined with "; ".
    cube.DefineFieldAsDimension("city", TDimGroup::dgRow, "id", "parent", "name", lookup, {"region", "zip"});
    EXPECT_EQ(city->LookupDataSet(), lookup);
    EXPECT_EQ(city->ID_Field(), "id");
    EXPECT_EQ(city->ParentID_Field(), "parent");
    EXPECT_EQ(city->DefaultAttribute(), "name");
    EXPECT_EQ(city->Attributes(), "name; region; zip");
    // amount is dsUnknown now, and only a dimension accepts a lookup.
    EXPECT_EQ(ErrorOf([&] { cube.SetDimensionLookup(amount, lookup, "id", "name", ""); }),
              "Unable set Lookup table because the field is not a dimension");

    // A new composite has string base type and is a dimension.
    TDimSum* composite = cube.DefineCompositeDimension("Place", TDimGroup::dgPage);
    EXPECT_EQ(composite->BaseFieldType(), TFieldType::ftString);
    EXPECT_TRUE(composite->IsDimension());
    // The composite is found by name without case ("place" finds "Place").
    EXPECT_NE(cube.DefineCompositeMember("place", "country"), nullptr);
    EXPECT_NE(cube.DefineCompositeMember(composite, "city", lookup, "id", "name"), nullptr);
    // An unknown composite name, or an item that is not a composite, gives nullptr and adds no
    // member.
    EXPECT_EQ(cube.DefineCompositeMember("nowhere", "x"), nullptr);
    EXPECT_EQ(cube.DefineCompositeMember(city, "x"), nullptr);
    EXPECT_EQ(composite->ComposedFields(), "country; city");
    // BaseFieldName of a composite mirrors its ComposedFields.
    EXPECT_EQ(composite->BaseFieldName(), "country; city");
    ASSERT_EQ(composite->DimCollection()->Count(), 2);
    EXPECT_EQ(composite->DimCollection()->Items(1)->LookupDataSet(), lookup);
    // The composite adds one item to the three, and its members add none.
    EXPECT_EQ(map.Count(), 4);
}
