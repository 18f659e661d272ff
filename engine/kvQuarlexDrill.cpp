// Drill-through and fact editing: the fact rows behind a grid cell as an in-memory dataset, the
// editor over their summary values, and the write-back of accepted edits into the cube's fact
// table.
//
// A record keeps its fact row in its Tag, never in its position: the editor's navigator could
// otherwise insert or delete rows and shift every later record onto another fact row.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/kvQuarlex.h"
#include "foundation/kvDataSet.h"
#include "platform/data/DBConsts.h"

namespace kv {

namespace {

TFactTableEditorRunner& EditorRunner() {
    static TFactTableEditorRunner runner;
    return runner;
}

// A field name not yet in defs: name itself, else name with the first free "_n" appended. Field
// names must be unique in a dataset, but a summary and a dimension (or a key field) can come from
// one source field; the display label keeps the shared name.
String UniqueFieldName(const TFieldDefs& defs, const String& name) {
    const String base = name.empty() ? String("Field") : name;
    if (defs.IndexOf(base) < 0) return base;
    for (Integer n = 1;; ++n) {
        const String candidate = base + "_" + IntToStr(n);
        if (defs.IndexOf(candidate) < 0) return candidate;
    }
}

// The type a key field gets in a dataset: its own where the in-memory dataset stores it as a
// plain value. An auto-increment key would be numbered anew on append, and key texts of types the
// dataset does not keep as text are shown as strings.
TFieldType KeyDatasetFieldType(TFieldType type, char kind) {
    switch (type) {
    case TFieldType::ftAutoInc:
        return TFieldType::ftInteger;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return type;
    default:
        return kind == dkString ? TFieldType::ftString : type;
    }
}

// Closes a dataset's DisableControls on every path.
struct TControlsDisabled {
    explicit TControlsDisabled(TDataSet* dataSet) : DataSet(dataSet) {
        if (DataSet != nullptr) DataSet->DisableControls();
    }
    ~TControlsDisabled() {
        if (DataSet != nullptr) DataSet->EnableControls();
    }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;
    TDataSet* DataSet;
};

} // namespace

TFactTableEditorRunner SetFactTableEditorRunner(TFactTableEditorRunner runner) {
    TFactTableEditorRunner old = std::move(EditorRunner());
    EditorRunner() = std::move(runner);
    return old;
}

const TFactTableEditorRunner& FactTableEditorRunner() {
    return EditorRunner();
}

// ================================================================ record lists
std::unique_ptr<TIntegerArray> TGridInfo::GetCellAggregateRecords(const TIntegerArray* sumIndex) {
    auto records = std::make_unique<TIntegerArray>();
    TFactTable* facts = GetActive() ? FCube->FactTable() : nullptr;
    if (facts == nullptr || sumIndex == nullptr || !FDimensionStates || !FActiveDimIDs || !FActiveIndexOfDim)
        return records;
    if (sumIndex->Count() != FActiveDimIDs->Count()) return records;
    const Integer dimCount = std::min(facts->DimCount(), FCube->Dimensions()->Count());

    // Per dimension that restricts the rows, per cube member whether its rows are listed: the
    // same rows the aggregation counts in the cell, so the list and the cell's count agree.
    struct TFilter {
        Integer Dim;
        std::vector<char> Accept;
    };
    std::vector<TFilter> filters;
    std::vector<char> isPage(static_cast<std::size_t>(dimCount), 0);
    if (FPageDimIDs)
        for (Integer k = 0; k < FPageDimIDs->Count(); ++k) {
            const Integer d = FPageDimIDs->GetItem(k);
            if (d >= 0 && d < dimCount) isPage[static_cast<std::size_t>(d)] = 1;
        }
    for (Integer d = 0; d < dimCount; ++d) {
        TDimensionState* state = DimState(d);
        const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
        const Integer active = d < FActiveIndexOfDim->Count() ? FActiveIndexOfDim->GetItem(d) : -1;
        const bool page = isPage[static_cast<std::size_t>(d)] != 0;
        if (active < 0 && !page) continue; // dimensions in no list filter nothing
        const Integer members = map != nullptr ? map->Count() : 0;
        std::vector<char> accept(static_cast<std::size_t>(members), 0);
        if (active >= 0) {
            const Integer cell = sumIndex->GetItem(active);
            if (cell != -1 &&
                (state == nullptr || cell < 0 || cell >= state->MemberCount() || !state->DoGetVisible(cell)))
                return records;
            for (Integer c = 0; c < members; ++c) {
                const Integer p = map->GetItem(c);
                const bool ok = p >= 0 && p < state->MemberCount() && !state->HasChildren(p) &&
                                state->DoGetVisible(p) &&
                                (cell == -1 || p == cell || state->HasAsAncestor(p, cell));
                accept[static_cast<std::size_t>(c)] = ok;
            }
        } else {
            for (Integer c = 0; c < members; ++c) {
                const Integer p = map->GetItem(c);
                const bool ok = p >= 0 && p < state->MemberCount() && state->DoGetVisible(p);
                accept[static_cast<std::size_t>(c)] = ok;
            }
        }
        filters.push_back({d, std::move(accept)});
    }
    const Integer rows = facts->Count();
    const Integer recordSize = facts->RecordSize();
    const Byte* data = static_cast<const Byte*>(facts->Data());
    records->SetCapacity(std::max<Integer>(16, std::min<Integer>(rows, 1 << 16)));
    for (Integer r = 0; r < rows; ++r) {
        const Byte* record = data + static_cast<std::size_t>(r) * static_cast<std::size_t>(recordSize);
        bool listed = true;
        for (const TFilter& f : filters) {
            Integer member;
            std::memcpy(&member, record + static_cast<std::size_t>(f.Dim) * 4, 4);
            if (static_cast<std::size_t>(member) >= f.Accept.size() ||
                !f.Accept[static_cast<std::size_t>(member)]) {
                listed = false;
                break;
            }
        }
        if (listed) records->Add(r);
    }
    return records;
}

std::unique_ptr<TIntegerArray> TGridInfo::GetCellAggregateRecords(Integer row, Integer col) {
    return GetCellAggregateRecords(RowCol2SumIndex(row, col));
}

// ================================================================ datasets
TkvMemoDataSet* TGridInfo::BuildRecordsDataset(const TIntegerArray* records, TSummaryInfo* info) {
    if (records == nullptr || records->Count() == 0 || info == nullptr || !GetActive()) return nullptr;
    TFactTable* facts = FCube->FactTable();
    const Integer sumID = info->GetSumID();
    TSummary* summary = info->GetSummary();
    if (facts == nullptr || summary == nullptr || sumID < 0 || sumID >= facts->SumCount()) return nullptr;
    for (Integer i = 0; i < records->Count(); ++i)
        if (records->GetItem(i) < 0 || records->GetItem(i) >= facts->Count()) return nullptr;

    TDimensions* dims = FCube->Dimensions();
    const Integer dimCount = std::min(facts->DimCount(), dims->Count());
    // Per shown dimension: its captions per cube member (text) or the rows' unbanded values (a
    // range-based dimension).
    struct TColumn {
        Integer Dim;
        bool Range = false;
        std::vector<String> Captions;
        std::vector<char> HasValue;
        std::vector<Double> Values;
        TField* Field = nullptr;
    };
    std::vector<TColumn> columns;
    for (Integer d = 0; d < dimCount; ++d) {
        TDimension* dim = dims->Items(d);
        if (dim == nullptr || dim->Composite()) continue;
        TColumn column;
        column.Dim = d;
        column.Range = dim->RangeBased();
        if (column.Range) {
            // The value of each fact row; a cube read from a stream keeps no values.
            const TDoubleArray* values = dim->RangeValues();
            const TIntegerArray* rowsOf = dim->RangeRows();
            column.Values.assign(static_cast<std::size_t>(facts->Count()), 0);
            column.HasValue.assign(static_cast<std::size_t>(facts->Count()), 0);
            if (values != nullptr && rowsOf != nullptr)
                for (Integer k = 0; k < std::min(values->Count(), rowsOf->Count()); ++k) {
                    const Integer r = rowsOf->GetItem(k);
                    if (r < 0 || r >= facts->Count()) continue;
                    column.Values[static_cast<std::size_t>(r)] = values->GetItem(k);
                    column.HasValue[static_cast<std::size_t>(r)] = 1;
                }
        } else {
            TDimensionState* state = DimState(d);
            const TIntegerArray* map = state != nullptr ? state->StateIndexOfCubeMember() : nullptr;
            const Integer members = map != nullptr ? map->Count() : 0;
            column.Captions.resize(static_cast<std::size_t>(members));
            for (Integer c = 0; c < members; ++c) {
                const Integer p = map->GetItem(c);
                if (p >= 0 && p < state->MemberCount())
                    column.Captions[static_cast<std::size_t>(c)] = state->GetMemberAsString(p);
            }
        }
        columns.push_back(std::move(column));
    }

    auto dataSet = std::make_unique<TkvMemoDataSet>(this);
    TFieldDefs& defs = dataSet->FieldDefs();
    std::vector<String> labels;
    defs.BeginUpdate();
    try {
        defs.Add(UniqueFieldName(defs, summary->FieldName()), TFieldType::ftFloat);
        labels.push_back(info->DisplayName());
        for (const TColumn& column : columns) {
            const String name = UniqueFieldName(defs, dims->Items(column.Dim)->FieldName());
            if (column.Range) {
                defs.Add(name, TFieldType::ftFloat);
            } else {
                // As wide as the longest caption the listed rows show, so no caption is cut.
                std::size_t width = 1;
                for (Integer i = 0; i < records->Count(); ++i) {
                    const Integer member = facts->GetDim(records->GetItem(i), column.Dim);
                    if (static_cast<std::size_t>(member) < column.Captions.size())
                        width = std::max(width, column.Captions[static_cast<std::size_t>(member)].size());
                }
                defs.Add(name, TFieldType::ftString, static_cast<Integer>(width));
            }
            labels.push_back(GetDimensionDisplayName(column.Dim));
        }
    } catch (...) {
        defs.EndUpdate();
        throw;
    }
    defs.EndUpdate();
    dataSet->SetCapacity(records->Count());
    dataSet->SetIncCapacity(1);
    dataSet->Open();
    for (Integer i = 0; i < dataSet->Fields().Count() && i < static_cast<Integer>(labels.size()); ++i)
        dataSet->Fields().Fields(i)->SetDisplayLabel(labels[static_cast<std::size_t>(i)]);
    TField* valueField = dataSet->Fields().Fields(0);
    for (std::size_t k = 0; k < columns.size(); ++k)
        columns[k].Field = dataSet->Fields().Fields(static_cast<Integer>(k) + 1);
    {
        TControlsDisabled disabled(dataSet.get());
        for (Integer i = 0; i < records->Count(); ++i) {
            const Integer r = records->GetItem(i);
            dataSet->Append();
            for (const TColumn& column : columns) {
                if (column.Range) {
                    if (column.HasValue[static_cast<std::size_t>(r)])
                        column.Field->SetAsFloat(column.Values[static_cast<std::size_t>(r)]);
                    continue;
                }
                const Integer member = facts->GetDim(r, column.Dim);
                if (static_cast<std::size_t>(member) < column.Captions.size())
                    column.Field->SetAsString(column.Captions[static_cast<std::size_t>(member)]);
            }
            valueField->SetAsFloat(facts->GetSum(r, sumID));
            dataSet->Post();
            dataSet->SetRecordTag(r);
        }
        for (const TColumn& column : columns)
            column.Field->SetReadOnly(true);
    }
    dataSet->First();
    return dataSet.release();
}

TkvMemoDataSet* TGridInfo::BuildCellDataset(Integer row, Integer col) {
    if (!GetActive() || row < 0 || col < 0 || row >= GetVisibleDataRows() || col >= GetVisibleDataCols())
        return nullptr;
    Integer settingsIndex = -1;
    TFunction func;
    TSubFunction subFunc;
    Col2SumFun(col, settingsIndex, func, subFunc);
    if (!FSummarySettings || settingsIndex < 0 || settingsIndex >= FSummarySettings->Count()) return nullptr;
    TSummaryInfo* info = FSummarySettings->Items(settingsIndex);
    if (info == nullptr || info->GetCalculated()) return nullptr;
    std::unique_ptr<TIntegerArray> records = GetCellAggregateRecords(row, col);
    if (!records || records->Count() == 0) return nullptr;
    return BuildRecordsDataset(records.get(), info);
}

TkvMemoDataSet* TGridInfo::BuildCellKeyDataset(Integer row, Integer col) {
    std::unique_ptr<TkvMemoDataSet> cell(BuildCellDataset(row, col));
    if (!cell) return nullptr;
    TIntegerArray rows;
    for (Integer i = 0; i < cell->RecordCount(); ++i)
        if (TkvRecInfo* rec = cell->GetRec(i)) rows.Add(rec->Tag);
    return BuildModifiedRecords(cell.get(), &rows);
}

TkvMemoDataSet* TGridInfo::BuildModifiedRecords(TDataSet* dataSet, const TIntegerArray* modified) {
    if (dataSet == nullptr || modified == nullptr || modified->Count() == 0 || !GetActive()) return nullptr;
    auto* source = dynamic_cast<TkvMemoDataSet*>(dataSet);
    TKeySet* keys = FCube->KeySet();
    TFactTable* facts = FCube->FactTable();
    if (source == nullptr || !source->Active() || source->IsEmpty() || keys == nullptr || !keys->Active() ||
        keys->FieldCount() == 0 || facts == nullptr || source->Fields().Count() == 0)
        return nullptr;

    // The records of the wanted fact rows, by Tag; a fact row listed twice is taken once.
    std::vector<Integer> wanted(modified->List(), modified->List() + modified->Count());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::unordered_map<Integer, Integer> positionOfRow;
    positionOfRow.reserve(wanted.size());
    for (Integer i = 0; i < source->RecordCount(); ++i) {
        const TkvRecInfo* rec = source->GetRec(i);
        if (rec != nullptr && rec->Tag >= 0 && rec->Tag < facts->Count() && rec->Tag < keys->GetCount())
            positionOfRow.emplace(rec->Tag, i);
    }
    std::vector<std::pair<Integer, Integer>> picked; // fact row, position in source
    for (Integer r : wanted) {
        auto it = positionOfRow.find(r);
        if (it != positionOfRow.end()) picked.emplace_back(r, it->second);
    }
    if (picked.empty()) return nullptr;

    const Integer keyCount = keys->FieldCount();
    const String& kinds = keys->FieldKinds();
    std::vector<TFieldType> types(static_cast<std::size_t>(keyCount));
    std::vector<Integer> widths(static_cast<std::size_t>(keyCount), 1);
    for (Integer f = 0; f < keyCount; ++f) {
        const TFieldType type = ObjectAsFieldType(keys->Fields()->Objects(f));
        types[static_cast<std::size_t>(f)] = KeyDatasetFieldType(type, kinds[static_cast<std::size_t>(f)]);
        if (kinds[static_cast<std::size_t>(f)] != dkString) continue;
        for (const auto& [r, position] : picked) {
            (void)position;
            keys->SetPosition(r);
            widths[static_cast<std::size_t>(f)] = std::max<Integer>(
                widths[static_cast<std::size_t>(f)], static_cast<Integer>(keys->GetString(f).size()));
        }
    }

    TControlsDisabled disabled(source);
    TBookmark bookmark = source->GetBookmark();
    auto result = std::make_unique<TkvMemoDataSet>(this);
    TFieldDefs& defs = result->FieldDefs();
    defs.BeginUpdate();
    try {
        for (Integer f = 0; f < keyCount; ++f) {
            const TFieldType type = types[static_cast<std::size_t>(f)];
            const bool sized = type == TFieldType::ftString || type == TFieldType::ftFixedChar ||
                               type == TFieldType::ftWideString;
            defs.Add(UniqueFieldName(defs, keys->Fields()->Strings(f)), type,
                     sized ? widths[static_cast<std::size_t>(f)] : 0);
        }
        defs.Add(UniqueFieldName(defs, source->Fields().Fields(0)->FieldName()), TFieldType::ftFloat);
    } catch (...) {
        defs.EndUpdate();
        throw;
    }
    defs.EndUpdate();
    result->SetCapacity(static_cast<Integer>(picked.size()));
    result->SetIncCapacity(1);
    result->Open();
    result->Fields().Fields(keyCount)->SetDisplayLabel(source->Fields().Fields(0)->DisplayLabel());
    TField* value = source->Fields().Fields(0);
    for (const auto& [r, position] : picked) {
        source->SetRecNo(position + 1);
        keys->SetPosition(r);
        result->Append();
        for (Integer f = 0; f < keyCount; ++f) {
            TField* field = result->Fields().Fields(f);
            switch (kinds[static_cast<std::size_t>(f)]) {
            case dkString:
                field->SetAsString(keys->GetString(f));
                break;
            case dkInteger:
                field->SetAsInteger(keys->GetInteger(f));
                break;
            case dkBoolean:
                field->SetAsBoolean(keys->GetBoolean(f));
                break;
            case dkFloat:
                field->SetAsFloat(keys->GetFloat(f));
                break;
            case dkCurrency:
                field->SetAsCurrency(keys->GetCurrency(f));
                break;
            case dkDateTime:
                field->SetAsDateTime(keys->GetDateTime(f));
                break;
            case dkLargeint:
                field->SetAsLargeInt(keys->GetLargeint(f));
                break;
            default:
                break;
            }
        }
        if (!value->IsNull()) result->Fields().Fields(keyCount)->SetAsFloat(value->AsFloat());
        result->Post();
        result->SetRecordTag(r);
    }
    for (Integer f = 0; f < keyCount; ++f)
        result->Fields().Fields(f)->SetReadOnly(true);
    result->First();
    if (!bookmark.empty() && source->BookmarkValid(bookmark)) source->GotoBookmark(bookmark);
    return result.release();
}

// ================================================================ editing
namespace {

// The (fact row, value) pairs a dataset writes back: per record its Tag and the value of field;
// records outside the fact table, without a value or with a value that is no number are passed
// over, and so are rows that rows (when given) does not list.
std::vector<std::pair<Integer, Double>> FactEdits(TkvMemoDataSet& dataSet, TField* field, Integer factCount,
                                                  const TIntegerArray* rows) {
    std::vector<std::pair<Integer, Double>> edits;
    TControlsDisabled disabled(&dataSet);
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        const Integer r = dataSet.RecordTag();
        if (r < 0 || r >= factCount || field->IsNull()) continue;
        if (rows != nullptr && rows->IndexOf(r) < 0) continue;
        const Double v = field->AsFloat();
        if (std::isfinite(v)) edits.emplace_back(r, v);
    }
    return edits;
}

} // namespace

