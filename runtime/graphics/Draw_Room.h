// The room draw: the draw-event subtypes it runs, the view set-up of each
// frame and the cursor sprite. DrawRoom itself is declared with the frame's
// drawing (Draw_Frame.h).
#pragma once
#include <cstdint>

// Subtypes of the Draw event (type 8) and where the room draw runs them: the
// main Draw with the layers once per view, Draw Begin and Draw End around
// them, Pre-Draw and Post-Draw once per frame on the back buffer, the three
// GUI events after the application surface is in the window.
enum DrawEventSubtype : int {
    DRAW_EVENT_DRAW = 0,
    DRAW_EVENT_GUI = 64,
    DRAW_EVENT_BEGIN = 72,
    DRAW_EVENT_END = 73,
    DRAW_EVENT_GUI_BEGIN = 74,
    DRAW_EVENT_GUI_END = 75,
    DRAW_EVENT_PRE = 76,
    DRAW_EVENT_POST = 77,
};

// Each frame before the views are drawn: the visible views follow (through
// their cameras in the layer format, else by their own follow settings), the
// device view table takes the room's views, and the port scale maps the
// extent the visible ports cover onto the target. With views off the device
// views 0 to 7 are disabled.
void Room_UpdateViews();
// The port scale of the frame (1 and 1 outside the views).
float Room_GetPortScaleX();
float Room_GetPortScaleY();

// The cursor sprite (cursor_sprite; -1 none) is drawn at the mouse after the
// GUI pass at the cursor frame, which the frame loop advances after every
// frame in which the room was drawn.
int32_t Draw_GetCursorSprite();
void Draw_SetCursorSprite(int32_t sprite);
int32_t Draw_GetCursorFrame();
void Draw_SetCursorFrame(int32_t frame);
void Draw_AdvanceCursorFrame();
