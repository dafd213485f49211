// The state diff report on states the session listener saves from a
// writer-made room of three managed obj_m: what it prints for identical
// states, for another instance count, for a moved instance and for the
// variables, arrays and structs (a self-referring one included) that differ.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/VariableNames.h"
#include "rollback/Rollback_Diff.h"
#include "rollback/Rollback_Session.h"
#include "script/Code_Variable.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "rollback/RollbackFixture.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RollbackDiff_test {

namespace {

// obj_m is the only object of the written game, so its index is 0.
constexpr int OBJ_M = 0;
constexpr int ID_A = 100001, ID_B = 100002, ID_C = 100003;

// Builds a game with one room whose layer names the same three ids as its instance records. The
// reports number the instances in this order: ID_A is Instance 0, ID_B is Instance 1 and ID_C is
// Instance 2.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object m;
    m.name = "obj_m";
    m.managed = true;
    twdata::AddObjects(w, {m});
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    layer.instances = {ID_A, ID_B, ID_C};
    twdata::Room room;
    room.name = "rm_diff";
    room.recordVersion = 2;
    room.instances = {{.x = 10, .y = 20, .object = OBJ_M, .id = ID_A},
                      {.x = 30, .y = 40, .object = OBJ_M, .id = ID_B},
                      {.x = 50, .y = 60, .object = OBJ_M, .id = ID_C}};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Splits without keeping the line ends, so expected lines are written without them. Empty text
// gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines that name a value of an instance ("Instance ...").
std::vector<std::string> ValueLines(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(text))
        if (line.rfind("Instance ", 0) == 0) out.push_back(line);
    return out;
}

class RollbackDiffTest : public RollbackGameTest {
protected:
    void SetUp() override {
        StartGame(WriteGame(), nullptr);
        // A fatal failure inside StartGame only leaves that function, so it has to be asked for
        // here before going on without a game.
        if (HasFatalFailure()) return;
        CaptureDebugConsole();
    }
    // The state the listener saves now.
    std::vector<uint8_t> Save() {
        // The listener owns the allocator, so both blocks go back through its Free once the bytes
        // are copied. The returned copy does not change when the game does, which lets a test
        // save, alter an instance and save again.
        SessionListener* listener = Rollback_GetListener();
        uint8_t* state = nullptr;
        int32_t size = 0, idBytes = 0;
        int32_t* ids = nullptr;
        EXPECT_TRUE(listener->SaveState(&state, &size, &ids, &idBytes));
        std::vector<uint8_t> out(state, state + size);
        listener->Free(state);
        listener->Free(ids);
        return out;
    }
    std::string Diff(const std::vector<uint8_t>& base, const std::vector<uint8_t>& rollback, bool printAll = false) {
        // Drops the text of earlier reports, so the returned string holds this comparison alone.
        console.text.clear();
        StateDiff diff(printAll);
        diff.Compare(base.data(), static_cast<uint32_t>(base.size()), rollback.data(),
                     static_cast<int32_t>(rollback.size()));
        return console.text;
    }
    static CInstance* Get(int id) { return Instance_FindById(id); }
    // The name is registered when it is new, so a test can set variables that the written game
    // never mentions.
    static void Set(int id, const char* name, const RValue& v) {
        Variable_SetValue(Get(id), Variable_GetOrAddId(name), VARIABLE_ARRAY_INDEX_NONE, &v);
    }

};

TEST_F(RollbackDiffTest, IdenticalStatesPrintOnlyTheFrameOfTheReport) {
    const std::vector<uint8_t> state = Save();
    // With no differing byte the reported position is the length of the state, one past its last
    // byte.
    EXPECT_EQ(Diff(state, state), "============= Diff =============\nDiff at byte position " +
                                      std::to_string(state.size()) + "\n=========== End Diff ===========\n");
}

