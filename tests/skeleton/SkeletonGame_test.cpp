// A writer-made game with a hand-written skeleton sprite: the skeleton
// builtins' edge cases called with its instance as self, their answers for
// an instance whose sprite is no skeleton, their registration, the world's
// collision builtins seeing the skeleton's bounding boxes, and the room draw
// of the skeleton read back from the window at exact pixels (a part on a
// turned bone, a clipped part and an additive part).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "data/DsList.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "functions/Function/Function_Skeleton.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/view/AppSurface.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonParts.h"
#include "skeleton/SkeletonRoom.h"
#include "support/GpuFixture.h"
#include "support/QoiEncoder.h"
#include "support/SurfaceFixture.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace SkeletonGame_test {

using namespace gpu_test;

namespace {

// The room takes this same size, so a room coordinate is also the window pixel that the drawing
// test compares.
constexpr int W = kWindowW, H = kWindowH;
// Expected positions of the skeleton are written as offsets from this point, so the instance can
// move without new numbers as long as its parts stay inside the window.
constexpr int X = 60, Y = 48;  // the skeleton instance
const Rgba kBg{0x40, 0x50, 0x60, 255};
// DOT follows as 100002. These are instance ids, the values the collision builtins answer with,
// unlike the small object and sprite indices passed as arguments.
enum Id { SKEL = 100001, DOT };

// The game has no events; the linkage needs one code entry.
void twl_Object_obj_skel_Create_0(CInstance*, CInstance*) {}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_skel_Create_0)};
TestLinkage<1> g_linkage;
int SkeletonGame_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// Gives the atlas page as RGBA bytes, row by row from the top: 24 x 8 pixels of four bytes are 768
// bytes, the size later handed to the encoder.
std::vector<uint8_t> PagePixels() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint32_t p = PartsPagePixel(x, y);
            // The lowest byte goes first, so it is the red one: a packed 0xFF0000FF becomes FF 00
            // 00 FF, opaque red.
            for (int c = 0; c < 4; ++c) rgba.push_back(uint8_t(p >> (8 * c)));
        }
    return rgba;
}

