// A cube that cannot read its facts says why in what() itself, as a program that prints e.what()
// shows it: a mistyped query and a database file that is not there.

#include <filesystem>
#include <memory>

#include "Consumer.h"

#include "engine/kvQuarlex.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"

using namespace kv;
using consumer::Fail;

// The check writes a small database, then tries to open a cube once per case. Each case must throw
// ECubeError whose Message() is the fixed text and whose Detail() is the SQLite cause, with what()
// joining the two with ": ".
KV_CONSUMER_CHECK(ActivationErrorsNameTheirCause) {
    {
        TSQLiteConnection writer(nullptr);
        // Only this writer turns read-only off. The cube's connections below leave it as it
        // stands, and the last line expects missing.db still not to exist.
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "sales.db");
        writer.Execute("CREATE TABLE sales (region TEXT, amount REAL);"
                       "INSERT INTO sales VALUES ('North', 10), ('South', 20)");
    }
    const String missing = folder + "missing.db";
    struct TCase {
        String Database;
        String Sql;
        String Cause;
    };
    // For the third case, what() must read "There's no connection to database: unable to open
    // database file (<folder>missing.db)".
    const TCase cases[] = {
        {folder + "sales.db", "select * from salse", "no such table: salse"},
        {folder + "sales.db", "selct * from sales", "near \"selct\": syntax error"},
        {missing, "select * from sales", "unable to open database file (" + missing + ")"},
    };
    const String message = "There's no connection to database";
    for (const TCase& c : cases) {
        // A fresh form per case owns the connection, query and cube, so each early return still
        // frees them.
        auto form = std::make_unique<TForm>(nullptr);
        auto* connection = new TSQLiteConnection(form.get());
        connection->SetDatabaseName(c.Database);
        auto* query = new TSQLiteQuery(form.get());
        query->SetConnection(connection);
        query->SQL().SetText(c.Sql);
        auto* cube = new TQuarlex(form.get());
        cube->Options()->SetShowProgressBar(false);
        for (const auto& [field, kind] :
             {std::pair{"region", TDimSumType::dsDimension}, std::pair{"amount", TDimSumType::dsSummary}}) {
            TDimSum* item = cube->DimensionMap()->Add();
            item->SetBaseFieldName(field);
            item->SetBaseFieldType(kind == TDimSumType::dsDimension ? TFieldType::ftString
                                                                    : TFieldType::ftFloat);
            item->SetDisplayName(field);
            item->SetDimSumType(kind);
            if (kind == TDimSumType::dsDimension) item->SetDimGroup(TDimGroup::dgRow);
        }
        cube->SetDataSet(query);
        String what;
        try {
            cube->SetActive(true);
            // Reaching this line means activation succeeded, which counts as a failure.
            return Fail(c.Sql + " on " + c.Database + ": the cube opened");
        } catch (const ECubeError& e) {
            what = e.what();
            // Dialogs show the library's message with the cause below it: each once.
            if (e.Message() != message) return Fail("the message became \"" + e.Message() + "\"");
            if (e.Detail() != c.Cause) return Fail("the detail is \"" + e.Detail() + "\"");
        } catch (const std::exception& e) {
            return Fail(c.Sql + ": another error: " + e.what());
        }
        // The check sits after the catch because what is set only in the ECubeError branch.
        if (what != message + ": " + c.Cause) return Fail(c.Sql + ": what() says \"" + what + "\"");
        if (cube->Active()) return Fail(c.Sql + ": the cube is active after the failure");
    }
    // Opening read-only never makes the file it looked for.
    if (std::filesystem::exists(missing)) return Fail("the missing database was created");
    return 0;
}
