/*
 * Keeps paths as control points, from which it derives a polyline with the distance travelled at
 * each point. Edits of points or settings end in Rebuild, which derives the polyline again, and
 * GetPosition interpolates on it by a fraction of the total length. A table of slots owns the
 * paths and gives them stable indices, and Path_Load fills it from a file chunk after checking
 * offsets against the image. Draw samples the same polyline into a line strip.
 */
#include "world/Path.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Console.h"
#include "graphics/DrawState.h"
#include "graphics/device/VertexBuilder.h"
#include "script/Error.h"
#include "world/World_Load.h"

// ---- CPath ----

int CPath::AddPoint(float x, float y, float speed) {
    // The count before the insertion is the index of the new point.
    const int n = GetNumPoints();
    InsertPoint(n, x, y, speed);
    return n;
}

void CPath::InsertPoint(int n, float x, float y, float speed) {
    // n may equal the count, which appends: with three points 0..3 are valid. ChangePoint and
    // DeletePoint need an existing point, so they stop at 2.
    if (n < 0 || n > GetNumPoints()) return;
    m_control.insert(m_control.begin() + n, PathPoint{x, y, speed});
    Rebuild();
}

void CPath::ChangePoint(int n, float x, float y, float speed) {
    if (n < 0 || n >= GetNumPoints()) return;
    m_control[static_cast<size_t>(n)] = PathPoint{x, y, speed};
    Rebuild();
}

void CPath::DeletePoint(int n) {
    if (n < 0 || n >= GetNumPoints()) return;
    m_control.erase(m_control.begin() + n);
    Rebuild();
}

// Empties both point lists without a rebuild; kind, closed state and precision stay as they were.
void CPath::Clear() {
    m_control.clear();
    m_control.shrink_to_fit();
    m_computed.clear();
    m_computed.shrink_to_fit();
    m_length = 0.0f;
}

// Takes over only the control points; this path keeps its own kind, closed state and precision.
// Appending a path of three points to itself gives six.
void CPath::Append(const CPath* other) {
    if (other == nullptr || other->m_control.empty()) return;
    // Copied first: other may be this path.
    const std::vector<PathPoint> more = other->m_control;
    m_control.insert(m_control.end(), more.begin(), more.end());
    Rebuild();
}

