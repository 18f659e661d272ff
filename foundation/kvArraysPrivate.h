#pragma once
// What the array units share inside the foundation: the form encoding of the arrays' published
// items ("Integers", "Strings").

#include <vector>

#include "foundation/kvArrays.h"
#include "foundation/kvResStr.h"
#include "platform/runtime/Filer.h"

namespace kv {

// The count, then a list of that many values. The whole list is read before the array changes,
// and its length must be the count it announces, so a form cannot make an array allocate more
// than it holds.
template <typename T, typename ReadItem> std::vector<T> ReadCountedList(TReader& reader, ReadItem readItem) {
    const Integer count = reader.ReadInteger();
    std::vector<T> values;
    reader.ReadListBegin();
    while (!reader.EndOfList())
        values.push_back(readItem(reader));
    reader.ReadListEnd();
    if (count < 0 || static_cast<size_t>(count) != values.size())
        throw EReadError(LoadResString(_kvInvalidPropertyError));
    return values;
}

template <typename WriteItem> void WriteCountedList(TWriter& writer, Integer count, WriteItem writeItem) {
    writer.WriteInteger(count);
    writer.WriteListBegin();
    for (Integer i = 0; i < count; ++i)
        writeItem(writer, i);
    writer.WriteListEnd();
}

} // namespace kv
