// Keyboard and mouse checks, input clearing and the key map, the dialogs, the
// error box and the high-score table with its drawing.
#include "functions/Function/Function_Interaction.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Console.h"
#include "core/Fetch.h"
#include "core/MemoryManager.h"
#include "core/ValueText.h"
#include "graphics/text/Text.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/Highscore.h"
#include "shell/Window.h"
#include "shell/dialogs/InputQuery.h"
#include "shell/input/Gesture.h"
#include "shell/input/IO_Input.h"
#include "platform/Files.h"
#include "world/MainLoop.h"

namespace {

// Two special key codes sit below the real keys. They are answered by scanning the whole state
// table, so neither is ever looked up as a key of its own.
constexpr int kKeyNone = 0;
constexpr int kKeyAny = 1;

// The caption the dialogs take as their title, copied when the family registers.
std::string g_dialogCaption;

void SetNumber(RValue& result, double value) { Builtin_SetNumber(result, value); }

// A null text becomes an empty string here, so callers such as F_highscore_name can pass on what
// they got without testing it.
void SetString(RValue& result, const char* text) { Builtin_SetString(result, text != nullptr ? text : ""); }

// The key rule over one of the three state tables.
bool KeyRule(int key, bool (*state)(int)) {
    // Both codes share one scan that stops at the first key found set. With one key down, kKeyAny
    // gives true and kKeyNone false; with nothing down the answers swap. The same holds for the
    // pressed and released tables, where kKeyNone means that no key changed that way.
    if (key == kKeyNone || key == kKeyAny) {
        bool any = false;
        for (int k = 0; k < IO_KEY_COUNT && !any; ++k) any = state(k);
        return key == kKeyAny ? any : !any;
    }
    // Codes 0 and 1 have returned already, so this turns away negative codes and those past the
    // end of the table before state is called with them.
    if (key < 2 || key >= IO_KEY_COUNT) return false;
    return state(key);
}

// The shared body of the three keyboard_check builtins, which differ only in the state function
// they pass. The result is set to 0 first, so a call without arguments still answers with a
// number.
void KeyCheck(RValue& result, int argc, RValue* args, bool (*state)(int)) {
    SetNumber(result, 0.0);
    if (argc < 1) return;
    SetNumber(result, KeyRule(ZVGI32(args, 0), state) ? 1.0 : 0.0);
}

// Uses the same rule and the same table as Keyboard_CheckKey, so the builtin and the direct entry
// agree; a change to one belongs in the other.
void F_keyboard_check(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    KeyCheck(result, argc, args, IO_KeyDown);
}
void F_keyboard_check_pressed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    KeyCheck(result, argc, args, IO_KeyPressed);
}
void F_keyboard_check_released(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    KeyCheck(result, argc, args, IO_KeyReleased);
}

void F_keyboard_get_map(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    SetNumber(result, static_cast<double>(IO_GetKeyMap(ZVGI32(args, 0))));
}

void F_keyboard_set_map(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const int key = ZVGI32(args, 0);
    const int mapped = ZVGI32(args, 1);
    // The key being remapped must lie inside the table, otherwise the call does nothing. The
    // target code is handed on as given.
    if (key < 0 || key >= IO_KEY_COUNT) return;
    IO_SetKeyMap(key, mapped);
}

void F_keyboard_unset_map(RValue&, CInstance*, CInstance*, int, RValue*) { IO_ResetKeyMap(); }

void F_keyboard_clear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int key = ZVGI32(args, 0);
    // Waiting window messages are handled before the clear, so input they deliver is wiped too.
    // Clearing first would let a press still in the queue show up afterwards. The range test comes
    // later, so a key outside the table still gets the messages handled.
    Window_ProcessMessages();
    if (key >= 0 && key < IO_KEY_COUNT) IO_ClearKey(key);
}

void F_mouse_clear(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const int button = ZVGI32(args, 0);
    Window_ProcessMessages();
    // Buttons count from 1, hence the loop's bounds. -1 clears every one of them, while 0 and
    // other values outside the range clear nothing, though the messages have been handled by then.
    if (button == -1) {
        for (int b = 1; b <= IO_BUTTON_COUNT; ++b) IO_ButtonClear(b, 0);
    } else if (button >= 1 && button <= IO_BUTTON_COUNT) {
        IO_ButtonClear(button, 0);
    }
}

