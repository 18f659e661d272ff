// The HTML writer: one table, written as the walk goes (nothing is held but the current line).

#include "export/kvExport.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// Each byte becomes two upper-case hex digits, high nibble first; for example 0xA5 gives "A5".
const char* const kHexDigits = "0123456789ABCDEF";

void AppendHexByte(String& out, Byte b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

// The references of StringToHTML without its rule for an empty text.
void AppendEscaped(String& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
            break;
        }
    }
}

// Any alignment outside the three cases falls back to "LEFT".
const char* AlignName(TAlignment a) {
    switch (a) {
    case TAlignment::taLeftJustify:
        return "LEFT";
    case TAlignment::taRightJustify:
        return "RIGHT";
    case TAlignment::taCenter:
        return "CENTER";
    }
    return "LEFT";
}

} // namespace

TQuarlexGridExportToHTML::TQuarlexGridExportToHTML(TComponent* AOwner) : TQuarlexGridExport(AOwner) {
    FDefaultExt = "html";
}

// The colour is written as RGB hex without the '#', red first; for example pure red (255, 0, 0)
// gives "FF0000". clNone is written as black, "000000".
String TQuarlexGridExportToHTML::GetColor(TColor Color) {
    if (Color == clNone) return "000000";
    const TColor rgb = ColorToRGB(Color);
    String out;
    out.reserve(6);
    AppendHexByte(out, GetRValue(rgb));
    AppendHexByte(out, GetGValue(rgb));
    AppendHexByte(out, GetBValue(rgb));
    return out;
}

// An empty text becomes "&nbsp;", so an empty cell still has content; any other text is escaped by
// AppendEscaped.
String TQuarlexGridExportToHTML::StringToHTML(const String& S) {
    if (S.empty()) return "&nbsp;";
    String out;
    out.reserve(S.size() + 8);
    AppendEscaped(out, S);
    return out;
}

void TQuarlexGridExportToHTML::WriteOpenTag(const String& Name, const String& Attributes) {
    String line = "<" + Name;
    if (!Attributes.empty()) line += " " + Attributes;
    line += ">";
    WriteLn(line);
}

void TQuarlexGridExportToHTML::WriteCloseTag(const String& Name) {
    WriteLn("</" + Name + ">");
}

// The whole element is built in the reusable FLine member and ends with CRLF, so it goes out in
// one Write call.
void TQuarlexGridExportToHTML::WriteTag(const String& Name, const String& Content, const String& Attributes) {
    FLine.clear();
    FLine += '<';
    FLine += Name;
    if (!Attributes.empty()) {
        FLine += ' ';
        FLine += Attributes;
    }
    FLine += '>';
    FLine += Content;
    FLine += "</";
    FLine += Name;
    FLine += ">\r\n";
    Write(FLine);
}

// Fills the four strings from the current cell arguments. Spans stays empty unless a span is above
// 1; for example ColSpan 2 and RowSpan 3 give COLSPAN="2" ROWSPAN="3". Attributes always starts
// with ALIGN.
void TQuarlexGridExportToHTML::GetCellTags(String& Spans, String& BeginTags, String& Attributes,
                                           String& EndTags) {
    const TExportCellEventArgs& a = *CellArgs();
    Spans.clear();
    if (a.ColSpan > 1) Spans += "COLSPAN=\"" + IntToStr(a.ColSpan) + "\"";
    if (a.RowSpan > 1) {
        if (!Spans.empty()) Spans += ' ';
        Spans += "ROWSPAN=\"" + IntToStr(a.RowSpan) + "\"";
    }
    Attributes = "ALIGN=\"";
    Attributes += AlignName(a.Alignment);
    Attributes += '"';
    // Compared as the browser will see them: a system colour and its value are the same colour.
    if (ColorToRGB(a.Color) != ColorToRGB(FBGColor)) {
        Attributes += " BGCOLOR=#";
        Attributes += GetColor(a.Color);
    }
    BeginTags.clear();
    EndTags.clear();
    // Without font styles, BeginTags and EndTags stay empty, and the cell text is written bare.
    if (!ExportOptions()->UseFontStyles()) return;
    const TFont& f = *a.Font;
    BeginTags = "<FONT STYLE=\"font-family: ";
    AppendEscaped(BeginTags, f.Name());
    BeginTags += "; font-size: " + IntToStr(f.Size()) + "pt; color: #" + GetColor(f.Color()) + "\">";
    EndTags = "</FONT>";
    const TFontStyles st = f.Style();
    static const struct {
        TFontStyle Style;
        const char* Tag;
    } tags[] = {{fsBold, "B"}, {fsItalic, "I"}, {fsUnderline, "U"}, {fsStrikeOut, "STRIKE"}};
    for (const auto& t : tags) {
        if (!st.Contains(t.Style)) continue;
        BeginTags += String("<") + t.Tag + ">";
        // Each closing tag is put in front of the ones before it, so the tags close in reverse
        // order. For example, bold and italic give <FONT ...><B><I> before the text and
        // </I></B></FONT> after it.
        EndTags = String("</") + t.Tag + ">" + EndTags;
    }
}

