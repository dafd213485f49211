// Machine-bound map files: the key, a round trip through a file and through a
// buffer, texts that must not load (damaged, another machine's, short, no
// JSON object) and the failures the builtins report.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "core/MemoryManager.h"
#include "data/DsSecure.h"
#include "platform/System.h"
#include "support/CaptureConsole.h"
#include "support/FileFixture.h"

namespace DsSecure_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// SetUp installs this identifier before each test. The literal kMachineKey belongs to it alone, so
// a test that switches the identifier must switch back before it compares with that key or loads a
// file saved under it.
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";
// The key of kMachine, worked out apart from the runtime (Python's hashlib
// over the same derivation): a change of the derivation would orphan every
// file that players have saved.
constexpr const char* kMachineKey =
    "a8fa5701760fc4fd58db9be229b35e6f980773856efa76f7f65ec272bbfda5ec152da33eb3012958";
// base64 of "{ }" and its zero byte.
constexpr const char* kEmptyBody = "eyB9AA==";

// Runs each test as a known machine on top of the file fixture. MakeMap and ExpectSameMap form a
// pair: what one builds, the other looks up value by value, so a change to the contents of one
// needs the same change in the other.
class DsSecureTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        DsSecure_SetMachineId(kMachine);
    }
    // A null identifier removes the override, after which keys come from the real machine again.
    // The override outlives the test object, so leaving it set would change the keys in whatever
    // runs next in this process.
    void TearDown() override {
        DsSecure_SetMachineId(nullptr);
        FileTest::TearDown();
    }
    // DsSecure_MachineKey hands its caller an allocated text, so it is copied into the string
    // before it is released with MemFree.
    static std::string Key() {
        char* key = DsSecure_MachineKey();
        std::string text = key;
        MemFree(key);
        return text;
    }
    // A map {"name": "zan", "lives": 3, "inv": [1, "two"], "pos": {"x": 40}}.
    int MakeMap() {
        const int map = static_cast<int>(N(Call("ds_map_create")));
        Call("ds_map_add", {Num(map), Str("name"), Str("zan")});
        Call("ds_map_add", {Num(map), Str("lives"), Num(3)});
        const double list = N(Call("ds_list_create"));
        Call("ds_list_add", {Num(list), Num(1), Str("two")});
        // The list and the inner map are held by index, and the add_list and add_map forms are
        // what record that the number means a container. With plain ds_map_add the saved text
        // would hold just a number, and ds_map_is_list would not answer 1 after loading.
        Call("ds_map_add_list", {Num(map), Str("inv"), Num(list)});
        const double pos = N(Call("ds_map_create"));
        Call("ds_map_add", {Num(pos), Str("x"), Num(40)});
        Call("ds_map_add_map", {Num(map), Str("pos"), Num(pos)});
        return map;
    }
    // The map MakeMap makes, read back from another index.
    void ExpectSameMap(int map) {
        // A failed load gives -1, and the lookups below would then be made on no map. The fatal
        // check leaves only this helper; the calling test goes on.
        ASSERT_GE(map, 0);
        EXPECT_EQ(N(Call("ds_map_size", {Num(map)})), 4);
        EXPECT_EQ(Text(Call("ds_map_find_value", {Num(map), Str("name")})), "zan");
        EXPECT_EQ(N(Call("ds_map_find_value", {Num(map), Str("lives")})), 3);
        EXPECT_EQ(N(Call("ds_map_is_list", {Num(map), Str("inv")})), 1);
        // The nested list has its own index after loading, so it is fetched through the loaded
        // map. Using the index from MakeMap would read the original list and prove nothing about
        // the file.
        const RValue list = Call("ds_map_find_value", {Num(map), Str("inv")});
        EXPECT_EQ(N(Call("ds_list_find_value", {Num(N(list)), Num(0)})), 1);
        EXPECT_EQ(Text(Call("ds_list_find_value", {Num(N(list)), Num(1)})), "two");
        EXPECT_EQ(N(Call("ds_map_is_map", {Num(map), Str("pos")})), 1);
        const RValue pos = Call("ds_map_find_value", {Num(map), Str("pos")});
        EXPECT_EQ(N(Call("ds_map_find_value", {Num(N(pos)), Str("x")})), 40);
    }
};

