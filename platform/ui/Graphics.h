#pragma once
// Colours, the graphic tools (font, pen, brush), the abstract picture, the device context that a
// window system, a bitmap, a metafile recorder or a printer implements, and the canvas that draws
// on one. Nothing here needs a window system: the canvas is a front end that keeps its tools and
// turns its calls into device-context primitives.

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Components.h"
#include "platform/runtime/Lists.h"
#include "platform/runtime/Streams.h"
#include "platform/ui/Types.h"

namespace plat {

// ---------------------------------------------------------------- Colours
// 0x00BBGGRR; negative values (0x80000000 | index) stand for the system colours.
using TColor = Integer;

constexpr TColor SysColor(int index) {
    return static_cast<TColor>(0x80000000u + static_cast<unsigned>(index));
}

constexpr TColor clScrollBar = SysColor(0), clBackground = SysColor(1), clActiveCaption = SysColor(2),
                 clInactiveCaption = SysColor(3), clMenu = SysColor(4), clWindow = SysColor(5),
                 clWindowFrame = SysColor(6), clMenuText = SysColor(7), clWindowText = SysColor(8),
                 clCaptionText = SysColor(9), clActiveBorder = SysColor(10), clInactiveBorder = SysColor(11),
                 clAppWorkSpace = SysColor(12), clHighlight = SysColor(13), clHighlightText = SysColor(14),
                 clBtnFace = SysColor(15), clBtnShadow = SysColor(16), clGrayText = SysColor(17),
                 clBtnText = SysColor(18), clInactiveCaptionText = SysColor(19),
                 clBtnHighlight = SysColor(20), cl3DDkShadow = SysColor(21), cl3DLight = SysColor(22),
                 clInfoText = SysColor(23), clInfoBk = SysColor(24), clHotLight = SysColor(26),
                 clGradientActiveCaption = SysColor(27), clGradientInactiveCaption = SysColor(28),
                 clMenuHighlight = SysColor(29), clMenuBar = SysColor(30);

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clLtGray = 0xC0C0C0,
                 clDkGray = 0x808080, clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr Byte GetRValue(TColor c) {
    return static_cast<Byte>(c & 0xFF);
}
constexpr Byte GetGValue(TColor c) {
    return static_cast<Byte>((c >> 8) & 0xFF);
}
constexpr Byte GetBValue(TColor c) {
    return static_cast<Byte>((c >> 16) & 0xFF);
}

// A system colour as the desktop gives it (see SetSysColorSource), else from one fixed table;
// other values unchanged.
TColor ColorToRGB(TColor color);
// The RGB value of system colour index 0..30 (0 for unknown indices).
TColor GetSysColor(int index);
// Where the system colours come from: a window system installs its theme's colours here (the
// source answers clNone for an index it has no colour for). nullptr: the fixed table, the same on
// every machine.
using TSysColorSource = TColor (*)(int index);
void SetSysColorSource(TSysColorSource source);

// Names as saved in forms: "clBtnFace", or "$00BBGGRR" for other values.
bool ColorToIdent(TColor color, String& ident);
bool IdentToColor(const String& ident, TColor& color);
String ColorToString(TColor color);
TColor StringToColor(const String& s); // EConvertError for text that is neither a name nor a number

// ---------------------------------------------------------------- Screen resolution
// The logical resolution fonts use to turn points into pixels; 96 unless an application sets it.
Integer ScreenPixelsPerInch();
void SetScreenPixelsPerInch(Integer ppi);

// ---------------------------------------------------------------- Tools
enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Set<TFontStyle, 8>;
constexpr auto fsBold = TFontStyle::fsBold;
constexpr auto fsItalic = TFontStyle::fsItalic;
constexpr auto fsUnderline = TFontStyle::fsUnderline;
constexpr auto fsStrikeOut = TFontStyle::fsStrikeOut;
enum class TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = Byte;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255;

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode {
    pmBlack,
    pmWhite,
    pmNop,
    pmNot,
    pmCopy,
    pmNotCopy,
    pmMergePenNot,
    pmMaskPenNot,
    pmMergeNotPen,
    pmMaskNotPen,
    pmMerge,
    pmNotMerge,
    pmMask,
    pmNotMask,
    pmXor,
    pmNotXor
};
enum class TBrushStyle {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

// What a device context needs to draw with each tool: plain values, compared as a whole.
struct TFontData {
    String Name = "MS Sans Serif";
    Integer Height = -11; // pixels; negative: character height, positive: cell height
    TFontStyles Style;
    TColor Color = clWindowText;
    TFontCharset Charset = DEFAULT_CHARSET;
    TFontPitch Pitch = TFontPitch::fpDefault;
    Integer Orientation = 0; // tenths of a degree, anticlockwise
    // Glyph widths in percent of the font's own at this height; 0 (or 100) leaves them as they
    // are. A picture stretched more across than down draws its texts stretched with it.
    Integer Stretch = 0;
    bool operator==(const TFontData& o) const = default;
};
struct TPenData {
    TColor Color = clBlack;
    Integer Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    TPenMode Mode = TPenMode::pmCopy;
    bool operator==(const TPenData& o) const = default;
};
struct TBrushData {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    bool operator==(const TBrushData& o) const = default;
};

// Base of the tools: OnChange fires once for every change of value, never for an assignment
// that leaves the value as it was.
class TGraphicsObject : public TPersistent {
public:
    TNotifyEvent OnChange;

protected:
    virtual void Changed();
};

class TFont : public TGraphicsObject {
public:
    TFont();
    void Assign(const TPersistent* source) override;

