#pragma once
// The app picker: installed apps or running processes to tick for a program rule, with a
// search filter; hands the ticked names back in the order they were ticked.
#include "components/property_notifier.h"
#include "services/app_list_service.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class AppPickerSheetState;

// The rows that the filter lets through, with their tick.
class PickableEntryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the app picker")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        PackageNameRole,
        // The package name differs from the label and is shown under it.
        ShowPackageNameRole,
        // A data URL of the icon, or "" for the placeholder.
        IconRole,
        SelectedRole,
    };

    explicit PickableEntryModel(const AppPickerSheetState* owner);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_rows.size()); }

    void reset(QList<PickableEntry> rows);
    void refreshTicks();
    const QList<PickableEntry>& rows() const { return m_rows; }

signals:
    void countChanged();

private:
    const AppPickerSheetState* m_owner;
    QList<PickableEntry> m_rows;
    QList<QString> m_icons;
};

class AppPickerSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened through app_picker_sheet::showAppPickerSheet")
    Q_PROPERTY(bool installedApps READ installedApps CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The list could not be read; the sheet says so in place of its rows.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(PickableEntryModel* entries READ entries CONSTANT)

public:
    AppPickerSheetState(QStringList preselected, bool installedApps, QObject* parent = nullptr);

    bool installedApps() const { return m_installedApps; }
    bool loading() const { return m_loading; }
    bool loadFailed() const { return m_loadFailed; }
    int selectedCount() const { return static_cast<int>(m_selected.size()); }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    PickableEntryModel* entries() const { return m_model; }
    const QStringList& selected() const { return m_selected; }
    bool isSelected(const QString& packageName) const { return m_selected.contains(packageName); }
    // Every entry offered, before the filter.
    const QList<PickableEntry>& all() const { return m_all; }

    Q_INVOKABLE void toggle(const QString& packageName);
    // Closes the sheet with the ticked names, in the order they were ticked.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

    QCoro::Task<void> loadFlow();
    // The entries of `all` that the query lets through, in order.
    QList<PickableEntry> filtered() const;

signals:
    // Any change of the state; the properties' own signals follow for the values that changed.
    void changed();
    void loadingChanged();
    void loadFailedChanged();
    void selectedCountChanged();
    void queryChanged();

private:
    PropertyNotifier m_notifier{this, &AppPickerSheetState::changed};
    void closeSheet(const QVariant& result);

    QStringList m_preselected;
    bool m_installedApps;
    QStringList m_selected;
    QList<PickableEntry> m_all;
    bool m_loading = true;
    bool m_loadFailed = false;
    QString m_query;
    PickableEntryModel* m_model;
};

namespace app_picker_sheet {

// Opens the picker over the current page; completes with the ticked names on confirm and
// with nothing when the sheet is closed any other way.
QCoro::Task<std::optional<QStringList>> showAppPickerSheet(QObject* context, QStringList preselected,
                                                           bool installedApps);

}  // namespace app_picker_sheet
