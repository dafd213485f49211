// The title's keyboard and gamepad binding screens on the game's own code
// (title, o_input, o_game, o_audio), driven from the title's settings menu by
// keys pressed through the harness and by a virtual SDL game controller
// (the gamepad screen reads player 1's gamepad itself). Each test has a save
// area of its own; what the screens save is read back from "Zandorin.cfg",
// and a new binding is tried on o_input's actions in the next frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GameIndex.h"
#include "GameLinkage.h"
#include "GameNames.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
#include "platform/Files.h"
#include "platform/Gamepad.h"
#include "platform/Window.h"
#include "shell/Window.h"
#include "shell/input/Gamepad.h"
#include "shell/input/GamepadDevices.h"

namespace KeyConfig_test {
namespace {

namespace object = zandorin::object;
namespace room = zandorin::room;

constexpr const char* kCfg = "Zandorin.cfg";
constexpr int kEnter = 13;
// Player 1's default keys: up, down, left, right, attack, jump, rush, throw.
constexpr int kDefaultKeys[16] = {87, 83, 65, 68, 74, 75, 76, 73, 38, 40, 37, 39, 97, 98, 99, 101};
constexpr int kDefaultPads[8] = {32771, 32769, 32774, 32772, 32771, 32769, 32774, 32772};
const char* const kKeyNames[16] = {"UP",  "DOWN",  "LEFT",  "RIGHT",  "ATTACK",  "JUMP",  "RUSH",  "THROW",
                                   "UP2", "DOWN2", "LEFT2", "RIGHT2", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};
const char* const kPadNames[8] = {"ATTACK", "JUMP", "RUSH", "THROW", "ATTACK2", "JUMP2", "RUSH2", "THROW2"};

// SDL's button numbers of a virtual game controller.
enum { kA, kB, kX, kY, kBack, kGuide, kStart, kLeftStick, kRightStick, kLeftShoulder, kRightShoulder,
       kDpadUp, kDpadDown, kDpadLeft, kDpadRight };

// The entry's value in the file's section, as the game writes it; "" when missing.
std::string Entry(const std::string& text, const std::string& section, const std::string& name) {
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            current = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (current == section && eq != std::string::npos && line.substr(0, eq) == name) {
            std::string v = line.substr(eq + 1);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "";
}

std::string Real(int code) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(code));
    return buf;
}

class BindingScreens : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keyconfig_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        tempRoot = pattern;
        setenv("XDG_DATA_HOME", tempRoot.c_str(), 1);
        File_ResetSaveArea();
        ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
        ASSERT_TRUE(game.EnterRoomWithControllers(room::r_title)) << game.Error();
        title = game.InstancesOf(object::o_title).at(0);
        input = game.InstancesOf(object::o_input).at(0);
    }
    void TearDown() override {
        if (padId >= 0) {
            PlatformPad_DetachVirtual(padId);
            Gamepad_DeviceChange();
        }
        std::error_code ec;
        if (!tempRoot.empty()) std::filesystem::remove_all(tempRoot, ec);
    }

    // One frame with the key pressed in it (held for that frame only).
    void Tap(int key) {
        game.SetKey(key, true);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        game.SetKey(key, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
    void Frames(int n) { ASSERT_TRUE(game.Step(n)) << game.Error(); }
    double Num(const char* name) const { return game.InstanceNumber(title, name); }
    double Temp(int i) {
        double v = -1;
        GameCode_RunOn(title, [&] { v = twl::Value(twl::me[game::tempcode][i]).AsReal(); });
        return v;
    }
    double Key(int i) {
        double v = -1;
        GameCode_RunOn(input, [&] { v = twl::Value(twl::me[game::key][i]).AsReal(); });
        return v;
    }
    double Pad(int i) {
        double v = -1;
        GameCode_RunOn(input, [&] { v = twl::Value(twl::me[game::pad][i]).AsReal(); });
        return v;
    }
    // o_input's action slot k of player n in the last frame.
    bool Action(int n, int k) {
        bool v = false;
        GameCode_RunOn(input, [&] { v = static_cast<bool>(twl::Value(twl::me[game::action][n * 13 + k])); });
        return v;
    }
    std::string Cfg() const {
        std::ifstream in(std::string(File_GetSavePrePend()) + kCfg, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool CfgExists() const { return std::filesystem::exists(std::string(File_GetSavePrePend()) + kCfg); }
    std::vector<TextRecord> Texts() const { return game.TextsInFrame(game.Frame()); }
    bool Shown(const std::string& text) const {
        for (const TextRecord& t : Texts())
            if (t.text == text) return true;
        return false;
    }
    const TextRecord* Text(const std::string& text, float x, float y) const {
        static TextRecord found;
        for (const TextRecord& t : Texts())
            if (t.text == text && t.x == x && t.y == y) return &(found = t);
        return nullptr;
    }

    // The title's intro, the prompt and its wait, then the settings menu.
    void ToSettings() {
        Frames(80);
        Tap(kEnter);
        Frames(40);
        ASSERT_EQ(Num("step"), 3);
        Tap(kDefaultKeys[1]);
        Tap(kDefaultKeys[1]);
        Tap(kEnter);
        ASSERT_EQ(Num("step"), 5);
    }
    void ToKeyboard() {
        ToSettings();
        Tap(kEnter);
        ASSERT_EQ(Num("step"), 6);
    }
    // Moves the cursor with player 1's keys to the row (keyboard screen).
    void KeyRow(int row) {
        while (Num("sel") != row) Tap(kDefaultKeys[1]);
    }

    // ---- the virtual controller, player 1's gamepad (device 0) ----
    bool AttachPad() {
        if (!XInput_Load()) return false;
        padId = PlatformPad_AttachVirtualController("Binding Pad");
        if (padId < 0) return false;
        Gamepad_DeviceChange();
        PlatformEvent focus;
        focus.kind = PlatformEventKind::FocusGained;
        Window_Proc(focus);
        return true;
    }
    void PadTap(int button) {
        PlatformPad_SetVirtualButton(padId, button, true);
        ASSERT_TRUE(game.Step(1)) << game.Error();
        PlatformPad_SetVirtualButton(padId, button, false);
        ASSERT_TRUE(game.Step(1)) << game.Error();
    }
    void PadRow(int row) {
        for (int guard = 0; guard < 8 && Num("sel") != row; ++guard) PadTap(kDpadDown);
        ASSERT_EQ(Num("sel"), row);
    }
    void ToGamepad() {
        ToSettings();
        Tap(kDefaultKeys[1]);
        Tap(kEnter);
        ASSERT_EQ(Num("step"), 7) << "the gamepad screen needs player 1's gamepad";
    }

    GameHarness game;
    int title = -1, input = -1;
    int32_t padId = -1;
    std::string tempRoot;
};

// ---------------------------------------------------------------- keyboard

TEST_F(BindingScreens, KeyboardScreenShowsBothPlayersKeysOverTheDimmedTitle) {
    ToKeyboard();
    Frames(1);
    EXPECT_TRUE(Text("键盘设置", 200, 24) != nullptr);
    EXPECT_TRUE(Text("玩家1", 80, 40) != nullptr);
    EXPECT_TRUE(Text("玩家2", 240, 40) != nullptr);
    const TextRecord* w = Text("W", 136, 59);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->colour, 65280u) << "the cursor's cell";
    const TextRecord* up2 = Text("↑", 296, 59);
    ASSERT_NE(up2, nullptr);
    EXPECT_EQ(up2->colour, 16777215u);
    EXPECT_TRUE(Text("NUMPAD 5", 296, 59 + 7 * 12) != nullptr);
    EXPECT_TRUE(Text("键位重置", 200, 160) != nullptr);
    EXPECT_TRUE(Text("键位互换", 200, 172) != nullptr);
    EXPECT_TRUE(Text("返回", 200, 184) != nullptr);
    const TextRecord* hint = Text("按回车键设置键位", 200, 200);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->colour, 255u);
}

TEST_F(BindingScreens, EnterStartsAndCancelsACaptureAndIsNeverBound) {
    ToKeyboard();
    // Enter held for several steps after it started the capture.
    game.SetKey(kEnter, true);
    Frames(4);
    EXPECT_TRUE(Num("input"));
    EXPECT_TRUE(Shown("按任意键确定键位"));
    const TextRecord* name = Text("W", 136, 59);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->colour, 65535u) << "yellow while the capture waits";
    game.SetKey(kEnter, false);
    Frames(1);
    EXPECT_EQ(Temp(0), 87);
    // The cell's own key changes nothing and the capture goes on.
    Tap(87);
    EXPECT_TRUE(Num("input"));
    EXPECT_EQ(Temp(0), 87);
    // Enter again cancels.
    Tap(kEnter);
    EXPECT_FALSE(Num("input"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Key(i), kDefaultKeys[i]) << i;
    EXPECT_FALSE(CfgExists()) << "nothing was bound, nothing saved";
}

TEST_F(BindingScreens, AConflictingKeyIsSwappedSavedAndWorksInPlay) {
    ToKeyboard();
    // Player 1's up takes player 2's left (37): player 2's left gets W.
    Tap(kEnter);
    Tap(37);
    EXPECT_FALSE(Num("input"));
    EXPECT_EQ(Temp(0), 37);
    EXPECT_EQ(Temp(10), 87);
    EXPECT_EQ(Key(0), 37);
    EXPECT_EQ(Key(10), 87);
    const std::string cfg = Cfg();
    for (int i = 0; i < 16; ++i) {
        const int want = i == 0 ? 37 : (i == 10 ? 87 : kDefaultKeys[i]);
        EXPECT_EQ(Entry(cfg, "KEYS", kKeyNames[i]), Real(want)) << kKeyNames[i];
    }
    EXPECT_EQ(Entry(cfg, "PADS", "ATTACK"), "") << "only the keys are written";
    // No key is bound twice.
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) EXPECT_NE(Key(i), Key(j)) << i << " " << j;
    // In play: 37 is player 1's up, W player 2's left.
    game.SetKey(37, true);
    game.SetKey(87, true);
    Frames(1);
    EXPECT_TRUE(Action(0, 0));
    EXPECT_TRUE(Action(1, 4));
    EXPECT_FALSE(Action(1, 0));
    game.SetKey(37, false);
    game.SetKey(87, false);
    Frames(1);
}

