// Reading text forms into components.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

#include "platform/runtime/Filer.h"
#include "platform/runtime/Lists.h"

namespace plat {

// Returns the application's lookup for components outside the form being read. It is defined below
// and used by ResolveFixups.
std::function<TComponent*(const String&)>& FindGlobalComponentHook();

namespace {

// tkChar is a single punctuation character from the set Scan accepts. A string token is the whole
// joined run of quoted parts and # codes.
enum class TTokenKind { tkEOF, tkSymbol, tkInteger, tkFloat, tkString, tkBinary, tkChar };

// Int, Float and Char hold data only for their own kind. Text holds the symbol, the string value
// or the raw bytes.
struct TToken {
    TTokenKind Kind = TTokenKind::tkEOF;
    String Text; // symbol, string value or binary bytes
    Int64 Int = 0;
    Extended Float = 0;
    char Char = 0;
    // Line is the line where the token starts, taken after the blanks before it are skipped.
    int Line = 1;
};

// Only ASCII letters and underscore count, so an identifier may start with '_' but not with a
// digit.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Returns -1 for a non-hex character, which the hex loops use as their stop condition.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The tokens of a text form, one token of look-ahead.
class TLexer {
public:
    // The first token is scanned at once, so Peek is valid immediately. Empty text yields tkEOF.
    explicit TLexer(String text) : FText(std::move(text)) { Scan(); }

    const TToken& Peek() const { return FToken; }
    // The following token is scanned inside this call, so a lexical error just after a token is
    // raised by the call that consumes that token.
    TToken Next() {
        TToken t = std::move(FToken);
        Scan();
        return t;
    }
    // The line of the peeked token, not of the token last returned by Next.
    int Line() const { return FToken.Line; }
    // True when the next two tokens are a name and '=', the start of a property.
    bool AtPropertyStart() {
        // Looks one token ahead and then restores position, line and current token, so the lexer
        // state is unchanged. SkipValue uses this to find where a run of values ends.
        if (FToken.Kind != TTokenKind::tkSymbol) return false;
        const std::size_t pos = FPos;
        const int line = FLine;
        TToken saved = FToken;
        Scan();
        bool result = FToken.Kind == TTokenKind::tkChar && FToken.Char == '=';
        FPos = pos;
        FLine = line;
        FToken = std::move(saved);
        return result;
    }

    // Never returns. A line of 0 means the peeked token's line.
    [[noreturn]] void Error(const String& what, int line = 0) const {
        throw EReadError(what + " on line " + std::to_string(line > 0 ? line : FToken.Line));
    }

private:
    // Returns '\0' past the end, so the look-ahead checks below need no length test.
    char At(std::size_t i) const { return i < FText.size() ? FText[i] : '\0'; }
    bool AtEnd(std::size_t i) const { return i >= FText.size(); }

    // Only '\n' advances the line count, so CRLF line ends count once.
    void SkipBlanks() {
        while (!AtEnd(FPos)) {
            char c = FText[FPos];
            if (c == '\n')
                ++FLine;
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v')
                break;
            ++FPos;
        }
    }

    void Scan() {
        SkipBlanks();
        // The token is reset so no field of the previous token survives. Line is set before the
        // kind is known so that errors name the token's starting line.
        FToken = TToken();
        FToken.Line = FLine;
        if (AtEnd(FPos)) return;
        char c = FText[FPos];
        if (IsLetter(c)) {
            ScanSymbol(String());
        } else if (IsDigit(c) || c == '$' ||
                   ((c == '-' || c == '+') &&
                    (IsDigit(At(FPos + 1)) || At(FPos + 1) == '$' || At(FPos + 1) == '.'))) {
            // A sign counts as part of a number only when a digit, '$' or '.' follows it.
            // Otherwise '+' becomes the joining character used between strings.
            ScanNumber();
        } else if (c == '-' && IsLetter(At(FPos + 1))) {
            // '-' directly before a letter starts a symbol, so "-INF" reaches ReadFloat as one
            // symbol.
            ++FPos;
            ScanSymbol("-");
        } else if (c == '\'' || c == '#') {
            ScanString();
        } else if (c == '{') {
            ScanBinary();
        } else if (String("=()[]<>,:+").find(c) != String::npos) {
            FToken.Kind = TTokenKind::tkChar;
            FToken.Char = c;
            ++FPos;
        } else {
            // Anything else, such as ';', a lone '.' or a non-ASCII byte, ends the read with its
            // byte code.
            Error("Invalid character (code " + std::to_string(static_cast<unsigned char>(c)) + ")", FLine);
        }
    }

    void ScanSymbol(String text) {
        for (;;) {
            std::size_t start = FPos;
            while (!AtEnd(FPos) && (IsLetter(FText[FPos]) || IsDigit(FText[FPos])))
                ++FPos;
            text.append(FText, start, FPos - start);
            // Dotted names (Options.ShowProgressBar, DataModule1.Query1) are one symbol.
            if (At(FPos) == '.' && IsLetter(At(FPos + 1))) {
                text += '.';
                ++FPos;
                continue;
            }
            break;
        }
        // The 1024-character cap counts the whole dotted name.
        if (text.size() > 1024) Error("Identifier too long", FLine);
        FToken.Kind = TTokenKind::tkSymbol;
        FToken.Text = std::move(text);
    }

