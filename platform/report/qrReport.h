#pragma once
// The banded report pack: a report holds bands that are stacked down its pages, and every band
// holds printable controls. Running the report (Prepare) lays the bands out page after page and
// records each page as a metafile at the report printer's resolution; the preview shows those
// pages and printing replays them on a printer, so what is previewed is what is printed.
//
// Units: the page and its margins are millimetres. Bands and controls are placed and measured in
// pixels at 96 dpi, the resolution a report is designed at; a band knows its size both ways.
// Printing turns millimetres into device pixels through the report printer's XPos and YPos, and
// fonts keep their size in points on the printer's canvas.

#include <memory>
#include <vector>

#include "platform/data/Fields.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Metafile.h"

namespace plat {

class TPrinter;
class TQuickRep;
class TQRCustomBand;

PLAT_DECLARE_EXCEPTION(EQuickRepError, Exception);

// The resolution bands and printable controls are laid out and measured at.
constexpr Integer QRDesignPixelsPerInch = 96;
// The resolution pages are recorded at.
constexpr Integer QRPrinterPixelsPerInch = 600;

// ---------------------------------------------------------------- Report printer
// Records the pages of one run, each as a metafile at its resolution, and replays them.
class TQRPrinter {
public:
    explicit TQRPrinter(Integer pixelsPerInch = QRPrinterPixelsPerInch);
    ~TQRPrinter();
    TQRPrinter(const TQRPrinter&) = delete;
    TQRPrinter& operator=(const TQRPrinter&) = delete;

    Integer PixelsPerInch() const { return FPixelsPerInch; }
    // Device pixels from the page's top-left corner for a distance in millimetres.
    Integer XPos(double mm) const;
    Integer YPos(double mm) const;

    // A run: BeginDoc starts page 1 of the given paper, NewPage the next one; EndDoc keeps the
    // pages, Cancel drops them. The pages of the previous run stay until the next BeginDoc.
    void BeginDoc(double paperWidthMM, double paperLengthMM);
    void NewPage();
    void EndDoc();
    void Cancel();
    bool Printing() const { return FCanvas != nullptr; }
    // The page being recorded (nullptr outside a run).
    TCanvas* Canvas() const { return FCanvas.get(); }
    // 1-based number of the page being recorded; 0 outside a run.
    Integer PageNumber() const { return FCanvas ? static_cast<Integer>(FPages.size()) : 0; }

    double PaperWidth() const { return FPaperWidth; }
    double PaperLength() const { return FPaperLength; }
    Integer PageCount() const { return static_cast<Integer>(FPages.size()); }
    // Page index from 0; EListError out of range.
    const TMetafile& Pages(Integer index) const;

    // Replays pages from..to (1-based, inclusive) as one job on printer, whose paper is set to
    // the report's first. The job is aborted when anything fails.
    void Print(TPrinter& printer, Integer fromPage, Integer toPage, const String& title,
               Integer copies = 1) const;

private:
    void StartPage();
    void FinishPage();

    Integer FPixelsPerInch;
    double FPaperWidth = 210;
    double FPaperLength = 297;
    std::vector<std::unique_ptr<TMetafile>> FPages;
    std::unique_ptr<TDeviceContext> FReference;
    std::unique_ptr<TMetafileCanvas> FCanvas;
};

// ---------------------------------------------------------------- Page
enum class TQRPaperSize { A4, Custom };
// Reports are measured in millimetres only.
enum class TQRUnit { MM };

// The paper and its margins, in millimetres. Portrait; a custom paper of any width and length
// covers the other shapes.
class TQRPage : public TPersistent {
public:
    void Assign(const TPersistent* source) override;

    TQRUnit Units() const { return TQRUnit::MM; }
    void SetUnits(TQRUnit) {}
    TQRPaperSize PaperSize() const { return FPaperSize; }
    // A4 sets 210 x 297 mm; Custom keeps the size as it is.
    void SetPaperSize(TQRPaperSize value);
    double Width() const { return FWidth; }
    double Length() const { return FLength; }
    // A size of its own makes the paper custom. EQuickRepError unless positive.
    void SetWidth(double mm);
    void SetLength(double mm);
    double TopMargin() const { return FTopMargin; }
    double BottomMargin() const { return FBottomMargin; }
    double LeftMargin() const { return FLeftMargin; }
    double RightMargin() const { return FRightMargin; }
    // EQuickRepError when negative.
    void SetTopMargin(double mm);
    void SetBottomMargin(double mm);
    void SetLeftMargin(double mm);
    void SetRightMargin(double mm);

    TNotifyEvent OnChange;

private:
    void Changed();
    TQRPaperSize FPaperSize = TQRPaperSize::A4;
    double FWidth = 210;
    double FLength = 297;
    double FTopMargin = 10;
    double FBottomMargin = 10;
    double FLeftMargin = 10;
    double FRightMargin = 10;
};

// ---------------------------------------------------------------- Printable controls
// A control that prints itself on the band that holds it. The report calls Prepare on every
// printable before it lays out any page, Print at every print of the band, and UnPrepare on every
// printable it prepared once the run ends, also when it fails.
class TQRPrintable : public TGraphicControl {
public:
    explicit TQRPrintable(TComponent* owner);
    ~TQRPrintable() override;

    virtual void Prepare() {}
    // One print of the band: (OfsX, OfsY) is the band's top-left corner on the page, in mm.
    virtual void Print(double OfsX, double OfsY) {}
    virtual void UnPrepare() {}

    // Asked before each print, once the band knows which print it makes (millimetres):
    // KeepHeight is how much of the page, from the print's top down, must be free for the print
    // to stay on this page, so that it is not left alone at a page's foot without what follows
    // it (0: the band's own height); HeadHeight is what the control repeats above a print that
    // starts a page (a table's header rows), which PrintHead draws with its top at OfsY just
    // before the print itself goes below it.
    virtual double KeepHeight() const { return 0; }
    virtual double HeadHeight() const { return 0; }
    virtual void PrintHead(double OfsX, double OfsY) {}

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);

