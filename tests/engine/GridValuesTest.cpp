// The value blocks of a view: what is computed for which summaries, functions and sub-functions,
// reads by grid position and by node, the function a shortened column shows, the fill against
// per-cell reads and against SQLite, the parent cells of hierarchies, a failed rebuild, and a
// layout whose capacity is far beyond what could ever be allocated.
#include "CubeTestDb.h"

#include "bench/ProcStatus.h"
#include "engine/kvFormula.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>

using namespace cubetest;

namespace {

std::vector<TLabelNode*> NodesOf(const TLabelNodes* tree) {
    std::vector<TLabelNode*> nodes;
    if (tree != nullptr) tree->ForEach([&](TLabelNode* node) { nodes.push_back(node); });
    return nodes;
}

// Flat dimensions a, b, c and the page dimension p; the three-level H = h1 > h2 > h3,
// K = k1 > k2 > k3 and G = g1 > g2 > g3; summaries v and w. Rows are random for a seed.
// SUM, COUNT and MIN of a group.
struct TRef {
    Double Sum = 0;
    Integer Count = 0;
    Double Min = 0;
};

struct GridValues : ::testing::Test {
    static constexpr const char* Fields[] = {"a",  "b",  "c",  "p",  "h1", "h2", "h3",
                                             "k1", "k2", "k3", "g1", "g2", "g3"};

    static std::vector<std::vector<String>> RandomRows(unsigned seed, int count) {
        std::mt19937 random(seed);
        auto pick = [&](int n) { return IntToStr(int(random() % n)); };
        std::vector<std::vector<String>> rows;
        for (int i = 0; i < count; ++i) {
            const String h1 = pick(2), h2 = h1 + pick(2), h3 = h2 + pick(3);
            const String k1 = pick(3), k2 = k1 + pick(2), k3 = k2 + pick(2);
            const String g1 = pick(2), g2 = g1 + pick(2), g3 = g2 + pick(2);
            rows.push_back({"A" + pick(4), "B" + pick(3), "C" + pick(3), "P" + pick(2), "X" + h1, "Y" + h2,
                            "Z" + h3, "K" + k1, "L" + k2, "M" + k3, "G" + g1, "Q" + g2, "R" + g3,
                            FloatToStr(double(int(random() % 2001) - 1000) / 8), pick(50)});
        }
        return rows;
    }

