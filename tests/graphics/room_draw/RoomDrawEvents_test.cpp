// The order of the draw events in one room draw: a writer-made game whose
// events and layer scripts append to a log, two visible views, layers with
// begin and end scripts. The expected log is worked out here from the rooms'
// layers: Pre-Draw, per view Draw Begin / Draw (with the layers) / Draw End,
// Post-Draw, Draw GUI Begin, Draw GUI, Draw GUI End, each walking the visible
// layers from the deepest. Also: the draw event switched off, an unbalanced
// surface stack, the lone-instance shortcut against the general walk, a lone
// object whose first instance is gone, layers of equal depth, and where a
// room that clears the display buffer is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/Draw_Room.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/room/Layer.h"
#include "graphics/view/AppSurface.h"
#include "graphics/view/Views.h"
#include "script/Error.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RoomDrawEvents_test {

using namespace gpu_test;

namespace {

// ---- the log ----
std::vector<std::string> g_log;
// Run inside an event after it is logged (self, subtype).
std::function<void(CInstance*, int)> g_hook;

const std::map<int, std::string> kNames = {{DRAW_EVENT_PRE, "pre"},         {DRAW_EVENT_BEGIN, "begin"},
                                           {DRAW_EVENT_DRAW, "draw"},       {DRAW_EVENT_END, "end"},
                                           {DRAW_EVENT_POST, "post"},       {DRAW_EVENT_GUI_BEGIN, "guibegin"},
                                           {DRAW_EVENT_GUI, "gui"},         {DRAW_EVENT_GUI_END, "guiend"}};

bool PerView(int subtype) {
    return subtype == DRAW_EVENT_BEGIN || subtype == DRAW_EVENT_DRAW || subtype == DRAW_EVENT_END;
}

std::string EventEntry(int subtype, int32_t id, int view) {
    std::string s = kNames.at(subtype) + " " + std::to_string(id);
    if (PerView(subtype)) s += " v" + std::to_string(view);
    return s;
}
std::string ScriptEntry(char bracket, int32_t layer, int subtype) {
    return std::string(1, bracket) + std::to_string(layer) + " " + kNames.at(subtype);
}

void twl_Object_draw_event(CInstance* self, CInstance*) {
    const int subtype = g_currentEventNumber;
    g_log.push_back(EventEntry(subtype, self->id, Draw_GetCurrentView()));
    if (g_hook) g_hook(self, subtype);
}
// Layer scripts run with the layer id as the event object.
RValue& twl_Script_scr_open(CInstance*, CInstance*, RValue& result, int, RValue**) {
    g_log.push_back(ScriptEntry('[', g_currentEventObject, g_currentEventNumber));
    return result;
}
RValue& twl_Script_scr_close(CInstance*, CInstance*, RValue& result, int, RValue**) {
    g_log.push_back(ScriptEntry(']', g_currentEventObject, g_currentEventNumber));
    return result;
}

enum Code { DRAW_EVENT, SCR_OPEN, SCR_CLOSE, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {TW_TEST_CODE(twl_Object_draw_event), TW_TEST_CODE(twl_Script_scr_open),
                                    TW_TEST_CODE(twl_Script_scr_close)};
TestLinkage<CODE_COUNT> g_linkage;
int RoomDrawEvents_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }
constexpr int kScriptOpen = 0, kScriptClose = 1;

// ---- the game ----
// obj_all has every draw event but Draw GUI End, obj_some three of them,
// obj_plain none, obj_lone only Draw GUI End (one instance: the shortcut).
enum Object { OBJ_ALL, OBJ_SOME, OBJ_PLAIN, OBJ_LONE };
const std::map<int, std::set<int>> kEvents = {
    {OBJ_ALL,
     {DRAW_EVENT_PRE, DRAW_EVENT_BEGIN, DRAW_EVENT_DRAW, DRAW_EVENT_END, DRAW_EVENT_POST, DRAW_EVENT_GUI_BEGIN,
      DRAW_EVENT_GUI}},
    {OBJ_SOME, {DRAW_EVENT_DRAW, DRAW_EVENT_END, DRAW_EVENT_GUI}},
    {OBJ_PLAIN, {}},
    {OBJ_LONE, {DRAW_EVENT_GUI_END}},
};
enum Id { ALL_1 = 100001, SOME_1, PLAIN_1, ALL_2, LONE_1, SOME_2 };
const std::map<int32_t, int> kObjectOf = {{ALL_1, OBJ_ALL},   {SOME_1, OBJ_SOME}, {PLAIN_1, OBJ_PLAIN},
                                          {ALL_2, OBJ_ALL},   {LONE_1, OBJ_LONE}, {SOME_2, OBJ_SOME}};
constexpr int32_t kBack = 10, kMid = 11, kFront = 12;
constexpr int kRoomW = 200, kRoomH = 120;

// Room 0: views 0 and 1 side by side (view 2 hidden), the display buffer
// cleared (flags without 4). Room 1: the same layers without views.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0, 1});
    w.AddScript({.name = "scr_open", .codeIndex = SCR_OPEN});
    w.AddScript({.name = "scr_close", .codeIndex = SCR_CLOSE});
    const char* names[] = {"obj_all", "obj_some", "obj_plain", "obj_lone"};
    std::vector<twdata::Object> objects;
    for (int i = OBJ_ALL; i <= OBJ_LONE; ++i) {
        twdata::Object o;
        o.name = names[i];
        for (int subtype : kEvents.at(i)) o.events.push_back({.type = 8, .subtype = subtype, .codeIndex = DRAW_EVENT});
        objects.push_back(o);
    }
    twdata::AddObjects(w, objects);

