// Summary settings, their streamed form, function definitions, and how a view keeps its settings
// in step with the cube's summaries.
#include <exception>

#include "engine/kvFormula.h"
#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// A batch of a settings collection that may be absent (the parts of an item outside any
// collection); closed on every path. The closing notification may raise; while another exception
// unwinds, that one wins.
class TSettingsBatch {
public:
    // Opens a batch only when there are settings to batch. The count of exceptions already in
    // flight is taken now, so the destructor can tell a normal exit from unwinding.
    explicit TSettingsBatch(TSummarySettings* settings)
        : FSettings(settings), FUncaught(std::uncaught_exceptions()) {
        if (FSettings != nullptr) FSettings->BeginUpdate();
    }
    // Declared noexcept(false) so that an exception from EndUpdate on a normal exit reaches the
    // caller. Without it the destructor would be implicitly noexcept, and such an exception would
    // terminate the program.
    ~TSettingsBatch() noexcept(false) {
        if (FSettings == nullptr) return;
        // Equal counts mean the scope is being left normally, so any exception from EndUpdate
        // propagates to the caller.
        if (std::uncaught_exceptions() == FUncaught) {
            FSettings->EndUpdate();
            return;
        }
        // A higher count means another exception is unwinding the stack. A second exception
        // leaving a destructor then would call std::terminate, so this one is swallowed and the
        // first one wins.
        try {
            FSettings->EndUpdate();
        } catch (...) {
        }
    }
    TSettingsBatch(const TSettingsBatch&) = delete;
    TSettingsBatch& operator=(const TSettingsBatch&) = delete;

private:
    TSummarySettings* FSettings;
    // Number of uncaught exceptions at the moment the batch began.
    int FUncaught;
};

// The view's synchronisations: no notification while they run, since a rebuild of the whole view
// follows them.
class TQuietSettings {
public:
    // Changed returns early while this counter is above zero. Guards nest: each one adds one on
    // entry and removes one on exit.
    explicit TQuietSettings(Integer& quiet) : FQuiet(quiet) { ++FQuiet; }
    ~TQuietSettings() { --FQuiet; }
    TQuietSettings(const TQuietSettings&) = delete;
    TQuietSettings& operator=(const TQuietSettings&) = delete;

private:
    // Refers to the settings' own counter, so the guard must not outlive those settings.
    Integer& FQuiet;
};

// True for ASCII control characters, space and DEL. Because of the cast, bytes from 0x80 up
// compare above ' ' and are kept. Example: "\t Sum \n" trims to "Sum".
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
}

} // namespace

// ================================================================ TSubFunctionInfo
void TSubFunctionInfo::Assign(const TPersistent* source) {
    // Copies the three values but not the owning settings pointer, and sends no notification. A
    // copied sub-function therefore still reports to its own settings.
    if (auto* other = dynamic_cast<const TSubFunctionInfo*>(source)) {
        FVisible = other->FVisible;
        FFormatString = other->FFormatString;
        FAlignment = other->FAlignment;
        return;
    }
    TPersistent::Assign(source);
}

// A sub-function without settings changes silently.
void TSubFunctionInfo::Notify() {
    if (FSettings != nullptr) FSettings->ItemChanged();
}

// An equal value returns early, so reassigning the same value triggers no view update.
void TSubFunctionInfo::SetVisible(bool value) {
    if (value == FVisible) return;
    FVisible = value;
    Notify();
}

void TSubFunctionInfo::SetFormatString(const String& value) {
    if (value == FFormatString) return;
    FFormatString = value;
    Notify();
}

void TSubFunctionInfo::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    Notify();
}

// ================================================================ TFunctionInfo
TFunctionInfo::TFunctionInfo(TSummarySettings* settings) : FSettings(settings) {
    // Every sub-function receives the same settings pointer, so a change made through any of them
    // is reported to this function's settings.
    for (auto& sub : FSubFunctions)
        sub = std::make_unique<TSubFunctionInfo>(settings);
}

TFunctionInfo::~TFunctionInfo() = default;

// Both arrays have the same type and therefore the same fixed size, so sub-functions are copied
// position by position. The per-item Assign sends nothing.
void TFunctionInfo::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TFunctionInfo*>(source)) {
        for (std::size_t i = 0; i < FSubFunctions.size(); ++i)
            FSubFunctions[i]->Assign(other->FSubFunctions[i].get());
        return;
    }
    TPersistent::Assign(source);
}

// A null info is ignored. The copy into the sub-function sends nothing, so this single ItemChanged
// announces the whole copy.
void TFunctionInfo::SetSubFunctions(TSubFunction index, const TSubFunctionInfo* info) {
    if (info == nullptr) return;
    GetSubFunctions(index)->Assign(info);
    if (FSettings != nullptr) FSettings->ItemChanged();
}

// A function counts as visible when any one of its sub-functions is.
bool TFunctionInfo::Visible() const {
    for (const auto& sub : FSubFunctions)
        if (sub->Visible()) return true;
    return false;
}

