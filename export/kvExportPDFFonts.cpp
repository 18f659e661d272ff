// The PDF writer's fonts: the standard fonts' widths and the embedded TrueType subsets.

#include "export/kvExportPDFFonts.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kv {

namespace {

// Advance widths of the Windows-1252 characters 32 to 255 of the standard fonts, in thousandths
// of the size (the metrics the standard fonts are published with; the oblique faces of
// Helvetica share the upright ones' widths, Courier is 600 throughout). 0 for the codes the code
// page leaves undefined and for DEL.
// clang-format off
const int16_t kStandardWidths[6][224] = {
    // Helvetica
    {
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
        333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 0,
        556, 0, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
        0, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 0, 500, 667,
        278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
    },
    // Helvetica-Bold
    {
        278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
        975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
        333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
        611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 0,
        556, 0, 278, 556, 500, 1000, 556, 556, 333, 1000, 667, 333, 1000, 0, 611, 0,
        0, 278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333, 944, 0, 500, 667,
        278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
        611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556,
    },
    // Times-Roman
    {
        250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
        921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
        556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
        333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
        500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541, 0,
        500, 0, 333, 500, 444, 1000, 500, 500, 333, 1000, 556, 333, 889, 0, 611, 0,
        0, 333, 333, 444, 444, 350, 500, 1000, 333, 980, 389, 333, 722, 0, 444, 722,
        250, 333, 500, 500, 500, 500, 200, 500, 333, 760, 276, 500, 564, 333, 760, 333,
        400, 564, 300, 300, 333, 500, 453, 250, 333, 300, 310, 500, 750, 750, 750, 444,
        722, 722, 722, 722, 722, 722, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 722, 722, 722, 722, 722, 722, 564, 722, 722, 722, 722, 722, 722, 556, 500,
        444, 444, 444, 444, 444, 444, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 564, 500, 500, 500, 500, 500, 500, 500, 500,
    },
    // Times-Bold
    {
        250, 333, 555, 500, 500, 1000, 833, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        930, 722, 667, 722, 722, 667, 611, 778, 778, 389, 500, 778, 667, 944, 722, 778,
        611, 778, 722, 556, 667, 722, 722, 1000, 722, 722, 667, 333, 278, 333, 581, 500,
        333, 500, 556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500,
        556, 556, 444, 389, 333, 556, 500, 722, 500, 500, 444, 394, 220, 394, 520, 0,
        500, 0, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 1000, 0, 667, 0,
        0, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 0, 444, 722,
        250, 333, 500, 500, 500, 500, 220, 500, 333, 747, 300, 500, 570, 333, 747, 333,
        400, 570, 300, 300, 333, 556, 540, 250, 333, 300, 330, 500, 750, 750, 750, 500,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 389, 389, 389, 389,
        722, 722, 778, 778, 778, 778, 778, 570, 778, 722, 722, 722, 722, 722, 611, 556,
        500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 500, 556, 500,
    },
    // Times-Italic
    {
        250, 333, 420, 500, 500, 833, 778, 214, 333, 333, 500, 675, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500,
        920, 611, 611, 667, 722, 611, 611, 722, 722, 333, 444, 667, 556, 833, 667, 722,
        611, 722, 611, 500, 556, 722, 611, 833, 611, 556, 556, 389, 278, 389, 422, 500,
        333, 500, 500, 444, 500, 444, 278, 500, 500, 278, 278, 444, 278, 722, 500, 500,
        500, 500, 389, 389, 278, 500, 444, 667, 444, 444, 389, 400, 275, 400, 541, 0,
        500, 0, 333, 500, 556, 889, 500, 500, 333, 1000, 500, 333, 944, 0, 556, 0,
        0, 333, 333, 556, 556, 350, 500, 889, 333, 980, 389, 333, 667, 0, 389, 556,
        250, 389, 500, 500, 500, 500, 275, 500, 333, 760, 276, 500, 675, 333, 760, 333,
        400, 675, 300, 300, 333, 500, 523, 250, 333, 300, 310, 500, 750, 750, 750, 500,
        611, 611, 611, 611, 611, 611, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 667, 722, 722, 722, 722, 722, 675, 722, 722, 722, 722, 722, 556, 611, 500,
        500, 500, 500, 500, 500, 500, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 675, 500, 500, 500, 500, 500, 444, 500, 444,
    },
    // Times-BoldItalic
    {
        250, 389, 555, 500, 500, 833, 778, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        832, 667, 667, 667, 722, 667, 667, 722, 778, 389, 500, 667, 611, 889, 722, 722,
        611, 722, 667, 556, 611, 722, 667, 889, 667, 611, 611, 333, 278, 333, 570, 500,
        333, 500, 500, 444, 500, 444, 333, 500, 556, 278, 278, 500, 278, 778, 556, 500,
        500, 500, 389, 389, 278, 556, 444, 667, 500, 444, 389, 348, 220, 348, 570, 0,
        500, 0, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 944, 0, 611, 0,
        0, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 0, 389, 611,
        250, 389, 500, 500, 500, 500, 220, 500, 333, 747, 266, 500, 606, 333, 747, 333,
        400, 570, 300, 300, 333, 576, 500, 250, 333, 300, 300, 500, 750, 750, 750, 500,
        667, 667, 667, 667, 667, 667, 944, 667, 667, 667, 667, 667, 389, 389, 389, 389,
        722, 722, 722, 722, 722, 722, 722, 570, 722, 722, 722, 722, 722, 611, 611, 500,
        500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 444, 500, 444,
    },
};
// clang-format on

std::array<int16_t, 256> MakeTable(const int16_t* from32) {
    // Codes 0 to 31 stay 0 from the value-initialised array. Only codes 32 to 255 are filled.
    std::array<int16_t, 256> t{};
    // A null table fills every code from 32 with 600, which is how the Courier table is made.
    // Otherwise code c takes from32[c - 32], so code 65 reads entry 33.
    for (int c = 32; c < 256; ++c)
        t[static_cast<size_t>(c)] = from32 ? from32[c - 32] : 600;
    return t;
}

} // namespace