TEST_F(DsSecureTest, KeyIsFixedPerIdentifierAndComesFromTheMachineId) {
    EXPECT_EQ(Key(), kMachineKey);
    DsSecure_SetMachineId("another machine");
    const std::string other = Key();
    EXPECT_NE(other, kMachineKey);
    ASSERT_EQ(other.size(), 80u);
    for (char c : other) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << c;
    // Without an override the key is the one of the machine's identifier
    // (or of "NOT SUPPORTED" where it has none).
    char* id = OS_GetMachineGuid();
    // The key for the machine's own identifier is taken while that text is still allocated, and
    // then compared with the key made without any override. Equality shows that clearing the
    // override falls back to exactly this identifier.
    DsSecure_SetMachineId(id);
    const std::string fromId = Key();
    MemFree(id);
    DsSecure_SetMachineId(nullptr);
    EXPECT_EQ(Key(), fromId);
    DsSecure_SetMachineId("NOT SUPPORTED");
    EXPECT_EQ(Key(), "9e2c1f3865fc4b8a4df0a3d2752303033c936ff36e01b997914011077bbb6d6b4a8ea58e634f877e");
}

TEST_F(DsSecureTest, FileRoundTripGivesTheSameMapAtANewIndex) {
    const int map = MakeMap();
    // The 0 returned here is no proof of success, because a save that cannot write its file
    // returns 0 too. The proof is in the file contents and the load below.
    EXPECT_EQ(N(Call("ds_map_secure_save", {Num(map), Str("saves/progress.dat")})), 0);
    EXPECT_EQ(RaisedError(), "");
    const std::string file = ReadAll(save + "saves/progress.dat");
    ASSERT_GT(file.size(), 80u);
    // The file is the 80 digits of the key followed directly by the base64 body, with no separator
    // between them and no line end after the body.
    EXPECT_EQ(file.substr(0, 80), kMachineKey);
    EXPECT_NE(file.back(), '\n');
    const RValue loaded = Call("ds_map_secure_load", {Str("saves/progress.dat")});
    // The saved map is still alive and keeps its index, so the loaded one has to go into another
    // slot.
    EXPECT_NE(N(loaded), map);
    ExpectSameMap(static_cast<int>(N(loaded)));
}

// No map lives at index 57, yet a loadable file is written: the key, then the 4 bytes of the empty
// object and its zero in 8 base64 characters. Loading gives a valid index of a map with size 0,
// which is different from the -1 of a failure.
TEST_F(DsSecureTest, MissingMapSavesAnEmptyObject) {
    Call("ds_map_secure_save", {Num(57), Str("empty.dat")});
    EXPECT_EQ(ReadAll(save + "empty.dat"), std::string(kMachineKey) + kEmptyBody);
    const RValue loaded = Call("ds_map_secure_load", {Str("empty.dat")});
    ASSERT_GE(N(loaded), 0);
    EXPECT_EQ(N(Call("ds_map_size", {loaded})), 0);
}

