// TSQLiteQuery: a read-only dataset over the rows of one SELECT statement.
//
// Record buffer layout:
//   [0, 8)                  address of the buffer's text list (one String per text or blob column)
//   [8, 8 + 9 x columns)    per column a flag byte (1 = has a value) and 8 bytes of value: a
//                           64-bit integer (integers, booleans), a double (floats), a Currency's
//                           raw count (BCD) or a TDateTime (dates and times)
//   calculated area         CalcFieldsSize bytes
//   info                    the row number (64-bit) and the bookmark flag
#include <sqlite3.h>

#include <cmath>
#include <cstring>

#include "platform/data/DBConsts.h"
#include "platform/data/SQLiteDB.h"
#include "platform/data/SQLiteSupport.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Messages.h"

namespace plat {

using namespace sqlite_support;

namespace {

// Room at the start of each record buffer for the address of its heap-allocated list of text
// values.
constexpr Integer TextListBytes = 8;
// Each column slot is one flag byte followed by eight value bytes, so column i starts at
// TextListBytes + 9 × i.
constexpr Integer SlotBytes = 9;

// The address is copied out with memcpy because nothing aligns a pointer at the start of the byte
// buffer.
std::vector<String>& TextsOf(TRecordBuffer buffer) {
    std::vector<String>* texts;
    std::memcpy(&texts, buffer, sizeof texts);
    return *texts;
}

// Example: column 2 starts at byte 8 + 2 × 9 = 26, with its flag at 26 and its value at bytes 27
// to 34.
Byte* SlotOf(TRecordBuffer buffer, Integer column) {
    return buffer + TextListBytes + column * SlotBytes;
}

// These families group field types that share a storage form. DescribeColumns uses them to choose
// a column's kind, and CheckFieldCompatibility uses them to accept a field of the same family as
// its column.
bool IsTextType(TFieldType t) {
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
        return true;
    default:
        return false;
    }
}

bool IsBlobType(TFieldType t) {
    switch (t) {
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
        return true;
    default:
        return false;
    }
}

bool IsIntegerType(TFieldType t) {
    switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftBoolean:
        return true;
    default:
        return false;
    }
}

bool IsDateType(TFieldType t) {
    return t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime;
}

// ftBCD is here only for compatibility checks; DescribeColumns gives BCD columns the currency kind
// before it looks at float types.
bool IsFloatType(TFieldType t) {
    return t == TFieldType::ftFloat || t == TFieldType::ftCurrency || t == TFieldType::ftBCD;
}

// The longest prefix of at most maxBytes bytes that ends on a character boundary.
std::size_t Utf8CutLength(const String& s, std::size_t maxBytes) {
    // s[n] is the first byte that would be dropped; while it is a continuation byte the cut would
    // split a character, so n moves back. Example: "é" is two bytes, so with maxBytes 1 the result
    // is 0.
    if (s.size() <= maxBytes) return s.size();
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// ---- zig-zag varints of the row store
void PutVarint(Byte*& p, UInt64 v) {
    // Seven bits go in each byte, low bits first, with the top bit marking that more follow.
    // Example: 300 is written as 0xAC 0x02, and any value below 128 takes one byte.
    while (v >= 0x80) {
        *p++ = static_cast<Byte>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<Byte>(v);
}

// Reverses PutVarint and moves p past the bytes read.
UInt64 GetVarint(const Byte*& p) {
    UInt64 v = 0;
    int shift = 0;
    for (;;) {
        Byte b = *p++;
        v |= static_cast<UInt64>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
        shift += 7;
    }
}

UInt64 ZigZag(Int64 v) {
    // Small magnitudes of either sign map to small unsigned values so they take few varint bytes:
    // 0 → 0, -1 → 1, 1 → 2, -2 → 3.
    return (static_cast<UInt64>(v) << 1) ^ static_cast<UInt64>(v >> 63);
}
Int64 UnZigZag(UInt64 v) {
    // Example: 3 → -2 and 2 → 1.
    return static_cast<Int64>(v >> 1) ^ -static_cast<Int64>(v & 1);
}

} // namespace

// ---------------------------------------------------------------- the row store
// Rows read so far, each encoded in place: per shown column a flag byte, then a zig-zag varint
// (integers, currency), 8 bytes (floats, dates) or a varint length and the bytes (texts).
// Rows live in large chunks, so a row costs its encoded size and one pointer.
class TSQLiteQuery::TRowStore {
public:
    // A row index is valid from 0 to Count() − 1.
    Int64 Count() const { return static_cast<Int64>(FRows.size()); }
    const Byte* Row(Int64 index) const { return FRows[static_cast<std::size_t>(index)]; }

    // Returns room in the newest chunk, or starts a new chunk of at least 1 MiB (larger for a
    // bigger row). Space reserved but not committed is handed out again by the next call. Chunks
    // are never moved or freed while the store lives, so every stored row pointer stays valid.
    Byte* Reserve(std::size_t bytes) {
        if (FChunks.empty() || FUsed + bytes > FCapacity) {
            std::size_t size = std::max<std::size_t>(bytes, ChunkSize);
            FChunks.push_back(std::make_unique<Byte[]>(size));
            FUsed = 0;
            FCapacity = size;
        }
        return FChunks.back().get() + FUsed;
    }
    // Records the row and advances the chunk's fill by the bytes actually written, which may be
    // fewer than were reserved.
    void Commit(const Byte* row, std::size_t bytes) {
        FRows.push_back(row);
        FUsed += bytes;
    }

private:
    static constexpr std::size_t ChunkSize = 1 << 20;
    std::vector<std::unique_ptr<Byte[]>> FChunks;
    // One start pointer per row, in fetch order; the index is the row number held in bookmarks.
    std::vector<const Byte*> FRows;
    std::size_t FUsed = 0;
    std::size_t FCapacity = 0;
};

// ---------------------------------------------------------------- lifecycle
TSQLiteQuery::TSQLiteQuery(TComponent* owner)
    : TDataSet(owner), FSQL(std::make_unique<TStringList>()), FParams(std::make_unique<TParams>(this)) {
    // Any edit of the statement text closes the query and re-reads its parameters.
    FSQL->OnChange = [this](TObject*) { SQLChanged(); };
}

TSQLiteQuery::~TSQLiteQuery() {
    Destroying();
    // Removed first so closing and tearing down the statement list never calls SQLChanged.
    FSQL->OnChange = nullptr;
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the cursor is released by InternalClose regardless.
    }
    if (FConnection) {
        // The connection forgets the query so it no longer closes or detaches it.
        FConnection->UnregisterDataSet(this);
        FConnection->RemoveFreeNotification(this);
        FConnection = nullptr;
    }
}

