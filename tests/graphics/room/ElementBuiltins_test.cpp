// The background, sprite and tilemap element builtins, called by name as
// scripts call them, on a writer-made room: every wrong-count error with its
// default, the missing-layer errors of creation, the defaults of created
// elements and their place in the element list, every property written and
// read back (and refused for an element of another kind), frame wrapping of
// backgrounds and of sprites played through their own sequence, destroying
// any kind by id, membership tests, lookups by name, elements made in a room
// that is not running, and tilemap sizes that cannot be allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
#include "core/GC.h"
#include "sequence/TimeLine_Main.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace ElementBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The room's one placed instance. The id is written twice in the data, in the room's instance list
// and in the Instances layer's own list, and the destroy test looks the instance up by it again
// after its element is gone.
constexpr int I_ONE = 100001;
// Layers: Instances (0), Unnamed (50), Ground (100, a tilemap), Sky (200, a background).
constexpr int kInstances = 10, kUnnamed = 11, kGround = 12, kSky = 13, kFar = 40;

// Two rooms, because the last test needs one that is not running: Run_Start enters rm_elements,
// and rm_other with its single Far layer is reached as target room 1. Creation, lookup and destroy
// tests depend on which layers start with an element, so adding one here changes their expected
// lists.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::AddObjects(w, {thing});
    twdata::Room room;
    room.name = "rm_elements";
    room.width = 64;
    room.height = 64;
    room.recordVersion = 2;
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = I_ONE}};
    twdata::RoomLayer instances = MakeLayer("Instances", kInstances, 2, 0);
    instances.instances = {I_ONE};
    twdata::RoomLayer unnamed = MakeLayer("", kUnnamed, 2, 50);
    twdata::RoomLayer ground = MakeLayer("Ground", kGround, 4, 100);
    ground.tileset = 0;  // never drawn here
    ground.tilemapWidth = 2;
    ground.tilemapHeight = 1;
    // One entry for each cell, so the list must keep width times height entries: 2 x 1 gives two.
    ground.cells = {0, 0};
    twdata::RoomLayer sky = MakeLayer("Sky", kSky, 1, 200);
    room.layers = {instances, unnamed, ground, sky};
    twdata::Room other;
    other.name = "rm_other";
    other.recordVersion = 2;
    other.layers = {MakeLayer("Far", kFar, 2, 0)};
    twdata::AddRooms(w, {room, other});
    return BuildGameFile(w);
}

class ElementBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    // LoadGame reports failure through the fatal-failure flag, since an ASSERT in a called
    // function returns from that function alone; hence the check before going on. The function
    // table is emptied before the layer builtins are registered, and the console is swapped after
    // the room has started, so start-up output is not in the captured text.
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Function_FreeAll();
        InitLayerFunctions();
        Error_SetSuppressed(true);
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        saved = DebugConsole;
        DebugConsole = &console;
        fourFrames = FramedSprite(4);
        threeFrames = FramedSprite(3);
    }
    // The console is put back first because the capturing one is a member and dies with the
    // fixture. The target room is reset here as well, since a test that stops at an ASSERT may
    // leave it on the other room.
    void TearDown() override {
        DebugConsole = saved;
        Layer_SetTargetRoom(-1);
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        Sprite_Shutdown();
    }
    // A sprite with that many frames and no images (never drawn here).
    int FramedSprite(int frames) {
        // Returns a table index, not a pointer; the tests hand it to the builtins as the sprite
        // argument. The null check uses EXPECT because gtest's ASSERT macros need a function
        // returning void, so the code guards the pointer itself.
        const int index = Sprite_AddEmpty();
        CSprite* s = Sprite_Get(index);
        EXPECT_NE(s, nullptr);
        if (s != nullptr) s->num_subimages = frames;
        return index;
    }
    // The console text written since the last call.
    std::string Console() {
        std::string t = console.text;
        // Reading empties the capture, so a later comparison with an empty text covers every call
        // made since the previous read, not just the last one.
        console.text.clear();
        return t;
    }
    // For calls that must succeed: an error text fails the test here, under the builtin's name.
    // Calls expected to raise go through Call or CallArgs and check the text themselves.
    double Make(const char* builtin, std::vector<RValue> args) {
        const RValue r = CallArgs(builtin, args);
        EXPECT_EQ(RaisedError(), "") << builtin;
        return r.real;
    }
    double Background(double layer, int sprite = -1) {
        return Make("layer_background_create", {Num(layer), Num(sprite)});
    }
    double SpriteAt(double layer, double x, double y, int sprite) {
        return Make("layer_sprite_create", {Num(layer), Num(x), Num(y), Num(sprite)});
    }
    // The ids come in the order the layer holds its elements, which the creation test compares as
    // a whole list.
    std::vector<double> AllElements(double layer) { return Elements(Call("layer_get_all_elements", {Num(layer)})); }
    template <class T>
    T* Record(double id) {
        // Searches the target room, so the answer changes with layer_set_target_room. The cast is
        // unchecked: T must fit the kind of element the id was made as, or be the common
        // CLayerElement. An id that is not found gives null.
        return static_cast<T*>(Layer_FindElement(Layer_GetTargetRoom(), static_cast<int32_t>(id)));
    }

    // The running room, fetched once after Run_Start. It stays the same when a test changes the
    // target room, which is how the last test can look into both.
    CRoom* room = nullptr;
    int fourFrames = -1, threeFrames = -1;
    // A member rather than a local of the test that fills it, because members are destroyed after
    // TearDown, and so after Sprite_Shutdown has released the sprite that points into these bytes.
    std::vector<uint8_t> spriteFile;  // the records' texts stay in it
    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

