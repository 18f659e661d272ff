// Parameters of SQL statements and the ":name" marker parser.
#include "platform/data/Params.h"

#include "platform/data/DBConsts.h"

namespace plat {

namespace {
// Maps a variant's base type, ignoring the bits outside varTypeMask, to a field type; for example
// varByte gives ftSmallint and varLongWord gives ftInteger, and any type not listed gives
// ftUnknown.
TFieldType TypeOfVariant(const Variant& v) {
    switch (v.Type() & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte:
        return TFieldType::ftSmallint;
    case varWord:
        return TFieldType::ftWord;
    case varInteger:
    case varLongWord:
        return TFieldType::ftInteger;
    case varInt64:
        return TFieldType::ftLargeint;
    case varSingle:
    case varDouble:
        return TFieldType::ftFloat;
    case varCurrency:
        return TFieldType::ftCurrency;
    case varDate:
        return TFieldType::ftDateTime;
    case varBoolean:
        return TFieldType::ftBoolean;
    case varOleStr:
        return TFieldType::ftWideString;
    case varString:
        return TFieldType::ftString;
    default:
        return TFieldType::ftUnknown;
    }
}

// ASCII letters, digits, underscore, and any byte with the high bit set, so non-ASCII characters
// count as name characters; the same test is used for the first character, so ":1x" is a marker
// too.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
} // namespace

// ---------------------------------------------------------------- TParam
TParam::TParam(TParams* owner, const String& name, TFieldType dataType)
    : FOwner(owner), FName(name), FDataType(dataType), FValue(Null()) {}

void TParam::SetDataType(TFieldType value) {
    FDataType = value;
}

void TParam::SetValue(const Variant& value) {
    FValue = value;
    // The type is inferred only while still ftUnknown, so after SetValue(5) sets ftInteger, a
    // later SetValue("a") keeps ftInteger.
    if (FDataType == TFieldType::ftUnknown) FDataType = TypeOfVariant(value);
}

void TParam::SetAsString(const String& value) {
    FDataType = TFieldType::ftString;
    FValue = value;
}

void TParam::SetAsInteger(Integer value) {
    FDataType = TFieldType::ftInteger;
    FValue = value;
}

void TParam::SetAsLargeInt(Int64 value) {
    FDataType = TFieldType::ftLargeint;
    FValue = static_cast<long long>(value);
}

void TParam::SetAsFloat(Double value) {
    FDataType = TFieldType::ftFloat;
    FValue = value;
}

void TParam::SetAsCurrency(Currency value) {
    FDataType = TFieldType::ftCurrency;
    FValue = value;
}

void TParam::SetAsBoolean(bool value) {
    FDataType = TFieldType::ftBoolean;
    FValue = value;
}

void TParam::SetAsDateTime(TDateTime value) {
    FDataType = TFieldType::ftDateTime;
    FValue = Variant::FromDate(value);
}

// SetAsDateTime, SetAsDate and SetAsTime store the same date variant and differ only in DataType.
void TParam::SetAsDate(TDateTime value) {
    FDataType = TFieldType::ftDate;
    FValue = Variant::FromDate(value);
}

void TParam::SetAsTime(TDateTime value) {
    FDataType = TFieldType::ftTime;
    FValue = Variant::FromDate(value);
}

void TParam::Assign(const TPersistent* source) {
    // The name is copied along with type and value, but the owner is kept, so the copy stays in
    // its own list.
    if (auto* p = dynamic_cast<const TParam*>(source)) {
        FName = p->FName;
        FDataType = p->FDataType;
        FValue = p->FValue;
        return;
    }
    TPersistent::Assign(source);
}

TPersistent* TParam::GetOwner() const {
    return FOwner;
}

// ---------------------------------------------------------------- TParams
TParam* TParams::Items(Integer index) const {
    // Valid indexes are 0 to Count()-1; anything else throws EListError.
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
    return FItems[index].get();
}

TParam* TParams::CreateParam(TFieldType dataType, const String& name) {
    // The list owns each parameter; the returned pointer lives until Clear, Assign or ParseSQL
    // with doCreate empties the list.
    FItems.push_back(std::make_unique<TParam>(this, name, dataType));
    return FItems.back().get();
}

// A SameText match anywhere in the list is preferred over an earlier AnsiSameText-only match,
// because the AnsiSameText pass runs only after the whole SameText pass.
TParam* TParams::FindParam(const String& name) const {
    for (auto& p : FItems)
        if (SameText(p->Name(), name)) return p.get();
    for (auto& p : FItems)
        if (AnsiSameText(p->Name(), name)) return p.get();
    return nullptr;
}

TParam* TParams::ParamByName(const String& name) const {
    TParam* p = FindParam(name);
    if (!p) DatabaseErrorFmt(SParameterNotFound, {name}, dynamic_cast<const TComponent*>(FOwner));
    return p;
}

void TParams::AssignValues(const TParams& source) {
    // Parameters without a same-named source are left as they are, extra source parameters are
    // ignored, and since Assign copies the name, the matched name takes the source's spelling.
    for (auto& p : FItems)
        if (TParam* s = source.FindParam(p->Name())) p->Assign(s);
}

void TParams::Assign(const TPersistent* source) {
    if (auto* s = dynamic_cast<const TParams*>(source)) {
        // Existing parameters are destroyed before copying, so pointers obtained earlier from this
        // list no longer point to its items.
        FItems.clear();
        for (auto& p : s->FItems)
            CreateParam(p->DataType(), p->Name())->Assign(p.get());
        return;
    }
    TPersistent::Assign(source);
}

String TParams::ParseSQL(const String& sql, bool doCreate) {
    // Clearing first makes each index follow the order in which names first appear in this text.
    if (doCreate) FItems.clear();
    String out;
    out.reserve(sql.size());
    std::size_t i = 0, n = sql.size();
    auto copyQuoted = [&](char close) {
        // Copies a quoted run; a doubled closing quote stays inside it.
        out.push_back(sql[i++]);
        while (i < n) {
            char c = sql[i++];
            out.push_back(c);
            if (c == close) {
                // A doubled closing quote, as in 'it''s', keeps the run open; for ']' the first
                // one always closes it. An unterminated run is copied to the end of the text.
                if (i < n && sql[i] == close && close != ']') {
                    out.push_back(sql[i++]);
                    continue;
                }
                break;
            }
        }
    };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            copyQuoted(c);
        } else if (c == '[') {
            copyQuoted(']');
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline itself is not consumed here; the default branch copies it on the next
            // pass.
            while (i < n && sql[i] != '\n')
                out.push_back(sql[i++]);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t end = sql.find("*/", i + 2);
            // An unclosed block comment takes the rest of the text.
            end = end == String::npos ? n : end + 2;
            out.append(sql, i, end - i);
            i = end;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // "::" emits a single colon, so "a::b" becomes "a:b" and is never read as a marker.
            out.push_back(':');
            i += 2;
        } else if (c == ':' && i + 1 < n && IsNameChar(sql[i + 1])) {
            std::size_t start = ++i;
            while (i < n && IsNameChar(sql[i]))
                ++i;
            String name = sql.substr(start, i - start);
            Integer index = -1;
            // The first AnsiSameText match wins, so a repeated name reuses its index. For example,
            // ":id ... :ID" both become ?1.
            for (Integer k = 0; k < Count(); ++k)
                if (AnsiSameText(FItems[k]->Name(), name)) {
                    index = k;
                    break;
                }
            if (index < 0) {
                if (!doCreate)
                    DatabaseErrorFmt(SParameterNotFound, {name}, dynamic_cast<const TComponent*>(FOwner));
                // New parameters start as ftUnknown, so the first SetValue decides their type.
                CreateParam(TFieldType::ftUnknown, name);
                index = Count() - 1;
            }
            // Example: "a=:x and b=:y or c=:x" with doCreate becomes "a=?1 and b=?2 or c=?1", with
            // two parameters, x and y.
            out += "?" + IntToStr(index + 1);
        } else {
            out.push_back(sql[i++]);
        }
    }
    return out;
}

} // namespace plat
