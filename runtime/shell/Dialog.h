// Stand-in for the shell's dialogs, input and window services that error reports use; the window and input layer replace it.
#pragma once

// Shows the "Code Error" dialog; returns 1 when the user chose "Abort", 0 for
// "Ignore" (offered only when ignorable). Here: the text goes to standard
// error and the answer is always "Abort".
int Dialog_ShowCodeError(const char* text, bool ignorable);

// Clears every keyboard and mouse state.
void IO_Clear();

// Posts a quit message to the main window.
void Window_PostQuit();
// Whether a quit message was posted, and clearing it (tests, the restart loop).
bool Window_QuitPosted();
void Window_ClearQuit();
