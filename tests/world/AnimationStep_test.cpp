// The image animation of step 1 in game-speed mode, on a writer-made game:
// the sprite's speed per game frame or per second over the game-speed
// clock's rate, negative image speeds, the wrap with Animation End, and a
// sprite whose frames come from its own sequence, whose playhead an
// instance and a sprite layer element move alike (the head re-placed after
// a script's image_index, the sequence's messages broadcast with each one's
// element id, Animation End when a play-once sequence runs out).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/DsMap.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "script/Variable_BuiltIn.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/MainLoop.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace AnimationStep_test {

namespace {

std::map<int, int> g_animationEnds;  // by instance id
struct Heard {
    int instance;
    std::string type, message;
    double element;
};
std::vector<Heard> g_heard;

void twl_Object_obj_anim_Other_7(CInstance* self, CInstance*) { ++g_animationEnds[self->id]; }
void twl_Object_obj_anim_Other_76(CInstance* self, CInstance*) {
    CDS_Map* map = DsMap_Get(BuiltinVar_GetAsyncLoad());
    auto text = [map](const char* key) {
        const CDS_MapEntry* e = map != nullptr ? map->Find(testvalues::Str(key)) : nullptr;
        return e != nullptr && e->value.Kind() == VALUE_STRING ? e->value.AsString() : std::string("<none>");
    };
    const CDS_MapEntry* id = map != nullptr ? map->Find(testvalues::Str("element_id")) : nullptr;
    g_heard.push_back({self->id, text("event_type"), text("message"), id != nullptr ? id->value.AsReal() : -1.0});
}
const TestCode kCode[2] = {TW_TEST_CODE(twl_Object_obj_anim_Other_7), TW_TEST_CODE(twl_Object_obj_anim_Other_76)};
TestLinkage<2> g_linkage;
int AnimationStep_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 2, 2); }

enum Sprites { PER_FRAME, PER_SECOND, SEQUENCED, DEFAULTS };
constexpr int kInstance = 100001;

twdata::Sprite FourFrames(const char* name, float speed, int32_t type) {
    twdata::Sprite s;
    s.name = name;
    s.width = s.height = 16;
    s.bboxLeft = s.bboxTop = 0;
    s.bboxRight = s.bboxBottom = 15;
    s.frames = {0, 0, 0, 0};
    s.playbackSpeed = speed;
    s.playbackSpeedType = type;
    return s;
}

