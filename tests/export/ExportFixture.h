#pragma once
// A pivot grid on a form over a small SQLite fact table (region, product, year, v), for the
// exporters' tests: rows and columns are chosen by field name, every header level expanded.

#include <tuple>

#include "engine/CubeTestDb.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "ui/UiTestSupport.h"

namespace exporttest {

using namespace kv;
using namespace uitest;
using namespace cubetest;

using TFact = std::tuple<String, String, String, double>; // region, product, year, v

// Three regions by two products by two years, v counting up from 0.
inline std::vector<TFact> StandardFacts() {
    std::vector<TFact> facts;
    double v = 0;
    for (const char* r : {"North", "South", "West"})
        for (const char* p : {"Bolts", "Nuts"})
            for (const char* y : {"2001", "2002"})
                facts.emplace_back(r, p, y, v++);
    return facts;
}

struct ExportGridFixture : FormFixture {
    TCubeDb db;
    std::unique_ptr<TCustomQuarlex> cube;
    TQuarlexGrid* grid = nullptr;

    void SetUp() override {
        FormFixture::SetUp();
        form->SetBounds(40, 40, 760, 420);
    }
    void TearDown() override {
        Application()->ProcessMessages();
        FormFixture::TearDown();
        cube.reset();
    }
    Integer DimId(const char* field) const { return cube->Dimensions()->FindFieldName(field); }

    // Rows and columns by field name, in order; only the sum, one header row per column dimension.
    // Without totals every dimension hides its total.
    void MakeGrid(const std::vector<TFact>& facts, const std::vector<const char*>& rows,
                  const std::vector<const char*>& cols, bool totals = true) {
        db.Exec("CREATE TABLE t (region TEXT, product TEXT, year TEXT, v REAL)");
        for (const TFact& f : facts)
            db.Exec("INSERT INTO t VALUES (:a, :b, :c, :v)",
                    {std::get<0>(f), std::get<1>(f), std::get<2>(f), std::get<3>(f)});
        ShowGrid({"region", "product", "year"}, rows, cols, totals);
    }

    // The same over any text dimensions: facts are the dimension values, then v (null stays null).
    void MakeGrid(const std::vector<const char*>& dims, const std::vector<std::vector<Variant>>& facts,
                  const std::vector<const char*>& rows, const std::vector<const char*>& cols, bool totals = true) {
        String columns, params;
        for (const char* d : dims) {
            columns += String(d) + " TEXT, ";
            params += ":" + String(d) + ", ";
        }
        db.Exec("CREATE TABLE t (" + columns + "v REAL)");
        for (const auto& f : facts)
            db.Exec("INSERT INTO t VALUES (" + params + ":v)", f);
        ShowGrid(dims, rows, cols, totals);
    }

    void ShowGrid(const std::vector<const char*>& dims, const std::vector<const char*>& rows,
                  const std::vector<const char*>& cols, bool totals) {
        cube = std::make_unique<TCustomQuarlex>(nullptr);
        cube->Options()->SetShowProgressBar(false);
        for (const char* f : dims)
            AddDim(*cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(*cube, "v");
        cube->SetDataSet(db.Query("select * from t order by rowid"));
        grid = new TQuarlexGrid(form);
        grid->SetParent(form);
        grid->SetBounds(0, 0, 740, 400);
        grid->SetQuarlex(cube.get());
        cube->SetActive(true);
        Application()->ProcessMessages();
        TGridInfo* view = grid->GridInfo();
        view->SetLowestSubLevelNode(TSubLevelNodeType::ltSummary);
        view->BeginChange();
        view->RowDimIDs()->Clear();
        view->ColDimIDs()->Clear();
        view->PageDimIDs()->Clear();
        for (const char* f : rows) {
            view->DimState(DimId(f))->SetDimGroup(TDimGroup::dgRow);
            view->RowDimIDs()->Add(DimId(f));
        }
        for (const char* f : cols) {
            view->DimState(DimId(f))->SetDimGroup(TDimGroup::dgCol);
            view->ColDimIDs()->Add(DimId(f));
        }
        view->EndChange(TGridInfoEvent::gePivot);
        Application()->ProcessMessages();
        if (!totals) {
            view->DimensionStates()->BeginUpdate();
            for (Integer i = 0; i < view->DimensionStates()->Count(); ++i)
                view->DimensionStates()->Items(i)->SetTotalAppearance(TTotalAppearance::taInvisible);
            view->DimensionStates()->EndUpdate();
            Application()->ProcessMessages();
        }
        for (const char* f : rows)
            view->ExpandAllNodes(view->DimState(DimId(f)));
        for (const char* f : cols)
            view->ExpandAllNodes(view->DimState(DimId(f)));
        Application()->ProcessMessages();
    }
};

} // namespace exporttest
