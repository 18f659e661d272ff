/*
 * Records a report as one metafile per page and plays those pages back on a real printer.
 * TQuickRep::Prepare collects the bands in print order and prepares their printable controls;
 * Generate then lays each band's prints from top to bottom over the body between the margins,
 * starting a new page when a band does not fit. TQRPrinter owns the recorded pages and the canvas
 * of the page that is open. Bands and controls work in design pixels, which the band scales turn
 * into millimetres and TQRPrinter turns into printer pixels. TQRPage holds the paper and margins,
 * and its OnChange makes the report refit itself and its bands.
 */
#include "platform/report/qrReport.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/runtime/SysUtils.h"
#include "platform/ui/qt/Printers.h"

namespace plat {

namespace {
constexpr double kMMPerInch = 25.4;
// Band heights come from whole pixels; this keeps a band that exactly fills the body on its page.
constexpr double kEpsilonMM = 1e-6;

// Converts millimetres to pixels at ppi with rounding; NaN or infinity gives 0, and the value is
// clamped to ±1e9 before the cast. Example: 210 mm at 96 ppi is 210 * 96 / 25.4 = 793.7, which
// rounds to 794.
Integer ToPixels(double mm, Integer ppi) {
    if (!std::isfinite(mm)) return 0;
    return static_cast<Integer>(Round(std::clamp(mm * ppi / kMMPerInch, -1e9, 1e9)));
}

// The reference device of the pages being recorded: the printer's resolution and page, with text
// measured by the screen's font metrics at the heights the printer's fonts have.
class TPageReferenceDC : public TReferenceDC {
public:
    explicit TPageReferenceDC(Integer ppi) : FPixelsPerInch(ppi), FScreen(CreateScreenReferenceDC()) {}
    // BeginDoc sets the paper; until then the values describe A4.
    void SetPaper(double widthMM, double lengthMM) {
        FWidthMM = widthMM;
        FLengthMM = lengthMM;
    }
    TSize TextExtent(const String& text, const TFontData& font) override {
        return FScreen->TextExtent(text, font);
    }
    TTextMetric TextMetrics(const TFontData& font) override { return FScreen->TextMetrics(font); }
    // Reports the printer's resolution, the paper in printer pixels and in whole millimetres, and
    // no unprintable offset, so the recorded pages are laid out against the full sheet.
    Integer GetDeviceCaps(Integer index) override {
        switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return FPixelsPerInch;
        case HORZRES:
        case PHYSICALWIDTH:
            return ToPixels(FWidthMM, FPixelsPerInch);
        case VERTRES:
        case PHYSICALHEIGHT:
            return ToPixels(FLengthMM, FPixelsPerInch);
        case HORZSIZE:
            return static_cast<Integer>(Round(FWidthMM));
        case VERTSIZE:
            return static_cast<Integer>(Round(FLengthMM));
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY:
            return 0;
        default:
            // Any other capability is answered by the base reference device.
            return TReferenceDC::GetDeviceCaps(index);
        }
    }

private:
    Integer FPixelsPerInch;
    double FWidthMM = 210;
    double FLengthMM = 297;
    std::unique_ptr<TDeviceContext> FScreen;
};
} // namespace

// Example: with 96 design pixels per inch, 96 pixels is 25.4 mm.
double QRPixelsToMM(double pixels) {
    return pixels * kMMPerInch / QRDesignPixelsPerInch;
}

Integer QRMMToPixels(double mm) {
    return ToPixels(mm, QRDesignPixelsPerInch);
}

// ---------------------------------------------------------------- TQRPrinter
TQRPrinter::TQRPrinter(Integer pixelsPerInch)
    : FPixelsPerInch(pixelsPerInch > 0 ? pixelsPerInch : QRPrinterPixelsPerInch),
      FReference(std::make_unique<TPageReferenceDC>(FPixelsPerInch)) {}

TQRPrinter::~TQRPrinter() {
    // A page still open is dropped before the pages it would be added to.
    FCanvas.reset();
}

// X and Y use the same resolution.
Integer TQRPrinter::XPos(double mm) const {
    return ToPixels(mm, FPixelsPerInch);
}

Integer TQRPrinter::YPos(double mm) const {
    return ToPixels(mm, FPixelsPerInch);
}

