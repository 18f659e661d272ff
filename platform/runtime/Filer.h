#pragma once
// Form streaming: the published properties of each class and the text form format in which a
// component is saved with its owned components.
//
// A form file looks like this:
//
//   object Quarlex1: TQuarlex
//     DataSet = Query1
//     Options.ShowProgressBar = False
//     DimensionMap = <
//       item
//         BaseFieldName = 'Region'
//         DimSumType = dsDimension
//       end>
//     KeyFields = 'ID'
//     Active = True
//   end
//
// Values: integers (-12, $FF), floats (1.5, 2.5E-10, INF, NAN), strings in single quotes with ''
// for a quote and #n for a character by its code (control characters are always written so; other
// text is written as it stands, in UTF-8), joined with + across lines; identifiers (True, enum
// members, component names, nil); sets [a, b]; lists ( v v v ); collections < item ... end >;
// binary data {0A1B...}. Published properties come first, in registration order with the base
// class's first, then those the object defines itself (DefineProperties), then owned components.
//
// Everything read is checked: a malformed file raises EReadError naming its line; a property that
// does not exist raises "Error reading <object>.<property>: Property <property> does not exist";
// objects, collections and lists nest at most kMaxFormDepth deep. Component references are
// resolved once the whole form is read (one that names no component is left unassigned and
// reported, see TUnresolvedReference); Loaded is then called on every component read.

#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/runtime/Collections.h"
#include "platform/runtime/Components.h"
#include "platform/runtime/Streams.h"

namespace plat {

class TReader;
class TWriter;

constexpr int kMaxFormDepth = 64;

// ---------------------------------------------------------------- Published properties

enum class TPropKind {
    pkInteger, // 32-bit
    pkInt64,
    pkFloat,
    pkString,
    pkBoolean,
    pkEnum,      // written by member name
    pkSet,       // [member, member]
    pkObject,    // an owned persistent sub-object: its properties are written as Prop.Sub = ...;
                 // a collection is written as Prop = < ... >
    pkComponent, // a reference to a component, written by name and resolved after reading
};

enum class TFloatPrecision { fpSingle, fpDouble, fpExtended };

using TNameList = std::shared_ptr<const std::vector<String>>;

struct TPropInfo {
    String Name;
    TPropKind Kind = TPropKind::pkInteger;
    // Member names of an enumeration or of a set's element type, by ordinal.
    TNameList Names;
    TFloatPrecision Precision = TFloatPrecision::fpDouble;
    bool HasDefault = false;
    Int64 DefaultOrd = 0; // integers, booleans, enums and set bits
    Extended DefaultFloat = 0;
    String DefaultString;
    // Read from forms but never written: an older name of a property that old forms may hold.
    bool Alias = false;
    std::function<bool(TPersistent&)> Stored; // empty: always

    std::function<Int64(TPersistent&)> GetOrd;
    std::function<void(TPersistent&, Int64)> SetOrd;
    std::function<Extended(TPersistent&)> GetFloat;
    std::function<void(TPersistent&, Extended)> SetFloat;
    std::function<String(TPersistent&)> GetString;
    std::function<void(TPersistent&, const String&)> SetString;
    // pkObject: the sub-object; pkComponent: the referenced component.
    std::function<TPersistent*(TPersistent&)> GetObject;
    // pkComponent: sets the reference; false when the component is not of the property's class.
    std::function<bool(TPersistent&, TComponent*)> SetComponent;
    // Optional identifiers for integer values (colours, cursors): both directions.
    std::function<bool(const String&, Int64&)> IdentToInt;
    std::function<bool(Int64, String&)> IntToIdent;

