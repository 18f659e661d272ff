#include "engine/ui/kvFormula.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "foundation/kvResStr.h"

namespace kv {

namespace {

// The names of the formula functions that take arguments in brackets, as the parser knows them.
constexpr std::string_view FunctionNames[] = {"SIN", "COS", "EXP", "LOG", "CORR", "ROUND", "POWER"};

bool IsLeadByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The text as the rich edit counts it: one position per character (code point), the CR and the
// LF of a line break one each. Bytes keeps where each character starts, plus the end.
struct TCharText {
    explicit TCharText(const String& text) : Text(text) {
        for (size_t i = 0; i < text.size(); ++i)
            if (IsLeadByte(text[i])) Bytes.push_back(i);
        Bytes.push_back(text.size());
    }
    Integer Count() const { return static_cast<Integer>(Bytes.size()) - 1; }
    // The character at i when it is ASCII, else 0 (nothing the colouring looks for).
    char At(Integer i) const {
        const char c = Text[Bytes[static_cast<size_t>(i)]];
        return static_cast<unsigned char>(c) < 0x80 ? c : '\0';
    }
    // The characters [from, to) without their line breaks.
    String Slice(Integer from, Integer to) const {
        String s;
        for (size_t b = Bytes[static_cast<size_t>(from)]; b < Bytes[static_cast<size_t>(to)]; ++b)
            if (Text[b] != '\r' && Text[b] != '\n') s += Text[b];
        return s;
    }
    // The first double quote at or after from, or -1.
    Integer NextQuote(Integer from) const {
        for (Integer i = from; i < Count(); ++i)
            if (At(i) == '"') return i;
        return -1;
    }

