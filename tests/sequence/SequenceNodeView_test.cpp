// The script view of evaluation nodes, on the nodes an evaluation made:
// reached from the instance's "activeTracks", read and written with the
// struct builtins and, for elements, the way compiled code indexes a
// property; the flags and parameter bits each write sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ArrayAccess.h"
#include "core/MemoryManager.h"
#include "functions/Function/Function_Misc.h"
#include "script/Code_Function.h"
#include "sequence/SequenceFixture.h"
#include "sequence/Sequence_Eval.h"
#include "sequence/Sequence_Step.h"
#include "support/BuiltinCalls.h"

namespace SequenceNodeView_test {

namespace {

// Evaluates a small sequence once in SetUp and lets each test work on the nodes this leaves on the
// instance. Read and Write go through the struct builtins and handle whole values; ReadAt and
// WriteAt go through the property slot and can take an index. Tests may also set node fields
// directly, which bypasses the property setters and so changes no flags and no matrix.
class SequenceNodeView : public SequenceFixture, protected BuiltinCalls {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        // Starts from an empty function table and then registers the struct builtins that Call
        // looks up by name; TearDown empties the table again.
        Function_FreeAll();
        InitMiscFunctions();
        // One track of each kind that has kind values, a graphic track with a
        // child, and a nested sequence.
        inner = SequenceManager::CreateSequence();
        inner->length = 10;
        q = SequenceManager::CreateSequence();
        q->length = 10;
        q->playbackSpeed = 1;
        q->playbackSpeedType = 1;
        // The order of these calls fixes the numbers TopNode takes: 0 graphic, 1 audio, 2
        // instance, 3 text, 4 nested sequence. The child hangs below the graphic track and has no
        // number of its own there.
        graphic = Add(nullptr, eSTT_Graphic);
        child = Add(graphic, eSTT_Graphic);
        audio = Add(nullptr, eSTT_Audio);
        instanceTrack = Add(nullptr, eSTT_Instance);
        text = Add(nullptr, eSTT_Text);
        nested = Add(nullptr, eSTT_Sequence);
        // The nested track needs a key to know its sequence. This one starts at frame 0, lasts 10
        // frames and names the inner sequence on channel 0.
        auto* key = new CSequenceTrackKey();
        key->sequenceIndex = inner->index;
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(nested->GetKeyframeStore()->AddKeyframe(0, 10, false, false, map));
        instance = SequenceManager::CreateInstance();
        instance->sequenceIndex = q->index;
        SequenceElementFields fields;
        SequenceElementRef ref;
        ref.fields = &fields;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The scope object has to exist for the whole evaluation, so it is a named local declared
        // before the call.
        KeyframePathScope path(q);
        Sequence_EvaluateInstance(ref, q, instance, identity, 2, 1, 1);
    }
    void TearDown() override {
        // The instance goes before the base class tears down, since the fixture checks there that
        // every object has been released.
        SequenceManager::DestroyInstance(instance);
        Function_FreeAll();
        SequenceFixture::TearDown();
    }
    // A track appended under parent, else to the sequence's top level.
    CSequenceBaseTrack* Add(CSequenceBaseTrack* parent, int32_t type) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        CSequenceBaseTrack*& last = parent != nullptr ? parent->lastChild : q->lastTrack;
        CSequenceBaseTrack*& head = parent != nullptr ? parent->firstChild : q->firstTrack;
        t->prev = last;
        if (last != nullptr) last->next = t;
        if (head == nullptr) head = t;
        last = t;
        t->parent = parent;
        t->ownerSequence = parent != nullptr ? nullptr : q;
        // Tells the collector that the container now refers to the new track. It names the object
        // whose list was changed, so it must follow the same choice between parent and sequence as
        // the links above.
        GC_WriteBarrier(parent != nullptr ? static_cast<ZVObjectBase*>(parent) : q, t);
        return t;
    }
    static RValue Text(const char* s) {
        RValue r;
        r.flags = 0;
        r.kind = VALUE_STRING;
        RValue_InitString(&r, s);
        return r;
    }
    static RValue StructValue(ZVObjectBase* o) {
        RValue r;
        r.flags = 0;
        r.obj = o;
        r.kind = VALUE_STRUCT;
        return r;
    }
    // The node of the instance's n-th top-level track, through the builtins.
    TrackEvalNode* TopNode(int n) {
        const RValue tracks = Call("variable_struct_get", {StructValue(instance), Text("activeTracks")});
        EXPECT_EQ(tracks.Kind(), VALUE_ARRAY);
        if (tracks.Kind() != VALUE_ARRAY || tracks.arr == nullptr || n >= tracks.arr->length) return nullptr;
        ZVObjectBase* o = tracks.arr->items[n].AsObject();
        EXPECT_TRUE(o != nullptr && o->objectKind == OBJECT_KIND_TRACK_EVAL_NODE);
        return static_cast<TrackEvalNode*>(o);
    }
    // Whole values through the struct builtins.
    RValue Read(TrackEvalNode* node, const char* name) {
        return Call("variable_struct_get", {StructValue(node), Text(name)});
    }
    void Write(TrackEvalNode* node, const char* name, const RValue& value) {
        Call("variable_struct_set", {StructValue(node), Text(name), value});
    }
    // Elements as compiled code reaches them: the property slot indexed.
    static RValue ReadAt(TrackEvalNode* node, const char* name, int index) {
        RValue result;
        RValue* slot = ZVObjectBase::FindSlotByName(node->prototype, name);
        EXPECT_NE(slot, nullptr) << name;
        if (slot != nullptr) Array_GetElement(&result, slot, node, index, false, false);
        return result;
    }
    // Passing ARRAY_INDEX_NONE as the index writes the whole value instead of one element.
    static void WriteAt(TrackEvalNode* node, const char* name, int index, const RValue& value) {
        RValue* slot = ZVObjectBase::FindSlotByName(node->prototype, name);
        EXPECT_NE(slot, nullptr) << name;
        if (slot != nullptr) Array_SetValue(slot, &value, node, index);
    }
    // Anything but an array gives an empty vector, so a comparison with expected numbers fails
    // instead of reading a wrong member.
    static std::vector<double> Numbers(const RValue& v) {
        std::vector<double> out;
        if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return out;
        for (int32_t i = 0; i < v.arr->length; ++i) out.push_back(v.arr->items[i].real);
        return out;
    }
    // Widens the floats to double, which is exact, so that the result can be compared directly
    // with Numbers.
    static std::vector<double> MatrixOf(const TrackEvalNode* n) { return {n->matrix, n->matrix + 16}; }
    // Reports an error only if the count has grown since before was set. A test must therefore
    // store Errors() in before just ahead of the call it checks, or an older message would show up
    // again.
    std::string Raised() const { return Errors() > before ? LastError() : ""; }

