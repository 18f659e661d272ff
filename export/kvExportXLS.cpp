// The BIFF writer: cell records go into a memory stream column by column; the suffix writes the
// worksheet's head (BOF, formats, fonts, header and footer), the cells, the merged ranges and the
// end.

#include <algorithm>
#include <cstring>

#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// Record identifiers written as the first word of each record header.
constexpr Word kBOF = 0x0409, kFORMAT = 0x001E, kFONT = 0x0031, kHEADER = 0x0014, kFOOTER = 0x0015,
               kBLANK = 0x0001, kLABEL = 0x0004, kNUMBER = 0x0003, kMERGEDCELLS = 0x00E5, kPROTECT = 0x0012,
               kEOF = 0x000A;

// A record's length field holds 16 bits: at most this many ranges fit in one MERGEDCELLS record.
constexpr size_t kRangesPerRecord = (0xFFFF - 2) / 8;

// Page header and footer codes start with "&"; a text's own ampersands are doubled.
String DoubleAmpersands(const String& s) {
    // Example: "A&B" becomes "A&&B", so the header code parser sees a literal ampersand.
    String out;
    out.reserve(s.size());
    for (char ch : s) {
        out += ch;
        if (ch == '&') out += '&';
    }
    return out;
}

// The name is lowercased, so fonts differing only in name case share one FONT record; the \x01
// separators keep "Arial1" size 0 apart from "Arial" size 10.
String FontKey(const TFont& f) {
    return AnsiLowerCase(f.Name()) + '\x01' + IntToStr(f.Size()) + '\x01' + IntToStr(f.Style().Bits());
}

} // namespace

// The body stream is owned by the exporter and reused across exports; "xls" is the extension the
// save dialog offers.
TQuarlexGridExportToXLS::TQuarlexGridExportToXLS(TComponent* AOwner)
    : TQuarlexGridExport(AOwner), FBody(std::make_unique<TMemoryStream>()) {
    FDefaultExt = "xls";
}

TQuarlexGridExportToXLS::~TQuarlexGridExportToXLS() = default;

// ================================================================ records
void TQuarlexGridExportToXLS::WriteByteArr(std::initializer_list<Byte> Bytes) {
    // Writes to whatever Stream() currently is: the body stream during the walk, the caller's
    // stream during the suffix.
    Stream()->WriteBuffer(Bytes.begin(), static_cast<Int64>(Bytes.size()));
}

// Words go out little-endian through a 16-byte buffer that is flushed when full; ten words become
// one 16-byte write and one 4-byte write, and an empty list writes nothing.
void TQuarlexGridExportToXLS::WriteWordArr(std::initializer_list<Word> Words) {
    Byte buf[16];
    size_t n = 0;
    for (Word w : Words) {
        if (n == sizeof buf) {
            Stream()->WriteBuffer(buf, static_cast<Int64>(n));
            n = 0;
        }
        buf[n++] = static_cast<Byte>(w & 0xFF);
        buf[n++] = static_cast<Byte>(w >> 8);
    }
    Stream()->WriteBuffer(buf, static_cast<Int64>(n));
}

void TQuarlexGridExportToXLS::WriteRecordHeader(Word Id, Word Length) {
    WriteWordArr({Id, Length});
}

// Pure ASCII passes unchanged; anything else is converted to code page 1252. The cut to 255
// happens after conversion because the record stores the byte count in one byte.
String TQuarlexGridExportToXLS::ToRecordText(const String& Text) {
    bool ascii = true;
    for (unsigned char ch : Text)
        if (ch >= 0x80) {
            ascii = false;
            break;
        }
    String bytes = ascii ? Text : Utf8ToCp1252(Text);
    if (bytes.size() > 255) bytes.resize(255);
    return bytes;
}

