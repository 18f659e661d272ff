/*
 * Provides a test grid that paints its shown cells and whose editing hooks log or throw on demand,
 * plus a fixture that places it on the shared form. TTestGrid makes several protected members
 * public, and records SetEditText and RowMoved calls in Log in the order they arrive.
 * FailSizeChanged and FailCommit make SizeChanged or SetEditText throw, so tests can check how the
 * grid recovers. GridFixture::SetUp creates the grid with the form as owner and parent, and
 * MixedExtents then sets a known layout. Focus, Key and Type send real keyboard input through the
 * form's window and pump both event loops.
 */
#pragma once
// A grid that paints its shown cells and records what the editing hooks hear, on a form of the
// shared UI test fixture.

#include <tuple>

#include "grid/kvInternalGrid.h"
#include "ui/UiTestSupport.h"

namespace gridtest {

using namespace kv;
using namespace uitest;

class TTestGrid : public TCustomInternalGrid {
public:
    using TCustomInternalGrid::CancelMode;
    using TCustomInternalGrid::ColOffset;
    using TCustomInternalGrid::DefineProperties;
    using TCustomInternalGrid::SetDesigning;
    using TCustomInternalGrid::TCustomInternalGrid;

    // Filled by SetEditText as "set col,row text" and by RowMoved as "row from>to", in the order
    // the grid calls them.
    std::vector<String> Log;
    // When set, SizeChanged throws after every size change, so tests can check that the grid puts
    // its old counts back.
    bool FailSizeChanged = false;
    // When set, SetEditText still logs the commit and then throws, so a failed commit shows up in
    // Log as well.
    bool FailCommit = false;

    void SizeChanged(Integer oldCols, Integer oldRows) override {
        // The old counts are not used: the hook only gives the grid a place to fail.
        if (FailSizeChanged) throw EInvalidGridOperation("size refused");
    }
    void SetEditText(Integer c, Integer r, const String& v) override {
        Log.push_back(Format("set %d,%d %s", {c, r, v}));
        if (FailCommit) throw EInvalidGridOperation("commit refused");
    }
    void RowMoved(Integer from, Integer to) override { Log.push_back(Format("row %d>%d", {from, to})); }

protected:
    // Lines show as the grey background between the cells; fixed cells are grey, selected ones
    // navy, the others white, each labelled "col,row".
    void Paint() override {
        TCanvas& c = *Canvas();
        const bool rtl = UseRightToLeftReading();
        // ChangeGridOrientation(true) before the layout is computed is paired with
        // ChangeGridOrientation(false) after the last cell is drawn, so only this paint runs with
        // the switched orientation.
        if (rtl) ChangeGridOrientation(true);
        TGridDrawInfo info;
        CalcDrawInfo(info);
        c.Brush()->SetColor(clGray);
        // The whole client is filled grey first; the gaps left between cells then show as the grid
        // lines.
        c.FillRect(ClientRect());
        const TGridRect sel = Selection();
        // Visits every fixed cell from position 0, then the scrolling cells from FirstGridCell
        // until the cell count or GridExtent is reached. Each step adds the extent plus
        // EffectiveLineWidth: 50-wide cells with 1-pixel lines start at 0, 51 and 102.
        auto axisCells = [](const TGridAxisDrawInfo& a, auto&& visit) {
            Integer pos = 0;
            for (Integer i = 0; i < a.FixedCellCount; ++i) {
                visit(i, pos, a.GetExtent(i));
                pos += a.GetExtent(i) + a.EffectiveLineWidth;
            }
            for (Integer i = a.FirstGridCell; i < a.GridCellCount && pos < a.GridExtent; ++i) {
                visit(i, pos, a.GetExtent(i));
                pos += a.GetExtent(i) + a.EffectiveLineWidth;
            }
        };
        axisCells(info.Vert, [&](Integer row, Integer y, Integer h) {
            axisCells(info.Horz, [&](Integer col, Integer x, Integer w) {
                const TRect r(x, y, x + w, y + h);
                // Fixed cells are tested first, so they never take the selection colour even when
                // they fall inside Selection.
                const bool fixed = col < FixedCols() || row < FixedRows();
                const bool selected =
                    !fixed && col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom;
                c.Brush()->SetColor(fixed ? FixedColor() : selected ? clNavy : clWhite);
                c.Font()->SetColor(selected ? clWhite : clBlack);
                c.TextRect(r, r.Left + 2, r.Top + 2, Format("%d,%d", {col, row}));
            });
        });
        if (rtl) ChangeGridOrientation(false);
    }
};

struct GridFixture : FormFixture {
    TTestGrid* grid = nullptr;
    void SetUp() override {
        FormFixture::SetUp();
        form->SetBounds(50, 50, 500, 400);
        // The form owns the grid, so the grid goes when the form fixture frees its form.
        grid = new TTestGrid(form);
        grid->SetParent(form);
    }
    // Columns and rows of 50 x 20 with 1-pixel lines, 2 fixed of each; column 3 is 80 wide and
    // rows 4 and 7 are 35 high. Without scroll bars, the client is exactly width x height.
    void MixedExtents(Integer cols, Integer rows, Integer width = 300, Integer height = 200) {
        // The scroll bars are turned off before the bounds are set, so the client area equals
        // width by height, which the pixel positions in the tests rely on.
        grid->SetScrollBars(TScrollStyle::ssNone);
        grid->SetBounds(10, 10, width, height);
        grid->SetDefaultColWidth(50);
        grid->SetDefaultRowHeight(20);
        grid->SetColCount(cols);
        grid->SetRowCount(rows);
        grid->SetFixedCols(2);
        grid->SetFixedRows(2);
        grid->SetColWidths(3, 80);
        grid->SetRowHeights(4, 35);
        grid->SetRowHeights(7, 35);
    }
    void Focus() {
        ShowForm();
        grid->SetFocus();
        QApplication::processEvents();
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        // The key goes to the form's window, not the grid, so focus decides which control receives
        // it; both loops are then pumped so posted messages have been handled.
        QTest::keyClick(WindowOf(form), static_cast<Qt::Key>(key), mods);
        Application()->ProcessMessages();
        QApplication::processEvents();
    }
    void Type(const char* text) {
        for (const char* p = text; *p; ++p) {
            // One click per character, with the application's messages processed after each, so
            // every keystroke has been handled before the next is sent.
            QTest::keyClick(WindowOf(form), *p);
            Application()->ProcessMessages();
        }
    }
    TGridCoord Cur() const { return {grid->Col(), grid->Row()}; }
};

} // namespace gridtest
