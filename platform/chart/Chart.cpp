/*
 * Holds the chart's series list and its parts (title, two axes with their titles, legend, back
 * wall). Each part keeps a pointer to the chart and calls Changed only when a setter really alters
 * a value; Changed folds these calls into a single Invalidate until the next Paint. AddSeries and
 * RemoveSeries only hand the series to its SetParentChart. The list itself changes through the
 * private AttachSeries and DetachSeries, which TChartSeries can reach as a friend. Assign copies a
 * like part through its setters, so a copy requests a repaint only where something differs.
 */
#include "platform/chart/Chart.h"

#include <algorithm>

#include "platform/chart/Series.h"

namespace plat {

TColor ChartPaletteColor(Integer index) {
    // Distinct, mid-dark hues that stay apart on screen and on paper, with white text marks
    // and a white wall; the first few are the most distinct.
    static constexpr TColor palette[] = {
        RGB(52, 101, 164), RGB(230, 126, 34), RGB(60, 150, 80),   RGB(200, 55, 60),
        RGB(128, 90, 170), RGB(30, 160, 170), RGB(215, 175, 30),  RGB(110, 120, 135),
        RGB(215, 95, 150), RGB(140, 95, 60),  RGB(100, 170, 225), RGB(140, 160, 50),
    };
    constexpr Integer size = sizeof(palette) / sizeof(palette[0]);
    // The double modulo wraps negative indexes as well. With 12 colours, -1 gives (-1 % 12) + 12 =
    // 11, the last colour, and 13 gives 1.
    return palette[((index % size) + size) % size];
}

// ---------------------------------------------------------------- Parts
void TChartAxisTitle::Assign(const TPersistent* source) {
    // A source of any other type is passed to TPersistent::Assign.
    if (auto* s = dynamic_cast<const TChartAxisTitle*>(source)) {
        SetCaption(s->FCaption);
        return;
    }
    TPersistent::Assign(source);
}

void TChartAxisTitle::SetCaption(const String& caption) {
    // The equality test keeps a setter that changes nothing from requesting a repaint; the other
    // setters below follow the same rule.
    if (caption == FCaption) return;
    FCaption = caption;
    FChart->Changed();
}

TChartAxis::TChartAxis(TChart* chart, bool horizontal)
    : FChart(chart), FHorizontal(horizontal), FTitle(std::make_unique<TChartAxisTitle>(chart)) {}

void TChartAxis::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TChartAxis*>(source)) {
        // Only the title and visibility are copied; orientation and the geometry of the last draw
        // stay as they were.
        FTitle->Assign(s->FTitle.get());
        SetVisible(s->FVisible);
        return;
    }
    TPersistent::Assign(source);
}

void TChartAxis::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    FChart->Changed();
}

void TChartTitle::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TChartTitle*>(source)) {
        SetVisible(s->FVisible);
        SetText(s->FText);
        return;
    }
    TPersistent::Assign(source);
}

void TChartTitle::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    FChart->Changed();
}

void TChartTitle::SetText(const String& text) {
    if (text == FText) return;
    FText = text;
    FChart->Changed();
}

void TChartLegend::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TChartLegend*>(source)) {
        SetVisible(s->FVisible);
        return;
    }
    TPersistent::Assign(source);
}

void TChartLegend::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    FChart->Changed();
}

TChartWall::TChartWall(TChart* chart) : FChart(chart), FBrush(std::make_unique<TBrush>()) {
    FBrush->SetColor(clWhite);
    // Any change to the wall's brush, including through SetColor, asks the chart to repaint; the
    // lambda captures this, and the wall owns the brush.
    FBrush->OnChange = [this](TObject*) { FChart->Changed(); };
}

void TChartWall::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TChartWall*>(source)) {
        FBrush->Assign(s->FBrush.get());
        return;
    }
    TPersistent::Assign(source);
}

// ---------------------------------------------------------------- Chart
TChart::TChart(TComponent* owner)
    : TCustomControl(owner), FTitle(std::make_unique<TChartTitle>(this)),
      FBottomAxis(std::make_unique<TChartAxis>(this, true)),
      FLeftAxis(std::make_unique<TChartAxis>(this, false)), FLegend(std::make_unique<TChartLegend>(this)),
      FBackWall(std::make_unique<TChartWall>(this)) {
    // csOpaque fits the fact that Draw first fills the whole rectangle with the chart's colour.
    SetControlStyle(ControlStyle() + csOpaque);
    SetParentColor(false);
    SetColor(clWhite);
    SetParentFont(false);
    // The chart keeps a font of its own (not the parent's) and sets it whole from a copy of its
    // data.
    TFontData font = Font()->Data();
    font.Name = "Arial";
    font.Height = -12;
    font.Color = clBlack;
    Font()->SetData(font);
    SetBounds(0, 0, 400, 250);
}

TChart::~TChart() {
    // Series this chart owns are freed by the component base after this destructor; none of
    // them, nor any other series, may reach back into a chart that is going.
    for (TChartSeries* s : FSeries)
        s->FParentChart = nullptr;
    FSeries.clear();
}

TChartSeries* TChart::Series(Integer index) const {
    // Indexes run from 0 to SeriesCount() - 1; anything else throws EListError.
    if (index < 0 || index >= SeriesCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return FSeries[static_cast<size_t>(index)];
}

void TChart::AddSeries(TChartSeries* series) {
    // A null series is ignored.
    if (series) series->SetParentChart(this);
}

void TChart::RemoveSeries(TChartSeries* series) {
    // A series that belongs to another chart, or to none, is left alone.
    if (series && series->ParentChart() == this) series->SetParentChart(nullptr);
}

void TChart::FreeAllSeries() {
    // Each delete has to take the series out of FSeries, or this loop never ends.
    while (!FSeries.empty())
        delete FSeries.back();
}

void TChart::AttachSeries(TChartSeries* series) {
    // A series already listed is not added twice and causes no repaint.
    if (std::find(FSeries.begin(), FSeries.end(), series) != FSeries.end()) return;
    FSeries.push_back(series);
    Changed();
}

void TChart::DetachSeries(TChartSeries* series) {
    auto it = std::find(FSeries.begin(), FSeries.end(), series);
    // An unlisted series is ignored and causes no repaint.
    if (it == FSeries.end()) return;
    FSeries.erase(it);
    Changed();
}

void TChart::Changed() {
    // Filling a chart adds points one by one; one repaint request serves them all.
    if (FRepaintPending) return;
    // The flag stays set until Paint clears it, so the many Changed calls between paints cost one
    // Invalidate.
    FRepaintPending = true;
    Invalidate();
}

void TChart::Paint() {
    // The flag is cleared before drawing, so any Changed from this point on asks for another
    // paint.
    FRepaintPending = false;
    Draw(*Canvas(), ClientRect());
}

} // namespace plat
