// Motion planning: grids of blocked and free cells with a breadth-first
// search that writes its way into a path, straight-line stepping towards a
// goal, and a steering search that turns away from obstacles. The builtins
// (functions/Function/Function_MotionPlanning.cpp) fetch their arguments and
// call these. Main thread only.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// A grid over the room: cell (h, v) is cells[v + h * vcells] (column by
// column); 0 free, -1 blocked, positive values only during a search.
class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    bool InGrid(int32_t h, int32_t v) const { return h >= 0 && h < hcells && v >= 0 && v < vcells; }
    int32_t& Cell(int32_t h, int32_t v) { return cells[v + h * vcells]; }
    // -1 outside the grid.
    int32_t GetCell(int32_t h, int32_t v) const { return InGrid(h, v) ? cells[v + h * vcells] : -1; }
    void SetCell(int32_t h, int32_t v, int32_t value) {
        if (InGrid(h, v)) Cell(h, v) = value;
    }
    void ClearAll();
    // The cells a room rectangle covers (corners in either order, clamped to the grid) take value.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Blocks the cells the instance covers: without prec, or for a mask that
    // is no rotated rectangle, every cell of its box; else those its precise
    // rectangle test meets.
    void AddInstance(CInstance* instance, bool prec);
    // Breadth-first search from the start cell to the goal cell (diagonals
    // only where both orthogonal cells beside them are free), written into
    // the path as start point, cell centres, goal point. False when the start
    // or goal lies outside or on a blocked cell, or no way exists. Every cell
    // is as it was afterwards.
    bool FindPath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool allowDiag);

    int32_t left, top;
    int32_t cellWidth, cellHeight;
    int32_t hcells, vcells;
    int32_t cellCount;
    int32_t* cells;
};

// ---- the grid table (the index is the grid's id) ----

// A new grid with every cell free in the first empty slot (else one more
// slot); its id. The caller has checked the sizes: cell sizes above 0,
// counts at least 0.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight);
// The grid of an id; null for a negative id, one beyond the table or an empty slot.
CGrid* MPGrid_Get(int32_t id);
void MPGrid_Destroy(int32_t id);
// Frees every grid and the table (shutdown).
void MPGrid_FreeAll();
// Existing grids, the highest id holding one (-1 none) and the table's length.
int32_t MPGrid_Count(int32_t* maxIndex, int32_t* allocated);

// ---- stepping and steering ----

// The direction in degrees from (x1, y1) to (x2, y2): 0 right, 90 up, y down.
float MP_PointDirection(float x1, float y1, float x2, float y2);

struct MPPotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float ahead = 3.0f;
    bool onSpot = true;
};
// Each of the first three is raised to at least 1.
void MP_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);
const MPPotentialSettings& MP_GetPotentialSettings();

// The obstacle test of every step: target -3 (all) tests solids only unless
// checkAll, in which case any instance blocks; any other target blocks by meeting it.
struct MPObstacle {
    int target;
    bool checkAll;
};

// One straight step of at most stepSize towards the goal, taken when its end
// is free. True when the goal was within stepSize (moved or not) or self
// already stands on it.
bool MP_LinearStep(CInstance* self, float xgoal, float ygoal, float stepSize, MPObstacle obstacle);
// The straight path of such steps into path; self is left where it was.
bool MP_LinearPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, MPObstacle obstacle);
// One steering step: straight when the goal is within reach, else the first
// free direction turning away from the goal direction in rotation steps.
bool MP_PotentialStep(CInstance* self, float xgoal, float ygoal, float stepSize, MPObstacle obstacle);
// The path of steering steps; fails when it grows longer than factor times
// the straight distance or makes no progress for more than 100 steps in a row.
bool MP_PotentialPath(CInstance* self, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                      MPObstacle obstacle);
