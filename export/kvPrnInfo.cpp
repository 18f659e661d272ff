/*
 * Keeps the export package's one description of a printer. Update takes the printer given to
 * SetPrinter while its life token lives, else the application's printer, and asks it for its
 * device description. If it names a device, SetRealPrinter fills the paper list from the device's
 * capabilities; if not, SetVirtualPrinter fills it from the standard table. Papers is a string
 * list whose line objects carry paper ids cast to pointers: IdObject writes them and PaperIdOf
 * reads them back. Size and name lookups use the standard table and divide its tenths of a
 * millimetre by 10. PrinterInfo makes and updates the single instance on its first call.
 */
#include "export/kvPrnInfo.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv {

// FindPaper and GetPaperIndex search this table linearly, so the first entry of a size wins. Ids
// 48 and 49 are absent, so the table cannot be indexed by id. kPaperCount must equal the number of
// entries: with fewer, the remaining elements would be zero-filled with a null name.
const std::array<TkvPaperInfo, kPaperCount> PaperInfos = {{
    {1, "Letter, 8 1/2 x 11\"", 2159, 2794},
    {2, "Letter small, 8 1/2 x 11\"", 2159, 2794},
    {3, "Tabloid, 11 x 17\"", 2794, 4318},
    {4, "Ledger, 17 x 11\"", 4318, 2794},
    {5, "Legal, 8 1/2 x 14\"", 2159, 3556},
    {6, "Statement, 5 1/2 x 8 1/2\"", 1397, 2159},
    {7, "Executive, 7 1/4 x 10 1/2\"", 1842, 2667},
    {8, "A3 297 x 420 mm", 2970, 4200},
    {9, "A4 210 x 297 mm", 2100, 2970},
    {10, "A4 small sheet, 210 x 297 mm", 2100, 2970},
    {11, "A5 148 x 210 mm", 1480, 2100},
    {12, "B4 250 x 354 mm", 2500, 3540},
    {13, "B5 182 x 257 mm", 1820, 2570},
    {14, "Folio, 8 1/2 x 13\"", 2159, 3302},
    {15, "Quarto Sheet, 215 x 275 mm", 2150, 2750},
    {16, "10 x 14\"", 2540, 3556},
    {17, "11 x 17\"", 2794, 4318},
    {18, "Note, 8 1/2 x 11\"", 2159, 2794},
    {19, "#9 Envelope, 3 7/8 x 8 7/8\"", 984, 2254},
    {20, "#10 Envelope, 4 1/8  x 9 1/2\"", 1048, 2413},
    {21, "#11 Envelope, 4 1/2 x 10 3/8\"", 1143, 2635},
    {22, "#12 Envelope, 4 3/4 x 11\"", 1207, 2794},
    {23, "#14 Envelope, 5 x 11 1/2\"", 1270, 2921},
    {24, "C Sheet, 17 x 22\"", 4318, 5588},
    {25, "D Sheet, 22 x 34\"", 5588, 8636},
    {26, "E Sheet, 34 x 44\"", 8636, 11176},
    {27, "DL Envelope, 110 x 220 mm", 1100, 2200},
    {28, "C5 Envelope, 162 x 229 mm", 1620, 2290},
    {29, "C3 Envelope,  324 x 458 mm", 3240, 4580},
    {30, "C4 Envelope,  229 x 324 mm", 2290, 3240},
    {31, "C6 Envelope,  114 x 162 mm", 1140, 1620},
    {32, "C65 Envelope, 114 x 229 mm", 1140, 2290},
    {33, "B4 Envelope,  250 x 353 mm", 2500, 3530},
    {34, "B5 Envelope,  176 x 250 mm", 1760, 2500},
    {35, "B6 Envelope,  176 x 125 mm", 1760, 1250},
    {36, "Italy Envelope, 110 x 230 mm", 1100, 2300},
    {37, "Monarch Envelope, 3 7/8 x 7 1/2\"", 984, 1905},
    {38, "6 3/4 Envelope, 3 5/8 x 6 1/2\"", 920, 1651},
    {39, "US Std Fanfold, 14 7/8 x 11\"", 3778, 2794},
    {40, "German Std Fanfold, 8 1/2 x 12\"", 2159, 3048},
    {41, "German Legal Fanfold, 8 1/2 x 13\"", 2159, 3302},
    {42, "B4 (ISO) 250 x 353 mm", 2500, 3530},
    {43, "Japanese Postcard 100 x 148 mm", 1000, 1480},
    {44, "9 x 11\"", 2286, 2794},
    {45, "10 x 11\"", 2540, 2794},
    {46, "15 x 11\"", 3810, 2794},
    {47, "Envelope Invite 220 x 220 mm", 2200, 2200},
    {50, "Letter Extra 9/275 x 12\"", 2355, 3048},
    {51, "Legal Extra 9/275 x 15\"", 2355, 3810},
    {52, "Tabloid Extra 11.69 x 18\"", 2969, 4572},
    {53, "A4 Extra 9.27 x 12.69\"", 2354, 3223},
    {54, "Letter Transverse 8/275 x 11\"", 2101, 2794},
    {55, "A4 Transverse 210 x 297 mm", 2100, 2970},
    {56, "Letter Extra Transverse 9/275 x 12\"", 2355, 3048},
    {57, "SuperASuperAA4 227 x 356 mm", 2270, 3560},
    {58, "SuperBSuperBA3 305 x 487 mm", 3050, 4870},
    {59, "Letter Plus 8.5 x 12.69\"", 2159, 3223},
    {60, "A4 Plus 210 x 330 mm", 2100, 3300},
    {61, "A5 Transverse 148 x 210 mm", 1480, 2100},
    {62, "B5 (JIS) Transverse 182 x 257 mm", 1820, 2570},
    {63, "A3 Extra 322 x 445 mm", 3220, 4450},
    {64, "A5 Extra 174 x 235 mm", 1740, 2350},
    {65, "B5 (ISO) Extra 201 x 276 mm", 2010, 2760},
    {66, "A2 420 x 594 mm", 4200, 5940},
    {67, "A3 Transverse 297 x 420 mm", 2970, 4200},
    {68, "A3 Extra Transverse 322 x 445 mm", 3220, 4450},
}};

