// The saved-frame ring, its checksum and log, and the two back-ends, driven
// through a listener over a small counter game: its state is a running sum
// of the inputs; a frame is simulated by synchronising the inputs, adding
// them and advancing the back-end, as the frame loop does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rollback/Rollback_Backends.h"
#include "rollback/Rollback_Interfaces.h"
#include "rollback/Rollback_Sync.h"

namespace RollbackBackends_test {

namespace {

// Plays both sides of the frame loop. The tests call Advance for a live frame, and a back-end that
// replays one comes back through AdvanceFrame into the same code, so a call into the back-end can
// re-enter this object. The saved state is sum and frame only; everything else here is bookkeeping
// that a load leaves alone.
class CounterGame : public SessionListener {
public:
    Backend* backend = nullptr;
    // Bytes per player. Advance asks for players * inputSize bytes in one buffer, so with two
    // players of two bytes each, player 1 starts at index 2.
    int32_t inputSize = 2, players = 1;
    int64_t sum = 0;
    int32_t frame = 0;
    // When set, each simulated frame also adds a number kept outside the state.
    bool leaky = false;
    // SaveState leaves this out, so loading a frame rewinds sum but not this number, and a replay
    // adds a later value than the first pass did.
    int64_t outside = 0;
    std::vector<int32_t> events;
    std::vector<std::string> logged;
    int compared = 0;
    int simulated = 0;  // frames simulated, replays included
    int live = 0;  // blocks handed out and not yet freed
    std::vector<uint8_t> lastInputs;

    // Packs sum into bytes 0 to 7 and frame into bytes 8 to 11, so no padding with unset bytes can
    // reach the checksum. The caller takes over both blocks and has to hand them back through
    // Free, or live does not return to zero.
    bool SaveState(uint8_t** state, int32_t* size, int32_t** ids, int32_t* idBytes) override {
        *size = 12;
        *state = Allocate(12);
        std::memcpy(*state, &sum, 8);
        std::memcpy(*state + 8, &frame, 4);
        *ids = reinterpret_cast<int32_t*>(Allocate(4));
        **ids = 0;
        *idBytes = 4;
        return true;
    }
    bool LoadState(const uint8_t* bytes, int32_t size, const int32_t*, int32_t) override {
        EXPECT_EQ(size, 12);
        std::memcpy(&sum, bytes, 8);
        std::memcpy(&frame, bytes + 8, 4);
        return true;
    }
    bool CompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    bool DecompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    // Keeps the titles in call order, which lets a test check that the original state is logged
    // before the replayed one.
    bool LogState(const char* title, const uint8_t*, uint64_t) override {
        logged.emplace_back(title);
        return false;
    }
    bool CompareStates(const uint8_t*, uint32_t, const uint8_t*, int32_t) override {
        ++compared;
        return true;
    }
    uint8_t* Allocate(uint32_t size) override {
        ++live;
        return new uint8_t[size];
    }
    void Free(void* block) override {
        --live;
        delete[] static_cast<uint8_t*>(block);
    }
    bool AdvanceFrame() override { return Advance(); }
    bool OnEvent(const RollbackEvent* e) override {
        events.push_back(e->code);
        return true;
    }
    bool IsReadyToStart() override { return true; }

