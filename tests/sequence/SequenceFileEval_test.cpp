// Track evaluation on sequences written by the data-file writer and loaded
// the way the runner loads them, placed in a room and updated as the
// sequence step updates them: the evaluated node values of parameter
// tracks set twice (plain and set-once), of colour and image-index
// inheritance, of the head moving through a key that lasts only part of the
// sequence, and of a rotation in the local matrix, with the node tree kept
// between updates; a room instance placed through a mirrored element and
// hidden when its key is not under the head; a nested key crossed backward;
// a looping particle key bursting at each wrap; and audio keys on the
// offline sound device, entered backward, turned and paused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/Audio_Controls.h"
#include "audio/Audio_System.h"
#include "audio/SoundSupport.h"
#include "datawriter/DataWriter.h"
#include "particles/Particle_Main.h"
#include "graphics/room/Layer.h"
#include "graphics/room/Sequence_Elements.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"
#include "support/GameFile.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace SequenceFileEval_test {

namespace {

twdata::SequenceKeyframe Key(float frame, float length) {
    twdata::SequenceKeyframe k;
    k.frame = frame;
    k.length = length;
    k.channels.resize(1);
    return k;
}

twdata::SequenceTrack Param(const char* name, int32_t subType, std::vector<float> values, bool setOnce = false) {
    twdata::SequenceTrack t;
    t.kind = "RealTrack";
    t.name = name;
    t.subType = subType;
    t.setOnce = setOnce ? 1 : 0;
    twdata::SequenceKeyframe k = Key(0, 20);
    k.channels.clear();
    for (size_t c = 0; c < values.size(); ++c) {
        twdata::SequenceChannel ch;
        ch.channel = static_cast<int32_t>(c);
        ch.value = values[c];
        k.channels.push_back(ch);
    }
    t.keys = {k};
    return t;
}
twdata::SequenceTrack Param(const char* name, int32_t subType, float value, bool setOnce = false) {
    return Param(name, subType, std::vector<float>{value}, setOnce);
}

// A track of the kind with one key naming index (sprite, sound, sequence,
// object or particle system).
twdata::SequenceTrack Keyed(const char* kind, const char* name, int32_t index, float from, float length) {
    twdata::SequenceTrack t;
    t.kind = kind;
    t.name = name;
    twdata::SequenceKeyframe k = Key(from, length);
    k.channels[0].index = index;
    k.channels[0].playbackMode = 1;  // audio: once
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
    return Keyed("GraphicTrack", name, 0, from, length);
}

// The sequences, in their indices.
enum { kEval, kInner, kThing, kBurst, kSound };
constexpr int kSoundRate = 8000, kSoundSeconds = 12;

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    // Twelve seconds of a tone, sound 0.
    sound_test::AddSoundChunks(w, {{.name = "hum"}},
                               {sound_test::MonoWav(kSoundRate * kSoundSeconds, [](int i) { return (i % 80) * 300 - 12000; },
                                                    kSoundRate)},
                               {}, "DAFL");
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
    q.playbackSpeed = 1;
    q.playbackSpeedType = 1;
    // Child tracks are listed in the reverse of their file order: the list
    // of "twice" runs 75, 30 and that of "once" 50, 20.
    // "twice": two plain rotation tracks under one graphic.
    twdata::SequenceTrack twice = Graphic("twice", 0, 20);
    twice.children = {Param("rotation", 8, 30), Param("rotation", 8, 75)};
    // "once": two set-once rotation tracks.
    twdata::SequenceTrack once = Graphic("once", 0, 20);
    once.children = {Param("rotation", 8, 20, true), Param("rotation", 8, 50, true)};
    // "nested": seq_inner from 10 to 15.
    twdata::SequenceTrack nested = Keyed("SequenceTrack", "nested", kInner, 10, 5);
    // "parent" multiplies by (1, 0, 1, 1) and sets image index 3; its child
    // "child" multiplies by (0.5, 0.5, 0.5, 1) and sets image index 2.
    twdata::SequenceTrack parent = Graphic("parent", 0, 20);
    twdata::SequenceTrack child = Graphic("child", 0, 20);
    child.children = {Multiply(0xFF808080u), Param("image_index", 18, 2)};
    parent.children = {Multiply(0xFFFF00FFu), Param("image_index", 18, 3), child};
    // "later": a key from 5 to 10 only.
    twdata::SequenceTrack later = Graphic("later", 5, 5);
    q.tracks = {twice, parent, later, once, nested};

