// Menu items, pop-up menus, the main menu and its bar, and shortcuts.

#include "platform/ui/qt/Menus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cctype>

#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"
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

// Letters and digits name themselves, and VK_F1..VK_F24 become "F1".."F24" (VK_F1 + 4 gives "F5").
// Any other key has an empty name.
String KeyName(Word key) {
    for (const TKeyName& k : kKeyNames)
        if (k.Key == key) return k.Name;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return String(1, static_cast<char>(key));
    if (key >= VK_F1 && key <= VK_F24) return "F" + IntToStr(key - VK_F1 + 1);
    return String();
}
} // namespace

TShortCut ShortCut(Word key, TShiftState shift) {
    // A key with any bit above the low byte cannot be packed and gives 0, the no-shortcut value.
    // Otherwise the low byte holds the key, with scShift, scCtrl and scAlt or-ed in.
    if (key & 0xFF00) return 0;
    TShortCut s = key;
    if (shift.Contains(ssShift)) s |= scShift;
    if (shift.Contains(ssCtrl)) s |= scCtrl;
    if (shift.Contains(ssAlt)) s |= scAlt;
    return s;
}

void ShortCutToKey(TShortCut shortCut, Word& key, TShiftState& shift) {
    // Inverse of ShortCut: the low byte is the key, and only the three modifier flags are read
    // back.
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
    // Modifiers are always written in the order Shift, Ctrl, Alt: Ctrl with 'S' gives "Ctrl+S",
    // and Shift and Ctrl with VK_DELETE give "Shift+Ctrl+Del". A key without a name gives an empty
    // string.
    if (shortCut & scShift) s += "Shift+";
    if (shortCut & scCtrl) s += "Ctrl+";
    if (shortCut & scAlt) s += "Alt+";
    return s + name;
}

TShortCut TextToShortCut(const String& text) {
    String rest = text;
    TShortCut mods = 0;
    // Modifier prefixes are stripped in any order and any case, repeats included. Each needs text
    // after it, so a bare "Ctrl+" keeps its prefix and then matches no key.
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
    // The key is found by trying every code from 8 to 0xFE against KeyName, case-insensitively, so
    // "ctrl+a" gives 'A' with scCtrl. An unknown name gives 0.
    for (Word key = 8; key < 0xFF; ++key) {
        const String name = KeyName(key);
        if (!name.empty() && SameText(name, rest)) return static_cast<TShortCut>(key | mods);
    }
    return 0;
}

// ---------------------------------------------------------------- TMenuItem
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Children are deleted last first. Each child's parent is cleared before the delete, so its
// destructor does not call Remove on this list while the list is being emptied.
TMenuItem::~TMenuItem() {
    Destroying();
    while (!FItems.empty()) {
        TMenuItem* child = FItems.back();
        FItems.pop_back();
        child->FParent = nullptr;
        delete child;
    }
    // An item that is still attached takes itself out of its parent, which reports the change to
    // the menu.
    if (FParent) FParent->Remove(this);
}

void TMenuItem::Changed() {
    // Only items under a TMenu's root report changes; a detached tree has no menu and stays
    // silent.
    if (TMenu* menu = GetParentMenu()) menu->MenuChanged();
}

void TMenuItem::SetCaption(const String& value) {
    if (value == FCaption) return;
    FCaption = value;
    Changed();
}

