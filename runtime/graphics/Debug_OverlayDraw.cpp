/*
 * Turns the overlay's flag word into bars, text and panels, and turns mouse releases into changes
 * of that word. DebugOverlay_Draw runs the frame: it measures, handles the click, then draws
 * between DebugOverlay_BeginDraw and DebugOverlay_EndDraw, which swap in a pixel-space view and
 * put the caller's back. The text functions end in DebugOverlay_DrawText, which lays out glyphs
 * and writes quads to the shared vertex batcher. DebugOverlay_Reset has to run first, since it
 * registers the hook that restarts the frame counters and lets the font be decoded again.
 */
#include "graphics/Debug_OverlayDraw.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/text/DefaultFontData.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/view/Matrix.h"
#include "script/Debug_NetworkInterface.h"
#include "script/Debug_Overlay.h"
#include "data/io/GameHeader.h"
#include "shell/WindowGeometry.h"
#include "shell/input/IO_Input.h"
#include "world/Object_Main.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace {

constexpr int kFontImage = 15;  // the overlay's image in the built-in table
constexpr float kFontW = 256.0f, kFontH = 128.0f;

// One overlay vertex in the batcher's 24-byte layout.
struct OverlayVertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(OverlayVertex) == 24);

GRTexture* g_font = nullptr;
bool g_fontTried = false;  // since the last reset: the built-in table may come after the device

// Tries the decode at most once between resets, so a failure is not repeated each frame. A font
// that was made is kept, even across DebugOverlay_Reset.
void MakeFont() {
    if (g_font != nullptr || g_fontTried) return;
    g_fontTried = true;
    g_font = BuiltinImage_Decode(kFontImage);
}
// Readings of two running counters at the last frame reset; the counts shown are the differences
// from them.
uint64_t g_bindBase = 0;
uint64_t g_batchBase = 0;

// What BeginDraw keeps for EndDraw.
struct Saved {
    // There is one slot, so BeginDraw and EndDraw must come in pairs and cannot nest: a second
    // BeginDraw would overwrite the game's values with the overlay's.
    uint32_t zEnable = 0, cull = 0, lighting = 0, fog = 0;
    float view[16] = {}, projection[16] = {};
} g_saved;

// Called through the hook that DebugOverlay_Reset registers.
void ResetFrameCounts() {
    g_bindBase = GR_GetTextureBindCount();
    g_batchBase = VertexBuilder_GetStats().drawCalls;
}

// Returns the characters really held in out, where vsnprintf returns the length it wanted: 3000
// wanted in a 2048-byte buffer gives 2047, and an error gives 0.
int Format(char* out, size_t size, const char* format, va_list ap) {
    const int n = std::vsnprintf(out, size, format, ap);
    return n < 0 ? 0 : (static_cast<size_t>(n) >= size ? static_cast<int>(size) - 1 : n);
}

int DefaultWidth() {
    const int w = GR_Window_GetDefaultWidth();
    return w > 0 ? w : 1;
}
int DefaultHeight() {
    const int h = GR_Window_GetDefaultHeight();
    return h > 0 ? h : 1;
}

// The mouse in the overlay's space: the room's size (or view 0's port when
// views are on and it is visible; the back buffer without a room) over the
// back buffer's.
void OverlayMouse(float* x, float* y) {
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    float w = static_cast<float>(bw), h = static_cast<float>(bh);
    if (const CRoom* room = Room_GetCurrent()) {
        if (room->viewsEnabled && room->views[0].visible) {
            w = static_cast<float>(room->views[0].portW);
            h = static_cast<float>(room->views[0].portH);
        } else {
            w = static_cast<float>(room->width);
            h = static_cast<float>(room->height);
        }
    }
    // Window pixels are scaled by the ratio of the two sizes: x 400 in an 800-wide back buffer
    // over a 1600-wide room becomes 800. A back buffer without size gives 0.
    const InputState& s = IO_State();
    *x = bw > 0 ? static_cast<float>(s.windowX[0]) * w / static_cast<float>(bw) : 0.0f;
    *y = bh > 0 ? static_cast<float>(s.windowY[0]) * h / static_cast<float>(bh) : 0.0f;
}

