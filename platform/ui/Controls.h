#pragma once
// The control model: controls with a parent, bounds, alignment, visibility, colour and font,
// message dispatch by number, mouse and keyboard virtuals; windowed controls with a window
// lifecycle, tab order and focus; custom controls with a canvas; graphic controls painted by
// their parent. None of it needs a window system: a windowed control gets a real window from the
// installed backend when its handle is first needed, and an inert one when there is no backend.

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Components.h"
#include "platform/runtime/Messages.h"
#include "platform/ui/DragTypes.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/WindowBackend.h"

namespace plat {

class TWinControl;
class TControl;

// What became of a key press: the dialog navigation (Tab, arrows, default and cancel buttons) took
// it, so no character follows; a handler set the key to 0, so the window's own processing is
// skipped; or it was passed on.
enum class TKeyDelivery { kdPassed, kdHandled, kdDialog };

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
constexpr auto alNone = TAlign::alNone;
constexpr auto alTop = TAlign::alTop;
constexpr auto alBottom = TAlign::alBottom;
constexpr auto alLeft = TAlign::alLeft;
constexpr auto alRight = TAlign::alRight;
constexpr auto alClient = TAlign::alClient;
constexpr auto alCustom = TAlign::alCustom;

enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = Set<TAnchorKind, 8>;

enum class TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

enum class TControlStyleItem {
    csAcceptsControls,
    csCaptureMouse,
    csDesignInteractive,
    csClickEvents,
    csFramed,
    csSetCaption,
    csOpaque,
    csDoubleClicks,
    csFixedWidth,
    csFixedHeight,
    csNoDesignVisible,
    csReplicatable,
    csNoStdEvents,
    csDisplayDragImage,
    csReflector,
    csActionClient,
    csMenuEvents
};
using TControlStyle = Set<TControlStyleItem, 32>;
constexpr auto csAcceptsControls = TControlStyleItem::csAcceptsControls;
constexpr auto csCaptureMouse = TControlStyleItem::csCaptureMouse;
constexpr auto csDesignInteractive = TControlStyleItem::csDesignInteractive;
constexpr auto csClickEvents = TControlStyleItem::csClickEvents;
constexpr auto csFramed = TControlStyleItem::csFramed;
constexpr auto csSetCaption = TControlStyleItem::csSetCaption;
constexpr auto csOpaque = TControlStyleItem::csOpaque;
constexpr auto csDoubleClicks = TControlStyleItem::csDoubleClicks;
constexpr auto csFixedWidth = TControlStyleItem::csFixedWidth;
constexpr auto csFixedHeight = TControlStyleItem::csFixedHeight;
constexpr auto csNoDesignVisible = TControlStyleItem::csNoDesignVisible;
constexpr auto csReplicatable = TControlStyleItem::csReplicatable;
constexpr auto csNoStdEvents = TControlStyleItem::csNoStdEvents;
constexpr auto csDisplayDragImage = TControlStyleItem::csDisplayDragImage;
constexpr auto csReflector = TControlStyleItem::csReflector;
constexpr auto csActionClient = TControlStyleItem::csActionClient;
constexpr auto csMenuEvents = TControlStyleItem::csMenuEvents;

enum class TControlStateItem {
    csLButtonDown,
    csClicked,
    csPalette,
    csReadingState,
    csAlignmentNeeded,
    csFocusing,
    csCreating,
    csPaintCopy,
    csCustomPaint,
    csDestroyingHandle,
    csDocking
};
using TControlState = Set<TControlStateItem, 16>;
constexpr auto csLButtonDown = TControlStateItem::csLButtonDown;
constexpr auto csClicked = TControlStateItem::csClicked;
constexpr auto csAlignmentNeeded = TControlStateItem::csAlignmentNeeded;
constexpr auto csFocusing = TControlStateItem::csFocusing;
constexpr auto csCreating = TControlStateItem::csCreating;
constexpr auto csDestroyingHandle = TControlStateItem::csDestroyingHandle;

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, Integer WheelDelta,
                                            TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent =
    std::function<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;
using TKeyEvent = std::function<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, WideChar& Key)>;
using TContextPopupEvent = std::function<void(TObject* Sender, TPoint MousePos, bool& Handled)>;
using TCanResizeEvent =
    std::function<void(TObject* Sender, Integer& NewWidth, Integer& NewHeight, bool& Resize)>;
