/*
 * Converts the control model's colours, rectangles and fonts to Qt, measures text, and draws
 * through a QPainter. Font conversions and per-font measurements are cached in process-wide maps;
 * ClearFontCache bumps a generation counter that makes both caches start over. For Latin-1 text,
 * TLatinWidths adds up per-character advances and TLatinGlyphs builds glyph runs from cached
 * glyphs, each falling back to Qt's own layout when a pair of characters does not simply sit side
 * by side. TQtPainterDC keeps its own origin, clip and mirror state and rebuilds the painter's
 * transform from it after each change. TQtControlDC draws on a control outside painting only by
 * recording inverting operations into its window's overlay, which PaintOverlay replays through a
 * TQtPainterDC when the widget paints.
 */
#include "platform/ui/qt/QtCanvas.h"

#include "platform/ui/Metafile.h"

#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtStyle.h"

#include <QGuiApplication>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainterPath>
#include <QHash>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace plat {

// ---------------------------------------------------------------- Conversions
QColor ToQColor(TColor color) {
    // ColorToRGB is applied before the channel macros read the value; the resulting QColor is
    // always fully opaque.
    TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Qt's alpha channel is dropped; only red, green and blue reach the TColor.
TColor FromQColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}

// TRect holds edges and QRect is built from the width and height, so the exclusive right edge
// carries over: TRect(10, 20, 30, 25) becomes QRect(10, 20, 20, 5), whose right() is 29.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// The inverse of ToQRect: position and size become edges through Bounds.
TRect FromQRect(const QRect& r) {
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

// Maps common face names onto the Liberation families. The static flag makes every call after the
// first do nothing; ToQFont calls it on each cache miss, before any QFont is built by name.
void InstallFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    // Sans-serif and system face names resolve to Liberation Sans.
    for (const char* name : {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
                             "Tahoma", "Arial", "Verdana", "Segoe UI", "Helvetica", "System"})
        QFont::insertSubstitution(QString::fromLatin1(name), QStringLiteral("Liberation Sans"));
    // Serif face names resolve to Liberation Serif.
    for (const char* name : {"Times New Roman", "Times", "MS Serif", "Georgia"})
        QFont::insertSubstitution(QString::fromLatin1(name), QStringLiteral("Liberation Serif"));
    // Fixed-pitch face names resolve to Liberation Mono.
    for (const char* name : {"Courier New", "Courier", "Lucida Console", "Consolas", "Fixedsys", "Terminal"})
        QFont::insertSubstitution(QString::fromLatin1(name), QStringLiteral("Liberation Mono"));
}

namespace {
// Fonts are converted on every text call; a small cache keeps that cheap.
struct TFontKey {
    TFontData Data;
    // Orders by name, height, style bits, stretch and then pitch; colour, charset and orientation
    // take no part, so fonts differing only in those share one entry.
    bool operator<(const TFontKey& o) const {
        if (Data.Name != o.Data.Name) return Data.Name < o.Data.Name;
        if (Data.Height != o.Data.Height) return Data.Height < o.Data.Height;
        if (Data.Style.Bits() != o.Data.Style.Bits()) return Data.Style.Bits() < o.Data.Style.Bits();
        if (Data.Stretch != o.Data.Stretch) return Data.Stretch < o.Data.Stretch;
        return static_cast<int>(Data.Pitch) < static_cast<int>(o.Data.Pitch);
    }
};

// Created on first use and never destroyed, so the map stays usable during static destruction.
std::map<TFontKey, QFont>& FontCache() {
    static auto* cache = new std::map<TFontKey, QFont>;
    return *cache;
}
} // namespace

namespace {
// Counts the times the converted fonts were forgotten, so measuring contexts drop theirs too.
unsigned GFontGeneration = 0;
} // namespace

// MeasureOf compares both its static generation and each cached measure's Generation with this
// counter, so measurements made with the forgotten fonts are rebuilt on their next use.
void ClearFontCache() {
    FontCache().clear();
    ++GFontGeneration;
}

// Returns a copy of the cached QFont when one exists. Otherwise a negative height is a pixel size,
// a positive one a cell height scaled from a 100-pixel reference, and zero gives 11 pixels; the
// result is then cached.
QFont ToQFont(const TFontData& font) {
    auto* cache = &FontCache();
    TFontKey key{font};
    // The key is cleared of colour, charset and orientation, none of which changes the QFont built
    // below.
    key.Data.Color = 0;
    key.Data.Charset = 0;
    key.Data.Orientation = 0;
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    InstallFontSubstitutions();
    // "MS Sans Serif" becomes DesktopFont() only when the application object is a QGuiApplication;
    // otherwise the name goes through the substitutions.
    const bool desktop =
        font.Name == "MS Sans Serif" && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QFont f = desktop ? DesktopFont() : QFont(QString::fromStdString(font.Name));
    if (font.Pitch == TFontPitch::fpFixed) f.setFixedPitch(true);
    f.setBold(font.Style.Contains(fsBold));
    f.setItalic(font.Style.Contains(fsItalic));
    f.setUnderline(font.Style.Contains(fsUnderline));
    f.setStrikeOut(font.Style.Contains(fsStrikeOut));
    // With kerning off, a pair's advance more often equals the sum of its two characters', which
    // the per-character fast paths check pair by pair.
    f.setKerning(false);
    // Height -11 on the desktop font keeps the size DesktopFont() already carries.
    if (desktop && font.Height == -11) {
        // the application font's own size
    } else if (font.Height < 0) {
        // Height -12 gives a 12-pixel font; the max keeps the size at least 1.
        f.setPixelSize(std::max(1, -font.Height));
    } else if (font.Height > 0) {
        // A positive height is the cell height (ascent + descent): scale from a reference size.
        QFont ref = f;
        // Example: Height 16 with a 100-pixel reference whose ascent plus descent is 115 gives 16
        // * 100 / 115 = 13.9, rounded to a 14-pixel font.
        ref.setPixelSize(100);
        QFontMetrics m(ref);
        const int cell = std::max(1, m.ascent() + m.descent());
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(font.Height * 100.0 / cell))));
    } else {
        f.setPixelSize(11);
    }
    // Stretch 0 and 100 leave Qt's default; other values are clamped to 1..4000 before setStretch.
    if (font.Stretch > 0 && font.Stretch != 100) f.setStretch(std::clamp<int>(font.Stretch, 1, 4000));
    // Past 256 entries the whole cache is dropped rather than any single entry.
    if (cache->size() > 256) cache->clear();
    cache->emplace(key, f);
    return f;
}

// ---------------------------------------------------------------- Measuring
// Ascent and descent rounded up, as the platform's text metrics are: a cell holds every pixel.
static int CellAscent(const QFont& f) {
    // The 0.01 keeps floating-point noise from adding a pixel: an ascent of 11.004 gives 11, while
    // 11.3 gives 12.
    return static_cast<int>(std::ceil(QFontMetricsF(f).ascent() - 0.01));
}
static int CellDescent(const QFont& f) {
    return static_cast<int>(std::ceil(QFontMetricsF(f).descent() - 0.01));
}

namespace {
// 26.6 fixed point: 7.3 pixels become lround(467.2) = 467.
int32_t Fixed(qreal pixels) {
    return static_cast<int32_t>(std::lround(pixels * 64));
}
} // namespace

// With a device (a printer, for instance) the metrics use its resolution. Every advance starts at
// -1, meaning not yet measured.
TLatinWidths::TLatinWidths(const QFont& font, const QPaintDevice* device)
    : FMetrics(device ? QFontMetricsF(font, device) : QFontMetricsF(font)) {
    std::fill(std::begin(FAdvance), std::end(FAdvance), -1);
}

