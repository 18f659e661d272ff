/*
 * Builds the visual-settings dialog in code: two radio groups, seven labelled colour boxes, four
 * labelled font boxes, a word-wrap check box, and OK and Cancel buttons. LoadFrom copies a
 * TVisualSettings into the controls and SaveTo copies the controls back, so the controls hold the
 * working values while the dialog is open. Clicking a box opens the shared colour dialog or font
 * dialog, which writes the choice back into that box. LayoutRows places labels and boxes to fit
 * the measured label widths, once at construction and again each time the form is shown.
 */
#include "demo/SettingsFRM.h"

#include <algorithm>

namespace vxdemo {

TSettingsFRM* SettingsFRM = nullptr;

namespace {

// Creates a control owned by owner, so it is freed with owner, places it in parent, and positions
// it. The TRect is given as left, top, right, bottom: TRect(8, 8, 170, 80) is 162 wide and 72
// high.
template <class T> T* Put(TComponent* owner, TWinControl* parent, const String& name, TRect bounds) {
    auto* c = new T(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBoundsRect(bounds);
    return c;
}

constexpr TColor GroupCaptionColor = static_cast<TColor>(0xFF0000); // blue

} // namespace

TSettingsFRM::TSettingsFRM(TComponent* AOwner) : TForm(AOwner) {
    SetName("SettingsFRM");
    SetCaption("Visual Settings");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetPosition(TPosition::poDesktopCenter);
    SetClientWidth(344);
    SetClientHeight(294);

    Panel1 = Put<TPanel>(this, this, "Panel1", TRect(8, 8, 170, 80));
    Panel1->SetBevelOuter(TBevelCut::bvNone);
    RadioGroup1 = Put<TGroupBox>(this, Panel1, "RadioGroup1", TRect(0, 0, 162, 72));
    RadioGroup1->SetCaption(" Visual style ");
    RadioGroup1->Font()->SetColor(GroupCaptionColor);
    rbNormal = Put<TRadioButton>(this, RadioGroup1, "rbNormal", TRect(12, 22, 150, 40));
    rbNormal->SetCaption("Flat style");
    rbXP = Put<TRadioButton>(this, RadioGroup1, "rbXP", TRect(12, 44, 150, 62));
    rbXP->SetCaption("XP style");

    Panel2 = Put<TPanel>(this, this, "Panel2", TRect(176, 8, 336, 80));
    Panel2->SetBevelOuter(TBevelCut::bvNone);
    RadioGroup2 = Put<TGroupBox>(this, Panel2, "RadioGroup2", TRect(0, 0, 160, 72));
    RadioGroup2->SetCaption(" Color Schema ");
    RadioGroup2->Font()->SetColor(GroupCaptionColor);
    rbHighestIsHot = Put<TRadioButton>(this, RadioGroup2, "rbHighestIsHot", TRect(12, 22, 150, 40));
    rbHighestIsHot->SetCaption("Highest is hot");
    rbHighestIsCold = Put<TRadioButton>(this, RadioGroup2, "rbHighestIsCold", TRect(12, 44, 150, 62));
    rbHighestIsCold->SetCaption("Highest is cold");
    // Only the group captions are blue; the choices keep the window's text colour.
    for (TRadioButton* rb : {rbNormal, rbXP, rbHighestIsHot, rbHighestIsCold}) {
        rb->SetParentFont(false);
        rb->Font()->SetColor(clWindowText);
    }

    // Each colour row puts its label at x 8 and a 49 by 17 box at x 114. The rows sit 24 pixels
    // apart, from y 92 to y 236. The rows are kept in FColorRows so that LayoutRows can move them
    // later. The box shows its Color because ParentBackground is off and its caption is empty.
    auto colorPanel = [this](const String& name, const String& label, Integer y) {
        auto* l = Put<TLabel>(this, this, name + "Label", TRect(8, y + 2, 112, y + 16));
        l->SetCaption(label);
        auto* p = Put<TPanel>(this, this, name, TRect(114, y, 163, y + 17));
        p->SetBevelOuter(TBevelCut::bvLowered);
        p->SetCaption("");
        p->SetParentBackground(false);
        // Used with a click, so in the Tab order as well, for Space and Enter.
        p->SetTabStop(true);
        p->OnClick = [this](TObject* Sender) { ColorPanelClick(Sender); };
        FColorRows.push_back({l, p});
        return p;
    };
    CaptionColorPanel = colorPanel("CaptionColorPanel", "CaptionColor", 92);
    LabelColorPanel = colorPanel("LabelColorPanel", "LabelColor", 116);
    DataColorPanel = colorPanel("DataColorPanel", "DataColor", 140);
    DimPanelColorPanel = colorPanel("DimPanelColorPanel", "DimPanelColor", 164);
    BackgroundColorPanel = colorPanel("BackgroundColorPanel", "BackgroundColor", 188);
    LabelSumColorPanel = colorPanel("LabelSumColorPanel", "LabelSumColor", 212);
    GridLineColorPanel = colorPanel("GridLineColorPanel", "GridLineColor", 236);

    // Each font row puts its label at x 184 and a 65 by 17 box at x 268, 84 pixels right of the
    // label. The sample text "Text" shows the box's font, and the row is kept in FFontRows.
    auto fontPanel = [this](const String& name, const String& label, Integer y) {
        auto* l = Put<TLabel>(this, this, name + "Label", TRect(184, y + 2, 266, y + 16));
        l->SetCaption(label);
        auto* p = Put<TPanel>(this, this, name, TRect(268, y, 333, y + 17));
        p->SetBevelOuter(TBevelCut::bvLowered);
        p->SetCaption("Text");
        p->SetTabStop(true);
        p->OnClick = [this](TObject* Sender) { FontPanelClick(Sender); };
        FFontRows.push_back({l, p});
        return p;
    };
    CaptionFontPanel = fontPanel("CaptionFontPanel", "CaptionFont", 92);
    LabelFontPanel = fontPanel("LabelFontPanel", "LabelFont", 116);
    DataFontPanel = fontPanel("DataFontPanel", "DataFont", 140);
    DimPanelFontPanel = fontPanel("DimPanelFontPanel", "DimPanelFont", 164);

    WordWrapCB = Put<TCheckBox>(this, this, "WordWrapCB", TRect(184, 190, 300, 208));
    WordWrapCB->SetCaption("WordWrap");

    Bevel1 = Put<TBevel>(this, this, "Bevel1", TRect(8, 258, 336, 260));
    Bevel1->SetShape(TBevelShape::bsTopLine);
    OkBTN = Put<TBitBtn>(this, this, "OkBTN", TRect(176, 264, 251, 289));
    OkBTN->SetKind(TBitBtnKind::bkOK);
    CancelBTN = Put<TBitBtn>(this, this, "CancelBTN", TRect(259, 264, 334, 289));
    CancelBTN->SetKind(TBitBtnKind::bkCancel);
    // Anchoring both buttons to the right and bottom edges makes them follow the right edge when
    // LayoutRows widens the dialog.
    for (TControl* b : {static_cast<TControl*>(OkBTN), static_cast<TControl*>(CancelBTN)})
        b->SetAnchors(TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom});
    LayoutRows();
    OnShow = [this](TObject*) { LayoutRows(); };

