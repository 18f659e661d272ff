// The in-memory dataset's design-time editor: one window per dataset, the Open and Close actions
// and their enabling, persistent fields made and deleted through its local menu, and the window's
// life tied to the dataset's.

#include <QDir>

#include "foundation/ui/kvDataSetDsgn.h"
#include "ui/UiTestSupport.h"

using namespace kv;
using namespace uitest;

namespace {

class TDesignRoot : public TForm {
public:
    explicit TDesignRoot(TComponent* owner) : TForm(owner) {}
    using TForm::SetDesigning;
};

struct DataSetDesigner : ::testing::Test {
    // root is declared before designer, so it already exists when designer is built from it.
    std::unique_ptr<TDesignRoot> root = std::make_unique<TDesignRoot>(nullptr);
    TFakeDesigner designer{root.get()};
    TkvMemoDataSet* memo = nullptr;

    void SetUp() override {
        root->SetName("Form1");
        // The form is marked as designing and given the designer before the dataset is made, so
        // the dataset is created inside a form under design.
        root->SetDesigning(true);
        root->SetDesigner(&designer);
        memo = new TkvMemoDataSet(root.get());
        // The name becomes the window caption and the prefix of the persistent field components,
        // such as Memo1Name.
        memo->SetName("Memo1");
        // The test only needs the dataset to accept this capacity step.
        memo->SetIncCapacity(16);
    }
    void TearDown() override {
        // Freeing the form frees the dataset and any editor window still open. The messages and
        // deferred frees are then run so nothing is left for the next test.
        root.reset();
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    TkvDataSetEditor* Verb() {
        // The component editor is only a local object; the window it opens outlives it. The window
        // is then reached through the dataset's designer, giving null when that designer is
        // missing or of another kind.
        TkvDSEditor editor(memo, &designer);
        editor.Edit();
        QApplication::processEvents();
        auto* designerOf = dynamic_cast<TDSDesigner*>(memo->Designer());
        return designerOf != nullptr ? dynamic_cast<TkvDataSetEditor*>(designerOf->FieldsEditor()) : nullptr;
    }
    static String Lines(const TStrings* list) {
        String out;
        for (int i = 0; i < list->Count(); ++i)
            out += (i ? "|" : "") + list->Strings(i);
        return out;
    }
};

} // namespace

TEST_F(DataSetDesigner, TheVerbOpensOneWindowPerDatasetAndASecondCallBringsItUp) {
    TkvDSEditor verbs(memo, &designer);
    EXPECT_EQ(verbs.GetVerbCount(), 1);
    EXPECT_EQ(verbs.GetVerb(0), "Designer...");
    TkvDataSetEditor* window = Verb();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Showing());
    EXPECT_EQ(window->Caption(), "Memo1");
    // A second use of the verb gives the same window back, not a new one.
    EXPECT_EQ(Verb(), window);
    bool shared = false;
    // Asking for a designer of the same dataset returns the existing window and reports it as
    // shared.
    EXPECT_EQ(CreateDSDesigner(&designer, memo, TDSDesignerClass::Of<TkvDesigner>(), shared), window);
    EXPECT_TRUE(shared);
    // The in-memory dataset keeps no aggregates: their list is hidden.
    EXPECT_FALSE(window->AggListBox->Visible());
    EXPECT_FALSE(memo->Designer()->SupportsAggregates());
    EXPECT_FALSE(memo->Designer()->SupportsInternalCalc());
    EXPECT_EQ(window->FieldListBox->Parent(), window->tsFields);
    EXPECT_EQ(window->PageControl1->ActivePage(), window->tsFields);
    // Another dataset gets a window of its own.
    auto* other = new TkvMemoDataSet(root.get());
    other->SetName("Memo2");
    bool otherShared = true;
    TFieldsEditor* second =
        CreateDSDesigner(&designer, other, TDSDesignerClass::Of<TkvDesigner>(), otherShared);
    EXPECT_NE(second, window);
    EXPECT_FALSE(otherShared);
}

