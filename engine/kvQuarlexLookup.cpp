// Lookup tables: the members, captions, attributes and parent-child trees of dimensions read
// from their lookup datasets, and the lookups of the parts of composite dimensions.
#include <algorithm>
#include <climits>
#include <numeric>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexIndex.h"
#include "engine/kvQuarlexRead.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ TLookupField
struct TLookupField::TIndex {
    // Each entry number is the key's place in PendingKeys when it was added, so Position can map
    // an entry to its caption once Finish has run.
    TTextIndex Text;                 // key to entry, in the order keys were added
    std::vector<String> PendingKeys; // entries not yet sorted
    std::vector<String> PendingCaptions;
    // Filled by Finish with one position per entry; GetName treats an entry beyond its end as
    // unknown.
    std::vector<Integer> Position; // entry to its position in the sorted keys
};

// Init runs here so the lists and the index exist before the first AddKey.
TLookupField::TLookupField() {
    Init();
}

TLookupField::~TLookupField() = default;

// Replaces the keys, the captions and the index, so calling it again drops everything read before;
// ReadLookupDataset relies on this to start each read afresh.
void TLookupField::Init() {
    FKeys = std::make_unique<TStringArray>();
    FKeys->SetDuplicates(TDuplicates::dupIgnore);
    FKeys->SetSorted(true);
    FCaptions = std::make_unique<TStringArray>();
    FCaptions->SetDuplicates(TDuplicates::dupIgnore);
    FIndex = std::make_unique<TIndex>();
}

// Text.Add returns false when an equal key, by AnsiCompareText equality, is already there; the row
// is then skipped and the first caption of a key wins. For example, "a", "A", "b" give entries 0
// and 1, and the caption of "A" is ignored.
void TLookupField::AddKey(std::string_view key, std::string_view caption) {
    if (!FIndex->Text.Add(key, static_cast<Integer>(FIndex->PendingKeys.size()))) return;
    FIndex->PendingKeys.emplace_back(key);
    FIndex->PendingCaptions.emplace_back(caption);
}

// Sorts the pending keys by collation and builds new key and caption lists in that order,
// recording each entry's sorted position. For example, pending keys ["b", "a"] give order [1, 0],
// keys ["a", "b"], Position[1] = 0 and Position[0] = 1.
void TLookupField::Finish() {
    TIndex& index = *FIndex;
    const std::vector<Integer> order = SortedTextOrder(index.PendingKeys);
    auto keys = std::make_unique<TStringArray>();
    keys->SetDuplicates(TDuplicates::dupIgnore);
    auto captions = std::make_unique<TStringArray>();
    captions->SetDuplicates(TDuplicates::dupIgnore);
    // One slot per entry; the loop below writes every one, as order holds each entry once.
    index.Position.assign(order.size(), -1);
    for (std::size_t p = 0; p < order.size(); ++p) {
        keys->Add(index.PendingKeys[static_cast<std::size_t>(order[p])]);
        captions->Add(index.PendingCaptions[static_cast<std::size_t>(order[p])]);
        index.Position[static_cast<std::size_t>(order[p])] = static_cast<Integer>(p);
    }
    // The keys are in the list's own order already; flag them without sorting again.
    keys->TBaseArray::SetSorted(true);
    // The new lists take the place of the ones Init made, which are freed here.
    FKeys = std::move(keys);
    FCaptions = std::move(captions);
    // Only the pending lists are emptied: Text and Position stay, because GetName goes from key to
    // entry to position.
    index.PendingKeys.clear();
    index.PendingCaptions.clear();
}

// Returns an empty String for a key that is unknown, or that has no position yet because Finish
// has not run since it was added.
String TLookupField::GetName(std::string_view key) {
    const Integer entry = FIndex->Text.Find(key);
    if (entry < 0 || static_cast<std::size_t>(entry) >= FIndex->Position.size()) return String();
    const Integer position = FIndex->Position[static_cast<std::size_t>(entry)];
    return position >= 0 && position < FCaptions->Count() ? FCaptions->GetItem(position) : String();
}