void TQRPrinter::BeginDoc(double paperWidthMM, double paperLengthMM) {
    // Only one document can be open at a time. Sizes are checked before any state changes; NaN
    // fails the !(x > 0) tests.
    if (Printing()) throw EQuickRepError("The report printer is already printing");
    if (!(paperWidthMM > 0) || !(paperLengthMM > 0) || !std::isfinite(paperWidthMM) ||
        !std::isfinite(paperLengthMM))
        throw EQuickRepError("Paper size must be positive");
    // Pages from an earlier run are dropped. The reference device takes the new paper so it
    // answers for this size, and the first page opens at once, so Canvas is usable right after
    // BeginDoc.
    FPages.clear();
    FPaperWidth = paperWidthMM;
    FPaperLength = paperLengthMM;
    // The cast holds because the constructor always creates a TPageReferenceDC.
    static_cast<TPageReferenceDC*>(FReference.get())->SetPaper(paperWidthMM, paperLengthMM);
    StartPage();
}

void TQRPrinter::FinishPage() {
    // Freeing the canvas completes the page's picture.
    FCanvas.reset();
}

void TQRPrinter::NewPage() {
    // NewPage throws when called outside a document.
    if (!Printing()) throw EQuickRepError("The report printer is not printing");
    StartPage();
}

void TQRPrinter::StartPage() {
    // The previous page is closed before the new one is added and given the canvas.
    FinishPage();
    auto page = std::make_unique<TMetafile>();
    // The metafile size is in hundredths of a millimetre: 210 mm becomes 21000.
    page->SetMMWidth(static_cast<Integer>(Round(FPaperWidth * 100)));
    page->SetMMHeight(static_cast<Integer>(Round(FPaperLength * 100)));
    TMetafile* picture = page.get();
    FPages.push_back(std::move(page));
    // The canvas records through the reference device, so text measurement and device caps match
    // the printer page.
    FCanvas = std::make_unique<TMetafileCanvas>(picture, FReference.get());
    // Fonts given in points keep their size at the printer's resolution.
    FCanvas->Font()->SetPixelsPerInch(FPixelsPerInch);
    // Each page starts with Arial 10 in black, with text anchored at its top left.
    FCanvas->Font()->SetName("Arial");
    FCanvas->Font()->SetSize(10);
    FCanvas->Font()->SetColor(clBlack);
    FCanvas->SetTextAlign(TA_LEFT | TA_TOP);
}

void TQRPrinter::EndDoc() {
    // The last page is closed; the pages stay for preview and printing until the next BeginDoc or
    // Cancel.
    FinishPage();
}

void TQRPrinter::Cancel() {
    // The open canvas goes first, then the pages it records into.
    FCanvas.reset();
    FPages.clear();
}

const TMetafile& TQRPrinter::Pages(Integer index) const {
    // The index counts from 0; anything outside the range throws EListError.
    if (index < 0 || index >= PageCount()) throw EListError("List index out of bounds (%d)", {index});
    return *FPages[static_cast<size_t>(index)];
}

