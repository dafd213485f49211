// Effect descriptions: the JSON parse (parameter kinds, default and limit
// blocks, sampler options, malformed parameters, invalid JSON), the registry
// (default descriptions made up from the name, the "<name>_info" global read
// only while the name is unregistered, replacing an entry) and the "FEDS"
// chunk from the writer's "effects" manifest key, intact and broken.
#include "graphics/effects/EffectInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "graphics/device/LayerEffectParams.h"
#include "graphics/effects/EffectsManager.h"
#include "script/Error.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/CollectedGlobal.h"
#include "support/GameFile.h"

namespace EffectInfo_test {

namespace {

// Parses into a fresh description; cleared on destruction.
struct Parsed {
    // The argument is often a temporary string that dies at the end of the declaration, so reads
    // of name or target after it rely on the description holding its own copies. EffectInfo_Clear
    // also runs after a failed parse, so it must accept a description whose name and target are
    // null.
    explicit Parsed(const std::string& json) { EffectInfo_Parse(&info, json.c_str()); }
    ~Parsed() { EffectInfo_Clear(&info); }
    // There is no bounds check, so tests assert paramCount before they index.
    const EffectParamInfo& P(int i) const { return info.params[i]; }
    EffectInfo info;
};

// The params text is pasted unchanged between the brackets, so several parameters need their own
// commas. Effect("", "effect") gives a valid description with an empty parameter list.
std::string Effect(const std::string& params, const std::string& type = "filter") {
    return R"({"name":"fx_t","displayname":"Test","type":")" + type + R"(","parameters":[)" + params + "]}";
}

// The block carries neither its type nor its length. The caller must know that it holds at least n
// floats and that it is not null.
std::vector<float> Floats(const void* block, int n) {
    const auto* f = static_cast<const float*>(block);
    return std::vector<float>(f, f + n);
}
std::vector<int32_t> Ints(const void* block, int n) {
    const auto* f = static_cast<const int32_t*>(block);
    return std::vector<int32_t>(f, f + n);
}

class EffectInfoTest : public ::testing::Test {
protected:
    // The registry outlives a single test, so it is emptied here. An entry left from an earlier
    // test would otherwise answer for a name and keep its defaults or its global from being looked
    // at. Errors are suppressed because some tests raise them on purpose.
    void SetUp() override {
        saved_ = DebugConsole;
        DebugConsole = &console_;
        Error_SetSuppressed(true);
        Error_SetHappened(false);
        EffectsManager::ClearRegistry();
    }
    // DebugConsole must stop pointing at console_ before the fixture, which owns it, is destroyed.
    void TearDown() override {
        EffectsManager::ClearRegistry();
        DebugConsole = saved_;
        Error_SetSuppressed(false);
        Error_SetHappened(false);
    }
    CaptureConsole console_;
    tagIConsole* saved_ = nullptr;
};

// The type text is matched exactly, so "Filter" with a capital gives no kind. The target is chosen
// separately: only "effect" uses the bare name, while unknown types still get the "_shader" suffix
// that a filter gets.
TEST_F(EffectInfoTest, TheHeadGivesNameKindAndTarget) {
    const struct {
        const char* type;
        int32_t kind;
        const char* target;
    } cases[] = {{"filter", EffectKind_Filter, "fx_t_shader"},
                 {"effect", EffectKind_Script, "fx_t"},
                 {"Filter", EffectKind_None, "fx_t_shader"},
                 {"shader", EffectKind_None, "fx_t_shader"}};
    for (const auto& c : cases) {
        Parsed p(Effect("", c.type));
        EXPECT_STREQ(p.info.name, "fx_t");
        EXPECT_STREQ(p.info.displayName, "Test");
        EXPECT_EQ(p.info.kind, c.kind) << c.type;
        EXPECT_STREQ(p.info.target, c.target) << c.type;
        EXPECT_EQ(p.info.paramCount, 0);
    }
}

// The size of a default block is elements times arraysize. Surplus values are dropped and absent
// ones stay zero: "arr" has 1 * 3 = 3 values, so the 8 in [5,6,7,8] is lost, while "short" has 4
// and fills up as 7, 8, 0, 0.
TEST_F(EffectInfoTest, DefaultsFollowElementsArraySizeAndTheTwoKeys) {
    Parsed p(Effect(R"({"name":"one","type":"float","elements":1,"default":0.5},)"
                    R"({"name":"noElements","type":"float","default":0.5},)"
                    R"({"name":"cut","type":"float","elements":2,"defaults":[1,2,3]},)"
                    R"({"name":"short","type":"int","elements":4,"defaults":[7,8]},)"
                    R"({"name":"arr","type":"int","elements":1,"arraysize":3,"default":[5,6,7,8]},)"
                    R"({"name":"both","type":"float","elements":1,"default":3,"defaults":4},)"
                    R"({"name":"flags","type":"bool","elements":2,"defaults":[true,0]},)"
                    R"({"name":"scalarInArray","type":"float","elements":1,"arraysize":2,"default":9},)"
                    R"({"name":"noValues","type":"float","defaults":[1,2]},)"
                    R"({"name":"negative","type":"float","elements":-1,"arraysize":3,"defaults":[1,2]})"));
    // Indices 0 to 9 below follow the order in the JSON, so a parameter added in the middle shifts
    // the ones after it.
    ASSERT_EQ(p.info.paramCount, 10);
    EXPECT_STREQ(p.P(0).name, "one");
    EXPECT_EQ(p.P(0).type, EffectParam_Float);
    ASSERT_NE(p.P(0).defaults, nullptr);
    EXPECT_EQ(Floats(p.P(0).defaults, 1), std::vector<float>{0.5f});
    EXPECT_EQ(p.P(1).elements, 0);
    EXPECT_EQ(p.P(1).defaults, nullptr) << "no elements: no value count, no defaults";
    ASSERT_NE(p.P(2).defaults, nullptr);
    EXPECT_EQ(EffectParam_ValueCount(p.P(2)), 2);
    EXPECT_EQ(Floats(p.P(2).defaults, 2), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(Ints(p.P(3).defaults, 4), (std::vector<int32_t>{7, 8, 0, 0})) << "the rest of the block is zero";
    EXPECT_EQ(p.P(4).arraySize, 3);
    EXPECT_EQ(Ints(p.P(4).defaults, 3), (std::vector<int32_t>{5, 6, 7})) << "an array under \"default\"";
    EXPECT_EQ(Floats(p.P(5).defaults, 1), std::vector<float>{3.0f}) << "\"default\" is checked first";
    // Bool values take one byte each, unlike the four-byte floats and ints, and may be written as
    // true or as a number.
    const auto* flags = static_cast<const uint8_t*>(p.P(6).defaults);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    // The parameter needs 1 * 2 = 2 values. A bare 9 is taken only where one value is expected; an
    // array parameter needs a JSON array.
    EXPECT_EQ(p.P(7).defaults, nullptr) << "a single value does not fill an array parameter";
    EXPECT_EQ(p.P(8).defaults, nullptr) << "no values to hold: no block";
    EXPECT_EQ(p.P(9).elements, -1);
    // Elements -1 times arraysize 3 would be -3. The count is held at zero, so such a product
    // never becomes an allocation size, yet the raw -1 stays readable in the elements field.
    EXPECT_EQ(p.P(9).defaults, nullptr) << "a negative count holds no values";
    EXPECT_EQ(EffectParam_ValueCount(p.P(9)), 0);
}

// Limits follow the same filling rule as defaults: the 9 in [2.5, 9] is dropped for a single
// element, and [1] for two elements becomes 1, 0. For a bool the block is allocated, so readers
// find a pointer, but the given 1 is not stored.
TEST_F(EffectInfoTest, LimitsAreKeptForNumbersAndZeroForOtherKinds) {
    Parsed p(Effect(R"({"name":"f","type":"float","elements":1,"min":-1.5,"max":[2.5, 9]},)"
                    R"({"name":"i","type":"int","elements":2,"min":[1],"max":[3,4]},)"
                    R"({"name":"b","type":"bool","elements":1,"min":1,"max":[1]})"));
    ASSERT_EQ(p.info.paramCount, 3);
    EXPECT_EQ(Floats(p.P(0).min, 1), std::vector<float>{-1.5f});
    EXPECT_EQ(Floats(p.P(0).max, 1), std::vector<float>{2.5f});
    EXPECT_EQ(Ints(p.P(1).min, 2), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(Ints(p.P(1).max, 2), (std::vector<int32_t>{3, 4}));
    ASSERT_NE(p.P(2).min, nullptr);
    EXPECT_EQ(*static_cast<const uint8_t*>(p.P(2).min), 0) << "bool limits stay zero";
    EXPECT_EQ(*static_cast<const uint8_t*>(p.P(2).max), 0);
}

// Options are split at the bar and compared as whole words. In "clamp|repeat|" the unknown word
// and the empty piece after the last bar are passed over, and "repeatfilter" matches neither word.
// The float row shows that the flags belong to samplers alone.
TEST_F(EffectInfoTest, SamplerOptionsAndTextDefaults) {
    const struct {
        const char* type;
        const char* options;
        bool repeat, filter;
    } cases[] = {{"sampler", "repeat|filter", true, true},
                 {"sampler", "filter", false, true},
                 {"sampler", "clamp|repeat|", true, false},
                 {"sampler", "repeatfilter", false, false},
                 {"float", "repeat|filter", false, false}};
    for (const auto& c : cases) {
        Parsed p(Effect(std::string(R"({"name":"s","type":")") + c.type + R"(","elements":1,"options":")" +
                        c.options + R"(","default":"spr_noise"})"));
        ASSERT_EQ(p.info.paramCount, 1);
        EXPECT_EQ(p.P(0).repeat, c.repeat) << c.type << " " << c.options;
        EXPECT_EQ(p.P(0).filter, c.filter) << c.type << " " << c.options;
    }
    Parsed p(Effect(R"({"name":"s","type":"sampler","elements":2,"defaults":["a","bb"]})"));
    ASSERT_EQ(p.info.paramCount, 1);
    // A sampler's default block is an array of char pointers, one per value, not the characters
    // themselves.
    const auto* texts = static_cast<char* const*>(p.P(0).defaults);
    ASSERT_NE(texts, nullptr);
    EXPECT_STREQ(texts[0], "a");
    EXPECT_STREQ(texts[1], "bb");
}

// Of the six entries, 3, null, "x" and "huge" are rejected. The last is an object, but 65536 *
// 65536 is 2^32, which would wrap to zero in 32 bits. Then "a" and "b" take indices 0 and 1 with
// no gaps. An unknown type is not malformed: the parameter stays, with type 0.
TEST_F(EffectInfoTest, MalformedParametersAreSkippedWithAConsoleLine) {
    Parsed p(Effect(R"(3, {"name":"a","type":"float","elements":1}, null, "x", )"
                    R"({"name":"huge","type":"float","elements":65536,"arraysize":65536,"defaults":[1]}, )"
                    R"({"name":"b","type":"colour","elements":1,"default":1})"));
    ASSERT_EQ(p.info.paramCount, 2) << "well-formed parameters are stored densely";
    EXPECT_STREQ(p.P(0).name, "a");
    EXPECT_STREQ(p.P(1).name, "b");
    EXPECT_EQ(p.P(1).type, 0) << "an unknown type text";
    EXPECT_EQ(p.P(1).defaults, nullptr) << "an unknown type has no value size";
    std::string four;
    for (int i = 0; i < 4; ++i) four += "Malformed parameter in filter/effect fx_t\n";
    EXPECT_EQ(console_.text, four);
}

// The four texts are a cut-off object, bare words, a complete object with text after it, and
// nothing. The third shows that no field is filled from JSON that later proves invalid: its name
// is readable, but info.name stays null.
TEST_F(EffectInfoTest, InvalidJsonRaisesAndLeavesKindZero) {
    for (const char* text : {"{\"name\":\"x\",", "not json", "{\"name\":\"x\"} trailing", ""}) {
        // The counter is not reset by the fixture, so it is compared with its value just before
        // the parse.
        const int before = Error_RaisedCount();
        Parsed p(text);
        EXPECT_EQ(Error_RaisedCount(), before + 1) << text;
        EXPECT_STREQ(Error_LastRaised(), "JSON parse error");
        EXPECT_EQ(p.info.kind, 0);
        EXPECT_EQ(p.info.name, nullptr);
        EXPECT_EQ(p.info.target, nullptr);
        EXPECT_EQ(p.info.paramCount, 0);
    }
    // Valid JSON that is not an object: no error, nothing filled.
    const int before = Error_RaisedCount();
    // Blanks and a newline after the value are accepted, unlike the word that followed the object
    // above.
    Parsed list("[1, 2]  \n");
    EXPECT_EQ(Error_RaisedCount(), before);
    EXPECT_EQ(list.info.name, nullptr);
    EXPECT_EQ(list.info.kind, 0);
}

// With no description to read, the kind comes from the prefix: "effect_" and "_effect_" give a
// script, and other names, such as "fx_blur", fall to filter. The target then follows the usual
// rule, so "fx_blur" asks for "fx_blur_shader".
TEST_F(EffectInfoTest, GetInfoMakesDefaultsFromTheName) {
    const struct {
        const char* name;
        int32_t kind;
        const char* target;
    } cases[] = {{"effect_x", EffectKind_Script, "effect_x"},
                 {"_effect_x", EffectKind_Script, "_effect_x"},
                 {"_filter_x", EffectKind_Filter, "_filter_x_shader"},
                 {"fx_blur", EffectKind_Filter, "fx_blur_shader"}};
    for (const auto& c : cases) {
        EffectInfo* info = EffectsManager::GetInfo(c.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->kind, c.kind) << c.name;
        EXPECT_STREQ(info->target, c.target) << c.name;
        EXPECT_STREQ(info->name, c.name);
        EXPECT_STREQ(info->displayName, c.name);
        EXPECT_EQ(info->paramCount, 0);
        // The same pointer must come back, because callers may keep it. A second entry would also
        // push the count below past 4.
        EXPECT_EQ(EffectsManager::GetInfo(c.name), info) << "registered once";
    }
    EXPECT_EQ(EffectsManager::RegisteredCount(), 4);
}

TEST_F(EffectInfoTest, TheInfoGlobalIsReadOnlyWhileTheNameIsUnregistered) {
    ZVObjectBase* global = OpenCollectedGlobal();
    // The type contradicts the name on purpose. An "effect_" name alone would give a script, so a
    // filter here can only come from the JSON.
    global->AddString("effect_glow_info", R"({"name":"effect_glow","type":"filter","parameters":[]})");
    EffectInfo* info = EffectsManager::GetInfo("effect_glow");
    EXPECT_EQ(info->kind, EffectKind_Filter) << "the JSON, not the name, decides";
    EXPECT_STREQ(info->target, "effect_glow_shader");
    EXPECT_NE(console_.text.find("Info string found for filter/effect \"effect_glow\":\n{\"name\""), std::string::npos)
        << console_.text;

    // The global now describes a script, but the first lookup stored an entry under the name, and
    // that entry answers from then on.
    global->AddString("effect_glow_info", R"({"name":"effect_glow","type":"effect"})");
    EXPECT_EQ(EffectsManager::GetInfo("effect_glow"), info);
    EXPECT_EQ(info->kind, EffectKind_Filter) << "a registered name no longer reads the global";

    // A global of another name does not apply; the default stands.
    EXPECT_EQ(EffectsManager::GetInfo("effect_other")->kind, EffectKind_Script);
    EffectsManager::ClearRegistry();
    CloseCollectedGlobal();
}

// The map owns both the key and the value, and the deleter must release the two together.
// Replacing an entry therefore goes through the deleter just as clearing the map does.
TEST_F(EffectInfoTest, InsertReplacesAnEqualKeyAndFreesTheOldEntry) {
    EffectInfoMap map(128);
    int freed = 0;
    static int* counter = nullptr;
    // The deleter captures nothing, so it reaches the local count through this static pointer. The
    // pointer is set on each run because freed lives on the stack.
    counter = &freed;
    // Each part is released the way it was made: the description by Clear and then delete, the key
    // by MemFree because MemStrDup allocated it.
    map.deleter = [](EffectInfo** v, EffectInfoMap::Element* e) {
        ++*counter;
        EffectInfo_Clear(*v);
        delete *v;
        MemFree(const_cast<char*>(e->k));
    };
    auto* first = new EffectInfo();
    auto* second = new EffectInfo();
    StringHashMap_Insert(&map, MemStrDup("fx"), first);
    // The pointer is kept to tell two equal texts apart. If the map held on to the first key after
    // its entry was freed, lookups would compare against released memory.
    char* key = MemStrDup("fx");
    StringHashMap_Insert(&map, key, second);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(map.Used(), 1);
    EffectInfoMap::Element* e = map.Find("fx");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->v, second);
    EXPECT_EQ(e->k, key) << "the new key replaces the freed one";
    // Growth keeps every entry reachable.
    for (int i = 0; i < 200; ++i) StringHashMap_Insert(&map, MemStrDup(("n" + std::to_string(i)).c_str()), new EffectInfo());
    // One entry for "fx" and 200 numbered ones.
    EXPECT_EQ(map.Used(), 201);
    // A table of 256 could hold 201 entries, so a capacity of at least 512 means that the map
    // grows well before it is full.
    EXPECT_GE(map.Capacity(), 512);
    for (int i = 0; i < 200; ++i) EXPECT_NE(map.Find(("n" + std::to_string(i)).c_str()), nullptr) << i;
    map.Clear();
    // One call for the replaced entry and 201 for those that Clear removed. Growing moves entries
    // without calling the deleter, or the count would be higher.
    EXPECT_EQ(freed, 202);
}

// ---- the FEDS chunk ----

class EffectChunkTest : public EffectInfoTest {
public:
    void TearDown() override {
        GameData_Free();
        GameData_ClearLoadError();
        EffectInfoTest::TearDown();
    }
    // The text becomes the value of the "effects" key. A failed write is reported but does not
    // stop the test, so the bytes may then be empty.
    std::vector<uint8_t> Build(const std::string& effects) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(twdata::WriteManifest(R"({"general":{},"effects":)" + effects + "}", &bytes, &error)) << error;
        return bytes;
    }
    // The chunk's payload offset and length in a built file.
    static void Locate(const std::vector<uint8_t>& bytes, size_t* offset, size_t* length) {
        // The walk starts after an eight-byte file header. Each chunk is a four-byte tag, a
        // four-byte length and the payload, so a chunk at 8 with length 20 has its payload at 16
        // and the next tag at 36. The loop condition keeps both header words inside the file.
        for (size_t at = 8; at + 8 <= bytes.size();) {
            uint32_t len = 0;
            std::memcpy(&len, bytes.data() + at + 4, 4);
            if (std::memcmp(bytes.data() + at, "FEDS", 4) == 0) {
                *offset = at + 8;
                *length = len;
                return;
            }
            at += 8 + len;
        }
        ADD_FAILURE() << "no FEDS chunk";
    }
    // The position counts from the start of the file, not of the chunk, which suits the offsets
    // stored inside the chunk. Copying with memcpy avoids any need for alignment.
    uint32_t Word(size_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }
    // Overwrites four bytes in place. The file keeps its size, so the other offsets stay valid.
    void PutWord(size_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
    // Calls the chunk loader directly, so a failure comes from this chunk and not from the rest of
    // the file. The old error is cleared first so that the message read afterwards belongs to this
    // call.
    bool Load() {
        GameData_ClearLoadError();
        return EffectsManager::LoadChunk(bytes_.data(), bytes_.size(), offset_, length_);
    }
    // Rebuilds the bytes and finds the chunk again, which undoes earlier damage to the bytes or to
    // length_.
    void Make(const std::string& effects) {
        bytes_ = Build(effects);
        Locate(bytes_, &offset_, &length_);
    }
    std::vector<uint8_t> bytes_;
    size_t offset_ = 0, length_ = 0;
};

TEST_F(EffectChunkTest, TheWritersRecordsLoadIntoTheRegistry) {
    Make(R"([{"name":"fx_wave","info":{"name":"fx_wave","type":"filter","parameters":[)"
         R"({"name":"amp","type":"float","elements":1,"default":0.25}]}},)"
         R"({"name":"effect_rain","info":{"name":"effect_rain","type":"effect"}}])");
    ASSERT_TRUE(LoadGameBytes(bytes_)) << GameData_GetLoadError();
    // The count is read before GetInfo is called, because GetInfo registers a default for an
    // unknown name. Finding 2 again at the end shows that neither lookup had to make one up.
    EXPECT_EQ(EffectsManager::RegisteredCount(), 2);
    EffectInfo* wave = EffectsManager::GetInfo("fx_wave");
    EXPECT_EQ(wave->kind, EffectKind_Filter);
    ASSERT_EQ(wave->paramCount, 1);
    EXPECT_EQ(Floats(wave->params[0].defaults, 1), std::vector<float>{0.25f});
    EXPECT_EQ(EffectsManager::GetInfo("effect_rain")->kind, EffectKind_Script);
    EXPECT_EQ(EffectsManager::RegisteredCount(), 2) << "both came from the chunk";
}

// The payload has its count at +4, followed by the file offsets of the records, so +12 belongs to
// the second. A record starts with the offset of its name, then that of its description. Most
// cases spoil the second record and leave the first intact, so an empty registry shows that a
// failed load keeps no part of the chunk.
TEST_F(EffectChunkTest, BrokenChunksFailTheLoadAndRegisterNothing) {
    const std::string two = R"([{"name":"fx_a","info":{"name":"fx_a","type":"filter"}},)"
                            R"({"name":"fx_b","info":{"name":"fx_b","type":"filter"}}])";
    const struct {
        const char* what;
        std::function<void(EffectChunkTest*)> spoil;
    } cases[] = {
        {"count too large", [](EffectChunkTest* t) { t->PutWord(t->offset_ + 4, 3); }},
        {"huge count", [](EffectChunkTest* t) { t->PutWord(t->offset_ + 4, 0xFFFFFFFFu); }},
        {"record past the end", [](EffectChunkTest* t) { t->PutWord(t->offset_ + 12, uint32_t(t->bytes_.size()) - 4); }},
        {"name past the end", [](EffectChunkTest* t) { t->PutWord(t->Word(t->offset_ + 12), uint32_t(t->bytes_.size())); }},
        {"no name", [](EffectChunkTest* t) { t->PutWord(t->Word(t->offset_ + 12), 0); }},
        {"text without NUL", [](EffectChunkTest* t) {
             // The description points at the file's last byte, which is no NUL.
             t->bytes_.back() = 'x';
             // The text starts inside the file, so checking its start is not enough: the search
             // for the NUL must also stop at the end of the file.
             t->PutWord(t->Word(t->offset_ + 12) + 4, uint32_t(t->bytes_.size()) - 1);
         }},
    };
    for (const auto& c : cases) {
        Make(two);
        c.spoil(this);
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_NE(std::string(GameData_GetLoadError()).find("FEDS"), std::string::npos) << c.what;
        EXPECT_EQ(EffectsManager::RegisteredCount(), 0) << c.what;
    }
    Make(two);
    // The count occupies bytes 4 to 7 of the payload, so 8 is the smallest length that can hold
    // it.
    length_ = 7;
    EXPECT_FALSE(Load()) << "a chunk too short for its count";
    Make(two);
    // An intact chunk still loads after the failures, so they leave no state behind that blocks a
    // later load.
    EXPECT_TRUE(Load());
    EXPECT_EQ(EffectsManager::RegisteredCount(), 2);
}

// A bad description spoils its own entry, not the load. The name stays registered with kind 0, so
// GetInfo returns that entry instead of making up a filter from "fx_bad", and Create has nothing
// to build from.
TEST_F(EffectChunkTest, InvalidJsonInARecordGivesAKindZeroEntry) {
    // Here "info" is a JSON string, not an object, which lets broken text pass through the writer
    // into the chunk.
    Make(R"([{"name":"fx_bad","info":"{\"name\": oops"}])");
    EXPECT_TRUE(Load());
    EXPECT_STREQ(Error_LastRaised(), "JSON parse error");
    EffectInfo* info = EffectsManager::GetInfo("fx_bad");
    EXPECT_EQ(info->kind, 0);
    EXPECT_EQ(info->name, nullptr);
    EXPECT_EQ(EffectsManager::Create("fx_bad"), nullptr) << "no instance from a kind 0 entry";
}

}  // namespace

}  // namespace EffectInfo_test
