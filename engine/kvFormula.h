#pragma once
// Formulas of calculated summaries: the parser that turns a formula into a tree of tokens, and
// the evaluation of that tree for any cell of a view.
//
// A formula combines references to other summaries ("Sales" or "Sales"."Average"), numbers in
// the locale's decimal notation, * / + -, the comparisons < > = <= >= <>, brackets, the functions
// SIN, COS, EXP, LOG, CORR, ROUND, POWER and IF in any letter case. Carriage returns and line
// feeds are ignored everywhere, blanks outside double quotes. * and / bind before + and -, which
// bind before the comparisons; every level is left-associative.
//
// Formulas travel in saved pivot states, so their text is untrusted: its length and nesting are
// capped, and neither parsing nor evaluation recurses deeper than the nesting cap. Evaluation
// never raises: a cell without a result (a division by zero, a false IF without else, a result
// that is not finite) simply has no value.

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvConsts.h"

namespace kv {

class TGridInfo;
class TSummaryInfo;
class TSummarySettings;
class TSummaryState;
class TFormulaParser;
// The formula editor; it implements TFormulaCaret.
class TfmFormula;

// What the parser needs of the formula editor: the view and the summary being edited (left out
// of the summaries a formula may name), and the caret, which a parse error moves to its place.
class TFormulaCaret {
public:
    virtual ~TFormulaCaret() = default;
    virtual TGridInfo* FormulaGridInfo() const = 0;
    virtual TSummaryInfo* FormulaSummaryInfo() const = 0;
    // pos: 1-based character position in the formula as the user wrote it.
    virtual void SetFormulaCaret(Integer pos) = 0;
    // The summary whose formula is edited, among the settings it belongs to (a dialog's working
    // copy, whose formulas may differ from the view's): a formula that leads back to it through
    // other calculated summaries is refused. Null when there is none to check.
    virtual TSummaryInfo* FormulaEditedInfo() const { return nullptr; }
};

// A formula that cannot be parsed. Pos is the 1-based character position of the fault in the
// formula as written (blanks and line breaks included), always inside the formula (1 for an
// empty one).
class EParseError : public Exception {
public:
    // textPos: the 1-based position in the parser's cleaned text, mapped back to the formula as
    // written; the editor's caret, when there is one, goes there.
    EParseError(TFormulaCaret* form, const TFormulaParser* parser, Integer textPos, const String& msg);
    Integer Pos() const { return FPos; }

private:
    Integer FPos;
};

// Token types; 12 is not used, and a type above 21 evaluates to 0.
namespace tt {
inline constexpr Integer Number = -1;
inline constexpr Integer Reference = 0;
inline constexpr Integer Mul = 1, Div = 2, Add = 3, Sub = 4, Brackets = 5;
inline constexpr Integer Sin = 6, Cos = 7, Exp = 8, Log = 9, Round = 10, Power = 11;
inline constexpr Integer Less = 13, Greater = 14, Equal = 15, LessEqual = 16, GreaterEqual = 17,
                         NotEqual = 18;
inline constexpr Integer If2 = 19, If3 = 20, Corr = 21;
} // namespace tt

// One node of a formula's tree. The parser owns every token; operands are references into its
// list, created before the tokens that use them.
class TToken : public TObject {
public:
    TToken() = default;
    explicit TToken(const String& name) : Name(name) {}

    // "%&" and letters: a name for tracing a tree, unique within one parser.
    String Name;
    // The number of characters of the cleaned formula the token stands for.
    Integer Length = 0;
    TToken* Second = nullptr;
    TToken* First = nullptr;
    TToken* Condition = nullptr;
    Double Value = 0;
    Integer TokenType = tt::Number;
    // A summary reference: the summary and the function read from it (a separate field here,
    // where the operand slots of other tokens are).
    TSummaryInfo* Summary = nullptr;
    TFunction Function = TFunction::stSum;
    // False when the token has no value for the cell being evaluated.
    bool HasValue = true;

    // The value from the operands' values, which must be computed already: the parser computes
    // its tokens in creation order, so no evaluation recurses however deep the tree. Sets HasValue.
    Double GetTokenValue();
};

// Parses a formula once and evaluates it for any number of cells.
class TFormulaParser : public TObject {
public:
    // Nothing longer than this many bytes, and no deeper nesting of brackets and calls, is
    // parsed: beyond either "Incorrect symbol string" is raised at the place reached.
    static constexpr Integer MaxFormulaLength = 65536;
    static constexpr Integer MaxNesting = 256;
    // How deep calculated summaries may refer to calculated summaries.
    static constexpr Integer MaxReferenceDepth = 16;

