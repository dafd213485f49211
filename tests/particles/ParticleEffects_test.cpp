// Effects and the particle builtins over a fake room: the time scale, the
// private systems and types, each kind's settings and particles, and the
// builtins called by name as compiled code calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "core/Random.h"
#include "core/Timing.h"
#include "core/ObjectBase.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Particles.h"
#include "particles/Particle_Main.h"
#include "shell/GameOptions.h"
#include "support/BuiltinCalls.h"

namespace ParticleEffects_test {

namespace {

// The tests run the effects and the particle functions against hooks that answer from these
// variables, so no real room is loaded. Because the hooks read the variables each time they are
// called, a test can change the rates, the layer model or the presence of a room halfway through
// and the next call sees it. The first fixture installs the hooks and starts the particle code,
// and the second adds the function table on top, so that the same effects can be reached by name.
// Of g_room only the address is used, as a room pointer that is not null.
int g_room = 0;
bool g_layers = true;
bool g_hasRoom = true;
double g_roomSpeed = 60, g_measured = 60;
// Not reset between tests: the ids handed out start at 1 and keep rising, so no two systems are
// given the same element id.
int32_t g_elements = 0;

// Swaps the process-wide hooks and game speed for known ones and puts both back afterwards. At the
// start of each test the target and measured rates are both 60, which gives a time scale of 30 /
// 60 = 0.5; tests wanting unscaled settings set 30.
class ParticleEffects : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_particleHooks;
        savedFps = g_GameSpeedClock.GetFPS();
        g_layers = g_hasRoom = true;
        g_roomSpeed = g_measured = 60;
        ParticleHooks& h = g_particleHooks;
        // Emptying the whole struct first means that only the hooks assigned below are set,
        // whatever an earlier test left behind.
        h = ParticleHooks{};
        h.layerModel = [] { return g_layers; };
        h.currentRoom = [] { return g_hasRoom ? reinterpret_cast<CRoom*>(&g_room) : nullptr; };
        // Copies the hook assigned just above, so it must follow it. Clearing g_hasRoom then takes
        // away the current and the target room together.
        h.targetRoom = h.currentRoom;
        h.addElementAtDepth = [](CRoom*, int32_t, int32_t) { return ++g_elements; };
        h.roomSpeed = [](CRoom*) { return g_roomSpeed; };
        h.roomSize = [](CRoom*, float* w, float* hgt) {
            *w = 400;
            *hgt = 300;
            return true;
        };
        h.measuredFps = [] { return g_measured; };
        // Follows the hook assignments, so that anything the start-up asks of the room already
        // gets the fake answers.
        Particles_Init();
        g_GameSpeedClock.SetFPS(60);
        // A fixed seed makes the random choices the same on each run of a test.
        Random_SetSeed(1234);
    }
    void TearDown() override {
        // Shut down while the fake hooks are still in place; restoring them first would let the
        // shutdown reach the saved ones.
        Particles_Shutdown();
        g_GameSpeedClock.SetFPS(savedFps);
        g_particleHooks = saved;
    }
    ParticleHooks saved;
    double savedFps = 0;
};

// The scale is 30 / rate for a rate above 30, otherwise 1. The rate is the target unless target /
// measured exceeds 1.2. For 60 against 45 the ratio is 1.33, so 30 / 45 is expected; for 60
// against 55 it is 1.09, so 30 / 60. For 120 against 25 the ratio is 4.8, and the measured 25 is
// not above 30, which gives 1.
TEST_F(ParticleEffects, TheTimeScaleFollowsTheTargetAndMeasuredRates) {
    struct Case {
        bool layers, room;
        double target, measured;
        float e;
    } cases[] = {
        {true, true, 60, 60, 0.5f},           // 30 / 60
        {true, true, 30, 30, 1.0f},           // not above 30
        {true, true, 60, 45, 30.0f / 45.0f},  // 60 / 45 > 1.2: the measured rate
        {true, true, 60, 55, 0.5f},           // 60 / 55 < 1.2: the target
        {true, true, 60.7, 60, 0.5f},         // the game speed truncated
        {false, true, 60, 60, 0.5f},          // the room speed
        {false, false, 60, 60, 1.0f},         // no room
        {true, true, 120, 25, 1.0f},
    };
    for (const Case& c : cases) {
        g_layers = c.layers;
        g_hasRoom = c.room;
        g_GameSpeedClock.SetFPS(c.target);
        // The game speed and the room speed get the same target, so one expected value serves
        // whichever of the two the layer setting selects.
        g_roomSpeed = c.target;
        g_measured = c.measured;
        EXPECT_FLOAT_EQ(Effect_TimeScale(), c.e) << c.layers << " " << c.target << " " << c.measured;
    }
}

