// libzip is loaded by name when the first archive opens: a program that opens
// none never maps it (nor the libcrypto it pulls in); a library that is
// missing or lacks a function is reported on the console, the archive is
// not opened, and the next use does not try again. This program does not
// link libzip itself, so its mappings show what the runtime loads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Console.h"
#include "platform/ZipLibrary.h"
#include "support/CaptureConsole.h"
#include "data/io/Zip_Extract.h"

namespace ZipLibrary_test {

namespace {

bool Mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

class ZipLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = DebugConsole;
        DebugConsole = &log;
    }
    void TearDown() override {
        ZipLibrary_UseForTesting(nullptr);
        DebugConsole = saved;
    }
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

// Runs first: nothing has asked for an archive yet.
TEST_F(ZipLibraryTest, LoadedOnlyWhenTheFirstArchiveOpens) {
    // (libcrypto, which libzip also uses, is linked in for HTTPS and wss.)
    EXPECT_FALSE(Mapped("libzip.so"));
    EXPECT_EQ(Zip_Extract("/nonexistent/archive.zip", "/nonexistent/dest", 0, 0, nullptr), 0);
    EXPECT_NE(log.text.find("Unable to open /nonexistent/archive.zip for decompression"), std::string::npos);
    EXPECT_EQ(log.text.find("zip:"), std::string::npos) << log.text;
    EXPECT_TRUE(Mapped("libzip.so"));
    const ZipApi* api = ZipLibrary_Get();
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->zip_open, nullptr);
    EXPECT_NE(api->zip_stat_init, nullptr);
}

TEST_F(ZipLibraryTest, AMissingOrWrongLibraryIsReportedOnceAndOpensNothing) {
    struct Case {
        const char* soname;
        const char* report;
    } cases[] = {
        {"libzip-not-installed.so.0", "zip: cannot load libzip-not-installed.so.0: "},
        // A library that loads but is not libzip.
        {"libz.so.1", "zip: libz.so.1 has no zip_discard\n"},
    };
    const uint8_t notAnArchive[] = {'P', 'K', 3, 4, 0, 0};
    for (const Case& c : cases) {
        log.text.clear();
        ZipLibrary_UseForTesting(c.soname);
        EXPECT_EQ(Zip_ExtractBytes(notAnArchive, sizeof notAnArchive, "/nonexistent/dest"), 0) << c.soname;
        EXPECT_EQ(Zip_Extract("/nonexistent/archive.zip", "/nonexistent/dest", 0, 0, nullptr), 0) << c.soname;
        EXPECT_EQ(ZipLibrary_Get(), nullptr) << c.soname;
        const size_t at = log.text.find(c.report);
        ASSERT_NE(at, std::string::npos) << c.soname << ": " << log.text;
        EXPECT_EQ(log.text.find(c.report, at + 1), std::string::npos) << c.soname;
        EXPECT_NE(log.text.find("Unable to open <memory> for decompression"), std::string::npos) << c.soname;
        EXPECT_NE(log.text.find("Unable to open /nonexistent/archive.zip for decompression"), std::string::npos);
    }
    // The built-in name loads again.
    ZipLibrary_UseForTesting(nullptr);
    EXPECT_NE(ZipLibrary_Get(), nullptr);
}

}  // namespace

}  // namespace ZipLibrary_test
