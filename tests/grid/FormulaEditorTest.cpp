// The formula editor: the colouring of a formula character by character, and the window driven
// through its controls with window-system input inside its modal loop.

#include <QTimer>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>

#include "engine/FormulaFixture.h"
#include "engine/ui/kvFormula.h"
#include "platform/ui/Clipbrd.h"
#include "ui/UiTestSupport.h"

using namespace kv;
using namespace uitest;
using formulatest::TFormulaCube;

namespace {

// One letter per character: k black, p purple, r red, b blue; upper case when bold.
String Formats(TCustomRichEdit* edit) {
    const Integer caret = edit->SelStart();
    String out;
    for (Integer i = 0; i < Utf8Length(edit->Text()); ++i) {
        edit->SetSelStart(i);
        const TColor c = edit->SelAttributes()->Color();
        char letter = c == clBlack ? 'k' : c == clPurple ? 'p' : c == clRed ? 'r' : c == clBlue ? 'b' : '?';
        if (edit->SelAttributes()->Style().Contains(fsBold)) letter = static_cast<char>(letter - 'a' + 'A');
        out += letter;
    }
    edit->SetSelStart(caret);
    return out;
}

// Summaries Amount and Price from the cube, GRÖSSE, Ümsatz and Calc calculated, and Edited,
// the one edited.
struct FormulaEditor : FormFixture {
    TFormulaCube cube{{"Amount", "Price"}, {{"N", "a", {6, 2}}, {"S", "a", {4, 3}}}};
    TSummaryInfo* edited = nullptr;

