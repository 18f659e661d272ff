// The cell grid measured for its fonts: rows at least as tall as the text drawn in them, columns
// as much wider as the text grew, and the default sizes back when the fonts are small again;
// shortened header texts with one ellipsis; and typed values reaching a handler that keeps them
// on its own.
#include "CellGridSupport.h"
#include "foundation/kvResStr.h"

using namespace cellgridtest;

namespace {

struct CellGridFonts : CellGridFixture {
    TFont normal, big, small;
    void SetUp() override {
        CellGridFixture::SetUp();
        // normal is the platform's default font, the one the default sizes are made for.
        for (auto [font, size] : {std::pair{&big, 20}, {&small, 6}}) {
            font->SetName("Liberation Sans");
            font->SetSize(size);
        }
        SetFonts(&normal, &normal, &normal);
    }
    void SetFonts(TFont* caption, TFont* label, TFont* data) {
        grid->SetCaptionFont(caption);
        grid->SetLabelFont(label);
        grid->SetDataFont(data);
    }
    Integer TextHeight(const TFont* font) {
        grid->Canvas()->Font()->Assign(font);
        return grid->Canvas()->TextHeight("Wq");
    }
    Integer TextWidth(const TFont* font, const String& text) {
        grid->Canvas()->Font()->Assign(font);
        return grid->Canvas()->TextWidth(text);
    }
    // The widest value mask whose values still fit a data column at the default font.
    String WidestFittingMask() {
        String mask = "#,##0.0";
        while (TextWidth(&normal, FormatFloat(mask + "0", 16)) <= grid->ColWidths(grid->FixedCols()) - 4)
            mask += "0";
        return mask;
    }
};

// A font taller than the default rows are made for makes the rows it is drawn in taller (header
// rows for captions and labels, data rows for values and row labels) and every column as much
// wider; a value that fits a column at the default font fits it at the large one. Smaller fonts
// give the room back, and a column sized by hand keeps its width.
TEST_F(CellGridFonts, RowsAndColumnsFollowTheFontsAndGiveTheRoomBack) {
    Layout({"region", "product"}, {"year"});
    const Integer row = grid->DefaultRowHeight(), col = grid->DefaultColWidth();
    ASSERT_LE(TextHeight(&normal) + 4, row) << "the normal font fits the default rows";
    ASSERT_GT(TextHeight(&big) + 4, row);
    TSubFunctionInfo* value =
        view->SummarySettings()->FindFieldName("v")->Function(0)->GetSubFunctions(TSubFunction::sstValue);
    value->SetFormatString(WidestFittingMask());
    const String widest = FormatFloat(value->FormatString(), 16);
    const Integer handSized = grid->FixedCols() + 1;
    grid->SetColWidths(handSized, 33);

    struct TCase {
        const char* name;
        TFont *caption, *label, *data;
    };
    const TCase cases[] = {
        {"large values", &normal, &normal, &big},   {"large labels", &normal, &big, &normal},
        {"large captions", &big, &normal, &normal}, {"all large", &big, &big, &big},
        {"small again", &small, &small, &small},    {"normal again", &normal, &normal, &normal},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetFonts(c.caption, c.label, c.data);
        const Integer header = std::max(row, std::max(TextHeight(c.caption), TextHeight(c.label)) + 4);
        const Integer data = std::max(row, std::max(TextHeight(c.data), TextHeight(c.label)) + 4);
        for (Integer r = 0; r < grid->RowCount(); ++r)
            EXPECT_EQ(grid->RowHeights(r), r < grid->FixedRows() ? header : data) << "row " << r;
        const Integer tallest = std::max({TextHeight(c.caption), TextHeight(c.label), TextHeight(c.data)});
        for (Integer i = 0; i < grid->ColCount(); ++i) {
            if (i == handSized) {
                EXPECT_EQ(grid->ColWidths(i), 33);
                continue;
            }
            if (tallest + 4 <= row) {
                EXPECT_EQ(grid->ColWidths(i), col) << "column " << i;
            } else {
                EXPECT_GT(grid->ColWidths(i), col) << "column " << i;
            }
        }
        EXPECT_LE(TextWidth(c.data, widest), grid->ColWidths(grid->FixedCols()) - 4) << widest;
    }
    // The default sizes themselves: nothing stored for any row.
    for (Integer r = 0; r < grid->RowCount(); ++r)
        EXPECT_EQ(grid->RowHeights(r), grid->RowHeightInUse());
    EXPECT_EQ(grid->RowHeightInUse(), row);
    EXPECT_EQ(grid->ColWidthInUse(), col);
}

// What is drawn in the taller rows shows whole: the large values and labels lie inside their
// cells, the header rows keep one height, and with word wrap each label's lines keep their gap.
TEST_F(CellGridFonts, LargeTextIsDrawnInsideItsCells) {
    view->SetWordWrap(true);
    Layout({"region"}, {"year"});
    SetFonts(&big, &big, &big);
    const Integer h = TextHeight(&big);
    for (Integer r = grid->FixedRows(); r < grid->RowCount(); ++r)
        EXPECT_GE(grid->RowHeights(r), h + 4) << r;
    for (Integer r = 1; r < grid->FixedRows(); ++r)
        EXPECT_EQ(grid->RowHeights(r), grid->RowHeights(0));
    const QImage shot = Shot();
    SaveForInspection(shot, "cellgrid_fonts_large");
    // The ink of the first data row's label and values ends above the row's bottom line.
    const TRect first = Cell(0, grid->FixedRows());
    const TRect next = Cell(0, grid->FixedRows() + 1);
    Integer lowest = -1;
    for (Integer y = first.Top; y < next.Top; ++y)
        for (Integer x = 0; x < Cell(grid->FixedCols() + 2, 0).Right; ++x)
            if (qGray(shot.pixel(x, y)) < 60) lowest = y;
    EXPECT_GT(lowest, first.Top);
    EXPECT_LT(lowest, first.Bottom);
}

// A header text cut after the dot of an abbreviation ("Agg. value") shows one ellipsis, as one
// cut after a letter does, never a fourth dot.
TEST_F(CellGridFonts, AShortenedHeaderEndingInADotShowsOneEllipsis) {
    Layout({"region"}, {"year"});
    const String caption = LoadResString(_kvsstValue);
    ASSERT_EQ(caption.substr(0, 4), "Agg.");
    // The room of the sub-function header's text: right of its 16-pixel glyph, inside its edges.
    const Integer room4 = TextWidth(&normal, "Agg....");
    const Integer roomNext = TextWidth(&normal, "Agg. v...");
    ASSERT_LT(room4, roomNext);
    const Integer col = grid->FixedCols();
    grid->SetColWidths(col, 2 + 16 + 2 + room4 + 2);
    const QImage shot = Shot();
    auto* node = static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(0));
    const TRect text(node->Left + 2 + 16 + 2, node->Top + 3, node->Right - 2, node->Bottom - 1);
    // The text as the header draws it, alone on the header's colour.
    auto drawn = [&](const String& s) {
        TBitmap b;
        b.SetSize(shot.width(), shot.height());
        b.Canvas()->Brush()->SetColor(grid->LabelColor());
        b.Canvas()->FillRect(TRect(0, 0, shot.width(), shot.height()));
        b.Canvas()->Font()->Assign(&normal);
        b.Canvas()->Brush()->SetStyle(TBrushStyle::bsClear);
        b.Canvas()->TextRect(text, text.Left, text.Top, s);
        return b.Image().convertToFormat(QImage::Format_RGB32);
    };
    auto differing = [&](const QImage& expected) {
        Integer count = 0;
        for (Integer y = text.Top; y < text.Bottom; ++y)
            for (Integer x = text.Left; x < text.Right; ++x)
                count += shot.pixel(x, y) != expected.pixel(x, y);
        return count;
    };
    EXPECT_EQ(differing(drawn("Agg...")), 0);
    EXPECT_GT(differing(drawn("Agg....")), 0);
}

