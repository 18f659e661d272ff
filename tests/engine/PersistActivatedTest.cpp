// Cube data of a cube activated from a database, with a dimension of every kind, saved and
// loaded into a cube that has neither a map nor a dataset.
#include "CubeTestDb.h"

#include "engine/kvCompress.h"

using namespace cubetest;

namespace {

// Saves the cube into an in-memory stream and returns its bytes; an empty user string is passed as
// a null pointer with a size of zero rather than as an empty buffer.
String Saved(const TCustomQuarlex& cube, const String& user = "") {
    TStringStream stream;
    cube.SaveToStream(stream, user.empty() ? nullptr : user.data(), Integer(user.size()));
    return stream.DataString();
}

// Builds a cube from an in-memory database and activates it in SetUp. The fact table f is joined
// to lookups for city and shop, year and month form a composite dimension, and price is cut into
// ranges.
class PersistActivated : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec(
            "CREATE TABLE f (id INTEGER, name TEXT, city TEXT, shop INTEGER, year INTEGER, month INTEGER, "
            "amount REAL, qty REAL, price REAL)");
        // The five rows give id 10 twice, 'Tea' and 'tea' as two names that differ only in case,
        // and one NULL name. Shop 7 appears three times, and shop 8 appears in no fact row.
        db.Exec("INSERT INTO f VALUES (30, 'Tea', 'BER', 7, 2001, 1, 1.5, 1, 3), (10, 'Coffee', 'PAR', 9, "
                "2001, 2, 4, 2, 1), "
                "(20, 'tea', 'BER', 7, 2002, 1, 7.25, 3, 4), (10, NULL, 'PAR', 9, 2002, 1, 10, 4, 1.5), "
                "(40, 'Cocoa', 'ROM', 7, 2001, 1, 2, 5, 9)");
        db.Exec("CREATE TABLE cities (id TEXT, name TEXT, country TEXT, parent TEXT)");
        // EU is the parent row of the three cities. It has no fact rows of its own, and its
        // country is an empty string.
        db.Exec("INSERT INTO cities VALUES ('EU', 'Europe', '', NULL), ('BER', 'Berlin', 'Germany', 'EU'), "
                "('PAR', 'Paris', 'France', 'EU'), ('ROM', 'Rome', 'Italy', 'EU')");
        db.Exec("CREATE TABLE shops (id INTEGER, name TEXT)");
        db.Exec("INSERT INTO shops VALUES (9, 'South'), (7, 'North'), (8, 'West')");

        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "id", TFieldType::ftInteger);
        AddDim(cube, "name", TFieldType::ftString)->SetDimGroup(TDimGroup::dgCol);
        AddDim(cube, "city", TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddDim(cube, "shop", TFieldType::ftInteger);
        // Year and month are added as items with dsUnknown rather than as dimensions, because they
        // become members of the Period composite further down.
        AddItem(cube, "year", TFieldType::ftInteger, TDimSumType::dsUnknown);
        AddItem(cube, "month", TFieldType::ftInteger, TDimSumType::dsUnknown);
        AddDim(cube, "price", TFieldType::ftFloat);
        AddSum(cube, "qty");
        AddSum(cube, "amount");
        // Items(2) is the city entry, the third one added. Its lookup matches fact values against
        // id, takes the caption from name, and builds the hierarchy from parent.
        cube.SetDimensionLookup(cube.DimensionMap()->Items(2), db.Query("select * from cities", "qrCities"),
                                "id", "name", "parent");
        cube.DimensionMap()->Items(2)->SetAttributes("name;country");
        // The shop lookup is given an empty parent field, so shops get captions but no hierarchy.
        cube.SetDimensionLookup(cube.DimensionMap()->Items(3), db.Query("select * from shops", "qrShops"),
                                "id", "name", "");
        TDimSum* period = cube.DefineCompositeDimension("Period", TDimGroup::dgRow);
        cube.DefineCompositeMember(period, "year");
        cube.DefineCompositeMember(period, "month");
        // Price becomes a range-based column dimension split into three equal ranges.
        cube.DefineFieldAsDimension("price", TDimGroup::dgCol, TTransformMethod::tmEqualRange, 3);
        cube.SetDataSet(db.Query("select * from f"));
        cube.SetActive(true);
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
};

} // namespace

