// The font, texture, texture-group and tileset builtins: fonts made from a
// font file beside the game ("dat1", the name the game uses) and from
// sprites, their queries (with the defaults of missing fonts), replacing and
// deleting with every error text; residency of textures and groups through
// prefetch and flush, group lists, loading, unloading and status of a group
// stored in the data file, the mode switches, the residency log lines at
// each debug level; and the layout struct of a tileset with animated tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/device/GR_Texture.h"
#include "graphics/text/Font.h"
#include "graphics/textures/TextureCopy.h"
#include "graphics/text/FontFreeType.h"
#include "graphics/textures/Background.h"
#include "support/ResourceFixture.h"
#include "support/Values.h"

namespace FontTextureBuiltins_test {

using namespace gpu_test;
using testvalues::Num;
using testvalues::Str;

namespace {

// A system font that one test copies under new names into the game folder and the save area. That
// test skips itself when the file is absent, so the rest of the suite does not depend on it.
const char* const kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Puts red in the lowest byte and alpha in the highest, so {0x10, 0x20, 0x30, 0xFF} becomes
// 0xFF302010. Each channel is widened before its shift because an alpha of 0xFF moved up 24 bits
// would not fit a signed int.
uint32_t Packed(const Rgba& p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24; }

// Adds to the resource fixture a captured console and a small data file built on request by
// LoadGame. Tests that need no textures or tilesets leave LoadGame out and start without its
// resources.
class FontTextureBuiltinsTest : public ResourceBuiltinsTest {
protected:
    void SetUp() override {
        ResourceBuiltinsTest::SetUp();
        if (HasFatalFailure()) return;
        // The missing-font test counts on index 0 being free, so fonts left by an earlier test
        // must not survive into this one.
        Font_Init();
        savedNormal_ = NormalConsole;
        // The residency lines are written to this console, so it is swapped for a capturing one
        // whose text the debug-level test reads and clears.
        NormalConsole = &normal_;
    }
    void TearDown() override {
        // normal_ is a member and dies with the fixture. The global pointer has to leave it before
        // then, or later output would go to a destroyed object.
        NormalConsole = savedNormal_;
        // The debug level and the load manager's mode live outside the fixture. Without these
        // resets, the levels and switches tried by one test would still be in force in the next.
        Texture_SetDebugLevel(0);
        TextureLoadManager_Get().SetMode(false, false, -1);
        Font_Init();
        ResourceBuiltinsTest::TearDown();
    }

