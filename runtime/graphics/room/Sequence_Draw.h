// Drawing a sequence element of a room layer: the element's transform, then
// the sequence's tracks walked with their evaluation nodes, each drawable
// kind by its own drawer (sprite frames, nested sequences, clip masks through
// the stencil buffer, the instances a sequence owns, text clipped to its
// frame). Main thread only.
#pragma once
#include <cstdint>

struct CLayer;
struct CLayerSequenceElement;
struct ViewBounds;

// Draws the element's sequence instance under the current world matrix,
// which is left as it was. Nothing without a sequence instance, its
// evaluation nodes or its sequence.
void Room_DrawSequenceElement(const ViewBounds* bounds, CLayer* layer, CLayerSequenceElement* element);

// The stencil reference of the clip-mask pass running (0 outside any).
int32_t Room_SequenceClipMaskDepth();

// Colour (0xBBGGRR) and alpha of an evaluated track with the element's blend
// (0xBBGGRR, upper byte ignored) and alpha: each channel (multiply + add) x
// the element's channel, clamped to 0..255 and truncated; alpha
// (multiply + add) x element alpha, at most 1 and, unless allowNegative, at least 0.
struct SequenceNodeColour {
    uint32_t colour;
    float alpha;
};
class TrackEvalNode;
SequenceNodeColour Sequence_NodeColour(const TrackEvalNode* node, uint32_t blend, float alpha, bool allowNegative);