namespace {

// The paper a page falls back to when nothing else is known.
constexpr Integer kDefaultPaperIndex = 9;

// Bounds the number of paper ids asked of a device and sizes the DC_PAPERS buffer.
constexpr int kMaxPapers = 256;

// Returns nullptr for any id outside the standard table, kCustomPaper included.
const TkvPaperInfo* FindPaper(Integer id) {
    for (const TkvPaperInfo& p : PaperInfos)
        if (p.Id == id) return &p;
    return nullptr;
}

// The id is stored in the pointer value itself, through Cardinal and then uintptr_t. PaperIdOf
// reverses this, so nothing is allocated and nothing is to be freed with the list.
TObject* IdObject(Integer id) {
    return reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(static_cast<Cardinal>(id)));
}

// Unlocks a device-mode block however the description ends.
struct TDevModeLock {
    THandle Handle;
    // Runs on every exit from SetRealPrinter after a successful lock, including exceptions thrown
    // by DeviceCapabilities or the string list.
    ~TDevModeLock() { UnlockDevMode(Handle); }
};

} // namespace

// The list exists from construction on, so Papers never returns null.
TkvPrinterInfo::TkvPrinterInfo() : FPapers(std::make_unique<TStringList>()) {}

TkvPrinterInfo::~TkvPrinterInfo() = default;

Integer TkvPrinterInfo::PaperIdOf(const TStrings& papers, int line) {
    return static_cast<Integer>(reinterpret_cast<std::uintptr_t>(papers.Objects(line)));
}

// FPrinter is not owned; its weak life token expires when that printer is freed, so a freed
// printer is reported as nullptr.
TPrinter* TkvPrinterInfo::Printer() const {
    return FPrinterLife.expired() ? nullptr : FPrinter;
}

void TkvPrinterInfo::SetPrinter(TPrinter* p) {
    // Computed before FChosen changes. Choosing the printer already described skips Update, which
    // would otherwise reset the paper and orientation from the device; nullptr always updates.
    const bool same = p != nullptr && p == Printer();
    FChosen = p;
    FChosenLife = p != nullptr ? p->LifeToken() : std::weak_ptr<void>();
    if (!same) Update();
}

// A printer counts as a device only when it names one; an empty device name sends Update to the
// virtual printer.
bool TkvPrinterInfo::DescribesDevice(TPrinter& p) {
    TPrinterText device{}, driver{}, port{};
    THandle mode = 0;
    p.GetPrinter(device, driver, port, mode);
    return device[0] != 0;
}

void TkvPrinterInfo::Update() {
    // Re-entry guard: FUpdating is set here and cleared by TDone on every exit, including the
    // early return and exceptions.
    if (FUpdating) return;
    FUpdating = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FUpdating};
    // A chosen printer that has since been freed falls back to the application's printer; FChosen
    // itself is left as it was.
    TPrinter* p = !FChosenLife.expired() ? FChosen : plat::Printer();
    // A machine without printers, or a printer that cannot be asked, still lays pages out:
    // forms that hold exporters load everywhere.
    try {
        if (DescribesDevice(*p)) {
            FPrinter = p;
            FPrinterLife = p->LifeToken();
            // If the device mode cannot be locked, SetRealPrinter clears FPrinter and returns
            // before touching the paper list.
            SetRealPrinter();
            return;
        }
    } catch (const std::exception&) {
    }
    // Reached when the printer names no device or asking it threw a std::exception; other
    // exception types propagate.
    FPrinter = nullptr;
    FPrinterLife.reset();
    SetVirtualPrinter();
}

