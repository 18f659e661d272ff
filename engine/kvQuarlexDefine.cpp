// The source fields of the fact dataset and the definition API: building the dimension map in
// code instead of in the form.
#include <cstdint>
#include <vector>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/AnsiTextMap.h"

namespace kv {

namespace {

// Puts back the screen cursor that was saved at construction when the guard leaves scope, on a
// normal return or a throw. Copying is deleted, so only one guard restores each saved cursor.
class TCursorRestore {
public:
    TCursorRestore() : FSaved(ScreenCursor()) {}
    ~TCursorRestore() { SetScreenCursor(FSaved); }
    TCursorRestore(const TCursorRestore&) = delete;
    TCursorRestore& operator=(const TCursorRestore&) = delete;

private:
    TCursor FSaved;
};

// Appends a word with a "; " separator, with no separator on an empty list. For example, ("",
// "Code") gives "Code" and ("Name", "Code") gives "Name; Code". It does not check whether the word
// is already present.
String JoinWords(const String& list, const String& word) {
    return list.empty() ? word : list + "; " + word;
}

} // namespace

// Connects the cube if it is not connected, then makes FSourceFields mirror the dataset's fields
// by index: name, display name and data type. It always returns true when it finishes; any failure
// leaves as an exception.
bool TCustomQuarlex::ReadSourceFields() {
    const bool wasConnected = GetConnected();
    TCursorRestore cursor;
    SetScreenCursor(crSQLWait);
    // TReconnect is declared after the cursor guard, so it is destroyed first. A cube that was
    // disconnected on entry is disconnected again while the wait cursor still shows, on a return
    // and on a throw.
    struct TReconnect {
        TCustomQuarlex& Cube;
        bool WasConnected;
        ~TReconnect() {
            try {
                if (!WasConnected) Cube.Disconnect();
            } catch (...) {
                // The error that ended the read matters more than a failed close.
            }
        }
    } reconnect{*this, wasConnected};
    Connect();
    // Refilled in place: the map is brought in line with a table of thousands of fields each
    // time its editor opens.
    const TFields& fields = FDataSet->Fields();
    const Integer count = fields.Count();
    FSourceFields->Truncate(count);
    for (Integer i = 0; i < count; ++i) {
        const TField* field = fields.Fields(i);
        // Indices the list already holds are overwritten in place, and indices past its count are
        // appended. The list therefore ends in dataset order.
        if (i < FSourceFields->Count()) {
            TSourceField* item = FSourceFields->Items(i);
            item->SetFieldName(field->FieldName());
            item->SetDisplayName(field->DisplayName());
            item->SetFieldType(field->DataType());
        } else {
            FSourceFields->Add(field->FieldName(), field->DisplayName(), field->DataType());
        }
    }
    return true;
}

// Brings the dimension map in line with the dataset's fields. It deletes plain items whose field
// has gone, appends one item per new field, and then prunes composite member lists. It throws when
// no dataset is assigned.
bool TCustomQuarlex::BuildDimensionMap() {
    if (FDataSet == nullptr) throw Exception(ErrorCodeStrings[TErrorLocalCode::ecDataSetNotAssigned]);
    if (!ReadSourceFields()) return false;
    TDimSums& map = *FDimensionMap;
    // The guard below pairs BeginUpdate with EndUpdate even when a later step throws.
    map.BeginUpdate();
    struct TEndUpdate {
        TDimSums& Map;
        ~TEndUpdate() { Map.EndUpdate(); }
    } endUpdate{map};
    // Names match as AnsiSameText matches them, looked up in a set instead of a search of the
    // other list per field, which made a table of thousands of fields quadratic. Each name is
    // keyed once: the source fields filed by name and type (the first of equal ones), then
    // each map item sought among them, which both finds the items whose field has gone and
    // marks the fields the map already holds.
    const auto tagOf = [](TFieldType type) { return static_cast<std::uint32_t>(type); };
    const Integer sourceCount = FSourceFields->Count();
    TAnsiTextMap<Integer> sources;
    sources.Reserve(static_cast<std::size_t>(sourceCount));
    // 1: the first source field of its name and type, not (yet) in the map; 0: in the map, or
    // equal to an earlier field.
    std::vector<char> toAdd(static_cast<std::size_t>(sourceCount));
    // Example: sources A (string), B (integer) and a (string) give toAdd values 1, 1, 0, because a
    // equals A under AnsiSameText and has the same type tag.
    for (Integer i = 0; i < sourceCount; ++i) {
        const TSourceField& field = *FSourceFields->Items(i);
        toAdd[static_cast<std::size_t>(i)] =
            sources.AddIfAbsent(field.FieldName(), i, tagOf(field.FieldType()));
    }
    // Walks backwards so that deleting item i does not shift items still to be visited. Continuing
    // the example, a map holding b (integer), C (string) and a composite clears the flag for B,
    // deletes C and keeps the composite. Two map items of the same name and type both find their
    // source, so neither is deleted.
    for (int i = map.Count() - 1; i >= 0; --i) {
        const TDimSum* item = map.Items(i);
        Integer source = -1;
        sources.FindEqual(item->BaseFieldName(), tagOf(item->BaseFieldType()),
                          [&source](Integer index, std::string_view) {
                              source = index;
                              return true;
                          });
        if (source >= 0)
            toAdd[static_cast<std::size_t>(source)] = 0;
        else if (!item->Composite())
            map.Delete(i);
    }
    // Appends, in source order, the fields still flagged; in the example only A is appended.
    for (Integer i = 0; i < sourceCount; ++i) {
        if (!toAdd[static_cast<std::size_t>(i)]) continue;
        const TSourceField& field = *FSourceFields->Items(i);
        TDimSum* item = map.Add();
        item->SetBaseFieldName(field.FieldName());
        item->SetDisplayName(field.DisplayName());
        item->SetBaseFieldType(field.FieldType());
    }
    // Runs last, so composite member lists are checked against the map after stale plain items are
    // gone.
    map.CorrectCompositeFields();
    return true;
}

// Finds the plain item (not composite, not range-based) for the field and makes it a dimension in
// the group, with totals last; it returns nullptr when none matches. For example, in [D0 defined,
// U1, target U2] the first undefined index is 1, so the target moves ahead of U1. A target that is
// itself the first undefined item stays where it is.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup) {
    TDimSum* item = FDimensionMap->FindItem(fieldName);
    if (item == nullptr) return nullptr;
    item->MoveToDefined();
    item->SetDimSumType(TDimSumType::dsDimension);
    item->SetDimGroup(dimGroup);
    item->SetTotalAppearance(TTotalAppearance::taLast);
    return item;
}

