// Connects the world modules to one another: the instances' world access,
// the frame loop's room entries and instance hooks, the script layer's
// instance hooks and the event module's room query.
#pragma once

// Installs every hook; calling it again installs the same hooks again.
void World_InstallHooks();

// What leaving a room asks of the shell: every virtual key goes with the
// room. The shell fills it in when it is linked in (shell/input/VirtualKeys.cpp);
// unset (no shell), there are no keys to clear.
struct WorldShellHooks {
    void (*clearVirtualKeys)() = nullptr;
};
extern WorldShellHooks g_worldShellHooks;
