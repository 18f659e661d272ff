// Metafiles drawn by Qt: played back into bitmaps, loaded as pictures, and opened by outside
// programs (LibreOffice, libwmf), which must read what the recorder writes.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/Metafile.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtGraphics.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

void DrawScene(TCanvas& c) {
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(0, 0, 240, 120));
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(3);
    c.Brush()->SetColor(clSilver);
    c.Rectangle(10, 10, 110, 45);
    c.Font()->SetName("Arial");
    c.Font()->SetHeight(-13);
    c.Font()->SetColor(clNavy);
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    c.TextRect(TRect(14, 14, 70, 40), 16, 18, "Größe € clipped");
    c.Brush()->SetColor(clAqua);
    c.TextOut(120, 12, "a&b");
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(1);
    c.PolyPolyline({{0, 60}, {240, 60}, {0, 80}, {240, 80}, {120, 60}, {120, 119}}, {2, 2, 2});
    const int token = c.SaveClip();
    c.IntersectClipRect(TRect(140, 70, 220, 115));
    c.Brush()->SetColor(clYellow);
    c.Ellipse(130, 65, 230, 118);
    c.RestoreClip(token);
    c.Pen()->SetColor(clGreen);
    c.Pen()->SetWidth(2);
    c.MoveTo(5, 110);
    c.LineTo(100, 110);
}

QImage Direct() {
    TBitmap b;
    b.SetSize(240, 120);
    DrawScene(*b.Canvas());
    return b.Image().copy();
}

QImage Played(const TMetafile& mf, const TRect& dest, TSize size) {
    TBitmap b;
    b.SetSize(size.cx, size.cy);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect(0, 0, size.cx, size.cy));
    b.Canvas()->StretchDraw(dest, &mf);
    return b.Image().copy();
}

void RecordScene(TMetafile& mf, bool enhanced) {
    mf.SetEnhanced(enhanced);
    TMetafileCanvas c(&mf, nullptr);
    DrawScene(c);
}

