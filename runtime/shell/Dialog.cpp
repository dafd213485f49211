// Stand-in for the shell's dialogs, input and window services; the window and input layer replace it.
#include "shell/Dialog.h"

#include <atomic>
#include <cstdio>

int Dialog_ShowCodeError(const char* text, bool) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
}