// A left-button release of the mouse: the panel's close box, the menu's two
// toggles, or the next tap of a hidden sequence.
void Interact() {
    if (!IO_ButtonReleased(1, 0)) return;
    float mx = 0.0f, my = 0.0f;
    OverlayMouse(&mx, &my);
    const int W = DefaultWidth(), H = DefaultHeight();
    int32_t& flags = DebugOverlay_Flags;
    // One release does one thing. The menu sequence is matched only while the panel is open and
    // the menu is not, and the version sequence only while the panel is closed.
    if ((flags & DEBUG_OVERLAY_VERSION) != 0) {
        // The box around the CLOSE text that DrawVersionPanel puts at (W - 80, 80); for W = 800, x
        // must lie between 720 and 784. Move both together.
        if (mx > static_cast<float>(W - 80) && mx < static_cast<float>(W - 16) && my >= 81.0f && my <= 95.0f) {
            // The menu bit goes too, so a reopened panel starts without its menu. What the menu
            // switched on stays on.
            flags &= ~(DEBUG_OVERLAY_VERSION | DEBUG_OVERLAY_MENU);
        } else if ((flags & DEBUG_OVERLAY_MENU) != 0) {
            // These rows sit on the two labels drawn at (10, 10) and (10, 30).
            if (mx >= 11.0f && mx <= 73.0f) {
                if (my >= 11.0f && my <= 25.0f) flags ^= DEBUG_OVERLAY_FRAME_TIME;
                else if (my >= 31.0f && my <= 45.0f) flags ^= DEBUG_OVERLAY_AUDIO;
            }
        } else if (DebugOverlay_MatchTapSequence(DebugOverlay_MenuSequence(), mx, my, W, H)) {
            flags |= DEBUG_OVERLAY_MENU;
        }
    } else if (DebugOverlay_MatchTapSequence(DebugOverlay_VersionSequence(), mx, my, W, H)) {
        flags |= DEBUG_OVERLAY_VERSION;
    }
}

// Writes six vertices, two triangles that share the diagonal from top left to bottom right.
void Quad(OverlayVertex* v, float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0, float v0,
          float u1, float v1) {
    v[0] = {u0, v0, colour, x0, y0, z};
    v[1] = {u1, v0, colour, x1, y0, z};
    v[2] = {u1, v1, colour, x1, y1, z};
    v[3] = v[2];
    v[4] = {u0, v1, colour, x0, y1, z};
    v[5] = v[0];
}

void DrawTimingBars() {
    if (Debug_IsPaused()) return;
    const float W = static_cast<float>(DefaultWidth());
    const int count = DebugOverlay_BlockCount();
    const DebugOverlayBlock* blocks = DebugOverlay_Blocks();
    const int64_t start = DebugOverlay_FrameStart();
    if (count > 0) {
        auto* v = static_cast<OverlayVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, nullptr, 24, 6 * count));
        if (v != nullptr)
            for (int i = 0; i < count; ++i) {
                // Time since the frame's start as a share of kDebugOverlayBarScale, spread over
                // the width: a block starting at half the scale begins at W / 2. Longer times run
                // past the right edge.
                const float x0 = static_cast<float>(blocks[i].start - start) / kDebugOverlayBarScale * W;
                const float x1 = static_cast<float>(blocks[i].end - start) / kDebugOverlayBarScale * W;
                Quad(v + 6 * i, x0, 10.0f, x1, 20.0f, 0.5f, blocks[i].colour, 0, 0, 0, 0);
            }
    }
    // Every sixtieth of a second.
    auto* l = static_cast<OverlayVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_LINELIST, nullptr, 24, 10));
    if (l == nullptr) return;
    // Five upright lines divide the width in four; for W = 800 they stand at 0, 200, 400, 600 and
    // 800.
    for (int i = 0; i < 5; ++i) {
        const float x = W * static_cast<float>(i) / 4.0f;
        l[2 * i] = {0, 0, 0xFFFFFFFFu, x, 8.0f, 0.4f};
        l[2 * i + 1] = {0, 0, 0xFFFFFFFFu, x, 20.0f, 0.4f};
    }
}

