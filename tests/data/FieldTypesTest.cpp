/*
 * Pins the ordinals of several field types, the number of types, two type names and three
 * variant-type mappings, so that any renumbering of the field type enumeration fails here.
 */
#include <gtest/gtest.h>

#include "platform/data/FieldTypes.h"

using namespace plat;

// Ordinals are saved in forms: a reordering would silently change every saved field type.
TEST(FieldTypes, OrdinalsAndNamesStayFixed) {
    EXPECT_EQ(static_cast<int>(TFieldType::ftString), 1);
    EXPECT_EQ(static_cast<int>(TFieldType::ftAutoInc), 14);
    EXPECT_EQ(static_cast<int>(TFieldType::ftWideString), 24);
    EXPECT_EQ(static_cast<int>(TFieldType::ftLargeint), 25);
    EXPECT_EQ(static_cast<int>(TFieldType::ftVariant), 32);
    EXPECT_EQ(FieldTypeCount, 38);
    EXPECT_STREQ(FieldTypeName(TFieldType::ftLargeint), "Largeint");
    EXPECT_STREQ(FieldTypeName(TFieldType::ftFMTBcd), "FMTBcd");
    // The variant type codes are compared as raw numbers; ftBlob maps to zero.
    EXPECT_EQ(FieldTypeToVariantType(TFieldType::ftInteger), 0x0003);
    EXPECT_EQ(FieldTypeToVariantType(TFieldType::ftLargeint), 0x0014);
    EXPECT_EQ(FieldTypeToVariantType(TFieldType::ftBlob), 0x0000);
}