    void ScanNumber() {
        bool negative = false;
        // The sign is consumed here and applied after the digits are converted.
        if (FText[FPos] == '-' || FText[FPos] == '+') negative = FText[FPos++] == '-';
        if (At(FPos) == '$') {
            ++FPos;
            UInt64 v = 0;
            int digits = 0;
            // At most 16 digits, so the value fits in 64 bits. "$FFFFFFFFFFFFFFFF" wraps to -1,
            // and "-$1" gives -1 as well.
            while (HexValue(At(FPos)) >= 0) {
                if (++digits > 16) Error("Hexadecimal number too large", FLine);
                v = (v << 4) | static_cast<UInt64>(HexValue(FText[FPos++]));
            }
            if (digits == 0) Error("Hexadecimal digits expected", FLine);
            FToken.Kind = TTokenKind::tkInteger;
            // Negation is done on the unsigned value, so it cannot overflow Int64.
            FToken.Int = static_cast<Int64>(negative ? UInt64(0) - v : v);
            return;
        }
        std::size_t start = FPos;
        bool isFloat = false;
        while (IsDigit(At(FPos)))
            ++FPos;
        // A '.' counts only when a digit follows it, so "1." gives the integer 1 and the '.' then
        // fails as an invalid character.
        if (At(FPos) == '.' && IsDigit(At(FPos + 1))) {
            isFloat = true;
            ++FPos;
            while (IsDigit(At(FPos)))
                ++FPos;
        }
        // 'e' starts an exponent only when a digit, or a sign and a digit, follows it. Otherwise a
        // bare "1e" fails the letter test below.
        if ((At(FPos) == 'e' || At(FPos) == 'E') &&
            (IsDigit(At(FPos + 1)) ||
             ((At(FPos + 1) == '+' || At(FPos + 1) == '-') && IsDigit(At(FPos + 2))))) {
            isFloat = true;
            // Skips the 'e' and either the exponent's sign or its first digit.
            FPos += 2;
            while (IsDigit(At(FPos)))
                ++FPos;
        }
        if (FPos == start) Error("Number expected", FLine);
        // A letter touching the number, as in "12px", is rejected rather than split into two
        // tokens.
        if (IsLetter(At(FPos))) Error("Invalid number", FLine);
        // The span given to from_chars excludes the sign, which was already consumed.
        const char* first = FText.data() + start;
        const char* last = FText.data() + FPos;
        if (isFloat) {
            long double v = 0;
            auto res = std::from_chars(first, last, v);
            // An out-of-range result is read as infinity and then signed. Any other failure, or
            // text left unparsed, is an error.
            if (res.ec == std::errc::result_out_of_range)
                v = std::numeric_limits<long double>::infinity();
            else if (res.ec != std::errc() || res.ptr != last)
                Error("Invalid floating point number", FLine);
            FToken.Kind = TTokenKind::tkFloat;
            FToken.Float = negative ? -v : v;
        } else {
            UInt64 v = 0;
            auto res = std::from_chars(first, last, v);
            // A negative number may reach 2^63, so "-9223372036854775808" fits, while positive
            // numbers stop at 2^63-1.
            UInt64 limit = negative ? UInt64(1) << 63 : (UInt64(1) << 63) - 1;
            if (res.ec != std::errc() || res.ptr != last || v > limit) Error("Integer out of range", FLine);
            FToken.Kind = TTokenKind::tkInteger;
            // For 2^63, negating in unsigned arithmetic and then converting gives the Int64
            // minimum without signed overflow.
            FToken.Int = negative ? static_cast<Int64>(UInt64(0) - v) : static_cast<Int64>(v);
        }
    }

    // Quoted runs and #n codes that touch make one string.
    void ScanString() {
        String value;
        for (;;) {
            char c = At(FPos);
            // A quoted run. Two quotes inside it stand for one quote, so 'It''s' reads as It's.
            if (c == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted run may not cross a line break.
                    if (AtEnd(FPos) || FText[FPos] == '\n' || FText[FPos] == '\r')
                        Error("Unterminated string", FLine);
                    char d = FText[FPos++];
                    if (d == '\'') {
                        // A quote followed by another quote is an escaped quote. A quote followed
                        // by anything else closes the run.
                        if (At(FPos) == '\'') {
                            value += '\'';
                            ++FPos;
                            continue;
                        }
                        break;
                    }
                    value += d;
                }
            } else if (c == '#') {
                // #n is a code point in decimal, and #$n is one in hex. It is appended as UTF-8,
                // so #65 appends "A".
                ++FPos;
                UInt64 cp = 0;
                int digits = 0;
                if (At(FPos) == '$') {
                    ++FPos;
                    // Reading at most 9 digits keeps cp from overflowing before the range check.
                    while (HexValue(At(FPos)) >= 0 && digits < 9) {
                        cp = cp * 16 + static_cast<UInt64>(HexValue(FText[FPos++]));
                        ++digits;
                    }
                } else {
                    while (IsDigit(At(FPos)) && digits < 9) {
                        cp = cp * 10 + static_cast<UInt64>(FText[FPos++] - '0');
                        ++digits;
                    }
                }
                // Code points above 0x10FFFF and surrogates are rejected, as is a '#' with no
                // digits.
                if (digits == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    Error("Invalid character code in string", FLine);
                AppendUtf8(value, static_cast<char32_t>(cp));
            } else {
                // Only touching pieces join. A blank between 'a' and #65 ends the token, and such
                // pieces need '+' (see ReadString).
                break;
            }
        }
        FToken.Kind = TTokenKind::tkString;
        FToken.Text = std::move(value);
    }

