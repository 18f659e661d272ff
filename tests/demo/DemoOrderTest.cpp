// Orders the demo's user sets and expects back: the custom sort, whose comparison calls every
// category equal, and the page area of grid data saved, closed and loaded.

#include "DemoFixture.h"

namespace demotest {
namespace {

// Compares the display name of each dimension state and returns the first index that matches. When
// nothing matches it records a non-fatal test failure and returns -1, so a caller has to check the
// result before using it as an index.
Integer DimNamed(TGridInfo* view, const String& name) {
    for (Integer d = 0; d < view->DimensionStates()->Count(); ++d)
        if (view->DimState(d) != nullptr && view->DimState(d)->DisplayName() == name) return d;
    ADD_FAILURE() << "no dimension " << name;
    return -1;
}

// The headers of a dimension's members as the grid shows them under its first parent, in order.
std::vector<String> TopOrder(TGridInfo* view, Integer dim) {
    // A breadth-first search over the label trees, starting from the row and column lists. A list
    // whose first item belongs to another dimension adds the children lists of all its items to
    // the queue, so the first list found for `dim` is the one under the first parent. If Products
    // sits under Customers, for example, the result is the product order shown under the first
    // customer.
    std::vector<const TLabelNodes*> lists{view->RowLabelNodes(), view->ColLabelNodes()};
    // This loop indexes by `k` and rereads `size()` each time because `push_back` below grows
    // `lists` during the walk, which would invalidate a range-for iterator.
    for (size_t k = 0; k < lists.size(); ++k) {
        const TLabelNodes* list = lists[k];
        // Null or empty lists (leaf children) are skipped so that `Items(0)` is never read on
        // them.
        if (list == nullptr || list->Count() == 0) continue;
        if (list->Items(0)->DimID == dim) {
            std::vector<String> out;
            for (Integer i = 0; i < list->Count(); ++i)
                if (!list->Items(i)->IsTotal()) out.push_back(list->Items(i)->LabelText());
            return out;
        }
        for (Integer i = 0; i < list->Count(); ++i)
            lists.push_back(list->Items(i)->Children());
    }
    ADD_FAILURE() << "the grid shows no dimension " << dim;
    return {};
}

std::vector<String> PageNames(TGridInfo* view) {
    std::vector<String> out;
    for (Integer i = 0; i < view->PageDimIDs()->Count(); ++i)
        out.push_back(view->DimState(view->PageDimIDs()->GetItem(i))->DisplayName());
    return out;
}

// With dsCustom the demo's comparison returns 0 for every category, so the custom sort must keep
// the database order that is captured first as the baseline.
TEST_F(DemoFixture, CustomSortKeepsTheCategoriesItsComparisonCallsEqualInTheirOrder) {
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    const Integer products = DimNamed(view, "Products");
    ASSERT_GE(products, 0);
    view->DimState(products)->SetSortType(TDimSortType::dsDatabase);
    Application()->ProcessMessages();
    const std::vector<String> database = TopOrder(view, products);
    ASSERT_EQ(database.size(), 8u);
    EXPECT_EQ(database[0], "Sauces");
    view->DimState(products)->SetSortType(TDimSortType::dsCustom);
    Application()->ProcessMessages();
    EXPECT_EQ(TopOrder(view, products), database);
    // Updating the fact table rereads the data, and the custom order must still come out the same.
    Choose("UpdateFactTable1");
    EXPECT_EQ(TopOrder(view, products), database);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoFixture, LoadedGridDataBringsThePagesBackInTheirOrder) {
    const fs::path dir = WorkDir("pages");
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    // As the user drops them on the page area, one after the other.
    for (const char* name : {"Customers", "Employees"}) {
        // Each drop goes to position 0, so the later one ends up first: Employees, then Customers,
        // then the page dimension that was already there.
        MainFRM->Grid->MoveDim(DimNamed(view, name), TDimGroup::dgPage, 0);
        Application()->ProcessMessages();
    }
    const std::vector<String> pages = PageNames(view);
    ASSERT_EQ(pages, (std::vector<String>{"Employees", "Customers", "Amount Ranged"}));
    const double total = Total();
    FileAnswers = {(dir / "pages.vx").string()};
    Choose("SaveGriddatatofile1");
    Choose("Closecube1");
    // The cube is checked to be closed, so the pages and total that come back can only come from
    // the file.
    ASSERT_FALSE(MainFRM->Quarlex1->Active());
    FileAnswers = {(dir / "pages.vx").string()};
    Choose("LoadGriddatafromfile1");
    ASSERT_TRUE(MainFRM->Quarlex1->Active());
    EXPECT_EQ(PageNames(view), pages);
    EXPECT_EQ(Total(), total);
    Grab(MainFRM->Grid, "grid_data_pages_loaded");
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

} // namespace
} // namespace demotest
