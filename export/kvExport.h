#pragma once
// Export of what the grid shows. The page model: the printed page of an export (paper, size,
// orientation and margins, all in whole millimetres) with its headers and footers
// ("colontitles"), and the macros that their texts may hold.

#include <array>
#include <memory>

#include "export/kvPrnInfo.h"
#include "platform/ui/Graphics.h"

namespace kv {

// The macros a colontitle's text may hold; the page dialog's macro buttons use these indices.
inline const std::array<String, 4> Macros = {"&[Page]", "&[Pages]", "&[Date]", "&[Time]"};

// Macro names with their current values. Names are matched without regard to case.
class TkvMacros : public TObject {
public:
    TkvMacros();
    ~TkvMacros() override;

    String GetName(int index) const;
    String GetValue(int index) const;
    // EStringListError for a name that is not there.
    String GetValue(const String& name) const;
    // Replaces the value of a name already there, else appends the pair.
    void SetValue(const String& name, const String& value);
    int GetCount() const;
    void Clear();
    int IndexOfName(const String& name) const;

private:
    std::unique_ptr<TStringList> FNames;
    std::unique_ptr<TStringList> FValues;
};

// Change notification shared by the page's parts: a setter that changes a value calls Changed,
// which tells OnChange unless an update is open; EndUpdate always tells.

class TkvPageMargins : public TPersistent {
public:
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    // Index 0 Left, 1 Top, 2 Right, 3 Bottom.
    Integer GetMargins(int index) const;
    void SetMargins(int index, Integer value);
    Integer Left() const { return FMargins[0]; }
    void SetLeft(Integer value) { SetMargins(0, value); }
    Integer Top() const { return FMargins[1]; }
    void SetTop(Integer value) { SetMargins(1, value); }
    Integer Right() const { return FMargins[2]; }
    void SetRight(Integer value) { SetMargins(2, value); }
    Integer Bottom() const { return FMargins[3]; }
    void SetBottom(Integer value) { SetMargins(3, value); }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();

private:
    std::array<Integer, 4> FMargins{};
    int FUpdateCount = 0;
};

enum class TkvColontitleValue { cvVisible, cvFont };
using TkvColontitleValues = Set<TkvColontitleValue, 8>;

// A header or footer: lines of text in a font, at a distance from the page edge (or, for the
// grid's own header and footer, of a height) that each writer reads as it needs.
class TkvColontitle : public TPersistent {
public:
    TkvColontitle();
    ~TkvColontitle() override;
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    TFont* Font() const { return FFont.get(); }
    void SetFont(const TFont* value);
    TStrings* Text() const { return FText.get(); }
    void SetText(const TStrings* value);
    // Explicitly set, or else whether there is text.
    bool GetVisible() const;
    void SetVisible(bool value);
    bool DefaultVisible() const;
    bool IsVisibleStored() const;
    bool IsFontStored() const;
    TkvColontitleValues AssignedValues() const { return FAssignedValues; }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();
    void FontChanged(TObject* sender);

private:
    TkvColontitleValues FAssignedValues;
    bool FVisible = false;
    Integer FMargin = 0;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TStringList> FText;
    int FUpdateCount = 0;
};

// The page of an export. Width and Height 0 mean the page of the output device.
class TkvPage : public TPersistent {
public:
    TkvPage();
    ~TkvPage() override;
    void Assign(const TPersistent* source) override;
    void BeginUpdate();
    void EndUpdate();

    Integer PaperIndex() const { return FPaperIndex; }
    void SetPaperIndex(Integer value) { FPaperIndex = value; }
    Integer GetWidth() const { return FWidth; }
    void SetWidth(Integer value);
    Integer GetHeight() const { return FHeight; }
    void SetHeight(Integer value);
    TPrinterOrientation GetOrientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation value);
    TPrinterOrientation DefaultOrientation() const { return TPrinterOrientation::poPortrait; }
    bool IsOrientationStored() const { return FOrientation != DefaultOrientation(); }
    String GetPaperName() const;

    TkvPageMargins* Margins() const { return FMargins.get(); }
    TkvColontitle* Header() const { return FHeader.get(); }
    TkvColontitle* Footer() const { return FFooter.get(); }

    TNotifyEvent OnChange;

protected:
    virtual void Changed();
    void PropertyChanged(TObject* sender);

private:
    int FUpdateCount = 0;
    Integer FPaperIndex = kCustomPaper;
    Integer FWidth = 0;
    Integer FHeight = 0;
    TPrinterOrientation FOrientation = TPrinterOrientation::poPortrait;
    std::unique_ptr<TkvPageMargins> FMargins;
    std::unique_ptr<TkvColontitle> FHeader;
    std::unique_ptr<TkvColontitle> FFooter;
};

} // namespace kv