// Leaves the old connection's list and free notifications and joins the new one's. This lets the
// connection close the query and report its own destruction.
void TSQLiteQuery::SetConnection(TSQLiteConnection* connection) {
    if (connection == FConnection) return;
    Close();
    if (FConnection) {
        FConnection->UnregisterDataSet(this);
        FConnection->RemoveFreeNotification(this);
    }
    FConnection = connection;
    if (FConnection) {
        FConnection->RegisterDataSet(this);
        FConnection->FreeNotification(this);
    }
}

void TSQLiteQuery::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    // The connection is being destroyed: the query is closed, swallowing errors it could not
    // report, and stops pointing at it.
    if (operation == TOperation::opRemove && component == FConnection) {
        try {
            Close();
        } catch (...) {
        }
        FConnection = nullptr;
    }
}

void TSQLiteQuery::SQLChanged() {
    Close();
    DataEvent(TDataEvent::dePropertyChange, 0);
    // The old parameters are copied first so that, after ParseSQL rebuilds the list, AssignValues
    // can give each parameter still named in the text its type and value back.
    TParams old;
    old.Assign(FParams.get());
    FParams->ParseSQL(FSQL->Text(), true);
    FParams->AssignValues(old);
}

void TSQLiteQuery::ExecSQL() {
    // Only while closed. RowsAffected takes the count of the last statement in the text.
    CheckInactive();
    if (!FConnection) DatabaseError(SMissingConnection, this);
    String parsed = FParams->ParseSQL(FSQL->Text(), false);
    if (Trim(parsed).empty()) DatabaseError(SMissingSQL, this);
    FRowsAffected = FConnection->ExecuteParsed(parsed, *FParams);
}

void TSQLiteQuery::InternalHandleException() {
    TDataSet::InternalHandleException();
}

// ---------------------------------------------------------------- the statement
void TSQLiteQuery::PrepareStatement() {
    if (!FConnection) DatabaseError(SMissingConnection, this);
    FConnection->SetConnected(true);
    // The connection is opened on demand, and text that is only blanks raises before anything is
    // prepared.
    String parsed = FParams->ParseSQL(FSQL->Text(), false);
    if (Trim(parsed).empty()) DatabaseError(SMissingSQL, this);
    sqlite3* db = FConnection->Handle();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, parsed.c_str(), static_cast<int>(parsed.size()), 0, &statement, &tail) !=
        SQLITE_OK)
        FConnection->RaiseError(this);
    // SQLite returns no statement for text holding only comments.
    if (!statement) DatabaseError(SMissingSQL, this);
    // The guard finalizes the statement if any check below raises; it is released only once all
    // checks have passed.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
    // What follows the statement may only be blanks, comments and semicolons.
    const char* end = parsed.c_str() + parsed.size();
    // Each further piece is prepared and thrown away. Any real statement there raises, and the
    // loop stops when preparing makes no progress.
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* nextTail = nullptr;
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &nextTail) != SQLITE_OK)
            FConnection->RaiseError(this);
        if (next) {
            sqlite3_finalize(next);
            DatabaseError(SMultipleStatements, this);
        }
        if (nextTail == tail) break;
        tail = nextTail;
    }
    // A statement that returns no columns, such as an UPDATE, cannot be opened as a dataset;
    // ExecSQL runs those.
    if (sqlite3_column_count(statement) == 0) DatabaseError(SNoResultSet, this);
    sqlite_support::BindParams(statement, *FParams);
    FStatement = guard.release();
    // A newly prepared statement has delivered nothing, so the step state starts clean.
    FStatementDone = false;
    FPendingRow = false;
    FRowsStepped = 0;
}

void TSQLiteQuery::FinalizeStatement() {
    // Also resets the step state so the next statement does not inherit the old one's position.
    if (FStatement) sqlite3_finalize(FStatement);
    FStatement = nullptr;
    FStatementDone = false;
    FPendingRow = false;
    FRowsStepped = 0;
}

bool TSQLiteQuery::StepStatement() {
    // A row already stepped to by DescribeColumns or InternalFirst is handed out without stepping
    // again.
    if (FPendingRow) {
        FPendingRow = false;
        ++FRowsStepped;
        return true;
    }
    // Once the end or an error is reached, no further step is made. FStatementDone is set before
    // raising, so a later call returns false instead of stepping a failed statement.
    if (FStatementDone) return false;
    int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) {
        ++FRowsStepped;
        return true;
    }
    FStatementDone = true;
    if (rc != SQLITE_DONE) FConnection->RaiseError(this);
    return false;
}

