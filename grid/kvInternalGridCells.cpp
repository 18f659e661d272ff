// The cell grid's layout: creation, the counts and fixed counts taken from the view, the two
// coordinate systems, the kind of every cell, word wrap and the wrapped row heights, and the
// reaction to the view's notifications.

#include <algorithm>
#include <cmath>

#include "foundation/kvResStr.h"
#include "foundation/ui/kvComponents.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvInternalGridPrivate.h"
#include "grid/kvQuickMenu.h"
#include "platform/runtime/Lists.h"
#include "platform/ui/Timers.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/StdCtrls.h"

namespace kv {

// ================================================================ TDrawCellEventArgs
TDrawCellEventArgs::TDrawCellEventArgs()
    : TEventArgs(TEventType::etDrawCell), FFont(std::make_unique<TFont>()) {
    Font = FFont.get();
}

TDrawCellEventArgs::~TDrawCellEventArgs() = default;

void TDrawCellEventArgs::Clear() {
    CellType = enNone;
    IsNull = false;
    Col = 0;
    Row = 0;
    Value = 0;
    Color = 0;
    Alignment = TAlignment::taLeftJustify;
    ColNode = nullptr;
    RowNode = nullptr;
    DimState = nullptr;
    SubLevelNode = nullptr;
    State = TGridDrawState();
    FormatString.clear();
    ValueString.clear();
    ValueStringSet = false;
}

// ================================================================ TAttributeWindow
TAttributeWindow::TAttributeWindow() : TForm(nullptr) {
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetBounds(0, 0, 200, 100);
    Memo = new TMemo(this);
    Memo->SetParent(this);
    Memo->SetAlign(TAlign::alClient);
    Memo->SetColor(clInfoBk);
    Memo->SetReadOnly(true);
    Memo->SetBorderStyle(TBorderStyle::bsNone);
}

void TAttributeWindow::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    // A hover window must not take the focus from the grid under the pointer, nor the pointer:
    // it opens at the pointer, so the moves and the click meant for the grid would land on it.
    params.ExStyle |= WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
}

// ================================================================ creation
TInternalGrid::TInternalGrid(TComponent* AOwner, TGridInfo* AGridInfo)
    : TCustomInternalGrid(AOwner), FGridInfo(AGridInfo), FDrawArgs(std::make_unique<TDrawCellEventArgs>()),
      FOwnFont(std::make_unique<TFont>()), FHorz(std::make_unique<TShownAxis>()),
      FVert(std::make_unique<TShownAxis>()) {
    FCaptionFont = FLabelFont = FDataFont = FOwnFont.get();
    SetColor(clBtnFace);
    FHoverTimer = new TTimer(this);
    FHoverTimer->SetEnabled(false);
    FHoverTimer->SetInterval(2000);
    FHoverTimer->OnTimer = [this](TObject* sender) { TimerHandler(sender); };
    FQuickMenu = new TQuickMenu(this);

    FSmallImages = new TImageList(this);
    FSmallImages->SetWidth(15);
    FSmallImages->SetHeight(15);
    for (const char* name :
         {"kvValueOpen", "kvValueClose", "kvTrelmValueOpen", "kvTrelmValueClose", "kvSortingDown",
          "kvSortingUp", "kvDimensionIcon", "kvGroupValueOpen", "kvGroupValueClose"}) {
        std::unique_ptr<TBitmap> picture = CreateBitmap24(name);
        FSmallImages->AddMasked(picture.get(), clMaroon);
    }
    FLargeImages = new TImageList(this);
    FLargeImages->SetWidth(16);
    FLargeImages->SetHeight(16);
    for (const char* name : {"AGGREGATIONS", "SUB_RANKBYROW", "SUB_RANKBYCOL", "SUB_PERCBYROW",
                             "SUB_PERCBYCOL", "SUB_COMPAREBYROW", "SUB_COMPAREBYCOL", "SUB_CUMULATROW",
                             "SUB_CUMULATCOL", "SUMMARIES", "AGGREGATIONS", "DIMACTIVE"}) {
        std::unique_ptr<TBitmap> picture = CreateBitmap24(name);
        FLargeImages->AddMasked(picture.get(), clDefault);
    }
    // The attribute window is made when first asked for: a grid whose pointer never rests on a
    // member with attributes never needs it.

    SetMessageHandler(CM_GRIDINFO, [this](TMessage& message) { CMGridInfoMessage(message); });
    // The context menu asked for from the keyboard is the quick menu at the current cell; a
    // right click has opened its own already, and other requests go the platform's way.
    auto contextMenu = SetMessageHandler(WM_CONTEXTMENU, nullptr);
    SetMessageHandler(WM_CONTEXTMENU, [this, contextMenu](TMessage& message) {
        if (LParamToPoint(message.LParam) == TPoint(-1, -1) && OpenPopupByKey()) {
            message.Result = 1;
            return;
        }
        if (contextMenu) contextMenu(message);
    });
}

