// The sound builtins called by name on the offline device: the registration
// table, the optional arguments of the play builtins on the voices and on the
// rendered samples, the argument-count errors, the "-noaudio" answers, the
// retired music builtins, the decibel conversions, the media command and the
// handlers' results of their kinds.
#include "functions/Function/Function_Sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/Audio_Controls.h"
#include "audio/SoundSupport.h"
#include "audio/effects/Audio_Bus.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace SoundBuiltins_test {

using namespace sound_test;
using testvalues::Num;
using testvalues::Str;
using testvalues::Undef;

namespace {

// Calls the sound builtins from their registration table and checks what comes back: the kind and
// value of the result, the raised error text, the console output, the state of the voice started,
// and the samples rendered. The fixture adds the builtin table to the offline sound system, so a
// test builds and loads its sound file, starts audio, and then makes calls. Nothing sounds or ages
// by itself: each rendered period also moves the manual clock and ticks the system once. The table
// of names and counts serves twice, as the expected registration and as the list of builtins to
// call with too few arguments.
struct Registered {
    const char* name;
    // The count the builtin is registered with. -1 marks a variable count, where the handler
    // itself checks how many arguments came and raises its own error text.
    int argc;
};
// The rows stand in registration order, because the registration test compares them by index. A
// new builtin needs its row at the same position here, and the literal total in that test raised
// with it.
const Registered kTable[] = {
    {"audio_play_sound", -1}, {"audio_play_sound_on", -1}, {"audio_play_sound_at", -1},
    {"audio_play_sound_ext", 1}, {"audio_stop_sound", 1}, {"audio_pause_sound", 1}, {"audio_resume_sound", 1},
    {"audio_pause_all", 0}, {"audio_resume_all", 0}, {"audio_stop_all", 0}, {"audio_is_playing", 1},
    {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_sound_is_playable", 1}, {"audio_get_type", 1},
    {"audio_get_name", 1}, {"audio_sound_length", 1}, {"audio_sound_gain", 3}, {"audio_sound_get_gain", 1},
    {"audio_sound_pitch", 2}, {"audio_sound_get_pitch", 1}, {"audio_sound_set_track_position", 2},
    {"audio_sound_get_track_position", 1}, {"audio_sound_loop", 2}, {"audio_sound_get_loop", 1},
    {"audio_sound_loop_start", 2}, {"audio_sound_get_loop_start", 1}, {"audio_sound_loop_end", 2},
    {"audio_sound_get_loop_end", 1}, {"audio_sound_get_listener_mask", 1}, {"audio_sound_set_listener_mask", 2},
    {"audio_sound_get_audio_group", 1}, {"audio_emitter_create", 0}, {"audio_emitter_free", 1},
    {"audio_emitter_exists", 1}, {"audio_emitter_position", 4}, {"audio_emitter_velocity", 4},
    {"audio_emitter_falloff", 4}, {"audio_emitter_gain", 2}, {"audio_emitter_pitch", 2}, {"audio_emitter_get_x", 1},
    {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1}, {"audio_emitter_get_vx", 1},
    {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1}, {"audio_emitter_get_gain", 1},
    {"audio_emitter_get_pitch", 1}, {"audio_emitter_get_listener_mask", 1},
    {"audio_emitter_set_listener_mask", 2}, {"audio_emitter_get_bus", 1}, {"audio_emitter_bus", 2},
    {"audio_bus_create", 0}, {"audio_bus_get_emitters", 1}, {"audio_bus_clear_emitters", 1},
    {"audio_effect_create", -1}, {"audio_listener_position", 3}, {"audio_listener_velocity", 3},
    {"audio_listener_orientation", 6}, {"audio_listener_set_position", 4}, {"audio_listener_set_velocity", 4},
    {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1}, {"audio_get_listener_info", 0},
    {"audio_get_listener_count", 0}, {"audio_get_listener_mask", 0}, {"audio_set_listener_mask", 1},
    {"audio_master_gain", 1}, {"audio_set_master_gain", 2}, {"audio_get_master_gain", 1},
    {"audio_falloff_set_model", 1}, {"audio_channel_num", 1}, {"audio_system", 0},
    {"audio_system_is_available", 0}, {"audio_system_is_initialised", 0}, {"audio_debug", 1},
    {"audio_group_load", 1}, {"audio_group_unload", 1}, {"audio_group_is_loaded", 1},
    {"audio_group_load_progress", 1}, {"audio_group_name", 1}, {"audio_group_stop_all", 1},
    {"audio_group_set_gain", 3}, {"audio_group_get_gain", 1}, {"audio_group_get_assets", 1},
    {"audio_create_buffer_sound", 6}, {"audio_free_buffer_sound", 1}, {"audio_create_play_queue", 3},
    {"audio_free_play_queue", 0}, {"audio_queue_sound", 4}, {"audio_create_stream", 1},
    {"audio_destroy_stream", 1}, {"audio_create_sync_group", 1}, {"audio_destroy_sync_group", 1},
    {"audio_play_in_sync_group", 4}, {"audio_start_sync_group", 1}, {"audio_stop_sync_group", 1},
    {"audio_pause_sync_group", 1}, {"audio_resume_sync_group", 1}, {"audio_sync_group_get_track_pos", 1},
    {"audio_sync_group_is_playing", 1}, {"audio_sync_group_is_paused", 1}, {"audio_sync_group_debug", 1},
    {"audio_start_recording", 1}, {"audio_stop_recording", 1}, {"audio_get_recorder_count", 0},
    {"audio_get_recorder_info", 1}, {"audio_play_music", 2}, {"audio_stop_music", 0}, {"audio_pause_music", 0},
    {"audio_resume_music", 0}, {"audio_music_gain", 2}, {"audio_music_is_playing", 0}, {"lin_to_db", 1},
    {"db_to_lin", 1}, {"MCI_command", 1},
};

// A plain test without the fixture: registration is checked with no device, clock or sound file
// set up.
TEST(SoundRegistration, EveryBuiltinInOrderWithItsArgumentCount) {
    // The builtin table is global, so it is emptied first; entries left by an earlier test would
    // shift every index and the count.
    Function_FreeAll();
    InitSoundFunctions();
    const int n = static_cast<int>(std::size(kTable));
    // The literal total notices a builtin dropped from both the registration and the table above,
    // which the comparison between the two would accept.
    EXPECT_EQ(n, 116);
    // Fatal on a mismatch, since the loop indexes the registered entries up to n.
    ASSERT_EQ(Function_GetCount(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(g_BuiltinFunctionTable.entries[i].name, kTable[i].name) << "entry " << i;
        EXPECT_EQ(g_BuiltinFunctionTable.entries[i].argc, kTable[i].argc) << kTable[i].name;
    }
    Function_FreeAll();
}

// Gives "" for a missing string or missing text, so the string comparisons never get a null
// pointer. It reads the string member without looking at the kind, so callers assert VALUE_STRING
// first. A comparison with "" therefore also accepts a null text.
const char* Text(const RValue& v) { return v.str != nullptr && v.str->text != nullptr ? v.str->text : ""; }

// A ramp: sample i holds (i + 1) x 3, so a rendered value names its frame
// (up to 10922 frames).
std::vector<uint8_t> Ramp(int frames) {
    // The + 1 keeps even sample 0 away from zero. The tests find the start and end of a sound by
    // looking for zero samples, so a silent first frame would be taken for lead-in.
    return MonoWav(frames, [](int i) { return (i + 1) * 3; });
}

// Each test gets a freshly filled builtin table on top of the base fixture's device factory, clock
// and console. Audio itself is not started here, because tests choose between normal and no-audio
// start-up.
class SoundBuiltins : public SoundSystem {
protected:
    // The base part goes first so that the clock, the device factory and the capturing console are
    // in place. The table is then emptied before it is filled, so entries do not pile up from test
    // to test.
    void SetUp() override {
        SoundSystem::SetUp();
        Function_FreeAll();
        InitSoundFunctions();
    }
    // Audio is shut down by the base fixture first, then the global builtin table is left empty
    // for the next test.
    void TearDown() override {
        SoundSystem::TearDown();
        Function_FreeAll();
    }
    // The left channel of n rendered periods.
    std::vector<float> Left(int periods) {
        std::vector<float> left;
        for (int i = 0; i < periods; ++i) {
            const std::vector<float> out = Period();
            // The output is interleaved stereo, so every second value from index 0 is the left
            // channel.
            for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
        }
        return left;
    }
    BuiltinCalls calls;
};

// Works on the stored voice fields rather than on sound: each row plays once, then the voice
// behind the returned id is compared with the expected gain, offset, pitch and listener mask.
TEST_F(SoundBuiltins, TheOptionalPlayArgumentsCountOnlyForFourToSevenArguments) {
    file.Build({{.name = "ramp"}}, {Ramp(4800)});
    ASSERT_TRUE(file.Load());
    Start();
    struct Case {
        const char* what;
        std::vector<RValue> args;
        float gain, offset, pitch;
        int32_t mask;
    };
    const RValue u = Undef();
    // A row without an offset expects -1, the stored mark for "none given", which differs from an
    // explicit 0. Undefined in an optional place gives that argument's default, and a negative
    // gain such as -3 is stored as 0. The eight-argument row passes gain 0.5 but expects 1, since
    // none of its optional arguments count.
    const Case cases[] = {
        {"three", {Num(0), Num(1), Num(0)}, 1.0f, -1.0f, 1.0f, 1},
        {"gain", {Num(0), Num(1), Num(0), Num(0.5)}, 0.5f, -1.0f, 1.0f, 1},
        {"negative gain", {Num(0), Num(1), Num(0), Num(-3)}, 0.0f, -1.0f, 1.0f, 1},
        {"undefined gain, offset", {Num(0), Num(1), Num(0), u, Num(0.05)}, 1.0f, 0.05f, 1.0f, 1},
        {"offset 0 stays 0", {Num(0), Num(1), Num(0), Num(1), Num(0)}, 1.0f, 0.0f, 1.0f, 1},
        {"pitch", {Num(0), Num(1), Num(0), Num(1), Num(0.01), Num(2)}, 1.0f, 0.01f, 2.0f, 1},
        {"undefined pitch", {Num(0), Num(1), Num(0), Num(1), u, u}, 1.0f, -1.0f, 1.0f, 1},
        {"mask", {Num(0), Num(1), Num(0), Num(1), Num(0), Num(1), Num(6)}, 1.0f, 0.0f, 1.0f, 6},
        {"undefined mask", {Num(0), Num(1), Num(0), Num(1), Num(0), Num(1), u}, 1.0f, 0.0f, 1.0f, 1},
        {"eight: none read", {Num(0), Num(1), Num(0), Num(0.5), Num(0), Num(1), Num(1), Num(99)}, 1.0f, -1.0f, 1.0f,
         1},
    };
    for (const Case& c : cases) {
        const RValue r = calls.CallArgs("audio_play_sound", c.args);
        EXPECT_EQ(calls.RaisedError(), "") << c.what;
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << c.what;
        // The result is the voice id as a double. The lookup comes before any period is rendered,
        // so the fields still hold what the start put there.
        const CNoise* v = Audio_FindVoice(static_cast<int32_t>(r.real));
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_FLOAT_EQ(v->gain.Get(), c.gain) << c.what;
        EXPECT_FLOAT_EQ(v->offset, c.offset) << c.what;
        EXPECT_FLOAT_EQ(v->pitch, c.pitch) << c.what;
        EXPECT_EQ(v->listenerMask, c.mask) << c.what;
        // Every row begins with the previous voice stopped and one tick passed, so rows do not
        // build up playing voices.
        Audio_StopAll(true);
        Period();
    }
}

// Checks the offset on the rendered output. Because the ramp's values rise by the same step per
// frame, each sample can be turned back into the frame number it came from, whatever the channel's
// gain.
TEST_F(SoundBuiltins, AnOffsetStartsTheRenderedSamplesThatFarInAndEightArgumentsPlayFromTheStart) {
    file.Build({{.name = "ramp"}}, {Ramp(9600)});
    ASSERT_TRUE(file.Load());
    Start();
    // The frame each rendered sample plays, on the scale of the channel read
    // well after the start's gain ramp.
    auto framesOf = [this](const RValue& id) {
        // Voice ids start at 400001, so a smaller number means that nothing was started. The check
        // is non-fatal because the fatal form cannot be used in a function that returns a value.
        EXPECT_GE(id.real, 400001.0);
        // Seven periods are 11200 frames: room for the whole 9600-frame sound plus up to one
        // period of silence before the mixer takes the voice.
        const std::vector<float> left = Left(7);
        size_t start = 0;
        while (start < left.size() && left[start] == 0.0f) ++start;
        std::vector<int> frames;
        // The scale needs the samples 2000 and 3000 frames into the run. If the output is too
        // short or silent, the empty result makes the caller's ASSERT_FALSE stop the test before
        // it reads front().
        if (start + 3000 >= left.size()) return frames;
        // A rendered value is scale x (frame + 1); the scale is one frame's
        // step, measured over a thousand frames.
        const double scale = (static_cast<double>(left[start + 3000]) - left[start + 2000]) / 1000.0;
        // The first frames are under the start's gain ramp: their frame
        // numbers count back from frame 2000 of the run.
        size_t end = start;
        while (end < left.size() && left[end] != 0.0f) ++end;
        // With a start offset of 2400, the sample 2000 frames into the run is scale x 4401.
        // Dividing and taking off 1 gives frame 4400, and counting back 2000 gives 2400 for the
        // first frame.
        const int at2000 = static_cast<int>(std::lround(left[start + 2000] / scale)) - 1;
        for (size_t n = start; n < end; ++n) {
            const size_t k = n - start;
            // The first 1000 entries are counted, not measured, so they are consecutive by
            // construction. A jump in the audio can show only from entry 1000 on, where the first
            // measured frame must join the counted ones.
            frames.push_back(k < 1000 ? at2000 - 2000 + static_cast<int>(k)
                                      : static_cast<int>(std::lround(left[n] / scale)) - 1);
        }
        return frames;
    };
    // Frame by frame, with no gap or repeat.
    auto contiguous = [](const std::vector<int>& frames) {
        for (size_t i = 1; i < frames.size(); ++i)
            if (frames[i] != frames[i - 1] + 1) {
                ADD_FAILURE() << "break at " << i << ": " << frames[i - 1] << " then " << frames[i];
                return false;
            }
        return true;
    };
    const RValue from0 = calls.Call("audio_play_sound", {Num(0), Num(1), Num(0)});
    const std::vector<int> plain = framesOf(from0);
    Audio_StopAll(true);
    // Eight more periods run the stopped voice out, so that no tail of it is taken for the start
    // of the next run.
    Left(8);
    const RValue from2400 = calls.Call("audio_play_sound", {Num(0), Num(1), Num(0), Undef(), Num(0.05)});
    const std::vector<int> offset = framesOf(from2400);
    Audio_StopAll(true);
    Left(8);
    // Offset 0.05 is given but must have no effect, so the run has to begin at frame 0. The
    // ignored gain of 0.5 cannot be seen here, because the scale is divided out; the test of the
    // voice fields covers it.
    const RValue eight =
        calls.Call("audio_play_sound", {Num(0), Num(1), Num(0), Num(0.5), Num(0.05), Num(1), Num(1), Num(99)});
    const std::vector<int> ignored = framesOf(eight);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(offset.empty());
    ASSERT_FALSE(ignored.empty());
    EXPECT_EQ(plain.front(), 0);
    EXPECT_EQ(offset.front(), 2400);  // 0.05 s at 48000 Hz
    EXPECT_EQ(ignored.front(), 0);
    // Each plays through to the sound's end frame by frame.
    EXPECT_TRUE(contiguous(plain));
    EXPECT_TRUE(contiguous(offset));
    EXPECT_TRUE(contiguous(ignored));
    EXPECT_EQ(plain.size(), 9600u);
    // 9600 - 2400: an offset shortens the run by the frames it skips, and the sound does not wrap
    // round to its beginning.
    EXPECT_EQ(offset.size(), 7200u);
    EXPECT_EQ(ignored.size(), 9600u);
}

// Each builtin is tried one argument below its least count and at that count, so a limit that is
// off by one fails in one of the two rows. The effect builtin has only its failing row here.
TEST_F(SoundBuiltins, ThePlayBuiltinsRaiseTheirTextBelowTheirLeastCount) {
    file.Build({{.name = "ramp"}}, {Ramp(4800)});
    ASSERT_TRUE(file.Load());
    Start();
    const int32_t e = Audio_CreateEmitter();
    struct Case {
        const char* name;
        int given;  // the call's argument count
        const char* error;  // "" when it plays
    };
    const Case cases[] = {
        {"audio_play_sound", 2, "audio_play_sound requires at least 3 arguments"},
        {"audio_play_sound", 3, ""},
        {"audio_play_sound_on", 3, "audio_play_sound_on requires at least 4 arguments"},
        {"audio_play_sound_on", 4, ""},
        {"audio_play_sound_at", 8, "audio_play_sound_at requires at least 9 arguments"},
        {"audio_play_sound_at", 9, ""},
        {"audio_play_sound_at", 13, ""},
        {"audio_effect_create", 0, "audio_effect_create requires at least 1 argument"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        const std::string name = c.name;
        for (int i = 0; i < c.given; ++i) {
            // The sound (or, for _on, the emitter first), then ones: loop
            // true, priority 1, positions and falloff 1.
            double v = 1.0;
            // The file holds only sound 0, so the sound argument must be 0. It comes first, except
            // for the emitter form, where the emitter is first and the sound second.
            if (i == 0) v = name == "audio_play_sound_on" ? e : 0;
            if (i == 1 && name == "audio_play_sound_on") v = 0;
            args.push_back(Num(v));
        }
        const RValue r = calls.CallArgs(c.name, args);
        // Success is checked through the same line: a row that plays expects an empty error text.
        EXPECT_EQ(calls.RaisedError(), c.error) << c.name << " with " << c.given;
        if (std::string(c.error).empty()) {
            ASSERT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << c.name << " with " << c.given;
            EXPECT_GE(r.real, 400001.0) << c.name << " with " << c.given;
        } else {
            // A refused call leaves an undefined result rather than -1 or 0.
            EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << c.name << " with " << c.given;
        }
    }
}

// Starts with the no-audio switch on. The first four rows are the builtins that still answer; the
// others give undefined, and that includes the decibel conversion, which would need no device.
TEST_F(SoundBuiltins, UnderNoAudioOnlyTheListedBuiltinsAnswer) {
    file.Build({{.name = "ramp"}}, {Ramp(4800)});
    ASSERT_TRUE(file.Load());
    Start(true);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        uint32_t kind;
        double value;
    };
    const Case cases[] = {
        {"audio_sound_is_playable", {Num(0)}, VALUE_NUMBER, 0.0},
        {"audio_system_is_available", {}, VALUE_BOOL, 1.0},
        {"audio_system_is_initialised", {}, VALUE_BOOL, 1.0},
        {"MCI_command", {Str("open cdaudio")}, VALUE_STRING, 0.0},
        {"audio_system", {}, VALUE_UNDEFINED, 0.0},
        {"audio_play_sound", {Num(0), Num(1), Num(0)}, VALUE_UNDEFINED, 0.0},
        {"audio_exists", {Num(0)}, VALUE_UNDEFINED, 0.0},
        {"audio_get_listener_count", {}, VALUE_UNDEFINED, 0.0},
        {"audio_music_is_playing", {}, VALUE_UNDEFINED, 0.0},
        {"lin_to_db", {Num(0.5)}, VALUE_UNDEFINED, 0.0},
        {"audio_emitter_create", {}, VALUE_UNDEFINED, 0.0},
    };
    for (const Case& c : cases) {
        const RValue r = calls.CallArgs(c.name, c.args);
        ASSERT_EQ(r.Kind(), c.kind) << c.name;
        // The value column counts only for numbers and bools. In the string and undefined rows it
        // is a filler.
        if (c.kind == VALUE_NUMBER || c.kind == VALUE_BOOL) {
            EXPECT_EQ(r.real, c.value) << c.name;
        }
        if (c.kind == VALUE_STRING) {
            EXPECT_STREQ(Text(r), "") << c.name;
        }
    }
    // Nothing played and no retired-function line was printed.
    calls.Call("audio_music_gain", {Num(0), Num(0.5)});
    EXPECT_EQ(console.text.find("deprecated"), std::string::npos);
    // No voice may exist in any form: no table, an empty first slot, or an inactive voice in it.
    // The order matters, since each test guards the access in the next.
    EXPECT_TRUE(Audio_VoiceTable().empty() || Audio_VoiceTable()[0] == nullptr || !Audio_VoiceTable()[0]->active);
}

TEST_F(SoundBuiltins, TheRetiredMusicBuiltinsOnlyPrintTheirLine) {
    Start();
    struct Case {
        const char* name;
        std::vector<RValue> args;
        bool hasResult;
    };
    const Case cases[] = {
        {"audio_play_music", {Num(0), Num(1)}, false}, {"audio_stop_music", {}, false},
        {"audio_pause_music", {}, false},          {"audio_resume_music", {}, false},
        {"audio_music_gain", {Num(0), Num(0.5)}, false}, {"audio_music_is_playing", {}, true},
    };
    for (const Case& c : cases) {
        // Cleared for each row because the whole console text is compared: the builtin must print
        // its line once and nothing else.
        console.text.clear();
        const RValue r = calls.CallArgs(c.name, c.args);
        EXPECT_EQ(console.text, std::string(c.name) + " :: deprecated function\n");
        // Only the "is playing" query returns something, the number 0. The others leave the result
        // undefined.
        if (c.hasResult) {
            ASSERT_EQ(r.Kind(), uint32_t(VALUE_NUMBER)) << c.name;
            EXPECT_EQ(r.real, 0.0);
        } else {
            EXPECT_EQ(r.Kind(), uint32_t(VALUE_UNDEFINED)) << c.name;
        }
    }
}

TEST_F(SoundBuiltins, DecibelsConvertInDoublePrecision) {
    Start();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double in, out, tolerance;
    } cases[] = {
        {"db_to_lin", -6.0, 0.501187, 1e-6}, {"lin_to_db", 0.5, -6.0206, 1e-4}, {"lin_to_db", 1.0, 0.0, 0.0},
        {"db_to_lin", 0.0, 1.0, 0.0},        {"db_to_lin", 20.0, 10.0, 1e-12}, {"lin_to_db", 0.0, -inf, 0.0},
    };
    for (const auto& c : cases) {
        const RValue r = calls.Call(c.name, {Num(c.in)});
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_NUMBER));
        // Infinity needs an exact comparison: the difference of two equal infinities is NaN, which
        // would fail any tolerance.
        if (std::isinf(c.out)) {
            EXPECT_EQ(r.real, c.out) << c.name << "(" << c.in << ")";
        } else {
            EXPECT_NEAR(r.real, c.out, c.tolerance) << c.name << "(" << c.in << ")";
        }
    }
    // Kept out of the table because NaN is unequal to everything, itself included, so no expected
    // value could match it.
    EXPECT_TRUE(std::isnan(calls.Call("lin_to_db", {Num(-1)}).real));
}

