// Our printed mapping lines read back by SDL as an independent reader: SDL
// stores the same fields, and a virtual joystick mapped through the printed
// line gives, in SDL's game-controller layer, the same button and axis values
// that our mapping gives from the same raw state.
#include "shell/input/GamepadMapping.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "support/Values.h"

namespace GamepadMappingSdl_test {

namespace {

// Splits at commas and drops empty pieces, so a trailing comma makes no difference. The multiset
// ignores the order of the fields but still notices one that is doubled or lost.
std::multiset<std::string> Fields(const std::string& line) {
    std::multiset<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        if (!field.empty()) fields.insert(field);
    return fields;
}

// SDL's controller subsystem is started once for the suite, while the console is swapped around
// each test. Mappings added to SDL are not removed between tests, so the tests use different
// GUIDs.
class GamepadMappingSdlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
    void SetUp() override {
        saved_ = NormalConsole;
        NormalConsole = &silent_;
    }
    void TearDown() override { NormalConsole = saved_; }

    // The fields SDL keeps for the printed form of a line. SDL adds a "crc:"
    // field of its own for a device GUID that holds a name checksum.
    static std::string SdlReading(const std::string& printed) {
        // SDL returns 1 for a new mapping, 0 for an updated one and -1 for an error, so both
        // successes pass. The mapping stays registered afterwards, and the virtual joystick test
        // depends on that.
        EXPECT_GE(SDL_GameControllerAddMapping(printed.c_str()), 0) << SDL_GetError() << "\n" << printed;
        const std::string guid = printed.substr(0, printed.find(','));
        // SDL allocates this string for the caller, hence the SDL_free below. It is null when SDL
        // has no mapping for the GUID; the result is then empty and the caller's comparison fails.
        char* stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        std::string text;
        for (const std::string& field : Fields(stored ? stored : ""))
            if (field.rfind("crc:", 0) != 0) text += field + ",";
        SDL_free(stored);
        return text;
    }

    DummyConsole silent_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(GamepadMappingSdlTest, SdlStoresThePrintedFieldsOfEveryLine) {
    // The first line covers plain buttons, axes and hat directions; the second covers half axes on
    // either side, an inverted axis and a platform field; the third has keys beyond the standard
    // set and a second hat.
    const char* lines[] = {
        ("03000000aaaa0000bbbb000001000000,Full Pad,a:b0,b:b1,x:b2,y:b3,back:b6,guide:b8,start:b7,"
         "leftstick:b9,rightstick:b10,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,"
         "dpright:h0.2,leftx:a0,lefty:a1,rightx:a3,righty:a4,lefttrigger:a2,righttrigger:a5"),
        ("03000000aaaa0000bbbb000002000000,Halves and Signs,+leftx:b11,-leftx:b12,lefty:a1~,"
         "lefttrigger:+a2,righttrigger:-a5,+righty:+a4,-righty:-a4,platform:Linux"),
        "03000000aaaa0000bbbb000003000000,Extra Keys Dropped,misc1:b15,paddle1:b16,a:b0,dpup:h1.9",
    };
    for (const char* line : lines) {
        GamepadMapping* m = GamepadMapping_Parse(line);
        ASSERT_NE(m, nullptr) << line;
        const std::string printed = GamepadMapping_ToText(m);
        GamepadMapping_Free(m);
        // SDL's copy is compared with the printed text, not with the input line, so a key dropped
        // while parsing does not count as a difference.
        EXPECT_EQ(Fields(SdlReading(printed)), Fields(printed)) << printed;
    }
}

// A virtual joystick that SDL has no mapping for, mapped by our printed line.
class VirtualPad {
public:
    // The mapping line in the test reaches b11, a5 and hat 0, and every raw state supplies this
    // many values, so these counts must change together with them.
    static constexpr int kButtons = 12, kAxes = 6, kHats = 1;

