/*
 * Drives the register form, whose rules come from the panel's settings. applySettings turns the
 * settings map into three members, once from what is already known and again after a successful
 * refresh; the checks, the address and the domain picker all read those members.
 * handleRegisterFlow validates, sends the request and then takes one of two ends: a reply with a
 * token signs in through the session, and one without it shows a success message and closes the
 * screen. Flows that wait and then use the screen test a QPointer first, since it may have closed
 * meanwhile.
 */
#include "register.h"

#include "auth_reply.h"
#include "config.h"
#include "connection/session.h"
#include "models/json_text.h"
#include "panel/passport.h"
#include "platform/app_logger.h"
#include "services/detached_task.h"
#include "services/i18n.h"
#include "services/request.h"
#include "services/toast.h"
#include "shell/engine_scope.h"
#include "shell/sheet_presenter.h"
#include <nlohmann/json.hpp>

namespace {
const app_logger::LogArea kLog("Auth");
}  // namespace

using json = nlohmann::ordered_json;

namespace {

// Compares as double, so 1 and 1.0 both match 1, while true, "1" and a missing key do not. A
// settings value that is no object finds nothing and gives false.
bool isNumber(const json& settings, const char* key, double wanted) {
    const auto it = settings.find(key);
    return it != settings.end() && it->is_number() && it->get<double>() == wanted;
}

// A code row only for exactly the number 1.
bool emailVerify(const json& settings) { return isNumber(settings, "is_email_verify", 1); }

// Mandatory unless the panel says the number 0; a panel that says nothing gets one.
bool inviteForced(const json& settings) { return !isNumber(settings, "is_invite_force", 0); }

// The allowed domains when the panel sends a non-empty list; anything else allows any address.
QStringList allowedSuffixes(const json& settings) {
    QStringList out;
    const auto it = settings.find("email_whitelist_suffix");
    if (it == settings.end() || !it->is_array()) return out;
    for (const auto& el : *it) {
        // Strings are taken as they are, nulls are dropped and other values become their JSON
        // text: ["a.com", null, 5] gives "a.com" and "5".
        if (el.is_string()) out << QString::fromStdString(el.get<std::string>());
        else if (!el.is_null()) out << QString::fromStdString(json_text::dump(el));
    }
    return out;
}

}  // namespace

// The known settings are applied first so that the form has its rules at once, without waiting for
// the panel.
RegisterScreenState::RegisterScreenState(QObject* parent) : QObject(parent), m_cooldown(new EmailCodeCooldown(this)) {
    applySettings();
    detached_task::start(refreshSettingsFlow(), kLog.tagged(QStringLiteral("register settings")));
}

void RegisterScreenState::applySettings() {
    const json& settings = config::remoteConfig();
    // Support reads this to see what the panel asked of the form; the log passes the
    // redaction helper as a whole, since the map is the panel's and may carry anything.
    kLog.info(QStringLiteral("register settings: ") +
              app_logger::redact(QString::fromStdString(json_text::dump(settings))));
    const bool codeRequired = emailVerify(settings);
    const bool forced = inviteForced(settings);
    const QStringList suffixes = allowedSuffixes(settings);
    // The first call compares with the members' initial values. An empty map gives no code, a
    // forced invite and no domains, which equals them, so nothing is signalled.
    if (codeRequired == m_codeRequired && forced == m_inviteForced && suffixes == m_emailSuffixes) return;
    m_codeRequired = codeRequired;
    m_inviteForced = forced;
    m_emailSuffixes = suffixes;
    // A chosen domain the panel no longer allows goes back to the first allowed one.
    if (m_selectedSuffix && !m_emailSuffixes.contains(*m_selectedSuffix)) m_selectedSuffix.reset();
    emit settingsChanged();
    // Signalled even when the stored choice did not change: without a choice the shown domain is
    // the first of the list, and the list may be new.
    emit selectedSuffixChanged();
}

// A failed refresh leaves the form with the settings it already has.
QCoro::Task<void> RegisterScreenState::refreshSettingsFlow() {
    QPointer<RegisterScreenState> self(this);
    const bool read = co_await request::refreshPanelSettings();
    if (self && read) self->applySettings();
}

void RegisterScreenState::setEmail(const QString& v) {
    if (m_email == v) return;
    m_email = v;
    emit fieldsChanged();
}
void RegisterScreenState::setCode(const QString& v) {
    if (m_code == v) return;
    m_code = v;
    emit fieldsChanged();
}
void RegisterScreenState::setPassword(const QString& v) {
    if (m_password == v) return;
    m_password = v;
    emit fieldsChanged();
}
void RegisterScreenState::setConfirmation(const QString& v) {
    if (m_confirmation == v) return;
    m_confirmation = v;
    emit fieldsChanged();
}
void RegisterScreenState::setInvite(const QString& v) {
    if (m_invite == v) return;
    m_invite = v;
    emit fieldsChanged();
}

// With "a.com" and "b.com" allowed and nothing chosen this gives "a.com". After "b.com" is chosen
// it gives that, until a new list without it clears the choice.
QString RegisterScreenState::selectedSuffix() const {
    if (m_emailSuffixes.isEmpty()) return QString();
    return m_selectedSuffix ? *m_selectedSuffix : m_emailSuffixes.first();
}

