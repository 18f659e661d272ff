// Sub-functions: the rank, the percentage of the line total, the difference to the previous cell
// and the running sum of a function's values, along the row (among the column node's siblings)
// or along the column (among the row node's siblings).
//
// The routines of one cell compare a cell with all of its siblings, so filling a block cell by
// cell costs the square of the sibling count per line: 5,000 sibling columns make 25 million
// comparisons per row. The block fill instead sorts each sibling list's values once per line
// (a rank is then a binary search) and runs one pass for the running sums and differences; it
// writes the items the per-cell routines write, bit for bit.
//
// A total node stands for the node it totals (its parent) and is ranked, compared and summed
// among that node's siblings; a total at the top level totals nothing on its side and has no
// value. Percentages read the line total from the aggregates, so hidden members stay out of it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

using TItem = TFuncData::TItem;

Integer PositionOf(const TLabelNode* node) {
    return node != nullptr ? node->NodeID : 0;
}

// The node's position in the list that holds it, -1 when it is in none.
Integer IndexInList(const TLabelNode* node) {
    const TLabelNodes* list = node->OwnerList;
    if (list == nullptr) return -1;
    const Integer at = node->IndexInParent;
    if (at >= 0 && at < list->Count() && list->Items(at) == node) return at;
    return list->IndexOf(const_cast<TLabelNode*>(node));
}

// The value of a sibling on the cell's line; false when it has none.
bool SiblingValue(const TFuncData* values, bool alongRow, const TLabelNode* sibling, Integer fixed,
                  Double& v) {
    const TItem* item =
        alongRow ? values->GetItem(sibling->NodeID, fixed) : values->GetItem(fixed, sibling->NodeID);
    if (item == nullptr || !item->HasValue) return false;
    v = item->Value;
    return true;
}

// The start that the rank, the difference and the running sum share. The result item takes the
// source's HasValue; false when the routine ends there (no source value, or a top-level total).
// node becomes the node compared among its siblings (N, or the node a total stands for; nil when
// the side has no dimensions), fixed the position of the line.
bool StartCell(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values, TFuncData* result,
               bool alongRow, TItem*& out, Double& source, TLabelNode*& node, Integer& fixed) {
    const Integer c = PositionOf(colNode), r = PositionOf(rowNode);
    out = result != nullptr ? result->GetItem(c, r) : nullptr;
    if (out == nullptr) return false;
    *out = TItem{0, false};
    const TItem* item = values != nullptr ? values->GetItem(c, r) : nullptr;
    if (item == nullptr || !item->HasValue) return false;
    source = item->Value;
    node = alongRow ? colNode : rowNode;
    fixed = alongRow ? r : c;
    if (node != nullptr && node->IsTotal()) {
        node = node->Parent();
        if (node == nullptr) return false;
    }
    out->HasValue = true;
    return true;
}

void CellRank(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values, TFuncData* result,
              bool alongRow) {
    TItem* out;
    Double x;
    TLabelNode* node;
    Integer fixed;
    if (!StartCell(colNode, rowNode, values, result, alongRow, out, x, node, fixed)) return;
    Integer rank = 1;
    if (node != nullptr && node->OwnerList != nullptr) {
        const TLabelNodes* siblings = node->OwnerList;
        for (Integer i = 0; i < siblings->Count(); ++i) {
            const TLabelNode* s = siblings->Items(i);
            Double v;
            if (s != node && !s->IsTotal() && SiblingValue(values, alongRow, s, fixed, v) && v > x) ++rank;
        }
    }
    out->Value = rank;
}

void CellCompareWithPrev(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values, TFuncData* result,
                         bool alongRow) {
    TItem* out;
    Double x;
    TLabelNode* node;
    Integer fixed;
    if (!StartCell(colNode, rowNode, values, result, alongRow, out, x, node, fixed)) return;
    *out = TItem{0, false};
    const Integer at = node != nullptr ? IndexInList(node) : -1;
    if (at < 1) return;
    const TLabelNode* previous = node->OwnerList->Items(at - 1);
    Double v;
    if (!previous->IsTotal() && SiblingValue(values, alongRow, previous, fixed, v)) *out = TItem{x - v, true};
}

