// The spreadsheet automation writer, against the recording stand-in of the application (what is
// called, in which order, with which arguments) and against a real headless Calc (what a user
// finds in the saved workbook).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "automation/OfficeTestSupport.h"
#include "ExportFixture.h"
#include "platform/automation/ComObj.h"
#include "platform/automation/RecordingDispatch.h"

namespace {

using namespace exporttest;

// Rows region > product, columns year > quarter > month, the summaries v and w: the caption
// corner is 2 columns by 4 rows, and the grand total's label spans 2 columns (v and w) by 3 rows.
// One region is called "=1+1", which a spreadsheet would take for a formula. The shared fixture's
// form and database, with a fact table of its own.
struct ExcelExportFixture : ExportGridFixture {
    // Owned by the form passed to its constructor, like the grid, so the fixture never deletes
    // either one.
    TQuarlexGridExportToExcel* exporter = nullptr;
    // Records every get, put and call made on the application it hands out. Each test reads the
    // record as text lines such as "put Cells(5,3).Value = ...".
    std::shared_ptr<TRecordingServer> server = std::make_shared<TRecordingServer>();

    // The data is built so the values can be checked by hand. v starts at 0.5 and goes up by one
    // per inserted row, so the first row stores 500.125 (0.5 × 1000.25) and -0.5.
    void SetUp() override {
        ExportGridFixture::SetUp();
        // The table has five text dimensions and two real summaries. Every fact has quarter Q1 and
        // month Jan, so each year has one quarter and each quarter has one month.
        db.Exec("CREATE TABLE t (region TEXT, product TEXT, year TEXT, quarter TEXT, month TEXT, v REAL, w "
                "REAL)");
        double v = 0.5;
        // There are 2 regions × 2 products × 2 years, which makes eight fact rows. North/Bolts
        // gets v = 0.5 for 2001 and 1.5 for 2002.
        for (const char* r : {"North", "=1+1"})
            for (const char* p : {"Bolts", "Nuts"})
                for (const char* y : {"2001", "2002"}) {
                    db.Exec("INSERT INTO t VALUES (:a, :b, :c, 'Q1', 'Jan', :v, :w)",
                            {r, p, y, v * 1000.25, -v});
                    ++v;
                }
        // Every dimension starts in the page group. Pivot then moves the ones a test needs onto
        // rows or columns.
        cube = std::make_unique<TCustomQuarlex>(nullptr);
        cube->Options()->SetShowProgressBar(false);
        for (const char* f : {"region", "product", "year", "quarter", "month"})
            AddDim(*cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*cube, "v");
        AddSum(*cube, "w");
        // The rows are read in insertion order, so the v sequence matches the loop above.
        cube->SetDataSet(db.Query("select * from t order by rowid"));
        grid = new TQuarlexGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 740, 400);
        grid->SetQuarlex(cube.get());
        cube->SetActive(true);
        // The grid only builds its layout once queued messages are handled. Pivot does the same
        // after each change.
        Application()->ProcessMessages();
        // This gives the layout the tests count on. There are 2 caption columns, 12 year columns
        // (each year with Q1, a Jan total and a quarter total of v and w) and 2 grand total
        // columns, 16 in all. There are 4 header rows and 7 data rows, 11 in all.
        Pivot({"region", "product"}, {"year", "quarter", "month"});
        exporter = new TQuarlexGridExportToExcel(form);
        exporter->SetGrid(grid);
    }
    // The given row and column dimensions replace the whole layout. Summaries are the lowest shown
    // level.
    void Pivot(const std::vector<String>& rows, const std::vector<String>& cols) {
        TGridInfo* view = grid->GridInfo();
        // Every dimension is sent back to the page group before the new ones are placed. This way
        // a dimension left out of both lists does not stay on an axis.
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
        // The rebuild between BeginChange and EndChange happens once, with the gePivot event.
        view->BeginChange();
        view->RowDimIDs()->Clear();
        view->ColDimIDs()->Clear();
        view->PageDimIDs()->Clear();
        for (const char* f : {"region", "product", "year", "quarter", "month"})
            view->DimState(cube->Dimensions()->FindFieldName(f))->SetDimGroup(TDimGroup::dgPage);
        for (const String& d : rows) {
            const Integer id = cube->Dimensions()->FindFieldName(d);
            view->DimState(id)->SetDimGroup(TDimGroup::dgRow);
            view->RowDimIDs()->Add(id);
        }
        for (const String& d : cols) {
            const Integer id = cube->Dimensions()->FindFieldName(d);
            view->DimState(id)->SetDimGroup(TDimGroup::dgCol);
            view->ColDimIDs()->Add(id);
        }
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        // Each level except the innermost on each axis is expanded. Without this only the outer
        // level's totals would show, and the counts in the tests would not hold.
        for (const std::vector<String>* dims : {&rows, &cols})
            for (size_t i = 0; i + 1 < dims->size(); ++i) {
                view->ExpandAllNodes(view->DimState(cube->Dimensions()->FindFieldName((*dims)[i])));
                Application()->ProcessMessages();
            }
    }
    // Exports into the recording application at (col, row); the lines that change something.
    std::vector<String> Run(Integer col = 1, Integer row = 1) {
        // The lines are cleared first so each Run reports only its own export. Tests that call Run
        // in a loop depend on this.
        server->Lines.clear();
        exporter->ExportTo(server->Application(), col, row);
        return Changes();
    }
    // Drops the read-only "get " lines, so only lines that put or call something are left. The
    // rfind(x, 0) == 0 test is a starts-with check.
    std::vector<String> Changes() const {
        std::vector<String> out;
        for (const String& line : server->Lines)
            if (line.rfind("get ", 0) != 0) out.push_back(line);
        return out;
    }
    // Searches every recorded line, reads included, for the given text, and keeps the lines in the
    // order they were recorded.
    std::vector<String> Matching(const String& part) const {
        std::vector<String> out;
        for (const String& line : server->Lines)
            if (line.find(part) != String::npos) out.push_back(line);
        return out;
    }
    // The one array put into the sheet.
    Variant Values() const {
        // Finds the first put of an array into a range. It cuts out the path between "put " and "
        // = ", for example "Range(Cells(1,1),Cells(11,16)).Value", and asks the server for the
        // value stored there.
        for (const String& line : server->Lines)
            if (line.rfind("put Range(", 0) == 0 && line.find(".Value = Array(") != String::npos) {
                const String path = line.substr(4, line.find(" = ") - 4);
                return server->Value(path);
            }
        // Returns an empty Variant when no array was put. Callers assert IsArray before reading
        // from it.
        return Variant();
    }
};

