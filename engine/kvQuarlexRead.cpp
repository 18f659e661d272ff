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
    std::unique_ptr<TRecordBlock> Pairs; // range: every value with its fact row
    Double Value = 0;
};

// A range value with its fact row, packed: twelve bytes a row, the largest working list of a
// read.
struct __attribute__((packed)) TRangePair {
    Double Value;
    Integer Row;
};
constexpr Integer RangePairSize = sizeof(TRangePair);
static_assert(RangePairSize == 12);

void PutRangePair(Byte* at, Double value, Integer row) {
    std::memcpy(at, &value, sizeof(Double));
    std::memcpy(at + sizeof(Double), &row, sizeof(Integer));
}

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

// The order of a sorted list that takes each new value in front of the equal ones: ascending
// values, later rows first among equal values; -0 equals 0, and a value that is not a number
// goes after every number. As a 96-bit key: the value's bits made to order as unsigned
// integers, then the row complemented.
uint64_t RangeValueKey(Double value) {
    if (std::isnan(value)) return UINT64_MAX;
    if (value == 0) value = 0; // -0 is 0
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
}

struct TRangeKey {
    uint64_t Value;
    uint32_t Row; // complemented
    bool operator<(const TRangeKey& o) const { return Value < o.Value || (Value == o.Value && Row < o.Row); }
};

TRangeKey KeyOf(const Byte* pair) {
    Double v;
    Integer row;
    std::memcpy(&v, pair, sizeof(Double));
    std::memcpy(&row, pair + sizeof(Double), sizeof(Integer));
    return TRangeKey{RangeValueKey(v), ~static_cast<uint32_t>(row)};
}

unsigned KeyByte(const TRangeKey& key, int digit) {
    return digit < 8 ? static_cast<unsigned>(key.Value >> (56 - 8 * digit)) & 0xFF
                     : static_cast<unsigned>(key.Row >> (24 - 8 * (digit - 8))) & 0xFF;
}

void SwapPairs(Byte* a, Byte* b) {
    Byte t[RangePairSize];
    std::memcpy(t, a, RangePairSize);
    std::memcpy(a, b, RangePairSize);
    std::memcpy(b, t, RangePairSize);
}

