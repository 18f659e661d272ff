// Ordering of the header trees: every sibling list by its dimension's member order with the total
// first or last, and the rows, when a value sort is set, by the values of one data column. Sorting
// reorders the nodes of the existing trees; it never rebuilds them.
//
// Each sibling list is sorted by the one quicksort of the library, whose scans stay inside the
// range whatever the comparer answers. A value sort reads each node's value once per list and
// sorts on those keys, which gives the order that comparing by reading the cells would give.
#include <algorithm>

#include "engine/kvQuarlex.h"
#include "platform/runtime/QuickSort.h"

namespace kv {

namespace {

// Calls f for the root list and every child list of a tree.
template <typename F> void ForEachSiblingList(TLabelNodes* nodes, F&& f) {
    if (nodes == nullptr) return;
    f(nodes);
    nodes->ForEach([&](TLabelNode* node) {
        if (node->Children() != nullptr) f(node->Children());
    });
}

TTotalAppearance AppearanceOf(const TLabelNodes* list) {
    const TLabelNode* first = list->Items(0);
    return first->DimensionState != nullptr ? first->DimensionState->TotalAppearance()
                                            : TTotalAppearance::taLast;
}

// Totals before or after members, as the appearance says; 2 when neither is a total.
Integer CompareTotals(bool total1, bool total2, TTotalAppearance ta) {
    if (total1) return total2 ? 0 : ta == TTotalAppearance::taFirst ? -1 : 1;
    if (total2) return ta == TTotalAppearance::taFirst ? 1 : -1;
    return 2;
}

template <typename T> Integer Sign(T a, T b) {
    return (a > b) - (a < b);
}

} // namespace

// ================================================================ member order
void TGridInfo::SortLookups(bool rows, bool cols) {
    // Both trees are handled whatever the flags say: a change of either may reorder both.
    (void)rows;
    (void)cols;
    if (!GetActive()) return;
    SortVisibleDimIDs();
    if (FRowLabelNodes && FRowDimIDs) {
        if (FValueSortData->SortType() == TValueSortType::soNone) {
            LabelNodesRankSort(FRowLabelNodes.get(), TDimGroup::dgRow);
        } else {
            // A tree built anew has no visible rows yet, nor an order of its own: it takes the
            // member order, which stays when the sort column is not shown.
            if (!FVisibleRowNodes) LabelNodesRankSort(FRowLabelNodes.get(), TDimGroup::dgRow);
            // The data columns and values of the current layout name the sort column.
            RebuildVisibleNodes();
            SortLabelNodesByValue();
        }
    }
    if (FColLabelNodes && FColDimIDs) LabelNodesRankSort(FColLabelNodes.get(), TDimGroup::dgCol);
    RebuildVisibleNodes();
}

bool TGridInfo::LabelNodesRankSort(TLabelNodes* nodes, TDimGroup group) {
    if (nodes == nullptr) return false;
    if (const TIntegerArray* visible =
            group == TDimGroup::dgRow ? FVisibleRowDimIDs.get() : FVisibleColDimIDs.get())
        for (Integer i = 0; i < visible->Count(); ++i)
            if (TDimensionState* state = DimState(visible->GetItem(i))) state->GetIndexSortRank();
    ForEachSiblingList(nodes, [&](TLabelNodes* list) {
        if (list->Count() < 2) return;
        const TTotalAppearance ta = AppearanceOf(list);
        // Lists are built in member order, so most are in rank order already. A list in strictly
        // ascending order is the one order any sort gives it under this comparer, which is a
        // strict order (totals, then distinct ranks); the quicksort would only confirm it.
        // Each node's rank is read once, where comparing neighbours would read it twice.
        bool ascending = true;
        const TLabelNode* before = list->Items(0);
        Integer beforeRank = before->IsTotal() ? 0 : before->SortRank();
        for (Integer i = 1; i < list->Count() && ascending; ++i) {
            const TLabelNode* node = list->Items(i);
            const Integer rank = node->IsTotal() ? 0 : node->SortRank();
            const Integer t = CompareTotals(before->IsTotal(), node->IsTotal(), ta);
            ascending = t != 2 ? t < 0 : beforeRank < rank;
            before = node;
            beforeRank = rank;
        }
        if (!ascending) QuickSortLabelNodes(list, 0, list->Count() - 1, ta, &TGridInfo::LabelNodesCompareRanks);
    });
    return true;
}

void TGridInfo::QuickSortLabelNodes(TLabelNodes* nodes, Integer l, Integer r, TTotalAppearance ta,
                                    TLabelNodesCompare compare) {
    if (nodes == nullptr || l >= r) return;
    nodes->ValidIndex(l);
    nodes->ValidIndex(r);
    void** items = nodes->List();
    plat::QuickSortRange(
        l, r, [&](Integer i, Integer p) { return (this->*compare)(nodes, i, ta, p); },
        [items](Integer i, Integer j) { std::swap(items[i], items[j]); });
}

Integer TGridInfo::LabelNodesCompareRanks(TLabelNodes* nodes, Integer i, TTotalAppearance ta, Integer j) {
    const TLabelNode* a = nodes->Items(i);
    const TLabelNode* b = nodes->Items(j);
    if (const Integer t = CompareTotals(a->IsTotal(), b->IsTotal(), ta); t != 2) return t;
    return Sign(a->SortRank(), b->SortRank());
}

// ================================================================ value order
Integer TGridInfo::LabelNodesCompareValues(TLabelNodes* nodes, Integer i, TTotalAppearance ta, Integer j) {
    TLabelNode* a = nodes->Items(i);
    TLabelNode* b = nodes->Items(j);
    if (const Integer t = CompareTotals(a->IsTotal(), b->IsTotal(), ta); t != 2) return t;
    const Integer c = DoCompareValues(a, b);
    if (c != 0) return FValueSortData->SortType() == TValueSortType::soDescending ? -c : c;
    // Rows the values and database ranks cannot tell apart (neither has a value, say) keep the
    // member order, in either direction: the same values always give the same order.
    return Sign(a->SortRank(), b->SortRank());
}

Integer TGridInfo::DoCompareValues(TLabelNode* node1, TLabelNode* node2) {
    Integer sumIndex;
    TFunction func;
    TSubFunction subFunc;
    Col2SumFun(FValueSortColumn, sumIndex, func, subFunc);
    // A column outside the data columns names no cells.
    if (sumIndex < 0) return 0;
    TLabelNode* column = Col2LabelNode(FValueSortColumn);
    Double value1 = 0, value2 = 0;
    const bool has1 = GetDataAsDouble(node1, column, sumIndex, func, subFunc, value1);
    const bool has2 = GetDataAsDouble(node2, column, sumIndex, func, subFunc, value2);
    if (!has1 || !has2) return has1 == has2 ? 0 : has1 ? 1 : -1;
    if (value1 > value2) return 1;
    if (value1 < value2) return -1;
    // Equal values: the larger database rank first.
    return Sign(node2->DatabaseRank(), node1->DatabaseRank());
}

bool TGridInfo::SortLabelNodesByValue() {
    if (!FRowLabelNodes) return false;
    FValueSortColumn = FValueSortData->FindVisibleSubLevelNode(FDataColumns.get());
    if (FValueSortColumn < 0) return false;
    Integer sumIndex;
    TFunction func;
    TSubFunction subFunc;
    Col2SumFun(FValueSortColumn, sumIndex, func, subFunc);
    TLabelNode* column = Col2LabelNode(FValueSortColumn);
    const bool descending = FValueSortData->SortType() == TValueSortType::soDescending;
    // The member order that decides between rows of equal keys.
    if (FVisibleRowDimIDs)
        for (Integer i = 0; i < FVisibleRowDimIDs->Count(); ++i)
            if (TDimensionState* state = DimState(FVisibleRowDimIDs->GetItem(i))) state->GetIndexSortRank();
    // The comparison of LabelNodesCompareValues on keys read once per node.
    struct TKey {
        bool Total;
        bool HasValue;
        Double Value;
        Integer Rank;
        Integer Order;
    };
    std::vector<TKey> keys;
    ForEachSiblingList(FRowLabelNodes.get(), [&](TLabelNodes* list) {
        if (list->Count() == 0) return;
        const Integer n = list->Count();
        keys.resize(static_cast<std::size_t>(n));
        for (Integer i = 0; i < n; ++i) {
            TLabelNode* node = list->Items(i);
            TKey& key = keys[static_cast<std::size_t>(i)];
            key = {node->IsTotal(), false, 0, 0, 0};
            if (key.Total) continue;
            key.Order = node->SortRank();
            if (sumIndex < 0) continue;
            key.HasValue = GetDataAsDouble(node, column, sumIndex, func, subFunc, key.Value);
            key.Rank = node->DatabaseRank();
        }
        const TTotalAppearance ta = AppearanceOf(list);
        auto compareValues = [&](const TKey& a, const TKey& b) -> Integer {
            if (sumIndex < 0) return 0;
            if (!a.HasValue || !b.HasValue) return a.HasValue == b.HasValue ? 0 : a.HasValue ? 1 : -1;
            if (a.Value > b.Value) return 1;
            if (a.Value < b.Value) return -1;
            return Sign(b.Rank, a.Rank);
        };
        void** items = list->List();
        plat::QuickSortRange(
            Integer(0), n - 1,
            [&](Integer i, Integer p) {
                const TKey& a = keys[static_cast<std::size_t>(i)];
                const TKey& b = keys[static_cast<std::size_t>(p)];
                if (const Integer t = CompareTotals(a.Total, b.Total, ta); t != 2) return t;
                const Integer c = compareValues(a, b);
                if (c != 0) return descending ? -c : c;
                return Sign(a.Order, b.Order);
            },
            [&](Integer i, Integer j) {
                std::swap(items[i], items[j]);
                std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
            });
    });
    return true;
}

// ================================================================ the sort column
Integer TGridInfo::GetSortedColumn(TValueSortType& sortType) {
    TSubLevelNode* node = nullptr;
    return GetSortedColumn(sortType, node);
}

Integer TGridInfo::GetSortedColumn(TValueSortType& sortType, TSubLevelNode*& node) {
    if (!FColSubLevelNodes || FColSubLevelNodes->Count() == 0) return -1;
    const Integer column = FValueSortData->FindVisibleSubLevelNode(FDataColumns.get());
    if (column >= 0) {
        sortType = FValueSortData->SortType();
        node = Col2SubLevelNode(column);
    }
    return column;
}

namespace {

TSummaryInfo* SettingsItem(TSummarySettings* settings, Integer sumIndex) {
    return settings != nullptr && sumIndex >= 0 && sumIndex < settings->Count() ? settings->Items(sumIndex)
                                                                                : nullptr;
}

} // namespace

void TGridInfo::SetSortedColumn(TLabelNode* node, Integer sumIndex, TFunction func, TSubFunction subFunc,
                                TValueSortType sortType) {
    TSummaryInfo* summary = SettingsItem(FSummarySettings.get(), sumIndex);
    if (summary == nullptr) return;
    TGridInfoChange change(*this);
    FValueSortData->SaveLabelNode(node);
    FValueSortData->SetSummaryName(summary->FieldName());
    FValueSortData->SetFunction(func);
    FValueSortData->SetSubFunction(subFunc);
    FValueSortData->SetSortType(sortType);
    change.End(TGridInfoEvent::geRowsSort);
}

void TGridInfo::SetSortedColumn(TLabelNode* node, Integer sumIndex, TFunction func, TSubFunction subFunc) {
    TSummaryInfo* summary = SettingsItem(FSummarySettings.get(), sumIndex);
    if (summary == nullptr) return;
    TValueSortData* data = FValueSortData.get();
    const bool same = data->ThisLabelNode(node) && AnsiSameText(data->SummaryName(), summary->FieldName()) &&
                      data->Function() == func && data->SubFunction() == subFunc;
    if (!same) {
        SetSortedColumn(node, sumIndex, func, subFunc, TValueSortType::soAscending);
        return;
    }
    TGridInfoChange change(*this);
    switch (data->SortType()) {
    case TValueSortType::soAscending:
        data->SetSortType(TValueSortType::soDescending);
        break;
    case TValueSortType::soDescending:
        data->SetSortType(TValueSortType::soNone);
        break;
    case TValueSortType::soNone:
        data->SetSortType(TValueSortType::soAscending);
        break;
    }
    change.End(TGridInfoEvent::geRowsSort);
}

// The column forms take the column's own sub-level node, whose function and sub-function are
// what the stored setting is matched against.
void TGridInfo::SetSortedColumn(Integer col, TValueSortType sortType) {
    SetSortedColumn(Col2SubLevelNode(col), sortType);
}

void TGridInfo::SetSortedColumn(Integer col) {
    SetSortedColumn(Col2SubLevelNode(col));
}

void TGridInfo::SetSortedColumn(TSubLevelNode* node, TValueSortType sortType) {
    TSubLevelNode* lowest = FindLowestSubLevelNode(node);
    if (lowest == nullptr) return;
    SetSortedColumn(lowest->LabelNode, lowest->SummaryIndex, lowest->Function, lowest->SubFunction, sortType);
}

void TGridInfo::SetSortedColumn(TSubLevelNode* node) {
    TSubLevelNode* lowest = FindLowestSubLevelNode(node);
    if (lowest == nullptr) return;
    SetSortedColumn(lowest->LabelNode, lowest->SummaryIndex, lowest->Function, lowest->SubFunction);
}

void TGridInfo::SetSortedColumn(TLabelNode* node, TValueSortType sortType) {
    SetSortedColumn(FindLowestSubLevelNode(node), sortType);
}

void TGridInfo::SetSortedColumn(TLabelNode* node) {
    SetSortedColumn(FindLowestSubLevelNode(node));
}

// ================================================================ TValueSortData
namespace {

constexpr Word tagValueSortBegin = 0x1300;
constexpr Word tagValueSortNodePath = 0x1305;
constexpr Word tagValueSortSummaryName = 0x130A;
constexpr Word tagValueSortFunction = 0x130F;
constexpr Word tagValueSortSubFunction = 0x1314;
constexpr Word tagValueSortSortType = 0x1319;
constexpr Word tagValueSortEnd = 0x13FF;

} // namespace

TValueSortData::TValueSortData() : FNodePath(std::make_unique<TIntegerArray>()) {}

TValueSortData::~TValueSortData() = default;

void TValueSortData::Assign(const TPersistent* source) {
    const auto* other = dynamic_cast<const TValueSortData*>(source);
    if (other == nullptr) {
        TStreamedObject::Assign(source);
        return;
    }
    FNodePath->Assign(other->FNodePath.get());
    FSummaryName = other->FSummaryName;
    FSubFunction = other->FSubFunction;
    FFunction = other->FFunction;
    FSortType = other->FSortType;
}

void TValueSortData::SaveLabelNode(const TLabelNode* node) {
    FNodePath->Clear();
    if (node == nullptr || node->Offset < 0) return;
    FNodePath->SetCount(node->Offset + 1);
    for (const TLabelNode* n = node; n != nullptr; n = n->Parent())
        if (n->Offset >= 0 && n->Offset < FNodePath->Count()) FNodePath->PutItem(n->Offset, n->MemberIndex);
}

bool TValueSortData::ThisLabelNode(const TLabelNode* node) const {
    if (node == nullptr) return FNodePath->Count() == 0;
    // The node itself, not an ancestor that a collapse turned into a column: a sort whose
    // column is collapsed away waits until it is shown again.
    if (node->Offset + 1 != FNodePath->Count()) return false;
    for (const TLabelNode* n = node; n != nullptr; n = n->Parent())
        if (n->Offset < 0 || n->Offset >= FNodePath->Count() ||
            FNodePath->GetItem(n->Offset) != n->MemberIndex)
            return false;
    return true;
}

Integer TValueSortData::FindVisibleSubLevelNode(const TPointerArray* columns) const {
    if (columns == nullptr) return -1;
    for (Integer i = 0; i < columns->Count(); ++i) {
        const auto* node = static_cast<const TSubLevelNode*>(columns->GetItem(i));
        if (node->SubFunction != FSubFunction || node->Function != FFunction || node->SummaryInfo == nullptr)
            continue;
        if (!AnsiSameText(node->SummaryInfo->FieldName(), FSummaryName)) continue;
        if (ThisLabelNode(node->LabelNode)) return i;
    }
    return -1;
}

void TValueSortData::WriteStream(TStream& stream) const {
    WriteTag(stream, tagValueSortBegin);
    if (FNodePath->Count() > 0) WriteStreamedObject(stream, FNodePath.get(), tagValueSortNodePath);
    if (!FSummaryName.empty()) {
        WriteTag(stream, tagValueSortSummaryName);
        WriteString(stream, FSummaryName);
    }
    WriteTag(stream, tagValueSortFunction);
    WriteByte(stream, static_cast<Byte>(FFunction));
    WriteTag(stream, tagValueSortSubFunction);
    WriteByte(stream, static_cast<Byte>(FSubFunction));
    WriteTag(stream, tagValueSortSortType);
    WriteByte(stream, static_cast<Byte>(FSortType));
    WriteTag(stream, tagValueSortEnd);
}

void TValueSortData::ReadStream(TStream& stream) {
    CheckTag(stream, tagValueSortBegin);
    FNodePath->Clear();
    FSummaryName.clear();
    FFunction = TFunction::stSum;
    FSubFunction = TSubFunction::sstValue;
    FSortType = TValueSortType::soNone;
    for (;;) {
        switch (ReadTag(stream)) {
        case tagValueSortEnd:
            return;
        case tagValueSortNodePath: {
            auto path = std::make_unique<TIntegerArray>();
            ReadStreamedObject(stream, *path);
            path->SetSorted(false);
            FNodePath = std::move(path);
            break;
        }
        case tagValueSortSummaryName:
            FSummaryName = ReadString(stream);
            break;
        case tagValueSortFunction: {
            const Byte value = ReadByte(stream);
            if (value > static_cast<Byte>(TFunction::stCustom5)) InvalidPropError();
            FFunction = static_cast<TFunction>(value);
            break;
        }
        case tagValueSortSubFunction: {
            const Byte value = ReadByte(stream);
            if (value > static_cast<Byte>(TSubFunction::sstCumulativeSumByCol)) InvalidPropError();
            FSubFunction = static_cast<TSubFunction>(value);
            break;
        }
        case tagValueSortSortType: {
            const Byte value = ReadByte(stream);
            if (value > static_cast<Byte>(TValueSortType::soNone)) InvalidPropError();
            FSortType = static_cast<TValueSortType>(value);
            break;
        }
        default:
            SkipValue(stream);
        }
    }
}

Integer TValueSortData::StreamSize() const {
    Int64 size = 2 + 3 * 4 + 2;
    if (FNodePath->Count() > 0) size += StreamedObjectSize(FNodePath.get());
    if (!FSummaryName.empty()) size += 2 + StringSize(FSummaryName);
    return CheckedStreamSize(size);
}

} // namespace kv
