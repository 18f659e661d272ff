// The text layout of TCanvas::DrawText: prefix characters, tabs, line breaks, word wrapping,
// ellipsis, alignment and measuring. It only asks the device context for text extents, so every
// device (window, bitmap, metafile, printer) lays text out alike.

#include "platform/ui/Graphics.h"

namespace plat {

namespace {

// Length in bytes of the UTF-8 sequence starting with byte c (1 for stray continuation bytes).
size_t Utf8SeqLen(unsigned char c) {
    if (c < 0x80) return 1;
    // A lead byte of the form 110xxxxx starts a two-byte sequence; for example 0xC3 & 0xE0 gives
    // 0xC0.
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// The result is clamped to s.size(), so a sequence cut short at the end never steps past it. i
// must be below s.size(), because s[i] is read.
size_t NextChar(const String& s, size_t i) {
    return std::min(s.size(), i + Utf8SeqLen(static_cast<unsigned char>(s[i])));
}

// Measure and Draw walk the tab segments the same way, so measured widths match drawn positions.
// It holds references to the DrawText caller's device context and font, so it must not outlive
// that call.
struct TLayout {
    TDeviceContext& dc;
    const TFontData& font;
    Integer tabWidth = 0; // 0: tabs are not expanded

    // Width of a line, tabs advancing to the next stop.
    Integer Measure(const String& s) const {
        // This is the fast path for tab expansion off or no tab in s: one extent query. An empty
        // string gives 0 without asking the device context.
        if (tabWidth <= 0 || s.find('\t') == String::npos) return s.empty() ? 0 : dc.TextExtent(s, font).cx;
        Integer x = 0;
        size_t start = 0;
        while (true) {
            size_t tab = s.find('\t', start);
            String seg = s.substr(start, tab == String::npos ? String::npos : tab - start);
            if (!seg.empty()) x += dc.TextExtent(seg, font).cx;
            if (tab == String::npos) break;
            // A tab moves to the next multiple of tabWidth strictly beyond x. With tabWidth 56, x
            // 10 becomes 56 and x 56 becomes 112, so a tab already on a stop still advances a full
            // stop.
            x = (x / tabWidth + 1) * tabWidth;
            start = tab + 1;
        }
        return x;
    }

    void Draw(const String& s, Integer x, Integer y, const TBrushData* opaque, const TRect* clip,
              bool rtl) const {
        // With tabWidth 0, tabs reach TextOut unexpanded in the one call.
        if (tabWidth <= 0 || s.find('\t') == String::npos) {
            if (!s.empty()) dc.TextOut(x, y, s, font, opaque, nullptr, clip, rtl);
            return;
        }
        Integer at = 0;
        size_t start = 0;
        while (true) {
            size_t tab = s.find('\t', start);
            String seg = s.substr(start, tab == String::npos ? String::npos : tab - start);
            if (!seg.empty()) {
                dc.TextOut(x + at, y, seg, font, opaque, nullptr, clip, rtl);
                at += dc.TextExtent(seg, font).cx;
            }
            if (tab == String::npos) break;
            // This uses the same stop rule as Measure, so underline positions computed with
            // Measure line up with what is drawn.
            at = (at / tabWidth + 1) * tabWidth;
            start = tab + 1;
        }
    }
};

struct TLine {
    String Text;
    size_t Start = 0;   // byte offset in its paragraph
    // The offset is relative to Text, not to the paragraph.
    int Underline = -1; // byte offset of the prefixed character in Text, -1 for none
};

// Removes the prefix marks: "&x" underlines x, "&&" is a literal '&'. Returns the byte offset of
// the underlined character in the result, or -1.
int StripPrefix(String& s, bool keepMark) {
    String out;
    int mark = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // An '&' with a following character is dropped and that character is kept. When keepMark
        // is set, a kept character other than '&' records its offset, so with several marks the
        // last one wins. For example, "&Save &As" becomes "Save As" with mark 5.
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            if (s[i] != '&' && keepMark) mark = static_cast<int>(out.size());
        } else if (s[i] == '&') {
            continue; // a trailing '&' shows nothing
        }
        out += s[i];
    }
    s = std::move(out);
    return mark;
}

bool IsBlank(char c) {
    // Wrapping breaks only at spaces and tabs, never at hyphens or line breaks.
    return c == ' ' || c == '\t';
}

// Splits one paragraph into lines no wider than maxWidth, breaking at blanks. A word wider than
// maxWidth stands alone on its line, unless breakWords is set, in which case it is cut between
// characters.
void Wrap(const TLayout& lay, const String& p, Integer maxWidth, bool breakWords, std::vector<TLine>& lines) {
    size_t pos = 0;
    // An empty paragraph still yields one empty line, so blank lines keep their line height.
    if (p.empty()) {
        lines.push_back({String(), 0});
        return;
    }
    while (pos < p.size()) {
        String rest = p.substr(pos);
        // If the whole remainder fits, it becomes the last line of the paragraph.
        if (lay.Measure(rest) <= maxWidth) {
            lines.push_back({rest, pos});
            return;
        }
        size_t lastBreak = String::npos;
        // This finds the last blank whose preceding text fits and stops at the first blank that
        // does not. A blank at pos is skipped so a line is never empty.
        for (size_t i = pos; i < p.size(); i = NextChar(p, i)) {
            if (!IsBlank(p[i]) || i == pos) continue;
            if (lay.Measure(p.substr(pos, i - pos)) <= maxWidth)
                lastBreak = i;
            else
                break;
        }
        size_t end;
        if (lastBreak != String::npos) {
            end = lastBreak;
        } else if (breakWords) {
            // As many characters as fit, at least one.
            end = NextChar(p, pos);
            for (size_t i = end; i < p.size() && !IsBlank(p[i]);) {
                size_t n = NextChar(p, i);
                if (lay.Measure(p.substr(pos, n - pos)) > maxWidth) break;
                end = n;
                i = n;
            }
        } else {
            // When nothing fits and words may not be cut, the whole word goes on its own line,
            // overflowing maxWidth.
            end = pos;
            while (end < p.size() && !IsBlank(p[end]))
                end = NextChar(p, end);
        }
        lines.push_back({p.substr(pos, end - pos), pos});
        pos = end;
        // Blanks at a break are dropped. Start then points past them, so a prefix mark on such a
        // blank falls on no line.
        while (pos < p.size() && IsBlank(p[pos]))
            ++pos;
    }
}

// Cuts characters off the end and appends "..." until the line fits.
String WithEllipsis(const TLayout& lay, const String& s, Integer maxWidth) {
    if (lay.Measure(s) <= maxWidth) return s;
    String base = s;
    while (!base.empty()) {
        // Backing over continuation bytes (10xxxxxx) removes a whole UTF-8 character, never part
        // of one.
        size_t cut = base.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
        // If nothing fits, base ends empty and the result is "..." alone, even when that is wider
        // than maxWidth.
        if (lay.Measure(base + "...") <= maxWidth) break;
    }
    return base + "...";
}

} // namespace

