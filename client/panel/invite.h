#pragma once
// The panel's invite routes: the codes and the commission figures, the commission records,
// the commission settings, a new code, and the two ways commission leaves (a transfer to the
// balance, a withdrawal request). Every call takes the client that is current when it starts
// and throws a PanelError.
#include "models/invite.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace panel::invite {

// GET "user/invite/fetch": the codes and the figures.
QCoro::Task<InviteOverview> overview();
// GET "user/invite/details": always the first page of 50; no later page is asked for. The
// entries that are maps; none when the data is not a list.
QCoro::Task<std::vector<CommissionRecord>> records();
// GET "user/comm/config": the withdrawal methods and whether withdrawals are closed.
QCoro::Task<CommissionConfig> commissionConfig();
// GET "user/invite/save": a new invite code.
QCoro::Task<void> newCode();
// POST "user/transfer": commission in fen to the account balance.
QCoro::Task<void> transfer(qint64 fen);
// POST "user/ticket/withdraw": a withdrawal request to an account by a method.
QCoro::Task<void> withdraw(QString account, QString method);

}  // namespace panel::invite
