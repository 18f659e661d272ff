// The one pass over the fact dataset: every row becomes a fact record of member indexes and
// summary values, while the members of dimensions without a lookup table are collected in the
// order of their first appearance.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/kvQuarlexIndex.h"
#include "engine/kvQuarlexRead.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

enum class TReadKind { rkRange, rkLookup, rkComposite, rkString, rkInteger };

// A composite part: its fact field and where its captions come from.
struct TPartReader {
    TField* Field = nullptr;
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
    TTextIndex Text;        // string members, composite keys, string lookup keys
    TIntegerIndex Ids;      // integer members, integer lookup keys
    std::vector<Byte> Used; // lookup: members that occur in accepted rows
    const TIntegerArray* IsParent = nullptr;
    std::vector<TPartReader> Parts;
    std::unique_ptr<TDoubleArray> RowValues; // range: the value of every fact row
    std::vector<bool> NoValue;               // range: rows whose value is not known
    Double Value = 0;
};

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

} // namespace

// ================================================================ TFactTableReader
class TFactTableReader {
public:
    TFactTableReader(TCustomQuarlex& cube, bool append) : FCube(cube), FAppend(append) {}
    void Run();

private:
    void PrepareDimension(TDimReader& r);
    void PrepareKeySet();
    // False when the dimension rejects the row.
    bool ReadMember(TDimReader& r, Integer& member);
    Integer ReadComposite(TDimReader& r);
    String PartCaption(TPartReader& part, const String& value);
    void AppendRecord(const std::vector<Integer>& members);
    void FinishDimension(TDimReader& r);
    void FinishRange(TDimReader& r);

    TCustomQuarlex& FCube;
    bool FAppend;
    TDataSet* FDataSet = nullptr;
    TDimMemberIsNull FNullPolicy = TDimMemberIsNull::dnTreatAsZero;
    TLookupHasntTheValue FMissingPolicy = TLookupHasntTheValue::lvException;
    String FEmptyCaption;
    std::vector<TDimReader> FDims;
    std::vector<TField*> FSumFields;
    std::vector<TField*> FKeyFields;
    String FKeyKinds;
};