void F_io_clear(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Same order as in F_keyboard_clear: take in what is waiting, then wipe the state.
    Window_ProcessMessages();
    IO_Clear();
}

void F_mouse_wheel_up(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, IO_WheelUp(0) ? 1.0 : 0.0);
}
void F_mouse_wheel_down(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetNumber(result, IO_WheelDown(0) ? 1.0 : 0.0);
}

// Double clicks are not reported as a button of their own on this platform:
// the flag is read and kept for the mouse input.
bool g_doubleClickEnabled = false;
void F_device_mouse_dbclick_enable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    g_doubleClickEnabled = ZVGB(args, 0);
}

// The virtual keyboards and the browser's input capture: nothing to do here.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

// ---- dialogs ----

// The text a dialog shows for a value.
std::string ValueText(const RValue* value) {
    // The duplicated text belongs to this function. It is copied into the string before MemFree
    // releases it, and a null text gives an empty string.
    char* text = RValue_TextDup(value);
    std::string out = text != nullptr ? text : "";
    MemFree(text);
    return out;
}

void F_show_message(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // A connected debugger is served by its thread while the dialog blocks.
    const bool debugger = Debug_IsConnected();
    // The connection state was read once into debugger, so the start here and the stop after the
    // dialog stay paired even if the debugger connects or drops while the box is open.
    if (debugger) Debug_StartThread();
    Window_MessageBox(ValueText(&args[0]).c_str());
    if (debugger) Debug_StopThread();
    // The key or click that closed the box must not reach the game as input, so the state is wiped
    // once the dialog returns. The other blocking dialogs below do the same.
    IO_Clear();
}

void F_show_question(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const bool yes = InputQuery_Question(g_dialogCaption.c_str(), ValueText(&args[0]).c_str());
    SetNumber(result, yes ? 1.0 : 0.0);
    IO_Clear();
}

void F_show_message_async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    // The script gets the number InputQuery_MessageAsync returns, not an answer from the player.
    // The temporary string lives until the call has returned.
    SetNumber(result, InputQuery_MessageAsync(g_dialogCaption.c_str(), ValueText(&args[0]).c_str()));
    IO_Clear();
}

void F_show_question_async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    SetNumber(result, InputQuery_QuestionAsync(g_dialogCaption.c_str(), ValueText(&args[0]).c_str()));
    IO_Clear();
}

// get_integer_async and get_string_async.
void F_input_async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    // Both texts are turned into strings of their own before the dialog is asked for, so the
    // pointers passed below stay valid for the whole call.
    const std::string prompt = ValueText(&args[0]), initial = ValueText(&args[1]);
    SetNumber(result, InputQuery_ShowAsync(g_dialogCaption.c_str(), prompt.c_str(), initial.c_str()));
}

void F_get_login_async(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string user = ValueText(&args[0]), password = ValueText(&args[1]);
    SetNumber(result, InputQuery_LoginAsync(user.c_str(), password.c_str()));
}

void F_get_integer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    std::string answer;
    const bool ok = InputQuery_Show(g_dialogCaption.c_str(), ValueText(&args[0]).c_str(),
                                    ValueText(&args[1]).c_str(), &answer);
    IO_Clear();
    // atof reads the leading number and ignores what follows: "12abc" gives 12, and text without a
    // number gives 0. When the dialog reports no answer, the result is not written here.
    if (ok) SetNumber(result, std::atof(answer.c_str()));
}

void F_get_string(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    std::string answer;
    const bool ok = InputQuery_Show(g_dialogCaption.c_str(), ValueText(&args[0]).c_str(),
                                    ValueText(&args[1]).c_str(), &answer);
    IO_Clear();
    // A cancelled dialog gives an empty string, which a script can't tell from an empty answer.
    SetString(result, ok ? answer.c_str() : "");
}

