// What the data-structure builtin files share: the index error's text, the
// mark-free result, and the macro that marks a builtin's unused context.
#pragma once
#include <utility>

#include "core/ObjectBase.h"
#include "data/DsShared.h"

// Raised for an index that names no live structure of the kind.
inline constexpr const char* kDsNoStructure = "Data structure with index does not exist.";

// The result becomes a copy of the stored value without its nesting marks.
inline void DS_SetMarkFreeResult(RValue& result, const RValue& stored) {
    RValue copy;
    DS_CopyMarkFree(&copy, stored);
    result = std::move(copy);
}

#define TW_UNUSED_CONTEXT \
    (void)self;           \
    (void)other
