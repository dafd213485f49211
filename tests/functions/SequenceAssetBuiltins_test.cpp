// The sequence, animation curve and effect asset builtins called by name on
// a writer-made game: a data-file sequence "seq_file" with a graphic, bool,
// group, real (curve-driven), string, text and instance track; the curve
// "ease" with channels "x" and "y"; the script effect "effect_counter"; a
// room with the layers "Fx" and "Other". Every count error with its default,
// lookups by struct, name and index, the bounded setters, keyframe maps per
// track type, curve channels and evaluation, effect parameters and layer
// effects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ErrorReport.h"
#include "core/GC.h"
#include "core/Method.h"
#include "data/DsMap.h"
#include "data/DsShared.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Sequence.h"
#include "graphics/effects/EffectInstance.h"
#include "graphics/effects/EffectsManager.h"
#include "graphics/room/Layer.h"
#include "script/Code_Class.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "sequence/AnimCurve.h"
#include "sequence/TimeLine_Main.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace SequenceAssetBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// The effect's script needs compiled code to link to. This body does nothing and hands back the
// result it was given.
RValue& twl_Script_effect_counter(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }
const TestCode kCode[1] = {TW_TEST_CODE(twl_Script_effect_counter)};
TestLinkage<1> g_linkage;
// LoadGame receives this function and uses it to link the one-entry code table, whose entry 0 is
// the index the script record in WriteGame names.
int SequenceAssets_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// Layer ids written into the room record, so tests can reach the same layer by number or by its
// name.
constexpr int32_t kFx = 20, kOther = 21;
// Indexes both the tracks written by WriteGame and the tracks array filled in SetUp. The types
// table in SetUp follows this order, so a new entry has to be added in all three places.
enum Track { T_GRAPHIC, T_BOOL, T_GROUP, T_REAL, T_STRING, T_TEXT, T_INSTANCE, TRACK_COUNT };

// A keyframe with one channel, whose payload fields set() fills in.
template <class Set>
twdata::SequenceKeyframe Key(float frame, float length, Set set) {
    twdata::SequenceKeyframe k;
    k.frame = frame;
    k.length = length;
    // The one channel must exist before set() gets a reference to it. Fields that set() leaves
    // alone keep the writer's defaults, such as the curve of a key without one.
    k.channels.resize(1);
    set(k.channels[0]);
    return k;
}