using TConstrainedResizeEvent = std::function<void(TObject* Sender, Integer& MinWidth, Integer& MinHeight,
                                                   Integer& MaxWidth, Integer& MaxHeight)>;

// A pop-up menu a control shows on a right click. The menu classes derive from it.
class TPopupMenuBase : public TComponent {
public:
    using TComponent::TComponent;
    // Shows the menu at a screen position; PopupComponent tells the handlers what it was opened on.
    virtual void Popup(Integer X, Integer Y) = 0;
    // Whether a right click on a control that has the menu shows it by itself.
    virtual bool AutoPopup() const { return true; }
    // Cleared when that component is freed.
    TComponent* PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent* component);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TComponent* FPopupComponent = nullptr;
};

// Minimum and maximum size of a control; 0 means no limit.
class TSizeConstraints : public TPersistent {
public:
    explicit TSizeConstraints(TControl* control) : FControl(control) {}
    void Assign(const TPersistent* source) override;
    Integer MinWidth() const { return FMinWidth; }
    Integer MinHeight() const { return FMinHeight; }
    Integer MaxWidth() const { return FMaxWidth; }
    Integer MaxHeight() const { return FMaxHeight; }
    void SetMinWidth(Integer v);
    void SetMinHeight(Integer v);
    void SetMaxWidth(Integer v);
    void SetMaxHeight(Integer v);
    TNotifyEvent OnChange;

private:
    void Changed();
    TControl* FControl;
    Integer FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

// ---------------------------------------------------------------- TControl
class TControl : public TComponent, public TMessageReceiver {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    // Messages. Perform, SendMessage and posted messages all go through WindowProc (WndProc
    // unless replaced), whose base hands the message to the handler registered for its number or
    // to DefaultHandler. An override of WndProc calls the inherited WndProc, never Dispatch.
    LRESULT Perform(Cardinal msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void Dispatch(TMessage& message) override;
    virtual void WndProc(TMessage& message);
    void DefaultHandler(TMessage& message) override;
    // Replaces WndProc for this control (subclassing); empty restores it.
    std::function<void(TMessage&)> WindowProc;

    // Frees the control now, or, while a message handler of it or of one of its children is
    // running, once all of them have returned. It leaves its parent and owner at once.
    void Free();
    // Runs just before Free deletes the control, while it is still whole (forms raise OnDestroy).
    virtual void BeforeDestruction() {}

    // Parent and geometry (pixels, in the parent's client coordinates).
    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);
    Integer Left() const { return FLeft; }
    Integer Top() const { return FTop; }
    Integer Width() const { return FWidth; }
    Integer Height() const { return FHeight; }
    void SetLeft(Integer v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(Integer v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(Integer v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(Integer v) { SetBounds(FLeft, FTop, FWidth, v); }
    virtual void SetBounds(Integer left, Integer top, Integer width, Integer height);
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    virtual TRect ClientRect() const;
    Integer ClientWidth() const { return ClientRect().Width(); }
    Integer ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(Integer v);
    void SetClientHeight(Integer v);
    void SetClientSize(Integer w, Integer h);
    // Screen position of the client area's top-left corner.
    virtual TPoint ClientOrigin() const;
    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors);
    TSizeConstraints* Constraints() const { return FConstraints.get(); }
    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool value);

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    void Show();
    void Hide();
    // Visible, and so are all its parents up to the top-level window.
    bool IsControlVisible() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);

    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    TFont* Font() const { return FFont.get(); }
    void SetFont(const TFont* font) { FFont->Assign(font); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);
    const String& Hint() const { return FHint; }
    void SetHint(const String& hint) { FHint = hint; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value);
    // ShowHint, or the parent's when ParentShowHint.
    bool EffectiveShowHint() const;
    TPopupMenuBase* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenuBase* menu);

    // Caption and Text are one value.
    const String& Text() const { return FText; }
    void SetText(const String& text);
    const String& Caption() const { return FText; }
    void SetCaption(const String& text) { SetText(text); }

