// The tile element builtins, called by name as scripts call them, on a
// writer-made room: the count errors (plain or quoted name) with their
// defaults, creation with its defaults and the missing-layer line, the
// membership test with one and two arguments, the region and every property
// written and read back only on tiles, and destroying elements of any kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Room_LayerBuiltins.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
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

namespace TileElementBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The same id stands in the room's instance list and in the Instances layer, which ties the two
// together.
constexpr int I_ONE = 100001;
// Layers: Instances (0), Props (50), Ground (100, a tilemap), Sky (200, a background).
constexpr int kInstances = 10, kProps = 11, kGround = 12, kSky = 13, kFar = 40;

// Builds the game file in memory. Room 0 is the one the tests run in; room 1 holds the single
// layer Far and is reached only by making it the target room.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Room room;
    room.name = "rm_tiles";
    room.width = 64;
    room.height = 64;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = I_ONE}};
    twdata::RoomLayer instances = MakeLayer("Instances", kInstances, 2, 0);
    // This entry gives the layer its one element, which the destroy test later removes while the
    // instance itself stays.
    instances.instances = {I_ONE};
    twdata::RoomLayer ground = MakeLayer("Ground", kGround, 4, 100);
    ground.tileset = 0;  // never drawn here
    ground.tilemapWidth = 2;
    ground.tilemapHeight = 1;
    // One value for each cell of the 2 x 1 map.
    ground.cells = {0, 0};
    room.layers = {instances, MakeLayer("Props", kProps, 2, 50), ground, MakeLayer("Sky", kSky, 1, 200)};
    twdata::Room other;
    other.name = "rm_other";
    other.recordVersion = 2;
    other.layers = {MakeLayer("Far", kFar, 2, 0)};
    twdata::AddRooms(w, {room, other});
    return BuildGameFile(w);
}

// Runs the tile builtins by name against a started game. SetUp loads the file, registers the layer
// functions and starts the room before it swaps the console, so text written while starting does
// not reach the captured output.
class TileElementBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        // A fatal failure inside LoadGame only leaves that helper, so SetUp has to check for it
        // and stop by itself.
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitLayerFunctions();
        // Several tests raise errors on purpose and read the text back through RaisedError, so
        // errors stay suppressed until TearDown.
        Error_SetSuppressed(true);
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        saved = DebugConsole;
        DebugConsole = &console;
        sprite = Sprite_AddEmpty();
    }
    // Puts back the state that outlives the fixture. The console pointer has to be restored here,
    // because the capture object is a member and goes away with the test; the target room, the
    // error flags and the function table would otherwise carry over into the next test.
    void TearDown() override {
        DebugConsole = saved;
        Layer_SetTargetRoom(-1);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        Sprite_Shutdown();
    }
    // Returns the captured text and empties it, so each check sees only what was written since the
    // previous one. An unread line would turn up in the next comparison.
    std::string Console() {
        std::string t = console.text;
        console.text.clear();
        return t;
    }
    // For calls that have to succeed: any raised error fails the test here, under the builtin's
    // name. The number returned is the id of the new element.
    double Make(const char* builtin, std::vector<RValue> args) {
        const RValue r = CallArgs(builtin, args);
        EXPECT_EQ(RaisedError(), "") << builtin;
        return r.real;
    }
    // A tile of the test sprite cut at (16, 32) 8 x 8.
    double Tile(RValue layer, double x = 4, double y = 6) {
        // Arguments run layer, x, y, sprite, then left, top, width and height of the region. The
        // layer may be an id or a name, which is why it is passed as an RValue.
        return Make("layer_tile_create",
                    {layer, Num(x), Num(y), Num(sprite), Num(16), Num(32), Num(8), Num(8)});
    }
    // Checks that the answer is a plain number but does not look at the error text, so callers
    // that care about errors test RaisedError themselves.
    double Real(const char* name, std::initializer_list<RValue> args) {
        const RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER) << name;
        return r.real;
    }
    std::vector<double> AllElements(double layer) { return Elements(Call("layer_get_all_elements", {Num(layer)})); }

    int sprite = -1;
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

