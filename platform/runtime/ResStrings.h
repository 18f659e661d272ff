#pragma once
// Resource strings: message texts keyed by a numeric identifier, looked up each time they are
// used so that a translation loaded later takes effect everywhere.
//
// Each unit hands over its table of (identifier, default text) pairs; identifiers are unique
// across all units. An application may load a translation module: a UTF-8 text file of lines
//     id=text
// where the text runs to the end of the line, blanks included, and may use the escapes \n (line
// feed), \r (carriage return), \t (tab) and \\ (backslash). Empty lines and lines starting with
// '#' are ignored. A file that cannot be read or is malformed anywhere is rejected whole and
// the texts in use stay as they were.
//
//     // in a unit's header
//     PLAT_RESOURCESTRING(_kvTotalCaption, 65397, "Total");
//     // in its .cpp, once
//     static const plat::TResStringRegistration kvResStrTexts("kvResStr", {&_kvTotalCaption, ...});
//     // at each use
//     String caption = plat::LoadResString(_kvTotalCaption);

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/System.h"

namespace plat {

// Unreadable or malformed translation files, and identifiers claimed twice.
PLAT_DECLARE_EXCEPTION(EResStringError, Exception);

using TResStringId = Integer;

// One text of a unit's table: its identifier and the text used when no translation replaces it.
struct TResStringRec {
    TResStringId Identifier;
    const char* DefaultText;
};

#define PLAT_RESOURCESTRING(name, id, text)                                                                  \
    inline constexpr ::plat::TResStringRec name {                                                            \
        (id), (text)                                                                                         \
    }

// Adds a unit's texts. Registering the same unit again with the same texts does nothing (a
// library loaded twice); an identifier that another unit (or the same unit with another text)
// already holds raises EResStringError naming both, and then nothing of the table is added.
void RegisterResStrings(std::string_view unitName, std::span<const TResStringRec> table);
void RegisterResStrings(std::string_view unitName, std::initializer_list<const TResStringRec*> table);
// Removes every text that the unit registered.
void UnregisterResStrings(std::string_view unitName);

// The current text: the translation when one is loaded for the identifier, else the default.
// An identifier nobody registered gives the translation or "".
String LoadResString(TResStringId id);
String LoadResString(const TResStringRec& rec);
bool ResStringRegistered(TResStringId id);

// Replaces the translation table with the file's texts. Raises EResStringError for a file that
// cannot be read or is malformed (a line without '=', an identifier that is not a number in
// 0..2147483647, an identifier given twice, an unknown escape, a text that is not valid UTF-8),
// with the line number; the table in use is then left untouched.
void LoadResStringOverrides(const String& path);
// The same, from the file's text (path only names it in messages).
void LoadResStringOverridesFromText(std::string_view text, const String& sourceName = "");
void ClearResStringOverrides();
// How many texts the loaded translation replaces.
Integer ResStringOverrideCount();

// Registers a unit's table for the lifetime of the object (typically a static of the unit).
// As a static, a clash found while the library loads ends the program with the clash's
// message: a library whose texts are ambiguous must not start.
class TResStringRegistration {
public:
    TResStringRegistration(const char* unitName, std::initializer_list<const TResStringRec*> table);
    TResStringRegistration(const char* unitName, std::span<const TResStringRec> table);
    ~TResStringRegistration();
    TResStringRegistration(const TResStringRegistration&) = delete;
    TResStringRegistration& operator=(const TResStringRegistration&) = delete;

private:
    String FUnitName;
};

} // namespace plat
