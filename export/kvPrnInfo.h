#pragma once
// The export package's one view of the printer: the papers it offers (name and paper id), its
// current paper and orientation, and the table of standard paper sizes by which a page size in
// millimetres becomes a paper id and back. Where no printer can be asked, a virtual 600-dpi
// printer with A4 paper and the standard papers stands in, so that pages can be laid out on a
// machine without printers too.

#include <array>
#include <memory>

#include "foundation/kvCommon.h"
#include "platform/ui/qt/Printers.h"

namespace kv {

// One standard paper: its id, its name, and its size in tenths of a millimetre.
struct TkvPaperInfo {
    Integer Id;
    const char* Name;
    Integer Width;
    Integer Height;
};

constexpr Integer kCustomPaper = 256;
constexpr int kPaperCount = 66;
// The standard papers in ascending order of id.
extern const std::array<TkvPaperInfo, kPaperCount> PaperInfos;

class TkvPrinterInfo : public TObject {
public:
    TkvPrinterInfo();
    ~TkvPrinterInfo() override;

    // Describes the printer given to SetPrinter, or else the application's printer; the virtual
    // printer where that is no device or cannot be asked. Ignored while it runs.
    void Update();
    // The printer described (not owned); nullptr for the virtual printer or once it is freed.
    TPrinter* Printer() const;
    // Describes P from now on (nullptr: the application's printer again).
    void SetPrinter(TPrinter* p);

    const char* Device() const { return FDevice; }
    const char* Driver() const { return FDriver; }
    const char* Port() const { return FPort; }
    THandle DeviceMode() const { return FDeviceMode; }
    bool Landscape() const { return FLandscape; }
    Integer PaperIndex() const { return FPaperIndex; }
    void SetPaperIndex(Integer id);
    // One line per paper, its id as the line's object.
    TStrings* Papers() const { return FPapers.get(); }

    // Only "Custom" (id 256) is left.
    void ClearPapers();
    void SetRealPrinter();
    void SetVirtualPrinter();

    // The line of Papers with that id, or -1.
    int GetPaperNum(Integer id) const;
    // The first standard paper of that size in whole millimetres (truncated), else 256.
    Integer GetPaperIndex(const TPoint& size) const;
    // The size of a standard paper in whole millimetres; unchanged for other ids.
    void GetPaperSize(Integer id, TPoint& size) const;
    void GetPaperSize(TPoint& size) const;
    // The standard paper's name; "Custom" for 256; else the name the printer gives that id.
    String GetPaperName(Integer id) const;
    Integer GetDefaultPaperIndex() const;

    // The id stored with a line of Papers.
    static Integer PaperIdOf(const TStrings& papers, int line);

private:
    bool DescribesDevice(TPrinter& p);

    TPrinterText FDevice{};
    TPrinterText FDriver{};
    TPrinterText FPort{};
    THandle FDeviceMode = 0;
    TPrinter* FPrinter = nullptr;
    std::weak_ptr<void> FPrinterLife;
    TPrinter* FChosen = nullptr; // given to SetPrinter
    std::weak_ptr<void> FChosenLife;
    bool FLandscape = false;
    Integer FPaperIndex = 0;
    std::unique_ptr<TStringList> FPapers;
    bool FUpdating = false;
};

// The one instance, made and updated on first use.
TkvPrinterInfo* PrinterInfo();

} // namespace kv
