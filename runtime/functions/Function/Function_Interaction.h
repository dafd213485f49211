// The "Interaction.." family: keyboard and mouse checks, clearing and key
// remapping, dialogs, the error box and the high-score table, registered by
// InitInteractionFunctions; and the direct entries compiled code calls.
#pragma once
#include "core/ObjectBase.h"

class CInstance;

// Registers the family's builtins in their fixed order (the four virtual
// keyboard builtins only for the layer-based data format).
void InitInteractionFunctions();

// keyboard_check's rule: 0 no key held, 1 any key held, 2..255 that key; any
// other code false.
bool Keyboard_CheckKey(int key);
// The mouse button rule into result as the real 1 or 0: 0 none of buttons 1
// to 5 of the device held, 1..5 that button, -1 any; anything else 0.
void Mouse_CheckButton(RValue* result, CInstance* self, CInstance* other, int button, int device);
void Mouse_CheckButtonPressed(RValue* result, CInstance* self, CInstance* other, int button, int device);
void Mouse_CheckButtonReleased(RValue* result, CInstance* self, CInstance* other, int button, int device);
