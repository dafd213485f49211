// The script views of sequence objects: which view an object gets, and the
// accessor of a keyframe store's own "keyframes" property.
#pragma once
#include <cstdint>

class ZVObjectBase;
class IKeyframeStore;

enum SequenceView : int32_t {
    eSV_Instance,
    eSV_Track,
    eSV_ClipMaskTrack,
    eSV_RealTrack,
    eSV_ColourTrack,
    eSV_Keyframe,
    eSV_AudioKey,
    eSV_BoolKey,
    eSV_ColourKey,
    eSV_GraphicKey,
    eSV_InstanceKey,
    eSV_PlainKey,
    eSV_MessageKey,
    eSV_ParticleKey,
    eSV_RealKey,
    eSV_SequenceKey,
    eSV_SpriteFramesKey,
    eSV_StringKey,
    eSV_TextKey,
    eSV_Count
};

// Binds the view: the object's class name, and the view's prototype (made by
// the first object bound, shared by every later one).
void SequenceStruct_Bind(ZVObjectBase* object, SequenceView view);
// Gives the store its own "keyframes" property.
void SequenceStruct_AddStoreAccessor(IKeyframeStore* store);

// The builtin variables the instance view reads (script layer); unset, -1.
struct SequenceStructHooks {
    double (*asyncLoad)() = nullptr;
    double (*eventData)() = nullptr;
};
extern SequenceStructHooks g_sequenceStructHooks;