// With e = 0.5 the small ring's growth of 0.15 a step becomes 0.15 x 0.5 = 0.075, while its life
// is divided by e: 10 to 12 steps become 20 to 24. Twice the steps at half the growth reach about
// the same final size.
TEST_F(ParticleEffects, ASmallRingAtHalfSpeedGrowsSlowerAndLivesLonger) {
    Effect_Create(false, 1, 10, 20, 0, 0x00FF00);
    const int32_t above = Effect_System(false);
    ASSERT_TRUE(ParticleSystem_Exists(above));
    EXPECT_EQ(ParticleSystem_CountParticles(above), 1);
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(true)), 0);
    // A kind's sizes have neighbouring type ids: the small ring is 6 and the medium ring, used
    // further down, is 7.
    const CParticleType* ring = ParticleType_Get(6);
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(ring->sizeIncr, 0.075f);
    EXPECT_EQ(ring->lifeMin, 20);
    EXPECT_EQ(ring->lifeMax, 24);
    EXPECT_EQ(ring->shape, 6);
    EXPECT_EQ(ring->sprite, -1);
    EXPECT_FLOAT_EQ(ring->alpha2, 0.5f);
    // The particle carries the colour and starts at the point.
    const CParticleSystem* ps = ParticleSystem_Get(above);
    // Particles made without a script's emitter are still held by one, the system's first.
    const CParticle* p = ps->emitters[0]->particles[0];
    EXPECT_EQ(p->colour, 0x00FF00u);
    EXPECT_FLOAT_EQ(p->x, 10);
    EXPECT_FLOAT_EQ(p->y, 20);
    // Size 7 is medium: the medium ring type, with its growth.
    g_GameSpeedClock.SetFPS(30);
    // Target and measured rate are now both 30, so e = 1 and the values below are the unscaled
    // ones.
    g_measured = 30;
    Effect_Create(true, 1, 0, 0, 7, 0);
    EXPECT_FLOAT_EQ(ParticleType_Get(7)->sizeIncr, 0.25f);
    EXPECT_EQ(ParticleType_Get(7)->lifeMin, 13);
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(true)), 1);
}

TEST_F(ParticleEffects, TheFirstEffectMakesTheSystemsAndThirtyFiveTypes) {
    // Kinds run from 0 to 11, so 12 is the first number past them.
    Effect_Create(false, 12, 0, 0, 0, 0);  // no such kind: only the set-up
    EXPECT_TRUE(ParticleSystem_Exists(Effect_System(false)));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_System(true)));
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 0);
    // The effects hold ids 0 to 34, so the next free id is 35. A change in the number of effect
    // types would shift the ids scripts receive.
    EXPECT_EQ(ParticleType_Create(), 35) << "a script's next type comes after the effects' 35";
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_System(true))->depth, 50.0f);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_System(false))->depth, -15000.0f);
    EXPECT_EQ(ParticleSystem_Get(Effect_System(false))->removeAtRoomEnd, 0) << "persistent";
    // Gone systems and freed types are made again.
    const int32_t before = Effect_System(false);
    ParticleSystem_Destroy(before);
    ParticleType_DestroyAll();
    // Kind 6 at size 2 uses type 23, read below. The call has to notice that the system id it
    // remembers no longer exists and that its types are gone, and build both before adding the
    // star.
    Effect_Create(false, 6, 0, 0, 2, 0);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_System(false)));
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 1);
    EXPECT_EQ(ParticleType_Get(23)->shape, 4) << "large star";
    EXPECT_FLOAT_EQ(ParticleType_Get(23)->sizeMin, 1.2f);
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 0);
}

