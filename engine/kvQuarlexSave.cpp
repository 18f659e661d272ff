// The saved container, and the cube's saving and loading through it: streams, files and the
// caller's user block.

#include <cstring>
#include <optional>

#include "engine/kvCompress.h"
#include "engine/kvQuarlex.h"
#include "engine/kvQuarlexRestorePrivate.h"
#include "foundation/kvResStr.h"

namespace kv {

// ================================================================ TUserDataTarget
void TUserDataTarget::Read(TStream& stream) {
    if (!Wanted()) {
        SkipValue(stream);
        return;
    }
    if (ReadValueType(stream) != TkvValueType::vtBinary) InvalidPropError();
    const Int64 position = stream.Position();
    Cardinal length;
    stream.ReadBuffer(&length, 4);
    if (Int64(length) > BytesLeft(stream) || length > Cardinal(MaxStreamLength))
        WrongStreamDataError(position);
    FLength = static_cast<Integer>(length);
    if (FBytes != nullptr) {
        std::vector<Byte> bytes(length);
        stream.ReadBuffer(bytes.data(), length);
        *FBytes = std::move(bytes);
    } else {
        // The caller's buffer is only as large as it says.
        if (FLength > FCapacity) WrongStreamDataError(position);
        stream.ReadBuffer(FData, length);
    }
    FFound = true;
}

void TUserDataTarget::Assign(const std::vector<Byte>& bytes) {
    FLength = static_cast<Integer>(bytes.size());
    if (FBytes != nullptr)
        *FBytes = bytes;
    else if (FData != nullptr && !bytes.empty())
        std::memcpy(FData, bytes.data(), bytes.size());
    FFound = true;
}

// ================================================================ the container
void WriteContainer(TStream& stream, const TStreamedObject* cubeData, const TContainerEntriesWriter& entries,
                    const void* data, Integer len) {
    WriteTag(stream, tagContainerBegin);
    WriteStreamedObject(stream, cubeData, tagContainerCubeData);
    if (entries) entries(stream);
    if (data != nullptr && len > 0) {
        WriteTag(stream, tagContainerUserData);
        WriteBinary(stream, data, len);
    }
    WriteTag(stream, tagContainerEnd);
}

namespace {

// Hands the window of a nested object to a reading routine.
class TObjectReader final : public TStreamedObject {
public:
    explicit TObjectReader(const std::function<void(TStream&)>& read) : FRead(read) {}
    void ReadStream(TStream& stream) override { FRead(stream); }

private:
    const std::function<void(TStream&)>& FRead;
};

// Writes the cube data of a cube as a nested object.
class TCubeDataWriter final : public TStreamedObject {
public:
    explicit TCubeDataWriter(const TCustomQuarlex& cube) : FCube(cube) {}
    void WriteStream(TStream& stream) const override { FCube.WriteStream(stream); }
    Integer StreamSize() const override { return FCube.StreamSize(); }

private:
    const TCustomQuarlex& FCube;
};

// The hourglass for the length of a file operation, put back also on failure.
class THourGlass {
public:
    THourGlass() : FSaved(ScreenCursor()) { SetScreenCursor(crHourGlass); }
    ~THourGlass() { SetScreenCursor(FSaved); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

private:
    TCursor FSaved;
};

} // namespace

bool ReadContainer(TStream& stream, const std::function<void(TStream&)>& readCubeData,
                   const TContainerEntryReader& entries, TUserDataTarget& userData) {
    CheckTag(stream, tagContainerBegin);
    bool cubeDataRead = false;
    for (;;) {
        const Word tag = ReadTag(stream);
        switch (tag) {
        case tagContainerEnd:
            return cubeDataRead;
        case tagContainerCubeData:
            if (readCubeData) {
                TObjectReader reader(readCubeData);
                ReadStreamedObject(stream, reader);
                cubeDataRead = true;
            } else {
                SkipValue(stream);
            }
            break;
        case tagContainerUserData:
            userData.Read(stream);
            break;
        default:
            if (!entries || !entries(stream, tag, cubeDataRead)) SkipValue(stream);
        }
    }
}

bool ReadContainerUserData(TStream& compressed, TUserDataTarget& userData) {
    TMemoryStream container;
    UnCompressStream(compressed, container);
    container.SetPosition(0);
    ReadContainer(container, nullptr, nullptr, userData);
    return userData.Found();
}

// ================================================================ TCustomQuarlex: cube data
Integer TCustomQuarlex::StreamSize() const {
    return CubeDataSize(FDimensions.get(), FSummaries.get(), FFactTable.get());
}

void TCustomQuarlex::WriteStream(TStream& Stream) const {
    if (!FActive) RaiseCubeError(_kvCantSaveInactiveCube);
    WriteCubeData(Stream, FDimensions.get(), FSummaries.get(), FFactTable.get());
}

void TCustomQuarlex::ReadStream(TStream& Stream) {
    TCubeData data = ReadCubeData(Stream);
    // Views hold on to the objects of an active cube: they let go when it closes.
    if (FActive) Deactivate();
    Clear();
    FDimensions = std::move(data.Dimensions);
    FSummaries = std::move(data.Summaries);
    FFactTable = std::move(data.FactTable);
}

// ================================================================ TCustomQuarlex: the container
void TCustomQuarlex::WriteContainer(TStream& Stream, bool WithCubeData,
                                    const TContainerEntriesWriter& Entries, const void* Data,
                                    Integer Len) const {
    if (WithCubeData && !FActive) RaiseCubeError(_kvCantSaveInactiveCube);
    const TCubeDataWriter cubeData(*this);
    kv::WriteContainer(Stream, WithCubeData ? &cubeData : nullptr, Entries, Data, Len);
}

void TCustomQuarlex::ReadContainer(TStream& Stream, const TContainerEntryReader& Entries,
                                   TUserDataTarget& UserData) {
    // A build lets the application handle messages; a load asked for meanwhile would pull the
    // objects from under the build.
    if (FBuilding) Abort();
    // Pending messages are handled before the cube opens, and one of them may free the cube.
    const std::weak_ptr<void> alive = LifeToken();
    // The cube is left alone until its data entry is reached: a stream refused before that (one
    // that is no container at all, most often) costs the user nothing of what is open.
    bool touched = false;
    bool cubeDataRead = false;
    try {
        cubeDataRead = kv::ReadContainer(
            Stream,
            [this, &alive, &touched](TStream& stream) {
                touched = true;
                if (FActive) Deactivate();
                Application()->ProcessMessages();
                if (alive.expired()) Abort();
                DoBeforeOpen();
                ReadStream(stream);
            },
            Entries, UserData);
    } catch (...) {
        if (touched && !alive.expired()) AbandonLoad();
        throw;
    }
    if (!cubeDataRead) return;
    FActive = true;
    DoAfterOpen();
    StateChanged();
    NotifyLinkedControls(TQuarlexEvent::keReadFromStream);
}

void TCustomQuarlex::OpenWithCubeData(TCubeData Data) {
    if (FBuilding) Abort();
    const std::weak_ptr<void> alive = LifeToken();
    try {
        if (FActive) Deactivate();
        Application()->ProcessMessages();
        if (alive.expired()) Abort();
        DoBeforeOpen();
        Clear();
        FDimensions = std::move(Data.Dimensions);
        FSummaries = std::move(Data.Summaries);
        FFactTable = std::move(Data.FactTable);
    } catch (...) {
        if (!alive.expired()) AbandonLoad();
        throw;
    }
    FActive = true;
    DoAfterOpen();
    StateChanged();
    NotifyLinkedControls(TQuarlexEvent::keReadFromStream);
}

void TCustomQuarlex::AbandonLoad() noexcept {
    // An active cube closes the ordinary way, so its views let go of its objects; a handler that
    // fails then must not keep the cube open.
    if (FActive) {
        try {
            Deactivate();
        } catch (...) {
        }
        if (FActive) {
            FActive = false;
            Clear();
            try {
                NotifyLinkedControls(TQuarlexEvent::keSourceChange);
            } catch (...) {
            }
        }
    }
    // Objects read from the failed container were never shown to anyone.
    Clear();
}

void TCustomQuarlex::WriteCommonStream(TStream& Stream, const void* Data, Integer Len) const {
    WriteContainer(Stream, true, nullptr, Data, Len);
}

void TCustomQuarlex::ReadCommonStream(TStream& Stream, TUserDataTarget& UserData) {
    ReadContainer(Stream, nullptr, UserData);
}

// ================================================================ TCustomQuarlex: streams and files
void TCustomQuarlex::SaveToStream(TStream& Stream, const void* Data, Integer Len) const {
    TMemoryStream container;
    // The container's size is known up front: begin, cube data entry, user block, end.
    if (FActive) {
        const Int64 user = Data != nullptr && Len > 0 && Len <= MaxStreamLength ? Int64(Len) + 7 : 0;
        container.SetCapacity(4 + Int64(StreamSize()) + 7 + user);
    }
    WriteCommonStream(container, Data, Len);
    container.SetPosition(0);
    CompressStream(container, Stream);
}

void TCustomQuarlex::SaveToFile(const String& FileName, const void* Data, Integer Len) const {
    // Refused before the file is touched.
    if (!FActive) RaiseCubeError(_kvCantSaveInactiveCube);
    THourGlass hourGlass;
    SaveFileSafely(FileName, [&](TStream& stream) { SaveToStream(stream, Data, Len); });
}

void TCustomQuarlex::LoadFromStream(TStream& Stream, TUserDataTarget& UserData) {
    if (FBuilding) Abort();
    TMemoryStream container;
    UnCompressStream(Stream, container);
    container.SetPosition(0);
    ReadCommonStream(container, UserData);
}

void TCustomQuarlex::LoadFromStream(TStream& Stream) {
    TUserDataTarget none;
    LoadFromStream(Stream, none);
}

Integer TCustomQuarlex::LoadFromStream(TStream& Stream, void* Data, Integer Capacity) {
    TUserDataTarget target(Data, Capacity);
    LoadFromStream(Stream, target);
    return target.Found() ? target.Length() : 0;
}

void TCustomQuarlex::LoadFromStream(TStream& Stream, std::vector<Byte>& Data) {
    TUserDataTarget target(&Data);
    LoadFromStream(Stream, target);
    if (!target.Found()) Data.clear();
}

void TCustomQuarlex::LoadFromFile(const String& FileName, TUserDataTarget& UserData) {
    THourGlass hourGlass;
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file, UserData);
}

void TCustomQuarlex::LoadFromFile(const String& FileName) {
    TUserDataTarget none;
    LoadFromFile(FileName, none);
}

Integer TCustomQuarlex::LoadFromFile(const String& FileName, void* Data, Integer Capacity) {
    TUserDataTarget target(Data, Capacity);
    LoadFromFile(FileName, target);
    return target.Found() ? target.Length() : 0;
}

void TCustomQuarlex::LoadFromFile(const String& FileName, std::vector<Byte>& Data) {
    TUserDataTarget target(&Data);
    LoadFromFile(FileName, target);
    if (!target.Found()) Data.clear();
}

// ================================================================ user data only
bool TCustomQuarlex::LoadUserDataFromStream(TStream& Stream, void* Data, Integer Capacity, Integer* Length) {
    TUserDataTarget target(Data, Capacity);
    auto report = [&] {
        if (Length != nullptr) *Length = target.Length() > 0 ? target.Length() : 0;
    };
    try {
        ReadContainerUserData(Stream, target);
    } catch (...) {
        report();
        throw;
    }
    report();
    return target.Found();
}

bool TCustomQuarlex::LoadUserDataFromStream(TStream& Stream, std::vector<Byte>& Data) {
    TUserDataTarget target(&Data);
    return ReadContainerUserData(Stream, target);
}

bool TCustomQuarlex::LoadUserDataFromFile(const String& FileName, void* Data, Integer Capacity,
                                          Integer* Length) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadUserDataFromStream(file, Data, Capacity, Length);
}

