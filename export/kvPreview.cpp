// The print preview.
#include "export/kvPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "export/kvPageDlg.h"
#include "grid/kvGrid.h"
#include "platform/ui/qt/QtGraphics.h"

namespace kv {

namespace {

constexpr Integer kNear = 4; // pixels around a line that grab it
constexpr TColor kGrey = static_cast<TColor>(0x808080);
constexpr TColor kSilver = static_cast<TColor>(0xC0C0C0);

// A value counts as near when it lies within kNear pixels on either side, both ends included: a
// line at 100 is grabbed from 96 to 104.
bool Near(Integer v, Integer line) {
    return std::abs(v - line) <= kNear;
}

// Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
Integer RoundInt(Double v) {
    return static_cast<Integer>(std::nearbyint(v)); // halves to even, as everywhere
}

// The table holds one cursor per zone, in the order of TkvPreviewCursor's values, so the zone must
// be one of the eleven it covers; a zone added to or moved in the enumeration needs its entry here
// too.
TCursor CursorOf(TkvPreviewCursor zone) {
    static const TCursor cursors[] = {crDefault,  crHSplit,   crVSplit,   crHSplit, crVSplit, crSizeNWSE,
                                      crSizeNESW, crSizeNESW, crSizeNWSE, crVSplit, crVSplit};
    return cursors[static_cast<int>(zone)];
}

// Only an exporter with a grid whose cube exists and is active has anything to render; every other
// case yields false.
bool CubeActive(const TQuarlexGridExport* exporter) {
    if (exporter == nullptr || exporter->Grid() == nullptr) return false;
    const TCustomQuarlex* cube = exporter->Grid()->Quarlex();
    return cube != nullptr && cube->Active();
}

} // namespace

// ================================================================ the sheet
TPreviewPage::TPreviewPage(TComponent* AOwner)
    : TGraphicControl(AOwner), FPicture(std::make_unique<TMetafile>()) {
    // Opaque: Paint covers the whole client area itself, starting with DrawBack.
    TControlStyle style = ControlStyle();
    style.Include(csOpaque);
    SetControlStyle(style);
    // The picture is kept non-enhanced, as UpdateMetafile writes it and as it is reset after each
    // Clear.
    FPicture->SetEnhanced(false);
}

// Dropping the exporter also removes this sheet from its free notifications.
TPreviewPage::~TPreviewPage() {
    SetExporter(nullptr);
}

// When the exporter is freed, the pointer is cleared so later paints, drags and dialogs see no
// exporter.
void TPreviewPage::Notification(TComponent* AComponent, TOperation Operation) {
    TGraphicControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FExporter) FExporter = nullptr;
}

// Setting the same exporter again returns early and does not register twice. No layout happens
// here: the caller runs UpdatePage afterwards, as the preview form does.
void TPreviewPage::SetExporter(TQuarlexGridExport* value) {
    if (value == FExporter) return;
    if (FExporter != nullptr) FExporter->RemoveFreeNotification(this);
    FExporter = value;
    if (FExporter != nullptr) FExporter->FreeNotification(this);
}

void TPreviewPage::SetPaperColor(TColor value) {
    if (value == FPaperColor) return;
    FPaperColor = value;
    Invalidate();
}

void TPreviewPage::SetShowImage(bool value) {
    if (value == FShowImage) return;
    FShowImage = value;
    Invalidate();
}

// Repaint draws at once, unlike the Invalidate of the other setters.
void TPreviewPage::SetShowMargins(bool value) {
    if (value == FShowMargins) return;
    FShowMargins = value;
    Repaint();
}

// Updates nest through a counter. Each BeginUpdate also marks the picture stale, so the next paint
// that shows the image rebuilds it.
void TPreviewPage::BeginUpdate() {
    ++FUpdating;
    FPictureCurrent = false;
}

// An unmatched EndUpdate leaves the counter at zero, and the sheet still repaints.
void TPreviewPage::EndUpdate() {
    if (FUpdating > 0) --FUpdating;
    if (FUpdating == 0) Repaint();
}

