#pragma once
// Value conversions shared by the SQLite connection and query: declared column types, ISO-8601
// dates and parameter binding. Internal to the data layer.

#include <string_view>

#include "platform/data/Params.h"

struct sqlite3_stmt;

namespace plat::sqlite_support {

struct TDeclaredType {
    TFieldType DataType = TFieldType::ftUnknown; // ftUnknown: decide from the stored values
    Integer Size = 0;
    Integer Precision = 0;
};

TDeclaredType MapDeclaredType(std::string_view declared);

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (or with 'T'), "HH:MM[:SS[.fff]]", an optional
// trailing 'Z'. False for anything else or an impossible date.
bool ParseIsoDateTime(std::string_view text, TDateTime& value);
// ftDate "YYYY-MM-DD", ftTime "HH:MM:SS[.fff]", otherwise the date alone at midnight or the
// date and time: the forms that compare in time order with the stored texts.
String FormatIsoDateTime(TFieldType dataType, TDateTime value);

// Whole text only; no locale.
bool ParseInteger(std::string_view text, Int64& value);
bool ParseFloat(std::string_view text, double& value);
bool ParseCurrency(std::string_view text, Currency& value);

// Binds every "?N" marker of the statement to parameter N of params (1-based).
void BindParams(sqlite3_stmt* statement, const TParams& params);

} // namespace plat::sqlite_support
