// CSV into grids (row splitting, column count and the quoting quirks) and the
// file-system builtins: exists, delete, rename, copy, attributes, the file
// search with Windows wildcards, folders (links never followed), file-name
// parts, the command line and the environment.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/CsvGrid.h"
#include "data/DsGrid.h"
#include "shell/CommandLine.h"
#include "support/FileFixture.h"

namespace CsvFileSystem_test {

namespace fs = std::filesystem;

namespace {

using testvalues::Num;
using testvalues::Str;

class CsvTest : public FileTest {
protected:
    // The grid's cells row by row, strings as they are and numbers as "#n".
    std::vector<std::vector<std::string>> Cells(int32_t grid) {
        std::vector<std::vector<std::string>> rows;
        CDS_Grid* g = g_DsGrids.Get(grid);
        // An index without a grid yields no rows, so a caller's comparison fails instead of the
        // loop reading through a null pointer.
        if (g == nullptr) return rows;
        for (int y = 0; y < g->height; ++y) {
            rows.emplace_back();
            for (int x = 0; x < g->width; ++x) {
                const RValue* c = g->CellAt(x, y);
                // The "#" keeps the real 0 of an unfilled cell ("#0") apart from a "0" that was
                // text in the CSV. The cast to int drops any fraction, so only whole numbers can
                // be told apart here.
                rows.back().push_back(c->Kind() == VALUE_STRING ? Text(*c) : "#" + std::to_string(int(c->real)));
            }
        }
        return rows;
    }
};

TEST_F(CsvTest, RowsColumnsAndQuoting) {
    using Grid = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Grid cells;
    };
    // The first row fixes the column count: "x\n1,2,3" has one column, so 2 and 3 are dropped,
    // while the short row "c" under "a,b" leaves its second cell at real 0. A run of \r and \n in
    // any mix counts as one break. In a"b"c the first quote vanishes and the second stays, giving
    // ab"c. An unclosed quote still makes its comma part of the cell, and the line break is not
    // kept.
    const Case cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n\n\nc", {{"a", "b"}, {"c", "#0"}}},
        {"x\n1,2,3", {{"x"}, {"1"}}},
        {"\"a,b\",c\n", {{"a,b", "c"}}},
        {"\"say \"\"hi\"\"\",x", {{"say \"hi\"", "x"}}},
        {"a\"b\"c,d", {{"ab\"c", "d"}}},
        {"a,\"\",b", {{"a", "", "b"}}},
        {"a,b\r\r\n\nc,d,e", {{"a", "b"}, {"c", "d"}}},
        {"\"unclosed,x\n", {{"unclosed,x"}}},
    };
    for (const Case& c : cases) {
        int32_t grid = CSV_LoadToGridFromMemory(c.text.data(), c.text.size());
        // A failed load ends the test here, because the comparison below needs a valid index.
        ASSERT_GE(grid, 0) << c.text;
        EXPECT_EQ(Cells(grid), c.cells) << c.text;
    }
    // Text without a single cell gives -1 and no grid. The explicit length 4 keeps the bytes after
    // the NUL in the string, so the loader is handed "abc" as well and must still treat the
    // leading NUL as the end.
    for (std::string empty : {std::string(""), std::string("\r\n\n"), std::string("\0abc", 4)})
        EXPECT_EQ(CSV_LoadToGridFromMemory(empty.data(), empty.size()), -1);
}

// Both areas hold t.csv with different contents and column counts, so the cells show which one was
// read.
TEST_F(CsvTest, LoadCsvReadsTheSaveAreaFirst) {
    WriteAll(game + "t.csv", "game");
    WriteAll(save + "t.csv", "save,1");
    RValue grid = Call("load_csv", {Str("t.csv")});
    ASSERT_GE(N(grid), 0);
    EXPECT_EQ(Cells(static_cast<int32_t>(N(grid))), (std::vector<std::vector<std::string>>{{"save", "1"}}));
    EXPECT_EQ(N(Call("load_csv", {Str("none.csv")})), -1);
    // A number instead of a name returns the same -1 as a missing file, but it also raises an
    // error with the builtin's name in it.
    EXPECT_EQ(N(Call("load_csv", {Num(3)})), -1);
    EXPECT_EQ(RaisedError(), "load_csv - parameter should be a filename");
    WriteAll(save + "breaks.csv", "\r\n\r\n");
    // The file exists but holds only line breaks, so loading fails after the file was found. The
    // live count must be the same afterwards, or the failed load would have left a grid behind in
    // g_DsGrids.
    int32_t before = g_DsGrids.CountLive(nullptr, nullptr);
    EXPECT_EQ(N(Call("load_csv", {Str("breaks.csv")})), -1);
    EXPECT_EQ(g_DsGrids.CountLive(nullptr, nullptr), before);
}

class FileSystemTest : public FileTest {};

