// The whole game by keys on the game's own code (e2e/GameRun.h).
//
// The title's stage choice: right on the play row k times shows "s" k + 1,
// and confirming it leads through the characters to that stage's card
// ("STAGE 2" ... "FINAL STAGE") and its first room, on the frames the front
// end's timers fix.
//
// The whole run: logo, title, characters, then every card and stage room,
// rooms 5 to 22, to the ending (room 23), one player and two, the players
// untouchable and every boss beaten by the players' own attacks, no hit
// injected. Every room is seen in order with the stage counter it belongs to, each stage room's
// director goes through its closing phases on their exact frames, each card
// lasts its 210 steps, and no script error is raised on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecode/e2e/GameRun.h"

namespace GameRun_test {
namespace {

using namespace gamerun;

bool Drawn(GameHarness& game, const std::string& text) {
    for (const TextRecord& t : game.TextsInFrame(game.Frame()))
        if (t.text == text) return true;
    return false;
}

struct Choice {
    int stage;
    int room;  // the stage's first room
    const char* card;
};

void PrintTo(const Choice& c, std::ostream* os) { *os << "stage " << c.stage; }

class StageChoice : public ::testing::TestWithParam<Choice> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, Linkage)) << game.Error(); }
    GameHarness game;
    Driver run{game};
};

TEST_P(StageChoice, TitleToTheStagesCardAndFirstRoom) {
    const Choice& c = GetParam();
    ASSERT_TRUE(game.Start(room::r_logo)) << game.Error();
    ASSERT_TRUE(run.To(198 + 80)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_title);
    const int64_t prompt = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(prompt + 40)) << game.Error();
    for (int k = 0; k < c.stage; ++k) ASSERT_TRUE(run.Tap(kKeys[0].right)) << game.Error();
    EXPECT_EQ(game.GlobalNumber("stage"), c.stage);
    EXPECT_TRUE(Drawn(game, "s" + std::to_string(c.stage + 1)));
    const int64_t confirm = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(confirm + 40)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    const int64_t chosen = game.Frame() + 1;
    ASSERT_TRUE(run.Tap(kEnter)) << game.Error();
    ASSERT_TRUE(run.To(chosen + 78)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_select);
    ASSERT_TRUE(run.To(chosen + 79)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    const int64_t card = game.Frame();
    ASSERT_TRUE(game.Step(1)) << game.Error();
    EXPECT_TRUE(Drawn(game, c.card));
    ASSERT_TRUE(run.To(card + 209)) << game.Error();
    ASSERT_EQ(game.Room(), room::r_cutscene);
    ASSERT_TRUE(run.To(card + 210)) << game.Error();
    ASSERT_EQ(game.Room(), c.room);
    EXPECT_EQ(game.GlobalNumber("stage"), c.stage);
    EXPECT_EQ(run.Players().size(), 1u);
    EXPECT_FALSE(game.Failed());
}

INSTANTIATE_TEST_SUITE_P(Stages, StageChoice,
                         ::testing::Values(Choice{1, room::r_stage1a, "STAGE 2"}, Choice{2, room::r_stage2, "STAGE 3"},
                                           Choice{3, room::r_stage3a, "STAGE 4"}, Choice{4, room::r_stage4a, "STAGE 5"},
                                           Choice{5, room::r_stage5a, "STAGE 6"},
                                           Choice{6, room::r_stage6a, "FINAL STAGE"}),
                         [](const ::testing::TestParamInfo<Choice>& i) { return "s" + std::to_string(i.param.stage + 1); });

class WholeGame : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(game.Load(TW_GAME_DATA, Linkage)) << game.Error(); }
    GameHarness game;
    RoomPlayer rooms{game};
};

TEST_P(WholeGame, LogoToTheEndingByKeysUntouchable) {
    const bool two = GetParam() != 0;
    std::vector<Visit> visits;
    std::string why;
    ASSERT_TRUE(PlayGame(game, rooms, two, &visits, &why)) << why;
    EXPECT_FALSE(game.Failed());
    EXPECT_EQ(game.GlobalNumber("two"), two ? 1 : 0);

    // Every room in order, with the stage counter on its first frame.
    struct Expect {
        int room;
        double stage;
    };
    const int card = room::r_cutscene;
    const std::vector<Expect> order = {
        {room::r_logo, 0},     {room::r_title, 0},    {room::r_select, 0},   {card, 0},
        {room::r_stage0a, 0},  {room::r_stage0b, 0},  {room::r_stage0c, 0},  {room::r_stage0d, 0},
        {card, 1},             {room::r_stage1a, 1},  {room::r_stage1b, 1},  {room::r_stage1c, 1},
        {card, 2},             {room::r_stage2, 2},   {card, 3},             {room::r_stage3a, 3},
        {room::r_stage3b, 3},  {room::r_stage3c, 3},  {card, 4},             {room::r_stage4a, 4},
        {room::r_stage4b, 4},  {card, 5},             {room::r_stage5a, 5},  {room::r_stage5b, 5},
        {room::r_stage5c, 5},  {card, 6},             {room::r_stage6a, 6},  {room::r_stage6b, 6},
        {room::r_end, 6},
    };
    std::vector<int> seen;
    for (const Visit& v : visits) seen.push_back(v.room);
    std::vector<int> expected;
    for (const Expect& e : order) expected.push_back(e.room);
    ASSERT_EQ(seen, expected);
    for (size_t i = 0; i < visits.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "visit " << i << ", room " << visits[i].room);
        EXPECT_EQ(visits[i].stage, order[i].stage);
        // A card lasts 210 steps.
        if (visits[i].room == card && i + 1 < visits.size()) {
            EXPECT_EQ(visits[i + 1].from - visits[i].from, 210);
        }
        // A stage room closes on its director's frames; the stage counter
        // rises only with the change to the next card.
        if (const RoomCase* c = RoomOf(visits[i].room)) {
            EXPECT_EQ(PhaseProblems(*c, visits[i].report), "");
            EXPECT_EQ(visits[i].report.stage, order[i].stage);
        }
    }
    RecordProperty("frames", static_cast<int>(game.Frame()));
}

INSTANTIATE_TEST_SUITE_P(Players, WholeGame, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "two" : "one"; });

}  // namespace
}  // namespace GameRun_test
