#pragma once
// Lists: TList of untyped pointers, the abstract string list TStrings and TStringList.

#include <functional>
#include <vector>

#include "platform/runtime/Components.h"
#include "platform/runtime/SysUtils.h"

namespace plat {

class TStream;

// An event with only its sender.
using TNotifyEvent = std::function<void(TObject* sender)>;

// ---------------------------------------------------------------- TList
enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// Negative, zero or positive for item1 before, equal to or after item2.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

// A list of pointers it does not own. Bad indexes raise EListError "List index out of bounds (%d)";
// bad capacities and counts "List capacity out of bounds (%d)" / "List count out of bounds (%d)".
class TList : public TObject {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    ~TList() override;

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    // Removes the first occurrence; returns its former index, or -1.
    int Remove(void* item);
    // Removes the first occurrence without the lnDeleted notification; returns it, or nullptr.
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Sort(const TListSortCompare& compare);
    // Drops every nil item.
    void Pack();
    virtual void Clear();
    // Makes room for at least one more item, growing the capacity as Add does.
    TList* Expand();

    int Count() const { return static_cast<int>(FList.size()); }
    // Growing adds nil items; shrinking drops items from the end (notifying lnDeleted).
    void SetCount(int newCount);
    int Capacity() const { return FCapacity; }
    void SetCapacity(int newCapacity);
    void* Items(int index) const;
    void SetItems(int index, void* item);
    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }
    // The item array itself, valid until the next change of the list.
    void* const* List() const { return FList.data(); }

    [[noreturn]] static void Error(const char* msg, Int64 data);

protected:
    // Called after an item is added and before it is deleted or extracted.
    virtual void Notify(void* ptr, TListNotification action) {}
    virtual void Grow();

private:
    void CheckIndex(int index) const;
    std::vector<void*> FList;
    int FCapacity = 0; // the platform's notion, kept apart from the vector's
};

// ---------------------------------------------------------------- TStrings
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Negative, zero or positive for the string at index1 before, equal to or after that at index2.
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;

// The abstract string list: a sequence of strings, each with an object pointer. Descendants
// supply Get, GetCount, Clear, Delete and Insert; everything else is built on them.
// Text joins lines with CR LF after each line; on input CR LF, LF and CR all end a line.
// Name=value pairs use NameValueSeparator; CommaText and DelimitedText quote with QuoteChar.
class TStrings : public TPersistent {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    virtual int Add(const String& s);
    virtual int AddObject(const String& s, TObject* object);
    virtual void Insert(int index, const String& s) = 0;
    virtual void InsertObject(int index, const String& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual void Exchange(int index1, int index2);
    virtual void Move(int curIndex, int newIndex);
    virtual int IndexOf(const String& s) const;
    int IndexOfName(const String& name) const;
    int IndexOfObject(const TObject* object) const;
    // Adds every string of strings with its object.
    virtual void AddStrings(const TStrings& strings);
    // Same count and the same strings, compared exactly.
    bool Equals(const TStrings& strings) const;
    // From another TStrings: the strings, objects and quoting settings; else the base's rules.
    void Assign(const TPersistent* source) override;

    int Count() const { return GetCount(); }
    String Strings(int index) const { return Get(index); }
    void SetStrings(int index, const String& s) { Put(index, s); }
    TObject* Objects(int index) const { return GetObject(index); }
    void SetObjects(int index, TObject* object) { PutObject(index, object); }
    virtual int Capacity() const { return GetCount(); }
    virtual void SetCapacity(int newCapacity) {}

    // The part before the first separator; empty when there is none.
    String Names(int index) const;
    // The value of the first entry with that name (compared as the list compares); empty if none.
    String Values(const String& name) const;
    // Replaces the value of the named entry or appends name=value; an empty value deletes the entry.
    void SetValues(const String& name, const String& value);
    // The part after the first separator; empty when there is none.
    String ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const String& value);

