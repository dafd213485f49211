/*
 * Overrides four events of o_enemy31 in a filled linkage: Create runs the o_enemy Create event and
 * then adds its own states and fields, user event 3 acts only in "down", and user events 0 and 1
 * do nothing.
 */
#include "gamecode/bosses/CompanionStandIn.h"

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "library/Library.h"

namespace bosstest {

namespace {

using EventFn = void (*)(CInstance*, CInstance*);
EventFn g_enemyCreate = nullptr;

// Accepts any arguments and hands result back untouched, so calling init changes nothing.
RValue& CompanionInit(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

void NoEvent(CInstance*, CInstance*) {}

void CompanionCreate(CInstance* self, CInstance* other) {
    // Runs first, so the values set below win over whatever it leaves in the same fields.
    if (g_enemyCreate != nullptr) g_enemyCreate(self, other);
    GameCode_Run("standin_companion_create", self, other, [self] {
        using namespace game;
        for (const char* s : {"wait", "down"})
            Call(twl_Script_anim_add, s, twl::Struct{{"event", 3}, {"image", twl::Array{0}}});
        Call(twl_Script_anim_switch, "wait");
        me[init] = twl::Method(&CompanionInit, self);
        me[wudi] = 1;
        me[miss] = 0;
        me[visible] = true;
    });
}

// Sent down by the beaten boss: it arrives at once.
void CompanionUser3(CInstance* self, CInstance* other) {
    GameCode_Run("standin_companion_user3", self, other, [] {
        using namespace game;
        // In "wait" the event ends here, so the instance stays until something switches it to
        // "down".
        if (me[anim] != "down") return;
        TWL_WITH(o_enemy32) { Call(twl_Script_anim_switch, "die2"); }
        instance_destroy();
    });
}

}  // namespace

bool SetCompanionStandIn(CompiledCodeLinkage* linkage) {
    namespace code = zandorin::code;
    // Returns before anything is written, leaving the linkage as it was.
    if (GameLinkage_Written(code::twl_Object_o_enemy31_Create_0)) return false;
    // Read from the table now, so the linkage must be filled before this call.
    g_enemyCreate = reinterpret_cast<EventFn>(linkage->scripts[code::twl_Object_o_enemy_Create_0].function);
    GameCode_SetEvent(linkage, code::twl_Object_o_enemy31_Create_0, &CompanionCreate);
    GameCode_SetEvent(linkage, code::twl_Object_o_enemy31_Other_10, &NoEvent);
    GameCode_SetEvent(linkage, code::twl_Object_o_enemy31_Other_11, &NoEvent);
    GameCode_SetEvent(linkage, code::twl_Object_o_enemy31_Other_13, &CompanionUser3);
    return true;
}

}  // namespace bosstest