    const TControlStyle& ControlStyle() const { return FControlStyle; }
    void SetControlStyle(const TControlStyle& style) { FControlStyle = style; }
    const TControlState& ControlState() const { return FControlState; }
    void SetControlState(const TControlState& state) { FControlState = state; }

    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode mode);
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool value);
    bool IsRightToLeft() const { return FBiDiMode != TBiDiMode::bdLeftToRight; }
    bool UseRightToLeftAlignment() const { return FBiDiMode == TBiDiMode::bdRightToLeft; }
    bool UseRightToLeftReading() const { return FBiDiMode != TBiDiMode::bdLeftToRight; }
    bool UseRightToLeftScrollBar() const {
        return FBiDiMode != TBiDiMode::bdLeftToRight && FBiDiMode != TBiDiMode::bdRightToLeftReadingOnly;
    }

    // Painting: Invalidate marks the control for the next paint, Update paints what is marked
    // now, Repaint and Refresh do both.
    virtual void Invalidate();
    virtual void Update();
    virtual void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();

    bool MouseCapture() const;
    void SetMouseCapture(bool value);

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TCanResizeEvent OnCanResize;
    TConstrainedResizeEvent OnConstrainedResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TMouseWheelUpDownEvent OnMouseWheelDown;
    TMouseWheelUpDownEvent OnMouseWheelUp;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TContextPopupEvent OnContextPopup;

    // Drag and drop, the in-process model of DragDrop.h (implemented in DragDrop.cpp).
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor value) { FDragCursor = value; }
    // Starts a drag of this control: at once, or once the pointer has moved threshold pixels
    // (a negative threshold: the default of 5).
    void BeginDrag(bool immediate, Integer threshold = -1);
    // Ends this control's drag, dropping on the current target when drop and the target accepts.
    void EndDrag(bool drop);
    bool Dragging() const;
    // Target side: Accept starts true when OnDragOver is set and false otherwise.
    virtual void DragOver(TObject* source, Integer x, Integer y, TDragState state, bool& accept);
    virtual void DragDrop(TObject* source, Integer x, Integer y);
    // The picture that follows the pointer during this control's drag (none by default).
    virtual TDragImageList* GetDragImages();
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;

    // Runs the click behaviour (OnClick); controls with their own click override it.
    virtual void Click();

    void SetName(const String& name) override;

protected:
    // Source side of a drag: OnStartDrag may hand out a drag object; OnEndDrag hears every ending.
    virtual void DoStartDrag(TDragObject*& dragObject);
    virtual void DoEndDrag(TObject* target, Integer x, Integer y);
    virtual void DragCanceled() {}
    // A left press with DragMode dmAutomatic: starts the drag and swallows the press. A control
    // that starts its automatic drags itself (a tree view) returns false to get the press.
    virtual bool BeginAutoDrag();
    friend class TDragManager;
    friend class TBaseDragControlObject;
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
    virtual void MouseMove(TShiftState shift, Integer x, Integer y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
    // OnMouseWheel, then OnMouseWheelDown/Up; true when one of them handled it.
    virtual bool DoMouseWheel(TShiftState shift, Integer wheelDelta, const TPoint& mousePos);
    virtual bool DoMouseWheelDown(TShiftState shift, const TPoint& mousePos);
    virtual bool DoMouseWheelUp(TShiftState shift, const TPoint& mousePos);
    virtual void DoContextPopup(const TPoint& mousePos, bool& handled);
    virtual void Resize();
    virtual bool CanResize(Integer& newWidth, Integer& newHeight);
    virtual bool CanAutoSize(Integer& newWidth, Integer& newHeight);
    virtual void ConstrainedResize(Integer& minWidth, Integer& minHeight, Integer& maxWidth,
                                   Integer& maxHeight);
    // Re-measures an AutoSize control.
    virtual void AdjustSize();
    // Asks the parent to lay out its children again.
    virtual void RequestAlign();
    virtual void VisibleChanging() {}
    // Sets bounds without asking the parent to realign (used by the alignment itself).
    void SetBoundsFromAlign(Integer left, Integer top, Integer width, Integer height);

    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    void SendCancelMode(TControl* sender);
    // The part of this control that the parent's window must repaint.
    void InvalidateControl(bool isVisible, bool isOpaque);

private:
    void ForgetPopupMenu();
    friend class TWinControl;
    friend class TControlDispatchGuard;
    friend void FlushPendingFrees();
    void FontChanged(TObject* sender);
    void DoMouseDown(TMessage& m, TMouseButton button, TShiftState extra);
    void DoMouseUp(TMessage& m, TMouseButton button);
    void InstallControlHandlers();
    bool CheckNewSize(Integer& newWidth, Integer& newHeight);
    void DoConstraints(Integer& newWidth, Integer& newHeight);
    void UpdateAnchorRules();
    bool SubtreeBusy() const;

    TWinControl* FParent = nullptr;
    Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TAlign FAlign = TAlign::alNone;
    TAnchors FAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};
    TPoint FAnchorRules;
    TPoint FOriginalParentSize;
    bool FAnchorMove = false;
    std::unique_ptr<TSizeConstraints> FConstraints;
    bool FAutoSize = false;
    bool FVisible = true;
    bool FEnabled = true;
    TColor FColor = clWindow;
    bool FParentColor = true;
    std::unique_ptr<TFont> FFont;
    bool FParentFont = true;
    TCursor FCursor = crDefault;
    String FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    TPopupMenuBase* FPopupMenu = nullptr;
    String FText;
    TControlStyle FControlStyle;
    TControlState FControlState;
    TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
    bool FParentBiDiMode = true;
    int FDispatchDepth = 0;
    bool FFreePending = false;
    bool FInWndProcDefault = false;
    TDragMode FDragMode = TDragMode::dmManual;
    TCursor FDragCursor = crDrag;
};

