// The demo's grid with larger and smaller fonts chosen as a user chooses them (Settings..., a
// font box, the font dialog's size, OK): every row as tall as the text drawn in it, the columns
// wide enough for what fitted them at the default fonts, and the default sizes back when the
// fonts are small again.

#include <QApplication>
#include <QIntValidator>
#include <QLineEdit>
#include <QWidget>

#include <map>

#include "DemoFixture.h"
#include "demo/MainFRM.h"
#include "demo/SettingsFRM.h"
#include "grid/kvInternalGrid.h"
#include "platform/ui/qt/QtBackend.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

class XDisplayGridFonts : public XDisplayDemo {
protected:
    // In the settings dialog: a font box clicked, the size typed into the font dialog, Return.
    void ChooseFontSize(TPanel* box, int size,
                        const std::source_location& where = std::source_location::current()) {
        Click(CenterOf(box), 1, where);
        if (!WaitForQtModal("QFontDialog", where)) return;
        // The size field: the dialog's line edit that takes numbers only.
        const QRect field = OnGui([this] {
            for (QLineEdit* edit : QApplication::activeModalWidget()->findChildren<QLineEdit*>())
                if (qobject_cast<const QIntValidator*>(edit->validator()) != nullptr && edit->isVisible())
                    return QRect(ToServer(edit->mapToGlobal(QPoint(0, 0))),
                                 ToServer(edit->mapToGlobal(QPoint(edit->width(), edit->height()))));
            return QRect();
        });
        if (field.isNull()) {
            FailStep(where, "no size field in the font dialog");
            return;
        }
        Click(field.center(), 1, where);
        Key("a", {"Control"}, where);
        Type(std::to_string(size), where);
        Key("Return", {}, where);
        if (!WaitForWindow(SettingsFRM, true, where)) return;
        WaitUntil([&] { return box->Font()->Size() == size; }, "the font box to take the size", 0, where);
    }
    // Settings..., the sizes of the fonts given, OK.
    void SetFontSizes(const std::vector<std::pair<TPanel*, int>>& sizes,
                      const std::source_location& where = std::source_location::current()) {
        ClickMenuBarItem("Settings...", where);
        if (!WaitForWindow(SettingsFRM, true, where)) return;
        for (auto [box, size] : sizes)
            ChooseFontSize(box, size, where);
        Click(CenterOf(SettingsFRM->OkBTN), 1, where);
        WaitForNoModal(where);
        SettleGui();
    }

    static TInternalGrid* Cells() { return MainFRM->Grid->InternalGrid(); }
    static Integer TextHeight(const TFont* font) {
        TCanvas& c = *Cells()->Canvas();
        c.Font()->Assign(font);
        return c.TextHeight("Wq");
    }
    // The shown data cells and the words of the shown row labels, each with whether it fits its
    // column (a value whole, a word within its label's width) in the fonts of the moment.
    static std::map<std::string, bool> Fitting() {
        std::map<std::string, bool> fitting;
        TInternalGrid* g = Cells();
        TGridInfo* view = g->GridInfo();
        TCanvas& c = *g->Canvas();
        c.Font()->Assign(g->DataFont());
        const Integer rows = std::min<Integer>(g->RowCount(), g->TopRow() + g->VisibleRowCount());
        const Integer cols = std::min<Integer>(g->ColCount(), g->LeftCol() + g->VisibleColCount());
        for (Integer r = g->TopRow(); r < rows; ++r)
            for (Integer col = g->LeftCol(); col < cols; ++col) {
                const Integer dataRow = g->RawToDataY(r), dataCol = g->RawToDataX(col);
                Integer summary = 0;
                TFunction f = TFunction::stSum;
                TSubFunction s = TSubFunction::sstValue;
                view->Col2SumFun(dataCol, summary, f, s);
                Double value = 0;
                if (!g->GetDataAsDouble(dataRow, dataCol, value)) continue;
                const String text = FormatFloat(view->SummarySettings()
                                                    ->Items(summary)
                                                    ->Function(static_cast<int>(f))
                                                    ->GetSubFunctions(s)
                                                    ->FormatString(),
                                                value);
                fitting["cell " + std::to_string(col) + "," + std::to_string(r)] =
                    c.TextWidth(text) <= g->ColWidths(col) - 4;
            }
        g->LayoutShownNodes();
        c.Font()->Assign(g->LabelFont());
        for (Integer r = 0; r < view->VisibleRowNodes()->Count(); ++r) {
            TLabelNode* node = view->Row2LabelNode(r);
            if (node->Bottom < g->FixedRows() || node->Top > g->ClientHeight()) continue;
            Integer room = node->Right - node->Left - 4;
            if (node->DrillButton) room -= g->SmallImages()->Width() + 2;
            if (node->ChildrenButton) room -= g->SmallImages()->Width() + 2;
            std::string words = node->LabelText();
            size_t start = 0;
            while (start < words.size()) {
                const size_t blank = words.find(' ', start);
                const std::string word =
                    words.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
                if (!word.empty()) fitting["word " + word] = c.TextWidth(word) < room;
                start = blank == std::string::npos ? words.size() : blank + 1;
            }
        }
        return fitting;
    }
    // Each row as tall as the text of the fonts drawn in it; the header rows of one height.
    void ExpectRowsHoldTheirText(const char* step) {
        SCOPED_TRACE(step);
        OnGui([&] {
            TInternalGrid* g = Cells();
            const Integer caption = TextHeight(g->CaptionFont()), label = TextHeight(g->LabelFont()),
                          data = TextHeight(g->DataFont());
            for (Integer r = 0; r < g->FixedRows(); ++r) {
                EXPECT_GE(g->RowHeights(r), std::max(caption, label) + 4) << "header row " << r;
                EXPECT_EQ(g->RowHeights(r), g->RowHeights(0)) << "header row " << r;
            }
            for (Integer r = g->FixedRows(); r < g->RowCount(); ++r)
                EXPECT_GE(g->RowHeights(r), std::max(data, label) + 4) << "row " << r;
        });
    }
};

