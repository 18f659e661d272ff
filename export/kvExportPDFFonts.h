#pragma once
// The fonts of the PDF writer beside its drawing: the advance widths of the standard fonts it
// names, and the TrueType fonts it embeds, as subsets, for the texts the standard fonts cannot
// encode.

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/kvCommon.h"
#include "platform/runtime/SysUtils.h"
#include "platform/ui/qt/FontFiles.h"

namespace kv {

// The advance widths, in thousandths of the size, of a standard font's Windows-1252 characters
// as readers draw them; nullptr for a font without a table of its own here (ZapfDingbats).
const std::array<int16_t, 256>* StandardFontWidths(const String& BaseFont);

// One TrueType face of the system, read for measuring and embedding. Glyphs get their numbers in
// the document's subset (CIDs, from 1; 0 is the missing glyph) when first used; only used glyphs
// and the parts composite glyphs are built from are written.
class TkvPdfEmbeddedFont {
public:
    explicit TkvPdfEmbeddedFont(std::shared_ptr<const plat::TFontFile> File);
    ~TkvPdfEmbeddedFont();

    // False when the face's tables cannot be read; such a face is never used.
    bool Valid() const { return FValid; }
    const plat::TFontFile* File() const { return FFile.get(); }
    // The face's glyph for a character, 0 when it has none.
    uint32_t Glyph(char32_t C);
    // The glyph's advance in thousandths of the size, as written into the document.
    Integer Advance(uint32_t Glyph) const;
    // The glyph's CID in the subset; Text is the character it stands for, for copying.
    uint16_t Use(uint32_t Glyph, char32_t Text);
    // Room for another glyph (CIDs are two bytes).
    bool HasRoom() const { return FGlyphs.size() < 0xFFF0; }
    bool Used() const { return FGlyphs.size() > 1; }

    // The resource name in the page content ("U0", ...), given at first use.
    String ResourceName;

    // Writes the font's objects (Type 0 font, CID font, descriptor, font file, Unicode map)
    // through the writer's object numbering and output; returns the Type 0 font's number.
    Integer WriteObjects(const std::function<Integer()>& AddObj,
                         const std::function<void(const String&)>& Write, Integer Index);

    // The subset font file for the glyphs used so far (with the parts of composite glyphs).
    String SubsetFile();

private:
    String GlyphData(uint32_t Glyph) const;
    String PostScriptName() const;

    std::shared_ptr<const plat::TFontFile> FFile;
    bool FValid = false;
    String FHead, FHhea, FMaxp, FHmtx, FLoca, FGlyf, FCvt, FFpgm, FPrep, FPost, FOs2, FName;
    uint32_t FUnitsPerEm = 1000, FNumGlyphs = 0, FNumHMetrics = 0;
    bool FLongLoca = false;
    std::unordered_map<char32_t, uint32_t> FGlyphOf;
    // Subset: original glyph per CID, the character each CID stands for (0: none), and the CID
    // of each used original glyph.
    std::vector<uint32_t> FGlyphs;
    std::vector<char32_t> FTexts;
    std::unordered_map<uint32_t, uint16_t> FCids;
    // Widened with the composite glyphs' parts, for writing.
    void AddParts();
};

} // namespace kv
