/*
 * Builds the preview window in code: a toolbar whose buttons drive navigation, zoom, printing and
 * closing, and a paint box inside a grey scroll box that shows the current recorded page. Every
 * change of page or zoom ends in UpdateView, which sizes the paint box to PageRect, refreshes the
 * page label and the enabled buttons, and invalidates the paint box; its OnPaint then stretches
 * that page's metafile over it. TQuickRep::Preview prepares the report first, then shows the
 * window modally over the report's printer and frees it afterwards.
 */
#include "platform/report/qrPreview.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"

namespace plat {

namespace {
// Grey around the page, as paper lies on a desk.
constexpr Integer kPageGap = 10;

// The function object is created on first use and never destroyed.
std::function<void(TQRPreviewForm&)>& PreviewHook() {
    static auto* hook = new std::function<void(TQRPreviewForm&)>;
    return *hook;
}
} // namespace

void SetQRPreviewHook(std::function<void(TQRPreviewForm&)> hook) {
    PreviewHook() = std::move(hook);
}

TQRPreviewForm::TQRPreviewForm(TComponent* owner, const TQRPrinter* printer, const String& title)
    : TForm(owner), FPrinter(printer), FTitle(title) {
    SetCaption(title.empty() ? String("Print preview") : "Print preview - " + title);
    SetPosition(TPosition::poScreenCenter);
    SetBounds(0, 0, 820, 640);

    auto* bar = new TPanel(this);
    bar->SetParent(this);
    bar->SetAlign(alTop);
    bar->SetHeight(34);
    bar->SetBevelOuter(TBevelCut::bvNone);
    Integer x = 6;
    // Each call places a button at x on the bar and moves x past it by its width plus 4 pixels.
    // Because x is captured by reference, the extra x += 8 between calls widens the gap between
    // button groups.
    auto button = [&](const String& caption, Integer width, std::function<void()> action) {
        auto* b = new TButton(this);
        b->SetParent(bar);
        b->SetBounds(x, 5, width, 24);
        b->SetCaption(caption);
        b->OnClick = [action](TObject*) { action(); };
        x += width + 4;
        return b;
    };
    FitWidthButton = button("Fit width", 72, [this] { ZoomToWidth(); });
    ZoomButton = button("100 %", 56, [this] { Zoom100(); });
    x += 8;
    FirstButton = button("First", 56, [this] { FirstPage(); });
    PreviousButton = button("Previous", 70, [this] { PreviousPage(); });
    NextButton = button("Next", 56, [this] { NextPage(); });
    LastButton = button("Last", 56, [this] { LastPage(); });
    x += 8;
    PrintButton = button("Print", 60, [this] { PrintPages(); });
    CloseButton = button("Close", 60, [this] { Close(); });
    CloseButton->SetCancel(true);
    PageLabel = new TLabel(this);
    PageLabel->SetParent(bar);
    PageLabel->SetLeft(x + 12);
    PageLabel->SetTop(10);

    ScrollBox = new TScrollBox(this);
    ScrollBox->SetParent(this);
    ScrollBox->SetAlign(alClient);
    ScrollBox->SetParentColor(false);
    ScrollBox->SetColor(clGray);
    PageBox = new TPaintBox(ScrollBox);
    PageBox->SetParent(ScrollBox);
    PageBox->OnPaint = [this](TObject*) { PaintPage(); };

    // Starts on page 1 when there are pages and on 0 otherwise, the same range SetPageNumber
    // keeps.
    FPageNumber = PageCount() > 0 ? 1 : 0;
    OnShow = [this](TObject*) {
        // Fit width is worked out on show, when the scroll box has its real client width; the hook
        // runs after that, with the window on the screen.
        if (FFitWidth) ZoomToWidth();
        if (PreviewHook()) PreviewHook()(*this);
    };
    UpdateView();
}

void TQRPreviewForm::SetPageNumber(Integer value) {
    // Clamped to 1..PageCount, or 0 with no pages. Example: NextPage on the last of 5 pages asks
    // for 6, which clamps to 5, equals the current page, and returns without updating.
    const Integer page = PageCount() > 0 ? std::clamp<Integer>(value, 1, PageCount()) : 0;
    if (page == FPageNumber) return;
    FPageNumber = page;
    UpdateView();
}

void TQRPreviewForm::ZoomToWidth() {
    FFitWidth = true;
    // The page width in design pixels, kept at least 1 so the division below never divides by
    // zero.
    const double pageWidth = std::max<Integer>(1, QRMMToPixels(FPrinter->PaperWidth()));
    const Integer room = ScrollBox->ClientWidth() - 2 * kPageGap;
    // Example: a 794-pixel page in a 600-pixel client leaves room 580 and a zoom of about 0.73.
    // The zoom never drops below 0.05, even when the client is narrower than the two gaps.
    FZoom = std::max(0.05, room / pageWidth);
    UpdateView();
}

void TQRPreviewForm::Zoom100() {
    FFitWidth = false;
    FZoom = 1;
    UpdateView();
}

void TQRPreviewForm::Resize() {
    TForm::Resize();
    // ScrollBox is null until the constructor creates it, and the constructor's earlier SetBounds
    // can already resize the form. With fit width on, each resize recomputes the zoom.
    if (FFitWidth && ScrollBox) ZoomToWidth();
}

TRect TQRPreviewForm::PageRect() const {
    // The paper size in design pixels times the zoom, rounded to whole screen pixels.
    return TRect(0, 0, static_cast<Integer>(std::lround(QRMMToPixels(FPrinter->PaperWidth()) * FZoom)),
                 static_cast<Integer>(std::lround(QRMMToPixels(FPrinter->PaperLength()) * FZoom)));
}

void TQRPreviewForm::UpdateView() {
    const TRect page = PageRect();
    // The scroll positions are subtracted so the page stays kPageGap from the edge of the scrolled
    // content, not of the visible area.
    PageBox->SetBounds(kPageGap - ScrollBox->HorzScrollBar()->Position(),
                       kPageGap - ScrollBox->VertScrollBar()->Position(), page.Width(), page.Height());
    PageLabel->SetCaption(Format("Page %d of %d", {FPageNumber, PageCount()}));
    // First and Previous are disabled on page 1 or with no pages; Next and Last are disabled on
    // the last page.
    FirstButton->SetEnabled(FPageNumber > 1);
    PreviousButton->SetEnabled(FPageNumber > 1);
    NextButton->SetEnabled(FPageNumber < PageCount());
    LastButton->SetEnabled(FPageNumber < PageCount());
    PrintButton->SetEnabled(PageCount() > 0);
    PageBox->Invalidate();
}

void TQRPreviewForm::PaintPage() {
    TCanvas* c = PageBox->Canvas();
    const TRect r = PageBox->ClientRect();
    c->Brush()->SetStyle(TBrushStyle::bsSolid);
    c->Brush()->SetColor(clWhite);
    c->FillRect(r);
    // Page numbers count from 1 and Pages from 0; with no pages, only the white sheet and its
    // frame are drawn.
    if (FPageNumber > 0) c->StretchDraw(r, &FPrinter->Pages(FPageNumber - 1));
    c->Brush()->SetColor(clBlack);
    c->FrameRect(r);
}

void TQRPreviewForm::PrintPages() {
    if (PageCount() == 0) return;
    TPrintDialog dialog(nullptr);
    // The dialog offers pages 1..PageCount, with the whole range preselected.
    dialog.SetMinPage(1);
    dialog.SetMaxPage(PageCount());
    dialog.SetFromPage(1);
    dialog.SetToPage(PageCount());
    dialog.SetOptions(TPrintDialogOptions{TPrintDialogOption::poPageNums});
    // The pages were laid out on the report's own page, which they keep on paper.
    dialog.SetPageSettings({});
    if (!dialog.Execute()) return;
    Integer from = 1, to = PageCount();
    // Unless a page range is chosen, every page prints; TQRPrinter::Print clamps the range again.
    if (dialog.PrintRange() == TPrintRange::prPageNums) {
        from = dialog.FromPage();
        to = dialog.ToPage();
    }
    FPrinter->Print(*Printer(), from, to, FTitle, dialog.Copies());
}

// ---------------------------------------------------------------- TQuickRep::Preview
void TQuickRep::Preview() {
    // The pages are recorded before the window is built, so the constructor already sees the final
    // page count.
    Prepare();
    auto* form = new TQRPreviewForm(nullptr, FQRPrinter.get(), FReportTitle);
    // The window has no owner, so it is freed here both when ShowModal returns and when it throws.
    try {
        form->ShowModal();
    } catch (...) {
        form->Free();
        throw;
    }
    form->Free();
}

} // namespace plat
