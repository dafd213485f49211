// The file-name rules with a temporary save area (XDG_DATA_HOME) and game
// folder: where names land for reading and writing, the refusal table (every
// refused row also checks that nothing anywhere under the test's root was
// created or changed), atomic whole-file writes, and a child process killed
// in the middle of a large buffer_save.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/ErrorReport.h"
#include "core/MemoryManager.h"
#include "data/Buffer.h"
#include "platform/Files.h"
#include "support/Values.h"

namespace FileNames_test {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// must tell the two apart asks fs::exists as well.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through the standard library and not through the File_ functions, so a test can also put
// files where those functions refuse to go. The parent folders come first because an ofstream does
// not create them.
void WriteAll(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry under a folder (links not followed): path -> kind and contents.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    // The map sorts by path, so two snapshots compare equal whatever order the folder iterator
    // returns its entries in.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // The link test comes first and uses symlink_status, which looks at the link itself. A
        // link is therefore recorded by its target and never read through, and a dangling link is
        // recorded like the others.
        if (fs::is_symlink(fs::symlink_status(p)))
            out[p.string()] = "link:" + fs::read_symlink(p).string();
        else if (fs::is_directory(fs::symlink_status(p)))
            out[p.string()] = "dir";
        else
            out[p.string()] = "file:" + ReadAll(p.string());
    }
    return out;
}

class FileNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/zfilenames_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        game = root + "/game/";
        save = root + "/data/MyGame/";
        fs::create_directories(game);
        fs::create_directories(save);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        File_SetRoaming(false);
        File_ResetSaveArea();
        File_SetGameName("MyGame");
        File_SetGameFolder(game.c_str());
        File_SetSandboxOff(false);
        Whitelist_Clear();
        // If the save area were anywhere but under the temporary root, the tests would write into
        // real user data. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(std::string(File_GetSavePrePend()), save);
    }
    void TearDown() override {
        // The game folder and save area are dropped before the tree is removed, so the file layer
        // does not keep them set to deleted paths.
        File_SetGameFolder(nullptr);
        File_ResetSaveArea();
        fs::remove_all(root);
    }
    std::string root, game, save;
};

