// The XML writer: the analysis response and the XML spreadsheet, read back by outside programs
// (xmllint, xmlstarlet, LibreOffice) as well as by looking at the bytes.

#include <cmath>
#include <map>
#include <random>

#include "ExportFixture.h"
#include "OutsideCheck.h"

namespace {

using namespace exporttest;
using namespace outside;

// Substring test behind every byte-level check; a search that finds nothing returns npos and so
// gives false.
bool Has(const String& text, const String& what) {
    return text.find(what) != String::npos;
}

// Each test gets a fresh grid, an exporter bound to it and a temporary folder that TearDown
// deletes with all its contents.
struct XMLExportFixture : ExportGridFixture {
    // The helpers Export and ExportFile act on whatever this points at. SpreadsheetCasesTable
    // repoints it at a per-case exporter and then sets it back to nullptr.
    TQuarlexGridExportToXML* xml = nullptr;
    fs::path dir;
    void SetUp() override {
        ExportGridFixture::SetUp();
        // Rows region > product, every region open; columns year: 5 x 12 cells, 2 fixed each way.
        MakeGrid(StandardFacts(), {"region", "product"}, {"year"});
        xml = new TQuarlexGridExportToXML(form);
        // The name matters: with no cube name the worksheet is named after the exporter, as the
        // "CubeExport" rows of the spreadsheet tests expect.
        xml->SetName("CubeExport");
        xml->SetGrid(grid);
        // Files written by ExportFile and by the outside programs all land here, so TearDown's
        // single remove_all clears them.
        dir = TempFolder("xml");
    }
    void TearDown() override {
        // The folder is removed before the base fixture tears the grid down.
        fs::remove_all(dir);
        ExportGridFixture::TearDown();
    }
    // Exports into memory and copies exactly Size() bytes into a String, so control bytes and
    // non-UTF-8 bytes survive for the byte-level assertions.
    String Export() {
        TMemoryStream stream;
        xml->ExportToStream(&stream);
        return String(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    }
    // Outside programs need a real file, so this writes one under the test folder and returns its
    // path.
    fs::path ExportFile(const String& name) {
        const fs::path file = dir / name;
        xml->ExportToFile(file.string());
        return file;
    }
    Integer Dim(const char* field) const { return DimId(field); }
    // The dimension's display state, where the tests set captions and open levels before
    // exporting.
    TDimensionState* State(const char* field) const { return grid->GridInfo()->DimState(Dim(field)); }
    // Binds prefix a to the XML for Analysis namespace, so every XPath must name elements in it as
    // a:Name. Several matched values come back joined by newlines, and surrounding whitespace is
    // trimmed.
    String Sel(const fs::path& file, const String& xpath) {
        const TRun r = Shell("xmlstarlet sel -N a=urn:schemas-microsoft-com:xml-analysis -t -v '" + xpath + "' '" +
                           file.string() + "'");
        return Trim(r.Out);
    }
};

// ================================================================ analysis response
TEST_F(XMLExportFixture, AnalysisResponseDescribesTheWholeTreesAndTheClampedCells) {
    // A cube name makes the writer emit CubeName and CubeInfo. It is cleared again below to check
    // that both disappear.
    xml->SetCubeName("Sales");
    const fs::path file = ExportFile("a.xml");
    const String text = ReadFile(file);
    // rfind(x, 0) == 0 is a starts-with test: a declaration without an encoding, CRLF, then the
    // envelope with its namespace on the next line.
    ASSERT_EQ(text.rfind("<?xml version=\"1.0\"?>\r\n<SOAP-ENV:Envelope\n  xmlns:SOAP-ENV=", 0), 0u);
    EXPECT_TRUE(Has(text, "<CubeName>Sales</CubeName>"));
    // The schema never uses empty-element tags.
    const size_t schemaEnd = text.find("</xsd:schema>");
    ASSERT_NE(schemaEnd, String::npos);
    EXPECT_EQ(text.substr(0, schemaEnd).find("/>"), String::npos);

    REQUIRE_PROGRAM("xmllint");
    // With --noout, exit code 0 means the file parsed as well-formed XML.
    EXPECT_EQ(Shell("xmllint --noout '" + file.string() + "' 2>&1").Code, 0);
    // Every prefix used in an xsi:type value is bound where it is used.
    EXPECT_EQ(Trim(Shell("xmllint --xpath 'count(//*[@*[local-name()=\"type\" and "
                       "namespace-uri()=\"http://www.w3.org/2001/XMLSchema-instance\"]][not(namespace::*[name()="
                       "\"xsd\"])])' '" +
                       file.string() + "'")
                       .Out),
              "0");
    REQUIRE_PROGRAM("xmlstarlet");
    // 3 data columns (2001, 2002, Total) by 10 data rows; the axes' tuples are the unexpanded
    // nodes: 3 years, 3 products under each of 3 regions and the grand total.
    EXPECT_EQ(Sel(file, "count(//a:CellData/a:Cell)"), "30");
    // Builds "0\n1\n...\n29": the ordinals must be dense, start at zero and come in order.
    String ordinals;
    for (int i = 0; i < 30; ++i)
        ordinals += (i ? "\n" : "") + IntToStr(i);
    EXPECT_EQ(Sel(file, "//a:CellData/a:Cell/@CellOrdinal"), ordinals);
    EXPECT_EQ(Sel(file, "count(//a:Axis[@name=\"Axis0\"]/a:Tuples/a:Tuple)"), "3");
    EXPECT_EQ(Sel(file, "count(//a:Axis[@name=\"Axis1\"]/a:Tuples/a:Tuple)"), "10");
    // A row tuple has one member per row dimension, region then product.
    EXPECT_EQ(Sel(file, "count(//a:Axis[@name=\"Axis1\"]/a:Tuples/a:Tuple[1]/a:Member)"), "2");
    // The second row tuple is North's first product, and its unique name runs through the parent
    // region.
    EXPECT_EQ(Sel(file, "//a:Axis[@name=\"Axis1\"]/a:Tuples/a:Tuple[2]/a:Member[2]/a:UName"),
              "[product].[North].[Nuts]");
    EXPECT_EQ(Sel(file, "//a:Axis[@name=\"Axis1\"]/a:Tuples/a:Tuple[2]/a:Member[2]/a:LName"),
              "[product].[region]");
    EXPECT_EQ(Sel(file, "//a:Axis[@name=\"Axis1\"]/a:Tuples/a:Tuple[2]/a:Member[1]/a:LNum"), "2");
    // One HierarchyInfo per row dimension.
    EXPECT_EQ(Sel(file, "count(//a:AxisInfo[@name=\"Axis1\"]/a:HierarchyInfo)"), "2");

    // A restricted range shrinks the cells, never the axes, so its cells keep their places on
    // them: data column 1 of rows 2 to 4. No cube name, no CubeInfo.
    xml->SetCubeName("");
    // Grid column 3 and rows 4 to 6 sit past the 2 fixed columns and rows, so they are data column
    // 1 and data rows 2 to 4. With 3 data columns the ordinal is row*3+col: 2*3+1=7, then 10 and
    // 13.
    xml->SetStartDataCol(3);
    xml->SetFinishDataCol(3);
    xml->SetStartDataRow(4);
    xml->SetFinishDataRow(6);
    const fs::path part = ExportFile("part.xml");
    EXPECT_EQ(Sel(part, "count(//a:CellData/a:Cell)"), "3");
    EXPECT_EQ(Sel(part, "//a:CellData/a:Cell/@CellOrdinal"), "7\n10\n13");
    // Axes stay whole: 3 column tuples plus 10 row tuples make 13.
    EXPECT_EQ(Sel(part, "count(//a:Tuple)"), "13");
    EXPECT_EQ(Sel(part, "count(//a:CubeInfo)"), "0");
}

TEST_F(XMLExportFixture, DimNameWalksTheOpenLevelsOfEachDimension) {
    // The first row dimension shows two header levels, the second one.
    State("region")->SetOpenLevels(2);
    TIntegerArray dims;
    dims.Add(Dim("region"));
    dims.Add(Dim("product"));
    // Level 1 is region's second open level and gets a numeric suffix. Level 3 lies past every
    // level and yields an empty name.
    const std::pair<Integer, const char*> cases[] = {{0, "region"}, {1, "region1"}, {2, "product"}, {3, ""}};
    for (const auto& [level, name] : cases)
        EXPECT_EQ(xml->DimName(&dims, level), name) << level;
    TIntegerArray none;
    // With no dimensions, every level gives an empty name.
    EXPECT_EQ(xml->DimName(&none, 0), "");
    EXPECT_EQ(xml->ColDimName(0), "year");
}

TEST_F(XMLExportFixture, CaptionsValuesAndColoursAreWrittenAsXMLReadsThem) {
    // The ampersand and less-than must come out as numeric references. The product's unique name
    // carries the parent caption, so the escaping shows there too.
    State("region")->SetCaption("North", "A&B<C");
    // Holds a control byte and a byte that starts no UTF-8 sequence.
    State("region")->SetCaption("South", "S\x01o\xFFuth");
    // The separator applies to formatted text only; the Value element keeps a dot.
    xml->ExportOptions()->SetDecimalSeparator(",");
    xml->ExportOptions()->SetPrintEmptyWhenZero(true); // the first cell, 0, has no value then
    // Grid column 3 and row 2 are the first data row's second column, which is cell ordinal 1.
    xml->OnExportDataCell = [](TObject*, Integer col, Integer row, Double& value, String& format, TFont*&, TColor&,
                               bool&) {
        if (col == 3 && row == 2) {
            value = 1234.5;
            format = "#,##0.00";
        }
    };
    const String text = Export();
    EXPECT_TRUE(Has(text, "<UName>[region].[A&#38;B&#60;C]</UName>"));
    EXPECT_TRUE(Has(text, "<Caption>A&#38;B&#60;C</Caption>"));
    EXPECT_TRUE(Has(text, "<UName>[product].[A&#38;B&#60;C].[Bolts]</UName>"));
    // The control character goes, the stray byte becomes U+FFFD.
    EXPECT_TRUE(Has(text, "<Caption>So\xEF\xBF\xBDuth</Caption>"));
    // If ordinal 0 is missing, find gives npos, the largest size_t, and ASSERT_LT stops the test
    // before the substr calls.
    const size_t first = text.find("<Cell CellOrdinal=\"0\">"), second = text.find("<Cell CellOrdinal=\"1\">");
    ASSERT_LT(first, second);
    const String cell0 = text.substr(first, second - first);
    EXPECT_FALSE(Has(cell0, "<Value")) << cell0;
    EXPECT_TRUE(Has(cell0, "<FmtValue></FmtValue>"));
    const String cell1 = text.substr(second, text.find("</Cell>", second) - second);
    EXPECT_TRUE(Has(cell1, "<Value xsi:type=\"xsd:double\">1234.5</Value>")) << cell1;
    // "#,##0.00" with a comma decimal separator turns 1234.5 into 1.234,50, the thousands mark
    // becoming a dot.
    EXPECT_TRUE(Has(cell1, "<FmtValue>1.234,50</FmtValue>")) << cell1;
    EXPECT_TRUE(Has(cell1, "<FormatString>#,##0.00</FormatString>")) << cell1;

    // clNone maps to black. TColor keeps red in its low byte, so 0x123456 reads red 56, green 34,
    // blue 12.
    const std::pair<TColor, const char*> colours[] = {
        {clNone, "#000000"}, {clRed, "#FF0000"}, {TColor(0x123456), "#563412"}, {clWhite, "#FFFFFF"}};
    for (const auto& [colour, text] : colours)
        EXPECT_EQ(TQuarlexGridExportToXML::GetColor(colour), text) << colour;
    // A system colour is resolved through ColorToRGB first, so the expectation is built the same
    // way rather than fixed.
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(TQuarlexGridExportToXML::GetColor(clBtnFace),
              "#" + IntToHex(GetRValue(face), 2) + IntToHex(GetGValue(face), 2) + IntToHex(GetBValue(face), 2));
}

TEST_F(XMLExportFixture, StringToXMLKeepsOnlyWhatXMLCanHold) {
    // Markup characters and CR/LF become numeric references, and tab passes through. Other control
    // characters and invalid code points are dropped. Valid multi-byte sequences stay, and each
    // malformed byte becomes U+FFFD.
    const std::pair<String, String> cases[] = {
        {"a&b", "a&#38;b"},
        {"<\">", "&#60;&#34;&#62;"},
        {"one\r\ntwo", "one&#13;&#10;two"},
        {"tab\there", "tab\there"},
        {String("nul\0bell\x07", 9), "nulbell"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"}, // é and € as they are
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // outside the BMP
        {"x\xFFy", "x\xEF\xBF\xBDy"},                             // a stray byte
        {"x\xC3", "x\xEF\xBF\xBD"},                               // cut short at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"a\xEF\xBF\xBE" "b", "ab"},                              // U+FFFE is no character
        {"]", "]"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TQuarlexGridExportToXML::StringToXML(in), out) << in;
}

TEST_F(XMLExportFixture, EncodingsAreCheckedBeforeAnythingIsWritten) {
    // Only the first of the two characters exists in windows-1252. It is written as a single byte,
    // the other as a numeric reference.
    State("region")->SetCaption("North", "\xC3\xA9\xCE\xA9"); // é Ω
    xml->SetEncoding("windows-1252");
    const String text = Export();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", 0), 0u);
    EXPECT_TRUE(Has(text, "<Caption>\xE9&#937;</Caption>"));
    // A name with a space, one that would close the declaration and add markup, and an unknown
    // one. Each must throw before any byte reaches the stream.
    for (const char* bad : {"x y", "windows-1252\"?><x", "no-such-encoding"}) {
        xml->SetEncoding(bad);
        TMemoryStream stream;
        EXPECT_THROW(xml->ExportToStream(&stream), EkvExportException) << bad;
        EXPECT_EQ(stream.Size(), 0) << bad;
    }
    // An empty encoding drops the attribute from the declaration.
    xml->SetEncoding("");
    EXPECT_EQ(Export().rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u);

    REQUIRE_PROGRAM("xmllint");
    // UTF-16, a single-byte Latin set and a Greek set, each in both dialects. xmllint re-encodes
    // the file to UTF-8, and the caption's original bytes must reappear.
    for (const char* encoding : {"windows-1252", "UTF-16", "ISO-8859-7"}) {
        xml->SetEncoding(encoding);
        for (auto spec : {TkvXMLSpecification::xmlAnalysis, TkvXMLSpecification::xmlSpreadsheet}) {
            xml->SetSpecification(spec);
            const fs::path file = ExportFile("enc.xml");
            // Read back in UTF-8, the caption is whole again.
            const TRun r = Shell("xmllint --encode UTF-8 '" + file.string() + "' 2>&1");
            EXPECT_EQ(r.Code, 0) << encoding << r.Out;
            EXPECT_TRUE(Has(r.Out, "\xC3\xA9\xCE\xA9")) << encoding;
        }
    }
}

TEST_F(XMLExportFixture, TagIndentCountsSpacesPerLevel) {
    // Spaces per nesting level: 9 levels times 2 gives the 18 spaces checked after the CRLF.
    xml->SetTagIndent(2);
    const String text = Export();
    // Envelope, Body, ExecuteResponse, return, root, Axes, Axis, Tuples, Tuple: a member at depth 9.
    EXPECT_TRUE(Has(text, "\r\n" + String(18, ' ') + "<Member Hierarchy=\"region\">"));
    // A negative indent gives no indentation rather than an error.
    xml->SetTagIndent(-3);
    EXPECT_TRUE(Has(Export(), "\r\n<Member Hierarchy=\"region\">"));
}

// The dialect and the other settings are kept with the form; the analysis dialect, the default,
// is not written. The copy read back writes the dialect it was saved with.
TEST_F(XMLExportFixture, TheSettingsComeBackWithTheFormAndTheCopyWritesItsDialect) {
    REQUIRE_PROGRAM("xmlstarlet");
    struct TCase {
        TkvXMLSpecification specification;
        // Substring expected in the streamed form text.
        const char* stored; // nullptr: not written
        const char* root;   // the written document's root element
    };
    const TCase cases[] = {
        {TkvXMLSpecification::xmlAnalysis, nullptr, "SOAP-ENV:Envelope"},
        {TkvXMLSpecification::xmlSpreadsheet, "Specification = xmlSpreadsheet", "Workbook"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.root);
        TQuarlexGridExportToXML source(nullptr);
        source.SetName("Xml1");
        // A default component's text names none of these properties, so defaults are not stored.
        String text = ComponentToString(&source);
        for (const char* name : {"Specification", "CubeName", "Encoding", "TagIndent"})
            EXPECT_FALSE(Has(text, name)) << name << text;
        source.SetSpecification(c.specification);
        source.SetCubeName("Sales");
        source.SetEncoding("ISO-8859-1");
        source.SetTagIndent(3);
        text = ComponentToString(&source);
        // Only the spreadsheet dialect writes a Specification line.
        EXPECT_EQ(Has(text, "Specification"), c.stored != nullptr) << text;
        if (c.stored != nullptr) EXPECT_TRUE(Has(text, c.stored)) << text;
        // Recreates a component from the text. The dynamic_cast proves the class came back and not
        // only the values.
        std::unique_ptr<TComponent> copy(StringToComponent(text));
        auto* back = dynamic_cast<TQuarlexGridExportToXML*>(copy.get());
        ASSERT_NE(back, nullptr) << text;
        EXPECT_EQ(back->Specification(), c.specification);
        EXPECT_EQ(back->CubeName(), "Sales");
        EXPECT_EQ(back->Encoding(), "ISO-8859-1");
        EXPECT_EQ(back->TagIndent(), 3);
        // The copy read back has no grid, so one is bound before exporting.
        back->SetGrid(grid);
        const fs::path file = dir / "form.xml";
        back->ExportToFile(file.string());
        EXPECT_EQ(Trim(Shell("xmlstarlet sel -t -v 'name(/*)' '" + file.string() + "'").Out), c.root);
        EXPECT_TRUE(Has(ReadFile(file), "encoding=\"ISO-8859-1\""));
    }
    // A form written by hand, as the designer's text view holds it.
    std::unique_ptr<TComponent> read(StringToComponent(
        "object Xml2: TQuarlexGridExportToXML\r\n  Specification = xmlSpreadsheet\r\nend\r\n"));
    auto* typed = dynamic_cast<TQuarlexGridExportToXML*>(read.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Specification(), TkvXMLSpecification::xmlSpreadsheet);
}

// ================================================================ spreadsheet
TEST_F(XMLExportFixture, SpreadsheetCasesTable) {
    xml->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    // setup runs against the per-case exporter through the fixture's xml pointer. has and hasNot
    // are substrings the output must or must not contain.
    struct TCase {
        const char* name;
        std::function<void()> setup;
        std::vector<String> has, hasNot;
    };
    const TCase cases[] = {
        {"merges and the column index after left-out cells",
         [] {},
         {"<Worksheet ss:Name=\"CubeExport\">", "ss:ExpandedColumnCount=\"5\" ss:ExpandedRowCount=\"12\"",
          "<Cell ss:MergeAcross=\"1\" ss:StyleID=\"s1\">\r\n", "<Cell ss:Index=\"3\" ss:StyleID=\"s1\">\r\n",
          "<Cell ss:MergeDown=\"2\" ss:StyleID=\"s1\">\r\n", "<Cell ss:Index=\"2\" ss:StyleID=\"s1\">\r\n"},
         {"Sheet1"}},
        {"a grid header row and a narrower range",
         [&] {
             xml->SetHeader("Top");
             xml->SetStartDataCol(3);
             xml->SetFinishDataCol(4);
         },
         {"ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"13\"", "<Data ss:Type=\"String\">Top</Data>",
          "ss:MergeAcross=\"3\""},
         {}},
        {"an empty unstyled data cell is left out",
         [&] {
             // No borders, the grid's own font, zero shown as empty and no format: such a data
             // cell has nothing to write and is left out. The next cell then states its column
             // with ss:Index.
             xml->ExportOptions()->SetDrawBorders(false);
             xml->ExportOptions()->DataFont()->Assign(grid->Font());
             xml->ExportOptions()->SetPrintEmptyWhenZero(true);
             xml->OnExportDataCell = [](TObject*, Integer, Integer, Double&, String& format, TFont*&, TColor&,
                                        bool&) { format = ""; };
         },
         {"<Cell ss:Index=\"4\">\r\n"},
         {}},
        {"a text set by a handler is a string",
         [&] {
             xml->OnExportCell = [](TObject*, TEventArgs* args) {
                 auto* a = static_cast<TExportCellEventArgs*>(args);
                 // Only the data cells in grid column 3 get a text. The others stay numbers, so
                 // both Data types must appear.
                 if (a->CellType == enData && a->Col == 3) a->SetValueString("n/a");
             };
         },
         {"<Data ss:Type=\"String\">n/a</Data>", "<Data ss:Type=\"Number\">"},
         {}},
        {"number formats that differ in case share a style",
         [&] {
             // Column 2 asks for the upper-case format and other columns the lower-case one.
             // Case-insensitive style matching keeps the first seen and creates no third style.
             xml->OnExportDataCell = [](TObject*, Integer col, Integer, Double&, String& format, TFont*&, TColor&,
                                        bool&) { format = col == 2 ? "0.00E+00" : "0.00e+00"; };
         },
         {"<NumberFormat ss:Format=\"0.00E+00\"/>", "<Style ss:ID=\"s2\">"},
         {"<NumberFormat ss:Format=\"0.00e+00\"/>", "<Style ss:ID=\"s3\">"}},
        {"without font styles a bold font is plain",
         [&] {
             // Bold fonts are set but UseFontStyles stays off, so no Bold attribute and no extra
             // style may appear.
             xml->ExportOptions()->LabelFont()->SetStyle(TFontStyles{fsBold});
             xml->ExportOptions()->CaptionFont()->SetStyle(TFontStyles{fsBold});
         },
         {},
         {"ss:Bold", "<Style ss:ID=\"s3\">"}},
        {"with font styles it is bold",
         [&] {
             xml->ExportOptions()->SetUseFontStyles(true);
             xml->ExportOptions()->LabelFont()->SetStyle(TFontStyles{fsBold});
         },
         {"ss:Bold=\"1\""},
         {}},
        {"page options in inches under any separator",
         [&] {
             xml->ExportOptions()->SetDecimalSeparator(",");
             // Margins are millimetres written in inches: 10/25.4 = 0.393700787401575 and 20/25.4
             // = 0.78740157480315. The comma separator must not reach these numbers.
             xml->Page()->Margins()->SetLeft(10);
             xml->Page()->Margins()->SetTop(20);
             xml->Page()->SetOrientation(TPrinterOrientation::poLandscape);
             // The CRLF inside the header text comes out as one &#10;. No footer was set, so no
             // Footer element is written.
             xml->Page()->Header()->Text()->SetText("a\r\nb");
             xml->Page()->Header()->SetMargin(5);
         },
         {"<Layout x:Orientation=\"Landscape\"/>",
          "<Header x:Margin=\"0.196850393700787\" x:Data=\"a&#10;b\"/>",
          "<PageMargins x:Bottom=\"0\" x:Left=\"0.393700787401575\" x:Right=\"0\" x:Top=\"0.78740157480315\"/>"},
         {"<Footer"}},
        {"data cells hold their values, not their texts",
         [&] {
             xml->ExportOptions()->SetDecimalSeparator(",");
             xml->ExportOptions()->SetPrintEmptyWhenZero(true);
             xml->OnExportDataCell = [](TObject*, Integer col, Integer row, Double& value, String& format, TFont*&,
                                        TColor&, bool&) {
                 if (row != 3) return;
                 format = "#,##0.00";
                 // Row 3 gets 1234.5, a NaN in column 3 and 0.30000000000000004 elsewhere. Numbers
                 // keep every digit, the NaN becomes a string cell, and the formatted text never
                 // appears.
                 value = col == 2 ? 1234.5 : col == 3 ? std::nan("") : 0.30000000000000004;
             };
         },
         {"<Data ss:Type=\"Number\">1234.5</Data>", "<Data ss:Type=\"Number\">0.30000000000000004</Data>",
          "<Data ss:Type=\"String\">", "<Cell ss:StyleID=\"s2\"/>"},
         {"1.234,50", "ss:Type=\"Number\">0,"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh exporter per case, so settings from one case never leak into the next. It is
        // destroyed at the end of each iteration, after xml is cleared.
        auto fresh = std::make_unique<TQuarlexGridExportToXML>(nullptr);
        fresh->SetName("CubeExport");
        fresh->SetGrid(grid);
        fresh->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
        xml = fresh.get();
        c.setup();
        const String text = Export();
        for (const String& h : c.has)
            EXPECT_TRUE(Has(text, h)) << h;
        for (const String& h : c.hasNot)
            EXPECT_FALSE(Has(text, h)) << h;
        // Well-formedness is checked only where xmllint exists, so the byte checks above still run
        // without it.
        if (HasProgram("xmllint")) {
            WriteFile(dir / "case.xml", text);
            EXPECT_EQ(Shell("xmllint --noout '" + (dir / "case.xml").string() + "' 2>&1").Code, 0);
        }
        xml = nullptr;
    }
}

TEST_F(XMLExportFixture, WorksheetNamesTheOfficeKeeps) {
    // Bracket, colon, star, question mark and both slashes become underscores. An empty cube name
    // falls back to the exporter name, then to Sheet1, as does a name with nothing usable left.
    // The result is cut to 31 characters.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Cube [1]", "X", "Cube _1_"},
        {"a:b*c?d/e\\f", "X", "a_b_c_d_e_f"},
        {"", "CubeExport", "CubeExport"},
        {"", "", "Sheet1"},
        {"\x01\x02", "X", "Sheet1"},
        {"0123456789012345678901234567890123456789", "X", "0123456789012345678901234567890"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "X", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, // 32 characters cut to 31, never inside one
    };
    for (const auto& [cubeName, name, expected] : cases) {
        xml->SetCubeName(cubeName);
        xml->SetName(name);
        EXPECT_EQ(xml->WorksheetName(), expected) << cubeName;
    }
}

TEST_F(XMLExportFixture, StyleLookupGivesTheFirstEqualLook) {
    // The linear procedure: the first look equal in every field, names and formats ignoring case.
    struct TLook {
        String font;
        TQuarlexGridExportToXMLStyle s;
    };
    std::vector<TLook> linear;
    auto find = [&](const TLook& l) {
        for (size_t k = 0; k < linear.size(); ++k) {
            const TLook& e = linear[k];
            if (SameText(e.font, l.font) && e.s.Size == l.s.Size && e.s.Color == l.s.Color && e.s.Bold == l.s.Bold &&
                e.s.Italic == l.s.Italic && e.s.Background == l.s.Background && e.s.Alignment == l.s.Alignment &&
                e.s.Borders == l.s.Borders && SameText(e.s.NumberFormat, l.s.NumberFormat))
                return static_cast<Integer>(k);
        }
        linear.push_back(l);
        return static_cast<Integer>(linear.size() - 1);
    };
    // A fixed seed keeps the 6000 looks the same on every run.
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* fonts[] = {"Arial", "ARIAL", "Tahoma"};
    const char* formats[] = {"", "0.00", "0.00E+00", "0.00e+00"};
    xml->ExportOptions()->SetUseFontStyles(true);
    // The argument object GetStyleIndex reads; each iteration overwrites its look in place.
    TExportCellEventArgs& a = *xml->CellArgs();
    // First looks drawn afresh, then a walk that changes one field at a time (or none), as
    // neighbouring cells do.
    TLook previous;
    for (int i = 0; i < 6000; ++i) {
        TLook l = previous;
        // The first 3000 looks redraw every field. After that, field 9 redraws nothing, so some
        // looks repeat the previous one exactly.
        const int field = i < 3000 ? -1 : pick(10);
        auto redraw = [field](int f) { return field < 0 || field == f; };
        if (redraw(0)) l.font = fonts[pick(3)];
        if (redraw(1)) l.s.Size = 8 + pick(2);
        if (redraw(2)) l.s.Color = pick(2) ? clBlack : clRed;
        if (redraw(3)) l.s.Bold = pick(2);
        if (redraw(4)) l.s.Italic = pick(4) == 0;
        if (redraw(5)) l.s.Background = pick(2) ? clWhite : clSilver;
        if (redraw(6)) l.s.Alignment = static_cast<TAlignment>(pick(3));
        if (redraw(7)) l.s.Borders = pick(2) ? AllCellBorders : TkvCellBorders{TkvCellBorder::cbLeft};
        if (redraw(8)) l.s.NumberFormat = formats[pick(4)];
        previous = l;
        a.Font->SetName(l.font);
        a.Font->SetSize(l.s.Size);
        a.Font->SetColor(l.s.Color);
        TFontStyles st;
        if (l.s.Bold) st.Include(fsBold);
        if (l.s.Italic) st.Include(fsItalic);
        a.Font->SetStyle(st);
        a.Color = l.s.Background;
        a.Alignment = l.s.Alignment;
        a.Borders = l.s.Borders;
        a.FormatString = l.s.NumberFormat;
        // The iteration number in the message lets the first divergent look be reproduced with the
        // same seed.
        ASSERT_EQ(xml->GetStyleIndex(), find(l)) << i;
    }
    // More than 200 distinct looks make sure lookups run well past a short list.
    EXPECT_GT(linear.size(), 200u);
}

// LibreOffice reads what a user would see: every text, every number equal to the cell's value,
// the number formats, the merges and the sheet name.
TEST_F(XMLExportFixture, LibreOfficeReadsTheSpreadsheet) {
    REQUIRE_PROGRAM("soffice");
    xml->SetSpecification(TkvXMLSpecification::xmlSpreadsheet);
    xml->SetCubeName("Cube [1]");
    xml->ExportOptions()->SetDecimalSeparator(",");
    State("region")->SetCaption("North", "Nord & \xC3\xA9t\xC3\xA9 <1>");
    // Values are cycled over the data cells in the order the writer visits them. They cover a
    // formatted thousand, a non-round binary fraction, a tiny negative, a large value and zero.
    const Double values[] = {1234.5, 0.30000000000000004, -1e-7, 12345678.25, 0};
    // The maps are keyed by grid column and row. The converted CSV keeps the same layout, so
    // rows[row][col] finds the same cell.
    std::map<std::pair<Integer, Integer>, String> expected; // structure cell -> text or number
    std::map<std::pair<Integer, Integer>, Double> numbers;
    int k = 0;
    xml->OnExportCell = [&](TObject*, TEventArgs* args) {
        auto* a = static_cast<TExportCellEventArgs*>(args);
        // Cells of type enNone carry nothing to compare.
        if (a->CellType == enNone) return;
        if (a->CellType == enData) {
            a->Value = values[k++ % 5];
            a->FormatString = "#,##0.00";
            numbers[{a->Col, a->Row}] = a->Value;
        } else {
            expected[{a->Col, a->Row}] = a->ValueString;
        }
    };
    const fs::path file = ExportFile("sheet.xml");
    ASSERT_FALSE(numbers.empty());
    // token 9 false: the values; true: the texts as the cells show them.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        const fs::path csv = dir / "sheet.csv";
        fs::remove(csv);
        const String filter = String("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,") +
                              (shown ? "true" : "false");
        // Imports the file with the named import filter and converts it to CSV in the test folder.
        const TRun r = Office(file, "MS Excel 2003 XML", filter);
        ASSERT_TRUE(fs::exists(csv)) << r.Out;
        std::vector<std::vector<String>> rows;
        std::istringstream in(ReadFile(csv));
        String line;
        // Splits each line on commas outside quotes, dropping the quote characters and any
        // trailing CR.
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<String> cells;
            String cell;
            bool quoted = false;
            for (char ch : line) {
                if (ch == '"')
                    quoted = !quoted;
                else if (ch == ',' && !quoted) {
                    cells.push_back(cell);
                    cell.clear();
                } else
                    cell += ch;
            }
            cells.push_back(cell);
            rows.push_back(cells);
        }
        // A cell past the end of its line or past the last line reads as empty.
        auto at = [&](Integer col, Integer row) -> String {
            if (row >= static_cast<Integer>(rows.size()) || col >= static_cast<Integer>(rows[row].size())) return "";
            return rows[row][col];
        };
        for (const auto& [cell, text] : expected)
            EXPECT_EQ(at(cell.first, cell.second), text) << cell.first << "," << cell.second;
        for (const auto& [cell, value] : numbers) {
            const String got = at(cell.first, cell.second);
            if (shown) {
                // Shown text must match the format applied locally by FormatFloat.
                EXPECT_EQ(got, FormatFloat("#,##0.00", value)) << cell.first << "," << cell.second;
            } else {
                char want[40], have[40];
                // Raw values are compared at 15 significant digits, so 0.30000000000000004 and its
                // parsed text both print as 0.3.
                std::snprintf(want, sizeof want, "%.15g", value);
                std::snprintf(have, sizeof have, "%.15g", std::strtod(got.c_str(), nullptr));
                EXPECT_STREQ(have, want) << got << " at " << cell.first << "," << cell.second;
            }
        }
    }
    // The flat document format keeps the sheet name, the spans and the float values, which the CSV
    // cannot show.
    const TRun r = Office(file, "MS Excel 2003 XML", "fods");
    const String fods = ReadFile(dir / "sheet.fods");
    ASSERT_FALSE(fods.empty()) << r.Out;
    EXPECT_TRUE(Has(fods, "table:name=\"Cube _1_\"")) << r.Out;
    EXPECT_TRUE(Has(fods, "table:number-columns-spanned=\"2\""));
    EXPECT_TRUE(Has(fods, "table:number-rows-spanned=\"3\""));
    EXPECT_TRUE(Has(fods, "office:value-type=\"float\" office:value=\"1234.5\""));
}

} // namespace
