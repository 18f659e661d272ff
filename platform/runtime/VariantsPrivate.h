#pragma once
// Internals shared by the Variant implementation files; not part of the runtime's interface.

#include <memory>
#include <vector>

#include "platform/runtime/Variants.h"

namespace plat {

struct TVarArrayData {
    // Bounds one dimension at a time; more elements than this are refused so that a size read
    // from outside cannot ask for an unbounded allocation.
    static constexpr UInt64 MaxElements = UInt64(1) << 28;

    TVarArrayData(TVarType elementType, std::vector<TVarArrayBound> bounds);

    TVarType ElementType;
    std::vector<TVarArrayBound> Bounds;
    std::vector<Variant> Items; // first index fastest

    static bool ValidElementType(TVarType t);
    static Variant ZeroOf(TVarType t);
    // The position of an element; raises for a wrong index count or an index out of bounds.
    size_t Offset(const Integer* indices, size_t count) const;
};

struct VariantRaw {
    static Int64 Int(const Variant& v) { return v.FValue.I; }
    static double Dbl(const Variant& v) { return v.FValue.D; }
    static TVarArrayData& Arr(Variant& v) { return *v.FValue.A; }
    static const TVarArrayData& Arr(const Variant& v) { return *v.FValue.A; }
    static Variant MakeArray(std::unique_ptr<TVarArrayData> data) {
        Variant r;
        r.FType = static_cast<TVarType>(varArray | data->ElementType);
        r.FValue.A = data.release();
        return r;
    }
    static Variant MakeDate(double d) { return Variant::FromDate(d); }
};

namespace varimpl {
[[noreturn]] void CastError(TVarType from, TVarType to);
[[noreturn]] void OverflowError(TVarType from, TVarType to);
[[noreturn]] void InvalidOp();
bool IsOrdinalType(TVarType t);
bool IsFloatType(TVarType t);
bool IsStrType(TVarType t);
bool ParseBoolText(std::string_view s, bool& value);
bool ParseNumberText(std::string_view s, bool& isInteger, Int64& i, double& d);
String TextOf(const Variant& v);
} // namespace varimpl

} // namespace plat
