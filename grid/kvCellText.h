#pragma once
// What a cell shows of a text wider than its place, the same on the screen and on paper: a number
// whole or the cell filled with "#", any other text its start and "...". The width is measured by
// whoever draws it (the grid's canvas, a page writer's font metrics), in that drawer's units.

#include "foundation/kvCommon.h"
#include "platform/runtime/SysUtils.h"

namespace kv {

// The start of text with "..." that fits width, or as much of "..." as fits.
template <typename Width, typename Measure>
String EllipsizedText(const String& text, Width width, Measure&& measure) {
    if (measure(text) <= width) return text;
    String base = text;
    while (!base.empty()) {
        size_t cut = base.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
        // A shortened word keeps no blank before its dots.
        while (!base.empty() && base.back() == ' ')
            base.pop_back();
        if (measure(base + "...") <= width) return base + "...";
    }
    String dots = "...";
    while (!dots.empty() && measure(dots) > width)
        dots.pop_back();
    return dots;
}

// What a number too wide for its cell shows, as spreadsheets do: the cell filled with "#", so
// that no part of a number passes for another number.
template <typename Width, typename Measure> String NotFittingMark(Width width, Measure&& measure) {
    String mark;
    while (measure(mark + "#") <= width)
        mark += "#";
    return mark;
}

// A number as a cell of that width shows it: whole, or the mark.
template <typename Width, typename Measure>
String NumberOrMark(const String& text, Width width, Measure&& measure) {
    return measure(text) <= width ? text : NotFittingMark(width, measure);
}

// The text as a page draws it on one line of a cell: every control character (C0, DEL, C1) a
// blank and a line break written as CR LF one blank, the rest kept. A tab or a line break inside
// a member name has no meaning there, and a drawer would cut the text at it or drop it.
inline String ControlsAsBlanks(const String& text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            if (!(b == '\n' && i > 0 && text[i - 1] == '\r')) out += ' ';
            continue;
        }
        // The C1 controls, U+0080 to U+009F.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += ' ';
            ++i;
            continue;
        }
        out += static_cast<char>(b);
    }
    return out;
}

} // namespace kv