TEST_F(ExcelExportFixture, TheTableGoesInWithOneValuePutBelowTheGridHeader) {
    exporter->SetHeader("Sales");
    exporter->SetFooter("Line 1\r\nLine 2");
    // Starting at column 3, row 5, the header sits at row 5 and the table fills rows 6 to 16 and
    // columns 3 to 18. The footer goes in row 17.
    const std::vector<String> changes = Run(3, 5);
    // The grid header in column 3 of row 5, merged across the table's 16 columns; the table's
    // 11 rows from row 6, all in one call; the grid footer in the row after it.
    const std::vector<String> texts = {"put Cells(5,3).Value = \"Sales\"",
                                       "put Cells(17,3).Value = \"Line 1\nLine 2\""};
    // The footer's CR LF reaches the sheet as a single LF.
    EXPECT_EQ(Matching("Value = \""), texts) << "no other cell gets a text of its own";
    EXPECT_EQ(Matching(".Value = Array(").size(), 1u);
    // The array bounds shown are the sheet rows and columns it covers, so the whole table goes in
    // with one put.
    EXPECT_EQ(Matching("put Range(Cells(6,3),Cells(16,18)).Value = Array(6..16,3..18)").size(), 1u);
    // Merges: the caption corner's dimension captions, the column labels (the grand total's over
    // 2 columns and 3 rows), the row labels, then the grid header and footer.
    const std::vector<String> merges = {
        "call Range(Cells(6,3),Cells(6,4)).Merge",   "call Range(Cells(7,3),Cells(7,4)).Merge",
        "call Range(Cells(8,3),Cells(8,4)).Merge",   "call Range(Cells(6,5),Cells(6,10)).Merge",
        "call Range(Cells(7,5),Cells(7,8)).Merge",   "call Range(Cells(8,5),Cells(8,6)).Merge",
        "call Range(Cells(8,7),Cells(8,8)).Merge",   "call Range(Cells(7,9),Cells(8,10)).Merge",
        "call Range(Cells(6,11),Cells(6,16)).Merge", "call Range(Cells(7,11),Cells(7,14)).Merge",
        "call Range(Cells(8,11),Cells(8,12)).Merge", "call Range(Cells(8,13),Cells(8,14)).Merge",
        "call Range(Cells(7,15),Cells(8,16)).Merge", "call Range(Cells(6,17),Cells(8,18)).Merge",
        "call Range(Cells(10,3),Cells(12,3)).Merge", "call Range(Cells(13,3),Cells(15,3)).Merge",
        "call Range(Cells(16,3),Cells(16,4)).Merge", "call Range(Cells(5,3),Cells(5,18)).Merge",
        "call Range(Cells(17,3),Cells(17,18)).Merge"};
    // The list is compared whole, so both the set of merges and their order are checked. The
    // region labels over rows 10 to 12 and 13 to 15 span one column. The grand total row's label
    // spans both caption columns.
    EXPECT_EQ(Matching(".Merge"), merges);
    // Table-wide alignment and borders come before any cell's own; the page last.
    const auto at = [&](const String& line) {
        // Gives the index of a line within the changes, or changes.size() when the line is
        // missing. That is why the ASSERT below comes first.
        return std::find(changes.begin(), changes.end(), line) - changes.begin();
    };
    const auto weight = at("put Range(Cells(5,3),Cells(17,18)).Borders.Weight = 2");
    ASSERT_LT(weight, Integer(changes.size()));
    // -4152 is what GetAlignment returns for taRightJustify. The table-wide alignment must come
    // before the border weight.
    EXPECT_LT(at("put Range(Cells(5,3),Cells(17,18)).HorizontalAlignment = -4152"), weight);
    // Captions and labels are left-aligned by areas: the two caption columns, the column labels.
    const std::vector<String> left = {"put Range(Cells(6,5),Cells(9,18)).HorizontalAlignment = -4131",
                                      "put Range(Cells(6,3),Cells(16,4)).HorizontalAlignment = -4131"};
    // -4131 is the taLeftJustify value. The first area is the column labels, from the first label
    // column to the last, above the data. The second is the two caption columns, down the whole
    // table.
    EXPECT_EQ(Matching("HorizontalAlignment = -4131"), left);
    EXPECT_LT(weight, at(left[0]));
    // The page setup puts come after every cell change.
    EXPECT_EQ(changes.back().rfind("put PageSetup.", 0), 0u) << changes.back();
    EXPECT_EQ(exporter->StartCol(), 3);
    EXPECT_EQ(exporter->StartRow(), 5);
}

