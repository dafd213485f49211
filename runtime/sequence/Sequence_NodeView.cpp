// The script view of evaluation nodes ("SequenceEvalNode"): scripts read the
// last evaluation's results and override them. Writes set the node's script
// flags and parameter bits so that the evaluator and the room draw treat the
// written values as set; transform writes rebuild the local matrix at once.
#include <cmath>
#include <vector>

#include "core/Accessor.h"
#include "core/Array.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/GC.h"
#include "sequence/Sequence_PropertyValues.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/TimeLine_Main.h"

namespace {

using namespace seqprop;

// One prototype serves all evaluation nodes. It is null until BindStructProperties first runs.
ZVObjectBase* g_prototype = nullptr;

// Accessors can be called on any object, so the kind is checked before the cast. On null the
// getters give a default or empty value and the setters do nothing.
TrackEvalNode* Node(ZVObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_TRACK_EVAL_NODE ? static_cast<TrackEvalNode*>(self)
                                                                            : nullptr;
}
// A node without a track matches none of the kinds tested below, so its kind-bound properties read
// as their defaults.
int32_t TrackType(const TrackEvalNode* n) { return n->track != nullptr ? n->track->type : eSTT_None; }

void Numbers(RValue* r, const double* values, int32_t n) {
    RefDynamicArrayOfRValue* a = Array_Create(n);
    for (int32_t i = 0; i < n; ++i) a->items[i].InitReal(values[i]);
    // The old value is released before its fields are overwritten, since the assignments below
    // take no account of what r held.
    RValue_Destroy(r);
    r->flags = 0;
    r->arr = a;
    r->kind = VALUE_ARRAY;
}
// Returns true after raising the error, and the setter must then stop without touching the node.
bool RefuseWrite(int32_t index) {
    if (index == ACCESSOR_WHOLE_VALUE) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}
// The array of a value with its elements, when it has exactly n of them.
const RefDynamicArrayOfRValue* ArrayOf(const RValue* v, int32_t n) {
    // The length must match exactly; a longer array is rejected too, not cut down.
    if (v->Kind() != VALUE_ARRAY || v->arr == nullptr || v->arr->items == nullptr || v->arr->length != n)
        return nullptr;
    return v->arr;
}

// ---- transform: the matrix always follows the seven fields ----

void Rebuild(TrackEvalNode* n) {
    // The matrix is derived from the seven fields as a whole, so a later write to posx, for
    // example, recomputes it and replaces elements a script wrote through the matrix property.
    TrackEvalNode_BuildLocalMatrix(n, n->posx, n->posy, n->scalex, n->scaley, n->rotation, n->xorigin, n->yorigin);
}

// The field is a template argument because the property table takes plain function pointers
// without extra data; each property gets its own instance of this getter.
template <float TrackEvalNode::*Field>
void FieldGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    Number(r, n != nullptr ? n->*Field : 0.0);
}
// A transform field; flag: the scriptFlags bit the write sets (0 for none).
template <float TrackEvalNode::*Field, uint8_t Flag>
void TransformSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr || RefuseWrite(index)) return;
    n->*Field = static_cast<float>(RValue_ToReal(v));
    // The origins pass 1 and 2 here, so each is marked separately as set by script. The other
    // transform fields pass 0 and leave the flags alone.
    n->scriptFlags |= Flag;
    Rebuild(n);
}
// gain, pitch, falloff, image index and speed: the value, and a scriptFlags bit.
template <float TrackEvalNode::*Field, uint8_t Flag>
void PlainSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr || RefuseWrite(index)) return;
    n->*Field = static_cast<float>(RValue_ToReal(v));
    n->scriptFlags |= Flag;
}

// ---- matrix ----

constexpr uint32_t kMatrixBits = (1u << eTST_Rotation) | (1u << eTST_Position) | (1u << eTST_Scale);

