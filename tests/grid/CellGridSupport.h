#pragma once
// A small cube over a SQLite table, a view of it and the cell grid that shows it, on a form of
// the shared UI fixture; helpers to lay the view out, grab the grid and find cells and nodes.

#include <QDir>
#include <QImage>
#include <QPainter>

#include <map>

#include "engine/CubeTestDb.h"
#include "grid/kvInternalGrid.h"
#include "grid/kvQuickMenu.h"
#include "platform/ui/qt/ImgList.h"
#include "platform/ui/qt/QtCanvas.h"
#include "ui/UiTestSupport.h"

namespace cellgridtest {

using namespace kv;
using namespace uitest;
using namespace cubetest;

// The grid component's place: it owns the view and the cell grid.
class TGridHost : public TCustomControl {
public:
    explicit TGridHost(TComponent* owner) : TCustomControl(owner) {}
};

// Dimensions region (North, South, West), product (Bolts, Nuts) and year (2001, 2002), a page
// dimension p, and the two-level H = X1 > (Y1, Y2), X2 > Y3; summaries v and w.
struct CellGridFixture : FormFixture {
    struct TRow {
        const char *region, *product, *year, *h1, *h2;
        double v;
    };
    std::vector<TRow> rows = {
        {"North", "Bolts", "2001", "X1", "Y1", 1}, {"North", "Nuts", "2002", "X1", "Y2", 2},
        {"South", "Bolts", "2002", "X2", "Y3", 4}, {"West", "Nuts", "2001", "X1", "Y1", 8},
        {"West", "Bolts", "2002", "X2", "Y3", 16},
    };
    TCubeDb db;
    std::unique_ptr<TCustomQuarlex> cubeHolder;
    TCustomQuarlex* cube = nullptr;
    TGridHost* host = nullptr;
    TGridInfo* view = nullptr;
    TInternalGrid* grid = nullptr;
    std::map<String, Integer> dim;

    void SetUp() override {
        FormFixture::SetUp();
        form->SetBounds(40, 40, 700, 500);
        db.Exec("CREATE TABLE t (id INTEGER, region TEXT, product TEXT, year TEXT, p TEXT, h1 TEXT, h2 TEXT, "
                "v REAL, w REAL)");
        Integer id = 100;
        for (const TRow& r : rows)
            db.Exec("INSERT INTO t VALUES (:id, :a, :b, :c, 'P1', :d, :e, :v, :w)",
                    {Variant(id++), r.region, r.product, r.year, r.h1, r.h2, r.v, r.v * 10});
        cubeHolder = std::make_unique<TCustomQuarlex>(nullptr);
        cube = cubeHolder.get();
        cube->Options()->SetShowProgressBar(false);
        for (const char* f : {"region", "product", "year", "p", "h1", "h2"})
            AddDim(*cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*cube, "v");
        AddSum(*cube, "w");
        TDimSum* composite = cube->DefineCompositeDimension("H", TDimGroup::dgPage);
        for (const char* f : {"h1", "h2"})
            cube->DefineCompositeMember(composite, f);
        AddItem(*cube, "id", TFieldType::ftInteger, TDimSumType::dsUnknown);
        cube->DefineKeyFields({"id"});
        cube->SetDataSet(db.Query("select * from t order by rowid"));

        host = new TGridHost(form);
        host->SetParent(form);
        host->SetBounds(0, 0, 700, 500);
        view = new TGridInfo(host);
        grid = new TInternalGrid(host, view);
        grid->SetParent(host);
        grid->SetScrollBars(TScrollStyle::ssNone);
        grid->SetBorderStyle(TBorderStyle::bsNone);
        grid->SetBounds(0, 0, 600, 300);
        grid->SetDefaultColWidth(80);
        grid->SetDefaultRowHeight(20);
        view->SetCube(cube);
        cube->AddLinkedControl(view);
        view->AddLinkedControl(grid);
        cube->SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"region", "product", "year", "p"})
            dim[f] = cube->Dimensions()->FindFieldName(f);
        dim["H"] = cube->Dimensions()->FindFieldName("h1; h2");
        view->DimensionStates()->BeginUpdate();
        for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
            view->DimensionStates()->Items(i)->SetTotalAppearance(TTotalAppearance::taFirst);
        view->DimensionStates()->EndUpdate();
        Application()->ProcessMessages();
    }
    void TearDown() override {
        Application()->ProcessMessages();
        if (cube != nullptr) cube->SetActive(false);
        Application()->ProcessMessages();
        FormFixture::TearDown();
        cubeHolder.reset();
    }

    // Rows and columns by field name, every other dimension to the pages; the grid follows.
    void Layout(const std::vector<String>& rowNames, const std::vector<String>& colNames) {
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames)
            r.push_back(dim.at(n));
        for (const String& n : colNames)
            c.push_back(dim.at(n));
        for (Integer id = 0; id < cube->Dimensions()->Count(); ++id)
            if (std::find(r.begin(), r.end(), id) == r.end() && std::find(c.begin(), c.end(), id) == c.end())
                p.push_back(id);
        view->BeginChange();
        for (auto [ids, group] :
             {std::pair{&r, TDimGroup::dgRow}, {&c, TDimGroup::dgCol}, {&p, TDimGroup::dgPage}})
            for (Integer id : *ids)
                view->DimState(id)->SetDimGroup(group);
        SetList(view->RowDimIDs(), r);
        SetList(view->ColDimIDs(), c);
        SetList(view->PageDimIDs(), p);
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
    }
    void Levels(TSubLevelNodeType lowest) {
        view->SetLowestSubLevelNode(lowest);
        Application()->ProcessMessages();
    }
    TDimensionState* State(const String& name) { return view->DimState(dim.at(name)); }
    // The first node of a tree with that label, in preorder.
    TLabelNode* Node(TLabelNodes* tree, const String& label) {
        TLabelNode* found = nullptr;
        if (tree != nullptr)
            tree->ForEach([&](TLabelNode* n) {
                if (found == nullptr && n->LabelText() == label) found = n;
            });
        return found;
    }
    QImage Shot() {
        ShowForm();
        grid->Invalidate();
        QApplication::processEvents();
        return Grab(grid);
    }
    // The client rectangle of a raw cell.
    TRect Cell(Integer col, Integer row) { return grid->CellRect(col, row); }
    TPoint Centre(const TRect& r) { return TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
};

// Saves the picture beside the test log (the working folder) when a comparison fails.
inline void SaveForInspection(const QImage& image, const String& name) {
    image.save(QDir::current().filePath(QString::fromStdString(name + ".png")));
}

} // namespace cellgridtest
