// The formula parser of calculated summaries: cleaning with a map back to the formula as
// written, a recursive-descent parser that builds the token tree in post-order, and an
// evaluation that walks the tokens in creation order, so that no tree, however deep, is
// evaluated or freed by recursion.
#include "engine/kvFormula.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// The functions, in the order the table is searched: whether the one-argument form exists with
// its default second argument, and whether the two-argument form exists.
struct TFunctionRow {
    std::string_view Name;
    Integer Type;
    bool OneArgument;
    Double Default;
    bool TwoArguments;
};
constexpr TFunctionRow FunctionTable[] = {
    {"SIN", tt::Sin, true, 0, false},     {"COS", tt::Cos, true, 0, false},
    {"EXP", tt::Exp, true, 0, false},     {"LOG", tt::Log, false, 0, true},
    {"CORR", tt::Corr, true, 0, true},    {"ROUND", tt::Round, true, 1, true},
    {"POWER", tt::Power, false, 0, true},
};

// The summaries being evaluated, outermost first: a calculated summary that names another one
// evaluates it inside its own evaluation. Broken says that a cycle or the depth cap was met
// somewhere below the outermost formula, which then has no value either.
struct TEvaluation {
    std::vector<const TSummaryInfo*> Stack;
    bool Broken = false;
};
TEvaluation& Evaluation() {
    thread_local TEvaluation evaluation;
    return evaluation;
}

class TEvaluationFrame {
public:
    explicit TEvaluationFrame(const TSummaryInfo* info) { Evaluation().Stack.push_back(info); }
    ~TEvaluationFrame() { Evaluation().Stack.pop_back(); }
    TEvaluationFrame(const TEvaluationFrame&) = delete;
    TEvaluationFrame& operator=(const TEvaluationFrame&) = delete;
};

bool OnStack(const TSummaryInfo* info) {
    const auto& stack = Evaluation().Stack;
    return info != nullptr && std::find(stack.begin(), stack.end(), info) != stack.end();
}

// The byte length of a well-formed UTF-8 sequence at s[i], 0 when it is not one (overlong forms,
// surrogates and code points above 10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t n;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool Finite(Double v) {
    return std::isfinite(v);
}

// Refused by the editor after the names of the way round: "CycA" -> "CycB" -> "CycA".
constexpr std::string_view CircularReferenceText = "Circular reference";

// The formula as the parser reads it: line breaks dropped everywhere, blanks outside quotes.
String CleanedFormula(std::string_view formula) {
    String text;
    bool quoted = false;
    for (const char c : formula) {
        if (c == '"') quoted = !quoted;
        if (c != '\r' && c != '\n' && (quoted || c != ' ')) text.push_back(c);
    }
    return text;
}

// A summary named in a cleaned formula: the name between its quotes and the 0-based offset of
// its opening quote.
struct TNamedReference {
    std::string_view Name;
    std::size_t Quote;
};

// The summary references of a cleaned formula in order, read as the parser reads them (a quoted
// text after a reference and a dot names its function); up to the first unclosed quote.
std::vector<TNamedReference> NamedReferences(std::string_view text) {
    std::vector<TNamedReference> references;
    std::size_t i = 0;
    while ((i = text.find('"', i)) != std::string_view::npos) {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) break;
        references.push_back({text.substr(i + 1, close - i - 1), i});
        i = close + 1;
        if (i + 1 < text.size() && text[i] == '.' && text[i + 1] == '"') {
            const std::size_t functionClose = text.find('"', i + 2);
            if (functionClose == std::string_view::npos) break;
            i = functionClose + 1;
        }
    }
    return references;
}

// The first summary of settings other than from with that display name, ignoring case.
TSummaryInfo* ResolveName(const TSummarySettings& settings, std::string_view name, const TSummaryInfo* from) {
    for (int i = 0; i < settings.Count(); ++i) {
        TSummaryInfo* item = settings.Items(i);
        if (item != from && AnsiSameText(item->DisplayName(), name)) return item;
    }
    return nullptr;
}

} // namespace

