// The page setup dialog driven through its controls with window-system input, inside its modal
// loop; the font dialog and the paper list's drop-down answer through the platform's hooks.

#include <QDir>
#include <QTimer>

#include <cstring>
#include <functional>

#include "export/kvPageDlg.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/QtGraphics.h"
#include "ui/PicturesSupport.h"
#include "ui/UiTestSupport.h"

using namespace kv;
using namespace uitest;

namespace {

// The device "Fake": "Custom", Letter and A4 (A4 chosen), as a real printer lists its papers.
class TPaperPrinter : public TPrinter {
public:
    TPaperPrinter() { SetPrinterIndex(-1); }
    // Reports the device name "Fake", which is the only name the capabilities callback of
    // TPaperSystem answers for.
    void GetPrinter(TPrinterText& device, TPrinterText& driver, TPrinterText& port, THandle& mode) override {
        TPrinter::GetPrinter(device, driver, port, mode);
        std::strcpy(device, "Fake");
    }
};

struct TPaperSystem {
    // While the scope lives, each device-capabilities query goes to this callback: any device but
    // "Fake" gets -1; for "Fake", DC_PAPERS fills paper ids and any other capability fills names,
    // one kPaperNameSize slot each.
    TDeviceCapabilitiesScope Scope{[](const char* device, Word capability, void* output, Integer capacity) {
        if (std::strcmp(device, "Fake") != 0) return -1;
        // Ids and names pair by position: 1 with "Letter", 256 with "User size", 9 with "A4".
        const Word ids[] = {1, 256, 9};
        const char* names[] = {"Letter", "User size", "A4"};
        // At most capacity entries are written, so a caller passing capacity 0 learns the count
        // without any writes.
        for (int i = 0; i < std::min(3, capacity); ++i) {
            if (capability == DC_PAPERS)
                static_cast<Word*>(output)[i] = ids[i];
            else
                std::snprintf(static_cast<char*>(output) + i * kPaperNameSize, kPaperNameSize, "%s",
                              names[i]);
        }
        // The count is 3 whatever the capacity, so a caller may ask once for the size and again
        // with a buffer.
        return 3;
    }};
};

enum class TPrinterKind { Virtual, WithCustomLine };

// PrinterInfo describes the chosen printer while the fixture lives.
struct PageDialog : ::testing::TestWithParam<TPrinterKind> {
    // System is declared first, so its callback is installed before Printer is built and removed
    // only after Printer is destroyed.
    TPaperSystem System;
    TPaperPrinter Printer;
    TPrinter VirtualPrinter;
    TkvPage Page;

