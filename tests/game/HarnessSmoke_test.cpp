// The game harness on a small writer-made game: a floor of object 111
// "o_plat" and an object that falls onto it under gravity (its Step written
// on the authoring layer) land where the rules put them, drawn where they
// are; keys and a gamepad set through the harness reach the game's events in
// the frames they are set for; instances made and destroyed are recorded with
// their frames; instance and global variables read by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/device/RenderStateManager.h"
#include "harness/GameHarness.h"
#include "twl/Twl.h"
#include "shell/input/Gamepad.h"
#include "shell/input/IO_Input.h"
#include "support/RawImage.h"
#include "world/Instance.h"
#include "world/Run_Command.h"

namespace HarnessSmoke_test {

using namespace twl;

namespace {

// ---- the game ----

constexpr int kPlat = 111;     // o_plat, the floor
constexpr int kFaller = 112;   // o_faller
constexpr int kProbe = 113;    // o_probe: reads the input, makes and destroys sparks
constexpr int kSpark = 114;    // o_spark
constexpr int kObjects = 115;  // objects 0..110 are empty slots

constexpr int kSprFloor = 0, kSprFaller = 1, kSprSpark = 2;
// The floor: 64 x 8, origin at its top-left, placed with its top at y 200.
constexpr int kFloorX = 100, kFloorY = 200, kFloorW = 64, kFloorH = 8;
// The faller: 8 x 8, origin at the middle of its bottom edge, so that it
// stands on whatever is right below its y.
constexpr int kFallerW = 8, kFallerH = 8, kFallerXOrigin = 4, kFallerYOrigin = 8;
constexpr int kFallerX = 120, kFallerY = 50;
// Its speed grows by 1 a frame up to 8.
constexpr int kGravity = 1, kMaxFall = 8;

enum Id { FLOOR = 100001, FALLER, PROBE };

// Virtual keys.
constexpr int kVkSpace = 32, kVkRight = 39;

TWL_VARIABLE(x);
TWL_VARIABLE(y);
TWL_VARIABLE(vsp);
TWL_VARIABLE(landed_frame);
TWL_VARIABLE(steps);
TWL_VARIABLE(right_held);
TWL_VARIABLE(face_pressed);
TWL_VARIABLE(stick_x);
TWL_VARIABLE(spark);

TWL_EVENT(twl_Object_o_faller_Create_0, 0) {
    Line(1);
    me[vsp] = 0;
    Line(2);
    me[steps] = 0;
    Line(3);
    global[landed_frame] = -1;
}

// Falls with gravity; a move that would enter the floor ends in contact with
// it instead, pixel by pixel.
TWL_EVENT(twl_Object_o_faller_Step_0, 1) {
    Line(1);
    me[steps] += 1;
    Line(2);
    me[vsp] = std::min(Value(me[vsp]).AsReal() + kGravity, double(kMaxFall));
    Line(3);
    CInstance* self = me.p;
    const float move = float(Value(me[vsp]).AsReal());
    if (!Instance_PlaceMeeting(self, self->x, self->y + move, kPlat)) {
        Line(4);
        self->SetPosition(self->x, self->y + move);
        return;
    }
    Line(5);
    while (!Instance_PlaceMeeting(self, self->x, self->y + 1, kPlat)) self->SetPosition(self->x, self->y + 1);
    Line(6);
    if (Value(me[vsp]).AsReal() > 0 && Value(global[landed_frame]).AsReal() < 0) global[landed_frame] = me[steps];
    me[vsp] = 0;
}

// Reads the frame's input into its variables.
TWL_EVENT(twl_Object_o_probe_Step_0, 2) {
    Line(1);
    me[right_held] = IO_KeyDown(kVkRight) ? 1 : 0;
    Line(2);
    GamepadDevice* pad = Gamepad_Get(0);
    const bool connected = pad != nullptr && pad->connected;
    me[face_pressed] = connected && pad->ButtonPressed(Gamepad_MapButton(0, GAMEPAD_FACE1)) ? 1 : 0;
    Line(3);
    me[stick_x] = connected ? pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LH)) : 0.0f;
}

TWL_FUNCTION(instance_create_depth);
TWL_FUNCTION(instance_destroy);

// Space pressed: a spark 10 pixels right of the probe.
TWL_EVENT(twl_Object_o_probe_KeyPress_32, 3) {
    Line(1);
    me[spark] = Builtin(instance_create_depth, me[x] + 10, me[y], 0, kSpark);
}

// Space released: the spark goes.
TWL_EVENT(twl_Object_o_probe_KeyRelease_32, 4) {
    Line(1);
    Builtin(instance_destroy, me[spark]);
}

int Smoke_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }


twdata::TexturePage Page(int16_t x, int16_t y, int16_t w, int16_t h) {
    twdata::TexturePage p;
    p.x = x;
    p.y = y;
    p.w = p.cropWidth = p.originalWidth = w;
    p.h = p.cropHeight = p.originalHeight = h;
    return p;
}

twdata::Sprite Sprite(const char* name, int w, int h, int xo, int yo, int page) {
    twdata::Sprite s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.xoffset = xo;
    s.yoffset = yo;
    s.bboxLeft = 0;
    s.bboxTop = 0;
    s.bboxRight = w - 1;
    s.bboxBottom = h - 1;
    s.frames = {page};
    return s;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    twdata::General g;
    g.version = 14;
    g.generation = 2;
    g.roomOrder = {0};
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());

    twdata::TextureSet textures;
    twdata::TextureRecord texture;
    texture.width = 64;
    texture.height = 16;
    // White: the floor's 64 x 8 pixels over the faller's 8 x 8 and the
    // spark's 8 x 8 side by side.
    texture.blob = RawImage(64, 16);
    textures.textures = {texture};
    textures.pages = {Page(0, 0, kFloorW, kFloorH), Page(0, 8, kFallerW, kFallerH), Page(8, 8, 8, 8)};
    const twdata::Mark pages = twdata::AddTextures(w, textures);
    twdata::SpriteSet sprites;
    sprites.sprites = {Sprite("spr_floor", kFloorW, kFloorH, 0, 0, 0),
                       Sprite("spr_faller", kFallerW, kFallerH, kFallerXOrigin, kFallerYOrigin, 1),
                       Sprite("spr_spark", 8, 8, 4, 4, 2)};
    twdata::AddSprites(w, sprites, pages);

    std::vector<twdata::Object> objects(kObjects);
    for (int i = 0; i < kPlat; ++i) objects[i].empty = true;
    objects[kPlat].name = "o_plat";
    objects[kPlat].sprite = kSprFloor;
    objects[kPlat].solid = true;
    objects[kFaller].name = "o_faller";
    objects[kFaller].sprite = kSprFaller;
    objects[kFaller].events = {{.type = 0, .subtype = 0, .codeIndex = 0}, {.type = 3, .subtype = 0, .codeIndex = 1}};
    objects[kProbe].name = "o_probe";
    objects[kProbe].events = {{.type = 3, .subtype = 0, .codeIndex = 2},
                              {.type = 9, .subtype = kVkSpace, .codeIndex = 3},
                              {.type = 10, .subtype = kVkSpace, .codeIndex = 4}};
    objects[kSpark].name = "o_spark";
    objects[kSpark].sprite = kSprSpark;
    twdata::AddObjects(w, objects);

    twdata::Room room;
    room.name = "r_smoke";
    room.width = 400;
    room.height = 240;
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = kFloorX, .y = kFloorY, .object = kPlat, .id = FLOOR},
                      {.x = kFallerX, .y = kFallerY, .object = kFaller, .id = FALLER},
                      {.x = 300, .y = 100, .object = kProbe, .id = PROBE}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.kind = 2;
    instances.instances = {FLOOR, FALLER, PROBE};
    room.layers = {instances};
    twdata::AddRooms(w, {room});

    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

class HarnessSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(twl::LinkProblem(), nullptr) << twl::LinkProblem();
        const std::vector<uint8_t> bytes = WriteGame();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(game.LoadBytes(bytes, Smoke_Link)) << game.Error();
        ASSERT_TRUE(game.Start(0)) << game.Error();
    }

    GameHarness game;
};

// Where the faller comes to rest and in which of its steps, from the rules:
// the speed grows by kGravity up to kMaxFall; a move that would overlap the
// floor ends with the faller's bottom edge (y - yorigin + height) on the
// floor's top.
struct Landing {
    float y;
    int step;
};
Landing ExpectedLanding() {
    const float rest = float(kFloorY - (kFallerH - kFallerYOrigin));
    float y = kFallerY;
    int speed = 0;
    for (int step = 1;; ++step) {
        speed = std::min(speed + kGravity, kMaxFall);
        if (y + float(speed) > rest) return {rest, step};
        y += float(speed);
    }
}