    twdata::Sequence inner;
    inner.name = "seq_inner";
    inner.length = 10;
    inner.playbackSpeed = 1;  // as fast as seq_eval: local heads are frames into the key
    inner.playbackSpeedType = 1;
    twdata::SequenceTrack turned = Graphic("inner_turned", 0, 10);
    turned.children = {Param("rotation", 8, 45)};
    inner.tracks = {turned};

    // An instance of o_thing from 0 to 10, with rotation, scale and position tracks.
    twdata::Sequence placing;
    placing.name = "seq_thing";
    placing.length = 20;
    twdata::SequenceTrack placed = Keyed("InstanceTrack", "thing", 0, 0, 10);
    placed.children = {Param("rotation", 8, 0), Param("scale", 15, std::vector<float>{1, 1}),
                       Param("position", 14, std::vector<float>{0, 0})};
    placing.tracks = {placed};

    // A looping particle key over the whole sequence, one frame a step.
    twdata::Sequence burst;
    burst.name = "seq_burst";
    burst.length = 4;
    burst.loopmode = 1;
    burst.playbackSpeed = 1;
    burst.playbackSpeedType = 1;
    burst.tracks = {Keyed("ParticleTrack", "sparks", 0, 0, 4)};

    // Sound 0 from 10 to 30, two frames a step: an offset of n frames is n / 2 seconds.
    twdata::Sequence sound;
    sound.name = "seq_sound";
    sound.length = 60;
    sound.playbackSpeed = 2;
    sound.playbackSpeedType = 1;
    sound.tracks = {Keyed("AudioTrack", "hum", 0, 10, 20)};
    twdata::AddSequences(w, {q, inner, placing, burst, sound});

    // The burst system: one burst-mode emitter of three long-lived particles.
    twdata::ParticleEmitterAsset sparks;
    sparks.name = "sparks";
    sparks.mode = 1;
    sparks.number = 3;
    sparks.lifeMin = sparks.lifeMax = 1000;
    twdata::AddParticleEmitters(w, {sparks});
    twdata::ParticleSystemAsset system;
    system.name = "ps_sparks";
    system.emitters = {0};
    twdata::AddParticleSystems(w, {system});