    // For the editor: the view and the edited summary are the form's; an error moves its caret.
    TFormulaParser(const String& formula, TFormulaCaret* form);
    // For evaluation of info's cells.
    TFormulaParser(const String& formula, TGridInfo* gridInfo, TSummaryInfo* info);
    ~TFormulaParser() override;
    TFormulaParser(const TFormulaParser&) = delete;
    TFormulaParser& operator=(const TFormulaParser&) = delete;

    // Sets the view and the summary and parses again without a form.
    void ReParse(TGridInfo* gridInfo, TSummaryInfo* info);
    // The parse itself; EParseError when the formula is not one.
    void DoReparse(TFormulaCaret* form);

    // The formula's value at one cell (one member index per active dimension); false when the
    // cell has no value. Never raises.
    bool GetAggregate(const TIntegerArray* sumIndex, Double& value);

    // A number token (type -1) holding value.
    TToken* CreateValueToken(Double value);
    // The next token name: "%&aa", "%&ab", ... "%&zz", then three letters and more.
    String GetTokenName();
    // The token of a name; EParseError "Incorrect symbol string" at pos for any other text.
    TToken* TokenFromName(std::string_view name, Integer pos);

    const String& Formula() const { return FFormula; }
    TGridInfo* GridInfo() const { return FGridInfo; }
    TSummaryInfo* SummaryInfo() const { return FSummaryInfo; }
    Integer TokenCount() const { return FTokenCount; }
    TToken* Tokens(Integer index) const {
        return &FChunks[static_cast<std::size_t>(index / ChunkSize)]
                       [static_cast<std::size_t>(index % ChunkSize)];
    }
    // The last token created: the root of the tree.
    TToken* Root() const { return FTokenCount == 0 ? nullptr : Tokens(FTokenCount - 1); }
    // The cleaned text (line breaks dropped, blanks outside quotes dropped).
    const String& Text() const { return FText; }
    // The 1-based character position in the formula as written of a 1-based position in the
    // cleaned text; positions past the end give the last character's, an empty text 1.
    Integer MapPosition(Integer textPos) const;
    // Whether the tree still fits the view's summaries: every summary it names is still one of
    // the view's settings and still has the name it was found by.
    bool ReferencesValid() const;

private:
    class TParse;
    friend class TParse;

    TToken* NewToken(Integer type);
    void Clear();
    bool Evaluate(const TIntegerArray& sumIndex, Double& value);

    std::vector<Integer> FPositionMap;
    String FText;
    Integer FNameCounter = 0;
    // The tokens in creation order, in blocks: a long formula makes tens of thousands of them.
    static constexpr Integer ChunkSize = 512;
    std::vector<std::unique_ptr<TToken[]>> FChunks;
    Integer FTokenCount = 0;
    TFormulaCaret* FForm = nullptr;
    TGridInfo* FGridInfo = nullptr;
    TSummaryInfo* FSummaryInfo = nullptr;
    String FFormula;
    // The references with the display names they were found by, for ReferencesValid.
    std::vector<std::pair<TSummaryInfo*, String>> FReferences;
    // The cell's sum index, copied before any reference is read: a reference may run line
    // computations that reuse the view's shared buffers, one of which the caller may have passed.
    TIntegerArray FIndex;
    TPointerArray FHelperStates;
    // The distinct summaries (not calculated) and functions the references read, all at once per
    // cell, and for each reference token (by creation index) its read, -1 for a calculated
    // summary; made at the first evaluation of a tree.
    void MakeReads();
    bool FReadsMade = false;
    std::vector<TSummaryInfo*> FReadSummaries;
    std::vector<TFunction> FReadFunctions;
    std::vector<TSummaryState*> FReadStates;
    std::vector<Double> FReadValues;
    std::unique_ptr<bool[]> FReadHas;
    std::vector<std::pair<Integer, Integer>> FReferenceReads;
};

// How a formula for info leads back to info through the calculated summaries of settings, each
// formula's names read as evaluation reads them (the first other summary of that display name,
// ignoring case): info, the summaries in between and info again; empty when it does not. A
// formula that does not parse counts with the names it holds. A formula naming info itself is not
// a cycle here: the parser knows no such summary.
std::vector<TSummaryInfo*> FindFormulaCycle(const TSummarySettings& settings, const TSummaryInfo* info,
                                            std::string_view formula);

// The aggregate of a calculated summary at a cell, with the summary's cached parser: parsed when
// missing or when the formula, the view or the summaries it names changed (EParseError out of
// here when the formula is not one). False when the cell has no value, and for a summary whose
// evaluation is already under way further up (a cycle) or more than MaxReferenceDepth summaries
// deep: such a cell has no value at any level.
bool CalculatedAggregate(TSummaryInfo& info, std::unique_ptr<TFormulaParser>& parser,
                         const TIntegerArray* sumIndex, Double& value);

} // namespace kv
