// The one pass over the fact dataset: every row becomes a fact record of member indexes and
// summary values, while the members of dimensions without a lookup table are collected in the
// order of their first appearance.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include <sched.h>

#include "engine/kvQuarlexIndex.h"
#include "engine/kvQuarlexRangeValues.h"
#include "engine/kvQuarlexRead.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

enum class TReadKind { rkRange, rkLookup, rkComposite, rkString, rkInteger };

// A composite part: its fact field and where its captions come from.
struct TPartReader {
    TField* Field = nullptr;
    std::size_t Column = 0;
    TLookupField* Lookup = nullptr;        // its own lookup table
    TDimension* LookupDim = nullptr;       // or another dimension's lookup
    std::unique_ptr<TTextIndex> DimKeys;   // that dimension's string keys
    std::unique_ptr<TIntegerIndex> DimIDs; // or its member IDs
};

// The working state of one dimension during a read.
struct TDimReader {
    TDimension* Dim = nullptr;
    TReadKind Kind = TReadKind::rkString;
    TField* Field = nullptr;
    std::size_t Column = 0;
    TTextIndex Text;        // string members, composite keys, string lookup keys
    TIntegerIndex Ids;      // integer members, integer lookup keys
    std::vector<Byte> Used; // lookup: members that occur in accepted rows
    const TIntegerArray* IsParent = nullptr;
    std::vector<TPartReader> Parts;
    std::unique_ptr<TRangeValueList> Ranges; // range: every value with its fact row
};

template <typename T> void StoreSlot(Byte* slot, T value) {
    std::memcpy(slot, &value, sizeof(T));
}

// Field values with their null state in one call to the dataset where the field's buffer
// holds the value as it is read: a fact table is read field by field, row by row.
bool ReadInteger(const TField* field, Integer& value) {
    switch (field->DataType()) {
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return field->GetData(&value);
    default:
        if (field->IsNull()) return false;
        value = field->AsInteger();
        return true;
    }
}

bool ReadFloat(const TField* field, Double& value) {
    if (field->DataType() == TFieldType::ftFloat) return field->GetData(&value);
    if (field->IsNull()) return false;
    value = field->AsFloat();
    return true;
}

// The display text; false for a null value (whose text is empty).
bool ReadText(const TField* field, String& text) {
    text = field->DisplayText();
    return !text.empty() || !field->IsNull();
}

String EmptyMemberKey() {
    return ". ";
}

// The list of captions of the default attribute, owned by the attribute list; created under
// the default attribute's name (which becomes "Default attribute" when empty) when missing.
TStringArray* EnsureCaptions(TDimension& dim, bool emptyIt) {
    if (dim.DefaultAttribute().empty()) dim.SetDefaultAttribute(LoadResString(_kvDefaultAttributeName));
    if (dim.CurrentCaptions() == nullptr && dim.AttributeList() != nullptr)
        dim.UpdateCurrentCaptions(dim.DefaultAttribute());
    if (dim.CurrentCaptions() == nullptr) {
        if (dim.AttributeList() == nullptr) dim.SetAttributeList(std::make_unique<TAttributeList>());
        auto captions = std::make_unique<TStringArray>();
        captions->SetDuplicates(TDuplicates::dupIgnore);
        dim.AttributeList()->AddCaptions(dim.DefaultAttribute(), std::move(captions));
        dim.UpdateCurrentCaptions(dim.DefaultAttribute());
    } else if (emptyIt) {
        dim.CurrentCaptions()->Clear();
    }
    dim.CurrentCaptions()->SetSorted(false);
    return dim.CurrentCaptions();
}

TIntegerArray* EnsureIntegers(TDimension& dim, TIntegerArray* (TDimension::*get)() const,
                              void (TDimension::*set)(std::unique_ptr<TIntegerArray>), bool emptyIt) {
    TIntegerArray* list = (dim.*get)();
    if (list == nullptr) {
        (dim.*set)(std::make_unique<TIntegerArray>());
        list = (dim.*get)();
    } else if (emptyIt) {
        list->Clear();
    }
    return list;
}

// The missing-lookup message; a text key is shown as text.
[[noreturn]] void RaiseLookupMissing(const String& displayName, const String& key) {
    String fmt = LoadResString(_kvLookupHasntTheValueError);
    const std::size_t at = fmt.rfind("%d");
    if (at != String::npos) fmt.replace(at, 2, "%s");
    throw ECubeError(Format(fmt, {displayName, key}));
}

// ---------------------------------------------------------------- rows handed to the mapping
// How a column of the fact dataset is taken from its field, the way the mapping reads it.
enum class TColumnRead : Byte { crText, crDisplayText, crInteger, crFloat, crKey };

// How a column's value is taken from the record buffer where the dataset keeps it in place,
// when its field would read just that: the value's place is found once a batch, not once a
// cell, as finding it means asking the field and the dataset, whose memory a row's reading
// has pushed out of the caches by then.
enum class TInPlace : Byte { ipNone, ipText, ipInteger, ipFloat, ipIntegerAsFloat, ipKeyInteger };

struct TColumn {
    TField* Field = nullptr;
    TColumnRead Read = TColumnRead::crText;
    char KeyKind = 0;
    // A plain string field, whose text is its value as the dataset keeps it.
    bool PlainText = false;
    TInPlace InPlace = TInPlace::ipNone;
    Integer Offset = -1;
};

enum class TCellState : Byte { csValue, csNull, csFailed };

// A value of a row as its field gave it. A field that raised keeps its exception, which is
// raised again only where the mapping reads the value: a row that the mapping rejects before
// that value fails no more than when each field was read as it was mapped.
struct TCell {
    // Each column is read as one of the three; a failed read keeps its failure's index in Int.
    // Sixteen bytes a cell: a batch is written row by row and read a column at a time, and the
    // fewer cache lines it spans, the less both cost.
    union {
        Int64 Int = 0;
        Double Float;
        struct {
            uint32_t Text; // the text in the batch's texts
            uint32_t Length;
        };
    };
    TCellState State = TCellState::csValue;
};
static_assert(sizeof(TCell) == 16);

