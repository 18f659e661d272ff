#pragma once
// Parameters of an SQL statement: named values that are bound to the statement, never written
// into its text.

#include <memory>
#include <vector>

#include "platform/data/Fields.h"

namespace plat {

class TParams;

class TParam : public TPersistent {
public:
    TParam(TParams* owner, const String& name, TFieldType dataType = TFieldType::ftUnknown);

    const String& Name() const { return FName; }
    void SetName(const String& value) { FName = value; }
    // The type the value is bound as; ftUnknown binds by the value's own variant type.
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value);
    const Variant& Value() const { return FValue; }
    // Also takes the value's type when DataType is ftUnknown.
    void SetValue(const Variant& value);
    bool IsNull() const { return FValue.IsNull() || FValue.IsEmpty(); }
    void Clear() { FValue = Null(); }

    // The typed setters also set DataType.
    String AsString() const { return IsNull() ? String() : VarToStr(FValue); }
    void SetAsString(const String& value);
    Integer AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
    void SetAsInteger(Integer value);
    Int64 AsLargeInt() const { return IsNull() ? 0 : FValue.AsInt64(); }
    void SetAsLargeInt(Int64 value);
    Double AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
    void SetAsFloat(Double value);
    Currency AsCurrency() const { return IsNull() ? Currency() : FValue.AsCurrency(); }
    void SetAsCurrency(Currency value);
    bool AsBoolean() const { return IsNull() ? false : FValue.AsBoolean(); }
    void SetAsBoolean(bool value);
    TDateTime AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
    void SetAsDateTime(TDateTime value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);

    // Copies name, type and value from another TParam.
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override;
    TParams* Collection() const { return FOwner; }

private:
    TParams* FOwner;
    String FName;
    TFieldType FDataType;
    Variant FValue;
};

class TParams : public TPersistent {
public:
    explicit TParams(TPersistent* owner = nullptr) : FOwner(owner) {}
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    TParam* Items(Integer index) const;
    TParam* operator[](Integer index) const { return Items(index); }
    TParam* CreateParam(TFieldType dataType, const String& name);
    void Clear() { FItems.clear(); }
    // Case-insensitive; FindParam gives nullptr, ParamByName raises "Parameter '%s' not found".
    TParam* FindParam(const String& name) const;
    TParam* ParamByName(const String& name) const;
    // Copies the values (and types) of same-named parameters of source.
    void AssignValues(const TParams& source);
    void Assign(const TPersistent* source) override;
    TPersistent* GetOwner() const override { return FOwner; }

    // Finds the ":name" markers of an SQL text, outside quotes, quoted names and comments
    // ("::" stands for a literal colon). Returns the text with each marker replaced by "?N",
    // N being the 1-based position of its parameter in this list, so that the text can be
    // prepared as it stands. With doCreate the list is rebuilt from the markers, one parameter
    // per distinct name (compared without case) in order of first appearance; without it the
    // names must already be in the list.
    String ParseSQL(const String& sql, bool doCreate);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    TPersistent* FOwner;
    std::vector<std::unique_ptr<TParam>> FItems;
};

} // namespace plat
