// Summary settings and function definitions: defaults, change notification of the view, the
// calculated-summary rules, copies written back by SaveChanges, the streamed record, and how the
// settings follow the cube.
#include "CubeTestDb.h"

#include "foundation/kvResStr.h"

using namespace cubetest;

namespace {

// Stands for the grid: counts the notifications its view posts.
class TCountingGrid : public TWinControl {
public:
    // The handler casts WParam back to the event and appends it to the log the fixture owns.
    // Posted only sees these entries after ProcessMessages has delivered the posted messages.
    explicit TCountingGrid(std::vector<TGridInfoEvent>* log) : TWinControl(nullptr) {
        SetMessageHandler(CM_GRIDINFO,
                          [log](TMessage& m) { log->push_back(static_cast<TGridInfoEvent>(m.WParam)); });
    }
    // Toggles csDesigning; the calculated-summary test shows that in this state GetFunctions
    // accepts Median for a calculated summary.
    void SetDesigning(bool on) { SetComponentStateFlag(TComponentStateItem::csDesigning, on); }
};

// A view over a cube of one row dimension and the summaries amount and qty.
struct SettingsFixture : ::testing::Test {
    // One fact row and one row dimension are enough, since these tests read settings rather than
    // cells. The trailing Posted discards the notifications from setup, so each test starts with
    // an empty log.
    void SetUp() override {
        db.Exec("CREATE TABLE sales (city TEXT, amount REAL, qty REAL, cost REAL)");
        db.Exec("INSERT INTO sales VALUES ('Paris', 1, 2, 3)");
        cube.SetDataSet(db.Query("select * from sales"));
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "city", TFieldType::ftString)->SetDimGroup(TDimGroup::dgRow);
        // This default format is what SettingsForCubeSummariesTakeTheirDefaultFormat expects
        // amount's settings to inherit.
        AddSum(cube, "amount")->SetDefaultFormat("#,##0.000");
        AddSum(cube, "qty");
        grid = std::make_unique<TCountingGrid>(&log);
        view = new TGridInfo(grid.get());
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Posted();
    }
    void TearDown() override { Application()->ProcessMessages(); }

