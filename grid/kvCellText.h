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

} // namespace kv