TEST_F(FileSystemTest, ExistsDeleteRenameCopy) {
    WriteAll(game + "g.txt", "game");
    EXPECT_EQ(N(Call("file_exists", {Str("g.txt")})), 1);
    // Deleting does not reach the game folder: the file is visible to file_exists, yet the call
    // answers 0 and the file stays on disk.
    EXPECT_EQ(N(Call("file_delete", {Str("g.txt")})), 0);
    EXPECT_TRUE(fs::exists(game + "g.txt"));
    // The copy reads from the game folder and writes to the save area, making the missing "copies"
    // folder on the way. Success is 0 and failure -1 here, while delete and rename answer 1 for
    // success and 0 for failure.
    EXPECT_EQ(N(Call("file_copy", {Str("g.txt"), Str("copies/c.txt")})), 0);
    EXPECT_EQ(ReadAll(save + "copies/c.txt"), "game");
    EXPECT_EQ(N(Call("file_copy", {Str("none.txt"), Str("x.txt")})), -1);
    EXPECT_EQ(N(Call("file_rename", {Str("copies/c.txt"), Str("r.txt")})), 1);
    EXPECT_EQ(ReadAll(save + "r.txt"), "game");
    WriteAll(save + "other.txt", "o");
    // Renaming onto an existing file is refused and leaves the target's contents alone.
    EXPECT_EQ(N(Call("file_rename", {Str("r.txt"), Str("other.txt")})), 0);
    EXPECT_EQ(ReadAll(save + "other.txt"), "o");
    // A target that climbs out of the save area is refused too. r.txt has to survive both
    // refusals, since the delete that follows expects to find it.
    EXPECT_EQ(N(Call("file_rename", {Str("r.txt"), Str("../out.txt")})), 0);
    EXPECT_EQ(N(Call("file_delete", {Str("r.txt")})), 1);
    EXPECT_FALSE(fs::exists(save + "r.txt"));
    EXPECT_EQ(N(Call("file_exists", {Str("r.txt")})), 0);
}

