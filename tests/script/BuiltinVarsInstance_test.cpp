// The instance-scoped builtin variables in a writer-made game with a sprite:
// their registration order and access, the conversions of their setters
// (truncated alarms, direction modulo 360, rounding halves to even, switches
// against flags), the bounding box after a move, the sprite measures, the
// path and timeline values without a state, solid and the collision lists,
// the layer, the id, and the physics properties of an instance without a body.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Code_Main.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Variable.h"
#include "script/Error.h"
#include "twl/TwlHelpers.h"
#include "script/Variable_BuiltIn.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Object_Class.h"
#include "world/Room_Main.h"

namespace BuiltinVarsInstance_test {

namespace {

// Runs each instance-scoped builtin against a real game. The fixture writes a small game file,
// loads it, starts the room and looks up two instances by id, one with a sprite and one without.
// Tests then write and read by name through Write, Read and Real, which find the builtin's id and
// go through the variable access layer, while RaisedBy captures an error's message. The builtins
// have to be registered before the game loads, because loading resolves the names in g_names to
// their ids. The last test needs no game and checks the working directory that the registry keeps
// for the process.
constexpr int kWhole = VARIABLE_ARRAY_INDEX_NONE;

// The instance-scoped variables in their order, and whether scripts may write them.
struct Row {
    const char* name;
    bool writable;
};
// A row's position is the id the builtin must have, and the row count must equal the instance
// mark. A row inserted in the middle therefore moves the expected id of every later one.
const std::vector<Row> kTable = {
    {"x", true}, {"y", true}, {"xprevious", true}, {"yprevious", true}, {"xstart", true}, {"ystart", true},
    {"hspeed", true}, {"vspeed", true}, {"direction", true}, {"speed", true}, {"friction", true},
    {"gravity", true}, {"gravity_direction", true}, {"in_collision_tree", false}, {"object_index", false},
    {"id", false}, {"alarm", true}, {"solid", true}, {"visible", true}, {"managed", false},
    {"persistent", true}, {"depth", true}, {"bbox_left", false}, {"bbox_right", false}, {"bbox_top", false},
    {"bbox_bottom", false}, {"sprite_index", true}, {"image_index", true}, {"image_single", true},
    {"image_number", false}, {"sprite_width", false}, {"sprite_height", false}, {"sprite_xoffset", false},
    {"sprite_yoffset", false}, {"image_xscale", true}, {"image_yscale", true}, {"image_angle", true},
    {"image_alpha", true}, {"image_blend", true}, {"image_speed", true}, {"mask_index", true},
    {"path_index", false}, {"path_position", true}, {"path_positionprevious", true}, {"path_speed", true},
    {"path_scale", true}, {"path_orientation", true}, {"path_endaction", true}, {"timeline_index", true},
    {"timeline_position", true}, {"timeline_speed", true}, {"timeline_running", true}, {"timeline_loop", true},
    {"async_load", false}, {"event_data", false}, {"phy_rotation", true}, {"phy_angular_velocity", true},
    {"phy_position_x", true}, {"phy_position_y", true}, {"phy_linear_velocity_x", true},
    {"phy_linear_velocity_y", true}, {"phy_speed_x", true}, {"phy_speed_y", true},
    {"phy_angular_damping", true}, {"phy_linear_damping", true}, {"phy_bullet", true},
    {"phy_fixed_rotation", true}, {"phy_active", true}, {"phy_mass", false}, {"phy_inertia", false},
    {"phy_com_x", false}, {"phy_com_y", false}, {"phy_speed", false}, {"phy_dynamic", false},
    {"phy_kinematic", false}, {"phy_sleeping", false}, {"phy_position_xprevious", false},
    {"phy_position_yprevious", false}, {"phy_collision_points", false}, {"phy_collision_x", false},
    {"phy_collision_y", false}, {"phy_col_normal_x", false}, {"phy_col_normal_y", false},
    {"display_aa", false}, {"delta_time", false}, {"webgl_enabled", false}, {"layer", true},
    {"in_sequence", false}, {"sequence_instance", false}, {"drawn_by_sequence", true},
};

// Sprite 0: 4 frames of 16 x 16, box (2, 3)-(13, 11), origin (8, 8).
enum Object { OBJ_BLOCK, OBJ_BARE };
// These ids are written into the room and used to find the instances again after the start; BARE
// follows as 100002.
enum Id { BLOCK = 100001, BARE };

// The helper layer's names; the loader resolves them to builtin ids.
CompiledNameRecord g_x{"x", -1};
// The -1 is the id before loading; the last fixture test checks that the loader has replaced it in
// both records.
CompiledNameRecord g_alarm{"alarm", -1};
// The list ends at the null pointer, so a new name goes before it.
CompiledNameRecord* g_names[] = {&g_x, &g_alarm, nullptr};
CompiledNameRecord* g_noNames[] = {nullptr};
// Passed to LoadGame, which gets the two name records through it; the empty list beside them
// consists of its terminator alone.
int Link(CompiledCodeLinkage* linkage) { return FillLinkageTables(linkage, g_names, g_noNames, nullptr, 0, 1, 1); }

// Builds the game in memory from pieces that refer to each other by position: obj_block names
// sprite 0, and the room's instances name objects by their place in the AddObjects call.
// Reordering a list without the enum would give the instances the wrong object.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    const twdata::Sprite block = BlockSprite("spr_block");
    twdata::SpriteSet sprites;
    sprites.sprites = {block};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object withSprite;
    withSprite.name = "obj_block";
    withSprite.sprite = 0;
    twdata::Object bare;
    bare.name = "obj_bare";
    twdata::AddObjects(w, {withSprite, bare});
    twdata::Room room;
    room.name = "rm_vars";
    room.width = 200;
    room.height = 200;
    room.speed = 60;
    // Later tests compute from these positions: the block at x 40 has its left box edge at 40 + 2
    // - 8 = 34 before anything moves.
    room.instances = {{.x = 40, .y = 40, .object = OBJ_BLOCK, .id = BLOCK},
                      {.x = 10, .y = 10, .object = OBJ_BARE, .id = BARE}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class BuiltinVarsInstance : public WorldGameTest {
protected:
    void SetUp() override {
        // The registry is global, so it is emptied before being filled; the ids then match the row
        // positions of kTable whatever ran earlier.
        BuiltinVar_Reset();
        BuiltinVar_Init();
        // Comes after the registration, since the loader can only resolve "x" and "alarm" to ids
        // that already exist.
        LoadGame(WriteGame(), Link);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        block = Instance_FindById(BLOCK);
        bare = Instance_FindById(BARE);
        // A fatal failure here keeps the test body from running, so the tests can use both
        // pointers without checking them.
        ASSERT_NE(block, nullptr);
        ASSERT_NE(bare, nullptr);
    }
    void TearDown() override {
        // The error switches are global; resetting them keeps a test that ended early from
        // silencing or marking the next one.
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        // The game goes first and the registry it was loaded against last, the reverse of the
        // order in SetUp.
        WorldGameTest::TearDown();
        BuiltinVar_Reset();
    }

    // An unknown name or one past the instance mark is recorded as a failure, but the id is still
    // returned and the test goes on.
    static int IdOf(const char* name) {
        const int id = BuiltinVar_Find(name);
        EXPECT_TRUE(BuiltinVar_IsInstanceScoped(id)) << name << " is not an instance-scoped builtin";
        return id;
    }
    // name[index] of the instance, read the way compiled code reads it.
    static RValue Read(CInstance* inst, const char* name, int index = kWhole) {
        // A failed read is reported and out is returned as it stands; a fatal assertion is not
        // possible in a function that returns a value.
        RValue out;
        EXPECT_TRUE(Variable_GetValue(inst, IdOf(name), index, &out)) << name;
        return out;
    }
    // Adds the check that the value is a plain number, because the real field means nothing for a
    // reference or an undefined value. Variables of those kinds are tested through Read instead.
    static double Real(CInstance* inst, const char* name, int index = kWhole) {
        const RValue v = Read(inst, name, index);
        EXPECT_EQ(v.Kind(), static_cast<uint32_t>(VALUE_NUMBER)) << name;
        return v.real;
    }
    // Returns what the setter reported. Tests that expect a refusal check it, and most others
    // judge the write by reading the variable back.
    static bool Write(CInstance* inst, const char* name, const RValue& value, int index = kWhole) {
        return Variable_SetValue(inst, IdOf(name), index, &value);
    }
    static bool Write(CInstance* inst, const char* name, double value, int index = kWhole) {
        return Write(inst, name, RValue(value), index);
    }
    // The message of the one error the action raised (errors only counted), "" for none.
    template <class F>
    static std::string RaisedBy(F action) {
        // The difference between two counts tells whether this action raised anything. With 4
        // errors before and 5 after, n is 1 and the last message belongs to the action; with n at
        // 0 the last message would be an older one, so the result is empty.
        const int before = Error_RaisedCount();
        Error_SetSuppressed(true);
        action();
        Error_SetSuppressed(false);
        // The raised error would otherwise stay marked as happened for whatever the test does
        // next.
        Error_SetHappened(false);
        const int n = Error_RaisedCount() - before;
        EXPECT_LE(n, 1);
        return n == 0 ? std::string() : std::string(Error_LastRaised());
    }

    CInstance* block = nullptr;
    CInstance* bare = nullptr;
};

TEST_F(BuiltinVarsInstance, RegisteredInTableOrderBeforeTheMarkWithTheirAccess) {
    // Fatal, because with a different count the loop would compare rows against ids that belong to
    // other variables.
    ASSERT_EQ(BuiltinVar_GetInstanceMark(), static_cast<int>(kTable.size()))
        << "the instance-builtin mark follows the last instance-scoped variable";
    // Each row is checked in both directions, id to name and name to id. A name registered twice
    // would show up here, since the lookup can return only one of its ids.
    for (size_t i = 0; i < kTable.size(); ++i) {
        const int id = static_cast<int>(i);
        EXPECT_STREQ(BuiltinVar_GetName(id), kTable[i].name) << "id " << id;
        EXPECT_EQ(BuiltinVar_Find(kTable[i].name), id) << kTable[i].name;
        const BuiltinVariable* entry = BuiltinVar_GetEntry(id);
        // Stops before the null entry would be dereferenced on the next line.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->settable, kTable[i].writable) << kTable[i].name;
    }
    // A read-only one refuses a script's write and keeps its value.
    const int raisedBefore = Error_RaisedCount();
    // The write itself returns normally; the refusal shows in the message, which ends in a
    // newline.
    const std::string error = RaisedBy([&] { Write(block, "object_index", 7.0); });
    EXPECT_EQ(error, "unable to set built in variable object_index\n");
    // Suppressed errors are still counted, which is also what RaisedBy relies on.
    EXPECT_EQ(Error_RaisedCount(), raisedBefore + 1);
    EXPECT_EQ(Real(block, "object_index"), OBJ_BLOCK);
}

// Each case writes a value under one name and index and reads it back under another pair, so the
// write to alarm 20 can be checked as alarm 0. The cases share one instance and run in order
// without a reset, which works because each writes what it then reads.
TEST_F(BuiltinVarsInstance, SettersConvertTruncateAndRoundAsEachVariableSays) {
    struct Case {
        const char* name;
        int index;
        RValue value;
        const char* readName;  // read back under this name and index
        int readIndex;
        double expected;
    };
    // Built in a lambda because a string value needs an initialising call, while the case list
    // below needs a finished RValue.
    const RValue text = [] {
        RValue v;
        RValue_InitString(&v, "12.5");
        return v;
    }();
    // The rows separate conversions that look alike. 1.5 becomes 2 for path_endaction by rounding,
    // while 2.7 becomes 2 for an alarm by truncation. -1 turns visible on, as it rounds to a
    // non-zero number, but leaves timeline_running off, as it is below 1. The directions wrap as
    // -90 + 360 = 270 and 725 - 720 = 5, and mask_index takes 2.5 to 2 but 3.5 to 4, the nearest
    // even number each time.
    const std::vector<Case> cases = {
        {"alarm", 20, RValue(5.0), "alarm", 0, 5},     // an index past 11 selects alarm 0
        {"alarm", 3, RValue(2.7), "alarm", 3, 2},      // truncated toward zero
        {"alarm", 3, RValue(-1.5), "alarm", 3, -1},
        {"alarm", kWhole, RValue(9.0), "alarm", 0, 9}, // no index: alarm 0
        {"alarm", 0, RValue(4.0), "alarm", -1, 4},     // a negative index reads alarm 0
        {"direction", kWhole, RValue(-90.0), "direction", kWhole, 270},
        {"direction", kWhole, RValue(725.0), "direction", kWhole, 5},
        {"visible", kWhole, RValue(0.4), "visible", kWhole, 0},  // rounds to 0
        {"visible", kWhole, RValue(0.5), "visible", kWhole, 0},  // halves to even
        {"visible", kWhole, RValue(1.5), "visible", kWhole, 1},
        {"visible", kWhole, RValue(-1.0), "visible", kWhole, 1},  // any non-zero switches on
        {"persistent", kWhole, RValue(2.5), "persistent", kWhole, 1},
        {"timeline_running", kWhole, RValue(-1.0), "timeline_running", kWhole, 0},  // a flag needs at least 1
        {"timeline_running", kWhole, RValue(0.5), "timeline_running", kWhole, 0},
        {"timeline_running", kWhole, RValue(1.5), "timeline_running", kWhole, 1},
        {"timeline_loop", kWhole, RValue(3.0), "timeline_loop", kWhole, 1},
        {"mask_index", kWhole, RValue(2.5), "mask_index", kWhole, 2},
        {"mask_index", kWhole, RValue(3.5), "mask_index", kWhole, 4},
        {"path_endaction", kWhole, RValue(1.5), "path_endaction", kWhole, 2},
        {"path_position", kWhole, RValue(1.5), "path_position", kWhole, 1},  // clamped to 0 .. 1
        {"path_positionprevious", kWhole, RValue(-0.5), "path_positionprevious", kWhole, 0},
        {"timeline_index", kWhole, RValue(0.5), "timeline_index", kWhole, 0},
        {"xstart", kWhole, text, "xstart", kWhole, 12.5},  // a string goes through the number conversion
        {"image_blend", kWhole, RValue(255.0), "image_blend", kWhole, 255},
    };
    for (const Case& c : cases) {
        // Names the failing row in the output; AsReal lets the string row print as a number too.
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value.AsReal()));
        EXPECT_TRUE(Write(block, c.name, c.value, c.index));
        EXPECT_DOUBLE_EQ(Real(block, c.readName, c.readIndex), c.expected);
    }
}

// Speed and direction on one side and hspeed and vspeed on the other describe the same motion, so
// a write to one pair must update the other. Angles run counterclockwise while y grows downward,
// so a negative vspeed points up.
TEST_F(BuiltinVarsInstance, MotionSettersKeepSpeedAndDirectionConsistent) {
    Write(block, "speed", 2.0);
    Write(block, "direction", 540.0);  // 180
    EXPECT_DOUBLE_EQ(Real(block, "direction"), 180);
    EXPECT_DOUBLE_EQ(Real(block, "hspeed"), -2);
    // The comparison allows almost no error around zero, so the tiny remainder that a sine of 180
    // degrees leaves in floating point would fail here.
    EXPECT_DOUBLE_EQ(Real(block, "vspeed"), 0);
    // The hspeed of -2 is kept, giving the vector (-2, -2): direction 135 and speed sqrt(4 + 4),
    // about 2.828, compared with a tolerance for rounding.
    Write(block, "vspeed", -2.0);  // up and to the left
    EXPECT_DOUBLE_EQ(Real(block, "direction"), 135);
    EXPECT_NEAR(Real(block, "speed"), std::sqrt(8.0), 1e-5);
    // Only the vertical -2 is left, which is straight up at speed 2.
    Write(block, "hspeed", 0.0);
    EXPECT_DOUBLE_EQ(Real(block, "direction"), 90);
    EXPECT_DOUBLE_EQ(Real(block, "speed"), 2);
}

TEST_F(BuiltinVarsInstance, ImageSingleSwitchesBetweenAnimationAndOneFrame) {
    // Set through the fields rather than the setters, so the first read depends on nothing but
    // these two values.
    block->image_index = 3.0f;
    block->image_speed = 0.5f;
    EXPECT_DOUBLE_EQ(Real(block, "image_single"), -1) << "an animating instance shows no single frame";
    // With the speed at 0 the variable reports the current frame, 3, instead of -1.
    Write(block, "image_speed", 0.0);
    EXPECT_DOUBLE_EQ(Real(block, "image_single"), 3);
    Write(block, "image_single", -1.0);
    EXPECT_DOUBLE_EQ(Real(block, "image_speed"), 1);
    EXPECT_DOUBLE_EQ(Real(block, "image_index"), 3) << "a negative value only restarts the animation";
    // A value of 0 or more does both halves at once: it selects the frame and stops the animation,
    // so the variable then reads back as written.
    Write(block, "image_single", 2.0);
    EXPECT_DOUBLE_EQ(Real(block, "image_index"), 2);
    EXPECT_DOUBLE_EQ(Real(block, "image_speed"), 0);
    EXPECT_DOUBLE_EQ(Real(block, "image_single"), 2);
}

TEST_F(BuiltinVarsInstance, BoundingBoxIsRecomputedAfterAMoveOrAScale) {
    // Box edges: x + (2 - 8) .. + 12 wide, y + (3 - 8) .. + 9 high.
    EXPECT_DOUBLE_EQ(Real(block, "bbox_left"), 34);
    // The box reaches 6 to each side of x, and from 5 above y to 4 below it: 100 - 6 = 94, 100 + 6
    // = 106, 50 - 5 = 45 and 50 + 4 = 54.
    Write(block, "x", 100.0);
    Write(block, "y", 50.0);
    // Has to come before the next bbox read, because that read is what recomputes the box.
    EXPECT_TRUE(block->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) << "a move marks the box stale";
    EXPECT_DOUBLE_EQ(Real(block, "bbox_left"), 94);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_right"), 106);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_top"), 45);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_bottom"), 54);
    // The scale works from the origin, so both sides double: 100 - 2 * 6 = 88 and 100 + 2 * 6 =
    // 112.
    Write(block, "image_xscale", 2.0);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_left"), 88);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_right"), 112);
    // Mask and sprite are both set to -1 so that neither can supply a box; it then shrinks to the
    // point (100, 50).
    Write(block, "mask_index", -1.0);
    Write(block, "sprite_index", -1.0);
    EXPECT_DOUBLE_EQ(Real(block, "bbox_left"), 100) << "without a sprite the box is the position";
    EXPECT_DOUBLE_EQ(Real(block, "bbox_bottom"), 50);
}

