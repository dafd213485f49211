// Tile cell values: masked reads through the tilemap's and the global mask,
// the bits that pass through untouched, and the animation time of tilemaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/room/Layer.h"

namespace TileData_test {

namespace {

// Each test runs on one 3 x 2 tilemap whose cells pointer aims into the fixture's own vector.
// Growing that vector would move its storage and leave the map pointing at freed memory.
class TileDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        Layer_InitPools();
        map.width = 3;
        map.height = 2;
        map.cells = cells.data();
    }
    // The global mask outlives a test, so a mask left by one test would clear bits in the reads of
    // the next.
    void TearDown() override { Tilemap_SetGlobalMask(TileData_DefaultMask); }

    std::vector<uint32_t> cells = std::vector<uint32_t>(6, 0);
    CLayerTilemap map;
};

TEST_F(TileDataTest, CellsAreReadInRowsAndOutsideTheMapGiveZero) {
    // Each value is 10 plus its index, so a read tells which cell was hit: (2, 1) is index 1 * 3 +
    // 2 = 5 and gives 15.
    for (uint32_t i = 0; i < 6; ++i) cells[i] = 10 + i;
    EXPECT_EQ(Tilemap_GetMaskedCell(&map, 0, 0), 10u);
    EXPECT_EQ(Tilemap_GetMaskedCell(&map, 2, 0), 12u);
    EXPECT_EQ(Tilemap_GetMaskedCell(&map, 0, 1), 13u) << "row 1 starts at index width";
    EXPECT_EQ(Tilemap_GetMaskedCell(&map, 2, 1), 15u);
    // The range check has to work per axis: (3, 0) would be index 3, a real cell of row 1 holding
    // 13.
    for (auto [x, y] : {std::pair{3, 0}, std::pair{-1, 0}, std::pair{0, 2}, std::pair{0, -1}})
        EXPECT_EQ(Tilemap_GetMaskedCell(&map, x, y), 0u) << x << "," << y;
    CLayerTilemap empty;
    empty.width = 4;
    empty.height = 4;
    EXPECT_EQ(Tilemap_GetMaskedCell(&empty, 1, 1), 0u) << "a tilemap without cells";
    EXPECT_EQ(Tilemap_GetMaskedCell(nullptr, 0, 0), 0u);
}

TEST_F(TileDataTest, MasksClearBitsOfTheReadValueButNeverOfTheStoredCell) {
    // The shifted 0x1FF fills bits 19 to 27, so flags, index, the bits between them and bit 31 are
    // all set.
    const uint32_t stored = 0x80000000u | TileData_Rotate | TileData_Flip | TileData_Mirror | (0x1FFu << 19) | 0x12345u;
    struct Case {
        uint32_t tilemapMask;
        uint32_t globalMask;
        uint32_t expected;
    } cases[] = {
        // Default masks drop only bit 31; bits 19-27 come back unchanged.
        {TileData_DefaultMask, TileData_DefaultMask, stored & 0x7FFFFFFFu},
        {TileData_DefaultMask & ~TileData_Mirror, TileData_DefaultMask, stored & 0x7FFFFFFFu & ~TileData_Mirror},
        {TileData_DefaultMask, TileData_DefaultMask & ~TileData_Mirror, stored & 0x7FFFFFFFu & ~TileData_Mirror},
        {~TileData_Flip, ~TileData_Rotate, stored & ~TileData_Flip & ~TileData_Rotate},
        {TileData_IndexMask, 0xFFFFFFFFu, 0x12345u},
    };
    // Index 4 is cell (1, 1) in a map three cells wide.
    cells[4] = stored;
    for (const Case& c : cases) {
        map.mask = c.tilemapMask;
        Tilemap_SetGlobalMask(c.globalMask);
        EXPECT_EQ(Tilemap_GetMaskedCell(&map, 1, 1), c.expected) << std::hex << c.tilemapMask << " " << c.globalMask;
        EXPECT_EQ(cells[4], stored) << "the stored cell keeps every bit";
        // The index-only case is left out, since its tilemap mask already clears bits 19 to 27.
        if ((c.tilemapMask & c.globalMask & (0x1FFu << 19)) == (0x1FFu << 19)) {
            EXPECT_EQ((Tilemap_GetMaskedCell(&map, 1, 1) >> 19) & 0x1FFu, 0x1FFu) << "bits 19-27 pass through";
        }
    }
    // A cell whose index bits are 0 is the empty tile, whatever its flags.
    cells[0] = TileData_Mirror | TileData_Flip | TileData_Rotate | (1u << 19);
    map.mask = TileData_DefaultMask;
    Tilemap_SetGlobalMask(TileData_DefaultMask);
    EXPECT_EQ(Tilemap_GetMaskedCell(&map, 0, 0) & TileData_IndexMask, 0u);
}

TEST_F(TileDataTest, InitPoolsResetsTheGlobalMask) {
    Tilemap_SetGlobalMask(0x0000FFFFu);
    EXPECT_EQ(Tilemap_GetGlobalMask(), 0x0000FFFFu);
    Layer_InitPools();
    EXPECT_EQ(Tilemap_GetGlobalMask(), TileData_DefaultMask);
    EXPECT_EQ(CLayerTilemap().mask, TileData_DefaultMask);
}

TEST_F(TileDataTest, AnimationAdvancesBySixthsAndWrapsAfterTwentyFourFrames) {
    // 100000 us a frame, 4 frames, 60 game frames a second: 1/6 a game frame.
    for (int step = 1; step <= 24; ++step) {
        // One game frame lasts 1/60 s, about 16667 us, which is 1/6 of a 100000 us tile frame;
        // step 24 reaches 4.0 and wraps to 0.
        Tilemap_AdvanceFrame(&map, 100000, 4, 60.0f);
        const float expected = step == 24 ? 0.0f : static_cast<float>(step) / 6.0f;
        EXPECT_NEAR(map.frame, expected, 1e-4f) << "game frame " << step;
        EXPECT_GE(map.frame, 0.0f);
        EXPECT_LT(map.frame, 4.0f);
        // Repeated float additions can end just below a whole number; the small addition keeps
        // step 6 on tile frame 1 instead of 0.
        EXPECT_EQ(static_cast<int>(map.frame + 1e-4f), step % 24 / 6) << "the tile frame drawing picks, at " << step;
    }
    const float before = map.frame;
    Tilemap_AdvanceFrame(&map, 0, 4, 60.0f);
    Tilemap_AdvanceFrame(&map, 100000, 0, 60.0f);
    Tilemap_AdvanceFrame(&map, 100000, 4, 0.0f);
    EXPECT_EQ(map.frame, before) << "no frame length, no frames or no frame rate: no change";
}

}  // namespace

}  // namespace TileData_test