// ---- the properties, as the family's rules give them ----

struct PropertyCase {
    const char* setter;
    const char* getter;
    bool background;  // else a sprite element's
    double missing;   // the getter's answer without an element of its kind
};
// One row for each setter and getter pair, used by two tests. The argument-count test makes two
// cases of each row, and the read-back test pairs row i with row i of its own table, so a row
// added or moved here must be added or moved there too.
const PropertyCase kProperties[] = {
    {"layer_background_visible", "layer_background_get_visible", true, 1},
    {"layer_background_sprite", "layer_background_get_sprite", true, -1},
    {"layer_background_htiled", "layer_background_get_htiled", true, 0},
    {"layer_background_vtiled", "layer_background_get_vtiled", true, 0},
    {"layer_background_stretch", "layer_background_get_stretch", true, 0},
    {"layer_background_xscale", "layer_background_get_xscale", true, 1},
    {"layer_background_yscale", "layer_background_get_yscale", true, 1},
    {"layer_background_speed", "layer_background_get_speed", true, 0},
    {"layer_background_index", "layer_background_get_index", true, -1},
    {"layer_background_blend", "layer_background_get_blend", true, 0},
    {"layer_background_alpha", "layer_background_get_alpha", true, 0},
    {"layer_sprite_change", "layer_sprite_get_sprite", false, -1},
    {"layer_sprite_index", "layer_sprite_get_index", false, -1},
    {"layer_sprite_speed", "layer_sprite_get_speed", false, 0},
    {"layer_sprite_xscale", "layer_sprite_get_xscale", false, 1},
    {"layer_sprite_yscale", "layer_sprite_get_yscale", false, 1},
    {"layer_sprite_angle", "layer_sprite_get_angle", false, 0},
    {"layer_sprite_blend", "layer_sprite_get_blend", false, 0},
    {"layer_sprite_alpha", "layer_sprite_get_alpha", false, 0},
    {"layer_sprite_x", "layer_sprite_get_x", false, 0},
    {"layer_sprite_y", "layer_sprite_get_y", false, 0},
};

// The text has no newline at its end, unlike some of the missing-layer errors below; the
// comparison is exact.
std::string WrongCount(const std::string& name) { return name + "() - wrong number of arguments"; }

// ---- argument counts ----