void TQuarlexGridExportToHTML::WriteCell(const String& Spans, String Attributes, const String& Content) {
    // Spans go in front of the other attributes, separated by one space.
    if (!Spans.empty()) Attributes = Spans + " " + Attributes;
    WriteTag("TD", Content, Attributes);
}

void TQuarlexGridExportToHTML::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    AddHorzPage(LastDataCol);
    AddVertPage(LastDataRow);
    // With TableOnly set, the output is just the TABLE element, with no HTML, HEAD or BODY around
    // it.
    if (!FTableOnly) {
        WriteOpenTag("HTML", "");
        WriteOpenTag("HEAD", "");
        // A title that is blank after trimming writes no TITLE element.
        if (!Trim(FTitle).empty()) WriteTag("TITLE", StringToHTML(FTitle), "");
        WriteLn("<META NAME=\"Generator\" CONTENT=\"QuarlexGrid Export\"/>");
        WriteLn("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"/>");
        WriteCloseTag("HEAD");
        WriteOpenTag("BODY", "");
    }
    WriteOpenTag("TABLE", " BORDER=\"" + IntToStr(FBorder) + "\"  CELLSPACING=\"" + IntToStr(FCellSpacing) +
                              "\"  CELLPADDING=\"" + IntToStr(FCellPadding) + "\"  BGCOLOR=#" +
                              GetColor(FBGColor));
}

void TQuarlexGridExportToHTML::ExportSuffix() {
    // Closes the elements in the reverse order that ExportPrefix opened them, before the base
    // suffix runs.
    WriteCloseTag("TABLE");
    if (!FTableOnly) {
        WriteCloseTag("BODY");
        WriteCloseTag("HTML");
    }
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToHTML::ExportRow(Integer Row) {
    // Whatever the base row export writes goes between these TR tags.
    WriteOpenTag("TR", "");
    TQuarlexGridExport::ExportRow(Row);
    WriteCloseTag("TR");
}

void TQuarlexGridExportToHTML::ExportCell(Integer Col, Integer Row) {
    TQuarlexGridExport::ExportCell(Col, Row);
    TExportCellEventArgs& a = *CellArgs();
    // Cells of type enNone write no TD at all.
    if (a.CellType == enNone) return;
    String spans, beginTags, attributes, endTags;
    GetCellTags(spans, beginTags, attributes, endTags);
    // The text is escaped before the handler sees it, so any markup the handler puts into the text
    // or the tags is not escaped again.
    a.ValueString = StringToHTML(a.ValueString);
    if (OnExportHTMLCell)
        OnExportHTMLCell(this, a.ValueString, ExportStructure()->GetItem(Col, Row), attributes, beginTags,
                         endTags);
    WriteCell(spans, std::move(attributes), beginTags + a.ValueString + endTags);
}

// A header or footer is written as a row of its own holding one cell. Its text is escaped here,
// because nothing upstream escapes it.
void TQuarlexGridExportToHTML::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    String spans, beginTags, attributes, endTags;
    GetCellTags(spans, beginTags, attributes, endTags);
    WriteOpenTag("TR", "");
    WriteCell(spans, std::move(attributes), beginTags + StringToHTML(CellArgs()->ValueString) + endTags);
    WriteCloseTag("TR");
}

void TQuarlexGridExportToHTML::ExportToStream(TStream* Stream) {
    TQuarlexGridExport::ExportToStream(Stream);
}

void TQuarlexGridExportToHTML::ExportToFile(const String& FileName) {
    TQuarlexGridExport::ExportToFile(FileName);
}

namespace {

// Registration runs once during static initialisation. The five properties listed here are added
// to those of the base export class.
const bool registered = [] {
    RegisterClass<TQuarlexGridExportToHTML>();
    RegisterProperties<TQuarlexGridExportToHTML, TQuarlexGridExport>(
        [](TPropertyList<TQuarlexGridExportToHTML>& p) {
            using X = TQuarlexGridExportToHTML;
            p.StringProp("Title", &X::Title, &X::SetTitle);
            p.IntegerProp("Border", &X::Border, &X::SetBorder).Default(1);
            p.IntegerProp("CellPadding", &X::CellPadding, &X::SetCellPadding).Default(1);
            p.IntegerProp("CellSpacing", &X::CellSpacing, &X::SetCellSpacing).Default(1);
            // BGColor reads and writes colour identifiers. An identifier that IdentToColor does
            // not know returns false and leaves the value unset. Whether the value is stored at
            // all is decided by IsBGColorStored.
            p.IntegerProp("BGColor", &X::BGColor, &X::SetBGColor)
                .IntIdents(
                    [](const String& ident, Int64& value) {
                        TColor color;
                        if (!IdentToColor(ident, color)) return false;
                        value = color;
                        return true;
                    },
                    [](Int64 value, String& ident) {
                        return ColorToIdent(static_cast<TColor>(value), ident);
                    })
                .Stored(&X::IsBGColorStored);
            p.BooleanProp("TableOnly", &X::TableOnly, &X::SetTableOnly).Default(false);
        });
    return true;
}();

} // namespace

} // namespace kv