// ================================================================ EParseError
EParseError::EParseError(TFormulaCaret* form, const TFormulaParser* parser, Integer textPos,
                         const String& msg)
    : Exception(msg), FPos(parser != nullptr ? parser->MapPosition(textPos) : std::max<Integer>(textPos, 1)) {
    if (form != nullptr) form->SetFormulaCaret(FPos);
}

// ================================================================ TToken
Double TToken::GetTokenValue() {
    auto both = [this] {
        return First != nullptr && Second != nullptr && First->HasValue && Second->HasValue;
    };
    auto result = [this](Double v) {
        HasValue = Finite(v);
        Value = HasValue ? v : 0;
        return Value;
    };
    auto none = [this] {
        HasValue = false;
        Value = 0;
        return Value;
    };
    switch (TokenType) {
    case tt::Number:
        HasValue = true;
        return Value;
    case tt::Reference:
    case tt::Corr:
        // Filled by the parser before the tree is evaluated.
        return Value;
    case tt::Mul:
        return both() ? result(First->Value * Second->Value) : none();
    case tt::Div:
        if (!both() || Second->Value == 0) return none();
        return result(First->Value / Second->Value);
    case tt::Add:
        return both() ? result(First->Value + Second->Value) : none();
    case tt::Sub:
        return both() ? result(First->Value - Second->Value) : none();
    case tt::Brackets:
        if (First == nullptr || !First->HasValue) return none();
        return result(First->Value);
    case tt::Sin:
    case tt::Cos:
    case tt::Exp: {
        if (First == nullptr || !First->HasValue) return none();
        const Double a = First->Value;
        return result(TokenType == tt::Sin ? std::sin(a) : TokenType == tt::Cos ? std::cos(a) : std::exp(a));
    }
    case tt::Log: {
        if (!both()) return none();
        const Double a = First->Value, b = Second->Value;
        if (a <= 0 || b <= 0 || b == 1) return none();
        return result(
            static_cast<Double>(std::log(static_cast<Extended>(a)) / std::log(static_cast<Extended>(b))));
    }
    case tt::Round: {
        if (!both() || Second->Value == 0) return none();
        const Double q = First->Value / Second->Value;
        // Beyond 2^63 there is no integer to round to; a double that large has no fraction anyway,
        // but the rounding routine would refuse it.
        if (!Finite(q) || std::fabs(q) >= 9223372036854775808.0) return none();
        return result(static_cast<Double>(Round(q)) * Second->Value);
    }
    case tt::Power:
        return both() ? result(std::pow(First->Value, Second->Value)) : none();
    case tt::Less:
    case tt::Greater:
    case tt::Equal:
    case tt::LessEqual:
    case tt::GreaterEqual:
    case tt::NotEqual: {
        if (!both()) return none();
        const Double a = First->Value, b = Second->Value;
        bool r = false;
        switch (TokenType) {
        case tt::Less:
            r = a < b;
            break;
        case tt::Greater:
            r = a > b;
            break;
        case tt::Equal:
            r = a == b;
            break;
        case tt::LessEqual:
            r = a <= b;
            break;
        case tt::GreaterEqual:
            r = a >= b;
            break;
        default:
            r = a != b;
        }
        HasValue = true;
        Value = r ? 1 : 0;
        return Value;
    }
    case tt::If2:
    case tt::If3: {
        if (Condition == nullptr || !Condition->HasValue) return none();
        TToken* taken = Condition->Value == 1 ? First : TokenType == tt::If3 ? Second : nullptr;
        if (taken == nullptr || !taken->HasValue) return none();
        HasValue = true;
        Value = taken->Value;
        return Value;
    }
    default:
        HasValue = true;
        Value = 0;
        return Value;
    }
}

// ================================================================ the parse
// One parse of the cleaned text. Positions are 0-based byte offsets into the cleaned text; errors
// report them 1-based.
class TFormulaParser::TParse {
public:
    TParse(TFormulaParser& parser, TFormulaCaret* form)
        : P(parser), Form(form), T(parser.FText), Separator(FormatSettings.DecimalSeparator) {}