void TGridInfo::UpdateCubeFactTable(TkvMemoDataSet* dataSet, Integer sumID) {
    if (dataSet == nullptr || !dataSet->Active() || !GetActive()) return;
    TFactTable* facts = FCube->FactTable();
    if (facts == nullptr || sumID < 0 || sumID >= facts->SumCount() || dataSet->Fields().Count() == 0) return;
    TField* value = dataSet->Fields().Fields(dataSet->Fields().Count() - 1);
    for (const auto& [r, v] : FactEdits(*dataSet, value, facts->Count(), nullptr))
        facts->SetSum(r, sumID, v);
}

void TGridInfo::FactTableEditorAfterPost(TDataSet* dataSet) {
    auto* memo = dynamic_cast<TkvMemoDataSet*>(dataSet);
    if (memo == nullptr || !GetActive() || FCube->FactTable() == nullptr) return;
    const Integer r = memo->RecordTag();
    if (r < 0 || r >= FCube->FactTable()->Count()) return;
    if (!FDrillRows) {
        FDrillRows = std::make_unique<TIntegerArray>();
        FDrillRows->SetSorted(true);
        FDrillRows->SetDuplicates(TDuplicates::dupIgnore);
    }
    FDrillRows->Add(r);
}

void TGridInfo::FactValuesChanged() {
    if (!GetActive() || !FDimensionStates || !FSummaryStates) return;
    TGridInfoChange change(*this);
    // Iterators, helper lines and the units of the exact sums hold what was read from the fact
    // table.
    for (Integer i = 0; i < FSummaryStates->Count(); ++i)
        if (TSummaryState* state = FSummaryStates->Items(i)) {
            state->FreeFactIterator();
            state->ForgetScale();
        }
    if (FSummaryHelpers) FSummaryHelpers->ClearLines();
    FreeActiveDimIDs();
    RebuildActiveDimIDs();
    change.End(TGridInfoEvent::gePageChanged);
}