// Unlike the scalar getters this accepts an element index. Reading the whole matrix makes a new
// array, so changing an element of that array in script does not reach the node.
void MatrixGet(ZVObjectBase* self, RValue* r, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return Clear(r);
    if (index == ACCESSOR_WHOLE_VALUE) {
        double m[16];
        for (int i = 0; i < 16; ++i) m[i] = n->matrix[i];
        return Numbers(r, m, 16);
    }
    if (index < 0 || index > 15) {
        Clear(r);
        Error_Raise("trying to access index %d from an array with 16 elements", index);
        return;
    }
    Number(r, n->matrix[index]);
}
// Takes all 16 elements or a single one. The position, scale and rotation fields are not updated
// to match, so reading them afterwards still gives their earlier values.
void MatrixSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return;
    if (index == ACCESSOR_WHOLE_VALUE) {
        const RefDynamicArrayOfRValue* a = ArrayOf(v, 16);
        if (a == nullptr) {
            Error_Raise("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i) n->matrix[i] = static_cast<float>(RValue_ToReal(&a->items[i]));
    } else {
        if (index < 0 || index > 15) {
            Error_Raise("Trying to access index %d from an array with 16 elements", index);
            return;
        }
        n->matrix[index] = static_cast<float>(RValue_ToReal(v));
    }
    // Even one written element marks rotation, position and scale together, as a single element
    // cannot be assigned to just one of them.
    n->paramFlags |= kMatrixBits;
}

// ---- colours: scripts see alpha first, then red, green and blue ----

// Script position i (alpha, red, green, blue) in the node's red, green,
// blue, alpha order.
constexpr int kComponent[4] = {3, 0, 1, 2};

// The node stores red, green, blue, alpha while scripts index alpha first, so script index 0 reads
// c[3] and index 1 reads c[0].
template <float (TrackEvalNode::*Colour)[4]>
void ColourGet(ZVObjectBase* self, RValue* r, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return Clear(r);
    const float* c = n->*Colour;
    if (index == ACCESSOR_WHOLE_VALUE) {
        const double parts[4] = {c[3], c[0], c[1], c[2]};
        return Numbers(r, parts, 4);
    }
    if (index < 0 || index > 3) {
        Clear(r);
        Error_Raise("trying to access index %d from an array with 4 elements", index);
        return;
    }
    Number(r, c[kComponent[index]]);
}
// A whole write takes an array of four or one packed number and marks the parameter as set. The
// template's Parameter picks both that bit and the error text.
template <float (TrackEvalNode::*Colour)[4], int32_t Parameter>
void ColourSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return;
    float* c = n->*Colour;
    if (index != ACCESSOR_WHOLE_VALUE) {
        // One component: no parameter bit.
        if (index < 0 || index > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        c[kComponent[index]] = static_cast<float>(RValue_ToReal(v));
        return;
    }
    if (v->Kind() == VALUE_ARRAY) {
        const RefDynamicArrayOfRValue* a = ArrayOf(v, 4);
        if (a == nullptr) {
            Error_Raise(Parameter == eTST_BlendMultiply ? "Invalid array passed to colorMultiply property"
                                                        : "Invalid array passed to colorAdd property");
            return;
        }
        for (int i = 0; i < 4; ++i) c[kComponent[i]] = static_cast<float>(RValue_ToReal(&a->items[i]));
    } else {
        // A number: alpha in the top byte, then red, green and blue.
        const auto packed = static_cast<uint32_t>(RValue_ToInt32(v));
        // For 0x80FF4020 the first pass shifts by 24 and puts 0x80 / 255, about 0.5, into alpha;
        // the second shifts by 16 and puts 1.0 into red.
        for (int i = 0; i < 4; ++i)
            c[kComponent[i]] = static_cast<float>(((packed >> (24 - 8 * i)) & 0xFF) / 255.0);
    }
    n->paramFlags |= 1u << Parameter;
}

// ---- what the node's track kind gives ----

template <int32_t Kind, int32_t TrackEvalNode::*Field, int32_t Default>
void KindIntGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    // The fields belong to one kind of track, so nodes of other kinds answer with the default: -4
    // for instanceID and -1 for the rest of the table's uses.
    Number(r, n != nullptr && TrackType(n) == Kind ? n->*Field : Default);
}
void SequenceGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    Object(r, n != nullptr && TrackType(n) == eSTT_Sequence ? n->sequence : nullptr);
}
// Text-track values: read -1 elsewhere; written only on text-track nodes.
template <float TrackEvalNode::*Field>
void TextGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    Number(r, n != nullptr && TrackType(n) == eSTT_Text ? n->*Field : -1.0);
}
template <float TrackEvalNode::*Field, int32_t Parameter>
void TextSet(ZVObjectBase* self, const RValue* v, int32_t index) {
    TrackEvalNode* n = Node(self);
    // An index raises an error on any node, but a plain write to a node that is not a text track
    // is dropped silently.
    if (n == nullptr || RefuseWrite(index) || TrackType(n) != eSTT_Text) return;
    n->*Field = static_cast<float>(RValue_ToReal(v));
    // frameSizeX and frameSizeY share one bit, so writing either marks the whole frame size as
    // set, with the other half keeping its current value.
    n->paramFlags |= 1u << Parameter;
}

