// The motion, geometry, room and game-control builtins of the game family:
// handlers that move self with their own logic (sliding moves, random free
// places, wrapping), measure bounding-box distances, test points and
// rectangles against shapes, start and stop paths, request room changes and
// control the game. The cores they call live in world/Run_Command.cpp.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Code_Main.h"
#include "core/Compare.h"
#include "core/Console.h"
#include "core/Fetch.h"
#include "core/Random.h"
#include "core/Timing.h"
#include "functions/Function/Function_Game.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "shell/GameSave.h"
#include "shell/Runner.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/Room_Class.h"
#include "world/Room_Main.h"
#include "world/Run_Command.h"

namespace {

// Instance_BBoxDistance returns this when either instance is unusable or both are the same one.
// F_distance_to_object starts its minimum from it, so it is also the answer when nothing matches.
constexpr float kFarDistance = 1000000.0f;
// 1/sqrt(2): the slide candidates of move_and_collide step diagonally.
constexpr float kHalfRoot2 = 0.70710677f;

// Argument i, or an undefined value when the call passed fewer: an argument
// the call left out is never read from beyond the argument array.
const RValue* Arg(const RValue* args, int argc, int i) {
    // All missing arguments share this one static value, so two of them in the same call have the
    // same address.
    static RValue undefinedValue = [] {
        RValue v;
        v.kind = VALUE_UNDEFINED;
        return v;
    }();
    if (args == nullptr || i >= argc) {
        // The fields are set again before each return, so a change made to the shared value does
        // not carry over to the next missing argument.
        undefinedValue.bits = 0;
        undefinedValue.kind = VALUE_UNDEFINED;
        return &undefinedValue;
    }
    return &args[i];
}
// The range check sits in Arg, so a handler may ask for an argument the call left out; the
// conversion then works on the undefined value.
float F(const RValue* a, int argc, int i) { return ZVGF(Arg(a, argc, i), 0); }
double R(const RValue* a, int argc, int i) { return ZVGR(Arg(a, argc, i), 0); }
int32_t I(const RValue* a, int argc, int i) { return ZVGI32(Arg(a, argc, i), 0); }
bool B(const RValue* a, int argc, int i) { return ZVGB(Arg(a, argc, i), 0); }
// True both for an argument the call left out and for one passed explicitly as undefined, so
// optional arguments take their default in either case.
bool IsUndefined(const RValue* a, int argc, int i) { return Arg(a, argc, i)->Kind() == VALUE_UNDEFINED; }

bool IsInstance(const CInstance* object) { return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE; }

// The handlers that move or measure self refuse a self that is not an
// instance (a struct or the global object has no instance fields).
bool RequireInstance(const CInstance* self) {
    // On refusal the handler has to return by itself; it does so before touching its result.
    if (IsInstance(self)) return true;
    Error_Raise("current self is not an instance");
    return false;
}

// Accepts null and non-instances and answers false for them, so callers need no check of their own
// first.
bool Usable(const CInstance* instance) {
    return IsInstance(instance) && (instance->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0;
}

// The nearest integer (halves to even), kept within +-2^29 so that spans
// between two of them fit an int32; not a number gives 0.
int32_t NearestInt(float v) {
    constexpr float kLimit = 536870912.0f;
    // The comparison is written negated because it then also catches a value that is not a number;
    // v != v tells that case from a value that is merely too low. Both limits are applied before
    // the cast, which is undefined for a float outside the int32 range.
    if (!(v > -kLimit)) return v != v ? 0 : -536870912;
    if (!(v < kLimit)) return 536870912;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(v));
}

void SetTruth(RValue& result, bool b) { Builtin_SetNumber(result, b ? 1.0 : 0.0); }

// ---- move_and_collide ----

struct SlideMove {
    CInstance* self;
    int target;
    float x0, y0;
    float maxX, maxY;  // limits apply when >= 0
    std::vector<int32_t> met;

