// A headless game for tests: a data file loaded with its compiled code the way
// the runner loads it, a chosen room entered with a fixed random seed, and
// frames stepped one by one on the fake clock in a hidden window (the
// offscreen video driver, the dummy audio driver). Key and gamepad state is
// set before the frames it should be seen in; sprite draws, instances made and
// removed, and sounds started are recorded frame by frame; instance and
// global variables are read by name.
//
//     GameHarness game;
//     ASSERT_TRUE(game.Load(path, Game_Link)) << game.Error();
//     ASSERT_TRUE(game.Start(kRoomStage)) << game.Error();
//     game.SetKey(VK_RIGHT, true);
//     game.Step(30);
//     EXPECT_EQ(game.InstanceNumber(boy, "x"), 130);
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

class ManualClock;
class GamepadDevice;

// One sprite frame a draw asked for. frame: the harness frame it was drawn in.
struct DrawRecord {
    int64_t frame = 0;
    int sprite = -1;
    int subimage = 0;
    float x = 0.0f, y = 0.0f;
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

// A sound the game started.
struct SoundRecord {
    int64_t frame = 0;
    int sound = -1;
    bool loop = false;
};

class GameHarness {
public:
    // The window size the harness opens (the game's 400 x 240 views).
    static constexpr int kWindowWidth = 400;
    static constexpr int kWindowHeight = 240;
    static constexpr uint32_t kDefaultSeed = 12345;

    GameHarness();
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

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

    // Runs frames (input, every event phase, the draw). before(frame), when
    // given, runs ahead of each frame with the number that frame will have,
    // to set the input it sees. Returns false as soon as the game has ended
    // (the frames after that are not run).
    bool Step(int frames, const std::function<void(int64_t frame)>& before = {});
    // Frames run since Start.
    int64_t Frame() const { return m_frame; }
    bool Running() const;
    // The current room's index (-1 when there is none).
    int Room() const;

    // ---- input, seen from the next frame on until changed ----
    // A key by virtual-key code (0..255): down or up. The frame the state
    // changes in sees it pressed or released.
    void SetKey(int key, bool down);
    void ReleaseAllKeys();
    // Gamepad pads 0..3 (the standard-controller slots). A pad given any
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
    const std::vector<InstanceRecord>& Created() const { return m_created; }
    const std::vector<InstanceRecord>& Destroyed() const { return m_destroyed; }
    const std::vector<SoundRecord>& Sounds() const { return m_sounds; }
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

    // The reason of the last failure.
    const std::string& Error() const { return m_error; }

    // The harness running now (null when none): used by the recording hooks.
    static GameHarness* Current();

private:
    struct Pad;
    bool Fail(const std::string& why);
    bool OpenWindow();
    void ApplyInput();
    void TrackInstances();
    void RecordDraw(int sprite, int subimage, float x, float y);
    void Close();
    static void OnListsUpdated();
    static void OnSpriteDraw(const class CSprite* sprite, int frame, float x, float y);

    std::unique_ptr<ManualClock> m_clock;
    bool m_loaded = false;
    bool m_started = false;
    int64_t m_frame = 0;
    int32_t m_savedExitCode = 0;
    std::string m_error;
    // Keys wanted and keys the input layer was told of.
    uint8_t m_keyWanted[256] = {};
    uint8_t m_keySent[256] = {};
    std::unique_ptr<Pad> m_pads[4];
    std::vector<DrawRecord> m_draws;
    std::vector<InstanceRecord> m_created;
    std::vector<InstanceRecord> m_destroyed;
    // Stand-in until audio exists: nothing starts a sound, so this stays empty.
    std::vector<SoundRecord> m_sounds;
    // Instances in the room when last looked at, by id.
    std::map<int, InstanceRecord> m_seen;
};