// The texts of a batch back to back. The short texts of a fact table are copied in a few
// loads and stores each rather than by a call.
class TBatchTexts {
public:
    TBatchTexts() { Grow(0); }
    const char* data() const { return FData.get(); }
    std::size_t size() const { return FSize; }
    void clear() { FSize = 0; }
    void append(std::string_view text) {
        const std::size_t n = text.size();
        if (n > FCapacity - FSize) Grow(n);
        char* to = FData.get() + FSize;
        const char* from = text.data();
        // Two loads and two stores that overlap where n is not a multiple of their size, none
        // of them past the text.
        const auto copy = [to, from, n](auto word) {
            decltype(word) head, tail;
            std::memcpy(&head, from, sizeof head);
            std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
            std::memcpy(to, &head, sizeof head);
            std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
        };
        if (n > 16)
            std::memcpy(to, from, n);
        else if (n >= 8)
            copy(uint64_t());
        else if (n >= 4)
            copy(uint32_t());
        else
            for (std::size_t i = 0; i < n; ++i)
                to[i] = from[i];
        FSize += n;
    }

private:
    void Grow(std::size_t n) {
        const std::size_t capacity = std::max<std::size_t>({FCapacity * 2, FSize + n, 4096});
        auto data = std::make_unique<char[]>(capacity);
        if (FSize > 0) std::memcpy(data.get(), FData.get(), FSize);
        FData = std::move(data);
        FCapacity = capacity;
    }
    std::unique_ptr<char[]> FData;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

struct TRowBatch {
    Integer Rows = 0;
    std::vector<TCell> Cells; // Rows x the columns
    TBatchTexts Texts;
    std::vector<std::exception_ptr> Failures;
    void Clear() {
        Rows = 0;
        Texts.clear();
        Failures.clear();
    }
};

// Rows a batch holds: enough that handing one over costs little per row, few enough that the
// batches in flight stay in the caches.
constexpr Integer BatchRows = 1024;

void PutText(TRowBatch& batch, TCell& cell, std::string_view text) {
    if (batch.Texts.size() + text.size() > UINT32_MAX) LowCapacityError();
    cell.Text = static_cast<uint32_t>(batch.Texts.size());
    cell.Length = static_cast<uint32_t>(text.size());
    batch.Texts.append(text);
}

void ReadKeyCell(const TColumn& column, TRowBatch& batch, TCell& cell) {
    TField* field = column.Field;
    switch (column.KeyKind) {
    case dkString:
        PutText(batch, cell, field->AsString());
        break;
    case dkInteger:
        cell.Int = field->AsInteger();
        break;
    case dkBoolean:
        cell.Int = field->AsBoolean() ? 1 : 0;
        break;
    case dkFloat:
        cell.Float = field->AsFloat();
        break;
    case dkCurrency:
        cell.Int = field->AsCurrency().Raw;
        break;
    case dkDateTime:
        cell.Float = field->AsDateTime();
        break;
    case dkLargeint:
        cell.Int = field->AsLargeInt();
        break;
    default:
        break;
    }
}

bool IsPlainIntegerType(TFieldType type) {
    return type == TFieldType::ftInteger || type == TFieldType::ftSmallint || type == TFieldType::ftWord ||
           type == TFieldType::ftAutoInc;
}

// Where each column's value lies in the record buffer, for the fields whose accessors would
// read just that there. Done again for every batch, so that a field changed by an event
// during the read (a text event assigned) is read as it now asks from the next batch on.
void ResolveInPlace(std::vector<TColumn>& columns) {
    for (TColumn& column : columns) {
        const TField* field = column.Field;
        TField::TFastValueKind kind;
        column.Offset = field->ValueOffset(kind);
        column.InPlace = TInPlace::ipNone;
        if (column.Offset < 0) continue;
        const TFieldType type = field->DataType();
        const bool plainInteger = kind == TField::TFastValueKind::fvInt64 && IsPlainIntegerType(type);
        switch (column.Read) {
        case TColumnRead::crText:
            if (column.PlainText && kind == TField::TFastValueKind::fvString && !field->OnGetText)
                column.InPlace = TInPlace::ipText;
            break;
        case TColumnRead::crInteger:
            if (plainInteger) column.InPlace = TInPlace::ipInteger;
            break;
        case TColumnRead::crFloat:
            if (kind == TField::TFastValueKind::fvDouble && type == TFieldType::ftFloat)
                column.InPlace = TInPlace::ipFloat;
            else if (plainInteger)
                column.InPlace = TInPlace::ipIntegerAsFloat;
            break;
        case TColumnRead::crKey:
            if (column.KeyKind == dkInteger && plainInteger) column.InPlace = TInPlace::ipKeyInteger;
            break;
        case TColumnRead::crDisplayText:
            break;
        }
    }
}

// The value of a column at p, its flag byte in the current record: what the field's accessor
// would give.
void ReadCellInPlace(TInPlace how, const Byte* p, TRowBatch& batch, TCell& cell) {
    if (p[0] == 0) {
        // A key's null is its 0, as the key set stores it.
        if (how != TInPlace::ipKeyInteger) cell.State = TCellState::csNull;
        return;
    }
    switch (how) {
    case TInPlace::ipText: {
        const String* text;
        std::memcpy(&text, p + 1, sizeof text);
        PutText(batch, cell, *text);
        break;
    }
    case TInPlace::ipInteger:
    case TInPlace::ipKeyInteger: {
        Int64 value;
        std::memcpy(&value, p + 1, sizeof value);
        cell.Int = static_cast<Integer>(value);
        break;
    }
    case TInPlace::ipFloat:
        std::memcpy(&cell.Float, p + 1, sizeof cell.Float);
        break;
    case TInPlace::ipIntegerAsFloat: {
        Int64 value;
        std::memcpy(&value, p + 1, sizeof value);
        cell.Float = static_cast<Double>(value);
        break;
    }
    case TInPlace::ipNone:
        break;
    }
}

// Takes the current row's values from the fields into the batch.
void ReadRow(const TDataSet& dataSet, const std::vector<TColumn>& columns, TRowBatch& batch) {
    const std::size_t width = columns.size();
    const std::size_t first = static_cast<std::size_t>(batch.Rows) * width;
    if (batch.Cells.size() < first + width) batch.Cells.resize(first + width);
    TCell* row = batch.Cells.data() + first;
    const Byte* record = dataSet.BrowseRecord();
    for (std::size_t c = 0; c < width; ++c) {
        const TColumn& column = columns[c];
        TCell& cell = row[c];
        cell = TCell();
        if (record != nullptr && column.InPlace != TInPlace::ipNone) {
            ReadCellInPlace(column.InPlace, record + column.Offset, batch, cell);
            continue;
        }
        try {
            switch (column.Read) {
            case TColumnRead::crText: {
                String text;
                if (!ReadText(column.Field, text)) cell.State = TCellState::csNull;
                PutText(batch, cell, text);
                break;
            }
            case TColumnRead::crDisplayText:
                PutText(batch, cell, column.Field->DisplayText());
                break;
            case TColumnRead::crInteger: {
                Integer value = 0;
                if (!ReadInteger(column.Field, value)) cell.State = TCellState::csNull;
                cell.Int = value;
                break;
            }
            case TColumnRead::crFloat: {
                Double value = 0;
                if (!ReadFloat(column.Field, value)) {
                    cell.State = TCellState::csNull;
                    value = 0;
                }
                cell.Float = value;
                break;
            }
            case TColumnRead::crKey:
                ReadKeyCell(column, batch, cell);
                break;
            }
        } catch (...) {
            cell.State = TCellState::csFailed;
            cell.Int = static_cast<Int64>(batch.Failures.size());
            batch.Failures.push_back(std::current_exception());
        }
    }
    ++batch.Rows;
}

// A row of a batch as the mapping reads it.
struct TRowView {
    const TRowBatch& Batch;
    const TCell* Cells;
    const TCell& Cell(std::size_t column) const {
        const TCell& cell = Cells[column];
        if (cell.State == TCellState::csFailed)
            std::rethrow_exception(Batch.Failures[static_cast<std::size_t>(cell.Int)]);
        return cell;
    }
    std::string_view Text(const TCell& cell) const {
        return std::string_view(Batch.Texts.data() + cell.Text, cell.Length);
    }
};

// Whether mapping on a thread of its own can overlap the reading: only with a second processor
// the process may run on (under an affinity mask of one processor the two threads would take
// turns on it). KV_CUBE_READ_THREADS=1 keeps the mapping on the reading thread, so that both
// ways can be measured on one machine.
bool SecondThreadPays() {
    if (const char* threads = std::getenv("KV_CUBE_READ_THREADS");
        threads != nullptr && std::atoi(threads) == 1)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) >= 2;
    return std::thread::hardware_concurrency() >= 2;
}

