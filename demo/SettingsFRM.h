#pragma once
// The visual settings dialog of the demo's grid: style, colour schema, seven colours, four fonts
// and word wrap. It edits its own panels only; the grid changes when the caller writes the
// panels back after OK.

#include <vector>

#include "grid/kvGrid.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/StdCtrls.h"

namespace vxdemo {

using namespace plat;
using namespace kv;

class TSettingsFRM : public TForm {
public:
    explicit TSettingsFRM(TComponent* AOwner);
    ~TSettingsFRM() override;

    // Step 1 of the settings command: every control from the grid's settings.
    void LoadFrom(const TVisualSettings& Settings);
    // Step 3, only after OK: everything back into the grid's settings.
    void SaveTo(TVisualSettings& Settings) const;

    void ColorPanelClick(TObject* Sender);
    void FontPanelClick(TObject* Sender);
    // Places the colour and font boxes clear of their labels in the font the labels have now.
    void LayoutRows();

    TPanel *Panel1 = nullptr, *Panel2 = nullptr;
    TGroupBox *RadioGroup1 = nullptr, *RadioGroup2 = nullptr;
    TRadioButton *rbNormal = nullptr, *rbXP = nullptr, *rbHighestIsHot = nullptr, *rbHighestIsCold = nullptr;
    TPanel *CaptionColorPanel = nullptr, *LabelColorPanel = nullptr, *DataColorPanel = nullptr,
           *DimPanelColorPanel = nullptr, *BackgroundColorPanel = nullptr, *LabelSumColorPanel = nullptr,
           *GridLineColorPanel = nullptr;
    TPanel *CaptionFontPanel = nullptr, *LabelFontPanel = nullptr, *DataFontPanel = nullptr,
           *DimPanelFontPanel = nullptr;
    TCheckBox* WordWrapCB = nullptr;
    TBitBtn *OkBTN = nullptr, *CancelBTN = nullptr;
    TBevel* Bevel1 = nullptr;
    TColorDialog* ColorDialog = nullptr;
    TFontDialog* FontDialog = nullptr;

private:
    struct TRow {
        TLabel* Label;
        TPanel* Box;
    };
    std::vector<TRow> FColorRows, FFontRows;
};

extern TSettingsFRM* SettingsFRM;

} // namespace vxdemo
