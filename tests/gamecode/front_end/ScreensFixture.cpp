/*
 * Puts the front-end screens on the harness with fake controllers and turns their outside calls
 * into a list a test can read. ScreensLinkage swaps the Create code of four controllers, and each
 * replacement binds fake methods or plain values on its instance. Presses flow in through g_press,
 * which Run refills before each frame and the fake input methods read; calls flow out through
 * g_calls, stamped with the frame. Both are globals shared by the fakes and the tests, so SetUp
 * clears them before loading the game. g_cpad0 is different: it is read once, in the input fake's
 * Create, so it must be set before that instance is made.
 */
#include "gamecode/front_end/ScreensFixture.h"

#include <string>

#include "GameNames.h"
#include "harness/GameCode.h"
#include "script/Code_Function.h"
#include "world/Instance_Lists.h"

namespace screens {

Presses g_press;
std::vector<Call> g_calls;
double g_cpad0 = -1;

namespace {

#define FAKE_METHOD(fn)                                                                                \
    RValue& fn([[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, RValue& result, \
               [[maybe_unused]] int argc, [[maybe_unused]] RValue** args)

// Falls back to -1 when no harness is current, so a recorder can still add its entry outside a
// run.
int64_t Now() {
    GameHarness* h = GameHarness::Current();
    return h != nullptr ? h->Frame() : -1;
}

RValue& Flag(RValue& result, bool on) {
    Builtin_SetNumber(result, on ? 1 : 0);
    return result;
}
RValue& Undefined(RValue& result) {
    RValue_Destroy(&result);
    result.kind = VALUE_UNDEFINED;
    return result;
}

FAKE_METHOD(FakeStart) { return Flag(result, g_press.start); }
FAKE_METHOD(FakeUp1) { return Flag(result, g_press.up); }
FAKE_METHOD(FakeDown1) { return Flag(result, g_press.down); }
FAKE_METHOD(FakeLeft1) { return Flag(result, g_press.left); }
FAKE_METHOD(FakeRight1) { return Flag(result, g_press.right); }
// key2str and pad2str for the binding screens' drawing: the code as text.
FAKE_METHOD(FakeName) {
    // Code 100 becomes the text "100", so a drawn binding can be compared with its number; a call
    // without arguments gives an empty text.
    Builtin_SetString(result, argc > 0 ? std::to_string(static_cast<long long>(args[0]->AsReal())).c_str() : "");
    return result;
}
FAKE_METHOD(FakeBgmPlay) {
    g_calls.push_back({Now(), "bgm_play", argc > 0 ? args[0]->AsReal() : -1, ""});
    return Undefined(result);
}
FAKE_METHOD(FakeBgmStop) {
    g_calls.push_back({Now(), "bgm_stop", 0, ""});
    return Undefined(result);
}
FAKE_METHOD(FakeResetAttr) {
    g_calls.push_back({Now(), "reset_attr", 0, ""});
    return Undefined(result);
}

TW_BUILTIN(RecordUrlOpen) {
    // The argument is read as text only if its kind is a string; otherwise the call is still
    // listed, with an empty address.
    g_calls.push_back({Now(), "url_open", 0, argc > 0 && args[0].kind == VALUE_STRING ? args[0].AsString() : ""});
}
TW_BUILTIN(RecordPlaySound) {
    g_calls.push_back({Now(), "sound", argc > 0 ? args[0].AsReal() : -1, ""});
    // The caller gets -1 in place of a sound instance, since nothing is played.
    Builtin_SetNumber(result, -1);
}
TW_BUILTIN(RecordStopAll) { g_calls.push_back({Now(), "audio_stop_all", 0, ""}); }

void InputCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("fake_input_create", self);
    twl::Code code(frame, self, other);
    using twl::me;
    me[game::start] = twl::Method(FakeStart, self);
    me[game::up1] = twl::Method(FakeUp1, self);
    me[game::down1] = twl::Method(FakeDown1, self);
    me[game::left1] = twl::Method(FakeLeft1, self);
    me[game::right1] = twl::Method(FakeRight1, self);
    me[game::cpad] = twl::Array{g_cpad0, -1};
    // Consecutive codes make each slot recognisable: keys run from 100 to 115 and pad buttons from
    // 32769 to 32776, so a test can tell a missing or shifted entry.
    for (int i = 0; i < 16; ++i) me[game::key][i] = 100 + i;
    for (int i = 0; i < 8; ++i) me[game::pad][i] = 32769 + i;
    me[game::sstr] = twl::Array{"上", "下", "左", "右", "攻击", "跳跃", "前冲", "副武器"};
    me[game::key2str] = twl::Method(FakeName, self);
    me[game::pad2str] = twl::Method(FakeName, self);
}
void AudioCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("fake_audio_create", self);
    twl::Code code(frame, self, other);
    using twl::me;
    me[game::bgm_play] = twl::Method(FakeBgmPlay, self);
    me[game::bgm_stop] = twl::Method(FakeBgmStop, self);
}
void GameCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("fake_game_create", self);
    twl::Code code(frame, self, other);
    using twl::me;
    me[game::reset_attr] = twl::Method(FakeResetAttr, self);
    twl::global[game::stage] = 0;
    twl::global[game::two] = 0;
    twl::global[game::ri] = 0;
    twl::global[game::time] = 0;
}
void ViewCreate(CInstance* self, CInstance* other) {
    TwlFrame frame("fake_view_create", self);
    twl::Code code(frame, self, other);
    using twl::me;
    me[game::en] = -1;
    me[game::zh] = -1;
}

}  // namespace