    // A layer-format data file: two 4 x 4 textures in the group "tg_main"
    // (stored in the file) with sprite 0 on the first, an empty group
    // "tg_empty", and tileset 0 of 8 tiles with 3 frames each.
    void LoadGame() {
        // The writer collects the sections in memory and Build turns them into the bytes that are
        // loaded, so the test needs no game file on disk. Textures are added first, because
        // sprites and tilesets refer to their pages.
        twdata::Writer w;
        twdata::General g;
        g.generation = 2;
        w.SetGeneral(g);
        twdata::TextureSet t;
        for (int i = 0; i < 2; ++i) {
            twdata::TextureRecord tex;
            // Sixteen equal pixels for a 4 x 4 image. The first texture is filled with 0xFF0000FF;
            // adding 1 for the second carries out of the low byte and gives 0xFF000100, so the two
            // images differ.
            tex.blob = RawBlob(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu + uint32_t(i)));
            t.textures.push_back(tex);
            twdata::TexturePage page;
            // Page, crop and original size agree, so each page covers its whole texture with no
            // trimmed border to account for.
            page.w = page.cropWidth = page.originalWidth = 4;
            page.h = page.cropHeight = page.originalHeight = 4;
            // Page i lies on texture i. Frame 0 of the sprite therefore uses the first texture and
            // the tileset's page 1 the second.
            page.texture = int16_t(i);
            t.pages.push_back(page);
        }
        twdata::TextureGroupRecord main;
        main.name = "tg_main";
        // These numbers count within the file. Tests ask GroupTexture for the indices in use after
        // loading rather than assuming that the two agree.
        main.textures = {0, 1};
        main.sprites = {0};
        main.tilesets = {0};
        twdata::TextureGroupRecord empty;
        empty.name = "tg_empty";
        t.groups = {main, empty};
        // The returned mark ties the later sections to these pages; both AddSprites and
        // AddBackgrounds take it, which fixes the order of the calls.
        const twdata::Mark pages = twdata::AddTextures(w, t);
        twdata::SpriteSet sprites;
        twdata::Sprite s;
        s.name = "spr_block";
        s.width = s.height = 4;
        // The box edges name the last column and row inside the sprite, so a 4 pixel side ends at
        // 3.
        s.bboxRight = s.bboxBottom = 3;
        s.frames = {0};
        sprites.sprites = {s};
        twdata::AddSprites(w, sprites, pages);
        twdata::Background tiles;
        tiles.name = "ts_ground";
        tiles.page = 1;
        tiles.tileWidth = tiles.tileHeight = 2;
        tiles.tileHorizontalSeparator = 1;
        tiles.tileVerticalSeparator = 0;
        tiles.tileColumns = 2;
        tiles.frameCount = 3;
        tiles.tileCount = 8;
        // Stored in microseconds: 250000 here is reported by tileset_get_info as a frame_length_ms
        // of 250.
        tiles.frameLength = 250000;
        // One row of frameCount entries per tile, so 8 tiles of 3 frames need 24 numbers. Tile 5
        // starts at entry 5 * 3 = 15 and shows tiles 5, 6 and 7. Changing either count means
        // changing this list too.
        tiles.tiles = {0, 0, 0, 1, 1, 1, 2, 4, 0, 3, 3, 0, 4, 4, 4, 5, 6, 7, 6, 6, 6, 7, 7, 7};
        twdata::AddBackgrounds(w, {tiles}, pages);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(w.Build(&bytes, &error)) << error;
        ASSERT_TRUE(LoadBytes(bytes)) << GameData_GetLoadError();
        // Confirms that the loader took the bytes as a layer-format file, which the tests built on
        // this data rely on.
        ASSERT_TRUE(g_GameDataFile.layerMode);
        RegisterAll();
    }
    // Looks into the texture table directly, so the answers of texture_is_ready can be checked
    // against something other than themselves. Having a texture object is not enough: the entry
    // must own it and the registered flag must be set. The null checks come before the reads they
    // protect.
    static bool Resident(int texture) {
        const TextureEntry* e = Texture_GetEntry(texture);
        return e != nullptr && !e->borrowed && e->texture != nullptr &&
               (e->texture->flags & GR_TEXTURE_REGISTERED) != 0;
    }
    // Valid only after LoadGame, since the group found by name is used without a null check.
    int GroupTexture(int i) { return TextureGroup_Find("tg_main")->textures[size_t(i)]; }

