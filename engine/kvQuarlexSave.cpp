// The saved container, and the cube's saving and loading through it: streams, files and the
// caller's user block.

#include "engine/kvCompress.h"
#include "engine/kvQuarlex.h"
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
    bool cubeDataRead = false;
    try {
        cubeDataRead = kv::ReadContainer(
            Stream,
            [this, &alive](TStream& stream) {
                if (FActive) Deactivate();
                Application()->ProcessMessages();
                if (alive.expired()) Abort();
                DoBeforeOpen();
                ReadStream(stream);
            },
            Entries, UserData);
    } catch (...) {
        if (!alive.expired()) AbandonLoad();
        throw;
    }
    if (!cubeDataRead) return;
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
    try {
        UnCompressStream(Stream, container);
    } catch (...) {
        AbandonLoad();
        throw;
    }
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

} // namespace kv
