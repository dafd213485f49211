// Stand-in for the vertex batcher: nothing is batched yet, so a flush only applies the pending render states.
#include "graphics/device/VertexBuilder.h"

#include "graphics/device/RenderStateManager.h"

void VertexBuilder_Flush() { RenderStateManager::Apply(); }
