/*
 * Unit tests for the in-memory arrays: capacity growth, range checks and their messages, zeroing
 * of freed slots, sorted search and duplicate policies, float comparison with tolerance and NaN,
 * sorting, assignment and object ownership. MessageOf runs a callable and returns the message of
 * the expected exception type, recording a failure when another exception or none is thrown. Items
 * copies an array into a vector so whole contents compare in one assertion, and Fill appends a
 * list. ReferenceQuickSort produces the exact order that CustomSort must reproduce.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "foundation/kvArrays.h"

using namespace kv;

namespace {

template <typename E, typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another exception: " << e.what();
        return String();
    }
    ADD_FAILURE() << "no exception";
    return String();
}

template <typename A> std::vector<typename A::ItemType> Items(const A& a) {
    std::vector<typename A::ItemType> out;
    for (Integer i = 0; i < a.Count(); ++i)
        out.push_back(a[i]);
    return out;
}

TIntegerArray& Fill(TIntegerArray& a, std::initializer_list<Integer> items) {
    for (Integer v : items)
        a.Add(v);
    return a;
}

// The quicksort as first written: unbounded scans, recursion on the left part, loop on the
// right. The array's sort must give exactly its result for consistent comparisons.
void ReferenceQuickSort(std::vector<int>& a, int l, int r) {
    int i, j;
    do {
        i = l;
        j = r;
        // The bounds are summed as unsigned so l + r cannot overflow int; for l = 0 and r = 9, p
        // is 4.
        int p = static_cast<int>((static_cast<unsigned>(l) + static_cast<unsigned>(r)) >> 1);
        // Three-way comparison of two positions by value / 10, so 23 and 27 compare equal.
        const auto cmp = [&](int x, int y) { return (a[x] / 10 > a[y] / 10) - (a[x] / 10 < a[y] / 10); };
        do {
            while (cmp(i, p) < 0)
                ++i;
            while (cmp(j, p) > 0)
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                // The pivot is compared by position, so when a swap moves it, p follows it to its
                // new index.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurses on the left part, then loops on the right part with l = i.
        if (l < j) ReferenceQuickSort(a, l, j);
        l = i;
    } while (i < r);
}

} // namespace

TEST(BaseArray, GrowsBy32WhileSmallThenByAQuarter) {
    TIntegerArray a;
    EXPECT_EQ(a.Capacity(), 32);
    std::vector<Integer> capacities;
    for (Integer i = 0; i < 400; ++i) {
        a.Add(i);
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
    }
    // The first steps add 32. From 160 on, each step adds a quarter of the capacity, rounded down:
    // 160 + 40 = 200, 250 + 62 = 312, 390 + 97 = 487.
    EXPECT_EQ(capacities, (std::vector<Integer>{32, 64, 96, 128, 160, 200, 250, 312, 390, 487}));
    // Slots the block gained are zero.
    a.SetCount(480);
    EXPECT_EQ(a[479], 0);
}

TEST(BaseArray, IndexAndCapacityErrorsNameTheNumberAndChangeNothing) {
    TIntegerArray a;
    Fill(a, {1, 2, 3});
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.GetItem(3); }), "Array index out of range: 3");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.PutItem(-1, 0); }), "Array index out of range: -1");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.SetCapacity(2); }), "Array index out of range: 2");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.SetCount(-4); }), "Array index out of range: -4");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.InsertAt(4, 9); }), "Array index out of range: 4");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.Delete(3); }), "Array index out of range: 3");
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.Exchange(0, 3); }), "Array index out of range: 3");
    // MaxCount for 4-byte items is 0x7FFFFFFF / 4 = 536870911, so one more is refused and reported
    // as 536870912.
    EXPECT_EQ(MessageOf<EArrayError>([&] { a.SetCount(a.MaxCount() + 1); }),
              "Array index out of range: 536870912");
    // None of the failed calls altered the items.
    EXPECT_EQ(Items(a), (std::vector<Integer>{1, 2, 3}));
    a.InsertAt(3, 4); // at Count: appends
    a.InsertAt(0, 0);
    EXPECT_EQ(Items(a), (std::vector<Integer>{0, 1, 2, 3, 4}));
    EXPECT_EQ(MessageOf<ELowCapacityError>([] { LowCapacityError(); }), "Low Capacity.");
}

TEST(BaseArray, DeleteZeroesTheFreedSlot) {
    TIntegerArray a;
    Fill(a, {7, 8, 9});
    a.Delete(0);
    EXPECT_EQ(Items(a), (std::vector<Integer>{8, 9}));
    a.Delete(a.Count() - 1);
    // IncCount reuses the slot the last Delete freed, and that slot reads back 0 because Delete
    // cleared it.
    a.IncCount();
    EXPECT_EQ(Items(a), (std::vector<Integer>{8, 0}));
    // Items that come back inside the old capacity keep their bytes.
    a.PutItem(1, 5);
    // Shrinking with SetCount does not clear the slot, unlike Delete, so 5 reappears.
    a.SetCount(1);
    a.SetCount(2);
    EXPECT_EQ(a[1], 5);
}

TEST(BaseArray, CreateWithCountGivesZeroedItemsAndExactCapacity) {
    TDoubleArray d(5);
    EXPECT_EQ(d.Count(), 5);
    EXPECT_EQ(d.Capacity(), 5);
    EXPECT_EQ(d[4], 0.0);
    // A raw base array of three 6-byte items: item 2 starts 12 bytes into the data, and the
    // defaults are dupAccept and unsorted.
    TBaseArray b(3, 6);
    EXPECT_EQ(b.ItemSize(), 6);
    EXPECT_EQ(b.MaxCount(), 0x7FFFFFFF / 6);
    EXPECT_EQ(b.Duplicates(), TDuplicates::dupAccept);
    EXPECT_FALSE(b.Sorted());
    EXPECT_EQ(static_cast<Byte*>(b.GetItemPtr(2)) - static_cast<Byte*>(b.Data()), 12);
}

TEST(SortedArray, FindReturnsTheLeftmostEqualItemAndAddInsertsBeforeIt) {
    for (int n = 1; n <= 9; ++n) {
        TIntegerArray a;
        a.SetSorted(true);
        Fill(a, {1});
        for (int i = 0; i < n; ++i)
            a.Add(2);
        Fill(a, {3});
        // Whatever n is, Find lands on index 1, the first of the 2s. Add(2) inserts there, so 3
        // moves to n + 2.
        Integer index = -1;
        EXPECT_TRUE(a.Find(2, index));
        EXPECT_EQ(index, 1) << n;
        EXPECT_EQ(a.Add(2), 1);
        EXPECT_EQ(a.IndexOf(3), n + 2);
        // A miss still sets index to the insertion point: 0 below all items, and Count above them.
        EXPECT_FALSE(a.Find(0, index));
        EXPECT_EQ(index, 0);
        EXPECT_FALSE(a.Find(4, index));
        EXPECT_EQ(index, a.Count());
    }
}

TEST(SortedArray, DuplicatePolicies) {
    TIntegerArray ignore;
    ignore.SetSorted(true);
    ignore.SetDuplicates(TDuplicates::dupIgnore);
    Fill(ignore, {5, 1, 9});
    // Under dupIgnore, Add returns the existing item's index without inserting.
    EXPECT_EQ(ignore.Add(5), 1);
    EXPECT_EQ(Items(ignore), (std::vector<Integer>{1, 5, 9}));

    TIntegerArray error;
    error.SetSorted(true);
    error.SetDuplicates(TDuplicates::dupError);
    Fill(error, {5, 1});
    // Under dupError, Add raises and leaves the items as they were.
    EXPECT_EQ(MessageOf<EArrayError>([&] { error.Add(5); }), "Duplicated items in array.");
    EXPECT_EQ(Items(error), (std::vector<Integer>{1, 5}));

    // Unsigned order for longwords, signed for 64-bit integers.
    TLongwordArray lw;
    lw.SetSorted(true);
    lw.Add(0xFFFFFFFFu);
    lw.Add(1);
    EXPECT_EQ(Items(lw), (std::vector<LongWord>{1, 0xFFFFFFFFu}));
    EXPECT_EQ(lw.IndexOf(0xFFFFFFFFu), 1);
    TInt64Array i64;
    i64.SetSorted(true);
    i64.Add(INT64_MIN);
    i64.Add(0x100000000LL);
    i64.Add(-1);
    EXPECT_EQ(Items(i64), (std::vector<Int64>{INT64_MIN, -1, 0x100000000LL}));
}

TEST(FloatArrays, EqualityToleranceAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b;
        int expected;
    } doubles[] = {{0, 1e-101, 0},          {0, 1e-99, -1}, {1e-99, 0, 1},   {1, 1, 0},
                   {INFINITY, INFINITY, 0}, {nan, nan, 0},  {nan, 1e300, 1}, {-1e300, nan, -1}};
    // Values within a tiny tolerance compare equal: 0 and 1e-101 do, but 0 and 1e-99 do not. NaN
    // equals NaN and ranks above every number, even 1e300. IndexOf uses the same equality.
    for (const Case& c : doubles) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(CmpDouble(&c.a, &c.b), c.expected);
        TDoubleArray a;
        a.Add(c.a);
        EXPECT_EQ(a.IndexOf(c.b) == 0, c.expected == 0);
    }
    TSingleArray s;
    s.Add(0);
    // Singles use a larger tolerance, somewhere between 1e-31 and 1e-29. Currency compares raw
    // values exactly, so 10000 and 10001 differ.
    EXPECT_EQ(s.IndexOf(1e-31f), 0);
    EXPECT_EQ(s.IndexOf(1e-29f), -1);
    TCurrencyArray money;
    money.Add(Currency::FromRaw(10000));
    EXPECT_EQ(money.IndexOf(Currency::FromRaw(10001)), -1);
    // Inc adds raw to raw: 10000 + 1 = 10001.
    money.Inc(0, Currency::FromRaw(1));
    EXPECT_EQ(money[0].Raw, 10001);
}

TEST(FloatArrays, SortingWithNaNsIsConsistent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TDoubleArray a;
    for (double v : {3.0, nan, -1.0, nan, 2.0, double(INFINITY), double(-INFINITY), 0.0})
        a.Add(v);
    a.Sort();
    const std::vector<Double> sorted = Items(a);
    // The infinities take the two ends of the numbers, and both NaNs sort after everything else.
    EXPECT_EQ(std::vector<Double>(sorted.begin(), sorted.begin() + 6),
              (std::vector<Double>{-INFINITY, -1.0, 0.0, 2.0, 3.0, INFINITY}));
    EXPECT_TRUE(std::isnan(sorted[6]) && std::isnan(sorted[7]));
}

TEST(Sorting, CustomSortAndItsResult) {
    const auto ascending = [](TBaseArray* array, Integer i, Integer j) {
        auto* a = static_cast<TIntegerArray*>(array);
        return TIntegerCompare::Compare(a->GetItem(i), a->GetItem(j));
    };
    TIntegerArray a;
    Fill(a, {5, 3, 5, 1});
    a.CustomSort(ascending);
    EXPECT_EQ(Items(a), (std::vector<Integer>{1, 3, 5, 5}));
    // An array flagged as sorted is not sorted again.
    TIntegerArray flagged;
    Fill(flagged, {2, 1});
    // With Sorted set, CustomSort leaves the items alone even though they are out of order.
    flagged.SetSorted(true);
    flagged.CustomSort(ascending);
    EXPECT_EQ(Items(flagged), (std::vector<Integer>{2, 1}));
}

TEST(Sorting, MatchesTheFirstQuicksortExactly) {
    // Keys compare by value / 10, so equal keys keep an order that depends on the algorithm.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(rng() % 60);
        std::vector<int> values(static_cast<size_t>(n));
        for (int& v : values)
            v = static_cast<int>(rng() % (round % 3 == 0 ? 30 : 500));
        // Every third round draws from only 30 values, giving many equal keys, where the order of
        // ties depends on the exact partition steps.
        std::vector<int> expected = values;
        ReferenceQuickSort(expected, 0, n - 1);
        TIntegerArray a;
        for (int v : values)
            a.Add(v);
        a.CustomSort([](TBaseArray* array, Integer i, Integer j) {
            auto* x = static_cast<TIntegerArray*>(array);
            return TIntegerCompare::Compare(x->GetItem(i) / 10, x->GetItem(j) / 10);
        });
        ASSERT_EQ(Items(a), expected) << "round " << round;
    }
}

TEST(Sorting, AnInconsistentComparisonStaysInsideTheArray) {
    std::mt19937 rng(5);
    for (int n : {2, 3, 17, 500}) {
        TIntegerArray a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        // Random answers, and answers that say every item is smaller than every other.
        a.CustomSort([&](TBaseArray*, Integer, Integer) { return static_cast<Integer>(rng() % 3) - 1; });
        a.CustomSort([](TBaseArray*, Integer, Integer) { return -1; });
        a.CustomSort([](TBaseArray*, Integer, Integer) { return 1; });
        // After three inconsistent comparisons the items must still be a permutation of 0 to n-1,
        // so the scans never read or write outside the array.
        std::vector<Integer> items = Items(a);
        std::sort(items.begin(), items.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(items[static_cast<size_t>(i)], i);
    }
    // Sorting a sorted array of a million items runs without deep recursion.
    TIntegerArray big;
    // The values ascend except for every thousandth item, which is negated. The comparison reads
    // List() directly.
    for (int i = 0; i < 1000000; ++i)
        big.Add(i % 1000 == 0 ? -i : i);
    big.CustomSort([](TBaseArray* array, Integer i, Integer j) {
        auto* x = static_cast<TIntegerArray*>(array);
        return TIntegerCompare::Compare(x->List()[i], x->List()[j]);
    });
    EXPECT_TRUE(std::is_sorted(big.List(), big.List() + big.Count()));
}

TEST(IntegerArray, FillExchangeAndAssign) {
    TIntegerArray a(4);
    a.FillRank();
    EXPECT_EQ(Items(a), (std::vector<Integer>{0, 1, 2, 3}));
    a.Exchange(0, 3);
    EXPECT_EQ(Items(a), (std::vector<Integer>{3, 1, 2, 0}));
    a.FillWith(-7);
    EXPECT_EQ(Items(a), (std::vector<Integer>(4, -7)));

    TIntegerArray src;
    Fill(src, {4, 5, 6});
    src.SetSorted(true);
    src.SetDuplicates(TDuplicates::dupError);
    TIntegerArray dst;
    // Assign copies the items, the Sorted flag and the duplicate policy.
    dst.Assign(&src);
    EXPECT_EQ(Items(dst), (std::vector<Integer>{4, 5, 6}));
    EXPECT_TRUE(dst.Sorted());
    EXPECT_EQ(dst.Duplicates(), TDuplicates::dupError);
    // Assigning an array to itself keeps its three items.
    dst.Assign(&dst);
    EXPECT_EQ(dst.Count(), 3);

    // Arrays of another item size cannot be copied byte for byte.
    TInt64Array wide;
    wide.Add(1);
    // An Int64 source has another item size, so it is refused and dst is left unchanged.
    EXPECT_EQ(MessageOf<EArrayError>([&] { dst.Assign(&wide); }), "General array error.");
    EXPECT_EQ(dst.Count(), 3);
}

namespace {

// Counts live TCounted objects so the tests can see which array deleted them.
int LiveCounted = 0;
class TCounted : public TObject {
public:
    TCounted() { ++LiveCounted; }
    ~TCounted() override { --LiveCounted; }
};

} // namespace

TEST(ObjectArray, OwnsItsObjectsAndNeverSharesThem) {
    LiveCounted = 0;
    {
        TObjectArray a;
        for (int i = 0; i < 3; ++i)
            a.Add(new TCounted);
        EXPECT_EQ(LiveCounted, 3);
        TObject* taken = a[1];
        a.Delete(1); // the caller takes the object over
        EXPECT_EQ(LiveCounted, 3);
        delete taken;
        // Clear destroys the two remaining objects.
        a.Clear();
        EXPECT_EQ(LiveCounted, 0);
        a.Add(new TCounted);

        TObjectArray b;
        // Copying from another object array is refused, so no object ends up owned twice; a source
        // holding numbers is refused as well.
        EXPECT_EQ(MessageOf<EArrayError>([&] { b.Assign(&a); }), "General array error.");
        EXPECT_EQ(b.Count(), 0);
        TDoubleArray numbers;
        numbers.Add(1);
        EXPECT_THROW(b.Assign(&numbers), EArrayError);

        // A plain pointer array hands its objects over.
        TPointerArray handed;
        handed.Add(new TCounted);
        // From a plain pointer array, b takes the object over. LiveCounted reaching 0 after the
        // scope shows that b deleted it.
        b.Assign(&handed);
        EXPECT_EQ(b.Count(), 1);
        EXPECT_EQ(b.IndexOf(static_cast<TObject*>(handed[0])), 0);
    }
    EXPECT_EQ(LiveCounted, 0);
}

TEST(PointerArray, AddAppendsAndIndexOfScans) {
    int x, y;
    TPointerArray p;
    // Even with Sorted set, a pointer array's Add appends in call order and keeps duplicates.
    // IndexOf returns the first match from a linear scan.
    p.SetSorted(true);
    p.Add(&y);
    p.Add(&x);
    p.Add(&y);
    EXPECT_EQ(p[0], &y);
    EXPECT_EQ(p[1], &x);
    EXPECT_EQ(p.IndexOf(&x), 1);
    EXPECT_EQ(p.IndexOf(nullptr), -1);
    // FillWith(nullptr) makes every slot null, so the first match is at 0.
    p.FillWith(nullptr);
    EXPECT_EQ(p.IndexOf(nullptr), 0);
}
