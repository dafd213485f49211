// Sounds made at run time on the offline device with the manual clock:
// buffer sounds (lengths, rate clamps, refusals, the buffer's use count, a
// resize under a playing sound), play queues (rate clamps, buffers in order
// on the rendered samples, their Audio Playback events), streams, and the
// handlers' "-noaudio" answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/Audio_BufferSound.h"
#include "audio/SoundSupport.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "data/buffer/Buffer_Table.h"
#include "functions/Function/Function_Sound.h"
#include "platform/Files.h"
#include "script/Code_Function.h"
#include "support/AsyncCapture.h"
#include "support/BuiltinCalls.h"
#include "support/Values.h"

namespace BufferSounds_test {

using namespace sound_test;

namespace {

// Fixture for the tests below. SetUp does not start the sound system: each test calls Start
// itself, so it can first lay out folders or ask for the no-audio mode with Start(true). Time
// passes only as far as the test renders periods, so what Left returns can be checked frame by
// frame.
class BufferSounds : public SoundSystem {
protected:
    // Many tests provoke script errors on purpose, so errors are suppressed for the whole test and
    // checked through Error_RaisedCount and Error_LastRaised instead.
    void SetUp() override {
        SoundSystem::SetUp();
        Error_SetSuppressed(true);
    }
    // The order matters: sounds hold counts on buffers, so the sound system goes down while the
    // buffers still exist, and Buffer_DeleteAll comes last. Dropping the captured events after the
    // base teardown also clears any that the teardown itself posts, so the next test starts with
    // none.
    void TearDown() override {
        SoundSystem::TearDown();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        async_test::Drop();
        Buffer_DeleteAll();
    }
    // A fixed buffer of `count` samples of the format, each `value`.
    int32_t Filled(int32_t format, int32_t count, int value, int type = eBuffer_Fixed) {
        // `count` is in samples, not frames: a stereo sound needs two per frame, so 24000 S16
        // samples make 48000 bytes and 12000 stereo frames.
        const int32_t bytes = count * (format == AUDIO_BUFFER_S16 ? 2 : 1);
        const int32_t index = Buffer_New(bytes, type, 1);
        IBuffer* b = Buffer_Get(index);
        for (int32_t i = 0; i < count; ++i) {
            if (format == AUDIO_BUFFER_S16) {
                const int16_t v = static_cast<int16_t>(value);
                // Data() is addressed in bytes, so the two-byte sample is copied in rather than
                // written through a cast pointer, which would depend on alignment.
                std::memcpy(b->Data() + 2 * i, &v, 2);
            } else {
                // Unsigned 8-bit audio is silent at 128, so a value of 200 renders above zero. A
                // fill of 128 would be silence, which Span could not find.
                b->Data()[i] = static_cast<uint8_t>(value);
            }
        }
        return index;
    }
    // The left channel of `periods` device periods.
    std::vector<float> Left(int periods) {
        // Each call renders further periods from where the last one stopped, so results of
        // successive calls can be joined into one continuous signal. Period returns interleaved
        // left and right samples, hence the step of two.
        std::vector<float> left;
        for (int i = 0; i < periods; ++i) {
            const std::vector<float> out = Period();
            for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
        }
        return left;
    }
    // Device frames (48000 Hz) that `frames` source frames at `rate` last: the
    // mixer steps by the rate's ratio in 14-bit fixed point, truncated.
    static size_t DeviceFrames(int64_t frames, int64_t rate) {
        // Truncating the step makes sounds last slightly longer than the plain ratio says. At
        // 16000 Hz the step is 5461 (from 5461.33), so 3200 frames last 9601 device frames, not
        // 9600. At 1000 Hz it is 341, and 1000 frames last 48047. The division rounds up because a
        // partly used last step still yields a frame.
        const int64_t step = rate * 16384 / 48000;
        return static_cast<size_t>((frames * 16384 + step - 1) / step);
    }
    // Frames from the first non-silent one to the last, inclusive.
    static size_t Span(const std::vector<float>& s, size_t* first = nullptr) {
        // Only exact zeros count as silence, and zeros between the two ends are included in the
        // span. For an all-silent signal both indexes stop at the size, so the result is 0 and
        // `first` is one past the end; check the span before indexing with it.
        size_t a = 0;
        while (a < s.size() && s[a] == 0.0f) ++a;
        size_t b = s.size();
        while (b > a && s[b - 1] == 0.0f) --b;
        if (first != nullptr) *first = a;
        return b - a;
    }
};

// The length in seconds is the bytes used, divided by the bytes per frame and by the clamped rate.
// The second case gives 48000 / 4 / 8000 = 1.5, and the last gives 12000 / 4 / 12000 = 0.25. A
// length of 0 means everything from the offset to the end.
TEST_F(BufferSounds, LengthsFollowTheBytesTheFormatAndTheClampedRate) {
    Start();
    struct Case {
        int32_t format, bytes, rate, channels, offset, length;
        double seconds;
    } cases[] = {
        {AUDIO_BUFFER_S16, 48000, 12000, AUDIO_STEREO, 0, 0, 1.0},      // 12000 stereo frames
        {AUDIO_BUFFER_S16, 48000, 100, AUDIO_STEREO, 0, 0, 1.5},        // the rate becomes 8000
        {AUDIO_BUFFER_U8, 48000, 96000, AUDIO_MONO, 0, 0, 1.0},         // the rate becomes 48000
        {AUDIO_BUFFER_S16, 48000, 16000, AUDIO_3D, 0, 0, 1.5},          // 3d plays mono
        {AUDIO_BUFFER_S16, 48000, 12000, AUDIO_STEREO, 24000, 0, 0.5},  // from the offset to the end
        {AUDIO_BUFFER_S16, 48000, 12000, AUDIO_STEREO, -5, 12000, 0.25},  // a negative offset is 0
    };
    for (const Case& c : cases) {
        const int32_t buffer = Buffer_New(c.bytes, eBuffer_Fixed, 1);
        // The call takes offset and length before channels, while the table lists channels first;
        // keep this in mind when adding a case.
        const int32_t id = Audio_CreateBufferSound(buffer, c.format, c.rate, c.offset, c.length, c.channels);
        ASSERT_GE(id, 100000) << c.rate << " " << c.offset;
        const cAudio_Sound* s = Audio_GetSound(id);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->length, c.seconds, 1e-6) << c.rate << " " << c.offset;
        EXPECT_EQ(s->channels, c.channels == AUDIO_STEREO ? 2 : 1);
        EXPECT_EQ(s->sourceBuffer, buffer);
        // Every case has a buffer of its own, so one sound means a count of exactly 1.
        EXPECT_EQ(Buffer_Get(buffer)->refCount, 1);
    }
    // Slots are reused: the first free one is taken before the table grows.
    EXPECT_EQ(Audio_FreeBufferSound(100002), 1);
    // The six cases took ids 100000 to 100005, so the freed third slot is handed out again under
    // the same id. An id kept after its sound was freed can therefore come to name a different
    // sound.
    EXPECT_EQ(Audio_CreateBufferSound(Buffer_New(16, eBuffer_Fixed, 1), 1, 8000, 0, 0, 0), 100002);
}

// There are two kinds of refusal: some raise a script error, others only write to the console.
// Each case expects one of the two, and every refusal returns -1.
TEST_F(BufferSounds, RefusalsSayWhyAndMakeNothing) {
    Start();
    const int32_t fixed = Buffer_New(100, eBuffer_Fixed, 1);
    const int32_t grow = Buffer_New(100, eBuffer_Grow, 1);
    const int32_t empty = Buffer_New(0, eBuffer_Fixed, 1);
    struct Case {
        int32_t buffer, format, offset, length, channels;
        // The console text is searched for as a part of the output, while the error must match in
        // full.
        std::string console;
        const char* error;
    } cases[] = {
        {fixed, 2, 0, 0, 0, "", "audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)"},
        {99, 1, 0, 0, 0, "audio_create_buffer_sound: Invalid buffer id: 99\n", ""},
        {grow, 1, 0, 10, 0, "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n", ""},
        {empty, 1, 0, 0, 0, "audio_create_buffer_sound: not queueing data, buffer " + std::to_string(empty) + " is empty\n", ""},
        {fixed, 1, 0, 0, 3, "", "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d"},
        {fixed, 1, 60, 41, 0, "audio_create_buffer_sound: not enough data in buffer to create sound with offset 60 length 41\n", ""},
        {fixed, 1, 100, 0, 0, "audio_create_buffer_sound: can't create buffer from this data", ""},
        {fixed, 4, 0, 99, 0, "audio_create_buffer_sound: can't create buffer from this data", ""},  // half a sample
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a message left by an earlier refusal cannot satisfy the
        // search.
        console.text.clear();
        const int before = Error_RaisedCount();
        EXPECT_EQ(Audio_CreateBufferSound(c.buffer, c.format, 8000, c.offset, c.length, c.channels), -1) << c.console << c.error;
        if (!c.console.empty()) {
            EXPECT_NE(console.text.find(c.console), std::string::npos) << console.text;
        }
        if (*c.error != '\0') {
            EXPECT_EQ(Error_RaisedCount(), before + 1);
            EXPECT_STREQ(Error_LastRaised(), c.error);
        } else {
            // A refusal that only writes to the console must not raise a script error as well.
            EXPECT_EQ(Error_RaisedCount(), before) << Error_LastRaised();
        }
    }
    // The table may have grown, but no slot may hold a sound after a refusal. The counts below
    // show the same for the buffers: a refused call keeps no hold on a buffer, even a valid one
    // such as `fixed`.
    for (cAudio_Sound* s : Audio_BufferSoundTable()) EXPECT_EQ(s, nullptr);
    for (int32_t b : {fixed, grow, empty}) EXPECT_EQ(Buffer_Get(b)->refCount, 0);
}

// Each sound holds one count on its buffer, so two sounds on the same buffer make 2.
TEST_F(BufferSounds, FreeingGivesTheBufferBackOnceAndNeverCountsBelowZero) {
    Start();
    const int32_t buffer = Filled(AUDIO_BUFFER_S16, 8000, 1000);
    const int32_t a = Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0);
    const int32_t b = Audio_CreateBufferSound(buffer, 4, 8000, 0, 0, 0);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 2);
    EXPECT_EQ(Audio_FreeBufferSound(a), 1);
    // The second free of the same id answers 0 and must leave the count alone; the check for 1
    // below would fail if it were given back twice. The other two ids name no sound: 99 lies below
    // the buffer sounds' range and 150000 was never handed out.
    EXPECT_EQ(Audio_FreeBufferSound(a), 0);
    EXPECT_EQ(Audio_FreeBufferSound(99), 0);
    EXPECT_EQ(Audio_FreeBufferSound(150000), 0);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 1);
    // A count already at 0 (the buffer's users were miscounted) stays at 0.
    Buffer_Get(buffer)->refCount = 0;
    console.text.clear();
    // The free still succeeds and removes the sound; the miscount is only reported on the console.
    EXPECT_EQ(Audio_FreeBufferSound(b), 1);
    EXPECT_NE(console.text.find("Decrementing buffer ref count to less than zero\n"), std::string::npos);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 0);
}

