#pragma once
// The chart pack: a business chart control that draws its series over a bottom and a left axis,
// with a title, a legend and a back wall, 2-D only. The chart draws itself through TCanvas alone,
// so the same Draw serves painting, printing and offscreen pictures. After every draw the axes
// and series keep the geometry they were drawn with (ranges, labels, bars, points, slices), so
// that callers and tests can see where things went without reading pixels.

#include <memory>
#include <vector>

#include "platform/ui/Controls.h"

namespace plat {

class TChart;
class TChartSeries;
struct TChartPainter;

// What a series writes in the small box (mark) beside each of its points.
enum class TSeriesMarksStyle { smsValue, smsPercent, smsLabel, smsLabelPercent, smsLabelValue, smsLegend };
constexpr auto smsValue = TSeriesMarksStyle::smsValue;
constexpr auto smsPercent = TSeriesMarksStyle::smsPercent;
constexpr auto smsLabel = TSeriesMarksStyle::smsLabel;
constexpr auto smsLabelPercent = TSeriesMarksStyle::smsLabelPercent;
constexpr auto smsLabelValue = TSeriesMarksStyle::smsLabelValue;
constexpr auto smsLegend = TSeriesMarksStyle::smsLegend;

// The axes a series is drawn against. The chart has one horizontal and one vertical axis.
enum class THorizAxis { aBottomAxis };
enum class TVertAxis { aLeftAxis };
constexpr auto aBottomAxis = THorizAxis::aBottomAxis;
constexpr auto aLeftAxis = TVertAxis::aLeftAxis;

// The colour that stands for "the series decides": its own colour, or for a pie the palette
// colour of the point's position.
constexpr TColor clChartAutomatic = clDefault;

// The fixed series palette: colour of position i (any i >= 0; the palette repeats).
TColor ChartPaletteColor(Integer index);

class TChartAxisTitle : public TPersistent {
public:
    explicit TChartAxisTitle(TChart* chart) : FChart(chart) {}
    void Assign(const TPersistent* source) override;
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& caption);

private:
    TChart* FChart;
    String FCaption;
};

// A text drawn along an axis in the last draw, with the rectangle it took.
struct TChartAxisLabel {
    String Text;
    TRect Rect;
    double Value = 0; // the value of a value label, the category position of a category label
};

// One axis. Its range is automatic: from the values the chart shows, always including 0, widened
// to whole ticks at 1, 2 or 5 times a power of ten. A category axis shows the points' labels,
// leaving out as many as needed so that none overlaps another.
class TChartAxis : public TPersistent {
public:
    TChartAxis(TChart* chart, bool horizontal);
    void Assign(const TPersistent* source) override;

    TChartAxisTitle* Title() const { return FTitle.get(); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    bool Horizontal() const { return FHorizontal; }

    // The last draw: whether the axis showed categories or values, its value range and tick
    // step (values only), and the labels it drew.
    bool ShowsCategories() const { return FShowsCategories; }
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    double Increment() const { return FIncrement; }
    const std::vector<TChartAxisLabel>& Labels() const { return FLabels; }

private:
    friend class TChart;
    friend struct TChartPainter;
    TChart* FChart;
    bool FHorizontal;
    std::unique_ptr<TChartAxisTitle> FTitle;
    bool FVisible = true;
    bool FShowsCategories = false;
    double FMinimum = 0;
    double FMaximum = 0;
    double FIncrement = 0;
    std::vector<TChartAxisLabel> FLabels;
};

class TChartTitle : public TPersistent {
public:
    explicit TChartTitle(TChart* chart) : FChart(chart) {}
    void Assign(const TPersistent* source) override;
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    const String& Text() const { return FText; }
    void SetText(const String& text);

private:
    TChart* FChart;
    bool FVisible = true;
    String FText;
};

// An entry of the legend in the last draw.
struct TChartLegendItem {
    String Text;
    TColor Color = clBlack;
    TRect Rect; // the whole entry, swatch and text
};

// The legend beside the plot: the series' titles with their colours, or, when the chart shows a
// single series or a pie, that series' point labels with the points' colours.
class TChartLegend : public TPersistent {
public:
    explicit TChartLegend(TChart* chart) : FChart(chart) {}
    void Assign(const TPersistent* source) override;
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // Entries that did not fit the chart's height are left out.
    const std::vector<TChartLegendItem>& Items() const { return FItems; }

private:
    friend class TChart;
    TChart* FChart;
    bool FVisible = true;
    std::vector<TChartLegendItem> FItems;
};

// The area behind the series, framed by the axes. A clear brush leaves the chart's own colour.
class TChartWall : public TPersistent {
public:
    explicit TChartWall(TChart* chart);
    void Assign(const TPersistent* source) override;
    TBrush* Brush() const { return FBrush.get(); }
    TColor Color() const { return FBrush->Color(); }
    void SetColor(TColor color) { FBrush->SetColor(color); }

private:
    TChart* FChart;
    std::unique_ptr<TBrush> FBrush;
};

class TChart : public TCustomControl {
public:
    explicit TChart(TComponent* owner);
    ~TChart() override;

    // The series drawn by the chart, in drawing order (later ones over earlier ones). The chart
    // does not own them for being listed: a series is owned by whoever created it.
    Integer SeriesCount() const { return static_cast<Integer>(FSeries.size()); }
    TChartSeries* Series(Integer index) const;
    void AddSeries(TChartSeries* series);
    void RemoveSeries(TChartSeries* series);
    // Frees every listed series, whoever owns it.
    void FreeAllSeries();

    TChartTitle* Title() const { return FTitle.get(); }
    TChartAxis* BottomAxis() const { return FBottomAxis.get(); }
    TChartAxis* LeftAxis() const { return FLeftAxis.get(); }
    TChartLegend* Legend() const { return FLegend.get(); }
    TChartWall* BackWall() const { return FBackWall.get(); }

    // Draws the whole chart into rect of any canvas: the control's own paint, a printer page,
    // a bitmap. Font sizes and line widths follow the canvas' resolution.
    void Draw(TCanvas& canvas, const TRect& rect);
    // The plot area (inside the axes) of the last draw; empty before the first.
    const TRect& ChartRect() const { return FChartRect; }
    // A pie says what it shows: its series' title stands above it. Where that caption went in
    // the last draw; empty when none was drawn.
    const TRect& PieCaptionRect() const { return FPieCaptionRect; }

    // Something the picture depends on changed: paint again.
    void Changed();

protected:
    void Paint() override;

private:
    friend class TChartSeries;
    void AttachSeries(TChartSeries* series);
    void DetachSeries(TChartSeries* series);
    void DrawTitle(TChartPainter& p, TRect& area);
    void DrawPieCaption(TChartPainter& p, const TChartSeries& pie, TRect& area);
    void DrawLegend(TChartPainter& p, const std::vector<TChartSeries*>& drawn, bool pie, TRect& area);
    // Scales the axes to the drawn series and places the plot; false when there is no room.
    bool LayoutAxes(TChartPainter& p, const std::vector<TChartSeries*>& drawn, const TRect& area);
    void DrawAxes(TChartPainter& p, const std::vector<TChartSeries*>& drawn);

    std::vector<TChartSeries*> FSeries;
    std::unique_ptr<TChartTitle> FTitle;
    std::unique_ptr<TChartAxis> FBottomAxis;
    std::unique_ptr<TChartAxis> FLeftAxis;
    std::unique_ptr<TChartLegend> FLegend;
    std::unique_ptr<TChartWall> FBackWall;
    TRect FChartRect;
    TRect FPieCaptionRect;
    bool FRepaintPending = false;
};

} // namespace plat