TEST_F(ExcelExportFixture, CellsGoInAsNumbersOrLiteralTextsOrEmpty) {
    exporter->ExportOptions()->SetPrintEmptyWhenZero(true);
    exporter->OnExportCell = [](TObject*, TEventArgs* args) {
        auto& a = *static_cast<TExportCellEventArgs*>(args);
        // Row 4 of the structure is the first data row, just below the 4 header rows.
        if (a.Row != 4) return;
        if (a.Col == 5) a.Value = 0;
        if (a.Col == 6) a.SetValueString("n/a");
        if (a.Col == 7) a.Value = std::numeric_limits<Double>::infinity();
    };
    Run();
    const Variant values = Values();
    ASSERT_TRUE(values.IsArray());
    // Without a grid header the table starts in row 1: structure (col, row) is sheet (row + 1, col + 1).
    auto at = [&](Integer col, Integer row) { return values.GetElement({row + 1, col + 1}); };
    EXPECT_EQ(at(0, 0).AsString(), "year");
    EXPECT_TRUE(at(1, 0).IsEmpty()) << "covered by the span";
    // The region named "=1+1" goes in as text, not as a formula.
    EXPECT_EQ(at(0, 7).AsString(), "=1+1") << "a caption stays text";
    EXPECT_EQ(at(14, 0).AsString(), "Total");
    struct TCase {
        Integer col;
        TVarType type;
        Double value;
    };
    // Structure column 2 is 2001's v for North/Bolts, which is 500.125. Column 3 is its w, -0.5.
    // Column 15 is the grand total of w: -0.5 for 2001 plus -1.5 for 2002 gives -2.0.
    const TCase numbers[] = {{2, varDouble, 500.125}, {3, varDouble, -0.5}, {15, varDouble, -2.0},
                             {5, varEmpty, 0},        {6, varString, 0},    {7, varString, 0}};
    for (const TCase& c : numbers) {
        SCOPED_TRACE(c.col);
        const Variant v = at(c.col, 4);
        EXPECT_EQ(v.Type(), c.type);
        if (c.type == varDouble) EXPECT_EQ(v.AsDouble(), c.value);
    }
    EXPECT_EQ(at(6, 4).AsString(), "n/a");
}