// Hands batches of rows from the thread that reads the dataset to a thread that maps them, so
// that reading the next rows and mapping the last ones overlap: the dataset, its fields and
// every event stay with the reading thread, the cube's working lists with the mapping thread.
// Batches are mapped in the order they were read. With a single processor the batches are
// mapped where they are read.
class TRowPipe {
public:
    using TMapper = std::function<void(const TRowBatch&)>;

    explicit TRowPipe(TMapper mapper) : FMapper(std::move(mapper)), FCurrent(std::make_unique<TRowBatch>()) {
        if (!SecondThreadPays()) return;
        for (int i = 0; i < 6; ++i)
            FEmpty.push_back(std::make_unique<TRowBatch>());
        try {
            FThread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            FEmpty.clear(); // no thread to be had: map where the rows are read
        }
    }
    ~TRowPipe() {
        if (!FThread.joinable()) return;
        {
            std::lock_guard<std::mutex> guard(FLock);
            FClosing = FAbandoned = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TRowPipe(const TRowPipe&) = delete;
    TRowPipe& operator=(const TRowPipe&) = delete;

    TRowBatch& Current() { return *FCurrent; }
    // Hands the current batch over and makes an empty one current. False once mapping failed.
    bool Submit() {
        if (!FThread.joinable()) {
            Map(*FCurrent);
            FCurrent->Clear();
            return !FFailed.load(std::memory_order_acquire);
        }
        std::unique_lock<std::mutex> lock(FLock);
        FFull.push_back(std::move(FCurrent));
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return !FEmpty.empty(); });
        FCurrent = std::move(FEmpty.front());
        FEmpty.pop_front();
        return !FFailed.load(std::memory_order_acquire);
    }
    // Maps the rows still waiting, and raises what made the mapping fail.
    void Finish() {
        if (FCurrent->Rows > 0) Submit();
        if (FThread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(FLock);
                FClosing = true;
            }
            FChanged.notify_all();
            FThread.join();
        }
        if (FFailure) std::rethrow_exception(FFailure);
    }

private:
    void Map(const TRowBatch& batch) {
        if (FFailed.load(std::memory_order_relaxed)) return;
        try {
            FMapper(batch);
        } catch (...) {
            FFailure = std::current_exception();
            FFailed.store(true, std::memory_order_release);
        }
    }
    void Work() {
        for (;;) {
            std::unique_ptr<TRowBatch> batch;
            {
                std::unique_lock<std::mutex> lock(FLock);
                FChanged.wait(lock, [this] { return !FFull.empty() || FClosing; });
                if (FFull.empty() || FAbandoned) return;
                batch = std::move(FFull.front());
                FFull.pop_front();
            }
            Map(*batch);
            batch->Clear();
            {
                std::lock_guard<std::mutex> guard(FLock);
                FEmpty.push_back(std::move(batch));
            }
            FChanged.notify_all();
        }
    }

    TMapper FMapper;
    std::unique_ptr<TRowBatch> FCurrent;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<TRowBatch>> FFull, FEmpty;
    bool FClosing = false;
    bool FAbandoned = false;
    std::atomic<bool> FFailed{false};
    std::exception_ptr FFailure;
    std::thread FThread;
};

} // namespace

// ================================================================ TFactTableReader
class TFactTableReader {
public:
    TFactTableReader(TCustomQuarlex& cube, bool append) : FCube(cube), FAppend(append) {}
    ~TFactTableReader();
    void Run();

private:
    void PrepareDimension(TDimReader& r);
    void PrepareKeySet();
    // The columns the mapping reads, in the order it reads them.
    void PrepareColumns();
    // Runs on the mapping thread: the batch's rows become records and members. The batch is
    // mapped a dimension at a time, each over the rows the dimensions before it accepted, so
    // that the lookups of one dimension can ask for their memory ahead; a row rejected by a
    // dimension is not seen by the later ones, and a failure keeps only the rows before it, so
    // members, records and the error reported are those of mapping row by row.
    void MapBatch(const TRowBatch& batch);
    // Maps one dimension's column over the live rows, dropping the rows it rejects; on failure
    // the rows after the failing one are dropped too, and the failure is raised.
    void MapColumn(std::size_t d, const TRowBatch& batch);
    // The hash of the text of every live row's cell in the column, and whether it repeats the
    // text of the live row before. True when every one of those cells holds a value (none is
    // null or failed to read).
    bool HashTexts(const TRowBatch& batch, std::size_t column);
    Integer ReadComposite(TDimReader& r, const TRowView& row);
    String PartCaption(TPartReader& part, std::string_view value);
    void AppendRecord(const TRowView& row, Integer i);
    // The records of the live rows of a batch none of whose values failed to read, written a
    // field at a time: the same bytes as AppendRecord row by row.
    void AppendBatchRecords(const TRowBatch& batch);
    // The records read go into the fact table, after the ones kept when appending.
    void StoreRecords();
    void FinishDimension(TDimReader& r);
    void FinishRange(TDimReader& r);

    TCustomQuarlex& FCube;
    bool FAppend;
    TDataSet* FDataSet = nullptr;
    TDimMemberIsNull FNullPolicy = TDimMemberIsNull::dnTreatAsZero;
    TLookupHasntTheValue FMissingPolicy = TLookupHasntTheValue::lvException;
    String FEmptyCaption;
    const String FEmptyKey = EmptyMemberKey();
    std::vector<TDimReader> FDims;
    std::vector<TField*> FSumFields;
    std::vector<TField*> FKeyFields;
    std::vector<TColumn> FColumns;
    std::size_t FSumColumn = 0; // the first summary's column; the key fields' come before
    std::size_t FKeyColumn = 0;
    // Per batch: each dimension's member (or range value) of each row, the rows not rejected
    // so far, and the texts' hashes of the column being mapped.
    std::vector<Integer> FBatchMembers;
    std::vector<Double> FBatchValues;
    std::vector<Integer> FLive;
    std::vector<uint32_t> FHashes;
    std::vector<Byte> FRepeats;
    String FKeyKinds;
    std::unique_ptr<TRecordBlock> FRecords;
    std::unique_ptr<TRecordBlock> FKeyRecords;
    std::vector<Integer> FKeyOffsets;
    Integer FKept = 0; // records of the fact table kept from before when appending
};

