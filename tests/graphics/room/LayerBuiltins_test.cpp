// The layer builtins, called by name as scripts call them, on a writer-made
// room: the registration table, every wrong-count error with the default
// result, the missing-layer messages, finding layers by name and id,
// creating, destroying and re-ordering layers (with their instances),
// element lists and moves, scripts, shaders, instances on layers and their
// activation, the target room and the forced depth.
#include "graphics/room/Room_LayerBuiltins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Layer_Draw.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace LayerBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Each registered name with its argument count, in registration order. The registration test
// compares by position, so a new builtin has to be inserted here at the same place as in
// InitLayerFunctions. The count is the registered one and not always the only one a call accepts:
// layer_create is listed with 2, yet later tests call it with one argument and with three.
const std::vector<std::pair<const char*, int>> kFamily = {
    {"layer_create", 2}, {"layer_destroy", 1}, {"layer_destroy_instances", 1}, {"layer_exists", 1},
    {"layer_get_id", 1}, {"layer_get_id_at_depth", 1}, {"layer_get_name", 1}, {"layer_get_depth", 1},
    {"layer_depth", 2}, {"layer_get_visible", 1}, {"layer_set_visible", 2}, {"layer_get_x", 1},
    {"layer_get_y", 1}, {"layer_x", 2}, {"layer_y", 2}, {"layer_get_hspeed", 1}, {"layer_get_vspeed", 1},
    {"layer_hspeed", 2}, {"layer_vspeed", 2}, {"layer_get_script_begin", 1}, {"layer_get_script_end", 1},
    {"layer_script_begin", 2}, {"layer_script_end", 2}, {"layer_get_shader", 1}, {"layer_shader", 2},
    {"layer_get_all", 0}, {"layer_get_all_elements", 1}, {"layer_get_element_layer", 1},
    {"layer_get_element_type", 1}, {"layer_element_move", 2}, {"layer_add_instance", 2},
    {"layer_has_instance", 2}, {"layer_instance_get_instance", 1}, {"instance_activate_layer", 1},
    {"instance_deactivate_layer", 1}, {"layer_set_target_room", 1}, {"layer_get_target_room", 0},
    {"layer_reset_target_room", 0}, {"layer_force_draw_depth", 2}, {"layer_is_draw_depth_forced", 0},
    {"layer_get_forced_depth", 0},
    // The element builtins: creation, removal and lookup, then each property's
    // setter and getter (the background sprite setter under a second name).
    {"layer_background_create", 2}, {"layer_sprite_create", 4}, {"layer_tilemap_create", 6},
    {"layer_background_destroy", 1}, {"layer_sprite_destroy", 1}, {"layer_tilemap_destroy", 1},
    {"layer_background_exists", 2}, {"layer_sprite_exists", 2}, {"layer_tilemap_exists", 2},
    {"layer_background_get_id", 1}, {"layer_tilemap_get_id", 1}, {"layer_sprite_get_id", 2},
    {"layer_background_visible", 2}, {"layer_background_get_visible", 1},
    {"layer_background_sprite", 2}, {"layer_background_change", 2}, {"layer_background_get_sprite", 1},
    {"layer_background_htiled", 2}, {"layer_background_get_htiled", 1},
    {"layer_background_vtiled", 2}, {"layer_background_get_vtiled", 1},
    {"layer_background_stretch", 2}, {"layer_background_get_stretch", 1},
    {"layer_background_xscale", 2}, {"layer_background_get_xscale", 1},
    {"layer_background_yscale", 2}, {"layer_background_get_yscale", 1},
    {"layer_background_speed", 2}, {"layer_background_get_speed", 1},
    {"layer_background_index", 2}, {"layer_background_get_index", 1},
    {"layer_background_blend", 2}, {"layer_background_get_blend", 1},
    {"layer_background_alpha", 2}, {"layer_background_get_alpha", 1},
    {"layer_sprite_change", 2}, {"layer_sprite_get_sprite", 1},
    {"layer_sprite_index", 2}, {"layer_sprite_get_index", 1},
    {"layer_sprite_speed", 2}, {"layer_sprite_get_speed", 1},
    {"layer_sprite_xscale", 2}, {"layer_sprite_get_xscale", 1},
    {"layer_sprite_yscale", 2}, {"layer_sprite_get_yscale", 1},
    {"layer_sprite_angle", 2}, {"layer_sprite_get_angle", 1},
    {"layer_sprite_blend", 2}, {"layer_sprite_get_blend", 1},
    {"layer_sprite_alpha", 2}, {"layer_sprite_get_alpha", 1},
    {"layer_sprite_x", 2}, {"layer_sprite_get_x", 1},
    {"layer_sprite_y", 2}, {"layer_sprite_get_y", 1},
    // The tile element builtins.
    {"layer_tile_create", 8}, {"layer_tile_destroy", 1}, {"layer_tile_exists", 2}, {"layer_tile_region", 5},
    {"layer_tile_get_region", 1}, {"layer_tile_visible", 2}, {"layer_tile_get_visible", 1},
    {"layer_tile_change", 2}, {"layer_tile_get_sprite", 1}, {"layer_tile_x", 2}, {"layer_tile_get_x", 1},
    {"layer_tile_y", 2}, {"layer_tile_get_y", 1}, {"layer_tile_xscale", 2}, {"layer_tile_get_xscale", 1},
    {"layer_tile_yscale", 2}, {"layer_tile_get_yscale", 1}, {"layer_tile_blend", 2}, {"layer_tile_get_blend", 1},
    {"layer_tile_alpha", 2}, {"layer_tile_get_alpha", 1},
    // The tilemap builtins.
    {"tilemap_get", 3}, {"tilemap_set", 4}, {"tilemap_get_at_pixel", 3}, {"tilemap_set_at_pixel", 4},
    {"tilemap_get_cell_x_at_pixel", 3}, {"tilemap_get_cell_y_at_pixel", 3}, {"tilemap_clear", 2},
    {"tilemap_get_width", 1}, {"tilemap_get_height", 1}, {"tilemap_set_width", 1}, {"tilemap_set_height", 1},
    {"tilemap_get_x", 1}, {"tilemap_get_y", 1}, {"tilemap_x", 2}, {"tilemap_y", 2}, {"tilemap_get_tileset", 1},
    {"tilemap_tileset", 2}, {"tilemap_get_tile_width", 1}, {"tilemap_get_tile_height", 1},
    {"tilemap_get_frame", 1}, {"tilemap_get_mask", 1}, {"tilemap_set_mask", 2}, {"tilemap_get_global_mask", 0},
    {"tilemap_set_global_mask", 1}, {"tile_get_empty", 1}, {"tile_get_index", 1}, {"tile_get_mirror", 1},
    {"tile_get_flip", 1}, {"tile_get_rotate", 1}, {"tile_set_empty", 1}, {"tile_set_index", 2},
    {"tile_set_mirror", 2}, {"tile_set_flip", 2}, {"tile_set_rotate", 2}, {"draw_tilemap", 3}, {"draw_tile", 5},
    // The tileset queries come with the layer builtins.
    {"tileset_get_info", 1}, {"tileset_get_name", 1}, {"tileset_get_texture", 1}, {"tileset_get_uvs", 1},
};

