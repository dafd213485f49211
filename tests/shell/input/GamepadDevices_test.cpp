// Pads from SDL's virtual devices, no hardware: a virtual game controller
// takes a standard-controller slot, a virtual plain joystick a pool record.
// Devices come and go through the real event pump and window procedure;
// values are read by the frame's input step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Console.h"
#include "support/AsyncCapture.h"
#include "platform/Gamepad.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "shell/CommandLine.h"
#include "shell/Window.h"
#include "shell/input/Gamepad.h"
#include "shell/input/GamepadDevices.h"
#include "shell/input/IO_Input.h"
#include "support/CaptureConsole.h"

namespace GamepadDevices_test {

namespace {

// SDL's standard button and axis numbers of a virtual controller.
enum { kA, kB, kX, kY, kBack, kGuide, kStart, kLeftStick, kRightStick, kLeftShoulder, kRightShoulder,
       kDpadUp, kDpadDown, kDpadLeft, kDpadRight };
// The enumerators count up from 0, so their order is the numbering: kLeftX is 0 and kTriggerRight
// is 5.
enum { kLeftX, kLeftY, kRightX, kRightY, kTriggerLeft, kTriggerRight };

// A test attaches virtual devices or sets their values, calls Frame() to let the program notice,
// then checks the pad table and the text from Events(). The base class runs with the joystick
// pool; a derived fixture can turn it off through noDirectInput_ before SetUp runs.
class GamepadDevicesTest : public ::testing::Test {
protected:
    // Both skips return before savedDebug_ is set, and TearDown takes that null pointer as the
    // sign that there is nothing to undo.
    void SetUp() override {
        std::string why;
        if (!PlatformWindow_VideoAvailable(&why)) GTEST_SKIP() << "no video driver: " << why;
        if (!XInput_Load()) GTEST_SKIP() << "no game-controller support";
        Thread_MarkMainThread();
        savedDebug_ = DebugConsole;
        savedOutput_ = NormalConsole;
        DebugConsole = &debug_;
        NormalConsole = &output_;
        // Set before the pool and the joystick layer are brought up: with the flag true the table
        // holds 4 pads instead of 12.
        g_CommandLine.noDirectInput = noDirectInput_;
        Gamepad_SetMappingHooks(GamepadMappingHooks{});
        Window_ResetForTest();
        // Controllers are read only while the window is active, so without this the slots would
        // stay at zero.
        Focus(true);
        Gamepad_CreatePool();
        DirectInput_Init();
        // One frame handles whatever is already waiting, and the Drop after it discards the events
        // this raised. Each test then sees only the events it causes itself.
        Frame();
        async_test::Drop();
    }
    void TearDown() override {
        if (!savedDebug_) return;
        // Holds just the ids the test has not detached, since Detach() removes its own from the
        // list.
        for (int32_t id : attached_) PlatformPad_DetachVirtual(id);
        // Lets the program process the removals through the normal pump while its pad table still
        // exists; the shutdown comes after.
        Frame();
        Gamepad_Shutdown();
        Gamepad_SetMappingHooks(GamepadMappingHooks{});
        g_CommandLine.noDirectInput = false;
        async_test::Drop();
        // The globals point at members of this fixture, so they must be put back before it is
        // destroyed.
        DebugConsole = savedDebug_;
        NormalConsole = savedOutput_;
    }
    // Runs once after the last test of a suite, not after each test, and is inherited by the
    // derived fixture's suite as well.
    static void TearDownTestSuite() { PlatformWindow_ShutdownVideo(); }

