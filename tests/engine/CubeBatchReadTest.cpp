// Reading a fact table of many rows: rows are taken from the dataset in batches and mapped
// apart from the reading, which must give what a row-by-row read gives, report the first
// failing row's error, and sort range values as a plain sort does.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "CubeTestDb.h"
#include "engine/kvQuarlexRangeValues.h"

using namespace cubetest;

namespace {

// The order a sorted list of range values must have, by a plain stable sort: ascending, -0
// equal to 0, values that are not numbers last, the later row first among equal values.
std::vector<std::size_t> ReferenceOrder(const std::vector<Double>& values) {
    std::vector<std::size_t> order(values.size());
    std::iota(order.rbegin(), order.rend(), std::size_t(0)); // later rows first
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Double x = values[a], y = values[b];
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return x < y;
    });
    return order;
}

uint64_t Bits(Double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The two ways a read can go: mapping on the reading thread (as with one processor) and on a
// thread of its own, where the process may run on more than one processor.
const struct {
    const char* name;
    const char* threads;
} ReadPaths[] = {{"one thread", "1"}, {"threads by processors", nullptr}};

struct TReadPath {
    explicit TReadPath(const char* threads) {
        if (threads != nullptr)
            setenv("KV_CUBE_READ_THREADS", threads, 1);
        else
            unsetenv("KV_CUBE_READ_THREADS");
    }
    ~TReadPath() { unsetenv("KV_CUBE_READ_THREADS"); }
};

struct BatchFixture : ::testing::Test {
    void SetUp() override { cube.Options()->SetShowProgressBar(false); }
    TCubeDb db;
    TQuarlex cube{nullptr};
};

} // namespace

TEST(RangeValueList, SortsAsAPlainSortDoes) {
    const Double nan = std::numeric_limits<Double>::quiet_NaN();
    const Double inf = std::numeric_limits<Double>::infinity();
    std::vector<Double> repeated;
    for (int i = 0; i < 5000; ++i)
        repeated.push_back(static_cast<Double>((i * 7919) % 37) / 4 - 3);
    // Nearly every value apart: more than the numbering table takes, so the list turns into
    // pairs half way.
    std::vector<Double> spread;
    for (int i = 0; i < 300000; ++i)
        spread.push_back(static_cast<Double>((static_cast<int64_t>(i) * 2654435761LL) % 1000003) / 8);
    for (int i = 0; i < 1000; ++i)
        spread.push_back(spread[static_cast<std::size_t>(i) * 13]);
    // Whole numbers, which share their low bits, and both zeros among enough others that the
    // numbering table grows several times.
    std::vector<Double> whole;
    for (int i = 0; i < 40000; ++i)
        whole.push_back(i % 11 == 4 ? -0.0 : static_cast<Double>((i * 7919) % 9000 - 4500));
    // Thousands of distinct values of every sign and size, with both zeros, infinities and
    // not-a-numbers among them, each repeated a few times: numbered, and put in order a byte at
    // a time.
    std::vector<Double> scattered;
    for (int i = 0; i < 60000; ++i) {
        const int64_t x = (static_cast<int64_t>(i) * 2654435761LL) % 20011;
        Double v = std::ldexp(static_cast<Double>(x - 10005) / 7, static_cast<int>(x % 61) - 30);
        if (x % 997 == 0) v = nan;
        if (x % 991 == 0) v = x % 2 == 0 ? inf : -inf;
        if (x % 983 == 0) v = x % 2 == 0 ? 0.0 : -0.0;
        scattered.push_back(v);
    }
    const struct {
        const char* name;
        std::vector<Double> values;
    } cases[] = {
        {"empty", {}},
        {"signed zeros, not-a-numbers and infinities", {0.0, -0.0, nan, 1.5, -inf, inf, -0.0, nan, 0.0, -2}},
        {"repeated values", repeated},
        {"whole numbers and both zeros", whole},
        {"distinct values of every size", scattered},
        {"mostly distinct values", spread},
    };
    for (const auto& c : cases)
        for (const bool gaps : {false, true}) {
            // Rows one after another, added a run at a time as a read adds them, or rows with
            // gaps (those a loaded cube keeps), added one by one.
            SCOPED_TRACE(std::string(c.name) + (gaps ? ", rows with gaps" : ""));
            const std::size_t count = c.values.size();
            std::vector<Integer> rowOf(count);
            for (std::size_t i = 0; i < count; ++i)
                rowOf[i] = gaps ? static_cast<Integer>(3 + i + i / 7) : static_cast<Integer>(i);
            TRangeValueList list;
            if (gaps) {
                for (std::size_t i = 0; i < count; ++i)
                    list.Add(c.values[i], rowOf[i]);
            } else {
                std::vector<Integer> live(1000);
                std::iota(live.begin(), live.end(), 0);
                for (std::size_t i = 0; i < count; i += live.size())
                    list.AddRun(c.values.data() + i, live.data(), std::min(live.size(), count - i),
                                static_cast<Integer>(i));
            }
            EXPECT_EQ(list.Count(), static_cast<Integer>(count));
            // One row more than there are values: a row without a value has no position.
            const Integer rowCount = (count == 0 ? 0 : rowOf.back() + 1) + 1;
            const TRangeValueList::TSorted sorted = list.TakeSorted(rowCount);
            const TDoubleArray* values = sorted.Values.get();
            const TIntegerArray* rows = sorted.Rows.get();
            ASSERT_EQ(sorted.Positions->Count(), rowCount);
            EXPECT_EQ(sorted.Positions->GetItem(rowCount - 1), -1);
            if (gaps && count > 7) {
                EXPECT_EQ(sorted.Positions->GetItem(3 + 7), -1);
            }
            const std::vector<std::size_t> order = ReferenceOrder(c.values);
            ASSERT_EQ(values->Count(), static_cast<Integer>(order.size()));
            ASSERT_EQ(rows->Count(), static_cast<Integer>(order.size()));
            bool same = true;
            for (std::size_t k = 0; k < order.size() && same; ++k) {
                // Each row keeps its own value, bit for bit (-0 stays -0).
                const Integer row = rowOf[order[k]];
                same = rows->GetItem(static_cast<Integer>(k)) == row &&
                       Bits(values->GetItem(static_cast<Integer>(k))) == Bits(c.values[order[k]]) &&
                       sorted.Positions->GetItem(row) == static_cast<Integer>(k);
                EXPECT_TRUE(same) << "position " << k;
            }
        }
}

