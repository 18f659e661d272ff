#pragma once
// Shared by the metafile recorder, player and picture: byte access, record numbers, the header
// examination and the recorder's device context.

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <tuple>

#include "platform/ui/Metafile.h"

namespace plat::mf {

// ---------------------------------------------------------------- Little-endian bytes
class TWriter {
public:
    explicit TWriter(std::vector<Byte>& out) : FOut(out) {}
    void U8(unsigned v) { FOut.push_back(static_cast<Byte>(v)); }
    void U16(unsigned v) {
        const Byte b[2] = {static_cast<Byte>(v & 0xFF), static_cast<Byte>((v >> 8) & 0xFF)};
        FOut.insert(FOut.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        const Byte b[4] = {static_cast<Byte>(v & 0xFF), static_cast<Byte>((v >> 8) & 0xFF),
                           static_cast<Byte>((v >> 16) & 0xFF), static_cast<Byte>(v >> 24)};
        FOut.insert(FOut.end(), b, b + 4);
    }
    void I16(int v) { U16(static_cast<uint16_t>(static_cast<int16_t>(v))); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const Byte*>(p);
        FOut.insert(FOut.end(), b, b + n);
    }
    void Zeros(size_t n) { FOut.insert(FOut.end(), n, 0); }
    size_t Size() const { return FOut.size(); }
    // Overwrites a 32-bit value written earlier (record sizes known only at the end).
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            FOut[at + i] = static_cast<Byte>(v >> (8 * i));
    }
    void PatchU16(size_t at, unsigned v) {
        FOut[at] = static_cast<Byte>(v & 0xFF);
        FOut[at + 1] = static_cast<Byte>((v >> 8) & 0xFF);
    }

private:
    std::vector<Byte>& FOut;
};

// Reads fields of one record; every access is checked against the record's own size, so a record
// that claims less than its fields need is malformed rather than read past.
class TRecord {
public:
    TRecord(const Byte* data, size_t size) : FData(data), FSize(size) {}
    size_t Size() const { return FSize; }
    bool Has(size_t offset, size_t bytes) const { return offset <= FSize && bytes <= FSize - offset; }
    void Need(size_t offset, size_t bytes) const;
    uint8_t U8(size_t at) const {
        Need(at, 1);
        return FData[at];
    }
    uint16_t U16(size_t at) const {
        Need(at, 2);
        return static_cast<uint16_t>(FData[at] | (FData[at + 1] << 8));
    }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const {
        Need(at, 4);
        return static_cast<uint32_t>(FData[at]) | (static_cast<uint32_t>(FData[at + 1]) << 8) |
               (static_cast<uint32_t>(FData[at + 2]) << 16) | (static_cast<uint32_t>(FData[at + 3]) << 24);
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
    const Byte* Ptr(size_t at, size_t bytes) const {
        Need(at, bytes);
        return FData + at;
    }

private:
    const Byte* FData;
    size_t FSize;
};

[[noreturn]] void Malformed();

// ---------------------------------------------------------------- Record numbers
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_POLYGON = 3;
constexpr uint32_t EMR_POLYLINE = 4;
constexpr uint32_t EMR_POLYLINETO = 6;
constexpr uint32_t EMR_POLYPOLYLINE = 7;
constexpr uint32_t EMR_POLYPOLYGON = 8;
constexpr uint32_t EMR_SETWINDOWEXTEX = 9;
constexpr uint32_t EMR_SETWINDOWORGEX = 10;
constexpr uint32_t EMR_SETVIEWPORTEXTEX = 11;
constexpr uint32_t EMR_SETVIEWPORTORGEX = 12;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_SETMAPMODE = 17;
constexpr uint32_t EMR_SETBKMODE = 18;
constexpr uint32_t EMR_SETTEXTALIGN = 22;
constexpr uint32_t EMR_SETTEXTCOLOR = 24;
constexpr uint32_t EMR_SETBKCOLOR = 25;
constexpr uint32_t EMR_MOVETOEX = 27;
constexpr uint32_t EMR_EXCLUDECLIPRECT = 29;
constexpr uint32_t EMR_INTERSECTCLIPRECT = 30;
constexpr uint32_t EMR_SAVEDC = 33;
constexpr uint32_t EMR_RESTOREDC = 34;
constexpr uint32_t EMR_SELECTOBJECT = 37;
constexpr uint32_t EMR_CREATEPEN = 38;
constexpr uint32_t EMR_CREATEBRUSHINDIRECT = 39;
constexpr uint32_t EMR_DELETEOBJECT = 40;
constexpr uint32_t EMR_ELLIPSE = 42;
constexpr uint32_t EMR_RECTANGLE = 43;
constexpr uint32_t EMR_LINETO = 54;
constexpr uint32_t EMR_EXTSELECTCLIPRGN = 75;
constexpr uint32_t EMR_STRETCHDIBITS = 81;
constexpr uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr uint32_t EMR_EXTTEXTOUTW = 84;
constexpr uint32_t EMR_POLYGON16 = 86;
constexpr uint32_t EMR_POLYLINE16 = 87;
constexpr uint32_t EMR_POLYLINETO16 = 89;
constexpr uint32_t EMR_POLYPOLYLINE16 = 90;
constexpr uint32_t EMR_POLYPOLYGON16 = 91;
constexpr uint32_t EMR_EXTCREATEPEN = 95;
constexpr uint32_t EMF_SIGNATURE = 0x464D4520; // " EMF"
constexpr uint32_t SRCCOPY = 0x00CC0020;
// The largest bitmap a record may hold, in pixels either way: beyond it a picture is refused
// rather than allocated.
constexpr int32_t kMaxBitmapSide = 1 << 15;
constexpr uint32_t STOCK_OBJECT = 0x80000000;
constexpr uint32_t WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
                   NULL_PEN = 8;

constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SAVEDC = 0x001E;
constexpr uint16_t META_SETBKMODE = 0x0102;
constexpr uint16_t META_SETMAPMODE = 0x0103;
constexpr uint16_t META_RESTOREDC = 0x0127;
constexpr uint16_t META_SELECTOBJECT = 0x012D;
constexpr uint16_t META_SETTEXTALIGN = 0x012E;
constexpr uint16_t META_DELETEOBJECT = 0x01F0;
constexpr uint16_t META_SETBKCOLOR = 0x0201;
constexpr uint16_t META_SETTEXTCOLOR = 0x0209;
constexpr uint16_t META_SETWINDOWORG = 0x020B;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;
constexpr uint16_t META_SETVIEWPORTORG = 0x020D;
constexpr uint16_t META_SETVIEWPORTEXT = 0x020E;
constexpr uint16_t META_LINETO = 0x0213;
constexpr uint16_t META_MOVETO = 0x0214;
constexpr uint16_t META_CREATEPENINDIRECT = 0x02FA;
constexpr uint16_t META_CREATEFONTINDIRECT = 0x02FB;
constexpr uint16_t META_CREATEBRUSHINDIRECT = 0x02FC;
constexpr uint16_t META_POLYGON = 0x0324;
constexpr uint16_t META_POLYLINE = 0x0325;
constexpr uint16_t META_EXCLUDECLIPRECT = 0x0415;
constexpr uint16_t META_INTERSECTCLIPRECT = 0x0416;
constexpr uint16_t META_ELLIPSE = 0x0418;
constexpr uint16_t META_RECTANGLE = 0x041B;
constexpr uint16_t META_TEXTOUT = 0x0521;
constexpr uint16_t META_POLYPOLYGON = 0x0538;
constexpr uint16_t META_EXTTEXTOUT = 0x0A32;
// Records that create an object this player does not draw with; they still take a slot.
constexpr uint16_t META_DIBCREATEPATTERNBRUSH = 0x0142;
constexpr uint16_t META_CREATEPALETTE = 0x00F7;
constexpr uint16_t META_CREATEPATTERNBRUSH = 0x01F9;
constexpr uint16_t META_CREATEREGION = 0x06FF;
constexpr uint32_t WMF_PLACEABLE_KEY = 0x9AC6CDD7;

constexpr int TRANSPARENT_MODE = 1, OPAQUE_MODE = 2;
constexpr int MM_TEXT = 1, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;

// ---------------------------------------------------------------- Examination and playback
struct TPictureInfo {
    bool Enhanced = true;
    TPoint FrameOrigin; // picture coordinates
    TSize FrameSize;
    Integer Inch = 96;
    TSize Device{1920, 1080};
    size_t BodyStart = 0, BodyEnd = 0; // the records between header and end record
    Cardinal Records = 0;              // records in the body
    Integer Handles = 0;
    Cardinal MaxRecord = 0;
};

// Checks the header and walks every record of a whole file; EInvalidGraphic when malformed.
TPictureInfo Examine(const Byte* data, size_t size);

// Plays body records (EMF or WMF), mapping the frame onto dest.
void PlayRecords(const Byte* body, size_t size, bool enhanced, Integer handles, const TRect& frame,
                 TDeviceContext& dc, const TRect& dest);

} // namespace plat::mf

namespace plat {

// The device context of a metafile canvas: turns the primitives into records of one format.
class TMetafileRecorder : public TDeviceContext {
public:
    TMetafileRecorder(bool enhanced, TDeviceContext& reference, const TRect* frame);
    ~TMetafileRecorder() override;

