/*
 * Keeps a cube's key fields as one string of names joined by "; " and, beside it, one byte per
 * name holding the base field type its dimension map gives that name, rebuilt when DefineKeyFields
 * sets the names. Both strings are streamed as extra properties only when key fields exist. The
 * published properties of TQuarlex are registered once, during static initialisation.
 */
#include "engine/kvQuarlex.h"

namespace kv {

// ================================================================ TCustomQuarlex: key fields
void TCustomQuarlex::DefineKeyFields(const std::vector<String>& names) {
    String keyFields;
    for (const String& name : names)
        keyFields = keyFields.empty() ? name : keyFields + "; " + name;
    FKeyFields = keyFields;
    UpdateKeyFieldTypes();
}

void TCustomQuarlex::UpdateKeyFieldTypes() {
    FKeyFieldTypes = BuildKeyFieldTypes(FKeyFields);
}

String TCustomQuarlex::BuildKeyFieldTypes(const String& keyFields) const {
    String types;
    for (Integer pos = 1; pos <= static_cast<Integer>(keyFields.size());) {
        const TDimSum* item = FDimensionMap->FindItem(ExtractWord(keyFields, pos));
        // A name the dimension map does not find still gets a byte, zero, so byte i keeps lining
        // up with key field i.
        types += static_cast<char>(item != nullptr ? static_cast<Byte>(item->BaseFieldType()) : 0);
    }
    return types;
}

TFieldType TCustomQuarlex::KeyFieldType(int index) const {
    // Out-of-range indexes, and any stored byte that IsValidFieldType rejects, come back as
    // ftUnknown.
    if (index < 0 || static_cast<size_t>(index) >= FKeyFieldTypes.size()) return TFieldType::ftUnknown;
    const int code = static_cast<Byte>(FKeyFieldTypes[index]);
    return IsValidFieldType(code) ? static_cast<TFieldType>(code) : TFieldType::ftUnknown;
}

void TCustomQuarlex::DefineProperties(TFiler& filer) {
    TComponent::DefineProperties(filer);
    const bool hasKeys = !FKeyFields.empty();
    filer.DefineProperty(
        "KeyFields", [this](TReader& reader) { FKeyFields = reader.ReadString(); },
        [this](TWriter& writer) { writer.WriteString(FKeyFields); }, hasKeys);
    filer.DefineProperty(
        "KeyFieldTypes", [this](TReader& reader) { FKeyFieldTypes = reader.ReadString(); },
        [this](TWriter& writer) {
            // A types string still empty is rebuilt from the names first, so the types are written
            // alongside the names.
            if (FKeyFieldTypes.empty()) UpdateKeyFieldTypes();
            writer.WriteString(FKeyFieldTypes);
        },
        hasKeys);
}

void TCustomQuarlex::ClearLookupReferences(const TComponent* component) {
    // For every map item, both the item's own lookup and each DimCollection part's lookup are
    // cleared when they use component; a null component or no map does nothing.
    if (component == nullptr || !FDimensionMap) return;
    for (int i = 0; i < FDimensionMap->Count(); ++i) {
        TDimSum* item = FDimensionMap->Items(i);
        if (item->UsesLookup(component)) item->SetLookupDataSet(nullptr);
        TDimCollection* parts = item->DimCollection();
        for (int j = 0; j < parts->Count(); ++j)
            if (parts->Items(j)->UsesLookup(component)) parts->Items(j)->SetLookupDataSet(nullptr);
    }
}

// ================================================================ published properties
namespace {

// The lambda runs once during static initialisation; its result only makes that run happen.
const bool registered = [] {
    RegisterProperties<TQuarlex, TComponent>([](TPropertyList<TQuarlex>& p) {
        p.ComponentProp("DataSet", &TQuarlex::DataSet, &TQuarlex::SetDataSet);
        p.ObjectProp("DimensionMap", &TQuarlex::DimensionMap);
        p.ObjectProp("Options", &TQuarlex::Options);
        p.BooleanProp("Active", &TQuarlex::Active, &TQuarlex::SetActive).Default(false);
    });
    RegisterClass<TQuarlex>();
    return true;
}();

} // namespace

} // namespace kv
