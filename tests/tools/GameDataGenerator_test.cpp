// The game-data generator (tools/gamedata/gamedata.py): the manifests it
// refuses and why, what it writes for a good one, and the program loading the
// data file written from the game's own manifest.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"

namespace GameDataGenerator_test {

namespace fs = std::filesystem;

namespace {

// Status stays -1 unless the command ran and exited by itself, so a test that expects 0 or 1 also
// fails when the shell could not be started or a signal ended the run.
struct RunResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs the command through the shell and waits for it. The redirection is appended to the text, so
// it applies to the last command in it; both callers pass a single one, with any environment
// settings in front.
RunResult RunCommand(const std::string& command) {
    RunResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    // The pipe is read to its end before pclose, since a child with more output than the pipe
    // holds would otherwise block while this side waits for it to exit.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int raw = pclose(p);
    // pclose gives a wait status, not an exit code: an exit with 1 has to be unpacked to become 1,
    // and a child killed by a signal has no exit code and is reported as -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Makes one shell word of a path, so spaces and dollar signs in it stay literal. The string itself
// must hold no single quote, which would end the word early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Reads in binary mode so that the fonts and data.win arrive byte for byte. A file that cannot be
// opened gives an empty string, not an error; searches in the result then fail and print what they
// looked for.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Serves both as the source named in the manifest's font entries and as the file the written fonts
// are compared with, so it has to be installed where the tests run.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A small game: a base object and a child with two events, two sprites, a
// shader, two rooms whose placed instances carry creation code 65 and 66,
// and one global script binding two functions.
std::map<std::string, std::string> GoodManifest() {
    // The keys are paths below the manifest directory and the values whole file contents. A test
    // breaks the manifest by replacing one value, so the other files keep referring to names and
    // indices given here, such as sprites 0 and 1 or the object o_logo.
    std::map<std::string, std::string> m;
    m["objects.json"] = R"({"objects": [
 {"index": 0, "name": "o_base", "parent": null, "sprite": null, "mask": null, "depth": 0, "events": []},
 {"index": 1, "name": "o_logo", "parent": "o_base", "sprite": 0, "mask": 1, "depth": -5,
  "events": [{"event": "Create", "subtype": 0, "function": "twl_Object_o_logo_Create_0"},
             {"event": "Collision", "subtype": "o_base", "function": "twl_Object_o_logo_Collision_o_base"}]}]})";
    // The first sprite leaves out its speed and the second gives 15 with type 0, so one manifest
    // exercises both the default and the given value when the data file is read back.
    m["sprites.json"] = R"({"sprites": [
 {"index": 0, "name": "spr_logo", "frames": 2, "width": 32, "height": 16, "xorigin": 0, "yorigin": 0, "mask": null, "family": "ui"},
 {"index": 1, "name": "spr_mask_1", "frames": 1, "width": 12, "height": 21, "xorigin": 6, "yorigin": 20,
  "speed": 15, "speed_type": 0, "mask": {"kind": "rect", "box": [0, 0, 11, 20]}, "family": "mask"}]})";
    // The length of 2.0 seconds is what the data file test later multiplies by the stream's rate
    // to get the expected sample count.
    m["sounds.json"] = R"({"sounds": [{"index": 0, "name": "snd_a", "kind": "music", "seconds": 2.0, "loop": [0.5, 1.5]}]})";
    m["shaders.json"] = R"({"shaders": [{"index": 0, "name": "sh_a", "vertex": "sh_a.vsh", "pixel": "sh_a.fsh"}]})";
    m["shaders/sh_a.vsh"] =
        "#version 450 core\n"
        "layout(std140, binding = 0) uniform Matrices { mat4 tw_Matrices[5]; };\n"
        "layout(location = 0) in vec3 in_Position;\nlayout(location = 1) in vec4 in_Colour;\n"
        "layout(location = 2) in vec2 in_TextureCoord;\nout vec4 v_colour;\nout vec2 v_uv;\n"
        "void main() { gl_Position = vec4(in_Position, 1.0) * tw_Matrices[4]; v_colour = in_Colour; v_uv = in_TextureCoord; }\n";
    m["shaders/sh_a.fsh"] =
        "#version 450 core\nlayout(binding = 0) uniform sampler2D tw_BaseTexture;\nin vec4 v_colour;\nin vec2 v_uv;\n"
        "out vec4 o_colour;\nvoid main() { o_colour = v_colour * texture(tw_BaseTexture, v_uv); }\n";
    // The room order runs 1, 0 while the creation positions rise with the room index, 65 in r_a
    // and 66 in r_b. This manifest must be accepted, so the rule that creation code follows the
    // rooms goes by the room entries and not by room_order.
    m["rooms.json"] = R"({"room_order": [1, 0], "rooms": [
 {"index": 0, "name": "r_a", "width": 800, "height": 240, "speed": 60,
  "views": [{"visible": true, "x": 0, "y": 0, "w": 400, "h": 240, "port_w": 400, "port_h": 240}],
  "layers": [{"name": "Background", "depth": 1000, "kind": "background", "colour": "#203040"},
             {"name": "Tiles", "depth": 500, "kind": "tiles", "tileset": "tiles_a"},
             {"name": "Instances", "depth": 0, "kind": "instances"}],
  "instances": [{"object": "o_logo", "x": 10, "y": 20, "creation": 65}, {"object": "o_base", "x": 0, "y": 0, "creation": null}]},
 {"index": 1, "name": "r_b", "width": 400, "height": 240, "speed": 60, "views": [],
  "layers": [{"name": "Instances", "depth": 0, "kind": "instances"}],
  "instances": [{"object": "o_logo", "x": 1, "y": 2, "creation": 66}]}]})";
    m["fonts.json"] = std::string(R"({"fonts": [{"name": "dat1", "package": "fonts-dejavu-core", "source": ")") +
                      kDejaVu + R"("}, {"name": "dat2", "package": "fonts-dejavu-core", "source": ")" + kDejaVu +
                      R"("}]})";
    // The script and its two binds take the first three positions of the function table, 0 to 2,
    // which puts the first object event at position 3. The refusal case for a creation position on
    // an event relies on that.
    m["scripts.json"] = R"({"global_scripts": [{"asset": "common", "function": "twl_GlobalScript_common",
 "binds": ["window_size", "num_string"]}], "counts": {"globals": 10, "instance_variables": 10}})";
    return m;
}