    // True when the value equals the default, so the writer leaves it out.
    bool IsDefault(TPersistent& instance) const;
};

// The properties one class publishes, built once by RegisterProperties.
template <typename T> class TPropertyList {
public:
    explicit TPropertyList(std::vector<TPropInfo>& props) : FProps(props) {}

    template <typename G, typename S> TPropertyList& IntegerProp(const String& name, G get, S set) {
        TPropInfo& p = Add(name, TPropKind::pkInteger);
        p.GetOrd = [get](TPersistent& o) { return static_cast<Int64>(std::invoke(get, Self(o))); };
        p.SetOrd = [set](TPersistent& o, Int64 v) { Invoke(set, Self(o), static_cast<Integer>(v)); };
        return *this;
    }
    template <typename G, typename S> TPropertyList& Int64Prop(const String& name, G get, S set) {
        TPropInfo& p = Add(name, TPropKind::pkInt64);
        p.HasDefault = true;
        p.GetOrd = [get](TPersistent& o) { return static_cast<Int64>(std::invoke(get, Self(o))); };
        p.SetOrd = [set](TPersistent& o, Int64 v) { Invoke(set, Self(o), v); };
        return *this;
    }
    template <typename G, typename S>
    TPropertyList& FloatProp(const String& name, G get, S set,
                             TFloatPrecision precision = TFloatPrecision::fpDouble) {
        TPropInfo& p = Add(name, TPropKind::pkFloat);
        p.HasDefault = true;
        p.Precision = precision;
        p.GetFloat = [get](TPersistent& o) { return static_cast<Extended>(std::invoke(get, Self(o))); };
        p.SetFloat = [set](TPersistent& o, Extended v) { Invoke(set, Self(o), v); };
        return *this;
    }
    template <typename G, typename S> TPropertyList& StringProp(const String& name, G get, S set) {
        TPropInfo& p = Add(name, TPropKind::pkString);
        p.HasDefault = true;
        p.GetString = [get](TPersistent& o) { return String(std::invoke(get, Self(o))); };
        p.SetString = [set](TPersistent& o, const String& v) { Invoke(set, Self(o), v); };
        return *this;
    }
    template <typename G, typename S> TPropertyList& BooleanProp(const String& name, G get, S set) {
        TPropInfo& p = Add(name, TPropKind::pkBoolean);
        p.GetOrd = [get](TPersistent& o) {
            return static_cast<Int64>(static_cast<bool>(std::invoke(get, Self(o))));
        };
        p.SetOrd = [set](TPersistent& o, Int64 v) { Invoke(set, Self(o), v != 0); };
        return *this;
    }
    // names lists the members by ordinal ("dgRow", "dgCol", ...).
    template <typename G, typename S>
    TPropertyList& EnumProp(const String& name, G get, S set, std::vector<String> names) {
        using E = std::decay_t<std::invoke_result_t<G, T&>>;
        TPropInfo& p = Add(name, TPropKind::pkEnum);
        p.Names = std::make_shared<const std::vector<String>>(std::move(names));
        p.GetOrd = [get](TPersistent& o) { return static_cast<Int64>(std::invoke(get, Self(o))); };
        p.SetOrd = [set](TPersistent& o, Int64 v) { Invoke(set, Self(o), static_cast<E>(v)); };
        return *this;
    }
    // A Set<E, N> property; names lists the element type's members by ordinal (at most 64).
    template <typename G, typename S>
    TPropertyList& SetProp(const String& name, G get, S set, std::vector<String> names) {
        using SetT = std::decay_t<std::invoke_result_t<G, T&>>;
        TPropInfo& p = Add(name, TPropKind::pkSet);
        p.Names = std::make_shared<const std::vector<String>>(std::move(names));
        p.GetOrd = [get](TPersistent& o) { return static_cast<Int64>(std::invoke(get, Self(o)).Bits()); };
        p.SetOrd = [set](TPersistent& o, Int64 v) {
            Invoke(set, Self(o), SetT::FromBits(static_cast<unsigned long long>(v)));
        };
        return *this;
    }
    // An owned sub-object (persistent, collection or string list) read and written in place.
    template <typename G> TPropertyList& ObjectProp(const String& name, G get) {
        TPropInfo& p = Add(name, TPropKind::pkObject);
        p.GetObject = [get](TPersistent& o) -> TPersistent* { return std::invoke(get, Self(o)); };
        return *this;
    }
    // A reference to a component of class C (the getter's pointee).
    template <typename G, typename S> TPropertyList& ComponentProp(const String& name, G get, S set) {
        using C = std::remove_pointer_t<std::decay_t<std::invoke_result_t<G, T&>>>;
        TPropInfo& p = Add(name, TPropKind::pkComponent);
        p.GetObject = [get](TPersistent& o) -> TPersistent* {
            return const_cast<std::remove_const_t<C>*>(std::invoke(get, Self(o)));
        };
        p.SetComponent = [set](TPersistent& o, TComponent* c) {
            auto* typed = dynamic_cast<std::remove_const_t<C>*>(c);
            if (c != nullptr && typed == nullptr) return false;
            Invoke(set, Self(o), typed);
            return true;
        };
        return *this;
    }

    // Modifiers of the property added last. Default takes an integer, a Boolean or an enum member.
    template <typename V> TPropertyList& Default(V value) {
        static_assert(std::is_integral_v<V> || std::is_enum_v<V>);
        Last().HasDefault = true;
        Last().DefaultOrd = static_cast<Int64>(value);
        return *this;
    }
    TPropertyList& DefaultFloat(Extended value) {
        Last().HasDefault = true;
        Last().DefaultFloat = value;
        return *this;
    }
    TPropertyList& DefaultString(const String& value) {
        Last().HasDefault = true;
        Last().DefaultString = value;
        return *this;
    }
    template <typename SetT> TPropertyList& DefaultSet(const SetT& value) {
        return Default(static_cast<Int64>(value.Bits()));
    }
    // Always written, even when it holds the implicit default (empty string, zero).
    TPropertyList& NoDefault() {
        Last().HasDefault = false;
        return *this;
    }
    // Written only when the predicate (a const member function or a callable on T&) holds.
    template <typename P> TPropertyList& Stored(P predicate) {
        Last().Stored = [predicate](TPersistent& o) {
            return static_cast<bool>(std::invoke(predicate, Self(o)));
        };
        return *this;
    }
    TPropertyList& NeverStored() {
        Last().Stored = [](TPersistent&) { return false; };
        return *this;
    }
    // An older name kept for reading old forms; never written.
    TPropertyList& Alias() {
        Last().Alias = true;
        return *this;
    }
    TPropertyList& IntIdents(std::function<bool(const String&, Int64&)> identToInt,
                             std::function<bool(Int64, String&)> intToIdent) {
        Last().IdentToInt = std::move(identToInt);
        Last().IntToIdent = std::move(intToIdent);
        return *this;
    }

private:
    static T& Self(TPersistent& o) { return static_cast<T&>(o); }
    // Setters may take their value by value or by const reference, and may return something.
    template <typename S, typename V> static void Invoke(S& set, T& self, V&& value) {
        std::invoke(set, self, std::forward<V>(value));
    }
    TPropInfo& Add(const String& name, TPropKind kind) {
        TPropInfo p;
        p.Name = name;
        p.Kind = kind;
        FProps.push_back(std::move(p));
        return FProps.back();
    }
    TPropInfo& Last() { return FProps.back(); }
    std::vector<TPropInfo>& FProps;
};

struct TPublishedClass;
void RegisterPublishedClass(std::type_index type, std::type_index base,
                            bool (*isInstance)(const TPersistent*), std::vector<TPropInfo> props);

// Registers the published properties of T, whose base (the nearest class with published properties
// of its own, or TPersistent) is Base; the base's properties come first. Registering T again does
// nothing. Call it once, from a static initialiser of T's unit or before T is first streamed:
//   static const bool registered = (RegisterProperties<TDimSum, TCollectionItem>([](auto& p) {
//       p.StringProp("BaseFieldName", &TDimSum::BaseFieldName, &TDimSum::SetBaseFieldName);
//   }), true);
template <typename T, typename Base>
void RegisterProperties(const std::function<void(TPropertyList<T>&)>& build) {
    static_assert(std::is_base_of_v<Base, T> && std::is_base_of_v<TPersistent, Base>);
    std::vector<TPropInfo> props;
    TPropertyList<T> list(props);
    build(list);
    RegisterPublishedClass(
        std::type_index(typeid(T)), std::type_index(typeid(Base)),
        [](const TPersistent* o) { return dynamic_cast<const T*>(o) != nullptr; }, std::move(props));
}

// Every published property of the instance's class, base classes first. Empty when none.
const std::vector<const TPropInfo*>& GetPropList(const TPersistent& instance);
const TPropInfo* GetPropInfo(const TPersistent& instance, std::string_view name);
// The name of owner's object property whose value is `value` (empty when none).
String FindObjectPropName(TPersistent& owner, const TPersistent* value);

// ---------------------------------------------------------------- Unresolved references

// A component reference of a form that names no component the read could find: a typo, a
// component renamed or removed by hand, a module the application does not have. The read leaves
// the property unassigned and reports the reference, so that a program can say so, and so that
// the form can be written again with the reference as the file gave it.
class TUnresolvedReference {
public:
    String Component; // the component whose property it is ("QuarlexGrid1")
    String Property;  // the property's path from it ("Quarlex", "DimensionMap[0].LookupDataSet")
    String Name;      // the name the form gives ("QuarlexX", "DataModule1.Query1")
    int Line = 0;     // the line of the form that gives it