// ---------------------------------------------------------------- TWinControl
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    void WndProc(TMessage& message) override;
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

    // Children, in z-order (the last is on top).
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const;
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    bool ContainsControl(const TControl* control) const; // this, or a descendant
    // The topmost visible child (graphic only unless allowWinControls) under a client point.
    TControl* ControlAtPos(const TPoint& pos, bool allowDisabled, bool allowWinControls = false) const;

    // Window lifecycle.
    IWindowHandle* Handle(); // creates the window when needed
    IWindowHandle* WindowHandle() const { return FHandle.get(); }
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded();
    void RecreateWnd();
    bool Showing() const { return FShowing; }

    TRect ClientRect() const override;
    TPoint ClientOrigin() const override;
    // The control's own window is marked and painted (not the parent's area).
    void Invalidate() override;
    void Update() override;
    // Scrolls the client area's pixels (and, without a rectangle, the child controls).
    void ScrollWindow(Integer dx, Integer dy, const TRect* scrollRect = nullptr,
                      const TRect* clipRect = nullptr);
    void InvalidateRect(const TRect& r);

    // Tab order and focus.
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);
    Integer TabOrder() const;
    void SetTabOrder(Integer value);
    virtual bool CanFocus() const;
    virtual void SetFocus();
    virtual bool Focused() const;
    // The windowed control that has the keyboard focus, as the control model tracks it.
    static TWinControl* FocusedControl();
    // The top-level window that holds the focus.
    static TWinControl* ActiveWindow();
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop,
                                 bool checkParent) const;
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    // Where the first focus of the window goes when this control is the first in its Tab order:
    // the control itself, unless it only leads to the controls it holds.
    virtual TWinControl* FirstFocusControl() { return this; }

    // Layout.
    void DisableAlign();
    void EnableAlign();
    void Realign();
    // Makes a child reachable for showing: a page control activates the page that holds it.
    virtual void ShowControl(TControl* control);
    Integer BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(Integer value);

    // Scroll bars of a window created with WS_HSCROLL / WS_VSCROLL (bar: SB_HORZ or SB_VERT).
    // A bar shows while its range is larger than its page.
    void SetScrollInfo(Integer bar, const TScrollInfo& info, bool redraw = true);
    TScrollInfo GetScrollInfo(Integer bar) const;
    Integer SetScrollPos(Integer bar, Integer pos, bool redraw = true); // returns the old position
    Integer GetScrollPos(Integer bar) const;
    void SetScrollRange(Integer bar, Integer minPos, Integer maxPos, bool redraw = true);
    void ShowScrollBar(Integer bar, bool show);
    bool ScrollBarVisible(Integer bar) const;

    // Window timers: WM_TIMER with wParam = id every interval until KillTimer.
    void SetTimer(WPARAM id, Cardinal intervalMs);
    void KillTimer(WPARAM id);

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // Called by the window backend when the window system moved or resized a top-level window.
    void WindowBoundsChanged(const TRect& bounds);
    // Called by the window backend: the mouse is over this control (or a graphic child).
    static void SetMouseControl(TControl* control);
    static TControl* MouseControl();

