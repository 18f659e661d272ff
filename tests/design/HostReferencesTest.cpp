// References of a form file that name no component of the form (a typo, a component renamed by
// hand): the design host says so when it opens the file, shows them with their component, keeps
// their text in the file on Save, and asks before one is lost to an editor that replaced the item
// holding it.

#include <QDir>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DesignFixture.h"
#include "design/kvDimensionMapEditor.h"
#include "export/kvExportReg.h"
#include "platform/design/DesignHost.h"

using namespace designtest;

namespace {

String ReadText(const String& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* const Form = "object DesignForm: TDesignSurface\n"
                         "  object Connection1: TSQLiteConnection\n"
                         "    DatabaseName = 'sample.db'\n"
                         "  end\n"
                         "  object qrFact: TSQLiteQuery\n"
                         "    Connection = Connection1\n"
                         "    SQL.Strings = (\n"
                         "      'select * from f')\n"
                         "  end\n"
                         "  object Quarlex1: TQuarlex\n"
                         "    DataSet = qrFact\n"
                         "    DimensionMap = <\n"
                         "      item\n"
                         "        BaseFieldName = 'city'\n"
                         "        BaseFieldType = ftString\n"
                         "        DisplayName = 'City'\n"
                         "        DimSumType = dsDimension\n"
                         "        DimGroup = dgRow\n"
                         "        LookupDataSet = qrTowns\n"
                         "        ID_Field = 'code'\n"
                         "      end>\n"
                         "    Options.ShowProgressBar = False\n"
                         "  end\n"
                         "  object QuarlexGrid1: TQuarlexGrid\n"
                         "    Left = 8\n"
                         "    Top = 8\n"
                         "    Width = 600\n"
                         "    Height = 360\n"
                         "    Quarlex = QuarlexX\n"
                         "  end\n"
                         "end\n";

struct HostReferences : ::testing::Test {
    String folder, formFile;
    std::unique_ptr<TDesignHost> host;
    std::vector<TMessageDlgRequest> asked;
    TModalResult answer = mrCancel;
    std::unique_ptr<TDialogHooksScope> dialogs;

    void SetUp() override {
        kvCntrlsReg::Register();
        kvExportReg::Register();
        kvRegister::Register();
        String dir = IncludeTrailingPathDelimiter(GetTempDir()) + "kvhostrefs_XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        folder = IncludeTrailingPathDelimiter(dir);
        const String data = std::getenv("KV_TEST_DATA") ? std::getenv("KV_TEST_DATA") : "";
        {
            TSQLiteConnection writer(nullptr);
            writer.SetReadOnly(false);
            writer.SetDatabaseName(folder + "sample.db");
            writer.Execute(ReadText(data + "/sample.sql"));
        }
        formFile = folder + "sample.kvf";
        std::ofstream(formFile, std::ios::binary) << Form;
        TDialogHooks hooks;
        hooks.MessageDlg = [this](const TMessageDlgRequest& r) {
            asked.push_back(r);
            return answer;
        };
        dialogs = std::make_unique<TDialogHooksScope>(hooks);
        host = std::make_unique<TDesignHost>(nullptr);
        host->Show();
        host->LoadFromFile(formFile);
        QApplication::processEvents();
    }
    void TearDown() override {
        host.reset();
        dialogs.reset();
        QDir(QString::fromStdString(folder)).removeRecursively();
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    TComponent* Component(const String& name) const { return host->DesignedForm()->FindComponent(name); }
};

} // namespace

TEST_F(HostReferences, OpeningSaysWhichReferencesNameNoComponentAndSaveKeepsThemAsTheyStand) {
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].DlgType, TMsgDlgType::mtWarning);
    EXPECT_EQ(asked[0].Message,
              "\"sample.kvf\" refers to components that are not in the form. These references are left "
              "unassigned, and Save writes them back as the file gives them:\n"
              "    Quarlex1.DimensionMap[0].LookupDataSet = qrTowns (line 19)\n"
              "    QuarlexGrid1.Quarlex = QuarlexX (line 29)");
    ASSERT_EQ(host->UnresolvedReferences().size(), 2u);
    auto* grid = dynamic_cast<TQuarlexGrid*>(Component("QuarlexGrid1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Quarlex(), nullptr);
    host->Select(grid);
    EXPECT_NE(host->PublishedProperties()->IndexOf("Quarlex = QuarlexX  (not in the form)"), -1);

    // A plain save, nothing modified, and one after a change elsewhere in the form: both keep
    // the references where the file had them, and read again the form has the same ones.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) host->AddComponent(TComponentClass::Of<TQuarlexGrid>());
        host->Save();
        const String saved = ReadText(formFile);
        EXPECT_NE(saved.find("    Quarlex = QuarlexX\n"), String::npos) << saved;
        EXPECT_NE(saved.find("        LookupDataSet = qrTowns\n"), String::npos) << saved;
        EXPECT_EQ(saved.find("object QuarlexGrid2: TQuarlexGrid") != String::npos, round == 1);
        EXPECT_EQ(asked.size(), 1u);
        TDesignSurface again(nullptr);
        std::vector<TUnresolvedReference> references;
        ReadComponentFile(formFile, &again, references);
        ASSERT_EQ(references.size(), 2u);
        EXPECT_EQ(references[0].Component + "." + references[0].Property + " = " + references[0].Name,
                  "Quarlex1.DimensionMap[0].LookupDataSet = qrTowns");
        EXPECT_EQ(references[1].Component + "." + references[1].Property + " = " + references[1].Name,
                  "QuarlexGrid1.Quarlex = QuarlexX");
    }
}

// The dimension map editor writes the map anew on Accept: the item that named the missing lookup
// table is replaced, and its reference would be gone from the file.
TEST_F(HostReferences, SaveAsksBeforeAReferenceIsLostToAnEditorThatReplacedItsItem) {
    asked.clear();
    host->Select(Component("Quarlex1"));
    WhenShown<TDimensionMapEditor>([](TDimensionMapEditor& editor) { Click(editor.OkBTN); });
    host->ExecuteVerb(0);
    ASSERT_TRUE(host->IsModified());

    answer = mrCancel;
    host->Save();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Message,
              "These references to components that are not in the form were held by items that an editor "
              "has since replaced, and \"sample.kvf\" will not have them:\n"
              "    Quarlex1.DimensionMap[0].LookupDataSet = qrTowns (line 19)\n\nSave without them?");
    EXPECT_EQ(asked[0].CaptionOf(mbYes), "&Save");
    EXPECT_TRUE(host->IsModified());
    EXPECT_EQ(ReadText(formFile), Form);

