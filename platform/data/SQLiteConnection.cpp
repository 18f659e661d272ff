// TSQLiteConnection: one SQLite database file and the statements run directly on it.
#include <sqlite3.h>

#include <algorithm>

#include "platform/data/DBConsts.h"
#include "platform/data/SQLiteDB.h"
#include "platform/data/SQLiteSupport.h"
#include "platform/runtime/Filer.h"

namespace plat {

TSQLiteConnection::TSQLiteConnection(TComponent* owner) : TComponent(owner) {}

// Destroying marks the component so DoDisconnect skips the disconnect events. The queries are then
// detached through a copy of the list, because SetConnection(nullptr) removes each one from
// FDataSets while the loop runs. The handle is closed last in case DoDisconnect raised before
// releasing it.
TSQLiteConnection::~TSQLiteConnection() {
    Destroying();
    try {
        DoDisconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; the handle is released below regardless.
    }
    for (TSQLiteQuery* query : std::vector<TSQLiteQuery*>(FDataSets))
        query->SetConnection(nullptr);
    if (FHandle) sqlite3_close_v2(FHandle);
}

// While a form is read, the form's folder is recorded with the name, so reading the same name from
// a form in another folder still counts as a change. Example: reading "data.db" from
// "/app/forms/main.form" stores FFormFolder "/app/forms/". Setting the name in code stores an
// empty folder.
void TSQLiteConnection::SetDatabaseName(const String& value) {
    const bool reading = ComponentState().Contains(TComponentStateItem::csReading);
    const String formFolder =
        reading && !ReadingFormFile().empty() ? ExtractFilePath(ReadingFormFile()) : String();
    if (value == FDatabaseName && (!reading || formFolder == FFormFolder)) return;
    SetConnected(false);
    FDatabaseName = value;
    FFormFolder = formFolder;
}

String TSQLiteConnection::DatabaseFile() const {
    // Forms travel with their database beside them; the working folder is wherever the program
    // was started, so a form's relative name is looked up next to the form first.
    if (FFormFolder.empty() || FDatabaseName.empty() || FDatabaseName.front() == '/') return FDatabaseName;
    // Example: folder "/app/forms/" and name "data.db" give "/app/forms/data.db" when that file
    // exists, and "data.db" otherwise.
    const String beside = FFormFolder + FDatabaseName;
    return FileExists(beside) ? beside : FDatabaseName;
}

void TSQLiteConnection::SetReadOnly(bool value) {
    // The open mode is fixed by the flags in DoConnect, so an open connection is closed and the
    // new mode applies at the next connect.
    if (value == FReadOnly) return;
    SetConnected(false);
    FReadOnly = value;
}

void TSQLiteConnection::SetConnected(bool value) {
    // During streaming a connect waits for Loaded; outside it, asking for the current state does
    // nothing.
    if (ComponentState().Contains(TComponentStateItem::csReading) ||
        ComponentState().Contains(TComponentStateItem::csLoading)) {
        FStreamedConnected = value;
        return;
    }
    if (value == Connected()) return;
    if (value)
        DoConnect();
    else
        DoDisconnect();
}

void TSQLiteConnection::Loaded() {
    TComponent::Loaded();
    if (FStreamedConnected) {
        // Cleared first so the recorded wish is used once, even when connecting raises.
        FStreamedConnected = false;
        SetConnected(true);
    }
}

void TSQLiteConnection::DoConnect() {
    // BeforeConnect runs before the name is checked, so a handler can still supply it;
    // DatabaseError raises, so a missing name stops here.
    if (BeforeConnect) BeforeConnect(this);
    if (FDatabaseName.empty()) DatabaseError(SMissingDatabaseName, this);
    // Without SQLITE_OPEN_URI the name is always a plain path. A connection and its queries are
    // used from one thread, so SQLite's per-call locking is left out.
    int flags = (FReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) |
                SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    const String file = DatabaseFile();
    int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still return a handle, which carries the more specific message and
        // must be closed; without one, the result code's generic text is used.
        String message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        if (handle) sqlite3_close_v2(handle);
        DatabaseError(message + " (" + file + ")", this);
    }
    sqlite3_extended_result_codes(handle, 1);
    // The busy timeout retries a locked database for up to 5000 milliseconds before a call fails.
    sqlite3_busy_timeout(handle, 5000);
    // A database file is data from outside: its schema may not call functions with side effects,
    // and it cannot load code.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Stored only once open and configured, so Connected() stays false after any failure above.
    FHandle = handle;
    if (AfterConnect) AfterConnect(this);
}

