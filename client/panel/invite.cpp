/*
 * Reads the invite figures, commission records and settings, and sends the actions on them. All
 * calls go through panel_reads, which sends the request and leaves only the reply's data. The
 * reading calls turn that data into models; the acting ones drop it, so returning without an
 * exception is their only sign of success.
 */
#include "panel/invite.h"

#include "panel/panel_reads.h"

#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace panel::invite {

using json = nlohmann::ordered_json;

QCoro::Task<InviteOverview> overview() {
    const QString path = QStringLiteral("user/invite/fetch");
    const QUrlQuery noQuery;
    const std::optional<json> data = co_await panel_reads::getData(path, noQuery);
    // Absent data becomes a JSON null, so the model's reader decides what an overview without data
    // looks like.
    co_return InviteOverview::fromJson(data.value_or(json()));
}

QCoro::Task<std::vector<CommissionRecord>> records() {
    const QString path = QStringLiteral("user/invite/details");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("current"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("50"));
    const std::optional<json> data = co_await panel_reads::getData(path, query);
    co_return panel_reads::recordsOf<CommissionRecord>(data);
}

QCoro::Task<CommissionConfig> commissionConfig() {
    const QString path = QStringLiteral("user/comm/config");
    const QUrlQuery noQuery;
    const std::optional<json> data = co_await panel_reads::getData(path, noQuery);
    co_return CommissionConfig::fromJson(data.value_or(json()));
}

QCoro::Task<void> newCode() {
    const QString path = QStringLiteral("user/invite/save");
    const QUrlQuery query;
    // A GET that makes something on the panel: repeating it asks for another code.
    co_await panel_reads::getData(path, query);
}

QCoro::Task<void> transfer(qint64 fen) {
    const QString path = QStringLiteral("user/transfer");
    // The amount is sent as given, with no conversion: 1250 means 12.50 yuan.
    const json body{{"transfer_amount", fen}};
    co_await panel_reads::postData(path, body);
}

QCoro::Task<void> withdraw(QString account, QString method) {
    const QString path = QStringLiteral("user/ticket/withdraw");
    const json body{{"withdraw_account", account.toStdString()}, {"withdraw_method", method.toStdString()}};
    co_await panel_reads::postData(path, body);
}

}  // namespace panel::invite