void TSQLiteQuery::DescribeColumns() {
    sqlite3* db = FConnection->Handle();
    int count = sqlite3_column_count(FStatement);
    FColumns.assign(static_cast<std::size_t>(count), TColumn());
    bool needFirstRow = false;
    for (int i = 0; i < count; ++i) {
        TColumn& col = FColumns[static_cast<std::size_t>(i)];
        const char* name = sqlite3_column_name(FStatement, i);
        // An empty or missing name becomes "Column" plus the 1-based position, for example
        // "Column3" for the third column.
        col.Name = name && *name ? name : "Column" + IntToStr(i + 1);
        const char* declared = sqlite3_column_decltype(FStatement, i);
        TDeclaredType mapped = MapDeclaredType(declared ? declared : "");
        col.DataType = mapped.DataType;
        col.Size = mapped.Size;
        col.Precision = mapped.Precision;
        // The origin table and column identify the stored column even when it is read through a
        // view. A column with no origin, such as an expression, keeps its mapped type.
        if (col.DataType == TFieldType::ftInteger || col.DataType == TFieldType::ftLargeint) {
            // An AUTOINCREMENT key of a table, also seen through a view, reads as an auto-increment field.
            const char* table = sqlite3_column_table_name(FStatement, i);
            const char* origin = sqlite3_column_origin_name(FStatement, i);
            const char* database = sqlite3_column_database_name(FStatement, i);
            int autoinc = 0;
            if (table && origin &&
                sqlite3_table_column_metadata(db, database, table, origin, nullptr, nullptr, nullptr, nullptr,
                                              &autoinc) == SQLITE_OK &&
                autoinc)
                col.DataType = TFieldType::ftAutoInc;
        }
        if (col.DataType == TFieldType::ftUnknown) needFirstRow = true;
    }
    // Expression columns have no declared type: their first value decides.
    if (needFirstRow && !FPendingRow && FRowsStepped == 0 && !FStatementDone) {
        // One row is stepped ahead and kept pending, so StepStatement later delivers it as the
        // first row. This happens only while nothing has been stepped, because afterwards the
        // statement no longer stands on its first row. A second call finds the pending row and
        // does not step again.
        int rc = sqlite3_step(FStatement);
        if (rc == SQLITE_ROW)
            FPendingRow = true;
        else if (rc == SQLITE_DONE)
            FStatementDone = true;
        else
            FConnection->RaiseError(this);
    }
    for (int i = 0; i < count; ++i) {
        TColumn& col = FColumns[static_cast<std::size_t>(i)];
        if (col.DataType == TFieldType::ftUnknown) {
            // With no row to look at (an empty result), a typeless column becomes a 255-byte
            // string.
            int type = FPendingRow ? sqlite3_column_type(FStatement, i) : SQLITE_NULL;
            switch (type) {
            case SQLITE_INTEGER:
                col.DataType = TFieldType::ftLargeint;
                break;
            case SQLITE_FLOAT:
                col.DataType = TFieldType::ftFloat;
                break;
            case SQLITE_BLOB:
                col.DataType = TFieldType::ftBlob;
                break;
            default:
                col.DataType = TFieldType::ftString;
                col.Size = 255;
            }
        }
        // ftBCD is tested before the date and float families, so BCD columns hold Currency raw
        // counts and not doubles.
        if (IsTextType(col.DataType))
            col.Kind = TColumnKind::vkText;
        else if (IsBlobType(col.DataType))
            col.Kind = TColumnKind::vkBlob;
        else if (col.DataType == TFieldType::ftBCD)
            col.Kind = TColumnKind::vkCurrency;
        else if (IsDateType(col.DataType))
            col.Kind = TColumnKind::vkDateTime;
        else if (col.DataType == TFieldType::ftFloat || col.DataType == TFieldType::ftCurrency)
            col.Kind = TColumnKind::vkFloat;
        else
            col.Kind = TColumnKind::vkInteger;
        switch (col.Kind) {
        case TColumnKind::vkInteger:
            // crInt32 covers only ftInteger and ftAutoInc, whose range check ReadRow does inline.
            // ftSmallint, ftWord and ftBoolean need ReadValue's checks, so they read through
            // crOther.
            col.Reader = col.DataType == TFieldType::ftLargeint ? TColumnReader::crInt64
                         : (col.DataType == TFieldType::ftInteger || col.DataType == TFieldType::ftAutoInc)
                             ? TColumnReader::crInt32
                             : TColumnReader::crOther;
            break;
        case TColumnKind::vkFloat:
            col.Reader = TColumnReader::crFloat;
            break;
        case TColumnKind::vkText:
            col.Reader = TColumnReader::crText;
            break;
        default:
            col.Reader = TColumnReader::crOther;
        }
    }
    // Joins can repeat a column name; the fields need distinct ones.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        // Each name is compared case-insensitively with every earlier column, and the suffix grows
        // until none matches. Example: columns id, id, ID become id, id_1 and id_2, the last first
        // trying id_1 and finding it taken.
        String base = FColumns[i].Name;
        for (int n = 1;; ++n) {
            bool clash = false;
            for (std::size_t k = 0; k < i; ++k)
                if (AnsiSameText(FColumns[k].Name, FColumns[i].Name)) clash = true;
            if (!clash) break;
            FColumns[i].Name = base + "_" + IntToStr(n);
        }
    }
}

void TSQLiteQuery::InternalInitFieldDefs() {
    // Field definitions can be asked for while closed, so the statement is prepared here when
    // needed and kept for InternalOpen.
    if (!FStatement) PrepareStatement();
    DescribeColumns();
    TFieldDefs& defs = FieldDefs();
    defs.BeginUpdate();
    // EndUpdate runs even if adding a definition raises.
    struct End {
        TFieldDefs& d;
        ~End() { d.EndUpdate(); }
    } end{defs};
    defs.Clear();
    for (const TColumn& col : FColumns) {
        // Only string, wide string and BCD definitions carry a size; for BCD it is the number of
        // decimal places.
        bool sized = col.DataType == TFieldType::ftString || col.DataType == TFieldType::ftWideString ||
                     col.DataType == TFieldType::ftBCD;
        TFieldDef* def = defs.Add(col.Name, col.DataType, sized ? col.Size : 0, false);
        def->SetPrecision(col.Precision);
    }
    defs.SetUpdated(true);
}

void TSQLiteQuery::CheckFieldCompatibility(TField* field, const TFieldDef* def) {
    // Values are converted into each field's own type and size, so a persistent field may
    // belong to the same family as its column.
    TFieldType f = field->DataType(), d = def->DataType();
    // Example: a persistent ftInteger field on a BIGINT (ftLargeint) column passes because both
    // are integer types, while an ftString field on that column raises.
    bool ok = f == d || (IsIntegerType(f) && IsIntegerType(d)) || (IsFloatType(f) && IsFloatType(d)) ||
              (IsTextType(f) && IsTextType(d)) || (IsDateType(f) && IsDateType(d)) ||
              (IsBlobType(f) && IsBlobType(d));
    if (!ok)
        DatabaseErrorFmt(SFieldTypeMismatch, {field->DisplayName(), FieldTypeName(f), FieldTypeName(d)},
                         this);
}

