// The timeline table: the TMLN chunk as the data-file writer lays it out,
// names, deletion, moment edits and the moment queries the frame's advance
// uses. Frame-by-frame runs of loaded timelines are in Phases_test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datawriter/DataWriter.h"
#include "shell/GameData.h"
#include "support/GameFile.h"
#include "support/WorldGame.h"
#include "world/Event.h"
#include "world/Timeline.h"

namespace Timeline_test {

namespace {

// A data file with the place of its TMLN chunk, in the form Load hands to TimeLine_Load; the
// broken-chunk test also edits the bytes through these offsets.
struct Built {
    std::vector<uint8_t> bytes;
    uint32_t chunk = 0, length = 0;
};

Built Write(const std::vector<twdata::Timeline>& timelines) {
    twdata::Writer w;
    StartGameFile(w, {}, 1);
    twdata::AddTimelines(w, timelines);
    Built b;
    b.bytes = BuildGameFile(w);
    // Offset and length are asked for only after the file has been built. The offset points at the
    // chunk's count word, with the record offsets following it.
    b.chunk = w.ChunkOffset("TMLN");
    b.length = w.ChunkLength("TMLN");
    return b;
}

// The whole file goes in, not just the chunk, because the offsets stored in the chunk count from
// the start of the file.
bool Load(const Built& b) { return TimeLine_Load(b.bytes.data(), b.bytes.size(), b.chunk, b.length); }

twdata::Timeline Named(const char* name, std::vector<twdata::TimelineMoment> moments) {
    twdata::Timeline t;
    t.name = name;
    t.moments = std::move(moments);
    return t;
}

// Lists the moment times in table order, so one comparison checks order, number and values
// together.
std::vector<int32_t> Steps(const CTimeLine* t) {
    std::vector<int32_t> out;
    for (int i = 0; i < t->GetMomentCount(); ++i) out.push_back(t->GetMomentTime(i));
    return out;
}

// Works on the table alone, without running a game. The table and the load error are global, so
// both are set up and cleared around each test.
class TimelineTable : public ::testing::Test {
protected:
    void SetUp() override {
        TimeLine_Init();
        GameData_ClearLoadError();
    }
    void TearDown() override {
        TimeLine_FreeAll();
        GameData_ClearLoadError();
    }
};

TEST_F(TimelineTable, LoadsTheChunkWithEmptyAndNamelessEntries) {
    twdata::Timeline a{.name = "tl_a", .named = true, .empty = false, .moments = {{10, 0}, {30, 1}, {50, 2}}};
    // An empty entry keeps its index but has no timeline, unlike the nameless one below, which
    // exists. Hence a count of 3 with 2 existing.
    twdata::Timeline gap{.name = "", .named = true, .empty = true, .moments = {}};
    twdata::Timeline nameless{.name = "", .named = false, .empty = false, .moments = {{4, 0}}};
    ASSERT_TRUE(Load(Write({a, gap, nameless}))) << GameData_GetLoadError();
    EXPECT_EQ(TimeLine_Count(), 3);
    EXPECT_EQ(TimeLine_CountExisting(), 2);
    EXPECT_STREQ(TimeLine_GetName(0), "tl_a");
    EXPECT_FALSE(TimeLine_Exists(1));
    EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
    EXPECT_TRUE(TimeLine_Exists(2));
    EXPECT_EQ(TimeLine_FindByName("tl_a"), 0);
    EXPECT_EQ(TimeLine_FindByName("tl_b"), -1);
    const CTimeLine* t = TimeLine_Find(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->self, t);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 30, 50}));
    for (int i = 0; i < 3; ++i) EXPECT_NE(t->GetMomentEvent(i)->event, nullptr) << i;
    EXPECT_EQ(t->GetMomentEvent(3), nullptr);
    // Out of range gives 0, which is also a possible time, whereas the event query answers null.
    EXPECT_EQ(t->GetMomentTime(-1), 0);
    for (int i : {-1, 3, 99}) EXPECT_EQ(TimeLine_Find(i), nullptr) << i;

    // A new timeline goes after the loaded ones.
    EXPECT_EQ(TimeLine_Add(), 3);
    EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
    EXPECT_EQ(TimeLine_Find(3)->GetMomentCount(), 0);
}

