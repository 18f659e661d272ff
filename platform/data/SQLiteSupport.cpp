/*
 * Converts between SQLite's loosely typed storage and the program's field types. MapDeclaredType
 * reads a column's declared type text, with an optional size or precision in parentheses, and
 * picks a field type. The Parse helpers turn stored text back into integers, floats, currency and
 * date-times, and FormatIsoDateTime writes date-time values as the text that ParseIsoDateTime
 * reads back. BindParams walks a prepared statement's numbered "?n" placeholders and binds the
 * matching TParams item by its data type. Any SQLite bind error raises EDatabaseError carrying the
 * connection's message.
 */
#include "platform/data/SQLiteSupport.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/data/DBConsts.h"
#include "platform/runtime/DateTime.h"

namespace plat::sqlite_support {

namespace {

// Every byte at or below space counts as whitespace, control characters included. The result
// points into the caller's storage, so that buffer must outlive the view.
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

bool Contains(const String& s, const char* part) {
    return s.find(part) != String::npos;
}

} // namespace

// Matching runs on the upper-cased base name, and the order of checks decides overlaps: "BIGINT"
// and "SMALLINT" contain "INT", so they are tested before the general INT rule, and "CLOB" and
// "LONGTEXT" are claimed as memos before the CHAR/TEXT rule. A name matching no rule returns the
// default-constructed TDeclaredType.
TDeclaredType MapDeclaredType(std::string_view declared) {
    using FT = TFieldType;
    TDeclaredType result;
    String text = UpperCase(TrimView(declared));
    if (text.empty()) return result;
    // The numbers in parentheses: (n) or (p, s).
    Integer args[2] = {-1, -1};
    int argCount = 0;
    std::size_t open = text.find('(');
    String base = text;
    if (open != String::npos) {
        base = Trim(text.substr(0, open));
        std::size_t close = text.find(')', open);
        String inner = text.substr(open + 1, close == String::npos ? String::npos : close - open - 1);
        std::size_t pos = 0;
        // Reads at most two comma-separated numbers. A piece that fails to parse, or lies outside
        // 0 to 1000000, keeps -1 but still uses up its slot. For example, "DECIMAL(10, 2)" gives
        // {10, 2}, and "()" gives {-1, -1}. A missing ")" takes the rest of the text.
        while (argCount < 2 && pos <= inner.size()) {
            std::size_t comma = inner.find(',', pos);
            if (comma == String::npos) comma = inner.size();
            Int64 v;
            if (ParseInteger(std::string_view(inner).substr(pos, comma - pos), v) && v >= 0 && v <= 1000000)
                args[argCount] = static_cast<Integer>(v);
            ++argCount;
            pos = comma + 1;
        }
    }
    // A missing or zero length falls back to 255, so "VARCHAR" and "VARCHAR(0)" both give size
    // 255, while "VARCHAR(40)" gives 40.
    auto sized = [&](FT type) {
        result.DataType = type;
        result.Size = args[0] > 0 ? args[0] : 255;
        return result;
    };
    // rfind with position 0 is a prefix test, so "NATIONAL CHARACTER VARYING" and "NVARCHAR" both
    // count as wide strings.
    bool national = base.rfind("NATIONAL", 0) == 0 || base.rfind("NCHAR", 0) == 0 ||
                    base.rfind("NVARCHAR", 0) == 0 || base.rfind("NTEXT", 0) == 0 ||
                    base.rfind("NCLOB", 0) == 0;
    if (national) return sized(FT::ftWideString);
    if (base == "BOOLEAN" || base == "BOOL" || base == "BIT") {
        result.DataType = FT::ftBoolean;
        return result;
    }
    if (Contains(base, "BIGINT") || base == "INT8" || base == "UNSIGNED BIG INT") {
        result.DataType = FT::ftLargeint;
        return result;
    }
    if (base == "SMALLINT" || base == "TINYINT" || base == "INT2") {
        result.DataType = FT::ftSmallint;
        return result;
    }
    if (base == "DATETIME" || base == "TIMESTAMP") {
        result.DataType = FT::ftDateTime;
        return result;
    }
    if (base == "DATE") {
        result.DataType = FT::ftDate;
        return result;
    }
    if (base == "TIME") {
        result.DataType = FT::ftTime;
        return result;
    }
    // Any remaining name containing INT lands here, such as "INTEGER", "MEDIUMINT", or even
    // "POINT".
    if (Contains(base, "INT")) {
        result.DataType = FT::ftInteger;
        return result;
    }
    if (base == "CLOB" || base == "MEMO" || base == "LONGTEXT" || base == "MEDIUMTEXT") {
        result.DataType = FT::ftMemo;
        return result;
    }
    if (Contains(base, "CHAR") || Contains(base, "TEXT")) return sized(FT::ftString);
    if (Contains(base, "BLOB") || Contains(base, "BINARY")) {
        result.DataType = FT::ftBlob;
        return result;
    }
    if (Contains(base, "REAL") || Contains(base, "FLOA") || Contains(base, "DOUB")) {
        result.DataType = FT::ftFloat;
        return result;
    }
    // Size holds the scale here, four decimal places, matching the NUMERIC branch below.
    if (base == "MONEY" || base == "CURRENCY" || base == "SMALLMONEY") {
        result.DataType = FT::ftBCD;
        result.Precision = 19;
        result.Size = 4;
        return result;
    }
    if (base == "NUMERIC" || base == "DECIMAL" || base == "NUMBER") {
        // With no arguments the column reads as 19 digits and 4 decimals, a BCD. "NUMERIC(10)"
        // gives precision 10 and scale 0. "NUMERIC(30,2)" exceeds 19 digits and becomes a float.
        Integer precision = args[0] >= 0 ? args[0] : 19;
        Integer scale = args[1] >= 0 ? args[1] : (args[0] >= 0 ? 0 : 4);
        // Currency holds four decimals and nineteen digits; wider decimals read as floats.
        if (scale > 4 || precision > 19) {
            result.DataType = FT::ftFloat;
            return result;
        }
        result.DataType = FT::ftBCD;
        result.Precision = precision;
        result.Size = scale;
        return result;
    }
    return result;
}

bool ParseInteger(std::string_view text, Int64& value) {
    text = TrimView(text);
    // from_chars rejects a leading '+', so it is stripped here. The whole trimmed text must be
    // consumed, and overflow fails: " 42 " gives 42, but "42x" fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseFloat(std::string_view text, double& value) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", so isfinite is what rejects them.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Builds the currency's raw value, which is the amount times 10000. For "12.34567", the integer
// part gives 120000 and the first four decimals add 3456, giving 123456. The fifth digit, 7, then
// rounds this up to 123457; digits after the fifth are ignored. The magnitude is capped at
// INT64_MAX, so the most negative raw value is -INT64_MAX.
bool ParseCurrency(std::string_view text, Currency& value) {
    text = TrimView(text);
    bool negative = false;
    std::string_view s = text;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Plain decimals convert exactly; anything else (exponents) goes through a double.
    std::size_t i = 0;
    UInt64 raw = 0;
    bool digits = false;
    constexpr UInt64 limit = static_cast<UInt64>(INT64_MAX);
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Checks before each digit is added that raw * 10 + digit cannot pass the limit.
        if (raw > (limit - (s[i] - '0')) / 10) return false;
        raw = raw * 10 + static_cast<UInt64>(s[i] - '0');
        digits = true;
    }
    // Makes sure the integer part still fits after scaling by 10000.
    if (raw > limit / 10000) return false;
    raw *= 10000;
    if (i < s.size() && s[i] == '.') {
        ++i;
        UInt64 scale = 1000;
        bool roundUp = false;
        int places = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++places) {
            digits = true;
            if (places < 4) {
                raw += static_cast<UInt64>(s[i] - '0') * scale;
                scale /= 10;
            } else if (places == 4) {
                roundUp = s[i] >= '5';
            }
        }
        if (roundUp) ++raw;
        // Rounding up can push a raw value that sat exactly at the limit past it.
        if (raw > limit) return false;
    }
    // Fails over to the double path whenever the text has no digits or stops early. "1e3" stops at
    // 'e' and is parsed as a float instead, while "." fails both paths. 922337203685477 is the
    // integer part of INT64_MAX / 10000.
    if (digits && i == s.size()) {
        value = Currency::FromRaw(negative ? -static_cast<Int64>(raw) : static_cast<Int64>(raw));
        return true;
    }
    double d;
    if (!ParseFloat(text, d) || std::fabs(d) >= 922337203685477.0) return false;
    value = Currency::FromDouble(d);
    return true;
}