void DrawVersionPanel() {
    const int W = DefaultWidth();
    // The strip runs bottom left, top left, bottom right, top right, a black band 100 units high
    // with alpha 0xC0, about three quarters opaque.
    auto* v = static_cast<OverlayVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 24, 4));
    if (v != nullptr) {
        const float w = static_cast<float>(W);
        v[0] = {0, 0, 0xC0000000u, 0.0f, 100.0f, 0.0f};
        v[1] = {0, 0, 0xC0000000u, 0.0f, 0.0f, 0.0f};
        v[2] = {0, 0, 0xC0000000u, w, 100.0f, 0.0f};
        v[3] = {0, 0, 0xC0000000u, w, 0.0f, 0.0f};
    }
    // The strip ends here: the text is another primitive.
    VertexBuilder_Flush();
    char text[256];
    // Both lines share this buffer, which works because each is drawn before the next is written.
    // They are passed through "%s" so that a percent sign in the game's name is not read as a
    // format.
    DebugOverlay_VersionText(text, sizeof text);
    DebugOverlay_DrawTextCentred(40.0f, W, 0xFFFFFFFFu, "%s", text);
    if (DebugOverlay_GameText(text, sizeof text)) DebugOverlay_DrawTextCentred(54.0f, W, 0xFFFFFFFFu, "%s", text);
    DebugOverlay_DrawTextf(static_cast<float>(W - 80), 80.0f, 0xFFFFFFFFu, "CLOSE");
    if ((DebugOverlay_Flags & DEBUG_OVERLAY_MENU) != 0) {
        DebugOverlay_DrawTextf(10.0f, 10.0f, 0xFFFFFFFFu, "%s",
                               (DebugOverlay_Flags & DEBUG_OVERLAY_FRAME_TIME) != 0 ? "FPS : ON" : "FPS : OFF");
        DebugOverlay_DrawTextf(10.0f, 30.0f, 0xFFFFFFFFu, "%s",
                               (DebugOverlay_Flags & DEBUG_OVERLAY_AUDIO) != 0 ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

}  // namespace

// ---- glyphs and text ----

void DebugOverlay_Glyph(uint8_t byte, int out[4]) {
    // A byte outside the table keeps these zeros, so it takes no room in a line.
    out[0] = out[1] = out[2] = out[3] = 0;
    if (byte < kDebugFontFirst || byte > kDebugFontLast) return;
    // Four bytes a glyph, starting at kDebugFontFirst.
    const uint8_t* r = kDebugFontTable + 4 * (byte - kDebugFontFirst);
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

float DebugOverlay_LineHeight() {
    int g[4];
    DebugOverlay_Glyph('@', g);
    return static_cast<float>(g[3] + 2);
}

// Works at scale 1 and adds a tab's glyph width like any other byte's, without the column stops of
// DebugOverlay_LayoutText.
int DebugOverlay_TextWidth(const char* text, int length) {
    if (text == nullptr) return 0;
    int width = 0;
    for (int i = 0; i < length && text[i] != 0; ++i) {
        int g[4];
        DebugOverlay_Glyph(static_cast<uint8_t>(text[i]), g);
        width += g[2];
    }
    return width;
}

int DebugOverlay_LayoutText(float x, float sx, const char* text, int length, float* xs) {
    // The start is cut to a whole number as DebugOverlay_DrawText does, so both agree on where the
    // text begins.
    const int start = static_cast<int>(x);
    float at = static_cast<float>(start);
    if (text == nullptr) return 0;
    for (int i = 0; i < length && text[i] != 0; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '\t') {
            // Up to a multiple of 64; a position on one stays.
            const int column = static_cast<int>(at);
            // Column 65 gives 128 / 64 = 2 and moves to 128; column 64 gives 127 / 64 = 1 and
            // stays at 64. Stops count from the overlay's left edge, not from x, and ignore sx.
            at = static_cast<float>((column + 63) / 64 * 64);
            if (xs != nullptr) xs[i] = at;
            continue;
        }
        if (xs != nullptr) xs[i] = at;
        int g[4];
        DebugOverlay_Glyph(byte, g);
        at += static_cast<float>(g[2]) * sx;
    }
    return static_cast<int>(at) - start;
}

int DebugOverlay_DrawText(float x, float y, float sx, float sy, uint32_t colour, const char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    // Stops at a terminator inside length, so the reservation below matches the bytes that are
    // laid out.
    const int n = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
    if (n == 0) return 0;
    x = static_cast<float>(static_cast<int>(x));
    y = static_cast<float>(static_cast<int>(y));
    float stack[256];
    // Up to 256 positions fit on the stack; longer text takes a heap array, freed at the end.
    float* xs = n <= 256 ? stack : new float[static_cast<size_t>(n)];
    const int advance = DebugOverlay_LayoutText(x, sx, text, n, xs);
    // Reserves a quad for each byte, since it is not yet known how many will be skipped.
    auto* v = static_cast<OverlayVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLELIST, g_font, 24, 6 * n));
    int drawn = 0;
    if (v != nullptr) {
        for (int i = 0; i < n; ++i) {
            const auto byte = static_cast<uint8_t>(text[i]);
            if (byte == '\t' || byte == ' ' || byte >= 137) continue;
            int g[4];
            DebugOverlay_Glyph(byte, g);
            const float x1 = xs[i] + static_cast<float>(g[2]) * sx;
            const float y1 = y + static_cast<float>(g[3]) * sy;
            // Quads are packed by drawn, not by i, so skipped bytes leave no gaps. Font pixels are
            // divided by the image size: a glyph at x 64, 8 wide, spans u 0.25 to 0.28125.
            Quad(v + 6 * drawn, xs[i], y, x1, y1, 0.7f, colour, static_cast<float>(g[0]) / kFontW,
                 static_cast<float>(g[1]) / kFontH, static_cast<float>(g[0] + g[2]) / kFontW,
                 static_cast<float>(g[1] + g[3]) / kFontH);
            ++drawn;
        }
        // Hands back the unused tail: "AB C" reserves 24 vertices, draws 3 glyphs and returns 6.
        VertexBuilder_ReturnVerts(6 * (n - drawn));
    }
    if (xs != stack) delete[] xs;
    return advance;
}

