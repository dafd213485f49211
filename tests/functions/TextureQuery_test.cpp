// The texture, sprite, tileset and font query builtins on the offscreen
// device: UV arrays of page entries (values computed from the entry and its
// page), texture indices and made-up handles, the sub-image rules, the
// refusals of vector and skeleton sprites, sprite_get_info of bitmap, vector
// and skeleton sprites (bones and slots read from a hand-written skeleton),
// font_get_info with kerning pairs and of sprite fonts, glyph positions, the
// signed-distance-field settings of run-time fonts, the global texture scale
// and text measuring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Accessor.h"
#include "core/Convert.h"
#include "core/MemoryManager.h"
#include "core/VariableNames.h"
#include "functions/Function/Function_TextureQuery.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/text/Font.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureTable.h"
#include "script/Code_Variable.h"
#include "sequence/TimeLine_Main.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "support/GpuFixture.h"
#include "support/PageSprite.h"
#include "support/ResourceFixture.h"
#include "support/Values.h"
#include "world/Instance.h"

namespace TextureQuery_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Runs script builtins by name against textures, sprites, fonts and sequences assembled in memory,
// and compares the returned values with numbers worked out from the same records. A fixture
// registers the builtins and makes one 256 x 128 page, and the tests place sprite frames on that
// page. Results come back as script values, which small readers take apart without failing on a
// wrong kind, so a missing member shows up as a failed comparison. Refusals are read back as error
// text after the call. Several tests alter a live sprite or font between calls, so the order of
// steps inside a test matters.
const char* const kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A struct member of a value (undefined when it has none).
RValue Member(const RValue& s, const char* name) {
    RValue out;
    // The kind is tested first because obj is meaningful just for a struct. An undefined value
    // gives undefined again, so nested reads such as Member(Item(list, 5), "x") are harmless on a
    // list that is too short.
    if (s.Kind() != VALUE_STRUCT) return out;
    Variable_GetValue(s.obj, Variable_GetOrAddId(name), VARIABLE_ARRAY_INDEX_NONE, &out);
    return out;
}
bool Has(const RValue& s, const char* name) {
    // Tells an absent member from one that is present but undefined, which Member reports alike.
    // The sprite info checks need this difference for "nineslice", "messages" and "frame_info".
    return s.Kind() == VALUE_STRUCT && s.obj->HasOwnVariable(name);
}
double NumberOf(const RValue& v) { return RValue_ToReal(&v); }
std::string Text(const RValue& v) {
    // The marker keeps a value that is no string apart from a real empty string. The slot check
    // that expects "" as attachment would otherwise pass on an undefined member too.
    return v.Kind() == VALUE_STRING && v.str != nullptr && v.str->text != nullptr ? v.str->text : "<not text>";
}
RValue Item(const RValue& array, int i) {
    RValue out;
    // An index past the end leaves the result undefined. There is no lower check, so callers must
    // pass zero or more.
    if (array.Kind() == VALUE_ARRAY && i < array.arr->length) out = array.arr->items[i];
    return out;
}
// Gives -1 for a value that is no array, so it can't be mistaken for an empty one, whose length is
// 0.
int Length(const RValue& array) { return array.Kind() == VALUE_ARRAY ? array.arr->length : -1; }

