#pragma once
// What the home screen's two sheets of its own show: the offline sheet (the cached-at time
// and whether a support chat is configured) and one notice (its title and body). The sheets
// close with their choice; the home state acts on it once the sheet is gone.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class HomeOfflineSheetArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen")
    Q_PROPERTY(QString cachedAtText READ cachedAtText CONSTANT)
    Q_PROPERTY(bool supportEnabled READ supportEnabled CONSTANT)

public:
    // The choices the sheet closes with; "common.close" just dismisses it.
    static constexpr const char* kReconnect = "reconnect";
    static constexpr const char* kSupport = "support";

    HomeOfflineSheetArgs(QString cachedAtText, bool supportEnabled, QObject* parent = nullptr)
        : QObject(parent), m_cachedAtText(std::move(cachedAtText)), m_supportEnabled(supportEnabled) {}
    QString cachedAtText() const { return m_cachedAtText; }
    bool supportEnabled() const { return m_supportEnabled; }

private:
    QString m_cachedAtText;
    bool m_supportEnabled;
};

class HomeNoticeSheetArgs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home screen")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)

public:
    HomeNoticeSheetArgs(QString title, QString content, QObject* parent = nullptr)
        : QObject(parent), m_title(std::move(title)), m_content(std::move(content)) {}
    QString title() const { return m_title; }
    QString content() const { return m_content; }

private:
    QString m_title;
    QString m_content;
};
