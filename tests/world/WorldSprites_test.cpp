// Instances with real sprites: a writer-made data file with SPRT, loaded
// through the loader and run frame by frame. The frame count, Animation End,
// the bounding box (origin, scale, rotation, the integer option, mask_index)
// and the room-edge events all come from the sprite; marking a sprite's
// instances dirty reaches active and deactivated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MainLoop.h"
#include "world/Object_Class.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace WorldSprites_test {

namespace {

std::map<int, int> g_animationEnds;  // by instance id
int g_outside = 0;                   // Outside Room events of obj_edge
int g_boundary = 0;                  // Intersect Boundary events of obj_edge

void twl_Object_obj_walker_Other_7(CInstance* self, CInstance*) { ++g_animationEnds[self->id]; }
// The instance whose Animation End takes obj_plain's own Animation End event
// away, and the event taken (for the test to put back).
CInstance* g_takesPlainEnd = nullptr;
CEvent* g_takenPlainEnd = nullptr;
void twl_Object_obj_plain_Other_7(CInstance* self, CInstance*) {
    ++g_animationEnds[self->id];
    if (self != g_takesPlainEnd) return;
    CObjectDef* def = Object_Get(self->object_index);
    auto it = def->events.find(Event_Key(7, 7));
    if (it == def->events.end()) return;
    g_takenPlainEnd = it->second;
    def->events.erase(it);
    def->EventsChanged();
}
void twl_Object_obj_edge_Other_0(CInstance*, CInstance*) { ++g_outside; }
void twl_Object_obj_edge_Other_1(CInstance*, CInstance*) { ++g_boundary; }

enum Code { WALKER_END, PLAIN_END, EDGE_OUTSIDE, EDGE_BOUNDARY, CODE_COUNT };
const TestCode kCode[CODE_COUNT] = {
    TW_TEST_CODE(twl_Object_obj_walker_Other_7),
    TW_TEST_CODE(twl_Object_obj_plain_Other_7),
    TW_TEST_CODE(twl_Object_obj_edge_Other_0),
    TW_TEST_CODE(twl_Object_obj_edge_Other_1),
};
TestLinkage<CODE_COUNT> g_linkage;
int WorldSprites_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }

// Sprite 0: 4 frames of 16 x 16, box (2, 3)-(13, 11), origin (8, 8),
// per-pixel collisions. Sprite 1: 1 frame of 8 x 8, full box, origin (0, 0),
// rotated-box collisions.
constexpr float kL = 2, kT = 3, kR = 13, kB = 11, kOX = 8, kOY = 8;

enum Id { WALKER = 100001, PLAIN, EDGE, BOXED, WALKER2 };