TInternalGrid::~TInternalGrid() {
    // The attribute window is a top-level window of its own: it goes with the grid, hidden first.
    if (FAttributeWindow) FAttributeWindow->Hide();
    FAttributeWindow.reset();
    FHoverTimer->SetEnabled(false);
}

TAttributeWindow& TInternalGrid::AttributeWindowMade() const {
    if (!FAttributeWindow) FAttributeWindow = std::make_unique<TAttributeWindow>();
    return *FAttributeWindow;
}

TForm* TInternalGrid::AttributeWindow() const {
    return &AttributeWindowMade();
}

TMemo* TInternalGrid::AttributeMemo() const {
    return AttributeWindowMade().Memo;
}

bool TInternalGrid::Loading() const {
    return ComponentState().Contains(TComponentStateItem::csLoading) ||
           (Owner() != nullptr && Owner()->ComponentState().Contains(TComponentStateItem::csLoading));
}

// ================================================================ layout
void TInternalGrid::SetQuarlex(TCustomQuarlex* value) {
    if (value == FQuarlex) return;
    FQuarlex = value;
    if (value == nullptr) NewGridLayout();
}

void TInternalGrid::NewGridLayout() {
    ForgetHover();
    if (FGridInfo == nullptr || !FGridInfo->GetActive()) {
        if (FLayoutBuilt) {
            FLayoutBuilt = false;
            SetFixedCols(0);
            SetFixedRows(0);
            SetRowCount(1);
            SetColCount(1);
        }
        FExtraCol = FHeaderLevels = FRowDims = FColDims = 0;
        FSavedRowDims = FSavedColDims = 0;
        return;
    }
    FRowDims = FGridInfo->GetActiveRowDimsCount();
    FColDims = FGridInfo->GetActiveColDimsCount();
    FExtraCol = FRowDims == 0 && FColDims > 0 ? 1 : 0;
    FHeaderLevels = static_cast<Integer>(FGridInfo->LowestSubLevelNode()) + 1;
    FSavedRowDims = FRowDims;
    FSavedColDims = FColDims;
    // Old fixed counts could exceed the new counts: clear them first.
    SetFixedCols(0);
    SetFixedRows(0);
    SetRowCount(FGridInfo->GetVisibleDataRows() + FColDims + FHeaderLevels);
    SetColCount(FGridInfo->GetVisibleDataCols() + FRowDims + FExtraCol);
    SetFixedCols(FRowDims + FExtraCol);
    SetFixedRows(FColDims + FHeaderLevels);
    FLayoutBuilt = true;
    InitializeGridCells();
}

void TInternalGrid::RowHeightsChanged() {
    // While the wrapped heights are assigned, the scroll range is recomputed once at the end.
    if (!FWrapping) TCustomInternalGrid::RowHeightsChanged();
}

void TInternalGrid::ColWidthsChanged() {
    TCustomInternalGrid::ColWidthsChanged();
    if (FWrapping || !FLayoutBuilt || FGridInfo == nullptr || !FGridInfo->WordWrap()) return;
    std::vector<Integer> widths;
    for (Integer i = 0; i < FixedCols(); ++i)
        widths.push_back(ColWidths(i));
    if (widths != FWrapWidths) InitializeGridCells();
}

namespace {
// A row holds a line of text with this many pixels more: labels draw it 3 below their top, and its
// last pixel must clear the line below.
constexpr Integer kTextRoom = 4;
// Texts whose widths are compared with the default font's: values and labels.
constexpr const char* kDigits = "0123456789.,";
constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
} // namespace

Integer TInternalGrid::LineGap(Integer h) const {
    return (std::max(DefaultRowHeight(), h + kTextRoom) - h) / 2;
}