int DebugOverlay_DrawTextf(float x, float y, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    // Text beyond 2047 bytes is cut.
    const int n = Format(text, sizeof text, format, ap);
    va_end(ap);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, n);
}

int DebugOverlay_DrawTextCentred(float y, int width, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    const int n = Format(text, sizeof text, format, ap);
    va_end(ap);
    // Text 101 wide in a width of 800 starts at (801 - 101) / 2 = 350. Text wider than the space
    // starts left of 0.
    const int x = (width + 1 - DebugOverlay_TextWidth(text, n)) / 2;
    return DebugOverlay_DrawText(static_cast<float>(x), y, 1.0f, 1.0f, colour, text, n);
}

int DebugOverlay_DrawTextOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, format);
    const int n = Format(text, sizeof text, format, ap);
    va_end(ap);
    // Four copies shifted diagonally by one unit form the outline. The text itself comes last to
    // lie on top, and the 2 added to the advance covers the outline's unit on either side.
    for (const float dy : {-1.0f, 1.0f})
        for (const float dx : {-1.0f, 1.0f}) DebugOverlay_DrawText(x + dx, y + dy, 1.0f, 1.0f, outline, text, n);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, n) + 2;
}

void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t colour) {
    auto* v = static_cast<OverlayVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_TRIANGLESTRIP, nullptr, 24, 4));
    if (v == nullptr) return;
    v[0] = {0, 0, colour, x, y + height, 0.0f};
    v[1] = {0, 0, colour, x, y, 0.0f};
    v[2] = {0, 0, colour, x + width, y + height, 0.0f};
    v[3] = {0, 0, colour, x + width, y, 0.0f};
    VertexBuilder_Flush();  // a strip is one rectangle
}

