// Track evaluation and the instance resources over a fake world: room
// instances, emitters and voices recorded by the resource hooks, so each
// test reads what the evaluation did to them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/MemoryManager.h"
#include "particles/Particle_Main.h"
#include "sequence/SequenceFixture.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Step.h"

namespace SequenceEval_test {

namespace {

// One room instance as the hooks see it. An entry stays after destruction with alive false, and
// last keeps the whole of the latest update, so a test can check both which values were sent and
// which of them were marked as set.
struct FakeInstance {
    int32_t object = -1;
    int32_t layer = -1;
    uint32_t flags = 0;
    CSequenceInstance* owner = nullptr;
    bool alive = true;
    bool visible = false;
    SequenceInstanceUpdate last;
};
// The first three fields have no defaults because playOnEmitter fills them by position from {
// emitter, sound, loop }. Reordering them would silently swap the emitter and the sound.
struct FakeVoice {
    int32_t emitter, sound;
    bool loop;
    float position = 0.0f;
    bool paused = false, stopped = false;
};
// Everything the hooks record for one test. Nothing is erased from the containers: voice ids are
// indexes into voices, and the tests count instances and emitters by map size, so dead entries
// have to keep their place.
struct FakeWorld {
    std::map<int32_t, FakeInstance> instances;
    // Made instances get 100, 101 and so on. The override test relies on these exact ids, and on
    // their staying below the 100000 that it uses for a room instance.
    int32_t nextInstance = 100;
    std::map<int32_t, bool> emitters;  // id -> exists
    int32_t nextEmitter = 0;
    bool emittersFail = false;
    std::vector<FakeVoice> voices;  // voice id = index
    std::vector<int32_t> started;   // voices in start order
};
// The hook lambdas capture nothing and reach the current test's world through this pointer, so it
// has to be set for as long as they are installed.
FakeWorld* g_world = nullptr;

// Resets the resource hooks to their defaults before filling them, so no hook from an earlier
// owner remains there. In the room and script tables just one hook each is replaced and the others
// stay as they were.
void InstallFakeWorld() {
    SequenceResourceHooks& h = g_sequenceResourceHooks;
    h = SequenceResourceHooks{};
    h.createEmitter = []() -> int32_t {
        // Failure is a plausible index rather than a negative one. Since 7777 is never entered in
        // emitters, emitterExists answers false for it, and that is how the evaluation can tell.
        if (g_world->emittersFail) return 7777;  // an index that names no emitter
        g_world->emitters[g_world->nextEmitter] = true;
        return g_world->nextEmitter++;
    };
    // The count comes first because operator[] would add an entry for an unknown id and spoil the
    // tests that check emitters.size().
    h.emitterExists = [](int32_t e) { return g_world->emitters.count(e) != 0 && g_world->emitters[e]; };
    // Freeing keeps the entry and sets it to false, so the map size is the number of emitters
    // made, not the number still in use.
    h.freeEmitter = [](int32_t e) { g_world->emitters[e] = false; };
    h.playOnEmitter = [](int32_t emitter, int32_t sound, bool loop, float) -> int32_t {
        g_world->voices.push_back({emitter, sound, loop});
        const auto id = static_cast<int32_t>(g_world->voices.size() - 1);
        g_world->started.push_back(id);
        return id;
    };
    h.setTrackPosition = [](int32_t v, float s) { g_world->voices[static_cast<size_t>(v)].position = s; };
    h.pauseVoice = [](int32_t v) { g_world->voices[static_cast<size_t>(v)].paused = true; };
    h.resumeVoice = [](int32_t v) { g_world->voices[static_cast<size_t>(v)].paused = false; };
    h.voicePaused = [](int32_t v) { return g_world->voices[static_cast<size_t>(v)].paused; };
    h.createInstance = [](int32_t object, int32_t layer, CSequenceInstance* owner) -> int32_t {
        const int32_t id = g_world->nextInstance++;
        FakeInstance& f = g_world->instances[id];
        f.object = object;
        f.layer = layer;
        f.owner = owner;
        f.flags = 0x10000 | SequenceInstance_InSequence | SequenceInstance_Driven;
        return id;
    };
    // Uses find so that asking about an unknown id adds no instance. A destroyed instance is still
    // found, but counts as not live.
    h.instanceLive = [](int32_t id) {
        auto it = g_world->instances.find(id);
        return it != g_world->instances.end() && it->second.alive;
    };
    // Taking an instance sets its bits and its owner. Giving it up clears the owner and the
    // InSequence bit but leaves Driven alone, unlike releaseInstance below, which clears both
    // bits.
    h.markInstance = [](int32_t id, CSequenceInstance* owner, bool owned, bool driven) {
        FakeInstance& f = g_world->instances[id];
        if (owned) {
            f.flags |= SequenceInstance_InSequence | (driven ? SequenceInstance_Driven : 0u);
            f.owner = owner;
        } else {
            f.flags &= ~SequenceInstance_InSequence;
            f.owner = nullptr;
        }
    };
    h.updateInstance = [](int32_t id, const SequenceInstanceUpdate& u) {
        FakeInstance& f = g_world->instances[id];
        f.visible = u.visible;
        f.last = u;
    };
    // Unlike the other voice hooks, this one accepts an id that names no voice and ignores it.
    g_sequenceRoomHooks.stopVoice = [](int32_t v) {
        if (v >= 0 && static_cast<size_t>(v) < g_world->voices.size()) g_world->voices[static_cast<size_t>(v)].stopped = true;
    };
    // Both kinds of release clear the two sequence bits and the owner. The destroy argument then
    // decides whether the instance also dies, which is how the tests tell an instance the sequence
    // made from one it was only lent.
    g_sequenceScriptHooks.releaseInstance = [](int32_t id, bool destroy) {
        auto it = g_world->instances.find(id);
        if (it == g_world->instances.end()) return;
        it->second.flags &= ~(SequenceInstance_InSequence | SequenceInstance_Driven);
        it->second.owner = nullptr;
        if (destroy) it->second.alive = false;
    };
}

// Fixture that builds sequences by hand and evaluates them against the fake world. Play creates an
// instance together with its element fields; after that a test either calls Update, which goes
// through the element update and moves the head, or EvaluateAt, which sets the head itself. The
// test then reads the evaluation nodes and the world.
class SequenceEvalTest : public SequenceFixture {
protected:
    // The hook tables are copied before InstallFakeWorld overwrites them, so TearDown can put back
    // what was there.
    void SetUp() override {
        SequenceFixture::SetUp();
        savedResources = g_sequenceResourceHooks;
        savedRoom = g_sequenceRoomHooks;
        savedScript = g_sequenceScriptHooks;
        g_world = &world;
        InstallFakeWorld();
    }
    void TearDown() override {
        // Instances go first, while the fake hooks and g_world are still in place, because
        // destroying one stops voices, frees emitters and releases room instances through them. A
        // test that destroys its instance itself must clear made, or it would be destroyed a
        // second time here.
        for (CSequenceInstance* i : made) SequenceManager::DestroyInstance(i);
        made.clear();
        KeyframePath_Reset();
        g_sequenceResourceHooks = savedResources;
        g_sequenceRoomHooks = savedRoom;
        g_sequenceScriptHooks = savedScript;
        g_world = nullptr;
        SequenceFixture::TearDown();
    }