TEST_F(BuiltinVarsInstance, SpriteMeasuresFollowTheSpriteAndTheScale) {
    struct Case {
        const char* name;
        double withSprite, scaled, bare;
    };
    // The columns hold the block unscaled, the block at scales 2 and -1, and the bare instance. A
    // negative scale keeps its sign, so the height is 16 * -1 = -16 and the y offset 8 * -1 = -8,
    // while the frame count ignores the scale.
    const Case cases[] = {
        {"image_number", 4, 4, 0},     {"sprite_width", 16, 32, 0},  {"sprite_height", 16, -16, 0},
        {"sprite_xoffset", 8, 16, 0},  {"sprite_yoffset", 8, -8, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Real(block, c.name), c.withSprite) << c.name;
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Real(bare, c.name), c.bare) << c.name << " without a sprite";
    Write(block, "image_xscale", 2.0);
    Write(block, "image_yscale", -1.0);
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Real(block, c.name), c.scaled) << c.name << " scaled";
    // The scales are still 2 and -1 here, so the zeros below come from the missing sprite and not
    // from a reset.
    Write(block, "sprite_index", 7.9);  // no sprite 7: truncated, and nothing to measure
    EXPECT_DOUBLE_EQ(Real(block, "sprite_index"), 7);
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Real(block, c.name), 0) << c.name << " of a missing sprite";
}

