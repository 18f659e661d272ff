/*
 * Tests the registry of numbered resource strings: units register tables of id/text records,
 * lookups go by id or by record, clashing ids are refused with the whole table, and override files
 * replace texts for any id. Registrations and overrides are process-wide, so the fixture clears
 * overrides before and after each test and removes the files it wrote, each named after the
 * process id and test to avoid collisions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "platform/runtime/ResStrings.h"

using namespace plat;

namespace {

// Each record pairs an id with its built-in text; the ids are unique within this file.
PLAT_RESOURCESTRING(_tsGreeting, 900001, "Hello");
PLAT_RESOURCESTRING(_tsBlank, 900002, " ");
PLAT_RESOURCESTRING(_tsOther, 900003, "Other");

class ResStringsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearResStringOverrides();
        FDir = GetTempDir() + "resstr_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        ClearResStringOverrides();
        for (const String& f : FFiles)
            std::remove(f.c_str());
    }
    // Every written path is remembered for deletion in TearDown, even when the same name is
    // written twice.
    String Write(const String& name, const String& content) {
        const String path = FDir + "_" + name;
        std::ofstream(path, std::ios::binary) << content;
        FFiles.push_back(path);
        return path;
    }

    String FDir;
    std::vector<String> FFiles;
};

} // namespace

TEST_F(ResStringsTest, RegistrationAndDuplicateIdentifiers) {
    {
        // The registration lasts for this scope; when it ends the ids are no longer registered.
        TResStringRegistration unitA("unitA", {&_tsGreeting, &_tsBlank});
        EXPECT_EQ(LoadResString(900001), "Hello");
        EXPECT_EQ(LoadResString(_tsBlank), " ");
        EXPECT_TRUE(ResStringRegistered(900002));
        // An unregistered id yields an empty string.
        EXPECT_EQ(LoadResString(900099), "");

        // Another unit claiming a taken identifier adds nothing of its table.
        const TResStringRec clash[] = {{900003, "Other"}, {900001, "Hi"}};
        try {
            // The error names unitA, which holds 900001, and 900003 from the same table is not
            // added either.
            RegisterResStrings("unitB", clash);
            ADD_FAILURE();
        } catch (const EResStringError& e) {
            EXPECT_NE(e.Message().find("unitA"), String::npos);
        }
        EXPECT_FALSE(ResStringRegistered(900003));
        // The same unit with another text for one of its identifiers is a clash too.
        const TResStringRec changed[] = {{900001, "Hi"}};
        EXPECT_THROW(RegisterResStrings("unitA", changed), EResStringError);
        const TResStringRec twice[] = {{900003, "a"}, {900003, "b"}};
        EXPECT_THROW(RegisterResStrings("unitC", twice), EResStringError);

        // A unit registered twice (a library loaded twice) keeps its texts until the last removal.
        RegisterResStrings("unitA", {&_tsGreeting});
        // A unit registered twice is counted, so one removal keeps the texts until the scope's
        // removal is the last.
        UnregisterResStrings("unitA");
        EXPECT_EQ(LoadResString(900001), "Hello");
    }
    EXPECT_FALSE(ResStringRegistered(900001));
    EXPECT_EQ(LoadResString(900001), "");
    // Lookup by record falls back to the record's built-in text when the id is unregistered.
    EXPECT_EQ(LoadResString(_tsGreeting), "Hello");
}

TEST_F(ResStringsTest, OverrideFileReplacesTexts) {
    TResStringRegistration unit("unitT", {&_tsGreeting, &_tsBlank, &_tsOther});
    const String path = Write("good.txt", "\xEF\xBB\xBF# German\r\n"
                                          "900001=Hallo\\nWelt\r\n"
                                          "\r\n"
                                          " 900002 =  spaced \\\\ =x\r\n"
                                          "900777=unregistered\n");
    LoadResStringOverrides(path);
    // The count of 3 includes 900777, which has no registration yet is still served from the
    // override.
    EXPECT_EQ(ResStringOverrideCount(), 3);
    EXPECT_EQ(LoadResString(900001), "Hallo\nWelt");
    EXPECT_EQ(LoadResString(_tsGreeting), "Hallo\nWelt");
    EXPECT_EQ(LoadResString(_tsBlank), "  spaced \\ =x");
    EXPECT_EQ(LoadResString(_tsOther), "Other");
    EXPECT_EQ(LoadResString(900777), "unregistered");

    // A second module replaces the first as a whole.
    LoadResStringOverrides(Write("second.txt", "900003=Andere"));
    EXPECT_EQ(LoadResString(_tsGreeting), "Hello");
    EXPECT_EQ(LoadResString(_tsOther), "Andere");

    ClearResStringOverrides();
    EXPECT_EQ(LoadResString(_tsOther), "Other");
}

TEST_F(ResStringsTest, MalformedOrUnreadableFilesAreRejectedWhole) {
    LoadResStringOverrides(Write("base.txt", "900001=Kept"));
    const char* const bad[] = {
        "900002=fine\nno equals sign",
        "900002=fine\nabc=x",
        "=x",
        "900002=a\n900002=b",
        "900002=bad \\q escape",
        "900002=trailing\\",
        "900002=\xFF\xFE",
        "900002=\xC0\xAF",
        "99999999999=x",
        "-5=x",
    };
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        // Every malformed file raises and leaves the earlier override set as it was.
        EXPECT_THROW(LoadResStringOverrides(Write("bad.txt", content)), EResStringError);
        EXPECT_EQ(LoadResString(900001), "Kept");
        EXPECT_EQ(LoadResString(900002), "");
        EXPECT_EQ(ResStringOverrideCount(), 1);
    }
    try {
        LoadResStringOverrides(Write("line.txt", "# c\n900002=ok\n900003"));
        ADD_FAILURE();
    } catch (const EResStringError& e) {
        EXPECT_NE(e.Message().find("line 3"), String::npos) << e.Message();
    }
    EXPECT_THROW(LoadResStringOverrides(FDir + "_missing.txt"), EResStringError);
    // A directory cannot be loaded as an override file either.
    EXPECT_THROW(LoadResStringOverrides(GetTempDir()), EResStringError);
    EXPECT_EQ(LoadResString(900001), "Kept");
}