    // What the view posted since the last call.
    std::vector<TGridInfoEvent> Posted() {
        // Messages are posted, so they reach the grid's handler only here; std::exchange then
        // returns the log and leaves it empty for the next call.
        Application()->ProcessMessages();
        return std::exchange(log, {});
    }
    TSummarySettings* Settings() const { return view->SummarySettings(); }
    // Builds entries such as "amount#0", so one comparison checks order, names and numbering
    // together.
    std::vector<String> Names() const {
        std::vector<String> names;
        for (int i = 0; i < Settings()->Count(); ++i)
            names.push_back(Settings()->Items(i)->DisplayName() + "#" +
                            IntToStr(Settings()->Items(i)->SettingsIndex()));
        return names;
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    // The log is declared before the grid, so the grid, whose handler writes into the log, is
    // destroyed first.
    std::vector<TGridInfoEvent> log;
    std::unique_ptr<TCountingGrid> grid;
    TGridInfo* view = nullptr;
};

TSubFunctionInfo* Sub(const TSummaryInfo* info, TFunction f, TSubFunction s) {
    // The TFunction's integer value is the index passed to Function.
    return info->Function(static_cast<int>(f))->GetSubFunctions(s);
}

// Returns the text of an Exception thrown by f, or "no error" when f returns; any other exception
// type propagates.
String Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

// ================================================================ defaults
TEST(SummarySettings, NewItemsAndInitAllChildsDefaults) {
    // Settings with no view: the item added here has no cube summary behind it.
    TSummarySettings settings(nullptr);
    TSummaryInfo* info = settings.Add();
    // Both indexes stay at -9999 until a view or a cube assigns them.
    EXPECT_EQ(info->SettingsIndex(), -9999);
    EXPECT_EQ(info->DimensionMapIndex(), -9999);
    EXPECT_TRUE(info->GetCalculated());
    EXPECT_FALSE(info->Visible());
    EXPECT_EQ(Sub(info, TFunction::stMedian, TSubFunction::sstRankByCol)->FormatString(), "0.00");
    EXPECT_EQ(Sub(info, TFunction::stMedian, TSubFunction::sstRankByCol)->Alignment(),
              TAlignment::taRightJustify);

    const String percent = "0.0\"%\"";
    // The loop runs twice: with an empty default the plain format is "0.00", otherwise it is the
    // default itself.
    for (const String& defaultFormat : {String(), String("#,##0.000")}) {
        SCOPED_TRACE(defaultFormat);
        info->SetDefaultFormat(defaultFormat);
        info->InitAllChilds();
        const String other = defaultFormat.empty() ? "0.00" : defaultFormat;
        for (int f = 0; f < FunctionCount; ++f)
            for (int s = 0; s < SubFunctionCount; ++s) {
                const auto func = static_cast<TFunction>(f);
                const auto sub = static_cast<TSubFunction>(s);
                const bool isPercent =
                    sub == TSubFunction::sstPercentByRow || sub == TSubFunction::sstPercentByCol;
                // Count and rank values are whole numbers, so they get "0". The percent test comes
                // first, so stCount with sstPercentByRow still expects the percent format.
                const bool isWhole = func == TFunction::stCount || sub == TSubFunction::sstRankByRow ||
                                     sub == TSubFunction::sstRankByCol;
                const String expected = isPercent ? percent : isWhole ? "0" : other;
                EXPECT_EQ(Sub(info, func, sub)->FormatString(), expected) << f << "/" << s;
                // After InitAllChilds only function 0's sub-function 0 is visible.
                EXPECT_EQ(Sub(info, func, sub)->Visible(), f == 0 && s == 0) << f << "/" << s;
            }
    }
    // Formats that were the default follow a new one; the others stay.
    info->SetDefaultFormat("0.0000");
    // Max's value still held the previous default "#,##0.000", so it moves to "0.0000"; Count's
    // "0" and the percent format are not the default, so they stay.
    EXPECT_EQ(Sub(info, TFunction::stMax, TSubFunction::sstValue)->FormatString(), "0.0000");
    EXPECT_EQ(Sub(info, TFunction::stCount, TSubFunction::sstValue)->FormatString(), "0");
    EXPECT_EQ(Sub(info, TFunction::stMax, TSubFunction::sstPercentByRow)->FormatString(), percent);
}

TEST_F(SettingsFixture, SettingsForCubeSummariesTakeTheirDefaultFormat) {
    // The summary was added as "amount", so this lookup ignores case.
    TSummaryInfo* amount = Settings()->FindFieldName("AMOUNT");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->DefaultFormat(), "#,##0.000");
    EXPECT_EQ(Sub(amount, TFunction::stVariance, TSubFunction::sstCumulativeSumByCol)->FormatString(),
              "#,##0.000");
    // qty has no default format, so its formats fall back to "0.00".
    EXPECT_EQ(
        Sub(Settings()->FindFieldName("qty"), TFunction::stVariance, TSubFunction::sstValue)->FormatString(),
        "0.00");
    // Each cube summary's settings point back to that cube summary.
    EXPECT_EQ(amount->GetSummary(), cube.Summaries()->Items(0));
}

// ================================================================ notification
TEST_F(SettingsFixture, ChangesRedrawOnceOutsideABatchAndOnceForAWholeBatch) {
    TSummaryInfo* qty = Settings()->Items(1);
    // The second identical call changes nothing, so exactly one gePivot is posted.
    Sub(qty, TFunction::stMin, TSubFunction::sstValue)->SetVisible(true);
    Sub(qty, TFunction::stMin, TSubFunction::sstValue)->SetVisible(true); // unchanged: nothing
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot});

    // Updates nest. The inner EndUpdate posts nothing; the outer one posts a single gePivot for
    // all three changes and brings the count back to 0.
    Settings()->BeginUpdate();
    Settings()->BeginUpdate();
    qty->GetFunctions(TFunction::stMax)->SetVisible(true);
    qty->SetDisplayName("Quantity");
    Sub(qty, TFunction::stMax, TSubFunction::sstValue)->SetAlignment(TAlignment::taCenter);
    Settings()->EndUpdate();
    EXPECT_TRUE(Posted().empty());
    Settings()->EndUpdate();
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot});
    EXPECT_EQ(Settings()->SettingsUpdateCount(), 0);

    qty->SetDefaultFormat("0.0"); // tells nobody
    EXPECT_TRUE(Posted().empty());
    // Formulas lose surrounding blanks and control characters.
    TSummaryInfo* margin = Settings()->AddSummary("margin", "x");
    Posted();
    margin->SetFormula(" \t[amount] - [qty]\r\n");
    EXPECT_EQ(margin->Formula(), "[amount] - [qty]");
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot});
}

