/*
 * Exposes gamepads to scripts as builtins that turn script arguments into calls on the shared pad
 * table and mapping list, then turn the answers back into script values. A typical builtin checks
 * its argument count, looks up the pad record from argument 0, and only then reads or changes that
 * record. Button and axis queries also translate the script's index through the pad's mapping
 * before the state is read. Settings and state live in the pad records, not here, apart from one
 * flag that limits the missing-support notice. Gamepad_RegisterFunctions has to run before scripts
 * can call any of this.
 */
#include "functions/Function/Function_Gamepad.h"

#include <string>

#include "core/Code_Main.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "script/BuiltinResult.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/input/Gamepad.h"
#include "shell/input/GamepadMapping.h"

namespace {

// A builtin given fewer arguments than it reads does nothing (the result
// stays undefined).

void SetUndefined(RValue& result) {
    // Whatever the result held is released first, because the plain stores below would otherwise
    // overwrite a reference that was never given up.
    RValue_Destroy(&result);
    result.bits = 0;
    result.kind = VALUE_UNDEFINED;
    result.flags = 0;
}

// The record of the pad in argument 0, null outside the table.
GamepadDevice* PadArg(RValue* args) { return Gamepad_Get(ZVGI32(args, 0)); }

// The builtins that read pad input say once per process that the standard
// controller support is missing; the call then goes on as usual.
void CheckSupport() {
    // Latches after the first notice, so a script polling pads each step does not flood the
    // console. The flag is set before the console is tested, so a first call made with no
    // DebugConsole uses up the notice silently.
    static bool reported = false;
    if (XInput_IsPresent() || reported) return;
    reported = true;
    if (DebugConsole)
        DebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "SDL game controller support");
}

void F_IsSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, XInput_IsPresent() ? 1.0 : 0.0);
}

void F_GetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Gamepad_GetCount());
}

// An index outside the table and a slot whose pad is not connected both answer 0, so a script
// cannot tell the two apart here.
void F_IsConnected(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr && pad->connected ? 1.0 : 0.0);
}

void F_GetDescription(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetString(result, pad != nullptr ? pad->description.c_str() : "");
}

// An index outside the table reads as 0, which is also a value the setter accepts, so 0 alone does
// not prove that the pad exists.
void F_GetButtonThreshold(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->buttonThreshold : 0.0);
}

// Gives the script no return value. The pad is looked up before the value is checked, so a bad
// index is ignored quietly even when the value is bad too.
void F_SetButtonThreshold(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) return;
    const double value = ZVGR(args, 1);
    // Written as a negated range test so that NaN is refused as well: both comparisons are false
    // for it, and the negation makes the whole test true. The bounds 0 and 1 themselves are
    // accepted.
    if (!(value >= 0.0 && value <= 1.0)) {
        Error_Raise("Button threshold is outside the accepted range");
        return;
    }
    pad->buttonThreshold = static_cast<float>(value);
}

void F_GetAxisDeadzone(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->axisDeadzone : 0.0);
}

void F_SetAxisDeadzone(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) return;
    const double value = ZVGR(args, 1);
    // The same negated test as for the button threshold. A value of 1.5 or NaN raises the error
    // and leaves the stored dead zone as it was.
    if (!(value >= 0.0 && value <= 1.0)) {
        Error_Raise("Axis dead zone is outside the accepted range");
        return;
    }
    pad->axisDeadzone = static_cast<float>(value);
}

void F_ButtonCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->ButtonCount() : 0);
}

void F_AxisCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->AxisCount() : 0);
}

void F_HatCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->HatCount() : 0);
}

// Selects which question ButtonBuiltin puts to the pad. The first three give 0 or 1, while Value
// passes the pad's own number through.
enum class ButtonQuery { Down, Pressed, Released, Value };

