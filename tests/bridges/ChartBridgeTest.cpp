// The chart that follows a pivot grid: what it reads from the view, which view messages make it
// read again, its filter, colour scale and sort, its unlinking, and what it draws.

#include <QDir>
#include <QImage>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "bridges/kvChart.h"
#include "engine/CubeTestDb.h"
#include "foundation/kvResStr.h"
#include "grid/kvGrid.h"
#include "platform/chart/ChartPaint.h"
#include "platform/design/DesignIntf.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/qt/QtGraphics.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;
using namespace cubetest;

using TFact = std::tuple<const char*, const char*, double>; // product, year, value

// Three products in rows, two years in columns, distinct values.
const std::vector<TFact> kSmallCube = {
    {"Bolts", "2001", 10}, {"Bolts", "2002", 40},  {"Nuts", "2001", 30},
    {"Nuts", "2002", 20},  {"Screws", "2001", 50}, {"Screws", "2002", 70},
};

// A chart that can pretend to be read from its form.
class TTestChart : public TQuarlexChart {
public:
    using TQuarlexChart::TQuarlexChart;
    // Sets the csLoading state flag, so a test can make the chart behave as while its form is
    // being read.
    void SetLoading(bool on) { SetComponentStateFlag(TComponentStateItem::csLoading, on); }
    // Raised by the OnNewSeries handler installed in Build; tests take an increase as the sign
    // that the chart read the view again.
    Integer NewSeriesCalls = 0;
};

// Builds a cube over table t, a grid showing it and a chart beside the grid, all on the fixture's
// form; the cube is held by unique_ptr, and the grid and chart are created with the form as owner.
struct ChartBridge : FormFixture {
    TCubeDb db;
    std::unique_ptr<TCustomQuarlex> cube;
    TQuarlexGrid* grid = nullptr;
    TTestChart* chart = nullptr;
    Integer product = -1, year = -1;

    void SetUp() override {
        FormFixture::SetUp();
        ResetFormatSettings();
        form->SetBounds(40, 40, 1180, 420);
    }
    // Pending messages are delivered first, so queued grid notifications meet a chart that still
    // exists; the cube is reset only after FormFixture::TearDown, while the grid that was given it
    // has been dealt with.
    void TearDown() override {
        Application()->ProcessMessages();
        FormFixture::TearDown();
        cube.reset();
    }

    // The grid's view holds the layout and notifies the controls linked to it.
    TGridInfo* View() const { return grid->GridInfo(); }

    // The cube over the facts: products in rows, years in columns, every total last unless
    // asked otherwise; the chart beside the grid, bound to it.
    void Build(const std::vector<TFact>& facts, bool bind = true) {
        // Column w holds twice v, so the second summary has its own distinct values.
        db.Exec("CREATE TABLE t (product TEXT, year TEXT, v REAL, w REAL)");
        for (const auto& [p, y, v] : facts)
            db.Exec("INSERT INTO t VALUES (:a, :b, :c, :d)", {p, y, v, 2 * v});
        cube = std::make_unique<TCustomQuarlex>(nullptr);
        cube->Options()->SetShowProgressBar(false);
        // Both dimensions start on the page and are moved to rows and columns inside one
        // BeginChange/EndChange batch.
        for (const char* f : {"product", "year"})
            AddDim(*cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*cube, "v");
        AddSum(*cube, "w");
        // Ordering by rowid keeps insertion order, so members reach the grid in the order the
        // facts list them.
        cube->SetDataSet(db.Query("select * from t order by rowid"));
        grid = new TQuarlexGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 560, 400);
        grid->SetQuarlex(cube.get());
        cube->SetActive(true);
        // The grid builds from the active cube before the dimensions are looked up by field name.
        Application()->ProcessMessages();
        product = cube->Dimensions()->FindFieldName("product");
        year = cube->Dimensions()->FindFieldName("year");
        TGridInfo* view = View();
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
        view->BeginChange();
        view->DimState(product)->SetDimGroup(TDimGroup::dgRow);
        view->DimState(year)->SetDimGroup(TDimGroup::dgCol);
        view->DimState(product)->SetTotalAppearance(TTotalAppearance::taLast);
        view->DimState(year)->SetTotalAppearance(TTotalAppearance::taLast);
        view->RowDimIDs()->Clear();
        view->RowDimIDs()->Add(product);
        view->ColDimIDs()->Clear();
        view->ColDimIDs()->Add(year);
        view->PageDimIDs()->Clear();
        // The batch ends with a single gePivot notification.
        view->EndChange(TGridInfoEvent::gePivot);
        // Only the first summary shows.
        view->SummarySettings()->Items(1)->SetVisible(false);
        // The queued notifications are delivered before the chart exists, so none of them reaches
        // it.
        Application()->ProcessMessages();
        chart = new TTestChart(form);
        chart->SetParent(form);
        chart->SetBounds(570, 0, 600, 400);
        // Installed before binding, so the read done when the chart is bound is counted too.
        chart->OnNewSeries = [this](TObject*, plat::TChartSeries*) { ++chart->NewSeriesCalls; };
        // Passing false leaves binding to the test, for example while loading or with another
        // chart class.
        if (bind) chart->SetTrelmGrid(grid);
    }

    // The values of a series entry in category order (NaN for a hidden item).
    std::vector<double> Entry(Integer s) {
        std::vector<double> out;
        for (Integer i = 0; i < chart->CategoryCount(); ++i) {
            // Items are addressed by category position and series entry.
            const TkvChartItem* item = chart->GetItem(i, s);
            // NaN stands for a hidden item so that filter results can be compared with the NanEq
            // matcher.
            out.push_back(item->Visible ? item->Value : std::nan(""));
        }
        return out;
    }
    std::vector<String> Labels() {
        std::vector<String> out;
        for (Integer i = 0; i < chart->CategoryCount(); ++i)
            out.push_back(chart->CategoryLabel(i));
        return out;
    }
    // A chart series' points: the value, or NaN for a null point.
    static std::vector<double> Points(const plat::TChartSeries* s) {
        std::vector<double> out;
        for (Integer i = 0; i < s->Count(); ++i)
            out.push_back(s->IsNull(i) ? std::nan("") : s->Value(i));
        return out;
    }
    // Draws into an offscreen bitmap of w by h pixels and saves it as a PNG in the working
    // directory; RGB32 makes the pixel comparisons ignore alpha.
    QImage Render(const char* name, Integer w = 640, Integer h = 400) {
        TBitmap bitmap;
        bitmap.SetSize(w, h);
        chart->Draw(*bitmap.Canvas(), TRect(0, 0, w, h));
        QImage image = bitmap.Image().convertToFormat(QImage::Format_RGB32);
        image.save(QDir::current().filePath(QString("chart_%1.png").arg(name)));
        return image;
    }
    // The grid and the chart side by side as the user sees them.
    void Shot(const char* name) {
        // Pending view messages are delivered before the grab, so the picture shows the current
        // state.
        Application()->ProcessMessages();
        ShowForm();
        Grab(form).save(QDir::current().filePath(QString("chart_form_%1.png").arg(name)));
    }
};