    // Pairs of hex digits between braces become bytes. Blanks and line breaks may appear anywhere,
    // even between the two digits of a byte.
    void ScanBinary() {
        ++FPos;
        String bytes;
        int high = -1;
        for (;;) {
            if (AtEnd(FPos)) Error("Unterminated binary value", FLine);
            char c = FText[FPos++];
            if (c == '}') break;
            if (c == '\n') {
                ++FLine;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') continue;
            int v = HexValue(c);
            if (v < 0) Error("Invalid binary value", FLine);
            if (high < 0) {
                high = v;
            } else {
                // Example: {4A 0F} gives the two bytes 0x4A and 0x0F.
                bytes += static_cast<char>((high << 4) | v);
                high = -1;
            }
        }
        // A trailing single digit cannot form a byte.
        if (high >= 0) Error("Odd number of digits in binary value", FLine);
        FToken.Kind = TTokenKind::tkBinary;
        FToken.Text = std::move(bytes);
    }

    // The whole text is held in memory, and tokens index into it.
    String FText;
    // Index of the first character not yet scanned.
    std::size_t FPos = 0;
    // The line at FPos, maintained by SkipBlanks and ScanBinary.
    int FLine = 1;
    // The single token of look-ahead that Peek returns.
    TToken FToken;
};

// Keywords compare case-insensitively, so END and End both close a block.
bool IsSymbol(const TToken& t, std::string_view word) {
    return t.Kind == TTokenKind::tkSymbol && SameText(t.Text, word);
}
bool IsChar(const TToken& t, char c) {
    return t.Kind == TTokenKind::tkChar && t.Char == c;
}

// Builds the "found" part of error messages. Symbols are cut to 64 characters, and literal values
// are not echoed.
String Describe(const TToken& t) {
    switch (t.Kind) {
    case TTokenKind::tkEOF:
        return "end of file";
    case TTokenKind::tkChar:
        return String("'") + t.Char + "'";
    case TTokenKind::tkSymbol:
        return "'" + t.Text.substr(0, 64) + "'";
    default:
        return "a value";
    }
}

// One step from a component to the object that holds a property: a sub-object property, or an
// item of the collection reached so far (Prop == nullptr).
struct TPathStep {
    // The object-kind property to follow, or nullptr for a collection item step.
    const TPropInfo* Prop;
    // The item's position in the collection for an item step, or -1 for a property step.
    int Index;
};

// A component reference recorded while reading and set only after the whole form is read, so a
// reference may name a component that appears later.
struct TFixup {
    TComponent* Component;
    std::vector<TPathStep> Path;
    // True when Component and Path together lead back to the holder. ReadCollection clears it for
    // content whose path is unknown.
    bool PathValid;
    TPersistent* Instance; // only used when the path could not be tracked
    const TPropInfo* Prop;
    String Reference;
    String ErrorPath;
    int Line;
};

// Objects with an empty name path are named by their class in messages.
String NamePathOf(const TPersistent& instance) {
    String path = instance.GetNamePath();
    return path.empty() ? instance.ClassName() : path;
}

} // namespace

// All the state of one read. Depth is shared by the depth guards and by ReadListBegin and
// ReadListEnd.
struct TReader::TState {
    explicit TState(String text) : Lexer(std::move(text)) {}
    TLexer Lexer;
    int Depth = 0;
    // Every component taken into loading, in reading order with the root first. Each of them gets
    // Loaded, or has its flags undone on failure.
    std::vector<TComponent*> Loaded;
    // Components this read created, each with its life token, so cleanup deletes only those that
    // still exist.
    std::vector<std::pair<TComponent*, std::weak_ptr<void>>> Created;
    std::vector<TFixup> Fixups;
    // Where the property being read lives, for fixups and messages.
    TComponent* Component = nullptr;
    std::vector<TPathStep> Path;
    bool PathValid = true;
    // The defined property DefineProperties is asked about.
    String PendingName;
    // Set by DefineProperty or DefineBinaryProperty when one of them takes PendingName.
    bool Handled = false;
};

namespace {
// Counts nesting for the depth cap and undoes it on every way out.
class TDepthGuard {
public:
    // The counter is incremented first. On overflow it is restored here, because the destructor
    // does not run for a constructor that throws.
    TDepthGuard(int& depth, const TLexer& lexer) : FDepth(depth) {
        if (++FDepth > kMaxFormDepth) {
            --FDepth;
            lexer.Error("Form nests too deeply");
        }
    }
    ~TDepthGuard() { --FDepth; }

private:
    int& FDepth;
};
} // namespace

// Everything from the stream's current position to its end is read into memory at once.
TReader::TReader(TStream& stream) {
    Int64 size = stream.Size() - stream.Position();
    // A negative remainder is treated as empty text, which gives tkEOF.
    if (size < 0) size = 0;
    String text(static_cast<std::size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(text.data(), size);
    FState = std::make_unique<TState>(std::move(text));
}

TReader::~TReader() = default;

int TReader::Line() const {
    return FState->Lexer.Line();
}

// ---------------------------------------------------------------- Values

TValueKind TReader::NextValue() {
    // Classifies the peeked token without consuming it. Punctuation that cannot start a value, and
    // end of file, give vkNone.
    const TToken& t = FState->Lexer.Peek();
    switch (t.Kind) {
    case TTokenKind::tkInteger:
        return TValueKind::vkInteger;
    case TTokenKind::tkFloat:
        return TValueKind::vkFloat;
    case TTokenKind::tkString:
        return TValueKind::vkString;
    case TTokenKind::tkSymbol:
        return TValueKind::vkIdent;
    case TTokenKind::tkBinary:
        return TValueKind::vkBinary;
    case TTokenKind::tkChar:
        if (t.Char == '(') return TValueKind::vkList;
        if (t.Char == '[') return TValueKind::vkSet;
        if (t.Char == '<') return TValueKind::vkCollection;
        return TValueKind::vkNone;
    case TTokenKind::tkEOF:
        break;
    }
    return TValueKind::vkNone;
}

Int64 TReader::ReadInt64() {
    TLexer& lex = FState->Lexer;
    if (lex.Peek().Kind != TTokenKind::tkInteger)
        lex.Error("Integer expected but " + Describe(lex.Peek()) + " found");
    return lex.Next().Int;
}

Integer TReader::ReadInteger() {
    // The number's line is taken before reading, so a range error names it even though the lexer
    // has moved on.
    int line = Line();
    Int64 v = ReadInt64();
    if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
        FState->Lexer.Error("Integer out of range", line);
    return static_cast<Integer>(v);
}

Extended TReader::ReadFloat() {
    TLexer& lex = FState->Lexer;
    const TToken& t = lex.Peek();
    // An integer token is also accepted where a float is expected.
    if (t.Kind == TTokenKind::tkFloat) return lex.Next().Float;
    if (t.Kind == TTokenKind::tkInteger) return static_cast<Extended>(lex.Next().Int);
    if (t.Kind == TTokenKind::tkSymbol) {
        // The special values are symbols compared case-insensitively. "-INF" arrives as one symbol
        // because of the lexer's rule for a '-' followed by a letter.
        if (SameText(t.Text, "INF")) {
            lex.Next();
            return std::numeric_limits<Extended>::infinity();
        }
        if (SameText(t.Text, "-INF")) {
            lex.Next();
            return -std::numeric_limits<Extended>::infinity();
        }
        if (SameText(t.Text, "NAN")) {
            lex.Next();
            return std::numeric_limits<Extended>::quiet_NaN();
        }
    }
    lex.Error("Floating point number expected but " + Describe(t) + " found");
}

String TReader::ReadString() {
    TLexer& lex = FState->Lexer;
    if (lex.Peek().Kind != TTokenKind::tkString)
        lex.Error("String expected but " + Describe(lex.Peek()) + " found");
    String value = lex.Next().Text;
    // '+' joins string tokens across blanks and lines: 'ab' + 'cd' gives abcd.
    while (IsChar(lex.Peek(), '+')) {
        lex.Next();
        if (lex.Peek().Kind != TTokenKind::tkString)
            lex.Error("String expected but " + Describe(lex.Peek()) + " found");
        value += lex.Next().Text;
    }
    return value;
}

bool TReader::ReadBoolean() {
    TLexer& lex = FState->Lexer;
    if (IsSymbol(lex.Peek(), "True")) {
        lex.Next();
        return true;
    }
    if (IsSymbol(lex.Peek(), "False")) {
        lex.Next();
        return false;
    }
    lex.Error("Boolean expected but " + Describe(lex.Peek()) + " found");
}

String TReader::ReadIdent() {
    TLexer& lex = FState->Lexer;
    if (lex.Peek().Kind != TTokenKind::tkSymbol)
        lex.Error("Identifier expected but " + Describe(lex.Peek()) + " found");
    return lex.Next().Text;
}

// The depth is checked before '(' is consumed, so the error names that line. ReadListEnd undoes
// the count, because here the nesting spans two calls.
void TReader::ReadListBegin() {
    TLexer& lex = FState->Lexer;
    if (!IsChar(lex.Peek(), '(')) lex.Error("'(' expected but " + Describe(lex.Peek()) + " found");
    if (FState->Depth + 1 > kMaxFormDepth) lex.Error("Form nests too deeply");
    lex.Next();
    ++FState->Depth;
}

void TReader::ReadListEnd() {
    TLexer& lex = FState->Lexer;
    if (!IsChar(lex.Peek(), ')')) lex.Error("')' expected but " + Describe(lex.Peek()) + " found");
    lex.Next();
    // Never goes below zero, even for a ')' read without a matching ReadListBegin.
    if (FState->Depth > 0) --FState->Depth;
}

// Errors at end of file, so a "while (!EndOfList())" loop always ends.
bool TReader::EndOfList() {
    const TToken& t = FState->Lexer.Peek();
    if (t.Kind == TTokenKind::tkEOF) FState->Lexer.Error("')' expected but end of file found");
    return IsChar(t, ')');
}

// Consumes one value of any kind without storing it, recursing into lists and collections under
// the same depth cap.
void TReader::SkipValue() {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    const TToken& t = lex.Peek();
    switch (t.Kind) {
    case TTokenKind::tkEOF:
        // Error throws, so this case never falls through.
        lex.Error("Value expected but end of file found");
    case TTokenKind::tkString:
        // ReadString also consumes any '+'-joined pieces that follow.
        ReadString();
        return;
    case TTokenKind::tkInteger:
    case TTokenKind::tkFloat:
    case TTokenKind::tkSymbol:
    case TTokenKind::tkBinary:
        lex.Next();
        return;
    case TTokenKind::tkChar:
        break;
    }
    if (t.Char == '(') {
        TDepthGuard depth(st.Depth, lex);
        lex.Next();
        while (!EndOfList())
            SkipValue();
        lex.Next();
    } else if (t.Char == '[') {
        lex.Next();
        while (!IsChar(lex.Peek(), ']')) {
            if (lex.Peek().Kind == TTokenKind::tkEOF) lex.Error("']' expected but end of file found");
            lex.Next();
        }
        lex.Next();
    } else if (t.Char == '<') {
        TDepthGuard depth(st.Depth, lex);
        lex.Next();
        while (!IsChar(lex.Peek(), '>')) {
            if (!IsSymbol(lex.Peek(), "item"))
                lex.Error("'item' expected but " + Describe(lex.Peek()) + " found");
            lex.Next();
            // The optional [n] index is skipped as if it were a set.
            if (IsChar(lex.Peek(), '[')) SkipValue();
            while (!IsSymbol(lex.Peek(), "end")) {
                ReadIdent();
                if (!IsChar(lex.Peek(), '='))
                    lex.Error("'=' expected but " + Describe(lex.Peek()) + " found");
                lex.Next();
                // A defined property may hold several values in a row.
                do
                    SkipValue();
                while (!IsSymbol(lex.Peek(), "end") && !lex.AtPropertyStart());
            }
            lex.Next();
        }
        lex.Next();
    } else {
        lex.Error("Value expected but " + Describe(t) + " found");
    }
}

// ---------------------------------------------------------------- Properties

namespace {

// Example: for object path Form1 and path Font.Bar, the message is "Error reading Form1.Font.Bar:
// Property Font.Bar does not exist".
[[noreturn]] void UnknownProperty(const String& objectPath, const String& propPath) {
    throw EReadError("Error reading " + objectPath + "." + propPath + ": Property " + propPath +
                     " does not exist");
}

} // namespace

// Reads "name = value" into instance. A dotted name is walked to the object that holds its last
// part. That last part is then taken, in order, as TStrings lines, a published property, or a
// property defined through DefineProperties.
void TReader::ReadProperty(TPersistent& instance) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    // The token is copied, because Next replaces the look-ahead.
    const TToken nameToken = lex.Next();
    if (nameToken.Kind != TTokenKind::tkSymbol)
        lex.Error("Property name expected but " + Describe(nameToken) + " found", nameToken.Line);
    if (!IsChar(lex.Peek(), '=')) lex.Error("'=' expected but " + Describe(lex.Peek()) + " found");
    lex.Next();

    const String& path = nameToken.Text;
    const String objectPath = NamePathOf(instance);
    // Steps pushed below are trimmed off by TRestore on every way out, exceptions included, so the
    // caller's path is unchanged.
    const std::size_t savedPath = st.Path.size();
    struct TRestore {
        std::vector<TPathStep>& Path;
        std::size_t Size;
        ~TRestore() { Path.resize(Size); }
    } restore{st.Path, savedPath};

    // Walk the dotted path through sub-objects to the object that holds the last name.
    TPersistent* target = &instance;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = path.find('.', start);
        if (dot == String::npos) break;
        String segment = path.substr(start, dot - start);
        const TPropInfo* prop = GetPropInfo(*target, segment);
        // Only a non-null object property can be walked through. With Font.Size, Font must be such
        // a property and hold an object.
        if (prop == nullptr || prop->Kind != TPropKind::pkObject) UnknownProperty(objectPath, path);
        TPersistent* sub = prop->GetObject(*target);
        if (sub == nullptr) UnknownProperty(objectPath, path);
        st.Path.push_back({prop, -1});
        target = sub;
        start = dot + 1;
        // Caps the steps this one name adds, not the whole path.
        if (st.Path.size() - savedPath > static_cast<std::size_t>(kMaxFormDepth))
            lex.Error("Property path too deep");
    }
    const String last = path.substr(start);
    const String errorPath = objectPath + "." + path;

