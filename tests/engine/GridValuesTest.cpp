// The value blocks of a view: what is computed for which summaries, functions and sub-functions,
// reads by grid position and by node, the function a shortened column shows, the fill against
// per-cell reads and against SQLite, the parent cells of hierarchies, a failed rebuild, and a
// layout whose capacity is far beyond what could ever be allocated.
#include "CubeTestDb.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace cubetest;

namespace {

void SetList(TIntegerArray* list, const std::vector<Integer>& ids) {
    list->Clear();
    for (Integer id : ids)
        list->Add(id);
}

struct TGridHost {
    TWinControl Grid{nullptr};
    TGridInfo* View = new TGridInfo(&Grid);
};

std::vector<TLabelNode*> NodesOf(const TLabelNodes* tree) {
    std::vector<TLabelNode*> nodes;
    if (tree != nullptr) tree->ForEach([&](TLabelNode* node) { nodes.push_back(node); });
    return nodes;
}

// Flat dimensions a, b, c and the page dimension p; the three-level H = h1 > h2 > h3 and the
// two-level K = k1 > k2; summaries v and w. Rows are random for a seed, or given.
struct GridValues : ::testing::Test {
    struct TRow {
        String a, b, c, p, h1, h2, h3, k1, k2;
        double v, w;
    };

