// Range-based dimensions: the values of a numeric field cut into ranges of equal width or of
// about equally many fact rows, each range one member.
#include <algorithm>
#include <cmath>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Round to the nearest integer, halves to even.
Int64 RoundHalfEven(Double value) {
    return static_cast<Int64>(std::nearbyint(value));
}

} // namespace

void TCustomQuarlex::CalculateRangeBasedDimensions() {
    if (!FDimensions) return;
    for (Integer i = 0; i < FDimensions->Count(); ++i)
        CalculateRangeBasedDimension(i);
}

void TCustomQuarlex::CalculateRangeBasedDimension(Integer index) {
    if (!FDimensions || index < 0 || index >= FDimensions->Count()) return;
    TDimension& dim = *FDimensions->Items(index);
    if (!dim.RangeBased()) return;
    const TDoubleArray* valueList = dim.RangeValues();
    const TIntegerArray* rowList = dim.RangeRows();
    const Integer n =
        valueList != nullptr && rowList != nullptr ? std::min(valueList->Count(), rowList->Count()) : 0;
    const auto rankList = [](Integer count) {
        auto list = std::make_unique<TIntegerArray>(count);
        list->FillRank();
        list->SetDuplicates(TDuplicates::dupIgnore);
        list->SetSorted(true);
        return list;
    };
    TStringArray* captions = dim.CurrentCaptions();
    if (n == 0) {
        dim.SetMemberIDs(rankList(0));
        dim.SetDatabaseRanks(rankList(0));
        // Captions run parallel to the members.
        if (captions != nullptr) captions->Clear();
        return;
    }
    const Double* v = valueList->List();
    const Integer* rows = rowList->List();
    TFactTable* facts = FFactTable.get();
    const auto assign = [&](Integer position, Integer member) {
        const Integer row = rows[position];
        if (facts != nullptr && row >= 0 && row < facts->Count()) facts->SetDim(row, index, member);
    };

    // A count below 1 cannot cut anything: the values form one member.
    const Integer k = std::max<Integer>(dim.RangeMemberCount(), 1);
    const bool equalRange = dim.RangeTransformMethod() == TTransformMethod::tmEqualRange;
    const Double step = equalRange ? (v[n - 1] - v[0]) / k : static_cast<Double>(n) / k;
    Double bound = equalRange ? v[0] + step : step;
    std::vector<Integer> boundaries;
    Integer i = 0, j = 0;
    while (j < k - 1) {
        Integer s;
        if (equalRange) {
            // The last position whose value lies within the bound, so equal values stay in one
            // member and each row lands in the member whose caption holds its value.
            s = static_cast<Integer>(std::upper_bound(v, v + n, bound) - v) - 1;
            if (s < 0) s = 0;
        } else {
            const Int64 rounded = RoundHalfEven(bound);
            s = static_cast<Integer>(std::clamp<Int64>(rounded, 0, n - 1));
        }
        boundaries.push_back(s);
        for (; i <= s; ++i)
            assign(i, j);
        bound += step;
        ++j;
    }
    for (; i < n; ++i)
        assign(i, j);

    const Integer m = static_cast<Integer>(boundaries.size()) + 1;
    dim.SetMemberIDs(rankList(m));
    dim.SetDatabaseRanks(rankList(m));
    if (captions == nullptr) return;
    captions->Clear();
    const String outer = LoadResString(_kvRangeBasedDimensionMemberOuter);
    const String inner = LoadResString(_kvRangeBasedDimensionMemberInner);
    const auto b = [&](Integer t) { return v[boundaries[static_cast<std::size_t>(t)]]; };
    if (m == 1) {
        captions->Add(Format(outer, {v[0], v[n - 1]}));
        return;
    }
    captions->Add(Format(outer, {v[0], b(0)}));
    for (Integer t = 1; t <= m - 2; ++t)
        captions->Add(Format(inner, {b(t - 1), b(t)}));
    captions->Add(Format(outer, {b(m - 2), v[n - 1]}));
}

bool TCustomQuarlex::ChangeRangeBasedDimension(Integer index, Integer memberCount, TTransformMethod method) {
    if (!FActive || FBuilding || !FDimensions || index < 0 || index >= FDimensions->Count()) return false;
    TDimension& dim = *FDimensions->Items(index);
    if (!dim.RangeBased()) return false;
    // A cube loaded from a stream has its fact rows but not the values they were cut from.
    const Integer valueCount = dim.RangeValues() ? dim.RangeValues()->Count() : 0;
    if (valueCount == 0 && FFactTable && FFactTable->Count() > 0) return false;
    bool changed = false;
    if (memberCount != dim.RangeMemberCount()) {
        dim.SetRangeMemberCount(memberCount);
        changed = true;
    }
    if (method != dim.RangeTransformMethod()) {
        dim.SetRangeTransformMethod(method);
        changed = true;
    }
    if (!changed) return false;
    CalculateRangeBasedDimension(index);
    FactTableChanged();
    return true;
}

bool TCustomQuarlex::ChangeRangeBasedDimension(Integer index, Integer memberCount) {
    if (!FActive || !FDimensions || index < 0 || index >= FDimensions->Count()) return false;
    return ChangeRangeBasedDimension(index, memberCount, FDimensions->Items(index)->RangeTransformMethod());
}

bool TCustomQuarlex::ChangeRangeBasedDimension(Integer index, TTransformMethod method) {
    if (!FActive || !FDimensions || index < 0 || index >= FDimensions->Count()) return false;
    return ChangeRangeBasedDimension(index, FDimensions->Items(index)->RangeMemberCount(), method);
}

bool TCustomQuarlex::ChangeRangeBasedDimension(const String& name, Integer memberCount,
                                               TTransformMethod method) {
    if (!FActive || !FDimensions) return false;
    const Integer index = FDimensions->FindRangeBasedDimension(name);
    return index >= 0 && ChangeRangeBasedDimension(index, memberCount, method);
}

bool TCustomQuarlex::ChangeRangeBasedDimension(const String& name, Integer memberCount) {
    if (!FActive || !FDimensions) return false;
    const Integer index = FDimensions->FindRangeBasedDimension(name);
    return index >= 0 && ChangeRangeBasedDimension(index, memberCount);
}

bool TCustomQuarlex::ChangeRangeBasedDimension(const String& name, TTransformMethod method) {
    if (!FActive || !FDimensions) return false;
    const Integer index = FDimensions->FindRangeBasedDimension(name);
    return index >= 0 && ChangeRangeBasedDimension(index, method);
}

} // namespace kv
