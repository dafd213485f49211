// Skeleton sprites from files: the path split, the save area before the game
// folder, page textures made from the page images and freed with the sprite,
// and the asynchronous load through a sprite-load request ending in its Image
// Loaded event (status 0, or -4 when a text is missing).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonFixture.h"
#include "support/SpriteFixture.h"

namespace SkeletonLoad_test {

namespace {

class SkeletonLoadTest : public SpriteFixture {
protected:
    static void Finish() {
        EXPECT_TRUE(Pump([] { return TextureLoadManager_Get().spriteRequests.count == 0; }));
    }
    static void ExpectOneEvent(const char* filename, int id, int httpStatus, int status) {
        std::vector<async_test::Captured> events = async_test::Pending();
        async_test::Drop();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].subtype, 60);
        ASSERT_NE(events[0].Find("filename"), nullptr);
        EXPECT_EQ(events[0].Find("filename")->text, filename);
        EXPECT_EQ(Real(events[0], "id"), id);
        EXPECT_EQ(Real(events[0], "http_status"), httpStatus);
        EXPECT_EQ(Real(events[0], "status"), status);
    }
    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // hero.atlas and hero.json in the game folder (or the save area), with both page images.
    static void WriteHero(bool inSaveArea, const std::string& json = FixtureJson()) {
        const std::string folder = inSaveArea ? std::string(File_GetSavePrePend()) : GamePath("");
        WriteText(folder + "hero.atlas", kFixtureAtlas);
        WriteText(folder + "hero.json", json);
        const std::vector<uint32_t> red(size_t(64) * 32, 0xFF0000FFu), green(size_t(32) * 32, 0xFF00FF00u);
        WritePng("hero.png", red, 64, 32, inSaveArea);
        WritePng("hero2.png", green, 32, 32, inSaveArea);
    }
};

TEST(SkeletonPath, SplitKeepsTheFolderAndDropsTheExtension) {
    struct Case {
        const char *path, *folder, *base;
    };
    const Case cases[] = {
        {"C:/game/hero.json", "C:/game/", "hero"},
        {"a/b.c/hero", "a/b.c/", "hero"},  // a dot before the last separator belongs to the folder
        {"dir\\sub\\hero.v2.json", "dir\\sub\\", "hero.v2"},
        {"hero.json", "", "hero"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string folder, base;
        Skeleton_SplitPath(c.path, &folder, &base);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
    }
}

TEST_F(SkeletonLoadTest, FilesLoadWithTheirPageTexturesWhichGoWithTheSprite) {
    WriteHero(false);
    auto* sprite = new CSkeletonSprite("hero.json", -1);
    ASSERT_TRUE(sprite->IsLoaded()) << log_.text;
    EXPECT_NE(log_.text.find("First region name: head, x: 0, y: 0\n"), std::string::npos) << log_.text;
    EXPECT_NE(log_.text.find("First page name: hero.png, size: 64, 32\n"), std::string::npos);
    EXPECT_NE(log_.text.find("Default skin name: default\n"), std::string::npos);
    ASSERT_EQ(sprite->GetAtlasPageCount(), 2);
    const int first = sprite->GetAtlasPageTexture(0), second = sprite->GetAtlasPageTexture(1);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(sprite->GetAtlasPageTexture(5), first);
    EXPECT_EQ(sprite->GetAtlasPageTexture(-1), first);
    ASSERT_NE(Texture_GetNative(first), nullptr);
    delete sprite;
    // A file-loaded sprite made these textures: they go with it.
    EXPECT_EQ(Texture_GetNative(first), nullptr);
    EXPECT_EQ(Texture_GetNative(second), nullptr);
}

TEST_F(SkeletonLoadTest, TheSaveAreaComesBeforeTheGameFolder) {
    WriteHero(false, "{ broken");
    WriteHero(true);
    CSkeletonSprite sprite("hero", -1);
    EXPECT_TRUE(sprite.IsLoaded()) << log_.text;
    // Missing files load nothing and report no parse error.
    const int errors = Skeleton_ErrorCount();
    CSkeletonSprite missing("nothing.json", -1);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(Skeleton_ErrorCount(), errors);
    // A rejected JSON text is counted with its text.
    std::filesystem::remove(std::string(File_GetSavePrePend()) + "hero.json");
    CSkeletonSprite broken("hero.json", -1);
    EXPECT_FALSE(broken.IsLoaded());
    EXPECT_EQ(Skeleton_ErrorCount(), errors + 1);
    EXPECT_NE(log_.text.find("Error: Invalid skeleton JSON"), std::string::npos) << log_.text;
}

TEST_F(SkeletonLoadTest, AnAsynchronousLoadPostsItsEventWhenDone) {
    WriteHero(false);
    const int s = Sprite_AddExt("hero.json", 1, 0, 0, false);
    ASSERT_GE(s, 0);
    Finish();
    ExpectOneEvent("hero.json", s, 200, 0);
    CSprite* sprite = Sprite_Get(s);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->type, SPRITE_SKELETON);
    ASSERT_NE(sprite->skeleton, nullptr);
    ASSERT_TRUE(sprite->skeleton->IsLoaded());
    EXPECT_EQ(sprite->skeleton->atlas->rendererObject, nullptr);
    ASSERT_EQ(sprite->skeleton->GetAtlasPageCount(), 2);
    EXPECT_NE(Texture_GetNative(sprite->skeleton->GetAtlasPageTexture(1)), nullptr);
    EXPECT_EQ(sprite->width, 40);
    EXPECT_EQ(sprite->height, 60);

    // Without its atlas the request ends with -4.
    WriteText(GamePath("gone.json"), FixtureJson());
    const int t = Sprite_AddExt("gone.json", 1, 0, 0, true);
    ASSERT_GE(t, 0);
    Finish();
    ExpectOneEvent("gone.json", t, 200, -4);
}

}  // namespace

}  // namespace SkeletonLoad_test