int Differences(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

fs::path TempFolder(const char* name) {
    const fs::path p =
        fs::temp_directory_path() / (String("kv_mf_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

bool HasProgram(const char* name) {
    return std::system((String("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

String ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return String(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(MetafileRender, ReplayMatchesDirectPaintingInBothFormats) {
    const QImage direct = Direct();
    for (bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced ? "EMF" : "WMF");
        TMetafile recorded;
        RecordScene(recorded, enhanced);
        TMemoryStream s;
        recorded.SaveToStream(s);
        s.SetPosition(0);
        TMetafile mf;
        mf.LoadFromStream(s);
        const QImage played = Played(mf, TRect(0, 0, 240, 120), TSize(240, 120));
        EXPECT_EQ(Differences(direct, played), 0);
        // Sampled: the frame, its fill, a grid line, the clipped ellipse, the text's colour.
        EXPECT_EQ(QColor(played.pixel(11, 11)), QColor(Qt::red));
        EXPECT_EQ(QColor(played.pixel(90, 38)), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(QColor(played.pixel(30, 60)), QColor(Qt::black));
        EXPECT_EQ(QColor(played.pixel(180, 100)), QColor(Qt::yellow));
        EXPECT_EQ(QColor(played.pixel(135, 100)), QColor(Qt::white)); // ellipse clipped away there
        bool navy = false;
        for (int x = 16; x < 70 && !navy; ++x)
            for (int y = 18; y < 34 && !navy; ++y)
                navy = QColor(played.pixel(x, y)) == QColor(0, 0, 0x80);
        EXPECT_TRUE(navy);
        for (int y = 14; y < 40; ++y)
            EXPECT_NE(QColor(played.pixel(72, y)), QColor(0, 0, 0x80)); // text clipped

        // Twice the size: the shapes land at doubled places.
        const QImage big = Played(mf, TRect(0, 0, 480, 240), TSize(480, 240));
        EXPECT_EQ(QColor(big.pixel(22, 22)), QColor(Qt::red));
        EXPECT_EQ(QColor(big.pixel(180, 76)), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(QColor(big.pixel(360, 200)), QColor(Qt::yellow));
        EXPECT_EQ(QColor(big.pixel(479, 239)), QColor(Qt::white));
    }
}

// A row of cells as an exported grid has them: each text right-aligned in a box just wider than it.
struct TFittedCell {
    TRect Box;
    String Text;
};

std::vector<TFittedCell> RecordFittedCells(TMetafile& mf, bool enhanced) {
    const std::vector<String> texts = {"$16,285.59", "37,659.75", "OrderDate", "Agg. value", "13,267"};
    std::vector<TFittedCell> cells;
    mf.SetEnhanced(enhanced);
    TMetafileCanvas c(&mf, nullptr);
    c.Brush()->SetColor(clWhite);
    c.FillRect(TRect(0, 0, 400, 24));
    c.Font()->SetName("Arial");
    c.Font()->SetHeight(-11);
    c.Font()->SetColor(clBlack);
    c.Pen()->SetColor(clRed);
    c.Brush()->SetStyle(TBrushStyle::bsClear);
    Integer x = 2;
    for (const String& t : texts) {
        const TRect box(x, 2, x + c.TextWidth(t) + 6, 20);
        c.Rectangle(box);
        c.TextOut(box.Right - 3 - c.TextWidth(t), 4, t);
        cells.push_back({box, t});
        x = box.Right + 4;
    }
    return cells;
}

// The picture played into an image of that many device pixels per logical one.
QImage PlayedAtRatio(const TMetafile& mf, const TRect& dest, qreal ratio) {
    QImage image(qRound(dest.Right * ratio), qRound(dest.Bottom * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
        TQtPainterDC dc(painter, QRegion(0, 0, dest.Right, dest.Bottom), &image);
        mf.Play(dc, dest);
    }
    painter.end();
    return image;
}

// However the picture is stretched, every text stays inside its box (the font follows the
// picture across as well as down) and keeps most of the width the stretch gives it.
TEST(MetafileRender, TextsFitTheirBoxesHoweverThePictureIsStretched) {
    struct TCase {
        double Across, Down;
    };
    const TCase cases[] = {{1, 1}, {0.5, 2.5}, {2, 0.6}, {0.53, 0.53}, {1.7, 1.7}, {0.8, 4}};
    for (bool enhanced : {true, false})
        for (qreal ratio : {1.0, 2.0})
            for (const TCase& k : cases) {
                SCOPED_TRACE(Format("%s at %gx, stretched %g across and %g down",
                                    {enhanced ? "EMF" : "WMF", double(ratio), k.Across, k.Down}));
                TMetafile mf;
                const std::vector<TFittedCell> cells = RecordFittedCells(mf, enhanced);
                const TRect dest(0, 0, qRound(mf.Width() * k.Across), qRound(mf.Height() * k.Down));
                const QImage image = PlayedAtRatio(mf, dest, ratio);
                const double px = ratio * dest.Right / mf.Width(), py = ratio * dest.Bottom / mf.Height();
                TBitmap measure;
                measure.Canvas()->Font()->SetName("Arial");
                measure.Canvas()->Font()->SetHeight(-11);
                for (const TFittedCell& cell : cells) {
                    SCOPED_TRACE(cell.Text);
                    // The box's border lines are red; the text is everything dark in and around
                    // it, short of the next box.
                    const int left = int(cell.Box.Left * px), right = int(cell.Box.Right * px);
                    const int from = int((cell.Box.Left - 3) * px), to = int((cell.Box.Right + 3) * px);
                    const int top = int(cell.Box.Top * py) + 1, bottom = int(cell.Box.Bottom * py) - 1;
                    int inkLeft = image.width(), inkRight = -1, outside = 0;
                    for (int y = top; y < bottom; ++y)
                        for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) {
                            const QRgb c = image.pixel(x, y);
                            if (qRed(c) > 160 || qGray(c) > 160) continue; // background, border, antialiasing
                            // A text may touch the border where the margin shrinks below a pixel.
                            if (x < left || x > right - 1) ++outside;
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                    EXPECT_EQ(outside, 0) << "text pixels beyond the box's sides";
                    ASSERT_GE(inkRight, inkLeft) << "no text drawn";
                    const double wanted = measure.Canvas()->TextWidth(cell.Text) * px;
                    EXPECT_GT(inkRight - inkLeft + 1, 0.75 * wanted);
                }
            }
}

// A table recorded at a printer's resolution, as a report page is: rows filled one after the other,
// each closed by a line six pixels wide along its bottom edge, and a column line down the middle.
// Shrunk to a preview, every line stays visible, however thin it becomes and whichever pixel its
// rounding meets the next row's fill on.
TEST(MetafileRender, ThinLinesSurviveShrinking) {
    constexpr int kRows = 24, kRowHeight = 125, kWidth = 1000;
    TMetafile mf;
    {
        TMetafileCanvas c(&mf, nullptr);
        for (int k = 0; k < kRows; ++k) {
            const int top = k * kRowHeight;
            c.Brush()->SetColor(clSilver);
            c.FillRect(TRect(0, top, kWidth, top + kRowHeight));
            c.Pen()->SetColor(clBlack);
            c.Pen()->SetWidth(6);
            c.MoveTo(0, top + kRowHeight - 3);
            c.LineTo(kWidth, top + kRowHeight - 3);
            c.MoveTo(kWidth / 2, top);
            c.LineTo(kWidth / 2, top + kRowHeight);
        }
    }
    for (qreal ratio : {1.0, 2.0})
        for (double zoom : {0.155, 0.13, 0.1, 0.07, 0.2, 0.37, 0.5}) {
            SCOPED_TRACE(Format("at %gx, shrunk to %g", {double(ratio), zoom}));
            const TRect dest(0, 0, qRound(kWidth * zoom), qRound(kRows * kRowHeight * zoom));
            const QImage image = PlayedAtRatio(mf, dest, ratio);
            auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
            // Down a column away from the middle line: one dark run per row.
            int runs = 0;
            for (int y = 0; y < image.height(); ++y)
                if (dark(image.width() / 4, y) && (y == 0 || !dark(image.width() / 4, y - 1))) ++runs;
            EXPECT_EQ(runs, kRows);
            // Across every row: the middle line's dark pixels in each.
            int rowsWithMiddle = 0;
            for (int k = 0; k < kRows; ++k) {
                const int y = int((k * kRowHeight + kRowHeight / 2) * zoom * ratio);
                bool found = false;
                for (int x = 0; x < image.width(); ++x)
                    found = found || dark(x, y);
                rowsWithMiddle += found;
            }
            EXPECT_EQ(rowsWithMiddle, kRows);
        }
}

TEST(MetafileRender, PicturesLoadMetafilesByExtensionAndByContent) {
    const fs::path dir = TempFolder("picture");
    for (bool enhanced : {true, false}) {
        TMetafile mf;
        RecordScene(mf, enhanced);
        const fs::path file = dir / (enhanced ? "p.emf" : "p.wmf");
        mf.SaveToFile(file.string());
        TPicture byName;
        byName.LoadFromFile(file.string());
        auto* m = dynamic_cast<TMetafile*>(byName.Graphic());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Enhanced(), enhanced);
        EXPECT_EQ(byName.Width(), 240);
        EXPECT_EQ(byName.Height(), 120);
        TFileStream s(file.string(), fmOpenRead);
        TPicture byContent;
        byContent.LoadFromStream(s);
        ASSERT_NE(dynamic_cast<TMetafile*>(byContent.Graphic()), nullptr);
        EXPECT_EQ(Differences(Played(*m, TRect(0, 0, 240, 120), TSize(240, 120)), Direct()), 0);
    }
    fs::remove_all(dir);
}

// The files must open in programs that share no code with ours. Both are installed by the setup
// script; a developer machine without them skips.
TEST(MetafileRender, OutsideReadersOpenOurFiles) {
    const bool office = HasProgram("soffice"), libwmf = HasProgram("wmf2svg");
    if (!office && !libwmf)
        GTEST_SKIP() << "LibreOffice (soffice) and libwmf (wmf2svg) are not installed; "
                        "scripts/setup.sh installs them";
    const fs::path dir = TempFolder("outside");
    const std::vector<String> texts = {"Größe €", "a&b", "{x}", "café"};
    for (bool enhanced : {true, false}) {
        TMetafile mf;
        {
            TMetafileCanvas c(&mf, nullptr);
            c.Brush()->SetColor(clWhite);
            c.FillRect(TRect(0, 0, 400, 200));
            c.Font()->SetName("Arial");
            c.Font()->SetHeight(-16);
            c.Pen()->SetColor(clBlack);
            std::vector<TPoint> pts;
            std::vector<Integer> counts;
            for (int i = 0; i < 4; ++i) {
                c.TextRect(TRect(10, 10 + i * 40, 390, 40 + i * 40), 14, 14 + i * 40, texts[i]);
                pts.insert(pts.end(), {TPoint(5, 45 + i * 40), TPoint(395, 45 + i * 40)});
                counts.push_back(2);
            }
            c.PolyPolyline(pts, counts);
        }
        mf.SetEnhanced(enhanced);
        mf.SaveToFile((dir / (enhanced ? "e.emf" : "w.wmf")).string());
    }
    if (office) {
        const String cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                           "' soffice --headless -env:UserInstallation=file://" + dir.string() +
                           "/lo --convert-to pdf e.emf w.wmf >/dev/null 2>&1 && pdftotext e.pdf e.txt && "
                           "pdftotext w.pdf w.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        for (const char* name : {"e.txt", "w.txt"}) {
            SCOPED_TRACE(name);
            const String got = ReadFile(dir / name);
            for (const String& t : texts)
                EXPECT_NE(got.find(t), String::npos) << t << " in:\n" << got;
        }
    }
    if (libwmf) {
        const String cmd = "cd '" + dir.string() + "' && wmf2svg -o w.svg w.wmf >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // libwmf places every character by the dx array, one text element each, in the file's
        // own code page; joined, they give the texts back.
        const String svg = ReadFile(dir / "w.svg");
        String joined;
        for (size_t end = svg.find("</text>"); end != String::npos; end = svg.find("</text>", end + 1)) {
            const size_t open = svg.rfind('>', end);
            joined += svg.substr(open + 1, end - open - 1);
        }
        const TReplaceFlags all{TReplaceFlag::rfReplaceAll};
        joined = StringReplace(StringReplace(Cp1252ToUtf8(joined), "&amp;", "&", all), " ", "", all);
        for (const String& t : texts)
            EXPECT_NE(joined.find(StringReplace(t, " ", "", all)), String::npos) << t << " in " << joined;
    }
    fs::remove_all(dir);
}