// Both rates are set to 30, so e = 1 and the lives checked at the end are unscaled. The counts
// depend on the kind and, for some kinds, on the size: kind 3 makes 75 particles small and 250
// large.
TEST_F(ParticleEffects, EachKindMakesItsParticles) {
    g_GameSpeedClock.SetFPS(30);
    g_measured = 30;
    struct Case {
        int kind, size, particles;
    } cases[] = {
        {0, 0, 21}, {1, 2, 1}, {2, 0, 1}, {3, 0, 75}, {3, 2, 250}, {4, 1, 11}, {5, 2, 16},
        {6, 0, 1},  {7, 1, 1}, {8, 2, 1}, {9, 0, 1},  {10, 2, 9},  {11, 1, 3},
    };
    for (const Case& c : cases) {
        // Without this the particles of the previous case would be added to the count.
        Effect_Clear();
        Effect_Create(false, c.kind, 100, 100, c.size, 0xFFFFFF);
        EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), c.particles) << "kind " << c.kind;
    }
    // Smoke spreads within d of the point (d = 30 large).
    Effect_Clear();
    Effect_Create(false, 4, 100, 100, 2, 0);
    const CParticleEmitter* e = ParticleSystem_Get(Effect_System(false))->emitters[0];
    // The range is half open: with the point at 100 and d = 30, x may be exactly 70 but stays
    // below 130.
    for (int i = 0; i < e->particleCount; ++i) {
        EXPECT_GE(e->particles[i]->x, 70.0f);
        EXPECT_LT(e->particles[i]->x, 130.0f);
    }
    // Rain lives room height x 0.2 / e steps and needs a room.
    EXPECT_EQ(ParticleType_Get(33)->lifeMin, 60);
    g_hasRoom = false;
    // Cleared first, so that a count of zero shows the rain made nothing and not that old smoke
    // was missing.
    Effect_Clear();
    Effect_Create(false, 10, 0, 0, 2, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 0);
}

// ---------------------------------------------------------------------------
// The builtins

class ParticleBuiltins : public ParticleEffects {
protected:
    void SetUp() override {
        ParticleEffects::SetUp();
        savedLayerMode = g_GameDataFile.layerMode;
        // Must be set before the functions are registered, since registration decides then whether
        // the layer functions are included.
        g_GameDataFile.layerMode = true;
        Function_FreeAll();
        Particles_RegisterFunctions();
    }
    void TearDown() override {
        // Undoes the set-up in reverse: the functions go first, then the layer mode, then the
        // particle code they call into.
        Function_FreeAll();
        g_GameDataFile.layerMode = savedLayerMode;
        ParticleEffects::TearDown();
    }
    static RValue N(double v) { return RValue(v); }
    bool savedLayerMode = false;
    BuiltinCalls calls;
};

TEST_F(ParticleBuiltins, TypeSettersTakeTheirArgumentsInOrder) {
    const int32_t t = static_cast<int32_t>(calls.Call("part_type_create").real);
    EXPECT_EQ(calls.Call("part_type_exists", {N(t)}).real, 1);
    calls.Call("part_type_step", {N(t), N(2), N(5)});
    calls.Call("part_type_death", {N(t), N(3), N(6)});
    // The setters change the type in place, so this one pointer shows the effect of each later
    // call.
    const CParticleType* type = ParticleType_Get(t);
    EXPECT_EQ(type->stepNumber, 2);
    EXPECT_EQ(type->stepType, 5);
    EXPECT_EQ(type->deathNumber, 3);
    EXPECT_EQ(type->deathType, 6);
    // Two alphas fill three fields: the middle one becomes the midpoint, (1 + 0) / 2 = 0.5.
    calls.Call("part_type_alpha2", {N(t), N(1), N(0)});
    EXPECT_FLOAT_EQ(type->alpha1, 1);
    EXPECT_FLOAT_EQ(type->alpha2, 0.5f);
    EXPECT_FLOAT_EQ(type->alpha3, 0);
    calls.Call("part_type_colour3", {N(t), N(0x0000FF), N(0x00FF00), N(0xFF0000)});
    EXPECT_EQ(type->colourMode, 2);
    EXPECT_EQ(type->colour[2], 0xFF0000u);
    calls.Call("part_type_color_mix", {N(t), N(1), N(2)});
    EXPECT_EQ(type->colourMode, 5);
    calls.Call("part_type_sprite", {N(t), N(4), N(0), N(1), N(1)});
    // Choosing a shape drops the sprite set on the line before, which is why the sprite is set
    // first and then expected to be -1.
    calls.Call("part_type_shape", {N(t), N(3)});
    EXPECT_EQ(type->sprite, -1);
    EXPECT_EQ(type->shape, 3);
    // After the type come the minimum, maximum, increase, wiggle and relative flag; the distinct
    // numbers would show a swap between wiggle and its neighbours.
    calls.Call("part_type_orientation", {N(t), N(1), N(2), N(3), N(4), N(1)});
    EXPECT_EQ(type->angRelative, 1);
    EXPECT_FLOAT_EQ(type->angWiggle, 4);
    // A type id that names nothing is left alone.
    calls.Call("part_type_size", {N(999), N(1), N(2), N(3), N(4)});
    EXPECT_EQ(calls.RaisedError(), "");
}

