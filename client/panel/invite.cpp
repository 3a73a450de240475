#include "panel/invite.h"

#include "panel/panel_reads.h"

#include <QUrlQuery>

namespace panel::invite {

using json = nlohmann::ordered_json;

QCoro::Task<std::optional<json>> overview() {
    const QString path = QStringLiteral("user/invite/fetch");
    const QUrlQuery noQuery;
    co_return co_await panel_reads::getData(path, noQuery);
}

QCoro::Task<std::optional<json>> records() {
    const QString path = QStringLiteral("user/invite/details");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("current"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("page_size"), QStringLiteral("50"));
    co_return co_await panel_reads::getData(path, query);
}

QCoro::Task<std::optional<json>> commissionConfig() {
    const QString path = QStringLiteral("user/comm/config");
    const QUrlQuery noQuery;
    co_return co_await panel_reads::getData(path, noQuery);
}

QCoro::Task<void> newCode() {
    const QString path = QStringLiteral("user/invite/save");
    const QUrlQuery query;
    co_await panel_reads::getData(path, query);
}

QCoro::Task<void> transfer(qint64 fen) {
    const QString path = QStringLiteral("user/transfer");
    const json body{{"transfer_amount", fen}};
    co_await panel_reads::postData(path, body);
}

QCoro::Task<void> withdraw(QString account, QString method) {
    const QString path = QStringLiteral("user/ticket/withdraw");
    const json body{{"withdraw_account", account.toStdString()}, {"withdraw_method", method.toStdString()}};
    co_await panel_reads::postData(path, body);
}

}  // namespace panel::invite
