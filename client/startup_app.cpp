#include "startup_app.h"

#include "config.h"
#include "services/i18n.h"

StartupApp::StartupApp(QObject* parent)
    : QObject(parent), m_statusKey(QStringLiteral("app.initializing")) {
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this,
            &StartupApp::statusChanged);
}

QString StartupApp::status() const { return i18n::tr(m_statusKey); }

QString StartupApp::title() const {
    return config::config().value(QStringLiteral("title"), QStringLiteral("TOVRA"));
}

void StartupApp::setStatusKey(const QString& key) {
    if (key == m_statusKey) return;
    m_statusKey = key;
    emit statusChanged();
}