// Returns the 256-entry width table for a standard font name, or null for any name not handled
// here, so callers must read null as "not a standard font".
const std::array<int16_t, 256>* StandardFontWidths(const String& BaseFont) {
    // These are function-local statics: the seven tables are built once, on the first call, and
    // the returned pointers stay valid from then on.
    static const std::array<int16_t, 256> helvetica = MakeTable(kStandardWidths[0]),
                                          helveticaBold = MakeTable(kStandardWidths[1]),
                                          times = MakeTable(kStandardWidths[2]),
                                          timesBold = MakeTable(kStandardWidths[3]),
                                          timesItalic = MakeTable(kStandardWidths[4]),
                                          timesBoldItalic = MakeTable(kStandardWidths[5]),
                                          courier = MakeTable(nullptr);
    // rfind from position 0 is a prefix test, so every name that starts with Courier, bold or
    // oblique, shares the one 600-wide table.
    if (BaseFont.rfind("Courier", 0) == 0) return &courier;
    if (BaseFont == "Helvetica" || BaseFont == "Helvetica-Oblique") return &helvetica;
    if (BaseFont == "Helvetica-Bold" || BaseFont == "Helvetica-BoldOblique") return &helveticaBold;
    if (BaseFont == "Times-Roman") return &times;
    if (BaseFont == "Times-Bold") return &timesBold;
    if (BaseFont == "Times-Italic") return &timesItalic;
    if (BaseFont == "Times-BoldItalic") return &timesBoldItalic;
    return nullptr;
}

