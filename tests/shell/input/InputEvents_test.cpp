// The keyboard, joystick and mouse event phases of a step, driven by
// synthetic SDL events through the event pump and the window procedure, on a
// small game of compiled events that log what they receive: the order of the
// keyboard events and their any-key subtypes, the mouse button, global,
// wheel, enter and leave events, instances made during a delivery, the early
// end of the frame after a room change, and the legacy joystick events read
// from SDL virtual joysticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "platform/Joystick.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/Window.h"
#include "shell/input/IO_Events.h"
#include "shell/input/IO_Input.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace InputEvents_test {

namespace {

using Lines = std::vector<std::string>;

// SDL scancodes (USB usage numbers).
constexpr int kScanA = 4, kScanG = 10, kScanLeft = 80;

// Instances of the room, by id.
enum Id { KEYS = 100001, NEAR, FAR, HOVER, SPAWN, JOY };
const std::map<int, std::string> kNames = {{KEYS, "keys"},   {NEAR, "near"},   {FAR, "far"},
                                           {HOVER, "hover"}, {SPAWN, "spawn"}, {JOY, "joy"}};
// Objects, by index.
enum Obj { OBJ_KEYS, OBJ_NEAR, OBJ_FAR, OBJ_HOVER, OBJ_SPAWN, OBJ_JOY, OBJ_LATE };

Lines g_log;

std::string Name(CInstance* self) {
    auto it = kNames.find(self->id);
    return it != kNames.end() ? it->second : "new";
}
void Log(CInstance* self) {
    g_log.push_back(Name(self) + " " + std::to_string(g_currentEventType) + "," +
                    std::to_string(g_currentEventNumber));
}

void twl_Object_Log(CInstance* self, CInstance*) { Log(self); }
// Keyboard 'G': the room changes.
void twl_Object_obj_keys_Keyboard_71(CInstance* self, CInstance*) {
    Log(self);
    Run_SetNewRoom(1);
}
// Global left pressed: a new instance of obj_late (listed after obj_spawn
// for the same events) far from the mouse.
void twl_Object_obj_spawn_Mouse_53(CInstance* self, CInstance*) {
    Log(self);
    Room_GetCurrent()->CreateInstance(300, 300, OBJ_LATE);
}

enum Code { LOG, GOTO, SPAWN_NEW, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(twl_Object_Log), TW_TEST_CODE(twl_Object_obj_keys_Keyboard_71),
                                    TW_TEST_CODE(twl_Object_obj_spawn_Mouse_53)};
TestLinkage<CODE_COUNT> g_linkage;
int InputEvents_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 2, 2); }

