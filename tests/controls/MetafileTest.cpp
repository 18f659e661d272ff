// Metafiles without a window system: the records the canvas writes, the picture read back and
// played, and damaged files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/Metafile.h"

using namespace plat;

namespace {

// Reads a little-endian value; each byte is cast through unsigned char first, so a byte of 0x80 or
// more does not sign-extend into the upper bits.
uint32_t U32(const String& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t U16(const String& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                         << 8);
}
// Writes v little-endian over four existing bytes; the string must already be long enough.
void Put32(String& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(String& b, size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// One record found by the walkers below: its type (or WMF function), its offset and its length in
// bytes.
struct TRec {
    uint32_t Type;
    size_t At, Size; // offset and bytes in the file
};

// An independent walk over the records, so the tests do not read the files through the code
// they test.
std::vector<TRec> EmfRecords(const String& b) {
    std::vector<TRec> out;
    size_t at = 0;
    // Each record starts with its type and its byte size. A size under 8 stops the walk so that a
    // zero size cannot loop forever, and type 14 is the end record.
    while (at + 8 <= b.size()) {
        const uint32_t type = U32(b, at), size = U32(b, at + 4);
        out.push_back({type, at, size});
        if (size < 8 || type == 14) break;
        at += size;
    }
    return out;
}

std::vector<TRec> WmfRecords(const String& b) {
    std::vector<TRec> out;
    // Skips the 22-byte placeable header and the 18-byte header that follows it.
    size_t at = 22 + 18;
    // Each record holds its size in 16-bit words as 32 bits, then a 16-bit function. Fewer than 3
    // words cannot hold those 6 bytes, and function 0 ends the file.
    while (at + 6 <= b.size()) {
        const uint32_t words = U32(b, at);
        const uint16_t func = U16(b, at + 4);
        out.push_back({func, at, words * 2u});
        if (words < 3 || func == 0) break;
        at += words * 2;
    }
    return out;
}

size_t Count(const std::vector<TRec>& recs, uint32_t type) {
    return static_cast<size_t>(
        std::count_if(recs.begin(), recs.end(), [&](const TRec& r) { return r.Type == type; }));
}

// Logs what reaches a device, in a form where a fill and a pen-less rectangle read alike.
class TLogDC : public TReferenceDC {
public:
    std::vector<String> Log;
    void Polyline(const TPoint* p, int n, const TPenData& pen) override {
        std::ostringstream s;
        s << "line w" << pen.Width << " c" << ColorToRGB(pen.Color);
        for (int i = 0; i < n; ++i)
            s << " " << p[i].X << "," << p[i].Y;
        Log.push_back(s.str());
    }
    void FillRect(const TRect& r, const TBrushData& b) override { Fill(r, b); }
    // A pen-less rectangle is logged as a fill one pixel smaller to the right and bottom, so it
    // compares equal to a FillRect of the same area.
    void Rectangle(const TRect& r, const TPenData& pen, const TBrushData& b) override {
        if (pen.Style == TPenStyle::psClear) return Fill(TRect(r.Left, r.Top, r.Right - 1, r.Bottom - 1), b);
        Log.push_back(Shape("rect", r, pen, b));
    }
    void Ellipse(const TRect& r, const TPenData& pen, const TBrushData& b) override {
        Log.push_back(Shape("ellipse", r, pen, b));
    }
    // Clips are logged so the playback test can find the scene's clip rectangle; Drawing() leaves
    // them out.
    void IntersectClip(const TRect& r) override { Log.push_back("clip " + Str(r)); }
    int Save() override {
        Log.push_back("save");
        return TReferenceDC::Save();
    }
    void Restore(int id) override {
        Log.push_back("restore");
        TReferenceDC::Restore(id);
    }
    void TextOut(Integer x, Integer y, const String& text, const TFontData& font, const TBrushData* opaque,
                 const TRect* opaqueRect, const TRect* clip, bool) override {
        std::ostringstream s;
        s << "text " << x << "," << y << " '" << text << "' " << font.Name << " h" << font.Height << " c"
          << ColorToRGB(font.Color);
        if (opaque) s << " bk" << ColorToRGB(opaque->Color);
        if (opaqueRect) s << " opaque " << Str(*opaqueRect);
        if (clip) s << " clip " << Str(*clip);
        Log.push_back(s.str());
    }
    // Drawing-only view: the bracket the player puts around a picture is left out.
    std::vector<String> Drawing() const {
        std::vector<String> out;
        for (const String& l : Log)
            if (l != "save" && l != "restore" && l.rfind("clip", 0) != 0) out.push_back(l);
        return out;
    }

private:
    static String Str(const TRect& r) {
        return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom);
    }
    void Fill(const TRect& r, const TBrushData& b) {
        // Clear brushes and empty rectangles leave no entry, so a recording that writes such fills
        // still matches direct drawing.
        if (b.Style == TBrushStyle::bsClear || r.IsEmpty()) return;
        Log.push_back("fill " + Str(r) + " c" + std::to_string(ColorToRGB(b.Color)));
    }
    static String Shape(const char* kind, const TRect& r, const TPenData& pen, const TBrushData& b) {
        return String(kind) + " " + Str(r) + " w" + std::to_string(pen.Width) + " c" +
               std::to_string(ColorToRGB(pen.Color)) +
               (b.Style == TBrushStyle::bsClear ? " hollow" : " b" + std::to_string(ColorToRGB(b.Color)));
    }
};

// A small page: a white sheet, a framed cell with clipped text, a second text in the same font,
// grid lines as one batch, an ellipse, a clip bracket.
void DrawScene(TCanvas& c) {
    // The order here sets the tool records the tests count: red and black pens, white, silver and
    // yellow brushes, one font shared by both texts, and red selected again at the end.
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(0, 0, 200, 100));
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(2);
    c.Brush()->SetColor(clSilver);
    c.Rectangle(10, 10, 90, 40);
    c.Font()->SetName("Arial");
    c.Font()->SetHeight(-12);
    c.Font()->SetColor(clNavy);
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    // The text has multibyte UTF-8 characters, which the recorders below must turn into UTF-16 or
    // Windows-1252.
    c.TextRect(TRect(12, 12, 60, 30), 14, 14, "Größe €");
    c.TextOut(100, 10, "a&b");
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(1);
    // Six points split into three parts of two, so each grid line is one part of a single call.
    c.PolyPolyline({{0, 50}, {200, 50}, {0, 70}, {200, 70}, {100, 50}, {100, 99}}, {2, 2, 2});
    // The token returned here must be passed back to RestoreClip so that the clip only covers the
    // ellipse.
    const int token = c.SaveClip();
    c.IntersectClipRect(TRect(120, 60, 180, 95));
    c.Brush()->SetColor(clYellow);
    c.Ellipse(110, 55, 190, 98);
    c.RestoreClip(token);
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(2);
    c.MoveTo(5, 95);
    c.LineTo(60, 95);
}

// The metafile canvas lives in an inner block, so its destructor ends the recording before the
// file is saved.
String Record(bool enhanced, TMetafile& mf) {
    TReferenceDC ref;
    mf.SetEnhanced(enhanced);
    {
        TMetafileCanvas canvas(&mf, &ref);
        DrawScene(canvas);
    }
    TStringStream s;
    mf.SaveToStream(s);
    return s.DataString();
}

} // namespace

