#pragma once
// Basic types of the platform layer: integer widths, strings, dates, the set template and the
// root object. Everything in the platform layer lives in namespace plat.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <typeinfo>

namespace plat {

using Integer = int32_t;
using Cardinal = uint32_t;
using Longint = int32_t;
using LongWord = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using SmallInt = int16_t;
using ShortInt = int8_t;
using Word = uint16_t;
using Byte = uint8_t;
using Boolean = bool;
using Single = float;
using Double = double;
// 80-bit x87 on this target; streams store it as 10 bytes (see Extended10 in SysUtils.h).
using Extended = long double;

// UTF-8 text; WideString is UTF-16.
using String = std::string;
using WideString = std::u16string;
using AnsiChar = char;
using WideChar = char16_t;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// A set over an enumeration, held as a bit set indexed by ordinal. N bounds the ordinals.
template <typename E, std::size_t N = 64> class Set {
public:
    constexpr Set() = default;
    Set(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    static Set FromBits(unsigned long long bits) {
        Set s;
        s.FBits = std::bitset<N>(bits);
        return s;
    }
    unsigned long long Bits() const { return FBits.to_ullong(); }

    bool Contains(E e) const { return FBits.test(Ord(e)); }
    Set& Include(E e) {
        FBits.set(Ord(e));
        return *this;
    }
    Set& Exclude(E e) {
        FBits.reset(Ord(e));
        return *this;
    }
    bool Empty() const { return FBits.none(); }
    std::size_t Count() const { return FBits.count(); }

    Set operator+(const Set& o) const { return FromBitset(FBits | o.FBits); }
    Set operator-(const Set& o) const { return FromBitset(FBits & ~o.FBits); }
    Set operator*(const Set& o) const { return FromBitset(FBits & o.FBits); }
    Set operator+(E e) const { return Set(*this).Include(e); }
    Set operator-(E e) const { return Set(*this).Exclude(e); }
    Set& operator+=(const Set& o) {
        FBits |= o.FBits;
        return *this;
    }
    Set& operator-=(const Set& o) {
        FBits &= ~o.FBits;
        return *this;
    }
    Set& operator+=(E e) { return Include(e); }
    Set& operator-=(E e) { return Exclude(e); }
    bool operator==(const Set& o) const { return FBits == o.FBits; }
    // a <= b: every member of a is in b.
    bool operator<=(const Set& o) const { return (FBits & ~o.FBits).none(); }

private:
    static std::size_t Ord(E e) { return static_cast<std::size_t>(e); }
    static Set FromBitset(const std::bitset<N>& b) {
        Set s;
        s.FBits = b;
        return s;
    }
    std::bitset<N> FBits;
};

// Root of the platform's class tree: a virtual destructor and the run-time class name.
class TObject {
public:
    virtual ~TObject() = default;
    // The unqualified C++ class name ("TStringList"), taken from run-time type information so
    // that no class has to repeat its own name.
    String ClassName() const;
    static String ClassNameOf(const std::type_info& type);
    // True when this object is of class T or derives from it.
    template <typename T> bool InheritsFrom() const { return dynamic_cast<const T*>(this) != nullptr; }
};

} // namespace plat