TEST_F(ExcelExportFixture, NumberFormatsArePutOncePerRunOfEqualFormats) {
    // Every data cell gets "#,##0.00", except structure cell (2, 5), which is sheet cell (6,3).
    exporter->OnExportDataCell = [](TObject*, Integer col, Integer row, Double&, String& format, TFont*&,
                                    TColor&,
                                    bool&) { format = col == 2 && row == 5 ? "0.0 'pc'" : "#,##0.00"; };
    Run();
    // The odd format splits the data into four puts. The cell above it goes alone, the columns to
    // its right from row 5 to 11 go as one block, then the odd cell itself, then the rest of
    // column 3 below it.
    const std::vector<String> expected = {
        "put Range(Cells(5,3),Cells(5,3)).NumberFormat = \"#,##0.00\"",
        "put Range(Cells(5,4),Cells(11,16)).NumberFormat = \"#,##0.00\"",
        "put Range(Cells(6,3),Cells(6,3)).NumberFormat = \"0.0\"\" pc\"\"\"",
        "put Range(Cells(7,3),Cells(11,3)).NumberFormat = \"#,##0.00\""};
    EXPECT_EQ(Matching("NumberFormat"), expected);
}

TEST_F(ExcelExportFixture, NumberFormatsQuoteTheirLiteralText) {
    // Each pair maps the grid's format to the sheet's. Single-quoted text becomes double-quoted. A
    // '%' that is not already quoted, '-', '(' and ')' in a later section, and text such as "
    // days" are quoted. A lowercase 'e' becomes 'E'. An empty format stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"#,##0.00", "#,##0.00"},
        {"0.0\"%\"", "0.0\"%\""},
        {"0%", "0\"%\""},
        {"0.00 'units'", "0.00\" units\""},
        {"0.00E+00;-0.0e-0", "0.00E+00;\"-\"0.0E-0"},
        {"#,##0;(#,##0)", "#,##0;\"(\"#,##0\")\""},
        {"0 days", "0\" days\""},
        {"", ""},
    };
    for (const auto& [ours, theirs] : cases)
        EXPECT_EQ(TQuarlexGridExportToExcel::ExcelNumberFormat(ours), theirs) << ours;
}

TEST_F(ExcelExportFixture, HeaderRowsAreMergedOnlyWhenVisibleAndWiderThanOneColumn) {
    // With row captions off, only one caption column is left. Data columns 5 and 6 make the table
    // 2 columns wide, so the header's row runs from column 1 to 2.
    exporter->ExportOptions()->SetPrintRowCaptions(false);
    struct TCase {
        const char* header;
        Integer first, last;
        bool merged;
    };
    // In order: the header across two columns is merged, the header over one column is not, and an
    // empty header is not merged at all.
    const TCase cases[] = {{"Sales", 5, 6, true}, {"Sales", 5, 5, false}, {"", 5, 6, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.header << " " << c.first << ".." << c.last);
        exporter->SetHeader(c.header);
        exporter->SetStartDataCol(c.first);
        exporter->SetFinishDataCol(c.last);
        Run();
        EXPECT_EQ(Matching("call Range(Cells(1,1),Cells(1,2)).Merge").size(), c.merged ? 1u : 0u);
        // No merge covering a single cell is ever issued.
        EXPECT_TRUE(Matching("call Range(Cells(1,1),Cells(1,1))").empty());
    }
}

TEST_F(ExcelExportFixture, ARestrictedRangeMergesOnlyWithinItsColumns) {
    exporter->SetStartDataCol(5);
    exporter->SetFinishDataCol(9);
    Run();
    // Captions in columns 1 and 2, data columns 5..9 in sheet columns 3..7. The year 2001 starts
    // before the range: its remaining cells stay apart; 2002 and its quarter and month run past
    // it: merged up to column 7.
    const std::vector<String> expected = {
        "call Range(Cells(1,1),Cells(1,2)).Merge",  "call Range(Cells(2,1),Cells(2,2)).Merge",
        "call Range(Cells(3,1),Cells(3,2)).Merge",  "call Range(Cells(2,4),Cells(3,5)).Merge",
        "call Range(Cells(1,6),Cells(1,7)).Merge",  "call Range(Cells(2,6),Cells(2,7)).Merge",
        "call Range(Cells(3,6),Cells(3,7)).Merge",  "call Range(Cells(5,1),Cells(7,1)).Merge",
        "call Range(Cells(8,1),Cells(10,1)).Merge", "call Range(Cells(11,1),Cells(11,2)).Merge"};
    EXPECT_EQ(Matching(".Merge"), expected);
    // The array covers 11 rows and 7 columns: 2 caption columns plus data columns 5 to 9.
    EXPECT_EQ(Matching(".Value = Array(1..11,1..7)").size(), 1u);
}