std::vector<uint8_t> WriteGame(bool integerBoxes) {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Options options;
    if (integerBoxes) options.bits |= 1u << OPTION_INTEGER_BBOX;
    w.SetOptions(options);
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);

    twdata::Sprite walk;
    walk.name = "spr_walk";
    walk.width = walk.height = 16;
    walk.bboxLeft = int32_t(kL);
    walk.bboxTop = int32_t(kT);
    walk.bboxRight = int32_t(kR);
    walk.bboxBottom = int32_t(kB);
    walk.xoffset = int32_t(kOX);
    walk.yoffset = int32_t(kOY);
    walk.collisionKind = 1;
    walk.frames = {0, 0, 0, 0};
    // One frame per game frame: image_speed counts frames per step.
    walk.playbackSpeed = 1;
    walk.playbackSpeedType = 1;
    twdata::Sprite box;
    box.name = "spr_box";
    box.width = box.height = 8;
    box.bboxLeft = box.bboxTop = 0;
    box.bboxRight = box.bboxBottom = 7;
    box.collisionKind = 2;
    box.frames = {0};
    box.playbackSpeed = 1;
    box.playbackSpeedType = 1;
    twdata::SpriteSet sprites;
    sprites.sprites = {walk, box};
    twdata::AddSprites(w, sprites, pages);

    twdata::Object walker;
    walker.name = "obj_walker";
    walker.sprite = 0;
    walker.events = {{.type = 7, .subtype = 7, .codeIndex = WALKER_END}};
    twdata::Object plain;
    plain.name = "obj_plain";
    plain.events = {{.type = 7, .subtype = 7, .codeIndex = PLAIN_END}};
    twdata::Object edge;
    edge.name = "obj_edge";
    edge.sprite = 0;
    edge.events = {{.type = 7, .subtype = 0, .codeIndex = EDGE_OUTSIDE},
                   {.type = 7, .subtype = 1, .codeIndex = EDGE_BOUNDARY}};
    twdata::Object boxed;
    boxed.name = "obj_boxed";
    boxed.sprite = 1;
    twdata::AddObjects(w, {walker, plain, edge, boxed});

    twdata::Room room;
    room.name = "rm_sprites";
    room.width = 100;
    room.height = 80;
    room.speed = 60;
    // obj_edge's origin is left of the room, but its sprite box reaches in.
    room.instances = {{.x = 50, .y = 40, .object = 0, .id = WALKER},
                      {.x = 10, .y = 10, .object = 1, .id = PLAIN},
                      {.x = -4, .y = 40, .object = 2, .id = EDGE},
                      {.x = 20, .y = 20, .object = 3, .id = BOXED},
                      {.x = 70, .y = 60, .object = 0, .id = WALKER2}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class WorldSpritesTest : public WorldGameTest {
protected:
    void Start(bool integerBoxes) {
        g_animationEnds.clear();
        g_outside = g_boundary = 0;
        LoadGame(WriteGame(integerBoxes), WorldSprites_Link);
        ASSERT_EQ(Option_IsSet(OPTION_INTEGER_BBOX), integerBoxes);
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
    }
};

TEST_F(WorldSpritesTest, FrameCountAndAnimationEndComeFromTheSprite) {
    Start(false);
    ASSERT_NE(Sprite_Get(0), nullptr);
    ASSERT_EQ(Sprite_Get(0)->num_subimages, 4);
    CInstance* walker = Get(WALKER);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->sprite_index, 0);
    EXPECT_EQ(walker->GetImageNumber(), 4);
    EXPECT_EQ(Get(PLAIN)->GetImageNumber(), 0);
    for (int frame = 1; frame <= 8; ++frame) {
        MainLoop_Iterate();
        // At image_speed 1 the fourth step wraps the animation.
        EXPECT_EQ(g_animationEnds[WALKER], frame / 4) << "frame " << frame;
        EXPECT_FLOAT_EQ(walker->image_index, float(frame % 4)) << "frame " << frame;
        // An instance without a sprite has no frames: its animation ends every step.
        EXPECT_EQ(g_animationEnds[PLAIN], frame) << "frame " << frame;
    }

    // A sprite change to one frame: every step ends the animation.
    walker->SetSprite(1);
    EXPECT_EQ(walker->GetImageNumber(), 1);
    g_animationEnds.clear();
    MainLoop_Iterate();
    MainLoop_Iterate();
    EXPECT_EQ(g_animationEnds[WALKER], 2);
}

