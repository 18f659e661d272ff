// The design host on the sample form file: what it lists and offers, the cube's verb driven with
// injected answers, Save and Reload, the palette's Add, and a form file it must refuse.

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

// Reads the whole file as bytes, with no newline translation; a file that cannot be opened yields
// an empty string rather than an error.
String ReadText(const String& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode writes the text byte for byte and truncates any file already at the path.
void WriteText(const String& path, const String& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Each test gets its own temporary folder holding the sample database and form, and a shown host
// that has loaded that form.
struct Host : ::testing::Test {
    String folder;
    String formFile;
    std::unique_ptr<TDesignHost> host;

    void SetUp() override {
        // The packages are registered before LoadFromFile, which must resolve class names such as
        // TQuarlex and TQuarlexGrid written in the form.
        kvCntrlsReg::Register();
        kvExportReg::Register();
        kvRegister::Register();
        // The sample as it stands, with its database made beside it, opened from another folder
        // than the working one: the form's relative database name is found next to the form.
        String dir = IncludeTrailingPathDelimiter(GetTempDir()) + "kvhost_XXXXXX";
        // mkdtemp replaces the XXXXXX in dir's own buffer and returns null on failure; the ASSERT
        // then ends SetUp before any file is written.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        folder = IncludeTrailingPathDelimiter(dir);
        // The folder must differ from the working directory, or a database found relative to the
        // working directory would pass the test as well.
        ASSERT_NE(QDir::currentPath().toStdString() + "/", folder);
        const String data = std::getenv("KV_TEST_DATA") ? std::getenv("KV_TEST_DATA") : "";
        const String sql = ReadText(data + "/sample.sql");
        {
            // The writer lives only in this block, so its connection is destroyed before the host
            // opens the same database file.
            TSQLiteConnection writer(nullptr);
            // The connection must not be read-only, or the script could not create and fill the
            // tables.
            writer.SetReadOnly(false);
            writer.SetDatabaseName(folder + "sample.db");
            writer.Execute(sql);
        }
        const String form = ReadText(data + "/sample.kvf");
        // The test relies on the sample naming its database by a bare relative name.
        ASSERT_NE(form.find("DatabaseName = 'sample.db'"), String::npos);
        formFile = folder + "sample.kvf";
        WriteText(formFile, form);
        host = std::make_unique<TDesignHost>(nullptr);
        host->Show();
        host->LoadFromFile(formFile);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The host and its designed form are destroyed before the folder and its files are
        // removed.
        host.reset();
        QDir(QString::fromStdString(folder)).removeRecursively();
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    TComponent* Component(const String& name) const { return host->DesignedForm()->FindComponent(name); }
    TQuarlex* Cube() const { return dynamic_cast<TQuarlex*>(Component("Quarlex1")); }
    // Every item is followed by a newline, so N items give N lines and an empty list gives an
    // empty string.
    static String Joined(const TStrings* list) {
        String out;
        for (int i = 0; i < list->Count(); ++i)
            out += list->Strings(i) + "\n";
        return out;
    }
    // One line per map entry: the type and group numbers run together (type 1, group 2 give "12"),
    // then the base field, its field type number and the quoted display name; a last line gives
    // the key fields.
    static String MapOf(const TCustomQuarlex* cube) {
        String out;
        for (int i = 0; i < cube->DimensionMap()->Count(); ++i) {
            const TDimSum* s = cube->DimensionMap()->Items(i);
            out += IntToStr(int(s->DimSumType())) + IntToStr(int(s->DimGroup())) + " " + s->BaseFieldName() +
                   " " + IntToStr(int(s->BaseFieldType())) + " '" + s->DisplayName() + "'\n";
        }
        return out + "keys " + cube->KeyFields() + "\n";
    }
    // What the form's grid shows: the dimensions in each area and the cells' texts.
    String Shown() const {
        // Pending messages run first, so the grid reflects the latest change to the cube or
        // layout.
        Application()->ProcessMessages();
        auto* grid = dynamic_cast<TQuarlexGrid*>(Component("QuarlexGrid1"));
        if (grid == nullptr) return "no grid";
        TGridInfo* view = grid->GridInfo();
        String out;
        // The first pair fixes the element type, and the other two braced entries convert to it.
        for (const auto& [area, ids] : {std::pair{"rows", view->RowDimIDs()},
                                        {"columns", view->ColDimIDs()},
                                        {"pages", view->PageDimIDs()}}) {
            out += String(area) + ":";
            for (Integer i = 0; i < ids->Count(); ++i)
                out += " " + view->DimState((*ids)[i])->DisplayName();
            out += "\n";
        }
        const std::unique_ptr<TGridExportStructure> cells = grid->BuildExportStructure();
        // A null export structure leaves out the cell lines, leaving only the three area lines.
        for (Integer r = 0; cells != nullptr && r < cells->RowCount; ++r) {
            for (Integer c = 0; c < cells->ColCount; ++c)
                out += String(cells->GetItem(c, r)->Text()) + "|";
            out += "\n";
        }
        return out;
    }
    // A missing verb is recorded as a non-fatal failure, and the caller gets null.
    TButton* VerbButton(const String& caption) const {
        for (int i = 0; i < host->pnVerbs->ControlCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(host->pnVerbs->Controls(i)); b && b->Caption() == caption)
                return b;
        ADD_FAILURE() << "no verb " << caption;
        return nullptr;
    }
};

} // namespace

TEST_F(Host, ListsTheFormsComponentsAndOffersTheSelectedOnesVerbsAndEditors) {
    EXPECT_TRUE(host->DesignedForm()->ComponentState().Contains(TComponentStateItem::csDesigning));
    EXPECT_TRUE(Cube()->ComponentState().Contains(TComponentStateItem::csDesigning));
    EXPECT_TRUE(Cube()->Active());
    EXPECT_EQ(Joined(host->lbComponents->Items()),
              "Connection1: TSQLiteConnection\nqrFact: TSQLiteQuery\nqrCities: TSQLiteQuery\n"
              "Quarlex1: TQuarlex\nQuarlexGrid1: TQuarlexGrid\nMemo1: TkvMemoDataSet\n");
    EXPECT_FALSE(host->IsModified());
    auto* grid = dynamic_cast<TQuarlexGrid*>(Component("QuarlexGrid1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Parent(), host->DesignedForm());
    EXPECT_EQ(grid->Quarlex(), Cube());

    // Item 3 of the list checked above is Quarlex1.
    host->lbComponents->SetItemIndex(3);
    Click(host->lbComponents);
    host->Select(Cube());
    EXPECT_EQ(host->Selected(), Cube());
    EXPECT_NE(VerbButton("DimensionMap Editor..."), nullptr);
    EXPECT_NE(VerbButton("About..."), nullptr);
    // Only properties with a dialog editor appear, so the cube's Options sub-object is absent.
    EXPECT_EQ(Joined(host->EditorProperties()), "DimensionMap = (DimensionMap)  [...]\n");
    EXPECT_EQ(
        Joined(host->PublishedProperties()),
        "Name = Quarlex1\nTag = 0\nDataSet = qrFact\nDimensionMap = (TDimSums)\nOptions = (TQuarlexOptions)\n"
        "Active = True\n");
    host->Select(grid);
    EXPECT_EQ(Joined(host->EditorProperties()),
              "SummarySettings = (SummarySettings)  [...]\nFunctionDefs = (FunctionDefs)  [...]\n");
    host->Select(Component("Memo1"));
    EXPECT_NE(VerbButton("Designer..."), nullptr);
    Shot(host.get(), "design-host");
    Shot(host->DesignedForm(), "design-host-form");
}

TEST_F(Host, TheCubesVerbEditsTheMapAndSaveAndReloadKeepIt) {
    host->Select(Cube());
    WhenShown<TDimensionMapEditor>([](TDimensionMapEditor& editor) {
        TTreeNode* city = nullptr;
        // Of the fact-table nodes, the last one whose base field is "city" is kept.
        for (TTreeNode* n = editor.Root(TMapArea::maFactTable)->GetFirstChild(); n; n = n->GetNextSibling())
            if (TDimensionMapEditor::FieldDataOf(n)->BaseFieldName == "city") city = n;
        ASSERT_NE(city, nullptr);
        editor.Tree->FullExpand();
        DragNode(editor.Tree, city, editor.Tree, editor.Root(TMapArea::maPages));
        Shot(&editor, "design-host-map-editor");
        Click(editor.OkBTN);
    });
    // Taken before the edit, so the comparison below shows the edit changed the grid.
    const String before = Shown();
    Click(VerbButton("DimensionMap Editor..."));
    EXPECT_TRUE(host->IsModified());
    EXPECT_EQ(host->lbModified->Caption(), "Modified");
    const String edited = MapOf(Cube());
    EXPECT_NE(edited.find("12 city 1 'city'"), String::npos) << edited;
    // The form's grid shows the new map at once, as reading the form again shows it.
    EXPECT_TRUE(Cube()->Active());
    const String accepted = Shown();
    EXPECT_NE(accepted, before);
    EXPECT_NE(accepted.find("pages: city\n"), String::npos) << accepted;
    EXPECT_TRUE(host->IsModified());

    host->Save();
    EXPECT_FALSE(host->IsModified());
    // The database keeps the name the form gave it, so the form moves with its database.
    EXPECT_NE(ReadText(formFile).find("DatabaseName = 'sample.db'"), String::npos);
    // The platform reader, on its own, reads the same map from the saved file.
    {
        // A separate surface reads the saved file without the host, so the map cannot come from
        // the host's memory.
        TDesignSurface reread(nullptr);
        ReadComponentFile(formFile, &reread);
        auto* cube = dynamic_cast<TQuarlex*>(reread.FindComponent("Quarlex1"));
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(MapOf(cube), edited);
    }
    // The form is unmodified after Save, so Reload asks nothing.
    Click(host->btnReload);
    EXPECT_EQ(MapOf(Cube()), edited);
    EXPECT_FALSE(host->IsModified());
    EXPECT_EQ(Shown(), accepted);
}

// Unsaved changes are never dropped without a question: closing the host or reloading the form
// asks to save, discard or cancel. Cancel keeps the form as it is, Discard goes on without saving,
// Save writes the file first.
TEST_F(Host, ClosingOrReloadingWithUnsavedChangesAsksToSaveDiscardOrCancel) {
    std::vector<TMessageDlgRequest> asked;
    TModalResult answer = mrCancel;
    TDialogHooks hooks;
    // Every question is recorded and answered with the current value of answer, which the steps
    // below change.
    hooks.MessageDlg = [&](const TMessageDlgRequest& r) {
        asked.push_back(r);
        return answer;
    };
    TDialogHooksScope scope(hooks);
    const String saved = ReadText(formFile);
    // Nothing changed: no question.
    EXPECT_TRUE(host->CloseQuery());
    Click(host->btnReload);
    EXPECT_TRUE(asked.empty());

    // Adding a component marks the form modified, and the caption gains " *".
    host->AddComponent(TComponentClass::Of<TQuarlex>());
    ASSERT_EQ(host->Caption(), "Quarlex designer *");
    // With Cancel answered, closing is refused after one question.
    EXPECT_FALSE(host->CloseQuery());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Message, "Save the changes to \"sample.kvf\" before closing?");
    EXPECT_EQ(asked[0].Buttons, mbYesNoCancel);
    EXPECT_EQ(asked[0].CaptionOf(mbYes), "&Save");
    EXPECT_EQ(asked[0].CaptionOf(mbNo), "&Discard");
    EXPECT_EQ(asked[0].CaptionOf(mbCancel), "Cancel");
    // Cancel on reload keeps the added Quarlex2 and leaves the file as it was.
    Click(host->btnReload);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].Message, "Save the changes to \"sample.kvf\" before reloading it?");
    EXPECT_NE(Component("Quarlex2"), nullptr);
    EXPECT_TRUE(host->IsModified());
    EXPECT_EQ(ReadText(formFile), saved);

    answer = mrNo;
    // Discard reloads the file from disk, dropping the unsaved Quarlex2.
    Click(host->btnReload);
    EXPECT_EQ(Component("Quarlex2"), nullptr);
    EXPECT_FALSE(host->IsModified());
    EXPECT_EQ(ReadText(formFile), saved);

    // answer is still mrNo, so closing is allowed without writing the file.
    host->AddComponent(TComponentClass::Of<TQuarlex>());
    EXPECT_TRUE(host->CloseQuery());
    EXPECT_EQ(ReadText(formFile), saved);
    answer = mrYes;
    // Save writes the form before closing is allowed, so the file now holds the added cube.
    EXPECT_TRUE(host->CloseQuery());
    EXPECT_FALSE(host->IsModified());
    EXPECT_NE(ReadText(formFile).find("object Quarlex2: TQuarlex"), String::npos);
}

TEST_F(Host, AddCreatesAUniquelyNamedComponentAndAFormThatFailsToReadLeavesTheOpenOne) {
    const TComponentClass cubeClass = TComponentClass::Of<TQuarlex>();
    TComponent* added = host->AddComponent(cubeClass);
    ASSERT_NE(added, nullptr);
    // The name is the class name without its leading T, numbered past Quarlex1, which the form
    // already holds.
    EXPECT_EQ(added->Name(), "Quarlex2");
    EXPECT_EQ(host->Selected(), added);
    EXPECT_TRUE(host->IsModified());
    EXPECT_TRUE(added->ComponentState().Contains(TComponentStateItem::csDesigning));
    // Palette entries read "page: class"; Add creates the chosen class as QuarlexGrid2.
    host->cbPalette->SetItemIndex(host->cbPalette->Items()->IndexOf("Quarlex: TQuarlexGrid"));
    Click(host->btnAdd);
    EXPECT_EQ(host->Selected()->Name(), "QuarlexGrid2");

    TDesignSurface* open = host->DesignedForm();
    const String bad = folder + "bad.kvf";
    // An invalid boolean value, an unknown class and a collection cut off mid-file must each throw
    // and leave the open form and its file name in place.
    for (const char* text :
         {"object X: TDesignSurface\n  object Q: TQuarlex\n    Active = Maybe\n  end\nend\n",
          "object X: TDesignSurface\n  object Q: TNoSuchClass\n  end\nend\n",
          "object X: TDesignSurface\n  object Q: TQuarlex\n    DimensionMap = <\n"}) {
        WriteText(bad, text);
        EXPECT_THROW(host->LoadFromFile(bad), Exception) << text;
        EXPECT_EQ(host->DesignedForm(), open);
        EXPECT_EQ(host->FileName(), formFile);
    }
    DeleteFile(bad);
}

// A cube that cannot open in the designer says so in a box, with what the database said under
// the message; the form still opens, its cube inactive.
TEST_F(Host, ACubeThatCannotOpenShowsTheCauseUnderTheMessage) {
    String text = ReadText(formFile);
    // 17 is the length of "'select * from f'"; if the text is missing, find returns npos and
    // replace throws out_of_range.
    text.replace(text.find("'select * from f'"), 17, "'select * from facts'");
    const String mistyped = folder + "mistyped.kvf";
    WriteText(mistyped, text);
    uitest::TErrorBoxCatcher catcher;
    host->LoadFromFile(mistyped);
    QApplication::processEvents();
    ASSERT_TRUE(catcher.Box().Shown);
    EXPECT_EQ(catcher.Box().Text.toStdString(), "There's no connection to database");
    EXPECT_EQ(catcher.Box().Detail.toStdString(), "qrFact: no such table: facts");
    // The picture goes under the working directory; mkpath creates the folder if it is missing.
    QDir().mkpath("screenshots");
    catcher.Box().Picture.save(QDir::current().absoluteFilePath("screenshots/design_cube_error.png"));
    // The form still loads with its cube, only inactive.
    ASSERT_NE(Cube(), nullptr);
    EXPECT_FALSE(Cube()->Active());
    DeleteFile(mistyped);
}