TEST_F(BindingScreens, WhileCapturingUpAndDownAreBoundNotMoved) {
    ToKeyboard();
    KeyRow(2);  // player 1's left (A)
    Tap(kEnter);
    Tap(kDefaultKeys[1]);  // S, player 1's down
    EXPECT_EQ(Num("sel"), 2);
    EXPECT_EQ(Key(2), 83);
    EXPECT_EQ(Key(1), 65);
    // The next down key is now A.
    Tap(65);
    EXPECT_EQ(Num("sel"), 3);
}

TEST_F(BindingScreens, SwapAndResetSaveAtOnce) {
    ToKeyboard();
    KeyRow(9);
    EXPECT_TRUE(Shown("双方玩家键位互换"));
    Tap(kEnter);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Key(i), kDefaultKeys[(i + 8) % 16]) << i;
        EXPECT_EQ(Temp(i), kDefaultKeys[(i + 8) % 16]) << i;
        EXPECT_EQ(Entry(Cfg(), "KEYS", kKeyNames[i]), Real(kDefaultKeys[(i + 8) % 16])) << kKeyNames[i];
    }
    // Player 1 now moves the cursor with player 2's former keys: the arrows.
    Tap(38);
    EXPECT_EQ(Num("sel"), 8);
    EXPECT_TRUE(Shown("还原默认键位"));
    Tap(kEnter);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Key(i), kDefaultKeys[i]) << i;
        EXPECT_EQ(Temp(i), kDefaultKeys[i]) << i;
        EXPECT_EQ(Entry(Cfg(), "KEYS", kKeyNames[i]), Real(kDefaultKeys[i])) << kKeyNames[i];
    }
    Frames(1);
    EXPECT_TRUE(Text("W", 136, 59) != nullptr) << "shown at once";
}