    static std::vector<TRow> RandomRows(unsigned seed, int count) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return int(random() % n); };
        std::vector<TRow> rows;
        for (int i = 0; i < count; ++i) {
            const int h1 = pick(2), h2 = pick(2), h3 = pick(3), k1 = pick(3), k2 = pick(2);
            rows.push_back({"A" + IntToStr(pick(4)), "B" + IntToStr(pick(3)), "C" + IntToStr(pick(3)),
                            "P" + IntToStr(pick(2)), "X" + IntToStr(h1), "Y" + IntToStr(h1) + IntToStr(h2),
                            "Z" + IntToStr(h1) + IntToStr(h2) + IntToStr(h3), "K" + IntToStr(k1),
                            "L" + IntToStr(k1) + IntToStr(k2), double(pick(2001) - 1000) / 8,
                            double(pick(50))});
        }
        return rows;
    }

    void Open(const std::vector<TRow>& data) {
        rows = data;
        db.Exec(
            "CREATE TABLE t (a TEXT, b TEXT, c TEXT, p TEXT, h1 TEXT, h2 TEXT, h3 TEXT, k1 TEXT, k2 TEXT, "
            "v REAL, w REAL)");
        db.Exec("BEGIN");
        for (const TRow& r : rows)
            db.Exec("INSERT INTO t VALUES (:a, :b, :c, :p, :h1, :h2, :h3, :k1, :k2, :v, :w)",
                    {r.a, r.b, r.c, r.p, r.h1, r.h2, r.h3, r.k1, r.k2, r.v, r.w});
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        for (const char* f : {"a", "b", "c", "p", "h1", "h2", "h3", "k1", "k2"})
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        AddSum(cube, "w");
        TDimSum* h = cube.DefineCompositeDimension("H", TDimGroup::dgPage);
        for (const char* f : {"h1", "h2", "h3"})
            cube.DefineCompositeMember(h, f);
        TDimSum* k = cube.DefineCompositeDimension("K", TDimGroup::dgPage);
        for (const char* f : {"k1", "k2"})
            cube.DefineCompositeMember(k, f);
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : {"a", "b", "c", "p", "h1", "h2", "h3", "k1", "k2"}) {
            dim[f] = cube.Dimensions()->FindFieldName(f);
            fields[dim[f]] = {f};
        }
        dim["H"] = cube.Dimensions()->FindFieldName("h1; h2; h3");
        dim["K"] = cube.Dimensions()->FindFieldName("k1; k2");
        fields[dim["H"]] = {"h1", "h2", "h3"};
        fields[dim["K"]] = {"k1", "k2"};
        ASSERT_EQ(State("H")->LevelCount(), 3);
        ASSERT_EQ(State("K")->LevelCount(), 2);
    }
    void TearDown() override { Application()->ProcessMessages(); }

    TDimensionState* State(const String& name) { return view->DimState(dim.at(name)); }
    TSummaryInfo* Summary(Integer index) { return view->SummarySettings()->Items(index); }
    void Show(Integer summary, TFunction f, TSubFunction s, bool visible) {
        Summary(summary)->GetFunctions(f)->GetSubFunctions(s)->SetVisible(visible);
    }

    void Layout(const std::vector<String>& rowNames, const std::vector<String>& colNames) {
        std::vector<Integer> r, c, p;
        for (const String& n : rowNames)
            r.push_back(dim.at(n));
        for (const String& n : colNames)
            c.push_back(dim.at(n));
        for (Integer id = 0; id < cube.Dimensions()->Count(); ++id)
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
    }
    // Expands every node of both trees until none is left, by drill or by hierarchy as choose
    // says, in one bracket.
    void ExpandAll(const std::function<bool(TLabelNode*)>& byChildren) {
        view->BeginChange();
        for (bool more = true; more;) {
            more = false;
            for (auto [tree, ids] : {std::pair{view->RowLabelNodes(), view->RowDimIDs()},
                                     {view->ColLabelNodes(), view->ColDimIDs()}})
                for (TLabelNode* node : NodesOf(tree)) {
                    if (node->Expanded() || !node->Expandable()) continue;
                    const bool children = node->ChildrenButton && (!node->DrillButton || byChildren(node));
                    if (children)
                        view->DoExpandLabelNodeChildren(node, ids);
                    else
                        view->DoExpandLabelNode(node, ids);
                    more = true;
                }
        }
        view->RebuildVisibleDimIDs();
        view->EndChange(TGridInfoEvent::geToggleDimValue);
    }

    // The (field, value) conditions of a sum index: a member of a hierarchy names its path.
    std::vector<std::pair<String, String>> Conditions(const TIntegerArray& index) {
        std::vector<std::pair<String, String>> out;
        for (Integer i = 0; i < index.Count(); ++i) {
            const Integer dimID = view->ActiveDimIDs()->GetItem(i);
            TDimensionState* state = view->DimState(dimID);
            std::vector<String> path;
            for (Integer m = index.GetItem(i); m >= 0; m = state->GetParentIndex(m))
                path.insert(path.begin(), state->GetMemberAsString(m));
            for (std::size_t level = 0; level < path.size(); ++level)
                out.emplace_back(fields.at(dimID)[level], path[level]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // SUM and COUNT of summary field over the rows of those conditions, from one GROUP BY per
    // set of fields.
    std::optional<std::pair<Double, Integer>> Reference(const String& summary,
                                                        const std::vector<std::pair<String, String>>& where) {
        String fieldList;
        std::vector<String> values;
        for (const auto& [field, value] : where) {
            fieldList += (fieldList.empty() ? "" : ", ") + field;
            values.push_back(value);
        }
        auto& groups = groupBy[summary + "|" + fieldList];
        if (groups.empty()) {
            TSQLiteQuery* q =
                db.Query("select " + fieldList + (fieldList.empty() ? "" : ", ") + "sum(" + summary +
                         "), count(*) from t" + (fieldList.empty() ? "" : " group by " + fieldList));
            q->Open();
            const int n = int(where.size());
            for (; !q->Eof(); q->Next()) {
                std::vector<String> key;
                for (int f = 0; f < n; ++f)
                    key.push_back(q->Fields().Fields(f)->AsString());
                groups[key] = {q->Fields().Fields(n)->AsFloat(),
                               Integer(q->Fields().Fields(n + 1)->AsInteger())};
            }
            q->Close();
            groups[{"<queried>"}] = {0, 0};
        }
        auto it = groups.find(values);
        if (it == groups.end()) return std::nullopt;
        return it->second;
    }

    // Every item of a block against GetAggregate of the cell of its two nodes.
    void ExpectBlockEqualsPerCellReads(Integer summary, TFunction f) {
        SCOPED_TRACE("summary " + IntToStr(summary) + ", function " + IntToStr(Integer(f)));
        TFuncData* data = view->GridSummaryArray()->GetFuncData(summary, f, TSubFunction::sstValue);
        ASSERT_NE(data, nullptr);
        std::vector<TLabelNode*> rowNodes = NodesOf(view->RowLabelNodes()),
                                 colNodes = NodesOf(view->ColLabelNodes());
        if (rowNodes.empty()) rowNodes.push_back(nullptr);
        if (colNodes.empty()) colNodes.push_back(nullptr);
        ASSERT_EQ(data->RowCount(), Integer(rowNodes.size()));
        ASSERT_EQ(data->ColCount(), Integer(colNodes.size()));
        Integer values = 0;
        for (TLabelNode* r : rowNodes)
            for (TLabelNode* c : colNodes) {
                Double expected = 0;
                const bool has =
                    Summary(summary)->GetAggregate(view->RowColNodes2SumIndex(r, c), f, expected);
                const TFuncData::TItem* item = data->GetItem(c ? c->NodeID : 0, r ? r->NodeID : 0);
                ASSERT_NE(item, nullptr);
                ASSERT_EQ(item->HasValue, has)
                    << "row node " << (r ? r->NodeID : 0) << ", column node " << (c ? c->NodeID : 0);
                if (has) {
                    EXPECT_EQ(item->Value, expected);
                    ++values;
                }
                Double read = -1;
                EXPECT_EQ(view->GridSummaryArray()->GetData(r, c, summary, f, TSubFunction::sstValue, read),
                          has);
                if (has) {
                    EXPECT_EQ(read, expected);
                }
            }
        EXPECT_GT(values, 0);
    }

    std::vector<TRow> rows;
    TCubeDb db;
    TQuarlex cube{nullptr};
    TGridHost host;
    TGridInfo* view = nullptr;
    std::map<String, Integer> dim;
    std::map<Integer, std::vector<String>> fields;
    std::map<String, std::map<std::vector<String>, std::pair<Double, Integer>>> groupBy;
};

} // namespace

TEST_F(GridValues, WithoutRowAndColumnDimensionsOneItemHoldsTheGrandTotal) {
    Open(RandomRows(1, 60));
    Show(0, TFunction::stCount, TSubFunction::sstValue, true);
    Layout({}, {});
    TGridSummaryArray* array = view->GridSummaryArray();
    ASSERT_NE(array, nullptr);
    const auto expected = Reference("v", {});
    ASSERT_TRUE(expected);
    for (auto [f, value] :
         {std::pair{TFunction::stSum, expected->first}, {TFunction::stCount, Double(expected->second)}}) {
        TFuncData* data = array->GetFuncData(0, f, TSubFunction::sstValue);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->ItemCount(), 1u);
        Double read = 0;
        ASSERT_TRUE(view->GetDataAsDouble(nullptr, nullptr, 0, f, TSubFunction::sstValue, read));
        EXPECT_NEAR(read, value, 1e-9);
        ASSERT_TRUE(array->GetData(0, 0, 0, f, TSubFunction::sstValue, read));
        EXPECT_NEAR(read, value, 1e-9);
    }
    // The one row and the one column are all there is.
    Double untouched = 42;
    for (auto [row, col] : {std::pair{1, 0}, {0, 1}, {-1, 0}, {0, -1}})
        EXPECT_FALSE(array->GetData(row, col, 0, TFunction::stSum, TSubFunction::sstValue, untouched));
    // By data column: v's Sum and Count and w's Sum.
    ASSERT_EQ(view->GetVisibleDataCols(), 3);
    for (auto [row, col] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {0, 3}})
        EXPECT_FALSE(view->GetDataAsDouble(row, col, untouched));
    EXPECT_EQ(untouched, 42);
}

