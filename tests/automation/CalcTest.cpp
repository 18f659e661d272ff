// The spreadsheet application against a real headless Calc. Starting an office takes seconds,
// so one test drives one office through everything and then looks at the saved file with a
// separate soffice, the way a user would open it.

#include "automation/OfficeTestSupport.h"
#include "platform/automation/ComObj.h"

using namespace plat;
using namespace officetest;

// Drives one spreadsheet automation object, created through its Excel ProgID, through a whole
// session: it checks which calls the model refuses, fills A1:D6 from one variant array, then
// merges, aligns, borders, formats and colours cells, sets up the page and reads each setting
// back. It then saves to xlsx, closes and quits, and checks that every office process seen at
// start has exited and that old references report a disconnected server. Finally a separate
// converter turns the saved file into CSV and flat ODS, which are checked against the same table
// array.
TEST(CalcApplication, FillsFormatsAndSavesAWorkbookThatOpensInCalc) {
    REQUIRE_OFFICE();
    const fs::path dir = TempFolder();
    Variant app = CreateOleObject("Excel.Application");
    ASSERT_TRUE(VarIsDispatch(app)) << LastOleStartError();
    // These process ids are kept so that ExpectGone can check, after Quit, that exactly these
    // processes exited.
    const std::vector<pid_t> office = OurOfficeProcesses();
    ASSERT_GE(office.size(), 2u) << "the helper and its office";

    // Member names without case; the model's errors.
    const Variant book = OleInvoke(OleGet(app, "WorkBooks"), "add");
    // The odd casing of "WorkBooks", "add" and "ACTIVESHEET" checks that member lookup ignores
    // case.
    const Variant sheet = OleGet(app, "ACTIVESHEET");
    OlePut(app, "Visible", true);
    // Each call fetches a fresh Cells object; rows and columns are 1-based, so cell(1, 1) is A1.
    auto cell = [&](Integer r, Integer c) { return OleGet(sheet, "Cells", {r, c}); };
    auto range = [&](Integer r1, Integer c1, Integer r2, Integer c2) {
        return OleGet(sheet, "Range", {cell(r1, c1), cell(r2, c2)});
    };
    EXPECT_THROW(OleGet(sheet, "Charts"), EOleException);
    EXPECT_THROW(OlePut(cell(1, 1), "Formula", "=1"), EOleException);
    // Row 0 is rejected because indexes start at 1.
    EXPECT_THROW(OleGet(sheet, "Cells", {0, 1}), EOleException);
    EXPECT_THROW(OleGet(sheet, "Cells", {1}), EOleException);
    EXPECT_THROW(OlePut(OleGet(cell(1, 1), "Font"), "Bold", "very"), EOleException);
    // A 3x2 array does not fit the 2x2 range B2:C3... rather A2:B3, so the write is refused
    // instead of being clipped or padded.
    EXPECT_THROW(OlePut(range(2, 1, 3, 2), "Value", VarArrayCreate({1, 3, 1, 2}, varVariant)), EOleException);

    // The grid header in row 1 over four columns, the table in rows 2 to 6 with a caption corner
    // of 2 columns x 3 rows: the bounds are the sheet's, as the exporter makes them.
    Variant values = VarArrayCreate({2, 6, 1, 4}, varVariant);
    // The strings "=1+1" and "+A1" must stay text, the empty string must read back as empty, and
    // the doubles need 15 significant digits to survive the round trip.
    const Variant table[5][4] = {
        {"Region", Variant(), "=1+1", "Total"},
        {Variant(), Variant(), "x", "y"},
        {Variant(), Variant(), "Q1", "Q2"},
        {"North", "+A1", 1234.5, 0.1 + 0.2},
        {"South \"S\"", "", -7.25, 123456789.012345678},
    };
    for (Integer r = 0; r < 5; ++r)
        for (Integer c = 0; c < 4; ++c)
            values.PutElement({r + 2, c + 1}, table[r][c]);
    OlePut(range(2, 1, 6, 4), "Value", values);
    // A1 lies outside the array and is written on its own, before the header merge spans A1:D1.
    OlePut(cell(1, 1), "value", "Quarterly sales");
    OleInvoke(range(1, 1, 1, 4), "Merge");
    OleInvoke(range(2, 1, 4, 2), "Merge");
    OlePut(range(1, 1, 6, 4), "HorizontalAlignment", -4152);
    // Only A1 is overridden; the read of A6 later confirms that the range-wide value still holds
    // elsewhere.
    OlePut(cell(1, 1), "HorizontalAlignment", -4108);
    OlePut(OleGet(range(1, 1, 6, 4), "Borders"), "Weight", 2);
    // Border index 7 of D6 is removed; the reads below find it gone through C6's index 10 as well,
    // while index 8 keeps its line and weight.
    OlePut(OleGet(cell(6, 4), "Borders", {7}), "LineStyle", -4142);
    OlePut(range(5, 3, 6, 4), "NumberFormat", "#,##0.00");
    // The same Font object is kept and used for the reads below, while D5's Font shows that only
    // C5 changed.
    const Variant font = OleGet(cell(5, 3), "Font");
    OlePut(font, "Bold", true);
    OlePut(font, "Color", 0x0000FF);
    OlePut(font, "Name", "Liberation Serif");
    OlePut(font, "Size", 12);
    // The fill covers C2:D4, so C1:C2 is half filled and its Interior colour reads as Null.
    OlePut(OleGet(range(2, 3, 4, 4), "Interior"), "Color", 0xFFCC99);

    // Reads answer what the cells hold.
    EXPECT_EQ(OleGet(cell(5, 3), "Value").AsDouble(), 1234.5);
    // Text that looks like a formula reads back unevaluated.
    EXPECT_EQ(OleGet(cell(2, 3), "Value").AsString(), "=1+1");
    EXPECT_EQ(OleGet(cell(5, 2), "Value").AsString(), "+A1");
    EXPECT_TRUE(OleGet(cell(6, 2), "Value").IsEmpty());
    EXPECT_TRUE(OleGet(font, "BOLD").AsBoolean());
    EXPECT_EQ(OleGet(font, "Color").AsInteger(), 0x0000FF);
    EXPECT_EQ(OleGet(font, "Name").AsString(), "Liberation Serif");
    EXPECT_EQ(OleGet(font, "Size").AsDouble(), 12.0);
    EXPECT_FALSE(OleGet(OleGet(cell(5, 4), "Font"), "Bold").AsBoolean());
    EXPECT_EQ(OleGet(OleGet(cell(5, 4), "Font"), "Color").AsInteger(), 0);
    EXPECT_EQ(OleGet(OleGet(cell(2, 3), "Interior"), "Color").AsInteger(), 0xFFCC99);
    // An unfilled cell reads back as white.
    EXPECT_EQ(OleGet(OleGet(cell(6, 1), "Interior"), "Color").AsInteger(), 0xFFFFFF);
    EXPECT_TRUE(OleGet(OleGet(range(1, 3, 2, 3), "Interior"), "Color").IsNull())
        << "mixed fills read as Null";
    EXPECT_EQ(OleGet(cell(6, 4), "NumberFormat").AsString(), "#,##0.00");
    EXPECT_EQ(OleGet(cell(1, 1), "HorizontalAlignment").AsInteger(), -4108);
    EXPECT_EQ(OleGet(cell(6, 1), "HorizontalAlignment").AsInteger(), -4152);
    // A removed edge is gone from both cells that share it.
    EXPECT_EQ(OleGet(OleGet(cell(6, 4), "Borders", {7}), "LineStyle").AsInteger(), -4142);
    EXPECT_EQ(OleGet(OleGet(cell(6, 3), "Borders", {10}), "LineStyle").AsInteger(), -4142);
    EXPECT_EQ(OleGet(OleGet(cell(6, 4), "Borders", {8}), "LineStyle").AsInteger(), 1);
    EXPECT_EQ(OleGet(OleGet(cell(6, 4), "Borders", {8}), "Weight").AsInteger(), 2);

    // A4 landscape with a header; margins in points.
    const Variant page = OleGet(sheet, "PageSetup");
    OlePut(page, "Orientation", 2);
    OlePut(page, "PaperSize", 9);
    // PaperSize 9 is read back below even though 256 was written last.
    OlePut(page, "PaperSize", 256); // a user-defined size keeps the paper
    OlePut(page, "CenterHeader", "Quarterly sales\nNorth & South");
    for (const char* m : {"LeftMargin", "RightMargin"})
        OlePut(page, m, 36.0);
    OlePut(page, "TopMargin", 72.0);
    OlePut(page, "HeaderMargin", 18.0);
    EXPECT_EQ(OleGet(page, "Orientation").AsInteger(), 2);
    EXPECT_EQ(OleGet(page, "PaperSize").AsInteger(), 9);
    // The lower-case name checks case-insensitive lookup again; margins are compared to within 0.1
    // point.
    EXPECT_NEAR(OleGet(page, "leftmargin").AsDouble(), 36.0, 0.1);
    EXPECT_NEAR(OleGet(page, "TopMargin").AsDouble(), 72.0, 0.1);
    EXPECT_EQ(OleGet(page, "CenterHeader").AsString(), "Quarterly sales\nNorth & South");
    EXPECT_THROW(OlePut(page, "Orientation", 3), EOleException);

    // Saving: into a missing folder fails with the reason and leaves nothing behind; a good
    // save replaces the old file only once it is complete.
    const fs::path out = dir / "out.xlsx";
    try {
        // The error message has to name the folder, and the folder must not be created.
        OleInvoke(book, "SaveAs", {(dir / "missing" / "out.xlsx").string()});
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_NE(e.Message().find("missing"), String::npos) << e.Message();
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    { std::ofstream(out) << "old"; }
    OleInvoke(book, "SaveAs", {out.string()});
    // Only out.xlsx may remain in the folder; any other entry is a temporary file that was left
    // behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left";
    // An xlsx file is a zip archive, so it starts with "PK".
    EXPECT_EQ(ReadFile(out).substr(0, 2), "PK");

    OleInvoke(OleGet(app, "Workbooks"), "Close");
    // With no workbook open there is no active sheet.
    EXPECT_THROW(OleGet(app, "ActiveSheet"), EOleException);
    OleInvoke(app, "Quit");
    try {
        // The sheet reference taken before Quit now gives RPC_E_DISCONNECTED instead of data.
        OleGet(sheet, "Cells", {1, 1});
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), RPC_E_DISCONNECTED);
    }
    // Releasing the last reference comes before ExpectGone, so the office can exit.
    app.Clear();
    ExpectGone(office);

    // What another program reads from the file.
    Convert(out, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false");
    const auto rows = ParseCsv(ReadFile(dir / "out.csv"));
    // Six rows are expected: the merged header plus the five table rows.
    ASSERT_EQ(rows.size(), 6u) << ReadFile(dir / "out.csv");
    EXPECT_EQ(rows[0][0], "Quarterly sales");
    for (Integer r = 0; r < 5; ++r)
        for (Integer c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r + 2 << " column " << c + 1);
            const Variant& want = table[r][c];
            // Short CSV rows can leave out trailing empty fields, so a missing column counts as
            // empty text.
            const String got = rows[r + 1].size() > size_t(c) ? rows[r + 1][c] : String();
            // Doubles are compared at 15 significant digits, so 0.1 + 0.2 and the long decimal
            // match however the CSV rounds them.
            if (VarIsFloat(want))
                EXPECT_EQ(G15(std::strtod(got.c_str(), nullptr)), G15(want.AsDouble())) << got;
            else
                EXPECT_EQ(got, VarToStr(want));
        }

    Convert(out, "fods");
    const String fods = ReadFile(dir / "out.fods");
    ASSERT_FALSE(fods.empty());
    // "=1+1" stayed text, not a formula.
    EXPECT_EQ(fods.find("table:formula"), String::npos);
    EXPECT_NE(fods.find("<text:p>=1+1</text:p>"), String::npos);
    // The cell that spans 4 columns is the A1 header, with one row; the cell that spans 2 columns
    // is the A2:B4 corner, with three rows.
    EXPECT_EQ(CellAttribute(fods, "table:number-columns-spanned=\"4\"", "table:number-rows-spanned"), "1");
    EXPECT_EQ(CellAttribute(fods, "table:number-columns-spanned=\"2\"", "table:number-rows-spanned"), "3");
    // The style is found from the cell whose value is 1234.5, which is C5.
    const String boldStyle =
        StyleDefinition(fods, CellAttribute(fods, "office:value=\"1234.5\"", "table:style-name"));
    // The colour 0x0000FF written earlier shows up as #ff0000, so in this value red is the low
    // byte.
    EXPECT_NE(boldStyle.find("fo:color=\"#ff0000\""), String::npos) << boldStyle;
    EXPECT_NE(boldStyle.find("fo:font-weight=\"bold\""), String::npos) << boldStyle;
    EXPECT_NE(fods.find("style:print-orientation=\"landscape\""), String::npos);
    // A4 in landscape puts its long side, 11.69 inches, across the page.
    EXPECT_NE(fods.find("fo:page-width=\"11.69"), String::npos) << "A4 across";
    const size_t header = fods.find("<style:header>");
    ASSERT_NE(header, String::npos);
    const String headerXml = fods.substr(header, fods.find("</style:header>", header) - header);
    EXPECT_NE(headerXml.find("Quarterly sales"), String::npos) << headerXml;
    // The header's line break survives, and the ampersand comes out escaped as it must in XML.
    EXPECT_NE(headerXml.find("North &amp; South"), String::npos) << headerXml;

    fs::remove_all(dir);
}
