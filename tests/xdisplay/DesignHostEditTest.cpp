// The design host at a real display: two hosts on one form file, where a save never overwrites
// what the other saved without asking; a component deleted with the Delete key, the Delete button
// or the list's context menu, the components that referred to it letting go of it; and a file
// that names a component the form does not have.

#include "DesignHostFixture.h"
#include "engine/kvQuarlex.h"
#include "grid/kvGrid.h"

using namespace plat;
using namespace xdisplay;

namespace {

const char* const ChangedOnDisk =
    "\"sample.kvf\" was changed on disk since this designer read or saved it. Overwrite it with this "
    "form, or reload it from disk and drop the changes made here?";

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(XDisplayHost, aSaveOverAFileAnotherHostSavedMeanwhileAsksToOverwriteOrReload) {
    TDesignHost* other = OnGui([&] {
        auto* h = new TDesignHost(nullptr);
        h->LoadFromFile(formFile.string());
        // Clear of the first host and below the forms, which a reload shows again on top.
        h->SetBounds(250, 490, 380, 520);
        h->Show();
        return h;
    });
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(other));
        // The first host adds an HTML exporter and saves.
        OnGui([&] { ChoosePalette(host, "TQuarlexGridExportToHTML"); });
        Click(CenterOf(host->btnAdd));
        ASSERT_TRUE(
            WaitUntil([&] { return Has(host, "QuarlexGridExportToHTML1"); }, "the first host's exporter"));
        Click(CenterOf(host->btnSave));
        ASSERT_TRUE(WaitUntil([&] { return !host->IsModified(); }, "the first host's save"));
        const std::string first = ReadFileText(formFile);
        ASSERT_TRUE(Holds(first, "TQuarlexGridExportToHTML"));