// Copies settings and control points, and derives the rest anew.
void CPath::Assign(const CPath* other) {
    if (other == nullptr || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    m_control = other->m_control;
    Rebuild();
}

void CPath::SetKind(int kind) {
    // Kind 1 is smooth and 0 straight; other values become 0.
    m_kind = (kind == 0 || kind == 1) ? kind : 0;
    Rebuild();
}

void CPath::SetClosed(bool closed) {
    m_closed = closed;
    Rebuild();
}

// The value is the depth of Subdivide, so it shows only on smooth paths.
void CPath::SetPrecision(int precision) {
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    Rebuild();
}

void CPath::Shift(float dx, float dy) {
    for (PathPoint& p : m_control) {
        p.x += dx;
        p.y += dy;
    }
    Rebuild();
}

// The middle of the bounding box, not the mean of the points: x values 0, 0 and 10 give 5.
void CPath::GetCentre(float* cx, float* cy) const {
    if (m_control.empty()) {
        *cx = 0.0f;
        *cy = 0.0f;
        return;
    }
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (const PathPoint& p : m_control) {
        minX = std::fmin(minX, p.x);
        maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

void CPath::Rescale(float sx, float sy) {
    float cx, cy;
    // The centre has to be taken before the loop moves the points. It stays fixed: about a centre
    // of 10 a scale of 2 moves x from 14 to 18.
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_control) {
        p.x = (p.x - cx) * sx + cx;
        p.y = (p.y - cy) * sy + cy;
    }
    Rebuild();
}

// Positive angles turn counter-clockwise where y grows downwards: at 90 degrees a point at (1, 0)
// from the centre goes to (0, -1).
void CPath::Rotate(float degrees) {
    float cx, cy;
    GetCentre(&cx, &cy);
    const float r = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    for (PathPoint& p : m_control) {
        // Both offsets are saved first, since p.x is overwritten before p.y is worked out.
        const float x = p.x - cx, y = p.y - cy;
        p.x = c * x + s * y + cx;
        p.y = c * y - s * x + cy;
    }
    Rebuild();
}

void CPath::Mirror() {
    float cx, cy;
    GetCentre(&cx, &cy);
    // Reflects about the centre: with the centre at 10, x goes from 14 to 6.
    for (PathPoint& p : m_control) p.x = cx - (p.x - cx);
    Rebuild();
}

void CPath::Flip() {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (PathPoint& p : m_control) p.y = cy - (p.y - cy);
    Rebuild();
}

void CPath::Reverse() {
    if (m_control.size() < 2) return;
    // Speeds move with their points. With fewer than two points there is nothing to turn round.
    std::vector<PathPoint> reversed(m_control.rbegin(), m_control.rend());
    m_control.swap(reversed);
    Rebuild();
}

PathPoint CPath::GetPoint(int n) const {
    // The speed is 1 for a missing point, whereas GetPosition reports 100 for an empty path.
    if (n < 0 || n >= GetNumPoints()) return PathPoint{0.0f, 0.0f, 1.0f};
    return m_control[static_cast<size_t>(n)];
}

// t is a fraction of the path's length, not of its points, so equal steps in t cover equal
// distances along the polyline.
void CPath::GetPosition(float t, float* x, float* y, float* speed) const {
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    const int count = static_cast<int>(m_computed.size());
    if (count == 0) return;
    const PathComputedPoint& first = m_computed.front();
    if (count == 1 || m_length == 0.0f || !(t > 0.0f)) {
        // One point, no length, or t at (or below, or not a number) the start.
        *x = first.x;
        *y = first.y;
        *speed = first.speed;
        return;
    }
    if (t >= 1.0f) {
        const PathComputedPoint& last = m_computed.back();
        *x = last.x;
        *y = last.y;
        *speed = last.speed;
        return;
    }
    const float L = m_length * t;
    // Starts with the last segment as the answer, so the loop only tests the ends of the earlier
    // ones. With lengths 0, 10, 30 and t = 0.5, L is 15, the first segment ends at 10, and segment
    // 1 is kept.
    int a = count - 2;
    for (int i = 0; i <= count - 3; ++i) {
        if (L < m_computed[static_cast<size_t>(i + 1)].length) {
            a = i;
            break;
        }
    }
    const PathComputedPoint& p = m_computed[static_cast<size_t>(a)];
    const PathComputedPoint& q = m_computed[static_cast<size_t>(a + 1)];
    const float span = q.length - p.length;
    // Two points in the same place have no distance between them, and the division below would be
    // by zero.
    if (span == 0.0f) {
        *x = p.x;
        *y = p.y;
        *speed = p.speed;
        return;
    }
    // Continuing with L = 15 between 10 and 30, f is 0.25, and speed is blended in the same
    // proportion as position.
    const float f = (L - p.length) / span;
    *x = p.x + (q.x - p.x) * f;
    *y = p.y + (q.y - p.y) * f;
    *speed = p.speed + (q.speed - p.speed) * f;
}

float CPath::GetXAt(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return x;
}
float CPath::GetYAt(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return y;
}
float CPath::GetSpeedAt(float t) const {
    float x, y, s;
    GetPosition(t, &x, &y, &s);
    return s;
}

void CPath::SetLoaded(int kind, bool closed, int precision, std::vector<PathPoint> points) {
    // The kind is stored unchecked, but Rebuild treats anything other than 1 as straight.
    m_kind = kind;
    m_closed = closed;
    // The smoothing recurses to this depth and emits up to 2^depth points a
    // curve: a file's precision is kept to 0..8, as path_set_precision keeps it.
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    m_control = std::move(points);
    Rebuild();
}

void CPath::AddComputed(float x, float y, float speed) {
    PathComputedPoint p;
    p.x = x;
    p.y = y;
    p.speed = speed;
    m_computed.push_back(p);
}

// Splits the quadratic curve from a to b with control point m, adding points in order along it but
// not a or b. The first half is done by recursion and the second by the next turn of the loop.
// Depth 2 thus adds at most three points, at a quarter, a half and three quarters.
void CPath::Subdivide(int depth, float ax, float ay, float as, float mx, float my, float ms, float bx, float by,
                      float bs) {
    for (int counter = depth; counter > 0; --counter) {
        // The point halfway along the curve, where both halves meet.
        const float px = (ax + 2.0f * mx + bx) / 4.0f;
        const float py = (ay + 2.0f * my + by) / 4.0f;
        const float ps = (as + 2.0f * ms + bs) / 4.0f;
        const float dax = mx - ax, day = my - ay;
        // A half is split further only while m is more than 4 units from its end point; 16 is that
        // distance squared. A distance of 5 gives 25 and goes on.
        if (dax * dax + day * day > 16.0f)
            Subdivide(counter - 1, ax, ay, as, (ax + mx) / 2.0f, (ay + my) / 2.0f, (as + ms) / 2.0f, px, py, ps);
        AddComputed(px, py, ps);
        const float dbx = mx - bx, dby = my - by;
        if (dbx * dbx + dby * dby <= 16.0f) return;
        // The second half runs from the middle point to b, with its control point midway between m
        // and b.
        ax = px;
        ay = py;
        as = ps;
        mx = (mx + bx) / 2.0f;
        my = (my + by) / 2.0f;
        ms = (ms + bs) / 2.0f;
    }
}

// Each three neighbouring control points give a curve between the midpoints of their two sides,
// bent towards the middle point. Neighbouring curves therefore join at those midpoints, and the
// path generally passes beside its inner control points.
void CPath::BuildSmooth() {
    const int n = GetNumPoints();
    if (n <= 0) return;
    if (!m_closed) AddComputed(m_control[0].x, m_control[0].y, m_control[0].speed);
    // A closed path has a curve for each point, with indices wrapping round; an open one of four
    // points has two. Open paths of one or two points have no curve and keep just their ends.
    const int last = m_closed ? n - 1 : n - 3;
    for (int i = 0; i <= last; ++i) {
        const PathPoint& p0 = m_control[static_cast<size_t>(i % n)];
        const PathPoint& p1 = m_control[static_cast<size_t>((i + 1) % n)];
        const PathPoint& p2 = m_control[static_cast<size_t>((i + 2) % n)];
        Subdivide(m_precision, (p0.x + p1.x) / 2.0f, (p0.y + p1.y) / 2.0f, (p0.speed + p1.speed) / 2.0f, p1.x, p1.y,
                  p1.speed, (p1.x + p2.x) / 2.0f, (p1.y + p2.y) / 2.0f, (p1.speed + p2.speed) / 2.0f);
    }
    if (m_closed) {
        // A closed path of precision 0 has no curve point to repeat: it stays empty.
        if (!m_computed.empty()) {
            const PathComputedPoint first = m_computed.front();
            AddComputed(first.x, first.y, first.speed);
        }
    } else {
        const PathPoint& p = m_control.back();
        AddComputed(p.x, p.y, p.speed);
    }
}

// Has to run after any change to the control points or settings, or positions and length would
// still describe the old path.
void CPath::Rebuild() {
    m_computed.clear();
    const int n = GetNumPoints();
    if (m_kind == 1) {
        BuildSmooth();
    } else {
        for (const PathPoint& p : m_control) AddComputed(p.x, p.y, p.speed);
        // Repeating the first point adds the closing side: a triangle gets four computed points.
        if (m_closed && n > 0) AddComputed(m_control[0].x, m_control[0].y, m_control[0].speed);
    }
    m_length = 0.0f;
    for (size_t i = 0; i < m_computed.size(); ++i) {
        if (i > 0) {
            const float dx = m_computed[i].x - m_computed[i - 1].x;
            const float dy = m_computed[i].y - m_computed[i - 1].y;
            m_length += std::sqrt(dx * dx + dy * dy);
        }
        // Stores the distance from the start, so (0, 0), (3, 4), (3, 10) get 0, 5 and 11.
        // GetPosition relies on these values not decreasing.
        m_computed[i].length = m_length;
    }
}

// ---- the table ----

namespace {

// Owns its path through a plain pointer: copying a slot does not copy the path, and Path_Delete or
// Path_FreeAll must free it.
struct PathSlot {
    CPath* path = nullptr;
    std::string name;
};
// Main thread only. Deleted paths leave empty slots, so indices never move.
std::vector<PathSlot> g_paths;

std::string NewName(int index) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "__newpath%d", index);
    return buffer;
}

}  // namespace