TEST_F(HarnessSmokeTest, TheFallerComesToRestOnTheFloorAndIsDrawnThere) {
    const Landing landing = ExpectedLanding();
    ASSERT_LT(landing.step, 60) << "the faller must land within the run";
    ASSERT_TRUE(game.Step(60)) << game.Error();
    EXPECT_EQ(game.Frame(), 60);
    EXPECT_EQ(game.Room(), 0);

    EXPECT_EQ(game.InstanceNumber(FALLER, "y"), landing.y);
    EXPECT_EQ(game.InstanceNumber(FALLER, "x"), kFallerX);
    EXPECT_EQ(game.InstanceNumber(FALLER, "vsp"), 0);
    EXPECT_EQ(game.InstanceNumber(FALLER, "steps"), 60);
    EXPECT_EQ(game.GlobalNumber("landed_frame"), landing.step);
    // The floor did not move.
    EXPECT_EQ(game.InstanceNumber(FLOOR, "y"), kFloorY);

    // The last frame drew both sprites at their instances' positions.
    const std::vector<DrawRecord> last = game.DrawsInFrame(60);
    auto drawn = [&](int sprite, float x, float y) {
        return std::any_of(last.begin(), last.end(), [&](const DrawRecord& d) {
            return d.sprite == sprite && d.subimage == 0 && d.x == x && d.y == y;
        });
    };
    EXPECT_TRUE(drawn(kSprFaller, kFallerX, landing.y)) << ::testing::PrintToString(last.size()) << " draws";
    EXPECT_TRUE(drawn(kSprFloor, kFloorX, kFloorY));
    // A frame before the landing drew the faller higher up, where it was then.
    const std::vector<DrawRecord> first = game.DrawsInFrame(1);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const DrawRecord& d) {
        return d.sprite == kSprFaller && d.y == float(kFallerY + kGravity);
    }));
}

TEST_F(HarnessSmokeTest, TheRoomStartRecordsItsInstancesAndVariablesThatDoNotExistReadAsMissing) {
    const std::vector<InstanceRecord>& created = game.Created();
    ASSERT_EQ(created.size(), 3u);
    const struct {
        int id, object;
        float x, y;
    } table[] = {{FLOOR, kPlat, kFloorX, kFloorY}, {FALLER, kFaller, kFallerX, kFallerY}, {PROBE, kProbe, 300, 100}};
    for (const auto& row : table) {
        const auto it = std::find_if(created.begin(), created.end(), [&](const InstanceRecord& r) { return r.id == row.id; });
        ASSERT_NE(it, created.end()) << row.id;
        EXPECT_EQ(it->frame, 0) << row.id;
        EXPECT_EQ(it->object, row.object) << row.id;
        EXPECT_EQ(it->x, row.x) << row.id;
        EXPECT_EQ(it->y, row.y) << row.id;
    }
    EXPECT_TRUE(game.Destroyed().empty());
    EXPECT_EQ(game.InstancesOf(kPlat), std::vector<int>{FLOOR});
    EXPECT_TRUE(game.Sounds().empty());

    RValue v;
    EXPECT_FALSE(game.ReadInstance(FALLER, "no_such_variable_here", &v));
    EXPECT_FALSE(game.ReadInstance(100099, "x", &v));
    EXPECT_TRUE(std::isnan(game.InstanceNumber(100099, "x")));
    EXPECT_FALSE(game.ReadGlobal("no_such_global_here", &v));
    EXPECT_TRUE(std::isnan(game.GlobalNumber("no_such_global_here")));
}

TEST_F(HarnessSmokeTest, KeysAndThePadReachTheFramesTheyAreSetFor) {
    // {frame, right key, face button 1, stick x} -> what the probe read in
    // that frame: the key while it is held, the button's press only in the
    // frame it went down, the stick as set.
    const struct {
        bool right, face;
        float stick;
        double rightHeld, facePressed, stickX;
    } frames[] = {
        {false, false, 0.0f, 0, 0, 0},   {true, false, 0.0f, 1, 0, 0},  {true, true, 0.5f, 1, 1, 0.5},
        {false, true, -1.0f, 0, 0, -1},  {false, false, 0.0f, 0, 0, 0}, {false, true, 0.0f, 0, 1, 0},
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        const auto& f = frames[i];
        game.SetKey(kVkRight, f.right);
        ASSERT_TRUE(game.SetPadButton(0, GAMEPAD_FACE1, f.face));
        ASSERT_TRUE(game.SetPadAxis(0, GAMEPAD_AXIS_LH, f.stick));
        ASSERT_TRUE(game.Step(1)) << game.Error();
        EXPECT_EQ(game.InstanceNumber(PROBE, "right_held"), f.rightHeld) << "frame " << i;
        EXPECT_EQ(game.InstanceNumber(PROBE, "face_pressed"), f.facePressed) << "frame " << i;
        EXPECT_FLOAT_EQ(float(game.InstanceNumber(PROBE, "stick_x")), float(f.stickX)) << "frame " << i;
    }
    // The vertical stick reads positive down, as set.
    ASSERT_TRUE(game.SetPadAxis(0, GAMEPAD_AXIS_LV, 0.75f));
    ASSERT_TRUE(game.Step(1));
    EXPECT_FLOAT_EQ(Gamepad_Get(0)->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV)), 0.75f);
    // A disconnected pad reads nothing.
    ASSERT_TRUE(game.SetPadConnected(0, false));
    ASSERT_TRUE(game.Step(1));
    EXPECT_EQ(game.InstanceNumber(PROBE, "stick_x"), 0);
    // Pads past the slots and the joystick pool, and constants outside the
    // layout, are refused.
    EXPECT_FALSE(game.SetPadButton(GameHarness::kHarnessPads, GAMEPAD_FACE1, true));
    EXPECT_FALSE(game.SetPadButton(-1, GAMEPAD_FACE1, true));
    EXPECT_FALSE(game.SetPadButton(0, 7, true));
    EXPECT_FALSE(game.SetPadAxis(0, GAMEPAD_FACE1, 1.0f));
}