    // With x0 at 100 and maxX at 5, a candidate x of 108 becomes 105. A limit of 0 pins that axis
    // to its start, and a negative limit leaves the axis free.
    void Clamp(float& cx, float& cy) const {
        if (maxX >= 0.0f) {
            if (cx < x0 - maxX) cx = x0 - maxX;
            if (cx > x0 + maxX) cx = x0 + maxX;
        }
        if (maxY >= 0.0f) {
            if (cy < y0 - maxY) cy = y0 - maxY;
            if (cy > y0 + maxY) cy = y0 + maxY;
        }
    }
    // Each instance once, in the order first met.
    void Add(CInstance* hit) {
        // Several candidates usually run into the same instance, so the id is looked up before it
        // is appended.
        for (int32_t id : met)
            if (id == hit->id) return;
        met.push_back(hit->id);
    }
    // Moves self to the clamped candidate when nothing is met there; records
    // the instance met otherwise.
    bool TryMove(float cx, float cy) {
        // Clamping comes before the test so that the place tested is exactly the place self is
        // moved to. When the place is taken, self stays where it was and the next candidate starts
        // from the same position.
        Clamp(cx, cy);
        CInstance* hit = Instance_Place(self, cx, cy, target, nullptr);
        if (hit == nullptr) {
            self->SetPosition(cx, cy);
            return true;
        }
        Add(hit);
        return false;
    }
};

// Splits the move into equal steps. Each step is tried straight ahead first and, when blocked,
// with growing sideways shares until a candidate is free. The length used is taken off the
// remaining distance, and the walk ends when that runs out, the passes are used up or a step finds
// no free place.
void SlideAlong(SlideMove& move, float dx, float dy, int iterations, bool slideGiven, float sx, float sy) {
    CInstance* self = move.self;
    // A self that already overlaps the target at the start is not moved, and this first hit is not
    // recorded, so the result stays empty.
    if (Instance_Place(self, move.x0, move.y0, move.target, nullptr) != nullptr) return;
    const float epsilon = static_cast<float>(math_get_epsilon());
    // A move with both components below epsilon is dropped here, before its length is used as a
    // divisor. The check on iterations below does the same for the step size.
    if (epsilon > std::fabs(dx) && epsilon > std::fabs(dy)) return;
    if (iterations < 1) return;
    float remaining = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / remaining, uy = dy / remaining;
    // A move of (8, 0) in 4 iterations gives a direction of (1, 0) and steps of 2.
    const float step = remaining / static_cast<float>(iterations);
    // The count shrinks by one on each pass after the first, so with 4 iterations the passes try
    // at most 4, 3, 2 and 1 sideways shares.
    int attempts = iterations + 1;
    for (int pass = 0; pass < iterations; ++pass) {
        if (pass > 0) --attempts;
        float s = step;
        // Sideways moves can use up more than one step, so the distance may run out before the
        // passes do. With steps of 2 and 8 to go, a slide at j = 3 takes 6, the next straight step
        // takes the last 2, and the following pass returns here.
        if (s > remaining) {
            if (remaining <= 0.0f) return;
            s = remaining;
        }
        if (move.TryMove(self->x + s * ux, self->y + s * uy)) {
            remaining -= s;
            continue;
        }
        if (attempts <= 1) return;
        bool moved = false;
        for (int j = 1; j < attempts && !moved; ++j) {
            const float fj = static_cast<float>(j);
            // The direction plus an equal sideways unit vector has length sqrt(2) when the two are
            // perpendicular, so this factor makes the slide at j = 1 exactly s long.
            const float k = kHalfRoot2 * s;
            // A slide direction given by the caller is tried on that one side only. Otherwise both
            // perpendiculars are tried.
            if (slideGiven) {
                moved = move.TryMove(self->x + k * (ux + fj * sx), self->y + k * (uy + fj * sy));
            } else {
                // For a move along positive x the candidate towards smaller y comes first; the one
                // towards larger y is tested only when the first is blocked. This order decides
                // the side when both are free, and also the order in which instances are recorded.
                moved = move.TryMove(self->x + k * (ux + fj * uy), self->y + k * (uy - fj * ux)) ||
                        move.TryMove(self->x + k * (ux - fj * uy), self->y + k * (uy + fj * ux));
            }
            // The charge is j whole steps, not the length actually covered: at j = 2 a
            // perpendicular slide covers about 1.58 s but uses up 2 s.
            if (moved) remaining -= fj * s;
        }
        // With no free candidate the rest of the distance is given up. Later passes would start
        // from the same place with fewer candidates.
        if (!moved) return;
    }
}

void SetInstanceRefArray(RValue& result, const std::vector<int32_t>& ids) {
    // The old value is released before the fields are overwritten, so result must hold a valid
    // value on entry. An empty list still yields an array, of length 0.
    RValue_Destroy(&result);
    RefDynamicArrayOfRValue* array = Array_Create(static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) array->items[i].InitRef(ids[i]);
    result.arr = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// ---- rectangles against a triangle ----

// The projections of the triangle and the rectangle's corners on the axis
// overlap with some extent (touching counts as separated).
bool OverlapOnAxis(float ax, float ay, const float tri[6], const float rect[8]) {
    // The axis need not have unit length: both shapes are scaled alike and only the order of their
    // projections is compared.
    float tmin = tri[0] * ax + tri[1] * ay, tmax = tmin;
    for (int i = 1; i < 3; ++i) {
        const float p = tri[2 * i] * ax + tri[2 * i + 1] * ay;
        if (p < tmin) tmin = p;
        if (p > tmax) tmax = p;
    }
    float rmin = rect[0] * ax + rect[1] * ay, rmax = rmin;
    for (int i = 1; i < 4; ++i) {
        const float p = rect[2 * i] * ax + rect[2 * i + 1] * ay;
        if (p < rmin) rmin = p;
        if (p > rmax) rmax = p;
    }
    return !(tmin >= rmax || rmin >= tmax);
}

// Returns 1 when all four corners are inside the triangle, 2 when the shapes overlap otherwise and
// 0 when they are apart. The corners may come in either order, because the projections take their
// own minimum and maximum.
int RectangleInTriangle(float x1, float y1, float x2, float y2, const float t[6]) {
    const float rect[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
    int inside = 0;
    for (int i = 0; i < 4; ++i)
        if (Point_InTriangle(rect[2 * i], rect[2 * i + 1], t[0], t[1], t[2], t[3], t[4], t[5])) ++inside;
    // Point_InTriangle leaves out the edge between the second and third points, so a rectangle
    // with a corner exactly on that edge gives 2 at most.
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // With no corner inside, the shapes can still cross, or the triangle can lie within the
    // rectangle. Two convex shapes are apart exactly when some edge normal separates them, so the
    // two rectangle axes and the three triangle normals are enough. Two coinciding triangle points
    // give a zero axis, on which all projections are 0 and count as separated, so the result is 0.
    const float axes[5][2] = {{0.0f, 1.0f},
                              {1.0f, 0.0f},
                              {t[1] - t[3], t[2] - t[0]},
                              {t[3] - t[5], t[4] - t[2]},
                              {t[5] - t[1], t[0] - t[4]}};
    for (const auto& axis : axes)
        if (!OverlapOnAxis(axis[0], axis[1], t, rect)) return 0;
    return 2;
}

}  // namespace

// ---- shared operations ----

float Instance_BBoxDistance(CInstance* instance, CInstance* other) {
    // An instance measured against itself gives the far distance, not 0.
    if (!Usable(instance) || !Usable(other) || instance == other) return kFarDistance;
    // Both boxes are refreshed before their edges are read, since the gaps below use the stored
    // edges directly.
    instance->RefreshBoundingBox();
    other->RefreshBoundingBox();
    // A gap stays 0 on an axis where the boxes overlap or touch. Gaps of 3 and 4 give a distance
    // of 5, and overlapping boxes give 0.
    float gx = 0.0f, gy = 0.0f;
    if (instance->bbox_right < other->bbox_left)
        gx = other->bbox_left - instance->bbox_right;
    else if (other->bbox_right < instance->bbox_left)
        gx = instance->bbox_left - other->bbox_right;
    if (instance->bbox_bottom < other->bbox_top)
        gy = other->bbox_top - instance->bbox_bottom;
    else if (other->bbox_bottom < instance->bbox_top)
        gy = instance->bbox_top - other->bbox_bottom;
    return std::sqrt(gx * gx + gy * gy);
}

// Writes the point as point 1 plus u times the side to point 3 plus v times the side to point 2.
// The two sides meeting in point 1 belong to the triangle, the side opposite it does not. For
// (0,0), (4,0), (0,4) the point (1,1) gives u = v = 0.25 and is inside, while (2,2) gives a sum of
// 1 and is outside.
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x3 - x1, ay = y3 - y1;
    const float bx = x2 - x1, by = y2 - y1;
    const float qx = px - x1, qy = py - y1;
    const float aa = ax * ax + ay * ay, ab = ax * bx + ay * by, ap = ax * qx + ay * qy;
    const float bb = bx * bx + by * by, bp = bx * qx + by * qy;
    const float denominator = aa * bb - ab * ab;
    // A degenerate triangle contains nothing (its barycentric terms are not numbers).
    if (denominator == 0.0f) return false;
    const float inv = 1.0f / denominator;
    const float u = (bb * ap - ab * bp) * inv;
    const float v = (aa * bp - ab * ap) * inv;
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

// ---- motion ----

void F_move_random(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    const float hsnap = F(args, argc, 0), vsnap = F(args, argc, 1);
    // Without a sprite and a mask there is no box to keep in the room, so the position itself
    // ranges over the full room size.
    int32_t xmin = 0, xmax = room->width, ymin = 0, ymax = room->height;
    if (self->sprite_index >= 0 || self->mask_index >= 0) {
        self->RefreshBoundingBox();
        // The range is that of self's position, not of its box: the lower end puts the left edge
        // at 0, the upper end puts the right edge at the room width. With x at 100, a box from 90
        // to 115 and a room 640 wide, the range is 10 to 625.
        xmin = NearestInt(self->x - self->bbox_left);
        xmax = NearestInt(static_cast<float>(room->width) + self->x - self->bbox_right);
        ymin = NearestInt(self->y - self->bbox_top);
        ymax = NearestInt(static_cast<float>(room->height) + self->y - self->bbox_bottom);
    }
    // After 100 occupied places the search gives up and self stays where it is, without an error.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // An empty range (span 0) draws its lower end; a negative span draws
        // below its absolute value above the lower end.
        double nx = static_cast<double>(xmin) + Random_Int(xmax - xmin);
        double ny = static_cast<double>(ymin) + Random_Int(ymax - ymin);
        // Snapping rounds down, so 50 with a snap of 32 becomes 32. It comes before the test so
        // that the place tested is the place taken.
        if (hsnap > 0.0f) nx = std::floor(nx / hsnap) * hsnap;
        if (vsnap > 0.0f) ny = std::floor(ny / vsnap) * vsnap;
        if (Instance_PlaceFree(self, static_cast<float>(nx), static_cast<float>(ny))) {
            self->SetPosition(static_cast<float>(nx), static_cast<float>(ny));
            return;
        }
    }
}

void F_place_snapped(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    const double hsnap = R(args, argc, 0), vsnap = R(args, argc, 1);
    // Measures the distance to the nearest grid line with a small tolerance: 63.9995 on a grid of
    // 32 is 0.0005 away from 64 and counts as snapped.
    auto offGrid = [](double v, double snap) { return std::fabs(v - std::nearbyint(v / snap) * snap) >= 0.001; };
    // A snap of 0 or less leaves its axis unchecked, which also keeps it from being used as a
    // divisor. With both axes unchecked the answer is true.
    const bool off = (hsnap > 0.0 && offGrid(self->x, hsnap)) || (vsnap > 0.0 && offGrid(self->y, vsnap));
    SetTruth(result, !off);
}

void F_move_and_collide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (!IsInstance(self)) {
        Error_Raise("Error:: move_and_collide::current self is not an instance");
        return;
    }
    const float dx = F(args, argc, 0), dy = F(args, argc, 1);
    int target = I(args, argc, 2);
    int iterations = 4;
    if (argc >= 4 && !IsUndefined(args, argc, 3)) iterations = I(args, argc, 3);
    float xoff = 0.0f, yoff = 0.0f;
    // The slide offsets are read only when both were passed, and so are the two limits below.
    // Either one may be undefined to keep its default; for a limit that is -1, meaning none.
    if (argc >= 6) {
        if (!IsUndefined(args, argc, 4)) xoff = F(args, argc, 4);
        if (!IsUndefined(args, argc, 5)) yoff = F(args, argc, 5);
    }
    float maxX = -1.0f, maxY = -1.0f;
    if (argc >= 8) {
        if (!IsUndefined(args, argc, 6)) maxX = F(args, argc, 6);
        if (!IsUndefined(args, argc, 7)) maxY = F(args, argc, 7);
    }
    // The special targets are replaced by instance ids here, because the placement test gets only
    // self and the target, not other.
    if (target == TARGET_SELF) target = self->id;
    if (target == TARGET_OTHER && IsInstance(other)) target = other->id;