int Path_Add() {
    const int index = static_cast<int>(g_paths.size());
    g_paths.push_back(PathSlot{new CPath, NewName(index)});
    return index;
}

// The copy gets a new slot and a generated name, not the name of its source.
int Path_Duplicate(int index) {
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    const int at = static_cast<int>(g_paths.size());
    auto* copy = new CPath;
    copy->Assign(source);
    g_paths.push_back(PathSlot{copy, NewName(at)});
    return at;
}

bool Path_Assign(int target, int source) {
    const CPath* from = Path_Get(source);
    // The target may be an empty slot, which then gets a new path, but it must lie within the
    // table.
    if (from == nullptr || target < 0 || target >= static_cast<int>(g_paths.size())) return false;
    if (target == source) {
        Error_Raise("ERROR: Can not assign a path to itself!");
        return false;
    }
    PathSlot& slot = g_paths[static_cast<size_t>(target)];
    if (slot.path == nullptr) slot.path = new CPath;
    slot.path->Assign(from);
    return true;
}

// Frees the path but keeps the slot, so the indices of later paths still hold.
bool Path_Delete(int index) {
    if (Path_Get(index) == nullptr) return false;
    PathSlot& slot = g_paths[static_cast<size_t>(index)];
    delete slot.path;
    slot.path = nullptr;
    slot.name.clear();
    return true;
}

