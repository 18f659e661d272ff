/*
 * Each TRecordingDispatch holds the shared TRecordingServer and the path it was reached by. Every
 * get, put or call first appends its line to the server's Lines and only then checks the server's
 * failure list, so a failing member still shows in the log. Puts store values in the server's map
 * under the full path; gets read that map back. Members listed in ObjectMembers hand out new child
 * objects, each copying the server's live token so that LiveObjects can count them. Application
 * calls shared_from_this, so the server must already be held by a std::shared_ptr.
 */
#include "platform/automation/RecordingDispatch.h"

#include <cmath>
#include <cstdio>

namespace plat {

// ActiveSheet is in both sets: reading it gives an object, and that object's path starts empty.
TRecordingServer::TRecordingServer()
    : ObjectMembers{"Workbooks", "ActiveSheet", "ActiveWorkbook", "Add",     "Cells",
                    "Range",     "Font",        "Interior",       "Borders", "PageSetup"},
      RootMembers{"ActiveSheet"} {}

Variant TRecordingServer::Application() {
    // shared_from_this throws std::bad_weak_ptr when no std::shared_ptr owns this server yet, such
    // as for a server built on the stack.
    return Variant::FromDispatch(std::make_shared<TRecordingDispatch>(shared_from_this(), String()));
}

Variant TRecordingServer::Value(const String& path) const {
    // The map compares keys with CompareText, so "cells(6,3).font.bold" finds a value put at
    // "Cells(6,3).Font.Bold".
    auto it = FValues.find(path);
    return it == FValues.end() ? Variant() : it->second;
}

void TRecordingServer::Preset(const String& path, const Variant& value) {
    // Presets share the map with puts: whichever of the two comes last at a path wins.
    FValues[path] = value;
}

void TRecordingServer::FailOn(const String& name, const String& reason) {
    // Keyed by member name alone, not by path, so FailOn("Merge", ...) hits Merge on every object;
    // a second FailOn of the same name replaces the reason.
    FFailures[name] = reason;
}

std::vector<String> TRecordingServer::LinesStartingWith(const String& prefix) const {
    std::vector<String> out;
    for (const String& line : Lines)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

long TRecordingServer::LiveObjects() const {
    // The server's own FLiveToken counts once and each living TRecordingDispatch adds one through
    // FLive. For example, with the application object and one Cells object alive, use_count is 3
    // and the result is 2.
    return FLiveToken.use_count() - 1;
}

String TRecordingServer::FormatValue(const Variant& v) {
    if (v.IsArray()) {
        String s = "Array(";
        for (Integer d = 1; d <= VarArrayDimCount(v); ++d) {
            if (d > 1) s += ",";
            // One low..high pair per dimension: a 3-by-3 array based at (6,3) prints as
            // Array(6..8,3..5).
            s += IntToStr(VarArrayLowBound(v, d)) + ".." + IntToStr(VarArrayHighBound(v, d));
        }
        return s + ")";
    }
    switch (v.Type()) {
    case varEmpty:
        return "Empty";
    case varNull:
        return "Null";
    case varBoolean:
        return v.AsBoolean() ? "True" : "False";
    case varString:
    case varOleStr: {
        String s = "\"";
        for (char c : v.AsString())
            s += c == '"' ? String("\"\"") : String(1, c);
        return s + "\"";
    }
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate: {
        // Independent of the format settings, so that logs compare alike everywhere.
        char buf[40];
        // With %.15g, 1.5 prints as 1.5 and 6.0 as 6; currency and date values are written as
        // their doubles too.
        std::snprintf(buf, sizeof buf, "%.15g", v.AsDouble());
        return buf;
    }
    case varDispatch:
    case varUnknown:
        // A recording object passed as an argument prints as its path, which is how
        // Range(Cells(6,3),Cells(8,5)) appears; the root object's path is empty.
        if (auto* r = dynamic_cast<TRecordingDispatch*>(v.AsObject().get())) return r->Path();
        return "<object>";
    default:
        return VarToStr(v);
    }
}

TRecordingDispatch::TRecordingDispatch(std::shared_ptr<TRecordingServer> server, String path)
    : FServer(std::move(server)), FPath(std::move(path)), FLive(FServer->FLiveToken) {}

String TRecordingDispatch::MemberPath(const String& name, const TOleArgs& args) const {
    // A root path gets no leading dot. For example, path "Cells(6,3)" with name "Font" gives
    // "Cells(6,3).Font", and name "Cells" with arguments 6 and 3 on the root gives "Cells(6,3)".
    String s = FPath.empty() ? name : FPath + "." + name;
    if (!args.empty()) {
        s += "(";
        for (size_t i = 0; i < args.size(); ++i)
            s += (i ? "," : "") + TRecordingServer::FormatValue(args[i]);
        s += ")";
    }
    return s;
}

void TRecordingDispatch::CheckFailure(const String& name) const {
    auto it = FServer->FFailures.find(name);
    // ServerFailure does not return, so the caller's remaining steps (storing a put, returning a
    // child) are skipped.
    if (it != FServer->FFailures.end()) ServerFailure(it->second);
}

Variant TRecordingDispatch::Child(const String& name, const String& path) const {
    const bool root = FServer->RootMembers.count(name) != 0;
    // A RootMembers name drops the path, so members of ActiveSheet are logged without an
    // "ActiveSheet." prefix.
    return Variant::FromDispatch(std::make_shared<TRecordingDispatch>(FServer, root ? String() : path));
}

Variant TRecordingDispatch::GetProperty(const String& name, const TOleArgs& args) {
    const String path = MemberPath(name, args);
    FServer->Lines.push_back("get " + path);
    CheckFailure(name);
    auto it = FServer->FValues.find(path);
    // A stored value is checked before ObjectMembers, so a preset at an object member's path
    // returns the preset instead of a new child.
    if (it != FServer->FValues.end()) return it->second;
    if (FServer->ObjectMembers.count(name)) return Child(name, path);
    return Variant();
}

void TRecordingDispatch::PutProperty(const String& name, const TOleArgs& args, const Variant& value) {
    const String path = MemberPath(name, args);
    FServer->Lines.push_back("put " + path + " = " + TRecordingServer::FormatValue(value));
    CheckFailure(name);
    // The value is stored only after CheckFailure has passed, so a failing put leaves the earlier
    // value in place.
    FServer->FValues[path] = value;
}

Variant TRecordingDispatch::Invoke(const String& name, const TOleArgs& args) {
    const String path = MemberPath(name, args);
    FServer->Lines.push_back("call " + path);
    CheckFailure(name);
    // Calls never consult the stored values: a call on a member outside ObjectMembers always gives
    // Empty, while Add gives a new child object.
    if (FServer->ObjectMembers.count(name)) return Child(name, path);
    return Variant();
}

} // namespace plat
