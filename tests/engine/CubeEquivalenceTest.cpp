// The hashed reads give exactly what reading into sorted lists gives: the procedure the member
// lists were designed around (binary search in sorted lists, insertion of each new member at its
// sorted place, an exchange sort at the end) is written out here and run on small random inputs.
#include <random>

#include "CubeTestDb.h"

using namespace cubetest;

namespace {

// Members of a text dimension: looked up in a caption list kept sorted, each new caption
// inserted with its member index as tag, then the captions put in tag order.
void SortedTextMembers(const std::vector<String>& values, std::vector<String>& captions,
                       std::vector<Integer>& records) {
    TStringArray list;
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetSorted(true);
    for (const String& v : values) {
        Integer index;
        if (list.Find(v, index)) {
            records.push_back(static_cast<Integer>(reinterpret_cast<intptr_t>(list.GetObject(index))));
        } else {
            const Integer member = list.Count();
            list.AddPointer(v, reinterpret_cast<void*>(static_cast<intptr_t>(member)));
            records.push_back(member);
        }
    }
    captions.assign(static_cast<std::size_t>(list.Count()), String());
    for (Integer i = 0; i < list.Count(); ++i)
        captions[static_cast<std::size_t>(reinterpret_cast<intptr_t>(list.GetObject(i)))] = list.GetItem(i);
}

// Members of an integer dimension: sorted IDs with a parallel map to member indexes, put in
// member order by an exchange sort at the end.
void SortedIntegerMembers(const std::vector<Integer>& values, std::vector<Integer>& ids,
                          std::vector<Integer>& records) {
    TIntegerArray sorted;
    sorted.SetDuplicates(TDuplicates::dupIgnore);
    sorted.SetSorted(true);
    std::vector<Integer> map;
    for (Integer v : values) {
        Integer index;
        if (sorted.Find(v, index)) {
            records.push_back(map[static_cast<std::size_t>(index)]);
        } else {
            const Integer member = static_cast<Integer>(map.size());
            sorted.InsertAt(index, v);
            map.insert(map.begin() + index, member);
            records.push_back(member);
        }
    }
    ids.assign(sorted.List(), sorted.List() + sorted.Count());
    for (std::size_t i = 0; i < map.size(); ++i)
        for (std::size_t j = i + 1; j < map.size(); ++j)
            if (map[j] < map[i]) {
                std::swap(map[i], map[j]);
                std::swap(ids[i], ids[j]);
            }
}

// A lookup's keys inserted at their sorted places, the captions and ranks inserted alongside.
void SortedLookup(const std::vector<String>& keys, const std::vector<String>& names,
                  std::vector<String>& outKeys, std::vector<String>& outNames, std::vector<Integer>& ranks) {
    TStringArray list;
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.SetSorted(true);
    outNames.clear();
    ranks.clear();
    const auto insert = [&](const String& key, const String& name, Integer rank) {
        const Integer at = list.Add(key);
        outNames.insert(outNames.begin() + at, name);
        ranks.insert(ranks.begin() + at, rank);
    };
    insert(". ", " ", 0);
    for (std::size_t i = 0; i < keys.size(); ++i)
        insert(keys[i], names[i], static_cast<Integer>(i) + 1);
    outKeys = Strings(&list);
}

// Range values inserted in front of equal values, each with its row.
void SortedRange(const std::vector<Double>& values, std::vector<Double>& sorted, std::vector<Integer>& rows) {
    TDoubleArray list;
    list.SetSorted(true);
    TIntegerArray rowList;
    for (std::size_t r = 0; r < values.size(); ++r)
        rowList.InsertAt(list.Add(values[r]), static_cast<Integer>(r));
    sorted.assign(list.List(), list.List() + list.Count());
    rows = Ints(&rowList);
}

} // namespace

