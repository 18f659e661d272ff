// Reading metafiles: the header checks, the record walk and the player that turns records back
// into device-context calls. Files come from anywhere, so every field is read through a record
// that knows its own size, and nothing is allocated for a count the record cannot hold.

#include <cmath>
#include <unordered_map>

#include "platform/ui/MetafilePrivate.h"

namespace plat::mf {

// Raises Malformed unless the bytes from offset for bytes lie inside the record, so a reader can
// check a whole block (a bitmap's bits, a font's fixed fields) once before reading into it.
void TRecord::Need(size_t offset, size_t bytes) const {
    if (!Has(offset, bytes)) Malformed();
}

// Every check in this file ends here. It always throws, so callers such as Examine may end on it
// without returning a value, and a TPlayer being unwound still restores its device context.
void Malformed() {
    throw EInvalidGraphic("Metafile is not valid");
}

namespace {

// Turns a computed coordinate or size into an Integer. Values are pinned to ±2^30 before rounding,
// so a huge scale factor cannot overflow the conversion: 1e12 gives 1073741824.
Integer Clamp(double v) {
    constexpr double limit = 1 << 30;
    // NaN is the only value unequal to itself. std::clamp would pass it through, and lround has no
    // defined result for it.
    if (!(v == v)) return 0;
    return static_cast<Integer>(std::lround(std::clamp(v, -limit, limit)));
}

// ---------------------------------------------------------------- Header examination
TPictureInfo ExamineEmf(const Byte* data, size_t size) {
    // Converts an EMF header into picture coordinates whose unit is a reference-device pixel, then
    // walks the records to find the body's end. The header's frame is in 0.01 mm and is multiplied
    // by the device's pixels per 0.01 mm.
    TPictureInfo info;
    info.Enhanced = true;
    TRecord head(data, size);
    // head spans the whole input only so the header size can be read. h then limits reads to the
    // header itself, so an offset beyond a short header fails instead of reading record bytes.
    const uint32_t headerSize = head.U32(4);
    // 88 bytes is the smallest header this reads (up to the millimetre size at 84). The size must
    // be a multiple of 4 and fit in the input.
    if (headerSize < 88 || headerSize % 4 || headerSize > size) Malformed();
    TRecord h(data, headerSize);
    const uint32_t bytes = h.U32(48);
    // bytes is the picture's stated total length. It must cover the header and stay within the
    // input; the walk below never passes it, so any data after it is ignored.
    if (bytes < headerSize || bytes > size) Malformed();
    info.Handles = h.U16(56);
    const TRect frame(h.I32(24), h.I32(28), h.I32(32), h.I32(36));
    const Integer devX = h.I32(72), devY = h.I32(76), mmX = h.I32(80), mmY = h.I32(84);
    // Device pixels per 0.01 mm, from the micrometre size where the header has it.
    double perHmmX = 0, perHmmY = 0;
    // With a micrometre size, devX 1920 and 508000 µm give 1920 × 10 / 508000 ≈ 0.0378 pixels per
    // 0.01 mm. The millimetre branch with mmX 508 gives 1920 / 50800, the same value. With
    // neither, 96 pixels per inch is assumed.
    if (headerSize >= 108 && h.I32(100) > 0 && h.I32(104) > 0 && devX > 0 && devY > 0) {
        perHmmX = devX * 10.0 / h.I32(100);
        perHmmY = devY * 10.0 / h.I32(104);
    } else if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
        perHmmX = devX / (mmX * 100.0);
        perHmmY = devY / (mmY * 100.0);
    } else {
        perHmmX = perHmmY = 96 / 2540.0;
    }
    if (devX > 0 && devY > 0) info.Device = TSize(devX, devY);
    // Pixels per inch come from the same factor: 0.0378 × 2540 = 96. The result is kept within 1
    // to 100000, so Inch is never zero.
    info.Inch = std::clamp<Integer>(Clamp(perHmmX * 2540), 1, 100000);
    info.FrameOrigin = TPoint(Clamp(frame.Left * perHmmX), Clamp(frame.Top * perHmmY));
    // The subtraction is done in double, so a frame spanning the whole 32-bit range cannot
    // overflow. A frame that is empty or inverted is rejected below.
    info.FrameSize = TSize(Clamp((static_cast<double>(frame.Right) - frame.Left) * perHmmX),
                           Clamp((static_cast<double>(frame.Bottom) - frame.Top) * perHmmY));
    if (info.FrameSize.cx <= 0 || info.FrameSize.cy <= 0) Malformed();

    // BodyStart and BodyEnd bound the records between the header and the end record, matching
    // Records(), which excludes both.
    size_t at = headerSize;
    info.BodyStart = at;
    for (;;) {
        // The subtraction cannot wrap, because each accepted record keeps at within bytes.
        if (bytes - at < 8) Malformed(); // no end record
        TRecord r(data + at, bytes - at);
        const uint32_t type = r.U32(0), rsize = r.U32(4);
        // Keeping rsize within bytes - at keeps each record, and so the next record's start,
        // inside the stated length.
        if (rsize < 8 || rsize % 4 || rsize > bytes - at) Malformed();
        if (type == EMR_EOF) {
            info.BodyEnd = at;
            break;
        }
        // A second header inside the body is rejected rather than counted.
        if (type == EMR_HEADER) Malformed();
        // Records counts the body's records only; the end record is not counted.
        ++info.Records;
        at += rsize;
    }
    return info;
}

// Reads a Windows metafile whose 18-byte header begins at start (22 when a placeable header
// precedes it) and walks its records to the end record. The frame and inch come from the placeable
// header, or without one from the last window origin and extent the records set.
TPictureInfo ExamineWmf(const Byte* data, size_t size, size_t start, bool placeable) {
    TPictureInfo info;
    info.Enhanced = false;
    TRecord all(data, size);
    if (placeable) {
        // The placeable header holds the bounding box as four signed 16-bit values, followed by
        // the units per inch. Zero units per inch is rejected.
        const TRect box(all.I16(6), all.I16(8), all.I16(10), all.I16(12));
        info.Inch = all.U16(14);
        if (info.Inch == 0) Malformed();
        info.FrameOrigin = TPoint(box.Left, box.Top);
        info.FrameSize = TSize(box.Right - box.Left, box.Bottom - box.Top);
    }
    const uint16_t type = all.U16(start), headerWords = all.U16(start + 2);
    // The type must be 1 or 2 and the header exactly 9 words, the same test Examine uses for a
    // bare WMF.
    if ((type != 1 && type != 2) || headerWords != 9) Malformed();
    // The file size is counted in 16-bit words. Held in 64 bits, words * 2 cannot overflow before
    // it is compared with the bytes left.
    const uint64_t words = all.U32(start + 6);
    if (words * 2 < 18 || words * 2 > size - start) Malformed();
    info.Handles = all.U16(start + 10);
    const size_t end = start + static_cast<size_t>(words) * 2;
    size_t at = start + 18;
    info.BodyStart = at;
    TPoint windowOrg;
    TSize windowExt;
    for (;;) {
        // end - at never wraps, because each accepted record keeps at within end. Fewer than 6
        // bytes cannot hold a record's size and function.
        if (end - at < 6) Malformed();
        TRecord r(data + at, end - at);
        const uint64_t rwords = r.U32(0);
        const uint16_t func = r.U16(4);
        // A record is at least 3 words (a 32-bit size and a 16-bit function) and must end at or
        // before end.
        if (rwords < 3 || rwords * 2 > end - at) Malformed();
        if (func == META_EOF) {
            info.BodyEnd = at;
            break;
        }
        // These records store y before x, so x is read from offset 8. Only the last record of each
        // kind counts.
        if (func == META_SETWINDOWORG) windowOrg = TPoint(r.I16(8), r.I16(6));
        if (func == META_SETWINDOWEXT) windowExt = TSize(r.I16(8), r.I16(6));
        // MaxRecord keeps the largest record in words; the end record is left out.
        info.MaxRecord = std::max<Cardinal>(info.MaxRecord, static_cast<Cardinal>(rwords));
        ++info.Records;
        at += static_cast<size_t>(rwords) * 2;
    }
    if (!placeable) {
        // Without the placeable header the window is the only size the picture states.
        info.Inch = 96;
        // For example, a window extent of (-1000, 500) with origin (10, 20) gives a frame at (10,
        // 20), 1000 × 500 in size.
        info.FrameOrigin = windowOrg;
        info.FrameSize = TSize(std::abs(windowExt.cx), std::abs(windowExt.cy));
    }
    // Both paths end here. An empty or inverted placeable box, or a picture that never sets its
    // window extent, is malformed.
    if (info.FrameSize.cx <= 0 || info.FrameSize.cy <= 0) Malformed();
    return info;
}

} // namespace

