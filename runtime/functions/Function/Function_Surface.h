// The surface and screen-capture builtins (creating, freeing, resizing and
// querying surfaces, render targets, pixel reads, copies, PNG saves of a
// surface or of the window) and the application-surface switches. The
// surfaces themselves belong to the device layer (graphics/device/Surface.h).
// Main thread only.
#pragma once

// Registers the surface builtins (the graphics family, after the sprite and
// text drawing builtins).
void InitSurfaceFunctions();
// Registers application_surface_enable, application_surface_is_enabled,
// application_surface_draw_enable and application_get_position (the platform
// family, first).
void InitApplicationSurfaceFunctions();