// Compares the whole builtin table with kFamily, entry by entry, so a missing, extra, renamed or
// reordered registration fails.
TEST(LayerRegistration, EveryBuiltinInOrderWithItsArgumentCount) {
    // Emptying the table first puts the first layer builtin at index 0, which the
    // position-by-position comparison below relies on.
    Function_FreeAll();
    InitLayerFunctions();
    // A fatal check, because the loop indexes the table up to kFamily's size and must not run past
    // a shorter table.
    ASSERT_EQ(Function_GetCount(), static_cast<int>(kFamily.size()));
    for (size_t i = 0; i < kFamily.size(); ++i) {
        EXPECT_STREQ(g_BuiltinFunctionTable.entries[i].name, kFamily[i].first) << i;
        EXPECT_EQ(g_BuiltinFunctionTable.entries[i].argc, kFamily[i].second) << kFamily[i].first;
    }
    // The table is global, so it is emptied again to keep these entries out of the tests that
    // follow.
    Function_FreeAll();
}

// ---- the room ----

enum Obj { OBJ_PARENT, OBJ_CHILD, OBJ_OTHER };
// The values run on from 100001, so I_OTHER is 100002 and I_TOP is 100003. They lie far above the
// object indexes 0 to 2, and layer_has_instance takes either kind of number in the same argument.
enum Id { I_CHILD = 100001, I_OTHER, I_TOP };
// Layers by depth: Top (-10), Instances (0), Assets (50), Back (100), Floor (100).
constexpr int kTop = 20, kInstances = 10, kAssets = 12, kBack = 11, kFloor = 13;

// Builds the game data for the fixture: room 0 with five layers, three instances and one sprite,
// and room 1 with a single layer. Many expectations below are literal ids, depths and element
// counts taken from here, so a layer or instance added here changes the lists that several tests
// expect.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object parent;
    parent.name = "obj_parent";
    twdata::Object child;
    child.name = "obj_child";
    child.parent = OBJ_PARENT;
    twdata::Object other;
    other.name = "obj_other";
    // The position in this list is the object's index, so the order has to match enum Obj;
    // child.parent above already uses OBJ_PARENT as such an index.
    twdata::AddObjects(w, {parent, child, other});
    twdata::Room room;
    room.name = "rm_layers";
    room.width = 64;
    room.height = 64;
    room.recordVersion = 2;
    // The room record holds the instances themselves, while the layers below name them by id. An
    // instance therefore needs both entries, here and in one layer's list, to be found on that
    // layer.
    room.instances = {{.x = 0, .y = 0, .object = OBJ_CHILD, .id = I_CHILD},
                      {.x = 0, .y = 0, .object = OBJ_OTHER, .id = I_OTHER},
                      {.x = 0, .y = 0, .object = OBJ_OTHER, .id = I_TOP}};
    twdata::RoomLayer top = MakeLayer("Top", kTop, 2, -10);
    top.instances = {I_TOP};
    twdata::RoomLayer instances = MakeLayer("Instances", kInstances, 2, 0);
    instances.instances = {I_CHILD, I_OTHER};
    twdata::RoomLayer assets = MakeLayer("Assets", kAssets, 3, 50);
    twdata::RoomLayerSprite decor;
    decor.name = "decor";
    // The only element in the room that is not an instance. The tests use it to check that
    // instance builtins leave other kinds of element alone.
    assets.sprites = {decor};
    twdata::RoomLayer back = MakeLayer("Back", kBack, 2, 100);
    // The name differs from "Back" only in case, and the depth is equal, so a lookup by name has
    // two candidates and only list order can decide between them.
    twdata::RoomLayer floor = MakeLayer("back", kFloor, 2, 100);  // same name, later
    // The layers are written in ascending depth: -10, 0, 50, 100, 100. The expected results of
    // layer_get_all follow this same order.
    room.layers = {top, instances, assets, back, floor};
    twdata::Room second;
    second.name = "rm_second";
    second.recordVersion = 2;
    twdata::RoomLayer secondLayer = MakeLayer("Only", 30, 2, 0);
    // Layer id 30 and the name "Only" occur in this room alone, which lets the target room test
    // tell which room a lookup searched.
    second.layers = {secondLayer};
    // The order gives the room indexes: rm_layers is 0 and rm_second is 1, the number passed to
    // layer_set_target_room.
    twdata::AddRooms(w, {room, second});
    return BuildGameFile(w);
}