TEST_F(ExcelExportFixture, PageSetupInPointsWithThePaperOnlyWhenKnown) {
    TkvPage& page = *exporter->Page();
    page.SetOrientation(TPrinterOrientation::poLandscape);
    page.Margins()->SetLeft(10);
    page.Margins()->SetTop(20);
    page.Margins()->SetRight(15);
    page.Margins()->SetBottom(25);
    page.Header()->SetMargin(5);
    page.Footer()->SetMargin(7);
    // The page and page-count fields are resolved to numbers, 1/1 for this one-page table, and CR
    // LF becomes LF.
    page.Header()->Text()->SetText("Sales &[Page]/&[Pages]\r\nby region");
    page.Footer()->Text()->SetText("Footer");
    // Paper index 256 and index 9 both end in a PaperSize put. Index 0 leaves the paper size out.
    for (const Integer paper : {256, 9, 0}) {
        SCOPED_TRACE(paper);
        page.SetPaperIndex(paper);
        Run();
        const std::vector<String> setup = Matching("put PageSetup.");
        std::vector<String> expected = {
            "put PageSetup.CenterHeader = \"Sales 1/1\nby region\"",
            "put PageSetup.CenterFooter = \"Footer\"",
            "put PageSetup.LeftMargin = " + TRecordingServer::FormatValue(MMToPoints(10)),
            "put PageSetup.RightMargin = " + TRecordingServer::FormatValue(MMToPoints(15)),
            "put PageSetup.TopMargin = " + TRecordingServer::FormatValue(MMToPoints(20)),
            "put PageSetup.BottomMargin = " + TRecordingServer::FormatValue(MMToPoints(25)),
            "put PageSetup.HeaderMargin = " + TRecordingServer::FormatValue(MMToPoints(5)),
            "put PageSetup.FooterMargin = " + TRecordingServer::FormatValue(MMToPoints(7)),
            "put PageSetup.Orientation = 2"};
        if (paper > 0) expected.push_back("put PageSetup.PaperSize = " + IntToStr(paper));
        EXPECT_EQ(setup, expected);
    }
}

TEST_F(ExcelExportFixture, ACellWithoutBordersLosesItsFourEdgesAfterTheTableWideWeight) {
    exporter->ExportOptions()->SetBordersWeight(TExcelBordersWeight::bwMedium);
    exporter->OnExportDataCell = [](TObject*, Integer col, Integer row, Double&, String&, TFont*&, TColor&,
                                    bool& borders) {
        // Structure cell (3, 5) is sheet cell (6,4) here, since the table starts in row 1 and
        // column 1.
        if (col == 3 && row == 5) borders = false;
    };
    const std::vector<String> changes = Run();
    // All four edges of that one cell are set to the same line style, in this order. No other cell
    // gets a LineStyle put.
    const std::vector<String> edges = {
        "put Cells(6,4).Borders(7).LineStyle = -4142", "put Cells(6,4).Borders(8).LineStyle = -4142",
        "put Cells(6,4).Borders(10).LineStyle = -4142", "put Cells(6,4).Borders(9).LineStyle = -4142"};
    EXPECT_EQ(Matching("LineStyle"), edges);
    // bwMedium is recorded as -4138 on the whole table. The weight must come first, or it would
    // put the removed edges back.
    const auto weight = std::find(changes.begin(), changes.end(),
                                  "put Range(Cells(1,1),Cells(11,16)).Borders.Weight = -4138");
    ASSERT_NE(weight, changes.end());
    EXPECT_LT(weight, std::find(changes.begin(), changes.end(), edges[0]));

    // Without grid lines there is no weight and no edge is removed.
    exporter->ExportOptions()->SetDrawBorders(false);
    Run();
    EXPECT_TRUE(Matching("Borders").empty());
}

