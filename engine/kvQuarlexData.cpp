/*
 * Writes and reads the run-time objects of a cube in the tagged stream: the dimension and summary
 * headers, attribute lists with a caption list per name, composite parts, dimensions and the fact
 * table. Each object writes a begin tag, then only the fields that differ from zero, empty or
 * false, then an end tag. Each reader loops over tags until the end tag, so fields may come in any
 * order and unknown tags are passed to SkipValue. StreamSize must add up exactly the bytes
 * WriteStream emits, so both are built from the same Opt helpers and the same conditions.
 * TDimension writes its shared header before its own block and reads them back in that order.
 */
#include <type_traits>

#include "engine/kvQuarlex.h"

namespace kv {

namespace {

// Tags of the cube data records.
constexpr Word tagDimSumBegin = 0x300, tagDimSumID = 0x305, tagDimSumFieldName = 0x30A,
               tagDimSumDisplayName = 0x30F, tagDimSumComposite = 0x314, tagDimSumComposedFields = 0x319,
               tagDimSumEnd = 0x3FF;
// Readers match these values exactly. Changing one makes earlier streams unreadable for that
// field, whose tag would then be passed over by SkipValue as unknown.
constexpr Word tagDimBegin = 0x400, tagDimAttributeList = 0x405, tagDimParentIndexes = 0x40A,
               tagDimStringKeys = 0x40F, tagDimMemberIDs = 0x414, tagDimHasStringKeys = 0x419,
               tagDimHasParentChild = 0x41E, tagDimDimGroup = 0x423, tagDimHasLookup = 0x428,
               tagDimUsedMembers = 0x42D, tagDimTotalAppearance = 0x432, tagDimComponents = 0x437,
               tagDimDefaultAttribute = 0x441, tagDimDatabaseRanks = 0x446, tagDimSortType = 0x44B,
               tagDimRangeBased = 0x450, tagDimRangeMemberCount = 0x455, tagDimRangeTransformMethod = 0x45A,
               tagDimEnd = 0x4FF;
constexpr Word tagAttrBegin = 0x200, tagAttrNames = 0x205, tagAttrCaptions = 0x20A, tagAttrEnd = 0x2FF;
constexpr Word tagPartBegin = 0xE00, tagPartFieldName = 0xE05, tagPartFormatString = 0xE0A,
               tagPartEnd = 0xEFF;
constexpr Word tagFactBegin = 0xF00, tagFactDimCount = 0xF05, tagFactSumCount = 0xF0A, tagFactEnd = 0xFFF;

// The sizes of optional fields as they are written: the tag and the value.
Int64 OptString(const String& s) {
    // An empty string writes nothing, so it adds 0. Otherwise it adds the two-byte tag (PeekTag
    // steps back 2) plus the string's own size, matching WriteOptString.
    return s.empty() ? 0 : 2 + StringSize(s);
}
Int64 OptInteger(Integer v) {
    // Zero is left out, so on reading the field keeps whatever value it already held.
    return v == 0 ? 0 : 2 + IntegerSize(v);
}
Int64 OptTrue(bool b) {
    // Only true is written: the tag plus the boolean value. False is left out, like every zero
    // value.
    return b ? 3 : 0;
}
Int64 OptByte(Byte b) {
    // A zero byte, the enumeration's first member, is never written, so a reader keeps the field's
    // current value for it.
    return b == 0 ? 0 : 4;
}

void WriteOptString(TStream& stream, Word tag, const String& s) {
    if (s.empty()) return;
    WriteTag(stream, tag);
    WriteString(stream, s);
}
void WriteOptInteger(TStream& stream, Word tag, Integer v) {
    if (v == 0) return;
    WriteTag(stream, tag);
    WriteInteger(stream, v);
}
void WriteOptTrue(TStream& stream, Word tag, bool b) {
    if (!b) return;
    WriteTag(stream, tag);
    WriteBoolean(stream, true);
}
void WriteOptByte(TStream& stream, Word tag, Byte b) {
    if (b == 0) return;
    WriteTag(stream, tag);
    WriteByte(stream, b);
}

// An enumeration byte read from a stream must name a member.
template <typename E> E ReadEnum(TStream& stream, int count, Int64 position) {
    // Position is where the tag began, so the error points at the record, not the value. Bytes are
    // unsigned, so only the upper bound needs a check. With count 4, bytes 0..3 pass and 4 raises.
    const Byte b = ReadByte(stream);
    if (b >= count) WrongStreamDataError(position);
    return static_cast<E>(b);
}

// A new array for reading: the flags start at the values a writer leaves out (not sorted,
// duplicates ignored), so a list reads back exactly as it was written.
template <typename T> std::unique_ptr<T> NewArrayForReading() {
    auto array = std::make_unique<T>();
    array->SetDuplicates(TDuplicates::dupIgnore);
    array->SetSorted(false);
    return array;
}

// Reads a nested object into a new T.
template <typename T> std::unique_ptr<T> ReadNew(TStream& stream) {
    std::unique_ptr<T> object;
    // TAttributeList derives from TStringArray but is not the same type, so it is
    // default-constructed and keeps its own sorted flags. Plain arrays get reading flags instead,
    // so their items are neither reordered nor dropped.
    if constexpr (std::is_base_of_v<TIntegerArray, T> || std::is_same_v<T, TStringArray>)
        object = NewArrayForReading<T>();
    else
        object = std::make_unique<T>();
    ReadStreamedObject(stream, *object);
    return object;
}

// An empty string array writes nothing, but every attribute needs a caption record of its own
// or the records after it would be read as its captions: an empty list is written as an
// explicit record with no items, which every reader of the array record takes.
constexpr Integer EmptyArrayRecordSize = 10;
// EmptyArrayRecordSize must equal the bytes written here; change both together.
void WriteEmptyArrayRecord(TStream& stream) {
    WriteTag(stream, tagArrayBegin);
    WriteTag(stream, tagArrayCount);
    WriteInteger(stream, 0);
    WriteTag(stream, tagArrayItems);
    WriteTag(stream, tagArrayEnd);
}

// The next tag, without consuming it.
Word PeekTag(TStream& stream) {
    const Word tag = ReadTag(stream);
    // This needs a seekable stream. Stepping back by the two-byte tag leaves the position where it
    // was, so the caller can still read the record whole.
    stream.Seek(-2, TSeekOrigin::soCurrent);
    return tag;
}

} // namespace

// ================================================================ TDimensionOrSummary
void TDimensionOrSummary::WriteStream(TStream& stream) const {
    // Header fields with default values are left out, so a freshly made item writes only the two
    // tags.
    WriteTag(stream, tagDimSumBegin);
    WriteOptInteger(stream, tagDimSumID, FID);
    WriteOptString(stream, tagDimSumFieldName, FFieldName);
    WriteOptString(stream, tagDimSumDisplayName, FDisplayName);
    WriteOptTrue(stream, tagDimSumComposite, FComposite);
    WriteOptString(stream, tagDimSumComposedFields, FComposedFields);
    WriteTag(stream, tagDimSumEnd);
}

Integer TDimensionOrSummary::StreamSize() const {
    // The 4 is the begin and end tags. Example: ID 3 with empty names and no composite gives 4 + 2
    // + IntegerSize(3).
    return CheckedStreamSize(4 + OptInteger(FID) + OptString(FFieldName) + OptString(FDisplayName) +
                             OptTrue(FComposite) + OptString(FComposedFields));
}

void TDimensionOrSummary::ReadStream(TStream& stream) {
    CheckTag(stream, tagDimSumBegin);
    for (;;) {
        // A field whose tag is absent keeps its current value. That value equals what was written
        // only on a freshly constructed object.
        switch (ReadTag(stream)) {
        case tagDimSumEnd:
            return;
        case tagDimSumID:
            FID = ReadInteger(stream);
            break;
        case tagDimSumFieldName:
            FFieldName = ReadString(stream);
            break;
        case tagDimSumDisplayName:
            FDisplayName = ReadString(stream);
            break;
        case tagDimSumComposite:
            FComposite = ReadBoolean(stream);
            break;
        case tagDimSumComposedFields:
            FComposedFields = ReadString(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
}

// ================================================================ TAttributeList
TAttributeList::TAttributeList() {
    SetDuplicates(TDuplicates::dupIgnore);
    // Names are kept in sorted order, and the caption records are written and read in that same
    // order.
    SetSorted(true);
}

TAttributeList::~TAttributeList() {
    // The base array does not free its object slots, so the caption lists are freed here.
    FreeCaptions(0, Count());
}

void TAttributeList::FreeCaptions(Integer from, Integer to) {
    for (Integer i = from; i < to; ++i) {
        delete Captions(i);
        // The slot is cleared after deleting, so a later Clear, Delete or SetCount never frees the
        // same list twice.
        PutObject(i, nullptr);
    }
}

void TAttributeList::Clear() {
    // Captions are freed before the base clears the slots, or the lists would be lost without
    // being freed.
    FreeCaptions(0, Count());
    TStringArray::Clear();
}

void TAttributeList::Delete(Integer index) {
    // The index is checked first, so a bad index raises before any slot is touched.
    ValidIndex(index);
    delete Captions(index);
    PutObject(index, nullptr);
    TStringArray::Delete(index);
}

void TAttributeList::SetCount(Integer count) {
    // Only shrinking drops entries, so only the captions at and after the new count are freed.
    // Growing, or a negative count, is left to the base.
    if (count >= 0 && count < Count()) FreeCaptions(count, Count());
    TStringArray::SetCount(count);
}

TStringArray* TAttributeList::FindCaptions(std::string_view name) const {
    const Integer index = IndexOf(name);
    return index >= 0 ? Captions(index) : nullptr;
}

Integer TAttributeList::AddCaptions(std::string_view name, std::unique_ptr<TStringArray> captions) {
    // Because duplicates are ignored, an existing name returns its present index, and its old list
    // is replaced.
    const Integer index = Add(name);
    TStringArray* old = Captions(index);
    // Re-adding the same list under its own name must not free it. Otherwise the slot would point
    // at freed memory.
    if (old != captions.get()) delete old;
    PutObject(index, captions.release());
    return index;
}

void TAttributeList::WriteStream(TStream& stream) const {
    // With no names nothing is written at all, and StreamSize returns 0 to match.
    if (Count() == 0) return;
    WriteTag(stream, tagAttrBegin);
    WriteTag(stream, tagAttrNames);
    TStringArray::WriteStream(stream);
    WriteTag(stream, tagAttrCaptions);
    for (Integer i = 0; i < Count(); ++i) {
        const TStringArray* captions = Captions(i);
        // Every name gets exactly one caption record. Example: with three names where the second
        // has no captions, the second gets an empty record, so the third's captions are not read
        // as the second's.
        if (captions != nullptr && captions->StreamSize() > 0)
            captions->WriteStream(stream);
        else
            WriteEmptyArrayRecord(stream);
    }
    WriteTag(stream, tagAttrEnd);
}

Integer TAttributeList::StreamSize() const {
    if (Count() == 0) return 0;
    // The 8 is four tags: begin, names, captions and end.
    Int64 size = 8 + Int64(TStringArray::StreamSize());
    for (Integer i = 0; i < Count(); ++i) {
        const TStringArray* captions = Captions(i);
        const Integer captionsSize = captions != nullptr ? captions->StreamSize() : 0;
        // This uses the same choice as WriteStream: a real record when its size is above zero,
        // else the fixed empty record.
        size += captionsSize > 0 ? captionsSize : EmptyArrayRecordSize;
    }
    return CheckedStreamSize(size);
}

void TAttributeList::ReadStream(TStream& stream) {
    CheckTag(stream, tagAttrBegin);
    for (;;) {
        switch (ReadTag(stream)) {
        case tagAttrEnd:
            return;
        case tagAttrNames:
            // Clear frees the captions of the old names before the new names replace them.
            Clear();
            TStringArray::ReadStream(stream);
            break;
        case tagAttrCaptions:
            // The slots are emptied before they are refilled, so a repeated captions tag does not
            // leave the lists it replaces unfreed.
            FreeCaptions(0, Count());
            // One record is read per name already read, so the names tag must come before the
            // captions tag. Each name gets a list, empty when no record follows.
            for (Integer i = 0; i < Count(); ++i) {
                auto captions = NewArrayForReading<TStringArray>();
                // Files whose last attribute had no captions hold no record for it.
                if (PeekTag(stream) == tagArrayBegin) captions->ReadStream(stream);
                PutObject(i, captions.release());
            }
            break;
        default:
            SkipValue(stream);
        }
    }
}

// ================================================================ TDimComponent(s)
void TDimComponent::WriteStream(TStream& stream) const {
    WriteTag(stream, tagPartBegin);
    WriteOptString(stream, tagPartFieldName, FFieldName);
    WriteOptString(stream, tagPartFormatString, FFormatString);
    WriteTag(stream, tagPartEnd);
}

Integer TDimComponent::StreamSize() const {
    // The 4 is the begin and end tags.
    return CheckedStreamSize(4 + OptString(FFieldName) + OptString(FFormatString));
}

void TDimComponent::ReadStream(TStream& stream) {
    CheckTag(stream, tagPartBegin);
    for (;;) {
        switch (ReadTag(stream)) {
        case tagPartEnd:
            return;
        case tagPartFieldName:
            FFieldName = ReadString(stream);
            break;
        case tagPartFormatString:
            FFormatString = ReadString(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
}

void TDimComponents::ReadStream(TStream& stream) {
    ReadItems(stream, [] { return std::make_unique<TDimComponent>(); });
}

// ================================================================ TDimension
TDimension::TDimension() : FMemberIDs(std::make_unique<TIntegerArray>()) {
    FMemberIDs->SetDuplicates(TDuplicates::dupIgnore);
    // Sorted with duplicates ignored, so lookups by ID search an ordered list and a repeated ID is
    // stored once.
    FMemberIDs->SetSorted(true);
}

TDimension::~TDimension() = default;

void TDimension::SetAttributeList(std::unique_ptr<TAttributeList> value) {
    // CurrentCaptions points into the old list, which is freed when it is replaced, so it is
    // cleared first.
    FCurrentCaptions = nullptr;
    FAttributeList = std::move(value);
}

Integer TDimension::MemberCount() const {
    // String keys count only when the flag is set and the list exists; otherwise the member IDs
    // are counted.
    if (FHasStringKeys && FStringKeys) return FStringKeys->Count();
    return FMemberIDs ? FMemberIDs->Count() : 0;
}

Integer TDimension::FindIndexByID(const Variant& id) const {
    if (FHasStringKeys && FStringKeys) return FStringKeys->IndexOf(VarToStr(id));
    if (!FMemberIDs) return -1;
    return FMemberIDs->IndexOf(id.AsInteger());
}

Variant TDimension::GetMemberID(Integer index) const {
    if (FHasStringKeys && FStringKeys) return Variant(FStringKeys->GetItem(index));
    // Without member IDs, any index raises the index error.
    if (!FMemberIDs) ArrayIndexError(index);
    return Variant(FMemberIDs->GetItem(index));
}

bool TDimension::IsParent(Integer index) const {
    // The flags may be nil until RebuildIsParentFlags runs, so each condition guards the next.
    return FHasParentChild && FIsParentFlags && FIsParentFlags->GetItem(index) == 1;
}

void TDimension::UpdateCurrentCaptions(std::string_view attributeName) {
    FCurrentCaptions = FAttributeList ? FAttributeList->FindCaptions(attributeName) : nullptr;
}

void TDimension::RebuildIsParentFlags() {
    // Example: ParentIndexes [-1, 0, 0, 1] over four members gives flags [1, 1, 0, 0]. The root's
    // -1 is out of range and is passed over.
    const Integer count = FMemberIDs ? FMemberIDs->Count() : 0;
    auto flags = std::make_unique<TIntegerArray>(count);
    if (FParentIndexes) {
        const Integer* parents = FParentIndexes->List();
        Integer* isParent = flags->List();
        for (Integer i = 0; i < FParentIndexes->Count(); ++i)
            if (parents[i] >= 0 && parents[i] < count) isParent[parents[i]] = 1;
    }
    FIsParentFlags = std::move(flags);
}

void TDimension::WriteStream(TStream& stream) const {
    // The shared header goes first, then this class's block; ReadStream reads them in the same
    // order.
    TDimensionOrSummary::WriteStream(stream);
    WriteTag(stream, tagDimBegin);
    WriteStreamedObject(stream, FAttributeList.get(), tagDimAttributeList);
    WriteStreamedObject(stream, FParentIndexes.get(), tagDimParentIndexes);
    WriteOptTrue(stream, tagDimHasStringKeys, FHasStringKeys);
    // Only one of string keys and member IDs is written. Non-empty string keys replace the IDs,
    // which the reader rebuilds from the keys.
    if (FHasStringKeys && FStringKeys && FStringKeys->Count() > 0)
        WriteStreamedObject(stream, FStringKeys.get(), tagDimStringKeys);
    else
        WriteStreamedObject(stream, FMemberIDs.get(), tagDimMemberIDs);
    WriteOptTrue(stream, tagDimHasLookup, FHasLookup);
    WriteOptByte(stream, tagDimDimGroup, static_cast<Byte>(FDimGroup));
    WriteOptByte(stream, tagDimTotalAppearance, static_cast<Byte>(FTotalAppearance));
    WriteOptTrue(stream, tagDimHasParentChild, FHasParentChild);
    WriteStreamedObject(stream, FUsedMembers.get(), tagDimUsedMembers);
    WriteStreamedObject(stream, FComponents.get(), tagDimComponents);
    WriteOptString(stream, tagDimDefaultAttribute, FDefaultAttribute);
    WriteStreamedObject(stream, FDatabaseRanks.get(), tagDimDatabaseRanks);
    WriteOptByte(stream, tagDimSortType, static_cast<Byte>(FSortType));
    WriteOptTrue(stream, tagDimRangeBased, FRangeBased);
    WriteOptInteger(stream, tagDimRangeMemberCount, FRangeMemberCount);
    WriteOptByte(stream, tagDimRangeTransformMethod, static_cast<Byte>(FRangeTransformMethod));
    WriteTag(stream, tagDimEnd);
}

Integer TDimension::StreamSize() const {
    // The 4 is the dimension block's begin and end tags. Each term below follows the matching
    // write and its condition.
    Int64 size = Int64(TDimensionOrSummary::StreamSize()) + 4;
    size += StreamedObjectSize(FAttributeList.get());
    size += StreamedObjectSize(FParentIndexes.get());
    size += OptTrue(FHasStringKeys);
    if (FHasStringKeys && FStringKeys && FStringKeys->Count() > 0)
        size += StreamedObjectSize(FStringKeys.get());
    else
        size += StreamedObjectSize(FMemberIDs.get());
    size += OptTrue(FHasLookup);
    size += OptByte(static_cast<Byte>(FDimGroup));
    size += OptByte(static_cast<Byte>(FTotalAppearance));
    size += OptTrue(FHasParentChild);
    size += StreamedObjectSize(FUsedMembers.get());
    size += StreamedObjectSize(FComponents.get());
    size += OptString(FDefaultAttribute);
    size += StreamedObjectSize(FDatabaseRanks.get());
    size += OptByte(static_cast<Byte>(FSortType));
    size += OptTrue(FRangeBased);
    size += OptInteger(FRangeMemberCount);
    size += OptByte(static_cast<Byte>(FRangeTransformMethod));
    return CheckedStreamSize(size);
}

void TDimension::ReadStream(TStream& stream) {
    TDimensionOrSummary::ReadStream(stream);
    CheckTag(stream, tagDimBegin);
    for (bool done = false; !done;) {
        // The tag's position is kept so ReadEnum can report the record where a bad value starts.
        const Int64 position = stream.Position();
        switch (ReadTag(stream)) {
        case tagDimEnd:
            done = true;
            break;
        case tagDimAttributeList:
            SetAttributeList(ReadNew<TAttributeList>(stream));
            break;
        case tagDimParentIndexes:
            FParentIndexes = ReadNew<TIntegerArray>(stream);
            break;
        case tagDimHasStringKeys:
            FHasStringKeys = ReadBoolean(stream);
            break;
        case tagDimStringKeys: {
            FStringKeys = ReadNew<TStringArray>(stream);
            // Members with string keys are numbered by their keys.
            auto ids = std::make_unique<TIntegerArray>(FStringKeys->Count());
            ids->FillRank();
            ids->SetDuplicates(TDuplicates::dupIgnore);
            ids->SetSorted(true);
            FMemberIDs = std::move(ids);
            break;
        }
        case tagDimMemberIDs:
            FMemberIDs = ReadNew<TIntegerArray>(stream);
            break;
        case tagDimHasLookup:
            FHasLookup = ReadBoolean(stream);
            break;
        case tagDimDimGroup:
            FDimGroup = ReadEnum<TDimGroup>(stream, 4, position);
            break;
        case tagDimTotalAppearance:
            FTotalAppearance = ReadEnum<TTotalAppearance>(stream, TotalAppearanceCount, position);
            break;
        case tagDimHasParentChild:
            FHasParentChild = ReadBoolean(stream);
            break;
        case tagDimUsedMembers:
            FUsedMembers = ReadNew<TIntegerArray>(stream);
            break;
        case tagDimComponents:
            FComponents = ReadNew<TDimComponents>(stream);
            break;
        case tagDimDefaultAttribute:
            FDefaultAttribute = ReadString(stream);
            break;
        case tagDimDatabaseRanks:
            FDatabaseRanks = ReadNew<TIntegerArray>(stream);
            break;
        case tagDimSortType:
            FSortType = ReadEnum<TDimSortType>(stream, DimSortTypeCount, position);
            break;
        case tagDimRangeBased:
            FRangeBased = ReadBoolean(stream);
            break;
        case tagDimRangeMemberCount:
            FRangeMemberCount = ReadInteger(stream);
            break;
        case tagDimRangeTransformMethod:
            FRangeTransformMethod = ReadEnum<TTransformMethod>(stream, 2, position);
            break;
        default:
            SkipValue(stream);
        }
    }
    // This runs after the loop, so both the attribute list and the default attribute have been
    // read whatever their order.
    UpdateCurrentCaptions(FDefaultAttribute);
    // Without a parent-child tree the flags are not rebuilt and keep their earlier value.
    if (FHasParentChild) RebuildIsParentFlags();
}

// ================================================================ lists
Integer TDimensionOrSummaryList::FindFieldName(std::string_view name) const {
    for (Integer i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->FieldName(), name)) return i;
    return -1;
}

Integer TDimensions::FindRangeBasedDimension(std::string_view name) const {
    for (Integer i = 0; i < Count(); ++i)
        if (Items(i)->RangeBased() && AnsiSameText(Items(i)->FieldName(), name)) return i;
    return -1;
}

void TDimensions::ReadStream(TStream& stream) {
    ReadItems(stream, [] { return std::make_unique<TDimension>(); });
}

void TSummaries::ReadStream(TStream& stream) {
    ReadItems(stream, [] { return std::make_unique<TSummary>(); });
}

// ================================================================ TFactTable
TFactTable::TFactTable(Word dimCount, Word sumCount)
    : TRecordArray(Integer(dimCount) * 4 + Integer(sumCount) * 8), FDimCount(dimCount), FSumCount(sumCount),
      FRecordSize(Integer(dimCount) * 4 + Integer(sumCount) * 8) {}

void TFactTable::NewRecord() {
    // After IncCount the new record sits at FCount - 1.
    IncCount();
    // A slot given back by a smaller count keeps its old bytes; a new record starts from zero.
    std::memset(ItemAddress(FCount - 1), 0, static_cast<size_t>(FItemSize));
    FCurIndex = FCount - 1;
    FEof = false;
}

// An empty table writes nothing at all, like every empty array.
void TFactTable::WriteStream(TStream& stream) const {
    // StreamSize also returns 0 here, so size and bytes agree.
    if (FCount == 0) return;
    // The records come before the counts, so the reader reads the array record first.
    TRecordArray::WriteStream(stream);
    WriteTag(stream, tagFactBegin);
    WriteOptInteger(stream, tagFactDimCount, FDimCount);
    WriteOptInteger(stream, tagFactSumCount, FSumCount);
    WriteTag(stream, tagFactEnd);
}

Integer TFactTable::StreamSize() const {
    if (FCount == 0) return 0;
    // The 4 is the fact block's begin and end tags.
    return CheckedStreamSize(Int64(TRecordArray::StreamSize()) + 4 + OptInteger(FDimCount) +
                             OptInteger(FSumCount));
}

void TFactTable::ReadStream(TStream& stream) {
    // The records of an empty table were never written.
    if (PeekTag(stream) == tagArrayBegin) TRecordArray::ReadStream(stream);
    const Int64 position = stream.Position();
    CheckTag(stream, tagFactBegin);
    // Zero counts are not written, so each count starts from the table's current value.
    Integer dimCount = FDimCount, sumCount = FSumCount;
    for (bool done = false; !done;) {
        switch (ReadTag(stream)) {
        case tagFactEnd:
            done = true;
            break;
        case tagFactDimCount:
            dimCount = ReadInteger(stream);
            break;
        case tagFactSumCount:
            sumCount = ReadInteger(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
    // The counts must describe the records they come with.
    if (dimCount < 0 || dimCount > 0xFFFF || sumCount < 0 || sumCount > 0xFFFF ||
        Int64(dimCount) * 4 + Int64(sumCount) * 8 != FItemSize)
        WrongStreamDataError(position);
    FDimCount = dimCount;
    FSumCount = sumCount;
    FRecordSize = FItemSize;
    // The cursor restarts at the first record; with no records, Eof is true.
    First();
}

} // namespace kv
