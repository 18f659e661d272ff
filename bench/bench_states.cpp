// Benchmarks of what a view keeps and hands out beyond its cells.
//
// Drill-through and fact editing, on 1,000,000 generated facts: rows Product (1,000), columns
// Year (10), page Region (5, one hidden), Segment (50) in no list; Sum of amount shown.
//   BM_DrillGrandTotal: the fact rows of the grand total (GetCellAggregateRecords). Floor: one
//     pass over the fact table's member columns of the row, column and page dimensions against
//     per-dimension visibility bitmaps, collecting the rows.
//   BM_BuildRecordsDataset: the records dataset of 100,000 rows. Floor: the same fields defined
//     and the same values (prepared untimed) appended to a TkvMemoDataSet directly.
//   BM_AcceptedEdit: an edit of 100 rows of one cell accepted by the handler: timed from the
//     moment the scripted editor closes with OK (modified records, handler, write-back and the
//     recompute of the view); with_opening_ms adds listing the cell's rows and building the
//     editor's dataset. Floor: a filter change of the same view (ChangeDimensionStates).
// Pivot states: see the section below.
// Counters: engine_ms, floor_ms, engine/floor (thread CPU time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/kvQuarlex.h"
#include "foundation/kvDataSet.h"
#include "platform/data/SQLiteDB.h"

#include "ProcStatus.h"

using namespace kv;

namespace {

double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ================================================================ drill-through and editing
namespace drill {

constexpr Integer Facts = 1000000;

String DatabasePath() {
    const String path =
        IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_drill_" + IntToStr(getpid()) + ".db";
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    writer.Execute("DROP TABLE IF EXISTS fact");
    writer.Execute("CREATE TABLE fact (id INTEGER, product INTEGER, segment INTEGER, year INTEGER, "
                   "region INTEGER, amount REAL)");
    writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                   IntToStr(Facts - 1) +
                   ") INSERT INTO fact SELECT x, x % 1000, (x / 1000) % 50, 2000 + (x / 50000 + x % 7) % 10, "
                   "(x / 7) % 5, ((x * 2654435761) % 10000) / 100.0 FROM n");
    return path;
}

struct TDrillCube {
    TDrillCube() {
        path = DatabasePath();
        connection.SetDatabaseName(path);
        connection.Open();
        query.SetConnection(&connection);
        query.SQL().SetText("select * from fact");
        query.SetUniDirectional(true);
        cube.Options()->SetShowProgressBar(false);
        auto add = [&](const char* field, TFieldType type, TDimSumType kind) {
            TDimSum* item = cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetBaseFieldType(type);
            item->SetDisplayName(field);
            item->SetDimSumType(kind);
            item->SetDimGroup(TDimGroup::dgNone);
        };
        for (const char* name : {"product", "segment", "year", "region"})
            add(name, TFieldType::ftInteger, TDimSumType::dsDimension);
        add("amount", TFieldType::ftFloat, TDimSumType::dsSummary);
        add("id", TFieldType::ftInteger, TDimSumType::dsUnknown);
        cube.DefineKeyFields({"id"});
        cube.SetDataSet(&query);
        view = new TGridInfo(&grid);
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        Layout();
    }
    ~TDrillCube() {
        Application()->ProcessMessages();
        cube.SetActive(false);
        DeleteFile(path);
    }
    Integer Dim(const char* name) const { return cube.Dimensions()->FindFieldName(name); }
    void Layout() {
        view->BeginChange();
        for (auto [list, names] : {std::pair{view->RowDimIDs(), std::vector<const char*>{"product"}},
                                   {view->ColDimIDs(), {"year"}},
                                   {view->PageDimIDs(), {"region"}}}) {
            list->Clear();
            for (const char* n : names)
                list->Add(Dim(n));
        }
        view->DimState(Dim("product"))->SetDimGroup(TDimGroup::dgRow);
        view->DimState(Dim("year"))->SetDimGroup(TDimGroup::dgCol);
        view->DimState(Dim("region"))->SetDimGroup(TDimGroup::dgPage);
        view->EndChange(TGridInfoEvent::gePivot);
        TDimensionState* region = view->DimState(Dim("region"));
        region->SetVisible(region->StateIndexOfCubeMember()->GetItem(3), false);
    }

