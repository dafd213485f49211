// Input recording and playback: the "-record" / "-playback" file and the
// input buffer that scripts record, save and replay.
#include "shell/input/IO_Record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Random.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Osprel_Functions.h"
#include "shell/CommandLine.h"
#include "shell/input/IO_Input.h"
#include "support/AsyncCapture.h"
#include "support/CaptureConsole.h"
#include "support/FileFixture.h"

namespace IO_Record_test {

namespace {

// Two recorders are tested here. The InputFile one is switched on by the command line and opens
// its file in IO_Init; the InputRecorder one is started and stopped by calls and keeps its frames
// in a buffer. IO_Update drives both, one frame per call.
class InputRecordTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        saved = DebugConsole;
        // The buffer recorder reports to DebugConsole. The file recorder reports to NormalConsole,
        // which the tests that need it redirect themselves.
        DebugConsole = &log;
        InputRecorder_Reset();
        async_test::Drop();
        // Cleared before IO_Init, which acts on these switches; a leftover one would start a file
        // recording or playback in every test.
        g_CommandLine.record = g_CommandLine.playback = false;
        g_CommandLine.recordFile.clear();
        IO_Init();
        IO_ClearPointerSlots();
        for (int d = 0; d < IO_DEVICE_COUNT; ++d) IO_SetTouchDevice(d, 0, 0, false);
        IO_SetPendingMousePosition(0, 0);
        // Makes the zero mouse position set above the current one before a test begins.
        IO_Update();
    }
    void TearDown() override {
        // Ends the file recording or playback while the fixture's folder still exists.
        IO_Shutdown();
        g_CommandLine.record = g_CommandLine.playback = false;
        g_CommandLine.recordFile.clear();
        InputRecorder_Reset();
        async_test::Drop();
        // The log is a member of this fixture, so the global pointer must stop referring to it
        // before the fixture is destroyed.
        DebugConsole = saved;
        FileTest::TearDown();
    }
    // A run under the given command-line switches.
    void StartRun(bool record, bool playback, const std::string& file) {
        // The switches take effect in IO_Init, so the previous run is shut down first and the new
        // values are in place before the next one starts.
        IO_Shutdown();
        g_CommandLine.record = record;
        g_CommandLine.playback = playback;
        g_CommandLine.recordFile = file;
        IO_Init();
    }
    // Keys 'A' then 'B' pressed and released over four frames, the mouse moving.
    static std::vector<std::string> ScriptedFrames() {
        std::vector<std::string> states;
        for (int f = 0; f < 4; ++f) {
            // The pending position is (0, 0), (10, 20), (20, 40) and (30, 60) in turn. Frame 0
            // presses A, frame 1 releases it, frame 2 presses mouse button 1, and frame 3 releases
            // it and types "hi".
            IO_SetPendingMousePosition(10 * f, 20 * f);
            if (f == 0) IO_KeyDownMessage('A', false);
            if (f == 1) IO_KeyUpMessage('A');
            if (f == 2) IO_MouseDownMessage(1, 5, 5);
            if (f == 3) {
                IO_MouseUpMessage(1, 5, 5);
                IO_TextInputMessage("hi");
            }
            IO_Update();
            // Taken after the update, as the messages above only become frame state there.
            states.push_back(Snapshot());
        }
        return states;
    }
    // What a game reads of the frame state.
    static std::string Snapshot() {
        char line[160];
        // The three digits are down, pressed and released, so A reads 110 in the frame it goes
        // down and 001 in the frame it goes up.
        std::snprintf(line, sizeof line, "A:%d%d%d B1:%d%d%d pos:%d,%d key:%d last:%d text:%s",
                      IO_KeyDown('A'), IO_KeyPressed('A'), IO_KeyReleased('A'), IO_ButtonDown(1, 0),
                      IO_ButtonPressed(1, 0), IO_ButtonReleased(1, 0), IO_GetWindowX(0), IO_GetWindowY(0),
                      IO_GetKeyboardKey(), IO_GetLastKey(), IO_GetKeyboardString());
        return line;
    }
    static long FileSize(const std::string& path) {
        std::error_code ec;
        const auto n = std::filesystem::file_size(path, ec);
        // A missing file gives -1 instead of an exception, so a failed recording shows up as a
        // wrong size.
        return ec ? -1 : static_cast<long>(n);
    }