// The sequenced sprite plays once through 8 sequence frames at 30 a second
// (half a frame per game frame at 60): four keys of 2 frames show images 0
// to 3, and a message key at frame 3 says "half".
twdata::Sprite SequencedSprite() {
    twdata::Sprite s = FourFrames("spr_sequenced", 30, 0);
    s.hasSequence = true;
    twdata::Sequence own;
    own.loopmode = 0;
    own.length = 8;
    own.playbackSpeed = 30;
    own.playbackSpeedType = 0;
    twdata::SequenceTrack frames;
    frames.kind = "SpriteFramesTrack";
    for (int k = 0; k < 4; ++k) {
        twdata::SequenceKeyframe key;
        key.frame = 2.0f * float(k);
        key.length = 2;
        key.channels.resize(1);
        key.channels[0].index = k;
        frames.keys.push_back(key);
    }
    own.tracks = {frames};
    twdata::SequenceMessage half;
    half.frame = 3;
    half.length = 1;
    half.channels = {{0, {"half"}}};
    own.messages = {half};
    s.sequenceRecord = {own};
    return s;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});  // the layer format: game-speed mode at 60 frames a second
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(64, 64), 16);
    twdata::SpriteSet sprites;
    sprites.sprites = {FourFrames("spr_per_frame", 2, 1), FourFrames("spr_per_second", 15, 0), SequencedSprite(),
                       FourFrames("spr_defaults", twdata::Sprite().playbackSpeed, twdata::Sprite().playbackSpeedType)};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object anim;
    anim.name = "obj_anim";
    anim.events = {{.type = 7, .subtype = 7, .codeIndex = 0}, {.type = 7, .subtype = 76, .codeIndex = 1}};
    twdata::AddObjects(w, {anim});
    twdata::Room room;
    room.name = "rm_anim";
    room.speed = 60;
    room.recordVersion = 2;
    room.instances = {{.x = 20, .y = 20, .object = 0, .id = kInstance}};
    twdata::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.kind = 2;
    instances.instances = {kInstance};
    twdata::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.kind = 3;
    assets.depth = 100;
    twdata::RoomLayerSprite element;
    element.name = "shown";
    element.sprite = SEQUENCED;
    assets.sprites = {element};
    room.layers = {instances, assets};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class AnimationStepTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_animationEnds.clear();
        g_heard.clear();
        LoadGame(WriteGame(), AnimationStep_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_TRUE(Run_IsRunning());
        ASSERT_TRUE(Run_GetGameSpeedMode());
        inst = Get(kInstance);
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override {
        Run_SetGameSpeedMode(true);
        WorldGameTest::TearDown();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) MainLoop_Iterate();
    }
    // The sprite layer element showing the sequenced sprite.
    static CLayerSpriteElement* Element() {
        CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Assets");
        return layer != nullptr ? static_cast<CLayerSpriteElement*>(layer->elements.head) : nullptr;
    }
    // The id of the instance's own layer element.
    int32_t InstanceElementId() const {
        auto* entry = Room_GetCurrent()->instanceElementMap.Find(kInstance);
        return entry != nullptr ? entry->v->id : -1;
    }
    CInstance* inst = nullptr;
};

TEST_F(AnimationStepTest, TheSpritesSpeedScalesImageSpeedByItsUnit) {
    struct Case {
        const char* what;
        int sprite;
        float start, imageSpeed;
        int steps;
        float after;
        int ends;
        bool gameSpeed = true;
    };
    const Case cases[] = {
        {"frames per game frame: 2 x 0.5", PER_FRAME, 0, 0.5f, 3, 3.0f, 0},
        {"frames per game frame, wrapping at the fourth step", PER_FRAME, 0, 0.5f, 4, 0.0f, 1},
        {"15 frames a second at 60: a quarter per step", PER_SECOND, 0, 1, 3, 0.75f, 0},
        {"15 a second, sixteen steps a loop", PER_SECOND, 0, 1, 16, 0.0f, 1},
        {"a negative image speed wraps below 0 at once", PER_SECOND, 0, -1, 1, 3.75f, 1},
        {"negative per game frame: 1 - 2 wraps to 3", PER_FRAME, 1, -1, 1, 3.0f, 1},
        {"negative per game frame, twice", PER_FRAME, 1, -1, 2, 1.0f, 1},
        {"the writer's default of 30 a second runs at half speed", DEFAULTS, 0, 1, 3, 1.5f, 0},
        {"no sprite: no frames, Animation End every step", -1, 0, 1, 3, 3.0f, 3},
        {"outside game-speed mode image_speed alone counts", PER_SECOND, 0, 1, 3, 3.0f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run_SetGameSpeedMode(c.gameSpeed);
        inst->SetSprite(c.sprite);
        inst->image_index = c.start;
        inst->image_speed = c.imageSpeed;
        g_animationEnds.clear();
        Steps(c.steps);
        EXPECT_FLOAT_EQ(inst->image_index, c.after);
        EXPECT_EQ(g_animationEnds[kInstance], c.ends);
        Run_SetGameSpeedMode(true);
    }
}

TEST_F(AnimationStepTest, ASequencedSpriteMovesItsPlayheadAndTheImageFollowsTheFramesTrack) {
    ASSERT_NE(Sprite_Get(SEQUENCED)->sequence, nullptr);
    inst->SetSprite(SEQUENCED);
    inst->image_speed = 1;
    EXPECT_EQ(inst->sequencePlayhead, 0.0f);
    CLayerSpriteElement* element = Element();
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->sprite, int(SEQUENCED));
    g_heard.clear();
    for (int step = 1; step <= 6; ++step) {
        Steps(1);
        // Half a sequence frame a step; keys of 2 frames: the image is head / 2.
        EXPECT_FLOAT_EQ(inst->sequencePlayhead, 0.5f * float(step)) << step;
        EXPECT_FLOAT_EQ(inst->sequencePlayheadPrevious, 0.5f * float(step - 1)) << step;
        EXPECT_FLOAT_EQ(inst->image_index, 0.25f * float(step)) << step;
        // The layer element plays the same sprite the same way.
        EXPECT_FLOAT_EQ(element->sequencePosition, inst->sequencePlayhead) << step;
        EXPECT_FLOAT_EQ(element->imageIndex, inst->image_index) << step;
    }
    EXPECT_TRUE(g_heard.empty()) << "the head has reached the message key, not passed it";
    Steps(1);  // 3 -> 3.5 passes the key at 3: one broadcast for each, with its own element id
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].element, double(InstanceElementId()));
    EXPECT_EQ(g_heard[1].element, double(element->id));
    for (const Heard& h : g_heard) {
        EXPECT_EQ(h.instance, kInstance);
        EXPECT_EQ(h.type, "sprite event");
        EXPECT_EQ(h.message, "half");
    }
    EXPECT_EQ(g_animationEnds[kInstance], 0) << "a sequenced sprite does not wrap its image";

    // Running off the play-once end: Animation End for the instance (the
    // element never raises one); no key covers the end, so no image shows.
    Steps(8);
    EXPECT_FLOAT_EQ(inst->sequencePlayhead, 7.5f);
    EXPECT_EQ(g_animationEnds[kInstance], 0);
    Steps(1);
    EXPECT_EQ(inst->sequencePlayhead, 8.0f);
    EXPECT_EQ(g_animationEnds[kInstance], 1);
    EXPECT_EQ(inst->image_index, -1.0f);
    EXPECT_EQ(element->sequencePosition, 8.0f);
}