TEST_F(DataSetDesigner, OpenNeedsFieldsOrDefinitionsAndCloseClearsTheDefinitions) {
    TkvDataSetEditor* window = Verb();
    ASSERT_NE(window, nullptr);
    // The action's update handler is called directly here in place of the idle updates that would
    // call it.
    window->acOpenUpdate(nullptr);
    EXPECT_FALSE(window->acOpen->Enabled());
    EXPECT_FALSE(window->acClose->Enabled());

    memo->FieldDefs().Add("Name", TFieldType::ftString, 12);
    memo->FieldDefs().Add("Qty", TFieldType::ftInteger);
    window->acOpenUpdate(nullptr);
    EXPECT_TRUE(window->acOpen->Enabled());
    EXPECT_TRUE(window->acOpen->Execute());
    EXPECT_TRUE(memo->Active());
    // ModifiedCount counts the notifications sent to the designer: one for Open here, and a second
    // one after Close below.
    EXPECT_EQ(designer.ModifiedCount, 1);
    window->acOpenUpdate(nullptr);
    EXPECT_FALSE(window->acOpen->Enabled());
    EXPECT_TRUE(window->acClose->Enabled());
    memo->AppendRecord({Variant("Pears"), Variant(3)});
    memo->AppendRecord({Variant("Plums"), Variant(5)});
    window->PageControl1->SetActivePage(window->tsData);
    QApplication::processEvents();
    QDir().mkpath("screenshots");
    EXPECT_TRUE(WidgetOf(window)->grab().save("screenshots/dataset-editor-data.png"));

    EXPECT_TRUE(window->acClose->Execute());
    EXPECT_FALSE(memo->Active());
    EXPECT_EQ(memo->FieldDefs().Count(), 0);
    EXPECT_EQ(designer.ModifiedCount, 2);
    window->acOpenUpdate(nullptr);
    EXPECT_FALSE(window->acOpen->Enabled()) << "no fields and no definitions left";
    // Opening an open dataset is refused.
    memo->FieldDefs().Add("Name", TFieldType::ftString, 12);
    memo->Open();
    // The dataset is opened outside the editor, so the action's Execute is called directly and
    // must throw.
    EXPECT_THROW(window->acOpenExecute(nullptr), Exception);
}

TEST_F(DataSetDesigner, PersistentFieldsAreMadeFromTheDefinitionsAndRebuildThemAfterClose) {
    TkvDataSetEditor* window = Verb();
    memo->FieldDefs().Add("Name", TFieldType::ftString, 12);
    memo->FieldDefs().Add("Qty", TFieldType::ftInteger);
    window->AddAllFieldsItem->Click();
    EXPECT_EQ(Lines(window->FieldListBox->Items()), "Name|Qty");
    EXPECT_EQ(designer.ModifiedCount, 1);
    // Each field component is named after the dataset name and the field name, and is owned by the
    // designed form.
    ASSERT_NE(root->FindComponent("Memo1Name"), nullptr);
    EXPECT_EQ(root->FindComponent("Memo1Qty")->Owner(), root.get());
    // Close clears the definitions; Open makes them again from the persistent fields. The
    // actions' states follow the dataset as the idle updates would.
    window->acOpenUpdate(nullptr);
    window->acOpen->Execute();
    window->acOpenUpdate(nullptr);
    window->acClose->Execute();
    EXPECT_EQ(memo->FieldDefs().Count(), 0);
    window->acOpenUpdate(nullptr);
    EXPECT_TRUE(window->acOpen->Enabled());
    window->acOpen->Execute();
    EXPECT_TRUE(memo->Active());
    EXPECT_EQ(memo->FieldDefs().Count(), 2);
    QApplication::processEvents();
    QDir().mkpath("screenshots");
    EXPECT_TRUE(WidgetOf(window)->grab().save("screenshots/dataset-editor-fields.png"));

    window->FieldListBox->SetSelected(0, true);
    window->DeleteItem->Click();
    EXPECT_EQ(Lines(window->FieldListBox->Items()), "Qty");
    EXPECT_EQ(root->FindComponent("Memo1Name"), nullptr);
    EXPECT_TRUE(memo->Active()) << "the dataset is open again after the change";
    // Five notifications in all: adding the fields, Open, Close, Open, and the delete.
    EXPECT_EQ(designer.ModifiedCount, 5);
}

TEST_F(DataSetDesigner, TheWindowGoesWithTheDatasetAndTheDesignerWithTheWindow) {
    TkvDataSetEditor* window = Verb();
    ASSERT_NE(window, nullptr);
    // The weak pointer expires once the window is destroyed, so it tells whether the window is
    // gone without touching a freed object.
    std::weak_ptr<void> life = window->LifeToken();
    // Deleting the dataset must take its window with it.
    delete memo;
    memo = nullptr;
    EXPECT_TRUE(life.expired());

    auto* second = new TkvMemoDataSet(root.get());
    second->SetName("Memo2");
    memo = second;
    window = Verb();
    ASSERT_NE(window, nullptr);
    life = window->LifeToken();
    window->Close();
    Application()->ProcessMessages();
    // Closing only frees the window later, so the messages and deferred frees are run before
    // checking. The dataset must then be left without a designer.
    FlushPendingFrees();
    EXPECT_TRUE(life.expired());
    EXPECT_EQ(second->Designer(), nullptr);
    // Freeing the designed form frees the dataset, and with it any window that is left.
    window = Verb();
    life = window->LifeToken();
    // After this, TearDown's reset of the now-empty pointer does nothing.
    root.reset();
    EXPECT_TRUE(life.expired());
}