// Every move or resize recomputes the scale, the sheet and the lines.
void TPreviewPage::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    TGraphicControl::SetBounds(left, top, width, height);
    UpdatePage();
}

// While updates are pending the picture stays stale; DrawPaper rebuilds it once the counter is
// back at zero.
void TPreviewPage::UpdateMetafile() {
    if (FUpdating > 0) return;
    if (!CubeActive(FExporter)) {
        // Nothing to show: an empty sheet, not the picture of a cube that has gone.
        if (!FPicture->Empty()) FPicture->Clear();
        FPicture->SetEnhanced(false);
        FPictureCurrent = true;
        return;
    }
    TQuarlexGridExportToMF writer(nullptr);
    writer.SetEnhanced(false);
    writer.Assign(FExporter);
    // A page without a size is drawn on the sheet shown, so the picture fills it as printed.
    if (writer.Page()->GetWidth() < 1 || writer.Page()->GetHeight() < 1) {
        TPoint size = PaperSize();
        if (writer.Page()->GetOrientation() == TPrinterOrientation::poLandscape) std::swap(size.X, size.Y);
        writer.Page()->SetWidth(size.X);
        writer.Page()->SetHeight(size.Y);
    }
    try {
        writer.ExportToMetaFile(FPicture.get());
    } catch (const EkvNothingToExport&) {
        // A grid with no cell in the range to export, or margins that leave it no room, show an
        // empty sheet; a print says why.
        if (!FPicture->Empty()) FPicture->Clear();
        FPicture->SetEnhanced(false);
    }
    // Marked current even after an empty result, so DrawPaper does not retry on every paint. Any
    // other exception leaves the picture stale.
    FPictureCurrent = true;
}

// The page's size, else the printer's current paper, else the platform printer's page, else A4;
// portrait, in millimetres.
TPoint TPreviewPage::PaperSize() const {
    TPoint size;
    if (FExporter != nullptr && FExporter->Page()->GetWidth() > 0 && FExporter->Page()->GetHeight() > 0)
        return TPoint(FExporter->Page()->GetWidth(), FExporter->Page()->GetHeight());
    // The size starts at its default, and only a positive width and height are accepted.
    PrinterInfo()->GetPaperSize(size);
    if (size.X > 0 && size.Y > 0) return size;
    TPrinterText device, driver, port;
    THandle handle = 0;
    plat::Printer()->GetPrinter(device, driver, port, handle);
    // Without a device mode the size falls through to A4.
    if (TDevMode* dm = LockDevMode(handle)) {
        // The device mode gives the paper in tenths of a millimetre: 2100 becomes 210.
        size = TPoint(dm->dmPaperWidth / 10, dm->dmPaperLength / 10);
        UnlockDevMode(handle);
        if (size.X > 0 && size.Y > 0) return size;
    }
    return TPoint(210, 297);
}