void TQRPrinter::Print(TPrinter& printer, Integer fromPage, Integer toPage, const String& title,
                       Integer copies) const {
    // Refuses while pages are still being recorded.
    if (Printing()) throw EQuickRepError("The report is still being prepared");
    // Example: from 0 to 10 with 4 pages prints 1..4; from 5 to 4 returns before any print job
    // starts.
    fromPage = std::max<Integer>(fromPage, 1);
    toPage = std::min<Integer>(toPage, PageCount());
    if (fromPage > toPage) return;

    // The printer's paper becomes the report's: A4, or a size of its own.
    TPrinterText device, driver, port;
    THandle mode = 0;
    printer.GetPrinter(device, driver, port, mode);
    // The device mode is changed only when it can be locked; otherwise the printer keeps its own
    // paper.
    if (TDevMode* dm = LockDevMode(mode)) {
        dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
        // A page within 0.05 mm of 210 x 297 counts as A4.
        const bool a4 = std::fabs(FPaperWidth - 210) < 0.05 && std::fabs(FPaperLength - 297) < 0.05;
        if (a4) {
            dm->dmPaperSize = DMPAPER_A4;
            dm->dmOrientation = DMORIENT_PORTRAIT;
        } else {
            // Paper is described upright; a page wider than long is that paper turned.
            const double shortSide = std::min(FPaperWidth, FPaperLength);
            const double longSide = std::max(FPaperWidth, FPaperLength);
            dm->dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
            dm->dmPaperSize = DMPAPER_USER;
            // Device-mode paper sizes are in tenths of a millimetre, clamped to 1..32767. Example:
            // a 297 x 210 page gives width 2100, length 2970, and landscape orientation.
            dm->dmPaperWidth = static_cast<SmallInt>(std::clamp<Int64>(Round(shortSide * 10), 1, 32767));
            dm->dmPaperLength = static_cast<SmallInt>(std::clamp<Int64>(Round(longSide * 10), 1, 32767));
            dm->dmOrientation = FPaperWidth > FPaperLength ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        }
        UnlockDevMode(mode);
    }

    printer.SetTitle(title);
    printer.BeginDoc();
    try {
        bool first = true;
        // Each copy prints the whole range in order, with at least one copy; NewPage comes before
        // every page except the first.
        for (Integer copy = 0; copy < std::max<Integer>(copies, 1); ++copy)
            for (Integer i = fromPage; i <= toPage; ++i) {
                if (!first) printer.NewPage();
                first = false;
                // The resolution and offsets are read from the printer canvas for each page.
                TDeviceContext* dc = printer.Canvas()->Handle();
                // The page keeps its size in millimetres; the part the printer cannot reach is lost
                // rather than the page shrunk onto what it can.
                const Integer dpiX = std::max<Integer>(1, dc->GetDeviceCaps(LOGPIXELSX));
                const Integer dpiY = std::max<Integer>(1, dc->GetDeviceCaps(LOGPIXELSY));
                const Integer offX = dc->GetDeviceCaps(PHYSICALOFFSETX),
                              offY = dc->GetDeviceCaps(PHYSICALOFFSETY);
                // Example: 210 mm at 600 dpi is 4961 pixels, so with a 50-pixel physical offset
                // the page spans -50..4911, and page coordinates line up with the sheet's edge.
                const TRect dest(-offX, -offY, -offX + ToPixels(FPaperWidth, dpiX),
                                 -offY + ToPixels(FPaperLength, dpiY));
                Pages(i - 1).Play(*dc, dest);
            }
    } catch (...) {
        // On an error the job is aborted rather than ended, then the error is rethrown.
        printer.Abort();
        throw;
    }
    printer.EndDoc();
}

