// The canvas painter on a device that logs what reaches it: the scale from the grid's screen to
// the device, spans cut by page edges, wrapped row captions, pages that grow, colontitles, and
// one batch of grid lines per page.

#include <sstream>

#include "ExportFixture.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace exporttest;

// A page device of a chosen resolution that keeps the texts, fills and line batches drawn on it.
class TPageDC : public TReferenceDC {
public:
    Integer Dpi = 96;
    TSize Size{800, 1100};
    int Page = 0;
    struct TText {
        int Page;
        TRect Box; // where the text lands, measured as the painter measures it
        String Text;
        Integer FontHeight;
        TRect Clip;
    };
    struct TFill {
        int Page;
        TRect R;
        TColor Color;
    };
    std::vector<TText> Texts;
    std::vector<TFill> Fills;
    std::vector<std::pair<int, int>> Batches; // page, segments
    std::vector<TPoint> Points;

    Integer GetDeviceCaps(Integer index) override {
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return Dpi;
        case HORZRES:
            return Size.cx;
        case VERTRES:
            return Size.cy;
        default:
            return TReferenceDC::GetDeviceCaps(index);
        }
    }
    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData*,
                 const TRect*, const TRect* clip, bool) override {
        const TSize ext = TextExtent(text, font);
        Texts.push_back(
            {Page, TRect(x, y, x + ext.cx, y + ext.cy), text, font.Height, clip ? *clip : TRect()});
    }
    void FillRect(const TRect& r, const TBrushData& b) override { Fills.push_back({Page, r, b.Color}); }
    void PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData&) override {
        Batches.push_back({Page, parts});
        size_t n = 0;
        for (int i = 0; i < parts; ++i)
            n += static_cast<size_t>(counts[i]);
        Points.insert(Points.end(), points, points + n);
    }
    std::vector<String> TextsOn(int page) const {
        std::vector<String> out;
        for (const TText& t : Texts)
            if (t.Page == page) out.push_back(t.Text);
        return out;
    }
    const TText* Find(const String& text, int page = -1) const {
        for (const TText& t : Texts)
            if (t.Text == text && (page < 0 || t.Page == page)) return &t;
        return nullptr;
    }
};

// The painter with a test's page split, drawing on a TPageDC.
class TCanvasProbe : public TQuarlexGridExportToCanvas {
public:
    using TQuarlexGridExportToCanvas::TQuarlexGridExportToCanvas;
    TPageDC* DC = nullptr;
    TCanvas Target;
    std::vector<Integer> HorzSplit, VertSplit; // last data column / row of each page but the last
    // What the prefix worked out, kept after the export.
    std::vector<Integer> Widths, Heights;
    TRect Paper, PageR;
    Integer Line = 0, Margin = 0;
    Double SX = 0, SY = 0;

    void ExportPrefix() override {
        Target.SetHandle(DC);
        SetCanvas(&Target);
        TQuarlexGridExportToCanvas::ExportPrefix();
        for (Integer c : HorzSplit)
            AddHorzPage(c);
        AddHorzPage(LastDataCol);
        for (Integer r : VertSplit)
            AddVertPage(r);
        AddVertPage(LastDataRow);
        Widths = ColWidths;
        Heights = RowHeights;
        Paper = PaperRect;
        PageR = PageRect;
        Line = LineWidth;
        Margin = CellMargin;
        SX = ScaleX;
        SY = ScaleY;
    }
    void ExportPage(Integer HorzPage, Integer VertPage) override {
        DC->Page = GetPageNum(HorzPage, VertPage);
        TQuarlexGridExportToCanvas::ExportPage(HorzPage, VertPage);
    }
};

struct CanvasExportFixture : ExportGridFixture {
    TPageDC dc;
    TCanvasProbe* painter = nullptr;

