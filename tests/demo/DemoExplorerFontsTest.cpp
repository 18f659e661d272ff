// The demo's grid explorer names the page area's filters with the cell's dimensions, and the
// demo's grid measures itself again when a font of its visual settings changes.

#include "DemoFixture.h"
#include "grid/kvGrid.h"
#include "grid/kvInternalGrid.h"

using namespace demotest;

namespace {

// The explorer's line of a dimension, or an empty text when it has none.
String LineOf(const std::vector<String>& lines, const String& dimension) {
    for (const String& line : lines)
        if (line.rfind(dimension + ": ", 0) == 0) return line;
    return String();
}

} // namespace

// Employees in the page area filtered to one member: the explorer says so beside the cell's own
// dimensions, so the value does not read as the whole figure; two shown members are both named,
// many the first three and how many more, none "(none)"; a page dimension that shows every
// member (Amount Ranged) decides nothing and has no line.
TEST_F(DemoFixture, TheExplorerNamesThePageFilters) {
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    TDimensionState* employees = view->DimensionStates()->FindDisplayName("Employees");
    ASSERT_NE(employees, nullptr);
    view->MoveDim(employees, TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    ASSERT_EQ(employees->DimGroup(), TDimGroup::dgPage);

    std::vector<String> lines;
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    EXPECT_EQ(LineOf(lines, "Employees"), "");
    EXPECT_EQ(LineOf(lines, "Amount Ranged"), "");

    // The leaves in member order, and all but the chosen ones hidden.
    std::vector<Integer> leaves;
    for (Integer m = 0; m < employees->MemberCount(); ++m)
        if (employees->IsLeaf(m) && !employees->Member(m)->IsGroup()) leaves.push_back(m);
    ASSERT_GE(leaves.size(), 5u);
    auto show = [&](size_t count) {
        view->DimensionStates()->BeginUpdate();
        for (size_t i = 0; i < leaves.size(); ++i)
            employees->SetVisible(leaves[i], i < count);
        view->DimensionStates()->EndUpdate();
        Application()->ProcessMessages();
    };
    auto caption = [&](size_t i) { return employees->GetCaption(leaves[i]); };
    show(1);
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    const size_t active = static_cast<size_t>(view->ActiveDimIDs()->Count());
    ASSERT_EQ(lines.size(), active + 6);
    EXPECT_EQ(lines[active], "Employees: " + caption(0));
    EXPECT_EQ(lines[active + 1], " ");
    EXPECT_EQ(LineOf(lines, "Amount Ranged"), "");
    show(2);
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    EXPECT_EQ(LineOf(lines, "Employees"), "Employees: " + caption(0) + ", " + caption(1));
    show(5);
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    EXPECT_EQ(LineOf(lines, "Employees"),
              "Employees: " + caption(0) + ", " + caption(1) + ", " + caption(2) + " and 2 more");

    // The pointer over the grid shows the same lines in the explorer.
    show(1);
    Choose("Gridhelper1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    const TRect r = cells->CellRect(cells->DataToRawX(0), cells->DataToRawY(0));
    MainFRM->GridMouseMove(MainFRM->Grid, {}, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    ASSERT_EQ(fmGridHelper->Memo->Lines()->Count(), static_cast<Integer>(lines.size()));
    EXPECT_EQ(fmGridHelper->Memo->Lines()->Strings(static_cast<Integer>(active)), "Employees: " + caption(0));
    Grab(fmGridHelper, "grid_explorer_page_filter");
}

// A font of the visual settings changed in place (as a program would, without assigning it
// anew): the rows take its text's height and give the room back when it is small again, and a
// new fetch keeps the measure.
TEST_F(DemoFixture, AFontChangedInPlaceMeasuresTheGridAgain) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TVisualSettings* vs = MainFRM->Grid->VisualSettings();
    const Integer row = cells->DefaultRowHeight(), col = cells->DefaultColWidth();
    auto textHeight = [&](const TFont* font) {
        cells->Canvas()->Font()->Assign(font);
        return cells->Canvas()->TextHeight("Wq");
    };
    auto dataRowsAtLeast = [&](Integer h) {
        for (Integer r = cells->FixedRows(); r < cells->RowCount(); ++r)
            if (cells->RowHeights(r) < h) return false;
        return true;
    };
    vs->DataFont()->SetSize(20);
    Application()->ProcessMessages();
    const Integer big = textHeight(vs->DataFont());
    EXPECT_TRUE(dataRowsAtLeast(big + 4));
    EXPECT_GT(cells->ColWidths(cells->FixedCols()), col);
    // The header rows hold no values: they keep their height.
    EXPECT_EQ(cells->RowHeights(0), row);
    Choose("Closecube1");
    Choose("Fetchfromdatabase1");
    EXPECT_TRUE(dataRowsAtLeast(big + 4));
    vs->DataFont()->SetSize(6);
    Application()->ProcessMessages();
    EXPECT_LE(cells->RowHeightInUse(), row);
    EXPECT_EQ(cells->ColWidths(cells->FixedCols()), col);
    EXPECT_EQ(cells->RowHeights(0), row);
}
