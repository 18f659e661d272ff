#include "platform/data/FieldTypes.h"

#include "platform/runtime/Variants.h"

namespace plat {

const char* const FieldTypeNames[FieldTypeCount] = {
    "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FMTBcd",
};

namespace {
constexpr Word vEmpty = varEmpty, vSmallint = varSmallint, vInteger = varInteger, vDouble = varDouble,
               vCurrency = varCurrency, vDate = varDate, vOleStr = varOleStr, vDispatch = varDispatch,
               vBoolean = varBoolean, vVariant = varVariant, vUnknown = varUnknown, vWord = varWord,
               vInt64 = varInt64, vString = varString;
} // namespace

const Word FieldTypeVarMap[FieldTypeCount] = {
    vEmpty,    // ftUnknown
    vString,   // ftString
    vSmallint, // ftSmallint
    vInteger,  // ftInteger
    vWord,     // ftWord
    vBoolean,  // ftBoolean
    vDouble,   // ftFloat
    vCurrency, // ftCurrency
    vCurrency, // ftBCD
    vDate,     // ftDate
    vDate,     // ftTime
    vDate,     // ftDateTime
    vEmpty,    // ftBytes
    vEmpty,    // ftVarBytes
    vInteger,  // ftAutoInc
    vEmpty,    // ftBlob
    vString,   // ftMemo
    vEmpty,    // ftGraphic
    vEmpty,    // ftFmtMemo
    vEmpty,    // ftParadoxOle
    vEmpty,    // ftDBaseOle
    vEmpty,    // ftTypedBinary
    vEmpty,    // ftCursor
    vString,   // ftFixedChar
    vOleStr,   // ftWideString
    vInt64,    // ftLargeint
    vEmpty,    // ftADT
    vEmpty,    // ftArray
    vEmpty,    // ftReference
    vEmpty,    // ftDataSet
    vEmpty,    // ftOraBlob
    vEmpty,    // ftOraClob
    vVariant,  // ftVariant
    vUnknown,  // ftInterface
    vDispatch, // ftIDispatch
    vString,   // ftGuid
    vDate,     // ftTimeStamp
    vCurrency, // ftFMTBcd
};

} // namespace plat