std::vector<twdata::ObjectEvent> Events(uint32_t type, std::initializer_list<int32_t> subtypes, int32_t code = LOG) {
    std::vector<twdata::ObjectEvent> out;
    for (int32_t s : subtypes) out.push_back({.type = type, .subtype = s, .codeIndex = code});
    return out;
}
void Add(std::vector<twdata::ObjectEvent>& to, const std::vector<twdata::ObjectEvent>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

constexpr int kRoomW = 400, kRoomH = 400;

// Sprite 0: 16 x 16, origin (0, 0), per-pixel mask solid on its left half
// only. obj_near at (20, 20) and obj_hover at (50, 20) use it; the others
// have no sprite and are never under the mouse. Nothing is visible: the
// test draws nothing.
std::vector<uint8_t> WriteGame(uint32_t generation, bool joystickEvents) {
    twdata::Writer w;
    StartGameFile(w, {0, 1}, generation);
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::Sprite half;
    half.name = "spr_half";
    half.collisionKind = 1;
    half.frames = {0};
    half.masks = {std::vector<uint8_t>(16 * 2)};
    for (int row = 0; row < 16; ++row) half.masks[0][row * 2] = 0xFF;
    twdata::SpriteSet sprites;
    sprites.sprites = {half};
    sprites.layerFormat = generation >= 2;
    half.versioned = generation >= 2;  // the older format's record keeps the frame count in word 56
    sprites.sprites = {half};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object keys;
    keys.name = "obj_keys";
    keys.events = Events(3, {0});
    for (uint32_t type : {5u, 9u, 10u}) Add(keys.events, Events(type, {0, 1, 5, 8, 15, 16, 37, 65, 127, 128}));
    Add(keys.events, Events(5, {71}, GOTO));

    const std::initializer_list<int32_t> mouseSubtypes = {0, 1, 3, 4, 5, 7, 8, 12, 13, 50, 51, 53, 54, 56, 57, 60, 61};
    twdata::Object nearObj;
    nearObj.name = "obj_near";
    nearObj.sprite = 0;
    nearObj.visible = false;
    nearObj.events = Events(6, mouseSubtypes);
    twdata::Object farObj;
    farObj.name = "obj_far";
    farObj.sprite = 0;
    farObj.visible = false;
    farObj.events = Events(6, mouseSubtypes);

    twdata::Object hover;
    hover.name = "obj_hover";
    hover.sprite = 0;
    hover.visible = false;
    hover.events = Events(6, {10, 11});

    twdata::Object spawn;
    spawn.name = "obj_spawn";
    spawn.events = Events(6, {50});
    Add(spawn.events, Events(6, {53}, SPAWN_NEW));

    twdata::Object joy;
    joy.name = "obj_joy";
    joy.events = joystickEvents ? Events(6, {16, 17, 18, 19, 21, 22, 23, 28, 31, 32, 33, 34, 36, 43}) : Events(6, {60});
    twdata::Object late;
    late.name = "obj_late";
    late.events = Events(6, {50, 53});
    twdata::AddObjects(w, {keys, nearObj, farObj, hover, spawn, joy, late});

    twdata::Room room;
    room.name = "rm_input";
    room.width = kRoomW;
    room.height = kRoomH;
    room.instances = {{.x = 0, .y = 0, .object = OBJ_KEYS, .id = KEYS},
                      {.x = 20, .y = 20, .object = OBJ_NEAR, .id = NEAR},
                      {.x = 200, .y = 200, .object = OBJ_FAR, .id = FAR},
                      {.x = 50, .y = 20, .object = OBJ_HOVER, .id = HOVER},
                      {.x = 300, .y = 10, .object = OBJ_SPAWN, .id = SPAWN},
                      {.x = 300, .y = 20, .object = OBJ_JOY, .id = JOY}};
    twdata::Room other;
    other.name = "rm_other";
    other.width = kRoomW;
    other.height = kRoomH;
    twdata::AddRooms(w, {room, other});
    return BuildGameFile(w);
}

class InputEventsGame : public WorldGameTest {
protected:
    void SetUp() override {
        std::string why;
        if (!PlatformWindow_VideoAvailable(&why)) GTEST_SKIP() << "no video driver: " << why;
        Thread_MarkMainThread();
        Window_ProcessMessages();  // whatever an earlier test left queued
        IO_Init();
        IO_ResetEventCaches();
        g_CommandLine.noDirectInput = false;
        g_log.clear();
    }
    void TearDown() override {
        WorldGameTest::TearDown();
        Sprite_Shutdown();
        Texture_Shutdown();
        for (int id : joysticks) LegacyJoystick_DetachVirtual(id);
        IO_ResetEventCaches();
        IO_Init();
        g_CommandLine.noDirectInput = false;
    }
    static void TearDownTestSuite() { PlatformWindow_ShutdownVideo(); }

    // Starts the game with the window as large as the room (the mouse's
    // window position is its room position), the mouse away from everything.
    void Start(uint32_t generation = 2, bool joystickEvents = true) {
        LoadGame(WriteGame(generation, joystickEvents), InputEvents_Link);
        GR_SetWindowClientSize(kRoomW, kRoomH);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        Move(5, 390);
        Frame();
        ASSERT_EQ(IO_GetMouseRoomX(), 5);
        ASSERT_EQ(IO_GetMouseRoomY(), 390);
        g_log.clear();
    }
    // The pump, then one frame.
    static void Frame() {
        Window_ProcessMessages();
        MainLoop_Iterate();
    }
    // The lines of several names, in log order, taken out of it.
    static Lines TakeAll(std::initializer_list<std::string> names) {
        Lines out, rest;
        for (std::string& l : g_log) {
            bool match = false;
            for (const std::string& n : names) match = match || l.rfind(n + " ", 0) == 0;
            (match ? out : rest).push_back(l);
        }
        g_log.swap(rest);
        return out;
    }
    static Lines Take(const std::string& name) { return TakeAll({name}); }
    static Lines Join(Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static void Key(int scancode, bool down) { ASSERT_TRUE(PlatformWindow_PushKey(scancode, down, false, 0)); }
    static void Move(int x, int y) { ASSERT_TRUE(PlatformWindow_PushMouseMove(x, y)); }
    static void Button(int button, bool down, int x, int y) {
        ASSERT_TRUE(PlatformWindow_PushMouseButton(button, down, x, y));
    }
    int Joystick() {
        const int id = LegacyJoystick_AttachVirtual();
        if (id >= 0) joysticks.push_back(id);
        return id;
    }

    std::vector<int> joysticks;
};

// ---------------------------------------------------------------------------
// Keyboard

TEST_F(InputEventsGame, KeyEventsGoKeyByKeyThenTheAnyKeyOrNoKeySubtypes) {
    Start();
    // Nothing happens: the no-key subtypes, every frame.
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,0", "keys 9,0", "keys 10,0", "keys 3,0"}));
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,0", "keys 9,0", "keys 10,0", "keys 3,0"}));

    // Two keys pressed in one frame: ascending codes, each Keyboard then Key Press.
    Key(kScanA, true);
    Key(kScanLeft, true);
    Frame();
    EXPECT_EQ(Take("keys"),
              (Lines{"keys 5,37", "keys 9,37", "keys 5,65", "keys 9,65", "keys 5,1", "keys 9,1", "keys 10,0", "keys 3,0"}));
    // Held.
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,37", "keys 5,65", "keys 5,1", "keys 9,0", "keys 10,0", "keys 3,0"}));
    // One released while the other is held.
    Key(kScanLeft, false);
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 10,37", "keys 5,65", "keys 5,1", "keys 9,0", "keys 10,1", "keys 3,0"}));
    // Pressed and released between two frames: all three events of the key.
    Key(kScanA, false);
    Key(kScanLeft, true);
    Key(kScanLeft, false);
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,37", "keys 9,37", "keys 10,37", "keys 10,65", "keys 5,1", "keys 9,1",
                                   "keys 10,1", "keys 3,0"}));
}