// Showing turns on only the value sub-function; hiding turns off every sub-function. The batch
// raises the update count, so each ItemChanged from SetVisible is held back, and EndUpdate
// announces once. Example: hiding a function whose Value and RankByRow are visible gives two
// held-back notices and one Changed.
void TFunctionInfo::SetVisible(bool value) {
    if (value == Visible()) return;
    TSettingsBatch batch(FSettings);
    if (value)
        SubFunctionValue()->SetVisible(true);
    else
        for (auto& sub : FSubFunctions)
            sub->SetVisible(false);
}

// ================================================================ TSummaryInfo
TSummaryInfo::TSummaryInfo(TCollection* collection) : TCollectionItem(collection) {
    // The base constructor has already set the collection. The pointer is null when that
    // collection is not a TSummarySettings, and then the functions never notify.
    TSummarySettings* settings = GetSummarySettings();
    for (auto& f : FFunctions)
        f = std::make_unique<TFunctionInfo>(settings);
}

TSummaryInfo::~TSummaryInfo() {
    // A live setting that goes leaves no back reference in its state. Only the view's own
    // settings are kept in step with the states; a copy may point at states that are gone.
    TSummarySettings* settings = GetSummarySettings();
    // The settings are compared before the state is dereferenced. A copy, whose states may be
    // gone, therefore never touches its state pointer.
    if (FSummaryState != nullptr && FGridInfo != nullptr && settings != nullptr &&
        settings == FGridInfo->SummarySettings() && FSummaryState->SummaryInfo() == this)
        FSummaryState->SetSummaryInfo(nullptr);
}

// Yields null for an item outside any collection or inside a collection of another type.
TSummarySettings* TSummaryInfo::GetSummarySettings() const {
    return dynamic_cast<TSummarySettings*>(Collection());
}

void TSummaryInfo::Notify() {
    if (TSummarySettings* settings = GetSummarySettings()) settings->ItemChanged();
}

// Self-assignment returns at once. The fields, including the state, view and both indexes, are
// written directly, and the function copies send nothing. A caller that needs the view refreshed
// must announce the change itself, as SaveChanges does on its target.
void TSummaryInfo::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TSummaryInfo*>(source)) {
        if (other == this) return;
        FFormula = other->FFormula;
        FFieldName = other->FFieldName;
        FDisplayName = other->FDisplayName;
        FDefaultFormat = other->FDefaultFormat;
        FSummaryState = other->FSummaryState;
        FSettingsIndex = other->FSettingsIndex;
        FDimensionMapIndex = other->FDimensionMapIndex;
        FGridInfo = other->FGridInfo;
        for (int f = 0; f < FunctionCount; ++f)
            Function(f)->Assign(other->Function(f));
        return;
    }
    TCollectionItem::Assign(source);
}

// Resets every sub-function by writing its fields directly, so nothing is announced. The percent
// rule comes last and wins. With an empty default format: Sum/Value gets "0.00" and is the only
// visible entry; Count/Value gets "0"; Count/PercentByRow gets 0.0"%".
void TSummaryInfo::InitAllChilds() {
    const String format = FDefaultFormat.empty() ? String("0.00") : FDefaultFormat;
    for (int f = 0; f < FunctionCount; ++f)
        for (int s = 0; s < SubFunctionCount; ++s) {
            const auto func = static_cast<TFunction>(f);
            const auto sub = static_cast<TSubFunction>(s);
            TSubFunctionInfo* info = Function(f)->GetSubFunctions(sub);
            String text = format;
            if (func == TFunction::stCount || sub == TSubFunction::sstRankByRow ||
                sub == TSubFunction::sstRankByCol)
                text = "0";
            if (sub == TSubFunction::sstPercentByRow || sub == TSubFunction::sstPercentByCol)
                text = "0.0\"%\"";
            info->FFormatString = text;
            info->FVisible = func == TFunction::stSum && sub == TSubFunction::sstValue;
        }
}

// A field-based summary asks the view for the cube's aggregate through its summary state, and
// returns false when the view or the state is missing. A calculated summary evaluates its formula
// with the parser; func is not used on that path.
bool TSummaryInfo::GetAggregate(TIntegerArray* sumIndex, TFunction func, Double& value) {
    if (NotCalculated()) {
        if (FGridInfo == nullptr || FSummaryState == nullptr) return false;
        return FGridInfo->GetAggregate(FSummaryState, sumIndex, func, value);
    }
    return CalculatedAggregate(*this, FFormulaParser, sumIndex, value);
}

// Takes ownership of the parser and destroys the previous one.
void TSummaryInfo::SetFormulaParser(std::unique_ptr<TFormulaParser> value) {
    FFormulaParser = std::move(value);
}

// The comparison happens before trimming. Example: with "a+b" stored, " a+b " is not equal, so it
// is trimmed to "a+b", stored, and still notifies.
void TSummaryInfo::SetFormula(const String& value) {
    if (value == FFormula) return;
    // Two indices close in on [first, last) from both ends. An all-blank value leaves first equal
    // to last and stores an empty formula.
    std::size_t first = 0, last = value.size();
    while (first < last && IsBlankOrControl(value[first]))
        ++first;
    while (last > first && IsBlankOrControl(value[last - 1]))
        --last;
    FFormula.assign(value.data() + first, last - first);
    Notify();
}

