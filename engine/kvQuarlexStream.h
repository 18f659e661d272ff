#pragma once
// Saved cube data and the saved container.
//
// Cube data is one record of the tagged stream: begin 0x500, the data version, the dimensions,
// the summaries and the fact table as nested objects, end 0x5FF. Version 420 is written; 400 to
// 420 are read. The container is the record every saved file holds (compressed as a whole):
// begin 0x1200, the cube data entry, a view's pivot states and current state, the caller's user
// block, end 0x12FF. The cube writes and reads the container through the routines below; a view
// adds its own entries through the hooks they take.
//
// Saved data is untrusted: after cube data has been read, its objects are checked against one
// another (record size, member indexes, parent indexes, caption lists) before anyone uses them,
// and a mismatch raises the stream-data error.
//
// Included by kvQuarlexCube.h; code includes kvQuarlex.h.

#include <functional>
#include <memory>
#include <vector>

#include "engine/kvQuarlexData.h"

namespace kv {

// ================================================================ cube data
// The data version (QuarlexDataVersion and QuarlexOldestDataVersion) is the cube's.
inline constexpr Word tagCubeBegin = 0x500;
inline constexpr Word tagCubeVersion = 0x505;
inline constexpr Word tagCubeFactTable = 0x514;
inline constexpr Word tagCubeDimensions = 0x519;
inline constexpr Word tagCubeSummaries = 0x51E;
inline constexpr Word tagCubeEnd = 0x5FF;

// The objects of an active cube that saved cube data holds.
struct TCubeData {
    std::unique_ptr<TDimensions> Dimensions;
    std::unique_ptr<TSummaries> Summaries;
    std::unique_ptr<TFactTable> FactTable;
};

// Exactly the bytes WriteCubeData writes. Nil objects and empty ones are not written.
Integer CubeDataSize(const TDimensions* dimensions, const TSummaries* summaries, const TFactTable* facts);
void WriteCubeData(TStream& stream, const TDimensions* dimensions, const TSummaries* summaries,
                   const TFactTable* facts);
// Reads a cube data record into new objects and checks them (CheckCubeData). Lists the record
// does not hold come back empty, never nil; so does a fact table without records. A version
// outside 400 to 420 raises ECubeError "Cannot read from the stream of an early version".
TCubeData ReadCubeData(TStream& stream);
// The stream-data error (at position) unless the objects agree: the fact table's record size and
// counts match the dimensions and summaries; every member index in the fact table, every parent
// index and every used member lies within its dimension's members; member IDs, string keys,
// database ranks, parent indexes and the caption lists cover every member.
void CheckCubeData(const TDimensions& dimensions, const TSummaries& summaries, const TFactTable& facts,
                   Int64 position);

// ================================================================ the saved container
inline constexpr Word tagContainerBegin = 0x1200;
inline constexpr Word tagContainerCubeData = 0x1205;
inline constexpr Word tagContainerPivotStates = 0x120A;
inline constexpr Word tagContainerCurrentState = 0x120F;
inline constexpr Word tagContainerUserData = 0x1214;
inline constexpr Word tagContainerEnd = 0x12FF;

// Where a reader puts the user block of a container: nowhere (the block is skipped), a buffer of
// the caller's with its capacity, or a byte vector that takes the block whole. A stored block
// larger than the buffer is refused with the stream-data error and nothing is copied; Length
// then still tells how large it was.
class TUserDataTarget {
public:
    TUserDataTarget() = default;
    TUserDataTarget(void* data, Integer capacity) : FData(data), FCapacity(data ? capacity : 0) {}
    explicit TUserDataTarget(std::vector<Byte>* bytes) : FBytes(bytes) {}

    bool Wanted() const { return FData != nullptr || FBytes != nullptr; }
    // True once a block was copied.
    bool Found() const { return FFound; }
    // The length of the last block met, -1 before any.
    Integer Length() const { return FLength; }
    // Reads the binary value after its tag (type byte, length, bytes), or skips it when the block
    // is not wanted.
    void Read(TStream& stream);
    // A block of that length can be taken (a caller's buffer holds only its capacity).
    bool Fits(Int64 length) const { return FBytes != nullptr || length <= FCapacity; }
    // Takes a block read earlier (which must fit).
    void Assign(const std::vector<Byte>& bytes);

private:
    void* FData = nullptr;
    Integer FCapacity = 0;
    std::vector<Byte>* FBytes = nullptr;
    bool FFound = false;
    Integer FLength = -1;
};

// Writes the extra entries of a container (a view's pivot states) between the cube data and the
// user block.
using TContainerEntriesWriter = std::function<void(TStream& stream)>;
// Reads one entry of a container that is neither cube data nor the user block, with the stream
// positioned at its value (after the tag). Returns false to have the value skipped. CubeDataRead
// tells whether this container's cube data has been read already.
using TContainerEntryReader = std::function<bool(TStream& stream, Word tag, bool cubeDataRead)>;

// Writes a container record: begin; the cube data entry when cubeData is given and its size is
// above 0; whatever entries writes; the user block when data is given and len > 0; end.
void WriteContainer(TStream& stream, const TStreamedObject* cubeData, const TContainerEntriesWriter& entries,
                    const void* data, Integer len);

// Reads a container record from the stream's position. The begin tag must come first. At the
// cube data entry (whose value must be a nested object) readCubeData is called with a stream
// that ends where the entry ends; without it the entry is skipped. The user block goes to
// userData; other entries go to entries, or are skipped. Returns whether cube data was read.
bool ReadContainer(TStream& stream, const std::function<void(TStream&)>& readCubeData,
                   const TContainerEntryReader& entries, TUserDataTarget& userData);

// Only the user block of a compressed container: decompresses the stream from its position to
// its end and reads the user block into userData; cube data and everything else is skipped.
// Returns whether a block was found and copied.
bool ReadContainerUserData(TStream& compressed, TUserDataTarget& userData);

} // namespace kv