TEST_F(ParticleBuiltins, SystemsParticlesEmittersAndLayers) {
    const double system = calls.Call("part_system_create").real;
    ASSERT_GE(system, 0);
    // With an argument the function looks for a particle system asset of that number instead of
    // making an empty system, and answers -1 when there is none.
    EXPECT_EQ(calls.Call("part_system_create", {N(42)}).real, -1) << "no such asset";
    const int32_t t = static_cast<int32_t>(calls.Call("part_type_create").real);
    calls.Call("part_particles_create_colour", {N(system), N(5), N(6), N(t), N(0xABCDEF), N(4)});
    EXPECT_EQ(calls.Call("part_particles_count", {N(system)}).real, 4);
    const double e = calls.Call("part_emitter_create", {N(system)}).real;
    EXPECT_EQ(calls.Call("part_emitter_exists", {N(system), N(e)}).real, 1);
    calls.Call("part_emitter_region", {N(system), N(e), N(0), N(10), N(0), N(10), N(0), N(0)});
    // The system's count covers its emitters too: 4 particles made directly and 3 from the burst
    // give 7. Clearing the system then removes both groups.
    calls.Call("part_emitter_burst", {N(system), N(e), N(t), N(3)});
    EXPECT_EQ(calls.Call("part_particles_count", {N(system)}).real, 7);
    calls.Call("part_particles_clear", {N(system)});
    EXPECT_EQ(calls.Call("part_particles_count", {N(system)}).real, 0);
    // No layer in the (fake) room: the layer builtins answer -1.
    EXPECT_EQ(calls.Call("part_system_create_layer", {N(3)}).real, -1);
    EXPECT_EQ(calls.Call("part_system_layer", {N(system), N(3)}).real, -1);
    calls.Call("effect_create_above", {N(1), N(0), N(0), N(0), N(0)});
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 1);
    calls.Call("effect_clear");
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_System(false)), 0);
    calls.Call("part_system_destroy", {N(system)});
    EXPECT_EQ(calls.Call("part_system_exists", {N(system)}).real, 0);
}

TEST_F(ParticleBuiltins, SixtyTwoBuiltinsAndTheLayerOnesOnlyWithTheLayerModel) {
    const char* const expected[] = {"part_type_create", "part_type_colour_mix", "particle_get_info",
                                    "part_system_create_layer", "part_particles_create_colour", "effect_clear"};
    // Positions in the function table, paired by index with the names above. 61 is the last entry,
    // so asking for 62 gives null, which fixes the count at 62.
    const int at[] = {0, 21, 31, 43, 48, 61};
    for (size_t i = 0; i < std::size(at); ++i) EXPECT_STREQ(Particles_BuiltinName(at[i]), expected[i]);
    EXPECT_EQ(Particles_BuiltinName(62), nullptr);
    int id = -1;
    EXPECT_TRUE(Function_Find("part_system_layer", &id));
    // The table has to be emptied and filled again, because changing the layer mode does not take
    // out functions already registered.
    Function_FreeAll();
    g_GameDataFile.layerMode = false;
    // The game file's flag and the hook are separate switches; both are turned off so that
    // registration and system creation see the same model.
    g_layers = false;
    Particles_RegisterFunctions();
    for (const char* name : {"part_system_create_layer", "part_system_get_layer", "part_system_layer"})
        EXPECT_FALSE(Function_Find(name, &id)) << name;
    EXPECT_EQ(calls.Call("part_system_create").real, -1) << "no layer to put a system on";
}