    void SetUp() override {
        FormFixture::SetUp();
        cube.Calculated("GR\xC3\x96SSE", "1");
        cube.Calculated("\xC3\x9Cmsatz", "2");
        cube.Calculated("Calc", "\"Amount\"*2");
        edited = cube.Calculated("Edited", "1+2");
    }
};

TEST_F(FormulaEditor, ColoursReferencesFunctionsAndBracketsCharacterByCharacter) {
    auto* edit = new TRichEdit(form);
    edit->SetParent(form);
    edit->SetBounds(0, 0, 380, 100);
    bool hasError = false;
    edit->OnChange = [&](TObject*) { ApplyFormulaFormat(edit, cube.view, hasError); };
    struct TCase {
        String Text;
        String Formats;
        bool BracketError;
    };
    const std::vector<TCase> cases = {
        {"\"Amount\"", "pppppppp", false},
        {"\"Nope\"", "rrrrrr", false},
        {"\"Amount\".\"Sum\"", "pppppppppppppp", false},
        {"\"amount\".\"average\"", "pppppppppppppppppp", false},
        {"\"Amount\".\"Nope\"", "rrrrrrrrrrrrrrr", false},
        // Still open at the end: red to the end, whatever it holds.
        {"1+\"Amount", "kkrrrrrrr", false},
        {"1+\"Amount\".\"Sum", "kkrrrrrrrrrrrrr", false},
        // The count decides, not the pairing.
        {"(1)(", "RkKK", true},
        {"1))", "kRR", true},
        {"(1))", "KkKR", true},
        {"((1)", "RKkK", true},
        // A bracket in a name is part of the reference.
        {"\"x)\"", "rrrr", false},
        {"sin(1)", "bbbKkK", false},
        {"\"sin(x)\"", "rrrrrrrr", false},
        {"Power(2,3)+corr(\"Amount\",\"Price\")", "bbbbbKkkkKkbbbbKppppppppkpppppppK", false},
        {"if(1,2)", "KKKkkkK", false},
        // Letters outside ASCII keep their one position each: nothing after them moves. A name
        // matches as the parser matches it, so "Größe" is not the summary GRÖSSE.
        {"\"Gr\xC3\xB6\xC3\x9F"
         "e\"+sin(1)",
         "rrrrrrrkbbbKkK", false},
        {"\"\xC3\xBCmsatz\".\"Sum\"+\xC3\x9F+cos(1)", "ppppppppppppppkkkbbbKkK", false},
        // A formula pasted over two lines: the break is two characters, as in Text.
        {"\"Amount\"\r\n+sin(1)", "ppppppppkkkbbbKkK", false},
        {"\"Am\r\nount\"*(2", "ppppppppppkRk", true},
        // Markup is text like any other.
        {"<img src=file:/x>", "kkkkkkkkkkkkkkkkk", false},
    };
    for (const TCase& c : cases) {
        edit->Clear();
        Clipboard().SetAsText(c.Text);
        edit->PasteFromClipboard();
        ASSERT_EQ(edit->Text(), c.Text);
        EXPECT_EQ(edit->SelStart(), Utf8Length(c.Text)) << c.Text;
        EXPECT_EQ(Formats(edit), c.Formats) << c.Text;
        EXPECT_EQ(hasError, c.BracketError) << c.Text;
    }
    // The caret stays where it was, also inside the text.
    edit->SetSelStart(3);
    ApplyFormulaFormat(edit, cube.view, hasError);
    EXPECT_EQ(edit->SelStart(), 3);
    EXPECT_EQ(edit->SelLength(), 0);
}

// The function names are blue where an even number of quotes precedes them: the running count
// gives what counting the quotes before every match gives.
TEST_F(FormulaEditor, FunctionNamesOutsideQuotesMatchACountBeforeEveryMatch) {
    auto* edit = new TRichEdit(form);
    edit->SetParent(form);
    bool hasError = false;
    std::mt19937 random(25);
    const String alphabet = "\"sinSINcoxpfIF(.)";
    for (int round = 0; round < 300; ++round) {
        String text;
        for (int n = random() % 14; n > 0; --n)
            text += alphabet[random() % alphabet.size()];
        edit->SetText(text);
        ApplyFormulaFormat(edit, cube.view, hasError);
        const String formats = Formats(edit);
        // Each name found in an upper-case copy, its quotes counted from the start.
        const String upper = UpperCase(text);
        String blue(text.size(), '.'), bold(text.size(), '.');
        auto mark = [&](const String& pattern, String& marks) {
            for (size_t at = upper.find(pattern); at != String::npos; at = upper.find(pattern, at + 1))
                if (std::count(upper.begin(), upper.begin() + static_cast<std::ptrdiff_t>(at), '"') % 2 == 0)
                    std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(at), pattern.size() - 1, 'x');
        };
        for (const char* name : {"SIN(", "COS(", "EXP(", "LOG(", "CORR(", "ROUND(", "POWER("})
            mark(name, blue);
        mark("IF(", bold);
        for (size_t i = 0; i < text.size(); ++i) {
            const bool isBlue = formats[i] == 'b' || formats[i] == 'B';
            EXPECT_EQ(isBlue, blue[i] == 'x') << text << " at " << i;
            // Brackets outside references are bold too.
            if (bold[i] == 'x') {
                EXPECT_TRUE(std::isupper(static_cast<unsigned char>(formats[i]))) << text << " at " << i;
            }
        }
    }
}

// ---------------------------------------------------------------- the window
void Click(TControl* control) {
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        ClickAt(win, QPoint(win->Width() / 2, win->Height() / 2));
    } else {
        ClickAt(control->Parent(),
                QPoint(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2));
    }
    QApplication::processEvents();
}

void ClickLabel(TfmFormula& f, TTreeNode* node) {
    node->MakeVisible();
    const TRect r = node->DisplayRect(true);
    ClickAt(f.tvSummaries, QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    QApplication::processEvents();
}

TTreeNode* Root(TfmFormula& f, const String& text) {
    for (Integer i = 0; i < f.tvSummaries->Items()->TopLevelCount(); ++i)
        if (f.tvSummaries->Items()->TopLevelItem(i)->Text() == text)
            return f.tvSummaries->Items()->TopLevelItem(i);
    ADD_FAILURE() << "no node " << text;
    return nullptr;
}

struct FormulaWindow : FormulaEditor {
    // Runs ShowFormulaWindow on the edited summary; script works on the shown window and ends it.
    std::unique_ptr<TFormulaParser> Edit(const std::function<void(TfmFormula&)>& script) {
        auto window = std::make_unique<TfmFormula>(nullptr);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            TfmFormula& f = *window;
            ASSERT_TRUE(f.Showing());
            ran = true;
            script(f);
            if (f.ModalResult() == mrNone) QTimer::singleShot(0, [&f] { f.SetModalResult(mrCancel); });
        });
        std::unique_ptr<TFormulaParser> parser = window->ShowFormulaWindow(cube.view, edited);
        EXPECT_TRUE(ran);
        return parser;
    }
};

