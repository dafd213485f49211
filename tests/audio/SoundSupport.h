// The sound system on an offline device and a manual clock: sound and
// audio-data chunks made with the data writer, the system started with the
// switches given, and periods rendered and ticked by hand.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/Audio_Emitter.h"
#include "audio/Audio_Group.h"
#include "audio/Audio_Sound.h"
#include "audio/Audio_System.h"
#include "audio/Audio_Voice.h"
#include "audio/al/AL.h"
#include "audio/al/Device.h"
#include "audio/al/EndOfPlayback.h"
#include "audio/al/OggAudio.h"
#include "core/Console.h"
#include "datawriter/DataWriter.h"
#include "platform/Clock.h"
#include "support/CaptureConsole.h"
#include "support/WavWriter.h"

namespace sound_test {

struct SoundEntry {
    std::string name = {};
    uint32_t flags = 101;
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audio = -1;  // index into the audio entries; -1 writes the sound's own index
    bool empty = false;
    std::string file = {};  // the file name; empty: the name plus ".wav"
};

// The sound chunk, the audio-data chunk and (when groups are given) the
// group chunk, added to a writer; the entries and the audio data they point
// at go in a chunk of their own (dataTag: one the game loader skips when the
// file is a whole game).
inline void AddSoundChunks(twdata::Writer& w, const std::vector<SoundEntry>& sounds,
                           const std::vector<std::vector<uint8_t>>& audio, const std::vector<std::string>& groups = {},
                           const char* dataTag = "XDAT") {
    twdata::Payload& data = w.AddRawChunk(dataTag);
    std::vector<twdata::Mark> entries, blobs, groupEntries;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundEntry& s = sounds[i];
        entries.push_back(data.Here());
        if (s.empty) continue;
        data.Text(w.AddString(s.name)).U32(s.flags).U32(0).Text(w.AddString(s.file.empty() ? s.name + ".wav" : s.file)).U32(0).F32(s.volume)
            .U32(0).I32(s.group).I32(s.audio >= 0 ? s.audio : static_cast<int32_t>(i));
    }
    for (const std::vector<uint8_t>& a : audio) {
        blobs.push_back(data.Here());
        data.U32(static_cast<uint32_t>(a.size())).Bytes(a).Align(4);
    }
    for (const std::string& g : groups) {
        groupEntries.push_back(data.Here());
        data.Text(w.AddString(g));
    }
    twdata::Payload& sond = w.AddRawChunk("SOND");
    sond.U32(static_cast<uint32_t>(sounds.size()));
    for (size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].empty) sond.U32(0);
        else sond.Offset(entries[i]);
    }
    twdata::Payload& audo = w.AddRawChunk("AUDO");
    audo.U32(static_cast<uint32_t>(audio.size()));
    for (const twdata::Mark& m : blobs) audo.Offset(m);
    if (!groups.empty()) {
        twdata::Payload& agrp = w.AddRawChunk("AGRP");
        agrp.U32(static_cast<uint32_t>(groups.size()));
        for (const twdata::Mark& m : groupEntries) agrp.Offset(m);
    }
}

// A data file with a sound chunk, an audio-data chunk and (when groups are
// given) a group chunk; the bytes live as long as the object.
struct SoundFile {
    std::vector<uint8_t> bytes;
    uint32_t sondAt = 0, sondLength = 0, audoAt = 0, audoLength = 0, agrpAt = 0, agrpLength = 0;

    void Build(const std::vector<SoundEntry>& sounds, const std::vector<std::vector<uint8_t>>& audio,
               const std::vector<std::string>& groups = {}) {
        twdata::Writer w;
        AddSoundChunks(w, sounds, audio, groups);
        std::string error;
        ASSERT_TRUE(w.Build(&bytes, &error)) << error;
        sondAt = w.ChunkOffset("SOND");
        sondLength = w.ChunkLength("SOND");
        audoAt = w.ChunkOffset("AUDO");
        audoLength = w.ChunkLength("AUDO");
        if (!groups.empty()) {
            agrpAt = w.ChunkOffset("AGRP");
            agrpLength = w.ChunkLength("AGRP");
        }
    }

    // The loader's order: sounds, groups, then the audio data.
    bool Load() {
        if (!Audio_Load(bytes.data(), bytes.size(), sondAt, sondLength)) return false;
        if (agrpLength != 0 && !AudioGroup_Load(bytes.data(), bytes.size(), agrpAt, agrpLength)) return false;
        return Audio_WAVs(bytes.data(), bytes.size(), audoAt, audoLength);
    }
};

// 16-bit mono samples at 48000 Hz: sample i is f(i).
template <typename F>
std::vector<uint8_t> MonoWav(int frames, F f, uint32_t rate = 48000) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(f(i));
    return audio_test::Wav16(s, 1, rate);
}

inline ALCdevice_struct* OfflineFactory() { return Device_OpenOffline(AL_FORMAT_STEREO_FLOAT32, 48000); }

std::vector<EndOfPlaybackEntry>& Ended();
inline void RecordEnd(const EndOfPlaybackEntry& e) { Ended().push_back(e); }
inline std::vector<EndOfPlaybackEntry>& Ended() {
    static std::vector<EndOfPlaybackEntry> list;
    return list;
}

class SoundSystem : public ::testing::Test {
protected:
    static constexpr int kPeriod = 1600;

    void SetUp() override {
        Clock_SetSource(&clock);
        Audio_SetDeviceFactory(OfflineFactory);
        saved = DebugConsole;
        DebugConsole = &console;
        Ended().clear();
        EndOfPlayback_SetObserver(RecordEnd);
        COggAudio::Get().SetPolling(false);
    }
    void TearDown() override {
        Audio_Quit();
        AudioGroup_FreeAll();
        Audio_FreeSoundTables();
        EndOfPlayback_SetObserver(nullptr);
        Audio_SetDeviceFactory(nullptr);
        COggAudio::Get().SetPolling(false);
        DebugConsole = saved;
        Clock_SetSource(nullptr);
    }
    void Start(bool noAudio = false, bool flag = true) {
        Audio_InitWith(noAudio, flag);
        Audio_PrepareSounds();
    }
    ALCdevice_struct* Device() { return alcGetCurrentContext() != nullptr ? alcGetCurrentContext()->device : nullptr; }
    // One device period rendered, the clock moved by its length, one tick.
    std::vector<float> Period(int frames = kPeriod) {
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        Device_Render(Device(), out.data(), frames);
        clock.Advance(static_cast<int64_t>(frames) * 1000000 / 48000);
        Audio_Tick();
        return out;
    }
    int32_t SourceState(const CNoise* v) {
        int32_t st = 0;
        alGetSourcei(v->Source(), AL_SOURCE_STATE, &st);
        return st;
    }

    ManualClock clock{1000000};
    CaptureConsole console;
    tagIConsole* saved = nullptr;
    SoundFile file;
};

}  // namespace sound_test