        // The second adds an RTF exporter and saves: it is asked, and Cancel writes nothing.
        OnGui([&] { ChoosePalette(other, "TQuarlexGridExportToRTF"); });
        Click(CenterOf(other->btnAdd));
        ASSERT_TRUE(
            WaitUntil([&] { return Has(other, "QuarlexGridExportToRTF1"); }, "the second host's exporter"));
        Click(CenterOf(other->btnSave));
        EXPECT_EQ(TheQuestion("the question of the second save"), ChangedOnDisk);
        for (const char* answer : {"Overwrite", "Reload", "Cancel"})
            EXPECT_TRUE(ModalButtonCenter(answer).has_value()) << answer;
        GrabScreen("xdisplay_host_changed_on_disk");
        ASSERT_TRUE(ClickModalButton("Cancel"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_EQ(ReadFileText(formFile), first);
        EXPECT_TRUE(OnGui([&] { return other->IsModified(); }));
        EXPECT_TRUE(Has(other, "QuarlexGridExportToRTF1"));

        // Reload: the second host shows what the first saved, its own change dropped.
        Click(CenterOf(other->btnSave));
        EXPECT_EQ(TheQuestion("the question of the second save again"), ChangedOnDisk);
        ASSERT_TRUE(ClickModalButton("Reload"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(WaitUntil(
            [&] {
                return !other->IsModified() &&
                       other->DesignedForm()->FindComponent("QuarlexGridExportToHTML1") &&
                       !other->DesignedForm()->FindComponent("QuarlexGridExportToRTF1");
            },
            "the file read again"));
        EXPECT_EQ(ReadFileText(formFile), first);

        // Its change made again over the file as it now is: saved without a question, both there.
        Click(CenterOf(other->btnAdd));
        ASSERT_TRUE(WaitUntil([&] { return Has(other, "QuarlexGridExportToRTF1"); }, "the exporter again"));
        Click(CenterOf(other->btnSave));
        ASSERT_TRUE(WaitUntil([&] { return !other->IsModified(); }, "the second host's save"));
        EXPECT_FALSE(OnGui([] { return QApplication::activeModalWidget() != nullptr; }));
        const std::string both = ReadFileText(formFile);
        EXPECT_TRUE(Holds(both, "TQuarlexGridExportToHTML") && Holds(both, "TQuarlexGridExportToRTF"))
            << both;

        // Now the first host's form is the older one: even a plain save asks, and Overwrite
        // writes it.
        Click(CenterOf(host->btnSave));
        EXPECT_EQ(TheQuestion("the question of the first host"), ChangedOnDisk);
        ASSERT_TRUE(ClickModalButton("Overwrite"));
        ASSERT_TRUE(WaitForNoModal());
        EXPECT_TRUE(WaitUntil([&] { return !Holds(ReadFileText(formFile), "TQuarlexGridExportToRTF"); },
                              "the first host's form written"));
        EXPECT_TRUE(Holds(ReadFileText(formFile), "TQuarlexGridExportToHTML"));
    });
    OnGui([&] { delete other; });
}

TEST_F(XDisplayHost, aSelectedComponentIsDeletedByKeyButtonOrMenuAndTheOthersLetGoOfIt) {
    auto* cube =
        OnGui([&] { return dynamic_cast<kv::TQuarlex*>(host->DesignedForm()->FindComponent("Quarlex1")); });
    auto* grid = OnGui(
        [&] { return dynamic_cast<kv::TQuarlexGrid*>(host->DesignedForm()->FindComponent("QuarlexGrid1")); });
    ASSERT_TRUE(cube != nullptr && grid != nullptr);
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(host));
        EXPECT_FALSE(OnGui([&] { return host->btnDelete->Enabled(); })) << "Delete with nothing selected";

        // The Delete key on the list: the query goes, and the cube that read it holds none.
        Click(ComponentLine(host, "qrFact"));
        ASSERT_TRUE(WaitUntil([&] { return host->Selected() && host->Selected()->Name() == "qrFact"; },
                              "the query selected"));
        Key("Delete");
        ASSERT_TRUE(
            WaitUntil([&] { return !host->DesignedForm()->FindComponent("qrFact"); }, "the query deleted"));
        EXPECT_TRUE(OnGui([&] { return host->IsModified() && cube->DataSet() == nullptr; }));
        EXPECT_EQ(OnGui([&] { return host->Caption(); }), "Quarlex designer *");

        // A right click on a line: the menu of that component, its verbs and Delete.
        Click(ComponentLine(host, "Quarlex1"), 3);
        ASSERT_TRUE(WaitForPopup());
        EXPECT_TRUE(PopupItemCenter("DimensionMap Editor...").has_value());
        GrabScreen("xdisplay_host_component_menu");
        ASSERT_TRUE(ChoosePopupItem("Delete"));
        ASSERT_TRUE(WaitForNoPopup());
        ASSERT_TRUE(
            WaitUntil([&] { return !host->DesignedForm()->FindComponent("Quarlex1"); }, "the cube deleted"));
        EXPECT_EQ(OnGui([&] { return grid->Quarlex(); }), nullptr);

        // The button.
        Click(ComponentLine(host, "QuarlexGrid1"));
        ASSERT_TRUE(WaitUntil([&] { return host->btnDelete->Enabled(); }, "Delete enabled"));
        Click(CenterOf(host->btnDelete));
        ASSERT_TRUE(WaitUntil([&] { return !host->DesignedForm()->FindComponent("QuarlexGrid1"); },
                              "the grid deleted"));
        EXPECT_FALSE(OnGui([&] { return host->btnDelete->Enabled(); }));

        Click(CenterOf(host->btnSave));
        ASSERT_TRUE(WaitUntil([&] { return !host->IsModified(); }, "the save"));
    });
    const std::string saved = ReadFileText(formFile);
    for (const char* gone : {"qrFact", "Quarlex1", "QuarlexGrid1", "DataSet =", "Quarlex ="})
        EXPECT_FALSE(Holds(saved, gone)) << gone << "\n" << saved;
    for (const char* kept : {"object Connection1: TSQLiteConnection", "object qrCities: TSQLiteQuery",
                             "object Memo1: TkvMemoDataSet"})
        EXPECT_TRUE(Holds(saved, kept)) << kept << "\n" << saved;
}

// A file whose grid names a cube the form does not have: the host says so as it reads it, shows
// the name with the property, and a save keeps it in the file.
TEST_F(XDisplayHost, aReferenceToAMissingComponentIsReportedOnReadingAndKeptBySave) {
    std::string text = ReadFileText(formFile);
    const std::string::size_type at = text.find("    Quarlex = Quarlex1\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 22, "    Quarlex = QuarlexX\n");
    std::ofstream(formFile, std::ios::binary) << text;
    RunAsUser([&] {
        ASSERT_TRUE(WaitForWindow(host));
        Click(CenterOf(host->btnReload));
        const std::string message = TheQuestion("the report of the missing cube");
        EXPECT_TRUE(Holds(message, "\"sample.kvf\" refers to components that are not in the form."))
            << message;
        EXPECT_TRUE(Holds(message, "QuarlexGrid1.Quarlex = QuarlexX (line 47)")) << message;
        GrabScreen("xdisplay_host_unresolved_reference");
        ASSERT_TRUE(ClickModalButton("OK"));
        ASSERT_TRUE(WaitForNoModal());
        Click(ComponentLine(host, "QuarlexGrid1"));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return host->PublishedProperties()->IndexOf("Quarlex = QuarlexX  (not in the form)") >= 0;
            },
            "the name shown with the grid's properties"));
        AddACube();
        Click(CenterOf(host->btnSave));
        ASSERT_TRUE(WaitUntil([&] { return !host->IsModified(); }, "the save"));
    });
    const std::string saved = ReadFileText(formFile);
    EXPECT_TRUE(Holds(saved, "    Quarlex = QuarlexX\n") && Holds(saved, "object Quarlex2: TQuarlex"))
        << saved;
}

} // namespace