    SlideMove move{self, target, self->x, self->y, maxX, maxY, {}};
    // With no target nothing is moved at all, and the result is an empty array.
    if (target != TARGET_NOONE) {
        // An offset of (0, 0) counts as not given, so the length below is never 0 for it and the
        // move falls back to the two perpendiculars.
        const bool slideGiven = xoff != 0.0f || yoff != 0.0f;
        float sx = 0.0f, sy = 0.0f;
        if (slideGiven) {
            // Only the direction of the offset matters: (3, 4) becomes (0.6, 0.8).
            const float length = std::sqrt(xoff * xoff + yoff * yoff);
            sx = xoff / length;
            sy = yoff / length;
        }
        SlideAlong(move, dx, dy, iterations, slideGiven, sx, sy);
    }
    SetInstanceRefArray(result, move.met);
}

void F_move_wrap(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    CRoom* room = Room_GetCurrent();
    if (room == nullptr) return;
    const bool hor = B(args, argc, 0), vert = B(args, argc, 1);
    const float margin = F(args, argc, 2);
    const float w = static_cast<float>(room->width), h = static_cast<float>(room->height);
    if (hor) {
        float x = self->x;
        // One call shifts by at most one period, the room size plus both margins. With a width of
        // 640 and a margin of 10, -11 becomes 649, which is within 650, so the next test does not
        // shift it back.
        if (x < -margin) x = x + w + 2.0f * margin;
        if (x > w + margin) x = x - w - 2.0f * margin;
        self->SetPosition(x, self->y);
    }
    if (vert) {
        float y = self->y;
        if (y < -margin) y = y + h + 2.0f * margin;
        if (y > h + margin) y = y - h - 2.0f * margin;
        // Reads self->x again so that the horizontal wrap just made is kept.
        self->SetPosition(self->x, y);
    }
}

