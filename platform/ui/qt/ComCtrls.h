#pragma once
// The common controls: tree views, page and tab controls, tool bars, up-down buttons, page
// scrollers and rich edits. Like the standard controls they are drawn and driven by the control
// model itself.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

class TCustomTreeView;
class TTreeNodes;
class TPopupMenu;
class TMenuItem;
class TBasicAction;
class TActionClientLink;

// ================================================================ Tree view
enum class TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };
constexpr auto naAdd = TNodeAttachMode::naAdd;
constexpr auto naAddFirst = TNodeAttachMode::naAddFirst;
constexpr auto naAddChild = TNodeAttachMode::naAddChild;
constexpr auto naAddChildFirst = TNodeAttachMode::naAddChildFirst;
constexpr auto naInsert = TNodeAttachMode::naInsert;

// Where a point lies relative to the tree's items; htOnItem accompanies htOnIcon, htOnLabel and
// htOnStateIcon.
enum class THitTest {
    htAbove,
    htBelow,
    htNowhere,
    htOnItem,
    htOnButton,
    htOnIcon,
    htOnIndent,
    htOnLabel,
    htOnRight,
    htOnStateIcon,
    htToLeft,
    htToRight
};
using THitTests = Set<THitTest, 16>;
constexpr auto htAbove = THitTest::htAbove;
constexpr auto htBelow = THitTest::htBelow;
constexpr auto htNowhere = THitTest::htNowhere;
constexpr auto htOnItem = THitTest::htOnItem;
constexpr auto htOnButton = THitTest::htOnButton;
constexpr auto htOnIcon = THitTest::htOnIcon;
constexpr auto htOnIndent = THitTest::htOnIndent;
constexpr auto htOnLabel = THitTest::htOnLabel;
constexpr auto htOnRight = THitTest::htOnRight;
constexpr auto htOnStateIcon = THitTest::htOnStateIcon;
constexpr auto htToLeft = THitTest::htToLeft;
constexpr auto htToRight = THitTest::htToRight;

enum class TSortType { stNone, stData, stText, stBoth };

class TTreeNode;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, String& S)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVCompareEvent =
    std::function<void(TObject* Sender, TTreeNode* Node1, TTreeNode* Node2, Int64 Data, Integer& Compare)>;
// Negative, zero or positive for node1 before, equal to or after node2.
using TTVSortProc = std::function<Integer(TTreeNode* Node1, TTreeNode* Node2, Int64 Data)>;

// The children of a node, or the top level of a tree, seen through the slots that hold them
// and the number of slots left empty at the front (both kept by the parent, beside its other
// small fields, so that a node is no larger than with a plain list). Each node keeps its slot and
// its index is that slot less the empty front slots, so that nodes leaving at the front (a run
// of members dragged away from the top, one by one) cost no renumbering of the rest; a node
// leaving elsewhere renumbers the shorter side of the list.
class TTreeNodeList {
public:
    using TSlots = std::vector<std::unique_ptr<TTreeNode>>;
    using TSlot = std::uint32_t;
    using const_iterator = TSlots::const_iterator;
    TTreeNodeList(TSlots& items, TSlot& emptyFront) : FSlots(&items), FFront(&emptyFront) {}
    size_t size() const { return FSlots->size() - *FFront; }
    bool empty() const { return FSlots->size() == *FFront; }
    TTreeNode* operator[](size_t index) const { return (*FSlots)[*FFront + index].get(); }
    TTreeNode* front() const { return (*FSlots)[*FFront].get(); }
    TTreeNode* back() const { return FSlots->back().get(); }
    const_iterator begin() const { return FSlots->begin() + static_cast<std::ptrdiff_t>(*FFront); }
    const_iterator end() const { return FSlots->end(); }

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    void Insert(size_t index, std::unique_ptr<TTreeNode> node);
    std::unique_ptr<TTreeNode> Remove(size_t index);
    // The slots from 0 again, for work that reorders the whole list.
    TSlots& Compacted();
    void Renumber(size_t fromSlot);
    void Clear() {
        FSlots->clear();
        *FFront = 0;
    }

    TSlots* FSlots;
    TSlot* FFront;
};

// One node: text, a data pointer the tree never reads or frees, image indexes, children.
class TTreeNode : public TPersistent {
public:
    explicit TTreeNode(TTreeNodes* owner);
    ~TTreeNode() override;

    // Text, Data, the image indexes and HasChildren of another node (not its children).
    void Assign(const TPersistent* source) override;

