#pragma once
// A business chart that follows a pivot grid. The chart reads the root label nodes of one side of
// the grid's view as its categories (points) and those of the other side as its series, with one
// value per pair: the aggregate of one summary and one function at the cell of the two nodes. On
// top of that it hides values by a filter, sorts the categories, colours every point from a
// hot-to-cold scale and lets the application recolour, hide and customise through events.
//
// The chart keeps what it read in two tables: one item list per series, in the order read, and a
// category table that sorting permutes. Items keep the member indices of their two nodes, never
// the nodes: the view rebuilds its trees on most changes, and the chart must not hold on to them.

#include <functional>
#include <memory>
#include <vector>

#include "engine/kvQuarlex.h"
#include "platform/chart/Series.h"

namespace kv {

class TCustomQuarlexGrid;
class TQuarlexChart;

// What kind of series the chart makes.
enum class TkvSeries : Byte { csLine, csBar, csHorBar, csArea, csPoint, csPie };
// Which side of the view gives the categories.
enum class TkvDimensionType : Byte { kvcRows, kvcColumns };
// Over which items the colour scale's range is taken.
enum class TkvRangeType : Byte { kvrDefault, kvrRows, kvrColumns, kvrRowsCols };
enum class TkvcSortType : Byte { kvcName, kvcValue, kvcGrid };
enum class TkvChartFilterMode : Byte { kvfValuesBounds, kvfMinValuesCount, kvfMaxValuesCount };

// SumIndex is the cell index of the item, a copy that the chart owns: valid during the call.
using TkvColorRequestEvent = std::function<void(TObject* Sender, TIntegerArray* SumIndex, TColor& AColor)>;
using TkvCanDrawItemEvent = std::function<void(TObject* Sender, TIntegerArray* SumIndex, bool& AVisible)>;
using TkvSeriesEvent = std::function<void(TObject* Sender, plat::TChartSeries* ASeries)>;
using TkvCompareValues = std::function<Integer(const Variant& Item1, const Variant& Item2)>;

// The filter settings of a chart. Nothing here rebuilds the chart: the chart applies the filter
// at its next RebuildChart.
class TkvChartFilter : public TPersistent {
public:
    explicit TkvChartFilter(TQuarlexChart* Chart);
    // From another filter: ItemsCount, MinValue, MaxValue and Mode.
    void Assign(const TPersistent* Source) override;
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    Integer UpdateCount() const { return FUpdateCount; }

    TQuarlexChart* Chart() const { return FChart; }
    TkvChartFilterMode Mode() const { return FMode; }
    void SetMode(TkvChartFilterMode Value) { FMode = Value; }
    Integer ItemsCount() const { return FItemsCount; }
    void SetItemsCount(Integer Value) { FItemsCount = Value; }
    Double MinValue() const { return FMinValue; }
    void SetMinValue(Double Value) { FMinValue = Value; }
    Double MaxValue() const { return FMaxValue; }
    void SetMaxValue(Double Value) { FMaxValue = Value; }
    bool IsMinValueStored() const { return FMinValue != 0; }
    bool IsMaxValueStored() const { return FMaxValue != 0; }

private:
    TQuarlexChart* FChart;
    TkvChartFilterMode FMode = TkvChartFilterMode::kvfValuesBounds;
    Integer FUpdateCount = 0;
    Integer FItemsCount = 0;
    Double FMinValue = 0;
    Double FMaxValue = 0;
};

// One value of the chart: a series entry's item at one category.
struct TkvChartItem {
    Double Value = 0;
    TColor Color = plat::clChartAutomatic;
    // The members of the item's point node and series node (-1: the total).
    Integer PointMember = -1;
    Integer SeriesMember = -1;
    bool Visible = true;
};

class TQuarlexChart : public plat::TChart {
public:
    explicit TQuarlexChart(TComponent* AOwner);
    ~TQuarlexChart() override;

    // ---------------------------------------------------------------- properties
    TCustomQuarlexGrid* TrelmGrid() const { return FTrelmGrid; }
    // Binds the chart to the grid's view; the view at once tells the chart to read it.
    void SetTrelmGrid(TCustomQuarlexGrid* Value);
    TkvSeries DefaultSeries() const { return FDefaultSeries; }
    void SetDefaultSeries(TkvSeries Value);
    TkvChartFilter* Filter() const { return FFilter.get(); }
    void SetFilter(const TkvChartFilter* Value);
    bool Filtered() const { return FFiltered; }
    void SetFiltered(bool Value);
    bool ShowZero() const { return FShowZero; }
    void SetShowZero(bool Value);
    TkvDimensionType UseDimension() const { return FUseDimension; }
    void SetUseDimension(TkvDimensionType Value);
    bool TotalDimension() const { return FTotalDimension; }
    void SetTotalDimension(bool Value);
    TkvcSortType SortType() const { return FSortType; }
    void SetSortType(TkvcSortType Value);
    bool MarksVisible() const { return FMarksVisible; }
    void SetMarksVisible(bool Value);
    plat::TSeriesMarksStyle DefaultMarkStyle() const { return FDefaultMarkStyle; }
    void SetDefaultMarkType(plat::TSeriesMarksStyle Value);
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema Value);
    TkvRangeType ColorSchemaDimension() const { return FColorSchemaDimension; }
    void SetColorSchemaDimension(TkvRangeType Value);
    const String& ControlSummaryName() const { return FControlSummaryName; }
    void SetControlSummaryName(const String& Value);