protected:
    // Window lifecycle: CreateParams describes the window, CreateWnd makes it (through
    // CreateWindowHandle), DestroyWnd releases it.
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams& params);
    virtual void DestroyWnd();
    void CreateHandle();
    void DestroyHandle();
    // Whether this window shows on its own (forms) rather than inside a parent.
    virtual bool IsTopLevelWindow() const { return false; }
    void UpdateShowing();
    void UpdateControlState();
    // For controls that draw their focus: repaint when the focus comes and goes (after what the
    // handlers registered so far do).
    void InvalidateOnFocusChange();

    virtual void AlignControls(TControl* control, TRect& rect);
    virtual void AdjustClientRect(TRect& rect) const;
    void AlignControl(TControl* control);
    bool CanAutoSize(Integer& newWidth, Integer& newHeight) override;
    void RequestAlign() override;

    // Painting: PaintHandler erases (unless csOpaque), runs PaintWindow, then paints the graphic
    // children over it.
    virtual void PaintWindow(TDeviceContext* dc) {}
    void PaintHandler(TDeviceContext* dc);
    void PaintControls(TDeviceContext* dc, TControl* first);

    // Keyboard.
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyUp(Word& key, TShiftState shift);
    virtual void KeyPress(WideChar& key);
    bool DoKeyDown(TMessage& message);
    bool DoKeyUp(TMessage& message);
    bool DoKeyPress(TMessage& message);
    virtual void DoEnter();
    virtual void DoExit();

    // What a top-level window does for the controls inside it: forms override these.
    virtual bool KeyPreviewEnabled() const { return false; }
    virtual void FocusControl(TWinControl* control);
    virtual bool SetFocusedControl(TWinControl* control);
    virtual void DefocusControl(TWinControl* control, bool removing);
    void SetWindowFocus();
    TWinControl* RootActiveControl() const { return FActiveControl; }
    // Sets the active control of a top-level window (EInvalidOperation "Cannot focus a disabled
    // or invisible window" when the control cannot take the focus).
    void SetRootActiveControl(TWinControl* control);
    bool RootActive() const;
    // Makes this top-level window the one with the focus (CM_DEACTIVATE to the previous one,
    // CM_ACTIVATE to this) and focuses its active control.
    void ActivateRoot();
    void RemoveFocus(bool removing);

    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

    void NotifyControls(Cardinal msg);

private:
    friend class TControl;
    friend void ChangeFocus(TWinControl* control);
    friend TKeyDelivery DeliverKeyDown(TWinControl* target, Word key, TShiftState shift);
    friend bool DeliverChar(TWinControl* target, WideChar ch);
    friend void DeliverKeyUp(TWinControl* target, Word key, TShiftState shift);
    friend void DeliverMouse(TWinControl* target, Cardinal msg, WPARAM keys, const TPoint& clientPos);
    friend void DeliverPaint(TWinControl* target, TDeviceContext* dc);
    friend void WindowActivated(TWinControl* window);
    void InstallWinHandlers();
    bool IsControlMouseMsg(TMessage& message);
    void DoAlign(TControl* control, TAlign align, TRect& rect);
    void AlignNone(TControl* control);
    void UpdateScrollBarVisibility(Integer bar);
    void ClientSizeChanged();
    TWinControl* FocusRoot();

    std::unique_ptr<IWindowHandle> FHandle;
    std::vector<TControl*> FControls;   // children, z-order
    std::vector<TWinControl*> FTabList; // windowed children, tab order
    bool FShowing = false;
    bool FTabStop = false;
    Integer FAlignLevel = 0;
    Integer FBorderWidth = 0;
    Cardinal FWindowStyle = 0;
    TScrollInfo FScrollInfo[2];
    bool FScrollBarShown[2] = {false, false};
    TWinControl* FActiveControl = nullptr;  // top-level windows: the control the form would focus
    TWinControl* FFocusedControl = nullptr; // top-level windows: the chain entered so far
    struct TTimerSlot;
    std::vector<std::unique_ptr<TTimerSlot>> FTimers;
};