void TFactTableReader::Run() {
    TCustomQuarlex& cube = FCube;
    if (!cube.FSummaries || cube.FSummaries->Count() == 0)
        RaiseCubeError(TErrorLocalCode::ecNoSummariesDefined);
    if (!cube.FDimensions || cube.FDimensions->Count() == 0)
        RaiseCubeError(TErrorLocalCode::ecNoDimensionsDefined);
    FDataSet = cube.FDataSet;
    if (FDataSet == nullptr) RaiseCubeError(TErrorLocalCode::ecNotConnectedToDB);
    try {
        if (!FDataSet->Active()) FDataSet->Open();
    } catch (const std::exception& e) {
        // The message says what failed; what the database said is what the user can act on (a
        // mistyped table, a locked or missing file).
        ECubeError error(ErrorCodeStrings[TErrorLocalCode::ecNotConnectedToDB]);
        error.SetDetail(CauseText(e));
        throw error;
    } catch (...) {
        RaiseCubeError(TErrorLocalCode::ecNotConnectedToDB);
    }
    TOpenStateScope watch(FDataSet);
    cube.StartProgress(LoadResString(_kvReadingFactTable));
    Integer eventFrequency = 1;
    if (cube.BeforeReadFactTable) cube.BeforeReadFactTable(&cube, FDataSet, eventFrequency);
    watch.CheckAlive();
    eventFrequency = std::max<Integer>(eventFrequency, 1);

    FNullPolicy = cube.FOptions->DimMemberIsNull();
    FMissingPolicy = cube.FOptions->LookupHasntTheValue();
    FEmptyCaption = LoadResString(_kvEmptyDimensionMemberCaption);
    const TDimensions& dims = *cube.FDimensions;
    const TSummaries& sums = *cube.FSummaries;
    FDims.resize(static_cast<std::size_t>(dims.Count()));
    for (Integer i = 0; i < dims.Count(); ++i) {
        TDimReader& r = FDims[static_cast<std::size_t>(i)];
        r.Dim = dims.Items(i);
        if (!r.Dim->Composite()) r.Field = FDataSet->FieldByName(r.Dim->FieldName());
    }
    for (Integer i = 0; i < sums.Count(); ++i)
        FSumFields.push_back(FDataSet->FieldByName(sums.Items(i)->FieldName()));
    for (TDimReader& r : FDims)
        PrepareDimension(r);

    const Word dimCount = static_cast<Word>(dims.Count());
    const Word sumCount = static_cast<Word>(sums.Count());
    TFactTable* facts = cube.FFactTable.get();
    if (facts == nullptr || facts->DimCount() != dimCount || facts->SumCount() != sumCount) {
        cube.FFactTable = std::make_unique<TFactTable>(dimCount, sumCount);
    } else if (!FAppend) {
        facts->Clear();
    }
    PrepareKeySet();
    FKept = cube.FFactTable->Count();
    FRecords = std::make_unique<TRecordBlock>(cube.FFactTable->RecordSize());

    PrepareColumns();
    FBatchMembers.assign(FDims.size() * BatchRows, 0);
    FBatchValues.assign(FDims.size() * BatchRows, 0);
    FLive.reserve(BatchRows);
    FHashes.assign(BatchRows, 0);
    FRepeats.assign(BatchRows, 0);
    Integer processed = 0, eventCount = 0;
    std::exception_ptr readFailure;
    {
        TRowPipe pipe([this](const TRowBatch& batch) { MapBatch(batch); });
        try {
            FDataSet->First();
            ResolveInPlace(FColumns);
            while (!FDataSet->Eof()) {
                ReadRow(*FDataSet, FColumns, pipe.Current());
                ++processed;
                if (pipe.Current().Rows == BatchRows) {
                    if (!pipe.Submit()) break;
                    ResolveInPlace(FColumns);
                }
                bool called = false;
                if (cube.OnReadFactTable && ++eventCount >= eventFrequency) {
                    cube.OnReadFactTable(&cube, processed);
                    eventCount = 0;
                    called = true;
                }
                cube.StepProgress();
                // Only an event or the progress dialog's messages can have freed the dataset.
                if (called || cube.FProgress != nullptr) watch.CheckAlive();
                FDataSet->Next();
            }
        } catch (...) {
            readFailure = std::current_exception();
        }
        // The rows read up to a failure are mapped first: a row that the mapping rejects
        // came before it, and its error is the one to report.
        pipe.Finish();
    }
    if (readFailure) std::rethrow_exception(readFailure);
    StoreRecords();
    // Ranges last, after the other working state has been given back.
    for (TDimReader& r : FDims) {
        if (r.Kind == TReadKind::rkRange) continue;
        FinishDimension(r);
        r.Text.Clear();
        r.Ids.Clear();
        r.Parts.clear();
    }
    for (TDimReader& r : FDims)
        if (r.Kind == TReadKind::rkRange) FinishDimension(r);
    if (cube.AfterReadFactTable) cube.AfterReadFactTable(&cube, processed);
    cube.CalculateRangeBasedDimensions();
}

