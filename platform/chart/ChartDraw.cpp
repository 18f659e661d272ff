// Drawing a chart: the layout of title, legend and axes around the plot, the automatic axis
// scales and the labels along them.

#include <algorithm>
#include <cmath>

#include "platform/chart/ChartPaint.h"
#include "platform/chart/Series.h"

namespace plat {

namespace {

constexpr TColor clGridLine = RGB(226, 226, 226);
constexpr TColor clAxisLine = RGB(128, 128, 128);
constexpr TColor clLegendFrame = RGB(200, 200, 200);
constexpr TColor clMarkFrame = RGB(150, 150, 150);
constexpr TColor clAxisText = RGB(64, 64, 64);

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
Integer RoundToInt(double v) {
    return static_cast<Integer>(std::lround(v));
}

// The tick step for a range shown with at most maxTicks steps: 1, 2 or 5 times a power of ten.
double NiceStep(double range, Integer maxTicks) {
    // At least one step. For a range of 120 and 6 ticks, raw is 20, the magnitude is 10, and 2·10
    // passes. For a range of 37 and 5 ticks, raw is 7.4 and none of 1, 2, 5 reaches it, so the
    // step is 10. The range must be above zero, since log10(0) is minus infinity.
    const double raw = range / std::max<Integer>(1, maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
    return 10 * magnitude;
}

// The pattern that shows every tick of a step with the same number of decimals.
String TickFormat(double step) {
    // Steps are 1, 2 or 5 times a power of ten. A step of 0.05 gives ceil(1.30) = 2 decimals; for
    // 0.1, the -1e-9 keeps an exact 1.0 from turning into 2.
    const Integer decimals = step >= 1 ? 0 : static_cast<Integer>(std::ceil(-std::log10(step) - 1e-9));
    return decimals <= 0 ? String("#,##0") : "#,##0." + String(static_cast<size_t>(decimals), '0');
}

struct TValueScale {
    double Minimum, Maximum, Step;
    std::vector<double> Ticks;
    std::vector<String> Texts;
};

// Example: lo 3, hi 87, maxTicks 5. lo becomes 0, the step comes out as 20, the maximum is
// ceil(4.35)·20 = 100, and the ticks are 0, 20, 40, 60, 80, 100.
TValueScale ScaleValues(double lo, double hi, Integer maxTicks) {
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi == lo) hi = lo + 1; // nothing but zeros (or nothing at all) still gets a scale
    TValueScale s;
    s.Step = NiceStep(hi - lo, maxTicks);
    // The epsilons keep a bound that is already a whole step (hi 100, step 20) from gaining a
    // needless extra step because of float error.
    s.Minimum = std::floor(lo / s.Step + 1e-9) * s.Step;
    s.Maximum = std::ceil(hi / s.Step - 1e-9) * s.Step;
    if (s.Maximum <= s.Minimum) s.Maximum = s.Minimum + s.Step;
    const String format = TickFormat(s.Step);
    // The quotient is rounded because it can come out as 4.9999… rather than 5.
    const Integer count = RoundToInt((s.Maximum - s.Minimum) / s.Step);
    for (Integer k = 0; k <= count; ++k) {
        double v = s.Minimum + k * s.Step;
        if (std::fabs(v) < s.Step * 1e-9) v = 0; // no "-0" from rounding
        s.Ticks.push_back(v);
        s.Texts.push_back(FormatFloat(format, v));
    }
    return s;
}

// Restores the canvas' tools and clip as the caller had them.
struct TCanvasState {
    // Draw changes the font, pen, brush and clip throughout; this snapshot puts them back on every
    // return, early ones included.
    explicit TCanvasState(TCanvas& canvas)
        : Canvas(canvas), Font(canvas.Font()->Data()), Pen(canvas.Pen()->Data()),
          Brush(canvas.Brush()->Data()), Clip(canvas.SaveClip()) {}
    ~TCanvasState() {
        Canvas.RestoreClip(Clip);
        Canvas.Font()->SetData(Font);
        Canvas.Pen()->SetData(Pen);
        Canvas.Brush()->SetData(Brush);
    }
    TCanvas& Canvas;
    TFontData Font;
    TPenData Pen;
    TBrushData Brush;
    int Clip;
};

void Line(TCanvas& c, Integer x1, Integer y1, Integer x2, Integer y2) {
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

} // namespace

// ---------------------------------------------------------------- Painter
TColor DarkerColor(TColor color) {
    // ColorToRGB turns system colours into RGB first; each channel is then cut to 70%, so
    // (200,100,50) becomes (140,70,35).
    color = ColorToRGB(color);
    return RGB(GetRValue(color) * 7 / 10, GetGValue(color) * 7 / 10, GetBValue(color) * 7 / 10);
}

String FormatChartValue(double value) {
    // Up to three decimals, with trailing zeros dropped: 1234.5 gives "1,234.5" and 2 gives "2".
    return FormatFloat("#,##0.###", value);
}

TChartPainter::TChartPainter(TCanvas& canvas, const TRect& area, const TFontData& font)
    : Canvas(canvas), Area(area), Font(font) {
    // Scale is the device's resolution over the screen's. A 600 ppi printer against a 96 ppi
    // screen gives 6.25, so a height of -12 becomes -75. When either value is unknown, Scale keeps
    // its initial value.
    const Integer ppi = canvas.GetDeviceCaps(LOGPIXELSY);
    const Integer screen = ScreenPixelsPerInch();
    if (ppi > 0 && screen > 0) Scale = static_cast<double>(ppi) / screen;
    if (Font.Height == 0) Font.Height = -12;
    // The sign of the height is kept, and the result never becomes 0.
    Font.Height = Font.Height < 0 ? std::min(-1, RoundToInt(Font.Height * Scale))
                                  : std::max(1, RoundToInt(Font.Height * Scale));
    Font.Orientation = 0;
    SetFont(clBlack);
    LineHeight = Canvas.TextHeight("Ag");
    FCell = Px(4);
    // The occupancy grid that marks use has cells Px(4) wide; the +1 covers a partial last cell.
    FCols = area.Width() / FCell + 1;
    FRows = area.Height() / FCell + 1;
    FTaken.assign(static_cast<size_t>(FCols) * static_cast<size_t>(FRows), 0);
}

Integer TChartPainter::Px(double screenPixels) const {
    // Never less than 1, so thin lines and small gaps do not vanish at low resolution.
    return std::max(1, RoundToInt(screenPixels * Scale));
}

double TChartPainter::ValuePos(double value) const {
    // An empty or inverted range falls back to a span of 1 to avoid dividing by zero. Values grow
    // to the right on a horizontal value axis and upward otherwise: with Bottom 200, Height 100
    // and a range of 0..100, the value 25 lands at 175.
    const double span = Maximum > Minimum ? Maximum - Minimum : 1;
    const double f = (value - Minimum) / span;
    if (HorizontalCategories) return Plot.Left + f * Plot.Width();
    return Plot.Bottom - f * Plot.Height();
}

double TChartPainter::SlotSize() const {
    const double length = HorizontalCategories ? Plot.Height() : Plot.Width();
    // Categories run along the dimension that values do not use; a count of 0 is treated as 1.
    return length / std::max<Integer>(1, Categories);
}

double TChartPainter::SlotStart(Integer index) const {
    return (HorizontalCategories ? Plot.Top : Plot.Left) + index * SlotSize();
}

TPoint TChartPainter::At(Integer index, double value) const {
    // Slot centre across, value position along. For example, Left 50, width 300 and 3 categories
    // give slots of 100, so index 1 is centred at 200.
    const Integer across = RoundToInt(SlotStart(index) + SlotSize() / 2);
    const Integer along = RoundToInt(ValuePos(value));
    return HorizontalCategories ? TPoint(along, across) : TPoint(across, along);
}

void TChartPainter::SetFont(TColor color, bool bold, double sizeFactor) {
    // Each call starts again from the painter's base font, so bold and size factors never build up
    // across calls.
    TFontData f = Font;
    f.Color = color;
    if (bold) f.Style = f.Style + fsBold;
    if (sizeFactor != 1) f.Height = RoundToInt(f.Height * sizeFactor);
    Canvas.Font()->SetData(f);
}

Integer TChartPainter::TextWidth(const String& text) {
    return text.empty() ? 0 : Canvas.TextWidth(text);
}

void TChartPainter::Text(Integer x, Integer y, const String& text) {
    Canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    Canvas.TextOut(x, y, text);
}

void TChartPainter::Mark(const TPoint& anchor, const String& text, Integer dx, Integer dy) {
    // Marks are only queued here; DrawMarks draws them after every series, so they lie on top.
    if (!text.empty()) FMarks.push_back({anchor, text, dx, dy});
}

void TChartPainter::DrawMarks() {
    if (FMarks.empty()) return;
    SetFont(clBlack);
    // Boxes are placed in queue order: an earlier mark wins the space, and a later one that would
    // overlap it or leave the area is left out.
    const Integer pad = Px(3), gap = Px(8), h = LineHeight + 2 * pad;
    auto place = [&](const TPendingMark& m, Integer w) {
        // Dx and Dy push the box's centre away from the anchor by the gap plus half the box. With
        // Dy = -1, the box sits above the point.
        const Integer cx = m.Anchor.X + m.Dx * (gap + w / 2);
        const Integer cy = m.Anchor.Y + m.Dy * (gap + h / 2);
        return Bounds(cx - w / 2, cy - h / 2, w, h);
    };
    for (const TPendingMark& m : FMarks) {
        // A box grows away from its anchor, so when its narrowest form is already covered the
        // text need not be measured: dense charts leave out most of their marks this way.
        if (!IsFree(place(m, 2 * pad + 2))) continue;
        const TRect box = place(m, TextWidth(m.Text) + 2 * pad);
        // A box that would cross the edge of the area is dropped rather than moved.
        if (box.Left < Area.Left || box.Top < Area.Top || box.Right > Area.Right || box.Bottom > Area.Bottom)
            continue;
        if (!IsFree(box)) continue;
        // The cells are taken before drawing, so the marks that follow avoid this box.
        Take(box);
        Canvas.Pen()->SetData({clMarkFrame, 1, TPenStyle::psSolid, TPenMode::pmCopy});
        Line(Canvas, m.Anchor.X, m.Anchor.Y, m.Anchor.X + m.Dx * gap, m.Anchor.Y + m.Dy * gap);
        Canvas.Brush()->SetData({clWhite, TBrushStyle::bsSolid});
        Canvas.Rectangle(box);
        Text(box.Left + pad, box.Top + pad, m.Text);
    }
    FMarks.clear();
}

TRect TChartPainter::Cells(const TRect& r) const {
    // Maps a pixel rectangle to an inclusive range of cells, clamped to the grid; Right-1 and
    // Bottom-1 because those edges are exclusive. With 4-pixel cells, pixels 0..8 cover cells
    // 0..1. A rectangle wholly outside gives an empty range.
    return TRect(std::max<Integer>(0, (r.Left - Area.Left) / FCell),
                 std::max<Integer>(0, (r.Top - Area.Top) / FCell),
                 std::min<Integer>(FCols - 1, (r.Right - 1 - Area.Left) / FCell),
                 std::min<Integer>(FRows - 1, (r.Bottom - 1 - Area.Top) / FCell));
}

bool TChartPainter::IsFree(const TRect& r) const {
    const TRect c = Cells(r);
    // Scans rows and columns of the covered cells; any cell already taken means the box would
    // overlap an earlier mark.
    for (Integer y = c.Top; y <= c.Bottom; ++y)
        for (Integer x = c.Left; x <= c.Right; ++x)
            if (FTaken[static_cast<size_t>(y) * FCols + x]) return false;
    return true;
}

void TChartPainter::Take(const TRect& r) {
    const TRect c = Cells(r);
    for (Integer y = c.Top; y <= c.Bottom; ++y)
        for (Integer x = c.Left; x <= c.Right; ++x)
            FTaken[static_cast<size_t>(y) * FCols + x] = 1;
}

// ---------------------------------------------------------------- Chart
void TChart::Draw(TCanvas& canvas, const TRect& rect) {
    // All geometry of the last draw is reset first, so an empty rectangle or an early return
    // leaves nothing from an older draw.
    FChartRect = TRect();
    FPieCaptionRect = TRect();
    for (TChartAxis* axis : {FBottomAxis.get(), FLeftAxis.get()}) {
        axis->FShowsCategories = false;
        axis->FMinimum = axis->FMaximum = axis->FIncrement = 0;
        axis->FLabels.clear();
    }
    FLegend->FItems.clear();
    for (TChartSeries* s : FSeries)
        s->ResetGeometry();
    if (rect.IsEmpty()) return;

    TCanvasState state(canvas);
    canvas.IntersectClipRect(rect);
    TChartPainter p(canvas, rect, Font()->Data());
    // The whole rectangle is filled with the chart's colour, which is why the control can be
    // opaque.
    canvas.Brush()->SetData({ColorToRGB(Color()), TBrushStyle::bsSolid});
    canvas.FillRect(rect);
    TRect area = rect;
    // An 8-screen-pixel margin, scaled for the canvas.
    InflateRect(area, -p.Px(8), -p.Px(8));
    DrawTitle(p, area);

    // A pie shows alone; otherwise every series that lies the same way as the first one.
    std::vector<TChartSeries*> drawn;
    // The first series that does not use axes is drawn alone, and every other series is skipped.
    // Without one, series that lie the other way from the first are left out.
    auto pie = std::find_if(FSeries.begin(), FSeries.end(), [](TChartSeries* s) { return !s->UsesAxes(); });
    if (pie != FSeries.end()) {
        drawn.push_back(*pie);
    } else {
        for (TChartSeries* s : FSeries)
            if (drawn.empty() || s->HorizontalCategories() == drawn.front()->HorizontalCategories())
                drawn.push_back(s);
    }
    // The legend takes its room from the right of the area before the plot is laid out.
    DrawLegend(p, drawn, pie != FSeries.end(), area);
    if (area.IsEmpty()) return;

    if (pie != FSeries.end()) {
        DrawPieCaption(p, **pie, area);
        if (area.IsEmpty()) return;
        p.Frame = p.Plot = area;
        (*pie)->DrawSeries(p);
        FChartRect = p.Plot;
    } else {
        // When there is no room for a plot, only the title and legend are drawn.
        if (!LayoutAxes(p, drawn, area)) return;
        DrawAxes(p, drawn);
        const int clip = canvas.SaveClip();
        // The clip reaches 4 pixels past each side of the plot and up to the top of the area,
        // where room was kept for marks. It stops one row under the plot, so series cannot paint
        // over the axis labels.
        canvas.IntersectClipRect(
            TRect(p.Plot.Left - p.Px(4), area.Top, p.Plot.Right + p.Px(4), p.Plot.Bottom + 1));
        for (TChartSeries* s : drawn)
            s->DrawSeries(p);
        canvas.RestoreClip(clip);
    }
    // The queued marks of every series are drawn last, outside the series clip, which has been
    // restored by now.
    p.DrawMarks();
}

void TChart::DrawPieCaption(TChartPainter& p, const TChartSeries& pie, TRect& area) {
    const String& caption = pie.Title();
    if (caption.empty()) return;
    p.SetFont(clAxisText, true);
    // A caption wider than the area is cut by TextRect rather than spilling out.
    const Integer w = std::min(p.TextWidth(caption), area.Width());
    const Integer h = p.Canvas.TextHeight(caption);
    FPieCaptionRect = Bounds(area.Left + (area.Width() - w) / 2, area.Top, w, h);
    p.Canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    p.Canvas.TextRect(FPieCaptionRect, FPieCaptionRect.Left, FPieCaptionRect.Top, caption);
    area.Top += h + p.Px(6);
    // When the caption uses up the height, the area becomes empty and Draw stops.
    if (area.Top >= area.Bottom) area = TRect();
}

void TChart::DrawTitle(TChartPainter& p, TRect& area) {
    if (!FTitle->Visible() || FTitle->Text().empty()) return;
    p.SetFont(clBlack, true, 1.3);
    const Integer w = p.TextWidth(FTitle->Text());
    const Integer h = p.Canvas.TextHeight(FTitle->Text());
    // Centred, or left-aligned when the text is wider than the area; the area is not checked for
    // emptiness here.
    p.Text(std::max(area.Left, area.Left + (area.Width() - w) / 2), area.Top, FTitle->Text());
    area.Top += h + p.Px(8);
}

void TChart::DrawLegend(TChartPainter& p, const std::vector<TChartSeries*>& drawn, bool pie, TRect& area) {
    if (!FLegend->Visible() || drawn.empty()) return;
    std::vector<TChartLegendItem> items;
    if (pie || drawn.size() == 1) {
        const TChartSeries* s = drawn.front();
        for (Integer i = 0; i < s->Count(); ++i) {
            // A pie leaves out null and zero points, since they have no slice; a single series
            // leaves out only null points.
            if (s->IsNull(i) || (pie && s->Value(i) == 0)) continue;
            const String& label = s->Label(i);
            items.push_back({label.empty() ? FormatChartValue(s->Value(i)) : label, s->PointColor(i), {}});
        }
    } else {
        for (const TChartSeries* s : drawn) {
            // The caption falls back from the title to the series' Name, then to "Series n", where
            // n counts from 1 over FSeries rather than over the drawn series.
            String text = s->Title().empty() ? s->Name() : s->Title();
            if (text.empty()) {
                const auto at = std::find(FSeries.begin(), FSeries.end(), s) - FSeries.begin();
                text = Format("Series %d", {static_cast<Integer>(at) + 1});
            }
            items.push_back({text, s->SeriesColor(), {}});
        }
    }
    if (items.empty()) return;

    p.SetFont(clAxisText);
    const Integer pad = p.Px(6), swatch = p.Px(10), gap = p.Px(6);
    const Integer itemHeight = std::max(p.LineHeight, swatch) + p.Px(4);
    // Items that do not fit are cut. For example, height 200, pad 6 and item height 19 give 188 /
    // 19 = 9 items.
    const Integer fits = (area.Height() - 2 * pad) / itemHeight;
    // The text may take at most a third of the area's width, less padding and swatch, so the
    // legend never takes more than about a third.
    const Integer maxText = area.Width() / 3 - 2 * pad - swatch - gap;
    // Without room, no legend is drawn and the area stays whole.
    if (fits <= 0 || maxText <= 0) return;
    if (static_cast<Integer>(items.size()) > fits) items.resize(static_cast<size_t>(fits));
    Integer textWidth = 0;
    for (const TChartLegendItem& item : items)
        textWidth = std::max(textWidth, p.TextWidth(item.Text));
    textWidth = std::min(textWidth, maxText);

    const Integer w = 2 * pad + swatch + gap + textWidth;
    const Integer h = 2 * pad + static_cast<Integer>(items.size()) * itemHeight;
    // Right-aligned in the area and centred in its height.
    const TRect box = Bounds(area.Right - w, area.Top + (area.Height() - h) / 2, w, h);
    p.Canvas.Pen()->SetData({clLegendFrame, 1, TPenStyle::psSolid, TPenMode::pmCopy});
    p.Canvas.Brush()->SetData({clWhite, TBrushStyle::bsSolid});
    p.Canvas.Rectangle(box);
    Integer y = box.Top + pad;
    for (TChartLegendItem& item : items) {
        const TRect sw = Bounds(box.Left + pad, y + (itemHeight - swatch) / 2, swatch, swatch);
        p.Canvas.Pen()->SetColor(DarkerColor(item.Color));
        p.Canvas.Brush()->SetData({ColorToRGB(item.Color), TBrushStyle::bsSolid});
        p.Canvas.Rectangle(sw);
        const Integer textLeft = sw.Right + gap;
        p.Canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        // TextRect cuts long texts at the box's right padding.
        p.Canvas.TextRect(TRect(textLeft, y, box.Right - pad, y + itemHeight), textLeft,
                          y + (itemHeight - p.LineHeight) / 2, item.Text);
        item.Rect = TRect(sw.Left, y, box.Right - pad, y + itemHeight);
        y += itemHeight;
    }
    FLegend->FItems = std::move(items);
    // The plot keeps a 12-pixel gap from the legend.
    area.Right = box.Left - p.Px(12);
}

bool TChart::LayoutAxes(TChartPainter& p, const std::vector<TChartSeries*>& drawn, const TRect& area) {
    // The first drawn series decides the orientation; when categories run down, the left axis
    // shows categories and the bottom axis values.
    const bool horizontal = !drawn.empty() && drawn.front()->HorizontalCategories();
    p.HorizontalCategories = horizontal;
    TChartAxis* categoryAxis = horizontal ? FLeftAxis.get() : FBottomAxis.get();
    TChartAxis* valueAxis = horizontal ? FBottomAxis.get() : FLeftAxis.get();
    categoryAxis->FShowsCategories = true;

    Integer categories = 0;
    // lo and hi start at 0, so the range always includes zero; the category count is the longest
    // series' count.
    double lo = 0, hi = 0;
    bool marks = false;
    for (const TChartSeries* s : drawn) {
        categories = std::max(categories, s->Count());
        marks = marks || s->Marks()->Visible();
        for (Integer i = 0; i < s->Count(); ++i)
            if (!s->IsNull(i)) {
                lo = std::min(lo, s->Value(i));
                hi = std::max(hi, s->Value(i));
            }
        // Side-by-side bar series are collected for the painter, which shares each category's slot
        // among them.
        if (auto* bar = dynamic_cast<const TBarSeries*>(s); bar && bar->MultiBar() == mbSide)
            p.SideBars.push_back(s);
    }
    p.Categories = categories;

    p.SetFont(clAxisText);
    const Integer lh = p.LineHeight, tick = p.Px(4), gap = p.Px(4);
    auto titleRoom = [&](const TChartAxis* axis) {
        return axis->Visible() && !axis->Title()->Caption().empty() ? lh + gap : 0;
    };
    const Integer bottomRoom = FBottomAxis->Visible() ? tick + gap + lh + titleRoom(FBottomAxis.get()) : 0;
    // Marks stand beyond the longest bar or highest point: room for them above the plot, or
    // right of it when the values run across.
    const Integer top = area.Top + lh / 2 + (marks && !horizontal ? lh + p.Px(14) : 0);
    // The width of the highest value's text stands in for every mark's width.
    const Integer markRoom = marks && horizontal ? p.TextWidth(FormatChartValue(hi)) + p.Px(16) : 0;
    const Integer bottom = area.Bottom - bottomRoom;

    TValueScale scale;
    TRect plot;
    if (!horizontal) {
        // One tick per max(2.5 lines, 30 pixels) of height: with height 200 and a line height of
        // 16, that is 200 / 40 = 5 ticks.
        scale =
            ScaleValues(lo, hi, std::max<Integer>(1, (bottom - top) / std::max(2 * lh + lh / 2, p.Px(30))));
        Integer labelWidth = 0;
        for (const String& t : scale.Texts)
            labelWidth = std::max(labelWidth, p.TextWidth(t));
        const Integer leftRoom =
            FLeftAxis->Visible() ? titleRoom(FLeftAxis.get()) + labelWidth + gap + tick : 0;
        // The left room follows the widest tick label; 6 pixels are kept free on the right.
        plot = TRect(area.Left + leftRoom, top, area.Right - p.Px(6), bottom);
    } else {
        // Category labels take at most a third of the width; longer ones are cut at the plot.
        Integer labelWidth = 0;
        for (const TChartSeries* s : drawn)
            for (Integer i = 0; i < s->Count(); ++i)
                labelWidth = std::max(labelWidth, p.TextWidth(s->Label(i)));
        labelWidth = std::min(labelWidth, area.Width() / 3);
        const Integer leftRoom =
            FLeftAxis->Visible() ? titleRoom(FLeftAxis.get()) + labelWidth + gap + tick : 0;
        // Value labels stand centred under their ticks: as many as fit side by side.
        Integer valueWidth = p.TextWidth("000,000");
        // The labels' width is first guessed from "000,000". When the real labels come out wider,
        // the scale is redone with that width and therefore fewer ticks, at most four times.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const Integer width = area.Right - std::max(valueWidth / 2, markRoom) - area.Left - leftRoom;
            scale = ScaleValues(lo, hi, std::max<Integer>(1, width / (valueWidth + p.Px(16))));
            Integer widest = 0;
            for (const String& t : scale.Texts)
                widest = std::max(widest, p.TextWidth(t));
            if (widest <= valueWidth) break;
            valueWidth = widest;
        }
        // The right side keeps room for half of the last centred label, or for the marks when they
        // need more.
        plot = TRect(area.Left + leftRoom, top, area.Right - std::max(valueWidth / 2 + p.Px(2), markRoom),
                     bottom);
    }
    // Until this check, only the category axis's flag and the painter's settings have changed; a
    // failing layout stores no range.
    if (plot.Width() < p.Px(16) || plot.Height() < p.Px(16)) return false;

