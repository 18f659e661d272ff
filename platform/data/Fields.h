#pragma once
// Fields of a dataset: TField and its typed family, the TFields list of a dataset, and the
// field definitions (TFieldDef, TFieldDefs) a dataset's cursor describes.
//
// A field does not hold its value. It asks its dataset for the bytes of the current record
// (TDataSet::GetFieldData) and hands new bytes back (SetFieldData), in the field-buffer encoding
// of its data type:
//   ftString, ftFixedChar   Size + 1 bytes, UTF-8, zero-terminated
//   ftWideString            2 x Size + 2 bytes, UTF-16, zero-terminated
//   ftSmallint, ftWord      16-bit signed / unsigned
//   ftBoolean               16-bit, 0 false, anything else true
//   ftInteger, ftAutoInc    32-bit signed
//   ftDate                  32-bit days since 0001-01-01, that day being 1
//   ftTime                  32-bit milliseconds since midnight
//   ftLargeint              64-bit signed
//   ftFloat, ftCurrency     double
//   ftDateTime              double, milliseconds since 0001-01-01 00:00 (that day being day 1)
//   ftBCD                   TBcd (34 bytes)
//   ftBytes                 Size bytes
//   ftVarBytes              16-bit length, then Size bytes
//   ftVariant               a live Variant object (the buffer points to a constructed Variant)
//   blob types              a live String object holding the bytes (DataSize is 0: blobs are
//                           not kept in fixed-size record buffers)
// A null pointer passed to GetFieldData asks only whether the field has a value; passed to
// SetFieldData it makes the field null.

#include <functional>
#include <memory>
#include <vector>

#include "platform/data/Bcd.h"
#include "platform/data/FieldNameIndex.h"
#include "platform/data/FieldTypes.h"
#include "platform/runtime/Components.h"
#include "platform/runtime/Lists.h"
#include "platform/runtime/Variants.h"

namespace plat {

class TDataSet;
class TField;
class TFields;
class TFieldDefs;
TField* CreateFieldOfType(TFieldType dataType, TComponent* owner);

// Raises EDatabaseError with the message, prefixed with "Name: " when the component has a name.
[[noreturn]] void DatabaseError(const String& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view fmt, FormatArgs args,
                                   const TComponent* component = nullptr);

// Horizontal placement of a value in a cell or an edit box.
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };
using TFieldKinds = Set<TFieldKind, 8>;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, String& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const String& text)>;

// Field-buffer encodings of dates and times (see the table above).
void DateTimeToNative(TFieldType dataType, TDateTime value, void* buffer);
TDateTime NativeToDateTime(TFieldType dataType, const void* buffer);

// ---------------------------------------------------------------- TField
class TField : public TComponent {
public:
    explicit TField(TComponent* owner);
    // Closes the dataset and leaves its field list.
    ~TField() override;

