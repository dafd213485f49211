// The rollback tests' game fixture: a writer-made game loaded with its
// compiled code and started in its first room, and the debug console's lines
// read into `console` for the tests that ask for it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Console.h"
#include "support/CaptureConsole.h"
#include "support/WorldGame.h"
#include "world/Room_Main.h"
#include "world/Run_Main.h"

class RollbackGameTest : public WorldGameTest {
protected:
    // Loads the game with its compiled code (null: none) and starts it: its
    // first room is current afterwards (a fatal failure otherwise).
    void StartGame(std::vector<uint8_t> data, CompiledLinkageFunction link) {
        LoadGame(std::move(data), link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
    }
    // The debug console's lines go to `console` until the test ends.
    void CaptureDebugConsole() {
        if (!captured) saved = DebugConsole;
        DebugConsole = &console;
        captured = true;
    }
    void TearDown() override {
        if (captured) DebugConsole = saved;
        captured = false;
        WorldGameTest::TearDown();
    }

    CaptureConsole console;

private:
    tagIConsole* saved = nullptr;
    bool captured = false;
};