    String path;
    TSQLiteConnection connection{nullptr};
    TSQLiteQuery query{nullptr};
    TQuarlex cube{nullptr};
    TWinControl grid{nullptr};
    TGridInfo* view = nullptr;
};

TDrillCube& Cube() {
    // Never destroyed: at exit the runtime's collation would go before the cube that uses it.
    static auto* cube = new TDrillCube;
    return *cube;
}

void Report(benchmark::State& state, double engine, double floor) {
    state.counters["engine_ms"] = engine * 1000 / double(state.iterations());
    state.counters["floor_ms"] = floor * 1000 / double(state.iterations());
    state.counters["engine/floor"] = floor > 0 ? engine / floor : 0;
}

} // namespace drill

void BM_DrillGrandTotal(benchmark::State& state) {
    drill::TDrillCube& c = drill::Cube();
    TGridInfo* view = c.view;
    std::unique_ptr<TIntegerArray> index(new TIntegerArray(view->ActiveDimIDs()->Count()));
    index->FillWith(-1);
    const TFactTable* facts = c.cube.FactTable();
    double engine = 0, floor = 0;
    Integer listed = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        auto rows = view->GetCellAggregateRecords(index.get());
        engine += ThreadSeconds() - t;
        listed = rows->Count();
        benchmark::DoNotOptimize(rows.get());
        rows.reset();

        t = ThreadSeconds();
        std::vector<std::pair<Integer, std::vector<char>>> bitmaps;
        for (const char* name : {"product", "year", "region"}) {
            TDimensionState* s = view->DimState(c.Dim(name));
            const TIntegerArray* map = s->StateIndexOfCubeMember();
            std::vector<char> shown(std::size_t(map->Count()));
            for (Integer m = 0; m < map->Count(); ++m)
                shown[std::size_t(m)] = s->DoGetVisible(map->GetItem(m));
            bitmaps.emplace_back(c.Dim(name), std::move(shown));
        }
        std::vector<Integer> out;
        out.reserve(1 << 16);
        for (Integer r = 0; r < facts->Count(); ++r) {
            bool ok = true;
            for (const auto& [d, shown] : bitmaps)
                if (!shown[std::size_t(facts->GetDim(r, d))]) {
                    ok = false;
                    break;
                }
            if (ok) out.push_back(r);
        }
        floor += ThreadSeconds() - t;
        benchmark::DoNotOptimize(out.data());
        if (Integer(out.size()) != listed) state.SkipWithError("floor and engine disagree");
    }
    state.counters["rows"] = listed;
    drill::Report(state, engine, floor);
}
BENCHMARK(BM_DrillGrandTotal)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildRecordsDataset(benchmark::State& state) {
    drill::TDrillCube& c = drill::Cube();
    TGridInfo* view = c.view;
    TSummaryInfo* info = view->SummarySettings()->Items(0);
    TIntegerArray records;
    for (Integer r = 0; r < 100000; ++r)
        records.Add(r * 10);
    // The floor's values, prepared once: the captions and the value of each row.
    const TFactTable* facts = c.cube.FactTable();
    std::vector<std::vector<String>> captions;
    std::vector<Double> values;
    const Integer dims = c.cube.Dimensions()->Count();
    for (Integer i = 0; i < records.Count(); ++i) {
        const Integer r = records.GetItem(i);
        std::vector<String> row;
        for (Integer d = 0; d < dims; ++d) {
            TDimensionState* s = view->DimState(d);
            row.push_back(s->GetMemberAsString(s->StateIndexOfCubeMember()->GetItem(facts->GetDim(r, d))));
        }
        captions.push_back(std::move(row));
        values.push_back(facts->GetSum(r, 0));
    }
    double engine = 0, floor = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        std::unique_ptr<TkvMemoDataSet> ds(view->BuildRecordsDataset(&records, info));
        engine += ThreadSeconds() - t;
        if (!ds || ds->RecordCount() != records.Count()) state.SkipWithError("wrong dataset");
        ds.reset();

        t = ThreadSeconds();
        auto direct = std::make_unique<TkvMemoDataSet>(nullptr);
        direct->FieldDefs().Add("amount", TFieldType::ftFloat);
        for (Integer d = 0; d < dims; ++d)
            direct->FieldDefs().Add(c.cube.Dimensions()->Items(d)->FieldName(), TFieldType::ftString, 8);
        direct->SetCapacity(records.Count());
        direct->Open();
        direct->DisableControls();
        for (Integer i = 0; i < records.Count(); ++i) {
            direct->Append();
            direct->Fields()[0]->SetAsFloat(values[std::size_t(i)]);
            for (Integer d = 0; d < dims; ++d)
                direct->Fields()[d + 1]->SetAsString(captions[std::size_t(i)][std::size_t(d)]);
            direct->Post();
            direct->SetRecordTag(records.GetItem(i));
        }
        direct->EnableControls();
        floor += ThreadSeconds() - t;
    }
    drill::Report(state, engine, floor);
}
BENCHMARK(BM_BuildRecordsDataset)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AcceptedEdit(benchmark::State& state) {
    drill::TDrillCube& c = drill::Cube();
    TGridInfo* view = c.view;
    // A product row in the column of all years: 800 facts or so.
    Integer row = 0, col = 0;
    while (row < view->GetVisibleDataRows() - 1 && view->Row2LabelNode(row)->IsTotal())
        ++row;
    while (col < view->GetVisibleDataCols() - 1 && !view->Col2LabelNode(col)->IsTotal())
        ++col;
    if (view->GetCellAggregateRecords(row, col)->Count() < 100) {
        state.SkipWithError(("cell too small: " + IntToStr(view->GetVisibleDataRows()) + "x" +
                             IntToStr(view->GetVisibleDataCols()) + " " +
                             IntToStr(view->GetCellAggregateRecords(row, col)->Count()))
                                .c_str());
        return;
    }
    Double bump = 1;
    double accepted = 0; // when the user pressed OK
    auto old = SetFactTableEditorRunner([&](TGridInfo&, TkvMemoDataSet& ds) {
        ds.First();
        for (Integer i = 0; i < 100 && !ds.Eof(); ++i, ds.Next()) {
            ds.Edit();
            ds.Fields()[0]->SetAsFloat(ds.Fields()[0]->AsFloat() + bump);
            ds.Post();
        }
        accepted = ThreadSeconds();
        return true;
    });
    view->OnEditFactTable = [](TObject*, TDataSet*, bool& accept) { accept = true; };
    double engine = 0, floor = 0, whole = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        view->EditFactTable(row, col);
        const double end = ThreadSeconds();
        engine += end - accepted;
        whole += end - t;
        bump = -bump;

        t = ThreadSeconds();
        view->ChangeDimensionStates();
        floor += ThreadSeconds() - t;
        Application()->ProcessMessages();
    }
    view->OnEditFactTable = nullptr;
    SetFactTableEditorRunner(std::move(old));
    drill::Report(state, engine, floor);
    // With the opening of the editor: the cell's rows listed and the dataset built.
    state.counters["with_opening_ms"] = whole * 1000 / double(state.iterations());
}
BENCHMARK(BM_AcceptedEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

// ================================================================ pivot states
// A cube whose dimension "key" has 262,144 members (one fact each), with "small" (10 members) in
// rows and "key" on the pages; a pivot state of the view hides every tenth key and puts 3 groups
// of 2,000 keys each.
//   BM_StateRestore: the state read from its bytes and restored onto the view (the whole change,
//     recompute included), onto a view that already holds the state's groups; first_restore_ms
//     is the restore onto the view as it opened, which builds the groups and member list anew. Floor: the key
//     dimension's saved records read from their bytes, one hash map of the dimension's keys and one pass over
//     its member tree.
//   BM_StateSave: the view's current layout taken as a state and written. Floor: one record per
//     member of the key dimension (262,144) written with the tagged stream (begin, key, flag,
//     end); the state itself holds 31,619 records but has to find them among all members.
namespace states {

constexpr Integer Keys = 262144;

struct TStatesCube {
    TStatesCube() {
        path = IncludeTrailingPathDelimiter(GetTempDir()) + "kv_bench_states_" + IntToStr(getpid()) + ".db";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(path);
            writer.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
            writer.Execute("DROP TABLE IF EXISTS fact");
            writer.Execute("CREATE TABLE fact (key INTEGER, small INTEGER, amount REAL)");
            writer.Execute("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           IntToStr(Keys - 1) +
                           ") INSERT INTO fact SELECT x * 7 + 3, x % 10, x % 100 FROM n");
        }
        connection.SetDatabaseName(path);
        connection.Open();
        query.SetConnection(&connection);
        query.SQL().SetText("select * from fact");
        query.SetUniDirectional(true);
        cube.Options()->SetShowProgressBar(false);
        auto add = [&](const char* field, TFieldType type, TDimSumType kind, TDimGroup group) {
            TDimSum* item = cube.DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetBaseFieldType(type);
            item->SetDisplayName(field);
            item->SetDimSumType(kind);
            item->SetDimGroup(group);
        };
        add("key", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgPage);
        add("small", TFieldType::ftInteger, TDimSumType::dsDimension, TDimGroup::dgRow);
        add("amount", TFieldType::ftFloat, TDimSumType::dsSummary, TDimGroup::dgNone);
        cube.SetDataSet(&query);
        view = new TGridInfo(&grid);
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();

        // The state: the view's layout with the key dimension's members replaced.
        std::unique_ptr<TPivotState> state = view->CreateCurrentPivotState();
        const Integer key = cube.Dimensions()->FindFieldName("key");
        const TIntegerArray* ids = cube.Dimensions()->Items(key)->MemberIDs();
        auto members = std::make_unique<TSaveMembers>();
        for (Integer g = 0; g < 4; ++g) {
            auto* group = new TSaveMember;
            group->IsGroup = true;
            group->GroupIndex = g;
            group->Caption = g == 0 ? String("Others") : "Group " + IntToStr(g);
            members->Add(group);
        }
        for (Integer g = 1; g < 4; ++g)
            for (Integer i = 0; i < 2000; ++i) {
                auto* m = new TSaveMember;
                m->Key = ids->GetItem(g * 50000 + i);
                m->InGroup = true;
                m->GroupIndex = g;
                m->Hidden = i % 10 == 0;
                members->Add(m);
            }
        for (Integer i = 0; i < ids->Count(); i += 10) {
            const Integer g = i / 50000;
            if (g >= 1 && g < 4 && i % 50000 < 2000) continue;
            auto* m = new TSaveMember;
            m->Key = ids->GetItem(i);
            m->Hidden = true;
            members->Add(m);
        }
        records = members->Count();
        for (Integer i = 0; i < state->DimStates->Count(); ++i)
            if (state->DimStates->Items(i)->FieldName == "key") {
                TStringStream bytes;
                members->WriteStream(bytes);
                memberBytes = bytes.DataString();
                state->DimStates->Items(i)->SaveMembers = std::move(members);
                break;
            }
        TStringStream bytes;
        state->WriteStream(bytes);
        stateBytes = bytes.DataString();
    }
    // Closing the cube at exit would have the view compare names with a collator that exit has
    // already torn down; the objects go without telling each other.
    ~TStatesCube() { DeleteFile(path); }

    String path;
    TSQLiteConnection connection{nullptr};
    TSQLiteQuery query{nullptr};
    TQuarlex cube{nullptr};
    TWinControl grid{nullptr};
    TGridInfo* view = nullptr;
    String stateBytes, memberBytes;
    Integer records = 0;
};

TStatesCube& Cube() {
    static TStatesCube cube;
    return cube;
}

} // namespace states