    // Calls the window procedure directly instead of queueing an event, so the change is delivered
    // before this returns and needs no Frame().
    static void Focus(bool on) {
        PlatformEvent e;
        e.kind = on ? PlatformEventKind::FocusGained : PlatformEventKind::FocusLost;
        Window_Proc(e);
    }
    // The event pump (device changes), then the frame's input step.
    static void Frame() {
        // The order matters: a device attached since the last frame is bound by the pump first, so
        // the input step can read it in the same frame. The unplug test calls the two halves
        // separately to tell binding from reading.
        Window_ProcessMessages();
        IO_Update();
    }
    int32_t AttachController() {
        const int32_t id = PlatformPad_AttachVirtualController("Test Controller");
        EXPECT_GE(id, 0);
        // Remembered so that TearDown can detach the device even when an ASSERT ends the test
        // early.
        attached_.push_back(id);
        return id;
    }
    int32_t AttachJoystick(int buttons, int axes, int hats) {
        const int32_t id = PlatformPad_AttachVirtualJoystick("Test Stick", buttons, axes, hats);
        EXPECT_GE(id, 0);
        attached_.push_back(id);
        return id;
    }
    void Detach(int32_t id) {
        EXPECT_TRUE(PlatformPad_DetachVirtual(id));
        // Taken off the list so TearDown does not detach the same device a second time.
        std::erase(attached_, id);
    }
    // Joins the pending async events, in their order, into text such as "gamepad
    // discovered@0;gamepad discovered@1;", with "?" for a field that is absent. It also empties
    // the queue, so each call reports only what happened since the previous one, and an empty
    // string means no event.
    static std::string Events() {
        std::string s;
        for (const async_test::Captured& e : async_test::Pending()) {
            const async_test::Value* type = e.Find("event_type");
            const async_test::Value* index = e.Find("pad_index");
            s += (type ? type->text : "?") + "@" + (index ? std::to_string(static_cast<int>(index->real)) : "?") + ";";
        }
        async_test::Drop();
        return s;
    }
    // The buttons of a pad that read down, as their indices.
    static std::vector<int> Down(const GamepadDevice& pad) {
        // Any value other than zero counts, so a half-pressed trigger would be listed too. Only
        // indices below ButtonCount() are looked at, not the whole storage.
        std::vector<int> down;
        for (int i = 0; i < pad.ButtonCount(); ++i)
            if (pad.buttons[static_cast<size_t>(i)] != 0.0f) down.push_back(i);
        return down;
    }