TEST_F(FileSystemTest, FindListsEachNameOnceWithWindowsWildcards) {
    WriteAll(game + "a.sav", "");
    WriteAll(save + "a.sav", "");
    WriteAll(save + "b.sav", "");
    WriteAll(save + "README", "");
    WriteAll(save + "c.txt", "");
    fs::create_directories(save + "folder.sav");
    // Runs one whole search from first to close and returns the names. An empty string marks the
    // end, and asking again after the end must give the empty string once more.
    auto List = [&](const char* mask, int attrs) {
        std::vector<std::string> names;
        std::string n = Text(Call("file_find_first", {Str(mask), Num(attrs)}));
        while (!n.empty()) {
            names.push_back(n);
            n = Text(Call("file_find_next"));
        }
        EXPECT_EQ(Text(Call("file_find_next")), "");
        Call("file_find_close");
        // Directory order is not fixed, so the names are sorted. The order is by bytes, which puts
        // "README" before "a.sav".
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    // a.sav lies in both areas but is listed once. Without 16 the folder is left out; with 16 it
    // is added to the files and does not replace them.
    EXPECT_EQ(List("*.sav", 0), (V{"a.sav", "b.sav"}));
    EXPECT_EQ(List("*.sav", 16), (V{"a.sav", "b.sav", "folder.sav"}));
    EXPECT_EQ(List("*.*", 0), (V{"README", "a.sav", "b.sav", "c.txt"}));
    EXPECT_EQ(List("?.SAV", 0), (V{"a.sav", "b.sav"}));
    EXPECT_EQ(List("*.none", 0), V{});
    // A mask that leads out of the area finds nothing, even with folders asked for.
    EXPECT_EQ(List("../*", 16), V{});
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" also matches names without a dot, "*" matches the empty name, "?" needs exactly one
    // character, and letters match in either case. The pattern must cover the name to its end, so
    // "*.txt" refuses "a.txt.bak".
    const Case cases[] = {{"*.*", "noext", true}, {"*.*", "a.b", true}, {"a*.*", "abc", true},
                          {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true}, {"a?c", "ac", false},
                          {"*", "", true}, {"*b*", "aaa", false}, {"A*", "abc", true}};
    for (const Case& c : cases) EXPECT_EQ(File_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileSystemTest, FoldersAndLinks) {
    // One call makes the missing parents as well. The next check names the same tree with a
    // backslash, which must work as a separator.
    EXPECT_EQ(N(Call("directory_create", {Str("a/b/c")})), 1);
    EXPECT_TRUE(fs::is_directory(save + "a/b/c"));
    EXPECT_EQ(N(Call("directory_exists", {Str("a\\b")})), 1);
    fs::create_directories(game + "gdir");
    EXPECT_EQ(N(Call("directory_exists", {Str("gdir")})), 1);
    EXPECT_EQ(N(Call("directory_exists", {Str("none")})), 0);
    EXPECT_EQ(N(Call("directory_create", {Str("../escape")})), 0);
    EXPECT_FALSE(fs::exists(root + "/data/escape"));
    // Destroying a folder removes a link inside it, never what it points at.
    const std::string outside = root + "/outside/";
    WriteAll(outside + "keep.txt", "keep");
    fs::create_directory_symlink(outside, save + "a/b/link");
    WriteAll(save + "a/b/c/f.txt", "f");
    Call("directory_destroy", {Str("a")});
    EXPECT_FALSE(fs::exists(save + "a"));
    EXPECT_EQ(ReadAll(outside + "keep.txt"), "keep");
    // The mask 0x37 lets bits 1, 2, 4, 16 and 32 through. A folder answers 16 alone, a file whose
    // name starts with a dot 2 + 32 = 34, and a missing name 0.
    EXPECT_EQ(N(Call("file_attributes", {Str("gdir"), Num(0x37)})), 16);
    WriteAll(save + ".hidden", "");
    EXPECT_EQ(N(Call("file_attributes", {Str(".hidden"), Num(0x37)})), 2 | 32);
    EXPECT_EQ(N(Call("file_attributes", {Str("missing"), Num(0x37)})), 0);
}

TEST_F(FileSystemTest, FileNameParts) {
    struct Case {
        const char* builtin;
        const char* in;
        const char* ext;
        const char* out;
    };
    // filename_change_ext looks for the dot in the whole path: "dir.d/name" is cut at the folder's
    // dot and becomes "dir.x". It adds a dot to the new extension only when the name has none, so
    // "name" with "txt" gives "name.txt" but "name.old" gives "nametxt".
    const Case cases[] = {
        {"filename_name", "a/b\\c.txt", nullptr, "c.txt"},
        {"filename_name", "plain", nullptr, "plain"},
        {"filename_drive", "C:\\x", nullptr, "C:"},
        {"filename_drive", "/x", nullptr, ""},
        {"filename_ext", "a.b/c.txt", nullptr, ".txt"},
        {"filename_ext", "noext", nullptr, ""},
        {"filename_path", "dir/sub/f.txt", nullptr, "dir/sub/"},
        {"filename_dir", "dir/sub/f.txt", nullptr, "dir/sub"},
        {"filename_path", "", nullptr, ""},
        {"filename_change_ext", "name", ".txt", "name.txt"},
        {"filename_change_ext", "name", "txt", "name.txt"},
        {"filename_change_ext", "name.old", "txt", "nametxt"},
        {"filename_change_ext", "dir.d/name", ".x", "dir.x"},
    };
    for (const Case& c : cases) {
        // A null ext selects the call with one argument.
        RValue r = c.ext ? Call(c.builtin, {Str(c.in), Str(c.ext)}) : Call(c.builtin, {Str(c.in)});
        EXPECT_EQ(Text(r), c.out) << c.builtin << " " << c.in;
    }
    // A bare name is looked up on disk: if the file exists its real folder is the answer,
    // otherwise the answer is empty. filename_path keeps the closing slash and filename_dir drops
    // it.
    WriteAll(save + "here.txt", "");
    EXPECT_EQ(Text(Call("filename_path", {Str("here.txt")})), save);
    EXPECT_EQ(Text(Call("filename_dir", {Str("here.txt")})), save.substr(0, save.size() - 1));
    EXPECT_EQ(Text(Call("filename_dir", {Str("nowhere.txt")})), "");
}

TEST_F(FileSystemTest, ParametersAndEnvironment) {
    // The program name counts as parameter 0, so "two words" is parameter 2, without its quotes,
    // and the count is 3. Indices 3 and -1 are outside and give an empty string.
    CommandLine_Parse("game.exe -noaudio \"two words\"");
    EXPECT_EQ(N(Call("parameter_count")), 3);
    EXPECT_EQ(Text(Call("parameter_string", {Num(2)})), "two words");
    EXPECT_EQ(Text(Call("parameter_string", {Num(3)})), "");
    EXPECT_EQ(Text(Call("parameter_string", {Num(-1)})), "");
    setenv("ZFILES_TEST_VAR", "value", 1);
    EXPECT_EQ(Text(Call("environment_get_variable", {Str("ZFILES_TEST_VAR")})), "value");
    EXPECT_EQ(Text(Call("environment_get_variable", {Str("ZFILES_TEST_UNSET")})), "");
    CommandLine_Parse(nullptr);
}

// The cross-origin pair belongs to browser front ends: the get answers the
// empty string whatever was set, and the set leaves no result and no error.
TEST_F(FileSystemTest, HttpCrossOriginIsAnsweredButNotKept) {
    EXPECT_EQ(Text(Call("http_get_request_crossorigin")), "");
    RValue set = Call("http_set_request_crossorigin", {Str("use-credentials")});
    EXPECT_EQ(set.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Text(Call("http_get_request_crossorigin")), "");
}

}  // namespace

}  // namespace CsvFileSystem_test
