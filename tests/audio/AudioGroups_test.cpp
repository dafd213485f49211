// Audio groups: group 0 loads with the game; group 1's four sounds load from
// "audiogroup1.dat" (written here with the data writer) on the load thread,
// with progress 25, 50, 75, 100 and one "audiogroup_load" event; a voice of
// the group fades when it unloads; broken and missing group files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/SoundSupport.h"
#include "platform/Files.h"
#include "support/AsyncCapture.h"

namespace AudioGroups_test {

using namespace sound_test;

namespace {

namespace fs = std::filesystem;

// The list is a static inside the function, so it outlives each fixture; SetUp empties it, or a
// test would also see the progress of the one before it.
std::vector<std::pair<int32_t, int32_t>>& Progress() {
    static std::vector<std::pair<int32_t, int32_t>> list;
    return list;
}
void RecordProgress(int32_t group, int32_t progress) { Progress().push_back({group, progress}); }

// A square wave of 100 frames a cycle: frames 0 to 49 are 6000, frames 50 to 99 are -6000, and
// frame 100 is 6000 again.
std::vector<uint8_t> Tone(int frames) {
    return MonoWav(frames, [](int i) { return 6000 * ((i / 50) % 2 == 0 ? 1 : -1); });
}

// A group file: the audio-data chunk first, its entries after it.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& audio) {
    twdata::Writer w;
    twdata::Payload& audo = w.AddRawChunk("AUDO");
    twdata::Payload& blobs = w.AddRawChunk("XDAT");
    std::vector<twdata::Mark> marks;
    for (const std::vector<uint8_t>& a : audio) {
        // The mark is taken before the length is written, so the offset leads to the size word and
        // not to the audio bytes after it.
        marks.push_back(blobs.Here());
        blobs.U32(static_cast<uint32_t>(a.size())).Bytes(a).Align(4);
    }
    // The count comes first, then one offset for each blob in the order given; that position is
    // the index a sound names in its audio field.
    audo.U32(static_cast<uint32_t>(audio.size()));
    for (const twdata::Mark& m : marks) audo.Offset(m);
    // With "AUDO" first, its tag sits at byte 8 of the built file; SetUp relies on this when it
    // spoils the tag of group 2.
    w.SetChunkOrder({"AUDO", "XDAT"});
    std::vector<uint8_t> bytes;
    std::string error;
    // A fatal assertion needs a function that returns void, so a failed build is only recorded
    // here and the bytes are still returned.
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// Sound ids follow the order of the list built in SetUp: 0 is in group 0, 1 to 4 in group 1, 5 in
// group 2 and 6 in group 3. The tests use these ids directly.
class AudioGroups : public SoundSystem {
protected:
    void SetUp() override {
        SoundSystem::SetUp();
        Progress().clear();
        AudioGroup_SetProgressObserver(RecordProgress);
        async_test::Drop();
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("tw_groups_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        File_SetGameFolder((folder.string() + "/").c_str());
        std::vector<SoundEntry> sounds = {{.name = "snd_main", .audio = 0}};
        // The audio index counts within the group's own file: 0 to 3 are the four tones saved in
        // audiogroup1.dat, while the main file holds a single tone for snd_main.
        for (int i = 0; i < 4; ++i) sounds.push_back({.name = "snd_" + std::to_string(i + 1), .group = 1, .audio = i});
        sounds.push_back({.name = "snd_broken", .group = 2, .audio = 0});
        sounds.push_back({.name = "snd_missing", .group = 3, .audio = 0});
        file.Build(sounds, {Tone(4800)}, {"audiogroup_default", "music", "broken", "missing"});
        ASSERT_TRUE(file.Load());
        Save("audiogroup1.dat", GroupFile({Tone(48000), Tone(4800), Tone(4800), Tone(4800)}));
        std::vector<uint8_t> bad = GroupFile({Tone(480)});
        // Only the four tag bytes at 8 to 11 change, so the file still exists and can be read but
        // has no "AUDO" chunk. No file is written for group 3.
        std::memcpy(bad.data() + 8, "AUDX", 4);
        Save("audiogroup2.dat", bad);
        Start();
    }
    void TearDown() override {
        // The base goes first, while the observer, the game folder and the group files are still
        // in place.
        SoundSystem::TearDown();
        AudioGroup_SetProgressObserver(nullptr);
        async_test::Drop();
        File_SetGameFolder(nullptr);
        fs::remove_all(folder);
    }
    void Save(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before a load can open it.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Ticks (with the load thread given real time) until the group is loaded.
    void TickUntilLoaded(int32_t group) {
        // The wait is bounded at 500 rounds so a load that doesn't finish can't hang the run. It
        // returns silently in that case, so callers that depend on the load check the state
        // afterwards.
        for (int i = 0; i < 500 && !AudioGroup_IsLoaded(group); ++i) {
            Thread_Sleep(1);
            Period(480);
        }
    }

    fs::path folder;
};

TEST_F(AudioGroups, GroupZeroIsAlwaysLoadedAndCannotBeLoadedAgain) {
    EXPECT_FALSE(AudioGroup_StartLoad(0));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_LoadProgress(0), 100);
    EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
    EXPECT_EQ(AudioGroup_GetAssets(1), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_STREQ(AudioGroup_GetName(1), "music");
    // Only groups 0 to 3 exist; an index beyond them gets a placeholder name and counts as not
    // loaded.
    EXPECT_STREQ(AudioGroup_GetName(9), "<undefined>");
    EXPECT_FALSE(AudioGroup_IsLoaded(9));
}

TEST_F(AudioGroups, AGroupLoadsOnItsThreadWithProgressAndOneEvent) {
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(1, 1, false)), -1);
    EXPECT_NE(console.text.find("Error: Audio group for snd_1 (1) is not loaded\n"), std::string::npos);
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    EXPECT_NE(console.text.find("Audio group 1 -> Loading...\n"), std::string::npos);
    // A second start is refused while the load is under way, and again below once the group is
    // loaded.
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    TickUntilLoaded(1);
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_NE(console.text.find("Audio group 1 -> Loaded\n"), std::string::npos);
    // Each of the four sounds adds 100 / 4 = 25, and the whole list is compared, so a repeated or
    // misordered report fails too.
    EXPECT_EQ(Progress(), (std::vector<std::pair<int32_t, int32_t>>{{1, 25}, {1, 50}, {1, 75}, {1, 100}}));
    EXPECT_EQ(AudioGroup_LoadProgress(1), 100);
    EXPECT_FALSE(AudioGroup_StartLoad(1));
    // The further periods would bring out a second event if the finished load were reported more
    // than once.
    for (int i = 0; i < 3; ++i) Period(480);
    int events = 0;
    for (const async_test::Captured& e : async_test::Pending()) {
        const async_test::Value* type = e.Find("type");
        // Other events may be pending, so they are passed over; the null check has to come before
        // the text is read.
        if (e.subtype != AUDIO_GROUP_LOAD_EVENT || type == nullptr || type->text != "audiogroup_load") continue;
        ++events;
        ASSERT_NE(e.Find("group_id"), nullptr);
        EXPECT_EQ(e.Find("group_id")->real, 1.0);
    }
    EXPECT_EQ(events, 1);
    EXPECT_GT(Audio_PlaySound(AudioPlayParams::Plain(1, 1, false)), 0);
}

TEST_F(AudioGroups, UnloadingFadesTheGroupsVoicesAndFreesItsSamplesOnceTheyAreGone) {
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    TickUntilLoaded(1);
    const int32_t id = Audio_PlaySound(AudioPlayParams::Plain(1, 1, true));
    ASSERT_GT(id, 0);
    AudioGroup_SetGain(1, 0.5f, 0.0f);
    Period(480);
    EXPECT_FLOAT_EQ(Voice_GetGain(Audio_VoiceTable()[0]), 0.5f);
    ASSERT_TRUE(AudioGroup_Unload(1));
    // Unloading isn't immediate: the group stays in state 3 while its voice fades, and a second
    // unload is refused meanwhile.
    EXPECT_EQ(AudioGroup_State(1), 3);
    EXPECT_FALSE(AudioGroup_Unload(1));
    EXPECT_TRUE(Audio_VoiceTable()[0]->Fading());
    // The fade moves on with the periods; the group must reach state 0 within five of them, and
    // only then is its buffer checked as gone.
    for (int i = 0; i < 5 && AudioGroup_State(1) != 0; ++i) Period(480);
    EXPECT_EQ(AudioGroup_State(1), 0);
    EXPECT_NE(console.text.find("Audio group 1 -> Unloaded\n"), std::string::npos);
    EXPECT_EQ(Audio_GetSound(1)->alBuffer, -1);
    EXPECT_EQ(Audio_PlaySound(AudioPlayParams::Plain(1, 1, false)), -1);
    // It loads again.
    ASSERT_TRUE(AudioGroup_StartLoad(1));
    TickUntilLoaded(1);
    EXPECT_GT(Audio_GetSound(1)->alBuffer, 0);
}

TEST_F(AudioGroups, BrokenAndMissingGroupFilesAreReportedAndStayUnloaded) {
    // Both failures come from the start call itself, so no ticking is needed before the console is
    // read.
    EXPECT_FALSE(AudioGroup_StartLoad(2));
    EXPECT_NE(console.text.find("Format error loading audiogroup2.dat\n"), std::string::npos);
    EXPECT_FALSE(AudioGroup_StartLoad(3));
    EXPECT_NE(console.text.find("Failed to load audiogroup3.dat\n"), std::string::npos);
    // A failed start leaves state 0, the same state an unloaded group returns to.
    EXPECT_EQ(AudioGroup_State(2), 0);
    EXPECT_EQ(AudioGroup_State(3), 0);
    EXPECT_EQ(AudioGroup_LoadProgress(2), 0);
}

}  // namespace

}  // namespace AudioGroups_test