    const String& Text() const { return FText; }
    void SetText(const String& value);
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }
    // Image of Images shown normally (0 at creation, -1 for none) and while selected.
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer value);
    Integer SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(Integer value);
    // Image of StateImages shown before the icon; 0 or less shows none.
    Integer StateIndex() const { return FStateIndex; }
    void SetStateIndex(Integer value);
    Integer OverlayIndex() const { return FOverlayIndex; }
    void SetOverlayIndex(Integer value) { FOverlayIndex = value; }

    TTreeNodes* Owner() const { return FOwner; }
    TCustomTreeView* TreeView() const;
    TTreeNode* Parent() const { return FParent; }
    // 0 for a top-level node.
    Integer Level() const;
    Integer Count() const { return static_cast<Integer>(FChildSlots.size() - FChildFront); }
    TTreeNode* Item(Integer index) const;
    // Position among its siblings.
    Integer Index() const;
    // Position in the whole tree, counting every node before it (depth first).
    Integer AbsoluteIndex() const;
    Integer IndexOf(const TTreeNode* child) const;
    bool HasAsParent(const TTreeNode* node) const;

    bool HasChildren() const { return FHasChildren || Count() > 0; }
    void SetHasChildren(bool value);
    bool Expanded() const { return FExpanded && HasChildren(); }
    void SetExpanded(bool value);
    void Expand(bool recurse);
    void Collapse(bool recurse);
    bool Selected() const;
    void SetSelected(bool value);
    bool Focused() const { return Selected(); }
    void SetFocused(bool value) { SetSelected(value); }
    bool DropTarget() const;
    void SetDropTarget(bool value);
    // All parents expanded.
    bool IsVisible() const;
    bool Deleting() const { return FDeleting; }

    TTreeNode* GetFirstChild() const { return Count() > 0 ? FChildSlots[FChildFront].get() : nullptr; }
    TTreeNode* GetLastChild() const { return Count() > 0 ? FChildSlots.back().get() : nullptr; }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    TTreeNode* getNextSibling() const { return GetNextSibling(); }
    TTreeNode* getPrevSibling() const { return GetPrevSibling(); }
    TTreeNode* GetNextChild(const TTreeNode* child) const;
    TTreeNode* GetPrevChild(const TTreeNode* child) const;
    // Depth first: first child, else next sibling, else the next sibling of the nearest parent
    // that has one.
    TTreeNode* GetNext() const;
    TTreeNode* GetPrev() const;
    TTreeNode* GetNextVisible() const;
    TTreeNode* GetPrevVisible() const;

    // Moves the node with its children, data and state, also into another tree view. A
    // destination inside the node's own subtree, or the node itself, is refused (nothing moves).
    void MoveTo(TTreeNode* destination, TNodeAttachMode mode);
    // Moves the node in the same way to be the last child of parent in the tree of nodes (its
    // last top-level node for nil), which may be another tree view's.
    void MoveToLast(TTreeNodes* nodes, TTreeNode* parent);
    // Opens the caption editor on the node; false when the tree refuses (read-only, OnEditing).
    bool EditText();
    void EndEdit(bool cancel);
    void MakeVisible();
    // The row of the node, or only its label, in the tree's client coordinates.
    TRect DisplayRect(bool textOnly) const;
    // Frees the node and its children (OnDeletion for each).
    void Delete();
    void DeleteChildren();
    bool AlphaSort(bool recurse = false);
    bool CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse = false);

private:
    friend class TTreeNodes;
    friend class TTreeNodeList;
    friend class TCustomTreeView;
    std::unique_ptr<TTreeNode> Detach();
    void MoveToTree(TTreeNode* destination, TNodeAttachMode mode);
    void MoveAcross(TTreeNodes* to, TTreeNode* destination, TNodeAttachMode mode);
    TTreeNodeList Children() const {
        return TTreeNodeList(const_cast<TTreeNodeList::TSlots&>(FChildSlots),
                             const_cast<TTreeNodeList::TSlot&>(FChildFront));
    }

    TTreeNodes* FOwner;
    TTreeNode* FParent = nullptr;
    TTreeNodeList::TSlots FChildSlots;
    String FText;
    void* FData = nullptr;
    Integer FImageIndex = 0;
    Integer FSelectedIndex = 0;
    Integer FStateIndex = -1;
    Integer FOverlayIndex = -1;
    // The node's slot in its sibling list and its own list's empty front slots (see
    // TTreeNodeList).
    TTreeNodeList::TSlot FSlot = 0;
    TTreeNodeList::TSlot FChildFront = 0;
    bool FExpanded = false;
    bool FHasChildren = false;
    bool FDeleting = false;
};

// All nodes of one tree view.
class TTreeNodes : public TPersistent {
public:
    explicit TTreeNodes(TCustomTreeView* owner);
    ~TTreeNodes() override;