// The counter is raised so nothing in the block renders or repaints half way.
void TPreviewPage::UpdatePage() {
    BeginUpdate();
    {
        // Lowers the counter on leaving the block, even by an exception, without EndUpdate's
        // repaint, so the work below is done once at the end.
        struct TEnd {
            TPreviewPage* Self;
            ~TEnd() {
                if (Self->FUpdating > 0) --Self->FUpdating;
            }
        } end{this};
        TPoint size = PaperSize();
        if (FExporter != nullptr && FExporter->Page()->GetOrientation() == TPrinterOrientation::poLandscape)
            std::swap(size.X, size.Y);
        // A negative client size counts as 0; the scale is then 0 and the sheet collapses to a
        // point.
        const Integer cw = std::max<Integer>(ClientWidth(), 0), ch = std::max<Integer>(ClientHeight(), 0);
        // Pixels per millimetre: 90% of the tighter fit. Example: a 600 by 400 client and 210 by
        // 297 paper give 0.9 × 400/297 ≈ 1.2121.
        Scale = 0.9 * std::min(Double(ch) / size.Y, Double(cw) / size.X);
        PaperRect = TRect(0, 0, RoundInt(size.X * Scale), RoundInt(size.Y * Scale));
        // Continuing the example: the sheet is 255 by 360, and the centring offsets of 172.5 and
        // 20 round to 172 and 20, giving (172, 20, 427, 380).
        OffsetRect(PaperRect, RoundInt((cw - PaperRect.Width()) / 2.0),
                   RoundInt((ch - PaperRect.Height()) / 2.0));
        const TkvPage* page = FExporter != nullptr ? FExporter->Page() : nullptr;
        const TkvPageMargins* m = page != nullptr ? page->Margins() : nullptr;
        // A 20 mm left margin at 1.2121 pixels per millimetre is 24 pixels, so the line is at 196.
        MarginLeft = PaperRect.Left + (m ? RoundInt(m->Left() * Scale) : 0);
        MarginTop = PaperRect.Top + (m ? RoundInt(m->Top() * Scale) : 0);
        MarginRight = PaperRect.Right - (m ? RoundInt(m->Right() * Scale) : 0);
        MarginBottom = PaperRect.Bottom - (m ? RoundInt(m->Bottom() * Scale) : 0);
        // A value of 0 marks a colontitle that is not visible; DrawMargins, WhereIsCursor and
        // MouseUp all test for it.
        HeaderLine = page != nullptr && page->Header()->GetVisible()
                         ? PaperRect.Top + RoundInt(page->Header()->Margin() * Scale)
                         : 0;
        FooterLine = page != nullptr && page->Footer()->GetVisible()
                         ? PaperRect.Bottom - RoundInt(page->Footer()->Margin() * Scale)
                         : 0;
    }
    // Rendered once, for the page as it now is, before the sheet is shown again.
    if (FUpdating == 0) {
        UpdateMetafile();
        Repaint();
    }
}

void TPreviewPage::Paint() {
    const TRect client = ClientRect();
    if (client.IsEmpty()) return;
    // Drawn off screen and copied in one go: the lines are drawn by inverting, which must not
    // flicker over a half-drawn sheet.
    TBitmap buffer;
    buffer.SetSize(client.Width(), client.Height());
    TCanvas& c = *buffer.Canvas();
    // The margins are drawn last so their inverted lines lie over the picture.
    DrawBack(c);
    DrawPaper(c);
    if (FShowMargins) DrawMargins(c);
    Canvas()->Draw(0, 0, &buffer);
}

// The background takes the control's own colour.
void TPreviewPage::DrawBack(TCanvas& C) {
    C.Brush()->SetColor(Color());
    C.Brush()->SetStyle(TBrushStyle::bsSolid);
    C.FillRect(ClientRect());
}

void TPreviewPage::DrawPaper(TCanvas& C) {
    C.Pen()->SetColor(clBlack);
    C.Pen()->SetStyle(TPenStyle::psSolid);
    C.Pen()->SetWidth(1);
    C.Brush()->SetColor(FPaperColor);
    C.Brush()->SetStyle(TBrushStyle::bsSolid);
    C.Rectangle(PaperRect);
    if (FShowImage) {
        // Rebuilt lazily here when a move, resize or BeginUpdate left it stale.
        if (!FPictureCurrent) UpdateMetafile();
        if (!FPicture->Empty()) {
            C.StretchDraw(PaperRect, FPicture.get());
            // The picture fills its whole page white, the sheet's outline included: drawn again.
            C.Brush()->SetColor(clBlack);
            C.FrameRect(PaperRect);
        }
    }
    C.Brush()->SetColor(clBlack);
    // The shadow is offset 5 pixels right and 4 down: one strip runs under the bottom edge and one
    // along the right edge.
    C.FillRect(TRect(PaperRect.Left + 5, PaperRect.Bottom, PaperRect.Right + 5, PaperRect.Bottom + 4));
    C.FillRect(TRect(PaperRect.Right, PaperRect.Top + 4, PaperRect.Right + 5, PaperRect.Bottom + 4));
}

