// The export structure: every caption, label, header and data cell once at its top left cell with
// its spans, texts and node references; covered cells empty; the values against SQLite.
#include "CellGridSupport.h"

#include <sqlite3.h>

using namespace cellgridtest;

namespace {

using ExportStructure = CellGridFixture;

// Gives the one-letter code Dump writes for each node type; the "?" after the switch is returned
// only for a value outside the listed ones.
const char* KindName(TExportNodeType t) {
    switch (t) {
    case enNone:
        return ".";
    case enData:
        return "D";
    case enDimLabel:
        return "L";
    case enDimCaption:
        return "C";
    case enFunction:
        return "F";
    case enSubFunction:
        return "S";
    case enSummary:
        return "M";
    }
    return "?";
}

// One line a row: each node cell as kind[colspan x rowspan]"text", each empty cell as ".".
String Dump(const TGridExportStructure& s) {
    // Works row by row: a covered cell prints as ".", so a span's width shows in the dots that
    // follow its node.
    String out;
    for (Integer r = 0; r < s.RowCount; ++r) {
        for (Integer c = 0; c < s.ColCount; ++c) {
            const TExportNode* n = s.GetItem(c, r);
            if (c > 0) out += " | ";
            out += KindName(n->NodeType);
            if (n->NodeType != enNone)
                out += IntToStr(n->ColSpan) + "x" + IntToStr(n->RowSpan) + " " + String(n->Text());
        }
        out += "\n";
    }
    return out;
}

// No cell is covered twice, every covered cell is empty, and in every row the nodes' column spans
// and the cells covered from rows above fill the row exactly.
void CheckSpans(const TGridExportStructure& s, const String& name) {
    // Counts, for every cell, how many nodes cover it, stored row after row, so cell x,y is at
    // y*ColCount+x.
    std::vector<int> cover(static_cast<size_t>(s.ColCount) * static_cast<size_t>(s.RowCount), 0);
    for (Integer r = 0; r < s.RowCount; ++r)
        for (Integer c = 0; c < s.ColCount; ++c) {
            const TExportNode* n = s.GetItem(c, r);
            if (n->NodeType == enNone) continue;
            ASSERT_GE(n->ColSpan, 1) << name;
            ASSERT_GE(n->RowSpan, 1) << name;
            // A span must end inside the grid; a failed ASSERT here leaves only this helper, and
            // the test goes on with its next check.
            ASSERT_LE(c + n->ColSpan, s.ColCount) << name << " at " << c << "," << r;
            ASSERT_LE(r + n->RowSpan, s.RowCount) << name << " at " << c << "," << r;
            for (Integer y = r; y < r + n->RowSpan; ++y)
                for (Integer x = c; x < c + n->ColSpan; ++x) {
                    ++cover[static_cast<size_t>(y) * static_cast<size_t>(s.ColCount) + static_cast<size_t>(x)];
                    // Every cell under a span except its top-left one must hold no node of its
                    // own.
                    if (x != c || y != r)
                        EXPECT_EQ(s.GetItem(x, y)->NodeType, enNone) << name << " covered " << x << "," << y;
                }
        }
    for (Integer r = 0; r < s.RowCount; ++r) {
        Integer filled = 0;
        for (Integer c = 0; c < s.ColCount; ++c) {
            const int k = cover[static_cast<size_t>(r) * static_cast<size_t>(s.ColCount) + static_cast<size_t>(c)];
            EXPECT_LE(k, 1) << name << " cell " << c << "," << r << " covered twice";
            filled += k;
        }
        // Only the corner above the row captions and beside the column captions may stay open.
        if (r >= s.FixedRows) EXPECT_EQ(filled, s.ColCount) << name << " row " << r;
    }
}

// The SQL condition that picks a label node's facts: its member and its ancestors' members.
String Condition(TCustomQuarlex* cube, TLabelNode* node) {
    // Walks from the node up through its parents, skipping Total nodes because they do not
    // restrict a dimension; for Bolts under North this adds the product condition and then the
    // region condition, each as "AND field = 'label'".
    String where;
    for (TLabelNode* n = node; n != nullptr; n = n->Parent()) {
        if (n->IsTotal()) continue;
        const String field = cube->Dimensions()->Items(n->DimID)->FieldName();
        where += " AND " + field + " = '" + n->LabelText() + "'";
    }
    return where;
}

TEST_F(ExportStructure, TheWholeGridOnceWithSpansTextsAndNodeReferences) {
    // A caption of 60 characters whose 50th is two bytes long.
    const String longName = String(49, 'a') + "\xC3\xA9" + String(10, 'b');
    State("year")->SetDisplayName(longName);
    Layout({"region", "product"}, {"year"});
    // Opening only North shows its product rows Total, Bolts and Nuts, while South and West stay
    // single rows spanning both row-caption columns.
    view->DrillDown(Node(view->RowLabelNodes(), "North"), false);
    Application()->ProcessMessages();
    auto s = grid->BuildExportStructure();
    ASSERT_NE(s, nullptr);
    // There are two fixed columns, one per row dimension. The four fixed rows hold the year
    // labels, the summaries, the functions and the sub-functions.
    EXPECT_EQ(s->FixedCols, 2);
    EXPECT_EQ(s->FixedRows, 4);
    const String cut = String(49, 'a') + "\xC3\xA9";
    const String expected =
        "C2x1 " + cut + " | . | L2x1 Total | . | L2x1 2001 | . | L2x1 2002 | .\n"
        "C1x3 region | C1x3 product | M1x1 v | M1x1 w | M1x1 v | M1x1 w | M1x1 v | M1x1 w\n"
        ". | . | F1x1 Sum | F1x1 Sum | F1x1 Sum | F1x1 Sum | F1x1 Sum | F1x1 Sum\n"
        ". | . | S1x1 Agg. value | S1x1 Agg. value | S1x1 Agg. value | S1x1 Agg. value | S1x1 Agg. value | S1x1 "
        "Agg. value\n"
        "L2x1 Total | . | D1x1 31.00 | D1x1 310.00 | D1x1 9.00 | D1x1 90.00 | D1x1 22.00 | D1x1 220.00\n"
        "L1x3 North | L1x1 Total | D1x1 3.00 | D1x1 30.00 | D1x1 1.00 | D1x1 10.00 | D1x1 2.00 | D1x1 20.00\n"
        ". | L1x1 Bolts | D1x1 1.00 | D1x1 10.00 | D1x1 1.00 | D1x1 10.00 | D1x1  | D1x1 \n"
        ". | L1x1 Nuts | D1x1 2.00 | D1x1 20.00 | D1x1  | D1x1  | D1x1 2.00 | D1x1 20.00\n"
        "L2x1 South | . | D1x1 4.00 | D1x1 40.00 | D1x1  | D1x1  | D1x1 4.00 | D1x1 40.00\n"
        "L2x1 West | . | D1x1 24.00 | D1x1 240.00 | D1x1 8.00 | D1x1 80.00 | D1x1 16.00 | D1x1 160.00\n";
    EXPECT_EQ(Dump(*s), expected);
    CheckSpans(*s, "rows and columns");

    // Captions know their dimension; labels are their own row and column node.
    EXPECT_EQ(s->GetItem(0, 0)->CaptionNode()->DimID, dim["year"]);
    EXPECT_EQ(s->GetItem(0, 1)->DimState, State("region"));
    // The North label sits at structure row 5: four fixed rows, then the grand Total row.
    EXPECT_EQ(s->GetItem(0, 5)->RowNode, Node(view->RowLabelNodes(), "North"));
    EXPECT_EQ(s->GetItem(0, 5)->RowNode, s->GetItem(0, 5)->ColNode);
    EXPECT_EQ(s->GetItem(0, 5)->CaptionNode(), nullptr);
    // Headers and data cells point at the column label and the sub-level node above them.
    TLabelNode* y2001 = Node(view->ColLabelNodes(), "2001");
    EXPECT_EQ(s->GetItem(4, 0)->ColNode, y2001);
    for (Integer row = 1; row <= 3; ++row) {
        EXPECT_EQ(s->GetItem(5, row)->ColNode, y2001) << row;
        EXPECT_EQ(s->GetItem(5, row)->DimState, State("year")) << row;
    }
    // Structure column 5 is data column 3, the w summary of 2001. Its sub-function header is that
    // column's sub-level node, and the function header above it is the parent.
    EXPECT_EQ(s->GetItem(5, 3)->SubLevelNode, view->Col2SubLevelNode(3));
    EXPECT_EQ(s->GetItem(5, 2)->SubLevelNode, view->Col2SubLevelNode(3)->Parent());
    const TExportNode* bolts2001w = s->GetItem(5, 6);
    // Row and Col are data coordinates: structure row 6 minus four fixed rows gives 2, and
    // structure column 5 minus two fixed columns gives 3.
    EXPECT_EQ(bolts2001w->Row, 2);
    EXPECT_EQ(bolts2001w->Col, 3);
    EXPECT_EQ(bolts2001w->RowNode, s->GetItem(1, 6)->RowNode);
    EXPECT_EQ(bolts2001w->ColNode, y2001);
    EXPECT_EQ(bolts2001w->SubLevelNode, view->Col2SubLevelNode(3));
    EXPECT_EQ(bolts2001w->Value(), 10);
    EXPECT_FALSE(bolts2001w->IsNull);
    EXPECT_EQ(bolts2001w->Alignment(), TAlignment::taRightJustify);
    // Bolts has no facts in 2002, so its cell is null and reads 0.
    EXPECT_TRUE(s->GetItem(6, 6)->IsNull);
    EXPECT_EQ(s->GetItem(6, 6)->Value(), 0);
}

TEST_F(ExportStructure, ViewShapesKeepTheSpansWhole) {
    struct TCase {
        const char* name;
        std::vector<String> rows, cols;
        TSubLevelNodeType lowest;
        const char* drill; // a row member opened, if any
        Integer fixedCols, fixedRows;
    };
    // The fixed rows per case are the column labels plus the header levels down to the lowest:
    // three levels with no columns, four with year, two with year down to the summary, and three
    // with product down to the function; no row dimension still leaves one caption column when
    // there are columns.
    const TCase cases[] = {
        {"no dimensions", {}, {}, TSubLevelNodeType::ltSubFunction, nullptr, 0, 3},
        {"columns only", {}, {"year"}, TSubLevelNodeType::ltSubFunction, nullptr, 1, 4},
        {"L = 1", {"region"}, {"year"}, TSubLevelNodeType::ltSummary, nullptr, 1, 2},
        {"a hierarchy opened", {"H", "region"}, {"product"}, TSubLevelNodeType::ltFunction, "X1", 2, 3},
    };
    for (const TCase& c : cases) {
        Layout(c.rows, c.cols);
        Levels(c.lowest);
        if (c.drill != nullptr) {
            // Unlike the first test, this drill-down passes true.
            view->DrillDown(Node(view->RowLabelNodes(), c.drill), true);
            Application()->ProcessMessages();
        }
        auto s = grid->BuildExportStructure();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->FixedCols, c.fixedCols) << c.name;
        EXPECT_EQ(s->FixedRows, c.fixedRows) << c.name;
        CheckSpans(*s, c.name);
        if (c.rows.empty() && !c.cols.empty()) {
            // The column caption fills column 0 from the top and, the lowest node there, reaches
            // the bottom.
            EXPECT_EQ(s->GetItem(0, 0)->NodeType, enDimCaption);
            // With no row dimension, the column caption is the only node in column 0, so it spans
            // every row.
            EXPECT_EQ(s->GetItem(0, 0)->RowSpan, s->RowCount);
        }
        if (c.rows.empty() && c.cols.empty()) {
            // With no dimensions, the summary header starts at the top-left cell and the first
            // data cell is at row 3, just below the three fixed rows.
            EXPECT_EQ(s->GetItem(0, 0)->NodeType, enSummary);
            EXPECT_EQ(s->GetItem(0, 3)->NodeType, enData);
        }
    }
}

