/*
 * Keeps one process-wide table of resource strings: default texts that units register, and
 * overrides loaded from a translation file that take precedence over them. Registration checks a
 * unit's whole table against itself and against the texts already registered before adding
 * anything, so a conflict adds nothing. Units are reference-counted, so a unit registered twice
 * keeps its texts until the last unregistration. A translation is parsed and validated in full and
 * then swapped in as a whole, so a malformed file leaves the previous overrides in place. Every
 * access takes the table's one mutex, and TResStringRegistration ties registration to an object's
 * lifetime.
 */
#include "platform/runtime/ResStrings.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace plat {

namespace {

// Unit is compared when the same identifier is registered again, and UnregisterResStrings erases
// entries by it.
struct TDefaultText {
    String Unit;
    String Text;
};

struct TResStringTable {
    std::mutex Lock;
    std::unordered_map<TResStringId, TDefaultText> Defaults;
    // Replaced as a whole by each load, never merged, so identifiers missing from a new file lose
    // their override.
    std::unordered_map<TResStringId, String> Overrides;
    // A unit registered again (a library loaded twice) keeps its texts until the last removal.
    std::unordered_map<String, int> UnitRefs;
};

// Never destroyed: units register and unregister from static objects of other libraries,
// whose destructors may run after this unit's statics are gone.
TResStringTable& Table() {
    static TResStringTable* table = new TResStringTable;
    return *table;
}

// 64u << 20 is 67108864 bytes; LoadResStringOverrides checks it after each chunk it reads, so it
// stops reading soon after the limit is passed.
constexpr std::size_t MaxTranslationFileSize = 64u << 20;

// Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are rejected at once. For example, C3 A9 gives extra =
// 1 and cp = 3, then cp = (3 << 6) | 0x29 = 0xE9.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, cp = c & 0x07;
        else
            return false;
        // The lead byte and its extra continuation bytes must all be present; a two-byte lead in
        // the last position gives size - i = 1 <= 1, so the text is rejected.
        if (s.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) ||
            cp > 0x10FFFF)
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// A line of 0 leaves out the line number, and an empty source leaves out the name, so the same
// helper serves whole-file and per-line errors.
[[noreturn]] void Malformed(const String& source, std::size_t line, const String& what) {
    String msg = "Invalid translation file";
    if (!source.empty()) msg += " \"" + source + "\"";
    if (line > 0) msg += ", line " + std::to_string(line);
    throw EResStringError(msg + ": " + what);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The whole text is checked for UTF-8 before the byte-order mark is stripped. Blank lines and
// lines whose first character is '#' are skipped; that test uses the untrimmed line, so an
// indented '#' is parsed as an entry. The value is everything after the first '=', untrimmed, so
// blanks after the '=' are kept.
std::unordered_map<TResStringId, String> ParseTranslation(std::string_view text, const String& source) {
    if (!IsValidUtf8(text)) Malformed(source, 0, "the text is not valid UTF-8");
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::unordered_map<TResStringId, String> result;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++lineNo;
        // Real carriage returns are written as \r, so one before the line feed is the line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (TrimBlanks(line).empty() || line.front() == '#') continue;

        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) Malformed(source, lineNo, "'=' expected");
        const std::string_view idText = TrimBlanks(line.substr(0, eq));
        // Ten digits keep id * 10 within Int64. The largest allowed value, 2147483647, has ten
        // digits, and anything above it is rejected on the next check.
        if (idText.empty() || idText.size() > 10) Malformed(source, lineNo, "invalid identifier");
        Int64 id = 0;
        for (char c : idText) {
            if (c < '0' || c > '9') Malformed(source, lineNo, "invalid identifier");
            id = id * 10 + (c - '0');
        }
        if (id > INT32_MAX) Malformed(source, lineNo, "invalid identifier");

        String value;
        const std::string_view raw = line.substr(eq + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                value += raw[i];
                continue;
            }
            if (++i == raw.size()) Malformed(source, lineNo, "'\\' at the end of the line");
            switch (raw[i]) {
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                Malformed(source, lineNo, String("unknown escape '\\") + raw[i] + "'");
            }
        }
        // Within one file an identifier may appear only once, even with the same text.
        if (!result.emplace(static_cast<TResStringId>(id), std::move(value)).second)
            Malformed(source, lineNo, "identifier " + std::string(idText) + " given twice");
    }
    return result;
}

} // namespace

