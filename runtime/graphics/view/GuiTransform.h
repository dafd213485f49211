// The GUI coordinate space of the Draw GUI events: its size or maximise
// settings, the view matrix that maps GUI units to window pixels and its
// inverse (window pixels to GUI units, for GUI mouse positions). Main thread
// only. DrawRoom_InGUI (Views.h) is true while the three GUI events run.
#pragma once
#include "graphics/device/Transforms.h"

// "No offset given" for the maximise offsets.
constexpr float GUI_NO_OFFSET = 2147483648.0f;

// display_set_gui_size: -1 means the application surface size; leaves
// maximise mode. Applied at once while the GUI pass runs.
void GR_SetGUISize(int width, int height);
// display_set_gui_maximise: scales and offsets (GUI_NO_OFFSET for none).
// Applied at once while the GUI pass runs.
void GR_SetGUIMaximise(float xScale, float yScale, float xOffset, float yOffset);
// The GUI size the pass uses now (settings or the application surface / back buffer).
int GR_GetGUIWidth();
int GR_GetGUIHeight();
// The size display_set_gui_size gave (-1 for a side left to the default).
void GR_GetGUISizeSetting(int* width, int* height);
// The GUI view matrix and its inverse (16 floats each, row-major), with the
// scale and offset they were made from.
void GR_ComputeGUIMatrix(float view[16], float inverse[16], float* xScale, float* yScale, float* xOffset,
                         float* yOffset);
// The visible bounds of the GUI in GUI units for a scale and offset of
// GR_ComputeGUIMatrix (whole numbers; a zero scale counts as 1).
ViewBounds GR_ComputeGUIBounds(float xScale, float yScale, float xOffset, float yOffset);
// Sets the GUI view matrix and the GUI visible bounds.
void GR_SetGUITransform();
// The projection of the GUI pass: orthographic over the back buffer, y down,
// depth 1 to 32000.
void GR_SetGUIProjection();
// Window pixels to GUI units (identity until the first GUI transform).
const float* GR_GetGUIInverseMatrix();
// Window pixels to GUI units through the GUI inverse matrix, without rounding.
void Display_WindowToGui(float wx, float wy, float* gx, float* gy);
// Back to the start-up settings (tests, restart).
void GR_ResetGUISettings();
