// Menu items, pop-up menus, the main menu and its bar, and shortcuts.

#include "platform/ui/qt/Menus.h"

#include <algorithm>

#include "platform/ui/qt/StdCtrls.h"
#include "platform/ui/qt/StdCtrlsPrivate.h"

namespace plat {

using namespace detail;

// ---------------------------------------------------------------- Shortcuts
namespace {
struct TKeyName {
    Word Key;
    const char* Name;
};
const TKeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_ESCAPE, "Esc"}, {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},   {VK_END, "End"},    {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},  {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};

String KeyName(Word key) {
    for (const TKeyName& k : kKeyNames)
        if (k.Key == key) return k.Name;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return String(1, static_cast<char>(key));
    if (key >= VK_F1 && key <= VK_F24) return "F" + IntToStr(key - VK_F1 + 1);
    return String();
}
} // namespace

TShortCut ShortCut(Word key, TShiftState shift) {
    if (key & 0xFF00) return 0;
    TShortCut s = key;
    if (shift.Contains(ssShift)) s |= scShift;
    if (shift.Contains(ssCtrl)) s |= scCtrl;
    if (shift.Contains(ssAlt)) s |= scAlt;
    return s;
}

void ShortCutToKey(TShortCut shortCut, Word& key, TShiftState& shift) {
    key = shortCut & 0xFF;
    shift = TShiftState();
    if (shortCut & scShift) shift += ssShift;
    if (shortCut & scCtrl) shift += ssCtrl;
    if (shortCut & scAlt) shift += ssAlt;
}

String ShortCutToText(TShortCut shortCut) {
    const String name = KeyName(shortCut & 0xFF);
    if (name.empty()) return String();
    String s;
    if (shortCut & scShift) s += "Shift+";
    if (shortCut & scCtrl) s += "Ctrl+";
    if (shortCut & scAlt) s += "Alt+";
    return s + name;
}

TShortCut TextToShortCut(const String& text) {
    String rest = text;
    TShortCut mods = 0;
    for (;;) {
        if (rest.size() > 6 && SameText(rest.substr(0, 6), "Shift+")) {
            mods |= scShift;
            rest = rest.substr(6);
        } else if (rest.size() > 5 && SameText(rest.substr(0, 5), "Ctrl+")) {
            mods |= scCtrl;
            rest = rest.substr(5);
        } else if (rest.size() > 4 && SameText(rest.substr(0, 4), "Alt+")) {
            mods |= scAlt;
            rest = rest.substr(4);
        } else {
            break;
        }
    }
    for (Word key = 8; key < 0xFF; ++key) {
        const String name = KeyName(key);
        if (!name.empty() && SameText(name, rest)) return static_cast<TShortCut>(key | mods);
    }
    return 0;
}

// ---------------------------------------------------------------- TMenuItem
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
    Destroying();
    while (!FItems.empty()) {
        TMenuItem* child = FItems.back();
        FItems.pop_back();
        child->FParent = nullptr;
        delete child;
    }
    if (FParent) FParent->Remove(this);
}

void TMenuItem::Changed() {
    if (TMenu* menu = GetParentMenu()) menu->MenuChanged();
}

void TMenuItem::SetCaption(const String& value) {
    if (value == FCaption) return;
    FCaption = value;
    Changed();
}

void TMenuItem::TurnSiblingsOff() {
    if (!FParent) return;
    for (TMenuItem* s : FParent->FItems)
        if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex && s->FChecked) {
            s->FChecked = false;
            if (s->FActionLink && s->FActionLink->Action())
                if (auto* a = dynamic_cast<TCustomAction*>(s->FActionLink->Action())) a->SetChecked(false);
        }
}

void TMenuItem::SetChecked(bool value) {
    if (value == FChecked) return;
    FChecked = value;
    if (value && FRadioItem) TurnSiblingsOff();
    Changed();
}

void TMenuItem::SetRadioItem(bool value) {
    if (value == FRadioItem) return;
    FRadioItem = value;
    if (FChecked && value) TurnSiblingsOff();
    Changed();
}

void TMenuItem::SetGroupIndex(Byte value) {
    if (value == FGroupIndex) return;
    FGroupIndex = value;
    if (FChecked && FRadioItem) TurnSiblingsOff();
}

void TMenuItem::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TMenuItem::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    Changed();
}

void TMenuItem::SetImageIndex(Integer value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    Changed();
}

void TMenuItem::SetDefault(bool value) {
    if (value == FDefault) return;
    if (value && FParent)
        for (TMenuItem* s : FParent->FItems)
            s->FDefault = false;
    FDefault = value;
    Changed();
}

void TMenuItem::SetShortCut(TShortCut value) {
    if (value == FShortCut) return;
    FShortCut = value;
    Changed();
}

TBasicAction* TMenuItem::Action() const {
    return FActionLink ? FActionLink->Action() : nullptr;
}

