// Platform-only access to the SDL window behind a PlatformWindow (the GL
// context is made on it). Included only under runtime/platform.
#pragma once
#include <SDL.h>

struct PlatformWindow;

SDL_Window* PlatformWindow_SDL(PlatformWindow* window);
