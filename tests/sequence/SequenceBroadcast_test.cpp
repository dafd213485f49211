// A data-file sequence playing in a running game: the room's sequence list
// gives its element an instance at the room start, the step advances it one
// frame per game frame, and the key of three messages it passes reaches the
// instances that have an Other event 76 as three broadcasts, in message
// order, each with an async_load map of its own that is destroyed after it.
// An instance made during a broadcast misses that one but gets the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DsMap.h"
#include "datawriter/DataWriter.h"
#include "graphics/room/Layer.h"
#include "script/Variable_BuiltIn.h"
#include "sequence/TimeLine_Main.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace SequenceBroadcast_test {

namespace {

struct Heard {
    int instance;
    std::string type, message;
    double element;
    int32_t map;
};
std::vector<Heard> g_heard;
int g_made = -1;

std::string TextAt(CDS_Map* map, const char* key) {
    const CDS_MapEntry* e = map != nullptr ? map->Find(testvalues::Str(key)) : nullptr;
    return e != nullptr && e->value.Kind() == VALUE_STRING ? e->value.AsString() : std::string("<none>");
}

void twl_Object_obj_listener_Other_76(CInstance* self, CInstance*) {
    const int32_t index = BuiltinVar_GetAsyncLoad();
    CDS_Map* map = DsMap_Get(index);
    const CDS_MapEntry* id = map != nullptr ? map->Find(testvalues::Str("element_id")) : nullptr;
    g_heard.push_back({self->id, TextAt(map, "event_type"), TextAt(map, "message"),
                       id != nullptr ? id->value.AsReal() : -1.0, index});
    // The first message makes another listener.
    if (g_made == -1 && g_heard.back().message == "one") {
        CInstance* made = Instance_CreateDepth(0, 0, 0, 0, nullptr, nullptr);
        ASSERT_NE(made, nullptr);
        g_made = made->id;
    }
}
const TestCode kCode[1] = {TW_TEST_CODE(twl_Object_obj_listener_Other_76)};
TestLinkage<1> g_linkage;
int SequenceBroadcast_Link(CompiledCodeLinkage* linkage) { return g_linkage.Fill(linkage, kCode, 1, 1); }

std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    twdata::Object listener;
    listener.name = "obj_listener";
    listener.events = {{.type = 7, .subtype = 76, .codeIndex = 0}};
    twdata::AddObjects(w, {listener});
    twdata::Sequence q;
    q.name = "seq_talk";
    q.length = 60;
    q.loopmode = 1;
    q.playbackSpeed = 1;
    q.playbackSpeedType = 1;  // one sequence frame per game frame
    twdata::SequenceMessage key;
    key.frame = 2.5f;
    key.length = 1;
    key.channels = {{0, {"one", "two", "three"}}};
    q.messages = {key};
    twdata::AddSequences(w, {q});
    twdata::Room room;
    room.name = "rm_talk";
    room.recordVersion = 3;
    room.sequences = {0};
    room.instances = {{.x = 0, .y = 0, .object = 0, .id = 100001}};
    twdata::AddRooms(w, {room});
    return BuildGameFile(w);
}

class SequenceBroadcastTest : public WorldGameTest {
protected:
    void SetUp() override {
        g_heard.clear();
        g_made = -1;
        LoadGame(WriteGame(), SequenceBroadcast_Link);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
    }
};

TEST_F(SequenceBroadcastTest, AKeyOfThreeMessagesIsThreeBroadcastsWithTheirOwnMaps) {
    CLayer* layer = Layer_FindByName(Room_GetCurrent(), "Sequence");
    ASSERT_NE(layer, nullptr);
    auto* element = static_cast<CLayerSequenceElement*>(layer->elements.head);
    ASSERT_NE(element, nullptr);
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instance);
    ASSERT_NE(instance, nullptr) << "the room start made the element's instance";
    EXPECT_EQ(instance->elementID, element->id);

    Run_Frame();
    Run_Frame();
    EXPECT_EQ(instance->headPosition, 2.0f);
    EXPECT_TRUE(g_heard.empty());
    Run_Frame();  // 2 -> 3 passes the key at 2.5
    EXPECT_EQ(instance->headPosition, 3.0f);
    ASSERT_NE(g_made, -1);
    // In message order; within one broadcast, the object's instances in its list's order.
    const std::vector<std::pair<std::string, std::vector<int>>> want = {
        {"one", {100001}}, {"two", {g_made, 100001}}, {"three", {g_made, 100001}}};
    size_t at = 0;
    for (const auto& [message, listeners] : want) {
        for (int id : listeners) {
            SCOPED_TRACE(message + " to " + std::to_string(id));
            ASSERT_LT(at, g_heard.size());
            const Heard& h = g_heard[at++];
            EXPECT_EQ(h.message, message);
            EXPECT_EQ(h.instance, id);
            EXPECT_EQ(h.type, "sequence event");
            EXPECT_EQ(h.element, double(element->id));
            EXPECT_EQ(DsMap_Get(h.map), nullptr) << "each map is destroyed after its broadcast";
        }
    }
    ASSERT_EQ(at, g_heard.size());
    EXPECT_NE(g_heard[0].map, -1);
    EXPECT_EQ(g_heard[1].map, g_heard[2].map) << "one map per broadcast";
    EXPECT_EQ(BuiltinVar_GetAsyncLoad(), -1);

    Run_Frame();
    EXPECT_EQ(g_heard.size(), at) << "the key is passed once";
}

}  // namespace

}  // namespace SequenceBroadcast_test