// In place, a byte of the key at a time from the most significant (American flag sort): no
// second buffer, so the largest list of a read needs no copy to be sorted.
void SortRangePairs(Byte* data, Integer n, int digit = 0) {
    const auto at = [data](Integer i) { return data + static_cast<std::size_t>(i) * RangePairSize; };
    if (n < 48 || digit == 12) {
        for (Integer i = 1; i < n; ++i) {
            Byte current[RangePairSize];
            std::memcpy(current, at(i), RangePairSize);
            const TRangeKey key = KeyOf(current);
            Integer j = i;
            for (; j > 0 && key < KeyOf(at(j - 1)); --j)
                std::memcpy(at(j), at(j - 1), RangePairSize);
            std::memcpy(at(j), current, RangePairSize);
        }
        return;
    }
    Integer counts[256] = {};
    for (Integer i = 0; i < n; ++i)
        ++counts[KeyByte(KeyOf(at(i)), digit)];
    Integer starts[257];
    starts[0] = 0;
    for (int b = 0; b < 256; ++b)
        starts[b + 1] = starts[b] + counts[b];
    // Every pair in one bucket: nothing moves at this digit.
    if (std::any_of(counts, counts + 256, [n](Integer c) { return c == n; })) {
        SortRangePairs(data, n, digit + 1);
        return;
    }
    Integer next[256];
    std::copy(starts, starts + 256, next);
    for (int b = 0; b < 256; ++b) {
        while (next[b] < starts[b + 1]) {
            const unsigned v = KeyByte(KeyOf(at(next[b])), digit);
            if (static_cast<int>(v) == b)
                ++next[b];
            else
                SwapPairs(at(next[b]), at(next[v]++));
        }
    }
    for (int b = 0; b < 256; ++b)
        if (counts[b] > 1) SortRangePairs(at(starts[b]), counts[b], digit + 1);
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
    // False when the dimension rejects the row.
    bool ReadMember(TDimReader& r, Integer& member);
    Integer ReadComposite(TDimReader& r);
    String PartCaption(TPartReader& part, const String& value);
    void AppendRecord(const std::vector<Integer>& members);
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
    std::vector<TDimReader> FDims;
    std::vector<TField*> FSumFields;
    std::vector<TField*> FKeyFields;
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
    FKept = cube.FFactTable->Count();
    FRecords = std::make_unique<TRecordBlock>(cube.FFactTable->RecordSize());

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
        r.Pairs = std::make_unique<TRecordBlock>(RangePairSize);
        if (FAppend && factRows > 0) {
            // The values of the rows read before are cut again with the new ones.
            const TDoubleArray* values = dim.RangeValues();
            const TIntegerArray* rows = dim.RangeRows();
            if (values != nullptr && rows != nullptr) {
                for (Integer i = 0; i < std::min(values->Count(), rows->Count()); ++i) {
                    const Integer row = rows->GetItem(i);
                    if (row >= 0 && row < factRows) PutRangePair(r.Pairs->Append(), values->GetItem(i), row);
                }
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

bool TFactTableReader::ReadMember(TDimReader& r, Integer& member) {
    TDimension& dim = *r.Dim;
    switch (r.Kind) {
    case TReadKind::rkRange:
        if (!ReadFloat(r.Field, r.Value)) r.Value = 0;
        member = 0;
        return true;
    case TReadKind::rkLookup: {
        Integer index;
        if (dim.HasStringKeys()) {
            String key;
            // Only the empty-member policy treats a null apart; otherwise its empty text is
            // looked up like any other.
            if (!ReadText(r.Field, key) && FNullPolicy == TDimMemberIsNull::dnCreateEmptyMember)
                key = EmptyMemberKey();
            index = r.Text.Find(key);
            if (index < 0) {
                if (FMissingPolicy == TLookupHasntTheValue::lvIgnoreSumValue) return false;
                RaiseLookupMissing(dim.DisplayName(), key);
            }
        } else {
            Integer key = 0;
            if (!ReadInteger(r.Field, key))
                key = FNullPolicy == TDimMemberIsNull::dnCreateEmptyMember ? INT_MIN : 0;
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
        if (!ReadText(r.Field, text)) {
            if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
            if (FNullPolicy == TDimMemberIsNull::dnException)
                RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
            text = FEmptyCaption;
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
        if (!ReadInteger(r.Field, value)) {
            if (FNullPolicy == TDimMemberIsNull::dnIgnoreDimMember) return false;
            if (FNullPolicy == TDimMemberIsNull::dnException)
                RaiseCubeError(_kvDimMemberIsNullError, {dim.DisplayName()});
            value = 0;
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
    Byte* record = FRecords->Append();
    for (std::size_t i = 0; i < FDims.size(); ++i) {
        TDimReader& r = FDims[i];
        if (r.Kind == TReadKind::rkRange) {
            // The member is known once all values are in; the record keeps 0 until then.
            PutRangePair(r.Pairs->Append(), r.Value, FKept + FRecords->Count() - 1);
            continue;
        }
        if (r.Kind == TReadKind::rkLookup) r.Used[static_cast<std::size_t>(members[i])] = 1;
        std::memcpy(record + i * 4, &members[i], 4);
    }
    if (FKeyRecords) {
        // The key set's own record layout: a string is an owned String or nil when empty.
        Byte* keys = FKeyRecords->Append();
        for (std::size_t k = 0; k < FKeyFields.size(); ++k) {
            TField* field = FKeyFields[k];
            Byte* slot = keys + FKeyOffsets[k];
            switch (FKeyKinds[k]) {
            case dkString: {
                String text = field->AsString();
                String* owned = text.empty() ? nullptr : new String(std::move(text));
                std::memcpy(slot, &owned, sizeof owned);
                break;
            }
            case dkInteger:
                StoreSlot<Integer>(slot, field->AsInteger());
                break;
            case dkBoolean:
                StoreSlot<Byte>(slot, field->AsBoolean() ? 1 : 0);
                break;
            case dkFloat:
                StoreSlot<Double>(slot, field->AsFloat());
                break;
            case dkCurrency:
                StoreSlot<Int64>(slot, field->AsCurrency().Raw);
                break;
            case dkDateTime:
                StoreSlot<Double>(slot, field->AsDateTime());
                break;
            case dkLargeint:
                StoreSlot<Int64>(slot, field->AsLargeInt());
                break;
            default:
                break;
            }
        }
    }
    Byte* sums = record + FDims.size() * 4;
    for (std::size_t s = 0; s < FSumFields.size(); ++s) {
        Double value;
        if (ReadFloat(FSumFields[s], value)) std::memcpy(sums + s * 8, &value, 8);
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
    const Integer rowCount = FCube.FFactTable->Count();
    const Integer n = r.Pairs->Count();
    Byte* block = r.Pairs->Release();
    r.Pairs.reset();
    struct TFree {
        Byte*& Block;
        ~TFree() { std::free(Block); }
    } freeBlock{block};
    SortRangePairs(block, n);
    auto* pairs = reinterpret_cast<TRangePair*>(block);
    auto rows = std::make_unique<TIntegerArray>();
    auto sorted = std::make_unique<TDoubleArray>();
    if (n > 0) {
        Byte* rowBlock = AllocateArrayBlock(static_cast<std::size_t>(n) * sizeof(Integer));
        for (Integer i = 0; i < n; ++i) {
            const Integer row = pairs[i].Row;
            std::memcpy(rowBlock + static_cast<std::size_t>(i) * sizeof(Integer), &row, sizeof(Integer));
        }
        AdoptArrayBlock(*rows, rowBlock, n);
        // The values close up in the front of the pairs' block, which then shrinks to them.
        for (Integer i = 0; i < n; ++i) {
            const Double v = pairs[i].Value;
            std::memcpy(block + static_cast<std::size_t>(i) * sizeof(Double), &v, sizeof(Double));
        }
        if (void* shrunk = std::realloc(block, static_cast<std::size_t>(n) * sizeof(Double)))
            block = static_cast<Byte*>(shrunk);
        Byte* taken = block;
        block = nullptr;
        AdoptArrayBlock(*sorted, taken, n);
    }
    sorted->SetSorted(true);
    // Where each row's value lies in the sorted list, -1 for a row without one.
    auto positions = std::make_unique<TIntegerArray>();
    if (rowCount > 0) {
        Byte* posBlock = AllocateArrayBlock(static_cast<std::size_t>(rowCount) * sizeof(Integer));
        std::memset(posBlock, 0xFF, static_cast<std::size_t>(rowCount) * sizeof(Integer));
        auto* pos = reinterpret_cast<Integer*>(posBlock);
        const Integer* order = rows->List();
        for (Integer i = 0; i < n; ++i)
            if (order[i] >= 0 && order[i] < rowCount) pos[order[i]] = i;
        AdoptArrayBlock(*positions, posBlock, rowCount);
    }
    dim.SetRangeValues(std::move(sorted));
    dim.SetRangeRows(std::move(rows));
    dim.SetRangeInsertPositions(std::move(positions));
}

void TCustomQuarlex::DoReadFactTable(bool append) {
    TFactTableReader(*this, append).Run();
}

} // namespace kv