    // "QuarlexGrid1.Quarlex = QuarlexX (line 12)"
    String Text() const;
    // Whether the component whose property it is still lives.
    bool ComponentAlive() const;
    // The object that holds the property, while it is the one the form was read into (its
    // component lives and no collection item on the way to it was freed); nullptr otherwise.
    TPersistent* Holder() const;
    const TPropInfo* Prop() const { return FProp; }
    // The property, in the object it was read into, still holds no component: a writer that
    // keeps the reference writes its name there.
    bool Pending() const;

private:
    friend class TReader;
    std::weak_ptr<void> FComponentLife;
    TPersistent* FHolder = nullptr;
    const TPropInfo* FProp = nullptr;
    // The collection items on the way from the component to the holder, outermost first, by
    // their collection and ID (an ID is never given twice in one collection).
    std::vector<std::pair<TCollection*, int>> FItems;
};

// ---------------------------------------------------------------- Filers

class TFiler : public TObject {
public:
    using TReaderProc = std::function<void(TReader&)>;
    using TWriterProc = std::function<void(TWriter&)>;
    using TStreamProc = std::function<void(TStream&)>;

    // A property the object streams itself: readData reads its values, writeData writes them;
    // the writer writes it only when hasData.
    virtual void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                                bool hasData) = 0;
    // Binary data written as {hex}; zero bytes and any other byte survive.
    virtual void DefineBinaryProperty(const String& name, const TStreamProc& readData,
                                      const TStreamProc& writeData, bool hasData) = 0;

