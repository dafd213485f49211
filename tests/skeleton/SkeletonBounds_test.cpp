// Skeleton bounds, collision and slot picking on states of hand-written
// skeletons: the box of a state never posed, rectangles inside and around
// polygons (only the diagonal and the four sides are tested), skeletons whose
// polygons nest without crossing, the untransformed ellipse branch below
// 0.0001 degrees, the bounding-box builtin's answers, the slot pick listing
// front-most first, and the kit's clipper on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Convert.h"
#include "data/DsList.h"
#include "data/DsShared.h"
#include "data/Function_DS.h"
#include "script/Code_Function.h"
#include "support/BuiltinCalls.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/SkeletonParts.h"
#include "skeleton/Skeleton_Hooks.h"

namespace SkeletonBounds_test {

namespace {

// One bounding box: a square of side 2 x half around the bone, or the given polygon.
std::string BoxesJson(const std::string& vertices) {
    return R"({"bones":[{"name":"root"}],"slots":[{"name":"hit","bone":"root","attachment":"poly"}],
      "skins":[{"name":"default","attachments":{"hit":{"poly":{"type":"boundingbox","vertexCount":)" +
           std::to_string(std::count(vertices.begin(), vertices.end(), ',') / 2 + 1) + R"(,"vertices":[)" + vertices +
           "]}}}}]}";
}

struct Data {
    spAtlas* atlas;
    spSkeletonJson* json;
    spSkeletonData* data;
    Data(const std::string& text, const char* atlasText = "") {
        atlas = spAtlas_create(atlasText, int(std::strlen(atlasText)), "", nullptr);
        json = spSkeletonJson_create(atlas);
        data = spSkeletonJson_readSkeletonData(json, text.c_str());
        EXPECT_NE(data, nullptr) << json->error;
    }
    ~Data() {
        spSkeletonData_dispose(data);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(atlas);
    }
};

// The ds_ builtins for the lists the slot pick fills.
struct Lists : BuiltinCalls {
    Lists() {
        Function_FreeAll();
        InitDSFunctions();
    }
    ~Lists() {
        DS_FreeAll();
        Function_FreeAll();
    }
    int32_t Create() {
        RValue v = Call("ds_list_create");
        return RValue_ToInt32(&v);
    }
};

class SkeletonBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { spBone_setYDown(1); }
};

TEST_F(SkeletonBoundsTest, BoxOfAStateNeverPosedIsRefusedAndLeftAlone) {
    Data d(BoxesJson("10,10, -10,10, -10,-10, 10,-10"));
    CSkeletonInstance st(nullptr);
    st.Init(d.data);
    float box[4] = {7, 7, 7, 7};
    EXPECT_FALSE(st.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_EQ(box[0], 7);
    EXPECT_EQ(box[3], 7);
    // Once posed, the bounds hold the polygon and the box is the room-space one.
    EXPECT_TRUE(st.CollisionPoint(0, 100, 50, 1, 1, 0, 100, 50));
    ASSERT_TRUE(st.GetBoundingBox(box, 0, 100, 50, 1, 1, 0));
    EXPECT_FLOAT_EQ(box[0], 90);
    EXPECT_FLOAT_EQ(box[1], 40);
    EXPECT_FLOAT_EQ(box[2], 110);
    EXPECT_FLOAT_EQ(box[3], 60);
    // Turned by 90 degrees about the skeleton's position, a wide box becomes tall.
    Data wide(BoxesJson("20,5, -20,5, -20,-5, 20,-5"));
    CSkeletonInstance turned(nullptr);
    turned.Init(wide.data);
    turned.CollisionPoint(0, 100, 50, 1, 1, 90, 0, 0);
    ASSERT_TRUE(turned.GetBoundingBox(box, 0, 100, 50, 1, 1, 90));
    EXPECT_NEAR(box[0], 95, 1e-3);
    EXPECT_NEAR(box[2], 105, 1e-3);
    EXPECT_NEAR(box[1], 30, 1e-3);
    EXPECT_NEAR(box[3], 70, 1e-3);
}

TEST_F(SkeletonBoundsTest, RectangleCollidesOnlyThroughItsDiagonalAndSides) {
    // A square of side 40 around (100, 50), and a small triangle near (100, 50).
    Data big(BoxesJson("20,20, -20,20, -20,-20, 20,-20"));
    Data small(BoxesJson("2,2, -2,2, 0,-2"));
    struct Case {
        const char* what;
        bool small;
        float x1, y1, x2, y2;
        bool hit;
    };
    const Case cases[] = {
        {"rectangle inside the polygon", false, 90, 40, 110, 60, false},
        {"rectangle across an edge", false, 110, 40, 130, 60, true},
        {"rectangle around the polygon: the diagonal crosses it", false, 70, 20, 130, 80, true},
        {"polygon inside, on the diagonal", true, 80, 30, 120, 70, true},
        {"polygon inside, off the diagonal", true, 90, 30, 150, 90, false},
        {"rectangle given right to left", false, 130, 60, 110, 40, true},
    };
    for (const Case& c : cases) {
        CSkeletonInstance st(nullptr);
        st.Init(c.small ? small.data : big.data);
        EXPECT_EQ(st.CollisionRectangle(0, 100, 50, 1, 1, 0, c.x1, c.y1, c.x2, c.y2), c.hit) << c.what;
    }
    // Points and lines of the same square.
    CSkeletonInstance st(nullptr);
    st.Init(big.data);
    EXPECT_TRUE(st.CollisionPoint(0, 100, 50, 1, 1, 0, 119, 69));
    EXPECT_FALSE(st.CollisionPoint(0, 100, 50, 1, 1, 0, 121, 50));
    EXPECT_TRUE(st.CollisionLine(0, 100, 50, 1, 1, 0, 0, 50, 200, 50));
    EXPECT_FALSE(st.CollisionLine(0, 100, 50, 1, 1, 0, 95, 45, 105, 55)) << "a line wholly inside crosses no edge";
}

TEST_F(SkeletonBoundsTest, NestedSkeletonsDoNotCollideCrossingOnesDo) {
    Data big(BoxesJson("20,20, -20,20, -20,-20, 20,-20"));
    Data small(BoxesJson("5,5, -5,5, -5,-5, 5,-5"));
    CSkeletonInstance a(nullptr), b(nullptr);
    a.Init(big.data);
    b.Init(small.data);
    EXPECT_FALSE(a.CollisionSkeleton(0, 100, 50, 1, 1, 0, &b, 0, 100, 50, 1, 1, 0)) << "small inside big";
    EXPECT_FALSE(b.CollisionSkeleton(0, 100, 50, 1, 1, 0, &a, 0, 100, 50, 1, 1, 0)) << "big around small";
    EXPECT_TRUE(a.CollisionSkeleton(0, 100, 50, 1, 1, 0, &b, 0, 120, 50, 1, 1, 0)) << "small across big's edge";
    EXPECT_TRUE(b.CollisionSkeleton(0, 120, 50, 1, 1, 0, &a, 0, 100, 50, 1, 1, 0));
    EXPECT_FALSE(a.CollisionSkeleton(0, 100, 50, 1, 1, 0, &b, 0, 200, 50, 1, 1, 0)) << "apart";
}

TEST_F(SkeletonBoundsTest, EllipseBelowOneTenThousandthOfADegreeTakesTheUntransformedBranch) {
    // The polygon spans x 0.7 .. 10.2: the untransformed branch takes the
    // columns from (int)(minX - 0.5) = 0 for a width of 9.5 (so x = 10 is past
    // its range), the turned one from floor(x - minX) (so x = 10 is inside).
    Data d(BoxesJson("10.2,5, 0.7,5, 0.7,-5, 10.2,-5"));
    struct Case {
        float angle;
        bool hit;
    };
    for (const Case c : {Case{0.00005f, false}, Case{-0.00005f, false}, Case{0.001f, true}}) {
        CSkeletonInstance st(nullptr);
        st.Init(d.data);
        EXPECT_EQ(st.CollisionEllipse(0, 0, 0, 1, 1, c.angle, 9.6f, -0.4f, 10.4f, 0.4f), c.hit) << c.angle;
    }
    // Scales other than 1 always take the turned branch.
    CSkeletonInstance st(nullptr);
    st.Init(d.data);
    EXPECT_TRUE(st.CollisionEllipse(0, 0, 0, 1, 1.0001f, 0, 9.6f, -0.4f, 10.4f, 0.4f));
    // An ellipse that misses the polygon.
    EXPECT_FALSE(st.CollisionEllipse(0, 0, 0, 1, 1, 0.001f, 20, 20, 30, 30));
}

TEST_F(SkeletonBoundsTest, BoundingBoxQueriesNameEachPolygonAndRefuseOthers) {
    Data d(kPartsJson, kPartsAtlas);
    CSkeletonInstance st(nullptr);
    st.Init(d.data);
    st.CollisionPoint(0, 100, 50, 1, 1, 0, 0, 0);
    EXPECT_EQ(st.GetBoundingBoxCount(), 2);
    const char* name = nullptr;
    int count = 0;
    float values[8];
    ASSERT_TRUE(st.GetBoundingBoxAttachment(1, &name, &count, values));
    EXPECT_STREQ(name, "box2");
    EXPECT_EQ(count, 4);
    EXPECT_FLOAT_EQ(values[0], 170);
    EXPECT_FLOAT_EQ(values[1], 45);
    for (int n : {-1, 2, 5}) EXPECT_FALSE(st.GetBoundingBoxAttachment(n, &name, &count, nullptr)) << n;
    float minX, minY, maxX, maxY;
    ASSERT_TRUE(st.GetMinMax(&minX, &minY, &maxX, &maxY));
    EXPECT_FLOAT_EQ(minX, 70);
    EXPECT_FLOAT_EQ(minY, 30);
    EXPECT_FLOAT_EQ(maxX, 170);
    EXPECT_FLOAT_EQ(maxY, 70);
}

TEST_F(SkeletonBoundsTest, SlotPickListsTheSlotsUnderThePointFrontMostFirst) {
    // A region, a mesh triangle and a bounding box, all over the bone's origin.
    const std::string json = R"({"bones":[{"name":"root"}],
      "slots":[{"name":"back","bone":"root","attachment":"r"},{"name":"middle","bone":"root","attachment":"m"},
               {"name":"front","bone":"root","attachment":"b"},{"name":"far","bone":"root","attachment":"f"}],
      "skins":[{"name":"default","attachments":{
        "back":{"r":{"path":"green","width":20,"height":20}},
        "middle":{"m":{"type":"mesh","path":"green","uvs":[0.5,0,1,1,0,1],"triangles":[0,1,2],"hull":3,
                        "vertices":[0,10, 10,-10, -10,-10]}},
        "front":{"b":{"type":"boundingbox","vertexCount":4,"vertices":[5,5, -5,5, -5,-5, 5,-5]}},
        "far":{"f":{"type":"boundingbox","vertexCount":4,"vertices":[105,5, 95,5, 95,-5, 105,-5]}}}}]})";
    Data d(json, kPartsAtlas);
    ASSERT_NE(d.data, nullptr);
    // The sprite is only the picking's owner: the state is the one given.
    CSkeletonSprite sprite("no-such-skeleton.json", -1);
    CSkeletonInstance st(nullptr);
    st.Init(d.data);
    Lists lists;
    const int32_t list = lists.Create();
    struct Case {
        float px, py;
        std::vector<std::string> slots;
    };
    const Case cases[] = {
        {50, 40, {"front", "middle", "back"}},
        {50 + 9, 40 - 9, {"back"}},          // the region's corner only
        {50, 40 - 8, {"middle", "back"}},    // inside the triangle's top, outside the box
        {50 + 100, 40, {"far"}},
        {50 + 30, 40, {}},
    };
    for (const Case& c : cases) {
        sprite.FindSlotsAtPoint(&st, nullptr, nullptr, nullptr, 0, 50, 40, 1, 1, 0, c.px, c.py, list);
        CDS_List* l = DsList_Get(list);
        ASSERT_NE(l, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < l->Size(); ++i) got.push_back(l->items[i].AsString());
        EXPECT_EQ(got, c.slots) << c.px << "," << c.py;
    }
}

TEST(SkeletonClipping, TrianglesAreCutToTheClipPolygonWithTheirTextureCoordinates) {
    // A concave L-shaped clip: the square (0,0)-(10,10) without its top-right quarter.
    Data d(R"({"bones":[{"name":"root"}],"slots":[{"name":"c","bone":"root","attachment":"clip"}],
      "skins":[{"name":"default","attachments":{"c":{"clip":{"type":"clipping","vertexCount":6,
        "vertices":[0,0, 10,0, 10,5, 5,5, 5,10, 0,10]}}}}]})");
    spBone_setYDown(0);
    spSkeleton* sk = spSkeleton_create(d.data);
    spSkeleton_updateWorldTransform(sk);
    spSkeletonClipping* clipper = spSkeletonClipping_create();
    auto* clip = static_cast<spClippingAttachment*>(sk->slots[0]->attachment);
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(spSkeletonClipping_clipStart(clipper, sk->slots[0], clip), 0);
    EXPECT_EQ(spSkeletonClipping_clipStart(clipper, sk->slots[0], clip), 0) << "already clipping";
    ASSERT_TRUE(spSkeletonClipping_isClipping(clipper));
    // A quad over the whole square, u = x / 10, v = y / 10.
    const float vertices[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const unsigned short quad[6] = {0, 1, 2, 2, 3, 0};
    spSkeletonClipping_clipTriangles(clipper, vertices, 8, quad, 6, uvs, 2);
    double area = 0;
    const std::vector<float>& v = clipper->clippedVertices;
    const std::vector<float>& t = clipper->clippedUVs;
    ASSERT_EQ(v.size(), t.size());
    for (size_t i = 0; i < v.size(); i += 2) {
        EXPECT_FALSE(v[i] > 5.0001f && v[i + 1] > 5.0001f) << "a vertex in the cut-out quarter";
        EXPECT_NEAR(t[i], v[i] / 10, 1e-5);
        EXPECT_NEAR(t[i + 1], v[i + 1] / 10, 1e-5);
    }
    const std::vector<unsigned short>& tri = clipper->clippedTriangles;
    ASSERT_EQ(tri.size() % 3, 0u);
    for (size_t i = 0; i < tri.size(); i += 3) {
        const float *a = &v[tri[i] * 2u], *b = &v[tri[i + 1] * 2u], *c = &v[tri[i + 2] * 2u];
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    EXPECT_NEAR(area, 75, 1e-3) << "three quarters of the square";
    // A slot that is not the end slot (none here) does not end it; clipEnd2 does.
    spSkeletonClipping_clipEnd(clipper, sk->slots[0]);
    EXPECT_TRUE(spSkeletonClipping_isClipping(clipper));
    spSkeletonClipping_clipEnd2(clipper);
    EXPECT_FALSE(spSkeletonClipping_isClipping(clipper));
    spSkeletonClipping_dispose(clipper);
    spSkeleton_dispose(sk);
    spBone_setYDown(1);
}

}  // namespace

}  // namespace SkeletonBounds_test