// ---------------------------------------------------------------- TQRPage
void TQRPage::Assign(const TPersistent* source) {
    // Self-assignment does nothing. Only another TQRPage is copied, field by field with a single
    // Changed; any other source goes to the base class.
    if (source == this) return;
    if (auto* p = dynamic_cast<const TQRPage*>(source)) {
        FPaperSize = p->FPaperSize;
        FWidth = p->FWidth;
        FLength = p->FLength;
        FTopMargin = p->FTopMargin;
        FBottomMargin = p->FBottomMargin;
        FLeftMargin = p->FLeftMargin;
        FRightMargin = p->FRightMargin;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

void TQRPage::Changed() {
    if (OnChange) OnChange(this);
}

void TQRPage::SetPaperSize(TQRPaperSize value) {
    FPaperSize = value;
    // Choosing A4 also sets 210 x 297; any other choice keeps the current width and length.
    // Changed fires either way.
    if (value == TQRPaperSize::A4) {
        FWidth = 210;
        FLength = 297;
    }
    Changed();
}

namespace {
double CheckedSize(double mm) {
    // !(mm > 0) also rejects NaN; the margin check works the same way with >= 0.
    if (!(mm > 0) || !std::isfinite(mm)) throw EQuickRepError("Paper size must be positive");
    return mm;
}
double CheckedMargin(double mm) {
    if (!(mm >= 0) || !std::isfinite(mm)) throw EQuickRepError("Margins cannot be negative");
    return mm;
}
} // namespace

void TQRPage::SetWidth(double mm) {
    FWidth = CheckedSize(mm);
    // Setting a width or length always makes the paper Custom, even when the value matches A4.
    FPaperSize = TQRPaperSize::Custom;
    Changed();
}

void TQRPage::SetLength(double mm) {
    FLength = CheckedSize(mm);
    FPaperSize = TQRPaperSize::Custom;
    Changed();
}

void TQRPage::SetTopMargin(double mm) {
    FTopMargin = CheckedMargin(mm);
    Changed();
}

void TQRPage::SetBottomMargin(double mm) {
    FBottomMargin = CheckedMargin(mm);
    Changed();
}

void TQRPage::SetLeftMargin(double mm) {
    FLeftMargin = CheckedMargin(mm);
    Changed();
}

void TQRPage::SetRightMargin(double mm) {
    FRightMargin = CheckedMargin(mm);
    Changed();
}

// ---------------------------------------------------------------- TQRPrintable
TQRPrintable::TQRPrintable(TComponent* owner)
    : TGraphicControl(owner), FMeasureDC(CreateScreenReferenceDC()),
      FMeasureCanvas(std::make_unique<TCanvas>()) {
    // Measuring happens on a screen reference device at design resolution; the destructor detaches
    // the handle again.
    FMeasureCanvas->SetHandle(FMeasureDC.get());
    FMeasureCanvas->Font()->SetPixelsPerInch(QRDesignPixelsPerInch);
    // The control's font uses the same resolution as the measuring canvas, so point sizes measure
    // alike.
    Font()->SetPixelsPerInch(QRDesignPixelsPerInch);
    SetParentFont(true);
    SetBounds(0, 0, 65, 17);
    // The design look is painted on the window's canvas; Canvas answers with it meanwhile.
    auto inherited = SetMessageHandler(WM_PAINT, nullptr);
    // FPainting counts nested paints, and Canvas returns the window canvas only while it is above
    // zero. The catch lowers the count again when painting throws.
    SetMessageHandler(WM_PAINT, [this, inherited](TMessage& m) {
        ++FPainting;
        try {
            if (inherited) inherited(m);
        } catch (...) {
            --FPainting;
            throw;
        }
        --FPainting;
    });
}

TQRPrintable::~TQRPrintable() {
    FMeasureCanvas->SetHandle(nullptr);
}

void TQRPrintable::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Invalidate();
}

TCanvas* TQRPrintable::Canvas() const {
    return FPainting > 0 ? TGraphicControl::Canvas() : FMeasureCanvas.get();
}

TQRCustomBand* TQRPrintable::ParentBand() const {
    // Only a direct parent counts as the band, while ParentReport searches the whole parent chain.
    return dynamic_cast<TQRCustomBand*>(Parent());
}

TQuickRep* TQRPrintable::ParentReport() const {
    for (TWinControl* p = Parent(); p; p = p->Parent())
        if (auto* r = dynamic_cast<TQuickRep*>(p)) return r;
    return nullptr;
}

TQRPrinter& TQRPrintable::QRPrinter() const {
    TQuickRep* report = ParentReport();
    // Printing a control that is not on a report throws, with the control's name in the message.
    if (!report) throw EQuickRepError("%s is not placed on a report", {Name()});
    return *report->QRPrinter();
}

TRect TQRPrintable::PrintRect(double OfsX, double OfsY) const {
    return PrintRect(OfsX, OfsY, ClientRect());
}

TRect TQRPrintable::PrintRect(double OfsX, double OfsY, const TRect& part) const {
    const TQRCustomBand* band = ParentBand();
    // The scale is the band's millimetres per design pixel; without a band, it is one design
    // pixel's length in millimetres.
    const double sx = band ? band->XScale() : QRPixelsToMM(1), sy = band ? band->YScale() : QRPixelsToMM(1);
    const TQRPrinter& p = QRPrinter();
    // Both edges go through millimetres, so neighbouring controls meet on the page as they do
    // on the band.
    return TRect(p.XPos(OfsX + (Left() + part.Left) * sx), p.YPos(OfsY + (Top() + part.Top) * sy),
                 p.XPos(OfsX + (Left() + part.Right) * sx), p.YPos(OfsY + (Top() + part.Bottom) * sy));
}

void TQRPrintable::Paint() {
    TCanvas* c = Canvas();
    // The dotted grey frame marks the control's bounds at design time.
    c->Pen()->SetColor(clGray);
    c->Pen()->SetStyle(TPenStyle::psDot);
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    c->Rectangle(ClientRect());
}

// ---------------------------------------------------------------- Bands
double TQRBandSize::Width() const {
    // On a report the band is as wide as the page body, never negative: 210 mm paper with 20 mm
    // margins on each side gives 170 mm.
    if (TQuickRep* r = FBand->ParentReport()) {
        const TQRPage* p = r->Page();
        return std::max(0.0, p->Width() - p->LeftMargin() - p->RightMargin());
    }
    return QRPixelsToMM(FBand->Width());
}

double TQRBandSize::Height() const {
    return QRPixelsToMM(FBand->Height());
}

void TQRBandSize::SetHeight(double mm) {
    // The height is stored in design pixels, so millimetres round to whole pixels; a negative
    // result becomes 0.
    FBand->SetHeight(std::max<Integer>(0, QRMMToPixels(mm)));
}

TQRCustomBand::TQRCustomBand(TComponent* owner)
    : TCustomControl(owner), FSize(std::make_unique<TQRBandSize>(this)) {
    // The band accepts child controls, so printables can be placed on it.
    SetControlStyle(ControlStyle() + csAcceptsControls);
    Font()->SetPixelsPerInch(QRDesignPixelsPerInch);
    SetParentColor(false);
    SetColor(clWhite);
    SetBounds(0, 0, 200, 40);
}

TQRCustomBand::~TQRCustomBand() = default;

TQuickRep* TQRCustomBand::ParentReport() const {
    return dynamic_cast<TQuickRep*>(Parent());
}

void TQRCustomBand::SetParent(TWinControl* parent) {
    TCustomControl::SetParent(parent);
    // A band placed on a report takes the body's left edge and width at once.
    FollowPage();
}

void TQRCustomBand::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // On a report the band spans the page body; only its top and height are its own.
    if (TQuickRep* r = ParentReport()) {
        left = QRMMToPixels(r->Page()->LeftMargin());
        width = std::max<Integer>(0, QRMMToPixels(FSize->Width()));
    }
    TCustomControl::SetBounds(left, top, width, std::max<Integer>(0, height));
}