void TFactTableReader::PrepareDimension(TDimReader& r) {
    TDimension& dim = *r.Dim;
    const bool emptyIt = !FAppend;
    const Integer factRows = FCube.FFactTable ? FCube.FFactTable->Count() : 0;
    if (dim.RangeBased()) {
        r.Kind = TReadKind::rkRange;
        dim.SetUsedMembers(nullptr);
        EnsureCaptions(dim, false);
        r.Ranges = std::make_unique<TRangeValueList>();
        if (FAppend && factRows > 0) {
            // The values of the rows read before are cut again with the new ones; they go in
            // in the order of their rows, as the new ones do.
            const TDoubleArray* values = dim.RangeValues();
            const TIntegerArray* rows = dim.RangeRows();
            if (values != nullptr && rows != nullptr) {
                std::vector<Integer> byRow(static_cast<std::size_t>(factRows), -1);
                for (Integer i = 0; i < std::min(values->Count(), rows->Count()); ++i) {
                    const Integer row = rows->GetItem(i);
                    if (row >= 0 && row < factRows) byRow[static_cast<std::size_t>(row)] = i;
                }
                for (Integer row = 0; row < factRows; ++row)
                    if (const Integer i = byRow[static_cast<std::size_t>(row)]; i >= 0)
                        r.Ranges->Add(values->GetItem(i), row);
            }
        }
        dim.SetRangeValues(nullptr);
        dim.SetRangeRows(nullptr);
        dim.SetRangeInsertPositions(nullptr);
        return;
    }
    if (dim.HasLookup()) {
        r.Kind = TReadKind::rkLookup;
        const Integer count = dim.MemberCount();
        r.Used.assign(static_cast<std::size_t>(count), 0);
        if (FAppend && dim.UsedMembers() != nullptr) {
            const TIntegerArray& used = *dim.UsedMembers();
            for (Integer i = 0; i < used.Count(); ++i) {
                const Integer m = used.GetItem(i);
                if (m >= 0 && m < count) r.Used[static_cast<std::size_t>(m)] = 1;
            }
        }
        if (dim.HasStringKeys() && dim.StringKeys() != nullptr) {
            const TStringArray& keys = *dim.StringKeys();
            for (Integer i = 0; i < keys.Count(); ++i)
                r.Text.Add(keys.GetItem(i), i);
        } else if (dim.MemberIDs() != nullptr) {
            const TIntegerArray& ids = *dim.MemberIDs();
            r.Ids.Reserve(ids.Count());
            for (Integer i = 0; i < ids.Count(); ++i)
                r.Ids.Add(ids.GetItem(i), i);
        }
        r.IsParent = dim.HasParentChild() ? dim.IsParentFlags() : nullptr;
        return;
    }
    dim.SetUsedMembers(nullptr);
    // The ranks run parallel to the members, so they start again with them.
    EnsureIntegers(dim, &TDimension::DatabaseRanks, &TDimension::SetDatabaseRanks, emptyIt);
    if (dim.Composite()) {
        r.Kind = TReadKind::rkComposite;
        EnsureCaptions(dim, emptyIt);
        if (dim.StringKeys() == nullptr) {
            auto keys = std::make_unique<TStringArray>();
            keys->SetDuplicates(TDuplicates::dupIgnore);
            dim.SetStringKeys(std::move(keys));
        } else if (emptyIt) {
            dim.StringKeys()->Clear();
        }
        dim.StringKeys()->TBaseArray::SetSorted(false);
        EnsureIntegers(dim, &TDimension::ParentIndexes, &TDimension::SetParentIndexes, emptyIt);
        const TStringArray& keys = *dim.StringKeys();
        for (Integer i = 0; i < keys.Count(); ++i)
            r.Text.Add(keys.GetItem(i), i);
        const String& fields = dim.ComposedFields();
        for (Integer pos = 1; pos <= static_cast<Integer>(fields.size());) {
            const String name = ExtractWord(fields, pos);
            TPartReader& part = r.Parts.emplace_back();
            part.Field = FDataSet->FieldByName(name);
            TLookupField* lookup = FCube.FLookupFields ? FCube.FLookupFields->Find(name) : nullptr;
            if (lookup == nullptr) continue;
            if (TDimension* other = lookup->Dimension()) {
                part.LookupDim = other;
                if (other->HasStringKeys() && other->StringKeys() != nullptr) {
                    part.DimKeys = std::make_unique<TTextIndex>();
                    for (Integer i = 0; i < other->StringKeys()->Count(); ++i)
                        part.DimKeys->Add(other->StringKeys()->GetItem(i), i);
                } else {
                    part.DimIDs = std::make_unique<TIntegerIndex>();
                    const TIntegerArray* ids = other->MemberIDs();
                    for (Integer i = 0; ids != nullptr && i < ids->Count(); ++i)
                        part.DimIDs->Add(ids->GetItem(i), i);
                }
            } else {
                part.Lookup = lookup;
            }
        }
        return;
    }
    if (dim.HasStringKeys()) {
        r.Kind = TReadKind::rkString;
        const TStringArray& captions = *EnsureCaptions(dim, emptyIt);
        for (Integer i = 0; i < captions.Count(); ++i)
            r.Text.Add(captions.GetItem(i), i);
        return;
    }
    r.Kind = TReadKind::rkInteger;
    TIntegerArray* ids = EnsureIntegers(dim, &TDimension::MemberIDs, &TDimension::SetMemberIDs, emptyIt);
    ids->SetSorted(false);
    r.Ids.Reserve(ids->Count());
    for (Integer i = 0; i < ids->Count(); ++i)
        r.Ids.Add(ids->GetItem(i), i);
}

void TFactTableReader::PrepareKeySet() {
    TCustomQuarlex& cube = FCube;
    if (!cube.FKeySet) {
        cube.FKeySet = std::make_unique<TKeySet>();
        Integer index = 0;
        for (Integer pos = 1; pos <= static_cast<Integer>(cube.FKeyFields.size()); ++index) {
            const String name = ExtractWord(cube.FKeyFields, pos);
            cube.FKeySet->Fields()->AddObject(name, FieldTypeAsObject(cube.KeyFieldType(index)));
        }
        cube.FKeySet->Open();
    } else if (!FAppend && cube.FKeySet->Active()) {
        cube.FKeySet->Clear();
    }
    if (!cube.FKeySet->Active()) return;
    FKeyKinds = cube.FKeySet->FieldKinds();
    for (Integer i = 0; i < cube.FKeySet->Fields()->Count(); ++i) {
        FKeyFields.push_back(FDataSet->FieldByName(cube.FKeySet->Fields()->Strings(i)));
        FKeyOffsets.push_back(cube.FKeySet->Offsets()->GetItem(i));
    }
    FKeyRecords = std::make_unique<TRecordBlock>(cube.FKeySet->RecordSize());
}

void TFactTableReader::PrepareColumns() {
    const auto add = [this](TField* field, TColumnRead read, char keyKind = 0) {
        const auto* text = dynamic_cast<const TStringField*>(field);
        const bool plain = text != nullptr && text->DataType() == TFieldType::ftString && !text->FixedChar();
        FColumns.push_back(TColumn{field, read, keyKind, plain});
        return FColumns.size() - 1;
    };
    for (TDimReader& r : FDims) {
        switch (r.Kind) {
        case TReadKind::rkRange:
            r.Column = add(r.Field, TColumnRead::crFloat);
            break;
        case TReadKind::rkLookup:
            r.Column = add(r.Field, r.Dim->HasStringKeys() ? TColumnRead::crText : TColumnRead::crInteger);
            break;
        case TReadKind::rkComposite:
            for (TPartReader& part : r.Parts)
                part.Column = add(part.Field, TColumnRead::crDisplayText);
            break;
        case TReadKind::rkString:
            r.Column = add(r.Field, TColumnRead::crText);
            break;
        case TReadKind::rkInteger:
            r.Column = add(r.Field, TColumnRead::crInteger);
            break;
        }
    }
    FKeyColumn = FColumns.size();
    for (std::size_t k = 0; k < FKeyFields.size(); ++k)
        add(FKeyFields[k], TColumnRead::crKey, FKeyKinds[k]);
    FSumColumn = FColumns.size();
    for (TField* field : FSumFields)
        add(field, TColumnRead::crFloat);
}

