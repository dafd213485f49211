#include "shell/Dialog.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/Timing.h"
#include "platform/Crash.h"
#include "platform/Dialog.h"
#include "platform/System.h"

bool g_breakOnError = false;

int ErrorDialog_Show(const char* text, bool ignorable) {
    // A debugger stops here when the game asked to break on errors (without
    // one the trap would end the process, so it is left out).
    if (g_breakOnError && Crash_DebuggerAttached()) Crash_Breakpoint();
    Timing_Sleep(100000, false);
    Window_ProcessMessages();
    Timing_Sleep(100000, false);
    Window_ProcessMessages();

    std::string shown = text != nullptr ? text : "";
    bool hasText = text != nullptr;
    std::vector<DialogButton> buttons = {{ERROR_DIALOG_ABORT, "Abort"}};
    if (ignorable) buttons.push_back({ERROR_DIALOG_IGNORE, "Ignore"});
    buttons.push_back({ERROR_DIALOG_COPY, "Copy"});
    buttons.push_back({ERROR_DIALOG_CLEAR, "Clear"});
    for (;;) {
        const int chosen =
            Dialog_MessageBox("Code Error", shown.c_str(), buttons.data(), static_cast<int>(buttons.size()));
        switch (chosen) {
            case ERROR_DIALOG_ABORT: return 1;
            case ERROR_DIALOG_IGNORE:
                if (ignorable) return 0;
                break;
            case ERROR_DIALOG_COPY:
                if (hasText) System_ClipboardSetText(shown.c_str());
                break;
            case ERROR_DIALOG_CLEAR:
                hasText = false;
                shown.assign(1, ' ');
                break;
            default:
                // No box could be shown: the report goes to standard error.
                std::fprintf(stderr, "%s\n", shown.c_str());
                std::fflush(stderr);
                return 1;
        }
    }
}