// One setter and getter pair with the value written and the value expected back. They differ where
// the builtin converts: 7.8 is stored as 7, and a blend of -1 becomes 0xFFFFFFFF, read as
// 4294967295.
struct PropertyCase {
    const char* setter;
    const char* getter;
    // Not the same for all: the scales answer 1, the sprite -1 and the others 0.
    double missing;  // the getter's answer without a tile
    double value, readBack;
};
// Visible is true for anything but 0; integers truncate; the blend reads back unsigned.
const PropertyCase kProperties[] = {
    {"layer_tile_visible", "layer_tile_get_visible", 0, 0, 0},
    {"layer_tile_change", "layer_tile_get_sprite", -1, 7.8, 7},
    {"layer_tile_x", "layer_tile_get_x", 0, -12.5, -12.5},
    {"layer_tile_y", "layer_tile_get_y", 0, 1e6, 1e6},
    {"layer_tile_xscale", "layer_tile_get_xscale", 1, -2, -2},
    {"layer_tile_yscale", "layer_tile_get_yscale", 1, 0.25, 0.25},
    {"layer_tile_blend", "layer_tile_get_blend", 0, -1, 4294967295.0},
    {"layer_tile_alpha", "layer_tile_get_alpha", 0, 0.5, 0.5},
};

TEST_F(TileElementBuiltinsTest, AWrongCountRaisesThePlainOrQuotedNameAndKeepsTheDefault) {
    struct Case {
        std::string name;
        int count;
        // The result a refused call leaves behind: 0 for the membership test, -1 for the rest.
        double preset;
        std::string error;
    };
    // A vector, because the loop below adds two rows for each property.
    std::vector<Case> cases = {
        {"layer_tile_create", 7, -1, "layer_tile_create() - wrong number of arguments"},
        {"layer_tile_destroy", 2, -1, "layer_tile_destroy() - wrong number of arguments"},
        {"layer_tile_region", 4, -1, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_get_region", 0, -1, "layer_tile_get_region() - wrong number of arguments"},
        {"layer_tile_get_region", 2, -1, "layer_tile_get_region() - wrong number of arguments"},
        {"layer_tile_exists", 0, 0, "layer_tile_exists() - takes one or two parameters"},
        {"layer_tile_exists", 3, 0, "layer_tile_exists() - takes one or two parameters"},
    };
    // Setters take two arguments and getters one, so 1 and 2 are the wrong counts here. These
    // texts carry the name in quotes, as in "layer_tile_x"() with its quotes included.
    for (const PropertyCase& p : kProperties) {
        cases.push_back({p.setter, 1, -1, "\"" + std::string(p.setter) + "\"() - wrong number of arguments"});
        cases.push_back({p.getter, 2, -1, "\"" + std::string(p.getter) + "\"() - wrong number of arguments"});
    }
    // A real tile goes in as the first argument, so a handler that went on after the count error
    // would leave a visible change.
    const double tile = Tile(Num(kProps));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " with " + std::to_string(c.count));
        std::vector<RValue> args;
        for (int i = 0; i < c.count; ++i) args.push_back(Num(i == 0 ? tile : 2));
        const RValue r = CallArgs(c.name.c_str(), args);
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_EQ(r.real, c.preset);
    }
    // No refused call changed or removed the tile.
    EXPECT_EQ(AllElements(kProps), std::vector<double>{tile});
    // A region call that ran in spite of its four arguments would have put the value 2 into these
    // numbers.
    EXPECT_EQ(Elements(Call("layer_tile_get_region", {Num(tile)})), (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(Real("layer_tile_get_x", {Num(tile)}), 4.0);
}

TEST_F(TileElementBuiltinsTest, ACreatedTileStartsVisibleWithItsRegionAndThePoolDefaults) {
    // The layer is called Props in the file, so finding it as PROPS shows that layer names are
    // matched without regard to case.
    const double tile = Tile(Str("PROPS"), 12.25, -3);
    ASSERT_GE(tile, 0.0);
    // 7 is the element type of a tile; the room's tilemap answers 5 in the destroy test.
    EXPECT_EQ(Real("layer_get_element_type", {Num(tile)}), 7.0);
    EXPECT_EQ(Real("layer_get_element_layer", {Num(tile)}), kProps);
    struct Default {
        const char* getter;
        double value;
    };
    // Sprite, x and y come from the create call. Visibility, scales, blend and alpha are not among
    // its arguments and show the starting values of a new tile; the blend starts with all 32 bits
    // set.
    const Default defaults[] = {
        {"layer_tile_get_visible", 1}, {"layer_tile_get_sprite", double(sprite)},
        {"layer_tile_get_x", 12.25},   {"layer_tile_get_y", -3},
        {"layer_tile_get_xscale", 1},  {"layer_tile_get_yscale", 1},
        {"layer_tile_get_blend", 4294967295.0}, {"layer_tile_get_alpha", 1},
    };
    for (const Default& d : defaults) EXPECT_EQ(Real(d.getter, {Num(tile)}), d.value) << d.getter;
    const RValue region = Call("layer_tile_get_region", {Num(tile)});
    ASSERT_EQ(region.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Elements(region), (std::vector<double>{16, 32, 8, 8}));
    // Made in the running room: live at once; ids follow one another.
    auto* record = static_cast<CLayerTileElement*>(Layer_FindElement(Room_GetCurrent(), int32_t(tile)));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->runtimeCreated);
    EXPECT_EQ(Tile(Num(kProps)), tile + 1);
    EXPECT_EQ(Console(), "");
}