namespace {

// How many lookups ahead the memory of a value is asked for: its slot first, then (for texts)
// its spelling, once the slot is at hand.
constexpr std::size_t SlotsAhead = 16;
constexpr std::size_t SpellingsAhead = 8;

// Keeps the entries of live for which accept(k, live[k]) holds, in order. When accept raises,
// the entries before the failing one that it accepted are kept and the failure goes on.
template <typename TAccept> void FilterLive(std::vector<Integer>& live, TAccept&& accept) {
    std::size_t kept = 0;
    try {
        const std::size_t n = live.size();
        for (std::size_t k = 0; k < n; ++k)
            if (accept(k, live[k])) live[kept++] = live[k];
    } catch (...) {
        live.resize(kept);
        throw;
    }
    live.resize(kept);
}

} // namespace

void TFactTableReader::MapBatch(const TRowBatch& batch) {
    FLive.resize(static_cast<std::size_t>(batch.Rows));
    std::iota(FLive.begin(), FLive.end(), 0);
    // A failure in a later dimension lies in an earlier row, as only the rows before the last
    // failure are mapped on, so the last one caught is the one to report.
    std::exception_ptr failure;
    for (std::size_t d = 0; d < FDims.size() && !FLive.empty(); ++d) {
        try {
            MapColumn(d, batch);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    const std::size_t width = FColumns.size();
    const Integer firstRow = FKept + FRecords->Count();
    if (batch.Failures.empty()) {
        AppendBatchRecords(batch);
    } else {
        // A value that failed to read raises where a row-by-row mapping would meet it first.
        for (const Integer i : FLive)
            AppendRecord(TRowView{batch, batch.Cells.data() + static_cast<std::size_t>(i) * width}, i);
    }
    for (std::size_t d = 0; d < FDims.size(); ++d) {
        TDimReader& r = FDims[d];
        if (r.Kind != TReadKind::rkRange) continue;
        // The member is known once all values are in; the record keeps 0 until then.
        r.Ranges->AddRun(FBatchValues.data() + d * BatchRows, FLive.data(), FLive.size(), firstRow);
    }
    if (failure) std::rethrow_exception(failure);
}

bool TFactTableReader::HashTexts(const TRowBatch& batch, std::size_t column) {
    const std::size_t width = FColumns.size();
    const TCell* cells = batch.Cells.data() + column;
    const char* texts = batch.Texts.data();
    const TCell* before = nullptr;
    bool values = true;
    for (std::size_t k = 0; k < FLive.size(); ++k) {
        const TCell& cell = cells[static_cast<std::size_t>(FLive[k]) * width];
        FHashes[k] = 0;
        FRepeats[k] = 0;
        if (cell.State != TCellState::csValue) {
            values = false;
            continue;
        }
        if (before != nullptr && before->Length == cell.Length &&
            SameBytes(texts + before->Text, texts + cell.Text, cell.Length))
            FRepeats[k] = 1;
        else
            FHashes[k] = TTextIndex::Hash(std::string_view(texts + cell.Text, cell.Length));
        before = &cell;
    }
    return values;
}

void TFactTableReader::MapColumn(std::size_t d, const TRowBatch& batch) {
    TDimReader& r = FDims[d];
    TDimension& dim = *r.Dim;
    const std::size_t width = FColumns.size();
    const auto rowOf = [&](Integer i) {
        return TRowView{batch, batch.Cells.data() + static_cast<std::size_t>(i) * width};
    };
    Integer* members = FBatchMembers.data() + d * BatchRows;
    const std::size_t n = FLive.size();
    const auto prefetchText = [&](std::size_t k) {
        if (k + SlotsAhead < n) r.Text.PrefetchSlot(FHashes[k + SlotsAhead]);
        if (k + SpellingsAhead < n) r.Text.PrefetchSpelling(FHashes[k + SpellingsAhead]);
    };
    const auto prefetchInteger = [&](std::size_t k) {
        if (k + SlotsAhead < n)
            r.Ids.Prefetch(static_cast<Integer>(rowOf(FLive[k + SlotsAhead]).Cells[r.Column].Int));
    };
    switch (r.Kind) {
    case TReadKind::rkRange: {
        Double* values = FBatchValues.data() + d * BatchRows;
        FilterLive(FLive, [&](std::size_t, Integer i) {
            values[i] = rowOf(i).Cell(r.Column).Float;
            return true;
        });
        return;
    }
    case TReadKind::rkLookup:
        if (dim.HasStringKeys()) {
            HashTexts(batch, r.Column);
            Integer found = -1; // the index of the text before, which a repeat finds again
            FilterLive(FLive, [&](std::size_t k, Integer i) {
                prefetchText(k);
                const TRowView row = rowOf(i);
                const TCell& cell = row.Cell(r.Column);
                const bool isNull = cell.State == TCellState::csNull;
                Integer index;
                std::string_view key;
                if (isNull) {
                    // Only the empty-member policy treats a null apart; otherwise its empty text
                    // is looked up like any other.
                    key = FNullPolicy == TDimMemberIsNull::dnCreateEmptyMember ? std::string_view(FEmptyKey)
                                                                               : row.Text(cell);
                    index = r.Text.Find(key, TTextIndex::Hash(key));
                } else {
                    key = row.Text(cell);
                    if (FRepeats[k] != 0) {
                        index = found;
                    } else {
                        index = r.Text.FindSpelling(key, FHashes[k]);
                        if (index < 0) index = r.Text.Find(key, FHashes[k]);
                    }
                    found = index;
                }
                if (index < 0) {
                    if (FMissingPolicy == TLookupHasntTheValue::lvIgnoreSumValue) return false;
                    RaiseLookupMissing(dim.DisplayName(), String(key));
                }
                // Facts belong to the leaves of a lookup's tree.
                if (r.IsParent != nullptr && index < r.IsParent->Count() && r.IsParent->GetItem(index) == 1)
                    return false;
                members[i] = index;
                return true;
            });
        } else {
            FilterLive(FLive, [&](std::size_t k, Integer i) {
                prefetchInteger(k);
                const TCell& cell = rowOf(i).Cell(r.Column);
                Integer key = static_cast<Integer>(cell.Int);
                if (cell.State == TCellState::csNull)
                    key = FNullPolicy == TDimMemberIsNull::dnCreateEmptyMember ? INT_MIN : 0;
                const Integer index = r.Ids.Find(key);
                if (index < 0) {
                    if (FMissingPolicy == TLookupHasntTheValue::lvIgnoreSumValue) return false;
                    RaiseCubeError(_kvLookupHasntTheValueError, {dim.DisplayName(), key});
                }
                if (r.IsParent != nullptr && index < r.IsParent->Count() && r.IsParent->GetItem(index) == 1)
                    return false;
                members[i] = index;
                return true;
            });
        }
        return;
    case TReadKind::rkComposite:
        FilterLive(FLive, [&](std::size_t, Integer i) {
            members[i] = ReadComposite(r, rowOf(i));
            return true;
        });
        return;
    case TReadKind::rkString: {
        const bool values = HashTexts(batch, r.Column);
        TStringArray& captions = *dim.CurrentCaptions();
        TIntegerArray& ranks = *dim.DatabaseRanks();
        const auto add = [&](std::string_view text, uint32_t hash) {
            bool added = false;
            const Integer member = r.Text.FindOrAdd(text, hash, captions.Count(), added);
            if (added) {
                captions.AddPointer(String(text), reinterpret_cast<void*>(static_cast<intptr_t>(member)));
                ranks.Add(ranks.Count());
            }
            return member;
        };
        Integer found = -1;
        if (values) {
            // No null and no failed read among the rows: none is rejected, and each is what the
            // general loop below makes of a value.
            const TCell* cells = batch.Cells.data() + r.Column;
            const char* texts = batch.Texts.data();
            std::size_t k = 0;
            try {
                for (; k < n; ++k) {
                    prefetchText(k);
                    const std::size_t i = static_cast<std::size_t>(FLive[k]);
                    if (FRepeats[k] == 0) {
                        const TCell& cell = cells[i * width];
                        const std::string_view text(texts + cell.Text, cell.Length);
                        found = r.Text.FindSpelling(text, FHashes[k]);
                        if (found < 0) found = add(text, FHashes[k]);
                    }
                    members[i] = found;
                }
            } catch (...) {
                // The rows before the failing one are kept, as FilterLive keeps them.
                FLive.resize(k);
                throw;
            }
            return;
        }
        FilterLive(FLive, [&](std::size_t k, Integer i) {
            prefetchText(k);
            const TRowView row = rowOf(i);
            const TCell& cell = row.Cell(r.Column);
            std::string_view text = row.Text(cell);
            uint32_t hash = FHashes[k];
            if (cell.State == TCellState::csNull) {
                if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
                if (FNullPolicy == TDimMemberIsNull::dnException)
                    RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
                text = FEmptyCaption;
                hash = TTextIndex::Hash(text);
            } else if (FRepeats[k] != 0) {
                members[i] = found;
                return true;
            }
            Integer member = r.Text.FindSpelling(text, hash);
            if (member < 0) member = add(text, hash);
            if (cell.State == TCellState::csValue) found = member;
            members[i] = member;
            return true;
        });
        return;
    }
    case TReadKind::rkInteger: {
        TIntegerArray& ids = *dim.MemberIDs();
        TIntegerArray& ranks = *dim.DatabaseRanks();
        FilterLive(FLive, [&](std::size_t k, Integer i) {
            prefetchInteger(k);
            const TCell& cell = rowOf(i).Cell(r.Column);
            Integer value = static_cast<Integer>(cell.Int);
            if (cell.State == TCellState::csNull) {
                if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
                if (FNullPolicy == TDimMemberIsNull::dnException)
                    RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
                value = 0;
            }
            bool added = false;
            const Integer member = r.Ids.FindOrAdd(value, ids.Count(), added);
            if (added) {
                ids.Add(value);
                ranks.Add(ranks.Count());
            }
            members[i] = member;
            return true;
        });
        return;
    }
    }
}

String TFactTableReader::PartCaption(TPartReader& part, std::string_view value) {
    String caption;
    if (part.LookupDim != nullptr) {
        Integer index = -1;
        if (part.DimKeys)
            index = part.DimKeys->Find(value);
        else if (part.DimIDs)
            index = part.DimIDs->Find(StrToInt(String(value)));
        const TStringArray* captions = part.LookupDim->CurrentCaptions();
        if (index >= 0 && captions != nullptr && index < captions->Count())
            caption = captions->GetItem(index);
    } else if (part.Lookup != nullptr) {
        caption = part.Lookup->GetName(value);
    }
    return caption.empty() ? String(value) : caption;
}

Integer TFactTableReader::ReadComposite(TDimReader& r, const TRowView& row) {
    TDimension& dim = *r.Dim;
    TStringArray& keys = *dim.StringKeys();
    String key;
    Integer parent = -1;
    for (std::size_t level = 0; level < r.Parts.size(); ++level) {
        TPartReader& part = r.Parts[level];
        const std::string_view value = row.Text(row.Cell(part.Column));
        if (level != 0) key += ';';
        key += value;
        bool added = false;
        const Integer member = r.Text.FindOrAdd(key, keys.Count(), added);
        if (added) {
            keys.AddPointer(key, reinterpret_cast<void*>(static_cast<intptr_t>(member)));
            dim.CurrentCaptions()->Add(PartCaption(part, value));
            dim.ParentIndexes()->Add(parent);
            dim.DatabaseRanks()->Add(dim.DatabaseRanks()->Count());
        }
        parent = member;
    }
    return parent;
}

void TFactTableReader::AppendRecord(const TRowView& row, Integer i) {
    // Every byte of the record is written below.
    Byte* record = FRecords->AppendUnfilled();
    for (std::size_t d = 0; d < FDims.size(); ++d) {
        TDimReader& r = FDims[d];
        Integer member = 0; // a range's member is known once all values are in
        if (r.Kind != TReadKind::rkRange) {
            member = FBatchMembers[d * BatchRows + static_cast<std::size_t>(i)];
            if (r.Kind == TReadKind::rkLookup) r.Used[static_cast<std::size_t>(member)] = 1;
        }
        std::memcpy(record + d * 4, &member, 4);
    }
    if (FKeyRecords) {
        // The key set's own record layout: a string is an owned String or nil when empty.
        Byte* keys = FKeyRecords->Append();
        for (std::size_t k = 0; k < FKeyFields.size(); ++k) {
            const TCell& cell = row.Cell(FKeyColumn + k);
            Byte* slot = keys + FKeyOffsets[k];
            switch (FKeyKinds[k]) {
            case dkString: {
                const std::string_view text = row.Text(cell);
                String* owned = text.empty() ? nullptr : new String(text);
                std::memcpy(slot, &owned, sizeof owned);
                break;
            }
            case dkInteger:
                StoreSlot<Integer>(slot, static_cast<Integer>(cell.Int));
                break;
            case dkBoolean:
                StoreSlot<Byte>(slot, static_cast<Byte>(cell.Int));
                break;
            case dkFloat:
            case dkDateTime:
                StoreSlot<Double>(slot, cell.Float);
                break;
            case dkCurrency:
            case dkLargeint:
                StoreSlot<Int64>(slot, cell.Int);
                break;
            default:
                break;
            }
        }
    }
    Byte* sums = record + FDims.size() * 4;
    for (std::size_t s = 0; s < FSumFields.size(); ++s) {
        const TCell& cell = row.Cell(FSumColumn + s);
        const Double value = cell.State != TCellState::csNull ? cell.Float : 0;
        std::memcpy(sums + s * 8, &value, 8);
    }
}

void TFactTableReader::AppendBatchRecords(const TRowBatch& batch) {
    const std::size_t count = FLive.size();
    if (count == 0) return;
    const Integer* live = FLive.data();
    const std::size_t size = static_cast<std::size_t>(FRecords->RecordSize());
    // Every byte of the records is written below.
    Byte* records = FRecords->AppendUnfilled(static_cast<Integer>(count));
    for (std::size_t d = 0; d < FDims.size(); ++d) {
        TDimReader& r = FDims[d];
        Byte* at = records + d * 4;
        if (r.Kind == TReadKind::rkRange) {
            // A range's member is known once all values are in.
            for (std::size_t k = 0; k < count; ++k)
                std::memset(at + k * size, 0, 4);
            continue;
        }
        const Integer* members = FBatchMembers.data() + d * BatchRows;
        for (std::size_t k = 0; k < count; ++k)
            std::memcpy(at + k * size, &members[live[k]], 4);
        if (r.Kind == TReadKind::rkLookup) {
            Byte* used = r.Used.data();
            for (std::size_t k = 0; k < count; ++k)
                used[static_cast<std::size_t>(members[live[k]])] = 1;
        }
    }
    const std::size_t width = FColumns.size();
    const TCell* cells = batch.Cells.data();
    const auto cellOf = [&](std::size_t k, std::size_t column) -> const TCell& {
        return cells[static_cast<std::size_t>(live[k]) * width + column];
    };
    const std::size_t sumsAt = FDims.size() * 4;
    for (std::size_t s = 0; s < FSumFields.size(); ++s) {
        Byte* at = records + sumsAt + s * 8;
        for (std::size_t k = 0; k < count; ++k) {
            const TCell& cell = cellOf(k, FSumColumn + s);
            const Double value = cell.State != TCellState::csNull ? cell.Float : 0;
            std::memcpy(at + k * size, &value, 8);
        }
    }
    if (!FKeyRecords) return;
    // The key set's own record layout: a string is an owned String or nil when empty.
    const std::size_t keySize = static_cast<std::size_t>(FKeyRecords->RecordSize());
    Byte* keys = FKeyRecords->Append(static_cast<Integer>(count));
    for (std::size_t f = 0; f < FKeyFields.size(); ++f) {
        Byte* at = keys + static_cast<std::size_t>(FKeyOffsets[f]);
        const std::size_t column = FKeyColumn + f;
        switch (FKeyKinds[f]) {
        case dkString:
            for (std::size_t k = 0; k < count; ++k) {
                const TCell& cell = cellOf(k, column);
                if (cell.Length == 0) continue;
                String* owned = new String(batch.Texts.data() + cell.Text, cell.Length);
                std::memcpy(at + k * keySize, &owned, sizeof owned);
            }
            break;
        case dkInteger:
            for (std::size_t k = 0; k < count; ++k)
                StoreSlot<Integer>(at + k * keySize, static_cast<Integer>(cellOf(k, column).Int));
            break;
        case dkBoolean:
            for (std::size_t k = 0; k < count; ++k)
                StoreSlot<Byte>(at + k * keySize, static_cast<Byte>(cellOf(k, column).Int));
            break;
        case dkFloat:
        case dkDateTime:
            for (std::size_t k = 0; k < count; ++k)
                StoreSlot<Double>(at + k * keySize, cellOf(k, column).Float);
            break;
        case dkCurrency:
        case dkLargeint:
            for (std::size_t k = 0; k < count; ++k)
                StoreSlot<Int64>(at + k * keySize, cellOf(k, column).Int);
            break;
        default:
            break;
        }
    }
}

namespace {

// Appends the records of a store to a record array of the same record size.
void AppendRecords(TBaseArray& array, TRecordBlock& records) {
    const Integer added = records.Count();
    if (added == 0) return;
    const Integer kept = array.Count();
    if (added > array.MaxCount() - kept) LowCapacityError();
    if (kept == 0) {
        AdoptArrayBlock(array, records.Release(), added);
    } else {
        const std::size_t size = static_cast<std::size_t>(array.ItemSize());
        array.SetCapacity(kept + added);
        std::memcpy(static_cast<Byte*>(array.Data()) + static_cast<std::size_t>(kept) * size, records.Data(),
                    static_cast<std::size_t>(added) * size);
        array.SetCount(kept + added);
        std::free(records.Release());
    }
}

} // namespace

TFactTableReader::~TFactTableReader() {
    // Key strings of records that never reached the key set.
    if (!FKeyRecords || FKeyKinds.find(dkString) == String::npos) return;
    for (Integer r = 0; r < FKeyRecords->Count(); ++r)
        for (std::size_t k = 0; k < FKeyOffsets.size(); ++k) {
            if (FKeyKinds[k] != dkString) continue;
            String* owned;
            std::memcpy(&owned, FKeyRecords->Record(r) + FKeyOffsets[k], sizeof owned);
            delete owned;
        }
}

void TFactTableReader::StoreRecords() {
    TFactTable& facts = *FCube.FFactTable;
    AppendRecords(facts, *FRecords);
    facts.First();
    if (FKeyRecords) {
        AppendRecords(*FCube.FKeySet->Records(), *FKeyRecords);
        FCube.FKeySet->First();
    }
}

void TFactTableReader::FinishDimension(TDimReader& r) {
    TDimension& dim = *r.Dim;
    switch (r.Kind) {
    case TReadKind::rkRange:
        FinishRange(r);
        break;
    case TReadKind::rkLookup: {
        auto used = std::make_unique<TIntegerArray>();
        used->SetDuplicates(TDuplicates::dupIgnore);
        for (std::size_t m = 0; m < r.Used.size(); ++m)
            if (r.Used[m] != 0) used->Add(static_cast<Integer>(m));
        used->SetSorted(true);
        dim.SetUsedMembers(std::move(used));
        break;
    }
    case TReadKind::rkComposite:
    case TReadKind::rkString: {
        const Integer count =
            r.Kind == TReadKind::rkComposite ? dim.StringKeys()->Count() : dim.CurrentCaptions()->Count();
        auto ids = std::make_unique<TIntegerArray>(count);
        ids->FillRank();
        ids->SetDuplicates(TDuplicates::dupIgnore);
        ids->SetSorted(true);
        dim.SetMemberIDs(std::move(ids));
        if (r.Kind == TReadKind::rkComposite) {
            dim.SetHasParentChild(true);
            // The same flags a loaded cube rebuilds, so both answer IsParent alike.
            dim.RebuildIsParentFlags();
        }
        break;
    }
    case TReadKind::rkInteger:
        dim.MemberIDs()->SetSorted(false);
        break;
    }
}

void TFactTableReader::FinishRange(TDimReader& r) {
    TDimension& dim = *r.Dim;
    TRangeValueList::TSorted sorted = r.Ranges->TakeSorted(FCube.FFactTable->Count());
    r.Ranges.reset();
    dim.SetRangeValues(std::move(sorted.Values));
    dim.SetRangeRows(std::move(sorted.Rows));
    dim.SetRangeInsertPositions(std::move(sorted.Positions));
}

void TCustomQuarlex::DoReadFactTable(bool append) {
    TFactTableReader(*this, append).Run();
}

} // namespace kv
