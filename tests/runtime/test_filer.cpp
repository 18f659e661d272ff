/*
 * Checks that a component tree survives the text form: a form owning a cube, data sources, nested
 * persistent options and a collection of parts is written with ComponentToString and read back
 * with StringToComponent. RegisterFixture publishes each class's properties, with defaults and one
 * alias, and SetUp runs it before every test, so it always precedes any read or write. The tests
 * compare values after a round trip and check that the rewritten text is identical. Other cases
 * read into an existing root, load an older form, resolve references across modules and check
 * error messages. They also check that a failed read is undone, that deep nesting and random
 * mutations are handled, and cover files and special float values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <unistd.h>

#include "platform/runtime/Filer.h"
#include "platform/runtime/Lists.h"

using namespace plat;

namespace {

// The text names of these enumerators come from kModeNames, listed in the same order.
enum class TMode { mdFast, mdExact, mdLazy };
// The registered set names {"flA", "flB", "flC"} follow this declaration order.
enum class TFlag { flA, flB, flC };
using TFlags = Set<TFlag, 8>;

// Serves only as a target of component references. It adds nothing but the inherited constructors.
class TSource : public TComponent {
public:
    using TComponent::TComponent;
};

// Sits two levels deep under the cube, so its properties are written as a dotted path such as
// Options.Limits.Low.
class TLimits : public TPersistent {
public:
    int Low() const { return FLow; }
    void SetLow(int v) { FLow = v; }
    double Ratio() const { return FRatio; }
    void SetRatio(double v) { FRatio = v; }

private:
    int FLow = 0;
    double FRatio = 0;
};

class TOptions : public TPersistent {
public:
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool v) { FShowProgress = v; }
    TMode Mode() const { return FMode; }
    void SetMode(TMode v) { FMode = v; }
    // Registered as an object property with a getter only, so the reader fills the embedded object
    // in place rather than replacing it.
    TLimits* Limits() { return &FLimits; }

private:
    // These initial values match the registered defaults (True, mdExact), so unchanged options are
    // left out of the text.
    bool FShowProgress = true;
    TMode FMode = TMode::mdExact;
    TLimits FLimits;
};

// A collection item whose Lookup reference is cleared by TCube::Notification when the referenced
// source is freed.
class TPart : public TCollectionItem {
public:
    explicit TPart(TCollection* c) : TCollectionItem(c) {}
    const String& FieldName() const { return FFieldName; }
    void SetFieldName(const String& v) { FFieldName = v; }
    TSource* Lookup() const { return FLookup; }
    void SetLookup(TSource* v) { FLookup = v; }

private:
    String FFieldName;
    TSource* FLookup = nullptr;
};

class TCube : public TComponent {
public:
    // The collection is told the item class, so Parts()->Add() creates TPart items owned by this
    // cube.
    explicit TCube(TComponent* owner) : TComponent(owner), FParts(this, TCollectionItemClass::Of<TPart>()) {}
    ~TCube() override { Destroying(); }

    TSource* DataSet() const { return FDataSet; }
    void SetDataSet(TSource* v) {
        // The old source is unregistered first so that only the current dataset will notify this
        // cube when freed. Notification then clears FDataSet, as the cross-module test checks by
        // deleting the source.
        if (FDataSet) FDataSet->RemoveFreeNotification(this);
        FDataSet = v;
        if (FDataSet) FDataSet->FreeNotification(this);
    }
    TOptions* Options() { return &FOptions; }
    TOwnedCollection* Parts() { return &FParts; }
    TFlags Flags() const { return FFlags; }
    void SetFlags(TFlags v) { FFlags = v; }
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& v) { FCaption = v; }
    int Count() const { return FCount; }
    void SetCount(int v) { FCount = v; }
    Int64 Big() const { return FBig; }
    void SetBig(Int64 v) { FBig = v; }
    TStringList* Lines() { return &FLines; }
    bool Active() const { return FActive; }
    void SetActive(bool v) {
        // While the form is read, activation waits for Loaded (the other components may not exist yet).
        if (ComponentState().Contains(TComponentStateItem::csLoading)) {
            FPendingActive = v;
            return;
        }
        FActive = v;
        // Records whether the DataSet reference was already resolved when activation actually
        // happened; tests use it to prove that activation was deferred past reference fixup.
        if (v) ActivationSawDataSet = FDataSet != nullptr;
    }
    bool HasDataSetWhenActive() const { return FCount >= 0; }

    // These three are not published properties; DefineProperties streams them under their own
    // names.
    String KeyFields;
    std::vector<Byte> Blob;
    std::vector<int> Integers;
    bool ActivationSawDataSet = false;

protected:
    void Loaded() override {
        // The base call comes first, because SetActive only takes effect once csLoading no longer
        // holds. The tests expect Active to be true after a read, which relies on this order.
        TComponent::Loaded();
        if (FPendingActive) SetActive(true);
    }
    void Notification(TComponent* c, TOperation op) override {
        // On any removal this drops every pointer to the departing component: the dataset and each
        // part's lookup. Otherwise they would dangle.
        TComponent::Notification(c, op);
        if (op != TOperation::opRemove) return;
        if (c == FDataSet) FDataSet = nullptr;
        for (int i = 0; i < FParts.Count(); ++i) {
            auto* p = static_cast<TPart*>(FParts.Items(i));
            if (p->Lookup() == c) p->SetLookup(nullptr);
        }
    }
    void DefineProperties(TFiler& filer) override {
        // The final argument of each definition decides whether the value is written, so an empty
        // KeyFields, Blob or Integers is left out of the text.
        filer.DefineProperty(
            "KeyFields", [this](TReader& r) { KeyFields = r.ReadString(); },
            [this](TWriter& w) { w.WriteString(KeyFields); }, !KeyFields.empty());
        filer.DefineBinaryProperty(
            "Blob",
            [this](TStream& s) {
                // The stream's size gives the byte count. ReadBuffer is skipped when that is zero,
                // so no read goes into an empty vector.
                Blob.resize(static_cast<std::size_t>(s.Size()));
                if (!Blob.empty()) s.ReadBuffer(Blob.data(), static_cast<Int64>(Blob.size()));
            },
            [this](TStream& s) { s.WriteBuffer(Blob.data(), static_cast<Int64>(Blob.size())); },
            !Blob.empty());
        // Data of an older version, read and dropped.
        filer.DefineProperty(
            "Legacy", [](TReader& r) { r.SkipValue(); }, nullptr, false);
        // A count followed by a list, as the typed arrays store their items.
        filer.DefineProperty(
            "Integers",
            [this](TReader& r) {
                // Values go into a local vector first, so a count mismatch throws before Integers
                // changes. Example: "2 (1 2 3)" gives n = 2 and three values, which raises
                // "Integer count mismatch".
                int n = r.ReadInteger();
                std::vector<int> values;
                r.ReadListBegin();
                while (!r.EndOfList())
                    values.push_back(r.ReadInteger());
                r.ReadListEnd();
                if (n != static_cast<int>(values.size())) throw Exception("Integer count mismatch");
                Integers = values;
            },
            [this](TWriter& w) {
                // Produces the shape checked in the round-trip test: "3 (", then one value per
                // line, then ")".
                w.WriteInteger(static_cast<Int64>(Integers.size()));
                w.WriteListBegin();
                for (int v : Integers)
                    w.WriteInteger(v);
                w.WriteListEnd();
            },
            !Integers.empty());
    }

private:
    TSource* FDataSet = nullptr;
    TOptions FOptions;
    TOwnedCollection FParts;
    TFlags FFlags;
    String FCaption;
    int FCount = 0;
    Int64 FBig = 0;
    TStringList FLines;
    bool FActive = false;
    bool FPendingActive = false;
};

class TForm : public TComponent {
public:
    using TComponent::TComponent;
};

// Fails once the form is read, as a component that connects to something in Loaded can.
class TFailsOnLoad : public TComponent {
public:
    // Live counts existing instances so tests can prove that a failed read freed every instance it
    // created.
    explicit TFailsOnLoad(TComponent* owner) : TComponent(owner) { ++Live; }
    ~TFailsOnLoad() override { --Live; }
    static inline int Live = 0;

protected:
    void Loaded() override {
        TComponent::Loaded();
        // Throwing after the base Loaded mimics a component that fails once the whole form has
        // been read.
        throw Exception("Cannot connect");
    }
};

const std::vector<String> kModeNames{"mdFast", "mdExact", "mdLazy"};

void RegisterFixture() {
    // The static local is initialized only once, so registration happens a single time however
    // many tests call SetUp. Each property list names its base class as the second template
    // argument.
    static const bool done = [] {
        RegisterClasses<TSource, TCube, TForm, TFailsOnLoad>();
        RegisterProperties<TLimits, TPersistent>([](TPropertyList<TLimits>& p) {
            p.IntegerProp("Low", &TLimits::Low, &TLimits::SetLow).Default(0);
            p.FloatProp("Ratio", &TLimits::Ratio, &TLimits::SetRatio);
        });
        RegisterProperties<TOptions, TPersistent>([](TPropertyList<TOptions>& p) {
            p.BooleanProp("ShowProgress", &TOptions::ShowProgress, &TOptions::SetShowProgress).Default(true);
            p.EnumProp("Mode", &TOptions::Mode, &TOptions::SetMode, kModeNames).Default(TMode::mdExact);
            p.ObjectProp("Limits", &TOptions::Limits);
        });
        RegisterProperties<TPart, TCollectionItem>([](TPropertyList<TPart>& p) {
            p.StringProp("FieldName", &TPart::FieldName, &TPart::SetFieldName);
            p.ComponentProp("Lookup", &TPart::Lookup, &TPart::SetLookup);
        });
        RegisterProperties<TCube, TComponent>([](TPropertyList<TCube>& p) {
            p.ComponentProp("DataSet", &TCube::DataSet, &TCube::SetDataSet);
            p.ObjectProp("Options", &TCube::Options);
            p.ObjectProp("Parts", &TCube::Parts);
            // An empty set is the default, so a cube with no flags writes no Flags line.
            p.SetProp("Flags", &TCube::Flags, &TCube::SetFlags, {"flA", "flB", "flC"}).DefaultSet(TFlags{});
            p.StringProp("Caption", &TCube::Caption, &TCube::SetCaption);
            p.IntegerProp("Count", &TCube::Count, &TCube::SetCount).Default(0);
            // OldCount reads into the same Count field but is never written. An older form's
            // "OldCount = 5" therefore comes back out as "Count = 5".
            p.IntegerProp("OldCount", &TCube::Count, &TCube::SetCount).Alias();
            p.Int64Prop("Big", &TCube::Big, &TCube::SetBig);
            p.ObjectProp("Lines", &TCube::Lines);
            p.BooleanProp("Active", &TCube::Active, &TCube::SetActive).Default(false);
        });
        return true;
    }();
    (void)done;
}

class FilerTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterFixture(); }

    // A form with a cube whose every kind of property holds something other than its default.
    std::unique_ptr<TForm> MakeForm() {
        auto form = std::make_unique<TForm>(nullptr);
        form->SetName("Form1");
        // The cube is created before Data1 and Lookup1. In the written text its references
        // therefore precede the objects they name, which forces the reader to resolve references
        // forward.
        auto* cube = new TCube(form.get());
        cube->SetName("Cube1");
        auto* data = new TSource(form.get());
        data->SetName("Data1");
        // A negative Tag checks that signed values on an inherited property survive.
        data->SetTag(-7);
        auto* lookup = new TSource(form.get());
        lookup->SetName("Lookup1");
        cube->SetDataSet(data);
        cube->Options()->SetShowProgress(false);
        cube->Options()->SetMode(TMode::mdLazy);
        cube->Options()->Limits()->SetLow(-3);
        // 0.1 has no exact binary form, and the test compares it with exact equality, so the
        // writer must emit enough digits to restore the same double.
        cube->Options()->Limits()->SetRatio(0.1);
        auto* p1 = static_cast<TPart*>(cube->Parts()->Add());
        p1->SetFieldName("Region");
        p1->SetLookup(lookup);
        // The second part has no Lookup, so the reader must leave it nil.
        static_cast<TPart*>(cube->Parts()->Add())->SetFieldName("Amount");
        cube->SetFlags(TFlags{TFlag::flA, TFlag::flC});
        // The caption mixes an apostrophe, double quotes, CR LF, a tab, non-ASCII bytes and 100
        // x's. The writer must double the apostrophe, emit control characters as #nn codes and
        // split the long literal with " +" continuations.
        cube->SetCaption(String("It's a \"cube\"\r\nline two\ttab \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ") +
                         String(100, 'x'));
        cube->SetCount(42);
        // This value lies outside the 32-bit range, so it exercises the Int64 property path.
        cube->SetBig(-9000000000LL);
        cube->Lines()->Add("first");
        // An empty entry checks that blank lines survive in a string list.
        cube->Lines()->Add("");
        cube->Lines()->Add("it's");
        cube->KeyFields = "ID; Region";
        // Zeros, 255, 10 and 13 check that binary data is written as hex, giving
        // "000100FF00000A0D", and is not treated as text.
        cube->Blob = {0, 1, 0, 255, 0, 0, 10, 13};
        // Includes the largest 32-bit int as a boundary value.
        cube->Integers = {5, -1, 2147483647};
        cube->SetActive(true);
        return form;
    }
};

TCube* CubeOf(TComponent* form) {
    // The static_cast assumes that "Cube1" is a TCube; a null result from FindComponent stays
    // null.
    return static_cast<TCube*>(form->FindComponent("Cube1"));
}

// Returns the what() text of any std::exception that f throws, or "(no error)" when it returns
// normally.
String ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(FilerTest, roundTripKeepsEveryKindOfPropertyAndWritesTheSameTextAgain) {
    auto form = MakeForm();
    String text = ComponentToString(form.get());
    std::unique_ptr<TComponent> copy(StringToComponent(text));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ClassName(), "TForm");
    EXPECT_EQ(copy->Name(), "Form1");
    // Three children: Cube1, Data1 and Lookup1.
    ASSERT_EQ(copy->ComponentCount(), 3);
    TCube* cube = CubeOf(copy.get());
    ASSERT_NE(cube, nullptr);
    auto* data = dynamic_cast<TSource*>(copy->FindComponent("Data1"));
    EXPECT_EQ(cube->DataSet(), data);
    EXPECT_EQ(data->Tag(), -7);
    EXPECT_FALSE(cube->Options()->ShowProgress());
    EXPECT_EQ(cube->Options()->Mode(), TMode::mdLazy);
    EXPECT_EQ(cube->Options()->Limits()->Low(), -3);
    EXPECT_EQ(cube->Options()->Limits()->Ratio(), 0.1);
    ASSERT_EQ(cube->Parts()->Count(), 2);
    auto* p1 = static_cast<TPart*>(cube->Parts()->Items(0));
    EXPECT_EQ(p1->FieldName(), "Region");
    EXPECT_EQ(p1->Lookup(), copy->FindComponent("Lookup1"));
    EXPECT_EQ(static_cast<TPart*>(cube->Parts()->Items(1))->Lookup(), nullptr);
    EXPECT_EQ(cube->Flags(), (TFlags{TFlag::flA, TFlag::flC}));
    EXPECT_EQ(cube->Caption(), CubeOf(form.get())->Caption());
    EXPECT_EQ(cube->Count(), 42);
    EXPECT_EQ(cube->Big(), -9000000000LL);
    EXPECT_EQ(cube->Lines()->Text(), "first\r\n\r\nit's\r\n");
    EXPECT_EQ(cube->KeyFields, "ID; Region");
    EXPECT_EQ(cube->Blob, (std::vector<Byte>{0, 1, 0, 255, 0, 0, 10, 13}));
    EXPECT_EQ(cube->Integers, (std::vector<int>{5, -1, 2147483647}));
    EXPECT_TRUE(cube->Active());
    EXPECT_TRUE(cube->ActivationSawDataSet); // activation waited for the reference to be resolved
    for (int i = 0; i < copy->ComponentCount(); ++i)
        EXPECT_TRUE((copy->Components(i)->ComponentState() *
                     TComponentState{TComponentStateItem::csLoading, TComponentStateItem::csReading})
                        .Empty());
    // Writing the copy must reproduce the original text byte for byte.
    EXPECT_EQ(ComponentToString(copy.get()), text);

    // The text is what a reader of forms expects.
    EXPECT_NE(text.find("object Cube1: TCube\n"), String::npos) << text;
    EXPECT_NE(text.find("    Options.Limits.Low = -3\n"), String::npos) << text;
    EXPECT_NE(text.find("    Flags = [flA, flC]\n"), String::npos) << text;
    EXPECT_NE(text.find("'It''s a \"cube\"'#13#10'line two'#9'tab \xC3\xA9t\xC3\xA9 \xE2\x82\xAC x"),
              String::npos)
        << text;
    EXPECT_NE(text.find(" +\n      'xxx"), String::npos) << text;
    EXPECT_NE(
        text.find(
            "    Parts = <\n      item\n        FieldName = 'Region'\n        Lookup = Lookup1\n      end"),
        String::npos)
        << text;
    EXPECT_NE(text.find("    Blob = {\n      000100FF00000A0D}\n"), String::npos) << text;
    EXPECT_NE(text.find("    Integers = 3 (\n      5\n      -1\n      2147483647)\n"), String::npos) << text;
    // The alias is used only for reading, so it never appears in the output.
    EXPECT_EQ(text.find("OldCount"), String::npos);
    EXPECT_EQ(text.find("ShowProgress = True"), String::npos); // defaults are left out
}

TEST_F(FilerTest, readsIntoAnExistingRootAndReusesItsComponents) {
    // The text names the root Form1 and a child Cube1. Reading into a root that already owns a
    // Cube1 must reuse that object rather than add a second one, so the count stays 3 and the
    // pointer is unchanged.
    auto form = MakeForm();
    String text = ComponentToString(form.get());
    TForm target(nullptr);
    auto* existing = new TCube(&target);
    existing->SetName("Cube1");
    EXPECT_EQ(StringToComponent(text, &target), &target);
    EXPECT_EQ(target.Name(), "Form1");
    EXPECT_EQ(CubeOf(&target), existing);
    EXPECT_EQ(existing->Count(), 42);
    EXPECT_EQ(target.ComponentCount(), 3);
}

TEST_F(FilerTest, olderFormWithAliasesDefaultsAndForwardReferencesLoads) {
    // Covers what an older form may contain: an alias, Active set before its DataSet is resolved,
    // #nnn and #$hex character codes, a $ hex integer, an item with an [index], a string split
    // with +, and Legacy values of several shapes that are skipped. The first read fails on the
    // unknown Unresolved property.
    const char* old = "object Form1: TForm\n"
                      "  object Cube1: TCube\n"
                      "    DataSet = Data1\n"
                      "    OldCount = 5\n"
                      "    Active = True\n"
                      "    Caption = 'caf'#233' '#$20AC\n"
                      "    Big = $10\n"
                      "    Parts = <\n"
                      "      item [3]\n"
                      "        Lookup = nil\n"
                      "      end>\n"
                      "    Lines.Strings = ('a' +\n 'b')\n"
                      "    Legacy = <\n      item\n        A = 1 (2 3)\n        B = x\n      end>\n"
                      "    Legacy = ('a' [x, y] {00} 1.5 (nil))\n"
                      "    Unresolved = nil\n"
                      "  end\n"
                      "  object Data1: TSource\n"
                      "  end\n"
                      "end\n";
    try {
        std::unique_ptr<TComponent> form(StringToComponent(old));
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Error reading Cube1.Unresolved: Property Unresolved does not exist");
    }
    String fixed(old);
    // 21 is the length of "    Unresolved = nil\n": 4 spaces + 10 letters + " = " (3) + "nil" (3)
    // + newline (1).
    fixed.erase(fixed.find("    Unresolved = nil\n"), 21);
    std::unique_ptr<TComponent> form(StringToComponent(fixed));
    TCube* cube = CubeOf(form.get());
    EXPECT_EQ(cube->Count(), 5);
    EXPECT_EQ(cube->Caption(), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(cube->Big(), 16);
    EXPECT_EQ(cube->Parts()->Count(), 1);
    // The two pieces 'a' + 'b' concatenate into one string, so Lines holds the single line "ab".
    EXPECT_EQ(cube->Lines()->Text(), "ab\r\n");
    EXPECT_TRUE(cube->Active());
    EXPECT_TRUE(cube->ActivationSawDataSet);
    String again = ComponentToString(form.get());
    EXPECT_NE(again.find("    Count = 5\n"), String::npos);
    EXPECT_EQ(again.find("OldCount"), String::npos);
}

TEST_F(FilerTest, referencesToOtherModulesResolveThroughTheGlobalFinderOrStayUnresolved) {
    TForm module(nullptr);
    module.SetName("DataModule1");
    auto* remote = new TSource(&module);
    remote->SetName("Query1");
    const char* text = "object Form1: TForm\n"
                       "  object Cube1: TCube\n"
                       "    DataSet = DataModule1.Query1\n"
                       "    Parts = <\n      item\n        Lookup = Elsewhere.Query1\n      end>\n"
                       "  end\n"
                       "end\n";
    {
        // With no global finder, both dotted references stay nil. The reader lists them in
        // UnresolvedReferences in the order they appear, and the read itself does not fail.
        TForm form(nullptr);
        TStringStream stream(text);
        TReader reader(stream);
        reader.ReadRootComponent(&form);
        EXPECT_EQ(CubeOf(&form)->DataSet(), nullptr);
        std::vector<String> names;
        for (const TUnresolvedReference& r : reader.UnresolvedReferences())
            names.push_back(r.Name);
        EXPECT_EQ(names, (std::vector<String>{"DataModule1.Query1", "Elsewhere.Query1"}));
    }
    SetFindGlobalComponent(
        [&](const String& name) -> TComponent* { return SameText(name, "DataModule1") ? &module : nullptr; });
    TForm form(nullptr);
    StringToComponent(text, &form);
    // The finder is cleared before this test's module goes out of scope, since the lambda captures
    // it by reference.
    SetFindGlobalComponent(nullptr);
    EXPECT_EQ(CubeOf(&form)->DataSet(), remote);
    // Written back under the module's name.
    EXPECT_NE(ComponentToString(&form).find("DataSet = DataModule1.Query1"), String::npos);
    // The free notification crosses owner boundaries: deleting a source owned by another form
    // clears the cube's DataSet.
    delete remote; // the cube hears of it across the two forms
    EXPECT_EQ(CubeOf(&form)->DataSet(), nullptr);
}

TEST_F(FilerTest, unknownNestedPropertyNamesItsPathAndFreesWhatWasCreated) {
    // The error names the full dotted path. The target must be left with no created children and
    // no leftover state flags.
    TForm target(nullptr);
    const char* text = "object Form1: TForm\n"
                       "  object Cube1: TCube\n"
                       "    Options.Limits.High = 1\n"
                       "  end\n"
                       "end\n";
    try {
        StringToComponent(text, &target);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(),
                  "Error reading Cube1.Options.Limits.High: Property Options.Limits.High does not exist");
    }
    EXPECT_EQ(target.ComponentCount(), 0);
    EXPECT_TRUE(target.ComponentState().Empty());
}

TEST_F(FilerTest, aComponentFailingInLoadedUndoesTheWholeRead) {
    const char* text = "object Form1: TForm\n"
                       "  object Data1: TSource\n"
                       "  end\n"
                       "  object Cube2: TCube\n"
                       "    DataSet = Data1\n"
                       "    Active = True\n"
                       "  end\n"
                       "  object Failing1: TFailsOnLoad\n"
                       "  end\n"
                       "  object Data2: TSource\n"
                       "  end\n"
                       "end\n";
    TForm target(nullptr);
    // The existing Data1 is reused by name, while Cube2, Failing1 and Data2 are created by the
    // read. When Failing1 throws in Loaded, all of them must be freed and only the existing child
    // may remain.
    auto* existing = new TSource(&target);
    existing->SetName("Data1");
    EXPECT_EQ(ErrorOf([&] { StringToComponent(text, &target); }), "Cannot connect");
    // The form owns what it owned before, out of loading; what the read created is gone.
    ASSERT_EQ(target.ComponentCount(), 1);
    EXPECT_EQ(target.Components(0), existing);
    for (TComponent* c : {static_cast<TComponent*>(existing), static_cast<TComponent*>(&target)}) {
        EXPECT_FALSE(c->ComponentState().Contains(TComponentStateItem::csLoading));
        EXPECT_FALSE(c->ComponentState().Contains(TComponentStateItem::csReading));
    }
    EXPECT_EQ(TFailsOnLoad::Live, 0);
    // A form the read creates itself goes too.
    EXPECT_EQ(ErrorOf([&] { delete StringToComponent(text); }), "Cannot connect");
    EXPECT_EQ(TFailsOnLoad::Live, 0);
}

TEST_F(FilerTest, malformedFormsRaiseReadErrorsNamingTheLine) {
    struct Case {
        const char* text;
        const char* message; // the end of the message
    } cases[] = {
        {"", "'object' expected but end of file found on line 1"},
        {"object Form1: TForm\n  Count = 1\nend\n",
         "Error reading Form1.Count: Property Count does not exist"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Count = 'x'\n  end\nend\n",
         "Integer expected but a value found on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Count = 99999999999\n  end\nend\n",
         "Integer out of range on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Caption = 'open\n  end\nend\n",
         "Unterminated string on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Flags = [flA, flZ]\n  end\nend\n",
         "Error reading Cube1.Flags: Invalid property value on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Options.Mode = mdSlow\n  end\nend\n",
         "Error reading Cube1.Options.Mode: Invalid property value on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Blob = {0A1}\n  end\nend\n",
         "Odd number of digits in binary value on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Parts = <\n      item\n        Bogus = 1\n      "
         "end>\n  end\nend\n",
         "Error reading Cube1.Parts[0].Bogus: Property Bogus does not exist"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Parts = <\n      thing\n      end>\n  end\nend\n",
         "'item' expected but 'thing' found on line 4"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Integers = 2 (1 2 3)\n  end\nend\n",
         "Error reading Cube1.Integers: Integer count mismatch"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Caption = #55296\n  end\nend\n",
         "Invalid character code in string on line 3"},
        {"object Form1: TForm\n  object Cube1: TCube\n    DataSet = Nowhere\n  end\nend\nextra",
         "End of file expected but 'extra' found on line 6"},
        {"object Form1: TForm\n  object Cube1: TCube\n  end\n",
         "Property name, 'object' or 'end' expected but end of file found on line 4"},
        {"object Form1: TForm\n  object Cube1: TCube\n    Caption = \x01\n  end\nend\n",
         "Invalid character (code 1) on line 3"},
        {"object Form1: TForm\n  object A: TSource\n  end\n  object Cube1: TCube\n    DataSet = A\n  end\n  "
         "object A: TCube\n  end\nend\n",
         "Error reading A: A component named A already exists on line 7"},
    };
    for (const Case& c : cases) {
        TForm target(nullptr);
        try {
            StringToComponent(c.text, &target);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text;
        }
        EXPECT_EQ(target.ComponentCount(), 0) << c.text;
    }
    // An unknown class raises EClassNotFound, not EReadError.
    EXPECT_THROW(StringToComponent("object X: TNoSuchClass\nend\n"), EClassNotFound);
}

TEST_F(FilerTest, deepNestingIsRefused) {
    // The value opens 100 nested parentheses, which exceeds the reader's nesting limit and must
    // raise an error that says so rather than recursing without bound.
    String text = "object Form1: TForm\n  object Cube1: TCube\n    Legacy = ";
    for (int i = 0; i < 100; ++i)
        text += "(";
    TForm target(nullptr);
    try {
        StringToComponent(text, &target);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_NE(e.Message().find("nests too deeply"), String::npos) << e.Message();
    }
    // The 100 nested "object TSource" lines have no names and no ends. They must still raise
    // EReadError and leave the target empty.
    String objects = "object Form1: TForm\n";
    for (int i = 0; i < 100; ++i)
        objects += "object TSource\n";
    EXPECT_THROW(StringToComponent(objects, &target), EReadError);
    EXPECT_EQ(target.ComponentCount(), 0);
}

TEST_F(FilerTest, randomMutationsRaiseOrLoadButNeverCrash) {
    auto form = MakeForm();
    const String text = ComponentToString(form.get());
    // A fixed seed makes all 1500 rounds reproducible.
    std::mt19937 rng(20240601);
    // The alphabet holds the form syntax characters, digits, letters, space, newline, a control
    // byte and high bytes.
    const String alphabet = "'#$(){}[]<>=+-.,:0123456789AZaz_ \n\x01\xC3\xFF";
    int loaded = 0;
    for (int round = 0; round < 1500; ++round) {
        String mutated = text;
        // One to four edits per round; each is an erase of up to 8 characters, an insertion, a
        // replacement or a duplicated slice.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // pos may equal the size, which allows insertion at the end; the erase and replace
            // cases guard against it.
            std::size_t pos = rng() % (mutated.size() + 1);
            switch (rng() % 4) {
            case 0:
                if (pos < mutated.size()) mutated.erase(pos, 1 + rng() % 8);
                break;
            case 1:
                mutated.insert(pos, 1, alphabet[rng() % alphabet.size()]);
                break;
            case 2:
                if (pos < mutated.size()) mutated[pos] = alphabet[rng() % alphabet.size()];
                break;
            case 3: {
                // Repeat a slice, so properties, items and objects come twice.
                std::size_t from = rng() % mutated.size();
                // The slice length, up to 119, is clamped so the slice stays inside the string.
                std::size_t len = std::min<std::size_t>(rng() % 120, mutated.size() - from);
                mutated.insert(pos, mutated.substr(from, len));
                break;
            }
            }
        }
        TForm target(nullptr);
        try {
            StringToComponent(mutated, &target);
            ++loaded;
        } catch (const Exception&) {
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(FilerTest, fileSaveAndLoadGoThroughTheSafeSave) {
    auto form = MakeForm();
    // The process id in the file name keeps concurrent test runs from sharing one file.
    String path =
        IncludeTrailingPathDelimiter(GetTempDir()) + "kv_filer_test_" + std::to_string(::getpid()) + ".txt";
    WriteComponentFile(path, form.get());
    std::unique_ptr<TComponent> copy(ReadComponentFile(path));
    EXPECT_EQ(CubeOf(copy.get())->Count(), 42);
    DeleteFile(path);
}

TEST_F(FilerTest, floatsAndSpecialValuesRoundTrip) {
    TForm form(nullptr);
    auto* cube = new TCube(&form);
    cube->SetName("Cube1");
    // Each value must come back exactly, including the smallest subnormal and both infinities.
    // Every iteration reads into a fresh copy.
    for (double v : {0.1, -1e300, 5e-324, 123456789.0, 1.0 / 3.0, HUGE_VAL, -HUGE_VAL}) {
        cube->Options()->Limits()->SetRatio(v);
        TForm copy(nullptr);
        StringToComponent(ComponentToString(&form), &copy);
        EXPECT_EQ(CubeOf(&copy)->Options()->Limits()->Ratio(), v);
    }
    cube->Options()->Limits()->SetRatio(NAN);
    TForm copy(nullptr);
    StringToComponent(ComponentToString(&form), &copy);
    // NaN never equals itself, so isnan is checked instead.
    EXPECT_TRUE(std::isnan(CubeOf(&copy)->Options()->Limits()->Ratio()));
}
