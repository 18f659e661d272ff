#pragma once
// The fields of a cube's fact dataset as the cube last read them: the list from which the
// dimension map is rebuilt and which the map editors offer.

#include <memory>
#include <vector>

#include "foundation/kvCommon.h"
#include "platform/data/FieldTypes.h"

namespace kv {

class TSourceField : public TObject {
public:
    TSourceField() = default;
    TSourceField(const String& fieldName, const String& displayName, TFieldType fieldType)
        : FFieldName(fieldName), FDisplayName(displayName), FFieldType(fieldType) {}

    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& value) { FFieldName = value; }
    // The label the dataset shows for the field.
    const String& DisplayName() const { return FDisplayName; }
    void SetDisplayName(const String& value) { FDisplayName = value; }
    TFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TFieldType value) { FFieldType = value; }

private:
    String FFieldName;
    String FDisplayName;
    TFieldType FFieldType = TFieldType::ftUnknown;
};

// Owns its items.
class TSourceFields : public TObject {
public:
    // Takes the field over; returns its index.
    Integer Add(std::unique_ptr<TSourceField> field);
    Integer Add(const String& fieldName, const String& displayName, TFieldType fieldType);
    void Clear();
    // Frees the items from count on, the last first.
    void Truncate(Integer count);
    Integer Count() const { return static_cast<Integer>(FItems.size()); }
    // Index of the first item with that FieldName (ignoring case) and FieldType, else -1.
    Integer FindField(std::string_view name, TFieldType fieldType) const;
    // Raises EListError for an index outside the list.
    TSourceField* Items(Integer index) const;
    TSourceField* operator[](Integer index) const { return Items(index); }
    // Replaces the item at index, which is freed.
    void SetItems(Integer index, std::unique_ptr<TSourceField> field);

private:
    std::vector<std::unique_ptr<TSourceField>> FItems;
};

} // namespace kv
