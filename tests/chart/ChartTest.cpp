// The chart drawn offscreen: where bars, points and slices go, gaps at null points, the axes'
// scales and labels, the legend, and the series' life in and out of a chart.

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "platform/chart/Series.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtGraphics.h"

using namespace plat;

namespace {

// The colour given to the back wall, so pixel checks can tell the plot's background apart from
// bars, areas and the chart's own white.
constexpr TColor clWall = RGB(250, 250, 240);

// Each test gets a fresh chart with no owner, an offscreen bitmap and a 640 by 400 drawing
// rectangle; a test may change rect before calling Render to draw at another size.
struct ChartFixture : ::testing::Test {
    // Held by unique_ptr so a test can destroy the chart early and check what a series outside it
    // is left with.
    std::unique_ptr<TChart> chart = std::make_unique<TChart>(nullptr);
    TBitmap bitmap;
    TRect rect{0, 0, 640, 400};

    void SetUp() override {
        // Runs before every test, so the number formatting in labels and marks ("1,000,000",
        // "0.10", "75%") starts from the same settings each time.
        ResetFormatSettings();
        chart->BackWall()->SetColor(clWall);
    }

    // Builds a series of type S owned by the chart, with one point per value labelled prefix plus
    // index ("P0", "P1", ...). A NaN value becomes a null point that still keeps its label. The
    // series joins the chart only after all its points are in.
    template <class S> S* AddSeries(std::initializer_list<double> values, const char* prefix = "P") {
        auto* s = new S(chart.get());
        int i = 0;
        for (double v : values) {
            const String label = prefix + std::to_string(i++);
            if (std::isnan(v))
                s->AddNull(label);
            else
                s->Add(v, label);
        }
        s->SetParentChart(chart.get());
        return s;
    }

    // Resizes the bitmap to rect, draws the whole chart into it and returns the bitmap's image.
    // Geometry, ChartRect and axis labels read afterwards come from this draw. The returned
    // reference belongs to the bitmap and is overwritten by the next Render, so a caller that must
    // keep a picture takes a copy.
    const QImage& Render() {
        bitmap.SetSize(rect.Width(), rect.Height());
        chart->Draw(*bitmap.Canvas(), rect);
        return bitmap.Image();
    }