TEST_F(BufferSounds, AStereoBufferAtTwelveKilohertzPlaysOneSecondOnTheRenderedFrames) {
    Start();
    const int32_t buffer = Filled(AUDIO_BUFFER_S16, 24000, 8000);  // 12000 stereo frames
    const int32_t id = Audio_CreateBufferSound(buffer, AUDIO_BUFFER_S16, 12000, 0, 0, AUDIO_STEREO);
    ASSERT_GE(id, 100000);
    ASSERT_GT(Audio_PlaySound(AudioPlayParams::Plain(id, 1, false)), 0);
    const std::vector<float> left = Left(34);
    size_t first = 0;
    // 12000 Hz is a quarter of the device rate, so the step is exactly 4096 and nothing is lost to
    // truncation: 12000 frames become 48000.
    EXPECT_EQ(Span(left, &first), 48000u);
    // The sound has to begin within the first period rendered after the play call.
    EXPECT_LT(first, static_cast<size_t>(kPeriod));
    ASSERT_EQ(Ended().size(), 1u);
    EXPECT_EQ(Ended()[0].soundId, id);
}

TEST_F(BufferSounds, ResizingTheBufferUnderAPlayingSoundKeepsTheSamplesItReads) {
    Start();
    const int32_t buffer = Filled(AUDIO_BUFFER_S16, 9600, 4000);  // 0.2 s mono at 48000
    const int32_t id = Audio_CreateBufferSound(buffer, AUDIO_BUFFER_S16, 48000, 0, 0, AUDIO_MONO);
    ASSERT_GT(Audio_PlaySound(AudioPlayParams::Plain(id, 1, false)), 0);
    // One period is rendered first, so the resize happens while the sound is part way through its
    // samples.
    std::vector<float> left = Left(1);
    // The buffer shrinks and its old block would be freed: the sound keeps it.
    Buffer_Get(buffer)->Resize(16);
    // The new block is zeroed so that a sound reading from it would go silent and shorten the span
    // measured below.
    std::memset(Buffer_Get(buffer)->Data(), 0, 16);
    const std::vector<float> rest = Left(8);
    left.insert(left.end(), rest.begin(), rest.end());
    size_t first = 0;
    // At 48000 Hz one source frame makes one device frame, so all 9600 samples must show up in
    // spite of the resize.
    EXPECT_EQ(Span(left, &first), 9600u);
    // The buffer was filled with one value, so two samples far apart must be equal. The span alone
    // would not notice wrong samples that are not zero.
    EXPECT_FLOAT_EQ(left[first + 5000], left[first + 9000]);
    // The sound still gives its count back to the resized buffer.
    EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 0);
}

