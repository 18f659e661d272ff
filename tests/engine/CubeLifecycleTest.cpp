// The cube's lifecycle: activation and its failures, events, linked controls, the build
// runner with cancelling, the member limit, loading from a form and free notification.
#include "CubeTestDb.h"

#include "foundation/kvResStr.h"

using namespace cubetest;

namespace {

// BeginLoading sets csLoading, so a SetActive(true) is held back. EndLoading calls Loaded, which
// applies it, as the loading test below expects.
class TLoadingQuarlex : public TQuarlex {
public:
    using TQuarlex::TQuarlex;
    void BeginLoading() { SetComponentStateFlag(TComponentStateItem::csLoading, true); }
    void EndLoading() { Loaded(); }
};

// A three-row sales table and a two-row cats lookup table; the cube has dimensions city and year
// and the summary amount, with the progress bar off.
struct CubeFixture : ::testing::Test {
    void SetUp() override {
        db.Exec("CREATE TABLE sales (city TEXT, year INTEGER, cat INTEGER, amount REAL)");
        for (auto [city, year, cat, amount] : std::vector<std::tuple<const char*, int, int, double>>{
                 {"Paris", 2001, 1, 10}, {"Rome", 2001, 2, 20}, {"Paris", 2002, 2, 5}})
            db.Exec("INSERT INTO sales VALUES (:c, :y, :k, :a)", {city, year, cat, amount});
        db.Exec("CREATE TABLE cats (id INTEGER, name TEXT)");
        db.Exec("INSERT INTO cats VALUES (1, 'Bikes'), (2, 'Cars')");
        fact = db.Query("select * from sales");
        cube.SetDataSet(fact);
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "city", TFieldType::ftString);
        AddDim(cube, "year", TFieldType::ftInteger);
        AddSum(cube, "amount");
    }
    TCubeDb db;
    TSQLiteQuery* fact = nullptr;
    // Declared last, so it is destroyed before db, from which fact was created.
    TLoadingQuarlex cube{nullptr};
};

// Records what a build runner does and stands in for the progress dialog.
struct TFakeProgress : IBuildProgress {
    // UpdateProgress returns -1 once Steps reaches this count; for example, 500 cancels on the
    // 500th call. -1 never cancels.
    Integer CancelAfter = -1; // rows, -1 never
    Integer Steps = 0, Inits = 0;
    std::vector<String> Captions;
    void Init() override { ++Inits; }
    void SetProgressFormat(const String&) override {}
    void SetCaption(const String& caption) override { Captions.push_back(caption); }
    // Steps counts calls over every pass of a build, since Init does not reset it. Only assigning
    // a new object starts it anew.
    Integer UpdateProgress() override {
        ++Steps;
        return CancelAfter >= 0 && Steps >= CancelAfter ? -1 : 0;
    }
};

// Installs a build runner for one scope and puts the previous one back on exit, so later tests
// build as before.
struct TRunnerScope {
    explicit TRunnerScope(TQuarlexBuildRunner runner) : Old(SetQuarlexBuildRunner(std::move(runner))) {}
    ~TRunnerScope() { SetQuarlexBuildRunner(std::move(Old)); }
    TQuarlexBuildRunner Old;
};

} // namespace

TEST_F(CubeFixture, ActivationBuildsAndDeactivationClears) {
    cube.SetActive(true);
    ASSERT_TRUE(cube.Active());
    ASSERT_EQ(cube.Dimensions()->Count(), 2);
    EXPECT_EQ(cube.Summaries()->Count(), 1);
    EXPECT_EQ(cube.FactTable()->Count(), 3);
    // Two 4-byte dimension fields and one 8-byte summary per record.
    EXPECT_EQ(cube.FactTable()->RecordSize(), 2 * 4 + 8);
    // Members appear in order of first appearance: Paris from row 1, Rome from row 2.
    EXPECT_EQ(Captions(*cube.Dimensions()->Items(0)), (std::vector<String>{"Paris", "Rome"}));
    EXPECT_EQ(Ints(cube.Dimensions()->Items(1)->MemberIDs()), (std::vector<Integer>{2001, 2002}));
    // Record 2 (Paris, 2002) holds amount 5 in summary 0.
    EXPECT_EQ(cube.FactTable()->GetSum(2, 0), 5.0);
    cube.SetActive(false);
    EXPECT_FALSE(cube.Active());
    // Deactivation frees the dimensions, the fact table and the key set.
    EXPECT_EQ(cube.Dimensions(), nullptr);
    EXPECT_EQ(cube.FactTable(), nullptr);
    EXPECT_EQ(cube.KeySet(), nullptr);
    EXPECT_EQ(TCustomQuarlex::GetVersion(), "4.20");
}