TEST_F(XDisplayGridFonts, largerFontsMakeRowsAndColumnsLargerAndSmallerOnesGiveTheRoomBack) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        SettleGui();
        const auto [row, col] = OnGui([] {
            return std::pair{Cells()->DefaultRowHeight(), Cells()->DefaultColWidth()};
        });
        const std::map<std::string, bool> before = OnGui([] { return Fitting(); });
        ASSERT_FALSE(before.empty());
        GrabWindow(MainFRM, "xdisplay_fonts_default");

        SetFontSizes({{SettingsFRM->DataFontPanel, 20}});
        ASSERT_EQ(OnGui([] { return MainFRM->Grid->VisualSettings()->DataFont()->Size(); }), 20);
        ExpectRowsHoldTheirText("values at 20 points");
        EXPECT_GT(OnGui([] { return Cells()->ColWidths(Cells()->FixedCols()); }), col);
        GrabWindow(MainFRM, "xdisplay_fonts_data_20");

        SetFontSizes({{SettingsFRM->CaptionFontPanel, 20}, {SettingsFRM->LabelFontPanel, 20}});
        ExpectRowsHoldTheirText("everything at 20 points");
        // What fitted at the default fonts fits now: no value turns into "####", no word of a
        // row label is cut at its column's edge.
        const std::map<std::string, bool> large = OnGui([] { return Fitting(); });
        Integer compared = 0;
        for (const auto& [what, fitted] : before) {
            const auto now = large.find(what);
            if (!fitted || now == large.end()) continue;
            ++compared;
            EXPECT_TRUE(now->second) << what << " fitted at the default fonts";
        }
        EXPECT_GT(compared, 10);
        GrabWindow(MainFRM, "xdisplay_fonts_all_20");

        SetFontSizes({{SettingsFRM->CaptionFontPanel, 6},
                      {SettingsFRM->LabelFontPanel, 6},
                      {SettingsFRM->DataFontPanel, 6}});
        ExpectRowsHoldTheirText("everything at 6 points");
        OnGui([&] {
            TInternalGrid* g = Cells();
            EXPECT_EQ(g->RowHeightInUse(), row);
            EXPECT_EQ(g->ColWidthInUse(), col);
            for (Integer r = 0; r < g->FixedRows(); ++r)
                EXPECT_EQ(g->RowHeights(r), row);
            for (Integer c = 0; c < g->ColCount(); ++c)
                EXPECT_EQ(g->ColWidths(c), col) << "column " << c;
        });
        GrabWindow(MainFRM, "xdisplay_fonts_all_6");
    });
}

} // namespace