    void SetUp() override { UsePrinter(GetParam()); }
    void TearDown() override {
        PrinterInfo()->SetPrinter(nullptr);
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    void UsePrinter(TPrinterKind kind) {
        VirtualPrinter.SetPrinterIndex(-1);
        PrinterInfo()->SetPrinter(kind == TPrinterKind::Virtual ? &VirtualPrinter : &Printer);
        // Only the "Fake" printer lists a line for kCustomPaper; the virtual printer must not, or
        // the two parameters would test the same thing.
        ASSERT_EQ(PrinterInfo()->GetPaperNum(kCustomPaper) >= 0, kind == TPrinterKind::WithCustomLine);
    }
    bool HasCustomLine() const { return GetParam() == TPrinterKind::WithCustomLine; }

    // Runs EditPage on Page; script works on the shown dialog and ends it (OK or Cancel).
    bool Edit(const std::function<void(TkvPageDialog&)>& script) {
        // Stays false if the timer never fired inside the modal loop, which the EXPECT after
        // EditPage reports.
        bool ran = false;
        QTimer::singleShot(0, [&] {
            TkvPageDialog* dialog = nullptr;
            for (int i = 0; i < Screen()->FormCount() && !dialog; ++i)
                dialog = dynamic_cast<TkvPageDialog*>(Screen()->Forms(i));
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->Showing());
            ran = true;
            script(*dialog);
            // A script that left the dialog open (a failed assertion) must not hang the test.
            if (dialog->ModalResult() == mrNone) QTimer::singleShot(0, [dialog] { dialog->Close(); });
        });
        // EditPage returns true when the dialog was ended with OK and false otherwise, as the
        // tests below rely on.
        const bool ok = EditPage(&Page);
        EXPECT_TRUE(ran);
        return ok;
    }
};

void Click(TControl* control) {
    // A windowed control takes the click at its own centre; any other control is clicked through
    // its parent, at its centre in the parent's coordinates given by Left and Top.
    auto* win = dynamic_cast<TWinControl*>(control);
    if (win != nullptr) {
        ClickAt(win, QPoint(win->Width() / 2, win->Height() / 2));
    } else {
        TWinControl* parent = control->Parent();
        ClickAt(parent,
                QPoint(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2));
    }
    QApplication::processEvents();
}

// Replaces what an edit holds by typing.
void Type(TEdit* edit, const char* text) {
    // SelectAll before typing makes the typed keys replace the old text rather than add to it.
    edit->SetFocus();
    edit->SelectAll();
    QTest::keyClicks(WidgetOf(edit), text);
    QApplication::processEvents();
}

void ShowTab(TkvPageDialog& d, TTabSheet* sheet) {
    // The tab is clicked at the centre of its tab rectangle, as a user would; the ASSERT fails the
    // test if the click did not bring the sheet to the front.
    const TRect tab = d.PageControl->TabRect(sheet->TabIndex());
    ClickAt(d.PageControl, QPoint(tab.Left + tab.Width() / 2, tab.Top + tab.Height() / 2));
    QApplication::processEvents();
    ASSERT_EQ(d.PageControl->ActivePage(), sheet);
}

void ShowColontitle(TkvPageDialog& d, int index) {
    // The tests use index 0 for the header and 1 for the footer.
    const TRect tab = d.tcColontitle->TabRect(index);
    ClickAt(d.tcColontitle, QPoint(tab.Left + tab.Width() / 2, tab.Top + tab.Height() / 2));
    QApplication::processEvents();
    ASSERT_EQ(d.tcColontitle->TabIndex(), index);
}

// Chooses a line of the paper list as the user does: a click opens the list, the hook answers.
void ChoosePaper(TkvPageDialog& d, const String& name) {
    const Integer line = d.cbPaperName->Items()->IndexOf(name);
    ASSERT_GE(line, 0) << name;
    const TComboPopupHook saved = ComboPopupHook();
    // The hook stands for the drop-down: it returns the wanted line whatever the list or point, so
    // the click picks that line.
    SetComboPopupHook(
        [line](TWinControl*, const TStrings&, Integer, const TPoint&, Integer) { return line; });
    Click(d.cbPaperName);
    // The previous hook is put back right after the click, so only this one choice is scripted.
    SetComboPopupHook(saved);
    ASSERT_EQ(d.cbPaperName->ItemIndex(), line);
}

String ChosenPaper(const TkvPageDialog& d) {
    // A negative ItemIndex, no line chosen, reads as "(none)".
    const Integer line = d.cbPaperName->ItemIndex();
    return line < 0 ? String("(none)") : d.cbPaperName->Items()->Strings(line);
}

} // namespace

// The name generator gives each test a "Virtual" or "WithCustomLine" suffix.
INSTANTIATE_TEST_SUITE_P(Printers, PageDialog,
                         ::testing::Values(TPrinterKind::Virtual, TPrinterKind::WithCustomLine),
                         [](const auto& info) {
                             return info.param == TPrinterKind::Virtual ? "Virtual" : "WithCustomLine";
                         });

