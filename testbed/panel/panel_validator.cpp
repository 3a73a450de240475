/*
 * Runs a chain of checks over request inputs and gathers the messages of those that fail. Each
 * call to field() reads one input from the context and returns a Field, whose checks return the
 * same Field so that they can be chained. The messages collect in the validator under the field's
 * name, and failure() turns them into a reply once the chains have run.
 */
#include "panel/panel_simulator.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

namespace testbed {

using json = nlohmann::ordered_json;

namespace {

bool isEmailStrict(const QString& email) {
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    return re.match(email).hasMatch();
}

}  // namespace

PanelValidator::Field& PanelValidator::field(const QString& name) {
    // Held by pointer, so a Field reference handed out earlier stays valid when the vector grows.
    m_fields.push_back(std::unique_ptr<Field>(new Field(*this, name)));
    Field& f = *m_fields.back();
    f.m_value = m_ctx.input(name);
    return f;
}

void PanelValidator::Field::failWith(const QString& message) {
    json& list = m_v.m_errors[m_name.toStdString()];
    // A name seen for the first time gives a null entry, which becomes an array here; later
    // messages for that name are appended.
    if (!list.is_array()) list = json::array();
    list.push_back(message.toStdString());
}

PanelValidator::Field& PanelValidator::Field::required(const QString& message) {
    if (!m_stopped && !m_value) {
        failWith(message);
        m_stopped = true;  // nothing more is checked on a missing field
    }
    return *this;
}

PanelValidator::Field& PanelValidator::Field::rule(const std::function<bool(const QString&)>& passes,
                                                   const QString& message) {
    // A missing value passes, so a field without required() is optional. A failed rule does not
    // stop the chain: one value can collect several messages.
    if (!m_stopped && m_value && !passes(*m_value)) failWith(message);
    return *this;
}

PanelValidator::Field& PanelValidator::Field::email(const QString& message) { return rule(isEmailStrict, message); }

PanelValidator::Field& PanelValidator::Field::minLength(int n, const QString& message) {
    return rule([n](const QString& v) { return v.size() >= n; }, message);
}

PanelValidator::Field& PanelValidator::Field::maxLength(int n, const QString& message) {
    return rule([n](const QString& v) { return v.size() <= n; }, message);
}

PanelValidator::Field& PanelValidator::Field::integer(const QString& message) {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return rule([](const QString& v) { return re.match(v).hasMatch(); }, message);
}

PanelValidator::Field& PanelValidator::Field::minValue(qint64 n, const QString& message) {
    return rule(
        [n](const QString& v) {
            bool ok = false;
            // Read as a double, so "2.5" passes a minimum of 2, while text that is no number
            // fails.
            const double d = v.toDouble(&ok);
            return ok && d >= double(n);
        },
        message);
}

PanelValidator::Field& PanelValidator::Field::oneOf(const QStringList& values, const QString& message) {
    return rule([values](const QString& v) { return values.contains(v); }, message);
}

std::optional<PanelReply> PanelValidator::failure() const {
    if (m_errors.empty()) return std::nullopt;
    return m_ctx.validation(m_errors);
}

}  // namespace testbed