    void Run() {
        if (T.empty()) Fail(1, LoadResString(_kfpUnknownSymbols));
        Comparison();
        if (At < T.size()) Fail(At + 1, LoadResString(_kfpUnknownSymbols));
    }

private:
    [[noreturn]] void Fail(std::size_t textPos, const String& msg) {
        throw EParseError(Form, &P, static_cast<Integer>(textPos), msg);
    }
    [[noreturn]] void Unexpected() { Fail(At + 1, LoadResString(_kfpUnknownSymbols)); }
    String WithDetail(const TResStringRec& text, std::string_view detail) {
        return LoadResString(text) + ": " + String(detail);
    }

    bool Peek(char c) const { return At < T.size() && T[At] == c; }
    void Expect(char c) {
        if (!Peek(c)) Unexpected();
        ++At;
    }

    TToken* Binary(Integer type, TToken* first, TToken* second, Integer operatorLength) {
        TToken* token = P.NewToken(type);
        token->First = first;
        token->Second = second;
        token->Length = first->Length + second->Length + operatorLength;
        return token;
    }

    TToken* Comparison() {
        TToken* left = Additive();
        for (;;) {
            Integer type;
            Integer length = 2;
            if (T.compare(At, 2, "<=") == 0)
                type = tt::LessEqual;
            else if (T.compare(At, 2, ">=") == 0)
                type = tt::GreaterEqual;
            else if (T.compare(At, 2, "<>") == 0)
                type = tt::NotEqual;
            else {
                length = 1;
                if (Peek('<'))
                    type = tt::Less;
                else if (Peek('>'))
                    type = tt::Greater;
                else if (Peek('='))
                    type = tt::Equal;
                else
                    return left;
            }
            At += static_cast<std::size_t>(length);
            left = Binary(type, left, Additive(), length);
        }
    }

    TToken* Additive() {
        TToken* left = Multiplicative();
        while (Peek('+') || Peek('-')) {
            const Integer type = T[At] == '+' ? tt::Add : tt::Sub;
            ++At;
            left = Binary(type, left, Multiplicative(), 1);
        }
        return left;
    }

    TToken* Multiplicative() {
        TToken* left = Primary();
        while (Peek('*') || Peek('/')) {
            const Integer type = T[At] == '*' ? tt::Mul : tt::Div;
            ++At;
            left = Binary(type, left, Primary(), 1);
        }
        return left;
    }

    // Enters a bracket or a call opened at the current position.
    void Nest() {
        if (++Depth > MaxNesting) Unexpected();
    }

    TToken* Primary() {
        if (At >= T.size()) Fail(T.size(), LoadResString(_kfpUnknownSymbols));
        const char c = T[At];
        // A minus joins the number after it only at the start or right after an opening bracket;
        // anywhere else it is an operator, and an operator cannot start an operand.
        if (IsDigit(c) ||
            (c == '-' && At + 1 < T.size() && IsDigit(T[At + 1]) && (At == 0 || T[At - 1] == '(')))
            return Number();
        if (c == '"') return Reference();
        if (c == '(') {
            const std::size_t start = At;
            Nest();
            ++At;
            TToken* inner = Comparison();
            Expect(')');
            --Depth;
            TToken* token = P.NewToken(tt::Brackets);
            token->First = inner;
            token->Length = static_cast<Integer>(At - start);
            return token;
        }
        if (IsLetter(c)) return Call();
        Unexpected();
    }