// Reading and writing differ here: a read without a state answers with a fixed default, and the
// first write creates the state. The reads therefore have to come first, or the check that no
// state exists would prove nothing.
TEST_F(BuiltinVarsInstance, PathAndTimelineReadTheirDefaultsWithoutMakingAState) {
    const std::pair<const char*, double> defaults[] = {
        {"path_index", -1},       {"path_position", 0},     {"path_positionprevious", 0}, {"path_speed", 0},
        {"path_scale", 0},        {"path_orientation", 0},  {"path_endaction", 0},        {"timeline_index", -1},
        {"timeline_position", -1}, {"timeline_speed", -1},
    };
    for (const auto& d : defaults) EXPECT_DOUBLE_EQ(Real(block, d.first), d.second) << d.first;
    EXPECT_FALSE(block->HasPathTimeline()) << "reads make no state";
    // Path and timeline share one state, so writing a path variable also changes what
    // timeline_speed reads, from the default -1 to the initial 1.
    Write(block, "path_speed", 3.0);
    ASSERT_TRUE(block->HasPathTimeline()) << "a write makes the state";
    EXPECT_DOUBLE_EQ(Real(block, "path_speed"), 3);
    EXPECT_DOUBLE_EQ(Real(block, "path_index"), -1);
    EXPECT_DOUBLE_EQ(Real(block, "timeline_speed"), 1) << "the state's own initial value once it exists";
}

