/*
 * Puts the game's own projectile and enemy code back into the player fixture's script table and
 * gives the tests their helpers. Make and Init are separate, so a test can look at an instance
 * between its Create and its init. Steps is the one place that advances m_clock, so frames run
 * directly through Play leave Clock() behind.
 */
#include "gamecode/players/ShotFixture.h"

#include <cstring>
#include <utility>

#include "world/Instance_Lists.h"

namespace movetest {

namespace {

// Matches by prefix. "o_blt_p" and "o_enemy" have no closing underscore and so take in a whole
// family of names, while the other two entries end at theirs.
bool Kept(const char* name) {
    // The players' shots, every enemy and the blocked-hit effect.
    static const char* const kKept[] = {"twl_Object_o_bullet_p_", "twl_Object_o_blt_p", "twl_Object_o_enemy",
                                        "twl_Object_o_eft04_"};
    if (name == nullptr) return false;
    for (const char* k : kKept)
        if (std::strncmp(name, k, std::strlen(k)) == 0) return true;
    return false;
}

}  // namespace

int ShotLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    // The functions must be saved before PlayerLinkage runs, since it may replace them, and
    // written back after it.
    std::vector<std::pair<uint32_t, void*>> kept;
    for (uint32_t i = 0; i < linkage->scriptEntryCount; ++i)
        if (Kept(linkage->scripts[i].name)) kept.emplace_back(i, linkage->scripts[i].function);
    PlayerLinkage(linkage);
    for (const auto& e : kept) linkage->scripts[e.first].function = e.second;
    return 0;
}

void ShotTest::SetUp() {
    PlayerTest::SetUp();
    RunOn(stage, [] {
        twl::global[game::vice] = twl::Array{-1, -1};
        twl::global[game::vice_num] = twl::Array{0, 0};
    });
}

int ShotTest::Make(int object, double x, double y) {
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    EXPECT_GE(id, 0) << game.Error();
    return id;
}

void ShotTest::Init(int id, std::initializer_list<double> args) {
    // An initializer list has no indexing, hence the copy.
    const std::vector<double> a(args);
    RunOn(id, [&] {
        using twl::me;
        switch (a.size()) {
        case 2: me[game::init](a[0], a[1]); break;
        case 3: me[game::init](a[0], a[1], a[2]); break;
        default: ADD_FAILURE() << "init takes 2 or 3 arguments here"; break;
        }
    });
}

int ShotTest::Enemy(double x, double y, double hp, bool guard) {
    const int e = Make(zandorin::object::o_enemy, x, y);
    Set(e, "mask_index", 47);
    Set(e, "miss", 0);
    Set(e, "hp", hp);
    Set(e, "wudi", guard ? 1 : 0);
    return e;
}

int ShotTest::Wall(double x, double y) { return Make(zandorin::object::o_wall, x, y); }

void ShotTest::Steps(int frames, const std::function<Keys(int)>& keys, const std::function<void(int)>& after) {
    Play(
        frames,
        [&](int s) {
            // Raised before the keys are asked for, so a key callback already sees the new time.
            game.SetGlobal("time", ++m_clock);
            return keys ? keys(s) : Keys{};
        },
        after);
}

std::vector<int> ShotTest::MadeSince(int object, int64_t since) const {
    std::vector<int> out;
    for (const InstanceRecord& r : game.Created())
        if (r.object == object && r.frame > since) out.push_back(r.id);
    return out;
}

bool ShotTest::Alive(int id) {
    const CInstance* inst = Instance_FindById(id);
    // A destroyed instance may still be found by its id, so the flag is tested too.
    return inst != nullptr && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

}  // namespace movetest
