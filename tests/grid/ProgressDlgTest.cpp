// The build progress dialog: on its own with a build of the test's making, and as the runner of
// real cube builds over a SQLite table.

#include <QDir>
#include <QMetaObject>

#include <map>

#include "engine/CubeTestDb.h"
#include "foundation/kvResStr.h"
#include "grid/kvProgressDlg.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace kv;
using namespace uitest;
using cubetest::TCubeDb;

// Creates a screenshots folder under the working directory if needed and saves an image of the
// control's widget there under the given file name.
void SaveShot(TWinControl* control, const char* name) {
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    WidgetOf(control)->grab().save(dir.filePath(QString("screenshots/") + name));
}

// Runs f at the next turn of the event loop, as a click the user makes while the build runs.
template <class F> void Later(F f) {
    // The queued connection posts the call instead of running it now, so it runs only once
    // something turns the event loop, for example the dialog's own progress updates.
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// Returns the first progress dialog among the screen's open forms, or nullptr when none is open.
// The cube tests use this to reach the dialog a build opens for itself.
THProgressDlg* OpenDialog() {
    for (int i = 0; i < Screen()->FormCount(); ++i)
        if (auto* dlg = dynamic_cast<THProgressDlg*>(Screen()->Forms(i))) return dlg;
    return nullptr;
}

struct ProgressFixture : ::testing::Test {
    // Each test starts with a fresh dialog that has no owner, so the fixture alone owns it.
    std::unique_ptr<THProgressDlg> dlg = std::make_unique<THProgressDlg>(nullptr);
    int builds = 0;
    void TearDown() override {
        // The dialog is destroyed first, then the loop runs and pending frees are flushed, so
        // deferred deletions finish before the next test begins.
        dlg.reset();
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    // A build of rows steps that stops at the first -1, recording what it saw.
    void Build(Integer rows, std::vector<String>* captions = nullptr) {
        // The handler checks that it runs for this dialog while InProgress is set. It calls Init
        // before stepping and keeps the caption at each 500th step, which is when a count is
        // shown: 1700 steps give three captions.
        dlg->OnBuild = [this, rows, captions](THProgressDlg* sender) {
            EXPECT_EQ(sender, dlg.get());
            EXPECT_TRUE(sender->InProgress);
            ++builds;
            sender->Init();
            for (Integer i = 0; i < rows; ++i) {
                if (sender->UpdateProgress() == -1) return;
                if (captions && sender->StepCount % 500 == 0)
                    captions->push_back(sender->ProgressText->Caption());
            }
        };
    }
};

TEST_F(ProgressFixture, RunsTheBuildInsideTheModalLoopAndClosesWhenItEnds) {
    std::vector<String> captions;
    Build(1700, &captions);
    dlg->SetCaption("Building Cube Data...");
    EXPECT_EQ(dlg->CancelButton->Caption(), "&Cancel");
    EXPECT_EQ(dlg->ClientWidth(), 394);
    EXPECT_EQ(dlg->ClientHeight(), 88);
    // The result is mrCancel even though the build ran to its end; Cancelled is also set
    // afterwards.
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_EQ(builds, 1);
    // The plain count without a format.
    EXPECT_EQ(captions, (std::vector<String>{"500", "1000", "1500"}));
    EXPECT_FALSE(dlg->Visible());
    EXPECT_TRUE(dlg->Finished);
    EXPECT_FALSE(dlg->InProgress);
    EXPECT_TRUE(dlg->Cancelled);
    EXPECT_EQ(dlg->ErrorText, "");
    EXPECT_FALSE(dlg->Failure());
    // A third of the way down and centred across.
    EXPECT_EQ(dlg->Left(), (Screen()->Width() - dlg->Width()) / 2);
    EXPECT_EQ(dlg->Top(), (Screen()->Height() - dlg->Height()) / 3);

    // Activated again after the end: no second build.
    dlg->FormActivate(dlg.get());
    Application()->ProcessMessages();
    EXPECT_EQ(builds, 1);
}

TEST_F(ProgressFixture, AShortBuildShowsNoCount) {
    // 499 steps stay below the first shown count of 500, so the count text stays empty and the
    // status line stays hidden.
    Build(499);
    dlg->ShowModal();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(dlg->StepCount, 499);
    EXPECT_EQ(dlg->ProgressText->Caption(), "");
    EXPECT_FALSE(dlg->StatusText->Visible());
}

TEST_F(ProgressFixture, WhatTheBuildRaisesIsKeptEvenWithoutAMessage) {
    for (const String& message : {String("X"), String()}) {
        // A fresh dialog is made on each pass, because the earlier one has already finished and
        // would not build again.
        dlg = std::make_unique<THProgressDlg>(nullptr);
        // Each pass raises an exception, first with the message "X" and then with an empty
        // message. ErrorText keeps the message, and Failure() still holds the exception when the
        // message is empty.
        dlg->OnBuild = [message](THProgressDlg*) { throw Exception(message); };
        EXPECT_EQ(dlg->ShowModal(), mrCancel);
        EXPECT_EQ(dlg->ErrorText, message);
        ASSERT_TRUE(dlg->Failure()) << message;
        EXPECT_THROW(std::rethrow_exception(dlg->Failure()), Exception);
        EXPECT_TRUE(dlg->Finished);
        EXPECT_FALSE(dlg->Visible());
    }
}

TEST_F(ProgressFixture, WithoutABuildTheDialogEndsWithCancel) {
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_TRUE(dlg->Finished);
    EXPECT_FALSE(dlg->Visible());
}

TEST_F(ProgressFixture, CancelAndTheCloseBoxStopTheBuildAtTheNextShownCount) {
    for (const bool closeBox : {false, true}) {
        dlg = std::make_unique<THProgressDlg>(nullptr);
        Integer stoppedAt = 0;
        bool visibleAfterCancel = false;
        // The handler captures stoppedAt and visibleAfterCancel by reference so the checks after
        // ShowModal can read them.
        dlg->OnBuild = [&](THProgressDlg* d) {
            d->Init();
            for (Integer i = 1; i <= 5000; ++i) {
                // At step 600 the close or the click is only posted. It is delivered at step 1000,
                // the next count shown, so UpdateProgress first returns -1 there.
                if (i == 600) {
                    if (closeBox)
                        Later([d] { WidgetOf(d)->close(); });
                    else
                        Later([d] { ClickAt(d->CancelButton, QPoint(10, 10)); });
                    // Only the shown counts turn the message loop: nothing heard yet.
                    Application()->DispatchPostedMessages();
                    EXPECT_FALSE(d->Cancelled);
                }
                if (d->UpdateProgress() == -1) {
                    stoppedAt = i;
                    // The dialog is still visible when the build sees the cancel; it hides only
                    // after the build returns.
                    visibleAfterCancel = d->Visible();
                    // Every later call says the same.
                    EXPECT_EQ(d->UpdateProgress(), -1);
                    return;
                }
            }
        };
        EXPECT_EQ(dlg->ShowModal(), mrCancel) << closeBox;
        EXPECT_EQ(stoppedAt, 1000) << closeBox;
        EXPECT_TRUE(visibleAfterCancel) << closeBox;
        EXPECT_TRUE(dlg->Finished);
        EXPECT_FALSE(dlg->Visible());
    }
}

TEST_F(ProgressFixture, TheCountIsFormattedAsADouble) {
    // Init runs without ShowModal, so the dialog starts hidden until a count is shown.
    dlg->SetProgressFormat(LoadResString(_kvRowsReadFormatStr));
    dlg->Init();
    // Each target is reached by setting StepCount 500 below it and stepping 500 times. 16777217 is
    // 2^24+1, which single precision cannot hold exactly, so a correct caption shows that the
    // count passes through a double.
    for (const Integer target : {1000, 16777217, 20000001}) {
        dlg->StepCount = target - 500;
        for (int i = 0; i < 500; ++i)
            dlg->UpdateProgress();
        EXPECT_EQ(dlg->ProgressText->Caption(), Format("Rows read: %s", {FormatFloat("#,##0", target)}));
    }
    EXPECT_EQ(dlg->ProgressText->Caption(), "Rows read: 20,000,001");
    // A count shows a hidden dialog.
    EXPECT_TRUE(dlg->Visible());
    dlg->ShowStatus("Reading lookups");
    EXPECT_TRUE(dlg->StatusText->Visible());
    EXPECT_EQ(dlg->StatusText->Caption(), "Reading lookups");
}

// ---------------------------------------------------------------- real cube builds
struct CubeBuildFixture : ::testing::Test {
    TCubeDb db;
    TQuarlex cube{nullptr};
    void SetUp() override {
        db.Exec("CREATE TABLE sales (city TEXT, year INTEGER, amount REAL)");
        // The recursive query inserts 1200 rows: city 'city' plus i mod 7 (seven cities), year
        // 2000 plus i mod 5, and amount i.
        db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                "INSERT INTO sales SELECT 'city' || (i % 7), 2000 + i % 5, i FROM n");
        cube.SetDataSet(db.Query("select * from sales"));
        // With the progress bar on, activating the cube opens a progress dialog for the fact-table
        // read.
        cube.Options()->SetShowProgressBar(true);
        cubetest::AddDim(cube, "city", TFieldType::ftString);
        cubetest::AddDim(cube, "year", TFieldType::ftInteger);
        cubetest::AddSum(cube, "amount");
        // A frequency of 100 makes OnReadFactTable run every 100 rows, at 100, 200 and so on up to
        // 1200.
        cube.BeforeReadFactTable = [](TObject*, TDataSet*, Integer& frequency) { frequency = 100; };
    }
    void TearDown() override {
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
};

TEST_F(CubeBuildFixture, ABuildShowsItsCountInTheDialogToTheEnd) {
    std::map<Integer, String> seen;
    cube.OnReadFactTable = [&](TObject*, Integer rows) {
        THProgressDlg* d = OpenDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->Visible()) << rows;
        EXPECT_EQ(d->Caption(), "Reading fact table...");
        seen[rows] = d->ProgressText->Caption();
        if (rows == 600) SaveShot(d, "progress-dialog.png");
    };
    cube.SetActive(true);
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(cube.FactTable()->Count(), 1200);
    // At row 400 no count has been shown yet. At 600 the caption still shows the last shown count,
    // 500, and at 1100 it shows 1,000 with a thousands separator.
    EXPECT_EQ(seen[400], "");
    EXPECT_EQ(seen[600], "Rows read: 500");
    EXPECT_EQ(seen[1100], "Rows read: 1,000");
    EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(CubeBuildFixture, ACancelClickEndsTheBuildWithTheCubeInactive) {
    cube.OnReadFactTable = [&](TObject*, Integer rows) {
        if (rows == 600) {
            THProgressDlg* d = OpenDialog();
            ASSERT_NE(d, nullptr);
            // The click is posted at row 600 and is heard at the next shown count, 1000, so no
            // callback should report a row past 1000.
            Later([d] { ClickAt(d->CancelButton, QPoint(20, 10)); });
        }
        EXPECT_LE(rows, 1000);
        EXPECT_TRUE(OpenDialog() && OpenDialog()->Visible());
    };
    // The cancel surfaces from SetActive as an error, and the cube is left inactive with no fact
    // table and no open dialog.
    EXPECT_EQ(cubetest::ErrorOf([&] { cube.SetActive(true); }), "Process terminated by user");
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(cube.FactTable(), nullptr);
    EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(CubeBuildFixture, AFailureWithoutAMessageStillFails) {
    cube.OnReadFactTable = [&](TObject*, Integer rows) {
        // An exception with an empty message at row 300 must still make SetActive fail with
        // ECubeError rather than let it pass unnoticed.
        if (rows == 300) throw Exception("");
    };
    EXPECT_THROW(cube.SetActive(true), ECubeError);
    EXPECT_FALSE(cube.Active());
    // The same cube builds once the fault is gone.
    cube.OnReadFactTable = nullptr;
    cube.SetActive(true);
    EXPECT_TRUE(cube.Active());
}

} // namespace
