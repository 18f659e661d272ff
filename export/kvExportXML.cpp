// The XML writer: output primitives, text escaping, encodings, dimension names and the analysis
// response (XML for Analysis in a SOAP envelope). The spreadsheet dialect is in
// kvExportXMLSheet.cpp.

#include <algorithm>

#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// Writes a grid export as XML, either as an analysis execute response in a SOAP envelope or,
// through the spreadsheet routines, as a spreadsheet workbook; Specification picks the dialect at
// each export step. Text goes through Write, which sends it to the body memory stream while one is
// set and to the target stream otherwise, transcoding when a non-UTF-8 encoding is named.
// WriteOpenTag and WriteCloseTag keep FTagLevel, which WriteLn turns into indentation, so opens
// and closes must pair. ExportPrefix validates the encoding and writes the declaration before the
// dialect's prefix; cells then follow, and ExportSuffix closes what the prefix opened.
const char* const kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* const kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
const char* const kXmlaNs = "urn:schemas-microsoft-com:xml-analysis";
const char* const kXsdNs = "http://www.w3.org/2001/XMLSchema";
const char* const kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Accepts only non-empty names made of ASCII letters, digits, '.', '_' and '-', so the name cannot
// close the declaration's quoted attribute or add markup; "UTF-8" passes, "UTF 8" does not.
bool IsEncodingName(const String& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// Appends a decimal character reference: code 60 gives "&#60;".
void AppendReference(String& out, unsigned code) {
    out += "&#";
    out += std::to_string(code);
    out += ';';
}

} // namespace

