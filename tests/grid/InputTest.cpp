// The grid driven by window-system input: sizing and moving with the mouse, the keyboard, the
// in-place editor and right-to-left mirroring.

#include <QMouseEvent>
#include <QWheelEvent>

#include "GridTestSupport.h"
#include "engine/kvQuarlex.h"

namespace gridtest {
namespace {

using GridInput = GridFixture;

TEST_F(GridInput, ColumnSizingByDragInAFixedRow) {
    MixedExtents(8, 30);
    Focus();
    // Column 2 ends at 152: its border zone is 149..156 in the fixed rows only.
    const QImage before = Grab(grid);
    Press(grid, QPoint(152, 10));
    EXPECT_EQ(grid->GridState(), TGridState::gsColSizing);
    QApplication::processEvents();
    const QImage withLine = Grab(grid);
    EXPECT_NE(withLine, before);
    // The dotted XOR line: every other pixel down the border is inverted.
    EXPECT_TRUE(PixelAt(withLine, 152, 30) != PixelAt(before, 152, 30) ||
                PixelAt(withLine, 152, 31) != PixelAt(before, 152, 31));
    Release(grid, QPoint(152, 10));
    QApplication::processEvents();
    EXPECT_EQ(grid->ColWidths(2), 50);
    EXPECT_EQ(Grab(grid), before);

    Press(grid, QPoint(151, 10));
    MoveTo(grid, QPoint(181, 12));
    Release(grid, QPoint(181, 12));
    EXPECT_EQ(grid->ColWidths(2), 80);
    // Dragged onto the column's start: the width stays.
    Press(grid, QPoint(182, 10));
    MoveTo(grid, QPoint(103, 10));
    Release(grid, QPoint(103, 10));
    EXPECT_EQ(grid->ColWidths(2), 80);
    EXPECT_EQ(grid->GridState(), TGridState::gsNormal);
    // Below the fixed rows a border is an ordinary click.
    Press(grid, QPoint(182, 50));
    EXPECT_EQ(grid->GridState(), TGridState::gsSelecting);
    Release(grid, QPoint(182, 50));
}

TEST_F(GridInput, RowMovingScrollsByTimerAndMovesTheRow) {
    MixedExtents(8, 30);
    grid->SetOptions(grid->Options() + qgRowMoving);
    grid->SetRowHeights(3, 23);
    Focus();
    grid->SetRow(3);
    EXPECT_EQ(grid->Selection().Top, 3);
    Press(grid, QPoint(20, 70)); // the fixed column, row 3
    ASSERT_EQ(grid->GridState(), TGridState::gsRowMoving);
    // Held below the grid, the timer moves the target to the last shown row and then scrolls.
    MoveTo(grid, QPoint(20, 230));
    for (int i = 0; i < 100 && grid->TopRow() < 6; ++i)
        QTest::qWait(20);
    ASSERT_GE(grid->TopRow(), 6);
    MoveTo(grid, QPoint(20, 150));
    Release(grid, QPoint(20, 150));
    const Integer target = grid->Row();
    EXPECT_GT(target, 8);
    ASSERT_FALSE(grid->Log.empty());
    EXPECT_EQ(grid->Log.back(), Format("row 3>%d", {target}));
    // The extents, the current cell and the anchor went along with the row.
    EXPECT_EQ(grid->RowHeights(target), 23);
    EXPECT_EQ(grid->Selection().Top, target);
    EXPECT_EQ(grid->GridState(), TGridState::gsNormal);
}

TEST_F(GridInput, CancelModeEndsEveryState) {
    MixedExtents(8, 30);
    grid->SetOptions(grid->Options() + qgColMoving);
    Focus();
    const QImage before = Grab(grid);
    for (QPoint p : {QPoint(152, 10), QPoint(180, 10), QPoint(180, 60)}) {
        Press(grid, p);
        EXPECT_NE(grid->GridState(), TGridState::gsNormal);
        grid->Perform(WM_CANCELMODE);
        EXPECT_EQ(grid->GridState(), TGridState::gsNormal);
        Release(grid, p);
    }
    grid->SetRow(2);
    grid->SetCol(2);
    QApplication::processEvents();
    EXPECT_EQ(Grab(grid), before);
}

TEST_F(GridInput, Keys) {
    MixedExtents(8, 100);
    Focus();
    // Page Down moves the current row and the top row by the page height (last fully shown row
    // 7 - top row 2 = 5).
    Key(Qt::Key_PageDown);
    EXPECT_EQ(grid->Row(), 7);
    EXPECT_EQ(grid->TopRow(), 7);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    TGridRect sel = grid->Selection();
    EXPECT_EQ(sel.Top, 7);
    EXPECT_EQ(sel.Bottom, 8);
    Key(Qt::Key_Right);
    EXPECT_EQ(grid->Selection().Top, grid->Selection().Bottom);
    EXPECT_EQ(grid->Col(), 3);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Cur(), (TGridCoord{7, 99}));
    EXPECT_GT(grid->TopRow(), 90);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Cur(), (TGridCoord{2, 2}));
    EXPECT_EQ(grid->TopRow(), 2);
    EXPECT_EQ(grid->LeftCol(), 2);
    Key(Qt::Key_End);
    EXPECT_EQ(Cur(), (TGridCoord{7, 2}));
    EXPECT_EQ(grid->LeftCol(), 5);
}

