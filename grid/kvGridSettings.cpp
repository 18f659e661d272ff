// The grid's visual settings: each value kept and handed on at once to the control that uses it.

#include "foundation/kvResStr.h"
#include "grid/kvGrid.h"

namespace kv {

// Either pointer may be null, and every write-through below checks for that. Most fields are set
// directly rather than through their setters, so the cell grid is given each value in the block
// further down. Calling SetColorSchema or SetVisualStyle here would not work for this, because
// both return early when the value equals the field just set.
TVisualSettings::TVisualSettings(TCustomQuarlexGrid* Grid, TInternalGrid* CellGrid)
    : FGrid(Grid), FCellGrid(CellGrid) {
    FDimPanelLines = 1;
    FShowDimensionSettings = FShowColorHint = FShowPivotControlButton = FPivotVisible = true;
    FPivotWidth = 150;
    FDimPanelFont = std::make_unique<TFont>();
    // Changes made to the dim panel font object from outside reach the panels through this
    // handler. The flag stops it from running again while SetDimPanelFont is itself assigning into
    // the font.
    FDimPanelFont->OnChange = [this](TObject*) {
        if (!FApplyingDimPanelFont) SetDimPanelFont(FDimPanelFont.get());
    };
    FCaptionFont = std::make_unique<TFont>();
    FCaptionFont->SetStyle(TFontStyles{fsBold});
    FLabelFont = std::make_unique<TFont>();
    FDataFont = std::make_unique<TFont>();
    // The three cell fonts share one handler, so any change to any of them asks the cell grid to
    // take up its fonts again.
    for (TFont* font : {FCaptionFont.get(), FLabelFont.get(), FDataFont.get()})
        font->OnChange = [this](TObject*) {
            if (FCellGrid != nullptr) FCellGrid->FontsChanged();
        };
    // These are plain field writes, not setter calls, so nothing is pushed out yet.
    FCaptionColor = FLabelColor = FLabelSumColor = FGridLineColor = clBtnFace;
    FDataColor = clInfoBk;
    FColorSchema = TkvcColorSchema::kvcHighestIsHot;
    FVisualStyle = vsNormal;
    // Written through, so the panels and the grid take them from the start.
    SetBackgroundColor(clBtnFace);
    SetDimPanelColor(clBtnFace);
    FLowestSubLevelNode = TSubLevelNodeType::ltSubFunction;
    FShowSummarySettings = FShowPopups = FShowExtraAttributes = true;
    // Only the cell grid is fed here, and the dim panel font is not sent anywhere during
    // construction.
    if (FCellGrid != nullptr) {
        FCellGrid->SetCaptionColor(FCaptionColor);
        FCellGrid->SetCaptionFont(FCaptionFont.get());
        FCellGrid->SetLabelColor(FLabelColor);
        FCellGrid->SetLabelFont(FLabelFont.get());
        FCellGrid->SetLabelSumColor(FLabelSumColor);
        FCellGrid->SetDataColor(FDataColor);
        FCellGrid->SetDataFont(FDataFont.get());
        FCellGrid->SetGridLineColor(FGridLineColor);
        FCellGrid->SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
        FCellGrid->SetVisualStyle(vsNormal);
    }
}

TVisualSettings::~TVisualSettings() {
    // The fonts go with the settings; nothing may call back into them meanwhile.
    for (TFont* font : {FDimPanelFont.get(), FCaptionFont.get(), FLabelFont.get(), FDataFont.get()})
        font->OnChange = nullptr;
}

// The cell grid is updated even without a grid. The grid itself and each pivot panel's background
// take the colour, while the aggregate panel gets only a repaint.
void TVisualSettings::SetBackgroundColor(TColor value) {
    FBackgroundColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetColor(value);
    if (FGrid == nullptr) return;
    FGrid->SetColor(value);
    for (TPivotPanel* panel : {FGrid->RowsPanel(), FGrid->ColumnsPanel(), FGrid->PagesPanel()})
        if (panel != nullptr) panel->SetBgColor(value);
    if (FGrid->AggPanel() != nullptr) FGrid->AggPanel()->Invalidate();
}

void TVisualSettings::SetCaptionColor(TColor value) {
    FCaptionColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetCaptionColor(value);
}

// Passing the settings' own font skips Assign onto itself and only sends it again. Either way the
// cell grid is always given the settings' own font object, not the one passed in.
void TVisualSettings::SetCaptionFont(const TFont* value) {
    if (value != FCaptionFont.get()) FCaptionFont->Assign(value);
    if (FCellGrid != nullptr) FCellGrid->SetCaptionFont(FCaptionFont.get());
}

// This colour is kept apart from the background: the aggregate panel takes it as its colour, and
// the pivot panels take it as their dim panel colour.
void TVisualSettings::SetDimPanelColor(TColor value) {
    FDimPanelColor = value;
    if (FGrid == nullptr) return;
    if (FGrid->AggPanel() != nullptr) FGrid->AggPanel()->SetColor(value);
    for (TPivotPanel* panel : {FGrid->RowsPanel(), FGrid->ColumnsPanel(), FGrid->PagesPanel()})
        if (panel != nullptr) panel->SetDimPanelColor(value);
}

// The guard clears the flag on every exit, including the early return when there is no grid and
// any exception thrown by Assign or a panel.
void TVisualSettings::SetDimPanelFont(const TFont* value) {
    // Assigning into the own font announces a change, whose handler applies the font again.
    FApplyingDimPanelFont = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{FApplyingDimPanelFont};
    if (value != FDimPanelFont.get()) FDimPanelFont->Assign(value);
    if (FGrid == nullptr) return;
    if (FGrid->AggPanel() != nullptr) FGrid->AggPanel()->SetFont(value);
    for (TPivotPanel* panel : {FGrid->RowsPanel(), FGrid->ColumnsPanel(), FGrid->PagesPanel()})
        if (panel != nullptr) panel->SetFont(value);
}

// Zero or negative counts are ignored, so at least one line always remains. With no equality
// check, setting the same count still asks the grid to recompute the pivot height.
void TVisualSettings::SetDimPanelLines(Integer value) {
    if (value <= 0) return;
    FDimPanelLines = value;
    if (FGrid != nullptr) FGrid->ChangePivotHeight();
}

void TVisualSettings::SetLabelColor(TColor value) {
    FLabelColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetLabelColor(value);
}

void TVisualSettings::SetLabelFont(const TFont* value) {
    if (value != FLabelFont.get()) FLabelFont->Assign(value);
    if (FCellGrid != nullptr) FCellGrid->SetLabelFont(FLabelFont.get());
}

void TVisualSettings::SetLabelSumColor(TColor value) {
    FLabelSumColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetLabelSumColor(value);
}

void TVisualSettings::SetDataColor(TColor value) {
    FDataColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetDataColor(value);
}

void TVisualSettings::SetDataFont(const TFont* value) {
    if (value != FDataFont.get()) FDataFont->Assign(value);
    if (FCellGrid != nullptr) FCellGrid->SetDataFont(FDataFont.get());
}

void TVisualSettings::SetGridLineColor(TColor value) {
    FGridLineColor = value;
    if (FCellGrid != nullptr) FCellGrid->SetGridLineColor(value);
}

// Because of the equality check, setting the current schema again never reaches the cell grid,
// unlike the colour setters, which always forward.
void TVisualSettings::SetColorSchema(TkvcColorSchema value) {
    if (value == FColorSchema) return;
    FColorSchema = value;
    if (FCellGrid != nullptr) FCellGrid->SetColorSchema(value);
}

// The pivot panels get only a flag, true for vsXP and false for every other style, and they are
// updated before the cell grid.
void TVisualSettings::SetVisualStyle(TkvVisualStyle value) {
    if (value == FVisualStyle) return;
    FVisualStyle = value;
    if (FGrid != nullptr)
        for (TPivotPanel* panel : {FGrid->PagesPanel(), FGrid->RowsPanel(), FGrid->ColumnsPanel()})
            if (panel != nullptr) panel->ChangeVisualStyle(value == vsXP);
    if (FCellGrid != nullptr) FCellGrid->SetVisualStyle(value);
}

// Word wrap goes to the grid's info object, not to the cell grid. Without a grid only the field
// changes.
void TVisualSettings::SetWordWrap(bool value) {
    if (value == FWordWrap) return;
    FWordWrap = value;
    if (FGrid != nullptr) FGrid->GridInfo()->SetWordWrap(value);
}

// There is no equality check, so every call is forwarded to the grid's info object.
void TVisualSettings::SetLowestSubLevelNode(TSubLevelNodeType value) {
    FLowestSubLevelNode = value;
    if (FGrid != nullptr) FGrid->GridInfo()->SetLowestSubLevelNode(value);
}

// After the button's visibility changes, the aggregate panel is asked to reset its button state.
void TVisualSettings::SetShowSummarySettings(bool value) {
    if (value == FShowSummarySettings) return;
    FShowSummarySettings = value;
    if (FGrid == nullptr || FGrid->AggPanel() == nullptr) return;
    FGrid->AggPanel()->SummariesButton()->SetVisible(value);
    FGrid->AggPanel()->ResetButtonState();
}

void TVisualSettings::SetShowDimensionSettings(bool value) {
    if (value == FShowDimensionSettings) return;
    FShowDimensionSettings = value;
    if (FGrid == nullptr || FGrid->AggPanel() == nullptr) return;
    FGrid->AggPanel()->DimMapButton()->SetVisible(value);
    FGrid->AggPanel()->ResetButtonState();
}

void TVisualSettings::SetFormatNulls(bool value) {
    if (value == FFormatNulls) return;
    FFormatNulls = value;
    if (FCellGrid != nullptr) FCellGrid->SetFormatNulls(value);
}

void TVisualSettings::SetShowColorHint(bool value) {
    if (value == FShowColorHint) return;
    FShowColorHint = value;
    if (FCellGrid != nullptr) FCellGrid->SetShowColorHint(value);
}

// In the designer, or without a grid, only the field changes. When the button is shown, its down
// state and hint follow FPivotVisible; when it is hidden, both are left as they were.
void TVisualSettings::SetShowPivotControlButton(bool value) {
    if (value == FShowPivotControlButton) return;
    FShowPivotControlButton = value;
    // In the designer the button stays, so the panels can always be brought back.
    if (FGrid == nullptr || FGrid->ComponentState().Contains(TComponentStateItem::csDesigning)) return;
    TSpeedButton* toggle = FGrid->ToggleButton();
    if (toggle == nullptr) return;
    toggle->SetVisible(value);
    if (value) {
        toggle->SetDown(FPivotVisible);
        toggle->SetHint(FPivotVisible ? LoadResString(_kvPivotControlButtonHintDown)
                                      : LoadResString(_kvPivotControlButtonHintUp));
    }
}

// Only the pages, rows and top panels are hidden or shown; the columns and aggregate panels stay
// as they are, and the toggle button is not touched here.
void TVisualSettings::SetPivotVisible(bool value) {
    if (value == FPivotVisible) return;
    FPivotVisible = value;
    if (FGrid == nullptr) return;
    for (TControl* panel :
         std::initializer_list<TControl*>{FGrid->PagesPanel(), FGrid->RowsPanel(), FGrid->TopPanel()})
        if (panel != nullptr) panel->SetVisible(value);
    // Above the top panel again.
    if (FGrid->PagesPanel() != nullptr) FGrid->PagesPanel()->SetTop(-1);
}

// For example, 0 or -5 is ignored. An accepted width goes to the grid's stored value, each pivot
// panel and the aggregate panel's width.
void TVisualSettings::SetPivotWidth(Integer value) {
    // The width divides drop positions: a width below one pixel is no width.
    if (value < 1 || value == FPivotWidth) return;
    FPivotWidth = value;
    if (FGrid == nullptr) return;
    FGrid->SetPivotWidthValue(value);
    for (TPivotPanel* panel : {FGrid->PagesPanel(), FGrid->RowsPanel(), FGrid->ColumnsPanel()})
        if (panel != nullptr) panel->ChangePivotWidth(value);
    if (FGrid->AggPanel() != nullptr) FGrid->AggPanel()->SetWidth(value);
}

// Not checked for equality; every call is forwarded.
void TVisualSettings::SetShowPopups(bool value) {
    FShowPopups = value;
    if (FCellGrid != nullptr) FCellGrid->SetShowPopups(value);
}

void TVisualSettings::SetShowExtraAttributes(bool value) {
    FShowExtraAttributes = value;
    if (FCellGrid != nullptr) FCellGrid->SetShowExtraAttributes(value);
}

// No field backs this value; it is read back from the button. It is false whenever there is no
// grid or no aggregate panel, and in that case the setter below drops its value.
bool TVisualSettings::ShowMoreIconsButton() const {
    return FGrid != nullptr && FGrid->AggPanel() != nullptr &&
           FGrid->AggPanel()->PivotStatesButton()->Visible();
}

void TVisualSettings::SetShowMoreIconsButton(bool value) {
    if (FGrid != nullptr && FGrid->AggPanel() != nullptr)
        FGrid->AggPanel()->PivotStatesButton()->SetVisible(value);
}

} // namespace kv