    // Drops the alpha channel so the result compares equal to RGB(...) constants.
    TColor Pixel(const QImage& image, Integer x, Integer y) {
        const QRgb p = image.pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
};

// Any NaN marks a null point, because AddSeries tests with isnan and never compares values.
const double Null = std::nan("");

} // namespace

using ChartGeometry = ChartFixture;

// With mbNone both series draw into the same slot, one over the other, instead of splitting it.
TEST_F(ChartGeometry, barsWithoutMultiBarShareTheSlotAndStandInTheValueRatio) {
    auto* back = AddSeries<TBarSeries>({10, 40, 30});
    auto* front = AddSeries<TBarSeries>({5, 20, 15});
    back->SetMultiBar(mbNone);
    front->SetMultiBar(mbNone);
    Render();
    const TRect& plot = chart->ChartRect();
    // All values are positive, so the value axis starts at zero and zero lies on the plot's bottom
    // edge.
    const double zero = plot.Bottom;
    for (Integer i = 0; i < 3; ++i) {
        const TRect& b = back->Geometry(i).Rect;
        const TRect& f = front->Geometry(i).Rect;
        EXPECT_EQ(b.Left, f.Left);
        EXPECT_EQ(b.Right, f.Right);
        EXPECT_EQ(b.Bottom, zero);
        // Twice the value, twice the height (to a pixel of rounding).
        EXPECT_NEAR(b.Height(), 2 * f.Height(), 1.5);
        // Each bar lies in its own category's third of the plot.
        EXPECT_GE(b.Left, plot.Left + i * plot.Width() / 3);
        // For a 600-pixel plot the slots are 0–200, 200–400 and 400–600 from plot.Left; the +1
        // absorbs rounding at the slot's right edge.
        EXPECT_LE(b.Right, plot.Left + (i + 1) * plot.Width() / 3 + 1);
    }
    // 40 against 10 gives four times the height; the wider tolerance covers rounding at both bar
    // ends.
    EXPECT_NEAR(back->Geometry(1).Rect.Height(), 4 * back->Geometry(0).Rect.Height(), 2);
}

// With the default multi-bar style, the slot is split so the first series' bar comes left of the
// second's.
TEST_F(ChartGeometry, barsSideBySideSplitTheSlotInSeriesOrder) {
    auto* first = AddSeries<TBarSeries>({10, 40});
    auto* second = AddSeries<TBarSeries>({20, 30});
    Render();
    for (Integer i = 0; i < 2; ++i) {
        const TRect& a = first->Geometry(i).Rect;
        const TRect& b = second->Geometry(i).Rect;
        // The +1 lets neighbouring bars share a boundary pixel.
        EXPECT_LE(a.Right, b.Left + 1);
        EXPECT_NEAR(a.Width(), b.Width(), 1);
    }
    // Category 0's second bar ends before category 1's first bar starts, so categories never
    // interleave.
    EXPECT_LT(second->Geometry(0).Rect.Right, first->Geometry(1).Rect.Left);
}

TEST_F(ChartGeometry, negativeBarsHangBelowZero) {
    auto* s = AddSeries<TBarSeries>({-20, 40});
    Render();
    // The scale must reach at least -20 so the negative bar fits.
    EXPECT_LT(chart->LeftAxis()->Minimum(), -19.9);
    // The negative bar's top and the positive bar's bottom are both the zero line.
    EXPECT_EQ(s->Geometry(0).Rect.Top, s->Geometry(1).Rect.Bottom);
    // 40 against -20: twice the height.
    EXPECT_NEAR(s->Geometry(1).Rect.Height(), 2 * s->Geometry(0).Rect.Height(), 1.5);
}

TEST_F(ChartGeometry, horizontalBarsPutTheCategoriesOnTheLeftAxisFromTheTop) {
    chart->BottomAxis()->Title()->SetCaption("Amount");
    chart->LeftAxis()->Title()->SetCaption("Products");
    auto* s = AddSeries<THorizBarSeries>({10, 30, 20}, "Product ");
    Render();
    // Horizontal bars swap the roles: categories on the left axis, values on the bottom axis.
    EXPECT_TRUE(chart->LeftAxis()->ShowsCategories());
    EXPECT_FALSE(chart->BottomAxis()->ShowsCategories());
    const auto& labels = chart->LeftAxis()->Labels();
    ASSERT_EQ(labels.size(), 3u);
    const TRect& plot = chart->ChartRect();
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_EQ(labels[static_cast<size_t>(i)].Text, "Product " + std::to_string(i));
        // Category labels sit wholly left of the plot.
        EXPECT_LE(labels[static_cast<size_t>(i)].Rect.Right, plot.Left);
        const TRect& bar = s->Geometry(i).Rect;
        // Every value is positive, so bars grow rightward from the plot's left edge, which is
        // zero.
        EXPECT_EQ(bar.Left, plot.Left);
        // The label sits level with its bar.
        const Integer labelMiddle =
            (labels[static_cast<size_t>(i)].Rect.Top + labels[static_cast<size_t>(i)].Rect.Bottom) / 2;
        EXPECT_NEAR(labelMiddle, (bar.Top + bar.Bottom) / 2, 2);
    }
    // Category 0 is the top bar; later categories follow downward.
    EXPECT_LT(s->Geometry(0).Rect.Top, s->Geometry(1).Rect.Top);
    // 30 against 10 gives three times the length.
    EXPECT_NEAR(s->Geometry(1).Rect.Width(), 3 * s->Geometry(0).Rect.Width(), 2);
}