    // The component that owns what is being read or written (the form).
    TComponent* Root() const { return FRoot; }
    // The object this one is compared with while writing (the same component of an inherited
    // form), or nullptr. Defined properties equal to the ancestor's need not be written.
    TPersistent* Ancestor() const { return FAncestor; }
    void SetAncestor(TPersistent* ancestor) { FAncestor = ancestor; }

protected:
    static void CallDefineProperties(TPersistent& instance, TFiler& filer) {
        instance.DefineProperties(filer);
    }
    TComponent* FRoot = nullptr;
    TPersistent* FAncestor = nullptr;
};

// Writes components as text.
class TWriter : public TFiler {
public:
    explicit TWriter(TStream& stream);
    ~TWriter() override;

    // The component, its properties and its children (for a root: the components it owns).
    void WriteRootComponent(TComponent* root);
    void WriteComponent(TComponent* component);
    // Writes what is buffered to the stream; WriteRootComponent ends with it.
    void FlushBuffer();
    // References a read could not resolve that are written as the form gave them, where their
    // property is still unassigned (see TUnresolvedReference::Pending). The list must outlive
    // the writing.
    void KeepReferences(const std::vector<TUnresolvedReference>* references) { FKeep = references; }

    // Values, for DefineProperty writers.
    void WriteInteger(Int64 value);
    void WriteFloat(Extended value, TFloatPrecision precision = TFloatPrecision::fpDouble);
    void WriteString(std::string_view value);
    void WriteBoolean(bool value);
    void WriteIdent(std::string_view ident);
    void WriteListBegin();
    void WriteListEnd();
    void WriteCollection(TCollection& collection);
    void WriteSet(const std::vector<String>& members);
    void WriteBinary(const void* data, std::size_t size);

    void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

private:
    void WriteProperties(TPersistent& instance);
    void WriteProperty(TPersistent& instance, const TPropInfo& prop);
    void BeginProperty(const String& name);
    void ValuePrefix();
    void NewLine(int indent);
    String ComponentRefName(TComponent* component) const;
    const TUnresolvedReference* KeptReference(TPersistent& instance, const TPropInfo& prop) const;

