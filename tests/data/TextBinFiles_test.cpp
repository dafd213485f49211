// Text and binary files through their builtins: the 31-file limit, line ends
// (CR LF written; LF, CR LF and a leading byte-order mark read), reading
// strings, lines and numbers, appending to a game-folder file, binary modes,
// sizes and misuse of ids, and that nothing reaches the disk before close.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/FileFixture.h"

namespace TextBinFiles_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The tests call the file builtins by name and check three results: the returned value, the text
// of any raised error, and the bytes on disk. Input is put in the game folder or the save area,
// and output is looked for in the save area. A successful open returns a positive id that the
// later calls take, and -1 means nothing was opened. Written data has to be closed, or saved by
// File_ShutdownFiles, before ReadAll can find it.
class TextBinFilesTest : public FileTest {};

// One small file is opened again and again without closing, so the limit counts open ids and not
// different files. Ids must come out as 1 to 31, and the next open returns -1 and raises.
TEST_F(TextBinFilesTest, ThirtySecondOpenFileRaises) {
    WriteAll(game + "f.txt", "x");
    for (const char* builtin : {"file_text_open_read", "file_bin_open"}) {
        SCOPED_TRACE(builtin);
        std::vector<int> ids;
        for (int i = 0; i < 31; ++i) {
            // The binary open also takes a mode, here 0 for reading. The name is wrapped in
            // std::string so that == compares text and not pointers.
            RValue id = std::string(builtin) == "file_bin_open" ? Call(builtin, {Str("f.txt"), Num(0)})
                                                                : Call(builtin, {Str("f.txt")});
            ASSERT_EQ(N(id), i + 1);
            ids.push_back(i + 1);
        }
        RValue id = std::string(builtin) == "file_bin_open" ? Call(builtin, {Str("f.txt"), Num(0)})
                                                            : Call(builtin, {Str("f.txt")});
        EXPECT_EQ(N(id), -1);
        EXPECT_EQ(RaisedError(), "Cannot open another file (maximum exceeded).");
        // Closing all 31 ids lets the next builtin in the loop start from id 1 again.
        for (int i : ids)
            Call(std::string(builtin) == "file_bin_open" ? "file_bin_close" : "file_text_close", {Num(i)});
    }
}

TEST_F(TextBinFilesTest, TextWritesCrLfAndOnlyAtClose) {
    RValue id = Call("file_text_open_write", {Str("out/notes.txt")});
    ASSERT_EQ(N(id), 1);
    Call("file_text_write_string", {id, Str("a\nb")});
    Call("file_text_writeln", {id});
    Call("file_text_write_real", {id, Num(12.5)});
    Call("file_text_write_string", {id, Str("c\r\nd")});
    EXPECT_FALSE(std::filesystem::exists(save + "out/notes.txt"));
    Call("file_text_close", {id});
    // The lone LF in "a\nb" becomes CR LF, while the CR LF already in "c\r\nd" is not doubled. The
    // real is followed by a space, which is why "12.5 c" appears although no space was passed in.
    EXPECT_EQ(ReadAll(save + "out/notes.txt"), "a\r\nb\r\n12.5 c\r\nd");
}

TEST_F(TextBinFilesTest, TextReadsLfCrLfAndSkipsTheByteOrderMark) {
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows, so "\xBF12" would be read as one escape.
    WriteAll(game + "in.txt", "\xEF\xBB\xBF" "12 abc\r\nline two\nlast");
    RValue id = Call("file_text_open_read", {Str("in.txt")});
    ASSERT_EQ(N(id), 1);
    // Reading a number stops right after its last digit, so the space before "abc" is left for the
    // string read.
    EXPECT_EQ(N(Call("file_text_read_real", {id})), 12);
    EXPECT_EQ(Text(Call("file_text_read_string", {id})), " abc");
    EXPECT_EQ(N(Call("file_text_eoln", {id})), 1);
    // A string read stops in front of the line end and does not consume it, so reading again gives
    // an empty string until file_text_readln moves on.
    EXPECT_EQ(Text(Call("file_text_read_string", {id})), "");
    EXPECT_EQ(Text(Call("file_text_readln", {id})), "\r\n");
    EXPECT_EQ(Text(Call("file_text_read_string", {id})), "line two");
    // file_text_readln returns the rest of the line with its line end as stored: CR LF above, LF
    // here, and nothing extra for the unterminated last line.
    EXPECT_EQ(Text(Call("file_text_readln", {id})), "\n");
    EXPECT_EQ(Text(Call("file_text_readln", {id})), "last");
    EXPECT_EQ(N(Call("file_text_eof", {id})), 1);
    EXPECT_EQ(Text(Call("file_text_readln", {id})), "");
    Call("file_text_close", {id});
    // The same file opened as binary reads the mark.
    RValue bin = Call("file_bin_open", {Str("in.txt"), Num(0)});
    EXPECT_EQ(N(Call("file_bin_read_byte", {bin})), 0xEF);
    Call("file_bin_close", {bin});
}

TEST_F(TextBinFilesTest, ReadingPrefersTheSaveArea) {
    WriteAll(game + "same.txt", "game");
    WriteAll(save + "same.txt", "save");
    RValue id = Call("file_text_open_read", {Str("same.txt")});
    EXPECT_EQ(Text(Call("file_text_read_string", {id})), "save");
    Call("file_text_close", {id});
    // A name found in neither place gives -1.
    EXPECT_EQ(N(Call("file_text_open_read", {Str("missing.txt")})), -1);
}