// Each case gives a fresh probe the fixture's map and dataset and breaks the map one way.
// Activation must then raise an error containing the case's text and leave nothing built.
TEST_F(CubeFixture, DefinitionErrorsLeaveTheCubeInactive) {
    struct Case {
        std::function<void(TDimSums&)> edit;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {[](TDimSums& m) { m.Clear(); }, "Dimension map isn't defined"},
             {[](TDimSums& m) {
                  // Items 0 and 1 are city and year; turning one into a summary and the other into
                  // unknown leaves no dimension.
                  m.Items(0)->SetDimSumType(TDimSumType::dsSummary);
                  m.Items(1)->SetDimSumType(TDimSumType::dsUnknown);
              },
              "No dimension defined"},
             {[](TDimSums& m) { m.Items(2)->SetDimSumType(TDimSumType::dsUnknown); }, "No summary defined"},
             {[](TDimSums& m) { m.Items(2)->SetBaseFieldName("missing"); }, "missing"},
         }) {
        TLoadingQuarlex probe(nullptr);
        probe.Options()->SetShowProgressBar(false);
        probe.SetDimensionMap(cube.DimensionMap());
        probe.SetDataSet(fact);
        c.edit(*probe.DimensionMap());
        const String error = ErrorOf([&] { probe.SetActive(true); });
        EXPECT_NE(error.find(c.message), String::npos) << error;
        EXPECT_FALSE(probe.Active());
        EXPECT_EQ(probe.Dimensions(), nullptr);
        EXPECT_EQ(probe.FactTable(), nullptr);
    }
}

TEST_F(CubeFixture, EventsRunInOrderAndLinkedControlsHearOfEveryChange) {
    std::vector<String> log;
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    // Adding a control sends it keSourceChange at once, with no cube in the message at this point.
    ASSERT_EQ(control.Messages.size(), 1u);
    EXPECT_EQ(control.Messages[0].Event, TQuarlexEvent::keSourceChange);
    EXPECT_EQ(control.Messages[0].Cube, nullptr);
    control.OnMessage = [&](const TCMQuarlexMessage& m) {
        log.push_back("message " + IntToStr(Integer(m.Event)));
    };
    cube.BeforeOpen = [&](TObject*) { log.push_back("BeforeOpen"); };
    cube.AfterOpen = [&](TObject*) {
        log.push_back("AfterOpen " + String(cube.Active() ? "active" : "inactive"));
    };
    cube.BeforeClose = [&](TObject*) { log.push_back("BeforeClose"); };
    cube.AfterClose = [&](TObject*) { log.push_back("AfterClose"); };
    cube.BeforeReadFactTable = [&](TObject*, TDataSet* ds, Integer& frequency) {
        log.push_back(ds == fact ? "BeforeRead" : "BeforeRead?");
        // A frequency of 2 makes OnReadFactTable fire after every second row. With three rows it
        // fires once with 2, and AfterReadFactTable reports the total of 3.
        frequency = 2;
    };
    cube.OnReadFactTable = [&](TObject*, Integer n) { log.push_back("OnRead " + IntToStr(n)); };
    cube.AfterReadFactTable = [&](TObject*, Integer n) { log.push_back("AfterRead " + IntToStr(n)); };
    cube.SetActive(true);
    cube.SetActive(false);
    // AfterOpen already sees the cube active, and linked controls are told only after it. Closing
    // runs BeforeClose and AfterClose and then sends the same event number again.
    EXPECT_EQ(log,
              (std::vector<String>{"BeforeOpen", "BeforeRead", "OnRead 2", "AfterRead 3", "AfterOpen active",
                                   "message 2", "BeforeClose", "AfterClose", "message 2"}));
    EXPECT_EQ(control.Messages.back().Cube, &cube);

    // Registered once; refreshes and map changes are told too.
    cube.AddLinkedControl(&control);
    cube.SetActive(true);
    control.Messages.clear();
    cube.RefreshFactTable(false);
    cube.DimensionMapChanged();
    // The second AddLinkedControl did not register the control twice: exactly one message per call
    // arrives.
    ASSERT_EQ(control.Messages.size(), 2u);
    EXPECT_EQ(control.Messages[0].Event, TQuarlexEvent::keFactTableChanged);
    EXPECT_EQ(control.Messages[1].Event, TQuarlexEvent::keDimensionMapChanged);
    cube.RemoveLinkedControl(&control);
    cube.DimensionMapChanged();
    // After removal, a map change reaches the control no more.
    EXPECT_EQ(control.Messages.size(), 2u);
}

