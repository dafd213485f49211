/*
 * Connects the debugger link to the shell: it supplies the hooks for the debug image, the mouse,
 * window messages and the quiet flag, and opens the server on the port named on the command line.
 */
#include "shell/Debug_ShellHooks.h"

#include "graphics/Debug_GraphicsHooks.h"
#include "graphics/view/Views.h"
#include "script/Debug_NetworkInterface.h"
#include "shell/CommandLine.h"
#include "shell/GameData.h"
#include "shell/GameOptions.h"
#include "shell/Window.h"
#include "shell/input/IO_Input.h"

namespace {

const uint8_t* DebugInfo(int32_t* size) {
    size_t n = 0;
    // An image too large for a signed 32-bit size is reported as no image at all.
    const uint8_t* image = GameData_GetDebugImage(&n);
    *size = image != nullptr && n <= 0x7FFFFFFF ? static_cast<int32_t>(n) : 0;
    return *size > 0 ? image : nullptr;
}

// While the game is held no frame reads input: the message side's state is
// the current one.
bool MouseLeftDown(float* roomX, float* roomY) {
    const PendingInputState& pending = IO_Pending();
    int x = 0, y = 0;
    GR_WindowToRoom(pending.mouseX, pending.mouseY, &x, &y);
    *roomX = static_cast<float>(x);
    *roomY = static_cast<float>(y);
    return pending.buttonDown[0] != 0;
}

bool PumpMessages() {
    Window_ProcessMessages();
    return Window_QuitPosted();
}

int Quiet() { return g_GameDataFile.debuggerOff; }

}  // namespace

void Debug_InitRemoteInterface() {
    // Done before the early return, so the table is ready without a debugger too.
    Breakpoint_ResetTable();
    if (g_CommandLine.debuggerPort < 0) return;
    // The hooks are filled in before the server opens, so the first packet finds them.
    g_debugShellHooks.debugInfo = DebugInfo;
    g_debugShellHooks.mouseLeftDown = MouseLeftDown;
    g_debugShellHooks.pumpMessages = PumpMessages;
    g_debugShellHooks.bringToFront = Window_BringToFront;
    g_debugShellHooks.quiet = Quiet;
    Debug_InstallGraphicsHooks();
    Debug_OpenServer(g_CommandLine.debuggerPort);
}