TEST_F(TimelineTable, MomentsStaySortedAndQueriesFollowThem) {
    ASSERT_TRUE(Load(Write({Named("tl", {{10, 0}, {30, 1}, {50, 2}})})));
    CTimeLine* t = TimeLine_Find(0);
    struct Query {
        double x;
        // Where nothing qualifies, first is the moment count and last is -1. At 55 that gives 3
        // and 2; at 29.5, between 10 and 30, it gives 1 and 0; an exact hit such as 30 gives the
        // same index twice.
        int first, last;
    } const queries[] = {{55, 3, 2}, {5, 0, -1}, {30, 1, 1}, {10, 0, 0}, {29.5, 1, 0}, {50, 2, 2}, {-3, 0, -1}};
    for (const Query& q : queries) {
        EXPECT_EQ(t->FirstMomentAtOrAfter(q.x), q.first) << q.x;
        EXPECT_EQ(t->LastMomentAtOrBefore(q.x), q.last) << q.x;
    }
    EXPECT_EQ(t->FindMoment(30), 1);
    EXPECT_EQ(t->FindMoment(31), -1);

    t->RemoveMoment(30);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 50}));
    EXPECT_NE(t->GetMomentEvent(1)->event, nullptr) << "the others keep their events";
    // Moments are removed by time, not by index, and a time without a moment changes nothing.
    t->RemoveMoment(31);
    t->RemoveMoment(99);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 50}));

    // A script added at 30 lands between them; a second one at 30 changes nothing.
    t->AddMomentScript(30, 7);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 30, 50}));
    EXPECT_EQ(t->GetMomentEvent(1)->script, 7);
    // A moment made from a script has no event of its own.
    EXPECT_EQ(t->GetMomentEvent(1)->event, nullptr);
    t->AddMomentScript(30, 8);
    EXPECT_EQ(t->GetMomentCount(), 3);
    EXPECT_EQ(t->GetMomentEvent(1)->script, 7);
    t->AddMomentScript(5, 9);
    t->AddMomentScript(60, 9);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{5, 10, 30, 50, 60}));
    // Setting a moment's script replaces what it ran.
    t->SetMomentScript(10, 4);
    EXPECT_EQ(t->GetMomentEvent(1)->script, 4);
    EXPECT_EQ(t->GetMomentEvent(1)->event, nullptr);
    t->Clear();
    EXPECT_EQ(t->GetMomentCount(), 0);
    EXPECT_EQ(t->FirstMomentAtOrAfter(1), 0);
    EXPECT_EQ(t->LastMomentAtOrBefore(1), -1);
}

TEST_F(TimelineTable, DeletingMovesTheLaterTimelinesDown) {
    ASSERT_TRUE(Load(Write({Named("tl_0", {{1, 0}}), Named("tl_1", {{2, 0}}), Named("tl_2", {{3, 0}, {4, 0}})})));
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_EQ(TimeLine_Count(), 3) << "the table keeps its length";
    EXPECT_STREQ(TimeLine_GetName(1), "tl_2");
    EXPECT_EQ(TimeLine_Find(1)->GetMomentCount(), 2);
    EXPECT_FALSE(TimeLine_Exists(2));
    EXPECT_STREQ(TimeLine_GetName(2), "<undefined>");
    EXPECT_EQ(TimeLine_FindByName("tl_2"), 1);
    EXPECT_FALSE(TimeLine_Delete(2));
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_EQ(TimeLine_CountExisting(), 2);
    // The slot emptied at the end by the delete is not reused: the new timeline goes to index 3,
    // after it.
    EXPECT_EQ(TimeLine_Add(), 3);
}

TEST_F(TimelineTable, ABrokenChunkFailsTheLoadAndLeavesNoTable) {
    const Built good = Write({Named("tl", {{1, 0}, {2, 0}})});
    // The word after the count is the file offset of the first record. In that record the name
    // offset comes first, the moment count at 4, and the first moment's event offset at 12.
    const uint32_t record = [&] {
        uint32_t r = 0;
        std::memcpy(&r, good.bytes.data() + good.chunk + 4, 4);
        return r;
    }();
    struct Case {
        const char* what;
        uint32_t at;  // file offset of the word replaced
        uint32_t value;
    } const cases[] = {
        {"count beyond the chunk", good.chunk, 1000},
        {"record outside the file", good.chunk + 4, 0x7ffffff0},
        {"name outside the file", record, 0x7ffffff0},
        {"moment count beyond the file", record + 4, 0x10000000},
        {"event outside the file", record + 12, 0x7ffffff0},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good file, so just one word is wrong at a
        // time.
        Built broken = good;
        std::memcpy(broken.bytes.data() + c.at, &c.value, 4);
        // Without this, the message left by the previous case would satisfy the check for an error
        // text.
        GameData_ClearLoadError();
        EXPECT_FALSE(Load(broken)) << c.what;
        EXPECT_STRNE(GameData_GetLoadError(), "") << c.what;
        EXPECT_EQ(TimeLine_Count(), 0) << c.what;
    }
    GameData_ClearLoadError();
    // The untouched file still loads after all the failures, so they leave nothing behind that
    // blocks a later load.
    EXPECT_TRUE(Load(good));
    EXPECT_EQ(TimeLine_Find(0)->GetMomentCount(), 2);
}

}  // namespace

}  // namespace Timeline_test