bool TCustomQuarlex::LoadUserDataFromFile(const String& FileName, std::vector<Byte>& Data) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadUserDataFromStream(file, Data);
}

// ================================================================ TGridInfo: the container
void TGridInfo::WriteCommonStream(TStream& Stream, Integer Flags, const void* Data, Integer Len) {
    if (Flags == 0) return;
    if (!GetActive()) throw Exception(LoadResString(_kvecCantSaveInactiveGrid));
    FCube->WriteContainer(
        Stream, (Flags & sfCubeData) != 0,
        [&](TStream& stream) {
            if ((Flags & sfPivotStates) != 0)
                WriteStreamedObject(stream, FPivotStates.get(), tagContainerPivotStates);
            if ((Flags & sfCurrentState) != 0) {
                const std::unique_ptr<TPivotState> current = CreateCurrentPivotState();
                WriteStreamedObject(stream, current.get(), tagContainerCurrentState);
            }
        },
        Data, Len);
}

namespace {

// Everything a view's container holds, read and checked before any of it is used.
struct TViewContainer {
    std::optional<TCubeData> CubeData;
    std::unique_ptr<TPivotStates> PivotStates;
    std::unique_ptr<TPivotState> CurrentState;
    std::optional<std::vector<Byte>> UserData;
};

// Reads a cube data record inside the window of its entry.
class TCubeDataReader final : public TStreamedObject {
public:
    explicit TCubeDataReader(std::optional<TCubeData>& data) : FData(data) {}
    void ReadStream(TStream& stream) override { FData = ReadCubeData(stream); }

private:
    std::optional<TCubeData>& FData;
};

TViewContainer ParseViewContainer(TStream& stream, bool viewActive, const TUserDataTarget& userData) {
    TViewContainer result;
    CheckTag(stream, tagContainerBegin);
    auto needCube = [&] {
        if (!result.CubeData && !viewActive) throw Exception(LoadResString(_kvCantRestoreInactiveGrid));
    };
    for (;;) {
        const Int64 position = stream.Position();
        const Word tag = ReadTag(stream);
        switch (tag) {
        case tagContainerEnd:
            return result;
        case tagContainerCubeData: {
            result.CubeData.reset();
            TCubeDataReader reader(result.CubeData);
            ReadStreamedObject(stream, reader);
            if (!result.CubeData) WrongStreamDataError(position);
            break;
        }
        case tagContainerPivotStates:
            needCube();
            result.PivotStates = std::make_unique<TPivotStates>(nullptr);
            ReadStreamedObject(stream, *result.PivotStates);
            break;
        case tagContainerCurrentState:
            needCube();
            result.CurrentState = std::make_unique<TPivotState>();
            ReadStreamedObject(stream, *result.CurrentState);
            break;
        case tagContainerUserData: {
            if (!userData.Wanted()) {
                SkipValue(stream);
                break;
            }
            std::vector<Byte> bytes;
            TUserDataTarget read(&bytes);
            read.Read(stream);
            // The caller's buffer is only as large as it says.
            if (!userData.Fits(Int64(bytes.size()))) WrongStreamDataError(position);
            result.UserData = std::move(bytes);
            break;
        }
        default:
            SkipValue(stream);
        }
    }
}

void CommitViewContainer(TGridInfo& view, TViewContainer& container, TUserDataTarget& userData) {
    if (container.CubeData) view.Cube()->OpenWithCubeData(std::move(*container.CubeData));
    // The layout first: a state the view cannot hold leaves the layout as it was, and then the
    // pivot states and the caller's buffer are not touched either.
    if (container.CurrentState) {
        // Over the new cube's default layout, whose trees need not be kept for a failure: it
        // can be built again.
        if (container.CubeData)
            RestorePivotStateOverDefaults(view, container.CurrentState.get());
        else
            view.RestorePivotState(container.CurrentState.get());
    }
    if (container.PivotStates) view.PivotStates()->Swap(*container.PivotStates);
    if (container.UserData) userData.Assign(*container.UserData);
}

} // namespace