Integer TCanvas::DrawText(const String& text, TRect& rect, Cardinal format) {
    TDeviceContext& dc = RequiredHandle();
    const TFontData& font = FFont->Data();
    const TTextMetric tm = dc.TextMetrics(font);
    const Integer lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);

    TLayout lay{dc, font};
    if (format & DT_EXPANDTABS) {
        // DT_TABSTOP takes the tab size in characters from bits 8 to 15 of format, so 4 << 8 gives
        // 4. 0 falls back to 8.
        Integer chars = (format & DT_TABSTOP) ? static_cast<Integer>((format >> 8) & 0xFF) : 8;
        if (chars <= 0) chars = 8;
        // The width is characters times the average character width, for example 8 × 7 = 56
        // pixels. The floor of 1 keeps the divisions in Measure and Draw away from zero.
        lay.tabWidth = std::max<Integer>(1, chars * std::max<Integer>(1, tm.tmAveCharWidth));
    }

    // Paragraphs, with the prefix marks resolved in each.
    const bool single = format & DT_SINGLELINE;
    std::vector<String> paragraphs;
    if (single) {
        String s;
        // A single line drops CR and LF outright, so "a\nb" becomes "ab" with no space.
        for (char c : text)
            if (c != '\r' && c != '\n') s += c;
        paragraphs.push_back(std::move(s));
    } else {
        String cur;
        for (size_t i = 0; i < text.size(); ++i) {
            // Each CR, LF or CRLF ends a paragraph. "a\r\nb\n" gives "a", "b" and a trailing empty
            // paragraph.
            if (text[i] == '\r' || text[i] == '\n') {
                paragraphs.push_back(std::move(cur));
                cur.clear();
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                cur += text[i];
            }
        }
        paragraphs.push_back(std::move(cur));
    }

    const bool prefix = !(format & DT_NOPREFIX);
    const bool showMark = prefix && !(format & DT_HIDEPREFIX);
    std::vector<TLine> lines;
    for (String& p : paragraphs) {
        // Prefixes are stripped before wrapping, so widths exclude the '&' marks and mark is an
        // offset into the stripped paragraph.
        int mark = prefix ? StripPrefix(p, showMark) : -1;
        size_t first = lines.size();
        if (!single && (format & DT_WORDBREAK))
            Wrap(lay, p, rect.Width(), format & DT_EDITCONTROL, lines);
        else
            lines.push_back({p, 0});
        // The paragraph offset is mapped to the wrapped line that holds it, relative to that
        // line's Text.
        if (mark >= 0)
            for (size_t i = first; i < lines.size(); ++i) {
                size_t off = static_cast<size_t>(mark);
                if (off >= lines[i].Start && off < lines[i].Start + lines[i].Text.size()) {
                    lines[i].Underline = static_cast<int>(off - lines[i].Start);
                    break;
                }
            }
    }
    // All three ellipsis styles cut at the end of each line the same way.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (TLine& l : lines) {
            String cut = WithEllipsis(lay, l.Text, rect.Width());
            if (cut != l.Text) {
                // cut.size() - 3 is the kept length. For "Open file" with mark 5 cut to "Open...",
                // 5 >= 4, so the underline goes.
                if (l.Underline >= static_cast<int>(cut.size()) - 3) l.Underline = -1;
                l.Text = std::move(cut);
            }
        }

    std::vector<Integer> widths;
    Integer maxWidth = 0;
    for (const TLine& l : lines) {
        widths.push_back(lay.Measure(l.Text));
        maxWidth = std::max(maxWidth, widths.back());
    }
    const Integer total = lineHeight * static_cast<Integer>(lines.size());

    // DT_CALCRECT only resizes rect to the text block and draws nothing. For example, 3 lines of
    // height 16 give Bottom = Top + 48 and Right = Left + the widest line.
    if (format & DT_CALCRECT) {
        rect.Right = rect.Left + maxWidth;
        rect.Bottom = rect.Top + total;
        return total;
    }

    Integer y = rect.Top;
    // Vertical alignment applies only to single-line text; multi-line text always starts at Top.
    if (single) {
        if (format & DT_VCENTER)
            y = rect.Top + (rect.Height() - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect.Bottom - lineHeight;
    }
    const TRect* clip = (format & DT_NOCLIP) ? nullptr : &rect;
    const bool rtl = (format & DT_RTLREADING) || (FTextFlags & ETO_RTLREADING);
    // The background is filled only when the brush is not clear.
    const TBrushData* opaque = FBrush->Style() != TBrushStyle::bsClear ? &FBrush->Data() : nullptr;
    const Integer top = y;
    for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
        Integer x = rect.Left;
        if (format & DT_CENTER)
            x = rect.Left + (rect.Width() - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = rect.Right - widths[i];
        const TLine& l = lines[i];
        // DT_PREFIXONLY draws the underline alone.
        if (!(format & DT_PREFIXONLY)) lay.Draw(l.Text, x, y, opaque, clip, rtl);
        if (l.Underline >= 0) {
            size_t u = static_cast<size_t>(l.Underline);
            // The underline spans exactly the marked character: it starts at the width of the text
            // before it and lies one pixel below the baseline.
            Integer ux = x + lay.Measure(l.Text.substr(0, u));
            Integer uw = lay.Measure(l.Text.substr(u, NextChar(l.Text, u) - u));
            Integer uy = y + tm.tmAscent + 1;
            TPoint pts[2] = {TPoint(ux, uy), TPoint(ux + uw, uy)};
            // Saving the state keeps the underline's clip from staying on the device context.
            int saved = dc.Save();
            if (clip) dc.IntersectClip(*clip);
            dc.Polyline(pts, 2, TPenData{font.Color, 1, TPenStyle::psSolid, TPenMode::pmCopy});
            dc.Restore(saved);
        }
    }
    // This is the distance from rect.Top to the bottom of the line. In the centred example y = Top
    // + 12, so it returns 28.
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top + lineHeight - rect.Top;
    return total;
}

} // namespace plat
