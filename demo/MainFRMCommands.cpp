// How the main window draws and orders cells and fills the grid explorer, and its settings and
// explorer commands.

#include <algorithm>

#include "demo/GridHelperFRM.h"
#include "demo/MainFRM.h"
#include "demo/SettingsFRM.h"
#include "platform/runtime/SysUtils.h"

namespace vxdemo {

namespace {

// Colours in the platform's blue-green-red order.
constexpr TColor TotalCellColor = static_cast<TColor>(0xD6F4F8); // a pale cream
constexpr TColor LowSumFontColor = static_cast<TColor>(0x0000FF); // red
constexpr TColor ExpandableFontColor = static_cast<TColor>(0xFF0000); // blue
constexpr TColor TotalLabelFontColor = static_cast<TColor>(0x800080); // purple

// The position of a long month name in the year (1 to 12), 13 for anything else, so that
// captions that are no month come after the months in a stable order.
Integer LongMonthNumber(const String& caption) {
    for (Integer i = 0; i < 12; ++i)
        if (AnsiSameText(caption, FormatSettings.LongMonthNames[i])) return i + 1;
    return 13;
}

} // namespace

void ApplyCellRules(TDrawCellEventArgs& Args) {
    if (Args.CellType == enData) {
        const bool total = (Args.ColNode != nullptr && Args.ColNode->IsSubTotal()) ||
                           (Args.RowNode != nullptr && Args.RowNode->IsSubTotal());
        if (total) Args.Color = TotalCellColor;
        if (Args.IsNull)
            Args.SetValueString("N/A");
        else if (Args.SubLevelNode != nullptr && Args.SubLevelNode->Function == TFunction::stSum && Args.Value < 1000)
            Args.Font->SetColor(LowSumFontColor);
    } else if (Args.CellType == enDimLabel && Args.RowNode != nullptr) {
        if (Args.RowNode->Expandable()) Args.Font->SetColor(ExpandableFontColor);
        if (Args.RowNode->IsSubTotal()) Args.Font->SetColor(TotalLabelFontColor);
    }
}

void TMainFRM::GridDrawCell(TObject* Sender, TEventArgs* Args) {
    if (auto* args = dynamic_cast<TDrawCellEventArgs*>(Args)) ApplyCellRules(*args);
}

// The view hands the comparison the member indexes of the two members (not their positions in
// the sorted order), so the captions are compared here with the same collation the view's own
// caption comparer uses, and months by their number in the year.
Integer TMainFRM::GridCompareDimensionMembers(TDimensionState* DimState, Integer Index1, Integer Index2) {
    if (DimState == nullptr || !AnsiSameText(DimState->DisplayName(), "OrderDate")) return 0;
    switch (DimState->GetLevel(Index1)) {
    case 1:
    case 2:
        return AnsiCompareStr(DimState->GetCaption(Index1), DimState->GetCaption(Index2));
    case 3: {
        const Integer a = LongMonthNumber(DimState->GetCaption(Index1));
        const Integer b = LongMonthNumber(DimState->GetCaption(Index2));
        return (a > b) - (a < b);
    }
    default:
        return 0;
    }
}

namespace {

// What a page dimension lets through, for the explorer: its shown members (the first few and how
// many more), "(none)" when it shows none, empty when it shows all.
String PageFilterText(const TDimensionState& State) {
    // The shown members are the leaves left visible (a parent or group stands for its leaves, an
    // empty group for nothing).
    std::vector<String> shown;
    Integer hidden = 0;
    for (Integer m = 0; m < State.MemberCount(); ++m) {
        if (!State.IsLeaf(m) || State.Member(m)->IsGroup()) continue;
        if (State.GetVisible(m))
            shown.push_back(State.GetCaption(m));
        else
            ++hidden;
    }
    if (hidden == 0) return String();
    if (shown.empty()) return "(none)";
    // A line the explorer's width can hold: the first few and how many more.
    constexpr size_t named = 3;
    String text;
    for (size_t i = 0; i < shown.size() && i < named; ++i)
        text += (i > 0 ? ", " : "") + shown[i];
    if (shown.size() > named) text += Format(" and %d more", {static_cast<Integer>(shown.size() - named)});
    return text;
}

} // namespace

bool TMainFRM::ExplorerLines(Integer DataCol, Integer DataRow, std::vector<String>& Lines) {
    TGridInfo* view = Grid->GridInfo();
    if (view == nullptr || !view->GetActive()) return false;
    if (DataCol < 0 || DataRow < 0 || DataCol >= view->GetVisibleDataCols() || DataRow >= view->GetVisibleDataRows())
        return false;
    TLabelNode* rowNode = view->Row2LabelNode(DataRow);
    TLabelNode* colNode = view->Col2LabelNode(DataCol);
    Integer summary = 0;
    TFunction function = TFunction::stSum;
    TSubFunction subFunction = TSubFunction::sstValue;
    view->Col2SumFun(DataCol, summary, function, subFunction);
    TSummaryInfo* info = summary >= 0 && summary < view->SummarySettings()->Count()
                             ? view->SummarySettings()->Items(summary)
                             : nullptr;
    if (info == nullptr) return false;

    Lines.clear();
    const TIntegerArray* ids = view->ActiveDimIDs();
    const TIntegerArray* sumIndex = view->RowColNodes2SumIndex(rowNode, colNode);
    for (Integer i = 0; ids != nullptr && i < ids->Count(); ++i) {
        TDimensionState* state = view->DimState(ids->GetItem(i));
        if (state == nullptr) continue;
        const Integer member = sumIndex != nullptr && i < sumIndex->Count() ? sumIndex->GetItem(i) : -1;
        Lines.push_back(state->DisplayName() + ": " + (member < 0 ? String("SubTotal") : state->GetCaption(member)));
    }
    // A page dimension with hidden members decides the value too: it counts only the members
    // shown. One with every member shown decides nothing and is left out.
    const TIntegerArray* pages = view->PageDimIDs();
    for (Integer i = 0; pages != nullptr && i < pages->Count(); ++i)
        if (TDimensionState* state = view->DimState(pages->GetItem(i))) {
            const String shown = PageFilterText(*state);
            if (!shown.empty()) Lines.push_back(state->DisplayName() + ": " + shown);
        }
    Lines.push_back(" ");
    Lines.push_back("Summary: " + info->DisplayName());
    TFunctionDef* def = view->FunctionDefs() != nullptr ? view->FunctionDefs()->FunctionDef(function) : nullptr;
    Lines.push_back("Function: " + (def != nullptr ? def->DisplayName() : FunctionStrings[function]));
    Lines.push_back("Subfunction: " + SubFunctionStrings[subFunction]);
    Double value = 0;
    String text;
    if (view->GridSummaryArray() != nullptr &&
        view->GridSummaryArray()->GetData(rowNode, colNode, summary, function, subFunction, value))
        text = FormatFloat(info->GetFunctions(function)->GetSubFunctions(subFunction)->FormatString(), value);
    Lines.push_back("Value: " + text);
    return true;
}

void TMainFRM::GridMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y) {
    if (fmGridHelper == nullptr || !fmGridHelper->Visible() || !Quarlex1->Active()) return;
    TGridCoord cell = Grid->InternalGrid()->MouseCoord(X, Y);
    if (cell.X < 0 || cell.Y < 0) return;
    Integer col = cell.X, row = cell.Y;
    Grid->InternalGrid()->RawToDataCoord(col, row);
    std::vector<String> lines;
    if (!ExplorerLines(col, row, lines)) return;
    fmGridHelper->ShowLines(lines);
}

void TMainFRM::Gridhelper1Click(TObject* Sender) {
    if (fmGridHelper != nullptr && !fmGridHelper->Visible()) fmGridHelper->Show();
}

void TMainFRM::Settings1Click(TObject* Sender) {
    if (SettingsFRM == nullptr) return;
    TVisualSettings* vs = Grid->VisualSettings();
    SettingsFRM->LoadFrom(*vs);
    if (SettingsFRM->ShowModal() == mrOk) SettingsFRM->SaveTo(*vs);
}

} // namespace vxdemo