// With editing on and a handler assigned, a value typed into a data cell of a summary read from
// the facts reaches the handler also on a cube without key fields: it keeps the value in storage
// of its own, gets no key rows, and asking for a recalculation then writes and breaks nothing.
TEST_F(CellGridFonts, ATypedValueReachesAHandlerOnACubeWithoutKeyFields) {
    cube->SetActive(false);
    cube->DefineKeyFields({});
    cube->SetActive(true);
    Application()->ProcessMessages();
    Layout({"region"}, {"year"});
    grid->SetOptions(grid->Options() + qgEditing);
    Double before = 0;
    ASSERT_TRUE(view->GetDataAsDouble(0, 0, before));
    struct TCall {
        Integer col, row;
        bool keys;
        String value;
    };
    std::vector<TCall> calls;
    grid->OnSetEditText = [&](TObject*, Integer c, Integer r, TDataSet* keys, TSummaryInfo* info,
                              const String& value, bool& recalculate) {
        EXPECT_FALSE(info->GetCalculated());
        calls.push_back({c, r, keys != nullptr, value});
        recalculate = true;
    };
    ShowForm();
    grid->SetFocus();
    ASSERT_EQ(grid->Col(), grid->FixedCols());
    ASSERT_EQ(grid->Row(), grid->FixedRows());
    for (const char* key : {"4", "2"}) {
        QTest::keyClick(WindowOf(grid), *key);
        QApplication::processEvents();
        Application()->ProcessMessages();
    }
    QTest::keyClick(WindowOf(grid), Qt::Key_Return);
    QApplication::processEvents();
    Application()->ProcessMessages();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].col, 0);
    EXPECT_EQ(calls[0].row, 0);
    EXPECT_FALSE(calls[0].keys);
    EXPECT_EQ(calls[0].value, "42");
    Double after = 0;
    ASSERT_TRUE(view->GetDataAsDouble(0, 0, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(view->ChangeCount(), 0);
}

} // namespace