// Builds a small game file in memory, loads its emitter and system assets, and walks the struct
// the function returns: the system, its array of emitters, and the particle type within the
// emitter.
TEST_F(ParticleBuiltins, ParticleGetInfoDescribesTheAssetInOrder) {
    twdata::ParticleEmitterAsset a;
    a.name = "spark";
    a.mode = 1;
    a.number = 5;
    a.x = 100, a.y = 50, a.width = 20, a.height = 10;
    a.lifeMin = 7, a.lifeMax = 12;
    twdata::ParticleSystemAsset sys;
    sys.name = "ps_spark";
    sys.originX = 4;
    sys.originY = 6;
    sys.drawOrder = 0;
    // Refers to the emitter by its index in the emitter list, so the one written below as entry 0
    // is the system's only emitter.
    sys.emitters = {0};
    twdata::Writer w;
    twdata::AddParticleEmitters(w, {a});
    twdata::AddParticleSystems(w, {sys});
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w.Build(&bytes, &error)) << error;
    // Finds a chunk's data by walking the file. The first 8 bytes are the outer header; each chunk
    // is then a 4-byte tag, a 4-byte length and that many bytes of data. It returns the offset of
    // the data, or 0 when the tag is absent, which cannot be a real offset as data starts at 16 at
    // the earliest.
    auto chunk = [&](const char* tag, size_t* length) -> size_t {
        for (size_t at = 8; at + 8 <= bytes.size();) {
            uint32_t n;
            // Copied rather than read through a cast pointer, since the length may lie at an
            // unaligned address.
            std::memcpy(&n, &bytes[at + 4], 4);
            if (std::memcmp(&bytes[at], tag, 4) == 0) {
                *length = n;
                return at + 8;
            }
            at += 8 + n;
        }
        return 0;
    };
    size_t psemLength = 0, psysLength = 0;
    const size_t psem = chunk("PSEM", &psemLength), psys = chunk("PSYS", &psysLength);
    // The emitters are loaded before the systems that refer to them by index.
    ASSERT_TRUE(ParticleEmitterAssets_Load(bytes.data(), bytes.size(), psem, psemLength));
    ASSERT_TRUE(ParticleSystemAssets_Load(bytes.data(), bytes.size(), psys, psysLength));

    EXPECT_EQ(calls.Call("particle_get_info", {N(7)}).Kind(), VALUE_UNDEFINED) << "no such asset: nothing";
    const RValue info = calls.Call("particle_get_info", {N(0)});
    ZVObjectBase* s = info.AsObject();
    ASSERT_NE(s, nullptr);
    auto slot = [](ZVObjectBase* o, const char* name) { return ZVObjectBase::FindSlotByName(o, name); };
    EXPECT_STREQ(slot(s, "name")->str->text, "ps_spark");
    EXPECT_EQ(slot(s, "xorigin")->real, 4);
    EXPECT_EQ(slot(s, "yorigin")->real, 6);
    // The kind is checked as well as the value, because a plain number 1 would pass the next line
    // too. Draw order 0 is reported as true.
    EXPECT_EQ(slot(s, "oldtonew")->Kind(), VALUE_BOOL);
    EXPECT_EQ(slot(s, "oldtonew")->real, 1);
    RValue* emitters = slot(s, "emitters");
    ASSERT_EQ(emitters->Kind(), VALUE_ARRAY);
    ASSERT_EQ(emitters->arr->length, 1);
    ZVObjectBase* e = emitters->arr->items[0].AsObject();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(slot(e, "name")->str->text, "spark");
    EXPECT_EQ(slot(e, "mode")->real, 1);
    // The asset gives a centre and a size, the struct gives edges: 100 - 20 / 2 = 90 for the left
    // and 50 + 10 / 2 = 55 for the bottom.
    EXPECT_EQ(slot(e, "xmin")->real, 90);
    EXPECT_EQ(slot(e, "ymax")->real, 55);
    ZVObjectBase* type = slot(e, "parttype")->AsObject();
    ASSERT_NE(type, nullptr);
    // The id is that of the particle type belonging to the loaded emitter, so it is compared with
    // the asset and not with a fixed number.
    EXPECT_EQ(slot(type, "ind")->real, ParticleEmitterAsset_Get(0)->particleType);
    EXPECT_EQ(slot(type, "life_min")->real, 7);
    EXPECT_EQ(slot(type, "life_max")->real, 12);
    ParticleAssets_Free();
}

}  // namespace

}  // namespace ParticleEffects_test
