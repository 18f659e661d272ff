#pragma once
// Menus: items with captions ("-" is a separator line, "&" marks the accelerator), check marks,
// radio groups, images and sub-items; pop-up menus shown at a screen position; the main menu of
// a window, drawn as a bar across its top.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/qt/ActnList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/qt/ImgList.h"

namespace plat {

class TMenu;
class TMenuItem;

PLAT_DECLARE_EXCEPTION(EMenuError, Exception);

// A key with its modifiers, as menu items show and match them.
using TShortCut = Word;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(Word key, TShiftState shift);
void ShortCutToKey(TShortCut shortCut, Word& key, TShiftState& shift);
// "Ctrl+S", "Shift+F2", "Del"; empty for none.
String ShortCutToText(TShortCut shortCut);
// 0 for text that names no key.
TShortCut TextToShortCut(const String& text);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    // Frees its sub-items and leaves its parent.
    ~TMenuItem() override;

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value);
    // A separator line (caption "-").
    bool IsLine() const { return FCaption == "-"; }
    bool Checked() const { return FChecked; }
    // Checking a RadioItem unchecks the other radio items of the same GroupIndex among its
    // siblings.
    void SetChecked(bool value);
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool value);
    Byte GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(Byte value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer value);
    // A click toggles Checked first.
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut value);
    const String& Hint() const { return FHint; }
    void SetHint(const String& value) { FHint = value; }
    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);

    // Sub-items.
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TMenuItem* Items(Integer index) const;
    TMenuItem* operator[](Integer index) const { return Items(index); }
    void Add(TMenuItem* item);
    void Insert(Integer index, TMenuItem* item);
    // Takes the item out (it is not freed).
    void Remove(TMenuItem* item);
    // Frees the sub-item at index.
    void Delete(Integer index);
    void Clear();
    Integer IndexOf(const TMenuItem* item) const;
    // The sub-item with that caption (accelerator marks ignored), nil when none.
    TMenuItem* Find(const String& caption) const;
    TMenuItem* Parent() const { return FParent; }
    Integer MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }
    void SetMenuIndex(Integer value);
    // The menu the item belongs to (through its parents).
    TMenu* GetParentMenu() const;

    // The item was chosen: AutoCheck, then the action or OnClick.
    virtual void Click();
    // Refreshes the item's action (OnUpdate) before it is shown.
    void InitiateAction();

    TNotifyEvent OnClick;

private:
    friend class TMenu;
    void Changed();
    void TurnSiblingsOff();

    String FCaption;
    String FHint;
    bool FChecked = false;
    bool FRadioItem = false;
    bool FEnabled = true;
    bool FVisible = true;
    bool FAutoCheck = false;
    bool FDefault = false;
    Byte FGroupIndex = 0;
    Integer FImageIndex = -1;
    TShortCut FShortCut = 0;
    TMenuItem* FParent = nullptr;
    TMenu* FMenu = nullptr; // set on the root item of a menu
    std::vector<TMenuItem*> FItems;
    std::unique_ptr<TActionClientLink> FActionLink;
};

// Shows a tree of menu items as a pop-up at a screen position and returns the chosen item (nil
// when the menu was closed without a choice). The Qt backend installs one; tests install their
// own, which picks an item.
using TMenuPopupHook =
    std::function<TMenuItem*(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos)>;
void SetMenuPopupHook(TMenuPopupHook hook);
TMenuPopupHook MenuPopupHook();

class TMenu : public TPopupMenuBase {
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;

    TMenuItem* Items() const { return FItems.get(); }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* images);
    // The enabled, visible item with that shortcut, searched through all sub-items; it is
    // clicked and true returned.
    bool IsShortCut(Word key, TShiftState shift);
    // The item anywhere in the menu with that caption (accelerators ignored).
    TMenuItem* FindItem(const String& caption) const;
    // Runs the menu's items' action updates.
    void InitiateActions();
    // Called by the items after a change that shows (captions, checks, visibility).
    virtual void MenuChanged() {}

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::unique_ptr<TMenuItem> FItems;
    TCustomImageList* FImages = nullptr;
};