void TFactTableReader::Run() {
    TCustomQuarlex& cube = FCube;
    if (!cube.FSummaries || cube.FSummaries->Count() == 0)
        RaiseCubeError(TErrorLocalCode::ecNoSummariesDefined);
    if (!cube.FDimensions || cube.FDimensions->Count() == 0)
        RaiseCubeError(TErrorLocalCode::ecNoDimensionsDefined);
    FDataSet = cube.FDataSet;
    try {
        if (FDataSet == nullptr) throw ECubeError(String());
        if (!FDataSet->Active()) FDataSet->Open();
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

    std::vector<Integer> members(FDims.size());
    Integer processed = 0, eventCount = 0;
    FDataSet->First();
    while (!FDataSet->Eof()) {
        bool accepted = true;
        for (std::size_t i = 0; i < FDims.size(); ++i) {
            if (!ReadMember(FDims[i], members[i])) {
                accepted = false;
                break;
            }
        }
        if (accepted) AppendRecord(members);
        ++processed;
        if (cube.OnReadFactTable && ++eventCount >= eventFrequency) {
            cube.OnReadFactTable(&cube, processed);
            eventCount = 0;
        }
        cube.StepProgress();
        watch.CheckAlive();
        FDataSet->Next();
    }

    for (TDimReader& r : FDims)
        FinishDimension(r);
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
        r.RowValues = std::make_unique<TDoubleArray>();
        if (FAppend && factRows > 0) {
            // The values of the rows read before, back in row order.
            r.RowValues->SetCount(factRows);
            r.NoValue.assign(static_cast<std::size_t>(factRows), true);
            const TDoubleArray* values = dim.RangeValues();
            const TIntegerArray* rows = dim.RangeRows();
            if (values != nullptr && rows != nullptr) {
                for (Integer i = 0; i < std::min(values->Count(), rows->Count()); ++i) {
                    const Integer row = rows->GetItem(i);
                    if (row < 0 || row >= factRows) continue;
                    r.RowValues->PutItem(row, values->GetItem(i));
                    r.NoValue[static_cast<std::size_t>(row)] = false;
                }
            }
            if (std::none_of(r.NoValue.begin(), r.NoValue.end(), [](bool b) { return b; })) r.NoValue.clear();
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
    for (Integer i = 0; i < cube.FKeySet->Fields()->Count(); ++i)
        FKeyFields.push_back(FDataSet->FieldByName(cube.FKeySet->Fields()->Strings(i)));
}

bool TFactTableReader::ReadMember(TDimReader& r, Integer& member) {
    TDimension& dim = *r.Dim;
    switch (r.Kind) {
    case TReadKind::rkRange:
        r.Value = r.Field->IsNull() ? 0 : r.Field->AsFloat();
        member = 0;
        return true;
    case TReadKind::rkLookup: {
        const bool createEmpty = FNullPolicy == TDimMemberIsNull::dnCreateEmptyMember && r.Field->IsNull();
        Integer index;
        if (dim.HasStringKeys()) {
            const String key = createEmpty ? EmptyMemberKey() : r.Field->DisplayText();
            index = r.Text.Find(key);
            if (index < 0) {
                if (FMissingPolicy == TLookupHasntTheValue::lvIgnoreSumValue) return false;
                RaiseLookupMissing(dim.DisplayName(), key);
            }
        } else {
            const Integer key = createEmpty ? INT_MIN : r.Field->AsInteger();
            index = r.Ids.Find(key);
            if (index < 0) {
                if (FMissingPolicy == TLookupHasntTheValue::lvIgnoreSumValue) return false;
                RaiseCubeError(_kvLookupHasntTheValueError, {dim.DisplayName(), key});
            }
        }
        // Facts belong to the leaves of a lookup's tree.
        if (r.IsParent != nullptr && index < r.IsParent->Count() && r.IsParent->GetItem(index) == 1)
            return false;
        member = index;
        return true;
    }
    case TReadKind::rkComposite:
        member = ReadComposite(r);
        return true;
    case TReadKind::rkString: {
        String text;
        if (r.Field->IsNull()) {
            if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
            if (FNullPolicy == TDimMemberIsNull::dnException)
                RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
            text = FEmptyCaption;
        } else {
            text = r.Field->DisplayText();
        }
        TStringArray& captions = *dim.CurrentCaptions();
        bool added = false;
        member = r.Text.FindOrAdd(text, captions.Count(), added);
        if (added) {
            captions.AddPointer(text, reinterpret_cast<void*>(static_cast<intptr_t>(member)));
            dim.DatabaseRanks()->Add(dim.DatabaseRanks()->Count());
        }
        return true;
    }
    case TReadKind::rkInteger: {
        Integer value = 0;
        if (r.Field->IsNull()) {
            if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
            if (FNullPolicy == TDimMemberIsNull::dnException)
                RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
        } else {
            value = r.Field->AsInteger();
        }
        TIntegerArray& ids = *dim.MemberIDs();
        bool added = false;
        member = r.Ids.FindOrAdd(value, ids.Count(), added);
        if (added) {
            ids.Add(value);
            dim.DatabaseRanks()->Add(dim.DatabaseRanks()->Count());
        }
        return true;
    }
    }
    return false;
}

String TFactTableReader::PartCaption(TPartReader& part, const String& value) {
    String caption;
    if (part.LookupDim != nullptr) {
        Integer index = -1;
        if (part.DimKeys)
            index = part.DimKeys->Find(value);
        else if (part.DimIDs)
            index = part.DimIDs->Find(StrToInt(value));
        const TStringArray* captions = part.LookupDim->CurrentCaptions();
        if (index >= 0 && captions != nullptr && index < captions->Count())
            caption = captions->GetItem(index);
    } else if (part.Lookup != nullptr) {
        caption = part.Lookup->GetName(value);
    }
    return caption.empty() ? value : caption;
}

Integer TFactTableReader::ReadComposite(TDimReader& r) {
    TDimension& dim = *r.Dim;
    TStringArray& keys = *dim.StringKeys();
    String key;
    Integer parent = -1;
    for (std::size_t level = 0; level < r.Parts.size(); ++level) {
        TPartReader& part = r.Parts[level];
        const String value = part.Field->DisplayText();
        if (level == 0)
            key = value;
        else
            key += ";" + value;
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

void TFactTableReader::AppendRecord(const std::vector<Integer>& members) {
    TFactTable& facts = *FCube.FFactTable;
    facts.NewRecord();
    const Integer row = facts.CurIndex();
    Byte* record = facts.CurRecord();
    for (std::size_t i = 0; i < FDims.size(); ++i) {
        TDimReader& r = FDims[i];
        if (r.Kind == TReadKind::rkRange) {
            // The member is known once all values are in; the record keeps 0 until then.
            r.RowValues->Add(r.Value);
            if (!r.NoValue.empty()) r.NoValue.push_back(false);
            continue;
        }
        if (r.Kind == TReadKind::rkLookup) r.Used[static_cast<std::size_t>(members[i])] = 1;
        std::memcpy(record + i * 4, &members[i], 4);
    }
    TKeySet* keySet = FCube.FKeySet.get();
    if (!FKeyFields.empty()) {
        keySet->Append();
        for (std::size_t k = 0; k < FKeyFields.size(); ++k) {
            TField* field = FKeyFields[k];
            const Integer f = static_cast<Integer>(k);
            switch (FKeyKinds[k]) {
            case dkString:
                keySet->SetString(f, field->AsString());
                break;
            case dkInteger:
                keySet->SetInteger(f, field->AsInteger());
                break;
            case dkBoolean:
                keySet->SetBoolean(f, field->AsBoolean());
                break;
            case dkFloat:
                keySet->SetFloat(f, field->AsFloat());
                break;
            case dkCurrency:
                keySet->SetCurrency(f, field->AsCurrency());
                break;
            case dkDateTime:
                keySet->SetDateTime(f, field->AsDateTime());
                break;
            case dkLargeint:
                keySet->SetLargeint(f, field->AsLargeInt());
                break;
            default:
                break;
            }
        }
    }
    Byte* sums = record + FDims.size() * 4;
    for (std::size_t s = 0; s < FSumFields.size(); ++s) {
        TField* field = FSumFields[s];
        if (field->IsNull()) continue;
        const Double value = field->AsFloat();
        std::memcpy(sums + s * 8, &value, 8);
    }
    (void)row;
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
    const Integer rowCount = r.RowValues->Count();
    const Double* values = r.RowValues->List();
    // Row numbers of the rows with values, in the order of a sorted list that takes each new
    // value in front of the equal ones: ascending values, later rows first among equal values.
    // A value that is not a number goes after every number.
    auto rows = std::make_unique<TIntegerArray>();
    rows->SetCapacity(rowCount);
    for (Integer row = 0; row < rowCount; ++row)
        if (r.NoValue.empty() || !r.NoValue[static_cast<std::size_t>(row)]) rows->Add(row);
    Integer* order = rows->List();
    std::sort(order, order + rows->Count(), [values](Integer a, Integer b) {
        const Double va = values[a], vb = values[b];
        const bool na = std::isnan(va), nb = std::isnan(vb);
        if (na != nb) return nb;
        if (!na && va != vb) return va < vb;
        return a > b;
    });
    auto sorted = std::make_unique<TDoubleArray>(rows->Count());
    Double* out = sorted->List();
    for (Integer i = 0; i < rows->Count(); ++i)
        out[i] = values[order[i]];
    sorted->SetSorted(true);
    r.RowValues.reset();
    // Where each row's value lies in the sorted list, -1 for a row without one.
    auto positions = std::make_unique<TIntegerArray>(rowCount);
    positions->FillWith(-1);
    Integer* pos = positions->List();
    for (Integer i = 0; i < rows->Count(); ++i)
        pos[order[i]] = i;
    dim.SetRangeValues(std::move(sorted));
    dim.SetRangeRows(std::move(rows));
    dim.SetRangeInsertPositions(std::move(positions));
}

void TCustomQuarlex::DoReadFactTable(bool append) {
    TFactTableReader(*this, append).Run();
}

} // namespace kv