// The sum runs from the first sibling to N, in display order: each running sum is the one
// before it plus one value, as a reader adding along the line would get it.
void CellCumulativeSum(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values, TFuncData* result,
                       bool alongRow) {
    TItem* out;
    Double x;
    TLabelNode* node;
    Integer fixed;
    if (!StartCell(colNode, rowNode, values, result, alongRow, out, x, node, fixed)) return;
    *out = TItem{0, false};
    const Integer at = node != nullptr ? IndexInList(node) : -1;
    if (at < 0) return;
    Double sum = 0;
    bool any = false;
    for (Integer i = 0; i <= at; ++i) {
        const TLabelNode* s = node->OwnerList->Items(i);
        Double v;
        if (s->IsTotal() || !SiblingValue(values, alongRow, s, fixed, v)) continue;
        sum += v;
        any = true;
    }
    if (any) *out = TItem{sum, true};
}

// The percentage of a value in its line total; a total without a value counts as 0, and so does
// a zero total's percentage.
Double Percent(Double value, Double total) {
    return total != 0 ? value * 100 / total : 0;
}

// The tree of a side, nil when the side shows its one row (column) 0.
TLabelNodes* SideTree(TLabelNodes* tree, const TIntegerArray* dimIDs) {
    return dimIDs != nullptr && dimIDs->Count() > 0 && tree != nullptr && tree->Count() > 0 ? tree : nullptr;
}

// One sibling list of the moving side, as the block fill walks it: each node's data position and
// whether it is a total, and the totals (in child lists) that stand for a node of the list.
struct TSiblingList {
    std::vector<Integer> Positions;
    std::vector<char> IsTotal;
    // (the total's data position, the index in this list of the node it stands for), by index.
    std::vector<std::pair<Integer, Integer>> Subtotals;
};

std::vector<TSiblingList> SiblingLists(const TLabelNodes* tree, Integer count) {
    std::vector<TSiblingList> lists;
    auto add = [&](const TLabelNodes* list) {
        TSiblingList out;
        for (Integer j = 0; j < list->Count(); ++j) {
            const TLabelNode* node = list->Items(j);
            out.Positions.push_back(node->NodeID);
            out.IsTotal.push_back(node->IsTotal() ? 1 : 0);
            if (node->IsTotal() || node->Children() == nullptr) continue;
            const TLabelNodes* children = node->Children();
            for (Integer k = 0; k < children->Count(); ++k)
                if (children->Items(k)->IsTotal()) out.Subtotals.emplace_back(children->Items(k)->NodeID, j);
        }
        // A position outside the block (a tree numbered after the block was made) is never read
        // or written.
        for (Integer j = 0; j < static_cast<Integer>(out.Positions.size()); ++j)
            if (out.Positions[j] < 0 || out.Positions[j] >= count) out.IsTotal[j] = 2;
        std::erase_if(out.Subtotals, [&](const auto& s) { return s.first < 0 || s.first >= count; });
        lists.push_back(std::move(out));
    };
    add(tree);
    tree->ForEach([&](TLabelNode* node) {
        if (node->Children() != nullptr && node->Children()->Count() > 0) add(node->Children());
    });
    return lists;
}

enum class TAlongKind { Rank, Compare, Cumulative };

// A value of a sibling list with its index in the list.
struct TRanked {
    Double Value;
    Integer Index;
};