    // A TStrings target takes "Strings = ('a' 'b')". The lines are all read before any change, so
    // a syntax error leaves the list as it was.
    if (auto* strings = dynamic_cast<TStrings*>(target); strings != nullptr && SameText(last, "Strings")) {
        std::vector<String> lines;
        ReadListBegin();
        while (!EndOfList())
            lines.push_back(ReadString());
        ReadListEnd();
        // BeginUpdate and EndUpdate stay paired even when Clear or Add throws.
        strings->BeginUpdate();
        try {
            strings->Clear();
            for (const String& line : lines)
                strings->Add(line);
        } catch (...) {
            strings->EndUpdate();
            throw;
        }
        strings->EndUpdate();
        return;
    }

    if (const TPropInfo* prop = GetPropInfo(*target, last)) {
        ReadPublished(*target, *prop, errorPath);
        return;
    }
    // Tells the Define* methods, which DefineProperties calls, which name to read. Handled records
    // whether one of them read it.
    st.PendingName = last;
    st.Handled = false;
    try {
        CallDefineProperties(*target, *this);
    } catch (const EReadError&) {
        // Read errors pass through unchanged, so messages are not wrapped twice. Other exceptions
        // gain the property's path.
        throw;
    } catch (const Exception& e) {
        throw EReadError("Error reading " + errorPath + ": " + e.what());
    }
    bool handled = st.Handled;
    st.PendingName.clear();
    st.Handled = false;
    // When nothing took the name, its value is still unread, and the property is unknown.
    if (!handled) UnknownProperty(objectPath, path);
}

// Reads the value in the form that prop.Kind requires and hands it to the setter. Component
// references are deferred to ResolveFixups.
void TReader::ReadPublished(TPersistent& instance, const TPropInfo& prop, const String& errorPath) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    // The value's line is taken before it is read, for the "Invalid property value" message.
    const int line = lex.Line();
    auto invalid = [&]() {
        throw EReadError("Error reading " + errorPath + ": Invalid property value on line " +
                         std::to_string(line));
    };
    // Setters raise the errors of their own classes; they reach the caller as read errors.
    auto apply = [&](const std::function<void()>& set) {
        try {
            set();
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            throw EReadError("Error reading " + errorPath + ": " + e.what());
        }
    };

