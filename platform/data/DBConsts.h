/*
 * Each text is an inline constexpr char array, so every translation unit that includes the header
 * shares one definition without link conflicts. Placeholders are printf-style: %s takes text and
 * %d an integer, filled in the order they appear.
 */
#pragma once
// Message texts of the dataset layer. Placeholders are filled where the error is raised; texts
// that name a component are prefixed with "Name: " by DatabaseError when the component has a name.

namespace plat {

inline constexpr const char SFieldNotFound[] = "Field '%s' not found";
inline constexpr const char SNotEditing[] = "Dataset not in edit or insert mode";
inline constexpr const char SFieldReadOnly[] = "Field '%s' cannot be modified";
// The field name, then the expected and the actual type names.
inline constexpr const char SFieldTypeMismatch[] = "Type mismatch for field '%s', expecting: %s actual: %s";
// The field name, then the expected and the actual sizes as integers.
inline constexpr const char SFieldSizeMismatch[] = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char SUnknownFieldType[] = "Field '%s' is of an unknown type";
inline constexpr const char SNoDataFound[] = "No data found";
inline constexpr const char SRecordNotFound[] = "Record not found";
inline constexpr const char SDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr const char SDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr const char SDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr const char SDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr const char SDataSetUnidirectional[] = "Operation not allowed on a unidirectional dataset";
inline constexpr const char SDataSetMissing[] = "Field '%s' has no dataset";
inline constexpr const char SFieldRequired[] = "Field '%s' must have a value";
// The field name, then the name of the requested type.
inline constexpr const char SFieldAccessError[] = "Cannot access field '%s' as type %s";
inline constexpr const char SFieldNameMissing[] = "Field name missing";
inline constexpr const char SDuplicateFieldName[] = "Duplicate field name '%s'";
inline constexpr const char SFieldIndexError[] = "Field index out of range";
inline constexpr const char SInvalidFieldSize[] = "Invalid field size";
inline constexpr const char SInvalidFieldKind[] = "Invalid FieldKind";
// The rejected text comes before the field name, as in the float, boolean and date-time texts
// below.
inline constexpr const char SInvalidIntegerValue[] = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char SInvalidFloatValue[] = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char SInvalidBoolValue[] = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char SInvalidDateTimeValue[] =
    "'%s' is not a valid date and time value for field '%s'";
// The value, the field name, then the lower and the upper bound, all four given as text.
inline constexpr const char SFieldRangeError[] =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char SFieldOutOfRange[] = "Value of field '%s' is out of range";
inline constexpr const char SLookupInfoError[] = "Lookup information for field '%s' is incomplete";
inline constexpr const char SCircularDataLink[] = "Circular datalinks are not allowed";
inline constexpr const char SDataSourceChange[] = "DataSource cannot be changed";
inline constexpr const char SParameterNotFound[] = "Parameter '%s' not found";
inline constexpr const char SFieldDefNotFound[] = "Field definition '%s' not found";
inline constexpr const char SInvalidBookmark[] = "Invalid bookmark";

// The SQLite datasets.
inline constexpr const char SMissingConnection[] = "Missing Connection";
// A SQLite dataset needs its Connection, a DatabaseName and SQL text before it can open; each of
// these three texts names the one that is missing.
inline constexpr const char SMissingDatabaseName[] = "Missing DatabaseName";
inline constexpr const char SMissingSQL[] = "Missing SQL property";
inline constexpr const char SNoResultSet[] = "The SQL statement returns no rows";
// A query opens exactly one statement, and it must return rows.
inline constexpr const char SMultipleStatements[] = "Only one SQL statement may be opened as a query";
// The value is passed as text, before the field name.
inline constexpr const char SIntegerOutOfRange[] = "Value %s of field '%s' does not fit in a 32-bit integer";
// The stored value, the field name, and the name of the type it was to be read as.
inline constexpr const char SInvalidStoredValue[] = "Value '%s' of field '%s' cannot be read as %s";

} // namespace plat