    CSequence* NewSequence(float length, int32_t loopmode = eSLM_Once, float speed = 1.0f) {
        CSequence* q = SequenceManager::CreateSequence();
        q->length = length;
        q->loopmode = loopmode;
        q->playbackSpeed = speed;
        q->playbackSpeedType = 1;
        return q;
    }
    // A track of the type; added under parent, else at the end of the sequence's list.
    static CSequenceBaseTrack* AddTrack(CSequence* q, CSequenceBaseTrack* parent, int32_t type, const char* name = nullptr) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        if (name != nullptr) {
            t->name = MemStrDup(name);
            // The name has to be set before this call, which takes the track's parameter, such as
            // rotation or position, from it.
            t->SubTypeFromName();
        }
        // Appended, so tracks are listed in the order they are added.
        CSequenceBaseTrack*& last = parent != nullptr ? parent->lastChild : q->lastTrack;
        // References to the container's own list ends, so the assignments below update the parent
        // or the sequence directly. For the first track both are null and both end up pointing at
        // it.
        CSequenceBaseTrack*& head = parent != nullptr ? parent->firstChild : q->firstTrack;
        t->prev = last;
        if (last != nullptr) last->next = t;
        if (head == nullptr) head = t;
        // Has to come after the old tail was used for prev and next; otherwise the track would be
        // linked to itself.
        last = t;
        t->parent = parent;
        // Only a top-level track names its sequence; a nested one is reached through its parent.
        t->ownerSequence = parent != nullptr ? nullptr : q;
        // The collector is told of the new reference from the container to the track. The cast
        // gives both branches of the conditional one common pointer type.
        GC_WriteBarrier(parent != nullptr ? static_cast<ZVObjectBase*>(parent) : q, t);
        return t;
    }
    // A key with one payload on channel 0.
    static CTrackKeyBase* Key(CSequenceBaseTrack* t, float frame, float length, CTrackKeyBase* payload,
                              int32_t channel = 0) {
        auto* map = new KeyChannelMap(2);
        // The channel is stored twice, in the payload and as the map's key, and the two have to
        // agree.
        payload->channel = channel;
        map->Insert(channel, payload);
        EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(frame, length, false, false, map));
        return payload;
    }
    static CRealTrackKey* Real(float v) {
        auto* k = new CRealTrackKey();
        k->value = v;
        return k;
    }
    static CColorTrackKey* Colour(uint32_t c) {
        auto* k = new CColorTrackKey();
        k->colour = static_cast<int32_t>(c);
        return k;
    }
    // A real parameter track under parent with one constant key over the sequence.
    CSequenceBaseTrack* RealParam(CSequence* q, CSequenceBaseTrack* parent, const char* name, std::vector<float> values,
                                  bool setOnce = false) {
        // The index of a value is its channel, so position with {10, 20} puts x on channel 0 and y
        // on channel 1.
        CSequenceBaseTrack* t = AddTrack(q, parent, eSTT_Real, name);
        t->setOnce = setOnce ? 1 : 0;
        auto* map = new KeyChannelMap(2);
        for (size_t c = 0; c < values.size(); ++c) {
            CRealTrackKey* k = Real(values[c]);
            k->channel = static_cast<int32_t>(c);
            map->Insert(static_cast<int32_t>(c), k);
        }
        // The key runs from frame 0 for the length the sequence has now, so the length must be set
        // before the parameter is added.
        EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(0, q->length, false, false, map));
        return t;
    }

    // Creates the instance without evaluating anything: nodes, emitters and room instances appear
    // with the first Update or EvaluateAt. Both heads start equal, so no frames count as passed
    // yet. The entries in made and fields share an index, which Update and Fields use to pair
    // them.
    CSequenceInstance* Play(CSequence* q, float head = 0.0f) {
        CSequenceInstance* i = SequenceManager::CreateInstance();
        i->sequenceIndex = q->index;
        i->headPosition = i->previousHeadPosition = head;
        made.push_back(i);
        // Held by pointer so that the address given to an element reference stays the same when a
        // later Play grows the vector.
        fields.push_back(std::make_unique<SequenceElementFields>());
        fields.back()->instance = i->id;
        fields.back()->sequence = q->index;
        return i;
    }
    // One update of the instance's element (the last one made by Play for it).
    void Update(CSequenceInstance* i, bool drawCall = false) {
        for (size_t k = 0; k < made.size(); ++k)
            if (made[k] == i) {
                SequenceElementRef ref;
                ref.fields = fields[k].get();
                ref.id = static_cast<int32_t>(k);
                // An arbitrary layer, but the position test expects made instances to report this
                // same number.
                ref.layerId = 3;
                SequenceManager::UpdateElement(ref, drawCall);
            }
    }
    SequenceElementFields& Fields(CSequenceInstance* i) {
        for (size_t k = 0; k < made.size(); ++k)
            if (made[k] == i) return *fields[k];
        return *fields[0];
    }
    // Evaluates at a head directly (no step), with the element's matrix.
    void EvaluateAt(CSequenceInstance* i, float head, float previous, float direction,
                    const float* matrix = nullptr) {
        CSequence* q = SequenceManager::GetSequence(i->sequenceIndex);
        // The heads are written to the instance as well as passed along, so both views agree. No
        // step runs, which lets a test jump to any head in either direction.
        i->headPosition = head;
        i->previousHeadPosition = previous;
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        SequenceElementRef ref;
        ref.fields = &Fields(i);
        // Keeps the sequence's path open until the evaluation returns. Emitters and made instances
        // are kept per path, so the scope must be opened before the call.
        KeyframePathScope path(q);
        Sequence_EvaluateInstance(ref, q, i, matrix != nullptr ? matrix : identity, head, previous, direction);
    }

    FakeWorld world;
    std::vector<CSequenceInstance*> made;
    std::vector<std::unique_ptr<SequenceElementFields>> fields;
    SequenceResourceHooks savedResources;
    SequenceRoomHooks savedRoom;
    SequenceScriptHooks savedScript;
};

