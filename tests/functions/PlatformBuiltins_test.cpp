// The platform family: URL opening through a recording opener (no browser is
// ever started), the other platforms' stub names, virtual keys, system facts,
// the GUI size, and the video builtins against a fake decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/Video.h"
#include "core/ErrorReport.h"
#include "data/Function_DS.h"
#include "functions/Function/Osprel_Functions.h"
#include "graphics/device/Surface.h"
#include "graphics/view/GuiTransform.h"
#include "network/Async_Events.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/Window.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/input/VirtualKeys.h"
#include "support/BuiltinCalls.h"
#include "support/GpuFixture.h"
#include "support/Values.h"

namespace PlatformBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Shared between the opener, which is handed over as a plain function and so cannot carry state of
// its own, and the tests that inspect it. SetUp resets both variables.
std::vector<std::string> g_opened;
bool g_openerWorks = true;
// Stores its own copy of the URL, so the text can be checked after the builtin has returned. Its
// answer is steered by g_openerWorks to imitate an opener that fails.
bool RecordingOpener(const char* url) {
    g_opened.push_back(url);
    return g_openerWorks;
}

// Runs builtins by name against a function table holding just the platform and data structure
// families. The recording opener is installed before a test can call url_open, and TearDown undoes
// the global changes: opener, virtual keys, GUI size, table and error flags.
class PlatformBuiltinsTest : public ::testing::Test, protected BuiltinCalls {
protected:
    void SetUp() override {
        Function_FreeAll();
        InitPlatformFunctions();
        // os_get_info answers a ds_map, so the tests need the ds_map builtins to read and destroy
        // it.
        InitDSFunctions();
        Error_SetSuppressed(true);
        System_SetUrlOpener(RecordingOpener);
        g_opened.clear();
        g_openerWorks = true;
    }
    void TearDown() override {
        System_SetUrlOpener(nullptr);
        VirtualKey_ClearAll();
        GR_ResetGUISettings();
        Function_FreeAll();
        Error_SetSuppressed(false);
        // Clears the mark that errors raised on purpose leave behind, so that it does not carry
        // over into the next test.
        Error_SetHappened(false);
    }
};

TEST_F(PlatformBuiltinsTest, UrlsReachTheOpenerAsOneArgumentOrAreRefused) {
    // The first two cases show the rewriting: backslashes become slashes and a doubled slash in
    // the path becomes one, while the two after the scheme stay. Spaces and quotes pass through
    // unchanged. Schemes are refused whatever their letter case. url_open takes exactly one
    // argument, whereas the longer forms accept extra ones and hand on just the URL.
    struct Case {
        std::vector<RValue> args;
        const char* builtin;
        std::string opened;  // "" when the opener must not run
        std::string error;
        // A URL refused with an error still answers 0, as a successful call does. The one with the
        // control character raises nothing and answers 1, so success has to be judged by the
        // opener's record and the error text together.
        double result;
    } cases[] = {
        {{Str("https://example.com/a//b")}, "url_open", "https://example.com/a/b", "", 0},
        {{Str("https:\\\\example.com\\x")}, "url_open", "https://example.com/x", "", 0},
        {{Str("mailto:someone@example.com")}, "url_open", "mailto:someone@example.com", "", 0},
        {{Str("https://x.org/?q=a b\"c")}, "url_open", "https://x.org/?q=a b\"c", "", 0},
        {{Str("JavaScript:alert(1)")}, "url_open", "", "Requested URI protocol is not supported.", 0},
        {{Str("FILE:///etc/passwd")}, "url_open", "", "Requested URI protocol is not supported.", 0},
        {{Str("no_such_file.txt")}, "url_open", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file.",
         0},
        {{Str("C:\\x.txt")}, "url_open", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file.",
         0},
        {{Str("https://a.b/\x01x")}, "url_open", "", "", 1},
        {{Str("https://a"), Str("_blank")}, "url_open", "", "Illegal argument count", 0},
        {{Num(3)}, "url_open", "", "Illegal argument type", 0},
        {{Str("https://a"), Str("_blank")}, "url_open_ext", "https://a", "", 0},
        {{}, "url_open_ext", "", "Illegal argument count", 0},
        {{Str("https://a"), Str("_blank"), Str("w=1")}, "url_open_full", "https://a", "", 0},
    };
    for (Case& c : cases) {
        // Emptied for each case, so a URL recorded earlier cannot pass for the current one.
        g_opened.clear();
        RValue r = CallArgs(c.builtin, c.args);
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
        EXPECT_EQ(r.real, c.result);
        if (c.opened.empty()) {
            // The message is evaluated just when the check fails, and then g_opened has an element
            // to show.
            EXPECT_TRUE(g_opened.empty()) << g_opened[0];
        } else {
            // ASSERT, because the next line reads element 0. One entry also means that a window
            // name or options were not passed on as a further URL.
            ASSERT_EQ(g_opened.size(), 1u);
            EXPECT_EQ(g_opened[0], c.opened);
        }
    }
    // The URL itself is valid here, so the 1 comes from the opener reporting failure.
    g_openerWorks = false;
    EXPECT_EQ(Call("url_open", {Str("https://example.com")}).real, 1);
    EXPECT_STREQ(Call("url_get_domain", {Num(0)}).AsString(), "localhost");
}