    CaptureConsole normal_;
    tagIConsole* savedNormal_ = nullptr;
};

// ---- fonts ----

TEST_F(FontTextureBuiltinsTest, AntialiasingOfAddedFontsStartsOn) {
    // Checked before any setter is called, so this is the starting value. The test ends by
    // switching antialiasing on again, which leaves the setting as it was found.
    EXPECT_EQ(CallN("font_add_get_enable_aa"), 1.0);
    Call("font_add_enable_aa", {Num(0)});
    EXPECT_EQ(CallN("font_add_get_enable_aa"), 0.0);
    Call("font_add_enable_aa", {Num(1)});
    EXPECT_EQ(CallN("font_add_get_enable_aa"), 1.0);
}

TEST_F(FontTextureBuiltinsTest, QueriesOfAMissingFontGiveTheirDefaults) {
    // A negative index, the first free one and one far past the end take the same path. The
    // defaults differ by query: the name is the text "<undefined>", the font name is empty, the
    // character range is -1, and size and styles are 0. No error is raised.
    for (int missing : {-1, 0, 40}) {
        EXPECT_EQ(CallN("font_exists", {Num(missing)}), 0.0);
        EXPECT_EQ(TextOf(Call("font_get_name", {Num(missing)})), "<undefined>");
        EXPECT_EQ(TextOf(Call("font_get_fontname", {Num(missing)})), "");
        EXPECT_EQ(CallN("font_get_size", {Num(missing)}), 0.0);
        EXPECT_EQ(CallN("font_get_bold", {Num(missing)}), 0.0);
        EXPECT_EQ(CallN("font_get_italic", {Num(missing)}), 0.0);
        EXPECT_EQ(CallN("font_get_first", {Num(missing)}), -1.0);
        EXPECT_EQ(CallN("font_get_last", {Num(missing)}), -1.0);
    }
    EXPECT_EQ(RaisedError(), "");
}

TEST_F(FontTextureBuiltinsTest, FontFilesBesideTheGameAreAddedUnderNewNames) {
    if (!std::filesystem::exists(kLatin)) GTEST_SKIP() << "DejaVu Sans is not installed";
    // copy_file throws when the target already exists, so the game folder must not hold a dat1
    // from before. The file keeps the extensionless name that is passed to font_add.
    std::filesystem::copy_file(kLatin, GamePath("dat1"));
    // After the name come size, bold, italic, first and last character. Bold is 1 and italic 0
    // here, and the second font swaps them, so exchanged arguments would show in the queries
    // below.
    const int a = int(CallN("font_add", {Str("dat1"), Num(12), Num(1), Num(0), Num(32), Num(127)}));
    ASSERT_GE(a, 0);
    // The name is built from the index the font received: a font at index 3 would be called
    // __newfont3.
    EXPECT_EQ(TextOf(Call("font_get_name", {Num(a)})), "__newfont" + std::to_string(a));
    EXPECT_EQ(TextOf(Call("font_get_fontname", {Num(a)})), "dat1");
    EXPECT_EQ(CallN("font_get_size", {Num(a)}), 12.0);
    EXPECT_EQ(CallN("font_get_bold", {Num(a)}), 1.0);
    EXPECT_EQ(CallN("font_get_italic", {Num(a)}), 0.0);
    EXPECT_EQ(CallN("font_get_first", {Num(a)}), 32.0);
    EXPECT_EQ(CallN("font_get_last", {Num(a)}), 127.0);
    // The game's own call: first and last 0.
    const int b = int(CallN("font_add", {Str("dat1"), Num(9), Num(0), Num(1), Num(0), Num(0)}));
    // Fonts are appended, so the second one follows the first directly. The deletion check further
    // down depends on the two being separate entries.
    ASSERT_EQ(b, a + 1);
    EXPECT_EQ(CallN("font_get_italic", {Num(b)}), 1.0);
    EXPECT_TRUE(Font_Get(b)->IsFreeType());
    // The save area comes first: a copy there is the one read.
    std::filesystem::copy_file(kLatin, std::string(File_GetSavePrePend()) + "saved.ttf");
    // No file of this name was put beside the game, so a valid index means that the save area was
    // searched.
    EXPECT_GE(CallN("font_add", {Str("saved.ttf"), Num(10), Num(0), Num(0), Num(32), Num(127)}), 0.0);

    EXPECT_EQ(CallN("font_add", {Str("no_such_font"), Num(12), Num(0), Num(0), Num(32), Num(127)}), -1.0);
    // Clears the log after the missing-file attempt, so the message looked for next can only come
    // from the broken file.
    ClearLog();
    // A file that is no font: -1 and its log line, nothing else.
    WriteBytes(GamePath("broken.ttf"), std::vector<uint8_t>(64, 0x41));
    // The file exists and can be read, but its 64 equal bytes are no font. This reaches the
    // failure at opening the font, whereas no_such_font has no file at all.
    EXPECT_EQ(CallN("font_add", {Str("broken.ttf"), Num(12), Num(0), Num(0), Num(32), Num(127)}), -1.0);
    EXPECT_NE(Log().find("Unable to open font file broken.ttf"), std::string::npos);

    // Deleting leaves a gap instead of moving later fonts down, so indices held by scripts stay
    // valid. A second delete of the same index raises an error and gives 0 where the first gave 1.
    EXPECT_EQ(CallN("font_delete", {Num(a)}), 1.0);
    EXPECT_EQ(CallN("font_exists", {Num(a)}), 0.0);
    EXPECT_EQ(CallN("font_exists", {Num(b)}), 1.0) << "other fonts keep their indices";
    const RValue again = Call("font_delete", {Num(a)});
    EXPECT_EQ(RaisedError(), "Trying to delete non-existing font.");
    EXPECT_EQ(N(again), 0.0);
}

TEST_F(FontTextureBuiltinsTest, SpriteFontsAndTheirRefusals) {
    // An index with no sprite behind it. Both creating forms must refuse it with the same text and
    // give -1, before any font exists.
    const int missing = 88;
    RValue r = Call("font_add_sprite", {Num(missing), Num(65), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "Trying to create font from non-existing sprite.");
    EXPECT_EQ(N(r), -1.0);
    r = Call("font_add_sprite_ext", {Num(missing), Str("AB"), Num(1), Num(1)});
    EXPECT_EQ(RaisedError(), "Trying to create font from non-existing sprite.");
    EXPECT_EQ(N(r), -1.0);

    // A three-frame sprite made from a surface.
    const int surface = int(CallN("surface_create", {Num(12), Num(4)}));
    // 12 x 4 = 48 pixels, row by row: pixel 13 is column 1 of row 1. They are all different, so
    // the three 4 x 4 frames cut from them differ as well.
    std::vector<uint32_t> pixels(48);
    for (int i = 0; i < 48; ++i) pixels[size_t(i)] = Packed(DistinctPixel(i % 12, i / 12));
    GR_Texture_SetPixels(pixels.data(), Texture_GetNative(GR_Surface_GetTexture(surface)), 0, 0, 12, 4);
    const int sprite = int(CallN("sprite_create_from_surface",
                                 {Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0), Num(0), Num(0)}));
    // Starts at 1 because creating the sprite already supplied frame 0 from column 0. Frames 1 and
    // 2 are cut at columns 4 and 8.
    for (int f = 1; f < 3; ++f)
        Call("sprite_add_from_surface", {Num(sprite), Num(surface), Num(f * 4), Num(0), Num(4), Num(4), Num(0), Num(0)});
    ASSERT_EQ(CallN("sprite_get_number", {Num(sprite)}), 3.0);

    const int font = int(CallN("font_add_sprite", {Num(sprite), Num(65), Num(0), Num(2)}));
    ASSERT_GE(font, 0);
    // Frame i is character 65 + i; a sprite font without a space gets one,
    // which sorts first, and records its last character as first + its glyph count.
    for (uint32_t c : {65u, 66u, 67u}) {
        // Stops the test on a missing glyph, because the next line reads through the pointer.
        ASSERT_NE(Font_Get(font)->GetGlyph(c), nullptr) << c;
        EXPECT_EQ(Font_Get(font)->GetGlyph(c)->ch, c);
    }
    EXPECT_EQ(CallN("font_get_first", {Num(font)}), 32.0);
    // Three frames and the added space make four glyphs, so the recorded last character is 32 + 4
    // = 36, although the highest glyph is 67.
    EXPECT_EQ(CallN("font_get_last", {Num(font)}), 32.0 + 4.0);
    // The ext form takes its characters from the text instead of counting up from a first one: x,
    // y and z belong to frames 0, 1 and 2.
    const int ext = int(CallN("font_add_sprite_ext", {Num(sprite), Str("xyz"), Num(1), Num(0)}));
    ASSERT_GE(ext, 0);
    EXPECT_NE(Font_Get(ext)->GetGlyph('y'), nullptr);

    // Only one argument is wrong at a time, so each message can be told apart. A missing font
    // leaves the result undefined, while a missing sprite gives 0.
    r = Call("font_replace_sprite", {Num(404), Num(sprite), Num(65), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "Trying to replace non-existing font.");
    EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);
    r = Call("font_replace_sprite", {Num(font), Num(missing), Num(65), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "Trying to replace font from non-existing sprite.");
    EXPECT_EQ(N(r), 0.0);
    r = Call("font_replace_sprite_ext", {Num(font), Num(missing), Str("abc"), Num(0), Num(0)});
    EXPECT_EQ(RaisedError(), "Trying to replace font from non-existing sprite.");
    // Starting at 48, the digit 0 gets frame 0. The replacement keeps the font's index, and with
    // it the name that was made from the index.
    EXPECT_EQ(CallN("font_replace_sprite", {Num(font), Num(sprite), Num(48), Num(0), Num(0)}), 1.0);
    EXPECT_NE(Font_Get(font)->GetGlyph('0'), nullptr);
    EXPECT_EQ(Font_Get(font)->GetGlyph('0')->ch, '0');
    EXPECT_EQ(TextOf(Call("font_get_name", {Num(font)})), "__newfont" + std::to_string(font)) << "the name stays";
    EXPECT_EQ(CallN("font_replace_sprite_ext", {Num(font), Num(sprite), Str("abc"), Num(0), Num(0)}), 1.0);
    EXPECT_NE(Font_Get(font)->GetGlyph('c'), nullptr);
}

// ---- textures and texture groups ----

TEST_F(FontTextureBuiltinsTest, PrefetchAndFlushChangeWhatIsReady) {
    LoadGame();
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_main")}), 0.0) << "decoded on first use";
    // The result is -1 even when the prefetch worked, and an unknown group below gives -1 too.
    // Success therefore has to be read from the residency, not from the return value.
    EXPECT_EQ(CallN("texture_prefetch", {Str("tg_main")}), -1.0);
    EXPECT_TRUE(Resident(GroupTexture(0)));
    EXPECT_TRUE(Resident(GroupTexture(1)));
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_main")}), 1.0);
    EXPECT_EQ(CallN("texture_is_ready", {Num(GroupTexture(1))}), 1.0);
    EXPECT_EQ(CallN("texturegroup_get_status", {Str("tg_main")}), 3.0);

    // A number means one texture and a text a whole group. Flushing one member is enough to turn
    // the group's answer to 0 and its status from 3 to 2, while the other texture stays ready.
    EXPECT_EQ(CallN("texture_flush", {Num(GroupTexture(1))}), -1.0);
    EXPECT_EQ(CallN("texture_is_ready", {Num(GroupTexture(1))}), 0.0);
    EXPECT_EQ(CallN("texture_is_ready", {Num(GroupTexture(0))}), 1.0);
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_main")}), 0.0) << "one texture is not resident";
    EXPECT_EQ(CallN("texturegroup_get_status", {Str("tg_main")}), 2.0) << "loaded, not all resident";
    EXPECT_EQ(CallN("texture_prefetch", {Num(GroupTexture(1))}), -1.0);
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_main")}), 1.0);
    EXPECT_EQ(CallN("texture_flush", {Str("tg_main")}), -1.0);
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_main")}), 0.0);
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_empty")}), 1.0) << "nothing in it is missing";

    ClearLog();
    // An unknown group answers 0, just like a group that is not resident yet, so only the log line
    // tells the two apart.
    EXPECT_EQ(CallN("texture_is_ready", {Str("tg_none")}), 0.0);
    EXPECT_EQ(CallN("texture_prefetch", {Str("tg_none")}), -1.0);
    EXPECT_EQ(CallN("texture_flush", {Str("tg_none")}), -1.0);
    for (const char* line : {"texture_is_ready(): Texture group tg_none not found\n",
                             "texture_prefetch(): Texture group tg_none not found\n",
                             "texture_flush(): Texture group tg_none not found\n"})
        EXPECT_NE(Log().find(line), std::string::npos) << line;
    EXPECT_EQ(CallN("texture_is_ready", {Num(12345)}), 0.0);
}

TEST_F(FontTextureBuiltinsTest, GroupListsLoadUnloadAndStatus) {
    LoadGame();
    // The list holds indices of the loaded texture table, in the order the group stores them.
    EXPECT_EQ(Elements(Call("texturegroup_get_textures", {Str("tg_main")})),
              (std::vector<double>{double(GroupTexture(0)), double(GroupTexture(1))}));
    EXPECT_EQ(Elements(Call("texturegroup_get_sprites", {Str("tg_main")})), (std::vector<double>{0}));
    EXPECT_EQ(Elements(Call("texturegroup_get_tilesets", {Str("tg_main")})), (std::vector<double>{0}));
    // The group has no fonts, and the answer is an empty array rather than undefined. An unknown
    // group gives the same, so scripts can loop over either result without a check.
    const RValue none = Call("texturegroup_get_fonts", {Str("tg_main")});
    EXPECT_EQ(none.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Elements(none).empty());
    const RValue unknown = Call("texturegroup_get_sprites", {Str("tg_none")});
    EXPECT_EQ(unknown.Kind(), VALUE_ARRAY);
    EXPECT_TRUE(Elements(unknown).empty());
    for (const char* name : {"texturegroup_get_textures", "texturegroup_get_sprites", "texturegroup_get_fonts",
                             "texturegroup_get_tilesets"}) {
        // Without an argument the call raises an error carrying the builtin's own name and gives
        // -1 instead of an array.
        const RValue r = Call(name);
        EXPECT_EQ(RaisedError(), std::string(name) + "() - needs the name of the texture group");
        EXPECT_EQ(N(r), -1.0);
    }

    // A group of the data file is loaded once its textures are; it cannot be unloaded.
    CallN("texture_prefetch", {Str("tg_main")});
    EXPECT_EQ(CallN("texturegroup_load", {Str("tg_main")}), -1.0) << "already loaded";
    EXPECT_EQ(CallN("texturegroup_load", {Str("tg_main"), Num(0)}), -1.0);
    EXPECT_EQ(CallN("texturegroup_unload", {Str("tg_main")}), -1.0);
    // Still fully resident, which shows that the unload request before it had no effect.
    EXPECT_EQ(CallN("texturegroup_get_status", {Str("tg_main")}), 3.0);
    // Emptied so that the next check covers just the three calls with a number. These builtins do
    // not take a texture index the way texture_prefetch does.
    ClearLog();
    EXPECT_EQ(CallN("texturegroup_load", {Num(0)}), -1.0);
    EXPECT_EQ(CallN("texturegroup_unload", {Num(0)}), -1.0);
    EXPECT_EQ(CallN("texturegroup_get_status", {Num(0)}), -1.0);
    EXPECT_EQ(Log(), "") << "an argument that is not text gives -1 without a message";
    EXPECT_EQ(CallN("texturegroup_load", {Str("tg_none")}), -1.0);
    EXPECT_EQ(CallN("texturegroup_get_status", {Str("tg_none")}), -1.0);
    EXPECT_NE(Log().find("texturegroup_load(): Texture group tg_none not found\n"), std::string::npos);
    EXPECT_NE(Log().find("tg_none"), Log().rfind("texturegroup_load"));
}

TEST_F(FontTextureBuiltinsTest, ModeSwitchesAndTheFallbackSprite) {
    LoadGame();
    TextureLoadManager& m = TextureLoadManager_Get();
    // Set to a real sprite first; otherwise the check that two arguments leave it unchanged could
    // not tell it from the unset value -1.
    m.defaultSprite = 0;
    // The first argument works in reverse of the field: 1 asks for explicit loading and clears
    // implicitLoading, 0 sets it again. The second goes to debugView, which shows up as 128 in the
    // debug flags.
    EXPECT_EQ(CallN("texturegroup_set_mode", {Num(1), Num(1)}), -1.0);
    EXPECT_EQ(m.implicitLoading, 0);
    EXPECT_EQ(m.debugView, 1);
    EXPECT_EQ(TextureLoadManager_GetDebugFlags(), 128);
    EXPECT_EQ(m.defaultSprite, 0) << "unchanged without a third argument";
    Call("texturegroup_set_mode", {Num(0)});
    EXPECT_EQ(m.implicitLoading, 1);
    EXPECT_EQ(m.debugView, 1) << "one argument leaves the debug view";
    ClearLog();
    Call("texturegroup_set_mode", {Num(0), Num(0), Num(77)});
    EXPECT_EQ(TextureLoadManager_GetDebugFlags(), 0);
    EXPECT_EQ(m.defaultSprite, -1);
    EXPECT_NE(Log().find("texturegroup_mode: Specified sprite 77 does not exist, switching back to default\n"),
              std::string::npos);
    // Sprite 0 comes from LoadGame, so this time the index is accepted, after 77 had reset the
    // fallback to -1.
    Call("texturegroup_set_mode", {Num(0), Num(0), Num(0)});
    EXPECT_EQ(m.defaultSprite, 0);
}

TEST_F(FontTextureBuiltinsTest, ResidencyLinesFollowTheDebugLevel) {
    LoadGame();
    // A texture outside every group: a surface's.
    const int surface = int(CallN("surface_create", {Num(4), Num(4)}));
    const int loose = GR_Surface_GetTexture(surface);
    // The match is on the exact text, including the missing colon after Height.
    const std::string grouped = "Group: \"tg_main\", Texture ID: " + std::to_string(GroupTexture(0)) + ", Width: 4, Height 4\n";
    const std::string looseLine = "Group: None, Texture ID: " + std::to_string(loose) + ", Width: 4, Height 4\n";
    for (int level : {0, 1, 2}) {
        EXPECT_EQ(CallN("texture_debug_messages", {Num(level)}), -1.0);
        // Each level is judged on its own output; text kept from a lower level would hide a line
        // that is missing now.
        normal_.text.clear();
        // The grouped texture is prefetched and then flushed, the loose one flushed and then
        // prefetched. Each pair ends where it began, so the next level again has a real change to
        // report.
        CallN("texture_prefetch", {Num(GroupTexture(0))});
        CallN("texture_flush", {Num(GroupTexture(0))});
        CallN("texture_flush", {Num(loose)});
        CallN("texture_prefetch", {Num(loose)});
        const std::string& out = normal_.text;
        // Comparing the search result with the level condition checks both directions: the line
        // must be there from level 1 on and must be absent at level 0. Textures outside a group
        // need level 2.
        EXPECT_EQ(out.find("Texture unpacked - " + grouped) != std::string::npos, level >= 1) << level;
        EXPECT_EQ(out.find("Texture flushed - " + grouped) != std::string::npos, level >= 1) << level;
        EXPECT_EQ(out.find("Texture flushed - " + looseLine) != std::string::npos, level >= 2) << level << out;
        EXPECT_EQ(out.find("Texture unpacked - " + looseLine) != std::string::npos, level >= 2) << level << out;
    }
}

// ---- tilesets ----

TEST_F(FontTextureBuiltinsTest, TilesetInfoListsOnlyAnimatedTiles) {
    LoadGame();
    EXPECT_EQ(TextOf(Call("tileset_get_name", {Num(0)})), "ts_ground");
    EXPECT_EQ(TextOf(Call("tileset_get_name", {Num(3)})), "<undefined>");
    EXPECT_EQ(Call("tileset_get_info", {Num(3)}).Kind(), VALUE_UNDEFINED) << "undefined for a missing tileset";

    const RValue info = Call("tileset_get_info", {Num(0)});
    ASSERT_EQ(info.Kind(), VALUE_STRUCT);
    // Gives null for a name the struct does not have, which the last check uses to show that
    // unanimated tiles are left out.
    auto member = [](ZVObjectBase* o, const char* name) { return ZVObjectBase::FindSlotByName(o, name); };
    const CBackground* b = Background_Get(0);
    // Width, height and texture are taken from the loaded tileset because the texture index is
    // only known after loading. The remaining values repeat what LoadGame wrote.
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"width", double(b->width)},
                   {"height", double(b->height)},
                   {"texture", double(b->page->texture)},
                   {"tile_width", 2},
                   {"tile_height", 2},
                   {"tile_horizontal_separator", 1},
                   {"tile_vertical_separator", 0},
                   {"tile_columns", 2},
                   {"tile_count", 8},
                   {"frame_count", 3},
                   {"frame_length_ms", 250}};
    for (const auto& n : numbers) {
        const RValue* v = member(info.obj, n.name);
        ASSERT_NE(v, nullptr) << n.name;
        EXPECT_EQ(v->Kind(), VALUE_NUMBER) << n.name;
        EXPECT_EQ(v->real, n.value) << n.name;
    }
    // A nested struct whose member names are tile numbers as text, each holding that tile's list
    // of frames.
    const RValue* frames = member(info.obj, "frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->Kind(), VALUE_STRUCT);
    // Rows: 0 [0 0 0], 1 [1 1 1], 2 [2 4 0], 3 [3 3 0], 4 [4 4 4], 5 [5 6 7], 6 and 7 themselves.
    EXPECT_EQ(Elements(*member(frames->obj, "2")), (std::vector<double>{2, 4}));
    EXPECT_EQ(Elements(*member(frames->obj, "5")), (std::vector<double>{5, 6, 7}));
    // Rows that repeat one tile do not count as animation. Tile 3 is the edge case: its row 3 3 0
    // ends at the zero, and the remaining 3 3 never changes. Tile 2 stays listed because 2 4 does
    // change.
    for (const char* skipped : {"0", "1", "3", "4", "6", "7"}) EXPECT_EQ(member(frames->obj, skipped), nullptr) << skipped;
}

}  // namespace

}  // namespace FontTextureBuiltins_test