// Gives each test a temporary directory of its own, with the manifest and the generator's output
// side by side in it, so tests can run at the same time without seeing each other's files.
class GameDataGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/gamedata_test_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, which is why the pattern is a
        // local array and not a pointer to a literal. A failure here is fatal in SetUp, so the
        // test body does not run.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not turn a finished test into a failure.
        fs::remove_all(dir_, ec);
    }

    fs::path Manifest() const { return dir_ / "manifest"; }
    fs::path Out() const { return dir_ / "out"; }

    // Writes the given files over those already there and leaves others alone, so a test that
    // passes the whole manifest again also restores the file its previous case broke.
    void Write(const std::map<std::string, std::string>& files) {
        for (const auto& f : files) {
            const fs::path path = Manifest() / f.first;
            // Needed for the keys with a directory in them, such as shaders/sh_a.vsh, and for the
            // manifest directory itself on the first write.
            fs::create_directories(path.parent_path());
            // The stream is a temporary that closes at the end of the statement, so the contents
            // are flushed before the generator is started.
            std::ofstream(path, std::ios::binary) << f.second;
        }
    }

    // Without data only the generated sources are asked for, which is enough for tests that look
    // at messages or at the function table. With data the generator is also handed the tool named
    // by TW_ZWRITE.
    RunResult Generate(bool withData) {
        std::string command = std::string(TW_PYTHON) + " " + Quote(TW_GAMEDATA) + " " + Quote(Manifest().string()) +
                              " " + Quote(Out().string());
        command += withData ? " --zwrite " + Quote(TW_ZWRITE) : " --no-data";
        return RunCommand(command);
    }

    fs::path dir_;
};

// One broken manifest per case: a file replaced, the words the message must hold.
struct Refusal {
    // Shown as the trace of a failing case, since all cases run in one loop.
    const char* what;
    // Path of the replaced file, which must match a key of GoodManifest; another name would add a
    // file and leave the manifest unbroken.
    const char* file;
    // The complete new contents of the file, not a patch to the old ones.
    std::string text;
    // Each fragment must appear somewhere in the output. Their order is not checked, so the
    // wording between them may change freely.
    std::vector<std::string> message;
};

std::string Objects(const std::string& entries) { return "{\"objects\": [" + entries + "]}"; }
// A valid entry at index 0 that the cases put before the broken one, so that o_logo's parent
// exists and the message can only be about the second entry.
const char* kBase = R"({"index": 0, "name": "o_base", "parent": null, "events": []})";

// The function is inserted as raw JSON, so the caller supplies the quotes. That lets one helper
// produce a name, an empty string and null.
std::string LogoWithEvent(const std::string& function) {
    return R"({"index": 1, "name": "o_logo", "parent": "o_base", "events": [{"event": "Create", "subtype": 0, "function": )" +
           function + "}]}";
}

