// zip_unzip through the file-name rules: archives made here with libzip are
// found in the save area first, then the game folder; the folder argument is
// write-mapped into the save area; entries and folders that would reach
// outside the save area are refused and nothing is written there. Also
// game_save_id, which names the same save area.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Console.h"
#include "script/Variable_BuiltIn.h"
#include "support/CaptureConsole.h"
#include "support/FileFixture.h"

namespace ZipUnzip_test {

namespace fs = std::filesystem;

namespace {

using testvalues::Num;
using testvalues::Str;

struct Entry {
    std::string name;
    std::string data;
};

// A trailing "/" makes a folder entry.
void WriteArchive(const std::string& path, const std::vector<Entry>& entries) {
    fs::create_directories(fs::path(path).parent_path());
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << e.name;
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Every regular file below dir, relative to it, sorted.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

class ZipUnzipTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        saved = DebugConsole;
        DebugConsole = &log;
    }
    void TearDown() override {
        DebugConsole = saved;
        FileTest::TearDown();
    }
    double Unzip(const std::string& archive, const std::string& folder) {
        return N(Call("zip_unzip", {Str(archive.c_str()), Str(folder.c_str())}));
    }
    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(ZipUnzipTest, UnpacksIntoTheSaveAreaAndCountsEveryEntry) {
    WriteArchive(save + "pack.zip", {{"dir/", ""}, {"dir/a.txt", "alpha"}, {"b.txt", "beta"}, {"empty.txt", ""}});
    EXPECT_EQ(Unzip("pack.zip", "out"), 4);
    EXPECT_EQ(Files(save + "out"), (std::vector<std::string>{"b.txt", "dir/a.txt"}));
    EXPECT_EQ(ReadAll(save + "out/dir/a.txt"), "alpha");
    EXPECT_EQ(ReadAll(save + "out/b.txt"), "beta");
    // Nothing lands beside the save area or in the game folder.
    EXPECT_EQ(Files(game), std::vector<std::string>{});
    EXPECT_EQ(Files(root + "/data"), (std::vector<std::string>{"MyGame/out/b.txt", "MyGame/out/dir/a.txt",
                                                               "MyGame/pack.zip"}));
}

TEST_F(ZipUnzipTest, ArchiveIsLookedUpInTheSaveAreaFirstThenTheGameFolder) {
    WriteArchive(game + "levels.zip", {{"from_game.txt", "g"}});
    EXPECT_EQ(Unzip("levels.zip", "a"), 1);
    EXPECT_EQ(Files(save + "a"), std::vector<std::string>{"from_game.txt"});
    WriteArchive(save + "levels.zip", {{"from_save.txt", "s"}, {"second.txt", "2"}});
    EXPECT_EQ(Unzip("levels.zip", "b"), 2);
    EXPECT_EQ(Files(save + "b"), (std::vector<std::string>{"from_save.txt", "second.txt"}));
    // A full path into the save area is kept as it is.
    EXPECT_EQ(Unzip(save + "levels.zip", save + "c"), 2);
    EXPECT_EQ(Files(save + "c"), (std::vector<std::string>{"from_save.txt", "second.txt"}));
}

TEST_F(ZipUnzipTest, MissingArchiveGivesZeroAndALine) {
    EXPECT_EQ(Unzip("none.zip", "out"), 0);
    EXPECT_NE(log.text.find("Unable to open"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("for decompression"), std::string::npos) << log.text;
    EXPECT_FALSE(fs::exists(save + "out"));
}

TEST_F(ZipUnzipTest, NothingIsWrittenOutsideTheSaveArea) {
    WriteArchive(save + "evil.zip", {{"../evil", "x"},
                                     {"../../evil2", "x"},
                                     {"sub/../../evil3", "x"},
                                     {root + "/abs_evil", "x"},
                                     {"good.txt", "fine"}});
    // Entries that climb out are refused; the rest is unpacked, and the
    // count is still every entry of the archive.
    EXPECT_EQ(Unzip("evil.zip", "out"), 5);
    EXPECT_EQ(Files(save + "out"), std::vector<std::string>{"good.txt"});
    EXPECT_NE(log.text.find("refused entry \"../evil\""), std::string::npos) << log.text;

    // Folders outside the save area are refused before anything is read.
    struct Case {
        std::string folder;
    };
    const Case cases[] = {{"../outside"}, {"a/../../outside"}, {root + "/outside"}, {"/tmp"}, {""}};
    for (const Case& c : cases) {
        log.text.clear();
        EXPECT_EQ(Unzip("evil.zip", c.folder), 0) << c.folder;
        EXPECT_NE(log.text.find("zip_unzip: the destination folder"), std::string::npos) << c.folder;
    }
    // Only the archive and the one good file exist anywhere below the root.
    EXPECT_EQ(Files(root), (std::vector<std::string>{"data/MyGame/evil.zip", "data/MyGame/out/good.txt"}));
}

TEST_F(ZipUnzipTest, GameSaveIdNamesTheSaveArea) {
    BuiltinVar_Reset();
    BuiltinVar_Init();
    const int id = BuiltinVar_Find("game_save_id");
    ASSERT_GE(id, 0);
    RValue value;
    ASSERT_TRUE(BuiltinVar_Get(nullptr, id, static_cast<int>(0x80000000u), &value));
    EXPECT_EQ(Text(value), save);
    // It is read-only.
    RValue other = Str("/elsewhere/");
    EXPECT_FALSE(BuiltinVar_Set(nullptr, id, static_cast<int>(0x80000000u), &other));
    // A file written under that name is the file zip_unzip and the file
    // builtins see in the save area.
    WriteArchive(Text(value) + "z.zip", {{"t.txt", "t"}});
    EXPECT_EQ(Unzip("z.zip", "u"), 1);
    EXPECT_EQ(N(Call("file_exists", {Str("u/t.txt")})), 1);
    BuiltinVar_Reset();
}

}  // namespace

}  // namespace ZipUnzip_test