TEST_F(HarnessSmokeTest, InstancesMadeAndDestroyedByEventsAreRecordedWithTheirFrames) {
    game.ClearRecords();
    ASSERT_TRUE(game.Step(3, [&](int64_t frame) { game.SetKey(kVkSpace, frame >= 2); })) << game.Error();
    // Pressed in frame 2: one spark right of the probe, drawn in that frame.
    ASSERT_EQ(game.Created().size(), 1u);
    const InstanceRecord spark = game.Created()[0];
    EXPECT_EQ(spark.frame, 2);
    EXPECT_EQ(spark.object, kSpark);
    EXPECT_EQ(spark.x, 310);
    EXPECT_EQ(spark.y, 100);
    EXPECT_EQ(game.InstanceNumber(PROBE, "spark"), spark.id);
    EXPECT_EQ(game.InstancesOf(kSpark), std::vector<int>{spark.id});
    const std::vector<DrawRecord> drawn = game.DrawsInFrame(2);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [](const DrawRecord& d) { return d.sprite == kSprSpark && d.x == 310 && d.y == 100; }));
    EXPECT_TRUE(game.Destroyed().empty());

    // Released in frame 5: the spark is gone from that frame on.
    ASSERT_TRUE(game.Step(2, [&](int64_t frame) { game.SetKey(kVkSpace, frame < 5); }));
    ASSERT_EQ(game.Destroyed().size(), 1u);
    EXPECT_EQ(game.Destroyed()[0].id, spark.id);
    EXPECT_EQ(game.Destroyed()[0].object, kSpark);
    EXPECT_EQ(game.Destroyed()[0].frame, 5);
    EXPECT_TRUE(game.InstancesOf(kSpark).empty());
    for (const DrawRecord& d : game.DrawsInFrame(5)) EXPECT_NE(d.sprite, kSprSpark);
}

// Each test loads and ends its own game: a second harness after the first
// one starts from a clean runtime and sees the room as the file made it.
TEST(HarnessLifetime, ASecondGameStartsClean) {
    for (int run = 0; run < 2; ++run) {
        // What the game's preparation saved on the device's state stack goes
        // with each game, so the next game's preparation finds room.
        EXPECT_EQ(RenderStateManager::StackDepth(), 0) << "run " << run;
        GameHarness game;
        ASSERT_TRUE(game.LoadBytes(WriteGame(), Smoke_Link)) << game.Error();
        EXPECT_FALSE(game.Start(7));  // no such room
        EXPECT_NE(game.Error().find("room 7"), std::string::npos) << game.Error();
        ASSERT_TRUE(game.Start(0)) << game.Error();
        EXPECT_EQ(game.InstanceNumber(FALLER, "y"), kFallerY) << "run " << run;
        EXPECT_EQ(game.Created().size(), 3u) << "run " << run;
        ASSERT_TRUE(game.Step(5));
        EXPECT_EQ(game.InstanceNumber(FALLER, "steps"), 5) << "run " << run;
    }
    // A broken file is refused with the loader's reason and leaves nothing
    // behind: the same harness then loads a good one.
    GameHarness broken;
    std::vector<uint8_t> truncated = WriteGame();
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(broken.LoadBytes(truncated, Smoke_Link));
    EXPECT_NE(broken.Error().find("the game did not load: "), std::string::npos) << broken.Error();
    EXPECT_FALSE(broken.Start(0));
    ASSERT_TRUE(broken.LoadBytes(WriteGame(), Smoke_Link)) << broken.Error();
    ASSERT_TRUE(broken.Start(0)) << broken.Error();
    EXPECT_EQ(broken.InstanceNumber(FALLER, "y"), kFallerY);
    EXPECT_EQ(RenderStateManager::StackDepth(), 1);
}

TEST(HarnessLifetime, NothingLoadedRefusesToRun) {
    GameHarness unloaded;
    EXPECT_FALSE(unloaded.Start(0));
    EXPECT_FALSE(unloaded.Step(1));
    EXPECT_FALSE(unloaded.Load("/nonexistent/data.win", Smoke_Link));
    EXPECT_NE(unloaded.Error().find("/nonexistent/data.win"), std::string::npos);
}

}  // namespace

}  // namespace HarnessSmoke_test
