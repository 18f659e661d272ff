// Range-based dimensions: the values of a numeric field cut into ranges of equal width or of
// about equally many fact rows, each range one member.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Round to the nearest integer, halves to even.
Int64 RoundHalfEven(Double value) {
    return static_cast<Int64>(std::nearbyint(value));
}

// The upper bound a member's caption states: the number after the last literal between the two
// numbers of either caption form ("%g <= X <= %g", "%g < X <= %g"). False when the caption
// follows neither form.
bool CaptionUpperBound(std::string_view caption, const std::vector<String>& forms, Double& bound) {
    for (const String& form : forms) {
        const std::size_t first = form.find("%g");
        const std::size_t second = first == String::npos ? String::npos : form.find("%g", first + 2);
        if (second == String::npos) continue;
        const std::string_view prefix = std::string_view(form).substr(0, first);
        const std::string_view middle = std::string_view(form).substr(first + 2, second - first - 2);
        const std::string_view suffix = std::string_view(form).substr(second + 2);
        if (caption.size() < prefix.size() + middle.size() + suffix.size() ||
            caption.substr(0, prefix.size()) != prefix ||
            caption.substr(caption.size() - suffix.size()) != suffix)
            continue;
        const std::string_view numbers =
            caption.substr(prefix.size(), caption.size() - prefix.size() - suffix.size());
        const std::size_t at = numbers.rfind(middle);
        if (at == std::string_view::npos || middle.empty()) continue;
        Double value;
        if (TryStrToFloat(Trim(numbers.substr(at + middle.size())), value)) {
            bound = value;
            return true;
        }
    }
    return false;
}

// Puts the rows of the dimension's range values into the members it has, by the bounds their
// captions state.
void PlaceInRangeMembers(TDimension& dim, Integer index, TFactTable* facts) {
    const TDoubleArray* valueList = dim.RangeValues();
    const TIntegerArray* rowList = dim.RangeRows();
    const Integer m = dim.MemberIDs() != nullptr ? dim.MemberIDs()->Count() : 0;
    if (valueList == nullptr || rowList == nullptr || facts == nullptr || m == 0) return;
    // A member whose caption states no bound takes no new row; the last member takes every
    // value beyond the others, as the cut does.
    const TStringArray* captions = dim.CurrentCaptions();
    const std::vector<String> forms = {LoadResString(_kvRangeBasedDimensionMemberOuter),
                                       LoadResString(_kvRangeBasedDimensionMemberInner)};
    const Double none = std::numeric_limits<Double>::quiet_NaN(); // holds no value
    std::vector<Double> bounds(static_cast<std::size_t>(m - 1), none);
    for (Integer t = 0; t + 1 < m && captions != nullptr && t < captions->Count(); ++t) {
        Double bound;
        if (CaptionUpperBound(captions->GetItem(t), forms, bound))
            bounds[static_cast<std::size_t>(t)] = bound;
    }
    // The member of a value is the first one whose bound holds it, which never decreases as the
    // sorted values grow.
    const Integer n = std::min(valueList->Count(), rowList->Count());
    const Double* v = valueList->List();
    const Integer* rows = rowList->List();
    Integer member = 0;
    for (Integer i = 0; i < n; ++i) {
        while (member < m - 1 && !(v[i] <= bounds[static_cast<std::size_t>(member)]))
            ++member;
        const Integer row = rows[i];
        if (row >= 0 && row < facts->Count()) facts->SetDim(row, index, member);
    }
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
    // The values of a loaded cube's rows were not saved: its members stay as they were cut, and
    // the rows read since go into them.
    if (n < (FFactTable ? FFactTable->Count() : 0)) {
        PlaceInRangeMembers(dim, index, FFactTable.get());
        return;
    }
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

    // A count below 1 cannot cut anything: the values form one member.
    const Integer k = std::max<Integer>(dim.RangeMemberCount(), 1);
    const bool equalRange = dim.RangeTransformMethod() == TTransformMethod::tmEqualRange;
    const Double step = equalRange ? (v[n - 1] - v[0]) / k : static_cast<Double>(n) / k;
    Double bound = equalRange ? v[0] + step : step;
    std::vector<Integer> boundaries;
    Integer j = 0;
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
        bound += step;
        ++j;
    }
    // Member j takes the positions up to its boundary that the members before it left, so a
    // position belongs to the first member whose boundary, or an earlier one, reaches it.
    std::vector<Integer> reach(boundaries);
    for (std::size_t t = 1; t < reach.size(); ++t)
        reach[t] = std::max(reach[t], reach[t - 1]);
    // The first reach not below position (lower_bound), found without branches: positions
    // come in the order of the rows, so a branch on them would be mispredicted half the time.
    const auto memberAt = [&reach](Integer position) {
        if (reach.empty()) return Integer(0);
        const Integer* first = reach.data();
        std::size_t n = reach.size();
        while (n > 1) {
            const std::size_t half = n / 2;
            first = first[half - 1] < position ? first + half : first;
            n -= half;
        }
        return static_cast<Integer>(first - reach.data()) + (*first < position ? 1 : 0);
    };
    const TIntegerArray* positions = dim.RangeInsertPositions();
    if (facts != nullptr && positions != nullptr && positions->Count() == facts->Count() &&
        n == facts->Count()) {
        // Row by row, so the fact table is written in order rather than all over.
        const Integer* at = positions->List();
        for (Integer row = 0; row < n; ++row)
            if (at[row] >= 0 && at[row] < n) facts->SetDim(row, index, memberAt(at[row]));
    } else if (facts != nullptr) {
        for (Integer position = 0; position < n; ++position)
            if (rows[position] >= 0 && rows[position] < facts->Count())
                facts->SetDim(rows[position], index, memberAt(position));
    }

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
    if (valueCount < (FFactTable ? FFactTable->Count() : 0)) return false;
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