TEST_F(ElementBuiltinsTest, AWrongArgumentCountRaisesTheBuiltinsTextAndKeepsItsDefault) {
    // A refused call still returns a number, the preset: -1 for creating, destroying, finding,
    // setting and getting, and 0 for the exists questions. For getters this differs from the
    // missing-element answer, which can be 0 or 1.
    struct CountCase {
        std::string name;
        int wrongCount;
        double preset;
        std::string error;
    };
    std::vector<CountCase> cases = {
        {"layer_background_create", 1, -1, WrongCount("layer_background_create")},
        {"layer_sprite_create", 3, -1, WrongCount("layer_sprite_create")},
        {"layer_tilemap_create", 5, -1, WrongCount("layer_tilemap_create")},
        {"layer_background_destroy", 2, -1, WrongCount("layer_background_destroy")},
        {"layer_sprite_destroy", 0, -1, WrongCount("layer_sprite_destroy")},
        {"layer_tilemap_destroy", 0, -1, WrongCount("layer_tilemap_destroy")},
        {"layer_background_exists", 1, 0, WrongCount("layer_background_exists")},
        {"layer_sprite_exists", 3, 0, WrongCount("layer_sprite_exists")},
        {"layer_tilemap_exists", 1, 0, WrongCount("layer_tilemap_exists")},
        {"layer_background_get_id", 2, -1, WrongCount("layer_background_get_id")},
        {"layer_tilemap_get_id", 0, -1, WrongCount("layer_tilemap_get_id")},
        {"layer_sprite_get_id", 1, -1, WrongCount("layer_sprite_get_id")},
        // The second name reports the first.
        {"layer_background_change", 1, -1, WrongCount("layer_background_sprite")},
    };
    for (const PropertyCase& p : kProperties) {
        // Setters take an element and a value, getters an element, so 1 and 2 arguments are each
        // off by one. The 21 property rows add 42 cases to the 13 listed above.
        cases.push_back({p.setter, 1, -1, WrongCount(p.setter)});
        cases.push_back({p.getter, 2, -1, WrongCount(p.getter)});
    }
    // A background on the layer so that a refused call could otherwise act.
    const double bg = Background(kSky);
    // Two elements at this point: the background from the room data and the one just made.
    const size_t before = AllElements(kSky).size();
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RValue> args;
        // The arguments are real ids, the background first and then the layer, so that a call
        // which ignored its count would have something to act on. layer_background_destroy, for
        // example, gets (bg, 13): had it run, the element count after the loop would drop from 2
        // to 1.
        for (int i = 0; i < c.wrongCount; ++i) args.push_back(Num(i == 0 ? bg : kSky));
        const RValue r = CallArgs(c.name.c_str(), args);
        EXPECT_EQ(RaisedError(), c.error);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        EXPECT_EQ(r.real, c.preset);
    }
    EXPECT_EQ(AllElements(kSky).size(), before);
    EXPECT_EQ(Call("layer_background_get_sprite", {Num(bg)}).real, -1.0);
}

// ---- creation ----

TEST_F(ElementBuiltinsTest, CreatingOnAMissingLayerRaisesAndMakesNothing) {
    // The arguments after the layer are listed in rest; the layer itself is put in front by the
    // loop. The texts differ in their ending: the background's has no newline, the other two have
    // one.
    struct Case {
        const char* name;
        std::vector<double> rest;
        const char* error;
    };
    const Case cases[] = {
        {"layer_background_create", {0}, "layer_background_create() - could not find specified layer in current room"},
        {"layer_sprite_create", {1, 2, 0}, "layer_sprite_create() - could not find specified layer in current room\n"},
        {"layer_tilemap_create", {1, 2, 0, 3, 3},
         "layer_tilemap_create() - could not find specified layer in current room\n"},
    };
    const double first = Background(kSky);
    // A layer is made and destroyed so that its id is one that was really given out and is now
    // gone. Each builtin is then tried with this id and with an unknown name, six refused calls in
    // all.
    const double gone = Call("layer_create", {Num(5)}).real;
    Call("layer_destroy", {Num(gone)});
    for (const Case& c : cases) {
        for (RValue missing : {Num(gone), Str("No Such Layer")}) {
            SCOPED_TRACE(c.name);
            std::vector<RValue> args = {missing};
            for (double d : c.rest) args.push_back(Num(d));
            const RValue r = CallArgs(c.name, args);
            EXPECT_EQ(RaisedError(), c.error);
            EXPECT_EQ(r.real, -1.0);
        }
    }
    // No refused call took an element id.
    EXPECT_EQ(Background(kSky), first + 1);
}