    TToken* Number() {
        const std::size_t start = At;
        if (T[At] == '-') ++At;
        const std::size_t intStart = At;
        while (At < T.size() && IsDigit(T[At]))
            ++At;
        const std::size_t intEnd = At;
        if (Peek(Separator)) {
            ++At;
            while (At < T.size() && IsDigit(T[At]))
                ++At;
        }
        String text(T, start, At - start);
        std::replace(text.begin(), text.end(), Separator, '.');
        if (!text.empty() && text.back() == '.') text.pop_back();
        Double value = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec == std::errc::result_out_of_range) {
            // Tiny values read as 0; an integer part longer than any double is no number.
            std::size_t first = intStart;
            while (first < intEnd && T[first] == '0')
                ++first;
            if (intEnd - first > 300) Fail(start + 1, LoadResString(_kfpUnknownSymbols));
            value = 0;
        } else if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !Finite(value)) {
            Fail(start + 1, LoadResString(_kfpUnknownSymbols));
        }
        TToken* token = P.CreateValueToken(value);
        token->Length = static_cast<Integer>(At - start);
        return token;
    }

    TToken* Reference() {
        const std::size_t start = At;
        const std::size_t close = T.find('"', start + 1);
        if (close == String::npos)
            Fail(start + 2, WithDetail(_kfpUnknownSymbols, std::string_view(T).substr(start + 1)));
        const std::string_view name = std::string_view(T).substr(start + 1, close - start - 1);
        TSummaryInfo* summary = FindSummary(name);
        if (summary == nullptr) Fail(start + 2, WithDetail(_kfpUnknownSummary, name));
        At = close + 1;
        TFunction function = TFunction::stSum;
        if (Peek('.')) {
            const std::size_t dot = At;
            if (dot + 1 >= T.size() || T[dot + 1] != '"')
                Fail(dot + 2, WithDetail(_kfpUnknownFunction, "\"\""));
            const std::size_t fclose = T.find('"', dot + 2);
            if (fclose == String::npos)
                Fail(dot + 3, WithDetail(_kfpUnknownFunction, std::string_view(T).substr(dot + 2)));
            const std::string_view fname = std::string_view(T).substr(dot + 2, fclose - dot - 2);
            Integer found = -1;
            for (Integer f = 0; f < FunctionCount && found < 0; ++f)
                if (AnsiSameText(FunctionStrings.At(f), fname)) found = f;
            if (found < 0) Fail(dot + 3, WithDetail(_kfpUnknownFunction, fname));
            function = static_cast<TFunction>(found);
            At = fclose + 1;
        }
        TToken* token = P.NewToken(tt::Reference);
        token->Summary = summary;
        token->Function = function;
        token->Length = static_cast<Integer>(At - start);
        // Each summary once: the check of the references runs before every evaluation.
        if (std::find_if(P.FReferences.begin(), P.FReferences.end(),
                         [&](const auto& r) { return r.first == summary; }) == P.FReferences.end())
            P.FReferences.emplace_back(summary, summary->DisplayName());
        return token;
    }

    // The first setting other than the one being evaluated or edited with that display name.
    TSummaryInfo* FindSummary(std::string_view name) const {
        TSummarySettings* settings = P.FGridInfo != nullptr ? P.FGridInfo->SummarySettings() : nullptr;
        if (settings == nullptr) return nullptr;
        for (int i = 0; i < settings->Count(); ++i) {
            TSummaryInfo* item = settings->Items(i);
            if (item != P.FSummaryInfo && AnsiSameText(item->DisplayName(), name)) return item;
        }
        return nullptr;
    }

    TToken* Call() {
        const std::size_t start = At;
        while (At < T.size() && IsLetter(T[At]))
            ++At;
        const String name = UpperCase(std::string_view(T).substr(start, At - start));
        const TFunctionRow* row = nullptr;
        for (const TFunctionRow& r : FunctionTable)
            if (r.Name == name) row = &r;
        if ((row == nullptr && name != "IF") || !Peek('(')) {
            At = start;
            Unexpected();
        }
        Nest();
        ++At;
        TToken* args[3] = {Comparison(), nullptr, nullptr};
        std::size_t commas[3] = {0, 0, 0};
        std::size_t count = 1;
        const std::size_t most = row == nullptr ? 3 : 2;
        while (Peek(',') && count < most) {
            commas[count] = At;
            ++At;
            args[count++] = Comparison();
        }
        Expect(')');
        --Depth;
        const Integer length = static_cast<Integer>(At - start);
        if (row == nullptr) {
            if (count < 2) {
                --At;
                Unexpected();
            }
            TToken* token = P.NewToken(count == 3 ? tt::If3 : tt::If2);
            token->Condition = args[0];
            token->First = args[1];
            token->Second = args[2];
            token->Length = length;
            return token;
        }
        if (count == 1 && !row->OneArgument) {
            --At;
            Unexpected();
        }
        if (count == 2 && !row->TwoArguments) Fail(commas[1] + 1, LoadResString(_kfpUnknownSymbols));
        if (row->Type == tt::Corr) {
            // The correlation is taken between two summaries of the cube over the cells of a line;
            // anything but two plain references to such summaries has no meaning here.
            auto plain = [](const TToken* t) {
                return t != nullptr && t->TokenType == tt::Reference && t->Summary != nullptr &&
                       !t->Summary->GetCalculated();
            };
            if (count != 2 || !plain(args[0]) || !plain(args[1]))
                Fail(start + 1, WithDetail(_kfpUnknownFunction, "CORR"));
        }
        if (count == 1) args[1] = P.CreateValueToken(row->Default);
        TToken* token = P.NewToken(row->Type);
        token->First = args[0];
        token->Second = args[1];
        token->Length = length;
        return token;
    }

    TFormulaParser& P;
    TFormulaCaret* Form;
    const String& T;
    const char Separator;
    std::size_t At = 0;
    Integer Depth = 0;
};

