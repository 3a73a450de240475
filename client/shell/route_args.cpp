/*
 * Keeps the loading screen's status text in step with its key and the locale, and forwards the
 * error screen's buttons to the start-up's callbacks.
 */
#include "shell/route_args.h"

#include "services/i18n.h"

LoadingArgs::LoadingArgs(QObject* parent) : QObject(parent) {
    // A locale change alters the text while the key stays the same, so bindings must be told
    // separately.
    connect(&i18n::Translator::instance(), &i18n::Translator::localeChanged, this, &LoadingArgs::statusChanged);
}

QString LoadingArgs::status() const { return m_key.isEmpty() ? QString() : i18n::tr(m_key); }

void LoadingArgs::setStatusKey(const QString& key) {
    if (key == m_key) return;
    m_key = key;
    emit statusChanged();
}

ErrorArgs::ErrorArgs(QString message, std::function<void()> onRetry, std::function<void()> onOfflineMode,
                     std::optional<QDateTime> offlineCachedAt, QObject* parent)
    : QObject(parent),
      m_message(std::move(message)),
      m_onRetry(std::move(onRetry)),
      m_onOfflineMode(std::move(onOfflineMode)),
      m_offlineCachedAt(std::move(offlineCachedAt)) {}

void ErrorArgs::retry() {
    // Calling an empty std::function would throw, so a missing action does nothing.
    if (m_onRetry) m_onRetry();
}

void ErrorArgs::enterOfflineMode() {
    if (m_onOfflineMode) m_onOfflineMode();
}
