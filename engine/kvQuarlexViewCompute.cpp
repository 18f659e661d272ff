// What the view computes from its active dimensions: the cell-code weights and capacity, and
// the entry points of aggregation and of the header trees, which keep the view at one data row
// and one data column until those structures are built.
#include "engine/kvQuarlex.h"

namespace kv {

void TGridInfo::InitSummaries() {
    if (!FActiveDimIDs) {
        // The parent cells put off are made with the weights they were put off with.
        ComputeDeferredParents();
        FCodeWeights.clear();
        FCodeTotals.clear();
        FCodeStates.clear();
        return;
    }
    // Weights go into a temporary first, so a capacity that does not fit leaves the old ones.
    const Integer count = FActiveDimIDs->Count();
    std::vector<UInt64> weights(static_cast<std::size_t>(count));
    UInt64 capacity = 1;
    for (Integer k = count - 1; k >= 0; --k) {
        weights[static_cast<std::size_t>(k)] = capacity;
        capacity =
            CheckedActiveProduct(capacity, static_cast<UInt64>(MemberCountOf(FActiveDimIDs->GetItem(k))) + 1);
    }
    FCodeWeights.assign(static_cast<std::size_t>(count), 0);
    FCodeTotals.assign(static_cast<std::size_t>(count), 0);
    FCodeStates.assign(static_cast<std::size_t>(count), nullptr);
    for (Integer k = 0; k < count; ++k) {
        const auto at = static_cast<std::size_t>(k);
        TDimensionState* state = DimState(FActiveDimIDs->GetItem(k));
        if (state != nullptr) state->SetCellCodeWeight(weights[at]);
        FCodeWeights[at] = static_cast<Int64>(weights[at]);
        FCodeTotals[at] = state != nullptr ? state->MemberCount() : 0;
        FCodeStates[at] = state;
    }
    FActiveCapacity = capacity;
    ScanFacts();
}

void TGridInfo::ChangeDimensionStates() {
    TGridInfoChange change(*this);
    InitSummaries();
    if (FSummaryStates)
        for (Integer i = 0; i < FSummaryStates->Count(); ++i)
            CalculateSummary(i);
    change.End(TGridInfoEvent::gePageChanged);
}

} // namespace kv
