// Writer-made data files in tests: the bytes of a file, and the file on disk.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/MemoryManager.h"
#include "datawriter/DataWriter.h"
#include "shell/GameData.h"

// The file's bytes; a build error fails the test.
inline std::vector<uint8_t> BuildGameFile(twdata::Writer& w) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(&bytes, &error)) << error;
    return bytes;
}

// Writes the bytes to path and returns the path.
inline std::string SaveGameFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Builds the file and writes it to path; returns the path.
inline std::string WriteGameFile(twdata::Writer& w, const std::string& path) {
    return SaveGameFile(path, BuildGameFile(w));
}

// Loads the bytes as the data file, the way the runner does: copied into a
// memory-manager block that becomes the game's image, then code and data.
inline bool LoadGameBytes(const std::vector<uint8_t>& bytes) {
    auto* image = static_cast<uint8_t*>(MemAllocNoClear(bytes.size()));
    std::memcpy(image, bytes.data(), bytes.size());
    GameData_SetImage(image, bytes.size());
    return Code_Load(image, bytes.size()) && LoadGameData(image, bytes.size());
}

// The ways a game's data and the records borrowing from it can go: the game
// loaded from the caller's bytes (never handed to the loader) or from the
// loader's image, and the data freed before or after the borrowers.
struct DataLoadCase {
    const char* what;
    bool fromMemory;
    bool dataFreedFirst;
};
inline constexpr DataLoadCase kDataLoadCases[] = {
    {"loaded from memory", true, false},
    {"loaded from memory, data freed first", true, true},
    {"loader's image", false, false},
    {"loader's image, data freed first", false, true},
};

// Loads the game as the case says: from bytes themselves, or from a copy
// the loader's image takes. *data and *dataSize: the game's data.
inline ::testing::AssertionResult LoadForCase(const DataLoadCase& c, std::vector<uint8_t>& bytes,
                                              const uint8_t** data, size_t* dataSize) {
    const bool loaded = c.fromMemory ? Code_Load(bytes.data(), bytes.size()) && LoadGameData(bytes.data(), bytes.size())
                                     : LoadGameBytes(bytes);
    if (!loaded) return ::testing::AssertionFailure() << GameData_GetLoadError();
    if (c.fromMemory && GameData_GetImage() != nullptr)
        return ::testing::AssertionFailure() << "a game loaded from memory has no loader's image";
    *data = c.fromMemory ? bytes.data() : GameData_GetImage();
    *dataSize = c.fromMemory ? bytes.size() : GameData_GetImageSize();
    return ::testing::AssertionSuccess();
}

// One texture and one square page of the given side at its top-left (the
// page's texture is record 0): the least a sprite or background can name.
inline twdata::Mark AddSquarePage(twdata::Writer& w, const twdata::TextureRecord& texture, int16_t side) {
    twdata::TextureSet set;
    set.textures = {texture};
    twdata::TexturePage page;
    page.w = page.h = page.cropWidth = page.cropHeight = page.originalWidth = page.originalHeight = side;
    set.pages = {page};
    return twdata::AddTextures(w, set);
}

// A texture record of the given size whose pixels the writer leaves out.
inline twdata::TextureRecord SizedTexture(uint32_t width, uint32_t height) {
    twdata::TextureRecord texture;
    texture.width = width;
    texture.height = height;
    return texture;
}

// A 16 x 16 sprite of four frames on page 0, its box (2, 3)-(13, 11), its
// origin (8, 8), with precise collisions: the block the builtin variables'
// tests measure.
inline twdata::Sprite BlockSprite(const char* name) {
    twdata::Sprite block;
    block.name = name;
    block.width = block.height = 16;
    block.bboxLeft = 2;
    block.bboxTop = 3;
    block.bboxRight = 13;
    block.bboxBottom = 11;
    block.xoffset = block.yoffset = 8;
    block.collisionKind = 1;
    block.frames = {0, 0, 0, 0};
    return block;
}

// A room layer record: its name, id, kind (2 instances, 4 tilemap, ...) and
// depth; the rest as the writer defaults it.
inline twdata::RoomLayer MakeLayer(const char* name, int id, int kind, int depth) {
    twdata::RoomLayer layer;
    layer.name = name;
    layer.id = id;
    layer.kind = kind;
    layer.depth = depth;
    return layer;
}

// The tests' fixtures folder, with a trailing slash.
inline std::string FixturesDir() {
    std::filesystem::path tests = std::filesystem::path(__FILE__).parent_path().parent_path();
    // __FILE__ is relative to the build folder when the build lies inside the
    // source tree: found from the program's place (<build>/tests/<program>),
    // as tests change their working folder.
    if (tests.is_relative()) {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) tests = exe.parent_path().parent_path() / tests;
    }
    return (tests / "fixtures").lexically_normal().string() + "/";
}

// A file of the fixtures folder as text; empty, with a failure, when it cannot be read.
inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(FixturesDir() + name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << FixturesDir() + name;
    return text.str();
}

// The data file the writer makes from a manifest text (files it names are
// read from the fixtures folder); empty, with a failure, when it cannot.
inline std::vector<uint8_t> WriteManifestText(const std::string& manifest) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(twdata::WriteManifest(manifest, &bytes, &error, FixturesDir())) << error;
    return bytes;
}

// Replaces the loaded data file with the one the writer makes from a manifest
// text; a failure names the writer's or the loader's message.
inline ::testing::AssertionResult LoadManifestGame(const std::string& manifest) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!twdata::WriteManifest(manifest, &bytes, &error)) return ::testing::AssertionFailure() << error;
    GameData_Free();
    GameData_ClearLoadError();
    if (!LoadGameBytes(bytes)) return ::testing::AssertionFailure() << GameData_GetLoadError();
    return ::testing::AssertionSuccess();
}
