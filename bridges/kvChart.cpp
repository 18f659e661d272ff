/*
 * Turns one summary of a grid's view into chart series. SyncFromCube reads one aggregate for each
 * pair of a chart-side label node and an other-side label node into FSeriesTable (one entry per
 * series, one item per point) and FCategories (labels that point at items through DataIndex). It
 * then calls ApplySort, which reorders only FCategories and ends in RebuildChart. RebuildChart
 * filters, colours and creates the plat series from those tables. SetTrelmGrid binds the chart to
 * a grid and its view, and the view's CM_GRIDINFO messages decide when the tables are read again.
 * Event handlers receive copies of the view's sum indexes.
 */
#include "bridges/kvChart.h"

#include <algorithm>
#include <cmath>

#include "grid/kvGrid.h"
#include "platform/runtime/QuickSort.h"

namespace kv {

using plat::TChartSeries;

// ================================================================ colour scale
namespace {

// One channel of the hue-lightness-saturation rule; hue in degrees, less than a turn off 0..360.
double HueChannel(double m1, double m2, double hue) {
    // The callers pass hue + 120 (at most 370) and hue - 120 (at least -120), so one wrap is
    // enough.
    if (hue < 0)
        hue += 360;
    else if (hue >= 360)
        hue -= 360;
    if (hue < 60) return m1 + (m2 - m1) * hue / 60;
    if (hue < 180) return m2;
    if (hue < 240) return m1 + (m2 - m1) * (240 - hue) / 60;
    return m1;
}

// Rounding halves to even, as the runtime's Round, without its range checks: every value here
// lies within 0..255.
Integer Channel(double c) {
    // For example, 255 × 0.25 = 63.75 gives 64, and 255 × 0.75 = 191.25 gives 191.
    return static_cast<Integer>(std::clamp(std::nearbyint(255 * c), 0.0, 255.0));
}

} // namespace

TColor ChartScaleColor(Double x) {
    // Outside 0..1 the hue and the saturation would leave their ranges and a channel could
    // spill into its neighbour's byte.
    if (!(x >= 0)) x = 0;
    if (x > 1) x = 1;
    // x = 1 gives hue 0 and x = 0 gives hue 250. Traced for x = 1: s = 1, m2 = 1, m1 = 0, and the
    // channels come out as RGB(255, 0, 0). For x = 0: s = 0.5, m2 = 0.75, m1 = 0.25, giving
    // RGB(85, 64, 191).
    const double hue = std::nearbyint(250 * (1 - x));
    const double l = 0.5;
    // The saturation runs from 0.5 to 1 in steps of 0.02: x = 0.5 gives (25 + 50) / 100 = 0.75.
    const double s = (std::trunc(50 * x) + 50) / 100;
    // l is fixed at 0.5, so the first branch is the one taken: m2 = 0.5 × (1 + s).
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    return RGB(Channel(HueChannel(m1, m2, hue + 120)), Channel(HueChannel(m1, m2, hue)),
               Channel(HueChannel(m1, m2, hue - 120)));
}

// ================================================================ TkvChartFilter
TkvChartFilter::TkvChartFilter(TQuarlexChart* Chart) : FChart(Chart) {}

void TkvChartFilter::Assign(const TPersistent* Source) {
    // Only the four filter settings are copied. FChart keeps pointing at this filter's own chart.
    // Any other kind of source goes to the base Assign.
    if (auto* other = dynamic_cast<const TkvChartFilter*>(Source)) {
        FItemsCount = other->FItemsCount;
        FMinValue = other->FMinValue;
        FMaxValue = other->FMaxValue;
        FMode = other->FMode;
        return;
    }
    TPersistent::Assign(Source);
}

// ================================================================ TQuarlexChart
TQuarlexChart::TQuarlexChart(TComponent* AOwner)
    : plat::TChart(AOwner), FFilter(std::make_unique<TkvChartFilter>(this)),
      FEventSumIndex(std::make_unique<TIntegerArray>()) {
    // All of the view's notifications arrive through this one message.
    SetMessageHandler(CM_GRIDINFO, [this](TMessage& message) { CMGridInfoMessage(message); });
}

TQuarlexChart::~TQuarlexChart() {
    // The view must not go on posting to a chart that is gone.
    if (FGridInfo != nullptr) FGridInfo->RemoveLinkedControl(this);
    FGridInfo = nullptr;
    // Dropping the free notification keeps the grid from calling Notification on this chart after
    // it is gone.
    if (FTrelmGrid != nullptr) FTrelmGrid->RemoveFreeNotification(this);
    FTrelmGrid = nullptr;
    ClearData();
}

bool TQuarlexChart::Loading() const {
    return ComponentState().Contains(TComponentStateItem::csLoading) ||
           ComponentState().Contains(TComponentStateItem::csReading);
}

void TQuarlexChart::Notification(TComponent* AComponent, TOperation Operation) {
    plat::TChart::Notification(AComponent, Operation);
    // Only the removal of a component that is not null is handled here.
    if (Operation != TOperation::opRemove || AComponent == nullptr) return;
    // The grid frees its view before the grid itself is gone: the view must be forgotten first,
    // so that nothing reaches it when the grid's removal follows.
    if (AComponent == FGridInfo) {
        FGridInfo = nullptr;
        // While the chart is being destroyed, it only forgets the view and leaves clearing to the
        // destructor.
        if (!ComponentState().Contains(TComponentStateItem::csDestroying)) {
            ClearData();
            ClearSeries();
        }
    }
    if (AComponent == FTrelmGrid) {
        if (ComponentState().Contains(TComponentStateItem::csDestroying)) {
            FTrelmGrid = nullptr;
            return;
        }
        // SetTrelmGrid(nullptr) drops the free notification and finds no view, so it calls
        // SyncFromCube, which clears the tables and the series.
        SetTrelmGrid(nullptr);
    }
}

// ---------------------------------------------------------------- binding
void TQuarlexChart::SetTrelmGrid(TCustomQuarlexGrid* Value) {
    TGridInfo* view = Value != nullptr ? Value->GridInfo() : nullptr;
    // The chart unlinks from the old view only when the view actually changes.
    if (FGridInfo != nullptr && FGridInfo != view) FGridInfo->RemoveLinkedControl(this);
    FGridInfo = view;
    if (Value == FTrelmGrid) return;
    if (FTrelmGrid != nullptr) FTrelmGrid->RemoveFreeNotification(this);
    FTrelmGrid = Value;
    if (FTrelmGrid != nullptr) FTrelmGrid->FreeNotification(this);
    // Once linked, the chart reads the view at the view's messages. Without a view, SyncFromCube
    // only clears and returns false.
    if (FGridInfo != nullptr)
        FGridInfo->AddLinkedControl(this);
    else
        SyncFromCube();
}

void TQuarlexChart::CMGridInfoMessage(TMessage& Message) {
    // A chart still being read from its form has no settings yet: it reads the view at the
    // view's next message after loading.
    if (Loading()) return;
    // The event code sits in the low byte of WParam.
    switch (static_cast<TGridInfoEvent>(Message.WParam & 0xFF)) {
    case TGridInfoEvent::geSourceChange:
    case TGridInfoEvent::gePivot:
    case TGridInfoEvent::gePivotStateChange:
    case TGridInfoEvent::geAggregateChanged:
    case TGridInfoEvent::geQuarlexChanged:
    // Member filters, groups and fact edits come as page changes, and both of these rebuild
    // the label trees the tables were read from.
    case TGridInfoEvent::gePageChanged:
    case TGridInfoEvent::geTotalAppearanceChanged:
        SyncFromCube();
        break;
    case TGridInfoEvent::geRowsSort:
    case TGridInfoEvent::geColsSort:
        // The grid's row or column order matters only when the chart follows the grid's order.
        if (FSortType == TkvcSortType::kvcGrid) SyncFromCube();
        break;
    default:
        break;
    }
    // Every event is also passed on to the default handler, including the ones ignored here.
    DefaultHandler(Message);
}

// ---------------------------------------------------------------- property setters
void TQuarlexChart::SetDefaultSeries(TkvSeries Value) {
    if (Value == FDefaultSeries) return;
    FDefaultSeries = Value;
    // SyncFromCube ends in ApplySort and RebuildChart, so the series are created again with the
    // new type.
    SyncFromCube();
}

void TQuarlexChart::SetFilter(const TkvChartFilter* Value) {
    // Only the settings are copied into the chart's own filter. The caller keeps ownership of
    // Value.
    FFilter->Assign(Value);
}

void TQuarlexChart::SetFiltered(bool Value) {
    if (Value == FFiltered) return;
    FFiltered = Value;
    // RebuildChart filters and colours the tables already read; it does not read the view again.
    RebuildChart();
}

void TQuarlexChart::SetShowZero(bool Value) {
    if (Value == FShowZero) return;
    FShowZero = Value;
    RebuildChart();
}

void TQuarlexChart::SetUseDimension(TkvDimensionType Value) {
    if (Value == FUseDimension) return;
    FUseDimension = Value;
    SyncFromCube();
}

void TQuarlexChart::SetTotalDimension(bool Value) {
    if (Value == FTotalDimension) return;
    FTotalDimension = Value;
    SyncFromCube();
}

void TQuarlexChart::SetSortType(TkvcSortType Value) {
    if (Value == FSortType) return;
    FSortType = Value;
    // kvcGrid reads the view again. The other sort types reorder the categories already read.
    if (Value == TkvcSortType::kvcGrid)
        SyncFromCube();
    else
        ApplySort();
}

void TQuarlexChart::SetMarksVisible(bool Value) {
    if (Value == FMarksVisible) return;
    // The marks of the existing series are changed in place. CreateSeries applies FMarksVisible to
    // series made later.
    for (Integer i = 0; i < SeriesCount(); ++i)
        Series(i)->Marks()->SetVisible(Value);
    FMarksVisible = Value;
}

void TQuarlexChart::SetDefaultMarkType(plat::TSeriesMarksStyle Value) {
    if (Value == FDefaultMarkStyle) return;
    for (Integer i = 0; i < SeriesCount(); ++i)
        Series(i)->Marks()->SetStyle(Value);
    FDefaultMarkStyle = Value;
}

void TQuarlexChart::SetColorSchema(TkvcColorSchema Value) {
    if (Value == FColorSchema) return;
    FColorSchema = Value;
    // ApplyColorSchema computes the colours on the current tables, then RebuildChart redraws.
    ApplyColorSchema();
    RebuildChart();
}

void TQuarlexChart::SetColorSchemaDimension(TkvRangeType Value) {
    if (Value == FColorSchemaDimension) return;
    FColorSchemaDimension = Value;
    ApplyColorSchema();
    RebuildChart();
}

void TQuarlexChart::SetControlSummaryName(const String& Value) {
    if (Value == FControlSummaryName) return;
    FControlSummaryName = Value;
    // The name selects which summary SyncFromCube reads.
    SyncFromCube();
}

// ---------------------------------------------------------------- tables
const String& TQuarlexChart::SeriesCaption(Integer Series) const {
    // at() throws std::out_of_range for an index outside the table.
    return FSeriesTable.at(static_cast<size_t>(Series)).Caption;
}

const String& TQuarlexChart::CategoryLabel(Integer Point) const {
    return FCategories.at(static_cast<size_t>(Point)).Label;
}

Integer TQuarlexChart::CategoryDataIndex(Integer Point) const {
    return FCategories.at(static_cast<size_t>(Point)).DataIndex;
}

void TQuarlexChart::ClearData() {
    // FKept holds pointers into the items of FSeriesTable, so it is emptied together with them.
    FKept.clear();
    FSeriesTable.clear();
    FCategories.clear();
}

void TQuarlexChart::ClearSeries() {
    while (SeriesCount() > 0) {
        // Series are taken from the last one first, and each is detached from its data source and
        // from the chart before it is deleted.
        TChartSeries* series = Series(SeriesCount() - 1);
        series->SetDataSource(nullptr);
        series->SetParentChart(nullptr);
        delete series;
    }
}

TkvChartItem* TQuarlexChart::GetItem(Integer Point, Integer Series) {
    // Point indexes the current, possibly sorted, order of FCategories. DataIndex then picks the
    // item at the same position in every series.
    if (Point < 0 || Point >= CategoryCount() || Series < 0 || Series >= SeriesEntryCount()) return nullptr;
    auto& items = FSeriesTable[static_cast<size_t>(Series)].Items;
    const auto data = static_cast<size_t>(FCategories[static_cast<size_t>(Point)].DataIndex);
    return data < items.size() ? &items[data] : nullptr;
}

// Builds the view's sum index for one item. It sets the point member, and the series member too
// unless totals were read. Every other slot comes from the first data cell (FReadTotals) or is -1,
// meaning a total. Slots are found through ActiveIndexOfDim: if dimension 3 sits in slot 1, the
// member is written to index[1]. The result is the view's own buffer.
TIntegerArray* TQuarlexChart::DataSumIndex(Integer DataIndex, Integer Series) {
    if (FGridInfo == nullptr || !FGridInfo->GetActive() || Series < 0 || Series >= SeriesEntryCount())
        return nullptr;
    const auto& items = FSeriesTable[static_cast<size_t>(Series)].Items;
    if (DataIndex < 0 || static_cast<size_t>(DataIndex) >= items.size()) return nullptr;
    const TkvChartItem& item = items[static_cast<size_t>(DataIndex)];
    const TIntegerArray* positions = FGridInfo->ActiveIndexOfDim();
    auto position = [positions](Integer dimID) {
        return positions != nullptr && dimID >= 0 && dimID < positions->Count() ? positions->GetItem(dimID)
                                                                                : -1;
    };
    TIntegerArray* index;
    if (FReadTotals) {
        // The first data cell with the series side's first dimension totalled: what was read.
        index = FGridInfo->RowCol2SumIndex(0, 0);
        if (index == nullptr) return nullptr;
        const Integer other = position(FSeriesDimID);
        if (other >= 0 && other < index->Count()) index->PutItem(other, -1);
    } else {
        // The cell of two root nodes: their own members, every other position a total.
        index = FGridInfo->CreateSumIndex();
        if (index == nullptr) return nullptr;
        index->FillWith(-1);
        const Integer s = position(FSeriesDimID);
        if (s >= 0 && s < index->Count()) index->PutItem(s, item.SeriesMember);
    }
    const Integer p = position(FPointDimID);
    if (p >= 0 && p < index->Count()) index->PutItem(p, item.PointMember);
    return index;
}

TIntegerArray* TQuarlexChart::GetSumIndex(Integer Point, Integer Series) {
    if (Point < 0 || Point >= CategoryCount()) return nullptr;
    return DataSumIndex(FCategories[static_cast<size_t>(Point)].DataIndex, Series);
}

TIntegerArray* TQuarlexChart::EventSumIndex(Integer DataIndex, Integer Series) {
    // The events get a copy: the view's buffer changes with the next call into the view, which
    // a handler may well make.
    const TIntegerArray* shared = DataSumIndex(DataIndex, Series);
    if (shared == nullptr) {
        // When no index can be built, handlers get an empty array rather than null.
        FEventSumIndex->Clear();
    } else {
        FEventSumIndex->SetCount(shared->Count());
        std::copy_n(shared->List(), shared->Count(), FEventSumIndex->List());
    }
    return FEventSumIndex.get();
}

// ---------------------------------------------------------------- reading the view
bool TQuarlexChart::SyncFromCube() {
    // Clearing first means any early return leaves an empty chart with both dimension IDs set to
    // -1.
    ClearData();
    ClearSeries();
    FPointDimID = FSeriesDimID = -1;
    FReadTotals = false;
    if (FGridInfo == nullptr || !FGridInfo->GetActive()) return false;
    FValueCaption.clear();

    // The summary: the one named, else the first visible one.
    TSummarySettings* settings = FGridInfo->SummarySettings();
    if (settings == nullptr) return false;
    TSummaryInfo* summary = nullptr;
    // First pass: a summary whose display name (if calculated) or field name matches
    // FControlSummaryName, ignoring case. Second pass: the first visible summary.
    for (int i = 0; i < settings->Count() && summary == nullptr; ++i) {
        TSummaryInfo* info = settings->Items(i);
        const String& name = info->GetCalculated() ? info->DisplayName() : info->FieldName();
        if (AnsiSameText(name, FControlSummaryName)) summary = info;
    }
    for (int i = 0; i < settings->Count() && summary == nullptr; ++i)
        if (settings->Items(i)->Visible()) summary = settings->Items(i);
    if (summary == nullptr) return false;

    // The function: the first visible one. The engine's own accessor, as a calculated summary
    // refuses to hand out any function but Sum.
    Integer function = 0;
    // The loop stops at the last function without checking it, so the test below covers that case.
    while (function < FunctionCount - 1 && !summary->Function(function)->Visible())
        ++function;
    if (!summary->Function(function)->Visible()) return false;
    FFunction = static_cast<TFunction>(function);
    FValueCaption = summary->DisplayName() + " (" + FunctionStrings[FFunction] + ")";

    // The sides.
    const bool rows = FUseDimension == TkvDimensionType::kvcRows;
    const TIntegerArray* chartDims = rows ? FGridInfo->RowDimIDs() : FGridInfo->ColDimIDs();
    const TIntegerArray* otherDims = rows ? FGridInfo->ColDimIDs() : FGridInfo->RowDimIDs();
    const TLabelNodes* points = rows ? FGridInfo->RowLabelNodes() : FGridInfo->ColLabelNodes();
    const TLabelNodes* series = rows ? FGridInfo->ColLabelNodes() : FGridInfo->RowLabelNodes();
    if (chartDims == nullptr || chartDims->Count() == 0 || points == nullptr || points->Count() == 0 ||
        series == nullptr || series->Count() == 0)
        return false;
    // Only the first dimension of each side is used.
    const Integer chartDim = chartDims->GetItem(0);
    const Integer otherDim = otherDims != nullptr && otherDims->Count() > 0 ? otherDims->GetItem(0) : -1;

    auto appearance = [](const TLabelNode* node) {
        return node->DimensionState != nullptr ? node->DimensionState->TotalAppearance()
                                               : TTotalAppearance::taInvisible;
    };
    // A leading or trailing total is left out.
    auto range = [&](const TLabelNodes* nodes, Integer& first, Integer& last) {
        // The total is judged by the first node's dimension state. For example, with 5 nodes and
        // taFirst, the range becomes 1..4; with taLast, it becomes 0..3.
        first = 0;
        last = nodes->Count() - 1;
        const TTotalAppearance shown = appearance(nodes->Items(0));
        if (shown == TTotalAppearance::taFirst) ++first;
        if (shown == TTotalAppearance::taLast) --last;
    };
    Integer pointFirst, pointLast, seriesFirst, seriesLast;
    range(points, pointFirst, pointLast);
    if (FTotalDimension) {
        // The single series is the total node: the first node when totals come first, otherwise
        // the last node.
        seriesFirst = seriesLast =
            appearance(series->Items(0)) == TTotalAppearance::taFirst ? 0 : series->Count() - 1;
    } else {
        range(series, seriesFirst, seriesLast);
    }
    FDimensionCaption = FGridInfo->GetDimensionDisplayName(chartDim);

    const TIntegerArray* positions = FGridInfo->ActiveIndexOfDim();
    auto position = [positions](Integer dimID) {
        return positions != nullptr && dimID >= 0 && dimID < positions->Count() ? positions->GetItem(dimID)
                                                                                : -1;
    };
    const Integer pointAt = position(chartDim);
    const Integer seriesAt = position(otherDim);
    FPointDimID = chartDim;
    FSeriesDimID = otherDim;
    // These three fields let DataSumIndex rebuild the same cell later on.
    FReadTotals = FTotalDimension;

    // The cells are read through an index of the chart's own: a calculated summary evaluates its
    // formula through the view, which may reuse the view's buffers meanwhile.
    TIntegerArray cell;
    if (FTotalDimension) {
        const TIntegerArray* first = FGridInfo->RowCol2SumIndex(0, 0);
        if (first != nullptr) {
            cell.SetCount(first->Count());
            std::copy_n(first->List(), first->Count(), cell.List());
        }
        // The series slot becomes -1, so each cell totals the other side.
        if (seriesAt >= 0 && seriesAt < cell.Count()) cell.PutItem(seriesAt, -1);
    } else if (const TIntegerArray* shape = FGridInfo->CreateSumIndex()) {
        cell.SetCount(shape->Count());
        // CreateSumIndex gives only the size; every slot starts as -1, a total.
        cell.FillWith(-1);
    }

    // When the range is empty (for example, a single node that is a total gives first = 1 and last
    // = 0), the count is 0 rather than negative.
    const Integer pointCount = std::max(0, pointLast - pointFirst + 1);
    FSeriesTable.reserve(static_cast<size_t>(std::max(0, seriesLast - seriesFirst + 1)));
    FCategories.reserve(static_cast<size_t>(pointCount));
    for (Integer s = seriesFirst; s <= seriesLast; ++s) {
        const TLabelNode* seriesNode = series->Items(s);
        FSeriesTable.push_back({seriesNode->GetLabelText(), {}});
        auto& items = FSeriesTable.back().Items;
        items.reserve(static_cast<size_t>(pointCount));
        const Integer seriesMember = FTotalDimension ? -1 : seriesNode->MemberIndex;
        // The series slot is set once per series node; the point slot changes for each point.
        if (!FTotalDimension && seriesAt >= 0 && seriesAt < cell.Count())
            cell.PutItem(seriesAt, seriesMember);
        Integer counter = 0;
        for (Integer p = pointFirst; p <= pointLast; ++p) {
            const TLabelNode* pointNode = points->Items(p);
            // Nodes without a member are skipped without advancing counter, so DataIndex equals
            // the item's position in Items.
            if (pointNode->MemberIndex == -1) continue;
            if (pointAt >= 0 && pointAt < cell.Count()) cell.PutItem(pointAt, pointNode->MemberIndex);
            Double value = 0;
            // A failed read also resets value to 0, whatever GetAggregate may have left in it.
            if (!summary->GetAggregate(&cell, FFunction, value)) value = 0;
            TkvChartItem item;
            item.Value = value;
            item.PointMember = pointNode->MemberIndex;
            item.SeriesMember = seriesMember;
            items.push_back(item);
            // Categories are taken from the first series only. Every series walks the same point
            // nodes, so item positions line up with DataIndex.
            if (s == seriesFirst) FCategories.push_back({pointNode->GetLabelText(), counter});
            ++counter;
        }
    }
    ApplySort();
    return true;
}

// ---------------------------------------------------------------- sorting
void TQuarlexChart::ApplySort() {
    // Always ascending and case-insensitive from here; the order comes from FSortType.
    SortOnDimension(false, true, 0);
    RebuildChart();
}

void TQuarlexChart::SortOnDimension(bool Descending, bool IgnoreCase, Integer Index) {
    if (FSeriesTable.empty()) return;
    FDescending = Descending;
    FIgnoreCase = IgnoreCase;
    // With no categories, R is -1 and QuickSort returns at once.
    QuickSort(0, CategoryCount() - 1,
              [this](const Variant& Item1, const Variant& Item2) { return CompareValues(Item1, Item2); });
}

// kvcGrid, and any value not listed, sorts on DataIndex, which is the view's order.
Variant TQuarlexChart::SortKey(Integer i) {
    switch (FSortType) {
    case TkvcSortType::kvcName:
        return Variant(FCategories[static_cast<size_t>(i)].Label);
    case TkvcSortType::kvcValue: {
        // The value sort follows the series FSortSeries. A missing item counts as 0.
        const TkvChartItem* item = GetItem(i, FSortSeries);
        return Variant(item != nullptr ? item->Value : 0.0);
    }
    case TkvcSortType::kvcGrid:
        break;
    }
    return Variant(FCategories[static_cast<size_t>(i)].DataIndex);
}

void TQuarlexChart::QuickSort(Integer L, Integer R, const TkvCompareValues& Compare) {
    if (L < 0 || R >= CategoryCount() || R <= L) return;
    // Categories the comparison calls equal (equal values, say) keep the view's order, so the
    // same values always give the same chart. The library's quicksort keeps inside the range
    // whatever a descendant's comparison answers.
    plat::QuickSortRange(
        L, R,
        [&](Integer i, Integer p) -> Integer {
            // Ties fall back to DataIndex, so no two categories ever compare equal.
            const Integer c = Compare(SortKey(i), SortKey(p));
            if (c != 0) return c;
            const Integer a = FCategories[static_cast<size_t>(i)].DataIndex;
            const Integer b = FCategories[static_cast<size_t>(p)].DataIndex;
            return (a > b) - (a < b);
        },
        [this](Integer i, Integer j) {
            // Only the categories move. The items stay in place and are still reached through
            // DataIndex.
            std::swap(FCategories[static_cast<size_t>(i)], FCategories[static_cast<size_t>(j)]);
        });
}

Integer TQuarlexChart::CompareValues(const Variant& Item1, const Variant& Item2) {
    Integer result = 0;
    // Strings are compared with the locale collation (case-insensitive when FIgnoreCase); other
    // Variants use their comparison operators.
    if (VarIsStr(Item1)) {
        const String a = Item1.AsString(), b = Item2.AsString();
        result = FIgnoreCase ? AnsiCompareText(a, b) : AnsiCompareStr(a, b);
    } else if (Item1 > Item2) {
        result = 1;
    } else if (Item1 < Item2) {
        result = -1;
    }
    // kvcGrid is never reversed.
    if (FDescending && FSortType != TkvcSortType::kvcGrid) result = -result;
    return result;
}

// ---------------------------------------------------------------- filter and colours
void TQuarlexChart::ApplyFilter() {
    FKept.clear();
    // Every mode except kvfValuesBounds keeps a count of items. kvfMinValuesCount keeps the
    // smallest; the other count modes keep the largest. The count covers all series together,
    // since FKept is shared.
    const bool byCount = FFilter->Mode() != TkvChartFilterMode::kvfValuesBounds;
    const bool keepSmallest = FFilter->Mode() == TkvChartFilterMode::kvfMinValuesCount;
    const size_t capacity = static_cast<size_t>(std::max(0, FFilter->ItemsCount()));
    if (byCount && FFiltered) FKept.reserve(capacity);
    for (TSeriesEntry& entry : FSeriesTable)
        for (TkvChartItem& item : entry.Items) {
            // Zero values are hidden before any filter applies.
            if (!FShowZero && item.Value == 0) {
                item.Visible = false;
                continue;
            }
            if (!FFiltered) {
                item.Visible = true;
                continue;
            }
            if (!byCount) {
                // Both bounds are exclusive.
                item.Visible = FFilter->MinValue() < item.Value && item.Value < FFilter->MaxValue();
                continue;
            }
            if (capacity == 0) {
                item.Visible = false;
                continue;
            }
            // A full list takes a new item only if it strictly beats the last kept one. Example
            // with capacity 2 keeping the largest, values 5, 9, 7: the list goes [5], then [9, 5],
            // then 7 pushes out 5, giving [9, 7].
            if (FKept.size() >= capacity) {
                const Double last = FKept.back()->Value;
                if (keepSmallest ? !(last > item.Value) : !(last < item.Value)) {
                    item.Visible = false;
                    continue;
                }
            }
            // Kept: it takes the last kept item's place when the list is full, then moves in
            // front of the first kept item beyond it, behind those equal to it.
            item.Visible = true;
            if (FKept.size() >= capacity) {
                FKept.back()->Visible = false;
                FKept.pop_back();
            }
            // This finds the first kept value strictly worse than the item, so an item equal to
            // kept ones lands behind them.
            auto beyond = std::find_if(FKept.begin(), FKept.end(), [&](const TkvChartItem* kept) {
                return keepSmallest ? kept->Value > item.Value : kept->Value < item.Value;
            });
            FKept.insert(beyond, &item);
        }
}

void TQuarlexChart::ColorItem(TkvChartItem& item, Integer DataIndex, Integer Series, Double Min, Double Max,
                              TColor Fallback) {
    if (Min == Max) {
        item.Color = Fallback;
    } else {
        // With Min 10, Max 30 and value 25, x is 0.75 for kvcHighestIsHot and 0.25 otherwise.
        const Double x = FColorSchema == TkvcColorSchema::kvcHighestIsHot ? (item.Value - Min) / (Max - Min)
                                                                          : (Max - item.Value) / (Max - Min);
        item.Color = ChartScaleColor(x);
    }
    // The handler gets the colour by reference and may replace it.
    if (OnColorRequest) OnColorRequest(this, EventSumIndex(DataIndex, Series), item.Color);
}

void TQuarlexChart::ApplyColorSchema() {
    if (FSeriesTable.empty()) return;
    constexpr TColor fallback = 255;
    const Integer seriesCount = SeriesEntryCount();
    // The range of a run: the first item seeds it, further items count when shown (or when
    // nothing is filtered).
    struct TRange {
        Double Min = 0, Max = 0;
        bool Seeded = false;
        void Add(const TkvChartItem& item, bool counts) {
            if (!Seeded) {
                Min = Max = item.Value;
                Seeded = true;
            } else if (counts) {
                Min = std::min(Min, item.Value);
                Max = std::max(Max, item.Value);
            }
        }
    };
    auto counts = [this](const TkvChartItem& item) { return !FFiltered || item.Visible; };
    auto seriesRange = [&](const TSeriesEntry& entry) {
        TRange range;
        for (const TkvChartItem& item : entry.Items)
            range.Add(item, counts(item));
        return range;
    };

    switch (FColorSchemaDimension) {
    // No scale here: every item gets the automatic colour, and the handler is still asked.
    case TkvRangeType::kvrDefault:
        for (Integer s = 0; s < seriesCount; ++s) {
            auto& items = FSeriesTable[static_cast<size_t>(s)].Items;
            for (size_t i = 0; i < items.size(); ++i) {
                items[i].Color = plat::clChartAutomatic;
                if (OnColorRequest)
                    OnColorRequest(this, EventSumIndex(static_cast<Integer>(i), s), items[i].Color);
            }
        }
        break;
    case TkvRangeType::kvrRows:
        for (Integer s = 0; s < seriesCount; ++s) {
            auto& items = FSeriesTable[static_cast<size_t>(s)].Items;
            // Each series is scaled against its own range.
            const TRange range = seriesRange(FSeriesTable[static_cast<size_t>(s)]);
            for (size_t i = 0; i < items.size(); ++i)
                ColorItem(items[i], static_cast<Integer>(i), s, range.Min, range.Max, fallback);
        }
        break;
    case TkvRangeType::kvrColumns: {
        // Every series has the same number of items, since SyncFromCube builds them all from the
        // same point nodes.
        const size_t points = FSeriesTable.front().Items.size();
        for (size_t i = 0; i < points; ++i) {
            TRange range;
            for (const TSeriesEntry& entry : FSeriesTable)
                if (i < entry.Items.size()) range.Add(entry.Items[i], counts(entry.Items[i]));
            for (Integer s = 0; s < seriesCount; ++s) {
                auto& items = FSeriesTable[static_cast<size_t>(s)].Items;
                if (i < items.size())
                    ColorItem(items[i], static_cast<Integer>(i), s, range.Min, range.Max, fallback);
            }
        }
        break;
    }
    case TkvRangeType::kvrRowsCols: {
        TRange all;
        for (const TSeriesEntry& entry : FSeriesTable) {
            const TRange range = seriesRange(entry);
            // A series without items has no range and is skipped.
            if (!range.Seeded) continue;
            if (!all.Seeded) {
                all = range;
            } else {
                all.Min = std::min(all.Min, range.Min);
                all.Max = std::max(all.Max, range.Max);
            }
        }
        for (Integer s = 0; s < seriesCount; ++s) {
            auto& items = FSeriesTable[static_cast<size_t>(s)].Items;
            for (size_t i = 0; i < items.size(); ++i)
                ColorItem(items[i], static_cast<Integer>(i), s, all.Min, all.Max, fallback);
        }
        break;
    }
    }
}

// ---------------------------------------------------------------- series
String TQuarlexChart::PieCaption(const String& SeriesCaption) const {
    // For example, dimension "Region", series "North" and value caption "Sales (Sum)" give "Sales
    // (Sum), Region: North".
    const String member = FSeriesDimID >= 0 && FGridInfo != nullptr
                              ? FGridInfo->GetDimensionDisplayName(FSeriesDimID) + ": " + SeriesCaption
                              : SeriesCaption;
    if (FValueCaption.empty()) return member;
    return member.empty() ? FValueCaption : FValueCaption + ", " + member;
}

TChartSeries* TQuarlexChart::CreateSeries(const String& Caption) {
    TChartSeries* series = nullptr;
    switch (FDefaultSeries) {
    case TkvSeries::csLine:
        series = new plat::TLineSeries(this);
        break;
    case TkvSeries::csBar:
        series = new plat::TBarSeries(this);
        break;
    case TkvSeries::csHorBar:
        series = new plat::THorizBarSeries(this);
        break;
    case TkvSeries::csArea:
        series = new plat::TAreaSeries(this);
        break;
    case TkvSeries::csPoint:
        series = new plat::TPointSeries(this);
        break;
    case TkvSeries::csPie:
        series = new plat::TPieSeries(this);
        break;
    }
    series->Marks()->SetVisible(FMarksVisible);
    series->Marks()->SetStyle(FDefaultMarkStyle);
    // A pie shows one series alone, and its title is all that says which one.
    if (!FTotalDimension || FDefaultSeries == TkvSeries::csPie) series->SetTitle(Caption);
    series->SetParentChart(this);
    if (FDefaultSeries != TkvSeries::csPie) {
        series->SetHorizAxis(plat::aBottomAxis);
        series->SetVertAxis(plat::aLeftAxis);
    }
    // mbNone draws each bar series on its own rather than stacked.
    if (FDefaultSeries == TkvSeries::csBar) static_cast<plat::TBarSeries*>(series)->SetMultiBar(plat::mbNone);
    // The handler runs after the series is configured and attached to the chart.
    if (OnNewSeries) OnNewSeries(this, series);
    return series;
}

void TQuarlexChart::RebuildChart() {
    ClearSeries();
    if (FGridInfo == nullptr || !FGridInfo->GetActive()) return;
    // The filter runs before the colours because the colour ranges read Visible.
    ApplyFilter();
    ApplyColorSchema();

    const Integer categories = CategoryCount();
    // shown[i] counts the series in which category i is visible.
    std::vector<Integer> shown(static_cast<size_t>(categories), 0);
    for (Integer s = 0; s < SeriesEntryCount(); ++s)
        for (Integer i = 0; i < categories; ++i)
            if (const TkvChartItem* item = GetItem(i, s); item != nullptr && item->Visible)
                ++shown[static_cast<size_t>(i)];

    // A pie can show one series only: the first in the view's order (the one the value sort
    // follows too), named with the values and the member it shows, so that nobody takes one
    // member's share for the whole.
    const bool pie = FDefaultSeries == TkvSeries::csPie;
    auto anyVisible = [](const TSeriesEntry& entry) {
        return std::any_of(entry.Items.begin(), entry.Items.end(),
                           [](const TkvChartItem& i) { return i.Visible; });
    };
    Integer pieEntry = -1;
    for (Integer s = 0; pie && pieEntry < 0 && s < SeriesEntryCount(); ++s)
        if (anyVisible(FSeriesTable[static_cast<size_t>(s)])) pieEntry = s;

    // Series entries without a visible item get no series at all.
    for (Integer s = SeriesEntryCount() - 1; s >= 0; --s) {
        const TSeriesEntry& entry = FSeriesTable[static_cast<size_t>(s)];
        if (!anyVisible(entry) || (pie && s != pieEntry)) continue;
        TChartSeries* series = CreateSeries(pie ? PieCaption(entry.Caption) : entry.Caption);
        for (Integer i = 0; i < categories; ++i) {
            // When filtering, a category hidden in every series is dropped from all of them.
            if (FFiltered && shown[static_cast<size_t>(i)] == 0) continue;
            const TkvChartItem* item = GetItem(i, s);
            if (item == nullptr) continue;
            bool visible = item->Visible;
            // The handler may change visible for this one point.
            if (OnCanDrawItem) OnCanDrawItem(this, EventSumIndex(CategoryDataIndex(i), s), visible);
            if (visible)
                series->Add(item->Value, FCategories[static_cast<size_t>(i)].Label, item->Color);
            else
                series->AddNull(String());
        }
    }

    if (FDefaultSeries != TkvSeries::csPie) {
        // Horizontal bars swap the two axis titles.
        const bool across = FDefaultSeries == TkvSeries::csHorBar;
        BottomAxis()->Title()->SetCaption(across ? FValueCaption : FDimensionCaption);
        LeftAxis()->Title()->SetCaption(across ? FDimensionCaption : FValueCaption);
        BottomAxis()->SetVisible(true);
        LeftAxis()->SetVisible(true);
    }
}

} // namespace kv
