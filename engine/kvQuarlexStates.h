#pragma once
// What a view has computed for each summary of its cube (TSummaryState), and the list of those
// states with the key arrays that the totals of all summaries share (TSummaryStates).
//
// Included by kvQuarlexSummaries.h; code includes kvQuarlex.h.

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TGridInfo;
class TSummary;
class TSummaryInfo;

// ================================================================ summary states
class TSummaryState : public TObject {
public:
    TSummaryState(TSummary* summary, TGridInfo* gridInfo, Integer sumID)
        : FGridInfo(gridInfo), FSummary(summary), FSumID(sumID) {}

    TGridInfo* GridInfo() const { return FGridInfo; }
    TSummary* Summary() const { return FSummary; }
    Integer SumID() const { return FSumID; }
    TSummaryInfo* SummaryInfo() const { return FSummaryInfo; }
    void SetSummaryInfo(TSummaryInfo* value) { FSummaryInfo = value; }
    // Drops the fact iterator, which reads the fact table by position.
    void FreeFactIterator() {}
    // Drops everything computed for the summary.
    void FreeCalculates() {}

private:
    TGridInfo* FGridInfo;
    TSummary* FSummary;
    Integer FSumID;
    TSummaryInfo* FSummaryInfo = nullptr;
};

// One slot per cube summary, in the cube's order; owns the states.
class TSummaryStates : public TObjectArray {
public:
    explicit TSummaryStates(TGridInfo* gridInfo, Integer count = 0) : FGridInfo(gridInfo) { SetCount(count); }
    TSummaryState* Items(Integer index) const { return static_cast<TSummaryState*>(GetItem(index)); }
    TGridInfo* GridInfo() const { return FGridInfo; }

private:
    TGridInfo* FGridInfo;
};

} // namespace kv
