/*
 * Builds the linkage table that the tests run on and gives them queries over the harness's
 * records. The table is filled with the game's functions, handed to the player fixture to change,
 * then partly restored by name prefix. A projectile's create event is swapped for one that binds a
 * recorder, whose calls collect in g_hits until the next SetUp. Run drives frames through Play,
 * and the queries filter what the harness logged.
 */
#include "gamecode/props/FixedPropsFixture.h"

#include <cstring>

#include "world/Instance.h"

namespace fixedprops {

std::vector<HitCall> g_hits;

namespace {

bool StartsWith(const char* s, const char* prefix) { return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Logs -1 as the frame without a current harness, and -1 as the argument when called with none;
// result goes back untouched.
RValue& HitEnemyRecorder(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) {
    GameHarness* h = GameHarness::Current();
    g_hits.push_back({h != nullptr ? h->Frame() : -1, self->id, argc > 0 ? args[0]->AsReal() : -1});
    return result;
}

void ShotCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("test_shot_create", self);
    twl::Code body(frame, self, other);
    twl::me[game::hit_enemy] = twl::Method(&HitEnemyRecorder, self);
}

}  // namespace

int FixedPropsLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    // Copied before PlayerLinkage runs, since afterwards the table may no longer hold the game's
    // own pointers.
    std::vector<void*> own(linkage->scriptEntryCount);
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i) own[i] = linkage->scripts[i].function;
    movetest::PlayerLinkage(linkage);
    // Every platform, ladder and item box, with their methods.
    static const char* const kKept[] = {"twl_Object_o_plat", "twl_Object_o_ladder_", "twl_Object_o_box_",
                                        "twl_Script_open_twl_Object_o_plat09_", "twl_Script_hide_twl_Object_o_box_",
                                        "twl_Script_init_twl_Object_o_box_fly_"};
    // Matching is by prefix, so "twl_Object_o_plat" also restores the events of o_plat09.
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        for (const char* k : kKept)
            if (StartsWith(linkage->scripts[i].name, k)) linkage->scripts[i].function = own[i];
    linkage->scripts[zandorin::code::twl_Object_o_bullet_p_Create_0].function = reinterpret_cast<void*>(&ShotCreate);
    return 0;
}

void FixedPropsTest::SetUp() {
    // The list is global and would otherwise carry hits over from an earlier test.
    g_hits.clear();
    PlayerTest::SetUp();
}

void FixedPropsTest::Run(int frames, const std::function<movetest::Keys(int)>& keys, const std::function<void(int)>& after) {
    Play(
        frames,
        [&](int step) {
            // Advanced inside the key callback, so it moves even when the caller passes no keys.
            game.SetGlobal("time", Time() + 1);
            return keys ? keys(step) : movetest::Keys{};
        },
        after);
}

std::vector<InstanceRecord> FixedPropsTest::MadeSince(int64_t since, int object) const {
    std::vector<InstanceRecord> out;
    // Strictly later: an instance recorded in frame since itself is left out.
    for (const InstanceRecord& r : game.Created())
        if (r.object == object && r.frame > since) out.push_back(r);
    return out;
}

int64_t FixedPropsTest::GoneAt(int id) const {
    for (const InstanceRecord& r : game.Destroyed())
        if (r.id == id) return r.frame;
    return -1;
}

std::vector<DrawRecord> FixedPropsTest::DrawsOf(int64_t frame, int sprite) const {
    std::vector<DrawRecord> out;
    for (const DrawRecord& d : game.DrawsInFrame(frame))
        if (d.sprite == sprite) out.push_back(d);
    return out;
}

bool FixedPropsTest::PointMeets(double px, double py, int object) {
    bool out = false;
    RunOn(stage, [&] { out = bool(game::position_meeting(px, py, object)); });
    return out;
}

}  // namespace fixedprops
