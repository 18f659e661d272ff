// The arrays' contents in forms: the properties "Integers" and "Strings".

#include <gtest/gtest.h>

#include "foundation/kvArrays.h"
#include "platform/runtime/Filer.h"

using namespace kv;

namespace {

// Owns one integer array and one string array for the life of the component. They are published as
// object properties named Codes and Names, so the form writer nests each array's own properties
// under that name, as in Codes.Integers.
class THolder : public TComponent {
public:
    explicit THolder(TComponent* owner = nullptr) : TComponent(owner) {}
    TIntegerArray* Codes() const { return FCodes.get(); }
    TStringArray* Names() const { return FNames.get(); }

private:
    std::unique_ptr<TIntegerArray> FCodes = std::make_unique<TIntegerArray>();
    std::unique_ptr<TStringArray> FNames = std::make_unique<TStringArray>();
};

// Registration runs during static initialisation. The comma expression sets the flag to true only
// after RegisterProperties has returned, and the test asserts it before relying on the properties.
const bool registered = (RegisterProperties<THolder, TComponent>([](TPropertyList<THolder>& p) {
                             p.ObjectProp("Codes", &THolder::Codes);
                             p.ObjectProp("Names", &THolder::Names);
                         }),
                         true);

} // namespace

TEST(ArrayForms, IntegersAndStringsRoundTrip) {
    ASSERT_TRUE(registered);
    THolder source;
    source.SetName("Holder1");
    for (Integer v : {5, -70000, 0})
        source.Codes()->Add(v);
    // A quote, an empty string and a CR LF pair check that each value survives quoting in the text
    // form.
    for (const char* s : {"a'b", "", "line\r\nbreak"})
        source.Names()->Add(s);
    // The address attached to item 0 is not written to the form, so the copy below must get a nil
    // pointer in its place.
    int object;
    source.Names()->PutObject(0, &object);
    const String text = ComponentToString(&source);
    EXPECT_NE(text.find("Codes.Integers = 3 ("), String::npos) << text;
    EXPECT_NE(text.find("Names.Strings = 3 ("), String::npos) << text;

    // The copy starts with four codes and a string carrying an object pointer. The counts of 3
    // checked below show that reading replaces the arrays' contents rather than appending to them.
    THolder copy;
    copy.Codes()->Add(99);
    copy.Codes()->Add(98);
    copy.Codes()->Add(97);
    copy.Codes()->Add(96);
    copy.Names()->AddPointer("old", &object);
    StringToComponent(text, &copy);
    ASSERT_EQ(copy.Codes()->Count(), 3);
    EXPECT_EQ(copy.Codes()->GetItem(1), -70000);
    EXPECT_EQ(copy.Codes()->GetItem(2), 0);
    ASSERT_EQ(copy.Names()->Count(), 3);
    EXPECT_EQ(copy.Names()->GetItem(0), "a'b");
    EXPECT_EQ(copy.Names()->GetItem(2), "line\r\nbreak");
    // The pointers are not stored: three nil pointers, and the array goes on working.
    EXPECT_EQ(copy.Names()->Objects()->Count(), 3);
    EXPECT_EQ(copy.Names()->GetObject(0), nullptr);
    copy.Names()->InsertAt(3, "more");
    EXPECT_EQ(copy.Names()->Count(), 4);
}

TEST(ArrayForms, EmptyArraysAreNotStoredAndBadListsAreRefused) {
    THolder empty;
    empty.SetName("Holder1");
    const String text = ComponentToString(&empty);
    EXPECT_EQ(text.find("Integers"), String::npos) << text;
    EXPECT_EQ(text.find("Strings"), String::npos) << text;

    // In turn: a count far beyond the listed items, a count smaller than the items, a negative
    // count, and a string count that exceeds its items. Each must raise EReadError and leave the
    // target's one code and empty names as they were.
    for (const char* bad : {"object Holder1: THolder\n  Codes.Integers = 2000000000 (\n    1)\nend\n",
                            "object Holder1: THolder\n  Codes.Integers = 1 (\n    1\n    2)\nend\n",
                            "object Holder1: THolder\n  Codes.Integers = -1 ()\nend\n",
                            "object Holder1: THolder\n  Names.Strings = 3 (\n    'x')\nend\n"}) {
        SCOPED_TRACE(bad);
        THolder h;
        h.Codes()->Add(1);
        EXPECT_THROW(StringToComponent(bad, &h), EReadError);
        EXPECT_EQ(h.Codes()->Count(), 1);
        EXPECT_EQ(h.Names()->Count(), 0);
    }
}
