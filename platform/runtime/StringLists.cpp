// TStrings and TStringList.

#include <algorithm>
#include <exception>

#include "platform/runtime/Lists.h"
#include "platform/runtime/QuickSort.h"
#include "platform/runtime/Streams.h"

namespace plat {

namespace {

constexpr const char* SListIndexError = "List index out of bounds (%d)";
constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
constexpr const char* SDuplicateString = "String list does not allow duplicates";
constexpr const char* SSortedListError = "Operation not allowed on sorted list";

// Closes a BeginUpdate on every path. The closing may fire OnChange, which may raise; while
// another exception is already in flight that second one is dropped.
class TUpdateGuard {
public:
    // Records how many exceptions are already in flight when the guard is made. The destructor
    // compares against this count to tell normal scope exit from unwinding.
    explicit TUpdateGuard(TStrings& strings) : FStrings(strings), FUncaught(std::uncaught_exceptions()) {
        FStrings.BeginUpdate();
    }
    // Declared noexcept(false) so that an exception raised by EndUpdate on a normal exit reaches
    // the caller instead of terminating the program.
    ~TUpdateGuard() noexcept(false) {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FStrings.EndUpdate();
            } catch (...) {
            }
        } else {
            FStrings.EndUpdate();
        }
    }

private:
    TStrings& FStrings;
    int FUncaught;
};

// Reads a quoted entry starting at text[pos] (a quote): doubled quotes stand for one, the
// closing quote is consumed; an entry left open runs to the end.
String ExtractQuoted(std::string_view text, size_t& pos, char quote) {
    String result;
    // Skips the opening quote. For the text "a""b",c starting at 0, the result is a"b and pos ends
    // at 6, on the comma.
    ++pos;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == quote) {
            if (pos + 1 < text.size() && text[pos + 1] == quote) {
                result += quote;
                pos += 2;
                continue;
            }
            ++pos;
            return result;
        }
        result += c;
        ++pos;
    }
    return result;
}

bool IsBlank(char c) {
    // Counts control characters and the space as blank, but not NUL. The unsigned cast keeps bytes
    // from 0x80 up, such as UTF-8 continuation bytes, from counting as blank.
    return c != '\0' && static_cast<unsigned char>(c) <= ' ';
}

} // namespace

// ---------------------------------------------------------------- TStrings

void TStrings::Error(const char* msg, Int64 data) {
    // data becomes the single argument that fills the %d in msg.
    throw EStringListError(msg, {data});
}

int TStrings::Add(const String& s) {
    // The current count is the append position, and Insert decides where the entry really goes.
    // The returned index is only the requested position.
    int result = GetCount();
    Insert(result, s);
    return result;
}

int TStrings::AddObject(const String& s, TObject* object) {
    int result = Add(s);
    PutObject(result, object);
    return result;
}

void TStrings::InsertObject(int index, const String& s, TObject* object) {
    Insert(index, s);
    PutObject(index, object);
}

void TStrings::Put(int index, const String& s) {
    TObject* object = GetObject(index);
    // Opened after GetObject has checked the index, so listeners see the delete and insert below
    // as one change.
    TUpdateGuard guard(*this);
    PutObject(index, nullptr); // the object moves to the new entry, it is not dropped
    Delete(index);
    InsertObject(index, s, object);
}

void TStrings::Exchange(int index1, int index2) {
    TUpdateGuard guard(*this);
    // Both entries are read before any write, so the second Put does not see the first one's
    // result.
    String s1 = Get(index1);
    TObject* o1 = GetObject(index1);
    String s2 = Get(index2);
    TObject* o2 = GetObject(index2);
    PutObject(index1, nullptr);
    PutObject(index2, nullptr);
    Put(index1, s2);
    Put(index2, s1);
    PutObject(index1, o2);
    PutObject(index2, o1);
}

void TStrings::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    // Only newIndex is checked here; Get checks curIndex.
    if (newIndex < 0 || newIndex >= GetCount()) Error(SListIndexError, newIndex);
    TUpdateGuard guard(*this);
    String s = Get(curIndex);
    TObject* object = GetObject(curIndex);
    PutObject(curIndex, nullptr);
    Delete(curIndex);
    InsertObject(newIndex, s, object);
}

int TStrings::CompareStrings(const String& s1, const String& s2) const {
    return AnsiCompareText(s1, s2);
}

int TStrings::IndexOf(const String& s) const {
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (CompareStrings(Get(i), s) == 0) return i;
    return -1;
}