// Loads the written game, starts its first room and leaves only the layer builtins registered, so
// each test can call them by name. Console output goes to a capturing console. Much of the state
// touched is global, so whatever SetUp or a test changes there has to be put back in TearDown.
class LayerBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        // A fatal assertion inside a helper only leaves that helper, so SetUp has to check for it
        // and stop before it uses a game that did not load.
        if (HasFatalFailure()) return;
        // Clears whatever is in the table before registering, so the calls by name reach the
        // entries made by InitLayerFunctions.
        Function_FreeAll();
        InitLayerFunctions();
        Error_SetSuppressed(true);
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        // The console is swapped only after the room has started, so messages from loading and
        // starting do not show up in the text the tests compare.
        saved = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        // DebugConsole points at a member of this fixture, so it has to be set back before the
        // fixture object is gone.
        DebugConsole = saved;
        // The target room and the forced depth are kept outside the room, so a test that sets them
        // would otherwise redirect the layer lookups of the next one. An index of -1 means no
        // target room.
        Layer_SetTargetRoom(-1);
        Layer_ForceDrawDepth(false, 0.0f);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
    }
    // Looks a layer up by name through the builtin itself; the result is -1 when no layer has the
    // name.
    double Id(const char* name) { return Call("layer_get_id", {Str(name)}).real; }
    // The console text written since the last call.
    std::string Console() {
        // Reading also empties the buffer, so each comparison sees only what was written since the
        // previous one. A test that does not care about earlier messages calls this once and drops
        // the result.
        std::string t = console.text;
        console.text.clear();
        return t;
    }
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

// ---- argument counts ----

// The default result each builtin writes first, kept when the count is wrong.
struct CountCase {
    const char* name;
    // How many arguments the test passes; depending on the builtin this is too few or too many.
    int wrongCount;
    double preset;  // NaN: no result written (undefined)
    // Compared as a whole string, so the wording matters, including the differences between
    // "arguments", "parameters" and "takes one argument".
    const char* error;
};
// NaN cannot be mistaken for a real default such as -1, 0 or -4. It is unequal even to itself, so
// the test has to recognise it with std::isnan and not with a comparison.
const double kNone = std::numeric_limits<double>::quiet_NaN();
// One row for each builtin whose refused call gives a plain number or nothing at all. The two with
// another kind of result, layer_has_instance with a bool and layer_get_id_at_depth with an array,
// are checked separately at the end of the test. layer_create is tried with 0 arguments because 1
// is enough for it.
const CountCase kCountCases[] = {
    {"layer_create", 0, -1, "layer_create() - must have at least 1 argument"},
    {"layer_destroy", 2, -1, "layer_destroy() - wrong number of arguments"},
    {"layer_destroy_instances", 0, -1, "layer_destroy_instances() - takes one argument"},
    {"layer_exists", 2, 0, "layer_exists() - wrong number of arguments"},
    {"layer_get_id", 0, -1, "layer_get_id() - wrong number of arguments"},
    {"layer_get_name", 2, -1, "layer_get_name() - takes a layer name or ID"},
    {"layer_get_depth", 0, -1, "layer_get_depth() - wrong number of arguments"},
    {"layer_depth", 1, -1, "layer_depth() - wrong number of parameters"},
    {"layer_get_visible", 2, 0, "layer_get_visible() - wrong number of arguments"},
    {"layer_set_visible", 1, -1, "layer_set_visible() - wrong number of arguments"},
    {"layer_get_x", 0, 0, "layer_get_x() - wrong number of arguments"},
    {"layer_get_y", 2, 0, "layer_get_y() - wrong number of arguments"},
    {"layer_get_hspeed", 0, 0, "layer_get_hspeed() - wrong number of arguments"},
    {"layer_get_vspeed", 0, 0, "layer_get_vspeed() - wrong number of arguments"},
    {"layer_x", 1, -1, "layer_x() - wrong number of arguments"},
    {"layer_y", 3, -1, "layer_y() - wrong number of arguments"},
    {"layer_hspeed", 1, -1, "layer_hspeed() - wrong number of arguments"},
    {"layer_vspeed", 1, -1, "layer_vspeed() - wrong number of arguments"},
    {"layer_get_script_begin", 0, -1, "layer_get_script_begin() - wrong number of arguments"},
    {"layer_get_script_end", 0, -1, "layer_get_script_end() - wrong number of arguments"},
    {"layer_script_begin", 1, -1, "layer_script_begin() - wrong number of arguments"},
    {"layer_script_end", 1, -1, "layer_script_end() - wrong number of arguments"},
    {"layer_get_shader", 0, -1, "layer_get_shader() - wrong number of arguments"},
    {"layer_shader", 1, -1, "layer_shader() - wrong number of arguments"},
    {"layer_get_all", 1, -1, "layer_get_all() - doesn't take any arguments"},
    {"layer_get_all_elements", 0, -1, "layer_get_all_elements() - takes one argument"},
    {"layer_get_element_layer", 0, -1, "layer_get_element_layer() - takes a single parameter"},
    {"layer_get_element_type", 2, -1, "layer_get_element_type() - takes a single parameter"},
    {"layer_element_move", 1, -1, "layer_element_move() - takes two parameters"},
    {"layer_add_instance", 1, -1, "layer_add_instance() - wrong number of arguments"},
    {"layer_instance_get_instance", 0, -4, "layer_instance_get_instance() - wrong number of arguments"},
    {"instance_activate_layer", 0, 0, "instance_activate_layer() - wrong number of arguments"},
    {"instance_deactivate_layer", 2, 0, "instance_deactivate_layer() - wrong number of arguments"},
    {"layer_force_draw_depth", 1, kNone, "layer_force_draw_depth() - takes two parameters"},
};

