/*
 * Connects the platform's printer API to Qt's print support and the CUPS print system. A TPrinter
 * holds the chosen queue (or the PDF-writing virtual printer) and a device-mode block that callers
 * reach through integer handles. BeginDoc builds a TJob from that block: Configure sets up a
 * QPrinter, a painter and a TQtPrinterDC behind the printer's canvas, and the pages go to a spool
 * file. EndDoc submits that file to CUPS with the paper's media name; Abort deletes it. PageSizeOf
 * and PaperIdAt translate between device-mode paper ids and Qt page sizes, and DeviceCapabilities
 * lists a queue's papers with the same ids.
 */
#include "platform/ui/qt/Printers.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtPrinters.h"

namespace plat {

namespace {

// Resolution in dots per inch of the PDF device that Configure sets up for the virtual printer.
constexpr int kVirtualResolution = 600;

QString Q(const String& s) {
    return QString::fromStdString(s);
}

// Copies s into a zero-terminated buffer of size bytes, never splitting a UTF-8 sequence.
void CopyText(char* out, int size, const QString& s) {
    // Truncation works on UTF-8 bytes. For example, with size 4 and text "abé" (bytes 61 62 C3
    // A9), n starts at min(4, 3) = 3. Byte 3 is a continuation byte, so n steps back to 2 and only
    // "ab" is copied.
    const QByteArray utf8 = s.toUtf8();
    int n = std::min<int>(static_cast<int>(utf8.size()), size - 1);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    // The whole buffer is zeroed first, so the text is terminated and nothing left over from
    // before follows it.
    std::memset(out, 0, static_cast<size_t>(size));
    std::memcpy(out, utf8.constData(), static_cast<size_t>(n));
}

SmallInt Tenths(qreal mm) {
    // Millimetres to tenths, rounded and kept within 0..32767; an A4 page of 210 × 297 mm gives
    // 2100 × 2970.
    return static_cast<SmallInt>(std::clamp<long>(std::lround(mm * 10), 0, 32767));
}

// ---------------------------------------------------------------- Papers of a queue
// A queue's papers carry their standard ids; papers that have none (and the queue's own named
// sizes, which Qt reports as custom) are numbered above DMPAPER_USER by their position, so every
// paper the queue lists can be chosen and found again.
Word PaperIdAt(const QList<QPageSize>& papers, int index) {
    const int id = papers[index].windowsId();
    if (id > 0 && id < DMPAPER_USER) return static_cast<Word>(id);
    // Example: a queue paper at index 3 without a standard id gets 256 + 1 + 3 = 260, and
    // PageSizeOf turns 260 back into index 3.
    return static_cast<Word>(DMPAPER_USER + 1 + index);
}

QList<QPageSize> QueuePapers(const QString& queue) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    // An unknown queue has no papers, so its queue-local ids never resolve.
    return info.isNull() ? QList<QPageSize>() : info.supportedPageSizes();
}

// The page size a device mode asks for on a queue (an empty queue name: the virtual printer).
QPageSize PageSizeOf(const TDevMode& dm, const QString& queue) {
    // The paper is chosen in this order: an explicit width and length in tenths when no paper id
    // is set or the id is DMPAPER_USER, then a queue-local id, then a standard id. An invalid
    // QPageSize means no size is known, and callers test isValid.
    if (!(dm.dmFields & DM_PAPERSIZE) || dm.dmPaperSize == DMPAPER_USER) {
        if ((dm.dmFields & DM_PAPERWIDTH) && (dm.dmFields & DM_PAPERLENGTH) && dm.dmPaperWidth > 0 &&
            dm.dmPaperLength > 0)
            return QPageSize(QSizeF(dm.dmPaperWidth / 10.0, dm.dmPaperLength / 10.0), QPageSize::Millimeter,
                             QString(), QPageSize::ExactMatch);
        return QPageSize();
    }
    // Queue-local ids mean nothing without a queue, so for the virtual printer they fall through
    // to the standard lookup, which yields Custom and so an invalid size.
    if (dm.dmPaperSize > DMPAPER_USER && !queue.isEmpty()) {
        const QList<QPageSize> papers = QueuePapers(queue);
        const int index = dm.dmPaperSize - DMPAPER_USER - 1;
        // The queue's list is read again here, so an id stays tied to the position the queue
        // reports now.
        if (index < papers.size()) return papers[index];
        return QPageSize();
    }
    const QPageSize::PageSizeId id = QPageSize::id(dm.dmPaperSize);
    return id == QPageSize::Custom ? QPageSize() : QPageSize(id);
}

// ---------------------------------------------------------------- Device-mode handles
struct TDevModeEntry {
    TDevMode* Block;
    // How many LockDevMode calls have not yet been matched by UnlockDevMode.
    int Locks = 0;
};
std::map<THandle, TDevModeEntry>& DevModes() {
    // Heap-allocated and never destroyed, so lookups still work while other statics are being torn
    // down.
    static auto* handles = new std::map<THandle, TDevModeEntry>;
    return *handles;
}

THandle RegisterDevMode(TDevMode* block) {
    static THandle next = 0;
    // The counter is pre-incremented, so the first handle is 1 and 0 is never given out; it stays
    // the empty handle.
    const THandle handle = ++next;
    DevModes()[handle] = {block, 0};
    return handle;
}

// ---------------------------------------------------------------- Printer device context
// Draws on paper: thin lines are one device pixel wide and drawn as lines, not pixel by pixel as
// on a screen, so the page stays a small vector page at any resolution.
class TQtPrinterDC : public TQtPainterDC {
public:
    // The clip region covers the device's full drawable area in device pixels.
    TQtPrinterDC(QPainter& painter, QPrinter& printer)
        : TQtPainterDC(painter, QRegion(0, 0, printer.width(), printer.height())), FPrinter(printer) {}

