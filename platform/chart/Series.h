#pragma once
// The series of the chart pack: a list of points (value, label, colour, or a null point that only
// holds a place), drawn by one of six kinds: line, bar, horizontal bar, area, point and pie.

#include <vector>

#include "platform/chart/Chart.h"

namespace plat {

class TSeriesMarks : public TPersistent {
public:
    explicit TSeriesMarks(TChartSeries* series) : FSeries(series) {}
    void Assign(const TPersistent* source) override;
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    TSeriesMarksStyle Style() const { return FStyle; }
    void SetStyle(TSeriesMarksStyle style);

private:
    TChartSeries* FSeries;
    bool FVisible = false;
    TSeriesMarksStyle FStyle = smsValue;
};

// Where a point went in the last draw. Drawn is false for null points, for points outside what
// the chart showed and before the first draw.
struct TSeriesPointGeometry {
    bool Drawn = false;
    TRect Rect;            // a bar's rectangle; a marker's box; a slice's bounding square
    TPoint Centre;         // the point's position on the plot; a slice's centre
    double StartAngle = 0; // slices: degrees anticlockwise from three o'clock
    double SweepAngle = 0; // slices: degrees, drawn clockwise from StartAngle
};

class TChartSeries : public TComponent {
public:
    explicit TChartSeries(TComponent* owner);
    ~TChartSeries() override;

    // The chart that lists and draws the series (none: drawn nowhere).
    TChart* ParentChart() const { return FParentChart; }
    void SetParentChart(TChart* chart);

    const String& Title() const { return FTitle; }
    void SetTitle(const String& title);
    // Given from the palette by the series' position in the first chart it joins, unless set.
    TColor SeriesColor() const { return FSeriesColor; }
    void SetSeriesColor(TColor color);
    TSeriesMarks* Marks() const { return FMarks.get(); }
    THorizAxis HorizAxis() const { return FHorizAxis; }
    void SetHorizAxis(THorizAxis axis) { FHorizAxis = axis; }
    TVertAxis VertAxis() const { return FVertAxis; }
    void SetVertAxis(TVertAxis axis) { FVertAxis = axis; }
    // Where the series would take its points from; none detaches it. Cleared when that
    // component is freed.
    TComponent* DataSource() const { return FDataSource; }
    void SetDataSource(TComponent* source);

    // Points. Colour clChartAutomatic leaves the colour to the series.
    Integer Add(double value, const String& label = String(), TColor color = clChartAutomatic);
    Integer AddNull(const String& label = String());
    Integer Count() const { return static_cast<Integer>(FValues.size()); }
    double Value(Integer index) const;
    const String& Label(Integer index) const;
    TColor ValueColor(Integer index) const;
    bool IsNull(Integer index) const;
    // The colour the point is drawn in: its own, or for clChartAutomatic the series'.
    virtual TColor PointColor(Integer index) const;
    void Clear();

    // The last draw's geometry of a point (empty geometry for a point out of range).
    const TSeriesPointGeometry& Geometry(Integer index) const;

    // Kinds.
    // Pie series draw alone, without axes.
    virtual bool UsesAxes() const { return true; }
    // Categories on the left axis and values on the bottom one.
    virtual bool HorizontalCategories() const { return false; }

protected:
    friend class TChart;
    void Notification(TComponent* component, TOperation operation) override;
    // Draws the series' points on the plot (and their marks) and records their geometry.
    virtual void DrawSeries(TChartPainter& p) = 0;
    // The text of the mark beside a point by the marks' style; total is AbsTotal().
    String MarkText(Integer index, double total) const;
    // The sum of the magnitudes of the non-null values: what percentages are shares of.
    double AbsTotal() const;
    void Changed();
    std::vector<TSeriesPointGeometry>& ResetGeometry();

private:
    TChart* FParentChart = nullptr;
    String FTitle;
    TColor FSeriesColor = clChartAutomatic;
    std::unique_ptr<TSeriesMarks> FMarks;
    THorizAxis FHorizAxis = aBottomAxis;
    TVertAxis FVertAxis = aLeftAxis;
    TComponent* FDataSource = nullptr;
    std::vector<double> FValues;
    std::vector<String> FLabels;
    std::vector<TColor> FColors;
    std::vector<bool> FNulls;
    std::vector<TSeriesPointGeometry> FGeometry;
};

// A line through the points, broken at null points; a point with nulls on both sides shows as
// a dot.
class TLineSeries : public TChartSeries {
public:
    using TChartSeries::TChartSeries;

protected:
    void DrawSeries(TChartPainter& p) override;
};

// How several bar series share a category: mbNone puts every series' bar at the same place (the
// later over the earlier); mbSide puts them side by side.
enum class TMultiBar { mbNone, mbSide };
constexpr auto mbNone = TMultiBar::mbNone;
constexpr auto mbSide = TMultiBar::mbSide;

// Bars from zero to the value, one per category.
class TBarSeries : public TChartSeries {
public:
    using TChartSeries::TChartSeries;
    TMultiBar MultiBar() const { return FMultiBar; }
    void SetMultiBar(TMultiBar value);

protected:
    void DrawSeries(TChartPainter& p) override;

private:
    TMultiBar FMultiBar = mbSide;
};

// Bars along the bottom axis, categories down the left axis (the first at the top).
class THorizBarSeries : public TBarSeries {
public:
    using TBarSeries::TBarSeries;
    bool HorizontalCategories() const override { return true; }
};

// The area between zero and a line through the points, broken at null points.
class TAreaSeries : public TChartSeries {
public:
    using TChartSeries::TChartSeries;

protected:
    void DrawSeries(TChartPainter& p) override;
};

// A round marker at every point.
class TPointSeries : public TChartSeries {
public:
    using TChartSeries::TChartSeries;

protected:
    void DrawSeries(TChartPainter& p) override;
};

// Slices of a circle in the ratio of the values, clockwise from twelve o'clock. Null points and
// zeros get no slice. A chart draws only its first pie series, and no axes with it; the
// series' title, when it has one, stands above the pie as its caption.
class TPieSeries : public TChartSeries {
public:
    using TChartSeries::TChartSeries;
    bool UsesAxes() const override { return false; }
    // clChartAutomatic gives each point the palette colour of its position.
    TColor PointColor(Integer index) const override;

protected:
    void DrawSeries(TChartPainter& p) override;
};

} // namespace plat