void BM_StateRestore(benchmark::State& state) {
    states::TStatesCube& c = states::Cube();
    TGridInfo* view = c.view;
    TDimensionState* key = view->DimState(c.cube.Dimensions()->FindFieldName("key"));
    // The first restore builds the key dimension's groups and member list anew; it is reported
    // apart. The timed ones restore the state onto a view that holds it already (another
    // layout of the same saved members: the common case of switching between saved layouts).
    {
        const double t = ThreadSeconds();
        TPivotState read;
        TStringStream bytes(c.stateBytes);
        read.ReadStream(bytes);
        view->RestorePivotState(&read);
        state.counters["first_restore_ms"] = (ThreadSeconds() - t) * 1000;
        Application()->ProcessMessages();
    }
    double engine = 0, floor = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        {
            TPivotState read;
            TStringStream bytes(c.stateBytes);
            read.ReadStream(bytes);
            view->RestorePivotState(&read);
        }
        engine += ThreadSeconds() - t;
        if (key->Groups()->Count() != 4 || !key->Filtered()) state.SkipWithError("state not restored");
        Application()->ProcessMessages();

        t = ThreadSeconds();
        TSaveMembers records;
        TStringStream bytes(c.memberBytes);
        records.ReadStream(bytes);
        const TIntegerArray* ids = key->Dimension()->MemberIDs();
        std::unordered_map<Integer, Integer> byKey;
        byKey.reserve(std::size_t(ids->Count()));
        for (Integer m = 0; m < ids->Count(); ++m)
            byKey.emplace(ids->GetItem(m), m);
        Integer visible = 0;
        std::vector<TDimMember*> stack;
        for (Integer i = key->Members()->Count() - 1; i >= 0; --i)
            stack.push_back(key->Members()->GetItem(i));
        while (!stack.empty()) {
            TDimMember* node = stack.back();
            stack.pop_back();
            visible += node->Visible() ? 1 : 0;
            if (const TDimMembers* children = node->Children())
                for (Integer i = children->Count() - 1; i >= 0; --i)
                    stack.push_back(children->GetItem(i));
        }
        floor += ThreadSeconds() - t;
        benchmark::DoNotOptimize(visible);
        benchmark::DoNotOptimize(byKey.size());
    }
    state.counters["records"] = c.records;
    drill::Report(state, engine, floor);
}
BENCHMARK(BM_StateRestore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StateSave(benchmark::State& state) {
    states::TStatesCube& c = states::Cube();
    TGridInfo* view = c.view;
    {
        TPivotState read;
        TStringStream bytes(c.stateBytes);
        read.ReadStream(bytes);
        view->RestorePivotState(&read);
        Application()->ProcessMessages();
    }
    double engine = 0, floor = 0;
    Int64 written = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        {
            std::unique_ptr<TPivotState> saved = view->CreateCurrentPivotState();
            TMemoryStream stream;
            saved->WriteStream(stream);
            written = stream.Size();
        }
        engine += ThreadSeconds() - t;

        t = ThreadSeconds();
        {
            TMemoryStream stream;
            for (Integer i = 0; i < states::Keys; ++i) {
                WriteTag(stream, 0xA00);
                WriteTag(stream, 0xA05);
                WriteInteger(stream, i * 7 + 3);
                WriteTag(stream, 0xA1E);
                WriteBoolean(stream, true);
                WriteTag(stream, 0xAFF);
            }
            benchmark::DoNotOptimize(stream.Size());
        }
        floor += ThreadSeconds() - t;
    }
    state.counters["bytes"] = double(written);
    drill::Report(state, engine, floor);
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond)->Iterations(5);

