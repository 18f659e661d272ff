/*
 * Stores a cube's summaries. Cells keyed by a 64-bit code enter a TSummaryArray either one at a
 * time through Merge, which builds an AVL tree of nodes in malloc'd blocks, or whole and already
 * ascending through AssignAscending, which keeps them as parallel arrays. A later Merge turns
 * those arrays into nodes first. MoveIntoTotals or ConvertToTotals then yields a TTotals of
 * ascending values and counts, found by binary search on a key array it shares with the caller.
 * TWideSum keeps exact two's-complement sums over 64-bit limbs, with bit 0 worth 2^-1074, and
 * rounds them once to a double. The two-pass helpers compute statistics and order record IDs by
 * value.
 */
#include "engine/kvArrays2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/kvResStr.h"
#include <cstdlib>
#include <limits>
#include <new>

namespace kv {

// Counts the entries that are -1; an empty array gives 0.
Integer TotalCount(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    Integer count = 0;
    for (Integer i = 0; i < sumIndex.Count(); ++i)
        if (items[i] == -1) ++count;
    return count;
}

// Bit i is set when entry i is -1, for the first 32 entries only, as a Cardinal mask holds 32
// bits; {-1, 3, -1} gives 5.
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

// Scans from the end; -1 when no entry is -1, also for an empty array.
Integer LastTotalPosition(const TIntegerArray& sumIndex) {
    const Integer* items = sumIndex.List();
    for (Integer i = sumIndex.Count() - 1; i >= 0; --i)
        if (items[i] == -1) return i;
    return -1;
}

// ================================================================ exact sums
TExactScale::TExactScale(Integer scale, Integer maxExponent, bool whole)
    : FScale(scale), FMaxExponent(maxExponent), FWhole(whole), FUnit(std::ldexp(1.0, scale)),
      FUp(std::ldexp(1.0, -scale)),
      FLimit(std::ldexp(1.0, std::max<Integer>(maxExponent, 1) - 1022 - scale)) {}

// Picks the unit 2^scale so that count values with exponents up to maxExponent sum, in whole
// units, within about 105 bits.
TExactScale TExactScale::ForValues(Integer maxExponent, Int64 count, Integer lowestBit) {
    // The range of biased exponents of finite doubles.
    maxExponent = std::clamp<Integer>(maxExponent, 0, 0x7FE);
    // Each value is below 2^bound, so all of them together below 2^(bound + bits of count).
    const Integer bound = std::max<Integer>(maxExponent, 1) - 1022;
    // spread is bit_width(count - 1): 1 gives 0, 8 gives 3, 9 gives 4, so count is at most
    // 2^spread.
    const auto spread =
        static_cast<Integer>(std::bit_width(static_cast<UInt64>(std::max<Int64>(count, 1) - 1)));
    // Example: maxExponent 1023, so bound 1, and count 1000, so spread 10, give scale 1 + 10 - 105
    // = -94. The floor of -1022 keeps the unit no finer than that.
    const Integer scale = std::max<Integer>(-1022, bound + spread - 105);
    // The scale is marked whole when lowestBit is at or above it.
    return TExactScale(scale, maxExponent, lowestBit >= scale);
}

// The counter's High part enters as a double number of units and its Low part as an integer number
// of units, both at FScale.
void TExactScale::AddTo(TWideSum& sum, const TExactCounter& counter) const {
    sum.AddScaled(counter.High, FScale);
    sum.Add(static_cast<Int64>(counter.Low), FScale);
}

// ================================================================ wide sums
void TWideSum::Add(Double value) {
    // Infinities and NaNs never enter the limbs; they set flags that are or'ed together, so
    // Rounded can tell two opposite infinities apart from one.
    if (!IsFiniteValue(value)) {
        FSpecial |= std::isnan(value) ? SumNaN : value > 0 ? SumPlusInfinity : SumMinusInfinity;
        return;
    }
    AddScaled(value, 0);
}

// Adds units * 2^scale exactly.
void TWideSum::AddScaled(Double units, Integer scale) {
    // Non-finite units take Add's flag path.
    if (!IsFiniteValue(units)) {
        Add(units);
        return;
    }
    const auto bits = std::bit_cast<UInt64>(units);
    const auto exponent = static_cast<Integer>((bits >> 52) & 0x7FF);
    // Normal doubles carry an implicit leading bit; subnormals (exponent 0) do not.
    UInt64 mantissa = (bits & 0xFFFFFFFFFFFFF) | (UInt64(exponent != 0) << 52);
    // Plus and minus zero add nothing.
    if (mantissa == 0) return;
    // units = mantissa * 2^(max(exponent, 1) - 1075); the bit of 2^-1074 is bit 0.
    Integer bit = std::max<Integer>(exponent, 1) - 1 + scale;
    // Trailing zeros are shifted out so that fewer limbs are touched. Example: 6.0 has exponent
    // 1025 and mantissa 3 * 2^51, which becomes mantissa 3 at bit 1075, that is 3 * 2^1 = 6.
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    bit += zeros;
    // Bits below 2^-1074 are none for a whole number of units of at least that.
    if (bit < 0) {
        // A shift of 64 or more is not defined in C++, so such a mantissa is taken as 0.
        mantissa = -bit < 64 ? mantissa >> -bit : 0;
        bit = 0;
    }
    // The sign is the double's top bit.
    AddAt(bit, mantissa, static_cast<std::int64_t>(bits) < 0);
}

// Adds units * 2^scale. The magnitude comes from unsigned negation, so the most negative Int64 is
// handled too.
void TWideSum::Add(Int64 units, Integer scale) {
    if (units == 0) return;
    const UInt64 magnitude = units < 0 ? UInt64(0) - static_cast<UInt64>(units) : static_cast<UInt64>(units);
    // 2^scale sits at bit scale + 1074, counted from 2^-1074.
    AddAt(std::max<Integer>(scale + 1074, 0), magnitude, units < 0);
}

// Makes limbs first..last exist without changing the value.
void TWideSum::Cover(Integer first, Integer last) {
    // An empty sum simply starts at first with zero limbs.
    if (FLimbs.empty()) {
        FFirst = first;
        FLimbs.assign(static_cast<std::size_t>(last - first + 1), 0);
        return;
    }
    if (first < FFirst) {
        // Zero limbs below leave the value unchanged.
        FLimbs.insert(FLimbs.begin(), static_cast<std::size_t>(FFirst - first), 0);
        FFirst = first;
    }
    const Integer top = FFirst + static_cast<Integer>(FLimbs.size()) - 1;
    if (last > top)
        FLimbs.insert(FLimbs.end(), static_cast<std::size_t>(last - top), Negative() ? ~UInt64(0) : 0);
}

namespace {

// Adds the limbs of x (two's complement, extended above by its sign) at limb at of limbs, up to
// the top; returns whether the sum outgrew the limbs (then the caller adds a sign limb).
bool AddLimbs(std::vector<UInt64>& limbs, std::size_t at, const UInt64* x, std::size_t count, bool negative) {
    // The top limb's sign before the addition, used to detect overflow.
    const bool before = static_cast<std::int64_t>(limbs.back()) < 0;
    // Beyond its own limbs, x continues as its sign extension.
    const UInt64 extension = negative ? ~UInt64(0) : 0;
    UInt64 carry = 0;
    for (std::size_t j = at; j < limbs.size(); ++j) {
        const std::size_t i = j - at;
        // Beyond x the rest of the limbs stay as they are once the extension and the carry
        // together add nothing (0 and 0, or all ones and 1).
        if (i >= count && (negative ? carry != 0 : carry == 0)) break;
        // Example: the top limb 0x7FFF...F plus 1 becomes 0x8000...0. Both operands were
        // non-negative but the result reads as negative, so the function returns true.
        const UInt64 y = i < count ? x[i] : extension;
        const UInt64 s = limbs[j] + y;
        const UInt64 t = s + carry;
        // The carry out of either of the two additions; at most one of them can carry.
        carry = UInt64(s < y) | UInt64(t < carry);
        limbs[j] = t;
    }
    const bool after = static_cast<std::int64_t>(limbs.back()) < 0;
    // Overflow is possible only when both operands share a sign and the top limb's sign then
    // flips. The caller restores the value by pushing one more limb with the old sign.
    return before == negative && after != before;
}

} // namespace

// Adds magnitude * 2^bit, with bit counted from 2^-1074 and never negative here.
void TWideSum::AddAt(Integer bit, UInt64 magnitude, bool negative) {
    if (magnitude == 0) return;
    // Example: bit 70 gives limb 1 and shift 6.
    const Integer limb = bit >> 6, shift = bit & 63;
    // The magnitude is split across two limbs. With shift 0, shifting right by 64 would not be
    // defined, so the high limb is then 0.
    UInt64 x[2] = {magnitude << shift, shift != 0 ? magnitude >> (64 - shift) : 0};
    if (negative) {
        // Two's-complement negation across 128 bits; the carry reaches the high limb only when the
        // low limb was 0.
        x[0] = ~x[0] + 1;
        x[1] = ~x[1] + UInt64(x[0] == 0);
    }
    // One limb above the value's two keeps the sign.
    Cover(limb, limb + 2);
    const bool before = Negative();
    // The offset of the value's first limb within FLimbs.
    if (AddLimbs(FLimbs, static_cast<std::size_t>(limb - FFirst), x, 2, negative))
        FLimbs.push_back(before ? ~UInt64(0) : 0);
}

// Adds another wide sum: its flags are or'ed in and its limbs are added at their own places.
void TWideSum::Add(const TWideSum& other) {
    FSpecial |= other.FSpecial;
    if (other.FLimbs.empty()) return;
    const auto count = static_cast<Integer>(other.FLimbs.size());
    // Covers up to one limb above other's top, leaving room for the sign.
    Cover(other.FFirst, other.FFirst + count);
    const bool before = Negative();
    if (AddLimbs(FLimbs, static_cast<std::size_t>(other.FFirst - FFirst), other.FLimbs.data(),
                 other.FLimbs.size(), other.Negative()))
        FLimbs.push_back(before ? ~UInt64(0) : 0);
    // Trim here keeps repeated additions from growing the limbs.
    Trim();
}

// Drops redundant limbs and moves FFirst up, so the value (limbs times 2^(64 * FFirst)) stays the
// same.
void TWideSum::Trim() {
    // Sign limbs above the first that holds the sign, zero limbs below the lowest bit.
    while (FLimbs.size() >= 2) {
        const UInt64 top = FLimbs.back();
        const bool below = static_cast<std::int64_t>(FLimbs[FLimbs.size() - 2]) < 0;
        // The top limb is redundant when it equals the sign extension of the limb below. {5, 0}
        // loses its 0, and {x, all ones} loses its top when x's top bit is set.
        if (!(top == 0 && !below) && !(top == ~UInt64(0) && below)) break;
        FLimbs.pop_back();
    }
    std::size_t zeros = 0;
    while (zeros < FLimbs.size() && FLimbs[zeros] == 0)
        ++zeros;
    // A sum whose limbs are all zero becomes the empty sum at FFirst 0.
    if (zeros == FLimbs.size()) {
        FLimbs.clear();
        FFirst = 0;
        return;
    }
    FLimbs.erase(FLimbs.begin(), FLimbs.begin() + static_cast<std::ptrdiff_t>(zeros));
    FFirst += static_cast<Integer>(zeros);
}

// The nearest double to the exact sum, with ties rounded to even.
Double TWideSum::Rounded() const {
    // Flags win over the limbs: NaN, or both infinities, give NaN; otherwise the one infinity
    // seen.
    if (FSpecial != 0) {
        if ((FSpecial & SumNaN) != 0 ||
            (FSpecial & (SumPlusInfinity | SumMinusInfinity)) == (SumPlusInfinity | SumMinusInfinity))
            return std::numeric_limits<Double>::quiet_NaN();
        return (FSpecial & SumPlusInfinity) != 0 ? std::numeric_limits<Double>::infinity()
                                                 : -std::numeric_limits<Double>::infinity();
    }
    // The magnitude, in limbs of the same places.
    std::vector<UInt64> m = FLimbs;
    const bool negative = Negative();
    // Negates the copy to get the magnitude; the carry runs on while a limb becomes 0.
    if (negative) {
        UInt64 carry = 1;
        for (UInt64& limb : m) {
            limb = ~limb + carry;
            carry = UInt64(carry != 0 && limb == 0);
        }
    }
    auto top = static_cast<Integer>(m.size()) - 1;
    while (top >= 0 && m[static_cast<std::size_t>(top)] == 0)
        --top;
    // An empty or zero sum gives +0.
    if (top < 0) return 0;
    // The 64 bits from bit b on (bit 0 is worth 2^-1074).
    auto field = [&](Integer b) -> UInt64 {
        // Limbs outside the copy read as 0, so a field may reach past either end.
        const Integer r = (b >> 6) - FFirst, shift = b & 63;
        auto limb = [&](Integer i) {
            return i >= 0 && i < static_cast<Integer>(m.size()) ? m[static_cast<std::size_t>(i)] : 0;
        };
        return shift == 0 ? limb(r) : (limb(r) >> shift) | (limb(r + 1) << (64 - shift));
    };
    // The absolute position of the highest set bit. Example: FFirst 17 with a top limb of 6 gives
    // 64 * 17 + 63 - 61 = 1090.
    const Integer high = 64 * (FFirst + top) + 63 - std::countl_zero(m[static_cast<std::size_t>(top)]);
    // Down to 2^-1074 every sum of fewer than 54 bits is a double as it is.
    const Integer low = std::max<Integer>(high - 52, 0);
    UInt64 kept = field(low) & ((UInt64(1) << 53) - 1);
    bool half = false, below = false;
    if (low > 0) {
        const Integer b = low - 1;
        // half is the first dropped bit, and below is whether any lower bit is set.
        half = (field(b) & 1) != 0;
        const Integer r = (b >> 6) - FFirst;
        // Limbs entirely below the limb holding bit b.
        for (Integer i = 0; i < r && !below; ++i)
            below = m[static_cast<std::size_t>(i)] != 0;
        // Bits below b within its own limb.
        if (!below && r >= 0 && r < static_cast<Integer>(m.size()))
            below = (m[static_cast<std::size_t>(r)] & ((UInt64(1) << (b & 63)) - 1)) != 0;
        // Rounds up when above half, or at an exact half when kept is odd. kept may reach 2^53,
        // which ldexp still places exactly.
        kept += UInt64(half && (below || (kept & 1) != 0));
    }
    // Whole multiples of a power of two within range are exact; beyond it an infinity.
    const Double value = std::ldexp(static_cast<Double>(kept), low - 1074);
    return negative ? -value : value;
}

// ================================================================ TSummaryArray
TSummaryArray::TSummaryArray() = default;

// Clear also frees the node blocks.
TSummaryArray::~TSummaryArray() {
    Clear();
}

// Blocks come from malloc and are freed with free; node destructors never run. Afterwards both the
// tree and the ascending arrays are empty.
void TSummaryArray::Clear() {
    for (Integer i = 0; i < FBlocks.Count(); ++i)
        std::free(FBlocks.List()[i]);
    FBlocks.Clear();
    FRoot = -1;
    FNodeCount = 0;
    FCached = -1;
    FCurrentBlock = nullptr;
    FPosition = 0;
    FAscendingCodes.Clear();
    FAscendingValues.Clear();
    FAscendingResiduals.Clear();
    FAscendingCounts.Clear();
    FAscendingWide.clear();
}

// Nodes are packed NodesPerBlock to a block, and a block is allocated whenever the slot wraps to
// 0. The result is the node's index, which every link uses.
Integer TSummaryArray::NewNode(Int64 code, Double value, Integer count) {
    const Integer n = FNodeCount;
    // The count is checked before it is incremented.
    if (n == std::numeric_limits<Integer>::max()) LowCapacityError();
    const Integer slot = n % NodesPerBlock;
    if (slot == 0) {
        void* block = std::malloc(BlockSize);
        if (block == nullptr) throw std::bad_alloc();
        // The block is freed if recording it throws, so it is not lost.
        try {
            FBlocks.Add(block);
        } catch (...) {
            std::free(block);
            throw;
        }
        FCurrentBlock = static_cast<TSummaryNode*>(block);
    }
    TSummaryNode& node = FCurrentBlock[slot];
    node.Code = code;
    node.Count = count;
    // Merges counts how many inputs went into the node.
    node.Merges = 1;
    node.Value = value;
    // -1 marks a missing child.
    node.Larger = -1;
    node.Smaller = -1;
    node.Balance = 0;
    ++FNodeCount;
    return n;
}

// Binary search over the ascending arrays while they exist; otherwise a walk down the tree. When
// the code is absent it returns false and leaves value and count as they were.
bool TSummaryArray::Find(Int64 code, Double& value, Integer& count) const {
    if (FAscendingCodes.Count() > 0) {
        const Int64* first = FAscendingCodes.List();
        const Int64* last = first + FAscendingCodes.Count();
        const Int64* it = std::lower_bound(first, last, code);
        if (it == last || *it != code) return false;
        const auto at = it - first;
        value = FAscendingValues.List()[at];
        count = FAscendingCounts.List()[at];
        return true;
    }
    Integer p = FRoot;
    while (p >= 0) {
        const TSummaryNode& node = Node(p);
        if (code < node.Code)
            p = node.Smaller;
        else if (code > node.Code)
            p = node.Larger;
        else {
            value = node.Value;
            count = node.Count;
            return true;
        }
    }
    return false;
}

void TSummaryArray::Merge(Int64 code, Double value, Integer count) {
    // Any ascending arrays become nodes first, so the merge sees every cell.
    MakeNodes();
    // FCached is the node last merged or inserted, so runs of the same code skip the walk.
    if (FCached >= 0) {
        TSummaryNode& cached = Node(FCached);
        if (cached.Code == code) {
            cached.Value += value;
            cached.Count += count;
            ++cached.Merges;
            return;
        }
    }
    // The first cell becomes the root.
    if (FRoot < 0) {
        FRoot = NewNode(code, value, count);
        FCached = FRoot;
        return;
    }
    // Insertion with one rebalancing point s (the deepest node on the path whose balance is not
    // 0) and its parent t.
    Integer t = -1, s = FRoot, p = FRoot, q;
    for (;;) {
        TSummaryNode& node = Node(p);
        if (code < node.Code) {
            q = node.Smaller;
            if (q < 0) {
                q = NewNode(code, value, count);
                Node(p).Smaller = q;
                break;
            }
        } else if (code > node.Code) {
            q = node.Larger;
            if (q < 0) {
                q = NewNode(code, value, count);
                Node(p).Larger = q;
                break;
            }
        } else {
            // An equal code merges into its node, and the tree's shape is unchanged.
            node.Value += value;
            node.Count += count;
            ++node.Merges;
            FCached = p;
            return;
        }
        // A new node has balance 0, so only nodes already on the path can become s.
        if (Node(q).Balance != 0) {
            t = p;
            s = q;
        }
        p = q;
    }
    FCached = q;
    TSummaryNode& sNode = Node(s);
    // a is the side of s the new node went to: -1 for smaller, 1 for larger.
    const Integer a = code < sNode.Code ? -1 : 1;
    const Integer r = a < 0 ? sNode.Smaller : sNode.Larger;
    // Nodes between s and the new node all had balance 0, since s is the deepest non-zero one;
    // each now leans toward the new node.
    for (p = r; p != q;) {
        TSummaryNode& node = Node(p);
        if (code < node.Code) {
            node.Balance = -1;
            p = node.Smaller;
        } else {
            node.Balance = 1;
            p = node.Larger;
        }
    }
    // s was balanced and now leans a; no rotation is needed.
    if (sNode.Balance == 0) {
        sNode.Balance = a;
        return;
    }
    // s leaned the other way and is now balanced.
    if (sNode.Balance == -a) {
        sNode.Balance = 0;
        return;
    }
    // s now leans two levels to side a and is rotated.
    TSummaryNode& rNode = Node(r);
    Integer top;
    // r leans the same way: a single rotation makes r the top, and both nodes end balanced.
    if (rNode.Balance == a) {
        if (a < 0) {
            sNode.Smaller = rNode.Larger;
            rNode.Larger = s;
        } else {
            sNode.Larger = rNode.Smaller;
            rNode.Smaller = s;
        }
        sNode.Balance = 0;
        rNode.Balance = 0;
        top = r;
    } else {
        // Otherwise r's inner child p becomes the top of a double rotation.
        p = a < 0 ? rNode.Larger : rNode.Smaller;
        TSummaryNode& pNode = Node(p);
        if (a < 0) {
            rNode.Larger = pNode.Smaller;
            pNode.Smaller = r;
            sNode.Smaller = pNode.Larger;
            pNode.Larger = s;
        } else {
            rNode.Smaller = pNode.Larger;
            pNode.Larger = r;
            sNode.Larger = pNode.Smaller;
            pNode.Smaller = s;
        }
        // If p leaned a, s gets p's shorter subtree on side a and leans -a, while r is balanced;
        // if p leaned -a, the reverse holds.
        if (pNode.Balance == a) {
            sNode.Balance = -a;
            rNode.Balance = 0;
        } else if (pNode.Balance == 0) {
            sNode.Balance = 0;
            rNode.Balance = 0;
        } else {
            sNode.Balance = 0;
            rNode.Balance = a;
        }
        pNode.Balance = 0;
        top = p;
    }
    // The new top takes s's place, under t or as the root.
    if (t < 0)
        FRoot = top;
    else if (Node(t).Larger == s)
        Node(t).Larger = top;
    else
        Node(t).Smaller = top;
}

// On an empty array the cells are copied into the ascending arrays and no nodes are built. The
// codes are taken as ascending without a check, and Find's binary search relies on that.
void TSummaryArray::AssignAscending(Integer count, const Int64* codes, const Double* values,
                                    const Integer* counts) {
    // FNodeCount is also non-zero while ascending arrays are held, so a second assignment merges,
    // and Merge first turns the held arrays into nodes.
    if (FRoot >= 0 || FNodeCount > 0 || count <= 0) {
        for (Integer i = 0; i < count; ++i)
            Merge(codes[i], values[i], counts[i]);
        return;
    }
    if (count > std::numeric_limits<Integer>::max() - 1) LowCapacityError();
    const auto n = static_cast<std::size_t>(count);
    FAscendingCodes.SetCount(count);
    FAscendingValues.SetCount(count);
    FAscendingCounts.SetCount(count);
    std::copy_n(codes, n, FAscendingCodes.List());
    std::copy_n(values, n, FAscendingValues.List());
    std::copy_n(counts, n, FAscendingCounts.List());
    // FNodeCount counts cells in either form.
    FNodeCount = count;
}

void TSummaryArray::AssignAscending(std::vector<Int64>&& codes, std::vector<Double>&& values,
                                    std::vector<Integer>&& counts) {
    // Only the shortest vector's length is used. The elements are copied, so the vectors keep
    // them.
    const std::size_t n = std::min({codes.size(), values.size(), counts.size()});
    if (n > static_cast<std::size_t>(std::numeric_limits<Integer>::max() - 1)) LowCapacityError();
    AssignAscending(static_cast<Integer>(n), codes.data(), values.data(), counts.data());
}

void TSummaryArray::AssignAscending(TInt64Array& codes, TDoubleArray& values, TIntegerArray& counts) {
    TDoubleArray residuals;
    // An empty residual array means no residuals.
    AssignAscending(codes, values, residuals, counts);
}

void TSummaryArray::AssignAscending(TInt64Array& codes, TDoubleArray& values, TDoubleArray& residuals,
                                    TIntegerArray& counts, std::vector<TWideSum>&& wide) {
    const Integer n = std::min({codes.Count(), values.Count(), counts.Count()});
    // Unequal lengths, or an array that is not empty, fall back to copying or merging. Only values
    // and counts pass on there, and the caller's arrays are cleared so that they end empty either
    // way.
    if (FRoot >= 0 || FNodeCount > 0 || n == 0 || codes.Count() != n || values.Count() != n ||
        counts.Count() != n || (residuals.Count() != 0 && residuals.Count() != n)) {
        AssignAscending(n, codes.List(), values.List(), counts.List());
        codes.Clear();
        values.Clear();
        residuals.Clear();
        counts.Clear();
        return;
    }
    FAscendingCodes.Clear();
    FAscendingValues.Clear();
    FAscendingResiduals.Clear();
    FAscendingCounts.Clear();
    // Each held array is cleared and then swapped with the caller's, so the caller's arrays end
    // empty.
    FAscendingCodes.SwapItems(codes);
    FAscendingValues.SwapItems(values);
    FAscendingResiduals.SwapItems(residuals);
    FAscendingCounts.SwapItems(counts);
    FAscendingWide = std::move(wide);
    FNodeCount = n;
}

// Turns the ascending arrays into nodes 0..count-1 in the same order, then links them by index
// into a balanced tree. Residuals and wide sums are dropped.
void TSummaryArray::MakeNodes() {
    if (FAscendingCodes.Count() == 0) return;
    TInt64Array codes;
    TDoubleArray values;
    TIntegerArray counts;
    codes.SwapItems(FAscendingCodes);
    values.SwapItems(FAscendingValues);
    counts.SwapItems(FAscendingCounts);
    FAscendingResiduals.Clear();
    FAscendingWide.clear();
    // Arrays are held only when no nodes existed, so numbering restarts at 0 in fresh blocks.
    FNodeCount = 0;
    const Integer count = codes.Count();
    for (Integer i = 0; i < count; ++i)
        NewNode(codes.List()[i], values.List()[i], counts.List()[i]);
    FRoot = LinkBalanced(0, count);
    FCached = -1;
}

// Links nodes first..first+count-1 with the middle node as root. Example: count 4 gives smaller 2,
// larger 1 and root first + 2.
Integer TSummaryArray::LinkBalanced(Integer first, Integer count) {
    if (count <= 0) return -1;
    const Integer smaller = count / 2, larger = count - 1 - smaller;
    const Integer root = first + smaller;
    TSummaryNode& node = Node(root);
    node.Smaller = LinkBalanced(first, smaller);
    node.Larger = LinkBalanced(root + 1, larger);
    // A tree built this way from k nodes is bit_width(k) levels high, so the difference is the
    // balance. For count 4 it is 1 - 2 = -1.
    node.Balance = static_cast<Integer>(std::bit_width(static_cast<unsigned>(larger))) -
                   static_cast<Integer>(std::bit_width(static_cast<unsigned>(smaller)));
    return root;
}

// Returns a TTotals that the caller owns, and leaves the array empty.
TTotals* TSummaryArray::MoveIntoTotals(TInt64Array* keys) {
    // Cells given in ascending order whose totals would be a copy of them, in the order given:
    // onto empty keys, or onto keys already as long (those are taken as they are).
    const Integer n = FAscendingCodes.Count();
    // Otherwise the cells are converted by copying: when there are no ascending arrays, when they
    // disagree with FNodeCount, or when the keys are shorter but not empty.
    if (n == 0 || n != FNodeCount || (keys != nullptr && keys->Count() > 0 && keys->Count() < n)) {
        TTotals* totals = ConvertToTotals(keys);
        Clear();
        return totals;
    }
    auto totals = std::make_unique<TTotals>(keys);
    // Empty keys take the codes. Keys at least n long stay as given, and the values are matched to
    // them by position.
    if (keys != nullptr && keys->Count() == 0) keys->SwapItems(FAscendingCodes);
    totals->Values()->SwapItems(FAscendingValues);
    totals->Residuals()->SwapItems(FAscendingResiduals);
    totals->Wide() = std::move(FAscendingWide);
    totals->Counts()->SwapItems(FAscendingCounts);
    Clear();
    return totals.release();
}

// Does not clear the array; MoveIntoTotals does that.
TTotals* TSummaryArray::ConvertToTotals(TInt64Array* keys) {
    auto totals = std::make_unique<TTotals>(keys);
    if (FAscendingCodes.Count() > 0) {
        // The cells in the order the walk of the nodes would give them.
        const Integer n = FNodeCount;
        // Residuals are carried only when there is one for every cell.
        const bool residual = FAscendingResiduals.Count() == n;
        totals->Values()->SetCount(n);
        if (residual) {
            totals->Residuals()->SetCount(n);
            totals->Wide() = FAscendingWide;
        }
        totals->Counts()->SetCount(n);
        // Keys shorter than the cells receive the codes. Keys at least as long are used as given,
        // with values placed by position.
        const bool fill = keys != nullptr && keys->Count() < n;
        // Empty keys: straight copies in the same order.
        if (fill && keys->Count() == 0) {
            keys->SetCount(n);
            std::copy_n(FAscendingCodes.List(), n, keys->List());
            std::copy_n(FAscendingValues.List(), n, totals->Values()->List());
            if (residual) std::copy_n(FAscendingResiduals.List(), n, totals->Residuals()->List());
            std::copy_n(FAscendingCounts.List(), n, totals->Counts()->List());
            return totals.release();
        }
        Double* values = totals->Values()->List();
        Double* residuals = residual ? totals->Residuals()->List() : nullptr;
        Integer* counts = totals->Counts()->List();
        Integer position = 0;
        for (Integer i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Each value goes to the position that the key array's Add returns for its code.
            if (fill) position = keys->Add(FAscendingCodes.List()[at]);
            // Positions at or past n are skipped.
            if (position < n) {
                values[position] = FAscendingValues.List()[at];
                if (residual) residuals[position] = FAscendingResiduals.List()[at];
                counts[position] = FAscendingCounts.List()[at];
            }
            ++position;
        }
        FPosition = position;
        return totals.release();
    }
    // No nodes: the totals stay empty.
    if (FRoot < 0) return totals.release();
    totals->Values()->SetCount(FNodeCount);
    totals->Counts()->SetCount(FNodeCount);
    Double* values = totals->Values()->List();
    Integer* counts = totals->Counts()->List();
    const bool fill = keys != nullptr && keys->Count() < FNodeCount;
    // Codes come in ascending order, so an empty key array is filled by appending.
    const bool append = fill && keys->Count() == 0;
    Int64* appended = nullptr;
    if (append) {
        keys->SetCount(FNodeCount);
        appended = keys->List();
    }
    // An AVL tree of fewer than 2^31 nodes is less than 64 levels deep.
    Integer stack[64];
    Integer depth = 0;
    Integer p = FRoot;
    FPosition = 0;
    // In-order walk with an explicit stack: go down the smaller side, visit, then go to the larger
    // side, which yields ascending codes.
    while (p >= 0 || depth > 0) {
        while (p >= 0) {
            stack[depth++] = p;
            p = Node(p).Smaller;
        }
        p = stack[--depth];
        const TSummaryNode& node = Node(p);
        if (append) {
            appended[FPosition] = node.Code;
        } else if (fill) {
            FPosition = keys->Add(node.Code);
        }
        if (FPosition < FNodeCount) {
            values[FPosition] = node.Value;
            counts[FPosition] = node.Count;
        }
        ++FPosition;
        p = node.Larger;
    }
    return totals.release();
}

// ================================================================ TTotals
TTotals::TTotals(TInt64Array* keys) : FKeys(keys) {}

TTotals::~TTotals() {
    Clear();
}

// Also clears the key array it points to, which the caller shares; the array itself is not
// deleted.
void TTotals::Clear() {
    FValues.Clear();
    FResiduals.Clear();
    FWide.clear();
    FCounts.Clear();
    FStatistics.reset();
    FStatisticsComputed = false;
    if (FKeys != nullptr) FKeys->Clear();
}

// Binary search over the shorter of the keys and the values, so the keys must be ascending; -1
// when there are no keys or the code is absent.
Integer TTotals::IndexOf(Int64 code) const {
    if (FKeys == nullptr) return -1;
    const Int64* keys = FKeys->List();
    Integer lo = 0, hi = std::min(FKeys->Count(), FValues.Count()) - 1;
    while (lo <= hi) {
        const Integer mid = lo + (hi - lo) / 2;
        if (keys[mid] < code)
            lo = mid + 1;
        else if (keys[mid] > code)
            hi = mid - 1;
        else
            return mid;
    }
    return -1;
}

// A cell holding an empty value counts as absent. values is nil unless statistics exist and cover
// the index.
bool TTotals::Find(Int64 code, Double& value, Integer& count, PFunctionValues& values) const {
    values = nullptr;
    const Integer index = IndexOf(code);
    if (index < 0) return false;
    const Double v = FValues.List()[index];
    if (IsEmptyValue(v)) return false;
    value = v;
    count = FCounts.List()[index];
    if (FStatistics && index < FStatistics->Count())
        values = static_cast<PFunctionValues>(FStatistics->GetItemPtr(index));
    return true;
}

// Residuals are dropped when all of them are zero; an empty array stays empty.
void TTotals::DropZeroResiduals() {
    const Double* residuals = FResiduals.List();
    if (std::all_of(residuals, residuals + FResiduals.Count(), [](Double r) { return r == 0; }))
        FResiduals.Clear();
}

// Replaces any previous statistics, with one record per value.
TRecordArray* TTotals::CreateStatistics() {
    FStatistics =
        std::make_unique<TRecordArray>(FValues.Count(), static_cast<Integer>(sizeof(TFunctionValues)));
    return FStatistics.get();
}

void TTotals::FreeStatistics() {
    FStatistics.reset();
    FStatisticsComputed = false;
}

// ================================================================ TTotalLines
TTotalLines::TTotalLines() {
    // Masks are kept sorted, and a duplicate mask is not added twice.
    FMasks.SetDuplicates(TDuplicates::dupIgnore);
    FMasks.SetSorted(true);
}

void TTotalLines::Clear() {
    TObjectArray::Clear();
    FMasks.Clear();
}

Integer TTotalLines::IndexOfMask(Cardinal mask) const {
    Integer index;
    return FMasks.Find(mask, index) ? index : -1;
}

// The index must also fall within the items.
TObject* TTotalLines::FindLine(Cardinal mask) const {
    const Integer index = IndexOfMask(mask);
    return index >= 0 && index < Count() ? GetItem(index) : nullptr;
}

// Masks and items stay parallel: a mask and its item share one index.
Integer TTotalLines::InsertLine(Cardinal mask, TObject* item) {
    Integer index;
    if (FMasks.Find(mask, index)) {
        // A mask already here keeps its place; the old item gives way to the new one.
        delete GetItem(index);
        PutItem(index, item);
        return index;
    }
    // The index Find gives for a missing mask is where it goes, in both lists at once.
    FMasks.InsertAt(index, mask);
    InsertAt(index, item);
    return index;
}

} // namespace kv