TEST_F(ExcelExportFixture, AreasAreFormattedOnceAndCellsOnlyWhereTheyDiffer) {
    TExportOptions& o = *exporter->ExportOptions();
    o.SetUseFontStyles(true);
    // The caption corner gets a system colour. ColorToRGB is used in the expected line because the
    // value depends on the desktop.
    o.SetCaptionColor(clBtnFace);
    // clNone leaves the labels without a fill, which is why only two Interior.Color puts are
    // expected.
    o.SetLabelColor(clNone);
    o.LabelFont()->SetStyle(TFontStyles{fsItalic});
    exporter->OnExportDataCell = [](TObject*, Integer col, Integer row, Double&, String&, TFont*& font,
                                    TColor& color, bool&) {
        if (col == 2 && row == 4) {
            font->SetStyle(TFontStyles{fsBold});
            font->SetColor(clRed);
        }
        // Structure cell (3, 4) asks for no colour. Because it is a data cell, the expected counts
        // show it gets no fill call of its own.
        if (col == 3 && row == 4) color = clNone; // the default background after all
    };
    Run();
    // Caption corner, column labels, row labels, data: fonts on all four, fills where coloured,
    // system colours as the desktop has them.
    EXPECT_EQ(Matching(".Font.Italic = True").size(), 2u);
    EXPECT_EQ(Matching("put Range(Cells(1,1),Cells(4,2)).Interior.Color = " + IntToStr(ColorToRGB(clBtnFace)))
                  .size(),
              1u);
    EXPECT_EQ(Matching(".Interior.Color = ").size(), 2u) << "caption corner and data";
    // The bold red data cell gets its font, in the spreadsheet's colour order; no other data cell
    // (sheet rows 5.., columns 3..) gets a call of its own.
    EXPECT_EQ(Matching("put Cells(5,3).Font.Bold = True").size(), 1u);
    // clRed is put as 255.
    EXPECT_EQ(Matching("put Cells(5,3).Font.Color = 255").size(), 1u);
    for (const String& line : server->Lines) {
        // Calls on a cell itself, not on a range it is a corner of.
        Integer row = 0, col = 0;
        // Only lines of the form "<verb> Cells(r,c).<member>" are counted, where a member follows
        // the cell itself. Range(Cells(...),Cells(...)) lines fail the sscanf, because their first
        // word after the verb is not "Cells(".
        if (std::sscanf(line.c_str(), "%*s Cells(%d,%d).", &row, &col) != 2 ||
            line.find(")", 10) + 1 >= line.size() || line[line.find(")", 10) + 1] != '.')
            continue;
        // With no grid header, sheet rows 1 to 4 are headers and columns 1 and 2 are captions. So
        // row >= 5 and col >= 3 is the data, and only (5,3) may be touched there.
        if (row >= 5 && col >= 3) EXPECT_TRUE(row == 5 && col == 3) << line;
    }
    // The table is right-aligned as a whole, captions and labels left by areas.
    const std::vector<String> alignments = {"put Range(Cells(1,1),Cells(11,16)).HorizontalAlignment = -4152",
                                            "put Range(Cells(1,3),Cells(4,16)).HorizontalAlignment = -4131",
                                            "put Range(Cells(1,1),Cells(11,2)).HorizontalAlignment = -4131"};
    EXPECT_EQ(Matching("HorizontalAlignment"), alignments);
}

TEST_F(ExcelExportFixture, FontsAreWrittenOnlyWhereTheyDiffer) {
    const Variant app = server->Application();
    const Variant font = OleGet(OleGet(OleGet(app, "ActiveSheet"), "Cells", {1, 1}), "Font");
    TFont f;
    f.SetName("Arial");
    f.SetSize(10);
    f.SetStyle(TFontStyles{fsBold, fsUnderline});
    f.SetColor(clRed);
    // The preset name differs from the font's only in case. The expected lines show that the name
    // is still written.
    server->Preset("Cells(1,1).Font.Name", "ARIAL");
    server->Preset("Cells(1,1).Font.Size", 10.0);
    server->Preset("Cells(1,1).Font.Bold", false);
    server->Preset("Cells(1,1).Font.Italic", false);
    // The preset underline counts as matching fsUnderline, so no Underline put is expected.
    server->Preset("Cells(1,1).Font.Underline", 2);
    server->Preset("Cells(1,1).Font.Color", 0);
    server->Lines.clear();
    exporter->AssignExcelFont(font, &f);
    const std::vector<String> expected = {"put Cells(1,1).Font.Name = \"Arial\"",
                                          "put Cells(1,1).Font.Bold = True",
                                          "put Cells(1,1).Font.Color = 255"};
    EXPECT_EQ(Changes(), expected);
    // No colour leaves the font's colour alone.
    f.SetColor(clNone);
    // The second call sees the name, bold and colour the first call put. With clNone it finds
    // nothing to change.
    server->Lines.clear();
    exporter->AssignExcelFont(font, &f);
    EXPECT_TRUE(Changes().empty());

    TFont g;
    g.Assign(&f);
    g.SetName("arial");
    // EqualFonts ignores case in the name. A different size makes the fonts differ.
    EXPECT_TRUE(TQuarlexGridExportToExcel::EqualFonts(&f, &g));
    g.SetSize(11);
    EXPECT_FALSE(TQuarlexGridExportToExcel::EqualFonts(&f, &g));
    // These three values are the alignment codes the other tests expect in HorizontalAlignment
    // puts.
    EXPECT_EQ(TQuarlexGridExportToExcel::GetAlignment(TAlignment::taLeftJustify).AsInteger(), -4131);
    EXPECT_EQ(TQuarlexGridExportToExcel::GetAlignment(TAlignment::taCenter).AsInteger(), -4108);
    EXPECT_EQ(TQuarlexGridExportToExcel::GetAlignment(TAlignment::taRightJustify).AsInteger(), -4152);
}

