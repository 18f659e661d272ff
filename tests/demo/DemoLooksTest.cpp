// How the demo's grid looks, checked on its pixels at the screen's density (the program also
// runs at twice the density): the selection over the cream totals, the flat and XP styles as the
// grid's drawing rules give them, and the tool bar's pictures with the script that draws them.

#include "DemoFixture.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "foundation/kvResStr.h"
#include "grid/kvXP.h"
#include "ui/PicturesSupport.h"

namespace demotest {
namespace {

// Run once more at twice the density (see the tests' build file).
struct DemoLooks : DemoFixture {};

// The grab of a control and the colour at a point of it in the control's own pixels.
struct TShot {
    explicit TShot(TWinControl* control) : Image(WidgetOf(control)->grab().toImage()) {}
    TColor At(Integer x, Integer y) const {
        const qreal r = Image.devicePixelRatio();
        const QRgb p = Image.pixel(static_cast<int>(x * r), static_cast<int>(y * r));
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
    QImage Image;
};

TEST_F(DemoLooks, TheGrandTotalAfterFetchShowsTheFocusOrTheSelectionWithReadableText) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    Integer col = 0, row = 0;
    cells->DataToRawCoord(col, row);
    ASSERT_EQ(cells->Col(), col);
    ASSERT_EQ(cells->Row(), row);
    // The first data cell is the grand total of the first summary, on the cream of the totals.
    ASSERT_TRUE(MainFRM->Grid->GridInfo()->Row2LabelNode(0)->IsTotal());
    // The grid has the window's first focus: the current cell keeps its colour under the focus
    // rectangle. Without the focus the selection's colour shows over the total's.
    ASSERT_TRUE(cells->IsActiveControl());
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused" : "without the focus");
        if (!focused) {
            MainFRM->PageControl1->SetFocus();
            ASSERT_FALSE(cells->IsActiveControl());
        }
        const TShot shot(cells);
        if (focused) Grab(MainFRM->Grid, "grid_after_fetch");
        const TRect r = cells->CellRect(col, row);
        const TColor cream = static_cast<TColor>(0xD6F4F8);
        const TColor back = shot.At(r.Left + 2, r.Top + 2);
        if (focused) {
            EXPECT_EQ(back, cream);
        } else {
            EXPECT_NE(back, cream) << "the selection shows over the total's colour";
            EXPECT_NE(back, ColorToRGB(clWindow));
        }
        double ink = 1;
        for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y)
            for (Integer x = r.Left + 1; x < r.Right - 1; ++x)
                ink = std::max(ink, picturetest::ContrastRatio(shot.At(x, y), back));
        EXPECT_GE(ink, 4.5);
        // The next total, not selected, keeps its cream.
        const TRect next = cells->CellRect(col + 1, row);
        EXPECT_EQ(shot.At(next.Left + 2, next.Top + 2), cream);
    }
}

// The device columns of a rectangle (in the control's pixels) holding a pixel that ink accepts,
// first and last; -1 and -1 when there is none.
std::pair<int, int> InkColumns(const QImage& image, const TRect& r, const std::function<bool(QRgb)>& ink) {
    const qreal d = image.devicePixelRatio();
    int first = -1, last = -1;
    for (int y = static_cast<int>(r.Top * d); y < static_cast<int>(r.Bottom * d); ++y)
        for (int x = static_cast<int>(r.Left * d); x < static_cast<int>(r.Right * d); ++x)
            if (ink(image.pixel(x, y))) {
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
            }
    return {first, last};
}

