// Every builtin family's registrar, from the lowest layer's to the highest's.
#pragma once

// Adds the registrars of every builtin family, in their fixed order; the
// runner's Runner_AddBuiltinRegistrars calls it.
void Function_AddBuiltinRegistrars();