// Queues accept lower rates than buffer sounds do: the floor here is 1000 Hz, where a buffer
// sound's rate is raised to 8000. The ceiling of 48000 is the same.
TEST_F(BufferSounds, QueueRatesClampAndAQueueAtFiveHundredHertzPlaysAtOneThousand) {
    Start();
    struct Case {
        int32_t rate, expected;
    } cases[] = {{500, 1000}, {96000, 48000}, {1000, 1000}, {22050, 22050}};
    for (const Case& c : cases) {
        const int32_t q = Audio_CreatePlayQueue(AUDIO_BUFFER_U8, c.rate, AUDIO_MONO);
        ASSERT_GE(q, 200000);
        EXPECT_EQ(Audio_GetSound(q)->sampleRate, c.expected);
        EXPECT_NE(console.text.find("create queue " + std::to_string(q) + "\n"), std::string::npos);
    }
    // 1000 unsigned bytes at 1000 Hz: one second of the device's frames.
    const int32_t buffer = Filled(AUDIO_BUFFER_U8, 1000, 200);
    // 200000 is the first queue made above, the one asked for at 500 Hz, so this plays at the
    // clamped 1000 Hz.
    ASSERT_GT(Audio_QueueBufferSound(200000, buffer, 0, 0), 0);
    ASSERT_GT(Audio_PlaySound(AudioPlayParams::Plain(200000, 1, false)), 0);
    // With the truncated step this comes to 48047 device frames, slightly more than a second.
    EXPECT_EQ(Span(Left(34)), DeviceFrames(1000, 1000));
    // Refusals of queue creation are script errors.
    const int before = Error_RaisedCount();
    EXPECT_EQ(Audio_CreatePlayQueue(2, 8000, 0), -1);
    EXPECT_STREQ(Error_LastRaised(), "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    EXPECT_EQ(Audio_CreatePlayQueue(1, 8000, 5), -1);
    EXPECT_STREQ(Error_LastRaised(), "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    EXPECT_EQ(Error_RaisedCount(), before + 2);
}

TEST_F(BufferSounds, AQueuePlaysItsBuffersInOrderAndReportsEachOnce) {
    Start();
    const int32_t q = Audio_CreatePlayQueue(AUDIO_BUFFER_S16, 16000, AUDIO_MONO);
    // 0.1 s each: 4800 device frames; positive, then negative.
    const int32_t a = Filled(AUDIO_BUFFER_S16, 1600, 6000);
    const int32_t b = Filled(AUDIO_BUFFER_S16, 1600, -6000);
    const int32_t c = Filled(AUDIO_BUFFER_S16, 1600, 3000);
    // The first buffer queued gives the queue a voice, and later ones join it and return the same
    // id. Queueing also takes a count on the buffer, so it is held until it has been played or the
    // queue is freed.
    const int32_t voice = Audio_QueueBufferSound(q, a, 0, 0);
    ASSERT_GT(voice, 0);
    EXPECT_EQ(Audio_QueueBufferSound(q, b, 0, 0), voice);
    EXPECT_EQ(Buffer_Get(a)->refCount, 1);
    // Queued but not started: nothing plays until the queue's id is played.
    EXPECT_EQ(Span(Left(2)), 0u);
    // Playing the queue's id starts its voice (which takes a new id).
    const int32_t playing = Audio_PlaySound(AudioPlayParams::Plain(q, 1, false));
    // Code that keeps the id returned by queueing must switch to this one once the queue is
    // played.
    ASSERT_EQ(playing, voice + 1);
    const std::vector<float> left = Left(8);
    size_t first = 0;
    // The expected 9601 frames treat both buffers as a single run of 3200. Rounding each buffer up
    // on its own would give 4801 twice, 9602 in all, so the fractional position has to carry over
    // from one buffer to the next.
    EXPECT_EQ(Span(left, &first), DeviceFrames(3200, 16000));
    EXPECT_GT(left[first + 100], 0.0f);
    // The change from positive to negative falls near frame 4800, so the samples at 4700 and 4900
    // lie just on either side of it and prove the order.
    EXPECT_GT(left[first + 4700], 0.0f);
    EXPECT_LT(left[first + 4900], 0.0f);
    EXPECT_LT(left[first + 9500], 0.0f);
    std::vector<async_test::Captured> events = async_test::Pending();
    ASSERT_EQ(events.size(), 2u);
    const int32_t order[2] = {a, b};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].subtype, AUDIO_PLAYBACK_EVENT);
        EXPECT_EQ(events[i].Find("queue_id")->real, q);
        EXPECT_EQ(events[i].Find("buffer_id")->real, order[i]);
        // 0 marks a buffer that was played to its end, as opposed to one handed back because its
        // queue was freed.
        EXPECT_EQ(events[i].Find("queue_shutdown")->real, 0);
    }
    // Played buffers went back: their sounds are freed, the buffers free to delete.
    EXPECT_EQ(Buffer_Get(a)->refCount, 0);
    EXPECT_EQ(Buffer_Get(b)->refCount, 0);
    for (cAudio_Sound* s : Audio_BufferSoundTable()) EXPECT_EQ(s, nullptr);
    // Freeing the queue with a buffer still queued reports it with the shutdown
    // mark and the queue's full id.
    async_test::Drop();
    // The queue has played out but kept its voice, so queueing again returns the id from the last
    // play. The 800 is in bytes, which is 400 samples.
    EXPECT_EQ(Audio_QueueBufferSound(q, c, 0, 800), playing);
    EXPECT_EQ(Audio_FreePlayQueue(q), 1);
    events = async_test::Pending();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Find("queue_id")->real, q);
    EXPECT_EQ(events[0].Find("buffer_id")->real, c);
    EXPECT_EQ(events[0].Find("queue_shutdown")->real, 1);
    EXPECT_EQ(Buffer_Get(c)->refCount, 0);
    EXPECT_EQ(Audio_FreePlayQueue(q), 0);
    EXPECT_EQ(Audio_GetSound(q), nullptr);
}