    switch (prop.Kind) {
    case TPropKind::pkInteger: {
        Int64 v = 0;
        // When the property supplies IdentToInt, an identifier such as a named constant may stand
        // for the number. A name it does not know is invalid.
        if (lex.Peek().Kind == TTokenKind::tkSymbol && prop.IdentToInt) {
            if (!prop.IdentToInt(lex.Peek().Text, v)) invalid();
            lex.Next();
        } else {
            // ReadInteger checks the Integer range, while pkInt64 below accepts any 64-bit value.
            v = ReadInteger();
        }
        apply([&] { prop.SetOrd(instance, v); });
        break;
    }
    case TPropKind::pkInt64: {
        Int64 v = 0;
        if (lex.Peek().Kind == TTokenKind::tkSymbol && prop.IdentToInt) {
            if (!prop.IdentToInt(lex.Peek().Text, v)) invalid();
            lex.Next();
        } else {
            v = ReadInt64();
        }
        apply([&] { prop.SetOrd(instance, v); });
        break;
    }
    case TPropKind::pkFloat: {
        Extended v = ReadFloat();
        apply([&] { prop.SetFloat(instance, v); });
        break;
    }
    case TPropKind::pkString: {
        String v = ReadString();
        apply([&] { prop.SetString(instance, v); });
        break;
    }
    case TPropKind::pkBoolean: {
        bool v = ReadBoolean();
        apply([&] { prop.SetOrd(instance, v ? 1 : 0); });
        break;
    }
    case TPropKind::pkEnum: {
        // An enum is a name or an index. With Names {a, b, c}, "b" gives 1 and "3" is invalid.
        // Names compare case-insensitively.
        Int64 v = -1;
        const std::size_t count = prop.Names ? prop.Names->size() : 0;
        if (lex.Peek().Kind == TTokenKind::tkInteger) {
            v = ReadInt64();
        } else {
            String ident = ReadIdent();
            for (std::size_t i = 0; i < count; ++i)
                if (SameText((*prop.Names)[i], ident)) v = static_cast<Int64>(i);
        }
        // An unknown name leaves v at -1, which this range check rejects.
        if (v < 0 || v >= static_cast<Int64>(count)) invalid();
        apply([&] { prop.SetOrd(instance, v); });
        break;
    }
    case TPropKind::pkSet: {
        if (!IsChar(lex.Peek(), '[')) lex.Error("'[' expected but " + Describe(lex.Peek()) + " found");
        lex.Next();
        UInt64 bits = 0;
        // Bits come from positions in Names, so only the first 64 names can be used.
        const std::size_t count = prop.Names ? std::min<std::size_t>(prop.Names->size(), 64) : 0;
        bool first = true;
        while (!IsChar(lex.Peek(), ']')) {
            if (!first) {
                if (!IsChar(lex.Peek(), ','))
                    lex.Error("',' or ']' expected but " + Describe(lex.Peek()) + " found");
                lex.Next();
            }
            first = false;
            String ident = ReadIdent();
            std::size_t i = 0;
            while (i < count && !SameText((*prop.Names)[i], ident))
                ++i;
            if (i == count) invalid();
            // Example: Names {x, y, z} and [x, z] give bits 0b101, that is 5. [] gives 0, and a
            // repeated name sets the same bit again.
            bits |= UInt64(1) << i;
        }
        lex.Next();
        apply([&] { prop.SetOrd(instance, static_cast<Int64>(bits)); });
        break;
    }
    case TPropKind::pkObject: {
        // In text, an object property can only be written as a collection in <...>.
        auto* collection = dynamic_cast<TCollection*>(prop.GetObject(instance));
        if (collection == nullptr || !IsChar(lex.Peek(), '<')) invalid();
        // The collection becomes a path step so that fixups inside its items can find their holder
        // again. On an exception, ReadProperty's TRestore trims this step.
        st.Path.push_back({&prop, -1});
        try {
            ReadCollectionItems(*collection, true);
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            throw EReadError("Error reading " + errorPath + ": " + e.what());
        }
        st.Path.pop_back();
        break;
    }
    case TPropKind::pkComponent: {
        String name = ReadIdent();
        // nil is set at once. A setter that returns false rejects the value.
        if (SameText(name, "nil")) {
            apply([&] {
                if (!prop.SetComponent(instance, nullptr)) invalid();
            });
            break;
        }
        // Any other name is looked up only after the whole form is read. The current component and
        // path are kept so the holder can be found again.
        TFixup fixup{st.Component, st.Path, st.PathValid, &instance, &prop, name, errorPath, line};
        st.Fixups.push_back(std::move(fixup));
        break;
    }
    }
}

void TReader::ReadCollection(TCollection& collection) {
    ReadCollectionItems(collection, false);
}