// Runs every row of kCountCases and checks both halves of a refused call: the error raised and the
// result the script still receives.
TEST_F(LayerBuiltinsTest, AWrongArgumentCountRaisesTheBuiltinsTextAndKeepsItsDefault) {
    for (const CountCase& c : kCountCases) {
        SCOPED_TRACE(c.name);
        std::vector<RValue> args;
        // Every argument is the id of an existing layer, so the count is the only thing wrong with
        // the call and a missing-layer message cannot take the place of the count error.
        for (int i = 0; i < c.wrongCount; ++i) args.push_back(Num(kInstances));
        const RValue r = CallArgs(c.name, args);
        EXPECT_EQ(RaisedError(), c.error);
        if (std::isnan(c.preset)) {
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
        } else {
            // The kind is checked as well as the value, because a bool false or an undefined
            // result could also carry 0 in its number field.
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, c.preset);
        }
    }
    // layer_has_instance's default is the bool false.
    const RValue has = Call("layer_has_instance", {Num(kInstances)});
    EXPECT_EQ(RaisedError(), "layer_has_instance() - wrong number of arguments");
    EXPECT_EQ(has.Kind(), VALUE_BOOL);
    EXPECT_EQ(has.real, 0.0);
    // layer_get_id_at_depth: the error, and the array holding -1.
    const RValue at = Call("layer_get_id_at_depth");
    EXPECT_EQ(RaisedError(), "layer_get_id_at_depth() - takes a single argument");
    // The refused call still returns an array with one element, -1, which is the same result as
    // for a depth that has no layer.
    EXPECT_EQ(Elements(at), std::vector<double>{-1});
    // The layer is unchanged by a refused call.
    EXPECT_EQ(Call("layer_get_x", {Num(kInstances)}).real, 0.0);
}

// ---- missing layers ----

struct MissingCase {
    const char* name;
    // Filled in only for the setters, so that the argument count is right and the call gets as far
    // as looking for the layer.
    std::vector<double> rest;  // arguments after the layer
    double result;
    // The exact text with its line break; an empty string means the builtin must stay silent about
    // the missing layer.
    const char* console;
};