void TQRCustomBand::FollowPage() {
    // Reapplying the same bounds makes SetBounds recompute the left edge and width from the page.
    SetBounds(Left(), Top(), Width(), Height());
}

String TQRCustomBand::BandTypeName() const {
    return FBandType == TQRBandType::rbTitle ? "Title" : "Detail";
}

double TQRCustomBand::XScale() const {
    // The ratio of the body's exact millimetre width to its rounded pixel width, so a control's
    // right edge at the band's edge lands on the body's right edge.
    return Width() > 0 ? FSize->Width() / Width() : QRPixelsToMM(1);
}

double TQRCustomBand::YScale() const {
    return QRPixelsToMM(1);
}

void TQRCustomBand::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    c->Font()->Assign(Font());
    c->Font()->SetColor(clGray);
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    // The band's type name is drawn in grey near the bottom left, with y held at 0 or more for
    // short bands; a dotted silver line marks the bottom edge.
    c->TextOut(2, std::max<Integer>(0, Height() - c->TextHeight("Ag") - 1), BandTypeName());
    c->Pen()->SetColor(clSilver);
    c->Pen()->SetStyle(TPenStyle::psDot);
    c->MoveTo(0, Height() - 1);
    c->LineTo(Width(), Height() - 1);
}

TQRLoopBand::TQRLoopBand(TComponent* owner) : TQRCustomBand(owner) {
    // A loop band is printed as a detail band.
    SetBandType(TQRBandType::rbDetail);
}

String TQRLoopBand::BandTypeName() const {
    return "Loop band";
}

// ---------------------------------------------------------------- TQuickRep
TQuickRep::TQuickRep(TComponent* owner)
    : TCustomControl(owner), FPage(std::make_unique<TQRPage>()), FQRPrinter(std::make_unique<TQRPrinter>()) {
    SetControlStyle(ControlStyle() + csAcceptsControls);
    Font()->SetPixelsPerInch(QRDesignPixelsPerInch);
    SetParentColor(false);
    SetColor(clWhite);
    // Bands and controls take the report's font unless they have their own.
    Font()->SetName("Arial");
    Font()->SetSize(10);
    FOptions = TQROptions{TQROption::FirstPageHeader, TQROption::LastPageFooter};
    // The page's OnChange refits the report. It is called once here so the initial size follows
    // the default page, and the destructor clears the handler.
    FPage->OnChange = [this](TObject* sender) { PageChanged(sender); };
    PageChanged(nullptr);
}