// Builds the whole game file in memory. Records refer to each other by their position in the file:
// the instance keys name objects 0 and 1, and the real key names curve 0. Reordering the objects
// or curves therefore changes what the tests read back.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    // Code index 0 is the only entry of kCode. The extra bit is a flag added on top of the index,
    // not part of it.
    w.AddScript({.name = "twl_Script_effect_counter", .codeIndex = 0 | CODE_INDEX_STATICS_BIT});
    twdata::Object thing;
    thing.name = "obj_thing";
    twdata::Object other;
    other.name = "obj_other";
    twdata::AddObjects(w, {thing, other});
    // One parameter has a single element and the other has two, so the tests can store both a
    // plain number and an array. The single-layer setting is left out on purpose of the check that
    // it can still be changed.
    twdata::AddEffects(w, {{"effect_counter", R"({"name":"effect_counter","type":"effect","parameters":[)"
                                              R"({"name":"amount","type":"float","elements":1,"default":0.5},)"
                                              R"({"name":"pair","type":"float","elements":2,"defaults":[0,0]}]})"}});
    // Channel "x" climbs from 0 to 10 while its position goes from 0 to 1, and "y" stays at 5. The
    // evaluation test works out its expected values from "x".
    twdata::AnimCurve ease;
    ease.name = "ease";
    ease.channels = {{.name = "x", .type = 0, .iterations = 16, .points = {{0, 0}, {1, 10}}},
                     {.name = "y", .type = 0, .iterations = 16, .points = {{0, 5}, {1, 5}}}};
    twdata::AddAnimCurves(w, {ease});

    twdata::Sequence q;
    q.name = "seq_file";
    q.length = 60;
    q.playbackSpeed = 30;
    q.loopmode = 1;
    q.tracks.resize(TRACK_COUNT);
    q.tracks[T_GRAPHIC].kind = "GraphicTrack";
    q.tracks[T_GRAPHIC].name = "hero";
    // The index of a graphic key comes back as "sprite_index" in the keyframe map.
    q.tracks[T_GRAPHIC].keys = {Key(2, 10, [](twdata::SequenceChannel& c) { c.index = 3; })};
    q.tracks[T_BOOL].kind = "BoolTrack";
    q.tracks[T_BOOL].keys = {Key(0, 5, [](twdata::SequenceChannel& c) { c.boolWord = 1; }), Key(5, 5, [](twdata::SequenceChannel& c) { c.boolWord = 0; })};
    q.tracks[T_GROUP].kind = "GroupTrack";
    // The group carries children and no keyframe list, which is the case where asking for a
    // keyframe gives no map.
    q.tracks[T_GROUP].hasKeyList = false;
    q.tracks[T_GROUP].children.resize(2);
    q.tracks[T_GROUP].children[0].kind = "GraphicTrack";
    q.tracks[T_GROUP].children[0].name = "first";
    q.tracks[T_GROUP].children[1].kind = "GraphicTrack";
    q.tracks[T_GROUP].children[1].name = "second";
    q.tracks[T_REAL].kind = "RealTrack";
    // The first key is tied to curve 0, "ease". The second sets only its value, so its curve index
    // reads back as -1.
    q.tracks[T_REAL].keys = {Key(0, 30, [](twdata::SequenceChannel& c) { c.value = 2.5f; c.curve = 0; }), Key(30, 30, [](twdata::SequenceChannel& c) { c.value = 7.0f; })};
    q.tracks[T_STRING].kind = "StringTrack";
    q.tracks[T_STRING].keys = {Key(1, 1, [](twdata::SequenceChannel& c) { c.text = "said"; })};
    q.tracks[T_TEXT].kind = "TextTrack";
    // The alignment word packs two values: 0x0102 reads back as a vertical alignment of 1 from the
    // high byte and a horizontal one of 2 from the low byte.
    q.tracks[T_TEXT].keys = {Key(0, 1, [](twdata::SequenceChannel& c) { c.text = "words"; c.wrap = 1; c.alignment = 0x0102; c.font = 4; })};
    q.tracks[T_INSTANCE].kind = "InstanceTrack";
    // Object 1 is used twice, with object 0 between, so that the object query can show that it
    // lists an object once, in the order of first use.
    q.tracks[T_INSTANCE].keys = {Key(0, 10, [](twdata::SequenceChannel& c) { c.index = 1; }), Key(10, 10, [](twdata::SequenceChannel& c) { c.index = 0; }), Key(20, 10, [](twdata::SequenceChannel& c) { c.index = 1; })};
    twdata::AddSequences(w, {q});

    twdata::Room room;
    room.name = "rm_fx";
    room.recordVersion = 2;
    twdata::RoomLayer fx;
    fx.name = "Fx";
    fx.id = kFx;
    twdata::RoomLayer otherLayer;
    otherLayer.name = "Other";
    otherLayer.id = kOther;
    otherLayer.depth = 10;
    room.layers = {fx, otherLayer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

// Every test gets a freshly loaded and started game, with just the sequence asset builtins in the
// function table. The tests then compare what a builtin returns with the engine objects that SetUp
// looked up directly.
class SequenceAssetBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        // The effect registry is static and outlives a test, so it is emptied before the load
        // registers the file's effect.
        EffectsManager::ClearRegistry();
        LoadGame(WriteGame(), SequenceAssets_Link);
        // A failed ASSERT inside LoadGame only leaves LoadGame itself. Without this check SetUp
        // would go on with a game that was not loaded.
        if (HasFatalFailure()) return;
        // The table must hold nothing but the set registered next, since one test checks the total
        // number of functions.
        Function_FreeAll();
        InitSequenceAssetFunctions();
        Error_SetSuppressed(true);
        // The current room is read only after the game has been started, because starting it is
        // what enters the first room.
        Run_Start();
        room = Room_GetCurrent();
        ASSERT_NE(room, nullptr);
        file = SequenceManager::FindSequence("seq_file");
        ASSERT_NE(file, nullptr);
        // The top-level list is not in file order: each track is found by its type.
        const int32_t types[TRACK_COUNT] = {eSTT_Graphic, eSTT_Bool,  eSTT_Group,   eSTT_Real,
                                            eSTT_String,  eSTT_Text, eSTT_Instance};
        // The walk follows only the top-level links. The two graphic tracks inside the group are
        // not visited, so they cannot take the place of the top-level graphic track.
        for (CSequenceBaseTrack* t = file->firstTrack; t != nullptr; t = t->next) {
            listOrder.push_back(t->id);
            for (int i = 0; i < TRACK_COUNT; ++i)
                if (t->type == types[i]) tracks[i] = t;
        }
        for (CSequenceBaseTrack* t : tracks) ASSERT_NE(t, nullptr);
    }
    // The world is taken down before the effects manager, and the registry is cleared last, so the
    // next test starts with no effect known.
    void TearDown() override {
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
        EffectsManager::Shutdown();
        EffectsManager::ClearRegistry();
    }
    // Wraps an engine object as the struct value a script would hold, so a test can pass
    // sequences, tracks and curves to a builtin by reference. Only the pointer is stored; no copy
    // of the object is made.
    static RValue StructOf(ZVObjectBase* o) {
        RValue v = testvalues::Kind(VALUE_STRUCT);
        v.obj = o;
        return v;
    }
    static double N(const RValue& v) { return v.AsReal(); }
    // The map's value of a string key: its real, or its text.
    static const RValue* MapValue(int32_t map, const char* key) {
        // Both a missing map and a missing key give null. The result points into the map's own
        // entry, so it must be read before the map is destroyed.
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return nullptr;
        const CDS_MapEntry* e = m->Find(Str(key));
        return e != nullptr ? &e->value : nullptr;
    }
    // Collects the keys in the map's own iteration order; a number that names no map gives an
    // empty list.
    static std::vector<std::string> MapKeys(int32_t map) {
        std::vector<std::string> keys;
        if (CDS_Map* m = DsMap_Get(map))
            m->ForEach([&](const CDS_MapEntry& e) { keys.push_back(e.key.AsString()); });
        return keys;
    }

    CRoom* room = nullptr;
    CSequence* file = nullptr;
    // Indexed by Track. The pointers are borrowed from the loaded sequence, and SetUp fails if one
    // of them stays null.
    CSequenceBaseTrack* tracks[TRACK_COUNT] = {};
    // Kept as doubles so the list can be compared directly with the numbers a builtin returns in
    // an array.
    std::vector<double> listOrder;  // top-level track ids in list order
};