    void Make(const std::vector<TFact>& facts, const std::vector<const char*>& rows,
              const std::vector<const char*>& cols, bool totals = true) {
        MakeGrid(facts, rows, cols, totals);
        painter = new TCanvasProbe(form);
        painter->DC = &dc;
        painter->SetGrid(grid);
    }
    void Run() {
        dc.Texts.clear();
        dc.Fills.clear();
        dc.Batches.clear();
        dc.Points.clear();
        TMemoryStream s;
        painter->ExportToStream(&s);
    }
    std::unique_ptr<TGridExportStructure> Structure() const { return grid->BuildExportStructure(); }
};

// Regions by four products in two years: the year headers span four columns each.
std::vector<TFact> WideFacts() {
    std::vector<TFact> facts;
    double v = 1;
    for (const char* r : {"North", "South"})
        for (const char* y : {"2001", "2002"})
            for (const char* p : {"P1", "P2", "P3", "P4"})
                facts.emplace_back(r, p, y, v++);
    return facts;
}

TEST_F(CanvasExportFixture, TheDeviceResolutionScalesWidthsLinesAndFonts) {
    Make(StandardFacts(), {"region", "product"}, {"year"});
    const Integer gridDpi = grid->Canvas()->GetDeviceCaps(LOGPIXELSX);
    ASSERT_EQ(gridDpi, 96);
    dc.Size = TSize(20000, 20000);
    auto s = Structure();
    struct TCase {
        Integer dpi;
        Double scale;
        Integer line, margin;
    };
    for (const TCase& c : {TCase{96, 1, 1, 2}, TCase{600, 6.25, 6, 12}, TCase{144, 1.5, 1, 3}}) {
        SCOPED_TRACE(c.dpi);
        dc.Dpi = c.dpi;
        Run();
        EXPECT_DOUBLE_EQ(painter->SX, c.scale);
        EXPECT_DOUBLE_EQ(painter->SY, c.scale);
        EXPECT_EQ(painter->Line, c.line);
        EXPECT_EQ(painter->Margin, c.margin);
        ASSERT_EQ(painter->Widths.size(), size_t(s->ColCount));
        for (Integer col = 0; col < s->ColCount; ++col)
            EXPECT_EQ(painter->Widths[size_t(col)],
                      Integer(std::round(grid->InternalGrid()->ColWidths(col) * c.scale)));
        for (Integer row = 0; row < s->RowCount; ++row)
            EXPECT_EQ(painter->Heights[size_t(row)],
                      Integer(std::round(grid->InternalGrid()->RowHeights(row) * c.scale)));
        // Fonts keep their size in points on the device's grid.
        const TPageDC::TText* north = dc.Find("North");
        ASSERT_NE(north, nullptr);
        const Integer points = painter->ExportOptions()->LabelFont()->Size();
        EXPECT_EQ(north->FontHeight, -MulDiv(points, c.dpi, 72));
        // Its text keeps the margin from the cell's left edge, in the device's pixels.
        EXPECT_EQ(north->Box.Left, painter->PageR.Left + c.margin);
        // The first row caption's left border and the data block's edge land where the widths say.
        const Integer dataLeft = painter->Widths[0] + painter->Widths[1] + 2 * c.line;
        bool edge = false;
        for (const TPoint& p : dc.Points)
            edge = edge || p.X == dataLeft;
        EXPECT_TRUE(edge);
    }
}