void TPreviewPage::DrawMargins(TCanvas& C) {
    // The pen and brush are restored at the end, so the canvas leaves this call as it came.
    const TPenData savedPen = C.Pen()->Data();
    const TBrushData savedBrush = C.Brush()->Data();
    // NotXor mixes the pen with the pixels below, so the dotted lines stay visible over the
    // picture. White is used on silver or grey paper, where silver would not show.
    C.Pen()->SetColor(FPaperColor == kSilver || FPaperColor == kGrey ? clWhite : kSilver);
    C.Pen()->SetStyle(TPenStyle::psDot);
    C.Pen()->SetWidth(1);
    C.Pen()->SetMode(TPenMode::pmNotXor);
    C.Brush()->SetStyle(TBrushStyle::bsClear);
    auto line = [&](Integer x1, Integer y1, Integer x2, Integer y2) {
        C.MoveTo(x1, y1);
        C.LineTo(x2, y2);
    };
    // Each margin line lies one pixel outside the printable area, so it does not cover the area's
    // edge pixels.
    line(MarginLeft - 1, PaperRect.Top, MarginLeft - 1, PaperRect.Bottom);
    line(MarginRight + 1, PaperRect.Top, MarginRight + 1, PaperRect.Bottom);
    line(PaperRect.Left, MarginTop - 1, PaperRect.Right, MarginTop - 1);
    line(PaperRect.Left, MarginBottom + 1, PaperRect.Right, MarginBottom + 1);
    // Colontitle lines get their own dash pattern to set them apart from the margin lines.
    C.Pen()->SetStyle(TPenStyle::psDashDotDot);
    if (HeaderLine > 0) line(PaperRect.Left, HeaderLine, PaperRect.Right, HeaderLine);
    if (FooterLine > 0) line(PaperRect.Left, FooterLine, PaperRect.Right, FooterLine);
    C.Pen()->SetData(savedPen);
    C.Brush()->SetData(savedBrush);
}

TkvPreviewCursor TPreviewPage::WhereIsCursor(Integer X, Integer Y) const {
    using Z = TkvPreviewCursor;
    const bool left = Near(X, MarginLeft), right = Near(X, MarginRight), top = Near(Y, MarginTop),
               bottom = Near(Y, MarginBottom);
    // Corners are tested before single edges, and margin lines before colontitle lines. Example:
    // with MarginLeft 196 and MarginTop 44, the point (198, 42) is near both and gives the
    // left-top corner.
    if (left && top) return Z::kvPreviewLeftTop;
    if (left && bottom) return Z::kvPreviewLeftBottom;
    if (right && top) return Z::kvPreviewRightTop;
    if (right && bottom) return Z::kvPreviewRightBottom;
    if (left) return Z::kvPreviewLeft;
    if (right) return Z::kvPreviewRight;
    if (top) return Z::kvPreviewTop;
    if (bottom) return Z::kvPreviewBottom;
    // A colontitle that is not visible has no line to grab.
    if (HeaderLine > 0 && Near(Y, HeaderLine)) return Z::kvPreviewHeader;
    if (FooterLine > 0 && Near(Y, FooterLine)) return Z::kvPreviewFooter;
    return Z::kvPreviewNone;
}

void TPreviewPage::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    // The grabbed zone holds until the button is released; with resizing off, nothing is grabbed.
    FDragging = FAllowResize ? WhereIsCursor(X, Y) : TkvPreviewCursor::kvPreviewNone;
}