    const String& Name() const { return FData.Name; }
    void SetName(const String& name);
    // Points at PixelsPerInch; Height and Size are two views of one value.
    Integer Size() const;
    void SetSize(Integer points);
    Integer Height() const { return FData.Height; }
    void SetHeight(Integer pixels);
    TFontStyles Style() const { return FData.Style; }
    void SetStyle(TFontStyles style);
    TColor Color() const { return FData.Color; }
    void SetColor(TColor color);
    TFontCharset Charset() const { return FData.Charset; }
    void SetCharset(TFontCharset charset);
    TFontPitch Pitch() const { return FData.Pitch; }
    void SetPitch(TFontPitch pitch);
    Integer Orientation() const { return FData.Orientation; }
    void SetOrientation(Integer tenths);
    Integer PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(Integer ppi); // keeps Height, so Size reads differently

    const TFontData& Data() const { return FData; }
    void SetData(const TFontData& data);

private:
    TFontData FData;
    Integer FPixelsPerInch;
};

class TPen : public TGraphicsObject {
public:
    void Assign(const TPersistent* source) override;
    TColor Color() const { return FData.Color; }
    void SetColor(TColor color);
    Integer Width() const { return FData.Width; }
    void SetWidth(Integer width);
    TPenStyle Style() const { return FData.Style; }
    void SetStyle(TPenStyle style);
    TPenMode Mode() const { return FData.Mode; }
    void SetMode(TPenMode mode);
    const TPenData& Data() const { return FData; }
    void SetData(const TPenData& data);

private:
    TPenData FData;
};

class TBrush : public TGraphicsObject {
public:
    void Assign(const TPersistent* source) override;
    TColor Color() const { return FData.Color; }
    // A colour makes a clear brush solid again, as on the platform.
    void SetColor(TColor color);
    TBrushStyle Style() const { return FData.Style; }
    void SetStyle(TBrushStyle style);
    const TBrushData& Data() const { return FData; }
    void SetData(const TBrushData& data);

private:
    TBrushData FData;
};

// ---------------------------------------------------------------- Text and drawing constants
// DrawText formats.
constexpr Cardinal DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                   DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                   DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
                   DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000,
                   DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
                   DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
                   DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;
// ExtTextOut options.
constexpr Cardinal ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_RTLREADING = 0x80;
// Text alignment of TextOut and ExtTextOut: where (X, Y) lies on the text.
constexpr Cardinal TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                   TA_BOTTOM = 8, TA_BASELINE = 24, TA_RTLREADING = 256;
// DrawEdge.
constexpr Cardinal BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
                   BDR_OUTER = 0x3, BDR_INNER = 0xC, EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6,
                   EDGE_BUMP = 0x9;
constexpr Cardinal BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_TOPLEFT = 0x3,
                   BF_BOTTOMRIGHT = 0xC, BF_RECT = 0xF, BF_MIDDLE = 0x800, BF_SOFT = 0x1000,
                   BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000;
// GetDeviceCaps indices.
constexpr Integer HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88,
                  LOGPIXELSY = 90, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112,
                  PHYSICALOFFSETY = 113;

// Raster operations of CopyRect.
enum class TCopyMode {
    cmSrcCopy,
    cmSrcPaint,
    cmSrcAnd,
    cmSrcInvert,
    cmSrcErase,
    cmNotSrcCopy,
    cmNotSrcErase,
    cmMergePaint,
    cmDstInvert,
    cmBlackness,
    cmWhiteness
};

struct TTextMetric {
    Integer tmHeight = 0;
    Integer tmAscent = 0;
    Integer tmDescent = 0;
    Integer tmInternalLeading = 0;
    Integer tmExternalLeading = 0;
    Integer tmAveCharWidth = 0;
    Integer tmMaxCharWidth = 0;
};

class TGraphic;
class TCanvas;

// ---------------------------------------------------------------- Device context
// The drawing surface behind a canvas: a window being painted, a bitmap, a metafile being
// recorded, a printer page. Coordinates are logical; Save/Restore keep the origin and the clip.
// Rectangles exclude their right column and bottom row.
class TDeviceContext {
public:
    virtual ~TDeviceContext() = default;

