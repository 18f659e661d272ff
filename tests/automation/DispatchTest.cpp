/*
 * Tests the late-bound automation layer: OleGet, OlePut and OleInvoke on variants, lookup of
 * classes by ProgID through CreateOleObject and scoped registrations, and TRecordingServer. The
 * recording server hands out dispatch objects that log each get, put and call as a text line keyed
 * by the property path, and answer later reads from the values stored under those paths. Each test
 * drives a fresh server from NewServer, walks object paths through the dispatch helpers, and
 * compares server->Lines or the stored values with expected text. TOleClassRegistration lasts for
 * its scope, and the ProgID test relies on that to get the earlier factory back.
 */
#include <gtest/gtest.h>

#include "platform/automation/ComObj.h"
#include "platform/automation/RecordingDispatch.h"

using namespace plat;

namespace {

// A fresh server per test keeps Lines, stored values and the live-object count from leaking
// between tests; the shared_ptr lets the registration lambda in the ProgID test capture the server
// and keep it alive.
std::shared_ptr<TRecordingServer> NewServer() {
    return std::make_shared<TRecordingServer>();
}

} // namespace

// None of these variants holds a dispatch interface: empty, an integer, a string, Null, a dispatch
// variant made from nullptr, and a variant array. Each must fail with EOleError. The get case is
// checked by hand, with the EOleSysError clause placed before the EOleError one, so that the more
// specific system error, itself an EOleError, counts as a failure.
TEST(Dispatch, CallsOnVariantsWithoutAnObjectRaiseOleError) {
    const Variant none[] = {Variant(),
                            Variant(6),
                            Variant("Workbooks"),
                            Null(),
                            Variant::FromDispatch(nullptr),
                            VarArrayCreate({1, 2}, varVariant)};
    for (const Variant& v : none) {
        // The trace names the variant's type, so a failure points at the case that produced it.
        SCOPED_TRACE(VarTypeAsText(v.Type()));
        EXPECT_FALSE(VarIsDispatch(v));
        try {
            OleGet(v, "Workbooks");
            FAIL() << "no exception";
        } catch (const EOleSysError&) {
            FAIL() << "a system error for a plain variant";
        } catch (const EOleError&) {
        }
        EXPECT_THROW(OlePut(v, "Visible", true), EOleError);
        EXPECT_THROW(OleInvoke(v, "Quit"), EOleError);
    }
}

// Three outcomes of CreateOleObject: an unregistered ProgID raises EOleSysError with
// CO_E_CLASSSTRING and the name in its message (EOleException is caught first, so a refused-call
// error counts as a failure); a registered ProgID is found in any letter case; a factory that
// returns Empty or a non-dispatch value makes CreateOleObject return Empty, with the reason in
// LastOleStartError.
TEST(Dispatch, ProgIDsAreLookedUpWithoutCaseAndUnknownOnesRaiseSysError) {
    try {
        CreateOleObject("Quarlex.NoSuchServer");
        FAIL() << "no exception";
    } catch (const EOleException&) {
        FAIL() << "an unknown class is not a refused call";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
        EXPECT_NE(e.Message().find("Quarlex.NoSuchServer"), String::npos);
    }

    auto server = NewServer();
    {
        // The registration replaces the factory already held for this ProgID and puts it back when
        // the closing brace ends its scope.
        TOleClassRegistration fake("Excel.Application", [server] { return server->Application(); });
        // The name is spelled in a different case from the registration and must still find the
        // fake.
        const Variant app = CreateOleObject("EXCEL.application");
        ASSERT_TRUE(VarIsDispatch(app));
        OlePut(app, "Visible", true);
        // The put goes through the fake's object, so the server holds exactly this one line.
        EXPECT_EQ(server->Lines, std::vector<String>{"put Visible = True"});
    }
    // The registration it replaced is back: the Calc-backed application, not the fake.
    TOleClassFactory restored = RegisterOleClass("Excel.Application", nullptr);
    ASSERT_TRUE(static_cast<bool>(restored));
    // Registering the same factory again leaves the registry as it was for later tests.
    RegisterOleClass("Excel.Application", restored);

    // A server that cannot start gives Empty and says why.
    TOleClassRegistration broken("Quarlex.Broken", [] {
        // The factory records its reason before returning Empty, and CreateOleObject leaves that
        // reason in LastOleStartError.
        SetLastOleStartError("the server is not installed");
        return Variant();
    });
    EXPECT_TRUE(CreateOleObject("quarlex.broken").IsEmpty());
    EXPECT_EQ(LastOleStartError(), "the server is not installed");
    // A factory returning a plain integer also yields Empty, and the start error is filled in with
    // text that names the ProgID.
    TOleClassRegistration silent("Quarlex.Silent", [] { return Variant(5); });
    EXPECT_TRUE(CreateOleObject("Quarlex.Silent").IsEmpty());
    EXPECT_NE(LastOleStartError().find("Quarlex.Silent"), String::npos);
}

