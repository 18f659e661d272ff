// The rank order of a dimension state's flat member list: the order an exchange sort gives
// (see RankOrder). That sort is quadratic and takes minutes on the largest dimensions, so
// this computes the same permutation in O(n log n).
//
// How the exchange sort moves things. Give an unranked member the value +infinity. Pass i holds
// the entry at i and walks right; each entry strictly smaller than the one held is exchanged
// with it. So the entries that move are the strict running minima of the suffix starting at i:
// each goes to the position of the next one, and the smallest (the first occurrence of the
// minimum) goes to i. Entries move right only onto entries of smaller value.
//
// The values therefore end in ascending order, and only the order within a class of equal
// values needs work: the unranked members, and members sharing a rank (copies of ancestors made
// for member groups share the rank of the original). Fix a value v and look only at the entries
// of value <= v, in their current order. Until the class of v is placed, every pass takes out the
// current minimum, which is < v, and its running minima of value <= v are exactly the running
// minima of those entries (an entry > v is never a running minimum after the first entry <= v),
// so a pass acts on them alone. Calling the v-entries U and the smaller ones R, a pass does this:
//   - front R: that R leaves; the U order is unchanged;
//   - front U: the run of U's at the front loses its first U to the slot of the first R after
//     the run (it goes to the back of the run), and one R leaves.
// Once the run exists it stays at the front, so it behaves as a queue: every R that follows the
// first U rotates it by one and then the U's right behind that R join its back. The class's
// final order is the queue after the last R. With g(j) R's between the j-th and (j+1)-th
// U: queue = [u0]; rotate by g(0), push u1; ...; rotate by g(last) for the R's after the last U.
// The passes that place the class itself take its members front first and move no other member
// of the class, so the queue order is the final order.
//
// The R counts come from a Fenwick tree over positions filled class by class in ascending value;
// the queue is replayed backwards over the final slots with another Fenwick tree (undoing a push
// removes the element just before the head), O(log n) per step.

#include <algorithm>
#include <limits>

#include "engine/kvQuarlexDimStatePrivate.h"

namespace kv {

namespace {

// Counts over positions 0..n-1: add one at a position, count up to a position, and find the
// k-th position still counted.
class TFenwick {
public:
    explicit TFenwick(Integer n) : FTree(static_cast<size_t>(n) + 1, 0), FSize(n) {
        FTop = 1;
        while (FTop * 2 <= n)
            FTop *= 2;
    }
    void Add(Integer pos, Integer delta) {
        for (Integer i = pos + 1; i <= FSize; i += i & -i)
            FTree[static_cast<size_t>(i)] += delta;
    }
    // Entries counted at positions 0..pos (0 for pos < 0).
    Integer Prefix(Integer pos) const {
        Integer sum = 0;
        for (Integer i = std::min(pos, FSize - 1) + 1; i > 0; i -= i & -i)
            sum += FTree[static_cast<size_t>(i)];
        return sum;
    }
    // The position of the k-th counted entry, k from 0.
    Integer Find(Integer k) const {
        Integer pos = 0;
        for (Integer step = FTop; step > 0; step /= 2)
            if (pos + step <= FSize && FTree[static_cast<size_t>(pos + step)] <= k) {
                pos += step;
                k -= FTree[static_cast<size_t>(pos)];
            }
        return pos;
    }

private:
    std::vector<Integer> FTree;
    Integer FSize;
    Integer FTop;
};

// The final order of one class: members u[0..c-1] in their original order, gaps[j] the number of
// smaller entries between u[j] and u[j+1] (the last one: after u[c-1]). Writes into out the
// members in their final order.
void QueueOrder(const Integer* u, const Int64* gaps, Integer c, Integer* out) {
    TFenwick alive(c);
    for (Integer i = 0; i < c; ++i)
        alive.Add(i, 1);
    // The final queue read from its head fills slots 0..c-1; head is the rank of the head among
    // the slots still alive while the pushes are undone from the last one.
    Integer size = c;
    Integer head = 0;
    auto undoRotation = [&](Int64 g) {
        head = static_cast<Integer>(((head - g % size) % size + size) % size);
    };
    undoRotation(gaps[c - 1]);
    for (Integer j = c - 1; j >= 1; --j) {
        // u[j] was pushed just before the head.
        const Integer rank = (head - 1 + size) % size;
        const Integer slot = alive.Find(rank);
        out[slot] = u[j];
        alive.Add(slot, -1);
        if (rank < head) --head;
        --size;
        undoRotation(gaps[j - 1]);
    }
    out[alive.Find(0)] = u[0];
}

} // namespace

std::vector<Integer> RankOrder(const std::vector<Integer>& ranks) {
    const Integer n = static_cast<Integer>(ranks.size());
    std::vector<Integer> order(static_cast<size_t>(n));
    for (Integer i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    const bool anyRanked = std::any_of(ranks.begin(), ranks.end(), [](Integer r) { return r >= 0; });
    if (!anyRanked) return order;

    constexpr Int64 unranked = std::numeric_limits<Int64>::max();
    auto value = [&](Integer pos) -> Int64 {
        const Integer r = ranks[static_cast<size_t>(pos)];
        return r >= 0 ? r : unranked;
    };
    // Positions by value, then by position: the classes in the order they end up in. Ranks are
    // mostly positions of a sort, so a count of each rank orders them in linear time.
    const Integer maxRank = *std::max_element(ranks.begin(), ranks.end());
    if (Int64(maxRank) < 4 * Int64(n)) {
        // Bucket maxRank + 1 holds the unranked members.
        std::vector<Integer> starts(static_cast<size_t>(maxRank) + 3, 0);
        auto bucket = [&](Integer pos) {
            const Integer r = ranks[static_cast<size_t>(pos)];
            return static_cast<size_t>(r >= 0 ? r : maxRank + 1);
        };
        for (Integer pos = 0; pos < n; ++pos)
            ++starts[bucket(pos) + 1];
        for (size_t b = 1; b < starts.size(); ++b)
            starts[b] += starts[b - 1];
        for (Integer pos = 0; pos < n; ++pos)
            order[static_cast<size_t>(starts[bucket(pos)]++)] = pos;
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](Integer a, Integer b) { return value(a) < value(b); });
    }

    TFenwick smaller(n);
    std::vector<Int64> gaps;
    std::vector<Integer> members, placed;
    Integer inserted = 0;
    for (Integer b = 0; b < n;) {
        Integer e = b + 1;
        const Int64 v = value(order[static_cast<size_t>(b)]);
        while (e < n && value(order[static_cast<size_t>(e)]) == v)
            ++e;
        const Integer c = e - b;
        if (c > 1) {
            const Integer* u = order.data() + b;
            gaps.assign(static_cast<size_t>(c), 0);
            for (Integer j = 0; j + 1 < c; ++j)
                gaps[static_cast<size_t>(j)] = smaller.Prefix(u[j + 1]) - smaller.Prefix(u[j]);
            gaps[static_cast<size_t>(c - 1)] = inserted - smaller.Prefix(u[c - 1]);
            members.assign(u, u + c);
            placed.assign(static_cast<size_t>(c), 0);
            QueueOrder(members.data(), gaps.data(), c, placed.data());
        }
        for (Integer i = b; i < e; ++i) {
            smaller.Add(order[static_cast<size_t>(i)], 1);
            ++inserted;
        }
        if (c > 1) std::copy(placed.begin(), placed.end(), order.begin() + b);
        b = e;
    }
    return order;
}

} // namespace kv
