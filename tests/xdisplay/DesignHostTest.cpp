// The design host at a real display, on a copy of its sample form: a form with unsaved changes is
// neither closed (Alt+F4 through the window manager, or the close request without one) nor read
// again (Reload) without the question Save / Discard / Cancel.

#include "DesignHostFixture.h"

using namespace plat;
using namespace xdisplay;

namespace {

TEST_F(XDisplayHost, unsavedChangesAreKeptSavedOrDiscardedAsTheUserAnswersOnClosingAndOnReload) {
    const std::string saved = ReadFileText(formFile);
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(host));
        AddACube();

        // Cancel: the host stays open with the form as it was.
        CloseTheHost();
        ExpectTheQuestion("closing", "xdisplay_host_close_question");
        ASSERT_TRUE(ClickModalButton("Cancel"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(OnGui([&] { return host->Visible() && host->IsModified(); }));
        EXPECT_TRUE(HasQuarlex2());
        EXPECT_EQ(ReadFileText(formFile), saved);

        // Reload asks too; Discard reads the file again.
        Click(CenterOf(host->btnReload));
        ExpectTheQuestion("reloading it", "xdisplay_host_reload_question");
        ASSERT_TRUE(ClickModalButton("Discard"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(WaitUntil([&] { return !host->IsModified() && !HasQuarlex2(); }, "the form read again"));
        EXPECT_EQ(OnGui([&] { return host->Caption(); }), "Quarlex designer");
        EXPECT_EQ(ReadFileText(formFile), saved);

        // Save writes the change, then the host closes.
        AddACube();
        CloseTheHost();
        ExpectTheQuestion("closing", "xdisplay_host_close_question_again");
        ASSERT_TRUE(ClickModalButton("Save"));
        EXPECT_TRUE(WaitUntil([&] { return !host->Visible(); }, "the host to close"));
    });
    const std::string after = ReadFileText(formFile);
    EXPECT_NE(after, saved);
    EXPECT_NE(after.find("object Quarlex2: TQuarlex"), std::string::npos) << after;
}

} // namespace
