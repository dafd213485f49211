// Animation curves: named channels of control points sampled into a cached
// list of (x, y) pairs (linear, Catmull-Rom or Bezier) and evaluated by
// interpolating between the samples; the curve table; the curve chunk reader.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sequence/TimeLine_Main.h"

class CSequenceParameterTrack;

enum CurveType : int32_t { eCT_Linear = 0, eCT_CatmullRom = 1, eCT_Bezier = 2 };

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0.0f, value = 0.0f;
    float handleInX = 0.0f, handleInY = 0.0f;
    float handleOutX = 0.0f, handleOutY = 0.0f;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    struct Sample {
        float x, y;
    };

    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void RefreshStamp() override;
    void DestroyChildren() override;

    // The value at x (clamped to [0, 1]); 0 with no samples, the one y with one.
    float Evaluate(float x);
    // True when the cache is empty or a point changed since the channel's stamp.
    bool NeedsRecompute();
    // Resamples the points by type; the stamp rises over the points'.
    void Recompute();
    // Recomputes when needed; a recompute gives the channel a fresh stamp.
    void EnsureSamples();
    // Takes the point array (count entries); the old one is freed.
    void SetPoints(CCurvePoint** list, int32_t count);
    void ClearSamples() { sampleCount = 0; }

    char* name = nullptr;
    int32_t type = eCT_Linear;
    int32_t iterations = 16;
    int32_t pointCount = 0;
    CCurvePoint** points = nullptr;
    int32_t sampleCount = 0;
    int32_t sampleCapacity = 0;
    Sample* samples = nullptr;

private:
    void AppendSample(float x, float y);
    void SampleCatmullRom();
    void SampleBezier();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    ~CAnimCurve() override;
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void RefreshStamp() override;
    void DestroyChildren() override;
    void LeaveTables() override;

    // Takes the channel array (count entries); the old one is freed.
    void SetChannels(CAnimCurveChannel** list, int32_t count);
    // Appends the samples of a channel to a row of a parameter track, as
    // (offset + xScale x, yScale y).
    void AppendChannelToRow(CSequenceParameterTrack* track, int32_t channelIndex, int32_t row, float offset,
                            float xScale, float yScale);

    int32_t index = -1;
    char* name = nullptr;
    int32_t channelCount = 0;
    CAnimCurveChannel** channels = nullptr;
    uint8_t fromDataFile = 0;
};

namespace AnimCurveManager {
// A new empty curve in the first empty slot (a collector root while the
// collector is on).
CAnimCurve* CreateCurve();
// Takes the curve out of the table: a root no more (collector on) or destroyed.
void DestroyCurve(CAnimCurve* curve);
// Null outside the table or for an empty slot.
CAnimCurve* GetCurve(int32_t slot);
bool CurveExists(int32_t slot);
const char* GetCurveName(int32_t slot);
// The first curve (slot order) with exactly that name, -1 when none.
int32_t FindCurveByName(const char* name);
// Whether the curve occupies a slot.
bool IsCurve(const CAnimCurve* curve);
// Empties the curve's slot, if it has one, and ends its root (the curve's
// memory is not read unless it stands in the table).
void Forget(CAnimCurve* curve);
int32_t Count();
int32_t Slots();
// Releases every curve (roots removed, or destroyed) and frees the table.
void Clear();
}  // namespace AnimCurveManager