// pathKnown is false when called through the public ReadCollection, for example from a
// DefineProperty reader.
void TReader::ReadCollectionItems(TCollection& collection, bool pathKnown) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    if (!IsChar(lex.Peek(), '<')) lex.Error("'<' expected but " + Describe(lex.Peek()) + " found");
    TDepthGuard depth(st.Depth, lex);
    lex.Next();
    // Called from a DefineProperty reader the path from the component is not known, so fixups
    // inside fall back to the objects themselves.
    const bool savedValid = st.PathValid;
    // Once the path is unknown it stays unknown for everything nested inside, and TRestoreValid
    // restores the outer value on exit.
    st.PathValid = st.PathValid && pathKnown;
    struct TRestoreValid {
        bool& Valid;
        bool Saved;
        ~TRestoreValid() { Valid = Saved; }
    } restoreValid{st.PathValid, savedValid};

    TCollectionUpdate update(collection);
    // Existing items are cleared only when at least one item follows, so "<>" leaves the
    // collection's items as they are.
    if (!IsChar(lex.Peek(), '>')) collection.Clear();
    while (!IsChar(lex.Peek(), '>')) {
        if (!IsSymbol(lex.Peek(), "item"))
            lex.Error("'item' expected but " + Describe(lex.Peek()) + " found");
        lex.Next();
        if (IsChar(lex.Peek(), '[')) {
            lex.Next();
            // The [n] index is checked as an Integer but otherwise ignored, and items are appended
            // in the order they are read.
            ReadInteger();
            if (!IsChar(lex.Peek(), ']')) lex.Error("']' expected but " + Describe(lex.Peek()) + " found");
            lex.Next();
        }
        TCollectionItem* item = collection.Add();
        // The item's position lets ResolveFixups find the same item again.
        st.Path.push_back({nullptr, item->Index()});
        while (!IsSymbol(lex.Peek(), "end")) {
            if (lex.Peek().Kind != TTokenKind::tkSymbol)
                lex.Error("Property name or 'end' expected but " + Describe(lex.Peek()) + " found");
            ReadProperty(*item);
        }
        lex.Next();
        st.Path.pop_back();
    }
    lex.Next();
}

void TReader::DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc&, bool) {
    TState& st = *FState;
    // DefineProperties calls this for every property it defines. Only the first call naming the
    // pending property reads it, and the writer callback is ignored here.
    if (st.Handled || st.PendingName.empty() || !SameText(name, st.PendingName) || !readData) return;
    st.Handled = true;
    readData(*this);
}

void TReader::DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc&,
                                   bool) {
    TState& st = *FState;
    if (st.Handled || st.PendingName.empty() || !SameText(name, st.PendingName) || !readData) return;
    st.Handled = true;
    TLexer& lex = st.Lexer;
    // The bytes are handed to readData as a memory stream positioned at its start.
    if (lex.Peek().Kind != TTokenKind::tkBinary)
        lex.Error("Binary value expected but " + Describe(lex.Peek()) + " found");
    String bytes = lex.Next().Text;
    TMemoryStream data;
    if (!bytes.empty()) data.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    data.SetPosition(0);
    readData(data);
}

// ---------------------------------------------------------------- Components

void TReader::ReadHeader(String& name, String& className) {
    // Accepts "object Button1: TButton", or "object TButton" without a name. An optional [n] after
    // the header is read and ignored.
    TLexer& lex = FState->Lexer;
    if (!IsSymbol(lex.Peek(), "object"))
        lex.Error("'object' expected but " + Describe(lex.Peek()) + " found");
    lex.Next();
    String first = ReadIdent();
    if (IsChar(lex.Peek(), ':')) {
        lex.Next();
        name = first;
        className = ReadIdent();
    } else {
        name.clear();
        className = first;
    }
    // Neither part may be dotted, and the class may not be a '-' symbol. className is never empty,
    // because a symbol has at least one character.
    if (name.find('.') != String::npos || className.find('.') != String::npos || className[0] == '-')
        lex.Error("Invalid object header");
    if (IsChar(lex.Peek(), '[')) {
        lex.Next();
        ReadInteger();
        if (!IsChar(lex.Peek(), ']')) lex.Error("']' expected but " + Describe(lex.Peek()) + " found");
        lex.Next();
    }
}

void TReader::ReadComponentBody(TComponent* component) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    // csReading covers the body. It is cleared at "end", and ReadRootComponent clears it if an
    // exception cuts the body short.
    component->SetComponentStateFlag(TComponentStateItem::csReading, true);
    for (;;) {
        const TToken& t = lex.Peek();
        if (IsSymbol(t, "end")) {
            lex.Next();
            break;
        }
        if (IsSymbol(t, "object")) {
            ReadChild(component);
            continue;
        }
        if (t.Kind != TTokenKind::tkSymbol)
            lex.Error("Property name, 'object' or 'end' expected but " + Describe(t) + " found");
        TComponent* savedComponent = st.Component;
        st.Component = component;
        // Each top-level assignment starts from the component with an empty, valid path. The saved
        // component is restored so a child's body does not change the parent's.
        st.Path.clear();
        st.PathValid = true;
        ReadProperty(*component);
        st.Component = savedComponent;
    }
    component->SetComponentStateFlag(TComponentStateItem::csReading, false);
}

void TReader::ReadChild(TComponent* parent) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    TDepthGuard depth(st.Depth, lex);
    const int line = lex.Line();
    String name, className;
    ReadHeader(name, className);
    const TRegisteredClass& cls = FindClass(className);
    if (!cls.IsComponentClass()) lex.Error("Class " + className + " is not a component class", line);

    TComponent* root = FRoot;
    // Every child, however deeply nested, is owned by the root and looked up by name there. An
    // existing one of the right class is reused rather than created.
    TComponent* child = name.empty() ? nullptr : root->FindComponent(name);
    if (child != nullptr && !cls.IsInstance(child))
        throw EReadError("Error reading " + name + ": A component named " + name +
                         " already exists on line " + std::to_string(line));
    if (child == nullptr) {
        child = cls.CreateComponent(root);
        // The life token lets undo skip a created component that has already been destroyed.
        st.Created.emplace_back(child, child->LifeToken());
        child->SetComponentStateFlag(TComponentStateItem::csLoading, true);
        try {
            child->SetName(name);
        } catch (const Exception& e) {
            throw EReadError("Error reading " + name + ": " + e.what() + " on line " + std::to_string(line));
        }
    } else {
        child->SetComponentStateFlag(TComponentStateItem::csLoading, true);
    }
    st.Loaded.push_back(child);
    // The parent is set only for components that have parents. Ownership always stays with the
    // root.
    if (child->HasParent()) child->SetParentComponent(parent);
    ReadComponentBody(child);
}