// Covers where a new element lands, which id it gets and what it holds before any setter is
// called. Values with a getter are read through the builtins; the rest are read from the element
// records directly.
TEST_F(ElementBuiltinsTest, CreatedElementsStartFromTheirDefaultsAfterTheActiveInstances) {
    const std::vector<double> start = AllElements(kInstances);
    ASSERT_EQ(start.size(), 1u);  // the instance
    const double bg = Background(kInstances, fourFrames);
    const double spr = SpriteAt(kInstances, 12.5, -3, threeFrames);
    // The layer is given by name in lower case although the data has "Instances", so this call
    // also depends on layer names being matched without regard to case.
    const double map = Make("layer_tilemap_create", {Str("instances"), Num(8), Num(16), Num(2), Num(10), Num(5)});
    // Ids follow one another; each new element goes right after the instance.
    EXPECT_EQ(spr, bg + 1);
    EXPECT_EQ(map, bg + 2);
    // Inserting right after the instance reverses the order of creation: the list grows from
    // (instance, bg) to (instance, spr, bg) and then to (instance, map, spr, bg).
    EXPECT_EQ(AllElements(kInstances), (std::vector<double>{start[0], map, spr, bg}));
    EXPECT_EQ(Call("layer_get_element_type", {Num(bg)}).real, 1.0);
    EXPECT_EQ(Call("layer_get_element_type", {Num(spr)}).real, 4.0);
    EXPECT_EQ(Call("layer_get_element_type", {Num(map)}).real, 5.0);

    struct Default {
        const char* getter;
        double element, value;
    };
    // The blend default 4294967295 is 0xFFFFFFFF, all 32 bits set, read back as an unsigned
    // number; a signed reading would give -1.
    const Default defaults[] = {
        {"layer_background_get_visible", bg, 1},   {"layer_background_get_sprite", bg, double(fourFrames)},
        {"layer_background_get_htiled", bg, 0},    {"layer_background_get_vtiled", bg, 0},
        {"layer_background_get_stretch", bg, 0},   {"layer_background_get_xscale", bg, 1},
        {"layer_background_get_yscale", bg, 1},    {"layer_background_get_speed", bg, 1},
        {"layer_background_get_index", bg, 0},     {"layer_background_get_blend", bg, 4294967295.0},
        {"layer_background_get_alpha", bg, 1},     {"layer_sprite_get_sprite", spr, double(threeFrames)},
        {"layer_sprite_get_index", spr, 0},        {"layer_sprite_get_speed", spr, 1},
        {"layer_sprite_get_xscale", spr, 1},       {"layer_sprite_get_yscale", spr, 1},
        {"layer_sprite_get_angle", spr, 0},        {"layer_sprite_get_blend", spr, 4294967295.0},
        {"layer_sprite_get_alpha", spr, 1},        {"layer_sprite_get_x", spr, 12.5},
        {"layer_sprite_get_y", spr, -3},
    };
    for (const Default& d : defaults) EXPECT_EQ(Call(d.getter, {Num(d.element)}).real, d.value) << d.getter;
    // What no builtin reads.
    const LayerBackground* b = Record<CLayerBackgroundElement>(bg)->background;
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->foreground);
    EXPECT_EQ(b->speedType, 0);
    auto* s = Record<CLayerSpriteElement>(spr);
    EXPECT_EQ(s->sequencePosition, 0.0f);
    EXPECT_EQ(s->name, nullptr);
    auto* m = Record<CLayerTilemap>(map);
    EXPECT_EQ(m->tileset, 2);
    EXPECT_EQ(m->x, 8.0f);
    EXPECT_EQ(m->y, 16.0f);
    // The sizes and the pointer are asserted, not just expected, because the loop below reads 10 x
    // 5 = 50 cells and would run past a smaller array.
    ASSERT_EQ(m->width, 10);
    ASSERT_EQ(m->height, 5);
    ASSERT_NE(m->cells, nullptr);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(m->cells[i], 0u) << i;
    // The low 31 bits set and the top bit clear.
    EXPECT_EQ(m->mask, 0x7FFFFFFFu);
    // Made in the running room: live at once.
    EXPECT_TRUE(Record<CLayerElement>(bg)->runtimeCreated);
    EXPECT_TRUE(Record<CLayerElement>(map)->runtimeCreated);
}

// Three cases of size: negative ones become 0, a zero in either direction leaves the cell pointer
// null, and a product too large to allocate raises and makes no element. The first two still
// create a valid element.
TEST_F(ElementBuiltinsTest, TilemapSizesBelowZeroAreEmptyAndUnallocatableOnesAreRefused) {
    // Each size has to be brought up to 0 on its own: -4 times -5 is +20, so a check of the
    // product alone would take this for a map of twenty cells.
    const double negative = Make("layer_tilemap_create", {Num(kGround), Num(0), Num(0), Num(0), Num(-4), Num(-5)});
    ASSERT_GE(negative, 0.0);
    auto* m = Record<CLayerTilemap>(negative);
    EXPECT_EQ(m->width, 0);
    EXPECT_EQ(m->height, 0);
    EXPECT_EQ(m->cells, nullptr);
    const double flat = Make("layer_tilemap_create", {Num(kGround), Num(0), Num(0), Num(0), Num(7), Num(0)});
    EXPECT_EQ(Record<CLayerTilemap>(flat)->cells, nullptr);
    // 2^31 - 1 squared cells: refused with a message, nothing made.
    const size_t before = AllElements(kGround).size();
    // The product is 4611686014132420609. Cut to 32 bits it would be 1, so the size has to be
    // worked out in a wider type to be refused. Call is used instead of Make because an error is
    // expected.
    const RValue huge =
        Call("layer_tilemap_create", {Num(kGround), Num(0), Num(0), Num(0), Num(2147483647), Num(2147483647)});
    EXPECT_EQ(RaisedError(), "layer_tilemap_create() - tilemap of 2147483647 x 2147483647 cells is too large");
    EXPECT_EQ(huge.real, -1.0);
    EXPECT_EQ(AllElements(kGround).size(), before);
}