// Shared body of the four button builtins, so that argument checks, the support notice and index
// mapping stay the same for all of them. A new query needs an enum entry and a case in the switch;
// without the case it would answer 0.
void ButtonBuiltin(RValue& result, int argc, RValue* args, ButtonQuery query) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CheckSupport();
    const int padIndex = ZVGI32(args, 0);
    const GamepadDevice* pad = Gamepad_Get(padIndex);
    // Tested before the mapping step, so Gamepad_MapButton and the pad's methods are reached only
    // with a pad that is in the table.
    if (pad == nullptr) {
        Builtin_SetNumber(result, 0.0);
        return;
    }
    // The mapping depends on the pad, so it needs the pad index as well as the script's button
    // number. The pad's methods below take the translated index, not the script's.
    const int index = Gamepad_MapButton(padIndex, ZVGI32(args, 1));
    double value = 0.0;
    switch (query) {
    case ButtonQuery::Down: value = pad->ButtonDown(index) ? 1.0 : 0.0; break;
    case ButtonQuery::Pressed: value = pad->ButtonPressed(index) ? 1.0 : 0.0; break;
    case ButtonQuery::Released: value = pad->ButtonReleased(index) ? 1.0 : 0.0; break;
    case ButtonQuery::Value: value = pad->ButtonValue(index); break;
    }
    Builtin_SetNumber(result, value);
}

void F_ButtonCheck(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonBuiltin(r, argc, args, ButtonQuery::Down);
}
void F_ButtonCheckPressed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonBuiltin(r, argc, args, ButtonQuery::Pressed);
}
void F_ButtonCheckReleased(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonBuiltin(r, argc, args, ButtonQuery::Released);
}
void F_ButtonValue(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    ButtonBuiltin(r, argc, args, ButtonQuery::Value);
}

void F_AxisValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CheckSupport();
    const int padIndex = ZVGI32(args, 0);
    const GamepadDevice* pad = Gamepad_Get(padIndex);
    // The conditional also guards the mapping call: for a missing pad neither Gamepad_MapAxis nor
    // the second argument is evaluated, and the answer is 0.
    Builtin_SetNumber(result, pad != nullptr ? pad->AxisValue(Gamepad_MapAxis(padIndex, ZVGI32(args, 1))) : 0.0);
}

// Unlike buttons and axes, the hat index goes to the pad as the script gave it, with no mapping
// step.
void F_HatValue(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CheckSupport();
    const GamepadDevice* pad = PadArg(args);
    Builtin_SetNumber(result, pad != nullptr ? pad->HatValue(ZVGI32(args, 1)) : 0);
}

void F_RemoveMapping(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    if (GamepadDevice* pad = PadArg(args)) pad->RemoveMapping();
}

// Gives a mapping to this one pad only. It is not added to the mapping list, so
// F_GetHardwareMappings does not show it.
void F_TestMapping(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) return;
    // The pad owns the parsed mapping; a text that does not parse leaves it none.
    pad->SetMapping(GamepadMapping_Parse(ZVGS(args, 1)));
}

// Scripts get text in each of the three cases: a message for a bad index, another for a pad with
// no mapping, and otherwise the mapping written back as text. Callers therefore have to compare
// against the two messages.
void F_GetMapping(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) {
        Builtin_SetString(result, "device index out of range");
        return;
    }
    if (pad->mapping == nullptr) {
        Builtin_SetString(result, "no mapping");
        return;
    }
    Builtin_SetString(result, GamepadMapping_ToText(pad->mapping).c_str());
}

void F_GetGUID(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) {
        Builtin_SetString(result, "device index out of range");
        return;
    }
    Builtin_SetString(result, pad->guid.empty() ? "none" : pad->guid.c_str());
}

void F_SetVibration(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    CheckSupport();
    GamepadDevice* pad = PadArg(args);
    if (pad == nullptr) return;
    pad->SetVibration(ZVGF(args, 1), ZVGF(args, 2));
}

// Adds to the mapping list rather than to a pad, so no pad index is involved. Text that does not
// parse is reported on the console and adds nothing.
void F_AddMappingFromString(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    const char* text = ZVGS(args, 0);
    GamepadMapping* mapping = GamepadMapping_Parse(text);
    if (mapping == nullptr) {
        if (NormalConsole) NormalConsole->Output("Unable to parse mapping string - %s\n", text);
        return;
    }
    GamepadMapping_Add(mapping);
}

void F_AddMappingFromFile(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 1)) return;
    Builtin_SetNumber(result, GamepadMapping_ParseFile(ZVGS(args, 0)));
}

// Walks the linked list from its head and ends every entry with a newline, the last one included.
// An empty list gives an empty string.
void F_GetHardwareMappings(RValue& result, CInstance*, CInstance*, int, RValue*) {
    std::string text;
    for (const GamepadMapping* m = GamepadMapping_First(); m != nullptr; m = m->next)
        text += GamepadMapping_ToText(m) + "\n";
    Builtin_SetString(result, text.c_str());
}

