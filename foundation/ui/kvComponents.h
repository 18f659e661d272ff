#pragma once
// The library's small controls: a check-list box and a tri-state check tree whose boxes are our
// own 13 x 13 pictures (so they look alike under every style), a flat speed button that always
// shows a thin 3-D frame, and CreateBitmap24, with which the library loads its pictures.

#include <functional>
#include <memory>

#include "foundation/kvCommon.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/CheckLst.h"
#include "platform/ui/qt/ComCtrls.h"

namespace kv {

// The picture compiled in under name, at its own size; the colour of its top-left pixel becomes
// the window colour (clWindow) wherever it occurs. EResNotFound when there is no such picture.
std::unique_ptr<TBitmap> CreateBitmap24(const String& name);

class TXPCheckListBox : public TCustomCheckListBox {
public:
    explicit TXPCheckListBox(TComponent* owner);
    ~TXPCheckListBox() override;

    // The rectangle the box picture of an item takes, for the item's text rectangle rect (the
    // check column lies left of it, or right of it in right-to-left mode).
    TRect CheckRect(const TRect& rect);

protected:
    void DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) override;
    void GetCheckSize();

private:
    std::unique_ptr<TBitmap> FCheckBitmap;
    std::unique_ptr<TBitmap> FUncheckBitmap;
    std::unique_ptr<TBitmap> FGrayBitmap;
    Integer FCheckWidth = 0;
    Integer FCheckHeight = 0;
};

enum class TTreeCheckMode { cmSingle, cmTree };
constexpr auto cmSingle = TTreeCheckMode::cmSingle;
constexpr auto cmTree = TTreeCheckMode::cmTree;

class TXPCheckTreeView;

class TXPCheckTreeNode : public TTreeNode {
public:
    explicit TXPCheckTreeNode(TTreeNodes* owner);
    void Assign(const TPersistent* source) override;

    TCheckBoxState Checked() const { return FChecked; }
    // In a cmTree tree the state goes down to every descendant and up to the root; otherwise
    // only this node changes.
    void SetChecked(TCheckBoxState state);
    // This node and all its descendants take state.
    void SetCheckState(TCheckBoxState state);
    // The common state of the children (grayed when they differ), then the same for the parent.
    void UpdateCheckState();

private:
    friend class TXPCheckTreeView;
    void TakeState(TCheckBoxState state);
    // This node's state from its children's; false when it has none.
    bool StateFromChildren();
    TXPCheckTreeView* CheckTree() const;
    TCheckBoxState FChecked = TCheckBoxState::cbUnchecked;
};

using TCheckTreeEvent =
    std::function<void(TXPCheckTreeView* Sender, TXPCheckTreeNode* Item, TCheckBoxState& State)>;

class TXPCheckTreeView : public TCustomTreeView {
public:
    explicit TXPCheckTreeView(TComponent* owner);
    ~TXPCheckTreeView() override;

    TTreeCheckMode CheckMode() const { return FCheckMode; }
    void SetCheckMode(TTreeCheckMode value) { FCheckMode = value; }
    // Every parent takes the state its children give it (cmTree only).
    void MakeChecksConsistent();
    // Whether a direct child of node is checked (grayed children do not count).
    bool IsAtLeastOneChildsChecked(const TTreeNode* node) const;

    // A click on a node's box: the handler may change the state the node is about to take.
    TCheckTreeEvent OnCheckTreeItem;

    void Click() override;

protected:
    TTreeNode* CreateNode() override;
    // Space ticks or unticks the selected node's box, as a click on the box does.
    void KeyDown(Word& key, TShiftState shift) override;

private:
    // The user's tick of a box: the state it takes, which the handler may change, then the tree.
    void ToggleByUser(TXPCheckTreeNode* node);
    std::unique_ptr<TImageList> FCheckImages;
    TTreeCheckMode FCheckMode = TTreeCheckMode::cmTree;
};

// A flat speed button that keeps a thin double 3-D frame, except while the mouse is over it. The
// dialogs' OK and Cancel are such buttons, so it takes the focus in the Tab order as a push button
// does.
class TKVButton : public TFocusSpeedButton {
public:
    explicit TKVButton(TComponent* owner);

    // In a dialog Enter clicks the default button (unless a push button has the focus) and
    // Escape the cancel button, as the dialogs of the desktop do, wherever the focus is.
    bool Default() const { return FDefault; }
    void SetDefault(bool value) { FDefault = value; }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }

protected:
    void Paint() override;

private:
    bool FDefault = false;
    bool FCancel = false;
};

} // namespace kv