TEST_F(CanvasExportFixture, AHeaderSpanCutByAPageEdgeIsABoxWithoutTextOnTheNextPage) {
    Make(WideFacts(), {"region"}, {"year", "product"}, false);
    auto s = Structure();
    // One row-caption column, then 2001 over four products and 2002 over four.
    ASSERT_EQ(s->FixedCols, 1);
    const TExportNode* year = s->GetItem(1, 0);
    ASSERT_EQ(year->NodeType, enDimLabel);
    ASSERT_EQ(year->ColSpan, 4);
    // Pages end after the second product of 2001 and after 2001.
    painter->HorzSplit = {2, 4};
    Run();
    const std::vector<Integer>& w = painter->Widths;
    const Integer line = painter->Line, left = painter->PageR.Left + w[0] + line;
    auto boxesAt = [&](int page, Integer top) {
        std::vector<TRect> out;
        for (const TPageDC::TFill& f : dc.Fills)
            if (f.Page == page && f.R.Left == left && f.R.Top == top) out.push_back(f.R);
        return out;
    };
    const Integer top = painter->PageR.Top;
    // Page 1: the header over the two columns the page has, with its text.
    ASSERT_EQ(boxesAt(1, top).size(), 1u);
    EXPECT_EQ(boxesAt(1, top)[0].Right, left + w[1] + w[2] + 2 * line);
    EXPECT_NE(dc.Find("2001", 1), nullptr);
    // Page 2: a box over the remaining two columns, no text.
    ASSERT_EQ(boxesAt(2, top).size(), 1u);
    EXPECT_EQ(boxesAt(2, top)[0].Right, left + w[3] + w[4] + 2 * line);
    EXPECT_EQ(dc.Find("2001", 2), nullptr);
    EXPECT_NE(dc.Find("P3", 2), nullptr);
    // Page 3 begins 2002 with its own header.
    EXPECT_NE(dc.Find("2002", 3), nullptr);
    EXPECT_EQ(boxesAt(3, top)[0].Right, left + w[5] + w[6] + w[7] + w[8] + 4 * line);
}

TEST_F(CanvasExportFixture, ARowSpanCutByThePageTopIsABoxOverItsRemainingRows) {
    Make(StandardFacts(), {"region", "product"}, {"year"}, false);
    auto s = Structure();
    // North spans rows 2 and 3 (Bolts, Nuts) in column 0, below the caption and label rows.
    ASSERT_EQ(s->FixedRows, 2);
    const TExportNode* north = s->GetItem(0, 2);
    ASSERT_EQ(north->RowSpan, 2);
    painter->VertSplit = {2};
    Run();
    const Integer line = painter->Line;
    const Integer dataTop = painter->PageR.Top + painter->Heights[0] + painter->Heights[1] + 2 * line;
    auto fillAt = [&](int page) -> const TPageDC::TFill* {
        for (const TPageDC::TFill& f : dc.Fills)
            if (f.Page == page && f.R.Left == painter->PageR.Left && f.R.Top == dataTop) return &f;
        return nullptr;
    };
    ASSERT_NE(fillAt(1), nullptr);
    ASSERT_NE(fillAt(2), nullptr);
    // Page 2 starts with North's second row: a box one row high, no caption; Nuts beside it.
    EXPECT_EQ(fillAt(2)->R.Bottom, dataTop + painter->Heights[3] + line);
    EXPECT_EQ(fillAt(2)->R.Right, painter->PageR.Left + painter->Widths[0] + line);
    EXPECT_NE(dc.Find("North", 1), nullptr);
    EXPECT_EQ(dc.Find("North", 2), nullptr);
    EXPECT_NE(dc.Find("Nuts", 2), nullptr);
    // South starts on page 2 with its own two rows.
    const TPageDC::TText* south = dc.Find("South", 2);
    ASSERT_NE(south, nullptr);
    EXPECT_EQ(south->Box.Top, dataTop + painter->Heights[3] + line + painter->CellMargin);
}