TEST_F(RollbackDiffTest, AnotherInstanceCountPrintsTheCountLineAndNoFields) {
    const std::vector<uint8_t> three = Save();
    // Adds a fourth instance, which makes the second state longer as well. The report then gives
    // both counts and both lengths but compares no fields.
    Room_GetCurrent()->CreateInstance(70, 80, OBJ_M);
    const std::vector<uint8_t> four = Save();
    const std::string text = Diff(three, four);
    EXPECT_NE(text.find("Diff in number of instances: 3 != 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Diff in state len: base: " + std::to_string(three.size()) +
                        " rollback: " + std::to_string(four.size()) + "\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(ValueLines(text).empty()) << text;
}

TEST_F(RollbackDiffTest, AMovedInstancePrintsOneLineWithBothPositions) {
    const std::vector<uint8_t> base = Save();
    // Half a unit is exact in binary, so the printed values are exactly 30.000000 and 30.500000.
    Get(ID_B)->x += 0.5f;
    const std::vector<uint8_t> moved = Save();
    const std::string text = Diff(base, moved);
    EXPECT_EQ(ValueLines(text), (std::vector<std::string>{"Instance 1 (obj_m) diff in i_x: 30.000000 30.500000"}))
        << text;
    // The first differing byte lies inside the instance section, after the
    // frame number and the room.
    EXPECT_EQ(text.find("Diff in state len"), std::string::npos);
    // The frame number at the start of both states is equal, so the first difference cannot be at
    // byte 0.
    EXPECT_EQ(text.find("Diff at byte position 0\n"), std::string::npos);
}

// Variables of each kind changed between the two states, and the line each
// gives (the base value first).
TEST_F(RollbackDiffTest, VariablesArraysAndStructsThatDiffer) {
    // Each row sets one variable to base, saves, sets it to rollback and saves again; line is what
    // the comparison of the two states must print.
    struct Row {
        const char* name;
        RValue base;
        RValue rollback;
        const char* line;  // the one line expected ("" when none)
    };
    // Fills in the value by hand: the array pointer is stored first, then the kind that makes
    // readers treat it as an array.
    auto array = [](std::vector<double> items) {
        RValue v;
        v.arr = Array_Create(static_cast<int32_t>(items.size()));
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        for (size_t i = 0; i < items.size(); ++i) v.arr->items[i] = RValue(items[i]);
        return v;
    };
    auto object = [](const char* member, double value) {
        RValue v;
        ZVObjectBase* o = JS_CreateObject(&v);
        RValue m(value);
        o->AddRValue(member, &m);
        return v;
    };
    auto text = [](const char* s) {
        RValue v;
        RValue_InitString(&v, s);
        v.flags = 0;
        v.kind = VALUE_STRING;
        return v;
    };
    // Kinds print as numbers, 0 for a real and 2 for an array. Arrays of equal length are compared
    // by element, so {1, 2} against {1, 3} names index 1, while unequal lengths give one line with
    // both lengths. A struct member is named by its whole path, as in varMap.s.varMap.v.
    const std::vector<Row> rows = {
        {"n", RValue(1.0), RValue(1.0), ""},
        {"n", RValue(1.0), RValue(2.0), "Instance 0 (obj_m) diff in varMap.n: 1.000000 2.000000"},
        {"t", text("ab"), text("ac"), "Instance 0 (obj_m) diff in varMap.t: ab ac"},
        {"k", RValue(1.0), array({1}), "Instance 0 (obj_m) diff in kind of rvalues of varMap.k: 0 2"},
        {"a", array({1, 2}), array({1, 3}), "Instance 0 (obj_m) diff in varMap.a[1]: 2.000000 3.000000"},
        {"a", array({1, 2}), array({1}), "Instance 0 (obj_m) diff in varMap.a array lengths: 2 1"},
        {"s", object("v", 4), object("v", 5), "Instance 0 (obj_m) diff in varMap.s.varMap.v: 4.000000 5.000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Set(ID_A, row.name, row.base);
        const std::vector<uint8_t> base = Save();
        Set(ID_A, row.name, row.rollback);
        const std::vector<uint8_t> rollback = Save();
        // Puts the variable back to a plain number, so it is the same in both states of later rows
        // and each report shows only the change of its own row.
        Set(ID_A, row.name, RValue(0.0));
        const std::vector<std::string> lines = ValueLines(Diff(base, rollback));
        // The message is built only when the expectation fails, so front is not called on an empty
        // list.
        if (*row.line == 0)
            EXPECT_TRUE(lines.empty()) << lines.front();
        else
            EXPECT_EQ(lines, std::vector<std::string>{row.line});
    }

    // A variable on one side only: an instance without variables against one
    // with; then two maps that part at the end (one simply has more).
    const std::vector<uint8_t> none = Save();
    // ID_C has had no variables so far, so this creates its first. It is the instance at index 2,
    // which is the number in brackets in the report.
    Set(ID_C, "aa_first", RValue(1.0));
    const std::vector<uint8_t> one = Save();
    const std::string first = Diff(none, one);
    EXPECT_NE(first.find("Diff in varMaps [2]: orig varMap exists: 0 rollback varMap exists: 1\n"), std::string::npos)
        << first;
    // Both maps agree on aa_first; then the base has run out, shown as 0, while the rollback side
    // still has an element, shown as 1.
    Set(ID_C, "zz_extra", RValue(1.0));
    const std::vector<uint8_t> two = Save();
    const std::string second = Diff(one, two);
    EXPECT_NE(second.find("Diff in number of hashmap elements [2]: orig iter state: 0 rollback iter state: 1\n"),
              std::string::npos)
        << second;
    EXPECT_TRUE(ValueLines(second).empty()) << second;
}

TEST_F(RollbackDiffTest, ASelfReferringStructIsComparedOnce) {
    RValue s;
    ZVObjectBase* o = JS_CreateObject(&s);
    // Stores the struct in its own member, so following "me" leads back to the same object.
    // Without a record of visited structs the comparison would not end.
    o->AddRValue("me", &s);
    RValue v(7.0);
    o->AddRValue("v", &v);
    Set(ID_A, "s", s);
    const std::vector<uint8_t> state = Save();
    // With every value printed, the struct's member appears once: the second
    // visit (through "me") stops at the visited set.
    const std::string text = Diff(state, state, true);
    // Counts the lines for the member instead of just looking for one, since a second visit would
    // print the same line again.
    int members = 0;
    for (const std::string& line : ValueLines(text))
        if (line.find("varMap.s.varMap.v:") != std::string::npos) ++members;
    EXPECT_EQ(members, 1) << text;
    EXPECT_NE(text.find("Instance 0 (obj_m) diff in varMap.s.varMap.v: 7.000000 7.000000\n"), std::string::npos);
    // Both sides hold the same cycle, so no difference in how the structs refer to each other may
    // be reported.
    EXPECT_EQ(text.find("graph structure"), std::string::npos);
}

TEST_F(RollbackDiffTest, ACutStateReportsWhatItCouldRead) {
    const std::vector<uint8_t> state = Save();
    std::vector<uint8_t> cut(state.begin(), state.begin() + static_cast<long>(state.size() / 2));
    // The base is whole and only the rollback side ends too early. The report must name that side
    // and still print its closing line.
    const std::string text = Diff(state, cut);
    EXPECT_NE(text.find("Couldn't deserialize rollback instances\n"), std::string::npos) << text;
    EXPECT_NE(text.find("=========== End Diff ===========\n"), std::string::npos);
    // Only the frame header left: no instances at all.
    const std::vector<uint8_t> header(state.begin(), state.begin() + 12);
    // Twelve bytes end before the instances, and this counts as zero instances on the rollback
    // side, so the report is about the count, 3 against 0.
    const std::string text3 = Diff(state, header);
    EXPECT_NE(text3.find("Diff in number of instances: 3 != 0\n"), std::string::npos) << text3;
}

}  // namespace

}  // namespace RollbackDiff_test