    // Measuring at the design resolution (96 dpi) outside painting; the window's canvas while
    // the control paints its design look.
    TCanvas* Canvas() const;

    // The band the control is placed on, and the report around it (nullptr when none).
    TQRCustomBand* ParentBand() const;
    TQuickRep* ParentReport() const;

protected:
    // The design look: a dotted frame.
    void Paint() override;
    // The control's rectangle on the page being recorded, for a print of its band at (OfsX, OfsY).
    TRect PrintRect(double OfsX, double OfsY) const;
    // The same for a part of the control, given in its client pixels.
    TRect PrintRect(double OfsX, double OfsY, const TRect& part) const;
    // The report printer of the report the control is on; EQuickRepError when it is on none.
    TQRPrinter& QRPrinter() const;

private:
    std::unique_ptr<TDeviceContext> FMeasureDC;
    std::unique_ptr<TCanvas> FMeasureCanvas;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    int FPainting = 0;
};

// ---------------------------------------------------------------- Bands
enum class TQRBandType { rbTitle, rbDetail };

class TQRBandSize : public TPersistent {
public:
    explicit TQRBandSize(TQRCustomBand* band) : FBand(band) {}
    // Millimetres: the width is the page's less its left and right margins.
    double Width() const;
    double Height() const;
    void SetHeight(double mm);

private:
    TQRCustomBand* FBand;
};

// A strip across the page body that holds printable controls. Its pixel Width follows the page;
// its pixel Height is its own, and Size gives both in millimetres.
class TQRCustomBand : public TCustomControl {
public:
    explicit TQRCustomBand(TComponent* owner);
    ~TQRCustomBand() override;
    void SetParent(TWinControl* parent) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    TQRBandType BandType() const { return FBandType; }
    void SetBandType(TQRBandType value) { FBandType = value; }
    virtual String BandTypeName() const;
    TQRBandSize* Size() const { return FSize.get(); }
    TQuickRep* ParentReport() const;

    // Millimetres per pixel across and down (the design resolution where the band has no width).
    double XScale() const;
    double YScale() const;

    // How many times the report prints the band in one run.
    virtual Integer Prints() const { return 1; }
    // Called before each print with its index from 0.
    virtual void BeforePrint(Integer index) {}

protected:
    void Paint() override;

private:
    friend class TQuickRep;
    void FollowPage();
    TQRBandType FBandType = TQRBandType::rbTitle;
    std::unique_ptr<TQRBandSize> FSize;
};

// A band printed once per run (the title band prints once, on page 1).
class TQRBand : public TQRCustomBand {
public:
    using TQRCustomBand::TQRCustomBand;
};

// A band printed PrintCount times in a row; Count is the index of the print being made.
class TQRLoopBand : public TQRCustomBand {
public:
    explicit TQRLoopBand(TComponent* owner);
    String BandTypeName() const override;
    Integer Count() const { return FCount; }
    Integer PrintCount() const { return FPrintCount; }
    // Negative counts print nothing.
    void SetPrintCount(Integer value) { FPrintCount = value < 0 ? 0 : value; }
    Integer Prints() const override { return FPrintCount; }
    void BeforePrint(Integer index) override { FCount = index; }

private:
    Integer FCount = 0;
    Integer FPrintCount = 0;
};

// ---------------------------------------------------------------- Report
enum class TQROption { FirstPageHeader, LastPageFooter };
using TQROptions = Set<TQROption, 8>;

class TQuickRep : public TCustomControl {
public:
    explicit TQuickRep(TComponent* owner);
    ~TQuickRep() override;

    TQRPage* Page() const { return FPage.get(); }
    const String& ReportTitle() const { return FReportTitle; }
    void SetReportTitle(const String& value) { FReportTitle = value; }
    // Kept for page header and footer bands, of which this pack has none.
    TQROptions Options() const { return FOptions; }
    void SetOptions(TQROptions value) { FOptions = value; }
    // A report whose loop bands have nothing to print makes no pages unless this is set.
    bool PrintIfEmpty() const { return FPrintIfEmpty; }
    void SetPrintIfEmpty(bool value) { FPrintIfEmpty = value; }

    // The bands in print order: title bands, then the others, each kind from the top down.
    std::vector<TQRCustomBand*> Bands() const;
    // The page being printed while a run lays out its pages (from 1), else the last run's count.
    Integer PageNumber() const { return FPageNumber; }
    TQRPrinter* QRPrinter() const { return FQRPrinter.get(); }

    // Lays out and records every page.
    void Prepare();
    // Prepares and shows the pages in the modal preview window.
    void Preview();
    // Prepares and prints every page on the application's printer.
    void Print();
    // Prints to a PDF file through the application's printer's file output.
    void PrintToFile(const String& fileName);

protected:
    void Paint() override;

private:
    friend class TQRCustomBand;
    void PageChanged(TObject* sender);
    void Generate(const std::vector<TQRCustomBand*>& bands);
    void PrintBand(TQRCustomBand* band);
    void NewPage();

    std::unique_ptr<TQRPage> FPage;
    std::unique_ptr<TQRPrinter> FQRPrinter;
    String FReportTitle;
    TQROptions FOptions;
    bool FPrintIfEmpty = true;
    Integer FPageNumber = 0;
    double FY = 0;          // where the next band goes, mm from the page's top
    bool FPageUsed = false; // the current page holds a band
};

// Millimetres and design pixels.
double QRPixelsToMM(double pixels);
Integer QRMMToPixels(double mm);

} // namespace plat