    twdata::Room room;
    room.name = "rm_views";
    room.width = kRoomW;
    room.height = kRoomH;
    room.speed = 60;
    room.flags = 1;
    room.colour = 0x204060;
    room.recordVersion = 2;
    room.views = {{.enabled = 1, .x = 0, .y = 0, .w = 100, .h = 120, .portX = 0, .portY = 0, .portW = 100,
                   .portH = 120},
                  {.enabled = 1, .x = 100, .y = 0, .w = 100, .h = 120, .portX = 100, .portY = 0, .portW = 100,
                   .portH = 120},
                  {.enabled = 0, .x = 0, .y = 0, .w = 50, .h = 50}};
    for (const auto& [id, object] : kObjectOf) room.instances.push_back({.x = 10, .y = 10, .object = object, .id = id});
    twdata::RoomLayer back, mid, front;
    back.name = "Back";
    back.id = kBack;
    back.depth = 100;
    back.instances = {ALL_1, SOME_1};
    mid.name = "Mid";
    mid.id = kMid;
    mid.depth = 0;
    mid.instances = {PLAIN_1, ALL_2, LONE_1};
    front.name = "Front";
    front.id = kFront;
    front.depth = -100;
    front.instances = {SOME_2};
    room.layers = {back, mid, front};
    twdata::Room plainRoom = room;
    plainRoom.name = "rm_whole";
    plainRoom.flags = 0;
    plainRoom.views.clear();
    twdata::AddRooms(w, {room, plainRoom});
    return BuildGameFile(w);
}

class RoomDrawEventsTest : public WorldGameTest {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        g_log.clear();
        g_hook = nullptr;
        LoadGame(WriteGame(), RoomDrawEvents_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        Error_SetSuppressed(true);
        errorsBefore = Error_RaisedCount();
        GR_Texture_ResetTargetsForTest();
        GR_Surface_ResetForTest();
        AppSurface_Reset();
        AppSurface_SetSize(kWindowW, kWindowH);
        PlainPixelStates();
        DrawState_Reset();
        GR_ResetTransforms();
        GR_Window_SetColour(0x00FF00);
        Run_SetDrawEnabled(true);
        g_log.clear();
    }
    void TearDown() override {
        g_hook = nullptr;
        while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
        Run_SetDrawEnabled(true);
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        AppSurface_Reset();
        GR_Surface_ResetForTest();
        WorldGameTest::TearDown();
        ReleaseDrawing();
    }

    void SetLayerScripts() {
        for (CLayer* l = room->layerHead; l != nullptr; l = l->next) {
            l->SetBeginScript(RValue(double(kScriptOpen)));
            l->SetEndScript(RValue(double(kScriptClose)));
        }
    }

    // The visible layers deepest first; among equal depths the one created
    // later first (creation is the order of the ids this test gives out).
    std::vector<CLayer*> LayersInDrawOrder() const {
        std::vector<CLayer*> layers;
        for (CLayer* l = room->layerHead; l != nullptr; l = l->next)
            if (l->visible) layers.push_back(l);
        std::sort(layers.begin(), layers.end(), [](const CLayer* a, const CLayer* b) {
            return a->depth != b->depth ? a->depth > b->depth : a->id > b->id;
        });
        return layers;
    }