// ---- properties ----

TEST_F(ElementBuiltinsTest, EveryPropertyIsWrittenAndReadBackOnlyOnItsOwnKind) {
    struct Write {
        const char* setter;
        double value, readBack;
    };
    // Bools are true above 0.5, integers truncate, colours read back unsigned.
    const Write writes[] = {
        {"layer_background_visible", 0.3, 0},     {"layer_background_sprite", 3.9, 3},
        {"layer_background_htiled", 0.7, 1},      {"layer_background_vtiled", 1, 1},
        {"layer_background_stretch", 0.5, 0},     {"layer_background_xscale", -2.5, -2.5},
        {"layer_background_yscale", 0.25, 0.25},  {"layer_background_speed", 12, 12},
        {"layer_background_index", 1.5, 1.5},     {"layer_background_blend", 255, 255},
        {"layer_background_alpha", 0.5, 0.5},     {"layer_sprite_change", 7.2, 7},
        {"layer_sprite_index", 2.25, 2.25},       {"layer_sprite_speed", -1, -1},
        {"layer_sprite_xscale", 3, 3},            {"layer_sprite_yscale", -0.5, -0.5},
        {"layer_sprite_angle", 405, 405},         {"layer_sprite_blend", -1, 4294967295.0},
        {"layer_sprite_alpha", 0.75, 0.75},       {"layer_sprite_x", -17.5, -17.5},
        {"layer_sprite_y", 1e6, 1e6},
    };
    // The two tables are walked by one index, so unequal lengths would read past the end of one of
    // them; the name comparison in the loop catches rows that are out of step.
    ASSERT_EQ(std::size(writes), std::size(kProperties));
    const double bg = Background(kSky, fourFrames);
    const double spr = SpriteAt(kSky, 0, 0, threeFrames);
    for (size_t i = 0; i < std::size(writes); ++i) {
        const PropertyCase& p = kProperties[i];
        SCOPED_TRACE(p.setter);
        ASSERT_STREQ(writes[i].setter, p.setter);
        const double own = p.background ? bg : spr, other = p.background ? spr : bg;
        // Setters answer -1 whether or not they wrote anything, so their result proves nothing.
        // The value is read before the wrong-kind call and compared after it to show that the
        // element of the right kind was left alone.
        const double before = Call(p.getter, {Num(own)}).real;
        // On an element of the other kind: nothing written, the missing value read.
        EXPECT_EQ(Call(p.setter, {Num(other), Num(writes[i].value)}).real, -1.0);
        EXPECT_EQ(Call(p.getter, {Num(own)}).real, before);
        EXPECT_EQ(Call(p.getter, {Num(other)}).real, p.missing);
        EXPECT_EQ(Call(p.getter, {Num(987654)}).real, p.missing);
        // On its own kind.
        EXPECT_EQ(Call(p.setter, {Num(own), Num(writes[i].value)}).real, -1.0);
        EXPECT_EQ(RaisedError(), "");
        const RValue r = Call(p.getter, {Num(own)});
        EXPECT_EQ(r.Kind(), VALUE_NUMBER);
        // Compared exactly, with values that a float holds without rounding. An angle of 405 comes
        // back as 405, not reduced to 45, and a blend of -1 comes back as 4294967295. Rows run on
        // the same two elements, so each sees what the earlier rows wrote.
        EXPECT_EQ(r.real, writes[i].readBack);
    }
    // The second name writes the same field.
    Call("layer_background_change", {Num(bg), Num(threeFrames)});
    EXPECT_EQ(Call("layer_background_get_sprite", {Num(bg)}).real, threeFrames);
    // A missing element is silent.
    EXPECT_EQ(Console(), "");
}

// With four frames the stored index lies in [0, 4) and keeps its fraction: 7 - 4 = 3, -1 + 4 = 3,
// -6.5 + 8 = 1.5, and 4 itself becomes 0. The background given sprite 999, which does not exist,
// has no frame count to wrap by and keeps 7.
TEST_F(ElementBuiltinsTest, ABackgroundIndexWrapsIntoItsSpritesFrames) {
    const double bg = Background(kSky, fourFrames);
    const double none = Background(kSky, 999);
    struct Case {
        double element, index, stored;
    };
    const Case cases[] = {{bg, 7, 3}, {bg, -1, 3}, {bg, 2.5, 2.5}, {bg, 4, 0}, {bg, -6.5, 1.5}, {none, 7, 7}};
    for (const Case& c : cases) {
        Call("layer_background_index", {Num(c.element), Num(c.index)});
        EXPECT_EQ(Call("layer_background_get_index", {Num(c.element)}).real, c.stored) << c.index;
    }
}