    // Add: last sibling of sibling (top level when nil); AddFirst: first sibling; AddChild: last
    // child of parent (top level when nil); Insert: before sibling (last top-level when nil).
    TTreeNode* Add(TTreeNode* sibling, const String& s) { return AddObject(sibling, s, nullptr); }
    TTreeNode* AddObject(TTreeNode* sibling, const String& s, void* data);
    TTreeNode* AddFirst(TTreeNode* sibling, const String& s) { return AddObjectFirst(sibling, s, nullptr); }
    TTreeNode* AddObjectFirst(TTreeNode* sibling, const String& s, void* data);
    TTreeNode* AddChild(TTreeNode* parent, const String& s) { return AddChildObject(parent, s, nullptr); }
    TTreeNode* AddChildObject(TTreeNode* parent, const String& s, void* data);
    TTreeNode* AddChildFirst(TTreeNode* parent, const String& s) {
        return AddChildObjectFirst(parent, s, nullptr);
    }
    TTreeNode* AddChildObjectFirst(TTreeNode* parent, const String& s, void* data);
    TTreeNode* Insert(TTreeNode* sibling, const String& s) { return InsertObject(sibling, s, nullptr); }
    TTreeNode* InsertObject(TTreeNode* sibling, const String& s, void* data);
    // The same, taking the text over instead of copying it.
    TTreeNode* AddChildObject(TTreeNode* parent, String&& s, void* data);
    TTreeNode* InsertObject(TTreeNode* sibling, String&& s, void* data);
    void Delete(TTreeNode* node);
    void Clear();
    // Changes inside are shown (and sorted) once, at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // Every node of the tree.
    Integer Count() const { return FCount; }
    // The node at an absolute position (depth first).
    TTreeNode* Item(Integer index) const;
    TTreeNode* operator[](Integer index) const { return Item(index); }
    TTreeNode* GetFirstNode() const { return TopLevelCount() > 0 ? FRootSlots[FRootFront].get() : nullptr; }
    Integer TopLevelCount() const { return static_cast<Integer>(FRootSlots.size() - FRootFront); }
    TTreeNode* TopLevelItem(Integer index) const;
    TCustomTreeView* Owner() const { return FOwner; }
    bool AlphaSort(bool recurse = true);
    bool CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse = true);
    // A copy of another tree's nodes (texts, data, images, structure).
    void Assign(const TPersistent* source) override;

private:
    friend class TTreeNode;
    friend class TCustomTreeView;
    TTreeNode* InternalAdd(TTreeNode* parent, TTreeNode* before, bool first, String s, void* data);
    TTreeNodeList SiblingsOf(TTreeNode* parent);
    TTreeNodeList Roots() const {
        return TTreeNodeList(const_cast<TTreeNodeList::TSlots&>(FRootSlots),
                             const_cast<TTreeNodeList::TSlot&>(FRootFront));
    }
    void Place(std::unique_ptr<TTreeNode> node, TTreeNode* parent, size_t index);
    // Sorts one sibling list (with recurse, every list below it too) by sortProc, else the
    // tree's OnCompare, else the texts; renumbers it and shows the new order.
    bool SortList(TTreeNodeList list, const TTVSortProc& sortProc, Int64 data, bool recurse);
    void Changed();
    void ForgetCache() const { FCacheIndex = -1; }

    TCustomTreeView* FOwner;
    TTreeNodeList::TSlots FRootSlots;
    TTreeNodeList::TSlot FRootFront = 0;
    Integer FCount = 0;
    Integer FUpdateCount = 0;
    bool FClearing = false;
    mutable Integer FCacheIndex = -1;
    mutable TTreeNode* FCacheNode = nullptr;
};

class TCustomTreeView : public TCustomControl {
public:
    explicit TCustomTreeView(TComponent* owner);
    ~TCustomTreeView() override;