void TSQLiteQuery::InternalOpen() {
    if (!FStatement) PrepareStatement();
    InternalInitFieldDefs();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // A column no field shows stays unused, so ReadRow skips it and the row store keeps no bytes
    // for it.
    for (TColumn& col : FColumns)
        col.Used = false;
    for (TField* field : Fields()) {
        if (field->FieldNo() > 0) {
            // FieldNo is 1-based. Fields with no column number live in the calculated area, where
            // variant, blob and memo types are refused.
            FColumns[static_cast<std::size_t>(field->FieldNo() - 1)].Used = true;
        } else if (field->DataType() == TFieldType::ftVariant || IsBlobType(field->DataType()) ||
                   field->DataType() == TFieldType::ftMemo || field->DataType() == TFieldType::ftFmtMemo) {
            DatabaseErrorFmt(SUnknownFieldType, {field->DisplayName()}, this);
        }
    }
    FTextCount = 0;
    for (TColumn& col : FColumns)
        col.TextIndex =
            (col.Kind == TColumnKind::vkText || col.Kind == TColumnKind::vkBlob) ? FTextCount++ : -1;
    // Example: three columns and 12 bytes of calculated fields give FCalcOffset 8 + 27 = 35,
    // FInfoOffset 47 and FBufferSize 56. The last 9 bytes hold the row number and the bookmark
    // flag.
    FCalcOffset = TextListBytes + static_cast<Integer>(FColumns.size()) * SlotBytes;
    FInfoOffset = FCalcOffset + CalcFieldsSize();
    FBufferSize = FInfoOffset + 9;
    // Fields of the column's own type read their slot directly.
    for (TField* field : Fields()) {
        if (field->FieldNo() <= 0) continue;
        const TColumn& col = FColumns[static_cast<std::size_t>(field->FieldNo() - 1)];
        if (field->DataType() != col.DataType) continue;
        TField::TFastValueKind kind = TField::TFastValueKind::fvNone;
        switch (col.Kind) {
        case TColumnKind::vkInteger:
            kind = TField::TFastValueKind::fvInt64;
            break;
        case TColumnKind::vkFloat:
        case TColumnKind::vkDateTime:
            kind = TField::TFastValueKind::fvDouble;
            break;
        case TColumnKind::vkCurrency:
            // Only where no value can exceed the field's digits, which the buffer path checks.
            if (col.Precision == 0 || col.Precision >= 15 + col.Size)
                kind = TField::TFastValueKind::fvCurrency;
            break;
        case TColumnKind::vkText:
        case TColumnKind::vkBlob:
            kind = TField::TFastValueKind::fvString;
            break;
        }
        SetFieldFastValue(field, TextListBytes + (field->FieldNo() - 1) * SlotBytes, kind);
    }
    // A bookmark is the 8-byte row number stored in each buffer's info area.
    SetBookmarkSize(8);
    // Only a bidirectional cursor keeps rows; a unidirectional one reads each buffer straight from
    // the statement.
    if (!IsUniDirectional()) FRows = std::make_unique<TRowStore>();
    // FetchIntoStore reads statement rows into the scratch buffer before encoding them, and
    // GetRecordCount tests filters in it.
    FScratch = AllocRecordBuffer();
    // -1 puts the cursor before the first row, so the first gmNext loads row 0.
    FCurrentRow = -1;
    FCursorOpen = true;
}

void TSQLiteQuery::InternalClose() {
    // Marked closed first, so BookmarkValid answers false during the teardown.
    FCursorOpen = false;
    if (FScratch) FreeRecordBuffer(FScratch);
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FinalizeStatement();
    FRows.reset();
    FColumns.clear();
    FCurrentRow = -1;
}

// ---------------------------------------------------------------- record buffers
TRecordBuffer TSQLiteQuery::AllocRecordBuffer() {
    // Zeroing makes every column null until a row is read. The text list holds one String per text
    // or blob column, and its address sits in the first 8 bytes so FreeRecordBuffer can delete it.
    // FTextCount and FBufferSize must already be set by InternalOpen.
    auto buffer = std::make_unique<Byte[]>(static_cast<std::size_t>(FBufferSize));
    std::memset(buffer.get(), 0, static_cast<std::size_t>(FBufferSize));
    auto* texts = new std::vector<String>(static_cast<std::size_t>(FTextCount));
    std::memcpy(buffer.get(), &texts, sizeof texts);
    InitTextSlots(buffer.get());
    return buffer.release();
}

void TSQLiteQuery::InitTextSlots(TRecordBuffer buffer) {
    // A text column's slot holds the address of its String, so fields can read it in place.
    std::vector<String>& texts = TextsOf(buffer);
    // These addresses stay fixed because the list is never resized, but they must be rewritten
    // whenever the slot area is cleared.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        if (FColumns[i].TextIndex < 0) continue;
        String* text = &texts[static_cast<std::size_t>(FColumns[i].TextIndex)];
        std::memcpy(SlotOf(buffer, static_cast<Integer>(i)) + 1, &text, sizeof text);
    }
}

void TSQLiteQuery::FreeRecordBuffer(TRecordBuffer& buffer) {
    if (!buffer) return;
    // The text list is deleted before the buffer that holds its address.
    delete &TextsOf(buffer);
    delete[] buffer;
    buffer = nullptr;
}

void TSQLiteQuery::InternalInitRecord(TRecordBuffer buffer) {
    // Texts are cleared in place and the slot area is zeroed, which also wipes the String
    // addresses, so InitTextSlots writes them back.
    for (String& s : TextsOf(buffer))
        s.clear();
    std::memset(buffer + TextListBytes, 0, static_cast<std::size_t>(FBufferSize - TextListBytes));
    InitTextSlots(buffer);
}

Word TSQLiteQuery::GetRecordSize() {
    // Buffers larger than 65535 bytes report 65535, the largest value a Word holds.
    return static_cast<Word>(std::min<Integer>(FBufferSize, 0xFFFF));
}

void TSQLiteQuery::ClearCalcFields(TRecordBuffer buffer) {
    // Only the calculated area is zeroed; column values are left as read.
    std::memset(buffer + FCalcOffset, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TSQLiteQuery::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, buffer + FInfoOffset, 8);
}

void TSQLiteQuery::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + FInfoOffset, data, 8);
}

TBookmarkFlag TSQLiteQuery::GetBookmarkFlag(TRecordBuffer buffer) {
    // The flag byte follows the 8-byte row number.
    return static_cast<TBookmarkFlag>(buffer[FInfoOffset + 8]);
}

void TSQLiteQuery::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    buffer[FInfoOffset + 8] = static_cast<Byte>(value);
}

// ---------------------------------------------------------------- reading values
void TSQLiteQuery::StoredValueError(Integer column, const String& value, const char* typeName) const {
    // The field's display name is preferred; a column without a field is named by its column name.
    const String& name = FColumns[static_cast<std::size_t>(column)].Name;
    TField* field = FieldByNumber(column + 1);
    DatabaseErrorFmt(SInvalidStoredValue, {value, field ? field->DisplayName() : name, typeName}, this);
}