    CSequence* q = nullptr;
    CSequence* inner = nullptr;
    CSequenceBaseTrack *graphic = nullptr, *child = nullptr, *audio = nullptr, *instanceTrack = nullptr,
                       *text = nullptr, *nested = nullptr;
    CSequenceInstance* instance = nullptr;
    int before = 0;
};

TEST_P(SequenceNodeView, EveryNodeHasTheViewWithItsThirtyOneProperties) {
    TrackEvalNode* g = TopNode(0);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->className, "SequenceEvalNode");
    ASSERT_NE(g->prototype, nullptr);
    EXPECT_STREQ(g->prototype->className, "SequenceEvalNodePrototype");
    EXPECT_EQ(TopNode(1)->prototype, g->prototype) << "one prototype for every node";
    // The British and American colour names are separate slots. The loop proves that each listed
    // name exists and is a property with accessors, not a plain value; it would not notice an
    // additional one.
    const char* names[] = {"posx", "posy", "rotation", "scalex", "scaley", "xorigin", "yorigin", "gain",
                           "pitch", "falloff", "imageindex", "imagespeed", "matrix", "colormultiply",
                           "colourmultiply", "coloradd", "colouradd", "spriteIndex", "emitterIndex", "soundIndex",
                           "instanceID", "sequenceID", "sequence", "frameSizeX", "frameSizeY", "characterSpacing",
                           "lineSpacing", "paragraphSpacing", "track", "parent", "activeTracks"};
    for (const char* name : names) {
        RValue* slot = ZVObjectBase::FindSlotByName(g->prototype, name);
        EXPECT_TRUE(slot != nullptr && RValue_IsPropertyObject(slot)) << name;
    }
    // The links: the track, the child nodes and their parent.
    EXPECT_EQ(Read(g, "track").AsObject(), graphic);
    const RValue children = Read(g, "activeTracks");
    ASSERT_EQ(children.Kind(), VALUE_ARRAY);
    ASSERT_EQ(children.arr->length, 1);
    TrackEvalNode* c = static_cast<TrackEvalNode*>(children.arr->items[0].AsObject());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->track, child);
    EXPECT_EQ(Read(c, "parent").AsObject(), g);
    // A missing link reads as the number -1, not as undefined or a null struct.
    EXPECT_EQ(Read(g, "parent").real, -1) << "a top-level node has no parent node";
    before = Errors();
    ReadAt(g, "activeTracks", 3);
    EXPECT_EQ(Raised(), "trying to access index 3 from an array with 1 elements");
}

