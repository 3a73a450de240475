#include "shell/app_singletons.h"

#include "shell/region_flags.h"

#include <QPointer>
#include <QQmlEngine>

namespace app_singletons {

ToastOverlay& toasts() {
    static ToastOverlay* overlay = new ToastOverlay();
    return *overlay;
}

void attachEngine(QQmlEngine* engine) {
    // Views below the module's root import it by name; its qmldir lives in the resources.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The badges that stand in for flag emoji in node names.
    if (!engine->imageProvider(QLatin1String(region_flags::kProvider)))
        engine->addImageProvider(QLatin1String(region_flags::kProvider), new RegionFlagProvider);
    i18n::installQtTranslator();
    QPointer<QQmlEngine> guard(engine);
    QObject::connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, engine, [guard] {
        if (guard) guard->retranslate();
    });
}

}  // namespace app_singletons
