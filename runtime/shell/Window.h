// The main window: creation fitted to the screen with the header's styles,
// the window procedure that turns window events into input, window-size
// bookkeeping of the graphics layer and the quit request, the message pump.
// Main thread only.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct PlatformEvent;

// Creates the main window for a client size of w x h (fitted to the screen),
// hidden until the first present. On failure writes "Failed to create
// mainwindow\n" to the output console and returns false; Window_Get is then null.
bool Window_Create(int w, int h);
// Destroys the main window (Runner_Shutdown); nothing when there is none.
void Window_Destroy();
// The main window, or null before creation and after shutdown.
PlatformWindow* Window_Get();

// The window procedure: one translated window event.
void Window_Proc(const PlatformEvent& event);

// Handles the main thread's waiting window events through Window_Proc; does
// nothing on any other thread.
void Window_ProcessMessages();
// How many times the pump ran on the main thread (read by tests).
int64_t Window_ProcessMessagesCount();

// A message box with the caption as title (logged when there is no display).
int Window_MessageBox(const char* text);

// Posts a quit request (closing the window, a fatal error, the end of a run);
// the run loop takes it after the frame and ends the game.
void Window_PostQuit();
bool Window_QuitPosted();
void Window_ClearQuit();

// Shows the window and raises it (the first present, the debugger resuming).
void Window_BringToFront();

// 1 while the window has the keyboard focus.
bool Window_HasFocus();

// The system cursor: 0 the arrow, -1 none (window_set_cursor's values).
void Window_SetCursor(int cursor);
int Window_GetCursor();

// The caption (UTF-8); kept and applied to the window when there is one.
void GR_Window_SetCaption(const char* utf8);
const char* GR_Window_GetCaption();

// Fits a client size to the screen: a width wider than the screen clamps to
// it (the height scaled by the same factor with keepAspect), then a height
// taller than the screen less the margin clamps to that (the width scaled
// likewise). Scaled sides are truncated in single precision.
void Window_FitToScreen(int* w, int* h, int screenW, int screenH, int margin, bool keepAspect);

// Window styles and sizes chosen at creation (read by the graphics layer and
// the window builtins).
bool Window_IsBorderless();            // the current style is borderless
void Window_SetBorderless(bool borderless);  // records the current style
int Window_GetWindowedStyle();         // the bordered style's platform bits
int Window_GetDefaultWidth();          // the header's size
int Window_GetDefaultHeight();
// The application surface's size when it is made becomes the default size.
void Window_SetDefaultSize(int w, int h);
void Window_GetSavedWindowedSize(int* w, int* h);  // when started full screen

// The sizes scripts set as limits of the window's client area (0: none).
void Window_SetMinMaxSize(int minW, int minH, int maxW, int maxH);

// Test hooks: the focus flag, the first-size flag and the capture count.
void Window_ResetForTest();
int Window_GetCaptureCount();
bool Window_FirstSizePending();
