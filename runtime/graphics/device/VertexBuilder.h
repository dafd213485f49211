// Stand-in for the vertex batcher until it is built: a flush only applies the pending render states.
#pragma once

// Submits the batch; today there is nothing to draw, so it only applies the
// pending render states as every flush must.
void VertexBuilder_Flush();