void TSQLiteQuery::ReadRow(TRecordBuffer buffer) {
    // Walks the slots in column order. A NULL value, or a column no field shows, only has its flag
    // cleared.
    std::vector<String>& texts = TextsOf(buffer);
    const TColumn* columns = FColumns.data();
    const Integer count = static_cast<Integer>(FColumns.size());
    Byte* slot = buffer + TextListBytes;
    for (Integer i = 0; i < count; ++i, slot += SlotBytes) {
        const TColumn& col = columns[i];
        if (!col.Used) {
            slot[0] = 0;
            continue;
        }
        // One call per column: the value object answers type and content without going back
        // through the statement (the connection is used from one thread).
        sqlite3_value* value = sqlite3_column_value(FStatement, i);
        int type = sqlite3_value_type(value);
        if (type == SQLITE_NULL) {
            slot[0] = 0;
            continue;
        }
        slot[0] = 1;
        // The storage classes a column usually holds are read here; everything else, and every
        // value that needs a check or a conversion, goes through ReadValue.
        switch (col.Reader) {
        // Int64 columns take any integer directly; other storage classes fall through to ReadValue
        // for conversion.
        case TColumnReader::crInt64:
            if (type == SQLITE_INTEGER) {
                Int64 v = sqlite3_value_int64(value);
                std::memcpy(slot + 1, &v, 8);
                continue;
            }
            break;
        case TColumnReader::crInt32:
            if (type == SQLITE_INTEGER) {
                Int64 v = sqlite3_value_int64(value);
                // A value outside 32 bits is left to ReadValue, which raises the out-of-range
                // error naming the field.
                if (v >= INT32_MIN && v <= INT32_MAX) {
                    std::memcpy(slot + 1, &v, 8);
                    continue;
                }
            }
            break;
        case TColumnReader::crFloat:
            if (type == SQLITE_FLOAT) {
                double d = sqlite3_value_double(value);
                std::memcpy(slot + 1, &d, 8);
                continue;
            }
            break;
        case TColumnReader::crText: {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
            int n = sqlite3_value_bytes(value);
            // Any non-null value is kept as its text form, so an integer 42 reads as "42"; the
            // length comes separately because text may contain zero bytes.
            texts[static_cast<std::size_t>(col.TextIndex)].assign(p ? p : "", static_cast<std::size_t>(n));
            continue;
        }
        case TColumnReader::crOther:
            break;
        }
        // Every value not handled above is converted, checked and stored by ReadValue.
        ReadValue(i, value, type, slot, texts);
    }
}

void TSQLiteQuery::ReadValue(Integer i, sqlite3_value* value, int type, Byte* slot,
                             std::vector<String>& texts) {
    const TColumn& col = FColumns[static_cast<std::size_t>(i)];
    auto text = [&] {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
    };
    switch (col.Kind) {
    case TColumnKind::vkInteger: {
        Int64 v = 0;
        // Integer columns accept integers, whole floats and numeric text, plus the listed words
        // for booleans; a blob raises. Example: 3.0 stores 3, 3.5 raises, and "yes" in a BOOLEAN
        // column stores 1.
        if (type == SQLITE_INTEGER) {
            v = sqlite3_value_int64(value);
        } else if (type == SQLITE_FLOAT) {
            double d = sqlite3_value_double(value);
            // The magnitude test also rejects NaN and infinities and keeps the cast to Int64
            // within range.
            if (d != std::trunc(d) || !(std::fabs(d) < 9.2e18))
                StoredValueError(i, FloatToStr(d), "an integer");
            v = static_cast<Int64>(d);
        } else if (type == SQLITE_TEXT) {
            std::string_view t = text();
            if (col.DataType == TFieldType::ftBoolean) {
                String u = UpperCase(Trim(t));
                if (u == "TRUE" || u == "T" || u == "YES" || u == "Y")
                    v = 1;
                else if (u == "FALSE" || u == "F" || u == "NO" || u == "N")
                    v = 0;
                else if (!ParseInteger(t, v))
                    StoredValueError(i, String(t), "a boolean");
            } else if (!ParseInteger(t, v)) {
                StoredValueError(i, String(t), "an integer");
            }
        } else {
            StoredValueError(i, "(BLOB)", "an integer");
        }
        // After conversion the value is checked against the field type's width. Booleans become 0
        // or 1, so any nonzero integer reads as true.
        switch (col.DataType) {
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
            if (v < INT32_MIN || v > INT32_MAX) {
                TField* field = FieldByNumber(i + 1);
                DatabaseErrorFmt(SIntegerOutOfRange, {IntToStr(v), field ? field->DisplayName() : col.Name},
                                 this);
            }
            break;
        case TFieldType::ftSmallint:
            if (v < INT16_MIN || v > INT16_MAX) StoredValueError(i, IntToStr(v), "a 16-bit integer");
            break;
        case TFieldType::ftWord:
            if (v < 0 || v > UINT16_MAX) StoredValueError(i, IntToStr(v), "a 16-bit unsigned integer");
            break;
        case TFieldType::ftBoolean:
            v = v != 0;
            break;
        default:
            break;
        }
        std::memcpy(slot + 1, &v, 8);
        break;
    }
    case TColumnKind::vkFloat: {
        double d = 0;
        // Float columns accept integers, floats and text that ParseFloat reads; a blob or
        // unreadable text raises.
        if (type == SQLITE_INTEGER)
            d = static_cast<double>(sqlite3_value_int64(value));
        else if (type == SQLITE_FLOAT)
            d = sqlite3_value_double(value);
        else if (type != SQLITE_TEXT || !ParseFloat(text(), d))
            StoredValueError(i, type == SQLITE_TEXT ? String(text()) : String("(BLOB)"), "a number");
        std::memcpy(slot + 1, &d, 8);
        break;
    }
    case TColumnKind::vkCurrency: {
        Currency c;
        // A Currency raw count is in ten-thousandths, so an integer is multiplied by 10000 after
        // checking that this cannot overflow. Example: 5 is stored as 50000.
        if (type == SQLITE_INTEGER) {
            Int64 v = sqlite3_value_int64(value);
            if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000) StoredValueError(i, IntToStr(v), "a decimal");
            c = Currency::FromRaw(v * 10000);
        } else if (type == SQLITE_FLOAT) {
            double d = sqlite3_value_double(value);
            // The limit is about INT64_MAX / 10000, the largest whole part a raw count can hold;
            // NaN fails the test as well.
            if (!(std::fabs(d) < 922337203685477.0)) StoredValueError(i, FloatToStr(d), "a decimal");
            c = Currency::FromDouble(d);
        } else if (type != SQLITE_TEXT || !ParseCurrency(text(), c)) {
            StoredValueError(i, type == SQLITE_TEXT ? String(text()) : String("(BLOB)"), "a decimal");
        }
        // Example: with two decimal places the unit is 100. 1.2345 (raw 12345) has rest 45 and
        // becomes 1.23, 1.235 (raw 12350) has rest 50 and becomes 1.24, and -1.235 becomes -1.24.
        if (col.Size >= 0 && col.Size < 4) {
            // Keep the column's decimal places, halves away from zero, as the BCD field would.
            static constexpr Int64 units[] = {10000, 1000, 100, 10};
            Int64 unit = units[col.Size];
            Int64 rest = c.Raw % unit;
            Int64 whole = c.Raw - rest;
            if (2 * (rest < 0 ? -rest : rest) >= unit) whole += rest < 0 ? -unit : unit;
            c.Raw = whole;
        }
        std::memcpy(slot + 1, &c.Raw, 8);
        break;
    }
    case TColumnKind::vkDateTime: {
        double d = 0;
        // ISO-8601 text, Julian day floats and Unix-second integers each become a TDateTime day
        // count.
        if (type == SQLITE_TEXT) {
            if (!ParseIsoDateTime(text(), d)) StoredValueError(i, String(text()), "a date");
        } else if (type == SQLITE_FLOAT) {
            // Example: Julian day 2415018.5 becomes 0, and 2415019.5 becomes 1.
            d = sqlite3_value_double(value) - 2415018.5; // Julian day number
        } else if (type == SQLITE_INTEGER) {
            // Example: 86400 seconds is one day after UnixDateDelta.
            d = static_cast<double>(sqlite3_value_int64(value)) / SecsPerDay + UnixDateDelta;
        } else {
            StoredValueError(i, "(BLOB)", "a date");
        }
        // The range check also rejects a NaN.
        if (!(d >= MinDateTime && d < MaxDateTime + 1)) StoredValueError(i, FloatToStr(d), "a date");
        std::memcpy(slot + 1, &d, 8);
        break;
    }
    case TColumnKind::vkText: {
        std::string_view t = text();
        texts[static_cast<std::size_t>(col.TextIndex)].assign(t.data(), t.size());
        break;
    }
    case TColumnKind::vkBlob: {
        // Blob bytes are kept in the text list like text. A zero-length blob may give a null
        // pointer, which reads as zero bytes.
        const void* p = sqlite3_value_blob(value);
        int n = sqlite3_value_bytes(value);
        texts[static_cast<std::size_t>(col.TextIndex)].assign(static_cast<const char*>(p ? p : ""),
                                                              static_cast<std::size_t>(n));
        break;
    }
    }
}

