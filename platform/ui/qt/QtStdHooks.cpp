// The window system's side of the standard controls: the clipboard, pop-up menus and combo
// lists as Qt menus, native dialogs, the drag image window and idle action updates. Installed
// when the library loads; each creates its Qt objects only when first used, once a
// QApplication exists. On the headless (offscreen) platform nothing modal is ever shown: a
// dialog or pop-up there answers "closed", so an unattended run can never hang on one.

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBitmap>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "platform/ui/Clipbrd.h"
#include "platform/ui/qt/ActnList.h"
#include "platform/ui/qt/Dialogs.h"
#include "platform/ui/qt/DragImages.h"
#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/Menus.h"
#include "platform/ui/qt/Printers.h"
#include "platform/ui/qt/QtPrinters.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/QtCanvas.h"
#include "platform/ui/qt/QtStyle.h"
#include "platform/ui/qt/QtStdHooks.h"
#include "platform/ui/qt/StdCtrls.h"

namespace plat {

namespace {

QString Q(const String& s) {
    return QString::fromStdString(s);
}
String S(const QString& s) {
    return s.toStdString();
}

bool Interactive() {
    return QApplication::instance() != nullptr && !IsHeadlessPlatform();
}

QWidget* ActiveWindow() {
    return UserWindow();
}

// ---------------------------------------------------------------- Pop-up menus
void FillMenu(QMenu& menu, TMenuItem* items, TCustomImageList* images, std::map<QAction*, TMenuItem*>& map) {
    // Radio items of one group check one another within the Qt menu too.
    std::map<Byte, QActionGroup*> groups;
    for (Integer i = 0; i < items->Count(); ++i) {
        TMenuItem* item = items->Items(i);
        if (!item->Visible()) continue;
        if (item->IsLine()) {
            menu.addSeparator();
            continue;
        }
        QAction* action;
        if (item->Count() > 0) {
            QMenu* sub = menu.addMenu(Q(item->Caption()));
            sub->setFont(menu.font()); // a pop-up window does not take its parent's font
            FillMenu(*sub, item, images, map);
            action = sub->menuAction();
        } else {
            String text = item->Caption();
            if (item->ShortCut() != 0) text += "\t" + ShortCutToText(item->ShortCut());
            action = menu.addAction(Q(text));
        }
        action->setEnabled(item->Enabled());
        if (item->Checked() || item->RadioItem() || item->AutoCheck()) {
            action->setCheckable(true);
            action->setChecked(item->Checked());
        }
        if (item->RadioItem()) {
            QActionGroup*& group = groups[item->GroupIndex()];
            if (!group) group = new QActionGroup(&menu);
            group->addAction(action);
        }
        if (item->Default()) {
            QFont f = menu.font();
            f.setBold(true);
            action->setFont(f);
        }
        if (images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count())
            action->setIcon(QIcon(QPixmap::fromImage(images->ImageAt(item->ImageIndex()))));
        map[action] = item;
    }
}

QFont ControlFont(TControl* control) {
    return control ? ToQFont(control->Font()->Data()) : DesktopFont();
}

TMenuItem* PopupQtMenu(TMenuItem* items, TCustomImageList* images, const TPoint& screenPos) {
    if (!Interactive()) return nullptr;
    std::map<QAction*, TMenuItem*> map;
    std::unique_ptr<QMenu> menu = BuildPopupMenu(items, images, map);
    if (menu->isEmpty()) return nullptr;
    QAction* chosen = menu->exec(QPoint(screenPos.X, screenPos.Y));
    auto it = map.find(chosen);
    return it == map.end() ? nullptr : it->second;
}

Integer PopupComboList(TWinControl* combo, const TStrings& items, Integer itemIndex, const TPoint& screenPos,
                       Integer width) {
    if (!Interactive()) return -1;
    std::unique_ptr<QMenu> menu = BuildComboList(combo, items, itemIndex, width);
    if (menu->isEmpty()) return -1;
    QAction* current = nullptr;
    for (QAction* a : menu->actions())
        if (a->isChecked()) current = a;
    QAction* chosen = menu->exec(QPoint(screenPos.X, screenPos.Y), current);
    return chosen ? chosen->data().toInt() : -1;
}

// ---------------------------------------------------------------- Message boxes and input
TModalResult QtMessageDlg(const TMessageDlgRequest& r) {
    if (!Interactive()) return mrNone;
    QMessageBox box(ActiveWindow());
    TModalAboveTopMosts above(&box);
    TModalFocusReturn focusReturn;
    box.setWindowTitle(Q(r.Caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(r.Message));
    switch (r.DlgType) {
    case TMsgDlgType::mtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::mtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::mtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::mtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    std::map<QAbstractButton*, TMsgDlgBtn> buttons;
    for (int i = 0; i <= static_cast<int>(TMsgDlgBtn::mbHelp); ++i) {
        const auto b = static_cast<TMsgDlgBtn>(i);
        if (!r.Buttons.Contains(b)) continue;
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        switch (b) {
        case TMsgDlgBtn::mbYes:
        case TMsgDlgBtn::mbYesToAll:
            role = QMessageBox::YesRole;
            break;
        case TMsgDlgBtn::mbNo:
        case TMsgDlgBtn::mbNoToAll:
            role = QMessageBox::NoRole;
            break;
        case TMsgDlgBtn::mbOK:
        case TMsgDlgBtn::mbAll:
            role = QMessageBox::AcceptRole;
            break;
        case TMsgDlgBtn::mbCancel:
        case TMsgDlgBtn::mbAbort:
            role = QMessageBox::RejectRole;
            break;
        case TMsgDlgBtn::mbHelp:
            role = QMessageBox::HelpRole;
            break;
        default:
            break;
        }
        QPushButton* button = box.addButton(Q(r.CaptionOf(b)), role);
        buttons[button] = b;
        if (b == r.DefaultButton) box.setDefaultButton(button);
        if (b == TMsgDlgBtn::mbCancel) box.setEscapeButton(button);
    }
    if (r.HasPosition) box.move(r.Position.X, r.Position.Y);
    box.exec();
    auto it = buttons.find(box.clickedButton());
    if (it == buttons.end()) return r.Buttons.Contains(TMsgDlgBtn::mbCancel) ? mrCancel : mrNone;
    return ModalResultOf(it->second);
}

bool QtInputQuery(const String& caption, const String& prompt, String& value) {
    if (!Interactive()) return false;
    // A dialog of our own: the prompt must show as plain text, which the stock input dialog
    // does not promise.
    QDialog dialog(ActiveWindow());
    TModalAboveTopMosts above(&dialog);
    TModalFocusReturn focusReturn;
    dialog.setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(Q(prompt), &dialog);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(Q(value), &dialog);
    edit->selectAll();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(box);
    if (dialog.exec() != QDialog::Accepted) return false;
    value = S(edit->text());
    return true;
}

// ---------------------------------------------------------------- Common dialogs
QFont ToQFont(const TFont& f) {
    QFont q(Q(f.Name()));
    q.setPointSize(std::max<Integer>(1, f.Size()));
    q.setBold(f.Style().Contains(fsBold));
    q.setItalic(f.Style().Contains(fsItalic));
    q.setUnderline(f.Style().Contains(fsUnderline));
    q.setStrikeOut(f.Style().Contains(fsStrikeOut));
    return q;
}

void FromQFont(const QFont& q, TFont& f) {
    f.SetName(S(q.family()));
    if (q.pointSize() > 0) f.SetSize(q.pointSize());
    TFontStyles style;
    if (q.bold()) style += fsBold;
    if (q.italic()) style += fsItalic;
    if (q.underline()) style += fsUnderline;
    if (q.strikeOut()) style += fsStrikeOut;
    f.SetStyle(style);
}

// The file dialog's own questions (whether to replace a file) are Qt's message boxes: when one
// ends, the dialog takes the keyboard back, which without a window manager would stay with the
// box's window, which is gone.
class TQuestionFocusReturn : public QObject {
public:
    explicit TQuestionFocusReturn(QWidget* dialog) : FDialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FDialog && event->type() == QEvent::WindowUnblocked && !IsHeadlessPlatform() &&
            FDialog->isVisible() && QApplication::activeWindow() != FDialog)
            FDialog->activateWindow();
        return false;
    }

private:
    QWidget* FDialog;
};

// Qt's dialog takes the files selected in its list over the name typed into its field, and the
// list, which reads the folder in the background, can come to hold the proposed file after the
// user typed another name: Enter then asked about, and wrote, the proposed file instead of the
// typed one. In a dialog for one file, the field is what the user sees and means.
class TFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        auto* list = findChild<QAbstractItemView*>("listView");
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (fileMode() != ExistingFiles && !typed.isEmpty() && list && list->selectionModel()) {
            const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
            const QModelIndexList selected = list->selectionModel()->selectedRows();
            // A selected file's name is put into the field, so one that differs from the field
            // was typed over. A selected folder is not, and Enter opens it, as Qt has it.
            const bool other = std::any_of(selected.begin(), selected.end(), [&](const QModelIndex& i) {
                const QString file = QDir::cleanPath(i.data(QFileSystemModel::FilePathRole).toString());
                return file != path && !QFileInfo(file).isDir();
            });
            // The list and the detail view share this selection.
            if (other) list->selectionModel()->clear();
        }
        QFileDialog::accept();
    }
};