TEST_F(GridInput, TabWrapsThroughTheEditor) {
    MixedExtents(4, 8);
    grid->SetOptions({qgEditing, qgAlwaysShowEditor});
    Focus();
    grid->SetEditorMode(true);
    ASSERT_TRUE(grid->InplaceEditor() && grid->InplaceEditor()->Focused());
    grid->SetCol(3);
    grid->SetRow(7);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Cur(), (TGridCoord{2, 2}));
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Cur(), (TGridCoord{3, 7}));
    EXPECT_EQ(grid->Selection().Top, 7); // Shift+Tab does not extend
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Cur(), (TGridCoord{2, 7}));
}

TEST_F(GridInput, TypingOpensTheEditorAndCommitsOnLeaving) {
    MixedExtents(8, 30);
    grid->SetOptions({qgEditing});
    std::vector<String> changes;
    grid->OnChangeEditText = [&](TObject* sender, Integer c, Integer r, const String& v) {
        EXPECT_EQ(sender, form);
        changes.push_back(Format("%d,%d %s", {c, r, v}));
    };
    Focus();
    grid->SetCol(3);
    grid->SetRow(4);
    Type("7");
    TMyInplaceEdit* edit = grid->InplaceEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(edit->Text(), "7");
    EXPECT_EQ(edit->BoundsRect(), grid->CellRect(3, 4));
    EXPECT_TRUE(edit->Focused());
    Type("8");
    EXPECT_EQ(changes, (std::vector<String>{"3,4 7", "3,4 78"}));
    Key(Qt::Key_Down); // the editor hands it to the grid
    EXPECT_EQ(grid->Row(), 5);
    EXPECT_EQ(changes, (std::vector<String>{"3,4 7", "3,4 78", "3,4 78"}));
    EXPECT_EQ(grid->Log, (std::vector<String>{"set 3,4 78"}));
    EXPECT_FALSE(edit->Visible());
    EXPECT_FALSE(grid->EditorMode());
}

TEST_F(GridInput, ACommitThatFailsStillHidesTheEditor) {
    MixedExtents(8, 30);
    grid->SetOptions({qgEditing});
    Focus();
    Type("5");
    TMyInplaceEdit* edit = grid->InplaceEditor();
    ASSERT_TRUE(edit && edit->Visible());
    grid->FailCommit = true;
    const int errors = Application()->HandledExceptionCount();
    Key(Qt::Key_Down);
    EXPECT_EQ(Application()->HandledExceptionCount(), errors + 1);
    EXPECT_EQ(Application()->LastExceptionMessage(), "commit refused");
    EXPECT_FALSE(edit->Visible());
    // The editor holds no cell any more: showing it loads the current cell afresh.
    grid->FailCommit = false;
    grid->ShowEditor();
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(edit->Text(), "");
    EXPECT_EQ(edit->BoundsRect(), grid->CellRect(grid->Col(), grid->Row()));
}

TEST_F(GridInput, EnterTogglesTheEditorOrTheSelection) {
    MixedExtents(8, 30);
    grid->SetOptions({qgEditing});
    Focus();
    Key(Qt::Key_Return);
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->Visible());
    Key(Qt::Key_Return);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->Visible());
    // With the editor always shown, Enter inside it selects all and then nothing.
    grid->SetOptions({qgEditing, qgAlwaysShowEditor});
    grid->SetEditorMode(true);
    TMyInplaceEdit* edit = grid->InplaceEditor();
    Type("ab");
    Key(Qt::Key_Return);
    EXPECT_EQ(edit->SelLength(), 2);
    Key(Qt::Key_Return);
    EXPECT_EQ(edit->SelLength(), 0);
    EXPECT_EQ(edit->CaretPosition(), 2);
    EXPECT_TRUE(edit->Visible());
    EXPECT_TRUE(grid->EditorMode());
}