TEST_F(DemoLooks, CaptionsKeepClearOfTheirGlyphsAndOfTheButtonOverTheTopLeftCell) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TGridInfo* view = MainFRM->Grid->GridInfo();
    const TShot shot(cells);
    const qreal d = shot.Image.devicePixelRatio();
    auto black = [](QRgb p) { return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60; };
    auto navy = [](QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) > 90; };
    // The row caption: its text starts at least two pixels right of its glyph's ink.
    TCaptionNode* rows = view->RowCaptionNodes()->Items(0);
    const TRect rowText(rows->Left, rows->Top + 3, rows->Right, rows->Top + 17);
    const auto glyph =
        InkColumns(shot.Image, TRect(rows->Left, rows->Top, rows->Left + 20, rows->Bottom), navy);
    const auto text = InkColumns(
        shot.Image, TRect(glyph.second / d + 1, rowText.Top, rowText.Right, rowText.Bottom), black);
    ASSERT_GE(glyph.second, 0);
    ASSERT_GE(text.first, 0);
    EXPECT_GE((text.first - glyph.second - 1) / d, 2) << "gap between the glyph and \"Products\"";
    // The column caption under the button that hides the pivot panels: its text begins right of
    // the button; where it has not the room to end left of its glyph, its beginning shows.
    TCaptionNode* columns = view->ColCaptionNodes()->Items(0);
    const TRect button = MainFRM->Grid->ToggleButton()->BoundsRect();
    ASSERT_LT(button.Left, columns->Left + 4);
    const TRect band(button.Right, columns->Top + 3, columns->Right - 20, columns->Top + 17);
    const auto caption = InkColumns(shot.Image, band, black);
    ASSERT_GE(caption.first, 0);
    TBitmap alone;
    alone.SetSize(300, 30);
    alone.Canvas()->Brush()->SetColor(clWhite);
    alone.Canvas()->FillRect(TRect(0, 0, 300, 30));
    alone.Canvas()->Font()->Assign(MainFRM->Grid->VisualSettings()->CaptionFont());
    const String name = columns->DimensionState->DisplayName();
    alone.Canvas()->TextOut(10, 5, name);
    const auto reference = InkColumns(alone.Image(), TRect(0, 0, 300, 30), black);
    const Integer room = (columns->Right - 19) - (button.Right + 2); // between the gaps of both ends
    // The caption's glyph: the navy ink at the right end of the cell.
    const auto icon = InkColumns(
        shot.Image, TRect(columns->Right - 20, columns->Top, columns->Right, columns->Bottom), navy);
    ASSERT_GE(icon.first, 0);
    EXPECT_GE((icon.first - caption.second - 1) / d, 2) << "gap between the caption and its glyph";
    if (alone.Canvas()->TextWidth(name) <= room) {
        EXPECT_NEAR((caption.second - caption.first) / d, reference.second - reference.first, 1)
            << "all of it";
    } else {
        // Its beginning and an ellipsis, as much of it as the room holds.
        EXPECT_NEAR(caption.first / d - (button.Right + 2), reference.first - 10, 1) << "its first letter";
        String shortened = name;
        while (!shortened.empty() && alone.Canvas()->TextWidth(shortened + "...") > room)
            shortened.pop_back();
        alone.Canvas()->FillRect(TRect(0, 0, 300, 30));
        alone.Canvas()->TextOut(10, 5, shortened + "...");
        const auto dots = InkColumns(alone.Image(), TRect(0, 0, 300, 30), black);
        EXPECT_FALSE(shortened.empty());
        EXPECT_NEAR((caption.second - caption.first) / d, dots.second - dots.first, 1) << shortened << "...";
    }
    Grab(MainFRM->Grid, "grid_captions");
}

// The highest contrast of a pixel of a rectangle (in the control's pixels, less a pixel at each
// side) with a background: the contrast of the text's ink.
double InkContrast(const QImage& image, const TRect& r, TColor back) {
    const qreal d = image.devicePixelRatio();
    double ink = 1;
    for (int y = static_cast<int>((r.Top + 1) * d); y < static_cast<int>((r.Bottom - 1) * d); ++y)
        for (int x = static_cast<int>((r.Left + 1) * d); x < static_cast<int>((r.Right - 1) * d); ++x) {
            const QRgb p = image.pixel(x, y);
            ink = std::max(ink, picturetest::ContrastRatio(RGB(qRed(p), qGreen(p), qBlue(p)), back));
        }
    return ink;
}

