// A form of the usual controls grabbed next to the same form made of plain Qt widgets, written to
// PNG files beside the test log (screenshots/), at whatever scale the run has (the suite runs
// this once more with QT_SCALE_FACTOR=2).

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "data/TestDataSet.h"
#include "platform/ui/qt/Buttons.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/DBCtrls.h"
#include "platform/ui/qt/ExtCtrls.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/StdCtrls.h"

using namespace plat;
using namespace uitest;

namespace {

// Both forms share these names, so the tree's top items and the list, grid and table rows read the
// same in each.
const char* const kTreeTop[] = {"Sales", "Products", "Regions"};
const char* const kNames[] = {"Anna", "Boris", "Clara", "Dmitri", "Eva"};

// The new control is owned by the parent's owner when there is one, and otherwise by the parent. A
// label put on the sheet is owned by the form, and so is a radio put on the group, since the
// group's owner is the form too.
template <class T> T* Put(TWinControl* parent, TRect bounds) {
    auto* c = new T(parent->Owner() ? parent->Owner() : parent);
    c->SetParent(parent);
    c->SetBoundsRect(bounds);
    return c;
}

// Builds the backend's form. The data set and data source are held here with no owner, apart from
// the form.
struct TSampleForm {
    TForm* Form = nullptr;
    std::unique_ptr<kvtest::TTestDataSet> Data;
    std::unique_ptr<TDataSource> Source;