// Rank, difference or running sum over the whole block. A line is one row (along the row) or one
// column (along the column); within it the moving side's items lie stride apart.
void FillAlong(TAlongKind kind, const TFuncData& values, TFuncData& result, bool alongRow,
               TLabelNodes* moving, TLabelNodes* fixedTree) {
    const Integer colCount = values.ColCount();
    const std::size_t stride = alongRow ? 1 : static_cast<std::size_t>(colCount);
    const Integer movingCount = alongRow ? values.ColCount() : values.RowCount();
    const Integer fixedCount = alongRow ? values.RowCount() : values.ColCount();
    std::vector<Integer> lines;
    if (fixedTree == nullptr)
        lines.push_back(0);
    else
        fixedTree->ForEach([&](TLabelNode* node) {
            if (node->NodeID >= 0 && node->NodeID < fixedCount) lines.push_back(node->NodeID);
        });
    auto lineStart = [&](Integer line) {
        return alongRow ? static_cast<std::size_t>(line) * static_cast<std::size_t>(colCount)
                        : static_cast<std::size_t>(line);
    };
    const TItem* in = values.Items();
    TItem* out = result.Items();

    if (moving == nullptr) {
        // No dimensions on the moving side: no siblings, so the rank is 1 and there is nothing
        // before the cell or to add up.
        if (kind != TAlongKind::Rank || movingCount < 1) return;
        for (Integer line : lines) {
            const std::size_t at = lineStart(line);
            if (in[at].HasValue) out[at] = TItem{1, true};
        }
        return;
    }

    const std::vector<TSiblingList> lists = SiblingLists(moving, movingCount);
    std::vector<TRanked> sorted;
    for (Integer line : lines) {
        const TItem* lineIn = in + lineStart(line);
        TItem* lineOut = out + lineStart(line);
        auto item = [&](Integer position) -> const TItem& { return lineIn[position * stride]; };
        for (const TSiblingList& list : lists) {
            const Integer n = static_cast<Integer>(list.Positions.size());
            // A counted sibling: no total, inside the block, with a value.
            auto counted = [&](Integer j) {
                return list.IsTotal[j] == 0 && item(list.Positions[j]).HasValue;
            };
            auto subtotal = list.Subtotals.begin();
            switch (kind) {
            case TAlongKind::Rank: {
                // The counted values sorted with their places; NaN is greater than nothing and
                // nothing is greater than NaN, so it stays out and ranks 1.
                sorted.clear();
                bool anyNaN = false;
                for (Integer j = 0; j < n; ++j) {
                    if (!counted(j)) continue;
                    const Double v = item(list.Positions[j]).Value;
                    if (std::isnan(v))
                        anyNaN = true;
                    else
                        sorted.push_back(TRanked{v, j});
                }
                std::sort(sorted.begin(), sorted.end(),
                          [](const TRanked& a, const TRanked& b) { return a.Value < b.Value; });
                // From the largest down: a run of equal values shares 1 + the count of those
                // above it. A node's own value is never greater than itself, so it needs no
                // exclusion.
                const Integer m = static_cast<Integer>(sorted.size());
                for (Integer i = m - 1; i >= 0;) {
                    Integer k = i;
                    while (k > 0 && sorted[k - 1].Value == sorted[i].Value)
                        --k;
                    const TItem rank{Double(m - i), true};
                    for (Integer t = k; t <= i; ++t)
                        lineOut[list.Positions[sorted[t].Index] * stride] = rank;
                    i = k - 1;
                }
                if (anyNaN)
                    for (Integer j = 0; j < n; ++j)
                        if (counted(j) && std::isnan(item(list.Positions[j]).Value))
                            lineOut[list.Positions[j] * stride] = TItem{1, true};
                auto greater = [&](Double x) {
                    return static_cast<Integer>(
                        sorted.end() -
                        std::upper_bound(sorted.begin(), sorted.end(), x,
                                         [](Double v, const TRanked& r) { return v < r.Value; }));
                };
                for (const auto& [position, j] : list.Subtotals) {
                    const TItem& source = item(position);
                    if (!source.HasValue) continue;
                    const Double x = source.Value;
                    // The node the total stands for is not compared with it.
                    Integer rank = 1 + greater(x);
                    if (counted(j) && item(list.Positions[j]).Value > x) --rank;
                    lineOut[position * stride] = TItem{Double(rank), true};
                }
                break;
            }
            case TAlongKind::Compare:
                for (Integer j = 0; j < n; ++j) {
                    const bool hasPrevious = j > 0 && counted(j - 1);
                    const Double previous = hasPrevious ? item(list.Positions[j - 1]).Value : 0;
                    if (hasPrevious && counted(j)) {
                        const Integer p = list.Positions[j];
                        lineOut[p * stride] = TItem{item(p).Value - previous, true};
                    }
                    for (; subtotal != list.Subtotals.end() && subtotal->second == j; ++subtotal) {
                        const TItem& source = item(subtotal->first);
                        if (hasPrevious && source.HasValue)
                            lineOut[subtotal->first * stride] = TItem{source.Value - previous, true};
                    }
                }
                break;
            case TAlongKind::Cumulative: {
                Double sum = 0;
                bool any = false;
                for (Integer j = 0; j < n; ++j) {
                    if (counted(j)) {
                        const Integer p = list.Positions[j];
                        sum += item(p).Value;
                        any = true;
                        lineOut[p * stride] = TItem{sum, true};
                    }
                    for (; subtotal != list.Subtotals.end() && subtotal->second == j; ++subtotal)
                        if (any && item(subtotal->first).HasValue)
                            lineOut[subtotal->first * stride] = TItem{sum, true};
                }
                break;
            }
            }
        }
    }
}

} // namespace