    // One simulated frame.
    bool Advance() {
        std::vector<uint8_t> inputs(static_cast<size_t>(players * inputSize));
        // Starts at -1, so the check for 0 below also proves that the back-end wrote it.
        int32_t flags = -1;
        if (backend->SynchronizeInputs(inputs.data(), static_cast<int32_t>(inputs.size()), &flags) != 0) return false;
        EXPECT_EQ(flags, 0);
        lastInputs = inputs;
        // Each byte is weighted by its position, so swapped inputs change the sum: bytes 1, 2 add
        // 1 + 4 = 5, while 2, 1 add 2 + 2 = 4.
        for (size_t i = 0; i < inputs.size(); ++i) sum += inputs[i] * static_cast<int64_t>(i + 1);
        if (leaky) sum += ++outside;
        ++frame;
        ++simulated;
        // Comes after sum and frame are updated, so that a state saved during this call holds the
        // finished frame.
        backend->AdvanceFrame();
        return true;
    }
};

// The bytes are summed as 16-bit words, low byte first, with an odd last byte added alone. For
// "abc" the low half is 0x6261 + 0x63 = 0x62C4, and the high half adds up the running sums, 0x6261
// + 0x62C4 = 0xC525.
TEST(RollbackChecksum, Vectors) {
    // 1001 bytes make 500 words and one byte left over, which gives a full block of 360 words and
    // a second one of 140.
    const std::vector<uint8_t> ramp = [] {
        std::vector<uint8_t> v(1001);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
        return v;
    }();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t sum;
    } cases[] = {
        {"no bytes", {}, 0xFFFFFFFFu},
        {"0x01", {0x01}, 0x00000001u},
        {"abc", {'a', 'b', 'c'}, 0xC52562C4u},
        {"0xFF 0xFF (a signed word)", {0xFF, 0xFF}, 0xFFFEFFFEu},
        // More than one block of 360 words, odd length (worked out apart from this code).
        {"1001 bytes", ramp, 0xD3C8469Au},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rollback_Checksum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.sum);
    }
}

TEST(RollbackSync, TheRingKeepsTheLast22FramesAndReleasesWhatItDrops) {
    CounterGame game;
    {
        // Lives in an inner block so that it is destroyed while game still exists: its destructor
        // frees the saved states through that listener.
        Sync sync;
        SyncConfig config;
        config.listener = &game;
        sync.Init(config);
        // Makes 23 saves, frames 0 to 22, into 22 slots, so the last one wraps round to slot 0.
        // The sum is set before each save, which marks the state of frame f with f * 10.
        for (int f = 0; f <= 22; ++f) {
            game.sum = f * 10;
            if (f == 0)
                sync.SaveCurrentFrame();
            else
                sync.IncrementFrame();
        }
        EXPECT_EQ(sync.Slot(0).frame, 22) << "frame 22 takes frame 0's slot";
        EXPECT_EQ(sync.Slot(21).frame, 21);
        EXPECT_EQ(game.live, 2 * Sync::kSlots) << "each slot holds one state and one id list";
        // Frame 5 is still in the ring; loading it goes through LoadState, so the game gets back
        // the sum 5 * 10 = 50.
        sync.LoadFrame(5);
        EXPECT_EQ(game.sum, 50);
        EXPECT_EQ(sync.GetFrameCount(), 5);
        EXPECT_EQ(sync.GetLastSavedFrame().frame, 5);
    }
    EXPECT_EQ(game.live, 0) << "the ring frees its states through the listener";
}