// A frame count alone does not make a sprite element's index wrap: the plain sprite has three
// frames and still keeps 5. Wrapping needs a sequence on the sprite whose first track is a frames
// track with keys, and then the element's sequence position is set along with the index.
TEST_F(ElementBuiltinsTest, ASpriteIndexWrapsOnlyOverTheKeysOfTheSpritesOwnSequence) {
    const double plain = SpriteAt(kSky, 0, 0, threeFrames);
    Call("layer_sprite_index", {Num(plain), Num(5)});
    EXPECT_EQ(Call("layer_sprite_get_index", {Num(plain)}).real, 5.0);
    EXPECT_EQ(Record<CLayerSpriteElement>(plain)->sequencePosition, 0.0f);

    // A sprite played through the sequence its data-file record carries,
    // whose frames track has three keys.
    twdata::Writer w;
    twdata::Sprite record;
    record.name = "spr_sequenced";
    record.hasSequence = true;
    twdata::Sequence own;
    own.xorigin = 3;
    own.yorigin = 5;
    twdata::SequenceTrack frames;
    frames.kind = "SpriteFramesTrack";
    // The keys follow one another without gaps but differ in length: 0 to 4, 4 to 10 and 10 to 12.
    // Unequal lengths make a position worked out from the wrong key show up.
    const float starts[3] = {0.0f, 4.0f, 10.0f}, lengths[3] = {4.0f, 6.0f, 2.0f};
    for (int k = 0; k < 3; ++k) {
        twdata::SequenceKeyframe key;
        key.frame = starts[k];
        key.length = lengths[k];
        key.channels.resize(1);
        key.channels[0].index = k;
        frames.keys.push_back(key);
    }
    own.tracks = {frames};
    record.sequenceRecord = {own};
    twdata::SpriteSet set;
    set.sprites = {record};
    twdata::AddSprites(w, set, twdata::Mark{});
    ASSERT_TRUE(w.Build(&spriteFile));
    uint32_t recordAt = 0;
    // The four bytes after the chunk's first word are the file offset of the one sprite record,
    // which LoadFromChunk takes together with the whole file. They are copied with memcpy because
    // a byte buffer promises no alignment for a 32-bit read.
    std::memcpy(&recordAt, &spriteFile[w.ChunkOffset("SPRT") + 4], 4);
    const int sequenced = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Get(sequenced);
    ASSERT_TRUE(sprite->LoadFromChunk(spriteFile.data(), spriteFile.size(), recordAt, true));
    ASSERT_NE(sprite->sequence, nullptr);
    EXPECT_EQ(sprite->xoffset, 3) << "the sequence's origin is the sprite's";
    EXPECT_EQ(sprite->yoffset, 5);
    // The record lists no images, so the frame count is set by hand after the load, to agree with
    // the three keys of the track.
    sprite->num_subimages = 3;
    CSequenceBaseTrack* track = static_cast<CSequence*>(sprite->sequence)->firstTrack;
    ASSERT_NE(track, nullptr);
    const double e = SpriteAt(kSky, 0, 0, sequenced);
    // Index -0.25 wraps to 2.75: key 2 starts at 10 and is 2 long, so the position is 10 + 0.75 *
    // 2 = 11.5. Index 1.5 lies halfway through key 1, at 4 + 0.5 * 6 = 7. The last case brings the
    // position back to 0.
    struct Case {
        double index, stored, position;
    };
    // Index wraps into [0, 3); the position is key k's frame plus the
    // fraction of its length.
    const Case cases[] = {{5, 2, 10}, {1.5, 1.5, 4 + 0.5 * 6}, {-0.25, 2.75, 10 + 0.75 * 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        Call("layer_sprite_index", {Num(e), Num(c.index)});
        EXPECT_EQ(Call("layer_sprite_get_index", {Num(e)}).real, c.stored) << c.index;
        EXPECT_FLOAT_EQ(Record<CLayerSpriteElement>(e)->sequencePosition, c.position) << c.index;
    }
    // A track of another type, or one without keys, leaves the index as given.
    track->type = eSTT_SpriteFrames + 1;
    Call("layer_sprite_index", {Num(e), Num(5)});
    EXPECT_EQ(Call("layer_sprite_get_index", {Num(e)}).real, 5.0);
    // The type is put back before the keys are taken away, so that the missing keys are the one
    // reason left for not wrapping. With the three keys in use, 5 would have been stored as 2 and
    // 4 as 1.
    track->type = eSTT_SpriteFrames;
    track->GetKeyframeStore()->SetKeys(nullptr, 0);
    Call("layer_sprite_index", {Num(e), Num(4)});
    EXPECT_EQ(Call("layer_sprite_get_index", {Num(e)}).real, 4.0);
}

// ---- removal ----

TEST_F(ElementBuiltinsTest, DestroyTakesAnyKindByIdAndAnEmptiedDynamicLayer) {
    const double bg = Background(kSky);
    EXPECT_EQ(Call("layer_sprite_destroy", {Num(bg)}).real, -1.0);  // a background, all the same
    EXPECT_EQ(Call("layer_background_exists", {Num(kSky), Num(bg)}).real, 0.0);
    EXPECT_EQ(Call("layer_get_element_type", {Num(bg)}).real, -1.0);
    EXPECT_EQ(Console(), "layer_get_element_type() - can't find specified element\n");
    // The last element of a dynamic layer takes the layer with it; a named layer stays.
    CLayer* dynamic = Layer_CreateDynamic(room, 75);
    ASSERT_NE(dynamic, nullptr);
    // Copied while the layer exists: destroying its one element removes the layer too, and the
    // pointer must not be read after that.
    const int32_t dynamicId = dynamic->id;
    const double spr = SpriteAt(dynamicId, 0, 0, threeFrames);
    Call("layer_background_destroy", {Num(spr)});
    EXPECT_EQ(Layer_FindById(room, dynamicId), nullptr);
    // This layer comes from the room data and not from Layer_CreateDynamic, and it stays when its
    // one element goes, even though its name is empty.
    const double last = SpriteAt(kUnnamed, 0, 0, threeFrames);
    Call("layer_tilemap_destroy", {Num(last)});
    EXPECT_NE(Layer_FindById(room, kUnnamed), nullptr);
    // An instance element: the element goes, the instance lives on off its layer.
    const double element = AllElements(kInstances)[0];
    Call("layer_background_destroy", {Num(element)});
    EXPECT_TRUE(AllElements(kInstances).empty());
    CInstance* one = Instance_FindById(I_ONE);
    ASSERT_NE(one, nullptr);
    // Neither bit may be left: the instance is not marked as gone, and it no longer counts as
    // being on a layer, which agrees with its layer id of -1.
    EXPECT_EQ(one->instanceFlags & (INSTANCE_FLAGS_GONE | INSTANCE_FLAG_ON_LAYER), 0u);
    EXPECT_EQ(one->layer, -1);
    // A missing id does nothing.
    EXPECT_EQ(Call("layer_sprite_destroy", {Num(987654)}).real, -1.0);
    EXPECT_EQ(Console(), "");
}

// ---- membership and lookups ----

TEST_F(ElementBuiltinsTest, ExistsAsksTheLayerForAnElementOfItsKind) {
    const double bg = Background(kSky);
    const double spr = SpriteAt(kUnnamed, 0, 0, threeFrames);
    const double map = Make("layer_tilemap_create", {Num(kSky), Num(0), Num(0), Num(0), Num(1), Num(1)});
    struct Case {
        const char* name;
        RValue layer;
        double element, expected;
    };
    const Case cases[] = {
        {"layer_background_exists", Num(kSky), bg, 1},     {"layer_background_exists", Str("SKY"), bg, 1},
        {"layer_sprite_exists", Num(kSky), bg, 0},         // held as a background
        {"layer_sprite_exists", Num(kUnnamed), spr, 1},    {"layer_sprite_exists", Num(kSky), spr, 0},  // another layer
        {"layer_tilemap_exists", Num(kSky), map, 1},       {"layer_tilemap_exists", Num(kSky), 987654, 0},
        {"layer_background_exists", Num(kSky), map, 0},
    };
    for (const Case& c : cases) {
        const RValue r = Call(c.name, {c.layer, Num(c.element)});
        EXPECT_EQ(r.real, c.expected) << c.name << " " << c.element;
    }
    // All eight calls are silent, including the four that answer 0 for an element of another kind,
    // on another layer or with an unknown id. A message is tied to the missing layer, and then
    // only in the tilemap form.
    EXPECT_EQ(Console(), "");
    // A missing layer: 0; only the tilemap form says so.
    EXPECT_EQ(Call("layer_background_exists", {Num(999), Num(bg)}).real, 0.0);
    EXPECT_EQ(Call("layer_sprite_exists", {Str("nowhere"), Num(spr)}).real, 0.0);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Call("layer_tilemap_exists", {Num(999), Num(map)}).real, 0.0);
    EXPECT_EQ(Console(), "layer_tilemap_exists() - specified tilemap not found\n");
}