TEST_F(BuiltinVarsInstance, FlagsIdDepthAndEventMaps) {
    const RValue id = Read(block, "id");
    EXPECT_EQ(id.Kind(), static_cast<uint32_t>(VALUE_REF));
    // The reference carries its marker in the high bits and the instance id, 100001, in the low
    // ones.
    EXPECT_EQ(id.bits, VALUE_REF_HIGH_BITS | BLOCK);
    // A plain struct reached in place of an instance reads -1.
    RValue holder;
    // Created into holder, which lives until the end of the test and so outlasts the read through
    // the plain pointer.
    ZVObjectBase* plain = Struct_Create(&holder);
    RValue structId;
    // The cast passes a struct under an instance pointer, so the getter must tell the two apart
    // before it uses any instance field.
    ASSERT_TRUE(BuiltinVar_Get(reinterpret_cast<CInstance*>(plain), BuiltinVar_Find("id"), kWhole, &structId));
    EXPECT_EQ(structId.Kind(), static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_DOUBLE_EQ(structId.real, -1);

    EXPECT_DOUBLE_EQ(Real(block, "managed"), 0);
    EXPECT_DOUBLE_EQ(Real(block, "in_sequence"), 0);
    EXPECT_DOUBLE_EQ(Real(block, "drawn_by_sequence"), 1) << "set at construction";
    Write(block, "drawn_by_sequence", 0.4);
    EXPECT_DOUBLE_EQ(Real(block, "drawn_by_sequence"), 0);
    EXPECT_EQ(Read(block, "sequence_instance").Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_DOUBLE_EQ(Real(block, "webgl_enabled"), 1);

    // Emptied first, so that the count below covers only the writes of this test.
    CInstanceList_Clear(&DepthChangeList);
    // The second write repeats the depth, and the block must still be queued only once; together
    // with the unchanged depth of the bare instance that leaves one entry.
    Write(block, "depth", -5.0);
    Write(block, "depth", -5.0);
    Write(bare, "depth", bare->depth);  // unchanged: not queued
    EXPECT_DOUBLE_EQ(Real(block, "depth"), -5);
    ASSERT_EQ(DepthChangeList.count, 1);
    EXPECT_EQ(DepthChangeList.items[0], block);

    EXPECT_DOUBLE_EQ(Real(block, "async_load"), -1);
    BuiltinVar_SetAsyncLoad(3);
    BuiltinVar_SetEventData(5);
    EXPECT_DOUBLE_EQ(Real(block, "async_load"), 3);
    EXPECT_DOUBLE_EQ(Real(block, "event_data"), 5);
    // Both values are held outside the instance and would outlast the test, so they are set back
    // to -1.
    BuiltinVar_SetAsyncLoad(-1);
    BuiltinVar_SetEventData(-1);
}

TEST_F(BuiltinVarsInstance, SolidJoinsTheCollisionListsAndLeavesThemUnlessKept) {
    // The instance is taken off the list and its flag cleared, so the two checks after the write
    // can only pass if the setter itself does both.
    InstanceLink_Unlink(&block->collisionDirtyLink);
    block->instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    Write(block, "solid", 0.6);
    EXPECT_DOUBLE_EQ(Real(block, "solid"), 1);
    EXPECT_TRUE(block->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_EQ(block->collisionDirtyLink.list, &CollisionDirtyList);

    // With this switched off, whether the instance stays listed depends on the flags of its
    // object, which the rest of the test varies.
    Collision_SetAllInstancesInTree(false);
    // The flags belong to the object and not to the instance, so they are saved here and put back
    // at the end.
    const uint32_t objectFlags = block->object->flags;
    block->object->flags |= OBJECT_FLAG_KEPT_IN_TREE;
    Write(block, "solid", 0.5);  // halves to even: off
    EXPECT_DOUBLE_EQ(Real(block, "solid"), 0);
    EXPECT_EQ(block->collisionDirtyLink.list, &CollisionDirtyList) << "its object keeps it in the tree";

    // Starts from the saved flags and clears both bits, so that nothing about the object keeps the
    // instance in collision handling.
    block->object->flags = objectFlags & ~(OBJECT_FLAG_KEPT_IN_TREE | OBJECT_FLAG_IN_COLLISION);
    // Solid is already 0 at this point; switching it on first makes the next write a real change
    // from 1 to 0.
    Write(block, "solid", 1.0);
    Write(block, "solid", 0.0);
    EXPECT_EQ(block->collisionDirtyLink.list, nullptr) << "a plain instance leaves collision handling";
    EXPECT_EQ(block->collisionEventLink.list, nullptr);
    block->object->flags = objectFlags;
}

// Covers three targets: a named layer reads back as its id, while a layer created for a depth and
// an id that no layer has both read as -1.
TEST_F(BuiltinVarsInstance, LayerReadsOnlyANamedLayerOfTheRoom) {
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    CLayer* named = Layer_Create(room, 100, "lay_named");
    CLayer* dynamic = Layer_CreateDynamic(room, 200);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(dynamic, nullptr);
    // Adding 0.9 tells truncation from rounding, which would select the next id.
    Write(block, "layer", named->id + 0.9);  // truncated
    EXPECT_DOUBLE_EQ(Real(block, "layer"), named->id);
    EXPECT_TRUE(block->instanceFlags & INSTANCE_FLAG_ON_LAYER);
    Write(block, "layer", dynamic->id);
    EXPECT_DOUBLE_EQ(Real(block, "layer"), -1) << "a layer made for a depth";
    // The unknown id also takes the instance off its layer, as the cleared flag shows.
    Write(block, "layer", 987654.0);
    EXPECT_DOUBLE_EQ(Real(block, "layer"), -1) << "no such layer";
    EXPECT_FALSE(block->instanceFlags & INSTANCE_FLAG_ON_LAYER);
}

// Without a body a read succeeds and gives undefined, while a write fails and raises an error. The
// message depends on the property: phy_rotation and phy_bullet name the object, but phy_position_x
// complains about the room.
TEST_F(BuiltinVarsInstance, PhysicsPropertiesOfAnInstanceWithoutABody) {
    for (const char* name : {"phy_rotation", "phy_mass", "phy_speed_x", "phy_collision_points", "phy_collision_x"})
        EXPECT_EQ(Read(block, name, 0).Kind(), static_cast<uint32_t>(VALUE_UNDEFINED)) << name;
    // The inner check runs inside the captured action, so the setter must both return false and
    // raise the message.
    EXPECT_EQ(RaisedBy([&] { EXPECT_FALSE(Write(block, "phy_rotation", 1.0)); }),
              "Can not set the physics property for object \"obj_block\", as physics have not been enabled for this "
              "object.");
    EXPECT_EQ(RaisedBy([&] { EXPECT_FALSE(Write(bare, "phy_bullet", 1.0)); }),
              "Can not set the physics property for object \"obj_bare\", as physics have not been enabled for this "
              "object.");
    EXPECT_EQ(RaisedBy([&] { EXPECT_FALSE(Write(block, "phy_position_x", 1.0)); }),
              "Can not set any physics properties as physics has not been in this room.");
    // Index 0 was accepted above, but -2 makes even the read fail. It calls Variable_GetValue
    // directly because Read expects success.
    for (const char* name : {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"}) {
        EXPECT_EQ(RaisedBy([&] {
                      RValue out;
                      EXPECT_FALSE(Variable_GetValue(block, IdOf(name), -2, &out));
                  }),
                  std::string("Invalid index passed to ") + name + " -2");
    }
}

TEST_F(BuiltinVarsInstance, CompiledCodeReachesThemThroughTheHelperLayer) {
    // Fatal, since the accesses below go through this id and would reach another variable or none
    // if it were wrong.
    ASSERT_EQ(g_x.id, BuiltinVar_Find("x")) << "the loader resolves the name to the builtin";
    ASSERT_EQ(g_alarm.id, BuiltinVar_Find("alarm"));
    twl::Set(block, g_x, RValue(77.0));
    EXPECT_FLOAT_EQ(block->x, 77.0f);
    RValue out;
    EXPECT_DOUBLE_EQ(twl::Get(block, g_x, out).real, 77);
    // Shows that the helper layer applies the same conversions as a direct write: index 13 is past
    // 11 and selects alarm 0, and 6.9 is truncated to 6.
    twl::SetElement(block, g_alarm, 13, RValue(6.9));
    EXPECT_EQ(block->alarm[0], 6);
    EXPECT_DOUBLE_EQ(twl::GetElement(block, g_alarm, 0, out).real, 6);
}

TEST(BuiltinVarRegistry, WorkingDirectoryIsSetOncePerPassAndLogged) {
    struct Case {
        const char* path;
        const char* directory;
    };
    // Everything up to and including the last separator is kept, whether a slash or a backslash; a
    // bare file name and a null path both give an empty directory.
    const Case cases[] = {
        {"/games/zandorin/data.win", "/games/zandorin/"},
        {"C:\\games\\data.win", "C:\\games\\"},
        {"data.win", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        // Without the reset only the first case would take effect, because the directory is set
        // once until it is cleared.
        BuiltinVar_ResetProgramDirectory();
        CaptureConsole verbose;
        tagIConsole* saved = VerboseConsole;
        VerboseConsole = &verbose;
        BuiltinVar_InitProgramDirectory(c.path);
        // Restored straight after the call, because the global must not keep pointing at a console
        // that ends with this loop pass.
        VerboseConsole = saved;
        EXPECT_STREQ(BuiltinVar_GetWorkingDirectory(), c.directory) << (c.path ? c.path : "(null)");
        const std::string hashes(73, '#');
        EXPECT_EQ(verbose.text, hashes + "\n####!!!!$$$$$$ pwd - " + c.directory + "\n" + hashes + "\n");
        BuiltinVar_InitProgramDirectory("/elsewhere/other.win");
        EXPECT_STREQ(BuiltinVar_GetWorkingDirectory(), c.directory) << "a second call in the same pass does nothing";
    }
    // A reset also clears the stored directory, and only then does a new path take effect.
    BuiltinVar_ResetProgramDirectory();
    EXPECT_STREQ(BuiltinVar_GetWorkingDirectory(), "");
    BuiltinVar_InitProgramDirectory("/next/game.win");
    EXPECT_STREQ(BuiltinVar_GetWorkingDirectory(), "/next/") << "the next pass sets it again";
    BuiltinVar_ResetProgramDirectory();
}

}  // namespace

}  // namespace BuiltinVarsInstance_test