void TPreviewPage::MouseMove(TShiftState Shift, Integer X, Integer Y) {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!FAllowResize) return;
    using Z = TkvPreviewCursor;
    if (FDragging == Z::kvPreviewNone) {
        // When nothing is held, only the cursor changes, and it is the plain cursor outside the
        // sheet.
        SetCursor(PtInRect(PaperRect, TPoint(X, Y)) ? CursorOf(WhereIsCursor(X, Y)) : crDefault);
        return;
    }
    const TRect& p = PaperRect;
    // A margin line may reach the paper's edge but never reach or pass the opposite line. A move
    // out of range is ignored, so the line stays where it was and is not clamped.
    const bool leftOk = p.Left <= X && X < MarginRight, rightOk = MarginLeft < X && X <= p.Right;
    const bool topOk = p.Top <= Y && Y < MarginBottom, bottomOk = MarginTop < Y && Y <= p.Bottom;
    switch (FDragging) {
    case Z::kvPreviewLeft:
        if (leftOk) MarginLeft = X;
        break;
    case Z::kvPreviewRight:
        if (rightOk) MarginRight = X;
        break;
    case Z::kvPreviewTop:
        if (topOk) MarginTop = Y;
        break;
    case Z::kvPreviewBottom:
        if (bottomOk) MarginBottom = Y;
        break;
    case Z::kvPreviewLeftTop:
        // A corner moves both of its lines or neither.
        if (leftOk && topOk) MarginLeft = X, MarginTop = Y;
        break;
    case Z::kvPreviewRightTop:
        if (rightOk && topOk) MarginRight = X, MarginTop = Y;
        break;
    case Z::kvPreviewLeftBottom:
        if (leftOk && bottomOk) MarginLeft = X, MarginBottom = Y;
        break;
    case Z::kvPreviewRightBottom:
        if (rightOk && bottomOk) MarginRight = X, MarginBottom = Y;
        break;
    case Z::kvPreviewHeader:
        // Colontitle lines may go anywhere from the sheet's top to one pixel above its bottom,
        // whatever the margins.
        if (p.Top <= Y && Y < p.Bottom) HeaderLine = Y;
        break;
    case Z::kvPreviewFooter:
        if (p.Top <= Y && Y < p.Bottom) FooterLine = Y;
        break;
    case Z::kvPreviewNone:
        break;
    }
    // Only the pixel lines change while dragging; the page is written when the button is released.
    Repaint();
}

void TPreviewPage::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (FDragging == TkvPreviewCursor::kvPreviewNone) return;
    FDragging = TkvPreviewCursor::kvPreviewNone;
    // A scale of 0 (a collapsed sheet) would divide by zero, so nothing is written back then.
    if (FExporter != nullptr && Scale > 0) {
        TkvPage* page = FExporter->Page();
        TkvPageMargins* m = page->Margins();
        m->BeginUpdate();
        // Pixels back to millimetres. Example: MarginLeft 196 on a sheet at 172 with a scale of
        // 1.2121 gives 24/1.2121 ≈ 19.8, which rounds to 20 mm.
        m->SetLeft(RoundInt((MarginLeft - PaperRect.Left) / Scale));
        m->SetTop(RoundInt((MarginTop - PaperRect.Top) / Scale));
        m->SetRight(RoundInt((PaperRect.Right - MarginRight) / Scale));
        m->SetBottom(RoundInt((PaperRect.Bottom - MarginBottom) / Scale));
        m->EndUpdate();
        // Only the visible colontitles have a line, so only they get a new height.
        if (HeaderLine > 0) page->Header()->SetMargin(RoundInt((HeaderLine - PaperRect.Top) / Scale));
        if (FooterLine > 0) page->Footer()->SetMargin(RoundInt((PaperRect.Bottom - FooterLine) / Scale));
        // Only the picture is rebuilt: the lines stay where they were dropped instead of being
        // recomputed from the rounded millimetres.
        UpdateMetafile();
    }
    Repaint();
}

void TPreviewPage::DblClick() {
    TGraphicControl::DblClick();
    ShowPageDlg();
}

void TPreviewPage::ShowPageDlg() {
    if (FExporter == nullptr) return;
    // EditPage changes the page only on OK, and only then is the sheet laid out again.
    if (EditPage(FExporter->Page())) UpdatePage();
}

