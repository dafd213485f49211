// The skeleton room of tests/fixtures/skeleton_rig.json (written by the data
// writer): one instance of a skeleton that uses every kind of constraint,
// deform keys and a linked mesh, each moved by its animation's keys. The
// room draw of it is read back from the window at exact pixels, and the
// bounds and bone builtins see the constrained pose. Its atlas page is the
// parts page (SkeletonParts.h), a texture the test makes.
//
// With the skeleton at (X, Y) on a y-down screen (a skeleton point (x, y)
// lands at (X + x, Y - y)):
//   a two-bone arm (green upper along x from the root, blue lower) reaching
//     the hand at (20, 20): the lower bone turns up at the elbow (20, 0);
//   a red square pinned by a transform constraint to the anchor (-40, 30);
//   a blue square riding half way up a path from (50, 0) to (50, 30);
//   a green weighted mesh square (-30..-20, -20..-10) deformed 12 down;
//   a red linked mesh of a square on the bone at (0, -25), moved 15 right
//     by its parent's deform keys.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ErrorReport.h"
#include "core/Timing.h"
#include "data/DsList.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Game.h"
#include "functions/Function/Function_Skeleton.h"
#include "graphics/DrawState.h"
#include "graphics/Draw_Frame.h"
#include "graphics/device/GR_D3D.h"
#include "graphics/device/GR_Texture.h"
#include "graphics/device/RenderStateManager.h"
#include "graphics/device/Surface.h"
#include "graphics/device/Transforms.h"
#include "graphics/device/VertexBuilder.h"
#include "graphics/textures/TextureTable.h"
#include "graphics/view/AppSurface.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonParts.h"
#include "skeleton/SkeletonRoom.h"
#include "skeleton/SkeletonKit.h"
#include "support/GpuFixture.h"
#include "support/SurfaceFixture.h"
#include "support/TestLinkage.h"
#include "support/Values.h"
#include "support/WorldGame.h"
#include "world/Instance.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"


namespace SkeletonRig_test {

using namespace gpu_test;

namespace {

constexpr int W = kWindowW, H = kWindowH;
constexpr int X = 80, Y = 60;  // the skeleton instance
const Rgba kBg{0x40, 0x50, 0x60, 255};
enum Id { RIG = 100001 };

// The game of the manifest, written as the tools write it.
std::vector<uint8_t> FixtureGame() {
    const std::filesystem::path dir =
        std::filesystem::path(TW_TESTS_DIR) / "fixtures";
    std::ifstream in(dir / "skeleton_rig.json");
    EXPECT_TRUE(in) << dir;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(twdata::WriteManifest(text.str(), &bytes, &error, dir.string() + "/")) << error;
    return bytes;
}

class SkeletonRigTest : public skeleton_test::SkeletonRoomTest {
protected:
    void SetUp() override {
        const Device& d = OpenDevice();
        ASSERT_TRUE(d.open) << "no offscreen GL device: " << d.why;
        const std::vector<uint8_t> game = FixtureGame();
        ASSERT_FALSE(game.empty());
        LoadGame(game, FillUnusedCodeLinkage);
        if (HasFatalFailure()) return;
        Run_Start();
        ASSERT_NE(Room_GetCurrent(), nullptr);
        // The skeleton's page is its sprite frame's texture-page entry: it shows the parts page.
        page = PatternTexture(24, 8, [](int x, int y) {
            const uint32_t p = PartsPagePixel(x, y);
            return Rgba{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
        });
        ASSERT_GE(page, 0);
        ASSERT_GE(TexturePage_Count(), 1);
        TexturePage_Get(0)->texture = int16_t(page);
        PrepareRoomDraw();
        rig = Get(RIG);
    }

    CInstance* rig = nullptr;
    int page = -1;
};


TEST_F(SkeletonRigTest, RoomDrawShowsEveryConstraintDeformAndLinkedMeshWhereItsKeysPutThem) {
    const std::vector<Rgba> got = DrawFrame();
    const Rgba green{0, 255, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    struct Part {
        const char* what;
        int l, t, r, b;  // screen rectangle [l, r) x [t, b)
        Rgba colour;
    };
    const Part parts[] = {
        {"upper arm", X + 0, Y - 2, X + 16, Y + 2, green},
        {"lower arm turned up at the elbow", X + 18, Y - 20, X + 22, Y - 4, blue},
        {"square pinned to the anchor", X - 44, Y - 34, X - 36, Y - 26, red},
        {"square half way up the path", X + 46, Y - 19, X + 54, Y - 11, blue},
        {"deformed weighted mesh", X - 30, Y + 22, X - 20, Y + 32, green},
        {"linked mesh moved by its parent's keys", X + 15, Y + 15, X + 25, Y + 25, red},
    };
    auto expected = [&](int px, int py) {
        for (const Part& p : parts)
            if (px >= p.l && px < p.r && py >= p.t && py < p.b) return p.colour;
        return kBg;
    };
    EXPECT_EQ(CountMismatches(got, W, H, expected, "rig", 0, false), 0);
    // Straight from the window: each part's corners, and where the setup pose would have put them.
    for (const Part& p : parts) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(PixelAt(nullptr, p.l, p.t), p.colour);
        EXPECT_EQ(PixelAt(nullptr, p.r - 1, p.b - 1), p.colour);
    }
    EXPECT_EQ(PixelAt(nullptr, X + 30, Y), kBg);       // the lower arm unbent
    EXPECT_EQ(PixelAt(nullptr, X - 40, Y), kBg);       // the square unpinned
    EXPECT_EQ(PixelAt(nullptr, X + 65, Y), kBg);       // the rider off the path
    EXPECT_EQ(PixelAt(nullptr, X - 25, Y + 15), kBg);  // the mesh undeformed
    EXPECT_EQ(PixelAt(nullptr, X + 5, Y + 20), kBg);   // the linked mesh unmoved
}

TEST_F(SkeletonRigTest, BoundsAndBoneStatesSeeTheConstrainedPose) {
    DrawFrame();  // poses the skeleton at the instance
    // The box rides on the pinned bone: 12 x 12 around the anchor.
    RValue minmax = CallAs(rig, "skeleton_get_minmax");
    ASSERT_EQ(minmax.Kind(), VALUE_ARRAY);
    ASSERT_EQ(minmax.arr->length, 4);
    const double box[4] = {X - 46, Y - 36, X - 34, Y - 24};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(RValue_ToReal(&minmax.arr->items[i]), box[i], 1e-4) << i;
    struct Bone {
        const char* name;
        double worldX, worldY;
    };
    const Bone bones[] = {{"rider", X + 50, Y - 15}, {"follow", X - 40, Y - 30}, {"lower", X + 20, Y}};
    for (const Bone& b : bones) {
        SCOPED_TRACE(b.name);
        RValue map = CallAs(rig, "ds_map_create");
        EXPECT_EQ(Num(rig, "skeleton_bone_state_get", {S(b.name), map}), 1);
        EXPECT_NEAR(Num(rig, "ds_map_find_value", {map, S("worldX")}), b.worldX, 1e-4);
        EXPECT_NEAR(Num(rig, "ds_map_find_value", {map, S("worldY")}), b.worldY, 1e-4);
    }
    // The lower arm points up the screen: its world x axis is (0, -1) there.
    RValue map = CallAs(rig, "ds_map_create");
    CallAs(rig, "skeleton_bone_state_get", {S("lower"), map});
    EXPECT_NEAR(std::fabs(Num(rig, "ds_map_find_value", {map, S("worldAngleX")})), 90, 1e-3);
}

}  // namespace

}  // namespace SkeletonRig_test