TEST_F(SettingsFixture, VisibilityOfFunctionsAndSummaries) {
    TSummaryInfo* qty = Settings()->Items(1);
    TFunctionInfo* min = qty->GetFunctions(TFunction::stMin);
    // Showing a sub-function also makes its function visible, which is why min is already visible
    // on the next line.
    Sub(qty, TFunction::stMin, TSubFunction::sstRankByRow)->SetVisible(true);
    min->SetVisible(true); // already visible: the value stays hidden
    EXPECT_FALSE(min->SubFunctionValue()->Visible());
    // After the function is hidden, showing it again turns its value sub-function on.
    min->SetVisible(false);
    EXPECT_FALSE(min->Visible());
    min->SetVisible(true);
    EXPECT_TRUE(min->SubFunctionValue()->Visible());
    Posted();

    // Hiding a summary with several visible parts still posts one gePivot.
    qty->SetVisible(false);
    EXPECT_FALSE(qty->Visible());
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot}) << "one batch";
    qty->SetVisible(true);
    // After the summary is shown again, Sum's value is visible and min stays hidden.
    EXPECT_TRUE(Sub(qty, TFunction::stSum, TSubFunction::sstValue)->Visible());
    EXPECT_FALSE(min->Visible());
}

// ================================================================ calculated summaries
TEST_F(SettingsFixture, CalculatedSummariesAreNamedOnceAndOfferOnlySum) {
    // A new summary changes the structure, so it posts geSourceChange rather than gePivot. It
    // takes index 2 after amount and qty, and its sum ID is -1 because no cube summary backs it.
    TSummaryInfo* margin = Settings()->AddSummary("margin", "[amount] / [qty]");
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::geSourceChange}) << "a structure change";
    EXPECT_TRUE(margin->GetCalculated());
    EXPECT_EQ(margin->SettingsIndex(), 2);
    EXPECT_EQ(margin->GetSumID(), -1);
    EXPECT_EQ(margin->GridInfo(), view);
    EXPECT_TRUE(margin->FunctionSum()->SubFunctionValue()->Visible());

    // The name check ignores case and also covers cube summaries, as the "Amount" case shows.
    EXPECT_EQ(Message([&] { Settings()->AddSummary("MARGIN", "1"); }),
              "The summary \"MARGIN\" already exists");
    EXPECT_EQ(Message([&] { Settings()->AddSummary("Amount", "1"); }),
              "The summary \"Amount\" already exists");
    // For a calculated summary, any function but Sum throws an ECubeError carrying this text; the
    // next line shows Count throws too.
    EXPECT_EQ(Message([&] { margin->GetFunctions(TFunction::stMedian); }),
              "Invalid function used (Median) for calculated summary (margin)\r\nOnly Sum allowed");
    EXPECT_THROW(margin->GetFunctions(TFunction::stCount), ECubeError);
    Settings()->Items(0)->GetFunctions(TFunction::stMedian); // a cube summary has them all
    // In the design state, GetFunctions returns Median for a calculated summary without throwing.
    grid->SetDesigning(true);
    EXPECT_NE(margin->GetFunctions(TFunction::stMedian), nullptr);
    grid->SetDesigning(false);

    // An empty formula has no value; a non-empty one is read through the formula parser.
    Double value = 7;
    TIntegerArray* index = view->CreateSumIndex();
    margin->SetFormula("");
    // A failed GetAggregate leaves the output value untouched, so it is still 7.
    EXPECT_FALSE(margin->GetAggregate(index, TFunction::stSum, value));
    EXPECT_EQ(value, 7);

    // Only calculated summaries can be removed; the rest are numbered again.
    Settings()->RemoveSummary("amount");
    Settings()->RemoveSummary(static_cast<TSummaryInfo*>(nullptr));
    Settings()->AddSummary("share", "1");
    Posted();
    // "Margin" matches "margin" despite the case, and share moves down from index 3 to 2.
    Settings()->RemoveSummary("Margin");
    EXPECT_EQ(Names(), (std::vector<String>{"amount#0", "qty#1", "share#2"}));
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::geSourceChange});
}