TEST_F(BatchFixture, ManyRowsGiveWhatARowByRowReadGives) {
    // Enough rows for several batches; members keep appearing in every batch.
    db.Exec("CREATE TABLE big (id INTEGER, city TEXT, customer INTEGER, cat INTEGER, amount REAL, qty REAL)");
    db.Exec("CREATE TABLE cats (id INTEGER, name TEXT)");
    db.Exec("INSERT INTO cats VALUES (1, 'One'), (2, 'Two'), (3, 'Three')");
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 4999) "
            "INSERT INTO big SELECT x, CASE WHEN x % 97 = 5 THEN NULL ELSE 'City ' || (x * 7919 % 1500) END, "
            "x * 31 % 2500, 1 + x % 3, (x * 13 % 400) / 4.0, x % 7 FROM n");
    AddDim(cube, "city", TFieldType::ftString);
    AddDim(cube, "customer", TFieldType::ftInteger);
    TDimSum* cat = AddDim(cube, "cat", TFieldType::ftInteger);
    cube.SetDimensionLookup(cat, db.Query("select * from cats", "qrCats"), "id", "name", "");
    AddDim(cube, "amount", TFieldType::ftFloat);
    cube.DefineFieldAsDimension("amount", TDimGroup::dgRow, TTransformMethod::tmEqualRange, 4);
    AddSum(cube, "qty");
    AddItem(cube, "id", TFieldType::ftInteger, TDimSumType::dsUnknown);
    cube.DefineKeyFields({"id"});
    cube.Options()->SetDimMemberIsNull(TDimMemberIsNull::dnIgnoreDimMember);
    cube.SetDataSet(db.Query("select * from big", "qrFact", true));

    // The same, worked out row by row.
    std::vector<String> cities;
    std::vector<Integer> customers, cityColumn, customerColumn, catColumn, amountColumn;
    std::vector<Double> qty;
    for (int x = 0; x < 5000; ++x) {
        if (x % 97 == 5) continue;
        const String city = "City " + IntToStr(x * 7919 % 1500);
        auto c = std::find(cities.begin(), cities.end(), city);
        if (c == cities.end()) c = cities.insert(cities.end(), city);
        cityColumn.push_back(static_cast<Integer>(c - cities.begin()));
        auto k = std::find(customers.begin(), customers.end(), x * 31 % 2500);
        if (k == customers.end()) k = customers.insert(customers.end(), x * 31 % 2500);
        customerColumn.push_back(static_cast<Integer>(k - customers.begin()));
        catColumn.push_back(1 + x % 3); // member 0 is the lookup's empty member
        // Values 0 to 99.75 cut into four ranges of equal width (no value on a bound).
        const Double amount = (x * 13 % 400) / 4.0;
        Integer member = 0;
        for (int bound = 1; bound < 4; ++bound)
            if (amount > bound * (99.75 / 4)) ++member;
        amountColumn.push_back(member);
        qty.push_back(x % 7);
    }
    for (const auto& path : ReadPaths) {
        SCOPED_TRACE(path.name);
        const TReadPath use(path.threads);
        cube.SetActive(false);
        cube.SetActive(true);
        EXPECT_EQ(Captions(*cube.Dimensions()->Items(0)), cities);
        EXPECT_EQ(Ints(cube.Dimensions()->Items(1)->MemberIDs()), customers);
        EXPECT_EQ(Column(cube, 0), cityColumn);
        EXPECT_EQ(Column(cube, 1), customerColumn);
        EXPECT_EQ(Column(cube, 2), catColumn);
        EXPECT_EQ(Column(cube, 3), amountColumn);
        const TFactTable& facts = *cube.FactTable();
        ASSERT_EQ(facts.Count(), static_cast<Integer>(qty.size()));
        for (Integer r = 0; r < facts.Count(); ++r)
            if (facts.GetSum(r, 0) != qty[static_cast<std::size_t>(r)]) FAIL() << "sum of record " << r;
    }
}

