#pragma once
// The summaries of a view: the settings that say which summaries, aggregate functions and
// sub-functions the grid shows (TSummarySettings, saved with the grid), the user-visible
// definitions of the aggregate functions (TFunctionDefs), and the per-summary state of what has
// been computed for the current cube (TSummaryStates).
//
// Included by kvQuarlex.h; code includes that header.

#include <array>
#include <memory>

#include "engine/kvArrays2.h"
#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"
#include "platform/data/Fields.h"
#include "platform/runtime/Collections.h"

namespace kv {

class TFormulaParser;
class TGridInfo;
class TSummary;
class TSummarySettings;
class TSummaryState;
class TStreamedSumInfo;
class TStreamedSummarySettings;

// ================================================================ settings
// Every setter stores a changed value and, outside a batch of the owning settings, tells the view
// (TSummarySettings::Changed).
class TSubFunctionInfo : public TPersistent {
public:
    explicit TSubFunctionInfo(TSummarySettings* settings) : FSettings(settings) {}
    // Visible, FormatString and Alignment.
    void Assign(const TPersistent* source) override;

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    const String& FormatString() const { return FFormatString; }
    void SetFormatString(const String& value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TSummarySettings* Settings() const { return FSettings; }

private:
    friend class TSummaryInfo;
    friend class TSummarySettings;
    void Notify();

    TSummarySettings* FSettings;
    bool FVisible = false;
    String FFormatString = "0.00";
    TAlignment FAlignment = TAlignment::taRightJustify;
};

class TFunctionInfo : public TPersistent {
public:
    explicit TFunctionInfo(TSummarySettings* settings);
    ~TFunctionInfo() override;
    // Each sub-function by its Assign.
    void Assign(const TPersistent* source) override;

    TSubFunctionInfo* GetSubFunctions(TSubFunction index) const {
        return FSubFunctions[static_cast<std::size_t>(index)].get();
    }
    // Assigns from info; nil is ignored.
    void SetSubFunctions(TSubFunction index, const TSubFunctionInfo* info);
    TSubFunctionInfo* SubFunctionValue() const { return GetSubFunctions(TSubFunction::sstValue); }

    // True when one of its sub-functions is shown. Showing a hidden function shows its value;
    // hiding it hides all nine; setting the current state changes nothing.
    bool Visible() const;
    void SetVisible(bool value);
    TSummarySettings* Settings() const { return FSettings; }

private:
    TSummarySettings* FSettings;
    std::array<std::unique_ptr<TSubFunctionInfo>, SubFunctionCount> FSubFunctions;
};

// One summary as the view shows it. DimensionMapIndex -9999 marks a summary calculated from a
// formula; it has no summary state and only its Sum may be used.
class TSummaryInfo : public TCollectionItem {
public:
    static constexpr Integer NoIndex = -9999;

    explicit TSummaryInfo(TCollection* collection);
    ~TSummaryInfo() override;
    // Copies everything but the cached formula parser, which stays each item's own.
    void Assign(const TPersistent* source) override;

    // Formats and visibility of a setting made for a cube summary or a formula: only Sum/Value
    // shown; counts and ranks whole numbers; percentages with one decimal and a percent sign;
    // everything else in DefaultFormat ("0.00" when it is empty). Tells nobody: the caller does.
    void InitAllChilds();
    // The aggregate of a cell (sumIndex: one member index per active dimension). A calculated
    // summary evaluates its formula and ignores func. False when the cell has no value.
    bool GetAggregate(TIntegerArray* sumIndex, TFunction func, Double& value);
    // The parsed formula of a calculated summary (nil until a cell is read), and the one the
    // formula editor hands over with an accepted formula.
    TFormulaParser* FormulaParser() const { return FFormulaParser.get(); }
    void SetFormulaParser(std::unique_ptr<TFormulaParser> value);

    TGridInfo* GridInfo() const { return FGridInfo; }
    void SetGridInfo(TGridInfo* value) { FGridInfo = value; }
    TSummaryState* SummaryState() const { return FSummaryState; }
    void SetSummaryState(TSummaryState* value) { FSummaryState = value; }
    const String& Formula() const { return FFormula; }
    // Stores the formula without surrounding blanks and control characters.
    void SetFormula(const String& value);
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }
    void SetDisplayName(const String& value) override;
    // The position in the settings when last numbered; NoIndex for an item not numbered yet.
    Integer SettingsIndex() const { return FSettingsIndex; }
    void SetSettingsIndex(Integer value) { FSettingsIndex = value; }
    Integer DimensionMapIndex() const { return FDimensionMapIndex; }
    void SetDimensionMapIndex(Integer value) { FDimensionMapIndex = value; }
    const String& DefaultFormat() const { return FDefaultFormat; }
    // Formats that were the old default follow the new one; tells nobody.
    void SetDefaultFormat(const String& value);

