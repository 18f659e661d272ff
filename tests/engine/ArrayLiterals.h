// Typed arrays written as literals in the engine tests; `sorted` makes a sorted array that
// ignores duplicates, as the cube keeps its member IDs and keys.
#pragma once

#include <initializer_list>
#include <memory>

#include "engine/kvQuarlex.h"

namespace kv {

template <class TArray, class TValue>
std::unique_ptr<TArray> ArrayOf(std::initializer_list<TValue> values, bool sorted) {
    auto array = std::make_unique<TArray>();
    for (const TValue& v : values)
        array->Add(v);
    if (sorted) {
        array->SetDuplicates(TDuplicates::dupIgnore);
        array->SetSorted(true);
    }
    return array;
}

inline std::unique_ptr<TIntegerArray> Ints(std::initializer_list<Integer> values, bool sorted = false) {
    return ArrayOf<TIntegerArray>(values, sorted);
}

inline std::unique_ptr<TStringArray> Strings(std::initializer_list<const char*> values,
                                             bool sorted = false) {
    return ArrayOf<TStringArray>(values, sorted);
}

} // namespace kv