bool TSQLiteQuery::FetchIntoStore() {
    // False means the statement is exhausted and nothing is added.
    if (!StepStatement()) return false;
    ReadRow(FScratch);
    // Encode the row from the scratch buffer into the store.
    const std::vector<String>& texts = TextsOf(FScratch);
    // The first pass bounds the size of each used column: one flag byte, plus 10 bytes for a
    // 64-bit varint, 8 for a double, or for text a 10-byte length bound plus the bytes. Example:
    // an integer and the text "abc" reserve 1 + 10 + 1 + 10 + 3 = 25 bytes.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& col = FColumns[i];
        if (!col.Used) continue;
        bytes += 1;
        if (!SlotOf(FScratch, static_cast<Integer>(i))[0]) continue;
        if (col.Kind == TColumnKind::vkText || col.Kind == TColumnKind::vkBlob)
            bytes += 10 + texts[static_cast<std::size_t>(col.TextIndex)].size();
        else
            bytes += 10;
    }
    Byte* start = FRows->Reserve(bytes);
    Byte* p = start;
    // The second pass writes only used columns, in column order, matching what LoadRow reads back.
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& col = FColumns[i];
        if (!col.Used) continue;
        const Byte* slot = SlotOf(FScratch, static_cast<Integer>(i));
        *p++ = slot[0];
        if (!slot[0]) continue;
        switch (col.Kind) {
        case TColumnKind::vkInteger:
        case TColumnKind::vkCurrency: {
            Int64 v;
            std::memcpy(&v, slot + 1, 8);
            PutVarint(p, ZigZag(v));
            break;
        }
        case TColumnKind::vkFloat:
        case TColumnKind::vkDateTime:
            std::memcpy(p, slot + 1, 8);
            p += 8;
            break;
        case TColumnKind::vkText:
        case TColumnKind::vkBlob: {
            const String& s = texts[static_cast<std::size_t>(col.TextIndex)];
            PutVarint(p, s.size());
            std::memcpy(p, s.data(), s.size());
            p += s.size();
            break;
        }
        }
    }
    // Only the bytes written are committed: the integer 5 and "abc" take 1 + 1 + 1 + 1 + 3 = 7
    // bytes.
    FRows->Commit(start, static_cast<std::size_t>(p - start));
    return true;
}

void TSQLiteQuery::FetchAll() {
    // Steps the statement to its end, appending every remaining row.
    while (FetchIntoStore()) {
    }
}

// row must name a stored row. Columns are decoded in the order FetchIntoStore wrote them; an
// unused column consumed no bytes and is marked null. The row number becomes the buffer's
// bookmark, and calculated fields are recomputed.
TGetResult TSQLiteQuery::LoadRow(TRecordBuffer buffer, Int64 row) {
    std::vector<String>& texts = TextsOf(buffer);
    const Byte* p = FRows->Row(row);
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& col = FColumns[i];
        Byte* slot = SlotOf(buffer, static_cast<Integer>(i));
        if (!col.Used) {
            slot[0] = 0;
            continue;
        }
        slot[0] = *p++;
        if (!slot[0]) continue;
        switch (col.Kind) {
        case TColumnKind::vkInteger:
        case TColumnKind::vkCurrency: {
            Int64 v = UnZigZag(GetVarint(p));
            std::memcpy(slot + 1, &v, 8);
            break;
        }
        case TColumnKind::vkFloat:
        case TColumnKind::vkDateTime:
            std::memcpy(slot + 1, p, 8);
            p += 8;
            break;
        case TColumnKind::vkText:
        case TColumnKind::vkBlob: {
            std::size_t n = static_cast<std::size_t>(GetVarint(p));
            texts[static_cast<std::size_t>(col.TextIndex)].assign(reinterpret_cast<const char*>(p), n);
            p += n;
            break;
        }
        }
    }
    std::memcpy(buffer + FInfoOffset, &row, 8);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
    GetCalcFields(buffer);
    return TGetResult::grOK;
}

