/*
 * Builds the report form in code, on an A4 page with 10 mm margins. The title band holds the demo
 * title, a picture loaded from a resource, and a right-aligned system-data field; a grid band
 * below it prints Grid through the report bridge. Callers set the report mode on QRTrelmGridBand1
 * and then call Preview on QuickRep, as PreviewReport in the main window does.
 */
#include "demo/QRReportFRM.h"

#include "demo/DemoShell.h"
#include "demo/MainFRM.h"

namespace vxdemo {

TfmQRReport::TfmQRReport(TComponent* AOwner, TCustomQuarlexGrid* Grid) : TForm(AOwner) {
    SetName("fmQRReport");
    SetCaption("Report");
    SetBounds(0, 0, 820, 600);

    QuickRep = new TQuickRep(this);
    QuickRep->SetName("QuickRep");
    QuickRep->SetParent(this);
    QuickRep->SetReportTitle(DemoTitle);
    QuickRep->Page()->SetPaperSize(TQRPaperSize::A4);
    // Member-function pointers apply the same 10 mm value to all four page margins.
    for (auto set : {&TQRPage::SetTopMargin, &TQRPage::SetBottomMargin, &TQRPage::SetLeftMargin,
                     &TQRPage::SetRightMargin})
        (QuickRep->Page()->*set)(10);
    QuickRep->SetOptions(TQROptions{TQROption::FirstPageHeader, TQROption::LastPageFooter});
    QuickRep->SetPrintIfEmpty(true);

    TitleBand1 = new TQRBand(this);
    TitleBand1->SetName("TitleBand1");
    TitleBand1->SetParent(QuickRep);
    TitleBand1->SetBandType(TQRBandType::rbTitle);
    TitleBand1->SetColor(clWhite);
    TitleBand1->SetHeight(123);

    QRLabel1 = new TQRLabel(this);
    QRLabel1->SetName("QRLabel1");
    QRLabel1->SetParent(TitleBand1);
    QRLabel1->SetBounds(8, 8, 400, 30);
    QRLabel1->Font()->SetSize(16);
    QRLabel1->SetCaption(DemoTitle);

    QRImage1 = new TQRImage(this);
    QRImage1->SetName("QRImage1");
    QRImage1->SetParent(TitleBand1);
    QRImage1->SetBounds(8, 40, 500, 80);
    QRImage1->SetStretch(true);
    QRImage1->SetCenter(true);
    TMemoryStream picture;
    LoadRawResource("REPORT", picture);
    // The stream is rewound so the picture is read from its first byte, whatever position
    // LoadRawResource left it at.
    picture.SetPosition(0);
    QRImage1->Picture()->LoadFromStream(picture);

    QRSysData1 = new TQRSysData(this);
    QRSysData1->SetName("QRSysData1");
    QRSysData1->SetParent(TitleBand1);
    // Its right edge as far inside the band's as the title's left edge is: a control that ran past
    // the band had its last letter cut by the page's margin.
    const TQRPage* page = QuickRep->Page();
    // The printable width in millimetres, converted to pixels. For a page 210 mm wide: 210 - 10 -
    // 10 = 190 mm. The 200-pixel field then starts at bandWidth - 208, which leaves an 8-pixel gap
    // on the right.
    const Integer bandWidth = QRMMToPixels(page->Width() - page->LeftMargin() - page->RightMargin());
    QRSysData1->SetBounds(bandWidth - 8 - 200, 8, 200, 20);
    QRSysData1->SetAlignment(TAlignment::taRightJustify);
    QRSysData1->Font()->SetSize(10);

    QRTrelmGridBand1 = new TQRTrelmGridBand(this);
    QRTrelmGridBand1->SetName("QRTrelmGridBand1");
    QRTrelmGridBand1->SetParent(QuickRep);
    QRTrelmGridBand1->SetHeight(20);
    QRTrelmGridBand1->SetQuarlexGrid(Grid);
    TExportOptions* options = QRTrelmGridBand1->ExportOptions();
    options->SetUseFontStyles(true);
    // Data and caption cells print on white; label cells print on silver.
    options->SetDataColor(clWhite);
    options->SetCaptionColor(clWhite);
    options->SetLabelColor(clSilver);

    QRTrelmGridControl1 = new TQRTrelmGridControl(this);
    QRTrelmGridControl1->SetName("QRTrelmGridControl1");
    QRTrelmGridControl1->SetParent(QRTrelmGridBand1);
}

} // namespace vxdemo