TEST_F(FormulaWindow, TheTreeOffersTheOtherSummariesThatAreNotCalculated) {
    Edit([&](TfmFormula& f) {
        TTreeNodes* nodes = f.tvSummaries->Items();
        ASSERT_EQ(nodes->TopLevelCount(), 2);
        EXPECT_EQ(nodes->TopLevelItem(0)->Text(), "Amount");
        EXPECT_EQ(nodes->TopLevelItem(1)->Text(), "Price");
        EXPECT_EQ(nodes->TopLevelItem(0)->Data(), cube.Setting("Amount"));
        TTreeNode* price = nodes->TopLevelItem(1);
        ASSERT_EQ(price->Count(), FunctionCount);
        for (Integer fn = 0; fn < FunctionCount; ++fn)
            EXPECT_EQ(price->Item(fn)->Text(), FunctionStrings.At(fn));
        EXPECT_EQ(price->Item(0)->ImageIndex(), 1);
        EXPECT_EQ(price->ImageIndex(), 0);
        EXPECT_EQ(f.Images()->Count(), 2);
        // The edited formula is there, coloured.
        EXPECT_EQ(f.edFormula->Text(), "1+2");
        Click(f.btnCancel);
    });
}

TEST_F(FormulaWindow, ALabelClickInsertsItsReferenceAtTheCaret) {
    Edit([&](TfmFormula& f) {
        f.edFormula->SetSelStart(2);
        ClickLabel(f, Root(f, "Amount"));
        EXPECT_EQ(f.edFormula->Text(), "1+\"Amount\"2");
        EXPECT_EQ(f.edFormula->SelStart(), 10);
        TTreeNode* price = Root(f, "Price");
        price->Expand(false);
        ClickLabel(f, price->Item(static_cast<Integer>(TFunction::stAverage)));
        EXPECT_EQ(f.edFormula->Text(), "1+\"Amount\"\"Price\".\"Average\"2");
        EXPECT_EQ(f.edFormula->SelStart(), 27);
        EXPECT_EQ(Formats(f.edFormula), "kk" + String(25, 'p') + "k");
        // Beside a label (on the icon) nothing is inserted.
        const TRect label = price->DisplayRect(true);
        ClickAt(f.tvSummaries, QPoint(label.Left - 8, label.Top + label.Height() / 2));
        QApplication::processEvents();
        EXPECT_EQ(f.edFormula->Text(), "1+\"Amount\"\"Price\".\"Average\"2");
        Click(f.btnCancel);
    });
}

TEST_F(FormulaWindow, OkKeepsTheWindowOpenOnAFaultAndReturnsAParserOnceItIsMended) {
    const int handled = Application()->HandledExceptionCount();
    Integer faultAt = 0;
    try {
        TFormulaParser("1+", cube.view, edited);
    } catch (const EParseError& e) {
        faultAt = e.Pos();
    }
    ASSERT_GT(faultAt, 0);
    std::unique_ptr<TFormulaParser> parser = Edit([&](TfmFormula& f) {
        f.edFormula->SetText("1+");
        f.edFormula->SetSelStart(0);
        Click(f.btnOk);
        EXPECT_TRUE(f.Showing());
        EXPECT_EQ(f.ModalResult(), mrNone);
        EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
        EXPECT_EQ(Application()->LastExceptionMessage(), "Incorrect symbol string");
        EXPECT_EQ(f.edFormula->SelStart(), faultAt - 1);
        f.edFormula->SetText("1+\"Amount\"");
        Click(f.btnOk);
        EXPECT_EQ(f.ModalResult(), mrOk);
    });
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(parser->Formula(), "1+\"Amount\"");
    const auto index = TFormulaCube::Array(cube.Index("", ""));
    Double value = 0;
    ASSERT_TRUE(parser->GetAggregate(index.get(), value));
    EXPECT_EQ(value, 11);
}

TEST_F(FormulaWindow, CancelReturnsNoParser) {
    EXPECT_EQ(Edit([&](TfmFormula& f) {
                  f.edFormula->SetText("\"Amount\"");
                  Click(f.btnCancel);
              }),
              nullptr);
}

} // namespace
