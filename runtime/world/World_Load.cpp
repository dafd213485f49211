#include "world/World_Load.h"

#include "core/Console.h"
#include "core/Timing.h"
#include "graphics/DrawState.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/RenderStateManager.h"
#include "data/io/GameHeader.h"
#include "shell/Runner.h"
#include "shell/Window.h"
#include "world/MainLoop.h"
#include "world/Object_Lists.h"

// The per-event object lists (and collision pairs) the frame loop walks.
bool Object_Prepare() {
    Object_CreateEventLists();
    return true;
}

// Room_Init and Room_Load live with the room table (world/Room_Main.cpp).

// Game-wide values reset before the first frame.
bool Game_Prepare() {
    if (Run_GetGameSpeedMode()) {
        // The options' default draw colour ("@@DrawColour"), in force from the
        // first event on; without one the draw state keeps its start-up colour.
        if (g_GameOptions.drawColourSet) Draw_SetColour(static_cast<int32_t>(g_GameOptions.drawColour));
        if (g_GameDataFile.hasGameSpeed) g_GameSpeedClock.SetFPS(g_GameDataFile.gameSpeed);
    }
    g_Game.lives = -1;
    g_Game.score = 0;
    Run_SetFrameCounter(0);
    g_Game.transitionKind = 0;
    g_Game.cursorSprite = -1;
    Window_SetCursor(Option_IsSet(OPTION_SHOW_CURSOR) ? 0 : -1);
    // Texture filtering as the options ask (a restart drops a script's own).
    GR_SetTextureInterpolation(GR_GetDisplayInterpolation());
    return true;
}
