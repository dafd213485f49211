// Recording without a machine's device: the packet converter on its formats,
// packets larger than the scratch handled in slices, silence while not
// recording, the tick handing more than a tenth of a second to scripts in
// Audio Recording events, and the device table's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "audio/Audio_Recording.h"
#include "audio/SoundSupport.h"
#include "audio/al/Capture.h"
#include "core/MemoryManager.h"
#include "data/buffer/Buffer_Table.h"
#include "support/AsyncCapture.h"

namespace Recording_test {

using namespace sound_test;

namespace {

// Copies the raw bytes in host order, four for each float, because the converter and OnPacket take
// a packet as untyped bytes and learn its layout from separate arguments.
std::vector<uint8_t> Floats(const std::vector<float>& f) {
    std::vector<uint8_t> out(f.size() * 4);
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

// Each case gives a packet's layout, the sample count it must yield and a function that works out
// sample i independently of the converter. A count of 0 marks a layout the converter turns down;
// those cases have no function.
TEST(CaptureConverter, PacketsOfEachFormatBecomeSixteenKilohertzMono) {
    // 480 frames of 48 kHz stereo: every third frame, left and right averaged.
    std::vector<float> stereo;
    // Left rises by 0.001 a frame and right falls by half that, so neither a swapped or dropped
    // channel nor a wrongly picked frame could give the expected average.
    for (int i = 0; i < 480; ++i) {
        stereo.push_back(static_cast<float>(i) / 1000.0f);
        stereo.push_back(-static_cast<float>(i) / 2000.0f);
    }
    std::vector<float> mono16k;
    for (int i = 0; i < 160; ++i) mono16k.push_back(std::sin(i * 0.1f) * 0.5f);
    // 200 bytes holding a ramp from -15000 to 14700. The two refused cases reuse them: 50 stereo
    // frames take all 200 bytes, 100 frames of 8 bits take the first 100.
    std::vector<uint8_t> s16(2 * 100);
    for (int i = 0; i < 100; ++i) {
        const int16_t v = static_cast<int16_t>(i * 300 - 15000);
        std::memcpy(s16.data() + 2 * i, &v, 2);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        // A frame is one value per channel, while samples counts the mono 16-bit results: 480
        // frames at 48000 become 480 / 3 = 160 samples.
        int32_t frames, channels, bits, rate, samples;
        std::function<int16_t(int)> expected;
    } cases[] = {
        {"48 kHz stereo float", Floats(stereo), 480, 2, 32, 48000, 160,
         [&](int i) {
             // Sample i comes from frame 3 * i, so from floats 6 * i and 6 * i + 1. For i = 10
             // these are 0.030 and -0.015, scaled to about 983.01 and -491.51; half their sum is
             // 245.75, cut to 245. The comparison is exact, so rounding instead of cutting would
             // fail.
             const float l = stereo[static_cast<size_t>(6 * i)] * 32767.0f, r = stereo[static_cast<size_t>(6 * i + 1)] * 32767.0f;
             return static_cast<int16_t>(std::trunc((l + r) * 0.5f));
         }},
        {"16 kHz mono float", Floats(mono16k), 160, 1, 32, 16000, 160,
         [&](int i) { return static_cast<int16_t>(std::trunc(mono16k[static_cast<size_t>(i)] * 32767.0f)); }},
        {"16-bit mono", s16, 100, 1, 16, 16000, 100, [](int i) { return static_cast<int16_t>(i * 300 - 15000); }},
        {"16-bit stereo", s16, 50, 2, 16, 16000, 0, nullptr},
        {"8-bit", s16, 100, 1, 8, 16000, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The converter is not told how long the output is, so the array must have the full
        // kCaptureConvertedSamples, whatever the case yields.
        int16_t out[kCaptureConvertedSamples] = {};
        const int32_t n = Capture_ConvertPacket(c.data.data(), c.frames, c.channels, c.bits, c.rate, out);
        // This has to be an ASSERT: a wrong count ends the test here, before the loop could call
        // the empty function of a refused layout.
        ASSERT_EQ(n, c.samples) << c.what;
        for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], c.expected(i)) << c.what << " sample " << i;
    }
}

// Casting an infinity, a NaN or a value outside the range to int16_t is undefined in C++, so the
// limits must be applied before the cast. 2.0 scales to 65534 and is held at 32767, -3.0 is held
// at -32768, NaN becomes 0, and 0.5 gives 16383.5, cut to 16383.
TEST(CaptureConverter, SamplesBeyondFullScaleAreHeldAtTheLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {2.0f, -3.0f, 1e30f, -inf, std::nanf(""), 0.5f};
    int16_t out[kCaptureConvertedSamples] = {};
    ASSERT_EQ(Capture_ConvertPacket(Floats(in).data(), 6, 1, 32, 16000, out), 6);
    const int16_t expected[6] = {32767, -32768, 32767, -32768, 0, 16383};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

// Goes through a device's OnPacket and its ring instead of calling the converter directly, since
// one converter call has a bounded output and these packets are larger than the scratch.
TEST(CaptureConverter, LargePacketsAreHandledInSlicesAndNothingIsLost) {
    struct Case {
        int32_t rate, channels, frames, samples;
    } cases[] = {
        {16000, 1, 5000, 5000},   // more than the 2048 floats of the scratch
        {48000, 2, 4800, 1600},   // 38400 bytes in one packet
        {8000, 1, 3000, 6000},    // below 16 kHz a frame gives two samples
    };
    for (const Case& c : cases) {
        ALCdevice_capture d;
        // The last argument sizes the ring in samples. 32000 leaves ample room for the largest
        // result here, 6000, so a shortfall can't come from a full ring.
        d.OpenDetached(c.rate, c.channels, 32, 32000);
        d.StartCapture();
        // A constant level gives one expected value for all rates and channel counts: 0.25 * 32767
        // = 8191.75, cut to 8191, and averaging two equal channels doesn't change it.
        std::vector<float> f(static_cast<size_t>(c.frames * c.channels), 0.25f);
        d.OnPacket(reinterpret_cast<const uint8_t*>(f.data()), c.frames);
        EXPECT_EQ(d.CapturedAvailable(), c.samples) << c.rate;
        std::vector<int16_t> got(static_cast<size_t>(c.samples) + 10);
        // Asking for more than there is gives what there is.
        EXPECT_EQ(d.ReadCaptured(got.data(), c.samples + 10), c.samples * 2);
        // ReadCaptured takes a count of samples but returns bytes, hence the doubled figure above;
        // the ten spare elements of got are not compared.
        for (int i = 0; i < c.samples; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], 8191) << c.rate << " " << i;
        EXPECT_EQ(d.CapturedAvailable(), 0);
    }
}

// StartCapture is deliberately not called. The 20 packets bring 40000 samples, or 80000 bytes,
// more than the ring's 64000; with one byte kept free, 63999 bytes hold 31999 whole samples.
TEST(CaptureConverter, WhileNotRecordingPacketsAreStoredAsSilenceUntilTheRingIsFull) {
    ALCdevice_capture d;
    d.OpenDetached(16000, 1, 32, 32000);
    std::vector<float> f(2000, 0.5f);
    for (int i = 0; i < 20; ++i) d.OnPacket(reinterpret_cast<const uint8_t*>(f.data()), 2000);
    // The ring holds 64000 bytes less the one it keeps free.
    EXPECT_EQ(d.CapturedAvailable(), 31999);
    // Filled with 7 beforehand, so the zeros checked below must have been written by the read.
    std::vector<int16_t> got(100, 7);
    d.ReadCaptured(got.data(), 100);
    for (int16_t v : got) EXPECT_EQ(v, 0);
}

class Recordings : public SoundSystem {
protected:
    // Recordings are closed while the sound system is still up. Pending events and buffers are
    // global and would otherwise carry over into the next test.
    void TearDown() override {
        Audio_QuitRecordings();
        SoundSystem::TearDown();
        async_test::Drop();
        Buffer_DeleteAll();
    }
    // A recording in slot 0 over a device without a platform behind it.
    ALCdevice_capture* Detached(const char* name) {
        auto* d = new ALCdevice_capture();
        d->OpenDetached(16000, 1, 16, 32000);
        // Without this the device would store its packets as silence and the ramp checks would
        // read zeros.
        d->StartCapture();
        auto* r = new SRecordingInfo();
        r->deviceName = MemStrDup(name);
        r->device = d;
        r->recording = 1;
        // The recording lands in slot 0 because the table is empty at this point; the events'
        // channel_index is that slot. From here the table refers to the device, and the test keeps
        // a plain pointer for feeding it.
        Audio_Recordings().push_back(r);
        return d;
    }
    // Sends a ramp starting at first, so a sample's value tells its place in the stream. The
    // device is 16-bit mono, so a frame is one sample; 1599 samples go out as packets of 1000 and
    // 599.
    void Feed(ALCdevice_capture* d, int32_t samples, int16_t first) {
        std::vector<int16_t> s(static_cast<size_t>(samples));
        for (int32_t i = 0; i < samples; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(first + i);
        for (int32_t at = 0; at < samples; at += 1000)
            d->OnPacket(reinterpret_cast<const uint8_t*>(s.data() + at), std::min(1000, samples - at));
    }
};

// A tenth of a second is 1600 samples at 16 kHz. The first two cases add up to 1599 and then
// exactly 1600, which is not yet more; one further sample makes 1601, handed over as 3202 bytes.
// What a tick leaves behind stays in the ring for the next one.
TEST_F(Recordings, MoreThanATenthOfASecondIsHandedOverInOneEvent) {
    Start();
    ALCdevice_capture* d = Detached("mic");
    struct Case {
        int32_t add;
        bool posted;
        int32_t bytes;
    } cases[] = {{1599, false, 0}, {1, false, 0}, {1, true, 3202}, {2000, true, 4000}};
    // The ramp runs on across the cases and ends at 3600, far from the int16_t limit.
    int16_t next = 0;
    for (const Case& c : cases) {
        async_test::Drop();
        Feed(d, c.add, next);
        next = static_cast<int16_t>(next + c.add);
        Audio_Tick();
        const std::vector<async_test::Captured> events = async_test::Pending();
        if (!c.posted) {
            EXPECT_TRUE(events.empty()) << c.add;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.add;
        const async_test::Captured& e = events[0];
        EXPECT_EQ(e.subtype, AUDIO_RECORDING_EVENT);
        EXPECT_EQ(e.Find("channel_index")->real, 0);
        EXPECT_EQ(e.Find("data_len")->real, c.bytes);
        const int32_t index = static_cast<int32_t>(e.Find("buffer_id")->real);
        EXPECT_EQ(e.bufferIndex, index);
        IBuffer* b = Buffer_Get(index);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Type(), eBuffer_Fast);
        EXPECT_EQ(b->UsedSize(), c.bytes);
        // The samples arrive in order: the first follows the last handed over.
        const int16_t first = static_cast<int16_t>(next - c.bytes / 2);
        int16_t v0 = 0, vLast = 0;
        std::memcpy(&v0, b->Data(), 2);
        std::memcpy(&vLast, b->Data() + c.bytes - 2, 2);
        // In the third case next is 1601 and 3202 bytes are 1601 samples, so the event starts at
        // 0; in the fourth 3601 - 2000 = 1601, right after it.
        EXPECT_EQ(v0, first);
        EXPECT_EQ(vLast, static_cast<int16_t>(next - 1));
        EXPECT_EQ(d->CapturedAvailable(), 0);
    }
}

// Two entries are put into the table by hand, with no enumeration. Index 2, equal to the count,
// gets other messages than -1 and 3.
TEST_F(Recordings, TheDeviceTableAnswersByIndex) {
    Start();
    for (const char* name : {"first mic", "second mic"}) {
        auto* d = new SRecordingDevice();
        d->name = MemStrDup(name);
        Audio_RecordingDevices().push_back(d);
    }
    struct Case {
        int32_t index;
        const char* info;   // console line of audio_get_recorder_info, "" for a map
        const char* start;  // console line of audio_start_recording
    } cases[] = {
        {-1, "audio_get_recorder_info: device -1 not available\n", "audio_start_recording: device -1 out of range\n"},
        {2, "audio_get_recorder_info: device 2 no longer attached\n", "audio_start_recording: device 2 not available\n"},
        {3, "audio_get_recorder_info: device 3 not available\n", "audio_start_recording: device 3 out of range\n"},
        {1, "", "could not find device second mic\n"},
    };
    for (const Case& c : cases) {
        console.text.clear();
        const int32_t map = Audio_GetRecorderInfo(c.index);
        if (*c.info != '\0') {
            EXPECT_EQ(map, -1);
            EXPECT_NE(console.text.find(c.info), std::string::npos) << console.text;
        } else {
            ASSERT_GE(map, 0);
            const async_test::Captured m = async_test::ReadMap(map);
            EXPECT_EQ(m.Find("name")->text, "second mic");
            EXPECT_EQ(m.Find("index")->real, 1);
            EXPECT_EQ(m.Find("data_format")->real, 4);
            EXPECT_EQ(m.Find("sample_rate")->real, 16000);
            EXPECT_EQ(m.Find("channels")->real, 0);
        }
        // Cleared before the start call, so after the loop the text still holds what the last case
        // wrote. The check for the unopenable device relies on this: index 1 must stay last.
        console.text.clear();
        EXPECT_EQ(Audio_StartRecording(c.index), -1) << c.index;
        EXPECT_NE(console.text.find(c.start), std::string::npos) << console.text;
    }
    // A device that cannot be opened leaves no recording behind.
    EXPECT_NE(console.text.find("audio_start_recording : Unable to open recording device 'second mic'\n"), std::string::npos);
    EXPECT_TRUE(Audio_Recordings().empty());
    console.text.clear();
    EXPECT_EQ(Audio_StopRecording(0), -1);
    EXPECT_NE(console.text.find("audio_stop_recording : recorder 0 is not currently recording\n"), std::string::npos);
}

}  // namespace

}  // namespace Recording_test
