// A fixture for the sprite table and run-time sprite tests: job workers, the
// offscreen device, a temporary game folder and save area, PNG files written
// by the runtime's own PNG writer, writer-made data files with sprites, and a
// pump for the texture load manager.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "graphics/sprites/Sprite.h"
#include "graphics/sprites/SpriteLoadRequest.h"
#include "graphics/sprites/SpriteTable.h"
#include "graphics/textures/Bitmap.h"
#include "graphics/textures/ImageDecode.h"
#include "graphics/textures/TextureGroups.h"
#include "graphics/textures/TextureTable.h"
#include "support/AsyncCapture.h"
#include "platform/Files.h"
#include "shell/GameData.h"
#include "support/CaptureConsole.h"
#include "support/GameFile.h"
#include "support/GpuFixture.h"
#include "support/WaitFor.h"

class SpriteFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        JobManager_Startup();
        gpu_test::OpenDevice();
        char dir[] = "/tmp/tw_sprites_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("XDG_DATA_HOME", (root_ + "/save").c_str(), 1);
    }
    static void TearDownTestSuite() {
        JobManager_Shutdown();
        Texture_FreeTable();
        std::filesystem::remove_all(root_);
        unsetenv("XDG_DATA_HOME");
        File_ResetSaveArea();
    }

    void SetUp() override {
        const gpu_test::Device& d = gpu_test::OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        std::filesystem::remove_all(root_ + "/save");
        std::filesystem::remove_all(root_ + "/game");
        std::filesystem::create_directories(root_ + "/game");
        File_SetGameFolder((root_ + "/game/").c_str());
        File_ResetSaveArea();
        File_SetGameName("sprites");
        std::filesystem::create_directories(File_GetSavePrePend());
        saved_ = DebugConsole;
        DebugConsole = &log_;
        Sprite_Init();
        async_test::Drop();
    }
    void TearDown() override {
        // Requests still waiting for a worker end before the table goes.
        EXPECT_TRUE(Pump([] { return TextureLoadManager_Get().spriteRequests.count == 0; }));
        Sprite_Init();
        async_test::Drop();
        GameData_Free();
        GameData_ClearLoadError();
        DebugConsole = saved_;
    }

    // Steps the manager once per poll until done holds.
    template <class Pred>
    static bool Pump(Pred done) {
        return WaitFor([&] {
            TextureLoadManager_Update();
            return done();
        });
    }

    // Pumps until an Image Loaded event is pending; the events posted.
    static std::vector<async_test::Captured> PumpUntilEvent() {
        Pump([] { return !async_test::Pending().empty(); });
        return async_test::Pending();
    }

    static double Real(const async_test::Captured& e, const char* key) {
        const async_test::Value* v = e.Find(key);
        EXPECT_NE(v, nullptr) << key;
        return v != nullptr ? v->real : -999.0;
    }

    // Writes w x h RGBA pixels as a PNG (the runtime's writer) into the save
    // area, then moves it to the game folder unless inSaveArea.
    static void WritePng(const std::string& name, const std::vector<uint32_t>& pixels, int w, int h,
                         bool inSaveArea = false) {
        ASSERT_EQ(write_png_file(name.c_str(), pixels.data(), w, h), 1) << name;
        if (inSaveArea) return;
        std::filesystem::rename(std::string(File_GetSavePrePend()) + name, root_ + "/game/" + name);
    }
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string GamePath(const std::string& name) { return root_ + "/game/" + name; }

    // Loads a writer-made data file with the texture set and sprites through
    // the real loader; false with the load error otherwise.
    static bool LoadData(const twdata::TextureSet& textures, const twdata::SpriteSet& sprites,
                         std::vector<uint8_t>* patched = nullptr) {
        twdata::Writer w;
        twdata::General g;
        w.SetGeneral(g);
        const twdata::Mark first = twdata::AddTextures(w, textures);
        twdata::AddSprites(w, sprites, first);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(w.Build(&bytes, &error)) << error;
        if (patched != nullptr) {
            *patched = bytes;
            return true;
        }
        return LoadBytes(bytes);
    }
    static bool LoadBytes(const std::vector<uint8_t>& bytes) {
        GameData_Free();
        GameData_ClearLoadError();
        return LoadGameBytes(bytes);
    }

    // A "RAW " texture blob of w x h RGBA pixels.
    static std::vector<uint8_t> RawBlob(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
        std::vector<uint8_t> b(16 + size_t(w) * h * 4, 0);
        std::memcpy(b.data(), "RAW ", 4);
        std::memcpy(b.data() + 4, &w, 4);
        std::memcpy(b.data() + 8, &h, 4);
        std::memcpy(b.data() + 16, pixels.data(), size_t(w) * h * 4);
        return b;
    }

    // One texture (a "RAW " blob of w x h pixels) and one page record over it,
    // filled by the caller (the page's texture is record 0).
    static twdata::TextureSet OneTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels,
                                         const twdata::TexturePage& page) {
        twdata::TextureSet t;
        twdata::TextureRecord tex;
        tex.blob = RawBlob(w, h, pixels);
        t.textures = {tex};
        t.pages = {page};
        return t;
    }
    // A whole w x h page of one colour.
    static twdata::TextureSet SolidPage(int16_t w, int16_t h, uint32_t colour) {
        twdata::TexturePage page;
        page.w = page.cropWidth = page.originalWidth = w;
        page.h = page.cropHeight = page.originalHeight = h;
        return OneTexture(uint32_t(w), uint32_t(h), std::vector<uint32_t>(size_t(w) * size_t(h), colour), page);
    }

    static std::string root_;
    CaptureConsole log_;
    tagIConsole* saved_ = nullptr;
};

inline std::string SpriteFixture::root_;