// ---------------------------------------------------------------- TCustomControl, TGraphicControl
// A canvas that draws on a control: the window's paint context while it paints, otherwise one the
// backend gives for measuring and for drawing outside paint.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl* control) : FControl(control) {}
    ~TControlCanvas() override;
    TControl* Control() const { return FControl; }
    // Drops the context made outside paint (the control's window went away).
    void FreeHandle();

protected:
    void CreateHandle() override;

private:
    TControl* FControl;
    std::unique_ptr<TDeviceContext> FOwnDC;
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return FCanvas.get(); }

protected:
    virtual void Paint() {}
    void PaintWindow(TDeviceContext* dc) override;

private:
    std::unique_ptr<TControlCanvas> FCanvas;
};

// A control without a window of its own: its parent paints it and hands it its mouse messages.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    TCanvas* Canvas() const { return FCanvas.get(); }

protected:
    virtual void Paint() {}

private:
    std::unique_ptr<TControlCanvas> FCanvas;
};

// ---------------------------------------------------------------- Mouse
class TMouse {
public:
    // Screen position of the pointer.
    TPoint CursorPos() const;
    void SetCursorPos(const TPoint& p);
    // Pixels the pointer moves with a button down before a drag starts.
    Integer DragThreshold() const { return FDragThreshold; }
    void SetDragThreshold(Integer v) { FDragThreshold = v; }
    bool DragImmediate() const { return FDragImmediate; }
    void SetDragImmediate(bool v) { FDragImmediate = v; }
    Integer WheelScrollLines() const { return 3; }

private:
    Integer FDragThreshold = 5;
    bool FDragImmediate = true;
};
TMouse* Mouse();

// ---------------------------------------------------------------- Free functions
// The control that receives the mouse messages while a button is held (or capture was asked).
TControl* GetCaptureControl();
void SetCaptureControl(TControl* control);
void ReleaseCapture();
// Called before anything modal takes the pointer (a pop-up menu, a drop-down list, a dialog, a
// modal form): the control holding the capture hears WM_CANCELMODE and the capture is released.
// The button release then goes to the pop-up, so a control left holding the capture would take
// every later click of the user as its own.
void CancelMouseMode();
// When the window system reported the message being handled, in milliseconds (only differences
// mean something: double-click timing). The backend sets it before it delivers input.
Cardinal GetMessageTime();
void SetMessageTime(Cardinal ms);
// Shape of the mouse cursor for the window that asked with WM_SETCURSOR.
void SetCursorShape(TCursor cursor);
// The window that holds the control and handles its focus: its top-level parent.
TWinControl* GetParentRootWindow(const TControl* control);
// The deepest visible control under a screen point (a disabled one only when allowDisabled).
TControl* FindControlAtPos(const TPoint& screenPos, bool allowDisabled);

// What the window backend calls when the window system reports input; each one is safe against
// exceptions (they go to Application()->HandleException) and against controls freed meanwhile.
void ChangeFocus(TWinControl* control); // focus moved to control (or none)
TKeyDelivery DeliverKeyDown(TWinControl* target, Word key, TShiftState shift);
bool DeliverChar(TWinControl* target, WideChar ch); // true when a handler took the character (set it to 0)
void DeliverKeyUp(TWinControl* target, Word key, TShiftState shift);
void DeliverMouse(TWinControl* target, Cardinal msg, WPARAM keys, const TPoint& clientPos);
void DeliverMouseWheel(TWinControl* target, Integer delta, WPARAM keys, const TPoint& screenPos);
void DeliverPaint(TWinControl* target, TDeviceContext* dc);
// The window system made this top-level window the active one.
void WindowActivated(TWinControl* window);
// Runs a backend callback for a control with the exception guard and deferred freeing.
void GuardedCall(TControl* control, const std::function<void()>& call);

// Frees controls whose Free was deferred and whose handlers have all returned.
void FlushPendingFrees();

// A filter that sees every mouse and key message before the control model delivers it
// (the drag manager uses it); returning true swallows the message.
using TInputFilter = std::function<bool(TControl* target, TMessage& message)>;
void SetInputFilter(TInputFilter filter);

} // namespace plat