void TMenuItem::SetAction(TBasicAction* action) {
    if (!action) {
        if (FActionLink) FActionLink->SetAction(nullptr);
        return;
    }
    if (!FActionLink) {
        FActionLink = std::make_unique<TActionClientLink>(this);
        FActionLink->SetCaption = [this](const String& s) { SetCaption(s); };
        FActionLink->SetChecked = [this](bool v) { SetChecked(v); };
        FActionLink->SetEnabled = [this](bool v) { SetEnabled(v); };
        FActionLink->SetVisible = [this](bool v) { SetVisible(v); };
        FActionLink->SetImageIndex = [this](Integer v) { SetImageIndex(v); };
        FActionLink->SetHint = [this](const String& s) { SetHint(s); };
    }
    FActionLink->SetAction(action);
}

TMenuItem* TMenuItem::Items(Integer index) const {
    if (index < 0 || index >= Count()) throw EMenuError("Menu index out of range");
    return FItems[static_cast<size_t>(index)];
}

void TMenuItem::Insert(Integer index, TMenuItem* item) {
    if (!item) return;
    if (item->FParent) throw EMenuError("Menu inserted twice");
    index = std::max<Integer>(0, std::min<Integer>(index, Count()));
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
    if (item->FChecked && item->FRadioItem) item->TurnSiblingsOff();
    Changed();
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end()) return;
    FItems.erase(it);
    item->FParent = nullptr;
    Changed();
}

void TMenuItem::Delete(Integer index) {
    TMenuItem* item = Items(index);
    Remove(item);
    delete item;
}

void TMenuItem::Clear() {
    while (!FItems.empty())
        Delete(Count() - 1);
}

Integer TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

TMenuItem* TMenuItem::Find(const String& caption) const {
    const String wanted = StripHotkey(caption);
    for (TMenuItem* i : FItems)
        if (SameText(StripHotkey(i->FCaption), wanted)) return i;
    return nullptr;
}

void TMenuItem::SetMenuIndex(Integer value) {
    if (!FParent) return;
    TMenuItem* parent = FParent;
    parent->Remove(this);
    parent->Insert(value, this);
}

TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* i = this;
    while (i->FParent)
        i = i->FParent;
    return i->FMenu;
}

void TMenuItem::InitiateAction() {
    if (FActionLink) FActionLink->Update();
}

void TMenuItem::Click() {
    if (!FEnabled) return;
    if (FAutoCheck && !(FRadioItem && FChecked)) SetChecked(!FChecked);
    if (FActionLink && FActionLink->Action()) {
        FActionLink->Execute();
        return;
    }
    if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------- Pop-up display
namespace {
// Function-local, so a hook installed while the library loads is never overwritten by this
// unit's own initialisation.
TMenuPopupHook& PopupHook() {
    static auto* hook = new TMenuPopupHook;
    return *hook;
}
} // namespace

void SetMenuPopupHook(TMenuPopupHook hook) {
    PopupHook() = std::move(hook);
}
TMenuPopupHook MenuPopupHook() {
    return PopupHook();
}

TMenuItem* ChooseMenuItem(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos) {
    TMenuPopupHook hook = PopupHook();
    if (!hook || !items) return nullptr;
    for (Integer i = 0; i < items->Count(); ++i)
        items->Items(i)->InitiateAction();
    CancelMouseMode();
    TMenuItem* chosen = hook(items, images, screenPos);
    return chosen && chosen->Enabled() && chosen->Count() == 0 && !chosen->IsLine() ? chosen : nullptr;
}

TMenuItem* PopupMenuItems(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos) {
    TMenuItem* chosen = ChooseMenuItem(items, images, screenPos);
    if (chosen) chosen->Click();
    return chosen;
}

// ---------------------------------------------------------------- TMenu
TMenu::TMenu(TComponent* owner) : TPopupMenuBase(owner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    FItems->FMenu = this;
}

TMenu::~TMenu() {
    Destroying();
    FItems.reset();
}

void TMenu::SetImages(TCustomImageList* images) {
    if (images == FImages) return;
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = images;
    if (images) images->FreeNotification(this);
    MenuChanged();
}

void TMenu::Notification(TComponent* component, TOperation operation) {
    TPopupMenuBase::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FImages) FImages = nullptr;
}

bool TMenu::IsShortCut(Word key, TShiftState shift) {
    const TShortCut wanted = ShortCut(key, shift);
    if (wanted == 0) return false;
    std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
        for (Integer i = 0; i < parent->Count(); ++i) {
            TMenuItem* item = parent->Items(i);
            if (!item->Visible()) continue;
            item->InitiateAction();
            if (item->ShortCut() == wanted && item->Enabled()) return item;
            if (item->Enabled())
                if (TMenuItem* sub = find(item)) return sub;
        }
        return nullptr;
    };
    TMenuItem* item = find(FItems.get());
    if (!item) return false;
    item->Click();
    return true;
}