TEST_F(ExcelExportFixture, ExportToFileClosesAndQuitsOnEveryPathAndKeepsTheFirstError) {
    struct TCase {
        std::vector<std::pair<const char*, const char*>> failures;
        bool grid;
        const char* error; // nullptr: none
        bool saved;
    };
    // Each case lists members that fail with a reason, whether a grid is set, the message
    // expected, and whether SaveAs was reached.
    const TCase cases[] = {
        {{}, true, nullptr, true},
        // Nothing to export: nothing saved, closed all the same, and the caller told why.
        {{}, false, "Cannot export data.\r\nThe exporter's Grid is not set.", false},
        {{{"SaveAs", "The disk is full"}}, true, "The disk is full", true},
        {{{"Merge", "Bad range"}}, true, "Bad range", false},
        {{{"SaveAs", "The disk is full"}, {"Close", "Busy"}, {"Quit", "Gone"}},
         true,
         "The disk is full",
         true},
        {{{"Close", "Busy"}}, true, "Busy", true},
        {{{"Quit", "Gone"}}, true, "Gone", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.error ? c.error : "no error") << (c.grid ? "" : ", no grid"));
        // Each case gets a fresh server. Lines and failures from one case must not carry into the
        // next.
        auto recording = std::make_shared<TRecordingServer>();
        for (const auto& [member, reason] : c.failures)
            recording->FailOn(member, reason);
        // Registering the class name makes ExportToFile start this recording application instead
        // of a real one.
        TOleClassRegistration fake("Excel.Application", [recording] { return recording->Application(); });
        exporter->SetGrid(c.grid ? grid : nullptr);
        String error;
        try {
            exporter->ExportToFile("out.xlsx");
        } catch (const EOleException& e) {
            error = e.Message();
        } catch (const EkvNothingToExport& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.error ? c.error : "");
        const auto& lines = recording->Lines;
        const auto save = std::find(lines.begin(), lines.end(), "call Workbooks.Add.SaveAs(\"out.xlsx\")");
        EXPECT_EQ(save != lines.end(), c.saved);
        ASSERT_GE(lines.size(), 2u);
        // Every case ends with Close and then Quit as the last two lines, even when an earlier
        // step failed.
        EXPECT_EQ(lines[lines.size() - 2], "call WorkBooks.Close");
        EXPECT_EQ(lines.back(), "call Quit");
        EXPECT_EQ(exporter->FileName(), "out.xlsx");
        // No reference to the application is left live after ExportToFile returns or throws.
        EXPECT_EQ(recording->LiveObjects(), 0) << "every reference to the application is dropped";
    }
}