// The total of the drawn values is 1 + 2 + 3 = 6, so the sweeps are 60, 120 and 180 degrees. Each
// start is the previous start less the previous sweep: 90, then 90 - 60 = 30, then 30 - 120 = -90.
// The null point and the zero point get no slice.
TEST_F(ChartGeometry, pieSlicesFollowTheValueRatioAndSkipNullsAndZeros) {
    auto* pie = AddSeries<TPieSeries>({1, Null, 2, 0, 3});
    // The bar series stays in the chart but is not drawn, and the axes get no labels.
    AddSeries<TBarSeries>({5, 5}); // a chart with a pie draws the pie alone
    Render();
    EXPECT_FALSE(pie->Geometry(1).Drawn);
    EXPECT_FALSE(pie->Geometry(3).Drawn);
    const double expected[][2] = {{90, 60}, {0, 0}, {30, 120}, {0, 0}, {-90, 180}};
    for (Integer i : {0, 2, 4}) {
        ASSERT_TRUE(pie->Geometry(i).Drawn);
        EXPECT_NEAR(pie->Geometry(i).StartAngle, expected[i][0], 1e-9);
        EXPECT_NEAR(pie->Geometry(i).SweepAngle, expected[i][1], 1e-9);
    }
    EXPECT_TRUE(chart->LeftAxis()->Labels().empty());
    EXPECT_TRUE(chart->BottomAxis()->Labels().empty());
    // Pixels: the first slice (palette colour 0) lies at one o'clock, the last fills the left half.
    const QImage& image = Render();
    const TPoint c = pie->Geometry(0).Centre;
    // The radius is half the width of the pie's bounding rectangle.
    const Integer r = pie->Geometry(0).Rect.Width() / 2;
    // Image y grows downward, so (r/4 right, r/2 up) from the centre lies in the first slice,
    // between 90 and 30 degrees.
    EXPECT_EQ(Pixel(image, c.X + r / 4, c.Y - r / 2), ChartPaletteColor(0));
    // The colour is palette entry 4, for point index 4, even though the null and zero points
    // before it drew nothing.
    EXPECT_EQ(Pixel(image, c.X - r / 2, c.Y), ChartPaletteColor(4));
}

TEST_F(ChartGeometry, linesAndAreasLeaveGapsAtNullPoints) {
    constexpr TColor lineColor = RGB(200, 0, 0);
    auto* line = AddSeries<TLineSeries>({10, Null, 30, 20});
    line->SetSeriesColor(lineColor);
    QImage image = Render();
    EXPECT_FALSE(line->Geometry(1).Drawn);
    ASSERT_TRUE(line->Geometry(0).Drawn && line->Geometry(2).Drawn && line->Geometry(3).Drawn);
    // Looks for the line colour at a segment's midpoint or one pixel above or below it, allowing
    // for rounding of the drawn line.
    auto onSegment = [&](const TSeriesPointGeometry& a, const TSeriesPointGeometry& b) {
        const TPoint m((a.Centre.X + b.Centre.X) / 2, (a.Centre.Y + b.Centre.Y) / 2);
        for (Integer dy = -1; dy <= 1; ++dy)
            if (Pixel(image, m.X, m.Y + dy) == lineColor) return true;
        return false;
    };
    // No line bridges the null point between points 0 and 2.
    EXPECT_FALSE(onSegment(line->Geometry(0), line->Geometry(2)));
    EXPECT_TRUE(onSegment(line->Geometry(2), line->Geometry(3)));

    // The line leaves the chart but stays owned by it; only the area is drawn next.
    line->SetParentChart(nullptr);
    auto* area = AddSeries<TAreaSeries>({10, Null, 30, 20});
    area->SetSeriesColor(lineColor);
    image = Render();
    // Three pixels above the zero line lie inside any filled area.
    const Integer justAboveZero = chart->ChartRect().Bottom - 3;
    EXPECT_EQ(Pixel(image, area->Geometry(2).Centre.X + 5, justAboveZero), lineColor);
    const Integer gapX = (area->Geometry(0).Centre.X + area->Geometry(2).Centre.X) / 2;
    // Halfway between points 0 and 2, over the null point, the wall shows, so the area is not
    // filled across the gap.
    EXPECT_EQ(Pixel(image, gapX, justAboveZero), clWall);
}