// The name is kept in this item's own field and also passed to the base collection item, after the
// settings have been notified.
void TSummaryInfo::SetDisplayName(const String& value) {
    if (value == FDisplayName) return;
    FDisplayName = value;
    Notify();
    TCollectionItem::SetDisplayName(value);
}

// Only formats still equal to the old default follow the new one, so formats set by hand keep
// their value. Example: default "0.00" changed to "#,##0" moves every "0.00" entry, while Count's
// "0" stays. No notification is sent.
void TSummaryInfo::SetDefaultFormat(const String& value) {
    for (int f = 0; f < FunctionCount; ++f)
        for (int s = 0; s < SubFunctionCount; ++s) {
            TSubFunctionInfo* info = Function(f)->GetSubFunctions(static_cast<TSubFunction>(s));
            if (info->FFormatString == FDefaultFormat) info->FFormatString = value;
        }
    FDefaultFormat = value;
}

// For a calculated summary only Sum may be read. Any other function raises an error unless the
// owning grid is loading or being designed. A view with no owner counts as neither, so the error
// is raised.
TFunctionInfo* TSummaryInfo::GetFunctions(TFunction index) const {
    if (GetCalculated() && index != TFunction::stSum) {
        const TComponent* grid = FGridInfo != nullptr ? FGridInfo->Owner() : nullptr;
        const bool loadingOrDesigning =
            grid != nullptr && (grid->ComponentState().Contains(TComponentStateItem::csLoading) ||
                                grid->ComponentState().Contains(TComponentStateItem::csDesigning));
        if (!loadingOrDesigning)
            RaiseCubeError(_kvInvalidFunctionError, {FunctionStrings[index], FDisplayName});
    }
    // Function(int) performs no such check; the streaming properties registered below use it
    // directly.
    return Function(static_cast<int>(index));
}

// A null info is ignored; one notification follows the copy.
void TSummaryInfo::SetFunctions(TFunction index, const TFunctionInfo* info) {
    if (info == nullptr) return;
    Function(static_cast<int>(index))->Assign(info);
    Notify();
}

// Returns -1 when no summary state is linked.
Integer TSummaryInfo::GetSumID() const {
    return FSummaryState != nullptr ? FSummaryState->SumID() : -1;
}

TSummary* TSummaryInfo::GetSummary() const {
    return FSummaryState != nullptr ? FSummaryState->Summary() : nullptr;
}

bool TSummaryInfo::Visible() const {
    for (const auto& f : FFunctions)
        if (f->Visible()) return true;
    return false;
}

// Mirrors TFunctionInfo::SetVisible one level up. Showing turns on only Sum's value sub-function,
// and a batch over the collection, when there is one, merges the notices into one.
void TSummaryInfo::SetVisible(bool value) {
    if (value == Visible()) return;
    TSettingsBatch batch(GetSummarySettings());
    if (value)
        Function(static_cast<int>(TFunction::stSum))->SubFunctionValue()->SetVisible(true);
    else
        for (auto& f : FFunctions)
            f->SetVisible(false);
}

// A calculated summary keeps its formula, any other its field name. One streamed function is built
// per function and one entry per sub-function, both in enum order, so RestoreStreamedSumInfo can
// match them by position. The caller owns the result.
std::unique_ptr<TStreamedSumInfo> TSummaryInfo::BuildStreamedSumInfo() const {
    auto result = std::make_unique<TStreamedSumInfo>();
    result->Calculated = GetCalculated();
    result->DisplayName = FDisplayName;
    if (result->Calculated)
        result->Formula = FFormula;
    else
        result->FieldName = FFieldName;
    for (int f = 0; f < FunctionCount; ++f) {
        auto function = std::make_unique<TStreamedFunction>();
        for (int s = 0; s < SubFunctionCount; ++s) {
            const TSubFunctionInfo* info = Function(f)->GetSubFunctions(static_cast<TSubFunction>(s));
            auto sub = std::make_unique<TStreamedSubFunction>();
            sub->Visible = info->Visible();
            sub->FormatString = info->FormatString();
            sub->Alignment = info->Alignment();
            function->Add(sub.release());
        }
        result->Add(function.release());
    }
    return result;
}

// A null source is ignored. The values go through the setters, so each change notifies unless a
// batch is open.
void TSummaryInfo::RestoreStreamedSumInfo(const TStreamedSumInfo* source) {
    if (source == nullptr) return;
    SetDisplayName(source->DisplayName);
    // The formula is taken only when this item is already calculated; the streamed Calculated flag
    // is not consulted.
    if (GetCalculated()) {
        SetFieldName(source->DisplayName);
        SetFormula(source->Formula);
    }
    // Counts are clamped to the fixed sizes. A stream with more functions or sub-functions ignores
    // the excess; one with fewer leaves the remaining entries untouched. Null entries are skipped.
    const Integer functions = std::min<Integer>(source->Count(), FunctionCount);
    for (Integer f = 0; f < functions; ++f) {
        const TStreamedFunction* function = source->Items(f);
        if (function == nullptr) continue;
        const Integer subs = std::min<Integer>(function->Count(), SubFunctionCount);
        for (Integer s = 0; s < subs; ++s) {
            const TStreamedSubFunction* sub = function->Items(s);
            if (sub == nullptr) continue;
            TSubFunctionInfo* info = Function(f)->GetSubFunctions(static_cast<TSubFunction>(s));
            info->SetVisible(sub->Visible);
            info->SetFormatString(sub->FormatString);
            info->SetAlignment(sub->Alignment);
        }
    }
}