    TSampleForm() {
        Form = new TForm(nullptr);
        Form->SetCaption("Sample");
        Form->SetBounds(0, 0, 800, 600);
        auto* menu = new TMainMenu(Form);
        for (const char* caption : {"&File", "&Edit", "&View", "&Help"}) {
            auto* item = new TMenuItem(Form);
            item->SetCaption(caption);
            menu->Items()->Add(item);
        }
        Form->SetMenu(menu);
        auto* bar = new TToolBar(Form);
        bar->SetParent(Form);
        bar->SetShowCaptions(true);
        bar->SetFlat(true);
        // The empty caption makes the separator between Save and Print, matching the twin's
        // addSeparator.
        for (const char* caption : {"New", "Open", "Save", "", "Print"}) {
            auto* b = new TToolButton(Form);
            if (!*caption) b->SetStyle(TToolButtonStyle::tbsSeparator);
            b->SetCaption(caption);
            b->SetParent(bar);
        }
        auto* tree = new TTreeView(Form);
        tree->SetParent(Form);
        tree->SetAlign(alLeft);
        tree->SetWidth(170);
        for (const char* top : kTreeTop) {
            TTreeNode* n = tree->Items()->Add(nullptr, top);
            for (int i = 1; i <= 3; ++i)
                tree->Items()->AddChild(n, String(top) + " " + IntToStr(i));
        }
        // Only Sales, the first top item, is expanded, as in the twin.
        tree->Items()->GetFirstNode()->Expand(false);
        auto* splitter = new TSplitter(Form);
        splitter->SetParent(Form);
        // The splitter is placed at 171, just past the 170-wide tree.
        splitter->SetLeft(171);
        splitter->SetAlign(alLeft);

        // The data part at the bottom: navigator over a grid of 20 rows.
        auto* data = new TPanel(Form);
        data->SetParent(Form);
        data->SetAlign(alBottom);
        // The panel is 230 high; the twin's navigator row (25) and table (205) add up to the same
        // height.
        data->SetHeight(230);
        data->SetBevelOuter(TBevelCut::bvNone);
        Data = std::make_unique<kvtest::TTestDataSet>(nullptr);
        Data->FieldDefs().Add("ID", TFieldType::ftInteger);
        Data->FieldDefs().Add("Name", TFieldType::ftString, 12);
        Data->FieldDefs().Add("Amount", TFieldType::ftFloat);
        Data->Open();
        // Row i gets kNames[i % 5] and an amount of i * 12.5, so row 1 is Boris with 12.5 and row
        // 5 is Anna with 62.5.
        for (int i = 1; i <= 20; ++i)
            Data->AppendRecord({i, String(kNames[i % 5]), i * 12.5});
        // After the appends, the data set moves back to its first record.
        Data->First();
        Source = std::make_unique<TDataSource>(nullptr);
        Source->SetDataSet(Data.get());
        auto* nav = new TDBNavigator(Form);
        nav->SetParent(data);
        nav->SetAlign(alTop);
        nav->SetDataSource(Source.get());
        auto* grid = new TDBGrid(Form);
        grid->SetParent(data);
        grid->SetAlign(alClient);
        grid->SetDataSource(Source.get());

        auto* pages = new TPageControl(Form);
        pages->SetParent(Form);
        pages->SetAlign(alClient);
        auto* sheet = new TTabSheet(Form);
        sheet->SetPageControl(pages);
        sheet->SetCaption("Controls");
        auto* other = new TTabSheet(Form);
        other->SetPageControl(pages);
        other->SetCaption("Notes");
        // Controls is the page shown; the Notes sheet stays empty.
        pages->SetActivePage(sheet);

        // The twin gives each control's QRect the same four numbers as its Bounds here.
        Put<TLabel>(sheet, Bounds(10, 14, 60, 16))->SetCaption("&Name:");
        Put<TEdit>(sheet, Bounds(80, 10, 150, 24))->SetText("Quarterly sales");
        Put<TLabel>(sheet, Bounds(10, 46, 60, 16))->SetCaption("&Region:");
        auto* combo = Put<TComboBox>(sheet, Bounds(80, 42, 150, 24));
        for (const char* r : {"North", "South", "East", "West"})
            combo->Items()->Add(r);
        combo->SetItemIndex(1);
        auto* check = Put<TCheckBox>(sheet, Bounds(10, 76, 150, 20));
        check->SetCaption("Show &totals");
        check->SetChecked(true);
        Put<TCheckBox>(sheet, Bounds(10, 98, 150, 20))->SetCaption("Show &grid");
        auto* group = Put<TGroupBox>(sheet, Bounds(10, 124, 220, 90));
        group->SetCaption("Layout");
        const char* radios[] = {"&Compact", "&Outline", "&Tabular"};
        for (int i = 0; i < 3; ++i) {
            auto* r = Put<TRadioButton>(group, Bounds(12, 20 + i * 22, 150, 20));
            r->SetCaption(radios[i]);
            if (i == 1) r->SetChecked(true);
        }
        auto* list = Put<TListBox>(sheet, Bounds(245, 10, 150, 100));
        for (const char* n : kNames)
            list->Items()->Add(n);
        list->SetItemIndex(2);
        auto* memo = Put<TMemo>(sheet, Bounds(245, 118, 150, 96));
        memo->Lines()->Add("A memo with");
        memo->Lines()->Add("three lines");
        memo->Lines()->Add("of text.");
        memo->SetScrollBars(TScrollStyle::ssVertical);
        // A 60-wide edit with a 17-wide up-down at 470 spans x 410 to 487, the same 77 pixels the
        // twin's spin box takes.
        auto* number = Put<TEdit>(sheet, Bounds(410, 10, 60, 24));
        number->SetText("5");
        auto* updown = Put<TUpDown>(sheet, Bounds(470, 10, 17, 24));
        updown->SetAssociate(number);
        updown->SetPosition(5);
        // These pair with the twin's push buttons captioned OK and Cancel.
        auto* ok = Put<TBitBtn>(sheet, Bounds(410, 150, 80, 28));
        ok->SetKind(TBitBtnKind::bkOK);
        auto* cancel = Put<TBitBtn>(sheet, Bounds(410, 186, 80, 28));
        cancel->SetKind(TBitBtnKind::bkCancel);
    }
    // The form, which owns the navigator and grid, is deleted first, then the source, then the
    // data set. That way each object goes before the thing it was pointed at: the navigator and
    // grid at the source, and the source at the data set.
    ~TSampleForm() {
        delete Form;
        Source.reset();
        Data.reset();
    }
};

// The same form made of plain Qt widgets.
std::unique_ptr<QWidget> QtTwin() {
    // The twin is one column with zero margins and zero spacing: menu bar, tool bar, then a
    // splitter stretched over the rest. The splitter holds the tree on the left and, on the right,
    // the tabs above a navigator row and a table.
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle("Sample (Qt)");
    w->resize(800, 600);
    auto* v = new QVBoxLayout(w.get());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* menu = new QMenuBar;
    for (const char* caption : {"&File", "&Edit", "&View", "&Help"})
        menu->addMenu(caption);
    v->addWidget(menu);
    auto* tools = new QToolBar;
    for (const char* caption : {"New", "Open", "Save"})
        tools->addAction(caption);
    tools->addSeparator();
    tools->addAction("Print");
    v->addWidget(tools);
    auto* split = new QSplitter;
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    for (const char* top : kTreeTop) {
        auto* n = new QTreeWidgetItem(tree, QStringList(top));
        for (int i = 1; i <= 3; ++i)
            new QTreeWidgetItem(n, QStringList(QString("%1 %2").arg(top).arg(i)));
    }
    tree->topLevelItem(0)->setExpanded(true);
    split->addWidget(tree);
    auto* right = new QWidget;
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget;
    auto* page = new QWidget;
    // Each control is parented on the Controls page and given its rectangle directly, with no
    // layout, like the controls placed on the backend's sheet.
    auto put = [page](QWidget* c, QRect r) {
        c->setParent(page);
        c->setGeometry(r);
    };
    put(new QLabel("&Name:"), QRect(10, 14, 60, 16));
    put(new QLineEdit("Quarterly sales"), QRect(80, 10, 150, 24));
    put(new QLabel("&Region:"), QRect(10, 46, 60, 16));
    auto* combo = new QComboBox;
    combo->addItems({"North", "South", "East", "West"});
    combo->setCurrentIndex(1);
    put(combo, QRect(80, 42, 150, 24));
    auto* check = new QCheckBox("Show &totals");
    check->setChecked(true);
    put(check, QRect(10, 76, 150, 20));
    put(new QCheckBox("Show &grid"), QRect(10, 98, 150, 20));
    auto* group = new QGroupBox("Layout");
    put(group, QRect(10, 124, 220, 90));
    const char* radios[] = {"&Compact", "&Outline", "&Tabular"};
    for (int i = 0; i < 3; ++i) {
        // The radios are made inside the group, so their rectangles are relative to it, like those
        // put in the backend's group box.
        auto* r = new QRadioButton(radios[i], group);
        r->setGeometry(12, 20 + i * 22, 150, 20);
        r->setChecked(i == 1);
    }
    auto* list = new QListWidget;
    for (const char* n : kNames)
        list->addItem(n);
    list->setCurrentRow(2);
    put(list, QRect(245, 10, 150, 100));
    auto* memo = new QPlainTextEdit("A memo with\nthree lines\nof text.");
    // The scroll bar is always on, to match the memo's vertical scroll bar.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    put(memo, QRect(245, 118, 150, 96));
    auto* spin = new QSpinBox;
    spin->setValue(5);
    put(spin, QRect(410, 10, 77, 24));
    put(new QPushButton("OK"), QRect(410, 150, 80, 28));
    put(new QPushButton("Cancel"), QRect(410, 186, 80, 28));
    tabs->addTab(page, "Controls");
    tabs->addTab(new QWidget, "Notes");
    rv->addWidget(tabs, 1);
    auto* nav = new QWidget;
    auto* nh = new QHBoxLayout(nav);
    nh->setContentsMargins(0, 0, 0, 0);
    nh->setSpacing(0);
    // Ten buttons stretched across one 25-high row stand in for the navigator.
    for (const char* t : {"|<", "<", ">", ">|", "+", "-", "^", "ok", "x", "R"}) {
        auto* b = new QToolButton(nav);
        b->setText(t);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        nh->addWidget(b);
    }
    nav->setFixedHeight(25);
    rv->addWidget(nav);
    auto* table = new QTableWidget(20, 3);
    table->setHorizontalHeaderLabels({"ID", "Name", "Amount"});
    for (int i = 0; i < 20; ++i) {
        table->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        // Table row i is record i + 1, so names and amounts match the data set: row 0 holds 1,
        // Boris and 12.5.
        table->setItem(i, 1, new QTableWidgetItem(kNames[(i + 1) % 5]));
        table->setItem(i, 2, new QTableWidgetItem(QString::number((i + 1) * 12.5)));
    }
    table->setFixedHeight(205);
    rv->addWidget(table);
    split->addWidget(right);
    // 170 plus 630 makes the 800 width, giving the tree the same width as the backend's.
    split->setSizes({170, 630});
    v->addWidget(split, 1);
    return w;
}

// Creates the screenshots folder under the current directory if it is missing, then returns its
// path; mkpath also succeeds when the folder already exists.
QString ScreenshotDir() {
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    return dir.filePath("screenshots");
}

} // namespace