    // Each row: the 13 texts of Fields, then v and w.
    void Open(const std::vector<std::vector<String>>& data) {
        String columns, parameters;
        for (const char* f : Fields) {
            columns += String(f) + " TEXT, ";
            parameters += String(":") + f + ", ";
        }
        db.Exec("CREATE TABLE t (" + columns + "v REAL, w REAL)");
        db.Exec("BEGIN");
        for (const auto& r : data) {
            std::vector<Variant> values(r.begin(), r.end() - 2);
            values.push_back(StrToFloat(r[13]));
            values.push_back(StrToFloat(r[14]));
            db.Exec("INSERT INTO t VALUES (" + parameters + ":v, :w)", values);
        }
        db.Exec("COMMIT");
        cube.Options()->SetShowProgressBar(false);
        for (const char* f : Fields)
            AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgPage);
        AddSum(cube, "v");
        AddSum(cube, "w");
        for (const char* name : {"H", "K", "G"}) {
            TDimSum* composite = cube.DefineCompositeDimension(name, TDimGroup::dgPage);
            const String prefix(1, char(std::tolower(name[0])));
            for (const char* level : {"1", "2", "3"})
                cube.DefineCompositeMember(composite, prefix + level);
        }
        cube.SetDataSet(db.Query("select * from t order by rowid"));
        view = host.View;
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        for (const char* f : Fields) {
            dim[f] = cube.Dimensions()->FindFieldName(f);
            fields[dim[f]] = {f};
        }
        for (const char* name : {"H", "K", "G"}) {
            const String prefix(1, char(std::tolower(name[0])));
            dim[name] = cube.Dimensions()->FindFieldName(prefix + "1; " + prefix + "2; " + prefix + "3");
            ASSERT_GE(dim[name], 0);
            fields[dim[name]] = {prefix + "1", prefix + "2", prefix + "3"};
            ASSERT_EQ(State(name)->LevelCount(), 3);
        }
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
    // SUM, COUNT and MIN of summary field over the rows of those conditions, from one GROUP BY per
    // set of fields.
    std::optional<TRef> Reference(const String& summary,
                                  const std::vector<std::pair<String, String>>& where) {
        String fieldList;
        std::vector<String> values;
        for (const auto& [field, value] : where) {
            fieldList += (fieldList.empty() ? "" : ", ") + field;
            values.push_back(value);
        }
        auto& groups = groupBy[summary + "|" + fieldList];
        if (groups.empty()) {
            TSQLiteQuery* q = db.Query("select " + fieldList + (fieldList.empty() ? "" : ", ") + "sum(" +
                                       summary + "), count(*), min(" + summary + ") from t" +
                                       (fieldList.empty() ? "" : " group by " + fieldList));
            q->Open();
            const int n = int(where.size());
            for (; !q->Eof(); q->Next()) {
                std::vector<String> key;
                for (int f = 0; f < n; ++f)
                    key.push_back(q->Fields().Fields(f)->AsString());
                groups[key] = {q->Fields().Fields(n)->AsFloat(),
                               Integer(q->Fields().Fields(n + 1)->AsInteger()),
                               q->Fields().Fields(n + 2)->AsFloat()};
            }
            q->Close();
            groups[{"<queried>"}] = {};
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

    TCubeDb db;
    TQuarlex cube{nullptr};
    TViewHost host;
    TGridInfo* view = nullptr;
    std::map<String, Integer> dim;
    std::map<Integer, std::vector<String>> fields;
    std::map<String, std::map<std::vector<String>, TRef>> groupBy;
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
         {std::pair{TFunction::stSum, expected->Sum}, {TFunction::stCount, Double(expected->Count)}}) {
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

// A root node made while its member was visible reads no value once the member is hidden, when
// the values are rebuilt without the trees (here by a new grid layout); the other roots keep
// theirs. The roots' keys are made without their path index: this is the visibility of that way.
TEST_F(GridValues, ARootWhoseMemberWasHiddenSinceTheTreeWasBuiltReadsNoValue) {
    Open(RandomRows(5, 80));
    Layout({"a"}, {"c"});
    TFuncData* before = view->GridSummaryArray()->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue);
    ASSERT_NE(before, nullptr);
    std::vector<TFuncData::TItem> items(before->Items(), before->Items() + before->ItemCount());
    TLabelNodes* roots = view->RowLabelNodes();
    ASSERT_GE(roots->Count(), 2);
    TLabelNode* hidden = roots->Items(0)->IsTotal() ? roots->Items(1) : roots->Items(0);
    State("a")->Member(hidden->MemberIndex)->SetVisible(false);
    view->BeginChange();
    view->EndChange(TGridInfoEvent::geNewGridLayout);
    ASSERT_EQ(view->RowLabelNodes(), roots);
    const TFuncData* after = view->GridSummaryArray()->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue);
    ASSERT_EQ(after->ItemCount(), items.size());
    for (Integer row = 0; row < after->RowCount(); ++row)
        for (Integer col = 0; col < after->ColCount(); ++col) {
            const TFuncData::TItem& was = items[size_t(col + row * after->ColCount())];
            const TFuncData::TItem* now = after->GetItem(col, row);
            if (row == hidden->NodeID) {
                EXPECT_FALSE(now->HasValue) << "column " << col;
            } else {
                EXPECT_EQ(now->HasValue, was.HasValue) << "row " << row << ", column " << col;
                if (was.HasValue && now->HasValue) EXPECT_EQ(now->Value, was.Value);
            }
        }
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
    EXPECT_NEAR(value, expected->Sum, 1e-9);
    EXPECT_NE(array->GetFuncData(0, TFunction::stSum, TSubFunction::sstPercentByRow),
              array->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue));
    // Three data columns per column leaf: Sum%, Count, Count rank.
    EXPECT_EQ(view->DataColumnsPerColNode(), 3);