TEST_F(InputEventsGame, KeyCodesBelowEightHaveNoEventsAndAreNoKey) {
    Start();
    // The A key recorded as code 5.
    IO_SetKeyMap(65, 5);
    Key(kScanA, true);
    Frame();
    ASSERT_TRUE(IO_KeyPressed(5));
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,0", "keys 9,0", "keys 10,0", "keys 3,0"}));
    Key(kScanA, false);
    Frame();
    ASSERT_TRUE(IO_KeyReleased(5));
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,0", "keys 9,0", "keys 10,0", "keys 3,0"}));
}

// The key tables are looked over eight codes at a time before the per-key
// walk: the first code with events and keys at either end of a group are
// each seen pressed, held and released.
TEST_F(InputEventsGame, KeysAtTheEdgesOfTheCodeRangeGetTheirEvents) {
    Start();
    for (int code : {8, 15, 16, 127, 128}) {
        SCOPED_TRACE(code);
        const std::string c = std::to_string(code);
        IO_SetKeyMap(65, code);
        Key(kScanA, true);
        Frame();
        EXPECT_EQ(Take("keys"), (Lines{"keys 5," + c, "keys 9," + c, "keys 5,1", "keys 9,1", "keys 10,0", "keys 3,0"}));
        Frame();
        EXPECT_EQ(Take("keys"), (Lines{"keys 5," + c, "keys 5,1", "keys 9,0", "keys 10,0", "keys 3,0"}));
        Key(kScanA, false);
        Frame();
        EXPECT_EQ(Take("keys"), (Lines{"keys 10," + c, "keys 5,0", "keys 9,0", "keys 10,1", "keys 3,0"}));
        Frame();
        EXPECT_EQ(Take("keys"), (Lines{"keys 5,0", "keys 9,0", "keys 10,0", "keys 3,0"}));
    }
    IO_ResetKeyMap();
}

TEST_F(InputEventsGame, ForcedAnyKeyFlagsGiveTheAnyKeySubtypes) {
    Start();
    struct Case {
        uint8_t down, pressed, released;
        Lines expected;
    } const cases[] = {
        {1, 0, 0, {"keys 5,1", "keys 9,0", "keys 10,0", "keys 3,0"}},
        {0, 1, 0, {"keys 5,1", "keys 9,1", "keys 10,0", "keys 3,0"}},
        {0, 0, 1, {"keys 5,0", "keys 9,0", "keys 10,1", "keys 3,0"}},
    };
    for (const Case& c : cases) {
        IO_State().anyKeyDown = c.down;
        IO_State().anyKeyPressed = c.pressed;
        IO_State().anyKeyReleased = c.released;
        Frame();
        EXPECT_EQ(Take("keys"), c.expected) << int(c.down) << int(c.pressed) << int(c.released);
    }
    IO_ClearKeyboard();
}

