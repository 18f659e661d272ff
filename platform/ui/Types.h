#pragma once
// Geometry value types and the window-message vocabulary of the control model: points, rectangles
// (exclusive at the right and bottom edge), message numbers, virtual-key codes and the message
// records that unpack them. Nothing here needs a window system.

#include <algorithm>
#include <cstdint>

#include "platform/runtime/Messages.h"

namespace plat {

// ---------------------------------------------------------------- Geometry
struct TPoint {
    Integer X = 0;
    Integer Y = 0;
    constexpr TPoint() = default;
    constexpr TPoint(Integer x, Integer y) : X(x), Y(y) {}
    constexpr bool operator==(const TPoint& o) const = default;
    constexpr TPoint operator+(const TPoint& o) const { return {X + o.X, Y + o.Y}; }
    constexpr TPoint operator-(const TPoint& o) const { return {X - o.X, Y - o.Y}; }
};

struct TSize {
    Integer cx = 0;
    Integer cy = 0;
    constexpr TSize() = default;
    constexpr TSize(Integer w, Integer h) : cx(w), cy(h) {}
    constexpr bool operator==(const TSize& o) const = default;
};

// A rectangle whose right column and bottom row lie outside it: (0, 0, 10, 5) covers 10 x 5 pixels.
struct TRect {
    Integer Left = 0;
    Integer Top = 0;
    Integer Right = 0;
    Integer Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(Integer l, Integer t, Integer r, Integer b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr TRect(const TPoint& topLeft, const TPoint& bottomRight)
        : Left(topLeft.X), Top(topLeft.Y), Right(bottomRight.X), Bottom(bottomRight.Y) {}
    constexpr bool operator==(const TRect& o) const = default;
    constexpr Integer Width() const { return Right - Left; }
    constexpr Integer Height() const { return Bottom - Top; }
    constexpr TPoint TopLeft() const { return {Left, Top}; }
    constexpr TPoint BottomRight() const { return {Right, Bottom}; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool Contains(const TPoint& p) const {
        return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
    }
};

constexpr TPoint Point(Integer x, Integer y) {
    return {x, y};
}
constexpr TRect Rect(Integer l, Integer t, Integer r, Integer b) {
    return {l, t, r, b};
}
constexpr TRect Bounds(Integer l, Integer t, Integer w, Integer h) {
    return {l, t, l + w, t + h};
}
constexpr bool PtInRect(const TRect& r, const TPoint& p) {
    return r.Contains(p);
}
constexpr bool IsRectEmpty(const TRect& r) {
    return r.IsEmpty();
}
constexpr bool EqualRect(const TRect& a, const TRect& b) {
    return a == b;
}
// False, and dest empty (all zero), when the two do not overlap.
bool IntersectRect(TRect& dest, const TRect& a, const TRect& b);
// The smallest rectangle holding both; an empty operand is ignored. False when the result is empty.
bool UnionRect(TRect& dest, const TRect& a, const TRect& b);
void OffsetRect(TRect& r, Integer dx, Integer dy);
void InflateRect(TRect& r, Integer dx, Integer dy);
// Swaps edges so that Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect& r);

// ---------------------------------------------------------------- Input state
enum class TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = Set<TShiftStateItem, 8>;
constexpr auto ssShift = TShiftStateItem::ssShift;
constexpr auto ssAlt = TShiftStateItem::ssAlt;
constexpr auto ssCtrl = TShiftStateItem::ssCtrl;
constexpr auto ssLeft = TShiftStateItem::ssLeft;
constexpr auto ssRight = TShiftStateItem::ssRight;
constexpr auto ssMiddle = TShiftStateItem::ssMiddle;
constexpr auto ssDouble = TShiftStateItem::ssDouble;

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
constexpr auto mbLeft = TMouseButton::mbLeft;
constexpr auto mbRight = TMouseButton::mbRight;
constexpr auto mbMiddle = TMouseButton::mbMiddle;

// Mouse-message key flags (wParam of the mouse messages).
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                 MK_MBUTTON = 0x0010,
                 MK_ALT = 0x0020; // not a platform flag: carries the Alt key with the mouse message

// The modifier and button state the window system reported with the event being handled.
TShiftState KeysToShiftState(WPARAM keys);
WPARAM ShiftStateToKeys(TShiftState shift);
// Modifier keys held now, as last reported by the window system.
TShiftState GetKeyShiftState();
void SetKeyShiftState(TShiftState shift); // the backend keeps it up to date

// ---------------------------------------------------------------- Packing of message parameters
constexpr LPARAM MakeLParam(Integer lo, Integer hi) {
    return static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(hi & 0xFFFF) << 16) |
                                                    static_cast<uint32_t>(lo & 0xFFFF)));
}
constexpr Integer LoSmallInt(intptr_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
constexpr Integer HiSmallInt(intptr_t v) {
    return static_cast<int16_t>((v >> 16) & 0xFFFF);
}
constexpr Word LoWord(uintptr_t v) {
    return static_cast<Word>(v & 0xFFFF);
}
constexpr Word HiWord(uintptr_t v) {
    return static_cast<Word>((v >> 16) & 0xFFFF);
}
constexpr LPARAM PointToLParam(const TPoint& p) {
    return MakeLParam(p.X, p.Y);
}
constexpr TPoint LParamToPoint(LPARAM l) {
    return {LoSmallInt(l), HiSmallInt(l)};
}

// ---------------------------------------------------------------- Message numbers
constexpr Cardinal WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                   WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                   WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
                   WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_CANCELMODE = 0x001F,
                   WM_SETCURSOR = 0x0020, WM_CONTEXTMENU = 0x007B, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                   WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                   WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_GETDLGCODE = 0x0087,
                   WM_NCHITTEST = 0x0084, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201,
                   WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
                   WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207,
                   WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                   WM_CAPTURECHANGED = 0x0215;
constexpr Cardinal WM_MOUSEFIRST = WM_MOUSEMOVE, WM_MOUSELAST = WM_MBUTTONDBLCLK;

// Messages the control model sends among controls (the platform's component messages).
constexpr Cardinal CM_BASE = 0xB000;
constexpr Cardinal CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_GOTFOCUS = CM_BASE + 2,
                   CM_LOSTFOCUS = CM_BASE + 3, CM_CANCELMODE = CM_BASE + 4, CM_DIALOGKEY = CM_BASE + 5,
                   CM_DIALOGCHAR = CM_BASE + 6, CM_FOCUSCHANGED = CM_BASE + 7,
                   CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9,
                   CM_HITTEST = CM_BASE + 10, CM_VISIBLECHANGED = CM_BASE + 11,
                   CM_ENABLEDCHANGED = CM_BASE + 12, CM_COLORCHANGED = CM_BASE + 13,
                   CM_FONTCHANGED = CM_BASE + 14, CM_CURSORCHANGED = CM_BASE + 15,
                   CM_TEXTCHANGED = CM_BASE + 18, CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20,
                   CM_MENUCHANGED = CM_BASE + 21, CM_APPKEYDOWN = CM_BASE + 22,
                   CM_BUTTONPRESSED = CM_BASE + 24, CM_SHOWINGCHANGED = CM_BASE + 25, CM_ENTER = CM_BASE + 26,
                   CM_EXIT = CM_BASE + 27, CM_DESIGNHITTEST = CM_BASE + 28, CM_ICONCHANGED = CM_BASE + 29,
                   CM_WANTSPECIALKEY = CM_BASE + 30, CM_INVOKEHELP = CM_BASE + 31,
                   CM_WINDOWHOOK = CM_BASE + 32, CM_RELEASE = CM_BASE + 33, CM_SHOWHINTCHANGED = CM_BASE + 34,
                   CM_PARENTSHOWHINTCHANGED = CM_BASE + 35, CM_SYSCOLORCHANGE = CM_BASE + 36,
                   CM_WININICHANGE = CM_BASE + 37, CM_FONTCHANGE = CM_BASE + 38, CM_TIMECHANGE = CM_BASE + 39,
                   CM_TABSTOPCHANGED = CM_BASE + 40, CM_UIACTIVATE = CM_BASE + 41,
                   CM_UIDEACTIVATE = CM_BASE + 42, CM_DOCWINDOWACTIVATE = CM_BASE + 43,
                   CM_CONTROLLISTCHANGE = CM_BASE + 44, CM_GETDATALINK = CM_BASE + 45,
                   CM_CHILDKEY = CM_BASE + 46, CM_DRAG = CM_BASE + 47, CM_HINTSHOW = CM_BASE + 48,
                   CM_DIALOGHANDLE = CM_BASE + 49, CM_ISTOOLCONTROL = CM_BASE + 50,
                   CM_RECREATEWND = CM_BASE + 51, CM_INVALIDATE = CM_BASE + 52,
                   CM_SYSFONTCHANGED = CM_BASE + 53, CM_CONTROLCHANGE = CM_BASE + 54,
                   CM_CHANGED = CM_BASE + 55, CM_DOCKCLIENT = CM_BASE + 56, CM_UNDOCKCLIENT = CM_BASE + 57,
                   CM_FLOAT = CM_BASE + 58, CM_BORDERCHANGED = CM_BASE + 59,
                   CM_BIDIMODECHANGED = CM_BASE + 60, CM_PARENTBIDIMODECHANGED = CM_BASE + 61,
                   CM_ALLCHILDRENFLIPPED = CM_BASE + 62, CM_ACTIONUPDATE = CM_BASE + 63,
                   CM_ACTIONEXECUTE = CM_BASE + 64, CM_HINTSHOWPAUSE = CM_BASE + 65,
                   CM_DOCKNOTIFICATION = CM_BASE + 66, CM_MOUSEWHEEL = CM_BASE + 67,
                   CM_ISSHORTCUT = CM_BASE + 68, CM_INVALIDATEDOCKHOST = CM_BASE + 70,
                   CM_SETACTIVECONTROL = CM_BASE + 71, CM_POPUPHWNDDESTROY = CM_BASE + 72,
                   CM_CREATEPOPUP = CM_BASE + 73, CM_DESTROYHANDLE = CM_BASE + 74,
                   CM_MOUSEACTIVATE = CM_BASE + 75, CM_CONTROLLISTCHANGING = CM_BASE + 76,
                   CM_BUFFEREDPRINTCLIENT = CM_BASE + 77, CM_UNTHEMECONTROL = CM_BASE + 78;

// Results of WM_NCHITTEST (lParam: the pointer in screen coordinates).
constexpr LRESULT HTNOWHERE = 0, HTCLIENT = 1;

// Codes of WM_GETDLGCODE: which keys a control handles itself instead of the dialog navigation.
constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                  DLGC_WANTMESSAGE = 0x0004, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
                  DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040, DLGC_WANTCHARS = 0x0080,
                  DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;

// Scroll bars: bar identifiers, request codes (LoWord of the wParam of WM_HSCROLL/WM_VSCROLL, the
// thumb position in its HiWord) and the mask bits of TScrollInfo.
constexpr Integer SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr Integer SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                  SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
                  SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr Cardinal SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8,
                   SIF_TRACKPOS = 0x10, SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct TScrollInfo {
    Cardinal fMask = SIF_ALL;
    Integer nMin = 0;
    Integer nMax = 0;
    Cardinal nPage = 0;
    Integer nPos = 0;
    Integer nTrackPos = 0;
};

// ---------------------------------------------------------------- Virtual-key codes
constexpr Word VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04, VK_BACK = 0x08,
               VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
               VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_EXECUTE = 0x2B,
               VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B,
               VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62,
               VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64, VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67,
               VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
               VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F2 = 0x71,
               VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77,
               VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B, VK_F24 = 0x87, VK_NUMLOCK = 0x90,
               VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
               VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
               VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
               VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
// Letters and digits are their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).

// ---------------------------------------------------------------- Message records
// Views of a TMessage in the shapes the handlers read; each holds a reference to the message.
struct TWMMouse {
    TMessage& Msg;
    explicit TWMMouse(TMessage& m) : Msg(m) {}
    WPARAM Keys() const { return Msg.WParam; }
    Integer XPos() const { return LoSmallInt(Msg.LParam); }
    Integer YPos() const { return HiSmallInt(Msg.LParam); }
    TPoint Pos() const { return LParamToPoint(Msg.LParam); }
};

// wParam: the key's HiWord holds the wheel delta (a multiple of 120), LoWord the MK_ flags;
// lParam: the pointer position in screen coordinates.
struct TWMMouseWheel {
    TMessage& Msg;
    explicit TWMMouseWheel(TMessage& m) : Msg(m) {}
    WPARAM Keys() const { return LoWord(Msg.WParam); }
    Integer WheelDelta() const { return static_cast<int16_t>(HiWord(Msg.WParam)); }
    TPoint Pos() const { return LParamToPoint(Msg.LParam); }
};

struct TWMKey {
    TMessage& Msg;
    explicit TWMKey(TMessage& m) : Msg(m) {}
    Word CharCode() const { return static_cast<Word>(Msg.WParam); }
    void SetCharCode(Word c) { Msg.WParam = c; }
    LPARAM KeyData() const { return Msg.LParam; }
};

struct TWMScroll {
    TMessage& Msg;
    explicit TWMScroll(TMessage& m) : Msg(m) {}
    Integer ScrollCode() const { return LoWord(Msg.WParam); }
    // The thumb's position: the full value from the lParam where the sender put one there, so
    // lists longer than 32767 rows scroll to the right row.
    Integer Pos() const {
        const Integer code = ScrollCode();
        if ((code == SB_THUMBTRACK || code == SB_THUMBPOSITION) && Msg.LParam != 0)
            return static_cast<Integer>(Msg.LParam);
        return static_cast<int16_t>(HiWord(Msg.WParam));
    }
};

// Scroll positions beyond 16 bits travel in the lParam of WM_HSCROLL/WM_VSCROLL as well.
constexpr WPARAM MakeScrollWParam(Integer code, Integer pos) {
    return static_cast<WPARAM>((static_cast<uint32_t>(pos & 0xFFFF) << 16) |
                               static_cast<uint32_t>(code & 0xFFFF));
}

} // namespace plat
