// The demo game's data file: tests/fixtures/room_demo.json written by the
// manifest writer (a 400 x 240 room shown at 3x through a 1200 x 720 port).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "support/GameFile.h"
#include "support/TestLinkage.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

// The file's bytes; empty, with a failure, when the manifest cannot be read
// or written.
inline std::vector<uint8_t> WriteRoomDemo() { return WriteManifestText(ReadFixture("room_demo.json")); }

// A test of the demo loaded the way the runner loads it (the game's image is
// a block of its own), started on the fake clock.
class RoomDemoTest : public WorldGameTest {
protected:
    void LoadRoomDemo() {
        ResetForLoad();
        bytes = WriteRoomDemo();
        ASSERT_FALSE(bytes.empty());
        CompiledLinkage_Load(FillNoCodeLinkage);  // the demo has no compiled code
        ASSERT_TRUE(LoadGameBytes(bytes)) << GameData_GetLoadError();
        ASSERT_TRUE(PrepareGame()) << GameData_GetLoadError();
        World_InstallHooks();
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
    }
    CRoom* room = nullptr;
};
