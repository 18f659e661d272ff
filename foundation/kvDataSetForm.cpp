// TkvMemoDataSet in forms: its published properties and its field definitions. Records are
// never stored with the form.
#include <vector>

#include "foundation/kvDataSet.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

namespace kv {

namespace {

// One field definition as read from the stream, kept until the whole list has been read and
// checked.
struct TStoredDef {
    String Name;
    TFieldType DataType;
    Integer Size;
    bool Required;
};

// The stream identifier of a type is "ft" followed by the type's name; IdentToFieldType below is
// its inverse.
String FieldTypeIdent(TFieldType type) {
    return String("ft") + FieldTypeName(type);
}

// Tries every field type in turn and compares case-insensitively; on an unknown identifier it
// returns false and leaves type untouched.
bool IdentToFieldType(const String& ident, TFieldType& type) {
    for (int i = 0; i < FieldTypeCount; ++i)
        if (SameText(ident, FieldTypeIdent(static_cast<TFieldType>(i)))) {
            type = static_cast<TFieldType>(i);
            return true;
        }
    return false;
}

// Runs once during static initialisation: it registers the published properties with their
// defaults and makes the class known to the registry so forms can create it by name.
const bool registered = [] {
    RegisterProperties<TkvMemoDataSet, TComponent>([](TPropertyList<TkvMemoDataSet>& p) {
        p.BooleanProp("Active", &TkvMemoDataSet::Active, &TkvMemoDataSet::SetActive).Default(false);
        p.BooleanProp("AutoCalcFields", &TkvMemoDataSet::AutoCalcFields, &TkvMemoDataSet::SetAutoCalcFields)
            .Default(true);
        p.IntegerProp("Capacity", &TkvMemoDataSet::Capacity, &TkvMemoDataSet::SetCapacity).Default(0);
        p.BooleanProp("Filtered", &TkvMemoDataSet::Filtered, &TkvMemoDataSet::SetFiltered).Default(false);
        p.IntegerProp("IncCapacity", &TkvMemoDataSet::IncCapacity, &TkvMemoDataSet::SetIncCapacity)
            .Default(0);
    });
    RegisterClass<TkvMemoDataSet>();
    return true;
}();

} // namespace

void TkvMemoDataSet::DefineProperties(TFiler& filer) {
    TDataSet::DefineProperties(filer);
    filer.DefineProperty(
        "FieldDefs",
        [this](TReader& reader) {
            // The whole list is read and checked before the definitions change.
            std::vector<TStoredDef> defs;
            reader.ReadListBegin();
            while (!reader.EndOfList()) {
                TStoredDef def;
                def.Name = reader.ReadString();
                if (!IdentToFieldType(reader.ReadIdent(), def.DataType))
                    throw EReadError(LoadResString(_kvInvalidPropertyError));
                def.Size = reader.ReadInteger();
                def.Required = reader.ReadBoolean();
                // An empty name, a negative size or a name repeated under any letter case rejects
                // the whole list, so a bad stream never leaves the definitions half replaced.
                if (def.Name.empty() || def.Size < 0)
                    throw EReadError(LoadResString(_kvInvalidPropertyError));
                for (const TStoredDef& other : defs)
                    if (SameText(other.Name, def.Name))
                        throw EReadError(LoadResString(_kvInvalidPropertyError));
                defs.push_back(std::move(def));
            }
            reader.ReadListEnd();
            // The definitions are replaced only after the list has been read, and only on an
            // inactive dataset.
            CheckInactive();
            FieldDefs().BeginUpdate();
            // Makes sure EndUpdate runs even when Clear or Add throws, so the definitions never
            // stay locked in an update.
            struct TEndUpdate {
                TFieldDefs& defs;
                ~TEndUpdate() { defs.EndUpdate(); }
            } endUpdate{FieldDefs()};
            FieldDefs().Clear();
            for (const TStoredDef& def : defs)
                FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required);
        },
        [this](TWriter& writer) {
            writer.WriteListBegin();
            for (const auto& def : FieldDefs()) {
                writer.WriteString(def->Name());
                writer.WriteIdent(FieldTypeIdent(def->DataType()));
                writer.WriteInteger(def->Size());
                writer.WriteBoolean(def->Required());
            }
            writer.WriteListEnd();
        },
        // An attached dataset takes its definitions from the owner's header.
        FieldDefs().Count() > 0 && !Attached());
}

} // namespace kv
