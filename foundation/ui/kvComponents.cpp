// The check-list box, the check tree with its nodes, the flat button and the picture loader.
#include "foundation/ui/kvComponents.h"

#include "platform/runtime/ClassRegistry.h"
#include "platform/ui/qt/StdCtrls.h"

#include <QImage>

namespace kv {

// Returns the bitmap unchanged when its image is empty. Otherwise the top-left pixel is taken as
// the background key, and every pixel equal to it is repainted in the window colour.
std::unique_ptr<TBitmap> CreateBitmap24(const String& name) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromResourceName(name);
    // Taken from the loaded bitmap before any recolouring, and set back unchanged after SetImage.
    const QImage fine = bitmap->FineImage();
    // RGB32 makes each scan line an array of 32-bit QRgb values, which the cast below and the
    // direct comparison with the background both rely on.
    QImage image = bitmap->Image().convertToFormat(QImage::Format_RGB32);
    if (!image.isNull()) {
        // The picture's background, whatever colour it was drawn in, takes the window colour.
        const QRgb background = image.pixel(0, 0);
        const TColor window = ColorToRGB(clWindow);
        const QRgb replacement = qRgb(GetRValue(window), GetGValue(window), GetBValue(window));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == background) line[x] = replacement;
        }
        bitmap->SetImage(image);
        // The fine form draws nothing where the background is; what shows there is decided where
        // the picture is drawn.
        bitmap->SetFineImage(fine);
    }
    return bitmap;
}

// ---------------------------------------------------------------- Check-list box
TXPCheckListBox::TXPCheckListBox(TComponent* owner) : TCustomCheckListBox(owner) {
    // Sets the box size before the pictures are loaded.
    GetCheckSize();
    FCheckBitmap = CreateBitmap24("XPCHECK");
    FUncheckBitmap = CreateBitmap24("XPUNCHECK");
    FGrayBitmap = CreateBitmap24("XPGRAY");
}

TXPCheckListBox::~TXPCheckListBox() = default;

void TXPCheckListBox::GetCheckSize() {
    // The size of one box picture; ours are all 13 x 13.
    FCheckWidth = 13;
    FCheckHeight = 13;
}

// The box area is a strip one check width wide, to the left of rect (or to the right of it in
// right-to-left layout), and a square is centred in it. With a check width of 13 and rect.Left 20,
// the area is 7..20, w is 11, and r.Left is 7 + (13 − 11) / 2 = 8.
TRect TXPCheckListBox::CheckRect(const TRect& rect) {
    TRect area = rect;
    if (UseRightToLeftAlignment()) {
        area.Left = rect.Right;
        area.Right = rect.Right + GetCheckWidth();
    } else {
        area.Right = rect.Left;
        area.Left = rect.Left - GetCheckWidth();
    }
    const Integer w = GetCheckWidth() - 2;
    FCheckWidth = w;
    TRect r;
    r.Left = area.Left + (area.Width() - w) / 2;
    r.Top = area.Top + (area.Height() - w) / 2;
    r.Right = r.Left + w;
    r.Bottom = r.Top + FCheckHeight;
    return r;
}

void TXPCheckListBox::DrawItem(Integer index, const TRect& rect, TOwnerDrawState state) {
    TCustomCheckListBox::DrawItem(index, rect, state);
    // The base class has already drawn. The range check guards the State lookups below.
    if (index < 0 || index >= Count()) return;
    const TRect r = CheckRect(rect);
    TCanvas& canvas = *Canvas();
    canvas.FillRect(r);
    const TBitmap* picture = FUncheckBitmap.get();
    // Grayed selects the gray picture, checked the check picture, and anything else the unchecked
    // one.
    if (State(index) == TCheckBoxState::cbChecked)
        picture = FCheckBitmap.get();
    else if (State(index) == TCheckBoxState::cbGrayed)
        picture = FGrayBitmap.get();
    canvas.Draw(r.Left, r.Top, picture);
}

// ---------------------------------------------------------------- Check tree
namespace {

// Maps a state to its image index, offset by one.
Integer StateImageOf(TCheckBoxState state) {
    // Image 0 would show no picture at all, so the pictures start at 1.
    return static_cast<Integer>(state) + 1;
}

TCheckBoxState StateOf(const TTreeNode* node) {
    auto* n = dynamic_cast<const TXPCheckTreeNode*>(node);
    // Nodes of any other class count as unchecked.
    return n ? n->Checked() : TCheckBoxState::cbUnchecked;
}

} // namespace

TXPCheckTreeNode::TXPCheckTreeNode(TTreeNodes* owner) : TTreeNode(owner) {
    SetStateIndex(StateImageOf(FChecked));
}

