/*
 * Builds the pop-up menu's lines: AddLine and AddSubLine both go through NewLine, which gives
 * every line its code and the one shared click handler. That handler records the clicked line's
 * code in ChosenCode and passes only codes of 0 or more on to OnItemClick.
 */
#include "grid/kvQuickMenu.h"

namespace kv {

TQuickMenu::TQuickMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}

TQuickMenuItem* TQuickMenu::NewLine(const String& caption, TMenuProperty kind, Integer code) {
    auto* item = new TQuickMenuItem(this);
    item->Code = code;
    item->SetCaption(caption);
    item->SetEnabled(true);
    item->OnClick = [this](TObject* sender) { EHOnItemClick(sender); };
    // A radio line starts checked as well as marked radio; mpNone leaves the line unchecked.
    if (kind == mpChecked || kind == mpRadio) item->SetChecked(true);
    if (kind == mpRadio) item->SetRadioItem(true);
    return item;
}

TQuickMenuItem* TQuickMenu::AddLine(const String& Caption, TMenuProperty Kind, Integer Code) {
    TQuickMenuItem* item = NewLine(Caption, Kind, Code);
    Items()->Add(item);
    return item;
}

void TQuickMenu::AddSubLine(TMenuItem* Parent, const String& Caption, TMenuProperty Kind, Integer Code) {
    Parent->Add(NewLine(Caption, Kind, Code));
}

void TQuickMenu::Clear() {
    // Removes the first line until none remain, reading the count again on each pass.
    while (Items()->Count() > 0)
        Items()->Delete(0);
}

void TQuickMenu::SetTitle(const String& Caption) {
    Clear();
    AddLine(Caption, mpNone, -1);
    AddLine("-", mpNone, -1);
}

void TQuickMenu::PopUpAtMe(TWinControl* Control, Integer X, Integer Y) {
    const TPoint p = Control->ClientToScreen(TPoint(X, Y));
    Popup(p.X, p.Y);
}

void TQuickMenu::EHOnItemClick(TObject* Sender) {
    const auto* item = dynamic_cast<const TQuickMenuItem*>(Sender);
    if (item == nullptr) return;
    ChosenCode = item->Code;
    // A title or separator click still overwrites ChosenCode with -1.
    if (ChosenCode >= 0 && OnItemClick) OnItemClick(this);
}

String MenuCaptionText(const String& text) {
    String result;
    result.reserve(text.size());
    for (char ch : text) {
        result += ch;
        // Example: "R&D" becomes "R&&D", which the menu shows as "R&D".
        if (ch == '&') result += '&';
    }
    return result;
}

} // namespace kv