TEST(SampleForm, isGrabbedNextToPlainQtWidgets) {
    TSampleForm sample;
    sample.Form->Show();
    auto twin = QtTwin();
    twin->show();
    QApplication::processEvents();
    // Both windows are shown and pending events are run, then a 50 ms wait follows before either
    // is grabbed.
    QTest::qWait(50);
    const QImage ours = WidgetOf(sample.Form)->grab().toImage();
    const QImage theirs = twin->grab().toImage();
    // The grab carries the device pixel ratio: 1 on a plain run and 2 under QT_SCALE_FACTOR=2,
    // where the 800-wide form grabs 1600 pixels wide.
    const qreal ratio = ours.devicePixelRatio();
    ASSERT_GT(ratio, 0.0);
    EXPECT_EQ(ours.width(), qRound(800 * ratio));

    // The ratio names the files: a ratio of 1 writes sample-form-x1.png, and 2 writes
    // sample-form-x2.png.
    const QString scale = QString::number(ratio);
    // The joined image puts a dark grey gap of 10 logical pixels between the two grabs (20 device
    // pixels at ratio 2) and is as tall as the taller grab.
    QImage both(ours.width() + theirs.width() + qRound(10 * ratio), std::max(ours.height(), theirs.height()),
                QImage::Format_RGB32);
    both.fill(Qt::darkGray);
    {
        // The painter lives in its own block, so it has finished with the joined image before that
        // image is saved.
        QPainter p(&both);
        p.drawImage(0, 0, ours);
        p.drawImage(ours.width() + qRound(10 * ratio), 0, theirs);
    }
    const QString dir = ScreenshotDir();
    // Each save reports failure by returning false, so every file written is checked on its own.
    EXPECT_TRUE(ours.save(dir + "/sample-form-x" + scale + ".png"));
    EXPECT_TRUE(theirs.save(dir + "/sample-form-qt-x" + scale + ".png"));
    EXPECT_TRUE(both.save(dir + "/sample-form-side-by-side-x" + scale + ".png"));
}
