// The cells chosen for value colouring: for one data cell, the cells of its sibling header nodes
// along its row or its column (by the direction its sub-function is computed in), at the same
// summary, function and sub-function, with the smallest and largest of their values.
#include <algorithm>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

bool ComputedAlongRow(TSubFunction subFunction) {
    switch (subFunction) {
    case TSubFunction::sstRankByRow:
    case TSubFunction::sstPercentByRow:
    case TSubFunction::sstCompareWithPrevByRow:
    case TSubFunction::sstCumulativeSumByRow:
        return true;
    default:
        return false;
    }
}

// A leaf is comparable with the siblings below parent: a member among them, or the total of a
// sibling's subtree (never a total of parent's own level, nor a root total).
bool Comparable(const TLabelNode* leaf, const TLabelNode* parent) {
    if (!leaf->IsTotal()) return leaf->Parent() == parent;
    return leaf->Parent() != nullptr && leaf->Parent()->Parent() == parent;
}

} // namespace

void TGridInfo::RebuildColoredCells(Integer row, Integer col) {
    FColoredCells.reset();
    if (!GetActive() || !FGridSummaryArray) return;
    Integer sumIndex;
    TFunction func;
    TSubFunction subFunc;
    Col2SumFun(col, sumIndex, func, subFunc);
    // A column outside the data columns has no cells to compare.
    if (sumIndex < 0) return;
    if (FGridSummaryArray->GetFuncData(sumIndex, func, subFunc) == nullptr) return;

    std::vector<Int64> keys;
    std::vector<Double> values;
    auto collect = [&](TLabelNode* rowNode, TLabelNode* colNode, Integer dataCol, Integer dataRow) {
        Double value = 0;
        if (!GetDataAsDouble(rowNode, colNode, sumIndex, func, subFunc, value)) return;
        keys.push_back(TColoredCells::Key(dataCol, dataRow));
        values.push_back(value);
    };
    if (ComputedAlongRow(subFunc)) {
        const Integer perNode = FDataColumnsPerColNode;
        if (!FVisibleColNodes || FVisibleColNodes->Count() == 0 || perNode <= 0) return;
        TLabelNode* node = Col2LabelNode(col);
        if (node != nullptr && node->IsTotal()) node = node->Parent();
        if (node == nullptr) return;
        TLabelNode* parent = node->Parent();
        TLabelNode* rowNode = Row2LabelNode(row);
        for (Integer m = 0; m < FVisibleColNodes->Count(); ++m) {
            auto* leaf = static_cast<TLabelNode*>(FVisibleColNodes->GetItem(m));
            if (Comparable(leaf, parent)) collect(rowNode, leaf, perNode * m + col % perNode, row);
        }
    } else {
        if (!FVisibleRowNodes || FVisibleRowNodes->Count() == 0) return;
        TLabelNode* node = Row2LabelNode(row);
        if (node != nullptr && node->IsTotal()) node = node->Parent();
        if (node == nullptr) return;
        TLabelNode* parent = node->Parent();
        TLabelNode* colNode = Col2LabelNode(col);
        for (Integer m = 0; m < FVisibleRowNodes->Count(); ++m) {
            auto* leaf = static_cast<TLabelNode*>(FVisibleRowNodes->GetItem(m));
            if (Comparable(leaf, parent)) collect(leaf, colNode, col, m);
        }
    }
    if (keys.empty()) return;
    auto cells = std::make_unique<TColoredCells>();
    cells->SetCapacity(static_cast<Integer>(keys.size()));
    for (Int64 key : keys)
        cells->Add(key);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    cells->MinValue = *low;
    cells->MaxValue = *high;
    cells->BuildLookup();
    FColoredCells = std::move(cells);
}

// ================================================================ TColoredCells
void TColoredCells::BuildLookup() {
    const Int64* items = List();
    FLookup.resize(static_cast<std::size_t>(Count()));
    for (Integer i = 0; i < Count(); ++i)
        FLookup[static_cast<std::size_t>(i)] = {items[i], i};
    // Equal keys keep their list order, so the first entry of a key is the one found.
    std::stable_sort(FLookup.begin(), FLookup.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

const Int64* TColoredCells::FindColRowItem(Integer col, Integer row) const {
    const Int64 key = Key(col, row);
    auto it = std::lower_bound(FLookup.begin(), FLookup.end(), key,
                               [](const auto& entry, Int64 k) { return entry.first < k; });
    if (it == FLookup.end() || it->first != key || it->second >= Count()) return nullptr;
    return List() + it->second;
}

const Int64* TColoredCells::GetItem(Integer index) const {
    ValidIndex(index);
    return List() + index;
}

} // namespace kv
