#pragma once
// The user's traffic records as the panel keeps them: one card per record with its date, the
// server rate and the uploaded and downloaded amounts.
#include "models/traffic_log_row.h"
#include "screens/dash/settings/panel_list_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <vector>

class TrafficLogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the traffic log")

public:
    enum Role { DateRole = Qt::UserRole + 1, RateRole, UploadRole, DownloadRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(std::vector<TrafficLogRow> records);

private:
    std::vector<TrafficLogRow> m_records;
};

class TrafficLogPageState : public PanelListState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TrafficLogModel* records READ records CONSTANT)

public:
    // Starts loading at once.
    explicit TrafficLogPageState(QObject* parent = nullptr);
    TrafficLogModel* records() const { return m_model; }

protected:
    int itemCount() const override { return m_model->rowCount(); }

private:
    TrafficLogModel* m_model;
};
