// The motion-planning builtins (mp_grid_*, mp_linear_*, mp_potential_*):
// argument fetching and results over world/MotionPlanning.
#include <climits>
#include <cmath>

#include "core/Code_Main.h"
#include "core/Fetch.h"
#include "data/DsGrid.h"
#include "data/DsTable.h"
#include "script/BuiltinResult.h"
#include "functions/Function/Function_Game.h"
#include "functions/Function/Function_Shapes.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "world/Instance.h"
#include "world/Instance_Lists.h"
#include "world/MotionPlanning.h"
#include "world/Path.h"

namespace {

// An index at or past argc, or a null args, yields a pointer to one shared undefined value instead
// of reading beyond the array. That value is rebuilt on each such call, so a change made through
// an earlier pointer does not last. A negative i is not checked, so callers pass constant indices
// from 0 up.
const RValue* Arg(const RValue* args, int argc, int i) {
    static RValue undefinedValue;
    if (args == nullptr || i >= argc) {
        undefinedValue.bits = 0;
        undefinedValue.flags = 0;
        undefinedValue.kind = VALUE_UNDEFINED;
        return &undefinedValue;
    }
    return &args[i];
}
float F(const RValue* a, int argc, int i) { return ZVGF(Arg(a, argc, i), 0); }
// A coordinate as an integer (truncated), held inside the int32 range.
int32_t Coord(const RValue* a, int argc, int i) {
    // Converting a float outside the int32 range is undefined behaviour in C++, so the limits are
    // tested first. Floats near 2^31 lie 128 apart, which makes 2147483520 the largest one below
    // it. The negated comparison also catches NaN, which becomes 0. For example, -5.7 gives -5,
    // 3e9 gives INT32_MAX and -3e9 gives INT32_MIN.
    const float f = F(a, argc, i);
    if (!(f > -2147483520.0f)) return f != f ? 0 : INT32_MIN;
    if (f >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(f);
}
int32_t I(const RValue* a, int argc, int i) { return ZVGI32(Arg(a, argc, i), 0); }
bool B(const RValue* a, int argc, int i) { return ZVGB(Arg(a, argc, i), 0); }

void SetReal(RValue& result, double v) { Builtin_SetNumber(result, v); }

// The steering helpers need this test because self may be null or an object of another kind.
bool IsInstance(const CInstance* self) { return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE; }

// The path builtins need an existing path: else the error, no result.
CPath* RequirePath(int32_t index) {
    // Callers must test for null and stop, so that nothing goes on without a path if Error_Raise
    // returns.
    if (!Path_Exists(index)) {
        Error_Raise("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Get(index);
}

}  // namespace

void F_mp_grid_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t left = I(args, argc, 0), top = I(args, argc, 1);
    const int32_t hcells = I(args, argc, 2), vcells = I(args, argc, 3);
    // The cell size is checked before the cell counts, so a call with both wrong reports only the
    // cell size.
    const int32_t cw = I(args, argc, 4), ch = I(args, argc, 5);
    // Every cell lookup divides by the cell size; a grid's cell array must fit.
    // The result is set first: the error may leave this builtin as a script exception.
    if (cw <= 0 || ch <= 0) {
        SetReal(result, -1);
        Error_Raise("cell size must be greater than 0");
        return;
    }
    // The cell array's byte size stays within 31 bits, as a ds_grid's does.
    if (hcells < 0 || vcells < 0 ||
        static_cast<int64_t>(hcells) * vcells > static_cast<int64_t>(INT32_MAX / sizeof(int32_t))) {
        // The product is taken in 64 bits so it cannot wrap before the comparison. The limit is
        // 536870911 cells: 23170 x 23170 (536848900) passes, while 23171 x 23171 (536895241) is
        // refused. A count of zero passes too.
        SetReal(result, -1);
        Error_Raise("invalid grid size %d x %d", hcells, vcells);
        return;
    }
    SetReal(result, MPGrid_Create(left, top, hcells, vcells, cw, ch));
}

void F_mp_grid_destroy(RValue&, CInstance*, CInstance*, int argc, RValue* args) { MPGrid_Destroy(I(args, argc, 0)); }

void F_mp_grid_clear_all(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CGrid* g = MPGrid_Get(I(args, argc, 0))) g->ClearAll();
}

void F_mp_grid_clear_cell(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Clearing writes 0 and adding writes -1, the same pair of values the rectangle builtins use.
    // A grid index that finds nothing is ignored without an error.
    if (CGrid* g = MPGrid_Get(I(args, argc, 0))) g->SetCell(I(args, argc, 1), I(args, argc, 2), 0);
}

void F_mp_grid_add_cell(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (CGrid* g = MPGrid_Get(I(args, argc, 0))) g->SetCell(I(args, argc, 1), I(args, argc, 2), -1);
}

void F_mp_grid_get_cell(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const CGrid* g = MPGrid_Get(I(args, argc, 0));
    // A missing grid also answers -1, the value mp_grid_add_cell writes, so a script cannot tell a
    // missing grid from a blocked cell by this result.
    SetReal(result, g != nullptr ? g->GetCell(I(args, argc, 1), I(args, argc, 2)) : -1);
}

namespace {
// Shared body of the clear and add forms, which differ only in the value written. Corners go
// through Coord, so huge or NaN positions become valid integers before SetRectangle sees them.
void Rectangle(int argc, RValue* args, int32_t value) {
    CGrid* g = MPGrid_Get(I(args, argc, 0));
    if (g == nullptr) return;
    g->SetRectangle(Coord(args, argc, 1), Coord(args, argc, 2), Coord(args, argc, 3), Coord(args, argc, 4), value);
}
}  // namespace

void F_mp_grid_clear_rectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Rectangle(argc, args, 0); }