    int Save() override;
    void Restore(int savedId) override;
    void MoveOrigin(Integer dx, Integer dy) override;
    TPoint Origin() const override { return FState.Origin; }
    void IntersectClip(const TRect& r) override;
    void ExcludeClip(const TRect& r) override;
    void ResetClip() override;
    TRect ClipBox() const override;
    bool RectVisible(const TRect& r) const override;

    void Polyline(const TPoint* points, int count, const TPenData& pen) override;
    void PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData& pen) override;
    void FillRect(const TRect& r, const TBrushData& brush) override;
    void Rectangle(const TRect& r, const TPenData& pen, const TBrushData& brush) override;
    void Ellipse(const TRect& r, const TPenData& pen, const TBrushData& brush) override;
    void Polygon(const TPoint* points, int count, const TPenData& pen, const TBrushData& brush) override;
    // Pixel inversion has no lasting picture; a recording keeps nothing of it.
    void DrawFocusRect(const TRect&) override {}
    void InvertRect(const TRect&) override {}
    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData* opaque,
                 const TRect* opaqueRect, const TRect* clip, bool rightToLeft) override;
    TSize TextExtent(const String& text, const TFontData& font) override;
    TTextMetric TextMetrics(const TFontData& font) override;
    void DrawGraphic(const TRect& dest, const TGraphic& graphic) override;
    void CopyRect(const TRect&, TDeviceContext&, const TRect&, TCopyMode) override {}
    TColor GetPixel(Integer, Integer) override { return clNone; }
    void SetPixel(Integer x, Integer y, TColor color) override;
    Integer GetDeviceCaps(Integer index) override;