    virtual int Save() = 0;
    virtual void Restore(int savedId) = 0; // back to the state of that Save (later saves dropped)
    // Drawing at (x, y) afterwards lands where (x + dx, y + dy) landed before.
    virtual void MoveOrigin(Integer dx, Integer dy) = 0;
    virtual TPoint Origin() const = 0;
    virtual void IntersectClip(const TRect& r) = 0;
    virtual void ExcludeClip(const TRect& r) = 0;
    // Back to the whole surface (or, while painting a window, the area being painted).
    virtual void ResetClip() = 0;
    virtual TRect ClipBox() const = 0;
    virtual bool RectVisible(const TRect& r) const = 0;
    // Mirrors x at the given width (right-to-left drawing); width <= 0 switches it off.
    virtual void SetMirror(Integer width) {}

    // Lines through the points; the last point itself is not drawn, as on the platform.
    virtual void Polyline(const TPoint* points, int count, const TPenData& pen) = 0;
    // Several polylines with one pen: counts[i] points each, taken in order from points. Devices
    // that keep what they draw (a metafile) override it to keep the batch as one drawing.
    virtual void PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData& pen);
    virtual void FillRect(const TRect& r, const TBrushData& brush) = 0;
    // Outline with the pen inside the rectangle, interior with the brush.
    virtual void Rectangle(const TRect& r, const TPenData& pen, const TBrushData& brush) = 0;
    virtual void Ellipse(const TRect& r, const TPenData& pen, const TBrushData& brush) = 0;
    virtual void Polygon(const TPoint* points, int count, const TPenData& pen, const TBrushData& brush) = 0;
    // The dotted focus frame, drawn by inverting pixels, so drawing it twice removes it.
    virtual void DrawFocusRect(const TRect& r) = 0;
    virtual void InvertRect(const TRect& r) = 0;
    // One line of text with its top-left corner at (x, y); background filled with *opaque when
    // given (the text cell, or *opaqueRect when given); clipped to *clip when given.
    virtual void TextOut(Integer x, Integer y, const String& text, const TFontData& font,
                         const TBrushData* opaque, const TRect* opaqueRect, const TRect* clip,
                         bool rightToLeft) = 0;
    virtual TSize TextExtent(const String& text, const TFontData& font) = 0;
    virtual TTextMetric TextMetrics(const TFontData& font) = 0;
    // The advance of one character in fractions of a pixel, so that advances add up along a line
    // without rounding; devices that can measure finer than whole pixels override it.
    virtual Double CharAdvance(char32_t cp, const TFontData& font);
    virtual void DrawGraphic(const TRect& dest, const TGraphic& graphic) = 0;
    virtual void CopyRect(const TRect& dest, TDeviceContext& source, const TRect& sourceRect,
                          TCopyMode mode) = 0;
    virtual TColor GetPixel(Integer x, Integer y) = 0; // clNone outside the surface or where unreadable
    virtual void SetPixel(Integer x, Integer y, TColor color) = 0;
    virtual Integer GetDeviceCaps(Integer index) = 0;
};

// ---------------------------------------------------------------- Pictures
// A picture that cannot be read (damaged, truncated, unknown kind) or written.
PLAT_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// A picture that can draw itself on a canvas and be loaded and saved. The raster kinds (bitmap,
// PNG, JPEG) live with the window system's image support.
class TGraphic : public TPersistent {
public:
    virtual Integer Width() const = 0;
    virtual Integer Height() const = 0;
    virtual void SetWidth(Integer w) = 0;
    virtual void SetHeight(Integer h) = 0;
    virtual bool Empty() const = 0;
    // A new picture of the same kind with the same contents (nullptr for kinds that cannot copy).
    virtual std::unique_ptr<TGraphic> Clone() const { return nullptr; }
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromFile(const String& fileName);
    // Written to a temporary file beside the target and renamed over it only when complete.
    virtual void SaveToFile(const String& fileName) const;

    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    TNotifyEvent OnChange;

    // Draws into rect, stretched to it; called by TCanvas::Draw and StretchDraw.
    virtual void Draw(TCanvas& canvas, const TRect& rect) const;

protected:
    virtual void Changed();

private:
    bool FTransparent = false;
    bool FModified = false;
};

// ---------------------------------------------------------------- Canvas
// Keeps the font, pen, brush and pen position and draws through its device context. A canvas
// without a context gets one from CreateHandle when it first needs to draw or measure; the base
// class has none to give and raises EInvalidOperation "Canvas does not allow drawing".
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;