// ================================================================ TSummarySettings
TSummarySettings::TSummarySettings(TGridInfo* gridInfo)
    : TOwnedCollection(gridInfo, TCollectionItemClass::Of<TSummaryInfo>()), FGridInfo(gridInfo) {}

// The quiet guard mutes any Changed raised while the base collection inserts the item. The new
// item is then bound to this settings' view.
TSummaryInfo* TSummarySettings::Add() {
    TSummaryInfo* item;
    {
        // The collection brackets its own insertion; an added item is announced by whoever fills it.
        TQuietSettings quiet(FQuiet);
        item = static_cast<TSummaryInfo*>(TCollection::Add());
    }
    item->SetGridInfo(FGridInfo);
    return item;
}

TSummaryInfo* TSummarySettings::AddSummary(const String& name, const String& formula) {
    // Display names are compared case-insensitively, so "Total" and "total" clash.
    if (FindDisplayName(name) != nullptr) RaiseCubeError(_kvSummaryAlreadyExistsError, {name});
    TSummaryInfo* item = Add();
    item->FFieldName = name;
    item->FDisplayName = name;
    item->FFormula = formula;
    // The fields are written directly, the item is numbered by its position, and a single
    // ItemChanged marked as a structure change follows. That makes the view rebuild its summary
    // data.
    item->InitAllChilds();
    item->FSettingsIndex = item->Index();
    item->FGridInfo = FGridInfo;
    FStructureChanged = true;
    ItemChanged();
    return item;
}

// The batch groups the whole copy into one announcement. When the counts differ, every item is
// recreated; otherwise the existing items are overwritten in place. Fields are written directly,
// without notices.
void TSummarySettings::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TSummarySettings*>(source);
    if (other == nullptr) {
        TOwnedCollection::Assign(source);
        return;
    }
    if (other == this) return;
    TCollectionUpdate batch(*this);
    if (Count() != other->Count()) {
        Clear();
        for (int i = 0; i < other->Count(); ++i)
            Add();
    }
    for (int i = 0; i < Count(); ++i) {
        TSummaryInfo* item = Items(i);
        const TSummaryInfo* from = other->Items(i);
        item->FFormula = from->FFormula;
        item->FFieldName = from->FFieldName;
        item->FDisplayName = from->FDisplayName;
        item->FDefaultFormat = from->FDefaultFormat;
        item->FSummaryState = from->FSummaryState;
        item->FSettingsIndex = from->FSettingsIndex;
        item->FDimensionMapIndex = from->FDimensionMapIndex;
        item->FGridInfo = from->FGridInfo;
        // A calculated summary has only its Sum; the other functions keep what they hold.
        const int functions = item->GetCalculated() ? 1 : FunctionCount;
        for (int f = 0; f < functions; ++f)
            for (int s = 0; s < SubFunctionCount; ++s) {
                const auto sub = static_cast<TSubFunction>(s);
                TSubFunctionInfo* to = item->Function(f)->GetSubFunctions(sub);
                const TSubFunctionInfo* src = from->Function(f)->GetSubFunctions(sub);
                to->FVisible = src->FVisible;
                to->FFormatString = src->FFormatString;
                to->FAlignment = src->FAlignment;
            }
    }
}

// Linear, case-insensitive search that returns the first match, or null.
TSummaryInfo* TSummarySettings::FindDisplayName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->FDisplayName, name)) return Items(i);
    return nullptr;
}

TSummaryInfo* TSummarySettings::FindFieldName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->FFieldName, name)) return Items(i);
    return nullptr;
}

// Matches on FSettingsIndex, the position number that Renumber assigns.
TSummaryInfo* TSummarySettings::FindSumID(Integer index) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->FSettingsIndex == index) return Items(i);
    return nullptr;
}

void TSummarySettings::RemoveSummary(const String& name) {
    RemoveSummary(FindDisplayName(name));
}

void TSummarySettings::RemoveSummary(TSummaryInfo* info) {
    // Only a calculated item owned by these settings is removed; field-based items come from the
    // cube and stay.
    if (info == nullptr || info->Collection() != this || !info->GetCalculated()) return;
    delete info;
    // Closes the gap in the numbering. Example: with items 0, 1 and 2, removing 1 renumbers the
    // old 2 as 1.
    Renumber();
    FStructureChanged = true;
    ItemChanged();
}

void TSummarySettings::Renumber() {
    for (int i = 0; i < Count(); ++i)
        Items(i)->FSettingsIndex = i;
}

