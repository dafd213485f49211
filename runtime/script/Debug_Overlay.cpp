/*
 * Records the phases of a frame as nested timing blocks, derives the frame rate from the first of
 * them, and matches mouse releases against stored tap sequences. Starting a frame empties the
 * block list and opens "Total"; later begin and end calls nest inside it until the measurement
 * closes the innermost block. The state is shared at file level without locks, so calls must stay
 * on one thread.
 */
#include "script/Debug_Overlay.h"

#include <cstdlib>

#include "core/Timing.h"

int32_t DebugOverlay_Flags = 0;
DebugOverlayDrawing g_debugOverlayDrawing;
DebugOverlayPanels g_debugOverlayPanels;

namespace {

DebugOverlayBlock g_blocks[kDebugOverlayMaxBlocks];
int g_blockCount = 0;
// Each push also takes a new entry of g_blocks, and a frame start empties both, so the depth never
// exceeds the block count and needs no limit check of its own.
DebugOverlayBlock* g_open[kDebugOverlayMaxBlocks];
int g_openCount = 0;
bool g_started = false;
int64_t g_frameStart = 0;
float g_rate = 0.0f;
float g_previousRate = 0.0f;
void (*g_frameReset)() = nullptr;
int g_tapCounter = 0;

constexpr uint32_t Step(int x, int y, int tolerance) {
    // Step(9, 0, 1) packs to 0x010009.
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(tolerance) << 16;
}
// The corners and the middle of the screen, in an order no one taps by chance.
constexpr uint32_t kVersionSteps[7] = {Step(0, 0, 1), Step(9, 0, 1), Step(0, 0, 1), Step(9, 9, 1),
                                       Step(0, 9, 1), Step(9, 9, 1), Step(5, 5, 1)};
constexpr uint32_t kMenuSteps[8] = {Step(0, 0, 1), Step(0, 9, 1), Step(9, 9, 1), Step(9, 0, 1),
                                    Step(0, 0, 1), Step(5, 5, 1), Step(0, 0, 1), Step(5, 5, 1)};
const DebugOverlayTapSequence kVersion{kVersionSteps, 7};
const DebugOverlayTapSequence kMenu{kMenuSteps, 8};

}  // namespace

void DebugOverlay_ResetTiming() {
    g_openCount = 0;
    g_started = false;
}

void DebugOverlay_StartFrameTiming() {
    // Must be set before "Total" is opened: DebugOverlay_BeginTiming calls back here while the
    // flag is false, and the two would recurse without end.
    g_started = true;
    g_openCount = 0;
    g_frameStart = Timing_Time();
    g_blockCount = 0;
    if (g_frameReset != nullptr) g_frameReset();
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* label) {
    if (!g_started) DebugOverlay_StartFrameTiming();
    if (g_blockCount >= kDebugOverlayMaxBlocks) return;
    DebugOverlayBlock& block = g_blocks[g_blockCount++];
    g_open[g_openCount++] = &block;
    block.start = Timing_Time();
    block.end = block.start;
    block.colour = colour;
    block.label = label;
}

void DebugOverlay_EndTiming() {
    if (g_openCount == 0) return;
    g_open[--g_openCount]->end = Timing_Time();
}

bool DebugOverlay_FrameTimingStarted() { return g_started; }
void DebugOverlay_SetFrameTimingStarted(bool started) { g_started = started; }

void DebugOverlay_MeasureFrame() {
    if (!g_started) DebugOverlay_StartFrameTiming();
    DebugOverlay_EndTiming();
    // A "Total" of 20000 microseconds gives a rate of 50. If an inner block was the one just
    // closed, "Total" still has end equal to start and the last rate stays.
    g_previousRate = g_rate;
    // "Total" is the frame's first block.
    const int64_t duration = g_blockCount > 0 ? g_blocks[0].end - g_blocks[0].start : 0;
    // A frame that took no measurable time keeps the last rate rather than
    // dividing by zero.
    if (duration > 0) g_rate = 1000000.0f / static_cast<float>(duration);
}

float DebugOverlay_FrameRate() { return g_rate; }
float DebugOverlay_PreviousFrameRate() { return g_previousRate; }
int DebugOverlay_BlockCount() { return g_blockCount; }
const DebugOverlayBlock* DebugOverlay_Blocks() { return g_blocks; }
int DebugOverlay_OpenCount() { return g_openCount; }
int64_t DebugOverlay_FrameStart() { return g_frameStart; }
void DebugOverlay_SetFrameResetHook(void (*reset)()) { g_frameReset = reset; }

const DebugOverlayTapSequence& DebugOverlay_VersionSequence() { return kVersion; }
const DebugOverlayTapSequence& DebugOverlay_MenuSequence() { return kMenu; }

bool DebugOverlay_MatchTapSequence(const DebugOverlayTapSequence& sequence, float mouseX, float mouseY,
                                   int defaultWidth, int defaultHeight) {
    if (defaultWidth <= 0 || defaultHeight <= 0 || sequence.length <= 0) return false;
    // With a default width of 1280, x = 640 gives cell 5. The cast truncates toward zero, so x =
    // -10 gives cell 0; hence the separate sign test on the position.
    const int cx = static_cast<int>(mouseX * 10.0f / static_cast<float>(defaultWidth));
    const int cy = static_cast<int>(mouseY * 10.0f / static_cast<float>(defaultHeight));
    // Outside the grid (a negative position included) the counter stays.
    if (mouseX < 0.0f || mouseY < 0.0f || cx < 0 || cx > 9 || cy < 0 || cy > 9) return false;
    // One counter serves whichever sequence is passed and can be set from outside, so it is
    // brought into range before it indexes the steps.
    if (g_tapCounter < 0 || g_tapCounter >= sequence.length) g_tapCounter = 0;
    const uint32_t step = sequence.steps[g_tapCounter];
    const int sx = static_cast<int>(step & 0xFF), sy = static_cast<int>((step >> 8) & 0xFF);
    const int tolerance = static_cast<int>((step >> 16) & 0xFF);
    if (std::abs(cx - sx) <= tolerance && std::abs(cy - sy) <= tolerance) {
        if (++g_tapCounter >= sequence.length) {
            g_tapCounter = 0;
            return true;
        }
        return false;
    }
    g_tapCounter = 0;
    return false;
}

int DebugOverlay_TapCounter() { return g_tapCounter; }
void DebugOverlay_SetTapCounter(int counter) { g_tapCounter = counter; }