    void Polyline(const TPoint* points, int count, const TPenData& pen) override {
        if (count < 2 || pen.Style == TPenStyle::psClear || pen.Mode == TPenMode::pmNop) return;
        // Pens wider than one pixel are drawn as the base context draws them; only thin pens take
        // the vector path below.
        if (pen.Width > 1) {
            TQtPainterDC::Polyline(points, count, pen);
            return;
        }
        // pmWhite and pmBlack override the pen colour. Other modes use the pen's own colour,
        // because a printer has no pixels to combine with.
        QPen p(pen.Mode == TPenMode::pmWhite   ? QColor(Qt::white)
               : pen.Mode == TPenMode::pmBlack ? QColor(Qt::black)
                                               : ToQColor(pen.Color),
               1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        switch (pen.Style) {
        case TPenStyle::psDash:
            // Qt measures dash patterns in pen widths, so with a one-pixel pen this is an 18-pixel
            // dash and a 6-pixel gap.
            p.setDashPattern({18, 6});
            break;
        case TPenStyle::psDot:
            p.setDashPattern({3, 3});
            break;
        case TPenStyle::psDashDot:
            p.setDashPattern({9, 6, 3, 6});
            break;
        case TPenStyle::psDashDotDot:
            p.setDashPattern({9, 3, 3, 3, 3, 3});
            break;
        default:
            break;
        }
        QPainter& painter = Painter();
        painter.setPen(p);
        painter.setBrush(Qt::NoBrush);
        // Through the middle of the pixels, as a one-pixel line covers them.
        QPolygonF poly;
        for (int i = 0; i < count; ++i)
            poly << QPointF(points[i].X + 0.5, points[i].Y + 0.5);
        painter.drawPolyline(poly);
    }

    Integer GetDeviceCaps(Integer index) override {
        // One resolution serves both axes, so LOGPIXELSX and LOGPIXELSY always agree.
        const int dpiX = FPrinter.resolution(), dpiY = FPrinter.resolution();
        const QRect paper = FPrinter.paperRect(QPrinter::DevicePixel).toRect();
        const QRect page = FPrinter.pageRect(QPrinter::DevicePixel).toRect();
        switch (index) {
        case LOGPIXELSX:
            return dpiX;
        case LOGPIXELSY:
            return dpiY;
        case HORZRES:
            return FPrinter.width();
        case VERTRES:
            return FPrinter.height();
        case HORZSIZE:
            // Device pixels to millimetres (× 25.4 / dpi); 4800 pixels at 600 dpi give 4800 × 254
            // / 6000 ≈ 203 mm.
            return MulDiv(FPrinter.width(), 254, dpiX * 10);
        case VERTSIZE:
            return MulDiv(FPrinter.height(), 254, dpiY * 10);
        case PHYSICALWIDTH:
            return paper.width();
        case PHYSICALHEIGHT:
            return paper.height();
        case PHYSICALOFFSETX:
            // The printable area's offset inside the physical paper, i.e. the unprintable left and
            // top margin in device pixels.
            return page.x() - paper.x();
        case PHYSICALOFFSETY:
            return page.y() - paper.y();
        case BITSPIXEL:
            return 24;
        default:
            // Capabilities this context does not report read as 0.
            return 0;
        }
    }

    // A new page starts with the painter's defaults; the context's origin and clip go on.
    void PageStarted() { Restore(Save()); }

private:
    // Refers to the job's QPrinter, which must outlive this context; EndJob destroys the context
    // before the job is released.
    QPrinter& FPrinter;
};

// ---------------------------------------------------------------- Application's printer
std::unique_ptr<TPrinter>& GlobalPrinter() {
    // Never destroyed, so the application's printer is not torn down during static destruction.
    static auto* printer = new std::unique_ptr<TPrinter>;
    return *printer;
}

TDeviceCapabilitiesScope::THook& CapabilitiesHook() {
    static auto* hook = new TDeviceCapabilitiesScope::THook;
    return *hook;
}

} // namespace

TDevMode* LockDevMode(THandle handle) {
    auto it = DevModes().find(handle);
    if (it == DevModes().end()) return nullptr;
    ++it->second.Locks;
    return it->second.Block;
}

bool UnlockDevMode(THandle handle) {
    auto it = DevModes().find(handle);
    if (it == DevModes().end() || it->second.Locks == 0) return false;
    --it->second.Locks;
    return true;
}

// ---------------------------------------------------------------- The job
// A queue's job is drawn into a file of its own and handed to the print system only by EndDoc,
// so that an aborted job never reaches the printer.
struct TPrinter::TJob {
    // HighResolution makes Qt use the device's own resolution rather than the screen's.
    QPrinter Device{QPrinter::HighResolution};
    QPainter Painter;
    std::unique_ptr<TQtPrinterDC> DC;
    String Queue;     // empty for the virtual printer
    QString Spool;    // the queue job's file
    QString Output;   // the virtual printer's file
    QByteArray Media; // the paper, as the queue names it
};

TPrinter::TPrinter()
    : FPrinters(std::make_unique<TStringList>()), FDevMode(std::make_unique<TDevMode>()),
      FCanvas(std::make_unique<TCanvas>()), FLife(std::make_shared<char>(0)) {
    // Registered before anything else, so the handle exists for the whole life of the printer.
    FDevModeHandle = RegisterDevMode(FDevMode.get());
    // FPrinterIndex is still -1 here, so Refresh only fills the list and does not reset the device
    // mode.
    Refresh();
    const String defaultName = DefaultPrinterName();
    FPrinterIndex = defaultName.empty() ? -1 : FPrinters->IndexOf(defaultName);
    // Fills the device mode with the chosen printer's defaults, or A4 for the virtual printer.
    ResetDevMode();
}

TPrinter::~TPrinter() {
    if (FPrinting) {
        try {
            // Errors are swallowed because a destructor must not throw. The spool or output file
            // is still removed before the failure point.
            Abort();
        } catch (...) {
        }
    }
    // After this, LockDevMode on the handle returns nullptr, so holders of the handle cannot reach
    // the freed block.
    DevModes().erase(FDevModeHandle);
}

TStrings* TPrinter::Printers() {
    return FPrinters.get();
}

void TPrinter::Refresh() {
    // The chosen queue is remembered by name, because its position may change when the list is
    // rebuilt.
    const String current = FPrinterIndex >= 0 ? FPrinters->Strings(FPrinterIndex) : String();
    FPrinters->Clear();
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        FPrinters->Add(name.toStdString());
    // The virtual printer (-1) stays chosen. A queue whose position changed, or which vanished,
    // gets a new index and a fresh device mode.
    if (FPrinterIndex >= 0) {
        const int index = FPrinters->IndexOf(current);
        if (index != FPrinterIndex) {
            FPrinterIndex = index;
            ResetDevMode();
        }
    }
}

void TPrinter::SetPrinterIndex(Integer index) {
    CheckNotPrinting();
    // -1 is allowed and selects the virtual printer. The device mode is reset even when the same
    // index is chosen again.
    if (index < -1 || index >= FPrinters->Count()) throw EPrinter("Printer index out of range");
    FPrinterIndex = index;
    ResetDevMode();
}

void TPrinter::ResetDevMode() {
    TDevMode dm;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    QPageSize size(QPageSize::A4);
    if (FPrinterIndex >= 0) {
        const QString queue = Q(FPrinters->Strings(FPrinterIndex));
        const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
        const QList<QPageSize> papers = info.supportedPageSizes();
        // The queue's default paper replaces A4 when Qt reports one.
        if (info.defaultPageSize().isValid()) size = info.defaultPageSize();
        dm.dmPaperSize = DMPAPER_USER;
        // The paper's id is its position in the queue's own list, matched by key. When no entry
        // matches, the id stays DMPAPER_USER, and the width and length below carry the size
        // instead.
        for (int i = 0; i < papers.size(); ++i)
            if (papers[i].key() == size.key()) {
                dm.dmPaperSize = static_cast<SmallInt>(PaperIdAt(papers, i));
                break;
            }
    } else {
        dm.dmPaperSize = DMPAPER_A4;
    }
    const QSizeF mm = size.size(QPageSize::Millimeter);
    dm.dmPaperWidth = Tenths(mm.width());
    dm.dmPaperLength = Tenths(mm.height());
    *FDevMode = dm;
}

void TPrinter::CheckNotPrinting() const {
    if (FPrinting) throw EPrinter("Printing in progress");
}

void TPrinter::CheckPrinting() const {
    if (!FPrinting) throw EPrinter("Printer is not currently printing");
}

void TPrinter::GetPrinter(TPrinterText& device, TPrinterText& driver, TPrinterText& port,
                          THandle& deviceMode) {
    if (FPrinterIndex >= 0) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(Q(FPrinters->Strings(FPrinterIndex)));
        CopyText(device, kPrinterTextSize, info.printerName());
        CopyText(driver, kPrinterTextSize, info.makeAndModel());
        CopyText(port, kPrinterTextSize, info.location());
    } else {
        CopyText(device, kPrinterTextSize, QString());
        CopyText(driver, kPrinterTextSize, QString());
        // For the virtual printer the device text stays empty and the port carries the output file
        // name.
        CopyText(port, kPrinterTextSize, Q(FFileName));
    }
    deviceMode = FDevModeHandle;
}