void TSQLiteConnection::DoDisconnect() {
    // Queries are closed before the handle so their statements are finalized first.
    if (!FHandle) return;
    bool destroying = ComponentState().Contains(TComponentStateItem::csDestroying);
    if (!destroying && BeforeDisconnect) BeforeDisconnect(this);
    for (TSQLiteQuery* query : std::vector<TSQLiteQuery*>(FDataSets))
        query->Close();
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    if (!destroying && AfterDisconnect) AfterDisconnect(this);
}

void TSQLiteConnection::RegisterDataSet(TSQLiteQuery* query) {
    // Registering a query twice keeps one entry.
    if (std::find(FDataSets.begin(), FDataSets.end(), query) == FDataSets.end()) FDataSets.push_back(query);
}

void TSQLiteConnection::UnregisterDataSet(TSQLiteQuery* query) {
    FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), query), FDataSets.end());
}

void TSQLiteConnection::RaiseError(const TComponent* component) const {
    DatabaseError(FHandle ? sqlite3_errmsg(FHandle) : "not connected", component);
}

// Each pass prepares the next statement, binds the same parameters, and steps it to the end while
// discarding rows; tail moves sql past what was prepared. Example: "DELETE FROM a; UPDATE b SET x
// = 1" returns the rows changed by the UPDATE. The guard finalizes the statement even when binding
// or stepping raises.
Integer TSQLiteConnection::ExecuteParsed(const String& parsedSql, const TParams& bound) {
    SetConnected(true);
    const char* sql = parsedSql.c_str();
    const char* end = sql + parsedSql.size();
    Integer changed = 0;
    while (sql < end) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(FHandle, sql, static_cast<int>(end - sql), &statement, &tail) != SQLITE_OK)
            RaiseError(this);
        sql = tail;
        if (!statement) continue; // only blanks or comments were left
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
        sqlite_support::BindParams(statement, bound);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) RaiseError(this);
        changed = static_cast<Integer>(sqlite3_changes64(FHandle));
    }
    return changed;
}

Integer TSQLiteConnection::Execute(const String& sql, const TParams* params) {
    TParams bound;
    String parsed = bound.ParseSQL(sql, true);
    for (const auto& p : bound) {
        // With no params list, any marker raises.
        const TParam* source = params ? params->FindParam(p->Name()) : nullptr;
        if (!source) DatabaseErrorFmt(SParameterNotFound, {p->Name()}, this);
        p->Assign(source);
    }
    return ExecuteParsed(parsed, bound);
}

Integer TSQLiteConnection::Execute(const String& sql, const std::vector<Variant>& values) {
    TParams bound;
    String parsed = bound.ParseSQL(sql, true);
    // Example: "WHERE a = :x AND b = :y" with one value raises before anything runs.
    if (static_cast<std::size_t>(bound.Count()) != values.size())
        DatabaseErrorFmt("The statement has %d parameters, %d values were given",
                         {bound.Count(), static_cast<int>(values.size())}, this);
    for (Integer i = 0; i < bound.Count(); ++i)
        bound.Items(i)->SetValue(values[static_cast<std::size_t>(i)]);
    return ExecuteParsed(parsed, bound);
}

} // namespace plat