// ================================================================ TrueType subsets
namespace {

// Big-endian reads that answer 0 past the end: a damaged table gives empty glyphs, never a read
// outside it.
uint32_t U16(const String& t, size_t at) {
    // Both bytes must lie inside the table. In a 3-byte table, offset 2 answers 0.
    if (at + 2 > t.size()) return 0;
    return uint32_t(static_cast<unsigned char>(t[at])) << 8 | static_cast<unsigned char>(t[at + 1]);
}

int32_t S16(const String& t, size_t at) {
    // The value is sign-extended: the bytes FF FE read as 65534 and come back as -2.
    return static_cast<int16_t>(static_cast<uint16_t>(U16(t, at)));
}

uint32_t U32(const String& t, size_t at) {
    // Each half reads 0 on its own past the end, so a table cut inside a 32-bit value yields only
    // its high half.
    return U16(t, at) << 16 | U16(t, at + 2);
}

void Put16(String& t, size_t at, uint32_t v) {
    // A write that would go past the end is dropped and leaves the table unchanged.
    if (at + 2 > t.size()) return;
    t[at] = static_cast<char>((v >> 8) & 0xFF);
    t[at + 1] = static_cast<char>(v & 0xFF);
}

void Put32(String& t, size_t at, uint32_t v) {
    Put16(t, at, v >> 16);
    Put16(t, at + 2, v & 0xFFFF);
}

void Append16(String& t, uint32_t v) {
    t += static_cast<char>((v >> 8) & 0xFF);
    t += static_cast<char>(v & 0xFF);
}

void Append32(String& t, uint32_t v) {
    Append16(t, v >> 16);
    Append16(t, v & 0xFFFF);
}

// Computes the TrueType table checksum: the sum, wrapping modulo 2^32, of the table read as
// big-endian 32-bit words.
uint32_t Checksum(const String& t) {
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        // A last partial word is padded with zero bytes. A 5-byte table therefore adds its fifth
        // byte shifted up 24 bits, the same sum as the table padded to 4 bytes in the file.
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// The flags of a composite glyph's components.
constexpr uint32_t kArgsAreWords = 0x0001, kHaveScale = 0x0008, kMoreComponents = 0x0020,
                   kHaveXYScale = 0x0040, kHaveTwoByTwo = 0x0080;

// Calls part(offset of the component's glyph index) for each component of a composite glyph.
template <typename F> void ForEachComponent(const String& glyph, F&& part) {
    // A glyph's header is 10 bytes, and a negative contour count marks a composite. For simple,
    // empty or short glyphs, part is never called.
    if (glyph.size() < 10 || S16(glyph, 0) >= 0) return;
    size_t at = 10;
    // The guard stops the walk after 4096 components, so damaged flags that keep asking for more
    // cannot loop past that.
    for (int guard = 0; guard < 4096; ++guard) {
        // A component needs at least its flags and glyph index inside the data before it is
        // reported.
        if (at + 4 > glyph.size()) return;
        const uint32_t flags = U16(glyph, at);
        // The glyph index follows the 2-byte flags, hence at + 2. The callback may read or
        // overwrite those two bytes.
        part(at + 2);
        // Flags and index take 4 bytes. The two arguments then take 2 bytes each as words, or 1
        // byte each otherwise.
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale)
            at += 2;
        else if (flags & kHaveXYScale)
            at += 4;
        else if (flags & kHaveTwoByTwo)
            at += 8;
        if (!(flags & kMoreComponents)) return;
    }
}

// Only the low 16 bits are printed, as four upper-case hex digits, so 0x12345 gives 2345.
String Hex4(uint32_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// The UTF-16 of a character in hex, for the Unicode map.
String Utf16Hex(char32_t c) {
    // Characters above the Basic Multilingual Plane become a surrogate pair. U+1F600 gives v =
    // 0xF600, so D800 + 0x3D and DC00 + 0x200, written D83DDE00.
    if (c < 0x10000) return Hex4(c);
    const uint32_t v = c - 0x10000;
    return Hex4(0xD800 + (v >> 10)) + Hex4(0xDC00 + (v & 0x3FF));
}

// Scales font units to thousandths of the size.
Integer Thousandths(int32_t units, uint32_t unitsPerEm) {
    // The result is rounded to the nearest thousandth: 1229 units in a 2048-unit em give 600.09,
    // written 600.
    return static_cast<Integer>(Round(Double(units) * 1000 / unitsPerEm));
}

} // namespace

// Fetches the tables the writer needs from the font file. FValid is set only when the sizes and
// counts the other methods rely on hold; Glyph, Advance and Use answer 0 while it is not.
TkvPdfEmbeddedFont::TkvPdfEmbeddedFont(std::shared_ptr<const plat::TFontFile> File) : FFile(std::move(File)) {
    if (FFile == nullptr) return;
    FHead = FFile->Table("head");
    FHhea = FFile->Table("hhea");
    FMaxp = FFile->Table("maxp");
    FHmtx = FFile->Table("hmtx");
    FLoca = FFile->Table("loca");
    FGlyf = FFile->Table("glyf");
    FCvt = FFile->Table("cvt ");
    FFpgm = FFile->Table("fpgm");
    FPrep = FFile->Table("prep");
    FPost = FFile->Table("post");
    FOs2 = FFile->Table("OS/2");
    FName = FFile->Table("name");
    // head must reach its loca format at offset 50, hhea its metric count at offset 34, and maxp
    // its glyph count at offset 4. A shorter table returns before FValid is set.
    if (FHead.size() < 54 || FHhea.size() < 36 || FMaxp.size() < 6) return;
    FUnitsPerEm = U16(FHead, 18);
    // Format 1 means 32-bit loca offsets. Any other value is read as the 16-bit form.
    FLongLoca = S16(FHead, 50) == 1;
    FNumGlyphs = U16(FMaxp, 4);
    FNumHMetrics = U16(FHhea, 34);
    // GlyphData reads entry Glyph + 1 as the end of glyph Glyph, which is why the check below asks
    // for numGlyphs + 1 entries.
    const size_t locaEntries = FLoca.size() / (FLongLoca ? 4 : 2);
    // hmtx must hold numHMetrics 4-byte pairs so that the clamped reads in Advance and SubsetFile
    // land inside it.
    if (FUnitsPerEm < 16 || FUnitsPerEm > 16384 || FNumGlyphs == 0 || FNumHMetrics == 0 ||
        FNumHMetrics > FNumGlyphs || FHmtx.size() < 4 * size_t(FNumHMetrics) || locaEntries < FNumGlyphs + 1)
        return;
    FValid = true;
    // CID 0 is the missing glyph.
    FGlyphs.push_back(0);
    // FGlyphs and FTexts are indexed by CID and stay in step with FCids, which maps glyph to CID.
    // CID 0 is glyph 0 with no character.
    FTexts.push_back(0);
    FCids.emplace(0, 0);
}

TkvPdfEmbeddedFont::~TkvPdfEmbeddedFont() = default;

// Maps a character to its glyph in the full font. Each answer is remembered, 0 included, so the
// font file is asked once per character.
uint32_t TkvPdfEmbeddedFont::Glyph(char32_t C) {
    if (!FValid) return 0;
    auto it = FGlyphOf.find(C);
    if (it == FGlyphOf.end()) {
        uint32_t g = FFile->GlyphIndex(C);
        // An index the font's glyph count does not cover falls back to the missing glyph.
        if (g >= FNumGlyphs) g = 0;
        it = FGlyphOf.emplace(C, g).first;
    }
    return it->second;
}

// Takes the advance from hmtx in thousandths of the size.
Integer TkvPdfEmbeddedFont::Advance(uint32_t Glyph) const {
    if (!FValid) return 0;
    // Glyphs past the last full pair share that pair's advance, so with 3 pairs glyph 7 reads pair
    // 2. FNumHMetrics is at least 1 in a valid font, so the subtraction cannot wrap.
    const uint32_t m = std::min(Glyph, FNumHMetrics - 1);
    return Thousandths(static_cast<int32_t>(U16(FHmtx, 4 * size_t(m))), FUnitsPerEm);
}

// Gives a glyph its CID in the subset, numbering new glyphs 1, 2, 3 in order of first use. It
// returns 0 for an invalid font, an out-of-range glyph, or when HasRoom refuses, so the text then
// shows the missing glyph.
uint16_t TkvPdfEmbeddedFont::Use(uint32_t Glyph, char32_t Text) {
    if (!FValid || Glyph >= FNumGlyphs) return 0;
    if (auto it = FCids.find(Glyph); it != FCids.end()) {
        // A glyph first met as a part of another one gets the character it shows.
        if (FTexts[it->second] == 0) FTexts[it->second] = Text;
        return it->second;
    }
    if (!HasRoom()) return 0;
    // The CID is the glyph's position in FGlyphs, which is what lets a CID index FGlyphs and
    // FTexts directly.
    const auto cid = static_cast<uint16_t>(FGlyphs.size());
    FGlyphs.push_back(Glyph);
    FTexts.push_back(Text);
    FCids.emplace(Glyph, cid);
    return cid;
}

// Cuts one glyph's bytes out of glyf using its two loca entries. Short loca stores offsets halved,
// so entries 10 and 25 give bytes 20 to 50.
String TkvPdfEmbeddedFont::GlyphData(uint32_t Glyph) const {
    if (Glyph >= FNumGlyphs) return String();
    const size_t start =
        FLongLoca ? U32(FLoca, 4 * size_t(Glyph)) : 2 * size_t(U16(FLoca, 2 * size_t(Glyph)));
    const size_t end =
        FLongLoca ? U32(FLoca, 4 * size_t(Glyph) + 4) : 2 * size_t(U16(FLoca, 2 * size_t(Glyph) + 2));
    // An empty glyph, such as a space, has equal offsets and gives an empty string. So do offsets
    // beyond glyf.
    if (end <= start || end > FGlyf.size()) return String();
    return FGlyf.substr(start, end - start);
}

// Adds the component glyphs of each composite glyph in use, with text 0, so that composites find
// their parts in the subset. The pass stops once HasRoom refuses, and any later parts are left
// out.
void TkvPdfEmbeddedFont::AddParts() {
    // New glyphs are appended, so one pass reaches the parts of parts too.
    for (size_t i = 0; i < FGlyphs.size() && HasRoom(); ++i) {
        const String data = GlyphData(FGlyphs[i]);
        ForEachComponent(data, [&](size_t at) {
            const uint32_t part = U16(data, at);
            // Parts already in use are skipped, so a part shared by many glyphs gets a single CID.
            if (part < FNumGlyphs && FCids.find(part) == FCids.end()) Use(part, 0);
        });
    }
}

// Builds a standalone TrueType file of only the glyphs in use, in CID order, so that the glyph
// index equals the CID. This is what lets the CID font use an identity CID-to-glyph map.
String TkvPdfEmbeddedFont::SubsetFile() {
    // AddParts must run before count is taken, or composites would refer to glyphs absent from the
    // subset.
    AddParts();
    const uint32_t count = static_cast<uint32_t>(FGlyphs.size());
    String glyf, loca, hmtx;
    // loca is written in the 32-bit form: a leading 0, then each glyph's end offset, giving count
    // + 1 entries.
    Append32(loca, 0);
    for (uint32_t cid = 0; cid < count; ++cid) {
        String data = GlyphData(FGlyphs[cid]);
        // Parts are named by their numbers in the subset.
        ForEachComponent(data, [&](size_t at) {
            const auto it = FCids.find(U16(data, at));
            // A part with no CID is pointed at glyph 0. This happens only when the subset ran out
            // of room before AddParts reached it.
            Put16(data, at, it != FCids.end() ? it->second : 0);
        });
        glyf += data;
        // Each glyph starts on a 4-byte boundary, and the padding counts into the previous glyph's
        // length.
        while (glyf.size() % 4 != 0)
            glyf += '\0';
        Append32(loca, static_cast<uint32_t>(glyf.size()));
        const uint32_t g = FGlyphs[cid];
        // A glyph past the last full pair reuses that pair's advance, and its bearing comes from
        // the list after the pairs. With 3 pairs, glyph 5's bearing is at 12 + 2 * 2 = 16.
        const uint32_t m = std::min(g, FNumHMetrics - 1);
        // Every subset glyph gets its own advance-and-bearing pair, which is why hhea's metric
        // count becomes count below.
        Append16(hmtx, U16(FHmtx, 4 * size_t(m)));
        // A glyph past the metrics' end has its side bearing in the list after them.
        Append16(hmtx, g < FNumHMetrics
                           ? U16(FHmtx, 4 * size_t(g) + 2)
                           : U16(FHmtx, 4 * size_t(FNumHMetrics) + 2 * size_t(g - FNumHMetrics)));
    }
    // head and hhea are cut to their fixed headers so that the fields patched below are the only
    // changes.
    String head = FHead.substr(0, 54), hhea = FHhea.substr(0, 36), maxp = FMaxp;
    // checkSumAdjustment is zeroed so that the table and file checksums are taken without it. It
    // is filled in at the end.
    Put32(head, 8, 0);
    // Marks loca as the 32-bit form written above.
    Put16(head, 50, 1);
    Put16(hhea, 34, count);
    Put16(maxp, 4, count);
    // Version 3 of the names table: no glyph names, which the subset's numbering would not match.
    String post;
    // A post table shorter than its 32-byte header is left out of the subset.
    if (FPost.size() >= 32) {
        post = FPost.substr(0, 32);
        Put32(post, 0, 0x00030000);
    }
    // std::map keeps the tags sorted by byte value, as the table directory requires, and "OS/2"
    // sorts before the lower-case tags.
    std::map<String, const String*> tables = {{"head", &head}, {"hhea", &hhea}, {"maxp", &maxp},
                                              {"hmtx", &hmtx}, {"loca", &loca}, {"glyf", &glyf}};
    // The hinting tables and the name and OS/2 tables are copied unchanged, and only when the font
    // has them.
    if (!FCvt.empty()) tables["cvt "] = &FCvt;
    if (!FFpgm.empty()) tables["fpgm"] = &FFpgm;
    if (!FPrep.empty()) tables["prep"] = &FPrep;
    if (!post.empty()) tables["post"] = &post;
    if (!FOs2.empty()) tables["OS/2"] = &FOs2;
    if (!FName.empty()) tables["name"] = &FName;
    const uint32_t n = static_cast<uint32_t>(tables.size());
    // Computes searchRange, entrySelector and rangeShift of the directory. For 9 tables, power is
    // 8 and log2 is 3, so the fields are 128, 3 and 16.
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    String file;
    Append32(file, 0x00010000);
    Append16(file, n);
    Append16(file, power * 16);
    Append16(file, log2);
    Append16(file, n * 16 - power * 16);
    // Tables begin after the 12-byte header and one 16-byte directory entry per table.
    size_t offset = 12 + 16 * size_t(n), headOffset = 0;
    String body;
    for (const auto& [tag, table] : tables) {
        file += tag;
        // The checksum covers the unpadded table, and the zero padding would not change it.
        Append32(file, Checksum(*table));
        Append32(file, static_cast<uint32_t>(offset));
        Append32(file, static_cast<uint32_t>(table->size()));
        // head's position is kept so that its checkSumAdjustment can be patched once the whole
        // file exists.
        if (tag == "head") headOffset = offset;
        body += *table;
        while (body.size() % 4 != 0)
            body += '\0';
        // Each next table starts on a 4-byte boundary because body is padded before offset is
        // recomputed.
        offset = 12 + 16 * size_t(n) + body.size();
    }
    file += body;
    // Sets head's checkSumAdjustment so that the whole file sums to the constant TrueType
    // prescribes. The file sum is taken while the field is still 0.
    Put32(file, headOffset + 8, 0xB1B0AFBAu - Checksum(file));
    return file;
}

String TkvPdfEmbeddedFont::PostScriptName() const {
    // The name table's PostScript name (name 6), from a Windows or a Macintosh record.
    const size_t count = U16(FName, 2), strings = U16(FName, 4);
    String name;
    // The loop stops at the first name 6 record that yields a non-empty name.
    for (size_t i = 0; i < count && name.empty(); ++i) {
        // Each 12-byte record holds platform, encoding, language, name ID, length and offset, in
        // that order.
        const size_t r = 6 + 12 * i;
        if (r + 12 > FName.size()) break;
        const uint32_t platform = U16(FName, r), id = U16(FName, r + 6), length = U16(FName, r + 8),
                       at = U16(FName, r + 10);
        if (id != 6) continue;
        const size_t from = strings + at;
        // A record whose string would run past the table is skipped.
        if (from + length > FName.size()) continue;
        // Windows and Unicode records are UTF-16 big-endian: each ASCII code unit is kept and
        // anything else becomes '_'. Macintosh records are taken byte for byte.
        if (platform == 3 || platform == 0)
            for (size_t k = 0; k + 1 < length; k += 2)
                name += static_cast<char>(U16(FName, from + k) < 0x80 ? U16(FName, from + k) : '_');
        else if (platform == 1)
            name = FName.substr(from, length);
    }
    // A name is written as a PDF name: only the characters that need no escape.
    String clean;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_')
            clean += c;
    if (clean.empty()) {
        // The fallback from the file's key keeps letters and digits only, without '-' and '_'.
        for (char c : FFile->Key())
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) clean += c;
    }
    // When neither source gives a usable character, the name is "Font". Any name is capped at 100
    // characters.
    return clean.empty() ? String("Font") : clean.substr(0, 100);
}

