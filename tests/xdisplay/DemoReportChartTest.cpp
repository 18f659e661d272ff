// The demo's "Grid similar" report and its pie chart at a real display: every printed page of the
// report starts with the header rows of its column page, none ends with header rows apart from
// their data, and a header spanning into a later column page is captioned there; the pie shows
// the first member of the other side in the grid's order and says which.

#include <QApplication>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "DemoFixture.h"
#include "XServer.h"
#include "demo/MainFRM.h"
#include "demo/QRReportFRM.h"
#include "platform/report/qrPreview.h"
#include "platform/ui/Metafile.h"

using namespace plat;
using namespace kv;
using namespace vxdemo;
using namespace xdisplay;

namespace {

// The texts of a recorded page, row by row (a row's cells share their top), top down.
class TRowsDC : public TReferenceDC {
public:
    std::map<Integer, std::vector<std::pair<Integer, String>>> Rows;
    void TextOut(Integer x, Integer, const String& text, const TFontData&, const TBrushData*, const TRect*,
                 const TRect* clip, bool) override {
        Rows[clip != nullptr ? clip->Top : 0].push_back({x, text});
    }
    Integer GetDeviceCaps(Integer index) override {
        return index == LOGPIXELSX || index == LOGPIXELSY ? QRPrinterPixelsPerInch
                                                          : TReferenceDC::GetDeviceCaps(index);
    }
};

using TPageRows = std::vector<std::vector<String>>;

TPageRows PageRows(const TMetafile& page) {
    TRowsDC dc;
    page.Play(dc, page.Frame());
    TPageRows rows;
    for (auto& [top, cells] : dc.Rows) {
        std::stable_sort(cells.begin(), cells.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<String> texts;
        for (const auto& c : cells)
            texts.push_back(c.second);
        rows.push_back(texts);
    }
    return rows;
}

String Joined(const std::vector<String>& texts) {
    String out;
    for (const String& t : texts)
        out += (out.empty() ? "" : " | ") + t;
    return out;
}

bool Contains(const std::vector<String>& row, const std::set<String>& any) {
    return std::any_of(row.begin(), row.end(), [&](const String& t) { return any.count(t) > 0; });
}

class XDisplayDemoReportChart : public XDisplayDemo {};

// Every category expanded and 1994 opened to its quarters: the grid is longer than a page and
// wider than one, and 1994's caption spans columns of more than one column page.
TEST_F(XDisplayDemoReportChart, gridSimilarReportHeadsEveryPrintedPageWithItsColumnsCaptions) {
    const std::set<String> years{"1994", "1995"};
    // What only the header rows hold: years, quarters, the summaries, the function and the value.
    const std::set<String> header{"1994",       "1995",        "1st quarter", "2nd quarter",
                                  "3d quarter", "4th quarter", "Quantity",    "DiscountPrice",
                                  "Amount",     "UnitPrice",   "Sum",         "Agg. value"};
    std::vector<TPageRows> pages;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        OnGui([] {
            TGridInfo* view = MainFRM->Grid->GridInfo();
            view->ExpandAllNodes("Products");
            const TLabelNodes* columns = view->ColLabelNodes();
            for (Integer i = 0; columns != nullptr && i < columns->Count(); ++i)
                if (columns->Items(i)->GetLabelText() == "1994") view->DrillDown(columns->Items(i), true);
        });
        SettleGui();
        Click(MenuBarItemRect("Export").center());
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("QuickReport"));
        ASSERT_TRUE(
            WaitUntil([&] { return PopupItemCenter("Grid similar").has_value(); }, "the report menu"));
        ASSERT_TRUE(ChoosePopupItem("Grid similar"));
        ASSERT_TRUE(WaitForModal());
        TQRPreviewForm* preview = ModalForm<TQRPreviewForm>();
        ASSERT_NE(preview, nullptr);
        pages = OnGui([] {
            std::vector<TPageRows> out;
            for (int i = 0; i < Screen()->FormCount(); ++i)
                if (auto* report = dynamic_cast<TfmQRReport*>(Screen()->Forms(i))) {
                    const TQRPrinter* printer = report->QuickRep->QRPrinter();
                    for (Integer p = 0; p < printer->PageCount(); ++p)
                        out.push_back(PageRows(printer->Pages(p)));
                }
            return out;
        });
        // The first pages as the preview shows them, turned with its button.
        for (int page = 1; page <= 3 && page <= static_cast<int>(pages.size()); ++page) {
            ASSERT_TRUE(WaitUntil([&] { return preview->PageNumber() == page; }, "the page to show"));
            SettleGui();
            GrabWindow(preview, "xdisplay_demo_grid_similar_page" + std::to_string(page));
            Click(CenterOf(preview->NextButton));
        }
        Click(CenterOf(preview->CloseButton));
        ASSERT_TRUE(WaitForNoModal());
    });
    ASSERT_GE(pages.size(), 3u) << "the report fits fewer pages than it should show the faults on";
    std::ofstream dump("screenshots/xdisplay_demo_grid_similar_pages.txt");
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("printed page " + std::to_string(p + 1));
        TPageRows rows = pages[p];
        // The title band stands above the grid on the first page.
        if (p == 0)
            while (!rows.empty() && !Contains(rows.front(), header))
                rows.erase(rows.begin());
        ASSERT_FALSE(rows.empty());
        // A header row holds header texts; the years' row of the last column page holds its
        // "Total" alone, just above the other header rows.
        std::vector<bool> isHeader(rows.size());
        for (size_t r = rows.size(); r-- > 0;)
            isHeader[r] =
                Contains(rows[r], header) ||
                (r + 1 < rows.size() && isHeader[r + 1] &&
                 std::all_of(rows[r].begin(), rows[r].end(), [](const String& t) { return t == "Total"; }));
        for (size_t r = 0; r < rows.size(); ++r)
            dump << (p + 1) << (isHeader[r] ? " H " : "   ") << Joined(rows[r]) << "\n";
        EXPECT_TRUE(isHeader.front()) << "starts with " << Joined(rows.front());
        EXPECT_FALSE(isHeader.back()) << "ends with the header row " << Joined(rows.back());
        // Each header block opens with the years its columns belong to.
        for (size_t r = 0; r < rows.size(); ++r) {
            if (!isHeader[r] || (r > 0 && isHeader[r - 1])) continue;
            EXPECT_TRUE(Contains(rows[r], years) || std::count(rows[r].begin(), rows[r].end(), "Total") > 0)
                << "a header block opens with " << Joined(rows[r]);
        }
    }
}

