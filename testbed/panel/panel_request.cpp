/*
 * Reads a request's fields the way the panels' framework does. json() turns the body into an
 * object, field() looks there and then in the query, and input() trims the result and treats an
 * empty one as missing.
 */
#include "models/json_text.h"
#include "panel/panel_simulator.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace testbed {

nlohmann::ordered_json PanelRequest::json() const {
    if (body.trimmed().isEmpty()) return nlohmann::ordered_json::object();
    // A body that parses as JSON but is no object, such as a list, also goes on to the form
    // reading.
    auto parsed = json_text::parseOrDiscarded(body.toStdString());
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    // Form bodies: a=b&c=d.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    QString form = QString::fromUtf8(body);
    // Done before percent-decoding, so "a+b%2Bc" becomes "a b+c" and an encoded plus survives.
    form.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery fields(form);
    for (const auto& [k, v] : fields.queryItems(QUrl::FullyDecoded)) out[k.toStdString()] = v.toStdString();
    return out;
}

std::optional<QString> PanelRequest::field(const QString& name) const {
    const auto fields = json();
    const auto it = fields.find(name.toStdString());
    if (it != fields.end()) {
        if (it->is_string()) return QString::fromStdString(it->get<std::string>());
        // Numbers and booleans come back as their JSON text, e.g. "5" or "true"; a null falls
        // through to the query.
        if (!it->is_null()) return QString::fromStdString(json_text::dump(*it));
    }
    if (query.hasQueryItem(name)) return query.queryItemValue(name, QUrl::FullyDecoded);
    return std::nullopt;
}

std::optional<QString> PanelRequest::input(const QString& name) const {
    auto v = field(name);
    if (!v) return std::nullopt;
    // The framework trims every field but the passwords.
    if (name != QLatin1String("password") && name != QLatin1String("password_confirmation")) *v = v->trimmed();
    if (v->isEmpty()) return std::nullopt;
    return v;
}

}  // namespace testbed