// The header must report the file's real byte size and record count, and end with the end record
// exactly at the file's end.
TEST(Metafile, EnhancedRecordsAreTheDrawingWithEachToolCreatedOnce) {
    TMetafile mf;
    const String b = Record(true, mf);
    const std::vector<TRec> recs = EmfRecords(b);
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs.front().Type, 1u);
    EXPECT_EQ(b.substr(40, 4), " EMF");
    EXPECT_EQ(U32(b, 48), b.size());    // nBytes
    EXPECT_EQ(U32(b, 52), recs.size()); // nRecords
    EXPECT_EQ(recs.back().Type, 14u);   // EOF
    EXPECT_EQ(recs.back().At + recs.back().Size, b.size());
    // Frame in 0.01 mm of the drawn 200 x 100 pixels at 96 dpi; bounds inclusive.
    EXPECT_EQ(U32(b, 24 + 8), 5292u);
    EXPECT_EQ(U32(b, 24 + 12), 2646u);
    EXPECT_EQ(U32(b, 8 + 8), 199u);
    // Red 2 px and black 1 px pens, the null pen from stock; white, silver and yellow brushes;
    // one font for both texts.
    EXPECT_EQ(Count(recs, 38), 2u);
    EXPECT_EQ(Count(recs, 39), 3u);
    EXPECT_EQ(Count(recs, 82), 1u);
    // One reserved slot plus 2 pens, 3 brushes and 1 font gives 7.
    EXPECT_EQ(U16(b, 56), 1u + 2 + 3 + 1); // nHandles: the table with slot 0
    EXPECT_EQ(Count(recs, 90), 1u);        // one POLYPOLYLINE16 for the three grid lines
    EXPECT_EQ(Count(recs, 87), 1u);        // the LineTo
    EXPECT_EQ(Count(recs, 33), 1u);
    EXPECT_EQ(Count(recs, 34), 1u);
    EXPECT_EQ(Count(recs, 30), 1u);
    EXPECT_EQ(Count(recs, 42), 1u);
    EXPECT_EQ(Count(recs, 43), 2u); // the white sheet and the framed cell
    EXPECT_EQ(Count(recs, 22), 1u); // text aligned by its top-left corner, set once
    // The clipped text: UTF-16, ETO_CLIPPED with the cell, a dx array that adds up to its width.
    auto text = std::find_if(recs.begin(), recs.end(), [](const TRec& r) { return r.Type == 84; });
    ASSERT_NE(text, recs.end());
    const size_t t = text->At;
    // Record fields read here: the character count, the string offset, the options and the dx
    // offset, all relative to the record's start.
    const uint32_t n = U32(b, t + 44), offString = U32(b, t + 48), options = U32(b, t + 52),
                   offDx = U32(b, t + 72);
    // "Größe €" is seven characters in UTF-16, although it takes more bytes in UTF-8.
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(options & ETO_CLIPPED, ETO_CLIPPED);
    // The clip rectangle carries the cell: left 12 at +56 and bottom 30 at +68.
    EXPECT_EQ(U32(b, t + 56), 12u);
    EXPECT_EQ(U32(b, t + 68), 30u);
    EXPECT_EQ(U16(b, t + offString + 2 * 2), 0x00F6u); // ö
    EXPECT_EQ(U16(b, t + offString + 6 * 2), 0x20ACu); // €
    TReferenceDC ref;
    TFontData f;
    f.Height = -12;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += U32(b, t + offDx + i * 4);
    // The character advances must add up to the reference device's width for the same text at
    // height -12.
    EXPECT_EQ(sum, static_cast<uint32_t>(ref.TextExtent("Größe €", f).cx));
}