void RegisterScreenState::setSelectedSuffix(const QString& suffix) {
    // An unset choice equals no string, so picking the domain already shown as the default still
    // stores it. It then stays selected if a later list puts another domain first.
    if (m_selectedSuffix == suffix) return;
    m_selectedSuffix = suffix;
    emit selectedSuffixChanged();
}

void RegisterScreenState::setRoute(Route* route) {
    if (m_route == route) return;
    m_route = route;
    emit routeChanged();
}

void RegisterScreenState::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    emit loadingChanged();
}

void RegisterScreenState::showMessage(const QString& text, bool success) {
    if (success) AppToast::success(this, text);
    else AppToast::error(this, text);
}

// The QPointer is null when no route was set or the route has already gone; then there is nothing
// to pop.
void RegisterScreenState::close() {
    if (m_route) Navigator::instance().popRoute(m_route);
}

// With domains configured the result is never empty: a blank field and "a.com" give "@a.com".
// Callers therefore test the typed text, not this address, for emptiness.
QString RegisterScreenState::buildEmail() const {
    const QString typed = m_email.trimmed();
    if (m_emailSuffixes.isEmpty()) return typed;
    return typed + QLatin1Char('@') + selectedSuffix();
}

QCoro::Task<void> RegisterScreenState::sendCodeFlow() {
    const QString typed = m_email.trimmed();
    const QString address = buildEmail();
    co_await m_cooldown->send(typed, address);
}

// The sheet gets its own copy of the list, while a settings refresh may replace m_emailSuffixes as
// it is open. The answer is therefore checked against the current list, and a sheet closed without
// a choice changes nothing.
QCoro::Task<void> RegisterScreenState::showSuffixPickerFlow() {
    if (m_emailSuffixes.isEmpty()) co_return;
    QPointer<RegisterScreenState> self(this);
    auto* args = new EmailSuffixArgs(m_emailSuffixes, selectedSuffix());
    const std::optional<QString> chosen =
        co_await SheetPresenter::instance().presentFor<QString>(Sheet::EmailSuffixPicker, args);
    if (!self || !chosen) co_return;
    // Only a domain the picker offered.
    if (self->m_emailSuffixes.contains(*chosen)) self->setSelectedSuffix(*chosen);
}

QCoro::Task<void> RegisterScreenState::handleRegisterFlow() {
    if (m_loading) co_return;
    const QString typed = m_email.trimmed();
    const QString email = buildEmail();
    const QString code = m_code.trimmed();
    const QString password = m_password;
    const QString confirmation = m_confirmation;
    const QString invite = m_invite.trimmed();
    // Read once, so the check for an empty code and the decision to send it follow the same rule.
    const bool codeRequired = m_codeRequired;

    if (typed.isEmpty() || password.isEmpty()) {
        showMessage(i18n::tr(QStringLiteral("auth.fill_all_fields")));
        co_return;
    }
    if (codeRequired && code.isEmpty()) {
        showMessage(i18n::tr(QStringLiteral("auth.code_hint")));
        co_return;
    }
    if (password != confirmation) {
        showMessage(i18n::tr(QStringLiteral("auth.password_mismatch")));
        co_return;
    }
    // Only a forced invite is checked; an optional one goes to the panel as typed, even when
    // empty.
    if (m_inviteForced && invite.isEmpty()) {
        showMessage(i18n::tr(QStringLiteral("auth.invite_code_required")));
        co_return;
    }

    setLoading(true);
    QPointer<RegisterScreenState> self(this);
    // The session outlives this screen: a registration that completes after the screen went
    // still signs the new account in.
    const QPointer<Session> session(&engine_scope::sessionOf(this));
    std::exception_ptr failure;
    std::optional<QString> token;
    try {
        // When no code is required, text left in the code field is not sent.
        const std::optional<QString> emailCode = codeRequired ? std::optional<QString>(code) : std::nullopt;
        token = co_await panel::passport::registerAccount(email, password, emailCode, invite);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logged before the QPointer test, so a failure leaves a trace even after the screen has
        // closed.
        kLog.error(QStringLiteral("register failed: ") + auth_reply::errorText(failure));
        if (!self) co_return;
        setLoading(false);
        showMessage(request::extractErrorMessage(failure, i18n::tr(QStringLiteral("auth.register_retry"))));
        co_return;
    }

    // The register reply is the new account's sign-in: one sign-in, not a second login.
    if (token && session) {
        // From here to the return only the session and locals are used, never a member, because
        // this screen may be gone. m_loading stays true on this path.
        co_await session->signIn(*token);
        // The sign-in holds for this run; the user learns now why the next start asks again.
        if (session && request::sessionOnlyInMemory())
            AppToast::warning(session.data(), i18n::tr(QStringLiteral("auth.session_not_saved")));
        co_return;
    }
    if (!self) co_return;
    // The toast and the loading change need this object, so both come before the route is popped.
    showMessage(i18n::tr(QStringLiteral("auth.register_success")), true);
    setLoading(false);
    close();
}
