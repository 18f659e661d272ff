/*
 * Builds, for each test, a design-mode form that holds a SQLite connection to a three-row fact
 * table f and a two-row lookup table l, one query over each, and a cube over the fact query. In
 * that cube, region is a row dimension, product a column dimension, amount a summary and id the
 * key field. The registrations and tables come first, because the connection is pointed at the
 * database file. Every component is created with the form as owner, and the fixture never deletes
 * its raw pointers; TearDown ends everything by resetting the form. MapText turns the cube's map
 * into one string that tests can compare.
 */
#pragma once
// A form being designed: a fact table and a lookup table in a SQLite file, queries over them, a
// cube and a grid, all owned by the form, which is in design mode with a counting designer.

#include <memory>

#include "design/kvRegister.h"
#include "foundation/ui/kvCntrlsReg.h"
#include "grid/DialogsFixture.h"
#include "platform/data/SQLiteDB.h"
#include "platform/design/DesignIntf.h"

namespace designtest {

using namespace dialogtest;

// Only makes SetDesigning public, so the fixture can put the form into design mode.
class TDesignRoot : public TForm {
public:
    explicit TDesignRoot(TComponent* owner) : TForm(owner) {}
    using TForm::SetDesigning;
};

struct DesignFixture : ::testing::Test {
    TCubeDb db;
    std::unique_ptr<TDesignRoot> root;
    std::unique_ptr<TFakeDesigner> designer;
    TSQLiteConnection* connection = nullptr;
    TSQLiteQuery* fact = nullptr;
    TSQLiteQuery* lookup = nullptr;
    TQuarlex* cube = nullptr;

    void SetUp() override {
        // As the designer loads the packages.
        kvCntrlsReg::Register();
        kvRegister::Register();
        // The six fact columns become the six fact-table fields, and city holds codes that l.code
        // maps to city names.
        db.Exec("CREATE TABLE f (id INTEGER, region TEXT, product TEXT, qty REAL, amount REAL, city TEXT)");
        db.Exec("INSERT INTO f VALUES (1, 'N', 'Apples', 1.5, 10, 'OS'), (2, 'S', 'Pears', 2, 20, 'BG'),"
                " (3, 'N', 'Plums', 3, 5, 'OS')");
        db.Exec("CREATE TABLE l (code TEXT, parent TEXT, name TEXT, pop INTEGER)");
        db.Exec("INSERT INTO l VALUES ('OS', NULL, 'Oslo', 700), ('BG', NULL, 'Bergen', 280)");
        root = std::make_unique<TDesignRoot>(nullptr);
        root->SetName("Form1");
        // Design mode and the designer are in place before any component is created on the form.
        root->SetDesigning(true);
        designer = std::make_unique<TFakeDesigner>(root.get());
        root->SetDesigner(designer.get());
        connection = new TSQLiteConnection(root.get());
        connection->SetName("Connection1");
        connection->SetDatabaseName(db.Path());
        fact = MakeQuery("qrFact", "select * from f");
        lookup = MakeQuery("qrCities", "select * from l");
        cube = new TQuarlex(root.get());
        cube->SetName("Quarlex1");
        cube->Options()->SetShowProgressBar(false);
        cube->SetDataSet(fact);
        // The map is built from the query before the Define calls below give region, product and
        // amount their roles and make id the key.
        cube->BuildDimensionMap();
        cube->DefineFieldAsDimension("region", TDimGroup::dgRow);
        cube->DefineFieldAsDimension("product", TDimGroup::dgCol);
        cube->DefineFieldAsSummary("amount");
        cube->DefineKeyFields({"id"});
    }
    void TearDown() override {
        // The form goes first, then queued messages and pending frees are allowed to finish before
        // the next test starts.
        root.reset();
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    // The query belongs to the form and shares the one connection; its SQL is set here, but the
    // query is not opened.
    TSQLiteQuery* MakeQuery(const String& name, const String& sql) {
        auto* q = new TSQLiteQuery(root.get());
        q->SetName(name);
        q->SetConnection(connection);
        q->SQL().SetText(sql);
        return q;
    }
    // The map as text: one line per item (type, group, name, display name, and what a kind has).
    String MapText() const {
        String out;
        for (int i = 0; i < cube->DimensionMap()->Count(); ++i) {
            const TDimSum* s = cube->DimensionMap()->Items(i);
            out += IntToStr(static_cast<int>(s->DimSumType())) + " " +
                   IntToStr(static_cast<int>(s->DimGroup())) + " " + s->BaseFieldName() + " '" +
                   s->DisplayName() + "'";
            if (s->Composite()) out += " [" + s->ComposedFields() + "]";
            if (s->RangeBased()) out += " range " + IntToStr(s->RangeMemberCount());
            if (s->LookupDataSet()) out += " lookup " + s->LookupDataSet()->Name() + "." + s->ID_Field();
            out += "\n";
        }
        // The key fields come last as one line, for example keys id for this fixture.
        return out + "keys " + cube->KeyFields() + "\n";
    }
};

} // namespace designtest