// A missing layer is not a script error for the builtins in the table: they return their default,
// and some also write a console line. Each of the 15 rows runs twice, once with the id of a
// destroyed layer and once with an unknown name, and both ways must give the same outcome.
TEST_F(LayerBuiltinsTest, AMissingOrDestroyedLayerGivesTheDefaultAndItsMessage) {
    const MissingCase cases[] = {
        {"layer_destroy", {}, -1, "layer_destroy() - layer not found in current room\n"},
        {"layer_destroy_instances", {}, -1, "layer_destroy_instances() - can't find specified layer\n"},
        {"layer_exists", {}, 0, ""},
        {"layer_get_name", {}, -1, ""},
        {"layer_get_depth", {}, -1, "layer_get_depth() - layer not found in current room\n"},
        {"layer_depth", {5}, -1, "layer_depth() - can't find specified layer\n"},
        {"layer_get_visible", {}, 0, "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_set_visible", {1}, -1, "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_x", {}, 0, ""},
        {"layer_vspeed", {3}, -1, ""},
        {"layer_get_script_end", {}, -1, ""},
        {"layer_shader", {2}, -1, ""},
        {"layer_get_all_elements", {}, -1, "layer_get_all_elements() - can't find specified layer\n"},
        {"instance_activate_layer", {}, 0, ""},
        {"instance_deactivate_layer", {}, 0, ""},
    };
    // A destroyed layer's id and a name no layer has.
    const double made = Call("layer_create", {Num(5), Str("Doomed")}).real;
    // Creating and destroying a layer gives an id that was valid a moment ago, which also checks
    // that nothing still finds the layer under its old id.
    Call("layer_destroy", {Num(made)});
    ASSERT_EQ(Call("layer_exists", {Num(made)}).real, 0.0);
    // Drops anything written during the preparation, so the first row is compared with its own
    // message only.
    Console();
    for (RValue missing : {Num(made), Str("no such layer")}) {
        for (const MissingCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + (missing.Kind() == VALUE_STRING ? "name" : "id"));
            std::vector<RValue> args = {missing};
            for (double d : c.rest) args.push_back(Num(d));
            const RValue r = CallArgs(c.name, args);
            EXPECT_EQ(RaisedError(), "");
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, c.result);
            EXPECT_EQ(Console(), c.console);
        }
    }
    // Kept out of the table because its default is a bool, while the loop expects a number. The
    // instance exists, so the message can only be about the layer.
    const RValue has = Call("layer_has_instance", {Num(made), Num(I_CHILD)});
    EXPECT_EQ(has.Kind(), VALUE_BOOL);
    EXPECT_EQ(Console(), "layer_has_instance() - could not find specified layer in current room\n");
    // Unlike the builtins in the table, this one raises a script error for a missing layer.
    Call("layer_add_instance", {Num(made), Num(I_CHILD)});
    EXPECT_EQ(RaisedError(), "layer_add_instance() - could not find specified layer in current room");
}

// ---- finding layers ----

TEST_F(LayerBuiltinsTest, NamesIgnoreAsciiCaseTheFirstInDepthOrderWinsNumbersAreNames) {
    // The layer is stored as "Instances", so neither the upper-case nor the lower-case spelling
    // matches unless case is ignored.
    EXPECT_EQ(Id("INSTANCES"), kInstances);
    EXPECT_EQ(Id("instances"), kInstances);
    EXPECT_EQ(Id("Back"), kBack);  // "Back" and "back" at one depth: the earlier one
    EXPECT_EQ(Id("nothing"), -1);
    // A number is a name for layer_get_id and an id for every layer argument.
    const double five = Call("layer_create", {Num(40), Str("5")}).real;
    // The number 5 is turned into the text "5" and matched against the names, so it finds the
    // layer created above although that layer's id is different.
    EXPECT_EQ(Call("layer_get_id", {Num(5)}).real, five);
    // The same number is read as an id here, and no layer has id 5. The string "5" two lines
    // further on is a name again and does find the layer.
    EXPECT_EQ(Call("layer_exists", {Num(5)}).real, 0.0);
    EXPECT_EQ(Call("layer_exists", {Num(five)}).real, 1.0);
    EXPECT_EQ(Call("layer_exists", {Str("5")}).real, 1.0);
    EXPECT_STREQ(Call("layer_get_name", {Num(kTop)}).AsString(), "Top");
    EXPECT_EQ(Call("layer_get_depth", {Str("top")}).real, -10.0);
}

// Creates three layers at the depth shared by Back and Floor, to check three things at once: ids
// rise by one for each layer, a layer without a name gets one made from its id, and equal depths
// keep the order of creation.
TEST_F(LayerBuiltinsTest, CreatedLayersTakeTheNextIdsAndAHexNameAfterEqualDepths) {
    const double first = Call("layer_create", {Num(100)}).real;
    const double second = Call("layer_create", {Num(100), Str("named"), Num(9)}).real;  // extra ignored
    const double third = Call("layer_create", {Num(100)}).real;
    EXPECT_GT(first, kTop);  // above every id of the game data
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    char expected[32];
    // The id is written in lower-case hexadecimal without padding: an id of 31 would give
    // "_layer_1f".
    std::snprintf(expected, sizeof(expected), "_layer_%x", static_cast<unsigned>(first));
    EXPECT_STREQ(Call("layer_get_name", {Num(first)}).AsString(), expected);
    // The named layer in between used up an id too, so this name is built from first + 2.
    std::snprintf(expected, sizeof(expected), "_layer_%x", static_cast<unsigned>(third));
    EXPECT_STREQ(Call("layer_get_name", {Num(third)}).AsString(), expected);
    EXPECT_STREQ(Call("layer_get_name", {Num(second)}).AsString(), "named");
    // New layers go after the older ones of their depth.
    EXPECT_EQ(Elements(Call("layer_get_id_at_depth", {Num(100)})),
              (std::vector<double>{kBack, kFloor, first, second, third}));
    // With no layer at the depth, the result is an array holding -1 and not an empty array, so a
    // script can always read its first element.
    EXPECT_EQ(Elements(Call("layer_get_id_at_depth", {Num(77)})), std::vector<double>{-1});
    // The three new layers come last because 100 is the greatest depth in the room and they follow
    // the two older layers there.
    EXPECT_EQ(Elements(Call("layer_get_all")),
              (std::vector<double>{kTop, kInstances, kAssets, kBack, kFloor, first, second, third}));
}

