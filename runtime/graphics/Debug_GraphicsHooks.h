// What the graphics layer gives the remote debugger: the render-state block
// and the resource lists of the game-state reply, and the pixels of a
// surface or texture (command 18).
#pragma once

// Fills the debugger link's graphics hooks.
void Debug_InstallGraphicsHooks();