// Builds the whole data file in memory: one texture with one page entry, a skeleton sprite, a
// bitmap sprite, an object for each and one room. Records refer to each other by position, so
// reordering the sprites or objects changes what index 0 and 1 mean here and in every builtin call
// below.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::TextureSet textures;
    twdata::TextureRecord page;
    const std::vector<uint8_t> pixels = PagePixels();
    page.blob = qoi_test::Encode(pixels.data(), 24, 8);
    page.width = 24;
    page.height = 8;
    textures.textures = {page};
    twdata::TexturePage entry;
    // The entry spans the full 24 x 8 texture with nothing cropped, so one atlas pixel is one
    // texture pixel.
    entry.w = entry.cropWidth = entry.originalWidth = 24;
    entry.h = entry.cropHeight = entry.originalHeight = 8;
    textures.pages = {entry};
    // AddSprites needs this mark to tie the sprites to their page, so the textures must be written
    // first.
    const twdata::Mark pages = twdata::AddTextures(w, textures);

    twdata::Sprite parts;
    parts.name = "spr_parts";
    // This type goes with the JSON and atlas texts below. The dot leaves its type at the default
    // and so is a bitmap sprite.
    parts.type = 2;
    parts.json = kPartsJson;
    parts.atlas = kPartsAtlas;
    parts.frames = {0};
    parts.pageRecords = {{24, 8, 0}};
    // The box the collision tree keeps: wide enough for every pose below.
    parts.width = 200;
    parts.height = 100;
    // The origin is the middle of the 200 x 100 box, which therefore spans x - 100 to x + 99 and y
    // - 50 to y + 49 around the instance. The bounding boxes tested below reach from x - 30 to x +
    // 70 and fit inside it.
    parts.xoffset = 100;
    parts.yoffset = 50;
    parts.bboxLeft = parts.bboxTop = 0;
    parts.bboxRight = 199;
    parts.bboxBottom = 99;
    parts.collisionKind = 1;
    twdata::Sprite dot;
    dot.name = "spr_dot";
    dot.width = 24;
    dot.height = 8;
    dot.bboxLeft = dot.bboxTop = 0;
    dot.bboxRight = 23;
    dot.bboxBottom = 7;
    dot.frames = {0};
    // One bit per pixel: 24 pixels make 3 bytes a row, times 8 rows. With each bit set the dot is
    // a solid rectangle, so a hit depends on the skeleton's shape alone.
    dot.masks = {std::vector<uint8_t>(3 * 8, 0xFF)};
    twdata::SpriteSet sprites;
    sprites.sprites = {parts, dot};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object skel;
    skel.name = "obj_skel";
    // The sprite's position in the set above: 0 is spr_parts, 1 is spr_dot.
    skel.sprite = 0;
    twdata::Object plain;
    plain.name = "obj_dot";
    plain.sprite = 1;
    twdata::AddObjects(w, {skel, plain});

    twdata::Room room;
    room.name = "rm_skeleton";
    room.width = W;
    room.height = H;
    room.speed = 30;
    // Room colours keep red in the low byte, so kBg is packed as 0x605040.
    room.colour = uint32_t(kBg.b) << 16 | uint32_t(kBg.g) << 8 | kBg.r;
    room.recordVersion = 2;
    twdata::RoomLayer things = MakeLayer("Things", 1, 2, 100);
    // The layer lists its instances by id, and these must match the ids in the room's own instance
    // list below.
    things.instances = {SKEL, DOT};
    room.layers = {things};
    // The dot stands well away from the skeleton, where the expected picture has nothing. The
    // collision tests pass the position to try as arguments, so the dot itself need not move.
    room.instances = {{.x = X, .y = Y, .object = 0, .id = SKEL}, {.x = 300, .y = 300, .object = 1, .id = DOT}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Loads and starts the written game before each test, so a test begins with a newly started room
// rather than with the animation, skin or slot colours another one set.
class SkeletonGameTest : public skeleton_test::SkeletonRoomTest {
protected:
    // A failed assertion here leaves SetUp at once and googletest then skips the test body, so a
    // test never runs with skel and dot still null because of a failed load.
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        // The data file is the image of the game data (its textures decode
        // from it and stay in it), freed with the game.
        ResetForLoad();
        // This vector dies when SetUp returns while the game goes on reading its image, hence the
        // copy into a block from MemAlloc.
        const std::vector<uint8_t> data = WriteGame();
        auto* image = static_cast<uint8_t*>(MemAlloc(data.size()));
        std::memcpy(image, data.data(), data.size());
        GameData_SetImage(image, data.size());
        // The compiled code's linkage is registered before Code_Load, and the code and data are
        // loaded before PrepareGame and Run_Start use them. Keep this order when adding a step.
        CompiledLinkage_Load(SkeletonGame_Link);
        ASSERT_TRUE(Code_Load(image, data.size())) << GameData_GetLoadError();
        ASSERT_TRUE(LoadGameData(image, data.size())) << GameData_GetLoadError();
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        PrepareRoomDraw();
        // Looked up after Run_Start because the instances belong to the room it starts.
        skel = Get(SKEL);
        dot = Get(DOT);
    }

    // Borrowed from the running room, not owned by the fixture.
    CInstance* skel = nullptr;
    CInstance* dot = nullptr;
};

// ---- drawing ----

