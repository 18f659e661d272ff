// Writing components as text forms.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/runtime/Filer.h"
#include "platform/runtime/Lists.h"

namespace plat {

namespace {

// Source bytes per line before a long string or binary value is continued on the next line.
constexpr std::size_t kChunk = 64;

// Two spaces per indent level, so indent 3 gives six spaces.
String Spaces(int indent) {
    return String(static_cast<std::size_t>(indent) * 2, ' ');
}

// Length of the UTF-8 sequence at s[i], or 1 for a byte that does not start a valid one (such a
// byte is written as it stands, so the text reads back to the same bytes).
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte sets the length: F0 to F4 give 4, C2 to DF give 2, and other bytes from E0 up
    // give 3. For example, the two bytes C3 A9 count as one 2-byte sequence.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    // A sequence that would run past the end of the string counts as a single byte.
    if (n == 1 || i + n > s.size()) return 1;
    // Every byte after the lead must have the form 10xxxxxx, or the lead is taken alone.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// The string as quoted runs and #n codes, cut into pieces of about kChunk source bytes.
std::vector<String> EncodeString(std::string_view s) {
    std::vector<String> chunks;
    String cur;
    // quoted tells whether an opening quote is still open in cur, and used counts the source bytes
    // taken into the current chunk.
    bool quoted = false;
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 1;
        // Control bytes are written outside quotes as #n, closing any open quote first, so
        // "a<tab>b" becomes 'a'#9'b'.
        if (c < 32 || c == 127) {
            if (quoted) cur += '\'';
            quoted = false;
            cur += '#';
            cur += std::to_string(c);
        } else {
            // A whole UTF-8 sequence is copied at once, so a chunk break never splits a character.
            n = SequenceLength(s, i);
            if (!quoted) cur += '\'';
            quoted = true;
            // An apostrophe inside quotes is doubled, so it's becomes 'it''s'.
            if (c == '\'')
                cur += "''";
            else
                cur.append(s.substr(i, n));
        }
        i += n;
        used += n;
        // A chunk is cut only after at least kChunk bytes and only while input remains, so the
        // last chunk is never empty. Each chunk closes its own quote, so it stands as a complete
        // literal.
        if (used >= kChunk && i < s.size()) {
            if (quoted) cur += '\'';
            quoted = false;
            chunks.push_back(std::move(cur));
            cur.clear();
            used = 0;
        }
    }
    if (quoted) cur += '\'';
    // An empty input still gives one chunk, '', so a value is always written.
    if (cur.empty()) cur = "''";
    chunks.push_back(std::move(cur));
    return chunks;
}

template <typename F> String ShortestFloat(F v) {
    char buf[64];
    // With no format given, to_chars gives the shortest text that reads back to the same value of
    // type F. For 3.0 that text is "3", and the check below turns it into "3.0". A value such as
    // 1e+20 already has an 'e' and is kept as it is.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    String text(buf, res.ptr);
    // A float always looks like one, so a reader can tell it from an integer.
    if (text.find_first_of(".e") == String::npos) text += ".0";
    return text;
}

} // namespace

TWriter::TWriter(TStream& stream) : FStream(stream) {}

TWriter::~TWriter() = default;

// All text builds up in FBuffer and reaches the stream only here. If writing throws before the
// flush, the partial text stays in the buffer.
void TWriter::FlushBuffer() {
    if (FBuffer.empty()) return;
    FStream.WriteBuffer(FBuffer.data(), static_cast<Int64>(FBuffer.size()));
    FBuffer.clear();
}

void TWriter::WriteRootComponent(TComponent* root) {
    // Setting the root and indent here lets one writer write several forms. The root is also the
    // base from which ComponentRefName shortens references.
    FRoot = root;
    FIndent = 0;
    WriteComponent(root);
    FlushBuffer();
}