// ================================================================ copies
TEST_F(SettingsFixture, AssignCopiesAlignmentAndACalculatedSummaryOnlyItsSum) {
    Settings()->AddSummary("margin", "[amount]");
    TSummaryInfo* amount = Settings()->Items(0);
    Sub(amount, TFunction::stAverage, TSubFunction::sstPercentByCol)->SetAlignment(TAlignment::taCenter);
    Sub(amount, TFunction::stAverage, TSubFunction::sstPercentByCol)->SetVisible(true);
    Sub(amount, TFunction::stAverage, TSubFunction::sstPercentByCol)->SetFormatString("0.000%");

    // The copy has no view; Assign fills it from the view's settings.
    TSummarySettings copy(nullptr);
    copy.Assign(Settings());
    ASSERT_EQ(copy.Count(), 3);
    const TSubFunctionInfo* copied = Sub(copy.Items(0), TFunction::stAverage, TSubFunction::sstPercentByCol);
    EXPECT_EQ(copied->Alignment(), TAlignment::taCenter);
    EXPECT_TRUE(copied->Visible());
    EXPECT_EQ(copied->FormatString(), "0.000%");
    // The summary state is copied too, not only the sub-function settings.
    EXPECT_EQ(copy.Items(0)->SummaryState(), amount->SummaryState());
    EXPECT_EQ(copy.Items(2)->Formula(), "[amount]");
    EXPECT_EQ(copy.Items(2)->SettingsIndex(), 2);
    // Beyond Sum, a calculated summary's copy keeps the copy's own defaults.
    EXPECT_EQ(Sub(copy.Items(2), TFunction::stCount, TSubFunction::sstValue)->FormatString(), "0.00");

    // Back again: the view's alignment survives a round trip through a dialog's copy.
    Sub(amount, TFunction::stAverage, TSubFunction::sstPercentByCol)->SetAlignment(TAlignment::taLeftJustify);
    // Assigning the copy back replaces the left alignment set just before with the copy's centre.
    Settings()->Assign(&copy);
    EXPECT_EQ(Sub(amount, TFunction::stAverage, TSubFunction::sstPercentByCol)->Alignment(),
              TAlignment::taCenter);
}

// The summaries dialog edits a copy and writes it back with SaveChanges, or drops it on cancel.
// Each item keeps its own formula parser cache, so neither path frees anything twice.
TEST_F(SettingsFixture, ACopyIsWrittenBackOrDroppedCleanly) {
    Settings()->AddSummary("margin", "\"amount\" - \"qty\"");
    Settings()->AddSummary("ratio", "\"amount\" / \"qty\"");
    Double value = 0;
    // Evaluating every summary first fills each item's parser cache before any copy is made.
    for (int i = 0; i < Settings()->Count(); ++i)
        Settings()->Items(i)->GetAggregate(view->CreateSumIndex(), TFunction::stSum, value);
    Posted();

    {
        // This copy evaluates its own formula, drops "ratio", and is destroyed at the closing
        // brace; the view's four items are untouched.
        auto cancelled = std::make_unique<TSummarySettings>(nullptr);
        cancelled->Assign(Settings());
        cancelled->Items(2)->GetAggregate(view->CreateSumIndex(), TFunction::stSum, value);
        cancelled->RemoveSummary("ratio");
    }
    EXPECT_EQ(Names(), (std::vector<String>{"amount#0", "qty#1", "margin#2", "ratio#3"}));

    auto copy = std::make_unique<TSummarySettings>(nullptr);
    copy->Assign(Settings());
    // Three kinds of edit are made in one copy: an alignment change, a removal and an addition.
    Sub(copy->Items(1), TFunction::stSum, TSubFunction::sstValue)->SetAlignment(TAlignment::taCenter);
    copy->RemoveSummary("margin");
    TSummaryInfo* added = copy->AddSummary("double", "\"amount\" * 2");
    added->GetAggregate(view->CreateSumIndex(), TFunction::stSum, value);
    // An item added to a copy has no view until it is written back.
    EXPECT_EQ(added->GridInfo(), nullptr);
    copy->SaveChanges(Settings());
    copy.reset();

    EXPECT_EQ(Names(), (std::vector<String>{"amount#0", "qty#1", "ratio#2", "double#3"}));
    EXPECT_EQ(Settings()->Items(3)->Formula(), "\"amount\" * 2");
    EXPECT_EQ(Settings()->Items(3)->GridInfo(), view) << "an added summary belongs to the view";
    EXPECT_EQ(Sub(Settings()->Items(1), TFunction::stSum, TSubFunction::sstValue)->Alignment(),
              TAlignment::taCenter);
    // qty keeps sum ID 1 even though calculated items were removed and added around it.
    EXPECT_EQ(Settings()->Items(1)->GetSumID(), 1);
    // Removals, additions and the alignment change are announced together as one geSourceChange.
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::geSourceChange})
        << "once, as a structure change";

    // Without added or removed summaries the view only redraws.
    TSummarySettings plain(nullptr);
    plain.Assign(Settings());
    // The only change is a format string, so the write-back posts gePivot and not geSourceChange.
    Sub(plain.Items(0), TFunction::stSum, TSubFunction::sstValue)->SetFormatString("0");
    plain.SaveChanges(Settings());
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::gePivot});
    EXPECT_EQ(Sub(Settings()->Items(0), TFunction::stSum, TSubFunction::sstValue)->FormatString(), "0");

    // A summary added to a copy is numbered at once; written back, it is still added.
    TSummarySettings grown(nullptr);
    grown.Assign(Settings());
    grown.AddSummary("extra", "1");
    grown.SaveChanges(Settings());
    EXPECT_EQ(Names(), (std::vector<String>{"amount#0", "qty#1", "ratio#2", "double#3", "extra#4"}));
    EXPECT_EQ(Posted(), std::vector<TGridInfoEvent>{TGridInfoEvent::geSourceChange});
    // Evaluates every item after the write-backs, using the formulas and caches the view now
    // holds.
    for (int i = 0; i < Settings()->Count(); ++i)
        Settings()->Items(i)->GetAggregate(view->CreateSumIndex(), TFunction::stSum, value);
}