void TkvPrinterInfo::SetPaperIndex(Integer id) {
    // Only the id is stored; the paper list and the device mode are not touched.
    if (id != FPaperIndex) FPaperIndex = id;
}

void TkvPrinterInfo::ClearPapers() {
    FPapers->Clear();
    FPapers->AddObject("Custom", IdObject(kCustomPaper));
}

void TkvPrinterInfo::SetRealPrinter() {
    TPrinter* printer = Printer();
    if (printer == nullptr) return;
    printer->GetPrinter(FDevice, FDriver, FPort, FDeviceMode);
    if (FDeviceMode == 0) printer->GetPrinter(FDevice, FDriver, FPort, FDeviceMode);
    TDevMode* dm = LockDevMode(FDeviceMode);
    if (dm == nullptr) {
        UnlockDevMode(FDeviceMode);
        FPrinter = nullptr;
        FPrinterLife.reset();
        return;
    }
    TDevModeLock lock{FDeviceMode};
    // The device's current paper id, which may be one the standard table lacks.
    FPaperIndex = dm->dmPaperSize;

    ClearPapers();
    std::array<Word, kMaxPapers> ids{};
    // ids holds at most kMaxPapers entries. count is what the device reports; when it is 0 or
    // negative, only the Custom line remains.
    const Integer count = DeviceCapabilities(FDevice, FPort, DC_PAPERS, ids.data(), kMaxPapers, dm);
    if (count > 0) {
        // A printer may offer more papers than the list takes; the first ones are kept.
        const int taken = std::min<int>(count, kMaxPapers);
        // Each name has its own slot of kPaperNameSize bytes; strnlen stops at the slot's end when
        // a name fills it without a terminator.
        std::vector<char> names(static_cast<size_t>(taken) * kPaperNameSize, 0);
        DeviceCapabilities(FDevice, FPort, DC_PAPERNAMES, names.data(), taken, dm);
        for (int i = 0; i < taken; ++i) {
            if (ids[i] == kCustomPaper) continue;
            const char* name = names.data() + static_cast<size_t>(i) * kPaperNameSize;
            FPapers->AddObject(String(name, strnlen(name, kPaperNameSize)), IdObject(ids[i]));
        }
    }
    // Every orientation other than portrait counts as landscape.
    FLandscape = dm->dmOrientation != DMORIENT_PORTRAIT;
}

void TkvPrinterInfo::SetVirtualPrinter() {
    FPapers->Clear();
    for (const TkvPaperInfo& p : PaperInfos)
        FPapers->AddObject(p.Name, IdObject(p.Id));
    FPaperIndex = 9;
    FLandscape = false;
}

// The first line with that id wins.
int TkvPrinterInfo::GetPaperNum(Integer id) const {
    for (int i = 0; i < FPapers->Count(); ++i)
        if (PaperIdOf(*FPapers, i) == id) return i;
    return -1;
}

// Compares in whole millimetres after truncating the table's tenths. For example, 215 x 279
// matches Letter (2159 x 2794), id 1, before Letter small and Note. Width and height are not
// swapped, so a landscape size finds no portrait paper.
Integer TkvPrinterInfo::GetPaperIndex(const TPoint& size) const {
    for (const TkvPaperInfo& p : PaperInfos)
        if (p.Width / 10 == size.X && p.Height / 10 == size.Y) return p.Id;
    return kCustomPaper;
}

void TkvPrinterInfo::GetPaperSize(Integer id, TPoint& size) const {
    // size keeps its old value for ids the table lacks, so a caller that needs a value for custom
    // ids must preset it.
    if (const TkvPaperInfo* p = FindPaper(id)) size = TPoint(p->Width / 10, p->Height / 10);
}

void TkvPrinterInfo::GetPaperSize(TPoint& size) const {
    GetPaperSize(FPaperIndex, size);
}

// Looks in the standard table first, then checks for Custom, then uses the printer's own name for
// a device-specific id; returns an empty string when none of them knows the id.
String TkvPrinterInfo::GetPaperName(Integer id) const {
    if (const TkvPaperInfo* p = FindPaper(id)) return p->Name;
    if (id == kCustomPaper) return "Custom";
    const int line = GetPaperNum(id);
    return line >= 0 ? FPapers->Strings(line) : String();
}

Integer TkvPrinterInfo::GetDefaultPaperIndex() const {
    return kDefaultPaperIndex;
}

TkvPrinterInfo* PrinterInfo() {
    // Created with one Update on the first call; later calls return the same object without
    // updating it.
    static std::unique_ptr<TkvPrinterInfo> info;
    if (!info) {
        info = std::make_unique<TkvPrinterInfo>();
        info->Update();
    }
    return info.get();
}

} // namespace kv
