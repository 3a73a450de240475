#include "services/singbox/system_proxy_owner.h"

#include "models/json_text.h"
#include "platform/app_logger.h"
#include "services/preferences.h"

#include <QCoro/QCoroTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace system_proxy_owner {
namespace {

using Json = nlohmann::ordered_json;
using system_proxy::Values;

const app_logger::LogArea kLog("SystemProxy");
// {"written": {key: value}, "saved": {key: value}}: what the client wrote and what it found.
const QString kRecordKey = QStringLiteral("system_proxy_own");
// Sets under way: a clear that read the setting before one of them ended would find it not
// yet the client's and leave it pointing at a core that is about to go.
int g_setsRunning = 0;

struct Record {
    Values written;
    Values saved;
};

Json toJson(const Values& values) {
    Json out = Json::object();
    for (const auto& [key, value] : values) out[key.toStdString()] = value.toStdString();
    return out;
}

Values fromJson(const Json& object) {
    Values out;
    if (!object.is_object()) return out;
    for (const auto& [key, value] : object.items())
        if (value.is_string()) out[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    return out;
}

std::optional<Record> loadRecord() {
    const std::optional<QString> text = Preferences::instance().getString(kRecordKey);
    if (!text) return std::nullopt;
    const Json json = json_text::parseOrDiscarded(text->toStdString());
    if (!json.is_object()) return std::nullopt;
    Record record{fromJson(json.value("written", Json())), fromJson(json.value("saved", Json()))};
    if (record.written.empty()) return std::nullopt;
    return record;
}

void storeRecord(const Record& record) {
    const Json json{{"written", toJson(record.written)}, {"saved", toJson(record.saved)}};
    if (!Preferences::instance().setString(kRecordKey, QString::fromStdString(json_text::dump(json))).written())
        kLog.warning(
            QStringLiteral("the desktop proxy found before the client's could not be stored; "
                           "a run that ends without its clean-up cannot put it back"));
}

system_proxy::Ownership ownership(std::vector<std::pair<int, int>> portRanges, const std::optional<Record>& record) {
    system_proxy::Ownership ours{std::move(portRanges), std::nullopt, {}};
    if (record) {
        ours.written = record->written;
        ours.saved = record->saved;
    }
    return ours;
}

// False when the setting found before the first set could not be read, or only in part: then
// there is nothing to put back, and the proxy is turned off.
bool savedWhole(const Record& record) {
    for (const auto& entry : record.written)
        if (!record.saved.contains(entry.first)) return false;
    return true;
}

}  // namespace

QCoro::Task<void> set(QString host, int port) {
    ++g_setsRunning;
    struct Running {
        ~Running() { --g_setsRunning; }
    } running;
    system_proxy::SystemProxy& proxy = system_proxy::facility();
    const std::optional<system_proxy::Setting> found = co_await proxy.current();
    const std::optional<Record> earlier = loadRecord();
    Record record{proxy.httpProxyValues(host, port), {}};
    if (earlier && (!found || system_proxy::ownerOf(found, ownership({}, earlier)) == system_proxy::Owner::client))
        record.saved = earlier->saved;
    else if (found) record.saved = found->values;
    // Stored first: a run that ends while the setting is being written still knows it next time.
    storeRecord(record);
    co_await proxy.setHttpProxy(host, port);
}

QCoro::Task<bool> clearOwn(std::vector<std::pair<int, int>> portRanges) {
    for (int waited = 0; g_setsRunning > 0 && waited < 100; ++waited)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    system_proxy::SystemProxy& proxy = system_proxy::facility();
    const std::optional<system_proxy::Setting> setting = co_await proxy.current();
    const std::optional<Record> record = loadRecord();
    switch (system_proxy::ownerOf(setting, ownership(std::move(portRanges), record))) {
    case system_proxy::Owner::none:
        // Nothing of the client's is left to put back; an unreadable setting keeps the record.
        if (setting && record) Preferences::instance().remove(kRecordKey);
        co_return false;
    case system_proxy::Owner::foreign:
        kLog.info(QStringLiteral("system proxy left as it is: it names ") +
                  (!setting->enabled            ? QStringLiteral("no proxy")
                   : setting->servers.isEmpty() ? QStringLiteral("an automatic configuration")
                                                : setting->servers.join(QStringLiteral(", "))) +
                  QStringLiteral(", not this client"));
        if (record) Preferences::instance().remove(kRecordKey);
        co_return false;
    case system_proxy::Owner::client: break;
    }
    if (record && savedWhole(*record)) {
        Values saved = record->saved;
        co_await proxy.restore(std::move(saved));
    } else {
        co_await proxy.clear();
    }
    Preferences::instance().remove(kRecordKey);
    co_return true;
}

}  // namespace system_proxy_owner
