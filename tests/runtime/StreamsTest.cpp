/*
 * Tests the runtime's streams: memory streams and their growth, seeking past the end and resizing,
 * read-only views of outside buffers, string streams, buffered file streams that keep one position
 * across reads, writes and seeks, open errors and share modes, SaveFileSafely's all-or-nothing
 * replacement, and handle streams over a pipe. The TempFolder fixture makes a fresh directory with
 * mkdtemp under TMPDIR or /tmp, and TearDown removes its files one level deep and then the folder.
 * Files lists the folder's entries so tests can check that no temporary file was left behind.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/runtime/Streams.h"

using namespace plat;

namespace {

// A fresh folder per test, removed with its files afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        String pattern = String(base && *base ? base : "/tmp") + "/kvstreams.XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so pattern becomes the created directory's name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern + "/";
    }
    void TearDown() override {
        for (const String& name : Files())
            ::unlink((FDir + name).c_str());
        ::rmdir(FDir.c_str());
    }
    std::vector<String> Files() const {
        std::vector<String> names;
        if (DIR* d = ::opendir(FDir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (String(e->d_name) != "." && String(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }
    static String Slurp(const String& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Spit(const String& path, const String& data) {
        std::ofstream out(path, std::ios::binary);
        out << data;
    }
    String FDir;
};

using FileStreamTest = TempFolder;
using SaveFileSafelyTest = TempFolder;

template <typename E, typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no exception";
    return String();
}

} // namespace

TEST(MemoryStream, growsThroughManySmallWritesAndReadsThemBack) {
    TMemoryStream s;
    for (Int64 i = 0; i < 100000; ++i)
        s.WriteBuffer(&i, sizeof i);
    // 100000 writes of 8 bytes each make 800000 bytes.
    EXPECT_EQ(s.Size(), Int64(100000 * sizeof(Int64)));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_GE(s.Capacity(), s.Size());
    s.SetPosition(0);
    for (Int64 i = 0; i < 100000; ++i) {
        Int64 v = -1;
        s.ReadBuffer(&v, sizeof v);
        ASSERT_EQ(v, i);
    }
    Byte b;
    EXPECT_EQ(s.Read(&b, 1), 0);
}

TEST(MemoryStream, seekBeyondEndReadsNothingAndAWriteThereFillsTheGapWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // SetSize also clips the position to the new end of 1.
    s.SetSize(1); // leaves stale bytes in the block past the new end
    EXPECT_EQ(s.Position(), 1);
    // Seeking from the end adds the offset to the size: 1 + 5 = 6.
    EXPECT_EQ(s.Seek(5, TSeekOrigin::soEnd), 6);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Size(), 1);
    // Writing at 6 extends the size to 7 and zeroes bytes 1..5 rather than exposing the stale
    // "bc".
    s.WriteBuffer("z", 1);
    ASSERT_EQ(s.Size(), 7);
    EXPECT_EQ(String(static_cast<char*>(s.Memory()), 7), String("a\0\0\0\0\0z", 7));
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soCurrent), 5);
    // A seek to a negative position raises and leaves the position at 5.
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    EXPECT_EQ(s.Position(), 5);
    // Adding INT64_MAX to the size overflows, and the seek raises.
    EXPECT_THROW(s.Seek(INT64_MAX, TSeekOrigin::soEnd), EStreamError);
}

TEST(MemoryStream, shortReadBufferRaisesReadErrorAndKeepsNothingHalfRead) {
    TMemoryStream s;
    s.WriteBuffer("12345", 5);
    s.SetPosition(2);
    char buf[8] = {};
    // From position 2 only 3 of the 4 requested bytes exist, so ReadBuffer raises instead of
    // returning a short count.
    EXPECT_EQ(MessageOf<EReadError>([&] { s.ReadBuffer(buf, 4); }), "Stream read error");
    EXPECT_THROW(s.ReadBuffer(buf, -1), EReadError);
    s.SetPosition(0);
    s.ReadBuffer(buf, 5);
    EXPECT_EQ(String(buf, 5), "12345");
    s.ReadBuffer(buf, 0); // a zero count at the end is fine
}

TEST(MemoryStream, setSizeZeroesNewBytesAndClipsThePosition) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    s.SetSize(4);
    // Growing again zeroes the new bytes instead of restoring "cd".
    EXPECT_EQ(String(static_cast<char*>(s.Memory()), 4), String("ab\0\0", 4));
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    // Clear releases the block, so Memory returns null.
    EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, overAnOutsideBufferReadsButRefusesWrites) {
    const char data[] = "outside";
    TCustomMemoryStream s(data, 7);
    char buf[7];
    s.ReadBuffer(buf, 7);
    EXPECT_EQ(String(buf, 7), "outside");
    s.SetPosition(0);
    // A stream over an outside buffer refuses writes and leaves the buffer unchanged.
    EXPECT_EQ(MessageOf<EWriteError>([&] { s.WriteBuffer("x", 1); }), "Stream write error");
    EXPECT_EQ(data[0], 'o');
}

TEST(MemoryStream, copyFromWithZeroCountTakesTheWholeSource) {
    TStringStream src("hello world");
    src.SetPosition(6);
    TMemoryStream dst;
    // A count of 0 rewinds the source and copies all 11 bytes, ignoring position 6.
    EXPECT_EQ(dst.CopyFrom(src, 0), 11);
    src.SetPosition(6);
    EXPECT_EQ(dst.CopyFrom(src, 5), 5);
    TStringStream out;
    dst.SaveToStream(out);
    EXPECT_EQ(out.DataString(), "hello worldworld");
    src.SetPosition(8);
    // From position 8 only 3 bytes remain for the 5 requested, so CopyFrom raises EReadError.
    EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);
}

TEST(StringStream, readsAndWritesStrings) {
    TStringStream s("abc");
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.ReadString(2), "ab");
    // Writing at position 2 overwrites "c" and extends the data.
    s.WriteString("XYZ");
    EXPECT_EQ(s.DataString(), "abXYZ");
    EXPECT_EQ(s.ReadString(10), "");
    s.SetPosition(1);
    EXPECT_EQ(s.ReadString(10), "bXYZ");
}

TEST_F(FileStreamTest, openErrorsCarryTheNameAndTheReason) {
    String missing = FDir + "missing.bin";
    // Messages give the quoted name followed by the system's error text.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(missing, fmOpenRead); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    String noFolder = FDir + "nofolder/x.bin";
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TFileStream f(noFolder, fmCreate); }),
              "Cannot create file \"" + noFolder + "\". No such file or directory");
    EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream f(FDir, fmOpenRead | fmShareDenyNone); }),
              "Cannot open file \"" + FDir + "\". Is a directory");
}

TEST_F(FileStreamTest, bufferedWritesReadsAndSeeksKeepOnePosition) {
    String path = FDir + "data.bin";
    String expected;
    {
        TFileStream f(path, fmCreate);
        // Small values, then one larger than the buffer, then small values again.
        for (int i = 0; i < 30000; ++i) {
            f.WriteBuffer(&i, sizeof i);
            expected.append(reinterpret_cast<const char*>(&i), sizeof i);
        }
        String big(200000, 'b');
        f.WriteBuffer(big.data(), big.size());
        expected += big;
        EXPECT_EQ(f.Size(), Int64(expected.size()));
        // Overwrite inside, then read after it.
        f.SetPosition(4);
        f.WriteBuffer("WXYZ", 4);
        expected.replace(4, 4, "WXYZ");
        int v = 0;
        f.ReadBuffer(&v, sizeof v);
        // After overwriting bytes 4..7 the next int, at offset 8, is the value 2 and leaves the
        // position at 12.
        EXPECT_EQ(v, 2);
        EXPECT_EQ(f.Position(), 12);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer("end", 3);
        expected += "end";
    }
    EXPECT_EQ(Slurp(path), expected);

    TFileStream f(path, fmOpenRead);
    EXPECT_EQ(f.Size(), Int64(expected.size()));
    String back(expected.size(), '\0');
    Int64 done = 0;
    // Odd step sizes make reads cross buffer boundaries at varying offsets.
    for (Int64 step : {1, 3, 7, 70000, 5}) {
        f.ReadBuffer(back.data() + done, step);
        done += step;
    }
    f.ReadBuffer(back.data() + done, Int64(back.size()) - done);
    EXPECT_EQ(back, expected);
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_THROW(f.ReadBuffer(&c, 1), EReadError);
    // Back inside what was buffered, and far back.
    f.Seek(-3, TSeekOrigin::soCurrent);
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'e');
    f.SetPosition(4);
    char w[4];
    f.ReadBuffer(w, 4);
    EXPECT_EQ(String(w, 4), "WXYZ");
    // Refused at once, not when the buffer is written out.
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
}

TEST_F(FileStreamTest, setSizeTruncatesAndKeepsTheFileUsable) {
    String path = FDir + "t.bin";
    TFileStream f(path, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
    EXPECT_EQ(f.Position(), 4);
    f.WriteBuffer("ab", 2);
    // Writes are buffered, so FlushBuffer is needed before the file is read through another
    // handle.
    f.FlushBuffer();
    EXPECT_EQ(Slurp(path), "0123ab");
    TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(String(static_cast<char*>(m.Memory()), 6), "0123ab");
}

TEST_F(FileStreamTest, shareModesAreAcceptedWithEveryAccessMode) {
    // Forms written for the platform pass a share mode with the access mode; the stream opens as
    // the access mode says, and a second stream over the same file is not locked out.
    const String path = FDir + "shared.bin";
    const Word shares[] = {fmShareCompat, fmShareExclusive, fmShareDenyWrite, fmShareDenyRead,
                           fmShareDenyNone};
    for (Word share : shares) {
        {
            TFileStream created(path, fmCreate | share);
            created.WriteBuffer("abc", 3);
        }
        struct Case {
            Word access;
            bool canRead, canWrite;
        } cases[] = {{fmOpenRead, true, false}, {fmOpenWrite, false, true}, {fmOpenReadWrite, true, true}};
        for (const Case& c : cases) {
            TFileStream f(path, c.access | share);
            // A second reader is opened alongside each access mode to show the share mode locks
            // nothing out.
            TFileStream other(path, fmOpenRead | share);
            char buffer[3] = {};
            EXPECT_EQ(f.Read(buffer, 3), c.canRead ? 3 : 0) << share << " " << c.access;
            f.SetPosition(0);
            EXPECT_EQ(f.Write("xyz", 3), c.canWrite ? 3 : 0) << share << " " << c.access;
            other.ReadBuffer(buffer, 3);
        }
        // The write-capable modes both left "xyz" over "abc".
        EXPECT_EQ(Slurp(path), "xyz");
    }
    // An access mode outside the three is refused with the name.
    EXPECT_THROW(TFileStream(path, 3 | fmShareDenyNone), EFOpenError);
}

TEST_F(SaveFileSafelyTest, aFailingWriterLeavesTheOldFileAndNoTemporary) {
    String path = FDir + "cube.kv";
    Spit(path, "old contents");
    EXPECT_THROW(SaveFileSafely(path,
                                [](TStream& s) {
                                    String lots(300000, 'n');
                                    s.WriteBuffer(lots.data(), lots.size());
                                    throw EWriteError("disk full");
                                }),
                 EWriteError);
    // The writer's exception propagates, the old contents stay, and the folder holds only the
    // original file.
    EXPECT_EQ(Slurp(path), "old contents");
    EXPECT_EQ(Files(), std::vector<String>{"cube.kv"});
}

TEST_F(SaveFileSafelyTest, replacesTheFileKeepingItsPermissionsAndFollowsALink) {
    String path = FDir + "report.txt";
    Spit(path, "old");
    ::chmod(path.c_str(), 0640);
    String link = FDir + "link.txt";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    SaveFileSafely(link, [](TStream& s) { s.WriteBuffer("new", 3); });
    // The link is followed, so the target gets the new contents while the link itself stays a
    // symlink.
    EXPECT_EQ(Slurp(path), "new");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The replaced file keeps its 0640 mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto files = Files();
    EXPECT_EQ(files.size(), 2u);

    TMemoryStream m;
    m.WriteBuffer("fresh", 5);
    m.SaveToFile(FDir + "new.bin");
    EXPECT_EQ(Slurp(FDir + "new.bin"), "fresh");
    // SaveToFile into a missing folder raises EFCreateError.
    EXPECT_THROW(m.SaveToFile(FDir + "nofolder/x.bin"), EFCreateError);
}

TEST(HandleStream, overAPipeReadsAndWritesButCannotSeek) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        THandleStream out(fds[1]);
        out.WriteBuffer("through", 7);
        out.FlushBuffer();
        // The position counts bytes written even though a pipe cannot seek.
        EXPECT_EQ(out.Position(), 7);
    }
    ::close(fds[1]);
    THandleStream in(fds[0]);
    char buf[7];
    in.ReadBuffer(buf, 3);
    // Seeking a pipe raises, and the stream keeps reading where it stopped.
    EXPECT_THROW(in.SetPosition(0), EStreamError);
    in.ReadBuffer(buf + 3, 4);
    EXPECT_EQ(String(buf, 7), "through");
    // With the write end closed and all 7 bytes read, a further read finds nothing and raises.
    EXPECT_THROW(in.ReadBuffer(buf, 1), EReadError);
    ::close(fds[0]);
}