// Merges this working copy into target. Each item here is matched in target by its settings index,
// or added when it has no match, and then copied. Target items whose index this copy no longer
// holds are then removed. A single Changed announces the result.
void TSummarySettings::SaveChanges(TSummarySettings* target) {
    if (target == nullptr || target == this) return;
    {
        // Target announces the whole change once, below.
        TQuietSettings quiet(target->FQuiet);
        for (int i = 0; i < Count(); ++i) {
            TSummaryInfo* item = Items(i);
            // An item marked NoIndex is never looked up and always gets a new target item.
            TSummaryInfo* to = item->FSettingsIndex == TSummaryInfo::NoIndex
                                   ? nullptr
                                   : target->FindSumID(item->FSettingsIndex);
            // An item target does not know was added in the copy (AddSummary numbers its item at
            // once, so the number alone does not say so); it is added, not dropped.
            if (to == nullptr) {
                to = target->Add();
                FStructureChanged = true;
            }
            // Assign also copies the source's state pointer, indexes and view; the next line then
            // overrides the view.
            to->Assign(item);
            // An item added in a copy without a view belongs to target's view all the same.
            if (target->FGridInfo != nullptr) to->FGridInfo = target->FGridInfo;
        }
        // Runs backwards so deleting does not shift the items still to be visited. Items added in
        // the first pass carry this copy's indexes and are found, so they stay. NoIndex items are
        // never removed.
        for (int i = target->Count() - 1; i >= 0; --i) {
            TSummaryInfo* item = target->Items(i);
            if (item->FSettingsIndex != TSummaryInfo::NoIndex && FindSumID(item->FSettingsIndex) == nullptr) {
                delete item;
                FStructureChanged = true;
            }
        }
        // Renumbers only after an addition or removal. Example: target indexes 0 and 2 left after
        // a removal become 0 and 1.
        if (FStructureChanged) target->Renumber();
        // Hands over this copy's flag, so target's Changed reports a structure change. This copy
        // keeps its own flag.
        target->FStructureChanged = FStructureChanged;
    }
    // Called outside the quiet guard, so the announcement actually reaches the view.
    target->Changed();
}

std::unique_ptr<TStreamedSummarySettings> TSummarySettings::BuildStreamedSummarySettings() const {
    auto result = std::make_unique<TStreamedSummarySettings>();
    for (int i = 0; i < Count(); ++i)
        result->Add(Items(i)->BuildStreamedSumInfo().release());
    return result;
}

// Keeps its own count next to the base's, so ItemChanged and EndUpdate can see whether a batch is
// open.
void TSummarySettings::BeginUpdate() {
    TOwnedCollection::BeginUpdate();
    ++FUpdateCount;
}

// When the outermost batch closes, the count falls to zero and the whole batch is announced once.
void TSummarySettings::EndUpdate() {
    TOwnedCollection::EndUpdate();
    --FUpdateCount;
    if (FUpdateCount <= 0) Changed();
}

void TSummarySettings::ItemChanged() {
    // Outside a batch every item change is announced at once; inside one, only EndUpdate
    // announces.
    if (FUpdateCount <= 0) Changed();
}

void TSummarySettings::Changed() {
    // Resetting the count means an announcement always closes any batching state.
    FUpdateCount = 0;
    // Without a view (a dialog's working copy) the flag is kept: SaveChanges hands it on to the
    // live settings.
    if (FQuiet > 0 || FGridInfo == nullptr) return;
    FGridInfo->ChangeSummarySettings(FStructureChanged);
    // The flag is cleared only after announcing, so structure changes collected while muted are
    // reported at the next announcement.
    FStructureChanged = false;
}

// ================================================================ streamed settings
namespace {

// Each block opens and closes with its own tag. Readers skip the value of any tag they do not
// know.
constexpr Word tagSubFunctionBegin = 0x1100;
constexpr Word tagSubFunctionVisible = 0x1105;
constexpr Word tagSubFunctionFormat = 0x110A;
constexpr Word tagSubFunctionAlignment = 0x110F;
constexpr Word tagSubFunctionEnd = 0x11FF;

constexpr Word tagSumInfoBegin = 0x1000;
constexpr Word tagSumInfoCalculated = 0x1005;
constexpr Word tagSumInfoFormula = 0x100A;
constexpr Word tagSumInfoFieldName = 0x100F;
constexpr Word tagSumInfoDisplayName = 0x1014;
constexpr Word tagSumInfoEnd = 0x10FF;

// An empty string is not written. Readers start from empty, so an absent field reads back as
// empty.
void WriteStringField(TStream& stream, Word tag, const String& value) {
    if (value.empty()) return;
    WriteTag(stream, tag);
    WriteString(stream, value);
}

// Matches WriteStringField: a two-byte Word tag plus the string's own size, or zero when the
// string is empty.
Int64 StringFieldSize(const String& value) {
    return value.empty() ? 0 : 2 + StringSize(value);
}

} // namespace