TEST(CubeEquivalence, HashedReadsMatchSortedListReads) {
    const std::vector<String> texts = {"paris", "Paris", "PARIS", "rome",  "Rome", "oslo",
                                       "é",     "e",     "E",     "É",     "a b",  "ab",
                                       "",      "Zeta",  "zeta",  "Ärger", "arger",
                                       // Texts of every length a batch copies apart.
                                       "Bordeaux", "Saint-Étienne", "a text longer than sixteen bytes",
                                       "A TEXT LONGER THAN SIXTEEN BYTES"};
    const std::vector<String> lookupKeys = {"k3", "K1", "b", "a", "Ä", "z2", "z10"};
    const std::vector<Double> reals = {1, 2, 2, 3, 3, 3, -1, 0.5, 1e6};
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TCubeDb db;
        db.Exec("CREATE TABLE f (s TEXT, i INTEGER, l TEXT, r REAL, v REAL)");
        db.Exec("CREATE TABLE lk (id TEXT, name TEXT)");
        std::vector<String> keys = lookupKeys;
        std::shuffle(keys.begin(), keys.end(), random);
        std::vector<String> names;
        for (const String& k : keys) {
            names.push_back("name of " + k);
            db.Exec("INSERT INTO lk VALUES (:k, :n)", {k, names.back()});
        }
        std::vector<String> sValues, lValues;
        std::vector<Integer> iValues;
        std::vector<Double> rValues;
        const int rows = 30 + static_cast<int>(random() % 40);
        for (int r = 0; r < rows; ++r) {
            sValues.push_back(texts[random() % texts.size()]);
            iValues.push_back(static_cast<Integer>(random() % 11) - 5);
            lValues.push_back(keys[random() % keys.size()]);
            rValues.push_back(reals[random() % reals.size()]);
            db.Exec("INSERT INTO f VALUES (:s, :i, :l, :r, 1)",
                    {sValues.back(), iValues.back(), lValues.back(), rValues.back()});
        }

        TQuarlex cube(nullptr);
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "s", TFieldType::ftString);
        AddDim(cube, "i", TFieldType::ftInteger);
        TDimSum* l = AddDim(cube, "l", TFieldType::ftString);
        cube.SetDimensionLookup(l, db.Query("select * from lk", "qrLookup"), "id", "name", "");
        AddDim(cube, "r", TFieldType::ftFloat);
        cube.DefineFieldAsDimension("r", TDimGroup::dgRow, TTransformMethod::tmEqualDensity, 3);
        AddSum(cube, "v");
        cube.SetDataSet(db.Query("select * from f", "qrFact", true));
        cube.SetActive(true);
        const TDimensions& dims = *cube.Dimensions();

        std::vector<String> captions;
        std::vector<Integer> records;
        SortedTextMembers(sValues, captions, records);
        EXPECT_EQ(Captions(*dims.Items(0)), captions);
        EXPECT_EQ(Column(cube, 0), records);

        std::vector<Integer> ids;
        records.clear();
        SortedIntegerMembers(iValues, ids, records);
        EXPECT_EQ(Ints(dims.Items(1)->MemberIDs()), ids);
        EXPECT_EQ(Column(cube, 1), records);

        std::vector<String> sortedKeys, sortedNames;
        std::vector<Integer> ranks;
        SortedLookup(keys, names, sortedKeys, sortedNames, ranks);
        EXPECT_EQ(Strings(dims.Items(2)->StringKeys()), sortedKeys);
        EXPECT_EQ(Captions(*dims.Items(2)), sortedNames);
        EXPECT_EQ(Ints(dims.Items(2)->DatabaseRanks()), ranks);
        std::vector<Integer> lookupRecords;
        for (const String& v : lValues)
            lookupRecords.push_back(dims.Items(2)->StringKeys()->IndexOf(v));
        EXPECT_EQ(Column(cube, 2), lookupRecords);

        std::vector<Double> sortedValues;
        std::vector<Integer> rowOrder;
        SortedRange(rValues, sortedValues, rowOrder);
        std::vector<Double> values(dims.Items(3)->RangeValues()->List(),
                                   dims.Items(3)->RangeValues()->List() +
                                       dims.Items(3)->RangeValues()->Count());
        EXPECT_EQ(values, sortedValues);
        EXPECT_EQ(Ints(dims.Items(3)->RangeRows()), rowOrder);
        // Equal density: position p goes to the member of the first bound at or after it.
        std::vector<Integer> rangeRecords(static_cast<std::size_t>(rows));
        const Double step = static_cast<Double>(rows) / 3;
        const Integer b0 = static_cast<Integer>(std::nearbyint(step)),
                      b1 = static_cast<Integer>(std::nearbyint(2 * step));
        for (Integer p = 0; p < rows; ++p)
            rangeRecords[static_cast<std::size_t>(rowOrder[static_cast<std::size_t>(p)])] = p <= b0   ? 0
                                                                                            : p <= b1 ? 1
                                                                                                      : 2;
        EXPECT_EQ(Column(cube, 3), rangeRecords);
    }
}

