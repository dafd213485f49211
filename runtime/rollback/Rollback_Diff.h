// The state diff report: when the sync test finds that a frame simulated
// twice gave two different states, the session listener hands both to this
// report. It prints to the debug console where the bytes first differ, the
// frame numbers and lengths when they differ, and every instance field,
// variable, array element, struct member and curve value that differs,
// after reading each state back into free-standing instances.
//
// Lines name the instance by its position in the list and its object's name,
// and the value by a path ("varMap.s.varMap.v", "varMap.a[2]"). The base
// value (the state saved when the frame was first simulated) comes first,
// the replayed one second.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/Code_Main.h"

class ZVObjectBase;
class CAnimCurveChannel;
class CCurvePoint;

class StateDiff {
public:
    // With printAll every compared value is printed, equal or not.
    explicit StateDiff(bool printAll = false) : m_printAll(printAll) {}

    // The whole report on two saved states.
    void Compare(const uint8_t* base, uint32_t baseSize, const uint8_t* rollback, int32_t rollbackSize);

    // Two script values of instance position `index` (object `name`).
    void CompareValues(int index, const char* name, const std::string& label, const RValue& o, const RValue& r);
    void CompareObjects(int index, const char* name, const std::string& label, ZVObjectBase* o, ZVObjectBase* r);
    // The own variables of two objects (either may be null: no variables).
    void CompareVariables(int index, const char* name, const std::string& label, ZVObjectBase* o, ZVObjectBase* r);
    void CompareArrays(int index, const char* name, const std::string& label, const RValue& o, const RValue& r);
    void CompareCurve(int index, const char* name, const std::string& label, ZVObjectBase* o, ZVObjectBase* r);
    void CompareChannel(int index, const char* name, const std::string& label, const CAnimCurveChannel* o,
                        const CAnimCurveChannel* r);
    void ComparePoint(int index, const char* name, const std::string& label, const CCurvePoint* o,
                      const CCurvePoint* r);

private:
    // Pairs of instances, fields first, then their variables.
    void CompareInstances(int index, ZVObjectBase* o, ZVObjectBase* r);
    // The leaf comparisons: each prints one line when the two differ.
    void Text(int index, const char* name, const std::string& label, const char* o, const char* r);
    void Int(int index, const char* name, const std::string& label, int32_t o, int32_t r);
    void Unsigned(int index, const char* name, const std::string& label, uint32_t o, uint32_t r);
    void Real(int index, const char* name, const std::string& label, float o, float r);
    void Bits(int index, const char* name, const std::string& label, uint64_t o, uint64_t r);

    bool m_printAll;
    // The arrays and objects reached so far, on each side.
    std::unordered_set<const void*> m_seenBase;
    std::unordered_set<const void*> m_seenRollback;
};