// Writes the five objects that embed this font in a PDF and returns the Type 0 font's object
// number. Index makes the subset tag differ between fonts of one document.
Integer TkvPdfEmbeddedFont::WriteObjects(const std::function<Integer()>& AddObj,
                                         const std::function<void(const String&)>& Write, Integer Index) {
    // The subset is built first, so FGlyphs already holds the added parts when the tag and widths
    // are made from it.
    const String file = SubsetFile();
    // The subset's tag: six capitals that differ between the fonts of one document.
    uint32_t hash = 2166136261u + static_cast<uint32_t>(Index);
    for (uint32_t g : FGlyphs)
        hash = (hash ^ g) * 16777619u;
    String tag;
    for (int i = 0; i < 6; ++i) {
        // Six base-26 digits of the hash, each mapped to a letter from A to Z.
        tag += static_cast<char>('A' + hash % 26);
        hash /= 26;
    }
    const String name = tag + "+" + PostScriptName();
    const uint32_t upem = FUnitsPerEm;
    // post's italic angle is 16.16 fixed point, and the division truncates toward zero, so -12.5
    // degrees (-819200) gives -12. A missing post table reads 0.
    const Integer italic = static_cast<Integer>(static_cast<int32_t>(U32(FPost, 4)) / 65536);
    // This is post's isFixedPitch field, and any non-zero value counts as fixed.
    const bool fixed = U32(FPost, 12) != 0;
    const Integer ascent = Thousandths(S16(FHhea, 4), upem), descent = Thousandths(S16(FHhea, 6), upem);
    // OS/2 versions 2 and up carry sCapHeight at offset 88. Older or shorter tables fall back to
    // the ascent.
    const Integer capHeight =
        U16(FOs2, 0) >= 2 && FOs2.size() >= 90 ? Thousandths(S16(FOs2, 88), upem) : ascent;
    // These are PDF font flags: 32 is Nonsymbolic, 1 is FixedPitch and 64 is Italic.
    Integer flags = 32;
    if (fixed) flags |= 1;
    if (italic != 0) flags |= 64;

    const Integer type0 = AddObj();
    // The other four numbers are taken as type0 + 1 to + 4. AddObj must therefore hand out
    // consecutive numbers, and the four AddObj calls below must stay in this order.
    const Integer cidFont = type0 + 1, descriptor = type0 + 2, fontFile = type0 + 3, toUnicode = type0 + 4;
    Write(IntToStr(type0) + " 0 obj\r\n<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
          " /Encoding /Identity-H /DescendantFonts [" + IntToStr(cidFont) + " 0 R] /ToUnicode " +
          IntToStr(toUnicode) + " 0 R >>\r\nendobj\r\n");

    AddObj();
    String widths;
    for (size_t cid = 0; cid < FGlyphs.size(); ++cid) {
        // Breaks the width list into lines of about 16 entries.
        if (cid % 16 == 15) widths += "\r\n";
        // There is one width per CID starting at 0, matching /W [0 [...]], which lists consecutive
        // CIDs from 0.
        widths += IntToStr(Advance(FGlyphs[cid])) + " ";
    }
    Write(IntToStr(cidFont) + " 0 obj\r\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
          IntToStr(descriptor) + " 0 R /CIDToGIDMap /Identity /W [0 [" + widths + "]] >>\r\nendobj\r\n");

    AddObj();
    Write(IntToStr(descriptor) + " 0 obj\r\n<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
          IntToStr(flags) + " /FontBBox [" + IntToStr(Thousandths(S16(FHead, 36), upem)) + " " +
          IntToStr(Thousandths(S16(FHead, 38), upem)) + " " + IntToStr(Thousandths(S16(FHead, 40), upem)) +
          " " + IntToStr(Thousandths(S16(FHead, 42), upem)) + "] /ItalicAngle " + IntToStr(italic) +
          " /Ascent " + IntToStr(ascent) + " /Descent " + IntToStr(descent) + " /CapHeight " +
          IntToStr(capHeight) + " /StemV 80 /FontFile2 " + IntToStr(fontFile) + " 0 R >>\r\nendobj\r\n");

    AddObj();
    // The stream is written uncompressed, so /Length and /Length1 are both the file size.
    Write(IntToStr(fontFile) + " 0 obj\r\n<< /Length " + IntToStr(Int64(file.size())) + " /Length1 " +
          IntToStr(Int64(file.size())) + " >>\r\nstream\r\n");
    Write(file);
    Write("\r\nendstream\r\nendobj\r\n");

    // The characters of the glyphs, so that the text can be searched and copied.
    String map = "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
                 "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
                 "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
    std::vector<size_t> mapped;
    // CID 0 and CIDs with no character are left out of the map; these are parts added by AddParts
    // and never used as text.
    for (size_t cid = 1; cid < FTexts.size(); ++cid)
        if (FTexts[cid] != 0) mapped.push_back(cid);
    // bfchar blocks hold at most 100 entries each, so 250 mapped CIDs give blocks of 100, 100 and
    // 50.
    for (size_t from = 0; from < mapped.size(); from += 100) {
        const size_t to = std::min(mapped.size(), from + 100);
        map += IntToStr(Int64(to - from)) + " beginbfchar\r\n";
        for (size_t k = from; k < to; ++k)
            map +=
                "<" + Hex4(static_cast<uint32_t>(mapped[k])) + "> <" + Utf16Hex(FTexts[mapped[k]]) + ">\r\n";
        map += "endbfchar\r\n";
    }
    map += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend";
    AddObj();
    Write(IntToStr(toUnicode) + " 0 obj\r\n<< /Length " + IntToStr(Int64(map.size())) + " >>\r\nstream\r\n" +
          map + "\r\nendstream\r\nendobj\r\n");
    // The Type 0 font's number is the one the caller uses to refer to this font.
    return type0;
}

} // namespace kv