TEST_F(BufferSounds, QueueingRefusalsAndAVoiceTakenByAnotherSound) {
    Start();
    const int32_t buffer = Filled(AUDIO_BUFFER_U8, 800, 200);
    console.text.clear();
    EXPECT_EQ(Audio_QueueBufferSound(200005, buffer, 0, 0), -1);
    EXPECT_NE(console.text.find("audio_queue_buffer_sound: Invalid queue id: 200005\n"), std::string::npos);
    EXPECT_EQ(Audio_QueueBufferSound(100000, buffer, 0, 0), -1);  // a buffer sound is no queue
    const int32_t q = Audio_CreatePlayQueue(AUDIO_BUFFER_U8, 8000, AUDIO_MONO);
    console.text.clear();
    // The message names -1, the id of the buffer sound that could not be made, and not the 77 that
    // was passed in.
    EXPECT_EQ(Audio_QueueBufferSound(q, 77, 0, 0), -1);
    EXPECT_NE(console.text.find("audio_queue_buffer_sound: Invalid buffer sound id: -1\n"), std::string::npos);
    // A played-out queue's voice may be given to another sound; the queue
    // then takes a voice again (here the same free record, with a new id).
    const int32_t first = Audio_QueueBufferSound(q, buffer, 0, 0);
    ASSERT_GT(Audio_PlaySound(AudioPlayParams::Plain(q, 1, false)), 0);
    // 800 bytes at 8000 Hz last about 4800 device frames, which four periods cover, so the queue
    // has run dry here.
    Left(4);
    CNoise* qv = Audio_GetSound(q)->queueVoice;
    ASSERT_NE(qv, nullptr);
    // A queue may use its stored voice only while that voice still carries the queue's own sound
    // id. Changing the id imitates another sound having taken the record, and the next queueing
    // must notice it.
    qv->soundId = 100099;  // as if reallocated
    const int32_t again = Audio_QueueBufferSound(q, buffer, 0, 0);
    EXPECT_GT(again, first);
    ASSERT_NE(Audio_GetSound(q)->queueVoice, nullptr);
    EXPECT_EQ(Audio_GetSound(q)->queueVoice->soundId, static_cast<uint32_t>(q));
    EXPECT_EQ(static_cast<int32_t>(Audio_GetSound(q)->queueVoice->id), again);
}

