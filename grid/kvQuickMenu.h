#pragma once
// A pop-up menu filled line by line in code just before it is shown. Every line carries an
// integer code and one handler serves all lines, reading the chosen line's code; the menu also
// keeps a little context for whoever opened it (the objects the chosen line applies to).

#include <array>

#include "foundation/kvCommon.h"
#include "platform/ui/qt/Menus.h"

namespace kv {

enum class TMenuProperty { mpChecked, mpRadio, mpNone };
constexpr auto mpChecked = TMenuProperty::mpChecked;
constexpr auto mpRadio = TMenuProperty::mpRadio;
constexpr auto mpNone = TMenuProperty::mpNone;

class TQuickMenuItem : public TMenuItem {
public:
    using TMenuItem::TMenuItem;
    Integer Code = 0;
};

class TQuickMenu : public TPopupMenu {
public:
    explicit TQuickMenu(TComponent* AOwner);

    // Called with the menu as Sender when a line of code 0 or more is clicked; titles and
    // separators (code -1) only update ChosenCode.
    TNotifyEvent OnItemClick;
    // The code of the line clicked last.
    Integer ChosenCode = 0;
    // Kept for the opener; the menu never reads or changes them.
    bool ContextFlag = false;
    std::array<TObject*, 8> ContextObjects{};

    // A new enabled line at the end of the top-level lines ("-" makes a separator). Captions are
    // menu texts: "&" marks the accelerator, so pass names that come from data through
    // MenuCaptionText.
    TQuickMenuItem* AddLine(const String& Caption, TMenuProperty Kind, Integer Code);
    // The same, under Parent.
    void AddSubLine(TMenuItem* Parent, const String& Caption, TMenuProperty Kind, Integer Code);
    // Deletes every line with its sub-lines; the context stays.
    void Clear();
    // Clear, then the caption and a separator, both of code -1.
    void SetTitle(const String& Caption);
    // Shows the menu at the client point (X, Y) of Control.
    void PopUpAtMe(TWinControl* Control, Integer X, Integer Y);

private:
    TQuickMenuItem* NewLine(const String& caption, TMenuProperty kind, Integer code);
    void EHOnItemClick(TObject* Sender);
};

// Text shown as it stands in a menu line: every "&" doubled, so a name such as "R&D" keeps its
// ampersand instead of underlining the next letter.
String MenuCaptionText(const String& text);

} // namespace kv