TGetResult TSQLiteQuery::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
    // With doCheck a miss raises; otherwise it is reported as grError.
    auto failed = [&] {
        if (doCheck) DatabaseError(SNoDataFound, this);
        return TGetResult::grError;
    };
    if (IsUniDirectional()) {
        // Nothing before the current row is kept, so gmPrior reports the start and gmCurrent has
        // no stored row to reload.
        if (getMode == TGetMode::gmPrior) return TGetResult::grBOF;
        if (getMode == TGetMode::gmCurrent) return failed();
        for (;;) {
            if (!StepStatement()) return TGetResult::grEOF;
            ReadRow(buffer);
            // Counts statement rows since the last restart, so rows the filter rejects still
            // advance it.
            Int64 row = FRowsStepped - 1;
            std::memcpy(buffer + FInfoOffset, &row, 8);
            buffer[FInfoOffset + 8] = static_cast<Byte>(TBookmarkFlag::bfCurrent);
            if (CalcFieldsSize() > 0) GetCalcFields(buffer);
            if (!Filtered() || FilterAccepts(buffer)) return TGetResult::grOK;
        }
    }
    switch (getMode) {
    case TGetMode::gmCurrent:
        // -1 (before the first row) and Count (past the last) both fail.
        if (FCurrentRow < 0 || FCurrentRow >= FRows->Count()) return failed();
        LoadRow(buffer, FCurrentRow);
        if (Filtered() && !FilterAccepts(buffer)) return failed();
        return TGetResult::grOK;
    case TGetMode::gmNext:
        for (;;) {
            Int64 next = FCurrentRow + 1;
            // At the last stored row one more row is fetched, and its index equals next. Example:
            // with 3 stored rows and FCurrentRow 2, next is 3. A successful fetch creates row 3;
            // at the end FCurrentRow becomes 3, one past the last.
            if (next >= FRows->Count() && !FetchIntoStore()) {
                FCurrentRow = FRows->Count();
                return TGetResult::grEOF;
            }
            FCurrentRow = next;
            LoadRow(buffer, next);
            if (!Filtered() || FilterAccepts(buffer)) return TGetResult::grOK;
        }
    case TGetMode::gmPrior:
        for (;;) {
            // The min handles a cursor past the end: after that EOF with 3 rows, FCurrentRow 3
            // gives prior 2, the last row.
            Int64 prior = std::min(FCurrentRow, FRows->Count()) - 1;
            if (prior < 0) {
                FCurrentRow = -1;
                return TGetResult::grBOF;
            }
            FCurrentRow = prior;
            LoadRow(buffer, prior);
            if (!Filtered() || FilterAccepts(buffer)) return TGetResult::grOK;
        }
    }
    // Every listed mode returns above; any other mode fails.
    return failed();
}

// ---------------------------------------------------------------- field values
bool TSQLiteQuery::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecBuf();
    // No active record buffer, as in an empty dataset, means no value.
    if (!record) return false;
    Integer no = field->FieldNo();
    if (no <= 0) {
        // A calculated field keeps a flag byte and then DataSize bytes at its offset within the
        // calculated area.
        const Byte* p = record + FCalcOffset + field->Offset();
        if (!p[0]) return false;
        if (buffer) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
        return true;
    }
    const TColumn& col = FColumns[static_cast<std::size_t>(no - 1)];
    const Byte* slot = SlotOf(record, no - 1);
    if (!slot[0]) return false;
    // A null buffer asks only whether the field has a value.
    if (!buffer) return true;
    TFieldType type = field->DataType();
    if (col.Kind == TColumnKind::vkText || col.Kind == TColumnKind::vkBlob) {
        const String& s = TextsOf(record)[static_cast<std::size_t>(col.TextIndex)];
        if (type == TFieldType::ftWideString) {
            WideString w = Utf8ToWide(s);
            std::size_t n = std::min<std::size_t>(w.size(), static_cast<std::size_t>(field->Size()));
            // The cut must not leave a high surrogate without its pair. Example: Size 3 with a
            // high surrogate at position 2 copies only 2 units, then the terminating zero.
            if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
            auto* out = static_cast<char16_t*>(buffer);
            std::memcpy(out, w.data(), n * sizeof(char16_t));
            out[n] = 0;
        } else if (type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
                   type == TFieldType::ftGuid) {
            // The byte cut ends on a character boundary, and the terminating zero follows the
            // copied bytes.
            std::size_t n = Utf8CutLength(s, static_cast<std::size_t>(field->Size()));
            auto* out = static_cast<char*>(buffer);
            std::memcpy(out, s.data(), n);
            out[n] = '\0';
        } else {
            *static_cast<String*>(buffer) = s;
        }
        return true;
    }
    // The eight value bytes are read both ways; the column's kind decides which reading is used.
    Int64 i = 0;
    double d = 0;
    std::memcpy(&i, slot + 1, 8);
    std::memcpy(&d, slot + 1, 8);
    auto asInteger = [&]() -> Int64 {
        switch (col.Kind) {
        case TColumnKind::vkInteger:
            return i;
        case TColumnKind::vkCurrency:
            // The raw count is in ten-thousandths, and rounding gives the nearest whole number.
            return Round(Currency::FromRaw(i).ToExtended());
        default:
            return Round(d);
        }
    };
    auto asDouble = [&]() -> double {
        switch (col.Kind) {
        case TColumnKind::vkInteger:
            return static_cast<double>(i);
        case TColumnKind::vkCurrency:
            return Currency::FromRaw(i).ToDouble();
        default:
            return d;
        }
    };
    // Raises, naming the field, when a converted value does not fit the field's width.
    auto checkRange = [&](Int64 v, Int64 lo, Int64 hi) {
        if (v < lo || v > hi) DatabaseErrorFmt(SFieldOutOfRange, {field->DisplayName()}, this);
        return v;
    };
    switch (type) {
    case TFieldType::ftSmallint: {
        auto v = static_cast<SmallInt>(checkRange(asInteger(), INT16_MIN, INT16_MAX));
        std::memcpy(buffer, &v, 2);
        break;
    }
    case TFieldType::ftWord: {
        auto v = static_cast<Word>(checkRange(asInteger(), 0, UINT16_MAX));
        std::memcpy(buffer, &v, 2);
        break;
    }
    case TFieldType::ftBoolean: {
        // True is written as -1 and false as 0, in two bytes.
        SmallInt v = asInteger() != 0 ? -1 : 0;
        std::memcpy(buffer, &v, 2);
        break;
    }
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: {
        auto v = static_cast<Integer>(checkRange(asInteger(), INT32_MIN, INT32_MAX));
        std::memcpy(buffer, &v, 4);
        break;
    }
    case TFieldType::ftLargeint: {
        Int64 v = asInteger();
        std::memcpy(buffer, &v, 8);
        break;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        double v = asDouble();
        std::memcpy(buffer, &v, 8);
        break;
    }
    case TFieldType::ftBCD: {
        // An integer column's value is scaled by 10000 to become a raw count; a float or date
        // value goes through FromDouble.
        Currency c = col.Kind == TColumnKind::vkCurrency  ? Currency::FromRaw(i)
                     : col.Kind == TColumnKind::vkInteger ? Currency::FromRaw(i * 10000)
                                                          : Currency::FromDouble(d);
        auto* bcdField = dynamic_cast<TBCDField*>(field);
        // Without a field precision, 32 digits are allowed; field->Size() gives the decimal
        // places.
        Integer precision = bcdField && bcdField->Precision() > 0 ? bcdField->Precision() : 32;
        TBcd bcd = CurrencyToBcd(c, precision, field->Size());
        std::memcpy(buffer, &bcd, sizeof bcd);
        break;
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        DateTimeToNative(type, asDouble(), buffer);
        break;
    default:
        // Field types not listed above have no conversion from a column value.
        DatabaseErrorFmt(SFieldTypeMismatch,
                         {field->DisplayName(), FieldTypeName(type), FieldTypeName(col.DataType)}, this);
    }
    return true;
}