// The first row label node with that text, in preorder.
TLabelNode* RowNode(TGridInfo* view, const String& label) {
    TLabelNode* found = nullptr;
    view->RowLabelNodes()->ForEach([&](TLabelNode* n) {
        if (found == nullptr && n->LabelText() == label) found = n;
    });
    return found;
}

// The colour hint over the demo's rule (sums below 1,000 in red): the products of one group, all
// below 1,000, go from blue to red, and every value keeps a readable contrast on its colour.
TEST_F(DemoLooks, ValuesStayReadableOverTheColourHintAndTheDemosRedRule) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TGridInfo* view = MainFRM->Grid->GridInfo();
    TLabelNode* beverages = RowNode(view, "Beverages");
    ASSERT_NE(beverages, nullptr);
    view->DrillDown(beverages, true);
    Application()->ProcessMessages();
    // The unit prices of the first year: the fourth summary.
    const Integer col = 3;
    Integer first = -1;
    for (Integer r = 0; r < view->VisibleRowNodes()->Count() && first < 0; ++r)
        if (TLabelNode* n = view->Row2LabelNode(r);
            !n->IsTotal() && n->Parent() != nullptr && n->Parent()->LabelText() == "Beverages")
            first = r;
    ASSERT_GE(first, 0);
    cells->PerformColorHint(first, col);
    const TColoredCells* colored = view->ColoredCells();
    ASSERT_NE(colored, nullptr);
    ASSERT_GE(colored->Count(), 3);
    ASSERT_LT(colored->MaxValue, 1000) << "every value in the demo's red";
    cells->Invalidate();
    QApplication::processEvents();
    const TShot shot(cells);
    Grab(MainFRM->Grid, "grid_colour_hint");
    bool hottest = false, coldest = false;
    for (Integer i = 0; i < colored->Count(); ++i) {
        const Int64 key = *colored->GetItem(i);
        Integer c = static_cast<Integer>(key & 0xFFFFFFFF), r = static_cast<Integer>(key >> 32);
        cells->DataToRawCoord(c, r);
        const TRect cell = cells->CellRect(c, r);
        if (cell.IsEmpty()) continue;
        const TColor back = shot.At(cell.Left + 2, cell.Top + 2);
        hottest = hottest || back == RGB(255, 0, 0);
        coldest = coldest || back == TInternalGrid::ScaleColor(0);
        EXPECT_GE(InkContrast(shot.Image, cell, back), 4.5) << "row " << r << " on " << std::hex << back;
    }
    EXPECT_TRUE(hottest);
    EXPECT_TRUE(coldest);
    cells->CancelColorHint();
}