void TWriter::WriteComponent(TComponent* component) {
    // The depth check runs before any text of this component is added.
    if (FIndent >= kMaxFormDepth) throw EWriteError("Components nest too deeply to be written");
    // When WriteComponent is called directly, the first component written becomes the root.
    if (FRoot == nullptr) FRoot = component;
    // csWriting is on while the component is written, also when writing fails.
    struct TWritingState {
        TComponent* C;
        explicit TWritingState(TComponent* c) : C(c) {
            C->SetComponentStateFlag(TComponentStateItem::csWriting, true);
        }
        ~TWritingState() { C->SetComponentStateFlag(TComponentStateItem::csWriting, false); }
    } writing(component);
    // The header is "object Button1: TButton" for a named component and "object TButton" for an
    // unnamed one.
    FBuffer += Spaces(FIndent) + "object ";
    if (!component->Name().empty()) FBuffer += component->Name() + ": ";
    FBuffer += component->ClassName() + "\n";
    // Properties come before children, one level in from the header through BeginProperty.
    WriteProperties(*component);
    ++FIndent;
    // Children are written one level deeper, with FRoot passed to GetChildren.
    component->GetChildren([this](TComponent* child) { WriteComponent(child); }, FRoot);
    --FIndent;
    FBuffer += Spaces(FIndent) + "end\n";
}

void TWriter::WriteProperties(TPersistent& instance) {
    // Flattened sub-objects count toward the limit as well. A prefix such as "Font.Style." adds 2
    // to the indent.
    if (FIndent + static_cast<int>(std::count(FPrefix.begin(), FPrefix.end(), '.')) >= kMaxFormDepth)
        throw EWriteError("Objects nest too deeply to be written");
    for (const TPropInfo* prop : GetPropList(instance)) {
        // Alias properties are never written, and a property whose Stored callback answers false
        // is skipped.
        if (prop->Alias) continue;
        if (prop->Stored && !prop->Stored(instance)) continue;
        WriteProperty(instance, *prop);
    }
    // A string list keeps its lines as the defined property "Strings".
    if (auto* strings = dynamic_cast<TStrings*>(&instance)) {
        if (strings->Count() > 0) {
            BeginProperty("Strings");
            WriteListBegin();
            for (int i = 0; i < strings->Count(); ++i)
                WriteString(strings->Strings(i));
            WriteListEnd();
            FBuffer += '\n';
            FInProperty = false;
        }
    }
    // Properties that the instance defines through DefineProperty or DefineBinaryProperty are
    // written last.
    CallDefineProperties(instance, *this);
}

const TUnresolvedReference* TWriter::KeptReference(TPersistent& instance, const TPropInfo& prop) const {
    // A linear search for an entry that matches both the property and its holder. The result is
    // null when there is no keep list.
    if (FKeep == nullptr) return nullptr;
    for (const TUnresolvedReference& r : *FKeep)
        if (r.Prop() == &prop && r.Holder() == &instance) return &r;
    return nullptr;
}

