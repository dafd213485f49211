// A headless game for tests: a data file loaded with its compiled code the way
// the runner loads it, a chosen room entered with a fixed random seed, and
// frames stepped one by one on the fake clock in a hidden window (the
// offscreen video driver; sound mixed on an offline device, as much after
// each frame as the fake clock moved in it). Key and gamepad state is set
// before the frames it should be seen in; sprite and text draws, instances
// made and removed, and sounds started and ended are recorded frame by frame;
// instance and global variables are read and written by name; instances are
// made from the test.
//
//     GameHarness game;
//     ASSERT_TRUE(game.Load(path, GameLinkage_Fill)) << game.Error();
//     ASSERT_TRUE(game.EnterRoomWithControllers(kRoomStage)) << game.Error();
//     game.SetKey(VK_RIGHT, true);
//     ASSERT_TRUE(game.Step(30)) << game.Error();
//     EXPECT_EQ(game.InstanceNumber(boy, "x"), 130);
//
// Time: the fake clock moves only when a frame is stepped, by the frame's
// period (1000000 / the room speed, in whole microseconds), so delta_time
// reads that period in every frame; threads of the runtime (the collector's)
// wait on the real clock and never move it.
//
// A script error that nothing catches (which ends the program with its
// "Code Error" report) fails the step instead: Step() returns false, Error()
// holds the report (the message and the stack trace), ScriptError() its
// parts, and the game is ended at once without running more of its code.
// The next harness in the same process starts clean.
//
// One harness runs at a time (the runtime's state is per process); its
// destructor ends the game and frees everything it loaded, so the next test
// starts clean. The window and its device are made on first use and kept
// until the process ends. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Code_Main.h"
#include "script/CompiledLinkage.h"

struct TextDrawInfo;

class ManualClock;
struct GamepadDevice;

// One sprite frame a draw asked for. frame: the harness frame it was drawn in;
// xscale, yscale, angle: as the draw gave them (1, 1, 0 for draws without).
struct DrawRecord {
    int64_t frame = 0;
    int sprite = -1;
    int subimage = 0;
    float x = 0.0f, y = 0.0f;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    int shader = -1;  // the shader selected for the draw (shader_set), -1 none
};

// An instance that joined or left the room. frame: the harness frame (0 for
// the room start). x, y: where it was when that was seen (after the event
// phase that made it; its last position seen for one that left).
struct InstanceRecord {
    int64_t frame = 0;
    int object = -1;
    int id = 0;
    float x = 0.0f, y = 0.0f;
};

// One draw of the draw_text family, as the game asked for it: the text at
// (x, y) before alignment, the font (-1: the default font), the four corner
// colours (0xBBGGRR; the draw colour for the forms without colours), alpha,
// the alignment (0 left/top, 1 centre/middle, 2 right/bottom), scale and
// angle (1, 1, 0 for the forms without them).
struct TextRecord {
    int64_t frame = 0;
    int font = -1;
    std::string text;
    float x = 0.0f, y = 0.0f;
    uint32_t colour = 0;  // the first corner's
    uint32_t colours[4] = {};
    float alpha = 1.0f;
    int halign = 0, valign = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
};

// The parts of a script error that failed a step: the message as raised,
// the full report's long message (which event of which object, the line) and
// the compiled stack, innermost first. A thrown value that is not an error
// struct has only the message (its text).
struct ScriptErrorRecord {
    std::string message;
    std::string longMessage;
    std::vector<std::string> stack;
};

// A sound the game started: the voice that plays it.
struct SoundRecord {
    int64_t frame = 0;
    int sound = -1;
    bool loop = false;
    int voice = -1;
};

// A playback that ended (its "Audio Playback Ended" event was posted in the
// frame): stopped by the game, or run out.
struct SoundEndRecord {
    int64_t frame = 0;
    int sound = -1;
    int voice = -1;
    bool stopped = false;
};

// The record lists grow through every frame of a long run: their code is
// compiled once, optimised, with the harness (GameHarness.cpp), not
// unoptimised in each test file that reads them, whose copy the link would
// otherwise keep.
extern template class std::vector<DrawRecord>;
extern template class std::vector<InstanceRecord>;
extern template class std::vector<TextRecord>;
extern template class std::vector<SoundRecord>;
extern template class std::vector<SoundEndRecord>;