    // --- values of the current record
    String AsString() const { return GetAsString(); }
    void SetAsString(const String& value) { SetAsStringValue(value); }
    Integer AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(Integer value) { SetAsIntegerValue(value); }
    Int64 AsLargeInt() const { return GetAsLargeInt(); }
    void SetAsLargeInt(Int64 value) { SetAsLargeIntValue(value); }
    Double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(Double value) { SetAsFloatValue(value); }
    Currency AsCurrency() const { return GetAsCurrency(); }
    void SetAsCurrency(Currency value) { SetAsCurrencyValue(value); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool value) { SetAsBooleanValue(value); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime value) { SetAsDateTimeValue(value); }
    // Null for a field without a value.
    Variant AsVariant() const { return GetAsVariant(); }
    // Null or Empty clears the field.
    void SetAsVariant(const Variant& value);
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& value) { SetAsVariant(value); }

    bool IsNull() const;
    // Makes the field null.
    virtual void Clear();

    // The text shown for the value (OnGetText, else the display format) and the text to edit.
    String DisplayText() const;
    String Text() const;
    // OnSetText when assigned, else the value parsed from the text.
    void SetText(const String& text);

    // The raw field buffer; see the encodings above. GetData returns false for a null field.
    bool GetData(void* buffer) const;
    void SetData(const void* buffer);
    // Runs OnValidate with the new value visible through the field's accessors.
    virtual void Validate(const void* buffer);
    // Runs OnChange; the dataset calls it after every change of the value.
    virtual void Change();

    // --- description
    TDataSet* DataSet() const { return FDataSet; }
    // Joins the dataset's field list (both datasets must be closed).
    virtual void SetDataSet(TDataSet* dataSet);
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& name);
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind kind);
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
    bool Lookup() const { return FFieldKind == TFieldKind::fkLookup; }
    // 1-based position of the field's definition; 0 unbound, -1 for calculated and lookup fields.
    Integer FieldNo() const { return FFieldNo; }
    TFieldType DataType() const { return FDataType; }
    // Bytes of the field's value in a record buffer.
    Integer DataSize() const { return GetDataSize(); }
    Integer Size() const { return FSize; }
    void SetSize(Integer size);
    // Offset of a calculated or lookup field inside the dataset's calculated-fields area.
    Integer Offset() const { return FOffset; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // Position in the dataset's field list.
    Integer Index() const;
    void SetIndex(Integer index);
    // Whether a value may be written now: a writable data field of a modifiable dataset.
    bool CanModify() const;

    String DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const String& value);
    String DisplayName() const { return DisplayLabel(); }
    Integer DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : GetDefaultWidth(); }
    void SetDisplayWidth(Integer value);
    // Whether DisplayWidth was set rather than derived from the type.
    bool DisplayWidthAssigned() const { return FDisplayWidth > 0; }
    const String& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const String& value);
    const String& EditFormat() const { return FEditFormat; }
    void SetEditFormat(const String& value) { FEditFormat = value; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);

    // --- lookup fields: the value of LookupResultField in the LookupDataSet row whose
    // LookupKeyFields equal this dataset's KeyFields (";"-lists, the same number of names).
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* dataSet);
    const String& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const String& value) { FLookupKeyFields = value; }
    const String& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const String& value) { FLookupResultField = value; }
    const String& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const String& value) { FKeyFields = value; }

    // In a form a field is written inside its dataset's block, and reading the block attaches
    // it to the dataset.
    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;
    void SetParentComponent(TComponent* parent) override;

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

    // A dataset may keep a field's value at a fixed offset of every record buffer, as a flag
    // byte (1 = has a value) and 8 bytes: an Int64, a double, a Currency's raw count or the
    // address of a String. It then publishes the place (TDataSet::SetFieldFastValue), and the
    // field reads the current record there without calling into the dataset.
    enum class TFastValueKind : Byte { fvNone, fvInt64, fvDouble, fvCurrency, fvString };
    // For readers that scan many rows: the flag byte of the current record's value where the
    // dataset keeps it in place, with kind telling how to read the 8 bytes after it; nullptr
    // (and fvNone) when the value must be asked for through the usual accessors.
    const Byte* ValueInPlace(TFastValueKind& kind) const;
    // The offset of the flag byte in every record buffer where the dataset keeps the value in
    // place, with its kind; -1 (and fvNone) when it does not. With TDataSet::BrowseRecord a
    // reader of many fields finds the place of each once, and of the record once a row.
    Integer ValueOffset(TFastValueKind& kind) const {
        kind = FFastKind;
        return FFastOffset;
    }

protected:
    // The flag byte of the value in the current record when the dataset published its place and
    // the dataset is browsing or calculating; nullptr when the value must be asked for.
    const Byte* FastValue() const;
    TFastValueKind FastValueKind() const { return FFastKind; }
    virtual String GetAsString() const;
    virtual Integer GetAsInteger() const;
    virtual Int64 GetAsLargeInt() const;
    virtual Double GetAsFloat() const;
    virtual Currency GetAsCurrency() const;
    virtual bool GetAsBoolean() const;
    virtual TDateTime GetAsDateTime() const;
    virtual Variant GetAsVariant() const;
    virtual void SetAsStringValue(const String& value);
    virtual void SetAsIntegerValue(Integer value);
    virtual void SetAsLargeIntValue(Int64 value);
    virtual void SetAsFloatValue(Double value);
    virtual void SetAsCurrencyValue(Currency value);
    virtual void SetAsBooleanValue(bool value);
    virtual void SetAsDateTimeValue(TDateTime value);
    // A value that is neither Null nor Empty.
    virtual void SetVarValue(const Variant& value);
    virtual void GetText(String& text, bool displayText) const;
    virtual void SetTextValue(const String& text) { SetAsStringValue(text); }
    virtual Integer GetDataSize() const { return 0; }
    virtual Integer GetDefaultWidth() const { return 10; }
    // Raises for sizes the type does not accept.
    virtual void CheckTypeSize(Integer size) const;
    void SetDataType(TFieldType type) { FDataType = type; }
    // Text of the value for the string-like types, without a size cut.
    bool GetStringValue(String& value) const;
    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void RangeError(const String& value, const String& min, const String& max) const;
    // Tells the dataset's controls that a display property changed.
    void PropertyChanged(bool layoutAffected);
    void Notification(TComponent* component, TOperation operation) override;
    // Fills the field's slot in the calculated area from the lookup dataset.
    virtual void CalcLookupValue();