void TWriter::WriteProperty(TPersistent& instance, const TPropInfo& prop) {
    // An unassigned reference that a read could not resolve is written as the form gave it.
    const TUnresolvedReference* kept =
        prop.Kind == TPropKind::pkComponent && prop.GetObject(instance) == nullptr
            ? KeptReference(instance, prop)
            : nullptr;
    // A default value is left out unless a kept reference must still be written.
    if (kept == nullptr && prop.IsDefault(instance)) return;
    switch (prop.Kind) {
    case TPropKind::pkObject: {
        TPersistent* sub = prop.GetObject(instance);
        if (auto* collection = dynamic_cast<TCollection*>(sub)) {
            // An empty collection is skipped even when the property is not at its default.
            if (collection->Count() == 0) return;
            BeginProperty(prop.Name);
            WriteCollection(*collection);
        } else {
            // Any other sub-object is flattened into this component, so its properties are written
            // as "Font.Size = 10". The prefix is restored afterwards, and the return skips the
            // closing newline because each nested property already ended its own line.
            String saved = FPrefix;
            FPrefix += prop.Name + ".";
            WriteProperties(*sub);
            FPrefix = saved;
            return;
        }
        break;
    }
    case TPropKind::pkComponent: {
        String name = kept != nullptr ? kept->Name
                                      : ComponentRefName(static_cast<TComponent*>(prop.GetObject(instance)));
        // A reference with no name writes nothing at all.
        if (name.empty()) return;
        BeginProperty(prop.Name);
        WriteIdent(name);
        break;
    }
    case TPropKind::pkInteger:
    case TPropKind::pkInt64: {
        Int64 v = prop.GetOrd(instance);
        String ident;
        BeginProperty(prop.Name);
        // IntToIdent may turn the value into an identifier; otherwise the decimal number is
        // written.
        if (prop.IntToIdent && prop.IntToIdent(v, ident))
            WriteIdent(ident);
        else
            WriteInteger(v);
        break;
    }
    case TPropKind::pkFloat:
        BeginProperty(prop.Name);
        WriteFloat(prop.GetFloat(instance), prop.Precision);
        break;
    case TPropKind::pkString:
        BeginProperty(prop.Name);
        WriteString(prop.GetString(instance));
        break;
    case TPropKind::pkBoolean:
        BeginProperty(prop.Name);
        WriteBoolean(prop.GetOrd(instance) != 0);
        break;
    case TPropKind::pkEnum: {
        Int64 v = prop.GetOrd(instance);
        BeginProperty(prop.Name);
        // With no names, or with a value outside the name table, the enum is written as a number.
        if (prop.Names && v >= 0 && v < static_cast<Int64>(prop.Names->size()))
            WriteIdent((*prop.Names)[static_cast<std::size_t>(v)]);
        else
            WriteInteger(v);
        break;
    }
    case TPropKind::pkSet: {
        auto bits = static_cast<UInt64>(prop.GetOrd(instance));
        std::vector<String> members;
        // Bit i selects Names[i], up to 64 bits. With bits 5 and names a, b, c, the result is [a,
        // c]. Set bits beyond the names are dropped.
        for (std::size_t i = 0; prop.Names && i < prop.Names->size() && i < 64; ++i)
            if (bits & (UInt64(1) << i)) members.push_back((*prop.Names)[i]);
        BeginProperty(prop.Name);
        WriteSet(members);
        break;
    }
    }
    // Each property ends its own line and closes the property state.
    FBuffer += '\n';
    FInProperty = false;
}

String TWriter::ComponentRefName(TComponent* component) const {
    // A reference is given as a plain name when it is the root or is owned by the root. A
    // component owned by another named component is written as Owner.Name, for example
    // Form2.Label1. A component owned by an unnamed component gives an empty name and is not
    // written. A component with no owner is given by its plain name.
    if (component == nullptr || component->Name().empty()) return String();
    if (component == FRoot || component->Owner() == FRoot) return component->Name();
    TComponent* owner = component->Owner();
    if (owner != nullptr) {
        if (owner->Name().empty()) return String();
        return owner->Name() + "." + component->Name();
    }
    return component->Name();
}

void TWriter::BeginProperty(const String& name) {
    // Property lines sit one level in from their component and carry the current dotted prefix.
    // The list state is reset here, so each property starts fresh.
    FBuffer += Spaces(FIndent + 1) + FPrefix + name + " = ";
    FInProperty = true;
    FFirstValue = true;
    FListDepth = 0;
}

void TWriter::NewLine(int indent) {
    FBuffer += '\n';
    FBuffer += Spaces(indent);
}

void TWriter::ValuePrefix() {
    // Inside a list, each value starts on its own line, indented by the list depth. Outside a
    // list, values after the first are separated by one space.
    if (FListDepth > 0)
        NewLine(FIndent + 1 + FListDepth);
    else if (!FFirstValue)
        FBuffer += ' ';
    FFirstValue = false;
}

void TWriter::WriteInteger(Int64 value) {
    ValuePrefix();
    FBuffer += std::to_string(value);
}

void TWriter::WriteFloat(Extended value, TFloatPrecision precision) {
    ValuePrefix();
    // NaN and infinities are written as the identifiers NAN, INF and -INF.
    if (std::isnan(value)) {
        FBuffer += "NAN";
        return;
    }
    if (std::isinf(value)) {
        FBuffer += value < 0 ? "-INF" : "INF";
        return;
    }
    // The precision picks the type that gets the shortest text. A single 0.1 is written as "0.1"
    // rather than the longer text of its double value.
    switch (precision) {
    case TFloatPrecision::fpSingle:
        FBuffer += ShortestFloat(static_cast<float>(value));
        break;
    case TFloatPrecision::fpDouble:
        FBuffer += ShortestFloat(static_cast<double>(value));
        break;
    case TFloatPrecision::fpExtended:
        FBuffer += ShortestFloat(value);
        break;
    }
}

