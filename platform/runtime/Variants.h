#pragma once
// Variant: a self-describing value (empty, null, numbers, money, dates, texts, arrays with any
// bounds) with the platform's type codes, conversions, comparisons and arithmetic.
//
// A Variant is 16 bytes: a type code and one machine word. Scalars live in the word; texts,
// arrays and automation objects live on the heap and are owned by the variant, so copying a
// variant copies its text or its whole array (arrays have value semantics).

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/runtime/Currency.h"
#include "platform/runtime/SysUtils.h"
#include "platform/runtime/System.h"

namespace plat {

// ---------------------------------------------------------------- Type codes
using TVarType = Word;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008; // UTF-16 text (WideString)
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C; // element type of arrays of variants
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100; // UTF-8 text (String)
constexpr TVarType varAny = 0x0101;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

// ---------------------------------------------------------------- Errors
PLAT_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError); // "Invalid variant operation"
PLAT_DECLARE_EXCEPTION(EVariantTypeCastError,
                       EVariantError); // "Could not convert variant of type (%s) into type (%s)"
PLAT_DECLARE_EXCEPTION(EVariantOverflowError,
                       EVariantError); // "Overflow while converting variant of type (%s) into type (%s)"
PLAT_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError); // "Invalid argument"
PLAT_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError); // "Invalid variant type"
PLAT_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);   // "Variant or safe array index out of bounds"
PLAT_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError); // "Variant is not an array"
PLAT_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError); // "Error creating variant or safe array"

// One dimension of a variant array: indices LowBound .. LowBound + ElementCount - 1.
struct TVarArrayBound {
    Integer LowBound = 0;
    Integer ElementCount = 0;
};

// Result of VarCompareValue.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant;
struct TVarArrayData;
struct VariantRaw;

// ---------------------------------------------------------------- Variant
class Variant {
public:
    Variant() noexcept : FType(varEmpty) { FValue.I = 0; }
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() { Clear(); }

    // Implicit construction from the C++ types. The C++ type picks the variant type:
    // bool Boolean, signed char ShortInt, unsigned char Byte, short Smallint, unsigned short Word,
    // int Integer, unsigned LongWord, long/long long Int64 (unsigned 64-bit: Int64 when it fits,
    // else Double), float Single, double/long double Double, Currency Currency, char and texts
    // String, char16_t and WideString OleStr. A date is made with FromDate (TDateTime is a double).
    Variant(bool v) noexcept : FType(varBoolean) { FValue.I = v ? 1 : 0; }
    Variant(signed char v) noexcept : FType(varShortInt) { FValue.I = v; }
    Variant(unsigned char v) noexcept : FType(varByte) { FValue.I = v; }
    Variant(short v) noexcept : FType(varSmallint) { FValue.I = v; }
    Variant(unsigned short v) noexcept : FType(varWord) { FValue.I = v; }
    Variant(int v) noexcept : FType(varInteger) { FValue.I = v; }
    Variant(unsigned v) noexcept : FType(varLongWord) { FValue.I = v; }
    Variant(long v) noexcept : FType(varInt64) { FValue.I = v; }
    Variant(long long v) noexcept : FType(varInt64) { FValue.I = v; }
    Variant(unsigned long v) noexcept;
    Variant(unsigned long long v) noexcept;
    Variant(float v) noexcept : FType(varSingle) { FValue.D = v; }
    Variant(double v) noexcept : FType(varDouble) { FValue.D = v; }
    Variant(long double v) noexcept : FType(varDouble) { FValue.D = static_cast<double>(v); }
    Variant(Currency v) noexcept : FType(varCurrency) { FValue.I = v.Raw; }
    Variant(char v);
    Variant(const char* v);
    Variant(std::string_view v);
    Variant(const String& v);
    Variant(String&& v);
    Variant(char16_t v);
    Variant(const char16_t* v);
    Variant(std::u16string_view v);
    Variant(const WideString& v);
    Variant(WideString&& v);
    // A pointer other than a text would otherwise silently become a Boolean.
    Variant(const void*) = delete;
    Variant(std::nullptr_t) = delete;

    static Variant FromDate(TDateTime v) noexcept;
    static Variant MakeNull() noexcept;
    // An automation object (varDispatch) or a plain interface (varUnknown); the variant shares it.
    static Variant FromDispatch(std::shared_ptr<TObject> obj);
    static Variant FromUnknown(std::shared_ptr<TObject> obj);

    // The type code (varInteger, varArray | varVariant...).
    TVarType Type() const noexcept { return FType; }
    bool IsEmpty() const noexcept { return FType == varEmpty; }
    bool IsNull() const noexcept { return FType == varNull; }
    bool IsArray() const noexcept { return (FType & varArray) != 0; }

    // Back to Empty, releasing what the variant owns.
    void Clear() noexcept;

    // Conversions with the platform's rules; see the notes at VarAsType.
    SmallInt AsSmallInt() const;
    ShortInt AsShortInt() const;
    Byte AsByte() const;
    Word AsWord() const;
    LongWord AsLongWord() const;
    Integer AsInteger() const;
    Int64 AsInt64() const;
    Single AsSingle() const;
    Double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    String AsString() const;
    WideString AsWideString() const;
    // The shared object of a varDispatch or varUnknown variant (nullptr for Empty);
    // other types raise EVariantTypeCastError.
    std::shared_ptr<TObject> AsObject() const;

