// The sequence, animation curve and effect asset builtins (sequence_*,
// animcurve_*, fx_*, layer_*_fx), registered with the resource family after
// the asset builtins. Main thread only.
#pragma once

// Registers the family's names in their fixed order; only for a
// layer-format game.
void InitSequenceAssetFunctions();