bool ExecuteFileDialog(TOpenDialog& d) {
    TFileDialog dialog(ActiveWindow(), Q(d.Title()), Q(d.InitialDir()));
    TModalAboveTopMosts above(&dialog);
    TModalFocusReturn focusReturn;
    TQuestionFocusReturn questionFocusReturn(&dialog);
    const bool save = d.IsSaveDialog();
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const TOpenOptions o = d.Options();
    if (save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (o.Contains(TOpenOption::ofAllowMultiSelect))
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(o.Contains(TOpenOption::ofFileMustExist) ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
    if (save && !o.Contains(TOpenOption::ofOverwritePrompt))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (o.Contains(TOpenOption::ofForceShowHidden)) dialog.setFilter(dialog.filter() | QDir::Hidden);
    QStringList filters;
    for (const TFileFilter& f : d.Filters()) {
        QString patterns = Q(f.Patterns);
        patterns.replace(';', ' ');
        filters << Q(f.Description) + " (" + patterns + ")";
    }
    // A file name with wildcards lists the files it matches, as the desktop's own dialog does;
    // it comes before the caller's filters without counting among them.
    const String& name = d.FileName();
    const bool wildcard = name.find_first_of("*?") != String::npos && name.find('/') == String::npos;
    const int own = wildcard ? 1 : 0;
    if (wildcard) filters.prepend(Q(name) + " (" + Q(name).replace(';', ' ') + ")");
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        const int count = static_cast<int>(filters.size()) - own;
        const int index = wildcard ? 0 : std::max(1, std::min<int>(d.FilterIndex(), count)) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    String ext = d.DefaultExt();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!ext.empty()) {
        dialog.setDefaultSuffix(Q(ext));
        // A name typed without an extension takes that of the type chosen in the list, when the
        // type names one ("*.ods", not "*.htm*" or "*.*").
        QObject::connect(&dialog, &QFileDialog::filterSelected, [&dialog](const QString& filter) {
            // "Description (*.ods *.fods)": the first pattern in the parentheses.
            const qsizetype open = filter.lastIndexOf('('), close = filter.lastIndexOf(')');
            if (open < 0 || close < open) return;
            const QString first = filter.mid(open + 1, close - open - 1).trimmed().section(' ', 0, 0);
            const QString suffix = first.mid(2);
            if (first.startsWith("*.") && !suffix.isEmpty() && !suffix.contains('*') &&
                !suffix.contains('?') && !suffix.contains('.'))
                dialog.setDefaultSuffix(suffix);
        });
    }
    if (!name.empty() && !wildcard && name.find('*') == String::npos) dialog.selectFile(Q(name));
    // The files the dialog accepted (and asked about), not the list's selection afterwards, which
    // may have moved on.
    QStringList files;
    QObject::connect(&dialog, &QFileDialog::filesSelected,
                     [&files](const QStringList& chosen) { files = chosen; });
    if (dialog.exec() != QDialog::Accepted || files.isEmpty()) return false;
    d.SetFileName(S(files.first()));
    d.Files()->Clear();
    for (const QString& f : files)
        d.Files()->Add(S(f));
    const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) - own;
    if (chosen >= 0) d.SetFilterIndex(static_cast<Integer>(chosen) + 1);
    return true;
}

