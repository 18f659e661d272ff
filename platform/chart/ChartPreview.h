#pragma once
// The chart pack's print preview: a modal window that shows a chart on an A4 landscape page as
// it will print, with Print (through a print dialog, on the printer or file chosen there) and
// Close.

#include <functional>

#include "platform/chart/Chart.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

class TChartPreviewForm : public TForm {
public:
    // Shows chart (not owned; it must outlive the window).
    TChartPreviewForm(TComponent* owner, TChart* chart);

    TChart* Chart() const { return FChart; }
    // Where the page lies in the paint box, and the chart's place on a page of that size.
    TRect PageRect() const;
    static TRect ChartRectOnPage(const TRect& page);
    // One landscape A4 page on the application's printer, once a print dialog has chosen it.
    void PrintChart();

    TButton* PrintButton = nullptr;
    TButton* CloseButton = nullptr;
    TPaintBox* PageBox = nullptr;

private:
    void PaintPage();
    TChart* FChart;
};

// Shows the preview of chart modally and frees it when it closes. The owner is the platform's
// argument; the window has none of its own.
void ChartPreview(TComponent* owner, TChart* chart);

// Called with every preview window once it is on the screen (a program or a test can drive it
// from here); nullptr for none.
void SetChartPreviewHook(std::function<void(TChartPreviewForm&)> hook);

} // namespace plat