// Checks a sample of the set: each id must be larger than the one before, with gaps allowed for
// the builtins not listed. A count of -1 marks a builtin that takes a varying number of arguments.
TEST_F(SequenceAssetBuiltinsTest, RegisteredInOrderWithTheirCounts) {
    const struct {
        const char* name;
        int argc;
    } expected[] = {{"sequence_create", 0}, {"sequence_destroy", 1}, {"sequence_get_tracks", 1},
                    {"sequence_instance_override_object", 3}, {"sequence_track_get_keyframe", 2},
                    {"animcurve_point_new", 0}, {"fx_set_parameter", -1}, {"layer_fx_is_enabled", 1}};
    int last = -1;
    for (const auto& e : expected) {
        int id = -1;
        ASSERT_TRUE(Function_Find(e.name, &id)) << e.name;
        EXPECT_GT(id, last) << e.name << " keeps its place";
        last = id;
        // Starts at a value no builtin declares, so an argument count that was not filled in
        // cannot pass for the real -1.
        int argc = -99;
        Function_GetInfo(id, nullptr, nullptr, &argc);
        EXPECT_EQ(argc, e.argc) << e.name;
    }
    // The size of the whole set; adding or removing a builtin has to change this number too.
    EXPECT_EQ(Function_GetCount(), 47);
}

// The value returned after a count error differs by builtin: -1 for most rows, 0 for the track
// lists, key counts and curve evaluation, and 1 for the enabled query. Some texts spell the name
// differently from the registered one, as animcurvechannel_evaluate() does, and are compared as
// they are.
TEST_F(SequenceAssetBuiltinsTest, CountErrorsNameTheBuiltinAndKeepTheDefault) {
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* error;
        double result;
    } cases[] = {
        {"sequence_exists", {}, "sequence_exists() - requires a sequence ID or struct", -1},
        {"sequence_get_name", {}, "sequence_get_name() - wrong number of arguments", -1},
        {"sequence_length", {Num(0)}, "sequence_length() - wrong number of arguments", -1},
        {"sequence_track_get_tracks", {}, "sequence_track_get_tracks() - wrong number of arguments", 0},
        {"sequence_track_get_numkeyframes", {}, "sequence_track_get_numkeyframes() - wrong number of arguments", 0},
        {"animcurve_get", {}, "animcurve_get() - requires a curve ID", -1},
        {"animcurve_exists", {}, "animcurve_exists() - requires an animcurve ID or struct", -1},
        {"animcurve_channel_evaluate", {Num(0)}, "animcurvechannel_evaluate() - wrong number of arguments", 0},
        {"fx_set_parameter", {Num(0), Str("a")}, "fx_set_parameter() - wrong number of arguments", -1},
        {"layer_fx_is_enabled", {}, "layer_fx_is_enabled() - wrong number of arguments", 1},
    };
    for (const auto& c : cases) {
        const RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.name;
        EXPECT_EQ(N(r), c.result) << c.name;
    }
    // Those that go on after their count error read the missing argument as
    // undefined: no sequence, so the not-valid text follows (the last raised).
    const int start = Error_RaisedCount();
    // One call raises two errors here, so the test compares the running error counter before and
    // after and then looks at the last text only.
    Call("sequence_get", {});
    EXPECT_EQ(Error_RaisedCount() - start, 2);
    EXPECT_STREQ(Error_LastRaised(), "sequence_get() - specified sequence not valid");
    const int before = Error_RaisedCount();
    const RValue t = Call("sequence_track_new", {});
    EXPECT_EQ(Error_RaisedCount() - before, 2) << "the count text, then no track";
    EXPECT_STREQ(Error_LastRaised(), "Unsupported track type");
    EXPECT_EQ(N(t), -1);
    // One argument too many raises the count error, and nothing follows it: type 1 is supported,
    // so the count text is still the last one raised.
    Call("sequence_track_new", {Num(1), Num(2)});
    EXPECT_STREQ(Error_LastRaised(), "sequencetrack_new() - requires a type parameter");
}