TEST(Metafile, WindowsMetafileHasThePlaceableHeaderAndOnePolylinePerRun) {
    TMetafile mf;
    const String b = Record(false, mf);
    // The file must start with the placeable header's key value.
    EXPECT_EQ(U32(b, 0), 0x9AC6CDD7u);
    uint16_t sum = 0;
    // The checksum is the XOR of the header's first ten 16-bit words, stored in the eleventh at
    // byte 20.
    for (int i = 0; i < 10; ++i)
        sum ^= U16(b, i * 2);
    EXPECT_EQ(U16(b, 20), sum);
    EXPECT_EQ(U16(b, 10), 200u); // bounding box right, bottom
    EXPECT_EQ(U16(b, 12), 100u);
    EXPECT_EQ(U16(b, 14), 96u);                   // units per inch
    // The size in the second header counts words and excludes the 22-byte placeable header.
    EXPECT_EQ(U32(b, 22 + 6) * 2, b.size() - 22); // META header: size in words
    const std::vector<TRec> recs = WmfRecords(b);
    EXPECT_EQ(recs.back().Type, 0u);
    EXPECT_EQ(recs.back().At + recs.back().Size, b.size());
    EXPECT_EQ(recs[0].Type, 0x020Bu); // window origin, then extent
    EXPECT_EQ(recs[1].Type, 0x020Cu);
    // The extent record stores its parameters height first: 100 at +6, then 200 at +8.
    EXPECT_EQ(U16(b, recs[1].At + 6), 100u);
    EXPECT_EQ(U16(b, recs[1].At + 8), 200u);
    // The file has no multi-part polyline, so the three grid parts and the LineTo become 4
    // separate polylines.
    EXPECT_EQ(Count(recs, 0x0325), 4u); // three grid lines and the LineTo
    EXPECT_EQ(Count(recs, 0x02FA), 3u); // red, black and the null pen
    EXPECT_EQ(Count(recs, 0x02FC), 3u); // white, silver, yellow
    EXPECT_EQ(Count(recs, 0x02FB), 1u);
    // Unlike the enhanced header's 7, this count has no reserved slot: 3 pens, 3 brushes and 1
    // font.
    EXPECT_EQ(U16(b, 22 + 10), 3u + 3 + 1); // object count in the META header
    auto text = std::find_if(recs.begin(), recs.end(), [](const TRec& r) { return r.Type == 0x0A32; });
    ASSERT_NE(text, recs.end());
    EXPECT_EQ(U16(b, text->At + 10), 7u);
    EXPECT_EQ(U16(b, text->At + 12), ETO_CLIPPED);
    // The 7 characters are stored one byte each, in the code page the test comment names.
    EXPECT_EQ(b.substr(text->At + 22, 7), "Gr\xF6\xDF"
                                          "e \x80"); // Windows-1252
}