// Unchecks the other checked radio items of the same parent and group index, and their actions.
// The field is written directly, so no change is reported for each sibling.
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
    // Moving a checked radio item into a group unchecks that group's others; no change is
    // reported.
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
    // The loop clears this item too and the flag is set afterwards, so after the call this is the
    // only default among its siblings.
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
        // A null action detaches the link's action but keeps the link object.
        if (FActionLink) FActionLink->SetAction(nullptr);
        return;
    }
    if (!FActionLink) {
        // The link is created once and wired to these setters, through which the action's
        // properties reach the item.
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
    // An item can sit in only one parent, and must be removed before it is inserted elsewhere.
    if (item->FParent) throw EMenuError("Menu inserted twice");
    // The index is clamped to 0..Count(), so inserting at 10 into three items appends the item at
    // 3.
    index = std::max<Integer>(0, std::min<Integer>(index, Count()));
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
    if (item->FChecked && item->FRadioItem) item->TurnSiblingsOff();
    Changed();
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

// Remove only unlinks the item and does not delete it. An item not in the list is ignored.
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
    // Deletes from the end, so each Delete finds its index still valid.
    while (!FItems.empty())
        Delete(Count() - 1);
}

Integer TMenuItem::IndexOf(const TMenuItem* item) const {
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

TMenuItem* TMenuItem::Find(const String& caption) const {
    // Captions are compared with their hotkey marks stripped and case ignored, and only among the
    // direct children.
    const String wanted = StripHotkey(caption);
    for (TMenuItem* i : FItems)
        if (SameText(StripHotkey(i->FCaption), wanted)) return i;
    return nullptr;
}

void TMenuItem::SetMenuIndex(Integer value) {
    if (!FParent) return;
    TMenuItem* parent = FParent;
    // The index counts the list without this item, because the item is removed first; Insert then
    // clamps it.
    parent->Remove(this);
    parent->Insert(value, this);
}

TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* i = this;
    // Walks up to the root item; only a root created by TMenu has FMenu set.
    while (i->FParent)
        i = i->FParent;
    return i->FMenu;
}

void TMenuItem::InitiateAction() {
    if (FActionLink) FActionLink->Update();
}

void TMenuItem::Click() {
    if (!FEnabled) return;
    // AutoCheck toggles the check, except that a checked radio item stays checked, so clicking it
    // again does not leave its group empty.
    if (FAutoCheck && !(FRadioItem && FChecked)) SetChecked(!FChecked);
    // With an action attached, the action runs and OnClick is not raised.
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
    // A heap object that is never deleted, so the hook still exists while static objects are being
    // destroyed.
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
    // The hook is copied, so replacing it while a pop-up runs does not change the call in
    // progress.
    TMenuPopupHook hook = PopupHook();
    if (!hook || !items) return nullptr;
    // Direct children are refreshed from their actions before they are shown, so their captions
    // and enabled states are current.
    for (Integer i = 0; i < items->Count(); ++i)
        items->Items(i)->InitiateAction();
    CancelMouseMode();
    TMenuItem* chosen = hook(items, images, screenPos);
    // Only an enabled item without sub-items that is not a separator counts as a choice; anything
    // else gives null.
    return chosen && chosen->Enabled() && chosen->Count() == 0 && !chosen->IsLine() ? chosen : nullptr;
}

TMenuItem* PopupMenuItems(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos) {
    TMenuItem* chosen = ChooseMenuItem(items, images, screenPos);
    if (chosen) chosen->Click();
    return chosen;
}

// ---------------------------------------------------------------- TMenu
TMenu::TMenu(TComponent* owner) : TPopupMenuBase(owner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    // The root item points back to its menu, which is how GetParentMenu and Changed find the menu
    // from any item.
    FItems->FMenu = this;
}

TMenu::~TMenu() {
    Destroying();
    // Resetting the root deletes the whole item tree through the item destructors.
    FItems.reset();
}

void TMenu::SetImages(TCustomImageList* images) {
    if (images == FImages) return;
    if (FImages) FImages->RemoveFreeNotification(this);
    FImages = images;
    // The free notification lets Notification clear FImages if the image list is destroyed first.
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
    // Depth-first over visible items. Each item is refreshed from its action before its shortcut
    // and enabled state are read, the sub-items of a disabled item are skipped, and the first
    // match is clicked.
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
    // The direct children of each parent are searched before any of their sub-items.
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
    // OnPopup may destroy the menu; the life token shows whether the menu is still alive before it
    // is shown.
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
        // FBar is cleared and the bar's link to the menu is cut before Free, so neither side
        // refers to the other while the bar is destroyed.
        TMenuBar* bar = FBar;
        FBar = nullptr;
        bar->FMenu = nullptr;
        bar->Free();
    }
}