// ---------------------------------------------------------------------------
// Parameters and inheritance

TEST_P(SequenceEvalTest, PlainParameterTracksOverwriteAndSetOnceTracksApplyTheFirstOnce) {
    // Two groups with two rotation tracks each: plain tracks are applied in list order, so 20
    // replaces 10, while of the set-once pair 30 is applied and 40 is not.
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* plain = AddTrack(q, nullptr, eSTT_Group);
    RealParam(q, plain, "rotation", {10});
    RealParam(q, plain, "rotation", {20});
    CSequenceBaseTrack* once = AddTrack(q, nullptr, eSTT_Group);
    CSequenceBaseTrack* first = RealParam(q, once, "rotation", {30}, true);
    RealParam(q, once, "rotation", {40}, true);
    CSequenceInstance* i = Play(q);
    EvaluateAt(i, 1, 0, 1);
    TrackEvalNode* a = i->evalNodes;
    ASSERT_NE(a, nullptr);
    TrackEvalNode* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->track, plain);
    EXPECT_FLOAT_EQ(a->rotation, 20) << "the later plain track wins";
    EXPECT_FLOAT_EQ(b->rotation, 30) << "the first set-once track applies";
    // A changed value of the set-once track is not applied again on later updates.
    static_cast<CRealTrackKey*>(first->GetKeyframeStore()->keys[0]->GetFirstChannel())->value = 99;
    // The value was written straight into the payload, so the key and its store are touched by
    // hand. The 30 expected below then shows the set-once rule and not an edit that went
    // unnoticed.
    first->GetKeyframeStore()->keys[0]->Touch();
    first->GetKeyframeStore()->Touch();
    EvaluateAt(i, 2, 1, 1);
    EXPECT_FLOAT_EQ(b->rotation, 30);
    EXPECT_EQ(i->evalNodes, a) << "nodes are reused by position";
    EXPECT_EQ(a->next, b);
}