// ---- links ----

void TrackGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    Object(r, n != nullptr ? n->track : nullptr);
}
void ParentGet(ZVObjectBase* self, RValue* r, int32_t index) {
    if (RefuseIndex(r, index)) return;
    TrackEvalNode* n = Node(self);
    // For a node at the top of the tree this is the sequence instance, not another node.
    Object(r, n != nullptr ? n->parent : nullptr);
}
void ActiveTracksGet(ZVObjectBase* self, RValue* r, int32_t index) {
    TrackEvalNode* n = Node(self);
    int32_t count = 0;
    // The children form a linked list without a stored count, so they are counted first, both for
    // the bounds check and to size the array. Only direct children are included.
    for (TrackEvalNode* c = n != nullptr ? n->firstChild : nullptr; c != nullptr; c = c->next) ++count;
    if (index != ACCESSOR_WHOLE_VALUE) {
        // Without a node the count is 0 and every index is refused here, which is why n can be
        // dereferenced below.
        if (index < 0 || index >= count) {
            Clear(r);
            Error_Raise("trying to access index %d from an array with %d elements", index, count);
            return;
        }
        TrackEvalNode* c = n->firstChild;
        for (int32_t i = 0; i < index; ++i) c = c->next;
        return Object(r, c);
    }
    // The array is a snapshot: later changes to the child list do not appear in it.
    RefDynamicArrayOfRValue* a = Array_Create(count);
    int32_t i = 0;
    for (TrackEvalNode* c = n != nullptr ? n->firstChild : nullptr; c != nullptr; c = c->next, ++i) {
        RValue& e = a->items[i];
        e.flags = 0;
        e.bits = 0;
        e.obj = c;
        e.kind = VALUE_STRUCT;
        // The new array now refers to a collected object, and the collector has to be told of that
        // link.
        GC_WriteBarrier(a, c);
    }
    RValue_Destroy(r);
    r->flags = 0;
    r->arr = a;
    r->kind = VALUE_ARRAY;
}

