// How each kind of series draws its points on the plot the chart laid out.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/chart/ChartPaint.h"
#include "platform/chart/Series.h"

namespace plat {

namespace {

// Rounds halves away from zero, as std::lround does.
Integer RoundToInt(double v) {
    return static_cast<Integer>(std::lround(v));
}

TRect Around(const TPoint& p, Integer radius) {
    // The right and bottom edges are exclusive, hence the +1; e.g. radius 3 at (10,10) gives
    // (7,7)-(14,14), seven pixels across.
    return TRect(p.X - radius, p.Y - radius, p.X + radius + 1, p.Y + radius + 1);
}

void SetPen(TCanvas& c, TColor color, Integer width) {
    c.Pen()->SetData({ColorToRGB(color), width, TPenStyle::psSolid, TPenMode::pmCopy});
}

void SetBrush(TCanvas& c, TColor color) {
    c.Brush()->SetData({ColorToRGB(color), TBrushStyle::bsSolid});
}

// Marks stand above a point, or below it for a value under zero.
Integer MarkSide(double value) {
    // Passed to Mark as the vertical direction: -1 up, 1 down.
    return value < 0 ? 1 : -1;
}

} // namespace

// ---------------------------------------------------------------- Line
void TLineSeries::DrawSeries(TChartPainter& p) {
    auto& geometry = ResetGeometry();
    TCanvas& c = p.Canvas;
    // Points past the categories the chart laid out are not drawn and keep undrawn geometry.
    const Integer n = std::min(Count(), p.Categories);
    const Integer radius = p.Px(3);
    for (Integer i = 0; i < n; ++i)
        if (!IsNull(i)) {
            const TPoint at = p.At(i, Value(i));
            // All points are placed before any segment is drawn, so the next pass can look at both
            // neighbours through the geometry.
            geometry[static_cast<size_t>(i)] = {true, Around(at, radius), at};
        }
    // Each segment takes the colour of the point it leads to; segments of one colour in a row
    // are drawn as one polyline so that their joins stay clean.
    std::vector<TPoint> run;
    TColor runColor = clNone;
    // A polyline needs two points; a run left with one point draws nothing here.
    auto flush = [&] {
        if (run.size() >= 2) {
            SetPen(c, runColor, p.Px(2));
            c.Polyline(run);
        }
        run.clear();
    };
    for (Integer i = 0; i < n; ++i) {
        const auto& g = geometry[static_cast<size_t>(i)];
        if (!g.Drawn) {
            flush();
            continue;
        }
        const TColor color = PointColor(i);
        // On a colour change the old run ends at the shared point and the new run starts from it,
        // so the line stays unbroken; e.g. colours red, red, blue give a red line from point 0 to
        // 1 and a blue line from 1 to 2.
        if (!run.empty() && color != runColor) {
            const TPoint last = run.back();
            flush();
            run.push_back(last);
        }
        runColor = color;
        run.push_back(g.Centre);
        // Alone means the previous point is missing or undrawn, and the next one is missing or
        // null.
        const bool alone =
            (i == 0 || !geometry[static_cast<size_t>(i - 1)].Drawn) && (i + 1 >= n || IsNull(i + 1));
        if (alone) {
            // A point between gaps has no segment to show it.
            SetPen(c, DarkerColor(color), 1);
            SetBrush(c, color);
            c.Ellipse(g.Rect);
        }
    }
    // Draws the last run, which no gap has closed.
    flush();
    if (Marks()->Visible()) {
        // Percentages are shares of all non-null points, including any beyond the drawn
        // categories.
        const double total = AbsTotal();
        for (Integer i = 0; i < n; ++i)
            if (geometry[static_cast<size_t>(i)].Drawn)
                p.Mark(geometry[static_cast<size_t>(i)].Centre, MarkText(i, total), 0, MarkSide(Value(i)));
    }
}

// ---------------------------------------------------------------- Bars
void TBarSeries::DrawSeries(TChartPainter& p) {
    auto& geometry = ResetGeometry();
    TCanvas& c = p.Canvas;
    const Integer n = std::min(Count(), p.Categories);
    const double slot = p.SlotSize();
    // The bars of a category take 70% of its slot, centred; e.g. slot 40 gives a group of 28
    // starting at offset 6.
    const double group = slot * 0.7;
    double offset = (slot - group) / 2, size = group;
    // Side by side, the group is split evenly among the series in p.SideBars, and this series
    // takes the share at its place in that list; e.g. 28 split over 2 gives 14, and the second
    // series starts at offset 20.
    if (FMultiBar == mbSide && !p.SideBars.empty()) {
        const auto at = std::find(p.SideBars.begin(), p.SideBars.end(), this) - p.SideBars.begin();
        size = group / static_cast<double>(p.SideBars.size());
        offset += static_cast<double>(at) * size;
    }
    const bool horizontal = p.HorizontalCategories;
    // The pixel position of zero, where every bar starts.
    const Integer zero = RoundToInt(p.ValuePos(0));
    const Integer outline = p.Px(3);
    for (Integer i = 0; i < n; ++i) {
        if (IsNull(i)) continue;
        const double start = p.SlotStart(i) + offset;
        const Integer a = RoundToInt(start);
        // At least one pixel across, so a very narrow slot still gets a bar.
        const Integer b = std::max(a + 1, RoundToInt(start + size));
        const Integer v = RoundToInt(p.ValuePos(Value(i)));
        // min and max order the edges, so a negative value, which ends on the other side of zero,
        // still gives a valid rectangle.
        const TRect r = horizontal ? TRect(std::min(zero, v), a, std::max(zero, v), b)
                                   : TRect(a, std::min(zero, v), b, std::max(zero, v));
        const TColor color = PointColor(i);
        // A zero value gives an empty rectangle and nothing is painted, but the point still counts
        // as drawn and gets its mark.
        if (!r.IsEmpty()) {
            SetBrush(c, color);
            if (r.Width() >= outline && r.Height() >= outline) {
                SetPen(c, DarkerColor(color), 1);
                c.Rectangle(r);
            } else {
                // Too thin for an outline: it would hide the colour.
                c.FillRect(r);
            }
        }
        // The value end of the bar, at the middle of its width, is where the mark goes.
        const TPoint end = horizontal ? TPoint(v, (a + b) / 2) : TPoint((a + b) / 2, v);
        geometry[static_cast<size_t>(i)] = {true, r, end};
    }
    if (Marks()->Visible()) {
        const double total = AbsTotal();
        for (Integer i = 0; i < n; ++i) {
            const auto& g = geometry[static_cast<size_t>(i)];
            if (!g.Drawn) continue;
            const Integer side = MarkSide(Value(i));
            // On horizontal bars the side turns into x: a negative value gets -1, to the left of
            // the bar end, and a positive one gets 1, to the right.
            if (horizontal)
                p.Mark(g.Centre, MarkText(i, total), -side, 0);
            else
                p.Mark(g.Centre, MarkText(i, total), 0, side);
        }
    }
}

// ---------------------------------------------------------------- Area
void TAreaSeries::DrawSeries(TChartPainter& p) {
    auto& geometry = ResetGeometry();
    TCanvas& c = p.Canvas;
    const Integer n = std::min(Count(), p.Categories);
    const Integer zero = RoundToInt(p.ValuePos(0));
    const Integer radius = p.Px(3);
    for (Integer i = 0; i < n; ++i)
        if (!IsNull(i)) {
            const TPoint at = p.At(i, Value(i));
            geometry[static_cast<size_t>(i)] = {true, Around(at, radius), at};
        }
    // Walks runs of consecutive drawn points; each run between nulls is filled on its own, so the
    // gaps stay open.
    for (Integer first = 0; first < n;) {
        if (!geometry[static_cast<size_t>(first)].Drawn) {
            ++first;
            continue;
        }
        Integer last = first;
        while (last + 1 < n && geometry[static_cast<size_t>(last + 1)].Drawn)
            ++last;
        auto centre = [&](Integer i) { return geometry[static_cast<size_t>(i)].Centre; };
        if (first == last) {
            // A point between gaps: a stroke from zero, as an area one point wide.
            SetPen(c, PointColor(first), p.Px(3));
            c.MoveTo(centre(first).X, zero);
            c.LineTo(centre(first).X, centre(first).Y);
        } else {
            // When the whole run has one colour it fills as a single polygon, with no seams
            // between stretches.
            bool oneColor = true;
            for (Integer i = first + 1; i <= last; ++i)
                oneColor = oneColor && PointColor(i) == PointColor(first);
            if (oneColor) {
                // Down from the first point to zero, along the points, and back down to zero under
                // the last point.
                std::vector<TPoint> shape{TPoint(centre(first).X, zero)};
                for (Integer i = first; i <= last; ++i)
                    shape.push_back(centre(i));
                shape.push_back(TPoint(centre(last).X, zero));
                SetPen(c, PointColor(first), 1);
                SetBrush(c, PointColor(first));
                c.Polygon(shape);
            } else {
                // Each stretch takes the colour of the point it leads to.
                for (Integer i = first + 1; i <= last; ++i) {
                    SetPen(c, PointColor(i), 1);
                    SetBrush(c, PointColor(i));
                    c.Polygon(
                        {TPoint(centre(i - 1).X, zero), centre(i - 1), centre(i), TPoint(centre(i).X, zero)});
                }
            }
            // The top edge runs over the whole run in a darker shade of the first point's colour,
            // whatever the fill colours are.
            std::vector<TPoint> edge;
            for (Integer i = first; i <= last; ++i)
                edge.push_back(centre(i));
            SetPen(c, DarkerColor(PointColor(first)), p.Px(1.5));
            c.Polyline(edge);
        }
        first = last + 1;
    }
    if (Marks()->Visible()) {
        const double total = AbsTotal();
        for (Integer i = 0; i < n; ++i)
            if (geometry[static_cast<size_t>(i)].Drawn)
                p.Mark(geometry[static_cast<size_t>(i)].Centre, MarkText(i, total), 0, MarkSide(Value(i)));
    }
}

// ---------------------------------------------------------------- Points
void TPointSeries::DrawSeries(TChartPainter& p) {
    auto& geometry = ResetGeometry();
    TCanvas& c = p.Canvas;
    const Integer n = std::min(Count(), p.Categories);
    // Markers are larger than the point boxes of the line and area series (4 against 3).
    const Integer radius = p.Px(4);
    for (Integer i = 0; i < n; ++i) {
        if (IsNull(i)) continue;
        const TPoint at = p.At(i, Value(i));
        const TRect r = Around(at, radius);
        SetPen(c, DarkerColor(PointColor(i)), 1);
        SetBrush(c, PointColor(i));
        c.Ellipse(r);
        geometry[static_cast<size_t>(i)] = {true, r, at};
    }
    if (Marks()->Visible()) {
        const double total = AbsTotal();
        for (Integer i = 0; i < n; ++i)
            if (geometry[static_cast<size_t>(i)].Drawn)
                p.Mark(geometry[static_cast<size_t>(i)].Centre, MarkText(i, total), 0, MarkSide(Value(i)));
    }
}

// ---------------------------------------------------------------- Pie
void TPieSeries::DrawSeries(TChartPainter& p) {
    auto& geometry = ResetGeometry();
    TCanvas& c = p.Canvas;
    const bool marks = Marks()->Visible();
    // Marks stand outside the circle, so they need room around it.
    const Integer room = marks ? p.LineHeight + p.Px(22) : p.Px(4);
    // The circle fits the shorter side of the plot, less the room on both sides; e.g. a 300 by 200
    // plot with room 30 gives a diameter of 140.
    const Integer diameter = std::min(p.Plot.Width(), p.Plot.Height()) - 2 * room;
    // Too small: the draw stops here and every point keeps undrawn geometry.
    if (diameter < p.Px(8)) return;
    const Integer radius = diameter / 2;
    const TPoint centre((p.Plot.Left + p.Plot.Right) / 2, (p.Plot.Top + p.Plot.Bottom) / 2);
    const TRect square = Around(centre, radius);
    // The painter's plot becomes the pie's bounding square.
    p.Plot = square;

    // Covers every point, not only as many as the categories; a zero total, such as all nulls or
    // zeros, draws no slice.
    double total = 0;
    for (Integer i = 0; i < Count(); ++i)
        if (!IsNull(i)) total += std::fabs(Value(i));
    if (total == 0) return;

    constexpr double toRadians = std::numbers::pi / 180;
    // Screen y grows downwards, hence the minus on the sine for anticlockwise degrees.
    auto onCircle = [&](double degrees, double r) {
        return TPoint(centre.X + RoundToInt(r * std::cos(degrees * toRadians)),
                      centre.Y - RoundToInt(r * std::sin(degrees * toRadians)));
    };
    // The first slice starts at twelve o'clock (90 degrees); subtracting each sweep moves
    // clockwise.
    double angle = 90;
    for (Integer i = 0; i < Count(); ++i) {
        if (IsNull(i) || Value(i) == 0) continue;
        // e.g. values 1 and 3 give sweeps of 90 and 270 degrees.
        const double sweep = std::fabs(Value(i)) / total * 360;
        geometry[static_cast<size_t>(i)] = {true, square, centre, angle, sweep};
        SetBrush(c, PointColor(i));
        // White edges keep neighbouring slices apart.
        SetPen(c, clWhite, p.Px(1.5));
        // A slice holding the whole total is a full circle; the tolerance absorbs rounding in the
        // division.
        if (sweep >= 359.999) {
            c.Ellipse(square);
        } else {
            // The arc is cut into chords of at most 2 degrees, with at least 2 chords; e.g. 90
            // degrees gives 45 steps, 46 rim points after the centre.
            const Integer steps = std::max(2, static_cast<Integer>(std::ceil(sweep / 2)));
            std::vector<TPoint> shape{centre};
            for (Integer k = 0; k <= steps; ++k)
                shape.push_back(onCircle(angle - sweep * k / steps, radius));
            c.Polygon(shape);
        }
        angle -= sweep;
    }
    if (!marks) return;
    const double absTotal = AbsTotal();
    for (Integer i = 0; i < Count(); ++i) {
        const auto& g = geometry[static_cast<size_t>(i)];
        if (!g.Drawn) continue;
        // The middle of the slice, where its mark sits on the rim.
        const double middle = g.StartAngle - g.SweepAngle / 2;
        const double x = std::cos(middle * toRadians), y = std::sin(middle * toRadians);
        // The mark leans outward. A direction more than 0.3 off an axis moves it on that axis;
        // e.g. 45 degrees gives dx 1 and dy -1, up and right, and twelve o'clock gives 0 and -1.
        const Integer dx = x > 0.3 ? 1 : x < -0.3 ? -1 : 0;
        const Integer dy = y > 0.3 ? -1 : y < -0.3 ? 1 : 0;
        p.Mark(onCircle(middle, radius), MarkText(i, absTotal), dx, dy);
    }
}

} // namespace plat
