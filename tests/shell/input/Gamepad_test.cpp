// Gamepad records and the pad table: dead zone and axis sign, threshold
// edges, axes read as buttons, constant translation, the connection events
// and the mapping a record holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Console.h"
#include "support/AsyncCapture.h"
#include "shell/input/Gamepad.h"
#include "support/CaptureConsole.h"
#include "world/MainLoop.h"
#include "world/Room_Main.h"

namespace Gamepad_test {

namespace {

// Gives each test an empty pad table, default mapping hooks, no pending events and two capturing
// consoles. Tests own their GamepadDevice records as locals and the table holds only pointers to
// them. Place puts a record in the table, SetAxis and SetButton each feed it one Update, and
// Events turns the posted events into text.
class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedDebug_ = DebugConsole;
        savedOutput_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &output_;
        Gamepad_SetMappingHooks(GamepadMappingHooks{});
        Gamepad_SetCount(0);
        async_test::Drop();
        // Gamepad_SetCount writes a line to the normal console, so the reset above has already
        // left text in output_. Without this clear, a test that compares the whole output would
        // find an extra line for count 0.
        output_.text.clear();
    }
    void TearDown() override {
        // The records were locals of the test body and are gone by now, so the table must drop its
        // pointers before anything else walks it. The capture consoles are still installed here
        // and take the line this call prints.
        Gamepad_SetCount(0);
        Gamepad_SetMappingHooks(GamepadMappingHooks{});
        async_test::Drop();
        DebugConsole = savedDebug_;
        NormalConsole = savedOutput_;
    }

    // A connected pad in the table at the given index, its connection event dropped.
    static void Place(GamepadDevice& pad, int index) {
        // The table only grows here. Shrinking it would drop pads placed earlier at higher
        // indices.
        if (Gamepad_GetCount() <= index) Gamepad_SetCount(index + 1);
        Gamepad_Set(index, &pad);
        // Connecting comes after Gamepad_Set because the event carries the record's table index.
        // Dropping it leaves Events with only what the test itself causes.
        pad.SetConnected(true);
        async_test::Drop();
    }
    static void SetAxis(GamepadDevice& pad, int axis, float value) {
        // Update takes the whole array, so the other axes are passed again at their current
        // values. The copy also keeps Update from reading out of the vector it is writing.
        std::vector<float> axes = pad.axes;
        axes[static_cast<size_t>(axis)] = value;
        pad.Update(nullptr, axes.data());
    }
    static void SetButton(GamepadDevice& pad, int button, float value) {
        std::vector<float> buttons = pad.buttons;
        buttons[static_cast<size_t>(button)] = value;
        pad.Update(buttons.data(), nullptr);
    }
    // Writes each pending event as "subtype:type@index;", for example "75:gamepad discovered@2;",
    // with "?" for a field the event lacks. Tests that compare twice call Drop in between, so the
    // second text holds only new events.
    static std::string Events() {
        std::string s;
        for (const async_test::Captured& e : async_test::Pending()) {
            const async_test::Value* type = e.Find("event_type");
            const async_test::Value* index = e.Find("pad_index");
            s += std::to_string(e.subtype) + ":" + (type ? type->text : "?") + "@" +
                 (index ? std::to_string(static_cast<int>(index->real)) : "?") + ";";
        }
        return s;
    }

    CaptureConsole debug_, output_;
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedOutput_ = nullptr;
};