    VirtualPad() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        // SDL checks the version and refuses a description without the right one, so it is filled
        // in after the zeroing.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        // Not the game controller type, for which SDL supplies a mapping by itself; the test needs
        // a device that SDL cannot map yet.
        desc.type = SDL_JOYSTICK_TYPE_ARCADE_PAD;
        desc.naxes = kAxes;
        desc.nbuttons = kButtons;
        desc.nhats = kHats;
        desc.vendor_id = 0x1209;
        desc.product_id = 0x7a01;
        desc.name = "Mapping Test Pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        // A device index can shift when other devices come or go, while the instance id stays the
        // same. The id is therefore what is kept, and DeviceIndex() looks up the current index
        // from it.
        if (index_ >= 0) instance_ = SDL_JoystickGetDeviceInstanceID(index_);
    }
    ~VirtualPad() {
        // The controller is closed while its device still exists, and only then is the device
        // detached.
        if (controller_) SDL_GameControllerClose(controller_);
        if (index_ >= 0) SDL_JoystickDetachVirtual(DeviceIndex());
    }
    bool Attached() const { return index_ >= 0; }
    // Searches afresh on each call and returns -1 if the device is no longer present.
    int DeviceIndex() const {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_) return i;
        return -1;
    }
    std::string Guid() const {
        // 32 hex digits and the terminating zero.
        char text[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(DeviceIndex()), text, sizeof text);
        return text;
    }
    // Succeeds only after a mapping for this GUID has been added, because SDL opens no joystick as
    // a controller without one.
    bool Open() {
        controller_ = SDL_GameControllerOpen(DeviceIndex());
        return controller_ != nullptr;
    }
    SDL_GameController* Controller() const { return controller_; }
    // Valid only after Open(). The joystick belongs to the controller and must not be closed
    // separately.
    SDL_Joystick* Joystick() const { return SDL_GameControllerGetJoystick(controller_); }

private:
    int index_ = -1;
    SDL_JoystickID instance_ = -1;
    SDL_GameController* controller_ = nullptr;
};

struct RawState {
    std::vector<int16_t> axes;   // kAxes values
    std::vector<uint8_t> buttons;  // kButtons values
    uint8_t hat;
};

// Puts raw values on a scale of -1 to 1. Dividing by 32767 makes full positive deflection exactly
// 1, and -32768, which would give -1.00003, is held at -1. It serves both the input of our mapping
// and the output of SDL, so the two sides share one scale.
float AxisOf(int16_t value) { return std::max(-1.0f, static_cast<float>(value) / 32767.0f); }