TEST_F(LayerBuiltinsTest, DynamicLayersAreLeftOutOfTheLists) {
    CRoom* room = Room_GetCurrent();
    // The dynamic layer shares depth 50 with Assets, so a list that did not filter it out would
    // show two ids for that depth.
    CLayer* dynamic = Layer_CreateDynamic(room, 50);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(Elements(Call("layer_get_id_at_depth", {Num(50)})), std::vector<double>{kAssets});
    EXPECT_EQ(Elements(Call("layer_get_all")), (std::vector<double>{kTop, kInstances, kAssets, kBack, kFloor}));
}

// ---- destroying ----

TEST_F(LayerBuiltinsTest, DestroyingALayerDestroysItsInstancesAndItsIdIsGone) {
    // The result is -1 on success as well, the same as for a missing layer, so the checks that
    // follow are what show the layer is gone.
    EXPECT_EQ(Call("layer_destroy", {Str("instances")}).real, -1.0);
    EXPECT_EQ(Call("layer_exists", {Num(kInstances)}).real, 0.0);
    CInstance* child = Instance_FindById(I_CHILD);
    // Either outcome is accepted: the instance may already be out of the lookup, or still be found
    // there with a flag that marks it as gone.
    EXPECT_TRUE(child == nullptr || (child->instanceFlags & INSTANCE_FLAGS_GONE) != 0);
    EXPECT_EQ(Call("layer_get_depth", {Num(kInstances)}).real, -1.0);
    EXPECT_EQ(Console(), "layer_get_depth() - layer not found in current room\n");
}

// Puts the sprite element next to the two instances and then clears the instances, to show that
// layer_destroy_instances selects by kind of element and does not empty the layer.
TEST_F(LayerBuiltinsTest, DestroyInstancesKeepsTheLayerAndItsOtherElements) {
    // Takes the first and only element of Assets, the "decor" sprite, and moves it to the
    // Instances layer, which then holds 2 + 1 = 3 elements.
    Call("layer_element_move", {Num(Call("layer_get_all_elements", {Num(kAssets)}).arr->items[0].real),
                                Num(kInstances)});
    ASSERT_EQ(Elements(Call("layer_get_all_elements", {Num(kInstances)})).size(), 3u);
    Call("layer_destroy_instances", {Num(kInstances)});
    EXPECT_EQ(Call("layer_exists", {Num(kInstances)}).real, 1.0);
    const std::vector<double> left = Elements(Call("layer_get_all_elements", {Num(kInstances)}));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Call("layer_get_element_type", {Num(left[0])}).real, 4.0);  // the sprite
}

// ---- depth ----

TEST_F(LayerBuiltinsTest, LayerDepthMovesTheLayerAndItsInstancesAtOnce) {
    // The list is global, so it is emptied first; the counts below then cover this test's calls
    // only.
    CInstanceList_Clear(&DepthChangeList);
    Call("layer_depth", {Num(kInstances), Num(0)});  // its own depth: nothing
    EXPECT_EQ(DepthChangeList.count, 0);
    Call("layer_depth", {Num(kInstances), Num(75)});
    EXPECT_EQ(Call("layer_get_depth", {Num(kInstances)}).real, 75.0);
    // The instances have the new depth as soon as the call returns, without waiting for the queued
    // depth changes to be handled.
    EXPECT_EQ(Instance_FindById(I_CHILD)->depth, 75.0f);
    EXPECT_EQ(Instance_FindById(I_OTHER)->depth, 75.0f);
    EXPECT_EQ(Instance_FindById(I_TOP)->depth, -10.0f);
    // One entry for each instance on the moved layer, the child and the other. I_TOP is on another
    // layer, so it keeps its depth and is not queued.
    EXPECT_EQ(DepthChangeList.count, 2);
    // The list stays in depth order.
    EXPECT_EQ(Elements(Call("layer_get_all")), (std::vector<double>{kTop, kAssets, kInstances, kBack, kFloor}));
    // Empties the queue again, so no entry for this room's instances is left for a later test.
    CInstanceList_Clear(&DepthChangeList);
}

// ---- fields ----

TEST_F(LayerBuiltinsTest, OffsetsSpeedsVisibilityAndShaderAreStoredAndRead) {
    struct FieldCase {
        const char* set;
        const char* get;
        double value;
    };
    // The values are whole numbers or binary fractions such as 12.5 and -0.5, which a float holds
    // exactly, so they can be compared for equality even if the field is narrower than a double.
    const FieldCase cases[] = {
        {"layer_x", "layer_get_x", 12.5},     {"layer_y", "layer_get_y", -3.25},
        {"layer_hspeed", "layer_get_hspeed", 2}, {"layer_vspeed", "layer_get_vspeed", -0.5},
        {"layer_shader", "layer_get_shader", 77},  // no shader 77: stored unchecked
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.set);
        // Written by name and read back by id, so both ways of naming the layer have to reach the
        // same one.
        EXPECT_EQ(Call(c.set, {Str("Back"), Num(c.value)}).real, -1.0);
        EXPECT_EQ(Call(c.get, {Num(kBack)}).real, c.value);
        // Floor has the same name when case is ignored, so it would show a write that went to the
        // wrong layer or to both. Its values must still be the defaults: -1 for the shader, 0 for
        // the offsets and speeds.
        EXPECT_EQ(Call(c.get, {Num(kFloor)}).real, std::string(c.get) == "layer_get_shader" ? -1.0 : 0.0);
    }
    EXPECT_EQ(Call("layer_get_visible", {Num(kBack)}).real, 1.0);
    Call("layer_set_visible", {Num(kBack), Num(0.4)});  // 0.4 is false
    EXPECT_EQ(Call("layer_get_visible", {Num(kBack)}).real, 0.0);
}

