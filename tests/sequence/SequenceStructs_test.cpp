// The script views of instances, tracks, stores, keyframes and key payloads,
// read and written through their accessors as scripts reach them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ArrayAccess.h"
#include "core/MemoryManager.h"
#include "sequence/SequenceFixture.h"
#include "sequence/Sequence_Step.h"
#include "sequence/Sequence_Structs.h"

namespace SequenceStructs_test {

namespace {

// Fixture for tests that write a property through Set, read it back through Get, and compare the
// result with the C++ field behind it or with the message in LastError or Console. The static
// helpers build the script values to write and take apart the values read. The tests are TEST_P
// bodies, so they run once for each case instantiated at the end of the file.
class SequenceStructs : public SequenceFixture {
protected:
    static RValue Array(std::initializer_list<double> values) {
        RefDynamicArrayOfRValue* a = Array_Create(static_cast<int32_t>(values.size()));
        int i = 0;
        for (double v : values) a->items[i++].InitReal(v);
        RValue r;
        r.arr = a;
        r.flags = 0;
        r.kind = VALUE_ARRAY;
        // The returned value holds this reference. Whoever keeps such a value gives it up with
        // RValue_Destroy, as the payload test does for its own list.
        a->IncRef();
        return r;
    }
    static RValue Str(const char* text) {
        RValue r;
        r.flags = 0;
        r.kind = VALUE_STRING;
        RValue_InitString(&r, text);
        return r;
    }
    // Builds a script array of strings in argument order. The slots are given their flags and kind
    // by hand because RValue_InitString is handed a slot inside the array, not a fresh local
    // value.
    static RValue Strings(std::initializer_list<const char*> texts) {
        RefDynamicArrayOfRValue* a = Array_Create(static_cast<int32_t>(texts.size()));
        int i = 0;
        for (const char* t : texts) {
            RValue* item = &a->items[i++];
            item->flags = 0;
            item->kind = VALUE_STRING;
            RValue_InitString(item, t);
        }
        RValue r;
        r.arr = a;
        r.flags = 0;
        r.kind = VALUE_ARRAY;
        a->IncRef();
        return r;
    }
    // Wraps the pointer as it is, with no reference taken here, so the object has to outlive the
    // value.
    static RValue Struct(ZVObjectBase* o) {
        RValue r;
        r.flags = 0;
        r.obj = o;
        r.kind = VALUE_STRUCT;
        return r;
    }
    // Getters answer with either an integer or a real, so both are accepted and widened to double.
    // Another kind is recorded as a failure, but the test goes on with whatever the real member
    // holds.
    static double AsNumber(const RValue& v) {
        if (v.Kind() == VALUE_INT32) return v.i32;
        EXPECT_EQ(v.Kind(), VALUE_NUMBER);
        return v.real;
    }
    std::string Console() const { return log.text; }
    // A property with a getter or setter sits in its slot as a struct, the accessor object. A slot
    // that holds a plain value therefore does not count here.
    static bool HasAccessor(ZVObjectBase* o, const char* name) {
        RValue* slot = ZVObjectBase::FindSlotByName(o, name);
        return slot != nullptr && slot->Kind() == VALUE_STRUCT;
    }
    // The store's own "keyframes" property.
    static RValue OwnKeyframes(ZVObjectBase* store) {
        RValue r;
        RValue* slot = ZVObjectBase::FindSlotByName(store, "keyframes");
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value. The same condition is therefore tested again below before slot is dereferenced.
        EXPECT_TRUE(slot != nullptr && slot->Kind() == VALUE_STRUCT);
        if (slot != nullptr && slot->Kind() == VALUE_STRUCT) {
            // The store is passed as the object to read from, and ACCESSOR_WHOLE_VALUE asks for
            // the full list instead of one element.
            EXPECT_TRUE(Accessor_CallGetter(slot->obj, store, &r, ACCESSOR_WHOLE_VALUE));
        }
        return r;
    }
};

// Makes one object per view and checks three things in a table: the class name on the object, the
// class name on its prototype, and one property that must be found on the prototype, not on the
// object itself.
TEST_P(SequenceStructs, EveryClassGetsItsViewWithASharedPrototype) {
    struct Case {
        ZVObjectBase* object;
        const char* className;
        const char* prototypeName;
        const char* property;
    };
    auto* a = new CInstanceTrackKey();
    auto* b = new CParticleTrackKey();  // made after an instance key: still its own view
    CSequenceBaseTrack* colour = SequenceTrack_Create(eSTT_Color);
    CSequenceBaseTrack* real = SequenceTrack_Create(eSTT_Real);
    CSequenceBaseTrack* mask = SequenceTrack_Create(eSTT_ClipMask);
    CSequenceBaseTrack* group = SequenceTrack_Create(eSTT_Group);
    auto* key = new CKeyframe();
    CSequenceInstance* inst = SequenceManager::CreateInstance();
    const Case cases[] = {
        {a, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", "objectIndex"},
        {b, "SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype", "particleSystemIndex"},
        {colour, "SequenceColourTrack", "SequenceColourPrototype", "interpolation"},
        {real, "SequenceRealTrack", "SequenceRealTrackPrototype", "interpolation"},
        {mask, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", "subject"},
        {group, "SequenceTrack", "SequenceTrackPrototype", "linkedTrack"},
        {key, "SequenceKeyframe", "SequenceKeyframePrototype", "channels"},
        {inst, "SequenceInstance", "SequenceInstancePrototype", "event_data"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.object->className, c.className);
        // Has to be an ASSERT, because the next two checks dereference the prototype.
        ASSERT_NE(c.object->prototype, nullptr) << c.className;
        EXPECT_STREQ(c.object->prototype->className, c.prototypeName);
        EXPECT_TRUE(HasAccessor(c.object->prototype, c.property)) << c.property;
    }
    // A group track has only the plain track view. Finding interpolation here would mean that a
    // property of the parameter tracks had been put on the prototype of plain tracks.
    EXPECT_FALSE(HasAccessor(group->prototype, "interpolation"));
    auto* second = new CParticleTrackKey();
    // Compares pointers, not names: two objects of one class must share a single prototype object,
    // so a view is built once and reused.
    EXPECT_EQ(second->prototype, b->prototype);
    SequenceManager::DestroyInstance(inst);
    // The list type is spelled out because the pointers have different static types, from which
    // the compiler could not deduce a common one.
    for (CSequenceBaseClass* o : std::initializer_list<CSequenceBaseClass*>{a, b, second, colour, real, mask, group, key})
        SequenceObject_Destroy(o);
}

TEST_P(SequenceStructs, InstanceHeadDirectionAndVolumeWritesAreBounded) {
    CSequence* q = SequenceManager::CreateSequence();
    // This length is the upper limit for headPosition below: 1000000 ends up as 60 and -5 as 0.
    q->length = 60;
    CSequenceInstance* i = SequenceManager::CreateInstance();
    // The instance finds its sequence by index, and the head position can only be limited to the
    // length once this is set.
    i->sequenceIndex = q->index;
    struct Case {
        const char* property;
        double written;
        // A pointer to member lets one loop prepare and check different float fields of the
        // instance.
        float CSequenceInstance::*field;
        float before, after;
    } cases[] = {
        {"headPosition", -5, &CSequenceInstance::headPosition, 3, 0},
        {"headPosition", 1000000, &CSequenceInstance::headPosition, 3, 60},
        {"headDirection", 0, &CSequenceInstance::headDirection, -1, -1},
        {"headDirection", -0.2, &CSequenceInstance::headDirection, 1, -1},
        {"headDirection", 7, &CSequenceInstance::headDirection, -1, 1},
        {"volume", -1, &CSequenceInstance::volume, 1, 0},
        {"speedScale", -2, &CSequenceInstance::speedScale, 1, -2},
    };
    // The rows show three rules. Positions are held within 0 to 60 and volume does not go below 0.
    // A direction becomes -1 or 1 by its sign, so -0.2 gives -1 and 7 gives 1, while 0 keeps the
    // old direction. speedScale takes -2 unchanged.
    for (const Case& c : cases) {
        // Sets the field directly, past the setter, so that each row starts from a known value
        // whatever the row before it left behind.
        i->*c.field = c.before;
        Set(i, c.property, Num(c.written));
        EXPECT_EQ(i->*c.field, c.after) << c.property << " " << c.written;
    }
    i->headPosition = 0;
    Set(i, "headPosition", Num(1000000));
    EXPECT_EQ(i->previousHeadPosition, 60.0f) << "both heads";
    EXPECT_EQ(AsNumber(Get(i, "headPosition")), 60);
    EXPECT_EQ(Get(i, "sequence").AsObject(), q);
    // Sequence writes: unknown ones are refused with a console line.
    Set(i, "sequence", Num(55));
    EXPECT_NE(Console().find("sequence property - specified sequence does not exist\n"), std::string::npos);
    // An instance is a struct but not a sequence, so this takes a different refusal from the
    // unknown number above.
    Set(i, "sequence", Struct(i));
    EXPECT_NE(Console().find("sequence property - specified object is not a sequence\n"), std::string::npos);
    // Checked after both refused writes: neither may have detached the instance from its sequence.
    EXPECT_EQ(i->sequenceIndex, q->index);
    Set(i, "sequence", Struct(q));
    EXPECT_NE(Console().find("setting sequence ID"), std::string::npos);
    EXPECT_EQ(AsNumber(Get(i, "paused")), 0);
    EXPECT_EQ(AsNumber(Get(i, "elementID")), -1) << "no room";
    // The third argument is an element index. headPosition is a single number, so asking for
    // element 2 must raise the error checked next.
    Get(i, "headPosition", 2);
    EXPECT_EQ(LastError(), "trying to index a property which is not an array");
    SequenceManager::DestroyInstance(i);
}

TEST_P(SequenceStructs, TrackKeyframesOfTracksWithoutAStoreReadMinusOneAndRefuseWrites) {
    for (int32_t type : {eSTT_Group, eSTT_ClipMask, eSTT_ClipMask_Mask, eSTT_ClipMask_Subject}) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        EXPECT_EQ(AsNumber(Get(t, "keyframes")), -1) << type;
        // Comparing the count before and after proves that the write raised one new error, and
        // that LastError is not left over from an earlier step.
        const int before = Errors();
        // An empty list has no entry that could be rejected, so the refusal can only come from the
        // track having no store.
        RValue empty = Objects({});
        Set(t, "keyframes", empty);
        EXPECT_EQ(Errors(), before + 1);
        EXPECT_EQ(LastError(), "Track data is corrupted");
        SequenceObject_Destroy(t);
    }
    // A keyed track reads and writes its store; the store itself has the property too.
    CSequenceBaseTrack* g = SequenceTrack_Create(eSTT_Graphic);
    auto* k1 = new CKeyframe();
    auto* k2 = new CKeyframe();
    Set(g, "keyframes", Objects({k1, k2}));
    EXPECT_EQ(Elements(Get(g, "keyframes")), (std::vector<ZVObjectBase*>{k1, k2}));
    // Reads the same keys by the second route, the store's own accessor. Both routes must give the
    // same objects in the same order.
    EXPECT_EQ(Elements(OwnKeyframes(g->GetKeyframeStore())), (std::vector<ZVObjectBase*>{k1, k2}));
    EXPECT_EQ(Get(g, "keyframes", 1).AsObject(), k2);
    SequenceObject_Destroy(g);
}

TEST_P(SequenceStructs, InterpolationTagsNameAndClipMaskTracks) {
    CSequenceBaseTrack* real = SequenceTrack_Create(eSTT_Real);
    Set(real, "interpolation", Num(1));
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(real)->interpolation, 1);
    Set(real, "interpolation", Num(2));
    // The accepted values here stop short of 2. The refusal goes to the console, not to LastError,
    // and the check that follows shows that the earlier 1 is still in place.
    EXPECT_NE(Console().find("Trying to set interpolation property of track to out-of-bounds value 2.000000\n"),
              std::string::npos);
    EXPECT_EQ(static_cast<CSequenceParameterTrack*>(real)->interpolation, 1);
    Set(real, "name", Str("rotation"));
    // subType is not written anywhere in this test. It follows from the name, so setting the name
    // to "rotation" must make it read as eTST_Rotation.
    EXPECT_EQ(AsNumber(Get(real, "subType")), eTST_Rotation);
    EXPECT_EQ(AsNumber(Get(real, "visible")), 1);
    Set(real, "visible", Num(0));
    EXPECT_EQ(AsNumber(Get(real, "visible")), 0);
    EXPECT_FALSE(real->IsVisible());
    Set(real, "enabled", Num(0));
    EXPECT_FALSE(real->IsEnabled());
    Set(real, "enabled", Num(1));
    EXPECT_TRUE(real->IsEnabled());
    Set(real, "traits", Num(3));
    // Checks the kind and not only the number, because AsNumber would accept a real as well.
    EXPECT_EQ(Get(real, "traits").Kind(), VALUE_INT32);
    EXPECT_EQ(AsNumber(Get(real, "linked")), 0);
    // A track linked to nothing reads as the number -1, not as a struct, so a reader has to expect
    // both kinds.
    EXPECT_EQ(AsNumber(Get(real, "linkedTrack")), -1);

    CSequenceBaseTrack* clip = SequenceTrack_Create(eSTT_ClipMask);
    CSequenceBaseTrack* subject = SequenceTrack_Create(eSTT_ClipMask_Subject);
    CSequenceBaseTrack* mask = SequenceTrack_Create(eSTT_ClipMask_Mask);
    Set(clip, "subject", Struct(subject));
    Set(clip, "mask", Struct(mask));
    EXPECT_EQ(Get(clip, "subject").AsObject(), subject);
    EXPECT_EQ(Get(clip, "mask").AsObject(), mask);
    // A subject track is a valid track but of the wrong type for this property. The write must
    // fail and leave the earlier mask attached.
    Set(clip, "mask", Struct(subject));
    EXPECT_EQ(LastError(), "Attempting to set mask track to an invalid value");
    EXPECT_EQ(Get(clip, "mask").AsObject(), mask);
    SequenceObject_Destroy(clip);  // owns neither: both go on their own
    SequenceObject_Destroy(mask);
    SequenceObject_Destroy(subject);
    SequenceObject_Destroy(real);
}

TEST_P(SequenceStructs, ChildTracksAreReplacedInArrayOrderAndNeverLinkedTwice) {
    CSequenceBaseTrack* parent = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* other = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* a = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* b = SequenceTrack_Create(eSTT_Group);
    CSequenceBaseTrack* c = SequenceTrack_Create(eSTT_Group);
    Set(parent, "tracks", Objects({a, b, c}));
    EXPECT_EQ(Elements(Get(parent, "tracks")), (std::vector<ZVObjectBase*>{a, b, c}));
    // b moves to another parent: it leaves parent's list.
    Set(other, "tracks", Objects({b}));
    EXPECT_EQ(Elements(Get(parent, "tracks")), (std::vector<ZVObjectBase*>{a, c}));
    EXPECT_EQ(b->parent, other);
    // Twice in one array, or a track holding itself: refused, nothing changes.
    Set(parent, "tracks", Objects({a, a}));
    // Entries are counted from 0, so the message names the second a, the one that repeats.
    EXPECT_EQ(LastError(), "Entry 1 in array passed to tracks property is already in the array");
    // parent already holds a, so accepting this would make a loop: a under parent under a.
    Set(a, "tracks", Objects({parent}));
    EXPECT_EQ(Elements(Get(parent, "tracks")), (std::vector<ZVObjectBase*>{a, c}));
    EXPECT_EQ(a->firstChild, nullptr);
    Set(parent, "tracks", Objects({a, nullptr}));
    EXPECT_EQ(LastError(), "Entry 1 in array passed to tracks property is not a track");
    const int live = LiveSequenceObjects();
    // The old list is a, c and the new one is c alone. c is in both and must survive the
    // replacement, while a is dropped.
    Set(parent, "tracks", Objects({c}));
    EXPECT_EQ(Elements(Get(parent, "tracks")), (std::vector<ZVObjectBase*>{c}));
    // With the collector on, a dropped track may stay alive until a later collection, so the count
    // is only fixed when the collector is off.
    if (!CollectorOn()) {
        EXPECT_EQ(LiveSequenceObjects(), live - 1) << "a destroyed at once";
    }
    // c used to follow a in the sibling list. As the only child left it must have no neighbours,
    // or its prev would still point at the dropped a.
    EXPECT_EQ(c->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);
    // Only the two roots are destroyed by hand. c hangs below parent and b below other, and a went
    // when the list was replaced.
    SequenceObject_Destroy(parent);
    SequenceObject_Destroy(other);
}

TEST_P(SequenceStructs, KeyframeChannelsReadInChannelOrderAndReplaceTheMap) {
    auto* key = new CKeyframe();
    auto* three = new CRealTrackKey();
    three->channel = 3;
    auto* one = new CRealTrackKey();
    one->channel = 1;
    // Inserted as 3, then 1, so that a getter returning insertion order would fail the next check.
    // The map key matches the payload's own channel field.
    key->channels->Insert(3, three);
    key->channels->Insert(1, one);
    EXPECT_EQ(Elements(Get(key, "channels")), (std::vector<ZVObjectBase*>{one, three}));
    // Reading one element follows the map's own order, while the whole list is sorted by channel.
    // Element 0 is therefore compared with GetFirstChannel and not with one.
    ZVObjectBase* firstInMap = key->GetFirstChannel();
    EXPECT_EQ(Get(key, "channels", 0).AsObject(), firstInMap);
    Get(key, "channels", 5);
    EXPECT_EQ(LastError(), "trying to access index 5 from an array with 2 elements");
    auto* zero = new CRealTrackKey();
    zero->channel = 0;
    // The new list drops three, keeps one and adds zero. Nothing of the old map may remain, and an
    // entry found in both lists must still be usable afterwards.
    Set(key, "channels", Objects({zero, one}));
    EXPECT_EQ(Elements(Get(key, "channels")), (std::vector<ZVObjectBase*>{zero, one}));
    Set(key, "frame", Num(12.5));
    EXPECT_EQ(key->frame, 12.5f);
    Set(key, "stretch", Num(1));
    EXPECT_EQ(AsNumber(Get(key, "stretch")), 1);
    SequenceObject_Destroy(key);
}

TEST_P(SequenceStructs, PayloadViewsConvertColoursAlignmentsEventsAndCurves) {
    auto* text = new CTextTrackKey();
    // Two alignments are packed into one number, horizontal in the low byte and vertical in the
    // byte above, so 0x0102 reads as 2 and 1.
    text->alignment = 0x0102;
    EXPECT_EQ(AsNumber(Get(text, "alignmentH")), 2);
    EXPECT_EQ(AsNumber(Get(text, "alignmentV")), 1);
    Set(text, "alignmentV", Num(3));
    EXPECT_EQ(text->alignment, 0x0302);
    // Only the low byte of the written value is kept: 0x1FF becomes 0xFF. The extra bit must not
    // spill into the vertical byte, which stays 3 and gives 0x03FF.
    Set(text, "alignmentH", Num(0x1FF));
    EXPECT_EQ(text->alignment, 0x03FF);
    Set(text, "text", Str("hello"));
    EXPECT_STREQ(text->text, "hello");

    auto* colour = new CColorTrackKey();
    // Gives the key a curve index first, so the check below can show that writing a constant
    // colour resets it to -1.
    colour->curveIndex = 4;
    Set(colour, "colour", Array({1, 1, 0, 0}));
    // Each element from 0 to 1 becomes one byte of the packed colour. The two ones give the FF
    // bytes at the top and bottom, the two zeros the bytes between them.
    EXPECT_EQ(static_cast<uint32_t>(colour->colour), 0xFF0000FFu);
    EXPECT_EQ(colour->curveIndex, -1);
    // Written as "colour" and read as "color": both spellings reach the same field. The values 0
    // and 1 survive the trip through bytes exactly, so the comparison below needs no tolerance.
    RValue back = Get(colour, "color");
    ASSERT_EQ(back.Kind(), VALUE_ARRAY);
    ASSERT_EQ(back.arr->length, 4);
    const double expected[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.arr->items[i].real, expected[i]);
    Get(colour, "colour", 4);
    EXPECT_EQ(LastError(), "trying to access index 4 from an array with 4 elements");
    // A colour needs more than these two elements, so the array is refused as a whole.
    Set(colour, "colour", Array({1, 1}));
    EXPECT_EQ(LastError(), "Invalid array passed to color property");

    auto* real = new CRealTrackKey();
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    Set(real, "curve", Num(curve->index));
    EXPECT_EQ(real->curveIndex, curve->index);
    Set(real, "curve", Num(9999));
    EXPECT_EQ(LastError(), "Invalid curve passed to curve property of keyframe channel");
    EXPECT_EQ(real->curveIndex, curve->index) << "the key keeps its curve";
    // The curve was written as an index but reads back as the curve object itself.
    EXPECT_EQ(Get(real, "curve").AsObject(), curve);
    Set(real, "value", Num(2.5));
    // A key has either a curve or a constant value in effect, so writing the value resets the
    // curve index to -1, as with the colour above.
    EXPECT_EQ(real->curveIndex, -1);
    EXPECT_EQ(real->value, 2.5f);

    auto* message = new CMessageEventKey();
    // An empty list is written first, so the two events that follow replace a list that was set
    // and is empty.
    Set(message, "events", Objects({}));
    RefDynamicArrayOfRValue* names = Array_Create(2);
    names->items[0].flags = names->items[1].flags = 0;
    names->items[0].kind = names->items[1].kind = VALUE_STRING;
    RValue_InitString(&names->items[0], "hit");
    RValue_InitString(&names->items[1], "flash");
    RValue list;
    list.arr = names;
    list.flags = 0;
    list.kind = VALUE_ARRAY;
    names->IncRef();
    Set(message, "events", list);
    ASSERT_EQ(message->eventCount, 2);
    EXPECT_STREQ(message->events[1], "flash");
    Get(message, "events", 5);
    EXPECT_EQ(LastError(), "Trying to access entry 5 in an array with 2 elements");
    Set(message, "events", Array({1}));
    EXPECT_EQ(LastError(), "Entry 0 in array passed to events property is not a string");
    // The bad entry must be found before the old events are given up, so both earlier strings are
    // still there.
    EXPECT_EQ(message->eventCount, 2);

    auto* nested = new CSequenceTrackKey();
    Set(nested, "sequence", Num(77));
    EXPECT_EQ(LastError(), "Invalid sequence passed to sequence property of keyframe channel");
    // The refused number leaves no sequence set, and that reads as -1.
    EXPECT_EQ(AsNumber(Get(nested, "sequence")), -1);

    for (CSequenceBaseClass* o : std::initializer_list<CSequenceBaseClass*>{text, colour, real, message, nested})
        SequenceObject_Destroy(o);
    // These two values hold references to their arrays and are released by hand once the keys are
    // gone.
    RValue_Destroy(&list);
    RValue_Destroy(&back);
}

// A property's whole value as text: numbers, strings, and arrays and structs
// by their elements and objects, so that a refused write is seen to change
// nothing.
std::string Shown(const RValue& v) {
    switch (v.Kind()) {
        case VALUE_NUMBER: return std::to_string(v.real);
        // The prefix keeps an integer apart from an equal real: 1 shows as "i1" and 1.0 as
        // "1.000000", so a change of kind alone is noticed.
        case VALUE_INT32: return "i" + std::to_string(v.i32);
        case VALUE_STRING: return "'" + std::string(v.AsString()) + "'";
        // Structs are shown by address, so this compares which object is held and not what is
        // inside it.
        case VALUE_STRUCT: return "@" + std::to_string(reinterpret_cast<uintptr_t>(v.obj));
        case VALUE_ARRAY: {
            std::string out = "[";
            // Calls itself for nested arrays. Two strings show as "['one','two',]", and a null
            // array shows as "[]" without being read.
            for (int32_t i = 0; v.arr != nullptr && i < v.arr->length; ++i) out += Shown(v.arr->items[i]) + ",";
            return out + "]";
        }
        default: return "kind" + std::to_string(v.Kind());
    }
}

// Every property with a setter, written with an element index as compiled
// code writes one (the property's slot indexed): the list properties refuse
// with their own message, every other with the not-an-array one, and the
// value stays as it was.
TEST_P(SequenceStructs, EveryViewSetterRefusesAnElementWriteAndKeepsTheValue) {
    CSequence* q = SequenceManager::CreateSequence();
    q->length = 30;
    CSequenceInstance* inst = SequenceManager::CreateInstance();
    inst->sequenceIndex = q->index;
    inst->headPosition = 4;
    CSequenceBaseTrack* graphic = SequenceTrack_Create(eSTT_Graphic);
    CSequenceBaseTrack* child = SequenceTrack_Create(eSTT_Graphic);
    // Gives tracks something to lose: the whole-value write of an empty list would remove this
    // child.
    graphic->AddChildFront(child);
    CSequenceBaseTrack* real = SequenceTrack_Create(eSTT_Real);
    CSequenceBaseTrack* colourTrack = SequenceTrack_Create(eSTT_Color);
    CSequenceBaseTrack* clip = SequenceTrack_Create(eSTT_ClipMask);
    CSequenceBaseTrack* mask = SequenceTrack_Create(eSTT_ClipMask_Mask);
    Set(clip, "mask", Struct(mask));
    IKeyframeStore* store = graphic->GetKeyframeStore();
    auto* key = new CKeyframe();
    key->frame = 2;
    auto* audio = new CAudioTrackKey();
    auto* flag = new CBoolTrackKey();
    auto* colour = new CColorTrackKey();
    auto* sprite = new CGraphicTrackKey();
    auto* object = new CInstanceTrackKey();
    auto* message = new CMessageEventKey();
    auto* particle = new CParticleTrackKey();
    auto* value = new CRealTrackKey();
    auto* nested = new CSequenceTrackKey();
    auto* frames = new CSpriteFramesTrackKey();
    auto* text = new CStringTrackKey();
    auto* words = new CTextTrackKey();
    CTrackKeyBase* payloads[] = {audio, flag, colour, sprite, object, message, particle, value, nested, frames, text, words};
    // Gives the twelve payloads channels 0 to 11. They have to differ because the channel is the
    // key in the map, where all of them sit in one keyframe.
    for (int32_t c = 0; c < int32_t(std::size(payloads)); ++c) {
        payloads[c]->channel = c;
        key->channels->Insert(c, payloads[c]);
    }
    Set(message, "events", Strings({"one", "two"}));
    CKeyframe* stored[] = {key};
    store->SetKeys(stored, 1);
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    auto* point = new CCurvePoint();
    point->posx = 0.5f;
    // A one-element array is passed as the address of the single pointer. SetChannels below is
    // called in the same way.
    channel->SetPoints(&point, 1);
    curve->SetChannels(&channel, 1);

    const std::string notArray = "trying to index a property which is not an array";
    auto list = [](const char* property) {
        return "Can't currently set an individual element of the " + std::string(property) + " property";
    };
    struct Case {
        ZVObjectBase* object;
        const char* property;
        std::string refusal;
    };
    // The expected refusal also tells the loop which kind of value to write. Both keyframe lists
    // of the sequence are refused under the shared name "keyframes", not under their own property
    // names.
    const Case cases[] = {
        {q, "name", notArray},
        {q, "loopmode", notArray},
        {q, "playbackSpeed", notArray},
        {q, "playbackSpeedType", notArray},
        {q, "length", notArray},
        {q, "xorigin", notArray},
        {q, "yorigin", notArray},
        {q, "volume", notArray},
        {q, "messageEventKeyframes", list("keyframes")},
        {q, "momentKeyframes", list("keyframes")},
        {q, "tracks", list("tracks")},
        {inst, "sequence", notArray},
        {inst, "headPosition", notArray},
        {inst, "headDirection", notArray},
        {inst, "speedScale", notArray},
        {inst, "volume", notArray},
        {graphic, "name", notArray},
        {graphic, "traits", notArray},
        {graphic, "tracks", list("tracks")},
        {graphic, "visible", notArray},
        {graphic, "enabled", notArray},
        {graphic, "keyframes", list("keyframes")},
        {clip, "mask", notArray},
        {clip, "subject", notArray},
        {real, "interpolation", notArray},
        {colourTrack, "interpolation", notArray},
        {store, "keyframes", list("keyframes")},
        {key, "frame", notArray},
        {key, "length", notArray},
        {key, "stretch", notArray},
        {key, "disabled", notArray},
        {key, "channels", list("channels")},
        {audio, "channel", notArray},
        {audio, "soundIndex", notArray},
        {audio, "emitterIndex", notArray},
        {audio, "playbackMode", notArray},
        {flag, "value", notArray},
        {colour, "color", notArray},
        {colour, "colour", notArray},
        {colour, "curve", notArray},
        {sprite, "spriteIndex", notArray},
        {object, "objectIndex", notArray},
        {message, "events", list("events")},
        {particle, "particleSystemIndex", notArray},
        {value, "value", notArray},
        {value, "curve", notArray},
        {nested, "sequence", notArray},
        {frames, "imageIndex", notArray},
        {text, "value", notArray},
        {words, "text", notArray},
        {words, "wrap", notArray},
        {words, "alignmentV", notArray},
        {words, "alignmentH", notArray},
        {words, "fontIndex", notArray},
        {curve, "name", notArray},
        {curve, "channels", list("channels")},
        {channel, "name", notArray},
        {channel, "type", notArray},
        {channel, "iterations", notArray},
        {channel, "points", list("points")},
        {point, "posx", notArray},
        {point, "value", notArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object->className) + "." + c.property);
        // The store's property is its own; every other is its view's.
        RValue* slot = ZVObjectBase::FindSlotByName(c.object, c.property);
        // A plain value in the object's own slot is passed over too, since only a struct slot can
        // be an accessor. The search then moves to the prototype.
        if (slot == nullptr || slot->Kind() != VALUE_STRUCT)
            slot = ZVObjectBase::FindSlotByName(c.object->prototype, c.property);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->Kind(), VALUE_STRUCT);
        RValue before;
        ASSERT_TRUE(Accessor_CallGetter(slot->obj, c.object, &before, ACCESSOR_WHOLE_VALUE));
        // Kept as text taken before the write. If the write altered an array in place, a value
        // still holding that same array would change with it and hide the difference.
        const std::string shown = Shown(before);
        const int errors = Errors();
        // A value the whole-value write would take: an array for the lists,
        // a number for the rest.
        const bool isList = c.refusal != notArray;
        const RValue written = isList ? Objects({}) : Num(1);
        // Goes through the slot and not through Set, with c.object as the owner and 0 as the
        // element index. Since the value itself would be acceptable, only the index can cause the
        // refusal.
        Array_SetValue(slot, &written, c.object, 0);
        EXPECT_EQ(Errors(), errors + 1);
        EXPECT_EQ(LastError(), c.refusal);
        RValue after;
        ASSERT_TRUE(Accessor_CallGetter(slot->obj, c.object, &after, ACCESSOR_WHOLE_VALUE));
        EXPECT_EQ(Shown(after), shown);
    }
    // The loop wrote empty lists to these properties, so a write that got through would have left
    // them with nothing.
    EXPECT_EQ(Elements(Get(graphic, "tracks")), (std::vector<ZVObjectBase*>{child}));
    EXPECT_EQ(Elements(Get(graphic, "keyframes")), (std::vector<ZVObjectBase*>{key}));
    EXPECT_EQ(message->eventCount, 2);

    SequenceManager::DestroyInstance(inst);
    // child and key are not listed because they hang below graphic. mask is listed because clip
    // only refers to it.
    for (CSequenceBaseClass* o : std::initializer_list<CSequenceBaseClass*>{graphic, real, colourTrack, clip, mask})
        SequenceObject_Destroy(o);
}

// Instantiates the TEST_P bodies above, which would not run without it. CollectorOn in the child
// track test depends on the case being run.
SEQUENCE_COLLECTOR_CASES(SequenceStructs);

}  // namespace

}  // namespace SequenceStructs_test