// Only non-default values are written. A hidden sub-function with no format and left alignment
// writes just the begin and end tags.
void TStreamedSubFunction::WriteStream(TStream& stream) const {
    WriteTag(stream, tagSubFunctionBegin);
    if (Visible) {
        WriteTag(stream, tagSubFunctionVisible);
        WriteBoolean(stream, true);
    }
    WriteStringField(stream, tagSubFunctionFormat, FormatString);
    if (Alignment != TAlignment::taLeftJustify) {
        WriteTag(stream, tagSubFunctionAlignment);
        WriteByte(stream, static_cast<Byte>(Alignment));
    }
    WriteTag(stream, tagSubFunctionEnd);
}

void TStreamedSubFunction::ReadStream(TStream& stream) {
    CheckTag(stream, tagSubFunctionBegin);
    // The fields are reset to the defaults WriteStream leaves out, so a missing tag reads back as
    // its default.
    Visible = false;
    FormatString.clear();
    Alignment = TAlignment::taLeftJustify;
    for (;;) {
        // The position is taken before each tag, so an error reports where the faulty field
        // starts.
        const Int64 position = stream.Position();
        switch (ReadTag(stream)) {
        case tagSubFunctionEnd:
            return;
        case tagSubFunctionVisible:
            Visible = ReadBoolean(stream);
            break;
        case tagSubFunctionFormat:
            FormatString = ReadString(stream);
            break;
        case tagSubFunctionAlignment: {
            const Byte value = ReadByte(stream);
            // A byte beyond taCenter is rejected as stream data error.
            if (value > static_cast<Byte>(TAlignment::taCenter)) WrongStreamDataError(position);
            Alignment = static_cast<TAlignment>(value);
            break;
        }
        default:
            // Skipping the value of an unknown tag lets the reader still read blocks that carry
            // extra fields.
            SkipValue(stream);
        }
    }
}

// The 4 counts the begin and end tags of two bytes each. The sum is formed before
// CheckedStreamSize turns it into the result.
Integer TStreamedSubFunction::StreamSize() const {
    return CheckedStreamSize(4 + (Visible ? 3 : 0) + StringFieldSize(FormatString) +
                             (Alignment != TAlignment::taLeftJustify ? 4 : 0));
}

void TStreamedFunction::ReadStream(TStream& stream) {
    ReadItems(stream, [] { return std::make_unique<TStreamedSubFunction>(); });
}

// The function items are written first, then this block. ReadStream must read them in the same
// order.
void TStreamedSumInfo::WriteStream(TStream& stream) const {
    TStreamedObjectArray::WriteStream(stream);
    WriteTag(stream, tagSumInfoBegin);
    if (Calculated) {
        WriteTag(stream, tagSumInfoCalculated);
        WriteBoolean(stream, true);
    }
    WriteStringField(stream, tagSumInfoFormula, Formula);
    WriteStringField(stream, tagSumInfoFieldName, FieldName);
    WriteStringField(stream, tagSumInfoDisplayName, DisplayName);
    WriteTag(stream, tagSumInfoEnd);
}