// ================================================================ TFormulaParser
TFormulaParser::TFormulaParser(const String& formula, TFormulaCaret* form) : FFormula(formula) {
    DoReparse(form);
}

TFormulaParser::TFormulaParser(const String& formula, TGridInfo* gridInfo, TSummaryInfo* info)
    : FFormula(formula) {
    ReParse(gridInfo, info);
}

TFormulaParser::~TFormulaParser() = default;

void TFormulaParser::Clear() {
    FChunks.clear();
    FTokenCount = 0;
    FReferences.clear();
    FReadsMade = false;
    FReadSummaries.clear();
    FReadFunctions.clear();
    FReferenceReads.clear();
    FNameCounter = 0;
}

void TFormulaParser::ReParse(TGridInfo* gridInfo, TSummaryInfo* info) {
    FGridInfo = gridInfo;
    FSummaryInfo = info;
    DoReparse(nullptr);
}

void TFormulaParser::DoReparse(TFormulaCaret* form) {
    Clear();
    // The form is used only during this parse: the parser outlives the editor that made it.
    struct TFormScope {
        TFormulaCaret*& Form;
        ~TFormScope() { Form = nullptr; }
    } scope{FForm};
    FForm = form;
    if (form != nullptr) {
        FGridInfo = form->FormulaGridInfo();
        FSummaryInfo = form->FormulaSummaryInfo();
    }
    // The cleaned text, and for each of its bytes the character of the formula it came from.
    FText.clear();
    FPositionMap.clear();
    const std::string_view s = FFormula;
    bool quoted = false;
    Integer character = 0;
    for (std::size_t i = 0; i < s.size();) {
        ++character;
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0 || i >= static_cast<std::size_t>(MaxFormulaLength)) {
            // The fault is reported at the character where reading stopped.
            FText.push_back('?');
            FPositionMap.push_back(character);
            throw EParseError(form, this, static_cast<Integer>(FText.size()),
                              LoadResString(_kfpUnknownSymbols));
        }
        const char c = s[i];
        if (c == '"') quoted = !quoted;
        if (c != '\r' && c != '\n' && (quoted || c != ' ')) {
            FText.append(s.data() + i, n);
            FPositionMap.insert(FPositionMap.end(), n, character);
        }
        i += n;
    }
    TParse(*this, form).Run();
    if (form == nullptr) return;
    // Evaluation gives such a formula no value anywhere; the editor says why instead.
    const TSummaryInfo* edited = form->FormulaEditedInfo();
    const TSummarySettings* settings = edited != nullptr ? edited->GetSummarySettings() : nullptr;
    if (settings == nullptr) return;
    const std::vector<TSummaryInfo*> cycle = FindFormulaCycle(*settings, edited, FFormula);
    if (cycle.empty()) return;
    String names;
    for (const TSummaryInfo* item : cycle)
        names += (names.empty() ? "\"" : " -> \"") + item->DisplayName() + "\"";
    // At the name of this formula's reference that starts the way round.
    Integer at = 1;
    for (const TNamedReference& reference : NamedReferences(FText))
        if (ResolveName(*settings, reference.Name, edited) == cycle[1]) {
            at = static_cast<Integer>(reference.Quote) + 2;
            break;
        }
    throw EParseError(form, this, at, String(CircularReferenceText) + ": " + names);
}