void TGridInfo::ReadCommonStream(TStream& Stream, TUserDataTarget& UserData) {
    // Cube data has no cube to go to, and pivot states no cube to apply to.
    if (FCube == nullptr) throw Exception(LoadResString(_kvCantRestoreInactiveGrid));
    TViewContainer container = ParseViewContainer(Stream, GetActive(), UserData);
    CommitViewContainer(*this, container, UserData);
}

void TGridInfo::SaveToStream(TStream& Stream, Integer Flags, const void* Data, Integer Len) {
    TMemoryStream container;
    WriteCommonStream(container, Flags, Data, Len);
    container.SetPosition(0);
    CompressStream(container, Stream);
}

void TGridInfo::SaveToFile(const String& FileName, Integer Flags, const void* Data, Integer Len) {
    // Refused before the file is touched.
    if (Flags != 0 && !GetActive()) throw Exception(LoadResString(_kvecCantSaveInactiveGrid));
    THourGlass hourGlass;
    SaveFileSafely(FileName, [&](TStream& stream) { SaveToStream(stream, Flags, Data, Len); });
}

void TGridInfo::LoadFromStream(TStream& Stream, TUserDataTarget& UserData) {
    if (FCube == nullptr) throw Exception(LoadResString(_kvCantRestoreInactiveGrid));
    TMemoryStream container;
    UnCompressStream(Stream, container);
    container.SetPosition(0);
    TViewContainer parsed = ParseViewContainer(container, GetActive(), UserData);
    // The container's bytes are not needed any more: a load holds the old cube, the new one
    // and the states, not the container besides.
    container.Clear();
    CommitViewContainer(*this, parsed, UserData);
}