// Tells the format from its first bytes and hands over to the matching examiner. The order is: an
// EMF header record with the signature at 40, then the placeable key, then a bare WMF header of
// type 1 or 2 with 9 words. Each size test comes before its reads, so those reads lie inside the
// input.
TPictureInfo Examine(const Byte* data, size_t size) {
    TRecord all(data, size);
    if (size >= 44 && all.U32(0) == EMR_HEADER && all.U32(40) == EMF_SIGNATURE) return ExamineEmf(data, size);
    if (size >= 22 && all.U32(0) == WMF_PLACEABLE_KEY) return ExamineWmf(data, size, 22, true);
    if (size >= 18 && (all.U16(0) == 1 || all.U16(0) == 2) && all.U16(2) == 9)
        return ExamineWmf(data, size, 0, false);
    // Anything else is not a metafile. Malformed throws, so the function never falls off its end.
    Malformed();
}

// ---------------------------------------------------------------- Player
namespace {

// The pixels of a bitmap record, handed to the device as a picture it stretches.
class TPixelPicture : public TGraphic, public IRasterPixels {
public:
    // Holds the pixels of one bitmap record for the single DrawGraphic call that shows them. The
    // size is fixed by the record, so the setters do nothing.
    TPixelPicture(std::vector<uint32_t> pixels, TSize size) : FPixels(std::move(pixels)), FSize(size) {}
    Integer Width() const override { return FSize.cx; }
    Integer Height() const override { return FSize.cy; }
    void SetWidth(Integer) override {}
    void SetHeight(Integer) override {}
    bool Empty() const override { return FPixels.empty(); }
    void LoadFromStream(TStream&) override { throw EInvalidGraphic("A metafile bitmap cannot be loaded"); }
    void SaveToStream(TStream&) const override { throw EInvalidGraphic("A metafile bitmap cannot be saved"); }
    // Hands out a copy and keeps its own pixels, so the call can be repeated.
    bool RasterPixels(std::vector<uint32_t>& pixels, TSize& size) const override {
        pixels = FPixels;
        size = FSize;
        return true;
    }

private:
    std::vector<uint32_t> FPixels;
    TSize FSize;
};

// Keeps the drawing state of the recording device (pen, brush, font, mapping, current position),
// applies each record either to that state or to dc, and maps logical coordinates through window,
// viewport and frame onto dest. One player serves one play of one body.
class TPlayer {
public:
    TPlayer(bool enhanced, Integer handles, const TRect& frame, TDeviceContext& dc, const TRect& dest)
        : FEnhanced(enhanced), FFrame(frame), FDC(dc), FDest(dest) {
        // The object table starts at the size the header names; a negative count gives an empty
        // table. EMF records then address slots by index.
        FObjects.resize(static_cast<size_t>(std::max<Integer>(0, handles)));
        // The starting state is a cosmetic pen (width 0, which Pen() draws one pixel wide), black
        // text and a 16-pixel Arial font.
        FState.Pen.Width = 0;
        FState.Font.Color = clBlack;
        FState.Font.Name = "Arial";
        FState.Font.Height = -16;
        // The WMF player reads no viewport records, so its window starts as the frame. Records
        // that never set a window still land on dest.
        if (!enhanced) {
            FState.MapMode = MM_ANISOTROPIC;
            FState.WOrg = frame.TopLeft();
            FState.WExt = TSize(frame.Width(), frame.Height());
        }
        // Everything the player does to dc happens above this save. The destructor restores it, so
        // the caller's clip and state return even when a malformed record throws partway through
        // play.
        FBaseSave = FDC.Save();
        FDC.IntersectClip(FDest);
    }
    ~TPlayer() { FDC.Restore(FBaseSave); }

    void PlayEmf(const Byte* body, size_t size);
    void PlayWmf(const Byte* body, size_t size);

private:
    // Other marks a slot that is taken but has nothing to select (palettes, pattern brushes,
    // regions). NewSlot does not reuse it, and SelectObject ignores it.
    enum class TKind { Free, Other, Pen, Brush, Font };
    struct TObject {
        TKind Kind = TKind::Free;
        TPenData Pen;
        TBrushData Brush;
        TFontData Font;
    };
    // This is what SaveDC pushes and RestoreDC pops: the recorded device's attributes, kept apart
    // from dc's own saves in FSaveIds.
    struct TState {
        TPenData Pen;
        TBrushData Brush;
        TFontData Font;
        TColor TextColor = clBlack, BkColor = clWhite;
        uint32_t BkMode = OPAQUE_MODE, Align = 0;
        TPoint Pos;
        int MapMode = MM_TEXT;
        TPoint WOrg, VOrg;
        TSize WExt{1, 1}, VExt{1, 1};
    };

    // Logical coordinates to the picture's own (the frame's) and on to the target.
    double ScaleX() const {
        // For an EMF the factor is dest/frame, times viewport/window in the isotropic and
        // anisotropic modes. For a WMF the frame width cancels, leaving dest width over window
        // extent: dest 200 and window 500 give 0.4. A zero window extent counts as 1.
        double s = FDest.Width() / static_cast<double>(FFrame.Width());
        if (!FEnhanced) return s * FFrame.Width() / (FState.WExt.cx ? FState.WExt.cx : 1);
        if (FState.MapMode == MM_ISOTROPIC || FState.MapMode == MM_ANISOTROPIC)
            s *= static_cast<double>(FState.VExt.cx) / (FState.WExt.cx ? FState.WExt.cx : 1);
        return s;
    }
    double ScaleY() const {
        double s = FDest.Height() / static_cast<double>(FFrame.Height());
        if (!FEnhanced) return s * FFrame.Height() / (FState.WExt.cy ? FState.WExt.cy : 1);
        if (FState.MapMode == MM_ISOTROPIC || FState.MapMode == MM_ANISOTROPIC)
            s *= static_cast<double>(FState.VExt.cy) / (FState.WExt.cy ? FState.WExt.cy : 1);
        return s;
    }
    // Logical to target coordinates before rounding to pixels.
    double MapX(double x) const {
        // An EMF's viewport origin shifts the picture by its distance from the frame's left,
        // scaled as frame units are; a WMF ignores it. Example: dest left 10, WOrg 100, scale 0.5
        // and VOrg at the frame's left map x 300 to 10 + 200 × 0.5 = 110.
        const double vx = FEnhanced ? FState.VOrg.X - FFrame.Left : 0;
        return FDest.Left + (x - FState.WOrg.X) * ScaleX() +
               vx * FDest.Width() / static_cast<double>(FFrame.Width());
    }
    double MapY(double y) const {
        const double vy = FEnhanced ? FState.VOrg.Y - FFrame.Top : 0;
        return FDest.Top + (y - FState.WOrg.Y) * ScaleY() +
               vy * FDest.Height() / static_cast<double>(FFrame.Height());
    }
    TPoint Map(double x, double y) const { return TPoint(Clamp(MapX(x)), Clamp(MapY(y))); }
    TRect MapRect(const TRect& r) const {
        // A negative scale swaps corners. Normalising keeps Left ≤ Right and Top ≤ Bottom for the
        // device.
        return NormalizeRect(TRect(Map(r.Left, r.Top), Map(r.Right, r.Bottom)));
    }
    TPenData Pen() const {
        TPenData p = FState.Pen;
        // Width scales with the horizontal factor only and never drops below one pixel, so a
        // cosmetic width 0 or a shrunk hairline still draws.
        const double w = p.Width * std::fabs(ScaleX());
        p.Width = std::max<Integer>(1, Clamp(w));
        return p;
    }
    TFontData Font() {
        TFontData f = FState.Font;
        f.Color = FState.TextColor;
        Integer h = Clamp(f.Height * std::fabs(ScaleY()));
        // A height that rounds to 0 is kept at 1 pixel, with the recorded sign.
        if (h == 0) h = f.Height < 0 ? -1 : 1;
        f.Height = h;
        // The stretch is measured from the recorded font and both scales; see Stretch.
        f.Stretch = Stretch(FState.Font, h, std::fabs(ScaleX()));
        return f;
    }
    Integer Stretch(const TFontData& recorded, Integer height, double scaleX);

