/*
 * Lets scripts name Windows 8 and UWP functions that have nothing behind them here. Two tables
 * pair a function name with an argument count, and Platform_RegisterStubs hands each row to
 * Function_Add with the one handler its table shares. A handler therefore cannot tell which name
 * was called, and it ignores the arguments and both instances. The registration has to run before
 * script names are resolved.
 */
#include "shell/PlatformStubs.h"

#include "core/Code_Main.h"
#include "core/Console.h"
#include "script/Code_Function.h"

namespace {

// The name points to a string literal, which lives as long as the program; argc is the argument
// count passed on to Function_Add.
struct StubName {
    const char* name;
    int argc;
};

const StubName kWin8[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};

// Rows cannot simply be copied from the table above, as the counts differ in places:
// uwp_appbar_add_element takes 7 arguments, its win8 namesake 6.
const StubName kUwp[] = {
    {"uwp_livetile_tile_clear", 0},
    {"uwp_livetile_badge_notification", 1},
    {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1},
    {"uwp_secondarytile_pin", 8},
    {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2},
    {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1},
    {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2},
    {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1},
    {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1},
    {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1},
    {"uwp_appbar_enable", 1},
    {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1},
    {"uwp_device_touchscreen_available", 0},
};

}  // namespace

// Setting the result gives a script that uses the return value a plain 0 to work with, so an
// availability query such as win8_device_touchscreen_available reads as false.
void Platform_Win8Stub(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, 0.0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

void Platform_UwpStub(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, 0.0);
    DebugConsole->Output("Windows UWP functionality not supported\n");
}

// A new stub needs only a row in the right table; the loops pick it up from there.
void Platform_RegisterStubs() {
    for (const StubName& s : kWin8) Function_Add(s.name, Platform_Win8Stub, s.argc, 0);
    for (const StubName& s : kUwp) Function_Add(s.name, Platform_UwpStub, s.argc, 0);
}