// Resolves the dimension by name on every call and gives nullptr when there is no cube, no name or
// no dimension list.
TDimension* TLookupField::Dimension() const {
    if (FCube == nullptr || FDimensionName.empty() || FCube->Dimensions() == nullptr) return nullptr;
    return FindLookupDimension(*FCube->Dimensions(), FDimensionName);
}

// ================================================================ TLookupFields
TLookupField* TLookupFields::Find(std::string_view name) const {
    // A linear scan that compares names without regard to case.
    for (const auto& [n, field] : FItems)
        if (AnsiSameText(n, name)) return field.get();
    return nullptr;
}

// A name that is already there, in any case, is refused: nullptr is returned and the field passed
// in is destroyed. Otherwise the field goes before the first item that sorts after it, which keeps
// FItems in AnsiCompareText order; for example, "beta" goes between "Alpha" and "Gamma".
TLookupField* TLookupFields::Add(const String& name, std::unique_ptr<TLookupField> field) {
    if (Find(name) != nullptr) return nullptr;
    auto at = std::find_if(FItems.begin(), FItems.end(),
                           [&](const auto& item) { return AnsiCompareText(item.first, name) > 0; });
    return FItems.insert(at, {name, std::move(field)})->second.get();
}

// Gives the first dimension that has a lookup and whose field name matches without regard to case,
// or nullptr.
TDimension* FindLookupDimension(const TDimensions& dimensions, std::string_view fieldName) {
    for (Integer i = 0; i < dimensions.Count(); ++i) {
        TDimension* dim = dimensions.Items(i);
        if (dim->HasLookup() && AnsiSameText(dim->FieldName(), fieldName)) return dim;
    }
    return nullptr;
}

// ================================================================ open state of a dataset
TOpenStateScope::TOpenStateScope(TDataSet* dataSet)
    : FDataSet(dataSet), FWasOpen(dataSet->Active()), FAlive(dataSet->LifeToken()) {}

// Restores the open or closed state found at construction, but only while the dataset's life token
// lives and the state has changed. Errors are swallowed, as this destructor may run while another
// error is unwinding.
TOpenStateScope::~TOpenStateScope() {
    if (FAlive.expired() || FDataSet->Active() == FWasOpen) return;
    try {
        if (FWasOpen)
            FDataSet->Open();
        else
            FDataSet->Close();
    } catch (...) {
        // The error that ended the read matters more than a failed close.
    }
}

// Called once per row, so a read stops with ecNotConnectedToDB as soon as its dataset has gone.
void TOpenStateScope::CheckAlive() const {
    if (FAlive.expired()) RaiseCubeError(TErrorLocalCode::ecNotConnectedToDB);
}

// ================================================================ lookup tables of dimensions
namespace {

// Parent links that run in a circle would make every walk up the tree endless: the member that
// closes a circle becomes a root. Members are visited in member order.
void BreakParentCycles(std::vector<Integer>& parents) {
    // Walks up from each unvisited member; a walk stops at a root, at a parent out of range, or at
    // a member already done. A link whose target is on the current path is cut. For example,
    // parents [1, 2, 0]: the walk from 0 goes 0, 1, 2, and 2's parent 0 is on the path, so
    // parents[2] becomes -1.
    const std::size_t n = parents.size();
    std::vector<Byte> state(n, 0); // 0 unvisited, 1 on the path walked now, 2 done
    std::vector<Integer> path;
    for (std::size_t m = 0; m < n; ++m) {
        if (state[m] != 0) continue;
        path.clear();
        Integer cur = static_cast<Integer>(m);
        while (cur >= 0 && state[static_cast<std::size_t>(cur)] == 0) {
            state[static_cast<std::size_t>(cur)] = 1;
            path.push_back(cur);
            const Integer p = parents[static_cast<std::size_t>(cur)];
            // A parent out of range ends the walk below but keeps its value; only links that close
            // a circle are changed.
            if (p >= 0 && static_cast<std::size_t>(p) < n && state[static_cast<std::size_t>(p)] == 1) {
                parents[static_cast<std::size_t>(cur)] = -1;
                break;
            }
            cur = p >= 0 && static_cast<std::size_t>(p) < n ? p : -1;
        }
        // Marks the whole path done, so later walks stop here and each member is walked once.
        for (Integer v : path)
            state[static_cast<std::size_t>(v)] = 2;
    }
}

// One row of a lookup table as read, before the members are put in key order.
template <typename TKey> struct TLookupRow {
    // The key of the row, as text or as integer depending on the dimension's keys.
    TKey Key{};
    std::vector<String> Attributes;
    // Used for string keys; ParentValue is used for integer keys and is read only when the parent
    // is not null.
    String ParentText;
    Integer ParentValue = 0;
    // True by default, so rows read without a parent field count as having no parent.
    bool ParentNull = true;
    // The row's place among the rows kept, from 1; the empty member keeps 0.
    Integer Rank = 0;
};

} // namespace