enum class TPopupAlignment { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* owner);

    // OnPopup, then the menu at the screen point; the chosen item is clicked.
    void Popup(Integer X, Integer Y) override;
    TPopupAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPopupAlignment value) { FAlignment = value; }
    // A right click on the control shows the menu by itself.
    bool AutoPopup() const override { return FAutoPopup; }
    void SetAutoPopup(bool value) { FAutoPopup = value; }
    // Where the menu was last shown (screen coordinates).
    TPoint PopupPoint() const { return FPopupPoint; }

    TNotifyEvent OnPopup;

protected:
    virtual void DoPopup(TObject* sender);

private:
    TPopupAlignment FAlignment = TPopupAlignment::paLeft;
    bool FAutoPopup = true;
    TPoint FPopupPoint;
};

class TMenuBar;

// The menu of a window: a bar across its top whose items open their sub-items as pop-ups.
class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;
    // Puts the bar into a window (usually a form), at its top; nil takes it out.
    void SetWindow(TWinControl* window);
    TWinControl* Window() const;
    // The bar control while the menu is in a window.
    TMenuBar* Bar() const { return FBar; }
    // Shows the top-level items as a pop-up.
    void Popup(Integer X, Integer Y) override;
    void MenuChanged() override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TMenuBar* FBar = nullptr;
};

// The bar of a main menu: the visible top-level items side by side, in as many lines as the
// window's width needs, as the desktop's menu bars wrap in a narrow window.
//
// As on the platform's own desktop, it is used with the mouse and with the keyboard alone. While
// one item's pop-up is open, the pointer resting on another item opens that one instead, a click
// on an item without sub-items runs it, and Left and Right go to the neighbouring items. F10 or
// the Alt key pressed and released alone highlights the first item (menu mode): Left and Right
// move the highlight, Down, Enter or Space open the item, a letter opens the item it underlines
// (or, when none does, the first item that begins with it), Escape leaves; Alt with an underlined
// letter opens that item at once. Escape in an open pop-up goes back to its highlighted item.
class TMenuBar : public TCustomControl {
public:
    TMenuBar(TComponent* owner, TMainMenu* menu);
    ~TMenuBar() override;
    TMainMenu* Menu() const { return FMenu; }
    // The top-level item under a client point, nil when none.
    TMenuItem* ItemAt(Integer x, Integer y) const;
    TRect ItemRect(const TMenuItem* item) const;
    // The height of one line of items.
    Integer LineHeight() const;
    // The height the bar takes at that width: a line for each row its items wrap into.
    Integer HeightFor(Integer width) const;
    // Opens the item: its sub-items as a pop-up below it, or its click when it has none; from the
    // pop-up the user may go on to the other items. Opened from the keyboard, the pop-up starts on
    // its first item.
    void OpenItem(TMenuItem* item, bool byKey = false);
    // Menu mode with the item highlighted and its pop-up closed; nil leaves menu mode.
    void SelectItem(TMenuItem* item);
    // The item highlighted in menu mode (nil when the bar is not in it).
    TMenuItem* SelectedItem() const { return FSelected; }
    // The item whose pop-up is open (nil when none is).
    TMenuItem* OpenedItem() const { return FOpen; }
    // The next visible item after from (step 1) or before it (step -1), round the bar.
    TMenuItem* Neighbour(const TMenuItem* from, int step) const;
    // The item a letter or digit key chooses: the one that underlines it, else the first that
    // begins with it; nil when none does.
    TMenuItem* ItemOfKey(Word key, bool underlinedOnly) const;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

private:
    friend class TMainMenu;
    // The visible items and their places, in lines across width.
    std::vector<std::pair<TMenuItem*, TRect>> Arrange(Integer width) const;
    TMainMenu* FMenu;
    TMenuItem* FOpen = nullptr;
    TMenuItem* FSelected = nullptr;
};

// Shows a menu item's sub-items as a pop-up and clicks the chosen one; nil when none was chosen.
TMenuItem* PopupMenuItems(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos);
// The same without the click: the item chosen, if it may be clicked, else nil.
TMenuItem* ChooseMenuItem(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos);

} // namespace plat
