#pragma once
// A small cube for the dialog tests, shown through its own SQLite fact file: cities in a
// three-level lookup tree (with a code attribute) in the rows, products in the columns, the
// quantity cut into ranges in the pages, and the amount summed. Also: driving a modal dialog
// from inside its loop, dragging between controls, and a snapshot of everything a dialog may
// change in the view and the cube.

#include <QDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sstream>

#include "engine/CubeTestDb.h"
#include "foundation/ui/kvComponents.h"
#include "platform/ui/qt/ComCtrls.h"
#include "platform/ui/qt/Dialogs.h"
#include "ui/UiTestSupport.h"

namespace dialogtest {

using namespace kv;
using namespace uitest;
using cubetest::AddDim;
using cubetest::AddSum;
using cubetest::TCubeDb;

// Stands for the grid: records the events the view posts to it.
class TRecordingGrid : public TWinControl {
public:
    using TWinControl::SetDesigning;
    TRecordingGrid() : TWinControl(nullptr) {
        SetMessageHandler(CM_GRIDINFO,
                          [this](TMessage& m) { Log.push_back(static_cast<TGridInfoEvent>(m.WParam)); });
    }
    std::vector<TGridInfoEvent> Log;
};

struct TDialogCube {
    TDialogCube() {
        db.Exec("CREATE TABLE l (id TEXT, parent TEXT, name TEXT, code TEXT)");
        for (auto [id, parent, name, code] :
             std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
                 {"EU", nullptr, "Europe", "E"},
                 {"NO", "EU", "Norway", "N"},
                 {"OS", "NO", "Oslo", "O"},
                 {"BG", "NO", "Bergen", "B"},
                 {"SE", "EU", "Sweden", "S"},
                 {"ST", "SE", "Stockholm", "T"},
                 {"AS", nullptr, "Asia", "A"},
                 {"JP", "AS", "Japan", "J"},
                 {"TK", "JP", "Tokyo", "K"}})
            db.Exec("INSERT INTO l VALUES (:i, :p, :n, :c)",
                    {Variant(id), parent ? Variant(parent) : Variant(), Variant(name), Variant(code)});
        db.Exec("CREATE TABLE f (city TEXT, product TEXT, qty REAL, amount REAL)");
        for (auto [city, product, qty, amount] :
             std::vector<std::tuple<const char*, const char*, int, double>>{{"OS", "Apples", 1, 10},
                                                                            {"OS", "Pears", 2, 20},
                                                                            {"BG", "Apples", 3, 5},
                                                                            {"ST", "Apples", 4, 7},
                                                                            {"ST", "Plums", 5, 3},
                                                                            {"TK", "Pears", 6, 11},
                                                                            {"TK", "Plums", 7, 13},
                                                                            {"BG", "Plums", 8, 2}})
            db.Exec("INSERT INTO f VALUES (:c, :p, :q, :a)", {city, product, qty, amount});
        cube.Options()->SetShowProgressBar(false);
        AddDim(cube, "city", TFieldType::ftString);
        AddDim(cube, "product", TFieldType::ftString)->SetDimGroup(TDimGroup::dgCol);
        AddDim(cube, "qty", TFieldType::ftFloat);
        AddSum(cube, "amount");
        cube.DefineFieldAsDimension("city", TDimGroup::dgRow, "id", "parent", "name",
                                    db.Query("select * from l", "qrCities"), {"code"});
        cube.DefineFieldAsDimension("qty", TDimGroup::dgPage, TTransformMethod::tmEqualRange, 2);
        cube.SetDataSet(db.Query("select * from f"));
        grid = std::make_unique<TRecordingGrid>();
        view = new TGridInfo(grid.get());
        view->SetCube(&cube);
        cube.AddLinkedControl(view);
        cube.SetActive(true);
        Application()->ProcessMessages();
        grid->Log.clear();
    }
    ~TDialogCube() { Application()->ProcessMessages(); }

    Integer DimID(const String& field) const { return cube.Dimensions()->FindFieldName(field); }
    TDimensionState* State(const String& field) const { return view->DimState(DimID(field)); }
    // The events the grid hears once the queue is drained.
    std::vector<TGridInfoEvent> Posted() {
        Application()->ProcessMessages();
        std::vector<TGridInfoEvent> posted;
        posted.swap(grid->Log);
        return posted;
    }
    // The member of a dimension state whose own ID is [id] (its key).
    TDimMember* Member(const String& field, const String& id) const {
        const TDimensionState* s = State(field);
        for (Integer m = 0; m < s->MemberCount(); ++m)
            if (s->Member(m)->OriginalID() == "[" + id + "]") return s->Member(m);
        ADD_FAILURE() << "no member " << id;
        return nullptr;
    }
    // The grand total of the amount, and its total for a row member by caption.
    Double Total(const String& cityCaption = String()) {
        auto index = std::make_unique<TIntegerArray>();
        for (Integer i = 0; i < view->ActiveDimIDs()->Count(); ++i) {
            const Integer dim = view->ActiveDimIDs()->GetItem(i);
            Integer member = -1;
            if (dim == DimID("city") && !cityCaption.empty()) {
                const TDimensionState* s = State("city");
                for (Integer m = 0; m < s->MemberCount(); ++m)
                    if (s->GetCaption(m) == cityCaption) member = m;
                EXPECT_GE(member, 0) << cityCaption;
            }
            index->Add(member);
        }
        Double value = 0;
        TSummaryInfo* info = view->SummarySettings()->FindDisplayName("amount");
        if (!info->GetAggregate(index.get(), TFunction::stSum, value)) return 0;
        return value;
    }

