// The camera and view builtins. The camera functions work on the camera table
// by camera id (an unknown id is no error: getters answer -1, setters and
// actions do nothing); the view functions and the view builtin variables read
// and write the current room's eight views through one accessor per field.
// Main thread only.
#pragma once

struct RValue;

// The view fields that scripts reach by view index.
enum ViewField : int {
    VIEW_FIELD_CAMERA = 0,
    VIEW_FIELD_VISIBLE,
    VIEW_FIELD_XPORT,
    VIEW_FIELD_YPORT,
    VIEW_FIELD_WPORT,
    VIEW_FIELD_HPORT,
    VIEW_FIELD_SURFACE_ID,
};

// The field of view index (8 or more, or negative, addresses view 0) of the
// current room as a number; without a room the camera reads 0 and the
// other fields -1.
double View_GetField(ViewField field, int index);
// Stores value rounded to the nearest integer (ties to even); the visible
// flag becomes whether that rounded value exceeds 0.5. Nothing without a room.
void View_SetField(ViewField field, int index, double value);

// Registrar: the 48 camera and view builtins.
void InitCameraFunctions();
