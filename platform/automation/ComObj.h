#pragma once
// Late-bound automation: objects whose members are named at run time (GetProperty, PutProperty,
// Invoke), held in a Variant of type varDispatch, and created by a program identifier
// ("Excel.Application") from a registry of class factories.
//
// Member names match without regard to case, as the automation model has it: "Workbooks" and
// "WorkBooks" are one member. Arguments and values are Variants: 32-bit integers, doubles,
// strings, Booleans, Empty, automation objects and two-dimensional arrays with any lower bounds.
//
// "Excel.Application" is registered from the start: a spreadsheet application backed by a
// headless LibreOffice Calc that a helper process drives. When it cannot be started,
// CreateOleObject gives Empty and LastOleStartError() says why.

#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/SysUtils.h"
#include "platform/runtime/Variants.h"

namespace plat {

using OleVariant = Variant;
using TOleArgs = std::vector<Variant>;

// ---------------------------------------------------------------- Errors
// A call on a variant that holds no automation object.
PLAT_DECLARE_EXCEPTION(EOleError, Exception);

// A failure of the automation system itself (an unknown program identifier), with its code.
class EOleSysError : public EOleError {
public:
    EOleSysError(String msg, Integer errorCode) : EOleError(std::move(msg)), FErrorCode(errorCode) {}
    Integer ErrorCode() const { return FErrorCode; }

private:
    Integer FErrorCode;
};

// A call the object refused: an unknown member, wrong arguments, or a failure inside the server,
// whose reason is the message. Source names the object's server ("Excel.Application").
class EOleException : public EOleSysError {
public:
    EOleException(String msg, Integer errorCode, String source = String())
        : EOleSysError(std::move(msg), errorCode), FSource(std::move(source)) {}
    const String& Source() const { return FSource; }

private:
    String FSource;
};

// Error codes of the automation model.
constexpr Integer CO_E_CLASSSTRING = static_cast<Integer>(0x800401F3); // unknown program identifier
constexpr Integer DISP_E_UNKNOWNNAME = static_cast<Integer>(0x80020006);
constexpr Integer DISP_E_MEMBERNOTFOUND = static_cast<Integer>(0x80020003); // a put on what can only be read
constexpr Integer DISP_E_BADPARAMCOUNT = static_cast<Integer>(0x8002000E);
constexpr Integer DISP_E_TYPEMISMATCH = static_cast<Integer>(0x80020005);
constexpr Integer DISP_E_EXCEPTION = static_cast<Integer>(0x80020009);   // the server's own failure
constexpr Integer RPC_E_DISCONNECTED = static_cast<Integer>(0x80010108); // the server has quit

// ---------------------------------------------------------------- Automation objects
class TDispatchObject : public TObject {
public:
    // Reads a property; a property with arguments (Cells(6, 3), Borders(7)) takes them here.
    virtual Variant GetProperty(const String& name, const TOleArgs& args) = 0;
    virtual void PutProperty(const String& name, const TOleArgs& args, const Variant& value) = 0;
    // Calls a method; its result is Empty for a method that returns nothing.
    virtual Variant Invoke(const String& name, const TOleArgs& args) = 0;

    // The server's name reported as Source of its exceptions.
    virtual String ServerName() const { return String(); }

protected:
    [[noreturn]] void UnknownMember(const String& name) const;
    [[noreturn]] void BadArguments(const String& name, const String& why) const;
    [[noreturn]] void ServerFailure(const String& reason) const;
    // Argument checks for implementations: the count, and the value as a 32-bit integer, a
    // double, a string or a Boolean (what the automation model coerces, else BadArguments).
    void ExpectArgs(const String& name, const TOleArgs& args, size_t min, size_t max) const;
    Integer ArgInteger(const String& name, const Variant& v) const;
    Double ArgDouble(const String& name, const Variant& v) const;
    String ArgString(const String& name, const Variant& v) const;
    bool ArgBoolean(const String& name, const Variant& v) const;
};

// Member names compare without case.
bool SameMemberName(const String& a, const String& b);

// True when v holds an automation object.
bool VarIsDispatch(const Variant& v);
// The object of v; EOleError when v holds none.
TDispatchObject& DispatchOf(const Variant& v);

// Calls on the object of a variant (EOleError when it holds none).
Variant OleGet(const Variant& obj, const String& name, const TOleArgs& args = {});
void OlePut(const Variant& obj, const String& name, const Variant& value);
void OlePut(const Variant& obj, const String& name, const TOleArgs& args, const Variant& value);
Variant OleInvoke(const Variant& obj, const String& name, const TOleArgs& args = {});

// ---------------------------------------------------------------- Class registry
// A factory gives a varDispatch variant, or Empty when its server cannot start (after
// SetLastOleStartError with the reason).
using TOleClassFactory = std::function<Variant()>;

// Registers factory under progID (without case) and returns the factory it replaces (empty when
// none); an empty factory removes the entry. Tests use it to put a fake in a server's place.
TOleClassFactory RegisterOleClass(const String& progID, TOleClassFactory factory);
// The object of progID's factory. EOleSysError (CO_E_CLASSSTRING) for an unknown progID; Empty
// when the server cannot start, with the reason in LastOleStartError().
Variant CreateOleObject(const String& progID);
// Why the last CreateOleObject of this thread gave Empty ("" after one that succeeded).
String LastOleStartError();
void SetLastOleStartError(const String& reason);

// Restores the registration it replaced when it goes out of scope.
class TOleClassRegistration {
public:
    TOleClassRegistration(String progID, TOleClassFactory factory)
        : FProgID(std::move(progID)), FPrevious(RegisterOleClass(FProgID, std::move(factory))) {}
    ~TOleClassRegistration() { RegisterOleClass(FProgID, std::move(FPrevious)); }
    TOleClassRegistration(const TOleClassRegistration&) = delete;
    TOleClassRegistration& operator=(const TOleClassRegistration&) = delete;

private:
    String FProgID;
    TOleClassFactory FPrevious;
};

} // namespace plat