TEST_F(InputEventsGame, KeyboardEventThatChangesTheRoomEndsTheFrameBeforeJoystickAndMouse) {
    Start();
    // The G key changes the room; the mouse moves onto obj_hover and presses.
    Key(kScanG, true);
    Move(52, 22);
    Button(1, true, 52, 22);
    Frame();
    EXPECT_EQ(Take("keys"), (Lines{"keys 5,71"})) << "nothing after the room change, not even the step";
    // The mouse step did not run: no mouse event, the room position is the
    // old one, and obj_hover's mouse-over word was not tested.
    EXPECT_EQ(g_log, Lines{});
    EXPECT_EQ(IO_GetMouseRoomX(), 5);
    EXPECT_EQ(IO_GetMouseRoomY(), 390);
    Frame();
    EXPECT_EQ(Room_GetCurrentIndex(), 1);
}

// ---------------------------------------------------------------------------
// Mouse

// Files of the layer-based format (generation 2) give the held events after
// the pressed ones, older files before them.
class InputEventsMouse : public InputEventsGame, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(InputEventsMouse, LeftButtonPressHoldAndRelease) {
    const bool layer = GetParam() >= 2;
    Start(GetParam());
    Move(22, 22);  // on obj_near's mask
    Frame();
    EXPECT_EQ(TakeAll({"near", "far"}), (Lines{"near 6,3"}));