    // EMF records name the slot they fill. An index past the header's table is malformed; the
    // table is not grown for it.
    TObject& Slot(uint32_t index) {
        if (index >= FObjects.size()) Malformed();
        return FObjects[index];
    }
    // A Windows metafile puts each new object in the lowest free slot.
    TObject& NewSlot() {
        // Free slots are reused lowest first, so the numbers match the handles that later WMF
        // select and delete records use. The table grows past the header's count only up to 65535
        // slots, the 16-bit handle range.
        for (TObject& o : FObjects)
            if (o.Kind == TKind::Free) return o;
        if (FObjects.size() >= 65535) Malformed();
        FObjects.emplace_back();
        return FObjects.back();
    }
    void SelectObject(uint32_t index);
    void SelectStock(uint32_t index);
    void SaveDC() {
        // Each recorded save pairs a state copy with a dc save, so RestoreDC undoes both together.
        FStack.push_back(FState);
        FSaveIds.push_back(FDC.Save());
    }
    void RestoreDC(int32_t n) {
        const int64_t depth = static_cast<int64_t>(FStack.size());
        // A negative n counts back from the top; a positive n names a save by its 1-based number.
        // At depth 3, n = -1 gives target 2 (the latest save), and n = 1 gives target 0, which
        // empties the stack. A target outside the stack is ignored.
        const int64_t target = n < 0 ? depth + n : static_cast<int64_t>(n) - 1;
        if (target < 0 || target >= depth) return;
        // Restoring dc to that save also discards the later dc saves, so both stacks shrink to
        // target.
        FDC.Restore(FSaveIds[static_cast<size_t>(target)]);
        FState = FStack[static_cast<size_t>(target)];
        FStack.resize(static_cast<size_t>(target));
        FSaveIds.resize(static_cast<size_t>(target));
    }
    void ResetClip() {
        // The clip is reset by returning to the innermost save and saving again; the new id
        // replaces the old one through the reference. At the outermost level the clip to dest is
        // applied again, as in the constructor.
        int& id = FSaveIds.empty() ? FBaseSave : FSaveIds.back();
        FDC.Restore(id);
        id = FDC.Save();
        if (FSaveIds.empty()) FDC.IntersectClip(FDest);
    }
    void Lines(const std::vector<TPoint>& pts) {
        if (pts.size() < 2) return;
        std::vector<TPoint> d(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            d[i] = Map(pts[i].X, pts[i].Y);
        const TPenData pen = Pen();
        std::vector<TThinLine> thin;
        // Axis-aligned hairline segments are moved onto their pixel in d before drawing. They are
        // remembered only after drawing, together with dc's clip at that moment.
        PlaceThinLines(pts, d, 0, pts.size(), pen, thin);
        FDC.Polyline(d.data(), static_cast<int>(d.size()), pen);
        KeepThinLines(thin);
    }
    void Poly(const std::vector<TPoint>& pts) {
        if (pts.size() < 2) return;
        std::vector<TPoint> d(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            d[i] = Map(pts[i].X, pts[i].Y);
        // Polygons take no part in thin-line placement; they are mapped point by point and filled
        // with the current brush.
        FDC.Polygon(d.data(), static_cast<int>(d.size()), Pen(), FState.Brush);
    }
    void PolyPolyline(const std::vector<TPoint>& pts, const std::vector<Integer>& counts) {
        std::vector<TPoint> d(pts.size());
        for (size_t i = 0; i < pts.size(); ++i)
            d[i] = Map(pts[i].X, pts[i].Y);
        const TPenData pen = Pen();
        std::vector<TThinLine> thin;
        size_t from = 0;
        for (Integer n : counts) {
            // The caller checks that counts sum to pts.size(), so each run stays inside pts.
            PlaceThinLines(pts, d, from, static_cast<size_t>(n), pen, thin);
            from += static_cast<size_t>(n);
        }
        FDC.PolyPolyline(d.data(), counts.data(), static_cast<int>(counts.size()), pen);
        KeepThinLines(thin);
    }
    struct TThinLine;
    void PlaceThinLines(const std::vector<TPoint>& pts, std::vector<TPoint>& d, size_t from, size_t count,
                        const TPenData& pen, std::vector<TThinLine>& placed) const;
    void KeepThinLines(std::vector<TThinLine>& placed);
    void Filled(const TRect& logical, const TRect& pixels);
    // advance: the width the text took where it was recorded, in logical units (the sum of its
    // record's character advances; 0 when the record has none).
    void Text(Integer x, Integer y, const String& text, Cardinal options, const TRect* rect,
              Int64 advance = 0);
    void Bitmap(const TRecord& r);
    void Rect(const TRect& r0) {
        // Without a pen the right column and bottom row stay empty; stretched, that is the
        // logical rectangle one smaller, not the stretched one less a pixel.
        if (FState.Pen.Style == TPenStyle::psClear) {
            const TRect r = NormalizeRect(r0);
            // Example at scale 0.5: a clear-pen rectangle (0, 0, 10, 10) fills (0, 0, 9, 9)
            // mapped, which rounds to (0, 0, 5, 5). Taking the mapped (0, 0, 5, 5) and removing a
            // pixel would give (0, 0, 4, 4).
            const TRect logical(r.Left, r.Top, r.Right - 1, r.Bottom - 1), pixels = MapRect(logical);
            FDC.FillRect(pixels, FState.Brush);
            // Only solid fills are checked against the remembered thin lines.
            if (FState.Brush.Style == TBrushStyle::bsSolid) Filled(logical, pixels);
        } else {
            const TRect pixels = MapRect(r0);
            FDC.Rectangle(pixels, Pen(), FState.Brush);
            if (FState.Brush.Style == TBrushStyle::bsSolid) Filled(NormalizeRect(r0), pixels);
        }
    }

    bool FEnhanced;
    TRect FFrame;
    TDeviceContext& FDC;
    TRect FDest;
    int FBaseSave = 0;
    TState FState;
    std::vector<TState> FStack;
    std::vector<int> FSaveIds;
    std::vector<TObject> FObjects;
    struct TStretch {
        TFontData Recorded;
        Integer Height;
        double ScaleX;
        Integer Stretch;
    };
    std::vector<TStretch> FStretches;
    // Lines drawn one pixel wide: their pixels, what they cover before rounding (across the
    // line) and the clip they were drawn in; found by the row or column they lie on.
    struct TThinLine {
        TPoint A, B;
        TPenData Pen;
        bool Across;
        double Low, High;
        TRect Clip;
    };
    std::vector<TThinLine> FThin;
    std::unordered_multimap<Integer, size_t> FThinRows, FThinCols;
};

// Shrunk, a line thinner than a pixel covers no pixel's centre, while the fills on either side of
// it each take the pixels whose centres they cover. Rounding its position alone can put the line
// outside its own rectangle (the last row of a table falls off the picture) or onto the pixel of a
// fill that comes later (the next row) and paints it over; a line on the edge between two cells
// loses half of itself to the next one on paper too, and all of itself when shrunk. A line must
// not vanish, so a thin line along an axis goes on the pixel that holds its middle, and a fill
// that takes that pixel without covering all of the line gives the pixel back to the line.
void TPlayer::PlaceThinLines(const std::vector<TPoint>& pts, std::vector<TPoint>& d, size_t from,
                             size_t count, const TPenData& pen, std::vector<TThinLine>& placed) const {
    // Only a pen that comes out exactly one pixel wide, solid and copying, is placed. Any other
    // pen draws where Map put it.
    if (pen.Width != 1 || pen.Style != TPenStyle::psSolid || pen.Mode != TPenMode::pmCopy) return;
    // The pen's own width (a pixel for a cosmetic pen) around the points: an odd width has the
    // middle of their pixel as its middle, an even one the pixel's edge.
    const Integer own = std::max<Integer>(1, FState.Pen.Width);
    // Example: with a cosmetic pen, a horizontal line at y = 10, dest top 0, window origin 0 and
    // scaleY 0.5 gives middle = MapY(10.5) = 5.25. That puts it on pixel 5, with width max(1, 0.5)
    // = 1, covering 4.75 to 5.75.
    const double odd = own % 2 ? 0.5 : 0;
    for (size_t i = from; i + 1 < from + count; ++i) {
        const TPoint &a = pts[i], &b = pts[i + 1];
        const bool across = a.Y == b.Y && a.X != b.X, down = a.X == b.X && a.Y != b.Y;
        // Only horizontal and vertical segments are moved. Diagonal and zero-length segments keep
        // their mapped points.
        if (!across && !down) continue;
        const double scale = std::fabs(across ? ScaleY() : ScaleX());
        const double width = own > 1 ? own * scale : std::max(1.0, scale);
        const double middle = across ? MapY(a.Y + odd) : MapX(a.X + odd);
        const Integer pixel = Clamp(std::floor(middle));
        (across ? d[i].Y : d[i].X) = pixel;
        (across ? d[i + 1].Y : d[i + 1].X) = pixel;
        // The clip stays empty here; KeepThinLines fills it in after the device has drawn.
        placed.push_back({d[i], d[i + 1], pen, across, middle - width / 2, middle + width / 2, TRect()});
    }
}

void TPlayer::KeepThinLines(std::vector<TThinLine>& placed) {
    if (placed.empty()) return;
    // Past 100000 remembered lines, all of them are forgotten at once. Fills after that no longer
    // give pixels back to the earlier lines.
    if (FThin.size() + placed.size() > 100000) {
        FThin.clear();
        FThinRows.clear();
        FThinCols.clear();
    }
    const TRect clip = FDC.ClipBox();
    for (TThinLine& l : placed) {
        l.Clip = clip;
        FThin.push_back(l);
        (l.Across ? FThinRows : FThinCols).emplace(l.Across ? l.A.Y : l.A.X, FThin.size() - 1);
    }
}

void TPlayer::Filled(const TRect& logical, const TRect& pixels) {
    if (FThin.empty() || pixels.IsEmpty()) return;
    // These are the fill's edges in target pixels before rounding, compared with each line's Low
    // and High. kTouch absorbs floating error, so a fill that exactly reaches a line's edge still
    // counts as covering it.
    const double top = std::min(MapY(logical.Top), MapY(logical.Bottom)),
                 bottom = std::max(MapY(logical.Top), MapY(logical.Bottom)),
                 left = std::min(MapX(logical.Left), MapX(logical.Right)),
                 right = std::max(MapX(logical.Left), MapX(logical.Right));
    constexpr double kTouch = 1e-6;
    struct TBack {
        size_t Line;
        Integer From, To;
    };
    std::vector<TBack> back;
    // Lines are looked for on the fill's outer rows and columns only: one further in lies within it.
    auto look = [&](const std::unordered_multimap<Integer, size_t>& index, Integer at, bool across) {
        auto [from, to] = index.equal_range(at);
        for (auto it = from; it != to; ++it) {
            const TThinLine& l = FThin[it->second];
            const double low = across ? top : left, high = across ? bottom : right;
            // Example: a line covering 4.75 to 5.75 is not covered by a fill running from 5.5 to
            // 20, so its pixels in row 5 are given back.
            if (low <= l.Low + kTouch && high >= l.High - kTouch) continue; // the fill covers it all
            const Integer a0 = across ? std::min(l.A.X, l.B.X) : std::min(l.A.Y, l.B.Y),
                          a1 = across ? std::max(l.A.X, l.B.X) : std::max(l.A.Y, l.B.Y);
            const Integer f0 = across ? pixels.Left : pixels.Top, f1 = across ? pixels.Right : pixels.Bottom;
            // The line and the fill must overlap along the line's direction in pixels. That
            // overlap is the part drawn again.
            if (a1 <= f0 || a0 >= f1) continue;
            back.push_back({it->second, std::max(a0, f0), std::min(a1, f1)});
        }
    };
    look(FThinRows, pixels.Top, true);
    // pixels.Bottom is exclusive, so Bottom - 1 is the last row. A one-row fill is looked up once,
    // so no line is queued twice.
    if (pixels.Bottom - 1 != pixels.Top) look(FThinRows, pixels.Bottom - 1, true);
    look(FThinCols, pixels.Left, false);
    if (pixels.Right - 1 != pixels.Left) look(FThinCols, pixels.Right - 1, false);
    // Only the part of the line the fill took is drawn again.
    for (const TBack& b : back) {
        const TThinLine& l = FThin[b.Line];
        // Each redraw uses the clip the line was first drawn in, so a line never reappears where
        // its own clip had cut it.
        const int saved = FDC.Save();
        FDC.IntersectClip(l.Clip);
        const TPoint points[2] = {l.Across ? TPoint(b.From, l.A.Y) : TPoint(l.A.X, b.From),
                                  l.Across ? TPoint(b.To, l.A.Y) : TPoint(l.A.X, b.To)};
        FDC.Polyline(points, 2, l.Pen);
        FDC.Restore(saved);
    }
}

// Texts keep the width they were recorded with, scaled across as the picture is, so that a text
// still fits the box drawn around it however the picture is stretched: the font's height follows
// the picture down, and its glyphs are widened or narrowed to make up the difference. Font sizes
// are whole pixels and small sizes are not proportional, so the factor is measured on a sample
// rather than taken from the two scales.
Integer TPlayer::Stretch(const TFontData& recorded, Integer height, double scaleX) {
    // A zero height or a rotated font keeps its recorded stretch.
    if (recorded.Height == 0 || recorded.Orientation != 0) return recorded.Stretch;
    // Entries are keyed by recorded font, scaled height and horizontal factor, so texts in one
    // font at one scale are measured once.
    for (const TStretch& s : FStretches)
        if (s.Height == height && s.ScaleX == scaleX && s.Recorded == recorded) return s.Stretch;
    static const String sample = "0123456789 $,.% ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";
    TFontData own = recorded;
    own.Color = clBlack;
    // wanted is the sample's width at the recorded size, scaled across as the picture is. natural
    // is its width at the scaled height with no stretch. Example: 500 × 0.5 = 250 wanted against
    // 230 natural gives a stretch of 109.
    const double wanted = FDC.TextExtent(sample, own).cx * scaleX;
    own.Height = height;
    own.Stretch = 0;
    const double natural = FDC.TextExtent(sample, own).cx;
    Integer stretch = 0;
    if (wanted > 0 && natural > 0) {
        stretch = std::clamp<Integer>(Clamp(100 * wanted / natural), 1, 4000);
        // 100 is stored as 0, which Text reads as unstretched.
        if (stretch == 100) stretch = 0;
    }
    // The cache is dropped whole once it holds 64 entries.
    if (FStretches.size() >= 64) FStretches.clear();
    FStretches.push_back({recorded, height, scaleX, stretch});
    return stretch;
}

void TPlayer::SelectStock(uint32_t index) {
    // Any stock index not listed (fonts, palettes and the rest) leaves the state as it is.
    switch (index) {
    case 0: // white, light grey, grey, dark grey, black brushes
    case 1:
    case 2:
    case 3:
    case 4: {
        static const TColor colors[] = {clWhite, 0xC0C0C0, 0x808080, 0x404040, clBlack};
        FState.Brush = TBrushData{colors[index], TBrushStyle::bsSolid};
        break;
    }
    case NULL_BRUSH:
        FState.Brush = TBrushData{clWhite, TBrushStyle::bsClear};
        break;
    case WHITE_PEN:
    case BLACK_PEN:
        // Stock pens are cosmetic (width 0).
        FState.Pen = TPenData{index == WHITE_PEN ? clWhite : clBlack, 0};
        break;
    case NULL_PEN:
        FState.Pen.Style = TPenStyle::psClear;
        break;
    default:
        break;
    }
}

void TPlayer::SelectObject(uint32_t index) {
    // Only EMF handles carry the stock flag; in a WMF that bit would just make an index past the
    // table.
    if (FEnhanced && (index & STOCK_OBJECT)) return SelectStock(index & ~STOCK_OBJECT);
    if (index >= FObjects.size()) return; // a handle that never existed selects nothing
    const TObject& o = FObjects[index];
    switch (o.Kind) {
    case TKind::Pen:
        FState.Pen = o.Pen;
        break;
    case TKind::Brush:
        FState.Brush = o.Brush;
        break;
    case TKind::Font:
        FState.Font = o.Font;
        break;
    default:
        break;
    }
}

TPenData PenFrom(uint32_t style, Integer width, uint32_t color) {
    TPenData p;
    // Colours keep their low 24 bits. The style comes from the low 4 bits, and values past 6 draw
    // solid.
    p.Color = static_cast<TColor>(color & 0xFFFFFF);
    p.Width = std::max<Integer>(0, width);
    const uint32_t s = style & 0xF;
    p.Style = s <= 6 ? static_cast<TPenStyle>(s) : TPenStyle::psSolid;
    return p;
}

TBrushData BrushFrom(uint32_t style, uint32_t color, uint32_t hatch) {
    TBrushData b;
    b.Color = static_cast<TColor>(color & 0xFFFFFF);
    // Style 1 is hollow. Style 2 with hatch 0 to 5 maps onto six hatch styles counted from
    // bsHorizontal. Every other combination draws solid in the brush colour.
    if (style == 1)
        b.Style = TBrushStyle::bsClear;
    else if (style == 2 && hatch <= 5)
        b.Style =
            static_cast<TBrushStyle>(static_cast<int>(TBrushStyle::bsHorizontal) + static_cast<int>(hatch));
    else
        b.Style = TBrushStyle::bsSolid;
    return b;
}

TFontData FontFrom(const TRecord& r, size_t at, bool wide) {
    // The fixed fields of the logical font, 32-bit in an EMF and 16-bit in a WMF.
    TFontData f;
    // Field i sits at at + i × n. Field 0 is read as the height, field 2 as the orientation and
    // field 4 as the weight; the byte fields start at b, after five numbers.
    const size_t n = wide ? 4 : 2;
    auto num = [&](size_t i) -> Integer { return wide ? r.I32(at + i * n) : r.I16(at + i * n); };
    f.Height = num(0);
    f.Orientation = num(2);
    const Integer weight = num(4);
    const size_t b = at + 5 * n;
    TFontStyles style;
    // Weights of 600 and above count as bold.
    if (weight >= 600) style += fsBold;
    if (r.U8(b)) style += fsItalic;
    if (r.U8(b + 1)) style += fsUnderline;
    if (r.U8(b + 2)) style += fsStrikeOut;
    f.Style = style;
    f.Charset = r.U8(b + 3);
    // The pitch comes from the low two bits of the byte at b + 7.
    const unsigned pitch = r.U8(b + 7) & 3;
    f.Pitch = pitch == 1 ? TFontPitch::fpFixed : pitch == 2 ? TFontPitch::fpVariable : TFontPitch::fpDefault;
    const size_t face = b + 8;
    if (wide) {
        WideString name;
        // The face name is read up to 32 characters and stops at a NUL or at the record's end, so
        // an unterminated name cannot run past the record.
        for (size_t i = 0; i < 32 && r.Has(face + i * 2, 2); ++i) {
            const char16_t c = r.U16(face + i * 2);
            if (!c) break;
            name.push_back(c);
        }
        f.Name = WideToUtf8(name);
    } else {
        String name;
        for (size_t i = 0; i < 32 && r.Has(face + i, 1); ++i) {
            const char c = static_cast<char>(r.U8(face + i));
            if (!c) break;
            name.push_back(c);
        }
        f.Name = Cp1252ToUtf8(name);
    }
    if (f.Name.empty()) f.Name = "Arial";
    return f;
}

void TPlayer::Text(Integer x, Integer y, const String& text, Cardinal options, const TRect* rect,
                   Int64 advance) {
    TFontData font = Font();
    // With TA_UPDATECP the recorded current position replaces the record's point.
    TPoint p = (FState.Align & TA_UPDATECP) ? Map(FState.Pos.X, FState.Pos.Y) : Map(x, y);
    // Empty text has no extent, but it may still paint its opaque box below.
    TSize ext = text.empty() ? TSize() : FDC.TextExtent(text, font);
    // The stretch measured on a sample fits texts on average; a text whose own glyphs come out
    // wider than the room it took where it was recorded would run past the box or the clip that
    // held it (a right-aligned date lost half its last letter), so it is narrowed to that room.
    if (advance > 0 && ext.cx > 0 && font.Orientation == 0) {
        // Example: an advance of 100 at scaleX 0.5 gives room 50. A text measuring 55 at stretch
        // 109 tries floor(109 × 50 / 55) = 99, clamped to at most 108 so each try narrows, and is
        // measured again. There are at most 8 tries.
        const double room = static_cast<double>(advance) * std::fabs(ScaleX());
        const Integer limit = std::max<Integer>(1, Clamp(std::floor(room + 0.5)));
        Integer stretch = font.Stretch > 0 ? font.Stretch : 100;
        for (int tries = 0; ext.cx > limit && stretch > 1 && tries < 8; ++tries) {
            stretch = std::clamp<Integer>(Clamp(std::floor(stretch * static_cast<double>(limit) / ext.cx)), 1,
                                          stretch - 1);
            font.Stretch = stretch;
            ext = FDC.TextExtent(text, font);
        }
    }
    // A centred or right-aligned text moves left by half or all of its measured width.
    switch (FState.Align & TA_CENTER) {
    case TA_CENTER:
        p.X -= ext.cx / 2;
        break;
    case TA_RIGHT:
        p.X -= ext.cx;
        break;
    default:
        break;
    }
    // p becomes the text's top-left corner: a baseline point moves up by the ascent, a bottom
    // point by the text's height.
    switch (FState.Align & TA_BASELINE) {
    case TA_BASELINE:
        p.Y -= FDC.TextMetrics(font).tmAscent;
        break;
    case TA_BOTTOM:
        p.Y -= ext.cy;
        break;
    default:
        break;
    }
    const TBrushData bk{FState.BkColor, TBrushStyle::bsSolid};
    TRect mapped;
    if (rect) mapped = MapRect(*rect);
    const TRect* opaqueRect = rect && (options & ETO_OPAQUE) ? &mapped : nullptr;
    TRect clipRect = mapped;
    // Only with advances can the recorded extent be checked against the box. left is where the
    // recorded text began, found by the same alignment rules.
    if (rect && (options & ETO_CLIPPED) && advance > 0) {
        // A text that lay within its clip across where it was recorded is not cut across here:
        // at another size, or at a finer density, its glyphs can reach a pixel further than
        // their advances measure.
        const Integer at = (FState.Align & TA_UPDATECP) ? FState.Pos.X : x;
        const Int64 left = (FState.Align & TA_CENTER) == TA_CENTER  ? at - advance / 2
                           : (FState.Align & TA_CENTER) == TA_RIGHT ? at - advance
                                                                    : at;
        const TRect box = NormalizeRect(*rect);
        if (left >= box.Left && left + advance <= box.Right) {
            // The clip is widened to one pixel past each side of the drawn text; it is never
            // narrowed.
            clipRect.Left = std::min(clipRect.Left, p.X - 1);
            clipRect.Right = std::max(clipRect.Right, p.X + ext.cx + 1);
        }
    }
    const TRect* clip = rect && (options & ETO_CLIPPED) ? &clipRect : nullptr;
    const TBrushData* opaque = opaqueRect || FState.BkMode == OPAQUE_MODE ? &bk : nullptr;
    if (text.empty() && !opaqueRect) return;
    FDC.TextOut(p.X, p.Y, text, font, opaque, opaqueRect, clip, options & ETO_RTLREADING);
    // An opaque box is a solid fill like a rectangle, so the thin lines it painted over are given
    // back.
    if (opaqueRect) Filled(*rect, mapped);
}

void TPlayer::Bitmap(const TRecord& r) {
    // Reads the destination and source rectangles, and the offsets and sizes within the record of
    // the bitmap header and the bits.
    const Integer xDest = r.I32(24), yDest = r.I32(28), xSrc = r.I32(32), ySrc = r.I32(36);
    const Integer cxSrc = r.I32(40), cySrc = r.I32(44), cxDest = r.I32(72), cyDest = r.I32(76);
    const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
    if (cbBmi < 40) Malformed();
    // Both blocks must lie inside the record before any field of them is read.
    r.Need(offBmi, cbBmi);
    r.Need(offBits, cbBits);
    const uint32_t headerSize = r.U32(offBmi);
    const int32_t w = r.I32(offBmi + 4), h0 = r.I32(offBmi + 8);
    const uint16_t bpp = r.U16(offBmi + 14);
    const uint32_t compression = r.U32(offBmi + 16);
    if (headerSize < 40 || headerSize > cbBmi) Malformed();
    // A negative height means the rows run top-down. Both sides are bounded by kMaxBitmapSide,
    // which bounds the pixel buffer.
    if (w <= 0 || h0 == 0 || w > kMaxBitmapSide || h0 > kMaxBitmapSide || h0 < -kMaxBitmapSide) Malformed();
    if ((bpp != 24 && bpp != 32) || compression != 0) return; // kinds of bitmap this player does not draw
    const int32_t h = std::abs(h0);
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 9 bytes and are stored in 12.
    const size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    if (stride * static_cast<size_t>(h) > cbBits) Malformed();
    // The source rectangle counts rows from the bottom in a bottom-up bitmap.
    TRect src;
    // Example: in a bottom-up bitmap 100 rows high, ySrc 10 and cySrc 20 select rows 70 to 89
    // counted from the top.
    const TRect want = Bounds(xSrc, h0 > 0 ? h - ySrc - cySrc : ySrc, cxSrc, cySrc);
    // The source rectangle is cut to the bitmap; if they do not overlap, nothing is drawn.
    if (!IntersectRect(src, NormalizeRect(want), TRect(0, 0, w, h))) return;
    const Byte* bits = r.Ptr(offBits, stride * static_cast<size_t>(h));
    std::vector<uint32_t> pixels(static_cast<size_t>(src.Width()) * static_cast<size_t>(src.Height()));
    const size_t each = bpp / 8;
    for (Integer y = 0; y < src.Height(); ++y) {
        const Integer row = src.Top + y;
        const Byte* line = bits + static_cast<size_t>(h0 > 0 ? h - 1 - row : row) * stride;
        for (Integer x = 0; x < src.Width(); ++x) {
            const Byte* p = line + static_cast<size_t>(src.Left + x) * each;
            // Bytes come as blue, green, red; the fourth byte of a 32-bit pixel is dropped, giving
            // 0x00RRGGBB.
            pixels[static_cast<size_t>(y) * static_cast<size_t>(src.Width()) + static_cast<size_t>(x)] =
                p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
        }
    }
    const TPixelPicture picture(std::move(pixels), TSize(src.Width(), src.Height()));
    // The destination is mapped like any rectangle, so the bitmap stretches with the picture.
    FDC.DrawGraphic(MapRect(Bounds(xDest, yDest, cxDest, cyDest)), picture);
}

// ---------------------------------------------------------------- EMF records
void TPlayer::PlayEmf(const Byte* body, size_t size) {
    // Plays an EMF body. Each record's size is checked before its fields are read; state records
    // update FState, and drawing records go through the helpers above.
    size_t at = 0;
    // A tail too short for a record head ends play, as the end record does.
    while (size - at >= 8) {
        TRecord head(body + at, size - at);
        const uint32_t type = head.U32(0), rsize = head.U32(4);
        // The size is checked again here, so this walk stays in bounds on its own.
        if (rsize < 8 || rsize > size - at) Malformed();
        // r covers only this record, so every field read below is bounded by the record's own
        // size.
        const TRecord r(body + at, rsize);
        // at moves on before the record is handled, so any handler can break without affecting the
        // walk.
        at += rsize;
        auto rect = [&](size_t o) { return TRect(r.I32(o), r.I32(o + 4), r.I32(o + 8), r.I32(o + 12)); };
        // Points of a poly record: count at countAt, points from pointsAt, 16 or 32 bits each.
        auto points = [&](size_t pointsAt, uint64_t count, bool small) {
            const uint64_t each = small ? 4 : 8;
            // The count is compared with the number of points the record's remaining bytes can
            // hold before anything is allocated. A pointsAt beyond the record leaves room for
            // none.
            if (count > (r.Size() - std::min<size_t>(pointsAt, r.Size())) / each) Malformed();
            std::vector<TPoint> pts(static_cast<size_t>(count));
            for (size_t i = 0; i < pts.size(); ++i) {
                const size_t o = pointsAt + i * each;
                pts[i] = small ? TPoint(r.I16(o), r.I16(o + 2)) : TPoint(r.I32(o), r.I32(o + 4));
            }
            return pts;
        };
        switch (type) {
        case EMR_EOF:
            return;
        case EMR_SETWINDOWEXTEX:
            // Mapping records only change FState; Map reads it again for each point.
            FState.WExt = TSize(r.I32(8), r.I32(12));
            break;
        case EMR_SETWINDOWORGEX:
            FState.WOrg = TPoint(r.I32(8), r.I32(12));
            break;
        case EMR_SETVIEWPORTEXTEX:
            FState.VExt = TSize(r.I32(8), r.I32(12));
            break;
        case EMR_SETVIEWPORTORGEX:
            FState.VOrg = TPoint(r.I32(8), r.I32(12));
            break;
        case EMR_SETMAPMODE:
            FState.MapMode = static_cast<int>(r.U32(8));
            break;
        case EMR_SETBKMODE:
            FState.BkMode = r.U32(8);
            break;
        case EMR_SETTEXTALIGN:
            FState.Align = r.U32(8);
            break;
        case EMR_SETTEXTCOLOR:
            FState.TextColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
            break;
        case EMR_SETBKCOLOR:
            FState.BkColor = static_cast<TColor>(r.U32(8) & 0xFFFFFF);
            break;
        case EMR_MOVETOEX:
            FState.Pos = TPoint(r.I32(8), r.I32(12));
            break;
        case EMR_LINETO: {
            const TPoint p(r.I32(8), r.I32(12));
            Lines({FState.Pos, p});
            FState.Pos = p;
            break;
        }
        case EMR_SAVEDC:
            SaveDC();
            break;
        case EMR_RESTOREDC:
            RestoreDC(r.I32(8));
            break;
        case EMR_INTERSECTCLIPRECT:
            FDC.IntersectClip(MapRect(rect(8)));
            break;
        case EMR_EXCLUDECLIPRECT:
            FDC.ExcludeClip(MapRect(rect(8)));
            break;
        case EMR_EXTSELECTCLIPRGN:
            // A region record with no region data and that mode clears the clip back to the
            // innermost save.
            if (r.U32(8) == 0 && r.U32(12) == 5) ResetClip();
            break;
        case EMR_SELECTOBJECT:
            SelectObject(r.U32(8));
            break;
        case EMR_DELETEOBJECT: {
            const uint32_t h = r.U32(8);
            // Deleting frees the slot for reuse. Stock handles and indexes past the table are
            // ignored.
            if (!(h & STOCK_OBJECT) && h < FObjects.size()) FObjects[h] = TObject();
            break;
        }
        case EMR_CREATEPEN: {
            TObject& o = Slot(r.U32(8));
            o = TObject{TKind::Pen, PenFrom(r.U32(12), r.I32(16), r.U32(24)), {}, {}};
            break;
        }
        case EMR_EXTCREATEPEN: {
            TObject& o = Slot(r.U32(8));
            TPenData p =
                PenFrom(r.U32(28), static_cast<Integer>(std::min<uint32_t>(r.U32(32), 1 << 20)), r.U32(40));
            if (r.U32(36) == 1) p.Style = TPenStyle::psClear; // a pen with a hollow brush draws nothing
            o = TObject{TKind::Pen, p, {}, {}};
            break;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            TObject& o = Slot(r.U32(8));
            o = TObject{TKind::Brush, {}, BrushFrom(r.U32(12), r.U32(16), r.U32(20)), {}};
            break;
        }
        case EMR_EXTCREATEFONTINDIRECTW: {
            TObject& o = Slot(r.U32(8));
            // The fixed part of the font must fit in the record; the face name is then read only
            // as far as the record goes.
            r.Need(12, 92);
            o = TObject{TKind::Font, {}, {}, FontFrom(r, 12, true)};
            break;
        }
        case 49: // CREATEPALETTE
        case 93: // CREATEMONOBRUSH
        case 94: // CREATEDIBPATTERNBRUSHPT
            Slot(r.U32(8)) = TObject{TKind::Other, {}, {}, {}};
            break;
        case EMR_RECTANGLE:
            Rect(rect(8));
            break;
        case EMR_ELLIPSE:
            FDC.Ellipse(MapRect(rect(8)), Pen(), FState.Brush);
            break;
        case EMR_POLYLINE16:
        case EMR_POLYLINE:
        case EMR_POLYGON16:
        case EMR_POLYGON:
        case EMR_POLYLINETO16:
        case EMR_POLYLINETO: {
            // The 16-bit forms store each point as two 16-bit values.
            const bool small = type == EMR_POLYLINE16 || type == EMR_POLYGON16 || type == EMR_POLYLINETO16;
            std::vector<TPoint> pts = points(28, r.U32(24), small);
            if (type == EMR_POLYLINETO16 || type == EMR_POLYLINETO) {
                // The -To forms start from the current position and leave it at their last point.
                pts.insert(pts.begin(), FState.Pos);
                FState.Pos = pts.back();
            }
            if (type == EMR_POLYGON16 || type == EMR_POLYGON)
                Poly(pts);
            else
                Lines(pts);
            break;
        }
        case EMR_POLYPOLYLINE16:
        case EMR_POLYPOLYLINE:
        case EMR_POLYPOLYGON16:
        case EMR_POLYPOLYGON: {
            const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
            const uint64_t parts = r.U32(24), total = r.U32(28);
            // Each count takes 4 bytes from offset 32, so parts is bounded by the record size
            // before counts is allocated.
            if (parts > (r.Size() - 32) / 4) Malformed();
            std::vector<Integer> counts(static_cast<size_t>(parts));
            uint64_t sum = 0;
            for (size_t i = 0; i < counts.size(); ++i) {
                const uint32_t n = r.U32(32 + i * 4);
                sum += n;
                // The running sum is checked at each count so it never passes total. The equality
                // check below then makes the counts split the points exactly.
                if (sum > total) Malformed();
                counts[i] = static_cast<Integer>(n);
            }
            if (sum != total) Malformed();
            const std::vector<TPoint> pts = points(32 + static_cast<size_t>(parts) * 4, total, small);
            if (type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYLINE) {
                PolyPolyline(pts, counts);
            } else {
                size_t from = 0;
                for (Integer n : counts) {
                    // Each polygon is drawn on its own with the same pen and brush.
                    Poly(std::vector<TPoint>(pts.begin() + from, pts.begin() + from + n));
                    from += static_cast<size_t>(n);
                }
            }
            break;
        }
        case EMR_STRETCHDIBITS:
            Bitmap(r);
            break;
        case EMR_EXTTEXTOUTW:
        case 83: { // EXTTEXTOUTA
            const bool wide = type == EMR_EXTTEXTOUTW;
            const Integer x = r.I32(36), y = r.I32(40);
            // The reference point, character count, string offset and options are read here, with
            // the box at 56 and the advances' offset at 72.
            const uint64_t chars = r.U32(44), offset = r.U32(48);
            const Cardinal options = r.U32(52);
            const TRect box = rect(56);
            const uint64_t bytes = chars * (wide ? 2 : 1);
            // Two comparisons are used so that offset + bytes is never computed and cannot
            // overflow.
            if (offset > r.Size() || bytes > r.Size() - offset) Malformed();
            String text;
            if (wide) {
                WideString s(static_cast<size_t>(chars), u'\0');
                for (size_t i = 0; i < s.size(); ++i)
                    s[i] = r.U16(static_cast<size_t>(offset) + i * 2);
                text = WideToUtf8(s);
            } else {
                text = Cp1252ToUtf8(
                    std::string_view(reinterpret_cast<const char*>(r.Ptr(offset, bytes)), bytes));
            }
            // The advances, one per character written, where the record has them.
            Int64 advance = 0;
            const uint32_t offDx = r.U32(72);
            // Advances are summed only when the whole array fits in the record. Otherwise advance
            // stays 0, and Text neither narrows the text nor widens its clip.
            if (offDx != 0 && chars > 0 && r.Has(offDx, static_cast<size_t>(chars) * 4))
                for (uint64_t i = 0; i < chars; ++i)
                    advance += r.I32(offDx + static_cast<size_t>(i) * 4);
            Text(x, y, text, options, (options & (ETO_OPAQUE | ETO_CLIPPED)) ? &box : nullptr, advance);
            break;
        }
        default:
            break; // records this player does not draw are skipped
        }
    }
}

// ---------------------------------------------------------------- WMF records
void TPlayer::PlayWmf(const Byte* body, size_t size) {
    // Plays a WMF body. Records are sized in 16-bit words, and their parameters follow a 6-byte
    // head.
    size_t at = 0;
    while (size - at >= 6) {
        TRecord head(body + at, size - at);
        const uint64_t words = head.U32(0);
        const uint16_t func = head.U16(4);
        // Fewer than 3 words cannot hold the head itself.
        if (words < 3 || words * 2 > size - at) Malformed();
        const TRecord r(body + at, static_cast<size_t>(words) * 2);
        at += static_cast<size_t>(words) * 2;
        // Rectangles are stored bottom, right, top, left.
        auto rect = [&]() { return TRect(r.I16(12), r.I16(10), r.I16(8), r.I16(6)); };
        auto points = [&](size_t pointsAt, int64_t count) {
            // The count comes from a signed 16-bit field or a sum, so a negative count is
            // malformed.
            if (count < 0 ||
                static_cast<uint64_t>(count) > (r.Size() - std::min<size_t>(pointsAt, r.Size())) / 4)
                Malformed();
            std::vector<TPoint> pts(static_cast<size_t>(count));
            for (size_t i = 0; i < pts.size(); ++i)
                pts[i] = TPoint(r.I16(pointsAt + i * 4), r.I16(pointsAt + i * 4 + 2));
            return pts;
        };
        switch (func) {
        case META_EOF:
            return;
        case META_SETWINDOWORG:
            FState.WOrg = TPoint(r.I16(8), r.I16(6));
            break;
        case META_SETWINDOWEXT:
            FState.WExt = TSize(r.I16(8), r.I16(6));
            break;
        case META_SETBKMODE:
            FState.BkMode = r.U16(6);
            break;
        case META_SETTEXTALIGN:
            FState.Align = r.U16(6);
            break;
        case META_SETTEXTCOLOR:
            FState.TextColor = static_cast<TColor>(r.U32(6) & 0xFFFFFF);
            break;
        case META_SETBKCOLOR:
            FState.BkColor = static_cast<TColor>(r.U32(6) & 0xFFFFFF);
            break;
        case META_SAVEDC:
            SaveDC();
            break;
        case META_RESTOREDC:
            RestoreDC(r.I16(6));
            break;
        case META_SELECTOBJECT:
            SelectObject(r.U16(6));
            break;
        case META_DELETEOBJECT: {
            const uint16_t h = r.U16(6);
            // WMF handles carry no stock flag.
            if (h < FObjects.size()) FObjects[h] = TObject();
            break;
        }
        case META_CREATEPENINDIRECT: {
            const TPenData p = PenFrom(r.U16(6), r.I16(8), r.U32(12));
            // Each WMF object lands in the lowest free slot, and later select and delete records
            // address it by that number.
            NewSlot() = TObject{TKind::Pen, p, {}, {}};
            break;
        }
        case META_CREATEBRUSHINDIRECT: {
            const TBrushData b = BrushFrom(r.U16(6), r.U32(8), r.U16(12));
            NewSlot() = TObject{TKind::Brush, {}, b, {}};
            break;
        }
        case META_CREATEFONTINDIRECT: {
            r.Need(6, 18);
            const TFontData f = FontFrom(r, 6, false);
            NewSlot() = TObject{TKind::Font, {}, {}, f};
            break;
        }
        case META_DIBCREATEPATTERNBRUSH:
        case META_CREATEPALETTE:
        case META_CREATEPATTERNBRUSH:
        case META_CREATEREGION:
            NewSlot() = TObject{TKind::Other, {}, {}, {}};
            break;
        case META_MOVETO:
            FState.Pos = TPoint(r.I16(8), r.I16(6));
            break;
        case META_LINETO: {
            const TPoint p(r.I16(8), r.I16(6));
            Lines({FState.Pos, p});
            FState.Pos = p;
            break;
        }
        case META_RECTANGLE:
            Rect(rect());
            break;
        case META_ELLIPSE:
            FDC.Ellipse(MapRect(rect()), Pen(), FState.Brush);
            break;
        case META_INTERSECTCLIPRECT:
            FDC.IntersectClip(MapRect(rect()));
            break;
        case META_EXCLUDECLIPRECT:
            FDC.ExcludeClip(MapRect(rect()));
            break;
        case META_POLYLINE:
            Lines(points(8, r.I16(6)));
            break;
        case META_POLYGON:
            Poly(points(8, r.I16(6)));
            break;
        case META_POLYPOLYGON: {
            const size_t parts = r.U16(6);
            // Each count is 2 bytes, starting at offset 8.
            if (parts > (r.Size() - 8) / 2) Malformed();
            std::vector<Integer> counts(parts);
            int64_t total = 0;
            for (size_t i = 0; i < parts; ++i) {
                // The counts are unsigned 16-bit, so total cannot overflow, and the points check
                // below bounds the allocation.
                counts[i] = r.U16(8 + i * 2);
                total += counts[i];
            }
            const std::vector<TPoint> pts = points(8 + parts * 2, total);
            size_t from = 0;
            for (Integer n : counts) {
                Poly(std::vector<TPoint>(pts.begin() + from, pts.begin() + from + n));
                from += static_cast<size_t>(n);
            }
            break;
        }
        case META_EXTTEXTOUT: {
            // y comes before x.
            const Integer y = r.I16(6), x = r.I16(8);
            const int16_t len = r.I16(10);
            const Cardinal options = r.U16(12);
            const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
            const TRect box = hasRect ? TRect(r.I16(14), r.I16(16), r.I16(18), r.I16(20)) : TRect();
            if (len < 0) Malformed();
            const size_t s = hasRect ? 22 : 14;
            const Byte* p = r.Ptr(s, static_cast<size_t>(len));
            Int64 advance = 0;
            // The string is padded to an even length, and the advances follow it, one 16-bit value
            // per byte. For example, 5 bytes take 6, so the advances start at s + 6.
            const size_t dx = s + ((static_cast<size_t>(len) + 1) & ~size_t(1));
            if (len > 0 && r.Has(dx, static_cast<size_t>(len) * 2))
                for (int16_t i = 0; i < len; ++i)
                    advance += r.I16(dx + static_cast<size_t>(i) * 2);
            Text(x, y,
                 Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(len))),
                 options, hasRect ? &box : nullptr, advance);
            break;
        }
        case META_TEXTOUT: {
            const int16_t len = r.I16(6);
            if (len < 0) Malformed();
            const Byte* p = r.Ptr(8, static_cast<size_t>(len));
            // The position follows the padded string, y first.
            const size_t after = 8 + ((static_cast<size_t>(len) + 1) & ~size_t(1));
            const Integer y = r.I16(after), x = r.I16(after + 2);
            Text(x, y,
                 Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(len))),
                 0, nullptr);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

// The entry point. An empty frame or destination draws nothing; otherwise one player plays the
// body, and its destructor restores dc on return or when a record throws.
void PlayRecords(const Byte* body, size_t size, bool enhanced, Integer handles, const TRect& frame,
                 TDeviceContext& dc, const TRect& dest) {
    // A zero frame width or height would make the scale factors divide by zero.
    if (frame.Width() <= 0 || frame.Height() <= 0 || dest.IsEmpty()) return;
    TPlayer player(enhanced, handles, frame, dc, dest);
    if (enhanced)
        player.PlayEmf(body, size);
    else
        player.PlayWmf(body, size);
}

} // namespace plat::mf