TEST_F(BatchFixture, TheFirstFailingRowIsReported) {
    db.Exec("CREATE TABLE t (x INTEGER, i INTEGER, city TEXT, k INTEGER, v REAL)");
    db.Exec("CREATE TABLE li (id INTEGER, name TEXT)");
    db.Exec("INSERT INTO li VALUES (1, 'One')");
    // Row 3000 names a key the lookup lacks; row 1000 fails where the field is read, but the
    // first dimension rejects that row before its text is needed. Row 3010 fails in an earlier
    // dimension than row 3000, among the same rows handed over together.
    db.Exec(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) "
        "INSERT INTO t SELECT x, CASE WHEN x = 1000 THEN NULL ELSE x % 10 END, "
        "CASE WHEN x IN (1000, 3010, 4500) THEN 'bad' ELSE 'ok' END, CASE WHEN x = 3000 THEN 9 ELSE 1 END, x "
        "FROM n");
    AddDim(cube, "i", TFieldType::ftInteger);
    AddDim(cube, "city", TFieldType::ftString);
    TDimSum* k = AddDim(cube, "k", TFieldType::ftInteger);
    cube.SetDimensionLookup(k, db.Query("select * from li", "qrLookup"), "id", "name", "");
    AddSum(cube, "v");
    cube.Options()->SetDimMemberIsNull(TDimMemberIsNull::dnIgnoreDimMember);
    Integer eventRows = 0;
    cube.BeforeReadFactTable = [&](TObject*, TDataSet* ds, Integer&) {
        ds->FieldByName("city")->OnGetText = [](TField* f, String& text, bool) {
            text = f->AsString();
            if (text == "bad") throw Exception("no text for this row");
        };
    };
    const struct {
        const char* name;
        Integer failAtEvent; // the progress event that raises, 0 for none
        const char* where;   // rows read
        const char* error;
    } cases[] = {
        {"a missing lookup key", 0, "x <= 4000", "Dimension value: 9"},
        {"an event raising after the failing row", 3500, "1", "Dimension value: 9"},
        {"an event raising before it", 2000, "1", "event at 2000"},
        {"a failing field in a row the cube takes", 0, "x <> 3000", "no text for this row"},
    };
    for (const auto& path : ReadPaths)
        for (const auto& c : cases) {
            SCOPED_TRACE(String(path.name) + ": " + c.name);
            const TReadPath use(path.threads);
            cube.OnReadFactTable = [&](TObject*, Integer n) {
                eventRows = n;
                if (n == c.failAtEvent) throw Exception("event at " + IntToStr(n));
            };
            cube.SetDataSet(db.Query(String("select * from t where ") + c.where, "qrFact", true));
            const String error = ErrorOf([&] { cube.SetActive(true); });
            EXPECT_NE(error.find(c.error), String::npos) << error;
            EXPECT_FALSE(cube.Active());
            EXPECT_EQ(cube.FactTable(), nullptr);
        }
    // Without the bad rows the same read succeeds, and the rejected row's failing text never
    // mattered.
    cube.OnReadFactTable = nullptr;
    cube.SetDataSet(db.Query("select * from t where x not in (3000, 3010, 4500)", "qrFact", true));
    cube.SetActive(true);
    EXPECT_EQ(cube.FactTable()->Count(), 4996);
}