TEST_F(WorldSpritesTest, AnAnimationEndThatTakesItsObjectsEventAwayStopsTheNextInstance) {
    Start(false);
    // Two more instances of obj_plain, one right after the other in the room.
    CInstance* second = Instance_CreateDepth(1, 5, 5, 0, nullptr, nullptr);
    CInstance* third = Instance_CreateDepth(1, 6, 6, 0, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(second->nextInRoom, third);
    g_animationEnds.clear();
    MainLoop_Iterate();
    EXPECT_EQ(g_animationEnds[PLAIN], 1);
    EXPECT_EQ(g_animationEnds[second->id], 1);
    EXPECT_EQ(g_animationEnds[third->id], 1);

    // The second one's event takes the object's event away: the third has none.
    g_takesPlainEnd = second;
    MainLoop_Iterate();
    g_takesPlainEnd = nullptr;
    ASSERT_NE(g_takenPlainEnd, nullptr);
    EXPECT_EQ(g_animationEnds[PLAIN], 2);
    EXPECT_EQ(g_animationEnds[second->id], 2);
    EXPECT_EQ(g_animationEnds[third->id], 1);

    // Put back, every one runs it again.
    CObjectDef* plain = Object_Get(1);
    plain->events[Event_Key(7, 7)] = g_takenPlainEnd;
    plain->EventsChanged();
    g_takenPlainEnd = nullptr;
    MainLoop_Iterate();
    EXPECT_EQ(g_animationEnds[PLAIN], 3);
    EXPECT_EQ(g_animationEnds[second->id], 3);
    EXPECT_EQ(g_animationEnds[third->id], 2);
}

// The expected box from the four corners of the sprite box, turned about the
// instance's position (an independent reckoning of the same box), then the
// integer option's rounding (ties to even) and its smaller right and bottom.
struct Box {
    float left, top, right, bottom;
};

Box Expected(float x, float y, float xs, float ys, float angle, bool integer) {
    const double a = angle * 3.14159265358979 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double us[2] = {(kL - kOX) * xs, (kR + 1 - kOX) * xs};
    const double vs[2] = {(kT - kOY) * ys, (kB + 1 - kOY) * ys};
    double l = 1e30, r = -1e30, t = 1e30, b = -1e30;
    for (double u : us)
        for (double v : vs) {
            // Counter-clockwise on screen (y down).
            const double px = x + u * c + v * s, py = y - u * s + v * c;
            l = std::min(l, px), r = std::max(r, px), t = std::min(t, py), b = std::max(b, py);
        }
    if (integer) {
        l = std::nearbyint(l), t = std::nearbyint(t);
        r = std::nearbyint(r) - 1, b = std::nearbyint(b) - 1;
    }
    return {float(l), float(t), float(r), float(b)};
}

class WorldSpriteBoxTest : public WorldSpritesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorldSpriteBoxTest, BoxFollowsOriginScaleRotationAndTheIntegerOption) {
    const bool integer = GetParam();
    Start(integer);
    CInstance* inst = Get(WALKER);
    ASSERT_NE(inst, nullptr);
    struct Case {
        float x, y, xs, ys, angle;
    } cases[] = {
        {50, 40, 1, 1, 0},     {50, 40, -2, 1, 0},  {50, 40, 1, -0.5f, 0}, {51.5f, 40.5f, 1, 1, 0},
        {50.5f, 40, 1, 1, 0},  {50, 40, 1, 1, 90},  {50, 40, 1, 1, 45},    {50, 40, -1, 2, 30},
        {50.25f, 40, 3, 1, 200},
    };
    // The room start computed the box; move away so that the first case moves too.
    inst->SetPosition(0, 0);
    inst->Compute_BoundingBox(true);
    for (const Case& c : cases) {
        inst->SetPosition(c.x, c.y);
        inst->SetImageXScale(c.xs);
        inst->SetImageYScale(c.ys);
        inst->SetImageAngle(c.angle);
        EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
        inst->Compute_BoundingBox(true);
        EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
        const Box want = Expected(c.x, c.y, c.xs, c.ys, c.angle, integer);
        const std::string at = std::to_string(c.x) + "," + std::to_string(c.y) + " scale " + std::to_string(c.xs) +
                               "," + std::to_string(c.ys) + " angle " + std::to_string(c.angle);
        const float tolerance = integer ? 0.0f : 2e-4f;
        EXPECT_NEAR(inst->bbox_left, want.left, tolerance) << at;
        EXPECT_NEAR(inst->bbox_top, want.top, tolerance) << at;
        EXPECT_NEAR(inst->bbox_right, want.right, tolerance) << at;
        EXPECT_NEAR(inst->bbox_bottom, want.bottom, tolerance) << at;
    }
    // Rounding ties go to even: 44.5 and 56.5 become 44 and 56 (then 55).
    inst->SetImageXScale(1);
    inst->SetImageYScale(1);
    inst->SetImageAngle(0);
    inst->SetPosition(50.5f, 40);
    inst->Compute_BoundingBox(false);
    EXPECT_EQ(inst->bbox_left, integer ? 44.0f : 44.5f);
    EXPECT_EQ(inst->bbox_right, integer ? 55.0f : 56.5f);

    // A per-pixel sprite flags the box as precise; a rotated-box one does not.
    EXPECT_NE(inst->instanceFlags & INSTANCE_FLAG_PRECISE_BBOX, 0u);
    CInstance* boxed = Get(BOXED);
    boxed->Compute_BoundingBox(true);
    EXPECT_EQ(boxed->instanceFlags & INSTANCE_FLAG_PRECISE_BBOX, 0u);
    EXPECT_EQ(boxed->bbox_left, 20.0f);
    EXPECT_EQ(boxed->bbox_right, integer ? 27.0f : 28.0f);