// Calls f(character, pen position in 1/64 pixel) for each character of a text whose width adds
// up from its characters; the sum of their advances, or -1 when the text needs Qt's layout.
template <typename F> bool TLatinWidths::Walk(const String& text, F f) {
    // The pen position is summed in 1/64 pixel; previous is 0 for the first character, so no pair
    // is checked before it.
    int64_t sum = 0;
    unsigned previous = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        // Only lead bytes 0xC2 and 0xC3 followed by a continuation byte pass; C3 A9 decodes as
        // (0x03 << 6) | 0x29 = 0xE9. Any other byte of 0x80 or above sends the text to Qt's
        // layout.
        if (c >= 0x80) {
            // Two-byte sequences of U+0080..U+00FF only.
            if ((c != 0xC2 && c != 0xC3) || i + 1 >= n) return false;
            const unsigned d = static_cast<unsigned char>(text[i + 1]);
            if ((d & 0xC0) != 0x80) return false;
            c = ((c & 0x1F) << 6) | (d & 0x3F);
            ++i;
        }
        // Controls, DEL, the C1 range (Qt's string separator among them) and the soft hyphen,
        // which Qt may leave unprinted.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;
        // A pair whose joint advance differs from the sum of its two advances (kerning, a
        // ligature) stops the walk, because then widths no longer add up character by character.
        if (previous != 0 && !AddsUp(previous, c)) return false;
        f(c, sum);
        sum += Advance(c);
        previous = c;
    }
    // A final call with character 0 reports the total; 0 never passes the range check above, so it
    // cannot be mistaken for a real character.
    f(0u, sum);
    return true;
}

// On false, width is left untouched and the caller measures with Qt instead.
bool TLatinWidths::Width(const String& text, int& width) {
    int64_t total = 0;
    if (!Walk(text, [&](unsigned c, int64_t at) {
            if (c == 0) total = at;
        }))
        return false;
    // As Qt rounds its fixed-point width to whole pixels.
    width = static_cast<int>((total + 32) >> 6);
    return true;
}

// The ink box is the union of each character's bounding rectangle moved to its pen position. The
// per-character rectangles are measured once and kept in two 256-entry tables allocated on first
// use.
bool TLatinWidths::InkBox(const String& text, QRectF& box) {
    if (text.empty()) return false;
    if (FInk.empty()) {
        FInk.resize(256);
        FInkKnown.assign(256, false);
    }
    QRectF ink;
    const bool simple = Walk(text, [&](unsigned c, int64_t at) {
        if (c == 0) return;
        if (!FInkKnown[c]) {
            FInk[c] = FMetrics.boundingRect(QChar(c));
            FInkKnown[c] = true;
        }
        // Characters without ink, such as a space, add nothing to the union.
        if (!FInk[c].isEmpty()) ink |= FInk[c].translated(at / 64.0, 0);
    });
    if (!simple) return false;
    box = ink;
    return true;
}

int32_t TLatinWidths::Advance(unsigned c) {
    // Measured on first use and then kept; -1 marks an entry not yet measured.
    if (FAdvance[c] < 0) FAdvance[c] = Fixed(FMetrics.horizontalAdvance(QString(QChar(c))));
    return FAdvance[c];
}

bool TLatinWidths::AddsUp(unsigned a, unsigned b) {
    // A 65536-byte table allocated on the first pair check: 0 means not yet measured, 1 that the
    // pair adds up, 2 that it does not.
    if (FPairs.empty()) FPairs.assign(256 * 256, 0);
    uint8_t& known = FPairs[a * 256 + b];
    if (known == 0) {
        const QChar two[2] = {QChar(a), QChar(b)};
        known = Fixed(FMetrics.horizontalAdvance(QString(two, 2))) == Advance(a) + Advance(b) ? 1 : 2;
    }
    return known == 1;
}

// ---------------------------------------------------------------- Drawing Latin texts
namespace {
// A character of the printable Latin-1 range that Qt prints (no control, DEL, C1 character or
// soft hyphen); the UTF-8 text's next character at i, or 0 when it is none of them.
unsigned NextLatin(const String& text, size_t& i) {
    // Decodes the same way as TLatinWidths::Walk and moves i past the character, one or two bytes.
    unsigned c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return 0;
        const unsigned d = static_cast<unsigned char>(text[i + 1]);
        if ((d & 0xC0) != 0x80) return 0;
        c = ((c & 0x1F) << 6) | (d & 0x3F);
        ++i;
    }
    ++i;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return 0;
    return c;
}
} // namespace

// FKnown holds 0 for a character not yet shaped, 1 for one with a cached glyph and advance, 2 for
// one that failed.
TLatinGlyphs::TLatinGlyphs(const QFont& font) : FFont(font) {
    std::fill(std::begin(FKnown), std::end(FKnown), 0);
}

// Lays the string out with Qt on one unwrapped left-to-right line. It succeeds only for a single
// glyph run with no decoration, drawn from the same raw font as the first run shaped here, with
// every glyph on the baseline; glyph ids, their x positions and the line's advance come back in
// 1/64 pixel.
bool TLatinGlyphs::Shape(const QString& s, std::vector<quint32>& glyphs, std::vector<int32_t>& at,
                         int32_t& advance) {
    QTextLayout layout(s, FFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    // As many columns as characters keeps the whole string on the one line.
    line.setNumColumns(static_cast<int>(s.size()));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QGlyphRun& run = runs.front();
    if (run.overline() || run.underline() || run.strikeOut() || run.isRightToLeft()) return false;
    // The first successful shape fixes FRaw; a later run from another raw font (a fallback font
    // for a missing character) is refused, so each run drawn uses only FRaw.
    if (FRaw.isValid() ? !(run.rawFont() == FRaw) : false) return false;
    if (!FRaw.isValid()) FRaw = run.rawFont();
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (indexes.size() != positions.size()) return false;
    glyphs.assign(indexes.begin(), indexes.end());
    at.clear();
    const qreal baseline = line.ascent();
    for (const QPointF& p : positions) {
        // A glyph placed off the baseline (a shifted mark, for instance) refuses the string.
        if (p.y() != baseline) return false;
        at.push_back(Fixed(p.x()));
    }
    advance = Fixed(line.horizontalAdvance());
    return true;
}

// FKnown is set to 2 before shaping, so a character that fails is never shaped again. A character
// is accepted when it shapes to exactly one glyph at x 0; its glyph and advance are cached.
bool TLatinGlyphs::Single(unsigned c) {
    if (FKnown[c] == 0) {
        std::vector<quint32> glyphs;
        std::vector<int32_t> at;
        int32_t advance = 0;
        FKnown[c] = 2;
        if (Shape(QString(QChar(c)), glyphs, at, advance) && glyphs.size() == 1 && at[0] == 0) {
            FGlyph[c] = glyphs[0];
            FAdvance[c] = advance;
            FKnown[c] = 1;
        }
    }
    return FKnown[c] == 1;
}

bool TLatinGlyphs::Pair(unsigned a, unsigned b) {
    // Two bits per pair, four pairs a byte, 16384 bytes in all. Example: a = 0x41, b = 0x56 gives
    // index 16726, byte 4181, shift 4.
    if (FPairs.empty()) FPairs.assign(256 * 256 / 4, 0);
    const unsigned index = a * 256 + b;
    uint8_t& cell = FPairs[index / 4];
    const int shift = static_cast<int>(index % 4) * 2;
    unsigned known = (cell >> shift) & 3;
    if (known == 0) {
        const QChar two[2] = {QChar(a), QChar(b)};
        std::vector<quint32> glyphs;
        std::vector<int32_t> at;
        int32_t advance = 0;
        // A pair is apart when it shapes as the two single glyphs side by side, with no kerning or
        // substitution. The check reads FGlyph and FAdvance of both characters, so Single must
        // already have accepted each; Run calls Single for a character before pairing it.
        const bool apart = Shape(QString(two, 2), glyphs, at, advance) && glyphs.size() == 2 &&
                           glyphs[0] == FGlyph[a] && glyphs[1] == FGlyph[b] && at[0] == 0 &&
                           at[1] == FAdvance[a] && advance == FAdvance[a] + FAdvance[b];
        known = apart ? 1 : 2;
        cell = static_cast<uint8_t>(cell | (known << shift));
    }
    return known == 1;
}

// Builds glyph ids and pen positions from the caches alone. Any character outside the printable
// Latin-1 range, refused by Single, or paired with one its neighbour does not sit apart from,
// gives false, as does empty text.
bool TLatinGlyphs::Run(const String& text, std::vector<quint32>& glyphs, std::vector<QPointF>& positions) {
    glyphs.clear();
    positions.clear();
    int64_t pen = 0;
    unsigned previous = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned c = NextLatin(text, i);
        if (c == 0 || !Single(c)) return false;
        if (previous != 0 && !Pair(previous, c)) return false;
        glyphs.push_back(FGlyph[c]);
        positions.push_back(QPointF(pen / 64.0, 0));
        pen += FAdvance[c];
        previous = c;
    }
    return !glyphs.empty();
}