using N = TrackEvalNode;
// A null setter leaves the property without a write accessor. The American and British colour
// names share the same accessors, so either spelling reaches the same field.
const Property kProperties[] = {
    {"posx", FieldGet<&N::posx>, TransformSet<&N::posx, 0>},
    {"posy", FieldGet<&N::posy>, TransformSet<&N::posy, 0>},
    {"rotation", FieldGet<&N::rotation>, TransformSet<&N::rotation, 0>},
    {"scalex", FieldGet<&N::scalex>, TransformSet<&N::scalex, 0>},
    {"scaley", FieldGet<&N::scaley>, TransformSet<&N::scaley, 0>},
    {"xorigin", FieldGet<&N::xorigin>, TransformSet<&N::xorigin, 1>},
    {"yorigin", FieldGet<&N::yorigin>, TransformSet<&N::yorigin, 2>},
    {"gain", FieldGet<&N::gain>, PlainSet<&N::gain, 0>},
    {"pitch", FieldGet<&N::pitch>, PlainSet<&N::pitch, 0>},
    {"falloff", FieldGet<&N::falloff>, PlainSet<&N::falloff, 0>},
    {"imageindex", FieldGet<&N::imageIndex>, PlainSet<&N::imageIndex, TrackEvalNode_ImageIndexSet>},
    {"imagespeed", FieldGet<&N::imageSpeed>, PlainSet<&N::imageSpeed, TrackEvalNode_ImageSpeedSet>},
    {"matrix", MatrixGet, MatrixSet},
    {"colormultiply", ColourGet<&N::colourMultiply>, ColourSet<&N::colourMultiply, eTST_BlendMultiply>},
    {"colourmultiply", ColourGet<&N::colourMultiply>, ColourSet<&N::colourMultiply, eTST_BlendMultiply>},
    {"coloradd", ColourGet<&N::colourAdd>, ColourSet<&N::colourAdd, eTST_BlendAdd>},
    {"colouradd", ColourGet<&N::colourAdd>, ColourSet<&N::colourAdd, eTST_BlendAdd>},
    {"spriteIndex", KindIntGet<eSTT_Graphic, &N::spriteIndex, -1>, nullptr},
    {"emitterIndex", KindIntGet<eSTT_Audio, &N::emitterIndex, -1>, nullptr},
    {"soundIndex", KindIntGet<eSTT_Audio, &N::soundIndex, -1>, nullptr},
    {"instanceID", KindIntGet<eSTT_Instance, &N::instanceID, -4>, nullptr},
    {"sequenceID", KindIntGet<eSTT_Sequence, &N::sequenceID, -1>, nullptr},
    {"sequence", SequenceGet, nullptr},
    {"frameSizeX", TextGet<&N::frameSizeX>, TextSet<&N::frameSizeX, eTST_FrameSize>},
    {"frameSizeY", TextGet<&N::frameSizeY>, TextSet<&N::frameSizeY, eTST_FrameSize>},
    {"characterSpacing", TextGet<&N::characterSpacing>, TextSet<&N::characterSpacing, eTST_CharacterSpacing>},
    {"lineSpacing", TextGet<&N::lineSpacing>, TextSet<&N::lineSpacing, eTST_LineSpacing>},
    {"paragraphSpacing", TextGet<&N::paragraphSpacing>, TextSet<&N::paragraphSpacing, eTST_ParagraphSpacing>},
    {"track", TrackGet, nullptr},
    {"parent", ParentGet, nullptr},
    {"activeTracks", ActiveTracksGet, nullptr},
};
// The number has to change along with the table, which catches a property added or dropped by
// accident.
static_assert(std::size(kProperties) == 31);

}  // namespace

void TrackEvalNode::BindStructProperties() {
    // This must be read before InitNativeStruct, which fills g_prototype; afterwards the first
    // call could not be told from later ones.
    const bool fresh = g_prototype == nullptr;
    InitNativeStruct(&g_prototype, "SequenceEvalNode", "SequenceEvalNodePrototype", nullptr, 0);
    // Later nodes share the accessors already on the prototype. If no prototype was made, the
    // pointer stays null and the next call tries again.
    if (!fresh || g_prototype == nullptr) return;
    // The accessors go on the shared prototype once, in the view's order;
    // their setters see the element index (matrix and colours are arrays).
    for (const Property& p : kProperties) {
        ZVObjectBase* accessor = Accessor_CreateIndexed(p.getter, p.setter);
        g_prototype->AddObject(p.name, accessor);
        GC_WriteBarrier(g_prototype, accessor);
    }
}