// The scene drawn straight onto a logging device is the reference; both formats, saved and loaded
// again, must play back to the same drawing log.
TEST(Metafile, PlayingBackGivesTheDrawingAndStretchesIt) {
    TLogDC direct;
    {
        TCanvas c;
        c.SetHandle(&direct);
        DrawScene(c);
    }
    for (bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced ? "EMF" : "WMF");
        TMetafile recorded;
        TStringStream s(Record(enhanced, recorded));
        TMetafile mf;
        mf.LoadFromStream(s);
        EXPECT_EQ(mf.Enhanced(), enhanced);
        EXPECT_EQ(mf.Width(), 200);
        EXPECT_EQ(mf.Height(), 100);
        TLogDC played;
        mf.Play(played, TRect(0, 0, 200, 100));
        EXPECT_EQ(played.Drawing(), direct.Drawing());
        // The clip bracket comes back inside the player's own.
        EXPECT_NE(std::find(played.Log.begin(), played.Log.end(), "clip 120,60,180,95"), played.Log.end());

        TLogDC doubled;
        // Playing into a rectangle twice the frame doubles every coordinate, the pen width (2
        // becomes 4) and the font height (-12 becomes -24); the text at 14,14 goes to 28,28 and
        // its clip 12,12,60,30 goes to 24,24,120,60.
        mf.Play(doubled, TRect(0, 0, 400, 200));
        const std::vector<String> d = doubled.Drawing();
        EXPECT_EQ(d.front(), "fill 0,0,400,200 c16777215");
        EXPECT_EQ(d[1], "rect 20,20,180,80 w4 c255 b12632256");
        EXPECT_NE(d[2].find("text 28,28 'Größe €' Arial h-24 c8388608 clip 24,24,120,60"), String::npos)
            << d[2];
    }
}