// The background and tilemap lookups take a layer and search by that layer's name; the sprite
// lookup takes a layer and a name. In each, the first element with a matching name settles the
// answer, and its kind is checked afterwards, so a match of the wrong kind gives -1.
TEST_F(ElementBuiltinsTest, ElementsAreFoundByNameTheFirstNameMatchDecides) {
    // The data's background and tilemap carry their layer's name.
    const std::vector<double> sky = AllElements(kSky), ground = AllElements(kGround);
    ASSERT_EQ(sky.size(), 1u);
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_EQ(Call("layer_background_get_id", {Str("sky")}).real, sky[0]);
    EXPECT_EQ(Call("layer_tilemap_get_id", {Num(kGround)}).real, ground[0]);
    EXPECT_EQ(Call("layer_tilemap_get_id", {Num(kSky)}).real, -1.0);  // the name finds a background
    EXPECT_EQ(Call("layer_background_get_id", {Num(kGround)}).real, -1.0);
    // A layer without a name finds nothing.
    Background(kUnnamed);
    // The layer does hold a background at this point, so the -1 comes from the missing name and
    // not from an empty layer.
    EXPECT_EQ(Call("layer_background_get_id", {Num(kUnnamed)}).real, -1.0);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(Call("layer_tilemap_get_id", {Num(999)}).real, -1.0);
    EXPECT_EQ(Console(), "layer_tilemap_get_id() - specified tilemap not found\n");
    EXPECT_EQ(Call("layer_background_get_id", {Num(999)}).real, -1.0);
    EXPECT_EQ(Console(), "");

    // Sprite elements by the given name, ASCII case ignored. Each new element
    // goes to the head of a layer without instances, so the later one is met first.
    const double wall = SpriteAt(kUnnamed, 0, 0, threeFrames);
    // The builtins create elements without a name, so the test writes one into the record
    // directly.
    Record<CLayerElement>(wall)->name = "Wall";
    EXPECT_EQ(Call("layer_sprite_get_id", {Num(kUnnamed), Str("wall")}).real, wall);
    // The whole name has to match; "Wall" being the beginning of "walls" is not enough.
    EXPECT_EQ(Call("layer_sprite_get_id", {Num(kUnnamed), Str("walls")}).real, -1.0);
    const double shadow = Background(kUnnamed);
    Record<CLayerElement>(shadow)->name = "WALL";
    // The background named "WALL" was added later and stands at the head, so it is met before the
    // sprite. The search ends there with -1 and does not go on to the sprite behind it.
    EXPECT_EQ(Call("layer_sprite_get_id", {Num(kUnnamed), Str("wall")}).real, -1.0);
    // Elements made by the builtins have no name.
    SpriteAt(kUnnamed, 0, 0, threeFrames);
    // A null name is not the same as an empty one: asking for "" does not find the nameless sprite
    // just made.
    EXPECT_EQ(Call("layer_sprite_get_id", {Num(kUnnamed), Str("")}).real, -1.0);
}

