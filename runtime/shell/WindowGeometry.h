// Window geometry over the main window: client size and position, the
// full-screen and border switches, centring, keeping the window on a monitor,
// the monitor list, the cursor shape and position, the display's refresh rate
// and the rectangle view used by texture-region copies. Size and mode changes
// are requests: they set the device layer's requested client size and
// display-reset counter, and the main loop applies them before the next
// frame. Main thread only.
#pragma once
#include <vector>

// Client-area size of the main window; 0 without one.
int GR_Window_GetWidth();
int GR_Window_GetHeight();
// Screen position of the client area's top-left; 0 without a window.
int GR_Window_GetX();
int GR_Window_GetY();
// Full screen requested.
bool GR_Window_GetFullscreen();
// The current style is the bordered (windowed) one.
bool GR_Window_GetShowBorder();
// The last cursor constant set.
int GR_Window_GetCursor();
// The header's window size.
int GR_Window_GetDefaultWidth();
int GR_Window_GetDefaultHeight();
// Mouse device 0's position in the client area.
int GR_Window_GetMouseX();
int GR_Window_GetMouseY();

// Nothing when the state already equals on. Entering full screen remembers
// the current client size as the windowed size; the request is stored and a
// display reset asked for in 10 iterations.
void GR_Window_SetFullscreen(bool on);
// Requests a client size (w, h > 0). Nothing more when the window already has
// it or is full screen (the size then applies on the way back); otherwise the
// reset counter becomes 10 (a pending 1 is kept, a larger value too), the
// resized flag is set and the size is applied.
void GR_Window_SetSize(int w, int h);
// Moves the client area's top-left to (x, y); ignored in full screen.
void GR_Window_SetPosition(int x, int y);
// Position, then size; the next display-mode switch keeps the window where
// it was put.
void GR_Window_SetRectangle(int x, int y, int w, int h);
// Bordered when show, else borderless; nothing when that is the current
// style. Full screen stores the style for the return. Otherwise the client
// area keeps its size and screen position and a display reset is asked for
// in 10 iterations.
void GR_Window_SetShowBorder(bool show);
// Centres the window on the display (not in full screen).
void GR_Window_Center();
// A window lying on no monitor is moved to the nearest monitor's edge.
void GR_Window_KeepOnMonitor();

// The monitors against the rectangle (x1, y1)-(x2, y2): 8 numbers per
// monitor in out (the overlap's left, top, right and bottom, all 0 without
// overlap, then the monitor's left, top, right and bottom). Returns the count.
int GR_Window_GetMonitorRects(double x1, double y1, double x2, double y2, std::vector<double>* out);

// Moves the cursor to a client point, only while the window has the focus.
void GR_Window_SetMousePos(int x, int y);
// Stores the constant; with the options' show-cursor switch on, the cursor
// of its table entry becomes the window's (constants outside the table
// change nothing more).
void GR_Window_SetCursor(int constant);

// Cursor position in screen coordinates.
int GR_Display_GetMouseX();
int GR_Display_GetMouseY();
// Moves the cursor to a screen position, only while the window has the focus.
void GR_Display_SetMousePosition(int x, int y);
// Refresh rate of the current display mode; 0 when it cannot be read.
float GR_GetDisplayFrequency();
// The screen's pixels per inch across and down (display_get_dpi_x and _y,
// the gesture distances); 96 when the display reports none.
float Display_GetDpiX();
float Display_GetDpiY();

// View and projection showing the rectangle (x, y, w, h) turned by angle
// degrees, with culling suspended (the surface stack restores the flag).
void GR_SetRectView(float x, float y, float w, float h, float angle);