    // Copied to the command line in SetUp, so it has to be set by a constructor; changing it in a
    // test body is too late.
    bool noDirectInput_ = false;
    std::vector<int32_t> attached_;
    CaptureConsole debug_, output_;
    // Doubles as the mark that SetUp got past its skips; see TearDown.
    tagIConsole* savedDebug_ = nullptr;
    tagIConsole* savedOutput_ = nullptr;
};

TEST_F(GamepadDevicesTest, TableHasFourSlotsAndEightPoolPlacesWithoutDevices) {
    // Four controller slots, 0 to 3, followed by eight pool records, 4 to 11.
    EXPECT_EQ(Gamepad_GetCount(), 12);
    for (int pad = 0; pad < 12; ++pad) {
        ASSERT_NE(Gamepad_Get(pad), nullptr) << pad;
        EXPECT_FALSE(Gamepad_Get(pad)->connected) << pad;
    }
    EXPECT_EQ(Gamepad_Get(0)->buttonCount, 16);
    // A pool record with no device shows these large counts; once a joystick is read, they become
    // that device's own, such as 12 buttons and 4 axes in the raw value test.
    EXPECT_EQ(Gamepad_Get(4)->buttonCount, 128);
    EXPECT_EQ(Gamepad_Get(4)->axisCount, 40);
}

TEST_F(GamepadDevicesTest, ControllerComesAndGoesInSlotZero) {
    const int32_t id = AttachController();
    Frame();
    // This pointer is used again after the device is detached: the slot stays in place and only
    // its contents are cleared.
    GamepadDevice* pad = Gamepad_Get(0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->connected);
    EXPECT_EQ(pad->description, "XInput STANDARD GAMEPAD");
    EXPECT_EQ(pad->guid, "");
    EXPECT_EQ(Events(), "gamepad discovered@0;");
    // A controller is not also a joystick in the pool.
    EXPECT_EQ(DirectInput_DeviceCount(), 0);
    EXPECT_FALSE(Gamepad_Get(4)->connected);

    Detach(id);
    Frame();
    EXPECT_FALSE(pad->connected);
    EXPECT_EQ(pad->description, "");
    EXPECT_EQ(Events(), "gamepad lost@0;");

    // A second controller while the first is attached takes slot 1.
    AttachController();
    AttachController();
    Frame();
    EXPECT_TRUE(Gamepad_Get(0)->connected);
    EXPECT_TRUE(Gamepad_Get(1)->connected);
    EXPECT_EQ(Events(), "gamepad discovered@0;gamepad discovered@1;");
}

TEST_F(GamepadDevicesTest, ControllerButtonsFillTheirSlots) {
    const int32_t id = AttachController();
    Frame();
    GamepadDevice* pad = Gamepad_Get(0);
    ASSERT_TRUE(pad->connected);
    // {SDL button, slot index}; the guide button has no slot.
    const struct {
        int button, slot;
    } table[] = {
        {kDpadUp, 0},       {kDpadDown, 1},       {kDpadLeft, 2},      {kDpadRight, 3}, {kStart, 4},
        {kBack, 5},         {kLeftStick, 6},      {kRightStick, 7},    {kLeftShoulder, 8},
        {kRightShoulder, 9}, {kA, 12},            {kB, 13},            {kX, 14},        {kY, 15},
        {kGuide, -1},
    };
    // Buttons go down one at a time, and the whole list of held buttons is compared, so a press
    // that also leaks into another slot fails. The frame after each release gives ButtonReleased
    // its edge and leaves the next press a clean start. Slots 10 and 11 are missing here because
    // the triggers fill them from axes.
    for (const auto& row : table) {
        ASSERT_TRUE(PlatformPad_SetVirtualButton(id, row.button, true));
        Frame();
        // For the guide button the expected list is empty: pressing it must not show up anywhere.
        const std::vector<int> expected = row.slot < 0 ? std::vector<int>{} : std::vector<int>{row.slot};
        EXPECT_EQ(Down(*pad), expected) << "SDL button " << row.button;
        if (row.slot >= 0) {
            EXPECT_TRUE(pad->ButtonPressed(row.slot)) << row.slot;
        }
        ASSERT_TRUE(PlatformPad_SetVirtualButton(id, row.button, false));
        Frame();
        if (row.slot >= 0) {
            EXPECT_TRUE(pad->ButtonReleased(row.slot)) << row.slot;
        }
    }
    // Through the script's constants.
    PlatformPad_SetVirtualButton(id, kA, true);
    PlatformPad_SetVirtualButton(id, kStart, true);
    Frame();
    // Gamepad_MapButton turns a script constant into an index for the given pad, here slot 12 for
    // the A button and slot 4 for start.
    EXPECT_TRUE(pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_FACE1)));
    EXPECT_TRUE(pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_START)));
    EXPECT_FALSE(pad->ButtonDown(Gamepad_MapButton(0, GAMEPAD_SELECT)));
}