class GameHarness {
public:
    // The window size the harness opens (the game's 400 x 240 views).
    static constexpr int kWindowWidth = 400;
    static constexpr int kWindowHeight = 240;
    // Opens the window at another size when it is made (the first Load of
    // the process); false once it is open. The offscreen video driver's back
    // buffer keeps the size its window was made with whatever size the
    // window is given later, so a test that reads what the window shows once
    // the game has made its window larger opens it at that size.
    static bool SetWindowSize(int width, int height);
    // Whether the GPU rasterises what the game draws. Off unless a test turns
    // it on: game logic does not need the pixels, and software GL spends
    // most of a harness frame on them; every draw is still set up and
    // counted. A test that reads pixels (the window, a surface, a
    // screenshot) turns it on before it runs frames.
    static void SetPixelsDrawn(bool drawn);
    static constexpr uint32_t kDefaultSeed = 12345;
    // Pads the harness can drive: the four slots and the joystick pool.
    static constexpr int kHarnessPads = 12;

    GameHarness();
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Frames run on the real clock, each paced to the room speed by sleeping
    // as the runner does, instead of on the fake clock. Call before Load.
    void UseRealClock() { m_realClock = true; }

    // Loads the data file with the compiled code the linkage function fills.
    // False with Error() set when there is no video, the file cannot be read
    // or the loader refuses it.
    bool Load(const std::string& path, CompiledLinkageFunction link);
    // The same from bytes already in memory.
    bool LoadBytes(const std::vector<uint8_t>& bytes, CompiledLinkageFunction link);
    // Starts the game in the room (its index in the data file) with the
    // random seed: the room's instances are made and their Create events
    // run. False with Error() set when nothing is loaded, the game is already
    // started, or the room does not exist.
    bool Start(int room, uint32_t seed = kDefaultSeed);
    // Starts the game the way the program does, in the first room of the room
    // order (in the game the logo room: its o_view is persistent and its logo
    // makes o_input, o_game and o_audio, the persistent controllers the other
    // rooms' code needs), then goes straight
    // on to the room with those controllers carried over, before any frame
    // runs. The set-up room's own instances that are not persistent are gone
    // (their Room End events have run). The random seed is set again before
    // the room is entered (the set-up may seed from the clock). With the
    // first room itself it is Start(room). False with Error() set as for
    // Start, or when the set-up ended the game or failed.
    bool EnterRoomWithControllers(int room, uint32_t seed = kDefaultSeed);

    // Runs frames (input, every event phase, the draw). before(frame), when
    // given, runs ahead of each frame with the number that frame will have,
    // to set the input it sees. Returns false as soon as the game has ended
    // (the frames after that are not run) or a script error went uncaught
    // (Error() holds its report; the game is ended).
    bool Step(int frames, const std::function<void(int64_t frame)>& before = {});
    // Frames run since Start.
    int64_t Frame() const { return m_frame; }
    bool Running() const;
    // The current room's index (-1 when there is none).
    int Room() const;
    // The clock's time now (microseconds; the fake clock's unless
    // UseRealClock) and the frame's delta_time.
    int64_t ClockMicros() const;
    int64_t DeltaTime() const;
    // Whether a script error failed a step (or the start); ScriptError() is
    // its record.
    bool Failed() const { return m_failed; }
    const ScriptErrorRecord& ScriptError() const { return m_scriptError; }

    // ---- input, seen from the next frame on until changed ----
    // A key by virtual-key code (0..255): down or up. The frame the state
    // changes in sees it pressed or released.
    void SetKey(int key, bool down);
    void ReleaseAllKeys();
    // From the next frame on every frame's input state is appended to the
    // file as the program's "-record" writes it (false when it cannot be
    // opened); it is closed by StopRecordingInput or when the game closes.
    bool RecordInput(const std::string& path);
    void StopRecordingInput();
    // Gamepad pads 0..3 (the standard-controller slots) and 4..11 (the
    // joystick pool, with the pool's button and axis numbering). A pad given any
    // state is connected until SetPadConnected(pad, false). Buttons and axes
    // are the layout constants scripts use (GAMEPAD_FACE1 ..., GAMEPAD_AXIS_LH
    // ...); axis values -1..1, vertical axes positive down. False for a pad or
    // constant outside those.
    bool SetPadButton(int pad, int button, bool down);
    bool SetPadAxis(int pad, int axis, float value);
    bool SetPadConnected(int pad, bool connected);

    // ---- records, oldest first ----
    const std::vector<DrawRecord>& Draws() const { return m_draws; }
    // The draws of one frame.
    std::vector<DrawRecord> DrawsInFrame(int64_t frame) const;
    const std::vector<TextRecord>& Texts() const { return m_texts; }
    std::vector<TextRecord> TextsInFrame(int64_t frame) const;
    const std::vector<InstanceRecord>& Created() const { return m_created; }
    const std::vector<InstanceRecord>& Destroyed() const { return m_destroyed; }
    const std::vector<SoundRecord>& Sounds() const { return m_sounds; }
    const std::vector<SoundEndRecord>& SoundEnds() const { return m_soundEnds; }
    void ClearRecords();