void TGridInfo::LoadFromStream(TStream& Stream) {
    TUserDataTarget none;
    LoadFromStream(Stream, none);
}

Integer TGridInfo::LoadFromStream(TStream& Stream, void* Data, Integer Capacity) {
    TUserDataTarget target(Data, Capacity);
    LoadFromStream(Stream, target);
    return target.Found() ? target.Length() : 0;
}

void TGridInfo::LoadFromStream(TStream& Stream, std::vector<Byte>& Data) {
    TUserDataTarget target(&Data);
    LoadFromStream(Stream, target);
    if (!target.Found()) Data.clear();
}

void TGridInfo::LoadFromFile(const String& FileName, TUserDataTarget& UserData) {
    THourGlass hourGlass;
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file, UserData);
}

void TGridInfo::LoadFromFile(const String& FileName) {
    TUserDataTarget none;
    LoadFromFile(FileName, none);
}

Integer TGridInfo::LoadFromFile(const String& FileName, void* Data, Integer Capacity) {
    TUserDataTarget target(Data, Capacity);
    LoadFromFile(FileName, target);
    return target.Found() ? target.Length() : 0;
}

void TGridInfo::LoadFromFile(const String& FileName, std::vector<Byte>& Data) {
    TUserDataTarget target(&Data);
    LoadFromFile(FileName, target);
    if (!target.Found()) Data.clear();
}

} // namespace kv