// Keeps what of the page a print dialog does not offer out of reach in its page setup: the
// paper, the orientation or the margins the print lays out by a page of its own, and always the
// pages per sheet, which no print of ours lays out. Nothing of the page offered: no properties.
class TPageSetupOffer : public QObject {
public:
    TPageSetupOffer(QPrintDialog& dialog, TPrintPageSettings offered) : FDialog(dialog), FOffered(offered) {
        if (offered.Empty()) {
            // Kept disabled: the dialog enables the button again whenever a printer is chosen.
            FProperties = dialog.findChild<QPushButton*>(QStringLiteral("properties"));
            if (FProperties != nullptr) {
                FProperties->setEnabled(false);
                FProperties->installEventFilter(this);
            }
            return;
        }
        qApp->installEventFilter(this);
    }
    ~TPageSetupOffer() override {
        if (FProperties != nullptr) FProperties->removeEventFilter(this);
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FProperties) {
            if (event->type() == QEvent::EnabledChange && FProperties->isEnabled()) FProperties->setEnabled(false);
            return false;
        }
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || qstrcmp(w->metaObject()->className(), "QPrintPropertiesDialog") != 0 ||
            w->parentWidget() == nullptr || w->parentWidget()->window() != &FDialog)
            return false;
        auto disable = [&](std::initializer_list<const char*> names) {
            for (const char* name : names)
                if (auto* child = w->findChild<QWidget*>(QLatin1String(name))) child->setEnabled(false);
        };
        disable({"pagesPerSheetCombo", "pagesPerSheetLayoutCombo"});
        if (!FOffered.Contains(TPrintPageSetting::psPaper))
            disable({"pageSizeCombo", "pageWidth", "pageHeight"});
        if (!FOffered.Contains(TPrintPageSetting::psOrientation))
            disable({"portrait", "landscape", "reverseLandscape", "reversePortrait"});
        if (!FOffered.Contains(TPrintPageSetting::psMargins))
            disable({"topMargin", "leftMargin", "rightMargin", "bottomMargin"});
        return false;
    }

