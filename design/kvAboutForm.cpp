/*
 * Builds the library's about box entirely in code. Two pictures are painted with QPainter into
 * RGB32 images, the banner and the logo, and each is placed in a TImage above two white labels and
 * a close button. ShowAboutForm sets the label captions and shows the form modally. When the form
 * is shown, FormShow reads the banner's top-left pixel and makes that colour transparent, so the
 * form's blue shows through everywhere except the painted cubes and stripe. This works only
 * because nothing is ever painted over the banner's top-left corner: the cubes start at x 8 and y
 * 20.
 */
#include "design/kvAboutForm.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kv {

namespace {

// The form's blue, 13395456 as the platform writes colours: #0066CC.
constexpr TColor AboutBlue = 13395456;
// The banner's see-through colour; it occurs only where the form should show through.
const QColor BannerKey(255, 0, 255);

// Converting to RGB32 drops any alpha, so the see-through effect rests only on the key colour and
// not on per-pixel alpha.
std::unique_ptr<TBitmap> FromImage(const QImage& image) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image.convertToFormat(QImage::Format_RGB32));
    return bitmap;
}

} // namespace

std::unique_ptr<TBitmap> AboutBanner() {
    QImage image(315, 96, QImage::Format_RGB32);
    image.fill(BannerKey);
    QPainter p(&image);
    // No smoothing: blended edge pixels would keep a trace of the key colour around the shapes.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A band of cube faces rising to the right, the pivot of rows and columns in light blues.
    const int cell = 14;
    for (int col = 0; col < 20; ++col)
        for (int row = 0; row < 4; ++row) {
            // Because height depends on both column and row, rows 0 and 1 are always drawn and
            // only rows 2 and 3 can be skipped. For col 2: at row 2, height is 2 + (6 + 10) % 4 =
            // 2, so it is skipped; at row 3, height is 2 + (6 + 15) % 4 = 3, so it is skipped too.
            // That column shows two faces.
            const int height = 2 + (col * 3 + row * 5) % 4;
            if (row >= height) continue;
            const int x = 8 + col * (cell + 1);
            // Rows stack upward from a base of 80 on a 15-pixel pitch, which leaves a one-pixel
            // gap between faces: row 0 sits at y 65 and row 3 at y 20.
            const int y = 80 - (row + 1) * (cell + 1);
            // shade runs from 150 to 225 in steps of 25. For shade 150 the face is (40, 110, 255);
            // a 2-pixel light band along the top of each face gives it its edge.
            const int shade = 150 + ((col + row) % 4) * 25;
            p.fillRect(x, y, cell, cell, QColor(shade - 110, shade - 40, 255));
            p.fillRect(x, y, cell, 2, QColor(230, 240, 255));
        }
    p.fillRect(0, 82, 315, 4, QColor(255, 200, 40));
    p.end();
    return FromImage(image);
}

std::unique_ptr<TBitmap> AboutLogo() {
    QImage image(64, 64, QImage::Format_RGB32);
    // The logo is filled with the form's own blue and contains no key colour, so it stays fully
    // opaque, and antialiasing is harmless here.
    image.fill(QColor(0x00, 0x66, 0xCC));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A small cross-table: header row and column in yellow, cells in white.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const QColor fill = (r == 0 || c == 0) ? QColor(255, 200, 40) : QColor(255, 255, 255);
            // The cells are 12 pixels wide on a 13-pixel pitch, so the 4 x 4 grid spans x and y
            // from 6 to 57.
            p.fillRect(6 + c * 13, 6 + r * 13, 12, 12, fill);
        }
    p.setPen(QPen(QColor(0, 40, 90), 2));
    p.drawLine(19, 45, 32, 32);
    p.drawLine(32, 32, 45, 38);
    p.end();
    return FromImage(image);
}

TAboutFRM::TAboutFRM(TComponent* Owner) : TForm(Owner) {
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetCaption("About Quarlex...");
    SetClientWidth(315);
    SetClientHeight(292);
    SetPosition(TPosition::poDesktopCenter);
    SetColor(AboutBlue);

    imgBanner = new TImage(this);
    imgBanner->SetParent(this);
    imgBanner->SetBounds(0, 0, 315, 96);
    // The unique_ptr returned by AboutBanner is a temporary and is destroyed at the end of this
    // statement.
    imgBanner->Picture()->SetGraphic(AboutBanner().get());
    imgLogo = new TImage(this);
    imgLogo->SetParent(this);
    imgLogo->SetBounds(12, 216, 64, 64);
    imgLogo->Picture()->SetGraphic(AboutLogo().get());

    lblBig = new TLabel(this);
    lblBig->SetParent(this);
    lblBig->SetAutoSize(false);
    lblBig->SetBounds(12, 112, 291, 40);
    lblBig->SetTransparent(true);
    lblBig->SetShowAccelChar(false);
    lblBig->Font()->SetHeight(-32);
    lblBig->Font()->SetStyle(TFontStyles{TFontStyle::fsBold, TFontStyle::fsItalic});
    lblBig->Font()->SetColor(clWhite);
    lblSmall = new TLabel(this);
    lblSmall->SetParent(this);
    lblSmall->SetAutoSize(false);
    lblSmall->SetBounds(12, 158, 291, 20);
    lblSmall->SetAlignment(TAlignment::taRightJustify);
    lblSmall->SetTransparent(true);
    lblSmall->SetShowAccelChar(false);
    lblSmall->Font()->SetStyle(TFontStyles{TFontStyle::fsItalic});
    lblSmall->Font()->SetColor(clWhite);

    btnClose = new TButton(this);
    btnClose->SetParent(this);
    btnClose->SetBounds(228, 256, 75, 25);
    btnClose->SetCaption("&Close");
    // The button is both the default and the cancel button, so Enter and Esc both close the form
    // with mrOk.
    btnClose->SetModalResult(mrOk);
    btnClose->SetDefault(true);
    btnClose->SetCancel(true);

    OnShow = [this](TObject* s) { FormShow(s); };
    AfterConstruction();
}

TModalResult TAboutFRM::ShowAboutForm(const String& Big, const String& Small) {
    lblBig->SetCaption(Big);
    lblSmall->SetCaption(Small);
    return ShowModal();
}

void TAboutFRM::FormShow(TObject* Sender) {
    TBitmap* banner = imgBanner->Picture()->Bitmap();
    const QImage& pixels = banner->Image();
    // The isNull check skips the transparency step when the banner holds no image.
    if (!pixels.isNull()) {
        const QRgb corner = pixels.pixel(0, 0);
        banner->SetTransparentColor(RGB(qRed(corner), qGreen(corner), qBlue(corner)));
    }
    imgBanner->SetTransparent(true);
    imgBanner->Invalidate();
}

} // namespace kv