// Log lines read "get", "put path = value" or "call path(args)", with the path written as property
// names and argument lists joined by dots. An object returned by a call keeps that call in its
// path, as the SaveAs line shows, while the ActiveSheet property is left out of the paths below
// it. The puts and calls are compared in order; gets are filtered out.
TEST(RecordingDispatch, LogsEveryCallWithItsPathAndArguments) {
    auto server = NewServer();
    {
        const Variant app = server->Application();
        const Variant book = OleInvoke(OleGet(app, "Workbooks"), "Add");
        const Variant sheet = OleGet(app, "ActiveSheet");
        OlePut(OleGet(OleGet(sheet, "Cells", {6, 3}), "Font"), "Bold", true);
        const Variant range =
            OleGet(sheet, "Range", {OleGet(sheet, "Cells", {6, 3}), OleGet(sheet, "Cells", {8, 5})});
        OleInvoke(range, "Merge");
        OlePut(OleGet(range, "Borders", {7}), "LineStyle", -4142);
        OlePut(OleGet(sheet, "PageSetup"), "LeftMargin", 28.5);
        OlePut(OleGet(sheet, "PageSetup"), "CenterHeader", String("say \"hi\""));
        // Rows 6..8 and columns 3..5, matching the range's cells, so the log writes it as
        // Array(6..8,3..5).
        Variant values = VarArrayCreate({6, 8, 3, 5}, varVariant);
        values.PutElement({6, 3}, 12.5);
        values.PutElement({8, 5}, "=1+1");
        OlePut(range, "Value", values);
        OleInvoke(book, "SaveAs", {"out.xlsx"});
        OlePut(OleGet(sheet, "Cells", {1, 1}), "Value", Variant());
        OleInvoke(app, "Quit");
        // Objects stay counted while the variants in this scope still reference them.
        EXPECT_GT(server->LiveObjects(), 0);
    }
    // Once every variant in the scope is destroyed, the server's count of live objects drops to
    // zero.
    EXPECT_EQ(server->LiveObjects(), 0);
    const std::vector<String> expected = {
        "call Workbooks.Add",
        "put Cells(6,3).Font.Bold = True",
        "call Range(Cells(6,3),Cells(8,5)).Merge",
        "put Range(Cells(6,3),Cells(8,5)).Borders(7).LineStyle = -4142",
        "put PageSetup.LeftMargin = 28.5",
        "put PageSetup.CenterHeader = \"say \"\"hi\"\"\"",
        "put Range(Cells(6,3),Cells(8,5)).Value = Array(6..8,3..5)",
        "call Workbooks.Add.SaveAs(\"out.xlsx\")",
        "put Cells(1,1).Value = Empty",
        "call Quit",
    };
    std::vector<String> changes;
    // rfind with position 0 is a prefix test, so only lines beginning with "get " are dropped.
    for (const String& line : server->Lines)
        if (line.rfind("get ", 0) != 0) changes.push_back(line);
    EXPECT_EQ(changes, expected);
    // ActiveSheet is fetched once, at the top, and its name appears in no later path, so exactly
    // one line starts with it.
    EXPECT_EQ(server->LinesStartingWith("get ActiveSheet").size(), 1u);

    // The array is kept as put, bounds and all.
    const Variant kept = server->Value("range(cells(6,3),cells(8,5)).value");
    ASSERT_TRUE(kept.IsArray());
    EXPECT_EQ(VarArrayLowBound(kept, 1), 6);
    EXPECT_EQ(VarArrayLowBound(kept, 2), 3);
    EXPECT_EQ(kept.GetElement({6, 3}).AsDouble(), 12.5);
    EXPECT_EQ(kept.GetElement({8, 5}).AsString(), "=1+1");
    // Element (7,4) was never set and stays Empty inside the kept array.
    EXPECT_TRUE(kept.GetElement({7, 4}).IsEmpty());
}

