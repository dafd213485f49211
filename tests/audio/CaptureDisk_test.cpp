// Recording through a real SDL capture device: SDL's "disk" driver reads its
// capture samples from a file, into which the test writes a sine. The
// device list, its description, recording the sine into Audio Recording
// events sample for sample, a second start refused, stopping; and a machine
// without any capture device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/Audio_Recording.h"
#include "audio/SoundSupport.h"
#include "data/buffer/Buffer_Table.h"
#include "support/AsyncCapture.h"
#include "support/WaitFor.h"

namespace CaptureDisk_test {

using namespace sound_test;

namespace {

namespace fs = std::filesystem;

class CaptureDisk : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        input = fs::temp_directory_path() / ("tw_capture_" + std::to_string(::getpid()) + ".raw");
        output = fs::temp_directory_path() / ("tw_capture_out_" + std::to_string(::getpid()) + ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        // The driver paces its packets: 2 ms each instead of their playing time.
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
    void TearDown() override {
        Audio_QuitRecordings();
        SoundSystem::TearDown();
        async_test::Drop();
        Buffer_DeleteAll();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        fs::remove(input);
        fs::remove(output);
    }
    // Float mono samples at 16 kHz, as the capture device takes them.
    void WriteInput(const std::vector<float>& samples) {
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    }
    fs::path input, output;
};

TEST_F(CaptureDisk, ASineFromTheDeviceArrivesInRecordingEventsSampleForSample) {
    std::vector<float> sine;
    for (int i = 0; i < 32000; ++i) sine.push_back(0.5f * std::sin(2.0f * static_cast<float>(M_PI) * 440.0f * i / 16000.0f));
    WriteInput(sine);
    Start();
    const int32_t count = Audio_EnumerateRecordingDevices();
    ASSERT_GE(count, 1);
    const int32_t info = Audio_GetRecorderInfo(0);
    ASSERT_GE(info, 0);
    const async_test::Captured m = async_test::ReadMap(info);
    EXPECT_EQ(m.Find("name")->text, std::string(Audio_RecordingDevices()[0]->name));
    EXPECT_EQ(m.Find("sample_rate")->real, 16000);
    const int32_t channel = Audio_StartRecording(0);
    ASSERT_EQ(channel, 0) << console.text;
    console.text.clear();
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(console.text.find("audio_start_recording: device 0 already recording\n"), std::string::npos);
    // Ticks gather the events until the whole sine has come through.
    std::vector<int16_t> captured;
    size_t events = 0;
    ASSERT_TRUE(WaitFor([&] {
        Audio_Tick();
        for (const async_test::Captured& e : async_test::Pending()) {
            EXPECT_EQ(e.subtype, AUDIO_RECORDING_EVENT);
            EXPECT_EQ(e.Find("channel_index")->real, channel);
            const int32_t bytes = static_cast<int32_t>(e.Find("data_len")->real);
            EXPECT_GT(bytes, 3200);
            IBuffer* b = Buffer_Get(e.bufferIndex);
            EXPECT_NE(b, nullptr);
            if (b == nullptr) continue;
            EXPECT_EQ(b->UsedSize(), bytes);
            const size_t at = captured.size();
            captured.resize(at + static_cast<size_t>(bytes) / 2);
            std::memcpy(captured.data() + at, b->Data(), static_cast<size_t>(bytes));
            ++events;
        }
        async_test::Drop();
        return captured.size() >= 40000;
    }));
    EXPECT_GE(events, 2u);
    // Packets before the start are silence; the sine follows from a packet's
    // start on, each sample as the converter makes it.
    std::vector<int16_t> expected;
    for (float f : sine) expected.push_back(static_cast<int16_t>(std::trunc(f * 32767.0f)));
    bool found = false;
    for (size_t c = 0; c + 4000 <= captured.size() && !found; ++c) {
        if (captured[c] == 0 && captured[c + 1] == 0) continue;
        for (size_t j = 0; j + 4000 <= expected.size() && !found; ++j)
            found = std::equal(expected.begin() + static_cast<std::ptrdiff_t>(j),
                               expected.begin() + static_cast<std::ptrdiff_t>(j + 4000),
                               captured.begin() + static_cast<std::ptrdiff_t>(c));
        break;
    }
    EXPECT_TRUE(found) << "the captured samples hold 4000 samples of the sine in order";
    EXPECT_EQ(Audio_StopRecording(channel), 0);
    EXPECT_EQ(Audio_StopRecording(channel), -1);
    EXPECT_TRUE(Audio_Recordings()[0] == nullptr);
}

TEST_F(CaptureDisk, WithoutACaptureDeviceThereIsNothingToRecordFrom) {
    setenv("SDL_AUDIODRIVER", "no such driver", 1);
    Start();
    EXPECT_EQ(Audio_EnumerateRecordingDevices(), 0);
    console.text.clear();
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
    EXPECT_NE(console.text.find("audio_get_recorder_info: device 0 no longer attached\n"), std::string::npos);
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_NE(console.text.find("audio_start_recording: device 0 not available\n"), std::string::npos);
}

}  // namespace

}  // namespace CaptureDisk_test