TEST_F(DsSecureTest, TextsThatDoNotLoadGiveMinusOne) {
    const int map = MakeMap();
    Call("ds_map_secure_save", {Num(map), Str("good.dat")});
    const std::string good = ReadAll(save + "good.dat");
    // The foreign file is complete and well formed, and differs from good.dat in whose key it
    // starts with. The own identifier is put back before any load, so the refusal comes from the
    // header not matching.
    DsSecure_SetMachineId("someone else's machine");
    Call("ds_map_secure_save", {Num(map), Str("foreign.dat")});
    DsSecure_SetMachineId(kMachine);
    std::string firstChanged = good;
    // The replacement is another valid lower-case digit and the length stays the same, so only a
    // comparison of the key itself can refuse this text. kMachineKey starts with 'a', which
    // becomes 'b'.
    firstChanged[0] = firstChanged[0] == 'a' ? 'b' : 'a';
    const std::string key(kMachineKey);
    // Rows that start with the full key get past the header check and have to be refused by the
    // decoding or the JSON reading. The last one keeps 12 base64 characters, that is 9 bytes of
    // JSON, which end before the object closes.
    struct Case {
        const char* name;
        std::string contents;
    } cases[] = {
        {"first character changed", firstChanged},
        {"header only half there", good.substr(0, 40)},
        {"empty file", ""},
        {"body is not base64 JSON", key + "!!!!"},
        {"body is a JSON array", key + "WzFdAA=="},  // "[1]" and its zero
        {"body is JSON cut short", key + good.substr(80, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(save + "case.dat", c.contents);
        EXPECT_EQ(N(Call("ds_map_secure_load", {Str("case.dat")})), -1);
        EXPECT_EQ(RaisedError(), "");
    }
    EXPECT_EQ(N(Call("ds_map_secure_load", {Str("foreign.dat")})), -1);
    EXPECT_EQ(N(Call("ds_map_secure_load", {Str("no such file.dat")})), -1);
    // The intact file still loads after all the refusals. Without this, a fixture with the wrong
    // identifier in force would make every -1 above look right.
    ExpectSameMap(static_cast<int>(N(Call("ds_map_secure_load", {Str("good.dat")}))));
}

TEST_F(DsSecureTest, BufferFormsWriteAtThePositionAndReadPastTheHeader) {
    const int map = MakeMap();
    const double grow = N(Call("buffer_create", {Num(4), Num(eBuffer_Grow), Num(1)}));
    // The four bytes written here move the position to 4, and the save must start there. The key
    // found at offset 4 below shows that it neither went back to 0 nor overwrote the number.
    Call("buffer_write", {Num(grow), Num(eBuffer_U32), Num(0xCAFE)});
    EXPECT_EQ(N(Call("ds_map_secure_save_buffer", {Num(map), Num(grow)})), 0);
    IBuffer* b = Buffer_Get(static_cast<int32_t>(grow));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Data()) + 4, 80), kMachineKey);
    // Saving leaves the position behind the text, so it has to be moved back to where the key
    // starts. Loading then consumes the text up to the end of the buffer.
    Call("buffer_seek", {Num(grow), Num(eBuffer_SeekStart), Num(4)});
    const RValue loaded = Call("ds_map_secure_load_buffer", {Num(grow)});
    ExpectSameMap(static_cast<int>(N(loaded)));
    EXPECT_EQ(b->Tell(), b->Size());

    // Too small a fixed buffer: no room, nothing written.
    const double fixed = N(Call("buffer_create", {Num(100), Num(eBuffer_Fixed), Num(1)}));
    // 100 bytes would hold the 80 of the key but not the body too. The position staying at 0 shows
    // that the room for the whole text is checked before the first byte goes in. -2 means no room,
    // while -1 below means no such buffer.
    EXPECT_EQ(N(Call("ds_map_secure_save_buffer", {Num(map), Num(fixed)})), -2);
    EXPECT_EQ(N(Call("buffer_tell", {Num(fixed)})), 0);

    EXPECT_EQ(N(Call("ds_map_secure_save_buffer", {Num(map), Num(99)})), -1);
    EXPECT_EQ(RaisedError(), "Illegal Buffer Index 99");
    EXPECT_EQ(N(Call("ds_map_secure_load_buffer", {Num(99)})), -1);
    EXPECT_EQ(RaisedError(), "");
    // A buffer holding another machine's text.
    DsSecure_SetMachineId("someone else's machine");
    const double foreign = N(Call("buffer_create", {Num(1), Num(eBuffer_Grow), Num(1)}));
    Call("ds_map_secure_save_buffer", {Num(map), Num(foreign)});
    DsSecure_SetMachineId(kMachine);
    Call("buffer_seek", {Num(foreign), Num(eBuffer_SeekStart), Num(0)});
    EXPECT_EQ(N(Call("ds_map_secure_load_buffer", {Num(foreign)})), -1);
}

TEST_F(DsSecureTest, FailedSaveIsReportedOnTheConsole) {
    CaptureConsole capture;
    tagIConsole* before = DebugConsole;
    DebugConsole = &capture;
    // A directory with the name of the target makes the write fail on any platform without
    // touching permissions. It must still be a directory afterwards.
    std::filesystem::create_directories(save + "taken.dat");
    EXPECT_EQ(N(Call("ds_map_secure_save", {Num(MakeMap()), Str("taken.dat")})), 0);
    // The console is put back before the checks because capture lives on this function's stack.
    // The check above is a non-fatal one, so this line is reached even if it fails.
    DebugConsole = before;
    EXPECT_NE(capture.text.find("ds_map_secure_save: could not save the map to \"taken.dat\""), std::string::npos)
        << capture.text;
    EXPECT_TRUE(std::filesystem::is_directory(save + "taken.dat"));
}

}  // namespace

}  // namespace DsSecure_test