    // What one walk of a draw event logs: each visible layer's scripts
    // around the live instances on it whose object has the event.
    void ExpectWalk(std::vector<std::string>* out, int subtype, int view = 0) const {
        for (const CLayer* layer : LayersInDrawOrder()) {
            const bool scripts = layer->HasBeginScript();
            if (scripts) out->push_back(ScriptEntry('[', layer->id, subtype));
            for (const CLayerElement* e = layer->elements.head; e != nullptr && e->kind == LayerElement_Instance;
                 e = e->next) {
                const CInstance* inst = static_cast<const CLayerInstanceElement*>(e)->instance;
                if (inst == nullptr) continue;
                if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) break;
                const bool live = (inst->instanceFlags & (INSTANCE_FLAGS_INACTIVE | INSTANCE_FLAG_VISIBLE)) ==
                                  INSTANCE_FLAG_VISIBLE;
                const auto object = kObjectOf.find(inst->id);
                const int index = object != kObjectOf.end() ? object->second : extraObject.at(inst->id);
                if (live && kEvents.at(index).count(subtype)) out->push_back(EventEntry(subtype, inst->id, view));
            }
            if (scripts) out->push_back(ScriptEntry(']', layer->id, subtype));
        }
    }

    // One frame as the room draw runs it, with the views given.
    std::vector<std::string> ExpectedFrame(const std::vector<int>& views, bool gui = true) const {
        std::vector<std::string> out;
        ExpectWalk(&out, DRAW_EVENT_PRE);
        for (int v : views) {
            ExpectWalk(&out, DRAW_EVENT_BEGIN, v);
            ExpectWalk(&out, DRAW_EVENT_DRAW, v);
            ExpectWalk(&out, DRAW_EVENT_END, v);
        }
        ExpectWalk(&out, DRAW_EVENT_POST);
        if (gui)
            for (int s : {DRAW_EVENT_GUI_BEGIN, DRAW_EVENT_GUI, DRAW_EVENT_GUI_END}) ExpectWalk(&out, s);
        return out;
    }

    std::vector<std::string> DrawFrame() {
        g_log.clear();
        DrawRoom();
        return g_log;
    }

    int Raised() const { return Error_RaisedCount() - errorsBefore; }

    CRoom* room = nullptr;
    int errorsBefore = 0;
    std::map<int32_t, int> extraObject;  // instances a test makes, by id
};

TEST_F(RoomDrawEventsTest, EveryDrawEventRunsInLayerOrderOncePerFrameOrPerVisibleView) {
    SetLayerScripts();
    const std::vector<std::string> expected = ExpectedFrame({0, 1});
    // Spot checks of the derivation itself: the deepest layer opens the
    // frame, view 1 has its own Draw Begin, GUI End (the lone instance) runs
    // inside the middle layer's scripts and the front layer closes the frame.
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected[0], "[10 pre");
    EXPECT_EQ(expected[1], "pre 100001");
    EXPECT_NE(std::find(expected.begin(), expected.end(), "begin 100004 v1"), expected.end());
    ASSERT_GE(expected.size(), 5u);
    const std::vector<std::string> tail(expected.end() - 5, expected.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"[11 guiend", "guiend 100005", "]11 guiend", "[12 guiend", "]12 guiend"}));
    EXPECT_EQ(DrawFrame(), expected);
    // The next frame is the same, and the current view is 0 again afterwards.
    EXPECT_EQ(DrawFrame(), expected);
    EXPECT_EQ(Draw_GetCurrentView(), 0);
    EXPECT_EQ(Raised(), 0);
}