// ================================================================ streamed form
TEST(StreamedSettings, ASubFunctionWritesOnlyWhatDiffersFromTheReadersStart) {
    TStreamedSubFunction sub;
    // A sub-function left at its start values streams in 4 bytes.
    EXPECT_EQ(sub.StreamSize(), 4);
    sub.Visible = true;
    sub.FormatString = "0.0";
    sub.Alignment = TAlignment::taCenter;
    TStringStream stream;
    sub.WriteStream(stream);
    const String expected("\x00\x11"
                          "\x05\x11\x09"
                          "\x0A\x11\x0F\x03"
                          "0.0"
                          "\x0F\x11\x03\x02"
                          "\xFF\x11",
                          18);
    EXPECT_EQ(stream.DataString(), expected);
    // After three fields differ from the start, the record grows to 18 bytes, the length of the
    // expected string.
    EXPECT_EQ(sub.StreamSize(), 18);

    // An unknown tag is skipped; a missing field restores the reader's start.
    String withUnknown = expected;
    withUnknown.insert(2, String("\x50\x11\x04\x07", 4));
    TStreamedSubFunction back;
    back.Visible = true;
    TStringStream in(withUnknown);
    back.ReadStream(in);
    EXPECT_TRUE(back.Visible);
    EXPECT_EQ(back.FormatString, "0.0");
    EXPECT_EQ(back.Alignment, TAlignment::taCenter);
    TStringStream empty(String("\x00\x11\xFF\x11", 4));
    back.ReadStream(empty);
    // A record with no fields resets all three to the reader's start: hidden, empty format and
    // left alignment, even though Visible was true before.
    EXPECT_FALSE(back.Visible);
    EXPECT_EQ(back.FormatString, "");
    EXPECT_EQ(back.Alignment, TAlignment::taLeftJustify);

    // An alignment that is no alignment is damaged data.
    String bad = expected;
    bad[15] = '\x07';
    TStringStream damaged(bad);
    EXPECT_THROW(back.ReadStream(damaged), kv::EStreamError);
}

