#pragma once
// The outline fonts the system draws text with, read as font files, so that a document can carry
// the glyphs of the texts it holds (the PDF writer embeds them). Only faces with TrueType outlines
// are handed out: those a document can embed as they are.

#include <cstdint>
#include <memory>

#include "platform/ui/Graphics.h"

namespace plat {

class TFontFile {
public:
    // The face the system draws the font's text with (the families the platform maps Windows
    // names onto included); nullptr when it has no TrueType outlines or there is no window
    // system to ask.
    static std::shared_ptr<const TFontFile> ForFont(const TFontData& font);
    // An installed face with TrueType outlines that has a glyph for the character, of the weight
    // and slant asked for where one is; faces found before are asked first. nullptr when none has.
    static std::shared_ptr<const TFontFile> ForCharacter(char32_t c, bool bold, bool italic);

    ~TFontFile();
    TFontFile(const TFontFile&) = delete;
    TFontFile& operator=(const TFontFile&) = delete;

    // Family and style: the same for every handle on one face.
    const String& Key() const { return FKey; }
    // The face's glyph for the character; 0 (its missing glyph) when it has none.
    uint32_t GlyphIndex(char32_t c) const;
    // The bytes of one table of the font file ("glyf", "hmtx", ...); empty when it has none.
    String Table(const char* tag) const;

private:
    struct TImpl;
    explicit TFontFile(std::unique_ptr<TImpl> impl);
    static std::shared_ptr<const TFontFile> Make(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
    String FKey;
};

} // namespace plat