// A picture recorded as enhanced and then saved with enhanced turned off must be written in the
// Windows format and play back the same.
TEST(Metafile, SaveInTheOtherFormatConvertsTheRecords) {
    TMetafile mf;
    Record(true, mf);
    mf.SetEnhanced(false);
    TStringStream wmf;
    mf.SaveToStream(wmf);
    EXPECT_EQ(U32(wmf.DataString(), 0), 0x9AC6CDD7u);
    TMetafile back;
    wmf.SetPosition(0);
    back.LoadFromStream(wmf);
    TLogDC a, b;
    mf.Play(a, TRect(0, 0, 200, 100));
    back.Play(b, TRect(0, 0, 200, 100));
    EXPECT_EQ(a.Drawing(), b.Drawing());
}

// Without a set size, the size comes from the drawing's right and bottom, 50 by 30, and 50 pixels
// at 96 dpi is 1322.9, so 1323 hundredths of a millimetre.
TEST(Metafile, SizeIsKeptWhenGivenElseTakenFromTheDrawing) {
    TReferenceDC ref;
    TMetafile mf;
    {
        TMetafileCanvas c(&mf, &ref);
        c.FillRect(TRect(5, 5, 50, 30));
    }
    EXPECT_EQ(mf.Width(), 50);
    EXPECT_EQ(mf.Height(), 30);
    EXPECT_EQ(mf.MMWidth(), 1323); // 50 px at 96 dpi
    // A size set before recording is kept: 21000 hundredths of a millimetre at 96 dpi is
    // 21000/2540 × 96 = 793.7, so Width is 794.
    mf.SetMMWidth(21000);
    mf.SetMMHeight(29700);
    {
        TMetafileCanvas c(&mf, &ref);
        c.FillRect(TRect(0, 0, 10, 10));
    }
    EXPECT_EQ(mf.MMWidth(), 21000);
    EXPECT_EQ(mf.Width(), 794);
    EXPECT_EQ(mf.Inch(), 96);
    EXPECT_FALSE(mf.Empty());
    mf.Clear();
    EXPECT_TRUE(mf.Empty());
    TStringStream s;
    // Once cleared, the picture is empty and saving it raises EInvalidGraphic.
    EXPECT_THROW(mf.SaveToStream(s), EInvalidGraphic);
}

// A Windows-format canvas refuses a coordinate over 16 bits as soon as it is drawn. An enhanced
// picture holding one can be recorded, but saving it in the Windows format must raise before the
// target file is touched.
TEST(Metafile, WindowsMetafileRefusesCoordinatesBeyond16BitsAndKeepsTheOldFile) {
    TReferenceDC ref;
    TMetafile wmf;
    wmf.SetEnhanced(false);
    {
        TMetafileCanvas c(&wmf, &ref);
        EXPECT_THROW(c.Rectangle(0, 0, 40000, 10), EInvalidGraphic);
    }
    TMetafile big;
    {
        TMetafileCanvas c(&big, &ref);
        c.FillRect(TRect(0, 0, 40000, 10));
    }
    const auto file = std::filesystem::temp_directory_path() / "kv_metafile_wide.wmf";
    { std::ofstream(file, std::ios::binary) << "old"; }
    big.SetEnhanced(false);
    EXPECT_THROW(big.SaveToFile(file.string()), EInvalidGraphic);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(String(std::istreambuf_iterator<char>(in), {}), "old");
    std::filesystem::remove(file);
}

TEST(Metafile, UnknownRecordsAreSkipped) {
    TMetafile mf;
    String b = Record(true, mf);
    // A record of a kind no player knows, put right after the header.
    String unknown(16, '\0');
    Put32(unknown, 0, 0x7777);
    Put32(unknown, 4, 16);
    b.insert(108, unknown);
    Put32(b, 48, U32(b, 48) + 16);
    Put32(b, 52, U32(b, 52) + 1);
    TStringStream s(b);
    TMetafile back;
    ASSERT_NO_THROW(back.LoadFromStream(s));
    TLogDC a, c;
    mf.Play(a, TRect(0, 0, 200, 100));
    back.Play(c, TRect(0, 0, 200, 100));
    EXPECT_EQ(a.Drawing(), c.Drawing());
}