TEST_P(PageDialog, APaperGivesItsSizeAndATypedSizeIsACustomPage) {
    // With the "Fake" printer the lines are the names from the capabilities callback; the virtual
    // printer's lines carry their sizes.
    const String a4 = HasCustomLine() ? "A4" : "A4 210 x 297 mm";
    Page.SetPaperIndex(9);
    const bool ok = Edit([&](TkvPageDialog& d) {
        EXPECT_EQ(ChosenPaper(d), a4);
        ChoosePaper(d, HasCustomLine() ? "Letter" : "Letter, 8 1/2 x 11\"");
        // Letter is 8 1/2 x 11 inches, 215.9 x 279.4 mm; the edits show 215 and 279, the fraction
        // dropped rather than rounded.
        EXPECT_EQ(d.edWidth->Text(), "215");
        EXPECT_EQ(d.edHeight->Text(), "279");
        ChoosePaper(d, a4);
        EXPECT_EQ(d.edWidth->Text(), "210");
        EXPECT_EQ(d.edHeight->Text(), "297");
        EXPECT_EQ(ChosenPaper(d), a4);
        // A typed size leaves the papers of the list: "Custom" where there is one, else none.
        Type(d.edWidth, "100");
        EXPECT_EQ(ChosenPaper(d), HasCustomLine() ? "Custom" : "(none)");
        Click(d.bOk);
    });
    EXPECT_TRUE(ok);
    // Typing the width made the page custom; the height keeps A4's 297 mm.
    EXPECT_EQ(Page.PaperIndex(), kCustomPaper);
    EXPECT_EQ(Page.GetWidth(), 100);
    EXPECT_EQ(Page.GetHeight(), 297);

    // A page of a paper the printer does not offer opens as a custom page.
    Page.SetPaperIndex(70);
    Edit([&](TkvPageDialog& d) {
        EXPECT_EQ(ChosenPaper(d), HasCustomLine() ? "Custom" : "(none)");
        Click(d.bCancel);
    });
}

TEST_P(PageDialog, OkWritesWhatTheControlsShowAndCancelLeavesThePage) {
    Page.SetPaperIndex(9);
    Page.SetWidth(210);
    Page.SetHeight(297);
    Page.Margins()->SetLeft(20);
    Page.Margins()->SetBottom(15);
    Page.Header()->Text()->Add("Sales &[Date]");
    Page.Footer()->SetMargin(8);
    TkvPage before;
    // A copy taken by Assign, for the comparisons after Cancel and after an unchanged OK.
    before.Assign(&Page);
    // Compares margins, paper, size, orientation, header text, margin and visibility, and footer
    // margin; fonts and the footer's text are left out.
    auto same = [](const TkvPage& a, const TkvPage& b) {
        for (int i = 0; i < 4; ++i)
            if (a.Margins()->GetMargins(i) != b.Margins()->GetMargins(i)) return false;
        return a.PaperIndex() == b.PaperIndex() && a.GetWidth() == b.GetWidth() &&
               a.GetHeight() == b.GetHeight() && a.GetOrientation() == b.GetOrientation() &&
               a.Header()->Text()->Text() == b.Header()->Text()->Text() &&
               a.Header()->Margin() == b.Header()->Margin() && a.Footer()->Margin() == b.Footer()->Margin() &&
               a.Header()->GetVisible() == b.Header()->GetVisible();
    };

    // Cancel after editing every tab leaves the page alone.
    EXPECT_FALSE(Edit([&](TkvPageDialog& d) {
        EXPECT_TRUE(d.ImgPortrait->Visible());
        // Landscape swaps the portrait picture for the landscape one at once, before OK.
        Click(d.rbLandscape);
        EXPECT_FALSE(d.ImgPortrait->Visible());
        EXPECT_TRUE(d.ImgLandscape->Visible());
        ShowTab(d, d.tsMargins);
        EXPECT_EQ(d.edLeftMargin->Text(), "20");
        Type(d.edTopMargin, "30");
        ShowTab(d, d.tsColontitles);
        // The edit holds the header's lines joined with line breaks, so the one line ends with
        // "\r\n".
        EXPECT_EQ(d.edClnText->Text(), "Sales &[Date]\r\n");
        Type(d.edClnHeight, "12");
        Click(d.bCancel);
    }));
    EXPECT_TRUE(same(Page, before));

    // OK without changes gives the page back as it was.
    EXPECT_TRUE(Edit([&](TkvPageDialog& d) { Click(d.bOk); }));
    EXPECT_TRUE(same(Page, before));

    // OK after the same edits takes them; width and height are not exchanged by the orientation.
    EXPECT_TRUE(Edit([&](TkvPageDialog& d) {
        Click(d.rbLandscape);
        ShowTab(d, d.tsMargins);
        Type(d.edTopMargin, "30");
        d.edRightMargin->SetText("");
        ShowTab(d, d.tsColontitles);
        Type(d.edClnHeight, "12");
        // Clicking the check box clears the header's visibility, as checked after OK.
        Click(d.chClnVisible);
        Click(d.bOk);
    }));
    EXPECT_EQ(Page.GetOrientation(), TPrinterOrientation::poLandscape);
    // The orientation is stored on its own; width stays 210 and is not swapped with height.
    EXPECT_EQ(Page.GetWidth(), 210);
    EXPECT_EQ(Page.PaperIndex(), 9);
    EXPECT_EQ(Page.Margins()->Top(), 30);
    EXPECT_EQ(Page.Margins()->Right(), 0); // an empty edit
    EXPECT_EQ(Page.Margins()->Left(), 20);
    EXPECT_EQ(Page.Header()->Margin(), 12);
    EXPECT_FALSE(Page.Header()->GetVisible());
    EXPECT_EQ(Page.Footer()->Margin(), 8);

    // Called directly rather than through Edit, since no dialog should open for a null page.
    EXPECT_FALSE(EditPage(nullptr));
}

