// The check tree on 262,144 leaves under 512 parents under one root. Checking the root and
// making the parents consistent are measured against the floor, one pass over every node
// setting its state picture inside one update bracket, in the same run; memory against the
// same tree of plain nodes.
//
// Counters of BM_CheckTree: floor_ms, set_checked_ms and consistent_ms per pass, and the two
// ratios to the floor (the targets: each at most 2). BM_CheckTreeMemory: the bytes the heap
// holds for the bare tree and at the check tree's peak (building, checking the root, making it
// consistent), and their ratio (the target: at most 1.1).
//
// BM_FormulaFormat/N: the formula editor's colouring of a formula of N 20-character pieces, each
// holding one reference, against the floor of applying the same colour and style runs to the
// rich edit in one pass (format_ms, floor_ms and their ratio; the target: at most 3, at 1,000
// pieces, 20,000 characters). Both should grow with the text: 50 pieces shows the slope.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "Offscreen.h"
#include "engine/ui/kvFormula.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/QtBackend.h"

using namespace kv;

namespace {

constexpr int kParents = 512;
constexpr int kLeaves = 512;

void Fill(TCustomTreeView& tree) {
    TTreeNodes& items = *tree.Items();
    items.BeginUpdate();
    TTreeNode* root = items.Add(nullptr, "All");
    for (int p = 0; p < kParents; ++p) {
        TTreeNode* parent = items.AddChild(root, "Parent " + IntToStr(p));
        for (int l = 0; l < kLeaves; ++l)
            items.AddChild(parent, "Leaf " + IntToStr(l));
    }
    items.EndUpdate();
}

// The floor: every node once, its state picture set, in one bracket.
void Floor(TCustomTreeView& tree, Integer stateIndex) {
    TTreeNodes& items = *tree.Items();
    items.BeginUpdate();
    for (TTreeNode* node = items.GetFirstNode(); node; node = node->GetNext())
        node->SetStateIndex(stateIndex);
    items.EndUpdate();
}

// Leaves in one state, parents and root in the other, so that every parent changes.
void SetLeavesOnly(TXPCheckTreeView& tree, TCheckBoxState leaves) {
    tree.SetCheckMode(cmSingle);
    const TCheckBoxState others = leaves == cbChecked ? cbUnchecked : cbChecked;
    TTreeNodes& items = *tree.Items();
    items.BeginUpdate();
    for (TTreeNode* node = items.GetFirstNode(); node; node = node->GetNext())
        static_cast<TXPCheckTreeNode*>(node)->SetChecked(node->Count() == 0 ? leaves : others);
    items.EndUpdate();
    tree.SetCheckMode(cmTree);
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_CheckTree(benchmark::State& state) {
    EnsureApplication();
    TXPCheckTreeView tree(nullptr);
    Fill(tree);
    TXPCheckTreeNode* root = static_cast<TXPCheckTreeNode*>(tree.Items()->GetFirstNode());
    double floor = 0, setChecked = 0, consistent = 0;
    int passes = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        const bool on = passes % 2 == 0;
        auto t0 = clock::now();
        Floor(tree, on ? 3 : 2);
        auto t1 = clock::now();
        root->SetChecked(on ? cbChecked : cbUnchecked);
        auto t2 = clock::now();
        SetLeavesOnly(tree, on ? cbUnchecked : cbChecked);
        auto t3 = clock::now();
        tree.MakeChecksConsistent();
        auto t4 = clock::now();
        floor += Ms(t1 - t0);
        setChecked += Ms(t2 - t1);
        consistent += Ms(t4 - t3);
        ++passes;
        state.SetIterationTime(std::chrono::duration<double>(t4 - t3 + (t2 - t0)).count());
    }
    if (root->Checked() == cbGrayed) state.SkipWithError("the tree did not settle");
    state.counters["nodes"] = tree.Items()->Count();
    state.counters["floor_ms"] = floor / passes;
    state.counters["set_checked_ms"] = setChecked / passes;
    state.counters["consistent_ms"] = consistent / passes;
    state.counters["set_checked/floor"] = setChecked / floor;
    state.counters["consistent/floor"] = consistent / floor;
}
BENCHMARK(BM_CheckTree)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_CheckTreeMemory(benchmark::State& state) {
    EnsureApplication();
    double bare = 0, check = 0;
    for (auto _ : state) {
        {
            const double before = HeapBytes();
            TTreeView plain(nullptr);
            Fill(plain);
            bare = HeapBytes() - before;
        }
        const double before = HeapBytes();
        TXPCheckTreeView tree(nullptr);
        Fill(tree);
        double peak = HeapBytes() - before;
        static_cast<TXPCheckTreeNode*>(tree.Items()->GetFirstNode())->SetChecked(cbChecked);
        peak = std::max(peak, HeapBytes() - before);
        SetLeavesOnly(tree, cbUnchecked);
        tree.MakeChecksConsistent();
        check = std::max(peak, HeapBytes() - before);
    }
    state.counters["bare_MB"] = bare / (1024 * 1024);
    state.counters["check_MB"] = check / (1024 * 1024);
    state.counters["check/bare"] = check / bare;
}
BENCHMARK(BM_CheckTreeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The runs of equal colour and style the rich edit holds, as (start, length, colour, style).
struct TRun {
    Integer Start, Length;
    TColor Color;
    TFontStyles Style;
};
std::vector<TRun> Runs(TCustomRichEdit& edit) {
    std::vector<TRun> runs;
    const Integer count = Utf8Length(edit.Text());
    for (Integer i = 0; i < count; ++i) {
        edit.SetSelStart(i);
        const TColor color = edit.SelAttributes()->Color();
        const TFontStyles style = edit.SelAttributes()->Style();
        if (!runs.empty() && runs.back().Color == color && runs.back().Style == style)
            ++runs.back().Length;
        else
            runs.push_back({i, 1, color, style});
    }
    return runs;
}

void BM_FormulaFormat(benchmark::State& state) {
    EnsureApplication();
    TWinControl grid(nullptr);
    auto* view = new TGridInfo(&grid);
    view->SummarySettings()->AddSummary("Amount", "1");
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* edit = new TRichEdit(&form);
    edit->SetParent(&form);
    edit->SetAlign(alClient);
    String formula;
    for (int64_t i = 0; i < state.range(0); ++i)
        formula += "\"Amount\"*sin(1)-(2)+";
    edit->SetText(formula);
    bool hasError = false;
    ApplyFormulaFormat(edit, view, hasError);
    const std::vector<TRun> runs = Runs(*edit);
    double floor = 0, format = 0;
    int passes = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        auto t0 = clock::now();
        for (const TRun& run : runs) {
            edit->SetSelStart(run.Start);
            edit->SetSelLength(run.Length);
            edit->SelAttributes()->SetColor(run.Color);
            edit->SelAttributes()->SetStyle(run.Style);
        }
        edit->SetSelLength(0);
        auto t1 = clock::now();
        ApplyFormulaFormat(edit, view, hasError);
        auto t2 = clock::now();
        floor += Ms(t1 - t0);
        format += Ms(t2 - t1);
        ++passes;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["chars"] = static_cast<double>(formula.size());
    state.counters["runs"] = static_cast<double>(runs.size());
    state.counters["floor_ms"] = floor / passes;
    state.counters["format_ms"] = format / passes;
    state.counters["format/floor"] = format / floor;
}
BENCHMARK(BM_FormulaFormat)->Arg(50)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
