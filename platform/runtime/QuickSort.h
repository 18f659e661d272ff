#pragma once
// The one quicksort of the lists and arrays (TList, TStringList, the foundation's arrays), so that
// all of them leave equal items in the platform's order.
//
// The pivot is followed by index: when a swap moves it, p follows, so the item at p stays the
// pivot through the pass. The scans never leave [l, r] and every pass shrinks the range, so an
// inconsistent comparison (a user's, or one that meets a NaN) can neither read outside the range
// nor loop for ever; for a consistent one the bounds change nothing, since each scan stops at the
// pivot at the latest. The smaller part recurses and the larger one loops, which bounds the depth;
// the parts are disjoint, so the order in which they are sorted does not change the result.

#include <type_traits>

namespace plat {

// compare(i, p): negative, zero or positive for item i before, equal to or after item p.
// exchange(i, j): swaps items i and j; it is never called with i == j.
template <typename Index, typename Compare, typename Exchange>
void QuickSortRange(Index l, Index r, Compare&& compare, Exchange&& exchange) {
    static_assert(std::is_integral_v<Index>);
    using Unsigned = std::make_unsigned_t<Index>;
    while (l < r) {
        Index i = l, j = r;
        Index p = static_cast<Index>((static_cast<Unsigned>(l) + static_cast<Unsigned>(r)) >> 1);
        do {
            while (i < r && compare(i, p) < 0)
                ++i;
            while (j > l && compare(j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j) exchange(i, j);
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - l < r - i) {
            QuickSortRange(l, j, compare, exchange);
            l = i;
        } else {
            QuickSortRange(i, r, compare, exchange);
            r = j;
        }
    }
}

} // namespace plat