    TTreeNodes* Items() const { return FNodes.get(); }
    void SetItems(const TTreeNodes* items) { FNodes->Assign(items); }
    // The selected node; setting it runs OnChanging (which may refuse) and OnChange.
    TTreeNode* Selected() const { return FSelected; }
    void SetSelected(TTreeNode* node);
    // The node highlighted as the place of a drop; during a drop, the last one highlighted.
    TTreeNode* DropTarget() const { return FDropTarget ? FDropTarget : FLastDropTarget; }
    void SetDropTarget(TTreeNode* node);
    TTreeNode* TopItem() const;
    void SetTopItem(TTreeNode* node);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* images);
    TCustomImageList* StateImages() const { return FStateImages; }
    void SetStateImages(TCustomImageList* images);
    Integer Indent() const { return FIndent; }
    void SetIndent(Integer value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // The right button selects the node under it.
    bool RightClickSelect() const { return FRightClickSelect; }
    void SetRightClickSelect(bool value) { FRightClickSelect = value; }
    bool ShowButtons() const { return FShowButtons; }
    void SetShowButtons(bool value);
    bool ShowLines() const { return FShowLines; }
    void SetShowLines(bool value);
    bool ShowRoot() const { return FShowRoot; }
    void SetShowRoot(bool value);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value);
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool value) { FHotTrack = value; }
    bool AutoExpand() const { return FAutoExpand; }
    void SetAutoExpand(bool value) { FAutoExpand = value; }
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool value);
    bool ToolTips() const { return FToolTips; }
    void SetToolTips(bool value) { FToolTips = value; }
    TSortType SortType() const { return FSortType; }
    // stText or stBoth sorts the tree now and after every change of a text or of the nodes.
    void SetSortType(TSortType value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);

    // The node in the row under a client point (nil outside the rows).
    TTreeNode* GetNodeAt(Integer x, Integer y) const;
    THitTests GetHitTestInfoAt(Integer x, Integer y) const;
    bool IsEditing() const { return FEditor != nullptr; }
    TCustomEdit* EditControl() const { return FEditor; }
    bool AlphaSort(bool recurse = true);
    bool CustomSort(const TTVSortProc& sortProc, Int64 data, bool recurse = true);
    void FullExpand();
    void FullCollapse();
    // Height of one row in pixels.
    Integer RowHeight() const;

    TTVChangingEvent OnChanging;
    TTVChangedEvent OnChange;
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnCollapsed;
    // Asked before a node is drawn, to set its ImageIndex (or SelectedIndex).
    TTVExpandedEvent OnGetImageIndex;
    TTVExpandedEvent OnGetSelectedIndex;
    TTVCompareEvent OnCompare;
    TTVExpandedEvent OnDeletion;
    TTVExpandedEvent OnAddition;

protected:
    // Creates a node of the tree's node class.
    virtual TTreeNode* CreateNode();
    virtual bool CanChange(TTreeNode* node);
    virtual void Change(TTreeNode* node);
    virtual bool CanEdit(TTreeNode* node);
    virtual void Edit(TTreeNode* node, String& text);
    virtual bool CanExpand(TTreeNode* node);
    virtual void Expand(TTreeNode* node);
    virtual bool CanCollapse(TTreeNode* node);
    virtual void Collapse(TTreeNode* node);
    virtual void Delete(TTreeNode* node);
    virtual void Added(TTreeNode* node);
    virtual void GetImageIndex(TTreeNode* node);
    virtual void GetSelectedIndex(TTreeNode* node);

    void Paint() override;
    // Draws one row; the label's rectangle, the images and the colours are already worked out.
    virtual void DrawNode(TTreeNode* node, const TRect& row);
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(WideChar& key) override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void DblClick() override;
    void CreateParams(TCreateParams& params) override;
    void Notification(TComponent* component, TOperation operation) override;
    // Automatic drags start here once the pointer has moved, on the node under the press.
    bool BeginAutoDrag() override;
    void DoEndDrag(TObject* target, Integer x, Integer y) override;
    void DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept) override;
    void DragDrop(TObject* source, Integer x, Integer y) override;

    // The parts of a node's row in client coordinates.
    struct TNodeLayout {
        TRect Row;
        TRect Button; // the slot left of the node (its expand button when it has children)
        TRect StateIcon;
        TRect Icon;
        TRect Label;
    };
    TNodeLayout LayoutOf(const TTreeNode* node) const;
    TNodeLayout LayoutAt(const TTreeNode* node, Integer row) const;
    Integer RowOf(const TTreeNode* node) const; // -1 when not shown (a parent collapsed)

