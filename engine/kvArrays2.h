#pragma once
// Containers and routines of the aggregation. A sum index is an integer list with one member
// index per active dimension of a view, -1 standing for the total of that dimension.

#include "foundation/kvArrays.h"

namespace kv {

// The number of totals (-1 entries) in a sum index.
Integer TotalCount(const TIntegerArray& sumIndex);
// Bit i set when entry i is a total. A view has at most 32 active dimensions; entries beyond
// the 32nd have no bit.
Cardinal TotalMask(const TIntegerArray& sumIndex);
// Whether some entry is a total.
bool HasTotal(const TIntegerArray& sumIndex);
// The position of the last total, or -1.
Integer LastTotalPosition(const TIntegerArray& sumIndex);

} // namespace kv
