// TField base, the TFields list and the field definitions.
#include "platform/data/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/data/DBConsts.h"
#include "platform/data/DataSet.h"
#include "platform/runtime/DateTime.h"

namespace plat {

// Always throws. The "Name: " prefix is added only when a component is given and its name is not
// empty. For example, a component named Orders with the message "Field index out of range" gives
// "Orders: Field index out of range".
void DatabaseError(const String& message, const TComponent* component) {
    if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
    throw EDatabaseError(message);
}

// Formats first, then goes through DatabaseError, so the formatted text gets the same name prefix.
void DatabaseErrorFmt(std::string_view fmt, FormatArgs args, const TComponent* component) {
    DatabaseError(Format(fmt, args), component);
}

// ---------------------------------------------------------------- date and time encodings
// The platform's time stamp: Date counts days from 0001-01-01 (day 1), Time milliseconds.
namespace {
struct TTimeStamp {
    Int64 Date;
    Int64 Time;
};

// The negated range test also rejects NaN, because every comparison with NaN is false. The value
// is rounded to whole milliseconds. Division truncates toward zero, so the day part keeps the sign
// and Time holds the magnitude of the fraction. For example, 1.5 gives ms 129600000, Date
// DateDelta + 1 and Time 43200000; -1.25 gives ms -108000000, Date DateDelta - 1 and Time
// 21600000.
TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    if (!(value >= MinDateTime && value < MaxDateTime + 1))
        throw EDatabaseError(Format("Invalid date and time value %g", {static_cast<double>(value)}));
    Int64 ms = std::llround(value * MSecsPerDay);
    TTimeStamp ts;
    ts.Date = DateDelta + ms / MSecsPerDay;
    ts.Time = (ms < 0 ? -ms : ms) % MSecsPerDay;
    return ts;
}

// Undoes DateTimeToTimeStamp. The fraction is subtracted when the day count is negative, matching
// the sign rule above. For example, (DateDelta - 1, 21600000) gives -1 - 0.25 = -1.25.
TDateTime TimeStampToDateTime(Int64 date, Int64 time) {
    double days = static_cast<double>(date - DateDelta);
    double t = static_cast<double>(time) / MSecsPerDay;
    return days < 0 ? days - t : days + t;
}
} // namespace

// The range check raises before anything is written. The buffer must hold 4 bytes for ftDate and
// ftTime and 8 bytes otherwise. ftDate drops the time of day and ftTime drops the day.
void DateTimeToNative(TFieldType dataType, TDateTime value, void* buffer) {
    TTimeStamp ts = DateTimeToTimeStamp(value);
    switch (dataType) {
    case TFieldType::ftDate: {
        Integer d = static_cast<Integer>(ts.Date);
        // memcpy makes no assumption about the alignment of the record buffer.
        std::memcpy(buffer, &d, 4);
        break;
    }
    case TFieldType::ftTime: {
        Integer t = static_cast<Integer>(ts.Time);
        std::memcpy(buffer, &t, 4);
        break;
    }
    default: {
        // Any other type, ftDateTime included, is stored as the total in milliseconds. For
        // example, Date 2 and Time 43200000 give 2 * 86400000 + 43200000 = 216000000.
        double ms = static_cast<double>(ts.Date) * MSecsPerDay + static_cast<double>(ts.Time);
        std::memcpy(buffer, &ms, 8);
        break;
    }
    }
}

TDateTime NativeToDateTime(TFieldType dataType, const void* buffer) {
    switch (dataType) {
    case TFieldType::ftDate: {
        Integer d;
        std::memcpy(&d, buffer, 4);
        return TimeStampToDateTime(d, 0);
    }
    case TFieldType::ftTime: {
        Integer t;
        std::memcpy(&t, buffer, 4);
        // Passing DateDelta makes the day part 0, so the result is only the fraction of a day. For
        // example, 21600000 gives 0.25.
        return TimeStampToDateTime(DateDelta, t);
    }
    default: {
        double ms;
        std::memcpy(&ms, buffer, 8);
        // Rounding guards against a stored double that is a hair off a whole millisecond. For
        // example, 216000000 splits into date 2 and a remainder of 43200000.
        Int64 total = static_cast<Int64>(std::llround(ms));
        Int64 date = total / MSecsPerDay;
        return TimeStampToDateTime(date, total - date * MSecsPerDay);
    }
    }
}