TEST_P(PageDialog, HeaderAndFooterKeepTheirTextsAcrossTabSwitchesAndOtherEditsStay) {
    TDialogHooks hooks;
    int fontDialogs = 0;
    // Only font dialogs are answered, with Liberation Serif 14 and true as if accepted; any other
    // dialog gets false.
    hooks.Execute = [&](TCommonDialog& dialog) {
        auto* font = dynamic_cast<TFontDialog*>(&dialog);
        if (font == nullptr) return false;
        ++fontDialogs;
        font->Font()->SetName("Liberation Serif");
        font->Font()->SetSize(14);
        return true;
    };
    TDialogHooksScope scope(hooks);
    EXPECT_TRUE(Edit([&](TkvPageDialog& d) {
        ShowTab(d, d.tsMargins);
        Type(d.edLeftMargin, "25");
        ShowTab(d, d.tsColontitles);
        d.edClnText->SetFocus();
        // No SelectAll here: the keys go into the empty header text.
        QTest::keyClicks(WidgetOf(d.edClnText), "Top line");
        ShowColontitle(d, 1);
        // The footer tab shows the footer's own text, still empty.
        EXPECT_EQ(d.edClnText->Text(), "");
        d.edClnText->SetFocus();
        QTest::keyClicks(WidgetOf(d.edClnText), "Bottom line");
        Type(d.edClnHeight, "9");
        Click(d.tbFont); // the footer's font
        EXPECT_EQ(d.edClnText->Font()->Name(), "Liberation Serif");
        ShowColontitle(d, 0);
        EXPECT_EQ(d.edClnText->Text(), "Top line\r\n");
        // The header tab shows the header's font, which the font dialog did not change.
        EXPECT_NE(d.edClnText->Font()->Name(), "Liberation Serif");
        ShowColontitle(d, 1);
        EXPECT_EQ(d.edClnText->Text(), "Bottom line\r\n");
        EXPECT_EQ(d.edClnText->Font()->Name(), "Liberation Serif");
        EXPECT_EQ(d.edClnHeight->Text(), "9");
        // Writing the colontitles to the working page did not refill the other tabs.
        EXPECT_EQ(d.edLeftMargin->Text(), "25");
        Click(d.bOk);
    }));
    // The font dialog opened once, for the footer only.
    EXPECT_EQ(fontDialogs, 1);
    EXPECT_EQ(Page.Header()->Text()->Text(), "Top line\r\n");
    EXPECT_TRUE(Page.Header()->GetVisible());
    // The header's font was never set, so the header stores none.
    EXPECT_FALSE(Page.Header()->IsFontStored());
    EXPECT_EQ(Page.Footer()->Text()->Text(), "Bottom line\r\n");
    EXPECT_EQ(Page.Footer()->Margin(), 9);
    EXPECT_EQ(Page.Footer()->Font()->Name(), "Liberation Serif");
    EXPECT_EQ(Page.Footer()->Font()->Size(), 14);
    EXPECT_EQ(Page.Margins()->Left(), 25);
}