TEST_P(SequenceNodeView, KindValuesReadTheirFieldOnlyOnNodesOfTheirKind) {
    TrackEvalNode* g = TopNode(0);
    TrackEvalNode* a = TopNode(1);
    TrackEvalNode* i = TopNode(2);
    TrackEvalNode* t = TopNode(3);
    TrackEvalNode* s = TopNode(4);
    ASSERT_TRUE(g && a && i && t && s);
    g->spriteIndex = 3;
    a->emitterIndex = 5;
    a->soundIndex = 9;
    i->instanceID = 100007;
    t->frameSizeX = 40;
    // Fields of other kinds hold values too; only the node's own kind shows them.
    a->spriteIndex = i->spriteIndex = 11;
    g->emitterIndex = 12;
    // A property that does not fit the node's kind reads as -1, except instanceID, which reads as
    // -4. The sequenceID of the nested node was not set by this test: the evaluation in SetUp took
    // it from the track's key.
    struct Case {
        TrackEvalNode* node;
        const char* property;
        double value;
    } cases[] = {
        {g, "spriteIndex", 3},     {a, "spriteIndex", -1},   {a, "emitterIndex", 5},   {a, "soundIndex", 9},
        {g, "emitterIndex", -1},   {a, "instanceID", -4},    {i, "instanceID", 100007}, {g, "instanceID", -4},
        {s, "sequenceID", double(inner->index)}, {g, "sequenceID", -1}, {t, "frameSizeX", 40}, {g, "frameSizeX", -1},
        {g, "lineSpacing", -1},    {g, "sequence", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.node, c.property).real, c.value) << c.property;
    EXPECT_EQ(Read(s, "sequence").AsObject(), inner);
    // Read-only: a write stores nothing.
    before = Errors();
    // This setter raises an error, in contrast to frameSizeX on a graphic node, where the next
    // test expects the write to be dropped silently.
    WriteAt(i, "instanceID", ARRAY_INDEX_NONE, Num(5));
    EXPECT_EQ(Raised(), "Unable to set property");
    EXPECT_EQ(i->instanceID, 100007);
    EXPECT_EQ(Read(i, "instanceID").real, 100007);
    // A node without a track reads the defaults.
    const CSequenceBaseTrack* kept = i->track;
    // The kind is taken from the track, so without one the node has no kind and reads -4 although
    // its field still holds 100007. The pointer is put back afterwards, because the node stays
    // part of the instance until TearDown.
    i->track = nullptr;
    EXPECT_EQ(Read(i, "instanceID").real, -4);
    EXPECT_EQ(Read(i, "track").real, -1);
    i->track = const_cast<CSequenceBaseTrack*>(kept);
}