    twdata::Room room;
    room.name = "r_eval";
    room.recordVersion = 2;
    twdata::RoomLayer seq = MakeLayer("Seq", 1, 3, 0);
    auto element = [](const char* name, int32_t sequence) {
        twdata::RoomLayerSequence e;
        e.name = name;
        e.sequence = sequence;
        return e;
    };
    twdata::RoomLayerSequence evaluated = element("eval", kEval);
    evaluated.x = 40;
    evaluated.y = 30;
    // Mirrored in x: the scale (-2, 3).
    twdata::RoomLayerSequence mirrored = element("thing", kThing);
    mirrored.x = 100;
    mirrored.y = 50;
    mirrored.xscale = -2;
    mirrored.yscale = 3;
    seq.sequences = {evaluated, mirrored, element("burst", kBurst), element("sound", kSound)};
    room.layers = {seq};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class SequenceFileEval : public WorldGameTest {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Run_Start();
        element = Element(kEval);
        ASSERT_NE(element, nullptr);
        instance = SequenceManager::GetInstance(element->instance);
        ASSERT_NE(instance, nullptr);
    }
    // The element playing the sequence.
    static CLayerSequenceElement* Element(int32_t sequence) {
        CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Seq");
        EXPECT_NE(layer, nullptr);
        if (layer == nullptr) return nullptr;
        for (CLayerElement* e = layer->elements.head; e != nullptr; e = e->next)
            if (e->kind == LayerElement_Sequence && static_cast<CLayerSequenceElement*>(e)->sequence == sequence)
                return static_cast<CLayerSequenceElement*>(e);
        ADD_FAILURE() << "no element plays sequence " << sequence;
        return nullptr;
    }
    static CSequenceInstance* InstanceOf(CLayerSequenceElement* e) {
        return e != nullptr ? SequenceManager::GetInstance(e->instance) : nullptr;
    }
    // Puts the head at a frame and updates the element as the step does,
    // without moving the head.
    static void EvaluateAt(CLayerSequenceElement* e, float head) {
        CSequenceInstance* i = InstanceOf(e);
        ASSERT_NE(i, nullptr);
        i->headPosition = i->previousHeadPosition = head;
        i->paused = 1;
        e->changeFlags |= SequenceElement_HeadSet;
        SequenceManager::UpdateElement(e, false);
    }
    // One step of the playing element from the head, moving by the
    // sequence's frames a step times the speed scale in the direction.
    static void StepFrom(CLayerSequenceElement* e, float head, float direction, float speedScale = 1) {
        CSequenceInstance* i = InstanceOf(e);
        ASSERT_NE(i, nullptr);
        i->headPosition = head;
        i->headDirection = direction;
        i->speedScale = speedScale;
        i->paused = 0;
        i->finished = 0;
        SequenceManager::UpdateElement(e, false);
    }
    void EvaluateAt(float head) { EvaluateAt(element, head); }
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

TEST_F(SequenceFileEval, PlainParameterTracksOverwriteAndSetOnceTracksApplyTheFirstOnce) {
    EvaluateAt(2);
    TrackEvalNode* twice = Node("twice");
    TrackEvalNode* once = Node("once");
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(once, nullptr);
    // Plain tracks: the second of the list (30, written first) overwrites the first.
    EXPECT_FLOAT_EQ(twice->rotation, 30);
    // Set-once tracks: the first of the list (50) applies, the second is skipped...
    EXPECT_FLOAT_EQ(once->rotation, 50);
    // ...and neither is applied again on later updates, even when its key changes.
    auto* first = static_cast<CSequenceRealTrack*>(once->track->firstChild);
    ASSERT_EQ(first->type, eSTT_Real);
    CRealTrackKey* key = first->Store()->KeyAs(0)->First();
    ASSERT_FLOAT_EQ(key->value, 50);
    key->value = 99;
    key->Touch();
    EvaluateAt(7);
    EXPECT_FLOAT_EQ(once->rotation, 50);
    EXPECT_EQ(once->paramFlags & (1u << eTST_Rotation), 0u) << "no track set the rotation this time";
    EXPECT_FLOAT_EQ(twice->rotation, 30);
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

TEST_F(SequenceFileEval, AMirroredElementFlipsTheInstanceXScaleAndAKeyOffTheHeadHidesIt) {
    CLayerSequenceElement* e = Element(kThing);
    CSequenceInstance* i = InstanceOf(e);
    ASSERT_NE(i, nullptr);
    EvaluateAt(e, 2);
    TrackEvalNode* node = i->evalNodes;
    ASSERT_NE(node, nullptr);
    ASSERT_GE(node->instanceID, 0);
    CInstance* thing = Get(node->instanceID);
    ASSERT_NE(thing, nullptr);
    // The world matrix S(-2, 3) with a node rotation of 0: x scale -2, y
    // scale 3 and the angle -180 less 180.
    EXPECT_FLOAT_EQ(thing->image_xscale, -2);
    EXPECT_FLOAT_EQ(thing->image_yscale, 3);
    EXPECT_FLOAT_EQ(thing->image_angle, -360);
    EXPECT_FLOAT_EQ(thing->x, 100);
    EXPECT_FLOAT_EQ(thing->y, 50);
    EXPECT_NE(thing->instanceFlags & INSTANCE_FLAG_VISIBLE, 0u);
    // At 15 the key (0 to 10) is not under the head: hidden, still in the
    // room and held by the sequence.
    const int32_t id = node->instanceID;
    EvaluateAt(e, 15);
    EXPECT_EQ(node->instanceID, -4);
    thing = Get(id);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->instanceFlags & INSTANCE_FLAG_VISIBLE, 0u);
    EXPECT_EQ(thing->instanceFlags & (SequenceInstance_InSequence | SequenceInstance_Driven),
              SequenceInstance_InSequence | SequenceInstance_Driven);
    EXPECT_EQ(thing->ownerSequence, i);
}

TEST_F(SequenceFileEval, ANestedKeyCrossedBackwardIsEvaluatedInTheSameUpdate) {
    // One step from 16 (past the key of 10 to 15) back by 3 frames to 13.
    StepFrom(element, 16, -1, 3);
    ASSERT_FLOAT_EQ(instance->headPosition, 13);
    ASSERT_FLOAT_EQ(instance->previousHeadPosition, 16);
    TrackEvalNode* nested = Node("nested");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->sequenceID, kInner);
    EXPECT_EQ(nested->sequence, SequenceManager::GetSequence(kInner));
    TrackEvalNode* inner = Node("inner_turned");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parent, nested);
    EXPECT_FLOAT_EQ(inner->rotation, 45);
    EXPECT_FLOAT_EQ(inner->lastHead, 3) << "the local head: 13 less the key's frame";
    // Back out of the key: nothing is nested.
    StepFrom(element, 10, -1, 3);
    EXPECT_EQ(nested->sequenceID, -1);
    EXPECT_EQ(nested->sequence, nullptr);
}

