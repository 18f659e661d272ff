// The saved container: the cube's saving and loading through streams and files, loading as a way
// into the active state, the user block, entries of a view, and damaged input.
#include "PersistFixture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

#include <unistd.h>

#include "engine/kvCompress.h"

using namespace persist_test;
namespace fs = std::filesystem;

namespace {

// Records the cube's notifications.
class TLinkedControl : public TComponent, public TMessageReceiver {
public:
    // FLog is a reference, so the caller's vector must outlive the control. The low byte of WParam
    // indexes the names in the order listed.
    explicit TLinkedControl(std::vector<String>& log) : TComponent(nullptr), FLog(log) {
        SetMessageHandler(CM_QUARLEX, [this](TMessage& m) {
            static const char* names[] = {"keStateChanged", "keDimensionMapChanged", "keSourceChange",
                                          "keReadFromStream", "keFactTableChanged"};
            FLog.push_back(names[m.WParam & 0xFF]);
        });
    }

private:
    std::vector<String>& FLog;
};

// Makes an active cube without any database by adopting sample data with the given number of
// facts, twelve by default.
std::unique_ptr<TPersistCube> ActiveCube(Integer facts = 12) {
    auto cube = std::make_unique<TPersistCube>(nullptr);
    cube->Adopt(SampleCubeData(facts));
    return cube;
}

String Saved(const TCustomQuarlex& cube, const String& user = "") {
    TStringStream stream;
    cube.SaveToStream(stream, user.empty() ? nullptr : user.data(), Integer(user.size()));
    return stream.DataString();
}

// Saved streams are compressed as a whole. This helper exposes the raw container so tests can
// inspect or edit it.
String Uncompressed(const String& compressed) {
    const auto bytes = UnCompressBuffer(compressed.data(), compressed.size());
    return String(bytes.begin(), bytes.end());
}

// Wraps an edited container back into the compressed form that LoadFromStream expects.
String Compressed(const String& container) {
    const auto bytes = CompressBuffer(container.data(), container.size());
    return String(bytes.begin(), bytes.end());
}

// "Cleared" means that, besides being inactive, the cube holds no dimensions, summaries or fact
// table.
void ExpectInactiveAndCleared(const TCustomQuarlex& cube) {
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(cube.Dimensions(), nullptr);
    EXPECT_EQ(cube.Summaries(), nullptr);
    EXPECT_EQ(cube.FactTable(), nullptr);
}

class PersistFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, named from the process id and the test name. The folder
        // is removed before and after the test, so leftovers from earlier runs cannot change what
        // Entries reports.
        FDir = fs::temp_directory_path() / ("kv-persist-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    String Path(const char* name) const { return (FDir / name).string(); }
    static String FileBytes(const String& path) {
        std::ifstream in(path, std::ios::binary);
        return String(std::istreambuf_iterator<char>(in), {});
    }
    // The names are sorted so that comparisons do not depend on the order of the directory
    // listing.
    std::vector<String> Entries() const {
        std::vector<String> names;
        for (const auto& entry : fs::directory_iterator(FDir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path FDir;
};

} // namespace

TEST(PersistContainer, SaveLoadAndSaveAgainGiveTheSameBytes) {
    const auto original = ActiveCube();
    // The explicit length of 10 keeps the embedded NUL and the two bytes after it; the literal
    // alone would end at "layout:".
    const String user("layout:\x00\x01\x02", 10);
    const String saved = Saved(*original, user);

    // The container: begin, the cube data entry sized as the cube says, the user block, end.
    const String container = Uncompressed(saved);
    // The container starts with five fixed header bytes. The next four bytes, copied into an
    // Integer, hold the size of the cube data entry, and this must equal StreamSize(). The
    // container ends with a fixed two-byte end marker.
    EXPECT_EQ(container.substr(0, 5), String("\x00\x12\x05\x12\x13", 5));
    Integer size;
    std::memcpy(&size, container.data() + 5, 4);
    EXPECT_EQ(size, original->StreamSize());
    EXPECT_EQ(container.substr(container.size() - 2), String("\xFF\x12", 2));

    TPersistCube loaded(nullptr);
    TStringStream in(saved);
    char buffer[32] = {};
    // With a 32-byte buffer, the load returns the user block's length, 10, and copies the block to
    // the start of the buffer.
    EXPECT_EQ(loaded.LoadFromStream(in, buffer, sizeof buffer), Integer(user.size()));
    EXPECT_EQ(String(buffer, user.size()), user);
    ASSERT_TRUE(loaded.Active());
    EXPECT_EQ(loaded.FactTable()->Count(), 12);
    EXPECT_EQ(Saved(loaded, user), saved);
    // Saves without a user block also agree, so the cube data itself round-trips and not just the
    // user bytes.
    EXPECT_EQ(Saved(loaded), Saved(*original));
}

TEST(PersistContainer, LoadingIsAWayIntoTheActiveState) {
    const String saved = Saved(*ActiveCube());
    // The target is an active cube with 3 facts, so the load must close it before opening the
    // 12-fact data.
    auto cube = ActiveCube(3);
    std::vector<String> log;
    TLinkedControl control(log);
    cube->AddLinkedControl(&control);
    cube->BeforeClose = [&](TObject*) { log.push_back("BeforeClose"); };
    cube->AfterClose = [&](TObject*) { log.push_back("AfterClose"); };
    cube->BeforeOpen = [&](TObject*) {
        log.push_back("BeforeOpen");
        EXPECT_FALSE(cube->Active());
    };
    cube->AfterOpen = [&](TObject*) {
        log.push_back("AfterOpen");
        EXPECT_TRUE(cube->Active());
        EXPECT_EQ(cube->FactTable()->Count(), 12);
    };
    TStringStream in(saved);
    cube->LoadFromStream(in);
    // Expected order: source change, then the close, then source change again, then the open.
    // keReadFromStream comes last, after AfterOpen.
    EXPECT_EQ(log, (std::vector<String>{"keSourceChange", "BeforeClose", "AfterClose", "keSourceChange",
                                        "BeforeOpen", "AfterOpen", "keReadFromStream"}));
}

TEST(PersistContainer, AContainerWithoutCubeDataLeavesTheCubeAlone) {
    TPersistCube cube(nullptr);
    const char user[] = "only this";
    TStringStream container;
    // Passing false writes a container with no cube data entry. Here the user block is 10 bytes,
    // because sizeof counts the terminating NUL.
    cube.WriteContainer(container, false, nullptr, user, sizeof user);
    bool opened = false;
    cube.BeforeOpen = [&](TObject*) { opened = true; };
    container.SetPosition(0);
    std::vector<Byte> bytes;
    TUserDataTarget target(&bytes);
    // The reader hands the user bytes to the target but finds no cube data, so BeforeOpen never
    // fires and the cube stays inactive.
    cube.ReadCommonStream(container, target);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(cube.Active());
    EXPECT_EQ(String(bytes.begin(), bytes.end()), String(user, sizeof user));

    // With cube data asked for, an inactive cube refuses before writing anything.
    TStringStream refused;
    // The size of the output is checked to show that the refusal happens before the header is
    // written.
    EXPECT_THROW(cube.WriteContainer(refused, true, nullptr, nullptr, 0), ECubeError);
    EXPECT_EQ(refused.Size(), 0);
}

// A view writes its pivot states between the cube data and the user block; the cube's reader
// passes over them, a view's reader is handed them.
TEST(PersistContainer, EntriesOfAViewAreWrittenAndHandedBack) {
    const auto cube = ActiveCube();
    TStringStream written;
    // The callback writes three entries after the cube data: pivot states, an entry with the
    // unknown tag 0x1201 holding a string, and a current state.
    cube->WriteContainer(
        written, true,
        [](TStream& stream) {
            WriteStreamedObject(stream, Ints({1, 2, 3}).get(), tagContainerPivotStates);
            WriteTag(stream, 0x1201);
            WriteString(stream, "an entry nobody knows");
            WriteStreamedObject(stream, Ints({4}).get(), tagContainerCurrentState);
        },
        "u", 1);

    TPersistCube plain(nullptr);
    written.SetPosition(0);
    TUserDataTarget none;
    // A target built with no storage simply drops the user block. The plain reader skips every
    // view entry and still activates.
    plain.ReadCommonStream(written, none);
    EXPECT_TRUE(plain.Active());

    TPersistCube viewed(nullptr);
    std::vector<std::pair<Word, bool>> seen;
    std::vector<Integer> states;
    written.SetPosition(0);
    std::vector<Byte> user;
    TUserDataTarget target(&user);
    // The callback is called for each entry it meets, with the entry's tag and whether cube data
    // has already been read. It reads only pivot states and returns false for the other tags,
    // which leaves those entries for the reader to pass over.
    viewed.ReadContainer(
        written,
        [&](TStream& stream, Word tag, bool cubeDataRead) {
            seen.emplace_back(tag, cubeDataRead);
            if (tag != tagContainerPivotStates) return false;
            TIntegerArray array;
            ReadStreamedObject(stream, array);
            for (Integer i = 0; i < array.Count(); ++i)
                states.push_back(array.GetItem(i));
            return true;
        },
        target);
    EXPECT_TRUE(viewed.Active());
    // All three tags reach the callback, each one after the cube data, and they arrive in the
    // order they were written.
    EXPECT_EQ(seen, (std::vector<std::pair<Word, bool>>{
                        {tagContainerPivotStates, true}, {0x1201, true}, {tagContainerCurrentState, true}}));
    EXPECT_EQ(states, (std::vector<Integer>{1, 2, 3}));
    EXPECT_EQ(user, std::vector<Byte>{'u'});
}

TEST(PersistContainer, UserBlockLargerThanTheBufferIsRefused) {
    const String user(100, 'x');
    const String saved = Saved(*ActiveCube(), user);

    char small[50];
    std::memset(small, '-', sizeof small);
    Integer length = 0;
    TStringStream a(saved);
    // A 100-byte block cannot fit in 50 bytes. The call throws but still reports the length as
    // 100, and the '-' fill shows that nothing was copied.
    EXPECT_THROW(TCustomQuarlex::LoadUserDataFromStream(a, small, sizeof small, &length), kv::EStreamError);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(String(small, sizeof small), String(50, '-'));

    char exact[100];
    TStringStream b(saved);
    // A buffer of exactly the block's size is enough.
    EXPECT_TRUE(TCustomQuarlex::LoadUserDataFromStream(b, exact, sizeof exact, &length));
    EXPECT_EQ(String(exact, 100), user);

    // Loading the cube with a buffer too small fails as a whole.
    auto cube = ActiveCube(3);
    TStringStream c(saved);
    // The failure comes at the user block, after the cube data was read, so the cube ends up
    // inactive and cleared and the buffer stays untouched.
    EXPECT_THROW(cube->LoadFromStream(c, small, sizeof small), kv::EStreamError);
    ExpectInactiveAndCleared(*cube);
    EXPECT_EQ(String(small, sizeof small), String(50, '-'));
}

TEST_F(PersistFiles, FilesWithAndWithoutUserData) {
    const auto cube = ActiveCube();
    const String with = Path("with.vx"), without = Path("without.vx");
    cube->SaveToFile(with, "abc", 3);
    cube->SaveToFile(without);
    // The cursor check shows that saving restores the default screen cursor.
    EXPECT_EQ(ScreenCursor(), crDefault);

    std::vector<Byte> bytes;
    EXPECT_TRUE(TCustomQuarlex::LoadUserDataFromFile(with, bytes));
    EXPECT_EQ(bytes, (std::vector<Byte>{'a', 'b', 'c'}));
    char buffer[4] = {'-', '-', '-', '-'};
    Integer length = -5;
    // For a file without a user block, the buffer form returns false, sets the length from -5 to
    // 0, and leaves the buffer as it was.
    EXPECT_FALSE(TCustomQuarlex::LoadUserDataFromFile(without, buffer, sizeof buffer, &length));
    EXPECT_EQ(String(buffer, 4), "----");
    EXPECT_EQ(length, 0);

    TPersistCube loaded(nullptr);
    std::vector<Byte> user{'z'};
    // Loading a file that has no user block empties a vector that held a byte beforehand.
    loaded.LoadFromFile(without, user);
    EXPECT_TRUE(loaded.Active());
    EXPECT_TRUE(user.empty());
    EXPECT_EQ(loaded.LoadFromFile(with, buffer, sizeof buffer), 3);
    EXPECT_EQ(String(buffer, 3), "abc");
    // The file holds exactly the bytes of a stream save with the same user block.
    EXPECT_EQ(FileBytes(with), Saved(*cube, "abc"));
    EXPECT_EQ(ScreenCursor(), crDefault);

    EXPECT_THROW(loaded.LoadFromFile(Path("missing.vx")), EFOpenError);
}

TEST_F(PersistFiles, AFailedSaveLeavesTheOldFileAsItWas) {
    const String target = Path("cube.vx");
    {
        std::ofstream out(target, std::ios::binary);
        out << "old contents";
    }
    // Inactive: refused before the folder is touched.
    TPersistCube inactive(nullptr);
    EXPECT_THROW(inactive.SaveToFile(target), ECubeError);
    // Active, but the user block cannot be written: the save fails half way.
    const auto cube = ActiveCube();
    // An 8-byte array passed with a length of 0x7FFFFFFF makes writing the user block fail after
    // the cube data has been written.
    static const char someBytes[8] = {};
    EXPECT_THROW(cube->SaveToFile(target, someBytes, 0x7FFFFFFF), plat::Exception);
    EXPECT_EQ(FileBytes(target), "old contents");
    // Only cube.vx remains in the folder, so no partial or temporary file is left behind.
    EXPECT_EQ(Entries(), std::vector<String>{"cube.vx"});
    EXPECT_EQ(ScreenCursor(), crDefault);

    // A later successful save over the same path still works and loads back.
    cube->SaveToFile(target);
    TPersistCube loaded(nullptr);
    loaded.LoadFromFile(target);
    EXPECT_TRUE(loaded.Active());
}

// Each case fails at a different stage. Refused before its cube data entry is read, the load
// leaves the active cube as it was: same objects, nothing told to its views. Failing later, it
// leaves the cube inactive and cleared, and its views hear that it closed.
TEST(PersistContainer, AFailedLoadLeavesTheCubeAloneOrInactiveAndCleared) {
    // The damaged cases edit single bytes of the uncompressed container at fixed offsets and then
    // compress it again. cubeData is the offset where the cube data entry's contents begin.
    const String container = Uncompressed(Saved(*ActiveCube(), "user"));
    const size_t cubeData = 9; // begin tag, entry tag, type byte, size
    String badBegin = container;
    // Changing the first byte means the begin tag no longer matches.
    badBegin[0] = 0x01;
    String badEntryType = container;
    // Offset 4 is the type byte of the cube data entry.
    badEntryType[4] = char(TkvValueType::vtBinary); // the cube data entry is no object
    String badVersion = container;
    badVersion[cubeData + 5] = char(0xA5); // 421
    String badFacts = container;
    const size_t factsAt = badFacts.find(String("\x14\x05\x13", 3));
    ASSERT_NE(factsAt, String::npos);
    // Flipping bit 0x40 of the first byte after this pattern changes the fact table's size.
    badFacts[factsAt + 3] ^= 0x40; // the fact table's size: its window no longer fits
    String badUser = container;
    badUser[badUser.size() - 11] = char(TkvValueType::vtString); // type byte of the user block
    // A fixed seed makes the garbage input the same on every run.
    std::mt19937 rng(1200);
    String garbage(3000, '\0');
    for (char& c : garbage)
        c = char(rng());

    // The third field is true for cases that must fail before the cube data entry is read; those
    // must leave the cube untouched.
    const std::tuple<const char*, String, bool> cases[] = {
        {"begin tag", Compressed(badBegin), true},
        {"empty", Compressed(String()), true},
        {"no container at all", garbage, true},
        {"cube data entry of another type", Compressed(badEntryType), true},
        {"version", Compressed(badVersion), false},
        {"fact table", Compressed(badFacts), false},
        {"after the cube data", Compressed(badUser), false},
        {"cut short", Compressed(container.substr(0, container.size() - 1)), false}};
    for (const auto& [name, bytes, untouched] : cases) {
        SCOPED_TRACE(name);
        auto cube = ActiveCube(3);
        const TDimensions* dims = cube->Dimensions();
        const TFactTable* facts = cube->FactTable();
        std::vector<String> log;
        TLinkedControl control(log);
        cube->AddLinkedControl(&control);
        // The log is cleared after attaching, so anything sent while attaching does not count
        // against the load.
        log.clear();
        TStringStream in(bytes);
        EXPECT_THROW(cube->LoadFromStream(in), plat::Exception);
        if (untouched) {
            EXPECT_TRUE(cube->Active());
            EXPECT_EQ(cube->Dimensions(), dims);
            EXPECT_EQ(cube->FactTable(), facts);
            EXPECT_TRUE(log.empty());
        } else {
            ExpectInactiveAndCleared(*cube);
            ASSERT_FALSE(log.empty());
            // For a late failure, the last message must be keSourceChange, and keReadFromStream
            // must never be sent.
            EXPECT_EQ(log.back(), "keSourceChange");
            EXPECT_EQ(std::count(log.begin(), log.end(), "keReadFromStream"), 0);
        }
    }
}

// Damaged input of every kind raises one of the stream errors (or the version error) and never
// crashes; a container that still reads gives a cube whose objects agree.
TEST(PersistFuzz, TruncatedAndMutatedContainers) {
    const String user(16, 'u');
    const String container = Uncompressed(Saved(*ActiveCube(40), user));
    std::mt19937 rng(4711);
    // Loads either compressed bytes through LoadFromStream or a raw container through
    // ReadCommonStream. Stream and cube errors are expected; any other std::exception fails the
    // test. Afterwards the cube must be either active with consistent data or inactive and
    // cleared.
    auto attempt = [&](const String& bytes, bool compressed) {
        TPersistCube cube(nullptr);
        char buffer[16];
        try {
            TStringStream in(bytes);
            if (compressed) {
                cube.LoadFromStream(in, buffer, sizeof buffer);
            } else {
                TUserDataTarget target(buffer, sizeof buffer);
                cube.ReadCommonStream(in, target);
            }
        } catch (const plat::EStreamError&) {
        } catch (const ECubeError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
        }
        if (cube.Active())
            CheckCubeData(*cube.Dimensions(), *cube.Summaries(), *cube.FactTable(), 0);
        else
            ExpectInactiveAndCleared(cube);
    };
    // The step is 1 + cut/16. Every prefix length up to 16 is tried, then the gaps widen: 16 goes
    // to 18, 32 goes to 35.
    for (size_t cut = 0; cut < container.size(); cut += 1 + cut / 16)
        attempt(container.substr(0, cut), false);
    for (int round = 0; round < 400; ++round) {
        String bytes = container;
        // Each round makes one to four mutations. One time in three, a byte is replaced with a
        // random value; otherwise one of its bits is flipped.
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const size_t at = rng() % bytes.size();
            bytes[at] = (rng() % 3 == 0) ? char(rng()) : char(bytes[at] ^ (1 << (rng() % 8)));
        }
        attempt(bytes, false);
        // Every eighth mutated container is also compressed again, so it goes through the full
        // load path.
        if (round % 8 == 0) attempt(Compressed(bytes), true);
    }
    const String saved = Saved(*ActiveCube(40), user);
    for (int round = 0; round < 50; ++round) {
        String bytes = saved;
        // Flipping bits in the compressed bytes exercises the decompression step itself.
        bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
        attempt(bytes, true);
    }
}

// Messages posted before the load are handled before the cube opens; one of them may free it.
TEST(PersistContainer, ACubeFreedByAPendingMessageStopsTheLoad) {
    const String saved = Saved(*ActiveCube());
    auto cube = ActiveCube(3);
    class TFreeingReceiver : public TMessageReceiver {
    public:
        explicit TFreeingReceiver(std::unique_ptr<TPersistCube>& cube) {
            // The handler resets the owning pointer, which frees the cube while its own load is
            // still running.
            SetMessageHandler(WM_USER + 1, [&cube](TMessage&) { cube.reset(); });
        }
    } receiver(cube);
    PostMessage(&receiver, WM_USER + 1);
    // The raw pointer is taken first, because the handler sets cube to null.
    TPersistCube* raw = cube.get();
    TStringStream in(saved);
    // The posted message is handled before the cube opens. The load sees that its cube was freed
    // and throws EAbort.
    EXPECT_THROW(raw->LoadFromStream(in), EAbort);
    EXPECT_EQ(cube, nullptr);
}