TEST_F(ChartGeometry, pointsSitAtTheSlotCentresAtTheirValues) {
    auto* s = AddSeries<TPointSeries>({0, 50, 100});
    Render();
    const TRect& plot = chart->ChartRect();
    // For a 600-pixel plot the slot is 200, so the centres lie 100, 300 and 500 pixels from
    // plot.Left.
    const double slot = plot.Width() / 3.0;
    for (Integer i = 0; i < 3; ++i) {
        EXPECT_NEAR(s->Geometry(i).Centre.X, plot.Left + slot * (i + 0.5), 1);
        // The expected height is the value's share of the axis maximum, which assumes the axis
        // starts at zero, as it does for these values.
        const double f = s->Value(i) / chart->LeftAxis()->Maximum();
        EXPECT_NEAR(s->Geometry(i).Centre.Y, plot.Bottom - f * plot.Height(), 1);
    }
}

// ---------------------------------------------------------------- Axes
struct AxisCase {
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char* name;
    std::vector<double> values;
    double minimum, maximum; // bounds the scale must hold
    const char* someLabel;   // a label the axis must show
};

TEST_F(ChartGeometry, valueAxisTicksAreRoundStepsThatHoldZeroAndEveryValue) {
    // "zeros only" and "nothing" have no spread at all, yet the axis must still give a scale with
    // Minimum below Maximum, at least two steps, and the label "1.0".
    const AxisCase cases[] = {
        {"positive", {3, 7, 12}, 0, 12, "0"},
        {"negative", {-35, 10}, -35, 10, "-35"},
        // Every label of a scale has the decimals its step needs.
        {"zeros only", {0, 0}, 0, 0, "1.0"},
        {"nothing", {}, 0, 0, "1.0"},
        {"fractions", {0.12, 0.35}, 0, 0.35, "0.10"},
        {"millions", {1234567, 2500000}, 0, 2500000, "1,000,000"},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the previous case's series, so each case scales only its own values.
        chart->FreeAllSeries();
        // Points are added without labels, so the value axis alone is under test.
        auto* s = new TBarSeries(chart.get());
        for (double v : c.values)
            s->Add(v);
        s->SetParentChart(chart.get());
        Render();
        const TChartAxis* axis = chart->LeftAxis();
        EXPECT_LE(axis->Minimum(), c.minimum);
        EXPECT_GE(axis->Maximum(), c.maximum);
        EXPECT_LE(axis->Minimum(), 0);
        EXPECT_GE(axis->Maximum(), 0);
        EXPECT_LT(axis->Minimum(), axis->Maximum());
        // Scales the increment down to its leading digit: 0.05 gives 5, 200 gives 2, 1,000,000
        // gives 1. Only 1, 2 and 5 are accepted.
        const double mantissa = axis->Increment() / std::pow(10, std::floor(std::log10(axis->Increment())));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                    std::fabs(mantissa - 5) < 1e-9)
            << axis->Increment();
        // A whole number of steps means both ends of the scale fall on ticks.
        const double steps = (axis->Maximum() - axis->Minimum()) / axis->Increment();
        EXPECT_NEAR(steps, std::round(steps), 1e-9);
        EXPECT_GE(steps, 2);
        bool found = false;
        // Labels run upward from the bottom of the drawing rect: each label's bottom must be at or
        // above the previous label's top, so none overlap.
        Integer previousTop = rect.Bottom;
        for (const TChartAxisLabel& l : axis->Labels()) {
            found = found || l.Text == c.someLabel;
            EXPECT_LT(l.Rect.Bottom, previousTop + 1) << l.Text; // upward, apart
            previousTop = l.Rect.Top;
        }
        EXPECT_TRUE(found) << c.someLabel << " among " << axis->Labels().size() << " labels from "
                           << axis->Minimum() << " to " << axis->Maximum();
    }
}