TEST_P(PageDialog, ANonIntegerEditRaisesOnOkAndTheDialogStaysOpen) {
    // The count before the test, so exactly one new handled exception can be checked.
    const int handled = Application()->HandledExceptionCount();
    EXPECT_TRUE(Edit([&](TkvPageDialog& d) {
        ShowTab(d, d.tsMargins);
        Type(d.edTopMargin, "1x");
        Click(d.bOk);
        // OK with "1x" raises a conversion error that the application handles; the dialog keeps
        // mrNone and stays showing.
        EXPECT_EQ(Application()->HandledExceptionCount(), handled + 1);
        EXPECT_NE(Application()->LastExceptionMessage().find("'1x' is not a valid integer value"),
                  String::npos);
        EXPECT_EQ(d.ModalResult(), mrNone);
        QApplication::processEvents();
        EXPECT_TRUE(d.Showing());
        Type(d.edTopMargin, "11");
        Click(d.bOk);
    }));
    EXPECT_EQ(Page.Margins()->Top(), 11);
}

TEST_P(PageDialog, AMacroGoesInAtTheCaret) {
    // Two blanks, so the caret at 5 falls between them.
    Page.Footer()->Text()->Add("Page  of ");
    EXPECT_TRUE(Edit([&](TkvPageDialog& d) {
        ShowTab(d, d.tsColontitles);
        ShowColontitle(d, 1);
        d.edClnText->SetFocus();
        d.edClnText->SetSelection(5, 5);
        Click(d.bNumPage);
        // "&[Page]" has 7 characters: inserted at 5, the caret ends at 12.
        EXPECT_EQ(d.edClnText->Text(), "Page &[Page] of \r\n");
        EXPECT_EQ(d.edClnText->CaretPosition(), 12);
        // "Page &[Page] of " is 16 characters; "&[Pages]" adds 8, leaving the caret at 24.
        d.edClnText->SetSelection(16, 16);
        Click(d.bCountPages);
        EXPECT_EQ(d.edClnText->CaretPosition(), 24);
        // A selection stays: the macro goes in at the caret.
        d.edClnText->SetSelection(0, 4);
        // With "Page" (0 to 4) selected, "Page" is kept and "&[Time]" goes in at 4.
        Click(d.bTime);
        EXPECT_EQ(d.edClnText->Text(), "Page&[Time] &[Page] of &[Pages]\r\n");
        Click(d.bOk);
    }));
    // The stored line has no trailing line break.
    EXPECT_EQ(Page.Footer()->Text()->Strings(0), "Page&[Time] &[Page] of &[Pages]");
}