// Fixture shared by the tests here: it adds the query builtins to those of its base, owns the page
// entries that the sprites point into, and silences error reporting so that refused calls can be
// checked by their text.
class TextureQueryTest : public ResourceBuiltinsTest {
protected:
    void SetUp() override {
        ResourceBuiltinsTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // tested here before the set-up goes on.
        if (HasFatalFailure()) return;
        InitTextureQueryFunctions();
        InitTilesetTextureFunctions();
        // Both sides are powers of two, so the UVs of whole pixels are exact in float and can be
        // compared with EXPECT_EQ: x 64 is 64 / 256 = 0.25.
        page = gpu_test::PatternTexture(256, 128, [](int, int) { return gpu_test::Rgba{10, 20, 30, 255}; });
        ASSERT_GE(page, 0);
        Error_SetSuppressed(true);
    }
    void TearDown() override {
        // The scale is global state and one test leaves it at 4. Without this reset, a later test
        // in the same process would start with that value.
        Image_SetTextureScale(1);
        ResourceBuiltinsTest::TearDown();
    }
    // A sprite of frames on the 256 x 128 page: frame i at (64 + 16 i, 32).
    int Sprite(int frames) {
        // Makes a one-frame sprite of 16 x 16 with its origin at (3, 5). More frames are added
        // below by replacing its frame list.
        const int s = gpu_test::PageSprite(entries, page, 64, 32, 16, 16, 3, 5);
        CSprite* sprite = Sprite_Get(s);
        if (frames > 1) {
            // The list is swapped for a longer one with the memory manager's own calls, matching
            // how it is released here. The array holds plain pointers; the entries themselves
            // belong to the fixture's vector.
            MemFree(sprite->frames);
            sprite->frames = static_cast<TexturePageEntry**>(MemAlloc(sizeof(TexturePageEntry*) * frames));
            for (int i = 0; i < frames; ++i) {
                // Frame 0 is built anew as well, so a sprite of several frames has the offsets 1
                // and 2 throughout. Frame 1 lies at x 64 + 16 = 80 and frame 2 at x 96.
                entries.push_back(std::make_unique<TexturePageEntry>(
                    gpu_test::PageEntry(int16_t(64 + 16 * i), 32, 16, 16, 1, 2, 16, 16, 16, 16, int16_t(page))));
                sprite->frames[i] = entries.back().get();
            }
            // The count must match the list just filled, since sub-image numbers are wrapped by
            // it.
            sprite->num_subimages = frames;
        }
        return s;
    }
    std::vector<double> UVs(const RValue& v) { return Elements(v); }

    int page = -1;
    // Held through unique_ptr so that growing the vector doesn't move an entry whose address a
    // sprite or a texture handle keeps. As a member it is destroyed after TearDown has run, so the
    // entries are still there while the base cleans up.
    std::vector<std::unique_ptr<TexturePageEntry>> entries;
};

// The lists are compared whole, so a builtin that is added, moved or given another argument count
// must be changed here too.
TEST_F(TextureQueryTest, RegistersTheQueriesInOrderWithTheirArgumentCounts) {
    using List = std::vector<std::pair<std::string, int>>;
    const List queries = {{"texture_get_width", 1},    {"texture_get_height", 1},   {"texture_get_uvs", 1},
                          {"texture_preload", 1},      {"texture_set_priority", 2}, {"texture_global_scale", 1},
                          {"sprite_get_texture", 2},   {"sprite_get_uvs", 2},       {"sprite_get_info", 1},
                          {"font_get_texture", 1},     {"font_get_uvs", 2},         {"font_get_info", 1},
                          {"font_cache_glyph", 2},     {"font_enable_sdf", 2},      {"font_get_sdf_enabled", 1},
                          {"font_sdf_spread", 2},      {"font_get_sdf_spread", 1},  {"string_width", 1},
                          {"string_height", 1},        {"string_width_ext", 3},     {"string_height_ext", 3}};
    EXPECT_EQ(RegisteredBy(InitTextureQueryFunctions), queries);
    EXPECT_EQ(RegisteredBy(InitTilesetTextureFunctions), (List{{"tileset_get_texture", 1}, {"tileset_get_uvs", 1}}));
    RegisterAll();
    InitTextureQueryFunctions();
    InitTilesetTextureFunctions();
}