void TMainMenu::SetWindow(TWinControl* window) {
    // Setting the same window again keeps the current bar. Otherwise any old bar is freed, and a
    // new bar, owned by the window, is made.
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
    // Unlike TPopupMenu::Popup, this raises no OnPopup.
    PopupMenuItems(Items(), Images(), TPoint(X, Y));
}

void TMainMenu::MenuChanged() {
    if (!FBar) return;
    FBar->Invalidate();
    // Items added, hidden or renamed may need another line of the bar, or free one.
    if (TWinControl* window = FBar->Parent(); window && FBar->HeightFor(FBar->Width()) != FBar->Height())
        window->Realign();
}

// ---------------------------------------------------------------- The bar's keyboard and tracking
namespace {

// What the user did in a pop-up of the bar that ends it without a choice of its own.
struct TBarTrack {
    TMenuItem* Next = nullptr;    // another item of the bar to go on to
    bool NextByKey = false;       // ... reached with Left or Right
    TMenuItem* Command = nullptr; // an item without sub-items clicked on the bar
    bool Escaped = false;         // Escape closed the pop-up itself
};

void ClosePopups() {
    // Closes the innermost open pop-up again and again until none is left. A pop-up that refuses
    // to close ends the loop instead of spinning on it.
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close()) break;
}

// The bar of the form that is this window itself. A dialog of Qt's (a message box, an input query,
// a common dialog) is a window of its own whose parent widget is the form it was opened from: the
// keys typed into it are not the form's.
TMenuBar* BarOfWindow(const QWidget* window) {
    auto* form = dynamic_cast<TCustomForm*>(ControlOfWidget(window));
    if (!form || WidgetOfHandle(form->WindowHandle()) != window) return nullptr;
    TMenuBar* bar = form->Menu() ? form->Menu()->Bar() : nullptr;
    return bar && bar->Parent() == form && bar->Visible() && bar->Enabled() ? bar : nullptr;
}

// While a modal window runs, the windows it blocks take no input, their menu bars' keys included.
bool BlockedByModal(const TMenuBar* bar) {
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    const TWinControl* form = GetParentRootWindow(bar);
    // A bar outside any root window counts as blocked, and so does a bar whose form is not the
    // modal window.
    return !form || WidgetOfHandle(form->WindowHandle()) != modal->window();
}

