// The dimension map editor on a wide fact table, offscreen, created but not shown.
//
// BM_InitAccept: a dataset of 2,000 fields of which 1,000 are defined (500 row dimensions, 500
// summaries); one iteration runs the editor's Init (the map brought in line with the fields, the
// dataset lists, the tree of 3,000 field nodes) and then Accept (the tree written back into the
// map and the key fields).
//
// The floor, from the same run: the same 3,000 nodes with the same texts built in a bare
// TTreeView inside one update bracket, plus one Assign of the map. Counters: editor_ms, floor_ms
// and ratio (target at most 3), and the heap each holds at its end, before it is freed
// (editor_kib, floor_kib, memory_ratio; target at most 2). build_map_ms is the cube's own
// BuildDimensionMap on the same dataset, which Init calls first: it reads the dataset's fields and
// brings the map in line with them, and is most of what Init costs on so wide a table.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "Offscreen.h"
#include "design/kvDimensionMapEditor.h"
#include "foundation/kvDataSet.h"
#include "platform/design/DesignIntf.h"

using namespace kv;

namespace {

constexpr int FieldCount = 2000;
constexpr int DefinedCount = 1000;

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

class TRoot : public TForm {
public:
    using TForm::SetDesigning;
    using TForm::TForm;
};

struct TSetup {
    TSetup() {
        EnsureApplication();
        root = std::make_unique<TRoot>(nullptr);
        root->SetDesigning(true);
        designer = std::make_unique<TFakeDesigner>(root.get());
        facts = new TkvMemoDataSet(root.get());
        facts->SetName("Facts");
        for (int i = 0; i < FieldCount; ++i)
            facts->FieldDefs().Add("Field" + IntToStr(i), i % 2 ? TFieldType::ftFloat : TFieldType::ftString,
                                   i % 2 ? 0 : 20);
        cube = new TQuarlex(root.get());
        cube->SetName("Cube");
        cube->SetDataSet(facts);
        cube->BuildDimensionMap();
        for (int i = 0; i < DefinedCount; ++i) {
            const String name = "Field" + IntToStr(i);
            if (i % 2 == 0)
                cube->DefineFieldAsDimension(name, TDimGroup::dgRow);
            else
                cube->DefineFieldAsSummary(name);
        }
        cube->DefineKeyFields({"Field1999"});
    }
    std::unique_ptr<TRoot> root;
    std::unique_ptr<TFakeDesigner> designer;
    TkvMemoDataSet* facts = nullptr;
    TQuarlex* cube = nullptr;
};

TSetup& Setup() {
    static TSetup* setup = new TSetup();
    return *setup;
}

double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// The editor's work: Init, then Accept. Returns the heap it holds at the end.
double EditorRun(TSetup& s) {
    const double before = HeapBytes();
    auto editor = std::make_unique<TDimensionMapEditor>(nullptr);
    editor->Init(s.designer.get(), s.cube);
    editor->Accept();
    return HeapBytes() - before;
}

// The floor: the same nodes in a bare tree, and one copy of the map.
double FloorRun(TSetup& s) {
    const double before = HeapBytes();
    auto tree = std::make_unique<TTreeView>(nullptr);
    TTreeNodes* nodes = tree->Items();
    nodes->BeginUpdate();
    TTreeNode* roots[6];
    for (int r = 0; r < 6; ++r)
        roots[r] = nodes->AddChild(nullptr, "Root " + IntToStr(r));
    const TDimSums* map = s.cube->DimensionMap();
    for (int i = 0; i < map->Count(); ++i) {
        const TDimSum* item = map->Items(i);
        const String text = Format("%s {Field: \"%s\"; %s}", {item->DisplayName(), item->BaseFieldName(),
                                                              FieldTypeToName(item->BaseFieldType())});
        nodes->AddChild(roots[5], text);
        if (item->IsDimension())
            nodes->AddChild(roots[0], text);
        else if (item->IsSummary())
            nodes->AddChild(roots[3], text);
    }
    nodes->EndUpdate();
    TDimSums copy(s.cube);
    copy.Assign(map);
    benchmark::DoNotOptimize(copy.Count());
    return HeapBytes() - before;
}

void BM_InitAccept(benchmark::State& state) {
    TSetup& s = Setup();
    // One run of each before measuring, so caches and pools are as warm for both.
    EditorRun(s);
    FloorRun(s);
    double editorMs = 0, floorMs = 0, editorHeap = 0, floorHeap = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        editorHeap = std::max(editorHeap, EditorRun(s));
        editorMs += Ms(start);
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        floorHeap = std::max(floorHeap, FloorRun(s));
        floorMs += Ms(start);
        state.ResumeTiming();
        ++runs;
    }
    state.counters["editor_ms"] = editorMs / runs;
    state.counters["floor_ms"] = floorMs / runs;
    state.counters["ratio"] = editorMs / floorMs;
    state.counters["editor_kib"] = editorHeap / 1024;
    state.counters["floor_kib"] = floorHeap / 1024;
    state.counters["memory_ratio"] = floorHeap > 0 ? editorHeap / floorHeap : 0;
    state.counters["map_items"] = s.cube->DimensionMap()->Count();
    double buildMs = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        s.cube->BuildDimensionMap();
        buildMs += Ms(start);
    }
    state.counters["build_map_ms"] = buildMs / runs;
}
BENCHMARK(BM_InitAccept)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