    TFont* Font() const { return FFont.get(); }
    void SetFont(const TFont* font) { FFont->Assign(font); }
    TPen* Pen() const { return FPen.get(); }
    void SetPen(const TPen* pen) { FPen->Assign(pen); }
    TBrush* Brush() const { return FBrush.get(); }
    void SetBrush(const TBrush* brush) { FBrush->Assign(brush); }
    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(const TPoint& p) { FPenPos = p; }
    TCopyMode CopyMode() const { return FCopyMode; }
    void SetCopyMode(TCopyMode mode) { FCopyMode = mode; }
    // ETO_RTLREADING and friends added to every TextOut.
    Cardinal TextFlags() const { return FTextFlags; }
    void SetTextFlags(Cardinal flags) { FTextFlags = flags; }
    Cardinal TextAlign() const { return FTextAlign; }
    void SetTextAlign(Cardinal flags) { FTextAlign = flags; }

    TDeviceContext* Handle();           // creates one when needed
    void SetHandle(TDeviceContext* dc); // not owned
    bool HandleAllocated() const { return FHandle != nullptr; }

    // Lines and shapes.
    void MoveTo(Integer x, Integer y);
    void LineTo(Integer x, Integer y); // the end point is not drawn
    void Polyline(const std::vector<TPoint>& points);
    void Polyline(const TPoint* points, int count);
    // Several polylines in one call: counts[i] points each, taken in order from points.
    void PolyPolyline(const std::vector<TPoint>& points, const std::vector<Integer>& counts);
    void Polygon(const std::vector<TPoint>& points);
    void Rectangle(Integer x1, Integer y1, Integer x2, Integer y2);
    void Rectangle(const TRect& r);
    void Ellipse(Integer x1, Integer y1, Integer x2, Integer y2);
    void Ellipse(const TRect& r);
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r); // one pixel in the brush colour
    void DrawFocusRect(const TRect& r);
    void InvertRect(const TRect& r);
    // Raised or sunken edges in the system's 3-D colours (BDR_..., BF_...); with BF_ADJUST the
    // rectangle shrinks by what was drawn.
    void DrawEdge(TRect& r, Cardinal edge, Cardinal flags);

    // Text. TextOut and TextRect anchor (x, y) at the text's top-left corner (see TextAlign).
    Integer TextWidth(const String& text);
    Integer TextHeight(const String& text);
    TSize TextExtent(const String& text);
    TTextMetric TextMetrics();
    void TextOut(Integer x, Integer y, const String& text);
    // Fills rect with the brush (unless clear) and draws text at (x, y) clipped to rect.
    void TextRect(const TRect& rect, Integer x, Integer y, const String& text);
    void ExtTextOut(Integer x, Integer y, Cardinal options, const TRect* rect, const String& text);
    // Lays text out in rect by the DT_ format and draws it, or with DT_CALCRECT only measures
    // it and moves rect's right and bottom edges. Returns the height of the text.
    Integer DrawText(const String& text, TRect& rect, Cardinal format);

    // Pictures and pixels.
    void Draw(Integer x, Integer y, const TGraphic* graphic);
    void StretchDraw(const TRect& rect, const TGraphic* graphic);
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    TColor Pixels(Integer x, Integer y);
    void SetPixels(Integer x, Integer y, TColor color);

    // Clipping: ClipRect is the bounding box of what can be drawn now. SaveClip returns a token
    // for RestoreClip, which undoes every IntersectClipRect and origin move made since.
    TRect ClipRect();
    int SaveClip();
    void RestoreClip(int token);
    void IntersectClipRect(const TRect& r);
    void ExcludeClipRect(const TRect& r);
    void MoveOrigin(Integer dx, Integer dy);
    // Mirrors drawing at a width (right-to-left reading); 0 switches it off.
    void SetMirror(Integer width);
    Integer GetDeviceCaps(Integer index);

protected:
    virtual void CreateHandle();
    TDeviceContext& RequiredHandle();

private:
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TBrush> FBrush;
    TDeviceContext* FHandle = nullptr;
    TPoint FPenPos;
    TCopyMode FCopyMode = TCopyMode::cmSrcCopy;
    Cardinal FTextFlags = 0;
    Cardinal FTextAlign = 0;
};

// Draws Width nested one-pixel frames, top-left in topColor and bottom-right in bottomColor,
// and shrinks rect by Width on every side.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, Integer width);
Integer DrawText(TCanvas& canvas, const String& text, TRect& rect, Cardinal format);

} // namespace plat
