// The "Code Error" dialog: the report of a script error with the buttons
// "Abort", "Ignore" (only when the error may be ignored), "Copy" (the text as
// shown, CR LF line ends, onto the clipboard) and "Clear" (the text
// forgotten, a single space shown). "Copy" and "Clear" keep the dialog open.
// Without a display the text goes to standard error and the answer is
// "Abort". Main thread.
#pragma once

// Button ids of the dialog.
constexpr int ERROR_DIALOG_ABORT = 3;
constexpr int ERROR_DIALOG_IGNORE = 4;
constexpr int ERROR_DIALOG_COPY = 1063;
constexpr int ERROR_DIALOG_CLEAR = 1064;

// 1 when the user chose "Abort", 0 for "Ignore". First waits 100 ms and pumps
// the window's messages, twice.
int ErrorDialog_Show(const char* text, bool ignorable);
// The error reporter's name for it.
inline int Dialog_ShowCodeError(const char* text, bool ignorable) { return ErrorDialog_Show(text, ignorable); }

// Set by debug_event("BreakOnError"): the error dialog first stops in a debugger.
extern bool g_breakOnError;

// IO_Clear (after the error dialog) belongs to the input state.
#include "shell/input/IO_Input.h"

// The quit request (Window_PostQuit) belongs to the window.
#include "shell/Window.h"