TEST_F(RoomDrawEventsTest, AHiddenViewOrLayerOrInstanceIsLeftOut) {
    SetLayerScripts();
    room->views[0].visible = false;
    Layer_FindById(room, kFront)->visible = false;
    Instance_FindById(ALL_2)->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    const std::vector<std::string> got = DrawFrame();
    EXPECT_EQ(got, ExpectedFrame({1}));
    for (const std::string& entry : got) {
        EXPECT_EQ(entry.find("v0"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("100004"), std::string::npos) << entry;
        EXPECT_NE(entry.substr(0, 3), "[12") << entry;
    }
}

TEST_F(RoomDrawEventsTest, ARoomWithoutViewsIsDrawnOnceAsView0) {
    Run_SetNewRoom(1);
    ASSERT_TRUE(Run_HandleRoomChange() || Room_GetCurrentIndex() == 1);
    room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    ASSERT_FALSE(room->viewsEnabled);
    SetLayerScripts();
    EXPECT_EQ(DrawFrame(), ExpectedFrame({0}));
}

TEST_F(RoomDrawEventsTest, WithTheDrawEventOffAFrameDrawsAndRunsNothing) {
    SetLayerScripts();
    // The back buffer holds a colour the room draw would replace.
    GR_SetRenderTarget(0, nullptr);
    GR_SetViewport(0, 0, kWindowW, kWindowH);
    GR_Clear(0xFF804020u, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
    const Rgba before = PixelAt(nullptr, 5, 5);
    const int draws = Draw_RoomDrawCount(), cursor = Draw_GetCursorFrame();
    Run_SetDrawEnabled(false);
    g_log.clear();
    Run_Frame();
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    EXPECT_EQ(Draw_RoomDrawCount(), draws);
    EXPECT_EQ(Draw_GetCursorFrame(), cursor);
    EXPECT_EQ(PixelAt(nullptr, 5, 5), before);
    // Switched on again, the frame draws the room and the cursor frame moves on.
    Run_SetDrawEnabled(true);
    g_log.clear();
    Run_Frame();
    EXPECT_EQ(g_log, ExpectedFrame({0, 1}));
    EXPECT_EQ(Draw_RoomDrawCount(), draws + 1);
    EXPECT_EQ(Draw_GetCursorFrame(), cursor + 1);
}

TEST_F(RoomDrawEventsTest, ASurfaceLeftSetRaisesAfterPostDrawAndTheFrameEndsWithoutGUI) {
    const int32_t surface = GR_Surface_Create(32, 32, -1, eSurface_RGBA8);
    ASSERT_GE(surface, 0);
    bool pushed = false;
    g_hook = [&](CInstance* self, int subtype) {
        if (subtype == DRAW_EVENT_BEGIN && self->id == ALL_1 && !pushed) pushed = GR_Surface_PushTarget(0, surface);
    };
    const std::vector<std::string> got = DrawFrame();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(got, ExpectedFrame({0, 1}, false));
    EXPECT_EQ(Raised(), 1);
    EXPECT_STREQ(Error_LastRaised(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_FALSE(DrawRoom_InGUI);
    // Balanced again, the next frame has its GUI events and raises nothing.
    while (GR_Surface_GetStackDepth() > 0) GR_Surface_PopTarget();
    g_hook = nullptr;
    EXPECT_EQ(DrawFrame(), ExpectedFrame({0, 1}));
    EXPECT_EQ(Raised(), 1);
}

TEST_F(RoomDrawEventsTest, ALayerMovedByItsOwnDrawEventIsDrawnOncePerViewAndMovesWhenTheWalkEnds) {
    // The front instance moves its own layer between the front (-100) and
    // between the middle and back layers (75) in every Draw event. Every
    // layer still runs each of its events once per view, and the move shows
    // in the next walk: view 1 sees the layer at 75, view 0 of the next frame
    // at -100 again.
    SetLayerScripts();
    CLayer* front = Layer_FindById(room, kFront);
    ASSERT_NE(front, nullptr);
    std::vector<int32_t> depthsSeen;
    g_hook = [&](CInstance* self, int subtype) {
        if (self->id != SOME_2 || subtype != DRAW_EVENT_DRAW) return;
        depthsSeen.push_back(front->depth);
        Layer_SetDepth(room, front, front->depth == -100 ? 75 : -100, false);
    };
    std::vector<std::string> once = ExpectedFrame({0, 1});
    std::sort(once.begin(), once.end());
    const auto at = [](const std::vector<std::string>& log, const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    for (int frame = 0; frame < 5; ++frame) {
        depthsSeen.clear();
        const std::vector<std::string> got = DrawFrame();
        std::vector<std::string> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, once) << "frame " << frame;
        EXPECT_EQ(depthsSeen, (std::vector<int32_t>{-100, 75})) << "frame " << frame;
        // View 0 drew the front layer after the middle one, view 1 before it.
        const auto drawAt = [&](int32_t id, int view) { return at(got, EventEntry(DRAW_EVENT_DRAW, id, view)); };
        EXPECT_GT(drawAt(SOME_2, 0), drawAt(ALL_2, 0)) << "frame " << frame;
        EXPECT_LT(drawAt(SOME_2, 1), drawAt(ALL_2, 1)) << "frame " << frame;
        EXPECT_EQ(front->depth, -100);
        EXPECT_EQ(room->layerHead, front);
    }
    EXPECT_EQ(Raised(), 0);
}

TEST_F(RoomDrawEventsTest, TheLoneInstanceShortcutGivesTheSameFrameAsTheGeneralWalk) {
    // No layer scripts: without the layer-script instance Draw GUI End (one
    // object, one instance) takes the shortcut; with it, the general walk.
    Layer_DeleteScriptInstance();
    ASSERT_EQ(Layer_GetScriptInstance(), nullptr);
    const std::vector<std::string> shortcut = DrawFrame();
    Layer_EnsureScriptInstance();
    ASSERT_NE(Layer_GetScriptInstance(), nullptr);
    const std::vector<std::string> general = DrawFrame();
    EXPECT_EQ(shortcut, general);
    EXPECT_EQ(shortcut, ExpectedFrame({0, 1}));
    EXPECT_EQ(std::count(shortcut.begin(), shortcut.end(), "guiend 100005"), 1);

    // The lone instance on a hidden layer, or hidden itself, gets nothing.
    Layer_DeleteScriptInstance();
    CInstance* lone = Instance_FindById(LONE_1);
    lone->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    const std::vector<std::string> invisible = DrawFrame();
    EXPECT_EQ(std::count(invisible.begin(), invisible.end(), "guiend 100005"), 0);
    lone->instanceFlags |= INSTANCE_FLAG_VISIBLE;
    Layer_FindById(room, kMid)->visible = false;
    const std::vector<std::string> hidden = DrawFrame();
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "guiend 100005"), 0);
}

TEST_F(RoomDrawEventsTest, ALoneObjectWhoseFirstInstanceIsGoneStillReachesItsLiveOne) {
    struct Case {
        const char* what;
        uint32_t flag;
    };
    const Case cases[] = {{"removed", INSTANCE_FLAG_REMOVED}, {"destroy pending", INSTANCE_FLAG_DESTROY_PENDING}};
    CInstance* lone = Instance_FindById(LONE_1);
    ASSERT_NE(lone, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer_DeleteScriptInstance();
        // Alone and gone: nothing runs.
        lone->instanceFlags |= c.flag;
        std::vector<std::string> got = DrawFrame();
        EXPECT_EQ(std::count(got.begin(), got.end(), "guiend 100005"), 0);
        lone->instanceFlags &= ~c.flag;
    }
    // A second instance of obj_lone: the newest stands first in the object's
    // own list. With that one gone, the older one still gets its event.
    CInstance* second = room->CreateInstance(20.0f, 20.0f, OBJ_LONE);
    ASSERT_NE(second, nullptr);
    extraObject[second->id] = OBJ_LONE;
    ASSERT_EQ(Object_Get(OBJ_LONE)->instances.head->instance, second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer_DeleteScriptInstance();
        second->instanceFlags |= c.flag;
        const std::vector<std::string> got = DrawFrame();
        EXPECT_EQ(std::count(got.begin(), got.end(), "guiend 100005"), 1);
        EXPECT_EQ(std::count(got.begin(), got.end(), "guiend " + std::to_string(second->id)), 0);
        EXPECT_EQ(got, ExpectedFrame({0, 1}));
        second->instanceFlags &= ~c.flag;
    }
}

TEST_F(RoomDrawEventsTest, OfTwoLayersOfEqualDepthTheOneCreatedLaterIsVisitedFirst) {
    CLayer* first = Layer_Create(room, -50, "first");
    CLayer* second = Layer_Create(room, -50, "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_GT(second->id, first->id);
    for (CLayer* l : {first, second}) {
        l->SetBeginScript(RValue(double(kScriptOpen)));
        l->SetEndScript(RValue(double(kScriptClose)));
    }
    const std::vector<std::string> got = DrawFrame();
    EXPECT_EQ(got, ExpectedFrame({0, 1}));
    for (int subtype : {DRAW_EVENT_PRE, DRAW_EVENT_BEGIN, DRAW_EVENT_DRAW, DRAW_EVENT_POST, DRAW_EVENT_GUI_END}) {
        const auto a = std::find(got.begin(), got.end(), ScriptEntry('[', first->id, subtype));
        const auto b = std::find(got.begin(), got.end(), ScriptEntry('[', second->id, subtype));
        ASSERT_NE(a, got.end());
        ASSERT_NE(b, got.end());
        EXPECT_LT(b - got.begin(), a - got.begin()) << kNames.at(subtype);
        // Each bracket is closed before the other opens.
        EXPECT_EQ(*(b + 1), ScriptEntry(']', second->id, subtype));
    }
}

// A room that clears the display buffer: with a Pre-Draw instance the back
// buffer is cleared to the window colour just before its event and not again;
// without one it is cleared once before Post-Draw. Nothing of the room draws
// colour here (no room colour, no sprites): each view only clears depth.
TEST_F(RoomDrawEventsTest, AClearingRoomIsClearedOnceJustBeforeThePreDrawInstance) {
    ASSERT_TRUE(room->clearDisplay);
    room->showColour = false;
    constexpr int kViewClears = 2;
    const Rgba window{0, 255, 0, 255}, marker{0x20, 0x40, 0x80, 255}, earlier{255, 0, 0, 255};
    struct Seen {
        int clears;
        Rgba pixel;
    };
    std::vector<Seen> pre, post;
    g_hook = [&](CInstance* self, int subtype) {
        if (self->id != ALL_1) return;
        if (subtype == DRAW_EVENT_PRE) {
            pre.push_back({VertexBuilder_GetStats().clears, PixelAt(nullptr, 150, 90)});
            // Paint the back buffer: a second clear would wipe this.
            GR_Clear(0xFF804020u, 1.0f, GR_CLEAR_COLOUR);
            VertexBuilder_Flush();
        } else if (subtype == DRAW_EVENT_POST) {
            post.push_back({VertexBuilder_GetStats().clears, PixelAt(nullptr, 150, 90)});
        }
    };
    GR_SetRenderTarget(0, nullptr);
    GR_SetViewport(0, 0, kWindowW, kWindowH);
    GR_Clear(0xFF0000FFu, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
    ASSERT_EQ(PixelAt(nullptr, 150, 90), earlier);
    const int clearsBefore = VertexBuilder_GetStats().clears;
    DrawFrame();
    ASSERT_EQ(pre.size(), 1u);
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(pre[0].clears, clearsBefore + 1);
    EXPECT_EQ(pre[0].pixel, window);
    EXPECT_EQ(post[0].clears, pre[0].clears + 1 + kViewClears) << "the event's own clear and the views' depth";
    EXPECT_EQ(post[0].pixel, marker);

    // No instance is visible for Pre-Draw; one shows itself again in the
    // views, in time for Post-Draw.
    CInstance* all1 = Instance_FindById(ALL_1);
    Instance_FindById(ALL_2)->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    all1->instanceFlags &= ~INSTANCE_FLAG_VISIBLE;
    pre.clear();
    post.clear();
    g_hook = [&](CInstance* self, int subtype) {
        if (self->id == SOME_1 && subtype == DRAW_EVENT_DRAW) all1->instanceFlags |= INSTANCE_FLAG_VISIBLE;
        if (self == all1 && subtype == DRAW_EVENT_POST)
            post.push_back({VertexBuilder_GetStats().clears, PixelAt(nullptr, 150, 90)});
        if (self == all1 && subtype == DRAW_EVENT_PRE) pre.push_back({});
    };
    GR_SetRenderTarget(0, nullptr);
    GR_SetViewport(0, 0, kWindowW, kWindowH);
    GR_Clear(0xFF0000FFu, 1.0f, GR_CLEAR_COLOUR);
    VertexBuilder_Flush();
    const int clearsBefore2 = VertexBuilder_GetStats().clears;
    DrawFrame();
    // Drawn through the application surface: the clear waited for the views.
    EXPECT_TRUE(AppSurface_IsActive());
    EXPECT_TRUE(pre.empty());
    ASSERT_EQ(post.size(), 1u);
    EXPECT_EQ(post[0].clears, clearsBefore2 + 1 + kViewClears);
    EXPECT_EQ(post[0].pixel, window);
}

}  // namespace

}  // namespace RoomDrawEvents_test