// While a pop-up of the bar is open: the pointer over another item and the arrow keys of the
// pop-up lead to the other items. The pop-up holds the pointer, so what happens over the bar
// reaches the pop-up, not the bar.
class TPopupTracker : public QObject {
public:
    TPopupTracker(TMenuBar* bar, TMenuItem* open, bool byKey, TBarTrack& track)
        : FBar(bar), FOpen(open), FByKey(byKey), FTrack(track) {
        // Sees every event of the application for as long as it exists; OpenItem keeps it only
        // around one pop-up.
        qApp->installEventFilter(this);
    }
    ~TPopupTracker() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu) return false;
        if (e->type() == QEvent::Show && FByKey && !qobject_cast<QMenu*>(menu->parentWidget())) {
            // Opened from the keyboard, the pop-up starts on its first item, ready for the arrows.
            // The menu's own Down does that as the desktop's menus do, leaving a sub-menu of that
            // item shut until Right opens it. Made the active action here instead, the item would
            // open its sub-menu at once, before the pop-up itself took the keys, and the keys would
            // stay with the pop-up while its sub-menu showed.
            FByKey = false;
            QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
            return false;
        }
        // Events to a pop-up that is not the topmost one, such as a menu under its open sub-menu,
        // pass through.
        if (menu != QApplication::activePopupWidget()) return false;
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QPoint g = me->globalPosition().toPoint();
            // The pointer's screen position is converted to bar coordinates to find the bar item
            // under it, if there is one.
            const TPoint p = FBar->ScreenToClient(TPoint(g.x(), g.y()));
            TMenuItem* item = FBar->ItemAt(p.X, p.Y);
            if (!item) return false;
            if (e->type() == QEvent::MouseMove) {
                // Moving onto another enabled item with sub-items switches to it. Moving onto the
                // open item, onto an item without sub-items or onto a disabled item changes
                // nothing.
                if (item == FOpen || item->Count() == 0 || !item->Enabled()) return false;
                FTrack.Next = item;
            } else if (item != FOpen) {
                // A press on another item records it: an item without sub-items as a command to
                // run, an item with sub-items as the next pop-up.
                if (item->Count() == 0)
                    FTrack.Command = item;
                else
                    FTrack.Next = item;
            }
            // A press on the open item closes its pop-up, as a second click on it does.
            ClosePopups();
            // The event is consumed so that the pop-up does not also act on it.
            return true;
        }
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(e);
            const bool sub = qobject_cast<QMenu*>(menu->parentWidget()) != nullptr;
            const QAction* active = menu->activeAction();
            switch (ke->key()) {
            case Qt::Key_Escape:
                // Escape in the bar's own pop-up is recorded so that OpenItem leaves its item
                // selected. The key still reaches the menu, which closes itself.
                if (!sub) FTrack.Escaped = true;
                return false;
            case Qt::Key_Left:
                // Out of a sub-menu first; from the bar's own pop-up to the item before.
                if (sub) return false;
                return GoTo(-1);
            case Qt::Key_Right:
                // Right on an enabled item that has a sub-menu is left to the menu, which opens
                // the sub-menu; otherwise it moves to the next bar item.
                if (active && active->menu() && active->isEnabled()) return false;
                return GoTo(1);
            default:
                return false;
            }
        }
        default:
            return false;
        }
    }

private:
    bool GoTo(int step) {
        TMenuItem* next = FBar->Neighbour(FOpen, step);
        // With no neighbour, or with only the open item visible, the key is left to the menu.
        if (!next || next == FOpen) return false;
        FTrack.Next = next;
        FTrack.NextByKey = true;
        ClosePopups();
        return true;
    }
    TMenuBar* FBar;
    TMenuItem* FOpen;
    bool FByKey;
    TBarTrack& FTrack;
};