// Two rooms with one o_logo each, differing only in the creation positions, which are inserted as
// raw JSON numbers. The pair 65, 66 would match the good manifest; each case changes one or both.
std::string RoomsWithCreation(const std::string& first, const std::string& second) {
    return R"({"room_order": [0, 1], "rooms": [
 {"index": 0, "name": "r_a", "width": 400, "height": 240, "layers": [{"name": "Instances", "depth": 0, "kind": "instances"}],
  "instances": [{"object": "o_logo", "x": 0, "y": 0, "creation": )" +
           first + R"(}]},
 {"index": 1, "name": "r_b", "width": 400, "height": 240, "layers": [{"name": "Instances", "depth": 0, "kind": "instances"}],
  "instances": [{"object": "o_logo", "x": 0, "y": 0, "creation": )" +
           second + "}]}]}";
}

std::vector<Refusal> Refusals() {
    const std::string logo = LogoWithEvent("\"twl_Object_o_logo_Create_0\"");
    // The creation cases start from a table in which 65 and 66 belong to the rooms. Position 3
    // exists but holds o_logo's Create event, 5000 and -1 lie outside the table, 65 twice claims
    // one entry for two instances, and 66 before 65 gives the later room the earlier entry. Where
    // two entries clash, the message is expected to name the one that comes second.
    return {
        {"duplicate object index", "objects.json",
         Objects(std::string(kBase) + "," + logo + R"(, {"index": 1, "name": "o_copy", "events": []})"),
         {"objects.json", "o_copy", "duplicate index 1"}},
        {"duplicate sprite name", "sprites.json",
         R"({"sprites": [{"index": 0, "name": "spr_logo", "width": 8, "height": 8, "family": "ui"},
                         {"index": 1, "name": "spr_logo", "width": 8, "height": 8, "family": "ui"}]})",
         {"sprites.json", "sprite 1", "duplicate name \"spr_logo\""}},
        {"duplicate room index", "rooms.json",
         R"({"room_order": [0], "rooms": [{"index": 0, "name": "r_a", "width": 400, "height": 240},
                                          {"index": 0, "name": "r_b", "width": 400, "height": 240}]})",
         {"rooms.json", "r_b", "duplicate index 0"}},
        {"missing parent", "objects.json",
         Objects(std::string(kBase) + R"(, {"index": 1, "name": "o_logo", "parent": "o_player", "events": []})"),
         {"o_logo", "parent \"o_player\" does not exist"}},
        {"parent cycle", "objects.json",
         Objects(R"({"index": 0, "name": "o_base", "parent": "o_logo"}, {"index": 1, "name": "o_logo", "parent": "o_base"})"),
         {"objects.json", "parent cycle", "o_base", "o_logo"}},
        {"object that is its own parent", "objects.json", Objects(R"({"index": 0, "name": "o_base", "parent": "o_base"})"),
         {"o_base", "parent cycle"}},
        {"event with an empty function", "objects.json", Objects(std::string(kBase) + "," + LogoWithEvent("\"\"")),
         {"o_logo", "names no compiled function"}},
        {"event with no function", "objects.json", Objects(std::string(kBase) + "," + LogoWithEvent("null")),
         {"o_logo", "names no compiled function"}},
        {"event naming no valid function", "objects.json",
         Objects(std::string(kBase) + "," + LogoWithEvent("\"twl_Object o_logo\"")),
         {"o_logo", "names no compiled function"}},
        {"global script with no function", "scripts.json",
         R"({"global_scripts": [{"asset": "common", "function": "", "binds": []}]})",
         {"scripts.json", "common", "names no compiled function"}},
        {"collision with no object", "objects.json",
         Objects(std::string(kBase) +
                 R"(, {"index": 1, "name": "o_logo", "events": [{"event": "Collision", "subtype": "o_ghost", "function": "twl_Object_o_logo_Collision_o_ghost"}]})"),
         {"o_logo", "o_ghost"}},
        {"creation position past the table", "rooms.json", RoomsWithCreation("65", "5000"),
         {"r_b", "5000", "outside the table"}},
        {"negative creation position", "rooms.json", RoomsWithCreation("-1", "65"), {"r_a", "-1", "outside the table"}},
        {"creation position on an event", "rooms.json", RoomsWithCreation("3", "65"),
         {"r_a", "position 3", "not a room creation-code entry"}},
        {"creation position given twice", "rooms.json", RoomsWithCreation("65", "65"), {"r_b", "65", "also given"}},
        {"rooms' creation code out of room order", "rooms.json", RoomsWithCreation("66", "65"),
         {"r_b", "before an earlier room"}},
        {"object sprite out of range", "objects.json",
         Objects(std::string(kBase) + R"(, {"index": 1, "name": "o_logo", "sprite": 9, "events": []})"),
         {"o_logo", "\"sprite\" 9 is out of range"}},
        {"object mask out of range", "objects.json",
         Objects(std::string(kBase) + R"(, {"index": 1, "name": "o_logo", "mask": -2, "events": []})"),
         {"o_logo", "\"mask\" -2 is out of range"}},
        {"negative sprite index", "sprites.json",
         R"({"sprites": [{"index": -3, "name": "spr_bad", "width": 8, "height": 8, "family": "ui"}]})",
         {"sprites.json", "spr_bad", "out of range"}},
        {"sprite speed type outside 0 and 1", "sprites.json",
         R"({"sprites": [{"index": 0, "name": "spr_bad", "width": 8, "height": 8, "speed_type": 2, "family": "ui"}]})",
         {"sprites.json", "spr_bad", "\"speed_type\" 2 is out of range"}},
        {"negative sprite speed", "sprites.json",
         R"({"sprites": [{"index": 0, "name": "spr_bad", "width": 8, "height": 8, "speed": -1, "family": "ui"}]})",
         {"sprites.json", "spr_bad", "\"speed\" must not be negative"}},
        {"negative sound index", "sounds.json", R"({"sounds": [{"index": -1, "name": "snd_bad", "kind": "effect", "seconds": 1}]})",
         {"sounds.json", "snd_bad", "out of range"}},
        {"room order naming no room", "rooms.json",
         R"({"room_order": [0, 7], "rooms": [{"index": 0, "name": "r_a", "width": 400, "height": 240}]})",
         {"room_order", "7", "out of range"}},
        {"instance of no object", "rooms.json",
         R"({"room_order": [0], "rooms": [{"index": 0, "name": "r_a", "width": 400, "height": 240,
            "layers": [{"name": "Instances", "kind": "instances"}], "instances": [{"object": "o_ghost", "x": 0, "y": 0}]}]})",
         {"r_a", "o_ghost", "does not exist"}},
    };
}