void F_mp_grid_add_rectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Rectangle(argc, args, -1); }

void F_mp_grid_add_instances(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    CGrid* g = MPGrid_Get(I(args, argc, 0));
    if (g == nullptr) return;
    const int target = I(args, argc, 1);
    const bool prec = B(args, argc, 2);
    InstanceIterator it;
    // The iterator gets self and other along with the target, so a target can be resolved relative
    // to the calling event.
    it.Init(target, self, other, false);
    // The loop takes the current instance, uses it, then advances. Instances with any of the
    // INSTANCE_FLAGS_INACTIVE bits set are passed over here and leave the grid unchanged.
    for (CInstance* inst = it.Current(); inst != nullptr; it.Next(), inst = it.Current())
        if ((inst->instanceFlags & INSTANCE_FLAGS_INACTIVE) == 0) g->AddInstance(inst, prec);
}

void F_mp_grid_path(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CGrid* g = MPGrid_Get(I(args, argc, 0));
    // The grid is tested before the path, so with both missing the script gets a plain 0 and no
    // error. A missing path alone raises the error and leaves result as it came in.
    if (g == nullptr) {
        SetReal(result, 0);
        return;
    }
    CPath* path = RequirePath(I(args, argc, 1));
    if (path == nullptr) return;
    const bool found = g->FindPath(path, Coord(args, argc, 2), Coord(args, argc, 3), Coord(args, argc, 4),
                                   Coord(args, argc, 5), B(args, argc, 6));
    SetReal(result, found ? 1 : 0);
}

void F_mp_grid_draw(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const CGrid* g = MPGrid_Get(I(args, argc, 0));
    if (g == nullptr) return;
    for (int32_t h = 0; h < g->hcells; ++h)
        for (int32_t v = 0; v < g->vcells; ++v) {
            // Any negative cell counts as blocked for the colour, not just -1; zero and positive
            // values share the other colour.
            const int32_t c = g->GetCell(h, v) < 0 ? 0x0000FF : 0x008000;
            // The corner is worked out in 64 bits before it becomes a float. With a cell width of
            // 100000, column 30000 starts 3000000000 from the left edge, which int32 could not
            // hold.
            const float x1 = static_cast<float>(int64_t{g->left} + int64_t{g->cellWidth} * h);
            const float y1 = static_cast<float>(int64_t{g->top} + int64_t{g->cellHeight} * v);
            Draw_RectangleColour(x1, y1, x1 + static_cast<float>(g->cellWidth), y1 + static_cast<float>(g->cellHeight),
                                 c, c, c, c, false);
        }
}