// ---------------------------------------------------------------- TField
TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
    // Unregisters first, so a lookup dataset that is freed later never notifies this freed field.
    if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
    if (FDataSet) {
        try {
            // The open dataset's record layout includes this field, so the dataset is closed
            // before the field leaves it.
            FDataSet->Close();
        } catch (...) {
            // A failing close handler must not escape a destructor; the buffers are gone anyway.
        }
        // FDataSet is tested again because Close can run code that detaches the field. Remove
        // clears FDataSet.
        if (FDataSet) FDataSet->FFields->Remove(this);
    }
}

// Both the old and the new dataset must be closed. A field without a dataset joins through
// AddChecked, which rejects an empty or duplicate name without leaving the field half listed.
// Passing nullptr only removes the field.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == FDataSet) return;
    if (FDataSet) FDataSet->CheckInactive();
    if (dataSet) {
        dataSet->CheckInactive();
        if (!FDataSet) {
            dataSet->FFields->AddChecked(this);
            return;
        }
        // The name is checked in the target before the field leaves its old list, so a clash
        // leaves the field where it was.
        dataSet->FFields->CheckFieldName(FFieldName);
    }
    if (FDataSet) FDataSet->FFields->Remove(this);
    if (dataSet) dataSet->FFields->Add(this);
}

TComponent* TField::GetParentComponent() const {
    return FDataSet;
}

void TField::SetParentComponent(TComponent* parent) {
    // A parent that is not a TDataSet gives nullptr, which detaches the field through SetDataSet.
    auto* dataSet = dynamic_cast<TDataSet*>(parent);
    // While a form is read the field joins before its name is known; the name is checked for
    // clashes when it is set.
    if (ComponentState().Contains(TComponentStateItem::csLoading) && dataSet && !FDataSet) {
        dataSet->CheckInactive();
        // Plain Add skips the name check here.
        dataSet->FFields->Add(this);
        return;
    }
    SetDataSet(dataSet);
}