// The four file choices: a chosen path joins the read (open) or write (save) whitelist.
template <bool Save, bool Ext>
void F_file_dialog(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The empty string is the answer for too few arguments and for a cancelled dialog; only a
    // chosen path replaces it.
    SetString(result, "");
    if (argc < (Ext ? 4 : 2)) return;
    const std::string filter = ZVGS(args, 0), name = ZVGS(args, 1);
    std::string directory, title;
    if (Ext) {
        directory = ZVGS(args, 2);
        title = ZVGS(args, 3);
    }
    std::string path;
    // The plain forms pass null for directory and caption, which differs from the empty strings an
    // _ext call may pass.
    const char* dir = Ext ? directory.c_str() : nullptr;
    const char* caption = Ext ? title.c_str() : nullptr;
    const bool chosen = Save ? Dialog_GetSaveFileName(filter.c_str(), name.c_str(), dir, caption, &path)
                             : Dialog_GetOpenFileName(filter.c_str(), name.c_str(), dir, caption, &path);
    if (chosen) {
        Whitelist_Add(Save ? FILE_WHITELIST_WRITE : FILE_WHITELIST_READ, path.c_str(), false);
        SetString(result, path.c_str());
    }
    IO_Clear();
}

void F_show_error(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const std::string text = ZVGS(args, 0);
    if (argc >= 2) (void)ZVGB(args, 1);  // read; it changes nothing
    Error_RaiseText(text.c_str());
}

void F_show_info(RValue&, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("show_info(str) not supported\n");
}

void F_load_info(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The message goes to the debug console, and the script receives 0.
    DebugConsole->Output("load_info(str) not supported\n");
    SetNumber(result, 0.0);
}

// ---- high scores ----

void F_highscore_clear(RValue&, CInstance*, CInstance*, int, RValue*) { Highscore_Reset(); }

void F_highscore_add(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string name = ZVGS(args, 0);
    Highscore_Add(name.c_str(), ZVGI32(args, 1));
}

void F_highscore_value(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    SetNumber(result, static_cast<double>(Highscore_GetValue(ZVGI32(args, 0))));
}

void F_highscore_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    SetString(result, Highscore_GetName(ZVGI32(args, 0)));
}

void F_draw_highscore(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 4) return;
    const int x1 = ZVGI32(args, 0);
    const int y1 = ZVGI32(args, 1);
    const int x2 = ZVGI32(args, 2);
    const int y2 = ZVGI32(args, 3);
    // Whole-number division, so the rest of the height stays unused below the last row. If there
    // were 10 places, a box from y 0 to 205 would give rows of 20 and leave 5 over. A y2 above y1
    // makes row negative, and the list then climbs.
    const int row = (y2 - y1) / HIGHSCORE_PLACES;
    int y = y1;
    for (int place = 1; place <= HIGHSCORE_PLACES; ++place) {
        GR_Text_Draw(static_cast<float>(x1), static_cast<float>(y), Highscore_GetName(place), -1, -1);
        char score[256];
        std::snprintf(score, sizeof(score), "%d", Highscore_GetValue(place));
        // Right-aligns the score by starting its own width left of x2: with x2 at 300 and a text
        // 40 wide it starts at 260. Width and drawing take the same two trailing arguments, so the
        // measured text matches the drawn one.
        GR_Text_Draw(static_cast<float>(x2 - GR_Text_Width(score, -1, -1)), static_cast<float>(y), score, -1, -1);
        y += row;
    }
}

}  // namespace

// Gives code outside this file access to KeyRule, which is local to it.
bool Keyboard_CheckKey(int key) { return KeyRule(key, IO_KeyDown); }

// The three mouse entries leave the button rule to IO_ButtonTest and differ only in the flag they
// pass. The result pointer is written without a test, so it must be valid.
void Mouse_CheckButton(RValue* result, CInstance*, CInstance*, int button, int device) {
    Builtin_SetNumber(*result, IO_ButtonTest(button, device, IOButtonFlag::Down) ? 1.0 : 0.0);
}
void Mouse_CheckButtonPressed(RValue* result, CInstance*, CInstance*, int button, int device) {
    Builtin_SetNumber(*result, IO_ButtonTest(button, device, IOButtonFlag::Pressed) ? 1.0 : 0.0);
}
void Mouse_CheckButtonReleased(RValue* result, CInstance*, CInstance*, int button, int device) {
    Builtin_SetNumber(*result, IO_ButtonTest(button, device, IOButtonFlag::Released) ? 1.0 : 0.0);
}

