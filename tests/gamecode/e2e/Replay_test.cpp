// The recorded game of tests/replay: the harness plays the route by scripted
// keys (logo, title, one player, the characters, the first stage's card,
// then room 5 by the first stage's driver to its boss's fall by the player's
// sword and on into room 6, the player vulnerable and nothing injected),
// records the input it feeds as the program's "-record" writes it,
// and notes every frame's digest (the one the program prints under
// TW_TEST_FRAME_DIGEST). The kept recording must be the one the route makes
// today, and the kept digests the ones the harness sees, so that the real
// program's replay of the recording (scripts/test.sh) can be checked against
// them frame by frame. With TW_REPLAY_WRITE=FOLDER the two files are written
// there instead (to renew them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamecode/e2e/Stage0Driver.h"
#include "shell/TestReplay.h"

namespace Replay_test {
namespace {

using namespace stage0run;

constexpr int kRoom6Frames = 60;  // frames of room 6 after the change

std::string Read(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Replay, TheKeptRecordingIsTheRoutesInputAndItsDigests) {
    GameHarness game;
    ASSERT_TRUE(game.Load(TW_GAME_DATA, GameLinkage_Fill)) << game.Error();
    const char* write = std::getenv("TW_REPLAY_WRITE");
    const std::string folder =
        write != nullptr ? std::string(write) : ::testing::TempDir() + "replay_test_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string rec = folder + "/game.rec", digest = folder + "/game.digest";
    ASSERT_TRUE(game.RecordInput(rec));
    std::string lines;
    auto frame = [&] {
        char line[64];
        std::snprintf(line, sizeof line, "%lld %d %016llx\n", static_cast<long long>(game.Frame()), game.Room(),
                      static_cast<unsigned long long>(TestReplay_FrameDigest()));
        lines += line;
    };
    Driver run(game);
    run.shielded = false;
    auto step = [&] {
        const bool ok = game.Step(1);
        if (ok) frame();
        return ok;
    };
    auto tap = [&](int key) {
        game.SetKey(key, true);
        const bool ok = step();
        game.SetKey(key, false);
        return ok && step();
    };
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    while (game.Frame() < 278) ASSERT_TRUE(step()) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    ASSERT_TRUE(tap(kEnter)) << game.Error();
    for (int k = 0; k < 41; ++k) ASSERT_TRUE(step()) << game.Error();
    ASSERT_TRUE(tap(kEnter)) << game.Error();
    for (int k = 0; k < 200 && game.Room() == room::r_title; ++k) ASSERT_TRUE(step()) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    ASSERT_TRUE(tap(kEnter)) << game.Error();
    for (int k = 0; k < 400 && game.Room() != room::r_stage0a; ++k) ASSERT_TRUE(step()) << game.Error();
    ASSERT_EQ(game.Room(), room::r_stage0a);
    // Room 5 to its brawler's fall and the change to room 6, then a few
    // steps of room 6.
    run.NewRoom();
    int boss = -1;
    for (int k = 0; k < 20000 && game.Room() == room::r_stage0a; ++k) {
        if (boss < 0) boss = run.First(object::o_enemy03);
        ASSERT_TRUE(run.PlayStep(boss)) << game.Error();
        frame();
    }
    ASSERT_EQ(game.Room(), room::r_stage0b);
    EXPECT_EQ(game.GlobalNumber("death"), 0) << "no continue used";
    run.NewRoom();
    for (int k = 0; k < kRoom6Frames; ++k) {
        ASSERT_TRUE(run.PlayStep(-1)) << game.Error();
        frame();
    }
    game.StopRecordingInput();
    EXPECT_FALSE(game.Failed());

    {
        std::ofstream out(digest, std::ios::binary);
        out << lines;
    }
    const std::string made = ReadFile(rec);
    EXPECT_EQ(made.size(), static_cast<size_t>(game.Frame()) * 5146);
    if (write != nullptr) return;
    std::filesystem::remove_all(folder);
    const std::string kept = (std::filesystem::path(TW_TESTS_DIR) / "replay/").string();
    EXPECT_TRUE(Read("xz -dc " + kept + "game.rec.xz") == made) << "the route no longer makes the kept recording";
    EXPECT_TRUE(Read("xz -dc " + kept + "game.digest.xz") == lines) << "the route no longer sees the kept digests";
}

}  // namespace
}  // namespace Replay_test
