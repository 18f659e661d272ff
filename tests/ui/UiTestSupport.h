/*
 * Shared helpers for Qt-backed gtest tests of the platform controls. TErrorBoxCatcher turns on
 * exception dialogs for its lifetime. It polls the event loop for the first modal message box,
 * records its text, plain-text detail and image, closes it, and restores the earlier setting when
 * destroyed. TPaintBox fills itself white, hands its canvas to OnPaintCanvas, and logs its mouse
 * and click virtuals as strings. The free functions grab a control's pixels or send QTest mouse
 * events to its top-level window. FormFixture builds a 400x300 form for each test and tears it
 * down with queued messages and pending frees processed.
 */
#pragma once
// Shared pieces of the Qt tests: a form per test, a control that paints through a callback,
// grabbing a control's pixels and sending window-system input to a control.

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/qt/Forms.h"
#include "platform/ui/qt/QtBackend.h"

namespace uitest {

using namespace plat;

// While it lives, the application's exception handler shows its error box, as in a program; the
// first box shown is read, pictured and closed.
class TErrorBoxCatcher {
public:
    // Filled in by the poll; Shown stays false if no message box appeared while the polling ran.
    struct TBox {
        bool Shown = false;
        QString Text, Detail; // the detail as plain text
        QImage Picture;
    };
    // Polling starts at once but only runs once an event loop processes timers: up to 1001 checks,
    // each at least 10 ms apart.
    TErrorBoxCatcher() : FWasShowing(ShowExceptionDialogs()), FBox(std::make_shared<TBox>()) {
        SetShowExceptionDialogs(true);
        Poll(FBox, 1000);
    }
    ~TErrorBoxCatcher() { SetShowExceptionDialogs(FWasShowing); }
    TErrorBoxCatcher(const TErrorBoxCatcher&) = delete;
    TErrorBoxCatcher& operator=(const TErrorBoxCatcher&) = delete;
    const TBox& Box() const { return *FBox; }

private:
    // A weak pointer, so a timer that fires after the catcher is gone finds nothing to lock and
    // stops.
    static void Poll(const std::weak_ptr<TBox>& box, int tries) {
        QTimer::singleShot(10, [box, tries] {
            const std::shared_ptr<TBox> caught = box.lock();
            if (!caught) return;
            // Only a QMessageBox counts; any other active modal widget casts to null and the
            // polling continues.
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (shown == nullptr) {
                if (tries > 0) Poll(box, tries - 1);
                return;
            }
            caught->Shown = true;
            caught->Text = shown->text();
            // The informative text may hold HTML, so it is parsed and flattened to plain text
            // before it is stored.
            caught->Detail = QTextDocumentFragment::fromHtml(shown->informativeText()).toPlainText();
            caught->Picture = shown->grab().toImage();
            // Closing the box ends its modal loop so the code that showed it resumes; no new poll
            // is scheduled, so later boxes are left alone.
            shown->done(QMessageBox::Ok);
        });
    }
    bool FWasShowing;
    std::shared_ptr<TBox> FBox;
};

// Paints through OnPaintCanvas and records its mouse and key virtuals.
class TPaintBox : public TCustomControl {
public:
    explicit TPaintBox(TComponent* owner) : TCustomControl(owner) {
        SetControlStyle(ControlStyle() + csOpaque);
        // WM_GETDLGCODE is answered with DlgCode (default 0), letting a test choose which keys the
        // control asks the dialog to pass on.
        SetMessageHandler(WM_GETDLGCODE, [this](TMessage& m) { m.Result = DlgCode; });
    }
    std::function<void(TCanvas&)> OnPaintCanvas;
    std::vector<String> Log;
    LRESULT DlgCode = 0;
    using TCustomControl::Canvas;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(clWhite);
        Canvas()->FillRect(ClientRect());
        if (OnPaintCanvas) OnPaintCanvas(*Canvas());
    }
    void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        // One line per press, such as "down N 3,4 shift ctrl" where N is the button's integer
        // value, with modifiers appended in that fixed order.
        Log.push_back(Format("down %d %d,%d%s%s%s",
                             {static_cast<int>(b), x, y, s.Contains(ssShift) ? " shift" : "",
                              s.Contains(ssCtrl) ? " ctrl" : "", s.Contains(ssDouble) ? " double" : ""}));
        // Each override calls the base so the control's own handling and events still happen after
        // logging.
        TCustomControl::MouseDown(b, s, x, y);
    }
    void MouseMove(TShiftState s, Integer x, Integer y) override {
        Log.push_back(Format("move %d,%d%s", {x, y, s.Contains(ssLeft) ? " left" : ""}));
        TCustomControl::MouseMove(s, x, y);
    }
    void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
        Log.push_back(Format("up %d %d,%d", {static_cast<int>(b), x, y}));
        TCustomControl::MouseUp(b, s, x, y);
    }
    void Click() override {
        Log.push_back("click");
        TCustomControl::Click();
    }
    void DblClick() override {
        Log.push_back("dblclick");
        TCustomControl::DblClick();
    }
};

inline QImage Grab(TWinControl* c) {
    // Converted to RGB32 so pixel reads behave the same whatever format the widget's grab yields.
    return WidgetOf(c)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline TColor PixelAt(const QImage& img, int x, int y) {
    const QRgb p = img.pixel(x, y);
    // The alpha channel is dropped; only red, green and blue go into the TColor.
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Window-system mouse input at a client point of c (so implicit grabs and double clicks work).
inline QWindow* WindowOf(TWinControl* c) {
    // The top-level widget's QWindow, which QTest's window overloads need so Qt routes the events
    // as real input.
    return WidgetOf(c)->window()->windowHandle();
}
inline QPoint InWindow(TWinControl* c, QPoint p) {
    // Maps the control's client point into the top-level widget's coordinates, which match the
    // QWindow's.
    return WidgetOf(c)->mapTo(WidgetOf(c)->window(), p);
}
inline void Press(TWinControl* c, QPoint p, Qt::KeyboardModifiers m = {},
                  Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(WindowOf(c), b, m, InWindow(c, p));
}
inline void Release(TWinControl* c, QPoint p, Qt::KeyboardModifiers m = {},
                    Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(WindowOf(c), b, m, InWindow(c, p));
}
inline void MoveTo(TWinControl* c, QPoint p) {
    QTest::mouseMove(WindowOf(c), InWindow(c, p));
}
// Press and release at the same point with no move in between, left button and no modifiers.
inline void ClickAt(TWinControl* c, QPoint p) {
    Press(c, p);
    Release(c, p);
}

struct FormFixture : ::testing::Test {
    TForm* form = nullptr;
    void SetUp() override {
        // The form has no owner, so TearDown deletes it; the controls it owns go with it.
        form = new TForm(nullptr);
        form->SetBounds(50, 50, 400, 300);
    }
    void TearDown() override {
        delete form;
        // Queued messages are processed after the deletion and before pending frees are flushed.
        Application()->ProcessMessages();
        FlushPendingFrees();
    }
    void ShowForm() {
        form->Show();
        // Processes events so the show is handled before the test grabs or clicks.
        QApplication::processEvents();
    }
    TPaintBox* AddBox(TRect bounds, TWinControl* parent = nullptr) {
        // Owned by the form so it is deleted with it; it is placed on the form unless another
        // parent is given.
        auto* b = new TPaintBox(form);
        b->SetParent(parent ? parent : form);
        b->SetBoundsRect(bounds);
        return b;
    }
};

} // namespace uitest