TEST_F(ChartGeometry, categoryLabelsAreThinnedEvenlySoThatNoneOverlap) {
    // Sixty labelled categories are too many for 640 pixels.
    auto* s = new TBarSeries(chart.get());
    for (Integer i = 0; i < 60; ++i)
        s->Add(i + 1, "Category " + std::to_string(i));
    s->SetParentChart(chart.get());
    chart->Legend()->SetVisible(false);
    Render();
    const auto& labels = chart->BottomAxis()->Labels();
    ASSERT_GE(labels.size(), 3u);
    ASSERT_LT(labels.size(), 60u);
    EXPECT_EQ(labels[0].Text, "Category 0");
    // A label's Value is its category index, so the step is the number of categories between shown
    // labels.
    const double step = labels[1].Value - labels[0].Value;
    for (size_t k = 1; k < labels.size(); ++k) {
        // The spacing is the same throughout, starting at category 0.
        EXPECT_EQ(labels[k].Value - labels[k - 1].Value, step);
        EXPECT_LT(labels[k - 1].Rect.Right, labels[k].Rect.Left);
    }

    // With room enough, every label shows.
    rect = TRect(0, 0, 6000, 400);
    // At 6000 pixels each category has 100 pixels, enough for every label.
    Render();
    EXPECT_EQ(chart->BottomAxis()->Labels().size(), 60u);
}

// ---------------------------------------------------------------- Pixels
TEST_F(ChartGeometry, offscreenRenderPaintsBarsInTheirPointColoursOverTheWall) {
    auto* s = new TBarSeries(chart.get());
    // The third argument gives the point its own colour; a point without one takes the series
    // colour when drawn.
    s->Add(10, "a", clRed);
    s->Add(20, "b"); // automatic: the series colour
    s->Add(15, "c", clGreen);
    s->SetParentChart(chart.get());
    // The series colour is set after the series joins the chart, and the automatic point still
    // shows it.
    s->SetSeriesColor(clBlue);
    const QImage& image = Render();
    // Four pixels above the zero line lie inside every bar, the shortest being 10.
    const Integer y = chart->ChartRect().Bottom - 4;
    const TColor expected[] = {clRed, clBlue, clGreen};
    for (Integer i = 0; i < 3; ++i) {
        const TRect& r = s->Geometry(i).Rect;
        EXPECT_EQ(Pixel(image, (r.Left + r.Right) / 2, y), expected[i]);
        // Between the slots' bars the wall shows.
        EXPECT_EQ(Pixel(image, r.Right + 4, y), clWall);
    }
    // A clear wall leaves the chart's own colour.
    chart->BackWall()->Brush()->SetStyle(TBrushStyle::bsClear);
    // With the wall's brush clear, the gap between bars shows the chart's white.
    EXPECT_EQ(Pixel(Render(), s->Geometry(0).Rect.Right + 4, y), clWhite);
}