// ================================================================ output
void TQuarlexGridExportToXML::Write(const String& S) {
    // While the spreadsheet dialect buffers its worksheet, FBody is set and catches this output;
    // once it is released, writes go straight to the target stream.
    TStream* target = FBody ? FBody.get() : Stream();
    // Input is UTF-8. With no transcoder or a UTF-8 one, the bytes pass unchanged. FEncoded is a
    // member buffer that every call reuses.
    if (FTranscoder && !FTranscoder->IsUtf8()) {
        FEncoded.clear();
        FTranscoder->Convert(S, FEncoded);
        if (!FEncoded.empty()) target->WriteBuffer(FEncoded.data(), static_cast<Integer>(FEncoded.size()));
        return;
    }
    if (!S.empty()) target->WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

void TQuarlexGridExportToXML::WriteLn(const String& S) {
    // Indentation is FTagLevel times FTagIndent spaces, with negative values counted as zero:
    // level 3 with indent 2 gives six spaces. Lines end in CR LF on any platform, and FLine is
    // reused across calls.
    FLine.assign(static_cast<size_t>(std::max<Integer>(FTagLevel, 0)) * std::max<Integer>(FTagIndent, 0), ' ');
    FLine += S;
    FLine += "\r\n";
    Write(FLine);
}

String TQuarlexGridExportToXML::TagIndentStr(Integer Level) const {
    return String(static_cast<size_t>(std::max<Integer>(Level, 0)) * std::max<Integer>(FTagIndent, 0), ' ');
}

// The level rises after the tag is written, so the tag sits at its parent's indentation and its
// content one step deeper.
void TQuarlexGridExportToXML::WriteOpenTag(const String& Name, const String& Attrs) {
    WriteLn(Attrs.empty() ? "<" + Name + ">" : "<" + Name + " " + Attrs + ">");
    IncTagLevel();
}

void TQuarlexGridExportToXML::WriteCloseTag(const String& Name) {
    // Lowering first puts the close tag at the same indentation as its open tag.
    DecTagLevel();
    WriteLn("</" + Name + ">");
}

// Name, Data and Attrs go out as given, so callers escape them first. An empty Data gives a
// self-closing "<Name/>", and the level does not change.
void TQuarlexGridExportToXML::WriteTag(const String& Name, const String& Data, const String& Attrs) {
    String line = "<" + Name;
    if (!Attrs.empty()) line += " " + Attrs;
    if (!Data.empty())
        line += ">" + Data + "</" + Name + ">";
    else
        line += "/>";
    WriteLn(line);
}

// Makes UTF-8 text fit for XML content and attribute values. ASCII markup characters, CR and LF
// become decimal references, so "a<b" turns into "a&#60;b" and line breaks inside attributes
// survive attribute normalisation. Tab passes through.
String TQuarlexGridExportToXML::StringToXML(std::string_view S) {
    String out;
    out.reserve(S.size());
    const auto* p = reinterpret_cast<const unsigned char*>(S.data());
    const size_t n = S.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&':
            case '\n':
            case '\r':
            case '"':
            case '<':
            case '>':
                AppendReference(out, c);
                break;
            case '\t':
                out += '\t';
                break;
            default:
                if (c >= 0x20) out += static_cast<char>(c); // the other controls cannot stand in XML
                break;
            }
            ++i;
            continue;
        }
        // A well-formed sequence is copied; anything else becomes one U+FFFD per maximal
        // ill-formed part, as the Unicode standard recommends.
        size_t len = 0;
        char32_t cp = 0, min = 0;
        // Lead bytes 0xC2 to 0xF4 set the sequence length and the smallest legal code point. Lead
        // bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 to 0xFF
        // leave len at 0, which becomes one replacement character for that single byte.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        size_t k = 1;
        if (len != 0) {
            // k counts the bytes accepted so far. A missing or non-continuation byte stops the
            // loop and leaves k below len.
            for (; k < len && i + k < n; ++k) {
                const unsigned char t = p[i + k];
                if ((t & 0xC0) != 0x80) break;
                cp = (cp << 6) | (t & 0x3F);
                // Overlong forms, surrogates and values past U+10FFFF are refused at the
                // second byte already.
                if (k == 1) {
                    // partial shifts the first two bytes' bits to their place in the finished
                    // value, so the range test is exact this early. For ED A0, cp is 0x360 and
                    // partial is 0xD800, a surrogate, so the loop stops with k still at 1.
                    const char32_t partial = cp << (6 * (len - 2));
                    if (partial < min || (partial >= 0xD800 && partial <= 0xDFFF) || partial > 0x10FFFF) break;
                }
            }
        }
        // One replacement covers the k accepted bytes, at least one. In the ED A0 case only ED is
        // replaced, and A0 then gets its own replacement as a stray continuation byte.
        if (len == 0 || k < len) {
            out += "\xEF\xBF\xBD";
            i += std::max<size_t>(k, 1);
            continue;
        }
        // U+FFFE and U+FFFF are no characters of XML either.
        if (cp != 0xFFFE && cp != 0xFFFF) out.append(S.data() + i, len);
        i += len;
    }
    return out;
}

