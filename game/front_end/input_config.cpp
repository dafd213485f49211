// o_input's bindings: loading and saving them in the settings file
// "Zandorin.cfg" (section "KEYS", 16 key codes; section "PADS", 8 button
// codes), resetting them to the defaults, and the names the binding screens
// show for a key or a button.
#include "GameNames.h"

// load_cfg(): every binding from the file, its default when the entry (or the
// file) is missing. Reading writes nothing.
GAME_SCRIPT(twl_Script_load_cfg_twl_Object_o_input_Create_0) {
    Line(1); ini_open(me[cfg]);
    Line(2);
    for (int i = 0; i < 16; ++i) me[key][i] = int64(ini_read_real("KEYS", me[kstr][i], me[dkey][i]));
    Line(3);
    for (int i = 0; i < 8; ++i) me[pad][i] = int64(ini_read_real("PADS", me[pstr][i], me[dpad][i]));
    Line(4); ini_close();
    return {};
}

// save_key(): all 16 key bindings to "KEYS"; other sections stay as they are.
GAME_SCRIPT(twl_Script_save_key_twl_Object_o_input_Create_0) {
    Line(1); ini_open(me[cfg]);
    Line(2);
    for (int i = 0; i < 16; ++i) ini_write_real("KEYS", me[kstr][i], me[key][i]);
    Line(3); ini_close();
    return {};
}

GAME_SCRIPT(twl_Script_reset_key_twl_Object_o_input_Create_0) {
    Line(1);
    for (int i = 0; i < 16; ++i) me[key][i] = me[dkey][i];
    Line(2); me[save_key]();
    return {};
}

// save_pad(): all 8 button bindings to "PADS".
GAME_SCRIPT(twl_Script_save_pad_twl_Object_o_input_Create_0) {
    Line(1); ini_open(me[cfg]);
    Line(2);
    for (int i = 0; i < 8; ++i) ini_write_real("PADS", me[pstr][i], me[pad][i]);
    Line(3); ini_close();
    return {};
}

GAME_SCRIPT(twl_Script_reset_pad_twl_Object_o_input_Create_0) {
    Line(1);
    for (int i = 0; i < 8; ++i) me[pad][i] = me[dpad][i];
    Line(2); me[save_pad]();
    return {};
}

// key2str(code): digits, letters, keypad digits, then the named keys; the
// empty string for a key that may not be bound.
GAME_SCRIPT(twl_Script_key2str_twl_Object_o_input_Create_0) {
    const Value code = Arg(0);
    Line(1); if (code >= 48 && code <= 57) return string(code - 48);
    Line(2); if (code >= 65 && code <= 90) return chr(code);
    Line(3); if (code >= 96 && code <= 105) return Value("NUMPAD ") + string(code - 96);
    Line(4);
    switch (Switch(code, {27, 38, 40, 37, 39, 32, 8, 16, 162, 163, 164, 165, 188, 190, 191, 192, 189, 187, 219, 220,
                          221, 186, 222, 106, 107, 109, 110, 111, 45, 36, 33, 46, 35, 34})) {
    case 27: return "ESCAPE";
    case 38: return "↑";
    case 40: return "↓";
    case 37: return "←";
    case 39: return "→";
    case 32: return "SPACE";
    case 8: return "BACKSPACE";
    case 16: return "SHIFT";
    case 162: return "LEFT CTRL";
    case 163: return "RIGHT CTRL";
    case 164: return "LEFT ALT";
    case 165: return "RIGHT ALT";
    case 188: return ",";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 189: return "-";
    case 187: return "=";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 186: return ";";
    case 222: return "'";
    case 106: return "NUMPAD *";
    case 107: return "NUMPAD +";
    case 109: return "NUMPAD -";
    case 110: return "NUMPAD .";
    case 111: return "NUMPAD /";
    case 45: return "INSERT";
    case 36: return "HOME";
    case 33: return "PAGE UP";
    case 46: return "DELETE";
    case 35: return "END";
    case 34: return "PAGE DOWN";
    default: return "";
    }
}

// valid_key(code): whether the key has a name, so may be bound.
GAME_SCRIPT(twl_Script_valid_key_twl_Object_o_input_Create_0) {
    Line(1); return me[key2str](Arg(0)) != "";
}

// pad2str(code): the name of a bindable button; START and the d-pad have none.
GAME_SCRIPT(twl_Script_pad2str_twl_Object_o_input_Create_0) {
    Line(1);
    switch (Switch(Arg(0), {32769, 32770, 32771, 32772, 32773, 32774, 32775, 32776, 32777, 32779, 32780})) {
    case 32769: return "A";
    case 32770: return "B";
    case 32771: return "X";
    case 32772: return "Y";
    case 32773: return "LB";
    case 32774: return "RB";
    case 32775: return "LT";
    case 32776: return "RT";
    case 32777: return "SELECT";
    case 32779: return "LS";
    case 32780: return "RS";
    default: return "";
    }
}
