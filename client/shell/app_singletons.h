#pragma once
// The application-wide objects as QML singletons. Each is owned by C++ and lives for the
// whole run; QML gets the same instance that the state classes use.
#include "services/i18n.h"
#include "services/toast.h"
#include "shell/navigator.h"
#include "shell/sheet_presenter.h"
#include "shell/theme.h"

#include <QJSEngine>
#include <QtQml/qqml.h>

class QQmlEngine;

namespace app_singletons {

// The toasts of the application window.
ToastOverlay& toasts();
// Hands an object to QML without giving QML its ownership.
template <typename T>
T* keep(T* object) {
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}
// Texts of the engine's views follow locale switches (qsTr bindings are re-evaluated).
void attachEngine(QQmlEngine* engine);

}  // namespace app_singletons

struct TranslatorSingleton {
    Q_GADGET
    QML_FOREIGN(i18n::Translator)
    QML_NAMED_ELEMENT(Translator)
    QML_SINGLETON

public:
    static i18n::Translator* create(QQmlEngine*, QJSEngine*) {
        return app_singletons::keep(&i18n::Translator::instance());
    }
};

struct ThemeSingleton {
    Q_GADGET
    QML_FOREIGN(Theme)
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

public:
    static Theme* create(QQmlEngine*, QJSEngine*) { return app_singletons::keep(&Theme::instance()); }
};

struct ToastsSingleton {
    Q_GADGET
    QML_FOREIGN(ToastOverlay)
    QML_NAMED_ELEMENT(Toasts)
    QML_SINGLETON

public:
    static ToastOverlay* create(QQmlEngine*, QJSEngine*) { return app_singletons::keep(&app_singletons::toasts()); }
};

struct NavigatorSingleton {
    Q_GADGET
    QML_FOREIGN(Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON

public:
    static Navigator* create(QQmlEngine*, QJSEngine*) { return app_singletons::keep(&Navigator::instance()); }
};

struct SheetsSingleton {
    Q_GADGET
    QML_FOREIGN(SheetPresenter)
    QML_NAMED_ELEMENT(Sheets)
    QML_SINGLETON

public:
    static SheetPresenter* create(QQmlEngine*, QJSEngine*) { return app_singletons::keep(&SheetPresenter::instance()); }
};
