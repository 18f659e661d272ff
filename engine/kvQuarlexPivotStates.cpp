// Pivot states: named snapshots of a view's layout, their record in the tagged stream, and the
// view's saving, restoring and naming of them.
//
// Saved states are untrusted input like any file: every reader fills new objects and hands them
// over only once its whole record is read and checked, and enumeration bytes outside their type
// are refused, so a damaged state never reaches a view.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexRestorePrivate.h"
#include "foundation/kvResStr.h"

namespace kv {

namespace {

// Tags of one pivot state record. The reader loops until the End tag and skips any tag it does not
// know with SkipValue, so a record with tags added later still reads.
constexpr Word tagStateBegin = 0x600;
constexpr Word tagStateRowDims = 0x605;
constexpr Word tagStateColDims = 0x60A;
constexpr Word tagStateOpenRowNodes = 0x60F;
constexpr Word tagStateOpenColNodes = 0x614;
constexpr Word tagStateDimStates = 0x619;
constexpr Word tagStateSummarySettings = 0x61E;
constexpr Word tagStateValueSort = 0x623;
// After the value sort, where a reader that does not know it skips it.
constexpr Word tagStatePageDims = 0x628;
constexpr Word tagStateEnd = 0x6FF;

// Tags of the trailer that follows the items of the states array. The list of state names is held
// in this trailer.
constexpr Word tagStatesBegin = 0x700;
constexpr Word tagStatesNames = 0x705;
constexpr Word tagStatesEnd = 0x7FF;

// Tags of one open node record. Its children, when it has any, are nested inside it as a
// length-prefixed object.
constexpr Word tagOpenNodeBegin = 0x800;
constexpr Word tagOpenNodeChildren = 0x805;
constexpr Word tagOpenNodeMemberIndex = 0x80A;
constexpr Word tagOpenNodeHeaderLevel = 0x80F;
constexpr Word tagOpenNodeDimID = 0x814;
constexpr Word tagOpenNodeChildrenExpanded = 0x819;
constexpr Word tagOpenNodeEnd = 0x8FF;

// Tags of one saved member. The writer leaves out fields that are zero, empty or false.
constexpr Word tagSaveMemberBegin = 0xA00;
constexpr Word tagSaveMemberKey = 0xA05;
constexpr Word tagSaveMemberStringKey = 0xA0A;
constexpr Word tagSaveMemberIsGroup = 0xA0F;
constexpr Word tagSaveMemberCaption = 0xA14;
constexpr Word tagSaveMemberGroupIndex = 0xA19;
constexpr Word tagSaveMemberHidden = 0xA1E;
constexpr Word tagSaveMemberInGroup = 0xA23;
constexpr Word tagSaveMemberReserved = 0xA28;
constexpr Word tagSaveMemberEnd = 0xAFF;

// Tags of the trailer that follows the items of a saved members array. It holds only the
// StringKeys flag.
constexpr Word tagSaveMembersBegin = 0xB00;
constexpr Word tagSaveMembersStringKeys = 0xB05;
constexpr Word tagSaveMembersEnd = 0xBFF;

// Tags of one dimension state record. FieldName, DisplayName and Attribute are always written,
// even when empty; the other fields are left out at their zero value.
constexpr Word tagDimStateBegin = 0xC00;
constexpr Word tagDimStateFieldName = 0xC05;
constexpr Word tagDimStateDisplayName = 0xC0A;
constexpr Word tagDimStateSortType = 0xC0F;
constexpr Word tagDimStateDimGroup = 0xC14;
constexpr Word tagDimStateCellCodeWeight = 0xC19;
constexpr Word tagDimStateTotalAppearance = 0xC1E;
constexpr Word tagDimStateAttribute = 0xC23;
constexpr Word tagDimStateSaveMembers = 0xC28;
constexpr Word tagDimStateCaseSensitive = 0xC2D;
constexpr Word tagDimStateEnd = 0xCFF;

// The value writers with their tag, each writing only when its rule says so.
void WriteIntegerField(TStream& stream, Word tag, Integer value) {
    // Zero is left out to keep the record short; a reader that starts its local at zero gets the
    // same value back.
    if (value == 0) return;
    WriteTag(stream, tag);
    WriteInteger(stream, value);
}
Int64 IntegerFieldSize(Integer value) {
    // Must match WriteIntegerField byte for byte: 0 when the writer skips the field, otherwise the
    // 2-byte tag plus the integer's own size. Every StreamSize below is a sum of such terms, so a
    // change to a writer needs the same change here.
    return value == 0 ? 0 : 2 + IntegerSize(value);
}
void WriteTrueField(TStream& stream, Word tag, bool value) {
    // Only true is written; a missing tag reads back as false.
    if (!value) return;
    WriteTag(stream, tag);
    WriteBoolean(stream, true);
}
Int64 TrueFieldSize(bool value) {
    // The tag's 2 bytes plus the boolean's 1 byte, or 0 when false and nothing is written.
    return value ? 3 : 0;
}
void WriteStringField(TStream& stream, Word tag, const String& value) {
    if (value.empty()) return;
    WriteTag(stream, tag);
    WriteString(stream, value);
}
Int64 StringFieldSize(const String& value) {
    return value.empty() ? 0 : 2 + StringSize(value);
}
void WriteByteField(TStream& stream, Word tag, Byte value) {
    if (value == 0) return;
    WriteTag(stream, tag);
    WriteByte(stream, value);
}
Int64 ByteFieldSize(Byte value) {
    // Kept in step with WriteTag plus WriteByte as emitted above; 0 when the byte is zero and
    // skipped.
    return value == 0 ? 0 : 4;
}
// An object written only when present and not empty (an empty array has size 0 and writes
// nothing anyway).
Int64 ObjectFieldSize(const TStreamedObject* obj) {
    // Relies on StreamedObjectSize giving 0 for null or empty objects, which is also when
    // WriteStreamedObject writes nothing for them.
    return StreamedObjectSize(obj);
}

// An enumeration byte; a value beyond its type's last member is refused.
template <typename E> E ReadEnum(TStream& stream, E last) {
    // Bounds check before the cast. For example, with last = TDimSortType::dsCustom, any byte
    // above that member's numeric value raises InvalidPropError, so no enum value outside the type
    // is ever made.
    const Byte value = ReadByte(stream);
    if (value > static_cast<Byte>(last)) InvalidPropError();
    return static_cast<E>(value);
}

// Fills a fresh object. If reading throws, the unique_ptr frees it and the caller's field keeps
// its old value, which gives the readers below their all-or-nothing rule.
template <typename T> std::unique_ptr<T> ReadObject(TStream& stream) {
    auto object = std::make_unique<T>();
    ReadStreamedObject(stream, *object);
    return object;
}

} // namespace

// ================================================================ TOpenDimNode(s)
Int64 TOpenDimNode::SizeAt(Integer depth) const {
    // 4 bytes for the Begin and End tags. The children add 7 bytes of header (tag, value type and
    // 4-byte length, as WriteAt emits them) plus their own size, but only when their list is
    // non-empty.
    Int64 size = 4 + IntegerFieldSize(MemberIndex) + IntegerFieldSize(HeaderLevel) + IntegerFieldSize(DimID) +
                 TrueFieldSize(ChildrenExpanded);
    // Nodes at MaxStreamedDepth are written without their children. WriteAt tests the same
    // condition, so the size computed here and the bytes written agree.
    if (FChildren && depth < MaxStreamedDepth) {
        const Int64 children = FChildren->SizeAt(depth + 1);
        if (children > 0) size += 7 + children;
    }
    return size;
}

void TOpenDimNode::WriteAt(TStream& stream, Integer depth) const {
    WriteTag(stream, tagOpenNodeBegin);
    WriteIntegerField(stream, tagOpenNodeMemberIndex, MemberIndex);
    WriteIntegerField(stream, tagOpenNodeHeaderLevel, HeaderLevel);
    WriteIntegerField(stream, tagOpenNodeDimID, DimID);
    WriteTrueField(stream, tagOpenNodeChildrenExpanded, ChildrenExpanded);
    if (FChildren && depth < MaxStreamedDepth) {
        // The children's size is needed twice: as the 4-byte length written before them, and in
        // the parent's own SizeAt.
        const Int64 children = FChildren->SizeAt(depth + 1);
        if (children > 0) {
            WriteTag(stream, tagOpenNodeChildren);
            WriteValueType(stream, TkvValueType::vtStreamedObject);
            // Narrows the 64-bit size to the 4-byte length field that a reader uses to bound the
            // nested object.
            const Integer length = CheckedStreamSize(children);
            stream.WriteBuffer(&length, 4);
            FChildren->WriteAt(stream, depth + 1);
        }
    }
    WriteTag(stream, tagOpenNodeEnd);
}

void TOpenDimNode::WriteStream(TStream& stream) const {
    // Depth counts from 1 at the outermost node, in step with StreamSize.
    WriteAt(stream, 1);
}

Integer TOpenDimNode::StreamSize() const {
    return CheckedStreamSize(SizeAt(1));
}

void TOpenDimNode::ReadStream(TStream& stream) {
    CheckTag(stream, tagOpenNodeBegin);
    // Every field is read into locals and copied into the node only after the End tag, so a failed
    // read leaves the node as it was.
    Integer memberIndex = 0, headerLevel = 0, dimID = 0;
    bool childrenExpanded = false;
    std::unique_ptr<TOpenDimNodes> children;
    for (;;) {
        const Word tag = ReadTag(stream);
        if (tag == tagOpenNodeEnd) break;
        switch (tag) {
        case tagOpenNodeMemberIndex:
            memberIndex = ReadInteger(stream);
            break;
        case tagOpenNodeHeaderLevel:
            headerLevel = ReadInteger(stream);
            break;
        case tagOpenNodeDimID:
            dimID = ReadInteger(stream);
            break;
        case tagOpenNodeChildrenExpanded:
            childrenExpanded = ReadBoolean(stream);
            break;
        case tagOpenNodeChildren:
            children = ReadObject<TOpenDimNodes>(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
    MemberIndex = memberIndex;
    HeaderLevel = headerLevel;
    DimID = dimID;
    ChildrenExpanded = childrenExpanded;
    // MemberPath is not in the record, so a path left from earlier use is cleared rather than
    // paired with the new member index.
    MemberPath.clear();
    HasMemberPath = false;
    // The read children were made without a parent. Each one is pointed at this node before the
    // list is handed over.
    if (children)
        for (Integer i = 0; i < children->Count(); ++i)
            children->Items(i)->FParent = this;
    FChildren = std::move(children);
}

Int64 TOpenDimNodes::SizeAt(Integer depth) const {
    // An empty list has size 0 and WriteAt writes nothing for it, so a parent leaves out its
    // children field entirely. 8 covers the four array tags; the count's own size is added to it.
    if (Count() == 0) return 0;
    Int64 size = 8 + IntegerSize(Count());
    for (Integer i = 0; i < Count(); ++i)
        size += Items(i)->SizeAt(depth);
    return size;
}

void TOpenDimNodes::WriteAt(TStream& stream, Integer depth) const {
    // Writes the array framing: Begin, the count under its tag, the Items tag, each node at the
    // same depth, then End.
    if (Count() == 0) return;
    WriteTag(stream, tagArrayBegin);
    WriteTag(stream, tagArrayCount);
    WriteInteger(stream, Count());
    WriteTag(stream, tagArrayItems);
    for (Integer i = 0; i < Count(); ++i)
        Items(i)->WriteAt(stream, depth);
    WriteTag(stream, tagArrayEnd);
}

void TOpenDimNodes::WriteStream(TStream& stream) const {
    WriteAt(stream, 1);
}

Integer TOpenDimNodes::StreamSize() const {
    return CheckedStreamSize(SizeAt(1));
}

void TOpenDimNodes::ReadStream(TStream& stream) {
    // ReadItems makes each item with the factory and reads it, which lands in
    // TOpenDimNode::ReadStream above.
    ReadItems(stream, [] { return std::make_unique<TOpenDimNode>(); });
}

std::unique_ptr<TOpenDimNodes> TOpenDimNodes::Clone(TOpenDimNode* parent) const {
    // The work stack holds source list, destination list and the node that owns the destination
    // list, which becomes the parent of each copy.
    auto result = std::make_unique<TOpenDimNodes>();
    // Without recursion: a tree taken from a live view may be as deep as its data.
    std::vector<std::tuple<const TOpenDimNodes*, TOpenDimNodes*, TOpenDimNode*>> work{
        {this, result.get(), parent}};
    while (!work.empty()) {
        // Lists are taken last-in first-out. A child list is queued only after its destination
        // list exists, so the destination pointer in each work item stays valid.
        auto [from, to, owner] = work.back();
        work.pop_back();
        to->SetCapacity(from->Count());
        for (Integer i = 0; i < from->Count(); ++i) {
            const TOpenDimNode* source = from->Items(i);
            // The copy is added to its list before its fields are filled and before its children
            // are queued.
            auto* copy = new TOpenDimNode(owner);
            to->Add(copy);
            copy->MemberIndex = source->MemberIndex;
            copy->HeaderLevel = source->HeaderLevel;
            copy->DimID = source->DimID;
            copy->ChildrenExpanded = source->ChildrenExpanded;
            copy->MemberPath = source->MemberPath;
            copy->HasMemberPath = source->HasMemberPath;
            if (source->Children() != nullptr) {
                // An empty child list is attached to the copy now; the queued work item fills it
                // later in the loop.
                copy->ChildrenSlot() = std::make_unique<TOpenDimNodes>();
                work.emplace_back(source->Children(), copy->Children(), copy);
            }
        }
    }
    return result;
}

// ================================================================ TSaveMember(s)
void TSaveMember::WriteStream(TStream& stream) const {
    // Each field goes out through the skipping writers, so a member with all default values is
    // only its Begin and End tags.
    WriteTag(stream, tagSaveMemberBegin);
    WriteIntegerField(stream, tagSaveMemberKey, Key);
    WriteStringField(stream, tagSaveMemberStringKey, StringKey);
    WriteTrueField(stream, tagSaveMemberIsGroup, IsGroup);
    WriteStringField(stream, tagSaveMemberCaption, Caption);
    WriteIntegerField(stream, tagSaveMemberGroupIndex, GroupIndex);
    WriteTrueField(stream, tagSaveMemberHidden, Hidden);
    WriteTrueField(stream, tagSaveMemberInGroup, InGroup);
    WriteIntegerField(stream, tagSaveMemberReserved, Reserved);
    WriteTag(stream, tagSaveMemberEnd);
}

// The same terms as WriteStream, in the same order, plus 4 for the Begin and End tags.
Integer TSaveMember::StreamSize() const {
    return CheckedStreamSize(4 + IntegerFieldSize(Key) + StringFieldSize(StringKey) + TrueFieldSize(IsGroup) +
                             StringFieldSize(Caption) + IntegerFieldSize(GroupIndex) + TrueFieldSize(Hidden) +
                             TrueFieldSize(InGroup) + IntegerFieldSize(Reserved));
}

void TSaveMember::ReadStream(TStream& stream) {
    CheckTag(stream, tagSaveMemberBegin);
    // Read into a temporary and copied over only after the End tag, so a failure leaves this
    // member unchanged.
    TSaveMember read;
    for (;;) {
        const Word tag = ReadTag(stream);
        if (tag == tagSaveMemberEnd) break;
        switch (tag) {
        case tagSaveMemberKey:
            read.Key = ReadInteger(stream);
            break;
        case tagSaveMemberStringKey:
            read.StringKey = ReadString(stream);
            break;
        case tagSaveMemberIsGroup:
            read.IsGroup = ReadBoolean(stream);
            break;
        case tagSaveMemberCaption:
            read.Caption = ReadString(stream);
            break;
        case tagSaveMemberGroupIndex:
            read.GroupIndex = ReadInteger(stream);
            break;
        case tagSaveMemberHidden:
            read.Hidden = ReadBoolean(stream);
            break;
        case tagSaveMemberInGroup:
            read.InGroup = ReadBoolean(stream);
            break;
        case tagSaveMemberReserved:
            read.Reserved = ReadInteger(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
    Key = read.Key;
    StringKey = std::move(read.StringKey);
    IsGroup = read.IsGroup;
    Caption = std::move(read.Caption);
    GroupIndex = read.GroupIndex;
    Hidden = read.Hidden;
    InGroup = read.InGroup;
    Reserved = read.Reserved;
}

void TSaveMembers::WriteStream(TStream& stream) const {
    // An empty list writes nothing, not even its trailer; StreamSize returns 0 to match.
    if (Count() == 0) return;
    // The items go out first through the base array; the trailer carrying StringKeys follows them,
    // and ReadStream expects it in that position.
    TStreamedObjectArray::WriteStream(stream);
    WriteTag(stream, tagSaveMembersBegin);
    WriteTrueField(stream, tagSaveMembersStringKeys, StringKeys);
    WriteTag(stream, tagSaveMembersEnd);
}

Integer TSaveMembers::StreamSize() const {
    if (Count() == 0) return 0;
    return CheckedStreamSize(Int64(TStreamedObjectArray::StreamSize()) + 4 + TrueFieldSize(StringKeys));
}

void TSaveMembers::ReadStream(TStream& stream) {
    // Items and trailer are read into a temporary list first, so a failure anywhere leaves this
    // list and its items untouched.
    TSaveMembers read;
    read.ReadItems(stream, [] { return std::make_unique<TSaveMember>(); });
    // The trailer must follow the items directly; any other tag there is refused.
    CheckTag(stream, tagSaveMembersBegin);
    for (;;) {
        const Word tag = ReadTag(stream);
        if (tag == tagSaveMembersEnd) break;
        if (tag == tagSaveMembersStringKeys)
            read.StringKeys = ReadBoolean(stream);
        else
            SkipValue(stream);
    }
    // The read items are moved across as pointers into this emptied list.
    Clear();
    SetCapacity(read.Count());
    for (Integer i = 0; i < read.Count(); ++i)
        TObjectArray::Add(read.Items(i));
    // Only the temporary's pointers are dropped, not the items, which now belong to this list and
    // would otherwise be freed when the temporary goes.
    read.TPointerArray::Clear();
    StringKeys = read.StringKeys;
}

// ================================================================ TStreamedDimState(s)
TStreamedDimState::TStreamedDimState() = default;
TStreamedDimState::~TStreamedDimState() = default;

void TStreamedDimState::WriteStream(TStream& stream) const {
    // The names and Attribute are written even when empty. The three enumeration bytes use
    // WriteByteField and are left out when their byte is zero.
    WriteTag(stream, tagDimStateBegin);
    WriteTag(stream, tagDimStateFieldName);
    WriteString(stream, FieldName);
    WriteTag(stream, tagDimStateDisplayName);
    WriteString(stream, DisplayName);
    WriteByteField(stream, tagDimStateSortType, static_cast<Byte>(SortType));
    WriteByteField(stream, tagDimStateDimGroup, static_cast<Byte>(DimGroup));
    // The weight is written as a 64-bit value, and only when it is non-zero.
    if (CellCodeWeight != 0) {
        WriteTag(stream, tagDimStateCellCodeWeight);
        WriteInt64(stream, CellCodeWeight);
    }
    WriteByteField(stream, tagDimStateTotalAppearance, static_cast<Byte>(TotalAppearance));
    WriteTag(stream, tagDimStateAttribute);
    WriteString(stream, Attribute);
    WriteTrueField(stream, tagDimStateCaseSensitive, CaseSensitive);
    WriteStreamedObject(stream, SaveMembers.get(), tagDimStateSaveMembers);
    WriteTag(stream, tagDimStateEnd);
}

Integer TStreamedDimState::StreamSize() const {
    // 4 for the Begin and End tags, 2 + StringSize for each of the three strings that are always
    // written, and the skipping-field sizes for the rest, in the same order as WriteStream.
    return CheckedStreamSize(4 + 2 + StringSize(FieldName) + 2 + StringSize(DisplayName) +
                             ByteFieldSize(static_cast<Byte>(SortType)) +
                             ByteFieldSize(static_cast<Byte>(DimGroup)) +
                             (CellCodeWeight != 0 ? 2 + Int64Size(CellCodeWeight) : 0) +
                             ByteFieldSize(static_cast<Byte>(TotalAppearance)) + 2 + StringSize(Attribute) +
                             TrueFieldSize(CaseSensitive) + ObjectFieldSize(SaveMembers.get()));
}

void TStreamedDimState::ReadStream(TStream& stream) {
    CheckTag(stream, tagDimStateBegin);
    // A temporary collects the fields so this state changes only after the whole record has been
    // read.
    TStreamedDimState read;
    // A record without the DimGroup tag gives dgRow.
    read.DimGroup = TDimGroup::dgRow;
    for (;;) {
        const Word tag = ReadTag(stream);
        if (tag == tagDimStateEnd) break;
        switch (tag) {
        case tagDimStateFieldName:
            read.FieldName = ReadString(stream);
            break;
        case tagDimStateDisplayName:
            read.DisplayName = ReadString(stream);
            break;
        case tagDimStateSortType:
            // Each enumeration is read through ReadEnum with its type's last member as the bound,
            // so a byte beyond it raises InvalidPropError.
            read.SortType = ReadEnum(stream, TDimSortType::dsCustom);
            break;
        case tagDimStateDimGroup:
            read.DimGroup = ReadEnum(stream, TDimGroup::dgNone);
            break;
        case tagDimStateCellCodeWeight:
            read.CellCodeWeight = ReadInt64(stream);
            break;
        case tagDimStateTotalAppearance:
            read.TotalAppearance = ReadEnum(stream, TTotalAppearance::taInvisible);
            break;
        case tagDimStateAttribute:
            read.Attribute = ReadString(stream);
            break;
        case tagDimStateCaseSensitive:
            read.CaseSensitive = ReadBoolean(stream);
            break;
        case tagDimStateSaveMembers:
            // A nested saved members object is read whole before it replaces anything.
            read.SaveMembers = ReadObject<TSaveMembers>(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
    // Every field is copied over only after the End tag; the strings and SaveMembers are moved out
    // of the temporary.
    CellCodeWeight = read.CellCodeWeight;
    Attribute = std::move(read.Attribute);
    FieldName = std::move(read.FieldName);
    DisplayName = std::move(read.DisplayName);
    DimGroup = read.DimGroup;
    SortType = read.SortType;
    SaveMembers = std::move(read.SaveMembers);
    TotalAppearance = read.TotalAppearance;
    CaseSensitive = read.CaseSensitive;
}

void TStreamedDimStates::ReadStream(TStream& stream) {
    // Items are made and read one by one through TStreamedDimState::ReadStream.
    ReadItems(stream, [] { return std::make_unique<TStreamedDimState>(); });
}

// ================================================================ TPivotState
TPivotState::TPivotState() = default;
TPivotState::~TPivotState() = default;

// Resets all eight parts. SaveState calls this first, so any part it does not fill stays null and
// is then not written.
void TPivotState::FreeAll() {
    RowDims.reset();
    ColDims.reset();
    OpenRowNodes.reset();
    OpenColNodes.reset();
    DimStates.reset();
    StreamedSummarySettings.reset();
    ValueSortData.reset();
    PageDims.reset();
}

void TPivotState::WriteStream(TStream& stream) const {
    // Each part is written under its own tag, and only when it is present and not empty. PageDims
    // is written last.
    WriteTag(stream, tagStateBegin);
    WriteStreamedObject(stream, RowDims.get(), tagStateRowDims);
    WriteStreamedObject(stream, ColDims.get(), tagStateColDims);
    WriteStreamedObject(stream, OpenRowNodes.get(), tagStateOpenRowNodes);
    WriteStreamedObject(stream, OpenColNodes.get(), tagStateOpenColNodes);
    WriteStreamedObject(stream, DimStates.get(), tagStateDimStates);
    WriteStreamedObject(stream, StreamedSummarySettings.get(), tagStateSummarySettings);
    WriteStreamedObject(stream, ValueSortData.get(), tagStateValueSort);
    WriteStreamedObject(stream, PageDims.get(), tagStatePageDims);
    WriteTag(stream, tagStateEnd);
}

Integer TPivotState::StreamSize() const {
    // 4 for the Begin and End tags plus each part's size, which is 0 exactly when its writer skips
    // it.
    return CheckedStreamSize(4 + Int64(ObjectFieldSize(RowDims.get())) + ObjectFieldSize(ColDims.get()) +
                             ObjectFieldSize(OpenRowNodes.get()) + ObjectFieldSize(OpenColNodes.get()) +
                             ObjectFieldSize(DimStates.get()) +
                             ObjectFieldSize(StreamedSummarySettings.get()) +
                             ObjectFieldSize(ValueSortData.get()) + ObjectFieldSize(PageDims.get()));
}

namespace {

// A view holds 16 functions of 9 sub-functions per summary; a record with more is no state of
// ours.
void CheckSummarySettings(const TStreamedSummarySettings& settings, Int64 position) {
    // A null entry, or a count above FunctionCount or SubFunctionCount at either level, raises
    // WrongStreamDataError. The reported position is where the record's tag began.
    for (Integer i = 0; i < settings.Count(); ++i) {
        const TStreamedSumInfo* info = settings.Items(i);
        if (info == nullptr || info->Count() > FunctionCount) WrongStreamDataError(position);
        for (Integer f = 0; f < info->Count(); ++f)
            if (info->Items(f) == nullptr || info->Items(f)->Count() > SubFunctionCount)
                WrongStreamDataError(position);
    }
}

} // namespace

void TPivotState::ReadStream(TStream& stream) {
    CheckTag(stream, tagStateBegin);
    // Read into a temporary and moved over only after the End tag, so a failure leaves this
    // state's parts as they were.
    TPivotState read;
    for (;;) {
        // Taken before the tag is read, so a check on the record's content can point at the
        // record's start.
        const Int64 position = stream.Position();
        const Word tag = ReadTag(stream);
        if (tag == tagStateEnd) break;
        switch (tag) {
        case tagStateRowDims:
            read.RowDims = ReadObject<TStringArray>(stream);
            break;
        case tagStateColDims:
            read.ColDims = ReadObject<TStringArray>(stream);
            break;
        case tagStateOpenRowNodes:
            read.OpenRowNodes = ReadObject<TOpenDimNodes>(stream);
            break;
        case tagStateOpenColNodes:
            read.OpenColNodes = ReadObject<TOpenDimNodes>(stream);
            break;
        case tagStateDimStates:
            read.DimStates = ReadObject<TStreamedDimStates>(stream);
            break;
        case tagStateSummarySettings:
            read.StreamedSummarySettings = ReadObject<TStreamedSummarySettings>(stream);
            // Checked as soon as this record has been read, before any later record; a failure
            // discards the temporary.
            CheckSummarySettings(*read.StreamedSummarySettings, position);
            break;
        case tagStateValueSort:
            read.ValueSortData = ReadObject<TValueSortData>(stream);
            break;
        case tagStatePageDims:
            read.PageDims = ReadObject<TStringArray>(stream);
            break;
        default:
            SkipValue(stream);
        }
    }
    RowDims = std::move(read.RowDims);
    ColDims = std::move(read.ColDims);
    OpenRowNodes = std::move(read.OpenRowNodes);
    OpenColNodes = std::move(read.OpenColNodes);
    DimStates = std::move(read.DimStates);
    StreamedSummarySettings = std::move(read.StreamedSummarySettings);
    ValueSortData = std::move(read.ValueSortData);
    PageDims = std::move(read.PageDims);
}

// ================================================================ TPivotStates
TPivotState* TPivotStates::Add(const String& name) {
    // The name and the state are appended in step, so FNames and the array keep the same
    // positions. No existing name is looked for here; SaveCurrentPivotState calls FindState first.
    auto state = std::make_unique<TPivotState>();
    FNames->Add(name);
    TObjectArray::Add(state.get());
    // Released only after the array has taken the pointer. The caller gets a pointer that the
    // array holds.
    return state.release();
}

Integer TPivotStates::FindState(const String& name) const {
    // Matches names case-insensitively with AnsiSameText and takes the first match. A name whose
    // index has no state returns -1 rather than an index past the array.
    for (Integer i = 0; i < FNames->Count(); ++i)
        if (AnsiSameText(FNames->GetItem(i), name)) return i < Count() ? i : -1;
    return -1;
}

bool TPivotStates::Delete(const String& name) {
    const Integer index = FindState(name);
    if (index < 0) return false;
    // The pointer is taken before it is removed from the array. The name is removed at the same
    // index, and only then is the state freed.
    TObject* state = TObjectArray::GetItem(index);
    TPointerArray::Delete(index);
    FNames->Delete(index);
    delete state;
    return true;
}

void TPivotStates::WriteStream(TStream& stream) const {
    // An empty collection writes nothing, trailer included; StreamSize returns 0 to match.
    if (Count() == 0) return;
    TStreamedObjectArray::WriteStream(stream);
    WriteTag(stream, tagStatesBegin);
    // The names list goes into the trailer after the states, under its own tag.
    WriteStreamedObject(stream, FNames.get(), tagStatesNames);
    WriteTag(stream, tagStatesEnd);
}

Integer TPivotStates::StreamSize() const {
    if (Count() == 0) return 0;
    return CheckedStreamSize(Int64(TStreamedObjectArray::StreamSize()) + 4 + ObjectFieldSize(FNames.get()));
}

void TPivotStates::ReadStream(TStream& stream) {
    // A temporary tied to the same grid info collects states and names, so this collection changes
    // only through the final Swap.
    TPivotStates read(FGridInfo);
    read.ReadItems(stream, [] { return std::make_unique<TPivotState>(); });
    CheckTag(stream, tagStatesBegin);
    for (;;) {
        const Int64 position = stream.Position();
        const Word tag = ReadTag(stream);
        if (tag == tagStatesEnd) break;
        if (tag == tagStatesNames) {
            auto names = ReadObject<TStringArray>(stream);
            // Names and states are parallel lists.
            if (names->Count() != read.Count()) WrongStreamDataError(position);
            read.FNames = std::move(names);
        } else {
            SkipValue(stream);
        }
    }
    // Checked again once the trailer ends, so a trailer with no names record is refused unless the
    // constructed names list already matches the count of states.
    if (read.FNames->Count() != read.Count()) WrongStreamDataError(stream.Position());
    // The names are kept in read order; sorting them would break the position pairing with the
    // states.
    read.FNames->SetSorted(false);
    // The old states end up in the temporary and go with it when this method returns.
    Swap(read);
}

void TPivotStates::Swap(TPivotStates& other) {
    // The pointers are gathered first because both arrays are emptied, with TPointerArray::Clear,
    // before anything is re-added. Each item is therefore held by one array at every step that
    // adds.
    std::vector<TObject*> mine, theirs;
    for (Integer i = 0; i < Count(); ++i)
        mine.push_back(TObjectArray::GetItem(i));
    for (Integer i = 0; i < other.Count(); ++i)
        theirs.push_back(other.TObjectArray::GetItem(i));
    TPointerArray::Clear();
    other.TPointerArray::Clear();
    SetCapacity(static_cast<Integer>(theirs.size()));
    for (TObject* item : theirs)
        TObjectArray::Add(item);
    other.SetCapacity(static_cast<Integer>(mine.size()));
    for (TObject* item : mine)
        other.TObjectArray::Add(item);
    // The names travel with their states. FGridInfo is not exchanged.
    std::swap(FNames, other.FNames);
}

// ================================================================ dimension states
std::unique_ptr<TStreamedDimState> TDimensionState::BuildStreamedDimState() const {
    auto result = std::make_unique<TStreamedDimState>();
    // The unsigned weight is stored bit for bit as Int64, and RestoreStreamedDimState casts it
    // back, so large values survive the round trip.
    result->CellCodeWeight = static_cast<Int64>(FCellCodeWeight);
    result->Attribute = FAttribute;
    result->FieldName = GetFieldName();
    result->DisplayName = FDisplayName;
    result->DimGroup = FDimGroup;
    result->SortType = FSortType;
    result->TotalAppearance = FTotalAppearance;
    result->CaseSensitive = FCaseSensitive;
    // The member tree is saved through BuildSaveMembers; the result owns what it returns.
    result->SaveMembers = BuildSaveMembers();
    return result;
}

namespace {

// The restored tree is the current one when both have the same nodes in the same places: the
// same members, groups and captions, and the same child lists. Then the current tree takes the
// restored visibility and keeps its member list, which would otherwise be built and sorted anew
// for nothing. (A walk of both trees side by side, without recursion.) False when they differ;
// the current tree's flags are then spoiled, and it is dropped.
// Visits the nodes of a tree list by list: each list's nodes in order, the child lists of a
// list after it. Both trees of a comparison, and the putting back of flags, walk this order.
template <typename Visit> bool WalkLists(TDimMembers& root, Visit&& visit) {
    // The stack takes the last child list first. TakeVisibility pushes and pops its pairs the same
    // way, so both walks visit the nodes in the same order.
    std::vector<TDimMembers*> work{&root};
    while (!work.empty()) {
        TDimMembers* list = work.back();
        work.pop_back();
        for (Integer i = 0; i < list->Count(); ++i) {
            TDimMember* node = list->GetItem(i);
            // A visitor returning false stops the whole walk at once.
            if (!visit(node)) return false;
            if (node->Children() != nullptr) work.push_back(node->Children());
        }
    }
    return true;
}

bool TakeVisibility(TDimMembers& current, const TDimMembers* currentGroups, const TDimMembers& restored,
                    const TDimMembers* restoredGroups, std::vector<char>& oldFlags) {
    // Cleared first so that a mismatch found before the walk leaves nothing to put back.
    oldFlags.clear();
    // Both trees must have group lists of equal length; without them, visibility is never taken.
    if (currentGroups == nullptr || restoredGroups == nullptr ||
        currentGroups->Count() != restoredGroups->Count())
        return false;
    // Groups are top-level nodes: they must stand at the same places of the top lists.
    for (Integer g = 0; g < restoredGroups->Count(); ++g)
        if (restored.IndexOf(restoredGroups->GetItem(g)) != current.IndexOf(currentGroups->GetItem(g)))
            return false;
    // The flags are taken while comparing (the old ones kept in walk order, to be put back).
    std::vector<std::pair<TDimMembers*, const TDimMembers*>> work{{&current, &restored}};
    while (!work.empty()) {
        auto [mine, theirs] = work.back();
        work.pop_back();
        // On a mismatch the walk stops. Flags already overwritten stay changed, and oldFlags holds
        // exactly those, so PutBackVisibility can undo them. For example, a difference at the
        // third node leaves two flags taken.
        if (mine->Count() != theirs->Count()) return false;
        for (Integer i = 0; i < mine->Count(); ++i) {
            TDimMember* a = mine->GetItem(i);
            const TDimMember* b = theirs->GetItem(i);
            if (a->IsGroup() != b->IsGroup() || a->MemberIndex() != b->MemberIndex() ||
                a->Caption() != b->Caption() || (a->Children() == nullptr) != (b->Children() == nullptr))
                return false;
            // The old flag is saved before it is overwritten. Its index in oldFlags is the node's
            // place in walk order.
            oldFlags.push_back(a->Visible() ? 1 : 0);
            a->SetVisible(b->Visible());
            if (a->Children() != nullptr) work.emplace_back(a->Children(), b->Children());
        }
    }
    return true;
}

// Puts back the flags TakeVisibility kept (as many as it took).
void PutBackVisibility(TDimMembers& tree, const std::vector<char>& oldFlags) {
    // k walks oldFlags in the same order as TakeVisibility filled it.
    size_t k = 0;
    WalkLists(tree, [&](TDimMember* node) {
        // Returning false stops the walk once all taken flags are back; nodes past that point were
        // never changed.
        if (k >= oldFlags.size()) return false;
        node->SetVisible(oldFlags[k++] != 0);
        return true;
    });
}

} // namespace

// What a restore replaced in one dimension state: its settings, and either its old tree (which
// the restore replaced) or the old visibility of the tree it kept.
class TDimStateUndo {
public:
    // Copies the scalar settings before the restore changes them. The tree part is filled in later
    // by RestoreStreamedDimState, in one of three ways.
    explicit TDimStateUndo(TDimensionState& state)
        : FState(state), FCellCodeWeight(state.FCellCodeWeight), FAttribute(state.FAttribute),
          FDisplayName(state.FDisplayName), FDimGroup(state.FDimGroup), FSortType(state.FSortType),
          FTotalAppearance(state.FTotalAppearance), FCaseSensitive(state.FCaseSensitive) {}

    // RestorePivotState runs these in reverse order of creation. Settings first, then whichever
    // tree record was kept.
    void Undo() {
        FState.FCellCodeWeight = FCellCodeWeight;
        FState.FAttribute = FAttribute;
        FState.FDisplayName = FDisplayName;
        FState.FDimGroup = FDimGroup;
        FState.FSortType = FSortType;
        FState.FTotalAppearance = FTotalAppearance;
        FState.SetCaseSensitive(FCaseSensitive);
        // The old tree was replaced, so it is put back with its groups and the member list is
        // rebuilt from it.
        if (Members) {
            FState.FGroups = std::move(Groups);
            FState.FMembers = std::move(Members);
            FState.RebuildMembers(false);
        } else if (Rebuild) {
            // The default tree, as the state was first made from its dimension.
            DropTree();
            if (FState.FDimension != nullptr)
                FState.FMembers->InitFromTDimension(*FState.FDimension, FState.FAttribute);
            FState.InitGroups();
            FState.RebuildMembers(false);
        } else if (Kept) {
            PutBackVisibility(*FState.FMembers, Flags);
        }
    }

    // Frees the tree and all that points into it, leaving an empty one. No old list is kept to
    // compare the next build with: its nodes' addresses are reused.
    void DropTree() {
        // Everything derived from the tree is freed together with it, before the empty tree takes
        // its place.
        FState.FGroups.reset();
        FState.FFlatMembers.reset();
        FState.FSortedOriginalIDs.reset();
        FState.FSortedIDs.reset();
        FState.FreeDerived();
        FState.FMembers = std::make_unique<TDimMembers>();
        FState.FMembers->SetCaseSensitive(FState.FCaseSensitive);
    }

    std::unique_ptr<TDimMembers> Members, Groups;
    bool Kept = false;
    // Set before the restore: the current tree is not kept but freed first, and the dimension's
    // default tree is built again to undo.
    bool Rebuild = false;
    std::vector<char> Flags;

private:
    TDimensionState& FState;
    UInt64 FCellCodeWeight;
    String FAttribute, FDisplayName;
    TDimGroup FDimGroup;
    TDimSortType FSortType;
    TTotalAppearance FTotalAppearance;
    bool FCaseSensitive;
};

void TDimensionState::RestoreStreamedDimState(const TStreamedDimState& state, TDimStateUndo* undo) {
    // The scalar settings are applied first and unconditionally; the undo record already holds the
    // old ones.
    FCellCodeWeight = static_cast<UInt64>(state.CellCodeWeight);
    FAttribute = state.Attribute;
    FDisplayName = state.DisplayName;
    FDimGroup = state.DimGroup;
    FSortType = state.SortType;
    FTotalAppearance = state.TotalAppearance;
    SetCaseSensitive(state.CaseSensitive);
    // Nothing of the current tree is kept: undo builds the default one again.
    if (undo != nullptr && undo->Rebuild) undo->DropTree();
    // The restored tree is built beside the current one, which the member list still points into.
    std::unique_ptr<TDimMembers> members = std::move(FMembers);
    std::unique_ptr<TDimMembers> groups = std::move(FGroups);
    std::vector<char> oldFlags;
    bool same = false;
    try {
        FMembers = std::make_unique<TDimMembers>();
        FMembers->SetCaseSensitive(FCaseSensitive);
        if (FDimension != nullptr) FMembers->InitFromTDimension(*FDimension, FAttribute);
        InitGroups();
        RestoreSaveMembers(state.SaveMembers.get());
        // The old tree is kept only if it exists, a flat member list was built, and TakeVisibility
        // finds the two trees equal.
        same = members && FFlatMembers &&
               TakeVisibility(*members, groups.get(), *FMembers, FGroups.get(), oldFlags);
    } catch (...) {
        if (members) PutBackVisibility(*members, oldFlags);
        FGroups = std::move(groups);
        FMembers = std::move(members);
        throw;
    }
    // The trees match: the old tree and groups return, now carrying the restored visibility, and
    // the newly built tree is freed by the assignment.
    if (same) {
        FGroups = std::move(groups);
        FMembers = std::move(members);
        if (undo != nullptr) {
            undo->Kept = true;
            undo->Flags = std::move(oldFlags);
        }
        // As a rebuild leaves it: the sort type takes effect at the view's next sort.
        if (FSortedOrder) FSortedOrder->FillRank();
        FSortRanks.reset();
        return;
    }
    // The trees differ. The old tree's flags are restored, because TakeVisibility may have changed
    // some before it found the mismatch.
    if (members) PutBackVisibility(*members, oldFlags);
    // In tree order, as every other change of the tree leaves the list: the member indexes a
    // saved state holds were taken from such a list.
    RebuildMembers(false);
    // Under Rebuild the old tree is not kept: it is freed when members and groups go out of scope
    // here.
    if (undo != nullptr && !undo->Rebuild) {
        undo->Members = std::move(members);
        undo->Groups = std::move(groups);
    }
}

std::unique_ptr<TStreamedDimStates> TDimensionStates::BuildStreamedDimStates() const {
    auto result = std::make_unique<TStreamedDimStates>();
    // Null dimension states are skipped, so the result has one entry per non-null state, in array
    // order.
    result->SetCapacity(Count());
    for (Integer i = 0; i < Count(); ++i)
        if (const TDimensionState* state = Items(i)) result->Add(state->BuildStreamedDimState().release());
    return result;
}

// ================================================================ TPivotState::SaveState
namespace {

// The member indexes of saved open nodes in the order a restore gives, per dimension.
class TRestoredIndexes {
public:
    explicit TRestoredIndexes(const TGridInfo& view) : FView(view) {}

    // Negative indexes pass through untouched. Each dimension's map is fetched once and cached,
    // and an empty map is cached too when the view has no state for that ID.
    Integer Map(Integer dimID, Integer memberIndex) {
        if (memberIndex < 0) return memberIndex;
        auto [it, inserted] = FMaps.try_emplace(dimID);
        if (inserted)
            if (const TDimensionState* state = FView.DimState(dimID))
                it->second = state->RestoredMemberIndexes();
        const std::vector<Integer>& map = it->second;
        // An index the map does not cover comes back as it is. With map {2, -1, 0}: 0 gives 2, 1
        // gives -1, and 5 gives 5.
        if (map.empty() || memberIndex >= static_cast<Integer>(map.size())) return memberIndex;
        return map[static_cast<size_t>(memberIndex)];
    }

    // Open nodes whose member is not made again are dropped with what lies below them.
    void Translate(TOpenDimNodes* nodes) {
        std::vector<TOpenDimNodes*> work{nodes};
        while (!work.empty()) {
            TOpenDimNodes* list = work.back();
            work.pop_back();
            // Walked from the end, so deleting a node does not shift the nodes still to be
            // visited.
            for (Integer i = list->Count() - 1; i >= 0; --i) {
                TOpenDimNode* node = list->Items(i);
                const Integer mapped = Map(node->DimID, node->MemberIndex);
                // A node whose valid index maps to -1 is dropped. Nodes already at -1 are kept.
                if (mapped < 0 && node->MemberIndex >= 0) {
                    list->TPointerArray::Delete(i);
                    delete node;
                    continue;
                }
                node->MemberIndex = mapped;
                if (node->Children() != nullptr) work.push_back(node->Children());
            }
        }
    }

private:
    const TGridInfo& FView;
    std::unordered_map<Integer, std::vector<Integer>> FMaps;
};

} // namespace

void TPivotState::SaveState(TGridInfo* gridInfo, bool withDimStates) {
    // Everything is freed first, so a null view leaves an empty state and any part not filled
    // below stays null.
    FreeAll();
    if (gridInfo == nullptr) return;
    RowDims = gridInfo->DimIDs2Strings(gridInfo->RowDimIDs());
    ColDims = gridInfo->DimIDs2Strings(gridInfo->ColDimIDs());
    PageDims = gridInfo->DimIDs2Strings(gridInfo->PageDimIDs());
    // Dimension states are saved only when asked for; RestorePivotState saves its fallback
    // snapshot without them.
    if (const TDimensionStates* states = gridInfo->DimensionStates(); states != nullptr && withDimStates)
        DimStates = states->BuildStreamedDimStates();
    StreamedSummarySettings = gridInfo->SummarySettings()->BuildStreamedSummarySettings();
    // Open nodes and the value sort path are stored in the member indexes the dimensions will have
    // after a restore of these states, not the live ones.
    TRestoredIndexes restored(*gridInfo);
    if (gridInfo->RowLabelNodes() != nullptr) {
        OpenRowNodes = std::make_unique<TOpenDimNodes>();
        OpenRowNodes->SaveLabelNodes(gridInfo->RowLabelNodes());
        restored.Translate(OpenRowNodes.get());
    }
    if (gridInfo->ColLabelNodes() != nullptr) {
        OpenColNodes = std::make_unique<TOpenDimNodes>();
        OpenColNodes->SaveLabelNodes(gridInfo->ColLabelNodes());
        restored.Translate(OpenColNodes.get());
    }
    ValueSortData = std::make_unique<TValueSortData>();
    ValueSortData->Assign(gridInfo->ValueSortData());
    // The sort column's path, in the member indexes the restored states will have.
    TIntegerArray* path = ValueSortData->NodePath();
    // The column label node that the value sort data matches is looked for, taking the first
    // match. The walk then goes up through its parents, rewriting each path entry at the node's
    // Offset, when that Offset falls inside the path.
    if (path->Count() > 0 && gridInfo->ColLabelNodes() != nullptr) {
        const TLabelNode* column = nullptr;
        gridInfo->ColLabelNodes()->ForEach([&](const TLabelNode* node) {
            if (column == nullptr && gridInfo->ValueSortData()->ThisLabelNode(node)) column = node;
        });
        for (const TLabelNode* n = column; n != nullptr; n = n->Parent())
            if (n->Offset >= 0 && n->Offset < path->Count())
                path->PutItem(n->Offset, restored.Map(n->DimID, n->MemberIndex));
    }
}

// ================================================================ TGridInfo
std::unique_ptr<TStringArray> TGridInfo::DimIDs2Strings(const TIntegerArray* ids) const {
    // Null in gives null out. An ID with no dimension state gives an empty name, so positions are
    // kept.
    if (ids == nullptr) return nullptr;
    auto names = std::make_unique<TStringArray>();
    names->SetCapacity(ids->Count());
    for (Integer i = 0; i < ids->Count(); ++i) {
        const TDimensionState* state = DimState(ids->GetItem(i));
        names->Add(state != nullptr ? state->GetFieldName() : String());
    }
    return names;
}

std::unique_ptr<TIntegerArray> TGridInfo::DimStrings2IDs(const TStringArray* names) const {
    // Never returns null, even for null input or a view without dimension states, and
    // DoRestorePivotState relies on that. Names with no matching dimension are dropped.
    auto ids = std::make_unique<TIntegerArray>();
    if (names == nullptr || !FDimensionStates) return ids;
    for (Integer i = 0; i < names->Count(); ++i)
        if (const TDimensionState* state = FDimensionStates->FindFieldName(names->GetItem(i)))
            ids->Add(state->DimID());
    return ids;
}

std::unique_ptr<TPivotState> TGridInfo::CreateCurrentPivotState() {
    auto state = std::make_unique<TPivotState>();
    // Saved with its dimension states, as SaveState is called without a second argument.
    state->SaveState(this);
    return state;
}

void TGridInfo::SaveCurrentPivotState(const String& name) {
    TPivotState* state;
    // An existing name, matched case-insensitively, is saved over in place. Otherwise a new state
    // is made and added.
    const Integer index = FPivotStates->FindState(name);
    if (index < 0) {
        // Filled before it is added: a failure leaves no half-made state behind.
        std::unique_ptr<TPivotState> made = CreateCurrentPivotState();
        state = FPivotStates->Add(name);
        // The parts are moved one by one into the state that was just added.
        state->RowDims = std::move(made->RowDims);
        state->ColDims = std::move(made->ColDims);
        state->OpenRowNodes = std::move(made->OpenRowNodes);
        state->OpenColNodes = std::move(made->OpenColNodes);
        state->DimStates = std::move(made->DimStates);
        state->StreamedSummarySettings = std::move(made->StreamedSummarySettings);
        state->ValueSortData = std::move(made->ValueSortData);
        state->PageDims = std::move(made->PageDims);
        FCurrentPivotStateName = name;
    } else {
        state = FPivotStates->Items(index);
        state->SaveState(this);
        // The current name takes the stored spelling, which may differ in case from the argument.
        FCurrentPivotStateName = FPivotStates->Names()->GetItem(index);
    }
    // The event fires for both new and overwritten states, with the stored name.
    if (OnSavePivotState) OnSavePivotState(this, FCurrentPivotStateName);
}

void TGridInfo::DeletePivotState(const String& name) {
    const bool deleted = FPivotStates->Delete(name);
    // The current name is cleared when it matches, even if no state of that name existed; the
    // event fires only on an actual deletion.
    if (AnsiSameText(name, FCurrentPivotStateName)) FCurrentPivotStateName.clear();
    if (deleted && OnDeletePivotState) OnDeletePivotState(this, name);
}

TPivotState* TGridInfo::GetCurrentPivotState() const {
    // Null when no state has the current name, including when the name is empty.
    const Integer index = FPivotStates->FindState(FCurrentPivotStateName);
    return index >= 0 ? FPivotStates->Items(index) : nullptr;
}

void TGridInfo::SetFCurrentPivotStateName(const String& name) {
    // Compared case-insensitively: the same name does nothing, so nothing is restored again.
    if (AnsiSameText(name, FCurrentPivotStateName)) return;
    // An empty name clears the current one without changing the layout.
    if (name.empty()) {
        FCurrentPivotStateName.clear();
        return;
    }
    const Integer index = FPivotStates->FindState(name);
    // An unknown name is ignored, and the current name stays.
    if (index < 0) return;
    const String previous = FCurrentPivotStateName;
    // Set before the restore, so handlers that run during it see the new name.
    FCurrentPivotStateName = FPivotStates->Names()->GetItem(index);
    try {
        RestorePivotState(FPivotStates->Items(index));
    } catch (...) {
        // The layout is the old one again, and so is its name.
        FCurrentPivotStateName = previous;
        throw;
    }
}

namespace {

// The most row and column dimensions together that a restore accepts, counted after duplicates are
// removed.
constexpr Integer MaxActiveDimensions = 32;

// The view RestorePivotStateOverDefaults hands its state to, until that restore starts; then the
// undo list of that restore, whose entries free the trees they replace.
thread_local const TGridInfo* tOverDefaultsView = nullptr;
// Compared by address with a restore's undo list; DoRestorePivotState marks that list's entries to
// rebuild.
thread_local const void* tDroppingUndo = nullptr;

} // namespace

void TGridInfo::DoRestorePivotState(const TPivotState* state) {
    // A null state changes nothing.
    if (state == nullptr) return;
    std::unique_ptr<TIntegerArray> rows = DimStrings2IDs(state->RowDims.get());
    std::unique_ptr<TIntegerArray> cols = DimStrings2IDs(state->ColDims.get());
    // A dimension takes one place: a name repeated, in one list or both, keeps its first.
    {
        // One set spans both lists, so rows [A, B, A] and columns [B, C] become rows [A, B] and
        // columns [C].
        std::unordered_set<Integer> seen;
        for (TIntegerArray* list : {rows.get(), cols.get()})
            for (Integer i = 0; i < list->Count();)
                if (seen.insert(list->GetItem(i)).second)
                    ++i;
                else
                    list->Delete(i);
    }
    // Refused before anything changes.
    if (rows->Count() + cols->Count() > MaxActiveDimensions) RaiseCubeError(_kvecTooMuchDimensions);
    // Pages are built only from restored dimension states. Without them this list stays empty.
    auto pages = std::make_unique<TIntegerArray>();

    if (state->DimStates && FDimensionStates) {
        // Dimensions already in rows or columns; each other restored dimension is appended to
        // pages the first time it is seen.
        std::unordered_set<Integer> placed;
        for (TIntegerArray* list : {rows.get(), cols.get()})
            for (Integer i = 0; i < list->Count(); ++i)
                placed.insert(list->GetItem(i));
        for (Integer i = 0; i < state->DimStates->Count(); ++i) {
            const TStreamedDimState* saved = state->DimStates->Items(i);
            TDimensionState* dimState = FDimensionStates->FindFieldName(saved->FieldName);
            if (dimState == nullptr) continue;
            TDimStateUndo* undo = nullptr;
            if (FRestoreUndo != nullptr) {
                FRestoreUndo->push_back(std::make_unique<TDimStateUndo>(*dimState));
                undo = FRestoreUndo->back().get();
            }
            // Rebuild is set only when this restore's undo list is the one RestorePivotState
            // marked as dropping.
            if (undo != nullptr) undo->Rebuild = FRestoreUndo == tDroppingUndo;
            dimState->RestoreStreamedDimState(*saved, undo);
            if (placed.insert(dimState->DimID()).second) pages->Add(dimState->DimID());
        }
        // The pages in the order they were saved in; those the list does not name (a dimension
        // that lay in no area, a state written before the list was kept) follow in their own.
        if (state->PageDims && pages->Count() > 1) {
            // With pages [X, Y, Z] and a saved page list [Z, X], the result is [Z, X, Y]. Saved
            // names that are not pages here, or that repeat, are skipped.
            const std::unique_ptr<TIntegerArray> saved = DimStrings2IDs(state->PageDims.get());
            auto ordered = std::make_unique<TIntegerArray>();
            std::unordered_set<Integer> taken;
            for (Integer i = 0; i < saved->Count(); ++i)
                if (pages->IndexOf(saved->GetItem(i)) >= 0 && taken.insert(saved->GetItem(i)).second)
                    ordered->Add(saved->GetItem(i));
            for (Integer i = 0; i < pages->Count(); ++i)
                if (taken.count(pages->GetItem(i)) == 0) ordered->Add(pages->GetItem(i));
            pages = std::move(ordered);
        }
    }
    // The placement follows the list a dimension lands in, whatever the record said.
    if (FDimensionStates) {
        // Every dimension is cleared to dgNone first, so a dimension in no list ends as dgNone.
        for (Integer i = 0; i < FDimensionStates->Count(); ++i)
            if (TDimensionState* dimState = FDimensionStates->Items(i))
                dimState->SetDimGroup(TDimGroup::dgNone);
        const std::pair<TIntegerArray*, TDimGroup> lists[] = {
            {rows.get(), TDimGroup::dgRow}, {cols.get(), TDimGroup::dgCol}, {pages.get(), TDimGroup::dgPage}};
        for (auto [list, group] : lists)
            for (Integer i = 0; i < list->Count(); ++i)
                if (TDimensionState* dimState = DimState(list->GetItem(i))) dimState->SetDimGroup(group);
    }
    FRowDimIDs = std::move(rows);
    FColDimIDs = std::move(cols);
    FPageDimIDs = std::move(pages);

    if (const TStreamedSummarySettings* saved = state->StreamedSummarySettings.get()) {
        TSummarySettings& settings = *FSummarySettings;
        // The local struct calls EndUpdate when the block ends, even by an exception.
        settings.BeginUpdate();
        struct TEnd {
            TSummarySettings& Settings;
            ~TEnd() { Settings.EndUpdate(); }
        } end{settings};
        // Walked backwards because deleting a calculated item shifts the items after it.
        for (int i = settings.Count() - 1; i >= 0; --i)
            if (settings.Items(i)->GetCalculated()) {
                delete settings.Items(i);
                settings.FStructureChanged = true;
            }
        // The summaries come in the order the state holds them, as the layout was saved: the
        // settings of a cube read from a file are in the cube's order, which need not be it.
        // Those the state does not name follow in their own order.
        std::vector<TSummaryInfo*> order;
        std::unordered_set<const TSummaryInfo*> ordered;
        for (Integer i = 0; i < saved->Count(); ++i) {
            const TStreamedSumInfo* info = saved->Items(i);
            TSummaryInfo* item = nullptr;
            if (info->Calculated) {
                // Calculated summaries in the state are added anew, since the existing ones were
                // deleted above. Others are matched by field name, and a name not found here is
                // skipped.
                item = settings.Add();
                item->InitAllChilds();
                item->RestoreStreamedSumInfo(info);
                settings.FStructureChanged = true;
            } else if ((item = settings.FindFieldName(info->FieldName)) != nullptr) {
                item->RestoreStreamedSumInfo(info);
            }
            // Each item is placed once, at its first mention.
            if (item != nullptr && ordered.insert(item).second) order.push_back(item);
        }
        // Each item is moved to its place in turn. For saved [C, A] over settings [A, B, C], C
        // moves to 0, giving [C, A, B]; A is then already at 1.
        for (size_t k = 0; k < order.size(); ++k)
            if (order[k]->Index() != static_cast<int>(k)) {
                order[k]->SetIndex(static_cast<int>(k));
                settings.FStructureChanged = true;
            }
        settings.Renumber();
    }

    // The active dimensions must give cell codes that fit, now that groups may have added
    // members; the caller puts the old layout back otherwise.
    FreeActiveDimIDs();
    auto active = std::make_unique<TIntegerArray>();
    for (const TIntegerArray* list : {FRowDimIDs.get(), FColDimIDs.get()})
        for (Integer i = 0; i < list->Count(); ++i)
            active->Add(list->GetItem(i));
    // Built from rows then columns. CheckNewActiveDimensions is the last check that can reject the
    // layout before the open nodes are taken.
    CheckNewActiveDimensions(active.get());

    // The trees are built from their roots when the bracket closes, and reopened from the state's
    // expanded nodes (not from the trees being replaced).
    FSavedRowOpenNodes = state->OpenRowNodes ? state->OpenRowNodes->Clone() : nullptr;
    FSavedColOpenNodes = state->OpenColNodes ? state->OpenColNodes->Clone() : nullptr;
    FOpenNodesPending = true;
    // Open nodes name dimensions by the saving view's IDs, which are the positions of the saved
    // dimension states: a cube whose map has changed since gets them by field name.
    if (state->DimStates && FDimensionStates) {
        // Indexed by the saved dimension state's position; -1 for a field name this view lacks.
        std::vector<Integer> newID(static_cast<size_t>(state->DimStates->Count()), -1);
        for (Integer i = 0; i < state->DimStates->Count(); ++i)
            if (const TDimensionState* found =
                    FDimensionStates->FindFieldName(state->DimStates->Items(i)->FieldName))
                newID[static_cast<size_t>(i)] = found->DimID();
        for (TOpenDimNodes* root : {FSavedRowOpenNodes.get(), FSavedColOpenNodes.get()}) {
            std::vector<TOpenDimNodes*> work;
            if (root != nullptr) work.push_back(root);
            while (!work.empty()) {
                TOpenDimNodes* list = work.back();
                work.pop_back();
                for (Integer i = list->Count() - 1; i >= 0; --i) {
                    TOpenDimNode* node = list->Items(i);
                    const Integer id = node->DimID;
                    // With saved states [Region, Year] and Year now having ID 5, a node with DimID
                    // 1 gets 5. A DimID outside the saved list, such as 7, gets -1.
                    node->DimID = id >= 0 && id < Integer(newID.size()) ? newID[static_cast<size_t>(id)] : -1;
                    if (node->Children() != nullptr) work.push_back(node->Children());
                }
            }
        }
    }

    if (state->ValueSortData) FValueSortData->Assign(state->ValueSortData.get());
}

void RestorePivotStateOverDefaults(TGridInfo& view, const TPivotState* state) {
    // RestorePivotState clears this as soon as it starts, so only this one call is treated as a
    // restore over defaults.
    tOverDefaultsView = &view;
    view.RestorePivotState(state);
}

void TGridInfo::RestorePivotState(const TPivotState* state) {
    // Only the outer restore of the view named is over defaults, not one its events start.
    const bool dropTrees = std::exchange(tOverDefaultsView, nullptr) == this;
    if (state == nullptr) return;
    // What the view shows now, to go back to when the state cannot be applied: the layout as a
    // state without its dimension states, whose replaced parts the restore keeps instead.
    std::unique_ptr<TPivotState> before;
    std::unique_ptr<TIntegerArray> pagesBefore;
    std::vector<TDimGroup> groupsBefore;
    std::vector<std::unique_ptr<TDimStateUndo>> undo;
    // A snapshot to go back to is taken only when the view is active. Without it, a failure cannot
    // be rolled back.
    if (GetActive()) {
        before = std::make_unique<TPivotState>();
        before->SaveState(this, false);
        // The page list and each dimension's group are copied separately. The snapshot has no
        // dimension states, so DoRestorePivotState of it leaves the pages empty and gives every
        // dimension outside rows and columns dgNone.
        if (FPageDimIDs) {
            pagesBefore = std::make_unique<TIntegerArray>();
            pagesBefore->Assign(FPageDimIDs.get());
        }
        if (FDimensionStates)
            for (Integer i = 0; i < FDimensionStates->Count(); ++i)
                groupsBefore.push_back(FDimensionStates->Items(i) != nullptr
                                           ? FDimensionStates->Items(i)->DimGroup()
                                           : TDimGroup::dgNone);
    }
    BeginChange();
    // The failure is held rather than let through, so the cleanup and EndChange below always run.
    std::exception_ptr failure;
    FRestoreUndo = &undo;
    // Saved and put back afterwards, so a restore started from this one's events does not leave
    // the outer value changed.
    const void* const droppingBefore = tDroppingUndo;
    // Without a snapshot to go back to, nothing may be freed that a failure needs.
    if (dropTrees && before) tDroppingUndo = &undo;
    try {
        DoRestorePivotState(state);
    } catch (...) {
        failure = std::current_exception();
    }
    FRestoreUndo = nullptr;
    tDroppingUndo = droppingBefore;
    // Undo entries run newest first, then the snapshot is applied with no undo list set. The
    // copied pages and groups then replace what that pass left.
    if (failure && before) {
        try {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it)
                (*it)->Undo();
            undo.clear();
            DoRestorePivotState(before.get());
            if (pagesBefore) FPageDimIDs = std::move(pagesBefore);
            if (FDimensionStates)
                for (Integer i = 0; i < FDimensionStates->Count() && i < Integer(groupsBefore.size()); ++i)
                    if (TDimensionState* dimState = FDimensionStates->Items(i))
                        dimState->SetDimGroup(groupsBefore[static_cast<size_t>(i)]);
        } catch (...) {
            // The first failure is the one to report.
        }
    }
    // Frees the trees the undo entries kept, whether the restore succeeded or was rolled back.
    undo.clear();
    if (FSummaryStates)
        for (Integer i = 0; i < FSummaryStates->Count(); ++i)
            if (TSummaryState* summaryState = FSummaryStates->Items(i)) summaryState->FreeCalculates();
    if (FSummaryHelpers) FSummaryHelpers->Clear();
    if (FDimensionStates) FDimensionStates->CalcAllFiltered();
    FreeActiveDimIDs();
    // On failure, an error from EndChange is dropped so that the restore's own error is the one
    // rethrown.
    if (failure) {
        try {
            EndChange(TGridInfoEvent::gePivotStateChange);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    EndChange(TGridInfoEvent::gePivotStateChange);
}

} // namespace kv
