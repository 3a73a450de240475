#pragma once
// The one translator: dotted keys looked up in the current locale's JSON file, with the
// fallback locale behind it and "{}" placeholders filled in order.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace i18n {

class Translator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    // Bumped on every switch so that QML bindings that read it re-evaluate their texts.
    Q_PROPERTY(int revision READ revision NOTIFY localeChanged)

public:
    static Translator& instance();
    static const QStringList& supportedLocales();
    static QString fallbackLocale() { return QStringLiteral("zh-CN"); }

    QString locale() const { return m_locale; }
    int revision() const { return m_revision; }
    // False, and no change, for a locale that is not supported.
    bool setLocale(const QString& locale);
    // The supported locale that best fits a system locale name such as "en_US" or "zh_TW".
    static QString matchSystemLocale(const QString& systemName);

    Q_INVOKABLE QString tr(const QString& key, const QStringList& args = {}) const;
    // Fills the "{}" places of an already translated text (views translate with qsTr).
    Q_INVOKABLE QString fill(const QString& text, const QStringList& args) const;
    bool hasKey(const QString& locale, const QString& key) const;
    QStringList keys(const QString& locale) const;

signals:
    void localeChanged();

private:
    Translator();
    const QHash<QString, QString>& table(const QString& locale) const;

    QString m_locale;
    int m_revision = 0;
    mutable QHash<QString, QHash<QString, QString>> m_tables;
};

// Fills the "{}" places of a text from left to right; extra arguments are ignored and
// places without an argument stay as they are.
QString fillArgs(QString text, const QStringList& args);

// Shorthand for C++ callers.
QString tr(const QString& key, const QStringList& args = {});

// The locale of the last run: the "locale" preference when it names a supported locale,
// else the system's; from then on every switch is saved there.
void restoreLocale();

// Makes qsTr("some.key") in the views go through the translator.
void installQtTranslator();

}  // namespace i18n