private:
    QPrintDialog& FDialog;
    TPrintPageSettings FOffered;
    QPointer<QPushButton> FProperties;
};

bool QtExecute(TCommonDialog& d) {
    if (!Interactive()) return false;
    if (auto* open = dynamic_cast<TOpenDialog*>(&d)) return ExecuteFileDialog(*open);
    if (auto* font = dynamic_cast<TFontDialog*>(&d)) {
        QFontDialog dialog(ToQFont(*font->Font()), ActiveWindow());
        TModalAboveTopMosts above(&dialog);
        TModalFocusReturn focusReturn;
        if (dialog.exec() != QDialog::Accepted) return false;
        FromQFont(dialog.selectedFont(), *font->Font());
        return true;
    }
    if (auto* color = dynamic_cast<TColorDialog*>(&d)) {
        const TColor c = ColorToRGB(color->Color());
        QColorDialog dialog(QColor(GetRValue(c), GetGValue(c), GetBValue(c)), ActiveWindow());
        TModalAboveTopMosts above(&dialog);
        TModalFocusReturn focusReturn;
        if (dialog.exec() != QDialog::Accepted) return false;
        const QColor chosen = dialog.selectedColor();
        if (!chosen.isValid()) return false;
        color->SetColor(RGB(chosen.red(), chosen.green(), chosen.blue()));
        return true;
    }
    if (auto* print = dynamic_cast<TPrintDialog*>(&d)) {
        QPrinter printer;
        // The dialog offers the file chosen last (its own, or the one the application's printer
        // writes) in its output file field.
        const TPrinter* current = Printer();
        if (!print->PrinterName().empty()) printer.setPrinterName(Q(print->PrinterName()));
        if (print->PrintToFile() && !print->FileName().empty())
            printer.setOutputFileName(Q(print->FileName()));
        else if (current->PrinterIndex() < 0 && !current->FileName().empty())
            printer.setOutputFileName(Q(current->FileName()));
        printer.setCopyCount(print->Copies());
        printer.setCollateCopies(print->Collate());
        // The page starts as the application's printer has it.
        const TPrintPageSettings offered = print->PageSettings();
        printer.setPageLayout(PageLayoutOf(*Printer()));
        QPrintDialog dialog(&printer, ActiveWindow());
        TModalAboveTopMosts above(&dialog);
        TModalFocusReturn focusReturn;
        TPageSetupOffer offer(dialog, offered);
        if (print->MaxPage() > 0) dialog.setMinMax(print->MinPage(), print->MaxPage());
        if (print->Options().Contains(TPrintDialogOption::poPageNums))
            dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        if (print->Options().Contains(TPrintDialogOption::poSelection))
            dialog.setOption(QAbstractPrintDialog::PrintSelection);
        if (print->Options().Contains(TPrintDialogOption::poDisablePrintToFile))
            dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        if (print->FromPage() > 0) printer.setFromTo(print->FromPage(), print->ToPage());
        if (dialog.exec() != QDialog::Accepted) return false;
        // The page as the dialog showed it last, whether the user changed it or not: choosing a
        // printer gives the printer that printer's defaults, which the page shown replaces.
        const QPageLayout page = printer.pageLayout();
        print->SetPageDevMode(DevModeOf(page));
        print->SetMargins(MarginsOf(page));
        print->SetCopies(printer.copyCount());
        print->SetCollate(printer.collateCopies());
        // "Print to File (PDF)" leaves no queue chosen and names the file; both go to the printer.
        const bool toFile = printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty();
        print->SetPrintToFile(toFile);
        print->SetFileName(toFile ? S(printer.outputFileName()) : String());
        print->SetPrinterName(toFile ? String() : S(printer.printerName()));
        switch (dialog.printRange()) {
        case QAbstractPrintDialog::PageRange:
            print->SetPrintRange(TPrintRange::prPageNums);
            print->SetFromPage(dialog.fromPage());
            print->SetToPage(dialog.toPage());
            break;
        case QAbstractPrintDialog::Selection:
            print->SetPrintRange(TPrintRange::prSelection);
            break;
        default:
            print->SetPrintRange(TPrintRange::prAllPages);
            break;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Drag images
// Without a compositor an alpha channel shows black, so the window keeps no see-through
// background: the picture is drawn opaque, its see-through pixels cut away by a window shape,
// and the window as a whole is made translucent by the compositor where one runs.
class TDragImageWindow : public QWidget {
public:
    TDragImageWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowOpacity(0.75);
    }
    void SetPicture(const TDragImageList& images, Integer index) {
        const QImage& plain = images.ImageAt(index);
        FPlain = plain;
        FFine = images.ImageAt(index, 2);
        resize(plain.size());
        // The picture's own pixels decide the shape (logical ones, as the window's are).
        QRegion shape;
        if (plain.hasAlphaChannel()) {
            const QImage alpha = plain.createAlphaMask();
            if (!alpha.isNull()) shape = QRegion(QBitmap::fromImage(alpha));
        }
        if (shape.isEmpty() || shape == QRegion(plain.rect()))
            clearMask();
        else
            setMask(shape);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The fine form on a denser screen, drawn over the window's logical size either way.
        p.drawImage(rect(), devicePixelRatioF() > 1 ? FFine : FPlain);
    }

private:
    QImage FPlain, FFine;
};

class TQtDragImageDisplay : public IDragImageDisplay {
public:
    void Show(TDragImageList& images, const TPoint& screenPos) override {
        // Nothing to show where no one looks, and a window under the pointer would hide the
        // targets from the headless platform's window search.
        if (!Interactive() || images.DragIndex() < 0 || images.DragIndex() >= images.Count()) return;
        if (!FWindow) FWindow = new TDragImageWindow;
        FWindow->SetPicture(images, images.DragIndex());
        FHotSpot = images.GetHotSpot();
        Move(screenPos);
        FWindow->show();
    }
    void Move(const TPoint& screenPos) override {
        if (FWindow) FWindow->move(screenPos.X - FHotSpot.X, screenPos.Y - FHotSpot.Y);
    }
    void Hide() override {
        if (FWindow) FWindow->hide();
    }

private:
    QPointer<TDragImageWindow> FWindow;
    TPoint FHotSpot;
};

// ---------------------------------------------------------------- Installation
const bool kInstalled = [] {
    TClipboardBackend clipboard;
    clipboard.GetText = []() -> String {
        if (!QGuiApplication::instance()) return String();
        return S(QGuiApplication::clipboard()->text());
    };
    clipboard.SetText = [](const String& text) {
        if (QGuiApplication::instance()) QGuiApplication::clipboard()->setText(Q(text));
    };
    SetClipboardBackend(std::move(clipboard));
    SetMenuPopupHook(PopupQtMenu);
    SetComboPopupHook(PopupComboList);
    TDialogHooks& hooks = DialogHooks();
    hooks.MessageDlg = QtMessageDlg;
    hooks.InputQuery = QtInputQuery;
    hooks.Execute = QtExecute;
    static TQtDragImageDisplay display;
    SetDragImageDisplay(&display);
    return true;
}();

} // namespace

std::unique_ptr<QMenu> BuildComboList(TWinControl* combo, const TStrings& items, Integer itemIndex,
                                      Integer width) {
    auto menu = std::make_unique<QMenu>();
    menu->setFont(ControlFont(combo));
    menu->setMinimumWidth(width);
    for (int i = 0; i < items.Count(); ++i) {
        // Item texts are data: an ampersand is shown, never taken as an accelerator.
        QString text = Q(items.Strings(i));
        text.replace('&', "&&");
        QAction* a = menu->addAction(text);
        a->setData(i);
        if (i == itemIndex) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
    return menu;
}

std::unique_ptr<QMenu> BuildPopupMenu(TMenuItem* items, TCustomImageList* images,
                                      std::map<QAction*, TMenuItem*>& map) {
    auto menu = std::make_unique<QMenu>();
    TMenu* owner = items ? items->GetParentMenu() : nullptr;
    TControl* control = owner ? dynamic_cast<TControl*>(owner->Owner()) : nullptr;
    if (!control && Screen()) control = Screen()->ActiveForm();
    menu->setFont(ControlFont(control));
    if (items) FillMenu(*menu, items, images, map);
    return menu;
}

void StartActionUpdates() {
    static QPointer<QTimer> timer;
    if (timer || !QCoreApplication::instance()) return;
    timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        try {
            UpdateActions();
        } catch (...) {
            Application()->HandleException(std::current_exception());
        }
    });
    timer->start(200);
}

} // namespace plat
