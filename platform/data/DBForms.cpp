// The data layer in forms: the published properties of datasets, fields, data sources and the
// SQLite components, their classes for the form reader, and a query's stored parameters.
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/SQLiteDB.h"
#include "platform/data/SQLiteSupport.h"
#include "platform/runtime/ClassRegistry.h"
#include "platform/runtime/Filer.h"

namespace plat {

namespace {

// Builds the identifier a field type has in a form: the prefix "ft" followed by the type's name.
// The writer emits it and IdentToFieldType maps it back.
String FieldTypeIdent(TFieldType type) {
    return String("ft") + FieldTypeName(type);
}

// Tries every type index from 0 up to FieldTypeCount - 1 and compares identifiers with SameText,
// so case is ignored. On no match the output is left untouched and false is returned, which the
// parameter reader turns into an error.
bool IdentToFieldType(const String& ident, TFieldType& type) {
    for (int i = 0; i < FieldTypeCount; ++i)
        if (SameText(ident, FieldTypeIdent(static_cast<TFieldType>(i)))) {
            type = static_cast<TFieldType>(i);
            return true;
        }
    return false;
}

// Parameters of these four types are streamed as ISO date-time text instead of numbers, both when
// read and when written.
bool IsDateParam(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime ||
           t == TFieldType::ftTimeStamp;
}

// The lambda runs once, while this file's statics are initialized, and the flag exists only to
// make it run. Each RegisterProperties call names a class and its base, so a descendant lists only
// the properties it adds. Where a Stored predicate is given, it decides for each object whether
// the value is written.
const bool registered = [] {
    RegisterProperties<TDataSet, TComponent>([](TPropertyList<TDataSet>& p) {
        p.BooleanProp("Active", &TDataSet::Active, &TDataSet::SetActive).Default(false);
        p.BooleanProp("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields)
            .Default(true);
        p.BooleanProp("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered).Default(false);
    });
    RegisterProperties<TDataSource, TComponent>([](TPropertyList<TDataSource>& p) {
        p.BooleanProp("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit).Default(true);
        p.ComponentProp("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet);
        p.BooleanProp("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled).Default(true);
    });
    RegisterProperties<TSQLiteConnection, TComponent>([](TPropertyList<TSQLiteConnection>& p) {
        p.StringProp("DatabaseName", &TSQLiteConnection::DatabaseName, &TSQLiteConnection::SetDatabaseName);
        p.BooleanProp("LoginPrompt", &TSQLiteConnection::LoginPrompt, &TSQLiteConnection::SetLoginPrompt)
            .Default(false);
        p.BooleanProp("ReadOnly", &TSQLiteConnection::ReadOnly, &TSQLiteConnection::SetReadOnly)
            .Default(true);
        p.BooleanProp("Connected", &TSQLiteConnection::Connected, &TSQLiteConnection::SetConnected)
            .Default(false);
    });
    RegisterProperties<TSQLiteQuery, TDataSet>([](TPropertyList<TSQLiteQuery>& p) {
        p.ComponentProp("Connection", &TSQLiteQuery::Connection, &TSQLiteQuery::SetConnection);
        // No setter is registered: the SQL property is reached through a pointer to the query's
        // own SQL object.
        p.ObjectProp("SQL", [](TSQLiteQuery& q) -> TPersistent* { return &q.SQL(); });
        p.BooleanProp("UniDirectional", &TSQLiteQuery::UniDirectional, &TSQLiteQuery::SetUniDirectional)
            .Default(false);
    });

    RegisterProperties<TField, TComponent>([](TPropertyList<TField>& p) {
        // Numbers are right-justified unless said otherwise; other values left-justified.
        p.EnumProp("Alignment", &TField::Alignment, &TField::SetAlignment,
                   {"taLeftJustify", "taRightJustify", "taCenter"})
            .NoDefault()
            .Stored([](TField& f) {
                // Written only when the alignment differs from the class's natural one. A
                // TNumericField descendant left right-justified, or any other field left
                // left-justified, writes nothing, while a non-numeric field set to taCenter is
                // written. NoDefault keeps a fixed default from being compared instead.
                return f.Alignment() != (dynamic_cast<TNumericField*>(&f) ? TAlignment::taRightJustify
                                                                          : TAlignment::taLeftJustify);
            });
        p.StringProp("DisplayFormat", &TField::DisplayFormat, &TField::SetDisplayFormat);
        // The label is written only when it differs from the field name: a field named "Qty"
        // labelled "Qty" writes nothing, labelled "Quantity" writes it.
        p.StringProp("DisplayLabel", &TField::DisplayLabel, &TField::SetDisplayLabel).Stored([](TField& f) {
            return f.DisplayLabel() != f.FieldName();
        });
        // The width is written only when DisplayWidthAssigned returns true for the field.
        p.IntegerProp("DisplayWidth", &TField::DisplayWidth, &TField::SetDisplayWidth)
            .Stored(&TField::DisplayWidthAssigned);
        p.StringProp("EditFormat", &TField::EditFormat, &TField::SetEditFormat);
        p.EnumProp("FieldKind", &TField::FieldKind, &TField::SetFieldKind,
                   {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc"})
            .Default(TFieldKind::fkData);
        p.StringProp("FieldName", &TField::FieldName, &TField::SetFieldName);
        p.StringProp("KeyFields", &TField::KeyFields, &TField::SetKeyFields);
        p.ComponentProp("LookupDataSet", &TField::LookupDataSet, &TField::SetLookupDataSet);
        p.StringProp("LookupKeyFields", &TField::LookupKeyFields, &TField::SetLookupKeyFields);
        p.StringProp("LookupResultField", &TField::LookupResultField, &TField::SetLookupResultField);
        p.BooleanProp("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly).Default(false);
        p.BooleanProp("Required", &TField::Required, &TField::SetRequired).Default(false);
        p.BooleanProp("Visible", &TField::Visible, &TField::SetVisible).Default(true);
    });
    RegisterProperties<TStringField, TField>([](TPropertyList<TStringField>& p) {
        p.BooleanProp("FixedChar", &TStringField::FixedChar, &TStringField::SetFixedChar).Default(false);
        p.IntegerProp("Size", &TStringField::Size, &TStringField::SetSize).Default(20);
    });
    RegisterProperties<TIntegerField, TField>([](TPropertyList<TIntegerField>& p) {
        p.IntegerProp("MaxValue", &TIntegerField::MaxValue, &TIntegerField::SetMaxValue).Default(0);
        p.IntegerProp("MinValue", &TIntegerField::MinValue, &TIntegerField::SetMinValue).Default(0);
    });
    RegisterProperties<TLargeintField, TField>([](TPropertyList<TLargeintField>& p) {
        p.Int64Prop("MaxValue", &TLargeintField::MaxValue, &TLargeintField::SetMaxValue).Default(0);
        p.Int64Prop("MinValue", &TLargeintField::MinValue, &TLargeintField::SetMinValue).Default(0);
    });
    RegisterProperties<TFloatField, TField>([](TPropertyList<TFloatField>& p) {
        // Currency is written only when it disagrees with the data type. An ftCurrency field with
        // Currency on, or a field of any other type with it off, writes nothing.
        p.BooleanProp("Currency", &TFloatField::IsCurrency, &TFloatField::SetCurrency)
            .Stored(
                [](TFloatField& f) { return f.IsCurrency() != (f.DataType() == TFieldType::ftCurrency); });
        p.FloatProp("MaxValue", &TFloatField::MaxValue, &TFloatField::SetMaxValue).DefaultFloat(0);
        p.FloatProp("MinValue", &TFloatField::MinValue, &TFloatField::SetMinValue).DefaultFloat(0);
        p.IntegerProp("Precision", &TFloatField::Precision, &TFloatField::SetPrecision).Default(15);
    });
    RegisterProperties<TBCDField, TField>([](TPropertyList<TBCDField>& p) {
        p.BooleanProp("Currency", &TBCDField::IsCurrency, &TBCDField::SetCurrency).Default(false);
        p.IntegerProp("Precision", &TBCDField::Precision, &TBCDField::SetPrecision).Default(0);
        p.IntegerProp("Size", &TBCDField::Size, &TBCDField::SetSize).Default(4);
    });
    RegisterProperties<TBooleanField, TField>([](TPropertyList<TBooleanField>& p) {
        p.StringProp("DisplayValues", &TBooleanField::DisplayValues, &TBooleanField::SetDisplayValues)
            .DefaultString("True;False");
    });
    RegisterProperties<TBinaryField, TField>([](TPropertyList<TBinaryField>& p) {
        p.IntegerProp("Size", &TBinaryField::Size, &TBinaryField::SetSize).Default(16);
    });

    // Makes these concrete classes known to the form reader by name. TDataSet and TField are not
    // in the list and serve here only as bases for the property lists above.
    RegisterClasses<TDataSource, TSQLiteConnection, TSQLiteQuery, TStringField, TWideStringField,
                    TSmallintField, TIntegerField, TWordField, TAutoIncField, TLargeintField, TFloatField,
                    TCurrencyField, TBCDField, TBooleanField, TDateField, TTimeField, TDateTimeField,
                    TBytesField, TVarBytesField, TVariantField, TBlobField, TMemoField>();
    return true;
}();

// One stored parameter: read whole and checked before the query's parameters change.
struct TStoredParam {
    // Read as a string; an empty name is rejected.
    String Name;
    // Must match an identifier made by FieldTypeIdent, or the read fails.
    TFieldType DataType = TFieldType::ftUnknown;
    Variant Value;
};

} // namespace

// Keeps the dataset's own properties and adds a "Params" list that the two lambdas read and write.
// The last argument tells the filer whether there is anything to write, so a query without
// parameters writes no list.
void TSQLiteQuery::DefineProperties(TFiler& filer) {
    TDataSet::DefineProperties(filer);
    filer.DefineProperty(
        "Params",
        [this](TReader& reader) {
            // Every entry is parsed before any parameter is touched, so an entry that throws
            // leaves all of the query's parameters as they were.
            std::vector<TStoredParam> params;
            reader.ReadListBegin();
            while (!reader.EndOfList()) {
                TStoredParam p;
                p.Name = reader.ReadString();
                // The line is taken right after the name so that each error names the line of its
                // own entry.
                int line = reader.Line();
                if (p.Name.empty() || !IdentToFieldType(reader.ReadIdent(), p.DataType))
                    throw EReadError("Invalid parameter on line " + IntToStr(line));
                // An integer becomes a 64-bit integer and a float a double. A string becomes a
                // date for the date types and text otherwise. The identifiers Null, True and False
                // become a null or a boolean, and any other kind of value is an error.
                switch (reader.NextValue()) {
                case TValueKind::vkInteger:
                    p.Value = static_cast<long long>(reader.ReadInt64());
                    break;
                case TValueKind::vkFloat:
                    p.Value = static_cast<double>(reader.ReadFloat());
                    break;
                case TValueKind::vkString: {
                    String text = reader.ReadString();
                    TDateTime date;
                    // For an ftDate parameter the text must parse as an ISO date-time or the read
                    // fails; for ftString the same text is kept as it is.
                    if (IsDateParam(p.DataType)) {
                        if (!sqlite_support::ParseIsoDateTime(text, date))
                            throw EReadError("Invalid parameter value on line " + IntToStr(line));
                        p.Value = Variant::FromDate(date);
                    } else {
                        p.Value = text;
                    }
                    break;
                }
                case TValueKind::vkIdent: {
                    String ident = reader.ReadIdent();
                    if (SameText(ident, "Null"))
                        p.Value = Null();
                    else if (SameText(ident, "True") || SameText(ident, "False"))
                        p.Value = SameText(ident, "True");
                    else
                        throw EReadError("Invalid parameter value on line " + IntToStr(line));
                    break;
                }
                default:
                    throw EReadError("Invalid parameter value on line " + IntToStr(line));
                }
                params.push_back(std::move(p));
            }
            reader.ReadListEnd();
            // Entries are matched to the query's parameters by name; names FindParam does not find
            // are skipped without error. The type is set before the value.
            for (const TStoredParam& p : params)
                if (TParam* param = FParams->FindParam(p.Name)) {
                    param->SetDataType(p.DataType);
                    param->SetValue(p.Value);
                }
        },
        [this](TWriter& writer) {
            writer.WriteListBegin();
            // Each parameter becomes three items in the order the reader expects: its name, its
            // type identifier and its value.
            for (const auto& p : *FParams) {
                writer.WriteString(p->Name());
                writer.WriteIdent(FieldTypeIdent(p->DataType()));
                const Variant& v = p->Value();
                // The checks run in order: null, date, boolean, ordinal, float. A value of variant
                // type date is written as a date even under ftUnknown, and is then formatted as
                // ftDateTime.
                if (p->IsNull()) {
                    writer.WriteIdent("Null");
                } else if (IsDateParam(p->DataType()) || (v.Type() & varTypeMask) == varDate) {
                    writer.WriteString(sqlite_support::FormatIsoDateTime(
                        p->DataType() == TFieldType::ftUnknown ? TFieldType::ftDateTime : p->DataType(),
                        VarToDateTime(v)));
                } else if ((v.Type() & varTypeMask) == varBoolean) {
                    writer.WriteBoolean(v.AsBoolean());
                } else if (VarIsOrdinal(v)) {
                    writer.WriteInteger(v.AsInt64());
                } else if (VarIsFloat(v)) {
                    writer.WriteFloat(v.AsDouble());
                } else {
                    // Anything else is written as its text, which reads back as a string for
                    // non-date types.
                    writer.WriteString(VarToStr(v));
                }
            }
            writer.WriteListEnd();
        },
        FParams->Count() > 0);
}

} // namespace plat