private:
    friend class TDataSet;
    friend class TFields;
    friend TField* CreateFieldOfType(TFieldType dataType, TComponent* owner);
    TDataSet* FDataSet = nullptr;
    String FFieldName;
    TFieldKind FFieldKind = TFieldKind::fkData;
    Integer FFieldNo = 0;
    Integer FFastOffset = -1;
    TFastValueKind FFastKind = TFastValueKind::fvNone;
    TFieldType FDataType = TFieldType::ftUnknown;
    Integer FSize = 0;
    Integer FOffset = 0;
    bool FReadOnly = false;
    bool FRequired = false;
    bool FVisible = true;
    String FDisplayLabel;
    Integer FDisplayWidth = 0;
    String FDisplayFormat;
    String FEditFormat;
    TAlignment FAlignment = TAlignment::taLeftJustify;
    TDataSet* FLookupDataSet = nullptr;
    String FLookupKeyFields;
    String FLookupResultField;
    String FKeyFields;
    // While OnValidate runs, reads see the value about to be written.
    const void* FValueBuffer = nullptr;
    bool FValidating = false;
};

// ---------------------------------------------------------------- Text fields
// Values are cut to Size bytes on a character boundary when written.
class TStringField : public TField {
public:
    explicit TStringField(TComponent* owner);
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool value) { FFixedChar = value; }

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    bool GetAsBoolean() const override;
    TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetAsBooleanValue(bool value) override;
    void SetAsDateTimeValue(TDateTime value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return Size() + 1; }
    Integer GetDefaultWidth() const override { return Size(); }
    void CheckTypeSize(Integer size) const override;

private:
    bool FFixedChar = false;
};

// UTF-16 in the record buffer; read and written as UTF-8 like every String, cut to Size
// UTF-16 units on a character boundary.
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* owner);

protected:
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    Integer GetDataSize() const override { return (Size() + 1) * 2; }
};

// ---------------------------------------------------------------- Numbers
class TNumericField : public TField {
public:
    explicit TNumericField(TComponent* owner);
};

class TIntegerField : public TNumericField {
public:
    explicit TIntegerField(TComponent* owner);
    // A range check applies when either bound is not 0.
    Integer MinValue() const { return FMinValue; }
    void SetMinValue(Integer value) { FMinValue = value; }
    Integer MaxValue() const { return FMaxValue; }
    void SetMaxValue(Integer value) { FMaxValue = value; }

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return 4; }
    // The value as stored, widened; false when null.
    virtual bool GetValue(Int64& value) const;
    virtual void StoreValue(Int64 value);
    // The range the storage holds.
    Int64 FMinRange = INT32_MIN;
    Int64 FMaxRange = INT32_MAX;

private:
    Integer FMinValue = 0;
    Integer FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* owner);

protected:
    Variant GetAsVariant() const override;
    Integer GetDataSize() const override { return 2; }
    bool GetValue(Int64& value) const override;
    void StoreValue(Int64 value) override;
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* owner);

protected:
    Variant GetAsVariant() const override;
    Integer GetDataSize() const override { return 2; }
    bool GetValue(Int64& value) const override;
    void StoreValue(Int64 value) override;
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TNumericField {
public:
    explicit TLargeintField(TComponent* owner);
    Int64 MinValue() const { return FMinValue; }
    void SetMinValue(Int64 value) { FMinValue = value; }
    Int64 MaxValue() const { return FMaxValue; }
    void SetMaxValue(Int64 value) { FMaxValue = value; }

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return 8; }

private:
    bool GetValue(Int64& value) const;
    Int64 FMinValue = 0;
    Int64 FMaxValue = 0;
};

class TFloatField : public TNumericField {
public:
    explicit TFloatField(TComponent* owner);
    // Shown with the currency format when no display format is set.
    bool IsCurrency() const { return FCurrency; }
    void SetCurrency(bool value);
    // Significant digits of the general format (2..15).
    Integer Precision() const { return FPrecision; }
    void SetPrecision(Integer value);
    Double MinValue() const { return FMinValue; }
    void SetMinValue(Double value) { FMinValue = value; }
    Double MaxValue() const { return FMaxValue; }
    void SetMaxValue(Double value) { FMaxValue = value; }

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetAsCurrencyValue(Currency value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return 8; }

private:
    bool FCurrency = false;
    Integer FPrecision = 15;
    Double FMinValue = 0;
    Double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* owner);

