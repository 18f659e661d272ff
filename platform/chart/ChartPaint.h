#pragma once
// What one draw of a chart shares between the chart (layout, axes, legend) and its series (the
// points): the canvas with the resolution factor, the plot rectangle with the axis scales, the
// bar layout and the room the series' marks have already taken.

#include <cstdint>
#include <vector>

#include "platform/chart/Chart.h"

namespace plat {

struct TChartPainter {
    TChartPainter(TCanvas& canvas, const TRect& area, const TFontData& font);

    TCanvas& Canvas;
    TRect Area;         // the whole chart
    double Scale = 1;   // device pixels per screen pixel
    TFontData Font;     // labels and marks, at the device's resolution
    Integer LineHeight; // of Font

    // The room left for the plot and its axes once title and legend are placed, and the plot in
    // it (a pie's square is inside Plot).
    TRect Frame;
    TRect Plot;
    bool HorizontalCategories = false; // categories down the left axis, values along the bottom
    Integer Categories = 0;
    double Minimum = 0, Maximum = 1; // value range

    // Bar layout: the series drawn side by side in each category.
    std::vector<const TChartSeries*> SideBars;

    // A length in screen pixels at the device's resolution (at least 1).
    Integer Px(double screenPixels) const;
    // Position along the value axis: y for upright charts, x for horizontal bars.
    double ValuePos(double value) const;
    // Size of one category's slot along the category axis and the start of slot i.
    double SlotSize() const;
    double SlotStart(Integer index) const;
    // The plot position of a value in a category's middle.
    TPoint At(Integer index, double value) const;

    // Text in the label font.
    void SetFont(TColor color, bool bold = false, double sizeFactor = 1);
    Integer TextWidth(const String& text);
    void Text(Integer x, Integer y, const String& text);

    // A mark: a framed box with text beside anchor, away from it in the direction (dx, dy)
    // (each -1, 0 or 1), joined to it by a short line. Marks are drawn by DrawMarks over every
    // series, in the order they were asked for; one that would overlap an earlier one or leave
    // the chart is left out.
    void Mark(const TPoint& anchor, const String& text, Integer dx, Integer dy);
    void DrawMarks();

private:
    struct TPendingMark {
        TPoint Anchor;
        String Text;
        Integer Dx, Dy;
    };
    // The room marks have taken, in cells of a few pixels over the chart.
    TRect Cells(const TRect& r) const;
    bool IsFree(const TRect& r) const;
    void Take(const TRect& r);
    std::vector<TPendingMark> FMarks;
    Integer FCell = 4;
    Integer FCols = 0, FRows = 0;
    std::vector<std::uint8_t> FTaken;
};

// The same colour, darker: outlines of filled shapes.
TColor DarkerColor(TColor color);
// Values in marks and legends.
String FormatChartValue(double value);

} // namespace plat
