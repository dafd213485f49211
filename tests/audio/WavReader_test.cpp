// The WAV reader on images written here (PCM 8/16-bit mono and stereo, LIST
// and odd-sized chunks with their pad byte, every refusal), and the
// end-of-playback manager's ordering of stops and natural ends.
#include "audio/al/Wav.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/AsyncCapture.h"
#include "support/AudioFixture.h"

namespace WavReader_test {

using namespace audio_test;

namespace {

using WavReader = OfflineAudio;

// One accepted image and what its buffer must report. The size is in bytes, not samples, and the
// name labels a failing case.
struct Accepted {
    const char* name;
    std::vector<uint8_t> image;
    int32_t format;
    int32_t rate;
    int32_t size;
};

TEST_F(WavReader, PcmImagesBecomeBuffersThatReferToTheirData) {
    // The same four bytes serve as four mono frames or two stereo frames, so the expected size is
    // 4 in both 8-bit cases.
    const std::vector<uint8_t> bytes8 = {0, 128, 255, 7};
    // The 5-byte LIST body and the 3-byte junk body each need a pad byte. A reader that steps by
    // the bare size would look for the next chunk header one byte too early. The three samples in
    // data give the expected size of 6.
    std::vector<Chunk> listFirst = {{"LIST", {'I', 'N', 'F', 'O', 'x'}},  // odd size: a pad byte follows
                                    FmtChunk(1, 1, 22050, 16),
                                    {"junk", {1, 2, 3}},
                                    {"data", Bytes16({1, -1, 300})}};
    // Sizes count the whole data body whatever the channel count: four 16-bit samples are 8 bytes
    // in mono and in stereo.
    const Accepted cases[] = {
        {"mono16", Wav16({1, 2, 3, 4}, 1, 44100), AL_FORMAT_MONO16, 44100, 8},
        {"stereo16", Wav16({1, 2, 3, 4}, 2, 48000), AL_FORMAT_STEREO16, 48000, 8},
        {"mono8", WavFile({FmtChunk(1, 1, 8000, 8), {"data", bytes8}}), AL_FORMAT_MONO8, 8000, 4},
        {"stereo8", WavFile({FmtChunk(1, 2, 11025, 8), {"data", bytes8}}), AL_FORMAT_STEREO8, 11025, 4},
        {"list and odd chunks", WavFile(listFirst), AL_FORMAT_MONO16, 22050, 6},
        {"long fmt", WavFile({FmtChunk(1, 1, 44100, 16, 2), {"data", Bytes16({5})}}), AL_FORMAT_MONO16, 44100, 2},
    };
    for (const Accepted& c : cases) {
        const int32_t id = Wav_CreateBuffer(c.image.data(), c.image.size());
        // A fatal check, because the buffer looked up by this id is dereferenced below.
        ASSERT_NE(id, 0) << c.name;
        const ALbuffer* b = AL_FindBuffer(context, id);
        EXPECT_EQ(b->format, c.format) << c.name;
        EXPECT_EQ(b->frequency, c.rate) << c.name;
        EXPECT_EQ(b->size, c.size) << c.name;
        // In place: the buffer points into the image at the data body.
        EXPECT_GE(b->data, c.image.data()) << c.name;
        // With the lower bound above, this keeps the whole body inside the image. The buffer
        // borrows the bytes, and the cases array keeps them alive while they are checked.
        EXPECT_LE(b->data + b->size, c.image.data() + c.image.size()) << c.name;
    }
}

TEST_F(WavReader, RefusedImagesYieldNoBuffer) {
    std::vector<uint8_t> notRiff = Wav16({1, 2}, 1, 44100);
    // Byte 0 is the first letter of the RIFF tag; byte 8, changed below, is the first letter of
    // WAVE. The rest of each image stays well formed, so the tag alone causes the refusal.
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = Wav16({1, 2}, 1, 44100);
    notWave[8] = 'X';
    std::vector<uint8_t> truncated = Wav16({1, 2, 3, 4}, 1, 44100);
    // The body shrinks from 8 bytes to 5 while its chunk header still announces 8.
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> hugeChunk = Wav16({1, 2}, 1, 44100);
    // The first chunk's size field follows the 12-byte RIFF header and the 4-byte chunk id. With
    // all bits set, a bounds check that adds in 32 bits would wrap: 20 + 0xFFFFFFFF gives 19,
    // which looks as if it fits.
    hugeChunk[16] = 0xFF, hugeChunk[17] = 0xFF, hugeChunk[18] = 0xFF, hugeChunk[19] = 0xFF;  // fmt size
    Chunk shortFmt = FmtChunk(1, 1, 44100, 16);
    // In a 16-byte PCM fmt body the last two bytes hold the bits per sample, so 14 bytes leave
    // that field out.
    shortFmt.body.resize(14);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
    } cases[] = {
        {"too short", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"data past the end", truncated},
        {"chunk larger than the image", hugeChunk},
        {"short fmt", WavFile({shortFmt, {"data", Bytes16({1})}})},
        {"float", WavFile({FmtChunk(3, 1, 44100, 32), {"data", std::vector<uint8_t>(8, 0)}})},
        {"24-bit", WavFile({FmtChunk(1, 1, 44100, 24), {"data", std::vector<uint8_t>(6, 0)}})},
        {"three channels", WavFile({FmtChunk(1, 3, 44100, 16), {"data", std::vector<uint8_t>(6, 0)}})},
        {"data before fmt", WavFile({{"data", Bytes16({1})}, FmtChunk(1, 1, 44100, 16)})},
        {"no data", WavFile({FmtChunk(1, 1, 44100, 16)})},
        {"empty data", WavFile({FmtChunk(1, 1, 44100, 16), {"data", {}}})},
        {"odd 16-bit data", WavFile({FmtChunk(1, 1, 44100, 16), {"data", {1, 2, 3}}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Wav_CreateBuffer(c.image.data(), c.image.size()), 0) << c.name;
        // Checked after each image, so a buffer left behind is blamed on the case that made it.
        EXPECT_TRUE(context->buffers.empty()) << c.name << ": a refused image leaves no buffer behind";
    }
    // The size claims 100 bytes, so the null pointer has to be refused before anything is read.
    EXPECT_EQ(Wav_CreateBuffer(nullptr, 100), 0);
}

TEST_F(WavReader, AnEarlierErrorDoesNotFailAGoodImage) {
    // OpenAL keeps an error pending until it is read. Errors left by these unrelated calls must
    // not be taken for a failure of the buffer creation below.
    alSourcef(12345, AL_GAIN, 1.0f);
    alListenerf(0x9999, 1.0f);  // leaves AL_INVALID_ENUM behind
    const std::vector<uint8_t> wav = Wav16({1, 2}, 1, 44100);
    EXPECT_NE(Wav_CreateBuffer(wav.data(), wav.size()), 0);
}

// ---- end of playback ----

std::vector<EndOfPlaybackEntry> g_seen;
// The observer is a plain function without a context argument, so the entries go to a global that
// SetUp empties.
void Observe(const EndOfPlaybackEntry& e) { g_seen.push_back(e); }

// Installs the observer and discards pending async events around each test, so the counts checked
// in a test cover its own playbacks alone.
class EndOfPlaybackEvents : public OfflineAudio {
protected:
    void SetUp() override {
        OfflineAudio::SetUp();
        g_seen.clear();
        EndOfPlayback_SetObserver(Observe);
        async_test::Drop();
    }
    void TearDown() override {
        EndOfPlayback_SetObserver(nullptr);
        async_test::Drop();
        OfflineAudio::TearDown();
    }
};

TEST_F(EndOfPlaybackEvents, AStopThenANaturalEndOnOneSourceComeInOrder) {
    // 100 frames at 48000 Hz: rendering 10 leaves the source still playing, so the stop that
    // follows is a real one.
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(100, 0.1f), 1, 48000));
    EndOfPlayback_RegisterSource(s, 400001, 3);
    alSourcePlay(s);
    Render(10);
    alSourceStop(s);
    // The mark has to come before the second registration on this source, so that it applies to
    // 400001 and not to 400002.
    EndOfPlayback_MarkStoppedSource(s);
    EndOfPlayback_RegisterSource(s, 400002, 4);
    alSourcef(s, AL_SAMPLE_OFFSET, 0.0f);
    alSourcePlay(s);
    // 200 frames outlast the 100 in the buffer, so the second playback ends by itself and is
    // reported with wasStopped 0.
    Render(200);  // runs out
    EndOfPlayback_Dispatch();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].voiceId, 400001);
    EXPECT_EQ(g_seen[0].wasStopped, 1);
    EXPECT_EQ(g_seen[1].voiceId, 400002);
    EXPECT_EQ(g_seen[1].soundId, 4);
    EXPECT_EQ(g_seen[1].wasStopped, 0);
    const auto events = async_test::Pending();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Find("was_stopped")->real, 1);
    EXPECT_EQ(events[1].Find("asset_id")->real, 4);
}