protected:
    Variant GetAsVariant() const override;
};

// Fixed-point decimals exchanged as Currency; Size is the number of decimal places (0..4).
class TBCDField : public TNumericField {
public:
    explicit TBCDField(TComponent* owner);
    Integer Precision() const { return FPrecision; }
    void SetPrecision(Integer value);
    bool IsCurrency() const { return FCurrency; }
    void SetCurrency(bool value);
    Currency MinValue() const { return FMinValue; }
    void SetMinValue(Currency value) { FMinValue = value; }
    Currency MaxValue() const { return FMaxValue; }
    void SetMaxValue(Currency value) { FMaxValue = value; }

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetAsCurrencyValue(Currency value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return sizeof(TBcd); }
    void CheckTypeSize(Integer size) const override;

private:
    bool GetValue(Currency& value) const;
    Integer FPrecision = 0;
    bool FCurrency = false;
    Currency FMinValue;
    Currency FMaxValue;
};

// ---------------------------------------------------------------- Other scalars
class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* owner);
    // "True;False": the texts shown for true and false, also accepted when parsing.
    const String& DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const String& value);

protected:
    String GetAsString() const override;
    bool GetAsBoolean() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsBooleanValue(bool value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return 2; }
    Integer GetDefaultWidth() const override;

private:
    String FDisplayValues;
    String FTextValues[2]; // false, true
};

class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* owner);

protected:
    String GetAsString() const override;
    Double GetAsFloat() const override;
    TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsFloatValue(Double value) override;
    void SetAsDateTimeValue(TDateTime value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    Integer GetDataSize() const override { return 8; }
    Integer GetDefaultWidth() const override { return 18; }
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* owner);

protected:
    Integer GetDataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* owner);

protected:
    Integer GetDataSize() const override { return 4; }
};

// ---------------------------------------------------------------- Bytes, variants, blobs
class TBinaryField : public TField {
public:
    explicit TBinaryField(TComponent* owner);

protected:
    // The bytes as a string of raw bytes.
    String GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    void CheckTypeSize(Integer size) const override;
    virtual bool GetBytes(String& bytes) const = 0;
    virtual void SetBytes(const String& bytes) = 0;
};

class TBytesField : public TBinaryField {
public:
    explicit TBytesField(TComponent* owner);

protected:
    Integer GetDataSize() const override { return Size(); }
    bool GetBytes(String& bytes) const override;
    void SetBytes(const String& bytes) override;
};

class TVarBytesField : public TBinaryField {
public:
    explicit TVarBytesField(TComponent* owner);

protected:
    Integer GetDataSize() const override { return Size() + 2; }
    bool GetBytes(String& bytes) const override;
    void SetBytes(const String& bytes) override;
};

class TVariantField : public TField {
public:
    explicit TVariantField(TComponent* owner);

protected:
    String GetAsString() const override;
    Integer GetAsInteger() const override;
    Int64 GetAsLargeInt() const override;
    Double GetAsFloat() const override;
    Currency GetAsCurrency() const override;
    bool GetAsBoolean() const override;
    TDateTime GetAsDateTime() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetAsIntegerValue(Integer value) override;
    void SetAsLargeIntValue(Int64 value) override;
    void SetAsFloatValue(Double value) override;
    void SetAsCurrencyValue(Currency value) override;
    void SetAsBooleanValue(bool value) override;
    void SetAsDateTimeValue(TDateTime value) override;
    void SetVarValue(const Variant& value) override;
    Integer GetDataSize() const override { return sizeof(Variant); }
};

// Binary or text data of any length.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* owner);

protected:
    String GetAsString() const override;
    Variant GetAsVariant() const override;
    void SetAsStringValue(const String& value) override;
    void SetVarValue(const Variant& value) override;
    void GetText(String& text, bool displayText) const override;
    void CheckTypeSize(Integer size) const override;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* owner);

protected:
    void GetText(String& text, bool displayText) const override;
};

// The field class of each data type (nullptr where there is none); creates it with the owner.
TField* CreateFieldOfType(TFieldType dataType, TComponent* owner);
bool FieldClassExists(TFieldType dataType);

// ---------------------------------------------------------------- TFields
// The fields of one dataset, in display order. Freeing the list frees the fields.
class TFields : public TObject {
public:
    explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;
    ~TFields() override;