TEST_F(SequenceFileEval, ALoopingParticleKeyBurstsItsBurstEmitterAtEveryWrap) {
    CLayerSequenceElement* e = Element(kBurst);
    CSequenceInstance* i = InstanceOf(e);
    ASSERT_NE(i, nullptr);
    // The system the room draw makes when it first draws the key (from the
    // key's asset, stepped by the evaluation only).
    CSequence* q = SequenceManager::GetSequence(kBurst);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(q->firstTrack, nullptr);
    const int32_t system = ParticleSystem_CreateFromAsset(0, -1, true, -1);
    ASSERT_GE(system, 0);
    ParticleSystem_SetAutoDraw(system, false);
    ParticleSystem_SetAutoUpdate(system, false);
    i->particleSystems.Insert(q->firstTrack->id, system);
    const int32_t start = ParticleSystem_CountParticles(system);
    // Heads 1, 2, 3: no wrap.
    StepFrom(e, 0, 1);
    for (int s = 0; s < 2; ++s) SequenceManager::UpdateElement(e, false);
    EXPECT_FLOAT_EQ(i->headPosition, 3);
    EXPECT_EQ(ParticleSystem_CountParticles(system), start);
    // 4 wraps to 0: a burst of three; then three more steps and another wrap.
    SequenceManager::UpdateElement(e, false);
    EXPECT_FLOAT_EQ(i->headPosition, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(system), start + 3);
    for (int s = 0; s < 4; ++s) SequenceManager::UpdateElement(e, false);
    EXPECT_EQ(ParticleSystem_CountParticles(system), start + 6);
}

// ---------------------------------------------------------------------------
// Audio keys on the offline sound device

ALCdevice_struct* OfflineDevice() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, 48000); }

