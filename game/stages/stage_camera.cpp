// The End Step of o_stage: view camera 0 follows the players who move while
// outside the follow zone, by exactly their movement; with two players it
// stops where the one left behind reaches a margin at the view's edge. A
// quake adds a fresh offset in [-2, 2) on each axis every step around the
// rest position, and the room limits (moved by the same offset) bound the
// result. The revive check ends the event.
#include <utility>

#include "library/Library.h"
#include "stages/Stage.h"

namespace game {

Value follow_two(Value c, Value a, Value b, Value da, Value db, const Value& low, const Value& high, const Value& ahead,
                 const Value& behind) {
    if (da == 0 && db == 0) return c;
    if (da * db == 0) {
        // One moved: a becomes the mover, b the one who stood.
        if (da == 0) {
            std::swap(a, b);
            da = db;
        }
        if (a > c + high && da > 0) return min(b - ahead, c + da);
        if (a < c + low && da < 0) return max(b + behind, c + da);
        return c;
    }
    if (da > 0 && db > 0) {
        const bool pa = a > c + high;
        const bool pb = b > c + high;
        if (pa && pb) return c + max(da, db);
        if (pa) return min(b - ahead, c + da);
        if (pb) return min(a - ahead, c + db);
        return c;
    }
    if (da < 0 && db < 0) {
        const bool pa = a < c + low;
        const bool pb = b < c + low;
        if (pa && pb) return c + min(da, db);
        if (pa) return max(b + behind, c + da);
        if (pb) return max(a + behind, c + db);
        return c;
    }
    // Opposite directions: a is made the one moving forward.
    if (db > 0) {
        std::swap(a, b);
        std::swap(da, db);
    }
    if (a > c + high) c = min(b - ahead, c + da);
    if (b < c + low) c = max(a + behind, c + db);
    return c;
}

}  // namespace game

GAME_EVENT(twl_Object_o_stage_Step_2) {
    Line(1); if (me[quake]) Call(twl_Script_cam_set_pos, me[vx], me[vy]);
    Line(2); Value cx = Call(twl_Script_cam_x);
    Value cy = Call(twl_Script_cam_y);
    Line(3);
    if (me[auto_] == 0) {
        const Value count = instance_number(o_player);
        if (count == 1) {
            Line(4); const Value p = instance_find(o_player, 0);
            const Value i = p[n];
            const Value dx = p[x] - me[px][i];
            if (dx > 0 && p[x] > cx + me[cmax_x]) {
                cx += dx;
            } else if (dx < 0 && p[x] < cx + me[cmin_x]) {
                cx += dx;
            }
            const Value dy = p[y] - me[py][i];
            if (dy > 0 && p[y] > cy + me[cmax_y]) {
                cy += dy;
            } else if (dy < 0 && p[y] < cy + me[cmin_y]) {
                cy += dy;
            }
            Line(5); me[px][i] = p[x];
            me[py][i] = p[y];
        } else if (count == 2) {
            Line(6); const Value a = instance_find(o_player, 0);
            const Value b = instance_find(o_player, 1);
            const Value ia = a[n];
            const Value ib = b[n];
            cx = follow_two(cx, a[x], b[x], a[x] - me[px][ia], b[x] - me[px][ib], me[cmin_x], me[cmax_x], 8, 8 - 400);
            cy = follow_two(cy, a[y], b[y], a[y] - me[py][ia], b[y] - me[py][ib], me[cmin_y], me[cmax_y], 4,
                            32 - 240);
            Line(7); me[px][ia] = a[x];
            me[px][ib] = b[x];
            me[py][ia] = a[y];
            me[py][ib] = b[y];
        }
    }
    Line(8); me[qx] = 0;
    me[qy] = 0;
    Line(9);
    if (me[quake]) {
        me[vx] = cx;
        me[vy] = cy;
        Line(10); me[qx] = random_range(-2, 2);
        me[qy] = random_range(-2, 2);
        cx += me[qx];
        cy += me[qy];
    }
    Line(11); cx = clamp(cx, me[min_x] + me[qx], me[max_x] + me[qx]);
    cy = clamp(cy, me[min_y] + me[qy], me[max_y] + me[qy]);
    Line(12); Call(twl_Script_cam_set_pos, cx, cy);
    Line(13); stage_revive();
}