// clNone is written as black, and other colours go through ColorToRGB first. The result is
// uppercase #RRGGBB: red 255, green 128, blue 0 gives "#FF8000".
String TQuarlexGridExportToXML::GetColor(TColor Color) {
    const TColor rgb = Color == clNone ? TColor(0) : ColorToRGB(Color);
    static const char digits[] = "0123456789ABCDEF";
    String out = "#";
    for (Byte b : {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// ================================================================ dimension names
String TQuarlexGridExportToXML::DimName(const TIntegerArray* Dims, Integer Level) const {
    // Outside an export the bound grid's view answers.
    const TGridInfo* view = FGridInfo != nullptr ? FGridInfo : Grid() != nullptr ? Grid()->GridInfo() : nullptr;
    // Maps a flat level onto the dimensions in order. Each dimension covers its OpenLevels: the
    // first is named plainly, and deeper ones get their level within that dimension appended. With
    // A open 3 and B open 2, levels 0 to 5 give "A", "A1", "A2", "B", "B1" and an empty string.
    if (view == nullptr || Dims == nullptr) return String();
    for (Integer i = 0; i < Dims->Count(); ++i) {
        const Integer id = Dims->GetItem(i);
        if (Level == 0) return view->GetDimensionName(id);
        const Integer open = view->DimState(id)->OpenLevels();
        if (open > Level) return view->GetDimensionName(id) + IntToStr(Level);
        Level -= open;
    }
    return String();
}

String TQuarlexGridExportToXML::ColDimName(Integer Level) const {
    const TGridInfo* view = FGridInfo != nullptr ? FGridInfo : Grid() != nullptr ? Grid()->GridInfo() : nullptr;
    // Only visible dimensions count here, while WriteTuples names levels over all of the axis's
    // dimension IDs.
    return view != nullptr ? DimName(view->VisibleColDimIDs(), Level) : String();
}

String TQuarlexGridExportToXML::RowDimName(Integer Level) const {
    const TGridInfo* view = FGridInfo != nullptr ? FGridInfo : Grid() != nullptr ? Grid()->GridInfo() : nullptr;
    return view != nullptr ? DimName(view->VisibleRowDimIDs(), Level) : String();
}

// ================================================================ export steps
void TQuarlexGridExportToXML::ExportPrefix() {
    // The base prefix runs first; then horizontal and vertical pages ending at the last data
    // column and row are added. FGridInfo is cached for the whole export and cleared in
    // ExportToStream.
    TQuarlexGridExport::ExportPrefix();
    AddHorzPage(LastDataCol);
    AddVertPage(LastDataRow);
    // Header and footer texts and any transcoder left by an earlier export are cleared so nothing
    // carries over.
    FTagLevel = 0;
    FGridInfo = Grid()->GridInfo();
    FPageHeaderText.clear();
    FPageFooterText.clear();
    FTranscoder.reset();
    if (!FEncoding.empty()) {
        // Checked before the first byte, so a bad name leaves the target untouched; the name
        // goes into the declaration as it stands, so only a plain token may pass.
        if (!IsEncodingName(FEncoding)) throw EkvExportException("Invalid XML encoding name '" + FEncoding + "'");
        // An EConvertError here means a well-formed but unsupported name. It is rethrown as an
        // export error, still ahead of the declaration.
        try {
            FTranscoder = std::make_unique<TTextTranscoder>(FEncoding);
        } catch (const EConvertError&) {
            throw EkvExportException("Unknown XML encoding '" + FEncoding + "'");
        }
    }
    String declaration = "<?xml version=\"1.0\"";
    // Without an encoding, the declaration names none and the output is the UTF-8 that StringToXML
    // produces.
    if (!FEncoding.empty()) declaration += " encoding=\"" + FEncoding + "\"";
    declaration += "?>";
    WriteLn(declaration);
    if (FSpecification == TkvXMLSpecification::xmlAnalysis)
        WritePrefixAnalysis();
    else
        WritePrefixSpreadsheet();
    // The cell ordinal and the skip flag start fresh for every export.
    FCellOrdinal = 0;
    FSkip = false;
}

void TQuarlexGridExportToXML::ExportSuffix() {
    if (FSpecification == TkvXMLSpecification::xmlAnalysis)
        WriteSuffixAnalysis();
    else
        WriteSuffixSpreadsheet();
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToXML::ExportCell(Integer Col, Integer Row) {
    // The base fills CellArgs for the cell first, and the dialect writers read from it.
    TQuarlexGridExport::ExportCell(Col, Row);
    if (FSpecification == TkvXMLSpecification::xmlAnalysis)
        WriteCellAnalysis(Col, Row);
    else
        WriteCellSpreadsheet(Col, Row);
}

void TQuarlexGridExportToXML::ExportRow(Integer Row) {
    // The analysis dialect writes no Row elements and skips the base's row handling, writing every
    // data column of the row directly.
    if (FSpecification == TkvXMLSpecification::xmlAnalysis) {
        for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
            ExportCell(c, Row);
        return;
    }
    // A new row starts with no pending skip, so a cell needs ss:Index only when a cell before it
    // in this row was left out.
    FSkip = false;
    WriteOpenTag("Row");
    TQuarlexGridExport::ExportRow(Row);
    WriteCloseTag("Row");
}

void TQuarlexGridExportToXML::ExportPageData(Integer HorzPage, Integer VertPage) {
    // The analysis dialect ignores the page arguments and writes every data row once.
    if (FSpecification == TkvXMLSpecification::xmlAnalysis) {
        for (Integer r = FirstDataRow; r <= LastDataRow; ++r)
            ExportRow(r);
        return;
    }
    TQuarlexGridExport::ExportPageData(HorzPage, VertPage);
}

void TQuarlexGridExportToXML::ExportColontitle(TkvColontitle* Colontitle) {
    // The base puts the colontitle's text in CellArgs. The page header and footer texts are kept
    // for the spreadsheet's page setup. Any other colontitle becomes a row of its own in a
    // spreadsheet and is not written in the analysis response.
    TQuarlexGridExport::ExportColontitle(Colontitle);
    if (Colontitle == Page()->Header())
        FPageHeaderText = CellArgs()->ValueString;
    else if (Colontitle == Page()->Footer())
        FPageFooterText = CellArgs()->ValueString;
    else if (FSpecification == TkvXMLSpecification::xmlSpreadsheet)
        WriteSpreadsheetColontitle();
}

void TQuarlexGridExportToXML::ExportToFile(const String& FileName) {
    TQuarlexGridExport::ExportToFile(FileName);
}

// ================================================================ inline schema
// The multidimensional data set schema, every component opened and closed on lines of its own.
void TQuarlexGridExportToXML::WriteSchema() {
    // open holds the element name of each tag opened through o (the text before the first space),
    // so c can close tags in reverse order. Every o needs a matching c, and the stack must be
    // empty again when the function ends.
    std::vector<String> open;
    auto o = [&](const String& text) {
        WriteOpenTag(text);
        open.push_back(text.substr(0, text.find(' ')));
    };
    // c(n) closes the n most recently opened tags.
    auto c = [&](int count = 1) {
        for (int i = 0; i < count; ++i) {
            WriteCloseTag(open.back());
            open.pop_back();
        }
    };
    // An element with its own open and close tags and nothing inside.
    auto leaf = [&](const String& text) {
        o(text);
        c();
    };
    auto element = [&](const String& name, const String& type) {
        leaf("xsd:element name=\"" + name + "\" type=\"" + type + "\"");
    };
    auto attribute = [&](const String& name, const String& type) {
        leaf("xsd:attribute name=\"" + name + "\" type=\"" + type + "\"");
    };
    // The open part that lets a member or a cell carry further elements.
    auto anyPart = [&] {
        o("xsd:sequence maxOccurs=\"unbounded\" minOccurs=\"0\"");
        leaf("xsd:any processContents=\"lax\" maxOccurs=\"unbounded\"");
        c();
    };

    o(String("xsd:schema xmlns:xsd=\"") + kXsdNs + "\"");

    o("xsd:complexType name=\"MemberType\"");
    attribute("Hierarchy", "xsd:string");
    o("xsd:sequence");
    element("UName", "xsd:string");
    element("Caption", "xsd:string");
    element("LName", "xsd:string");
    element("LNum", "xsd:unsignedInt");
    anyPart();
    // Closes the sequence and then the MemberType type.
    c(2);

    o("xsd:complexType name=\"PropType\"");
    attribute("name", "xsd:string");
    c();

    o("xsd:complexType name=\"TupleType\"");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    element("Member", "MemberType");
    c(2);

    o("xsd:complexType name=\"MembersType\"");
    attribute("Hierarchy", "xsd:string");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    element("Member", "MemberType");
    c(2);

    o("xsd:complexType name=\"TuplesType\"");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    element("Tuple", "TupleType");
    c(2);

    o("xsd:complexType name=\"CrossProductType\"");
    o("xsd:choice minOccurs=\"0\" maxOccurs=\"unbounded\"");
    element("Members", "MembersType");
    element("Tuples", "TuplesType");
    c(2);

    o("xsd:complexType name=\"OlapInfo\"");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:element name=\"AxesInfo\"");
    o("xsd:complexType");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:element name=\"AxisInfo\"");
    o("xsd:complexType");
    attribute("name", "xsd:string");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:element name=\"HierarchyInfo\"");
    o("xsd:complexType");
    attribute("name", "xsd:string");
    o("xsd:sequence");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    for (const char* n : {"UName", "Caption", "LName", "LNum"})
        element(n, "PropType");
    // Closes only the inner sequence of the four properties, so anyPart lands in the outer
    // sequence.
    c();
    anyPart();
    c(9); // sequence, complexType, HierarchyInfo, sequence, complexType, AxisInfo, sequence, complexType, AxesInfo
    o("xsd:element name=\"CellInfo\"");
    o("xsd:complexType");
    o("xsd:sequence");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:choice");
    for (const char* n : {"Value", "FmtValue", "BackColor", "ForeColor", "FontName", "FontSize", "FontFlags",
                          "FormatString", "NonEmptyBehavior", "SolveOrder", "Updateable", "Visible", "Expression"})
        element(n, "PropType");
    // Closes the choice and the unbounded sequence, leaving anyPart in the outer sequence.
    c(2);
    anyPart();
    c(3); // sequence, complexType, CellInfo
    c(2); // sequence, OlapInfo

    o("xsd:complexType name=\"Axes\"");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:element name=\"Axis\"");
    o("xsd:complexType");
    attribute("name", "xsd:string");
    o("xsd:choice minOccurs=\"0\" maxOccurs=\"unbounded\"");
    element("CrossProduct", "CrossProductType");
    element("Tuples", "TuplesType");
    element("Members", "MembersType");
    // Closes the choice, complexType, Axis element, sequence and the Axes type.
    c(5);

    o("xsd:complexType name=\"CellData\"");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:element name=\"Cell\"");
    o("xsd:complexType");
    attribute("CellOrdinal", "xsd:unsignedInt");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    o("xsd:choice");
    leaf("xsd:element name=\"Value\"");
    element("FmtValue", "xsd:string");
    element("BackColor", "xsd:unsignedInt");
    element("ForeColor", "xsd:unsignedInt");
    element("FontName", "xsd:string");
    element("FontSize", "xsd:unsignedShort");
    element("FontFlags", "xsd:unsignedInt");
    element("FormatString", "xsd:string");
    element("NonEmptyBehavior", "xsd:unsignedShort");
    element("SolveOrder", "xsd:unsignedInt");
    element("Updateable", "xsd:unsignedInt");
    element("Visible", "xsd:unsignedInt");
    element("Expression", "xsd:string");
    // Closes the choice, sequence, complexType, Cell element, sequence and the CellData type.
    c(6);

    o("xsd:element name=\"root\"");
    o("xsd:complexType");
    o("xsd:sequence maxOccurs=\"unbounded\"");
    element("OlapInfo", "OlapInfo");
    element("Axes", "Axes");
    element("CellData", "CellData");
    // Closes the sequence, the complexType and root, leaving only xsd:schema open.
    c(3);

    c(); // xsd:schema
}