// Goes through TakeState so the state image follows the copied state.
void TXPCheckTreeNode::Assign(const TPersistent* source) {
    TTreeNode::Assign(source);
    if (auto* n = dynamic_cast<const TXPCheckTreeNode*>(source)) TakeState(n->FChecked);
}

TXPCheckTreeView* TXPCheckTreeNode::CheckTree() const {
    return dynamic_cast<TXPCheckTreeView*>(TreeView());
}

// The low-level setter that every path ends in: it stores the state and image but propagates
// nothing.
void TXPCheckTreeNode::TakeState(TCheckBoxState state) {
    FChecked = state;
    SetStateIndex(StateImageOf(state));
}

// In cmTree mode the whole subtree takes the state and the ancestors are recomputed; otherwise
// only this node changes. The update bracket is closed on exceptions as well.
void TXPCheckTreeNode::SetChecked(TCheckBoxState state) {
    TTreeNodes* nodes = Owner();
    nodes->BeginUpdate();
    try {
        TXPCheckTreeView* tree = CheckTree();
        if (tree && tree->CheckMode() == TTreeCheckMode::cmTree) {
            SetCheckState(state);
            if (auto* parent = dynamic_cast<TXPCheckTreeNode*>(Parent())) parent->UpdateCheckState();
        } else {
            TakeState(state);
        }
    } catch (...) {
        nodes->EndUpdate();
        throw;
    }
    nodes->EndUpdate();
}

void TXPCheckTreeNode::SetCheckState(TCheckBoxState state) {
    // Depth first over the subtree without recursion, so that a deep tree cannot exhaust the stack.
    TTreeNode* node = this;
    // Goes down to the first child while there is one. At a leaf it climbs until a node has a next
    // sibling or it is back at this node, so this node's own siblings are never visited.
    while (node) {
        if (auto* n = dynamic_cast<TXPCheckTreeNode*>(node)) n->TakeState(state);
        if (node->Count() > 0) {
            node = node->Item(0);
            continue;
        }
        while (node != this && !node->GetNextSibling())
            node = node->Parent();
        node = node == this ? nullptr : node->GetNextSibling();
    }
}

bool TXPCheckTreeNode::StateFromChildren() {
    // A leaf returns false, which stops the climb in UpdateCheckState. Children all alike give
    // their common state; any difference gives grayed, and the loop stops as soon as the result is
    // grayed.
    if (Count() == 0) return false;
    TCheckBoxState common = StateOf(Item(0));
    for (Integer i = 1; i < Count() && common != TCheckBoxState::cbGrayed; ++i)
        if (StateOf(Item(i)) != common) common = TCheckBoxState::cbGrayed;
    TakeState(common);
    return true;
}

void TXPCheckTreeNode::UpdateCheckState() {
    TXPCheckTreeNode* node = this;
    // Begins with this node (SetChecked calls it on the parent) and moves up until a leaf or a
    // node of another class is reached.
    while (node && node->StateFromChildren())
        node = dynamic_cast<TXPCheckTreeNode*>(node->Parent());
    // Inside an update bracket the tree is repainted once, when the bracket closes.
    if (TCustomTreeView* tree = TreeView(); tree && !Owner()->Updating()) tree->Invalidate();
}

TXPCheckTreeView::TXPCheckTreeView(TComponent* owner)
    : TCustomTreeView(owner), FCheckImages(std::make_unique<TImageList>(nullptr)) {
    // The list is created without an owner and is owned by FCheckImages.
    FCheckImages->SetHeight(13);
    FCheckImages->SetWidth(13);
    // Index 0 holds the unchecked picture too, so list positions line up with StateImageOf, which
    // starts at 1.
    for (const char* name : {"XPUNCHECK", "XPUNCHECK", "XPCHECK", "XPGRAY"}) {
        std::unique_ptr<TBitmap> picture = CreateBitmap24(name);
        FCheckImages->Add(picture.get(), nullptr);
    }
    SetStateImages(FCheckImages.get());
}

TXPCheckTreeView::~TXPCheckTreeView() {
    // Detached before the members are destroyed, so the view no longer refers to the list when
    // FCheckImages frees it.
    SetStateImages(nullptr);
}

TTreeNode* TXPCheckTreeView::CreateNode() {
    // Every node the view creates is a TXPCheckTreeNode, which is what the casts elsewhere expect.
    return new TXPCheckTreeNode(Items());
}