private:
    friend class TTreeNode;
    friend class TTreeNodes;
    void InstallTreeHandlers();
    void NodesChanged();
    void RowsChanged();
    void BuildRows() const;
    void UpdateScroll();
    void ScrollTo(Integer topRow);
    void MakeNodeVisible(TTreeNode* node);
    void NodeDeleting(TTreeNode* node);
    // The node leaves this view (deleted or moved to another tree): editing, drop target and
    // selection let go of it.
    void NodeLeaving(TTreeNode* node);
    void SortAfterChange(TTreeNode* parent);
    void SelectByUser(TTreeNode* node);
    void StartEdit(TTreeNode* node);
    void FinishEdit(bool cancel);
    Integer TextWidth(const String& s) const;

    std::unique_ptr<TTreeNodes> FNodes;
    TTreeNode* FSelected = nullptr;
    TTreeNode* FDropTarget = nullptr;
    TTreeNode* FLastDropTarget = nullptr;
    TTreeNode* FEditNode = nullptr;
    TTreeNode* FPressNode = nullptr;
    TCustomEdit* FEditor = nullptr;
    TCustomImageList* FImages = nullptr;
    TCustomImageList* FStateImages = nullptr;
    Integer FIndent = 19;
    Integer FTopRow = 0;
    TPoint FPressPos;
    bool FPressed = false;
    bool FReadOnly = false;
    bool FRightClickSelect = false;
    bool FShowButtons = true;
    bool FShowLines = true;
    bool FShowRoot = true;
    bool FHideSelection = true;
    bool FHotTrack = false;
    bool FAutoExpand = false;
    bool FRowSelect = false;
    bool FToolTips = true;
    bool FSorting = false;
    TSortType FSortType = TSortType::stNone;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    mutable std::vector<TTreeNode*> FRows;
    mutable std::unordered_map<const TTreeNode*, Integer> FRowIndex;
    mutable bool FRowsValid = false;
    bool FScrollDirty = true;
};

class TTreeView : public TCustomTreeView {
public:
    using TCustomTreeView::TCustomTreeView;
};

// ================================================================ Tab and page controls
enum class TTabStyle { tsTabs, tsButtons, tsFlatButtons };
enum class TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// A row (or rows) of tabs across the top and a framed area below them.
class TCustomTabControl : public TCustomControl {
public:
    explicit TCustomTabControl(TComponent* owner);
    ~TCustomTabControl() override;

    // Without a tab to show, the focus would be nowhere to see: Tab passes the control by.
    bool CanFocus() const override { return TabCount() > 0 && TCustomControl::CanFocus(); }

    bool MultiLine() const { return FMultiLine; }
    void SetMultiLine(bool value);
    TTabStyle Style() const { return FStyle; }
    void SetStyle(TTabStyle value);
    Integer TabHeight() const { return FTabHeight; }
    void SetTabHeight(Integer value);
    Integer TabWidth() const { return FTabWidth; }
    void SetTabWidth(Integer value);
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool value) { FHotTrack = value; }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* images);
    // Which tab lies under a client point (-1 for none).
    Integer IndexOfTabAt(Integer x, Integer y) const;
    TRect TabRect(Integer index) const;
    // The area below the tabs (what the pages or the controls of a tab control fill).
    TRect DisplayRect() const;

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

protected:
    // The tabs shown: their number, captions and images.
    // (Not pure: the layout runs while the control is being constructed.)
    virtual Integer TabCount() const { return 0; }
    virtual String TabCaption(Integer index) const { return String(); }
    virtual Integer TabImageIndex(Integer index) const { return index; }
    // The tab shown as selected (-1 for none).
    virtual Integer SelectedTab() const { return -1; }
    // The user chose a tab: ask, switch and announce.
    virtual bool CanChange();
    virtual void Change();
    virtual void SelectTab(Integer index) {}
    void TabsChanged();

    void Paint() override;
    void AdjustClientRect(TRect& rect) const override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void Notification(TComponent* component, TOperation operation) override;
    void UserSelect(Integer index);

private:
    void Layout() const;
    Integer TabsHeight() const;
    bool FMultiLine = false;
    TTabStyle FStyle = TTabStyle::tsTabs;
    Integer FTabHeight = 0;
    Integer FTabWidth = 0;
    bool FHotTrack = false;
    TCustomImageList* FImages = nullptr;
    mutable std::vector<TRect> FTabRects;
    mutable Integer FRows = 0;
    mutable bool FLayoutValid = false;
    mutable Integer FLayoutWidth = -1;
};

// Tabs from a string list; the controls on it are the same whatever tab is chosen.
class TTabControl : public TCustomTabControl {
public:
    explicit TTabControl(TComponent* owner);
    ~TTabControl() override;
    TStrings* Tabs() const { return FTabs.get(); }
    void SetTabs(const TStrings* tabs);
    Integer TabIndex() const { return FTabIndex; }
    // Setting it in code runs neither OnChanging nor OnChange.
    void SetTabIndex(Integer value);

protected:
    Integer TabCount() const override { return FTabs->Count(); }
    String TabCaption(Integer index) const override { return FTabs->Strings(index); }
    Integer SelectedTab() const override { return FTabIndex; }
    void SelectTab(Integer index) override { SetTabIndex(index); }

private:
    std::unique_ptr<TStringList> FTabs;
    Integer FTabIndex = -1;
};

class TPageControl;

