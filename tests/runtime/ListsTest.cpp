/*
 * Exercises the runtime's pointer list and string list: bounds errors and their messages, edits
 * with their notifications, sorting, the rules of sorted lists, text conversions, name=value
 * access, batched change events, object ownership, assignment and stream save and load. The
 * helpers in the anonymous namespace capture exception messages, snapshot a list's strings, build
 * heap lists from literals and count live objects. The sort tests need TList::Sort and
 * TStringList::CustomSort to yield exactly the permutation ReferenceQuickSort gives for the same
 * compare, because ties among equal keys would otherwise land differently.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/runtime/Lists.h"
#include "platform/runtime/Streams.h"

using namespace plat;

namespace {

// Returns the message of the E thrown by f; if f returns normally the test is marked failed and an
// empty String comes back, so the caller's comparison fails as well, while an exception of another
// type propagates out.
template <typename E, typename F> String MessageOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "no exception";
    return String();
}

// Copies the strings in index order so a whole list can be compared with one EXPECT_EQ against a
// vector literal.
std::vector<String> Items(const TStrings& list) {
    std::vector<String> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

// The caller owns the returned list and wraps it in unique_ptr; items are added while unsorted, so
// they keep the given order until a test calls SetSorted.
TStringList* Make(std::initializer_list<const char*> items) {
    auto* list = new TStringList;
    for (const char* s : items)
        list->Add(s);
    return list;
}

// The textbook form of the platform's quicksort over indexes (unbounded scans, recursion on
// the left part), which the list's sort must match item for item on consistent compares.
template <typename Less> void ReferenceQuickSort(std::vector<int>& a, int l, int r, Less cmp) {
    int i, j, p;
    do {
        i = l;
        j = r;
        // The pivot is tracked by index, not by value: for l=0 and r=9, p starts at 4.
        p = (l + r) >> 1;
        do {
            // These scans have no bounds check; with a consistent compare the pivot element itself
            // stops them.
            while (cmp(a[i], a[p]) < 0)
                ++i;
            while (cmp(a[j], a[p]) > 0)
                --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                // When a swap moves the pivot element, p follows it so later compares still use
                // the same element.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the left part recurses; setting l to i lets the outer loop handle the right part
        // without a second call.
        if (l < j) ReferenceQuickSort(a, l, j, cmp);
        l = i;
    } while (i < r);
}

// Increments the caller's counter on construction and decrements it on destruction, so the counter
// equals the live instance count; the referenced int must outlive every instance.
class TCounted : public TObject {
public:
    explicit TCounted(int& alive) : FAlive(alive) { ++FAlive; }
    ~TCounted() override { --FAlive; }

private:
    int& FAlive;
};

} // namespace

// ---------------------------------------------------------------- TList

TEST(List, errorsNameTheOffendingValue) {
    TList list;
    // Any non-null pointer serves as an item here; with count 1, index 1 is the first
    // out-of-bounds index.
    list.Add(&list);
    EXPECT_EQ(MessageOf<EListError>([&] { list.Items(1); }), "List index out of bounds (1)");
    EXPECT_EQ(MessageOf<EListError>([&] { list.Insert(-1, nullptr); }), "List index out of bounds (-1)");
    // A capacity below the current count of 1 is refused.
    EXPECT_EQ(MessageOf<EListError>([&] { list.SetCapacity(0); }), "List capacity out of bounds (0)");
    EXPECT_EQ(MessageOf<EListError>([&] { list.SetCount(-2); }), "List count out of bounds (-2)");
    EXPECT_THROW(list.Move(0, 1), EListError);
    // The refused Move left the single item in place.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_THROW(TList().First(), EListError);
}

TEST(List, editsKeepOrderAndNotifyNonNilItems) {
    // Notify dereferences p, so this relies on nil items never being notified; Clear runs in this
    // destructor because once the base destructor runs the override is no longer dispatched.
    struct TWatched : TList {
        std::vector<std::pair<int, TListNotification>> log;
        ~TWatched() override { Clear(); }
        void Notify(void* p, TListNotification a) override { log.push_back({*static_cast<int*>(p), a}); }
    };
    int v[5] = {0, 1, 2, 3, 4};
    TWatched list;
    for (int& x : v)
        list.Add(&x);
    list.Add(nullptr);
    list.Move(0, 3);     // 1 2 3 0 4 nil
    list.Exchange(4, 5); // 1 2 3 0 nil 4
    // Trace from 1 2 3 0 nil 4: the insert gives 1 nil 2 3 0 nil 4, extracting v[2] gives 1 nil 3
    // 0 nil 4, a second extract finds nothing, and removing v[3] reports its old index 2.
    list.Insert(1, nullptr);
    EXPECT_EQ(list.Extract(&v[2]), &v[2]);
    EXPECT_EQ(list.Extract(&v[2]), nullptr);
    EXPECT_EQ(list.Remove(&v[3]), 2);
    list.Pack(); // 1 0 4
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First(), &v[1]);
    EXPECT_EQ(list.Items(1), &v[0]);
    EXPECT_EQ(list.Last(), &v[4]);
    list.log.clear();
    // Shrinking from 1 0 4 to one item deletes from the end, so 4 is notified before 0.
    list.SetCount(1);
    using N = TListNotification;
    EXPECT_EQ(list.log, (std::vector<std::pair<int, N>>{{4, N::lnDeleted}, {0, N::lnDeleted}}));
    // Growing the count fills the new slots with nil.
    list.SetCount(3);
    EXPECT_EQ(list.Items(2), nullptr);
    EXPECT_GE(list.Capacity(), 3);
}

TEST(List, sortMatchesThePlatformOrderAndSurvivesAnInconsistentCompare) {
    std::mt19937 rng(7);
    // Keys lie in 0..4, so every size above 5 has many ties and only an identical algorithm
    // reproduces the reference order.
    for (int n : {2, 3, 10, 100, 1000}) {
        std::vector<int> keys(n), order(n);
        for (int i = 0; i < n; ++i)
            keys[i] = static_cast<int>(rng() % 5), order[i] = i;
        // The difference of two keys in 0..4 cannot overflow.
        auto byKey = [&](int a, int b) { return keys[a] - keys[b]; };
        ReferenceQuickSort(order, 0, n - 1, byKey);

        TList list;
        std::vector<int> ids(n);
        for (int i = 0; i < n; ++i)
            ids[i] = i, list.Add(&ids[i]);
        list.Sort([&](void* a, void* b) { return byKey(*static_cast<int*>(a), *static_cast<int*>(b)); });
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(*static_cast<int*>(list.Items(i)), order[i]) << n;

        // A compare that returns -1, 0 or 1 at random is inconsistent; only the result being a
        // permutation of 0..n-1 is checked.
        list.Sort([&](void*, void*) { return static_cast<int>(rng() % 3) - 1; });
        std::vector<int> seen;
        for (int i = 0; i < n; ++i)
            seen.push_back(*static_cast<int*>(list.Items(i)));
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(seen[i], i);
    }
}

// ---------------------------------------------------------------- TStringList

TEST(StringList, sortedAddFollowsTheDuplicatesPolicy) {
    struct Case {
        TDuplicates policy;
        int count;
        bool raises;
    };
    // The list is case-insensitive by default, so "Apple" duplicates "apple": dupIgnore keeps 3
    // items and reports the existing index 0, dupAccept inserts it at 0 for 4 items, dupError
    // raises.
    for (Case c : {Case{TDuplicates::dupIgnore, 3, false}, Case{TDuplicates::dupAccept, 4, false},
                   Case{TDuplicates::dupError, 3, true}}) {
        TStringList list;
        list.SetDuplicates(c.policy);
        list.SetSorted(true);
        for (const char* s : {"pear", "apple", "fig"})
            list.Add(s);
        if (c.raises)
            EXPECT_EQ(MessageOf<EStringListError>([&] { list.Add("Apple"); }),
                      "String list does not allow duplicates");
        else
            EXPECT_EQ(list.Add("Apple"), 0);
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(list.Strings(list.Count() - 1), "pear");
        // Inserting at an explicit position is refused on any sorted list, whatever the duplicates
        // policy.
        EXPECT_EQ(MessageOf<EStringListError>([&] { list.Insert(0, "x"); }),
                  "Operation not allowed on sorted list");
    }
}

TEST(StringList, findGivesThePositionWhereTheItemWouldGo) {
    std::unique_ptr<TStringList> list(Make({"b", "d", "d", "f"}));
    list->SetDuplicates(TDuplicates::dupAccept);
    list->SetSorted(true);
    struct Case {
        const char* s;
        bool found;
        int index;
    };
    // Find reports the insertion position when absent and the first of a run of equals when
    // present: "D" matches the "d"s at 1 and 2 and yields 1, "e" goes before "f" at 3, and ""
    // sorts before everything.
    for (Case c : {Case{"a", false, 0}, Case{"c", false, 1}, Case{"D", true, 1}, Case{"e", false, 3},
                   Case{"g", false, 4}, Case{"", false, 0}}) {
        int index = -1;
        EXPECT_EQ(list->Find(c.s, index), c.found) << c.s;
        EXPECT_EQ(index, c.index) << c.s;
    }
    EXPECT_EQ(list->IndexOf("F"), 3);
    // Switching on case sensitivity changes matching, so "F" no longer finds "f".
    list->SetCaseSensitive(true);
    EXPECT_EQ(list->IndexOf("F"), -1);
    EXPECT_EQ(list->IndexOf("f"), 3);
}

TEST(StringList, caseSensitiveResortsASortedList) {
    std::unique_ptr<TStringList> list(Make({"b", "B", "a", "A"}));
    list->SetDuplicates(TDuplicates::dupAccept);
    list->SetSorted(true);
    // Changing case sensitivity on a sorted list re-sorts it under the new collation.
    list->SetCaseSensitive(true);
    // The collation puts lower case before upper case of the same letter.
    EXPECT_EQ(Items(*list), (std::vector<String>{"a", "A", "b", "B"}));
    int index;
    EXPECT_TRUE(list->Find("B", index));
    EXPECT_EQ(index, 3);
}

TEST(StringList, customSortMatchesThePlatformOrderAndIgnoresASortedList) {
    std::mt19937 rng(11);
    const int n = 300;
    std::vector<int> order(n);
    TStringList list;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        // Each string is a key digit 0..6, a '#', and the item's original index, so all strings
        // are unique and the resulting order identifies the permutation.
        list.AddObject(IntToStr(static_cast<int>(rng() % 7)) + "#" + IntToStr(i), nullptr);
    }
    std::vector<String> items = Items(list);
    auto key = [](const String& s) { return s[0] - '0'; };
    // The reference sorts original indexes by the same key the custom sort compares.
    ReferenceQuickSort(order, 0, n - 1, [&](int a, int b) { return key(items[a]) - key(items[b]); });
    list.CustomSort([&](TStringList& l, int i, int j) { return key(l.Strings(i)) - key(l.Strings(j)); });
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(list.Strings(i), items[order[i]]);

    // Under an inconsistent compare only the item count is checked.
    list.CustomSort([&](TStringList&, int, int) { return static_cast<int>(rng() % 3) - 1; });
    EXPECT_EQ(list.Count(), n);

    std::unique_ptr<TStringList> sorted(Make({"c", "a", "b"}));
    sorted->SetSorted(true);
    // On a sorted list CustomSort has no effect, so the reversing compare leaves the items
    // ascending.
    sorted->CustomSort(
        [](TStringList& l, int i, int j) { return -AnsiCompareText(l.Strings(i), l.Strings(j)); });
    EXPECT_EQ(Items(*sorted), (std::vector<String>{"a", "b", "c"}));
}

TEST(StringList, moveOnASortedListIsRefusedWithoutLosingTheEntry) {
    std::unique_ptr<TStringList> list(Make({"a", "b", "c"}));
    list->SetSorted(true);
    EXPECT_THROW(list->Move(0, 2), EStringListError);
    EXPECT_THROW(list->SetStrings(0, "z"), EStringListError);
    EXPECT_EQ(Items(*list), (std::vector<String>{"a", "b", "c"}));
    list->SetSorted(false);
    // Trace: a b c becomes b c a, then moving index 2 to 1 gives b a c.
    list->Move(0, 2);
    list->Move(2, 1);
    EXPECT_EQ(Items(*list), (std::vector<String>{"b", "a", "c"}));
    // An out-of-range index raises EStringListError but with the same text as TList's bounds
    // error.
    EXPECT_EQ(MessageOf<EStringListError>([&] { list->Strings(3); }), "List index out of bounds (3)");
}

TEST(StringList, textCommaTextAndDelimitedTextRoundTrip) {
    struct Case {
        std::vector<String> items;
        const char* comma;
    };
    // CommaText quotes an entry holding a space, tab, comma or quote, or a lone empty entry, and
    // doubles embedded quotes; other empty entries are written as nothing between commas, and
    // non-ASCII bytes pass unquoted.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a", "", "b", ""}, "a,,b,"},
        {{"two words", "x"}, "\"two words\",x"},
        {{"say \"hi\"", "c,d"}, "\"say \"\"hi\"\"\",\"c,d\""},
        {{"tab\there", " lead"}, "\"tab\there\",\" lead\""},
        {{"ümlaut", "é"}, "ümlaut,é"},
    };
    for (const Case& c : cases) {
        TStringList list;
        for (const String& s : c.items)
            list.Add(s);
        EXPECT_EQ(list.CommaText(), c.comma);
        TStringList back;
        back.SetCommaText(list.CommaText());
        EXPECT_EQ(Items(back), c.items) << c.comma;
        back.SetText(list.Text());
        if (!(c.items.size() == 1 && c.items[0].empty())) {
            EXPECT_EQ(Items(back), c.items) << c.comma;
        }
    }
    TStringList list;
    // Without StrictDelimiter spaces separate as well as commas and leading spaces are skipped; a
    // doubled quote inside quotes gives one quote, text after a closing quote starts a new item,
    // and an unclosed quote runs to the end.
    list.SetCommaText("  a b , \"q\"\"x\"tail,\"open");
    EXPECT_EQ(Items(list), (std::vector<String>{"a", "b", "q\"x", "tail", "open"}));

    list.SetDelimiter(';');
    list.SetQuoteChar('\'');
    list.SetStrictDelimiter(true);
    // Strict: only the delimiter separates, and a quote counts only at the start of an entry.
    list.SetDelimitedText("a b;'c;d'; 'e;f");
    // The space before 'e;f means the quote is not at the start of the entry, so it stays literal
    // and the ';' inside splits.
    EXPECT_EQ(Items(list), (std::vector<String>{"a b", "c;d", " 'e", "f"}));
    list.Delete(3);
    list.Delete(2);
    list.Add("");
    // Strict mode quotes "c;d" for holding the delimiter but leaves "a b" bare; the empty last
    // entry is written as nothing after a trailing ';'.
    EXPECT_EQ(list.DelimitedText(), "a b;'c;d';");
    // CommaText always uses comma and double quote, so "a b" is quoted for its space and "c;d" is
    // not, and the configured delimiter stays unchanged.
    EXPECT_EQ(list.CommaText(), "\"a b\",c;d,");
    EXPECT_EQ(list.Delimiter(), ';');

    // CRLF, LF and a lone CR each end a line, and Text writes CRLF after every item, including the
    // last.
    list.SetText("one\r\ntwo\nthree\rfour\r\n\r\nsix");
    EXPECT_EQ(Items(list), (std::vector<String>{"one", "two", "three", "four", "", "six"}));
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n\r\nsix\r\n");
}

TEST(StringList, namesAndValues) {
    // Names and values split at the first '='; an entry without one has an empty name and an empty
    // value.
    std::unique_ptr<TStringList> list(Make({"Host=example", "plain", "Port=80=x", "empty="}));
    EXPECT_EQ(list->Names(0), "Host");
    EXPECT_EQ(list->Names(1), "");
    EXPECT_EQ(list->ValueFromIndex(1), "");
    EXPECT_EQ(list->ValueFromIndex(2), "80=x");
    EXPECT_EQ(list->Values("host"), "example");
    EXPECT_EQ(list->Values("empty"), "");
    EXPECT_EQ(list->Values("plain"), "");
    EXPECT_EQ(list->IndexOfName("PORT"), 2);
    // Setting an existing name replaces its value, an unknown name appends an entry, and an empty
    // value deletes the entry, which is why Host disappears.
    list->SetValues("Port", "81");
    list->SetValues("User", "me");
    list->SetValues("Host", "");
    EXPECT_EQ(Items(*list), (std::vector<String>{"plain", "Port=81", "empty=", "User=me"}));
    // Setting a value on "plain", which has no separator, yields an empty name with the new value.
    list->SetValueFromIndex(0, "v");
    EXPECT_EQ(list->Strings(0), "=v");
    list->SetNameValueSeparator(':');
    // After the separator changes to ':', "k" is not found, so "k:1" is appended at index 4.
    list->SetValues("k", "1");
    EXPECT_EQ(list->Strings(4), "k:1");

    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetValues("b", "2");
    sorted.SetValues("a", "1");
    EXPECT_EQ(Items(sorted), (std::vector<String>{"a=1", "b=2"}));
    // Changing an existing entry of a sorted list raises like SetStrings and leaves the count at
    // 2.
    EXPECT_THROW(sorted.SetValues("a", "3"), EStringListError);
    EXPECT_EQ(sorted.Count(), 2);
}

TEST(StringList, nestedUpdatesAnnounceOnceAtTheOutermostEnd) {
    TStringList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&](TObject* sender) {
        EXPECT_EQ(sender, &list);
        ++changing;
    };
    list.OnChange = [&](TObject*) { ++changed; };
    list.Add("x");
    // Outside an update, each edit fires OnChanging and OnChange once.
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    list.BeginUpdate();
    list.BeginUpdate();
    list.Add("y");
    list.SetCommaText("a,b,c");
    list.EndUpdate();
    // Inside nested updates OnChange waits for the outermost EndUpdate, and OnChanging fires once
    // in all for the batch.
    EXPECT_EQ(changed, 1);
    list.EndUpdate();
    EXPECT_EQ(changing, 2);
    EXPECT_EQ(changed, 2);
    list.EndUpdate(); // unmatched: must not silence later changes
    list.Delete(0);
    EXPECT_EQ(changed, 3);
    list.SetText("p\nq");
    // SetText counts as one change even though it replaces every line.
    EXPECT_EQ(changed, 4);
}

TEST(StringList, ownedObjectsAreFreedWhenDropped) {
    int alive = 0;
    {
        // The true argument makes the list own its objects, freeing each one its entry drops.
        TStringList list(true);
        for (const char* s : {"a", "b", "c", "d"})
            list.AddObject(s, new TCounted(alive));
        list.Move(0, 3);
        list.Exchange(0, 1);
        // Move and Exchange only reorder, so no object is freed.
        EXPECT_EQ(alive, 4);
        list.Delete(0);
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(list.IndexOfObject(list.Objects(1)), 1);
        list.Clear();
        EXPECT_EQ(alive, 0);
        list.AddObject("e", new TCounted(alive));
    }
    // The object added after Clear is freed by the list's destructor.
    EXPECT_EQ(alive, 0);
}

TEST(StringList, assignAddStringsAndEquals) {
    std::unique_ptr<TStringList> src(Make({"b", "a"}));
    src->SetObjects(1, src.get());
    src->SetDelimiter('|');
    TStringList dst;
    dst.Add("old");
    dst.Assign(src.get());
    // Assign replaced the old "old" entry and copied strings, object pointers and the delimiter.
    EXPECT_TRUE(dst.Equals(*src));
    EXPECT_EQ(dst.Objects(1), src.get());
    EXPECT_EQ(dst.Delimiter(), '|');
    // Adding a list to itself appends its two original entries once rather than looping over the
    // growing list.
    dst.AddStrings(dst);
    EXPECT_EQ(Items(dst), (std::vector<String>{"b", "a", "b", "a"}));
    EXPECT_FALSE(dst.Equals(*src));
    TPersistent notStrings;
    // Assigning from something that is not a string list raises EConvertError and leaves the four
    // entries.
    EXPECT_THROW(dst.Assign(&notStrings), EConvertError);
    EXPECT_EQ(dst.Count(), 4);
}

TEST(StringList, savesAndLoadsUtf8Text) {
    TStringList list;
    list.SetText("x\nüber\n");
    TMemoryStream m;
    list.SaveToStream(m);
    // Saving writes CRLF after each line and the text's UTF-8 bytes as they are.
    EXPECT_EQ(String(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size())), "x\r\nüber\r\n");
    TStringStream withBom("\xEF\xBB\xBFone\rtwo");
    list.LoadFromStream(withBom);
    // The leading UTF-8 byte order mark is dropped, and a lone CR ends the first line.
    EXPECT_EQ(Items(list), (std::vector<String>{"one", "two"}));
}