    p.Frame = area;
    p.Plot = plot;
    p.Minimum = scale.Minimum;
    p.Maximum = scale.Maximum;
    FChartRect = plot;
    valueAxis->FMinimum = scale.Minimum;
    valueAxis->FMaximum = scale.Maximum;
    valueAxis->FIncrement = scale.Step;
    for (size_t k = 0; k < scale.Ticks.size(); ++k)
        valueAxis->FLabels.push_back({scale.Texts[k], TRect(), scale.Ticks[k]});
    categoryAxis->FMinimum = 0;
    // The category axis ranges over point indexes: 0 to the last one, and 0 when there are none.
    categoryAxis->FMaximum = std::max(0, categories - 1);
    categoryAxis->FIncrement = 1;
    return true;
}

void TChart::DrawAxes(TChartPainter& p, const std::vector<TChartSeries*>& drawn) {
    TCanvas& c = p.Canvas;
    const TRect& plot = p.Plot;
    const bool horizontal = p.HorizontalCategories;
    TChartAxis* categoryAxis = horizontal ? FLeftAxis.get() : FBottomAxis.get();
    TChartAxis* valueAxis = horizontal ? FBottomAxis.get() : FLeftAxis.get();
    const Integer lh = p.LineHeight, tick = p.Px(4), gap = p.Px(4);

    // A clear brush leaves the chart colour that Draw filled in.
    if (FBackWall->Brush()->Style() != TBrushStyle::bsClear) {
        c.Brush()->SetData({ColorToRGB(FBackWall->Color()), FBackWall->Brush()->Style()});
        c.FillRect(plot);
    }

    // Grid lines at the value ticks, a stronger line at zero when the values go below it.
    c.Pen()->SetData({clGridLine, 1, TPenStyle::psSolid, TPenMode::pmCopy});
    for (const TChartAxisLabel& label : valueAxis->FLabels) {
        const Integer at = RoundToInt(p.ValuePos(label.Value));
        if (horizontal)
            Line(c, at, plot.Top, at, plot.Bottom);
        else
            Line(c, plot.Left, at, plot.Right, at);
    }
    // A darker line marks zero, which is a tick and so already has a grid line.
    if (p.Minimum < 0) {
        c.Pen()->SetColor(clAxisLine);
        const Integer zero = RoundToInt(p.ValuePos(0));
        if (horizontal)
            Line(c, zero, plot.Top, zero, plot.Bottom);
        else
            Line(c, plot.Left, zero, plot.Right, zero);
    }

    c.Pen()->SetColor(clAxisLine);
    // The extra pixel makes the left line meet the row of the bottom line.
    if (FLeftAxis->Visible()) Line(c, plot.Left, plot.Top, plot.Left, plot.Bottom + 1);
    if (FBottomAxis->Visible()) Line(c, plot.Left, plot.Bottom, plot.Right, plot.Bottom);
    p.SetFont(clAxisText);

    // Value labels, centred on their ticks.
    if (valueAxis->Visible()) {
        for (TChartAxisLabel& label : valueAxis->FLabels) {
            const Integer at = RoundToInt(p.ValuePos(label.Value));
            const Integer w = p.TextWidth(label.Text);
            if (horizontal) {
                Line(c, at, plot.Bottom, at, plot.Bottom + tick);
                label.Rect = Bounds(at - w / 2, plot.Bottom + tick + gap, w, lh);
            } else {
                Line(c, plot.Left - tick, at, plot.Left, at);
                label.Rect = Bounds(plot.Left - tick - gap - w, at - lh / 2, w, lh);
            }
            p.Text(label.Rect.Left, label.Rect.Top, label.Text);
        }
    } else {
        // A hidden value axis reports no labels, although its range and step stay set.
        valueAxis->FLabels.clear();
    }

    // Category labels: every k-th one, k as small as keeps neighbours apart.
    if (categoryAxis->Visible() && p.Categories > 0) {
        // Each category takes the first non-empty label that any drawn series has at that index.
        std::vector<String> texts(static_cast<size_t>(p.Categories));
        for (Integer i = 0; i < p.Categories; ++i)
            for (const TChartSeries* s : drawn)
                if (i < s->Count() && !s->Label(i).empty()) {
                    texts[static_cast<size_t>(i)] = s->Label(i);
                    break;
                }
        const double slot = p.SlotSize();
        std::vector<Integer> extent(texts.size());
        for (size_t i = 0; i < texts.size(); ++i)
            extent[i] = horizontal ? lh : p.TextWidth(texts[i]);
        const Integer n = p.Categories;
        Integer k = 1;
        // Looks for the smallest k at which every shown neighbouring pair fits, half the sum of
        // their extents plus the gap, within k slots. For example, with slots of 20, a gap of 4
        // and labels 30 wide: k = 1 needs 34 > 20, and k = 2 fits in 40. When no k fits, k ends at
        // n and only the first label shows.
        for (; k < n; ++k) {
            bool apart = true;
            for (Integer i = 0; i + k < n && apart; i += k)
                apart = (extent[static_cast<size_t>(i)] + extent[static_cast<size_t>(i + k)]) / 2.0 + gap <=
                        k * slot;
            if (apart) break;
        }
        const Integer labelRight = plot.Left - tick - gap;
        // Leaves room at the left of the frame for the upright axis title.
        const Integer labelLeft = p.Frame.Left + (FLeftAxis->Title()->Caption().empty() ? 0 : lh + gap);
        for (Integer i = 0; i < n; i += k) {
            const String& text = texts[static_cast<size_t>(i)];
            const Integer centre = RoundToInt(p.SlotStart(i) + slot / 2);
            TRect r;
            if (horizontal) {
                Line(c, plot.Left - tick, centre, plot.Left, centre);
                // Right-aligned to the axis; a label too long for its room keeps its start.
                r = TRect(std::max(labelLeft, labelRight - p.TextWidth(text)), centre - lh / 2, labelRight,
                          centre - lh / 2 + lh);
                c.Brush()->SetStyle(TBrushStyle::bsClear);
                c.TextRect(r, r.Left, r.Top, text);
            } else {
                Line(c, centre, plot.Bottom, centre, plot.Bottom + tick);
                const Integer w = extent[static_cast<size_t>(i)];
                const Integer left =
                    std::clamp(centre - w / 2, p.Frame.Left, std::max(p.Frame.Left, p.Frame.Right - w));
                r = Bounds(left, plot.Bottom + tick + gap, w, lh);
                p.Text(r.Left, r.Top, text);
            }
            // A category without text still gets its tick but no entry in Labels.
            if (!text.empty()) categoryAxis->FLabels.push_back({text, r, static_cast<double>(i)});
        }
    }

    // Axis titles: under the bottom labels, and turned upright left of the left labels.
    if (FBottomAxis->Visible() && !FBottomAxis->Title()->Caption().empty()) {
        const String& caption = FBottomAxis->Title()->Caption();
        const Integer w = p.TextWidth(caption);
        // Centred under the plot and below the labels, but never left of the frame.
        p.Text(std::max(p.Frame.Left, plot.Left + (plot.Width() - w) / 2),
               plot.Bottom + tick + gap + lh + gap, caption);
    }
    if (FLeftAxis->Visible() && !FLeftAxis->Title()->Caption().empty()) {
        const String& caption = FLeftAxis->Title()->Caption();
        const Integer w = p.TextWidth(caption);
        TFontData upright = c.Font()->Data();
        // An orientation of 900 tenths of a degree turns the text to run upward. It therefore
        // starts at its bottom, which is why y is the plot's middle plus half the text width, kept
        // within the frame.
        upright.Orientation = 900;
        c.Font()->SetData(upright);
        p.Text(p.Frame.Left, std::min(p.Frame.Bottom, plot.Top + (plot.Height() + w) / 2), caption);
        // The orientation is turned back so that later text, such as the marks, runs level again.
        upright.Orientation = 0;
        c.Font()->SetData(upright);
    }
}

} // namespace plat