    CaptureConsole log;
    tagIConsole* saved = nullptr;
};

TEST_F(InputRecordTest, RecordFileThenPlaybackGivesTheSameFrames) {
    const std::string path = root + "/input.rec";
    StartRun(true, false, path);
    const std::vector<std::string> recorded = ScriptedFrames();
    // The run is ended before the size is read, so that buffered frames have reached the file.
    // Four frames of 5146 bytes make 20584; the update in SetUp is not among them, as recording
    // began in StartRun.
    IO_Shutdown();
    EXPECT_EQ(FileSize(path), 4L * INPUT_RECORD_FRAME_SIZE);

    StartRun(false, true, path);
    // Live messages are ignored while playing back.
    IO_KeyDownMessage('B', false);
    std::vector<std::string> replayed;
    for (int f = 0; f < 4; ++f) {
        IO_Update();
        replayed.push_back(Snapshot());
    }
    EXPECT_EQ(replayed, recorded);
    EXPECT_EQ(recorded[0].substr(0, 6), "A:110 ");
    EXPECT_EQ(recorded[1].substr(0, 6), "A:001 ");

    // At the end of the file down flags stay, edges clear.
    IO_Update();
    EXPECT_FALSE(IO_ButtonReleased(1, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    EXPECT_FALSE(IO_KeyDown('B'));
}

TEST_F(InputRecordTest, RecordAndPlaybackTogetherPlaysAndWritesNothing) {
    const std::string path = root + "/input.rec";
    StartRun(true, false, path);
    ScriptedFrames();
    IO_Shutdown();
    const long before = FileSize(path);

    StartRun(true, true, path);
    EXPECT_TRUE(InputFile_IsPlayback());
    EXPECT_FALSE(InputFile_IsRecording());
    // Two updates more than the file has frames, so running past the end is covered too. Playback
    // wins over recording, and the file keeps its size.
    for (int f = 0; f < 6; ++f) IO_Update();
    IO_Shutdown();
    EXPECT_EQ(FileSize(path), before);
}

TEST_F(InputRecordTest, EmptyOrMissingPlaybackFileGivesNoInput) {
    const std::string empty = root + "/empty.rec";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    for (const std::string& path : {empty, root + "/missing.rec"}) {
        StartRun(false, true, path);
        IO_KeyDownMessage('A', false);
        IO_MouseDownMessage(1, 3, 3);
        IO_Update();
        IO_Update();
        EXPECT_FALSE(IO_KeyDown('A')) << path;
        EXPECT_FALSE(IO_ButtonDown(1, 0)) << path;
    }
}

// A recording that cannot be used is said at start-up, in a line that names
// the file and what is wrong with it.
TEST_F(InputRecordTest, UnusableRecordingFilesAreSaid) {
    const std::string empty = root + "/empty.rec";
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const std::string torn = root + "/torn.rec";
    {
        FILE* f = std::fopen(torn.c_str(), "wb");
        // One whole frame and 10 bytes of a second, 5156 bytes in all, which is what the expected
        // message below counts.
        std::vector<uint8_t> bytes(INPUT_RECORD_FRAME_SIZE + 10, 0);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The record flag picks the switch: true runs the path with -record, false with -playback.
    struct Case {
        bool record;
        std::string path;
        std::string said;
    };
    const Case cases[] = {
        {false, "", "-playback needs a path: the recording to play back, as in -playback FILE\n"},
        {true, "", "-record needs a path: the recording to write, as in -record FILE\n"},
        {false, root + "/missing.rec", "Unable to open the recording for playback: " + root + "/missing.rec (no such file)\n"},
        {false, root, "Unable to open the recording for playback: " + root + " (a folder, not a file)\n"},
        {false, empty, "The recording " + empty + " is empty: there is no frame to play back\n"},
        {false, torn, "The recording " + torn + " ends inside a frame: it holds 1 whole frames of 5146 bytes and 10 bytes more\n"},
        {true, root + "/no-such-folder/run.rec",
         "Unable to open the recording for recording: " + root + "/no-such-folder/run.rec (no such folder)\n"},
        {true, root, "Unable to open the recording for recording: " + root + " (a folder, not a file)\n"},
    };
    tagIConsole* normal = NormalConsole;
    for (const Case& c : cases) {
        // A fresh capture for each case, so the whole text can be compared. The shutdown of the
        // previous case runs inside StartRun as well, so it must not print anything either.
        CaptureConsole said;
        NormalConsole = &said;
        StartRun(c.record, !c.record, c.path);
        // Put back before the capture goes out of scope at the end of the loop body.
        NormalConsole = normal;
        EXPECT_EQ(said.text, c.said) << c.path;
    }
    // A usable file says nothing.
    CaptureConsole said;
    NormalConsole = &said;
    StartRun(true, false, root + "/fine.rec");
    IO_Update();
    NormalConsole = normal;
    EXPECT_EQ(said.text, "");
}

// A recording whose writes fail (a full disk) says so once, with the frames it
// kept, and writes nothing more.
TEST_F(InputRecordTest, ARecordingCutShortByAFullDiskSaysSo) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    tagIConsole* normal = NormalConsole;
    CaptureConsole said;
    NormalConsole = &said;
    // On Linux /dev/full opens normally and then fails each write with "no space left", so the
    // error arises while frames are written and not at start-up.
    StartRun(true, false, "/dev/full");
    // Four updates against one expected line: a message for each failed frame would make the
    // comparison fail.
    for (int f = 0; f < 4; ++f) IO_Update();
    NormalConsole = normal;
    EXPECT_TRUE(InputFile_IsCutShort());
    EXPECT_EQ(said.text, "The recording /dev/full was cut short after 0 frames: No space left on device\n");
}

TEST_F(InputRecordTest, ShortFrameAppliesOnlyItsWholeFields) {
    uint8_t frame[INPUT_RECORD_FRAME_SIZE] = {};
    frame[0] = 'x';                 // last character
    frame[4112 + 'A'] = 1;          // key A down
    frame[4960] = 1;                // device 0 button 1 down: cut off below
    // The flag for A is at byte 4112 + 65 = 4177, inside the 4200 bytes given, but its field runs
    // on past them and is skipped as a whole. With 4900 bytes that field is complete, while button
    // 1 at byte 4960 is still cut off.
    InputFile_DecodeFrame(frame, 4200);
    EXPECT_EQ(IO_GetLastChar(), static_cast<uint32_t>('x'));
    EXPECT_FALSE(IO_KeyDown('A'));  // the key-down field is not whole
    InputFile_DecodeFrame(frame, 4900);
    EXPECT_TRUE(IO_KeyDown('A'));
    EXPECT_FALSE(IO_ButtonDown(1, 0));
}

// ---- the input buffer ----

TEST_F(InputRecordTest, ContentFlagsDecideWhatEachFrameHolds) {
    struct Case {
        int32_t flags;
        int32_t bytesPerFrame;
    };
    // A device is 21 words; the keyboard 2 + 768 + 3 words.
    const Case cases[] = {{0, 0}, {1, 84}, {2, 840}, {3, 840}, {4, 3092}, {5, 84 + 3092}, {7, 840 + 3092}};
    for (const Case& c : cases) {
        // Needed in each round, because a start is refused while a recording is running.
        InputRecorder_Reset();
        InputRecorder_StartRecording(c.flags);
        ASSERT_TRUE(InputRecorder_IsRecording());
        IBuffer* b = Buffer_Get(InputRecorder_RecordBuffer());
        ASSERT_NE(b, nullptr);
        // The position right after the start is the size of the header; taking it off leaves just
        // the bytes of the frames.
        const int32_t header = b->Tell();
        IO_Update();
        IO_Update();
        EXPECT_EQ(b->Tell() - header, 2 * c.bytesPerFrame) << "flags " << c.flags;
        // Frames are counted even with flags 0, where they add no bytes.
        EXPECT_EQ(InputRecorder_FrameTotal(), 2);
    }
}

TEST_F(InputRecordTest, RefusedStartsLeaveTheRecordingAlone) {
    InputRecorder_StartRecording(1);
    IO_Update();
    const int32_t buffer = InputRecorder_RecordBuffer();
    // The refused start asks for other content, so a change of flags, buffer or frame count would
    // show below.
    InputRecorder_StartRecording(4);
    EXPECT_EQ(log.text, "Input already recording, can't record\n");
    EXPECT_EQ(InputRecorder_ContentFlags(), 1);
    EXPECT_EQ(InputRecorder_RecordBuffer(), buffer);
    EXPECT_EQ(InputRecorder_FrameTotal(), 1);

    log.text.clear();
    InputRecorder_StartPlayback();
    EXPECT_EQ(log.text, "Input already recording, can't playback\n");

    // A script deleted the buffer under the recorder.
    log.text.clear();
    // The recorder keeps the buffer's id and looks it up when it needs it, so a deleted buffer is
    // reported by both the next frame and the save.
    Buffer_Delete(buffer);
    IO_Update();
    EXPECT_EQ(log.text, "Unable to find RecordBuffer, can't record frame\n");
    log.text.clear();
    InputRecorder_Save("rec.bin");
    EXPECT_EQ(log.text, "Unable to find RecordBuffer, can't save recording\n");
}

TEST_F(InputRecordTest, ReplayReproducesRandomNumbersAndFrames) {
    Random_SetSeed(1234);
    // Moves the generator on from its seed, so the replay matches only if its position is restored
    // and not just the seed.
    for (int i = 0; i < 7; ++i) Random_Next();
    InputRecorder_StartRecording(INPUT_RECORD_DEVICE0 | INPUT_RECORD_KEYBOARD);
    std::vector<uint32_t> numbers;
    std::vector<std::string> recorded;
    // The range is evaluated once, so all four frames run before the first number is drawn. The
    // replay draws one after each frame, so the two sequences agree only as long as IO_Update
    // draws none itself.
    for (const std::string& s : ScriptedFrames()) {
        recorded.push_back(s);
        numbers.push_back(Random_Next());
    }
    InputRecorder_Save("run.rec");
    // Saving also ends the recording and gives up its buffer.
    EXPECT_EQ(InputRecorder_RecordBuffer(), -1);
    EXPECT_FALSE(InputRecorder_IsRecording());
    EXPECT_TRUE(std::filesystem::exists(save + "run.rec"));

    // Another seed and cleared input, so whatever matches afterwards has come from the recording.
    Random_SetSeed(99);
    IO_Clear();
    log.text.clear();
    InputRecorder_Load("run.rec");
    EXPECT_EQ(log.text, "Found input playback of 4 frames \n");
    InputRecorder_StartPlayback();
    std::vector<uint32_t> replayedNumbers;
    std::vector<std::string> replayed;
    for (int f = 0; f < 4; ++f) {
        IO_Update();
        // Snapshot only reads state, so calling it twice in one frame gives the same line.
        replayed.push_back(Snapshot().substr(0, Snapshot().find(" text:")));
        replayedNumbers.push_back(Random_Next());
    }
    for (std::string& s : recorded) s = s.substr(0, s.find(" text:"));  // typed text is not in a record
    EXPECT_EQ(replayed, recorded);
    EXPECT_EQ(replayedNumbers, numbers);

    // The next frame finds the end: message, playing off, one System Event.
    log.text.clear();
    IO_Update();
    EXPECT_FALSE(InputRecorder_IsPlaying());
    EXPECT_NE(log.text.find("Ending playback as we have reached the end of the buffer"), std::string::npos);
    const auto events = async_test::Pending();
    // Exactly one event is expected, so a script hears of the end once.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 75);
    ASSERT_NE(events[0].Find("type"), nullptr);
    EXPECT_EQ(events[0].Find("type")->text, "ReplayPlaybackStopped");
}

TEST_F(InputRecordTest, HeaderOnlyRecordingEndsAtItsFirstFrame) {
    // With flags 0 the update below stores no frame data, so playback meets the end of the buffer
    // in its first update.
    InputRecorder_StartRecording(0);
    IO_Update();
    InputRecorder_Save("empty.rec");
    InputRecorder_Load("empty.rec");
    InputRecorder_StartPlayback();
    IO_Update();
    EXPECT_FALSE(InputRecorder_IsPlaying());
    EXPECT_EQ(async_test::Pending().size(), 1u);
}

TEST_F(InputRecordTest, LoadFailuresAreReportedAndPlaybackSaysSo) {
    InputRecorder_Load("nothing.rec");
    EXPECT_EQ(log.text, "Unable to load file unable to playback input nothing.rec\n");
    InputRecorder_StartPlayback();
    // Drops whatever the load and the start logged, leaving just the message of the frame that
    // finds no buffer.
    log.text.clear();
    IO_Update();
    EXPECT_EQ(log.text, "Unable to find PlayBuffer, can't playback frame\n");

    // A recording of another version.
    InputRecorder_Reset();
    const int32_t b = Buffer_New(64, eBuffer_Grow, 1);
    RValue v;
    // A lone version number, one below the 20817 the loader expects, is enough: the mismatch is
    // found without any further header fields.
    v.InitReal(20816);
    Buffer_Get(b)->Write(eBuffer_S32, &v);
    int32_t length = 0;
    uint8_t* packed = Buffer_Get(b)->Compress(0, 4, &length);
    ASSERT_NE(packed, nullptr);
    log.text.clear();
    // True although the version is refused: the result tells whether the bytes could be unpacked,
    // and the mismatch is only logged. The junk bytes below, which cannot be unpacked, give false.
    EXPECT_TRUE(InputRecorder_LoadFromMemory(packed, static_cast<size_t>(length)));
    // The compressed block belongs to the caller and is freed once the loader has unpacked it.
    MemFree(packed);
    Buffer_Delete(b);
    EXPECT_EQ(log.text, "Version mismatch in input playback 20816 to 20817 \n");
    InputRecorder_StartPlayback();
    IO_Update();
    EXPECT_FALSE(InputRecorder_IsPlaying());

    // Bytes that are no zlib stream.
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(InputRecorder_LoadFromMemory(junk, sizeof junk));
}

TEST_F(InputRecordTest, BuiltinsDriveTheRecorder) {
    // Registers the functions that Call looks up by name.
    InitPlatformFunctions();
    Call("nbl_record_input_playback", {testvalues::Num(4)});
    EXPECT_TRUE(InputRecorder_IsRecording());
    IO_Update();
    Call("nbl_save_input_playback", {testvalues::Str("b.rec")});
    EXPECT_FALSE(InputRecorder_IsRecording());
    // This one call both loads the file and starts playing, which takes InputRecorder_Load and
    // InputRecorder_StartPlayback elsewhere.
    Call("nbl_input_playback", {testvalues::Str("b.rec")});
    EXPECT_TRUE(InputRecorder_IsPlaying());
    EXPECT_EQ(InputRecorder_FrameTotal(), 1);
    EXPECT_EQ(InputRecorder_ContentFlags(), 4);
}

}  // namespace

}  // namespace IO_Record_test
