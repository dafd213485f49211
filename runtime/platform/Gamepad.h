// Game controllers and joysticks over SDL2.
//
// Game controllers (devices with the standard layout) are read in the form of
// a standard controller's state: a 16-bit button word, two triggers and four
// stick axes whose vertical ones are positive up. Other joysticks are read
// raw: buttons, axes and hats. Devices are found by enumeration index and
// kept by their instance id, which stays the same while the device is
// attached. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct PlatformController;
struct PlatformJoystick;

// Bits of the standard controller's button word (bits 10 and 11 unused).
enum : uint16_t {
    PLATFORM_PAD_DPAD_UP = 0x0001,
    PLATFORM_PAD_DPAD_DOWN = 0x0002,
    PLATFORM_PAD_DPAD_LEFT = 0x0004,
    PLATFORM_PAD_DPAD_RIGHT = 0x0008,
    PLATFORM_PAD_START = 0x0010,
    PLATFORM_PAD_BACK = 0x0020,
    PLATFORM_PAD_LEFT_THUMB = 0x0040,
    PLATFORM_PAD_RIGHT_THUMB = 0x0080,
    PLATFORM_PAD_LEFT_SHOULDER = 0x0100,
    PLATFORM_PAD_RIGHT_SHOULDER = 0x0200,
    PLATFORM_PAD_A = 0x1000,
    PLATFORM_PAD_B = 0x2000,
    PLATFORM_PAD_X = 0x4000,
    PLATFORM_PAD_Y = 0x8000,
};

// A controller's form, as the device reports it.
enum class PlatformPadKind : int {
    Unknown = 0,
    Gamepad,
    Wheel,
    ArcadeStick,
    FlightStick,
    DancePad,
    Guitar,
    DrumKit,
    ArcadePad,
};

struct PlatformControllerState {
    uint16_t buttons = 0;       // PLATFORM_PAD_* bits
    float leftTrigger = 0.0f;   // 0 .. 1
    float rightTrigger = 0.0f;
    int32_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;  // -32768 .. 32768, y positive up
};

// Opens the joystick (and game-controller) support once; false when SDL
// cannot. Joystick events then reach the window's event pump, also while the
// window is in the background.
bool PlatformPad_InitJoysticks();
bool PlatformPad_InitControllers();
// Closes both (every device must be closed first).
void PlatformPad_Shutdown();
// Reads the devices' new values (and notices removed ones).
void PlatformPad_Update();

// Attached devices, by enumeration index 0 .. count-1.
int PlatformPad_DeviceCount();
int32_t PlatformPad_InstanceId(int deviceIndex);  // -1 when none
bool PlatformPad_IsController(int deviceIndex);

PlatformController* PlatformPad_OpenController(int deviceIndex);
void PlatformPad_CloseController(PlatformController* controller);
bool PlatformPad_ControllerAttached(PlatformController* controller);
int32_t PlatformPad_ControllerInstanceId(PlatformController* controller);
PlatformPadKind PlatformPad_ControllerKind(PlatformController* controller);
// False when the controller is no longer attached (the state is then zero).
bool PlatformPad_ReadController(PlatformController* controller, PlatformControllerState* state);
// Motor speeds 0 .. 65535 (left the low-frequency motor); stays on until changed.
bool PlatformPad_Rumble(PlatformController* controller, uint16_t left, uint16_t right);

PlatformJoystick* PlatformPad_OpenJoystick(int deviceIndex);
void PlatformPad_CloseJoystick(PlatformJoystick* joystick);
bool PlatformPad_JoystickAttached(PlatformJoystick* joystick);
int32_t PlatformPad_JoystickInstanceId(PlatformJoystick* joystick);
std::string PlatformPad_JoystickName(PlatformJoystick* joystick);
// SDL's 16-byte device GUID.
void PlatformPad_JoystickGUID(PlatformJoystick* joystick, uint8_t guid[16]);
int PlatformPad_JoystickButtonCount(PlatformJoystick* joystick);
int PlatformPad_JoystickAxisCount(PlatformJoystick* joystick);
int PlatformPad_JoystickHatCount(PlatformJoystick* joystick);
// Raw values: buttons 0 or 1, axes -1 .. 1, hats as masks (1 up, 2 right,
// 4 down, 8 left). Up to the given counts; false when no longer attached.
bool PlatformPad_ReadJoystick(PlatformJoystick* joystick, float* buttons, int buttonCount, float* axes, int axisCount,
                              int32_t* hats, int hatCount);

// ---- virtual devices (tests) ----
// A virtual game controller has the 15 standard buttons (SDL's order: a, b,
// x, y, back, guide, start, left stick, right stick, left shoulder, right
// shoulder, dpad up, down, left, right) and the 6 standard axes (left x, left
// y, right x, right y, left trigger, right trigger; y down positive, triggers
// at rest at -32768). A virtual joystick has the counts given. Each returns
// the instance id, -1 on failure.
int32_t PlatformPad_AttachVirtualController(const char* name);
int32_t PlatformPad_AttachVirtualJoystick(const char* name, int buttons, int axes, int hats);
bool PlatformPad_DetachVirtual(int32_t instanceId);
// Values take effect at the next PlatformPad_Update.
bool PlatformPad_SetVirtualButton(int32_t instanceId, int button, bool down);
bool PlatformPad_SetVirtualAxis(int32_t instanceId, int axis, int16_t value);
bool PlatformPad_SetVirtualHat(int32_t instanceId, int hat, int mask);
// The last motor speeds asked of a virtual device (false when none was).
bool PlatformPad_VirtualRumble(int32_t instanceId, uint16_t* left, uint16_t* right);