TEST_F(FileNamesTest, RelativeNamesReadSaveAreaFirstAndWriteThereOnly) {
    // The copies hold different text, so the contents show which one was opened. "both.txt" must
    // give "save", while "only_game.txt" falls back to the game folder.
    WriteAll(game + "both.txt", "game");
    WriteAll(save + "both.txt", "save");
    WriteAll(game + "only_game.txt", "g");
    WriteAll(game + "sub/deep.txt", "deep");
    EXPECT_EQ(File_FindForReading("both.txt"), save + "both.txt");
    EXPECT_EQ(File_FindForReading("only_game.txt"), game + "only_game.txt");
    EXPECT_EQ(File_FindForReading("sub\\deep.txt"), game + "sub/deep.txt");
    EXPECT_EQ(File_FindForReading("missing.txt"), "");
    size_t size = 0;
    // The loaded block belongs to the caller and goes back through MemFree. Its length comes from
    // size, so the comparison does not lean on a terminating zero.
    uint8_t* data = File_LoadForReading("both.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "save");
    MemFree(data);

    // Mapping only works out a path: "a\b.txt" exists in neither folder and still gets one.
    // File_FindForReading, by contrast, returns an empty string for a missing file.
    EXPECT_EQ(File_MapWrite("a\\b.txt"), save + "a/b.txt");
    EXPECT_EQ(File_MapRead("a\\b.txt"), game + "a/b.txt");
    // Full paths: inside the save area kept for writing, refused for reading;
    // inside the game folder kept for reading, moved into the save area for writing.
    EXPECT_EQ(File_MapWrite((save + "x.txt").c_str()), save + "x.txt");
    EXPECT_EQ(File_MapRead((save + "x.txt").c_str()), "");
    EXPECT_EQ(File_MapRead((game + "x.txt").c_str()), game + "x.txt");
    // The part below the game folder is carried over, so game + "d/x.txt" becomes save +
    // "d/x.txt".
    EXPECT_EQ(File_MapWrite((game + "d/x.txt").c_str()), save + "d/x.txt");

    // Saving under a name the game ships makes a separate copy in the save area. The shipped file
    // must keep its "g".
    ASSERT_TRUE(File_SaveToSaveArea("only_game.txt", "new", 3));
    EXPECT_EQ(ReadAll(save + "only_game.txt"), "new");
    EXPECT_EQ(ReadAll(game + "only_game.txt"), "g");
    // Neither "made" nor "made/in" exists yet, so the save has to create the parent folders
    // itself.
    ASSERT_TRUE(File_SaveToSaveArea("made/in/place.txt", "p", 1));
    EXPECT_EQ(ReadAll(save + "made/in/place.txt"), "p");
}

TEST_F(FileNamesTest, RefusedNamesTouchNothing) {
    const std::string outside = root + "/outside/";
    WriteAll(outside + "secret.txt", "secret");
    // These siblings begin with the same characters as the real roots. A prefix comparison that
    // ignored the closing slash would take "MyGame-evil/x.txt" for a name inside "MyGame".
    fs::create_directories(root + "/data/MyGame-evil");
    fs::create_directories(root + "/game-evil");
    WriteAll(root + "/game-evil/secret.txt", "secret");
    fs::create_directory_symlink(outside, save + "link_out");
    fs::create_symlink(outside + "secret.txt", save + "file_link");
    // The link's target does not exist. A write that followed it would create created.txt outside
    // the save area, which the last check of this test looks for.
    fs::create_symlink(outside + "created.txt", save + "dangling");
    fs::create_directory_symlink(outside, game + "glink");
    WriteAll(save + "sub/keep.txt", "keep");

    // The closing slash is cut off so that "-evil" can be joined directly to the folder's name.
    const std::string saveNoSlash = save.substr(0, save.size() - 1);
    const std::string gameNoSlash = game.substr(0, game.size() - 1);
    struct Case {
        std::string name;
        const char* why;
        bool readOnly = false;  // the write rule sends the name into the save area: only reading is refused
    };
    // Some refused names lead to real files, so a missing file cannot explain the refusal. Taken
    // from the game folder, "../outside/secret.txt" is the secret.txt written above.
    const Case cases[] = {
        {outside + "secret.txt", "absolute path outside both roots"},
        {"/etc/passwd", "absolute system path"},
        {"../outside/secret.txt", "parent folder"},
        {"sub/../../outside/secret.txt", "parent folder inside the name"},
        {"..\\outside\\secret.txt", "parent folder with backslashes"},
        {"sub/..", "trailing parent folder"},
        {saveNoSlash + "-evil/x.txt", "sibling of the save area"},
        {gameNoSlash + "-evil/secret.txt", "sibling of the game folder"},
        {"link_out/secret.txt", "link to a folder outside"},
        {"link_out/created.txt", "new file through a link to a folder outside"},
        {"file_link", "link to a file outside"},
        {"dangling", "link to a missing file outside"},
        {"glink/secret.txt", "game-folder link to a folder outside", true},
        {"", "empty name"},
    };
    // Taken once, after the setup. Every row is compared with this same state, so a change left by
    // one row also fails the rows after it, and the first failing row is the one to look at.
    const auto before = Snapshot(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": '" + c.name + "'");
        if (!c.readOnly) {
            EXPECT_FALSE(File_SaveToSaveArea(c.name.c_str(), "evil", 4));
            EXPECT_FALSE(File_DeleteInSaveArea(c.name.c_str()));
        }
        size_t size = 0;
        EXPECT_EQ(File_LoadForReading(c.name.c_str(), &size), nullptr);
        EXPECT_EQ(File_OpenForReading(c.name.c_str()), nullptr);
        EXPECT_FALSE(File_ExistsInSaveArea(c.name.c_str()));
        EXPECT_FALSE(File_ExistsInBundle(c.name.c_str()));
        Buffer_Standard b(4, eBuffer_Fixed, 1);
        // Gives the buffer four used bytes to write, so a Save that wrongly went through would
        // leave a file with contents in the snapshot.
        b.RaiseUsedSize(4);
        if (!c.readOnly) {
            EXPECT_FALSE(b.Save(c.name.c_str(), 0, -1));
        }
        EXPECT_FALSE(b.Load(c.name.c_str(), 0, -1, 0));
        EXPECT_EQ(Snapshot(root), before);
    }
    EXPECT_EQ(ReadAll(outside + "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside + "created.txt"));
}

TEST_F(FileNamesTest, SandboxOffAndWhitelistsLetFullPathsThrough) {
    const std::string other = root + "/other/";
    WriteAll(other + "picked.txt", "p");
    EXPECT_EQ(File_MapRead((other + "picked.txt").c_str()), "");
    // The entry is spelled "PICKED.txt" and still admits "picked.txt", so the comparison ignores
    // case. The returned path keeps the caller's spelling.
    Whitelist_Add(FILE_WHITELIST_READ, (other + "PICKED.txt").c_str(), false);
    EXPECT_EQ(File_MapRead((other + "picked.txt").c_str()), other + "picked.txt");
    // With true as the last argument the entry stands for a folder and covers names below it, here
    // a w.txt that does not exist yet.
    Whitelist_Add(FILE_WHITELIST_WRITE, other.c_str(), true);
    EXPECT_EQ(File_MapWrite((other + "w.txt").c_str()), other + "w.txt");
    // A folder entry does not cover a sibling that merely shares its prefix.
    EXPECT_EQ(File_MapWrite((root + "/other-evil/w.txt").c_str()), "");
    Whitelist_Clear();
    File_SetSandboxOff(true);
    EXPECT_EQ(File_MapWrite((root + "/any/w.txt").c_str()), root + "/any/w.txt");
    // ".." stays refused even with the sandbox off.
    EXPECT_EQ(File_MapWrite("../w.txt"), "");
    File_SetSandboxOff(false);
}

TEST_F(FileNamesTest, RoamingSaveAreaFollowsConfigHome) {
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    File_SetRoaming(true);
    File_SetGameName("MyGame");
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "/config/MyGame/");
    File_SetRoaming(false);
}

TEST_F(FileNamesTest, AtomicWriteLeavesNoTemporaryAndReplacesWhole) {
    ASSERT_TRUE(File_SaveToSaveArea("a.bin", "old contents", 12));
    // The second text is shorter on purpose. Writing 3 bytes over the old 12 without replacing the
    // file would leave "new contents".
    ASSERT_TRUE(File_SaveToSaveArea("a.bin", "new", 3));
    EXPECT_EQ(ReadAll(save + "a.bin"), "new");
    // The save area starts empty, so one entry is expected, and a temporary file left beside a.bin
    // would make it two.
    int files = 0;
    for (auto& e : fs::directory_iterator(save)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    // A folder in the way is not replaced.
    fs::create_directories(save + "dir.bin");
    EXPECT_FALSE(File_SaveToSaveArea("dir.bin", "x", 1));
    EXPECT_TRUE(fs::is_directory(save + "dir.bin"));
}

// A child keeps saving a large buffer, alternately all 'A' and all 'B', and is
// killed at a random moment: the file is always one whole version.
TEST_F(FileNamesTest, KilledDuringBufferSaveLeavesOldOrNewFile) {
    // 8 << 20 is 8388608 bytes, large enough that a kill has a fair chance of landing inside a
    // write.
    constexpr int32_t kSize = 8 << 20;
    {
        Buffer_Standard a(kSize, eBuffer_Fixed, 1);
        std::memset(a.Data(), 'A', kSize);
        a.RaiseUsedSize(kSize);
        // A whole version exists before the first child starts, so even a child killed before its
        // first save leaves a valid file to check.
        ASSERT_TRUE(a.Save("big.bin", 0, -1));
    }
    // The fixed seed repeats the same delays on each run, although how far the child gets in that
    // time still varies.
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop and ends only by SIGKILL. It therefore never runs
        // TearDown, which would delete the folder the parent is still using.
        if (child == 0) {
            Buffer_Standard b(kSize, eBuffer_Fixed, 1);
            b.RaiseUsedSize(kSize);
            for (int i = 0;; ++i) {
                std::memset(b.Data(), (i & 1) ? 'A' : 'B', kSize);
                b.Save("big.bin", 0, -1);
            }
        }
        // Waits 5 to 64 milliseconds, since rng() % 60 gives 0 to 59.
        usleep(1000 * (5 + rng() % 60));
        kill(child, SIGKILL);
        int status = 0;
        // kill only sends the signal. Waiting makes sure the child is gone, so nothing can change
        // the file while it is read.
        waitpid(child, &status, 0);
        std::string contents = ReadAll(save + "big.bin");
        ASSERT_EQ(contents.size(), static_cast<size_t>(kSize)) << "round " << round;
        const char first = contents[0];
        ASSERT_TRUE(first == 'A' || first == 'B');
        // A torn file would show as a wrong size above or as a mix of both letters here.
        ASSERT_EQ(contents.find_first_not_of(first), std::string::npos) << "round " << round;
    }
}

}  // namespace

}  // namespace FileNames_test