TEST_F(SkeletonGameTest, RoomDrawShowsTheTurnedClippedAndAdditivePartsAtTheirPixels) {
    // With this on, each slot draws with its own blend mode, which the additive part needs for the
    // colours expected below.
    Draw_SetSkeletonBlendModes(true);
    const std::vector<Rgba> got = DrawFrame();
    // Left and top are inside, right and bottom are not: a part from X + 30 to X + 40 covers the
    // ten pixels X + 30 to X + 39.
    auto in = [](int px, int py, int l, int t, int r, int b) { return px >= l && px < r && py >= t && py < b; };
    const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255}, cyan{0, 255, 255, 255};
    // Adding blue leaves the background's red and green alone and pushes its blue past the limit:
    // 0x60 + 255 is cut to 255. Over the green arm the same sum gives cyan.
    const Rgba blueOverBg{kBg.r, kBg.g, 255, 255};
    // The additive square is tested first because it overlaps the arm. At (X - 20, Y - 10) both
    // cover the pixel, giving cyan; at (X - 24, Y - 10) just the square does, giving blue over the
    // background; at (X - 20, Y - 2) just the arm does, giving green.
    auto expected = [&](int px, int py) {
        const bool arm = in(px, py, X - 22, Y - 16, X - 18, Y);
        const bool add = in(px, py, X - 25, Y - 15, X - 15, Y - 5);
        if (add) return arm ? cyan : blueOverBg;
        if (arm) return green;
        if (in(px, py, X + 30, Y - 5, X + 40, Y + 5)) return red;  // the clip's square of the red part
        return kBg;
    };
    EXPECT_EQ(CountMismatches(got, W, H, expected, "skeleton", 0, false), 0);
    // Also straight from the window: the clip's corners and just outside them.
    EXPECT_EQ(PixelAt(nullptr, X + 30, Y - 5), red);
    // The last pixel inside the clip, diagonally opposite the first one checked.
    EXPECT_EQ(PixelAt(nullptr, X + 39, Y + 4), red);
    // One pixel beyond each side of the clip, in the order left, right, top, bottom. The uncut red
    // square is larger than the clip, so a clip that failed would show red here.
    EXPECT_EQ(PixelAt(nullptr, X + 29, Y), kBg);
    EXPECT_EQ(PixelAt(nullptr, X + 40, Y), kBg);
    EXPECT_EQ(PixelAt(nullptr, X + 35, Y - 6), kBg);
    EXPECT_EQ(PixelAt(nullptr, X + 35, Y + 5), kBg);

    // Blend modes off: the blue part draws with the blend in force (normal).
    Draw_SetSkeletonBlendModes(false);
    const std::vector<Rgba> plain = DrawFrame();
    // Guards the direct indexing below, which reads pixel (x, y) at y * W + x.
    ASSERT_EQ(plain.size(), size_t(W) * H);
    // This point lies over the arm and the next one over the background. The opaque blue replaces
    // both, where adding gave cyan and a tinted blue.
    EXPECT_EQ(plain[size_t(Y - 10) * W + (X - 20)], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(plain[size_t(Y - 10) * W + (X - 24)], (Rgba{0, 0, 255, 255}));
}

// ---- collisions ----

TEST_F(SkeletonGameTest, WorldCollisionBuiltinsSeeTheSkeletonsBoundingBoxes) {
    DrawFrame();  // poses the skeleton: its bounds are filled from now on
    // Builtins answer in reals, so the instance id is kept as a double for comparing.
    const double noone = -4, hit = SKEL;
    struct PointCase {
        const char* what;
        float px, py;
        bool precise;
        double hit;
    };
    // The overall bounds run from X - 30 to X + 70 with a gap between the two polygons. X + 55
    // falls in that gap: the precise test misses, while the box test alone still hits. X + 75 is
    // past the bounds and misses even without precision.
    const PointCase points[] = {
        {"inside the big box", X + 10, Y, true, hit},
        {"between the boxes", X + 55, Y, true, noone},
        {"between the boxes, box test only", X + 55, Y, false, hit},
        {"inside the small box", X + 65, Y, true, hit},
        {"outside the bounds", X + 75, Y, false, noone},
    };
    for (const PointCase& c : points) {
        // The third argument is the object index of obj_skel, not an instance id; the answer is
        // the id of the instance found.
        RValue id = CallAs(dot, "collision_point", {N(c.px), N(c.py), N(0), RValue(c.precise ? 1.0 : 0.0), N(0)});
        EXPECT_EQ(RValue_ToReal(&id), c.hit) << c.what;
    }
    // The dot's 24 x 8 mask against the polygons: wholly inside the big box,
    // reaching into the small one, and in the gap between them.
    struct PlaceCase {
        const char* what;
        float x, y;
        bool hit;
    };
    // The dot sets no origin offset, so its mask extends right and down from these positions. At
    // (X + 54, Y - 3) it covers X + 54 to X + 77 and Y - 3 to Y + 4, starting in the gap and
    // reaching into the small box.
    const PlaceCase places[] = {
        {"inside the big box", X - 25, Y - 8, true},
        {"into the small box", X + 54, Y - 3, true},
        {"below the small box, right of the big", X + 52, Y + 7, false},
    };
    for (const PlaceCase& c : places) {
        // Both builtins are asked the same question, so a position must give a true answer and the
        // skeleton's id, or a false one and noone.
        EXPECT_EQ(Num(dot, "place_meeting", {N(c.x), N(c.y), N(0)}) != 0, c.hit) << c.what;
        RValue id = CallAs(dot, "instance_place", {N(c.x), N(c.y), N(0)});
        EXPECT_EQ(RValue_ToReal(&id), c.hit ? hit : noone) << c.what;
    }
    EXPECT_EQ(Num(dot, "collision_rectangle", {N(X - 5), N(Y - 5), N(X + 5), N(Y + 5), N(0), N(1), N(0)}), noone)
        << "a rectangle inside the big box crosses no edge";
    // The line ends at X + 65, a point found inside the small box above, so it has to cross that
    // box's edge.
    EXPECT_EQ(Num(dot, "collision_line", {N(X + 40), N(Y), N(X + 65), N(Y), N(0), N(1), N(0)}), hit);
    // Centred on (X + 61, Y) with a radius of 3, it meets the small box. The next ellipse starts
    // at Y + 22, below the lower bound of Y + 20, and so misses.
    EXPECT_EQ(Num(dot, "collision_ellipse", {N(X + 58), N(Y - 3), N(X + 64), N(Y + 3), N(0), N(1), N(0)}), hit);
    EXPECT_EQ(Num(dot, "collision_ellipse", {N(X + 52), N(Y + 22), N(X + 58), N(Y + 28), N(0), N(1), N(0)}), noone);
}