    TStream& FStream;
    const std::vector<TUnresolvedReference>* FKeep = nullptr;
    String FBuffer;
    int FIndent = 0; // of the object or item being written
    String FPrefix;  // "Sub." path of the sub-object being written
    int FListDepth = 0;
    bool FFirstValue = true; // nothing written yet for the current property or list level
    bool FInProperty = false;
};

// What comes next in a form.
enum class TValueKind {
    vkNone,
    vkInteger,
    vkFloat,
    vkString,
    vkIdent,
    vkList,
    vkSet,
    vkCollection,
    vkBinary
};

// Reads a text form into a component.
class TReader : public TFiler {
public:
    explicit TReader(TStream& stream);
    ~TReader() override;

    // Reads the form into root, or, with nullptr, into a new component of the class the form
    // names (registered with RegisterClass), which the caller then owns. On failure, a
    // component's Loaded raising included, every component created by the read is freed and
    // the exception goes on.
    TComponent* ReadRootComponent(TComponent* root);

    // Values, for DefineProperty readers.
    Integer ReadInteger();
    Int64 ReadInt64();
    Extended ReadFloat();
    String ReadString();
    bool ReadBoolean();
    String ReadIdent();
    void ReadListBegin();
    void ReadListEnd();
    bool EndOfList();
    void ReadCollection(TCollection& collection);
    TValueKind NextValue();
    // Skips one value of any kind (lists, sets and collections with all they hold).
    void SkipValue();
    // Line of the next token (from 1).
    int Line() const;

    // Component references that named no component of the form (nor of another module the
    // application offers), in the order the form gives them; left unassigned.
    const std::vector<TUnresolvedReference>& UnresolvedReferences() const { return FUnresolved; }

    void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                        bool hasData) override;
    void DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc& writeData,
                              bool hasData) override;

    // The lexer and the state of a read; defined with the reader.
    struct TState;

private:
    void ReadHeader(String& name, String& className);
    void ReadComponentBody(TComponent* component);
    void ReadChild(TComponent* parent);
    void ReadProperty(TPersistent& instance);
    void ReadPublished(TPersistent& instance, const TPropInfo& prop, const String& errorPath);
    void ReadCollectionItems(TCollection& collection, bool pathKnown);
    void ResolveFixups();

    std::unique_ptr<TState> FState;
    std::vector<TUnresolvedReference> FUnresolved;
};

// ---------------------------------------------------------------- Helpers

// Resolves references to components outside the form being read ("DataModule1.Query1"): finder
// returns the top-level component (form, data module) of that name, or nullptr.
void SetFindGlobalComponent(std::function<TComponent*(const String& name)> finder);

// The writers take the references a read left unresolved that are to be written as they were
// (see TWriter::KeepReferences); the readers hand out those of their read, when asked. A form
// read without asking reads as before: its unresolved references are simply left unassigned.
void WriteComponentToStream(TStream& stream, TComponent* component);
// Reads into root, or creates the component the form names when root is nullptr.
TComponent* ReadComponentFromStream(TStream& stream, TComponent* root = nullptr);
TComponent* ReadComponentFromStream(TStream& stream, TComponent* root,
                                    std::vector<TUnresolvedReference>& unresolved);
String ComponentToString(TComponent* component);
String ComponentToString(TComponent* component, const std::vector<TUnresolvedReference>& keep);
TComponent* StringToComponent(std::string_view text, TComponent* root = nullptr);
// Saves through a temporary file renamed over fileName only on success.
void WriteComponentFile(const String& fileName, TComponent* component);
void WriteComponentFile(const String& fileName, TComponent* component,
                        const std::vector<TUnresolvedReference>& keep);
TComponent* ReadComponentFile(const String& fileName, TComponent* root = nullptr);
TComponent* ReadComponentFile(const String& fileName, TComponent* root,
                              std::vector<TUnresolvedReference>& unresolved);
// The file ReadComponentFile is reading on this thread, made absolute; empty while a form is read
// from any other source. Components that name other files relative to their form look for them
// beside it.
const String& ReadingFormFile();

} // namespace plat
