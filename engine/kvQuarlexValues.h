#pragma once
// The values of the shown cells, computed once per layout so that painting never aggregates.
//
// A view keeps one dense block (TFuncData) per visible summary and function, and one per visible
// sub-function other than the value itself, over every node of its row and column trees (not
// only the leaves): item (Col, Row) holds the cell of the column node numbered Col and the row
// node numbered Row (their NodeID). The blocks are indexed summary -> function -> sub-function.
//
// Included by kvQuarlex.h; code includes that header.

#include <cstddef>
#include <memory>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TGridInfo;
class TLabelNode;
class TZeroBuffer;
class TValueSlab;

// ================================================================ TFuncData
// ColCount x RowCount items, zero-filled at creation (every item without value).
class TFuncData : public TObject {
public:
    struct TItem {
        Double Value;
        bool HasValue;
    };
    static_assert(sizeof(TItem) == 16);

    // EOutOfMemory when the block cannot be had; negative counts count as 0.
    TFuncData(Integer colCount, Integer rowCount);
    // The same, carved from memory shared with the other blocks of one rebuild where it has
    // room (nil: none shared).
    TFuncData(Integer colCount, Integer rowCount, const std::shared_ptr<TValueSlab>& slab);
    ~TFuncData() override;
    TFuncData(const TFuncData&) = delete;
    TFuncData& operator=(const TFuncData&) = delete;

    Integer ColCount() const { return FColCount; }
    Integer RowCount() const { return FRowCount; }
    // The item of a data position; nil outside the block.
    TItem* GetItem(Integer col, Integer row) const {
        if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount) return nullptr;
        return FItems + static_cast<std::size_t>(col) + static_cast<std::size_t>(row) * FColCount;
    }
    // The items in item order (Col + Row * ColCount).
    TItem* Items() const { return FItems; }
    std::size_t ItemCount() const { return static_cast<std::size_t>(FColCount) * FRowCount; }

private:
    Integer FColCount;
    Integer FRowCount;
    TItem* FItems = nullptr;
    // Large blocks come straight from the system in large pages; small ones from the heap.
    std::unique_ptr<TZeroBuffer> FBuffer;
    // Or the shared memory the items were carved from, held until the last of its blocks goes.
    std::shared_ptr<TValueSlab> FSlab;

    void Allocate(std::size_t count);
};

// ================================================================ TGridSubFunctionArray
// The visible sub-functions of one function with their result blocks; sstValue has none (its
// values are the function's own block).
class TGridSubFunctionArray : public TObject {
public:
    Integer Count() const { return FSubFunctions.Count(); }
    TSubFunction SubFunction(Integer index) const {
        return static_cast<TSubFunction>(FSubFunctions.GetItem(index));
    }
    TFuncData* FuncData(Integer index) const { return static_cast<TFuncData*>(FFuncDatas.GetItem(index)); }
    Integer IndexOf(TSubFunction subFunction) const {
        return FSubFunctions.IndexOf(static_cast<Integer>(subFunction));
    }
    // Takes the block (nil for sstValue).
    void Add(TSubFunction subFunction, TFuncData* data);

    TIntegerArray* SubFunctions() { return &FSubFunctions; }
    TObjectArray* FuncDatas() { return &FFuncDatas; }

private:
    TIntegerArray FSubFunctions;
    TObjectArray FFuncDatas;
};

// ================================================================ TGridFunctionArray
// The visible functions of one summary, each with its value block and its sub-functions.
class TGridFunctionArray : public TObject {
public:
    Integer Count() const { return FFunctions.Count(); }
    TFunction Function(Integer index) const { return static_cast<TFunction>(FFunctions.GetItem(index)); }
    TFuncData* FuncData(Integer index) const { return static_cast<TFuncData*>(FFuncDatas.GetItem(index)); }
    TGridSubFunctionArray* SubFunctionArray(Integer index) const {
        return static_cast<TGridSubFunctionArray*>(FSubFunctionArrays.GetItem(index));
    }
    Integer IndexOf(TFunction function) const { return FFunctions.IndexOf(static_cast<Integer>(function)); }
    // Takes the block and the sub-function array.
    void Add(TFunction function, TFuncData* data, TGridSubFunctionArray* subFunctions);

    TIntegerArray* Functions() { return &FFunctions; }
    TObjectArray* FuncDatas() { return &FFuncDatas; }
    TObjectArray* SubFunctionArrays() { return &FSubFunctionArrays; }

private:
    TIntegerArray FFunctions;
    TObjectArray FFuncDatas;
    TObjectArray FSubFunctionArrays;
};

// ================================================================ TGridSummaryArray
// The visible summaries of a view (by their index in the view's summary settings), in settings
// order, each with its functions.
class TGridSummaryArray : public TObject {
public:
    explicit TGridSummaryArray(TGridInfo* gridInfo) : FGridInfo(gridInfo) {}

    TGridInfo* GridInfo() const { return FGridInfo; }
    Integer Count() const { return FSummaries.Count(); }
    // The settings index of entry i.
    Integer Summary(Integer index) const { return FSummaries.GetItem(index); }
    TGridFunctionArray* FunctionArray(Integer index) const {
        return static_cast<TGridFunctionArray*>(FFunctionArrays.GetItem(index));
    }
    // The entry of a settings index, -1 when the summary is not computed.
    Integer IndexOf(Integer summary) const { return FSummaries.IndexOf(summary); }
    // The functions of a settings index, nil when the summary is not computed.
    TGridFunctionArray* FindFunctionArray(Integer summary) const;
    // Takes the function array.
    void Add(Integer summary, TGridFunctionArray* functions);

    // The block of a summary (settings index), function and sub-function; for sstValue the
    // function's own block. Nil when any of them is not computed.
    TFuncData* GetFuncData(Integer summary, TFunction function, TSubFunction subFunction) const;
    // The cell of the visible row and column of that number (the view's leaf lists; without
    // dimensions on a side, its only row or column 0); false when the cell has no value or lies
    // outside the visible rows or columns, and then value is left alone.
    bool GetData(Integer row, Integer col, Integer summary, TFunction function, TSubFunction subFunction,
                 Double& value) const;
    // The cell of two nodes (nil counts as the first position).
    bool GetData(const TLabelNode* rowNode, const TLabelNode* colNode, Integer summary, TFunction function,
                 TSubFunction subFunction, Double& value) const;

    // What a data column above the sub-function level shows of a summary: its first visible
    // function (under the summary level only that one is computed), and of a function its first
    // visible sub-function. False when the summary (or function) is not computed or shows none.
    bool ShownFunction(Integer summary, TFunction& function) const;
    bool ShownSubFunction(Integer summary, TFunction function, TSubFunction& subFunction) const;

    TIntegerArray* Summaries() { return &FSummaries; }
    TObjectArray* FunctionArrays() { return &FFunctionArrays; }

private:
    TGridInfo* FGridInfo;
    TIntegerArray FSummaries;
    TObjectArray FFunctionArrays;
};

} // namespace kv