// Diagram View with the pie: one series, the grid's first member of the other side, named above
// the pie; with "Use columns" the first category.
TEST_F(XDisplayDemoReportChart, thePieShowsTheFirstMemberInTheGridsOrderAndNamesIt) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(MainFRM));
        Fetch();
        ClickTab(MainFRM->TabSheet2);
        ASSERT_TRUE(WaitForPage(MainFRM->TabSheet2, "the chart page"));
        const QRect series = ScreenRectOf(MainFRM->SeriesBtn);
        Click(QPoint(series.right() - 3, series.center().y()));
        ASSERT_TRUE(WaitForPopup());
        ASSERT_TRUE(ChoosePopupItem("Pie"));
        ASSERT_TRUE(WaitForNoPopup());
        ASSERT_TRUE(
            WaitUntil([] { return MainFRM->xChart->DefaultSeries() == TkvSeries::csPie; }, "the pie"));

        struct TSide {
            const char* Item;
            String Caption;
            const char* Picture;
        };
        const String firstCategory = OnGui([] {
            // Products show their total first.
            return MainFRM->Grid->GridInfo()->RowLabelNodes()->Items(1)->GetLabelText();
        });
        for (const TSide& side :
             {TSide{"Use rows", "Amount (Sum), OrderDate: 1994", "xdisplay_demo_pie_rows"},
              TSide{"Use columns", "Amount (Sum), Products: " + firstCategory,
                    "xdisplay_demo_pie_columns"}}) {
            SCOPED_TRACE(side.Item);
            const QRect dim = ScreenRectOf(MainFRM->DimBtn);
            Click(QPoint(dim.right() - 3, dim.center().y()));
            ASSERT_TRUE(WaitForPopup());
            ASSERT_TRUE(ChoosePopupItem(side.Item));
            ASSERT_TRUE(WaitForNoPopup());
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return MainFRM->xChart->SeriesCount() == 1 &&
                           MainFRM->xChart->Series(0)->Title() == side.Caption;
                },
                "a single pie named " + side.Caption));
            // Its slices are the values of that member's cells, and they add up to its total.
            const std::pair<double, double> sums = OnGui([] {
                TQuarlexChart* chart = MainFRM->xChart;
                double slices = 0, items = 0;
                for (Integer i = 0; i < chart->Series(0)->Count(); ++i)
                    slices += chart->Series(0)->IsNull(i) ? 0 : chart->Series(0)->Value(i);
                for (Integer i = 0; i < chart->CategoryCount(); ++i)
                    items += chart->GetItem(i, 0)->Value;
                return std::make_pair(slices, items);
            });
            EXPECT_NEAR(sums.first, sums.second, 1e-6 * std::max(1.0, sums.second));
            SettleGui();
            GrabWindow(MainFRM, side.Picture);
            // The caption is drawn on the screen: dark text above the pie.
            const TRect caption = OnGui([] { return MainFRM->xChart->PieCaptionRect(); });
            ASSERT_FALSE(caption.IsEmpty());
            const QRect onScreen = ScreenRectOf(MainFRM->xChart, caption);
            int dark = 0;
            for (uint32_t px :
                 xserver::Pixels(onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()))
                if (qGray(static_cast<QRgb>(px)) < 128) ++dark;
            EXPECT_GT(dark, 20);
        }
    });
}

} // namespace