TEST_P(SequenceEvalTest, ChildrenCombineColourMultiplyAndImageIndexWithTheirParent) {
    // Colours multiply per component and image indexes add. The child gets 128/255 * 1 for red,
    // 128/255 * 0 = 0 for green, and 2 + 3 = 5 for the index.
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* group = AddTrack(q, nullptr, eSTT_Group);
    CSequenceBaseTrack* mul = AddTrack(q, group, eSTT_Color, "blend_multiply");
    Key(mul, 0, 30, Colour(0xFF808080u));  // alpha 1, red, green, blue 128/255
    RealParam(q, group, "image_index", {2});
    CSequenceBaseTrack* child = AddTrack(q, group, eSTT_Graphic);
    CSequenceBaseTrack* childMul = AddTrack(q, child, eSTT_Color, "blend_multiply");
    Key(childMul, 0, 30, Colour(0xFFFF00FFu));  // (1, 0, 1, 1)
    RealParam(q, child, "image_index", {3});
    CSequenceBaseTrack* plainChild = AddTrack(q, group, eSTT_Graphic);
    CSequenceInstance* i = Play(q);
    EvaluateAt(i, 1, 0, 1);
    TrackEvalNode* g = i->evalNodes;
    ASSERT_NE(g, nullptr);
    // The group's two parameter tracks were added before the graphic tracks, yet the first child
    // node is a graphic track's: parameters write into their parent's node and get none of their
    // own.
    TrackEvalNode* c = g->firstChild;
    ASSERT_NE(c, nullptr);
    const float half = 128.0f / 255.0f;
    EXPECT_FLOAT_EQ(c->colourMultiply[0], half);
    EXPECT_FLOAT_EQ(c->colourMultiply[1], 0.0f);
    EXPECT_FLOAT_EQ(c->colourMultiply[2], half);
    EXPECT_FLOAT_EQ(c->colourMultiply[3], 1.0f);
    EXPECT_FLOAT_EQ(c->imageIndex, 5.0f);
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->track, plainChild);
    EXPECT_FLOAT_EQ(c->next->colourMultiply[1], half) << "a child without the parameter takes the parent's";
    EXPECT_FLOAT_EQ(c->next->imageIndex, 2.0f);
    // The inherited parameter is also flagged on the child, so code that tests the flag treats it
    // like one the child has itself.
    EXPECT_NE(c->next->paramFlags & (1u << eTST_BlendMultiply), 0u);
}

TEST_P(SequenceEvalTest, APositionTrackMovesTheNodeMatrixAndChildrenFollowThroughTheWorldMatrix) {
    // The group moves by (10, 20) and the instance track by (1, 2) within it, so the room instance
    // lands at (11, 22). The group's own matrix holds just its own offset, with x in element 12.
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* group = AddTrack(q, nullptr, eSTT_Group);
    RealParam(q, group, "position", {10, 20});
    CSequenceBaseTrack* inst = AddTrack(q, group, eSTT_Instance);
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 4;
    Key(inst, 0, 30, key);
    RealParam(q, inst, "position", {1, 2});
    CSequenceInstance* i = Play(q);
    Update(i);  // first update: the instance is made
    ASSERT_EQ(world.instances.size(), 1u);
    FakeInstance& f = world.instances.begin()->second;
    EXPECT_EQ(f.object, 4);
    EXPECT_EQ(f.layer, 3) << "made on the element's layer";
    EXPECT_TRUE(f.visible);
    ASSERT_TRUE(f.last.setPosition);
    EXPECT_FLOAT_EQ(f.last.x, 11);
    EXPECT_FLOAT_EQ(f.last.y, 22);
    EXPECT_FLOAT_EQ(i->evalNodes->matrix[12], 10);
}

