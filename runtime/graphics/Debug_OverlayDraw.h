// The debug overlay drawn over every frame after the game has drawn: the bar
// chart of the frame's timing blocks with the frame-rate text, the version
// panel with its hidden toggle menu, and the panels of other subsystems. It
// draws with its own built-in bitmap font through the vertex batcher, in
// back-buffer pixels (origin top-left), with the render state saved and
// restored around it. The state it draws is in script/Debug_Overlay.
#pragma once
#include <cstdint>

// Graphics start-up: timing reset, the font texture made when missing.
void DebugOverlay_Reset();
// At the end of each scene, before the batch is flushed: measures the frame
// and draws what the flag word asks for.
void DebugOverlay_Draw();

// Save and set, then restore, the drawing state of overlay drawing.
void DebugOverlay_BeginDraw();
void DebugOverlay_EndDraw();

// Drawing helpers (also for the panels of other subsystems). Colours are
// vertex colour words (0xAABBGGRR).
void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour);
// Draws up to length bytes at (x, y) (cut to integers) scaled by (sx, sy); a
// tab moves x up to the next multiple of 64. Returns the advance.
int DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int length);
int DebugOverlay_DrawTextf(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_DrawTextCentred(float y, int width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int DebugOverlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The sum of the glyph widths of up to length bytes.
int DebugOverlay_TextWidth(const char* text, int length);
// The left edge of each drawn byte's glyph (tabs and spaces included) when
// the text is laid out from x at scale sx; returns the advance. xs holds at
// least min(length, strlen(text)) entries (null: none kept).
int DebugOverlay_LayoutText(float x, float sx, const char* text, int length, float* xs);
// The glyph of a byte: x, y, width and height in the font image (zero from 137 up).
void DebugOverlay_Glyph(uint8_t byte, int out[4]);
// The height of the glyph of '@' plus 2.
float DebugOverlay_LineHeight();

// The version panel's two text lines as drawn.
void DebugOverlay_VersionText(char* out, int size);
// False when the game's general information is not loaded.
bool DebugOverlay_GameText(char* out, int size);

// The per-frame texture-bind and batch counts since the frame's timing began.
int DebugOverlay_TextureBinds();
int DebugOverlay_Batches();