// The last font asked for is returned without a map lookup while its height, style, name, pitch
// and stretch match and no ClearFontCache has happened since.
const TQtMeasuringDC::TMeasure& TQtMeasuringDC::MeasureOf(const TFontData& font) {
    // The colour never changes a measurement; the other values do.
    if (FLast && FLast->Generation == GFontGeneration && FLastFont.Height == font.Height &&
        FLastFont.Style == font.Style && FLastFont.Name == font.Name && FLastFont.Pitch == font.Pitch &&
        FLastFont.Stretch == font.Stretch)
        return *FLast;
    // One map shared by every measuring context and never destroyed, keyed like the font cache;
    // its own generation copy empties it after ClearFontCache.
    static auto* measures = new std::map<TFontKey, std::shared_ptr<TMeasure>>;
    static unsigned generation = GFontGeneration;
    if (generation != GFontGeneration) {
        measures->clear();
        generation = GFontGeneration;
    }
    TFontKey key{font};
    key.Data.Color = 0;
    key.Data.Charset = 0;
    key.Data.Orientation = 0;
    auto it = measures->find(key);
    if (it == measures->end()) {
        // Past 256 entries the map is emptied; the measures are held by shared_ptr, so a context
        // whose FLast points at one keeps it alive.
        if (measures->size() > 256) measures->clear();
        const QFont f = ToQFont(font);
        // A measure holds the QFont, integer and floating metrics, the cell height (rounded-up
        // ascent plus descent), the ascent, the generation it was made in, and the Latin width
        // cache.
        auto m = std::make_shared<TMeasure>(TMeasure{f, QFontMetrics(f), QFontMetricsF(f),
                                                     CellAscent(f) + CellDescent(f), CellAscent(f),
                                                     GFontGeneration, std::make_shared<TLatinWidths>(f)});
        // Unclippable is only decided for unrotated fonts with no italic, underline or strike-out.
        // A regular weight is always unclippable; a bold one only when its family has a bold,
        // non-italic style. ClipCutsNothing reads this flag.
        if (font.Orientation == 0 && !f.italic() && !f.underline() && !f.strikeOut()) {
            // A bold font needs a bold face of its own: Qt thickens the strokes of a regular one.
            m->Unclippable = !f.bold();
            const QString family = QFontInfo(f).family();
            for (const QString& style : QFontDatabase::styles(family))
                if (f.bold() && QFontDatabase::bold(family, style) && !QFontDatabase::italic(family, style))
                    m->Unclippable = true;
        }
        it = measures->emplace(key, std::move(m)).first;
    }
    // FLast shares ownership with the map, so the returned reference stays valid even if the map
    // is cleared later.
    FLast = it->second;
    FLastFont = font;
    return *FLast;
}

// The per-character sum is used when the text allows it; otherwise Qt's advance of the whole
// string.
int TQtMeasuringDC::TextWidth(const TMeasure& m, const String& text) {
    int width = 0;
    if (m.Widths->Width(text, width)) return width;
    return m.Metrics.horizontalAdvance(QString::fromStdString(text));
}

// The height is the cell height, not Qt's line height, so it matches the ascent and descent given
// in the text metrics.
TSize TQtMeasuringDC::TextExtent(const String& text, const TFontData& font) {
    const TMeasure& m = MeasureOf(font);
    return TSize(TextWidth(m, text), m.Cell);
}

// Measured with the floating metrics, so the advance may be fractional.
Double TQtMeasuringDC::CharAdvance(char32_t cp, const TFontData& font) {
    const char32_t one[1] = {cp};
    return MeasureOf(font).MetricsF.horizontalAdvance(QString::fromUcs4(one, 1));
}

TTextMetric TQtMeasuringDC::TextMetrics(const TFontData& font) {
    // Asked for with every caption drawn; the font's metrics are read from its face once.
    const TMeasure& measure = MeasureOf(font);
    // Metric and MetricKnown live on the shared measure, so every measuring context sees the
    // metrics once any has read them.
    if (!measure.MetricKnown) {
        measure.Metric = FontTextMetrics(font);
        measure.MetricKnown = true;
    }
    return measure.Metric;
}

// Builds the metrics from a freshly converted font. Example: ascent 11 and descent 3 on a 12-pixel
// font give height 14 and internal leading 2.
TTextMetric TQtMeasuringDC::FontTextMetrics(const TFontData& font) {
    QFont f = ToQFont(font);
    QFontMetrics m(f);
    TTextMetric tm;
    tm.tmAscent = CellAscent(f);
    tm.tmDescent = CellDescent(f);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - f.pixelSize());
    tm.tmExternalLeading = std::max(0, m.leading());
    tm.tmAveCharWidth = m.averageCharWidth();
    tm.tmMaxCharWidth = m.maxWidth();
    return tm;
}

// ---------------------------------------------------------------- Painter device context
namespace {
// Maps pen modes to Qt raster operations. pmCopy and every mode not listed, pmBlack and pmWhite
// among them, draw with SourceOver; those two get their colour from PenColor instead.
QPainter::CompositionMode PenComposition(TPenMode mode) {
    switch (mode) {
    case TPenMode::pmNot:
        return QPainter::RasterOp_NotDestination;
    case TPenMode::pmNotCopy:
        return QPainter::RasterOp_NotSource;
    case TPenMode::pmMergePenNot:
        return QPainter::RasterOp_SourceOrNotDestination;
    case TPenMode::pmMaskPenNot:
        return QPainter::RasterOp_SourceAndNotDestination;
    case TPenMode::pmMergeNotPen:
        return QPainter::RasterOp_NotSourceOrDestination;
    case TPenMode::pmMaskNotPen:
        return QPainter::RasterOp_NotSourceAndDestination;
    case TPenMode::pmMerge:
        return QPainter::RasterOp_SourceOrDestination;
    case TPenMode::pmNotMerge:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case TPenMode::pmMask:
        return QPainter::RasterOp_SourceAndDestination;
    case TPenMode::pmNotMask:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case TPenMode::pmXor:
        return QPainter::RasterOp_SourceXorDestination;
    case TPenMode::pmNotXor:
        return QPainter::RasterOp_NotSourceXorDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

QColor PenColor(const TPenData& pen) {
    // pmBlack and pmWhite ignore the pen's colour.
    if (pen.Mode == TPenMode::pmBlack) return Qt::black;
    if (pen.Mode == TPenMode::pmWhite) return Qt::white;
    return ToQColor(pen.Color);
}

// Dash patterns of the platform's cosmetic pens, in pixels on and off.
const std::vector<int>& DashPattern(TPenStyle style) {
    // Example periods: dash 24, dot 6, dash-dot 24, dash-dot-dot 24. The solid pattern is empty.
    static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
        dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
    case TPenStyle::psDash:
        return dash;
    case TPenStyle::psDot:
        return dot;
    case TPenStyle::psDashDot:
        return dashDot;
    case TPenStyle::psDashDotDot:
        return dashDotDot;
    default:
        return solid;
    }
}

// Segments at even indexes are on. Example: dash-dot at position 17 gives 17 % 24 = 17; after 9
// and 6 are subtracted 2 remains, which falls in the third segment, so the pixel is drawn. An
// empty pattern is always on.
bool DashOn(const std::vector<int>& pattern, int pos) {
    if (pattern.empty()) return true;
    int period = 0;
    for (int v : pattern)
        period += v;
    pos %= period;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pos < pattern[i]) return i % 2 == 0;
        pos -= pattern[i];
    }
    return true;
}