    // Element access of an array variant, one index per dimension. Get raises
    // EVariantNotAnArrayError for a non-array, EVariantBadIndexError for a wrong index count or
    // an index out of bounds. Put converts the value to the array's element type.
    Variant GetElement(std::initializer_list<Integer> indices) const;
    Variant GetElement(const std::vector<Integer>& indices) const;
    void PutElement(std::initializer_list<Integer> indices, const Variant& value);
    void PutElement(const std::vector<Integer>& indices, const Variant& value);
    // Shorthand for one-dimensional arrays.
    Variant operator[](Integer index) const { return GetElement({index}); }

    // Arithmetic: an operand that is Null gives Null; Empty counts as 0 (or "" next to a text);
    // String + String concatenates; a text next to a number is converted to a number;
    // integer results widen (Integer -> Int64 -> Double) instead of overflowing; '/' gives a
    // Double (a Currency divided by an ordinal stays Currency) and raises EZeroDivide on a zero
    // divisor. Arrays, objects and non-numeric texts raise EVariant*Error.
    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    friend Variant operator/(const Variant& a, const Variant& b);
    Variant operator-() const;
    Variant& operator+=(const Variant& b) { return *this = *this + b; }
    Variant& operator-=(const Variant& b) { return *this = *this - b; }
    Variant& operator*=(const Variant& b) { return *this = *this * b; }
    Variant& operator/=(const Variant& b) { return *this = *this / b; }

    // Comparisons: Null equals only Null and orders before everything else; Empty equals only
    // Empty and orders after Null and before every value; numbers (Boolean counting as 0 and 1,
    // dates as their day count) compare numerically; two texts compare with AnsiCompareStr; a
    // text next to a number or date is converted to it first (EVariantTypeCastError when it
    // cannot be). Arrays and objects raise EVariantInvalidOpError.
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }
    friend bool operator<(const Variant& a, const Variant& b);
    friend bool operator>(const Variant& a, const Variant& b) { return b < a; }
    friend bool operator<=(const Variant& a, const Variant& b) { return !(b < a); }
    friend bool operator>=(const Variant& a, const Variant& b) { return !(a < b); }

private:
    friend struct VariantRaw;
    TVarType FType;
    union {
        Int64 I;                     // ordinals, Boolean (0/1), Currency raw
        double D;                    // Single, Double, Date
        String* S;                   // varString
        WideString* W;               // varOleStr
        TVarArrayData* A;            // varArray | element type
        std::shared_ptr<TObject>* O; // varDispatch, varUnknown
    } FValue;
};

static_assert(sizeof(Variant) == 16, "Variant must stay a compact 16-byte value");

// ---------------------------------------------------------------- Construction helpers
Variant Null();       // a Null variant
Variant Unassigned(); // an Empty variant
Variant VarFromDateTime(TDateTime v);

// ---------------------------------------------------------------- Type tests
TVarType VarType(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsClear(const Variant& v);   // Empty, or an object variant holding nothing
bool VarIsStr(const Variant& v);     // varString or varOleStr
bool VarIsOrdinal(const Variant& v); // Smallint, Integer, Boolean, ShortInt, Byte, Word, LongWord, Int64
bool VarIsFloat(const Variant& v);   // Single, Double, Currency
bool VarIsNumeric(const Variant& v); // ordinal or float
bool VarIsArray(const Variant& v);
// "Integer", "Double", "String", "Array Variant"...: the names used in conversion errors.
String VarTypeAsText(TVarType type);

// ---------------------------------------------------------------- Conversions
// Text of a variant; Null gives "" (VarToStr) or the default (VarToStrDef), True gives "True".
String VarToStr(const Variant& v);
String VarToStrDef(const Variant& v, const String& def);
WideString VarToWideStr(const Variant& v);
TDateTime VarToDateTime(const Variant& v);
// Converts v to the given type code:
// - to varEmpty or varNull gives Empty or Null from anything;
// - Null to any other type raises EVariantTypeCastError; Empty gives 0, "", False;
// - texts to numbers use the StrToFloat rules of the current format settings (an ordinal target
//   rounds halves to even; "True"/"False" read as -1/0), to dates StrToDateTime, to Boolean
//   "True"/"False" (any case) or a number, non-zero meaning True; what cannot be read raises
//   EVariantTypeCastError;
// - floats to ordinals round halves to even; a value out of the target's range raises
//   EVariantOverflowError;
// - Boolean to numbers gives -1 or 0, to text "True"/"False";
// - numbers to text use IntToStr, FloatToStr (7 significant digits for Single) and CurrToStr,
//   dates DateTimeToStr;
// - arrays convert only to an array type with the same element type; an unknown type code
//   raises EVariantBadVarTypeError.
Variant VarAsType(const Variant& v, TVarType type);

// ---------------------------------------------------------------- Comparison
// The relationship of a to b by the operator rules above, without raising for values that do
// not compare: a text that is not a number next to a number, NaN and arrays give vrNotEqual;
// two object variants are equal only when they hold the same object.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// ---------------------------------------------------------------- Arrays
// Bounds come in pairs (low, high) per dimension: VarArrayCreate({1, 3, 5, 6}, varVariant) makes
// a 3 x 2 array indexed [1..3, 5..6]. Elements start as the element type's zero (Empty for
// varVariant). Raises EVariantArrayCreateError for an odd bound count, no dimension, a high bound
// below low - 1, or more than 2^28 elements; EVariantBadVarTypeError for an element type that
// an array cannot hold.
Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType);
Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType);
// A one-dimensional array of variants [0 .. n-1] holding the given values.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
Integer VarArrayDimCount(const Variant& v);              // 0 for a non-array
Integer VarArrayLowBound(const Variant& v, Integer dim); // dim is 1-based
Integer VarArrayHighBound(const Variant& v, Integer dim);
// Changes the high bound of the last dimension, keeping the elements that remain.
void VarArrayRedim(Variant& v, Integer highBound);
Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices);

} // namespace plat
