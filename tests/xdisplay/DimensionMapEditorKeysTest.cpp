// The dimension map editor, opened from the design host at a real display, used from the keyboard:
// Tab reaches every control of a dimension's panel, the small clear buttons and the attributes'
// "..." among them, and then Accept and Cancel; a focused button shows it, and Space or Enter
// presses it.

#include "DesignHostFixture.h"
#include "design/kvCheckListBoxForm.h"
#include "design/kvDimensionMapEditor.h"
#include "engine/kvQuarlex.h"

using namespace plat;
using namespace xdisplay;

namespace {

class XDisplayMapEditor : public XDisplayHost {
protected:
    template <class T> T* ModalForm() {
        return OnGui([] { return dynamic_cast<T*>(ControlOfWidget(QApplication::activeModalWidget())); });
    }
    // The keys go to the control: it has the focus, or its own edit box has (an editable combo).
    static bool HasFocus(TWinControl* control) {
        TWinControl* focused = TWinControl::FocusedControl();
        return focused != nullptr && (focused == control || control->ContainsControl(focused));
    }
    // Tab until control has the focus, as a user does; false after a round without it.
    bool TabTo(TWinControl* control, const std::source_location& where = std::source_location::current()) {
        for (int i = 0; i < 30; ++i) {
            if (OnGui([&] { return HasFocus(control); })) return true;
            Key("Tab", {}, where);
            SettleGui();
        }
        return OnGui([&] { return HasFocus(control); });
    }
    // The host's verb button with that caption, on the screen.
    QPoint VerbButton(const std::string& caption) {
        return OnGui([&] {
            for (int i = 0; i < host->pnVerbs->ControlCount(); ++i)
                if (auto* b = dynamic_cast<TButton*>(host->pnVerbs->Controls(i));
                    b && b->Caption() == caption)
                    return CenterOf(b);
            return QPoint(-1, -1);
        });
    }
    // Opens the editor on the sample's cube as the user does, and shows the region dimension.
    kv::TDimensionMapEditor* OpenOnRegion() {
        Click(ComponentLine(host, "Quarlex1"));
        if (!WaitUntil([&] { return host->Selected() && host->Selected()->Name() == "Quarlex1"; },
                       "the cube"))
            return nullptr;
        Click(VerbButton("DimensionMap Editor..."));
        if (!WaitForModal()) return nullptr;
        auto* editor = ModalForm<kv::TDimensionMapEditor>();
        if (editor == nullptr) return nullptr;
        TTreeNode* region = OnGui([&] { return editor->Root(kv::TMapArea::maRows)->GetFirstChild(); });
        Click(OnGui([&] { return ScreenRectOf(editor->Tree, region->DisplayRect(true)).center(); }));
        if (!WaitUntil([&] { return editor->ShownNode() == region && editor->DimensionPanel->Visible(); },
                       "the region's properties"))
            return nullptr;
        return editor;
    }
    // The control's pixels change as it takes the focus, so the user sees where the keys go.
    void ExpectFocusMark(TWinControl* control, const std::string& what) {
        const QRect r = ScreenRectOf(control);
        const std::vector<uint32_t> before = xserver::Pixels(r.x(), r.y(), r.width(), r.height());
        ASSERT_TRUE(TabTo(control)) << what;
        int changed = 0;
        for (int round = 0; round < 50 && changed < r.width(); ++round) {
            SettleGui();
            const std::vector<uint32_t> after = xserver::Pixels(r.x(), r.y(), r.width(), r.height());
            changed = 0;
            for (size_t i = 0; i < before.size() && i < after.size(); ++i)
                if ((before[i] & 0xFFFFFF) != (after[i] & 0xFFFFFF)) ++changed;
        }
        EXPECT_GE(changed, r.width()) << "no focus mark on " << what;
    }
};

TEST_F(XDisplayMapEditor, tabReachesTheSmallButtonsAndAcceptAndCancelAndTheKeysPressThem) {
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(host));
        kv::TDimensionMapEditor* e = OpenOnRegion();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return e->Tree->Focused(); }, "the tree's focus"));

        // Reading order, from the tree through the panel to the bottom buttons and round again.
        const std::vector<std::pair<TWinControl*, String>> expected = {
            {e->TACombo, "TACombo"},
            {e->DataSetCombo, "DataSetCombo"},
            {e->DataSetClearBTN, "DataSetClearBTN"},
            {e->IDCombo, "IDCombo"},
            {e->IDClearBTN, "IDClearBTN"},
            {e->ParentIDCombo, "ParentIDCombo"},
            {e->ParentIDClearBTN, "ParentIDClearBTN"},
            {e->AttrEdit, "AttrEdit"},
            {e->AttrSelectBTN, "AttrSelectBTN"},
            {e->DefaultAttrCombo, "DefaultAttrCombo"},
            {e->SortCombo, "SortCombo"},
            {e->OkBTN, "OkBTN"},
            {e->CancelBTN, "CancelBTN"},
            {e->Tree, "Tree"}};
        std::vector<String> order, wanted;
        for (const auto& [control, name] : expected) {
            wanted.push_back(name);
            Key("Tab");
            SettleGui();
            order.push_back(OnGui([&] {
                for (const auto& [c, n] : expected)
                    if (HasFocus(c)) return n;
                TWinControl* f = TWinControl::FocusedControl();
                return f != nullptr ? "a " + f->ClassName() : String("nothing");
            }));
        }
        EXPECT_EQ(order, wanted);

        ExpectFocusMark(e->IDClearBTN, "the ID field's clear button");
        GrabWindow(e, "xdisplay_dimmap_editor_clear_button_focused");
        ExpectFocusMark(e->OkBTN, "Accept");

        // A lookup table typed, and cleared again by Enter on its clear button: the editor stays.
        ASSERT_TRUE(TabTo(e->DataSetCombo));
        Type("qrCities");
        ASSERT_TRUE(WaitUntil([&] { return e->IDCombo->Items()->Count() == 4; }, "the table's fields"));
        ASSERT_TRUE(TabTo(e->DataSetClearBTN));
        Key("Return");
        EXPECT_TRUE(
            WaitUntil([&] { return e->DataSetCombo->Text().empty() && e->IDCombo->Items()->Count() == 0; },
                      "Enter to clear the table"));
        EXPECT_EQ(ModalForm<kv::TDimensionMapEditor>(), e);

        // Its fields: Enter and Space on their clear buttons clear them.
        ASSERT_TRUE(TabTo(e->DataSetCombo));
        Type("qrCities");
        ASSERT_TRUE(WaitUntil([&] { return e->IDCombo->Items()->Count() == 4; }, "the table's fields again"));
        ASSERT_TRUE(TabTo(e->IDCombo));
        Type("code");
        ASSERT_TRUE(TabTo(e->ParentIDCombo));
        Type("parent");
        ASSERT_TRUE(TabTo(e->IDClearBTN));
        Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return e->IDCombo->Text().empty(); }, "Enter to clear the ID field"));
        ASSERT_TRUE(TabTo(e->ParentIDClearBTN));
        Key("space");
        EXPECT_TRUE(
            WaitUntil([&] { return e->ParentIDCombo->Text().empty(); }, "Space to clear the parent ID"));
        EXPECT_EQ(ModalForm<kv::TDimensionMapEditor>(), e);

        // "..." opens the attribute picker with the table's fields, by Space and by Enter.
        for (const char* key : {"space", "Return"}) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(TabTo(e->AttrSelectBTN));
            Key(key);
            ASSERT_TRUE(
                WaitUntil([&] { return ModalForm<kv::TCheckListBoxForm>() != nullptr; }, "the picker"));
            ASSERT_TRUE(WaitForModal());
            EXPECT_EQ(
                OnGui([&] { return ModalForm<kv::TCheckListBoxForm>()->CheckListBox->Items()->Count(); }), 4);
            Key("Escape");
            ASSERT_TRUE(
                WaitUntil([&] { return ModalForm<kv::TDimensionMapEditor>() == e; }, "back in the editor"));
            ASSERT_TRUE(WaitForWindow(e));
            EXPECT_TRUE(WaitUntil([&] { return e->AttrSelectBTN->Focused(); }, "the focus back on \"...\""));
        }

        // Cancel by Enter closes it and leaves the map without the table; Accept by Space writes it.
        auto* cube = OnGui(
            [&] { return dynamic_cast<kv::TQuarlex*>(host->DesignedForm()->FindComponent("Quarlex1")); });
        ASSERT_NE(cube, nullptr);
        const auto regionLookup = [&] {
            return OnGui([&]() -> TComponent* {
                for (int i = 0; i < cube->DimensionMap()->Count(); ++i)
                    if (cube->DimensionMap()->Items(i)->BaseFieldName() == "region")
                        return cube->DimensionMap()->Items(i)->LookupDataSet();
                return nullptr;
            });
        };
        ASSERT_TRUE(TabTo(e->CancelBTN));
        Key("Return");
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_EQ(regionLookup(), nullptr);

        e = OpenOnRegion();
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(TabTo(e->DataSetCombo));
        Type("qrCities");
        ASSERT_TRUE(TabTo(e->OkBTN));
        Key("space");
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_EQ(regionLookup(), OnGui([&] { return host->DesignedForm()->FindComponent("qrCities"); }));
    });
}

} // namespace
