#include "platform/ui/qt/BusyCursor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

namespace plat {

// Swallows the user's input while it is installed; a button released afterwards whose press it
// swallowed goes too, so no control sees a release without its press.
class TBusyCursor::TInputSink : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            FPressed.setFlag(static_cast<QMouseEvent*>(e)->button());
            return true;
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
            if (!FPressed.testFlag(b)) return false;
            FPressed.setFlag(b, false);
            return true;
        }
        default:
            return QObject::eventFilter(watched, e);
        }
    }
    // Takes in whatever the window system holds for the program (a round trip to it), with the
    // user's input swallowed and everything else (exposures, paints) handled.
    void Drain() {
        qApp->installEventFilter(this);
        QGuiApplication::sync();
        qApp->removeEventFilter(this);
    }

private:
    Qt::MouseButtons FPressed;
};

TBusyCursor::TBusyCursor() : FSaved(Screen()->Cursor()) {
    Screen()->SetCursor(crHourGlass);
    if (qApp == nullptr) return;
    FSink = std::make_unique<TInputSink>();
    // Twice: the first pass repaints what the closed menu or dialog uncovered, the second's
    // round trip has the server draw it, and the busy cursor, before the work holds the loop up.
    FSink->Drain();
    FSink->Drain();
}

TBusyCursor::~TBusyCursor() {
    if (FSink) {
        try {
            FSink->Drain();
        } catch (...) {
        }
    }
    Screen()->SetCursor(FSaved);
}

} // namespace plat