    Integer Count() const { return static_cast<Integer>(FList.size()); }
    // Raises "Field index out of range" for a bad index.
    TField* Fields(Integer index) const;
    TField* operator[](Integer index) const { return Fields(index); }
    Integer IndexOf(const TField* field) const;
    // Case-insensitive; nullptr when absent.
    TField* FindField(const String& fieldName) const;
    // Raises "Field '%s' not found" naming the dataset.
    TField* FieldByName(const String& fieldName) const;
    // By 1-based definition number; nullptr when absent.
    TField* FieldByNumber(Integer fieldNo) const;
    // Raises "Field name missing" or "Duplicate field name '%s'".
    void CheckFieldName(const String& fieldName) const;
    void GetFieldNames(TStrings& list) const;
    TDataSet* DataSet() const { return FDataSet; }
    // Frees every field.
    void Clear();

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

protected:
    friend class TField;
    friend class TDataSet;
    void Add(TField* field);
    // As CheckFieldName for the field's name, then Add.
    void AddChecked(TField* field);
    void Remove(TField* field);
    void SetFieldIndex(TField* field, Integer index);
    void Changed();
    void Renamed(TField* field, std::string_view oldName) {
        ++FChanges;
        FIndex.Rename(field, oldName, field->FieldName());
    }
    // Room for count fields, before many join at once.
    void Reserve(std::size_t count) {
        FList.reserve(count);
        FIndex.Reserve(count);
    }

private:
    TDataSet* FDataSet;
    std::vector<TField*> FList;
    TNameIndex<TField> FIndex;
    // Counts the changes of the list and of its names, so that the dataset can tell that the
    // fields it made are still as it made them.
    std::uint64_t FChanges = 0;
};

// ---------------------------------------------------------------- Field definitions
class TFieldDef : public TPersistent {
public:
    TFieldDef(TFieldDefs* owner, const String& name, TFieldType dataType, Integer size, bool required,
              Integer fieldNo);

    const String& Name() const { return FName; }
    void SetName(const String& name);
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value);
    Integer Size() const { return FSize; }
    void SetSize(Integer value);
    // Digits of a BCD definition.
    Integer Precision() const { return FPrecision; }
    void SetPrecision(Integer value);
    bool Required() const { return FRequired; }
    void SetRequired(bool value);
    // A definition of an internal calculated field (filled by the dataset itself).
    bool InternalCalcField() const { return FInternalCalcField; }
    void SetInternalCalcField(bool value) { FInternalCalcField = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    // 1-based number of the column in the dataset's cursor.
    Integer FieldNo() const { return FFieldNo; }
    void SetFieldNo(Integer value) { FFieldNo = value; }
    Integer Index() const;
    TFieldDefs* Collection() const { return FOwner; }

    // Creates the field of this definition's type for the definitions' dataset; owner owns it.
    // Raises the unknown-field-type error where the type has no field class.
    TField* CreateField(TComponent* owner);
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

private:
    void Changed();
    TFieldDefs* FOwner;
    String FName;
    TFieldType FDataType;
    Integer FSize;
    Integer FPrecision = 0;
    bool FRequired;
    bool FInternalCalcField = false;
    bool FReadOnly = false;
    Integer FFieldNo;
};

class TFieldDefs : public TPersistent {
public:
    explicit TFieldDefs(TDataSet* dataSet) : FDataSet(dataSet) {}
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;
    ~TFieldDefs() override;

    // Raises "Field name missing" for an empty name and "Duplicate field name '%s'".
    TFieldDef* Add(const String& name, TFieldType dataType, Integer size = 0, bool required = false);
    TFieldDef* AddFieldDef();
    void Clear();
    void Delete(Integer index);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TFieldDef* Items(Integer index) const;
    TFieldDef* operator[](Integer index) const { return Items(index); }
    // Case-insensitive; -1 / nullptr when absent. Find raises "Field '%s' not found".
    Integer IndexOf(const String& name) const;
    TFieldDef* Find(const String& name) const;
    void GetItemNames(TStrings& list) const;

    // Changes inside the bracket are announced once, at the outermost EndUpdate.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Reads the definitions from the dataset's cursor unless they are up to date.
    void Update();
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }
    TDataSet* DataSet() const { return FDataSet; }

    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TFieldDef;
    friend class TDataSet;
    void Changed();
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    TNameIndex<TFieldDef> FIndex;
    // Counts every change of the definitions (see TFields::FChanges).
    std::uint64_t FChanges = 0;
    Integer FUpdateCount = 0;
    bool FUpdated = false;
    bool FChangedInUpdate = false;
};

} // namespace plat