TEST_F(BindingScreens, LeftAndRightChangeTheColumnOnActionRowsOnlyAndBackLeavesTheCursorOnKeyboard) {
    ToKeyboard();
    Tap(kDefaultKeys[3]);
    EXPECT_EQ(Num("sel2"), 1);
    Tap(kDefaultKeys[2]);
    EXPECT_EQ(Num("sel2"), 0);
    Tap(kDefaultKeys[3]);
    // Up from row 0 goes to back.
    Tap(kDefaultKeys[0]);
    EXPECT_EQ(Num("sel"), 10);
    for (int row : {10, 9, 8}) {
        ASSERT_EQ(Num("sel"), row);
        Tap(kDefaultKeys[3]);
        Tap(kDefaultKeys[2]);
        EXPECT_EQ(Num("sel2"), 1) << "row " << row;
        Tap(kDefaultKeys[0]);
    }
    KeyRow(10);
    Tap(kEnter);
    EXPECT_EQ(Num("step"), 5);
    EXPECT_EQ(Num("sel"), 0);
    // The screen opens again in the column it was left in.
    Tap(kEnter);
    EXPECT_EQ(Num("step"), 6);
    EXPECT_EQ(Num("sel2"), 1);
    Frames(1);
    const TextRecord* up2 = Text("↑", 296, 59);
    ASSERT_NE(up2, nullptr);
    EXPECT_EQ(up2->colour, 65280u);
}

// ---------------------------------------------------------------- gamepad