bool TSQLiteQuery::GetFieldString(TField* field, String& value) {
    Integer no = field->FieldNo();
    if (no > 0) {
        const TColumn& col = FColumns[static_cast<std::size_t>(no - 1)];
        // Text and blob columns hand over their String directly; other kinds go through the base
        // class.
        if (col.Kind == TColumnKind::vkText || col.Kind == TColumnKind::vkBlob) {
            TRecordBuffer record = GetActiveRecBuf();
            if (!record || !SlotOf(record, no - 1)[0]) return false;
            value = TextsOf(record)[static_cast<std::size_t>(col.TextIndex)];
            return true;
        }
    }
    return TDataSet::GetFieldString(field, value);
}

void TSQLiteQuery::SetFieldData(TField* field, const void* buffer) {
    // Column fields cannot be written; only fields without a column number take values.
    if (field->FieldNo() > 0) DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()});
    TRecordBuffer record = GetActiveRecBuf();
    if (!record) DatabaseError(SNotEditing, this);
    field->Validate(buffer);
    // A null buffer stores a cleared flag and zeroed data, which GetFieldData reports as no value.
    Byte* p = record + FCalcOffset + field->Offset();
    auto size = static_cast<std::size_t>(field->DataSize());
    p[0] = buffer ? 1 : 0;
    if (buffer)
        std::memcpy(p + 1, buffer, size);
    else
        std::memset(p + 1, 0, size);
    TDataSetState state = State();
    // While calculating, filtering or setting new values, the change is not announced.
    if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter &&
        state != TDataSetState::dsNewValue)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
}

// ---------------------------------------------------------------- positions
void TSQLiteQuery::InternalFirst() {
    // The stored rows stay, so moving before the first row is enough.
    if (!IsUniDirectional()) {
        FCurrentRow = -1;
        return;
    }
    // A statement that has not been stepped already stands before its first row.
    if (FRowsStepped == 0 && !FStatementDone) return; // nothing read yet
    if (FRowsStepped == 1 && !FStatementDone && !FPendingRow) {
        // The statement still stands on its first row: deliver it again instead of running the
        // whole statement (and any sort in it) a second time.
        FPendingRow = true;
        FRowsStepped = 0;
        return;
    }
    // Otherwise the statement is reset and runs again from the start.
    sqlite3_reset(FStatement);
    FStatementDone = false;
    FPendingRow = false;
    FRowsStepped = 0;
}

void TSQLiteQuery::InternalLast() {
    // The cursor goes one past the last row, so the following gmPrior loads the last row.
    FetchAll();
    FCurrentRow = FRows->Count();
}

void TSQLiteQuery::InternalGotoBookmark(const void* bookmark) {
    // The next gmCurrent loads the row this number names.
    std::memcpy(&FCurrentRow, bookmark, 8);
}

void TSQLiteQuery::InternalSetToRecord(TRecordBuffer buffer) {
    std::memcpy(&FCurrentRow, buffer + FInfoOffset, 8);
}

bool TSQLiteQuery::BookmarkValid(const TBookmark& bookmark) {
    // A bookmark is valid only while the query is open with a row store, and only for an 8-byte
    // bookmark naming a stored row; a unidirectional query keeps no rows, so none is valid.
    if (!FCursorOpen || !FRows || bookmark.size() != 8) return false;
    Int64 row;
    std::memcpy(&row, bookmark.data(), 8);
    return row >= 0 && row < FRows->Count();
}

Integer TSQLiteQuery::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
    // Row numbers compare in fetch order; bookmarks of any other size are left to the base class.
    if (bookmark1.size() != 8 || bookmark2.size() != 8)
        return TDataSet::CompareBookmarks(bookmark1, bookmark2);
    Int64 a, b;
    std::memcpy(&a, bookmark1.data(), 8);
    std::memcpy(&b, bookmark2.data(), 8);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool TSQLiteQuery::IsSequenced() {
    // Row numbers equal record numbers only when every row is kept and none is hidden by a filter.
    return !IsUniDirectional() && !Filtered();
}

Integer TSQLiteQuery::GetRecNo() {
    CheckActive();
    TRecordBuffer record = GetActiveRecBuf();
    if (!record) return 0;
    Int64 row;
    std::memcpy(&row, record + FInfoOffset, 8);
    // The stored row number is 0-based, so row 0 is record 1.
    return static_cast<Integer>(row + 1);
}

void TSQLiteQuery::SetRecNoValue(Integer value) {
    CheckBiDirectional();
    CheckBrowseMode();
    // Values below 1 are ignored. Rows are fetched until the requested one exists, and a number
    // past the last row leaves the cursor where it is.
    if (value < 1) return;
    while (FRows->Count() < value && FetchIntoStore()) {
    }
    if (value > FRows->Count()) return;
    DoBeforeScroll();
    // Example: a value of 5 fetches at least five rows and positions at row 4.
    FCurrentRow = value - 1;
    Resync({TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
    DoAfterScroll();
}

Integer TSQLiteQuery::GetRecordCount() {
    if (IsUniDirectional()) return -1;
    CheckActive();
    // Fetching only appends rows, so the cursor's position comes back unchanged.
    Int64 saved = FCurrentRow;
    FetchAll();
    FCurrentRow = saved;
    if (!Filtered()) return static_cast<Integer>(FRows->Count());
    Integer count = 0;
    for (Int64 row = 0; row < FRows->Count(); ++row) {
        // Each stored row is decoded into the scratch buffer to run the filter, so a filtered
        // count reads every row.
        LoadRow(FScratch, row);
        if (FilterAccepts(FScratch)) ++count;
    }
    return count;
}

bool TSQLiteQuery::GetCurrentRecord(TRecordBuffer buffer) {
    // Only a bidirectional cursor standing on a stored row can reload its record.
    if (IsUniDirectional() || !FRows || FCurrentRow < 0 || FCurrentRow >= FRows->Count()) return false;
    LoadRow(buffer, FCurrentRow);
    return true;
}

} // namespace plat