TEST_F(PersistActivated, SaveLoadAndSaveAgainGiveTheSameBytes) {
    ASSERT_TRUE(cube.Active());
    ASSERT_EQ(cube.Dimensions()->Count(), 6);
    // The same user block is used for every save in this test, so the saved bytes can be compared
    // exactly.
    const String saved = Saved(cube, "user block");

    TQuarlex loaded(nullptr);
    // The control is attached before the load, so it records the load's own notifications.
    TRecordingControl control;
    loaded.AddLinkedControl(&control);
    TStringStream in(saved);
    std::vector<Byte> user;
    loaded.LoadFromStream(in, user);
    ASSERT_TRUE(loaded.Active());
    EXPECT_EQ(String(user.begin(), user.end()), "user block");
    // Saving the loaded cube with the same user block must reproduce the original bytes byte for
    // byte.
    EXPECT_EQ(Saved(loaded, "user block"), saved);
    // Exactly two messages arrive. Only the second is checked: it must be keReadFromStream and
    // name the loaded cube.
    ASSERT_EQ(control.Messages.size(), 2u);
    EXPECT_EQ(control.Messages[1].Event, TQuarlexEvent::keReadFromStream);
    EXPECT_EQ(control.Messages[1].Cube, &loaded);

    // The loaded cube is whole without its map, its datasets or a key set.
    EXPECT_EQ(loaded.DimensionMap()->Count(), 0);
    EXPECT_EQ(loaded.DataSet(), nullptr);
    EXPECT_EQ(loaded.KeySet(), nullptr);
    // Each of the six dimensions must match the original in member ids, captions, parent links,
    // parent flags, used members, fact column and group.
    for (Integer d = 0; d < 6; ++d) {
        SCOPED_TRACE(d);
        const TDimension& a = *cube.Dimensions()->Items(d);
        const TDimension& b = *loaded.Dimensions()->Items(d);
        EXPECT_EQ(Ints(b.MemberIDs()), Ints(a.MemberIDs()));
        EXPECT_EQ(Captions(b), Captions(a));
        EXPECT_EQ(Ints(b.ParentIndexes()), Ints(a.ParentIndexes()));
        EXPECT_EQ(Ints(b.IsParentFlags()), Ints(a.IsParentFlags()));
        EXPECT_EQ(Ints(b.UsedMembers()), Ints(a.UsedMembers()));
        EXPECT_EQ(Column(loaded, d), Column(cube, d));
        EXPECT_EQ(b.DimGroup(), a.DimGroup());
    }
    // The country attribute comes from the lookup dataset, yet it survives the load even though
    // that dataset is absent.
    EXPECT_EQ(Strings(loaded.Dimensions()->Items(2)->AttributeList()->FindCaptions("country")),
              (std::vector<String>{" ", "Germany", "", "France", "Italy"}));
    // The range dimension has no values to cut again.
    EXPECT_FALSE(loaded.ChangeRangeBasedDimension(5, 2));

    // The original can be closed and opened again from the database, and loaded again.
    cube.SetActive(false);
    // The original still has its map and dataset, but loading replaces its data with the saved
    // data, so its next save must give the same bytes.
    TStringStream again(saved);
    cube.LoadFromStream(again);
    EXPECT_EQ(Saved(cube, "user block"), saved);
}

// OnReadFactTable fires during activation while facts are being read. A load attempted from inside
// it throws EAbort, and the running build still completes with all five rows.
TEST_F(PersistActivated, LoadingDuringABuildIsRefused) {
    const String saved = Saved(cube);
    cube.SetActive(false);
    bool refused = false;
    cube.OnReadFactTable = [&](TObject*, Integer) {
        TStringStream in(saved);
        try {
            cube.LoadFromStream(in);
        } catch (const EAbort&) {
            refused = true;
        }
    };
    cube.SetActive(true);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(cube.FactTable()->Count(), 5);
}