TEST_F(AnimationStepTest, AScriptsImageIndexMovesTheHeadQuietlyThenItAdvances) {
    inst->SetSprite(SEQUENCED);
    inst->image_speed = 1;
    Steps(4);
    ASSERT_FLOAT_EQ(inst->sequencePlayhead, 2.0f);
    g_heard.clear();
    // Image 2.5 of 4 is 0.625 of the way: key 2.5 of the four, so half way
    // through key 2 (frames 4 to 6): head 5, then the step's half frame on.
    inst->image_index = 2.5f;
    Steps(1);
    EXPECT_FLOAT_EQ(inst->sequencePlayhead, 5.5f);
    EXPECT_FLOAT_EQ(inst->sequencePlayheadPrevious, 5.0f);
    EXPECT_FLOAT_EQ(inst->image_index, 2.75f);
    for (const Heard& h : g_heard)
        EXPECT_NE(h.element, double(InstanceElementId())) << "the jump over the key at 3 says nothing";

    // An index within the epsilon of the shown frame leaves the head be.
    inst->image_index += 1e-6f;
    Steps(1);
    EXPECT_FLOAT_EQ(inst->sequencePlayhead, 6.0f);

    // Backwards: the head runs off the start of the play-once sequence.
    inst->image_index = 0.5f;  // key 0.5 of 4: half way into key 0, head 1
    inst->image_speed = -1;
    g_animationEnds.clear();
    Steps(1);
    EXPECT_FLOAT_EQ(inst->sequencePlayhead, 0.5f);
    EXPECT_EQ(g_animationEnds[kInstance], 0);
    Steps(1);
    EXPECT_EQ(inst->sequencePlayhead, 0.0f);
    EXPECT_EQ(g_animationEnds[kInstance], 1);
}

}  // namespace

}  // namespace AnimationStep_test