// The display name is set only when the field was found.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, const String& displayName,
                                                TDimGroup dimGroup) {
    TDimSum* item = DefineFieldAsDimension(fieldName, dimGroup);
    if (item != nullptr) item->SetDisplayName(displayName);
    return item;
}

// The numeric check runs after the base overload has moved and typed the item, so if
// RaiseCubeError throws, those changes stay.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup,
                                                TTransformMethod transformMethod, Integer memberCount) {
    TDimSum* item = DefineFieldAsDimension(fieldName, dimGroup);
    if (item == nullptr) return nullptr;
    if (!IsNumericField(item->BaseFieldType()))
        RaiseCubeError(_kvNotNumericRangeDimension, {item->BaseFieldName()});
    item->SetRangeBased(true);
    item->SetRangeTransformMethod(transformMethod);
    item->SetRangeMemberCount(memberCount);
    return item;
}

// Same as the previous range overload, with the display name set first.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, const String& displayName,
                                                TDimGroup dimGroup, TTransformMethod transformMethod,
                                                Integer memberCount) {
    TDimSum* item = DefineFieldAsDimension(fieldName, displayName, dimGroup);
    if (item == nullptr) return nullptr;
    if (!IsNumericField(item->BaseFieldType()))
        RaiseCubeError(_kvNotNumericRangeDimension, {item->BaseFieldName()});
    item->SetRangeBased(true);
    item->SetRangeTransformMethod(transformMethod);
    item->SetRangeMemberCount(memberCount);
    return item;
}

// SetDimensionLookup returns silently on a null dataset or an empty ID field, yet the attributes
// are still appended. On an item with empty Attributes, nameField "Name" and attributes {"Code",
// "Region"} give "Name; Code; Region", because the name field becomes the default attribute at the
// front.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, TDimGroup dimGroup,
                                                const String& idField, const String& parentIdField,
                                                const String& nameField, TDataSet* lookupDataSet,
                                                const std::vector<String>& attributes) {
    TDimSum* item = DefineFieldAsDimension(fieldName, dimGroup);
    if (item == nullptr) return nullptr;
    SetDimensionLookup(item, lookupDataSet, idField, nameField, parentIdField);
    for (const String& name : attributes)
        item->SetAttributes(JoinWords(item->Attributes(), name));
    return item;
}

