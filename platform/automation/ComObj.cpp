/*
 * Supplies the late-binding layer: TDispatchObject helpers raise EOleException with a DISP_E code
 * matching a bad name, argument count or type; OleGet, OlePut and OleInvoke forward to the object
 * a Variant holds while keeping it alive. A process-wide, case-insensitive registry maps ProgIDs
 * to factories, with "Excel.Application" present from first use. CreateOleObject copies the
 * factory under the lock, calls it outside the lock, and records in a per-thread string why no
 * object came back.
 */
#include "platform/automation/ComObj.h"

#include <map>
#include <mutex>

#include "platform/automation/CalcApplication.h"

namespace plat {

// ---------------------------------------------------------------- TDispatchObject
void TDispatchObject::UnknownMember(const String& name) const {
    throw EOleException("Unknown name \"" + name + "\"", DISP_E_UNKNOWNNAME, ServerName());
}

void TDispatchObject::BadArguments(const String& name, const String& why) const {
    throw EOleException("Wrong arguments for \"" + name + "\": " + why, DISP_E_TYPEMISMATCH, ServerName());
}

void TDispatchObject::ServerFailure(const String& reason) const {
    throw EOleException(reason, DISP_E_EXCEPTION, ServerName());
}

void TDispatchObject::ExpectArgs(const String& name, const TOleArgs& args, size_t min, size_t max) const {
    if (args.size() >= min && args.size() <= max) return;
    // E.g. min 1 and max 3 with 4 arguments gives "4 given, 1 to 3 expected".
    const String want = min == max ? IntToStr(min) : IntToStr(min) + " to " + IntToStr(max);
    throw EOleException("Wrong number of arguments for \"" + name + "\": " + IntToStr(args.size()) +
                            " given, " + want + " expected",
                        DISP_E_BADPARAMCOUNT, ServerName());
}

Integer TDispatchObject::ArgInteger(const String& name, const Variant& v) const {
    // A float is accepted only when whole, so 3.0 gives 3 and 3.5 is rejected; a conversion error
    // from AsDouble or AsInteger also ends in the argument error.
    if (VarIsOrdinal(v) || VarIsFloat(v)) {
        try {
            const Double d = v.AsDouble();
            if (d == static_cast<Double>(static_cast<Int64>(d))) return v.AsInteger();
        } catch (const EVariantError&) {
        }
    }
    BadArguments(name, "an integer was expected, not " + VarTypeAsText(v.Type()));
}

Double TDispatchObject::ArgDouble(const String& name, const Variant& v) const {
    if (VarIsOrdinal(v) || VarIsFloat(v)) return v.AsDouble();
    BadArguments(name, "a number was expected, not " + VarTypeAsText(v.Type()));
}

String TDispatchObject::ArgString(const String& name, const Variant& v) const {
    if (VarIsStr(v)) return v.AsString();
    BadArguments(name, "a string was expected, not " + VarTypeAsText(v.Type()));
}

bool TDispatchObject::ArgBoolean(const String& name, const Variant& v) const {
    // Any ordinal counts, nonzero meaning true; strings are not parsed.
    if (VarIsOrdinal(v)) return v.AsInt64() != 0;
    BadArguments(name, "a Boolean was expected, not " + VarTypeAsText(v.Type()));
}

bool SameMemberName(const String& a, const String& b) {
    return SameText(a, b);
}

// ---------------------------------------------------------------- Calls on variants
bool VarIsDispatch(const Variant& v) {
    // Requires the held object to derive from TDispatchObject, not just the varDispatch type.
    return v.Type() == varDispatch && dynamic_cast<TDispatchObject*>(v.AsObject().get()) != nullptr;
}

TDispatchObject& DispatchOf(const Variant& v) {
    if (v.Type() == varDispatch)
        if (auto* d = dynamic_cast<TDispatchObject*>(v.AsObject().get())) return *d;
    throw EOleError("Variant does not reference an automation object (it holds " + VarTypeAsText(v.Type()) +
                    ")");
}

Variant OleGet(const Variant& obj, const String& name, const TOleArgs& args) {
    // The object may be released by the call (a property that replaces it), so hold it.
    const auto keep = obj.Type() == varDispatch ? obj.AsObject() : nullptr;
    return DispatchOf(obj).GetProperty(name, args);
}

void OlePut(const Variant& obj, const String& name, const Variant& value) {
    OlePut(obj, name, {}, value);
}

void OlePut(const Variant& obj, const String& name, const TOleArgs& args, const Variant& value) {
    // Kept for the same reason as in OleGet.
    const auto keep = obj.Type() == varDispatch ? obj.AsObject() : nullptr;
    DispatchOf(obj).PutProperty(name, args, value);
}

Variant OleInvoke(const Variant& obj, const String& name, const TOleArgs& args) {
    const auto keep = obj.Type() == varDispatch ? obj.AsObject() : nullptr;
    return DispatchOf(obj).Invoke(name, args);
}

// ---------------------------------------------------------------- Class registry
namespace {

struct TClassKey {
    // Case-insensitive ordering, so "excel.application" finds the same factory.
    bool operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }
};

struct TRegistry {
    std::mutex Lock;
    std::map<String, TOleClassFactory, TClassKey> Factories;
    TRegistry() {
        Factories["Excel.Application"] = [] { return CreateCalcApplication(); };
    }
};

TRegistry& Registry() {
    // A function-local static, created once on first use even with several threads.
    static TRegistry r;
    return r;
}

// Per thread, so one thread's failed start does not overwrite another's reason.
thread_local String GLastStartError;

} // namespace

// Returns the factory it replaces; an empty factory only removes the entry.
TOleClassFactory RegisterOleClass(const String& progID, TOleClassFactory factory) {
    TRegistry& r = Registry();
    std::lock_guard guard(r.Lock);
    TOleClassFactory previous;
    auto it = r.Factories.find(progID);
    if (it != r.Factories.end()) {
        previous = std::move(it->second);
        r.Factories.erase(it);
    }
    if (factory) r.Factories[progID] = std::move(factory);
    return previous;
}

Variant CreateOleObject(const String& progID) {
    TOleClassFactory factory;
    {
        TRegistry& r = Registry();
        std::lock_guard guard(r.Lock);
        auto it = r.Factories.find(progID);
        if (it == r.Factories.end())
            throw EOleSysError("Invalid class string \"" + progID + "\"", CO_E_CLASSSTRING);
        // Copied so the factory runs unlocked and may itself call RegisterOleClass without
        // deadlock.
        factory = it->second;
    }
    // Cleared so a reason from an earlier call is not reported; the factory may set its own
    // through SetLastOleStartError.
    GLastStartError.clear();
    Variant result = factory();
    if (!VarIsDispatch(result)) {
        if (GLastStartError.empty()) GLastStartError = "\"" + progID + "\" gave no automation object";
        return Variant();
    }
    return result;
}

String LastOleStartError() {
    return GLastStartError;
}

void SetLastOleStartError(const String& reason) {
    GLastStartError = reason;
}

} // namespace plat
