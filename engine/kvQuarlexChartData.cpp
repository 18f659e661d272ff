// Chart datasets: one summary's aggregates over the top level of the row and/or column header
// trees, as small in-memory datasets that a chart draws its series from.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "foundation/kvDataSet.h"

namespace kv {

namespace {

// Texts of a chart's label fields are never cut: the field is as wide as the longest one, and
// never narrower than the customary 50 characters.
constexpr Integer ChartLabelWidth = 50;

// Returns the name unchanged when no field has it yet; otherwise tries suffixes _1, _2 and so on,
// keeping the first one that is free. For example, if Amount and Amount_1 exist, it yields
// Amount_2. An empty name is handled as Field.
String UniqueName(const TFieldDefs& defs, const String& name) {
    const String base = name.empty() ? String("Field") : name;
    if (defs.IndexOf(base) < 0) return base;
    for (Integer n = 1;; ++n) {
        const String candidate = base + "_" + IntToStr(n);
        if (defs.IndexOf(candidate) < 0) return candidate;
    }
}

// The top-level nodes of a tree that are no totals.
std::vector<TLabelNode*> TopMembers(const TLabelNodes* tree) {
    // A null tree gives an empty list, and null items are skipped, so every node returned can be
    // dereferenced.
    std::vector<TLabelNode*> nodes;
    if (tree != nullptr)
        for (Integer i = 0; i < tree->Count(); ++i)
            if (TLabelNode* node = tree->Items(i); node != nullptr && !node->IsTotal()) nodes.push_back(node);
    return nodes;
}

// Labels of 12 and 73 characters give 73; labels of at most 50 give 50.
Integer LabelWidth(const std::vector<TLabelNode*>& nodes) {
    std::size_t width = ChartLabelWidth;
    for (const TLabelNode* node : nodes)
        width = std::max(width, node->GetLabelText().size());
    return static_cast<Integer>(width);
}

// A side counts as present only when both its dimension list and its label tree are non-null and
// non-empty.
bool HasTree(const TIntegerArray* ids, const TLabelNodes* tree) {
    return ids != nullptr && ids->Count() > 0 && tree != nullptr && tree->Count() > 0;
}

// One chart dataset: label fields for the axes given (row first), then the value field.
struct TChartAxis {
    TDimensionState* State;
    std::vector<TLabelNode*> Nodes;
    // With a single axis, this flag decides whether its node is passed as the row node or the
    // column node to the sum lookup. With two axes the first is always treated as rows.
    bool Rows;
};

// Takes one or two axes. The caller owns the returned dataset, which is positioned on its first
// record.
TkvMemoDataSet* BuildChartDataset(TGridInfo& view, const std::vector<TChartAxis>& axes, TSummaryInfo* info,
                                  TFunction function) {
    auto dataSet = std::make_unique<TkvMemoDataSet>(&view);
    TFieldDefs& defs = dataSet->FieldDefs();
    std::vector<String> labels;
    // The expected record count is the product of the node counts, each counted as at least 1. The
    // product is clamped to kvMaxMemoCapacity at every step so it cannot overflow. For example, 3
    // row nodes and 4 column nodes give 12.
    Int64 capacity = 1;
    defs.BeginUpdate();
    try {
        for (const TChartAxis& axis : axes) {
            defs.Add(UniqueName(defs, axis.State->GetFieldName()), TFieldType::ftString,
                     LabelWidth(axis.Nodes));
            labels.push_back(axis.State->DisplayName());
            capacity = std::min<Int64>(capacity * std::max<Int64>(1, static_cast<Int64>(axis.Nodes.size())),
                                       kvMaxMemoCapacity);
        }
        defs.Add(UniqueName(defs, info->FieldName()), TFieldType::ftFloat);
        labels.push_back(info->DisplayName());
    } catch (...) {
        defs.EndUpdate();
        throw;
    }
    defs.EndUpdate();
    dataSet->SetCapacity(static_cast<Integer>(capacity));
    dataSet->SetIncCapacity(1);
    dataSet->Open();
    // Display labels were collected in the same order the field definitions were added, so entry i
    // belongs to field i.
    for (Integer i = 0; i < dataSet->Fields().Count(); ++i)
        dataSet->Fields().Fields(i)->SetDisplayLabel(labels[static_cast<std::size_t>(i)]);
    // The value field comes after all the label fields, so its index equals the number of axes.
    TField* value = dataSet->Fields().Fields(static_cast<Integer>(axes.size()));

    auto add = [&](TLabelNode* rowNode, TLabelNode* colNode) {
        dataSet->Append();
        Integer f = 0;
        // f advances only for non-null nodes, so a single axis writes its label into field 0.
        for (TLabelNode* node : {rowNode, colNode})
            if (node != nullptr) dataSet->Fields().Fields(f++)->SetAsString(node->GetLabelText());
        Double v = 0;
        // When no aggregate exists, the value is left null rather than set to 0.
        if (info->GetAggregate(view.RowColNodes2SumIndex(rowNode, colNode), function, v))
            value->SetAsFloat(v);
        else
            value->Clear();
        dataSet->Post();
    };
    // Controls stay disabled while records are appended, and are re-enabled on both the normal
    // path and the exception path.
    dataSet->DisableControls();
    try {
        // Two axes produce every row-by-column pair in row-major order. With 3 by 4 nodes that is
        // 12 records, and the first 4 belong to the first row node.
        if (axes.size() == 2) {
            for (TLabelNode* rowNode : axes[0].Nodes)
                for (TLabelNode* colNode : axes[1].Nodes)
                    add(rowNode, colNode);
        } else {
            const bool rows = axes[0].Rows;
            for (TLabelNode* node : axes[0].Nodes)
                add(rows ? node : nullptr, rows ? nullptr : node);
        }
    } catch (...) {
        dataSet->EnableControls();
        throw;
    }
    dataSet->EnableControls();
    dataSet->First();
    return dataSet.release();
}

// A match on field name wins over a match on display name.
TSummaryInfo* FindChartSummary(const TSummarySettings* settings, const String& name) {
    if (settings == nullptr) return nullptr;
    if (TSummaryInfo* info = settings->FindFieldName(name)) return info;
    return settings->FindDisplayName(name);
}

} // namespace

// When only one side has a header tree, this falls back to the single-axis builder for that side;
// with neither side it returns null. Each axis is named after the first dimension of its side.
TkvMemoDataSet* TGridInfo::BuildDatasetXY(const String& summaryName, TFunction function) {
    if (!GetActive()) return nullptr;
    const bool rows = HasTree(FRowDimIDs.get(), FRowLabelNodes.get());
    const bool cols = HasTree(FColDimIDs.get(), FColLabelNodes.get());
    if (!rows && !cols) return nullptr;
    if (!rows) return BuildDatasetX(summaryName, function);
    if (!cols) return BuildDatasetY(summaryName, function);
    TSummaryInfo* info = FindChartSummary(FSummarySettings.get(), summaryName);
    TDimensionState* rowState = DimState(FRowDimIDs->GetItem(0));
    TDimensionState* colState = DimState(FColDimIDs->GetItem(0));
    if (info == nullptr || rowState == nullptr || colState == nullptr) return nullptr;
    return BuildChartDataset(*this,
                             {{rowState, TopMembers(FRowLabelNodes.get()), true},
                              {colState, TopMembers(FColLabelNodes.get()), false}},
                             info, function);
}

// Builds one record per top-level column member that is not a total.
TkvMemoDataSet* TGridInfo::BuildDatasetX(const String& summaryName, TFunction function) {
    if (!GetActive() || !HasTree(FColDimIDs.get(), FColLabelNodes.get())) return nullptr;
    TSummaryInfo* info = FindChartSummary(FSummarySettings.get(), summaryName);
    TDimensionState* state = DimState(FColDimIDs->GetItem(0));
    if (info == nullptr || state == nullptr) return nullptr;
    return BuildChartDataset(*this, {{state, TopMembers(FColLabelNodes.get()), false}}, info, function);
}

// Builds one record per top-level row member that is not a total.
TkvMemoDataSet* TGridInfo::BuildDatasetY(const String& summaryName, TFunction function) {
    if (!GetActive() || !HasTree(FRowDimIDs.get(), FRowLabelNodes.get())) return nullptr;
    TSummaryInfo* info = FindChartSummary(FSummarySettings.get(), summaryName);
    TDimensionState* state = DimState(FRowDimIDs->GetItem(0));
    if (info == nullptr || state == nullptr) return nullptr;
    return BuildChartDataset(*this, {{state, TopMembers(FRowLabelNodes.get()), true}}, info, function);
}

} // namespace kv