// The keys that reach the bar through its window: F10 and Alt start menu mode, Alt with an
// underlined letter opens its item, and in menu mode every key is the bar's.
class TBarKeys : public QObject {
public:
    static void Install() {
        static TBarKeys* keys = nullptr;
        // At most one filter is installed, and none on a headless platform or before the
        // application exists.
        if (keys || !qApp || IsHeadlessPlatform()) return;
        keys = new TBarKeys;
        qApp->installEventFilter(keys);
    }
    static TMenuBar*& Selecting() {
        // The bar in menu mode, or null. SelectItem sets and clears it, and a bar's destructor
        // clears it.
        static TMenuBar* bar = nullptr;
        return bar;
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A click forgets a pending Alt, so releasing Alt afterwards does not start menu mode.
            FAltWindow = nullptr;
            // A click anywhere ends menu mode; it goes on where it was aimed.
            if (TMenuBar* bar = Selecting()) Later(bar, [](TMenuBar* b) { b->SelectItem(nullptr); });
            return false;
        case QEvent::WindowDeactivate:
        case QEvent::ApplicationDeactivate:
            FAltWindow = nullptr;
            if (TMenuBar* bar = Selecting()) Later(bar, [](TMenuBar* b) { b->SelectItem(nullptr); });
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys are not handled while any pop-up is open; the pop-up takes them.
        if (!widget || QApplication::activePopupWidget()) return false;
        TMenuBar* bar = BarOfWindow(widget->window());
        if (!bar || BlockedByModal(bar)) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        // In menu mode every press and release in that window is swallowed, and presses move the
        // selection.
        if (Selecting() == bar) {
            if (e->type() == QEvent::KeyPress) SelectingKey(bar, ke);
            return true;
        }
        const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (e->type() == QEvent::KeyRelease) {
            // Alt pressed and released alone in the same window, with no other key or click in
            // between, starts menu mode; a repeated release does not.
            if (ke->key() == Qt::Key_Alt && FAltWindow == widget->window() && !ke->isAutoRepeat()) {
                FAltWindow = nullptr;
                StartMenuMode(bar);
            }
            return false;
        }
        if (ke->isAutoRepeat()) return false;
        if (ke->key() == Qt::Key_Alt && (mods & ~Qt::AltModifier) == Qt::NoModifier) {
            FAltWindow = widget->window();
            return false;
        }
        // Any other key press cancels the pending Alt.
        FAltWindow = nullptr;
        if (ke->key() == Qt::Key_F10 && mods == Qt::NoModifier) {
            StartMenuMode(bar);
            return true;
        }
        // Alt with no other modifier, plus a letter or digit, opens the item that has that key
        // underlined. Other Alt keys go on to the window.
        if (mods == Qt::AltModifier) {
            const Word vk = VirtualKeyFromQt(ke->key(), ke->modifiers());
            if (TMenuItem* item = bar->ItemOfKey(vk, true)) {
                Open(bar, item);
                return true;
            }
        }
        return false;
    }

private:
    void SelectingKey(TMenuBar* bar, QKeyEvent* ke) {
        TMenuItem* item = bar->SelectedItem();
        switch (ke->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Left and Right move to the previous or next visible item and wrap at the ends.
            bar->SelectItem(bar->Neighbour(item, ke->key() == Qt::Key_Left ? -1 : 1));
            return;
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Open(bar, item);
            return;
        case Qt::Key_Escape:
        case Qt::Key_F10:
        case Qt::Key_Alt:
            bar->SelectItem(nullptr);
            return;
        default:
            break;
        }
        // Keys held with Ctrl or any modifier other than Alt, Shift and keypad are ignored.
        // Otherwise a letter or digit opens the item that underlines it, or else the first item
        // whose caption starts with it.
        if ((ke->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier)
            return;
        if (TMenuItem* chosen = bar->ItemOfKey(VirtualKeyFromQt(ke->key(), Qt::NoModifier), false))
            Open(bar, chosen);
    }
    static void StartMenuMode(TMenuBar* bar) {
        Later(bar, [](TMenuBar* b) {
            // Menu mode starts on the first visible item, unless a modal window has come up since
            // the key.
            if (!BlockedByModal(b)) b->SelectItem(b->Neighbour(nullptr, 1));
        });
    }
    // The pop-up runs a loop of its own: it opens after the key's event is done.
    static void Open(TMenuBar* bar, TMenuItem* item) {
        if (!item) return;
        // When the timer fires, an item that is no longer a top-level item of the bar's menu is
        // not opened.
        Later(bar, [item](TMenuBar* b) {
            // A modal window that came up meanwhile keeps the menu shut.
            if (b->Menu() && b->Menu()->Items()->IndexOf(item) >= 0 && !BlockedByModal(b))
                b->OpenItem(item, true);
        });
    }
    static void Later(TMenuBar* bar, std::function<void(TMenuBar*)> action) {
        // The life token turns the queued call into a no-op if the bar is destroyed before the
        // event loop runs it.
        auto life = bar->LifeToken();
        QTimer::singleShot(0, qApp, [bar, life, action] {
            if (life.expired()) return;
            GuardedCall(bar, [&] { action(bar); });
        });
    }
    QPointer<QWidget> FAltWindow;
};

} // namespace

