// The surface and screen-capture builtins (creating, freeing, resizing and
// querying surfaces, render targets, pixel reads, copies, PNG saves of a
// surface or of the window). The
// surfaces themselves belong to the device layer (graphics/device/Surface.h).
// Main thread only.
#pragma once

// Registers the surface builtins (the graphics family, after the sprite and
// text drawing builtins).
void InitSurfaceFunctions();
