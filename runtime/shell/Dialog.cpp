// Stand-in for the shell's dialogs, input and window services; the window and input layer replace it.
#include "shell/Dialog.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<bool> g_quitPosted{false};
}

int Dialog_ShowCodeError(const char* text, bool) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
}

void IO_Clear() {}

void Window_PostQuit() { g_quitPosted.store(true); }
bool Window_QuitPosted() { return g_quitPosted.load(); }
void Window_ClearQuit() { g_quitPosted.store(false); }