void TPreviewPage::Print() {
    if (FExporter == nullptr) return;
    TQuarlexGridPrint printer(nullptr);
    printer.Assign(FExporter);
    // A separate print component takes the exporter's settings, the application's title, and shows
    // its print dialog.
    printer.SetTitle(UIApplication()->Title());
    printer.SetShowDialog(true);
    printer.Print();
}

// ================================================================ the window
TkvPreviewForm::TkvPreviewForm(TComponent* Owner) : TForm(UIApplication()) {
    // The owner argument is used only as the exporter; the form itself belongs to the application.
    // Any owner that is not an exporter raises an exception.
    auto* exporter = dynamic_cast<TQuarlexGridExport*>(Owner);
    if (exporter == nullptr) throw EkvExportException("The preview needs an exporter");
    SetCaption("Preview");
    SetWidth(608);
    SetHeight(427);
    SetPosition(TPosition::poScreenCenter);
    SetKeyPreview(true);
    // The sheet paints every pixel itself.
    SetMessageHandler(WM_ERASEBKGND, [](TMessage& m) { m.Result = 1; });

    ToolBar = new TToolBar(this);
    ToolBar->SetParent(this);
    ToolBar->SetAlign(alTop);
    ToolBar->SetFlat(true);
    ToolBar->SetShowCaptions(true);
    ToolBar->SetList(true);
    ToolBar->SetWrapable(false);
    ToolBar->SetHeight(24);
    // Each button gets its left edge at the running x before it is parented, so the bar keeps them
    // in this order.
    Integer x = 0;
    auto add = [&](const char* caption, Integer width, TToolButtonStyle style) {
        auto* b = new TToolButton(this);
        b->SetBoundsRect(Bounds(x, 0, width, 22));
        b->SetParent(ToolBar);
        b->SetStyle(style);
        if (caption != nullptr) b->SetCaption(caption);
        x += width;
        return b;
    };
    bPrint = add("Print", 48, TToolButtonStyle::tbsButton);
    add(nullptr, 8, TToolButtonStyle::tbsSeparator);
    bPage = add("Page", 48, TToolButtonStyle::tbsButton);
    bMargins = add("Margins", 60, TToolButtonStyle::tbsCheck);
    // The Margins check starts down, and the sheet takes its state below.
    bMargins->SetDown(true);
    add(nullptr, 8, TToolButtonStyle::tbsSeparator);
    bClose = add("Close", 48, TToolButtonStyle::tbsButton);
    bPrint->SetHint("Print");
    bPage->SetHint("Page setup");
    bMargins->SetHint("Show margins");
    bClose->SetHint("Close");
    bPrint->OnClick = [this](TObject* s) { bPrintClick(s); };
    bPage->OnClick = [this](TObject* s) { bPageClick(s); };
    bMargins->OnClick = [this](TObject* s) { bMarginsClick(s); };
    bClose->OnClick = [this](TObject* s) { bCloseClick(s); };

    PreviewPage = new TPreviewPage(this);
    PreviewPage->SetExporter(exporter);
    PreviewPage->SetShowMargins(bMargins->Down());
    PreviewPage->SetParent(this);
    PreviewPage->SetAlign(alClient);
    // The layout runs once the exporter, the margin setting and the alignment are all in place.
    PreviewPage->UpdatePage();
    AfterConstruction();
}

TkvPreviewForm::~TkvPreviewForm() = default;

void TkvPreviewForm::bPrintClick(TObject*) {
    PreviewPage->Print();
}

void TkvPreviewForm::bPageClick(TObject*) {
    PreviewPage->ShowPageDlg();
}

void TkvPreviewForm::bMarginsClick(TObject*) {
    PreviewPage->SetShowMargins(bMargins->Down());
}

void TkvPreviewForm::bCloseClick(TObject*) {
    Close();
}

void ShowPreview(TQuarlexGridExport* Exporter) {
    // A null exporter shows nothing. The form is freed when the modal loop returns.
    if (Exporter == nullptr) return;
    std::unique_ptr<TkvPreviewForm> form(new TkvPreviewForm(Exporter));
    form->ShowModal();
}

} // namespace kv