CPath* Path_Get(int index) {
    if (index < 0 || index >= static_cast<int>(g_paths.size())) return nullptr;
    return g_paths[static_cast<size_t>(index)].path;
}

bool Path_Exists(int index) { return Path_Get(index) != nullptr; }

// Empty slots are passed over, and the lowest index wins when names repeat.
int Path_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_paths.size(); ++i)
        if (g_paths[i].path != nullptr && g_paths[i].name == name) return static_cast<int>(i);
    return -1;
}

// The text belongs to the slot, so the pointer must not be kept across calls that add, delete or
// load paths.
const char* Path_GetName(int index) {
    if (Path_Get(index) == nullptr) return "<undefined>";
    return g_paths[static_cast<size_t>(index)].name.c_str();
}

int Path_GetCount() { return static_cast<int>(g_paths.size()); }

// Unlike Path_GetCount, leaves out empty slots.
int Path_CountExisting() {
    int n = 0;
    for (const PathSlot& s : g_paths) n += s.path != nullptr ? 1 : 0;
    return n;
}

// ---- the loader's entry points (World_Load.h) ----

void Path_Init() {}

// Drops the slots as well, so indices start again at 0.
void Path_FreeAll() {
    for (PathSlot& s : g_paths) delete s.path;
    g_paths.clear();
    g_paths.shrink_to_fit();
}

namespace {

bool ReadU32(const uint8_t* image, size_t size, size_t at, uint32_t* out) {
    // The first test keeps the subtraction from wrapping; at + 4 > size could overflow for a large
    // offset.
    if (at > size || size - at < 4) return false;
    std::memcpy(out, image + at, 4);
    return true;
}

}  // namespace