void TXPCheckTreeView::Click() {
    TCustomTreeView::Click();
    const TPoint p = ScreenToClient(Mouse()->CursorPos());
    auto* node = dynamic_cast<TXPCheckTreeNode*>(GetNodeAt(p.X, p.Y));
    // Only a click that lands on the state icon toggles the node.
    if (!node || !GetHitTestInfoAt(p.X, p.Y).Contains(htOnStateIcon)) return;
    ToggleByUser(node);
}

void TXPCheckTreeView::KeyDown(Word& key, TShiftState shift) {
    TCustomTreeView::KeyDown(key, shift);
    // Only a plain Space with no Shift, Ctrl or Alt toggles, and not while a label is being
    // edited. Setting key to 0 consumes it.
    if (key != VK_SPACE || !(shift * TShiftState{ssShift, ssCtrl, ssAlt}).Empty() || IsEditing()) return;
    if (auto* node = dynamic_cast<TXPCheckTreeNode*>(Selected())) {
        key = 0;
        ToggleByUser(node);
    }
}

void TXPCheckTreeView::ToggleByUser(TXPCheckTreeNode* node) {
    // Checked becomes unchecked, and unchecked or grayed becomes checked.
    TCheckBoxState state = node->Checked() == TCheckBoxState::cbChecked ? TCheckBoxState::cbUnchecked
                                                                        : TCheckBoxState::cbChecked;
    // Stored before the event, so a handler sees the new state through Checked(). SetChecked then
    // propagates it and updates the images.
    node->FChecked = state;
    if (OnCheckTreeItem) OnCheckTreeItem(this, node, state);
    node->SetChecked(state);
}

void TXPCheckTreeView::MakeChecksConsistent() {
    if (FCheckMode != TTreeCheckMode::cmTree) return;
    TTreeNodes* nodes = Items();
    nodes->BeginUpdate();
    try {
        // One pass that visits every node after its children, so each parent is worked out once,
        // from children that are final already.
        TTreeNode* node = nodes->GetFirstNode();
        while (node && node->Count() > 0)
            node = node->Item(0);
        while (node) {
            if (auto* n = dynamic_cast<TXPCheckTreeNode*>(node)) n->StateFromChildren();
            if (TTreeNode* next = node->GetNextSibling()) {
                node = next;
                while (node->Count() > 0)
                    node = node->Item(0);
            } else {
                node = node->Parent();
            }
        }
    } catch (...) {
        nodes->EndUpdate();
        throw;
    }
    nodes->EndUpdate();
}

bool TXPCheckTreeView::IsAtLeastOneChildsChecked(const TTreeNode* node) const {
    // Looks only at direct children; grayed children do not count.
    if (!node) return false;
    for (Integer i = 0; i < node->Count(); ++i)
        if (StateOf(node->Item(i)) == TCheckBoxState::cbChecked) return true;
    return false;
}

// ---------------------------------------------------------------- Flat button
TKVButton::TKVButton(TComponent* owner) : TFocusSpeedButton(owner) {
    SetFlat(true);
    // The existing handler is taken out and called first by the new one; a nonzero Result from it
    // means the key was handled.
    auto focusedKey = SetMessageHandler(CM_DIALOGKEY, nullptr);
    SetMessageHandler(CM_DIALOGKEY, [this, focusedKey](TMessage& m) {
        if (focusedKey) focusedKey(m);
        if (m.Result != 0) return;
        const Word key = static_cast<Word>(m.WParam);
        // Any of Shift, Ctrl or Alt held leaves the key alone.
        if (!(GetKeyShiftState() * TShiftState{ssShift, ssCtrl, ssAlt}).Empty()) return;
        if (!Enabled() || !IsControlVisible()) return;
        // Enter clicks a default button only when the focused control is not a push button; Escape
        // clicks a cancel button.
        const bool enter = key == VK_RETURN && FDefault && !IsPushButton(TWinControl::FocusedControl());
        if (enter || (key == VK_ESCAPE && FCancel)) {
            Click();
            m.Result = 1;
        }
    });
}

void TKVButton::Paint() {
    TFocusSpeedButton::Paint();
    // The extra frame is drawn only on a flat button that is disabled or not under the mouse. It
    // is a raised edge and a sunken edge, the second with the colours swapped.
    if (!Flat() || (Enabled() && MouseInControl())) return;
    TCanvas& canvas = *Canvas();
    TRect r = ClientRect();
    Frame3D(canvas, r, clBtnHighlight, clBtnShadow, 1);
    Frame3D(canvas, r, clBtnShadow, clBtnHighlight, 1);
}

namespace {

// Known to the form reader once the library is loaded, so that a program reads a form that holds
// them without the design-time registration.
const bool registered = (RegisterClasses<TXPCheckListBox, TXPCheckTreeView, TKVButton>(), true);

} // namespace

} // namespace kv