TEST_F(BufferSounds, StreamsComeFromTheSaveAreaOrTheGameFolder) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders.
    const fs::path root = fs::temp_directory_path() / ("tw_streams_" + std::to_string(::getpid()));
    fs::create_directories(root / "game");
    fs::create_directories(root / "save" / "StreamGame");
    File_SetGameFolder((root / "game").string().append("/").c_str());
    // XDG_DATA_HOME is the base folder for user data, so the save area falls inside the temporary
    // tree, under the game's name, and not in the real home folder.
    setenv("XDG_DATA_HOME", (root / "save").c_str(), 1);
    File_SetRoaming(false);
    File_ResetSaveArea();
    File_SetGameName("StreamGame");
    // The unnamed stream is closed at the end of the statement, so the file is complete on disk
    // before it is looked up. Its content is no valid Ogg data: creating a stream needs the file
    // to exist, not to decode.
    std::ofstream(root / "game" / "music.ogg") << "x";
    std::ofstream(root / "save" / "StreamGame" / "both.ogg") << "x";
    std::ofstream(root / "game" / "both.ogg") << "x";
    Start();
    console.text.clear();
    EXPECT_EQ(Audio_CreateStream("missing.ogg"), -1);
    EXPECT_NE(console.text.find("audio_create_stream : could not file file 'missing.ogg'\n"), std::string::npos);
    const int32_t music = Audio_CreateStream("music.ogg");
    const int32_t both = Audio_CreateStream("both.ogg");
    EXPECT_EQ(music, 300000);
    EXPECT_EQ(both, 300001);
    EXPECT_EQ(fs::path(Audio_GetSound(music)->filePath), root / "game" / "music.ogg");
    // Where both places have the file, the one in the save area wins.
    EXPECT_EQ(fs::path(Audio_GetSound(both)->filePath), root / "save" / "StreamGame" / "both.ogg");
    EXPECT_EQ(Audio_GetSound(music)->streamed, 1);
    EXPECT_EQ(Audio_DestroyStream(music), 1);
    EXPECT_EQ(Audio_GetSound(music), nullptr);
    // A failed destroy answers -1, unlike the 0 from freeing an unknown buffer sound or queue.
    EXPECT_EQ(Audio_DestroyStream(music), -1);
    // A destroyed stream's slot is not reused.
    EXPECT_EQ(Audio_CreateStream("music.ogg"), 300002);
    console.text.clear();
    EXPECT_EQ(Audio_DestroyStream(5), -1);
    EXPECT_NE(console.text.find("audio_destroy_stream : Invalid stream id: 5\n"), std::string::npos);
    // The file settings are shared by the whole process, so they are reset before the folders they
    // point to are removed.
    File_SetGameFolder(nullptr);
    File_ResetSaveArea();
    fs::remove_all(root);
}

