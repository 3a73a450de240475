/*
 * Redeems a gift card code and words the outcome. submitFlow() trims the code, sends it to the
 * panel, reports the redemption to OrderEvents and then, if the sheet is still open, closes it,
 * runs the opener's callback and shows a toast. The redeem_sheet functions turn the grant into the
 * success text, with one wording path for xboard grants and another for the rest, and a failure
 * into an error text. m_submitting keeps a second request from starting while one runs.
 */
#include "screens/dash/settings/account/redeem_sheet.h"

#include "models/traffic_utils.h"
#include "panel/giftcard.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/order_events.h"
#include "services/panel_error.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/route_args.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <stdexcept>

namespace {
const app_logger::LogArea kLog("RedeemSheet");
}  // namespace

namespace redeem_sheet {

namespace {

QString tr(const char* key, const QStringList& args = {}) { return i18n::tr(QString::fromLatin1(key), args); }

QString wholeText(double d) { return QString::number(static_cast<qint64>(std::trunc(d))); }

}  // namespace

QString fmtYuan(double yuan) {
    // Infinity equals its own truncation, so without the isfinite test it would reach the integer
    // cast, which is undefined for it. 0.5 is not whole and becomes "0.50".
    if (std::isfinite(yuan) && yuan == std::trunc(yuan)) return QString::number(static_cast<qint64>(yuan));
    return QString::number(yuan, 'f', 2);
}

namespace {

QString olderRouteMessage(const GiftCardGrant& grant) {
    // A missing type is treated as 0 and lands in the default case.
    switch (grant.type.value_or(0)) {
    // Only the balance needs converting: it comes in fen, so 1050 becomes 10.5 and reads "10.50".
    // The other types show the panel's text as it is.
    case 1: return tr("redeem.success_balance", {fmtYuan(grant.valueNumber / 100.0)});
    case 2: return tr("redeem.success_duration", {grant.valueText});
    case 3: return tr("redeem.success_traffic", {grant.valueText});
    case 4: return tr("redeem.success_reset");
    case 5: return tr("redeem.success_plan", {grant.valueText});
    default: return tr("redeem.success_other", {grant.valueText});
    }
}

QString xboardMessage(const GiftCardGrant& grant) {
    // A plan card is described by its days alone; any other rewards in the grant are not listed.
    if (grant.planDays) return tr("redeem.success_plan", {*grant.planDays});
    // Collects one phrase for each reward present. A balance of 500 with 30 expiry days gives two
    // phrases, one with "5" and one with "30", which are joined by the translated separator.
    QStringList parts;
    if (grant.balance) parts << tr("redeem.reward_balance", {fmtYuan(*grant.balance / 100.0)});
    if (grant.deviceLimit) parts << tr("redeem.reward_device_limit", {wholeText(*grant.deviceLimit)});
    if (grant.expireDays) parts << tr("redeem.reward_expire_days", {wholeText(*grant.expireDays)});
    // The panel grants traffic in bytes; shown in the unit that fits, as the plan card shows
    // traffic (a 10 GiB card reads 10.00 GB, not 10240.00 MB).
    if (grant.transferEnable)
        parts << tr("redeem.reward_traffic",
                    {traffic_utils::formatTraffic(static_cast<qint64>(*grant.transferEnable))});
    if (grant.resetPackage) parts << tr("redeem.reward_reset");
    if (parts.isEmpty()) return tr("redeem.success_other", {QString()});
    return tr("redeem.success_aggregate", {parts.join(tr("redeem.reward_sep"))});
}

}  // namespace

QString successMessage(const GiftCardGrant& grant) {
    return grant.xboard ? xboardMessage(grant) : olderRouteMessage(grant);
}

// A nullopt only means that no toast is shown; submitFlow() still makes the sheet usable again.
std::optional<QString> errorMessage(std::exception_ptr error) {
    // The sign-out that follows tells why; the sheet has nothing to add.
    if (PanelError::kindOf(error) == PanelError::Kind::SessionEnded) return std::nullopt;
    return request::extractErrorMessage(error, tr("redeem.error_failed"));
}

}  // namespace redeem_sheet

void RedeemSheetState::setSheet(Sheet* sheet) {
    if (m_sheet == sheet) return;
    m_sheet = sheet;
    emit sheetChanged();
}

void RedeemSheetState::setCode(const QString& code) {
    if (m_code == code) return;
    m_code = code;
    emit codeChanged();
}

void RedeemSheetState::submit() { detached_task::start(submitFlow(), kLog.tagged(QStringLiteral("redemption"))); }

QCoro::Task<void> RedeemSheetState::submitFlow() {
    // Tested and set without a wait in between, so a double click cannot send the same code twice.
    if (m_submitting) co_return;
    const QString code = m_code.trimmed();
    if (code.isEmpty()) {
        AppToast::error(this, redeem_sheet::tr("redeem.error_empty"));
        co_return;
    }
    // The sheet can be closed and this object deleted during the request; the QPointer then turns
    // null.
    QPointer<RedeemSheetState> self(this);
    m_submitting = true;
    emit submittingChanged();

    std::exception_ptr failure;
    QString message;
    try {
        const GiftCardGrant grant = co_await panel::giftcard::redeem(code);
        // Reported even when the sheet is gone: the card is spent either way.
        OrderEvents::instance().reportRedeemed();
        if (!self) co_return;
        message = redeem_sheet::successMessage(grant);
    } catch (...) {
        // Kept for after the try block, so that success and failure share the check that the sheet
        // is still open.
        failure = std::current_exception();
    }
    // The order matters: shown() reads a member, so `self` has to be tested first.
    if (!self || !shown()) co_return;
    if (failure) {
        if (const std::optional<QString> text = redeem_sheet::errorMessage(failure)) AppToast::error(this, *text);
        m_submitting = false;
        emit submittingChanged();
        co_return;
    }
    // The toast outlives the sheet: the presenter keeps a closed sheet's state for its
    // closing animation, and the toast layer draws above every sheet.
    auto* args = qobject_cast<OnSuccessArgs*>(m_sheet->state());
    // The opener's arguments are fetched before this call, while m_sheet is known to be set.
    // m_submitting stays true on success, which blocks another submit during the closing
    // animation.
    m_sheet->close(true);
    // The cast gives null when the sheet was opened with another kind of state; then there is no
    // callback to run.
    if (args) args->succeeded();
    AppToast::success(this, message);
}