// Accepts a date "YYYY-MM-DD", a time "HH:MM[:SS[.fraction]]", or a date then 'T' or a space then
// a time, each with an optional trailing 'Z'. A date is recognised only by dashes at offsets 4 and
// 7.
bool ParseIsoDateTime(std::string_view text, TDateTime& value) {
    text = TrimView(text);
    std::size_t i = 0;
    auto number = [&](std::size_t count, int& out) {
        if (i + count > text.size()) return false;
        out = 0;
        for (std::size_t k = 0; k < count; ++k) {
            char c = text[i + k];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += count;
        return true;
    };
    auto expect = [&](char c) {
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool hasDate = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    if (hasDate) {
        if (!number(4, year) || !expect('-') || !number(2, month) || !expect('-') || !number(2, day))
            return false;
        if (i < text.size() && (text[i] == 'T' || text[i] == ' '))
            ++i;
        else if (i < text.size() && text[i] != 'Z')
            return false;
    }
    bool hasTime = i < text.size() && text[i] != 'Z';
    if (hasTime) {
        if (!number(2, hour) || !expect(':') || !number(2, minute)) return false;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!number(2, second)) return false;
            if (i < text.size() && text[i] == '.') {
                ++i;
                int digits = 0;
                while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                    // Keeps only the first three fraction digits, truncating rather than rounding.
                    // Padding below then scales short fractions, so ".5" becomes 500 ms.
                    if (digits < 3) msec = msec * 10 + (text[i] - '0');
                    ++digits;
                    ++i;
                }
                if (digits == 0) return false;
                for (int k = digits; k < 3; ++k)
                    msec *= 10;
            }
        }
    }
    if (i < text.size() && text[i] == 'Z') ++i;
    // Trailing text is rejected, and so is text with neither part, such as "Z" alone.
    if (i != text.size() || (!hasDate && !hasTime)) return false;
    TDateTime date = 0, time = 0;
    if (hasDate &&
        !TryEncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day), date))
        return false;
    if (!TryEncodeTime(static_cast<Word>(hour), static_cast<Word>(minute), static_cast<Word>(second),
                       static_cast<Word>(msec), time))
        return false;
    // A time-only value is returned without a date part, while a date with no time encodes
    // midnight.
    value = hasDate ? ComposeDateTime(date, time) : time;
    return true;
}