TEST_F(BatchFixture, RepeatedTextsAcrossNullsAndBatches) {
    // A first batch without nulls, then repeats of one text with nulls between them and a
    // spelling that differs in case only.
    db.Exec("CREATE TABLE t (s TEXT, v REAL)");
    db.Exec("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 2999) "
            "INSERT INTO t SELECT CASE WHEN x < 1500 THEN 'Text ' || (x % 40) "
            "ELSE CASE x % 6 WHEN 0 THEN 'Again' WHEN 1 THEN NULL WHEN 2 THEN 'Again' WHEN 3 THEN 'AGAIN' "
            "WHEN 4 THEN NULL ELSE 'Other' END END, x FROM n");
    AddDim(cube, "s", TFieldType::ftString);
    AddSum(cube, "v");
    cube.SetDataSet(db.Query("select * from t", "qrFact", true));
    for (const TDimMemberIsNull policy : {TDimMemberIsNull::dnTreatAsZero, TDimMemberIsNull::dnIgnoreDimMember})
        for (const auto& path : ReadPaths) {
            SCOPED_TRACE(String(path.name) + (policy == TDimMemberIsNull::dnTreatAsZero ? ", nulls kept" : ""));
            const TReadPath use(path.threads);
            cube.Options()->SetDimMemberIsNull(policy);
            cube.SetActive(false);
            cube.SetActive(true);
            // Members by first appearance; texts equal but for case are one member, and every
            // null is the one empty member.
            std::vector<String> keys;
            std::vector<Integer> column;
            std::vector<Double> sums;
            for (int x = 0; x < 3000; ++x) {
                String key;
                if (x < 1500) {
                    key = "text " + IntToStr(x % 40);
                } else {
                    const char* spelled[] = {"again", nullptr, "again", "again", nullptr, "other"};
                    if (spelled[x % 6] == nullptr) {
                        if (policy == TDimMemberIsNull::dnIgnoreDimMember) continue;
                        key = "<null>";
                    } else {
                        key = spelled[x % 6];
                    }
                }
                auto at = std::find(keys.begin(), keys.end(), key);
                if (at == keys.end()) at = keys.insert(keys.end(), key);
                column.push_back(static_cast<Integer>(at - keys.begin()));
                sums.push_back(x);
            }
            const std::vector<String> captions = Captions(*cube.Dimensions()->Items(0));
            ASSERT_EQ(captions.size(), keys.size());
            EXPECT_EQ(captions[40], "Again");
            EXPECT_EQ(Column(cube, 0), column);
            const TFactTable& facts = *cube.FactTable();
            ASSERT_EQ(facts.Count(), static_cast<Integer>(sums.size()));
            for (Integer r = 0; r < facts.Count(); ++r)
                if (facts.GetSum(r, 0) != sums[static_cast<std::size_t>(r)]) FAIL() << "sum of record " << r;
        }
}