TMenuBar::TMenuBar(TComponent* owner, TMainMenu* menu) : TCustomControl(owner), FMenu(menu) {
    // The bar holds no child controls and starts one line high: the font's text height plus 6
    // pixels.
    SetControlStyle(ControlStyle() - csAcceptsControls);
    SetColor(clMenuBar);
    SetParentColor(false);
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    SetHeight(MeasureHeight(canvas) + 6);
    TBarKeys::Install();
}

TMenuBar::~TMenuBar() {
    if (TBarKeys::Selecting() == this) TBarKeys::Selecting() = nullptr;
}

Integer TMenuBar::LineHeight() const {
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    return MeasureHeight(canvas) + 6;
}

std::vector<std::pair<TMenuItem*, TRect>> TMenuBar::Arrange(Integer width) const {
    std::vector<std::pair<TMenuItem*, TRect>> places;
    if (!FMenu) return places;
    const Integer lineHeight = LineHeight();
    TCanvas& canvas = *Canvas();
    canvas.SetFont(Font());
    const Integer left = 2;
    Integer x = left, y = 0;
    TMenuItem* root = FMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        if (!it->Visible()) continue;
        // An item is as wide as its caption, without the hotkey mark, plus 14 pixels.
        const Integer w = MeasureWidth(canvas, StripHotkey(it->Caption())) + 14;
        // An item that does not fit the rest of its line begins the next one; one wider than the
        // whole bar still has a line of its own.
        if (x > left && x + w > width) {
            // With width 100 and three items each 40 wide, the first two sit at x 2-42 and 42-82,
            // and the third, which would end at 122, starts the next line at x 2.
            x = left;
            y += lineHeight;
        }
        places.emplace_back(it, TRect(x, y, x + w, y + lineHeight));
        x += w;
    }
    return places;
}

Integer TMenuBar::HeightFor(Integer width) const {
    const auto places = Arrange(width);
    // A bar without visible items keeps the height of one line; otherwise its height is the bottom
    // of the last line.
    return places.empty() ? LineHeight() : places.back().second.Bottom;
}

TRect TMenuBar::ItemRect(const TMenuItem* item) const {
    for (const auto& [it, r] : Arrange(Width()))
        if (it == item) return r;
    // An item that is not on the bar gets an empty rectangle.
    return TRect();
}

TMenuItem* TMenuBar::ItemAt(Integer x, Integer y) const {
    for (const auto& [it, r] : Arrange(Width()))
        if (r.Contains(TPoint(x, y))) return it;
    return nullptr;
}

TMenuItem* TMenuBar::Neighbour(const TMenuItem* from, int step) const {
    if (!FMenu) return nullptr;
    TMenuItem* root = FMenu->Items();
    const Integer n = root->Count();
    if (n == 0) return nullptr;
    // From null, or from an item not on the bar, the search starts before the first item going
    // forward or after the last going back, so step 1 gives the first visible item.
    Integer i = from ? root->IndexOf(from) : (step > 0 ? -1 : n);
    if (i < 0 && from) i = step > 0 ? -1 : n;
    for (Integer k = 0; k < n; ++k) {
        // The search wraps: with 3 items, index 2 and step 1 give (2 + 1 + 3) % 3 = 0. If all n
        // tries find only hidden items, the result is null.
        i = (i + step + n) % n;
        if (root->Items(i)->Visible()) return root->Items(i);
    }
    return nullptr;
}

