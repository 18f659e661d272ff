#pragma once
// Internals of the dimension states shared between their source files.

#include <vector>

#include "foundation/kvCommon.h"

namespace kv {

// The order in which the members of a flat list are put by their sort ranks: entry i of the
// result is the position in the old list of the member that goes to position i. Ranked members
// (rank >= 0) come first in ascending rank; the rest follow. The result is exactly what this
// exchange sort gives, computed in O(n log n):
//     for i in 0 .. n-2, for c in i+1 .. n-1:
//         exchange i and c when rank[c] >= 0 and (rank[i] < 0 or rank[c] < rank[i])
std::vector<Integer> RankOrder(const std::vector<Integer>& ranks);

// The last word of every member order: members the order calls equal keep their flat order
// (the order a sort starts from), so that the same members and comparison always give the same
// order, whatever the sort does with equal items.
inline Integer FlatOrder(Integer index1, Integer index2) {
    return (index1 > index2) - (index1 < index2);
}

} // namespace kv
