// A game of compiled C++ events run headless in a test: its linkage record,
// the writer-made data file loaded the way the runner loads it, and the fake
// clock its frames run on.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/Audio_System.h"
#include "core/GC.h"
#include "datawriter/DataWriter.h"
#include "core/Timing.h"
#include "platform/Clock.h"
#include "script/CompiledLinkage.h"
#include "support/GameFile.h"
#include "support/LoadReset.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/TextureTable.h"
#include "world/Instance_Lists.h"
#include "shell/GameData.h"
#include "support/TestLinkage.h"
#include "world/MainLoop.h"
#include "world/Object_Main.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"
#include "world/Run_Main.h"
#include "world/Timeline.h"
#include "world/World_Hooks.h"

// The header of a test game: format version 14, the rooms in the given order,
// instance ids from 100011 free for run-time instances, default options.
// Generation 2 and above is the layer-based format (game-speed mode).
inline void StartGameFile(twdata::Writer& w, std::vector<uint32_t> roomOrder, uint32_t generation = 2) {
    twdata::General g;
    g.version = 14;
    g.generation = generation;
    g.roomOrder = std::move(roomOrder);
    g.lastInstanceId = 100010;
    w.SetGeneral(g);
    w.SetOptions(twdata::Options());
}


class WorldGameTest : public ::testing::Test {
protected:
    // Frames run on the fake clock, paced by sleeping; the frame loop is
    // stopped and no game is loaded.
    void ResetForLoad() { World_ResetForLoad(&clock); }
    // Loads the game with its compiled code and connects the world.
    void LoadGame(std::vector<uint8_t> data, CompiledLinkageFunction link) {
        ResetForLoad();
        bytes = std::move(data);
        CompiledLinkage_Load(link);
        ASSERT_TRUE(Code_Load(bytes.data(), bytes.size())) << GameData_GetLoadError();
        ASSERT_TRUE(LoadGameData(bytes.data(), bytes.size())) << GameData_GetLoadError();
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
    }
    // Ends the game and frees the world and the data, the sound records read
    // from it included, as the runner's shutdown does.
    void TearDown() override {
        if (Run_IsRunning() || Room_GetCurrent() != nullptr) EndGame();
        Audio_Quit();
        World_FreeAfterGame();
    }
    // The live instance with the id (a failure when there is none).
    static CInstance* Get(int id) {
        CInstance* inst = Instance_FindById(id);
        EXPECT_NE(inst, nullptr) << id;
        return inst;
    }

    std::vector<uint8_t> bytes;
    ManualClock clock{5000000};
};