TEST_P(SequenceNodeView, WritesSetTheirFieldsFlagsAndParameterBitsOrAreRefused) {
    TrackEvalNode* g = TopNode(0);
    TrackEvalNode* t = TopNode(3);
    ASSERT_TRUE(g && t);
    // One write with everything it may change: the error text, or an empty string for success, and
    // the exact bits it adds to the two flag words.
    struct Case {
        const char* what;
        TrackEvalNode* node;
        const char* property;
        int index;  // ARRAY_INDEX_NONE: the whole value
        RValue value;
        std::string error;
        uint32_t paramBits;  // added to paramFlags
        uint8_t scriptBits;  // added to scriptFlags
    };
    const float half = 0.5f;
    // The cases run in order on the same nodes and their stored values add up; the checks after
    // the loop depend on this. Flags are cleared before each case. A whole colour sets a parameter
    // bit, a single colour component none, while a single matrix element does set bits.
    Case cases[] = {
        {"packed number: alpha, red, green top down", g, "colormultiply", ARRAY_INDEX_NONE, Num(255), "", 0x400, 0},
        {"component out of range", g, "colormultiply", 4, Num(1),
         "Trying to access index 4 from an array with 4 elements", 0, 0},
        {"component", g, "colourmultiply", 2, Num(0.25), "", 0, 0},
        {"array: alpha first", g, "coloradd", ARRAY_INDEX_NONE, ArrayValue({1, half, half, half}), "", 0x200, 0},
        {"short array", g, "colouradd", ARRAY_INDEX_NONE, ArrayValue({1, 1}),
         "Invalid array passed to colorAdd property", 0, 0},
        {"short array", g, "colormultiply", ARRAY_INDEX_NONE, ArrayValue({1}),
         "Invalid array passed to colorMultiply property", 0, 0},
        {"fifteen elements", g, "matrix", ARRAY_INDEX_NONE, ArrayValue(std::vector<double>(15, 1.0)),
         "Invalid array passed to matrix property", 0, 0},
        {"last element", g, "matrix", 15, Num(1), "", 0xc100, 0},
        {"element out of range", g, "matrix", 16, Num(1),
         "Trying to access index 16 from an array with 16 elements", 0, 0},
        {"xorigin", g, "xorigin", ARRAY_INDEX_NONE, Num(2), "", 0, 1},
        {"yorigin", g, "yorigin", ARRAY_INDEX_NONE, Num(2), "", 0, 2},
        {"image index", g, "imageindex", ARRAY_INDEX_NONE, Num(4), "", 0, 8},
        {"image speed", g, "imagespeed", ARRAY_INDEX_NONE, Num(2), "", 0, 4},
        {"an index on a number", g, "gain", 0, Num(2), "trying to index a property which is not an array", 0, 0},
        {"frame size of a graphic node: ignored", g, "frameSizeX", ARRAY_INDEX_NONE, Num(30), "", 0, 0},
        {"frame size of a text node", t, "frameSizeY", ARRAY_INDEX_NONE, Num(30), "", 1u << 20, 0},
        {"spacing of a text node", t, "paragraphSpacing", ARRAY_INDEX_NONE, Num(3), "", 1u << 23, 0},
    };
    for (Case& c : cases) {
        TrackEvalNode* n = c.node;
        n->paramFlags = 0;
        n->scriptFlags = 0;
        // Copies of the three arrays show that a refused write leaves them entirely alone, for
        // example that fifteen matrix elements are not stored before the length is found wrong.
        float m[16], mul[4], add[4];
        std::copy(n->matrix, n->matrix + 16, m);
        std::copy(n->colourMultiply, n->colourMultiply + 4, mul);
        std::copy(n->colourAdd, n->colourAdd + 4, add);
        before = Errors();
        if (c.index == ARRAY_INDEX_NONE)
            Write(n, c.property, c.value);
        else
            WriteAt(n, c.property, c.index, c.value);
        // The texts are compared exactly. Range errors begin with a capital letter when writing
        // and with a small one when reading, as the table of reads further down shows.
        EXPECT_EQ(Raised(), c.error) << c.what;
        EXPECT_EQ(n->paramFlags, c.paramBits) << c.what;
        EXPECT_EQ(n->scriptFlags, c.scriptBits) << c.what;
        if (!c.error.empty()) {
            EXPECT_TRUE(std::equal(m, m + 16, n->matrix)) << c.what << ": a failed write changes nothing";
            EXPECT_TRUE(std::equal(mul, mul + 4, n->colourMultiply)) << c.what;
            EXPECT_TRUE(std::equal(add, add + 4, n->colourAdd)) << c.what;
        }
    }
    // What the successful writes stored, in the node's red, green, blue, alpha.
    EXPECT_EQ(std::vector<float>(g->colourMultiply, g->colourMultiply + 4), (std::vector<float>{0, 0.25f, 1, 0}));
    EXPECT_EQ(Numbers(Read(g, "colormultiply")), (std::vector<double>{0, 0, 0.25, 1})) << "alpha, red, green, blue";
    EXPECT_EQ(ReadAt(g, "colourmultiply", 3).real, 1);
    // The script array 1, 0.5, 0.5, 0.5 starts with alpha, which moves to the end in the node.
    EXPECT_EQ(std::vector<float>(g->colourAdd, g->colourAdd + 4), (std::vector<float>{half, half, half, 1}));
    EXPECT_EQ(g->matrix[15], 1);
    EXPECT_EQ(g->imageIndex, 4);
    EXPECT_EQ(g->imageSpeed, 2);
    EXPECT_EQ(Read(g, "frameSizeX").real, -1);
    EXPECT_EQ(g->frameSizeX, 0) << "not taken by a graphic node";
    EXPECT_EQ(t->frameSizeY, 30);
    EXPECT_EQ(Read(t, "frameSizeY").real, 30);
    // Reads: an index where there is no array, an element out of range.
    const struct {
        const char* property;
        int index;
        const char* error;
    } reads[] = {
        {"posx", 0, "trying to index a property which is not an array"},
        {"matrix", 16, "trying to access index 16 from an array with 16 elements"},
        {"matrix", -1, "trying to access index -1 from an array with 16 elements"},
        {"coloradd", 4, "trying to access index 4 from an array with 4 elements"},
    };
    for (const auto& r : reads) {
        before = Errors();
        ReadAt(g, r.property, r.index);
        EXPECT_EQ(Raised(), r.error) << r.property << "[" << r.index << "]";
    }
}