// The forward and backward diagonals map to Qt's patterns crosswise: bsFDiagonal to
// Qt::BDiagPattern and bsBDiagonal to Qt::FDiagPattern. bsClear becomes Qt::NoBrush.
Qt::BrushStyle HatchStyle(TBrushStyle s) {
    switch (s) {
    case TBrushStyle::bsHorizontal:
        return Qt::HorPattern;
    case TBrushStyle::bsVertical:
        return Qt::VerPattern;
    case TBrushStyle::bsFDiagonal:
        return Qt::BDiagPattern;
    case TBrushStyle::bsBDiagonal:
        return Qt::FDiagPattern;
    case TBrushStyle::bsCross:
        return Qt::CrossPattern;
    case TBrushStyle::bsDiagCross:
        return Qt::DiagCrossPattern;
    case TBrushStyle::bsClear:
        return Qt::NoBrush;
    default:
        return Qt::SolidPattern;
    }
}

// Outlines of curves and polygons: a width of at least one logical pixel, scaled with the device
// (a cosmetic pen stays one device pixel wide and breaks up on high-density screens).
QPen ThinAwarePen(const TPenData& pen) {
    // A width of 0 is raised to 1.
    return QPen(PenColor(pen), std::max<Integer>(1, pen.Width));
}

// Colour and hatch together; bsClear gives a brush that paints nothing.
QBrush ToQBrush(const TBrushData& b) {
    return QBrush(ToQColor(b.Color), HatchStyle(b.Style));
}
} // namespace

// The painter's state is saved here and restored by the destructor, so the font, pens, clip and
// transform set in between do not outlast this context. Antialiasing is turned off so thin lines
// and fills land on whole pixels.
TQtPainterDC::TQtPainterDC(QPainter& painter, const QRegion& baseClip, QImage* image)
    : FPainter(painter), FImage(image), FBaseClip(baseClip) {
    FPainter.save();
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    FState.Clip = FBaseClip;
    Apply();
}

TQtPainterDC::~TQtPainterDC() {
    FPainter.restore();
}

// The transform is reset before the clip is set, so the clip region is taken in device
// coordinates. With mirroring a point goes through the origin, then a flip, then a shift by
// Mirror: Mirror 200 and origin (10, 0) send x 5 to 15, then -15, then 185.
void TQtPainterDC::Apply() {
    FPainter.resetTransform();
    FPainter.setClipRegion(FState.Clip);
    QTransform t;
    if (FState.Mirror > 0) {
        t.translate(FState.Mirror, 0);
        t.scale(-1, 1);
    }
    t.translate(FState.Origin.X, FState.Origin.Y);
    FPainter.setTransform(t);
}

// Maps a logical rectangle to device coordinates the same way Apply's transform does. Example:
// Mirror 200 and device x 15, width 10 give x 175, which covers pixels 175 to 184, the mirror of
// 15 to 24.
QRect TQtPainterDC::Device(const TRect& r) const {
    QRect q = ToQRect(r).translated(FState.Origin.X, FState.Origin.Y);
    if (FState.Mirror > 0) q = QRect(FState.Mirror - q.x() - q.width(), q.y(), q.width(), q.height());
    return q;
}

// The id is the stack depth after the push. Restore(id) returns to that snapshot and drops it with
// every later one; ids out of range are ignored.
int TQtPainterDC::Save() {
    FSaved.push_back(FState);
    return static_cast<int>(FSaved.size());
}

void TQtPainterDC::Restore(int savedId) {
    if (savedId <= 0 || savedId > static_cast<int>(FSaved.size())) return;
    FState = FSaved[static_cast<size_t>(savedId - 1)];
    FSaved.resize(static_cast<size_t>(savedId - 1));
    Apply();
}

void TQtPainterDC::MoveOrigin(Integer dx, Integer dy) {
    FState.Origin = FState.Origin + TPoint(dx, dy);
    Apply();
}

void TQtPainterDC::IntersectClip(const TRect& r) {
    // The clip is kept in device coordinates, so later origin changes do not move it.
    FState.Clip = FState.Clip.intersected(Device(r));
    Apply();
}

void TQtPainterDC::ExcludeClip(const TRect& r) {
    FState.Clip = FState.Clip.subtracted(Device(r));
    Apply();
}

void TQtPainterDC::ResetClip() {
    FState.Clip = FBaseClip;
    Apply();
}

// The bounding rectangle of the clip, shifted back by the origin.
TRect TQtPainterDC::ClipBox() const {
    QRect b = FState.Clip.boundingRect();
    TRect r = FromQRect(b);
    OffsetRect(r, -FState.Origin.X, -FState.Origin.Y);
    return r;
}

bool TQtPainterDC::RectVisible(const TRect& r) const {
    // An empty rectangle is never visible.
    return !r.IsEmpty() && FState.Clip.intersects(Device(r));
}

void TQtPainterDC::SetMirror(Integer width) {
    // A negative width becomes 0, which turns mirroring off.
    FState.Mirror = std::max<Integer>(0, width);
    Apply();
}