    // ---- variables ----
    // Ids of the room's active instances of the object (exactly that
    // object), in the room's order.
    std::vector<int> InstancesOf(int object) const;
    // An instance variable by name (builtin ones such as "x" and the game's
    // own); false when the instance or the variable does not exist.
    bool ReadInstance(int id, const char* name, RValue* out) const;
    // The same as a number (a reference such as an instance's reads as its
    // id); NaN when it is missing or not a number.
    double InstanceNumber(int id, const char* name) const;
    // A global variable by name; false when there is none.
    bool ReadGlobal(const char* name, RValue* out) const;
    double GlobalNumber(const char* name) const;
    // The text of a string variable; empty when it is missing or not a string.
    std::string InstanceText(int id, const char* name) const;
    std::string GlobalText(const char* name) const;

    // Writes an instance variable by name (builtin ones through their setters,
    // such as "x"; a name the game never used is registered). False when the
    // instance does not exist or the write is refused.
    bool SetVariable(int id, const char* name, const RValue& value);
    bool SetVariable(int id, const char* name, double value);
    bool SetVariableText(int id, const char* name, const std::string& value);
    // The same for a global variable.
    bool SetGlobal(const char* name, const RValue& value);
    bool SetGlobal(const char* name, double value);
    bool SetGlobalText(const char* name, const std::string& value);

    // ---- instances ----
    // Makes an instance of the object in the current room, as
    // instance_create_depth does (its Create event runs now), at the depth;
    // or on the room layer named layer, as instance_create_layer does. The
    // new id, or -1 with Error() set when there is no room, the object or
    // layer does not exist, or its Create event failed with a script error
    // (which ends the game, as a failed step does).
    int CreateInstance(int object, float x, float y, float depth = 0.0f);
    int CreateInstanceOnLayer(int object, float x, float y, const char* layer);

    // The reason of the last failure.
    const std::string& Error() const { return m_error; }

    // The harness running now (null when none): used by the recording hooks.
    static GameHarness* Current();

private:
    struct Pad;
    bool Fail(const std::string& why);
    bool Ended(const std::string& why);
    bool OpenWindow();
    void ApplyInput();
    void TrackInstances();
    void RecordDraw(int sprite, int subimage, float x, float y, float xscale, float yscale, float angle);
    void Close();
    // Runs body; a script error that nothing caught fails it: the error is
    // kept, the game ended, and the result is false.
    template <class Body>
    bool Guard(Body&& body);
    // What both starts share: the checks (a loaded game not yet started, an
    // existing room), the seed, then the game's start in firstRoom (-1: the
    // first of the room order). False with the failure kept.
    bool StartIn(int room, int firstRoom, uint32_t seed);
    bool AbandonAfterError();
    void KeepScriptError(const RValue& exception);
    static void OnListsUpdated();
    static void OnSpriteDraw(const class CSprite* sprite, int frame, float x, float y, float xscale, float yscale,
                             float angle);
    static void OnTextDraw(const TextDrawInfo& info);
    static void OnSoundPlayed(int32_t voice, int32_t sound, bool loop);
    static void OnSoundEnded(const struct EndOfPlaybackEntry& entry);
    // Mixes the sound that played while the fake clock moved.
    void RenderAudio();
    int64_t Now() const;
    [[noreturn]] static void OnUncaught(const RValue& exception);

    std::unique_ptr<ManualClock> m_clock;
    bool m_loaded = false;
    bool m_started = false;
    bool m_realClock = false;
    int64_t m_frame = 0;
    int32_t m_savedExitCode = 0;
    bool m_savedHeadless = false;
    std::string m_error;
    // Keys wanted and keys the input layer was told of.
    uint8_t m_keyWanted[256] = {};
    uint8_t m_keySent[256] = {};
    std::unique_ptr<Pad> m_pads[kHarnessPads];
    std::vector<DrawRecord> m_draws;
    std::vector<TextRecord> m_texts;
    bool m_failed = false;
    ScriptErrorRecord m_scriptError;
    // The report of an error shown (not thrown) that ended the game.
    std::string m_shownError;
    std::vector<InstanceRecord> m_created;
    std::vector<InstanceRecord> m_destroyed;
    std::vector<SoundRecord> m_sounds;
    std::vector<SoundEndRecord> m_soundEnds;
    // Output frames the offline sound device has rendered (on the fake clock).
    int64_t m_audioFrames = 0;
    int64_t m_audioStart = 0;
    // Instances in the room when last looked at, by id.
    std::vector<InstanceRecord> m_seen;  // in the room lists' order
    std::vector<InstanceRecord> m_now;   // the frame's list, kept for its storage
    std::vector<InstanceRecord> m_sortedNow, m_sortedSeen;  // by id, for a pass with a change
};