Integer TInternalGrid::MeasureFonts() {
    struct TMeasure {
        Integer Height = 0, Digits = 0, Letters = 0;
    };
    TMeasure caption, label, data, standard;
    try {
        TCanvas& c = *Canvas();
        auto measure = [&c](const TFont* font) {
            c.Font()->Assign(font);
            return TMeasure{c.TextHeight("Wq"), c.TextWidth(kDigits), c.TextWidth(kLetters)};
        };
        caption = measure(FCaptionFont);
        label = measure(FLabelFont);
        data = measure(FDataFont);
        const TFont platformDefault;
        standard = measure(&platformDefault);
    } catch (const std::exception&) {
        // Nothing to measure on yet: the defaults until the next layout.
        SetMeasuredSizes(0, 0);
        return DefaultRowHeight();
    }
    // Data rows hold values and row labels; header rows captions, column labels and headers.
    const Integer dataRow = std::max(data.Height, label.Height) + kTextRoom;
    const Integer headerRow =
        std::max(DefaultRowHeight(), std::max(caption.Height, label.Height) + kTextRoom);
    // Once the text outgrows the default rows, the columns grow in the measure it outgrew the
    // default font, which the default sizes are made for (values and labels alike, rounded up):
    // what fits a column at the default font fits it at a larger one. Fonts that the default rows
    // hold leave the designed widths alone.
    const Integer tallest = std::max({caption.Height, label.Height, data.Height});
    Integer width = 0;
    if (tallest + kTextRoom > DefaultRowHeight() && standard.Digits > 0 && standard.Letters > 0) {
        double scale = 1;
        for (const TMeasure* m : {&caption, &label, &data})
            scale =
                std::max({scale, double(m->Digits) / standard.Digits, double(m->Letters) / standard.Letters});
        if (scale > 1) width = static_cast<Integer>(std::ceil(DefaultColWidth() * scale));
    }
    SetMeasuredSizes(width, dataRow);
    return headerRow;
}

void TInternalGrid::FontsChanged() {
    // Without a layout the fonts are measured when one is made.
    InitializeGridCells();
    Invalidate();
}

void TInternalGrid::SetDefaultColWidth(Integer value) {
    TCustomInternalGrid::SetDefaultColWidth(value);
    InitializeGridCells();
}

void TInternalGrid::SetDefaultRowHeight(Integer value) {
    TCustomInternalGrid::SetDefaultRowHeight(value);
    InitializeGridCells();
}

void TInternalGrid::InitializeGridCells() {
    if (!FLayoutBuilt || Loading() || FGridInfo == nullptr || FGridInfo->VisibleRowNodes() == nullptr) return;
    {
        FWrapping = true;
        struct TReset {
            bool& flag;
            ~TReset() { flag = false; }
        } reset{FWrapping};
        const Integer headerHeight = MeasureFonts();
        const Integer rowHeight = RowHeightInUse();
        // Header rows at a height measuring gave them follow the fonts; ones sized otherwise
        // keep their height.
        bool headersMeasured = true;
        for (Integer i = 0; i < FixedRows() && headersMeasured; ++i)
            headersMeasured = RowHeights(i) == rowHeight || RowHeights(i) == FHeaderRowHeight;
        FHeaderRowHeight = headerHeight;
        auto measureHeaders = [&] {
            for (Integer i = 0; i < FixedRows(); ++i)
                if (RowHeights(i) != headerHeight) SetRowHeights(i, headerHeight);
        };
        if (!FGridInfo->WordWrap()) {
            // Every scrollable row back to the height in use; with measured header rows of that
            // height too that is simply forgetting every height.
            if (headersMeasured) {
                ForgetRowHeights();
                measureHeaders();
            } else {
                for (Integer i = FixedRows(); i < RowCount(); ++i)
                    SetRowHeights(i, rowHeight);
            }
        } else {
            if (headersMeasured) measureHeaders();
            TGridDrawInfo info;
            CalcDrawInfo(info);
            BuildShownAxes(info);
            // Measured in the font the labels are drawn with, on the width they are drawn in.
            Canvas()->Font()->Assign(FLabelFont);
            TStringList lines;
            const TPointerArray* leaves = FGridInfo->VisibleRowNodes();
            const Integer right = FHorz->FixedBoundary;
            FWrapWidths.clear();
            for (Integer i = 0; i < FixedCols(); ++i)
                FWrapWidths.push_back(ColWidths(i));
            // Values in a font taller than the default rows are made for need their rows whole.
            const Integer least = rowHeight > DefaultRowHeight() ? rowHeight : 0;
            for (Integer i = 0; i < leaves->Count(); ++i) {
                auto* node = static_cast<TLabelNode*>(leaves->GetItem(i));
                const TRect text =
                    LabelTextRect(node, TRect(FixedCellStart(true, node->Offset), 0, right, 0));
                SplitString2(node->LabelText(), text.Width(), &lines);
                Integer height = rowHeight;
                if (lines.Count() > 0) {
                    const Integer h = Canvas()->TextHeight(lines.Strings(0));
                    const Integer g = LineGap(h);
                    height = std::max(least, g + lines.Count() * (h + g));
                }
                const Integer raw = i + FColDims + FHeaderLevels;
                if (raw < RowCount()) SetRowHeights(raw, height);
            }
        }
    }
    TCustomInternalGrid::RowHeightsChanged();
}

