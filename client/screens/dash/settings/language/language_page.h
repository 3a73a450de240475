#pragma once
// The language page: the six locales of the client with their native names and flags, the
// current one marked. A choice switches the texts at once, is kept for the next start and
// relabels the tray menu.
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

#include "shell/navigator.h"

namespace language_page {

// A locale by its codes; equal only when language, script and country all are ("en" is not
// "en-US").
struct LocaleId {
    QString language;
    QString script;
    QString country;

    // From a tag such as "zh-CN", "zh-Hant-HK", "en" or "en_US".
    static LocaleId parse(const QString& tag);
    // The codes joined by hyphens ("zh-Hant-HK").
    QString tag() const;
    bool operator==(const LocaleId&) const = default;
};

struct LocaleEntry {
    QString locale;  // the translator's locale name
    QString nativeName;
    QString flagCode;
};

// The supported locales in the translator's order.
const QList<LocaleEntry>& localeEntries();
// A flag's resource: "assets/flags/<code>.svg" (.png where the pictures ship as PNG).
QString flagAsset(const QString& flagCode);
// The flag of the first entry equal to the locale; none when none is.
std::optional<QString> localeFlagAsset(const QString& locale);
// The native name of the first equal entry; else the locale's tag.
QString localeName(const QString& locale);
// Where the view loads a flag asset from.
QString flagSource(const QString& asset);

}  // namespace language_page

// The entries as the list shows them: native name, flag, and whether it is the current one.
class LocaleEntryList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the language page")

public:
    enum Role { NameRole = Qt::UserRole + 1, FlagRole, CurrentRole };

    explicit LocaleEntryList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // A tap on a row: the page's choice (the list belongs to its page state).
    Q_INVOKABLE void choose(int index);
};

class LanguagePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Route* route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(LocaleEntryList* entries READ entries CONSTANT)

public:
    explicit LanguagePageState(QObject* parent = nullptr);

    LocaleEntryList* entries() const { return m_entries; }
    Route* route() const { return m_route; }
    void setRoute(Route* route);

    // Switches to the entry unless it is the current locale, then closes the page.
    Q_INVOKABLE void choose(int index);
    QCoro::Task<void> chooseFlow(int index);

signals:
    void routeChanged();

private:
    LocaleEntryList* m_entries;
    QPointer<Route> m_route;
};
