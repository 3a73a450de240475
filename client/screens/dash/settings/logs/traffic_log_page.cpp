#include "screens/dash/settings/logs/traffic_log_page.h"

#include "models/display_format.h"
#include "models/json_readers.h"
#include "models/traffic_utils.h"
#include "panel/support.h"

using json = nlohmann::ordered_json;

namespace {

qint64 intOf(const json& record, const char* key) {
    return json_readers::lenientInt(json_readers::member(record, key)).value_or(0);
}

}  // namespace

int TrafficLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_records.size());
}

QVariant TrafficLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const json& r = m_records[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case DateRole: return display_format::panelDate(intOf(r, "record_at"));
    case RateRole: {
        // Shown as the panel writes it ("1.00", 0.5); the amounts are never multiplied by it.
        const json* rate = json_readers::member(r, "server_rate");
        return (rate ? json_readers::text(rate) : QStringLiteral("1")) + QLatin1Char('x');
    }
    case UploadRole: return traffic_utils::formatTraffic(intOf(r, "u"));
    case DownloadRole: return traffic_utils::formatTraffic(intOf(r, "d"));
    default: return {};
    }
}

QHash<int, QByteArray> TrafficLogModel::roleNames() const {
    return {{DateRole, "dateText"}, {RateRole, "rateText"}, {UploadRole, "uploadText"}, {DownloadRole, "downloadText"}};
}

void TrafficLogModel::setRecords(std::vector<json> records) {
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

TrafficLogPageState::TrafficLogPageState(QObject* parent)
    : PanelListState(panel::support::trafficLog, parent), m_model(new TrafficLogModel(this)) {
    load();
}

void TrafficLogPageState::setItems(std::vector<json> items) { m_model->setRecords(std::move(items)); }