// Each case first loads a good picture, so the checks show that a failed load also drops what was
// loaded before: empty, width 0, and nothing drawn on playback.
TEST(Metafile, MalformedFilesRaiseAndLeaveThePictureEmpty) {
    TMetafile src;
    const String emf = Record(true, src);
    const String wmf = Record(false, src);
    // Finds the first record of a type with the independent walkers; if there is none, the test
    // fails and offset 0 is returned.
    auto recordAt = [](const String& b, bool enhanced, uint32_t type) {
        for (const TRec& r : enhanced ? EmfRecords(b) : WmfRecords(b))
            if (r.Type == type) return r.At;
        ADD_FAILURE() << "no record " << type;
        return size_t(0);
    };
    struct TCase {
        const char* Name;
        bool Enhanced;
        std::function<void(String&)> Damage;
    };
    // Each damage makes one size, count or offset disagree with the bytes present, or breaks the
    // header, a record's size, or the end record.
    const std::vector<TCase> cases = {
        {"empty", true, [](String& b) { b.clear(); }},
        {"unknown kind", true, [](String& b) { b = String(200, 'x'); }},
        {"EMF truncated", true, [](String& b) { b.resize(b.size() / 2); }},
        {"EMF size past the end", true, [](String& b) { Put32(b, 48, static_cast<uint32_t>(b.size()) + 4); }},
        {"EMF header size 0", true, [](String& b) { Put32(b, 4, 0); }},
        {"EMF record size 0", true, [&](String& b) { Put32(b, recordAt(b, true, 38) + 4, 0); }},
        {"EMF record past the end", true,
         [&](String& b) { Put32(b, recordAt(b, true, 38) + 4, 0x7FFFFFF0); }},
        {"EMF huge point count", true, [&](String& b) { Put32(b, recordAt(b, true, 87) + 24, 0x40000000); }},
        {"EMF huge part count", true, [&](String& b) { Put32(b, recordAt(b, true, 90) + 24, 0xFFFFFFF0); }},
        {"EMF parts beyond points", true, [&](String& b) { Put32(b, recordAt(b, true, 90) + 32, 1000); }},
        {"EMF text past the record", true, [&](String& b) { Put32(b, recordAt(b, true, 84) + 44, 100000); }},
        {"EMF object beyond the table", true, [&](String& b) { Put32(b, recordAt(b, true, 38) + 8, 5000); }},
        {"EMF without end record", true,
         [](String& b) {
             // Cuts off the last 20 bytes and fixes the header size to match, so the only fault is
             // the missing end record.
             b.resize(b.size() - 20);
             Put32(b, 48, static_cast<uint32_t>(b.size()));
         }},
        {"EMF empty frame", true, [](String& b) { Put32(b, 32, 0); }},
        {"WMF truncated", false, [](String& b) { b.resize(b.size() - 30); }},
        {"WMF size past the end", false,
         [](String& b) { Put32(b, 22 + 6, static_cast<uint32_t>(b.size())); }},
        {"WMF record size 0", false, [&](String& b) { Put32(b, recordAt(b, false, 0x02FA), 0); }},
        {"WMF record past the end", false,
         [&](String& b) { Put32(b, recordAt(b, false, 0x02FA), 0x10000000); }},
        {"WMF huge point count", false, [&](String& b) { Put16(b, recordAt(b, false, 0x0325) + 6, 30000); }},
        {"WMF negative text length", false,
         [&](String& b) { Put16(b, recordAt(b, false, 0x0A32) + 10, 0x8000); }},
        {"WMF bad header", false, [](String& b) { Put16(b, 22 + 2, 7); }},
        {"WMF zero inch", false, [](String& b) { Put16(b, 14, 0); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        String bytes = c.Enhanced ? emf : wmf;
        c.Damage(bytes);
        TMetafile mf;
        TStringStream good(emf);
        mf.LoadFromStream(good);
        ASSERT_FALSE(mf.Empty());
        TStringStream s(bytes);
        EXPECT_THROW(mf.LoadFromStream(s), EInvalidGraphic);
        EXPECT_TRUE(mf.Empty());
        EXPECT_EQ(mf.Width(), 0);
        TLogDC log;
        mf.Play(log, TRect(0, 0, 10, 10));
        EXPECT_TRUE(log.Log.empty());
    }
}

// TLogDC overrides only Polyline. With 5 points, counts 2, 1, 2, 4 give (0,0)-(5,0), then the lone
// (9,9) which draws nothing, then (1,1)-(2,2); the last count of 4 finds no points left.
TEST(Metafile, DevicesWithoutTheirOwnPolyPolylineDrawOneLinePerPart) {
    TLogDC log;
    TCanvas c;
    c.SetHandle(&log);
    // The last count runs past the points and is dropped; a part of one point draws nothing.
    c.PolyPolyline({{0, 0}, {5, 0}, {9, 9}, {1, 1}, {2, 2}}, {2, 1, 2, 4});
    ASSERT_EQ(log.Log.size(), 2u);
    EXPECT_EQ(log.Log[0], "line w1 c0 0,0 5,0");
    EXPECT_EQ(log.Log[1], "line w1 c0 1,1 2,2");
}

namespace {
// A picture made of plain pixels, as a raster picture hands them to a recorder.
class TPixels : public TGraphic, public IRasterPixels {
public:
    // Each pixel holds x*40 in bits 16 to 23, y*40 in bits 8 to 15, and 0x5A in the low byte, so
    // every pixel differs and rows can be told apart.
    TPixels(Integer w, Integer h) : FSize(w, h), FPixels(static_cast<size_t>(w) * static_cast<size_t>(h)) {
        for (Integer y = 0; y < h; ++y)
            for (Integer x = 0; x < w; ++x)
                FPixels[static_cast<size_t>(y * w + x)] =
                    static_cast<uint32_t>((x * 40) << 16 | (y * 40) << 8 | 0x5A);
    }
    Integer Width() const override { return FSize.cx; }
    Integer Height() const override { return FSize.cy; }
    void SetWidth(Integer) override {}
    void SetHeight(Integer) override {}
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    bool RasterPixels(std::vector<uint32_t>& pixels, TSize& size) const override {
        pixels = FPixels;
        size = FSize;
        return true;
    }
    TSize FSize;
    std::vector<uint32_t> FPixels;
};

// Keeps the pictures that reach the device, with their pixels.
class TPictureDC : public TReferenceDC {
public:
    struct TDrawn {
        TRect Dest;
        TSize Size;
        std::vector<uint32_t> Pixels;
    };
    std::vector<TDrawn> Drawn;
    // Fails the test if a picture reaching the device does not offer its pixels, and keeps its
    // pixels and target rectangle otherwise.
    void DrawGraphic(const TRect& dest, const TGraphic& g) override {
        TDrawn d{dest, {}, {}};
        auto* raster = dynamic_cast<const IRasterPixels*>(&g);
        ASSERT_NE(raster, nullptr);
        raster->RasterPixels(d.Pixels, d.Size);
        Drawn.push_back(d);
    }
};
} // namespace

TEST(Metafile, RasterPicturesAreKeptAsBitmapsAtTheirOwnSizeAndStretchedOnPlayBack) {
    const TPixels picture(5, 3); // odd width: rows padded to four bytes
    TMetafile mf;
    TReferenceDC ref;
    {
        TMetafileCanvas canvas(&mf, &ref);
        canvas.StretchDraw(TRect(10, 20, 110, 80), &picture);
    }
    TStringStream s;
    mf.SaveToStream(s);
    const String b = s.DataString();
    const std::vector<TRec> recs = EmfRecords(b);
    ASSERT_EQ(Count(recs, 81), 1u);
    const TRec& r = *std::find_if(recs.begin(), recs.end(), [](const TRec& x) { return x.Type == 81; });
    // An 80-byte fixed part, a 40-byte bitmap header, and 3 rows of 5 × 3 = 15 bytes each, padded
    // to 16.
    EXPECT_EQ(r.Size, 80u + 40u + 16u * 3u); // 5 pixels of 3 bytes padded to 16 per row
    EXPECT_EQ(U16(b, r.At + 80 + 14), 24u);  // 24 bits per pixel, rows bottom up
    // The bottom row comes first: pixel (0, 2) is blue 0x5A, green 80, red 0.
    EXPECT_EQ(static_cast<unsigned char>(b[r.At + 120]), 0x5Au);
    EXPECT_EQ(static_cast<unsigned char>(b[r.At + 121]), 80u);

    TMetafile back;
    TStringStream in(b);
    back.LoadFromStream(in);
    TPictureDC dc;
    // Playing into twice the frame's size must give back the original 5 × 3 pixels unchanged, at
    // the drawn position taken relative to the frame's top-left and doubled.
    back.Play(dc, TRect(0, 0, 2 * back.Frame().Width(), 2 * back.Frame().Height()));
    ASSERT_EQ(dc.Drawn.size(), 1u);
    EXPECT_EQ(dc.Drawn[0].Size, TSize(5, 3));
    EXPECT_EQ(dc.Drawn[0].Pixels, picture.FPixels);
    const TRect f = back.Frame();
    EXPECT_EQ(dc.Drawn[0].Dest,
              TRect(2 * (10 - f.Left), 2 * (20 - f.Top), 2 * (110 - f.Left), 2 * (80 - f.Top)));

    // A Windows metafile keeps no bitmap.
    TMetafile wmf;
    wmf.SetEnhanced(false);
    {
        TMetafileCanvas canvas(&wmf, &ref);
        canvas.StretchDraw(TRect(10, 20, 110, 80), &picture);
        canvas.Rectangle(0, 0, 5, 5);
    }
    TPictureDC none;
    wmf.Play(none, TRect(0, 0, 100, 100));
    EXPECT_TRUE(none.Drawn.empty());
}

// Each case pushes one offset or size in the bitmap record, or the width in its header, past the
// bytes present; every load must raise and leave the picture empty.
TEST(Metafile, DamagedBitmapRecordsRaise) {
    const TPixels picture(4, 4);
    TMetafile mf;
    TReferenceDC ref;
    {
        TMetafileCanvas canvas(&mf, &ref);
        canvas.StretchDraw(TRect(0, 0, 40, 40), &picture);
    }
    TStringStream s;
    mf.SaveToStream(s);
    const String good = s.DataString();
    size_t at = 0;
    for (const TRec& r : EmfRecords(good))
        if (r.Type == 81) at = r.At;
    ASSERT_NE(at, 0u);
    const std::vector<std::pair<const char*, std::function<void(String&)>>> cases = {
        {"bits past the record", [&](String& b) { Put32(b, at + 56, 1000); }},
        {"bit count beyond the bits", [&](String& b) { Put32(b, at + 60, 100000); }},
        {"header past the record", [&](String& b) { Put32(b, at + 48, 0x7FFFFFF0); }},
        {"rows beyond the bits", [&](String& b) { Put32(b, at + 80 + 8, 4000); }},
        {"huge width", [&](String& b) { Put32(b, at + 80 + 4, 0x7FFFFFFF); }},
        {"negative width", [&](String& b) { Put32(b, at + 80 + 4, 0xFFFFFFF0); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        String b = good;
        damage(b);
        TMetafile back;
        TStringStream in(b);
        EXPECT_THROW(back.LoadFromStream(in), EInvalidGraphic);
        EXPECT_TRUE(back.Empty());
    }
    // A kind of bitmap the player does not draw (8 bits with a palette) is skipped, not refused.
    String b = good;
    // Sets the bit count in the bitmap header to 8: the load must succeed, and playback draws no
    // picture.
    Put16(b, at + 80 + 14, 8);
    TMetafile back;
    TStringStream in(b);
    ASSERT_NO_THROW(back.LoadFromStream(in));
    TPictureDC dc;
    back.Play(dc, TRect(0, 0, 40, 40));
    EXPECT_TRUE(dc.Drawn.empty());
}
