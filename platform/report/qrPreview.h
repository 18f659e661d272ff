#pragma once
// The report's preview window: the recorded pages one at a time, at the window's width or at
// their own size, with page navigation, printing and closing. It shows the pages a run recorded,
// so the page count is known before the first page shows.

#include <functional>

#include "platform/report/qrReport.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/ScrollBox.h"

namespace plat {

class TQRPreviewForm : public TForm {
public:
    // Shows the pages of printer (not owned; it must outlive the window) under title.
    TQRPreviewForm(TComponent* owner, const TQRPrinter* printer, const String& title);

    Integer PageCount() const { return FPrinter->PageCount(); }
    // The page shown, from 1 (0 when there is none).
    Integer PageNumber() const { return FPageNumber; }
    void SetPageNumber(Integer value);
    void FirstPage() { SetPageNumber(1); }
    void PreviousPage() { SetPageNumber(FPageNumber - 1); }
    void NextPage() { SetPageNumber(FPageNumber + 1); }
    void LastPage() { SetPageNumber(PageCount()); }

    // Fit width follows the window's width; 100 % shows the page at its size on the screen.
    bool FitWidth() const { return FFitWidth; }
    void ZoomToWidth();
    void Zoom100();
    // Screen pixels per design pixel of the page.
    double Zoom() const { return FZoom; }
    // Where the page is drawn, in the paint box's pixels.
    TRect PageRect() const;

    // Asks the print dialog (page range and copies) and prints on the application's printer.
    void PrintPages();

    TButton* FitWidthButton = nullptr;
    TButton* ZoomButton = nullptr;
    TButton* FirstButton = nullptr;
    TButton* PreviousButton = nullptr;
    TButton* NextButton = nullptr;
    TButton* LastButton = nullptr;
    TButton* PrintButton = nullptr;
    TButton* CloseButton = nullptr;
    TLabel* PageLabel = nullptr;
    TScrollBox* ScrollBox = nullptr;
    TPaintBox* PageBox = nullptr;

protected:
    void Resize() override;

private:
    void UpdateView();
    void PaintPage();
    const TQRPrinter* FPrinter;
    String FTitle;
    Integer FPageNumber = 0;
    bool FFitWidth = true;
    double FZoom = 1;
};

// Called with every preview window the report shows, once it is on the screen (a program or a
// test can drive it from here); nullptr for none.
void SetQRPreviewHook(std::function<void(TQRPreviewForm&)> hook);

} // namespace plat
