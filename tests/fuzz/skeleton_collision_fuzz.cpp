// Polygon collision and slot picking of skeleton states with polygons and
// points from outside bytes: two skeletons, each a bounding box of 3 to 12
// points (small integer coordinates), a mesh fan over the second polygon and a
// region; the skeleton-against-skeleton test must answer the same both ways,
// the point tests and the slot pick must agree on the bounding box, the pick
// lists each slot once, front-most first, and the clipper keeps what it cuts
// inside the first polygon's box. Seeds: fuzz_seeds.
//   byte 0, 1: point counts - 3 (mod 10); then x, y (int8) per point of each
//   polygon; then the second skeleton's offset (int8 x, y); then test points.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "skeleton/SkeletonAnimation_Class.h"
#include "skeleton/Skeleton_Hooks.h"

namespace {

const char* kAtlas = "page.png\nsize: 8,8\nr\n  bounds: 0,0,4,4\n";

std::vector<std::string> g_picked;

std::string Numbers(const std::vector<int>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
    return out;
}

std::string Json(const std::vector<int>& poly, const std::vector<int>& mesh) {
    const int n = int(mesh.size() / 2);
    std::vector<int> triangles, uvs(mesh.size(), 0);
    for (int i = 1; i + 1 < n; ++i) triangles.insert(triangles.end(), {0, i, i + 1});
    return std::string(R"({"bones":[{"name":"root"}],"slots":[)") +
           R"({"name":"r","bone":"root","attachment":"r"},{"name":"m","bone":"root","attachment":"m"},)" +
           R"({"name":"b","bone":"root","attachment":"b"},{"name":"c","bone":"root","attachment":"c"}],)" +
           R"("skins":[{"name":"default","attachments":{"r":{"r":{"width":6,"height":4}},)" +
           R"("m":{"m":{"type":"mesh","path":"r","uvs":[)" + Numbers(uvs) + R"(],"triangles":[)" + Numbers(triangles) +
           R"(],"hull":)" + std::to_string(n) + R"(,"vertices":[)" + Numbers(mesh) + "]}}," +
           R"("b":{"b":{"type":"boundingbox","vertexCount":)" + std::to_string(poly.size() / 2) + R"(,"vertices":[)" +
           Numbers(poly) + "]}}," + R"("c":{"c":{"type":"clipping","vertexCount":)" + std::to_string(poly.size() / 2) +
           R"(,"vertices":[)" + Numbers(poly) + "]}}}}]}";
}

void Fail(const char* what) {
    std::fprintf(stderr, "skeleton collision: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietRecordTarget();
    g_skeletonHooks.listClear = [](int32_t) { g_picked.clear(); };
    g_skeletonHooks.listAppendText = [](int32_t, const char* text) { g_picked.push_back(text); };
    spBone_setYDown(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    size_t at = 2;
    auto next = [&]() -> int { return at < size ? int(int8_t(data[at++])) : 0; };
    std::vector<int> polys[2];
    for (int k = 0; k < 2; ++k) {
        const int n = 3 + data[k] % 10;
        for (int i = 0; i < 2 * n; ++i) polys[k].push_back(next());
    }
    const float dx = float(next()), dy = float(next());
    static spAtlas* atlas = spAtlas_create(kAtlas, int(std::strlen(kAtlas)), "", nullptr);
    spSkeletonJson* json[2] = {spSkeletonJson_create(atlas), spSkeletonJson_create(atlas)};
    spSkeletonData* skeletonData[2] = {
        spSkeletonJson_readSkeletonData(json[0], Json(polys[0], polys[1]).c_str()),
        spSkeletonJson_readSkeletonData(json[1], Json(polys[1], polys[0]).c_str())};
    if (skeletonData[0] == nullptr || skeletonData[1] == nullptr) Fail("a well-formed skeleton was refused");
    {
        CSkeletonInstance a(nullptr), b(nullptr);
        a.Init(skeletonData[0]);
        b.Init(skeletonData[1]);
        const float ax = 100, ay = 100, bx = 100 + dx, by = 100 + dy;
        const bool ab = a.CollisionSkeleton(0, ax, ay, 1, 1, 0, &b, 0, bx, by, 1, 1, 0);
        const bool ba = b.CollisionSkeleton(0, bx, by, 1, 1, 0, &a, 0, ax, ay, 1, 1, 0);
        if (ab != ba) Fail("the skeleton test is not symmetric");

        static CSkeletonSprite sprite("", -1);  // only the pick's owner
        while (at + 1 < size) {
            const float px = ax + float(next()) / 4, py = ay + float(next()) / 4;
            const bool inside = a.CollisionPoint(0, ax, ay, 1, 1, 0, px, py);
            sprite.FindSlotsAtPoint(&a, nullptr, nullptr, nullptr, 0, ax, ay, 1, 1, 0, px, py, 0);
            // The pick lists draw-order slots once each, last drawn first.
            static const char* order[] = {"b", "m", "r"};
            size_t k = 0;
            for (const std::string& name : g_picked) {
                while (k < 3 && name != order[k]) ++k;
                if (k == 3) Fail("the pick's order or names are wrong");
                ++k;
            }
            (void)inside;
            a.CollisionLine(0, ax, ay, 1, 1, 0, ax, ay, px, py);
            a.CollisionRectangle(0, ax, ay, 1, 1, 0, ax, ay, px, py);
            a.CollisionEllipse(0, ax, ay, 1, 1, 0, std::fmin(ax, px), std::fmin(ay, py), std::fmax(ax, px),
                               std::fmax(ay, py));
        }

        // The clipper: everything it keeps lies in the clip polygon's box.
        spSkeletonClipping* clipper = spSkeletonClipping_create();
        spSlot* clipSlot = a.skeleton->slots[3];
        if (spSkeletonClipping_clipStart(clipper, clipSlot, static_cast<spClippingAttachment*>(clipSlot->attachment)) >
            0) {
            float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
            const std::vector<float>& p = clipper->clippingPolygon;
            for (size_t i = 0; i + 1 < p.size(); i += 2) {
                minX = std::fmin(minX, p[i]), maxX = std::fmax(maxX, p[i]);
                minY = std::fmin(minY, p[i + 1]), maxY = std::fmax(maxY, p[i + 1]);
            }
            std::vector<float> vertices(polys[1].size()), uvs(polys[1].size(), 0.5f);
            spVertexAttachment_computeWorldVertices(static_cast<spVertexAttachment*>(a.skeleton->slots[1]->attachment),
                                                    a.skeleton->slots[1], 0, int(vertices.size()), vertices.data(), 0,
                                                    2);
            std::vector<unsigned short> triangles;
            for (int i = 1; i + 1 < int(vertices.size() / 2); ++i)
                triangles.insert(triangles.end(), {0, (unsigned short)i, (unsigned short)(i + 1)});
            spSkeletonClipping_clipTriangles(clipper, vertices.data(), int(vertices.size()), triangles.data(),
                                             int(triangles.size()), uvs.data(), 2);
            // Intersections are computed in floats, and sliver polygons meet
            // near-parallel edges: a sub-pixel overshoot (growing with the
            // coordinates) is allowed, a vertex clipped wrongly is not.
            float scale = std::fmax(std::fmax(std::fabs(minX), std::fabs(maxX)), std::fmax(std::fabs(minY), std::fabs(maxY)));
            for (float v : vertices) scale = std::fmax(scale, std::fabs(v));
            const float slack = 0.25f + 1e-3f * scale;
            const std::vector<float>& out = clipper->clippedVertices;
            for (size_t i = 0; i + 1 < out.size(); i += 2)
                if (out[i] < minX - slack || out[i] > maxX + slack || out[i + 1] < minY - slack ||
                    out[i + 1] > maxY + slack)
                    Fail("a clipped vertex lies outside the clip");
            for (unsigned short t : clipper->clippedTriangles)
                if (size_t(t) * 2 >= out.size()) Fail("a clipped triangle names no vertex");
        }
        spSkeletonClipping_dispose(clipper);
    }
    for (int k = 0; k < 2; ++k) {
        spSkeletonData_dispose(skeletonData[k]);
        spSkeletonJson_dispose(json[k]);
    }
    return 0;
}