// One voice and then one emitter pass through a chain of calls, so the order counts: later checks
// rely on the state left by earlier ones. Numbers and bools are read from the real member, 32-bit
// integers from i32.
TEST_F(SoundBuiltins, ControlsReachTheVoicesAndResultsHaveTheirKinds) {
    file.Build({{.name = "ramp"}}, {Ramp(4800)});
    ASSERT_TRUE(file.Load());
    Start();
    const RValue id = calls.Call("audio_play_sound", {Num(0), Num(1), Num(0)});
    ASSERT_GE(id.real, 400001.0);
    Period();
    calls.Call("audio_pause_sound", {id});
    // A paused voice counts as playing.
    EXPECT_EQ(calls.Call("audio_is_paused", {id}).real, 1.0);
    EXPECT_EQ(calls.Call("audio_is_playing", {id}).real, 1.0);
    calls.Call("audio_resume_sound", {id});
    EXPECT_EQ(calls.Call("audio_is_paused", {id}).real, 0.0);
    // 1000 lies above the pitch range and is clamped to 256.
    calls.Call("audio_sound_pitch", {id, Num(1000)});
    EXPECT_FLOAT_EQ(static_cast<float>(calls.Call("audio_sound_get_pitch", {id}).real), 256.0f);
    // The third argument is the ramp time. With 0 the new gain holds at once, so it can be read
    // back without moving the clock.
    calls.Call("audio_sound_gain", {id, Num(0.25), Num(0)});
    EXPECT_FLOAT_EQ(static_cast<float>(calls.Call("audio_sound_get_gain", {id}).real), 0.25f);
    calls.Call("audio_sound_loop", {id, Num(1)});
    const RValue loop = calls.Call("audio_sound_get_loop", {id});
    EXPECT_EQ(loop.Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(loop.real, 1.0);
    EXPECT_EQ(calls.Call("audio_sound_get_audio_group", {Num(0)}).Kind(), uint32_t(VALUE_INT32));
    const RValue name = calls.Call("audio_get_name", {Num(0)});
    ASSERT_EQ(name.Kind(), uint32_t(VALUE_STRING));
    EXPECT_STREQ(Text(name), "ramp");
    // 4800 frames at 48000 Hz last 0.1 s.
    EXPECT_FLOAT_EQ(static_cast<float>(calls.Call("audio_sound_length", {Num(0)}).real), 0.1f);
    EXPECT_EQ(calls.Call("audio_exists", {Num(0)}).real, 1.0);
    EXPECT_EQ(calls.Call("audio_exists", {Num(7)}).real, 0.0);
    EXPECT_EQ(calls.Call("audio_sound_is_playable", {Num(0)}).real, 1.0);
    EXPECT_EQ(calls.Call("audio_system", {}).real, 1.0);
    EXPECT_EQ(calls.Call("audio_get_listener_count", {}).real, 1.0);
    // Registered without arguments, the listener query asks about listener 0.
    EXPECT_EQ(calls.Call("audio_get_listener_info", {}).Kind(), uint32_t(VALUE_NUMBER));
    calls.Call("audio_stop_all", {});
    // A faded stop: no longer playing at once.
    EXPECT_EQ(calls.Call("audio_is_playing", {id}).real, 0.0);

    // Emitters: int32 index, bool existence, the bus as a struct.
    const RValue e = calls.Call("audio_emitter_create", {});
    ASSERT_EQ(e.Kind(), uint32_t(VALUE_INT32));
    const RValue exists = calls.Call("audio_emitter_exists", {e});
    EXPECT_EQ(exists.Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(exists.real, 1.0);
    // Three different coordinates, so that a getter reading the wrong axis cannot pass.
    calls.Call("audio_emitter_position", {e, Num(3), Num(4), Num(5)});
    EXPECT_EQ(calls.Call("audio_emitter_get_y", {e}).real, 4.0);
    calls.Call("audio_emitter_set_listener_mask", {e, Num(5)});
    const RValue mask = calls.Call("audio_emitter_get_listener_mask", {e});
    EXPECT_EQ(mask.Kind(), uint32_t(VALUE_INT32));
    EXPECT_EQ(mask.i32, 5);
    const RValue bus = calls.Call("audio_bus_create", {});
    ASSERT_EQ(bus.Kind(), uint32_t(VALUE_STRUCT));
    const RValue routed = calls.Call("audio_emitter_bus", {e, bus});
    EXPECT_EQ(routed.Kind(), uint32_t(VALUE_UNDEFINED));
    // Compares object pointers: the emitter must hand back the very struct it was given, not an
    // equal one.
    EXPECT_EQ(calls.Call("audio_emitter_get_bus", {e}).obj, bus.obj);
    // The multiplication turns the integer index into a double, which the braces require, as they
    // refuse a narrowing conversion.
    EXPECT_EQ(Elements(calls.Call("audio_bus_get_emitters", {bus})), std::vector<double>{e.i32 * 1.0});
    calls.Call("audio_bus_clear_emitters", {bus});
    EXPECT_TRUE(Elements(calls.Call("audio_bus_get_emitters", {bus})).empty());
    const RValue effect = calls.Call("audio_effect_create", {Num(0), Undef()});
    EXPECT_EQ(calls.RaisedError(), "");
    EXPECT_EQ(effect.Kind(), uint32_t(VALUE_STRUCT));

    // The debug overlay's audio word.
    calls.Call("audio_debug", {Num(1)});
    EXPECT_EQ(Audio_GetDebugMode(), AUDIO_DEBUG_SOURCES);
    // Sets the debug mode back to 0, which also shows that the mode can be switched off again.
    calls.Call("audio_debug", {Num(0)});
    EXPECT_EQ(Audio_GetDebugMode(), 0u);
}

TEST_F(SoundBuiltins, TheMediaCommandInterpreterIsAbsentSoEveryCommandAnswersEmpty) {
    Start();
    // Even an empty command gives a string result, not undefined.
    for (const char* command : {"open cdaudio", "status cdaudio number of tracks", ""}) {
        const RValue r = calls.Call("MCI_command", {Str(command)});
        ASSERT_EQ(r.Kind(), uint32_t(VALUE_STRING)) << command;
        EXPECT_STREQ(Text(r), "") << command;
    }
}

// Calls every remaining fixed-count builtin with no arguments at all. Unlike the variable-count
// ones, they raise no error text: the result simply stays undefined.
TEST_F(SoundBuiltins, ShortCallsOfFixedCountBuiltinsLeaveTheResultAlone) {
    // A normal start matters here: with audio switched off, undefined would be the answer for
    // another reason and the test would show nothing.
    Start();
    for (const Registered& r : kTable) {
        // With a count of 0 an empty call is complete, and with -1 the handler raises its own
        // error, so neither is a short call.
        if (r.argc <= 0) continue;
        const std::string name = r.name;
        // The buffer-sound family is tested on its own; these fixed counts
        // read arguments the call does not give.
        if (name.find("buffer") != std::string::npos || name.find("sync") != std::string::npos ||
            name.find("record") != std::string::npos || name.find("queue") != std::string::npos ||
            name.find("stream") != std::string::npos)
            continue;
        // The retired builtins only print their line and have their own test.
        if (name.find("music") != std::string::npos) continue;
        const RValue result = calls.CallArgs(r.name, {});
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_UNDEFINED)) << r.name;
        EXPECT_EQ(calls.RaisedError(), "") << r.name;
    }
}

}  // namespace

}  // namespace SoundBuiltins_test
