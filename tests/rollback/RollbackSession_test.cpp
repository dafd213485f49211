// The engine side of a rollback session on a writer-made room (two managed
// obj_m and a listener object with the rollback event, Other 78): the holder
// without a back-end, the listener's events, its saved state, and the
// inputs (definition, packing, the struct scripts read).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Console.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/VariableNames.h"
#include "core/Method.h"
#include "core/ObjectBase.h"
#include "core/Random.h"
#include "rollback/Rollback_Inputs.h"
#include "rollback/Rollback_Session.h"
#include "rollback/Rollback_State.h"
#include "shell/input/IO_Input.h"
#include "support/CaptureConsole.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "rollback/RollbackFixture.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"

namespace RollbackSession_test {

namespace {

// Drives the engine side of a rollback session by hand: events are sent to the session's listener
// and their effects are read back from g_rollback, the console text and what the game's own event
// code recorded. The Other 78 code notes each event it gets with its parameters, and the Destroy
// code notes which instances died. One test saves the world through the listener, changes it and
// loads it again. The input tests follow a fixed order: define the inputs, create the buffers, set
// or gather the bits, shift them, then read the struct that scripts see. The session and input
// state are global, so the fixture resets both before and after a test.
constexpr int OBJ_M = 0, OBJ_EAR = 1;
// The room's instance ids, far from the object indices 0 and 1 so that the two cannot be mixed up.
// The first two belong to the managed object; the listener object is unmanaged and therefore does
// not count in the saved state.
constexpr int ID_A = 100001, ID_B = 100002, ID_EAR = 100003;

struct Heard {
    int64_t code;
    std::string params;  // "name=value" pairs of the parameter struct, sorted
};
// Both records are filled by event code running inside the engine and are emptied in SetUp. A test
// may also clear them midway to look at one step alone.
std::vector<Heard> g_heard;
std::vector<std::string> g_destroyed;

// Turns a parameter struct into one comparable line. The pairs are sorted so that the result does
// not depend on the order in which the variable map is walked. Strings are taken as they are and
// other values are cut to int, so a fraction would be lost. A value without an object or variables
// gives an empty string.
std::string Describe(const RValue& v) {
    ZVObjectBase* o = v.AsObject();
    if (o == nullptr || o->vars == nullptr) return "";
    std::vector<std::string> parts;
    o->vars->ForEach([&](const VariableMap::Element& e) {
        if (e.v == nullptr) return;
        std::string value = e.v->Kind() == VALUE_STRING ? e.v->AsString() : std::to_string(static_cast<int>(e.v->AsReal()));
        parts.push_back(std::string(Variable_GetName(0, e.k)) + "=" + value);
    });
    std::sort(parts.begin(), parts.end());
    std::string out;
    // The separator goes in front of each pair except the first, which gives "count=2 player_id=2
    // total=4" without a trailing space.
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

void twl_Object_obj_ear_Other_78(CInstance*, CInstance*) {
    // Code and parameters are turned into plain values while the event is running, because
    // g_rollback.eventCode is overwritten by the next event.
    g_heard.push_back({g_rollback.eventCode, Describe(Rollback_GetEventParams())});
}
void twl_Object_obj_m_Destroy_0(CInstance* self, CInstance*) { g_destroyed.push_back(std::to_string(self->id)); }
// The position in this table is what codeIndex in WriteGame refers to: 0 is the Other 78 code and
// 1 is the Destroy code. Reordering it without changing the events there would attach the wrong
// code.
const TestCode kCode[2] = {TW_TEST_CODE(twl_Object_obj_ear_Other_78), TW_TEST_CODE(twl_Object_obj_m_Destroy_0)};
TestLinkage<2> g_linkage;
int Session_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

// Builds the game data in memory: two objects, one layer and one room. The tests rely on its
// positions, 10,20 for the first obj_m and 30,40 for the second.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object m;
    m.name = "obj_m";
    m.managed = true;
    m.events = {{.type = 1, .subtype = 0, .codeIndex = 1}};
    twdata::Object ear;
    ear.name = "obj_ear";
    ear.events = {{.type = 7, .subtype = 78, .codeIndex = 0}};
    // The order here gives the objects their indices, so it has to agree with OBJ_M = 0 and
    // OBJ_EAR = 1.
    twdata::AddObjects(w, {m, ear});
    twdata::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 1;
    layer.kind = 2;
    layer.instances = {ID_A, ID_B, ID_EAR};
    twdata::Room room;
    room.name = "rm_session";
    room.recordVersion = 2;
    room.instances = {{.x = 10, .y = 20, .object = OBJ_M, .id = ID_A},
                      {.x = 30, .y = 40, .object = OBJ_M, .id = ID_B},
                      {.x = 0, .y = 0, .object = OBJ_EAR, .id = ID_EAR}};
    room.layers = {layer};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class RollbackSessionTest : public RollbackGameTest {
protected:
    // Session, inputs and definition are cleared before the game starts, so that nothing a
    // previous test left in the globals reaches this one.
    void SetUp() override {
        g_heard.clear();
        g_destroyed.clear();
        Rollback_ResetSessionState();
        Rollback_ClearInputs();
        Rollback_ClearInputDefinition();
        StartGame(WriteGame(), Session_Link);
        // A fatal assertion inside StartGame returns from that function alone, so the failure has
        // to be asked for here before going on with a game that did not start.
        if (HasFatalFailure()) return;
        CaptureDebugConsole();
    }
    void TearDown() override {
        Rollback_ResetSessionState();
        Rollback_ClearInputs();
        Rollback_ClearInputDefinition();
        RollbackGameTest::TearDown();
    }
    // Takes the event by value and hands the listener the address of that copy, so a test can
    // change one field of its own event and send it again.
    static void Send(RollbackEvent e) { Rollback_GetListener()->OnEvent(&e); }
    // Sets nothing but the code. For events that carry data the caller fills the member of u that
    // goes with the code.
    static RollbackEvent Event(int32_t code) {
        RollbackEvent e;
        e.code = code;
        return e;
    }

};

// The holder starts without a back-end, and then its operations answer 1 instead of 0 for success.
// The same AddPlayer call is made before and after CreateSinglePlayer, so the change from 1 to 0
// can come from nothing but the new back-end.
TEST_F(RollbackSessionTest, WithoutABackEndEveryHolderOperationAnswersOne) {
    RollbackSession holder;
    int32_t handle = 0, flags = 0;
    uint8_t bytes[4] = {};
    EXPECT_EQ(holder.AddPlayer({0, 1}, &handle), 1);
    EXPECT_EQ(holder.AddLocalInput(0, bytes, 2), 1);
    EXPECT_EQ(holder.SynchronizeInputs(bytes, 4, &flags), 1);
    EXPECT_EQ(holder.AdvanceFrame(), 1);
    EXPECT_EQ(holder.SetFrameDelay(2), 1);
    EXPECT_EQ(holder.SetExtraLatency(2), 1);
    EXPECT_EQ(holder.SetRandomInputs(1), 1);
    EXPECT_EQ(holder.SyncOnFrame(0), 1);
    EXPECT_EQ(holder.StartGame(), 1);
    EXPECT_EQ(holder.SetPlayerPrefs(bytes, 2), 1);
    EXPECT_EQ(holder.SetPlayerPrefsFor(bytes, 2, 0), 1);
    EXPECT_EQ(holder.Idle(), 1);
    EXPECT_EQ(holder.GetConfirmedFrame(), -1);
    ASSERT_EQ(holder.CreateSinglePlayer(Rollback_GetListener(), false, false), 0);
    EXPECT_EQ(holder.AddPlayer({0, 1}, &handle), 0);
    // Having a back-end does not yet mean a confirmed frame: with no frame advanced the answer is
    // still -1.
    EXPECT_EQ(holder.GetConfirmedFrame(), -1);
}

TEST_F(RollbackSessionTest, EventsReachScriptsWithTheirParameters) {
    // The lambda is called on the spot, which lets the union member be filled inside the argument.
    Send([] {
        RollbackEvent e = Event(ROLLBACK_EVENT_CONNECTED);
        e.u.connected.player = 2;
        return e;
    }());
    // Connecting enters the player in the session's map, and the disconnect further down relies on
    // that entry for player 2.
    EXPECT_EQ(g_rollback.players.count(2), 1u);
    // Two steps of four are sent. The first gives 100 / 4 = 25%, and the second must leave the
    // console alone while still reaching the script event.
    for (int count : {1, 2}) {
        RollbackEvent e = Event(ROLLBACK_EVENT_SYNCHRONIZING);
        e.u.synchronizing = {2, count, 4};
        Send(e);
    }
    // Only the first synchronising step prints (100 / total).
    EXPECT_NE(console.text.find("Synchronizing with player 2, progress: 25%\n"), std::string::npos) << console.text;
    // Searches again from one character past the first hit, so finding nothing proves that the
    // word was printed once.
    EXPECT_EQ(console.text.find("progress", console.text.find("progress") + 1), std::string::npos);
    RollbackEvent chat = Event(ROLLBACK_EVENT_CHAT);
    chat.u.chat.from = 1;
    // A receiver of -1 means the whole room: it is printed as "everyone", but scripts still get
    // the raw -1 in "to".
    chat.u.chat.to = -1;
    std::strcpy(chat.u.chat.text, "hello");
    Send(chat);
    // One connect, two synchronising steps and one chat message make four, so the silent second
    // step was delivered too.
    ASSERT_EQ(g_heard.size(), 4u);
    EXPECT_EQ(g_heard[0].code, ROLLBACK_EVENT_CONNECTED);
    EXPECT_EQ(g_heard[0].params, "player_id=2");
    EXPECT_EQ(g_heard[2].params, "count=2 player_id=2 total=4") << "parameters on every 1001";
    EXPECT_EQ(g_heard[3].params, "from=1 message=hello to=-1");
    EXPECT_NE(console.text.find("Received chat message from player 1 to everyone: \"hello\".\n"), std::string::npos);
    EXPECT_EQ(g_rollback.eventCode, ROLLBACK_EVENT_CHAT);

    // Running: no script event; the game runs on seed 0 with image_index reset.
    g_heard.clear();
    // The running event sizes the input buffers from the definition, so one has to be in place.
    // The default takes 2 bytes per player, which is where the 4 bytes for two players come from.
    Rollback_SetDefaultInputs();
    g_rollback.type = ROLLBACK_SESSION_SYNCTEST;
    g_rollback.playerCount = 2;
    g_rollback.localPlayer = 0;
    // The image index and the seed are set to values other than 0 so that the reset done by the
    // running event can be seen.
    Get(ID_A)->image_index = 3;
    Random_SetSeed(99);
    Send(Event(ROLLBACK_EVENT_RUNNING));
    EXPECT_TRUE(g_heard.empty()) << "1003 fires no Other 78";
    EXPECT_TRUE(g_rollback.running);
    EXPECT_EQ(Get(ID_A)->image_index, 0);
    RandomState random;
    Random_SaveState(&random);
    EXPECT_EQ(random.seed, 0u);
    EXPECT_EQ(Rollback_GetInputPlayerCount(), 2);
    EXPECT_EQ(Rollback_GetLastSyncedInputs().size(), 4u) << "2 players x 2 bytes";
    EXPECT_EQ(g_rollback.players.size(), 3u);  // 0 and 1 of the sync test, 2 connected before

    // A disconnect: a player without an object goes without destroying
    // anything; one with an object has it destroyed with its event.
    g_rollback.players[1] = ID_B;
    RollbackEvent gone = Event(ROLLBACK_EVENT_DISCONNECTED);
    gone.u.disconnected.player = 2;
    Send(gone);
    EXPECT_EQ(g_rollback.players.count(2), 0u);
    EXPECT_TRUE(g_destroyed.empty());
    gone.u.disconnected.player = 1;
    Send(gone);
    // The list holds exactly one id, so the instance was destroyed once and its Destroy code ran.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{std::to_string(ID_B)}));

    // A fatal event asks for the reset and stops the game.
    Send(Event(ROLLBACK_EVENT_GAME_FULL));
    EXPECT_TRUE(g_rollback.resetRequested);
    EXPECT_FALSE(g_rollback.running);
    // Unlike the running event, this one does reach the Other 78 code, even though it ends the
    // session.
    EXPECT_EQ(g_heard.back().code, ROLLBACK_EVENT_GAME_FULL);
}

// Preferences travel as a value record in the same format as the saved state. The test encodes a
// string with the state writer and expects the listener to hand scripts the decoded text, not the
// bytes.
TEST_F(RollbackSessionTest, PreferencesArriveDecoded) {
    RollbackStateWriter writer;
    RollbackWriteBuffer buf;
    writer.WriteValue(buf, nullptr, testvalues::Str("blue"));
    RollbackEvent e = Event(ROLLBACK_EVENT_PREFERENCES);
    e.u.prefs.player = 1;
    // The size says how much of the data array is filled. For "blue" it is 9: four bytes of kind,
    // four letters and the terminator.
    e.u.prefs.size = static_cast<uint32_t>(buf.bytes.size());
    std::memcpy(e.u.prefs.data, buf.bytes.data(), buf.bytes.size());
    Send(e);
    ASSERT_EQ(g_rollback.receivedPrefs.count(1), 1u);
    EXPECT_EQ(g_rollback.receivedPrefs[1].set, 1);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].params, "player_id=1 preferences=blue");
}

TEST_F(RollbackSessionTest, TheSavedStateCarriesFrameRoomInstancesInputsAndRandomState) {
    SessionListener* listener = Rollback_GetListener();
    Rollback_SetDefaultInputs();
    // One player with the default definition has 2 bytes of input, which matches the two bytes
    // stored on the next line.
    Rollback_InitInputBuffers(1);
    Rollback_GetLastSyncedInputs() = {0x12, 0x34};
    g_rollback.frame = 7;
    Random_SetSeed(5);
    uint8_t* state = nullptr;
    int32_t size = 0, idBytes = 0;
    int32_t* ids = nullptr;
    ASSERT_TRUE(listener->SaveState(&state, &size, &ids, &idBytes));
    // The id list is a count followed by the ids, four bytes each: (1 + 2) * 4 = 12. The listener
    // object is unmanaged and is missing from it.
    EXPECT_EQ(idBytes, 12);
    EXPECT_EQ(ids[0], 2);
    uint64_t frame = 0;
    // The state begins with the frame number in eight bytes, followed by the room. The number is
    // copied out because a byte pointer gives no promise of alignment.
    std::memcpy(&frame, state, 8);
    EXPECT_EQ(frame, 7u);
    EXPECT_EQ(state[8], 0) << "room 0";
    const double before = Random_Next();  // a number drawn after the save

    // The instance, the frame and the inputs are all changed, and the draw above has moved the
    // generator on, so each part of the load has something to undo.
    Get(ID_A)->x = 500;
    g_rollback.frame = 9;
    Rollback_GetLastSyncedInputs() = {0, 0};
    ASSERT_TRUE(listener->LoadState(state, size, ids, idBytes));
    EXPECT_EQ(g_rollback.frame, 7u);
    EXPECT_EQ(Get(ID_A)->x, 10);
    EXPECT_EQ(Rollback_GetLastSyncedInputs(), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(Random_Next(), before) << "the generator continues from the saved state";

    // Compression round trip, and the summary the log prints.
    uint8_t* packed = nullptr;
    uint32_t packedSize = 0;
    ASSERT_TRUE(listener->CompressState(state, static_cast<uint32_t>(size), &packed, &packedSize));
    uint8_t* plain = nullptr;
    uint32_t plainSize = 0;
    ASSERT_TRUE(listener->DecompressState(packed, packedSize, &plain, &plainSize));
    ASSERT_EQ(plainSize, static_cast<uint32_t>(size));
    EXPECT_EQ(std::memcmp(plain, state, plainSize), 0);
    // Emptied so that the searches below see nothing but what LogState prints.
    console.text.clear();
    // The call answers false here and still prints the summary, so the text is what gets checked
    // and not the result.
    EXPECT_FALSE(listener->LogState("state.log", state, static_cast<uint64_t>(size)));
    EXPECT_NE(console.text.find("** state summary **\ncurrent frame: 7, current room: 0\n"), std::string::npos)
        << console.text;
    EXPECT_NE(console.text.find("number of instances: 2\n- obj_m, x: 10.000000, y: 20.000000\n"), std::string::npos);
    // The two input bytes stored before the save appear in hexadecimal, in buffer order.
    EXPECT_NE(console.text.find("\ninput data:\n12 34 \n"), std::string::npos);
    // The four blocks were handed out by the listener and belong to the caller, who gives them
    // back through the listener's own Free. The casts give the list a single element type.
    for (void* block : {static_cast<void*>(state), static_cast<void*>(ids), static_cast<void*>(packed),
                        static_cast<void*>(plain)})
        listener->Free(block);

    // Ready to start only once every player's avatar can be shown.
    g_rollback.players = {{0, -1}};
    g_rollback.playerInfo[0].avatarSprite = -1;
    EXPECT_FALSE(listener->IsReadyToStart());
    // Once the game is running the answer is yes even though the avatar sprite is still -1.
    g_rollback.running = true;
    EXPECT_TRUE(listener->IsReadyToStart());
}

// ---- inputs ----

RValue Definition(std::initializer_list<std::pair<const char*, RValue>> entries) {
    RValue v;
    ZVObjectBase* o = JS_CreateObject(&v);
    for (const auto& [name, value] : entries) o->AddRValue(name, &value);
    return v;
}
// Reads a number from an input struct. A missing field gives -99, which no test expects; -1 would
// not do, since it is a valid axis position.
double Field(const RValue& s, const char* name) {
    RValue* slot = ZVObjectBase::FindSlotByName(s.obj, name);
    return slot != nullptr ? slot->AsReal() : -99;
}

TEST_F(RollbackSessionTest, TheDefaultDefinitionPacksSpaceAndLeftFirst) {
    Rollback_SetDefaultInputs();
    // Twelve keys take one bit each, and 12 bits round up to 2 bytes.
    EXPECT_EQ(Rollback_GetInputSize(), 2);
    std::vector<std::string> order;
    for (const InputDefinitionEntry& e : Rollback_GetInputDefinition()) order.push_back(e.label);
    EXPECT_EQ(order, (std::vector<std::string>{"space", "left", "up", "right", "down", "a", "c", "d", "s", "w", "x", "z"}));
    Rollback_InitInputBuffers(1);
    // Bits follow the order of the definition, lowest bit first. Space is entry 0 and gives 0x01
    // in the first byte. Left is entry 1 and gives 0x02; z is entry 11, which is bit 3 of the
    // second byte, 0x08.
    IO_State().keyDown[32] = 1;
    EXPECT_EQ(Rollback_GatherLocalInput(), (std::vector<uint8_t>{0x01, 0x00}));
    IO_State().keyDown[32] = 0;
    IO_State().keyDown[37] = 1;
    IO_State().keyDown[90] = 1;
    EXPECT_EQ(Rollback_GatherLocalInput(), (std::vector<uint8_t>{0x02, 0x08}));
    // The key state is global, so a key left down would still be held in later tests.
    IO_State().keyDown[37] = 0;
    IO_State().keyDown[90] = 0;
}

TEST_F(RollbackSessionTest, AnAxisPacksInNineBitsAndReadsBack) {
    // Static so that the lambda below can read it without a capture.
    static float axis = 0;
    // The device hooks are global and are put back at the end of the test. The checks in between
    // are EXPECT, which carry on after a failure; an ASSERT would return before the restore.
    const RollbackInputDevices saved = g_rollbackInputDevices;
    g_rollbackInputDevices.padConnected = [] { return true; };
    g_rollbackInputDevices.padAxis = [](int) { return axis; };
    RValue def = Definition({{"stick", RValue(32785.0)}});
    Rollback_DefineInput(def.obj);
    EXPECT_EQ(Rollback_GetInputSize(), 2);
    Rollback_InitInputBuffers(1);
    // The axis is stored as (value + 1) * 250: -1 gives 0, the middle 250 and 1 gives 500. Nine
    // bits reach 511, so the largest value fits, and the record takes 2 bytes.
    for (const auto& [value, packed] : std::vector<std::pair<float, uint32_t>>{{-1, 0}, {0, 250}, {1, 500}}) {
        SCOPED_TRACE(value);
        axis = value;
        const std::vector<uint8_t>& bits = Rollback_GatherLocalInput();
        EXPECT_EQ(Rollback_UnpackBits(bits.data(), 0, 9), packed);
        // Gathered bits become readable in two steps: they are stored as the current inputs, then
        // shifted. The struct read afterwards shows that frame.
        Rollback_GetCurrentInputs() = bits;
        Rollback_ShiftInputs();
        RValue s;
        Rollback_GetInputStruct(0, false, &s);
        EXPECT_EQ(Field(s, "stick"), value);
    }
    g_rollbackInputDevices = saved;
}

// Two key codes share one label, so the label counts as held when either of them is down. Pressed
// and released come from comparing a frame with the one before it.
TEST_F(RollbackSessionTest, HeldPressedReleasedAndSharedLabels) {
    RValue codes = testvalues::Kind(VALUE_ARRAY);
    codes.arr = Array_Create(2);
    codes.arr->items[0] = RValue(32.0);
    codes.arr->items[1] = RValue(13.0);
    RValue def = Definition({{"fire", codes}});
    Rollback_DefineInput(def.obj);
    ASSERT_EQ(Rollback_GetInputDefinition().size(), 2u) << "an array gives one entry per code";
    // Two players with two bits each take one byte per player. In the frames below the second byte
    // is player 1, and 0x02 is the bit of the second code, 13.
    Rollback_InitInputBuffers(2);
    // Frames: held (by the second code only), held, released.
    const std::vector<std::vector<uint8_t>> frames = {{0x00, 0x02}, {0x00, 0x02}, {0x00, 0x00}};
    // One row per frame, with the columns held, pressed and released. The first frame counts as
    // pressed because the buffers start out empty.
    const double want[3][3] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        Rollback_GetCurrentInputs() = frames[f];
        Rollback_ShiftInputs();
        RValue s;
        // Player 1 is read while the byte of player 0 stays zero, so reading at the wrong offset
        // would show nothing held.
        Rollback_GetInputStruct(1, false, &s);
        EXPECT_EQ(Field(s, "fire"), want[f][0]);
        EXPECT_EQ(Field(s, "fire_pressed"), want[f][1]);
        EXPECT_EQ(Field(s, "fire_released"), want[f][2]);
    }
}

TEST_F(RollbackSessionTest, DefinitionErrorsAndTheRecordLimit) {
    Error_SetSuppressed(true);
    // Turns error reporting back on when the test ends, including when the ASSERT below leaves it
    // early.
    struct Unsuppress {
        ~Unsuppress() { Error_SetSuppressed(false); }
    } unsuppress;
    Rollback_SetDefaultInputs();
    // With two players the valid ids are 0 and 1, so 2 is the first one out of range.
    Rollback_InitInputBuffers(2);
    RValue s;
    Rollback_GetInputStruct(2, false, &s);
    EXPECT_STREQ(Error_LastRaised(), "Input player_id 2 is out of range.");
    ASSERT_NE(s.AsObject(), nullptr) << "an empty struct all the same";

    // The labels differ but the code is the same. The check is on the codes, across the whole
    // definition.
    RValue twice = Definition({{"a", RValue(65.0)}, {"b", RValue(65.0)}});
    Rollback_DefineInput(twice.obj);
    EXPECT_STREQ(Error_LastRaised(), "Input definition contains constant 65 twice which is not allowed.");
    RValue text = Definition({{"a", testvalues::Str("x")}});
    Rollback_DefineInput(text.obj);
    EXPECT_STREQ(Error_LastRaised(), "Input definition with label a is not a real value or array of reals.");

    // 64 + 28 bits of mouse positions and 149 keys: 241 bits do not fit 30 bytes.
    RValue keys = testvalues::Kind(VALUE_ARRAY);
    keys.arr = Array_Create(149);
    // The codes run from 100 to 248 without a repeat, so the duplicate check cannot reject the
    // definition before its size is looked at.
    for (int i = 0; i < 149; ++i) keys.arr->items[i] = RValue(100.0 + i);
    RValue big = Definition({{"mx", RValue(40960.0)}, {"my", RValue(40961.0)}, {"wx", RValue(40962.0)},
                             {"wy", RValue(40963.0)}, {"keys", keys}});
    // Size and entry count are noted first, because a rejected definition must leave the one in
    // force untouched. The new one is a single bit over the limit of 30 * 8 = 240.
    const auto before = Rollback_GetInputDefinition().size();
    const int32_t sizeBefore = Rollback_GetInputSize();
    Rollback_DefineInput(big.obj);
    EXPECT_STREQ(Error_LastRaised(), "Input definition takes 241 bits, more than the 240 an input record holds.");
    EXPECT_EQ(Rollback_GetInputDefinition().size(), before) << "the definition stays as it was";
    EXPECT_EQ(Rollback_GetInputSize(), sizeBefore);
}

}  // namespace

}  // namespace RollbackSession_test