// Preset seeds a stored value under a path before any put; reads of a path that nothing was put or
// preset under return Empty.
TEST(RecordingDispatch, AnswersReadsFromWhatWasPutWithoutCase) {
    auto server = NewServer();
    server->Preset("Cells(2,2).Interior.Color", 0xFFFFFF);
    const Variant app = server->Application();
    const Variant sheet = OleGet(app, "activesheet");
    const Variant font = OleGet(OleGet(sheet, "Cells", {6, 3}), "Font");
    EXPECT_TRUE(OleGet(font, "Name").IsEmpty());
    OlePut(font, "Name", "Arial");
    OlePut(font, "Size", 10);
    // A fresh walk down the same path, spelled in other cases, sees what was put through the
    // earlier font object, because values are kept per path, not per object.
    EXPECT_EQ(OleGet(OleGet(OleGet(sheet, "CELLS", {6, 3}), "font"), "NAME").AsString(), "Arial");
    EXPECT_EQ(OleGet(font, "size").AsInteger(), 10);
    EXPECT_EQ(OleGet(OleGet(OleGet(sheet, "Cells", {2, 2}), "Interior"), "Color").AsInteger(), 0xFFFFFF);
    // Another cell keeps its own values.
    EXPECT_TRUE(OleGet(OleGet(OleGet(sheet, "Cells", {6, 4}), "Font"), "Name").IsEmpty());
    // Objects come back as objects, values as values.
    EXPECT_TRUE(VarIsDispatch(OleGet(OleGet(app, "WorkBooks"), "Add")));
    // Add hands back a dispatch object, while Quit answers with Empty.
    EXPECT_TRUE(OleInvoke(app, "Quit").IsEmpty());
}

// FailOn is matched without case, so "saveas" fails SaveAs: the call is logged first, then raised
// as EOleException with DISP_E_EXCEPTION and the given message. Calls with other names afterwards
// are logged as usual.
TEST(RecordingDispatch, FailsANamedCallAfterLoggingIt) {
    auto server = NewServer();
    server->FailOn("saveas", "The disk is full");
    const Variant app = server->Application();
    const Variant book = OleInvoke(OleGet(app, "Workbooks"), "Add");
    try {
        OleInvoke(book, "SaveAs", {"x.xlsx"});
        FAIL() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "The disk is full");
        EXPECT_EQ(e.ErrorCode(), DISP_E_EXCEPTION);
    }
    EXPECT_EQ(server->Lines.back(), "call Workbooks.Add.SaveAs(\"x.xlsx\")");
    // Other calls go on.
    OleInvoke(OleGet(app, "Workbooks"), "Close");
    OleInvoke(app, "Quit");
    EXPECT_EQ(server->Lines.back(), "call Quit");
}

// FormatValue writes integers plainly, doubles in their shortest form with an exponent for large
// ones, strings in quotes with inner quotes doubled and non-ASCII kept, booleans as True or False,
// Empty and Null by name, and arrays as the low..high bounds of each dimension.
TEST(RecordingDispatch, WritesEachKindOfArgument) {
    const struct {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(Integer(-4142)), "-4142"},
        {Variant(0.1), "0.1"},
        {Variant(1e20), "1e+20"},
        {Variant("a\"b"), "\"a\"\"b\""},
        {Variant(u"ü"), "\"ü\""},
        {Variant(false), "False"},
        {Variant(), "Empty"},
        {Null(), "Null"},
        {VarArrayCreate({0, 2, -1, 1}, varVariant), "Array(0..2,-1..1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRecordingServer::FormatValue(c.value), c.text);
}
