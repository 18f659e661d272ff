#pragma once
// SQLite database access: a connection to one database file and a query dataset over it.
//
// Values never enter SQL text: ":name" markers become bound parameters. A connection opens its
// file read-only unless ReadOnly is cleared, and a missing file is an error, never a new empty
// database.
//
// Field types follow the declared column types: INTEGER/INT -> ftInteger (a value outside 32
// bits raises), BIGINT/INT8 -> ftLargeint, SMALLINT/TINYINT -> ftSmallint, INTEGER PRIMARY KEY
// AUTOINCREMENT -> ftAutoInc, BOOLEAN/BOOL/BIT -> ftBoolean, REAL/FLOAT/DOUBLE -> ftFloat,
// NUMERIC/DECIMAL(p,s) with s <= 4 and p <= 19 and MONEY -> ftBCD, other NUMERIC/DECIMAL ->
// ftFloat, CHAR/VARCHAR/TEXT(n) -> ftString of size n (255 without a size), NCHAR/NVARCHAR/NTEXT
// -> ftWideString, DATE -> ftDate, TIME -> ftTime, DATETIME/TIMESTAMP -> ftDateTime (stored as
// ISO-8601 text, as a Julian day number or as Unix seconds), BLOB -> ftBlob, CLOB/MEMO -> ftMemo.
// A column without a declared type (an expression) takes its type from the storage class of its
// value in the first row: integer -> ftLargeint, real -> ftFloat, text or null -> ftString, blob
// -> ftBlob. A stored value the field type cannot hold raises EDatabaseError naming the field.

#include <memory>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/Params.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace plat {

class TSQLiteQuery;

class TSQLiteConnection : public TComponent {
public:
    explicit TSQLiteConnection(TComponent* owner);
    // Closes the queries and the database.
    ~TSQLiteConnection() override;

    // The database file; changing it disconnects. A relative name read from a form file names
    // the file beside the form when one of that name is there, and otherwise (and once a new name
    // is set in code) a file relative to the working folder; the name itself is kept as written,
    // so the form is saved as it was read.
    const String& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const String& value);
    // The file connecting opens, following the rule above.
    String DatabaseFile() const;
    bool Connected() const { return FHandle != nullptr; }
    // While the component is being loaded, only records the wish; Loaded connects.
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    // Closes every query of the connection first.
    void Close() { SetConnected(false); }
    // True (the default): the file is opened read-only. False: read-write, created when missing.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // There is no login with SQLite; the setting is kept for forms that carry it.
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool value) { FLoginPrompt = value; }

    // Runs the statements of sql (rows they return are ignored), binding each ":name" marker to
    // the parameter of that name (a missing parameter raises). Returns the rows changed by the
    // last statement.
    Integer Execute(const String& sql, const TParams* params = nullptr);
    // The same with the markers bound, in order of first appearance, to the given values.
    Integer Execute(const String& sql, const std::vector<Variant>& values);

    sqlite3* Handle() const { return FHandle; }
    Integer DataSetCount() const { return static_cast<Integer>(FDataSets.size()); }
    TSQLiteQuery* DataSets(Integer index) const { return FDataSets.at(static_cast<std::size_t>(index)); }

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

    // Raises EDatabaseError with SQLite's message for the connection, prefixed with the
    // component's name.
    [[noreturn]] void RaiseError(const TComponent* component) const;

protected:
    void Loaded() override;

private:
    friend class TSQLiteQuery;
    void DoConnect();
    void DoDisconnect();
    void RegisterDataSet(TSQLiteQuery* query);
    void UnregisterDataSet(TSQLiteQuery* query);
    Integer ExecuteParsed(const String& parsedSql, const TParams& bound);

    String FDatabaseName;
    String FFormFolder; // of the form file DatabaseName was read from, with a trailing '/'
    sqlite3* FHandle = nullptr;
    bool FReadOnly = true;
    bool FLoginPrompt = false;
    bool FStreamedConnected = false;
    std::vector<TSQLiteQuery*> FDataSets;
};