TEST_F(TileElementBuiltinsTest, AMissingLayerWritesADebugLineInsteadOfAnErrorAndTakesNoId) {
    const double first = Tile(Num(kProps));
    // Creating a layer and destroying it gives an id that was valid a moment ago and now names
    // nothing.
    const double gone = Real("layer_create", {Num(5)});
    Call("layer_destroy", {Num(gone)});
    for (RValue missing : {Num(gone), Str("No Such Layer")}) {
        const RValue r = Call("layer_tile_create",
                              {missing, Num(0), Num(0), Num(sprite), Num(0), Num(0), Num(8), Num(8)});
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(r.real, -1.0);
        EXPECT_EQ(Console(), "layer_tile_create() - could not find specified layer in current room\n");
    }
    // The two failed calls used up no element id, and neither did the layer made in between: the
    // next tile directly follows the first.
    EXPECT_EQ(Tile(Num(kProps)), first + 1);
}

TEST_F(TileElementBuiltinsTest, ExistsWithOneArgumentFindsAnyKindAndWithTwoOnlyATileOnThatLayer) {
    // The sprite element shares the Props layer with the tile, so only the kind of element can
    // make the two-argument answers differ.
    const double spr = Make("layer_sprite_create", {Num(kProps), Num(0), Num(0), Num(sprite)});
    const double tile = Tile(Num(kProps));
    // Tiles are not tied to one kind of layer: this one goes on the background layer.
    const double elsewhere = Tile(Num(kSky));
    struct Case {
        std::vector<RValue> args;
        double expected;
        const char* what;
    };
    // With one argument the id alone decides, whatever the element is. With two, layer, id and
    // kind must all match, and an unknown layer answers 0 without an error.
    const Case cases[] = {
        {{Num(spr)}, 1, "a sprite element, any layer"},
        {{Num(kProps), Num(spr)}, 0, "the sprite on its own layer"},
        {{Num(tile)}, 1, "a tile"},
        {{Str("props"), Num(tile)}, 1, "the tile on its layer, by name"},
        {{Num(kSky), Num(tile)}, 0, "the tile on another layer"},
        {{Num(kSky), Num(elsewhere)}, 1, "the other tile on its layer"},
        {{Num(987654)}, 0, "no such element"},
        {{Str("nowhere"), Num(tile)}, 0, "no such layer"},
    };
    for (const Case& c : cases) {
        const RValue r = CallArgs("layer_tile_exists", c.args);
        EXPECT_EQ(RaisedError(), "") << c.what;
        EXPECT_EQ(r.real, c.expected) << c.what;
    }
    // Another room as target: the running room's elements are not in it.
    Call("layer_set_target_room", {Num(1)});
    // The tile still exists in room 0; the lookup goes through the target room, which is now room
    // 1.
    EXPECT_EQ(Real("layer_tile_exists", {Num(tile)}), 0.0);
}