class SequenceFileAudio : public SequenceFileEval {
protected:
    void SetUp() override {
        Audio_SetDeviceFactory(OfflineDevice);
        SequenceFileEval::SetUp();
        if (HasFatalFailure()) return;
        // The sound system on the offline device; the sound's emitter is made
        // at the element's first update.
        Audio_InitWith(false, true);
        Audio_PrepareSounds();
        ASSERT_NE(alcGetCurrentContext(), nullptr);
        sound = Element(kSound);
        ASSERT_NE(sound, nullptr);
        StepFrom(sound, 40, -1);
        soundInstance = InstanceOf(sound);
        ASSERT_NE(soundInstance, nullptr);
        ASSERT_EQ(soundInstance->voices.size(), 1u);
    }
    void TearDown() override {
        SequenceFileEval::TearDown();
        Audio_Quit();
        Audio_FreeSoundTables();
        Audio_SetDeviceFactory(nullptr);
    }
    // One device period rendered and the sound system ticked.
    static void Period() {
        std::vector<float> out(1600 * 2, 0.0f);
        Device_Render(alcGetCurrentContext()->device, out.data(), 1600);
        Audio_Tick();
    }
    int32_t Voice() const { return soundInstance->voices.begin()->second.voice; }

    CLayerSequenceElement* sound = nullptr;
    CSequenceInstance* soundInstance = nullptr;
};

TEST_F(SequenceFileAudio, AKeyEnteredBackwardStartsFromItsEndAndATurnRestartsItAtOnce) {
    // From 40 backward two frames a step: 38 (the first update), ..., 30 are
    // past the key (10 to 30).
    for (int s = 0; s < 4; ++s) SequenceManager::UpdateElement(sound, false);
    EXPECT_FLOAT_EQ(soundInstance->headPosition, 30);
    EXPECT_EQ(Voice(), -1);
    // 28: entered backward at max(0, 20 - 1 + 10 - 28) = 1 frame, at 2 frames a second.
    SequenceManager::UpdateElement(sound, false);
    const int32_t backward = Voice();
    ASSERT_GE(backward, 0);
    EXPECT_EQ(soundInstance->voices.begin()->second.direction, -1);
    EXPECT_NEAR(Audio_SoundGetTrackPosition(backward), 0.5, 1e-3);
    EXPECT_EQ(soundInstance->evalNodes->soundIndex, backward);
    EXPECT_EQ(soundInstance->evalNodes->emitterIndex, soundInstance->voices.begin()->second.emitter);
    Period();
    EXPECT_TRUE(Audio_IsPlaying(backward));
    SequenceManager::UpdateElement(sound, false);  // 26: the same voice plays on
    EXPECT_EQ(Voice(), backward);
    // Turned: at 28 forward it is stopped and started again in the same
    // update, 28 - 10 = 18 frames in.
    StepFrom(sound, 26, 1);
    const int32_t forward = Voice();
    ASSERT_GE(forward, 0);
    EXPECT_NE(forward, backward);
    EXPECT_EQ(soundInstance->voices.begin()->second.direction, 1);
    EXPECT_NEAR(Audio_SoundGetTrackPosition(forward), 9.0, 1e-3);
    Period();
    EXPECT_FALSE(Audio_IsPlaying(backward));
    EXPECT_TRUE(Audio_IsPlaying(forward));
}

TEST_F(SequenceFileAudio, APausedInstanceReevaluatedStopsItsVoices) {
    StepFrom(sound, 18, 1);  // 20: inside the key
    const int32_t voice = Voice();
    ASSERT_GE(voice, 0);
    Period();
    EXPECT_TRUE(Audio_IsPlaying(voice));
    soundInstance->Pause();
    // Moved while paused (the element's position changed): re-evaluated
    // with no key active.
    sound->x += 5;
    sound->changeFlags |= SequenceElement_PositionChanged;
    SequenceManager::UpdateElement(sound, false);
    EXPECT_FLOAT_EQ(soundInstance->headPosition, 20) << "a paused head stays";
    EXPECT_EQ(Voice(), -1);
    Period();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    soundInstance->Play();
    Period();
    EXPECT_FALSE(Audio_IsPlaying(voice)) << "a stopped voice is not resumed";
}

}  // namespace

}  // namespace SequenceFileEval_test