TEST_F(PlatformBuiltinsTest, AFileNameOpensAsAFileUrl) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps test runs at the same time from sharing files.
    const fs::path root = fs::temp_directory_path() / ("urlfiles_" + std::to_string(getpid()));
    fs::create_directories(root / "UrlGame");
    std::ofstream(root / "UrlGame" / "manual.html") << "<html/>";
    // The file has to lie in the game's save folder to be found by its bare name. The environment
    // variable is set first, then the save area is reset and the game named, so that the folder is
    // worked out from the new root.
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    File_ResetSaveArea();
    File_SetGameName("UrlGame");
    EXPECT_EQ(Call("url_open", {Str("manual.html")}).real, 0);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], "file:/" + (root / "UrlGame" / "manual.html").string());
    // Drops the save area that points into the temporary folder before the folder is deleted.
    File_ResetSaveArea();
    fs::remove_all(root);
}

TEST_F(PlatformBuiltinsTest, OtherPlatformsNamesAnswerWithTheirStubs) {
    const std::pair<const char*, double> cases[] = {
        {"xboxlive_get_user_count", -1}, {"psn_tick", -1},   {"switch_check_profanity", -1},
        {"ps5_set_high_frame_rate", -1}, {"uwp_suspend", -1}, {"achievement_login_status", 0},
        {"push_local_notification", 0},  {"winphone_tile_count", 0}, {"Osprel_GetDevice", -1},
        {"device_is_keypad_open", 0},    {"code_is_compiled", 1},
    };
    // Each stub gets the same string and number, whatever its real parameters would be, and must
    // still give its fixed answer. The values differ between names, -1 for some and 0 for others,
    // so a single shared default would not do.
    for (const auto& [name, value] : cases) {
        EXPECT_EQ(Call(name, {Str("any"), Num(4)}).real, value) << name;
    }
}

