#pragma once
// What a view has computed for each summary of its cube (TSummaryState): the base cells, the
// parent cells of multi-level dimensions, the lines of totals computed so far, and the iterator
// over the summary's facts that the second pass of the statistics runs (TDPFactData). The list
// of states (TSummaryStates) holds the key arrays that the totals of all summaries share.
//
// Included by kvQuarlexSummaries.h; code includes kvQuarlex.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/kvArrays2.h"
#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TDimensionState;
class TFactTable;
class TGridInfo;
class TSummary;
class TSummaryInfo;

// ================================================================ TDPFactData
// Delivers every visible fact of one summary with its cell and then, once per parent cell of
// that fact, the same value with the parent cell; optionally in ascending order of value (equal
// values in row order), which the median needs. Facts on a member with children are passed
// over, as the fact scan passes them over.
class TDPFactData : public TObject {
public:
    TDPFactData(TSummaryInfo* info, bool sorted);
    ~TDPFactData() override;
    TDPFactData(const TDPFactData&) = delete;
    TDPFactData& operator=(const TDPFactData&) = delete;

    void First();
    // The next (cell, value); false at the end. sumIndex must have one entry per active
    // dimension.
    bool Next(TIntegerArray& sumIndex, Double& value);
    // The next visible fact.
    bool InternalNext(TIntegerArray& sumIndex, Double& value);
    // Whether the fact table's current row passes the page filters.
    bool IsCurFactVisible() const;
    // The parent cells of every visible fact, then their statistics.
    void CalcParents();
    void CalcParentFunctions();
    void ClearParents();

    bool Sorted() const { return FSorted; }
    bool ParentsStale() const { return FParentsStale; }
    // The next entry to deliver; the same for a fact and all its parent cells.
    Integer Position() const { return FPosition; }
    Integer EntryCount() const { return FEntryCount; }
    // Whether the last delivery of Next was a parent cell of the fact.
    bool DeliveredParent() const { return FDeliveredParent; }
    // The parent codes of entry k (count of them through count).
    const Int64* ParentList(Integer k, Integer& count) const;
    // What Next would deliver as each entry's own cell, for the passes that run over every
    // entry: the index of the fact's base cell among the view's base keys (-1 for a fact that
    // is passed over) and the fact's value, in entry order. Made once per layout; ClearParents
    // drops them with the parent lists.
    void CalcCells();
    bool CellsStale() const { return FCellsStale; }
    const std::vector<Integer>& EntryCells() const { return FEntryCells; }
    const std::vector<Double>& EntryValues() const { return FEntryValues; }

private:
    // The fact row of an entry.
    Integer RowOf(Integer k) const {
        if (!FSorted) return k;
        Integer row;
        std::memcpy(&row, FEntries->GetItemPtr(k), 4);
        return row;
    }
    // Prepares the per-dimension tables of the view's current layout.
    void Prepare();
    // Fills sumIndex with the row's member positions; false when the row is hidden by a page
    // filter or lies on a member with children.
    bool RowCell(Integer row, Integer* sumIndex) const;
    bool RowPassesPages(Integer row) const;

    TSummaryInfo* FInfo;
    TGridInfo* FGridInfo;
    Integer FSumID;
    bool FSorted;
    TFactTable* FFactTable;
    Integer FEntryCount = 0;
    // Sorted mode: per entry an 8-byte record whose first 32 bits are the fact row; in unsorted
    // mode entry k is fact row k and nothing is kept.
    std::unique_ptr<TRecordArray> FEntries;
    // The parent codes of entry k are FParentCodes[FParentStarts[k] .. FParentStarts[k+1]).
    std::vector<Integer> FParentStarts;
    std::vector<Int64> FParentCodes;
    Integer FPosition = 0;
    Integer FParentCursor = -1;
    Integer FParentEnd = 0;
    Double FCurValue = 0;
    bool FParentsStale = true;
    bool FDeliveredParent = false;
    std::vector<Integer> FEntryCells;
    std::vector<Double> FEntryValues;
    bool FCellsStale = true;
    // Per active position: the cube dimension and, per cube member, its position in the view
    // (-1 for a member with children or without a place).
    struct TActiveDim {
        Integer Dim;
        std::vector<Integer> Positions;
    };
    // Page dimensions with hidden members: per cube member whether its facts count.
    struct TPageDim {
        Integer Dim;
        std::vector<char> Shown;
    };
    std::vector<TActiveDim> FActive;
    std::vector<TPageDim> FPages;
};

// ================================================================ TSummaryState
class TSummaryState : public TObject {
public:
    TSummaryState(TSummary* summary, TGridInfo* gridInfo, Integer sumID);
    ~TSummaryState() override;
    TSummaryState(const TSummaryState&) = delete;
    TSummaryState& operator=(const TSummaryState&) = delete;

    TGridInfo* GridInfo() const { return FGridInfo; }
    TSummary* Summary() const { return FSummary; }
    Integer SumID() const { return FSumID; }
    TSummaryInfo* SummaryInfo() const { return FSummaryInfo; }
    void SetSummaryInfo(TSummaryInfo* value) { FSummaryInfo = value; }