// ---- the target room ----

TEST_F(ElementBuiltinsTest, ElementsOfARoomThatIsNotRunningWaitToBeMadeLive) {
    // From here to the reset, layer and element ids and layer names are looked up in room 1,
    // including the "far" lookup and the Record helper.
    Call("layer_set_target_room", {Num(1)});
    const double bg = Background(kFar, fourFrames);
    const double spr = SpriteAt(Call("layer_get_id", {Str("far")}).real, 4, 5, threeFrames);
    ASSERT_GE(bg, 0.0);
    ASSERT_GE(spr, 0.0);
    EXPECT_FALSE(Record<CLayerElement>(bg)->runtimeCreated);
    EXPECT_FALSE(Record<CLayerElement>(spr)->runtimeCreated);
    // Setters and getters work on the stored element before it has been made live, so a room can
    // be prepared ahead of being entered.
    Call("layer_sprite_x", {Num(spr), Num(40)});
    EXPECT_EQ(Call("layer_sprite_get_x", {Num(spr)}).real, 40.0);
    EXPECT_EQ(Call("layer_background_get_sprite", {Num(bg)}).real, fourFrames);
    // The running room knows neither.
    Call("layer_reset_target_room");
    // The answers 0 and -1 are the missing-element values from kProperties, not the 40 and the
    // sprite index just read, so the ids made in the other room match no such element here.
    EXPECT_EQ(Call("layer_sprite_get_x", {Num(spr)}).real, 0.0);
    EXPECT_EQ(Call("layer_background_get_sprite", {Num(bg)}).real, -1.0);
    EXPECT_EQ(Layer_FindElement(room, static_cast<int32_t>(bg)), nullptr);
}

}  // namespace

}  // namespace ElementBuiltins_test