// A sum column narrowed with its border: at every width each value shows whole or as the mark of
// a value that does not fit ("#" filling the cell), never as its last digits.
TEST_F(DemoLooks, ANarrowedColumnShowsWholeValuesOrTheMark) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TGridInfo* view = MainFRM->Grid->GridInfo();
    // What each cell of the column is to show, as the demo's rule leaves it.
    std::map<Integer, String> texts;
    const TGeneralEvent rule = cells->OnDrawCell;
    cells->OnDrawCell = [&](TObject* sender, TEventArgs* a) {
        if (rule) rule(sender, a);
        auto* args = static_cast<TDrawCellEventArgs*>(a);
        if (args->CellType == enData) texts[args->Row * 1000 + args->Col] = args->ValueString;
    };
    const Integer col = 2; // the amounts of the first year: 177362.50 and five-digit sums
    const Integer rawCol = cells->DataToRawX(col);
    const qreal d = WidgetOf(cells)->devicePixelRatioF();
    // The ink width of a text drawn alone in the data font, in device pixels.
    auto inkWidth = [&](const String& text) {
        picturetest::TRatioCanvas canvas(300, 30, static_cast<int>(d));
        canvas.Canvas.Brush()->SetColor(clWhite);
        canvas.Canvas.FillRect(TRect(0, 0, 300, 30));
        canvas.Canvas.Font()->Assign(MainFRM->Grid->VisualSettings()->DataFont());
        canvas.Canvas.TextOut(10, 5, text);
        QImage image = canvas.Finish();
        image.setDevicePixelRatio(d);
        const auto ink = InkColumns(image, TRect(0, 0, 300, 30), [](QRgb p) { return qGray(p) < 160; });
        return ink.first < 0 ? 0 : ink.second - ink.first + 1;
    };
    bool sawWhole = false, sawMark = false;
    for (Integer width : {100, 60, 52, 45, 30, 12}) {
        SCOPED_TRACE("a column " + std::to_string(width) + " wide");
        cells->SetColWidths(rawCol, width);
        texts.clear();
        cells->Invalidate();
        QApplication::processEvents();
        const TShot shot(cells);
        for (Integer r = 1; r < view->VisibleRowNodes()->Count(); ++r) {
            const TRect cell = cells->CellRect(rawCol, cells->DataToRawY(r));
            if (cell.IsEmpty() || texts.count(r * 1000 + col) == 0) continue;
            const String text = texts[r * 1000 + col];
            const TColor back = shot.At(cell.Left + 2, cell.Top + 2);
            const auto ink = InkColumns(
                shot.Image, TRect(cell.Left, cell.Top + 1, cell.Right, cell.Bottom - 1), [&](QRgb p) {
                    return picturetest::ContrastRatio(RGB(qRed(p), qGreen(p), qBlue(p)), back) > 2;
                });
            const int shown = ink.first < 0 ? 0 : ink.second - ink.first + 1;
            const int whole = inkWidth(text);
            if (std::abs(shown - whole) <= 1) {
                sawWhole = true;
                EXPECT_GE(ink.first / d, cell.Left + 1) << text << " begins inside its cell";
                continue;
            }
            bool mark = shown == 0;
            for (String hashes = "#"; !mark && hashes.size() < 20; hashes += "#")
                mark = std::abs(shown - inkWidth(hashes)) <= 1;
            EXPECT_TRUE(mark) << text << " is shown as " << shown << " device pixels of ink, whole it has "
                              << whole;
            sawMark = sawMark || shown > 0;
        }
        Grab(MainFRM->Grid, "grid_narrow_" + std::to_string(width));
    }
    EXPECT_TRUE(sawWhole);
    EXPECT_TRUE(sawMark);
    cells->OnDrawCell = rule;
}

// Values sorted by a column: its header keeps its whole caption beside the sort arrow.
TEST_F(DemoLooks, TheSortedColumnsCaptionStandsBesideItsArrow) {
    Choose("Fetchfromdatabase1");
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TGridInfo* view = MainFRM->Grid->GridInfo();
    const Integer col = 2;
    view->SetSortedColumn(col, TValueSortType::soDescending);
    Application()->ProcessMessages();
    cells->Invalidate();
    QApplication::processEvents();
    const TShot shot(cells);
    Grab(MainFRM->Grid, "grid_sorted");
    const qreal d = shot.Image.devicePixelRatio();
    auto* node = static_cast<TSubLevelNode*>(view->DataColumns()->GetItem(col));
    const Integer arrow = node->Right - 2 - cells->SmallImages()->Width();
    auto black = [](QRgb p) { return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80; };
    // The caption's ink: right of its glyph, left of the arrow's frame, with a gap to it.
    const auto text =
        InkColumns(shot.Image, TRect(node->Left + 20, node->Top + 3, arrow, node->Top + 17), black);
    ASSERT_GE(text.first, 0);
    EXPECT_LE(text.second / d, arrow - 2);
    TBitmap alone;
    alone.SetSize(300, 30);
    alone.Canvas()->Brush()->SetColor(clWhite);
    alone.Canvas()->FillRect(TRect(0, 0, 300, 30));
    alone.Canvas()->Font()->Assign(MainFRM->Grid->VisualSettings()->LabelFont());
    alone.Canvas()->TextOut(10, 5, LoadResString(_kvsstValue));
    const auto reference = InkColumns(alone.Image(), TRect(0, 0, 300, 30), black);
    EXPECT_NEAR((text.second - text.first) / d, reference.second - reference.first, 1.5)
        << "the whole caption";
}

