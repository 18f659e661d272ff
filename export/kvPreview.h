#pragma once
// The print preview: an exporter's grid on a scaled sheet of paper with a drop shadow, the page
// margins and colontitle positions as lines the user drags to change the exporter's page, the page
// setup dialog, printing through a print dialog.

#include <memory>

#include "export/kvExport.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Forms.h"

namespace kv {

// The zones of the mouse over the sheet, in this order.
enum class TkvPreviewCursor {
    kvPreviewNone,
    kvPreviewLeft,
    kvPreviewTop,
    kvPreviewRight,
    kvPreviewBottom,
    kvPreviewLeftTop,
    kvPreviewRightTop,
    kvPreviewLeftBottom,
    kvPreviewRightBottom,
    kvPreviewHeader,
    kvPreviewFooter
};

// The sheet: the exporter's grid rendered as a Windows metafile and stretched into the paper,
// with the margin lines on top.
class TPreviewPage : public TGraphicControl {
public:
    explicit TPreviewPage(TComponent* AOwner);
    ~TPreviewPage() override;

    bool AllowResize() const { return FAllowResize; }
    void SetAllowResize(bool value) { FAllowResize = value; }
    bool AllowMove() const { return FAllowMove; }
    void SetAllowMove(bool value) { FAllowMove = value; }
    TColor PaperColor() const { return FPaperColor; }
    void SetPaperColor(TColor value);
    bool ShowImage() const { return FShowImage; }
    void SetShowImage(bool value);
    bool ShowMargins() const { return FShowMargins; }
    void SetShowMargins(bool value);

    // Not owned.
    TQuarlexGridExport* Exporter() const { return FExporter; }
    void SetExporter(TQuarlexGridExport* value);
    TMetafile* Picture() const { return FPicture.get(); }
    bool PictureCurrent() const { return FPictureCurrent; }

    void BeginUpdate();
    void EndUpdate();
    void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
    // Renders the grid into Picture; nothing while updating or without an active cube.
    void UpdateMetafile();
    // Picture, scale, sheet and lines anew from the exporter's page and the control's size.
    void UpdatePage();
    void Print();
    void ShowPageDlg();
    TkvPreviewCursor WhereIsCursor(Integer X, Integer Y) const;

    Double Scale = 0; // screen pixels per millimetre of paper
    TRect PaperRect;
    Integer MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
    Integer HeaderLine = 0, FooterLine = 0; // 0: the colontitle is not visible
    TkvPreviewCursor Dragging() const { return FDragging; }

protected:
    void Paint() override;
    void DrawPaper(TCanvas& C);
    void DrawBack(TCanvas& C);
    void DrawMargins(TCanvas& C);
    void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
    void DblClick() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The paper's size in millimetres, never 0 either way.
    TPoint PaperSize() const;

    bool FAllowResize = true;
    bool FAllowMove = true;
    TColor FPaperColor = clWhite;
    bool FShowImage = true;
    bool FShowMargins = true;
    TQuarlexGridExport* FExporter = nullptr;
    std::unique_ptr<TMetafile> FPicture;
    bool FPictureCurrent = false;
    int FUpdating = 0;
    TkvPreviewCursor FDragging = TkvPreviewCursor::kvPreviewNone;
};

// The preview window of one exporter, owned by the application.
class TkvPreviewForm : public TForm {
public:
    // Owner must be the exporter to preview.
    explicit TkvPreviewForm(TComponent* Owner);
    ~TkvPreviewForm() override;

    void bPrintClick(TObject* Sender);
    void bPageClick(TObject* Sender);
    void bMarginsClick(TObject* Sender);
    void bCloseClick(TObject* Sender);

    TToolBar* ToolBar = nullptr;
    TToolButton* bPrint = nullptr;
    TToolButton* bPage = nullptr;
    TToolButton* bMargins = nullptr;
    TToolButton* bClose = nullptr;
    TPreviewPage* PreviewPage = nullptr;
};

// Shows the exporter's grid in the preview window, modally.
void ShowPreview(TQuarlexGridExport* Exporter);

} // namespace kv