TEST_F(ChartGeometry, sixKindsGiveSixCleanPictures) {
    // KV_CHART_PNG names a folder to keep the pictures in, for looking at them.
    const char* folder = std::getenv("KV_CHART_PNG");
    std::vector<QImage> images;
    chart->Title()->SetText("Sales by product");
    chart->BottomAxis()->Title()->SetCaption("Product");
    chart->LeftAxis()->Title()->SetCaption("Amount (Sum)");
    // The typed null pointer only carries the series type into the generic lambda, which cannot
    // take an explicit template argument.
    auto make = [&](auto* tag, const char* name) {
        using S = std::remove_pointer_t<decltype(tag)>;
        // Each kind starts from an empty chart.
        chart->FreeAllSeries();
        const double a[] = {1200, 3400, Null, 2100, 2800, 900};
        const double b[] = {800, 2900, 1500, 2600, 1900, 1300};
        const char* names[] = {"Chai", "Chang", "Aniseed Syrup", "Ikura", "Konbu", "Tofu"};
        // Two series, "1996" from a and "1997" from b; the third product is null in 1996.
        for (const auto* values : {a, b}) {
            auto* s = new S(chart.get());
            s->SetTitle(values == a ? "1996" : "1997");
            s->Marks()->SetVisible(true);
            for (Integer i = 0; i < 6; ++i)
                if (std::isnan(values[i]))
                    s->AddNull(names[i]);
                else
                    s->Add(values[i], names[i]);
            s->SetParentChart(chart.get());
        }
        // Copied, because the next Render draws over the bitmap's image.
        images.push_back(Render().copy());
        if (folder) images.back().save(QString::fromStdString(String(folder) + "/chart-" + name + ".png"));
    };
    make(static_cast<TBarSeries*>(nullptr), "bar");
    make(static_cast<TLineSeries*>(nullptr), "line");
    make(static_cast<THorizBarSeries*>(nullptr), "horizbar");
    make(static_cast<TAreaSeries*>(nullptr), "area");
    make(static_cast<TPointSeries*>(nullptr), "point");
    make(static_cast<TPieSeries*>(nullptr), "pie");
    // Every pair of kinds must differ somewhere.
    for (size_t i = 0; i < images.size(); ++i)
        for (size_t j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << i << " " << j;
}

// ---------------------------------------------------------------- Legend and marks
TEST_F(ChartGeometry, legendListsSeriesOrTheOneSeriesPoints) {
    auto* first = AddSeries<TBarSeries>({1, 2});
    first->SetTitle("1996");
    auto* untitled = AddSeries<TBarSeries>({3, 4});
    Render();
    auto texts = [&] {
        std::vector<String> t;
        for (const auto& item : chart->Legend()->Items())
            t.push_back(item.Text);
        return t;
    };
    // The untitled second series is named "Series 2" after its position.
    EXPECT_EQ(texts(), (std::vector<String>{"1996", "Series 2"}));
    // The legend swatch is the series colour.
    EXPECT_EQ(chart->Legend()->Items()[1].Color, untitled->SeriesColor());

    // With one series left, the legend lists its points instead of series, and the null point
    // "gap" is left out.
    untitled->SetParentChart(nullptr);
    first->AddNull("gap");
    Render();
    EXPECT_EQ(texts(), (std::vector<String>{"P0", "P1"}));

    // untitled had already left the chart, so it is deleted here by hand.
    chart->FreeAllSeries();
    delete untitled;
    auto* pie = AddSeries<TPieSeries>({5, 0, 7});
    Render();
    // The pie's zero point P1 gets no legend entry.
    EXPECT_EQ(texts(), (std::vector<String>{"P0", "P2"}));
    // The swatch is palette entry 2 for point index 2, not the second entry, matching the slice's
    // own colour.
    EXPECT_EQ(chart->Legend()->Items()[1].Color, ChartPaletteColor(2));
    EXPECT_EQ(pie->PointColor(2), ChartPaletteColor(2));
}

namespace {
// Makes the protected AbsTotal and MarkText callable from the test.
struct TMarkProbe : TBarSeries {
    using TBarSeries::TBarSeries;
    using TChartSeries::AbsTotal;
    using TChartSeries::MarkText;
};
} // namespace

TEST_F(ChartGeometry, marksShowWhatTheirStyleAsks) {
    // No chart is needed to format marks.
    TMarkProbe s(nullptr);
    s.Add(1500, "East");
    // An empty label, so the label styles show what replaces it.
    s.Add(-500, "");
    // A null point, whose value stays out of the total.
    s.AddNull("none");
    // The absolute total is 1500 + 500 = 2000, so the points are 75% and 25%. The unlabelled point
    // falls back to its value in the label styles and to its percent alone in smsLabelPercent.
    const struct {
        TSeriesMarksStyle style;
        const char* first;
        const char* second;
    } cases[] = {
        {smsValue, "1,500", "-500"},
        {smsPercent, "75%", "25%"},
        {smsLabel, "East", "-500"},
        {smsLabelPercent, "East 75%", "25%"},
        {smsLabelValue, "East 1,500", "-500"},
        {smsLegend, "East", "-500"},
    };
    for (const auto& c : cases) {
        s.Marks()->SetStyle(c.style);
        EXPECT_EQ(s.MarkText(0, s.AbsTotal()), c.first);
        EXPECT_EQ(s.MarkText(1, s.AbsTotal()), c.second);
    }
}

// ---------------------------------------------------------------- Series in charts
TEST_F(ChartGeometry, seriesTakePaletteColoursByPositionAndLeaveChartsCleanly) {
    auto* a = AddSeries<TLineSeries>({1});
    auto* b = AddSeries<TLineSeries>({2});
    // Colours are handed out by the series' position in the chart: palette 0, then 1.
    EXPECT_EQ(a->SeriesColor(), ChartPaletteColor(0));
    EXPECT_EQ(b->SeriesColor(), ChartPaletteColor(1));
    EXPECT_EQ(a->PointColor(0), a->SeriesColor());
    // The point's stored colour stays automatic; PointColor resolves it to the series colour.
    EXPECT_EQ(a->ValueColor(0), clChartAutomatic);

    // A series freed leaves the list; one owned elsewhere outlives the chart.
    delete a;
    ASSERT_EQ(chart->SeriesCount(), 1);
    EXPECT_EQ(chart->Series(0), b);
    // A series on the stack with no owner, joined to the chart.
    TLineSeries outside(nullptr);
    outside.SetParentChart(chart.get());
    // Removing detaches the series and clears its parent chart.
    chart->RemoveSeries(b);
    EXPECT_EQ(b->ParentChart(), nullptr);
    // Adding again appends, after outside, at index 1.
    chart->AddSeries(b);
    EXPECT_EQ(chart->Series(1), b);
    // Destroying the chart leaves the series it did not own alive with no parent chart.
    chart.reset();
    EXPECT_EQ(outside.ParentChart(), nullptr);

    // The data source is let go when asked and when it is freed.
    auto source = std::make_unique<TComponent>(nullptr);
    outside.SetDataSource(source.get());
    // Freeing the source clears the series' reference to it.
    source.reset();
    EXPECT_EQ(outside.DataSource(), nullptr);
}

TEST_F(ChartGeometry, pointAccessOutOfRangeRaisesAndClearEmpties) {
    auto* s = AddSeries<TBarSeries>({1, Null});
    EXPECT_TRUE(s->IsNull(1));
    EXPECT_FALSE(s->IsNull(0));
    EXPECT_EQ(s->Label(1), "P1");
    // Reading past the last point raises EListError, as does asking for a second series of a
    // one-series chart.
    EXPECT_THROW(s->Value(2), EListError);
    EXPECT_THROW(chart->Series(1), EListError);
    Render();
    EXPECT_TRUE(s->Geometry(0).Drawn);
    s->Clear();
    EXPECT_EQ(s->Count(), 0);
    // After Clear, Geometry(0) still answers, but reports nothing drawn.
    EXPECT_FALSE(s->Geometry(0).Drawn);
}

// ---------------------------------------------------------------- On a form
TEST(ChartControl, paintsItselfAndPaintsAgainWhenPointsArrive) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 500, 320);
    // The chart is owned by the form and fills its client area.
    auto* chart = new TChart(form.get());
    chart->SetParent(form.get());
    chart->SetAlign(alClient);
    chart->Legend()->SetVisible(false);
    auto* s = new TBarSeries(chart);
    s->SetSeriesColor(clNavy);
    s->Add(10, "a");
    s->SetParentChart(chart);
    form->Show();
    // Lets the shown form paint before grabbing.
    QApplication::processEvents();
    // Renders the widget and converts to RGB32, so pixel() returns plain colours.
    auto grab = [&] { return WidgetOf(chart)->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    auto colourAt = [](const QImage& image, const TPoint& p) {
        // Samples three pixels above the given point.
        const QRgb c = image.pixel(p.X, p.Y - 3);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    };
    QImage image = grab();
    // Ten down and three up: seven pixels below the bar's centre, inside the bar.
    EXPECT_EQ(colourAt(image, s->Geometry(0).Centre + TPoint(0, 10)), clNavy);

    // Every later change repaints, not only the first one.
    s->Add(20, "b");
    // Adding a point must cause a repaint; processing events runs it, and the new bar's geometry
    // comes from that paint.
    QApplication::processEvents();
    image = grab();
    ASSERT_TRUE(s->Geometry(1).Drawn);
    EXPECT_EQ(colourAt(image, s->Geometry(1).Centre + TPoint(0, 10)), clNavy);
    s->Add(30, "c");
    QApplication::processEvents();
    // The grab renders the chart again, after which point 2 must have geometry.
    grab();
    EXPECT_TRUE(s->Geometry(2).Drawn);
}