void TQuarlexGridExportToXLS::WriteStr(const String& Text) {
    const String bytes = ToRecordText(Text);
    const Byte n = static_cast<Byte>(bytes.size());
    Stream()->WriteBuffer(&n, 1);
    if (n > 0) Stream()->WriteBuffer(bytes.data(), n);
}

// The record stores the row before the column.
void TQuarlexGridExportToXLS::WriteCellPos(Integer Col, Integer Row) {
    WriteWordArr({static_cast<Word>(Row), static_cast<Word>(Col)});
}

// Any alignment not listed falls back to 1, the code for left.
Byte TQuarlexGridExportToXLS::GetAlignment(TAlignment Alignment) {
    switch (Alignment) {
    case TAlignment::taLeftJustify:
        return 1;
    case TAlignment::taCenter:
        return 2;
    case TAlignment::taRightJustify:
        return 3;
    }
    return 1;
}

// Reads CellArgs, so it must run after the base class has filled them for the current cell. Lock
// and hidden bits are set only on a protected sheet; the third byte holds the alignment in its low
// bits and one bit per border above it.
void TQuarlexGridExportToXLS::CellInfo(Byte (&Attributes)[3]) {
    const TExportCellEventArgs& a = *CellArgs();
    Byte b0 = 0;
    if (FProtect) {
        if (FLocked) b0 |= 0x40;
        if (FHidden) b0 |= 0x80;
    }
    // The font index has two bits here: fonts past the fourth fall back onto the first four.
    const Byte b1 = ExportOptions()->UseFontStyles() ? static_cast<Byte>((GetFontIndex(a.Font) & 3) << 6) : 0;
    Byte b2 = GetAlignment(a.Alignment);
    if (a.Borders.Contains(TkvCellBorder::cbLeft)) b2 |= 0x08;
    if (a.Borders.Contains(TkvCellBorder::cbRight)) b2 |= 0x10;
    if (a.Borders.Contains(TkvCellBorder::cbTop)) b2 |= 0x20;
    if (a.Borders.Contains(TkvCellBorder::cbBottom)) b2 |= 0x40;
    Attributes[0] = b0;
    Attributes[1] = b1;
    Attributes[2] = b2;
}

void TQuarlexGridExportToXLS::WriteCellInfo() {
    Byte attributes[3];
    CellInfo(attributes);
    WriteByteArr({attributes[0], attributes[1], attributes[2]});
}

// A cell record in one piece: id, length, row, column, attributes and, for a LABEL, the text.
void TQuarlexGridExportToXLS::WriteCellRecord(Word Id, Integer Col, Integer Row, const String* Bytes) {
    // Sized for the 4-byte header, 8 fixed bytes (row, column, three attributes, text length) and
    // up to 255 text bytes, the most ToRecordText returns. A BLANK has length 7 (position and
    // attributes); a LABEL adds the length byte and the text, so "Total" gives length 13 and a
    // 17-byte write.
    Byte rec[4 + 8 + 255];
    const size_t n = Bytes != nullptr ? Bytes->size() : 0;
    const Word length = static_cast<Word>(Bytes != nullptr ? n + 8 : 7);
    const Word words[] = {Id, length, static_cast<Word>(Row), static_cast<Word>(Col)};
    for (int i = 0; i < 4; ++i) {
        rec[2 * i] = static_cast<Byte>(words[i] & 0xFF);
        rec[2 * i + 1] = static_cast<Byte>(words[i] >> 8);
    }
    Byte attributes[3];
    CellInfo(attributes);
    std::memcpy(rec + 8, attributes, 3);
    if (Bytes != nullptr) {
        rec[11] = static_cast<Byte>(n);
        std::memcpy(rec + 12, Bytes->data(), n);
    }
    Stream()->WriteBuffer(rec, 4 + length);
}

void TQuarlexGridExportToXLS::WriteBlankCell(Integer Col, Integer Row) {
    WriteCellRecord(kBLANK, Col, Row, nullptr);
}