// ================================================================ one cell
void TGridInfo::CalcRankAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                 TFuncData* result, TFunction, TSummaryInfo*) {
    CellRank(colNode, rowNode, values, result, true);
}

void TGridInfo::CalcRankAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                 TFuncData* result, TFunction, TSummaryInfo*) {
    CellRank(colNode, rowNode, values, result, false);
}

void TGridInfo::CalcCompareWithPrevAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                            TFuncData* result, TFunction, TSummaryInfo*) {
    CellCompareWithPrev(colNode, rowNode, values, result, true);
}

void TGridInfo::CalcCompareWithPrevAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                            TFuncData* result, TFunction, TSummaryInfo*) {
    CellCompareWithPrev(colNode, rowNode, values, result, false);
}

void TGridInfo::CalcCumulativeSumAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                          TFuncData* result, TFunction, TSummaryInfo*) {
    CellCumulativeSum(colNode, rowNode, values, result, true);
}

void TGridInfo::CalcCumulativeSumAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                          TFuncData* result, TFunction, TSummaryInfo*) {
    CellCumulativeSum(colNode, rowNode, values, result, false);
}

// The line total is read through an index of our own: the view's shared buffers are rewritten by
// the line computations that reading it may start, and by a formula's references.
void TGridInfo::CalcPercentAlongRow(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                    TFuncData* result, TFunction function, TSummaryInfo* info) {
    const Integer c = PositionOf(colNode), r = PositionOf(rowNode);
    TItem* out = result != nullptr ? result->GetItem(c, r) : nullptr;
    if (out == nullptr) return;
    *out = TItem{0, false};
    const TItem* source = values != nullptr ? values->GetItem(c, r) : nullptr;
    if (source == nullptr || !source->HasValue) return;
    TIntegerArray index(FActiveDimIDs ? FActiveDimIDs->Count() : 0);
    index.FillWith(-1);
    if (rowNode != nullptr) ScanFromLabelNode(rowNode, &index);
    Double total = 0;
    if (info == nullptr || !info->GetAggregate(&index, function, total)) total = 0;
    *out = TItem{Percent(source->Value, total), true};
}