    Button(1, true, 22, 22);
    Frame();
    const Lines pressed = {"near 6,4", "near 6,12", "far 6,12", "near 6,53", "far 6,53"};
    const Lines held = {"near 6,0", "near 6,50", "far 6,50"};
    EXPECT_EQ(TakeAll({"near", "far"}), layer ? Join(pressed, held) : Join(held, pressed));
    Frame();
    EXPECT_EQ(TakeAll({"near", "far"}), held);
    Button(1, false, 22, 22);
    Frame();
    EXPECT_EQ(TakeAll({"near", "far"}), (Lines{"near 6,3", "near 6,7", "near 6,13", "far 6,13", "near 6,56", "far 6,56"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, InputEventsMouse, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param >= 2 ? std::string("LayerFormat") : std::string("OlderFormat");
                         });


TEST_F(InputEventsGame, TwoButtonsPressedTogetherAndTheWheel) {
    Start();
    Move(22, 22);
    Button(1, true, 22, 22);
    Button(2, true, 22, 22);
    Frame();
    // The any-button event to all comes once for each button pressed.
    EXPECT_EQ(TakeAll({"near", "far"}),
              (Lines{"near 6,4", "near 6,12", "far 6,12", "near 6,53", "far 6,53", "near 6,5", "near 6,12", "far 6,12",
                     "near 6,54", "far 6,54", "near 6,0", "near 6,50", "far 6,50", "near 6,1", "near 6,51",
                     "far 6,51"}));
    Button(1, false, 22, 22);
    Button(2, false, 22, 22);
    ASSERT_TRUE(PlatformWindow_PushWheel(1, 22, 22));
    Frame();
    EXPECT_EQ(TakeAll({"near", "far"}),
              (Lines{"near 6,3", "near 6,7", "near 6,13", "far 6,13", "near 6,56", "far 6,56", "near 6,8", "near 6,13",
                     "far 6,13", "near 6,57", "far 6,57", "near 6,60", "far 6,60"}));
    ASSERT_TRUE(PlatformWindow_PushWheel(-1, 22, 22));
    Frame();
    EXPECT_EQ(TakeAll({"near", "far"}), (Lines{"near 6,3", "near 6,61", "far 6,61"}));
}

TEST_F(InputEventsGame, UnderTheMouseMeansOnTheMaskNotJustInTheBox) {
    Start();
    // obj_near's box is 20..35 but its mask covers only 20..27.
    struct Case {
        int x, y;
        bool under;
    } const cases[] = {{20, 20, true}, {27, 35, true}, {28, 22, false}, {35, 35, false}, {19, 22, false},
                       {22, 36, false}};
    for (const Case& c : cases) {
        Move(c.x, c.y);
        Frame();
        EXPECT_EQ(TakeAll({"near"}), c.under ? Lines{"near 6,3"} : Lines{}) << c.x << "," << c.y;
        EXPECT_EQ(IO_InstanceCoversPoint(Instance_FindById(NEAR), float(c.x), float(c.y)), c.under);
    }

    // A rotated-rectangle mask turned by 45 degrees: a diamond with corners
    // near (19.5, 19.5), (30.8, 8.2), (42.1, 19.5) and (30.8, 30.8) inside
    // the box 20..42.6 x 8.7..31.3; box corners outside the diamond miss.
    CSprite* sprite = Sprite_Get(0);
    ASSERT_NE(sprite, nullptr);
    sprite->use_mask = 0;
    sprite->rotated_bounds = 1;
    CInstance* inst = Instance_FindById(NEAR);
    inst->SetImageAngle(45);
    const Case turned[] = {{31, 20, true}, {40, 19, true}, {31, 10, true}, {22, 10, false}, {41, 29, false},
                           {21, 29, false}, {45, 20, false}};
    for (const Case& c : turned) {
        EXPECT_EQ(IO_InstanceCoversPoint(inst, float(c.x), float(c.y)), c.under) << "turned " << c.x << "," << c.y;
        Move(c.x, c.y);
        Frame();
        EXPECT_EQ(TakeAll({"near"}), c.under ? Lines{"near 6,3"} : Lines{}) << "turned " << c.x << "," << c.y;
    }
}

TEST_F(InputEventsGame, MouseEnterAndLeaveOncePerCrossing) {
    Start();
    CInstance* hover = Instance_FindById(HOVER);
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(hover->mouseOver, MOUSE_OVER_OUTSIDE);
    Frame();
    EXPECT_EQ(Take("hover"), Lines{});

    Move(52, 22);  // onto the mask
    Frame();
    EXPECT_EQ(Take("hover"), (Lines{"hover 6,10"}));
    EXPECT_EQ(hover->mouseOver, 0xD) << "inside, both bits changed";
    Move(53, 30);  // still on it
    Frame();
    Frame();
    EXPECT_EQ(Take("hover"), Lines{});
    EXPECT_EQ(hover->mouseOver, MOUSE_OVER_INSIDE);
    Move(60, 22);  // in the box, off the mask
    Frame();
    EXPECT_EQ(Take("hover"), (Lines{"hover 6,11"}));
    Frame();
    EXPECT_EQ(Take("hover"), Lines{});
    Move(51, 21);
    Frame();
    Move(5, 390);
    Frame();
    EXPECT_EQ(Take("hover"), (Lines{"hover 6,10", "hover 6,11"}));

    // A new instance away from the mouse starts outside: no Leave for it.
    CInstance* made = Room_GetCurrent()->CreateInstance(150, 150, OBJ_HOVER);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mouseOver, MOUSE_OVER_OUTSIDE);
    Frame();
    Frame();
    EXPECT_EQ(Take("hover"), Lines{});
    EXPECT_EQ(Take("new"), Lines{});
    // The mouse onto the new one: its Enter only.
    Move(152, 152);
    Frame();
    EXPECT_EQ(Take("new"), (Lines{"new 6,10"}));
    EXPECT_EQ(Take("hover"), Lines{});
}

TEST_F(InputEventsGame, InstanceMadeByADeliveryMissesItButGetsTheNextOnes) {
    Start();
    Move(5, 390);
    Button(1, true, 5, 390);
    Frame();
    // The spawner's global press makes an obj_late instance, which the same
    // delivery reaches later in its walk but skips; it gets the held
    // delivery after it.
    EXPECT_EQ(TakeAll({"spawn", "new"}), (Lines{"spawn 6,53", "spawn 6,50", "new 6,50"}));
    Button(1, false, 5, 390);
    Frame();
    EXPECT_EQ(TakeAll({"spawn", "new"}), Lines{});
    // A deactivated instance gets no event.
    Instance_FindById(SPAWN)->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;
    Button(1, true, 5, 390);
    Frame();
    Lines got = TakeAll({"spawn", "new"});
    EXPECT_EQ(got, (Lines{"new 6,53", "new 6,50"})) << "the deactivated spawner gets nothing";
    Instance_FindById(SPAWN)->instanceFlags &= ~INSTANCE_FLAG_DEACTIVATED;
}

// ---------------------------------------------------------------------------
// Joysticks (SDL virtual joysticks)

// Axis values on SDL's scale that give the legacy positions 0, 19,999,
// 20,000, 44,000, 44,001 and 65,535.
constexpr int16_t kSdlMin = -32768, kSdl19999 = -12769, kSdl20000 = -12768, kSdl44000 = 11232, kSdl44001 = 11233,
                  kSdlMax = 32767;

TEST_F(InputEventsGame, JoystickDirectionsAndButtonsAsMouseEvents) {
    const int first = Joystick();
    if (first < 0) GTEST_SKIP() << "SDL makes no virtual joystick";
    const int second = Joystick();
    ASSERT_GE(second, 0);
    Start();
    // The first step probed: both attached joysticks are read.
    ASSERT_TRUE(LegacyJoystick_Present(0));
    ASSERT_TRUE(LegacyJoystick_Present(1));
    EXPECT_EQ(Take("joy"), Lines{});

    ASSERT_TRUE(LegacyJoystick_SetVirtual(first, kSdlMin, kSdlMax, 0x85));  // buttons 1, 3, 8
    ASSERT_TRUE(LegacyJoystick_SetVirtual(second, kSdlMax, kSdlMin, 0x02));  // button 2 (no event: not listed)
    Frame();
    EXPECT_EQ(Take("joy"), (Lines{"joy 6,16", "joy 6,19", "joy 6,21", "joy 6,23", "joy 6,28", "joy 6,32", "joy 6,33"}));

    struct Case {
        int16_t x, y;
        Lines expected;
    } const cases[] = {
        {kSdl19999, kSdl19999, {"joy 6,16", "joy 6,18"}},
        {kSdl20000, kSdl20000, {}},
        {kSdl44000, kSdl44000, {}},
        {kSdl44001, kSdl44001, {"joy 6,17", "joy 6,19"}},
        {0, 0, {}},
    };
    ASSERT_TRUE(LegacyJoystick_SetVirtual(second, 0, 0, 0));
    for (const Case& c : cases) {
        ASSERT_TRUE(LegacyJoystick_SetVirtual(first, c.x, c.y, 0));
        Frame();
        EXPECT_EQ(Take("joy"), c.expected) << c.x << "," << c.y;
    }
    // The second joystick's buttons 1 and 8.
    ASSERT_TRUE(LegacyJoystick_SetVirtual(second, 0, 0, 0x81));
    Frame();
    EXPECT_EQ(Take("joy"), (Lines{"joy 6,36", "joy 6,43"}));

    // "-nodirectinput": no joystick events.
    g_CommandLine.noDirectInput = true;
    Frame();
    EXPECT_EQ(Take("joy"), Lines{});
}

TEST_F(InputEventsGame, WithoutJoystickEventsNoJoystickIsEverOpened) {
    const int id = Joystick();
    if (id < 0) GTEST_SKIP() << "SDL makes no virtual joystick";
    ASSERT_TRUE(LegacyJoystick_SetVirtual(id, kSdlMin, kSdlMin, 0xFF));
    Start(2, false);
    Frame();
    EXPECT_FALSE(LegacyJoystick_Present(0)) << "not probed: no object has a joystick subtype";
    // A device change does not probe either.
    const int more = Joystick();
    ASSERT_GE(more, 0);
    Window_ProcessMessages();
    Frame();
    EXPECT_FALSE(LegacyJoystick_Present(0));
    EXPECT_FALSE(LegacyJoystick_Present(1));
}

TEST_F(InputEventsGame, JoystickPluggedInIsReadAfterTheDeviceChangeMessage) {
    Start();  // the first step found no joystick
    EXPECT_FALSE(LegacyJoystick_Present(0));
    const int id = Joystick();
    if (id < 0) GTEST_SKIP() << "SDL makes no virtual joystick";
    ASSERT_TRUE(LegacyJoystick_SetVirtual(id, 0, 0, 0x01));
    // Without the device-change message the joystick stays unknown.
    IO_Update();
    HandleJoystick();
    EXPECT_EQ(Take("joy"), Lines{});
    // The pump hands the message to the window procedure, which probes.
    Window_ProcessMessages();
    EXPECT_TRUE(LegacyJoystick_Present(0));
    HandleJoystick();
    EXPECT_EQ(Take("joy"), (Lines{"joy 6,21"}));
    // Unplugged: the read fails, no event, even before the next probe.
    LegacyJoystick_DetachVirtual(id);
    joysticks.clear();
    HandleJoystick();
    EXPECT_EQ(Take("joy"), Lines{});
}

}  // namespace

}  // namespace InputEvents_test