// A null DefaultText counts as "". Within one table, the same identifier may repeat only with the
// same text. Against the existing table it must match both unit and text. try_emplace keeps any
// entry that already exists, which by then is identical.
void RegisterResStrings(std::string_view unitName, std::span<const TResStringRec> table) {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    // Check the whole table first, so that a conflict adds nothing.
    std::unordered_map<TResStringId, const char*> seen;
    for (const TResStringRec& rec : table) {
        const char* text = rec.DefaultText ? rec.DefaultText : "";
        auto [it, added] = seen.emplace(rec.Identifier, text);
        if (!added && std::strcmp(it->second, text) != 0)
            throw EResStringError("Resource string " + std::to_string(rec.Identifier) +
                                  " is given twice in unit " + String(unitName));
        auto existing = t.Defaults.find(rec.Identifier);
        if (existing != t.Defaults.end() &&
            (existing->second.Unit != unitName || existing->second.Text != text))
            throw EResStringError("Resource string " + std::to_string(rec.Identifier) + " of unit " +
                                  String(unitName) + " is already registered by unit " +
                                  existing->second.Unit);
    }
    for (const TResStringRec& rec : table)
        t.Defaults.try_emplace(rec.Identifier,
                               TDefaultText{String(unitName), rec.DefaultText ? rec.DefaultText : ""});
    // Counted even for an empty table, so each registration needs its own unregistration.
    ++t.UnitRefs[String(unitName)];
}

// Null pointers in the list are skipped.
void RegisterResStrings(std::string_view unitName, std::initializer_list<const TResStringRec*> table) {
    std::vector<TResStringRec> recs;
    recs.reserve(table.size());
    for (const TResStringRec* rec : table)
        if (rec) recs.push_back(*rec);
    RegisterResStrings(unitName, std::span<const TResStringRec>(recs));
}

// An unknown unit is ignored; texts are erased only when the count reaches zero.
void UnregisterResStrings(std::string_view unitName) {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    auto ref = t.UnitRefs.find(String(unitName));
    if (ref == t.UnitRefs.end()) return;
    if (--ref->second > 0) return;
    t.UnitRefs.erase(ref);
    std::erase_if(t.Defaults, [&](const auto& entry) { return entry.second.Unit == unitName; });
}

// An override wins, then the registered default. A missing identifier and an empty text both give
// an empty string; ResStringRegistered tells them apart.
String LoadResString(TResStringId id) {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    if (auto o = t.Overrides.find(id); o != t.Overrides.end()) return o->second;
    if (auto d = t.Defaults.find(id); d != t.Defaults.end()) return d->second.Text;
    return String();
}

// Falls back to the record's own text rather than the table, so it also works for a record whose
// unit is not registered.
String LoadResString(const TResStringRec& rec) {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    if (auto o = t.Overrides.find(rec.Identifier); o != t.Overrides.end()) return o->second;
    return rec.DefaultText ? String(rec.DefaultText) : String();
}

bool ResStringRegistered(TResStringId id) {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    return t.Defaults.count(id) != 0;
}

// Parsing runs outside the lock and throws before any change. parsed is declared before the guard,
// so the old overrides it receives through the swap are freed after the lock is released.
void LoadResStringOverridesFromText(std::string_view text, const String& sourceName) {
    auto parsed = ParseTranslation(text, sourceName);
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Overrides.swap(parsed);
}

// Non-regular files are refused through fstat before any read. The content is read in 64 KiB
// chunks and parsed only once the whole file is in memory.
void LoadResStringOverrides(const String& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        throw EResStringError("Cannot open translation file \"" + path + "\": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))
        throw EResStringError("Cannot open translation file \"" + path + "\": not a regular file");
    String content;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.append(buffer, n);
        if (content.size() > MaxTranslationFileSize) Malformed(path, 0, "the file is too large");
    }
    // fread returning 0 means either end of file or a read error; ferror tells them apart.
    if (std::ferror(file.get())) throw EResStringError("Cannot read translation file \"" + path + "\"");
    LoadResStringOverridesFromText(content, path);
}

void ClearResStringOverrides() {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    t.Overrides.clear();
}

Integer ResStringOverrideCount() {
    TResStringTable& t = Table();
    std::lock_guard<std::mutex> guard(t.Lock);
    return static_cast<Integer>(t.Overrides.size());
}

TResStringRegistration::TResStringRegistration(const char* unitName,
                                               std::initializer_list<const TResStringRec*> table)
    : FUnitName(unitName) {
    RegisterResStrings(FUnitName, table);
}

TResStringRegistration::TResStringRegistration(const char* unitName, std::span<const TResStringRec> table)
    : FUnitName(unitName) {
    RegisterResStrings(FUnitName, table);
}

// The stored unit name is the one given at construction, so each object undoes exactly its own
// registration.
TResStringRegistration::~TResStringRegistration() {
    UnregisterResStrings(FUnitName);
}

} // namespace plat
