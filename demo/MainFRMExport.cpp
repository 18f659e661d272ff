// The chart tool bar, the export menu and the about command of the main window.

#include "demo/MainFRM.h"

namespace vxdemo {

void TMainFRM::SetButton(TToolButton* Button, Integer ImageIndex, const String& Hint) {
    Button->SetImageIndex(ImageIndex);
    Button->SetHint(Hint);
}

void TMainFRM::Userows1Click(TObject* Sender) {
    SetButton(DimBtn, 0, "Use rows");
}
void TMainFRM::Usecolumns1Click(TObject* Sender) {
    SetButton(DimBtn, 1, "Use columns");
}
void TMainFRM::Highestvaluesishot1Click(TObject* Sender) {
    SetButton(ColorBtn, 3, "Highest values is hot");
}
void TMainFRM::Lowestvaluesishot1Click(TObject* Sender) {
    SetButton(ColorBtn, 2, "Lowest values is hot");
}
void TMainFRM::Sortinglikeinthegrid1Click(TObject* Sender) {
    SetButton(SortBtn, 6, "Sorting like in the grid");
}
void TMainFRM::Sortingbynames1Click(TObject* Sender) {
    SetButton(SortBtn, 5, "Sorting by names");
}
void TMainFRM::Sortingbyvalues1Click(TObject* Sender) {
    SetButton(SortBtn, 4, "Sorting by values");
}
void TMainFRM::Bar1Click(TObject* Sender) {
    SetButton(SeriesBtn, 8, "Bar series");
}
void TMainFRM::Line1Click(TObject* Sender) {
    SetButton(SeriesBtn, 10, "Line series");
}
void TMainFRM::Horizontalbar1Click(TObject* Sender) {
    SetButton(SeriesBtn, 9, "Horizontal bar series");
}
void TMainFRM::Point1Click(TObject* Sender) {
    SetButton(SeriesBtn, 7, "Point series");
}
void TMainFRM::Pie1Click(TObject* Sender) {
    SetButton(SeriesBtn, 11, "Pie series");
}
void TMainFRM::Area1Click(TObject* Sender) {
    SetButton(SeriesBtn, 12, "Area series");
}

void TMainFRM::ResetChartToolbar() {
    Userows1Click(nullptr);
    Highestvaluesishot1Click(nullptr);
    Sortinglikeinthegrid1Click(nullptr);
    Bar1Click(nullptr);
}

void TMainFRM::CreateChart() {}

void TMainFRM::WireExportMenu() {
    // Commands whose library part is not in this build stay visible but cannot be chosen.
    for (const char* name : {"ExporttoMSExcelFile", "UsingOLE1", "SimpleHTMLreport1", "AdvancedHTMLreport1",
                             "XMLforMSOffice1", "XMLforAnalysis1", "Linesarecarriedconsistently1", "Gridsimilar1",
                             "RTF1", "Exporttometafile1", "Directprint1", "About1"})
        if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(name))) item->SetEnabled(item->OnClick != nullptr);
    ToolButton4->SetEnabled(ToolButton4->OnClick != nullptr);
}

} // namespace vxdemo