// One page of a page control: its tab shows while TabVisible.
class TTabSheet : public TCustomControl {
public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TPageControl* pageControl);
    Integer PageIndex() const;
    void SetPageIndex(Integer value);
    // Position among the visible tabs (-1 while the tab is hidden).
    Integer TabIndex() const;
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool value);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer value);
    bool Highlighted() const { return FHighlighted; }
    void SetHighlighted(bool value);
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

protected:
    void Paint() override;

private:
    friend class TPageControl;
    TPageControl* FPageControl = nullptr;
    bool FTabVisible = true;
    bool FHighlighted = false;
    Integer FImageIndex = -1;
};

class TPageControl : public TCustomTabControl {
public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;

    Integer PageCount() const { return static_cast<Integer>(FPages.size()); }
    TTabSheet* Pages(Integer index) const;
    // Setting it in code runs neither OnChanging nor OnChange.
    TTabSheet* ActivePage() const { return FActivePage; }
    void SetActivePage(TTabSheet* page);
    Integer ActivePageIndex() const;
    void SetActivePageIndex(Integer value);
    // The next (or previous) page with a visible tab after current, wrapping around.
    TTabSheet* FindNextPage(TTabSheet* current, bool goForward, bool checkTabVisible) const;
    void SelectNextPage(bool goForward, bool checkTabVisible = true);
    void ShowControl(TControl* control) override;
    // The first control of the active page, as on the desktop's property pages; the tabs only
    // when the page has none.
    TWinControl* FirstFocusControl() override;

protected:
    Integer TabCount() const override;
    String TabCaption(Integer index) const override;
    Integer TabImageIndex(Integer index) const override;
    Integer SelectedTab() const override;
    void SelectTab(Integer index) override;

private:
    friend class TTabSheet;
    TTabSheet* VisibleTab(Integer index) const;
    void InsertPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    void ChangeActivePage(TTabSheet* page);
    std::vector<TTabSheet*> FPages;
    TTabSheet* FActivePage = nullptr;
};

// ================================================================ Tool bars
enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
class TToolBar;

class TToolButton : public TGraphicControl {
public:
    explicit TToolButton(TComponent* owner);
    ~TToolButton() override;

    TToolButtonStyle Style() const { return FStyle; }
    // A separator or divider takes the narrow width of one (8) when it becomes one.
    void SetStyle(TToolButtonStyle value);
    Integer ImageIndex() const { return FImageIndex; }
    void SetImageIndex(Integer value);
    // A check button that is pressed; in a group of adjacent Grouped check buttons one at a time.
    bool Down() const { return FDown; }
    void SetDown(bool value);
    bool Grouped() const { return FGrouped; }
    void SetGrouped(bool value) { FGrouped = value; }
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value) { FAllowAllUp = value; }
    bool Indeterminate() const { return FIndeterminate; }
    void SetIndeterminate(bool value);
    bool Marked() const { return FMarked; }
    void SetMarked(bool value);
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value);
    // The menu a drop-down button shows below itself (from its arrow, or from the whole button
    // when it has no OnClick).
    TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(TPopupMenu* menu);
    // A menu item whose sub-items the button shows as its drop-down.
    TMenuItem* MenuItem() const { return FMenuItem; }
    void SetMenuItem(TMenuItem* item);
    TBasicAction* Action() const;
    void SetAction(TBasicAction* action);
    TToolBar* ToolBar() const;
    // Index among the tool bar's buttons.
    Integer Index() const;
    // Shows the drop-down menu now; true when one was shown.
    bool CheckMenuDropdown();
    void Click() override;
    bool MouseInControl() const { return FMouseInControl; }

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseMove(TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Notification(TComponent* component, TOperation operation) override;

public:
    void SetParent(TWinControl* parent) override;
    // Moved by hand (not by its bar's layout), a button takes the place in the bar's order that
    // its new position gives, as dragging it there would.
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

private:
    friend class TToolBar;
    Integer DropDownWidth() const { return FStyle == TToolButtonStyle::tbsDropDown ? 14 : 0; }
    void UpdateGroup();
    TToolButtonStyle FStyle = TToolButtonStyle::tbsButton;
    Integer FImageIndex = -1;
    bool FDown = false;
    bool FGrouped = false;
    bool FAllowAllUp = false;
    bool FIndeterminate = false;
    bool FMarked = false;
    bool FWrap = false;
    bool FPressed = false;
    bool FMouseInControl = false;
    bool FInDropDown = false;
    TPopupMenu* FDropdownMenu = nullptr;
    TMenuItem* FMenuItem = nullptr;
    std::unique_ptr<TActionClientLink> FActionLink;
};

class TToolBar : public TCustomControl {
public:
    explicit TToolBar(TComponent* owner);
    ~TToolBar() override;

