// The page setup dialog refuses margins that leave no room on the page: it says why and stays
// open on its margins until they are mended.

#include <QTimer>

#include "export/kvPageDlg.h"
#include "platform/ui/qt/Dialogs.h"
#include "ui/UiTestSupport.h"

using namespace kv;
using namespace uitest;

namespace {

// Each test points PrinterInfo at a printer of its own with index -1 and swaps the MessageDlg hook
// for one that records each message and answers mrOk, so a refusal can be counted and read without
// anyone pressing a button; TearDown undoes both.
struct PageDialogRoom : ::testing::Test {
    TPrinter VirtualPrinter;
    TkvPage Page;
    std::vector<String> Messages;
    TDialogHooks Saved;

    void SetUp() override {
        VirtualPrinter.SetPrinterIndex(-1);
        PrinterInfo()->SetPrinter(&VirtualPrinter);
        Saved = DialogHooks();
        // The hook replaces the whole hook set's MessageDlg member; Saved holds the previous set
        // so TearDown can put it back for later tests.
        DialogHooks().MessageDlg = [this](const TMessageDlgRequest& r) {
            Messages.push_back(r.Message);
            return mrOk;
        };
    }
    void TearDown() override {
        DialogHooks() = Saved;
        PrinterInfo()->SetPrinter(nullptr);
        // Pending events are handled before the pending frees are flushed, since handling them may
        // queue more objects to free.
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
};

void Type(TEdit* edit, const char* text) {
    edit->SetFocus();
    edit->SelectAll();
    QTest::keyClicks(WidgetOf(edit), text);
    QApplication::processEvents();
}

void ClickOk(TkvPageDialog& d) {
    ClickAt(d.bOk, QPoint(d.bOk->Width() / 2, d.bOk->Height() / 2));
    QApplication::processEvents();
}

TEST_F(PageDialogRoom, MarginsWithoutRoomAreRefusedWithAMessageAndTheDialogStaysOpen) {
    Page.SetWidth(100);
    Page.SetHeight(60);
    struct TCase {
        const char* what;
        TEdit* TkvPageDialog::*edit;
        TEdit* TkvPageDialog::*other;
        const char* text;
    };
    const TCase cases[] = {
        {"left and right", &TkvPageDialog::edLeftMargin, &TkvPageDialog::edRightMargin, "left and right"},
        {"top and bottom", &TkvPageDialog::edTopMargin, &TkvPageDialog::edBottomMargin, "top and bottom"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        Messages.clear();
        bool ran = false;
        // The zero-delay timer is queued before EditPage, which does not return until the dialog
        // closes, so the lambda runs inside the dialog's modal loop.
        QTimer::singleShot(0, [&] {
            TkvPageDialog* d = nullptr;
            for (int i = 0; i < Screen()->FormCount() && !d; ++i)
                d = dynamic_cast<TkvPageDialog*>(Screen()->Forms(i));
            ASSERT_NE(d, nullptr);
            ran = true;
            d->PageControl->SetActivePage(d->tsMargins);
            Type(d->*c.edit, "60");
            Type(d->*c.other, "60");
            // Leaving the paper tab in front before OK lets the check below show that the refusal
            // brings the margins tab back.
            d->PageControl->SetActivePage(d->tsPaper);
            ClickOk(*d);
            EXPECT_TRUE(d->Showing()) << "the dialog closed on margins without room";
            EXPECT_EQ(d->ModalResult(), mrNone);
            EXPECT_EQ(d->PageControl->ActivePage(), d->tsMargins);
            ASSERT_EQ(Messages.size(), 1u);
            EXPECT_NE(Messages[0].find(c.text), String::npos) << Messages[0];
            // Mended, the page is taken.
            Type(d->*c.edit, "10");
            Type(d->*c.other, "15");
            ClickOk(*d);
            EXPECT_EQ(Messages.size(), 1u);
            if (d->ModalResult() == mrNone) QTimer::singleShot(0, [d] { d->Close(); });
        });
        // EditPage returns true because the mended margins were taken with OK.
        EXPECT_TRUE(EditPage(&Page));
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(Page.Margins()->Left(), 10);
    EXPECT_EQ(Page.Margins()->Right(), 15);
    EXPECT_EQ(Page.Margins()->Top(), 10);
    EXPECT_EQ(Page.Margins()->Bottom(), 15);

    // Turned, the page is 60 mm wide: 35 and 30 mm left and right leave no room.
    Page.SetOrientation(TPrinterOrientation::poLandscape);
    // Top and bottom are zeroed so that only the left and right margins can be at fault: 35 + 30 =
    // 65 mm on a 60 mm wide page.
    Page.Margins()->SetTop(0);
    Page.Margins()->SetBottom(0);
    Messages.clear();
    QTimer::singleShot(0, [&] {
        TkvPageDialog* d = nullptr;
        for (int i = 0; i < Screen()->FormCount() && !d; ++i)
            d = dynamic_cast<TkvPageDialog*>(Screen()->Forms(i));
        ASSERT_NE(d, nullptr);
        d->PageControl->SetActivePage(d->tsMargins);
        Type(d->edLeftMargin, "35");
        Type(d->edRightMargin, "30");
        ClickOk(*d);
        EXPECT_EQ(Messages.size(), 1u);
        // Closing after the refusal ends the dialog without OK, so EditPage returns false and the
        // left margin keeps its 10.
        QTimer::singleShot(0, [d] { d->Close(); });
    });
    EXPECT_FALSE(EditPage(&Page));
    EXPECT_EQ(Page.Margins()->Left(), 10);
}

} // namespace