// The count fields are set by the constructor, but ButtonCount and AxisCount answer 0 until the
// record is connected. Code that sizes a loop by the methods therefore skips an unconnected pad.
TEST_F(GamepadTest, NewRecordsHaveTheirCountsAndReadZeroCountsUntilConnected) {
    GamepadDevice slot(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    GamepadDevice pool(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES);
    EXPECT_EQ(slot.buttonCount, 16);
    EXPECT_EQ(slot.axisCount, 4);
    EXPECT_EQ(pool.buttonCount, 128);
    EXPECT_EQ(pool.axisCount, 40);
    EXPECT_EQ(pool.hatCount, 0);
    EXPECT_FALSE(slot.connected);
    EXPECT_EQ(slot.ButtonCount(), 0);
    EXPECT_EQ(slot.AxisCount(), 0);
    EXPECT_EQ(slot.buttonThreshold, 0.5f);
    EXPECT_EQ(slot.axisDeadzone, 0.0f);
    Place(slot, 0);
    EXPECT_EQ(slot.ButtonCount(), 16);
    EXPECT_EQ(slot.AxisCount(), 4);
}

// Outside the zone the result is (|raw| - zone) / (1 - zone) with the sign of raw: zone 0.2 and
// raw -0.6 give -(0.4 / 0.8) = -0.5. A raw value equal to the zone gives 0. With zone 1 that
// quotient would be 0 / 0 at full deflection, yet the axis must still read 1 or -1.
TEST_F(GamepadTest, DeadZoneScalesWhatLiesOutsideIt) {
    struct Case {
        float zone, raw, expected;
    } cases[] = {
        {0.2f, 0.6f, 0.5f},  {0.2f, 0.1f, 0.0f},   {0.2f, 1.0f, 1.0f},  {0.2f, -0.6f, -0.5f},
        {0.2f, 0.2f, 0.0f},  {0.2f, -0.19f, 0.0f}, {0.0f, 0.3f, 0.3f},  {0.0f, -0.05f, -0.05f},
        {1.0f, 0.99f, 0.0f}, {1.0f, 1.0f, 1.0f},   {1.0f, -1.0f, -1.0f}, {0.5f, 0.75f, 0.5f},
    };
    GamepadDevice pad(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    Place(pad, 0);
    for (const Case& c : cases) {
        pad.axisDeadzone = c.zone;
        SetAxis(pad, 2, c.raw);
        EXPECT_NEAR(pad.AxisValue(2), c.expected, 1e-6f) << "zone " << c.zone << " raw " << c.raw;
        // The inverted index negates the result, dead zone first.
        EXPECT_NEAR(pad.AxisValue(2 | GAMEPAD_INDEX_INVERTED), -c.expected, 1e-6f) << "zone " << c.zone;
    }
}

TEST_F(GamepadTest, SlotStickPushedUpReadsNegativeThroughTheConstants) {
    GamepadDevice slot(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    GamepadDevice pool(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES);
    Place(slot, 0);
    Place(pool, 4);
    // Slots store the vertical axes positive up; joysticks positive down.
    SetAxis(slot, 1, 0.8f);
    SetAxis(slot, 3, -0.4f);
    SetAxis(pool, 1, 0.8f);
    // For a slot the constant becomes axis 1 with the inverted flag, so the stored 0.8 reads -0.8.
    // For table index 4 it becomes plain axis 1 and 0.8 stays as it is. The translation sees only
    // the table index, never the record, so the index passed must be the one the pad sits at.
    EXPECT_FLOAT_EQ(slot.AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV)), -0.8f);
    EXPECT_FLOAT_EQ(slot.AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_RV)), 0.4f);
    EXPECT_FLOAT_EQ(pool.AxisValue(Gamepad_MapAxis(4, GAMEPAD_AXIS_LV)), 0.8f);
    // Raw indices are not translated, so read the stored sign.
    EXPECT_FLOAT_EQ(slot.AxisValue(Gamepad_MapAxis(0, 1)), 0.8f);
}