    Integer ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(Integer value);
    Integer ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(Integer value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* images);
    TCustomImageList* HotImages() const { return FHotImages; }
    void SetHotImages(TCustomImageList* images);
    TCustomImageList* DisabledImages() const { return FDisabledImages; }
    void SetDisabledImages(TCustomImageList* images);
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool value);
    // Captions beside the images instead of below them.
    bool List() const { return FList; }
    void SetList(bool value);
    bool Wrapable() const { return FWrapable; }
    void SetWrapable(bool value);
    Integer Indent() const { return FIndent; }
    void SetIndent(Integer value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // The tool buttons in the bar's order, which is the order the bar lays them out in.
    Integer ButtonCount() const { return static_cast<Integer>(FButtons.size()); }
    TToolButton* Buttons(Integer index) const;
    // A bar in the Tab order takes the focus for its buttons: Tab and the arrow keys move the
    // focus mark from button to button (Tab past the last one to the next control), and Space or
    // Enter clicks the marked one. The button with the mark, or null.
    TToolButton* FocusedButton() const { return Focused() ? FKeyButton : nullptr; }

protected:
    void Paint() override;
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyUp(Word& key, TShiftState shift) override;
    void AlignControls(TControl* control, TRect& rect) override;
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TToolButton;
    void ButtonsChanged();
    // Puts control into the order at the place of a control at (left, top) on the bar's rows:
    // joining the bar, or moved there by hand.
    void PlaceInOrder(TControl* control, Integer left, Integer top, bool moved);
    void RemoveFromOrder(const TControl* control);
    // The buttons the keys can reach, in the bar's order.
    std::vector<TToolButton*> KeyButtons() const;
    // The reachable button after (or before) the marked one; null at the end.
    TToolButton* NextKeyButton(bool goForward) const;
    void SetKeyButton(TToolButton* button);
    // Whether Tab (or Shift+Tab) moves the mark rather than the focus.
    bool TabMovesInside(TShiftState shift) const;
    TToolButton* FKeyButton = nullptr;
    bool FSpaceDown = false;
    // Every control of the bar, buttons or not, in the bar's order; a control joins at the place
    // its position gives, and the layout never reorders, so a row that wraps cannot shuffle them.
    std::vector<TControl*> FOrder;
    std::vector<TToolButton*> FButtons;
    bool FLayingOut = false;
    Integer FButtonWidth = 23;
    Integer FButtonHeight = 22;
    bool FFlat = false;
    bool FShowCaptions = false;
    bool FList = false;
    bool FWrapable = true;
    bool FTransparent = false;
    Integer FIndent = 0;
    TCustomImageList* FImages = nullptr;
    TCustomImageList* FHotImages = nullptr;
    TCustomImageList* FDisabledImages = nullptr;
};

// ================================================================ Up-down buttons
enum class TUDAlignButton { udLeft, udRight };
enum class TUDOrientation { udHorizontal, udVertical };
enum class TUDBtnType { btNext, btPrev };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Two arrow buttons that step Position between Min and Max and show it in the associated
// control's text.
class TCustomUpDown : public TCustomControl {
public:
    explicit TCustomUpDown(TComponent* owner);

    Integer Min() const { return FMin; }
    void SetMin(Integer value);
    Integer Max() const { return FMax; }
    void SetMax(Integer value);
    // Reading it takes the associated control's text into account, as the platform's
    // control does.
    Integer Position() const;
    void SetPosition(Integer value);
    Integer Increment() const { return FIncrement; }
    void SetIncrement(Integer value) { FIncrement = value; }
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value) { FWrap = value; }
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool value) { FArrowKeys = value; }
    bool Thousands() const { return FThousands; }
    void SetThousands(bool value);
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation value);
    TUDAlignButton AlignButton() const { return FAlignButton; }
    void SetAlignButton(TUDAlignButton value);
    // The control whose text shows the position; the up-down places itself at its side.
    TWinControl* Associate() const { return FAssociate; }
    void SetAssociate(TWinControl* control);
    // One step as a click on a button does.
    void StepBy(TUDBtnType button);

    TUDClickEvent OnClick;
    TUDChangingEvent OnChanging;

protected:
    virtual bool CanChange();
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    void UpdateAssociate();
    void PlaceNextToAssociate();
    Integer FMin = 0;
    Integer FMax = 100;
    Integer FPosition = 0;
    Integer FIncrement = 1;
    bool FWrap = false;
    bool FArrowKeys = true;
    bool FThousands = true;
    Integer FPressedPart = -1;
    TUDOrientation FOrientation = TUDOrientation::udVertical;
    TUDAlignButton FAlignButton = TUDAlignButton::udRight;
    TWinControl* FAssociate = nullptr;
};