// The old text is carried into the copy, so the save area ends up with "onetwo" while the game
// file keeps "one".
TEST_F(TextBinFilesTest, AppendingToAGameFileWritesASaveAreaCopy) {
    WriteAll(game + "log.txt", "one");
    RValue id = Call("file_text_open_append", {Str("log.txt")});
    ASSERT_GT(N(id), 0);
    Call("file_text_write_string", {id, Str("two")});
    Call("file_text_close", {id});
    EXPECT_EQ(ReadAll(game + "log.txt"), "one");
    EXPECT_EQ(ReadAll(save + "log.txt"), "onetwo");
}

TEST_F(TextBinFilesTest, FromStringReadsWithoutAFile) {
    RValue id = Call("file_text_open_from_string", {Str("7\nx")});
    EXPECT_EQ(N(Call("file_text_read_real", {id})), 7);
    // Reading the 7 leaves the LF behind, so this call is needed to reach the "x" on the next
    // line.
    Call("file_text_readln", {id});
    EXPECT_EQ(Text(Call("file_text_read_string", {id})), "x");
    Call("file_text_close", {id});
}

TEST_F(TextBinFilesTest, TextMisuseRaises) {
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        const char* error;
    };
    // This id is open, but for writing, so the first case fails on direction. The other cases use
    // ids that were not opened: some inside the range 1 to 31, and 0 and 32 just outside it.
    RValue id = Call("file_text_open_write", {Str("w.txt")});
    const std::vector<Case> cases = {
        {"file_text_read_string", {id}, "File is not opened for reading."},
        {"file_text_write_string", {Num(5), Str("x")}, "File not opened for writing."},
        {"file_text_close", {Num(32)}, "Trying to close text file that has not been opened."},
        {"file_bin_read_byte", {Num(3)}, "File is not opened."},
        {"file_bin_close", {Num(0)}, "Trying to close unopened file."},
        {"file_bin_rewrite", {Num(31)}, "Trying to rewrite unopened file."},
    };
    for (const Case& c : cases) {
        CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
    }
}

// One file goes through all three modes: 1 writes a new file, 2 reads and writes the existing
// bytes, 0 only reads.
TEST_F(TextBinFilesTest, BinaryModesSizesAndRewrite) {
    RValue id = Call("file_bin_open", {Str("data/b.bin"), Num(1)});
    ASSERT_GT(N(id), 0);
    // Only the low byte of a value is stored: 259 is 0x103, so the third byte becomes 3.
    for (int v : {1, 2, 259}) Call("file_bin_write_byte", {id, Num(v)});
    Call("file_bin_seek", {id, Num(1)});
    EXPECT_EQ(N(Call("file_bin_size", {id})), 3);
    EXPECT_EQ(N(Call("file_bin_position", {id})), 1);
    // Position 1 is inside the 3 bytes, so this read fails because of the write mode and not
    // because the data has ended.
    Call("file_bin_read_byte", {id});
    EXPECT_EQ(RaisedError(), "Error reading byte.");
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadAll(save + "data/b.bin"), std::string("\x01\x02\x03", 3));

    id = Call("file_bin_open", {Str("data/b.bin"), Num(2)});
    EXPECT_EQ(N(Call("file_bin_read_byte", {id})), 1);
    // Reads and writes share one position. Reading the first byte moved it to 1, so the 9 replaces
    // the second byte and the third stays.
    Call("file_bin_write_byte", {id, Num(9)});
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadAll(save + "data/b.bin"), std::string("\x01\x09\x03", 3));

    id = Call("file_bin_open", {Str("data/b.bin"), Num(0)});
    // Offset 3 is one past the last byte, so here the read fails for lack of data although the
    // mode allows reading.
    Call("file_bin_seek", {id, Num(3)});
    Call("file_bin_read_byte", {id});
    EXPECT_EQ(RaisedError(), "Error reading byte.");
    Call("file_bin_write_byte", {id, Num(1)});  // read-only: nothing
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadAll(save + "data/b.bin").size(), 3u);

    id = Call("file_bin_open", {Str("data/b.bin"), Num(2)});
    // The rewrite drops the old contents and starts again at the beginning, so the single 5 is all
    // that is left of the three bytes.
    Call("file_bin_rewrite", {id});
    Call("file_bin_write_byte", {id, Num(5)});
    Call("file_bin_close", {id});
    EXPECT_EQ(ReadAll(save + "data/b.bin"), "\x05");
    EXPECT_EQ(N(Call("file_bin_open", {Str("nothing.bin"), Num(0)})), -1);
}

// Both a path that climbs out with ".." and an absolute path are turned down at the open, which
// returns -1.
TEST_F(TextBinFilesTest, RefusedNamesOpenNothing) {
    EXPECT_EQ(N(Call("file_text_open_write", {Str("../escape.txt")})), -1);
    EXPECT_EQ(N(Call("file_bin_open", {Str("/tmp/escape.bin"), Num(1)})), -1);
    EXPECT_FALSE(std::filesystem::exists(root + "/data/escape.txt"));
}

// Neither file is closed here, so File_ShutdownFiles alone must write both out. Byte 65 is 'A'.
TEST_F(TextBinFilesTest, ShutdownSavesFilesStillOpenForWriting) {
    RValue t = Call("file_text_open_write", {Str("t.txt")});
    Call("file_text_write_string", {t, Str("kept")});
    RValue b = Call("file_bin_open", {Str("b.bin"), Num(1)});
    Call("file_bin_write_byte", {b, Num(65)});
    File_ShutdownFiles();
    EXPECT_EQ(ReadAll(save + "t.txt"), "kept");
    EXPECT_EQ(ReadAll(save + "b.bin"), "A");
}

}  // namespace

}  // namespace TextBinFiles_test
