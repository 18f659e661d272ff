// The metafile recorder: a device context that writes EMF or WMF records.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/ui/MetafilePrivate.h"

namespace plat {

using namespace mf;

namespace {
// Half-extent of the square that stands for "no clip" when no frame is given; ResetClip uses the
// same square.
constexpr Integer kHuge = 1 << 28;

// True when v lies in the signed 16-bit range that Windows metafile coordinates use.
bool Fits16(Integer v) {
    return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Resolves system colours through ColorToRGB, then keeps only the low three bytes, as records
// store them.
uint32_t ColorRef(TColor c) {
    return static_cast<uint32_t>(ColorToRGB(c)) & 0xFFFFFF;
}

// Hatch styles follow the brush styles in the platform's order.
uint32_t BrushStyleCode(TBrushStyle s) {
    // Solid maps to 0, clear to 1, and every other style, which is a hatch, to 2.
    switch (s) {
    case TBrushStyle::bsSolid:
        return 0;
    case TBrushStyle::bsClear:
        return 1;
    default:
        return 2;
    }
}

// Offset of a hatch style from bsHorizontal, so bsHorizontal gives 0 and the style after it gives
// 1. Non-hatch styles give 0, which the record ignores for them.
uint32_t HatchCode(TBrushStyle s) {
    return s >= TBrushStyle::bsHorizontal
               ? static_cast<uint32_t>(s) - static_cast<uint32_t>(TBrushStyle::bsHorizontal)
               : 0;
}

// Little-endian fields of a record written in one piece.
inline void Put16(Byte* p, unsigned v) {
    // Low byte first, whatever the host's byte order.
    p[0] = static_cast<Byte>(v & 0xFF);
    p[1] = static_cast<Byte>((v >> 8) & 0xFF);
}
inline void Put32(Byte* p, uint32_t v) {
    p[0] = static_cast<Byte>(v & 0xFF);
    p[1] = static_cast<Byte>((v >> 8) & 0xFF);
    p[2] = static_cast<Byte>((v >> 16) & 0xFF);
    p[3] = static_cast<Byte>(v >> 24);
}
inline void PutI32(Byte* p, Integer v) {
    Put32(p, static_cast<uint32_t>(v));
}
// Keeps the low 16 bits as a two's-complement pattern, so -1 becomes 0xFFFF. Range checks are the
// caller's job, through Coord.
inline void PutI16(Byte* p, Integer v) {
    Put16(p, static_cast<uint16_t>(static_cast<int16_t>(v)));
}

// Lets callers skip decoding when every byte already is its own code point.
bool IsAscii(const String& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Code points of UTF-8 text, invalid bytes as U+FFFD, with the byte length of each.
template <typename F> void ForEachCodePoint(const String& text, F f) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length. A stray continuation byte or an
        // unknown lead byte counts as one byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text becomes a single U+FFFD byte.
        if (i + len > text.size()) len = 1;
        // Masks the payload bits of the lead byte. For "é" (C3 A9), len is 2, so C3 & 0x1F = 0x03,
        // and the loop yields (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? (c < 0x80 ? c : 0xFFFD) : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                cp = 0xFFFD;
                // The bad byte is not consumed, so the next pass starts a new sequence at it.
                len = k;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        f(cp, i, len);
        i += len;
    }
}
} // namespace

// Object indices start at 1 in enhanced mode and at 0 in Windows mode. Without a frame, the
// tracked clip is the huge square.
TMetafileRecorder::TMetafileRecorder(bool enhanced, TDeviceContext& reference, const TRect* frame)
    : FEnhanced(enhanced), FRef(reference), FNextObject(enhanced ? 1 : 0) {
    FState.Clip = frame ? *frame : TRect(-kHuge, -kHuge, kHuge, kHuge);
    FBody.reserve(4096);
    // Every text is positioned by its top-left corner, and its background is filled only when
    // asked; readers must not depend on the defaults for either.
    size_t at = Begin(FEnhanced ? EMR_SETTEXTALIGN : META_SETTEXTALIGN);
    TWriter w(FBody);
    if (FEnhanced) {
        // The alignment value 0 is one 32-bit field in enhanced records, and two 16-bit words in
        // Windows records.
        w.U32(0);
    } else {
        w.U16(0);
        w.U16(0);
    }
    End(at);
    // Writes a record only if the state's initial mode differs from transparent.
    SetBkMode(TRANSPARENT_MODE);
}

TMetafileRecorder::~TMetafileRecorder() = default;

// Writes a header with a zero size and returns its offset. End must be called with that offset
// once the body is written. The enhanced header is type then byte size; the Windows header is a
// 32-bit word count then a 16-bit function.
size_t TMetafileRecorder::Begin(uint32_t type) {
    TWriter w(FBody);
    const size_t start = w.Size();
    if (FEnhanced) {
        w.U32(type);
        w.U32(0);
    } else {
        w.U32(0);
        w.U16(type);
    }
    return start;
}

// Pads to the format's alignment and then patches the size. For a Windows SAVEDC, the 6-byte
// header alone gives 3 words.
void TMetafileRecorder::End(size_t start) {
    TWriter w(FBody);
    if (FEnhanced) {
        while (w.Size() % 4)
            w.U8(0);
        w.PatchU32(start + 4, static_cast<uint32_t>(w.Size() - start));
    } else {
        if (w.Size() % 2) w.U8(0);
        const Cardinal words = static_cast<Cardinal>((w.Size() - start) / 2);
        w.PatchU32(start, words);
        // The largest Windows record, kept for the file header.
        FMaxRecord = std::max(FMaxRecord, words);
    }
    ++FRecords;
}

// Fixed-size records in one piece. The bytes value is the whole record, header included, and must
// already be aligned, because no padding is added. The returned pointer is valid only until FBody
// grows again.
Byte* TMetafileRecorder::Append(uint32_t type, size_t bytes) {
    const size_t start = FBody.size();
    FBody.resize(start + bytes);
    Byte* p = FBody.data() + start;
    if (FEnhanced) {
        Put32(p, type);
        Put32(p + 4, static_cast<uint32_t>(bytes));
    } else {
        const Cardinal words = static_cast<Cardinal>(bytes / 2);
        Put32(p, words);
        Put16(p + 4, type);
        FMaxRecord = std::max(FMaxRecord, words);
    }
    ++FRecords;
    return p;
}

// Only Windows metafiles are limited; enhanced coordinates pass unchecked. Because it throws
// before anything is appended, an out-of-range value leaves no partial record.
void TMetafileRecorder::Coord(Integer v) const {
    if (!FEnhanced && !Fits16(v))
        throw EInvalidGraphic("Coordinate %d does not fit a Windows metafile (16 bits)", {v});
}

void TMetafileRecorder::Point16(TWriter& w, Integer x, Integer y) {
    Coord(x);
    Coord(y);
    w.I16(x);
    w.I16(y);
}

// Grows the drawn bounds, which are kept in device terms: the rectangle is shifted by the current
// origin. The first drawing replaces the bounds instead of merging with them.
void TMetafileRecorder::Touch(const TRect& logical) {
    TRect r = NormalizeRect(logical);
    OffsetRect(r, FState.Origin.X, FState.Origin.Y);
    if (!FAnyDrawn) {
        FBounds = r;
        FAnyDrawn = true;
    } else {
        FBounds = TRect(std::min(FBounds.Left, r.Left), std::min(FBounds.Top, r.Top),
                        std::max(FBounds.Right, r.Right), std::max(FBounds.Bottom, r.Bottom));
    }
}

// ---------------------------------------------------------------- State
int TMetafileRecorder::Save() {
    // Returns the 1-based depth, which Restore takes back.
    End(Begin(FEnhanced ? EMR_SAVEDC : META_SAVEDC));
    FSaved.push_back(FState);
    return static_cast<int>(FSaved.size());
}

void TMetafileRecorder::Restore(int savedId) {
    // Unknown ids are ignored and nothing is written.
    if (savedId < 1 || savedId > static_cast<int>(FSaved.size())) return;
    // Restore records count back from the top of the stack. With three saves, savedId 2 gives -2,
    // meaning two levels up.
    const int relative = savedId - static_cast<int>(FSaved.size()) - 1;
    size_t at = Begin(FEnhanced ? EMR_RESTOREDC : META_RESTOREDC);
    TWriter w(FBody);
    if (FEnhanced)
        w.I32(relative);
    else
        w.I16(relative);
    End(at);
    // The device gets back the objects and colours of that moment too, so the recorder must
    // forget what it selected since.
    FState = FSaved[savedId - 1];
    // Drops that level and all later ones, matching what the device pops.
    FSaved.resize(savedId - 1);
}

void TMetafileRecorder::MoveOrigin(Integer dx, Integer dy) {
    if (dx == 0 && dy == 0) return;
    // Origins add up. The window origin is set to the negative total, so logical (0,0) lands on
    // device point o.
    const TPoint o(FState.Origin.X + dx, FState.Origin.Y + dy);
    Coord(-o.X);
    Coord(-o.Y);
    size_t at = Begin(FEnhanced ? EMR_SETWINDOWORGEX : META_SETWINDOWORG);
    TWriter w(FBody);
    if (FEnhanced) {
        w.I32(-o.X);
        w.I32(-o.Y);
    } else {
        // Windows parameters come in reverse order: y before x.
        w.I16(-o.Y);
        w.I16(-o.X);
    }
    End(at);
    FState.Origin = o;
}

void TMetafileRecorder::RectRecord(uint32_t emfType, uint16_t wmfFunc, const TRect& r) {
    // All four edges are checked before Append, so a throw writes nothing.
    if (!FEnhanced) {
        Coord(r.Left);
        Coord(r.Top);
        Coord(r.Right);
        Coord(r.Bottom);
    }
    if (FEnhanced) {
        Byte* p = Append(emfType, 24);
        PutI32(p + 8, r.Left);
        PutI32(p + 12, r.Top);
        PutI32(p + 16, r.Right);
        PutI32(p + 20, r.Bottom);
    } else {
        Byte* p = Append(wmfFunc, 14);
        // Reverse order again: bottom, right, top, left after the 6-byte header.
        PutI16(p + 6, r.Bottom);
        PutI16(p + 8, r.Right);
        PutI16(p + 10, r.Top);
        PutI16(p + 12, r.Left);
    }
}

void TMetafileRecorder::IntersectClip(const TRect& r) {
    RectRecord(EMR_INTERSECTCLIPRECT, META_INTERSECTCLIPRECT, r);
    // The tracked clip is kept in device terms, like FBounds, and only narrows.
    TRect a = r;
    OffsetRect(a, FState.Origin.X, FState.Origin.Y);
    IntersectRect(FState.Clip, FState.Clip, a);
}

void TMetafileRecorder::ExcludeClip(const TRect& r) {
    // The tracked clip is not narrowed here, so ClipBox and RectVisible may report more than the
    // device shows.
    RectRecord(EMR_EXCLUDECLIPRECT, META_EXCLUDECLIPRECT, r);
}

void TMetafileRecorder::ResetClip() {
    // A Windows metafile has no record that removes the clip; only Restore undoes it there.
    if (!FEnhanced) return;
    size_t at = Begin(EMR_EXTSELECTCLIPRGN);
    TWriter w(FBody);
    // A region size of zero, so no region data follows.
    w.U32(0);
    w.U32(5); // RGN_COPY with no region: the whole surface
    End(at);
    FState.Clip = TRect(-kHuge, -kHuge, kHuge, kHuge);
}

TRect TMetafileRecorder::ClipBox() const {
    // Converts the device-space clip back to the caller's current logical coordinates.
    TRect r = FState.Clip;
    OffsetRect(r, -FState.Origin.X, -FState.Origin.Y);
    return r;
}

bool TMetafileRecorder::RectVisible(const TRect& r) const {
    TRect dummy;
    return IntersectRect(dummy, ClipBox(), NormalizeRect(r));
}

// ---------------------------------------------------------------- Objects
void TMetafileRecorder::Select(uint32_t handle, uint32_t& current) {
    // The current handle lives in FState, so after Restore the cache matches the device again and
    // no redundant select is written.
    if (current == handle) return;
    if (FEnhanced)
        Put32(Append(EMR_SELECTOBJECT, 12) + 8, handle);
    else
        Put16(Append(META_SELECTOBJECT, 8) + 6, handle);
    current = handle;
}

void TMetafileRecorder::SelectPen(const TPenData& pen) {
    // A nop pen draws nothing, so it is recorded as no pen.
    const bool none = pen.Style == TPenStyle::psClear || pen.Mode == TPenMode::pmNop;
    if (none && FEnhanced) return Select(STOCK_OBJECT | NULL_PEN, FState.Pen);
    // Windows metafiles have no stock objects, so a pen of style 5, the null style, is created
    // instead. Its colour key is 0, so all empty pens share one object.
    const uint32_t style = none ? 5 : static_cast<uint32_t>(pen.Style);
    const Integer width = none ? 0 : std::max<Integer>(0, pen.Width);
    // Pens are cached by colour, width and style. Each is created once and reused for the whole
    // recording.
    const auto key = std::make_tuple(none ? 0 : ColorToRGB(pen.Color), width, static_cast<int>(style));
    auto it = FPens.find(key);
    if (it == FPens.end()) {
        const uint32_t h = static_cast<uint32_t>(FNextObject++);
        size_t at = Begin(FEnhanced ? EMR_CREATEPEN : META_CREATEPENINDIRECT);
        TWriter w(FBody);
        if (FEnhanced) {
            w.U32(h);
            w.U32(style);
            // The width goes in the x field; the y field that follows is written as zero.
            w.I32(width);
            w.I32(0);
            w.U32(ColorRef(pen.Color));
        } else {
            w.U16(style);
            // The Windows width field is 16 bits.
            w.I16(std::min<Integer>(width, 32767));
            w.I16(0);
            w.U32(ColorRef(pen.Color));
        }
        End(at);
        it = FPens.emplace(key, h).first;
    }
    Select(it->second, FState.Pen);
}

void TMetafileRecorder::SelectBrush(const TBrushData& brush) {
    const bool none = brush.Style == TBrushStyle::bsClear;
    // The clear style again maps to a stock object only in enhanced mode. Windows mode creates a
    // brush with style code 1.
    if (none && FEnhanced) return Select(STOCK_OBJECT | NULL_BRUSH, FState.Brush);
    const auto key = std::make_tuple(none ? 0 : ColorToRGB(brush.Color), static_cast<int>(brush.Style));
    // Cells mostly come in the brush of the one before.
    if (FLastBrushKey && *FLastBrushKey == key) return Select(FLastBrushHandle, FState.Brush);
    auto it = FBrushes.find(key);
    if (it == FBrushes.end()) {
        const uint32_t h = static_cast<uint32_t>(FNextObject++);
        size_t at = Begin(FEnhanced ? EMR_CREATEBRUSHINDIRECT : META_CREATEBRUSHINDIRECT);
        TWriter w(FBody);
        if (FEnhanced) {
            w.U32(h);
            w.U32(BrushStyleCode(brush.Style));
            w.U32(ColorRef(brush.Color));
            w.U32(HatchCode(brush.Style));
        } else {
            w.U16(BrushStyleCode(brush.Style));
            w.U32(ColorRef(brush.Color));
            w.U16(HatchCode(brush.Style));
        }
        End(at);
        it = FBrushes.emplace(key, h).first;
    }
    // Remembered even after a map hit, so the next identical brush takes the shortcut.
    FLastBrushKey = key;
    FLastBrushHandle = it->second;
    Select(it->second, FState.Brush);
}

void TMetafileRecorder::SelectFont(const TFontData& font) {
    // Most texts come in the font of the one before.
    if (FState.Font != NONE && FLastFontSelected && *FLastFontSelected == font) {
        // Equal font data and a matching current handle mean that nothing needs writing.
        if (FState.Font == FLastFontHandle) return;
    }
    // Colour is not part of the key, because text colour is set separately, so fonts differing
    // only in colour share one object.
    const auto key =
        std::make_tuple(font.Name, font.Height, static_cast<unsigned>(font.Style.Bits()),
                        static_cast<int>(font.Charset), static_cast<int>(font.Pitch), font.Orientation);
    auto it = FFonts.find(key);
    if (it == FFonts.end()) {
        const uint32_t h = static_cast<uint32_t>(FNextObject++);
        const Integer weight = font.Style.Contains(fsBold) ? 700 : 400;
        const unsigned pitch = font.Pitch == TFontPitch::fpFixed      ? 1
                               : font.Pitch == TFontPitch::fpVariable ? 2
                                                                      : 0;
        size_t at = Begin(FEnhanced ? EMR_EXTCREATEFONTINDIRECTW : META_CREATEFONTINDIRECT);
        TWriter w(FBody);
        if (FEnhanced) {
            w.U32(h);
            w.I32(font.Height);
            w.I32(0);
            // Escapement and orientation both take the font's orientation, so the baseline and the
            // glyphs turn together.
            w.I32(font.Orientation);
            w.I32(font.Orientation);
            w.I32(weight);
        } else {
            // Only the height is checked; the orientation is written as 16 bits as it stands.
            Coord(font.Height);
            w.I16(font.Height);
            w.I16(0);
            w.I16(font.Orientation);
            w.I16(font.Orientation);
            w.I16(weight);
        }
        w.U8(font.Style.Contains(fsItalic));
        w.U8(font.Style.Contains(fsUnderline));
        w.U8(font.Style.Contains(fsStrikeOut));
        w.U8(font.Charset);
        w.U8(0); // precision and quality: the device's defaults
        w.U8(0);
        w.U8(0);
        w.U8(pitch);
        if (FEnhanced) {
            WideString face = Utf8ToWide(font.Name);
            // At most 31 code units, so the 32-unit field always keeps a terminating zero. "Arial"
            // takes 10 bytes plus 54 bytes of zeros.
            face.resize(std::min<size_t>(face.size(), 31));
            for (char16_t c : face)
                w.U16(c);
            w.Zeros((32 - face.size()) * 2);
            // The full name, style, version, match, vendor, culture and panose that complete the
            // record as the platform's own writer makes it; some readers expect that length.
            w.Zeros(128 + 64 + 24 + 12);
        } else {
            // Windows metafiles store the face in a single-byte code page; the same 31 + 1 rule
            // applies.
            String face = Utf8ToCp1252(font.Name);
            face.resize(std::min<size_t>(face.size(), 31));
            w.Bytes(face.data(), face.size());
            w.Zeros(32 - face.size());
        }
        End(at);
        it = FFonts.emplace(key, h).first;
    }
    // The shortcut state is set after selecting, whether the font was created or found.
    Select(it->second, FState.Font);
    FLastFontSelected = font;
    FLastFontHandle = it->second;
}

void TMetafileRecorder::SetTextColor(TColor c) {
    // Normalised first, so two TColor values naming one RGB do not emit a second record.
    c = ColorToRGB(c);
    if (FState.TextColor == c) return;
    Put32(FEnhanced ? Append(EMR_SETTEXTCOLOR, 12) + 8 : Append(META_SETTEXTCOLOR, 10) + 6, ColorRef(c));
    FState.TextColor = c;
}

// Same layout as SetTextColor: the colour sits at offset 8 (enhanced) or 6 (Windows).
void TMetafileRecorder::SetBkColor(TColor c) {
    c = ColorToRGB(c);
    if (FState.BkColor == c) return;
    Put32(FEnhanced ? Append(EMR_SETBKCOLOR, 12) + 8 : Append(META_SETBKCOLOR, 10) + 6, ColorRef(c));
    FState.BkColor = c;
}

void TMetafileRecorder::SetBkMode(int mode) {
    if (FState.BkMode == mode) return;
    size_t at = Begin(FEnhanced ? EMR_SETBKMODE : META_SETBKMODE);
    TWriter w(FBody);
    if (FEnhanced) {
        w.U32(mode);
    } else {
        // The Windows record has a second, reserved word.
        w.U16(mode);
        w.U16(0);
    }
    End(at);
    FState.BkMode = mode;
}

// ---------------------------------------------------------------- Drawing
void TMetafileRecorder::Lines(const TPoint* points, const Integer* counts, int parts, const TPenData& pen) {
    // Parts of fewer than two points draw nothing and are not valid in a poly-polyline record.
    // Two passes over the caller's points, so that a page of grid lines is never copied.
    auto forEachPart = [&](auto f) {
        const TPoint* p = points;
        for (int i = 0; i < parts; ++i) {
            // Negative counts count as zero points. A one-point part still advances past its
            // point, so with counts {3,1,2} parts one and three are drawn from points 0–2 and 4–5.
            const Integer n = std::max<Integer>(0, counts[i]);
            if (n >= 2) f(p, n);
            p += n;
        }
    };
    size_t partCount = 0, pointCount = 0;
    bool fits16 = true;
    // Starts inverted, so the first point sets every edge. It is only read after at least one part
    // was seen.
    TRect box(kHuge, kHuge, -kHuge, -kHuge);
    forEachPart([&](const TPoint* p, Integer n) {
        ++partCount;
        pointCount += static_cast<size_t>(n);
        for (Integer k = 0; k < n; ++k) {
            // One out-of-range point switches the whole enhanced record to 32-bit points.
            fits16 = fits16 && Fits16(p[k].X) && Fits16(p[k].Y);
            box = TRect(std::min(box.Left, p[k].X), std::min(box.Top, p[k].Y), std::max(box.Right, p[k].X),
                        std::max(box.Bottom, p[k].Y));
        }
    });
    if (partCount == 0) return;
    // This second pass exists only to throw with the first offending value. It runs before any pen
    // or line record is written.
    if (!FEnhanced && !fits16) {
        forEachPart([&](const TPoint* p, Integer n) {
            for (Integer k = 0; k < n; ++k) {
                Coord(p[k].X);
                Coord(p[k].Y);
            }
        });
    }
    SelectPen(pen);
    // The end points are not drawn, so a line's box ends at its last point, but a straight
    // line still covers one row or column.
    Touch(TRect(box.Left, box.Top, std::max(box.Right, box.Left + 1), std::max(box.Bottom, box.Top + 1)));
    if (FEnhanced) {
        const bool single = partCount == 1;
        const uint32_t type = single ? (fits16 ? EMR_POLYLINE16 : EMR_POLYLINE)
                                     : (fits16 ? EMR_POLYPOLYLINE16 : EMR_POLYPOLYLINE);
        // Header, bounds and the point count give 28 bytes. Poly records add a part count and one
        // count per part: two 2-point 16-bit parts make 32 + 8 + 16 = 56 bytes.
        const size_t head = single ? 28 : 32 + 4 * partCount;
        Byte* r = Append(type, head + pointCount * (fits16 ? 4 : 8));
        // The record's bounds are the inclusive point box, not the widened box given to Touch.
        PutI32(r + 8, box.Left);
        PutI32(r + 12, box.Top);
        PutI32(r + 16, box.Right);
        PutI32(r + 20, box.Bottom);
        Byte* out = r + 24;
        if (!single) {
            Put32(out, static_cast<uint32_t>(partCount));
            Put32(out + 4, static_cast<uint32_t>(pointCount));
            out += 8;
            forEachPart([&](const TPoint*, Integer n) {
                Put32(out, static_cast<uint32_t>(n));
                out += 4;
            });
        } else {
            Put32(out, static_cast<uint32_t>(pointCount));
            out += 4;
        }
        forEachPart([&](const TPoint* p, Integer n) {
            for (Integer k = 0; k < n; ++k) {
                if (fits16) {
                    PutI16(out, p[k].X);
                    PutI16(out + 2, p[k].Y);
                    out += 4;
                } else {
                    PutI32(out, p[k].X);
                    PutI32(out + 4, p[k].Y);
                    out += 8;
                }
            }
        });
        return;
    }
    // A Windows metafile has no poly-polyline: one polyline per run, and a run longer than its
    // 16-bit count is split where the pieces share a point.
    forEachPart([&](const TPoint* p, Integer n) {
        size_t start = 0, left = static_cast<size_t>(n);
        while (true) {
            // Example: 40000 points go out as 32767 points, then 7234 points starting at index
            // 32766.
            const size_t take = std::min<size_t>(left, 32767);
            size_t at = Begin(META_POLYLINE);
            TWriter w(FBody);
            w.I16(static_cast<int>(take));
            for (size_t k = 0; k < take; ++k) {
                w.I16(p[start + k].X);
                w.I16(p[start + k].Y);
            }
            End(at);
            if (take == left) break;
            start += take - 1;
            left -= take - 1;
        }
    });
}

void TMetafileRecorder::Polyline(const TPoint* points, int count, const TPenData& pen) {
    // One part whose count is the caller's count.
    const Integer n = count;
    Lines(points, &n, 1, pen);
}

void TMetafileRecorder::PolyPolyline(const TPoint* points, const Integer* counts, int parts,
                                     const TPenData& pen) {
    Lines(points, counts, parts, pen);
}

void TMetafileRecorder::FillRect(const TRect& r0, const TBrushData& brush) {
    const TRect r = NormalizeRect(r0);
    // A clear brush would fill nothing, so neither pen nor brush is selected.
    if (r.IsEmpty() || brush.Style == TBrushStyle::bsClear) return;
    TPenData none;
    none.Style = TPenStyle::psClear;
    SelectPen(none);
    SelectBrush(brush);
    // Without a pen a rectangle leaves out its right column and bottom row, so the record's
    // rectangle is one larger to fill exactly r.
    RectRecord(EMR_RECTANGLE, META_RECTANGLE, TRect(r.Left, r.Top, r.Right + 1, r.Bottom + 1));
    Touch(r);
}

void TMetafileRecorder::Rectangle(const TRect& r0, const TPenData& pen, const TBrushData& brush) {
    const TRect r = NormalizeRect(r0);
    // Unlike FillRect, the pen outlines r as given, so no widening is applied.
    if (r.IsEmpty()) return;
    SelectPen(pen);
    SelectBrush(brush);
    RectRecord(EMR_RECTANGLE, META_RECTANGLE, r);
    Touch(r);
}

void TMetafileRecorder::Ellipse(const TRect& r0, const TPenData& pen, const TBrushData& brush) {
    const TRect r = NormalizeRect(r0);
    if (r.IsEmpty()) return;
    SelectPen(pen);
    SelectBrush(brush);
    RectRecord(EMR_ELLIPSE, META_ELLIPSE, r);
    Touch(r);
}

void TMetafileRecorder::Polygon(const TPoint* points, int count, const TPenData& pen,
                                const TBrushData& brush) {
    // Fewer than two points are dropped without a record.
    if (count < 2) return;
    bool fits16 = true;
    TRect box(kHuge, kHuge, -kHuge, -kHuge);
    for (int i = 0; i < count; ++i) {
        fits16 = fits16 && Fits16(points[i].X) && Fits16(points[i].Y);
        box = TRect(std::min(box.Left, points[i].X), std::min(box.Top, points[i].Y),
                    std::max(box.Right, points[i].X), std::max(box.Bottom, points[i].Y));
    }
    // Checked before any object is selected, so a throw leaves the recording unchanged.
    if (!FEnhanced && (!fits16 || count > 32767))
        throw EInvalidGraphic("Polygon does not fit a Windows metafile (16 bits)");
    SelectPen(pen);
    SelectBrush(brush);
    size_t at = Begin(FEnhanced ? (fits16 ? EMR_POLYGON16 : EMR_POLYGON) : META_POLYGON);
    TWriter w(FBody);
    if (FEnhanced) {
        w.I32(box.Left);
        w.I32(box.Top);
        w.I32(box.Right);
        w.I32(box.Bottom);
        w.U32(static_cast<uint32_t>(count));
    } else {
        // Windows polygons carry only the count, without bounds.
        w.I16(count);
    }
    for (int i = 0; i < count; ++i) {
        if (fits16) {
            w.I16(points[i].X);
            w.I16(points[i].Y);
        } else {
            w.I32(points[i].X);
            w.I32(points[i].Y);
        }
    }
    End(at);
    // The +1 makes the edge that holds the largest coordinate part of the bounds.
    Touch(TRect(box.Left, box.Top, box.Right + 1, box.Bottom + 1));
}

void TMetafileRecorder::Advances(const String& text, const TFontData& font, bool wide) {
    // Each character's advance is the growth of the line's rounded length, added up from the
    // reference's fractional advances, so rounding never adds up along the line and the reader
    // places every character where the reference device would. Advances are kept per font: a
    // page of cells measures each character once.
    if (FAdvancesFont != FState.Font || FLastAdvances == nullptr) {
        FLastAdvances = &FAdvances[FState.Font];
        FAdvancesFont = FState.Font;
    }
    TAdvances& known = *FLastAdvances;
    std::vector<Integer>& dx = FDx;
    dx.clear();
    Double length = 0;
    Integer last = 0;
    // For advances of 6.4 each, the running lengths round to 6, 13 and 19, giving dx values 6, 7
    // and 6.
    auto add = [&](Double advance) {
        length += advance;
        const Integer w = static_cast<Integer>(std::lround(length));
        dx.push_back(w - last);
        last = w;
    };
    if (IsAscii(text)) {
        for (char ch : text) {
            // NaN marks a character not yet measured.
            Double& a = known.Ascii[static_cast<unsigned char>(ch)];
            if (std::isnan(a)) a = FRef.CharAdvance(static_cast<unsigned char>(ch), font);
            add(a);
        }
        return;
    }
    ForEachCodePoint(text, [&](char32_t cp, size_t, size_t) {
        Double advance;
        if (cp < 0x80) {
            Double& a = known.Ascii[cp];
            if (std::isnan(a)) a = FRef.CharAdvance(cp, font);
            advance = a;
        } else {
            auto it = known.Other.find(cp);
            if (it == known.Other.end()) it = known.Other.emplace(cp, FRef.CharAdvance(cp, font)).first;
            advance = it->second;
        }
        add(advance);
        // An astral character is two UTF-16 units in enhanced text. The second unit gets a zero
        // advance, so dx stays aligned with the string.
        if (wide && cp >= 0x10000) dx.push_back(0);
    });
}

void TMetafileRecorder::TextOut(Integer x, Integer y, const String& text, const TFontData& font,
                                const TBrushData* opaque, const TRect* opaqueRect, const TRect* clip,
                                bool rightToLeft) {
    // One rectangle serves both opaquing and clipping in a text record; when they differ the
    // background goes first as a fill of its own.
    if (opaqueRect && clip && NormalizeRect(*opaqueRect) != NormalizeRect(*clip)) {
        // Without an opaque brush the fill uses the current background colour.
        FillRect(*opaqueRect, opaque ? *opaque : TBrushData{FState.BkColor, TBrushStyle::bsSolid});
        opaqueRect = nullptr;
        opaque = nullptr;
    }
    if (opaqueRect) {
        // A background colour is needed only for the opaque rectangle; without a brush that is
        // white.
        SetBkColor(opaque ? opaque->Color : clWhite);
    } else if (opaque) {
        SetBkColor(opaque->Color);
    }
    // Opaque mode, which fills behind the glyphs, applies only when a brush is given without a
    // rectangle. Otherwise ETO_OPAQUE does the fill.
    SetBkMode(opaque && !opaqueRect ? OPAQUE_MODE : TRANSPARENT_MODE);
    SelectFont(font);
    SetTextColor(font.Color);
    Cardinal options =
        (opaqueRect ? ETO_OPAQUE : 0) | (clip ? ETO_CLIPPED : 0) | (rightToLeft ? ETO_RTLREADING : 0);
    // When a clip is present, it is the rectangle written; otherwise the opaque rectangle is
    // written.
    const TRect rect = clip ? NormalizeRect(*clip) : opaqueRect ? NormalizeRect(*opaqueRect) : TRect();
    // The text's box from its advances and the font's cell height, both kept per font.
    Advances(text, font, FEnhanced);
    const std::vector<Integer>& dx = FDx;
    TSize ext;
    if (!text.empty()) {
        for (Integer d : dx)
            ext.cx += d;
        // Cell heights are cached by font handle, like the advances.
        auto height = FCellHeights.find(FState.Font);
        if (height == FCellHeights.end())
            height = FCellHeights.emplace(FState.Font, FRef.TextMetrics(font).tmHeight).first;
        ext.cy = height->second;
    }
    TRect box = Bounds(x, y, ext.cx, ext.cy);
    // A clipped text covers at most the clip, and an opaqued text covers at least its rectangle.
    if (clip) IntersectRect(box, box, rect);
    if (opaqueRect) UnionRect(box, box, rect);

    if (FEnhanced) {
        // UTF-16: an ASCII text is its own bytes widened.
        const bool ascii = IsAscii(text);
        WideString wide;
        if (!ascii) wide = Utf8ToWide(text);
        const uint32_t n = static_cast<uint32_t>(ascii ? text.size() : wide.size());
        // The string starts at byte 76, and the dx array follows it, aligned to 4 bytes. Three
        // characters give offDx 76 + 8 = 84 and a 96-byte record.
        const uint32_t offString = 76, offDx = offString + ((n * 2 + 3) & ~3u);
        Byte* r = Append(EMR_EXTTEXTOUTW, offDx + 4 * size_t(n));
        PutI32(r + 8, box.Left);
        PutI32(r + 12, box.Top);
        PutI32(r + 16, box.Right);
        PutI32(r + 20, box.Bottom);
        Put32(r + 24, 1); // GM_COMPATIBLE; the two scales after it are unused in that mode
        // The reference point and the rectangle are written as they are. Only the bounds at offset
        // 8 are derived from the advances.
        PutI32(r + 36, x);
        PutI32(r + 40, y);
        Put32(r + 44, n);
        Put32(r + 48, offString);
        Put32(r + 52, options);
        PutI32(r + 56, rect.Left);
        PutI32(r + 60, rect.Top);
        PutI32(r + 64, rect.Right);
        PutI32(r + 68, rect.Bottom);
        Put32(r + 72, offDx);
        Byte* str = r + offString;
        for (uint32_t i = 0; i < n; ++i)
            Put16(str + 2 * i, ascii ? static_cast<unsigned char>(text[i]) : wide[i]);
        Byte* d = r + offDx;
        for (uint32_t i = 0; i < n; ++i)
            PutI32(d + 4 * i, i < dx.size() ? dx[i] : 0);
    } else {
        String s = Utf8ToCp1252(text);
        // The count field is 16 bits.
        if (s.size() > 32767) s.resize(32767);
        Coord(x);
        Coord(y);
        // The rectangle is present in the record only with these options, so only then is it
        // checked.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            Coord(rect.Left);
            Coord(rect.Top);
            Coord(rect.Right);
            Coord(rect.Bottom);
        }
        size_t at = Begin(META_EXTTEXTOUT);
        TWriter w(FBody);
        w.I16(y);
        w.I16(x);
        w.I16(static_cast<int>(s.size()));
        w.U16(options);
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            w.I16(rect.Left);
            w.I16(rect.Top);
            w.I16(rect.Right);
            w.I16(rect.Bottom);
        }
        w.Bytes(s.data(), s.size());
        // The dx words must start on a 16-bit boundary.
        if (s.size() % 2) w.U8(0);
        for (size_t i = 0; i < s.size(); ++i)
            w.I16(i < dx.size() ? std::clamp<Integer>(dx[i], -32768, 32767) : 0);
        End(at);
    }
    // An empty text without any rectangle leaves the bounds untouched.
    if (!box.IsEmpty()) Touch(box);
}

