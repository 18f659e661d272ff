#pragma once
// The field types of the dataset layer, their names and the variant type each one reads as.
// The ordinals are saved in forms and files, so members are only ever appended.

#include "platform/runtime/System.h"

namespace plat {

enum class TFieldType : Byte {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
};

// One past the last field type: the size of every table indexed by TFieldType.
inline constexpr int FieldTypeCount = static_cast<int>(TFieldType::ftFMTBcd) + 1;
using TFieldTypes = Set<TFieldType, FieldTypeCount>;

inline constexpr bool IsValidFieldType(int ordinal) {
    return ordinal >= 0 && ordinal < FieldTypeCount;
}

// The platform's display name of each field type ("String", "Integer", "Largeint"...).
extern const char* const FieldTypeNames[FieldTypeCount];

// The variant type code (varEmpty, varInteger, varDouble... of Variants.h) that a field of each
// type returns from AsVariant; varEmpty where the type has no scalar variant form.
extern const Word FieldTypeVarMap[FieldTypeCount];

inline const char* FieldTypeName(TFieldType t) {
    return FieldTypeNames[static_cast<int>(t)];
}
inline Word FieldTypeToVariantType(TFieldType t) {
    return FieldTypeVarMap[static_cast<int>(t)];
}

} // namespace plat
