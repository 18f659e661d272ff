// The graphic tools in forms: a font held by a component is written with it as Font.Name = ...
#include "platform/runtime/Filer.h"
#include "platform/ui/Graphics.h"

namespace plat {

namespace {

// Pairs a font charset value with the identifier that stands for it in form text.
struct TCharsetIdent {
    TFontCharset Value;
    const char* Name;
};
// Only these four charsets have identifiers. Any other value finds no match in either lookup
// below.
constexpr TCharsetIdent kCharsets[] = {{ANSI_CHARSET, "ANSI_CHARSET"},
                                       {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
                                       {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
                                       {OEM_CHARSET, "OEM_CHARSET"}};

// The lambda runs once, during static initialisation of this unit, and registers TFont's form
// properties on top of TPersistent's. The bool is kept only so that the call runs.
const bool registered = [] {
    RegisterProperties<TFont, TPersistent>([](TPropertyList<TFont>& p) {
        // The setter keeps only the low byte of the stored integer. For example, 0x1FF becomes
        // 0xFF, and 256 becomes 0.
        p.IntegerProp("Charset", &TFont::Charset,
                      [](TFont& f, Integer v) { f.SetCharset(static_cast<TFontCharset>(v & 0xFF)); })
            .IntIdents(
                [](const String& ident, Int64& value) {
                    // Identifiers match case-insensitively through SameText, and the first table
                    // entry that matches wins.
                    for (const auto& c : kCharsets)
                        if (SameText(ident, c.Name)) {
                            value = c.Value;
                            return true;
                        }
                    return false;
                },
                [](Int64 value, String& ident) {
                    // The reverse lookup matches the exact value, so a charset outside the table
                    // gets no identifier.
                    for (const auto& c : kCharsets)
                        if (value == c.Value) {
                            ident = c.Name;
                            return true;
                        }
                    return false;
                });
        p.IntegerProp("Color", &TFont::Color, &TFont::SetColor)
            .IntIdents(
                [](const String& ident, Int64& value) {
                    // An unknown colour identifier fails here. A colour with no identifier fails
                    // in ColorToIdent.
                    TColor color;
                    if (!IdentToColor(ident, color)) return false;
                    value = color;
                    return true;
                },
                [](Int64 value, String& ident) { return ColorToIdent(static_cast<TColor>(value), ident); });
        p.IntegerProp("Height", &TFont::Height, &TFont::SetHeight);
        p.StringProp("Name", &TFont::Name, &TFont::SetName);
        // Pitch declares fpDefault as its default. Style, registered next, declares none through
        // NoDefault.
        p.EnumProp("Pitch", &TFont::Pitch, &TFont::SetPitch, {"fpDefault", "fpVariable", "fpFixed"})
            .Default(TFontPitch::fpDefault);
        p.SetProp("Style", &TFont::Style, &TFont::SetStyle,
                  {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"})
            .NoDefault();
    });
    return true;
}();

} // namespace

} // namespace plat