// Same as the previous lookup overload, with the display name set first.
TDimSum* TCustomQuarlex::DefineFieldAsDimension(const String& fieldName, const String& displayName,
                                                TDimGroup dimGroup, const String& idField,
                                                const String& parentIdField, const String& nameField,
                                                TDataSet* lookupDataSet,
                                                const std::vector<String>& attributes) {
    TDimSum* item = DefineFieldAsDimension(fieldName, displayName, dimGroup);
    if (item == nullptr) return nullptr;
    SetDimensionLookup(item, lookupDataSet, idField, nameField, parentIdField);
    for (const String& name : attributes)
        item->SetAttributes(JoinWords(item->Attributes(), name));
    return item;
}

// The type is set before the move, so when this leaves no undefined item, MoveToDefined gets -1
// and sends the item to the last position.
TDimSum* TCustomQuarlex::DefineFieldAsSummary(const String& fieldName) {
    TDimSum* item = FDimensionMap->FindItem(fieldName);
    if (item == nullptr) return nullptr;
    item->SetDimSumType(TDimSumType::dsSummary);
    item->MoveToDefined();
    return item;
}

// Only the type is reset; position, lookup and range settings stay. A null item is ignored.
void TCustomQuarlex::UndefineField(TDimSum* item) {
    if (item != nullptr) item->SetDimSumType(TDimSumType::dsUnknown);
}

void TCustomQuarlex::UndefineField(const String& fieldName) {
    UndefineField(FDimensionMap->FindItem(fieldName));
}

// Returns silently on a null item, a null dataset or an empty ID field, but raises for an item
// that is not a dimension. The name field goes through SetDefaultAttribute, which also puts it
// into Attributes.
void TCustomQuarlex::SetDimensionLookup(TDimSum* item, TDataSet* lookupDataSet, const String& idField,
                                        const String& nameField, const String& parentIdField) {
    if (item == nullptr || lookupDataSet == nullptr || idField.empty()) return;
    if (!item->IsDimension()) RaiseCubeError(TErrorLocalCode::ecUnableSetLookupForNotDimension);
    item->SetLookupDataSet(lookupDataSet);
    item->SetID_Field(idField);
    item->SetDefaultAttribute(nameField);
    item->SetParentID_Field(parentIdField);
}

// Appended at the end without MoveToDefined. The name is stored as the display name, which is what
// FindCompositeDimension matches.
TDimSum* TCustomQuarlex::DefineCompositeDimension(const String& name, TDimGroup dimGroup) {
    TDimSum* item = FDimensionMap->Add();
    item->SetDisplayName(name);
    item->SetBaseFieldType(TFieldType::ftString);
    item->SetDimSumType(TDimSumType::dsDimension);
    item->SetDimGroup(dimGroup);
    item->SetComposite(true);
    return item;
}

TDimCollectionItem* TCustomQuarlex::DefineCompositeMember(TDimSum* item, const String& fieldName) {
    return DefineCompositeMember(item, fieldName, nullptr, String(), String());
}

TDimCollectionItem* TCustomQuarlex::DefineCompositeMember(const String& compositeName,
                                                          const String& fieldName) {
    // When no composite dimension has that display name, the null it returns makes the next
    // overload return nullptr.
    return DefineCompositeMember(FDimensionMap->FindCompositeDimension(compositeName), fieldName);
}

// Returns nullptr unless the item is composite. Each member is appended to ComposedFields and
// BaseFieldName is kept equal to it, so members Year then Month give "Year; Month" for both. The
// field name is not checked here; CorrectCompositeFields drops names without a plain item.
TDimCollectionItem* TCustomQuarlex::DefineCompositeMember(TDimSum* item, const String& fieldName,
                                                          TDataSet* lookupDataSet, const String& idField,
                                                          const String& nameField) {
    if (item == nullptr || !item->Composite()) return nullptr;
    item->SetComposedFields(JoinWords(item->ComposedFields(), fieldName));
    item->SetBaseFieldName(item->ComposedFields());
    TDimCollectionItem* part = item->DimCollection()->Add();
    part->SetFieldName(fieldName);
    part->SetLookupDataSet(lookupDataSet);
    part->SetID_Field(idField);
    part->SetName_Field(nameField);
    return part;
}

TDimCollectionItem* TCustomQuarlex::DefineCompositeMember(const String& compositeName,
                                                          const String& fieldName, TDataSet* lookupDataSet,
                                                          const String& idField, const String& nameField) {
    return DefineCompositeMember(FDimensionMap->FindCompositeDimension(compositeName), fieldName,
                                 lookupDataSet, idField, nameField);
}

} // namespace kv