// Returns without change when the dimension is null, its ID lies outside the map, or it has no
// lookup dataset. Rows are read first, then put in key order, and the keys, parents, attribute
// captions and ranks are all stored in that member order.
void TCustomQuarlex::ReadLookupTable(TDimension* dimension) {
    if (dimension == nullptr) return;
    if (dimension->ID() < 0 || dimension->ID() >= FDimensionMap->Count()) return;
    const TDimSum* item = FDimensionMap->Items(dimension->ID());
    TDataSet* ds = item->LookupDataSet();
    if (ds == nullptr) return;
    const String displayName = item->DisplayName();

    // Restores the dataset's open state on every exit from here, raised errors included.
    TOpenStateScope openState(ds);
    if (!ds->Active()) {
        ds->Open();
        // Emptiness is checked only when the dataset was opened here.
        if (ds->Eof()) RaiseCubeError(TErrorLocalCode::ecEmptyLookupTable, {ds->Name()});
    }
    TField* idField = item->ID_Field().empty() ? nullptr : ds->FindField(item->ID_Field());
    if (idField == nullptr)
        RaiseCubeError(TErrorLocalCode::ecWrongLookupField, {ds->Name(), item->ID_Field()});
    // Optional: without it the dimension gets no parent-child tree.
    TField* parentField = item->ParentID_Field().empty() ? nullptr : ds->FindField(item->ParentID_Field());

    // The attributes: one caption list per name, the first of names that differ only in case.
    dimension->SetCurrentCaptions(nullptr);
    // The old attribute list and parent indexes are reset before any row is read.
    dimension->SetAttributeList(nullptr);
    dimension->SetParentIndexes(nullptr);
    std::vector<String> attributeNames;
    const String& attributes = item->Attributes();
    // Positions are 1-based; the loop has no step of its own and moves on only as ExtractWord
    // advances pos.
    for (Integer pos = 1; pos <= static_cast<Integer>(attributes.size());) {
        const String word = ExtractWord(attributes, pos);
        if (word.empty()) continue;
        // Duplicate names are compared without regard to case, and the first spelling is kept.
        if (std::any_of(attributeNames.begin(), attributeNames.end(),
                        [&](const String& n) { return AnsiSameText(n, word); }))
            continue;
        attributeNames.push_back(word);
    }
    // Looked up once; a name without a field stays nullptr here.
    std::vector<TField*> attributeFields(attributeNames.size(), nullptr);
    for (std::size_t a = 0; a < attributeNames.size(); ++a)
        attributeFields[a] = ds->FindField(attributeNames[a]);
    // An attribute that names no field fails with the dataset's own error once a row is read.
    const auto attributeField = [&](std::size_t a) {
        // Falls back to FieldByName on each use, which raises the dataset's error for a missing
        // field.
        return attributeFields[a] != nullptr ? attributeFields[a] : ds->FieldByName(attributeNames[a]);
    };
    // Ranks start out as an empty array and are replaced once the members are in order.
    dimension->SetDatabaseRanks(std::make_unique<TIntegerArray>());

    StartProgress(Format(LoadResString(_kvReadingLookupSource), {displayName}));
    ds->First();
    // Rows with a null ID are skipped under dnIgnoreDimMember and raise under dnException; under
    // any other policy the key is read as the field gives it.
    const TDimMemberIsNull nullPolicy = FOptions->DimMemberIsNull();
    const String emptyCaption = LoadResString(_kvEmptyDimensionMemberCaption);
    const std::size_t attributeCount = attributeNames.size();

    // Reads the rows into rows (the empty member first); keys that are already there are
    // skipped, so the first row of a key wins and every list stays parallel to the keys.
    const auto readRows = [&](auto& rows, auto readKey, auto addKey) {
        // Starts at 1, as the empty member is row 0 with rank 0.
        Integer counter = 1;
        while (!ds->Eof()) {
            if (idField->IsNull()) {
                if (nullPolicy == TDimMemberIsNull::dnIgnoreDimMember) {
                    StepProgress();
                    openState.CheckAlive();
                    ds->Next();
                    continue;
                }
                if (nullPolicy == TDimMemberIsNull::dnException)
                    RaiseCubeError(_kvDimMemberIsNullError, {displayName});
            }
            auto key = readKey();
            // addKey is true only for a key not seen before; the row number passed is where the
            // row is about to go, so the index and rows stay parallel.
            if (addKey(key, static_cast<Integer>(rows.size()))) {
                auto& row = rows.emplace_back();
                row.Key = key;
                row.Attributes.reserve(attributeCount);
                for (std::size_t a = 0; a < attributeCount; ++a)
                    row.Attributes.push_back(attributeField(a)->DisplayText());
                if (parentField != nullptr) {
                    row.ParentNull = parentField->IsNull();
                    row.ParentText = parentField->DisplayText();
                    if (!dimension->HasStringKeys() && !row.ParentNull)
                        row.ParentValue = parentField->AsInteger();
                }
                row.Rank = counter++;
            }
            StepProgress();
            // Checked for skipped null rows as well, before the dataset is moved on.
            openState.CheckAlive();
            ds->Next();
        }
    };

    std::vector<Integer> order;   // member index to row
    std::vector<Integer> parents; // per member
    // Per attribute, the captions in row order, reordered into member order further down.
    std::vector<std::vector<String>> captionsByRow(attributeCount);
    std::vector<Integer> ranksByRow;
    if (dimension->HasStringKeys()) {
        std::vector<TLookupRow<String>> rows;
        TTextIndex keys;
        // The empty member's key; a dataset row with an equal key counts as a repeat and is
        // skipped.
        const String emptyKey = ". ";
        keys.Add(emptyKey, 0);
        rows.emplace_back().Key = emptyKey;
        rows.back().Attributes.assign(attributeCount, emptyCaption);
        readRows(
            rows, [&] { return idField->DisplayText(); },
            [&](const String& key, Integer row) { return keys.Add(key, row); });
        std::vector<String> keyTexts;
        keyTexts.reserve(rows.size());
        for (const auto& row : rows)
            keyTexts.push_back(row.Key);
        // position inverts order: the member position of each row.
        order = SortedTextOrder(keyTexts);
        std::vector<Integer> position(rows.size());
        for (std::size_t m = 0; m < order.size(); ++m)
            position[static_cast<std::size_t>(order[m])] = static_cast<Integer>(m);
        auto stringKeys = std::make_unique<TStringArray>();
        stringKeys->SetDuplicates(TDuplicates::dupIgnore);
        stringKeys->SetCapacity(static_cast<Integer>(rows.size()));
        for (Integer r : order)
            stringKeys->Add(rows[static_cast<std::size_t>(r)].Key);
        // Already in collation order, so it is flagged as sorted without sorting again.
        stringKeys->TBaseArray::SetSorted(true);
        dimension->SetStringKeys(std::move(stringKeys));
        if (parentField != nullptr) {
            parents.assign(rows.size(), -1);
            for (std::size_t m = 0; m < order.size(); ++m) {
                // Row 0 is the empty member, which has no parent.
                if (order[m] == 0) continue;
                // The parent's text is found through the same index, so by collation equality; a
                // parent with no row makes the member a root (-1).
                const Integer r = keys.Find(rows[static_cast<std::size_t>(order[m])].ParentText);
                parents[m] = r >= 0 ? position[static_cast<std::size_t>(r)] : -1;
            }
        }
        for (std::size_t a = 0; a < attributeCount; ++a)
            for (const auto& row : rows)
                captionsByRow[a].push_back(row.Attributes[a]);
        for (const auto& row : rows)
            ranksByRow.push_back(row.Rank);
        // One ID per member, filled by FillRank and flagged as sorted.
        auto ids = std::make_unique<TIntegerArray>(static_cast<Integer>(rows.size()));
        ids->FillRank();
        ids->SetDuplicates(TDuplicates::dupIgnore);
        ids->SetSorted(true);
        dimension->SetMemberIDs(std::move(ids));
    } else {
        std::vector<TLookupRow<Integer>> rows;
        TIntegerIndex keys;
        // The empty member's key, so it sorts first and becomes member 0; a dataset row keyed
        // INT_MIN counts as a repeat and is skipped.
        rows.emplace_back().Key = INT_MIN;
        rows.back().Attributes.assign(attributeCount, emptyCaption);
        keys.Add(INT_MIN, 0);
        readRows(
            rows, [&] { return idField->AsInteger(); },
            [&](Integer key, Integer row) { return keys.Add(key, row); });
        order.resize(rows.size());
        std::iota(order.begin(), order.end(), 0);
        // The keys are unique, so this order is fully determined although std::sort is not stable.
        std::sort(order.begin(), order.end(), [&](Integer a, Integer b) {
            return rows[static_cast<std::size_t>(a)].Key < rows[static_cast<std::size_t>(b)].Key;
        });
        auto ids = std::make_unique<TIntegerArray>();
        ids->SetDuplicates(TDuplicates::dupIgnore);
        ids->SetCapacity(static_cast<Integer>(rows.size()));
        for (Integer r : order)
            ids->Add(rows[static_cast<std::size_t>(r)].Key);
        ids->SetSorted(true);
        if (parentField != nullptr) {
            // Maps each key to its member position; Reserve sizes it for every row up front.
            TIntegerIndex positions;
            positions.Reserve(static_cast<Integer>(rows.size()));
            for (std::size_t m = 0; m < order.size(); ++m)
                positions.Add(rows[static_cast<std::size_t>(order[m])].Key, static_cast<Integer>(m));
            parents.assign(rows.size(), -1);
            for (std::size_t m = 0; m < order.size(); ++m) {
                const auto& row = rows[static_cast<std::size_t>(order[m])];
                // The empty member and rows with a null parent stay roots; a parent key that no
                // row has also gives -1 through Find.
                if (order[m] == 0 || row.ParentNull) continue;
                parents[m] = positions.Find(row.ParentValue);
            }
        }
        dimension->SetMemberIDs(std::move(ids));
        for (std::size_t a = 0; a < attributeCount; ++a)
            for (const auto& row : rows)
                captionsByRow[a].push_back(row.Attributes[a]);
        for (const auto& row : rows)
            ranksByRow.push_back(row.Rank);
    }

    // The lists in member (key) order.
    const Integer n = static_cast<Integer>(order.size());
    // Each attribute's captions are put in member order through order, parallel to the keys.
    if (attributeCount > 0) {
        auto list = std::make_unique<TAttributeList>();
        for (std::size_t a = 0; a < attributeCount; ++a) {
            auto captions = std::make_unique<TStringArray>();
            captions->SetCapacity(n);
            for (Integer r : order)
                captions->Add(captionsByRow[a][static_cast<std::size_t>(r)]);
            list->AddCaptions(attributeNames[a], std::move(captions));
        }
        dimension->SetAttributeList(std::move(list));
        // The exact name, case included, has to equal the default attribute for it to become the
        // current captions.
        for (const String& name : attributeNames)
            if (name == dimension->DefaultAttribute()) dimension->UpdateCurrentCaptions(name);
    }
    // Ranks go from row order to member order, like the captions.
    auto ranks = std::make_unique<TIntegerArray>(n);
    for (Integer m = 0; m < n; ++m)
        ranks->PutItem(m, ranksByRow[static_cast<std::size_t>(order[static_cast<std::size_t>(m)])]);
    dimension->SetDatabaseRanks(std::move(ranks));
    if (parentField != nullptr) {
        // Runs before the parents are stored, so no stored walk up the tree can be endless.
        BreakParentCycles(parents);
        auto parentIndexes = std::make_unique<TIntegerArray>(n);
        // parents has one item per member, so it fills the n items exactly.
        std::copy(parents.begin(), parents.end(), parentIndexes->List());
        dimension->SetParentIndexes(std::move(parentIndexes));
        dimension->RebuildIsParentFlags();
        dimension->SetHasParentChild(true);
    }
    dimension->SetHasLookup(true);
}