class TUpDown : public TCustomUpDown {
public:
    using TCustomUpDown::TCustomUpDown;
};

// ================================================================ Page scroller
enum class TPageScrollerOrientation { soHorizontal, soVertical };

// Holds one control that may be larger than itself and scrolls it with two arrow buttons that
// appear at its ends while the control does not fit. The first control placed on it becomes the
// scrolled control unless one is set.
class TPageScroller : public TWinControl {
public:
    explicit TPageScroller(TComponent* owner);
    ~TPageScroller() override;

    TControl* Control() const { return FControl; }
    void SetControl(TControl* control);
    TPageScrollerOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPageScrollerOrientation value);
    // Pixels the control is scrolled by (0 shows its start).
    Integer Position() const { return FPosition; }
    void SetPosition(Integer value);
    // The largest Position (0 while the control fits).
    Integer MaxPosition() const;
    Integer ButtonSize() const { return FButtonSize; }
    void SetButtonSize(Integer value);
    Integer Margin() const { return FMargin; }
    void SetMargin(Integer value);
    bool AutoScroll() const { return FAutoScroll; }
    void SetAutoScroll(bool value) { FAutoScroll = value; }
    // Whether the arrow buttons show now.
    bool ButtonsVisible() const;
    // Pixels one press of an arrow scrolls.
    Integer ScrollStep() const { return FScrollStep; }
    void SetScrollStep(Integer value) { FScrollStep = std::max<Integer>(1, value); }

    TNotifyEvent OnScroll;

protected:
    void AlignControls(TControl* control, TRect& rect) override;
    void Notification(TComponent* component, TOperation operation) override;
    bool DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos) override;

private:
    class TScrollButton;
    void UpdateButtons();
    TControl* FControl = nullptr;
    TScrollButton* FButtons[2] = {nullptr, nullptr}; // child windows: towards the start, towards the end
    TPageScrollerOrientation FOrientation = TPageScrollerOrientation::soHorizontal;
    Integer FPosition = 0;
    Integer FButtonSize = 12;
    Integer FMargin = 0;
    Integer FScrollStep = 16;
    bool FAutoScroll = false;
    bool FArranging = false;
};

// ================================================================ Rich edit
class TCustomRichEdit;

// The colour and style of the selection (SelAttributes) or of new text (DefAttributes). Only
// colour and style vary within the text; name and size are the control's font.
class TTextAttributes : public TPersistent {
public:
    enum class TAttributeType { atDefaultText, atSelected };
    TTextAttributes(TCustomRichEdit* richEdit, TAttributeType type) : FRichEdit(richEdit), FType(type) {}
    TColor Color() const;
    void SetColor(TColor value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles value);
    String Name() const;
    void SetName(const String& value);
    Integer Size() const;
    void SetSize(Integer value);
    Integer Height() const;
    void SetHeight(Integer value);
    void Assign(const TPersistent* source) override;

private:
    TCustomRichEdit* FRichEdit;
    TAttributeType FType;
};

class TCustomRichEdit : public TCustomMemo {
public:
    explicit TCustomRichEdit(TComponent* owner);
    ~TCustomRichEdit() override;

    // A rich edit counts its positions in characters (code points; the CR and the LF of a line
    // break are one character each), as a caller counts them in Text, so that a range chosen by
    // SelStart and SelLength and formatted through SelAttributes is the range the caller counted,
    // whatever letters or line breaks precede it. These hide the byte offsets of TCustomEdit.
    Integer SelStart() const;
    void SetSelStart(Integer value);
    Integer SelLength() const;
    void SetSelLength(Integer value);

    TTextAttributes* SelAttributes() const { return FSelAttributes.get(); }
    TTextAttributes* DefAttributes() const { return FDefAttributes.get(); }
    // The text kept and loaded as plain text (always so here; kept for forms that set it).
    bool PlainText() const { return FPlainText; }
    void SetPlainText(bool value) { FPlainText = value; }
    // The number of characters (code points) in the text.
    Integer GetTextLen() const;
    // OnChange runs only for changes of the text, never for changes of colour or style.
    TNotifyEvent OnSelectionChange;

protected:
    void SelectionChanged() override;

private:
    friend class TTextAttributes;
    std::unique_ptr<TTextAttributes> FSelAttributes;
    std::unique_ptr<TTextAttributes> FDefAttributes;
    bool FPlainText = false;
};

class TRichEdit : public TCustomRichEdit {
public:
    using TCustomRichEdit::TCustomRichEdit;
};

} // namespace plat
