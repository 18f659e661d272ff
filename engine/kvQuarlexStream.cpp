// Cube data: the record of an active cube's dimensions, summaries and fact table, and the checks
// that loaded data passes before the cube takes it.

#include "engine/kvQuarlex.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ writing
Integer CubeDataSize(const TDimensions* dimensions, const TSummaries* summaries, const TFactTable* facts) {
    return CheckedStreamSize(6 + Int64(IntegerSize(QuarlexDataVersion)) + StreamedObjectSize(dimensions) +
                             StreamedObjectSize(summaries) + StreamedObjectSize(facts));
}

void WriteCubeData(TStream& stream, const TDimensions* dimensions, const TSummaries* summaries,
                   const TFactTable* facts) {
    WriteTag(stream, tagCubeBegin);
    WriteTag(stream, tagCubeVersion);
    WriteInteger(stream, QuarlexDataVersion);
    WriteStreamedObject(stream, dimensions, tagCubeDimensions);
    WriteStreamedObject(stream, summaries, tagCubeSummaries);
    WriteStreamedObject(stream, facts, tagCubeFactTable);
    WriteTag(stream, tagCubeEnd);
}

// ================================================================ reading
namespace {

// A fact table for the lists read so far. There is no record layout for no dimensions and no
// summaries, and the counts of a saved table are 16-bit.
std::unique_ptr<TFactTable> NewFactTable(const TCubeData& data, Int64 position) {
    const Integer dimCount = data.Dimensions ? data.Dimensions->Count() : 0;
    const Integer sumCount = data.Summaries ? data.Summaries->Count() : 0;
    if (dimCount > 0xFFFF || sumCount > 0xFFFF || dimCount + sumCount == 0) WrongStreamDataError(position);
    return std::make_unique<TFactTable>(static_cast<Word>(dimCount), static_cast<Word>(sumCount));
}

} // namespace

TCubeData ReadCubeData(TStream& stream) {
    const Int64 start = stream.Position();
    CheckTag(stream, tagCubeBegin);
    TCubeData data;
    for (bool done = false; !done;) {
        switch (ReadTag(stream)) {
        case tagCubeEnd:
            done = true;
            break;
        case tagCubeVersion:
            if (const Integer version = ReadInteger(stream);
                version < QuarlexOldestDataVersion || version > QuarlexDataVersion)
                RaiseCubeError(_kvStreamVersionError);
            break;
        case tagCubeDimensions: {
            auto dimensions = std::make_unique<TDimensions>();
            ReadStreamedObject(stream, *dimensions);
            data.Dimensions = std::move(dimensions);
            break;
        }
        case tagCubeSummaries: {
            auto summaries = std::make_unique<TSummaries>();
            ReadStreamedObject(stream, *summaries);
            data.Summaries = std::move(summaries);
            break;
        }
        case tagCubeFactTable: {
            // The table is made for the lists read so far, so they come first; a table of
            // another layout is refused.
            auto facts = NewFactTable(data, stream.Position() - 2);
            ReadStreamedObject(stream, *facts);
            data.FactTable = std::move(facts);
            break;
        }
        default:
            SkipValue(stream);
        }
    }
    // An active cube always has its lists and its table, empty or not; empty ones are not written.
    if (!data.Dimensions) data.Dimensions = std::make_unique<TDimensions>();
    if (!data.Summaries) data.Summaries = std::make_unique<TSummaries>();
    if (!data.FactTable) data.FactTable = NewFactTable(data, start);
    CheckCubeData(*data.Dimensions, *data.Summaries, *data.FactTable, start);
    return data;
}

// ================================================================ checks
namespace {

// A list parallel to the members must have an entry for each of them. Longer lists occur (a
// lookup table that repeats a key inserts a caption for it all the same) and do no harm.
bool Covers(const TBaseArray* list, Integer memberCount) {
    return list != nullptr && list->Count() >= memberCount;
}

bool CheckDimension(const TDimension& dimension) {
    const Integer n = dimension.MemberCount();
    // Member indexes address MemberIDs throughout the engine, also for string keys.
    if (dimension.MemberIDs() == nullptr || dimension.MemberIDs()->Count() != n) return false;
    if (const TIntegerArray* ranks = dimension.DatabaseRanks(); ranks != nullptr && !Covers(ranks, n))
        return false;
    if (const TIntegerArray* parents = dimension.ParentIndexes()) {
        if (dimension.HasParentChild() && !Covers(parents, n)) return false;
        const Integer* p = parents->List();
        for (Integer i = 0; i < parents->Count(); ++i)
            if (p[i] < -1 || p[i] >= n) return false;
    }
    if (const TIntegerArray* used = dimension.UsedMembers()) {
        // A set of member indexes, ascending without repeats.
        const Integer* u = used->List();
        for (Integer i = 0; i < used->Count(); ++i)
            if (u[i] < 0 || u[i] >= n || (i > 0 && u[i] <= u[i - 1])) return false;
    }
    if (const TAttributeList* attributes = dimension.AttributeList()) {
        for (Integer i = 0; i < attributes->Count(); ++i) {
            // An attribute without any captions is what a dimension without members saves.
            const TStringArray* captions = attributes->Captions(i);
            if (n > 0 && !Covers(captions, n)) return false;
        }
    }
    return true;
}

} // namespace

void CheckCubeData(const TDimensions& dimensions, const TSummaries& summaries, const TFactTable& facts,
                   Int64 position) {
    const Integer dimCount = dimensions.Count(), sumCount = summaries.Count();
    if (facts.DimCount() != dimCount || facts.SumCount() != sumCount ||
        Int64(facts.ItemSize()) != Int64(dimCount) * 4 + Int64(sumCount) * 8 ||
        facts.RecordSize() != facts.ItemSize())
        WrongStreamDataError(position);

    std::vector<Cardinal> memberCounts(static_cast<size_t>(dimCount));
    for (Integer d = 0; d < dimCount; ++d) {
        const TDimension* dimension = dimensions.Items(d);
        if (dimension == nullptr || !CheckDimension(*dimension)) WrongStreamDataError(position);
        memberCounts[d] = static_cast<Cardinal>(dimension->MemberCount());
    }
    for (Integer s = 0; s < sumCount; ++s)
        if (summaries.Items(s) == nullptr) WrongStreamDataError(position);

    // Every fact addresses a member of each dimension; an unsigned compare refuses negatives too.
    const Integer records = facts.Count();
    if (records == 0 || dimCount == 0) return;
    const Byte* record = static_cast<const Byte*>(facts.Data());
    const size_t recordSize = static_cast<size_t>(facts.ItemSize());
    for (Integer r = 0; r < records; ++r, record += recordSize) {
        for (Integer d = 0; d < dimCount; ++d) {
            Integer member;
            std::memcpy(&member, record + static_cast<size_t>(d) * 4, 4);
            if (static_cast<Cardinal>(member) >= memberCounts[d]) WrongStreamDataError(position);
        }
    }
}

} // namespace kv
