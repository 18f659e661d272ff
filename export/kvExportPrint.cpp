// The canvas painter's two targets: a metafile of one page, and a printer in as many pages as the
// paper needs.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/runtime/Filer.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/Printers.h"

namespace kv {

namespace {
// Coordinates of a Windows metafile are signed 16-bit.
constexpr Integer kWmfLimit = 32767;
} // namespace

// ================================================================ metafile writer
TQuarlexGridExportToMF::TQuarlexGridExportToMF(TComponent* AOwner) : TQuarlexGridExportToCanvas(AOwner) {}

TQuarlexGridExportToMF::~TQuarlexGridExportToMF() = default;

void TQuarlexGridExportToMF::Assign(const TPersistent* Source) {
    TQuarlexGridExportToCanvas::Assign(Source);
    if (const auto* src = dynamic_cast<const TQuarlexGridExportToMF*>(Source)) FEnhanced = src->FEnhanced;
}

String TQuarlexGridExportToMF::GetDefaultFileExt() {
    return FEnhanced ? "emf" : "wmf";
}

void TQuarlexGridExportToMF::CalcDeviceCaps() {
    TQuarlexGridExportToCanvas::CalcDeviceCaps();
    // Without a page size the picture is as large as margins and grid, not as the screen that
    // measures it: the painter's prefix grows an empty page to the grid.
    if (PageWidth() < 1) PaperRect.Right = 0;
    if (PageHeight() < 1) PaperRect.Bottom = 0;
}

void TQuarlexGridExportToMF::ExportPrefix() {
    // The picture is recorded into a metafile of the writer's own and handed to the caller's
    // only when complete, so a failed export leaves the caller's picture as it was.
    FMetafile = std::make_unique<TMetafile>();
    FMetafile->SetEnhanced(FTarget != nullptr ? FTarget->Enhanced() : FEnhanced);
    FMetafileCanvas = std::make_unique<TMetafileCanvas>(FMetafile.get(), nullptr);
    // A cell takes a fill, a text and four border segments; address space for a generous share
    // up front keeps a large picture from being copied while it grows.
    FMetafileCanvas->ReserveRecords(static_cast<size_t>(std::max<Integer>(GetColsCount(), 0)) *
                                        static_cast<size_t>(std::max<Integer>(GetRowsCount(), 0)) * 256 +
                                    65536);
    SetCanvas(FMetafileCanvas.get());
    TQuarlexGridExportToCanvas::ExportPrefix();
    const TRect m = PageMargins();
    if (PageWidth() < 1) PaperRect.Right = PageRect.Right + GetXPixels(MMToPixelsX(m.Right));
    // The page footer's room below the grid, where the bottom margin is smaller.
    if (PageHeight() < 1)
        PaperRect.Bottom = PageRect.Bottom +
                           std::max(GetYPixels(MMToPixelsY(m.Bottom)), PageColontitleRoom(Page()->Footer()));
    if (!FMetafile->Enhanced() && (PaperRect.Right > kWmfLimit || PaperRect.Bottom > kWmfLimit))
        throw EkvExportException(
            "The picture of %d x %d units is too large for a Windows metafile (at most %d "
            "either way); save it as an enhanced metafile",
            {PaperRect.Right, PaperRect.Bottom, kWmfLimit});
    AddHorzPage(LastDataCol);
    AddVertPage(LastDataRow);
    Canvas()->Brush()->SetColor(clWhite);
    Canvas()->Brush()->SetStyle(TBrushStyle::bsSolid);
    Canvas()->FillRect(PaperRect);
}

void TQuarlexGridExportToMF::ExportSuffix() {
    TQuarlexGridExportToCanvas::ExportSuffix();
    SetCanvas(nullptr);
    FMetafileCanvas.reset();
    FMetafile->SetHeight(PaperRect.Bottom);
    FMetafile->SetWidth(PaperRect.Right);
    if (FTarget != nullptr)
        FTarget->Assign(FMetafile.get());
    else if (Stream() != nullptr)
        FMetafile->SaveToStream(*Stream());
    FMetafile.reset();
}

void TQuarlexGridExportToMF::ExportTo() {
    struct TDrop {
        TQuarlexGridExportToMF* Self;
        ~TDrop() {
            // Whatever a failure left half drawn goes; the recording is dropped unfinished.
            Self->SetCanvas(nullptr);
            Self->FMetafileCanvas.reset();
            Self->FMetafile.reset();
        }
    } drop{this};
    TQuarlexGridExportToCanvas::ExportTo();
}

void TQuarlexGridExportToMF::ExportToFile(const String& FileName) {
    TQuarlexGridExportToCanvas::ExportToFile(FileName);
}

void TQuarlexGridExportToMF::ExportToStream(TStream* Stream) {
    TQuarlexGridExportToCanvas::ExportToStream(Stream);
}

void TQuarlexGridExportToMF::ExportToMetaFile(TMetafile* M) {
    if (M == nullptr) return;
    struct TForget {
        TMetafile*& Slot;
        ~TForget() { Slot = nullptr; }
    } forget{FTarget};
    FTarget = M;
    ExportTo();
}

// ================================================================ printer
TQuarlexGridPrint::TQuarlexGridPrint(TComponent* AOwner) : TQuarlexGridExportToCanvas(AOwner) {
    FDefaultExt = "pdf";
}

TQuarlexGridPrint::~TQuarlexGridPrint() = default;

void TQuarlexGridPrint::Assign(const TPersistent* Source) {
    TQuarlexGridExportToCanvas::Assign(Source);
    if (const auto* src = dynamic_cast<const TQuarlexGridPrint*>(Source)) {
        FTitle = src->FTitle;
        FShowDialog = src->FShowDialog;
    }
}

void TQuarlexGridPrint::Print() {
    PrintTo(plat::Printer());
}

void TQuarlexGridPrint::PrintTo(TPrinter* P) {
    if (P == nullptr) return;
    struct TForget {
        TPrinter*& Slot;
        ~TForget() { Slot = nullptr; }
    } forget{FPrinter};
    FPrinter = P;
    FPrinter->SetTitle(FTitle);
    const bool sized = Page()->GetWidth() > 0 && Page()->GetHeight() > 0;
    if (sized) SetPrintParams();
    if (FShowDialog) {
        TPrintDialog dialog(nullptr);
        // The page's own paper and margins are the print's; only what it leaves open is offered.
        TPrintPageSettings offered = AllPrintPageSettings;
        if (sized)
            offered -= TPrintPageSettings{TPrintPageSetting::psPaper, TPrintPageSetting::psOrientation};
        if (HasOwnMargins()) offered.Exclude(TPrintPageSetting::psMargins);
        dialog.SetPageSettings(offered);
        if (!dialog.Execute()) return;
        FPrinter = plat::Printer();
        FPrinter->SetTitle(FTitle);
        // Choosing a printer in the dialog gives it that printer's defaults; the page's own paper
        // goes on to the printer that prints.
        if (sized) SetPrintParams();
    }
    ExportTo();
}

void TQuarlexGridPrint::ExportToStream(TStream* Stream) {
    if (Stream == nullptr) return;
    // The virtual printer writes only to a named file: the pages go to a private temporary file
    // and from there into the stream.
    String temp = IncludeTrailingPathDelimiter(GetTempDir()) + "kvexport-XXXXXX.pdf";
    const int fd = mkstemps(temp.data(), 4);
    if (fd < 0)
        throw EkvExportException("Cannot create a temporary file for the export: %s",
                                 {String(strerror(errno))});
    close(fd);
    struct TRemove {
        const String& Name;
        ~TRemove() { DeleteFile(Name); }
    } remove{temp};
    TPrinter file;
    file.SetPrinterIndex(-1);
    file.SetFileName(temp);
    struct TForget {
        TPrinter*& Slot;
        ~TForget() { Slot = nullptr; }
    } forget{FPrinter};
    FPrinter = &file;
    FPrinter->SetTitle(FTitle);
    if (Page()->GetWidth() > 0 && Page()->GetHeight() > 0) SetPrintParams();
    ExportTo();
    TFileStream pdf(temp, fmOpenRead | fmShareDenyWrite);
    // Nothing to print made no document, and the stream gets nothing.
    if (pdf.Size() > 0) Stream->CopyFrom(pdf, 0);
}

TPrinter* TQuarlexGridPrint::Target() const {
    return FPrinter != nullptr ? FPrinter : plat::Printer();
}

bool TQuarlexGridPrint::HasOwnMargins() const {
    const TkvPageMargins& m = *Page()->Margins();
    return m.Left() != 0 || m.Top() != 0 || m.Right() != 0 || m.Bottom() != 0;
}

TPoint TQuarlexGridPrint::PaperSize() {
    TPoint size = TQuarlexGridExportToCanvas::PaperSize();
    if (size.X >= 1 && size.Y >= 1) return size;
    // No size of its own: the printer's page, as the painter takes it.
    TPrinter* printer = Target();
    const Integer dpi = std::max<Integer>(1, printer->PixelsPerInch());
    if (size.X < 1) size.X = static_cast<Integer>(printer->PageWidth() * 25.4 / dpi);
    if (size.Y < 1) size.Y = static_cast<Integer>(printer->PageHeight() * 25.4 / dpi);
    return size;
}

TRect TQuarlexGridPrint::PageMargins() {
    if (HasOwnMargins()) return TQuarlexGridExportToCanvas::PageMargins();
    const TPrinterMargins& m = Target()->Margins();
    auto mm = [](double v) { return static_cast<Integer>(std::max<long>(0, std::lround(v))); };
    return TRect(mm(m.Left), mm(m.Top), mm(m.Right), mm(m.Bottom));
}

void TQuarlexGridPrint::SetPrintParams() {
    TPrinterText device, driver, port;
    THandle handle = 0;
    FPrinter->GetPrinter(device, driver, port, handle);
    if (handle == 0) return;
    TDevMode* dm = LockDevMode(handle);
    if (dm == nullptr) return;
    struct TUnlock {
        THandle Handle;
        ~TUnlock() { UnlockDevMode(Handle); }
    } unlock{handle};
    const TkvPage& page = *Page();
    if (page.PaperIndex() == kCustomPaper) {
        // Tenths of a millimetre in 16 bits.
        dm->dmPaperLength = static_cast<SmallInt>(std::clamp<Integer>(page.GetHeight() * 10, 0, 32767));
        dm->dmPaperWidth = static_cast<SmallInt>(std::clamp<Integer>(page.GetWidth() * 10, 0, 32767));
        dm->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    dm->dmPaperSize = static_cast<SmallInt>(page.PaperIndex());
    dm->dmFields |= DM_PAPERSIZE;
    dm->dmOrientation =
        page.GetOrientation() == TPrinterOrientation::poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm->dmFields |= DM_ORIENTATION;
}

void TQuarlexGridPrint::ExportTo() {
    try {
        TQuarlexGridExportToCanvas::ExportTo();
    } catch (...) {
        // A job never stays open: what was begun is dropped, and the next print starts afresh.
        if (FPrinter != nullptr && FPrinter->Printing()) {
            try {
                FPrinter->Abort();
            } catch (...) {
            }
        }
        SetCanvas(nullptr);
        throw;
    }
    SetCanvas(nullptr);
}

void TQuarlexGridPrint::ExportPrefix() {
    if (FPrinter == nullptr) FPrinter = plat::Printer();
    SetCanvas(FPrinter->Canvas());
    FPrinter->BeginDoc();
    TQuarlexGridExportToCanvas::ExportPrefix();
    CalcHorzPages();
    CalcVertPages();
}

void TQuarlexGridPrint::ExportSuffix() {
    TQuarlexGridExportToCanvas::ExportSuffix();
    FPrinter->EndDoc();
}

void TQuarlexGridPrint::NewPage() {
    FPrinter->NewPage();
}

void TQuarlexGridPrint::ExportPage(Integer HorzPage, Integer VertPage) {
    if (HorzPage > 0 || VertPage > 0) NewPage();
    TQuarlexGridExportToCanvas::ExportPage(HorzPage, VertPage);
}

void TQuarlexGridPrint::CalcHorzPages() {
    Integer x = DataRect.Left;
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c) {
        const Integer w = GetColWidth(c) + LineWidth;
        x += w;
        if (x > DataRect.Right && c != FirstDataCol) {
            AddHorzPage(c - 1);
            x = DataRect.Left + w;
        }
    }
    AddHorzPage(LastDataCol);
}

// Rows go on a page while they fit; the first page keeps the grid header's room and the last the
// grid footer's. When the last page cannot hold the footer too, a further page takes the last row
// (or, when that row alone cannot share a page with the footer, the footer gets a page of its own).
void TQuarlexGridPrint::CalcVertPages() {
    const Integer height = DataRect.Height();
    const Integer header = GridHeaderRoom(), footer = GridFooterRoom();
    auto room = [&](bool first) { return height - (first ? header : 0); };
    Integer pageStart = FirstDataRow, used = 0;
    bool first = true;
    for (Integer r = FirstDataRow; r <= LastDataRow; ++r) {
        const Integer h = GetRowHeight(r) + LineWidth;
        if (used + h > room(first) && r != pageStart) {
            AddVertPage(r - 1);
            pageStart = r;
            used = 0;
            first = false;
        }
        used += h;
    }
    while (footer > 0 && used + footer > room(first) && LastDataRow >= FirstDataRow) {
        if (pageStart >= LastDataRow) {
            // A single row and the footer do not fit together: the footer alone on a further page.
            AddVertPage(LastDataRow);
            pageStart = LastDataRow + 1;
            used = 0;
            first = false;
            break;
        }
        // The last row moves on: the page it leaves is no longer the last and needs no footer.
        const Integer split = LastDataRow - 1, tail = GetRowHeight(LastDataRow) + LineWidth;
        AddVertPage(split);
        pageStart = split + 1;
        used = tail;
        first = false;
    }
    AddVertPage(LastDataRow);
}

// ================================================================ forms
namespace {

const bool registered = [] {
    RegisterProperties<TQuarlexGridExportToMF, TQuarlexGridExport>(
        [](TPropertyList<TQuarlexGridExportToMF>& p) {
            using X = TQuarlexGridExportToMF;
            p.BooleanProp("Enhanced", &X::Enhanced, &X::SetEnhanced).Default(true);
        });
    RegisterProperties<TQuarlexGridPrint, TQuarlexGridExport>([](TPropertyList<TQuarlexGridPrint>& p) {
        using X = TQuarlexGridPrint;
        p.StringProp("Title", &X::Title, &X::SetTitle);
        p.BooleanProp("ShowDialog", &X::ShowDialog, &X::SetShowDialog).Default(false);
    });
    return true;
}();

} // namespace

} // namespace kv