void F_motion_set(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    self->SetDirection(F(args, argc, 0));
    self->SetSpeed(F(args, argc, 1));
}

void F_motion_add(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    self->MotionAdd(F(args, argc, 0), F(args, argc, 1));
}

void F_distance_to_point(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    const double x = R(args, argc, 0), y = R(args, argc, 1);
    self->RefreshBoundingBox();
    // Each offset is taken from the nearest edge and stays 0 while the point lies between the
    // edges, so a point on or in the box gives 0.
    double dx = 0.0, dy = 0.0;
    if (x < self->bbox_left)
        dx = x - self->bbox_left;
    else if (x > self->bbox_right)
        dx = x - self->bbox_right;
    if (y < self->bbox_top)
        dy = y - self->bbox_top;
    else if (y > self->bbox_bottom)
        dy = y - self->bbox_bottom;
    Builtin_SetNumber(result, std::sqrt(dx * dx + dy * dy));
}

void F_distance_to_object(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    const int target = I(args, argc, 0);
    float best = kFarDistance;
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* inst = it.Current(); inst != nullptr; it.Next(), inst = it.Current()) {
        // Self is skipped so that a target which includes it, such as its own object, measures the
        // distance to the others.
        if (inst == self || !Usable(inst)) continue;
        const float d = Instance_BBoxDistance(self, inst);
        if (d < best) best = d;
    }
    Builtin_SetNumber(result, best);
}