// Matches a pair from Pointwise when both are equal or both are NaN, since NaN never equals
// itself.
MATCHER(NanEq, "") {
    const double a = std::get<0>(arg), b = std::get<1>(arg);
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// ================================================================ reading the view
TEST_F(ChartBridge, bindingReadsTheRootNodesAndDrawsTheSeriesInReverseOrder) {
    Build(kSmallCube);
    Shot("bound");
    // Series entries come from the column members, 2001 and 2002, and categories from the row
    // members.
    ASSERT_EQ(chart->SeriesEntryCount(), 2);
    EXPECT_EQ(chart->SeriesCaption(0), "2001");
    EXPECT_EQ(chart->SeriesCaption(1), "2002");
    EXPECT_EQ(Labels(), (std::vector<String>{"Bolts", "Nuts", "Screws"}));
    EXPECT_EQ(Entry(0), (std::vector<double>{10, 30, 50}));
    EXPECT_EQ(Entry(1), (std::vector<double>{40, 20, 70}));
    // The value caption is the summary's name followed by its function's text in parentheses.
    EXPECT_EQ(chart->ValueCaption(), "v (" + FunctionStrings[TFunction::stSum] + ")");
    EXPECT_EQ(chart->DimensionCaption(), "product");

    // Later entries are drawn first: the first series of the chart is the last column.
    ASSERT_EQ(chart->SeriesCount(), 2);
    // Entries are turned into chart series in reverse, so Series(0) is entry 1, the year 2002.
    EXPECT_EQ(chart->Series(0)->Title(), "2002");
    EXPECT_EQ(chart->Series(1)->Title(), "2001");
    EXPECT_EQ(Points(chart->Series(0)), (std::vector<double>{40, 20, 70}));
    EXPECT_EQ(chart->Series(0)->Label(2), "Screws");
    auto* bar = dynamic_cast<plat::TBarSeries*>(chart->Series(0));
    ASSERT_NE(bar, nullptr);
    // Bars are not stacked; they overlap in one slot per category.
    EXPECT_EQ(bar->MultiBar(), plat::mbNone);
    EXPECT_EQ(chart->BottomAxis()->Title()->Caption(), "product");
    EXPECT_EQ(chart->LeftAxis()->Title()->Caption(), chart->ValueCaption());
    // Binding registers the chart as the view's one linked control.
    EXPECT_EQ(View()->LinkedControlCount(), 1);
}

// For each side, the chart's cell index for a point and a series must equal the view's index for
// the two label nodes with the same captions; with rows as categories the point node is the row
// argument, otherwise the series node is.
TEST_F(ChartBridge, cellIndexOfAnItemIsTheViewsIndexOfItsTwoNodes) {
    Build(kSmallCube);
    for (TkvDimensionType side : {TkvDimensionType::kvcRows, TkvDimensionType::kvcColumns}) {
        chart->SetUseDimension(side);
        const bool rows = side == TkvDimensionType::kvcRows;
        chart->SetSortType(TkvcSortType::kvcName); // positions no longer equal data indices
        for (Integer s = 0; s < chart->SeriesEntryCount(); ++s)
            for (Integer p = 0; p < chart->CategoryCount(); ++p) {
                const TIntegerArray* mine = chart->GetSumIndex(p, s);
                ASSERT_NE(mine, nullptr);
                // Copies the index array out, so it can be compared with the view's by value.
                const std::vector<Integer> got(mine->List(), mine->List() + mine->Count());
                // Find the nodes by their captions.
                auto find = [](TLabelNodes* nodes, const String& text) {
                    for (Integer i = 0; i < nodes->Count(); ++i)
                        if (nodes->Items(i)->GetLabelText() == text) return nodes->Items(i);
                    return static_cast<TLabelNode*>(nullptr);
                };
                TLabelNode* pointNode =
                    find(rows ? View()->RowLabelNodes() : View()->ColLabelNodes(), chart->CategoryLabel(p));
                TLabelNode* seriesNode =
                    find(rows ? View()->ColLabelNodes() : View()->RowLabelNodes(), chart->SeriesCaption(s));
                const TIntegerArray* expected = rows ? View()->RowColNodes2SumIndex(pointNode, seriesNode)
                                                     : View()->RowColNodes2SumIndex(seriesNode, pointNode);
                EXPECT_EQ(got, std::vector<Integer>(expected->List(), expected->List() + expected->Count()));
                // Aggregating the view's own index must give the value held by the chart's item.
                Double value = 0;
                View()->SummarySettings()->Items(0)->GetAggregate(const_cast<TIntegerArray*>(expected),
                                                                  TFunction::stSum, value);
                EXPECT_EQ(chart->GetItem(p, s)->Value, value);
            }
        // Grid order is restored before the next side is checked.
        chart->SetSortType(TkvcSortType::kvcGrid);
    }
    chart->SetUseDimension(TkvDimensionType::kvcRows);
    // Only three categories and two series exist, so category 3 or series 2 gives nullptr rather
    // than an error.
    EXPECT_EQ(chart->GetSumIndex(3, 0), nullptr);
    EXPECT_EQ(chart->GetItem(0, 2), nullptr);
}

TEST_F(ChartBridge, summaryFunctionTotalsAndSidesFollowTheSettings) {
    Build(kSmallCube);
    TSummarySettings* settings = View()->SummarySettings();
    // By name, ignoring case, visible or not; a hidden one has no function to show.
    chart->SetControlSummaryName("W");
    EXPECT_EQ(chart->SeriesEntryCount(), 0);
    settings->Items(1)->SetVisible(true);
    settings->Items(0)->SetVisible(false);
    Application()->ProcessMessages();
    // With w visible and v hidden the values are w = 2v: 20, 60 and 100.
    EXPECT_EQ(Entry(0), (std::vector<double>{20, 60, 100}));
    EXPECT_EQ(chart->ValueCaption(), "w (" + FunctionStrings[TFunction::stSum] + ")");
    // An unknown name: the first visible summary; its first visible function.
    settings->Items(0)->SetVisible(true);
    settings->Items(1)->SetVisible(false);
    // An unknown name falls back to the first visible summary, v; with Sum hidden and Max visible,
    // its first visible function is Max.
    chart->SetControlSummaryName("nothing");
    settings->Items(0)->GetFunctions(TFunction::stMax)->SetVisible(true);
    settings->Items(0)->GetFunctions(TFunction::stSum)->SetVisible(false);
    Application()->ProcessMessages();
    EXPECT_EQ(chart->ChartFunction(), TFunction::stMax);
    EXPECT_EQ(chart->ValueCaption(), "v (" + FunctionStrings[TFunction::stMax] + ")");
    settings->Items(0)->GetFunctions(TFunction::stSum)->SetVisible(true);
    Application()->ProcessMessages();

    // Totals first: the leading total is left out instead of the trailing one.
    View()->DimState(product)->SetTotalAppearance(TTotalAppearance::taFirst);
    View()->DimState(year)->SetTotalAppearance(TTotalAppearance::taFirst);
    Application()->ProcessMessages();
    EXPECT_EQ(Labels(), (std::vector<String>{"Bolts", "Nuts", "Screws"}));
    ASSERT_EQ(chart->SeriesEntryCount(), 2);
    EXPECT_EQ(chart->SeriesCaption(0), "2001");

    // One untitled series of the totals over the years.
    chart->SetTotalDimension(true);
    ASSERT_EQ(chart->SeriesEntryCount(), 1);
    EXPECT_EQ(Entry(0), (std::vector<double>{50, 50, 120}));
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->Series(0)->Title(), "");
    const TIntegerArray* index = chart->GetSumIndex(2, 0);
    // In a total cell's index, the year position holds -1, and the product position holds the
    // point's member.
    EXPECT_EQ(index->GetItem(View()->ActiveIndexOfDim()->GetItem(year)), -1);
    EXPECT_EQ(index->GetItem(View()->ActiveIndexOfDim()->GetItem(product)),
              chart->GetItem(2, 0)->PointMember);
    chart->SetTotalDimension(false);

    // The columns as categories.
    chart->SetUseDimension(TkvDimensionType::kvcColumns);
    EXPECT_EQ(Labels(), (std::vector<String>{"2001", "2002"}));
    ASSERT_EQ(chart->SeriesEntryCount(), 3);
    EXPECT_EQ(Entry(2), (std::vector<double>{50, 70}));
    EXPECT_EQ(chart->DimensionCaption(), "year");

    // No dimension on the chart's side: nothing.
    chart->SetUseDimension(TkvDimensionType::kvcRows);
    // Moving product to the page leaves the rows empty; SyncFromCube reports false and leaves no
    // series or entries.
    View()->MoveDim(product, TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    EXPECT_FALSE(chart->SyncFromCube());
    EXPECT_EQ(chart->SeriesCount(), 0);
    EXPECT_EQ(chart->SeriesEntryCount(), 0);
    Shot("no_rows");
}

TEST_F(ChartBridge, aCellWithoutValueIsPlottedAsZero) {
    // Nuts has no 2001 cell and Bolts and Screws no 2002 cell; with ShowZero on, those cells read
    // as 0.
    Build({{"Bolts", "2001", 10}, {"Nuts", "2002", 20}, {"Screws", "2001", 5}});
    chart->SetShowZero(true);
    EXPECT_EQ(Entry(0), (std::vector<double>{10, 0, 5}));
    EXPECT_EQ(Entry(1), (std::vector<double>{0, 20, 0}));
}

// ================================================================ messages and binding
TEST_F(ChartBridge, viewEventsThatReadTheViewAgain) {
    Build(kSmallCube);
    struct TCase {
        TGridInfoEvent Event;
        bool Reads;
        bool ReadsWhenSortedByName;
    };
    using E = TGridInfoEvent;
    // Reads gives whether the event makes the chart read the view again in grid order;
    // ReadsWhenSortedByName differs only for the row and column sort events, which cause no read
    // when the chart sorts by name.
    const TCase cases[] = {
        {E::geSourceChange, true, true},
        {E::gePivot, true, true},
        {E::geNewGridLayout, false, false},
        {E::geToggleDimValue, false, false},
        {E::geRowsSort, true, false},
        {E::geColsSort, true, false},
        {E::gePivotStateChange, true, true},
        {E::geAggregateChanged, true, true},
        {E::gePageChanged, true, true},
        {E::geQuarlexChanged, true, true},
        {E::geSubLevelNodeChanged, false, false},
        {E::geTotalAppearanceChanged, true, true},
    };
    for (const TCase& c : cases)
        for (bool byName : {false, true}) {
            chart->SetSortType(byName ? TkvcSortType::kvcName : TkvcSortType::kvcGrid);
            const Integer before = chart->NewSeriesCalls;
            // Perform delivers the message at once, with the view in LPARAM, so the outcome is
            // known without draining the queue.
            chart->Perform(CM_GRIDINFO, static_cast<WPARAM>(c.Event), reinterpret_cast<LPARAM>(View()));
            EXPECT_EQ(chart->NewSeriesCalls > before, byName ? c.ReadsWhenSortedByName : c.Reads)
                << static_cast<int>(c.Event) << (byName ? " sorted by name" : "");
        }

    // Nothing at all while loading.
    chart->SetLoading(true);
    const Integer before = chart->NewSeriesCalls;
    // While loading, even a pivot notification is ignored.
    chart->Perform(CM_GRIDINFO, static_cast<WPARAM>(E::gePivot), reinterpret_cast<LPARAM>(View()));
    EXPECT_EQ(chart->NewSeriesCalls, before);
    chart->SetLoading(false);
}

TEST_F(ChartBridge, aChartBoundWhileLoadingStaysEmptyUntilTheNextMessage) {
    Build(kSmallCube, false);
    chart->SetLoading(true);
    // Binding while loading links the chart to the view but reads nothing.
    chart->SetTrelmGrid(grid);
    chart->SetLoading(false);
    EXPECT_EQ(chart->SeriesCount(), 0);
    EXPECT_EQ(View()->LinkedControlCount(), 1);
    // The two moves restore the layout, but the notifications they queue make the chart read the
    // view.
    View()->MoveDim(year, TDimGroup::dgRow, 1);
    View()->MoveDim(year, TDimGroup::dgCol, 0);
    Application()->ProcessMessages();
    EXPECT_EQ(chart->SeriesCount(), 2);
}

TEST_F(ChartBridge, pivotOperationsReachTheChartThroughTheQueue) {
    Build(kSmallCube);
    // SwapDims notifies the chart through the message queue, so the labels stay as they were until
    // the queue is processed.
    View()->SwapDims(product, year);
    EXPECT_EQ(Labels(), (std::vector<String>{"Bolts", "Nuts", "Screws"})); // not delivered yet
    Application()->ProcessMessages();
    EXPECT_EQ(Labels(), (std::vector<String>{"2001", "2002"}));
    Shot("swapped");
    // Hiding a member comes as a page change; the trees it was read from are gone.
    View()->SwapDims(product, year);
    Application()->ProcessMessages();
    // Hiding a member arrives as a page change, and the chart reads the new trees instead of the
    // ones it held.
    View()->DimState(product)->SetVisible("Nuts", false);
    Application()->ProcessMessages();
    EXPECT_EQ(Labels(), (std::vector<String>{"Bolts", "Screws"}));
    Shot("hidden_member");
    View()->DimState(product)->SetTotalAppearance(TTotalAppearance::taFirst);
    Application()->ProcessMessages();
    EXPECT_EQ(Labels(), (std::vector<String>{"Bolts", "Screws"}));
    // Entry 1 is 2002 for the two visible products: Bolts 40 and Screws 70.
    EXPECT_EQ(Entry(1), (std::vector<double>{40, 70}));
}

TEST_F(ChartBridge, unlinkingOnFreeRebindingAndAFreedGrid) {
    Build(kSmallCube);
    // Another grid over the same cube: the first view no longer speaks to the chart.
    auto* other = new TQuarlexGrid(form);
    other->SetParent(form);
    other->SetBounds(0, 0, 10, 10);
    other->SetQuarlex(cube.get());
    Application()->ProcessMessages();
    // Binding to another grid unlinks the first view; binding back moves the link back.
    chart->SetTrelmGrid(other);
    EXPECT_EQ(View()->LinkedControlCount(), 0);
    EXPECT_EQ(other->GridInfo()->LinkedControlCount(), 1);
    chart->SetTrelmGrid(grid);
    EXPECT_EQ(other->GridInfo()->LinkedControlCount(), 0);
    ASSERT_EQ(chart->SeriesCount(), 2);

    // A freed grid unbinds and empties the chart.
    delete grid;
    grid = nullptr;
    EXPECT_EQ(chart->TrelmGrid(), nullptr);
    EXPECT_EQ(chart->GridInfo(), nullptr);
    EXPECT_EQ(chart->SeriesCount(), 0);
    EXPECT_EQ(chart->SeriesEntryCount(), 0);

    // A freed chart hears nothing more, also of messages already queued.
    chart->SetTrelmGrid(other);
    // Queues a notification while the chart is still linked; the chart is deleted before the queue
    // is processed.
    other->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
    delete chart;
    chart = nullptr;
    EXPECT_EQ(other->GridInfo()->LinkedControlCount(), 0);
    other->GridInfo()->NotifyLinkedControls(TGridInfoEvent::gePivot);
    // Both queued gePivot notifications are processed after the chart is gone and are not
    // delivered to it.
    Application()->ProcessMessages();
}

// ================================================================ filter
TEST_F(ChartBridge, filterCases) {
    // Two series (2001, 2002) of four products.
    Build({{"A", "2001", 5},
           {"A", "2002", 2},
           {"B", "2001", 1},
           {"B", "2002", 3},
           {"C", "2001", 7},
           {"C", "2002", 9},
           {"D", "2001", 3},
           {"D", "2002", 8}});
    const double N = std::nan("");
    using M = TkvChartFilterMode;
    struct TCase {
        const char* Name;
        M Mode;
        Integer Count;
        double Min, Max;
        std::vector<double> Series2001, Series2002;
    };
    const TCase cases[] = {
        // The three smallest of the whole chart; the second 3 equals the third kept and stays out.
        {"min count 3", M::kvfMinValuesCount, 3, 0, 0, {N, 1, N, 3}, {2, N, N, N}},
        {"max count 2", M::kvfMaxValuesCount, 2, 0, 0, {N, N, N, N}, {N, N, 9, 8}},
        {"count 0", M::kvfMinValuesCount, 0, 0, 0, {N, N, N, N}, {N, N, N, N}},
        {"bounds exclusive", M::kvfValuesBounds, 0, 3, 8, {5, N, 7, N}, {N, N, N, N}},
    };
    // No value here is zero, so only the filter hides items.
    chart->SetShowZero(true);
    for (const TCase& c : cases) {
        chart->Filter()->SetMode(c.Mode);
        chart->Filter()->SetItemsCount(c.Count);
        chart->Filter()->SetMinValue(c.Min);
        chart->Filter()->SetMaxValue(c.Max);
        // Switching the filter off and on applies the new settings; changing the settings alone
        // rebuilds nothing.
        chart->SetFiltered(false);
        chart->SetFiltered(true);
        EXPECT_THAT(Entry(0), ::testing::Pointwise(NanEq(), c.Series2001)) << c.Name;
        EXPECT_THAT(Entry(1), ::testing::Pointwise(NanEq(), c.Series2002)) << c.Name;
    }
    // Filtered: a category hidden in every series is gone; a series with nothing shown too.
    chart->Filter()->SetMode(M::kvfMinValuesCount);
    chart->Filter()->SetItemsCount(3);
    chart->RebuildChart();
    ASSERT_EQ(chart->SeriesCount(), 2);
    EXPECT_THAT(Points(chart->Series(0)), ::testing::Pointwise(NanEq(), std::vector<double>{2, N, N}));
    EXPECT_EQ(chart->Series(1)->Label(2), "D");
    // Unfiltered, hidden items are null points and every category stays.
    chart->SetFiltered(false);
    chart->SetShowZero(false);
    EXPECT_EQ(Points(chart->Series(0)).size(), 4u);
    // The filter's settings alone change nothing until the chart is rebuilt.
    chart->Filter()->SetMode(M::kvfValuesBounds);
    chart->Filter()->SetMinValue(10);
    chart->Filter()->SetMaxValue(20);
    // Series(1) is 2001, still unfiltered: 5, 1, 7 and 3.
    EXPECT_EQ(Points(chart->Series(1)), (std::vector<double>{5, 1, 7, 3}));
    // Bounds 10..20 exclude every value, and series with nothing shown are dropped, so none is
    // left.
    chart->SetFiltered(true);
    EXPECT_EQ(chart->SeriesCount(), 0);
}

TEST_F(ChartBridge, boundsAreExclusiveAndZerosHideUnlessShown) {
    // D is 0 and is hidden while ShowZero is off, as a null point.
    Build({{"A", "2001", 10}, {"B", "2001", 20}, {"C", "2001", 10.5}, {"D", "2001", 0}});
    const double N = std::nan("");
    EXPECT_THAT(Entry(0), ::testing::Pointwise(NanEq(), std::vector<double>{10, 20, 10.5, N}));
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_TRUE(chart->Series(0)->IsNull(3));
    chart->SetShowZero(true);
    EXPECT_EQ(Entry(0), (std::vector<double>{10, 20, 10.5, 0}));
    // The bounds are exclusive: 10 and 20 are out, and only 10.5 stays; categories hidden in the
    // only series are dropped, leaving one point.
    chart->Filter()->SetMinValue(10);
    chart->Filter()->SetMaxValue(20);
    chart->SetFiltered(true);
    EXPECT_THAT(Entry(0), ::testing::Pointwise(NanEq(), std::vector<double>{N, N, 10.5, N}));
    EXPECT_EQ(chart->Series(0)->Count(), 1);

    // Assign copies the settings, and nothing else is accepted.
    TkvChartFilter copy(nullptr);
    // Assign from another filter copies its settings; from an axis it raises EConvertError.
    copy.Assign(chart->Filter());
    EXPECT_EQ(copy.MinValue(), 10);
    EXPECT_EQ(copy.MaxValue(), 20);
    EXPECT_THROW(copy.Assign(chart->BottomAxis()), EConvertError);
}

// ================================================================ colours
TEST(ChartScale, endsAndClampedFractions) {
    // Fractions map to colours between two ends; values below 0 or NaN give the colour of 0, and
    // values above 1 give the colour of 1.
    EXPECT_EQ(ChartScaleColor(1), 0x0000FF);
    EXPECT_EQ(ChartScaleColor(0), 0xBF4055);
    EXPECT_EQ(ChartScaleColor(-3), ChartScaleColor(0));
    EXPECT_EQ(ChartScaleColor(7), ChartScaleColor(1));
    EXPECT_EQ(ChartScaleColor(std::nan("")), ChartScaleColor(0));
    for (double x = 0; x <= 1; x += 0.05)
        EXPECT_EQ(ChartScaleColor(x) & ~0xFFFFFF, 0) << x;
}

// Checks each colour range against the fractions of its own minimum and maximum.
TEST_F(ChartBridge, colourRangesPerSeriesPerCategoryOrWhole) {
    Build(kSmallCube);
    using R = TkvRangeType;
    auto colors = [&](Integer s) {
        std::vector<TColor> out;
        for (Integer i = 0; i < chart->CategoryCount(); ++i)
            out.push_back(chart->GetItem(i, s)->Color);
        return out;
    };
    // 2001: 10 30 50; 2002: 40 20 70.
    chart->SetColorSchemaDimension(R::kvrRows);
    // Rows: each series across its categories; 2001 is 10, 30, 50, so the fractions are 0, 0.5 and
    // 1.
    EXPECT_EQ(colors(0), (std::vector<TColor>{ChartScaleColor(0), ChartScaleColor(0.5), ChartScaleColor(1)}));
    chart->SetColorSchemaDimension(R::kvrColumns);
    // Columns: each category across the series; 2001 is the lower of Bolts (10 vs 40), the higher
    // of Nuts (30 vs 20) and the lower of Screws (50 vs 70).
    EXPECT_EQ(colors(0), (std::vector<TColor>{ChartScaleColor(0), ChartScaleColor(1), ChartScaleColor(0)}));
    chart->SetColorSchemaDimension(R::kvrRowsCols);
    // Whole chart, from 10 to 70: 2002 gives (40-10)/60 = 0.5, (20-10)/60 = 1/6 and (70-10)/60 =
    // 1.
    EXPECT_EQ(colors(1),
              (std::vector<TColor>{ChartScaleColor(0.5), ChartScaleColor(1.0 / 6), ChartScaleColor(1)}));
    // HighestIsCold inverts the fractions, so 70 takes the colour of 0.
    chart->SetColorSchema(TkvcColorSchema::kvcHighestIsCold);
    EXPECT_EQ(colors(1)[2], ChartScaleColor(0));
    // Series(0) is 2002, and its point for Screws is drawn in the item's colour.
    EXPECT_EQ(chart->Series(0)->ValueColor(2), ChartScaleColor(0)); // what is drawn
    chart->SetColorSchemaDimension(R::kvrDefault);
    EXPECT_EQ(colors(0), std::vector<TColor>(3, plat::clChartAutomatic));

    // The event sees each item's own cell and has the last word.
    chart->SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
    // The position of the product dimension inside the index arrays.
    const Integer at = View()->ActiveIndexOfDim()->GetItem(product);
    chart->OnColorRequest = [&](TObject* sender, TIntegerArray* index, TColor& color) {
        EXPECT_EQ(sender, chart);
        if (index->GetItem(at) == chart->GetItem(1, 0)->PointMember) color = 0x123456;
        // Overwriting the view's shared index buffer must not change the index the chart passes on
        // for other items.
        View()->RowCol2SumIndex(0, 0)->FillWith(99); // a call into the view spoils only its buffer
    };
    chart->SetColorSchemaDimension(R::kvrRows);
    EXPECT_EQ(colors(0), (std::vector<TColor>{ChartScaleColor(0), 0x123456, ChartScaleColor(1)}));
    // Series(1) is 2001, so its point 1 (Nuts) shows the colour set by the event.
    EXPECT_EQ(chart->Series(1)->ValueColor(1), 0x123456);
}

TEST_F(ChartBridge, equalValuesTakeTheFallbackRed) {
    // With every value equal the range is zero, so each ranged mode gives every item 255, and the
    // default mode gives the automatic colour.
    Build({{"A", "2001", 4}, {"A", "2002", 4}, {"B", "2001", 4}, {"B", "2002", 4}});
    for (TkvRangeType r : {TkvRangeType::kvrRows, TkvRangeType::kvrColumns, TkvRangeType::kvrRowsCols,
                           TkvRangeType::kvrDefault}) {
        chart->SetColorSchemaDimension(r);
        const TColor expected = r == TkvRangeType::kvrDefault ? plat::clChartAutomatic : 255;
        for (Integer s = 0; s < 2; ++s)
            for (Integer i = 0; i < 2; ++i)
                EXPECT_EQ(chart->GetItem(i, s)->Color, expected) << static_cast<int>(r);
    }
}

// ================================================================ sorting
TEST_F(ChartBridge, sortByValueNameAndGrid) {
    // Ties in the first series: they keep the grid's order, as a stable sort keeps them.
    const std::vector<double> values = {3, 1, 3, 2, 1, 3, 2, 1, 3};
    const char* names[] = {"e", "B", "a", "D", "c", "I", "g", "F", "h"};
    std::vector<TFact> facts;
    for (size_t i = 0; i < values.size(); ++i)
        facts.push_back({names[i], "2001", values[i]});
    Build(facts);

    chart->SetSortType(TkvcSortType::kvcValue);
    std::vector<std::pair<double, Integer>> stable;
    for (size_t i = 0; i < values.size(); ++i)
        stable.push_back({values[i], static_cast<Integer>(i)});
    std::stable_sort(stable.begin(), stable.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (Integer i = 0; i < chart->CategoryCount(); ++i)
        EXPECT_EQ(chart->CategoryDataIndex(i), stable[static_cast<size_t>(i)].second) << i;
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(Points(chart->Series(0)), (std::vector<double>{1, 1, 1, 2, 2, 3, 3, 3, 3}));
    Shot("sorted_by_value");

    chart->SetSortType(TkvcSortType::kvcName);
    // Sorting by name ignores case.
    EXPECT_EQ(Labels(), (std::vector<String>{"a", "B", "c", "D", "e", "F", "g", "h", "I"}));
    EXPECT_EQ(chart->Series(0)->Label(0), "a");
    chart->SetSortType(TkvcSortType::kvcGrid);
    EXPECT_EQ(Labels(), (std::vector<String>(std::begin(names), std::end(names))));

    // Nothing to sort is no error.
    chart->QuickSort(0, -1, [](const Variant&, const Variant&) -> Integer { throw 1; });
    chart->QuickSort(4, 4, [](const Variant&, const Variant&) { return 0; });
    EXPECT_EQ(Labels(), (std::vector<String>(std::begin(names), std::end(names))));
    // A comparison that answers anything stays inside the categories and loses none.
    std::mt19937 random(5910);
    chart->QuickSort(0, chart->CategoryCount() - 1,
                     [&](const Variant&, const Variant&) { return static_cast<Integer>(random() % 3) - 1; });
    std::vector<String> shuffled = Labels();
    std::sort(shuffled.begin(), shuffled.end());
    std::vector<String> all(std::begin(names), std::end(names));
    std::sort(all.begin(), all.end());
    // Whatever the comparison answers, the categories come back as a permutation of the same
    // labels.
    EXPECT_EQ(shuffled, all);
}

// A descendant's comparison takes over.
class TReverseChart : public TQuarlexChart {
public:
    using TQuarlexChart::TQuarlexChart;
    // CompareValues is virtual, so the negated result reverses every sort the chart makes by
    // comparing values.
    Integer CompareValues(const Variant& a, const Variant& b) override {
        return -TQuarlexChart::CompareValues(a, b);
    }
};

TEST_F(ChartBridge, aDescendantsComparisonOrdersTheCategories) {
    Build(kSmallCube, false);
    auto* reverse = new TReverseChart(form);
    reverse->SetTrelmGrid(grid);
    reverse->SetSortType(TkvcSortType::kvcName);
    // Sorting by name with the reversed comparison puts Screws first and Bolts last.
    EXPECT_EQ(reverse->CategoryLabel(0), "Screws");
    EXPECT_EQ(reverse->CategoryLabel(2), "Bolts");
}

// ================================================================ series settings
TEST_F(ChartBridge, marksReachEverySeriesAndClearingTakesTheApplicationsToo) {
    Build(kSmallCube);
    auto* own = new plat::TLineSeries(form);
    own->SetParentChart(chart);
    chart->SetMarksVisible(false);
    chart->SetDefaultMarkType(plat::smsLabelValue);
    for (Integer i = 0; i < chart->SeriesCount(); ++i) {
        EXPECT_FALSE(chart->Series(i)->Marks()->Visible());
        EXPECT_EQ(chart->Series(i)->Marks()->Style(), plat::smsLabelValue);
    }
    own->SetDataSource(grid);
    chart->RebuildChart();
    EXPECT_EQ(chart->SeriesCount(), 2); // the application's series went too
    EXPECT_FALSE(chart->Series(0)->Marks()->Visible());
    EXPECT_EQ(chart->Series(0)->Marks()->Style(), plat::smsLabelValue);
}

TEST_F(ChartBridge, canDrawItemHidesSinglePoints) {
    Build(kSmallCube);
    const Integer at = View()->ActiveIndexOfDim()->GetItem(product);
    // Hides every item of the Nuts member, the second category.
    chart->OnCanDrawItem = [&](TObject*, TIntegerArray* index, bool& visible) {
        if (index->GetItem(at) == chart->GetItem(1, 0)->PointMember) visible = false;
    };
    chart->RebuildChart();
    for (Integer s = 0; s < 2; ++s) {
        // A hidden item becomes a null point with an empty label in each series, while its
        // neighbours are drawn.
        EXPECT_TRUE(chart->Series(s)->IsNull(1));
        EXPECT_EQ(chart->Series(s)->Label(1), "");
        EXPECT_FALSE(chart->Series(s)->IsNull(2));
    }
}

// A new chart with its settings is streamed to text and read back. Changed settings are written,
// UseDimension is written though it was not set, and settings left at their defaults are not
// written. The copy has no grid, so it has no series.
TEST_F(ChartBridge, settingsTravelWithTheForm) {
    Build(kSmallCube, false);
    // This local chart hides the fixture's, which stays unbound because Build was given false.
    auto* chart = new TQuarlexChart(form);
    chart->SetName("xChart");
    chart->SetDefaultSeries(TkvSeries::csLine);
    chart->SetFiltered(true);
    chart->Filter()->SetMode(TkvChartFilterMode::kvfMaxValuesCount);
    chart->Filter()->SetItemsCount(5);
    chart->Filter()->SetMinValue(1.5);
    chart->SetSortType(TkvcSortType::kvcValue);
    chart->SetColorSchemaDimension(TkvRangeType::kvrDefault);
    chart->SetDefaultMarkType(plat::smsPercent);
    chart->SetControlSummaryName("Amount");
    const String text = ComponentToString(chart);
    for (const char* line : {"UseDimension = kvcRows", "Filter.MinValue = 1.5", "Filter.ItemsCount = 5",
                             "DefaultSeries = csLine", "ControlSummaryName = 'Amount'"})
        EXPECT_NE(text.find(line), String::npos) << line << " in " << text;
    for (const char* absent : {"Filter.MaxValue", "ShowZero", "MarksVisible", "ColorSchema ="})
        EXPECT_EQ(text.find(absent), String::npos) << absent << " in " << text;

    // StringToComponent makes the component from its class name, and the test owns the result
    // through unique_ptr.
    std::unique_ptr<TComponent> read(StringToComponent(text));
    auto* copy = dynamic_cast<TQuarlexChart*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->DefaultSeries(), TkvSeries::csLine);
    EXPECT_TRUE(copy->Filtered());
    EXPECT_EQ(copy->Filter()->Mode(), TkvChartFilterMode::kvfMaxValuesCount);
    EXPECT_EQ(copy->Filter()->ItemsCount(), 5);
    EXPECT_EQ(copy->Filter()->MinValue(), 1.5);
    EXPECT_EQ(copy->SortType(), TkvcSortType::kvcValue);
    EXPECT_EQ(copy->ColorSchemaDimension(), TkvRangeType::kvrDefault);
    EXPECT_EQ(copy->DefaultMarkStyle(), plat::smsPercent);
    EXPECT_EQ(copy->ControlSummaryName(), "Amount");
    EXPECT_EQ(copy->SeriesCount(), 0);
}

TEST(ChartRegistration, theChartIsOnThePalettePageAndKnownToTheFormReader) {
    // Registration puts TQuarlexChart on the Quarlex palette page and makes GetClass find it by
    // name.
    kvChart::Register();
    std::vector<String> page;
    for (const TComponentClass& c : PaletteClasses("Quarlex"))
        page.push_back(c.ClassName());
    EXPECT_NE(std::find(page.begin(), page.end(), "TQuarlexChart"), page.end());
    EXPECT_NE(GetClass("TQuarlexChart"), nullptr);
}

// ================================================================ what is drawn
TEST_F(ChartBridge, barsShareTheirSlotAndShowTheirItemsColours) {
    Build(kSmallCube);
    // A wall colour unlike any item colour lets the gaps between bars be recognised.
    chart->BackWall()->SetColor(RGB(250, 250, 240));
    chart->SetMarksVisible(false);
    const QImage image = Render("bar");
    // Series(1) is 2001, drawn after 2002 and therefore in front.
    plat::TChartSeries* front = chart->Series(1); // 2001, drawn after 2002
    plat::TChartSeries* back = chart->Series(0);
    const TRect& plot = chart->ChartRect();
    // Pixels per value unit on the left axis, used to check each bar height to within one pixel.
    const double scale = plot.Height() / (chart->LeftAxis()->Maximum() - chart->LeftAxis()->Minimum());
    for (Integer i = 0; i < 3; ++i) {
        const TRect& f = front->Geometry(i).Rect;
        const TRect& b = back->Geometry(i).Rect;
        EXPECT_EQ(f.Left, b.Left);
        EXPECT_EQ(f.Right, b.Right);
        EXPECT_NEAR(f.Height(), front->Value(i) * scale, 1.0);
        EXPECT_NEAR(b.Height(), back->Value(i) * scale, 1.0);
    }
    // Just above the axis the front bars show, in their own items' colours, with wall between.
    const Integer y = plot.Bottom - 3;
    std::vector<std::pair<Integer, TColor>> runs; // start, colour of each run of one colour
    // Scans a row 3 pixels above the plot's bottom and records the start and colour of each run of
    // one colour.
    for (Integer x = plot.Left + 2; x < plot.Right - 1; ++x) {
        const TColor c = PixelAt(image, x, y);
        if (runs.empty() || runs.back().second != c) runs.push_back({x, c});
    }
    std::vector<TColor> bars;
    // Dropping the wall and the darker outline colours leaves the front bars' fills, in order.
    for (const auto& [x, c] : runs)
        if (c != RGB(250, 250, 240) && c != DarkerColor(front->ValueColor(0)) &&
            c != DarkerColor(front->ValueColor(1)) && c != DarkerColor(front->ValueColor(2)))
            bars.push_back(c);
    EXPECT_EQ(bars, (std::vector<TColor>{ColorToRGB(front->ValueColor(0)), ColorToRGB(front->ValueColor(1)),
                                         ColorToRGB(front->ValueColor(2))}));
    const TRect& first = front->Geometry(0).Rect;
    const TRect& second = front->Geometry(1).Rect;
    // Midway between the first two front bars only the wall shows.
    EXPECT_EQ(PixelAt(image, (first.Right + second.Left) / 2, y), RGB(250, 250, 240));
    // The part of a back bar above its front bar is in the back item's colour.
    const TRect& b = back->Geometry(0).Rect; // 40 over 10
    // Back bar 0 is 2002 for Bolts, 40 over 10; 3 pixels below its top is inside its own fill.
    EXPECT_EQ(PixelAt(image, (b.Left + b.Right) / 2, b.Top + 3), ColorToRGB(back->ValueColor(0)));
}

TEST_F(ChartBridge, linesPiesAndHorizontalBars) {
    Build(kSmallCube);
    chart->SetMarksVisible(false);
    const Integer at = View()->ActiveIndexOfDim()->GetItem(product);
    chart->OnCanDrawItem = [&](TObject*, TIntegerArray* index, bool& visible) {
        // Hides the Nuts member, which is item 1 of series 1.
        if (index->GetItem(at) == chart->GetItem(1, 1)->PointMember) visible = false;
    };
    chart->SetDefaultSeries(TkvSeries::csLine);
    Render("line");
    for (Integer s = 0; s < 2; ++s) {
        const plat::TChartSeries* series = chart->Series(s);
        EXPECT_TRUE(series->Geometry(0).Drawn);
        // In a line series the hidden point is not drawn, while its neighbours are.
        EXPECT_FALSE(series->Geometry(1).Drawn);
        EXPECT_TRUE(series->Geometry(2).Drawn);
    }
    chart->OnCanDrawItem = nullptr;

    chart->SetDefaultSeries(TkvSeries::csPie);
    Render("pie");
    // The pie of the first entry, 2001 (10 30 50).
    const plat::TChartSeries* pie = chart->Series(0);
    for (Integer i = 0; i < 3; ++i)
        EXPECT_NEAR(pie->Geometry(i).SweepAngle, pie->Value(i) / 90 * 360, 1e-9);
    // A pie uses no axes, so the axis title set for the bars stays.
    EXPECT_EQ(chart->BottomAxis()->Title()->Caption(), "product"); // left from the bars before

    chart->SetDefaultSeries(TkvSeries::csHorBar);
    Render("horbar");
    // Horizontal bars swap the axes: values along the bottom, categories on the left.
    EXPECT_EQ(chart->BottomAxis()->Title()->Caption(), chart->ValueCaption());
    EXPECT_EQ(chart->LeftAxis()->Title()->Caption(), "product");
    EXPECT_TRUE(chart->LeftAxis()->ShowsCategories());
    std::vector<String> left;
    for (const auto& label : chart->LeftAxis()->Labels())
        left.push_back(label.Text);
    EXPECT_EQ(left, (std::vector<String>{"Bolts", "Nuts", "Screws"}));

    // Six kinds, six pictures.
    std::vector<QImage> images;
    for (TkvSeries kind : {TkvSeries::csLine, TkvSeries::csBar, TkvSeries::csHorBar, TkvSeries::csArea,
                           TkvSeries::csPoint, TkvSeries::csPie}) {
        chart->SetDefaultSeries(kind);
        images.push_back(Render(("kind" + std::to_string(static_cast<int>(kind))).c_str()));
    }
    // Each pair of the six kinds must give different pictures.
    for (size_t a = 0; a < images.size(); ++a)
        for (size_t b = a + 1; b < images.size(); ++b)
            EXPECT_NE(images[a], images[b]) << a << " " << b;
    Shot("pie");
}

// A pie shows one series: the first in the grid's order, not the last one drawn, and its caption
// says which member of the other side it is and what its values are.
TEST_F(ChartBridge, aPieShowsTheFirstMemberInTheGridsOrderAndNamesIt) {
    // A pie's caption is the value caption, the other side's dimension and the member whose values
    // it shows.
    Build(kSmallCube);
    chart->SetDefaultSeries(TkvSeries::csPie);
    const String sum = "v (" + FunctionStrings[TFunction::stSum] + ")";
    struct TCase {
        TkvDimensionType Side;
        bool Totals;
        String Caption;
        std::vector<double> Values;
    } cases[] = {
        {TkvDimensionType::kvcRows, false, sum + ", year: 2001", {10, 30, 50}},
        {TkvDimensionType::kvcColumns, false, sum + ", product: Bolts", {10, 40}},
        {TkvDimensionType::kvcRows, true, sum + ", year: " + LoadResString(_kvTotalCaption), {50, 50, 120}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        chart->SetUseDimension(c.Side);
        chart->SetTotalDimension(c.Totals);
        ASSERT_EQ(chart->SeriesCount(), 1);
        const plat::TChartSeries* pie = chart->Series(0);
        EXPECT_NE(dynamic_cast<const plat::TPieSeries*>(pie), nullptr);
        EXPECT_EQ(pie->Title(), c.Caption);
        EXPECT_EQ(Points(pie), c.Values);
        // The caption stands above the pie, in dark text.
        const QImage image = Render(c.Totals                              ? "pie_totals"
                                    : c.Side == TkvDimensionType::kvcRows ? "pie_rows"
                                                                          : "pie_cols");
        // The caption must lie above the plot and hold more than 20 pixels darker than mid-grey,
        // which shows that text was drawn there.
        const TRect& caption = chart->PieCaptionRect();
        ASSERT_FALSE(caption.IsEmpty());
        EXPECT_LT(caption.Bottom, chart->ChartRect().Top);
        int dark = 0;
        for (Integer y = caption.Top; y < caption.Bottom; ++y)
            for (Integer x = caption.Left; x < caption.Right; ++x)
                if (qGray(image.pixel(x, y)) < 128) ++dark;
        EXPECT_GT(dark, 20);
    }
    chart->SetTotalDimension(false);
    chart->SetUseDimension(TkvDimensionType::kvcRows);

    // An entry with nothing to show gives way to the next one; sorting does not change which.
    chart->OnCanDrawItem = nullptr;
    // Exclusive bounds 0..35 keep 10 and 30 of 2001 and 20 of 2002, so 2001, the first entry,
    // still has something to show.
    chart->SetShowZero(false);
    chart->Filter()->SetMinValue(0);
    chart->Filter()->SetMaxValue(35);
    chart->SetFiltered(true);
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->Series(0)->Title(), sum + ", year: 2001");
    // With 55..100, 2001 keeps nothing and 2002 keeps 70, so the pie moves to 2002.
    chart->Filter()->SetMinValue(55);
    chart->Filter()->SetMaxValue(100);
    chart->RebuildChart();
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->Series(0)->Title(), sum + ", year: 2002");
    chart->SetFiltered(false);
    // 2001's values 10, 30 and 50 are already in value order, and sorting does not change which
    // entry the pie shows.
    chart->SetSortType(TkvcSortType::kvcValue);
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->Series(0)->Title(), sum + ", year: 2001");
    EXPECT_EQ(Points(chart->Series(0)), (std::vector<double>{10, 30, 50}));

    // Other kinds keep their series titles as they were.
    chart->SetDefaultSeries(TkvSeries::csBar);
    // Bars bring back both series, with plain member titles; Series(1) is 2001.
    ASSERT_EQ(chart->SeriesCount(), 2);
    EXPECT_EQ(chart->Series(1)->Title(), "2001");
}

} // namespace
