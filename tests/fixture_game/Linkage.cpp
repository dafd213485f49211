// The fixture game's compiled events, written on the authoring layer. The
// code indices are the data file's event "code" numbers.
//
// obj_counter (persistent, placed in rm_start) counts frames in its Step,
// prints a progress line every FIXTURE_PROGRESS_EVERY frames, moves to
// rm_finish after FIXTURE_ROOM_CHANGE_FRAME frames and ends the game (new-room
// code -100) after FIXTURE_END_FRAME frames.
#include "FixtureGame.h"

#include "core/Console.h"
#include "twl/Twl.h"
#include "world/Room_Main.h"

namespace {
int g_frames = 0;
}  // namespace

TWL_EVENT(twl_Object_obj_counter_Create_0, 0) {
    Line(1);
    g_frames = 0;
    NormalConsole->Output("fixture: counter created\n");
}

TWL_EVENT(twl_Object_obj_counter_Step_0, 1) {
    Line(1);
    ++g_frames;
    Line(2);
    if (g_frames % FIXTURE_PROGRESS_EVERY == 0)
        NormalConsole->Output("fixture: frame %d in %s\n", g_frames, Room_GetCurrentName());
    Line(3);
    if (g_frames == FIXTURE_ROOM_CHANGE_FRAME) Run_SetNewRoom(Room_Next(Room_GetCurrentIndex()));
    Line(4);
    if (g_frames == FIXTURE_END_FRAME) Run_SetNewRoom(-100);
}

TWL_EVENT(twl_Object_obj_counter_Other_4, 2) {
    Line(1);
    NormalConsole->Output("fixture: room start %s at frame %d\n", Room_GetCurrentName(), g_frames);
}

TWL_EVENT(twl_Object_obj_counter_Other_3, 3) {
    Line(1);
    NormalConsole->Output("fixture: game end after %d frames\n", g_frames);
}

int FixtureGame_Link(CompiledCodeLinkage* linkage) { return twl::Link(linkage); }