TMenuItem* TMenu::FindItem(const String& caption) const {
    std::function<TMenuItem*(TMenuItem*)> find = [&](TMenuItem* parent) -> TMenuItem* {
        if (TMenuItem* i = parent->Find(caption)) return i;
        for (Integer i = 0; i < parent->Count(); ++i)
            if (TMenuItem* sub = find(parent->Items(i))) return sub;
        return nullptr;
    };
    return find(FItems.get());
}

void TMenu::InitiateActions() {
    std::function<void(TMenuItem*)> walk = [&](TMenuItem* parent) {
        for (Integer i = 0; i < parent->Count(); ++i) {
            parent->Items(i)->InitiateAction();
            walk(parent->Items(i));
        }
    };
    walk(FItems.get());
}

// ---------------------------------------------------------------- TPopupMenu
TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

void TPopupMenu::DoPopup(TObject* sender) {
    if (OnPopup) OnPopup(sender);
}

void TPopupMenu::Popup(Integer X, Integer Y) {
    auto life = LifeToken();
    DoPopup(this);
    if (life.expired()) return;
    FPopupPoint = TPoint(X, Y);
    PopupMenuItems(Items(), Images(), FPopupPoint);
}

// ---------------------------------------------------------------- TMainMenu and its bar
TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner) {}

TMainMenu::~TMainMenu() {
    Destroying();
    if (FBar) {
        TMenuBar* bar = FBar;
        FBar = nullptr;
        bar->FMenu = nullptr;
        bar->Free();
    }
}

void TMainMenu::SetWindow(TWinControl* window) {
    if (FBar && FBar->Parent() == window) return;
    if (FBar) {
        FBar->RemoveFreeNotification(this);
        FBar->FMenu = nullptr;
        FBar->Free();
        FBar = nullptr;
    }
    if (!window) return;
    FBar = new TMenuBar(window, this);
    FBar->FreeNotification(this);
    FBar->SetParent(window);
    // Not aligned like the client controls: the form keeps it above all of them.
    window->Realign();
}

TWinControl* TMainMenu::Window() const {
    return FBar ? FBar->Parent() : nullptr;
}

void TMainMenu::Notification(TComponent* component, TOperation operation) {
    TMenu::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FBar) FBar = nullptr;
}

void TMainMenu::Popup(Integer X, Integer Y) {
    PopupMenuItems(Items(), Images(), TPoint(X, Y));
}

void TMainMenu::MenuChanged() {
    if (FBar) FBar->Invalidate();
}

TMenuBar::TMenuBar(TComponent* owner, TMainMenu* menu) : TCustomControl(owner), FMenu(menu) {
    SetControlStyle(ControlStyle() - csAcceptsControls);
    SetColor(clMenuBar);
    SetParentColor(false);
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    SetHeight(MeasureHeight(canvas) + 6);
}

TRect TMenuBar::ItemRect(const TMenuItem* item) const {
    if (!FMenu) return TRect();
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    Integer x = 2;
    TMenuItem* root = FMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        if (!it->Visible()) continue;
        const Integer w = MeasureWidth(canvas, StripHotkey(it->Caption())) + 14;
        if (it == item) return TRect(x, 0, x + w, Height());
        x += w;
    }
    return TRect();
}

TMenuItem* TMenuBar::ItemAt(Integer x, Integer y) const {
    if (!FMenu) return nullptr;
    TMenuItem* root = FMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        if (it->Visible() && ItemRect(it).Contains(TPoint(x, y))) return it;
    }
    return nullptr;
}

void TMenuBar::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    if (!FMenu) return;
    canvas.SetFont(Font());
    TMenuItem* root = FMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        if (!it->Visible()) continue;
        TRect r = ItemRect(it);
        if (it == FOpen) {
            canvas.Brush()->SetColor(clHighlight);
            canvas.FillRect(r);
            canvas.Font()->SetColor(clHighlightText);
        } else {
            canvas.Font()->SetColor(clMenuText);
        }
        DrawControlText(canvas, it->Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, it->Enabled());
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    }
}

void TMenuBar::OpenItem(TMenuItem* item) {
    if (!item || !item->Enabled() || !FMenu) return;
    item->InitiateAction();
    if (item->Count() == 0) {
        item->Click();
        return;
    }
    FOpen = item;
    Invalidate();
    const TRect r = ItemRect(item);
    auto life = LifeToken();
    TMenuItem* chosen = nullptr;
    try {
        chosen = ChooseMenuItem(item, FMenu->Images(), ClientToScreen(TPoint(r.Left, r.Bottom)));
    } catch (...) {
        if (!life.expired()) {
            FOpen = nullptr;
            Invalidate();
        }
        throw;
    }
    if (life.expired()) return;
    // The bar lets go of the item before the command runs: a dialog the command opens must not
    // show the menu still open behind it.
    FOpen = nullptr;
    Invalidate();
    Update();
    if (chosen) chosen->Click();
}

void TMenuBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    if (button == mbLeft) OpenItem(ItemAt(x, y));
}

} // namespace plat