TEST_F(TextureQueryTest, UVsComeFromThePageEntryAndItsPage) {
    const int s = Sprite(1);
    const TexturePageEntry& e = *Sprite_Get(s)->frames[0];
    // The expected values repeat the float arithmetic, multiplying by the reciprocal of the page
    // size, and widen to double afterwards. Computing them in double could differ in the last bits
    // for other positions or page sizes.
    const float rw = 1.0f / 256.0f, rh = 1.0f / 128.0f;
    const std::vector<double> expected = {float(e.x) * rw, float(e.y) * rh, float(e.x + e.crop_width) * rw,
                                          float(e.y + e.crop_height) * rh, double(e.x_offset), double(e.y_offset),
                                          1.0, 1.0};
    // Two fixed numbers guard the formula itself: the left edge is 64 / 256 = 0.25 and the bottom
    // edge is (32 + 16) / 128 = 0.375.
    EXPECT_EQ(expected[0], 0.25);
    EXPECT_EQ(expected[3], 0.375);
    EXPECT_EQ(UVs(Call("sprite_get_uvs", {Num(s), Num(0)})), expected);
    // The handle of sprite_get_texture is that entry; texture_get_uvs reads it.
    const RValue handle = Call("sprite_get_texture", {Num(s), Num(0)});
    ASSERT_EQ(handle.Kind(), VALUE_PTR);
    // The handle is the address of the entry itself, not a copy, so it stays usable just as long
    // as the entry lives.
    EXPECT_EQ(handle.ptr, static_cast<void*>(Sprite_Get(s)->frames[0]));
    EXPECT_EQ(UVs(Call("texture_get_uvs", {handle})), expected);
    // A texture index, and a number that names no page entry, give the default.
    const std::vector<double> whole = {0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(UVs(Call("texture_get_uvs", {Num(page)})), whole);
    EXPECT_EQ(UVs(Call("texture_get_uvs", {Num(-1)})), whole);
    EXPECT_EQ(UVs(Call("texture_get_uvs", {Num(123456789.0)})), whole);
    EXPECT_EQ(RaisedError(), "");
    // A scaled entry: w / original_width.
    TexturePageEntry& scaled = *Sprite_Get(s)->frames[0];
    // One ratio is changed through its numerator and the other through its denominator: 8 / 16
    // gives 0.5 across and 16 / 32 gives 0.5 down. The last two array items must therefore come
    // from separate divisions.
    scaled.w = 8;
    scaled.original_height = 32;
    const std::vector<double> uvs = UVs(Call("sprite_get_uvs", {Num(s), Num(0)}));
    ASSERT_EQ(uvs.size(), 8u);
    EXPECT_EQ(uvs[6], 0.5);
    EXPECT_EQ(uvs[7], 0.5);
    // The width of a texture named by its index is in texture coordinates: 1.0 for the whole page,
    // not 256 pixels.
    EXPECT_EQ(Call("texture_get_width", {Num(page)}).real, 1.0);
}

TEST_F(TextureQueryTest, SubImagesWrapAndMinusOneTakesSelfsImageIndex) {
    const int s = Sprite(3);
    // Calls the builtin directly in order to pass a self instance, and turns the left UV back into
    // page pixels. The results then read as frame positions: 64, 80 and 96 for frames 0, 1 and 2.
    // An empty answer gives -1.
    auto leftOf = [&](double subimg, CInstance* self) {
        int fn = -1;
        EXPECT_TRUE(Function_Find("sprite_get_uvs", &fn));
        RValue args[2] = {Num(s), Num(subimg)};
        RValue* ptrs[2] = {&args[0], &args[1]};
        RValue result;
        Function_CallBuiltin(self, self, &result, 2, fn, ptrs);
        const std::vector<double> uv = Elements(result);
        return uv.empty() ? -1.0 : uv[0] * 256.0;
    };
    EXPECT_EQ(leftOf(1, nullptr), 80.0);
    EXPECT_EQ(leftOf(3, nullptr), 64.0) << "the frame count wraps to 0";
    // With three frames, 5 wraps to 5 % 3 = 2, the frame at x 96.
    EXPECT_EQ(leftOf(5, nullptr), 96.0);
    CInstance self(0, 0, 0, -1, false);
    self.sprite_index = s;
    // A fractional index shows that the value is floored and not rounded: 2.7 picks frame 2, where
    // rounding would give 3 and wrap to frame 0 at x 64.
    self.image_index = 2.7f;
    EXPECT_EQ(leftOf(-1, &self), 96.0) << "floor of image_index";
    self.image_index = 1.2f;
    EXPECT_EQ(leftOf(-5, &self), 80.0);
}

TEST_F(TextureQueryTest, MissingVectorAndSkeletonSpritesAreRefused) {
    const int s = Sprite(1);
    // One refusal: the builtin, the sprite type set before the call, the text it must raise, and
    // whether the answer is -1 or undefined.
    struct Case {
        const char* builtin;
        int type;
        const char* error;
        bool minusOne;
    };
    // The two builtins differ on purpose of this table: sprite_get_uvs has one text for both types
    // and returns undefined, while sprite_get_texture has a text per type and returns -1.
    const Case cases[] = {
        {"sprite_get_uvs", SPRITE_VECTOR, "sprite_get_uvs: not supported for vector sprites", false},
        {"sprite_get_uvs", SPRITE_SKELETON, "sprite_get_uvs: not supported for vector sprites", false},
        {"sprite_get_texture", SPRITE_VECTOR, "sprite_get_texture: not supported for vector sprites", true},
        {"sprite_get_texture", SPRITE_SKELETON, "sprite_get_texture: not supported for skeleton based sprites", true},
    };
    for (const Case& c : cases) {
        // Just the type is changed, with no vector or skeleton data attached, so the refusal has
        // to be decided from the type before such data is used.
        Sprite_Get(s)->type = c.type;
        const RValue r = Call(c.builtin, {Num(s), Num(0)});
        EXPECT_EQ(RaisedError(), c.error) << c.builtin;
        if (c.minusOne)
            EXPECT_EQ(r.real, -1.0) << c.builtin;
        else
            EXPECT_EQ(r.Kind(), VALUE_UNDEFINED) << c.builtin;
    }
    Sprite_Get(s)->type = SPRITE_BITMAP;
    for (const char* builtin : {"sprite_get_uvs", "sprite_get_texture"}) {
        // A missing sprite gives undefined from both builtins, unlike the type refusals above,
        // where sprite_get_texture answers -1.
        EXPECT_EQ(Call(builtin, {Num(999), Num(0)}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(RaisedError(), "Trying to get texture from non-existing sprite.");
    }
    for (const char* builtin : {"tileset_get_uvs", "tileset_get_texture"}) {
        EXPECT_EQ(Call(builtin, {Num(999)}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(RaisedError(), "Trying to get texture from non-existing background.");
    }
    for (const char* builtin : {"font_get_uvs", "font_get_texture"}) {
        EXPECT_EQ(Call(builtin, {Num(999), Num(0)}).Kind(), VALUE_UNDEFINED);
        EXPECT_EQ(RaisedError(), "trying to get texture from non-existing font");
    }
    EXPECT_EQ(Call("font_cache_glyph", {Num(999), Num(65)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(RaisedError(), "trying to get texture from non-existing font");
    // The two info queries treat a missing index as an ordinary question: they return undefined
    // and raise no error, which the empty text below confirms.
    EXPECT_EQ(Call("sprite_get_info", {Num(999)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call("font_get_info", {Num(999)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(TextureQueryTest, TheGlobalTextureScaleTakesOnlyPositivePowersOfTwo) {
    // Covers both halves of the rule: 3 and 6 are positive but not powers of two, while 0 and -2
    // are not positive. A refused value must leave the scale at 1.
    for (int bad : {3, 0, -2, 6}) {
        Call("texture_global_scale", {Num(bad)});
        EXPECT_EQ(RaisedError(),
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)")
            << bad;
        EXPECT_EQ(Image_GetTextureScale(), 1);
    }
    Call("texture_global_scale", {Num(4)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Image_GetTextureScale(), 4);
}

TEST_F(TextureQueryTest, SpriteInfoOfABitmapSpriteListsItsFramesInOrder) {
    const int s = Sprite(2);
    CSprite* sprite = Sprite_Get(s);
    sprite->bbox_left = 1;
    // A fractional edge shows that the box is reported unrounded.
    sprite->bbox_right = 14.5f;
    const RValue info = Call("sprite_get_info", {Num(s)});
    ASSERT_EQ(info.Kind(), VALUE_STRUCT);
    EXPECT_EQ(NumberOf(Member(info, "width")), 16.0);
    EXPECT_EQ(NumberOf(Member(info, "xoffset")), 3.0);
    EXPECT_EQ(NumberOf(Member(info, "yoffset")), 5.0);
    EXPECT_EQ(Member(info, "transparent").Kind(), VALUE_BOOL);
    EXPECT_EQ(NumberOf(Member(info, "type")), 0.0);
    EXPECT_EQ(NumberOf(Member(info, "bbox_right")), 14.5);
    EXPECT_EQ(NumberOf(Member(info, "num_subimages")), 2.0);
    EXPECT_EQ(NumberOf(Member(info, "frame_speed")), 1.0) << "no sequence";
    EXPECT_EQ(NumberOf(Member(info, "frame_type")), -1.0);
    const RValue frames = Member(info, "frames");
    ASSERT_EQ(Length(frames), 2);
    const RValue second = Item(frames, 1);
    EXPECT_EQ(NumberOf(Member(second, "x")), 80.0);
    EXPECT_EQ(NumberOf(Member(second, "y")), 32.0);
    EXPECT_EQ(NumberOf(Member(second, "x_offset")), 1.0);
    EXPECT_EQ(NumberOf(Member(second, "y_offset")), 2.0);
    EXPECT_EQ(NumberOf(Member(second, "original_width")), 16.0);
    EXPECT_EQ(NumberOf(Member(second, "texture")), double(page));
    EXPECT_EQ(Member(info, "nineslice").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Member(info, "messages").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Member(info, "frame_info").Kind(), VALUE_UNDEFINED);
    // The member order of the struct is the table's.
    const std::vector<std::string> names = {"width", "height", "xoffset", "yoffset", "transparent", "smooth",
                                            "preload", "type", "bbox_left", "bbox_top", "bbox_right", "bbox_bottom",
                                            "name", "num_subimages", "frame_speed", "frame_type", "use_mask",
                                            "rotated_bounds", "num_masks", "frames", "nineslice", "messages",
                                            "frame_info"};
    // Tests presence rather than value, because "nineslice", "messages" and "frame_info" exist
    // here although they are undefined.
    for (const std::string& n : names) EXPECT_TRUE(Has(info, n.c_str())) << n;
    // With nine-slice settings: the sprite's own view.
    const RValue view = Call("sprite_get_nineslice", {Num(s)});
    EXPECT_EQ(Member(Call("sprite_get_info", {Num(s)}), "nineslice").obj, view.obj);
    // A vector sprite has no frames.
    sprite->type = SPRITE_VECTOR;
    const RValue vector = Call("sprite_get_info", {Num(s)});
    EXPECT_FALSE(Has(vector, "frames"));
    EXPECT_EQ(NumberOf(Member(vector, "type")), 1.0);
    EXPECT_EQ(Member(vector, "frame_info").Kind(), VALUE_UNDEFINED);
    sprite->type = SPRITE_BITMAP;
}

// A sprite played through its own sequence: its speed and type, one
// "messages" entry per message of each broadcast key in key order, and one
// "frame_info" entry per key of its frames track.
TEST_F(TextureQueryTest, SpriteInfoReportsTheSpritesSequenceKeys) {
    const int s = Sprite(2);
    auto* q = new CSequence();
    q->playbackSpeed = 12.0f;
    q->playbackSpeedType = 1;
    // Builds one broadcast key holding all the given texts on channel 0 and inserts it at the
    // given frame. Two texts in one key must later appear as two entries with the same frame
    // number.
    auto addMessages = [&](float frame, std::vector<const char*> texts) {
        auto* key = new CMessageEventKey();
        key->channel = 0;
        key->eventCount = static_cast<int32_t>(texts.size());
        key->events = static_cast<char**>(MemAlloc(sizeof(char*) * texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) key->events[i] = MemStrDup(texts[i]);
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        EXPECT_TRUE(q->messageEventKeyframes->AddKeyframe(frame, 1.0f, false, false, map));
    };
    addMessages(2.0f, {"open", "shake"});
    addMessages(5.0f, {"close"});
    auto* frames = new CSequenceSpriteFramesTrack();
    auto addFrame = [&](float frame, float length, int32_t image) {
        auto* key = new CSpriteFramesTrackKey();
        key->channel = 0;
        key->imageIndex = image;
        auto* map = new KeyChannelMap(1);
        map->Insert(0, key);
        EXPECT_TRUE(frames->GetLinkedKeyframeStore()->AddKeyframe(frame, length, false, false, map));
    };
    // The images run 1 then 0, against the order of the keys, so an info that reported the key's
    // position as image_index would fail.
    addFrame(0.0f, 2.0f, 1);
    addFrame(2.0f, 3.0f, 0);
    q->AddTrackFront(frames);
    Sprite_Get(s)->sequence = q;

    const RValue info = Call("sprite_get_info", {Num(s)});
    EXPECT_EQ(NumberOf(Member(info, "frame_speed")), 12.0);
    EXPECT_EQ(NumberOf(Member(info, "frame_type")), 1.0);
    const RValue messages = Member(info, "messages");
    // The two keys hold 2 + 1 texts, which are flattened into three entries.
    ASSERT_EQ(Length(messages), 3);
    const std::vector<std::pair<double, std::string>> expected = {{2, "open"}, {2, "shake"}, {5, "close"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(NumberOf(Member(Item(messages, i), "frame")), expected[size_t(i)].first);
        EXPECT_EQ(Text(Member(Item(messages, i), "message")), expected[size_t(i)].second);
    }
    const RValue keys = Member(info, "frame_info");
    ASSERT_EQ(Length(keys), 2);
    EXPECT_EQ(NumberOf(Member(Item(keys, 1), "frame")), 2.0);
    EXPECT_EQ(NumberOf(Member(Item(keys, 1), "duration")), 3.0);
    EXPECT_EQ(NumberOf(Member(Item(keys, 0), "image_index")), 1.0);
    EXPECT_EQ(NumberOf(Member(Item(keys, 1), "image_index")), 0.0);
}

// A skeleton of three bones (one turned, one scaled and sheared) and two
// slots, one with a dark colour, an additive blend and no bone attachment.
constexpr char kSkeletonJson[] = R"({
 "skeleton": {"spine": "4.0"},
 "bones": [
  {"name": "root"},
  {"name": "arm", "parent": "root", "length": 20, "x": 5, "y": -3, "rotation": 30},
  {"name": "hand", "parent": "arm", "scaleX": 2, "shearY": 10, "transform": "noScale"}
 ],
 "slots": [
  {"name": "body", "bone": "root", "attachment": "box", "color": "ff000080"},
  {"name": "glow", "bone": "hand", "dark": "00ff00", "blend": "additive"}
 ],
 "skins": [{"name": "default", "attachments": {}}, {"name": "red", "attachments": {}}],
 "animations": {"walk": {}, "idle": {}}
})";
// One page with one region, so the info must report one atlas and one texture. The region carries
// the name that the "body" slot uses as its attachment.
constexpr char kSkeletonAtlas[] = "page.png\nsize: 16,16\nfilter: Linear,Linear\npma: true\nbox\n  bounds: 0,0,4,4\n";

TEST_F(TextureQueryTest, SpriteInfoOfASkeletonSpriteReportsItsBonesAndSlots) {
    const int s = Sprite(1);
    CSprite* sprite = Sprite_Get(s);
    sprite->type = SPRITE_SKELETON;
    // The named file need not exist, because the skeleton is built from the two texts below.
    auto* skeleton = new CSkeletonSprite("no-such-skeleton.json", -1);
    ASSERT_TRUE(skeleton->BuildFromTexts(kSkeletonAtlas, int(std::strlen(kSkeletonAtlas)), kSkeletonJson,
                                         int(std::strlen(kSkeletonJson)), "", nullptr));
    sprite->skeleton = skeleton;
    const RValue info = Call("sprite_get_info", {Num(s)});
    EXPECT_EQ(NumberOf(Member(info, "type")), 2.0);
    EXPECT_FALSE(Has(info, "frames"));
    EXPECT_EQ(NumberOf(Member(info, "num_atlas")), 1.0);
    EXPECT_EQ(Length(Member(info, "atlas_textures")), 1);
    EXPECT_EQ(Member(info, "premultiplied").Kind(), VALUE_BOOL);
    EXPECT_EQ(NumberOf(Member(info, "premultiplied")), skeleton->IsPremultiplied() ? 1.0 : 0.0);
    const RValue animations = Member(info, "animation_names");
    ASSERT_EQ(Length(animations), 2);
    // Joining the names checks their order as well: "walk" comes before "idle", as in the JSON and
    // not alphabetically.
    EXPECT_EQ(Text(Item(animations, 0)) + Text(Item(animations, 1)), "walkidle");
    const RValue skins = Member(info, "skin_names");
    ASSERT_EQ(Length(skins), 2);
    EXPECT_EQ(Text(Item(skins, 1)), "red");

    const RValue bones = Member(info, "bones");
    ASSERT_EQ(Length(bones), 3);
    EXPECT_EQ(Member(Item(bones, 0), "parent").Kind(), VALUE_UNDEFINED) << "the root has none";
    const RValue arm = Item(bones, 1);
    EXPECT_EQ(Text(Member(arm, "parent")), "root");
    EXPECT_EQ(Text(Member(arm, "name")), "arm");
    EXPECT_EQ(NumberOf(Member(arm, "index")), 1.0);
    EXPECT_EQ(NumberOf(Member(arm, "length")), 20.0);
    EXPECT_EQ(NumberOf(Member(arm, "x")), 5.0);
    EXPECT_EQ(NumberOf(Member(arm, "y")), -3.0);
    EXPECT_EQ(NumberOf(Member(arm, "rotation")), 30.0);
    const RValue hand = Item(bones, 2);
    EXPECT_EQ(Text(Member(hand, "parent")), "arm");
    EXPECT_EQ(NumberOf(Member(hand, "scale_x")), 2.0);
    // The JSON sets scaleX alone, so the other axis must show the default of 1.
    EXPECT_EQ(NumberOf(Member(hand, "scale_y")), 1.0);
    EXPECT_EQ(NumberOf(Member(hand, "shear_y")), 10.0);
    // Compared with the loaded bone's own value instead of a literal. The check for non-zero then
    // makes sure that "noScale" was really read and not left at the default.
    EXPECT_EQ(NumberOf(Member(hand, "transform_mode")),
              double(skeleton->skeletonData->bones[2]->transformMode));
    EXPECT_NE(NumberOf(Member(hand, "transform_mode")), 0.0);

    const RValue slots = Member(info, "slots");
    ASSERT_EQ(Length(slots), 2);
    const RValue body = Item(slots, 0);
    EXPECT_EQ(Text(Member(body, "bone")), "root");
    EXPECT_EQ(Text(Member(body, "attachment")), "box");
    EXPECT_EQ(NumberOf(Member(body, "red")), 1.0);
    EXPECT_EQ(NumberOf(Member(body, "green")), 0.0);
    // The alpha byte 80 in hex is 128, so the value is 128 / 255, about 0.502. It is divided in
    // float and then widened, to match exactly.
    EXPECT_EQ(NumberOf(Member(body, "alpha")), double(float(0x80) / 255.0f));
    // The dark colour members exist just for a slot that defines one, so their absence is checked
    // here and their values on "glow".
    EXPECT_FALSE(Has(body, "dark_red"));
    const RValue glow = Item(slots, 1);
    EXPECT_EQ(NumberOf(Member(glow, "index")), 1.0);
    EXPECT_EQ(Text(Member(glow, "bone")), "hand");
    EXPECT_EQ(Text(Member(glow, "attachment")), "");
    EXPECT_EQ(NumberOf(Member(glow, "blend_mode")), double(skeleton->skeletonData->slots[1]->blendMode));
    EXPECT_NE(NumberOf(Member(glow, "blend_mode")), 0.0);
    EXPECT_EQ(NumberOf(Member(glow, "dark_green")), 1.0);
    EXPECT_EQ(NumberOf(Member(glow, "dark_red")), 0.0);
    // Skeleton sprites give no texture.
    EXPECT_EQ(Call("sprite_get_texture", {Num(s), Num(0)}).real, -1.0);
    EXPECT_EQ(RaisedError(), "sprite_get_texture: not supported for skeleton based sprites");
    sprite->type = SPRITE_BITMAP;
}

TEST_F(TextureQueryTest, FontInfoListsGlyphsWithTheirKerningPairs) {
    // Glyph records as the font keeps them: 16 bytes, then the pairs.
    struct GlyphWithPairs {
        // The pairs must follow the glyph directly in memory, and the glyph's last field tells how
        // many there are: 3 for A and 0 for the other.
        FontGlyph glyph;
        FontKerningPair pairs[3];
    };
    // Static storage keeps the records alive while the font holds pointers to them, even if an
    // assertion leaves the test before the font is deleted.
    static GlyphWithPairs a{{'A', 2, 3, 7, 9, 8, 1, 3}, {{'V', -2}, {'W', -1}, {'Y', -3}}};
    static GlyphWithPairs e{{0xE9, 20, 3, 6, 9, 7, 0, 0}, {}};
    auto* font = new CFontTW();
    font->name = "Test Sans";
    font->size = 11.5f;
    font->ascender = 9;
    font->ascenderOffset = 2;
    font->bold = true;
    font->glyphs = {&a.glyph, &e.glyph};
    const int f = Font_Append(font);
    ASSERT_GE(f, 0);
    const RValue info = Call("font_get_info", {Num(f)});
    ASSERT_EQ(info.Kind(), VALUE_STRUCT);
    EXPECT_EQ(NumberOf(Member(info, "size")), 11.5);
    EXPECT_EQ(NumberOf(Member(info, "ascender")), 9.0);
    EXPECT_EQ(NumberOf(Member(info, "ascenderOffset")), 2.0);
    EXPECT_EQ(NumberOf(Member(info, "spriteIndex")), -1.0);
    EXPECT_EQ(Text(Member(info, "name")), "Test Sans");
    EXPECT_EQ(Member(info, "bold").Kind(), VALUE_BOOL);
    EXPECT_EQ(NumberOf(Member(info, "bold")), 1.0);
    const RValue glyphs = Member(info, "glyphs");
    const RValue ga = Member(glyphs, "A");
    EXPECT_EQ(NumberOf(Member(ga, "char")), 65.0);
    EXPECT_EQ(NumberOf(Member(ga, "x")), 2.0);
    EXPECT_EQ(NumberOf(Member(ga, "h")), 9.0);
    EXPECT_EQ(NumberOf(Member(ga, "shift")), 8.0);
    // The pairs come as one flat array of character and adjustment in turn, so three pairs make
    // six numbers.
    EXPECT_EQ(Elements(Member(ga, "kerning")), (std::vector<double>{'V', -2, 'W', -1, 'Y', -3}));
    // Keyed by the character's UTF-8 text; no pairs, no "kerning".
    const RValue ge = Member(glyphs, "\xC3\xA9");
    EXPECT_EQ(NumberOf(Member(ge, "char")), double(0xE9));
    EXPECT_FALSE(Has(ge, "kerning"));
    // font_cache_glyph of a font with glyphs on no page: the glyph's own place.
    const RValue place = Call("font_cache_glyph", {Num(f), Num(0xE9)});
    EXPECT_EQ(NumberOf(Member(place, "x")), 20.0);
    EXPECT_EQ(NumberOf(Member(place, "y")), 3.0);
    EXPECT_EQ(RaisedError(), "");
    // Not a run-time font: no signed-distance fields.
    Call("font_enable_sdf", {Num(f), Num(1)});
    EXPECT_EQ(RaisedError(), "font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
    Call("font_sdf_spread", {Num(f), Num(8)});
    EXPECT_EQ(RaisedError(), "font_sdf_spread() - SDF spread value can only be changed for freetype fonts");
    EXPECT_EQ(Call("font_get_sdf_enabled", {Num(f)}).real, 0.0);
    // A sprite font's glyphs hold only their frame.
    font->spriteIndex = 0;
    const RValue spriteFont = Member(Member(Call("font_get_info", {Num(f)}), "glyphs"), "A");
    EXPECT_EQ(NumberOf(Member(spriteFont, "char")), 7.0);
    EXPECT_FALSE(Has(spriteFont, "x"));
    font->spriteIndex = -1;
    Font_Delete(f);
    // The index now names no font, and each of the four builtins must say so with its own name in
    // front.
    for (const char* builtin : {"font_enable_sdf", "font_get_sdf_enabled", "font_sdf_spread", "font_get_sdf_spread"}) {
        Call(builtin, {Num(f), Num(8)});
        EXPECT_EQ(RaisedError(), std::string(builtin) + "() - font not found");
    }
}

TEST_F(TextureQueryTest, ARunTimeFontsSpreadChangesOnlyInsideItsRange) {
    if (!std::filesystem::exists(kLatin)) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::filesystem::copy_file(kLatin, GamePath("latin.ttf"));
    const int f = int(CallN("font_add", {Str("latin.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)}));
    ASSERT_GE(f, 0);
    const double before = Call("font_get_sdf_spread", {Num(f)}).real;
    // Empties the log so that the search below can match just the output of the next call.
    ClearLog();
    // 40 lies above the upper limit of 32. This is a warning in the log rather than a raised
    // error, and the old spread stays in force.
    Call("font_sdf_spread", {Num(f), Num(40)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_NE(Log().find("font_sdf_spread() - specified spread value 40 out of range (must be between 2 and 32)\n"),
              std::string::npos);
    EXPECT_EQ(Call("font_get_sdf_spread", {Num(f)}).real, before);
    Call("font_sdf_spread", {Num(f), Num(8)});
    EXPECT_EQ(Call("font_get_sdf_spread", {Num(f)}).real, 8.0);
    Call("font_enable_sdf", {Num(f), Num(1)});
    EXPECT_EQ(RaisedError(), "");
    EXPECT_EQ(Call("font_get_sdf_enabled", {Num(f)}).real, 1.0);
    // A glyph cached on demand lies inside the cache texture.
    const RValue place = Call("font_cache_glyph", {Num(f), Num('g')});
    ASSERT_EQ(place.Kind(), VALUE_STRUCT);
    EXPECT_GE(NumberOf(Member(place, "x")), 0.0);
    EXPECT_GE(NumberOf(Member(place, "y")), 0.0);
    // Text is measured with the current font.
    Call("draw_set_font", {Num(f)});
    const double one = Call("string_width", {Str("W")}).real;
    EXPECT_GT(one, 0.0);
    EXPECT_EQ(Call("string_width", {Str("WW")}).real, 2 * one);
    const double line = Call("string_height", {Str("W")}).real;
    EXPECT_EQ(Call("string_height", {Str("W\nW")}).real, 2 * line);
    // Wrapped at a width of one word: two lines.
    EXPECT_EQ(Call("string_height_ext", {Str("W W"), Num(-1), Num(one + 1)}).real, 2 * line);
    EXPECT_EQ(Call("string_width_ext", {Str("W W"), Num(-1), Num(one + 1)}).real, one);
}

}  // namespace

}  // namespace TextureQuery_test