TEST_F(GamepadMappingSdlTest, SdlMapsAVirtualJoystickThroughOurPrintedLineToOurValues) {
    VirtualPad pad;
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    ASSERT_FALSE(SDL_IsGameController(pad.DeviceIndex())) << "SDL must not know the device already";

    // Starts with the device's own GUID so that SDL ties the line to this joystick. The fields mix
    // the kinds of source: a shoulder on a hat direction, a direction on a button, an inverted
    // axis, one axis made from two buttons, and halves of axes.
    const std::string line = pad.Guid() +
                             ",Mapping Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,start:b5,guide:b6,leftshoulder:b7,"
                             "rightshoulder:h0.2,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:b11,leftx:a0,lefty:a1~,"
                             "+rightx:b8,-rightx:b9,righty:+a3,lefttrigger:a2,righttrigger:-a5,rightstick:b10";
    GamepadMapping* mapping = GamepadMapping_Parse(line.c_str());
    ASSERT_NE(mapping, nullptr);
    const std::string printed = GamepadMapping_ToText(mapping);
    // Besides comparing the fields, this call registers the line with SDL, which is what turns the
    // device into a game controller for the checks that follow.
    EXPECT_EQ(Fields(SdlReading(printed)), Fields(printed));
    ASSERT_TRUE(SDL_IsGameController(pad.DeviceIndex()));
    ASSERT_TRUE(pad.Open()) << SDL_GetError();

    // One row pairs an input of ours with its SDL counterpart. Exactly one of button and axis is
    // valid, and the loop below chooses the SDL call by it.
    struct Output {
        int input;
        SDL_GameControllerButton button;  // SDL_CONTROLLER_BUTTON_INVALID for an axis
        SDL_GameControllerAxis axis;
    };
    // The left stick button has no row because the mapping line does not assign it.
    const Output outputs[] = {
        {GAMEPAD_INPUT_A, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_B, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_X, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_Y, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_BACK, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_START, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_GUIDE, SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_RIGHTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_DPUP, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_DPDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_DPLEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_DPRIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_AXIS_INVALID},
        {GAMEPAD_INPUT_LEFTX, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTX},
        {GAMEPAD_INPUT_LEFTY, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_LEFTY},
        {GAMEPAD_INPUT_RIGHTX, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_RIGHTX},
        {GAMEPAD_INPUT_RIGHTY, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_RIGHTY},
        {GAMEPAD_INPUT_LEFTTRIGGER, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_TRIGGERLEFT},
        {GAMEPAD_INPUT_RIGHTTRIGGER, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
    };
    // In the first state axis 2 rests at -32768: the left trigger uses its full travel, so a raw 0
    // would read half pressed. The right trigger uses only the negative half of axis 5, where 0 is
    // released. The next two states press alternating and opposite buttons, and the last presses
    // all of them, including both buttons that drive the right stick's horizontal axis.
    const RawState states[] = {
        {{0, 0, -32768, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SDL_HAT_CENTERED},
        {{32767, -32768, 32767, 16384, 0, -32768}, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, SDL_HAT_UP},
        {{-16384, 16384, 0, -16384, 0, -16384}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, SDL_HAT_RIGHTDOWN},
        {{-32768, 32767, -16384, 32767, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, SDL_HAT_LEFTUP},
    };
    SDL_Joystick* joystick = pad.Joystick();
    for (size_t s = 0; s < std::size(states); ++s) {
        const RawState& state = states[s];
        std::vector<float> axes, buttons;
        for (int a = 0; a < VirtualPad::kAxes; ++a) {
            // The same raw number goes to the virtual device and, scaled, into our arrays, so any
            // difference later comes from the mapping.
            SDL_JoystickSetVirtualAxis(joystick, a, state.axes[a]);
            axes.push_back(AxisOf(state.axes[a]));
        }
        for (int b = 0; b < VirtualPad::kButtons; ++b) {
            SDL_JoystickSetVirtualButton(joystick, b, state.buttons[b]);
            buttons.push_back(state.buttons[b]);
        }
        SDL_JoystickSetVirtualHat(joystick, 0, state.hat);
        const int32_t hats[1] = {state.hat};  // SDL's hat bits are the same masks
        // Values set on a virtual joystick reach SDL's readings only with an update, so this has
        // to come after all the setters and before the first read.
        SDL_GameControllerUpdate();

        for (const Output& o : outputs) {
            const float ours = getMappedPadValueForMappingInput(mapping, o.input, axes.data(), VirtualPad::kAxes,
                                                                buttons.data(), VirtualPad::kButtons, hats, 1);
            float sdl;
            if (o.button != SDL_CONTROLLER_BUTTON_INVALID)
                sdl = SDL_GameControllerGetButton(pad.Controller(), o.button);
            else
                sdl = AxisOf(SDL_GameControllerGetAxis(pad.Controller(), o.axis));
            // SDL rescales in whole numbers, so results differ slightly: a centred full-travel
            // trigger gives about 16383 / 32767 = 0.49998 instead of 0.5.
            EXPECT_NEAR(ours, sdl, 2e-3) << "state " << s << ", " << GamepadMapping_InputKey(o.input);
        }
    }
    // The loops above use the mapping for every output, so it is released only here.
    GamepadMapping_Free(mapping);
}

}  // namespace

}  // namespace GamepadMappingSdl_test