// The colontitle bar's label ends a gap before its box and the check box a gap after it, as wide
// as its caption; the size and margin boxes stand below their labels' lines, in the font in use.
TEST(PageDialogLook, LabelsKeepClearOfTheirBoxes) {
    TkvPageDialog d(nullptr);
    d.Show();
    d.PageControl->SetActivePage(d.tsColontitles);
    QApplication::processEvents();
    TBitmap scratch;
    TCanvas& c = *scratch.Canvas();
    // A scratch canvas in the label's font measures the texts as drawn.
    c.Font()->Assign(d.lClnHeight->Font());
    EXPECT_GE(d.edClnHeight->Left() - (d.lClnHeight->Left() + c.TextWidth(d.lClnHeight->Caption())), 4);
    EXPECT_GE(d.chClnVisible->Left() - (d.edClnHeight->Left() + d.edClnHeight->Width()), 4);
    // The check box must be at least 17 wider than its caption's text.
    EXPECT_GE(d.chClnVisible->Width(), c.TextWidth(d.chClnVisible->Caption()) + 17);
    EXPECT_LE(d.chClnVisible->Left() + d.chClnVisible->Width(), d.tbSeparator->Left());
    // "Wg" gives a line's full height, with ascender and descender.
    const Integer line = c.TextHeight("Wg");
    const std::pair<TLabel*, TEdit*> boxes[] = {{d.lWidth, d.edWidth},
                                                {d.lHeight, d.edHeight},
                                                {d.lLeftMargin, d.edLeftMargin},
                                                {d.lTopMargin, d.edTopMargin},
                                                {d.lRightMargin, d.edRightMargin},
                                                {d.lBottomMargin, d.edBottomMargin}};
    for (const auto& [label, edit] : boxes)
        EXPECT_GE(edit->Top() - (label->Top() + line), 2) << label->Caption();
}

// Writes the dialog's tabs to screenshots/ to be looked at.
TEST(PageDialogLook, TabsAreGrabbed) {
    // The folder is made under the current directory if it is not there.
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    dir.cd("screenshots");
    TkvPage page;
    page.SetPaperIndex(9);
    page.SetWidth(210);
    page.SetHeight(297);
    page.Margins()->SetLeft(20);
    page.Header()->Text()->Add("Quarterly sales, &[Date]");
    page.Header()->Text()->Add("Page &[Page] of &[Pages]");
    TkvPageDialog dialog(nullptr);
    // The dialog is shown modelessly on a copy of the page, so no modal loop is needed to grab it.
    dialog.Page()->Assign(&page);
    dialog.Show();
    QApplication::processEvents();
    for (TTabSheet* sheet : {dialog.tsPaper, dialog.tsMargins, dialog.tsColontitles}) {
        dialog.PageControl->SetActivePage(sheet);
        QApplication::processEvents();
        const QImage image = Grab(&dialog);
        // The grab is in device pixels; divided by the pixel ratio its width is the dialog's.
        EXPECT_EQ(image.width() / image.devicePixelRatio(), dialog.Width());
        EXPECT_TRUE(
            image.save(dir.filePath("page-dialog-" + QString::fromStdString(sheet->Caption()) + ".png")));
    }
    dialog.rbLandscape->SetChecked(true);
    dialog.PageControl->SetActivePage(dialog.tsPaper);
    QApplication::processEvents();
    EXPECT_TRUE(Grab(&dialog).save(dir.filePath("page-dialog-Landscape.png")));
}

// The page pictures have forms of their own for screens of twice the density, without the
// doubled steps of a magnified picture along the folded corner.
TEST(PageDialogLook, PagePicturesHaveFineForms) {
    std::vector<picturetest::TSheetEntry> sheet;
    for (const char* name : {"PAGEPORTRAIT", "PAGELANDSCAPE"}) {
        std::unique_ptr<TBitmap> picture = LoadBitmapResource(name);
        ASSERT_NE(picture, nullptr) << name;
        const QImage& fine = picture->FineImage();
        // The fine form is exactly twice the plain picture's size in each direction.
        EXPECT_EQ(fine.size(), picture->Image().size() * 2) << name;
        EXPECT_EQ(picturetest::MagnifiedSteps(fine), 0) << name;
        // The plain picture magnified does show steps, so a zero count for the fine form means the
        // measure found none, not that it cannot find any.
        EXPECT_GT(picturetest::MagnifiedSteps(picturetest::Magnified(picture->Image())), 0) << name;
        sheet.push_back({name, picturetest::KeyedOut(picture->Image()), fine});
    }
    // Both pictures, keyed and fine, go into one sheet for looking at.
    picturetest::SaveSheet(sheet, "page-pictures.png");
}