    virtual String Text() const;
    virtual void SetText(std::string_view text);
    String CommaText() const;
    void SetCommaText(std::string_view text);
    String DelimitedText() const;
    void SetDelimitedText(std::string_view text);
    char Delimiter() const { return FDelimiter; }
    void SetDelimiter(char c) { FDelimiter = c; }
    char QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char c) { FQuoteChar = c; }
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
    // When set, only Delimiter separates entries; otherwise spaces and control characters do too.
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }

    // Changes inside a BeginUpdate/EndUpdate pair are announced once, at the outermost end.
    void BeginUpdate();
    void EndUpdate();

    // UTF-8 text; a leading byte-order mark is skipped on input. Saving to a file goes through
    // SaveFileSafely.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromFile(const String& fileName);
    virtual void SaveToFile(const String& fileName) const;

protected:
    virtual String Get(int index) const = 0;
    virtual int GetCount() const = 0;
    virtual void Put(int index, const String& s);
    virtual TObject* GetObject(int index) const { return nullptr; }
    virtual void PutObject(int index, TObject* object) {}
    // Called with true when the outermost BeginUpdate starts and with false when it ends.
    virtual void SetUpdateState(bool updating) {}
    int UpdateCount() const { return FUpdateCount; }
    // The base ignores case (AnsiCompareText).
    virtual int CompareStrings(const String& s1, const String& s2) const;
    [[noreturn]] static void Error(const char* msg, Int64 data);

private:
    String DelimitedTextWith(char delimiter, char quoteChar, bool strict) const;
    void SetDelimitedTextWith(std::string_view text, char delimiter, char quoteChar, bool strict);
    int FUpdateCount = 0;
    char FDelimiter = ',';
    char FQuoteChar = '"';
    char FNameValueSeparator = '=';
    bool FStrictDelimiter = false;
};

// ---------------------------------------------------------------- TStringList
// A string list held in memory. When Sorted, strings are kept in collation order (AnsiCompareStr
// when CaseSensitive, AnsiCompareText otherwise), Add puts each at its place and Duplicates
// decides what happens to an equal string ("String list does not allow duplicates" for dupError);
// Insert, Move and SetStrings raise "Operation not allowed on sorted list". The objects are not
// owned unless OwnsObjects is set, in which case the list frees each object it drops.
class TStringList : public TStrings {
public:
    explicit TStringList(bool ownsObjects = false) : FOwnsObjects(ownsObjects) {}
    ~TStringList() override;

    int Add(const String& s) override;
    int AddObject(const String& s, TObject* object) override;
    void Insert(int index, const String& s) override;
    void InsertObject(int index, const String& s, TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    void Exchange(int index1, int index2) override;
    void Move(int curIndex, int newIndex) override;
    int IndexOf(const String& s) const override;
    // Binary search of a sorted list: true when s is there; index is its position (the first of
    // equals when Duplicates is dupAccept) or the position where it would be inserted.
    virtual bool Find(const String& s, int& index) const;
    virtual void Sort();
    // Sorts an unsorted list with compare (does nothing when Sorted is set).
    virtual void CustomSort(const TStringListSortCompare& compare);

    int Capacity() const override { return static_cast<int>(FList.capacity()); }
    void SetCapacity(int newCapacity) override;
    bool Sorted() const { return FSorted; }
    // Setting it sorts the list.
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    // Changing it re-sorts a sorted list.
    void SetCaseSensitive(bool value);
    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    String Get(int index) const override;
    int GetCount() const override { return static_cast<int>(FList.size()); }
    void Put(int index, const String& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    void SetUpdateState(bool updating) override;
    int CompareStrings(const String& s1, const String& s2) const override;
    virtual void Changed();
    virtual void Changing();
    virtual void InsertItem(int index, const String& s, TObject* object);

private:
    struct TStringItem {
        String FString;
        TObject* FObject = nullptr;
    };
    void CheckIndex(int index) const;
    void ExchangeItems(int index1, int index2);
    std::vector<TStringItem> FList;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FOwnsObjects = false;
};

} // namespace plat