void F_path_start(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!RequireInstance(self)) return;
    const int path = I(args, argc, 0);
    const float speed = F(args, argc, 1);
    const int endAction = I(args, argc, 2);
    const bool absolute = B(args, argc, 3);
    // The script passes an absolute flag, while StartPath is given its negation.
    self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_path_end(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (!RequireInstance(self)) return;
    // Ending a path uses the same call as starting one, with path -1 and speed 0.
    self->StartPath(-1, 0.0f, 1.0f, 0.0f, true, 0);
}

// ---- rooms ----

void F_room_goto(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Room_Goto(I(args, argc, 0)); }

void F_room_goto_previous(RValue&, CInstance*, CInstance*, int, RValue*) { Room_GotoPrevious(); }

void F_room_goto_next(RValue&, CInstance*, CInstance*, int, RValue*) { Room_GotoNext(); }

void F_room_previous(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int n = I(args, argc, 0);
    // The room is checked first, so an unknown index gives -1 without asking for its neighbour.
    Builtin_SetNumber(result, Room_Exists(n) ? Room_Previous(n) : -1);
}

void F_room_next(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int n = I(args, argc, 0);
    Builtin_SetNumber(result, Room_Exists(n) ? Room_Next(n) : -1);
}

// A restart is a change to the room that is already current.
void F_room_restart(RValue&, CInstance*, CInstance*, int, RValue*) { Room_Goto(Room_GetCurrentIndex()); }