    TTotalLines* TotalLines() const { return FTotalLines.get(); }
    // The parent cells; when their computation was put off, the view computes them first.
    TTotals* ParentTotals() const;
    TTotals* BaseTotals() const { return FBaseTotals.get(); }
    TDPFactData* FactIterator() const { return FFactIterator.get(); }
    bool Initialised() const { return FInitialised; }
    void SetInitialised(bool value) { FInitialised = value; }
    bool ParentsComputed() const { return FParentsComputed; }
    void SetParentsComputed(bool value) { FParentsComputed = value; }
    // The parent cells are due but not made yet: lines read them from the base cells meanwhile.
    bool ParentsPending() const { return FParentsPending; }
    void SetParentsPending(bool value) { FParentsPending = value; }

    // Each setter frees what it replaces (and with it empties the shared keys it was on).
    void SetTotalLines(std::unique_ptr<TTotalLines> value) { FTotalLines = std::move(value); }
    void SetParentTotals(std::unique_ptr<TTotals> value);
    void SetBaseTotals(std::unique_ptr<TTotals> value);
    // A new iterator over the summary's facts; every statistics result of the state is dropped,
    // because it was computed in the old iterator's order.
    TDPFactData* CreateFactIterator(bool sorted);
    // Drops the fact iterator, which reads the fact table by position.
    void FreeFactIterator();
    // Drops the statistics of the parent cells and of every line, and those computed ahead.
    void ClearStatistics();
    // Statistics of a line computed ahead, in the second pass of another line, from totals
    // derived for the purpose (keys owns the keys those totals are on).
    void AddPendingStatistics(Cardinal line, std::unique_ptr<TInt64Array> keys,
                              std::unique_ptr<TTotals> totals);
    bool HasPendingStatistics(Cardinal line) const;
    // Hands the statistics computed ahead for the line to its totals when these have the same
    // cells, sums and counts (so the pass would compute them again bit for bit); false, and
    // they are dropped, otherwise.
    bool TakePendingStatistics(Cardinal line, TTotals& totals);
    // Drops the base, parent and line totals and the iterator's parent lists.
    void FreeCalculates();

    // The unit in which the summary's sums are exact, chosen by the fact scan from all the
    // summary's values; kept for the next scan while the fact table has as many rows.
    const TExactScale& Scale() const { return FScale; }
    bool ScaleKnown(Integer factRows) const { return FScaleKnown && FScaleRows == factRows; }
    void SetScale(const TExactScale& scale, Integer factRows) {
        FScale = scale;
        FScaleRows = factRows;
        FScaleKnown = true;
    }
    // The facts changed: the next scan chooses the unit again.
    void ForgetScale() { FScaleKnown = false; }

private:
    TGridInfo* FGridInfo;
    TSummary* FSummary;
    Integer FSumID;
    TSummaryInfo* FSummaryInfo = nullptr;
    std::unique_ptr<TTotalLines> FTotalLines;
    std::unique_ptr<TTotals> FParentTotals;
    std::unique_ptr<TTotals> FBaseTotals;
    std::unique_ptr<TDPFactData> FFactIterator;
    struct TPendingLine {
        Cardinal Line;
        std::unique_ptr<TInt64Array> Keys; // before the totals, which empty it when freed
        std::unique_ptr<TTotals> Totals;
    };
    std::vector<TPendingLine> FPending;
    bool FInitialised = false;
    bool FParentsComputed = false;
    bool FParentsPending = false;
    TExactScale FScale;
    Integer FScaleRows = 0;
    bool FScaleKnown = false;
};

// ================================================================ TSummaryStates
// One slot per cube summary, in the cube's order; owns the states and the key arrays they share.
class TSummaryStates : public TObjectArray {
public:
    explicit TSummaryStates(TGridInfo* gridInfo, Integer count = 0);
    ~TSummaryStates() override;

    TSummaryState* Items(Integer index) const { return static_cast<TSummaryState*>(GetItem(index)); }
    TGridInfo* GridInfo() const { return FGridInfo; }

    // Frees the states and empties the key arrays.
    void Clear() override;
    // New, empty key arrays.
    void InitArrays();
    // The first state whose summary has that dimension-map index; nil when none.
    TSummaryState* FindDimensionMapIndex(Integer index) const;
    // The first state whose summary's field name equals name ignoring case; nil when none.
    TSummaryState* FindFieldName(std::string_view name) const;

    TInt64Array* ParentKeys() const { return FParentKeys.get(); }
    TInt64Array* BaseKeys() const { return FBaseKeys.get(); }
    // The base keys as 32-bit codes, for the walks that derive lines from the base cells: a
    // fifth less memory to read per cell. Nil unless made since the base keys were last filled
    // (the fact scan makes them when every code fits 32 bits).
    const std::uint32_t* NarrowBaseKeys() const;
    // Makes the 32-bit codes of the base keys as they are now, or drops them when a code does
    // not fit; to be called whenever the base keys have been filled anew.
    void NarrowBaseKeysMade();
    void DropNarrowBaseKeys();
    // The shared keys (TInt64Array) of each computed line, by mask.
    TTotalLines* LineKeys() const { return FLineKeys.get(); }

private:
    TGridInfo* FGridInfo;
    std::unique_ptr<TInt64Array> FParentKeys;
    std::unique_ptr<TInt64Array> FBaseKeys;
    std::unique_ptr<TTotalLines> FLineKeys;
    // What the base keys were when their 32-bit codes were made: the totals empty the shared
    // keys when freed, and keys filled anew take new memory or a new count.
    std::vector<std::uint32_t> FNarrowBaseKeys;
    const Int64* FNarrowSource = nullptr;
};

} // namespace kv