// The employees shown by their titles, with the demo's word wrap: after every re-sort each row is
// as high as its own title needs, the title shows its last line, and it breaks between words
// wherever its words fit the label's width.
TEST_F(DemoLooks, WrappedTitlesKeepTheirHeightsThroughEverySort) {
    Choose("Fetchfromdatabase1");
    TQuarlexGrid* grid = MainFRM->Grid;
    TGridInfo* view = grid->GridInfo();
    TInternalGrid* cells = grid->InternalGrid();
    ASSERT_TRUE(view->WordWrap());
    TDimensionState* employees = nullptr;
    for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
        if (view->DimensionStates()->Items(i)->DisplayName() == "Employees")
            employees = view->DimensionStates()->Items(i);
    ASSERT_NE(employees, nullptr);
    grid->MoveDim(employees, TDimGroup::dgRow, 0);
    Application()->ProcessMessages();
    while (view->RowDimIDs()->Count() > 1) {
        grid->MoveDim(view->RowDimIDs()->GetItem(1), TDimGroup::dgPage, 0);
        Application()->ProcessMessages();
    }
    employees->SetAttribute("Title");
    Application()->ProcessMessages();
    TCanvas& canvas = *cells->Canvas();
    for (TDimSortType sort : {TDimSortType::dsCustom, TDimSortType::dsNameDesc, TDimSortType::dsDatabase,
                              TDimSortType::dsNameAsc}) {
        SCOPED_TRACE("sort " + std::to_string(static_cast<int>(sort)));
        employees->SetSortType(sort);
        Application()->ProcessMessages();
        cells->Invalidate();
        QApplication::processEvents();
        const TShot shot(cells);
        Grab(grid, "grid_titles_" + std::to_string(static_cast<int>(sort)));
        Integer representatives = 0;
        for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r) {
            TLabelNode* node = view->Row2LabelNode(r);
            const String label = Trim(node->LabelText());
            // The text's place in the label: right of its buttons, inside its edges.
            Integer left = node->Left + 2;
            for (bool button : {node->DrillButton != nullptr, node->ChildrenButton != nullptr})
                if (button) left += cells->SmallImages()->Width() + 2;
            const TRect text(left, node->Top + 3, node->Right - 2, node->Bottom - 1);
            canvas.Font()->Assign(cells->LabelFont());
            TStringList lines;
            cells->SplitString2(label, text.Width(), &lines);
            ASSERT_GT(lines.Count(), 0) << label;
            const Integer h = canvas.TextHeight(lines.Strings(0));
            const Integer g = (cells->DefaultRowHeight() - h) / 2;
            EXPECT_EQ(cells->RowHeights(cells->DataToRawY(r)), g + lines.Count() * (h + g)) << label;
            // Between words: each line is whole words of the title, unless a word is wider than
            // the label.
            String joined;
            for (Integer i = 0; i < lines.Count(); ++i)
                joined += (i > 0 ? " " : "") + lines.Strings(i);
            bool wide = false;
            std::istringstream words(label);
            for (String word; words >> word;)
                wide = wide || canvas.TextWidth(word) >= text.Width();
            if (!wide) {
                EXPECT_EQ(joined, label);
            }
            if (label == "Sales Representative") {
                ++representatives;
                EXPECT_EQ(lines.Count(), 2);
            }
            // The last line shows: ink in its band.
            const Integer top = text.Top + (lines.Count() - 1) * (h + g);
            const auto ink = InkColumns(shot.Image, TRect(text.Left, top, text.Right, top + h),
                                        [](QRgb p) { return qGray(p) < 110; });
            EXPECT_GE(ink.first, 0) << label << ": its last line";
        }
        EXPECT_GT(representatives, 1);
    }
}