void TQuarlexGridExportToXLS::WriteStrCell(Integer Col, Integer Row, const String& Text) {
    const String bytes = ToRecordText(Text);
    WriteCellRecord(kLABEL, Col, Row, &bytes);
}

// Length 15 is 4 bytes of position, 3 of attributes and 8 of the double, whose bits are written
// little-endian regardless of the host's byte order.
void TQuarlexGridExportToXLS::WriteNumberCell(Integer Col, Integer Row, Double Value) {
    WriteRecordHeader(kNUMBER, 15);
    WriteCellPos(Col, Row);
    WriteCellInfo();
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    Byte b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<Byte>(bits >> (8 * i));
    Stream()->WriteBuffer(b, 8);
}

void TQuarlexGridExportToXLS::WriteTextCell(Integer Col, Integer Row, const String& Text) {
    // An empty text still produces a BLANK record, so the cell keeps its borders and alignment.
    if (Text.empty())
        WriteBlankCell(Col, Row);
    else
        WriteStrCell(Col, Row, Text);
}

// ================================================================ fonts and ranges
Integer TQuarlexGridExportToXLS::GetFontIndex(const TFont* Font) {
    // Neighbouring cells mostly share their font.
    if (FLastFontIndex >= 0 && Font->Data() == FLastFont && Font->PixelsPerInch() == FLastFontPpi)
        return FLastFontIndex;
    // Cache miss: fonts are matched by key, and a new one is copied and appended; its index is its
    // position in FXlsFonts, the order in which FONT records are written in the suffix.
    String key = FontKey(*Font);
    auto it = FFontIndex.find(key);
    Integer index;
    if (it != FFontIndex.end()) {
        index = it->second;
    } else {
        auto copy = std::make_unique<TFont>();
        copy->Assign(Font);
        FXlsFonts.push_back(std::move(copy));
        index = static_cast<Integer>(FXlsFonts.size()) - 1;
        FFontIndex.emplace(std::move(key), index);
    }
    // The last font's data pointer and resolution feed the fast path at the top.
    FLastFont = Font->Data();
    FLastFontPpi = Font->PixelsPerInch();
    FLastFontIndex = index;
    return index;
}

void TQuarlexGridExportToXLS::AddMergeCells(Integer Col, Integer Row, Integer LastRow, Integer LastCol) {
    // Stored as first row, last row, first column, last column, the order each range takes in a
    // MERGEDCELLS record.
    FMergedRanges.push_back({static_cast<Word>(Row), static_cast<Word>(LastRow), static_cast<Word>(Col),
                             static_cast<Word>(LastCol)});
}

// ================================================================ the walk
void TQuarlexGridExportToXLS::Clear() {
    TQuarlexGridExport::Clear();
    FBody->Clear();
    FXlsFonts.clear();
    FFontIndex.clear();
    // -1 disables the fast path so a font pointer from a previous export is never matched.
    FLastFontIndex = -1;
    FMergedRanges.clear();
}

void TQuarlexGridExportToXLS::ExportPrefix() {
    TQuarlexGridExport::ExportPrefix();
    AddHorzPage(LastDataCol);
    AddVertPage(LastDataRow);
    // Row and column numbers are 16-bit fields: a larger table would wrap and overwrite cells.
    const Integer cols = GetTableColsCount(), rows = GetTableRowsCount();
    if (cols > MaxCols || rows > MaxRows)
        throw EkvExportException(
            Format("The table has %d columns and %d rows; a worksheet holds at most %d columns "
                   "and %d rows",
                   {cols, rows, MaxCols, MaxRows}));
    // Cells are collected in the body so the worksheet head, which needs the fonts and header and
    // footer text gathered during the walk, can be written ahead of them in the suffix.
    FTarget = Stream();
    SetStream(FBody.get());
    // Registering these fonts first gives them the lowest indexes (0 to 2 if all differ), which
    // survive the two-bit font field in CellInfo.
    if (ExportOptions()->UseFontStyles()) {
        GetFontIndex(ExportOptions()->DataFont());
        GetFontIndex(ExportOptions()->CaptionFont());
        GetFontIndex(ExportOptions()->LabelFont());
    } else if (Grid() != nullptr) {
        GetFontIndex(Grid()->Font());
    }
}