Integer TFormulaParser::MapPosition(Integer textPos) const {
    if (FPositionMap.empty()) return 1;
    const Integer last = static_cast<Integer>(FPositionMap.size());
    return FPositionMap[static_cast<std::size_t>(std::clamp(textPos, 1, last) - 1)];
}

TToken* TFormulaParser::NewToken(Integer type) {
    if (FTokenCount % ChunkSize == 0) FChunks.push_back(std::make_unique<TToken[]>(ChunkSize));
    TToken* token = Tokens(FTokenCount++);
    token->Name = GetTokenName();
    token->TokenType = type;
    return token;
}

TToken* TFormulaParser::CreateValueToken(Double value) {
    TToken* token = NewToken(tt::Number);
    token->Value = value;
    return token;
}

String TFormulaParser::GetTokenName() {
    // Two letters for the first 676 names, then three for the next 26^3, and so on.
    UInt64 n = static_cast<UInt64>(FNameCounter++);
    std::size_t width = 2;
    UInt64 capacity = 26 * 26;
    while (n >= capacity) {
        n -= capacity;
        ++width;
        capacity *= 26;
    }
    String name(2 + width, 'a');
    name[0] = '%';
    name[1] = '&';
    for (std::size_t k = name.size(); k > 2; --k) {
        name[k - 1] = static_cast<char>('a' + n % 26);
        n /= 26;
    }
    return name;
}

TToken* TFormulaParser::TokenFromName(std::string_view name, Integer pos) {
    bool wellFormed = name.size() >= 4 && name.size() <= 14 && name[0] == '%' && name[1] == '&';
    UInt64 index = 0;
    if (wellFormed) {
        UInt64 offset = 0, capacity = 26 * 26;
        for (std::size_t width = 2; width < name.size() - 2; ++width) {
            offset += capacity;
            capacity *= 26;
        }
        for (std::size_t k = 2; k < name.size() && wellFormed; ++k) {
            wellFormed = name[k] >= 'a' && name[k] <= 'z';
            index = index * 26 + static_cast<UInt64>(name[k] - 'a');
        }
        index += offset;
    }
    if (!wellFormed || index >= static_cast<UInt64>(FTokenCount))
        throw EParseError(FForm, this, pos, LoadResString(_kfpUnknownSymbols));
    return Tokens(static_cast<Integer>(index));
}

bool TFormulaParser::ReferencesValid() const {
    if (FReferences.empty()) return true;
    TSummarySettings* settings = FGridInfo != nullptr ? FGridInfo->SummarySettings() : nullptr;
    if (settings == nullptr) return false;
    for (const auto& [summary, name] : FReferences) {
        // Compared by address before the summary is touched: it may have been freed.
        bool present = false;
        for (int i = 0; i < settings->Count() && !present; ++i)
            present = settings->Items(i) == summary;
        if (!present || summary->FDisplayName != name) return false;
    }
    return true;
}