void TStreamedSumInfo::ReadStream(TStream& stream) {
    // Mirrors WriteStream: the items first, then the summary block.
    ReadItems(stream, [] { return std::make_unique<TStreamedFunction>(); });
    CheckTag(stream, tagSumInfoBegin);
    Calculated = false;
    Formula.clear();
    FieldName.clear();
    DisplayName.clear();
    for (;;) {
        switch (ReadTag(stream)) {
        case tagSumInfoEnd:
            return;
        case tagSumInfoCalculated:
            Calculated = ReadBoolean(stream);
            break;
        case tagSumInfoFormula:
            Formula = ReadString(stream);
            break;
        case tagSumInfoFieldName:
            FieldName = ReadString(stream);
            break;
        case tagSumInfoDisplayName:
            DisplayName = ReadString(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
}

// The items' size plus the block, counted the same way as for a sub-function.
Integer TStreamedSumInfo::StreamSize() const {
    return CheckedStreamSize(Int64(TStreamedObjectArray::StreamSize()) + 4 + (Calculated ? 3 : 0) +
                             StringFieldSize(Formula) + StringFieldSize(FieldName) +
                             StringFieldSize(DisplayName));
}

void TStreamedSummarySettings::ReadStream(TStream& stream) {
    ReadItems(stream, [] { return std::make_unique<TStreamedSumInfo>(); });
}

// ================================================================ TFunctionDef(s)
TFunctionDef::TFunctionDef(TCollection* collection) : TCollectionItem(collection) {
    // The base constructor has already inserted the item, so the collection counts it.
    if (collection != nullptr && collection->Count() > FunctionCount)
        throw Exception(LoadResString(_kvOverCalcFunctions));
    // Positions below BuiltInCount are user-allowed by default, and the display name is taken from
    // FunctionStrings by position.
    FUserAllowed = Index() < TFunctionDefs::BuiltInCount;
    FDisplayName = FunctionStrings.At(Index());
}

void TFunctionDef::Assign(const TPersistent* source) {
    if (auto* other = dynamic_cast<const TFunctionDef*>(source)) {
        FDisplayName = other->FDisplayName;
        FUserAllowed = other->FUserAllowed;
        return;
    }
    TCollectionItem::Assign(source);
}

TFunctionDefs::TFunctionDefs(TPersistent* owner)
    : TOwnedCollection(owner, TCollectionItemClass::Of<TFunctionDef>()) {}

// Surplus items are deleted from the end, missing ones are added, and then each item is copied by
// position. The batch announces once.
void TFunctionDefs::Assign(const TPersistent* source) {
    auto* other = dynamic_cast<const TFunctionDefs*>(source);
    if (other == nullptr) {
        TOwnedCollection::Assign(source);
        return;
    }
    if (other == this) return;
    TCollectionUpdate batch(*this);
    while (Count() > other->Count())
        Delete(Count() - 1);
    for (int i = 0; i < other->Count(); ++i) {
        if (i >= Count()) Add();
        Items(i)->Assign(other->Items(i));
    }
}

// Adds items until BuiltInCount exist; existing items are kept and none are removed.
void TFunctionDefs::InitFunctions() {
    while (Count() < BuiltInCount)
        Add();
}

// Returns null when the function lies beyond the defined items.
TFunctionDef* TFunctionDefs::FunctionDef(TFunction f) const {
    const int index = static_cast<int>(f);
    return index < Count() ? Items(index) : nullptr;
}

// ================================================================ TGridInfo: settings
void TGridInfo::ChangeSummarySettings(bool structureChanged) {
    // A structure change rebuilds the summary data. Any other change ends a pivot change through
    // TGridInfoChange.
    if (structureChanged) {
        SetupSummaryData();
        return;
    }
    TGridInfoChange change(*this);
    change.End(TGridInfoEvent::gePivot);
}

void TGridInfo::ChangeAggregate(bool) {}

void TGridInfo::SetFunctionDefs(const TFunctionDefs* defs) {
    FFunctionDefs->Assign(defs);
}

void TGridInfo::AdoptSummarySettings(std::unique_ptr<TSummarySettings> settings) {
    if (!settings || settings.get() == FSummarySettings.get()) return;
    // The summary states point into the old settings, so those live until the states have
    // been made anew.
    std::unique_ptr<TSummarySettings> old = std::move(FSummarySettings);
    FSummarySettings = std::move(settings);
    // Syncing first means the setup sees settings already matched to the cube.
    SyncSummaries();
    SetupSummaryData();
}

// Each summary entry of the dimension map is matched to a setting by field name,
// case-insensitively. A match gets the current display name and loses its state pointer; a new
// setting is added with defaults otherwise. Each setting records its map position. Runs muted, as
// the class comment explains.
void TGridInfo::SyncSummaries() {
    TDimSums* map = FCube != nullptr ? FCube->DimensionMap() : nullptr;
    if (map == nullptr) return;
    TSummarySettings& settings = *FSummarySettings;
    TQuietSettings quiet(settings.FQuiet);
    for (int i = 0; i < map->Count(); ++i) {
        const TDimSum* item = map->Items(i);
        if (item->DimSumType() != TDimSumType::dsSummary) continue;
        TSummaryInfo* setting = settings.FindFieldName(item->BaseFieldName());
        if (setting != nullptr) {
            setting->FDisplayName = item->DisplayName();
            setting->FSummaryState = nullptr;
        } else {
            setting = settings.Add();
            setting->FFieldName = item->BaseFieldName();
            setting->FDisplayName = item->DisplayName();
            setting->FDefaultFormat = item->DefaultFormat();
            setting->InitAllChilds();
        }
        setting->FDimensionMapIndex = i;
    }
    // Backwards, so deleting does not skip items. Calculated settings are never removed here; only
    // field-based ones missing from the map are.
    for (int i = settings.Count() - 1; i >= 0; --i) {
        TSummaryInfo* setting = settings.Items(i);
        if (setting->GetCalculated()) continue;
        bool inMap = false;
        for (int j = 0; j < map->Count() && !inMap; ++j) {
            const TDimSum* item = map->Items(j);
            inMap = item->DimSumType() == TDimSumType::dsSummary &&
                    AnsiSameText(item->BaseFieldName(), setting->FFieldName);
        }
        if (!inMap) delete setting;
    }
    // Example: settings A (field), X (calculated) and B (field, no longer in the map) end as A = 0
    // and X = 1, both bound to this view.
    for (int i = 0; i < settings.Count(); ++i) {
        settings.Items(i)->FSettingsIndex = i;
        settings.Items(i)->FGridInfo = this;
    }
}

// Rebuilds the settings from the cube's summary list. Every setting is cleared, calculated ones
// too, and one setting with defaults is added per summary, with the summary's ID as its map index.
// If the cube has no list, the settings stay empty.
void TGridInfo::SyncSummaries2() {
    if (FCube == nullptr) return;
    TSummarySettings& settings = *FSummarySettings;
    TQuietSettings quiet(settings.FQuiet);
    settings.Clear();
    TSummaries* summaries = FCube->Summaries();
    if (summaries == nullptr) return;
    for (Integer j = 0; j < summaries->Count(); ++j) {
        const TSummary* summary = summaries->Items(j);
        TSummaryInfo* setting = settings.Add();
        setting->FFieldName = summary->FieldName();
        setting->FDisplayName = summary->DisplayName();
        setting->FDefaultFormat = summary->DefaultFormat();
        setting->InitAllChilds();
        setting->FDimensionMapIndex = summary->ID();
        setting->FSettingsIndex = setting->Index();
        setting->FGridInfo = this;
    }
}

// ================================================================ published properties
namespace {

// The function-local static is built once, on the first call.
const std::vector<String>& AlignmentIdents() {
    static const std::vector<String> idents{"taLeftJustify", "taRightJustify", "taCenter"};
    return idents;
}

// One instantiation per sub-function, so each ObjectProp receives a plain accessor function.
template <TSubFunction S> TSubFunctionInfo* SubFunctionOf(TFunctionInfo& f) {
    return f.GetSubFunctions(S);
}

// The lambda runs once, while this unit's statics are initialised, and its result sets the
// constant.
const bool registered = [] {
    RegisterProperties<TSubFunctionInfo, TPersistent>([](TPropertyList<TSubFunctionInfo>& p) {
        p.BooleanProp("Visible", &TSubFunctionInfo::Visible, &TSubFunctionInfo::SetVisible).Default(false);
        p.StringProp("FormatString", &TSubFunctionInfo::FormatString, &TSubFunctionInfo::SetFormatString)
            .DefaultString("0.00");
        p.EnumProp("Alignment", &TSubFunctionInfo::Alignment, &TSubFunctionInfo::SetAlignment,
                   AlignmentIdents())
            .Default(TAlignment::taRightJustify);
    });
    RegisterProperties<TFunctionInfo, TPersistent>([](TPropertyList<TFunctionInfo>& p) {
        p.ObjectProp("SubFunctionValue", &SubFunctionOf<TSubFunction::sstValue>);
        p.ObjectProp("SubFunctionRankByRow", &SubFunctionOf<TSubFunction::sstRankByRow>);
        p.ObjectProp("SubFunctionRankByCol", &SubFunctionOf<TSubFunction::sstRankByCol>);
        p.ObjectProp("SubFunctionPercentByRow", &SubFunctionOf<TSubFunction::sstPercentByRow>);
        p.ObjectProp("SubFunctionPercentByCol", &SubFunctionOf<TSubFunction::sstPercentByCol>);
        p.ObjectProp("SubFunctionCompareWithPrevByRow",
                     &SubFunctionOf<TSubFunction::sstCompareWithPrevByRow>);
        p.ObjectProp("SubFunctionCompareWithPrevByCol",
                     &SubFunctionOf<TSubFunction::sstCompareWithPrevByCol>);
        p.ObjectProp("SubFunctionCumulativeSumByRow", &SubFunctionOf<TSubFunction::sstCumulativeSumByRow>);
        p.ObjectProp("SubFunctionCumulativeSumByCol", &SubFunctionOf<TSubFunction::sstCumulativeSumByCol>);
        // Visible is derived from the sub-functions, so it is never stored.
        p.BooleanProp("Visible", &TFunctionInfo::Visible, &TFunctionInfo::SetVisible).NeverStored();
    });
    RegisterProperties<TSummaryInfo, TCollectionItem>([](TPropertyList<TSummaryInfo>& p) {
        p.StringProp("FieldName", &TSummaryInfo::FieldName, &TSummaryInfo::SetFieldName);
        p.StringProp(
            "DisplayName", [](TSummaryInfo& s) { return s.DisplayName(); }, &TSummaryInfo::SetDisplayName);
        p.StringProp("Formula", &TSummaryInfo::Formula, &TSummaryInfo::SetFormula);
        p.StringProp("DefaultFormat", &TSummaryInfo::DefaultFormat, &TSummaryInfo::SetDefaultFormat);
        // Streaming reaches every function, also of a calculated summary, without the run-time check.
        static const char* const names[FunctionCount] = {
            "FunctionSum",      "FunctionCount",    "FunctionAverage", "FunctionMin",
            "FunctionMax",      "FunctionVariance", "FunctionStdDev",  "FunctionMeanAbsDev",
            "FunctionSkewness", "FunctionKurtosis", "FunctionMedian",  "FunctionCustom1",
            "FunctionCustom2",  "FunctionCustom3",  "FunctionCustom4", "FunctionCustom5"};
        // Each lambda captures f by value and reads its own function through Function, without the
        // check that GetFunctions makes.
        for (int f = 0; f < FunctionCount; ++f)
            p.ObjectProp(names[f], [f](TSummaryInfo& s) { return s.Function(f); });
        p.BooleanProp("Visible", &TSummaryInfo::Visible, &TSummaryInfo::SetVisible).NeverStored();
    });
    RegisterProperties<TFunctionDef, TCollectionItem>([](TPropertyList<TFunctionDef>& p) {
        p.StringProp(
            "DisplayName", [](TFunctionDef& d) { return d.DisplayName(); }, &TFunctionDef::SetDisplayName);
        p.BooleanProp("UserAllowed", &TFunctionDef::UserAllowed, &TFunctionDef::SetUserAllowed).NoDefault();
    });
    return true;
}();

} // namespace

} // namespace kv
