/*
 * Runs library code inside the real game by swapping object events for drivers that forward to
 * global std::function hooks. LibraryTest::SetUp loads the game through LibraryLinkage, which
 * installs the drivers, then starts the spare room. A test then places instances and either
 * assigns a hook and steps the game, or calls straight in through RunOn.
 */
#include "gamecode/library/LibraryFixture.h"

#include "harness/GameCode.h"
#include "shell/GameOptions.h"
#include "world/Instance_Lists.h"

namespace libtest {

Hook g_step;
Hook g_draw;
Hook g_user;
Hook g_cleanup;

namespace {

void RunHook(const char* name, CInstance* self, CInstance* other, const Hook& hook) {
    TwlFrame frame(name, self);
    twl::Code body(frame, self, other);
    // A test sets only the hooks it needs; calling an empty std::function would throw.
    if (hook) hook(self);
}
void DriverStep(CInstance* self, CInstance* other) { RunHook("test_step", self, other, g_step); }
void DriverDraw(CInstance* self, CInstance* other) { RunHook("test_draw", self, other, g_draw); }
void DriverUser(CInstance* self, CInstance* other) { RunHook("test_user_event", self, other, g_user); }
void DriverCleanUp(CInstance* self, CInstance* other) { RunHook("test_clean_up", self, other, g_cleanup); }

}  // namespace

int LibraryLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage);
    // The slots hold plain function pointers, which cannot carry a capturing lambda, hence the
    // global hooks. These writes must follow the fill above.
    linkage->scripts[zandorin::code::twl_Object_o_player_Step_0].function = reinterpret_cast<void*>(&DriverStep);
    linkage->scripts[zandorin::code::twl_Object_o_boy_Draw_0].function = reinterpret_cast<void*>(&DriverDraw);
    linkage->scripts[zandorin::code::twl_Object_o_boy_Other_12].function = reinterpret_cast<void*>(&DriverUser);
    linkage->scripts[zandorin::code::twl_Object_o_player_CleanUp_0].function = reinterpret_cast<void*>(&DriverCleanUp);
    return 0;
}

CInstance* Find(int id) { return Instance_FindById(id); }

void RunOn(int id, const std::function<void()>& body) {
    // A failed ASSERT returns from this function only, so the caller carries on without body
    // having run.
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

void LibraryTest::SetUp() {
    ASSERT_TRUE(game.Load(TW_GAME_DATA, LibraryLinkage)) << game.Error();
    ASSERT_TRUE(game.Start(zandorin::room::r_spare)) << game.Error();
    // The library's pixel geometry (a body covers columns x - hw to x + hw - 1,
    // a wall's lowest row is its bbox_bottom) is that of integer bounding
    // boxes, which the game's data file turns on.
    ASSERT_TRUE(g_GameOptions.bits & (1u << OPTION_INTEGER_BBOX));
}

void LibraryTest::TearDown() {
    // Hooks may capture a test's locals by reference, and those are gone by now, while game still
    // exists until the fixture is destroyed.
    g_step = nullptr;
    g_draw = nullptr;
    g_user = nullptr;
    g_cleanup = nullptr;
}

int LibraryTest::Place(int object, double x, double y, double xscale, double yscale) {
    const int id = game.CreateInstance(object, static_cast<float>(x), static_cast<float>(y));
    // ASSERT needs a void function, so a failed creation is recorded and the negative id is still
    // returned.
    EXPECT_GE(id, 0) << game.Error();
    if (xscale != 1) {
        EXPECT_TRUE(game.SetVariable(id, "image_xscale", xscale));
    }
    if (yscale != 1) {
        EXPECT_TRUE(game.SetVariable(id, "image_yscale", yscale));
    }
    return id;
}

int LibraryTest::Body(double x, double y, double hw, double hh) {
    const int id = Place(zandorin::object::o_boy, x, y);
    CallOn(id, twl_Script_set_mask, zandorin::sprite::spr_mask_47, hw, hh);
    // Resets the speeds, so a test must set xspd or yspd after calling Body.
    CallOn(id, twl_Script_init_spd);
    return id;
}

}  // namespace libtest