TEST_F(PlatformBuiltinsTest, VirtualKeysTakeTheFirstFreeSlot) {
    // Arguments are x, y, width, height and key. Handles count from 1 while slots count from 0, so
    // handle 1 is the slot read by VirtualKey_Get(0) below.
    EXPECT_EQ(Call("virtual_key_add", {Num(10), Num(20), Num(30), Num(40), Num(65)}).real, 1);
    EXPECT_EQ(Call("virtual_key_add", {Num(0), Num(0), Num(5), Num(5), Num(66)}).real, 2);
    const VirtualKey* k = VirtualKey_Get(0);
    // The slot stores edges instead of sizes: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(k->right, 40);
    EXPECT_EQ(k->bottom, 60);
    EXPECT_EQ(k->flags, 1);
    Call("virtual_key_show", {Num(1)});
    // The flags are bits: 1 marks a slot in use and 2 a shown key. Showing turns 1 into 3, hiding
    // turns it back to 1, and deleting clears both, which frees the slot.
    EXPECT_EQ(k->flags, 3);
    Call("virtual_key_hide", {Num(1)});
    EXPECT_EQ(k->flags, 1);
    Call("virtual_key_delete", {Num(1)});
    EXPECT_EQ(k->flags, 0);
    // Slot 0 is free again while slot 1 is still taken. The new key gets handle 1 and not 3, which
    // shows that the search for a slot starts from the front.
    EXPECT_EQ(Call("virtual_key_add", {Num(1), Num(1), Num(1), Num(1), Num(67)}).real, 1);
    for (double bad : {0.0, 129.0}) {
        Call("virtual_key_show", {Num(bad)});
        EXPECT_EQ(RaisedError(), "Illegal virtual key handle");
    }
    // Two slots are in use at this point, so counting from 2 fills exactly the rest of the table.
    // The add after the loop finds no free slot and answers -1.
    for (int i = 2; i < VIRTUAL_KEY_COUNT; ++i) Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(1)});
    EXPECT_EQ(Call("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(1)}).real, -1);
}

TEST_F(PlatformBuiltinsTest, SystemFactsAndArgumentChecks) {
    // The builtin answers the id of a new map, which the test destroys once it has read it.
    const int map = static_cast<int>(Call("os_get_info", {}).real);
    ASSERT_GE(map, 0);
    EXPECT_EQ(Call("ds_map_find_value", {Num(map), Str("is64bit")}).real, 1);
    // The expected udid depends on the machine running the test: the first line of this file if
    // there is one, otherwise the key must be missing from the map.
    std::ifstream idFile("/etc/machine-id");
    std::string id;
    if (idFile && std::getline(idFile, id) && !id.empty())
        EXPECT_STREQ(Call("ds_map_find_value", {Num(map), Str("udid")}).AsString(), id.c_str());
    else
        EXPECT_EQ(Call("ds_map_exists", {Num(map), Str("udid")}).real, 0);
    Call("ds_map_destroy", {Num(map)});

    // An unsupported value raises an error and still answers false, as a bool and not a number.
    // The message ends with a newline, which is part of the comparison.
    RValue bad = Call("os_is_network_connected", {Num(4)});
    EXPECT_EQ(RaisedError(), "os_is_network_connected called with unsupported attempt_connection parameter (4)\n");
    EXPECT_EQ(bad.Kind(), VALUE_BOOL);
    EXPECT_EQ(bad.real, 0);
    // After the event name the arguments are read in pairs of a string and a number. "k" and 1
    // fit, but 2 is not a string, so the second pair is malformed. In the next call "odd" has no
    // partner and raises nothing.
    Call("analytics_event_ext", {Str("ev"), Str("k"), Num(1), Num(2), Num(3)});
    EXPECT_EQ(RaisedError(), "malformed analytics parameter must be string, number pair");
    Call("analytics_event_ext", {Str("ev"), Str("k"), Num(1), Str("odd")});
    EXPECT_EQ(RaisedError(), "");
    // A number is accepted as the first argument but not as the second, as the failing call below
    // shows.
    Call("cloud_string_save", {Num(1), Str("d")});
    EXPECT_EQ(RaisedError(), "");
    Call("cloud_string_save", {Num(1), Num(2)});
    EXPECT_EQ(RaisedError(), "Illegal argument type");

    const char* saved = std::getenv("LANG");
    // Copied into a string at once, because the pointer from getenv may stop being valid when the
    // environment is changed below.
    const std::string keep = saved != nullptr ? saved : "";
    const char* all = std::getenv("LC_ALL");
    const std::string keepAll = all != nullptr ? all : "";
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they have to be out of the way for LANG
    // to decide the result. "de_AT.UTF-8" then splits into the language "de" and the region "AT",
    // and the encoding is dropped.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_AT.UTF-8", 1);
    EXPECT_STREQ(Call("os_get_language", {}).AsString(), "de");
    EXPECT_STREQ(Call("os_get_region", {}).AsString(), "AT");
    if (saved != nullptr) setenv("LANG", keep.c_str(), 1); else unsetenv("LANG");
    if (all != nullptr) setenv("LC_ALL", keepAll.c_str(), 1);
}

// The cloud builtins answer the asynchronous request counter: the id the
// next request takes, read without taking it. Refusals answer 0.
TEST_F(PlatformBuiltinsTest, CloudBuiltinsAnswerTheRequestCounter) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("cloudfiles_" + std::to_string(getpid()));
    // folder.sav is a directory named like a saved file. Together with the missing file it covers
    // the two ways in which a name does not lead to a file that can be saved.
    fs::create_directories(root / "CloudGame" / "folder.sav");
    std::ofstream(root / "CloudGame" / "slot.sav") << "saved";
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    File_ResetSaveArea();
    File_SetGameName("CloudGame");
    // A request posted before: the counter has moved past its id.
    const int32_t first = HTTP_PeekNextRequestId();
    Async_PostMapEvent(static_cast<int32_t>(Call("ds_map_create").real), 70);
    const double next = first + 1;
    ASSERT_EQ(HTTP_PeekNextRequestId(), next);
    // A missing file or a directory is refused quietly: 0 and no error. A wrong type or count also
    // answers 0 but raises. Numbers are allowed as the text to save, though not as its description
    // or as a file name.
    const struct {
        const char* builtin;
        std::vector<RValue> args;
        double result;
        std::string error;
    } cases[] = {
        {"cloud_synchronise", {}, next, ""},
        {"cloud_string_save", {Str("text"), Str("description")}, next, ""},
        {"cloud_string_save", {Num(1), Str("description")}, next, ""},
        {"cloud_string_save", {Num(1), Num(2)}, 0, "Illegal argument type"},
        {"cloud_string_save", {Str("text")}, 0, "Illegal argument count"},
        {"cloud_file_save", {Str("slot.sav"), Str("description")}, next, ""},
        {"cloud_file_save", {Str("missing.sav"), Str("description")}, 0, ""},
        {"cloud_file_save", {Str("folder.sav"), Str("description")}, 0, ""},
        {"cloud_file_save", {Num(3), Num(4)}, 0, "Illegal argument type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallArgs(c.builtin, c.args).real, c.result) << c.builtin;
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
    }
    // After nine calls the counter still stands where it was, so the answers are read and not
    // reserved.
    EXPECT_EQ(HTTP_PeekNextRequestId(), next) << "no builtin took an id";
    // Discards the event posted above so that it does not stay queued for later tests.
    Async_FreeAll();
    File_ResetSaveArea();
    fs::remove_all(root);
}

// The screen's pixels per inch as the display reports them, across and down
// apart; 96 for a display that reports none or nonsense.
TEST_F(PlatformBuiltinsTest, DpiComesFromTheDisplay) {
    // The two axes are judged together: if either is zero or negative, both fall back to 96, so
    // {-1, 200} does not give 96 by 200. 96.5 is exact in binary, which allows the plain equality
    // check.
    const struct {
        float x, y;
        double across, down;
    } cases[] = {{120, 150, 120, 150}, {96.5f, 300, 96.5, 300}, {-1, 200, 96, 96}, {200, 0, 96, 96}};
    for (const auto& c : cases) {
        PlatformWindow_OverrideDpi(c.x, c.y);
        EXPECT_EQ(Call("display_get_dpi_x").real, c.across) << c.x << " x " << c.y;
        EXPECT_EQ(Call("display_get_dpi_y").real, c.down) << c.x << " x " << c.y;
    }
    // From here on the expectation is taken from the display the test runs on, with 96 if it
    // reports nothing, so the test also works without a screen.
    PlatformWindow_OverrideDpi(0, 0);
    float x = 0, y = 0;
    const bool reported = PlatformWindow_GetDisplayDpi(&x, &y);
    EXPECT_EQ(Call("display_get_dpi_x").real, reported ? x : 96.0f);
    EXPECT_EQ(Call("display_get_dpi_y").real, reported ? y : 96.0f);
}

TEST_F(PlatformBuiltinsTest, GuiSizeIsSetAndRead) {
    // The size is global; the fixture's TearDown resets it for the next test.
    EXPECT_EQ(Call("display_set_gui_size", {Num(400), Num(240)}).real, 0);
    EXPECT_EQ(Call("display_get_gui_width", {}).real, 400);
    EXPECT_EQ(Call("display_get_gui_height", {}).real, 240);
}

// ---- video ----

// A decoder that plays a 64 x 32 clip of one colour, five seconds long.
struct FakeDecoder : VideoBackend {
    // Does at once what a real player would do over time: it reports playing, sets the size and
    // delivers a frame, so video_draw has a picture straight after video_open. The broken file
    // returns before touching any state.
    bool Open(const char* path) override {
        if (std::string(path) == "broken.mp4") return false;
        Video_SetState(VIDEO_PLAYING);
        Video_SetFrameSize(64, 32);
        std::vector<uint8_t> frame(64 * 32 * 4, 0);
        // Four bytes per pixel: the first is 200, the fourth 255 and the two between stay 0. The
        // buffer has 64 x 32 x 4 = 8192 bytes and is freed when Open returns, so the delivered
        // pointer is good just for the call.
        for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 200, frame[i + 3] = 255;
        Video_DeliverFrame(frame.data(), 64, 32);
        return true;
    }
    bool Start(int64_t position, uint32_t*) override {
        // A negative position means go on from where the clock stands; zero or more moves it there
        // first.
        if (position >= 0) clock = position;
        Video_SetState(VIDEO_PLAYING);
        return true;
    }
    void Pause() override { Video_SetState(VIDEO_PAUSED); }
    void Close() override {}
    bool CanSeek() const override { return true; }
    // Counted in units of 100 nanoseconds: 50,000,000 / 10,000 = 5000 milliseconds, the value
    // video_get_duration has to answer.
    int64_t Duration() const override { return 50000000; }
    // The clock stands still unless Start moves it, so a position read after a seek is exact and
    // does not depend on how long the test takes.
    bool ClockTime(int64_t* t) const override {
        *t = clock;
        return true;
    }
    bool HasVolumeControl() const override { return true; }
    float ChannelVolume() const override { return volume; }
    void SetAllChannelVolumes(float v) override { volume = v; }
    int64_t clock = 0;
    float volume = 1.0f;
};

// Adds the fake decoder to the platform fixture. SetUp runs the base first, since the function
// table must exist before video builtins are called. TearDown goes the other way: draw target and
// player are reset while the factory is still in place, then the factory is removed and the base
// cleans up.
class VideoBuiltinsTest : public PlatformBuiltinsTest {
protected:
    void SetUp() override {
        PlatformBuiltinsTest::SetUp();
        Video_SetBackendFactory([]() -> VideoBackend* { return new FakeDecoder; });
    }
    void TearDown() override {
        Video_ResetDrawTarget();
        Video_Reset();
        Video_SetBackendFactory(nullptr);
        PlatformBuiltinsTest::TearDown();
    }
};

TEST_F(VideoBuiltinsTest, DrawWithoutAVideoCreatesNothing) {
    // With no clip open the three elements of the answer are all -1. The volume reads 1 even
    // without a decoder, while status, duration and format read 0. A clip that fails to open must
    // leave video_draw answering the same as before.
    EXPECT_EQ(Elements(Call("video_draw", {})), (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(Call("video_get_status", {}).real, 0);
    EXPECT_EQ(Call("video_get_duration", {}).real, 0);
    EXPECT_EQ(Call("video_get_volume", {}).real, 1);
    EXPECT_EQ(Call("video_get_format", {}).real, 0);
    Call("video_open", {Str("broken.mp4")});
    EXPECT_EQ(Elements(Call("video_draw", {})), (std::vector<double>{-1, -1, -1}));
}

TEST_F(VideoBuiltinsTest, PlayerControlsReachTheDecoder) {
    Call("video_open", {Str("clip.mp4")});
    // 2 is the status while playing, 3 while paused and 0 with no video, as the steps below go
    // through them.
    EXPECT_EQ(Call("video_get_status", {}).real, 2);
    EXPECT_EQ(Call("video_get_duration", {}).real, 5000);
    Call("video_seek_to", {Num(1500)});
    // The builtins work in milliseconds and the decoder in 100-nanosecond units, so 1500 has to
    // survive the conversion to 15,000,000 and back.
    EXPECT_EQ(Call("video_get_position", {}).real, 1500);
    Call("video_pause", {});
    EXPECT_EQ(Call("video_get_status", {}).real, 3);
    Call("video_resume", {});
    EXPECT_EQ(Call("video_get_status", {}).real, 2);
    Call("video_set_volume", {Num(0.25)});
    EXPECT_EQ(Call("video_get_volume", {}).real, 0.25);
    Call("video_enable_loop", {Num(1)});
    EXPECT_EQ(Call("video_is_looping", {}).real, 1);
    Call("video_open", {Str("second.mp4")});  // refused while one plays
    EXPECT_EQ(Call("video_get_duration", {}).real, 5000);
    Call("video_close", {});
    // The status is read after an update has followed the close; the drawing test below keeps the
    // same order before it checks that the surface is gone.
    Video_Update();
    EXPECT_EQ(Call("video_get_status", {}).real, 0);
}

TEST_F(VideoBuiltinsTest, DrawCopiesTheFrameIntoASurfaceOfTheClipsSize) {
    // Drawing needs a graphics device for the surface. If none opens, the test stops here with the
    // reason.
    const gpu_test::Device& d = gpu_test::OpenDevice();
    ASSERT_TRUE(d.open) << d.why;
    Call("video_open", {Str("clip.mp4")});
    std::vector<double> first = Elements(Call("video_draw", {}));
    // ASSERT, because the elements are read by index next: 0 in the first place for a drawn frame,
    // the surface id in the second and -1 in the third.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[2], -1);
    const int surface = static_cast<int>(first[1]);
    ASSERT_TRUE(GR_Surface_Exists(surface));
    EXPECT_EQ(GR_Surface_GetWidth(surface), 64);
    EXPECT_EQ(GR_Surface_GetHeight(surface), 32);
    // Comparing the whole answer includes the surface id, so a second draw that made another
    // surface would fail.
    EXPECT_EQ(Elements(Call("video_draw", {})), first);  // the same surface is reused
    Call("video_close", {});
    Video_Update();
    EXPECT_EQ(Elements(Call("video_draw", {})), (std::vector<double>{-1, -1, -1}));
    // The surface belongs to the player and goes away with the clip, so an id kept from an earlier
    // video_draw must not be used after the close.
    EXPECT_FALSE(GR_Surface_Exists(surface));
}

}  // namespace

}  // namespace PlatformBuiltins_test