TSize TMetafileRecorder::TextExtent(const String& text, const TFontData& font) {
    // Measured on the reference device, so layout agrees with the advances written into text
    // records.
    return FRef.TextExtent(text, font);
}

TTextMetric TMetafileRecorder::TextMetrics(const TFontData& font) {
    return FRef.TextMetrics(font);
}

void TMetafileRecorder::DrawGraphic(const TRect& dest, const TGraphic& graphic) {
    // Another metafile is kept as its own drawing.
    if (auto* m = dynamic_cast<const TMetafile*>(&graphic)) {
        // Playback goes through this recorder's own methods, so those records are appended to this
        // one, with selections and bounds updated as usual.
        m->Play(*this, dest);
        return;
    }
    // A raster picture is kept at its own size as a 24-bit bitmap that the reader stretches, so a
    // photo on a page at printer resolution costs its own pixels, not the page's. Windows
    // metafiles keep none (their bitmap records are limited to 16-bit sizes).
    auto* raster = dynamic_cast<const IRasterPixels*>(&graphic);
    const TRect d = NormalizeRect(dest);
    // Windows mode, a non-raster graphic or an empty destination draws nothing, and nothing is
    // thrown.
    if (!raster || !FEnhanced || d.IsEmpty()) return;
    std::vector<uint32_t> pixels;
    TSize size;
    if (!raster->RasterPixels(pixels, size) || size.cx <= 0 || size.cy <= 0) return;
    // A pixel buffer shorter than width × height is refused here, before the copy loop reads from
    // it.
    if (size.cx > kMaxBitmapSide || size.cy > kMaxBitmapSide ||
        pixels.size() < static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy))
        throw EInvalidGraphic("Picture of %d x %d pixels is too large for a metafile", {size.cx, size.cy});
    // Rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16.
    const size_t stride = (static_cast<size_t>(size.cx) * 3 + 3) & ~size_t(3);
    const size_t bits = stride * static_cast<size_t>(size.cy);
    size_t at = Begin(EMR_STRETCHDIBITS);
    TWriter w(FBody);
    // The bounds are inclusive, hence the - 1. Then come the destination origin, the source origin
    // (0,0) and the source size.
    w.I32(d.Left);
    w.I32(d.Top);
    w.I32(d.Right - 1);
    w.I32(d.Bottom - 1);
    w.I32(d.Left);
    w.I32(d.Top);
    w.I32(0);
    w.I32(0);
    w.I32(size.cx);
    w.I32(size.cy);
    w.U32(80); // the bitmap header follows the record's fixed fields
    // The bitmap info is the 40-byte header alone, with no colour table. The bits therefore start
    // at 80 + 40 = 120.
    w.U32(40);
    w.U32(120);
    w.U32(static_cast<uint32_t>(bits));
    w.U32(0); // DIB_RGB_COLORS
    w.U32(SRCCOPY);
    // The destination size sets how far the reader stretches the picture.
    w.I32(d.Width());
    w.I32(d.Height());
    w.U32(40);
    w.I32(size.cx);
    w.I32(size.cy); // rows bottom up
    w.U16(1);
    w.U16(24);
    w.U32(0); // BI_RGB
    w.U32(static_cast<uint32_t>(bits));
    w.I32(3780); // 96 dpi in pixels per metre
    w.I32(3780);
    w.U32(0);
    w.U32(0);
    const size_t start = FBody.size();
    FBody.resize(start + bits, 0);
    for (Integer y = 0; y < size.cy; ++y) {
        // Source rows go top down, and row y lands at row cy - 1 - y of the bottom-up DIB.
        Byte* row = FBody.data() + start + static_cast<size_t>(size.cy - 1 - y) * stride;
        const uint32_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size.cx);
        for (Integer x = 0; x < size.cx; ++x) {
            // The low byte of each value comes first, which a 24-bit DIB reads as blue, then
            // green, then red.
            row[x * 3] = static_cast<Byte>(src[x] & 0xFF);
            row[x * 3 + 1] = static_cast<Byte>((src[x] >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<Byte>((src[x] >> 16) & 0xFF);
        }
    }
    End(at);
    Touch(d);
}

void TMetafileRecorder::SetPixel(Integer x, Integer y, TColor color) {
    // A 1×1 fill, which goes through the FillRect widening rule.
    FillRect(TRect(x, y, x + 1, y + 1), TBrushData{color, TBrushStyle::bsSolid});
}

Integer TMetafileRecorder::GetDeviceCaps(Integer index) {
    // Capabilities are those of the reference device, like the measurements.
    return FRef.GetDeviceCaps(index);
}

} // namespace plat
