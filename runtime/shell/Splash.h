// The start-up splash: "splash.png" of the game folder shown in the new
// window for five frames (about two seconds) before the data file is loaded.
#pragma once
#include <cstdint>

// "splash.png" exists in the game folder.
bool Splash_IsAvailable();
// Frames 0..4 draw the image letterboxed to the window; each call after the
// process's very first waits 500 ms; returns the call count. -1 releases the
// file image and the texture.
int32_t Splash_Draw(int32_t frame);
// The start-up step: unless headless or without a splash, the five frames
// with texture interpolation on, then the release.
void Splash_Show(bool headless);

// The fitted rectangle of an image of iw x ih in a window of w x h.
struct SplashRect {
    float x0, y0, x1, y1;
};
SplashRect Splash_Fit(int w, int h, int iw, int ih);

// What the waits call (tests count them); null restores the real sleep.
void Splash_SetSleepHook(void (*sleep)(int64_t micros));