TEST_F(CanvasExportFixture, NarrowRowCaptionsWrapAtBlanksAndCutLongWords) {
    std::vector<TFact> facts = {{"alpha beta gamma", "x", "2001", 1},
                                {"Supercalifragilistic", "x", "2001", 2}};
    Make(facts, {"region"}, {"year"}, false);
    TInternalGrid* g = grid->InternalGrid();
    g->SetColWidths(0, 40);
    for (Integer r = 0; r < g->RowCount(); ++r)
        g->SetRowHeights(r, 80);
    Run();
    // The reference device measures half the font height a character: 5 pixels at 11 pixels high,
    // so a line of 36 pixels holds 7 characters.
    ASSERT_EQ(painter->ExportOptions()->LabelFont()->Height(), -11);
    std::vector<String> lines;
    for (const TPageDC::TText& t : dc.Texts)
        if (t.Box.Left < 40) lines.push_back(t.Text);
    const std::vector<String> expected = {"year",  "region",  "alpha",   "beta",
                                          "gamma", "Superca", "lifragi", "listic"};
    EXPECT_EQ(lines, expected);
    // Lines step down by the text height plus the margin.
    const TPageDC::TText* alpha = dc.Find("alpha");
    const TPageDC::TText* beta = dc.Find("beta");
    EXPECT_EQ(beta->Box.Top - alpha->Box.Top, dc.TextExtent("Gg", TFontData{.Height = -11}).cy + 2);

    // Too narrow for a single character: nothing of it is drawn; a wide column draws one line.
    g->SetColWidths(0, 8);
    Run();
    EXPECT_EQ(dc.Find("alpha"), nullptr);
    EXPECT_EQ(dc.Find("Superca"), nullptr);
    g->SetColWidths(0, 200);
    Run();
    EXPECT_NE(dc.Find("alpha beta gamma"), nullptr);
}

// Margins that leave no room would give pages without data: the export says so before the
// prefix, and nothing is painted.
TEST_F(CanvasExportFixture, APageWithoutRoomIsRefusedBeforeAnythingIsPainted) {
    Make(StandardFacts(), {"region", "product"}, {"year"});
    painter->Page()->SetWidth(50);
    painter->Page()->SetHeight(40);
    TkvPageMargins* m = painter->Page()->Margins();
    m->SetLeft(30);
    m->SetRight(30);
    m->SetTop(5);
    m->SetBottom(5);
    EXPECT_THROW(Run(), EkvExportException);
    EXPECT_TRUE(dc.Texts.empty());
    EXPECT_TRUE(dc.Fills.empty());
    EXPECT_TRUE(painter->Widths.empty()) << "the prefix ran";
}

TEST_F(CanvasExportFixture, ColontitlesLandInTheirRectanglesAndEmptyOnesDrawNothing) {
    Make(StandardFacts(), {"region", "product"}, {"year"});
    painter->Page()->SetWidth(200);
    painter->Page()->SetHeight(250);
    painter->Page()->Margins()->SetTop(20);
    painter->Page()->Margins()->SetBottom(20);
    painter->Page()->Margins()->SetLeft(10);
    Run();
    const size_t texts = dc.Texts.size(), segments = dc.Points.size();
    // Visible but empty: nothing drawn, no borders.
    for (TkvColontitle* c : {painter->Page()->Header(), painter->Page()->Footer(), painter->GridHeader(),
                             painter->GridFooter()}) {
        c->SetVisible(true);
        c->SetMargin(10);
    }
    Run();
    EXPECT_EQ(dc.Texts.size(), texts);
    EXPECT_EQ(dc.Points.size(), segments);

    painter->Page()->Header()->Text()->SetText("PH");
    painter->Page()->Footer()->Text()->SetText("PF");
    painter->SetHeader("GH");
    painter->SetFooter("GF");
    Run();
    const Integer mm10 = Integer(10 * 96 / 25.4);
    const TRect& page = painter->PageR;
    const TRect& paper = painter->Paper;
    const TPageDC::TText *ph = dc.Find("PH"), *pf = dc.Find("PF"), *gh = dc.Find("GH"), *gf = dc.Find("GF");
    ASSERT_TRUE(ph && pf && gh && gf);
    EXPECT_EQ(ph->Box.Top, paper.Top + mm10 + painter->CellMargin);       // top-aligned below its margin
    EXPECT_EQ(pf->Box.Bottom, paper.Bottom - mm10 - painter->CellMargin); // bottom-aligned above it
    // The grid header is centred in its room at the page's top, the rows start below it.
    EXPECT_GE(gh->Box.Top, page.Top);
    EXPECT_LE(gh->Box.Bottom, page.Top + mm10);
    const TPageDC::TText* region = dc.Find("region");
    ASSERT_NE(region, nullptr);
    EXPECT_GE(region->Box.Top, page.Top + mm10);
    // The grid footer follows the last row; the grid colontitles are as wide as the grid.
    const TPageDC::TText* total = dc.Find("Total");
    EXPECT_GT(gf->Box.Top, total->Box.Bottom);
    Integer gridWidth = 0;
    for (Integer v : painter->Widths)
        gridWidth += v + 1;
    EXPECT_EQ(gh->Clip.Right, page.Left + gridWidth);
    EXPECT_NEAR(gh->Box.Left + gh->Box.Right, page.Left + page.Left + gridWidth, 1); // centred
}