// ================================================================ analysis response
void TQuarlexGridExportToXML::WritePrefixAnalysis() {
    // The namespace attributes follow embedded LFs on lines of their own, which WriteLn does not
    // indent; only the tag's last line ends in CR LF.
    WriteOpenTag(String("SOAP-ENV:Envelope\n  xmlns:SOAP-ENV=\"") + kSoapEnvelopeNs +
                 "\"\n  SOAP-ENV:encodingStyle=\"" + kSoapEncodingNs + "\"");
    WriteOpenTag("SOAP-ENV:Body");
    // Unprefixed elements below this point, root included, fall in this default namespace.
    WriteOpenTag("ExecuteResponse", String("xmlns=\"") + kXmlaNs + "\"");
    WriteOpenTag("return");
    WriteOpenTag("root");
    WriteSchema();

    WriteOpenTag("OlapInfo");
    // The cube block appears only for a non-empty cube name, which is escaped here.
    if (!FCubeName.empty()) {
        WriteOpenTag("CubeInfo");
        WriteOpenTag("Cube");
        WriteLn("<CubeName>" + StringToXML(FCubeName) + "</CubeName>");
        WriteCloseTag("Cube");
        WriteCloseTag("CubeInfo");
    }
    WriteOpenTag("AxesInfo");
    WriteOpenTag("AxisInfo", "name=\"Axis0\"");
    // Axis0 carries the column hierarchies and Axis1 the row ones, with one HierarchyInfo per
    // active dimension level, named as DimName numbers the levels.
    for (Integer i = 0; i < FGridInfo->GetActiveColDimsCount(); ++i)
        WriteHierarchyInfo(StringToXML(ColDimName(i)));
    WriteCloseTag("AxisInfo");
    WriteOpenTag("AxisInfo", "name=\"Axis1\"");
    for (Integer i = 0; i < FGridInfo->GetActiveRowDimsCount(); ++i)
        WriteHierarchyInfo(StringToXML(RowDimName(i)));
    WriteCloseTag("AxisInfo");
    WriteCloseTag("AxesInfo");
    WriteOpenTag("CellInfo");
    // These four properties match what WriteCellAnalysis writes into each Cell.
    WriteLn("<Value name=\"VALUE\"></Value>");
    WriteLn("<FmtValue name=\"FORMATTED_VALUE\"></FmtValue>");
    WriteLn("<BackColor name=\"BACK_COLOR\"></BackColor>");
    WriteLn("<FormatString name=\"FORMAT_STRING\"></FormatString>");
    WriteCloseTag("CellInfo");
    WriteCloseTag("OlapInfo");

    WriteOpenTag("Axes");
    // Path starts empty for each axis, and WriteTuples hands it back as it received it.
    for (int axis = 0; axis < 2; ++axis) {
        WriteOpenTag("Axis", axis == 0 ? "name=\"Axis0\"" : "name=\"Axis1\"");
        WriteOpenTag("Tuples");
        std::vector<String> path;
        if (axis == 0)
            WriteTuples(FGridInfo->ColLabelNodes(), FGridInfo->ColDimIDs(), path);
        else
            WriteTuples(FGridInfo->RowLabelNodes(), FGridInfo->RowDimIDs(), path);
        WriteCloseTag("Tuples");
        WriteCloseTag("Axis");
    }
    WriteCloseTag("Axes");

    // The cells' xsi:type values name xsd types, so the prefix is bound here as well.
    WriteOpenTag("CellData", String("xmlns:xsi=\"") + kXsiNs + "\" xmlns:xsd=\"" + kXsdNs + "\"");
    // This adds one level beyond what WriteOpenTag gives, so cells are indented two steps inside
    // CellData. WriteSuffixAnalysis removes it before closing CellData, and the two calls must
    // stay paired.
    IncTagLevel();
}