// ---- game control ----

void F_game_end(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Game_EndWithCode(argc, args); }

void F_game_restart(RValue&, CInstance*, CInstance*, int, RValue*) { Game_Restart(); }

namespace {
// The frame loop acts on one request: an end or quit is not replaced by a load.
void RequestLoad() {
    const int code = Run_GetNewRoom();
    if (code == -100 || code == -400) return;
    // Any other pending code is overwritten by the load request.
    Run_SetNewRoom(-300);
}
}  // namespace

void F_game_load(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = ZVGS(Arg(args, argc, 0), 0);
    // The request is made only after the load was queued, so a refused file leaves the pending
    // room request as it was. F_game_load_buffer keeps the same order.
    if (Game_QueueLoad(name)) RequestLoad();
}

void F_game_save(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Game_SaveToFile(ZVGS(Arg(args, argc, 0), 0));
}

void F_game_save_buffer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Game_SaveToBuffer(ZVGI32(Arg(args, argc, 0), 0));
}

void F_game_load_buffer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (Game_QueueLoadBuffer(ZVGI32(Arg(args, argc, 0), 0))) RequestLoad();
}

void F_sleep(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The argument is in milliseconds: 250 becomes 250000 microseconds.
    double micros = static_cast<double>(F(args, argc, 0)) * 1000.0;
    // Timing_Sleep caps a sleep at 3 seconds; the cap comes first so that a
    // huge or non-numeric argument never overflows the conversion.
    if (!(micros > 0.0)) return;
    if (micros > 3000000.0) micros = 3000000.0;
    Timing_Sleep(static_cast<int64_t>(micros), false);
}

void F_scheduler_resolution_set(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    Scheduler_SetResolution(I(args, argc, 0));
}

void F_scheduler_resolution_get(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Builtin_SetNumber(result, Scheduler_GetResolution());
}

// ---- geometry ----