    bool GetCalculated() const { return FDimensionMapIndex == NoIndex; }
    bool NotCalculated() const { return !GetCalculated(); }
    // ECubeError "Invalid function used..." for any function but Sum of a calculated summary,
    // unless the grid is being loaded or designed.
    TFunctionInfo* GetFunctions(TFunction index) const;
    // Assigns from info; nil is ignored.
    void SetFunctions(TFunction index, const TFunctionInfo* info);
    TFunctionInfo* FunctionSum() const { return GetFunctions(TFunction::stSum); }
    // The summary state's index, or -1.
    Integer GetSumID() const;
    // The state's cube summary, or nil.
    TSummary* GetSummary() const;
    // True when one of its functions is shown. Showing a hidden summary shows Sum/Value; hiding it
    // hides every function.
    bool Visible() const;
    void SetVisible(bool value);
    TSummarySettings* GetSummarySettings() const;

    // The function settings by ordinal without the calculated-summary check, for the engine's
    // own walks and for streaming.
    TFunctionInfo* Function(int index) const { return FFunctions[static_cast<std::size_t>(index)].get(); }

    std::unique_ptr<TStreamedSumInfo> BuildStreamedSumInfo() const;
    // Display name (and for a calculated summary its field name and formula) and every function
    // and sub-function the record holds; nil is ignored.
    void RestoreStreamedSumInfo(const TStreamedSumInfo* source);

protected:
    String GetDisplayName() const override { return FDisplayName; }

private:
    friend class TSummarySettings;
    friend class TGridInfo;
    friend class TFormulaParser;
    void Notify();

    TGridInfo* FGridInfo = nullptr;
    TSummaryState* FSummaryState = nullptr;
    String FFormula;
    String FFieldName;
    String FDisplayName;
    Integer FSettingsIndex = NoIndex;
    // The parsed formula of a calculated summary, kept while the formula, the view and the
    // summaries it names stay as they were. Never shared: copies start without one and parse
    // their own.
    std::unique_ptr<TFormulaParser> FFormulaParser;
    Integer FDimensionMapIndex = NoIndex;
    std::array<std::unique_ptr<TFunctionInfo>, FunctionCount> FFunctions;
    String FDefaultFormat;
};

// The summary settings of a view (or, without a view, the working copy a dialog edits). Changes
// are batched by BeginUpdate/EndUpdate; the outermost EndUpdate, or a change outside a batch,
// calls Changed, which has the view rebuild its summary states when summaries were added or
// removed and only redraw otherwise.
class TSummarySettings : public TOwnedCollection {
public:
    explicit TSummarySettings(TGridInfo* gridInfo);

    // A new item of the view.
    TSummaryInfo* Add();
    // A calculated summary named name. ECubeError "The summary "%s" already exists" when some
    // item has that display name in any letter case.
    TSummaryInfo* AddSummary(const String& name, const String& formula);
    // Copies the items field by field (inside a batch); another collection goes to the base.
    void Assign(const TPersistent* source) override;
    TSummaryInfo* Items(int index) const { return static_cast<TSummaryInfo*>(TCollection::Items(index)); }
    TSummaryInfo* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TSummaryInfo* value) { TCollection::SetItem(index, value); }
    // The first item whose display name, field name, settings index equals the argument (names
    // ignoring case); nil when none.
    TSummaryInfo* FindDisplayName(std::string_view name) const;
    TSummaryInfo* FindFieldName(std::string_view name) const;
    TSummaryInfo* FindSumID(Integer index) const;
    // Only calculated summaries are removed; others and nil are ignored.
    void RemoveSummary(const String& name);
    void RemoveSummary(TSummaryInfo* info);
    // Writes this edited copy into the live settings target: items added in the copy are added,
    // items the copy dropped are freed, the others assigned; then target announces the change.
    void SaveChanges(TSummarySettings* target);
    std::unique_ptr<TStreamedSummarySettings> BuildStreamedSummarySettings() const;

    void BeginUpdate() override;
    void EndUpdate() override;
    // Tells the view (if any) and clears the structure flag.
    void Changed();
    Integer SettingsUpdateCount() const { return FUpdateCount; }
    bool StructureChanged() const { return FStructureChanged; }
    TGridInfo* GridInfo() const { return FGridInfo; }

private:
    friend class TGridInfo;
    friend class TSubFunctionInfo;
    friend class TFunctionInfo;
    friend class TSummaryInfo;
    // A setter's notification: Changed unless inside a batch.
    void ItemChanged();
    // Numbers the items by position.
    void Renumber();

    TGridInfo* FGridInfo;
    Integer FUpdateCount = 0;
    bool FStructureChanged = false;
    // The view's own synchronisations change the settings without notification: a rebuild of
    // the whole view follows them.
    Integer FQuiet = 0;
};

// ================================================================ streamed settings
// The settings as the pivot state record saves them.
class TStreamedSubFunction : public TStreamedObject {
public:
    void WriteStream(TStream& stream) const override;
    // Fields not in the record keep the reader's start: hidden, no format, left-justified.
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;