void F_SetColour(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CheckSupport();
    // Pads here have no light to colour: the arguments are read and dropped.
    (void)ZVGI32(args, 0);
    (void)ZVGI32(args, 1);
}

// The script gets true only when the pad accepted the option. A bad pad index gives false with no
// message, while a refused option is also logged.
void F_SetOption(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 3)) return;
    CheckSupport();
    const int padIndex = ZVGI32(args, 0);
    GamepadDevice* pad = Gamepad_Get(padIndex);
    if (pad == nullptr) {
        Builtin_SetBool(result, false);
        return;
    }
    const char* name = ZVGS(args, 1);
    // The third argument is passed as a whole script value, without conversion, so it is the pad
    // that decides which kinds an option takes.
    const bool set = pad->SetOption(name, args[2]);
    if (!set && NormalConsole) NormalConsole->Output("Failed to set option '%s' for gamepad %d.\n", name, padIndex);
    Builtin_SetBool(result, set);
}

void F_GetOption(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Builtin_HasArgs(argc, 2)) return;
    CheckSupport();
    const int padIndex = ZVGI32(args, 0);
    GamepadDevice* pad = Gamepad_Get(padIndex);
    // Set before the lookup, so that a missing pad and an unknown option both return undefined
    // without further work.
    SetUndefined(result);
    if (pad == nullptr) return;
    const char* name = ZVGS(args, 1);
    if (const GamepadOption* option = pad->FindOption(name)) {
        // InitCopy fills the result as if it were empty, so the old content is released first.
        RValue_Destroy(&result);
        result.InitCopy(option->value);
        return;
    }
    if (NormalConsole) NormalConsole->Output("Could not get option '%s' for gamepad %d.\n", name, padIndex);
}

}  // namespace

// The third number is each builtin's argument count and has to agree with its Builtin_HasArgs
// check. Both spellings of the colour builtin share one function.
void Gamepad_RegisterFunctions() {
    Function_Add("gamepad_is_supported", F_IsSupported, 0, 0);
    Function_Add("gamepad_get_device_count", F_GetDeviceCount, 0, 0);
    Function_Add("gamepad_is_connected", F_IsConnected, 1, 0);
    Function_Add("gamepad_get_description", F_GetDescription, 1, 0);
    Function_Add("gamepad_get_button_threshold", F_GetButtonThreshold, 1, 0);
    Function_Add("gamepad_set_button_threshold", F_SetButtonThreshold, 2, 0);
    Function_Add("gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1, 0);
    Function_Add("gamepad_set_axis_deadzone", F_SetAxisDeadzone, 2, 0);
    Function_Add("gamepad_button_count", F_ButtonCount, 1, 0);
    Function_Add("gamepad_button_check", F_ButtonCheck, 2, 0);
    Function_Add("gamepad_button_check_pressed", F_ButtonCheckPressed, 2, 0);
    Function_Add("gamepad_button_check_released", F_ButtonCheckReleased, 2, 0);
    Function_Add("gamepad_button_value", F_ButtonValue, 2, 0);
    Function_Add("gamepad_axis_count", F_AxisCount, 1, 0);
    Function_Add("gamepad_axis_value", F_AxisValue, 2, 0);
    Function_Add("gamepad_hat_value", F_HatValue, 2, 0);
    Function_Add("gamepad_hat_count", F_HatCount, 1, 0);
    Function_Add("gamepad_remove_mapping", F_RemoveMapping, 1, 0);
    Function_Add("gamepad_test_mapping", F_TestMapping, 2, 0);
    Function_Add("gamepad_get_mapping", F_GetMapping, 1, 0);
    Function_Add("gamepad_get_guid", F_GetGUID, 1, 0);
    Function_Add("gamepad_set_vibration", F_SetVibration, 3, 0);
    Function_Add("gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1, 0);
    Function_Add("gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1, 0);
    Function_Add("gamepad_get_hardware_mappings", F_GetHardwareMappings, 0, 0);
    Function_Add("gamepad_set_color", F_SetColour, 2, 0);
    Function_Add("gamepad_set_colour", F_SetColour, 2, 0);
    Function_Add("gamepad_set_option", F_SetOption, 3, 0);
    Function_Add("gamepad_get_option", F_GetOption, 2, 0);

    // The database is filled before its hooks are handed out, and controller support is opened
    // last, when both are in place.
    GamepadMapping_LoadDatabase();
    GamepadMapping_InstallHooks();
    XInput_Load();
}