TEST_P(SequenceNodeView, TransformWritesRebuildTheMatrixFromTheSevenFields) {
    TrackEvalNode* g = TopNode(0);
    ASSERT_NE(g, nullptr);
    // These direct assignments leave the matrix as the evaluation made it. It changes with the
    // first Write below, which rebuilds it from all seven fields and not just from posx. The
    // preset 0x4000 shows that transform writes neither add nor clear parameter bits.
    g->posx = g->posy = g->rotation = 0;
    g->xorigin = g->yorigin = 0;
    g->scalex = g->scaley = 2;
    g->paramFlags = 0x4000;
    // posx 10: the scale by 2, then the move by (10, 0); no parameter bit.
    Write(g, "posx", Num(10));
    EXPECT_EQ(MatrixOf(g), (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}));
    EXPECT_EQ(g->paramFlags, 0x4000u);
    EXPECT_EQ(Numbers(Read(g, "matrix")), MatrixOf(g));
    // xorigin 3: the move by the negative origin comes first, so (-3 x 2 + 10).
    Write(g, "xorigin", Num(3));
    EXPECT_EQ(g->scriptFlags & 1, 1);
    EXPECT_EQ(MatrixOf(g), (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1}));
    // rotation 90 turns the scaled axes: row vectors, x goes to (0, -2).
    Write(g, "rotation", Num(90));
    // The order is origin, scale, rotation, position. The origin moves the point to (-3, 0), the
    // scale makes it (-6, 0), the turn by 90 degrees takes it to (0, 6), and the position adds
    // (10, 0), giving 10 and 6 in elements 12 and 13. Sine and cosine of 90 degrees are not exact
    // in floating point, hence the tolerances.
    EXPECT_NEAR(g->matrix[0], 0, 1e-6);
    EXPECT_NEAR(g->matrix[1], -2, 1e-6);
    EXPECT_NEAR(g->matrix[4], 2, 1e-6);
    EXPECT_NEAR(g->matrix[12], 10, 1e-5);
    EXPECT_NEAR(g->matrix[13], 6, 1e-5);
    EXPECT_EQ(g->paramFlags, 0x4000u);
    EXPECT_EQ(Read(g, "rotation").real, 90);
}

SEQUENCE_COLLECTOR_CASES(SequenceNodeView);

}  // namespace

}  // namespace SequenceNodeView_test