// Sets every deferred component reference now that all components exist. References that cannot be
// found are kept in FUnresolved rather than raised.
void TReader::ResolveFixups() {
    TState& st = *FState;
    TComponent* root = FRoot;
    for (TFixup& f : st.Fixups) {
        // Find the object again by its path: a collection read twice has replaced its items.
        TPersistent* target = f.Instance;
        // Each collection item passed on the way to the holder, as (collection, ID).
        // TUnresolvedReference::Holder later uses them to check that the holder still lives.
        std::vector<std::pair<TCollection*, int>> items;
        if (f.PathValid) {
            // The path is walked again from the component, fetching each object afresh.
            target = f.Component;
            for (const TPathStep& step : f.Path) {
                if (target == nullptr) break;
                if (step.Prop != nullptr) {
                    target = step.Prop->GetObject(*target);
                } else {
                    auto* collection = dynamic_cast<TCollection*>(target);
                    TCollectionItem* item = collection != nullptr && step.Index < collection->Count()
                                                ? collection->Items(step.Index)
                                                : nullptr;
                    if (item != nullptr) items.emplace_back(collection, item->ID());
                    target = item;
                }
            }
            // A fixup whose holder has gone, or whose property there is no longer the same one, is
            // dropped without a message.
            if (target == nullptr || GetPropInfo(*target, f.Prop->Name) != f.Prop) continue;
        } else if (auto* item = dynamic_cast<TCollectionItem*>(target);
                   item != nullptr && item->Collection() != nullptr) {
            // When the path is not tracked, the holder itself is used, and its own collection and
            // ID are recorded if it is an item.
            items.emplace_back(item->Collection(), item->ID());
        }
        TComponent* found = nullptr;
        const std::size_t dot = f.Reference.find('.');
        // Lookup order: the root's own name, then the root's components for undotted names, then
        // the hook. "DataModule1.Query1" asks the hook for DataModule1 and finds Query1 in it. A
        // name with two dots finds nothing.
        if (SameText(f.Reference, root->Name()))
            found = root;
        else if (dot == String::npos)
            found = root->FindComponent(f.Reference);
        // A component of another form or data module: "Module.Component", or a bare name that is
        // itself such a module; the application says which modules exist.
        if (found == nullptr && FindGlobalComponentHook()) {
            if (dot == String::npos) {
                found = FindGlobalComponentHook()(f.Reference);
            } else if (f.Reference.find('.', dot + 1) == String::npos) {
                if (TComponent* module = FindGlobalComponentHook()(f.Reference.substr(0, dot)))
                    found = module->FindComponent(f.Reference.substr(dot + 1));
            }
        }
        // An unknown reference leaves the property unchanged and is reported through
        // UnresolvedReferences.
        if (found == nullptr) {
            TUnresolvedReference r;
            r.Component = f.Component != nullptr ? f.Component->Name() : String();
            // The message path names the object that holds the property; the property's own
            // path is what follows the component's name.
            r.Property = f.ErrorPath;
            if (f.Component != nullptr) {
                const String prefix = NamePathOf(*f.Component) + ".";
                // Example: when the component's name path is P and ErrorPath is "P.Font.Link",
                // Property becomes "Font.Link".
                if (r.Property.compare(0, prefix.size(), prefix) == 0) r.Property.erase(0, prefix.size());
            }
            r.Name = f.Reference;
            r.Line = f.Line;
            // The token lets ComponentAlive and Holder tell later whether the component still
            // exists.
            if (f.Component != nullptr) r.FComponentLife = f.Component->LifeToken();
            r.FHolder = target;
            r.FProp = f.Prop;
            r.FItems = std::move(items);
            FUnresolved.push_back(std::move(r));
            continue;
        }
        bool ok = false;
        try {
            // A setter that returns false rejects the component, which is a read error.
            ok = f.Prop->SetComponent(*target, found);
        } catch (const Exception& e) {
            throw EReadError("Error reading " + f.ErrorPath + ": " + e.what());
        }
        if (!ok)
            throw EReadError("Error reading " + f.ErrorPath + ": Invalid property value on line " +
                             std::to_string(f.Line));
    }
    // Fixups are cleared only after every fixup succeeded or was recorded as unresolved.
    st.Fixups.clear();
}

namespace {
// A unique name for a root read into an owner that already has a component of the form's name.
String FindUniqueName(TComponent* root, const String& name) {
    // Example: when the owner already has another Form1, the candidates are Form1_1, Form1_2 and
    // so on. A name held by the root itself counts as free.
    TComponent* owner = root->Owner();
    if (owner == nullptr) return name;
    TComponent* existing = owner->FindComponent(name);
    if (existing == nullptr || existing == root) return name;
    for (int i = 1;; ++i) {
        String candidate = name + "_" + std::to_string(i);
        existing = owner->FindComponent(candidate);
        if (existing == nullptr || existing == root) return candidate;
    }
}
} // namespace