TEST_F(GameDataGenerator, RefusesBrokenManifestsNamingTheEntry) {
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Both directories go before each case: output left by an earlier one would make the
        // checks below for absent files report the wrong case.
        fs::remove_all(dir_ / "manifest", ec);
        fs::remove_all(dir_ / "out", ec);
        std::map<std::string, std::string> files = GoodManifest();
        files[c.file] = c.text;
        Write(files);
        // With the data file asked for, too: nothing may be written.
        const RunResult r = Generate(true);
        // Python also exits with 1 on an uncaught exception, so the status alone does not show a
        // deliberate refusal. The message prefix and the absence of a traceback below tell the two
        // apart.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("gamedata: "), std::string::npos) << r.output;
        for (const std::string& words : c.message) EXPECT_NE(r.output.find(words), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Traceback"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(Out() / "data.win"));
        EXPECT_FALSE(fs::exists(Out() / "generated" / "GameLinkage.cpp"));
    }
}

TEST_F(GameDataGenerator, RefusesFilesThatAreNotManifests) {
    // The cases go from the outside in: text that does not parse, a file without its list (the key
    // is sprite, not sprites), a list entry of the wrong type, then single fields of the wrong
    // type or form.
    const struct {
        const char* what;
        const char* file;
        const char* text;
    } cases[] = {
        {"not JSON", "objects.json", "{\"objects\": [ "},
        {"list missing", "sprites.json", "{\"sprite\": []}"},
        {"entry not an object", "sounds.json", "{\"sounds\": [3]}"},
        {"index not an integer", "objects.json", R"({"objects": [{"index": "0", "name": "o_base"}]})"},
        {"name not an identifier", "objects.json", R"({"objects": [{"index": 0, "name": "o base"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> files = GoodManifest();
        files[c.file] = c.text;
        // The map starts from the good manifest in each pass, so this also repairs the file the
        // case before had replaced, and no directory has to be cleared.
        Write(files);
        const RunResult r = Generate(false);
        EXPECT_EQ(r.status, 1) << r.output;
        // The file name must follow the prefix directly, since in these cases there may be no
        // usable entry name to report.
        EXPECT_NE(r.output.find(std::string("gamedata: ") + c.file), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Traceback"), std::string::npos) << r.output;
    }
}

// Reads four bytes in the host's byte order, which has to be little-endian to match the file. An
// offset past the end gives 0, so a wrong pointer in the data shows up as a failed comparison and
// not as a read outside the buffer. The copy through memcpy also allows unaligned offsets.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(GameDataGenerator, WritesTheDataFileFontsAndTableOfAGoodManifest) {
    Write(GoodManifest());
    const RunResult r = Generate(true);
    ASSERT_EQ(r.status, 0) << r.output;

    // The fonts beside the data file are the named files, byte for byte.
    EXPECT_EQ(ReadFile(Out() / "dat1"), ReadFile(kDejaVu));
    EXPECT_EQ(ReadFile(Out() / "dat2"), ReadFile(kDejaVu));

    // Creation code stands at the positions the rooms give, entries numbered
    // within their room; the indices are the manifest's.
    const std::string index = ReadFile(Out() / "generated" / "GameIndex.h");
    // The count is one more than the last position: the room code ends at 66, so kCount is 67.
    for (const char* line : {"constexpr int o_logo = 1;", "constexpr int spr_mask_1 = 1;", "constexpr int snd_a = 0;",
                             "constexpr int sh_a = 0;", "constexpr int r_b = 1;",
                             "constexpr int twl_RoomCC_r_a_0_Create = 65;", "constexpr int twl_RoomCC_r_b_0_Create = 66;",
                             "constexpr int kCount = 67;"})
        EXPECT_NE(index.find(line), std::string::npos) << line << "\n" << index;

    // Every compiled function is declared weak with its signature, so the
    // table links before the game's code exists.
    const std::string linkage = ReadFile(Out() / "generated" / "GameLinkage.cpp");
    // Event and room code take only self and other, while scripts also take a result and arguments
    // and return a reference. The global count of 10 comes from the counts in scripts.json.
    for (const char* line :
         {"__attribute__((weak)) void twl_Object_o_logo_Create_0(CInstance* self, CInstance* other);",
          "__attribute__((weak)) void twl_RoomCC_r_b_0_Create(CInstance* self, CInstance* other);",
          "__attribute__((weak)) RValue& twl_Script_window_size(CInstance* self, CInstance* other, RValue& result, int "
          "argc, RValue** args);",
          "__attribute__((weak)) RValue& twl_GlobalScript_common(", "constexpr unsigned kGlobalCount = 10;"})
        EXPECT_NE(linkage.find(line), std::string::npos) << line;

    // The data file: room 0's first instance is o_logo at (10, 20) with
    // creation code 65; the global-init list names the global script's position.
    std::vector<uint8_t> bytes;
    {
        const std::string s = ReadFile(Out() / "data.win");
        bytes.assign(s.begin(), s.end());
    }
    const twdata::ChunkSpan room = twdata::FindChunk(bytes, "ROOM");
    ASSERT_TRUE(room.found);
    // A list in the data file is a count followed by one offset for each entry, and the offsets
    // count from the start of the file, not of the chunk. That is why they are passed to U32 as
    // they are.
    ASSERT_EQ(U32(bytes, room.payloadPos), 2u);
    // The first record is r_a although room_order begins with 1: the two instances expected below
    // are r_a's, and r_b has one. Records therefore stand in index order.
    const uint32_t record = U32(bytes, room.payloadPos + 4);
    // The instance list is the thirteenth four-byte field of the room record, at byte 48.
    const uint32_t instanceList = U32(bytes, record + 12 * 4);
    ASSERT_EQ(U32(bytes, instanceList), 2u);
    const uint32_t first = U32(bytes, instanceList + 4);
    // An instance record begins with x, y and the object's index; the creation code's position
    // stands at byte 16.
    EXPECT_EQ(U32(bytes, first), 10u);
    EXPECT_EQ(U32(bytes, first + 4), 20u);
    EXPECT_EQ(U32(bytes, first + 8), 1u);
    EXPECT_EQ(static_cast<int32_t>(U32(bytes, first + 16)), 65);
    const uint32_t second = U32(bytes, instanceList + 8);
    // The second instance has null as its creation code, which is stored as -1. The cast to a
    // signed type is needed because U32 returns that as 4294967295.
    EXPECT_EQ(static_cast<int32_t>(U32(bytes, second + 16)), -1);

    // The sprites' animation speeds: as the manifest gives them, else one
    // frame per game frame (speed 1, type 1).
    const twdata::ChunkSpan sprt = twdata::FindChunk(bytes, "SPRT");
    ASSERT_TRUE(sprt.found);
    ASSERT_EQ(U32(bytes, sprt.payloadPos), 2u);
    // In index order: spr_logo, which names no speed, then spr_mask_1 with its own values. Both
    // numbers are exact as floats, so they can be compared for equality.
    const struct {
        float speed;
        uint32_t type;
    } speeds[2] = {{1.0f, 1}, {15.0f, 0}};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t at = U32(bytes, sprt.payloadPos + 4 + 4 * i);
        // The speed is a float at byte 68 of the sprite record and its type an integer at byte 72.
        // U32 returns the float's bit pattern, which is copied and not converted; a conversion
        // would turn the bits of 1.0 into 1065353216.
        const uint32_t bits = U32(bytes, at + 68);
        float speed = 0;
        std::memcpy(&speed, &bits, 4);
        EXPECT_EQ(speed, speeds[i].speed) << i;
        EXPECT_EQ(U32(bytes, at + 72), speeds[i].type) << i;
    }

    // The sound record points at its name and at its audio-data entry: music
    // is an Ogg Vorbis stream of the manifest's length (2 seconds).
    const twdata::ChunkSpan sond = twdata::FindChunk(bytes, "SOND");
    const twdata::ChunkSpan audo = twdata::FindChunk(bytes, "AUDO");
    ASSERT_TRUE(sond.found && audo.found);
    ASSERT_EQ(U32(bytes, sond.payloadPos), 1u);
    const uint32_t sound = U32(bytes, sond.payloadPos + 4);
    ASSERT_GT(sound, sond.payloadPos);
    // The record's 36 bytes must end within the chunk. The added 1 makes the strict comparison
    // accept a record that ends exactly at the chunk's end.
    ASSERT_LT(sound + 36, sond.payloadPos + sond.length + 1);
    const uint32_t name = U32(bytes, sound);
    // A name offset points at the first character, and the length stands in the four bytes before
    // it: 5 for snd_a.
    ASSERT_EQ(U32(bytes, name - 4), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + name), 5), "snd_a");
    EXPECT_EQ(U32(bytes, sound + 4), 102u);  // Ogg data, decoded while it plays
    float volume = 0;
    // This copy bypasses the bounds check in U32 and relies on the range assertions above, which
    // place bytes 20 to 23 of the record inside the chunk.
    std::memcpy(&volume, bytes.data() + sound + 20, 4);
    EXPECT_EQ(volume, 1.0f);
    // The last field of the sound record is the index of its audio entry, here the first and only
    // one.
    ASSERT_EQ(U32(bytes, sound + 32), 0u);
    ASSERT_EQ(U32(bytes, audo.payloadPos), 1u);
    const uint32_t wave = U32(bytes, audo.payloadPos + 4);
    ASSERT_GT(wave, audo.payloadPos);
    // An audio entry is its size in bytes followed by the stream itself. The size comes from the
    // file, so it is checked against the chunk's end before a string of that length is built from
    // it.
    const uint32_t waveSize = U32(bytes, wave);
    ASSERT_LE(wave + 4 + waveSize, audo.payloadPos + audo.length);
    // The first Ogg page has a 28-byte header, which puts the Vorbis marker at byte 28 and the
    // rate at bytes 40 to 43, so a stream shorter than this could not hold a complete
    // identification header.
    ASSERT_GE(waveSize, 64u);
    const std::string ogg(reinterpret_cast<const char*>(bytes.data() + wave + 4), waveSize);
    ASSERT_EQ(ogg.substr(0, 4), "OggS");
    // The rate from the identification header, the length from the last
    // page's granule position (the stream's sample count).
    const size_t id = ogg.find("\x01vorbis");
    ASSERT_NE(id, std::string::npos);
    uint32_t rate = 0;
    // Seven bytes of marker, four of version and one for the channel count come before the rate,
    // hence 12.
    std::memcpy(&rate, ogg.data() + id + 12, 4);
    const size_t last = ogg.rfind("OggS");
    uint64_t samples = 0;
    // In a page header the granule position follows the four-byte OggS, a version byte and a flags
    // byte, so it starts at byte 6 and takes eight bytes.
    std::memcpy(&samples, ogg.data() + last + 6, 8);
    ASSERT_GT(rate, 0u);
    // The length must be exact, not merely close: at a rate of 48000, for example, the last page
    // has to say 96000.
    EXPECT_EQ(samples, 2u * rate);

    const twdata::ChunkSpan glob = twdata::FindChunk(bytes, "GLOB");
    ASSERT_TRUE(glob.found);
    ASSERT_EQ(U32(bytes, glob.payloadPos), 1u);
    const size_t commonAt = index.find("constexpr int twl_GlobalScript_common = ");
    ASSERT_NE(commonAt, std::string::npos);
    // The expected position is read from the generated header, so the test ties the two outputs
    // together and fixes no number. atoi stops at the semicolon after the value, and the assertion
    // above keeps it from starting at a position that was not found.
    EXPECT_EQ(U32(bytes, glob.payloadPos + 4),
              static_cast<uint32_t>(std::atoi(index.c_str() + commonAt + std::strlen("constexpr int twl_GlobalScript_common = "))));
}