TEST_F(DemoLooks, SettingsLabelsEndWellBeforeTheirBoxes) {
    WhenShown<TSettingsFRM>([&](TSettingsFRM& f) {
        const TShot shot(&f);
        Grab(&f, "settings_spacing");
        const qreal d = shot.Image.devicePixelRatio();
        int rows = 0;
        for (int i = 0; i < f.ControlCount(); ++i) {
            auto* label = dynamic_cast<TLabel*>(f.Controls(i));
            if (label == nullptr) continue;
            auto* box =
                dynamic_cast<TPanel*>(f.FindComponent(label->Name().substr(0, label->Name().size() - 5)));
            ASSERT_NE(box, nullptr) << label->Name();
            ++rows;
            // The label's text, in its own font, and its ink on the screen end short of the box.
            TBitmap scratch;
            scratch.Canvas()->Font()->Assign(label->Font());
            EXPECT_GE(box->Left() - (label->Left() + scratch.Canvas()->TextWidth(label->Caption())), 6)
                << label->Caption();
            const auto ink = InkColumns(
                shot.Image, TRect(label->Left(), box->Top(), box->Left(), box->Top() + box->Height()),
                [](QRgb p) { return qGray(p) < 128; });
            ASSERT_GE(ink.second, 0) << label->Caption();
            EXPECT_GE(box->Left() - ink.second / d, 6) << label->Caption();
            // Beside its box, not below it.
            EXPECT_LE(std::abs((label->Top() + label->Height() / 2) - (box->Top() + box->Height() / 2)), 1)
                << label->Caption();
        }
        EXPECT_EQ(rows, 11);
        f.SetModalResult(mrCancel);
    });
    Choose("Settings1");
}

// What the XP look paints down the rows of a face from top to bottom, worked out from the drawing
// rules on their own: four gamma shades, a band from the top to a fifth, one to four fifths and one
// to the bottom, each a gradient of one colour per row with the rest in its end colour.
std::vector<TColor> XPColumn(TColor color, Integer height) {
    auto shade = [&](double gamma) {
        auto ch = [gamma](int v) {
            return std::min(255, static_cast<int>(std::nearbyint(255.0 * std::pow(v / 255.0, gamma))));
        };
        return RGB(ch(GetRValue(color)), ch(GetGValue(color)), ch(GetBValue(color)));
    };
    const TColor c[4] = {shade(0.5), shade(0.8), shade(1.2), shade(1.6)};
    const auto y1 = static_cast<Integer>(std::nearbyint(0.2 * height));
    const auto y2 = static_cast<Integer>(std::nearbyint(0.8 * height));
    std::vector<TColor> out;
    auto band = [&](Integer extent, TColor from, TColor to) {
        if (extent <= 0) return;
        const Integer colors = (extent - 1) & 0xFF;
        if (colors < 2) {
            out.insert(out.end(), static_cast<size_t>(extent), from);
            return;
        }
        const Integer n = std::max<Integer>(2, std::min<Integer>(colors, extent)), w = extent / n;
        for (Integer row = 0; row < extent; ++row) {
            const Integer i = row / std::max<Integer>(1, w);
            if (w == 0 || i >= n) {
                out.push_back(to);
                continue;
            }
            auto ch = [&](int f, int t) { return f + MulDiv(i, t - f, n - 1); };
            out.push_back(RGB(ch(GetRValue(from), GetRValue(to)), ch(GetGValue(from), GetGValue(to)),
                              ch(GetBValue(from), GetBValue(to))));
        }
    };
    band(y1, c[0], c[1]);
    band(y2 - y1, c[1], c[2]);
    band(height - y2, c[2], c[3]);
    return out;
}