bool TFormulaParser::GetAggregate(const TIntegerArray* sumIndex, Double& value) {
    if (FTokenCount == 0 || sumIndex == nullptr) return false;
    // A cell on a hidden member has no value, whatever its formula would make of zeros.
    if (FGridInfo != nullptr && !FGridInfo->IsVisible(*sumIndex)) return false;
    TEvaluation& evaluation = Evaluation();
    if (OnStack(FSummaryInfo) || evaluation.Stack.size() >= static_cast<std::size_t>(MaxReferenceDepth)) {
        evaluation.Broken = true;
        return false;
    }
    const bool outermost = evaluation.Stack.empty();
    if (outermost) evaluation.Broken = false;
    bool result;
    {
        TEvaluationFrame frame(FSummaryInfo);
        try {
            result = Evaluate(*sumIndex, value);
        } catch (...) {
            // A custom aggregate function of the application, or a nested formula that no longer
            // parses: the cell has no value, and nothing escapes to the grid.
            evaluation.Broken = true;
            result = false;
        }
    }
    if (evaluation.Broken) result = false;
    if (outermost) evaluation.Broken = false;
    return result;
}

void TFormulaParser::MakeReads() {
    FReadSummaries.clear();
    FReadFunctions.clear();
    FReferenceReads.clear();
    for (Integer k = 0; k < FTokenCount; ++k) {
        const TToken* token = Tokens(k);
        if (token->TokenType != tt::Reference) continue;
        Integer read = -1;
        if (!token->Summary->GetCalculated()) {
            // A summary named twice (as in IF("D">0,"D",1)) is read once.
            for (std::size_t r = 0; r < FReadSummaries.size() && read < 0; ++r)
                if (FReadSummaries[r] == token->Summary && FReadFunctions[r] == token->Function)
                    read = static_cast<Integer>(r);
            if (read < 0) {
                read = static_cast<Integer>(FReadSummaries.size());
                FReadSummaries.push_back(token->Summary);
                FReadFunctions.push_back(token->Function);
            }
        }
        FReferenceReads.emplace_back(k, read);
    }
    FReadStates.assign(FReadSummaries.size(), nullptr);
    FReadValues.assign(FReadSummaries.size(), 0);
    FReadHas = std::make_unique<bool[]>(FReadSummaries.size() + 1);
    FReadsMade = true;
}

bool TFormulaParser::Evaluate(const TIntegerArray& sumIndex, Double& value) {
    // Our own copy: reading a reference may compute a line, which reuses the view's shared
    // buffers, and the caller's index may be one of them.
    FIndex.SetCount(sumIndex.Count());
    if (sumIndex.Count() > 0) std::copy(sumIndex.List(), sumIndex.List() + sumIndex.Count(), FIndex.List());
    TEvaluation& evaluation = Evaluation();
    if (!FReadsMade) MakeReads();
    // The summaries' totals at the cell, all at once: they share the cell's place in its line.
    const Integer reads = static_cast<Integer>(FReadSummaries.size());
    for (Integer r = 0; r < reads; ++r)
        FReadStates[static_cast<std::size_t>(r)] =
            FReadSummaries[static_cast<std::size_t>(r)]->SummaryState();
    if (FGridInfo != nullptr)
        FGridInfo->GetAggregates(&FIndex, reads, FReadStates.data(), FReadFunctions.data(),
                                 FReadValues.data(), FReadHas.get());
    else
        std::fill_n(FReadHas.get(), reads, false);
    auto nextRead = FReferenceReads.begin();
    for (Integer k = 0; k < FTokenCount; ++k) {
        TToken* token = Tokens(k);
        if (token->TokenType == tt::Reference) {
            // A summary without a value at the cell counts as 0.
            token->Value = 0;
            token->HasValue = true;
            TSummaryInfo* summary = token->Summary;
            while (nextRead != FReferenceReads.end() && nextRead->first < k)
                ++nextRead;
            const Integer read =
                nextRead != FReferenceReads.end() && nextRead->first == k ? nextRead->second : -1;
            Double v = 0;
            bool has = false;
            if (summary->GetCalculated()) {
                has = summary->GetAggregate(&FIndex, TFunction::stSum, v);
            } else if (read >= 0) {
                has = FReadHas[static_cast<std::size_t>(read)];
                v = FReadValues[static_cast<std::size_t>(read)];
            } else {
                has = FGridInfo != nullptr && summary->SummaryState() != nullptr &&
                      FGridInfo->GetAggregate(summary->SummaryState(), &FIndex, token->Function, v);
            }
            if (evaluation.Broken) return false;
            if (has) {
                token->Value = v;
                token->HasValue = Finite(v);
            }
        } else if (token->TokenType == tt::Corr) {
            token->Value = 0;
            token->HasValue = true;
            TSummaryState* x = token->First->Summary->SummaryState();
            TSummaryState* y = token->Second->Summary->SummaryState();
            TSummaryHelpers* helpers = FGridInfo != nullptr ? FGridInfo->SummaryHelpers() : nullptr;
            if (x == nullptr || y == nullptr || helpers == nullptr) continue;
            FHelperStates.SetCount(2);
            FHelperStates.List()[0] = x;
            FHelperStates.List()[1] = y;
            TSummaryHelper* helper = helpers->FindHelper(TSummaryHelperType::shCovariance, &FHelperStates);
            if (helper == nullptr)
                helper = helpers->AddHelper(TSummaryHelperType::shCovariance, &FHelperStates);
            Double v = 0;
            if (helper->GetAggregate(&FIndex, v)) {
                token->Value = v;
                token->HasValue = Finite(v);
            }
        }
    }
    for (Integer k = 0; k < FTokenCount; ++k)
        Tokens(k)->GetTokenValue();
    TToken* root = Root();
    if (!root->HasValue) return false;
    value = root->Value;
    return true;
}