void F_mp_grid_to_ds_grid(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const CGrid* g = MPGrid_Get(I(args, argc, 0));
    CDS_Grid* ds = g_DsGrids.Get(I(args, argc, 1));
    // Both lookups are tested together before either size is read, because the size check below
    // dereferences both pointers.
    if (g == nullptr || ds == nullptr) {
        Error_Raise("Invalid source or destination grid");
        return;
    }
    // The sizes must match exactly: a 10 x 20 motion grid needs a ds_grid of width 10 and height
    // 20. This lets one pair of loop indices address both grids without further range checks.
    if (ds->width != g->hcells || ds->height != g->vcells) {
        Error_Raise("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
        return;
    }
    for (int32_t h = 0; h < g->hcells; ++h)
        for (int32_t v = 0; v < g->vcells; ++v) {
            RValue value;
            value.kind = VALUE_NUMBER;
            value.flags = 0;
            // The raw cell value is stored as a number, so a blocked cell arrives as -1 and a
            // cleared one as 0.
            value.real = g->GetCell(h, v);
            ds->StoreCell(ds->CellAt(h, v), &value);
        }
}

// ---- stepping and steering ----

namespace {
// The obstacle of the plain forms (all instances, check-all as given) and of
// the _object forms (the named target, check-all true).
MPObstacle Obstacle(int argc, RValue* args, int i, bool objectForm) {
    // The same argument position means two things: a target index in the _object form, a check-all
    // flag in the plain form, where -3 stands for all instances.
    if (objectForm) return {I(args, argc, i), true};
    return {-3, B(args, argc, i)};
}

// The four helpers here each serve a plain and an _object builtin through objectForm. When self is
// not an instance, nothing moves and result keeps its incoming value.
void LinearStep(RValue& result, CInstance* self, int argc, RValue* args, bool objectForm) {
    if (!IsInstance(self)) return;
    SetReal(result, MP_LinearStep(self, F(args, argc, 0), F(args, argc, 1), F(args, argc, 2),
                                  Obstacle(argc, args, 3, objectForm))
                        ? 1
                        : 0);
}

void LinearPath(RValue& result, CInstance* self, int argc, RValue* args, bool objectForm) {
    CPath* path = RequirePath(I(args, argc, 0));
    // The path is looked up before self is tested, so a missing path raises its error even when
    // the caller is not an instance.
    if (path == nullptr || !IsInstance(self)) return;
    SetReal(result, MP_LinearPath(self, path, F(args, argc, 1), F(args, argc, 2), F(args, argc, 3),
                                  Obstacle(argc, args, 4, objectForm))
                        ? 1
                        : 0);
}

void PotentialStep(RValue& result, CInstance* self, int argc, RValue* args, bool objectForm) {
    if (!IsInstance(self)) return;
    SetReal(result, MP_PotentialStep(self, F(args, argc, 0), F(args, argc, 1), F(args, argc, 2),
                                     Obstacle(argc, args, 3, objectForm))
                        ? 1
                        : 0);
}

void PotentialPath(RValue& result, CInstance* self, int argc, RValue* args, bool objectForm) {
    CPath* path = RequirePath(I(args, argc, 0));
    if (path == nullptr || !IsInstance(self)) return;
    // This form takes one more number than the linear path, so the obstacle argument moves from
    // index 4 to 5.
    SetReal(result, MP_PotentialPath(self, path, F(args, argc, 1), F(args, argc, 2), F(args, argc, 3),
                                     F(args, argc, 4), Obstacle(argc, args, 5, objectForm))
                        ? 1
                        : 0);
}
}  // namespace

void F_mp_linear_step(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) { LinearStep(r, s, argc, a, false); }
void F_mp_linear_step_object(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    LinearStep(r, s, argc, a, true);
}
void F_mp_linear_path(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) { LinearPath(r, s, argc, a, false); }
void F_mp_linear_path_object(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    LinearPath(r, s, argc, a, true);
}
void F_mp_potential_settings(RValue&, CInstance*, CInstance*, int argc, RValue* a) {
    // Self is not passed on, so the settings are not tied to the calling instance by this call.
    MP_SetPotentialSettings(F(a, argc, 0), F(a, argc, 1), F(a, argc, 2), B(a, argc, 3));
}
void F_mp_potential_step(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    PotentialStep(r, s, argc, a, false);
}
void F_mp_potential_step_object(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    PotentialStep(r, s, argc, a, true);
}
void F_mp_potential_path(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    PotentialPath(r, s, argc, a, false);
}
void F_mp_potential_path_object(RValue& r, CInstance* s, CInstance*, int argc, RValue* a) {
    PotentialPath(r, s, argc, a, true);
}
