// The demo driven as a user would through its menus, with the dialogs answered by the test: the
// cube over the sample database, saving and loading, the fact-table update, the cell rules, the
// month order, the explorer and the settings dialog.

#include "DemoFixture.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "demo/DemoScreenshots.h"
#include "engine/kvCompress.h"

namespace demotest {
namespace {

// Reads the whole file in binary mode, so the SQL dumps and the saved cube are compared or reused
// byte for byte.
String FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- the generator
TEST(DemoGenerator, WritesTheSameDatabaseTwiceAndKeepsItsContentRules) {
    // The test is skipped rather than failed without the sqlite3 command line tool, because the
    // dumps and the counts below need it.
    if (Shell("command -v sqlite3 >/dev/null") != 0) GTEST_SKIP() << "sqlite3 is not installed";
    const fs::path dir = WorkDir("generator");
    const String gen = "python3 '" + Generator().string() + "' ";
    ASSERT_EQ(Shell(gen + "'" + (dir / "a.db").string() + "'"), 0);
    ASSERT_EQ(Shell(gen + "'" + (dir / "b.db").string() + "'"), 0);
    // The two databases are compared through their SQL text dumps rather than their file bytes.
    // Equal dumps show that two runs of the generator produce the same content.
    ASSERT_EQ(Shell("cd '" + dir.string() + "' && sqlite3 a.db .dump > a.sql && sqlite3 b.db .dump > b.sql"), 0);
    const String dump = FileText(dir / "a.sql");
    EXPECT_GT(dump.size(), 10000u);
    EXPECT_EQ(dump, FileText(dir / "b.sql"));
    // The generator's fixed sizes: 2200 order lines across 8 categories.
    EXPECT_EQ(SqlNumber(dir / "a.db", "select count(*) from order_details"), 2200);
    EXPECT_EQ(SqlNumber(dir / "a.db", "select count(*) from categories"), 8);
    // Nothing but the finished file is left behind, and a refused size writes nothing.
    EXPECT_NE(Shell(gen + "--lines 5 '" + (dir / "c.db").string() + "' 2>/dev/null"), 0);
    // The refused run must leave no partial database behind. The count below also shows that no
    // other `.db` file was written beside a.db and b.db.
    EXPECT_FALSE(fs::exists(dir / "c.db"));
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
        files += e.path().extension() == ".db" ? 1 : 0;
    EXPECT_EQ(files, 2);
}

// ---------------------------------------------------------------- calculated fields
TEST_F(DemoFixture, CalculatedFieldsSplitTheDateAndComputeAmounts) {
    MainFRM->qrFact->SQL().SetText("select * from factquery where OrderDate = '1995-08-15'");
    MainFRM->qrFact->Open();
    // Opening a row before reading the calculated fields; the date 1995-08-15 gives year 1995,
    // August and the third quarter.
    ASSERT_FALSE(MainFRM->qrFact->Eof());
    EXPECT_EQ(MainFRM->qrFactYear->AsInteger(), 1995);
    EXPECT_EQ(MainFRM->qrFactQuarter->AsString(), "3d quarter");
    EXPECT_EQ(MainFRM->qrFactMonth->AsString(), "August");
    MainFRM->qrFact->Close();

    // Quantity 3 at 10 with a discount of 0.2, over a one-row fact view of its own.
    const fs::path dir = WorkDir("calc");
    const fs::path db = dir / "one.db";
    // A throwaway database whose view is named factquery, so that the fact query's usual text
    // reads the single row.
    ASSERT_EQ(Shell("sqlite3 '" + db.string() +
                  "' \"create table t (UnitPrice NUMERIC(19,4), Quantity SMALLINT, Discount REAL, OrderDate "
                  "DATETIME); insert into t values (10, 3, 0.2, '1994-01-15');"
                  " create view factquery as select * from t;\""),
              0)
        << "sqlite3 is needed";
    MainFRM->OpenDatabase(db.string());
    MainFRM->qrFact->SQL().SetText("select * from factquery");
    // Each named field is deleted before Open, so that the fields left on the query match the
    // columns the one-row view has.
    for (const char* unused : {"CustomerID", "EmployeeID", "ShipVia", "ProductID", "CategoryID", "OrderID"})
        delete MainFRM->qrFact->FindField(unused);
    MainFRM->qrFact->Open();
    // Amount is 3 × 10 = 30, and the discount price is 30 × 0.2 = 6. January falls in the first
    // quarter.
    EXPECT_DOUBLE_EQ(MainFRM->qrFactAmount->AsFloat(), 30);
    EXPECT_DOUBLE_EQ(MainFRM->qrFactDiscountPrice->AsFloat(), 6);
    EXPECT_EQ(MainFRM->qrFactQuarter->AsString(), "1st quarter");
    EXPECT_EQ(MainFRM->qrFactMonth->AsString(), "January");
}

// ---------------------------------------------------------------- cube commands
TEST_F(DemoFixture, FetchUpdateCloseAndFetchAgainFollowTheDatabase) {
    // The first fetch is checked against the pre-1996 sum and the update against the full sum.
    // Both are read straight from the database.
    const double before = SqlSum("where OrderDate < '1996-01-01'");
    const double all = SqlSum("");
    ASSERT_GT(before, 0);

    Choose("Fetchfromdatabase1");
    ASSERT_TRUE(MainFRM->Quarlex1->Active());
    EXPECT_FALSE(MainFRM->qrFact->Active()) << "the query closes once the cube has read it";
    // A tolerance of 0.005 allows up to half a cent between the cube's total and the SQL sum.
    EXPECT_NEAR(Total(), before, 0.005);
    // `Messages.front()` is only streamed when the expectation fails, which is when `Messages` is
    // non-empty.
    EXPECT_TRUE(Messages.empty()) << Messages.front();

    Choose("UpdateFactTable1");
    EXPECT_NEAR(Total(), all, 0.005);
    EXPECT_TRUE(MainFRM->FactTableUpdated);
    // A second update on the same cube only reports a message and leaves the total at the full
    // sum.
    Choose("UpdateFactTable1");
    EXPECT_EQ(Messages, std::vector<String>{"Cube already updated"});
    EXPECT_NEAR(Total(), all, 0.005);

    Choose("Closecube1");
    EXPECT_FALSE(MainFRM->Quarlex1->Active());
    EXPECT_FALSE(MainFRM->FactTableUpdated);
    // Closing the cube clears the updated flag and restores the fact query's text to the one it
    // had before the update.
    EXPECT_EQ(Trim(MainFRM->qrFact->SQL().Text()), FactSqlBefore);
    Choose("Fetchfromdatabase1");
    EXPECT_NEAR(Total(), before, 0.005);
    Choose("UpdateFactTable1");
    EXPECT_NEAR(Total(), all, 0.005) << "after a close the update runs again";
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// With no active cube, the update and the three save commands must change nothing and open no
// dialog.
TEST_F(DemoFixture, UpdateOnAnInactiveCubeChangesNothing) {
    Choose("UpdateFactTable1");
    EXPECT_FALSE(MainFRM->Quarlex1->Active());
    EXPECT_FALSE(MainFRM->FactTableUpdated);
    EXPECT_EQ(Trim(MainFRM->qrFact->SQL().Text()), FactSqlBefore);
    EXPECT_TRUE(Messages.empty());
    // Saving while inactive opens no dialog either.
    for (const char* save : {"SaveCubedatatofile1", "SaveGriddatatofile1", "Savegridstatetofile1"})
        Choose(save);
    EXPECT_TRUE(Dialogs.empty());
}

TEST_F(DemoFixture, SavedCubeDataComesBackWithTheUsersText) {
    const fs::path dir = WorkDir("cube");
    Choose("Fetchfromdatabase1");
    const double total = Total();
    // `FileAnswers` supplies the path that the file dialog returns. It is set again before each
    // dialog.
    FileAnswers = {(dir / "cube.vx").string()};
    Choose("SaveCubedatatofile1");
    ASSERT_TRUE(fs::exists(dir / "cube.vx"));
    Choose("Closecube1");
    FileAnswers = {(dir / "cube.vx").string()};
    Choose("LoadCubedatafromfile1");
    EXPECT_TRUE(MainFRM->Quarlex1->Active());
    EXPECT_NEAR(Total(), total, 0.005);
    // Loading cube data shows the user text stored in the file as a single message.
    EXPECT_EQ(Messages, std::vector<String>{UserDataText});
    // `Dialogs` records each file dialog in the order it opened: the save dialog first, then the
    // load dialog.
    EXPECT_EQ(Dialogs, (std::vector<String>{"SaveDialog", "LoadDialog"}));

    // A file with no user block shows an empty box, never the buffer's leftovers.
    FileAnswers = {(dir / "grid.vx").string()};
    Choose("SaveGriddatatofile1");
    Messages.clear();
    FileAnswers = {(dir / "grid.vx").string()};
    // A grid data file loaded through the cube-data command has no user block, so the message must
    // be an empty string.
    Choose("LoadCubedatafromfile1");
    EXPECT_EQ(Messages, std::vector<String>{""});
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

TEST_F(DemoFixture, GridStateRestoresTheLayoutWithoutReplacingTheCubeData) {
    const fs::path dir = WorkDir("grid");
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    FileAnswers = {(dir / "data.vx").string()};
    Choose("SaveGriddatatofile1");
    const Integer rowsBefore = view->RowDimIDs()->Count();
    // Products alone on the rows, saved as the grid's state.
    MainFRM->Grid->MoveDim(view->RowDimIDs()->GetItem(1), TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    const Integer rowsMoved = view->RowDimIDs()->Count();
    ASSERT_EQ(rowsMoved, rowsBefore - 1);
    FileAnswers = {(dir / "state.vx").string()};
    Choose("Savegridstatetofile1");

    // Grid data brings the first layout and the cube back; the state then only the layout.
    FileAnswers = {(dir / "data.vx").string()};
    Choose("LoadGriddatafromfile1");
    EXPECT_EQ(view->RowDimIDs()->Count(), rowsBefore);
    // The dimensions pointer is taken after the grid data load. If the later state load returns
    // the same pointer, the state load did not rebuild the cube's data.
    TDimensions* dims = MainFRM->Quarlex1->Dimensions();
    FileAnswers = {(dir / "state.vx").string()};
    Choose("Loadgridstatefromfile1");
    EXPECT_EQ(view->RowDimIDs()->Count(), rowsMoved);
    EXPECT_EQ(MainFRM->Quarlex1->Dimensions(), dims) << "the cube data stays";
    // The total is still the pre-1996 sum, so the state load did not refetch or update the cube.
    EXPECT_NEAR(Total(), SqlSum("where OrderDate < '1996-01-01'"), 0.005);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// What the grid shows in the first cell of each summary on its total row: the text and the value.
std::map<String, std::pair<String, Double>> TotalsShown(TQuarlexGrid* grid) {
    // Reads the first row below the fixed rows of the export structure, one column at a time.
    // `emplace` never overwrites an existing key, so each summary keeps its leftmost non-null
    // cell. A null structure gives an empty map.
    std::map<String, std::pair<String, Double>> shown;
    auto s = grid->BuildExportStructure();
    for (Integer c = s ? s->FixedCols : 0; s && c < s->ColCount; ++c) {
        const TExportNode* n = s->GetItem(c, s->FixedRows);
        if (n->SubLevelNode != nullptr && !n->IsNull)
            shown.emplace(n->SubLevelNode->SummaryInfo->DisplayName(),
                          std::pair(String(n->Text()), n->Value()));
    }
    return shown;
}

// The summaries in the order the grid's columns show them first.
std::vector<String> SummaryOrder(TQuarlexGrid* grid) {
    // Lists the summaries without duplicates, in the order they first appear along that row.
    // Unlike `TotalsShown`, it also counts null cells.
    std::vector<String> order;
    auto s = grid->BuildExportStructure();
    for (Integer c = s ? s->FixedCols : 0; s && c < s->ColCount; ++c) {
        const TExportNode* n = s->GetItem(c, s->FixedRows);
        if (n->SubLevelNode == nullptr) continue;
        const String name = n->SubLevelNode->SummaryInfo->DisplayName();
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    return order;
}

TEST_F(DemoFixture, NumberFormatsComeBackWithGridDataAndGridStateButNotWithCubeData) {
    const fs::path dir = WorkDir("formats");
    Choose("Fetchfromdatabase1");
    TSummarySettings* settings = MainFRM->Grid->SummarySettings();
    // The count subfunction is looked up through `settings` on every call rather than held, so
    // later reads see whatever the loads have put there.
    auto count = [&] {
        return settings->FindFieldName("Quantity")->GetFunctions(TFunction::stCount)->SubFunctionValue();
    };
    auto countFormat = [&] { return count()->FormatString(); };
    count()->SetFormatString("0 rows");
    Application()->ProcessMessages();
    const auto before = TotalsShown(MainFRM->Grid);
    // The grid's own settings come first, then the cube's other summary: not the cube's order.
    const std::vector<String> order = SummaryOrder(MainFRM->Grid);
    ASSERT_EQ(order, (std::vector<String>{"Quantity", "DiscountPrice", "Amount", "UnitPrice"}));
    // The discount price shows the currency format, and a value above 1000 means the thousands
    // separator is part of the checked text.
    const auto [price, priceValue] = before.at("DiscountPrice");
    ASSERT_EQ(price, FormatFloat("$#,##0.00", priceValue));
    ASSERT_GT(priceValue, 1000);
    // The first Quantity cell is in "#,##0", so it is not the count's "0 rows" format.
    ASSERT_EQ(before.at("Quantity").first, FormatFloat("#,##0", before.at("Quantity").second));
    for (const char* save : {"SaveGriddatatofile1", "Savegridstatetofile1", "SaveCubedatatofile1"}) {
        // Each file is named after the menu command that writes it, and the load commands below
        // pick them up by that name.
        FileAnswers = {(dir / (String(save) + ".vx")).string()};
        Choose(save);
    }
    Choose("Closecube1");

    FileAnswers = {(dir / "SaveGriddatatofile1.vx").string()};
    Choose("LoadGriddatafromfile1");
    EXPECT_EQ(TotalsShown(MainFRM->Grid), before);
    EXPECT_EQ(SummaryOrder(MainFRM->Grid), order);
    Grab(MainFRM->Grid, "grid_data_loaded");
    EXPECT_EQ(countFormat(), "0 rows");

    // Cube data carries no summary settings: the cube's summaries come with the default formats.
    FileAnswers = {(dir / "SaveCubedatatofile1.vx").string()};
    Choose("LoadCubedatafromfile1");
    // After a cube data load the price shows plain "0.00" and the count's format goes back to "0".
    EXPECT_EQ(TotalsShown(MainFRM->Grid).at("DiscountPrice").first, FormatFloat("0.00", priceValue));
    EXPECT_EQ(countFormat(), "0");

    FileAnswers = {(dir / "Savegridstatetofile1.vx").string()};
    Choose("Loadgridstatefromfile1");
    // The grid state alone restores the same texts and values as the grid data.
    EXPECT_EQ(TotalsShown(MainFRM->Grid), before);
    EXPECT_EQ(countFormat(), "0 rows");
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// A total shows the same cents wherever the other dimensions stand. The issue's three cells are
// sums of discounts whose exact decimal values are halves of a cent (Beverages 5,259.975, Dairy
// 7,576.125, Sauces in 1994 1,847.825); a double summed in another order showed the cent below
// with Customers moved to the page area. Every category in every year and in all years is read
// with Customers on the rows, as the demo starts, and in the page area, no member picked.
TEST_F(DemoFixture, TotalsShowTheSameCentsWithCustomersOnTheRowsAndInThePageArea) {
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    TSummaryInfo* price = view->SummarySettings()->FindDisplayName("DiscountPrice");
    ASSERT_NE(price, nullptr);
    // Returns `Integer(-1)` so that both returns of the lambda deduce the same type. A plain -1
    // would be an int.
    auto dimNamed = [&](const String& name) {
        for (Integer d = 0; d < MainFRM->Quarlex1->Dimensions()->Count(); ++d)
            if (view->DimState(d) != nullptr && view->DimState(d)->DisplayName() == name) return d;
        return Integer(-1);
    };
    const Integer products = dimNamed("Products"), customers = dimNamed("Customers"),
                  date = dimNamed("OrderDate");
    ASSERT_GE(products, 0);
    ASSERT_GE(customers, 0);
    ASSERT_GE(date, 0);
    // Per category and year ("" for all years) the text of the discounts' sum, and the sum.
    auto shown = [&] {
        std::map<std::pair<String, String>, std::pair<String, Double>> texts;
        TDimensionState* categories = view->DimState(products);
        TDimensionState* years = view->DimState(date);
        for (Integer c = 0; c < categories->MemberCount(); ++c) {
            if (categories->GetParentIndex(c) >= 0) continue;
            for (Integer y = -1; y < years->MemberCount(); ++y) {
                if (y >= 0 && years->GetParentIndex(y) >= 0) continue;
                TIntegerArray* index = view->CreateSumIndex();
                index->FillWith(-1);
                index->PutItem(view->ActiveIndexOfDim()->GetItem(products), c);
                index->PutItem(view->ActiveIndexOfDim()->GetItem(date), y);
                Double value;
                if (price->GetAggregate(index, TFunction::stSum, value))
                    texts[{categories->GetCaption(c), y >= 0 ? years->GetCaption(y) : String()}] = {
                        FormatFloat("$#,##0.00", value), value};
            }
        }
        return texts;
    };
    // The first reading is taken with Customers on the rows and the second with Customers in the
    // page area. The maps must match in text and in the exact double.
    ASSERT_GE(view->RowDimIDs()->IndexOf(customers), 0);
    const auto rows = shown();
    MainFRM->Grid->MoveDim(customers, TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    ASSERT_GE(view->PageDimIDs()->IndexOf(customers), 0);
    const auto pages = shown();
    EXPECT_EQ(pages, rows);
    // Each the double nearest to the exact sum of its facts, whose cents are those of the decimal
    // sum rounded half up.
    const std::map<std::pair<String, String>, std::pair<double, String>> issue = {
        {{"Beverages", ""}, {5259.975, "$5,259.98"}},
        {{"Dairy", ""}, {7576.125, "$7,576.13"}},
        {{"Sauces", "1994"}, {1847.825, "$1,847.83"}}};
    for (const auto& [cell, expected] : issue) {
        ASSERT_EQ(rows.count(cell), 1u) << cell.first << " " << cell.second;
        // The sum must lie within 1e-9 of the exact decimal. Its text must round the half cent up,
        // for example 5,259.975 to $5,259.98.
        EXPECT_NEAR(rows.at(cell).second, expected.first, 1e-9) << cell.first << " " << cell.second;
        EXPECT_EQ(rows.at(cell).first, expected.second);
        EXPECT_EQ(pages.at(cell).first, expected.second);
    }
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

// ---------------------------------------------------------------- failures
std::vector<Integer> IdsOf(const TIntegerArray* list) {
    std::vector<Integer> out;
    // A null list gives an empty vector. The ids are copied so that the layout before and after a
    // failed load can be compared by value.
    for (Integer i = 0; list != nullptr && i < list->Count(); ++i)
        out.push_back(list->GetItem(i));
    return out;
}

void WriteFile(const fs::path& file, const String& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST_F(DemoFixture, AFileThatIsNoCubeLeavesTheUsersWorkAsItWas) {
    const fs::path dir = WorkDir("refused");
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    MainFRM->Grid->MoveDim(view->RowDimIDs()->GetItem(1), TDimGroup::dgPage, 0);
    Application()->ProcessMessages();
    // A named pivot state is saved, so that the later checks can see whether a failed load clears
    // or keeps it.
    view->SaveCurrentPivotState("mine");
    // Kept in a file too, so that loading asks nothing before it fails.
    FileAnswers = {(dir / "states.vx").string()};
    Choose("Savegridstatetofile1");
    // A snapshot of the layout, cube data pointer, total and grid row count, each compared again
    // after the failed load.
    const std::vector<Integer> rows = IdsOf(view->RowDimIDs()), cols = IdsOf(view->ColDimIDs());
    const TDimensions* dims = MainFRM->Quarlex1->Dimensions();
    const double total = Total();
    const Integer gridRows = MainFRM->Grid->InternalGrid()->RowCount();
    FileAnswers = {(dir / "cube.vx").string()};
    Choose("SaveCubedatatofile1");

    String garbage(3000, '\0');
    // A fixed seed gives the same 3000 bytes on every run, so the error message and its stream
    // position are repeatable.
    std::mt19937 rng(49);
    for (char& c : garbage)
        c = char(rng());
    WriteFile(dir / "garbage.vx", garbage);
    FileAnswers = {(dir / "garbage.vx").string()};
    Choose("LoadCubedatafromfile1");
    // Exactly one error is recorded, and the cube, layout, pivot state, total and grid rows all
    // stay as they were.
    EXPECT_EQ(NewErrors(), 1);
    EXPECT_EQ(Application()->LastExceptionMessage(), "Invalid stream data at position 0. Tag 1200 expected");
    EXPECT_TRUE(MainFRM->Quarlex1->Active());
    EXPECT_EQ(MainFRM->Quarlex1->Dimensions(), dims);
    EXPECT_EQ(IdsOf(view->RowDimIDs()), rows);
    EXPECT_EQ(IdsOf(view->ColDimIDs()), cols);
    EXPECT_EQ(view->PivotStates()->Count(), 1);
    EXPECT_EQ(view->CurrentPivotStateName(), "mine");
    EXPECT_NEAR(Total(), total, 0.005);
    EXPECT_EQ(MainFRM->Grid->InternalGrid()->RowCount(), gridRows);

    // A container that fails once its cube data is being read: the cube was closed for it.
    const String saved = FileText(dir / "cube.vx");
    // The saved file is decompressed, its last byte is dropped, and the rest is compressed again.
    // The container still opens, but its cube data ends early.
    const auto container = UnCompressBuffer(saved.data(), saved.size());
    const auto cut = CompressBuffer(container.data(), container.size() - 1);
    WriteFile(dir / "cut.vx", String(cut.begin(), cut.end()));
    FileAnswers = {(dir / "cut.vx").string()};
    Choose("LoadCubedatafromfile1");
    // The second failure closes the cube, clears its dimensions and drops the pivot states.
    EXPECT_EQ(NewErrors(), 2);
    EXPECT_FALSE(MainFRM->Quarlex1->Active());
    EXPECT_EQ(MainFRM->Quarlex1->Dimensions(), nullptr);
    EXPECT_EQ(view->PivotStates()->Count(), 0);
}

TEST_F(DemoFixture, AFailedFetchShowsWhatTheDatabaseSaidUnderTheMessage) {
    // The table name in this query is misspelled, so the fetch fails. The error box is expected to
    // show the database's message, prefixed with the query's name, as its detail.
    MainFRM->qrFact->SQL().SetText("select * from factqery where orderdate < :orderdate");
    uitest::TErrorBoxCatcher catcher;
    Choose("Fetchfromdatabase1");
    ASSERT_TRUE(catcher.Box().Shown);
    EXPECT_EQ(catcher.Box().Text.toStdString(), "There's no connection to database");
    EXPECT_EQ(catcher.Box().Detail.toStdString(), "qrFact: no such table: factqery");
    catcher.Box().Picture.save(ScreenshotDir() + "/demo_fetch_error.png");
    EXPECT_FALSE(MainFRM->Quarlex1->Active());
}

// ---------------------------------------------------------------- cell rules and ordering
TEST_F(DemoFixture, CellRulesColourTotalsLowSumsAndLabels) {
    // The nodes are built without a grid. Only their function, and for the row the member index,
    // are set.
    TSubLevelNode sum, count;
    sum.Function = TFunction::stSum;
    count.Function = TFunction::stCount;
    TLabelNode total, member;
    member.MemberIndex = 3;
    struct TCase {
        TSubLevelNode* Node;
        TLabelNode* Row;
        bool IsNull;
        Double Value;
        TColor Color, FontColor;
        const char* Text;
    };
    const TColor cream = static_cast<TColor>(0xD6F4F8), red = static_cast<TColor>(0x0000FF);
    // A sum on a member row turns red at 999.5 but not at 1000, and a count does not. Total rows
    // are cream, and a null total shows "N/A".
    const TCase cases[] = {
        {&sum, &member, false, 999.5, clWhite, red, ""},
        {&count, &member, false, 999.5, clWhite, clBlack, ""},
        {&sum, &member, false, 1000, clWhite, clBlack, ""},
        {&sum, &total, true, 0, cream, clBlack, "N/A"},
        {&sum, &total, false, 12, cream, red, ""},
    };
    for (const TCase& c : cases) {
        TDrawCellEventArgs args;
        args.CellType = enData;
        args.Color = clWhite;
        args.Font->SetColor(clBlack);
        args.SubLevelNode = c.Node;
        args.RowNode = c.Row;
        args.IsNull = c.IsNull;
        args.Value = c.Value;
        ApplyCellRules(args);
        EXPECT_EQ(args.Color, c.Color) << c.Value;
        EXPECT_EQ(args.Font->Color(), c.FontColor) << c.Value;
        EXPECT_EQ(args.ValueString, c.Text) << c.Value;
    }
    // Labels: a total is purple even when it can be expanded; other cells are left alone.
    TDrawCellEventArgs label;
    label.CellType = enDimLabel;
    label.RowNode = &total;
    label.Font->SetColor(clBlack);
    ApplyCellRules(label);
    EXPECT_EQ(label.Font->Color(), static_cast<TColor>(0x800080));
    TDrawCellEventArgs caption;
    caption.CellType = enDimCaption;
    caption.Color = clWhite;
    caption.RowNode = &total;
    ApplyCellRules(caption);
    EXPECT_EQ(caption.Color, clWhite);
}

TEST_F(DemoFixture, MonthsFollowTheCalendarAndQuartersTheirCaptions) {
    Choose("Fetchfromdatabase1");
    TGridInfo* view = MainFRM->Grid->GridInfo();
    TDimensionState* date = view->DimensionStates()->FindDisplayName("OrderDate");
    ASSERT_NE(date, nullptr);
    // The months under 1995's first quarter, and 1995's quarters, in the sorted order.
    std::vector<String> months, quarters;
    Integer year1995 = -1;
    const TIntegerArray* order = date->SortedOrder();
    // Finds the level-1 member captioned 1995. Its quarters are at level 2 and its months at level
    // 3, and both are collected in the sorted order.
    for (Integer i = 0; i < order->Count(); ++i)
        if (date->GetLevel(order->GetItem(i)) == 1 && date->GetCaption(order->GetItem(i)) == "1995")
            year1995 = order->GetItem(i);
    ASSERT_GE(year1995, 0);
    for (Integer i = 0; i < order->Count(); ++i) {
        const Integer m = order->GetItem(i);
        if (date->GetLevel(m) == 2 && date->GetParentIndex(m) == year1995) quarters.push_back(date->GetCaption(m));
        // A month is matched through its parent quarter, whose caption must be "1st quarter", and
        // that quarter's parent, which must be 1995.
        if (date->GetLevel(m) == 3 && date->GetParentIndex(date->GetParentIndex(m)) == year1995 &&
            date->GetCaption(date->GetParentIndex(m)) == "1st quarter")
            months.push_back(date->GetCaption(m));
    }
    EXPECT_EQ(months, (std::vector<String>{"January", "February", "March"}));
    EXPECT_EQ(quarters, (std::vector<String>{"1st quarter", "2nd quarter", "3d quarter", "4th quarter"}));
    // Another dimension is left to the view (equal members).
    TDimensionState* products = view->DimensionStates()->FindDisplayName("Products");
    // For members of any other dimension the comparison returns 0, leaving their order to the
    // view.
    EXPECT_EQ(MainFRM->GridCompareDimensionMembers(products, 0, 1), 0);
}

// ---------------------------------------------------------------- the small windows
TEST_F(DemoFixture, ExplorerNamesTheTotalsAndDropsOldLines) {
    Choose("Fetchfromdatabase1");
    Choose("Gridhelper1");
    // Choosing the explorer twice must still leave a single explorer form open.
    Choose("Gridhelper1");
    int explorers = 0;
    for (int i = 0; i < Screen()->FormCount(); ++i)
        explorers += dynamic_cast<TfmGridHelper*>(Screen()->Forms(i)) != nullptr ? 1 : 0;
    EXPECT_EQ(explorers, 1);
    ASSERT_TRUE(fmGridHelper->Visible());
    EXPECT_EQ(Trim(fmGridHelper->Memo->Lines()->Text()), "Move mouse cursor into the grid data area...");
    EXPECT_TRUE(fmGridHelper->AlphaBlend());
    EXPECT_EQ(fmGridHelper->AlphaBlendValue(), 200);

    // The first data row is the Products total (totals come first there); the lines follow the
    // view's order of active dimensions, then a blank line and the cell's summary.
    std::vector<String> lines;
    ASSERT_TRUE(MainFRM->ExplorerLines(0, 0, lines));
    fmGridHelper->ShowLines(lines);
    TGridInfo* view = MainFRM->Grid->GridInfo();
    // Five lines follow the active dimensions: the blank line, the summary, the function, the
    // subfunction and the value.
    ASSERT_EQ(lines.size(), static_cast<size_t>(view->ActiveDimIDs()->Count() + 5));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Products: SubTotal"), lines.end());
    // The first line starts with the name of the first active dimension followed by ": ".
    EXPECT_EQ(lines[0].rfind(view->DimState(view->ActiveDimIDs()->GetItem(0))->DisplayName() + ": ", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 5], " ");
    EXPECT_EQ(fmGridHelper->Memo->Lines()->Count(), static_cast<Integer>(lines.size()));
    EXPECT_EQ(lines[lines.size() - 4], "Summary: Quantity");
    EXPECT_EQ(lines[lines.size() - 3], "Function: Sum");
    EXPECT_EQ(lines[lines.size() - 2], "Subfunction: " + SubFunctionStrings[TSubFunction::sstValue]);
    EXPECT_EQ(lines.back().rfind("Value: ", 0), 0u);
    // `ShowLines` replaces the memo's contents instead of appending, so two lines remain.
    fmGridHelper->ShowLines({"one", "two"});
    ASSERT_EQ(fmGridHelper->Memo->Lines()->Count(), 2);
    EXPECT_EQ(fmGridHelper->Memo->Lines()->Strings(1), "two");

    // The mouse over the grid fills it the same way.
    TInternalGrid* cells = MainFRM->Grid->InternalGrid();
    Integer col = 0, row = 0;
    // Converts the data coordinate (0, 0) to raw grid coordinates in place. The mouse is then
    // placed at the centre of that cell.
    cells->DataToRawCoord(col, row);
    const TRect r = cells->CellRect(col, row);
    MainFRM->GridMouseMove(MainFRM->Grid, {}, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    ASSERT_EQ(fmGridHelper->Memo->Lines()->Count(), static_cast<Integer>(lines.size()));
    EXPECT_EQ(fmGridHelper->Memo->Lines()->Strings(0), lines[0]);
    Grab(MainFRM, "main_form");
    Grab(fmGridHelper, "grid_explorer");
}

TEST_F(DemoFixture, SettingsAreWrittenBackOnlyAfterOk) {
    TVisualSettings* vs = MainFRM->Grid->VisualSettings();
    const TColor caption = vs->CaptionColor();
    const Integer dataSize = vs->DataFont()->Size();
    EXPECT_EQ(vs->VisualStyle(), vsXP);
    // Cancel after changing a colour, a font, the style and word wrap: nothing changes.
    WhenShown<TSettingsFRM>([&](TSettingsFRM& f) {
        EXPECT_TRUE(f.rbXP->Checked());
        EXPECT_TRUE(f.WordWrapCB->Checked());
        f.ColorPanelClick(f.CaptionColorPanel);
        f.FontPanelClick(f.DataFontPanel);
        f.rbNormal->SetChecked(true);
        f.WordWrapCB->SetChecked(false);
        EXPECT_EQ(f.CaptionColorPanel->Color(), clRed);
        Grab(&f, "settings_form");
        f.SetModalResult(mrCancel);
    });
    Choose("Settings1");
    // After Cancel, every setting checked here still has its original value.
    EXPECT_EQ(vs->CaptionColor(), caption);
    EXPECT_EQ(vs->DataFont()->Size(), dataSize);
    EXPECT_EQ(vs->VisualStyle(), vsXP);
    EXPECT_TRUE(vs->WordWrap());
    // OK writes every control back.
    WhenShown<TSettingsFRM>([&](TSettingsFRM& f) {
        f.ColorPanelClick(f.CaptionColorPanel);
        f.FontPanelClick(f.DataFontPanel);
        f.rbNormal->SetChecked(true);
        f.rbHighestIsCold->SetChecked(true);
        f.WordWrapCB->SetChecked(false);
        f.SetModalResult(mrOk);
    });
    Choose("Settings1");
    EXPECT_EQ(vs->CaptionColor(), clRed);
    // After OK the settings are expected to show red captions, a data font 5 points larger, the
    // normal style, the highest-is-cold schema and no word wrap.
    EXPECT_EQ(vs->DataFont()->Size(), dataSize + 5);
    EXPECT_EQ(vs->VisualStyle(), vsNormal);
    EXPECT_EQ(vs->ColorSchema(), TkvcColorSchema::kvcHighestIsCold);
    EXPECT_FALSE(vs->WordWrap());
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

} // namespace
} // namespace demotest

namespace demotest {
namespace {

// Counts the pixels for which the test returns true. Each true adds 1.
int PixelsOf(const QImage& image, const std::function<bool(QColor)>& test) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(QColor(image.pixel(x, y)));
    return n;
}

} // namespace

// Without a desktop the demo pictures itself after a fetch: the grid with its cream totals, the
// chart's coloured bars and the report's preview with its silver labels, each the window's size.
TEST_F(DemoFixture, ScreenshotsShowTheGridTheChartAndTheReportAfterAFetch) {
    const fs::path dir = WorkDir("screenshots");
    const std::vector<String> files = WriteScreenshots((dir / "shots").string());
    ASSERT_EQ(files.size(), 3u);
    const QImage grid(QString::fromStdString(files[0])), chart(QString::fromStdString(files[1])),
        report(QString::fromStdString(files[2]));
    EXPECT_EQ(fs::path(files[0]).filename(), "grid.png");
    EXPECT_EQ(fs::path(files[1]).filename(), "chart.png");
    EXPECT_EQ(fs::path(files[2]).filename(), "report.png");
    // Image sizes are the window's size scaled by the device pixel ratio and rounded.
    const qreal ratio = WidgetOf(MainFRM)->devicePixelRatioF();
    EXPECT_EQ(grid.size(), QSize(qRound(MainFRM->Width() * ratio), qRound(MainFRM->Height() * ratio)));
    EXPECT_EQ(chart.size(), grid.size());
    ASSERT_FALSE(report.isNull());
    EXPECT_TRUE(MainFRM->Quarlex1->Active());
    const int area = grid.width() * grid.height();
    // Cream covers more than 1% of the grid image. Vivid colour covers more than 5% of the chart
    // image but less than 2% of the grid image.
    EXPECT_GT(PixelsOf(grid, [](QColor c) { return c == QColor(0xF8, 0xF4, 0xD6); }), area / 100);
    auto vivid = [](QColor c) { return c.hsvSaturation() > 128 && c.value() > 100; };
    EXPECT_GT(PixelsOf(chart, vivid), area / 20);
    EXPECT_LT(PixelsOf(grid, vivid), area / 50);
    EXPECT_GT(PixelsOf(report, [](QColor c) { return c == QColor(0xC0, 0xC0, 0xC0); }),
              report.width() * report.height() / 100);
    // A folder that cannot be made is reported, not ignored.
    EXPECT_THROW(WriteScreenshots((dir / "shots" / "grid.png" / "sub").string()), Exception);
    EXPECT_EQ(NewErrors(), 0) << Application()->LastExceptionMessage();
}

} // namespace demotest