TEST_F(GridValues, BlocksExistForTheVisibleSummariesFunctionsAndSubFunctions) {
    Open(RandomRows(2, 80));
    // v: Sum shown through a percentage only (its value hidden), Count as value and rank.
    Show(0, TFunction::stSum, TSubFunction::sstPercentByRow, true);
    Show(0, TFunction::stSum, TSubFunction::sstValue, false);
    Show(0, TFunction::stCount, TSubFunction::sstValue, true);
    Show(0, TFunction::stCount, TSubFunction::sstRankByCol, true);
    // w hidden: no function visible.
    Summary(1)->SetVisible(false);
    Layout({"a"}, {"c"});
    TGridSummaryArray* array = view->GridSummaryArray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 1);
    EXPECT_EQ(array->FindFunctionArray(1), nullptr);
    EXPECT_EQ(array->GetFuncData(1, TFunction::stSum, TSubFunction::sstValue), nullptr);
    Double value = 5;
    EXPECT_FALSE(view->GetDataAsDouble(nullptr, nullptr, 1, TFunction::stSum, TSubFunction::sstValue, value));
    EXPECT_EQ(value, 5);

    TGridFunctionArray* functions = array->FunctionArray(0);
    ASSERT_EQ(functions->Count(), 2);
    EXPECT_EQ(functions->Function(0), TFunction::stSum);
    EXPECT_EQ(functions->Function(1), TFunction::stCount);
    struct Case {
        TFunction f;
        TSubFunction s;
        bool block;
    };
    for (const Case& c : std::vector<Case>{{TFunction::stSum, TSubFunction::sstValue, true},
                                           {TFunction::stSum, TSubFunction::sstPercentByRow, true},
                                           {TFunction::stSum, TSubFunction::sstRankByRow, false},
                                           {TFunction::stCount, TSubFunction::sstValue, true},
                                           {TFunction::stCount, TSubFunction::sstRankByCol, true},
                                           {TFunction::stAverage, TSubFunction::sstValue, false}})
        EXPECT_EQ(array->GetFuncData(0, c.f, c.s) != nullptr, c.block) << Integer(c.f) << " " << Integer(c.s);
    // The hidden value still reads the function's values; the sub-function's block is its own.
    TLabelNode* a0 = static_cast<TLabelNode*>(view->VisibleRowNodes()->GetItem(1));
    TLabelNode* c0 = static_cast<TLabelNode*>(view->VisibleColNodes()->GetItem(1));
    const auto expected = Reference("v", Conditions(*view->RowColNodes2SumIndex(a0, c0)));
    ASSERT_TRUE(expected);
    ASSERT_TRUE(array->GetData(a0, c0, 0, TFunction::stSum, TSubFunction::sstValue, value));
    EXPECT_NEAR(value, expected->first, 1e-9);
    EXPECT_NE(array->GetFuncData(0, TFunction::stSum, TSubFunction::sstPercentByRow),
              array->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue));
    // Four data columns per column leaf: Sum%, Count, Count rank.
    EXPECT_EQ(view->DataColumnsPerColNode(), 3);
}