// Struct literals an event builds get constructors after the event's methods,
// numbered from 8 in build order; the linkage record's entry count pads the
// table's tail with reserved entries and is refused when the functions do not fit.
TEST_F(GameDataGenerator, StructConstructorsAndTheEntryCount) {
    // The structs value is inserted as raw JSON, so the refusals below can pass a plain string
    // where a list belongs. The method and the event stay the same in all of them.
    const auto objects = [](const std::string& structs) {
        return Objects(std::string(kBase) +
                       R"(, {"index": 1, "name": "o_logo", "parent": "o_base", "events": [{"event": "Create", "subtype": 0,
                        "function": "twl_Object_o_logo_Create_0", "methods": ["init"], "structs": )" +
                       structs + "}]}");
    };
    // As above, the entry count is raw JSON, which allows both 70 and a quoted word.
    const auto scripts = [](const std::string& entries) {
        return R"({"global_scripts": [{"asset": "common", "function": "twl_GlobalScript_common",
 "binds": ["window_size", "num_string"]}], "counts": {"globals": 10, "instance_variables": 10, "script_entries": )" +
               entries + "}}";
    };
    std::map<std::string, std::string> files = GoodManifest();
    files["objects.json"] = objects(R"(["wait", "walk"])");
    // The last function stands at 66, so 67 entries are used and a count of 70 leaves 67, 68 and
    // 69 to be reserved.
    files["scripts.json"] = scripts("70");
    Write(files);
    RunResult r = Generate(false);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string index = ReadFile(Out() / "generated" / "GameIndex.h");
    // Global script and binds at 0-2, the event at 3, its method and its two constructors after it.
    for (const char* line : {"constexpr int twl_Object_o_logo_Create_0 = 3;",
                             "constexpr int twl_Script_init_twl_Object_o_logo_Create_0 = 4;",
                             "constexpr int twl_Script____struct___8_twl_Object_o_logo_Create_0 = 5;",
                             "constexpr int twl_Script____struct___9_twl_Object_o_logo_Create_0 = 6;",
                             "constexpr int twl_RoomCC_r_a_0_Create = 65;", "constexpr int twl_RoomCC_r_b_0_Create = 66;",
                             "constexpr int twl_Reserved_67 = 67;", "constexpr int twl_Reserved_69 = 69;",
                             "constexpr int kCount = 70;"})
        EXPECT_NE(index.find(line), std::string::npos) << line << "\n" << index;
    // Two structs give exactly the numbers 8 and 9, and 70 entries end at position 69; one more of
    // either would mean the generator counted one too far.
    EXPECT_EQ(index.find("twl_Script____struct___10_"), std::string::npos);
    EXPECT_EQ(index.find("twl_Reserved_70"), std::string::npos);
    const std::string linkage = ReadFile(Out() / "generated" / "GameLinkage.cpp");
    EXPECT_NE(linkage.find("__attribute__((weak)) RValue& twl_Script____struct___9_twl_Object_o_logo_Create_0(CInstance* "
                           "self, CInstance* other, RValue& result, int argc, RValue** args);"),
              std::string::npos);
    // A reserved entry has a name and a record like the others but a null function, so the table
    // keeps its full length with nothing to link for the padding.
    EXPECT_NE(linkage.find("{\"twl_Reserved_69\", nullptr, &g_records[69]}"), std::string::npos);
    // The names header lists the constructors for GAME_STATES and declares the
    // event's method binder, which the linkage defines over the method.
    const std::string names = ReadFile(Out() / "generated" / "GameNames.h");
    for (const char* line :
         {"#define GAME_STRUCT_COUNT_twl_Object_o_logo_Create_0 2\n",
          "#define GAME_STRUCTS_twl_Object_o_logo_Create_0(X) \\\n"
          "    X(twl_Object_o_logo_Create_0, 0, twl_Script____struct___8_twl_Object_o_logo_Create_0) \\\n"
          "    X(twl_Object_o_logo_Create_0, 1, twl_Script____struct___9_twl_Object_o_logo_Create_0)\n",
          "template <> void BindMethodsOf<::zandorin::code::twl_Object_o_logo_Create_0>();"})
        EXPECT_NE(names.find(line), std::string::npos) << line << "\n" << names;
    // The method init is bound through the variable m_init, and the script's name is passed along
    // as text next to its address.
    EXPECT_NE(linkage.find("template <> void twl::BindMethodsOf<::zandorin::code::twl_Object_o_logo_Create_0>() {\n"
                           "    ::twl::BindMethod(m_init, &twl_Script_init_twl_Object_o_logo_Create_0, "
                           "\"twl_Script_init_twl_Object_o_logo_Create_0\");\n}"),
              std::string::npos)
        << linkage;

    // Each case changes one thing and keeps the rest valid. In the first, 66 entries cannot hold
    // the code at position 66, which needs 67; the second has no structs, so only the count can be
    // at fault.
    const struct {
        const char* what;
        std::string objectsText, scriptsText;
        std::vector<std::string> message;
    } refusals[] = {
        {"fewer entries than functions", objects(R"(["wait", "walk"])"), scripts("66"),
         {"scripts.json", "\"script_entries\" 66 is fewer than the 67 functions"}},
        {"entry count not a number", objects("[]"), scripts("\"many\""), {"scripts.json", "script_entries"}},
        {"struct record named twice", objects(R"(["wait", "wait"])"), scripts("70"), {"o_logo", "names a record twice"}},
        {"structs not a list of names", objects(R"("wait")"), scripts("70"), {"o_logo", "\"structs\" must be a list"}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // The successful run above has already written GameLinkage.cpp. Without this removal the
        // check at the end of the loop would find that file and fail even though the generator
        // refused.
        fs::remove_all(dir_ / "out", ec);
        files["objects.json"] = c.objectsText;
        files["scripts.json"] = c.scriptsText;
        // Both replaced files are written in each pass, so no case inherits the broken text of the
        // one before.
        Write(files);
        r = Generate(false);
        EXPECT_EQ(r.status, 1) << r.output;
        for (const std::string& words : c.message) EXPECT_NE(r.output.find(words), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Traceback"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(Out() / "generated" / "GameLinkage.cpp"));
    }
}

// The data file written from the game's own manifest in the build: the
// program loads it and enters its first room.
TEST(GameDataOfTheGame, LoadsWithoutUnknownChunks) {
    // The two SDL settings let the program run without a display or sound device. If it hangs,
    // timeout ends it after 120 seconds and exits with 124, so the status of 0 expected below also
    // shows that the program finished by itself.
    const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 120 " + Quote(TW_ZANDORIN) + " -headless";
    const RunResult r = RunCommand(command);
    EXPECT_EQ(r.status, 0) << r.output;
    // An exit with 0 could also come from a program that stopped early, so the log must show that
    // the main loop was reached. The two searches after it fail the test on messages that do not
    // change the exit status.
    EXPECT_NE(r.output.find("Entering main loop"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown Chunk"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("compiled code:"), std::string::npos) << r.output;
}

// The game's own data file (beside the program): every sprite animates one
// frame per game frame, so the image_speed of its scripts counts frames per
// step under the sprite-speed rule of game-speed mode.
TEST(GameDataOfTheGame, EverySpriteAnimatesOneFramePerGameFrame) {
    const std::string s = ReadFile(fs::path(TW_ZANDORIN).parent_path() / "data.win");
    const std::vector<uint8_t> bytes(s.begin(), s.end());
    const twdata::ChunkSpan sprt = twdata::FindChunk(bytes, "SPRT");
    ASSERT_TRUE(sprt.found);
    const uint32_t count = U32(bytes, sprt.payloadPos);
    int seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(bytes, sprt.payloadPos + 4 + 4 * i);
        // An offset of 0 marks an index without a sprite. Following it would read the start of the
        // file as if it were a sprite record.
        if (at == 0) continue;
        ++seen;
        const uint32_t bits = U32(bytes, at + 68);
        float speed = 0;
        std::memcpy(&speed, &bits, 4);
        // The same two fields, at bytes 68 and 72, that the small manifest's test checks; here
        // each sprite must have the default pair of 1 and 1.
        EXPECT_EQ(speed, 1.0f) << "sprite " << i;
        EXPECT_EQ(U32(bytes, at + 72), 1u) << "sprite " << i;
    }
    // Guards against passing on nothing: with a count of 0, or with empty entries only, the loop
    // would compare no sprite at all.
    EXPECT_GT(seen, 0);
}

}  // namespace

}  // namespace GameDataGenerator_test