// The path chunk: a count, then that many file offsets of path records (0:
// an empty slot). Every offset and count is checked against the image; a
// record that does not fit fails the load.
bool Path_Load(const uint8_t* image, size_t imageSize, size_t chunkOffset, size_t length) {
    // The old paths go first, so a failed load leaves an empty table rather than the previous one.
    Path_FreeAll();
    if (chunkOffset > imageSize || imageSize - chunkOffset < length) return false;
    uint32_t count = 0;
    // A chunk of length 0 is a valid load without paths; one of 1 to 3 bytes fails.
    if (length < 4 || !ReadU32(image, imageSize, chunkOffset, &count)) return length == 0;
    if (count > (length - 4) / 4) {
        DebugConsole->Output("Path_Load: the path count %u does not fit the chunk\n", count);
        return false;
    }
    // Creates all slots at once, so a path's index matches its place in the file even when others
    // are empty.
    g_paths.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        ReadU32(image, imageSize, chunkOffset + 4 + 4u * i, &offset);
        if (offset == 0) continue;
        uint32_t nameOffset, kind, closed, precision, points;
        if (!ReadU32(image, imageSize, offset, &nameOffset) || !ReadU32(image, imageSize, offset + 4u, &kind) ||
            !ReadU32(image, imageSize, offset + 8u, &closed) || !ReadU32(image, imageSize, offset + 12u, &precision) ||
            !ReadU32(image, imageSize, offset + 16u, &points)) {
            DebugConsole->Output("Path_Load: path record %u lies outside the file\n", i);
            Path_FreeAll();
            return false;
        }
        const size_t start = static_cast<size_t>(offset) + 20;
        // The five words just read end at start, so the subtraction cannot wrap. Dividing the
        // bytes left by the 12 of a point avoids overflow in a product.
        if (points > (imageSize - start) / 12) {
            DebugConsole->Output("Path_Load: the points of path record %u lie outside the file\n", i);
            Path_FreeAll();
            return false;
        }
        std::vector<PathPoint> control(points);
        for (uint32_t k = 0; k < points; ++k) std::memcpy(&control[k], image + start + 12u * k, 12);
        std::string name;
        if (nameOffset != 0) {
            // The terminating zero has to lie inside the image, as building the string below reads
            // up to it.
            if (nameOffset >= imageSize ||
                std::memchr(image + nameOffset, 0, imageSize - nameOffset) == nullptr) {
                DebugConsole->Output("Path_Load: the name of path record %u lies outside the file\n", i);
                Path_FreeAll();
                return false;
            }
            name = reinterpret_cast<const char*>(image + nameOffset);
        } else {
            name = NewName(static_cast<int>(i));
        }
        // Allocated only after the last check on this record, so the failure exits above have no
        // unlisted path to free.
        auto* path = new CPath;
        path->SetLoaded(static_cast<int>(kind), closed != 0, static_cast<int>(precision), std::move(control));
        g_paths[i] = PathSlot{path, std::move(name)};
    }
    return true;
}

namespace {
// A vertex of the line strip: position, depth and colour (16 bytes).
struct PathVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(PathVertex) == 16, "the batcher's colour-only layout");
}  // namespace

// Draws the path at its own coordinates if absolute is set; otherwise it is shifted so that its
// start lies at (x, y).
void CPath::Draw(float x, float y, bool absolute) const {
    float offsetX = 0.0f, offsetY = 0.0f;
    if (!absolute) {
        float sx = 0.0f, sy = 0.0f, speed = 0.0f;
        GetPosition(0.0f, &sx, &sy, &speed);
        offsetX = x - sx;
        offsetY = y - sy;
    }
    // Nearest, ties to even (the default rounding mode).
    const double steps = std::nearbyint(static_cast<double>(m_length) / 4.0);
    // One step for about 4 units of length: 100 units give 25. The negated test also rejects a
    // length that is not a number, and the upper limit keeps the cast to int in range.
    if (!(steps >= 1.0) || steps > 1.0e6) return;
    const int n = static_cast<int>(steps);
    // A closed path takes one more vertex, at t = 1, which brings the strip back to its first
    // point.
    const int count = m_closed ? n + 1 : n;
    auto* v = static_cast<PathVertex*>(VertexBuilder_AllocVerts(PRIMITIVE_LINESTRIP, nullptr, sizeof(PathVertex), count));
    if (v == nullptr) return;
    const float z = GR_GetDrawDepth();
    const uint32_t colour = Draw_GetColour();
    for (int i = 0; i < count; ++i) {
        float px = 0.0f, py = 0.0f, speed = 0.0f;
        GetPosition(static_cast<float>(i) / static_cast<float>(n), &px, &py, &speed);
        v[i] = PathVertex{px + offsetX, py + offsetY, z, colour};
    }
}