TEST_F(GridValues, AColumnAboveTheSubFunctionLevelShowsItsOwnSummarysFunction) {
    Open(RandomRows(3, 80));
    // v shows Sum, w only Count (its value) and Count's rank.
    Show(1, TFunction::stCount, TSubFunction::sstRankByRow, true);
    Show(1, TFunction::stCount, TSubFunction::sstValue, true);
    Show(1, TFunction::stSum, TSubFunction::sstValue, false);
    Layout({"a"}, {"c"});
    for (TSubLevelNodeType level : {TSubLevelNodeType::ltSummary, TSubLevelNodeType::ltFunction}) {
        view->SetLowestSubLevelNode(level);
        SCOPED_TRACE(Integer(level));
        ASSERT_EQ(view->GetVisibleDataCols() % 2, 0);
        Integer wColumns = 0;
        for (Integer col = 0; col < view->GetVisibleDataCols(); ++col) {
            Integer summary;
            TFunction f;
            TSubFunction s;
            view->Col2SumFun(col, summary, f, s);
            EXPECT_EQ(f, summary == 0 ? TFunction::stSum : TFunction::stCount);
            EXPECT_EQ(s, TSubFunction::sstValue);
            for (Integer row = 0; row < view->GetVisibleDataRows(); ++row) {
                Double value = -1;
                const auto expected =
                    Reference(summary == 0 ? "v" : "w", Conditions(*view->RowCol2SumIndex(row, col)));
                ASSERT_EQ(view->GetDataAsDouble(row, col, value), expected.has_value());
                if (expected) {
                    EXPECT_NEAR(value, summary == 0 ? expected->first : expected->second, 1e-9);
                }
            }
            wColumns += summary == 1;
        }
        EXPECT_EQ(wColumns, view->GetVisibleDataCols() / 2);
        // The view's own fields hold the first summary's choice.
        EXPECT_EQ(view->DefaultFunction(), TFunction::stSum);
        EXPECT_EQ(view->DefaultSubFunction(), TSubFunction::sstValue);
    }
}