TEST_F(LayerBuiltinsTest, ScriptsAreStoredValidatedAndReadBack) {
    EXPECT_EQ(Call("layer_get_script_begin", {Num(kBack)}).real, -1.0);
    Call("layer_script_begin", {Num(kBack), Num(0)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("layer_get_script_begin", {Num(kBack)}).real, 0.0);
    // Once a layer has a script, there is an instance available for layer scripts to run on.
    EXPECT_NE(Layer_GetScriptInstance(), nullptr);
    // A string that names no script raises an error, and the text starts with the builtin's own
    // name, so the begin and end setters are checked separately.
    Call("layer_script_end", {Num(kBack), Str("not a script")});
    EXPECT_EQ(RaisedError(), "layer_script_end :: invalid script reference");
    Call("layer_script_begin", {Num(kBack), Str("not a script")});
    EXPECT_EQ(RaisedError(), "layer_script_begin :: invalid script reference");
    // -1 is accepted as a value and stands for no script; a layer whose script was never set reads
    // -1 too.
    Call("layer_script_end", {Num(kBack), Num(-1)});
    EXPECT_EQ(Call("layer_get_script_end", {Num(kBack)}).real, -1.0);
}

// ---- elements ----

TEST_F(LayerBuiltinsTest, ElementsListTheirLayerAndKindAndMoveByLayerIdOnly) {
    const std::vector<double> instances = Elements(Call("layer_get_all_elements", {Num(kInstances)}));
    ASSERT_EQ(instances.size(), 2u);
    for (double e : instances) {
        EXPECT_EQ(Call("layer_get_element_type", {Num(e)}).real, 2.0);
        EXPECT_EQ(Call("layer_get_element_layer", {Num(e)}).real, kInstances);
    }
    const RValue ref = Call("layer_instance_get_instance", {Num(instances[0])});
    // The result is a reference and not a plain number, so the instance id is read from its i32
    // field below.
    EXPECT_EQ(ref.Kind(), VALUE_REF);
    const std::vector<double> assets = Elements(Call("layer_get_all_elements", {Num(kAssets)}));
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(Call("layer_instance_get_instance", {Num(assets[0])}).real, -4.0);  // not an instance element
    // Move an instance element to Top: its instance follows.
    const int32_t movedId = ref.i32;
    // Moving the element has to update the instance's own layer field as well; otherwise the
    // lookups from the instance and from the layer would disagree.
    Call("layer_element_move", {Num(instances[0]), Num(kTop)});
    EXPECT_EQ(Call("layer_get_element_layer", {Num(instances[0])}).real, kTop);
    EXPECT_EQ(Instance_FindById(movedId)->layer, kTop);
    EXPECT_EQ(Call("layer_has_instance", {Num(kTop), Num(movedId)}).real, 1.0);
    // Missing elements and layers.
    Console();
    // No element has the id 99999. In the two moves below only one side is missing at a time,
    // first the layer and then the element, so each message can be matched to its cause.
    Call("layer_get_element_type", {Num(99999)});
    EXPECT_EQ(Console(), "layer_get_element_type() - can't find specified element\n");
    Call("layer_get_element_layer", {Num(99999)});
    EXPECT_EQ(Console(), "layer_get_element_layer() - can't find specified element\n");
    Call("layer_element_move", {Num(instances[1]), Num(12345)});
    EXPECT_EQ(Console(), "layer_element_move() - can't find target layer\n");
    Call("layer_element_move", {Num(99999), Num(kTop)});
    EXPECT_EQ(Console(), "layer_element_move() - can't find specified element\n");
}

TEST_F(LayerBuiltinsTest, ElementsOfInstancesDestroyedThisStepAreLeftOut) {
    // The instance is destroyed but the step is not finished, and the element list must already
    // leave it out: one element remains of two.
    Instance_Destroy(nullptr, nullptr, I_CHILD, true, true);
    const std::vector<double> left = Elements(Call("layer_get_all_elements", {Num(kInstances)}));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Call("layer_instance_get_instance", {Num(left[0])}).i32, I_OTHER);
}

// ---- instances ----