TPrinterOrientation TPrinter::Orientation() {
    return FDevMode->dmOrientation == DMORIENT_LANDSCAPE ? TPrinterOrientation::poLandscape
                                                         : TPrinterOrientation::poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation value) {
    FDevMode->dmOrientation =
        value == TPrinterOrientation::poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // Sets the field bit as well, so Configure and PageLayoutOf honour the orientation.
    FDevMode->dmFields |= DM_ORIENTATION;
}

namespace {
// Sets up a device for a queue (or, with an empty name, the virtual printer) and a device mode.
void Configure(QPrinter& device, const QString& queue, const TDevMode& dm) {
    if (queue.isEmpty()) {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setResolution(kVirtualResolution);
        device.setFullPage(true);
    } else {
        device.setPrinterName(queue);
    }
    const QPageSize size = PageSizeOf(dm, queue);
    // Without a usable size, the device keeps its own default paper.
    if (size.isValid()) device.setPageSize(size);
    if (dm.dmFields & DM_ORIENTATION)
        device.setPageOrientation(dm.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
    // Margins are zeroed after size and orientation are set, so the virtual printer's whole page
    // is drawable from the paper's corner.
    if (queue.isEmpty()) device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}
} // namespace

Integer TPrinter::PageWidth() {
    // During a job the job's own device answers. Otherwise a temporary device is configured as
    // BeginDoc would configure it, so the sizes match what the job will get.
    if (FPrinting) return FJob->Device.width();
    QPrinter device(QPrinter::HighResolution);
    Configure(device, FPrinterIndex >= 0 ? Q(FPrinters->Strings(FPrinterIndex)) : QString(), *FDevMode);
    return device.width();
}

Integer TPrinter::PageHeight() {
    if (FPrinting) return FJob->Device.height();
    QPrinter device(QPrinter::HighResolution);
    Configure(device, FPrinterIndex >= 0 ? Q(FPrinters->Strings(FPrinterIndex)) : QString(), *FDevMode);
    return device.height();
}

Integer TPrinter::PixelsPerInch() {
    if (FPrinting) return FJob->Device.resolution();
    QPrinter device(QPrinter::HighResolution);
    Configure(device, FPrinterIndex >= 0 ? Q(FPrinters->Strings(FPrinterIndex)) : QString(), *FDevMode);
    return device.resolution();
}

void TPrinter::BeginDoc() {
    CheckNotPrinting();
    auto job = std::make_unique<TJob>();
    job->Queue = FPrinterIndex >= 0 ? FPrinters->Strings(FPrinterIndex) : String();
    // Configured before the output file is set, so the queue's settings are applied to the device
    // first.
    Configure(job->Device, Q(job->Queue), *FDevMode);
    job->Device.setDocName(Q(FTitle));
    if (job->Queue.empty()) {
        if (FFileName.empty()) throw EPrinter("No printer is chosen and no output file is set");
        job->Output = Q(FFileName);
        job->Device.setOutputFileName(job->Output);
    } else {
        // Not named .pdf: Qt would then leave the queue's settings for its own PDF writer.
        QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/kvprint-XXXXXX.job"));
        // The file is kept after close, because the printer device must reopen it by name and
        // EndDoc submits it.
        spool.setAutoRemove(false);
        if (!spool.open()) throw EPrinter("Cannot create the print job's file");
        job->Spool = spool.fileName();
        spool.close();
        job->Device.setOutputFileName(job->Spool);
        // The media name is read after Configure, so it names the paper the pages are laid out on.
        job->Media = job->Device.pageLayout().pageSize().key().toUtf8();
    }
    if (!job->Painter.begin(&job->Device)) {
        if (!job->Spool.isEmpty()) QFile::remove(job->Spool);
        // The spool file is removed and FJob stays empty, so a failed start leaves the printer
        // idle.
        throw EPrinter("Cannot start printing to %s", {job->Queue.empty() ? FFileName : job->Queue});
    }
    job->DC = std::make_unique<TQtPrinterDC>(job->Painter, job->Device);
    // The job is stored only after the painter has started, so every running job has a painter and
    // a context.
    FJob = std::move(job);
    FCanvas->SetHandle(FJob->DC.get());
    // The canvas keeps its font's size in points on the printer's finer grid.
    TFont* font = FCanvas->Font();
    const Integer points = font->Size();
    // The size in points is read before the resolution changes and then set again, so it is kept
    // on the new grid.
    font->SetPixelsPerInch(FJob->Device.resolution());
    font->SetSize(points);
    // State flags are set last, so an exception above leaves Printing false.
    FPrinting = true;
    FAborted = false;
    FPageNumber = 1;
}

void TPrinter::NewPage() {
    CheckPrinting();
    if (!FJob->Device.newPage()) throw EPrinter("Cannot start a new page");
    // Called after the device has moved to the new page, so the painter state is reset for that
    // page.
    FJob->DC->PageStarted();
    ++FPageNumber;
}

void TPrinter::EndJob() {
    // The canvas is detached before the context is destroyed, so it never holds a freed handle.
    FCanvas->SetHandle(nullptr);
    FJob->DC.reset();
    FPrinting = false;
}

void TPrinter::EndDoc() {
    CheckPrinting();
    EndJob();
    // Moving the job out means it is released on every exit, including the throws below, and the
    // printer is idle again.
    std::unique_ptr<TJob> job = std::move(FJob);
    // Ending the painter completes the file; for the virtual printer that is the whole job.
    const bool written = job->Painter.end();
    if (job->Spool.isEmpty()) {
        if (!written) throw EPrinter("Cannot write %s", {FFileName});
        return;
    }
    const QByteArray spool = QFile::encodeName(job->Spool);
    struct TRemove {
        const QString& Name;
        ~TRemove() { QFile::remove(Name); }
    } remove{job->Spool};
    if (!written) throw EPrinter("Cannot print to %s", {job->Queue});
    const String title = FTitle.empty() ? String("Untitled") : FTitle;
    // The queue prints on its default paper unless told which one the pages are drawn for.
    cups_option_t* options = nullptr;
    int optionCount = 0;
    // The media option is sent only when Qt named the paper; otherwise the queue uses its default.
    if (!job->Media.isEmpty())
        optionCount = cupsAddOption("media", job->Media.constData(), optionCount, &options);
    // cupsPrintFile returns the new job's id, or 0 on failure, in which case cupsLastErrorString
    // gives the reason.
    const int id = cupsPrintFile(job->Queue.c_str(), spool.constData(), title.c_str(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (id == 0) throw EPrinter("Cannot print to %s: %s", {job->Queue, String(cupsLastErrorString())});
}

void TPrinter::Abort() {
    CheckPrinting();
    EndJob();
    std::unique_ptr<TJob> job = std::move(FJob);
    job->Painter.end();
    // For the virtual printer this deletes the partly written file at FileName.
    QFile::remove(job->Spool.isEmpty() ? job->Output : job->Spool);
    FAborted = true;
}

// ---------------------------------------------------------------- Application's printer
TPrinter* Printer() {
    auto& printer = GlobalPrinter();
    // Created on first use, so the result is never null, even after SetPrinter(nullptr).
    if (!printer) printer = std::make_unique<TPrinter>();
    return printer.get();
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> printer) {
    std::unique_ptr<TPrinter> previous = std::move(GlobalPrinter());
    GlobalPrinter() = std::move(printer);
    return previous;
}

bool PrinterInstalled() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

String DefaultPrinterName() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

// ---------------------------------------------------------------- Pages as Qt describes them
QPageLayout PageLayoutOf(TPrinter& printer) {
    TPrinterText device, driver, port;
    THandle mode = 0;
    // The layout is read through GetPrinter and the handle, so a subclass's override is honoured.
    // When the lock fails, dm keeps its defaults: A4, portrait.
    printer.GetPrinter(device, driver, port, mode);
    TDevMode dm;
    if (const TDevMode* block = LockDevMode(mode)) {
        dm = *block;
        UnlockDevMode(mode);
    }
    // An empty device name is the virtual printer, so queue-local ids do not resolve there.
    QPageSize size = PageSizeOf(dm, QString::fromUtf8(device));
    if (!size.isValid()) size = QPageSize(QPageSize::A4);
    const TPrinterMargins& m = printer.Margins();
    return QPageLayout(size,
                       (dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE
                           ? QPageLayout::Landscape
                           : QPageLayout::Portrait,
                       QMarginsF(m.Left, m.Top, m.Right, m.Bottom), QPageLayout::Millimeter);
}

TDevMode DevModeOf(const QPageLayout& layout) {
    TDevMode dm;
    const QPageSize size = layout.pageSize();
    const int id = size.windowsId();
    // Only standard ids survive. Other papers become DMPAPER_USER with their explicit size, so the
    // block does not depend on any queue's paper list.
    dm.dmPaperSize = id > 0 && id < DMPAPER_USER ? static_cast<SmallInt>(id) : DMPAPER_USER;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    dm.dmPaperWidth = Tenths(mm.width());
    dm.dmPaperLength = Tenths(mm.height());
    dm.dmOrientation =
        layout.orientation() == QPageLayout::Landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    return dm;
}

TPrinterMargins MarginsOf(const QPageLayout& layout) {
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    return {m.left(), m.top(), m.right(), m.bottom()};
}

// ---------------------------------------------------------------- Device capabilities
Integer DeviceCapabilities(const char* device, const char* port, Word capability, void* output,
                           Integer capacity, const TDevMode* devMode) {
    if (device == nullptr) return -1;
    // An installed hook answers every non-null device, bypassing the queue checks below.
    if (CapabilitiesHook()) return CapabilitiesHook()(device, capability, output, capacity);
    const QString name = QString::fromUtf8(device);
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name)) return -1;
    const QList<QPageSize> papers = QueuePapers(name);
    const int count = static_cast<int>(papers.size());
    // No more than capacity items are written, and none without a buffer. The full count is still
    // returned, so a call with null output gives the size needed.
    const int written = output != nullptr ? std::clamp(capacity, 0, count) : 0;
    switch (capability) {
    case DC_PAPERS: {
        auto* ids = static_cast<Word*>(output);
        for (int i = 0; i < written; ++i)
            ids[i] = PaperIdAt(papers, i);
        return count;
    }
    case DC_PAPERNAMES: {
        auto* names = static_cast<char*>(output);
        for (int i = 0; i < written; ++i)
            CopyText(names + static_cast<size_t>(i) * kPaperNameSize, kPaperNameSize, papers[i].name());
        return count;
    }
    default:
        return -1;
    }
}

// The previous hook is saved and restored by the destructor, so nested scopes unwind in reverse
// order.
TDeviceCapabilitiesScope::TDeviceCapabilitiesScope(THook hook) : FSaved(std::move(CapabilitiesHook())) {
    CapabilitiesHook() = std::move(hook);
}

TDeviceCapabilitiesScope::~TDeviceCapabilitiesScope() {
    CapabilitiesHook() = std::move(FSaved);
}

} // namespace plat
