/*
 * Tests the stream and file forms of compression. The stream coder reads from the source's current
 * position to its end and writes at the destination's position, so its output must equal the
 * buffer coder's bytes after any existing prefix. Decoding can be capped, and it throws when the
 * output would exceed the cap. File tests run in a fresh temporary directory for each test, and a
 * failed decode must leave the old target untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/kvCompress.h"

using namespace kv;
using plat::Byte;
using plat::String;

namespace {

// The fixed seed gives the same text on every run, and the repeated items give the coder matches
// to find.
String Pattern(std::size_t n) {
    std::mt19937 rng(3);
    String s;
    while (s.size() < n)
        s += "member " + std::to_string(rng() % 50) + ";";
    s.resize(n);
    return s;
}

String Slurp(const String& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Spit(const String& path, const String& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class CompressFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp fills in the six X's in place, so pattern becomes the new directory's path; an
        // unset or empty TMPDIR falls back to /tmp.
        String pattern = String(base && *base ? base : "/tmp") + "/kvcompress.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FDir = pattern + "/";
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    String FDir;
};

} // namespace

TEST(CompressStream, WorksFromTheSourcePositionToItsEndAndAppendsAtTheDestPosition) {
    String data = Pattern(150000);
    plat::TStringStream source("skip" + data);
    // Position 4 skips "skip", so only data is compressed.
    source.SetPosition(4);
    plat::TStringStream packed("head");
    // Seeking to the end makes the packed bytes follow "head" instead of overwriting it.
    packed.Seek(0, plat::TSeekOrigin::soEnd);
    CompressStream(source, packed);

    String all = packed.DataString();
    ASSERT_EQ(all.substr(0, 4), "head");
    std::vector<Byte> direct = CompressBuffer(data.data(), data.size());
    EXPECT_EQ(all.substr(4), String(direct.begin(), direct.end()));

    packed.SetPosition(4);
    plat::TStringStream unpacked("x");
    unpacked.SetPosition(1);
    UnCompressStream(packed, unpacked);
    EXPECT_EQ(unpacked.DataString(), "x" + data);

    packed.SetPosition(4);
    plat::TMemoryStream capped;
    // A cap one byte below the decoded size must throw.
    EXPECT_THROW(UnCompressStream(packed, capped, plat::Int64(data.size()) - 1), ECompressError);
}

TEST_F(CompressFiles, RoundTripAndFailuresLeaveTheTargetAlone) {
    String data = Pattern(100000);
    String plain = FDir + "plain.bin", packed = FDir + "packed.lz", back = FDir + "back.bin";
    Spit(plain, data);
    CompressFile(plain, packed);
    std::vector<Byte> direct = CompressBuffer(data.data(), data.size());
    EXPECT_EQ(Slurp(packed), String(direct.begin(), direct.end()));
    UnCompressFile(packed, back);
    EXPECT_EQ(Slurp(back), data);

    // A missing source and a decoding over the cap both fail before the old target is touched.
    Spit(back, "old contents");
    EXPECT_THROW(UnCompressFile(FDir + "missing.lz", back), plat::EFOpenError);
    EXPECT_THROW(UnCompressFile(packed, back, 1000), ECompressError);
    EXPECT_EQ(Slurp(back), "old contents");
    // Only plain, packed and back remain, so the failed decodes left no other file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FDir), {}), 3);

    // Source and destination may be the same file.
    CompressFile(plain, plain);
    UnCompressFile(plain, plain);
    EXPECT_EQ(Slurp(plain), data);
}