// ================================================================ two-pass statistics
namespace kv {

// ---------------------------------------------------------------- TDoTwoPassHelper
TDoTwoPassHelper::TDoTwoPassHelper(Integer n, Double mean, const TOnCalcAggregateFunctionEvent& onCalc,
                                   Integer customCount, TObject* owner)
    : FN(n), FMean(mean), FCustomCount(std::max<Integer>(customCount, 0)), FOwner(owner),
      FMedianPos((n + 1) / 2) {
    // Values are kept only when custom functions are asked for, at most n of them.
    if (FCustomCount > 0) {
        FOnCalc = onCalc;
        FValues = std::make_unique<TDoubleArray>();
        FValues->SetCapacity(std::max<Integer>(n, 0));
    }
}

void TDoTwoPassHelper::Add(Double value, Integer recordID) {
    // Consecutive values of the same non-negative record ID count once; negative IDs always count.
    if (recordID >= 0 && recordID == FLastRecordID) return;
    FLastRecordID = recordID;
    // The values kept are capped at FN.
    if (FValues && FReceived < FN) FValues->Add(value);
    ++FReceived;
    // The first value seeds both the minimum and the maximum.
    if (FReceived == 1) FMin = FMax = value;
    // The value at position (n + 1) / 2, averaged with the next for an even n, is the median only
    // if values arrive in ascending order. Example: n = 4 averages the 2nd and 3rd values.
    if (FReceived == FMedianPos)
        FMedian = value;
    else if (FReceived == FMedianPos + 1 && FN % 2 == 0)
        FMedian = (value + FMedian) / 2;
    if (value < FMin) FMin = value;
    if (!(value <= FMax)) FMax = value;
    // Each product is rounded to double on its own, so the sums do not depend on how the
    // compiler would otherwise contract them.
    const Double d = value - FMean;
    const Double d2 = d * d;
    const Double d3 = d * d2;
    const Double d4 = d * d3;
    FSumAbs += std::fabs(d);
    FS1 += d;
    FS2 += d2;
    FS3 += d3;
    FS4 += d4;
}

void TDoTwoPassHelper::CheckReceived() const {
    // Fewer or more values than n were announced means the passes disagree.
    if (FReceived != FN) throw Exception(LoadResString(_kvInternalCalcError));
}

void TDoTwoPassHelper::WriteResultValues(TFunctionValues* values) const {
    CheckReceived();
    // With no values, the record is left as it was.
    if (FReceived == 0) return;
    values->Min = FMin;
    values->Max = FMax;
    values->Median = FMedian;
    if (FN < 2) {
        values->Variance = values->Skewness = values->Kurtosis = values->MeanAbsDev = 0;
    } else {
        const Double n = FN;
        // S1 is the sum of the deviations from the first pass's mean, zero but for that mean's
        // rounding; subtracting its share makes the variance exact to the rounding of S2.
        const Double variance = (FS2 - FS1 * FS1 / n) / (n - 1);
        values->Variance = variance;
        values->MeanAbsDev = FSumAbs / n;
        if (variance != 0) {
            // Skewness is S3 / (n * sd^3), and kurtosis is S4 / (n * variance^2) - 3, both using
            // the n - 1 variance. Example: 1, 2, 3 with mean 2 give S2 2, variance 1, skewness 0,
            // kurtosis 2/3 - 3 and mean absolute deviation 2/3.
            values->Skewness = FS3 / (std::sqrt(variance) * (variance * n));
            values->Kurtosis = FS4 / (variance * (variance * n)) - 3;
        } else {
            values->Skewness = values->Kurtosis = 0;
        }
    }
    Double* customs[] = {&values->Custom1, &values->Custom2, &values->Custom3, &values->Custom4,
                         &values->Custom5};
    // There are at most five custom slots.
    const Integer customCount = std::min<Integer>(FCustomCount, 5);
    for (Integer i = 0; i < customCount; ++i) {
        Double result = 0;
        // Without a handler the slot is 0, and the handler's emptyCell is not used.
        if (FOnCalc) {
            bool emptyCell = false;
            FOnCalc(FOwner, static_cast<TFunction>(static_cast<int>(TFunction::stCustom1) + i), FValues.get(),
                    emptyCell, result);
        }
        *customs[i] = result;
    }
}

// nil when no values were received.
std::unique_ptr<TFunctionValues> TDoTwoPassHelper::ResultValues() const {
    CheckReceived();
    if (FReceived == 0) return nullptr;
    auto values = std::make_unique<TFunctionValues>();
    WriteResultValues(values.get());
    return values;
}

// ---------------------------------------------------------------- TTwoPassDataArray
namespace {

// Doubles as unsigned numbers of the same order: 0.0 and -0.0 are one key, every NaN one key
// above infinity.
UInt64 OrderKey(Double value) {
    // Maps -0.0 to 0.0 so both get one key.
    if (value == 0) value = 0;
    if (std::isnan(value)) return UInt64(0xFFF8000000000000);
    const auto bits = std::bit_cast<UInt64>(value);
    // Negative values have every bit flipped, so a larger magnitude gives a smaller key.
    // Non-negative values get the sign bit set, which places them above all negatives.
    return (bits & UInt64(0x8000000000000000)) != 0 ? ~bits : bits | UInt64(0x8000000000000000);
}

} // namespace

void TTwoPassDataArray::Clear() {
    // shrink_to_fit also releases the storage.
    FItems.clear();
    FItems.shrink_to_fit();
}

void TTwoPassDataArray::Add(Double value, Integer recordID) {
    FItems.push_back({OrderKey(value), recordID});
}

// Sorts the record IDs by their values' keys and writes each ID, followed by a zero Integer, into
// an 8-byte item of records.
void TTwoPassDataArray::ConvertToArrays(TRecordArray* records) {
    const size_t count = FItems.size();
    if (records->ItemSize() != 8) GeneralArrayError();
    // records must have an item for every value.
    if (records->Count() < Count()) ArrayIndexError(Count() - 1);

    // A stable LSD radix sort on 11-bit digits; a digit that is the same for every key (the high
    // digits of values of one sign and magnitude) costs only its share of the counting pass.
    constexpr int digitBits = 11, digits = 6;
    // Six 11-bit digits cover all 64 key bits.
    constexpr size_t radix = size_t(1) << digitBits;
    // Up to 64 items, a stable comparison sort gives the same order.
    if (count > 64) {
        std::vector<std::array<Integer, radix>> counts(digits);
        for (auto& c : counts)
            c.fill(0);
        // One pass counts all six digits at once.
        for (const TItem& item : FItems)
            for (int d = 0; d < digits; ++d)
                ++counts[d][(item.Key >> (d * digitBits)) & (radix - 1)];
        std::vector<TItem> scratch(count);
        for (int d = 0; d < digits; ++d) {
            auto& c = counts[d];
            // The digit is skipped when every key shares the first key's digit, since the pass
            // would not change the order.
            if (static_cast<size_t>(c[(FItems[0].Key >> (d * digitBits)) & (radix - 1)]) == count) continue;
            Integer offset = 0;
            // The counts become the start offset of each digit value.
            for (auto& slot : c) {
                const Integer n = slot;
                slot = offset;
                offset += n;
            }
            for (const TItem& item : FItems)
                scratch[c[(item.Key >> (d * digitBits)) & (radix - 1)]++] = item;
            // The swap leaves the pass's result in FItems.
            FItems.swap(scratch);
        }
    } else {
        std::stable_sort(FItems.begin(), FItems.end(),
                         [](const TItem& a, const TItem& b) { return a.Key < b.Key; });
    }

    auto* out = static_cast<Byte*>(records->Data());
    for (size_t i = 0; i < count; ++i) {
        const Integer pair[2] = {FItems[i].RecordID, 0};
        std::memcpy(out + i * 8, pair, 8);
    }
}

} // namespace kv
