#include "engine/kvArrays2.h"

namespace kv {

Integer TotalCount(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    Integer count = 0;
    for (Integer i = 0; i < sumIndex.Count(); ++i)
        if (items[i] == -1) ++count;
    return count;
}

Cardinal TotalMask(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    const Integer count = std::min<Integer>(sumIndex.Count(), 32);
    Cardinal mask = 0;
    for (Integer i = 0; i < count; ++i)
        if (items[i] == -1) mask |= Cardinal(1) << i;
    return mask;
}

bool HasTotal(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    for (Integer i = 0; i < sumIndex.Count(); ++i)
        if (items[i] == -1) return true;
    return false;
}

Integer LastTotalPosition(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    for (Integer i = sumIndex.Count() - 1; i >= 0; --i)
        if (items[i] == -1) return i;
    return -1;
}

} // namespace kv