TEST_F(BufferSounds, UnderNoAudioOnlyStopRecordingAnswers) {
    Start(true);
    const int32_t buffer = Filled(AUDIO_BUFFER_U8, 100, 1);
    struct Call {
        const char* name;
        void (*fn)(RValue&, CInstance*, CInstance*, int, RValue*);
        std::vector<double> args;
    } calls[] = {
        {"audio_create_buffer_sound", F_audio_create_buffer_sound, {double(buffer), 1, 8000, 0, 0, 0}},
        {"audio_free_buffer_sound", F_audio_free_buffer_sound, {100000}},
        {"audio_create_play_queue", F_audio_create_play_queue, {1, 8000, 0}},
        {"audio_free_play_queue", F_audio_free_play_queue, {200000}},
        {"audio_queue_sound", F_audio_queue_sound, {200000, double(buffer), 0, 0}},
        {"audio_destroy_stream", F_audio_destroy_stream, {300000}},
        {"audio_create_sync_group", F_audio_create_sync_group, {1}},
        {"audio_play_in_sync_group", F_audio_play_in_sync_group, {0, 0, 0, 0}},
        {"audio_sync_group_get_track_pos", F_audio_sync_group_get_track_pos, {0}},
        {"audio_sync_group_is_playing", F_audio_sync_group_is_playing, {0}},
        {"audio_sync_group_is_paused", F_audio_sync_group_is_paused, {0}},
        {"audio_start_recording", F_audio_start_recording, {0}},
        {"audio_get_recorder_count", F_audio_get_recorder_count, {}},
        {"audio_get_recorder_info", F_audio_get_recorder_info, {0}},
    };
    for (const Call& c : calls) {
        std::vector<RValue> args(c.args.size());
        for (size_t i = 0; i < args.size(); ++i) args[i].InitReal(c.args[i]);
        // The result starts as undefined, so a handler that wrote a number into it would be
        // noticed by the check on its kind.
        RValue result = testvalues::Kind(VALUE_UNDEFINED);
        c.fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : args.data());
        EXPECT_EQ(result.Kind(), VALUE_UNDEFINED) << c.name;
    }
    // The buffer passed to the first and fifth calls was valid, so an unchanged count shows that
    // neither made a sound from it.
    EXPECT_EQ(Buffer_Get(buffer)->refCount, 0);
    RValue channel, result;
    channel.InitReal(0);
    console.text.clear();
    // This handler does write a result, the number -1, and prints its message even without audio.
    F_audio_stop_recording(result, nullptr, nullptr, 1, &channel);
    EXPECT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.real, -1);
    EXPECT_NE(console.text.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

TEST_F(BufferSounds, HandlersConvertTheirArgumentsAndReadOnlyWhatTheyAreGiven) {
    Start();
    const int32_t buffer = Filled(AUDIO_BUFFER_S16, 4000, 100);
    std::vector<RValue> args(6);
    const double values[6] = {double(buffer), 4, 12000.9, 0, 0, 1};
    for (int i = 0; i < 6; ++i) args[static_cast<size_t>(i)].InitReal(values[i]);
    RValue result;
    F_audio_create_buffer_sound(result, nullptr, nullptr, 6, args.data());
    ASSERT_EQ(result.Kind(), VALUE_NUMBER);
    EXPECT_EQ(result.real, 100000);
    // The 8000 bytes hold 2000 stereo frames of 4 bytes. The tolerance is tight enough to tell
    // truncation from rounding: a rate of 12001 would shorten the length by about 0.000014
    // seconds.
    EXPECT_NEAR(Audio_GetSound(100000)->length, 8000.0 / 4 / 12000, 1e-6);  // the rate truncated to 12000
    // audio_free_play_queue is registered without arguments: a call without
    // one leaves its result alone.
    RValue untouched = testvalues::Kind(VALUE_UNDEFINED);
    // The argument pointer is null here, so the handler has to look at the count before it reads
    // an argument.
    F_audio_free_play_queue(untouched, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(untouched.Kind(), VALUE_UNDEFINED);
    RValue q;
    F_audio_create_play_queue(q, nullptr, nullptr, 3, args.data() + 3);  // (0, 0, 1): format 0 raises
    EXPECT_STREQ(Error_LastRaised(), "audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
}

// Runs the same features through the function table by name, the way a script reaches them, so
// registration and argument counts are covered too.
class BufferSoundBuiltins : public BufferSounds {
protected:
    void SetUp() override {
        BufferSounds::SetUp();
        // The table is emptied first so that only what InitSoundFunctions registers is in it,
        // whatever earlier tests left behind.
        Function_FreeAll();
        InitSoundFunctions();
    }
    void TearDown() override {
        BufferSounds::TearDown();
        Function_FreeAll();
    }
    BuiltinCalls calls;
};

TEST_F(BufferSoundBuiltins, AScriptsQueuePlaysThroughTheBuiltinsByName) {
    Start();
    const int32_t a = Filled(AUDIO_BUFFER_S16, 1600, 5000);
    const int32_t b = Filled(AUDIO_BUFFER_S16, 1600, -5000);
    const RValue q = calls.Call("audio_create_play_queue", {testvalues::Num(4), testvalues::Num(16000), testvalues::Num(0)});
    ASSERT_EQ(q.Kind(), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(q.real, 200000);
    for (int32_t buffer : {a, b})
        EXPECT_GT(calls.Call("audio_queue_sound", {q, testvalues::Num(buffer), testvalues::Num(0), testvalues::Num(0)}).real, 400000);
    const RValue voice = calls.Call("audio_play_sound", {q, testvalues::Num(1), testvalues::Num(0)});
    EXPECT_GT(voice.real, 400000);
    // The same 9601 frames as when the queue is driven directly.
    EXPECT_EQ(Span(Left(8)), DeviceFrames(3200, 16000));
    const std::vector<async_test::Captured> events = async_test::Pending();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Find("buffer_id")->real, a);
    EXPECT_EQ(events[1].Find("buffer_id")->real, b);
    // Both buffers have been played and reported by now, so nothing is left in the queue when it
    // is freed.
    EXPECT_EQ(calls.Call("audio_free_play_queue", {q}).real, 1);
    // The sync-group display's word of the debug overlay.
    EXPECT_EQ(calls.Call("audio_create_sync_group", {testvalues::Num(0.5)}).real, 0);
    calls.Call("audio_sync_group_debug", {testvalues::Num(0)});
    EXPECT_EQ(Audio_GetDebugMode(), AUDIO_DEBUG_SYNC_GROUP);
    EXPECT_EQ(COggAudio::Get().DebugGroup(), 0);
    // A negative group switches the display off again and leaves the debug mode at 0.
    calls.Call("audio_sync_group_debug", {testvalues::Num(-1)});
    EXPECT_EQ(Audio_GetDebugMode(), 0u);
}

TEST_F(BufferSoundBuiltins, ShortCallsLeaveTheResultAloneAndRaiseNothing) {
    Start();
    for (const char* name : {"audio_create_buffer_sound", "audio_free_buffer_sound", "audio_create_play_queue",
                             "audio_free_play_queue", "audio_queue_sound", "audio_create_stream",
                             "audio_destroy_stream", "audio_create_sync_group", "audio_destroy_sync_group",
                             "audio_play_in_sync_group", "audio_start_sync_group", "audio_stop_sync_group",
                             "audio_pause_sync_group", "audio_resume_sync_group", "audio_sync_group_get_track_pos",
                             "audio_sync_group_is_playing", "audio_sync_group_is_paused", "audio_sync_group_debug",
                             "audio_start_recording", "audio_stop_recording", "audio_get_recorder_info"}) {
        // With no arguments each of these must return before reading any, leaving the result
        // undefined and raising no error.
        const RValue result = calls.CallArgs(name, {});
        EXPECT_EQ(result.Kind(), uint32_t(VALUE_UNDEFINED)) << name;
        EXPECT_EQ(calls.RaisedError(), "") << name;
    }
    // Two given of the four audio_play_in_sync_group is registered with: it reads two.
    EXPECT_EQ(calls.Call("audio_play_in_sync_group", {testvalues::Num(3), testvalues::Num(0)}).real, -1);
}

}  // namespace

}  // namespace BufferSounds_test
