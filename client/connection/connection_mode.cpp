// The routing mode: one choice, kept in the preferences, that every core starts in and the
// running core is switched to. Nothing else reads or writes the core's mode.
#include "connection/connection.h"
#include "models/json_text.h"

#include "connection/connection_engine.h"
#include "platform/app_logger.h"
#include "services/i18n.h"
#include "services/preferences.h"
#include "services/singbox/singbox_service.h"
#include "services/toast.h"

#include <nlohmann/json.hpp>

namespace {

const app_logger::LogArea kLog("Mode");

const QString kClashModeKey = QStringLiteral("clash_mode");

// The modes the generated configuration defines (its rules name "global"; "rule" is the
// core's own default).
QStringList defaultModes() { return {QStringLiteral("rule"), QStringLiteral("global")}; }

// A value of the core's reply as the text it stands for (strings without their quotes).
QString asText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(json_text::dump(value));
}

QString failureText(const std::exception& e) { return app_logger::redact(QString::fromUtf8(e.what())); }

}  // namespace

QString Connection::routingMode() const {
    return Preferences::instance().getString(kClashModeKey).value_or(QStringLiteral("rule"));
}

QCoro::Task<Connection::RoutingModes> Connection::readRoutingMode() {
    QPointer<Connection> self(this);
    const RoutingModes chosen{routingMode(), defaultModes()};
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    try {
        if (!co_await engine.isRunning()) co_return chosen;
        const std::optional<nlohmann::ordered_json> config = co_await engine.fetchClashConfig();
        if (!self || !config || !config->is_object()) co_return chosen;
        RoutingModes running;
        running.fromCore = true;
        const auto mode = config->find("mode");
        if (mode != config->end() && !mode->is_null()) running.mode = asText(*mode);
        const auto list = config->find("mode-list");
        if (list != config->end() && list->is_array()) {
            for (const auto& item : *list) running.modes << asText(item);
        } else {
            running.modes = defaultModes();
        }
        co_return running;
    } catch (const std::exception& e) {
        kLog.debug(QStringLiteral("the core's mode not read: ") + failureText(e));
    }
    co_return chosen;
}

QCoro::Task<bool> Connection::setRoutingMode(QString mode) {
    QPointer<Connection> self(this);
    const std::shared_ptr<connection_engine::Engine> hold = services();
    connection_engine::Engine& engine = *hold;
    try {
        // The core must have taken the mode (an error status counts as a refusal) before it is
        // kept; otherwise the next start would begin in a mode the core refused.
        if (co_await engine.isRunning()) co_await engine.setClashMode(mode);
    } catch (const std::exception& e) {
        kLog.warning(QStringLiteral("the core refused the mode ") + mode + QStringLiteral(": ") + failureText(e));
        if (self) AppToast::error(this, i18n::tr(QStringLiteral("settings.mode_switch_failed")));
        co_return false;
    }
    Preferences::instance().setString(kClashModeKey, mode);
    if (self) core().setRoutingMode(mode);
    co_return true;
}