    answer = mrYes;
    host->Save();
    EXPECT_FALSE(host->IsModified());
    const String saved = ReadText(formFile);
    EXPECT_EQ(saved.find("qrTowns"), String::npos) << saved;
    EXPECT_NE(saved.find("    Quarlex = QuarlexX\n"), String::npos) << saved;
    // Gone for good: the next save asks nothing.
    asked.clear();
    host->Save();
    EXPECT_TRUE(asked.empty());
}

// A file that changed on disk since the host read or wrote it is not overwritten without a
// question; Reload reads what is on disk now.
TEST_F(HostReferences, SaveOverAFileChangedOnDiskAsksOverwriteReloadOrCancel) {
    asked.clear();
    host->AddComponent(TComponentClass::Of<TQuarlex>());
    const String elsewhere = String(Form).replace(String(Form).find("Top = 8"), 7, "Top = 9");
    std::ofstream(formFile, std::ios::binary) << elsewhere;

    answer = mrCancel;
    host->Save();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(asked[0].CaptionOf(mbYes), "&Overwrite");
    EXPECT_EQ(asked[0].CaptionOf(mbNo), "&Reload");
    EXPECT_EQ(ReadText(formFile), elsewhere);
    EXPECT_TRUE(host->IsModified());

    answer = mrNo;
    host->Save();
    EXPECT_EQ(ReadText(formFile), elsewhere);
    EXPECT_FALSE(host->IsModified());
    EXPECT_EQ(Component("Quarlex2"), nullptr);
    EXPECT_EQ(dynamic_cast<TQuarlexGrid*>(Component("QuarlexGrid1"))->Top(), 9);

    // Read again, the file is the host's own: a save writes without a question.
    asked.clear();
    host->AddComponent(TComponentClass::Of<TQuarlex>());
    host->Save();
    EXPECT_TRUE(asked.empty());
    EXPECT_NE(ReadText(formFile).find("object Quarlex2: TQuarlex"), String::npos);
    // Overwrite writes the host's form over what another wrote meanwhile.
    std::ofstream(formFile, std::ios::binary) << elsewhere;
    answer = mrYes;
    host->Save();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(ReadText(formFile).find("object Quarlex2: TQuarlex"), String::npos);
}