// Dimensions without a lookup dataset are left as they are by ReadLookupTable.
void TCustomQuarlex::InitLookupDimensions() {
    for (Integer i = 0; i < FDimensions->Count(); ++i)
        ReadLookupTable(FDimensions->Items(i));
}

// For every part of every composite dimension: a part with its own dataset is read into a new
// field, a part named like a lookup dimension is linked to it by name, and any other part is
// skipped. Later parts with a name already added are dropped by Add.
std::unique_ptr<TLookupFields> TCustomQuarlex::InitLookupFields() {
    auto fields = std::make_unique<TLookupFields>();
    for (Integer i = 0; i < FDimensions->Count(); ++i) {
        const TDimension* dim = FDimensions->Items(i);
        if (!dim->Composite() || dim->Components() == nullptr) continue;
        const TDimComponents& parts = *dim->Components();
        for (Integer j = 0; j < parts.Count(); ++j) {
            const TDimComponent& part = *parts.Items(j);
            auto field = std::make_unique<TLookupField>();
            if (part.LookupDataSet() != nullptr) {
                ReadLookupDataset(*field, part);
            } else if (FindLookupDimension(*FDimensions, part.FieldName()) != nullptr) {
                field->SetDimension(this, part.FieldName());
            } else {
                continue;
            }
            fields->Add(part.FieldName(), std::move(field));
        }
    }
    return fields;
}