TEST_F(GamepadDevicesTest, TriggersAndSticksScaleAndKeepTheirSigns) {
    const int32_t id = AttachController();
    Frame();
    GamepadDevice* pad = Gamepad_Get(0);
    ASSERT_TRUE(pad->connected);
    // An untouched trigger reads 0, although an explicit raw 0 below reads about 0.5.
    EXPECT_EQ(pad->buttons[10], 0.0f);
    EXPECT_EQ(pad->buttons[11], 0.0f);
    // Triggers: fully pressed reads 1; the virtual axis's midpoint is half way.
    PlatformPad_SetVirtualAxis(id, kTriggerLeft, 32767);
    PlatformPad_SetVirtualAxis(id, kTriggerRight, 0);
    Frame();
    EXPECT_FLOAT_EQ(pad->buttons[10], 1.0f);
    EXPECT_NEAR(pad->buttons[11], 0.5f, 0.001f);
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(0, GAMEPAD_TRIGGER_L)));
    EXPECT_FLOAT_EQ(pad->ButtonValue(Gamepad_MapButton(0, GAMEPAD_TRIGGER_R)), pad->buttons[11]);

    // Sticks: the stored vertical axes are positive up; the constants read
    // them positive down again.
    PlatformPad_SetVirtualAxis(id, kLeftX, 16384);
    PlatformPad_SetVirtualAxis(id, kLeftY, -16384);  // pushed up
    PlatformPad_SetVirtualAxis(id, kRightX, -32768);
    PlatformPad_SetVirtualAxis(id, kRightY, 32767);  // pushed down
    Frame();
    // 16384 / 32768 is exactly 0.5, and -16384 on the vertical axis is stored as +0.5 because up
    // is positive. Raw 32767 is 0.99997 on that scale, so the right stick's vertical checks take a
    // tolerance.
    EXPECT_FLOAT_EQ(pad->axes[0], 0.5f);
    EXPECT_FLOAT_EQ(pad->axes[1], 0.5f);
    EXPECT_FLOAT_EQ(pad->axes[2], -1.0f);
    EXPECT_NEAR(pad->axes[3], -1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LH)), 0.5f);
    EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV)), -0.5f);
    EXPECT_NEAR(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_RV)), 1.0f, 1e-4f);

    // Dead zone 0.2: 0.6 reads 0.5, 0.1 reads 0.
    pad->axisDeadzone = 0.2f;
    PlatformPad_SetVirtualAxis(id, kLeftX, 19661);   // 0.6
    PlatformPad_SetVirtualAxis(id, kLeftY, -3277);   // 0.1 up
    Frame();
    // What lies beyond the dead zone is stretched back to the full range: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5. The vertical 0.1 is inside the zone and must be exactly 0.
    EXPECT_NEAR(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LH)), 0.5f, 1e-4f);
    EXPECT_EQ(pad->AxisValue(Gamepad_MapAxis(0, GAMEPAD_AXIS_LV)), 0.0f);
}

TEST_F(GamepadDevicesTest, InactiveWindowStopsControllerReadingButNotJoysticks) {
    const int32_t controller = AttachController();
    const int32_t stick = AttachJoystick(4, 2, 0);
    Frame();
    GamepadDevice* slot = Gamepad_Get(0);
    GamepadDevice* pool = Gamepad_Get(4);
    ASSERT_TRUE(slot->connected);
    ASSERT_TRUE(pool->connected);
    // Focus goes before the buttons are pressed, so no active frame can have seen them.
    Focus(false);
    PlatformPad_SetVirtualButton(controller, kA, true);
    PlatformPad_SetVirtualButton(stick, 2, true);
    Frame();
    EXPECT_EQ(slot->buttons[12], 0.0f);
    EXPECT_EQ(pool->buttons[2], 1.0f);
    Focus(true);
    Frame();
    // The button is still held on the device, so the first active frame picks it up without a new
    // press.
    EXPECT_EQ(slot->buttons[12], 1.0f);
}

