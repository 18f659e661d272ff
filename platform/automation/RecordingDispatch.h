#pragma once
// A recording stand-in for an automation server, for tests of code that drives one. Every get,
// put and call becomes one line of the server's log, its object written as the path it was
// reached by:
//
//     get ActiveSheet
//     get Cells(6,3)
//     get Cells(6,3).Font
//     put Cells(6,3).Font.Bold = True
//     call Range(Cells(6,3),Cells(8,5)).Merge
//
// The objects of members named in ObjectMembers (Cells, Font, Borders...) are new recording
// objects; other members are values: a read answers what was last put at the same path (names
// without case), or a preset, or Empty. A member named with FailOn raises EOleException with the
// given reason after its line is logged. Members in RootMembers (ActiveSheet) start a path of
// their own, so the sheet's members are logged without a prefix.
//
// Register it in a server's place with TOleClassRegistration:
//     auto server = std::make_shared<TRecordingServer>();
//     TOleClassRegistration fake("Excel.Application", [server] { return server->Application(); });

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/automation/ComObj.h"

namespace plat {

struct TMemberNameLess {
    bool operator()(const String& a, const String& b) const { return CompareText(a, b) < 0; }
};

class TRecordingServer : public std::enable_shared_from_this<TRecordingServer> {
public:
    TRecordingServer();

    // A new application object (the root, path ""), sharing this server's log.
    Variant Application();

    std::vector<String> Lines;
    // Members whose reads and calls give objects.
    std::set<String, TMemberNameLess> ObjectMembers;
    std::set<String, TMemberNameLess> RootMembers;

    // The value last put at path ("Cells(6,3).Font.Bold"), else the preset, else Empty.
    Variant Value(const String& path) const;
    void Preset(const String& path, const Variant& value);
    // Calls, gets and puts of member name raise EOleException(reason) from now on.
    void FailOn(const String& name, const String& reason);
    // The lines that start with prefix ("put ", "call Merge").
    std::vector<String> LinesStartingWith(const String& prefix) const;
    // The number of objects the server handed out that are still alive.
    long LiveObjects() const;

    // How a value is written in a line: 6, 1.5, "text", True, Empty, Null, the path of an
    // object, Array(6..8,3..5).
    static String FormatValue(const Variant& v);

private:
    friend class TRecordingDispatch;
    std::map<String, Variant, TMemberNameLess> FValues;
    std::map<String, String, TMemberNameLess> FFailures;
    std::shared_ptr<int> FLiveToken = std::make_shared<int>(0);
};

class TRecordingDispatch : public TDispatchObject {
public:
    TRecordingDispatch(std::shared_ptr<TRecordingServer> server, String path);
    Variant GetProperty(const String& name, const TOleArgs& args) override;
    void PutProperty(const String& name, const TOleArgs& args, const Variant& value) override;
    Variant Invoke(const String& name, const TOleArgs& args) override;
    String ServerName() const override { return "Recording"; }
    const String& Path() const { return FPath; }

private:
    String MemberPath(const String& name, const TOleArgs& args) const;
    void CheckFailure(const String& name) const;
    Variant Child(const String& name, const String& path) const;
    std::shared_ptr<TRecordingServer> FServer;
    String FPath;
    std::shared_ptr<int> FLive;
};

} // namespace plat
