#pragma once
// Printers over Qt's print support. A printer is one of the print system's queues or, where the
// machine has none (or the application wants a file), a virtual printer that writes PDF files. A
// print job draws through the printer's canvas in device pixels; paper and orientation travel in a
// device-mode block that callers reach through a handle and may change before the job begins.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/Graphics.h"

namespace plat {

PLAT_DECLARE_EXCEPTION(EPrinter, Exception);

enum class TPrinterOrientation { poPortrait, poLandscape };

// ---------------------------------------------------------------- Device mode
// dmFields bits: which of the fields below the block sets.
constexpr Cardinal DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;
constexpr SmallInt DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
// Paper ids below 256 are the standard ones (1 Letter, 9 A4, ...); 256 is a size given in
// dmPaperWidth and dmPaperLength; a queue's papers without a standard id get ids above 256.
constexpr SmallInt DMPAPER_LETTER = 1, DMPAPER_A4 = 9, DMPAPER_USER = 256;

struct TDevMode {
    Cardinal dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    SmallInt dmOrientation = DMORIENT_PORTRAIT;
    SmallInt dmPaperSize = DMPAPER_A4;
    SmallInt dmPaperLength = 0; // tenths of a millimetre
    SmallInt dmPaperWidth = 0;
};

// A handle to a printer's device-mode block; 0 is no block. The block is reached only while
// locked, and a handle whose printer is gone no longer locks.
using THandle = std::uintptr_t;
// The block, or nullptr when the handle is empty or its printer is gone. Locks nest.
TDevMode* LockDevMode(THandle handle);
// False when the handle was not locked.
bool UnlockDevMode(THandle handle);

// The printer texts that GetPrinter fills, each zero-terminated in 128 bytes.
constexpr int kPrinterTextSize = 128;
using TPrinterText = char[kPrinterTextSize];

// Margins of the printed pages in millimetres, from the paper's edges.
struct TPrinterMargins {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Left <= 0 && Top <= 0 && Right <= 0 && Bottom <= 0; }
    bool operator==(const TPrinterMargins&) const = default;
};

// ---------------------------------------------------------------- Printer
class TPrinter {
public:
    // The default queue when the print system has one, else the virtual printer.
    TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;
    // Ends a job still running, as an abort.
    virtual ~TPrinter();

    // The queue names, in the print system's order.
    TStrings* Printers();
    // Reads the queues again; the chosen queue stays chosen while it exists.
    void Refresh();
    // Position in Printers, or -1 for the virtual printer. Choosing another printer gives the
    // device mode that printer's defaults. EPrinter while a job runs or for an index out of range.
    Integer PrinterIndex() const { return FPrinterIndex; }
    void SetPrinterIndex(Integer index);
    // The PDF file the virtual printer writes; queues ignore it.
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& fileName) { FFileName = fileName; }

    // The job's name in the print system.
    const String& Title() const { return FTitle; }
    void SetTitle(const String& title) { FTitle = title; }

    // The job: BeginDoc starts page 1 with the device mode as it then is; NewPage starts the next
    // page; EndDoc hands the job to the print system (or completes the file); Abort drops it.
    void BeginDoc();
    void EndDoc();
    void NewPage();
    void Abort();
    bool Printing() const { return FPrinting; }
    // The last job was aborted (cleared by the next BeginDoc).
    bool Aborted() const { return FAborted; }
    Integer PageNumber() const { return FPageNumber; }

    // Read from and written to the device mode.
    TPrinterOrientation Orientation();
    void SetOrientation(TPrinterOrientation value);
    // The printable area in device pixels (HORZRES and VERTRES of the canvas).
    Integer PageWidth();
    Integer PageHeight();
    // Device pixels per inch (LOGPIXELSX and LOGPIXELSY of the canvas).
    Integer PixelsPerInch();
    // The margins chosen for the pages (in a print dialog); none at first. The device draws
    // wherever it is asked to: whoever lays out the pages reads them and keeps inside them.
    const TPrinterMargins& Margins() const { return FMargins; }
    void SetMargins(const TPrinterMargins& value) { FMargins = value; }
    // Draws on the current page while a job runs; fonts are sized for the printer's resolution.
    TCanvas* Canvas() const { return FCanvas.get(); }

    // The printer's device, driver and port texts and the handle of its device-mode block, made
    // with the printer's defaults on first use. An empty Device is the virtual printer.
    virtual void GetPrinter(TPrinterText& device, TPrinterText& driver, TPrinterText& port,
                            THandle& deviceMode);

    // Expires when the printer is freed, for holders that must not outlive it.
    std::weak_ptr<void> LifeToken() const { return FLife; }

private:
    struct TJob;
    void ResetDevMode();
    void CheckNotPrinting() const;
    void CheckPrinting() const;
    void EndJob();

    std::unique_ptr<TStringList> FPrinters;
    Integer FPrinterIndex = -1;
    String FFileName;
    String FTitle;
    bool FPrinting = false;
    bool FAborted = false;
    Integer FPageNumber = 0;
    TPrinterMargins FMargins;
    std::unique_ptr<TDevMode> FDevMode;
    THandle FDevModeHandle = 0;
    std::unique_ptr<TCanvas> FCanvas;
    std::unique_ptr<TJob> FJob;
    std::shared_ptr<void> FLife;
};

// The application's printer, made on first use; never null.
TPrinter* Printer();
// Replaces the application's printer (nullptr: a new one is made on next use) and hands back the
// previous one, which the caller then owns.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer);
// Whether the print system has any queue; asking never raises.
bool PrinterInstalled();
// The print system's default queue; empty when it has none.
String DefaultPrinterName();

// ---------------------------------------------------------------- Device capabilities
constexpr Word DC_PAPERS = 2, DC_PAPERNAMES = 16;
constexpr int kPaperNameSize = 64;

// What the queue named device offers. DC_PAPERS: 16-bit paper ids; DC_PAPERNAMES: names, each
// zero-terminated in its own 64-byte slot. At most capacity items are written to output (none
// when output is null); the result is the number the queue has, -1 for an unknown device or
// capability. The port and the device mode are accepted for the callers' sake and not needed.
Integer DeviceCapabilities(const char* device, const char* port, Word capability, void* output,
                           Integer capacity, const TDevMode* devMode);

// Replaces the print system's answers to DeviceCapabilities while it lives (tests).
class TDeviceCapabilitiesScope {
public:
    using THook = std::function<Integer(const char* device, Word capability, void* output, Integer capacity)>;
    explicit TDeviceCapabilitiesScope(THook hook);
    ~TDeviceCapabilitiesScope();
    TDeviceCapabilitiesScope(const TDeviceCapabilitiesScope&) = delete;
    TDeviceCapabilitiesScope& operator=(const TDeviceCapabilitiesScope&) = delete;

private:
    THook FSaved;
};

} // namespace plat