// ---------------------------------------------------------------------------
// Instance tracks

TEST_P(SequenceEvalTest, AMirroredWorldMatrixFlipsTheXScaleAndTurnsTheAngle) {
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* inst = AddTrack(q, nullptr, eSTT_Instance);
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 1;
    Key(inst, 0, 30, key);
    RealParam(q, inst, "rotation", {0});
    RealParam(q, inst, "scale", {1, 1});
    CSequenceInstance* i = Play(q);
    Update(i);
    ASSERT_EQ(world.instances.size(), 1u);
    const float sx = 2.0f, sy = 3.0f;
    // Scales x by -2 and y by 3. With keyed scales of 1 and a keyed rotation of 0, the whole
    // result comes from this matrix.
    const float mirrored[16] = {-sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EvaluateAt(i, 2, 1, 1, mirrored);
    const SequenceInstanceUpdate& u = world.instances.begin()->second.last;
    ASSERT_TRUE(u.setScale);
    ASSERT_TRUE(u.setAngle);
    EXPECT_FLOAT_EQ(u.xscale, -sx);
    EXPECT_FLOAT_EQ(u.yscale, sy);
    // A full turn rather than 0. It points the same way, but the test compares the raw number, so
    // reducing the angle to one turn would fail here.
    EXPECT_FLOAT_EQ(u.angle, -360.0f);
}

TEST_P(SequenceEvalTest, AnInstanceKeyNotUnderTheHeadHidesItsInstanceWhichStaysOwned) {
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* inst = AddTrack(q, nullptr, eSTT_Instance);
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 1;
    // The key covers frames 0 to 5, so the jump to head 10 below leaves it. The instance is then
    // hidden but neither destroyed nor released; only the node stops naming it.
    Key(inst, 0, 5, key);
    CSequenceInstance* i = Play(q);
    Update(i);
    ASSERT_EQ(world.instances.size(), 1u);
    FakeInstance& f = world.instances.begin()->second;
    EXPECT_TRUE(f.visible);
    EXPECT_EQ(i->evalNodes->instanceID, world.instances.begin()->first);
    EvaluateAt(i, 10, 9, 1);
    EXPECT_FALSE(f.visible);
    EXPECT_TRUE(f.alive);
    EXPECT_EQ(f.owner, i);
    EXPECT_EQ(f.flags & (SequenceInstance_InSequence | SequenceInstance_Driven),
              SequenceInstance_InSequence | SequenceInstance_Driven);
    EXPECT_EQ(i->evalNodes->instanceID, -4);
}

TEST_P(SequenceEvalTest, PausingReleasesOwnedInstancesAndTheNextEvaluationTakesThemBack) {
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* inst = AddTrack(q, nullptr, eSTT_Instance);
    auto* key = new CInstanceTrackKey();
    key->objectIndex = 1;
    Key(inst, 0, 30, key);
    CSequenceInstance* i = Play(q);
    Update(i);
    FakeInstance& f = world.instances.begin()->second;
    // Pausing gives up the owner and the InSequence bit at once, but the instance lives on. Play
    // alone does not undo this: the marking belongs to the evaluation, so it returns with the next
    // Update.
    i->Pause();
    EXPECT_EQ(f.flags & SequenceInstance_InSequence, 0u);
    EXPECT_EQ(f.owner, nullptr);
    i->Play();
    EXPECT_EQ(f.flags & SequenceInstance_InSequence, 0u) << "play does not mark them again";
    Update(i);
    EXPECT_EQ(f.owner, i);
    EXPECT_NE(f.flags & SequenceInstance_InSequence, 0u);
}

TEST_P(SequenceEvalTest, OverridesInstallAnInstanceOrAnObjectAndDestructionSparesInstalledInstances) {
    // Two keys in a row, for objects 1 and 2, let each kind of override be tried on one key while
    // the other is left alone.
    CSequence* q = NewSequence(30);
    CSequenceBaseTrack* inst = AddTrack(q, nullptr, eSTT_Instance);
    auto* a = new CInstanceTrackKey();
    a->objectIndex = 1;
    Key(inst, 0, 10, a);
    auto* b = new CInstanceTrackKey();
    b->objectIndex = 2;
    Key(inst, 10, 10, b);
    CSequenceInstance* i = Play(q);
    Update(i);
    // The first update makes the instances of both keys, although the head has not reached the
    // second one, which starts at frame 10.
    ASSERT_EQ(world.instances.size(), 2u);
    const int32_t createdA = 100, createdB = 101;
    // An existing room instance (id 100000 and up) replaces the keys of object 1.
    world.instances[100000] = FakeInstance{};
    {
        // CreateTrackInstances is called directly here, so the test has to open the path itself.
        // Each block ends its scope before the next call.
        KeyframePathScope path(q);
        i->CreateTrackInstances(q->firstTrack, 1, 100000, -1);
    }
    EXPECT_FALSE(world.instances[createdA].alive) << "the instance the sequence made is destroyed";
    // An object index replaces the keys of object 2: made when the key is reached again.
    {
        KeyframePathScope path(q);
        i->CreateTrackInstances(q->firstTrack, 2, 9, -1);
    }
    EXPECT_FALSE(world.instances[createdB].alive);
    // The three entries are 100 and 101, both dead but kept, and the installed 100000. Object 9
    // has no instance until the call with -1 below makes the missing ones.
    EXPECT_EQ(world.instances.size(), 3u) << "nothing made yet";
    {
        KeyframePathScope path(q);
        i->CreateTrackInstances(q->firstTrack, -1, -1, -1);
    }
    ASSERT_EQ(world.instances.size(), 4u);
    // The newest id, here 102, since the counter has already moved on.
    const int32_t made9 = world.nextInstance - 1;
    EXPECT_EQ(world.instances[made9].object, 9);
    // The evaluation is what takes hold of the installed instance. Without this update there would
    // be no ownership for the destruction below to give back.
    Update(i);
    EXPECT_EQ(world.instances[100000].owner, i);
    SequenceManager::DestroyInstance(i);
    made.clear();
    EXPECT_TRUE(world.instances[100000].alive) << "an installed instance is never destroyed by the sequence";
    EXPECT_EQ(world.instances[100000].flags & (SequenceInstance_InSequence | SequenceInstance_Driven), 0u);
    EXPECT_EQ(world.instances[100000].owner, nullptr);
    EXPECT_FALSE(world.instances[made9].alive) << "an instance made for an override object is the sequence's";
}

// ---------------------------------------------------------------------------
// Audio tracks

TEST_P(SequenceEvalTest, AudioKeysStartVoicesAtTheirOffsetInEitherDirection) {
    // The playback speed of 2 matters because start offsets are frames divided by it: the tests
    // below would not notice a missing division at speed 1.
    CSequence* q = NewSequence(60, eSLM_PingPong, 2.0f);
    CSequenceBaseTrack* audio = AddTrack(q, nullptr, eSTT_Audio);
    auto* key = new CAudioTrackKey();
    key->soundIndex = 5;
    key->playbackMode = 0;
    // Covers frames 10 to 30, so heads 25, 26 and 27 lie inside and 40 outside.
    Key(audio, 10, 20, key);
    CSequenceInstance* i = Play(q);
    i->speedScale = 1.0f;
    Update(i);  // first update: the emitter
    ASSERT_EQ(world.emitters.size(), 1u);
    world.started.clear();
    // Entered backward at 25: max(0, 20 - 1 + 10 - 25) = 4 frames, at 2 frames a second.
    EvaluateAt(i, 25, 26, -1);
    ASSERT_EQ(world.started.size(), 1u);
    const int32_t backward = world.started[0];
    EXPECT_FLOAT_EQ(world.voices[backward].position, 2.0f);
    EXPECT_TRUE(world.voices[backward].loop);
    EXPECT_EQ(world.voices[backward].sound, 5);
    EXPECT_EQ(i->evalNodes->soundIndex, backward);
    // The direction changes while it plays: stopped and started again from the forward offset.
    EvaluateAt(i, 26, 25, 1);
    EXPECT_TRUE(world.voices[backward].stopped);
    ASSERT_EQ(world.started.size(), 2u);
    // Forward from the key's start: (26 - 10) / 2 = 8 seconds, against the 2 seconds counted back
    // from the key's end.
    EXPECT_FLOAT_EQ(world.voices[world.started[1]].position, 8.0f);
    // Playing on in the same direction keeps the voice.
    EvaluateAt(i, 27, 26, 1);
    EXPECT_EQ(world.started.size(), 2u);
    // Leaving the key stops it.
    EvaluateAt(i, 40, 27, 1);
    EXPECT_TRUE(world.voices[world.started[1]].stopped);
}

TEST_P(SequenceEvalTest, APausedInstanceReevaluatedStopsItsVoicesAndPlayResumesOnlyPausedOnes) {
    CSequence* q = NewSequence(60, eSLM_Loop);
    CSequenceBaseTrack* audio = AddTrack(q, nullptr, eSTT_Audio);
    auto* key = new CAudioTrackKey();
    key->soundIndex = 1;
    Key(audio, 0, 60, key);
    auto* other = new CAudioTrackKey();
    other->soundIndex = 2;
    other->channel = 1;
    // A second channel put into the existing key, which gives one key two voices.
    audio->GetKeyframeStore()->keys[0]->channels->Insert(1, other);
    CSequenceInstance* i = Play(q);
    Update(i);
    // The first update makes the emitters; by the end of the second both voices have started.
    Update(i);
    ASSERT_EQ(world.started.size(), 2u);
    // One voice was paused by someone else before the sequence pauses.
    world.voices[0].paused = true;
    i->Pause();
    EXPECT_TRUE(world.voices[0].paused);
    EXPECT_TRUE(world.voices[1].paused);
    world.voices[0].paused = false;  // resumed elsewhere while the sequence is paused
    // Play now meets one voice that is running and one that is paused, and has to resume the
    // second.
    i->Play();
    EXPECT_FALSE(world.voices[1].paused) << "the sequence's paused voice resumes";
    // Paused again, then moved by a script: no key counts as active.
    i->Pause();
    // The flag is set in the fields that Update hands over, which gets a paused element evaluated
    // again. That evaluation stops the voices instead of leaving them paused.
    Fields(i).changeFlags = SequenceElement_PositionChanged;
    Update(i);
    EXPECT_TRUE(world.voices[0].stopped);
    EXPECT_TRUE(world.voices[1].stopped);
}

TEST_P(SequenceEvalTest, ASequenceNestedTwiceHasAnEmitterPerPathAndAFailedEmitterLeavesItsChannelSilent) {
    // One audio track is reached through two keys of the outer sequence, at 0 and at 20. The track
    // is the same both times, so only the path tells the two uses apart.
    CSequence* inner = NewSequence(10);
    CSequenceBaseTrack* audio = AddTrack(inner, nullptr, eSTT_Audio);
    auto* key = new CAudioTrackKey();
    key->soundIndex = 3;
    Key(audio, 0, 10, key);
    CSequence* outer = NewSequence(40);
    CSequenceBaseTrack* nest = AddTrack(outer, nullptr, eSTT_Sequence);
    for (float at : {0.0f, 20.0f}) {
        auto* k = new CSequenceTrackKey();
        k->sequenceIndex = inner->index;
        Key(nest, at, 10, k);
    }
    CSequenceInstance* i = Play(outer);
    Update(i);
    EXPECT_EQ(i->voices.size(), 2u);
    EXPECT_EQ(world.emitters.size(), 2u);
    // At head 2 the first nesting plays on its own emitter.
    Update(i);
    // Both emitters exist by now, but just the nesting under the head has a voice.
    ASSERT_EQ(world.started.size(), 1u);
    const int32_t firstEmitter = world.voices[world.started[0]].emitter;
    // Head 22 lies in the second key, at local head 22 - 20 = 2.
    EvaluateAt(i, 22, 21, 1);
    ASSERT_EQ(world.started.size(), 2u);
    EXPECT_NE(world.voices[world.started[1]].emitter, firstEmitter);

    world.emittersFail = true;
    // Plays the inner sequence on its own while createEmitter fails. The second update is the one
    // that would start a voice, so both are needed to show that none does.
    CSequenceInstance* silent = Play(inner);
    Update(silent);
    Update(silent);
    EXPECT_TRUE(silent->voices.empty());
    EXPECT_EQ(world.started.size(), 2u) << "no voice without an emitter";
}

TEST_P(SequenceEvalTest, DestroyingAnInstanceStopsItsVoicesAndFreesItsEmitters) {
    CSequence* q = NewSequence(60);
    CSequenceBaseTrack* audio = AddTrack(q, nullptr, eSTT_Audio);
    auto* key = new CAudioTrackKey();
    key->soundIndex = 1;
    Key(audio, 0, 60, key);
    CSequenceInstance* i = Play(q);
    Update(i);
    Update(i);
    ASSERT_EQ(world.started.size(), 1u);
    SequenceManager::DestroyInstance(i);
    // The instance is gone, so TearDown must not see it again.
    made.clear();
    EXPECT_TRUE(world.voices[0].stopped);
    EXPECT_FALSE(world.emitters[0]);
}

// ---------------------------------------------------------------------------
// Nested sequences and particles

TEST_P(SequenceEvalTest, ANestedKeyCrossedBackwardIsEvaluatedAtItsLocalHead) {
    CSequence* inner = NewSequence(10);
    CSequenceBaseTrack* g = AddTrack(inner, nullptr, eSTT_Group);
    RealParam(inner, g, "rotation", {45});
    CSequence* outer = NewSequence(40);
    outer->playbackSpeed = 1.0f;
    CSequenceBaseTrack* nest = AddTrack(outer, nullptr, eSTT_Sequence);
    auto* k = new CSequenceTrackKey();
    k->sequenceIndex = inner->index;
    Key(nest, 10, 10, k);
    CSequenceInstance* i = Play(outer);
    // From 21 (past the key) back to 18 (inside it).
    EvaluateAt(i, 18, 21, -1);
    TrackEvalNode* n = i->evalNodes;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->sequence, inner);
    EXPECT_EQ(n->sequenceID, inner->index);
    ASSERT_NE(n->firstChild, nullptr);
    EXPECT_FLOAT_EQ(n->firstChild->rotation, 45);
    EXPECT_FLOAT_EQ(n->firstChild->lastHead, 8.0f) << "the local head is head - key frame";
    // Outside the key nothing is nested.
    EvaluateAt(i, 30, 29, 1);
    // The same node is kept when the head leaves the key at 30, but its nested sequence is
    // cleared.
    EXPECT_EQ(n->sequence, nullptr);
    EXPECT_EQ(n->sequenceID, -1);
}

