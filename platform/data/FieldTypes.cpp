#include "platform/data/FieldTypes.h"

namespace plat {

const char* const FieldTypeNames[FieldTypeCount] = {
    "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
    "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
    "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
    "WideString", "Largeint",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
    "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FMTBcd",
};

namespace {
// Variant type codes; they are the platform's fixed numbering and must match Variants.h.
constexpr Word vEmpty = 0x0000, vSmallint = 0x0002, vInteger = 0x0003, vDouble = 0x0005, vCurrency = 0x0006,
               vDate = 0x0007, vOleStr = 0x0008, vDispatch = 0x0009, vBoolean = 0x000B, vVariant = 0x000C,
               vUnknown = 0x000D, vWord = 0x0012, vInt64 = 0x0014, vString = 0x0100;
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