// ---- builtins ----

TEST_F(SkeletonGameTest, AnimationPositionsAndFramesFollowTheirRules) {
    ASSERT_EQ(Num(skel, "skeleton_animation_set", {S("walk")}), 1);
    // "walk" lasts one second, which makes 30 frames.
    EXPECT_EQ(Num(skel, "skeleton_animation_get_frames", {S("walk")}), 30);
    // A fractional frame is read back as it was set, but the position counts whole frames: 14.9
    // becomes 14 / 30, about 0.467, not 0.497.
    Num(skel, "skeleton_animation_set_frame", {N(0), N(14.9)});
    EXPECT_NEAR(Num(skel, "skeleton_animation_get_frame", {N(0)}), 14.9, 1e-4);
    EXPECT_DOUBLE_EQ(Num(skel, "skeleton_animation_get_position", {N(0)}), 14.0 / 30.0);
    struct Case {
        double position, frame;
    };
    // Positions wrap into one cycle and are cut down to a whole frame. 1.25 wraps to 0.25, and
    // 0.25 x 30 = 7.5 gives 7; -0.25 wraps to 0.75, and 22.5 gives 22; 1 wraps to 0; 0.999 gives
    // 29.97 and so 29.
    for (const Case c : {Case{1.25, 7}, Case{-0.25, 22}, Case{1, 0}, Case{0.5, 15}, Case{0.999, 29}}) {
        EXPECT_EQ(Num(skel, "skeleton_animation_set_position", {N(0), N(c.position)}), 0);
        EXPECT_NEAR(Num(skel, "skeleton_animation_get_frame", {N(0)}), c.frame, 1e-4) << c.position;
    }
    EXPECT_EQ(Num(skel, "skeleton_animation_get_position", {N(3)}), -1) << "an empty track";
    EXPECT_EQ(Text(skel, "skeleton_animation_get"), "walk");
    EXPECT_EQ(Text(skel, "skeleton_animation_get_ext", {N(0)}), "walk");
    EXPECT_NEAR(Num(skel, "skeleton_animation_get_duration", {S("walk")}), 1.0, 1e-6);
    // The kind is checked as well as the value, since a plain real 1 would pass a comparison of
    // numbers.
    RValue looping = CallAs(skel, "skeleton_animation_is_looping", {N(0)});
    EXPECT_EQ(looping.Kind(), VALUE_BOOL);
    EXPECT_EQ(looping.real, 1);
}

// Plays the same switch twice, first with no mix set for the pair and then with one, and tells the
// cases apart by what happens to image_index.
TEST_F(SkeletonGameTest, SwitchingAnimationResetsTheFrameOnlyWithoutAMix) {
    ASSERT_EQ(Num(skel, "skeleton_animation_set", {S("idle")}), 1);
    Num(skel, "skeleton_animation_set_frame", {N(0), N(12)});
    // Any value but 0 will do as a marker: a reset shows as 0, a kept frame as 5.
    skel->image_index = 5;
    Num(skel, "skeleton_animation_set", {S("walk")});
    EXPECT_EQ(skel->image_index, 0) << "no mix: an immediate switch";
    EXPECT_NEAR(Num(skel, "skeleton_animation_get_frame", {N(0)}), 0, 1e-5);

    // The mix is set from "walk" to "idle", the direction of the switch that follows; the first
    // switch went the other way.
    EXPECT_EQ(Num(skel, "skeleton_animation_mix", {S("walk"), S("idle"), N(0.5)}), 1);
    DrawFrame();  // "walk" is applied once: only an applied entry is mixed from
    skel->image_index = 5;
    Num(skel, "skeleton_animation_set", {S("idle")});
    EXPECT_EQ(skel->image_index, 5) << "a mix keeps the frame";
    EXPECT_EQ(Text(skel, "skeleton_animation_get"), "idle");
}

