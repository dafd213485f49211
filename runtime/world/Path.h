// Paths: control points (x, y, speed factor) built into the computed points an
// instance follows (a polyline, or quadratic curves subdivided to a depth),
// with lengths, position queries and edits; and the path table with names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PathPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f;
};
struct PathComputedPoint {
    float x = 0.0f, y = 0.0f, speed = 0.0f, length = 0.0f;
};

class CPath {
public:
    CPath() = default;

    int AddPoint(float x, float y, float speed);
    void InsertPoint(int n, float x, float y, float speed);
    void ChangePoint(int n, float x, float y, float speed);
    void DeletePoint(int n);
    // Empties both point lists without a rebuild.
    void Clear();
    void Append(const CPath* other);
    // Kind, closed flag, precision and control points of other; rebuilt.
    void Assign(const CPath* other);
    void SetKind(int kind);
    void SetClosed(bool closed);
    void SetPrecision(int precision);
    void Shift(float dx, float dy);
    void Rescale(float sx, float sy);
    void Rotate(float degrees);
    void Mirror();
    void Flip();
    void Reverse();
    void GetCentre(float* cx, float* cy) const;

    int GetNumPoints() const { return static_cast<int>(m_control.size()); }
    int GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    // Control point n; out of range (0, 0, speed 1).
    PathPoint GetPoint(int n) const;
    // The position at t (0 start .. 1 end) along the computed points.
    void GetPosition(float t, float* x, float* y, float* speed) const;
    float GetXAt(float t) const;
    float GetYAt(float t) const;
    float GetSpeedAt(float t) const;
    // Draws the path as one line strip in the draw colour at the draw depth:
    // round(length / 4) vertices (one more when closed) spread evenly over t;
    // relative drawing moves the path's start to (x, y). Nothing for a path
    // of length 2 or less.
    void Draw(float x, float y, bool absolute) const;

    const std::vector<PathComputedPoint>& Computed() const { return m_computed; }
    // Sets the fields as a loaded record gives them: the kind as read, the
    // precision clamped to 0..8.
    void SetLoaded(int kind, bool closed, int precision, std::vector<PathPoint> points);

private:
    void Rebuild();
    void BuildSmooth();
    void Subdivide(int depth, float ax, float ay, float as, float mx, float my, float ms, float bx, float by,
                   float bs);
    void AddComputed(float x, float y, float speed);

    std::vector<PathPoint> m_control;
    std::vector<PathComputedPoint> m_computed;
    int m_kind = 0;
    bool m_closed = true;
    int m_precision = 4;
    float m_length = 0.0f;
};

// ---- the path table ----

// The index of a new empty path named "__newpath<index>".
int Path_Add();
// A copy of an existing path in a new slot; -1 when it does not exist.
int Path_Duplicate(int index);
// Target takes the source's shape (a new path in an empty target slot). False
// for a missing source or a target outside the table; raises "ERROR: Can not
// assign a path to itself!" when both are the same.
bool Path_Assign(int target, int source);
// Frees the path and empties its slot; false when there is none.
bool Path_Delete(int index);
CPath* Path_Get(int index);
bool Path_Exists(int index);
// The first path named exactly name; -1.
int Path_Find(const char* name);
const char* Path_GetName(int index);
int Path_GetCount();
int Path_CountExisting();