void TGridInfo::EditFactTable(Integer row, Integer col) {
    if (!GetActive() || row < 0 || col < 0 || row >= GetVisibleDataRows() || col >= GetVisibleDataCols())
        return;
    Integer settingsIndex = -1;
    TFunction func;
    TSubFunction subFunc;
    Col2SumFun(col, settingsIndex, func, subFunc);
    if (!FSummarySettings || settingsIndex < 0 || settingsIndex >= FSummarySettings->Count()) return;
    TSummaryInfo* info = FSummarySettings->Items(settingsIndex);
    if (info == nullptr || info->GetCalculated()) return;
    const Integer sumID = info->GetSumID();

    std::unique_ptr<TIntegerArray> records = GetCellAggregateRecords(row, col);
    FDrillRows.reset();
    FDrillDataSet.reset();
    // Whatever happens below, the edited rows and the modified records go with the editor.
    struct TCleanup {
        TGridInfo& View;
        ~TCleanup() {
            View.FDrillRows.reset();
            View.FDrillDataSet.reset();
        }
    } cleanup{*this};
    std::unique_ptr<TkvMemoDataSet> dataSet(BuildRecordsDataset(records.get(), info));
    if (!dataSet || dataSet->IsEmpty()) return;
    const TFactTableEditorRunner& runner = FactTableEditorRunner();
    if (!runner) return;

    // Rows are only edited: a new or deleted row would have no fact row to go back to.
    dataSet->BeforeInsert = [](TDataSet*) { Abort(); };
    dataSet->BeforeDelete = [](TDataSet*) { Abort(); };
    dataSet->BeforePost = [](TDataSet* ds) {
        TField* field = ds->Fields().Fields(0);
        if (field->IsNull()) DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, ds);
        const Double v = field->AsFloat();
        if (!std::isfinite(v))
            DatabaseErrorFmt(SInvalidFloatValue, {FloatToStr(v), field->DisplayName()}, ds);
    };
    dataSet->AfterPost = [this](TDataSet* ds) { FactTableEditorAfterPost(ds); };
    const bool ok = runner(*this, *dataSet);
    // The editor posts what the user confirmed; a row still being edited was not confirmed, and
    // must not be posted later past the checks above.
    if (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert)
        dataSet->Cancel();
    dataSet->BeforeInsert = nullptr;
    dataSet->BeforeDelete = nullptr;
    dataSet->BeforePost = nullptr;
    dataSet->AfterPost = nullptr;
    if (!ok) return;

    FDrillDataSet.reset(BuildModifiedRecords(dataSet.get(), FDrillRows.get()));
    if (!OnEditFactTable) return;
    bool accept = false;
    OnEditFactTable(FOwnerControl, FDrillDataSet.get(), accept);
    if (!accept || !FDrillRows || FDrillRows->Count() == 0 || !GetActive()) return;

    // The values written are those of the modified records the handler saw. A cube without key
    // fields gives the handler none; then the edited rows of the editor are written.
    TFactTable* facts = FCube->FactTable();
    if (facts == nullptr || sumID < 0 || sumID >= facts->SumCount()) return;
    std::vector<std::pair<Integer, Double>> edits;
    if (FDrillDataSet && FDrillDataSet->Active() && FDrillDataSet->Fields().Count() > 0)
        edits = FactEdits(*FDrillDataSet, FDrillDataSet->Fields().Fields(FDrillDataSet->Fields().Count() - 1),
                          facts->Count(), nullptr);
    else
        edits = FactEdits(*dataSet, dataSet->Fields().Fields(0), facts->Count(), FDrillRows.get());
    if (edits.empty()) return;
    std::vector<std::pair<Integer, Double>> old;
    TGridInfoChange change(*this);
    for (const auto& [r, v] : edits) {
        old.emplace_back(r, facts->GetSum(r, sumID));
        facts->SetSum(r, sumID, v);
    }
    try {
        // Every view of the cube, this one included when it is linked, computes its totals anew.
        bool linked = false;
        for (Integer i = 0; i < FCube->LinkedControlCount(); ++i)
            linked = linked || FCube->LinkedControls(i) == this;
        if (!linked) FactValuesChanged();
        FCube->NotifyLinkedControls(TQuarlexEvent::keFactValuesChanged);
    } catch (...) {
        for (auto it = old.rbegin(); it != old.rend(); ++it)
            facts->SetSum(it->first, sumID, it->second);
        throw;
    }
    change.End(TGridInfoEvent::gePageChanged);
}

} // namespace kv