TMenuItem* TMenuBar::ItemOfKey(Word key, bool underlinedOnly) const {
    if (!FMenu || !((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) return nullptr;
    TMenuItem* root = FMenu->Items();
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        // First pass: an item whose underlined hotkey is the key.
        if (it->Visible() && it->Enabled() && GetHotkey(it->Caption()) == static_cast<char>(key)) return it;
    }
    if (underlinedOnly) return nullptr;
    // Second pass, only outside the Alt path: the first item without a hotkey whose caption starts
    // with the key's letter.
    for (Integer i = 0; i < root->Count(); ++i) {
        TMenuItem* it = root->Items(i);
        const String text = StripHotkey(it->Caption());
        if (it->Visible() && it->Enabled() && GetHotkey(it->Caption()) == 0 && !text.empty() &&
            std::toupper(static_cast<unsigned char>(text[0])) == key)
            return it;
    }
    return nullptr;
}

void TMenuBar::SelectItem(TMenuItem* item) {
    // Anything that is not a top-level item of this bar's menu deselects.
    if (item && (!FMenu || FMenu->Items()->IndexOf(item) < 0)) item = nullptr;
    TMenuBar*& selecting = TBarKeys::Selecting();
    if (item) {
        // Only one bar is in menu mode at a time, so selecting here ends menu mode on any other
        // bar.
        if (selecting && selecting != this) selecting->SelectItem(nullptr);
        selecting = this;
    } else if (selecting == this) {
        selecting = nullptr;
    }
    if (item == FSelected) return;
    FSelected = item;
    Invalidate();
}

void TMenuBar::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    if (!FMenu) return;
    const auto places = Arrange(Width());
    canvas.SetFont(Font());
    for (const auto& [it, r] : places) {
        // The item whose pop-up is open and the item selected in menu mode are both drawn
        // highlighted.
        if (it == FOpen || it == FSelected) {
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

void TMenuBar::OpenItem(TMenuItem* item, bool byKey) {
    // Opening an item leaves menu mode, and the pop-up takes over.
    SelectItem(nullptr);
    auto life = LifeToken();
    // Each pass shows one item's pop-up. Moving to another bar item from inside it goes round
    // again with that item, until a choice, a close or the bar's destruction.
    while (item && FMenu && !life.expired()) {
        item->InitiateAction();
        if (!item->Enabled()) return;
        // An item without sub-items is a command on the bar itself and is clicked without a
        // pop-up.
        if (item->Count() == 0) {
            item->Click();
            return;
        }
        FOpen = item;
        Invalidate();
        const TRect r = ItemRect(item);
        TMenuItem* chosen = nullptr;
        TBarTrack track;
        try {
            std::unique_ptr<TPopupTracker> tracker;
            // The tracker is created only with a real application and display, and is removed as
            // soon as the pop-up has closed.
            if (qApp && !IsHeadlessPlatform())
                tracker = std::make_unique<TPopupTracker>(this, item, byKey, track);
            chosen = ChooseMenuItem(item, FMenu->Images(), ClientToScreen(TPoint(r.Left, r.Bottom)));
        } catch (...) {
            // If the pop-up throws, the highlight is dropped if the bar still exists, and the
            // exception is passed on.
            if (!life.expired()) {
                FOpen = nullptr;
                Invalidate();
            }
            throw;
        }
        // The pop-up's loop may have destroyed the bar, and then nothing more of the bar may be
        // touched.
        if (life.expired()) return;
        // The bar lets go of the item before the command runs: a dialog the command opens must not
        // show the menu still open behind it.
        FOpen = nullptr;
        Invalidate();
        if (track.Next && !chosen) {
            // Reached with an arrow key, an item without sub-items is only highlighted.
            if (track.NextByKey && track.Next->Count() == 0) {
                SelectItem(track.Next);
                return;
            }
            item = track.Next;
            byKey = track.NextByKey;
            continue;
        }
        Update();
        if (chosen) {
            chosen->Click();
        } else if (track.Command) {
            track.Command->Click();
        } else if (track.Escaped) {
            SelectItem(item);
        }
        return;
    }
}

void TMenuBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TCustomControl::MouseDown(button, shift, x, y);
    // Only the left button opens an item. A press outside every item gives null, and OpenItem then
    // does nothing.
    if (button == mbLeft) OpenItem(ItemAt(x, y));
}

} // namespace plat