TEST_F(GamepadDevicesTest, JoystickReportsRawValuesInThePool) {
    const int32_t id = AttachJoystick(12, 4, 1);
    Frame();
    GamepadDevice* pad = Gamepad_Get(4);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(pad->connected);
    EXPECT_EQ(Events(), "gamepad discovered@4;");
    EXPECT_EQ(pad->ButtonCount(), 12);
    EXPECT_EQ(pad->AxisCount(), 4);
    EXPECT_EQ(pad->HatCount(), 1);
    EXPECT_EQ(pad->description, "Test Stick");
    // The GUID is 16 bytes printed as two lowercase hex digits each. A controller in a slot leaves
    // this field empty.
    EXPECT_EQ(pad->guid.size(), 32u);
    EXPECT_EQ(pad->guid.find_first_not_of("0123456789abcdef"), std::string::npos) << pad->guid;
    // SetUp installed empty hooks, so the lookup finds no mapping and the pad reports raw values.
    EXPECT_NE(debug_.text.find("No gamepad mapping found for GUID " + pad->guid + "\n"), std::string::npos);

    PlatformPad_SetVirtualButton(id, 0, true);
    // Button 11 is the last of the 12, which checks the upper end of the range.
    PlatformPad_SetVirtualButton(id, 11, true);
    PlatformPad_SetVirtualAxis(id, 1, 32767);
    PlatformPad_SetVirtualAxis(id, 3, -16384);
    PlatformPad_SetVirtualHat(id, 0, GAMEPAD_HAT_UP | GAMEPAD_HAT_RIGHT);
    Frame();
    EXPECT_EQ(Down(*pad), (std::vector<int>{0, 11}));
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(4, GAMEPAD_FACE1)));
    // Full deflection must reach 1 to float precision here, unlike a controller's stick, so -16384
    // comes out slightly past -0.5 and is checked with a tolerance.
    EXPECT_FLOAT_EQ(pad->axes[1], 1.0f);
    EXPECT_NEAR(pad->axes[3], -0.5f, 1e-4f);
    // A joystick's vertical axis is not inverted by the constants.
    EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_MapAxis(4, GAMEPAD_AXIS_LV)), 1.0f);
    // Up is 1 and right is 2, so both together read 3.
    EXPECT_EQ(pad->HatValue(0), 3);
    // Centre, the four single directions, then the three diagonals not yet covered: 6 is right and
    // down, 12 down and left, 9 up and left.
    for (int mask : {0, 1, 2, 4, 8, 6, 12, 9}) {
        PlatformPad_SetVirtualHat(id, 0, mask);
        Frame();
        EXPECT_EQ(pad->HatValue(0), mask);
    }
}

TEST_F(GamepadDevicesTest, UnpluggedJoystickReturnsItsPoolRecordAndComesBackAtItsFirstRead) {
    const int32_t first = AttachJoystick(2, 2, 0);
    const int32_t second = AttachJoystick(3, 2, 0);
    Frame();
    EXPECT_EQ(Events(), "gamepad discovered@4;gamepad discovered@5;");
    EXPECT_EQ(Gamepad_Get(5)->ButtonCount(), 3);

    // Held while the device is pulled, so the check for 0 below proves that the record was cleared
    // and not merely never set.
    PlatformPad_SetVirtualButton(first, 1, true);
    Frame();
    Detach(first);
    Frame();
    EXPECT_EQ(Events(), "gamepad lost@4;");
    EXPECT_FALSE(Gamepad_Get(4)->connected);
    EXPECT_EQ(Gamepad_Get(4)->description, "");
    EXPECT_EQ(Gamepad_Get(4)->buttons[1], 0.0f);
    // The other joystick keeps index 5; records do not move down to fill the gap.
    EXPECT_TRUE(Gamepad_Get(5)->connected);
    EXPECT_EQ(DirectInput_DeviceCount(), 1);

    // The freed record is taken again by the next joystick.
    AttachJoystick(5, 1, 0);
    // Only the pump half of a frame: the joystick gets its record here, but the discovery event
    // waits for the input step.
    Window_ProcessMessages();
    EXPECT_EQ(Events(), "");  // bound, not read yet
    IO_Update();
    EXPECT_EQ(Events(), "gamepad discovered@4;");
    // The count comes from the new device, not from the two-button one that held this record
    // before.
    EXPECT_EQ(Gamepad_Get(4)->ButtonCount(), 5);
    (void)second;
}

