#include "models/display_format.h"

#include <QDateTime>
#include <QTimeZone>

namespace display_format {

namespace {

// The sign and the yuan part of an amount; `cents` is the remainder, 0..99.
QString yuanPart(qint64 fen, qint64& cents) {
    // The absolute value is taken in unsigned arithmetic, so the most negative amount does
    // not overflow.
    const bool negative = fen < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(fen) : quint64(fen);
    cents = qint64(magnitude % 100);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100);
}

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QDateTime local(qint64 unixSeconds) { return QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime(); }

// Qt's "yyyy" pads the year to four digits; the screens write it as it is.
QString date(const QDate& d) {
    return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day());
}

QString clock(const QTime& t) { return twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute()); }

}  // namespace

QString yuanTwoDecimals(qint64 fen) {
    qint64 cents = 0;
    const QString whole = yuanPart(fen, cents);
    return QStringLiteral("\u00a5") + whole + QLatin1Char('.') + twoDigits(cents);
}

QString yuanCompact(qint64 fen) {
    qint64 cents = 0;
    const QString whole = yuanPart(fen, cents);
    if (cents == 0) return QStringLiteral("\u00a5") + whole;
    return QStringLiteral("\u00a5") + whole + QLatin1Char('.') + twoDigits(cents);
}

QString panelTime(qint64 unixSeconds) {
    const QDateTime t = local(unixSeconds);
    return date(t.date()) + QLatin1Char(' ') + clock(t.time());
}

QString panelDate(qint64 unixSeconds) { return date(local(unixSeconds).date()); }

QString panelDay(qint64 dayStart) {
    // A day that starts at 00:00 in UTC+h starts at (24 - h):00 UTC the day before; 14 hours
    // on, every zone from UTC-10 (exclusive) to UTC+14 lands within that day in UTC.
    constexpr qint64 kEastmost = 14 * 3600;
    return date(QDateTime::fromSecsSinceEpoch(dayStart + kEastmost, QTimeZone::utc()).date());
}

QString panelMonthDayTime(qint64 unixSeconds) {
    const QDateTime t = local(unixSeconds);
    return twoDigits(t.date().month()) + QLatin1Char('-') + twoDigits(t.date().day()) + QLatin1Char(' ') +
           clock(t.time());
}

QString onOneLine(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char(' '), QChar(0x00A0));
    return out;
}

}  // namespace display_format
