/*
 * Lists the panel's traffic records. The base class gets a reading made of the panel call and a
 * callback that moves the result into the model, and the constructor starts it. The model keeps
 * raw records and formats them per role.
 */
#include "screens/dash/settings/logs/traffic_log_page.h"

#include "models/display_format.h"
#include "models/traffic_utils.h"
#include "panel/support.h"

int TrafficLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant TrafficLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TrafficLogRow& r = m_records[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case DateRole: return display_format::panelDay(r.recordAt);
    // The rate is joined as text, so "1.5" shows as "1.5x".
    case RateRole: return r.rate + QLatin1Char('x');
    case UploadRole: return traffic_utils::formatTraffic(r.upload);
    case DownloadRole: return traffic_utils::formatTraffic(r.download);
    default: return {};
    }
}

QHash<int, QByteArray> TrafficLogModel::roleNames() const {
    return {{DateRole, "dateText"}, {RateRole, "rateText"}, {UploadRole, "uploadText"}, {DownloadRole, "downloadText"}};
}

void TrafficLogModel::setRecords(std::vector<TrafficLogRow> records) {
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

TrafficLogPageState::TrafficLogPageState(QObject* parent)
    : PanelListState(reading<std::vector<TrafficLogRow>>(
                         panel::support::trafficLog,
                         [this](std::vector<TrafficLogRow> records) { m_model->setRecords(std::move(records)); }),
                     parent),
      m_model(new TrafficLogModel(this)) {
    // Called in the body because the callback and itemCount() both use m_model, which is
    // initialised only after the base class.
    load();
}