// A sequence can be given as a struct, a name or an index, and all three must lead to the very
// same object, not to a copy.
TEST_F(SequenceAssetBuiltinsTest, SequencesByStructNameAndIndex) {
    const RValue byName = Call("sequence_get", {Str("seq_file")});
    ASSERT_EQ(byName.Kind(), VALUE_STRUCT);
    EXPECT_EQ(byName.obj, file);
    EXPECT_EQ(Call("sequence_get", {Num(file->index)}).obj, file);
    EXPECT_EQ(Call("sequence_get", {StructOf(file)}).obj, file);
    // The game holds a single sequence, so 77 names none. The getter raises an error and returns
    // -1, while sequence_exists below answers 0 for the same number.
    const RValue bad = Call("sequence_get", {Num(77)});
    EXPECT_EQ(RaisedError(), "sequence_get() - specified sequence not valid");
    EXPECT_EQ(N(bad), -1);

    EXPECT_EQ(N(Call("sequence_exists", {StructOf(file)})), 1);
    EXPECT_EQ(N(Call("sequence_exists", {StructOf(tracks[T_BOOL])})), 0) << "a struct that is not a sequence";
    EXPECT_EQ(N(Call("sequence_exists", {Num(file->index)})), 1);
    EXPECT_EQ(N(Call("sequence_exists", {Num(77)})), 0);

    EXPECT_EQ(std::string(Call("sequence_get_name", {Num(file->index)}).AsString()), "seq_file");
    EXPECT_EQ(N(Call("sequence_get_length", {Str("seq_file")})), 60);
    EXPECT_EQ(N(Call("sequence_get_fps", {Str("seq_file")})), 30);
    EXPECT_EQ(N(Call("sequence_get_loopmode", {Str("seq_file")})), 1);
    EXPECT_EQ(N(Call("sequence_get_length", {Num(77)})), -1);

    EXPECT_EQ(listOrder.size(), size_t(TRACK_COUNT));
    // Only top-level tracks are listed, in list order; the group's two children are left out.
    EXPECT_EQ(Elements(Call("sequence_get_tracks", {StructOf(file)})), listOrder);
    // The instance keys use objects 1, 0 and 1, and the repeated one is listed once.
    EXPECT_EQ(Elements(Call("sequence_get_objects", {StructOf(file)})), (std::vector<double>{1, 0}));

    // A sequence from the data file is refused and must stay alive. The return value is -1 here as
    // well as after a successful setter, so only the error text tells the two apart.
    EXPECT_EQ(N(Call("sequence_destroy", {StructOf(file)})), -1);
    EXPECT_EQ(RaisedError(), "sequence_destroy() - can't delete a sequence created in the IDE");
    EXPECT_TRUE(SequenceManager::IsSequence(file));
}