void TQuarlexGridExportToXLS::ExportPageData(Integer HorzPage, Integer VertPage) {
    // Row caption columns, when printed, come before the data columns.
    if (ExportOptions()->PrintRowCaptions())
        for (Integer c = 0; c < ExportStructure()->FixedCols; ++c)
            ExportCol(c);
    for (Integer c = FirstDataCol; c <= LastDataCol; ++c)
        ExportCol(c);
}

void TQuarlexGridExportToXLS::ExportCell(Integer Col, Integer Row) {
    TQuarlexGridExport::ExportCell(Col, Row);
    const TExportCellEventArgs& a = *CellArgs();
    // With the grid header visible, row 0 belongs to it, so every data row moves down one.
    const Integer col = GetColNum(Col), row = GetRowNum(Row) + (GridHeader()->GetVisible() ? 1 : 0);
    WriteTextCell(col, row, a.ValueString);
    // Example: column 2, row 3 with ColSpan 3 and RowSpan 1 merges rows 3 to 3 and columns 2 to 4.
    if (a.ColSpan > 1 || a.RowSpan > 1) AddMergeCells(col, row, row + a.RowSpan - 1, col + a.ColSpan - 1);
}

void TQuarlexGridExportToXLS::ExportColontitle(TkvColontitle* Colontitle) {
    TQuarlexGridExport::ExportColontitle(Colontitle);
    const TExportCellEventArgs& a = *CellArgs();
    // Page header and footer texts are not cells; they are kept for the HEADER and FOOTER records
    // in the suffix.
    if (Colontitle == Page()->Header()) {
        FHeaderText = a.ValueString;
        return;
    }
    if (Colontitle == Page()->Footer()) {
        FFooterText = a.ValueString;
        return;
    }
    // The grid header takes row 0 and any other colontitle takes the last table row; both start at
    // column 0, so the merge ends at ColSpan - 1.
    const Integer row = Colontitle == GridHeader() ? 0 : GetTableRowsCount() - 1;
    WriteTextCell(0, row, a.ValueString);
    if (a.ColSpan > 1 || a.RowSpan > 1) AddMergeCells(0, row, row + a.RowSpan - 1, a.ColSpan - 1);
}

