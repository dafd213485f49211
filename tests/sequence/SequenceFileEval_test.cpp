// Track evaluation on sequences written by the data-file writer and loaded
// the way the runner loads them, placed in a room and updated as the
// sequence step updates them: the evaluated node values of parameter
// tracks set twice, of colour and image-index inheritance, of the head
// moving through a key that lasts only part of the sequence, and of a
// rotation in the local matrix, with the node tree kept between updates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Sequence_Elements.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"
#include "support/GameFile.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

void twl_Object_unused(CInstance*, CInstance*) {}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_unused)};
TestLinkage<1> g_linkage;
int FileEval_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

twdata::SequenceKeyframe Key(float frame, float length) {
    twdata::SequenceKeyframe k;
    k.frame = frame;
    k.length = length;
    k.channels.resize(1);
    return k;
}

twdata::SequenceTrack Param(const char* name, int32_t subType, float value) {
    twdata::SequenceTrack t;
    t.kind = "RealTrack";
    t.name = name;
    t.subType = subType;
    twdata::SequenceKeyframe k = Key(0, 20);
    k.channels[0].value = value;
    t.keys = {k};
    return t;
}

twdata::SequenceTrack Multiply(uint32_t colour) {
    twdata::SequenceTrack t;
    t.kind = "ColourTrack";
    t.name = "blend_multiply";
    t.subType = 10;
    twdata::SequenceKeyframe k = Key(0, 20);
    k.channels[0].colour = colour;
    t.keys = {k};
    return t;
}

twdata::SequenceTrack Graphic(const char* name, float from, float length) {
    twdata::SequenceTrack t;
    t.kind = "GraphicTrack";
    t.name = name;
    twdata::SequenceKeyframe k = Key(from, length);
    k.channels[0].index = 0;
    t.keys = {k};
    return t;
}

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(16, 16), 16);
    twdata::Sprite sprite;
    sprite.name = "spr_block";
    sprite.frames = {0};
    twdata::SpriteSet sprites;
    sprites.sprites = {sprite};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object thing;
    thing.name = "o_thing";
    twdata::AddObjects(w, {thing});

    twdata::Sequence q;
    q.name = "seq_eval";
    q.length = 20;
    // "twice": two plain rotation tracks under one graphic.
    twdata::SequenceTrack twice = Graphic("twice", 0, 20);
    twice.children = {Param("rotation", 8, 30), Param("rotation", 8, 75)};
    // "parent" multiplies by (1, 0, 1, 1) and sets image index 3; its child
    // "child" multiplies by (0.5, 0.5, 0.5, 1) and sets image index 2.
    twdata::SequenceTrack parent = Graphic("parent", 0, 20);
    twdata::SequenceTrack child = Graphic("child", 0, 20);
    child.children = {Multiply(0xFF808080u), Param("image_index", 18, 2)};
    parent.children = {Multiply(0xFFFF00FFu), Param("image_index", 18, 3), child};
    // "later": a key from 5 to 10 only.
    twdata::SequenceTrack later = Graphic("later", 5, 5);
    q.tracks = {twice, parent, later};
    twdata::AddSequences(w, {q});

    twdata::Room room;
    room.name = "r_eval";
    room.recordVersion = 2;
    twdata::RoomLayer seq = MakeLayer("Seq", 1, 3, 0);
    twdata::RoomLayerSequence placed;
    placed.name = "eval";
    placed.sequence = 0;
    placed.x = 40;
    placed.y = 30;
    seq.sequences = {placed};
    room.layers = {seq};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class SequenceFileEval : public WorldGameTest {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FileEval_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Seq");
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->elements.head, nullptr);
        ASSERT_EQ(layer->elements.head->kind, LayerElement_Sequence);
        element = static_cast<CLayerSequenceElement*>(layer->elements.head);
        instance = SequenceManager::GetInstance(element->instance);
        ASSERT_NE(instance, nullptr);
    }
    // Puts the head at a frame and updates the element as the step does.
    void EvaluateAt(float head) {
        instance->headPosition = instance->previousHeadPosition = head;
        instance->paused = 1;
        element->changeFlags |= SequenceElement_HeadSet;
        SequenceManager::UpdateElement(element, false);
    }
    // The node of the first track of that name, searched depth first.
    static TrackEvalNode* Node(TrackEvalNode* first, const char* name) {
        for (TrackEvalNode* n = first; n != nullptr; n = n->next) {
            if (n->track != nullptr && n->track->name != nullptr && std::string(n->track->name) == name) return n;
            if (TrackEvalNode* c = Node(n->firstChild, name)) return c;
        }
        return nullptr;
    }
    TrackEvalNode* Node(const char* name) { return Node(instance->evalNodes, name); }

    CLayerSequenceElement* element = nullptr;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceFileEval, TheLastOfTwoPlainParameterTracksWins) {
    EvaluateAt(2);
    TrackEvalNode* twice = Node("twice");
    ASSERT_NE(twice, nullptr);
    // The tracks are evaluated in list order: the value of the one met last stays.
    const CSequenceBaseTrack* last = nullptr;
    for (const CSequenceBaseTrack* t = twice->track->firstChild; t != nullptr; t = t->next) last = t;
    ASSERT_NE(last, nullptr);
    const float lastValue = static_cast<const CSequenceRealTrack*>(last)->Store()->KeyAs(0)->First()->value;
    EXPECT_FLOAT_EQ(twice->rotation, lastValue);
    EXPECT_TRUE(lastValue == 30.0f || lastValue == 75.0f);
}

TEST_F(SequenceFileEval, ColourMultipliesAndImageIndicesAddDownTheTree) {
    EvaluateAt(2);
    TrackEvalNode* parent = Node("parent");
    TrackEvalNode* child = Node("child");
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    const float half = 128.0f / 255.0f;
    const float parentColour[4] = {1, 0, 1, 1}, childColour[4] = {half, 0, half, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(parent->colourMultiply[c], parentColour[c], 1e-5) << c;
        EXPECT_NEAR(child->colourMultiply[c], childColour[c], 1e-5) << c;
    }
    EXPECT_FLOAT_EQ(parent->imageIndex, 3);
    EXPECT_FLOAT_EQ(child->imageIndex, 5);
}

TEST_F(SequenceFileEval, AKeyOfPartOfTheSequenceGivesItsTrackASpriteOnlyUnderTheHead) {
    const struct {
        float head;
        int32_t sprite;
    } cases[] = {{2, -1}, {5, 0}, {9.5f, 0}, {10, -1}, {15, -1}, {7, 0}};
    for (const auto& c : cases) {
        EvaluateAt(c.head);
        TrackEvalNode* later = Node("later");
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later->spriteIndex, c.sprite) << c.head;
    }
}

TEST_F(SequenceFileEval, RotationEntersTheLocalMatrixAndNodesAreKeptByPosition) {
    EvaluateAt(2);
    TrackEvalNode* twice = Node("twice");
    ASSERT_NE(twice, nullptr);
    const double radians = twice->rotation * M_PI / 180.0;
    EXPECT_NEAR(twice->matrix[0], std::cos(radians), 1e-5);
    EXPECT_NEAR(std::fabs(twice->matrix[1]), std::sin(radians), 1e-5);
    // The nodes are reused between updates, each at its track's place.
    TrackEvalNode* child = Node("child");
    TrackEvalNode* later = Node("later");
    EvaluateAt(7);
    EXPECT_EQ(Node("child"), child);
    EXPECT_EQ(Node("later"), later);
}

}  // namespace
