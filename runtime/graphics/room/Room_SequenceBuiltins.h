// The sequence element builtins of the layer family: layer_sequence_* and
// sequence_instance_exists. Main thread only.
#pragma once

// Registers the names in their fixed order (after the other layer builtins).
void InitSequenceElementFunctions();