TEST_F(GamepadTest, ConstantsTranslatePerPadKind) {
    // {constant, slot index, joystick index}
    const int table[][3] = {
        {GAMEPAD_FACE1, 12, 0},      {GAMEPAD_FACE2, 13, 1},      {GAMEPAD_FACE3, 14, 2},
        {GAMEPAD_FACE4, 15, 3},      {GAMEPAD_SHOULDER_L, 8, 4},  {GAMEPAD_SHOULDER_R, 9, 5},
        {GAMEPAD_TRIGGER_L, 10, 6},  {GAMEPAD_TRIGGER_R, 11, 7},  {GAMEPAD_SELECT, 5, 8},
        {GAMEPAD_START, 4, 9},       {GAMEPAD_STICK_L, 6, 10},    {GAMEPAD_STICK_R, 7, 11},
        {GAMEPAD_PAD_UP, 0, 12},     {GAMEPAD_PAD_DOWN, 1, 13},   {GAMEPAD_PAD_LEFT, 2, 14},
        {GAMEPAD_PAD_RIGHT, 3, 15},  {GAMEPAD_AXIS_LH, 0, 32785}, {32768, 0, 32768},
        {40000, 0, 40000},           {7, 7, 7},
    };
    // Indices 3 and 4 lie on either side of the border between slots and joysticks. In the last
    // rows, 32768 and 40000 become 0 on a slot but come back unchanged on a joystick, while the
    // small number 7 passes through on both.
    for (const auto& row : table) {
        EXPECT_EQ(Gamepad_MapButton(3, row[0]), row[1]) << row[0];
        EXPECT_EQ(Gamepad_MapButton(4, row[0]), row[2]) << row[0];
    }
    EXPECT_EQ(Gamepad_MapAxis(0, GAMEPAD_AXIS_LH), 0);
    EXPECT_EQ(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV), 1 | GAMEPAD_INDEX_INVERTED);
    EXPECT_EQ(Gamepad_MapAxis(0, GAMEPAD_AXIS_RH), 2);
    EXPECT_EQ(Gamepad_MapAxis(0, GAMEPAD_AXIS_RV), 3 | GAMEPAD_INDEX_INVERTED);
    EXPECT_EQ(Gamepad_MapAxis(5, GAMEPAD_AXIS_RV), 3);
    // A button constant is no axis. A joystick hands it back unchanged, but a slot answers 0,
    // which is also the index of the left horizontal axis, so the slot result cannot be told from
    // a real axis.
    EXPECT_EQ(Gamepad_MapAxis(5, GAMEPAD_FACE1), GAMEPAD_FACE1);
    EXPECT_EQ(Gamepad_MapAxis(1, GAMEPAD_FACE1), 0);
    EXPECT_EQ(Gamepad_MapAxis(1, 3), 3);
}

// On a joystick GAMEPAD_SELECT reads button 8 and GAMEPAD_START button 9, so holding 8 must show
// through the first constant alone.
TEST_F(GamepadTest, SelectOnAJoystickReadsTheGuideInput) {
    GamepadDevice pool(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES);
    Place(pool, 4);
    SetButton(pool, 8, 1.0f);
    EXPECT_TRUE(pool.ButtonDown(Gamepad_MapButton(4, GAMEPAD_SELECT)));
    EXPECT_FALSE(pool.ButtonDown(Gamepad_MapButton(4, GAMEPAD_START)));
}

