/*
 * Turns key and mouse events of a window into one step back. handle() lets the scene try a key
 * first and calls goBack() only if it was left unaccepted; the mouse's back button skips the
 * scene.
 */
#include "shell/back_keys.h"

#include "shell/navigator.h"
#include "shell/sheet_presenter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace back_keys {

namespace {

bool isBackKey(const QKeyEvent* key) {
    // The keypad flag is ignored, but Shift+Backspace or Ctrl+Esc is no way back.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    return key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Back;
}

void goBack() {
    if (Sheet* sheet = SheetPresenter::instance().topSheet()) {
        sheet->dismiss();
        return;
    }
    Navigator::instance().requestBack();
}

}  // namespace

bool handle(QWindow* window, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isBackKey(key)) return false;
        // The scene first: what an item takes (a field's Backspace) is not a way back.
        key->setAccepted(false);
        // QWindow::event() is protected, so the call goes through QObject and still reaches the
        // window's own override.
        static_cast<QObject*>(window)->event(key);
        if (!key->isAccepted() && !key->isAutoRepeat()) goBack();
        // Taken even when the scene used the key: it was delivered above, and false would invite a
        // second delivery.
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::BackButton) return false;
        // Only the press goes back; the release is swallowed, so one click is one step.
        if (event->type() == QEvent::MouseButtonPress) goBack();
        return true;
    }
    default: return false;
    }
}

}  // namespace back_keys
