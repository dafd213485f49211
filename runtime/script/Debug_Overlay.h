// The debug overlay's state: its flag word, the timing blocks the frame's
// phases open and close, the frame rate it measures every frame (which the
// remote debugger samples and fps_real reads), and the hidden tap sequences
// that open its version panel and toggle menu. Drawing is in
// graphics/Debug_OverlayDraw. Main thread only.
#pragma once
#include <cstdint>

// The flag word: 1 version panel, 2 frame-time bars and frame-rate text,
// 8 toggle menu, 0x10 audio panel, 0x20 audio sync-group panel, 0x80
// texture-group panel. The command line clears it, "-debug" sets 2,
// "-audiodebug" adds 0x10, show_debug_overlay sets or clears 2.
extern int32_t DebugOverlay_Flags;
enum : int32_t {
    DEBUG_OVERLAY_VERSION = 1,
    DEBUG_OVERLAY_FRAME_TIME = 2,
    DEBUG_OVERLAY_MENU = 8,
    DEBUG_OVERLAY_AUDIO = 0x10,
    DEBUG_OVERLAY_AUDIO_SYNC = 0x20,
    DEBUG_OVERLAY_TEXTURE_GROUPS = 0x80,
};

// One timing block: microseconds of the clock, its colour word and label.
struct DebugOverlayBlock {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* label = nullptr;
};
constexpr int kDebugOverlayMaxBlocks = 1024;
// A fifteenth of a second across the default window width.
constexpr float kDebugOverlayBarScale = 66666.664f;

// Clears the open stack and the frame-timing-started flag (graphics start-up).
void DebugOverlay_ResetTiming();
// Starts this frame's timing: no blocks, the frame's start now, the per-frame
// counters reset, "Total" opened.
void DebugOverlay_StartFrameTiming();
// Opens a block (nothing beyond 1024 blocks); starts the frame's timing first
// when it has not started.
void DebugOverlay_BeginTiming(uint32_t colour, const char* label);
// Closes the innermost open block (nothing when none is open).
void DebugOverlay_EndTiming();
bool DebugOverlay_FrameTimingStarted();
void DebugOverlay_SetFrameTimingStarted(bool started);
// The frame's measurement at the end of a scene: starts the timing when it
// has not started, closes the innermost open block, and takes this frame's
// rate from the "Total" block (the previous rate kept for the text).
void DebugOverlay_MeasureFrame();
float DebugOverlay_FrameRate();
float DebugOverlay_PreviousFrameRate();

int DebugOverlay_BlockCount();
const DebugOverlayBlock* DebugOverlay_Blocks();
int DebugOverlay_OpenCount();
int64_t DebugOverlay_FrameStart();

// The overlay's drawing helpers as the panels of other folders reach them
// (filled in by the graphics layer, which draws the overlay; null until it
// has). Coordinates are back-buffer pixels, colours vertex colour words
// (0xAABBGGRR).
struct DebugOverlayDrawing {
    void (*fillRect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
    // printf-style text drawn at the four diagonal neighbours in the outline
    // colour, then at (x, y) in the colour; the advance + 2.
    int (*drawTextOutlined)(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 5, 6))) = nullptr;
    // The width in pixels of up to length bytes in the overlay's font.
    int (*textWidth)(const char* text, int length) = nullptr;
    // The font's line height (the glyph of '@' plus 2).
    float (*lineHeight)() = nullptr;
};
extern DebugOverlayDrawing g_debugOverlayDrawing;

// The audio panels the overlay draws for flag bits 0x10 (the sources) and
// 0x20 (the sync group), filled in by the audio system; unset: nothing.
struct DebugOverlayPanels {
    void (*audioSources)() = nullptr;
    void (*audioSync)() = nullptr;
};
extern DebugOverlayPanels g_debugOverlayPanels;

// What a new frame's timing resets besides the blocks (the device layer's
// per-frame texture-bind and batch counts); installed by the graphics layer.
void DebugOverlay_SetFrameResetHook(void (*reset)());

// A tap sequence: steps packed as x cell (byte 0), y cell (byte 1) and
// tolerance in cells (byte 2).
struct DebugOverlayTapSequence {
    const uint32_t* steps;
    int length;
};
// The version panel's sequence (7 steps) and the toggle menu's (8).
const DebugOverlayTapSequence& DebugOverlay_VersionSequence();
const DebugOverlayTapSequence& DebugOverlay_MenuSequence();
// One release at the mouse position against the sequence, in a grid of
// 10 x 10 cells over the default width and height: outside the grid nothing
// changes; on the current step's cell (within its tolerance) the counter
// advances, and true is returned when that completes the sequence (the
// counter restarts); any other release resets the counter.
bool DebugOverlay_MatchTapSequence(const DebugOverlayTapSequence& sequence, float mouseX, float mouseY,
                                   int defaultWidth, int defaultHeight);
int DebugOverlay_TapCounter();
void DebugOverlay_SetTapCounter(int counter);