TEST_F(GamepadTest, ThresholdDecidesPressedDownAndReleased) {
    GamepadDevice pad(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    Place(pad, 0);
    const int trigger = Gamepad_MapButton(0, GAMEPAD_TRIGGER_R);
    // {value this frame, down, pressed, released}
    struct Frame {
        float value;
        bool down, pressed, released;
    } frames[] = {
        {0.3f, false, false, false}, {0.7f, true, true, false},  {0.5f, true, false, false},
        {0.9f, true, false, false},  {0.49f, false, false, true}, {0.2f, false, false, false},
    };
    // Each pass is one frame, and the edges compare it with the frame before, so the order of the
    // rows matters. A value equal to the threshold counts as down: 0.7 to 0.5 is no release, 0.9
    // to 0.49 is one, and 0.49 to 0.2 is not a second one.
    for (const Frame& f : frames) {
        SetButton(pad, trigger, f.value);
        EXPECT_EQ(pad.ButtonDown(trigger), f.down) << f.value;
        EXPECT_EQ(pad.ButtonPressed(trigger), f.pressed) << f.value;
        EXPECT_EQ(pad.ButtonReleased(trigger), f.released) << f.value;
        EXPECT_FLOAT_EQ(pad.ButtonValue(trigger), f.value);
    }
    // The last value is still 0.2, and the button turns down with no new Update, so the threshold
    // is applied when the button is read, not when the value is stored.
    pad.buttonThreshold = 0.1f;
    EXPECT_TRUE(pad.ButtonDown(trigger));
}

TEST_F(GamepadTest, AxisHalvesReadAsButtons) {
    GamepadDevice pad(GAMEPAD_POOL_BUTTONS, 4);
    Place(pad, 4);
    pad.axisDeadzone = 0.1f;
    // The low bits pick axis 1, the other-kind flag makes the button methods read an axis, and the
    // negative-half flag selects the side below 0. Without that flag the positive side is read.
    const int positive = GAMEPAD_INDEX_OTHER_KIND | 1;
    const int negative = GAMEPAD_INDEX_OTHER_KIND | GAMEPAD_INDEX_NEGATIVE_HALF | 1;
    SetAxis(pad, 1, -0.8f);
    // The dead zone only gates a half and does not rescale it: -0.8 with zone 0.1 reads 0.8,
    // whereas AxisValue's scaling would give about 0.78.
    EXPECT_FLOAT_EQ(pad.ButtonValue(negative), 0.8f);
    EXPECT_TRUE(pad.ButtonDown(negative));
    EXPECT_TRUE(pad.ButtonPressed(negative));
    EXPECT_FALSE(pad.ButtonDown(positive));
    EXPECT_FLOAT_EQ(pad.ButtonValue(positive), 0.0f);
    // The positive half keeps values above -z, so a small negative value shows.
    SetAxis(pad, 1, -0.05f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(positive), -0.05f);
    EXPECT_FLOAT_EQ(pad.ButtonValue(negative), 0.0f);
    // The edge tests work on axis halves too: the half was at 0.8 one update earlier and now reads
    // 0, below the threshold.
    EXPECT_TRUE(pad.ButtonReleased(negative));
    SetAxis(pad, 1, 0.6f);
    EXPECT_TRUE(pad.ButtonPressed(positive));
    EXPECT_FLOAT_EQ(pad.ButtonValue(positive), 0.6f);
    // 0x4000 is dropped with 0x1000.
    EXPECT_FLOAT_EQ(pad.ButtonValue(positive | GAMEPAD_INDEX_HALF_SPARE), 0.6f);
    // An axis index with 0x1000 reads the button of that number.
    SetButton(pad, 1, 0.25f);
    EXPECT_FLOAT_EQ(pad.AxisValue(GAMEPAD_INDEX_OTHER_KIND | 1), 0.25f);
    EXPECT_FLOAT_EQ(pad.AxisValue(GAMEPAD_INDEX_OTHER_KIND | 200), 0.0f);
}

TEST_F(GamepadTest, IndicesOutsideTheRecordReadNeutral) {
    GamepadDevice pad(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES, 1);
    Place(pad, 0);
    pad.hats[0] = GAMEPAD_HAT_UP | GAMEPAD_HAT_LEFT;
    std::vector<float> ones(16, 1.0f);
    pad.Update(ones.data(), nullptr);
    // The second update puts 1 into the previous values as well, so a neutral answer below cannot
    // come from straying into an entry that happens to be 0.
    pad.Update(ones.data(), nullptr);
    EXPECT_EQ(pad.HatValue(0), 9);
    // 16 is the first index past this record's buttons. -1 has every flag bit set, the other-kind
    // one included, and must still read as outside the record rather than as half of an axis.
    for (int index : {-1, -32768, 16, 1000}) {
        EXPECT_FALSE(pad.ButtonDown(index)) << index;
        EXPECT_FALSE(pad.ButtonReleased(index)) << index;
        EXPECT_EQ(pad.ButtonValue(index), 0.0f) << index;
        EXPECT_EQ(pad.HatValue(index), 0) << index;
    }
    EXPECT_EQ(pad.AxisValue(-1), 0.0f);
    EXPECT_EQ(pad.AxisValue(4), 0.0f);
    EXPECT_EQ(pad.AxisValue(4 | GAMEPAD_INDEX_INVERTED), 0.0f);
    EXPECT_EQ(pad.HatValue(1), 0);
}

TEST_F(GamepadTest, ConnectionChangesPostEventsAndDisconnectionZeroesEverything) {
    GamepadDevice pad(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    Gamepad_SetCount(4);
    Gamepad_Set(2, &pad);
    pad.SetConnected(true);
    pad.SetConnected(true);  // no change, no event
    SetButton(pad, 12, 1.0f);
    SetAxis(pad, 0, 0.7f);
    pad.SetConnected(false);
    EXPECT_EQ(Events(), "75:gamepad discovered@2;75:gamepad lost@2;");
    // Current and previous values are added so that one check covers both. The values fed in were
    // 0 or positive, so two leftovers could not cancel out.
    for (size_t i = 0; i < pad.buttons.size(); ++i) EXPECT_EQ(pad.buttons[i] + pad.previousButtons[i], 0.0f);
    for (size_t i = 0; i < pad.axes.size(); ++i) EXPECT_EQ(pad.axes[i] + pad.previousAxes[i], 0.0f);
    // Coming back reads no release of the button held when it went.
    async_test::Drop();
    pad.SetConnected(true);
    // Had the previous value of button 12 survived the disconnection, it would read as 1 before
    // and 0 now, which is a release nobody made.
    EXPECT_FALSE(pad.ButtonReleased(12));
    EXPECT_EQ(Events(), "75:gamepad discovered@2;");
    // A record outside the table reports index -1.
    async_test::Drop();
    GamepadDevice loose(4, 2);
    loose.SetConnected(true);
    EXPECT_EQ(Events(), "75:gamepad discovered@-1;");
}

// Pad b is in the table but not connected, and the other entries are empty; both kinds are passed
// over. The events come in table order, and the Drop removes those that connecting a and c had
// posted.
TEST_F(GamepadTest, RepostDiscoveredNamesEveryConnectedPad) {
    GamepadDevice a(16, 4), b(16, 4), c(16, 4);
    Gamepad_SetCount(12);
    Gamepad_Set(0, &a);
    Gamepad_Set(5, &b);
    Gamepad_Set(7, &c);
    a.SetConnected(true);
    c.SetConnected(true);
    async_test::Drop();
    Gamepad_RepostDiscovered();
    EXPECT_EQ(Events(), "75:gamepad discovered@0;75:gamepad discovered@7;");
}

TEST_F(GamepadTest, SetCountKeepsEntriesAndSaysSo) {
    GamepadDevice a(16, 4);
    Gamepad_SetCount(2);
    Gamepad_Set(1, &a);
    Gamepad_SetCount(6);
    EXPECT_EQ(Gamepad_GetCount(), 6);
    EXPECT_EQ(Gamepad_Get(1), &a);
    // Entries gained by growing start as null. The index just past the end and a negative one also
    // give null, so callers must check the result.
    EXPECT_EQ(Gamepad_Get(5), nullptr);
    EXPECT_EQ(Gamepad_Get(6), nullptr);
    EXPECT_EQ(Gamepad_Get(-1), nullptr);
    EXPECT_EQ(Gamepad_IndexOf(&a), 1);
    EXPECT_EQ(output_.text, "Attempting to set gamepadcount to 2\nAttempting to set gamepadcount to 6\n");
}

TEST_F(GamepadTest, RecordSettersClampAndLimit) {
    GamepadDevice pad(16, 4);
    pad.SetVibration(-0.5f, 1.5f);
    EXPECT_EQ(pad.vibrationLeft, 0.0f);
    EXPECT_EQ(pad.vibrationRight, 1.0f);
    pad.SetVibration(0.25f, 0.75f);
    EXPECT_EQ(pad.vibrationLeft, 0.25f);
    EXPECT_EQ(pad.vibrationRight, 0.75f);
    pad.SetDescription(std::string(600, 'x').c_str());
    EXPECT_EQ(pad.description.size(), 511u);
    pad.SetDescription(nullptr);
    EXPECT_EQ(pad.description, "");
    // No options exist here: setting one fails, finding one gives none.
    EXPECT_FALSE(pad.SetOption("light", RValue(1.0)));
    EXPECT_EQ(pad.FindOption("light"), nullptr);
}

TEST_F(GamepadTest, OptionsAreFoundWithoutCaseAndUndefinedAfterDisconnection) {
    GamepadDevice pad(16, 4);
    // SetOption changes only options the record already has, so the test adds one by hand, with
    // its changed flag false to show that setting the value raises it.
    pad.options.push_back(GamepadOption{"Light", RValue(), false});
    Place(pad, 0);
    ASSERT_TRUE(pad.SetOption("LIGHT", RValue(3.0)));
    ASSERT_NE(pad.FindOption("light"), nullptr);
    EXPECT_EQ(pad.FindOption("light")->value.AsReal(), 3.0);
    EXPECT_TRUE(pad.FindOption("light")->changed);
    pad.SetConnected(false);
    // Disconnecting keeps the option in the list and only unsets its value; FindOption would
    // return null if the entry were gone.
    EXPECT_EQ(pad.FindOption("light")->value.Kind(), static_cast<uint32_t>(VALUE_UNSET));
}

// A fake mapping database: the pad code never looks inside a mapping, so
// addresses of plain bytes stand for them. One GUID is known.
unsigned char g_mappings[3];
// Valid for i from 0 to 2. The pointers may be compared but never dereferenced or deleted, which
// is why the release hook below only records them.
GamepadMapping* Fake(int i) { return reinterpret_cast<GamepadMapping*>(&g_mappings[i]); }
std::vector<GamepadMapping*> g_released;

TEST_F(GamepadTest, GuidLooksUpTheMappingAndTheOneHeldBeforeIsLetGo) {
    GamepadMappingHooks hooks;
    hooks.findByGUID = [](const uint8_t guid[16]) { return guid[0] == 0x03 ? Fake(0) : nullptr; };
    hooks.release = [](GamepadMapping* m) { g_released.push_back(m); };
    Gamepad_SetMappingHooks(hooks);
    // The list is a global that the fixture does not reset, so a repeated run in the same process
    // would otherwise start with the earlier entries.
    g_released.clear();
    {
        // The inner scope ends the record's life before the final check, while the hooks are still
        // installed, so the release made by its destructor is recorded.
        GamepadDevice pad(GAMEPAD_POOL_BUTTONS, GAMEPAD_POOL_AXES);
        const uint8_t known[16] = {0x03, 0, 0, 0, 0x5e, 0x04, 0, 0, 0x8e, 0x02, 0, 0, 0x14, 0x01, 0xAB, 0xff};
        pad.SetGUID(known);
        EXPECT_EQ(pad.guid, "030000005e0400008e0200001401abff");
        EXPECT_EQ(pad.mapping, Fake(0));
        EXPECT_EQ(debug_.text, "");
        pad.SetMapping(Fake(0));  // the same one: kept, not let go
        EXPECT_TRUE(g_released.empty());
        pad.SetMapping(Fake(1));
        pad.RemoveMapping();
        EXPECT_EQ(pad.mapping, nullptr);
        // The other 15 bytes are zero-initialized, which gives the text "05" followed by 30 zeros
        // in the message below.
        const uint8_t unknown[16] = {0x05};
        pad.SetMapping(Fake(2));
        // A lookup that finds nothing also clears the mapping: Fake(2) is released, not kept for a
        // device it does not belong to.
        pad.SetGUID(unknown);
        EXPECT_EQ(pad.mapping, nullptr);
        EXPECT_EQ(debug_.text, "No gamepad mapping found for GUID 05000000000000000000000000000000\n");
        pad.SetMapping(Fake(1));
    }
    // Every mapping was let go once, the last one when the record went.
    EXPECT_EQ(g_released, (std::vector<GamepadMapping*>{Fake(0), Fake(1), Fake(2), Fake(1)}));
}

}  // namespace

namespace {

// The game-restart request of the main loop posts "gamepad discovered" again
// for the pads already connected, so a restarted game learns of them.
TEST_F(GamepadTest, RestartRequestRepostsDiscovered) {
    GamepadDevice pad(GAMEPAD_SLOT_BUTTONS, GAMEPAD_SLOT_AXES);
    Place(pad, 1);
    Run_SetNewRoom(-200);
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_EQ(Events(), "75:gamepad discovered@1;");
    // The requested room lives outside the fixture and TearDown does not touch it, so it is set
    // back here to keep the restart request from reaching later tests.
    Run_SetNewRoom(-1);
}

}  // namespace

}  // namespace Gamepad_test