TEST_F(SequenceAssetBuiltinsTest, NewSequencesAreBoundedEditedAndDestroyed) {
    const RValue made = Call("sequence_create");
    ASSERT_EQ(made.Kind(), VALUE_STRUCT);
    auto* q = static_cast<CSequence*>(made.obj);
    EXPECT_EQ(std::string(Call("sequence_get_name", {made}).AsString()), "") << "no name yet";
    // The length is cut to a whole number and kept at 0 or more, so 12.7 becomes 12 and -3 becomes
    // 0. The speed has the same lower bound but keeps its fraction, so 12.5 stays. The loop mode
    // is stored without a range check, as 9 shows.
    const struct {
        const char* setter;
        double value;
        const char* getter;
        double stored;
    } cases[] = {
        {"sequence_length", 12.7, "sequence_get_length", 12}, {"sequence_length", -3, "sequence_get_length", 0},
        {"sequence_fps", -1, "sequence_get_fps", 0},         {"sequence_fps", 12.5, "sequence_get_fps", 12.5},
        {"sequence_loopmode", 9, "sequence_get_loopmode", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(N(Call(c.setter, {made, Num(c.value)})), -1);
        EXPECT_EQ(N(Call(c.getter, {made})), c.stored) << c.setter << " " << c.value;
    }
    // Naming a sequence made at run time is enough for a lookup by name to find it.
    Call("sequence_name", {made, Str("seq_made")});
    EXPECT_EQ(SequenceManager::FindSequence("seq_made"), q);
    Call("sequence_destroy", {made});
    // No error this time: unlike the data-file sequence, one made by a script may be destroyed.
    // The value still holds the struct afterwards, yet it no longer counts as a sequence.
    EXPECT_EQ(RaisedError(), "");
    EXPECT_FALSE(SequenceManager::IsSequence(q));
    EXPECT_EQ(N(Call("sequence_exists", {made})), 0);
    Call("sequence_destroy", {Num(77)});
    EXPECT_EQ(RaisedError(), "sequence_destroy() - specified sequence not valid");
}

TEST_F(SequenceAssetBuiltinsTest, TrackQueries) {
    const RValue group = StructOf(tracks[T_GROUP]);
    // A track can be given by its id or as a struct. A track without a name gives an empty text,
    // which differs from the -1 for a missing track.
    EXPECT_EQ(std::string(Call("sequence_track_get_name", {Num(tracks[T_GRAPHIC]->id)}).AsString()), "hero");
    EXPECT_EQ(std::string(Call("sequence_track_get_name", {StructOf(tracks[T_BOOL])}).AsString()), "");
    EXPECT_EQ(N(Call("sequence_track_get_type", {StructOf(tracks[T_TEXT])})), eSTT_Text);
    EXPECT_EQ(N(Call("sequence_track_get_numkeyframes", {StructOf(tracks[T_INSTANCE])})), 3);
    // The expected list is read from the child links themselves, so the builtin has to return the
    // same ids in the same order.
    std::vector<double> children;
    for (CSequenceBaseTrack* c = tracks[T_GROUP]->firstChild; c != nullptr; c = c->next) children.push_back(c->id);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(Elements(Call("sequence_track_get_tracks", {group})), children);
    // A missing track: 0 for the child list, -1 for the name.
    EXPECT_EQ(N(Call("sequence_track_get_tracks", {Num(999999)})), 0);
    EXPECT_EQ(N(Call("sequence_track_get_name", {Num(999999)})), -1);
    EXPECT_EQ(N(Call("sequence_track_get_numkeyframes", {StructOf(file)})), 0) << "a sequence is no track";
    // A track without curves gives an empty array, not -1 or 0.
    EXPECT_EQ(Elements(Call("sequence_track_get_animcurves", {StructOf(tracks[T_GRAPHIC])})), std::vector<double>{});
}

TEST_F(SequenceAssetBuiltinsTest, KeyframeMapsByTrackType) {
    // When text is set, the value is compared as a string and the number beside it is not looked
    // at.
    struct Expect {
        const char* key;
        double real;
        const char* text;
    };
    // The keys in a map depend on the track type: a graphic key gives "sprite_index", an instance
    // key "object_index", and a string key puts its text under "value". Each row lists only the
    // entries it checks, not the full map.
    const struct {
        Track track;
        int index;
        std::vector<Expect> values;
    } cases[] = {
        {T_GRAPHIC, 0, {{"key", 2, nullptr}, {"length", 10, nullptr}, {"sprite_index", 3, nullptr}}},
        {T_BOOL, 0, {{"value", 1, nullptr}}},
        {T_BOOL, 1, {{"key", 5, nullptr}, {"value", 0, nullptr}}},
        {T_REAL, 0, {{"value", 2.5, nullptr}, {"curve_index", 0, nullptr}}},
        {T_REAL, 1, {{"value", 7, nullptr}, {"curve_index", -1, nullptr}}},
        {T_STRING, 0, {{"value", 0, "said"}}},
        {T_TEXT, 0, {{"text", 0, "words"}, {"wrap", 1, nullptr}, {"alignmentV", 1, nullptr}, {"alignmentH", 2, nullptr}, {"font_index", 4, nullptr}}},
        {T_INSTANCE, 2, {{"key", 20, nullptr}, {"object_index", 1, nullptr}, {"stretch", 0, nullptr}, {"disabled", 0, nullptr}}},
    };
    for (const auto& c : cases) {
        const RValue r = Call("sequence_track_get_keyframe", {StructOf(tracks[c.track]), Num(c.index)});
        // The builtin returns the number of a new map, or -1 for none. The check stops the test
        // before a bad number is used for lookups.
        const int32_t map = static_cast<int32_t>(N(r));
        ASSERT_GE(map, 0) << c.track << "/" << c.index;
        for (const Expect& e : c.values) {
            const RValue* v = MapValue(map, e.key);
            // A missing key ends the test here, so it cannot be mistaken for a stored 0.
            ASSERT_NE(v, nullptr) << e.key;
            if (e.text != nullptr)
                EXPECT_EQ(std::string(v->AsString()), e.text) << e.key;
            else
                EXPECT_EQ(v->AsReal(), e.real) << c.track << " " << e.key;
        }
        // Each call makes another map and leaves it to the caller to free.
        DsMap_Destroy(map);
    }
    const int32_t text = static_cast<int32_t>(N(Call("sequence_track_get_keyframe", {StructOf(tracks[T_TEXT]), Num(0)})));
    EXPECT_EQ(MapKeys(text).size(), 9u) << "four common keys and five of a text key";
    // A group gives no map; an index at the count, below 0 or of a missing track neither.
    EXPECT_EQ(N(Call("sequence_track_get_keyframe", {StructOf(tracks[T_GROUP]), Num(0)})), -1);
    EXPECT_EQ(N(Call("sequence_track_get_keyframe", {StructOf(tracks[T_INSTANCE]), Num(3)})), -1);
    EXPECT_EQ(N(Call("sequence_track_get_keyframe", {StructOf(tracks[T_INSTANCE]), Num(-1)})), -1);
    EXPECT_EQ(N(Call("sequence_track_get_keyframe", {Num(999999), Num(0)})), -1);
}

// Objects made by type number must carry the right object kind and class name, since scripts and
// lookups tell them apart that way. Some types have a class of their own, such as 3 for real
// tracks; types 1, 11 and 18 share the plain "SequenceTrack", and the stored type number is what
// separates them.
TEST_F(SequenceAssetBuiltinsTest, NewTracksKeyframesAndKeyData) {
    const struct {
        int type;
        int32_t objectKind;
        const char* className;
    } tracksMade[] = {{1, OBJECT_KIND_TRACK, "SequenceTrack"},        {3, OBJECT_KIND_TRACK, "SequenceRealTrack"},
                      {4, OBJECT_KIND_TRACK, "SequenceColourTrack"},  {8, OBJECT_KIND_TRACK, "SequenceClipMaskTrack"},
                      {11, OBJECT_KIND_TRACK, "SequenceTrack"},       {18, OBJECT_KIND_TRACK, "SequenceTrack"}};
    for (const auto& c : tracksMade) {
        const RValue t = Call("sequence_track_new", {Num(c.type)});
        ASSERT_EQ(t.Kind(), VALUE_STRUCT) << c.type;
        EXPECT_EQ(t.obj->objectKind, c.objectKind);
        EXPECT_STREQ(t.obj->className, c.className);
        EXPECT_EQ(static_cast<CSequenceBaseTrack*>(t.obj)->type, c.type);
    }
    // Covers both ends of the range, 0 and 19, and two gaps inside it. Type 15 is refused as a
    // track although key data of type 15 can be made below.
    for (int bad : {0, 12, 15, 19}) {
        const RValue t = Call("sequence_track_new", {Num(bad)});
        EXPECT_EQ(RaisedError(), "Unsupported track type") << bad;
        EXPECT_EQ(N(t), -1);
    }
    const RValue key = Call("sequence_keyframe_new", {Num(3)});
    ASSERT_EQ(key.Kind(), VALUE_STRUCT);
    EXPECT_EQ(key.obj->objectKind, OBJECT_KIND_KEYFRAME);
    // Type 3 is the real track type, and a keyframe made for it is marked as holding real keys.
    EXPECT_EQ(static_cast<CKeyframe*>(key.obj)->realKeys, 1);
    EXPECT_EQ(static_cast<CKeyframe*>(key.obj)->GetFirstChannel(), nullptr) << "an empty channel map";
    const struct {
        int type;
        const char* className;
    } data[] = {{5, "SequenceBoolKeyframeData"}, {14, "SequenceInstanceKeyframeData"},
                {15, "SequenceMessageEventKeyframeData"}, {16, "SequenceKeyframeData"}};
    for (const auto& c : data) {
        const RValue d = Call("sequence_keyframedata_new", {Num(c.type)});
        ASSERT_EQ(d.Kind(), VALUE_STRUCT) << c.type;
        EXPECT_EQ(d.obj->objectKind, OBJECT_KIND_TRACK_KEY);
        EXPECT_STREQ(d.obj->className, c.className);
    }
    // Key data and keyframes reject an unsupported type with the same text, so the message alone
    // does not say which of the two was asked for.
    Call("sequence_keyframedata_new", {Num(12)});
    EXPECT_EQ(RaisedError(), "Unsupported keyframe type");
    Call("sequence_keyframe_new", {Num(9)});
    EXPECT_EQ(RaisedError(), "Unsupported keyframe type");
}

// Curves from the file and curves made by a script go through the same builtins; the differences
// are in what may be destroyed and in which bad arguments raise an error.
TEST_F(SequenceAssetBuiltinsTest, CurvesAndChannels) {
    CAnimCurve* ease = AnimCurveManager::GetCurve(AnimCurveManager::FindCurveByName("ease"));
    ASSERT_NE(ease, nullptr);
    const RValue curve = Call("animcurve_get", {Num(ease->index)});
    ASSERT_EQ(curve.obj, ease);
    EXPECT_EQ(N(Call("animcurve_exists", {curve})), 1);
    // Being a struct is not enough: a sequence is not accepted as a curve.
    EXPECT_EQ(N(Call("animcurve_exists", {StructOf(file)})), 0);
    EXPECT_EQ(N(Call("animcurve_exists", {Num(40)})), 0);
    Call("animcurve_get", {Num(40)});
    EXPECT_EQ(RaisedError(), "animcurve_get() - specified curve not valid");

    EXPECT_EQ(N(Call("animcurve_get_channel_index", {curve, Str("y")})), 1);
    EXPECT_EQ(N(Call("animcurve_get_channel_index", {curve, Str("z")})), -1);
    const RValue byName = Call("animcurve_get_channel", {curve, Str("y")});
    // The channel returned is the curve's own object, so a change made through it would reach the
    // curve.
    EXPECT_EQ(byName.obj, ease->channels[1]);
    EXPECT_EQ(N(Call("animcurve_get_channel", {curve, Str("nobody")})), -1);
    EXPECT_EQ(RaisedError(), "") << "an unknown name gives -1 quietly";
    // The curve has two channels, so the valid indices are 0 and 1, and these are the nearest
    // values outside on either side. Unlike an unknown name, a bad index raises an error.
    const struct {
        double index;
        const char* error;
    } indices[] = {{-1, "animcurve_get_channel() - specified channel index out of range"},
                   {2, "animcurve_get_channel() - specified channel index out of range"}};
    for (const auto& c : indices) {
        EXPECT_EQ(N(Call("animcurve_get_channel", {curve, Num(c.index)})), -1);
        EXPECT_EQ(RaisedError(), c.error) << c.index;
    }
    // A struct of the wrong type raises an error, while a number that names no curve only returns
    // -1.
    Call("animcurve_get_channel", {StructOf(file), Num(0)});
    EXPECT_EQ(RaisedError(), "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    EXPECT_EQ(N(Call("animcurve_get_channel", {Num(40), Num(0)})), -1);
    EXPECT_EQ(RaisedError(), "") << "a number naming no curve ends quietly";

    const RValue x = Call("animcurve_get_channel", {curve, Num(0)});
    ASSERT_EQ(x.Kind(), VALUE_STRUCT);
    // Between its points "x" is a straight line, so 0.25 gives 0.25 * 10 = 2.5. Outside them the
    // nearest end value holds: 2 gives 10 and -1 gives 0.
    const struct {
        double at, value;
    } evaluated[] = {{0.25, 2.5}, {2, 10}, {-1, 0}};
    for (const auto& c : evaluated) EXPECT_NEAR(N(Call("animcurve_channel_evaluate", {x, Num(c.at)})), c.value, 1e-4) << c.at;
    // A whole curve is not a channel. The error comes with a result of 0, not the usual -1, so the
    // return value alone cannot show the failure.
    const RValue notChannel = Call("animcurve_channel_evaluate", {curve, Num(0.5)});
    EXPECT_EQ(RaisedError(), "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    EXPECT_EQ(N(notChannel), 0);

    // The same rule as for sequences: a curve from the data file cannot be destroyed, one made at
    // run time can, and its struct then no longer counts as a curve.
    Call("animcurve_destroy", {curve});
    EXPECT_EQ(RaisedError(), "animcurve_destroy() - can't delete a curve created in the IDE");
    const RValue made = Call("animcurve_create");
    ASSERT_EQ(made.Kind(), VALUE_STRUCT);
    EXPECT_EQ(N(Call("animcurve_exists", {made})), 1);
    Call("animcurve_destroy", {made});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(N(Call("animcurve_exists", {made})), 0);
    EXPECT_STREQ(Call("animcurve_channel_new").obj->className, "AnimationCurveChannel");
    EXPECT_STREQ(Call("animcurve_point_new").obj->className, "CurvePoint");
}

// Follows one effect from its creation through its parameters to a layer, then disables and clears
// it there. Later steps build on earlier ones, so their order matters.
TEST_F(SequenceAssetBuiltinsTest, EffectParametersAndLayerEffects) {
    const RValue fx = Call("fx_create", {Str("effect_counter")});
    ASSERT_TRUE(FX_IsEffectInstance(&fx));
    // A name that the game's effects do not include gives -1 instead of an object.
    EXPECT_EQ(N(Call("fx_create", {Str("effect_nobody")})), -1);
    EXPECT_EQ(std::string(Call("fx_get_name", {fx}).AsString()), "effect_counter");
    const RValue names = Call("fx_get_parameter_names", {fx});
    ASSERT_EQ(names.Kind(), VALUE_ARRAY);
    ASSERT_EQ(names.arr->length, 2);
    // Names come in the order of the effect's definition, so "pair" is second.
    EXPECT_EQ(std::string(names.arr->items[1].AsString()), "pair");

    Call("fx_set_parameter", {fx, Str("amount"), Num(0.25)});
    EXPECT_EQ(N(Call("fx_get_parameter", {fx, Str("amount")})), 0.25);
    Call("fx_set_parameter", {fx, Str("pair"), Num(3), Num(4)});
    EXPECT_EQ(Elements(Call("fx_get_parameter", {fx, Str("pair")})), (std::vector<double>{3, 4}))
        << "four arguments store a two-element array";
    // The file lists no such parameter, and reading it gives -1, the same number a real parameter
    // could hold.
    EXPECT_EQ(N(Call("fx_get_parameter", {fx, Str("unlisted")})), -1);
    const RValue params = Call("fx_get_parameters", {fx});
    ASSERT_EQ(params.Kind(), VALUE_STRUCT);

    EXPECT_EQ(N(Call("fx_get_single_layer", {fx})), 0);
    Call("fx_set_single_layer", {fx, Num(1)});
    EXPECT_EQ(N(Call("fx_get_single_layer", {fx})), 1) << "even though the effect does not list it";
    Call("fx_set_single_layer", {fx, Num(0)});
    EXPECT_EQ(N(Call("fx_get_single_layer", {fx})), 0);

    // Each row passes a plain number where an object is needed. The text says which argument was
    // wrong, and its position differs: the effect comes first for the parameter builtins and
    // second for layer_set_fx.
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } notFx[] = {
        {"fx_get_name", {Num(3)}, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter", {Num(3), Str("a")}, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_set_parameter", {Num(3), Str("a"), Num(1)}, "fx_set_parameter() - first parameter should be an FX object"},
        {"fx_set_parameters", {fx, Num(1)}, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"layer_set_fx", {Str("Fx"), Num(3)}, "layer_set_fx() - second parameter should be an FX object"},
    };
    for (const auto& c : notFx) {
        CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.name;
    }

    Call("layer_set_fx", {Str("Fx"), fx});
    CLayer* layer = Layer_FindById(room, kFx);
    ASSERT_NE(layer, nullptr);
    // The layer refers to the same effect instance as the script's value, so later parameter
    // changes act on both.
    EXPECT_EQ(FX_GetEffectInstance(&layer->effect), FX_GetEffectInstance(&fx));
    // The room keeps a separate list of the layers that have an effect. It must gain the layer's
    // id when an effect is set and lose it when the effect is cleared.
    EXPECT_EQ(std::vector<int32_t>(room->effectLayerIds, room->effectLayerIds + room->effectLayerCount),
              std::vector<int32_t>{kFx});
    EXPECT_EQ(Call("layer_get_fx", {Num(kFx)}).obj, fx.obj);
    EXPECT_EQ(N(Call("layer_get_fx", {Str("Other")})), -1);
    EXPECT_EQ(N(Call("layer_fx_is_enabled", {Str("Fx")})), 1);
    // Disabling only switches the effect off; the layer keeps it until it is cleared.
    Call("layer_enable_fx", {Str("Fx"), Num(0)});
    EXPECT_EQ(N(Call("layer_fx_is_enabled", {Str("Fx")})), 0);
    EXPECT_EQ(N(Call("layer_fx_is_enabled", {Str("NoSuchLayer")})), 1) << "a missing layer reads as enabled";
    Call("layer_clear_fx", {Str("Fx")});
    // Clearing has to undo both records, the layer's own value and the room's list; a leftover id
    // would name a layer without an effect.
    EXPECT_EQ(layer->effect.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(room->effectLayerCount, 0);
    EXPECT_EQ(N(Call("layer_get_fx", {Str("Fx")})), -1);
}

}  // namespace

}  // namespace SequenceAssetBuiltins_test