TEST_F(LayerBuiltinsTest, HasInstanceByIdOrByObjectAndItsAncestors) {
    struct Case {
        int layer, target;
        bool expected;
    };
    // No instance of obj_parent itself is placed in the room, so the Instances row for OBJ_PARENT
    // can be true only through obj_child's parent.
    const Case cases[] = {
        {kInstances, I_CHILD, true},   {kTop, I_CHILD, false},     {kInstances, OBJ_CHILD, true},
        {kInstances, OBJ_PARENT, true},  // obj_child has obj_parent as ancestor
        {kTop, OBJ_PARENT, false},     {kTop, OBJ_OTHER, true},    {kBack, OBJ_OTHER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layer << " " << c.target);
        const RValue r = Call("layer_has_instance", {Num(c.layer), Num(c.target)});
        EXPECT_EQ(r.Kind(), VALUE_BOOL);
        EXPECT_EQ(r.real, c.expected ? 1.0 : 0.0);
    }
    Console();
    // 100999 lies in the range of instance ids but belongs to no instance, so the message is about
    // a missing instance.
    Call("layer_has_instance", {Num(kTop), Num(100999)});
    EXPECT_EQ(Console(), "layer_has_instance() - could not find specified instance\n");
}

TEST_F(LayerBuiltinsTest, AddInstanceMovesItAndAnUnknownInstanceIsAnError) {
    // "back" matches two layers, and the instance has to land on the first of them, kBack, as the
    // next check on its layer field shows.
    Call("layer_add_instance", {Str("back"), Num(I_TOP)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Instance_FindById(I_TOP)->layer, kBack);
    EXPECT_EQ(Call("layer_has_instance", {Num(kTop), Num(I_TOP)}).real, 0.0);
    // Top held only this instance, so an empty list shows that the element was moved and not
    // copied.
    EXPECT_EQ(Elements(Call("layer_get_all_elements", {Num(kTop)})).size(), 0u);
    Call("layer_add_instance", {Num(kBack), Num(100999)});
    EXPECT_EQ(RaisedError(), "layer_add_instance() - could not find specified instance");
}

TEST_F(LayerBuiltinsTest, DeactivateAndActivateALayersInstances) {
    // The list is global and the test counts its entries, so it has to start at zero.
    ActivationChangeList.count = 0;
    EXPECT_EQ(Call("instance_deactivate_layer", {Num(kInstances)}).real, 0.0);
    EXPECT_NE(Instance_FindById(I_CHILD)->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_NE(Instance_FindById(I_OTHER)->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_EQ(Instance_FindById(I_TOP)->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    // Both instances of the layer are queued for the change. I_TOP, on another layer, is neither
    // flagged nor queued.
    EXPECT_EQ(ActivationChangeList.count, 2);
    // In the same step: the elements have not moved yet, the tail walk finds them.
    Call("instance_activate_layer", {Num(kInstances)});
    EXPECT_EQ(Instance_FindById(I_CHILD)->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    EXPECT_EQ(Instance_FindById(I_OTHER)->instanceFlags & INSTANCE_FLAG_DEACTIVATED, 0u);
    // Removes the queued entries, so they do not reach the next test.
    CInstanceList_Clear(&ActivationChangeList);
}

// ---- target room and forced depth ----

TEST_F(LayerBuiltinsTest, TargetRoomRedirectsEveryBuiltinAndFallsBackWhenInvalid) {
    EXPECT_EQ(Call("layer_get_target_room").real, -1.0);
    Call("layer_set_target_room", {Num(1)});
    EXPECT_EQ(Call("layer_get_target_room").real, 1.0);
    EXPECT_EQ(Id("Only"), 30.0);
    // This layer exists in room 0 only, so -1 shows that the search does not go on in the running
    // room once a valid target is set.
    EXPECT_EQ(Id("Instances"), -1.0);
    // An instance of the running room named by id only in another room's record.
    Call("layer_add_instance", {Num(30), Num(100777)});
    // No instance has the id 100777, and in the running room an unknown id like this is an error.
    // For a room that is not running the id is taken without that check, and an element is added
    // for it.
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Elements(Call("layer_get_all_elements", {Num(30)})).size(), 1u);
    // An index without a room: the current room, the index kept.
    Call("layer_set_target_room", {Num(57)});
    EXPECT_EQ(Call("layer_get_target_room").real, 57.0);
    EXPECT_EQ(Id("Instances"), kInstances);
    EXPECT_EQ(Call("layer_reset_target_room").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("layer_get_target_room").real, -1.0);
}

TEST_F(LayerBuiltinsTest, ForcedDepthIsClampedToTheDrawingRange) {
    EXPECT_EQ(Call("layer_is_draw_depth_forced").real, 0.0);
    // 20000 is above the upper limit, so 16000 is stored.
    EXPECT_EQ(Call("layer_force_draw_depth", {Num(1), Num(20000)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("layer_is_draw_depth_forced").real, 1.0);
    EXPECT_EQ(Call("layer_get_forced_depth").real, 16000.0);
    // Switching the forcing off still stores the depth that comes with it, clamped at the lower
    // end: -20000 becomes -16000.
    Call("layer_force_draw_depth", {Num(0), Num(-20000)});
    EXPECT_EQ(Call("layer_is_draw_depth_forced").real, 0.0);
    EXPECT_EQ(Call("layer_get_forced_depth").real, -16000.0);
}

}  // namespace

}  // namespace LayerBuiltins_test
