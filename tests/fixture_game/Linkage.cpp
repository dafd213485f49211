// The fixture game's compiled events and their linkage record. The code
// indices of the data file's events are positions in the script table below.
//
// obj_counter (persistent, placed in rm_start) counts frames in its Step,
// prints a progress line every FIXTURE_PROGRESS_EVERY frames, moves to
// rm_finish after FIXTURE_ROOM_CHANGE_FRAME frames and ends the game (new-room
// code -100) after FIXTURE_END_FRAME frames.
#include "FixtureGame.h"

#include "core/Console.h"
#include "support/TestLinkage.h"
#include "world/Room_Main.h"

class CInstance;

namespace {

int g_frames = 0;

void twl_Object_obj_counter_Create_0(CInstance*, CInstance*) {
    g_frames = 0;
    NormalConsole->Output("fixture: counter created\n");
}

void twl_Object_obj_counter_Step_0(CInstance*, CInstance*) {
    ++g_frames;
    if (g_frames % FIXTURE_PROGRESS_EVERY == 0)
        NormalConsole->Output("fixture: frame %d in %s\n", g_frames, Room_GetCurrentName());
    if (g_frames == FIXTURE_ROOM_CHANGE_FRAME) Run_SetNewRoom(Room_Next(Room_GetCurrentIndex()));
    if (g_frames == FIXTURE_END_FRAME) Run_SetNewRoom(-100);
}

void twl_Object_obj_counter_Other_4(CInstance*, CInstance*) {
    NormalConsole->Output("fixture: room start %s at frame %d\n", Room_GetCurrentName(), g_frames);
}

void twl_Object_obj_counter_Other_3(CInstance*, CInstance*) {
    NormalConsole->Output("fixture: game end after %d frames\n", g_frames);
}

// In code-index order (the manifest's event "code" numbers).
const TestCode kCode[] = {
    TW_TEST_CODE(twl_Object_obj_counter_Create_0),
    TW_TEST_CODE(twl_Object_obj_counter_Step_0),
    TW_TEST_CODE(twl_Object_obj_counter_Other_4),
    TW_TEST_CODE(twl_Object_obj_counter_Other_3),
};
TestLinkage<sizeof(kCode) / sizeof(kCode[0])> g_linkage;

}  // namespace

int FixtureGame_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 4, 4); }