// A setter returns -1 whether it wrote something or not, so its result proves nothing. Each write
// is therefore judged by reading the property back, first on a sprite element, then on an unknown
// id, then on the tile.
TEST_F(TileElementBuiltinsTest, EveryPropertyAndTheRegionAreWrittenAndReadBackOnlyOnATile) {
    const double tile = Tile(Num(kProps));
    const double spr = Make("layer_sprite_create", {Num(kProps), Num(0), Num(0), Num(sprite)});
    for (const PropertyCase& p : kProperties) {
        SCOPED_TRACE(p.setter);
        // Taken before the two refused writes and compared after them, which would show a write
        // that landed on the tile instead.
        const double before = Real(p.getter, {Num(tile)});
        // Not a tile: nothing written, the missing value read, silently.
        EXPECT_EQ(Real(p.setter, {Num(spr), Num(p.value)}), -1.0);
        EXPECT_EQ(Real(p.getter, {Num(spr)}), p.missing);
        EXPECT_EQ(Real(p.setter, {Num(987654), Num(p.value)}), -1.0);
        EXPECT_EQ(Real(p.getter, {Num(987654)}), p.missing);
        EXPECT_EQ(Real(p.getter, {Num(tile)}), before);
        EXPECT_EQ(Real(p.setter, {Num(tile), Num(p.value)}), -1.0);
        EXPECT_EQ(RaisedError(), "");
        EXPECT_EQ(Real(p.getter, {Num(tile)}), p.readBack);
    }
    // The region: written on a tile only; a missing tile reads as the number -1.
    EXPECT_EQ(Real("layer_tile_region", {Num(spr), Num(1), Num(2), Num(3), Num(4)}), -1.0);
    // Fractions are cut toward zero, not rounded down: -1.5 becomes -1 and 2.9 becomes 2. A
    // negative left edge and a height of 0 are both accepted.
    EXPECT_EQ(Real("layer_tile_region", {Num(tile), Num(-1.5), Num(2.9), Num(30), Num(0)}), -1.0);
    EXPECT_EQ(Elements(Call("layer_tile_get_region", {Num(tile)})), (std::vector<double>{-1, 2, 30, 0}));
    // Scripts have to check the kind of the answer: a tile gives an array of four numbers,
    // anything else a single number.
    for (double notATile : {spr, 987654.0}) {
        const RValue r = Call("layer_tile_get_region", {Num(notATile)});
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_EQ(r.real, -1.0);
    }
    EXPECT_EQ(Console(), "");
}

// A tile shows for any value but 0, while a background needs more than 0.5.
TEST_F(TileElementBuiltinsTest, VisibilityOfATileIsAnyNonZeroValueUnlikeABackgrounds) {
    const double tile = Tile(Num(kProps));
    const double bg = Make("layer_background_create", {Num(kSky), Num(-1)});
    struct Case {
        double value, tileShown, backgroundShown;
    };
    // -0.3 separates the two rules most clearly: it is not 0, so the tile shows, but it is not
    // above 0.5, so the background stays hidden.
    const Case cases[] = {{0.3, 1, 0}, {0, 0, 0}, {-0.3, 1, 0}, {0.7, 1, 1}, {0.0001, 1, 0}};
    for (const Case& c : cases) {
        Call("layer_tile_visible", {Num(tile), Num(c.value)});
        Call("layer_background_visible", {Num(bg), Num(c.value)});
        EXPECT_EQ(Real("layer_tile_get_visible", {Num(tile)}), c.tileShown) << c.value;
        EXPECT_EQ(Real("layer_background_get_visible", {Num(bg)}), c.backgroundShown) << c.value;
    }
}