void TInternalGrid::RawToDataCoord(Integer& Col, Integer& Row) const {
    Col = RawToDataX(Col);
    Row = RawToDataY(Row);
}

void TInternalGrid::DataToRawCoord(Integer& Col, Integer& Row) const {
    Col = DataToRawX(Col);
    Row = DataToRawY(Row);
}

TGridCoord TInternalGrid::MouseToDataCoord(Integer X, Integer Y) {
    TGridCoord result = MouseCoord(X, Y);
    if (result.X == -1) {
        result.X = -1000;
        return result;
    }
    RawToDataCoord(result.X, result.Y);
    return result;
}

TInternalGridCellType TInternalGrid::WhichCoord(const TGridCoord& DataCoord) const {
    const Integer R = FRowDims, C = FColDims, E = FExtraCol, L = FHeaderLevels;
    const Integer x = DataCoord.X + R + E, y = DataCoord.Y + C + L;
    if (x >= R + E && y >= C + L) return ctData;
    if (R > 0 && y >= C && y <= C + L - 1 && x >= 0 && x < R + E) return ctRowCaption;
    if (C > 0 && y >= 0 && y < C && x >= 0 && x < R + E) return ctColCaption;
    if (R > 0 && y >= C + L && x >= 0 && x < R + E) return ctRowLabel;
    if (C > 0 && x >= R + E && y >= 0 && y < C) return ctColLabel;
    if (x >= R + E && y == C) return ctColSumLabel;
    if (x >= R + E && y == C + 1) return ctColFuncLabel;
    if (x >= R + E && y == C + 2) return ctColSubFuncLabel;
    return ctNone;
}

void TInternalGrid::SplitString2(const String& Text, Integer Width, TStringList* List) {
    List->Clear();
    TCanvas& canvas = *Canvas();
    auto fits = [&](const String& piece) { return canvas.TextWidth(piece) < Width; };
    String rest = Text;
    String line;
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const String word = blank == String::npos ? rest : rest.substr(0, blank);
        if (fits(word)) {
            const String joined = Trim(line + " " + word);
            if (fits(joined)) {
                line = joined;
                rest = blank == String::npos ? String() : Trim(rest.substr(blank));
            } else {
                List->Add(line);
                line.clear();
            }
            continue;
        }
        if (!line.empty()) {
            List->Add(line);
            line.clear();
        }
        // The longest prefix of the word that fits, grown a whole character at a time.
        size_t cut = 0;
        for (size_t next = 0; next < word.size();) {
            size_t step = 1;
            const auto lead = static_cast<unsigned char>(word[next]);
            if (lead >= 0xF0)
                step = 4;
            else if (lead >= 0xE0)
                step = 3;
            else if (lead >= 0xC0)
                step = 2;
            next = std::min(word.size(), next + step);
            if (!fits(word.substr(0, next))) break;
            cut = next;
        }
        if (cut == 0) return; // not even one character fits
        List->Add(word.substr(0, cut));
        rest.erase(0, cut);
    }
    if (!line.empty()) List->Add(line);
}

bool TInternalGrid::GetDataAsDouble(Integer DataRow, Integer DataCol, Double& Value) {
    return FGridInfo->GetDataAsDouble(DataRow, DataCol, Value);
}