    ColorDialog = new TColorDialog(this);
    ColorDialog->SetName("ColorDialog");
    FontDialog = new TFontDialog(this);
    FontDialog->SetName("FontDialog");
}

TSettingsFRM::~TSettingsFRM() {
    if (SettingsFRM == this) SettingsFRM = nullptr;
}

// A style or schema that matches neither radio button leaves both of that group's buttons
// unchecked.
void TSettingsFRM::LoadFrom(const TVisualSettings& Settings) {
    rbNormal->SetChecked(Settings.VisualStyle() == vsNormal);
    rbXP->SetChecked(Settings.VisualStyle() == vsXP);
    rbHighestIsHot->SetChecked(Settings.ColorSchema() == TkvcColorSchema::kvcHighestIsHot);
    rbHighestIsCold->SetChecked(Settings.ColorSchema() == TkvcColorSchema::kvcHighestIsCold);
    BackgroundColorPanel->SetColor(Settings.BackgroundColor());
    CaptionColorPanel->SetColor(Settings.CaptionColor());
    DimPanelColorPanel->SetColor(Settings.DimPanelColor());
    LabelColorPanel->SetColor(Settings.LabelColor());
    DataColorPanel->SetColor(Settings.DataColor());
    LabelSumColorPanel->SetColor(Settings.LabelSumColor());
    GridLineColorPanel->SetColor(Settings.GridLineColor());
    CaptionFontPanel->SetFont(Settings.CaptionFont());
    LabelFontPanel->SetFont(Settings.LabelFont());
    DataFontPanel->SetFont(Settings.DataFont());
    DimPanelFontPanel->SetFont(Settings.DimPanelFont());
    WordWrapCB->SetChecked(Settings.WordWrap());
}

// If neither button of a group is checked, that setting keeps its previous value. Colours, fonts
// and word wrap are always written.
void TSettingsFRM::SaveTo(TVisualSettings& Settings) const {
    if (rbNormal->Checked())
        Settings.SetVisualStyle(vsNormal);
    else if (rbXP->Checked())
        Settings.SetVisualStyle(vsXP);
    if (rbHighestIsHot->Checked())
        Settings.SetColorSchema(TkvcColorSchema::kvcHighestIsHot);
    else if (rbHighestIsCold->Checked())
        Settings.SetColorSchema(TkvcColorSchema::kvcHighestIsCold);
    Settings.SetBackgroundColor(BackgroundColorPanel->Color());
    Settings.SetCaptionColor(CaptionColorPanel->Color());
    Settings.SetDimPanelColor(DimPanelColorPanel->Color());
    Settings.SetLabelColor(LabelColorPanel->Color());
    Settings.SetDataColor(DataColorPanel->Color());
    Settings.SetLabelSumColor(LabelSumColorPanel->Color());
    Settings.SetGridLineColor(GridLineColorPanel->Color());
    Settings.SetCaptionFont(CaptionFontPanel->Font());
    Settings.SetLabelFont(LabelFontPanel->Font());
    Settings.SetDataFont(DataFontPanel->Font());
    Settings.SetDimPanelFont(DimPanelFontPanel->Font());
    Settings.SetWordWrap(WordWrapCB->Checked());
}

void TSettingsFRM::LayoutRows() {
    // Each column of boxes starts a gap right of its widest label, as measured in the labels' font
    // (the desktop's may be wider than the one the dialog was laid out for); the dialog widens
    // when the columns need more room than it has.
    constexpr Integer Gap = 8;
    auto widest = [](const std::vector<TRow>& rows) {
        Integer w = 0;
        for (const TRow& r : rows)
            w = std::max(w, r.Label->Width());
        return w;
    };
    auto place = [](const std::vector<TRow>& rows, Integer labelLeft, Integer boxLeft) {
        for (const TRow& r : rows) {
            r.Label->SetLeft(labelLeft);
            // Centres the label on its box. A 17-high box and a 14-high label give an offset of
            // (17 - 14) / 2 = 1.
            r.Label->SetTop(r.Box->Top() + (r.Box->Height() - r.Label->Height()) / 2);
            r.Box->SetLeft(boxLeft);
        }
    };
    // The constants are the design layout: colour boxes 49 wide, a 21-pixel gap before the font
    // labels, font boxes 84 right of their labels and 65 wide, and an 11-pixel right margin.
    // Example: a widest colour label of 120 gives colour boxes at max(114, 136) = 136 and font
    // labels at max(184, 206) = 206. A widest font label of 70 then gives font boxes at max(290,
    // 284) = 290, and a width of max(344, 366) = 366.
    const Integer colorBoxes = std::max<Integer>(114, 8 + widest(FColorRows) + Gap);
    const Integer fontLabels = std::max<Integer>(184, colorBoxes + 49 + 21);
    const Integer fontBoxes = std::max<Integer>(fontLabels + 84, fontLabels + widest(FFontRows) + Gap);
    place(FColorRows, 8, colorBoxes);
    place(FFontRows, fontLabels, fontBoxes);
    WordWrapCB->SetLeft(fontLabels);
    // Keeps the right radio group 8 pixels left of the font labels, as in the design layout (176
    // against 184).
    Panel2->SetLeft(fontLabels - 8);
    const Integer width = std::max<Integer>(344, fontBoxes + 65 + 11);
    // The dialog is resized only when the computed width differs from the current one, and the
    // bevel keeps 8 pixels free on each side.
    if (width != ClientWidth()) {
        SetClientWidth(width);
        Bevel1->SetWidth(width - 16);
    }
}

void TSettingsFRM::ColorPanelClick(TObject* Sender) {
    // A sender that is not a panel is ignored. The dialog opens at the box's current colour, and
    // cancelling leaves the box unchanged.
    auto* panel = dynamic_cast<TPanel*>(Sender);
    if (panel == nullptr) return;
    ColorDialog->SetColor(panel->Color());
    if (ColorDialog->Execute()) panel->SetColor(ColorDialog->Color());
}

void TSettingsFRM::FontPanelClick(TObject* Sender) {
    auto* panel = dynamic_cast<TPanel*>(Sender);
    if (panel == nullptr) return;
    // Works like ColorPanelClick but for fonts: the dialog opens with the box's font, and only a
    // confirmed choice replaces it.
    FontDialog->SetFont(panel->Font());
    if (FontDialog->Execute()) panel->SetFont(FontDialog->Font());
}

} // namespace vxdemo