TEST_F(CubeFixture, FreedControlsAreNeverNotified) {
    auto first = std::make_unique<TRecordingControl>();
    TRecordingControl second;
    cube.AddLinkedControl(first.get());
    cube.AddLinkedControl(&second);
    // Destroying a registered control takes it off the cube's list, leaving only second.
    first.reset();
    EXPECT_EQ(cube.LinkedControlCount(), 1);
    // A control that frees another one while it is being told.
    auto third = std::make_unique<TRecordingControl>();
    cube.AddLinkedControl(third.get());
    // While second is being told of the activation, it destroys third. third must not be told
    // after that, and it leaves the list too.
    second.OnMessage = [&](const TCMQuarlexMessage&) { third.reset(); };
    cube.SetActive(true);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(cube.LinkedControlCount(), 1);
}

TEST_F(CubeFixture, DataSetAssignmentAndFreeingDeactivate) {
    cube.SetActive(true);
    // Assigning even the same dataset deactivates the cube.
    cube.SetDataSet(fact);
    EXPECT_FALSE(cube.Active());
    cube.SetActive(true);
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    // Freeing the dataset clears the cube's reference, deactivates it and tells controls
    // keSourceChange. A later activation fails for want of a dataset.
    db.Free(fact);
    EXPECT_EQ(cube.DataSet(), nullptr);
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(control.Messages.back().Event, TQuarlexEvent::keSourceChange);
    EXPECT_NE(ErrorOf([&] { cube.SetActive(true); }).find("There's no connection to database"), String::npos);
}