    // What the sqlite3 shell prints for a query over the fact file, one line per row ("|" between
    // columns).
    std::vector<String> Sqlite3(const String& sql) const {
        const String script = db.Path() + ".sql";
        {
            FILE* out = std::fopen(script.c_str(), "w");
            EXPECT_NE(out, nullptr);
            if (out == nullptr) return {};
            std::fputs(sql.c_str(), out);
            std::fputs(";\n", out);
            std::fclose(out);
        }
        const String command = "sqlite3 -readonly '" + db.Path() + "' < '" + script + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::vector<String> lines;
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            String line = buffer;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        EXPECT_EQ(pipe != nullptr ? pclose(pipe) : -1, 0);
        DeleteFile(script);
        return lines;
    }

    // Everything a dialog may change, as text: per dimension state its settings and member tree,
    // the placements, the summary settings and function definitions, and the range settings.
    String Snapshot() const {
        std::ostringstream out;
        for (Integer d = 0; d < view->DimensionStates()->Count(); ++d) {
            const TDimensionState* s = view->DimensionStates()->Items(d);
            out << "dim " << d << " '" << s->DisplayName() << "' attr '" << s->Attribute() << "' sort "
                << int(s->SortType()) << " ta " << int(s->TotalAppearance()) << " group "
                << int(s->DimGroup()) << " groups " << (s->Groups() ? s->Groups()->Count() : -1) << "\n";
            // The member tree in preorder, siblings by member index: the flat order may follow the
            // members' ranks, and the sibling order is no setting (the sort type is).
            std::vector<std::pair<const TDimMember*, int>> work;
            auto push = [&](const TDimMembers* list, int level) {
                std::vector<const TDimMember*> items;
                for (Integer m = 0; list != nullptr && m < list->Count(); ++m)
                    items.push_back(list->Items(m));
                std::stable_sort(items.begin(), items.end(), [](const TDimMember* a, const TDimMember* b) {
                    return a->MemberIndex() > b->MemberIndex();
                });
                for (const TDimMember* item : items)
                    work.emplace_back(item, level);
            };
            push(s->Members(), 1);
            while (!work.empty()) {
                auto [member, level] = work.back();
                work.pop_back();
                out << "  " << level << " " << member->MemberIndex() << " '" << member->Caption() << "' "
                    << member->Visible() << member->IsGroup() << " " << member->MemberID() << "\n";
                push(member->Children(), level + 1);
            }
            const TDimension* dim = cube.Dimensions()->Items(d);
            out << "  range " << dim->RangeBased() << " " << dim->RangeMemberCount() << " "
                << int(dim->RangeTransformMethod()) << " members " << dim->MemberCount() << "\n";
        }
        for (const TIntegerArray* list : {view->RowDimIDs(), view->ColDimIDs(), view->PageDimIDs()}) {
            out << "list";
            for (Integer i = 0; i < list->Count(); ++i)
                out << " " << list->GetItem(i);
            out << "\n";
        }
        const TSummarySettings* settings = view->SummarySettings();
        for (Integer i = 0; i < settings->Count(); ++i) {
            const TSummaryInfo* info = settings->Items(i);
            out << "sum '" << info->DisplayName() << "' '" << info->Formula() << "' "
                << info->DefaultFormat();
            for (Integer f = 0; f < FunctionCount; ++f)
                for (Integer sf = 0; sf < SubFunctionCount; ++sf) {
                    const TSubFunctionInfo* sub =
                        info->Function(f)->GetSubFunctions(static_cast<TSubFunction>(sf));
                    if (sub->Visible() || sub->FormatString() != "0.00")
                        out << " " << f << "." << sf << ":" << sub->Visible() << sub->FormatString() << ":"
                            << int(sub->Alignment());
                }
            out << "\n";
        }
        for (Integer i = 0; i < view->FunctionDefs()->Count(); ++i)
            out << "def '" << view->FunctionDefs()->Items(i)->DisplayName() << "' "
                << view->FunctionDefs()->Items(i)->UserAllowed() << "\n";
        return out.str();
    }

    TCubeDb db;
    TQuarlex cube{nullptr};
    std::unique_ptr<TRecordingGrid> grid;
    TGridInfo* view = nullptr;
};