TEST_F(TileElementBuiltinsTest, DestroyRemovesAnElementOfAnyKindAndAnEmptiedDynamicLayer) {
    // The room's own tilemap goes by its id.
    const std::vector<double> ground = AllElements(kGround);
    // Stops the test before ground[0] would be read from an empty list.
    ASSERT_EQ(ground.size(), 1u);
    ASSERT_EQ(Real("layer_get_element_type", {Num(ground[0])}), 5.0);
    EXPECT_EQ(Real("layer_tile_destroy", {Num(ground[0])}), -1.0);
    EXPECT_TRUE(AllElements(kGround).empty());
    EXPECT_EQ(Real("layer_tilemap_exists", {Num(kGround), Num(ground[0])}), 0.0);
    // A tile on a dynamic layer: the layer goes with its last element; a
    // layer made by a script stays.
    CLayer* dynamicLayer = Layer_CreateDynamic(Room_GetCurrent(), 30);
    ASSERT_NE(dynamicLayer, nullptr);
    // The id is copied now because the layer is removed together with its last element, after
    // which dynamicLayer must not be read.
    const int32_t dynamicId = dynamicLayer->id;
    const double tile = Tile(Num(dynamicId));
    EXPECT_EQ(Real("layer_tile_destroy", {Num(tile)}), -1.0);
    EXPECT_EQ(Real("layer_tile_exists", {Num(tile)}), 0.0);
    EXPECT_EQ(Layer_FindById(Room_GetCurrent(), dynamicId), nullptr);
    // Same depth as the dynamic layer above, so the difference in outcome comes from how the layer
    // was made.
    const double scripted = Real("layer_create", {Num(30)});
    Call("layer_tile_destroy", {Num(Tile(Num(scripted)))});
    EXPECT_EQ(Real("layer_exists", {Num(scripted)}), 1.0);
    // An instance's element: the instance lives on.
    const std::vector<double> instances = AllElements(kInstances);
    ASSERT_EQ(instances.size(), 1u);
    Call("layer_tile_destroy", {Num(instances[0])});
    EXPECT_TRUE(AllElements(kInstances).empty());
    // Only the layer's element is gone; the instance is still found by its id.
    EXPECT_NE(Instance_FindById(I_ONE), nullptr);
    // A missing id is silent.
    EXPECT_EQ(Real("layer_tile_destroy", {Num(987654)}), -1.0);
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(TileElementBuiltinsTest, ATileMadeInARoomThatIsNotRunningIsNotLiveYet) {
    Call("layer_set_target_room", {Num(1)});
    // The name is looked up in the target room; Far exists only in room 1.
    const double tile = Tile(Str("Far"));
    ASSERT_GE(tile, 0.0);
    EXPECT_EQ(Real("layer_tile_exists", {Str("Far"), Num(tile)}), 1.0);
    // The search has to use the target room, since the running room does not hold this element.
    auto* record = static_cast<CLayerTileElement*>(Layer_FindElement(Layer_GetTargetRoom(), int32_t(tile)));
    ASSERT_NE(record, nullptr);
    // The flag is set only for a tile made in the running room, as the creation test shows for the
    // same call.
    EXPECT_FALSE(record->runtimeCreated);
    // With the target back on the running room, the same id is no longer found.
    Call("layer_reset_target_room");
    EXPECT_EQ(Real("layer_tile_exists", {Num(tile)}), 0.0);
}

}  // namespace

}  // namespace TileElementBuiltins_test