TEST_F(GamepadDevicesTest, VibrationReachesTheController) {
    const int32_t id = AttachController();
    Frame();
    GamepadDevice* pad = Gamepad_Get(0);
    ASSERT_TRUE(pad->connected);
    pad->SetVibration(0.5f, 1.0f);
    Frame();
    uint16_t left = 0, right = 0;
    ASSERT_TRUE(PlatformPad_VirtualRumble(id, &left, &right));
    // 0.5 * 65535 is 32767.5, cut down to 32767; full strength gives 65535.
    EXPECT_EQ(left, 32767);
    EXPECT_EQ(right, 65535);
    // Zero has to be sent like any other strength, or the motors would keep their last values.
    pad->SetVibration(0.0f, 0.0f);
    Frame();
    ASSERT_TRUE(PlatformPad_VirtualRumble(id, &left, &right));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

// Hooks standing in for the mapping database: every GUID is known, and the
// mapped update puts the raw button 0 at standard button 3.
unsigned char g_mapping;
// The address serves only as a recognisable non-null handle. The byte behind it is no real
// mapping, so nothing may read through this pointer; the hooks below do not.
GamepadMapping* TheMapping() { return reinterpret_cast<GamepadMapping*>(&g_mapping); }

TEST_F(GamepadDevicesTest, MappedJoystickGoesThroughTheMappedUpdate) {
    GamepadMappingHooks hooks;
    hooks.findByGUID = [](const uint8_t*) { return TheMapping(); };
    // Does nothing because the mapping is a static byte, not an allocation.
    hooks.release = [](GamepadMapping*) {};
    hooks.name = [](const GamepadMapping*) { return "Mapped Stick"; };
    hooks.mappedUpdate = [](GamepadDevice* pad, const float* buttons, int buttonCount, const float*, int,
                            const int32_t*, int) {
        // The layout changes from the device's 6 buttons, 2 axes and 1 hat to 17, 4 and 0, which
        // is what the count checks below rely on.
        pad->Resize(17, 4, 0);
        std::vector<float> standard(17, 0.0f);
        if (buttonCount > 0) standard[3] = buttons[0];
        pad->Update(standard.data(), nullptr);
    };
    // Installed before the joystick is attached, so the lookup for the new device already finds
    // the mapping. TearDown puts empty hooks back.
    Gamepad_SetMappingHooks(hooks);
    const int32_t id = AttachJoystick(6, 2, 1);
    Frame();
    GamepadDevice* pad = Gamepad_Get(4);
    EXPECT_EQ(pad->description, "Mapped Stick");
    EXPECT_EQ(pad->mapping, TheMapping());
    PlatformPad_SetVirtualButton(id, 0, true);
    Frame();
    EXPECT_EQ(pad->ButtonCount(), 17);
    EXPECT_EQ(pad->HatCount(), 0);
    EXPECT_EQ(Down(*pad), std::vector<int>{3});
    // Raw button 0 arrives as standard button 3, and the constant for the fourth face button must
    // lead there.
    EXPECT_TRUE(pad->ButtonPressed(Gamepad_MapButton(4, GAMEPAD_FACE4)));
}

class GamepadNoDirectInputTest : public GamepadDevicesTest {
protected:
    // The constructor runs before SetUp, which is where the flag is read.
    GamepadNoDirectInputTest() { noDirectInput_ = true; }
};

TEST_F(GamepadNoDirectInputTest, OnlyTheFourSlotsExist) {
    EXPECT_EQ(Gamepad_GetCount(), 4);
    // Attached first and still silent: the joystick raises no event and gets no record, while the
    // controller takes slot 0 as usual.
    AttachJoystick(4, 2, 0);
    AttachController();
    Frame();
    EXPECT_EQ(DirectInput_DeviceCount(), 0);
    EXPECT_EQ(Events(), "gamepad discovered@0;");
}

}  // namespace

}  // namespace GamepadDevices_test