void TQuarlexGridExportToXML::WriteSuffixAnalysis() {
    // Undoes the extra level from WritePrefixAnalysis so the close tag lines up with its open tag.
    // The closes then run in the reverse order of the prefix's opens.
    DecTagLevel();
    WriteCloseTag("CellData");
    WriteCloseTag("root");
    WriteCloseTag("return");
    WriteCloseTag("ExecuteResponse");
    WriteCloseTag("SOAP-ENV:Body");
    WriteCloseTag("SOAP-ENV:Envelope");
}

void TQuarlexGridExportToXML::WriteHierarchyInfo(const String& Name) {
    // Name arrives already escaped and goes into the attribute values as given. The four children
    // name the properties that each tuple's Member carries.
    WriteOpenTag("HierarchyInfo", "name=\"" + Name + "\"");
    WriteLn("<UName name=\"[" + Name + "].[MEMBER_UNIQUE_NAME]\"></UName>");
    WriteLn("<Caption name=\"[" + Name + "].[MEMBER_CAPTION]\"></Caption>");
    WriteLn("<LName name=\"[" + Name + "].[LEVEL_UNIQUE_NAME]\"></LName>");
    WriteLn("<LNum name=\"[" + Name + "].[LEVEL_NUMBER]\"></LNum>");
    WriteCloseTag("HierarchyInfo");
}