    // The body written so far and what the header needs.
    std::vector<Byte>& Body() { return FBody; }
    Cardinal Records() const { return FRecords; }
    Integer Handles() const { return FNextObject; }
    Cardinal MaxRecord() const { return FMaxRecord; }
    // The bounds of everything drawn, in picture coordinates (empty when nothing was).
    TRect DrawnBounds() const { return FBounds; }
    bool Enhanced() const { return FEnhanced; }

private:
    enum class TKind { Pen, Brush, Font };
    struct TState {
        TPoint Origin;
        TRect Clip;                                     // picture coordinates
        uint32_t Pen = NONE, Brush = NONE, Font = NONE; // selected object handles
        TColor TextColor = clBlack, BkColor = clWhite;
        int BkMode = mf::OPAQUE_MODE;
    };
    static constexpr uint32_t NONE = 0xFFFFFFFF;
    size_t Begin(uint32_t type); // starts a record, returns its offset
    void End(size_t start);      // completes its size
    // A whole record of a size known up front (a multiple of 4, or of 2 in a Windows metafile),
    // zero-filled after its header: the frequent records are written in one piece.
    Byte* Append(uint32_t type, size_t bytes);
    TPoint Abs(const TPoint& p) const { return {p.X + FState.Origin.X, p.Y + FState.Origin.Y}; }
    void Touch(const TRect& logical); // grows the drawn bounds
    void Coord(Integer v) const;      // WMF: must fit 16 bits
    void Point16(mf::TWriter& w, Integer x, Integer y);
    void RectRecord(uint32_t emfType, uint16_t wmfFunc, const TRect& r);
    void SelectPen(const TPenData& pen);
    void SelectBrush(const TBrushData& brush);
    void SelectFont(const TFontData& font);
    void Select(uint32_t handle, uint32_t& current);
    void SetTextColor(TColor c);
    void SetBkColor(TColor c);
    void SetBkMode(int mode);
    void Lines(const TPoint* points, const Integer* counts, int parts, const TPenData& pen);
    // The dx array of a text into FDx.
    void Advances(const String& text, const TFontData& font, bool wide);

    bool FEnhanced;
    TDeviceContext& FRef;
    std::vector<Byte> FBody;
    Cardinal FRecords = 0;
    Cardinal FMaxRecord = 0;
    Integer FNextObject; // EMF handles start at 1 (0 is the metafile itself), WMF ones at 0
    TRect FBounds;
    bool FAnyDrawn = false;
    TState FState;
    std::vector<TState> FSaved;
    std::map<std::tuple<TColor, Integer, int>, uint32_t> FPens;
    std::map<std::tuple<TColor, int>, uint32_t> FBrushes;
    std::map<std::tuple<String, Integer, unsigned, int, int, int>, uint32_t> FFonts;
    std::optional<TFontData> FLastFontSelected; // the font of the last SelectFont, and its handle
    uint32_t FLastFontHandle = 0;
    // Fractional advances per font handle: ASCII in a table (NaN until measured), the rest by
    // code point.
    struct TAdvances {
        std::array<Double, 128> Ascii;
        std::unordered_map<char32_t, Double> Other;
        TAdvances() { Ascii.fill(std::numeric_limits<Double>::quiet_NaN()); }
    };
    std::map<uint32_t, TAdvances> FAdvances;
    uint32_t FAdvancesFont = NONE; // the handle FLastAdvances belongs to
    TAdvances* FLastAdvances = nullptr;
    std::vector<Integer> FDx;
    std::optional<std::tuple<TColor, int>> FLastBrushKey; // the last brush selected, and its handle
    uint32_t FLastBrushHandle = 0;
    std::map<uint32_t, Integer> FCellHeights;                            // per font handle
};

} // namespace plat