TEST_F(SettingsFixture, SettingsSurviveTheirStreamedRecord) {
    Settings()->AddSummary("margin", "[amount] - [qty]");
    TSummaryInfo* amount = Settings()->Items(0);
    amount->SetDisplayName("Sales");
    Sub(amount, TFunction::stSum, TSubFunction::sstValue)->SetVisible(false);
    Sub(amount, TFunction::stCount, TSubFunction::sstRankByCol)->SetVisible(true);
    Sub(amount, TFunction::stCount, TSubFunction::sstRankByCol)->SetAlignment(TAlignment::taLeftJustify);
    Sub(amount, TFunction::stCustom5, TSubFunction::sstCumulativeSumByCol)->SetFormatString("");
    Sub(amount, TFunction::stMedian, TSubFunction::sstPercentByRow)->SetAlignment(TAlignment::taCenter);
    Sub(Settings()->Items(2), TFunction::stSum, TSubFunction::sstCompareWithPrevByRow)->SetVisible(true);

    // Item 0 is a cube summary named by its field; item 2 is calculated, keeps its formula and has
    // an empty field name.
    const auto streamed = Settings()->BuildStreamedSummarySettings();
    ASSERT_EQ(streamed->Count(), 3);
    EXPECT_FALSE(streamed->Items(0)->Calculated);
    EXPECT_EQ(streamed->Items(0)->FieldName, "amount");
    EXPECT_EQ(streamed->Items(2)->Formula, "[amount] - [qty]");
    EXPECT_EQ(streamed->Items(2)->FieldName, "");
    TStringStream stream;
    streamed->WriteStream(stream);
    // StreamSize must match the bytes WriteStream actually writes, both for the whole record and
    // for each item.
    EXPECT_EQ(static_cast<Integer>(stream.DataString().size()), streamed->StreamSize());
    for (Integer i = 0; i < streamed->Count(); ++i) {
        TStringStream one;
        streamed->Items(i)->WriteStream(one);
        EXPECT_EQ(static_cast<Integer>(one.DataString().size()), streamed->Items(i)->StreamSize());
    }

    TStreamedSummarySettings read;
    TStringStream in(stream.DataString());
    read.ReadStream(in);
    // Reading consumes exactly the bytes that were written.
    EXPECT_EQ(in.Position(), static_cast<Int64>(stream.DataString().size()));
    ASSERT_EQ(read.Count(), 3);
    EXPECT_TRUE(read.Items(2)->Calculated);
    EXPECT_EQ(read.Items(2)->DisplayName, "margin");

    // Restored into settings made afresh for the same cube, plus the calculated one.
    TSummarySettings restored(nullptr);
    restored.Assign(Settings());
    // Cube summaries get their defaults back, and the display name and formula are cleared, so
    // only RestoreStreamedSumInfo can bring back what is compared below.
    for (int i = 0; i < restored.Count(); ++i)
        if (restored.Items(i)->NotCalculated()) restored.Items(i)->InitAllChilds();
    restored.Items(0)->SetDisplayName("amount");
    restored.Items(2)->SetFormula("");
    for (Integer i = 0; i < read.Count(); ++i)
        restored.Items(i)->RestoreStreamedSumInfo(read.Items(i));
    // A null record leaves item 0 as it is, so "Sales" survives.
    restored.Items(0)->RestoreStreamedSumInfo(nullptr);
    EXPECT_EQ(restored.Items(0)->DisplayName(), "Sales");
    EXPECT_EQ(restored.Items(0)->FieldName(), "amount");
    EXPECT_EQ(restored.Items(2)->Formula(), "[amount] - [qty]");
    // After the restore, a calculated item's field name is its display name.
    EXPECT_EQ(restored.Items(2)->FieldName(), "margin");
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < FunctionCount; ++f)
            for (int s = 0; s < SubFunctionCount; ++s) {
                const auto func = static_cast<TFunction>(f);
                const auto sub = static_cast<TSubFunction>(s);
                const TSubFunctionInfo* want = Sub(Settings()->Items(i), func, sub);
                const TSubFunctionInfo* got = Sub(restored.Items(i), func, sub);
                EXPECT_EQ(got->Visible(), want->Visible()) << i << "/" << f << "/" << s;
                EXPECT_EQ(got->FormatString(), want->FormatString()) << i << "/" << f << "/" << s;
                EXPECT_EQ(got->Alignment(), want->Alignment()) << i << "/" << f << "/" << s;
            }
}