// Every node that is not expanded, at any depth, is one tuple, in the order of the tree; Path
// holds the escaped label texts from the root down to the node.
void TQuarlexGridExportToXML::WriteTuples(const TLabelNodes* Nodes, const TIntegerArray* DimIDs,
                                          std::vector<String>& Path) {
    // A null tree writes no tuples.
    if (Nodes == nullptr) return;
    std::vector<String> names; // escaped DimName by level, grown as deeper levels come
    // Each level's dimension name is escaped once and cached. Level k asks DimName for flat level
    // k of DimIDs.
    auto name = [&](size_t level) -> const String& {
        while (names.size() <= level)
            names.push_back(StringToXML(DimName(DimIDs, static_cast<Integer>(names.size()))));
        return names[level];
    };
    // Without recursion over the trees' depth: a stack of (list, next index).
    std::vector<std::pair<const TLabelNodes*, Integer>> stack{{Nodes, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        // A finished list pops its frame and also the label of the parent whose children it held,
        // unless it was the top list. This way Path on return is what it was on entry.
        if (next >= list->Count()) {
            stack.pop_back();
            if (!Path.empty() && !stack.empty()) Path.pop_back();
            continue;
        }
        // A node's label is pushed before its children are visited, so a child's Path holds its
        // whole ancestry.
        const TLabelNode* node = list->Items(next++);
        Path.push_back(StringToXML(node->GetLabelText()));
        const TLabelNodes* children = node->Children();
        // An expanded node with children is not a tuple itself. Its children are visited, and its
        // label stays on Path until they are done.
        if (node->Expanded() && children != nullptr && children->Count() > 0) {
            stack.push_back({children, 0});
            continue;
        }
        // A tree of A expanded over A1 and A2, followed by a collapsed B, gives three tuples: A,A1
        // then A,A2 then B. For Path X,Y with level names N0 and N1, the first Member has UName
        // [N0].[X], LName [N0] and LNum 2; the second has UName [N1].[X].[Y], LName [N1].[N0] and
        // LNum 1.
        WriteOpenTag("Tuple");
        const size_t L = Path.size();
        for (size_t i = 0; i < L; ++i) {
            const String& d = name(i);
            WriteOpenTag("Member", "Hierarchy=\"" + d + "\"");
            String uname = "<UName>[" + d + "].";
            for (size_t k = 0; k < i; ++k)
                uname += "[" + Path[k] + "].";
            uname += "[" + Path[i] + "]</UName>";
            WriteLn(uname);
            WriteLn("<Caption>" + Path[i] + "</Caption>");
            String lname = "<LName>";
            for (size_t k = i + 1; k-- > 0;) {
                lname += "[" + name(k) + "]";
                if (k > 0) lname += ".";
            }
            WriteLn(lname + "</LName>");
            WriteLn("<LNum>" + IntToStr(static_cast<Integer>(L - i)) + "</LNum>");
            WriteCloseTag("Member");
        }
        WriteCloseTag("Tuple");
        // The tuple's own label is removed before the next sibling is read.
        Path.pop_back();
    }
}

// One cell as one write: the same lines WriteOpenTag, WriteLn and WriteCloseTag would give.
void TQuarlexGridExportToXML::WriteCellAnalysis(Integer Col, Integer Row) {
    const TExportCellEventArgs& a = *CellArgs();
    const size_t indent = static_cast<size_t>(std::max<Integer>(FTagIndent, 0));
    // outer is the current tag indentation and inner is one step deeper, the spacing WriteOpenTag
    // and WriteLn would produce. FCell is a member buffer reused for every cell.
    const size_t outer = static_cast<size_t>(std::max<Integer>(FTagLevel, 0)) * indent, inner = outer + indent;
    String& out = FCell;
    out.clear();
    // The place of the cell on the axes, which list every column and row of the grid: row by
    // row over all of them, so that a reader finds each cell of a restricted range on its own
    // members (the cells left out are empty to it).
    const TGridExportStructure* s = ExportStructure();
    // Ordinals count data cells row by row over the whole grid. With 1 fixed row, 1 fixed column
    // and ColCount 5, column 2 of row 3 gets (3-1)*4+(2-1) = 9. The Int64 cast makes the
    // multiplication run in 64 bits.
    FCellOrdinal = Int64(Row - s->FixedRows) * (s->ColCount - s->FixedCols) + (Col - s->FixedCols);
    out.append(outer, ' ');
    out += "<Cell CellOrdinal=\"";
    out += IntToStr(FCellOrdinal);
    out += "\">\r\n";
    // The value itself, in the form xsd:double reads; the shown text goes to FmtValue. A cell
    // without a value has no Value element.
    if (!a.IsNull) {
        out.append(inner, ' ');
        out += "<Value xsi:type=\"xsd:double\">";
        out += FloatToStrInvariant(a.Value);
        out += "</Value>\r\n";
    }
    out.append(inner, ' ');
    out += "<FmtValue>";
    out += StringToXML(a.ValueString);
    out += "</FmtValue>\r\n";
    out.append(inner, ' ');
    out += "<BackColor>";
    out += GetColor(a.Color);
    out += "</BackColor>\r\n";
    // Every cell of a column mostly has the same format.
    if (a.FormatString != FLastFormat) {
        FLastFormat = a.FormatString;
        FLastFormatXML = StringToXML(a.FormatString);
    }
    out.append(inner, ' ');
    out += "<FormatString>";
    out += FLastFormatXML;
    out += "</FormatString>\r\n";
    out.append(outer, ' ');
    out += "</Cell>\r\n";
    // The whole cell reaches Write in a single call, so the transcoder sees it in one piece.
    Write(out);
}

// ================================================================ forms
namespace {

// Runs during static initialisation to register the class and its properties on top of the base's,
// with TagIndent defaulting to 1 and Specification to xmlAnalysis. The bool exists only to run the
// lambda.
const bool registered = [] {
    RegisterClass<TQuarlexGridExportToXML>();
    RegisterProperties<TQuarlexGridExportToXML, TQuarlexGridExport>(
        [](TPropertyList<TQuarlexGridExportToXML>& p) {
            using X = TQuarlexGridExportToXML;
            p.StringProp("CubeName", &X::CubeName, &X::SetCubeName);
            p.StringProp("Encoding", &X::Encoding, &X::SetEncoding);
            p.IntegerProp("TagIndent", &X::TagIndent, &X::SetTagIndent).Default(1);
            // The listed names map, in order, to the enum's values.
            p.EnumProp("Specification", &X::Specification, &X::SetSpecification,
                       {"xmlAnalysis", "xmlSpreadsheet"})
                .Default(TkvXMLSpecification::xmlAnalysis);
        });
    return true;
}();

} // namespace

} // namespace kv
