#include "platform/chart/ChartPreview.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"
#include "platform/ui/qt/QtGraphics.h"

namespace plat {

namespace {

// A4 across, in tenths of a millimetre.
constexpr double kPageWidth = 2970, kPageHeight = 2100;
// Grey around the page, as paper lies on a desk.
constexpr Integer kPageGap = 12;

std::function<void(TChartPreviewForm&)>& PreviewHook() {
    static auto* hook = new std::function<void(TChartPreviewForm&)>;
    return *hook;
}

Integer RoundToInt(double v) {
    return static_cast<Integer>(std::lround(v));
}

// The page as the preview shows it: a device of the resolution at which a whole sheet of paper
// covers the pixels it is shown on, so that the chart lays itself out as on the printer, only
// smaller, and every text is drawn at the size it is seen.
class TSheetDC : public TQtPainterDC {
public:
    TSheetDC(QPainter& painter, QImage& image, Integer pixelsPerInch)
        : TQtPainterDC(painter, QRegion(image.rect()), &image), FPixelsPerInch(pixelsPerInch) {}
    Integer GetDeviceCaps(Integer index) override {
        if (index == LOGPIXELSX || index == LOGPIXELSY) return FPixelsPerInch;
        return TQtPainterDC::GetDeviceCaps(index);
    }

private:
    Integer FPixelsPerInch;
};

qreal PixelRatio(TCanvas& canvas) {
    auto* dc = dynamic_cast<TQtPainterDC*>(canvas.Handle());
    const QPaintDevice* device = dc != nullptr ? dc->Painter().device() : nullptr;
    return device != nullptr ? std::max<qreal>(1, device->devicePixelRatioF()) : 1;
}

} // namespace

void SetChartPreviewHook(std::function<void(TChartPreviewForm&)> hook) {
    PreviewHook() = std::move(hook);
}

TChartPreviewForm::TChartPreviewForm(TComponent* owner, TChart* chart) : TForm(owner), FChart(chart) {
    SetCaption("Print preview");
    SetPosition(TPosition::poScreenCenter);
    SetBounds(0, 0, 900, 680);

    auto* bar = new TPanel(this);
    bar->SetParent(this);
    bar->SetAlign(alTop);
    bar->SetHeight(34);
    bar->SetBevelOuter(TBevelCut::bvNone);
    PrintButton = new TButton(this);
    PrintButton->SetParent(bar);
    PrintButton->SetBounds(6, 5, 72, 24);
    PrintButton->SetCaption("Print");
    PrintButton->OnClick = [this](TObject*) { PrintChart(); };
    CloseButton = new TButton(this);
    CloseButton->SetParent(bar);
    CloseButton->SetBounds(82, 5, 72, 24);
    CloseButton->SetCaption("Close");
    CloseButton->OnClick = [this](TObject*) { Close(); };
    CloseButton->SetCancel(true);

    PageBox = new TPaintBox(this);
    PageBox->SetParent(this);
    PageBox->SetAlign(alClient);
    PageBox->OnPaint = [this](TObject*) { PaintPage(); };
    OnShow = [this](TObject*) {
        if (PreviewHook()) PreviewHook()(*this);
    };
}

TRect TChartPreviewForm::ChartRectOnPage(const TRect& page) {
    // The margins a printer leaves anyway, and some air around the chart.
    const Integer dx = RoundToInt(page.Width() * 0.05), dy = RoundToInt(page.Height() * 0.06);
    return TRect(page.Left + dx, page.Top + dy, page.Right - dx, page.Bottom - dy);
}

TRect TChartPreviewForm::PageRect() const {
    const TRect box = PageBox->ClientRect();
    const double room = std::max(1, box.Width() - 2 * kPageGap),
                 height = std::max(1, box.Height() - 2 * kPageGap);
    const double zoom = std::min(room / kPageWidth, height / kPageHeight);
    const Integer w = RoundToInt(kPageWidth * zoom), h = RoundToInt(kPageHeight * zoom);
    const Integer left = (box.Width() - w) / 2, top = (box.Height() - h) / 2;
    return TRect(left, top, left + w, top + h);
}

void TChartPreviewForm::PaintPage() {
    TCanvas* c = PageBox->Canvas();
    c->Brush()->SetStyle(TBrushStyle::bsSolid);
    c->Brush()->SetColor(clGray);
    c->FillRect(PageBox->ClientRect());
    const TRect page = PageRect();
    if (page.IsEmpty()) return;
    // Drawn in the screen's own pixels: a page drawn larger and shrunk loses strokes of its digits.
    const qreal ratio = PixelRatio(*c);
    const Integer w = RoundToInt(page.Width() * ratio), h = RoundToInt(page.Height() * ratio);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        TSheetDC dc(painter, image, std::max(1, RoundToInt(w * 254.0 / kPageWidth)));
        TCanvas sheet;
        sheet.SetHandle(&dc);
        FChart->Draw(sheet, ChartRectOnPage(TRect(0, 0, w, h)));
        sheet.SetHandle(nullptr);
    }
    image.setDevicePixelRatio(ratio);
    TBitmap picture;
    picture.SetImage(image);
    c->StretchDraw(page, &picture);
    c->Brush()->SetColor(clBlack);
    c->FrameRect(page);
}

void TChartPreviewForm::PrintChart() {
    // The user chooses where it goes (a queue, or a file); cancelled, nothing is printed.
    TPrintDialog dialog(nullptr);
    // The chart goes on A4 turned sideways, as the preview shows it.
    dialog.SetPageSettings({});
    if (!dialog.Execute()) return;
    TPrinter* printer = Printer();
    TPrinterText device, driver, port;
    THandle mode = 0;
    printer->GetPrinter(device, driver, port, mode);
    if (TDevMode* dm = LockDevMode(mode)) {
        dm->dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
        dm->dmPaperSize = DMPAPER_A4;
        UnlockDevMode(mode);
    }
    printer->SetOrientation(TPrinterOrientation::poLandscape);
    printer->SetTitle(FChart->Title()->Text().empty() ? String("Chart") : FChart->Title()->Text());
    printer->BeginDoc();
    try {
        FChart->Draw(*printer->Canvas(),
                     ChartRectOnPage(TRect(0, 0, printer->PageWidth(), printer->PageHeight())));
    } catch (...) {
        printer->Abort();
        throw;
    }
    printer->EndDoc();
}

void ChartPreview(TComponent*, TChart* chart) {
    if (chart == nullptr) return;
    auto* form = new TChartPreviewForm(nullptr, chart);
    try {
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

} // namespace plat