void TQuarlexGridExportToXLS::ExportSuffix() {
    // The caller's stream is restored first, so the head records precede the copied cells.
    SetStream(FTarget);
    WriteRecordHeader(kBOF, 6);
    WriteWordArr({0x0000, 0x0010, 0x0000});

    const String formats[] = {"General", FormatSettings.ShortDateFormat, FormatSettings.ShortTimeFormat,
                              FormatSettings.ShortDateFormat, "00.00" + FormatSettings.CurrencyString};
    for (const String& f : formats) {
        // Each length is the text's bytes plus its length byte, computed by the same ToRecordText
        // as WriteStr so the two agree.
        WriteRecordHeader(kFORMAT, static_cast<Word>(ToRecordText(f).size() + 1));
        WriteStr(f);
    }

    for (const auto& font : FXlsFonts) {
        Word flags = 0;
        const TFontStyles st = font->Style();
        if (st.Contains(fsBold)) flags |= 0x01;
        if (st.Contains(fsItalic)) flags |= 0x02;
        if (st.Contains(fsUnderline)) flags |= 0x04;
        if (st.Contains(fsStrikeOut)) flags |= 0x08;
        // The length adds 7: six bytes of words and the name's length byte.
        WriteRecordHeader(kFONT, static_cast<Word>(ToRecordText(font->Name()).size() + 7));
        // Height is in twentieths of a point, so a 10-point font is written as 200; the flags
        // carry one bit per style.
        WriteWordArr({static_cast<Word>(font->Size() * 20), flags, 0x7FFF});
        WriteStr(font->Name());
    }

    const auto headerFooter = [this](Word id, const String& text) {
        String bytes = ToRecordText(DoubleAmpersands(text));
        // A cut through a doubled ampersand would leave a code letter-less.
        size_t amps = 0;
        // Doubled ampersands always form even runs, so an odd trailing run means the 255-byte cut
        // split a pair; dropping one keeps the code complete.
        for (size_t i = bytes.size(); i > 0 && bytes[i - 1] == '&'; --i)
            ++amps;
        if (amps % 2 == 1) bytes.pop_back();
        WriteRecordHeader(id, static_cast<Word>(bytes.size() + 1));
        const Byte n = static_cast<Byte>(bytes.size());
        Stream()->WriteBuffer(&n, 1);
        if (n > 0) Stream()->WriteBuffer(bytes.data(), n);
    };
    if (Page()->Header()->GetVisible()) headerFooter(kHEADER, FHeaderText);
    if (Page()->Footer()->GetVisible()) headerFooter(kFOOTER, FFooterText);

    // The body is rewound and appended after the head; an empty body is skipped.
    FBody->SetPosition(0);
    if (FBody->Size() > 0) Stream()->CopyFrom(*FBody, FBody->Size());

    // Ranges are split into records of at most (0xFFFF - 2) / 8 = 8191, so count * 8 + 2 fits the
    // length field; 10000 ranges give records of 8191 and 1809.
    for (size_t from = 0; from < FMergedRanges.size(); from += kRangesPerRecord) {
        const size_t count = std::min(kRangesPerRecord, FMergedRanges.size() - from);
        WriteRecordHeader(kMERGEDCELLS, static_cast<Word>(count * 8 + 2));
        WriteWordArr({static_cast<Word>(count)});
        for (size_t i = from; i < from + count; ++i) {
            const auto& r = FMergedRanges[i];
            WriteWordArr({r[0], r[1], r[2], r[3]});
        }
    }
    // PROTECT is written only for a protected sheet, matching the lock and hidden bits set in
    // CellInfo.
    if (FProtect) {
        WriteRecordHeader(kPROTECT, 2);
        WriteWordArr({1});
    }
    WriteRecordHeader(kEOF, 0);
    // Clearing FTarget tells the guard in ExportTo that the stream is already restored.
    FTarget = nullptr;
    TQuarlexGridExport::ExportSuffix();
}

void TQuarlexGridExportToXLS::ExportTo() {
    // Whatever happens inside, the walk leaves pointing at the caller's stream again.
    struct TRestore {
        TQuarlexGridExportToXLS& Self;
        // If the walk throws after ExportPrefix swapped streams, FTarget is still set and the
        // caller's stream is put back here.
        ~TRestore() {
            if (Self.FTarget != nullptr) {
                Self.SetStream(Self.FTarget);
                Self.FTarget = nullptr;
            }
        }
    } restore{*this};
    TQuarlexGridExport::ExportTo();
}

void TQuarlexGridExportToXLS::ExportToStream(TStream* Stream) {
    TQuarlexGridExport::ExportToStream(Stream);
}

void TQuarlexGridExportToXLS::ExportToFile(const String& FileName) {
    TQuarlexGridExport::ExportToFile(FileName);
}

namespace {
// Runs at static initialization: registers the class and its Protect property, default false, with
// the base exporter's properties.
const bool registered = [] {
    RegisterClass<TQuarlexGridExportToXLS>();
    RegisterProperties<TQuarlexGridExportToXLS, TQuarlexGridExport>(
        [](TPropertyList<TQuarlexGridExportToXLS>& p) {
            using X = TQuarlexGridExportToXLS;
            p.BooleanProp("Protect", &X::Protect, &X::SetProtect).Default(false);
        });
    return true;
}();
} // namespace

} // namespace kv
