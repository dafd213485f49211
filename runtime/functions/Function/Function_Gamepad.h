// The gamepad builtins: pad state queries through the pad table, thresholds
// and dead zones, vibration, pad mappings and the mapping database. A pad
// index outside the table gives each builtin's neutral answer and no error.
// Main thread only.
#pragma once

// Registers the 29 gamepad builtins, then fills the mapping database (once per
// process), gives the pad table the database's hooks and opens the standard
// controller support.
void Gamepad_RegisterFunctions();