TEST_F(ExcelExportFixture, WithoutAnApplicationTheExportFailsWithItsMessage) {
    // The factory returns an empty Variant, which makes starting the application fail. The start
    // error it leaves is not part of the message checked below.
    TOleClassRegistration none("Excel.Application", [] {
        SetLastOleStartError("soffice is not installed");
        return Variant();
    });
    try {
        exporter->ExportToFile("out.xlsx");
        FAIL() << "no exception";
    } catch (const EkvExportException& e) {
        EXPECT_EQ(e.Message(), "Cannot open Microsoft Excel.\r\nInstall Microsoft Office");
    }
    // An application set by ExportTo is what ExportToStream works in; without one it fails.
    EXPECT_THROW(exporter->ExportToStream(nullptr), EOleError);
}
TEST_F(ExcelExportFixture, ASavedWorkbookOpensInCalcWithTheGridsCellsAndLook) {
    // REQUIRE_OFFICE() is called first, so the test needs a real office installation to go
    // further.
    REQUIRE_OFFICE();
    using namespace officetest;
    const fs::path dir = TempFolder();
    const fs::path out = dir / "out.xlsx";
    TGridInfo* view = grid->GridInfo();
    view->SummarySettings()->BeginUpdate();
    // The first summary's values get the "#,##0.00" format, which the saved file is checked for
    // below as number grouping.
    view->SummarySettings()
        ->Items(0)
        ->FunctionSum()
        ->GetSubFunctions(TSubFunction::sstValue)
        ->SetFormatString("#,##0.00");
    view->SummarySettings()->EndUpdate();
    Application()->ProcessMessages();
    exporter->SetHeader("Sales report");
    exporter->Page()->Header()->Text()->SetText("Sales by region");
    exporter->Page()->SetPaperIndex(9); // A4
    exporter->Page()->SetOrientation(TPrinterOrientation::poLandscape);
    for (int side = 0; side < 4; ++side)
        exporter->Page()->Margins()->SetMargins(side, 20);
    exporter->Page()->Header()->SetMargin(8);
    exporter->OnExportDataCell = [](TObject*, Integer col, Integer row, Double&, String&, TFont*& font,
                                    TColor&, bool&) {
        if (col == 2 && row == 4) {
            font->SetStyle(TFontStyles{fsBold});
            font->SetColor(clRed);
        }
    };
    std::vector<pid_t> office;
    // The office processes are recorded while the export is running, so ExpectGone can check that
    // every one of them ended afterwards.
    exporter->OnBeforeExportData = [&](TObject*) { office = OurOfficeProcesses(); };
    exporter->ExportToFile(out.string());
    EXPECT_GE(office.size(), 2u) << "the helper and its office ran during the export";
    ExpectGone(office);
    // If the file is missing, the last start error is shown as the reason.
    ASSERT_TRUE(fs::exists(out)) << LastOleStartError();

    // The same texts and numbers in the same cells: the grid header in row 1, the table below.
    Convert(out, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false");
    // The workbook is converted to CSV and read back, so the cell texts can be compared with the
    // grid's own export structure.
    const auto rows = ParseCsv(ReadFile(dir / "out.csv"));
    auto s = grid->BuildExportStructure();
    // There is one extra row because the grid header sits in row 1, above the table.
    ASSERT_EQ(rows.size(), size_t(s->RowCount) + 1) << ReadFile(dir / "out.csv");
    EXPECT_EQ(rows[0][0], "Sales report");
    for (Integer r = 0; r < s->RowCount; ++r)
        for (Integer c = 0; c < s->ColCount; ++c) {
            SCOPED_TRACE(testing::Message() << "structure cell " << c << "," << r);
            const TExportNode* n = s->GetItem(c, r);
            const auto& row = rows[size_t(r) + 1];
            const String got = size_t(c) < row.size() ? row[size_t(c)] : String();
            if (n->NodeType == enData)
                EXPECT_EQ(G15(std::strtod(got.c_str(), nullptr)), G15(n->Value())) << got;
            else
                EXPECT_EQ(got, String(n->Text()));
        }

    Convert(out, "fods");
    const String fods = ReadFile(dir / "out.fods");
    ASSERT_FALSE(fods.empty());
    // No cell holds a formula, and the "=1+1" region is kept as text.
    EXPECT_EQ(fods.find("table:formula"), String::npos);
    EXPECT_NE(fods.find("<text:p>=1+1</text:p>"), String::npos);
    // The grand total's label over 2 columns and 3 rows; the grid header across all 16 columns.
    EXPECT_EQ(CellAttribute(fods, "table:number-rows-spanned=\"3\"", "table:number-columns-spanned"), "2");
    EXPECT_EQ(CellAttribute(fods, "table:number-columns-spanned=\"16\"", "table:number-rows-spanned"), "1");
    const String bold =
        StyleDefinition(fods, CellAttribute(fods, "office:value=\"500.125\"", "table:style-name"));
    EXPECT_NE(bold.find("fo:color=\"#ff0000\""), String::npos) << bold;
    EXPECT_NE(bold.find("fo:font-weight=\"bold\""), String::npos) << bold;
    EXPECT_NE(fods.find("number:grouping=\"true\""), String::npos) << "#,##0.00";
    EXPECT_NE(fods.find("style:print-orientation=\"landscape\""), String::npos);
    // A4 in landscape makes the page 11.69 inches wide.
    EXPECT_NE(fods.find("fo:page-width=\"11.69"), String::npos) << "A4 across";
    const size_t header = fods.find("<style:header>");
    ASSERT_NE(header, String::npos);
    EXPECT_NE(fods.substr(header, fods.find("</style:header>", header) - header).find("Sales by region"),
              String::npos);
    fs::remove_all(dir);
}

TEST(ExcelExportForms, TheWriterIsReadBackFromAFormByItsClass) {
    TQuarlexGridExportToExcel written(nullptr);
    written.SetName("ExcelExport1");
    written.SetHeader("Sales");
    written.SetStartDataCol(5);
    TMemoryStream stream;
    WriteComponentToStream(stream, &written);
    stream.SetPosition(0);
    // The component is read back by the class it was written with. The header and the start data
    // column must survive the trip through the stream.
    std::unique_ptr<TComponent> read(ReadComponentFromStream(stream));
    auto* excel = dynamic_cast<TQuarlexGridExportToExcel*>(read.get());
    ASSERT_NE(excel, nullptr);
    EXPECT_EQ(excel->Header(), written.Header());
    EXPECT_EQ(excel->StartDataCol(), 5);
}

} // namespace