// A container with the key cube's data (flags 1), and with its pivot states and current layout
// too (flags 7), loaded into the view: the peak growth of the process over the load (the old cube is resident
// before it) against one cube's footprint plus the uncompressed container, which is what the
// load may hold at most besides the old cube.
void BM_ViewLoad(benchmark::State& state) {
    states::TStatesCube& c = states::Cube();
    TGridInfo* view = c.view;
    view->SaveCurrentPivotState("layout");
    const Integer flags = Integer(state.range(0));
    TMemoryStream saved;
    view->SaveToStream(saved, flags);
    TMemoryStream plain;
    view->WriteCommonStream(plain, flags);
    // One cube's footprint: the same data loaded into a cube of its own (once: later loads
    // reuse what the first freed).
    static double cubeMB = 0;
    if (cubeMB == 0) {
        TQuarlex other(nullptr);
        other.Options()->SetShowProgressBar(false);
        const long long before = StatusKiB("VmRSS:");
        saved.SetPosition(0);
        other.LoadFromStream(saved);
        cubeMB = double(StatusKiB("VmRSS:") - before) / 1024.0;
    }
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        saved.SetPosition(0);
        ResetPeak();
        const long long before = StatusKiB("VmRSS:");
        const double t = ThreadSeconds();
        view->LoadFromStream(saved);
        seconds += ThreadSeconds() - t;
        peak = std::max(peak, double(StatusKiB("VmHWM:") - before) / 1024.0);
        Application()->ProcessMessages();
    }
    state.counters["load_ms"] = seconds * 1000 / double(state.iterations());
    state.counters["peak_growth_MB"] = peak;
    state.counters["cube_MB"] = cubeMB;
    state.counters["container_MB"] = double(plain.Size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ViewLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1)->Arg(7);

} // namespace