// ================================================================ following the cube
TEST_F(SettingsFixture, SettingsFollowTheDimensionMapAndTheCubeItselfAfterAStreamRead) {
    Settings()->AddSummary("margin", "[amount] - [qty]");
    // The cube is deactivated before its map and fields change, and reactivated once afterwards.
    cube.SetActive(false);
    cube.DimensionMap()->Items(1)->SetDisplayName("Revenue");
    // qty's settings disappear, margin moves up to index 1, and the newly added cost is appended
    // at index 2 with sum ID 1.
    cube.UndefineField("qty");
    AddSum(cube, "cost")->SetDefaultFormat("0.0");
    cube.SetActive(true);
    EXPECT_EQ(Names(), (std::vector<String>{"Revenue#0", "margin#1", "cost#2"}));
    EXPECT_EQ(Settings()->Items(0)->DimensionMapIndex(), 1);
    EXPECT_EQ(Settings()->Items(2)->DefaultFormat(), "0.0");
    EXPECT_EQ(Settings()->Items(2)->GetSumID(), 1);
    EXPECT_EQ(view->SummaryStates()->Items(1)->SummaryInfo(), Settings()->Items(2));

    // After a stream read the settings are the cube's summaries, calculated ones dropped.
    Posted();
    // The rebuild keeps only the cube's summaries, so margin is dropped and cost is renumbered 1;
    // this call posts nothing.
    view->SyncSummaries2();
    EXPECT_EQ(Names(), (std::vector<String>{"Revenue#0", "cost#1"}));
    EXPECT_EQ(Settings()->Items(1)->DimensionMapIndex(), cube.Summaries()->Items(1)->ID());
    EXPECT_EQ(Settings()->Items(1)->GridInfo(), view);
    EXPECT_TRUE(Posted().empty()) << "a rebuild of the whole view follows a synchronisation";
}

// ================================================================ function definitions
TEST(FunctionDefs, BuiltInsCustomsAndTheLimitOfSixteen) {
    TFunctionDefs defs(nullptr);
    // InitFunctions gives the 11 built-ins; none of them is custom, and stCustom1 has no
    // definition yet.
    defs.InitFunctions();
    ASSERT_EQ(defs.Count(), 11);
    EXPECT_EQ(defs.CustomCount(), 0);
    EXPECT_EQ(defs.FunctionDef(TFunction::stMedian)->DisplayName(), "Median");
    EXPECT_TRUE(defs.FunctionDef(TFunction::stMedian)->UserAllowed());
    EXPECT_EQ(defs.FunctionDef(TFunction::stCustom1), nullptr);
    defs.Add();
    defs.Add();
    EXPECT_EQ(defs.CustomCount(), 2);
    // Item 12 is the second added definition, so it maps to stCustom2, and a new custom is not
    // user-allowed.
    EXPECT_FALSE(defs.Items(12)->UserAllowed());
    EXPECT_EQ(defs.Items(12)->GetFunction(), TFunction::stCustom2);
    defs.Items(12)->SetDisplayName("Mode");
    // The total is capped at 16, so at most five custom functions fit after the 11 built-ins.
    while (defs.Count() < 16)
        defs.Add();
    EXPECT_EQ(Message([&] { defs.Add(); }), "Too many calculated functions");
    EXPECT_EQ(defs.Count(), 16);

    // Assigning fewer definitions leaves no negative number of custom functions.
    TFunctionDefs few(nullptr);
    few.Add();
    few.Add();
    few.Items(1)->SetUserAllowed(false);
    TFunctionDefs copy(nullptr);
    copy.Assign(&defs);
    EXPECT_EQ(copy.Count(), 16);
    EXPECT_EQ(copy.Items(12)->DisplayName(), "Mode");
    // few holds only two definitions, fewer than the eleven built-ins, and the copy then reports 0
    // customs.
    copy.Assign(&few);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_FALSE(copy.Items(1)->UserAllowed());
    EXPECT_EQ(copy.CustomCount(), 0);
}

TEST_F(SettingsFixture, TheViewTakesFunctionDefinitions) {
    TFunctionDefs defs(nullptr);
    // defs starts as a copy of the view's 11 definitions, so one added custom brings it to 12.
    defs.Assign(view->FunctionDefs());
    defs.Add()->SetDisplayName("Mode");
    view->SetFunctionDefs(&defs);
    EXPECT_EQ(view->FunctionDefs()->Count(), 12);
    EXPECT_EQ(view->FunctionDefs()->CustomCount(), 1);
    EXPECT_EQ(view->FunctionDefs()->Items(11)->DisplayName(), "Mode");
}