TEST_F(SkeletonGameTest, SkinsSlotsBoundsAndEventsGiveTheirEdgeAnswers) {
    DrawFrame();  // the room draw poses the skeleton at the instance
    // A name answers 1 even when the skeleton lacks it.
    EXPECT_EQ(Num(skel, "skeleton_skin_set", {S("alt")}), 1);
    EXPECT_EQ(Text(skel, "skeleton_skin_get"), "alt");
    EXPECT_EQ(Num(skel, "skeleton_skin_set", {S("no such skin")}), 1);
    // A skin struct answers -1 though the skin is applied.
    RValue names = testvalues::Kind(VALUE_ARRAY);
    // An array holding one string, the name of the skin that the new skin is built from.
    names.arr = Array_Create(1);
    RValue_InitString(&names.arr->items[0], "alt");
    RValue skin = CallAs(skel, "skeleton_skin_create", {S("mine"), names});
    ASSERT_EQ(skin.Kind(), VALUE_STRUCT);
    EXPECT_EQ(Num(skel, "skeleton_skin_set", {skin}), -1);
    // The name read back shows that the struct was applied in spite of the -1 above.
    EXPECT_EQ(Text(skel, "skeleton_skin_get"), "mine");
    // A skin list that is no array, or holds no strings, is refused.
    CallAs(skel, "skeleton_skin_create", {S("bad"), N(3)});
    EXPECT_EQ(Error_LastRaised(), std::string("skeleton_skin_create argument 2 incorrect type (number) expecting an Array"));

    // An unknown slot gives 0xFFFFFFFF as an unsigned number. For a sprite that is no skeleton the
    // same builtin answers -1, as the table further down expects.
    EXPECT_EQ(Num(skel, "skeleton_slot_colour_get", {S("no such slot")}), 4294967295.0);
    EXPECT_EQ(Num(skel, "skeleton_slot_colour_set", {S("glow"), N(0x0000FF), N(0.5)}), 1);
    // The top byte reads back as 0xFF although the alpha was set to 0.5: the colour getter does
    // not carry the slot's alpha, which has its own getter.
    EXPECT_EQ(Num(skel, "skeleton_slot_color_get", {S("glow")}), double(0xFF0000FFu));
    EXPECT_NEAR(Num(skel, "skeleton_slot_alpha_get", {S("glow")}), 0.5, 1e-6);

    EXPECT_EQ(Num(skel, "skeleton_get_num_bounds"), 2);
    // Index 5 is past the two bounding boxes. The answer keeps its two leading items, a point
    // count of 0 and an empty name, with no coordinates after them.
    RValue missing = CallAs(skel, "skeleton_get_bounds", {N(5)});
    ASSERT_EQ(missing.Kind(), VALUE_ARRAY);
    ASSERT_EQ(missing.arr->length, 2);
    EXPECT_EQ(RValue_ToReal(&missing.arr->items[0]), 0);
    EXPECT_STREQ(missing.arr->items[1].AsString(), "");
    RValue second = CallAs(skel, "skeleton_get_bounds", {N(1)});
    // Point count and name, then an x and a y for each of the four corners.
    ASSERT_EQ(second.arr->length, 2 + 8);
    EXPECT_EQ(RValue_ToReal(&second.arr->items[0]), 4);
    EXPECT_STREQ(second.arr->items[1].AsString(), "box2");
    EXPECT_FLOAT_EQ(float(RValue_ToReal(&second.arr->items[2])), X + 70);
    // The first item is the least x and the last the greatest y over both boxes.
    RValue minmax = CallAs(skel, "skeleton_get_minmax");
    ASSERT_EQ(minmax.arr->length, 4);
    EXPECT_FLOAT_EQ(float(RValue_ToReal(&minmax.arr->items[0])), X - 30);
    EXPECT_FLOAT_EQ(float(RValue_ToReal(&minmax.arr->items[3])), Y + 20);

    // An event that never occurs gives one item of -1 rather than an empty array.
    RValue never = CallAs(skel, "skeleton_animation_get_event_frames", {S("walk"), S("never")});
    ASSERT_EQ(never.Kind(), VALUE_ARRAY);
    ASSERT_EQ(never.arr->length, 1);
    EXPECT_EQ(RValue_ToReal(&never.arr->items[0]), -1);
    RValue step = CallAs(skel, "skeleton_animation_get_event_frames", {S("walk"), S("step")});
    ASSERT_EQ(step.arr->length, 1);
    EXPECT_NEAR(RValue_ToReal(&step.arr->items[0]), 15, 1e-4);

    // The slots under a point of the skeleton, front-most first.
    RValue list = CallAs(skel, "ds_list_create");
    // This is the point drawn cyan in the drawing test, where the arm and the additive square
    // overlap; the big bounding box covers it too. The answer is the number of names put in the
    // list.
    EXPECT_EQ(Num(skel, "skeleton_find_slot", {N(X - 20), N(Y - 10), list}), 3);
    CDS_List* l = DsList_Get(RValue_ToInt32(&list));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->Size(), 3);
    EXPECT_STREQ(l->items[0].AsString(), "hitbox");
    EXPECT_STREQ(l->items[1].AsString(), "add");
    EXPECT_STREQ(l->items[2].AsString(), "arm");
    // No list has this id, so the call must raise the script error checked next.
    CallAs(skel, "skeleton_find_slot", {N(0), N(0), N(9999)});
    EXPECT_EQ(Error_LastRaised(), std::string("Data structure with index does not exist."));
}

