// The effect description of a layer: deep copies that share nothing with
// their source, by parameter kind.
#include "graphics/device/LayerEffectParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/MemoryManager.h"

namespace LayerEffectParams_test {

namespace {

// Fills one entry the way a record is expected to own it: the name and the value block are each a
// separate heap allocation, so nothing points into the test's literals or stack arrays. The count
// and the byte size are independent and not checked against each other; with zero bytes the values
// pointer is left as AllocateParams set it.
void SetParam(LayerEffectParam& p, const char* name, int32_t kind, int32_t count, const void* values, size_t bytes) {
    p.name = MemStrDup(name);
    p.kind = kind;
    p.valueCount = count;
    if (bytes != 0) {
        p.values = MemAlloc(bytes);
        std::memcpy(p.values, values, bytes);
    }
}

TEST(LayerEffectParamsTest, AnEmptyRecordCopiesToAnEmptyArrayWithItsNameAndFlag) {
    LayerEffectParams source;
    source.typeName = MemStrDup("_filter_tint");
    source.AllocateParams(0);
    // Set to false because a fresh record has true, as the unnamed one below shows; a copy that
    // merely kept the default would fail here.
    source.affectsSingleLayerOnly = false;
    LayerEffectParams copy(source);
    EXPECT_EQ(copy.paramCount, 0);
    EXPECT_NE(copy.params, nullptr) << "an array also for count 0";
    EXPECT_NE(copy.params, source.params);
    ASSERT_NE(copy.typeName, nullptr);
    EXPECT_NE(copy.typeName, source.typeName);
    EXPECT_STREQ(copy.typeName, "_filter_tint");
    EXPECT_FALSE(copy.affectsSingleLayerOnly);

    LayerEffectParams unnamed;
    unnamed.AllocateParams(0);
    LayerEffectParams unnamedCopy(unnamed);
    EXPECT_EQ(unnamedCopy.typeName, nullptr) << "none stays none";
    EXPECT_TRUE(unnamedCopy.affectsSingleLayerOnly);
}

TEST(LayerEffectParamsTest, ValueBlocksAreCopiedByKindAndSizedByValueCount) {
    const float floats[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
    const int32_t ints[3] = {-1, 7, 1 << 30};
    const uint8_t bools[5] = {1, 0, 1, 1, 0};
    LayerEffectParams source;
    source.typeName = MemStrDup("_filter_mix");
    source.AllocateParams(5);
    SetParam(source.params[0], "g_Floats", EffectParam_Float, 8, floats, sizeof floats);
    SetParam(source.params[1], "g_Ints", EffectParam_Int, 3, ints, sizeof ints);
    SetParam(source.params[2], "g_Bools", EffectParam_Bool, 5, bools, sizeof bools);
    // A count of 2 with no block behind it: the copy has to keep the count and still leave the
    // values null.
    SetParam(source.params[3], "g_Unknown0", 0, 2, nullptr, 0);
    SetParam(source.params[4], "g_Unknown7", 7, 4, floats, 16);  // a block the copy must not take

    LayerEffectParams copy(source);
    // Fatal on a mismatch, since the loop below indexes five entries of the copy.
    ASSERT_EQ(copy.paramCount, 5);
    // Expected bytes are count times element size: 8 floats give 32, 3 ints give 12, 5 bools give
    // 5. A null entry marks a kind whose values are dropped.
    struct Expect {
        const void* values;
        size_t bytes;
    } expect[] = {{floats, 32}, {ints, 12}, {bools, 5}, {nullptr, 0}, {nullptr, 0}};
    for (int i = 0; i < 5; ++i) {
        const LayerEffectParam& from = source.params[i];
        const LayerEffectParam& to = copy.params[i];
        EXPECT_STREQ(to.name, from.name);
        EXPECT_NE(to.name, from.name);
        EXPECT_EQ(to.kind, from.kind);
        EXPECT_EQ(to.valueCount, from.valueCount);
        if (expect[i].values == nullptr) {
            EXPECT_EQ(to.values, nullptr) << "kind " << from.kind << " keeps no values";
            continue;
        }
        ASSERT_NE(to.values, nullptr);
        EXPECT_NE(to.values, from.values);
        // Only a lower bound can be checked, because an allocator may round a request up.
        EXPECT_EQ(MemoryManager::UsableSize(to.values) >= expect[i].bytes, true);
        EXPECT_EQ(std::memcmp(to.values, expect[i].values, expect[i].bytes), 0) << from.name;
    }
}

TEST(LayerEffectParamsTest, SamplerTextsAreCopiedOneByOneAndOutliveTheSource) {
    auto source = std::make_unique<LayerEffectParams>();
    source->typeName = MemStrDup("_filter_sprite");
    source->AllocateParams(1);
    LayerEffectParam& p = source->params[0];
    p.name = MemStrDup("g_Sprites");
    p.kind = EffectParam_Sampler;
    p.valueCount = 3;
    char** texts = static_cast<char**>(MemCalloc(3, sizeof(char*)));
    texts[0] = MemStrDup("spr_a");
    // The gap in the middle shows that the copy runs by valueCount and doesn't stop at the first
    // null text.
    texts[1] = nullptr;
    texts[2] = MemStrDup("spr_c");
    p.values = texts;

    LayerEffectParams copy(*source);
    source.reset();  // frees every text of the source
    // Read only after the source is gone, so a text pointer shared with it would now dangle
    // instead of passing unnoticed.
    char** copied = static_cast<char**>(copy.params[0].values);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied[0], "spr_a");
    EXPECT_EQ(copied[1], nullptr);
    EXPECT_STREQ(copied[2], "spr_c");
    EXPECT_STREQ(copy.params[0].name, "g_Sprites");
    EXPECT_STREQ(copy.typeName, "_filter_sprite");
}

}  // namespace

}  // namespace LayerEffectParams_test