// Runs script on the shown dialog inside its modal loop; show starts the loop and returns its
// result. A script that leaves the dialog open has it cancelled.
template <class TShow> auto RunModal(TCustomForm& dialog, const std::function<void()>& script, TShow show) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(dialog.Showing());
        script();
        if (dialog.ModalResult() == mrNone && dialog.Showing())
            QTimer::singleShot(0, [&dialog] { dialog.SetModalResult(mrCancel); });
    });
    auto result = show();
    EXPECT_TRUE(ran);
    return result;
}

// Runs script on the next form of class T that shows modally (the dialog a click opens), then
// cancels that form if the script left it open.
template <class T> void WhenShown(std::function<void(T&)> script, int tries = 200) {
    QTimer::singleShot(10, [script, tries] {
        T* found = nullptr;
        for (int i = 0; i < Screen()->FormCount(); ++i)
            if (auto* f = dynamic_cast<T*>(Screen()->Forms(i)); f != nullptr && f->Showing()) found = f;
        if (found == nullptr) {
            if (tries > 0)
                WhenShown<T>(script, tries - 1);
            else
                ADD_FAILURE() << "no such form showed";
            return;
        }
        script(*found);
        if (found->Showing() && found->ModalResult() == mrNone) found->SetModalResult(mrCancel);
    });
}

// A click in the middle of a control (a graphic control through its parent's window).
inline void Click(TControl* control) {
    if (auto* win = dynamic_cast<TWinControl*>(control)) {
        ClickAt(win, QPoint(win->Width() / 2, win->Height() / 2));
    } else {
        ClickAt(control->Parent(),
                QPoint(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2));
    }
    QApplication::processEvents();
    Application()->ProcessMessages();
}

inline QPoint CentreOf(TTreeNode* node) {
    node->MakeVisible();
    const TRect r = node->DisplayRect(true);
    return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
}

// A click on a node's label, and on its check box (left of its icon or label).
inline void ClickNode(TCustomTreeView* tree, TTreeNode* node) {
    ClickAt(tree, CentreOf(node));
    QApplication::processEvents();
}

// A click on a node's check box.
inline void ClickMark(TCustomTreeView* tree, TTreeNode* node) {
    const QPoint centre = CentreOf(node);
    const TRect label = node->DisplayRect(true);
    for (Integer x = label.Left - 1; x >= 0; --x)
        if (tree->GetHitTestInfoAt(x, centre.y()).Contains(htOnStateIcon)) {
            ClickAt(tree, QPoint(x - 5, centre.y()));
            QApplication::processEvents();
            return;
        }
    ADD_FAILURE() << "no check box at " << node->Text();
}

// Drags from a point of one control to a point of another (or the same) with the mouse.
inline void DragBetween(TWinControl* from, QPoint start, TWinControl* to, QPoint end) {
    Press(from, start);
    MoveTo(from, start + QPoint(3, 3));
    MoveTo(from, start + QPoint(8, 8));
    MoveTo(to, end + QPoint(0, 1));
    MoveTo(to, end);
    Release(to, end);
    QApplication::processEvents();
    Application()->ProcessMessages();
}

inline void DragNode(TCustomTreeView* from, TTreeNode* node, TCustomTreeView* to, TTreeNode* target) {
    const QPoint start = CentreOf(node);
    const QPoint end = target != nullptr ? CentreOf(target) : QPoint(to->Width() / 2, to->Height() - 5);
    DragBetween(from, start, to, end);
}

inline void Key(TWinControl* control, Qt::Key key) {
    QTest::keyClick(WindowOf(control), key);
    QApplication::processEvents();
    Application()->ProcessMessages();
}

inline void Type(TWinControl* control, const char* text) {
    for (const char* p = text; *p; ++p)
        QTest::keyClick(WindowOf(control), *p);
    QApplication::processEvents();
    Application()->ProcessMessages();
}

// The shown dialog as a picture in screenshots/ of the working folder, to be looked at.
inline void Shot(TWinControl* form, const char* name) {
    QApplication::processEvents();
    QDir dir(QDir::currentPath());
    dir.mkpath("screenshots");
    EXPECT_TRUE(WidgetOf(form)->grab().save(dir.filePath(QString("screenshots/") + name + ".png")));
}

// The node of a tree with that text, searched depth first.
inline TTreeNode* FindNode(TCustomTreeView* tree, const String& text) {
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext())
        if (n->Text() == text) return n;
    ADD_FAILURE() << "no node " << text;
    return nullptr;
}

// A tree as text: each node indented by its level, with its mark (x checked, - unchecked,
// ? grey) when it has one.
inline String TreeText(TCustomTreeView* tree) {
    String out;
    for (TTreeNode* n = tree->Items()->GetFirstNode(); n != nullptr; n = n->GetNext()) {
        out += String(static_cast<size_t>(2 * n->Level()), ' ') + n->Text();
        if (auto* c = dynamic_cast<TXPCheckTreeNode*>(n))
            out += c->Checked() == TCheckBoxState::cbChecked  ? " x"
                   : c->Checked() == TCheckBoxState::cbGrayed ? " ?"
                                                              : " -";
        out += "\n";
    }
    return out;
}

} // namespace dialogtest