    bool Visible = false;
    String FormatString;
    TAlignment Alignment = TAlignment::taLeftJustify;
};

// Nine sub-functions.
class TStreamedFunction : public TStreamedObjectArray {
public:
    void ReadStream(TStream& stream) override;
    TStreamedSubFunction* Items(Integer index) const {
        return static_cast<TStreamedSubFunction*>(GetItem(index));
    }
};

// Sixteen functions, then the summary's own record.
class TStreamedSumInfo : public TStreamedObjectArray {
public:
    void WriteStream(TStream& stream) const override;
    void ReadStream(TStream& stream) override;
    Integer StreamSize() const override;
    TStreamedFunction* Items(Integer index) const { return static_cast<TStreamedFunction*>(GetItem(index)); }

    bool Calculated = false;
    String Formula;
    String FieldName;
    String DisplayName;
};

// One record per summary setting, in collection order.
class TStreamedSummarySettings : public TStreamedObjectArray {
public:
    void ReadStream(TStream& stream) override;
    TStreamedSumInfo* Items(Integer index) const { return static_cast<TStreamedSumInfo*>(GetItem(index)); }
};

// ================================================================ function definitions
class TFunctionDef : public TCollectionItem {
public:
    // Exception "Too many calculated functions" beyond the sixteenth item. The standard functions
    // are allowed to the end user, custom ones only once the developer allows them.
    explicit TFunctionDef(TCollection* collection);
    void Assign(const TPersistent* source) override;
    void SetDisplayName(const String& value) override { FDisplayName = value; }
    bool UserAllowed() const { return FUserAllowed; }
    void SetUserAllowed(bool value) { FUserAllowed = value; }
    // The function the item describes: its position.
    TFunction FunctionType() const { return static_cast<TFunction>(Index()); }
    TFunction GetFunction() const { return FunctionType(); }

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
    TFunctionDef* GetItem(int index) const { return Items(index); }
    void SetItem(int index, const TFunctionDef* value) { TCollection::SetItem(index, value); }
    // Only from other definitions: as many items as the source, each assigned.
    void Assign(const TPersistent* source) override;
    // Adds items until the built-in functions are there.
    void InitFunctions();
    // The item of that function, nil when the collection is shorter.
    TFunctionDef* FunctionDef(TFunction f) const;
    // The number of custom functions defined (items beyond the built-in ones); never negative,
    // also when fewer definitions were assigned.
    Integer CustomCount() const { return Count() > BuiltInCount ? Count() - BuiltInCount : 0; }
};

// ================================================================ summary helpers
enum class TSummaryHelperType : Byte { shCovariance };

// What a formula function needs beyond the aggregates of single summaries, computed per line of
// totals and kept until the view's totals are rebuilt. shCovariance: Pearson's correlation of
// two summaries (the states, first x then y) over the cells that roll up into each cell of a
// line, each cell counting with its sum.
class TSummaryHelper : public TObject {
public:
    // Copies the list of states.
    TSummaryHelper(TGridInfo* gridInfo, TSummaryHelperType helperType, const TPointerArray* states);
    ~TSummaryHelper() override;
    TSummaryHelper(const TSummaryHelper&) = delete;
    TSummaryHelper& operator=(const TSummaryHelper&) = delete;

    // Drops the computed lines.
    void Clear();
    // The results of one line (computing the summaries' own line first when missing).
    void CalcLine(Cardinal line);
    // The result at a cell; false for a hidden cell or one where no cell rolls up.
    bool GetAggregate(const TIntegerArray* sumIndex, Double& value);

    TGridInfo* GridInfo() const { return FGridInfo; }
    TSummaryHelperType HelperType() const { return FHelperType; }
    const TPointerArray* States() const { return &FStates; }
    // One TDoubleArray per computed line, in the order of the line's shared keys.
    TTotalLines* Lines() const { return FLines.get(); }

private:
    TGridInfo* FGridInfo;
    TSummaryHelperType FHelperType;
    TPointerArray FStates;
    std::unique_ptr<TTotalLines> FLines;
};

// The helpers of a view's calculated summaries; owns them.
class TSummaryHelpers : public TObjectArray {
public:
    explicit TSummaryHelpers(TGridInfo* gridInfo) : FGridInfo(gridInfo) {}
    TGridInfo* GridInfo() const { return FGridInfo; }
    TSummaryHelper* Items(Integer index) const { return static_cast<TSummaryHelper*>(GetItem(index)); }

    TSummaryHelper* AddHelper(TSummaryHelperType helperType, const TPointerArray* states);
    // The first helper of that type over the same states in the same order; nil when none.
    TSummaryHelper* FindHelper(TSummaryHelperType helperType, const TPointerArray* states) const;
    // Drops every helper's computed lines.
    void ClearLines();

private:
    TGridInfo* FGridInfo;
};

} // namespace kv

// The per-summary states of what has been computed live in their own header.
#include "engine/kvQuarlexStates.h"