void TCustomQuarlex::ReadLookupDataset(TLookupField& lookupField, const TDimComponent& component) {
    // Resets the field first, so only this read's rows are in it.
    lookupField.Init();
    TDataSet* ds = component.LookupDataSet();
    if (ds == nullptr) return;
    TOpenStateScope openState(ds);
    if (!ds->Active()) {
        ds->Open();
        ds->First();
        // Emptiness is checked only when the dataset was opened here; errors name the component's
        // field.
        if (ds->Eof()) RaiseCubeError(TErrorLocalCode::ecEmptyLookupTable, {ds->Name()});
    }
    TField* idField = component.ID_Field().empty() ? nullptr : ds->FindField(component.ID_Field());
    if (idField == nullptr)
        RaiseCubeError(TErrorLocalCode::ecWrongLookupField, {component.FieldName(), component.ID_Field()});
    TField* nameField = component.Name_Field().empty() ? nullptr : ds->FindField(component.Name_Field());
    if (nameField == nullptr)
        RaiseCubeError(TErrorLocalCode::ecWrongLookupField, {component.FieldName(), component.Name_Field()});
    StartProgress(Format(LoadResString(_kvReadingLookupSource), {component.FieldName()}));
    ds->First();
    while (!ds->Eof()) {
        // A repeated key keeps its first caption (see AddKey); Finish then puts the keys in
        // collation order.
        lookupField.AddKey(idField->DisplayText(), nameField->DisplayText());
        StepProgress();
        openState.CheckAlive();
        ds->Next();
    }
    lookupField.Finish();
}

} // namespace kv