// The clash check is skipped when the new name differs only in case, because FindField would find
// the field itself. A rename from "id" to "ID" is therefore allowed. The index entry is moved from
// the old name to the new one.
void TField::SetFieldName(const String& name) {
    if (FDataSet) {
        if (!AnsiSameText(name, FFieldName)) FDataSet->FFields->CheckFieldName(name);
        const String oldName = FFieldName;
        FFieldName = name;
        FDataSet->FFields->Renamed(this, oldName);
    } else {
        FFieldName = name;
    }
    // Keeps FDisplayLabel either empty or different from the name, as SetDisplayLabel does.
    if (FDisplayLabel == name) FDisplayLabel.clear();
    if (FDataSet) FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TField::SetFieldKind(TFieldKind kind) {
    // Setting the same kind returns before the inactive check, so it is allowed on an open
    // dataset.
    if (kind == FFieldKind) return;
    if (FDataSet) FDataSet->CheckInactive();
    FFieldKind = kind;
}

void TField::SetSize(Integer size) {
    // Size is stored only after both checks pass. The base CheckTypeSize accepts only 0, and typed
    // fields override it.
    if (FDataSet) FDataSet->CheckInactive();
    CheckTypeSize(size);
    FSize = size;
}

void TField::CheckTypeSize(Integer size) const {
    if (size != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetVisible(bool value) {
    if (FVisible == value) return;
    FVisible = value;
    PropertyChanged(true);
}

Integer TField::Index() const {
    // -1 for a field that is in no dataset.
    return FDataSet ? FDataSet->FFields->IndexOf(this) : -1;
}

void TField::SetIndex(Integer index) {
    // Ignored without a dataset. TFields::SetFieldIndex clamps the position.
    if (FDataSet) FDataSet->FFields->SetFieldIndex(this, index);
}

bool TField::CanModify() const {
    // FieldNo <= 0 covers unbound, calculated and lookup fields.
    if (FReadOnly || !FDataSet || FFieldNo <= 0) return false;
    // In dsSetKey, key values may be entered even when the dataset itself refuses modification.
    if (FDataSet->State() == TDataSetState::dsSetKey) return true;
    return FDataSet->CanModify();
}

void TField::SetDisplayLabel(const String& value) {
    // A label equal to the field name is stored as empty, so the label follows later renames.
    String v = value == FFieldName ? String() : value;
    if (v == FDisplayLabel) return;
    FDisplayLabel = v;
    PropertyChanged(true);
}

// A value of 0 or less makes DisplayWidth fall back to the type's default width.
void TField::SetDisplayWidth(Integer value) {
    if (value == FDisplayWidth) return;
    FDisplayWidth = value;
    PropertyChanged(true);
}

void TField::SetDisplayFormat(const String& value) {
    if (value == FDisplayFormat) return;
    FDisplayFormat = value;
    PropertyChanged(false);
}

void TField::SetAlignment(TAlignment value) {
    if (value == FAlignment) return;
    FAlignment = value;
    PropertyChanged(false);
}

// Nothing is sent while the dataset is closed or missing. Label, width and visibility changes send
// deLayoutChange; format and alignment changes send deDataSetChange.
void TField::PropertyChanged(bool layoutAffected) {
    if (FDataSet && FDataSet->Active())
        FDataSet->DataEvent(layoutAffected ? TDataEvent::deLayoutChange : TDataEvent::deDataSetChange, 0);
}

// The free notification moves with the pointer, so Notification can clear FLookupDataSet when that
// dataset is freed.
void TField::SetLookupDataSet(TDataSet* dataSet) {
    if (dataSet == FLookupDataSet) return;
    if (FDataSet) FDataSet->CheckInactive();
    if (FLookupDataSet) FLookupDataSet->RemoveFreeNotification(this);
    FLookupDataSet = dataSet;
    if (FLookupDataSet) FLookupDataSet->FreeNotification(this);
}

void TField::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Forgetting the dataset being freed keeps CalcLookupValue and the destructor off a dangling
    // pointer.
    if (operation == TOperation::opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

// Leaves the slot unchanged while the lookup dataset is missing or closed. FDataSet must be set.
// The result goes through SetAsVariant, so a Null lookup result clears the field.
void TField::CalcLookupValue() {
    if (!FLookupDataSet || !FLookupDataSet->Active()) return;
    Variant keys = FDataSet->FieldValues(FKeyFields);
    SetAsVariant(FLookupDataSet->Lookup(FLookupKeyFields, keys, FLookupResultField));
}

bool TField::GetData(void* buffer) const {
    if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    // While OnValidate runs, reads see the pending value instead of the dataset's record. A null
    // FValueBuffer means the pending value is null.
    if (FValidating) {
        if (!FValueBuffer) return false;
        // A null buffer only asks whether there is a value. Variant and blob buffers hold live
        // objects, so they are copied by assignment; every other type is copied as DataSize raw
        // bytes.
        if (buffer) {
            switch (FDataType) {
            case TFieldType::ftVariant:
                *static_cast<Variant*>(buffer) = *static_cast<const Variant*>(FValueBuffer);
                break;
            case TFieldType::ftBlob:
            case TFieldType::ftMemo:
            case TFieldType::ftGraphic:
            case TFieldType::ftFmtMemo:
            case TFieldType::ftTypedBinary:
            case TFieldType::ftOraBlob:
            case TFieldType::ftOraClob:
                *static_cast<String*>(buffer) = *static_cast<const String*>(FValueBuffer);
                break;
            default:
                std::memcpy(buffer, FValueBuffer, DataSize());
            }
        }
        return true;
    }
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
    if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    TDataSetState state = FDataSet->State();
    // Only these states accept writes; browsing or any other state raises SNotEditing.
    static const TDataSetStates writeStates{TDataSetState::dsEdit,        TDataSetState::dsInsert,
                                            TDataSetState::dsSetKey,      TDataSetState::dsCalcFields,
                                            TDataSetState::dsFilter,      TDataSetState::dsNewValue,
                                            TDataSetState::dsInternalCalc};
    if (!writeStates.Contains(state)) DatabaseError(SNotEditing, FDataSet);
    // ReadOnly blocks only data and internal calculated fields, and only in dsEdit, dsInsert and
    // dsNewValue. Key entry, filtering and calculation may still fill a read-only field.
    // Calculated and lookup fields are never blocked by ReadOnly.
    if (FReadOnly && (FFieldKind == TFieldKind::fkData || FFieldKind == TFieldKind::fkInternalCalc) &&
        state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter &&
        state != TDataSetState::dsCalcFields && state != TDataSetState::dsInternalCalc)
        DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
    FDataSet->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
    // Without a handler, no validation state is set at all.
    if (!OnValidate) return;
    FValueBuffer = buffer;
    FValidating = true;
    // The guard's destructor resets both members even when the handler throws to reject the value,
    // so later reads go back to the dataset.
    struct Reset {
        TField* f;
        ~Reset() {
            f->FValidating = false;
            f->FValueBuffer = nullptr;
        }
    } reset{this};
    OnValidate(this);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// During validation, the pending buffer is decoded by type. Wide strings are converted from
// zero-terminated UTF-16 to UTF-8. String, FixedChar and Guid values are zero-terminated byte
// strings. Any other type is read as a String object, as the blob types are stored.
bool TField::GetStringValue(String& value) const {
    if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    if (!FValidating) return FDataSet->GetFieldString(const_cast<TField*>(this), value);
    if (!FValueBuffer) return false;
    switch (FDataType) {
    case TFieldType::ftWideString:
        value = WideToUtf8(static_cast<const char16_t*>(FValueBuffer));
        break;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftGuid:
        value = static_cast<const char*>(FValueBuffer);
        break;
    default:
        value = *static_cast<const String*>(FValueBuffer);
    }
    return true;
}

void TField::SetAsVariant(const Variant& value) {
    // SetVarValue therefore never sees Null or Empty.
    if (value.IsNull() || value.IsEmpty())
        Clear();
    else
        SetVarValue(value);
}

void TField::Clear() {
    // A null buffer makes SetFieldData store null. The state and read-only checks of SetData still
    // apply, so clearing while browsing raises.
    SetData(nullptr);
}

String TField::DisplayText() const {
    String text;
    // OnGetText replaces GetText entirely. The flag is true for display text and false for edit
    // text.
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, true);
    else
        GetText(text, true);
    return text;
}

String TField::Text() const {
    String text;
    if (OnGetText)
        OnGetText(const_cast<TField*>(this), text, false);
    else
        GetText(text, false);
    return text;
}

void TField::SetText(const String& text) {
    // OnSetText replaces parsing entirely, so the handler must store the value itself.
    if (OnSetText)
        OnSetText(this, text);
    else
        SetTextValue(text);
}

// The base ignores the display flag and both texts equal AsString.
void TField::GetText(String& text, bool) const {
    text = GetAsString();
}

void TField::AccessError(const char* typeName) const {
    // [[noreturn]] lets the base accessors below end without a return.
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(const String& value, const String& min, const String& max) const {
    DatabaseErrorFmt(SFieldRangeError, {value, DisplayName(), min, max});
}

// Each conversion a subclass does not override raises, naming the requested type. AsLargeInt goes
// through AsInteger, AsCurrency through AsFloat, and SetAsCurrency through SetAsFloat, so a
// subclass that overrides the integer or float accessor also gets those.
String TField::GetAsString() const {
    AccessError("String");
}
Integer TField::GetAsInteger() const {
    AccessError("Integer");
}
Int64 TField::GetAsLargeInt() const {
    return GetAsInteger();
}
Double TField::GetAsFloat() const {
    AccessError("Float");
}
Currency TField::GetAsCurrency() const {
    return Currency::FromDouble(GetAsFloat());
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const {
    AccessError("DateTime");
}
Variant TField::GetAsVariant() const {
    AccessError("Variant");
}
void TField::SetAsStringValue(const String&) {
    AccessError("String");
}
void TField::SetAsIntegerValue(Integer) {
    AccessError("Integer");
}
void TField::SetAsLargeIntValue(Int64 value) {
    // Out-of-range values raise rather than truncate. For example, 5000000000 raises the Largeint
    // access error, while 42 goes on to SetAsIntegerValue.
    if (value < INT32_MIN || value > INT32_MAX) AccessError("Largeint");
    SetAsIntegerValue(static_cast<Integer>(value));
}
void TField::SetAsFloatValue(Double) {
    AccessError("Float");
}
void TField::SetAsCurrencyValue(Currency value) {
    SetAsFloatValue(value.ToDouble());
}
void TField::SetAsBooleanValue(bool) {
    AccessError("Boolean");
}
void TField::SetAsDateTimeValue(TDateTime) {
    AccessError("DateTime");
}
void TField::SetVarValue(const Variant&) {
    AccessError("Variant");
}

// ---------------------------------------------------------------- TFields
TFields::~TFields() {
    Clear();
}

TField* TFields::Fields(Integer index) const {
    // Raises with the dataset's name prefix instead of reading past the vector.
    if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
    return FList[index];
}

Integer TFields::IndexOf(const TField* field) const {
    auto it = std::find(FList.begin(), FList.end(), field);
    return it == FList.end() ? -1 : static_cast<Integer>(it - FList.begin());
}

TField* TFields::FindField(const String& fieldName) const {
    // A name equal ignoring ASCII case wins; names outside ASCII compare with the full
    // case-insensitive collation.
    return FIndex.Find(fieldName, FList);
}

TField* TFields::FieldByName(const String& fieldName) const {
    TField* f = FindField(fieldName);
    if (!f) DatabaseErrorFmt(SFieldNotFound, {fieldName}, FDataSet);
    return f;
}

TField* TFields::FieldByNumber(Integer fieldNo) const {
    // Returns the first match, so FieldByNumber(0) returns the first unbound field when there are
    // several.
    for (TField* f : FList)
        if (f->FieldNo() == fieldNo) return f;
    return nullptr;
}

void TFields::CheckFieldName(const String& fieldName) const {
    // An empty name is reported first. A match ignoring case counts as a duplicate even when it is
    // the caller's own field.
    if (fieldName.empty()) DatabaseError(SFieldNameMissing, FDataSet);
    if (FindField(fieldName)) DatabaseErrorFmt(SDuplicateFieldName, {fieldName}, FDataSet);
}

void TFields::GetFieldNames(TStrings& list) const {
    list.BeginUpdate();
    struct End {
        TStrings& l;
        ~End() { l.EndUpdate(); }
    } end{list};
    list.Clear();
    for (TField* f : FList)
        list.Add(f->FieldName());
}

void TFields::Clear() {
    bool any = !FList.empty();
    // The quiet scope is opened with the dataset only when there are fields to free.
    TQuietFieldsScope quiet(any ? FDataSet : nullptr, TOperation::opRemove);
    while (!FList.empty()) {
        TField* f = FList.back();
        FList.pop_back();
        // Clearing FDataSet first makes ~TField skip closing the dataset and calling Remove, which
        // would search FList again and send one event per field.
        f->FDataSet = nullptr;
        // The owner's notification now rather than from the destructor, which spares the
        // destructor its guard against a handler freeing the field; while the fields go
        // quietly, nobody else hears it either way.
        if (FDataSet && FDataSet->FQuietFields.Active && f->Owner() == FDataSet) f->BeforeDestruction();
        delete f;
    }
    FIndex.Clear();
    // A single Changed covers the whole clear; an empty list sends nothing.
    if (any) Changed();
}

void TFields::Add(TField* field) {
    // There is no name check and no removal from another list; SetDataSet and SetParentComponent
    // do those steps.
    FList.push_back(field);
    FIndex.Add(field, field->FieldName());
    field->FDataSet = FDataSet;
    Changed();
}

void TFields::AddChecked(TField* field) {
    const String& name = field->FieldName();
    if (name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
    // The field is pushed first and popped again on a duplicate, so the list and the index stay in
    // step before the error is raised.
    FList.push_back(field);
    if (!FIndex.AddIfAbsent(field, name)) {
        FList.pop_back();
        DatabaseErrorFmt(SDuplicateFieldName, {name}, FDataSet);
    }
    field->FDataSet = FDataSet;
    Changed();
}

void TFields::Remove(TField* field) {
    auto it = std::find(FList.begin(), FList.end(), field);
    if (it == FList.end()) return;
    FList.erase(it);
    // The index is keyed by the current name, which Renamed keeps in step after every rename.
    FIndex.Remove(field, field->FieldName());
    field->FDataSet = nullptr;
    Changed();
}

void TFields::SetFieldIndex(TField* field, Integer index) {
    Integer cur = IndexOf(field);
    if (cur < 0) return;
    // For example, with 5 fields, 9 becomes 4 and -3 becomes 0. The insert into the shortened list
    // puts the field exactly at index: moving A to 2 in A B C D gives B C A D.
    index = std::clamp<Integer>(index, 0, Count() - 1);
    if (index == cur) return;
    FList.erase(FList.begin() + cur);
    FList.insert(FList.begin() + index, field);
    Changed();
}

void TFields::Changed() {
    // The counter grows even while the dataset is being destroyed and its event is skipped.
    ++FChanges;
    if (FDataSet && !FDataSet->ComponentState().Contains(TComponentStateItem::csDestroying))
        FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

// ---------------------------------------------------------------- TFieldDef
TFieldDef::TFieldDef(TFieldDefs* owner, const String& name, TFieldType dataType, Integer size, bool required,
                     Integer fieldNo)
    : FOwner(owner), FName(name), FDataType(dataType), FSize(size), FRequired(required), FFieldNo(fieldNo) {}

// Unlike TFieldDefs::Add, this accepts an empty or duplicate name. It re-keys the index entry from
// the old name.
void TFieldDef::SetName(const String& name) {
    if (FOwner) {
        const String oldName = FName;
        FName = name;
        FOwner->FIndex.Rename(this, oldName, FName);
    } else {
        FName = name;
    }
    Changed();
}

void TFieldDef::SetDataType(TFieldType value) {
    FDataType = value;
    Changed();
}

void TFieldDef::SetSize(Integer value) {
    // Negative sizes raise before anything changes; 0 is accepted.
    if (value < 0) DatabaseError(SInvalidFieldSize);
    FSize = value;
    Changed();
}

void TFieldDef::SetPrecision(Integer value) {
    FPrecision = value;
    Changed();
}

void TFieldDef::SetRequired(bool value) {
    FRequired = value;
    Changed();
}

Integer TFieldDef::Index() const {
    if (!FOwner) return -1;
    // Compares identity rather than FieldNo, so the result stays right after renumbering.
    for (Integer i = 0; i < FOwner->Count(); ++i)
        if (FOwner->Items(i) == this) return i;
    return -1;
}

void TFieldDef::Changed() {
    // Goes to the owner, which holds the event back while inside BeginUpdate.
    if (FOwner) FOwner->Changed();
}

TPersistent* TFieldDef::GetOwner() const {
    return FOwner;
}

// Copies everything except the owner and FFieldNo, so a copy keeps its own position number. The
// name change is mirrored in the owner's index.
void TFieldDef::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TFieldDef*>(source)) {
        const String oldName = FName;
        FName = s->FName;
        if (FOwner) FOwner->FIndex.Rename(this, oldName, FName);
        FDataType = s->FDataType;
        FSize = s->FSize;
        FPrecision = s->FPrecision;
        FRequired = s->FRequired;
        FInternalCalcField = s->FInternalCalcField;
        FReadOnly = s->FReadOnly;
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

namespace {
// Only these types have their Size copied to the new field. Other fields keep size 0, which the
// base CheckTypeSize requires. For example, an ftInteger definition with size 4 still makes a
// field of size 0.
bool TypeHasSize(TFieldType t) {
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBCD:
    case TFieldType::ftGuid:
        return true;
    default:
        return false;
    }
}
} // namespace

TField* TFieldDef::CreateField(TComponent* owner) {
    TDataSet* dataSet = FOwner ? FOwner->DataSet() : nullptr;
    TField* field = CreateFieldOfType(FDataType, owner);
    // Raises before anything is allocated, so nothing needs freeing.
    if (!field) DatabaseErrorFmt(SUnknownFieldType, {FName}, dataSet);
    // The field is fully set up before SetDataSet, whose AddChecked needs the name. Any failure,
    // such as a duplicate name, deletes the field, which is then in no list, and rethrows.
    try {
        if (TypeHasSize(FDataType)) field->SetSize(FSize);
        field->SetFieldName(FName);
        field->SetRequired(FRequired);
        if (FReadOnly) field->SetReadOnly(true);
        if (FInternalCalcField) field->SetFieldKind(TFieldKind::fkInternalCalc);
        // Only a BCD definition makes a BCD field.
        if (FDataType == TFieldType::ftBCD)
            if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->SetPrecision(FPrecision);
        if (dataSet) field->SetDataSet(dataSet);
    } catch (...) {
        delete field;
        throw;
    }
    return field;
}

// ---------------------------------------------------------------- TFieldDefs
TFieldDefs::~TFieldDefs() = default;

TFieldDef* TFieldDefs::Add(const String& name, TFieldType dataType, Integer size, bool required) {
    // Checks run before anything is added. The duplicate test goes through IndexOf and so ignores
    // case.
    if (name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
    if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {name}, FDataSet);
    if (size < 0) DatabaseError(SInvalidFieldSize, FDataSet);
    // Count() + 1 is taken before the push, so it is the new position plus one. For example, 3
    // definitions give FieldNo 4.
    FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required, Count() + 1));
    FIndex.Add(FItems.back().get(), name);
    Changed();
    return FItems.back().get();
}

TFieldDef* TFieldDefs::AddFieldDef() {
    // No checks are made. The empty name is indexed so that a later SetName can re-key it.
    FItems.push_back(
        std::make_unique<TFieldDef>(this, String(), TFieldType::ftUnknown, 0, false, Count() + 1));
    FIndex.Add(FItems.back().get(), String());
    Changed();
    return FItems.back().get();
}

void TFieldDefs::Clear() {
    // Clearing an empty list sends no event.
    if (FItems.empty()) return;
    FItems.clear();
    FIndex.Clear();
    Changed();
}

void TFieldDefs::Delete(Integer index) {
    if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
    // The index entry is removed before erase frees the definition.
    FIndex.Remove(FItems[index].get(), FItems[index]->Name());
    FItems.erase(FItems.begin() + index);
    // Renumbers the later definitions. For example, deleting index 1 of 4 gives the old third and
    // fourth definitions the numbers 2 and 3.
    for (Integer i = index; i < Count(); ++i)
        FItems[i]->SetFieldNo(i + 1);
    Changed();
}

TFieldDef* TFieldDefs::Items(Integer index) const {
    if (index < 0 || index >= Count()) DatabaseError(SFieldIndexError, FDataSet);
    return FItems[index].get();
}

Integer TFieldDefs::IndexOf(const String& name) const {
    const TFieldDef* def = FIndex.Find(name, FItems);
    if (!def) return -1;
    // A definition's number is its place plus one unless someone renumbered it.
    const Integer hint = def->FieldNo() - 1;
    // Fast path; the scan below handles definitions renumbered out of step.
    if (hint >= 0 && hint < Count() && FItems[hint].get() == def) return hint;
    for (Integer i = 0; i < Count(); ++i)
        if (FItems[i].get() == def) return i;
    return -1;
}

TFieldDef* TFieldDefs::Find(const String& name) const {
    Integer i = IndexOf(name);
    // Raises rather than returning nullptr; use IndexOf to test for presence.
    if (i < 0) DatabaseErrorFmt(SFieldNotFound, {name}, FDataSet);
    return FItems[i].get();
}

void TFieldDefs::GetItemNames(TStrings& list) const {
    list.BeginUpdate();
    struct End {
        TStrings& l;
        ~End() { l.EndUpdate(); }
    } end{list};
    list.Clear();
    for (auto& d : FItems)
        list.Add(d->Name());
}

void TFieldDefs::EndUpdate() {
    // An EndUpdate without a BeginUpdate is ignored. Only the outermost one announces, and only if
    // something changed inside.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}

void TFieldDefs::Changed() {
    // Counted even when the announcement is deferred, so FChanges never misses a change.
    ++FChanges;
    if (FUpdateCount > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (FDataSet && !FDataSet->ComponentState().Contains(TComponentStateItem::csDestroying))
        FDataSet->DataEvent(TDataEvent::deFieldListChange, 0);
}

void TFieldDefs::Update() {
    // Without a dataset nothing happens and the flag stays false. After success, calls do nothing
    // until SetUpdated(false).
    if (FUpdated || !FDataSet) return;
    FDataSet->InitFieldDefs();
    // Set after InitFieldDefs, so a throwing read is retried by the next call.
    FUpdated = true;
}

void TFieldDefs::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TFieldDefs*>(source)) {
        // The clear and every copy fall inside the bracket, so the guard's EndUpdate sends one
        // deFieldListChange at the end.
        BeginUpdate();
        struct End {
            TFieldDefs* d;
            ~End() { d->EndUpdate(); }
        } end{this};
        FItems.clear();
        FIndex.Clear();
        for (auto& item : s->FItems) {
            // The new definition is numbered by its position, because TFieldDef::Assign does not
            // copy FFieldNo.
            auto def =
                std::make_unique<TFieldDef>(this, String(), TFieldType::ftUnknown, 0, false, Count() + 1);
            def->Assign(item.get());
            FItems.push_back(std::move(def));
            FIndex.Add(FItems.back().get(), FItems.back()->Name());
        }
        Changed();
        return;
    }
    TPersistent::Assign(source);
}

TPersistent* TFieldDefs::GetOwner() const {
    // The dataset is the owner that TPersistent uses for these definitions.
    return FDataSet;
}

} // namespace plat
