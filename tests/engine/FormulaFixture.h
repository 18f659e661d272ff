/*
 * Builds an SQLite table t with Region, Product and one REAL column per summary, then makes a cube
 * over it with Region on rows and Product on columns, linked to a grid view and activated in the
 * constructor. Tests turn member texts into sum indexes with Position and Index and define
 * calculated summaries with Calculated. They read a cell with Read, which asks the summary for its
 * stSum aggregate and maps a refusal to nullopt. Every member function depends on the view and
 * cube the constructor set up.
 */
#pragma once
// A small cube for the formula tests: Region (rows) × Product (columns), summaries over a
// SQLite table the test fills, and calculated summaries evaluated at any cell.
#include "CubeTestDb.h"

#include <optional>

#include "engine/kvFormula.h"

namespace formulatest {

using namespace cubetest;

struct TFormulaCube {
    struct TFact {
        String Region, Product;
        std::vector<Double> Values;
    };

    // sums: the summaries' field names (also their display names).
    TFormulaCube(const std::vector<String>& sums, const std::vector<TFact>& facts) {
        String columns = "Region TEXT, Product TEXT";
        for (const String& s : sums)
            columns += ", " + s + " REAL";
        db.Exec("CREATE TABLE t (" + columns + ")");
        // All rows go in one transaction, committed before the cube queries the table.
        db.Exec("BEGIN");
        for (const TFact& f : facts) {
            std::vector<Variant> values{Variant(f.Region), Variant(f.Product)};
            String marks = ":r, :p";
            for (Double v : f.Values) {
                values.emplace_back(v);
                // Names follow the position in values, so the first value is :v3 after the two
                // text entries, keeping each placeholder unique within a row.
                marks += ", :v" + IntToStr(values.size());
            }
            db.Exec("INSERT INTO t VALUES (" + marks + ")", values);
        }
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        AddItem(cube, "Region", TFieldType::ftString, TDimSumType::dsDimension)
            ->SetDimGroup(TDimGroup::dgRow);
        AddItem(cube, "Product", TFieldType::ftString, TDimSumType::dsDimension)
            ->SetDimGroup(TDimGroup::dgCol);
        for (const String& s : sums)
            AddSum(cube, s);
        // The dataset, view and link are all set before activation, so the first computation
        // already has the view attached.
        cube.SetDataSet(db.Query("select * from t"));
        view = new TGridInfo(&grid);
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
    }
    ~TFormulaCube() { Application()->ProcessMessages(); }

    // The position in the view of a member of a dimension, by its text.
    Integer Position(const String& field, const String& member) const {
        const Integer dim = cube.Dimensions()->FindFieldName(field);
        const TDimension* d = cube.Dimensions()->Items(dim);
        const TDimensionState* state = view->DimState(dim);
        const TStringArray* captions = d->CurrentCaptions();
        // The scan stops at the shorter of the two lists; the result is the view's state index for
        // the member, not the caption's own index.
        for (Integer m = 0; m < state->StateIndexOfCubeMember()->Count() && m < captions->Count(); ++m)
            if (captions->GetItem(m) == member) return state->StateIndexOfCubeMember()->GetItem(m);
        // A missing member is a non-fatal failure and yields -1, the same value Index uses for a
        // total.
        ADD_FAILURE() << "no member " << member;
        return -1;
    }
    // The sum index of a cell; an empty text stands for the total.
    std::vector<Integer> Index(const String& region, const String& product) const {
        std::vector<Integer> index;
        // One entry per active dimension, in the view's order. For example, Index("N", "") gives
        // the position of N for Region and -1 for Product.
        for (Integer i = 0; i < view->ActiveDimIDs()->Count(); ++i) {
            const Integer dim = view->ActiveDimIDs()->GetItem(i);
            const bool isRegion = dim == cube.Dimensions()->FindFieldName("Region");
            const String& text = isRegion ? region : product;
            index.push_back(text.empty() ? -1 : Position(isRegion ? "Region" : "Product", text));
        }
        return index;
    }
    TSummaryInfo* Setting(const String& name) const { return view->SummarySettings()->FindDisplayName(name); }
    // A calculated summary (added once, its formula replaced).
    TSummaryInfo* Calculated(const String& name, const String& formula) {
        TSummaryInfo* info = Setting(name);
        // The first call adds the summary; later calls with the same name only replace its
        // formula.
        if (info == nullptr) return view->SummarySettings()->AddSummary(name, formula);
        info->SetFormula(formula);
        return info;
    }
    std::optional<Double> Read(TSummaryInfo* info, const std::vector<Integer>& index) {
        // The aggregate gets its own array built from the vector, so the caller's index stays as
        // it was.
        const auto copy = Array(index);
        Double value = -12345;
        if (!info->GetAggregate(copy.get(), TFunction::stSum, value)) return std::nullopt;
        return value;
    }
    static std::unique_ptr<TIntegerArray> Array(const std::vector<Integer>& index) {
        auto array = std::make_unique<TIntegerArray>();
        for (Integer e : index)
            array->Add(e);
        return array;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    TWinControl grid{nullptr};
    TGridInfo* view = nullptr;
};

} // namespace formulatest
