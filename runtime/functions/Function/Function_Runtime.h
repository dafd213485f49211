// The "Misc.." family's builtins that talk to the runtime itself: debug
// output and debug commands, the collector's controls and statistics, the
// game speed, native libraries and extension options, the clipboard and the
// window and device handles; and the direct entries behind them.
//
// The family's registrar interleaves these with the variable, struct and
// event builtins: Misc_RegisterDebugFunctions comes right after
// event_perform_object, Misc_RegisterRuntimeFunctions right after static_set.
#pragma once
#include "core/Code_Main.h"

// external_define ... debug_get_callstack, then the GIF builtins (layer-format
// data files only).
void Misc_RegisterDebugFunctions();
// The collector builtins (layer-format data files only), the clipboard, the
// date builtins, the game speed and the extension builtins.
void Misc_RegisterRuntimeFunctions();

// Writes the value's text to the output console: a text of up to 1024
// characters in one write with its line break; a longer one in pieces of 1023
// characters, the line break once at the end.
void Debug_ShowMessage(const RValue* value);

// The switches debug_event sets that no other module keeps.
bool Debug_GetBadRefsIgnored();
bool Debug_GetBreakOnError();

// Set by debug_event "VMBadRefsIgnore", cleared by "VMBadRefsCrash": the
// interpreter's references that cannot be resolved then read undefined
// without an error.
extern bool g_badRefsIgnored;