// The cube's own message, and under it what the database said, with and without the progress
// display between them.
TEST_F(CubeFixture, AFactTableThatWillNotOpenNamesItsCause) {
    // Runs the build with a fake progress and hands back what it threw as an exception_ptr; an
    // empty pointer means the build succeeded.
    TRunnerScope runner(
        [](TCustomQuarlex&, const String&, const std::function<void(IBuildProgress&)>& build) {
            TFakeProgress progress;
            try {
                build(progress);
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
    const std::pair<const char*, const char*> cases[] = {
        {"select * from salse", "qrFact: no such table: salse"},
        {"select * from sales; select 1", "qrFact: Only one SQL statement may be opened as a query"},
    };
    // The same ECubeError is expected with and without the progress display.
    for (const bool progress : {false, true})
        for (const auto& [sql, cause] : cases) {
            SCOPED_TRACE(sql);
            cube.Options()->SetShowProgressBar(progress);
            // The open query's SQL is changed in place. The misspelled table and the second
            // statement each make the open fail, and the cause carries the query's name qrFact.
            fact->SQL().SetText(sql);
            try {
                cube.SetActive(true);
                ADD_FAILURE() << "the cube opened";
            } catch (const ECubeError& e) {
                EXPECT_EQ(e.Message(), "There's no connection to database");
                EXPECT_EQ(e.Detail(), cause);
                EXPECT_EQ(CauseText(e), "There's no connection to database\n" + String(cause));
                // A program that prints what() tells its user the cause too.
                EXPECT_EQ(String(e.what()), "There's no connection to database: " + String(cause));
            }
            EXPECT_FALSE(cube.Active());
        }
    // No dataset at all has no cause to name.
    cube.Options()->SetShowProgressBar(false);
    // Without a dataset there is no database cause, so Detail is empty.
    db.Free(fact);
    try {
        cube.SetActive(true);
        ADD_FAILURE() << "the cube opened";
    } catch (const ECubeError& e) {
        EXPECT_EQ(e.Message(), "There's no connection to database");
        EXPECT_EQ(e.Detail(), "");
    }
}

TEST_F(CubeFixture, FreeingALookupDataSetClearsItsReferences) {
    TSQLiteQuery* cats = db.Query("select * from cats", "qrCats");
    TDimSum* composite = cube.DefineCompositeDimension("CatYear", TDimGroup::dgCol);
    cube.DefineCompositeMember(composite, "cat", cats, "id", "name");
    cube.DefineCompositeMember(composite, "year");
    TDimSum* city = cube.DimensionMap()->FindItem("city");
    cube.SetDimensionLookup(city, cats, "name", "name", "");
    // Freeing the lookup clears the dataset and key field names of both the composite member and
    // the plain dimension.
    db.Free(cats);
    const TDimCollectionItem* part = composite->DimCollection()->Items(0);
    EXPECT_EQ(part->LookupDataSet(), nullptr);
    EXPECT_EQ(part->ID_Field(), "");
    EXPECT_EQ(part->Name_Field(), "");
    EXPECT_EQ(city->LookupDataSet(), nullptr);
    EXPECT_EQ(city->ID_Field(), "");
}

TEST_F(CubeFixture, ActiveReadFromAFormWaitsForLoaded) {
    cube.BeginLoading();
    // During loading, the request is held back, and EndLoading applies it.
    cube.SetActive(true);
    EXPECT_FALSE(cube.Active());
    cube.EndLoading();
    EXPECT_TRUE(cube.Active());
}

TEST_F(CubeFixture, ConnectReportsAMissingOrBrokenDataSet) {
    TQuarlex bare(nullptr);
    // Connect without a dataset gives the same plain message as BuildDimensionMap.
    EXPECT_EQ(ErrorOf([&] { bare.Connect(); }), "No Cube data defined.\r\nSet DataSet property");
    TSQLiteQuery* broken = db.Query("select * from nowhere", "qrBroken");
    bare.SetDataSet(broken);
    const String error = ErrorOf([&] { bare.Connect(); });
    // A dataset that will not open gives a message beginning with this text, followed by the
    // database's reason.
    EXPECT_EQ(error.rfind("Data source open error: \r\n", 0), 0u) << error;
    EXPECT_FALSE(bare.GetConnected());
    bare.SetDataSet(fact);
    // SetConnected opens the dataset and closes it again.
    bare.SetConnected(true);
    EXPECT_TRUE(fact->Active());
    bare.SetConnected(false);
    EXPECT_FALSE(fact->Active());
}

TEST_F(CubeFixture, CancelThroughTheProgressDisplayLeavesNothingBehind) {
    db.Exec("CREATE TABLE big (city TEXT, year INTEGER, amount REAL)");
    // 1000 rows: city c0 to c6 from x % 7, year 2000 to 2002 from x % 3, and amount x.
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 999) "
            "INSERT INTO big SELECT 'c' || (x % 7), 2000 + x % 3, x FROM n");
    fact->SQL().SetText("select * from big");
    db.Exec("INSERT INTO cats VALUES (2000, 'Y0'), (2001, 'Y1'), (2002, 'Y2')");
    TSQLiteQuery* cats = db.Query("select * from cats", "qrCats");
    TSQLiteQuery* openCats = db.Query("select * from cats", "qrOpenCats");
    openCats->Open();
    // year takes its lookup from the closed cats query, while the composite member uses openCats,
    // which was opened beforehand. Each open state must come back the same after the build.
    cube.DefineFieldAsDimension("year", TDimGroup::dgRow, "id", "", "name", cats, {});
    TDimSum* composite = cube.DefineCompositeDimension("c", TDimGroup::dgRow);
    cube.DefineCompositeMember(composite, "year", openCats, "id", "name");
    cube.Options()->SetShowProgressBar(true);
    cube.Options()->SetLookupHasntTheValue(TLookupHasntTheValue::lvIgnoreSumValue);
    // Text keys of the rows read before the cancel must not be lost.
    cube.DefineKeyFields({"city"});

    TFakeProgress progress;
    // The lookups give 10 steps, so step 500 falls inside the fact read and cancels it part way.
    progress.CancelAfter = 500;
    TRunnerScope runner(
        [&](TCustomQuarlex& c, const String& caption, const std::function<void(IBuildProgress&)>& build) {
            EXPECT_EQ(&c, &cube);
            EXPECT_EQ(caption, "Building Cube Data...");
            try {
                build(progress);
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    bool afterOpen = false;
    cube.AfterOpen = [&](TObject*) { afterOpen = true; };
    EXPECT_EQ(ErrorOf([&] { cube.SetActive(true); }), "Process terminated by user");
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(cube.Dimensions(), nullptr);
    EXPECT_EQ(cube.FactTable(), nullptr);
    EXPECT_FALSE(afterOpen);
    // A cancelled build sends no further message and runs no AfterOpen. cats is closed again,
    // openCats stays open, and the progress reference is cleared.
    EXPECT_EQ(control.Messages.size(), 1u);
    EXPECT_FALSE(cats->Active());
    EXPECT_TRUE(openCats->Active());
    EXPECT_EQ(progress.Captions.back(), "Reading fact table...");
    EXPECT_EQ(progress.Captions.front(), "Reading Lookup table... (year)");
    EXPECT_EQ(cube.Progress(), nullptr);

    // Without cancelling, the same build succeeds; every pass started its counters anew.
    progress = TFakeProgress();
    cube.SetActive(true);
    EXPECT_TRUE(cube.Active());
    EXPECT_EQ(progress.Inits, 3);
    // cats now has 5 rows (2 plus 3) and is read once for the year dimension and once for the
    // composite member, plus one step per fact row. Three passes give Inits 3.
    EXPECT_EQ(progress.Steps, 5 + 5 + 1000);
    EXPECT_EQ(cube.KeySet()->GetCount(), 1000);
    cube.KeySet()->SetPosition(999);
    // Row 999 has x = 999, and 999 % 7 = 5, so its city key is "c5".
    EXPECT_EQ(cube.KeySet()->GetString(0), "c5");
}

TEST_F(CubeFixture, AFailureWithoutAMessageIsStillAFailure) {
    cube.Options()->SetShowProgressBar(true);
    struct TSilent : std::exception {
        const char* what() const noexcept override { return ""; }
    };
    {
        TRunnerScope runner([](TCustomQuarlex&, const String&, const std::function<void(IBuildProgress&)>&) {
            return std::make_exception_ptr(TSilent());
        });
        // The runner returns a failure whose message is empty; the cube still raises an
        // ECubeError.
        EXPECT_THROW(cube.SetActive(true), ECubeError);
        EXPECT_FALSE(cube.Active());
    }
    {
        // A display that closes without running the build.
        TRunnerScope runner([](TCustomQuarlex&, const String&, const std::function<void(IBuildProgress&)>&) {
            return std::exception_ptr();
        });
        // The runner returns success without calling build; nothing was built, so activation still
        // fails.
        EXPECT_THROW(cube.SetActive(true), ECubeError);
        EXPECT_FALSE(cube.Active());
    }
    // Without a runner the cube builds directly.
    cube.SetActive(true);
    EXPECT_TRUE(cube.Active());
}

TEST_F(CubeFixture, AFailedRefreshLeavesTheCubeInactive) {
    cube.SetActive(true);
    TRecordingControl control;
    cube.AddLinkedControl(&control);
    db.Exec("INSERT INTO sales VALUES (NULL, 2003, 1, 1)");
    // Closing the query makes UpdateFactTable read the new row with a null city. Under dnException
    // that row fails the refresh, which leaves the cube inactive and tells controls
    // keSourceChange.
    fact->Close();
    cube.Options()->SetDimMemberIsNull(TDimMemberIsNull::dnException);
    EXPECT_NE(ErrorOf([&] { cube.UpdateFactTable(); }).find("The dimension member is null"), String::npos);
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(control.Messages.back().Event, TQuarlexEvent::keSourceChange);
}

TEST(CubeMemberLimit, CountsMembersOfEveryKind) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (id INTEGER, name TEXT, v REAL)");
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 262144) "
            "INSERT INTO t SELECT x, 'm' || x, 1 FROM n");
    for (TFieldType type : {TFieldType::ftInteger, TFieldType::ftString}) {
        const String field = type == TFieldType::ftInteger ? "id" : "name";
        TQuarlex cube(nullptr);
        cube.Options()->SetShowProgressBar(false);
        AddItem(cube, field, type, TDimSumType::dsDimension, "Big");
        AddSum(cube, "v");
        // 262144 distinct members are accepted; one more fails for both integer and text
        // dimensions. The error names the display name "Big" and the count.
        cube.SetDataSet(db.Query("select * from t where rowid <= 262144", "qrOk", true));
        cube.SetActive(true);
        EXPECT_EQ(cube.Dimensions()->Items(0)->MemberIDs()->Count(), 262144);
        cube.SetDataSet(db.Query("select * from t", "qrTooMany", true));
        EXPECT_EQ(ErrorOf([&] { cube.SetActive(true); }),
                  "The dimension \"Big\" has too many members (262145).\r\nDecrease member count");
        EXPECT_FALSE(cube.Active());
    }
}

namespace {

class TCubeTestForm : public TComponent {
public:
    using TComponent::TComponent;
};

// Registering the form class lets StringToComponent create it by name when reading the text.
const bool formRegistered = [] {
    RegisterClasses<TCubeTestForm>();
    return true;
}();

} // namespace

TEST(CubeForm, ActiveSavedWithTheFormActivatesWhenLoadingEnds) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (city TEXT, v REAL)");
    db.Exec("INSERT INTO t VALUES ('Oslo', 1), ('Rome', 2)");
    String text;
    {
        TCubeTestForm form(nullptr);
        form.SetName("CubeForm");
        auto* connection = new TSQLiteConnection(&form);
        connection->SetName("Conn");
        TSQLiteQuery* probe = db.Query("select 1");
        // The form's connection opens the same database file as db, read from a probe query.
        connection->SetDatabaseName(probe->Connection()->DatabaseName());
        auto* query = new TSQLiteQuery(&form);
        query->SetName("Fact");
        query->SetConnection(connection);
        query->SQL().SetText("select * from t");
        auto* cube = new TQuarlex(&form);
        cube->SetName("Cube");
        cube->Options()->SetShowProgressBar(false);
        cube->SetDataSet(query);
        AddDim(*cube, "city", TFieldType::ftString);
        AddSum(*cube, "v");
        cube->DefineKeyFields({"city"});
        cube->SetActive(true);
        text = ComponentToString(&form);
    }
    // The cube was active when written, so the form text saves Active = True.
    EXPECT_NE(text.find("Active = True"), String::npos) << text;
    TCubeTestForm copy(nullptr);
    StringToComponent(text, &copy);
    auto* cube = dynamic_cast<TQuarlex*>(copy.FindComponent("Cube"));
    ASSERT_NE(cube, nullptr);
    // After reading, the cube is active, with the Fact reference resolved and its key fields and
    // members restored.
    EXPECT_TRUE(cube->Active());
    EXPECT_EQ(cube->DataSet(), copy.FindComponent("Fact"));
    EXPECT_EQ(cube->KeyFields(), "city");
    EXPECT_EQ(Captions(*cube->Dimensions()->Items(0)), (std::vector<String>{"Oslo", "Rome"}));
}