TEST_F(EndOfPlaybackEvents, AStopAfterTheSoundRanOutInTheSameTickAddsNothing) {
    const int32_t s = PlainSource(FloatBuffer(std::vector<float>(10, 0.1f), 1, 48000));
    EndOfPlayback_RegisterSource(s, 400001, 3);
    alSourcePlay(s);
    // 20 frames exceed the 10 in the buffer, so the natural end comes before the mark. The first
    // reason stands, and the late mark neither adds an entry nor turns it into a stop.
    Render(20);
    EndOfPlayback_MarkStoppedSource(s);
    EndOfPlayback_Dispatch();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].wasStopped, 0);
}

TEST_F(EndOfPlaybackEvents, FlushReportsEveryRegisteredPlaybackAsStoppedInSourceOrder) {
    // Source 5 is registered first but reported last. Within source 2 the order of registration
    // holds, which gives 400002, 400003, 400005.
    EndOfPlayback_RegisterSource(5, 400005, 1);
    EndOfPlayback_RegisterSource(2, 400002, 1);
    EndOfPlayback_RegisterSource(2, 400003, 1);
    const int32_t ended[1] = {2};
    // Source 2 has already been named as ended, yet the flush still reports both of its playbacks
    // as stopped.
    EndOfPlayback_SourcesEnded(ended, 1);
    EndOfPlayback_Flush();
    EndOfPlayback_Dispatch();
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].voiceId, 400002);
    EXPECT_EQ(g_seen[1].voiceId, 400003);
    EXPECT_EQ(g_seen[2].voiceId, 400005);
    for (const auto& e : g_seen) EXPECT_EQ(e.wasStopped, 1);
    g_seen.clear();
    EndOfPlayback_Dispatch();  // the ended mark went with the flush
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(EndOfPlaybackEvents, SlotsReachTheirSourceThroughTheVoiceTablesLookup) {
    EndOfPlayback_Register(0, 400001, 1);  // no lookup installed: nothing
    // Slot 0 now stands for source 10, both when registering and when marking. The lambda captures
    // nothing, so it can be passed as a plain function pointer.
    EndOfPlayback_SetSlotSourceLookup([](int32_t slot) { return slot + 10; });
    EndOfPlayback_Register(0, 400002, 2);
    EndOfPlayback_MarkStopped(0);
    // The lookup is removed before the dispatch, which shows that delivery needs the source
    // resolved earlier and not the slot.
    EndOfPlayback_SetSlotSourceLookup(nullptr);
    EndOfPlayback_Dispatch();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].voiceId, 400002);
    EXPECT_EQ(g_seen[0].wasStopped, 1);
}

}  // namespace

}  // namespace WavReader_test