void TInternalGrid::RowCol2SumIndex(Integer RawRow, Integer RawCol, TIntegerArray*& SumIndex,
                                    Integer& Summary, TFunction& Function, TSubFunction& SubFunction) {
    RawToDataCoord(RawCol, RawRow);
    FGridInfo->Col2SumFun(RawCol, Summary, Function, SubFunction);
    SumIndex = FGridInfo->RowCol2SumIndex(RawRow, RawCol);
}

// ================================================================ appearance
void TInternalGrid::SetCaptionColor(TColor value) {
    FCaptionColor = value;
    Invalidate();
}
void TInternalGrid::SetCaptionFont(TFont* value) {
    FCaptionFont = value != nullptr ? value : FOwnFont.get();
    FontsChanged();
}
void TInternalGrid::SetLabelColor(TColor value) {
    FLabelColor = value;
    Invalidate();
}
void TInternalGrid::SetLabelFont(TFont* value) {
    FLabelFont = value != nullptr ? value : FOwnFont.get();
    FontsChanged();
}
void TInternalGrid::SetLabelSumColor(TColor value) {
    FLabelSumColor = value;
    Invalidate();
}
void TInternalGrid::SetDataColor(TColor value) {
    FDataColor = value;
    Invalidate();
}
void TInternalGrid::SetDataFont(TFont* value) {
    FDataFont = value != nullptr ? value : FOwnFont.get();
    FontsChanged();
}
void TInternalGrid::SetGridLineColor(TColor value) {
    FGridLineColor = value;
    Invalidate();
}
void TInternalGrid::SetFormatNulls(bool value) {
    FFormatNulls = value;
    Invalidate();
}
void TInternalGrid::SetVisualStyle(TkvVisualStyle value) {
    if (value == FVisualStyle) return;
    FVisualStyle = value;
    Invalidate();
}
void TInternalGrid::SetColorSchema(TkvcColorSchema value) {
    if (value == FColorSchema) return;
    FColorSchema = value;
    Invalidate();
}
void TInternalGrid::SetShowColorHint(bool value) {
    if (value == FShowColorHint) return;
    FShowColorHint = value;
    Invalidate();
}

// ================================================================ notifications
void TInternalGrid::CMGridInfoMessage(TMessage& Message) {
    const auto event = static_cast<Integer>(Message.WParam & 0xFF);
    // Whatever happened, the nodes the hover remembers may be gone.
    ForgetHover();
    using E = TGridInfoEvent;
    switch (event) {
    case static_cast<Integer>(E::geSourceChange):
    case static_cast<Integer>(E::gePivot):
    case static_cast<Integer>(E::gePivotStateChange):
    case static_cast<Integer>(E::geAggregateChanged):
    case static_cast<Integer>(E::gePageChanged):
    case static_cast<Integer>(E::geSubLevelNodeChanged):
    case static_cast<Integer>(E::geTotalAppearanceChanged):
        // Other dimensions in other places: the menu key goes back to the current cell's menu.
        if (event == static_cast<Integer>(E::geSourceChange) || event == static_cast<Integer>(E::gePivot) ||
            event == static_cast<Integer>(E::gePivotStateChange))
            FMenuAtHeader = false;
        NewGridLayout();
        break;
    case static_cast<Integer>(E::geNewGridLayout):
    case static_cast<Integer>(E::geToggleDimValue): {
        BeginUpdate();
        struct TEnd {
            TInternalGrid* grid;
            ~TEnd() { grid->EndUpdate(); }
        } end{this};
        const Integer rowOffset = TopRow() - FixedRows();
        const Integer colOffset = LeftCol() - FixedCols();
        NewGridLayout();
        // Out-of-range positions are the base's to clamp; a shorter grid shows its end.
        const Integer top =
            std::clamp(FixedRows() + rowOffset, FixedRows(), std::max(FixedRows(), RowCount() - 1));
        const Integer left =
            std::clamp(FixedCols() + colOffset, FixedCols(), std::max(FixedCols(), ColCount() - 1));
        if (top < RowCount()) SetTopRow(top);
        if (left < ColCount()) SetLeftCol(left);
        break;
    }
    case static_cast<Integer>(E::geRowsSort):
        // The rows change places; wrapped heights belong to their labels, not to the places.
        if (FGridInfo != nullptr && FGridInfo->WordWrap()) InitializeGridCells();
        Refresh();
        break;
    case static_cast<Integer>(E::geColsSort):
        Refresh();
        break;
    default:
        break;
    }
    DefaultHandler(Message);
}

} // namespace kv