// A cube that fails to open when its form is loaded: the read raises the cube's message with
// what the database said under it, and takes back everything it created.
TEST(CubeForm, ACubeFailingToOpenWhenLoadedUndoesTheReadAndNamesTheCause) {
    TCubeDb db;
    db.Exec("CREATE TABLE t (city TEXT, v REAL)");
    db.Exec("INSERT INTO t VALUES ('Oslo', 1)");
    String text;
    {
        TCubeTestForm form(nullptr);
        form.SetName("CubeForm");
        auto* connection = new TSQLiteConnection(&form);
        connection->SetName("Conn");
        connection->SetDatabaseName(db.Path());
        auto* query = new TSQLiteQuery(&form);
        query->SetName("Fact");
        query->SetConnection(connection);
        query->SQL().SetText("select * from t");
        auto* cube = new TQuarlex(&form);
        cube->SetName("Cube");
        cube->Options()->SetShowProgressBar(false);
        cube->SetDataSet(query);
        AddDim(*cube, "city", TFieldType::ftString);
        AddSum(*cube, "v");
        cube->SetActive(true);
        // Only the cube opens anything when the form is read.
        query->Close();
        connection->Close();
        text = ComponentToString(&form);
    }
    // Replaces the first occurrence of from and flags a test failure if it is absent.
    auto edited = [](const String& from, const String& to, String text) {
        const size_t at = text.find(from);
        EXPECT_NE(at, String::npos) << from;
        if (at != String::npos) text.replace(at, from.size(), to);
        return text;
    };
    // The DatabaseName property as it stands in the written text, on its own indented line.
    const String line = "    DatabaseName = '" + db.Path() + "'\n";
    const std::pair<String, String> cases[] = {
        {edited(line, "", text), "Conn: Missing DatabaseName"},
        {edited("from t", "from tt", text), "Fact: no such table: tt"},
    };
    // Removing DatabaseName makes the connection fail, and renaming the table makes the query
    // fail; each cause is prefixed by the failing component's name.
    for (const auto& [formText, cause] : cases) {
        SCOPED_TRACE(cause);
        TCubeTestForm target(nullptr);
        auto* before = new TSQLiteConnection(&target);
        before->SetName("Other");
        try {
            StringToComponent(formText, &target);
            ADD_FAILURE() << "the read succeeded";
        } catch (const ECubeError& e) {
            EXPECT_EQ(e.Message(), "There's no connection to database");
            EXPECT_EQ(e.Detail(), cause);
        }
        // The failed read removes every component it created, leaving only the one that was there
        // before.
        ASSERT_EQ(target.ComponentCount(), 1);
        EXPECT_EQ(target.Components(0), before);
    }
}