// ================================================================ calculated summaries
std::vector<TSummaryInfo*> FindFormulaCycle(const TSummarySettings& settings, const TSummaryInfo* info,
                                            std::string_view formula) {
    if (info == nullptr) return {};
    // A walk in depth with a stack of its own: a loaded file may chain any number of formulas.
    // A summary explored once cannot lead back to info by another way.
    struct TStep {
        TSummaryInfo* Summary;
        String Text;
        std::vector<TNamedReference> References;
        std::size_t Next = 0;
    };
    std::vector<std::unique_ptr<TStep>> path;
    std::unordered_set<const TSummaryInfo*> seen{info};
    auto enter = [&path](TSummaryInfo* summary, std::string_view text) {
        auto step = std::make_unique<TStep>();
        step->Summary = summary;
        step->Text = CleanedFormula(text);
        step->References = NamedReferences(step->Text);
        path.push_back(std::move(step));
    };
    enter(const_cast<TSummaryInfo*>(info), formula);
    while (!path.empty()) {
        TStep& step = *path.back();
        if (step.Next == step.References.size()) {
            path.pop_back();
            continue;
        }
        TSummaryInfo* next = ResolveName(settings, step.References[step.Next++].Name, step.Summary);
        if (next == info) {
            std::vector<TSummaryInfo*> cycle;
            for (const auto& s : path)
                cycle.push_back(s->Summary);
            cycle.push_back(next);
            return cycle;
        }
        if (next == nullptr || !next->GetCalculated() || !seen.insert(next).second) continue;
        enter(next, next->Formula());
    }
    return {};
}

bool CalculatedAggregate(TSummaryInfo& info, std::unique_ptr<TFormulaParser>& parser,
                         const TIntegerArray* sumIndex, Double& value) {
    TEvaluation& evaluation = Evaluation();
    // Checked before the cached parser is looked at: a cycle must not free the parser that is
    // evaluating further up.
    if (OnStack(&info) ||
        evaluation.Stack.size() >= static_cast<std::size_t>(TFormulaParser::MaxReferenceDepth)) {
        evaluation.Broken = true;
        return false;
    }
    // Without a view (a summary added to a dialog's working copy) there is nothing to name.
    if (info.Formula().empty() || info.GridInfo() == nullptr) {
        parser.reset();
        return false;
    }
    if (!parser || parser->Formula() != info.Formula() || parser->GridInfo() != info.GridInfo() ||
        parser->SummaryInfo() != &info || !parser->ReferencesValid()) {
        parser.reset();
        parser = std::make_unique<TFormulaParser>(info.Formula(), info.GridInfo(), &info);
    }
    return parser->GetAggregate(sumIndex, value);
}

} // namespace kv