void DebugOverlay_VersionText(char* out, int size) {
    const bool marked = Object_GetSpriteMarker() != 0;
    std::snprintf(out, static_cast<size_t>(size), "Osprel Games Runner v%d.%d(%d)[%s]%c", 2023, 4, 0, "r113",
                  marked ? '*' : ' ');
}

bool DebugOverlay_GameText(char* out, int size) {
    // On false, out is left untouched, so callers must test the result before using the text.
    if (!g_GameDataFile.headerRead) return false;
    std::snprintf(out, static_cast<size_t>(size), "Game : %s v%d.%d",
                  g_GameDataFile.gameName != nullptr ? g_GameDataFile.gameName : "", g_GameOptions.versionMajor,
                  g_GameOptions.versionMinor);
    return true;
}

int DebugOverlay_TextureBinds() { return static_cast<int>(GR_GetTextureBindCount() - g_bindBase); }
int DebugOverlay_Batches() { return static_cast<int>(VertexBuilder_GetStats().drawCalls - g_batchBase); }

// ---- state ----

void DebugOverlay_BeginDraw() {
    // The game's pending vertices must go out under the game's own state, before anything below
    // changes it.
    VertexBuilder_Flush();
    RenderStateManager::PushStates();
    g_saved.zEnable = RenderStateManager::GetRenderState(eRenderState_ZEnable);
    g_saved.cull = RenderStateManager::GetRenderState(eRenderState_CullMode);
    g_saved.lighting = RenderStateManager::GetRenderState(eRenderState_Lighting);
    g_saved.fog = RenderStateManager::GetRenderState(eRenderState_FogEnable);
    GR_GetMatrix(eMatrix_View, g_saved.view);
    GR_GetMatrix(eMatrix_Projection, g_saved.projection);
    int bw = 0, bh = 0;
    GR_GetBackbufferSize(&bw, &bh);
    const float w = static_cast<float>(bw > 0 ? bw : 1), h = static_cast<float>(bh > 0 ? bh : 1);
    // One unit a pixel, the origin at the top left.
    float view[16], projection[16];
    Matrix_Identity(view);
    // Shifts the origin from the centre to the top left, with a small offset of one over the size:
    // for 800 by 600, x moves by about -400 and y by about -300.
    view[12] = -w / 2.0f - 1.0f / w;
    view[13] = 1.0f / h - h / 2.0f;
    // Puts the overlay's small z values well inside the depth range of 1 to 32000 given below.
    view[14] = 16000.0f;
    // The negative height turns y over so that it grows downwards.
    Matrix_Ortho(projection, w, -h, 1.0f, 32000.0f);
    GR_SetMatrix(eMatrix_View, view);
    GR_SetMatrix(eMatrix_Projection, projection);
    RenderStateManager::SetRenderState(eRenderState_CullMode, 0);
    // With the depth test off, what is drawn later covers what came before, whatever its z.
    RenderStateManager::SetRenderState(eRenderState_ZEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_Lighting, 0);
    RenderStateManager::SetRenderState(eRenderState_FogEnable, 0);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
    MakeFont();
    RenderStateManager::SetTexture(0, g_font);
}

