// The particle and effect builtins ("part_*", "particle_get_info",
// "effect_*"): 62 in registration order, the three layer ones only with the
// layer model.
#pragma once

void Particles_RegisterFunctions();
// The name of the builtin at the registration index (0..61), or null.
const char* Particles_BuiltinName(int index);