// Bresenham from a towards b; the end point only when last is set. The dash position runs on
// along a polyline, as the platform's pens do.
void TQtPainterDC::PixelLine(TPoint a, TPoint b, const TPenData& pen, bool last, std::vector<QPoint>& out,
                             int& dashPos) const {
    const auto& pattern = DashPattern(pen.Style);
    int dx = std::abs(b.X - a.X), sx = a.X < b.X ? 1 : -1;
    int dy = -std::abs(b.Y - a.Y), sy = a.Y < b.Y ? 1 : -1;
    // err tracks the error for both axes at once, so steep and shallow lines take the same loop.
    int err = dx + dy;
    int x = a.X, y = a.Y;
    while (true) {
        // When last is false the loop stops before the end point, so on a polyline each shared
        // corner is drawn once, as the next segment's start. The dash position advances for every
        // pixel stepped over, drawn or not.
        const bool atEnd = x == b.X && y == b.Y;
        if (atEnd && !last) break;
        if (DashOn(pattern, dashPos)) out.emplace_back(x, y);
        ++dashPos;
        if (atEnd) break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TQtPainterDC::Plot(const std::vector<QPoint>& pixels, const QColor& color,
                        QPainter::CompositionMode mode) {
    if (pixels.empty()) return;
    // Each logical pixel is filled as a unit square, so at any device pixel ratio a thin line
    // covers whole logical pixels (a point pen would light one device pixel of several). Runs of
    // neighbours go in one fill; a pixel listed twice is still drawn twice, as raster ops expect.
    FPainter.setCompositionMode(mode);
    const QBrush brush(color);
    size_t i = 0;
    while (i < pixels.size()) {
        const QPoint start = pixels[i];
        size_t j = i + 1;
        int dx = 0, dy = 0;
        // The direction of a run is taken from the first two pixels, and the run goes on while
        // each next pixel steps the same way: (3,5), (4,5), (5,5), (7,5) gives one fill of x 3 to
        // 5 and then (7,5) alone.
        if (j < pixels.size()) {
            const QPoint d = pixels[j] - start;
            if ((d.x() == 1 || d.x() == -1) && d.y() == 0)
                dx = d.x();
            else if ((d.y() == 1 || d.y() == -1) && d.x() == 0)
                dy = d.y();
        }
        if (dx != 0 || dy != 0)
            while (j < pixels.size() && pixels[j] - pixels[j - 1] == QPoint(dx, dy))
                ++j;
        const QPoint end = pixels[j - 1];
        FPainter.fillRect(QRect(QPoint(std::min(start.x(), end.x()), std::min(start.y(), end.y())),
                                QPoint(std::max(start.x(), end.x()), std::max(start.y(), end.y()))),
                          brush);
        i = j;
    }
    // Every drawing call returns the painter to SourceOver, so a raster op never reaches the next
    // call.
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// A thin solid line along one axis covers the pixels from its start up to (not including) its
// end: one fill of that run, the same pixels that plotting it pixel by pixel fills.
static bool AxisAligned(const TPoint* points, Integer count) {
    // True for fewer than two points as well, since there is then no segment to test.
    for (Integer i = 0; i + 1 < count; ++i)
        if (points[i].X != points[i + 1].X && points[i].Y != points[i + 1].Y) return false;
    return true;
}

// Each segment's end pixel is stepped one back towards its start: (2,4) to (6,4) fills x 2 to 5. A
// zero-length segment fills nothing.
static void FillAxisLines(QPainter& painter, const TPoint* points, Integer count, const QBrush& brush) {
    for (Integer i = 0; i + 1 < count; ++i) {
        const TPoint a = points[i], b = points[i + 1];
        if (a == b) continue;
        QPoint last(b.X, b.Y);
        if (a.Y == b.Y)
            last.rx() += b.X > a.X ? -1 : 1;
        else
            last.ry() += b.Y > a.Y ? -1 : 1;
        painter.fillRect(QRect(QPoint(std::min<int>(a.X, last.x()), std::min<int>(a.Y, last.y())),
                               QPoint(std::max<int>(a.X, last.x()), std::max<int>(a.Y, last.y()))),
                         brush);
    }
}

// True when one logical pixel covers more than one device pixel: a device pixel ratio of 2, or a
// world scale above 1.
bool TQtPainterDC::Dense() const {
    const QPaintDevice* device = FPainter.device();
    const QTransform& t = FPainter.worldTransform();
    return (device ? device->devicePixelRatioF() : 1.0) * std::max(std::abs(t.m11()), std::abs(t.m22())) > 1;
}

// Needs at least two points; both callers ensure that.
void TQtPainterDC::FineLine(const TPoint* points, int count, const QColor& color) {
    QPainterPath path;
    auto centre = [&](int i) { return QPointF(points[i].X + 0.5, points[i].Y + 0.5); };
    // Half a pixel back from the first centre and half a pixel short of the last one: the first
    // pixel is covered, the end point left out.
    auto unit = [](QPointF d) {
        const qreal len = std::hypot(d.x(), d.y());
        return len > 0 ? d / len : QPointF();
    };
    // Example: (0,0) to (4,0) has centres 0.5 and 4.5, so the path runs from x 0 to x 4 at y 0.5;
    // a one-wide flat-capped pen then covers pixels 0 to 3.
    path.moveTo(centre(0) - 0.5 * unit(centre(1) - centre(0)));
    for (int i = 1; i + 1 < count; ++i)
        path.lineTo(centre(i));
    path.lineTo(centre(count - 1) - 0.5 * unit(centre(count - 1) - centre(count - 2)));
    FPainter.save();
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    FPainter.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawPath(path);
    FPainter.restore();
}

void TQtPainterDC::Polyline(const TPoint* points, int count, const TPenData& pen) {
    // Nothing is drawn for fewer than two points, a clear pen or pmNop.
    if (count < 2 || pen.Style == TPenStyle::psClear || pen.Mode == TPenMode::pmNop) return;
    // The cheapest path first: a thin solid copying line along the axes is a few fills.
    if (pen.Width <= 1 && pen.Style == TPenStyle::psSolid && pen.Mode == TPenMode::pmCopy &&
        AxisAligned(points, count)) {
        FPainter.setCompositionMode(PenComposition(pen.Mode));
        FillAxisLines(FPainter, points, count, QBrush(PenColor(pen)));
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    // On a dense device a thin solid line is stroked as a one-wide path, which covers whole
    // logical pixels.
    if (pen.Width <= 1 && pen.Style == TPenStyle::psSolid && pen.Mode == TPenMode::pmCopy && Dense()) {
        FineLine(points, count, PenColor(pen));
        return;
    }
    // Every other thin line is stepped pixel by pixel, which carries dashes and raster ops.
    // dashPos is shared by all segments, so the pattern runs on across corners.
    if (pen.Width <= 1) {
        std::vector<QPoint> pixels;
        int dashPos = 0;
        for (int i = 0; i + 1 < count; ++i)
            PixelLine(points[i], points[i + 1], pen, false, pixels, dashPos);
        Plot(pixels, PenColor(pen), PenComposition(pen.Mode));
        return;
    }
    // Wide lines use Qt's pen with round caps and joins; any style but a dotted one is drawn
    // solid.
    QPen p(PenColor(pen), pen.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A wide dotted line (a grid's move line) keeps its dots; Qt scales the pattern by the width.
    if (pen.Style == TPenStyle::psDot) {
        p.setStyle(Qt::DotLine);
        p.setCapStyle(Qt::FlatCap);
    }
    FPainter.setCompositionMode(PenComposition(pen.Mode));
    FPainter.setPen(p);
    FPainter.setBrush(Qt::NoBrush);
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].X, points[i].Y);
    FPainter.drawPolyline(poly);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Points of all parts follow one another; counts[i] is the size of part i, and a negative count
// counts as zero. In the thin solid case the axis and fine lines are drawn as each part comes, and
// the stepped pixels are plotted together at the end.
void TQtPainterDC::PolyPolyline(const TPoint* points, const Integer* counts, int parts, const TPenData& pen) {
    if (pen.Width <= 1 && pen.Style == TPenStyle::psSolid && pen.Mode == TPenMode::pmCopy) {
        // Thin solid lines in one pass: the pixels of every part, in order, filled together (a
        // grid's lines, one part a cell, cost one fill per run instead of a call per cell).
        std::vector<QPoint> pixels;
        int dashPos = 0;
        const QBrush brush(PenColor(pen));
        const bool dense = Dense();
        FPainter.setCompositionMode(PenComposition(pen.Mode));
        for (int i = 0; i < parts; ++i) {
            const Integer n = std::max<Integer>(0, counts[i]);
            if (AxisAligned(points, n))
                FillAxisLines(FPainter, points, n, brush);
            else if (n >= 2 && dense)
                FineLine(points, static_cast<int>(n), brush.color());
            else
                for (Integer k = 0; k + 1 < n; ++k)
                    PixelLine(points[k], points[k + 1], pen, false, pixels, dashPos);
            points += n;
        }
        FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        Plot(pixels, PenColor(pen), PenComposition(pen.Mode));
        return;
    }
    // Wide lines that are not solid, and pmNop, go to TDeviceContext's own PolyPolyline.
    if (pen.Width <= 1 || pen.Style != TPenStyle::psSolid || pen.Mode == TPenMode::pmNop) {
        TDeviceContext::PolyPolyline(points, counts, parts, pen);
        return;
    }
    QPen p(PenColor(pen), pen.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    FPainter.setCompositionMode(PenComposition(pen.Mode));
    FPainter.setPen(p);
    FPainter.setBrush(Qt::NoBrush);
    QVector<QLine> lines;
    for (int i = 0; i < parts; ++i) {
        const Integer n = std::max<Integer>(0, counts[i]);
        // Two-point parts are gathered into one drawLines call; longer parts are drawn as
        // polylines as they come.
        if (n == 2) {
            lines.append(QLine(points[0].X, points[0].Y, points[1].X, points[1].Y));
        } else if (n > 2) {
            QPolygon poly;
            for (Integer k = 0; k < n; ++k)
                poly << QPoint(points[k].X, points[k].Y);
            FPainter.drawPolyline(poly);
        }
        points += n;
    }
    if (!lines.isEmpty()) FPainter.drawLines(lines);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The rectangle is filled as given, edges exclusive, with SourceOver.
void TQtPainterDC::FillRect(const TRect& r, const TBrushData& brush) {
    if (r.IsEmpty() || brush.Style == TBrushStyle::bsClear) return;
    FPainter.fillRect(ToQRect(r), ToQBrush(brush));
}

// The border is drawn as w nested one-pixel rings going inwards, and the fill lies inside them.
// Example: (0,0,10,6) with width 2 fills (2,2,8,4) and draws rings at insets 0 and 1. With no
// outline the fill leaves out the right column and bottom row: (0,0,9,5). The fill uses the pen's
// mode as its composition.
void TQtPainterDC::Rectangle(const TRect& r0, const TPenData& pen, const TBrushData& brush) {
    const TRect r = NormalizeRect(r0);
    if (r.IsEmpty()) return;
    const bool outline = pen.Style != TPenStyle::psClear && pen.Mode != TPenMode::pmNop;
    const Integer w = outline ? std::max<Integer>(1, pen.Width) : 0;
    if (brush.Style != TBrushStyle::bsClear) {
        TRect inner = outline ? TRect(r.Left + w, r.Top + w, r.Right - w, r.Bottom - w)
                              : TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1);
        if (!inner.IsEmpty()) {
            FPainter.setCompositionMode(PenComposition(pen.Mode));
            FPainter.fillRect(ToQRect(inner), ToQBrush(brush));
            FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    if (!outline) return;
    for (Integer i = 0; i < w; ++i) {
        TPoint pts[5] = {{r.Left + i, r.Top + i},
                         {r.Right - 1 - i, r.Top + i},
                         {r.Right - 1 - i, r.Bottom - 1 - i},
                         {r.Left + i, r.Bottom - 1 - i},
                         {r.Left + i, r.Top + i}};
        // The rings stop once an inset would cross over, when a thick pen meets a small rectangle.
        if (pts[0].X > pts[1].X || pts[0].Y > pts[2].Y) break;
        TPenData thin = pen;
        thin.Width = 1;
        // Rings of a thick border are solid; a dashed style only shows at width 1.
        if (w > 1) thin.Style = TPenStyle::psSolid;
        Polyline(pts, 5, thin);
    }
}

void TQtPainterDC::Ellipse(const TRect& r0, const TPenData& pen, const TBrushData& brush) {
    const TRect r = NormalizeRect(r0);
    if (r.IsEmpty()) return;
    // The pen's mode applies to both the outline and the fill.
    FPainter.setCompositionMode(PenComposition(pen.Mode));
    if (pen.Style == TPenStyle::psClear)
        FPainter.setPen(Qt::NoPen);
    else
        FPainter.setPen(ThinAwarePen(pen));
    FPainter.setBrush(ToQBrush(brush));
    // The box is one pixel smaller in each direction so the outline stays inside TRect's exclusive
    // right and bottom edges.
    FPainter.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQtPainterDC::Polygon(const TPoint* points, int count, const TPenData& pen, const TBrushData& brush) {
    if (count < 2) return;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].X, points[i].Y);
    FPainter.setCompositionMode(PenComposition(pen.Mode));
    FPainter.setPen(pen.Style == TPenStyle::psClear ? QPen(Qt::NoPen) : ThinAwarePen(pen));
    FPainter.setBrush(ToQBrush(brush));
    // Odd-even filling leaves the overlap of crossing edges unfilled.
    FPainter.drawPolygon(poly, Qt::OddEvenFill);
    FPainter.setBrush(Qt::NoBrush);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Inverts the border pixels whose x + y is even, each listed once: drawing the same rectangle
// twice restores the pixels. A rectangle one pixel high has no separate bottom row, and one pixel
// wide no separate right column.
void TQtPainterDC::DrawFocusRect(const TRect& r0) {
    const TRect r = NormalizeRect(r0);
    if (r.IsEmpty()) return;
    // Every other pixel of the border, each exactly once, inverted.
    std::vector<QPoint> pixels;
    auto add = [&](Integer x, Integer y) {
        if (((x + y) & 1) == 0) pixels.emplace_back(x, y);
    };
    for (Integer x = r.Left; x < r.Right; ++x) {
        add(x, r.Top);
        if (r.Bottom - 1 > r.Top) add(x, r.Bottom - 1);
    }
    for (Integer y = r.Top + 1; y < r.Bottom - 1; ++y) {
        add(r.Left, y);
        if (r.Right - 1 > r.Left) add(r.Right - 1, y);
    }
    Plot(pixels, Qt::white, QPainter::RasterOp_SourceXorDestination);
}

void TQtPainterDC::InvertRect(const TRect& r) {
    if (r.IsEmpty()) return;
    FPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white flips every colour bit.
    FPainter.fillRect(ToQRect(r), Qt::white);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// On a printer every change of the painter's clip makes the engine write its whole drawing state
// again, which costs more than the text itself; a clip that would cut nothing of the text's glyphs
// (with two device pixels to spare either way, for the glyphs' outlines against their measured
// boxes) or of its background is left out there.
bool TQtPainterDC::ClipCutsNothing(const TMeasure& m, Integer x, Integer y, const String& text,
                                   const TFontData& font, const TRect* back, const TRect& clip) {
    const QPaintEngine* engine = FPainter.paintEngine();
    // Only for unrotated Unclippable fonts on the PDF engine, with no mirroring and a non-empty
    // clip; in every other case false, and the clip is applied.
    if (!m.Unclippable || font.Orientation != 0 || !engine || engine->type() != QPaintEngine::Pdf ||
        FState.Mirror != 0 || clip.Left >= clip.Right || clip.Top >= clip.Bottom)
        return false;
    auto inside = [&](const TRect& r) {
        return r.Left >= clip.Left && r.Top >= clip.Top && r.Right <= clip.Right && r.Bottom <= clip.Bottom;
    };
    // An opaque background reaching outside the clip needs the clip.
    if (back && !inside(NormalizeRect(*back))) return false;
    if (text.empty()) return true;
    const QPaintDevice* device = FPainter.device();
    // The ink is measured at the device's resolution, and measured again whenever that resolution
    // changes.
    if (!m.DeviceWidths || m.DeviceDpiX != device->logicalDpiX() || m.DeviceDpiY != device->logicalDpiY()) {
        m.DeviceWidths = std::make_shared<TLatinWidths>(m.Font, device);
        m.DeviceDpiX = device->logicalDpiX();
        m.DeviceDpiY = device->logicalDpiY();
    }
    QRectF ink;
    if (!m.DeviceWidths->InkBox(text, ink)) return false;
    if (ink.isEmpty()) return true;
    // The ink box is relative to the baseline, which lies Ascent below the top y.
    const QRectF glyphs = ink.translated(x, y + m.Ascent).adjusted(-2, -2, 2, 2);
    return inside(TRect(static_cast<Integer>(std::floor(glyphs.left())), static_cast<Integer>(std::floor(glyphs.top())),
                        static_cast<Integer>(std::ceil(glyphs.right())),
                        static_cast<Integer>(std::ceil(glyphs.bottom()))));
}

// Draws a glyph run built from cached glyphs directly, without Qt's text layout. Only for the
// raster engine with at most a translation, left to right, and a font without decoration, spacing
// or stretch; false sends the caller to drawText.
bool TQtPainterDC::DrawLatin(const TMeasure& m, Integer x, Integer baseline, const String& text) {
    const QPaintEngine* engine = FPainter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster ||
        FPainter.deviceTransform().type() > QTransform::TxTranslate || FPainter.layoutDirection() != Qt::LeftToRight)
        return false;
    const QFont& f = FPainter.font();
    // A stretched font's glyphs are scaled by its engine, which a raw font does not carry over.
    if (f.underline() || f.overline() || f.strikeOut() || f.capitalization() != QFont::MixedCase ||
        f.letterSpacing() != 0 || f.wordSpacing() != 0 || (f.stretch() != 0 && f.stretch() != 100))
        return false;
    const QPaintDevice* device = FPainter.device();
    if (!device) return false;
    if (!m.Glyphs || m.GlyphsDpiX != device->logicalDpiX() || m.GlyphsDpiY != device->logicalDpiY() ||
        !(m.Glyphs->Font().isCopyOf(f) || m.Glyphs->Font() == f)) {
        m.Glyphs = std::make_shared<TLatinGlyphs>(f);
        m.GlyphsDpiX = device->logicalDpiX();
        m.GlyphsDpiY = device->logicalDpiY();
    }
    // FGlyphs and FPositions are kept between calls so their storage is reused.
    if (!m.Glyphs->Run(text, FGlyphs, FPositions)) return false;
    QGlyphRun run;
    run.setRawFont(m.Glyphs->RawFont());
    run.setRawData(FGlyphs.data(), FPositions.data(), static_cast<int>(FGlyphs.size()));
    FPainter.drawGlyphRun(QPointF(x, baseline), run);
    return true;
}

// y is the top of the text cell; the baseline is y + Ascent. The opaque background defaults to the
// text's width by the cell height.
void TQtPainterDC::TextOut(Integer x, Integer y, const String& text, const TFontData& font,
                           const TBrushData* opaque, const TRect* opaqueRect, const TRect* clip,
                           bool rightToLeft) {
    const TMeasure& m = MeasureOf(font);
    const QString s = QString::fromStdString(text);
    TRect back;
    if (opaque) back = opaqueRect ? *opaqueRect : Bounds(x, y, TextWidth(m, text), m.Cell);
    // The font is set only when the painter's font or the measure's font is no longer the one set
    // last, which saves a setFont call per text drawn.
    if (!s.isEmpty() && !(FPainter.font().isCopyOf(FFontSet) && m.Font.isCopyOf(FFontGiven))) {
        FPainter.setFont(m.Font);
        FFontGiven = m.Font;
        FFontSet = FPainter.font();
    }
    // A clip that would cut nothing of the text is left out (see ClipCutsNothing); otherwise it is
    // intersected inside a save and restore.
    const bool clipped = clip != nullptr && !ClipCutsNothing(m, x, y, text, font, opaque ? &back : nullptr, *clip);
    if (clipped) {
        FPainter.save();
        FPainter.setClipRect(ToQRect(*clip), Qt::IntersectClip);
    }
    if (opaque) FPainter.fillRect(ToQRect(back), ToQColor(opaque->Color));
    if (!s.isEmpty()) {
        FPainter.setPen(ToQColor(font.Color));
        const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        if (FPainter.layoutDirection() != direction) FPainter.setLayoutDirection(direction);
        if (font.Orientation != 0) {
            FPainter.save();
            FPainter.translate(x, y);
            // Orientation is in tenths of a degree counter-clockwise; Qt turns clockwise, hence
            // the minus: 900 gives -90 degrees, text running upwards.
            FPainter.rotate(-font.Orientation / 10.0);
            FPainter.drawText(QPoint(0, m.Ascent), s);
            FPainter.restore();
        } else if (direction == Qt::RightToLeft || !DrawLatin(m, x, y + m.Ascent, text)) {
            FPainter.drawText(QPoint(x, y + m.Ascent), s);
        }
        // The direction goes back to left to right, which DrawLatin checks for on the next call.
        if (FPainter.layoutDirection() != Qt::LeftToRight) FPainter.setLayoutDirection(Qt::LeftToRight);
    }
    if (clipped) FPainter.restore();
}

// An IQtImageSource is rendered at the device's scale; any other graphic is drawn only when it
// gives plain pixels through IRasterPixels, stretched to the rectangle.
void TQtPainterDC::DrawGraphic(const TRect& dest, const TGraphic& graphic) {
    auto* source = dynamic_cast<const IQtImageSource*>(&graphic);
    if (!source) {
        // Plain pixels (a metafile's bitmap played back) keep hard edges like any plain picture.
        auto* raster = dynamic_cast<const IRasterPixels*>(&graphic);
        std::vector<uint32_t> pixels;
        TSize size;
        if (!raster || dest.IsEmpty() || !raster->RasterPixels(pixels, size) || size.cx <= 0 ||
            size.cy <= 0 || pixels.size() < static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy))
            return;
        // The QImage wraps the vector's memory without copying it; the vector lives until
        // drawImage has returned.
        const QImage img(reinterpret_cast<const uchar*>(pixels.data()), size.cx, size.cy, size.cx * 4,
                         QImage::Format_RGB32);
        FPainter.drawImage(QRectF(ToQRect(NormalizeRect(dest))), img, QRectF(img.rect()));
        return;
    }
    if (dest.IsEmpty()) return;
    const QPaintDevice* device = FPainter.device();
    // The device pixel ratio times the larger world scale is how many device pixels a logical one
    // covers, so the source renders that finely.
    const qreal ratio =
        (device ? device->devicePixelRatioF() : 1.0) *
        std::max(std::abs(FPainter.worldTransform().m11()), std::abs(FPainter.worldTransform().m22()));
    const QImage img = source->DrawImageAt(ratio);
    if (img.isNull()) return;
    // A finer picture is scaled down to the device smoothly; a plain one keeps hard pixel edges.
    const bool fine = img.devicePixelRatio() > 1;
    if (fine) FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    FPainter.drawImage(QRectF(ToQRect(NormalizeRect(dest))), img, QRectF(img.rect()));
    if (fine) FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Pixels can only be read when this context draws into a QImage; the rectangle goes through the
// origin and mirror first.
QImage TQtPainterDC::ReadImage(const TRect& r) const {
    if (!FImage) return QImage();
    return FImage->copy(Device(r));
}

// The source pixels come from a painter or control context; any other kind gives a null image and
// copies nothing. Blackness, whiteness and destination inversion need no source.
void TQtPainterDC::CopyRect(const TRect& dest, TDeviceContext& source, const TRect& sourceRect,
                            TCopyMode mode) {
    QImage img;
    if (auto* p = dynamic_cast<TQtPainterDC*>(&source))
        img = p->ReadImage(sourceRect);
    else if (auto* c = dynamic_cast<TQtControlDC*>(&source))
        img = c->ReadImage(sourceRect);
    const QRect d = ToQRect(dest);
    switch (mode) {
    case TCopyMode::cmBlackness:
        FPainter.fillRect(d, Qt::black);
        return;
    case TCopyMode::cmWhiteness:
        FPainter.fillRect(d, Qt::white);
        return;
    case TCopyMode::cmDstInvert:
        InvertRect(dest);
        return;
    default:
        break;
    }
    if (img.isNull()) return;
    // A plain copy replaces the destination's pixels rather than blending over them.
    QPainter::CompositionMode cm = QPainter::CompositionMode_Source;
    switch (mode) {
    case TCopyMode::cmSrcPaint:
        cm = QPainter::RasterOp_SourceOrDestination;
        break;
    case TCopyMode::cmSrcAnd:
        cm = QPainter::RasterOp_SourceAndDestination;
        break;
    case TCopyMode::cmSrcInvert:
        cm = QPainter::RasterOp_SourceXorDestination;
        break;
    case TCopyMode::cmNotSrcCopy:
        cm = QPainter::RasterOp_NotSource;
        break;
    case TCopyMode::cmSrcErase:
        cm = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case TCopyMode::cmNotSrcErase:
        cm = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case TCopyMode::cmMergePaint:
        cm = QPainter::RasterOp_NotSourceOrDestination;
        break;
    default:
        break;
    }
    FPainter.setCompositionMode(cm);
    // drawImage scales the source image to the destination rectangle.
    FPainter.drawImage(d, img);
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

TColor TQtPainterDC::GetPixel(Integer x, Integer y) {
    // clNone when there is no image or the point lies outside it.
    if (!FImage) return clNone;
    QRect d = Device(Bounds(x, y, 1, 1));
    if (!FImage->rect().contains(d.topLeft())) return clNone;
    return FromQColor(FImage->pixelColor(d.topLeft()));
}

void TQtPainterDC::SetPixel(Integer x, Integer y, TColor color) {
    // Goes through Plot, so the whole logical pixel is replaced at any device pixel ratio.
    Plot({QPoint(x, y)}, ToQColor(color), QPainter::CompositionMode_Source);
}

// Sizes come from the paint device; sizes in millimetres use the screen's pixels per inch: 1920
// pixels at 96 give 1920 * 254 / 960 = 508. Unlisted indexes give 0.
Integer TQtPainterDC::GetDeviceCaps(Integer index) {
    QPaintDevice* d = FPainter.device();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return ScreenPixelsPerInch();
    case HORZRES:
    case PHYSICALWIDTH:
        return d ? d->width() : 0;
    case VERTRES:
    case PHYSICALHEIGHT:
        return d ? d->height() : 0;
    case HORZSIZE:
        return d ? MulDiv(d->width(), 254, ScreenPixelsPerInch() * 10) : 0;
    case VERTSIZE:
        return d ? MulDiv(d->height(), 254, ScreenPixelsPerInch() * 10) : 0;
    case BITSPIXEL:
        return 24;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- Control outside paint
TQtControlDC::TQtControlDC(TControl& control) : FControl(control) {}

// A control without a window of its own uses its parent's. nullptr when no handle is allocated; no
// window is created here.
QWidget* TQtControlDC::Widget() const {
    TWinControl* w = dynamic_cast<TWinControl*>(&FControl);
    if (!w) w = FControl.Parent();
    if (!w || !w->HandleAllocated()) return nullptr;
    return WidgetOfHandle(w->WindowHandle());
}

// Zero for a windowed control; for any other control its Left and Top within the parent's window.
TPoint TQtControlDC::ControlOffset() const {
    if (dynamic_cast<TWinControl*>(&FControl)) return TPoint();
    return TPoint(FControl.Left(), FControl.Top());
}

// Same stack of ids as TQtPainterDC::Save and Restore.
int TQtControlDC::Save() {
    FSaved.push_back({FOrigin, FClip, FClipped});
    return static_cast<int>(FSaved.size());
}

void TQtControlDC::Restore(int savedId) {
    if (savedId <= 0 || savedId > static_cast<int>(FSaved.size())) return;
    const TState& s = FSaved[static_cast<size_t>(savedId - 1)];
    FOrigin = s.Origin;
    FClip = s.Clip;
    FClipped = s.Clipped;
    FSaved.resize(static_cast<size_t>(savedId - 1));
}

void TQtControlDC::MoveOrigin(Integer dx, Integer dy) {
    FOrigin = FOrigin + TPoint(dx, dy);
}

// The clip is kept in control coordinates with the origin applied; the first call sets it, later
// ones intersect with it.
void TQtControlDC::IntersectClip(const TRect& r) {
    TRect d = r;
    OffsetRect(d, FOrigin.X, FOrigin.Y);
    if (FClipped)
        IntersectRect(FClip, FClip, d);
    else
        FClip = d;
    FClipped = true;
}

void TQtControlDC::ResetClip() {
    // The stored rectangle stays but no longer counts; ClipBox then gives the whole control.
    FClipped = false;
}

TRect TQtControlDC::ClipBox() const {
    // Unclipped means the whole control.
    TRect r = FClipped ? FClip : TRect(0, 0, FControl.Width(), FControl.Height());
    OffsetRect(r, -FOrigin.X, -FOrigin.Y);
    return r;
}

bool TQtControlDC::RectVisible(const TRect& r) const {
    TRect d;
    return IntersectRect(d, r, ClipBox());
}

// Nothing is drawn now. The operation is stored in the window's overlay with its origin and clip
// made window-relative, and that area is repainted, where PaintOverlay draws it. Without a window
// the call does nothing.
void TQtControlDC::Record(TOverlayOp op) {
    QWidget* w = Widget();
    if (!w) return;
    const TPoint offset = ControlOffset();
    op.Origin = FOrigin + offset;
    TRect clip = FClipped ? FClip : TRect(0, 0, FControl.Width(), FControl.Height());
    OffsetRect(clip, offset.X, offset.Y);
    op.Clip = clip;
    auto& overlay = WindowOverlay(w);
    // Drawing the same thing again with XOR takes it away.
    auto it = std::find(overlay.begin(), overlay.end(), op);
    if (it != overlay.end())
        overlay.erase(it);
    else
        overlay.push_back(op);
    w->update(ToQRect(clip));
}

namespace {
bool Inverting(TPenMode mode) {
    return mode == TPenMode::pmXor || mode == TPenMode::pmNotXor || mode == TPenMode::pmNot;
}
} // namespace

void TQtControlDC::Polyline(const TPoint* points, int count, const TPenData& pen) {
    // Only inverting pen modes are recorded; all others draw nothing here.
    if (count < 2 || !Inverting(pen.Mode)) return;
    TOverlayOp op{
        TOverlayOp::TKind::Polyline, std::vector<TPoint>(points, points + count), {}, pen, {}, {}, {}};
    Record(std::move(op));
}

void TQtControlDC::Rectangle(const TRect& r, const TPenData& pen, const TBrushData& brush) {
    if (!Inverting(pen.Mode)) return;
    Record(TOverlayOp{TOverlayOp::TKind::Rectangle, {}, r, pen, brush, {}, {}});
}

// Fills are ignored outside painting.
void TQtControlDC::FillRect(const TRect&, const TBrushData&) {}

void TQtControlDC::DrawFocusRect(const TRect& r) {
    Record(TOverlayOp{TOverlayOp::TKind::FocusRect, {}, r, {}, {}, {}, {}});
}

void TQtControlDC::InvertRect(const TRect& r) {
    Record(TOverlayOp{TOverlayOp::TKind::InvertRect, {}, r, {}, {}, {}, {}});
}

// Renders the widget's area under the rectangle into an image, after the control's offset and the
// origin are applied.
QImage TQtControlDC::ReadImage(const TRect& r) const {
    QWidget* w = Widget();
    if (!w) return QImage();
    TRect d = r;
    const TPoint offset = ControlOffset() + FOrigin;
    OffsetRect(d, offset.X, offset.Y);
    return w->grab(ToQRect(d)).toImage();
}

TColor TQtControlDC::GetPixel(Integer x, Integer y) {
    // Reads a single pixel by grabbing a 1-by-1 area; clNone when nothing could be grabbed.
    QImage img = ReadImage(Bounds(x, y, 1, 1));
    if (img.isNull() || img.width() < 1) return clNone;
    return FromQColor(img.pixelColor(0, 0));
}

// Sizes are the control's own in pixels; unlisted indexes give 0.
Integer TQtControlDC::GetDeviceCaps(Integer index) {
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return ScreenPixelsPerInch();
    case HORZRES:
        return FControl.Width();
    case VERTRES:
        return FControl.Height();
    case BITSPIXEL:
        return 24;
    default:
        return 0;
    }
}

// Replays the window's recorded operations in order, each inside a save and restore. The clip is
// intersected before the origin moves, because the recorded clip is relative to the window while
// the points are relative to the origin. The inverting operations change whatever the widget
// painted before this call.
void PaintOverlay(QWidget* widget, TQtPainterDC& dc) {
    for (const TOverlayOp& op : WindowOverlay(widget)) {
        const int saved = dc.Save();
        dc.IntersectClip(op.Clip);
        dc.MoveOrigin(op.Origin.X, op.Origin.Y);
        switch (op.Kind) {
        case TOverlayOp::TKind::Polyline:
            dc.Polyline(op.Points.data(), static_cast<int>(op.Points.size()), op.Pen);
            break;
        case TOverlayOp::TKind::Rectangle:
            dc.Rectangle(op.Rect, op.Pen, op.Brush);
            break;
        case TOverlayOp::TKind::FocusRect:
            dc.DrawFocusRect(op.Rect);
            break;
        case TOverlayOp::TKind::InvertRect:
            dc.InvertRect(op.Rect);
            break;
        case TOverlayOp::TKind::FillRect:
            dc.FillRect(op.Rect, op.Brush);
            break;
        }
        dc.Restore(saved);
    }
}

} // namespace plat