int TStrings::IndexOfName(const String& name) const {
    for (int i = 0, n = GetCount(); i < n; ++i) {
        String s = Get(i);
        size_t p = s.find(FNameValueSeparator);
        // The name is the text before the first separator: "a=b=c" has name "a". Entries with no
        // separator never match.
        if (p != String::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
    for (int i = 0, n = GetCount(); i < n; ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

void TStrings::AddStrings(const TStrings& strings) {
    TUpdateGuard guard(*this);
    // Counted first, so adding a list to itself doubles it once.
    for (int i = 0, n = strings.GetCount(); i < n; ++i)
        AddObject(strings.Get(i), strings.GetObject(i));
}

bool TStrings::Equals(const TStrings& strings) const {
    int n = GetCount();
    if (n != strings.GetCount()) return false;
    for (int i = 0; i < n; ++i)
        if (Get(i) != strings.Get(i)) return false;
    return true;
}

void TStrings::Assign(const TPersistent* source) {
    if (auto* src = dynamic_cast<const TStrings*>(source)) {
        // Without this return, Clear would empty the source before AddStrings copies it.
        if (src == this) return;
        TUpdateGuard guard(*this);
        Clear();
        FDelimiter = src->FDelimiter;
        FQuoteChar = src->FQuoteChar;
        FNameValueSeparator = src->FNameValueSeparator;
        FStrictDelimiter = src->FStrictDelimiter;
        AddStrings(*src);
        return;
    }
    // A source that is not a TStrings goes to the base class.
    TPersistent::Assign(source);
}

String TStrings::Names(int index) const {
    String s = Get(index);
    size_t p = s.find(FNameValueSeparator);
    // An entry with no separator has an empty name, not the whole entry as its name.
    return p == String::npos ? String() : s.substr(0, p);
}

String TStrings::Values(const String& name) const {
    int i = IndexOfName(name);
    return i >= 0 ? ValueFromIndex(i) : String();
}

// A new pair is added whole, so a sorted list puts it at its place and a failure leaves no
// half-made entry behind.
void TStrings::SetValues(const String& name, const String& value) {
    int i = IndexOfName(name);
    if (!value.empty()) {
        String entry = name + FNameValueSeparator + value;
        if (i < 0)
            Add(entry);
        else
            Put(i, entry);
    } else if (i >= 0) {
        Delete(i);
    }
}

String TStrings::ValueFromIndex(int index) const {
    String s = Get(index);
    size_t p = s.find(FNameValueSeparator);
    return p == String::npos ? String() : s.substr(p + 1);
}

void TStrings::SetValueFromIndex(int index, const String& value) {
    if (!value.empty()) {
        // A negative index appends an entry with an empty name, "=value".
        if (index < 0)
            Add(FNameValueSeparator + value);
        else
            Put(index, Names(index) + FNameValueSeparator + value);
    } else if (index >= 0) {
        Delete(index);
    }
}

String TStrings::Text() const {
    String result;
    for (int i = 0, n = GetCount(); i < n; ++i) {
        result += Get(i);
        // Every entry ends with CRLF, the last one included; an empty list gives an empty string.
        result += "\r\n";
    }
    return result;
}

void TStrings::SetText(std::string_view text) {
    TUpdateGuard guard(*this);
    Clear();
    size_t pos = 0;
    // Accepts CRLF, lone CR and lone LF as breaks. "a\r\nb\r\n" gives two entries, because a final
    // break adds no empty one. "a\n\nb" gives three entries: "a", "" and "b".
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        Add(String(text.substr(pos, end - pos)));
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
}

String TStrings::DelimitedText() const {
    return DelimitedTextWith(FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(std::string_view text) {
    SetDelimitedTextWith(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

String TStrings::CommaText() const {
    // Always uses a comma, a double quote and non-strict parsing, whatever the list's own settings
    // are.
    return DelimitedTextWith(',', '"', false);
}

void TStrings::SetCommaText(std::string_view text) {
    SetDelimitedTextWith(text, ',', '"', false);
}

// An entry is quoted when it holds the quote, the delimiter, a NUL or (unless strict) a blank.
String TStrings::DelimitedTextWith(char delimiter, char quoteChar, bool strict) const {
    int n = GetCount();
    // A lone empty entry is written as two quote characters. Without them the text would be empty,
    // and reading it back would give zero entries instead of one.
    if (n == 1 && Get(0).empty()) return String(2, quoteChar);
    String result;
    for (int i = 0; i < n; ++i) {
        String s = Get(i);
        // With delimiter ',' and non-strict, "a b" is written quoted as "a b" in quotes; with
        // strict, it is written bare.
        bool quote = std::any_of(s.begin(), s.end(), [&](char c) {
            return c == quoteChar || c == delimiter || c == '\0' || (!strict && IsBlank(c));
        });
        if (i > 0) result += delimiter;
        result += quote ? AnsiQuotedStr(s, quoteChar) : s;
    }
    return result;
}

void TStrings::SetDelimitedTextWith(std::string_view text, char delimiter, char quoteChar, bool strict) {
    TUpdateGuard guard(*this);
    Clear();
    size_t pos = 0;
    auto skipBlanks = [&] {
        if (!strict)
            while (pos < text.size() && IsBlank(text[pos]))
                ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == quoteChar) {
            Add(ExtractQuoted(text, pos, quoteChar));
        } else {
            size_t start = pos;
            // When not strict, blanks also end an unquoted entry: "a b,c" reads as a, b and c.
            while (pos < text.size() && text[pos] != delimiter && (strict || !IsBlank(text[pos])))
                ++pos;
            Add(String(text.substr(start, pos - start)));
        }
        skipBlanks();
        // Between two adjacent delimiters an empty entry is read, so "a,,b" gives a, "" and b.
        if (pos < text.size() && text[pos] == delimiter) {
            ++pos;
            // A delimiter at the very end stands before one more, empty, entry.
            if (pos == text.size()) Add(String());
            skipBlanks();
        }
    }
}

void TStrings::BeginUpdate() {
    // The state switch happens only on the step from zero, before the count rises. With nesting,
    // only the outermost pair reaches SetUpdateState.
    if (FUpdateCount == 0) SetUpdateState(true);
    ++FUpdateCount;
}

void TStrings::EndUpdate() {
    // An unmatched call must not leave the count below zero, which would silence every later
    // change announcement.
    if (FUpdateCount == 0) return;
    // The count reaches zero before SetUpdateState(false), so the closing announcement is not held
    // back by the count.
    if (--FUpdateCount == 0) SetUpdateState(false);
}

// Reads to the end by chunks, so a stream that cannot tell its size (a pipe) loads too.
void TStrings::LoadFromStream(TStream& stream) {
    String text;
    constexpr size_t kChunk = 64 * 1024;
    for (;;) {
        size_t used = text.size();
        // Grows by 64 KiB and reads into the new space. The size is then cut back to what was
        // read, and a negative result counts as zero bytes.
        text.resize(used + kChunk);
        Int64 n = stream.Read(text.data() + used, static_cast<Int64>(kChunk));
        text.resize(used + static_cast<size_t>(std::max<Int64>(n, 0)));
        if (n <= 0) break;
    }
    std::string_view view(text);
    // A leading UTF-8 byte order mark is dropped so it does not become part of the first entry.
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    SetText(view);
}

void TStrings::SaveToStream(TStream& stream) const {
    String text = Text();
    // The written bytes are those of Text, so the output ends with CRLF.
    stream.WriteBuffer(text.data(), static_cast<Int64>(text.size()));
}

void TStrings::LoadFromFile(const String& fileName) {
    // fmShareDenyWrite asks that no one else writes the file while it is read.
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TStrings::SaveToFile(const String& fileName) const {
    // Writing goes through SaveFileSafely with the same bytes that SaveToStream produces.
    SaveFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

// ---------------------------------------------------------------- TStringList

TStringList::~TStringList() {
    OnChange = nullptr;
    OnChanging = nullptr;
    // Only an owning list deletes the objects; the strings go with the vector.
    if (FOwnsObjects)
        for (TStringItem& item : FList)
            delete item.FObject;
}

void TStringList::CheckIndex(int index) const {
    // Valid indexes are 0 to Count-1, so any index fails on an empty list.
    if (index < 0 || index >= GetCount()) Error(SListIndexError, index);
}

void TStringList::Changed() {
    // Quiet while an update is open; EndUpdate sends one OnChange for the whole batch.
    if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating) {
    // Maps the start of the outermost update to OnChanging and its end to OnChange.
    if (updating)
        Changing();
    else
        Changed();
}

int TStringList::CompareStrings(const String& s1, const String& s2) const {
    // The header states that both comparisons share one collation, with case only as a tie-break.
    return FCaseSensitive ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

String TStringList::Get(int index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].FString;
}

TObject* TStringList::GetObject(int index) const {
    CheckIndex(index);
    return FList[static_cast<size_t>(index)].FObject;
}

void TStringList::Put(int index, const String& s) {
    // Refused on a sorted list because a new string could land out of order.
    if (FSorted) Error(SSortedListError, 0);
    CheckIndex(index);
    Changing();
    FList[static_cast<size_t>(index)].FString = s;
    Changed();
}

void TStringList::PutObject(int index, TObject* object) {
    CheckIndex(index);
    Changing();
    FList[static_cast<size_t>(index)].FObject = object;
    Changed();
}

void TStringList::SetCapacity(int newCapacity) {
    if (newCapacity < GetCount()) Error(SListCapacityError, newCapacity);
    // reserve never shrinks the storage, so a lower capacity that is still at least Count has no
    // effect.
    FList.reserve(static_cast<size_t>(newCapacity));
}

// Does not check the index; its callers do.
void TStringList::InsertItem(int index, const String& s, TObject* object) {
    Changing();
    FList.insert(FList.begin() + index, TStringItem{s, object});
    Changed();
}

int TStringList::Add(const String& s) {
    return AddObject(s, nullptr);
}

int TStringList::AddObject(const String& s, TObject* object) {
    int result;
    if (!FSorted) {
        // An unsorted list appends. A sorted list takes Find's position: adding "c" to [b, d]
        // gives index 1.
        result = GetCount();
    } else if (Find(s, result)) {
        switch (FDuplicates) {
        case TDuplicates::dupIgnore:
            // dupIgnore returns the existing entry's index without storing the new string or
            // object.
            return result;
        case TDuplicates::dupError:
            Error(SDuplicateString, 0);
        case TDuplicates::dupAccept:
            break;
        }
    }
    InsertItem(result, s, object);
    return result;
}

void TStringList::Insert(int index, const String& s) {
    InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const String& s, TObject* object) {
    if (FSorted) Error(SSortedListError, 0);
    // index may equal Count, which appends.
    if (index < 0 || index > GetCount()) Error(SListIndexError, index);
    InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    Changing();
    TObject* object = FList[static_cast<size_t>(index)].FObject;
    // The entry is erased before its owned object is deleted, so the list never holds a deleted
    // object.
    FList.erase(FList.begin() + index);
    if (FOwnsObjects) delete object;
    Changed();
}

void TStringList::Clear() {
    if (FList.empty()) return;
    Changing();
    std::vector<TStringItem> items;
    // Swapping first means the list is already empty while owned objects are deleted. An empty
    // list returns earlier without any events.
    items.swap(FList);
    if (FOwnsObjects)
        for (TStringItem& item : items)
            delete item.FObject;
    Changed();
}

void TStringList::ExchangeItems(int index1, int index2) {
    // No index checks and no events; CustomSort uses it for every swap.
    std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    Changing();
    ExchangeItems(index1, index2);
    Changed();
}

// Refused on a sorted list before anything moves, so the entry is never lost on the way.
void TStringList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex);
    CheckIndex(newIndex);
    if (FSorted) Error(SSortedListError, 0);
    Changing();
    auto cur = FList.begin() + curIndex;
    auto dest = FList.begin() + newIndex;
    // For [a,b,c,d], moving 0 to 2 gives [b,c,a,d], and moving 3 to 1 gives [a,d,b,c].
    if (curIndex < newIndex)
        std::rotate(cur, cur + 1, dest + 1);
    else
        std::rotate(dest, cur, cur + 1);
    Changed();
}

int TStringList::IndexOf(const String& s) const {
    // A sorted list uses binary search; an unsorted one is scanned with CompareStrings.
    if (!FSorted) return TStrings::IndexOf(s);
    int index;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(const String& s, int& index) const {
    bool result = false;
    // Binary search. On a miss, index is the insertion point: for "d" in [a,c,e], l goes 0→2 and h
    // 2→1, so index is 2.
    int l = 0, h = GetCount() - 1;
    while (l <= h) {
        int i = (l + h) >> 1;
        int c = CompareStrings(FList[static_cast<size_t>(i)].FString, s);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                result = true;
                // Any hit other than dupAccept stops at this match. With dupAccept the search
                // keeps going left and ends on the first equal entry.
                if (FDuplicates != TDuplicates::dupAccept) l = i;
            }
        }
    }
    index = l;
    return result;
}

void TStringList::Sort() {
    CustomSort([](TStringList& list, int i, int j) {
        // Compares through CompareStrings, so the order follows FCaseSensitive.
        return list.CompareStrings(list.FList[static_cast<size_t>(i)].FString,
                                   list.FList[static_cast<size_t>(j)].FString);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    // A list already flagged sorted, or one with fewer than two entries, is left untouched and
    // sends no events.
    if (FSorted || GetCount() < 2) return;
    Changing();
    try {
        QuickSortRange(
            0, GetCount() - 1, [&](int i, int p) { return compare(*this, i, p); },
            [&](int i, int j) { ExchangeItems(i, j); });
    } catch (...) {
        // Sends Changed even when a comparison raises, so the Changing sent above is always
        // paired.
        Changed();
        throw;
    }
    Changed();
}

void TStringList::SetSorted(bool value) {
    if (FSorted == value) return;
    // Sorts before raising the flag, since Sort does nothing once the flag is set. Clearing the
    // flag keeps the current order.
    if (value) Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
    if (FCaseSensitive == value) return;
    FCaseSensitive = value;
    if (FSorted) {
        // Sort does nothing on a list flagged as sorted, so lift the flag for the re-sort.
        FSorted = false;
        try {
            Sort();
        } catch (...) {
            // The flag is restored when sorting fails.
            FSorted = true;
            throw;
        }
        FSorted = true;
    }
}

} // namespace plat