TEST_F(BindingScreens, GamepadScreenBindsWithPlayerOnesPadAloneAndSaves) {
    if (!AttachPad()) GTEST_SKIP() << "no virtual game controller";
    ToGamepad();
    EXPECT_EQ(Num("sel"), 0);
    EXPECT_EQ(Num("sel2"), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Temp(i), kDefaultPads[i]) << i;
    Frames(1);
    EXPECT_TRUE(Text("手柄设置", 200, 40) != nullptr);
    EXPECT_TRUE(Text("X", 136, 75) != nullptr);
    EXPECT_TRUE(Text("RB", 296, 75 + 24) != nullptr);
    EXPECT_TRUE(Text("按开始键设置键位", 200, 160) != nullptr);
    // The keyboard does nothing here.
    Tap(kDefaultKeys[1]);
    Tap(kEnter);
    EXPECT_EQ(Num("sel"), 0);
    EXPECT_FALSE(Num("input"));

    // Player 1's attack takes B.
    PadTap(kStart);
    EXPECT_TRUE(Num("input"));
    // While capturing the d-pad neither binds nor moves.
    PadTap(kDpadDown);
    EXPECT_EQ(Num("sel"), 0);
    EXPECT_TRUE(Num("input"));
    PadTap(kB);
    EXPECT_FALSE(Num("input"));
    EXPECT_EQ(Pad(0), 32770);
    EXPECT_EQ(Entry(Cfg(), "PADS", "ATTACK"), Real(32770));
    EXPECT_EQ(Entry(Cfg(), "KEYS", "UP"), "") << "only the buttons are written";
    // In play B is player 1's attack.
    PlatformPad_SetVirtualButton(padId, kB, true);
    Frames(1);
    EXPECT_TRUE(Action(0, 8));
    PlatformPad_SetVirtualButton(padId, kB, false);
    Frames(1);

    // Player 2's jump (row 1) takes X, player 1's attack row's button of
    // before: accepted; player 2's own attack (X) takes its old jump (A).
    PadTap(kDpadRight);
    EXPECT_EQ(Num("sel2"), 1);
    PadRow(1);
    PadTap(kStart);
    PadTap(kX);
    EXPECT_EQ(Pad(5), 32771);
    EXPECT_EQ(Pad(4), 32769);
    EXPECT_EQ(Pad(0), 32770) << "player 1's cells are not searched";
    EXPECT_EQ(Pad(1), 32769);
    const std::string cfg = Cfg();
    EXPECT_EQ(Entry(cfg, "PADS", "JUMP2"), Real(32771));
    EXPECT_EQ(Entry(cfg, "PADS", "ATTACK2"), Real(32769));
    // The select button is never offered; start cancels the capture.
    PadTap(kStart);
    PadTap(kBack);
    EXPECT_TRUE(Num("input"));
    PadTap(kStart);
    EXPECT_FALSE(Num("input"));

    // Reset restores every button and saves; left and right do nothing on
    // the reset and back rows; back leaves the cursor on the gamepad row.
    PadRow(4);
    EXPECT_TRUE(Shown("还原默认键位"));
    PadTap(kDpadLeft);
    EXPECT_EQ(Num("sel2"), 1);
    PadTap(kStart);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Pad(i), kDefaultPads[i]) << i;
        EXPECT_EQ(Temp(i), kDefaultPads[i]) << i;
        EXPECT_EQ(Entry(Cfg(), "PADS", kPadNames[i]), Real(kDefaultPads[i])) << kPadNames[i];
    }
    PadTap(kDpadDown);
    EXPECT_EQ(Num("sel"), 5);
    PadTap(kStart);
    EXPECT_EQ(Num("step"), 5);
    EXPECT_EQ(Num("sel"), 1);
    // The gamepad screen opens in player 1's column.
    Tap(kEnter);
    EXPECT_EQ(Num("step"), 7);
    EXPECT_EQ(Num("sel2"), 0);
}

TEST_F(BindingScreens, WithPlayerOnesPadUnpluggedTheGamepadScreenIgnoresEverything) {
    if (!AttachPad()) GTEST_SKIP() << "no virtual game controller";
    ToGamepad();
    PlatformPad_DetachVirtual(padId);
    padId = -1;
    Gamepad_DeviceChange();
    Frames(1);
    Tap(kEnter);
    Tap(kDefaultKeys[1]);
    EXPECT_EQ(Num("step"), 7);
    EXPECT_EQ(Num("sel"), 0);
    EXPECT_FALSE(Num("input"));
}

}
}  // namespace KeyConfig_test  // namespace
