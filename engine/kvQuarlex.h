#pragma once
// The cube: a non-visual component that turns the rows of a fact dataset, through its dimension
// map, into dimensions, members, summaries and a fact table.
//
// The unit is split by concern: the dimension map and options (kvQuarlexDimMap.h), the run-time
// cube data objects (kvQuarlexData.h) and the member tree (kvQuarlexMembers.h).

#include <vector>

#include "engine/kvQuarlexData.h"
#include "engine/kvQuarlexDimMap.h"
#include "engine/kvQuarlexMembers.h"
#include "platform/runtime/Filer.h"

namespace kv {

// ================================================================ TCustomQuarlex
class TCustomQuarlex : public TComponent {
public:
    explicit TCustomQuarlex(TComponent* owner);
    ~TCustomQuarlex() override;

    TDimSums* DimensionMap() const { return FDimensionMap.get(); }
    void SetDimensionMap(const TDimSums* value);
    TQuarlexOptions* Options() const { return FOptions.get(); }
    // Copies the value into the cube's own options.
    void SetOptions(const TQuarlexOptions* value);
    bool Active() const { return FActive; }

    // Key fields: a ";"-list of fact-table fields whose values are kept per fact row, and one
    // character per key field whose code is that field's TFieldType. Both are extra form
    // properties, stored as they are read.
    const String& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const String& value) { FKeyFields = value; }
    const String& KeyFieldTypes() const { return FKeyFieldTypes; }
    void SetKeyFieldTypes(const String& value) { FKeyFieldTypes = value; }
    // KeyFields := the names joined by "; ", then KeyFieldTypes recomputed.
    void DefineKeyFields(const std::vector<String>& names);
    void UpdateKeyFieldTypes();
    // Per word of keyFields, the BaseFieldType of its plain map item, or character 0 when none.
    String BuildKeyFieldTypes(const String& keyFields) const;
    // The type of key field index (0-based) from KeyFieldTypes. A types string shorter than the
    // key fields (a hand-edited form) and a code that is no field type give ftUnknown.
    TFieldType KeyFieldType(int index) const;

protected:
    // Writes and reads KeyFields and KeyFieldTypes (only when KeyFields is not empty).
    void DefineProperties(TFiler& filer) override;
    // A freed dataset leaves no reference behind in the dimension map.
    void Notification(TComponent* component, TOperation operation) override;
    // Clears the lookup references of the map items and composite parts to that component.
    void ClearLookupReferences(const TComponent* component);

    bool FActive = false;

private:
    std::unique_ptr<TQuarlexOptions> FOptions;
    std::unique_ptr<TDimSums> FDimensionMap;
    String FKeyFields;
    String FKeyFieldTypes;
};

// The cube as placed on a form: it publishes DimensionMap and Options.
class TQuarlex : public TCustomQuarlex {
public:
    using TCustomQuarlex::TCustomQuarlex;
};

} // namespace kv