#include <unordered_map>

#include "engine/kvQuarlexIndex.h"

// The member indexes behind the reads: an integer index that moves from its direct table to
// hashing part way, and a text index whose spellings differ in case, against plain maps.
TEST(CubeEquivalence, IndexesAgreeWithPlainMaps) {
    std::mt19937 random(7);
    TIntegerIndex ints;
    std::unordered_map<Integer, Integer> intMap;
    for (int i = 0; i < 20000; ++i) {
        // Dense keys first, then keys spread over the whole range, negative ones included.
        const Integer key = i < 10000 ? static_cast<Integer>(random() % 5000)
                                      : static_cast<Integer>(random()) ^ (i % 2 == 0 ? 0 : INT32_MIN);
        bool added = false;
        const Integer got = ints.FindOrAdd(key, static_cast<Integer>(intMap.size()), added);
        auto [it, inserted] = intMap.emplace(key, static_cast<Integer>(intMap.size()));
        ASSERT_EQ(added, inserted) << i;
        ASSERT_EQ(got, it->second) << i;
    }
    for (const auto& [key, index] : intMap)
        ASSERT_EQ(ints.Find(key), index);
    EXPECT_EQ(ints.Find(INT32_MAX - 1), intMap.count(INT32_MAX - 1) ? intMap[INT32_MAX - 1] : -1);
    EXPECT_EQ(ints.Count(), static_cast<Integer>(intMap.size()));

    TTextIndex texts;
    std::vector<String> entries;
    const std::vector<String> pool = {"Alpha", "ALPHA", "alpha", "Älpha", "beta",
                                      "Beta ", "",      " ",     "γάμμα", "ΓΆΜΜΑ"};
    for (int i = 0; i < 600; ++i) {
        const String text = pool[random() % pool.size()] + IntToStr(static_cast<Integer>(random() % 15));
        Integer expected = -1;
        for (std::size_t e = 0; e < entries.size() && expected < 0; ++e)
            if (AnsiCompareText(entries[e], text) == 0) expected = static_cast<Integer>(e);
        bool added = false;
        const Integer got = texts.FindOrAdd(text, static_cast<Integer>(entries.size()), added);
        ASSERT_EQ(added, expected < 0) << text;
        if (expected < 0) {
            entries.push_back(text);
            expected = static_cast<Integer>(entries.size()) - 1;
        }
        ASSERT_EQ(got, expected) << text;
        ASSERT_EQ(texts.Find(AnsiUpperCase(text)), expected) << text;
    }
    EXPECT_EQ(texts.Find("no such text"), -1);
}

// Entries of plain ASCII text are told apart by their letters folded to lower case, without the
// collator: that must be the collator's equality for every such character, and a text in
// another script that the collator finds equal to one of them (full-width letters) must still
// find it.
TEST(CubeEquivalence, PlainTextEntriesAgreeWithTheCollation) {
    std::vector<String> texts;
    for (int c = 0x09; c < 0x7F; ++c)
        if (c <= 0x0D || c >= 0x20) texts.push_back(String(1, static_cast<char>(c)));
    for (const char* t : {"ab", "AB", "a b", "a\tb", "a-b", "ab ", "Ab"})
        texts.push_back(t);
    const std::vector<String> others = {"ＡＢ", "ａ", "b\xC2\xAD", "Æ", "ae"};
    TTextIndex index;
    std::vector<String> entries;
    const auto check = [&](const String& text) {
        Integer expected = -1;
        for (std::size_t e = 0; e < entries.size() && expected < 0; ++e)
            if (AnsiCompareText(entries[e], text) == 0) expected = static_cast<Integer>(e);
        ASSERT_EQ(index.Find(text), expected) << text;
        bool added = false;
        const Integer got = index.FindOrAdd(text, static_cast<Integer>(entries.size()), added);
        ASSERT_EQ(added, expected < 0) << text;
        if (added) entries.push_back(text);
        ASSERT_EQ(got, added ? static_cast<Integer>(entries.size()) - 1 : expected) << text;
    };
    for (const String& t : texts)
        check(t);
    for (const String& t : others)
        check(t);
    // After the first text of another script, plain text is compared by the collator too.
    for (const String& t : texts)
        check(AnsiUpperCase(t));
}