// Writes a space between date and time, the form ParseIsoDateTime accepts. Any value at exactly
// midnight is written as a date only, which still reads back to the same value. Milliseconds
// appear only when nonzero.
String FormatIsoDateTime(TFieldType dataType, TDateTime value) {
    Word year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    char out[64];
    if (dataType == TFieldType::ftTime) {
        if (msec)
            std::snprintf(out, sizeof out, "%02u:%02u:%02u.%03u", hour, minute, second, msec);
        else
            std::snprintf(out, sizeof out, "%02u:%02u:%02u", hour, minute, second);
        return out;
    }
    bool midnight = hour == 0 && minute == 0 && second == 0 && msec == 0;
    if (dataType == TFieldType::ftDate || midnight) {
        std::snprintf(out, sizeof out, "%04u-%02u-%02u", year, month, day);
        return out;
    }
    if (msec)
        std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u.%03u", year, month, day, hour, minute,
                      second, msec);
    else
        std::snprintf(out, sizeof out, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute,
                      second);
    return out;
}

namespace {

// The error message comes from the connection that owns the statement.
void Check(sqlite3_stmt* statement, int rc) {
    if (rc != SQLITE_OK) throw EDatabaseError(sqlite3_errmsg(sqlite3_db_handle(statement)));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so temporary strings passed in may be destroyed
// right after the call.
void BindText(sqlite3_stmt* statement, int index, const String& text) {
    Check(statement,
          sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

// Null parameters bind SQL NULL whatever their type. An ftUnknown parameter takes its type from
// the variant: currency variants go to floats, all integer widths go to 64-bit, arrays go to
// blobs, and everything else goes to text. Dates are bound as ISO text rather than numbers.
void BindParam(sqlite3_stmt* statement, int index, const TParam& param) {
    using FT = TFieldType;
    const Variant& v = param.Value();
    if (param.IsNull()) {
        Check(statement, sqlite3_bind_null(statement, index));
        return;
    }
    FT type = param.DataType();
    if (type == FT::ftUnknown) {
        switch (v.Type() & varTypeMask) {
        case varDate:
            type = FT::ftDateTime;
            break;
        case varBoolean:
            type = FT::ftBoolean;
            break;
        case varSingle:
        case varDouble:
        case varCurrency:
            type = FT::ftFloat;
            break;
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64:
            type = FT::ftLargeint;
            break;
        default:
            type = v.IsArray() ? FT::ftBlob : FT::ftString;
        }
    }
    switch (type) {
    case FT::ftSmallint:
    case FT::ftInteger:
    case FT::ftWord:
    case FT::ftAutoInc:
    case FT::ftLargeint:
        Check(statement, sqlite3_bind_int64(statement, index, v.AsInt64()));
        break;
    case FT::ftBoolean:
        Check(statement, sqlite3_bind_int(statement, index, v.AsBoolean() ? 1 : 0));
        break;
    case FT::ftFloat:
    case FT::ftCurrency:
    case FT::ftBCD:
    case FT::ftFMTBcd:
        Check(statement, sqlite3_bind_double(statement, index, v.AsDouble()));
        break;
    case FT::ftDate:
    case FT::ftTime:
    case FT::ftDateTime:
    case FT::ftTimeStamp:
        BindText(statement, index, FormatIsoDateTime(type, VarToDateTime(v)));
        break;
    case FT::ftBlob:
    case FT::ftBytes:
    case FT::ftVarBytes:
    case FT::ftGraphic:
    case FT::ftTypedBinary: {
        String bytes;
        // Copies one byte per element across the first dimension's bounds, from low to high.
        if (v.IsArray()) {
            for (Integer i = VarArrayLowBound(v, 1); i <= VarArrayHighBound(v, 1); ++i)
                bytes.push_back(static_cast<char>(v.GetElement({i}).AsByte()));
        } else {
            bytes = VarToStr(v);
        }
        Check(statement, sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
        break;
    }
    default:
        BindText(statement, index, VarToStr(v));
    }
}

} // namespace

// Bindings are cleared first, so every placeholder left unmatched binds NULL. Only "?n" names are
// used, with "?3" taking params item 2. Named parameters such as ":id", and bare "?" placeholders
// (whose name is null), are skipped, as are numbers outside 1 to Count.
void BindParams(sqlite3_stmt* statement, const TParams& params) {
    Check(statement, sqlite3_clear_bindings(statement));
    int count = sqlite3_bind_parameter_count(statement);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(statement, i);
        if (!name || name[0] != '?') continue;
        Int64 n;
        if (!ParseInteger(name + 1, n) || n < 1 || n > params.Count()) continue;
        BindParam(statement, i, *params.Items(static_cast<Integer>(n - 1)));
    }
}

} // namespace plat::sqlite_support