// A page header or footer taller than its margin moves the grid off its place, so that nothing is
// drawn over it: the rows start below the header and end above the footer. A margin that leaves
// the room moves nothing.
TEST_F(CanvasExportFixture, ThePageHeaderAndFooterKeepClearOfTheGrid) {
    Make(StandardFacts(), {"region", "product"}, {"year"});
    painter->Page()->SetWidth(200);
    painter->Page()->SetHeight(250);
    auto gridTop = [&] {
        Integer top = 1 << 30;
        for (const TPageDC::TText& t : dc.Texts)
            if (t.Text != "PH" && t.Text != "PF") top = std::min(top, t.Box.Top);
        return top;
    };
    auto gridBottom = [&] {
        Integer bottom = 0;
        for (const TPageDC::TText& t : dc.Texts)
            if (t.Text != "PH" && t.Text != "PF") bottom = std::max(bottom, t.Box.Bottom);
        return bottom;
    };
    Run();
    const Integer plainTop = gridTop();
    EXPECT_EQ(painter->PageR.Top, 0);

    painter->Page()->Header()->Text()->SetText("PH");
    painter->Page()->Header()->SetMargin(5);
    painter->Page()->Footer()->Text()->SetText("PF");
    painter->Page()->Footer()->SetMargin(5);
    // Every row on one page that ends at the footer's room.
    painter->VertSplit.clear();
    Run();
    const TPageDC::TText *ph = dc.Find("PH"), *pf = dc.Find("PF");
    ASSERT_TRUE(ph && pf);
    EXPECT_GT(gridTop(), ph->Box.Bottom);
    EXPECT_EQ(painter->PageR.Top, ph->Box.Bottom + painter->CellMargin);
    EXPECT_EQ(painter->PageR.Bottom, pf->Box.Top - painter->CellMargin);
    // No grid line reaches into the header's or the footer's lines.
    for (const TPoint& p : dc.Points) {
        EXPECT_GE(p.Y, painter->PageR.Top);
        EXPECT_LE(p.Y, painter->PageR.Bottom);
    }
    EXPECT_LT(gridBottom(), pf->Box.Top);

    // Margins that hold the header and the footer: the grid stays at the margin.
    painter->Page()->Margins()->SetTop(20);
    painter->Page()->Margins()->SetBottom(20);
    Run();
    const Integer mm20 = Integer(20 * 96 / 25.4);
    EXPECT_EQ(painter->PageR.Top, mm20);
    EXPECT_EQ(gridTop(), plainTop + mm20);
    EXPECT_EQ(painter->PageR.Bottom, painter->Paper.Bottom - mm20);
}

TEST_F(CanvasExportFixture, EachPageDrawsItsGridLinesInOneBatch) {
    Make(StandardFacts(), {"region", "product"}, {"year"});
    painter->HorzSplit = {2};
    painter->VertSplit = {4, 7};
    Run();
    auto s = Structure();
    ASSERT_EQ(dc.Batches.size(), 6u);
    for (size_t i = 0; i < dc.Batches.size(); ++i)
        EXPECT_EQ(dc.Batches[i].first, int(i) + 1);
    // Four segments a painted cell; without borders no batch at all.
    for (const auto& b : dc.Batches)
        EXPECT_EQ(b.second % 4, 0);
    painter->ExportOptions()->SetDrawBorders(false);
    Run();
    EXPECT_TRUE(dc.Batches.empty());
    EXPECT_TRUE(painter->BorderPoints.empty());
}

} // namespace