// Serves twice: its address stands in for the current room, and its value counts up the element
// ids that addElementAtDepth returns. It sits outside the test because the hook lambdas capture
// nothing.
int g_partHooksLayer = 0;

TEST_P(SequenceEvalTest, ALoopingParticleKeyBurstsItsBurstEmittersOnEveryWrap) {
    ParticleHooks savedParticles = g_particleHooks;
    // A fake room: no hook a loaded game left installed may reach it.
    g_particleHooks = ParticleHooks{};
    g_particleHooks.layerModel = [] { return true; };
    g_particleHooks.currentRoom = [] { return reinterpret_cast<CRoom*>(&g_partHooksLayer); };
    g_particleHooks.addElementAtDepth = [](CRoom*, int32_t, int32_t) { return ++g_partHooksLayer; };
    Particles_Init();
    const int32_t type = ParticleType_Create();
    // Longer than the eight updates of the test, so no particle dies and the count is the sum of
    // all bursts.
    ParticleType_Get(type)->lifeMin = ParticleType_Get(type)->lifeMax = 100;
    const int32_t system = ParticleSystem_Create(-1, true);
    ASSERT_GE(system, 0);
    const int32_t e = ParticleEmitter_Create(system);
    CParticleEmitter* em = ParticleEmitter_Get(system, e);
    em->mode = 1;
    em->number = 3;
    em->particleType = type;

    CSequence* q = NewSequence(4, eSLM_Loop);
    CSequenceBaseTrack* part = AddTrack(q, nullptr, eSTT_Particle);
    Key(part, 0, 4, new CParticleTrackKey());
    CSequenceInstance* i = Play(q);
    // Links the track to the system made above, so the evaluation bursts this one and the test can
    // count its particles.
    i->particleSystems.Insert(part->id, system);
    Update(i);  // head 1
    // Starting to play is not a wrap, so nothing has burst yet.
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    for (int s = 0; s < 3; ++s) Update(i);  // head 2, 3, then 4 wraps to 0
    EXPECT_EQ(ParticleSystem_CountParticles(system), 3);
    // Heads 1, 2, 3 and the next wrap to 0: one more burst of 3, making 6.
    for (int s = 0; s < 4; ++s) Update(i);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 6) << "a burst at every wrap";
    SequenceManager::DestroyInstance(i);
    made.clear();
    EXPECT_FALSE(ParticleSystem_Exists(system)) << "the instance's systems go with it";
    // Comes after the instance is destroyed, because destroying it also removes its particle
    // system. The saved hooks return last, once nothing of the fake room is in use.
    Particles_Shutdown();
    g_particleHooks = savedParticles;
}

// Runs each test above twice, with false and with true. File-level state outlives a run, so
// g_partHooksLayer goes on counting and no test may expect a fixed id from it.
INSTANTIATE_TEST_SUITE_P(Collector, SequenceEvalTest, ::testing::Bool());

}  // namespace

}  // namespace SequenceEval_test