TQuickRep::~TQuickRep() {
    FPage->OnChange = nullptr;
}

void TQuickRep::PageChanged(TObject*) {
    // The report is as large as the whole paper in design pixels, and every band is then refitted
    // to the body.
    SetBounds(Left(), Top(), QRMMToPixels(FPage->Width()), QRMMToPixels(FPage->Length()));
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* band = dynamic_cast<TQRCustomBand*>(Controls(i))) band->FollowPage();
}

std::vector<TQRCustomBand*> TQuickRep::Bands() const {
    std::vector<TQRCustomBand*> bands;
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* band = dynamic_cast<TQRCustomBand*>(Controls(i))) bands.push_back(band);
    // Title bands come first, the rest by Top; the stable sort keeps child order for bands with
    // equal tops.
    std::stable_sort(bands.begin(), bands.end(), [](const TQRCustomBand* a, const TQRCustomBand* b) {
        const bool ta = a->BandType() == TQRBandType::rbTitle, tb = b->BandType() == TQRBandType::rbTitle;
        if (ta != tb) return ta;
        return a->Top() < b->Top();
    });
    return bands;
}

void TQuickRep::Prepare() {
    const std::vector<TQRCustomBand*> bands = Bands();
    std::vector<TQRPrintable*> printables;
    // Printables are collected in band order, taking only each band's direct children.
    for (TQRCustomBand* band : bands)
        for (int i = 0; i < band->ControlCount(); ++i)
            if (auto* p = dynamic_cast<TQRPrintable*>(band->Controls(i))) printables.push_back(p);

    // The pages of any earlier run are dropped first.
    FQRPrinter->Cancel();
    FPageNumber = 0;
    // Every printable whose Prepare was called is unprepared, whatever happens in between.
    size_t called = 0;
    // called counts every Prepare begun, including one that throws, so that control is unprepared
    // too. Every UnPrepare runs even if some throw; the first such error is rethrown only when
    // nothing else is failing, otherwise the original exception propagates.
    auto unprepare = [&](bool failing) {
        std::exception_ptr first;
        for (size_t i = 0; i < called; ++i) {
            try {
                printables[i]->UnPrepare();
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        called = 0;
        if (first && !failing) std::rethrow_exception(first);
    };
    try {
        for (TQRPrintable* p : printables) {
            ++called;
            p->Prepare();
        }
        Generate(bands);
    } catch (...) {
        FQRPrinter->Cancel();
        FPageNumber = 0;
        unprepare(true);
        throw;
    }
    unprepare(false);
}

void TQuickRep::Generate(const std::vector<TQRCustomBand*>& bands) {
    // hasDetail is set when an enabled detail band exists, and anyDetail when one of them has
    // prints. With details but no prints and PrintIfEmpty off, no document begins and the run
    // leaves zero pages.
    bool hasDetail = false, anyDetail = false;
    for (TQRCustomBand* band : bands) {
        if (!band->Enabled() || band->BandType() != TQRBandType::rbDetail) continue;
        hasDetail = true;
        if (band->Prints() > 0) anyDetail = true;
    }
    if (hasDetail && !anyDetail && !FPrintIfEmpty) return;

    // BeginDoc opens the first page, and layout starts at the top margin.
    FQRPrinter->BeginDoc(FPage->Width(), FPage->Length());
    FPageNumber = 1;
    FY = FPage->TopMargin();
    FPageUsed = false;
    for (TQRCustomBand* band : bands) {
        if (!band->Enabled()) continue;
        const Integer prints = band->Prints();
        for (Integer i = 0; i < prints; ++i) {
            // BeforePrint gets the index of each print, so the band can set up that occurrence
            // before its controls print.
            band->BeforePrint(i);
            PrintBand(band);
        }
    }
    FQRPrinter->EndDoc();
}

void TQuickRep::NewPage() {
    FQRPrinter->NewPage();
    ++FPageNumber;
    FY = FPage->TopMargin();
    FPageUsed = false;
}

void TQuickRep::PrintBand(TQRCustomBand* band) {
    const double height = band->Size()->Height();
    const double bottom = FPage->Length() - FPage->BottomMargin();
    std::vector<TQRPrintable*> printables;
    for (int i = 0; i < band->ControlCount(); ++i)
        if (auto* p = dynamic_cast<TQRPrintable*>(band->Controls(i)); p && p->Visible())
            printables.push_back(p);
    // keep is the largest of the band height and every visible control's KeepHeight.
    double keep = height;
    for (TQRPrintable* p : printables)
        keep = std::max(keep, p->KeepHeight());
    // A band that does not fit goes to the next page, unless it would be alone there too: a band
    // taller than the body is printed alone and cut at the bottom margin. What must stay with it
    // goes along, when an empty page has room for all of it.
    const bool keepFits = FPage->TopMargin() + keep <= bottom + kEpsilonMM;
    // Example: a bottom of 277 mm, FY 250 and a height of 20 fit. With a keep of 40 and a top
    // margin of 20, 20 + 40 <= 277, so the keep fits an empty page, and 250 + 40 > 277 starts a
    // new page. A page not yet used never moves on.
    if (FPageUsed && (FY + height > bottom + kEpsilonMM || (keepFits && FY + keep > bottom + kEpsilonMM)))
        NewPage();
    // A head repeated at the top of a page, unless it would leave no room for the print itself.
    double head = 0;
    if (!FPageUsed)
        for (TQRPrintable* p : printables)
            head = std::max(head, p->HeadHeight());
    // Example: FY 20, a head of 10 and a band of 260 against a bottom of 277 give 290 > 277, so
    // the head is dropped.
    if (head > 0 && FY + head + height > bottom + kEpsilonMM) head = 0;
    TCanvas* canvas = FQRPrinter->Canvas();
    const int token = canvas->SaveClip();
    // Printing is clipped to the body between the margins, so a band taller than the body is cut
    // at the bottom margin.
    canvas->IntersectClipRect(
        TRect(FQRPrinter->XPos(FPage->LeftMargin()), FQRPrinter->YPos(FPage->TopMargin()),
              FQRPrinter->XPos(FPage->Width() - FPage->RightMargin()), FQRPrinter->YPos(bottom)));
    try {
        if (head > 0)
            for (TQRPrintable* p : printables)
                if (p->HeadHeight() > 0) p->PrintHead(FPage->LeftMargin(), FY);
        for (TQRPrintable* p : printables)
            p->Print(FPage->LeftMargin(), FY + head);
    } catch (...) {
        // The clip is restored before rethrowing, so the page canvas is left as it was found.
        canvas->RestoreClip(token);
        throw;
    }
    canvas->RestoreClip(token);
    // The next band starts below this one, and the page now counts as used.
    FY += head + height;
    FPageUsed = true;
}

void TQuickRep::Print() {
    Prepare();
    // A run that recorded no pages starts no print job.
    if (FQRPrinter->PageCount() == 0) return;
    FQRPrinter->Print(*plat::Printer(), 1, FQRPrinter->PageCount(), FReportTitle);
}

void TQuickRep::PrintToFile(const String& fileName) {
    TPrinter* printer = plat::Printer();
    const Integer index = printer->PrinterIndex();
    const String file = printer->FileName();
    // The printer index and file name are changed only for this print; both are restored whether
    // Print returns or throws.
    printer->SetPrinterIndex(-1);
    printer->SetFileName(fileName);
    try {
        Print();
    } catch (...) {
        printer->SetFileName(file);
        printer->SetPrinterIndex(index);
        throw;
    }
    printer->SetFileName(file);
    printer->SetPrinterIndex(index);
}

void TQuickRep::Paint() {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
    // The margins, as a dotted frame around the body.
    c->Pen()->SetColor(clSilver);
    c->Pen()->SetStyle(TPenStyle::psDot);
    c->Brush()->SetStyle(TBrushStyle::bsClear);
    // The body rectangle: the paper less its four margins, in design pixels.
    c->Rectangle(TRect(QRMMToPixels(FPage->LeftMargin()), QRMMToPixels(FPage->TopMargin()),
                       QRMMToPixels(FPage->Width() - FPage->RightMargin()),
                       QRMMToPixels(FPage->Length() - FPage->BottomMargin())));
}

} // namespace plat
