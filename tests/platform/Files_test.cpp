/*
 * Runs the file layer against a real folder tree made for each fixture test, covering how
 * flattened names turn into paths, how names map to the game folder or the save area, and how
 * files are loaded, mapped and replaced. The layer keeps its game name, game folder and worked-out
 * save folder between calls, so the fixture resets them and then sets them in a fixed order. A
 * typical test writes files with WriteText, calls the function under test, and reads the disk back
 * with ReadText or Exists instead of relying on the return value alone. The two save tests fork,
 * because they need a process that can be killed in mid-write or held to a file-size limit without
 * harming the test program.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/MemoryManager.h"

namespace Files_test {

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file is there.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces what the file held, but makes no folders: a test creates the parent first. The stream
// closes on return, so the bytes are visible to the next call. A failed open is silent and shows
// only in later checks.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Uses lstat, so a symbolic link counts as itself, whatever it points to. The unflatten test needs
// this to see that a link was left in place.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A fresh folder per test, removed afterwards; XDG and TMPDIR point into it.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zfiles_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::string(tmpl) + "/";
        game = root + "game/";
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
        File_SetRoaming(false);
        // The reset comes before the name is set because it also empties the game name; the other
        // way round, the tests would run without one.
        File_ResetSaveArea();
        File_SetGameName("MyGame");
        File_SetGameFolder(game.c_str());
    }
    void TearDown() override {
        // The layer's state outlives the test, so it is made to forget the folder before the tree
        // is deleted.
        File_SetGameFolder(nullptr);
        File_ResetSaveArea();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Both end in a slash, so names are appended to them directly.
    std::string root, game;
};

TEST(FilesNames, UnflattenedPathAcceptsOnlyPlainComponents) {
    struct Case {
        const char* name;
        // Empty when the name is refused: it has no @ to split on, or a component would be empty,
        // "." or "..", or would hold a slash or backslash. For example, "a@@b" would give an empty
        // middle component.
        const char* expected;
    } cases[] = {
        {"a@b@c.png", "a/b/c.png"},
        {"x@y.png", "x/y.png"},
        {"me@example.org.txt", "me/example.org.txt"},
        {"plain.png", ""},
        {"..@..@x", ""},
        {"a@..@b", ""},
        {".@a", ""},
        {"a@@b", ""},
        {"@a", ""},
        {"a@", ""},
        {"a@b\\c", ""},
        {"a@/b", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(File_UnflattenedPath(c.name), c.expected) << c.name;
    EXPECT_EQ(File_UnflattenedPath(nullptr), "");
}

// The folder keeps its final separator, of whichever kind the path used, so a file name can be
// appended as is. A bare name has an empty folder, not "./".
TEST(FilesNames, FolderOfAndSeparators) {
    EXPECT_EQ(File_FolderOf("/a/b/data.win"), "/a/b/");
    EXPECT_EQ(File_FolderOf("C:\\games\\data.win"), "C:\\games\\");
    EXPECT_EQ(File_FolderOf("data.win"), "");
    EXPECT_EQ(File_NormaliseSeparators("a\\b\\c"), "a/b/c");
}

TEST(FilesNames, InsideFolderMatchesAtSeparatorOnly) {
    EXPECT_TRUE(File_IsInsideFolder("/a/b/c", "/a/b/"));
    EXPECT_TRUE(File_IsInsideFolder("/a/b/c", "/a/b"));
    EXPECT_FALSE(File_IsInsideFolder("/a/bc/d", "/a/b"));
    // A folder is not inside itself.
    EXPECT_FALSE(File_IsInsideFolder("/a/b", "/a/b"));
    // Dots count before the comparison: this path comes to /a/c, outside the folder although its
    // text begins with /a/b/, while the next one comes to /a/b/y and is inside.
    EXPECT_FALSE(File_IsInsideFolder("/a/b/../c", "/a/b"));
    EXPECT_TRUE(File_IsInsideFolder("/a/b/./x/../y", "/a/b"));
    EXPECT_FALSE(File_IsInsideFolder("/a/b/c", ""));
}

TEST(FilesNames, FullPathFoldsDots) {
    EXPECT_EQ(File_GetFullPath("/a/./b/../c.win"), "/a/c.win");
    char cwd[PATH_MAX];
    // A relative path is taken from the working folder, so the expected value is built from the
    // folder the test happens to run in. An empty path stays empty and does not become that
    // folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(File_GetFullPath("x/data.win"), std::string(cwd) + "/x/data.win");
    EXPECT_EQ(File_GetFullPath(""), "");
}

TEST_F(FilesTest, UnflattenMovesOnlySafeWritableVisibleFiles) {
    WriteText(game + "x@y.png", "moved");
    WriteText(game + "a@b@c.txt", "deep");
    WriteText(game + ".h@x.png", "hidden");
    WriteText(game + "r@o.png", "readonly");
    ASSERT_EQ(chmod((game + "r@o.png").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((game + "d@e").c_str(), 0755), 0);
    WriteText(game + "..@..@evil.txt", "escape");
    WriteText(root + "target.txt", "t");
    // The target is an ordinary file, so being a link is the only thing that sets this name apart
    // from the ones that move.
    ASSERT_EQ(symlink((root + "target.txt").c_str(), (game + "l@k.txt").c_str()), 0);
    // A component that is a link leading out of the folder is never followed.
    ASSERT_EQ(mkdir((root + "outside").c_str(), 0755), 0);
    ASSERT_EQ(symlink((root + "outside").c_str(), (game + "out").c_str()), 0);
    WriteText(game + "out@f.txt", "via link");
    // An existing file is never replaced.
    ASSERT_EQ(mkdir((game + "keep").c_str(), 0755), 0);
    WriteText(game + "keep/z.txt", "old");
    WriteText(game + "keep@z.txt", "new");

    EXPECT_EQ(File_UnflattenNames(game.c_str()), 2);

    EXPECT_EQ(ReadText(game + "x/y.png"), "moved");
    EXPECT_FALSE(Exists(game + "x@y.png"));
    EXPECT_EQ(ReadText(game + "a/b/c.txt"), "deep");
    EXPECT_TRUE(Exists(game + ".h@x.png"));
    EXPECT_TRUE(Exists(game + "r@o.png"));
    EXPECT_FALSE(Exists(game + "r/o.png"));
    EXPECT_TRUE(Exists(game + "d@e"));
    EXPECT_TRUE(Exists(game + "..@..@evil.txt"));
    EXPECT_FALSE(Exists(root + "../evil.txt"));
    EXPECT_TRUE(Exists(game + "l@k.txt"));
    EXPECT_TRUE(Exists(game + "out@f.txt"));
    // Had the link been followed, the file would have turned up here, outside the game folder.
    EXPECT_FALSE(Exists(root + "outside/f.txt"));
    EXPECT_EQ(ReadText(game + "keep/z.txt"), "old");
    EXPECT_TRUE(Exists(game + "keep@z.txt"));
}

TEST_F(FilesTest, UnflattenOfMissingOrEmptyFolderDoesNothing) {
    EXPECT_EQ(File_UnflattenNames((root + "none").c_str()), 0);
    EXPECT_EQ(File_UnflattenNames(""), 0);
    EXPECT_EQ(File_UnflattenNames(nullptr), 0);
}

TEST_F(FilesTest, SaveAreaFollowsXdgAndGameName) {
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "data/MyGame/");
    File_SetRoaming(true);
    // Roaming switches the base from the data folder to the config folder, and takes effect even
    // though the save folder was already asked for.
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "config/MyGame/");
    File_SetRoaming(false);
    // A name cannot climb out of the base folder.
    File_SetGameName("../../etc");
    // The separators become underscores, so "../../etc" ends as the single component ".._.._etc".
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "data/.._.._etc/");
    // This name has no separator to replace and would still climb one level, so another name has
    // to stand in for it. The test fixes only that the result lies under the data folder, not what
    // it is called.
    File_SetGameName("..");
    std::string fallback = File_GetSavePrePend();
    EXPECT_NE(fallback, root + "data/../");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(fallback.rfind(root + "data/", 0), 0u);
    // Relative XDG values are ignored, as the base-directory rules require.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    setenv("HOME", (root + "home").c_str(), 1);
    // Set after the variables: a save folder already worked out does not notice a changed
    // environment by itself, so the new name has to bring on the new lookup.
    File_SetGameName("G");
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "home/.local/share/G/");
}

// The cache folder follows the same rules under XDG_CACHE_HOME (~/.cache).
TEST_F(FilesTest, CacheFolderFollowsXdgAndGameName) {
    const char* home = std::getenv("HOME");
    // Copied at once, since the pointer from getenv may not survive the setenv calls that follow.
    const std::string savedHome = home ? home : "";
    setenv("XDG_CACHE_HOME", (root + "cache").c_str(), 1);
    EXPECT_EQ(File_GetCacheFolder(), root + "cache/MyGame/");
    File_SetRoaming(true);  // roaming moves saves only
    EXPECT_EQ(File_GetCacheFolder(), root + "cache/MyGame/");
    File_SetGameName("../../etc");
    EXPECT_EQ(File_GetCacheFolder(), root + "cache/.._.._etc/");
    setenv("XDG_CACHE_HOME", "relative/dir", 1);
    setenv("HOME", (root + "home").c_str(), 1);
    File_SetGameName("G");
    EXPECT_EQ(File_GetCacheFolder(), root + "home/.cache/G/");
    // An unset variable falls back to the same folder as a relative one.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(File_GetCacheFolder(), root + "home/.cache/G/");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(FilesTest, ResetForgetsCachedSaveArea) {
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "data/MyGame/");
    setenv("XDG_DATA_HOME", (root + "other").c_str(), 1);
    // The variable has changed but the answer has not: the folder is worked out once and kept
    // until something resets it.
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "data/MyGame/");
    File_ResetSaveArea();
    // The reset drops the name along with the folder, so a caller has to set the name again before
    // asking for the save area.
    EXPECT_STREQ(File_GetGameName(), "");
    File_SetGameName("Second");
    EXPECT_EQ(std::string(File_GetSavePrePend()), root + "other/Second/");
}

TEST_F(FilesTest, MapRules) {
    char out[1024];
    std::string save = root + "data/MyGame/";
    struct Case {
        std::string name;
        // 0 with the full path in the buffer, or -1 with the buffer emptied. None of the table's
        // files is created, so the answers depend on the names alone.
        int bundleRc;
        std::string bundle;
        int saveRc;
        std::string saved;
    } cases[] = {
        {"a.txt", 0, game + "a.txt", 0, save + "a.txt"},
        {"sub\\b.txt", 0, game + "sub/b.txt", 0, save + "sub/b.txt"},
        {game + "c.txt", 0, game + "c.txt", 0, save + "c.txt"},
        // Full paths in the save area are for writing only; others are refused.
        {save + "d.txt", -1, "", 0, save + "d.txt"},
        {"/etc/passwd", -1, "", -1, ""},
        // A sibling folder whose name begins like the game folder's.
        {root + "game2/e.txt", -1, "", -1, ""},
        {game + "../f.txt", -1, "", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File_MapToBundle(out, sizeof out, c.name.c_str()), c.bundleRc) << c.name;
        // The whole table shares one buffer, so expecting an empty string shows that a refused
        // call clears it and does not leave the path from the call before.
        EXPECT_EQ(std::string(out), c.bundle) << c.name;
        EXPECT_EQ(File_MapToSaveArea(out, sizeof out, c.name.c_str()), c.saveRc) << c.name;
        EXPECT_EQ(std::string(out), c.saved) << c.name;
    }
    EXPECT_EQ(File_MapToBundle(out, sizeof out, nullptr), -1);
    EXPECT_EQ(File_MapToSaveArea(out, sizeof out, nullptr), -1);
    char small[4];
    // A path that does not fit is refused and the buffer emptied; a cut-off path could name some
    // other file.
    EXPECT_EQ(File_MapToBundle(small, sizeof small, "long-name.txt"), -1);
    EXPECT_STREQ(small, "");
}

TEST_F(FilesTest, LoadAndExistenceInBothAreas) {
    // The length is given because the text has a zero byte inside; without it the string would end
    // after "ab".
    WriteText(game + "in-game.bin", std::string("ab\0cd", 5));
    // SetUp only names the save area and does not create it, so its folder has to be made before
    // writing there directly.
    ASSERT_TRUE(File_CreateParentDirectory((root + "data/MyGame/saved.txt").c_str()));
    WriteText(root + "data/MyGame/saved.txt", "s");

    EXPECT_TRUE(File_ExistsInBundle("in-game.bin"));
    EXPECT_FALSE(File_ExistsInSaveArea("in-game.bin"));
    EXPECT_TRUE(File_ExistsInSaveArea("saved.txt"));
    EXPECT_FALSE(File_ExistsInBundle("saved.txt"));

    // Starts at a value no result here has, so the check proves that the call wrote it. The same
    // is done before the failing load below, which must set the size to zero.
    size_t size = 99;
    uint8_t* data = File_LoadFromBundle("in-game.bin", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data, "ab\0cd", 5), 0);
    EXPECT_EQ(data[5], 0);  // a spare zero byte after the data
    // The caller owns a loaded block and gives it back with MemFree.
    MemFree(data);

    data = File_LoadFromSaveArea("saved.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 1u);
    MemFree(data);

    size = 7;
    EXPECT_EQ(File_LoadFromBundle("missing.bin", &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A folder is not a file.
    EXPECT_EQ(File_ReadWhole(game.c_str(), &size), nullptr);
    EXPECT_FALSE(File_CanRead(game.c_str()));
}

// An empty file gives a block of size 0, not null, so callers can tell it from a file that could
// not be read.
TEST_F(FilesTest, EmptyFileReadsAsEmptyBlock) {
    WriteText(game + "empty", "");
    size_t size = 5;
    uint8_t* data = File_ReadWhole((game + "empty").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    MemFree(data);
}

// A private mapping holds the file's bytes and a zero byte after them
// wherever the span left on disk lies (page-aligned or not, at either end,
// past the end, too short to hold a page), and writes into it, read part or
// mapped part, never reach the file.
TEST_F(FilesTest, PrivateMappingHoldsTheFileWhateverPartStaysOnDisk) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The 123 bytes past the fifth page leave the last page partly filled, which is where the zero
    // byte after the data comes from.
    const size_t length = 5 * page + 123;
    std::string bytes(length, '\0');
    // Values run from 1 to 251, so a zero from a part that was never filled cannot pass for data.
    // The page number shifts the pattern: with 4096-byte pages, byte 0 is 1 and byte 4096 is
    // (28672 + 1) % 251 + 1 = 60.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / page) % 251 + 1);
    const std::string path = game + "image.bin";
    WriteText(path, bytes);
    struct Case {
        const char* name;
        // Byte offsets of the span left on disk. They may pass the end of the file or run
        // backwards, and the image must still hold the whole file.
        size_t from, to;
    };
    // With 4096-byte pages, "inside, off the pages" is 4113 to 16379 and holds one whole page,
    // 8192 to 12288, while "under one page" is 4106 to 8182 and holds none.
    const Case cases[] = {
        {"no span", 0, 0},
        {"the whole file", 0, length},
        {"inside, off the pages", page + 17, 4 * page - 5},
        {"on page bounds", page, 3 * page},
        {"from the start", 0, 2 * page + 1},
        {"to the end", 2 * page + 9, length},
        {"past the end", 3 * page, 10 * page},
        {"under one page", page + 10, 2 * page - 10},
        {"beyond the file", 8 * page, 9 * page},
        {"backwards", 3 * page, page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t size = 0;
        uint8_t* image = File_MapPrivate(path.c_str(), &size, c.from, c.to);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(size, length);
        EXPECT_EQ(std::memcmp(image, bytes.data(), length), 0);
        EXPECT_EQ(image[length], 0);
        // The offsets fall in five different pages, so both kinds of memory are written: in the
        // "inside, off the pages" case only 2 * page + 5 lies in the whole page within the span.
        // Flipping all the bits changes each byte whatever it held.
        for (size_t at : {size_t(0), page + 20, 2 * page + 5, 3 * page + 1, length - 1}) image[at] ^= 0xFF;
        File_Unmap(image, size);
        EXPECT_EQ(ReadText(path), bytes);
    }
    // A length of whole pages leaves no zero byte after the data: not mapped.
    WriteText(path, bytes.substr(0, 2 * page));
    size_t size = 9;
    EXPECT_EQ(File_MapPrivate(path.c_str(), &size, 0, 0), nullptr);
    EXPECT_EQ(size, 0u);
    size = 9;
    EXPECT_EQ(File_MapPrivate((game + "missing.bin").c_str(), &size, 0, page), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(File_MapPrivate(game.c_str(), &size, 0, 0), nullptr);
    EXPECT_EQ(File_MapPrivate(nullptr, &size, 0, 0), nullptr);
}

TEST_F(FilesTest, NativeLibrariesNeverComeFromSaveArea) {
    ASSERT_TRUE(File_CreateParentDirectory((root + "data/MyGame/planted.so").c_str()));
    WriteText(root + "data/MyGame/planted.so", "x");
    WriteText(game + "real.so", "x");
    EXPECT_EQ(File_ResolveNativeLibrary("real.so"), game + "real.so");
    // The bare name comes back as given, not as a path into the save area, although a file of that
    // name exists there.
    EXPECT_EQ(File_ResolveNativeLibrary("planted.so"), "planted.so");
    EXPECT_EQ(File_ResolveNativeLibrary("/usr/lib/x.so"), "/usr/lib/x.so");
    EXPECT_EQ(File_ResolveNativeLibrary(""), "");
}

TEST_F(FilesTest, CreateParentDirectoryMakesEveryLevel) {
    std::string path = root + "p/q/r/file.txt";
    EXPECT_TRUE(File_CreateParentDirectory(path.c_str()));
    EXPECT_TRUE(File_IsFolder((root + "p/q/r").c_str()));
    EXPECT_FALSE(Exists(path));
    WriteText(root + "plainfile", "x");
    // A plain file stands where a folder is needed, so the levels below it cannot be made.
    EXPECT_FALSE(File_CreateParentDirectory((root + "plainfile/sub/f").c_str()));
}

TEST_F(FilesTest, TempFolderFromTmpdir) {
    setenv("TMPDIR", (root + "t").c_str(), 1);
    // Called again after each change of TMPDIR, before the folder is asked for.
    File_InitTempFolder();
    EXPECT_EQ(std::string(File_GetTempFolder()), root + "t/");
    unsetenv("TMPDIR");
    File_InitTempFolder();
    EXPECT_STREQ(File_GetTempFolder(), "/tmp/");
}

// Killed at any point of a save, a writer leaves the old file or the new one,
// whole; the copy it was writing is gone after the next start's sweep, while a
// copy that a live writer still holds stays.
TEST_F(FilesTest, AKilledSaveLeavesAWholeFileAndNoCopyAfterTheSweep) {
    const std::string target = root + "Zandorin.cfg";
    // Equal lengths of a single repeated letter: a file mixing the two or cut short equals
    // neither. A megabyte makes each write long enough for a kill to land inside it.
    const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
    WriteText(target, a);
    // Kill points spread over the child's write loop; each round starts anew.
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Never returns, so the child cannot run on into the test's own code; only the kill
            // ends it. Even turns write b and odd ones a, so the contents keep changing.
            for (int i = 0;; ++i) File_WriteAtomic(target.c_str(), (i & 1 ? a : b).data(), a.size());
        }
        // From 0.5 ms in the first round to 500 + 11 * 1700 = 19200 microseconds in the last.
        usleep(static_cast<useconds_t>(500 + round * 1700));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so that nothing is still writing the file or holding a
        // copy when they are examined.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string now = ReadText(target);
        EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        File_RemoveStaleWriteCopies(root.c_str());
        for (const auto& e : std::filesystem::directory_iterator(root))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    // A copy held by a live writer is not touched.
    const std::string held = target + ".tmpAb12Cd";
    WriteText(held, "partial");
    const int fd = open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const pid_t sweeper = fork();
    ASSERT_GE(sweeper, 0);
    // The number of copies removed travels back as the exit status, and 0 is expected. _exit keeps
    // the child from running the test program's exit handlers.
    if (sweeper == 0) _exit(File_RemoveStaleWriteCopies(root.c_str()));
    int status = 0;
    ASSERT_EQ(waitpid(sweeper, &status, 0), sweeper);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(Exists(held));
    // The lock belongs to the open file, which the fork shared with the child. The child has
    // exited, so this close is the last one and releases the lock, leaving the copy free for the
    // next sweep.
    close(fd);
    // Only the writer's own names are swept.
    WriteText(root + "notes.tmp", "mine");
    WriteText(root + "game/level.tmpXYZ", "mine");
    // The one removed is the copy released above. "notes.tmp" has nothing after .tmp, and
    // "level.tmpXYZ" has a shorter ending and lies one folder down.
    EXPECT_EQ(File_RemoveStaleWriteCopies(root.c_str()), 1);
    EXPECT_FALSE(Exists(held));
    EXPECT_TRUE(Exists(root + "notes.tmp"));
    EXPECT_TRUE(Exists(root + "game/level.tmpXYZ"));
}

// A save that cannot be written whole (the disk fills: here a file-size limit
// in a child) fails, keeps the old file and leaves no copy.
TEST_F(FilesTest, AFullSaveAreaFailsTheSaveAndKeepsTheOldFile) {
    const std::string target = root + "Zandorin.cfg";
    WriteText(target, "[KEYS]\r\n0=\"37.000000\"\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the limit raises this signal, which by default kills the process. Ignored, it
        // lets the write fail with an error that the function has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes is far below the 64 KiB written, so a first part may reach the disk before
        // the failure. The hard limit is lowered too, and an ordinary process cannot raise it
        // again, hence the child.
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string big(64 * 1024, 'x');
        // Turned round: the child exits with 0 when the save reported failure, which is what the
        // test wants.
        _exit(File_WriteAtomic(target.c_str(), big.data(), big.size()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
    EXPECT_EQ(ReadText(target), "[KEYS]\r\n0=\"37.000000\"\r\n");
    for (const auto& e : std::filesystem::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Why a path does not read, in the words the start-up messages use.
TEST_F(FilesTest, WhyNotReadableNamesTheReason) {
    WriteText(root + "ok.win", "FORM");
    EXPECT_EQ(File_WhyNotReadable((root + "ok.win").c_str()), "");
    EXPECT_EQ(File_WhyNotReadable((root + "none.win").c_str()), "no such file");
    // The path goes through a plain file, which the system reports as a different error from a
    // missing file, yet the wording is the same.
    EXPECT_EQ(File_WhyNotReadable((root + "ok.win/x").c_str()), "no such file");
    EXPECT_EQ(File_WhyNotReadable(root.c_str()), "a folder, not a file");
    EXPECT_EQ(File_WhyNotReadable(""), "no path given");
    // Root reads files whatever their permission bits say, so this reason cannot be brought about
    // there.
    if (geteuid() != 0) {
        chmod((root + "ok.win").c_str(), 0);
        EXPECT_EQ(File_WhyNotReadable((root + "ok.win").c_str()), "no permission to read it");
    }
}

TEST(FilesExe, ExecutablePathNamesThisProgram) {
    std::string exe = File_GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    // The program's own file name, as it was started (argv[0]).
    std::string started = std::filesystem::path(program_invocation_name).filename().string();
    ASSERT_FALSE(started.empty());
    // Only the last components are compared, since the program may have been started by a relative
    // path.
    EXPECT_EQ(std::filesystem::path(exe).filename().string(), started);
    EXPECT_TRUE(File_Exists(exe.c_str()));
}

}  // namespace

}  // namespace Files_test
