#include "models/json_readers.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace json_readers {
namespace {

std::optional<qint64> parseDecimalInt(const QString& raw) {
    const QString t = raw.trimmed();
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<qint64> truncated(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    if (t < -9.2e18 || t > 9.2e18) return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<qint64> integerOf(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
        return static_cast<qint64>(u);
    }
    return v.get<std::int64_t>();
}

// The text form of a number: "12.5", "2.0", "-3", "1e+21".
QString numberText(const Json& v) { return QString::fromStdString(v.dump()); }

}  // namespace

const Json* member(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

QString text(const Json* value) {
    if (!value) return QString();
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    return QString::fromStdString(value->dump());
}

std::optional<qint64> lenientInt(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return amount(value);
}

std::optional<qint64> amount(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return integerOf(*value);
    if (value->is_number_float()) return truncated(value->get<double>());
    if (value->is_string()) return parseDecimalInt(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

std::optional<double> number(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<qint64> yuanToFen(const Json* value) {
    if (!value) return std::nullopt;
    QString t;
    if (value->is_number()) t = numberText(*value);
    else if (value->is_string()) t = QString::fromStdString(value->get<std::string>()).trimmed();
    else return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const bool negative = m.captured(1) == QLatin1String("-");
    const QString whole = m.captured(2), frac = m.captured(3);
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    bool ok = true;
    const qint64 exp = m.captured(4).isEmpty() ? 0 : m.captured(4).toLongLong(&ok);
    if (!ok || exp > 40 || exp < -400) return exp < -400 ? std::optional<qint64>(0) : std::nullopt;
    // digits × 10^(shift) fen, where the decimal point sits after `whole`.
    QString digits = whole + frac;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    const qint64 shift = exp + 2 - frac.size();
    qint64 fen = 0;
    if (shift >= 0) {
        digits += QString(static_cast<qsizetype>(shift), QLatin1Char('0'));
        if (digits.size() > 18) return std::nullopt;
        fen = digits.toLongLong();
    } else {
        const qsizetype drop = static_cast<qsizetype>(-shift);
        const qsizetype keep = digits.size() - drop;
        const QChar first = keep >= 0 ? digits.at(keep) : QLatin1Char('0');
        const QString kept = keep > 0 ? digits.left(keep) : QString();
        if (kept.size() > 18) return std::nullopt;
        fen = kept.isEmpty() ? 0 : kept.toLongLong();
        if (first >= QLatin1Char('5')) ++fen;  // halves away from zero, on the magnitude
    }
    return negative ? -fen : fen;
}

qint64 divideBy100Rounded(qint64 a) { return a >= 0 ? (a + 50) / 100 : -((-a + 50) / 100); }

}  // namespace json_readers