// Runs a table of builtins with the dot as self. Each row checks that the name is registered, that
// its argument count is right and what it answers when there is no skeleton to work on.
TEST_F(SkeletonGameTest, EveryBuiltinIsRegisteredAndAnswersItsDefaultForASpriteThatIsNoSkeleton) {
    // argc is the registered count and args what the call really passes. They may differ:
    // skeleton_skin_get is registered with 2 and called with none.
    struct Case {
        const char* name;
        int argc;
        std::vector<RValue> args;
        double answer;  // NaN: a text answer of ""
    };
    // Rows with a text answer are found with std::isnan, because NaN compares unequal even to
    // itself.
    const double text = std::nan("");
    const RValue s = S("walk");
    const std::vector<Case> cases = {
        {"skeleton_animation_set", 1, {s}, 0},
        {"skeleton_animation_get", 0, {}, text},
        {"skeleton_animation_mix", 3, {s, s, N(1)}, -1},
        {"skeleton_animation_set_ext", 2, {s, N(0)}, -1},
        {"skeleton_animation_get_ext", 1, {N(0)}, text},
        {"skeleton_animation_get_duration", 1, {s}, 0},
        {"skeleton_animation_get_frames", 1, {s}, 0},
        {"skeleton_animation_clear", 1, {N(0)}, 0},
        {"skeleton_skin_set", 2, {s}, -1},
        {"skeleton_skin_get", 2, {}, text},
        {"skeleton_attachment_set", 2, {s, s}, -1},
        {"skeleton_attachment_get", 2, {s}, text},
        {"skeleton_attachment_create", 8, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0)}, -1},
        {"skeleton_attachment_create_colour", 10, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"skeleton_attachment_create_color", 10, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"skeleton_attachment_replace", 8, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0)}, -1},
        {"skeleton_attachment_replace_colour", 10, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"skeleton_attachment_replace_color", 10, {s, N(1), N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"skeleton_collision_draw_set", 1, {N(1)}, -1},
        {"skeleton_bone_data_get", 2, {s, N(0)}, -1},
        {"skeleton_bone_data_set", 2, {s, N(0)}, -1},
        {"skeleton_bone_state_get", 2, {s, N(0)}, -1},
        {"skeleton_bone_state_set", 2, {s, N(0)}, -1},
        {"skeleton_slot_colour_set", 3, {s, N(0), N(1)}, -1},
        {"skeleton_slot_color_set", 3, {s, N(0), N(1)}, -1},
        {"skeleton_slot_colour_get", 1, {s}, -1},
        {"skeleton_slot_color_get", 1, {s}, -1},
        {"skeleton_slot_alpha_get", 1, {s}, -1},
        {"skeleton_find_slot", 3, {N(0), N(0), N(0)}, -1},
        {"skeleton_get_num_bounds", 0, {}, 0},
        {"skeleton_animation_get_frame", 1, {N(0)}, -1},
        {"skeleton_animation_set_frame", 2, {N(0), N(1)}, 0},
        {"skeleton_animation_get_position", 1, {N(0)}, -1},
        {"skeleton_animation_set_position", 2, {N(0), N(0.5)}, 0},
        {"skeleton_slot_data_instance", 1, {N(0)}, -1},
        {"draw_skeleton", 11, {N(1), s, s, N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"draw_skeleton_time", 11, {N(1), s, s, N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"draw_skeleton_instance", 11, {N(DOT), s, s, N(0), N(0), N(0), N(1), N(1), N(0), N(0), N(1)}, -1},
        {"draw_skeleton_collision", 9, {N(1), s, N(0), N(0), N(0), N(1), N(1), N(0), N(0)}, -1},
    };
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        BuiltinFunction* entry = nullptr;
        BuiltinHandler handler = nullptr;
        // Starts at a count no row expects, so a lookup that left it unset would fail the
        // comparison.
        int argc = -2;
        Function_GetInfo(id, &entry, &handler, &argc);
        EXPECT_EQ(argc, c.argc) << c.name;
        RValue v = CallAs(dot, c.name, c.args);
        if (std::isnan(c.answer)) {
            EXPECT_EQ(v.Kind(), VALUE_STRING) << c.name;
            EXPECT_STREQ(v.AsString(), "") << c.name;
        } else {
            EXPECT_EQ(RValue_ToReal(&v), c.answer) << c.name;
        }
    }
    EXPECT_EQ(dot->skeleton, nullptr) << "no state is made for a bitmap sprite";
    // The bool, array and undefined answers.
    RValue finished = CallAs(dot, "skeleton_animation_is_finished", {N(0)});
    EXPECT_EQ(finished.Kind(), VALUE_BOOL);
    EXPECT_EQ(finished.real, 0);
    // These three answer undefined, which does not fit the table's numbers and texts.
    EXPECT_EQ(CallAs(dot, "skeleton_attachment_exists", {s}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallAs(dot, "skeleton_attachment_destroy", {s}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(CallAs(dot, "skeleton_skin_create", {s, testvalues::Kind(VALUE_ARRAY)}).Kind(), VALUE_UNDEFINED);
    RValue frames = CallAs(dot, "skeleton_animation_get_event_frames", {s, s});
    ASSERT_EQ(frames.Kind(), VALUE_ARRAY);
    // The arrays keep the lengths a script would index on a skeleton: one event frame, two leading
    // items for the bounds and four for the minmax.
    EXPECT_EQ(frames.arr->length, 1);
    RValue bounds = CallAs(dot, "skeleton_get_bounds", {N(0)});
    ASSERT_EQ(bounds.Kind(), VALUE_ARRAY);
    EXPECT_EQ(bounds.arr->length, 2);
    RValue minmax = CallAs(dot, "skeleton_get_minmax");
    ASSERT_EQ(minmax.Kind(), VALUE_ARRAY);
    EXPECT_EQ(minmax.arr->length, 4);
    // The sprite lists refuse a sprite that is no skeleton with a script error.
    RValue list = CallAs(dot, "ds_list_create");
    // These take the sprite as an argument, here 1 for spr_dot, and the error text starts with the
    // name of the builtin called.
    for (const char* name :
         {"skeleton_animation_list", "skeleton_skin_list", "skeleton_bone_list", "skeleton_slot_list", "skeleton_slot_data"}) {
        EXPECT_EQ(Num(dot, name, {N(1), list}), -1) << name;
        EXPECT_EQ(Error_LastRaised(), std::string(name) + ": Sprite is not a Skeleton");
    }
    // ... and list a skeleton sprite's names.
    EXPECT_EQ(Num(dot, "skeleton_animation_list", {N(0), list}), -1);
    CDS_List* l = DsList_Get(RValue_ToInt32(&list));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->Size(), 3);
    EXPECT_STREQ(l->items[0].AsString(), "idle");
    // Unlike skeleton_animation_list, this one answers 1 when it succeeds.
    EXPECT_EQ(Num(dot, "skeleton_slot_data", {N(0), list}), 1);
}

}  // namespace

}  // namespace SkeletonGame_test