void TGridInfo::CalcPercentAlongCol(TLabelNode* colNode, TLabelNode* rowNode, const TFuncData* values,
                                    TFuncData* result, TFunction function, TSummaryInfo* info) {
    const Integer c = PositionOf(colNode), r = PositionOf(rowNode);
    TItem* out = result != nullptr ? result->GetItem(c, r) : nullptr;
    if (out == nullptr) return;
    *out = TItem{0, false};
    const TItem* source = values != nullptr ? values->GetItem(c, r) : nullptr;
    if (source == nullptr || !source->HasValue) return;
    TIntegerArray index(FActiveDimIDs ? FActiveDimIDs->Count() : 0);
    index.FillWith(-1);
    if (colNode != nullptr) ScanFromLabelNode(colNode, &index);
    Double total = 0;
    if (info == nullptr || !info->GetAggregate(&index, function, total)) total = 0;
    *out = TItem{Percent(source->Value, total), true};
}

// ================================================================ a whole block
void TGridInfo::CalcSubFunction(TSubFunction subFunction, const TFuncData* values, TFuncData* result,
                                TFunction function, TSummaryInfo* info) {
    if (values == nullptr || result == nullptr || subFunction == TSubFunction::sstValue) return;
    if (values->ColCount() != result->ColCount() || values->RowCount() != result->RowCount() ||
        values->ItemCount() == 0)
        return;
    TLabelNodes* rows = SideTree(FRowLabelNodes.get(), FRowDimIDs.get());
    TLabelNodes* cols = SideTree(FColLabelNodes.get(), FColDimIDs.get());
    bool alongRow = true;
    TAlongKind kind = TAlongKind::Rank;
    switch (subFunction) {
    case TSubFunction::sstRankByRow:
        break;
    case TSubFunction::sstRankByCol:
        alongRow = false;
        break;
    case TSubFunction::sstCompareWithPrevByRow:
        kind = TAlongKind::Compare;
        break;
    case TSubFunction::sstCompareWithPrevByCol:
        kind = TAlongKind::Compare;
        alongRow = false;
        break;
    case TSubFunction::sstCumulativeSumByRow:
        kind = TAlongKind::Cumulative;
        break;
    case TSubFunction::sstCumulativeSumByCol:
        kind = TAlongKind::Cumulative;
        alongRow = false;
        break;
    case TSubFunction::sstPercentByRow:
    case TSubFunction::sstPercentByCol: {
        // One line total per line, read when the line's first value needs it.
        alongRow = subFunction == TSubFunction::sstPercentByRow;
        TLabelNodes* fixedTree = alongRow ? rows : cols;
        const Integer colCount = values->ColCount();
        const Integer movingCount = alongRow ? colCount : values->RowCount();
        const Integer fixedCount = alongRow ? values->RowCount() : colCount;
        const std::size_t stride = alongRow ? 1 : static_cast<std::size_t>(colCount);
        TIntegerArray index(FActiveDimIDs ? FActiveDimIDs->Count() : 0);
        auto fillLine = [&](TLabelNode* node) {
            const Integer line = PositionOf(node);
            if (line < 0 || line >= fixedCount) return;
            const std::size_t start =
                alongRow ? static_cast<std::size_t>(line) * static_cast<std::size_t>(colCount) : line;
            const TItem* in = values->Items() + start;
            TItem* out = result->Items() + start;
            bool haveTotal = false;
            Double total = 0;
            for (Integer m = 0; m < movingCount; ++m) {
                const TItem& source = in[m * stride];
                if (!source.HasValue) continue;
                if (!haveTotal) {
                    index.FillWith(-1);
                    if (node != nullptr) ScanFromLabelNode(node, &index);
                    if (info == nullptr || !info->GetAggregate(&index, function, total)) total = 0;
                    haveTotal = true;
                }
                out[m * stride] = TItem{Percent(source.Value, total), true};
            }
        };
        if (fixedTree == nullptr)
            fillLine(nullptr);
        else
            fixedTree->ForEach(fillLine);
        return;
    }
    default:
        return;
    }
    FillAlong(kind, *values, *result, alongRow, alongRow ? cols : rows, alongRow ? rows : cols);
}

} // namespace kv