void TWriter::WriteString(std::string_view value) {
    ValuePrefix();
    std::vector<String> chunks = EncodeString(value);
    FBuffer += chunks[0];
    // Chunks after the first are joined with " +" and continued on a new line, two levels in from
    // the property plus the list depth.
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        FBuffer += " +";
        NewLine(FIndent + 2 + FListDepth);
        FBuffer += chunks[i];
    }
}

void TWriter::WriteBoolean(bool value) {
    WriteIdent(value ? "True" : "False");
}

void TWriter::WriteIdent(std::string_view ident) {
    ValuePrefix();
    FBuffer.append(ident);
}

void TWriter::WriteListBegin() {
    ValuePrefix();
    FBuffer += '(';
    // Raising the depth puts each following value on its own line until WriteListEnd.
    ++FListDepth;
    FFirstValue = true;
}

void TWriter::WriteListEnd() {
    if (FListDepth == 0) throw EWriteError("List end without a list");
    --FListDepth;
    FBuffer += ')';
    // After ')', the next value at this depth gets a separator.
    FFirstValue = false;
}

void TWriter::WriteSet(const std::vector<String>& members) {
    ValuePrefix();
    FBuffer += '[';
    // Names are joined with ", " inside brackets, so an empty set is written as [].
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) FBuffer += ", ";
        FBuffer += members[i];
    }
    FBuffer += ']';
}

void TWriter::WriteBinary(const void* data, std::size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    ValuePrefix();
    FBuffer += '{';
    const auto* bytes = static_cast<const Byte*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte becomes two uppercase hex digits. A new line starts before the first byte and
        // every 32 bytes after it, giving 64 digits per line. Empty data is written as {}.
        if (i % (kChunk / 2) == 0) NewLine(FIndent + 2 + FListDepth);
        FBuffer += hex[bytes[i] >> 4];
        FBuffer += hex[bytes[i] & 15];
    }
    FBuffer += '}';
}

void TWriter::WriteCollection(TCollection& collection) {
    ValuePrefix();
    FBuffer += '<';
    // Items are written like small objects one level below the property.
    const int savedIndent = FIndent, savedDepth = FListDepth;
    const bool savedFirst = FFirstValue, savedIn = FInProperty;
    const String savedPrefix = FPrefix;
    const int itemIndent = FIndent + 2 + FListDepth;
    if (itemIndent >= kMaxFormDepth) throw EWriteError("Collections nest too deeply to be written");
    for (int i = 0; i < collection.Count(); ++i) {
        FBuffer += '\n';
        FBuffer += Spaces(itemIndent) + "item\n";
        FIndent = itemIndent;
        // The prefix is cleared so item properties do not carry the dotted path of an enclosing
        // object.
        FPrefix.clear();
        WriteProperties(*collection.Items(i));
        FBuffer += Spaces(itemIndent) + "end";
    }
    FIndent = savedIndent;
    FListDepth = savedDepth;
    FFirstValue = savedFirst;
    FInProperty = savedIn;
    FPrefix = savedPrefix;
    FBuffer += '>';
}

void TWriter::DefineProperty(const String& name, const TReaderProc&, const TWriterProc& writeData,
                             bool hasData) {
    // The reader callback is not used here, and nothing is written when there is no data or no
    // writer callback.
    if (!hasData || !writeData) return;
    BeginProperty(name);
    const std::size_t start = FBuffer.size();
    writeData(*this);
    // An unclosed list or an empty value throws, leaving the partial text in the buffer.
    if (FListDepth != 0) throw EWriteError("Unbalanced list in property " + name);
    if (FBuffer.size() == start) throw EWriteError("Property " + name + " wrote no value");
    FBuffer += '\n';
    FInProperty = false;
}

void TWriter::DefineBinaryProperty(const String& name, const TStreamProc&, const TStreamProc& writeData,
                                   bool hasData) {
    if (!hasData || !writeData) return;
    // The data is first gathered in memory, so its size is known before it is written as hex.
    TMemoryStream data;
    writeData(data);
    BeginProperty(name);
    WriteBinary(data.Memory(), static_cast<std::size_t>(data.Size()));
    FBuffer += '\n';
    FInProperty = false;
}

} // namespace plat
