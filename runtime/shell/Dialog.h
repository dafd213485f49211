// Stand-in for the shell's dialogs, input and window services that error reports use; the window and input layer replace it.
#pragma once

// Shows the "Code Error" dialog; returns 1 when the user chose "Abort", 0 for
// "Ignore" (offered only when ignorable). Here: the text goes to standard
// error and the answer is always "Abort".
int Dialog_ShowCodeError(const char* text, bool ignorable);

// IO_Clear (after the error dialog) belongs to the input state.
#include "shell/input/IO_Input.h"

// The quit request (Window_PostQuit) belongs to the window.
#include "shell/Window.h"