void F_point_in_rectangle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    const float px = F(a, argc, 0), py = F(a, argc, 1);
    const float x1 = F(a, argc, 2), y1 = F(a, argc, 3), x2 = F(a, argc, 4), y2 = F(a, argc, 5);
    // All four edges count as inside. The corners are not sorted here, so a rectangle given with
    // x1 above x2 contains no point.
    SetTruth(result, x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

void F_point_in_triangle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    SetTruth(result, Point_InTriangle(F(a, argc, 0), F(a, argc, 1), F(a, argc, 2), F(a, argc, 3), F(a, argc, 4),
                                      F(a, argc, 5), F(a, argc, 6), F(a, argc, 7)));
}

void F_point_in_circle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    const float dx = F(a, argc, 0) - F(a, argc, 2), dy = F(a, argc, 1) - F(a, argc, 3);
    const float r = F(a, argc, 4);
    // A point exactly on the circle counts as inside.
    SetTruth(result, std::sqrt(dx * dx + dy * dy) <= r);
}

void F_rectangle_in_rectangle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    float s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = F(a, argc, i);
        d[i] = F(a, argc, 4 + i);
    }
    // Puts the smaller coordinate first on each axis, which the comparisons below rely on, so
    // callers may pass any two opposite corners.
    auto order = [](float r[4]) {
        if (r[0] > r[2]) std::swap(r[0], r[2]);
        if (r[1] > r[3]) std::swap(r[1], r[3]);
    };
    order(s);
    order(d);
    double value = 0.0;
    // Containment is tested first because a contained rectangle would also pass the overlap test.
    // Shared edges count in both: (0,0,4,4) against (4,0,8,4) only touches and gives 2. The result
    // is also 2 when the second rectangle lies within the first.
    if (s[0] >= d[0] && s[2] <= d[2] && s[1] >= d[1] && s[3] <= d[3])
        value = 1.0;
    else if (s[0] <= d[2] && s[2] >= d[0] && s[1] <= d[3] && s[3] >= d[1])
        value = 2.0;
    Builtin_SetNumber(result, value);
}

void F_rectangle_in_triangle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    const float x1 = F(a, argc, 0), y1 = F(a, argc, 1), x2 = F(a, argc, 2), y2 = F(a, argc, 3);
    float t[6];
    // Arguments 4 to 9 are the three triangle points as x, y pairs.
    for (int i = 0; i < 6; ++i) t[i] = F(a, argc, 4 + i);
    Builtin_SetNumber(result, RectangleInTriangle(x1, y1, x2, y2, t));
}

void F_rectangle_in_circle(RValue& result, CInstance*, CInstance*, int argc, RValue* a) {
    const float sx1 = F(a, argc, 0), sy1 = F(a, argc, 1), sx2 = F(a, argc, 2), sy2 = F(a, argc, 3);
    const float cx = F(a, argc, 4), cy = F(a, argc, 5), r = F(a, argc, 6);
    const float r2 = r * r;
    auto distSq = [cx, cy](float px, float py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy); };
    // The nearest point of the rectangle: the centre clamped to the corners as given.
    const float nx = cx < sx1 ? sx1 : (cx > sx2 ? sx2 : cx);
    const float ny = cy < sy1 ? sy1 : (cy > sy2 ? sy2 : cy);
    double value;
    // If even the nearest point is beyond the radius, nothing touches. Four corners in the circle
    // mean the whole rectangle is, as a circle is convex. A circle within the rectangle gives 2:
    // for (0,0) to (10,10) with centre (5,5) and radius 2, the nearest point is the centre itself,
    // but the corners have a squared distance of 50 against 4.
    if (distSq(nx, ny) > r2)
        value = 0.0;
    else if (distSq(sx1, sy1) <= r2 && distSq(sx2, sy1) <= r2 && distSq(sx2, sy2) <= r2 && distSq(sx1, sy2) <= r2)
        value = 1.0;
    else
        value = 2.0;
    Builtin_SetNumber(result, value);
}