int ScreensLinkage(CompiledCodeLinkage* linkage) {
    GameLinkage_Fill(linkage);
    GameCode_KeepObjects(linkage,
                         {"twl_Object_o_logo_", "twl_Object_o_title_", "twl_Object_o_select_", "twl_Object_o_cutscene_"});
    namespace code = zandorin::code;
    // These four assignments come after GameCode_KeepObjects, so its emptying of the other
    // objects' events cannot undo them.
    linkage->scripts[code::twl_Object_o_input_Create_0].function = reinterpret_cast<void*>(&InputCreate);
    linkage->scripts[code::twl_Object_o_audio_Create_0].function = reinterpret_cast<void*>(&AudioCreate);
    linkage->scripts[code::twl_Object_o_game_Create_0].function = reinterpret_cast<void*>(&GameCreate);
    linkage->scripts[code::twl_Object_o_view_Create_0].function = reinterpret_cast<void*>(&ViewCreate);
    return 0;
}

void ScreensTest::SetUp() {
    // g_cpad0 is left alone here, because a derived fixture sets it before calling this SetUp.
    g_press = {};
    g_calls.clear();
    ASSERT_TRUE(game.Load(TW_GAME_DATA, ScreensLinkage)) << game.Error();
    Function_Replace("url_open", RecordUrlOpen);
    Function_Replace("audio_stop_all", RecordStopAll);
    Function_Replace("audio_play_sound", RecordPlaySound);
}

void ScreensTest::TearDown() {
    g_press = {};
    // Back to no gamepad, so a test that set a device does not pass it on to the next one.
    g_cpad0 = -1;
}

void ScreensTest::Enter(int r) {
    ASSERT_TRUE(game.EnterRoomWithControllers(r)) << game.Error();
    ASSERT_EQ(game.Room(), r);
}

void ScreensTest::Run(int frames, const std::function<Presses(int k)>& press) {
    // The first frame to run gets k = 1: from frame 80, first is 81 and 81 - 81 + 1 = 1.
    const int64_t first = game.Frame() + 1;
    const bool ok = game.Step(frames, [&](int64_t frame) {
        g_press = press ? press(static_cast<int>(frame - first + 1)) : Presses{};
    });
    // Cleared before the assertion, so presses do not linger even when a step fails.
    g_press = {};
    ASSERT_TRUE(ok) << game.Error();
}

int ScreensTest::One(int object) {
    const std::vector<int> ids = game.InstancesOf(object);
    // A wrong count fails the test but does not stop it: the caller then gets the first id, or -1
    // when there is no instance.
    EXPECT_EQ(ids.size(), 1u) << "instances of object " << object;
    return ids.empty() ? -1 : ids.front();
}

void ScreensTest::RunOn(int id, const std::function<void()>& body) {
    ASSERT_TRUE(GameCode_RunOn(id, body)) << "no instance " << id;
}

void ScreensTest::GotoRoom(int id, int r) {
    RunOn(id, [r] { game::room_goto(r); });
    Run(1);
}

std::vector<Call> ScreensTest::CallsOf(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : g_calls)
        if (c.what == what) out.push_back(c);
    return out;
}

}  // namespace screens