    const String& Text;
    std::vector<size_t> Bytes;
};

// What the text after a reference's opening quote says: how many more quotes the reference
// takes (1 for a summary, 3 for a summary with a function) and whether it names what exists.
struct TReferenceInfo {
    Integer Quotes = 1;
    bool Valid = false;
};

bool IsSummaryName(TGridInfo* gridInfo, const String& name) {
    TSummarySettings* settings = gridInfo != nullptr ? gridInfo->SummarySettings() : nullptr;
    if (settings == nullptr) return false;
    // Every setting counts here, calculated ones and the edited one too: the colour says whether
    // the name exists; the parse says whether it may be used.
    for (int i = 0; i < settings->Count(); ++i)
        if (AnsiSameText(settings->Items(i)->DisplayName(), name)) return true;
    return false;
}

bool IsFunctionName(const String& name) {
    for (int f = 0; f < FunctionCount; ++f)
        if (AnsiSameText(FunctionStrings.At(f), name)) return true;
    return false;
}

TReferenceInfo ExamineReference(const TCharText& text, Integer open, TGridInfo* gridInfo) {
    const Integer close = text.NextQuote(open + 1);
    if (close < 0 || !IsSummaryName(gridInfo, text.Slice(open + 1, close))) return {1, false};
    if (close + 2 >= text.Count() || text.At(close + 1) != '.' || text.At(close + 2) != '"') return {1, true};
    const Integer functionClose = text.NextQuote(close + 3);
    if (functionClose < 0) return {3, false};
    return {3, IsFunctionName(text.Slice(close + 3, functionClose))};
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool SameAsciiUpper(char c, char upper) {
    return (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == upper;
}

// Whether name followed by "(" stands at i, letters compared in ASCII upper case (a letter
// outside ASCII never matches, and no folding changes how many characters precede a match).
bool NameAt(const TCharText& text, Integer i, std::string_view name) {
    const Integer n = static_cast<Integer>(name.size());
    if (i + n >= text.Count()) return false;
    for (Integer k = 0; k < n; ++k)
        if (!SameAsciiUpper(text.At(i + k), name[static_cast<size_t>(k)])) return false;
    return text.At(i + n) == '(';
}

void Select(TCustomRichEdit* edit, Integer start, Integer length) {
    edit->SetSelStart(start);
    edit->SetSelLength(length);
}

void Colour(TCustomRichEdit* edit, Integer start, Integer length, TColor color) {
    Select(edit, start, length);
    edit->SelAttributes()->SetColor(color);
}

void Embolden(TCustomRichEdit* edit, Integer start, Integer length) {
    Select(edit, start, length);
    edit->SelAttributes()->SetStyle(TFontStyles{fsBold});
}

// The byte offset of character number chars of text (its end when it is shorter).
size_t ByteOfChar(const String& text, Integer chars) {
    size_t i = 0;
    for (; i < text.size(); ++i)
        if (IsLeadByte(text[i]) && chars-- == 0) break;
    return i;
}

} // namespace

void ApplyFormulaFormat(TCustomRichEdit* Edit, TGridInfo* GridInfo, bool& HasError) {
    HasError = false;
    const String source = Edit->Text();
    const TCharText text(source);
    const Integer count = text.Count();
    const Integer caret = Edit->SelStart();

    Select(Edit, 0, count);
    Edit->SelAttributes()->SetColor(clBlack);
    Edit->SelAttributes()->SetStyle(TFontStyles());
    Edit->SetSelLength(0);

    // References and brackets, left to right. Brackets inside a reference belong to its name and
    // are neither counted nor marked.
    Integer expected = 0, depth = 0, start = 0;
    TColor color = clBlack;
    std::vector<Integer> brackets;
    for (Integer i = 0; i < count; ++i) {
        const char c = text.At(i);
        if (expected == 0) {
            if (c == '"') {
                const TReferenceInfo reference = ExamineReference(text, i, GridInfo);
                expected = reference.Quotes;
                color = reference.Valid ? clPurple : clRed;
                start = i;
            } else if (c == '(' || c == ')') {
                depth += c == '(' ? 1 : -1;
                brackets.push_back(i);
                Embolden(Edit, i, 1);
            }
        } else if (c == '"' && --expected == 0) {
            Colour(Edit, start, i - start + 1, color);
        }
    }
    if (expected > 0) Colour(Edit, start, count - start, color);

    // The count decides, not the pairing: with d more openings than closings the first d
    // openings are marked, with d more closings the last d closings.
    HasError = depth != 0;
    if (depth > 0) {
        for (auto it = brackets.begin(); it != brackets.end() && depth > 0; ++it)
            if (text.At(*it) == '(') {
                Colour(Edit, *it, 1, clRed);
                --depth;
            }
    } else if (depth < 0) {
        for (auto it = brackets.rbegin(); it != brackets.rend() && depth < 0; ++it)
            if (text.At(*it) == ')') {
                Colour(Edit, *it, 1, clRed);
                ++depth;
            }
    }

    // Function names and IF, outside quotes: an even number of quotes before them, counted as
    // the walk goes rather than again for every match.
    Integer quotes = 0;
    for (Integer i = 0; i < count; ++i) {
        const char c = text.At(i);
        if (c == '"') {
            ++quotes;
            continue;
        }
        if (quotes % 2 != 0 || !IsLetter(c)) continue;
        for (std::string_view name : FunctionNames)
            if (NameAt(text, i, name)) Colour(Edit, i, static_cast<Integer>(name.size()), clBlue);
        if (NameAt(text, i, "IF")) Embolden(Edit, i, 2);
    }

    Edit->SetSelLength(0);
    Edit->SetSelStart(caret);
}

// ================================================================ TfmFormula
TfmFormula::TfmFormula(TComponent* AOwner) : TForm(AOwner) {
    SetCaption(LoadResString(_kfFormulaEditor));
    SetPosition(TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 301, 300);

    gbFormula = new TGroupBox(this);
    gbFormula->SetParent(this);
    gbFormula->SetAlign(alTop);
    gbFormula->SetHeight(105);
    gbFormula->SetCaption(LoadResString(_kfFormula));

    edFormula = new TRichEdit(this);
    edFormula->SetParent(gbFormula);
    edFormula->SetAlign(alClient);
    edFormula->Font()->SetName("Arial");
    edFormula->Font()->SetHeight(-13);
    edFormula->SetWantReturns(false);
    edFormula->OnChange = [this](TObject* sender) { edFormulaChange(sender); };

    Splitter1 = new TSplitter(this);
    Splitter1->SetParent(this);
    Splitter1->SetTop(gbFormula->Height());
    Splitter1->SetAlign(alTop);
    Splitter1->SetHeight(3);

    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetAlign(alBottom);
    Panel1->SetHeight(33);
    Panel1->SetBevelOuter(TBevelCut::bvLowered);
    Panel1->SetCaption(String());

    tvSummaries = new TTreeView(this);
    tvSummaries->SetParent(this);
    tvSummaries->SetAlign(alClient);
    tvSummaries->SetReadOnly(true);
    tvSummaries->SetIndent(19);
    tvSummaries->OnClick = [this](TObject* sender) { tvSummariesClick(sender); };

    btnOk = new TKVButton(this);
    btnOk->SetParent(Panel1);
    btnOk->SetBounds(149, 6, 65, 22);
    btnOk->SetCaption("&Ok");
    btnOk->SetFlat(true);
    btnOk->SetGlyph(CreateBitmap24("BTNOK").get());
    btnOk->OnClick = [this](TObject* sender) { btnOkClick(sender); };
    btnOk->SetDefault(true);

    btnCancel = new TKVButton(this);
    btnCancel->SetParent(Panel1);
    btnCancel->SetBounds(220, 6, 66, 22);
    btnCancel->SetCaption("&Cancel");
    btnCancel->SetFlat(true);
    btnCancel->SetGlyph(CreateBitmap24("BTNCANCEL").get());
    btnCancel->OnClick = [this](TObject* sender) { btnCancelClick(sender); };
    btnCancel->SetCancel(true);
    // OK and Cancel come last in the Tab order, after the summaries' tree.
    Panel1->SetTabOrder(ControlCount());

    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    AfterConstruction();
}

TfmFormula::~TfmFormula() = default;

void TfmFormula::FormCreate(TObject* Sender) {
    FImages = new TImageList(this);
    FImages->SetWidth(16);
    FImages->SetHeight(16);
    for (const char* name : {"SUMMARIES", "AGGREGATIONS"}) {
        TBitmap picture;
        picture.LoadFromResourceName(name);
        FImages->AddMasked(&picture, picture.TransparentColor());
    }
    tvSummaries->SetImages(FImages);
}

std::unique_ptr<TFormulaParser> TfmFormula::ShowFormulaWindow(TGridInfo* GridInfo, TSummaryInfo* Info) {
    FGridInfo = GridInfo;
    FInfo = Info;
    FParser.reset();
    TSummarySettings* settings = GridInfo != nullptr ? GridInfo->SummarySettings() : nullptr;
    // The summaries dialog edits a copy of the settings and hands over the copy's summary; the
    // view's setting it was copied from is the same summary (a new one has none yet).
    FSkipInfo = Info;
    if (Info != nullptr && settings != nullptr && Info->GetSummarySettings() != settings)
        FSkipInfo = Info->SettingsIndex() != TSummaryInfo::NoIndex
                        ? settings->FindSumID(Info->SettingsIndex())
                        : nullptr;

    TTreeNodes* nodes = tvSummaries->Items();
    nodes->BeginUpdate();
    try {
        nodes->Clear();
        for (int i = 0; settings != nullptr && i < settings->Count(); ++i) {
            TSummaryInfo* setting = settings->Items(i);
            if (setting == FSkipInfo || setting->GetCalculated()) continue;
            TTreeNode* node = nodes->AddObject(nullptr, setting->DisplayName(), setting);
            node->SetImageIndex(0);
            node->SetSelectedIndex(0);
            for (int f = 0; f < FunctionCount; ++f) {
                TTreeNode* child = nodes->AddChildObject(node, FunctionStrings.At(f),
                                                         reinterpret_cast<void*>(static_cast<intptr_t>(f)));
                child->SetImageIndex(1);
                child->SetSelectedIndex(1);
            }
        }
    } catch (...) {
        nodes->EndUpdate();
        throw;
    }
    nodes->EndUpdate();

    edFormula->SetText(Info != nullptr ? Info->Formula() : String());
    if (ShowModal() == mrOk) return std::move(FParser);
    FParser.reset();
    return nullptr;
}

void TfmFormula::edFormulaChange(TObject* Sender) {
    ApplyFormulaFormat(edFormula, FGridInfo, FHasError);
}

void TfmFormula::tvSummariesClick(TObject* Sender) {
    const TPoint p = tvSummaries->ScreenToClient(Mouse()->CursorPos());
    if (!tvSummaries->GetHitTestInfoAt(p.X, p.Y).Contains(htOnLabel)) return;
    TTreeNode* node = tvSummaries->GetNodeAt(p.X, p.Y);
    if (node == nullptr) return;
    String reference = "\"" + node->Text() + "\"";
    if (!node->HasChildren() && node->Parent() != nullptr)
        reference = "\"" + node->Parent()->Text() + "\"." + reference;

    String text = edFormula->Text();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
    const Integer caret = edFormula->SelStart();
    text.insert(ByteOfChar(text, caret), reference);
    edFormula->SetText(text);
    edFormula->SetSelStart(caret + Utf8Length(reference));
}

std::unique_ptr<TFormulaParser> TfmFormula::Parse() {
    return std::make_unique<TFormulaParser>(edFormula->Text(), this);
}

void TfmFormula::btnOkClick(TObject* Sender) {
    // A formula that does not parse raises out of here: the window stays open, the parser has
    // put the caret at the fault, and the message is shown as any other error of a click.
    FParser = Parse();
    SetModalResult(mrOk);
}

void TfmFormula::btnCancelClick(TObject* Sender) {
    SetModalResult(mrCancel);
}

void TfmFormula::SetFormulaCaret(Integer pos) {
    edFormula->SetSelLength(0);
    edFormula->SetSelStart(pos - 1);
    if (edFormula->CanFocus()) edFormula->SetFocus();
}

} // namespace kv