// Must run once the window's caption is known, because the dialogs use the copy taken here and
// later caption changes don't reach it. The names are added in a fixed order, so new entries
// should not be slipped in between casually.
void InitInteractionFunctions() {
    const char* caption = GR_Window_GetCaption();
    g_dialogCaption = caption != nullptr ? caption : "";
    // Read once and used for both conditional blocks below, so the virtual keyboard names and the
    // gesture builtins are registered together or not at all.
    const bool layerFormat = Run_GetGameSpeedMode();
    Function_Add("show_message", F_show_message, 1, 0);
    Function_Add("show_question", F_show_question, 1, 0);
    Function_Add("show_message_async", F_show_message_async, 1, 0);
    Function_Add("show_question_async", F_show_question_async, 1, 0);
    Function_Add("show_error", F_show_error, 2, 0);
    Function_Add("show_info", F_show_info, 0, 0);
    Function_Add("load_info", F_load_info, 1, 0);
    Function_Add("highscore_clear", F_highscore_clear, 0, 0);
    Function_Add("highscore_add", F_highscore_add, 2, 0);
    Function_Add("highscore_value", F_highscore_value, 1, 0);
    Function_Add("highscore_name", F_highscore_name, 1, 0);
    Function_Add("draw_highscore", F_draw_highscore, 4, 0);
    Function_Add("get_integer", F_get_integer, 2, 0);
    // Shares its handler with get_string_async. The handler isn't told which name was called, so
    // both show the same dialog.
    Function_Add("get_integer_async", F_input_async, 2, 0);
    Function_Add("get_string", F_get_string, 2, 0);
    Function_Add("get_string_async", F_input_async, 2, 0);
    Function_Add("get_login_async", F_get_login_async, 2, 0);
    // The first template flag picks save over open, the second the four-argument form with
    // directory and title.
    Function_Add("get_open_filename", F_file_dialog<false, false>, 2, 0);
    Function_Add("get_save_filename", F_file_dialog<true, false>, 2, 0);
    Function_Add("get_open_filename_ext", F_file_dialog<false, true>, 4, 0);
    Function_Add("get_save_filename_ext", F_file_dialog<true, true>, 4, 0);
    Function_Add("keyboard_get_numlock", IO_F_KeyboardGetNumlock, 0, 0);
    Function_Add("keyboard_set_numlock", IO_F_KeyboardSetNumlock, 1, 0);
    Function_Add("keyboard_key_press", IO_F_KeyboardKeyPress, 1, 0);
    Function_Add("keyboard_key_release", IO_F_KeyboardKeyRelease, 1, 0);
    Function_Add("keyboard_set_map", F_keyboard_set_map, 2, 0);
    Function_Add("keyboard_get_map", F_keyboard_get_map, 1, 0);
    Function_Add("keyboard_unset_map", F_keyboard_unset_map, 0, 0);
    Function_Add("keyboard_check", F_keyboard_check, 1, 0);
    Function_Add("keyboard_check_pressed", F_keyboard_check_pressed, 1, 0);
    Function_Add("keyboard_check_released", F_keyboard_check_released, 1, 0);
    Function_Add("keyboard_check_direct", IO_F_KeyboardCheckDirect, 1, 0);
    Function_Add("mouse_check_button", IO_F_MouseCheckButton, 1, 0);
    Function_Add("mouse_check_button_pressed", IO_F_MouseCheckButtonPressed, 1, 0);
    Function_Add("mouse_check_button_released", IO_F_MouseCheckButtonReleased, 1, 0);
    Function_Add("mouse_wheel_up", F_mouse_wheel_up, 0, 0);
    Function_Add("mouse_wheel_down", F_mouse_wheel_down, 0, 0);
    if (layerFormat) {
        Function_Add("keyboard_virtual_show", F_Nothing, 4, 0);
        Function_Add("keyboard_virtual_hide", F_Nothing, 0, 0);
        Function_Add("keyboard_virtual_status", F_Nothing, 0, 0);
        Function_Add("keyboard_virtual_height", F_Nothing, 0, 0);
    }
    Function_Add("keyboard_clear", F_keyboard_clear, 1, 0);
    Function_Add("mouse_clear", F_mouse_clear, 1, 0);
    Function_Add("io_clear", F_io_clear, 0, 0);
    Function_Add("device_mouse_dbclick_enable", F_device_mouse_dbclick_enable, 0, 0);
    Function_Add("browser_input_capture", F_Nothing, 1, 0);
    if (layerFormat) Gesture_RegisterBuiltins();
}