    // Every summary hidden: no block, one empty data column, and lookups that find nothing.
    Summary(0)->SetVisible(false);
    ASSERT_NE(view->GridSummaryArray(), nullptr);
    EXPECT_EQ(view->GridSummaryArray()->Count(), 0);
    EXPECT_EQ(view->DataColumnsPerColNode(), 0);
    EXPECT_EQ(view->GetVisibleDataCols(), 1);
    Integer summary = 0;
    TFunction f;
    TSubFunction s;
    view->Col2SumFun(0, summary, f, s);
    EXPECT_EQ(summary, -1);
    value = 5;
    EXPECT_FALSE(view->GetDataAsDouble(0, 0, value));
    EXPECT_EQ(value, 5);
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
                    EXPECT_NEAR(value, summary == 0 ? expected->Sum : Double(expected->Count), 1e-9);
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
    // A calculated summary: its Sum alone, from its formula cell by cell.
    view->SummarySettings()->AddSummary("twice", "\"v\" * 2");
    Layout({"H", "a"}, {"K", "c"});
    // Rows open by hierarchy where they can, columns by drill where they can.
    ExpandAll([](TLabelNode* node) { return node->DimGroup() == TDimGroup::dgRow; });
    ASSERT_EQ(view->GridSummaryArray()->Count(), 3);
    EXPECT_EQ(view->GridSummaryArray()->FunctionArray(2)->Count(), 1);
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
                EXPECT_NEAR(sum, expected->Sum, 1e-9);
                if (summary == 0) {
                    ASSERT_TRUE(
                        view->GetDataAsDouble(r, c, 0, TFunction::stCount, TSubFunction::sstValue, count));
                    EXPECT_EQ(count, Double(expected->Count));
                    Double twice = 0;
                    ASSERT_TRUE(
                        view->GetDataAsDouble(r, c, 2, TFunction::stSum, TSubFunction::sstValue, twice));
                    EXPECT_EQ(twice, 2 * sum);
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

// The blocks of a large layout share memory that the next rebuild takes over once they are gone;
// a cell that held a value there and holds none now must read no value.
TEST_F(GridValues, ARebuildInTheMemoryOfTheLastOneShowsNoneOfItsValues) {
    Open(RandomRows(8, 400));
    const std::vector<TFunction> functions{TFunction::stSum, TFunction::stCount, TFunction::stAverage,
                                           TFunction::stMin};
    for (TFunction f : functions)
        Show(0, f, TSubFunction::sstValue, true);
    Layout({"H", "a"}, {"K", "c"});
    ExpandAll([](TLabelNode*) { return true; });
    auto blocks = [&] {
        std::vector<const TFuncData*> out;
        for (TFunction f : functions)
            out.push_back(view->GridSummaryArray()->GetFuncData(0, f, TSubFunction::sstValue));
        out.push_back(view->GridSummaryArray()->GetFuncData(1, TFunction::stSum, TSubFunction::sstValue));
        return out;
    };
    std::vector<std::vector<bool>> had;
    std::size_t bytes = 0;
    for (const TFuncData* data : blocks()) {
        ASSERT_NE(data, nullptr);
        had.emplace_back();
        for (std::size_t i = 0; i < data->ItemCount(); ++i)
            had.back().push_back(data->Items()[i].HasValue);
        bytes += data->ItemCount() * sizeof(TFuncData::TItem);
    }
    // Large enough to be laid out together.
    ASSERT_GE(bytes, std::size_t(256) << 10);
    // All but one member of b hidden: the nodes that keep data, most cells without value.
    TDimensionState* b = State("b");
    view->DimensionStates()->BeginUpdate();
    for (Integer m = 1; m < b->MemberCount(); ++m)
        b->SetVisible(m, false);
    view->DimensionStates()->EndUpdate();
    for (TFunction f : functions)
        ExpectBlockEqualsPerCellReads(0, f);
    ExpectBlockEqualsPerCellReads(1, TFunction::stSum);
    // Items that had a value in the same place before and have none now.
    Integer emptied = 0;
    const std::vector<const TFuncData*> now = blocks();
    for (std::size_t k = 0; k < now.size(); ++k)
        for (std::size_t i = 0; i < now[k]->ItemCount() && i < had[k].size(); ++i)
            emptied += had[k][i] && !now[k]->Items()[i].HasValue;
    EXPECT_GT(emptied, 100);
}

// Rows of three dimensions of sixteen members each have too many digit combinations to be
// numbered densely: a line cell finds its row node by its key. The nodes come in another order
// than the cells (names descending, members expanded between the roots, a hidden member), and
// every item must still be the cell of its own two nodes.
TEST(GridValuesByKey, RowsComeInAnOrderOtherThanTheCells) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, d TEXT, v REAL)");
    std::mt19937 random(21);
    db.Exec("BEGIN");
    for (int r = 0; r < 600; ++r) {
        std::vector<Variant> values;
        for (const char* prefix : {"A", "B", "C"})
            values.push_back(String(prefix) + IntToStr(int(random() % 16)));
        values.push_back("D" + IntToStr(int(random() % 5)));
        values.push_back(Double(int(random() % 2001) - 1000) / 8);
        db.Exec("INSERT INTO t VALUES (:a, :b, :c, :d, :v)", values);
    }
    db.Exec("COMMIT");
    TQuarlex cube(nullptr);
    cube.Options()->SetShowProgressBar(false);
    for (const char* f : {"a", "b", "c"})
        AddDim(cube, f, TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
    AddDim(cube, "d", TFieldType::ftString)->SetDimGroup(TDimGroup::dgCol);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from t"));
    TViewHost host;
    TGridInfo* view = host.View;
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    cube.SetActive(true);
    Application()->ProcessMessages();
    TSummaryInfo* summary = view->SummarySettings()->Items(0);
    summary->GetFunctions(TFunction::stCount)->SetVisible(true);
    TDimensionState* a = view->DimState(cube.Dimensions()->FindFieldName("a"));
    view->DimensionStates()->BeginUpdate();
    a->SetSortType(TDimSortType::dsNameDesc);
    a->SetVisible(3, false);
    // Without totals under the expanded roots each node keeps a key of its own.
    view->DimState(cube.Dimensions()->FindFieldName("b"))->SetTotalAppearance(TTotalAppearance::taInvisible);
    view->DimensionStates()->EndUpdate();
    auto expectEveryItem = [&] {
        const std::vector<TLabelNode*> rows = NodesOf(view->RowLabelNodes()), cols = NodesOf(view->ColLabelNodes());
        Integer values = 0;
        for (TFunction f : {TFunction::stSum, TFunction::stCount}) {
            const TFuncData* data = view->GridSummaryArray()->GetFuncData(0, f, TSubFunction::sstValue);
            ASSERT_NE(data, nullptr);
            for (TLabelNode* r : rows)
                for (TLabelNode* c : cols) {
                    Double expected = 0;
                    const bool has = summary->GetAggregate(view->RowColNodes2SumIndex(r, c), f, expected);
                    const TFuncData::TItem* item = data->GetItem(c->NodeID, r->NodeID);
                    ASSERT_EQ(item->HasValue, has) << r->NodeID << " x " << c->NodeID;
                    if (has) EXPECT_EQ(item->Value, expected) << r->NodeID << " x " << c->NodeID;
                    values += has;
                }
        }
        EXPECT_GT(values, 50);
    };
    expectEveryItem();
    view->BeginChange();
    TLabelNodes* roots = view->RowLabelNodes();
    for (Integer i = 0; i < roots->Count(); i += 2)
        if (roots->Items(i)->DrillButton) view->DoExpandLabelNode(roots->Items(i), view->RowDimIDs());
    view->RebuildVisibleDimIDs();
    view->EndChange(TGridInfoEvent::geToggleDimValue);
    ASSERT_GT(view->RowLabelNodes()->NodeCount, 60);
    expectEveryItem();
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
         {layout[0].front(), layout[1].empty() ? layout[0].back() : layout[1].back(), String("p")}) {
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

// Ranks are filled with one sort and running sums with one pass per sibling list and line; the
// routines of one cell, called for every pair of nodes, must give the same items bit for bit:
// ties, cells without value, totals at every level (first, last, none), hierarchy totals, hidden
// members, and a side without dimensions.
TEST_P(GridValuesRandom, SubFunctionBlocksEqualTheRoutinesOfOneCell) {
    const unsigned seed = GetParam();
    Open(RandomRows(seed + 100, 120));
    std::mt19937 random(seed);
    const TTotalAppearance kinds[] = {TTotalAppearance::taFirst, TTotalAppearance::taLast,
                                      TTotalAppearance::taInvisible};
    TDimensionStates* states = view->DimensionStates();
    states->BeginUpdate();
    for (Integer i = 0; i < states->Count(); ++i)
        states->Items(i)->SetTotalAppearance(kinds[random() % 3]);
    states->EndUpdate();
    view->SummarySettings()->AddSummary("F", "\"v\" * 2 - \"w\"");
    using TRoutine =
        void (TGridInfo::*)(TLabelNode*, TLabelNode*, const TFuncData*, TFuncData*, TFunction, TSummaryInfo*);
    const std::pair<TSubFunction, TRoutine> routines[] = {
        {TSubFunction::sstRankByRow, &TGridInfo::CalcRankAlongRow},
        {TSubFunction::sstRankByCol, &TGridInfo::CalcRankAlongCol},
        {TSubFunction::sstPercentByRow, &TGridInfo::CalcPercentAlongRow},
        {TSubFunction::sstPercentByCol, &TGridInfo::CalcPercentAlongCol},
        {TSubFunction::sstCompareWithPrevByRow, &TGridInfo::CalcCompareWithPrevAlongRow},
        {TSubFunction::sstCompareWithPrevByCol, &TGridInfo::CalcCompareWithPrevAlongCol},
        {TSubFunction::sstCumulativeSumByRow, &TGridInfo::CalcCumulativeSumAlongRow},
        {TSubFunction::sstCumulativeSumByCol, &TGridInfo::CalcCumulativeSumAlongCol}};
    // Sum (few ties) and Count (many) of v, the integers of w, and a formula.
    const std::pair<Integer, TFunction> shown[] = {
        {0, TFunction::stSum}, {0, TFunction::stCount}, {1, TFunction::stSum}, {2, TFunction::stSum}};
    for (auto [summary, f] : shown)
        for (auto [sub, routine] : routines)
            Show(summary, f, sub, true);
    const std::vector<std::vector<String>> layouts[] = {
        {{"H", "a"}, {"K", "c"}}, {{"a", "K"}, {"H"}}, {{"b"}, {"c", "H", "a"}}, {{"K", "H", "b"}, {}}};
    const auto& layout = layouts[(seed + 1) % 4];
    Layout(layout[0], layout[1]);
    states->BeginUpdate();
    for (const String& name : {layout[0].front(), layout[1].empty() ? layout[0].back() : layout[1].back()}) {
        TDimensionState* state = State(name);
        state->SetVisible(Integer(random() % state->MemberCount()), false);
    }
    states->EndUpdate();
    ExpandAll([&](TLabelNode*) { return random() % 2 == 0; });
    TGridSummaryArray* array = view->GridSummaryArray();
    ASSERT_NE(array, nullptr);

    std::vector<TLabelNode*> rowNodes = NodesOf(view->RowLabelNodes()),
                             colNodes = NodesOf(view->ColLabelNodes());
    if (rowNodes.empty()) rowNodes.push_back(nullptr);
    if (colNodes.empty()) colNodes.push_back(nullptr);
    for (auto [summary, f] : shown) {
        TFuncData* values = array->GetFuncData(summary, f, TSubFunction::sstValue);
        ASSERT_NE(values, nullptr);
        for (auto [sub, routine] : routines) {
            SCOPED_TRACE("summary " + IntToStr(summary) + ", function " + IntToStr(Integer(f)) +
                         ", sub-function " + IntToStr(Integer(sub)));
            const TFuncData* filled = array->GetFuncData(summary, f, sub);
            ASSERT_NE(filled, nullptr);
            TFuncData expected(values->ColCount(), values->RowCount());
            TGridInfo& grid = *view;
            TSummaryInfo* info = Summary(summary);
            for (TLabelNode* c : colNodes)
                for (TLabelNode* r : rowNodes)
                    (grid.*routine)(c, r, values, &expected, f, info);
            Integer withValue = 0;
            for (std::size_t i = 0; i < expected.ItemCount(); ++i) {
                const TFuncData::TItem& want = expected.Items()[i];
                const TFuncData::TItem& got = filled->Items()[i];
                ASSERT_EQ(got.HasValue, want.HasValue) << "item " << i;
                if (want.HasValue) {
                    ASSERT_EQ(got.Value, want.Value) << "item " << i;
                    ++withValue;
                }
            }
            const bool movingSideEmpty =
                (sub == TSubFunction::sstCompareWithPrevByRow || sub == TSubFunction::sstCumulativeSumByRow)
                    ? colNodes[0] == nullptr
                    : (sub == TSubFunction::sstCompareWithPrevByCol ||
                       sub == TSubFunction::sstCumulativeSumByCol) &&
                          rowNodes[0] == nullptr;
            if (!movingSideEmpty) {
                EXPECT_GT(withValue, 0);
            }
        }
    }
}

// A fact belongs to every combination of its members' ancestors: 3 - 1 parent cells for one
// three-level dimension, 3 x 3 - 1 for two, 27 - 1 for three. Each parent cell holds the facts
// of the leaves below it, and the minimum of a parent cell (second pass) is theirs too.
TEST_F(GridValues, ParentCellsOfOneTwoAndThreeChains) {
    Open(RandomRows(5, 200));
    Show(0, TFunction::stMin, TSubFunction::sstValue, true);
    struct Case {
        std::vector<String> rows, cols;
        Integer parents;
    };
    for (const Case& c : std::vector<Case>{{{"H"}, {"a"}, 2}, {{"H"}, {"K"}, 8}, {{"H", "G"}, {"K"}, 26}}) {
        SCOPED_TRACE(c.parents);
        Layout(c.rows, c.cols);
        ExpandAll([](TLabelNode*) { return true; });
        TSummaryState* state = view->SummaryStates()->Items(0);
        TDPFactData* facts = state->FactIterator();
        ASSERT_NE(facts, nullptr) << "made by the fill of Min";
        ASSERT_FALSE(facts->ParentsStale());
        ASSERT_EQ(facts->EntryCount(), cube.FactTable()->Count());
        std::set<Int64> seen;
        for (Integer k = 0; k < facts->EntryCount(); ++k) {
            Integer count = 0;
            const Int64* codes = facts->ParentList(k, count);
            ASSERT_EQ(count, c.parents) << "fact " << k;
            seen.insert(codes, codes + count);
        }
        const TTotals* parents = state->ParentTotals();
        ASSERT_EQ(parents->MemberCount(), Integer(seen.size()));
        TIntegerArray index(view->ActiveDimIDs()->Count());
        for (Integer k = 0; k < parents->MemberCount(); ++k) {
            view->DecodeCellCode(parents->Keys()->GetItem(k), index);
            const auto expected = Reference("v", Conditions(index));
            ASSERT_TRUE(expected);
            EXPECT_NEAR(parents->Values()->GetItem(k), expected->Sum, 1e-9);
            EXPECT_EQ(parents->Counts()->GetItem(k), expected->Count);
        }
        // Through the trees: every node pair, the parent members' among them.
        for (TLabelNode* r : NodesOf(view->RowLabelNodes()))
            for (TLabelNode* col : NodesOf(view->ColLabelNodes())) {
                const auto expected = Reference("v", Conditions(*view->RowColNodes2SumIndex(r, col)));
                Double min = 0;
                ASSERT_EQ(view->GetDataAsDouble(r, col, 0, TFunction::stMin, TSubFunction::sstValue, min),
                          expected.has_value());
                if (expected) {
                    EXPECT_EQ(min, expected->Min);
                }
            }
    }
}

// A rebuild that fails leaves no half-built blocks: the view holds none and reads nothing until
// the next rebuild succeeds.
TEST_F(GridValues, AFailedRebuildLeavesNoBlocks) {
    Open(RandomRows(6, 60));
    view->FunctionDefs()->Add();
    Show(0, TFunction::stCustom1, TSubFunction::sstValue, true);
    bool fail = false;
    view->OnCalcAggregateFunction = [&](TObject*, TFunction, TDoubleArray* values, bool&, Double& result) {
        if (fail) throw Exception("no result");
        result = values->Count();
    };
    Layout({"a"}, {"H"});
    ASSERT_NE(view->GridSummaryArray(), nullptr);
    Double value = 0;
    ASSERT_TRUE(view->GetDataAsDouble(0, 0, value));

    fail = true;
    // Other dimensions: the statistics are computed again.
    EXPECT_THROW(Layout({"K"}, {"b"}), Exception);
    EXPECT_EQ(view->GridSummaryArray(), nullptr);
    EXPECT_EQ(view->ChangeCount(), 0);
    value = 7;
    for (Integer col = 0; col < view->GetVisibleDataCols(); ++col)
        EXPECT_FALSE(view->GetDataAsDouble(0, col, value));
    EXPECT_EQ(value, 7);

    fail = false;
    Layout({"K"}, {"b"});
    ASSERT_NE(view->GridSummaryArray(), nullptr);
    EXPECT_TRUE(view->GetDataAsDouble(0, 0, value));
}

// Six dimensions of 100 members hold 10,000 facts: a capacity of 101^6 (above 10^12) cells, of
// which the layout shows the ones with data. Nothing may be sized by the capacity.
TEST(GridValuesSparse, ACapacityAboveTenToTheTwelveBuildsFromTheFacts) {
    TCubeDb db;
    String columns, parameters;
    for (int d = 0; d < 6; ++d) {
        columns += "d" + IntToStr(d) + " INTEGER, ";
        parameters += ":d" + IntToStr(d) + ", ";
    }
    db.Exec("CREATE TABLE t (" + columns + "v REAL)");
    std::mt19937 random(17);
    Double facts = 0;
    db.Exec("BEGIN");
    for (int r = 0; r < 10000; ++r) {
        std::vector<Variant> values;
        for (int d = 0; d < 6; ++d)
            values.push_back(Integer(random() % 100));
        values.push_back(Double(random() % 1000));
        facts += values.back().AsDouble();
        db.Exec("INSERT INTO t VALUES (" + parameters + ":v)", values);
    }
    db.Exec("COMMIT");
    TQuarlex cube(nullptr);
    cube.Options()->SetShowProgressBar(false);
    for (int d = 0; d < 6; ++d)
        AddDim(cube, "d" + IntToStr(d), TFieldType::ftInteger)
            ->SetDimGroup(d < 3 ? TDimGroup::dgRow : TDimGroup::dgCol);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from t"));
    TViewHost host;
    TGridInfo* view = host.View;
    view->SetCube(&cube);
    cube.AddLinkedControl(view);
    const long long before = StatusKiB("VmRSS:");
    cube.SetActive(true);
    Application()->ProcessMessages();
    ASSERT_GT(view->ActiveCapacity(), UInt64(1000000000000));
    // Every row opened down to the facts; the columns stay at their first dimension.
    view->BeginChange();
    for (bool more = true; more;) {
        more = false;
        for (TLabelNode* node : NodesOf(view->RowLabelNodes()))
            if (!node->Expanded() && node->DrillButton) {
                view->DoExpandLabelNode(node, view->RowDimIDs());
                more = true;
            }
    }
    view->RebuildVisibleDimIDs();
    view->EndChange(TGridInfoEvent::geToggleDimValue);
    const long long grown = StatusKiB("VmHWM:") - before;

    TFuncData* data = view->GridSummaryArray()->GetFuncData(0, TFunction::stSum, TSubFunction::sstValue);
    ASSERT_NE(data, nullptr);
    const Integer rowNodes = view->RowLabelNodes()->NodeCount, colNodes = view->ColLabelNodes()->NodeCount;
    EXPECT_EQ(data->ItemCount(), std::size_t(rowNodes) * colNodes);
    // Every fact opens at most one node per level below the roots.
    EXPECT_LE(rowNodes, 1 + 100 + 2 * 10000 + 2 * 10000);
    EXPECT_LE(colNodes, 101);
    // The cells of the row leaves and the column roots hold every fact once.
    Double total = 0, value = 0;
    Integer leaves = 0;
    for (Integer row = 0; row < view->GetVisibleDataRows(); ++row) {
        TLabelNode* node = view->Row2LabelNode(row);
        if (node->DimID != view->RowDimIDs()->GetItem(2) || node->IsTotal()) continue;
        ++leaves;
        for (Integer c = 0; c < view->ColLabelNodes()->Count(); ++c) {
            TLabelNode* col = view->ColLabelNodes()->Items(c);
            if (!col->IsTotal() &&
                view->GetDataAsDouble(node, col, 0, TFunction::stSum, TSubFunction::sstValue, value))
                total += value;
        }
    }
    EXPECT_GT(leaves, 9000);
    EXPECT_EQ(total, facts);
    // The blocks, the trees and the cells of the facts, with room for the allocator: a few
    // kilobytes per fact, where one byte per cell of the capacity would be a terabyte.
    EXPECT_LT(grown * 1024, 64ll * 1024 * 1024 + 2 * 16ll * data->ItemCount() + 4096ll * 10000)
        << grown << " KiB";
}

// A formula that does not parse leaves its summary's cells empty; the layout and the other
// summaries are built, and reading the summary still reports the error.
TEST_F(GridValues, AFormulaThatDoesNotParseShowsNoValueAndStopsNothingElse) {
    Open(RandomRows(7, 40));
    TSummaryInfo* bad = view->SummarySettings()->AddSummary("bad", "\"v\" *");
    Layout({"a"}, {"c"});
    TGridSummaryArray* array = view->GridSummaryArray();
    ASSERT_NE(array, nullptr);
    TFuncData* data = array->GetFuncData(2, TFunction::stSum, TSubFunction::sstValue);
    ASSERT_NE(data, nullptr);
    for (std::size_t i = 0; i < data->ItemCount(); ++i)
        EXPECT_FALSE(data->Items()[i].HasValue);
    Double value = 0;
    EXPECT_TRUE(array->GetData(0, 0, 0, TFunction::stSum, TSubFunction::sstValue, value));
    EXPECT_THROW(bad->GetAggregate(view->RowColNodes2SumIndex(nullptr, nullptr), TFunction::stSum, value),
                 EParseError);
}