TEST(RollbackSyncDeathTest, LoadingAFrameNoLongerInTheRingStopsTheProcessWithAFailure) {
    // EXPECT_EXIT runs this in a child process, so the exit does not end the test program. After
    // 22 increments slot 0 holds frame 22, and asking it for frame 0 trips the assertion on the
    // frame number.
    auto run = [] {
        CounterGame game;
        Sync sync;
        SyncConfig config;
        config.listener = &game;
        sync.Init(config);
        sync.SaveCurrentFrame();
        for (int f = 1; f <= 22; ++f) sync.IncrementFrame();
        sync.LoadFrame(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "GGPO Assertion Failed: Assertion: state->frame == frame @ .*Rollback_Sync.cpp:[0-9]+ \\(pid:[0-9]+\\)");
    // An input record must have at least one byte; the next check tries a size above the upper
    // bound.
    EXPECT_EXIT(GameInput().Init(nullptr, 0), testing::ExitedWithCode(1), "Assertion: new_size @");
    EXPECT_EXIT(GameInput().Init(nullptr, 31), testing::ExitedWithCode(1),
                "Assertion: new_size <= GAMEINPUT_MAX_BYTES \\* GAMEINPUT_MAX_PLAYERS @");
}

TEST(RollbackLog, TheSwitchesDecideWhetherTimePrefixedLinesAreWritten) {
    struct Case {
        const char* log;
        bool written;
    } cases[] = {{"TRUE", true}, {"1", true}, {"0", false}, {"no", false}, {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log != nullptr ? c.log : "unset");
        if (c.log != nullptr)
            setenv("ggpo_log", c.log, 1);
        else
            unsetenv("ggpo_log");
        setenv("ggpo_log_file", c.written ? "0" : "1", 1);  // a file only where nothing is logged anyway
        // The reset follows the changes to the environment, so that the switches set for this case
        // apply to the next log line.
        Rollback_LogReset();
        testing::internal::CaptureStdout();
        CounterGame game;
        {
            Sync sync;
            SyncConfig config;
            config.listener = &game;
            sync.Init(config);
            sync.SaveCurrentFrame();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.written) {
            // Only the start of the text is anchored: the first line must be this one, and further
            // lines may follow. The size is the 12 raw bytes from SaveState.
            EXPECT_TRUE(testing::internal::RE::PartialMatch(
                out, testing::internal::RE("^[0-9]+\\.[0-9][0-9][0-9] : === Saved frame info 0 \\(size: 12  checksum: [0-9a-f]{8}\\)\\.\n")))
                << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
    // Clears the switches and resets the log again, so that later tests in this process do not
    // inherit the last case.
    unsetenv("ggpo_log");
    unsetenv("ggpo_log_file");
    Rollback_LogReset();
}

TEST(SinglePlayerBackend, ResultCodesInputsAndFrames) {
    CounterGame game;
    SinglePlayerBackend b(&game, false, false);
    game.backend = &b;
    int32_t handle = -1;
    // The second number counts players from 1 while the handle counts from 0: player 1 gets handle
    // 0, and player 2 is refused in a game for one.
    EXPECT_EQ(b.AddPlayer({0, 2}, &handle), ROLLBACK_INVALID_PLAYER);
    EXPECT_EQ(b.AddPlayer({0, 1}, &handle), ROLLBACK_OK);
    EXPECT_EQ(handle, 0);
    const uint8_t one[2] = {0x01, 0x10}, two[2] = {0x04, 0x00};
    // Input is refused until a Poll has reported the running event.
    EXPECT_EQ(b.AddLocalInput(0, one, 2), ROLLBACK_NOT_RUNNING);
    EXPECT_EQ(b.GetConfirmedFrame(), -1);
    EXPECT_EQ(b.Poll(), ROLLBACK_OK);
    EXPECT_EQ(game.events, (std::vector<int32_t>{ROLLBACK_EVENT_RUNNING}));
    EXPECT_EQ(b.AddLocalInput(0, one, 2), ROLLBACK_OK);
    // A second input for the same frame is merged into the first: 0x01 | 0x04 gives 0x05 and 0x10
    // | 0x00 gives 0x10. The refused 31-byte input that follows must leave this result as it is.
    EXPECT_EQ(b.AddLocalInput(0, two, 2), ROLLBACK_OK);
    const uint8_t tooMany[31] = {};
    EXPECT_EQ(b.AddLocalInput(0, tooMany, 31), ROLLBACK_NOT_ALLOWED) << "more than an input record holds";
    ASSERT_TRUE(game.Advance());
    EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>{0x05, 0x10})) << "the inputs of a frame OR together";
    EXPECT_EQ(b.GetConfirmedFrame(), 0);
    ASSERT_TRUE(game.Advance());
    EXPECT_EQ(game.lastInputs, (std::vector<uint8_t>{0, 0})) << "cleared after the frame";
    // The base answers of what this back-end does not provide.
    EXPECT_EQ(b.SetFrameDelay(2), ROLLBACK_UNSUPPORTED);
    EXPECT_EQ(b.SetRandomInputs(1), ROLLBACK_UNSUPPORTED);
    EXPECT_EQ(b.SetPlayerPrefsFor(one, 2, 0), ROLLBACK_UNSUPPORTED);
    EXPECT_EQ(b.SyncOnFrame(0), ROLLBACK_OK);
    // Chat: the text is cut so that its field stays terminated.
    const std::string longText(200, 'x');
    EXPECT_EQ(b.SendChat(longText.c_str(), -1), ROLLBACK_OK);
    EXPECT_EQ(game.events.back(), ROLLBACK_EVENT_CHAT);
}

TEST(SinglePlayerBackend, ManualStartAndPreferencesGateTheStart) {
    {
        CounterGame game;
        SinglePlayerBackend b(&game, true, false);
        b.Poll();
        EXPECT_TRUE(game.events.empty()) << "a manual start waits for StartGame";
        EXPECT_EQ(b.StartGame(), ROLLBACK_OK);
        b.Poll();
        EXPECT_EQ(game.events, (std::vector<int32_t>{ROLLBACK_EVENT_RUNNING}));
    }
    CounterGame game;
    SinglePlayerBackend b(&game, false, true);
    b.Poll();
    EXPECT_TRUE(game.events.empty());
    // With preferences required, neither Poll nor StartGame can start the session until
    // SetPlayerPrefs has succeeded.
    EXPECT_EQ(b.StartGame(), ROLLBACK_NOT_ALLOWED) << "preferences first";
    // One buffer is a single byte over the limit and the other exactly at it, so both sides of the
    // bound are tried.
    const std::vector<uint8_t> big(kRollbackPrefsBytes + 1, 7), fits(kRollbackPrefsBytes, 7);
    EXPECT_EQ(b.SetPlayerPrefs(big.data(), static_cast<uint32_t>(big.size())), ROLLBACK_PREFS_TOO_LARGE);
    EXPECT_TRUE(game.events.empty()) << "nothing sent";
    EXPECT_EQ(b.SetPlayerPrefs(fits.data(), static_cast<uint32_t>(fits.size())), ROLLBACK_OK);
    EXPECT_EQ(game.events, (std::vector<int32_t>{ROLLBACK_EVENT_PREFERENCES}));
    EXPECT_EQ(b.StartGame(), ROLLBACK_OK);
    b.Poll();
    EXPECT_EQ(game.events.back(), ROLLBACK_EVENT_RUNNING);
    // Four bytes are well within what was accepted above, so the refusal comes from the running
    // session and not from the size.
    EXPECT_EQ(b.SetPlayerPrefs(fits.data(), 4), ROLLBACK_NOT_ALLOWED) << "not once running";
}

TEST(SyncTestBackend, PlayersAndRandomInputs) {
    for (bool random : {true, false}) {
        SCOPED_TRACE(random ? "random inputs" : "no random inputs");
        CounterGame game;
        game.players = 2;
        SyncTestBackend b(&game, "tarnwick", 2, 2, false, false);
        game.backend = &b;
        int32_t handle = -1;
        EXPECT_EQ(b.AddPlayer({0, 0}, &handle), ROLLBACK_INVALID_PLAYER);
        EXPECT_EQ(b.AddPlayer({0, 3}, &handle), ROLLBACK_INVALID_PLAYER);
        EXPECT_EQ(b.AddPlayer({1, 2}, &handle), ROLLBACK_OK);
        EXPECT_EQ(handle, 1);
        EXPECT_EQ(b.SetRandomInputs(random ? 1 : 0), ROLLBACK_OK);
        const uint8_t mine[2] = {0xA5, 0x5A};
        EXPECT_EQ(b.AddLocalInput(0, mine, 2), ROLLBACK_NOT_RUNNING);
        b.Poll();
        // Gathered over four frames, because a single random byte may well be zero.
        bool otherNonZero = false;
        for (int f = 0; f < 4; ++f) {
            ASSERT_EQ(b.AddLocalInput(0, mine, 2), ROLLBACK_OK);
            ASSERT_TRUE(game.Advance());
            EXPECT_EQ(game.lastInputs[0], 0xA5);
            EXPECT_EQ(game.lastInputs[1], 0x5A);
            otherNonZero = otherNonZero || game.lastInputs[2] != 0 || game.lastInputs[3] != 0;
            // Nobody submits input for player 1, so without random inputs its two bytes have to
            // stay zero.
            if (!random) {
                EXPECT_EQ(game.lastInputs[2] | game.lastInputs[3], 0);
            }
        }
        if (random) {
            EXPECT_TRUE(otherNonZero) << "player 1 reads random bytes";
        }
        // Holds with random inputs too: a replayed frame must get the same random bytes as its
        // first pass, or the two sums would differ.
        EXPECT_EQ(b.Mismatches(), 0);
    }
}

// The determinism check itself: a game whose state holds everything it
// depends on passes 600 frames with every frame simulated twice; one that
// reads a number from outside its state is caught at once.
TEST(SyncTestBackend, ADeterministicGamePassesAndALeakyOneIsCaught) {
    {
        CounterGame game;
        game.players = 2;
        SyncTestBackend b(&game, "tarnwick", 2, 2, false, false);
        game.backend = &b;
        b.Poll();
        testing::internal::CaptureStderr();
        for (int f = 0; f < 600; ++f) {
            // The casts wrap at 256, so the two bytes keep changing along different paths: frame
            // 100 sends 100 and 300 - 256 = 44.
            const uint8_t in[2] = {static_cast<uint8_t>(f), static_cast<uint8_t>(f * 3)};
            ASSERT_EQ(b.AddLocalInput(0, in, 2), ROLLBACK_OK);
            ASSERT_TRUE(game.Advance());
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(b.Mismatches(), 0);
        EXPECT_EQ(game.frame, 600);
        EXPECT_EQ(game.simulated, 600 + 599) << "every frame after the first simulated twice";
        // Frames count from 0, so the last of 600 is frame 599.
        EXPECT_EQ(b.GetConfirmedFrame(), 599);
    }
    CounterGame game;
    game.leaky = true;
    SyncTestBackend b(&game, "tarnwick", 1, 2, false, false);
    game.backend = &b;
    b.Poll();
    testing::internal::CaptureStderr();
    // The first pass of the second frame starts from sum 1 and adds 2, giving 3. A replay loads an
    // earlier sum but adds at least 3, so it ends at 4 or more and the checksums part.
    for (int f = 0; f < 3; ++f) ASSERT_TRUE(game.Advance());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(b.Mismatches(), 1);
    EXPECT_NE(err.find("Checksum for frame 2 does not match saved ("), std::string::npos) << err;
    // Stops the test when fewer than two titles were logged, since the next lines index both.
    ASSERT_GE(game.logged.size(), 2u);
    EXPECT_EQ(game.logged[0], "state-original.log");
    EXPECT_EQ(game.logged[1], "state-rollback.log");
    EXPECT_GE(game.compared, 1);
}

TEST(SyncTestBackend, FramesAroundASyncOnFrameAreNotChecked) {
    CounterGame game;
    game.leaky = true;
    // Every frame of this leaky game would fail a check, so a count of zero mismatches means that
    // no check was made at all.
    SyncTestBackend b(&game, "tarnwick", 1, 1, false, false);
    game.backend = &b;
    b.Poll();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(game.Advance());  // the first frame is never checked
    ASSERT_EQ(b.SyncOnFrame(1), ROLLBACK_OK);
    ASSERT_TRUE(game.Advance());
    ASSERT_TRUE(game.Advance());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.Mismatches(), 0) << err;
    // Captures the expected report to keep it out of the test output; only the count matters here.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(game.Advance());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(b.Mismatches(), 1) << "checked again after the two frames";
}

}  // namespace

}  // namespace RollbackBackends_test