    TkvColorRequestEvent OnColorRequest;
    TkvCanDrawItemEvent OnCanDrawItem;
    TkvSeriesEvent OnNewSeries;

    // ---------------------------------------------------------------- operations
    // Reads the view into the tables and rebuilds the chart; true when data were read.
    bool SyncFromCube();
    // The series anew from the tables: filter, colours, then one chart series per entry.
    void RebuildChart();
    void ApplyFilter();
    void ApplyColorSchema();
    // Sorts the categories by SortType, then rebuilds.
    void ApplySort();
    // Sorts the category table; Index is not used.
    void SortOnDimension(bool Descending, bool IgnoreCase, Integer Index);
    // Hoare's partitioning over category positions L..R, recursing on the left part.
    void QuickSort(Integer L, Integer R, const TkvCompareValues& Compare);
    virtual Integer CompareValues(const Variant& Item1, const Variant& Item2);
    plat::TChartSeries* CreateSeries(const String& Caption);
    // Frees every series of the chart, also those the application added.
    void ClearSeries();
    void ClearData();
    // The item at category position Point of series entry Series; nil out of range.
    TkvChartItem* GetItem(Integer Point, Integer Series);
    // The cell index of that item in the view's shared sum-index buffer (valid until the next
    // call into the view); nil without a view or out of range.
    TIntegerArray* GetSumIndex(Integer Point, Integer Series);

    // ---------------------------------------------------------------- what was read
    TGridInfo* GridInfo() const { return FGridInfo; }
    Integer SeriesEntryCount() const { return static_cast<Integer>(FSeriesTable.size()); }
    const String& SeriesCaption(Integer Series) const;
    Integer CategoryCount() const { return static_cast<Integer>(FCategories.size()); }
    const String& CategoryLabel(Integer Point) const;
    // The position of the category in the order it was read.
    Integer CategoryDataIndex(Integer Point) const;
    const String& ValueCaption() const { return FValueCaption; }
    const String& DimensionCaption() const { return FDimensionCaption; }
    TFunction ChartFunction() const { return FFunction; }
    bool Descending() const { return FDescending; }
    bool IgnoreCase() const { return FIgnoreCase; }

    // The view's message CM_GRIDINFO.
    void CMGridInfoMessage(TMessage& Message);

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    struct TSeriesEntry {
        String Caption;
        std::vector<TkvChartItem> Items; // in data order
    };
    struct TCategoryEntry {
        String Label;
        Integer DataIndex = 0;
    };
    bool Loading() const;
    // What a pie of the series entry shows: "Amount (Sum), OrderDate: 1994".
    String PieCaption(const String& SeriesCaption) const;
    // The sort key of category position i by SortType.
    Variant SortKey(Integer i);
    // Hands a copy of the item's cell index to an event.
    TIntegerArray* EventSumIndex(Integer Point, Integer Series);
    TIntegerArray* DataSumIndex(Integer DataIndex, Integer Series);
    void ColorItem(TkvChartItem& item, Integer DataIndex, Integer Series, Double Min, Double Max,
                   TColor Fallback);

    TCustomQuarlexGrid* FTrelmGrid = nullptr;
    TGridInfo* FGridInfo = nullptr;
    TkvSeries FDefaultSeries = TkvSeries::csBar;
    std::unique_ptr<TkvChartFilter> FFilter;
    bool FFiltered = false;
    bool FShowZero = false;
    TkvDimensionType FUseDimension = TkvDimensionType::kvcRows;
    bool FTotalDimension = false;
    TkvcSortType FSortType = TkvcSortType::kvcGrid;
    bool FMarksVisible = true;
    plat::TSeriesMarksStyle FDefaultMarkStyle = plat::smsValue;
    TkvcColorSchema FColorSchema = TkvcColorSchema::kvcHighestIsHot;
    TkvRangeType FColorSchemaDimension = TkvRangeType::kvrRows;
    String FControlSummaryName;

    std::vector<TSeriesEntry> FSeriesTable;
    std::vector<TCategoryEntry> FCategories;
    String FValueCaption;
    String FDimensionCaption;
    TFunction FFunction = TFunction::stSum;
    bool FDescending = false;
    bool FIgnoreCase = false;
    Integer FSortSeries = 0;
    // How the tables were read, for the cell index of an item: the dimensions of the point and
    // series nodes (-1: none) and whether the values are totals over the series side.
    Integer FPointDimID = -1;
    Integer FSeriesDimID = -1;
    bool FReadTotals = false;
    // The copy of a cell index handed to the events.
    std::unique_ptr<TIntegerArray> FEventSumIndex;
    // The kept items of the count filters, one list for the whole chart.
    std::vector<TkvChartItem*> FKept;
};

// The colour of a fraction on the hot-to-cold scale: 1 is red, 0 a half-saturated blue-violet.
// Fractions outside 0..1 take the nearer end.
TColor ChartScaleColor(Double x);

} // namespace kv

namespace kv::kvChart {

// Called once when the package is loaded into a designer: TQuarlexChart on the palette page
// "Quarlex".
void Register();

} // namespace kv::kvChart