// A read-only dataset over the rows of one SELECT statement.
//
// Bidirectional (the default): rows are read from the statement as the cursor first reaches
// them and kept in a compact row store, so every navigation, bookmarks, RecNo, RecordCount and
// Locate work. UniDirectional: rows are not kept; First runs the statement again, and Prior,
// Last, bookmarks, Locate and Lookup raise the unidirectional-dataset error; RecordCount is -1.
class TSQLiteQuery : public TDataSet {
public:
    explicit TSQLiteQuery(TComponent* owner);
    ~TSQLiteQuery() override;

    TSQLiteConnection* Connection() const { return FConnection; }
    // Closes the query when it changes.
    void SetConnection(TSQLiteConnection* connection);
    // The statement text. Changing it closes the query and re-reads the ":name" markers; a
    // parameter whose name is still there keeps its type and value.
    TStringList& SQL() { return *FSQL; }
    TParams& Params() { return *FParams; }
    TParam* ParamByName(const String& name) const { return FParams->ParamByName(name); }
    Integer ParamCount() const { return FParams->Count(); }
    bool UniDirectional() const { return IsUniDirectional(); }
    // Only while closed.
    void SetUniDirectional(bool value) { TDataSet::SetUniDirectional(value); }

    // Runs the statement without opening a cursor (for statements that change data).
    void ExecSQL();
    // Rows changed by the last ExecSQL.
    Integer RowsAffected() const { return FRowsAffected; }

    bool CanModify() const override { return false; }
    bool IsSequenced() override;
    bool BookmarkValid(const TBookmark& bookmark) override;
    Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    Word GetRecordSize() override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool GetFieldString(TField* field, String& value) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalHandleException() override;
    Integer GetRecNo() override;
    void SetRecNoValue(Integer value) override;
    Integer GetRecordCount() override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    void CheckFieldCompatibility(TField* field, const TFieldDef* def) override;
    void Notification(TComponent* component, TOperation operation) override;
    // The parameters' types and values are stored with a form.
    void DefineProperties(TFiler& filer) override;

private:
    // What a column's values are held as in record buffers and in the row store.
    enum class TColumnKind : Byte { vkInteger, vkFloat, vkCurrency, vkDateTime, vkText, vkBlob };
    // How ReadRow takes a column's usual values without further checks.
    enum class TColumnReader : Byte { crOther, crInt64, crInt32, crFloat, crText };
    struct TColumn {
        String Name;
        TFieldType DataType = TFieldType::ftUnknown;
        Integer Size = 0;
        Integer Precision = 0;
        TColumnKind Kind = TColumnKind::vkText;
        TColumnReader Reader = TColumnReader::crOther;
        Integer TextIndex = -1; // slot in the buffer's text list, for text and blob columns
        bool Used = true;       // some field shows the column
    };
    class TRowStore;

    void SQLChanged();
    void InitTextSlots(TRecordBuffer buffer);
    void PrepareStatement();
    void FinalizeStatement();
    void DescribeColumns();
    // Steps the statement; false at its end.
    bool StepStatement();
    // The current statement row into a record buffer.
    void ReadRow(TRecordBuffer buffer);
    void ReadValue(Integer column, sqlite3_value* value, int type, Byte* slot, std::vector<String>& texts);
    void FetchAll();
    bool FetchIntoStore();
    TGetResult LoadRow(TRecordBuffer buffer, Int64 row);
    [[noreturn]] void StoredValueError(Integer column, const String& value, const char* typeName) const;

    TSQLiteConnection* FConnection = nullptr;
    std::unique_ptr<TStringList> FSQL;
    std::unique_ptr<TParams> FParams;
    std::vector<TColumn> FColumns;
    std::unique_ptr<TRowStore> FRows;
    sqlite3_stmt* FStatement = nullptr;
    TRecordBuffer FScratch = nullptr;
    Integer FTextCount = 0;
    Integer FCalcOffset = 0;
    Integer FInfoOffset = 0;
    Integer FBufferSize = 0;
    Int64 FCurrentRow = -1; // bidirectional: position in the row store, -1 before the first
    Int64 FRowsStepped = 0; // rows the statement has delivered since it last started
    bool FStatementDone = false;
    bool FPendingRow = false; // the statement stands on a row not yet delivered
    bool FCursorOpen = false;
    Integer FRowsAffected = 0;
};

} // namespace plat