TEST_F(GridValues, EveryCellOfEveryNodeEqualsAGroupByPerLevel) {
    Open(RandomRows(4, 120));
    Show(0, TFunction::stCount, TSubFunction::sstValue, true);
    Layout({"H", "a"}, {"K", "c"});
    // Rows open by hierarchy where they can, columns by drill where they can.
    ExpandAll([](TLabelNode* node) { return node->DimGroup() == TDimGroup::dgRow; });
    std::vector<TLabelNode*> rowNodes = NodesOf(view->RowLabelNodes()),
                             colNodes = NodesOf(view->ColLabelNodes());
    ASSERT_GT(rowNodes.size(), 20u);
    ASSERT_GT(colNodes.size(), 10u);
    Integer cells = 0;
    for (TLabelNode* r : rowNodes)
        for (TLabelNode* c : colNodes) {
            const auto where = Conditions(*view->RowColNodes2SumIndex(r, c));
            for (auto [summary, field] : {std::pair{0, "v"}, {1, "w"}}) {
                const auto expected = Reference(field, where);
                Double sum = 0, count = 0;
                const bool has =
                    view->GetDataAsDouble(r, c, summary, TFunction::stSum, TSubFunction::sstValue, sum);
                ASSERT_EQ(has, expected.has_value()) << r->NodeID << " x " << c->NodeID;
                if (!has) continue;
                EXPECT_NEAR(sum, expected->first, 1e-9);
                if (summary == 0) {
                    ASSERT_TRUE(
                        view->GetDataAsDouble(r, c, 0, TFunction::stCount, TSubFunction::sstValue, count));
                    EXPECT_EQ(count, expected->second);
                }
                ++cells;
            }
        }
    EXPECT_GT(cells, 100);
    // A total under a hierarchy member shows the member itself.
    Integer totals = 0;
    for (TLabelNode* r : rowNodes) {
        if (!r->IsTotal() || r->Parent() == nullptr || r->Parent()->DimID != r->DimID) continue;
        ++totals;
        for (TLabelNode* c : colNodes) {
            Double own = 0, member = 0;
            const bool has = view->GetDataAsDouble(r, c, 0, TFunction::stSum, TSubFunction::sstValue, own);
            ASSERT_EQ(
                view->GetDataAsDouble(r->Parent(), c, 0, TFunction::stSum, TSubFunction::sstValue, member),
                has);
            if (has) {
                EXPECT_EQ(own, member);
            }
        }
    }
    EXPECT_GT(totals, 0);
}

// The fill scatters the non-empty cells of each line; reading every cell one by one must give
// the same items, with hierarchies, hidden members and every kind of total on both sides.
struct GridValuesRandom : GridValues, ::testing::WithParamInterface<unsigned> {};

TEST_P(GridValuesRandom, TheFillEqualsPerCellReads) {
    const unsigned seed = GetParam();
    Open(RandomRows(seed, 150));
    std::mt19937 random(seed);
    const TTotalAppearance kinds[] = {TTotalAppearance::taFirst, TTotalAppearance::taLast,
                                      TTotalAppearance::taInvisible};
    TDimensionStates* states = view->DimensionStates();
    states->BeginUpdate();
    for (Integer i = 0; i < states->Count(); ++i)
        states->Items(i)->SetTotalAppearance(kinds[random() % 3]);
    states->EndUpdate();
    for (TFunction f : {TFunction::stCount, TFunction::stAverage, TFunction::stMin, TFunction::stMedian})
        Show(0, f, TSubFunction::sstValue, true);
    const std::vector<std::vector<String>> layouts[] = {
        {{"H", "a"}, {"K", "c"}}, {{"a", "K"}, {"H"}}, {{"b"}, {"c", "H", "a"}}, {{"K", "H", "b"}, {}}};
    const auto& layout = layouts[seed % 4];
    Layout(layout[0], layout[1]);
    // Hide a member of a row dimension, of a column dimension and of a page dimension.
    states->BeginUpdate();
    for (const String& name :
         {layout[0].front(), layout[1].empty() ? String("p") : layout[1].back(), String("p")}) {
        TDimensionState* state = State(name);
        state->SetVisible(Integer(random() % state->MemberCount()), false);
    }
    states->EndUpdate();
    ExpandAll([&](TLabelNode*) { return random() % 2 == 0; });
    ASSERT_NE(view->GridSummaryArray(), nullptr);
    for (TFunction f :
         {TFunction::stSum, TFunction::stCount, TFunction::stAverage, TFunction::stMin, TFunction::stMedian})
        ExpectBlockEqualsPerCellReads(0, f);
    ExpectBlockEqualsPerCellReads(1, TFunction::stSum);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridValuesRandom, ::testing::Values(11u, 12u, 13u, 14u));
