#pragma once
// The summaries of a view: the settings that say which summaries, aggregate functions and
// sub-functions the grid shows (TSummarySettings, saved with the grid), the user-visible
// definitions of the aggregate functions (TFunctionDefs), and the per-summary state of what has
// been computed for the current cube (TSummaryStates).
//
// Included by kvQuarlex.h; code includes that header.

#include <array>
#include <memory>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"
#include "platform/data/Fields.h"
#include "platform/runtime/Collections.h"

namespace kv {

class TGridInfo;
class TSummary;
class TSummarySettings;
class TSummaryState;

// ================================================================ settings
class TSubFunctionInfo : public TPersistent {
public:
    explicit TSubFunctionInfo(TSummarySettings* settings) : FSettings(settings) {}
    void Assign(const TPersistent* source) override;

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    const String& FormatString() const { return FFormatString; }
    void SetFormatString(const String& value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);

private:
    TSummarySettings* FSettings;
    bool FVisible = false;
    String FFormatString = "0.00";
    TAlignment FAlignment = TAlignment::taRightJustify;
};

class TFunctionInfo : public TPersistent {
public:
    explicit TFunctionInfo(TSummarySettings* settings);
    void Assign(const TPersistent* source) override;

    TSubFunctionInfo* GetSubFunctions(TSubFunction index) const {
        return FSubFunctions[static_cast<std::size_t>(index)].get();
    }
    // True when one of its sub-functions is shown.
    bool Visible() const;

private:
    std::array<std::unique_ptr<TSubFunctionInfo>, SubFunctionCount> FSubFunctions;
};

// One summary as the view shows it. DimensionMapIndex -9999 marks a summary calculated from a
// formula; it has no summary state.
class TSummaryInfo : public TCollectionItem {
public:
    static constexpr Integer NoIndex = -9999;

    explicit TSummaryInfo(TCollection* collection);
    ~TSummaryInfo() override;

    // Formats and visibility of a setting made for a cube summary or a formula: only Sum/Value
    // shown; counts and ranks whole numbers; percentages with one decimal and a percent sign.
    void InitAllChilds();

    TGridInfo* GridInfo() const { return FGridInfo; }
    void SetGridInfo(TGridInfo* value) { FGridInfo = value; }
    TSummaryState* SummaryState() const { return FSummaryState; }
    void SetSummaryState(TSummaryState* value) { FSummaryState = value; }
    const String& Formula() const { return FFormula; }
    void SetFormula(const String& value) { FFormula = value; }
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }
    void SetDisplayName(const String& value) override { FDisplayName = value; }
    // The position in the settings when last numbered; NoIndex for an item not numbered yet.
    Integer SettingsIndex() const { return FSettingsIndex; }
    void SetSettingsIndex(Integer value) { FSettingsIndex = value; }
    Integer DimensionMapIndex() const { return FDimensionMapIndex; }
    void SetDimensionMapIndex(Integer value) { FDimensionMapIndex = value; }
    const String& DefaultFormat() const { return FDefaultFormat; }
    void SetDefaultFormat(const String& value) { FDefaultFormat = value; }

    bool GetCalculated() const { return FDimensionMapIndex == NoIndex; }
    TFunctionInfo* GetFunctions(TFunction index) const {
        return FFunctions[static_cast<std::size_t>(index)].get();
    }
    // The summary state's index, or -1.
    Integer GetSumID() const;
    // True when one of its functions is shown.
    bool Visible() const;

protected:
    String GetDisplayName() const override { return FDisplayName; }

private:
    TSummarySettings* Settings() const;

    TGridInfo* FGridInfo = nullptr;
    TSummaryState* FSummaryState = nullptr;
    String FFormula;
    String FFieldName;
    String FDisplayName;
    Integer FSettingsIndex = NoIndex;
    Integer FDimensionMapIndex = NoIndex;
    std::array<std::unique_ptr<TFunctionInfo>, FunctionCount> FFunctions;
    String FDefaultFormat;
};

class TSummarySettings : public TOwnedCollection {
public:
    explicit TSummarySettings(TGridInfo* gridInfo);

    // A new item of the view.
    TSummaryInfo* Add();
    TSummaryInfo* Items(int index) const { return static_cast<TSummaryInfo*>(TCollection::Items(index)); }
    // The first item whose field name equals name ignoring case; nil when none.
    TSummaryInfo* FindFieldName(std::string_view name) const;
    TGridInfo* GridInfo() const { return FGridInfo; }

private:
    TGridInfo* FGridInfo;
};

// ================================================================ function definitions
class TFunctionDef : public TCollectionItem {
public:
    explicit TFunctionDef(TCollection* collection);
    void Assign(const TPersistent* source) override;
    void SetDisplayName(const String& value) override { FDisplayName = value; }
    bool UserAllowed() const { return FUserAllowed; }
    void SetUserAllowed(bool value) { FUserAllowed = value; }
    // The function the item describes: its position.
    TFunction FunctionType() const { return static_cast<TFunction>(Index()); }

protected:
    String GetDisplayName() const override { return FDisplayName; }

private:
    String FDisplayName;
    bool FUserAllowed = false;
};

class TFunctionDefs : public TOwnedCollection {
public:
    // The built-in functions (stSum to stMedian) count 11.
    static constexpr int BuiltInCount = 11;

    explicit TFunctionDefs(TPersistent* owner);
    TFunctionDef* Add() { return static_cast<TFunctionDef*>(TCollection::Add()); }
    TFunctionDef* Items(int index) const { return static_cast<TFunctionDef*>(TCollection::Items(index)); }
    // Adds items until the built-in functions are there.
    void InitFunctions();
    // The item of that function, nil when the collection is shorter.
    TFunctionDef* FunctionDef(TFunction f) const;
};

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

// The helpers of calculated summaries (correlations between summaries); owns them.
class TSummaryHelpers : public TObjectArray {
public:
    explicit TSummaryHelpers(TGridInfo* gridInfo) : FGridInfo(gridInfo) {}
    TGridInfo* GridInfo() const { return FGridInfo; }

private:
    TGridInfo* FGridInfo;
};

} // namespace kv