// The entry point of a read. With a null root, the header's class is created with no owner. The
// read goes header, body, end-of-file check, fixups, then Loaded for every component, and any
// failure undoes the read.
TComponent* TReader::ReadRootComponent(TComponent* root) {
    TState& st = *FState;
    TLexer& lex = st.Lexer;
    const bool createdRoot = root == nullptr;
    std::weak_ptr<void> rootLife;
    try {
        const int line = lex.Line();
        String name, className;
        ReadHeader(name, className);
        if (root == nullptr) {
            const TRegisteredClass& cls = FindClass(className);
            if (!cls.IsComponentClass()) lex.Error("Class " + className + " is not a component class", line);
            root = cls.CreateComponent(nullptr);
        }
        rootLife = root->LifeToken();
        FRoot = root;
        root->SetComponentStateFlag(TComponentStateItem::csLoading, true);
        st.Loaded.push_back(root);
        // The root is renamed only when the header's name differs from its current name, ignoring
        // case.
        if (!name.empty() && !SameText(root->Name(), name)) {
            try {
                root->SetName(FindUniqueName(root, name));
            } catch (const Exception& e) {
                throw EReadError("Error reading " + name + ": " + e.what() + " on line " +
                                 std::to_string(line));
            }
        }
        ReadComponentBody(root);
        // Anything after the root's "end" is an error.
        if (lex.Peek().Kind != TTokenKind::tkEOF)
            lex.Error("End of file expected but " + Describe(lex.Peek()) + " found");
        ResolveFixups();
    } catch (...) {
        // Undo the read: what existed is taken out of loading, what the read created goes.
        for (TComponent* c : st.Loaded) {
            c->SetComponentStateFlag(TComponentStateItem::csLoading, false);
            c->SetComponentStateFlag(TComponentStateItem::csReading, false);
        }
        st.Loaded.clear();
        // Components are deleted newest first, skipping any whose life token has expired.
        for (auto it = st.Created.rbegin(); it != st.Created.rend(); ++it)
            if (!it->second.expired()) delete it->first;
        st.Created.clear();
        // The root is deleted only when this read created it and it still exists.
        if (createdRoot && root != nullptr && !rootLife.expired()) delete root;
        FRoot = nullptr;
        throw;
    }

    // Every component hears Loaded, in reading order, even when one of them raises; the first
    // exception goes on afterwards, and the read is undone as any failed read is.
    std::exception_ptr first;
    for (TComponent* c : st.Loaded) {
        // csReading is cleared before Loaded, and csLoading after it, even when Loaded throws.
        c->SetComponentStateFlag(TComponentStateItem::csReading, false);
        try {
            c->Loaded();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
        c->SetComponentStateFlag(TComponentStateItem::csLoading, false);
    }
    st.Loaded.clear();
    // A failure in Loaded deletes what the read created. Components that already existed keep the
    // values that were read.
    if (first) {
        for (auto it = st.Created.rbegin(); it != st.Created.rend(); ++it)
            if (!it->second.expired()) delete it->first;
        st.Created.clear();
        if (createdRoot && !rootLife.expired()) delete root;
        FRoot = nullptr;
        std::rethrow_exception(first);
    }
    // On success the created components stay, and only the bookkeeping is dropped.
    st.Created.clear();
    return root;
}

// ---------------------------------------------------------------- Helpers

std::function<TComponent*(const String&)>& FindGlobalComponentHook() {
    // Heap-allocated and never freed, so it stays usable during static destruction. An empty
    // function means no global lookup.
    static auto* hook = new std::function<TComponent*(const String&)>;
    return *hook;
}

void SetFindGlobalComponent(std::function<TComponent*(const String& name)> finder) {
    FindGlobalComponentHook() = std::move(finder);
}

void WriteComponentToStream(TStream& stream, TComponent* component) {
    TWriter writer(stream);
    writer.WriteRootComponent(component);
}

namespace {
// Per thread, so reads on different threads each see their own file name.
thread_local String gReadingFormFile;

// Names the file being read for the length of one read; a form read from a string or stream
// inside it (by a Loaded handler) names none.
class TReadingFormFile {
public:
    // Swaps in the new name and keeps the old one. The destructor puts it back, so a nested read
    // restores the outer file's name.
    explicit TReadingFormFile(String fileName)
        : FSaved(std::exchange(gReadingFormFile, std::move(fileName))) {}
    ~TReadingFormFile() { gReadingFormFile = std::move(FSaved); }
    TReadingFormFile(const TReadingFormFile&) = delete;
    TReadingFormFile& operator=(const TReadingFormFile&) = delete;

private:
    String FSaved;
};
} // namespace

const String& ReadingFormFile() {
    return gReadingFormFile;
}

TComponent* ReadComponentFromStream(TStream& stream, TComponent* root) {
    // An empty name marks a read that does not come from a file.
    TReadingFormFile file{String()};
    TReader reader(stream);
    return reader.ReadRootComponent(root);
}

TComponent* ReadComponentFromStream(TStream& stream, TComponent* root,
                                    std::vector<TUnresolvedReference>& unresolved) {
    TReadingFormFile file{String()};
    TReader reader(stream);
    TComponent* result = reader.ReadRootComponent(root);
    // The unresolved references are copied out before the reader is destroyed.
    unresolved = reader.UnresolvedReferences();
    return result;
}

String ComponentToString(TComponent* component) {
    TStringStream stream;
    WriteComponentToStream(stream, component);
    return stream.DataString();
}

String ComponentToString(TComponent* component, const std::vector<TUnresolvedReference>& keep) {
    TStringStream stream;
    TWriter writer(stream);
    writer.KeepReferences(&keep);
    writer.WriteRootComponent(component);
    return stream.DataString();
}

TComponent* StringToComponent(std::string_view text, TComponent* root) {
    TStringStream stream(text);
    return ReadComponentFromStream(stream, root);
}

void WriteComponentFile(const String& fileName, TComponent* component) {
    WriteComponentFile(fileName, component, {});
}

void WriteComponentFile(const String& fileName, TComponent* component,
                        const std::vector<TUnresolvedReference>& keep) {
    // The whole form is built in memory first, so a failing component leaves the old file alone.
    String text = ComponentToString(component, keep);
    SaveFileSafely(
        fileName, [&](TStream& stream) { stream.WriteBuffer(text.data(), static_cast<Int64>(text.size())); });
}

TComponent* ReadComponentFile(const String& fileName, TComponent* root) {
    std::vector<TUnresolvedReference> unused;
    return ReadComponentFile(fileName, root, unused);
}

TComponent* ReadComponentFile(const String& fileName, TComponent* root,
                              std::vector<TUnresolvedReference>& unresolved) {
    TFileStream stream(fileName, fmOpenRead);
    std::error_code error;
    // The name is made absolute and normalised. If that fails, the name is used as given.
    const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
    TReadingFormFile file(error ? fileName : absolute.lexically_normal().string());
    TReader reader(stream);
    TComponent* result = reader.ReadRootComponent(root);
    unresolved = reader.UnresolvedReferences();
    return result;
}

// ---------------------------------------------------------------- Unresolved references

String TUnresolvedReference::Text() const {
    String text = Component.empty() ? Property : Component + "." + Property;
    text += " = " + Name;
    if (Line > 0) text += " (line " + std::to_string(Line) + ")";
    return text;
}

bool TUnresolvedReference::ComponentAlive() const {
    return !FComponentLife.expired();
}

TPersistent* TUnresolvedReference::Holder() const {
    // The holder counts as alive only while its component lives and every recorded collection
    // still has the item with the recorded ID.
    if (FHolder == nullptr || FComponentLife.expired()) return nullptr;
    // Each collection is checked only once the item holding it is known to live.
    for (const auto& [collection, id] : FItems)
        if (collection->FindItemID(id) == nullptr) return nullptr;
    return FHolder;
}

bool TUnresolvedReference::Pending() const {
    TPersistent* holder = Holder();
    // Still pending while the holder exists and its property is still empty.
    return holder != nullptr && FProp != nullptr && FProp->GetObject(*holder) == nullptr;
}

} // namespace plat
