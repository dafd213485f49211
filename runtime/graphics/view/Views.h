// The graphics window module: the table of the 32 views as the room renderer
// set them up for the frame, conversions between window coordinates (the
// mouse) and room coordinates through those views with letterboxing, the
// window colour and size limits scripts set, and the colour conversions.
// Colours are 0xBBGGRR (red in the low byte). Main thread only.
#pragma once
#include <cstdint>

constexpr int GR_VIEW_COUNT = 32;

struct GRView {
    uint32_t inUse = 0;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;  // room rectangle shown
    float portX = 0.0f, portY = 0.0f, portWidth = 0.0f, portHeight = 0.0f;  // where it is drawn on the target
    float angle = 0.0f;                                                     // degrees
    int32_t surfaceId = -1;                                                 // -1 the screen
    int32_t cameraId = -1;                                                  // -1 none
};

// ---- the view table ----
// Ignored for an index outside 0..31; the entry is stored and in use.
void GR_View_Set(int index, float portX, float portY, float portW, float portH, float viewX, float viewY,
                 float viewW, float viewH, float angle, int32_t surfaceId, int32_t cameraId);
// Ignored for an index outside 0..31; the entry is no longer in use.
void GR_View_Disable(int index);
// Every entry not in use, the count 0, the view scale factors 1 and 1.
void GR_Views_Reset();
// The entry (null outside 0..31) and the count of entries in use.
const GRView* GR_View_Get(int index);
int GR_Views_InUseCount();

// True while the Draw GUI events run.
extern bool DrawRoom_InGUI;
// The whole back buffer as viewport, shown in GUI coordinates: the view the
// GUI pass draws with, set again when a surface reset during it empties the
// surface stack.
void GR_SetFullWindowView();

// The ratio of the application-surface size to the extent the enabled views'
// ports cover, set by the room renderer each frame (1 and 1 until then).
void GR_Views_SetScale(float sx, float sy);

// The sizes and flags the conversions work from.
struct GRViewFrame {
    bool letterbox = false;   // keep-aspect set and the application surface in use
    float appW = 0, appH = 0; // application surface (or back buffer when not in use)
    int backW = 0, backH = 0; // back buffer
    int winW = 0, winH = 0;   // window client area
    float scaleX = 1, scaleY = 1;
};
// The frame as the display currently is.
GRViewFrame GR_Views_CurrentFrame();
// Test hook: replaces the current frame (null goes back to the display's).
void GR_Views_SetFrameForTest(const GRViewFrame* frame);

// Letterbox offsets of the application surface in the back buffer (0, 0
// without letterboxing).
void GR_LetterboxOffsets(const GRViewFrame& f, int* ox, int* oy);
// The back-buffer rectangle the application surface fills.
void GR_GetAppSurfaceRect(int* x0, int* y0, int* x1, int* y1);
void GR_AppSurfaceRectOf(const GRViewFrame& f, int* x0, int* y0, int* x1, int* y1);

// ---- conversions ----
// Window point to room through view index; nothing is written for an index
// outside 0..31, an entry not in use or one with an empty port. A window too
// small for its letterbox bars gives the window point unmapped.
void GR_View_WindowToRoom(int index, int wx, int wy, int* roomX, int* roomY);
// Room point to render-target pixels through view index; the rounded input
// when the index or entry cannot map it.
void GR_View_RoomToTarget(int index, float x, float y, int* outX, int* outY);
// Window point to room through the topmost screen view that contains it.
void GR_WindowToRoom(int wx, int wy, int* roomX, int* roomY);
// The topmost screen view whose area holds the window point, or -1.
int GR_View_FindAtWindowPoint(int wx, int wy);
// A mouse device's position in the room (0 for a device outside 0..9).
int GR_GetDeviceMouseRoomX(int device);
int GR_GetDeviceMouseRoomY(int device);
// Both coordinates of GR_GetDeviceMouseRoomX and Y through one mapping.
void GR_GetDeviceMouseRoom(int device, int* roomX, int* roomY);
// Mouse device 0's position through one view; the window position itself
// when the view cannot map it.
int GR_View_MouseRoomX(int view);
int GR_View_MouseRoomY(int view);

// The monitor holding most of the rectangle; without overlap the nearest one
// when allowNearest, else -1. Each monitor is 8 doubles, the last four its
// left, top, right and bottom.
int GR_PickMonitorForRect(double x, double y, double w, double h, int count, const double* monitors,
                          bool allowNearest);

// ---- window settings ----
void GR_Window_SetColour(uint32_t colour);  // kept with alpha 0xFF
uint32_t GR_Window_GetColour();
// Client-size limits (0: none); applied to the window when there is one.
void GR_Window_SetMaxWidth(int value);
void GR_Window_SetMaxHeight(int value);
void GR_Window_SetMinWidth(int value);
void GR_Window_SetMinHeight(int value);
int GR_Window_GetMaxWidth();
int GR_Window_GetMaxHeight();
int GR_Window_GetMinWidth();
int GR_Window_GetMinHeight();

// ---- colour conversions ----
// Hue, saturation and value on 0..255, not rounded.
void Colour_RGBToHSV(uint32_t colour, float* hue, float* saturation, float* value);
void Colour_ClampHSV(float* h, float* s, float* v);
uint32_t Colour_HSVToRGB(float h, float s, float v);
// make_colour_hsv: the components clamped to 0..255 first.
uint32_t Colour_MakeHSV(float h, float s, float v);
// Per channel a·(1 - amount) + b·amount rounded (ties to even) and taken
// modulo 256: amounts outside 0..1 wrap.
uint32_t Colour_Merge(uint32_t a, uint32_t b, double amount);
uint32_t Colour_WithAlpha(uint32_t colour, uint32_t alphaByte);
uint32_t Colour_AlphaToByte(float alpha);  // clamped to 0..1, times 255, truncated
uint32_t Colour_FromBytes(int r, int g, int b);