    // mask_index wins over sprite_index.
    inst->SetPosition(50, 40);
    inst->SetMaskIndex(1);
    inst->Compute_BoundingBox(true);
    EXPECT_EQ(inst->bbox_left, 50.0f);
    EXPECT_EQ(inst->bbox_top, 40.0f);
    EXPECT_EQ(inst->bbox_right, integer ? 57.0f : 58.0f);
    EXPECT_EQ(inst->instanceFlags & INSTANCE_FLAG_PRECISE_BBOX, 0u);
    // A mask naming no sprite, and no sprite at all: the point box, not precise.
    for (int mask : {7, -1}) {
        inst->SetMaskIndex(mask);
        if (mask < 0) inst->SetSprite(-1);
        inst->instanceFlags |= INSTANCE_FLAG_PRECISE_BBOX;
        inst->SetPosition(33, 22);
        inst->Compute_BoundingBox(true);
        EXPECT_EQ((std::vector<float>{inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom}),
                  (std::vector<float>{33, 22, 33, 22}))
            << mask;
        EXPECT_EQ(inst->instanceFlags & (INSTANCE_FLAG_PRECISE_BBOX | INSTANCE_FLAG_BBOX_DIRTY), 0u) << mask;
    }
}

INSTANTIATE_TEST_SUITE_P(IntegerBoxes, WorldSpriteBoxTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Integer" : "Float");
                         });

TEST_F(WorldSpritesTest, RoomEdgeEventsUseTheSpriteBox) {
    Start(false);
    CInstance* edge = Get(EDGE);
    ASSERT_NE(edge, nullptr);
    // At x = -4 the box spans -10..2: inside the room, across its left edge.
    MainLoop_Iterate();
    EXPECT_EQ(edge->bbox_left, -10.0f);
    EXPECT_EQ(edge->bbox_right, 2.0f);
    EXPECT_EQ(g_outside, 0);
    EXPECT_EQ(g_boundary, 1);
    // Moved further left, the (recomputed) box leaves the room.
    edge->SetPosition(-20, 40);
    MainLoop_Iterate();
    EXPECT_EQ(edge->bbox_right, -14.0f);
    EXPECT_EQ(g_outside, 1);
    EXPECT_EQ(g_boundary, 2);
    // Mirrored (xscale -1) at x = 6 the box is 0..12: inside, and touching
    // the left edge is no crossing.
    edge->SetImageXScale(-1);
    edge->SetPosition(6, 40);
    MainLoop_Iterate();
    EXPECT_EQ(edge->bbox_left, 6.0f - 6.0f);
    EXPECT_EQ(edge->bbox_right, 6.0f + 6.0f);
    EXPECT_EQ(g_outside, 1);
    EXPECT_EQ(g_boundary, 2);
}

TEST_F(WorldSpritesTest, MarkInstancesDirtyReachesActiveAndDeactivatedInstancesOfTheSprite) {
    Start(false);
    CRoom* room = Room_GetCurrent();
    ASSERT_NE(room, nullptr);
    CInstance* walker2 = Get(WALKER2);
    walker2->Deactivate();
    MainLoop_Iterate();
    ASSERT_EQ(room->deactivated.count, 1);
    std::vector<CInstance*> all;
    for (CInstance* head : {room->active.head, room->deactivated.head})
        for (CInstance* i = head; i; i = i->nextInRoom) all.push_back(i);
    ASSERT_EQ(all.size(), 5u);
    for (CInstance* i : all) i->Compute_BoundingBox(false);

    Sprite_MarkInstancesDirty(0);
    for (CInstance* i : all) {
        const bool usesSprite0 = i->sprite_index == 0;
        EXPECT_EQ((i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) != 0, usesSprite0) << i->id;
    }
    EXPECT_NE(Get(WALKER2)->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_EQ(Get(BOXED)->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_EQ(Get(PLAIN)->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u);

    for (CInstance* i : all) i->Compute_BoundingBox(false);
    Sprite_MarkInstancesDirty(1);
    for (CInstance* i : all) EXPECT_EQ((i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) != 0, i->id == BOXED) << i->id;
    // An index no instance uses marks nothing.
    for (CInstance* i : all) i->Compute_BoundingBox(false);
    Sprite_MarkInstancesDirty(5);
    for (CInstance* i : all) EXPECT_EQ(i->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY, 0u) << i->id;
}

}  // namespace

}  // namespace WorldSprites_test