TEST_F(ExportStructure, AnEmptyCellShowsTheFormattedZeroOnlyWhenNullsAreFormatted) {
    Layout({"region"}, {"year"});
    Levels(TSubLevelNodeType::ltSummary);
    for (bool formatNulls : {false, true}) {
        grid->SetFormatNulls(formatNulls);
        auto s = grid->BuildExportStructure();
        ASSERT_NE(s, nullptr);
        // South in 2001: no facts.
        const TExportNode* empty = s->GetItem(s->FixedCols + 2, s->FixedRows + 2);
        ASSERT_EQ(empty->NodeType, enData);
        EXPECT_TRUE(empty->IsNull);
        // A null cell is empty text unless nulls are formatted; then it shows zero in the cell's
        // own format.
        EXPECT_EQ(String(empty->Text()), formatNulls ? FormatFloat(empty->FormatString(), 0) : String());
        EXPECT_FALSE(empty->Text().empty() && formatNulls);
    }
}

TEST_F(ExportStructure, NoLayoutGivesNothing) {
    // A grid given no layout builds no structure and returns null.
    TInternalGrid bare(host, view);
    EXPECT_EQ(bare.BuildExportStructure(), nullptr);
}

TEST_F(ExportStructure, EveryDataValueIsWhatSqliteSumsForItsMembers) {
    Layout({"region", "product"}, {"year"});
    view->DrillDown(Node(view->RowLabelNodes(), "West"), false);
    Application()->ProcessMessages();
    auto s = grid->BuildExportStructure();
    ASSERT_NE(s, nullptr);
    sqlite3* sq = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.Path().c_str(), &sq, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Integer checked = 0;
    for (Integer r = s->FixedRows; r < s->RowCount; ++r)
        for (Integer c = s->FixedCols; c < s->ColCount; ++c) {
            const TExportNode* n = s->GetItem(c, r);
            ASSERT_EQ(n->NodeType, enData);
            const String field = n->SubLevelNode->SummaryInfo->FieldName();
            // "WHERE 1" lets every condition begin with AND; TOTAL gives 0.0 for no rows, so COUNT
            // alone decides whether the cell should be null.
            const String sql = "SELECT COUNT(*), TOTAL(" + field + ") FROM t WHERE 1" + Condition(cube, n->RowNode) +
                               Condition(cube, n->ColNode);
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(sq, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            const bool none = sqlite3_column_int(st, 0) == 0;
            const double sum = sqlite3_column_double(st, 1);
            sqlite3_finalize(st);
            EXPECT_EQ(n->IsNull, none) << sql;
            if (!none) {
                EXPECT_DOUBLE_EQ(n->Value(), sum) << sql;
                EXPECT_EQ(String(n->Text()), FormatFloat(n->FormatString(), sum)) << sql;
            }
            ++checked;
        }
    sqlite3_close(sq);
    // The 36 data cells of this layout, 6 rows by 6 columns, are each compared once.
    EXPECT_EQ(checked, 6 * 6);
}

} // namespace