void DebugOverlay_EndDraw() {
    // The overlay's last vertices need the overlay's matrices and states, so they go out before
    // the restore.
    VertexBuilder_Flush();
    RenderStateManager::SetTexture(0, nullptr);
    RenderStateManager::SetRenderState(eRenderState_CullMode, g_saved.cull);
    RenderStateManager::SetRenderState(eRenderState_ZEnable, g_saved.zEnable);
    RenderStateManager::SetRenderState(eRenderState_Lighting, g_saved.lighting);
    RenderStateManager::SetRenderState(eRenderState_FogEnable, g_saved.fog);
    RenderStateManager::SetRenderState(eRenderState_AlphaBlendEnable, 1);
    GR_SetMatrix(eMatrix_View, g_saved.view);
    GR_SetMatrix(eMatrix_Projection, g_saved.projection);
    // Balances the PushStates in DebugOverlay_BeginDraw.
    RenderStateManager::PopStates(true);
}

namespace {
// What the panels of other folders draw with.
void InstallDrawing() {
    g_debugOverlayDrawing.fillRect = DebugOverlay_FillRect;
    g_debugOverlayDrawing.drawTextOutlined = DebugOverlay_DrawTextOutlined;
    g_debugOverlayDrawing.textWidth = DebugOverlay_TextWidth;
    g_debugOverlayDrawing.lineHeight = DebugOverlay_LineHeight;
}
}  // namespace

void DebugOverlay_Reset() {
    InstallDrawing();
    DebugOverlay_ResetTiming();
    DebugOverlay_SetFrameResetHook(ResetFrameCounts);
    // Allows one more decode; MakeFont still does nothing if the font exists.
    g_fontTried = false;
    MakeFont();
}

void DebugOverlay_Draw() {
    DebugOverlay_MeasureFrame();
    // The remote debugger samples the overlay's measurement.
    Debug_SetFrameRate(DebugOverlay_FrameRate());
    // Runs before the flags are read, so a click shows in the same frame.
    Interact();
    const int32_t flags = DebugOverlay_Flags;
    // The menu bit is left out because the menu is drawn only as part of the version panel.
    constexpr int32_t kDrawn = DEBUG_OVERLAY_VERSION | DEBUG_OVERLAY_FRAME_TIME | DEBUG_OVERLAY_AUDIO |
                               DEBUG_OVERLAY_AUDIO_SYNC | DEBUG_OVERLAY_TEXTURE_GROUPS;
    if ((flags & kDrawn) != 0) {
        DebugOverlay_BeginDraw();
        if ((flags & DEBUG_OVERLAY_FRAME_TIME) != 0) {
            DrawTimingBars();
            // Sends the bars and lines before the text. The counts are read before this text is
            // drawn, so they leave it out.
            VertexBuilder_Flush();
            DebugOverlay_DrawTextOutlined(0.0f, 0.0f, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)",
                                          static_cast<int>(DebugOverlay_PreviousFrameRate()),
                                          DebugOverlay_TextureBinds(), DebugOverlay_Batches());
        }
        if ((flags & DEBUG_OVERLAY_VERSION) != 0) DrawVersionPanel();
        // Fills the drawing table before the panels run, as they may draw through it.
        InstallDrawing();
        if ((flags & DEBUG_OVERLAY_AUDIO) != 0 && g_debugOverlayPanels.audioSources != nullptr) {
            g_debugOverlayPanels.audioSources();
            VertexBuilder_Flush();
        }
        if ((flags & DEBUG_OVERLAY_AUDIO_SYNC) != 0 && g_debugOverlayPanels.audioSync != nullptr) {
            g_debugOverlayPanels.audioSync();
            VertexBuilder_Flush();
        }
        if ((flags & DEBUG_OVERLAY_TEXTURE_GROUPS) != 0) TextureGroup_DrawInfo();
        DebugOverlay_EndDraw();
    }
    // Done on frames that draw nothing as well.
    DebugOverlay_SetFrameTimingStarted(false);
}