TEST_F(GridInput, AQuickSecondClickInTheEditorIsADoubleClick) {
    MixedExtents(8, 30);
    grid->SetOptions({qgEditing});
    int doubles = 0;
    grid->OnDblClick = [&](TObject*) { ++doubles; };
    Focus();
    const QPoint p(110, 50); // cell (2, 2), the current one
    // Sent with their own timestamps: QTest spaces its clicks beyond the double-click time.
    auto send = [&](QWidget* w, QEvent::Type type, QPoint at, ulong time) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        e.setTimestamp(time);
        QApplication::sendEvent(w, &e);
    };
    QWidget* g = WidgetOf(grid);
    send(g, QEvent::MouseButtonPress, p, 100000);
    send(g, QEvent::MouseButtonRelease, p, 100050);
    TMyInplaceEdit* edit = grid->InplaceEditor();
    ASSERT_TRUE(edit && edit->Visible());
    QWidget* e = WidgetOf(edit);
    const QPoint inEdit = e->mapFrom(g, p);
    send(e, QEvent::MouseButtonPress, inEdit, 100100);
    send(e, QEvent::MouseButtonRelease, inEdit, 100150);
    EXPECT_EQ(doubles, 1);
    // Later clicks are single again.
    send(e, QEvent::MouseButtonPress, inEdit, 200000);
    send(e, QEvent::MouseButtonRelease, inEdit, 200050);
    EXPECT_EQ(doubles, 1);
}

TEST_F(GridInput, RightToLeftMirrorsHitsAndHorizontalKeys) {
    MixedExtents(8, 30);
    grid->SetBiDiMode(TBiDiMode::bdRightToLeft);
    Focus();
    // Column 0 is at the right edge: 250..299 in window pixels.
    const TGridCoord hit = grid->MouseCoord(290, 10);
    EXPECT_EQ(hit.X, 0);
    EXPECT_EQ(grid->CellRect(3, 4), (TRect{67, 84, 147, 119}));
    ClickAt(grid, QPoint(120, 90));
    EXPECT_EQ(Cur(), (TGridCoord{3, 4}));
    Key(Qt::Key_Left);
    EXPECT_EQ(grid->Col(), 4);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    EXPECT_EQ(grid->Col(), 2);
}


TEST_F(GridInput, DesignTimeSizingIsTheGridsOwnAndTellsTheDesigner) {
    MixedExtents(8, 30);
    grid->SetOptions({});
    std::vector<TComponent*> modified;
    SetDesignerModifiedHook([&](TComponent* c) { modified.push_back(c); });
    auto hits = [&](int x, int y) { return grid->Perform(CM_DESIGNHITTEST, 0, PointToLParam(TPoint(x, y))); };
    ShowForm();
    EXPECT_EQ(hits(152, 10), 0); // no qgColSizing at run time
    grid->SetDesigning(true);
    EXPECT_EQ(hits(152, 10), 1);
    EXPECT_EQ(hits(170, 10), 0);
    EXPECT_EQ(hits(152, 50), 0); // below the fixed rows
    Press(grid, QPoint(152, 10));
    MoveTo(grid, QPoint(162, 10));
    Release(grid, QPoint(162, 10));
    EXPECT_EQ(grid->ColWidths(2), 60);
    EXPECT_EQ(modified, (std::vector<TComponent*>{grid}));
    SetDesignerModifiedHook(nullptr);
}

TEST_F(GridInput, TheWheelMovesTheCurrentRow) {
    MixedExtents(8, 30);
    Focus();
    auto wheel = [&](int delta) {
        const QPoint at(100, 100);
        QWheelEvent e(at, WidgetOf(grid)->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(WidgetOf(grid), &e);
    };
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(grid->Row(), 4);
    wheel(120);
    EXPECT_EQ(grid->Row(), 3);
    for (int i = 0; i < 3; ++i)
        wheel(120);
    EXPECT_EQ(grid->Row(), 2); // not into the fixed rows
}

} // namespace
} // namespace gridtest