TEST_F(DemoLooks, FlatAndXPStylesPaintLabelsAndDimensionButtonsByTheirRules) {
    Choose("Fetchfromdatabase1");
    TVisualSettings* vs = MainFRM->Grid->VisualSettings();
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    TLabelNode* total = MainFRM->Grid->GridInfo()->Row2LabelNode(0);
    ASSERT_TRUE(total->IsTotal());
    const TColor labelSum = ColorToRGB(vs->LabelSumColor()), dimPanel = ColorToRGB(vs->DimPanelColor());
    std::vector<TColor> columns[2][2]; // [XP][label, button]
    for (bool xp : {true, false}) {
        vs->SetVisualStyle(xp ? vsXP : vsNormal);
        Application()->ProcessMessages();
        QApplication::processEvents();
        // A label cell between its raised edges, right of its text and left of the XP strip.
        const TShot cellShot(cells);
        Grab(MainFRM->Grid, xp ? "grid_style_xp" : "grid_style_flat");
        const Integer x = total->Right - 6;
        std::vector<TColor>& label = columns[xp][0];
        for (Integer y = total->Top + 1; y < total->Bottom - 1; ++y)
            label.push_back(cellShot.At(x, y));
        const std::vector<TColor> face = XPColumn(labelSum, total->Bottom - total->Top);
        EXPECT_EQ(label, xp ? std::vector<TColor>(face.begin() + 1, face.end() - 1)
                            : std::vector<TColor>(label.size(), labelSum))
            << (xp ? "XP" : "flat");
        // A dimension button of the rows panel inside its bevel, at its right half (the caption is
        // centred, so a column near the right edge is face only).
        TDimPivotPanel* button = nullptr;
        for (Integer k = 0; k < MainFRM->Grid->ComponentCount(); ++k) {
            TComponent* c = MainFRM->Grid->Components(k);
            for (Integer i = 0; button == nullptr && i < c->ComponentCount(); ++i)
                if (auto* b = dynamic_cast<TDimPivotPanel*>(c->Components(i));
                    b != nullptr && b->PivotPanel()->Style() == psRows)
                    button = b;
        }
        ASSERT_NE(button, nullptr);
        const TShot buttonShot(button);
        std::vector<TColor>& face2 = columns[xp][1];
        for (Integer y = 1; y < button->Height() - 1; ++y)
            face2.push_back(buttonShot.At(button->Width() - 8, y));
        const std::vector<TColor> expected = XPColumn(dimPanel, button->Height() - 2);
        EXPECT_EQ(face2, xp ? expected : std::vector<TColor>(face2.size(), dimPanel)) << (xp ? "XP" : "flat");
    }
    EXPECT_NE(columns[1][0], columns[0][0]);
    EXPECT_NE(columns[1][1], columns[0][1]);
}

String FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DemoLooks, ToolBarPicturesComeFromTheScriptAndHaveFineForms) {
    // The committed pictures, of both sizes, are what the script draws.
    const fs::path dir = WorkDir("assets");
    ASSERT_EQ(Shell("python3 '" + (SourceRoot() / "demo" / "assets" / "make_assets.py").string() + "' '" +
                    dir.string() + "'"),
              0);
    for (int i = 0; i < 14; ++i)
        for (const char* suffix : {"", "@2x"}) {
            const String name = Format("icon%.2d%s.png", {i, suffix});
            EXPECT_EQ(FileBytes(dir / name), FileBytes(SourceRoot() / "demo" / "assets" / name)) << name;
        }
    // On a screen of twice the density the tool bar shows the finer pictures, not magnified ones.
    std::vector<picturetest::TSheetEntry> sheet;
    TImageList* images = MainFRM->ImageList1;
    ASSERT_EQ(images->Count(), 14);
    for (Integer i = 0; i < images->Count(); ++i) {
        const QImage plain = picturetest::DrawnByList(*images, i, 1);
        const QImage fine = picturetest::DrawnByList(*images, i, 2);
        EXPECT_EQ(picturetest::DifferentPixels(plain, images->ImageAt(i)), 0) << i;
        EXPECT_EQ(picturetest::MagnifiedSteps(fine), 0) << i;
        sheet.push_back({std::to_string(i), plain, fine});
    }
    picturetest::SaveSheet(sheet, "demo-toolbar-pictures.png");
}

} // namespace
} // namespace demotest
