/*
 * Keeps a series' points in four parallel vectors (value, label, colour, null flag). Add, AddNull
 * and Clear grow or empty all four together, so one index addresses all of them. FGeometry is
 * separate and is only sized by ResetGeometry at draw time. Each setter that changes what is drawn
 * returns early on an equal value; otherwise it forwards to the parent chart's Changed, so a
 * series with no chart stays silent. A series joins and leaves a chart through SetParentChart and
 * its destructor, and its marks reach the chart through the series that owns them.
 */
#include "platform/chart/Series.h"

#include <cmath>

#include "platform/chart/ChartPaint.h"

namespace plat {

// Copies only from another TSeriesMarks, through the setters so the chart hears of a real change;
// any other source falls to the base class.
void TSeriesMarks::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TSeriesMarks*>(source)) {
        SetVisible(s->FVisible);
        SetStyle(s->FStyle);
        return;
    }
    TPersistent::Assign(source);
}

void TSeriesMarks::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    // FSeries is the owning series, given at construction; the chart is notified only while the
    // series belongs to one.
    if (TChart* chart = FSeries->ParentChart()) chart->Changed();
}

void TSeriesMarks::SetStyle(TSeriesMarksStyle style) {
    if (style == FStyle) return;
    FStyle = style;
    if (TChart* chart = FSeries->ParentChart()) chart->Changed();
}

// The marks are owned by this series and keep a pointer back to it, so they live exactly as long
// as the series.
TChartSeries::TChartSeries(TComponent* owner)
    : TComponent(owner), FMarks(std::make_unique<TSeriesMarks>(this)) {}

TChartSeries::~TChartSeries() {
    // A series still in a chart detaches itself before it is freed.
    if (FParentChart) FParentChart->DetachSeries(this);
}

void TChartSeries::SetParentChart(TChart* chart) {
    if (chart == FParentChart) return;
    // Detaches from the old chart before the pointer changes; the old geometry is dropped because
    // it was measured on the old chart's plot.
    if (FParentChart) FParentChart->DetachSeries(this);
    FParentChart = chart;
    FGeometry.clear();
    if (!chart) return;
    // Picked only while the colour is still automatic, by the number of series the chart holds
    // before this one joins; e.g. a chart with two series gives palette entry 2. A colour set by
    // hand, or picked in an earlier chart, is kept.
    if (FSeriesColor == clChartAutomatic) FSeriesColor = ChartPaletteColor(chart->SeriesCount());
    chart->AttachSeries(this);
}

void TChartSeries::SetTitle(const String& title) {
    if (title == FTitle) return;
    FTitle = title;
    Changed();
}

void TChartSeries::SetSeriesColor(TColor color) {
    if (color == FSeriesColor) return;
    FSeriesColor = color;
    Changed();
}

void TChartSeries::SetDataSource(TComponent* source) {
    if (source == FDataSource) return;
    // Cancels the old source's free notification so it no longer calls back into this series.
    if (FDataSource) FDataSource->RemoveFreeNotification(this);
    FDataSource = source;
    if (source) source->FreeNotification(this);
}

void TChartSeries::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Forgets the data source as it is freed, so the pointer never dangles.
    if (operation == TOperation::opRemove && component == FDataSource) FDataSource = nullptr;
}

Integer TChartSeries::Add(double value, const String& label, TColor color) {
    FValues.push_back(value);
    FLabels.push_back(label);
    FColors.push_back(color);
    FNulls.push_back(false);
    Changed();
    return Count() - 1;
}

Integer TChartSeries::AddNull(const String& label) {
    // A null point holds a zero value only to keep the vectors aligned; AbsTotal and the draws
    // skip it by its flag.
    FValues.push_back(0);
    FLabels.push_back(label);
    FColors.push_back(clChartAutomatic);
    FNulls.push_back(true);
    Changed();
    return Count() - 1;
}

namespace {
void CheckIndex(Integer index, Integer count) {
    // Raises EListError for a negative index or one at or past count; e.g. index 3 of 3 points
    // fails.
    if (index < 0 || index >= count) throw EListError(Format("List index out of bounds (%d)", {index}));
}
} // namespace

double TChartSeries::Value(Integer index) const {
    CheckIndex(index, Count());
    return FValues[static_cast<size_t>(index)];
}

const String& TChartSeries::Label(Integer index) const {
    CheckIndex(index, Count());
    return FLabels[static_cast<size_t>(index)];
}

TColor TChartSeries::ValueColor(Integer index) const {
    CheckIndex(index, Count());
    return FColors[static_cast<size_t>(index)];
}

bool TChartSeries::IsNull(Integer index) const {
    CheckIndex(index, Count());
    return FNulls[static_cast<size_t>(index)];
}

TColor TChartSeries::PointColor(Integer index) const {
    const TColor own = ValueColor(index);
    return own == clChartAutomatic ? FSeriesColor : own;
}

TColor TPieSeries::PointColor(Integer index) const {
    const TColor own = ValueColor(index);
    // Pie points without their own colour take the palette colour of their index, so neighbouring
    // slices differ.
    return own == clChartAutomatic ? ChartPaletteColor(index) : own;
}

void TChartSeries::Clear() {
    FValues.clear();
    FLabels.clear();
    FColors.clear();
    FNulls.clear();
    // Geometry goes too, since its indexes no longer match any point.
    FGeometry.clear();
    Changed();
}

const TSeriesPointGeometry& TChartSeries::Geometry(Integer index) const {
    static const TSeriesPointGeometry none;
    // A shared default entry with Drawn false answers any index outside the last draw, including
    // before the first draw and after Clear.
    if (index < 0 || static_cast<size_t>(index) >= FGeometry.size()) return none;
    return FGeometry[static_cast<size_t>(index)];
}

std::vector<TSeriesPointGeometry>& TChartSeries::ResetGeometry() {
    // Every entry starts undrawn; each DrawSeries fills in only the points it draws.
    FGeometry.assign(FValues.size(), TSeriesPointGeometry());
    return FGeometry;
}

void TChartSeries::Changed() {
    if (FParentChart) FParentChart->Changed();
}

double TChartSeries::AbsTotal() const {
    double total = 0;
    // Magnitudes, so negative values add to the total too; e.g. 3, -1 and a null give 4.
    for (size_t k = 0; k < FValues.size(); ++k)
        if (!FNulls[k]) total += std::fabs(FValues[k]);
    return total;
}

String TChartSeries::MarkText(Integer index, double total) const {
    const size_t i = static_cast<size_t>(index);
    const String value = FormatChartValue(FValues[i]);
    auto percent = [&] {
        // A zero total gives 0% rather than a division by zero; e.g. value -1 out of a total of 4
        // gives 25.
        const double share = total == 0 ? 0 : std::fabs(FValues[i]) * 100 / total;
        return FormatFloat("0.##", share) + "%";
    };
    const String& label = FLabels[i];
    switch (FMarks->Style()) {
    case smsValue:
        return value;
    case smsPercent:
        return percent();
    case smsLabel:
    case smsLegend:
        // The legend shows a point by its label; without one, by its value.
        return label.empty() ? value : label;
    case smsLabelPercent:
        return label.empty() ? percent() : label + " " + percent();
    case smsLabelValue:
        return label.empty() ? value : label + " " + value;
    }
    // Reached only for a style outside the listed cases.
    return value;
}

void TBarSeries::SetMultiBar(TMultiBar value) {
    if (value == FMultiBar) return;
    FMultiBar = value;
    Changed();
}

} // namespace plat
